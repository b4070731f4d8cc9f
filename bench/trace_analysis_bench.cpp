// The trace path's per-instruction costs: a 10,000,000-address trace stored in
// reads of 200,000 addresses (the GDB server's item limit) as one run; the same
// length fed to the trace analysis in chunks of 200,000 (a Cortex-M4 program
// with calls and interrupts, the stand-in core-support plug-in loaded); and the
// code profile's fetch sums over every function of a program image, computed
// (cold) and answered from the cache (warm).
//
//   build/release/bench/kelvo_trace_analysis_bench [--benchmark_filter=...]
//
// "ns_per_inst" is the time per stored or analysed address; the sums report ns
// per function.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <QString>

#include "code_profile_analysis.h"
#include "core_layer.h"
#include "counter_store.h"
#include "elf_program_tables.h"
#include "elf_symbols.h"
#include "elfw_open.h"
#include "instinfo.h"
#include "native_plugin_gate.h"
#include "trace_analysis.h"
#include "trace_store.h"

namespace {

constexpr uint64_t kTrace = 10000000, kChunk = 200000;

// Addresses that walk through loops and calls of a 64 KiB code area.
std::vector<uint64_t> Addresses() {
    std::vector<uint64_t> a(kTrace);
    std::mt19937 rng(62);
    uint64_t pc = 0x08000000;
    for (uint64_t& x : a) {
        x = pc;
        pc = (rng() % 16 == 0) ? 0x08000000 + (rng() % 0x8000) * 2 : pc + 2;
    }
    return a;
}

void BM_StoreTraceInChunks(benchmark::State& state) {
    static const std::vector<uint64_t> addrs = Addresses();
    TRC_InitStore();
    TRC_SetMaxInstCount(kTrace);
    for (auto _ : state) {
        TRC_FreeStore();
        for (uint64_t i = 0; i < kTrace; i += kChunk)
            TRC_AppendTrace(kChunk, addrs.data() + i, 0, nullptr, i == 0, false, 0, nullptr);
        benchmark::DoNotOptimize(TRC_Insts.count);
    }
    state.counters["ns_per_inst"] =
        benchmark::Counter(double(kTrace) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
    TRC_FreeStore();
}
BENCHMARK(BM_StoreTraceInChunks)->Unit(benchmark::kMillisecond);

// The calls program's instructions per function, in address order.
std::vector<uint64_t> Insts(const char* name) {
    for (uint32_t r = 0; r < TRC_GetCodeRangeCount(); ++r) {
        const TRC_CODE_RANGE* range = TRC_GetCodeRange(r);
        const char* symbol = ELF_GetElfSymName(ELF_TablesFile, range->symbol);
        if (!symbol || std::string(symbol) != name) continue;
        std::vector<uint64_t> out(size_t(range->end - range->start));
        const int n = INSTINFO_ListInsts(range->start, range->end, uint32_t(out.size()), out.data());
        out.resize(n == 0 ? out.size() : 0);
        // The list ends where the walk ended: drop the unused tail.
        while (!out.empty() && out.back() == 0) out.pop_back();
        return out;
    }
    return {};
}

// Oldest first: main's loop calling Mid (which calls Leaf twice), SysTick with
// its call to Leaf every 20 iterations, repeated to the trace length.
std::vector<uint64_t> ProgramTrace() {
    const auto mid = Insts("Mid"), leaf = Insts("Leaf"), tick = Insts("SysTick_Handler"), main = Insts("main");
    std::vector<uint64_t> loop;
    auto add = [&](const std::vector<uint64_t>& v, size_t first, size_t last) {
        loop.insert(loop.end(), v.begin() + long(first), v.begin() + long(std::min(last, v.size())));
    };
    for (int i = 0; i < 20; ++i) {
        add(mid, 0, 3), add(leaf, 0, 3), add(mid, 3, 6), add(leaf, 0, 3), add(mid, 6, 8);
        add(main, 0, 2);
        if (i == 10) add(tick, 0, 7), add(leaf, 0, 3), add(tick, 7, 11);
        add(main, 2, 3);
    }
    std::vector<uint64_t> out;
    out.reserve(kTrace);
    while (out.size() < kTrace) out.insert(out.end(), loop.begin(), loop.end());
    out.resize(kTrace);
    std::reverse(out.begin(), out.end());  // newest first, as the store holds it
    return out;
}

void BM_FeedAnalysisInChunks(benchmark::State& state) {
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    CORE_RegisterWithProgramFile();
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;
    std::snprintf(record.pluginPath, sizeof record.pluginPath, "%s/libcoresupport_arm.so", KELVO_CORE_PLUGIN_DIR);
    if (CORE_InitPlugin(&record) != 0 || ELFW_Open(QString::fromUtf8(KELVO_CALLS_ELF)) != 0) {
        state.SkipWithError("the core-support plug-in or the calls program did not load");
        return;
    }
    INSTINFO_RefreshCache(false);
    TRC_AnalysisInit(ELF_TablesFile, nullptr);
    const std::vector<uint64_t> addrs = ProgramTrace();
    for (auto _ : state) {
        TRC_AnalysisReset();
        uint64_t taken = 0;
        for (uint64_t i = 0; i < kTrace; i += kChunk) taken += TRC_FeedInstructions(uint32_t(kChunk), addrs.data() + i);
        benchmark::DoNotOptimize(taken);
    }
    state.counters["ns_per_inst"] =
        benchmark::Counter(double(kTrace) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
    state.counters["items"] = double(TRC_GetCallItemCount(TRC_GetAnalysisStats().lowestLevel + 1));
    TRC_AnalysisFree();
    ELFW_Close();
    CORE_DeinitPlugin();
}
BENCHMARK(BM_FeedAnalysisInChunks)->Unit(benchmark::kMillisecond);

// 500 functions of 120 bytes with counts on every halfword; no core support is
// loaded, so the walk steps one byte at a time as a worst case.
struct Profile {
    Profile() {
        CPA_COUNTERS c;
        c.fetch1 = MEMBE_SelectOps(4);
        c.skip1 = MEMBE_SelectOps(4);
        CPA_SetCounters(c);
        std::vector<uint64_t> counts(kFuncs * kSize / 2, 7), skips(kFuncs * kSize / 2, 1);
        CPA_StoreInstStats(kBase, counts.size(), counts.data(), skips.data());
    }
    static constexpr uint64_t kBase = 0x08000000, kFuncs = 500, kSize = 120;
};

void BM_SumFetchCounts(benchmark::State& state) {
    static Profile p;
    const bool warm = state.range(0) != 0;
    for (auto _ : state) {
        if (!warm) CPA_ClearCaches();
        uint64_t sum = 0;
        for (uint64_t f = 0; f < Profile::kFuncs; ++f)
            sum += CPA_SumFetchCounts(Profile::kBase + f * Profile::kSize, Profile::kBase + (f + 1) * Profile::kSize);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_func"] = benchmark::Counter(double(Profile::kFuncs) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SumFetchCounts)->Arg(0)->Arg(1)->ArgNames({"warm"});

}  // namespace

BENCHMARK_MAIN();
