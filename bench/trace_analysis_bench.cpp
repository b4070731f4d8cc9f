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

#include "calls_program_trace.h"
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
    const std::vector<uint64_t> addrs = calls_program::ProgramTrace(kTrace);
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
