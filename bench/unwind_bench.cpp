// Time of a 50-frame unwind: the frames program's recurse() (Cortex-M4, -O2)
// recursing 50 deep in a synthetic halted state (every frame pushes {r3, lr}),
// unwound to the depth limit of 50 by the call-frame information and by
// instruction analysis (the rule cache warm after the first unwind, as it is for
// every unwind after the first through the same code).
//
//   build/bench/kelvo_unwind_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "call_stack.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "elfw_open.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "inst_reg_rules.h"
#include "native_plugin_gate.h"

namespace {

constexpr uint32_t kFrames = 50;
constexpr uint64_t kStack = 0x10000000;

class Stack final : public CallFrameData {
public:
    std::vector<uint8_t> ram;
    std::map<uint32_t, uint64_t> regs;
    int ReadSymData(const ELF_SYM_LOC& loc, uint32_t n, uint8_t* data) override {
        if (loc.count != 1 || n > 8) return -1;
        const ELF_LOC_PIECE& p = loc.pieces[0];
        uint64_t v = 0;
        if (p.kind == ELF_LOC_VALUE) {
            v = p.value;
        } else if (p.kind == ELF_LOC_REGISTER || p.kind == ELF_LOC_REG_OFFSET) {
            if (!regs.count(p.reg)) return -1;
            v = regs[p.reg];
        } else if ((p.kind == ELF_LOC_ADDRESS || p.kind == ELF_LOC_MEMORY) && p.address >= kStack &&
                   p.address + n <= kStack + ram.size()) {
            std::memcpy(&v, ram.data() + (p.address - kStack), n);
        } else if (!CORE_ReadProgramImage(p.address, n, &v)) {
            return -1;
        }
        std::memcpy(data, &v, n);
        return 0;
    }
};

Stack g_stack;

bool Setup() {
    CORE_SetOutputSink([](const char*, int) {});
    NativePlugin_AddTrustedFolder(KELVO_BENCH_PLUGIN_DIR);
    CORE_RegisterWithProgramFile();
    CORE_INIT_RECORD r{};
    r.coreId = 0x0E0000FF;
    std::snprintf(r.pluginPath, sizeof r.pluginPath, "%s/libcoresupport_arm.so", KELVO_BENCH_PLUGIN_DIR);
    CORE_SetCallStackDepthLimit(kFrames);
    if (CORE_InitPlugin(&r) != 0 || ELFW_Open(KELVO_BENCH_FRAMES_ELF) != 0) return false;
    REGRULES_SetCore(REGRULES_CoreFromInfo(CORE_StaticInfo()));
    uint64_t start = 0;
    for (ELF_SYM_HANDLE f : ELFW_GetFuncList())
        if (ELFW_GetSymName(f) == "recurse") start = ELFW_GetSymAddr(f, 0);
    uint64_t ret = 0;
    for (uint64_t a = start; a < start + 0x20 && !ret; a += CORE_GetInstSize(a)) {
        CORE_INST_INFO info{};
        if (CORE_AnalyzeInst(CORE_GetRegionAttr(a), a, &info) >= 0 && (info.flags & CORE_CLASS_CALL) &&
            info.value64 == start)
            ret = a + info.size;
    }
    if (!ret) return false;
    g_stack.ram.assign((kFrames + 1) * 8, 0);
    for (uint32_t k = 0; k <= kFrames; ++k) {
        const uint32_t lr = uint32_t(ret | 1);
        std::memcpy(g_stack.ram.data() + k * 8 + 4, &lr, 4);
    }
    g_stack.regs = {{13, kStack}, {15, ret}};
    CALLFRAME_SetDataSource(&g_stack);
    return true;
}

void Unwind(benchmark::State& state, int source) {
    CALLFRAME_SetUnwindInfoSetting(source);
    CCallStack* stack = CCallStack::GetInstance();
    for (auto _ : state) {
        stack->UnwindAll();
        if (stack->frames.size() != kFrames) state.SkipWithError("unexpected frame count");
        benchmark::DoNotOptimize(stack->frames.back().CFA);
    }
    state.counters["frames"] = double(stack->frames.size());
}

void BM_Unwind50_FrameInformation(benchmark::State& state) { Unwind(state, UNWINDING_SRC_DWARF); }
void BM_Unwind50_InstructionAnalysis(benchmark::State& state) { Unwind(state, UNWINDING_SRC_INST_ANALYSIS); }
BENCHMARK(BM_Unwind50_FrameInformation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unwind50_InstructionAnalysis)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!Setup()) {
        std::fprintf(stderr, "set-up failed (plug-in or program)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    CALLFRAME_SetDataSource(nullptr);
    RULECACHE_Clear();
    ELFW_Close();
    CORE_DeinitPlugin();
    return 0;
}
