// The trace path's per-instruction costs: a 10,000,000-address trace stored in
// reads of 200,000 addresses (the GDB server's item limit) as one run, and the code
// profile's fetch sums over every function of a program image, computed (cold) and
// answered from the cache (warm).
//
//   build/release/bench/kelvo_trace_analysis_bench [--benchmark_filter=...]
//
// "ns_per_inst" is the time per stored address; the sums report ns per function.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "code_profile_analysis.h"
#include "counter_store.h"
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
