// The instruction trace window's block store: 10,000,000 addresses of demofirm
// appended in the chunks the rebuild from the trace store uses (200,000); the
// longest chunk is the longest stall of the GUI between two event slices.
// Run: kelvo_itrace_blocks_bench <demofirm.elf>
#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_func_lookup.h"
#include "elfw_sym_queries.h"
#include "itrace_blocks.h"

namespace {

const char* g_elf = nullptr;

// Addresses of a run through the program's functions: 37 instructions in one,
// then the next, and again.
std::vector<uint64_t> Trace(size_t n) {
    std::vector<uint64_t> starts;
    for (uint64_t a = 0x08000000; a < 0x08001000; a += 2)
        if (ELFW_GetSymAddrRange(ELFW_GetFuncByAddr(a, false)).start == a) starts.push_back(a);
    std::vector<uint64_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = starts[(i / 37) % starts.size()] + 2 * (i % 37 % 3);
    return out;
}

void BM_AppendTenMillion(benchmark::State& state) {
    const std::vector<uint64_t> trace = Trace(10000000);
    double longest = 0;
    for (auto _ : state) {
        ITRACE_ClearBlocks();
        ITRACE_APPEND_STATE st;
        for (size_t o = 0; o < trace.size(); o += 200000) {
            const auto t0 = std::chrono::steady_clock::now();
            ITRACE_AppendAddresses(st, 200000, trace.data() + o, o == 0, false, 2, false);
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    state.counters["longest_chunk_ms"] = longest;
    state.counters["runs"] = ITRACE_GetTotalItems();
}
BENCHMARK(BM_AppendTenMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || ELFW_Open(QString::fromLocal8Bit(argv[1])) != 0) {
        std::fprintf(stderr, "usage: %s <demofirm.elf>\n", argv[0]);
        return 2;
    }
    g_elf = argv[1];
    ITRACE_SetMetrics(16, 14);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ELFW_Close();
    return 0;
}
