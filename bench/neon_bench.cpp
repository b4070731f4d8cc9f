// Advanced SIMD (and scalar flag) handler throughput of kelvo-sim's ARM core: for each form a loop of 32
// copies of one A32 instruction (then SUBS and BNE) runs on a Cortex-A15 core until a
// breakpoint after the loop; the rate is simulated instructions per second, with a scalar
// ADD loop as the baseline the vector forms compare with.

#include <benchmark/benchmark.h>

#include <vector>

#include "arm32_simulator.h"
#include "sim_facade.h"

namespace {

constexpr u32 kCode = 0x1000;
constexpr u32 kData = 0x20000000;
constexpr u32 kCopies = 32;
constexpr u32 kRounds = 4096;

struct Form {
    const char* name;
    u32 word;
};

const Form kForms[] = {
    {"add r0, r0, r1 (scalar)", 0xE0800001},
    {"vadd.i32 q0, q1, q2", 0xF2220844},
    {"vqadd.s16 q0, q1, q2", 0xF2120054},
    {"vbsl q0, q1, q2", 0xF3120154},
    {"vmul.f32 q0, q1, q2", 0xF3020D54},
    {"vmla.f32 q0, q1, q2", 0xF2020D54},
    {"vmlal.s16 q0, d2, d3", 0xF2920803},
    {"vqdmulh.s16 q0, q1, q2", 0xF2120B44},
    {"vshr.u32 q0, q1, #3", 0xF3BD0052},
    {"vqrshrn.s32 d0, q1, #5", 0xF29B0952},
    {"vpadd.i16 d0, d1, d2", 0xF2110B12},
    {"vzip.16 q0, q1", 0xF3B601C2},
    {"vtbl.8 d0, {d1, d2}, d3", 0xF3B10903},
    {"vcvt.f32.s32 q0, q1", 0xF3BB0642},
    {"vcvt.f16.f32 d0, q1", 0xF3B60602},
    {"vrecpe.f32 q0, q1", 0xF3BB0542},
    {"vld1.32 {d0-d3}, [r0]", 0xF420028F},
    {"vst1.32 {d0-d3}, [r1]", 0xF401028F},
    {"vld4.8 {d0-d3}, [r0]", 0xF420000F},
    {"vld1.8 {d0}, [r2] (unaligned)", 0xF422070F},
    // The scalar unit's flags: a compare writes FPSCR's N Z C V, the transfer copies them
    // into the core's flags.
    {"vcmp.f32 s0, s1", 0xEEB40A60},
    {"vmrs APSR_nzcv, fpscr", 0xEEF1FA10},
    // Products and fused results test their tininess before rounding.
    {"vmul.f32 s0, s1, s2", 0xEE200A81},
    {"vfma.f32 s0, s1, s2", 0xEEA00A81},
};

class Loop {
public:
    explicit Loop(u32 word) {
        inst_ = SIM_Create(SIM_CORE_ARM32);
        a_ = static_cast<ARM32Simulator*>(inst_->simulator);
        a_->properties = PropertySet{};
        ok_ = a_->SetArchProperty("arm-cortex-a15", true) == 0 &&
              SIM_AddMemorySegment(inst_, 0, 0x10000, SEG_X | SEG_W) == 0 &&
              SIM_AddMemorySegment(inst_, kData, 0x10000, SEG_W) == 0 && SIM_AddCodeRegion(inst_, 0, 0x10000) == 0;
        SIM_SetEntryPoint(inst_, 0);
        SIM_SetInitialStackPointer(inst_, kData + 0x10000);
        SIM_Reset(inst_);
        a_->fpexc = ARM32Simulator::kFpexcEnable;  // the scalar forms need the unit on
        std::vector<u32> code(kCopies, word);
        code.push_back(0xE25CC001);  // SUBS R12, R12, #1
        const u32 bne = kCode + 4 * static_cast<u32>(code.size());
        code.push_back(0x1A000000 | (((kCode - (bne + 8)) >> 2) & 0xFFFFFF));  // BNE to the first copy
        end_ = kCode + 4 * static_cast<u32>(code.size());
        ok_ = ok_ && SIM_WriteMemory(inst_, kCode, static_cast<int>(4 * code.size()), code.data()) == 0 &&
              SIM_AddBreakpoint(inst_, end_) == 0;
    }
    ~Loop() { SIM_Destroy(inst_); }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool ok() const { return ok_; }

    /// One run of the whole loop; false when it stopped anywhere but the breakpoint.
    bool Run() {
        a_->pc = kCode;
        a_->thumb = 0;
        a_->r[0] = kData + 0x100;
        a_->r[1] = kData + 0x200;
        a_->r[2] = kData + 0x301;
        a_->r[12] = kRounds;
        for (u32 i = 0; i < 32; ++i) a_->d[i] = 0x3FC000003F800000ull;  // 1.0 and 1.5
        SIM_Run(inst_);
        return a_->pc == end_;
    }

private:
    SimInstance* inst_;
    ARM32Simulator* a_;
    u32 end_ = 0;
    bool ok_ = false;
};

void BM_Form(benchmark::State& state, u32 word) {
    Loop loop(word);
    if (!loop.ok()) {
        state.SkipWithError("core set-up failed");
        return;
    }
    for (auto _ : state)
        if (!loop.Run()) {
            state.SkipWithError("the loop stopped before its end");
            return;
        }
    const double perRun = double{kRounds} * (kCopies + 2);
    state.SetItemsProcessed(static_cast<int64_t>(perRun * static_cast<double>(state.iterations())));
    state.counters["instr/s"] = benchmark::Counter(perRun * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

const bool kRegistered = [] {
    for (const Form& f : kForms) benchmark::RegisterBenchmark(f.name, BM_Form, f.word)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
