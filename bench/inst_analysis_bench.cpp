// The instruction analysis a program's open with a device runs: INSTINFO_RefreshCache
// over every code range of an ELF (the ranges between the data its mapping symbols
// mark: the records, flow and marks of every instruction), against the peer decoding
// the same code, `arm-none-eabi-objdump -d`. Alternating runs, every run printed, then
// the medians, and the memory the first analysis added (resident size after less
// before; the decoder's slots and the instruction cache).
//
//   kelvo_inst_analysis_bench <elf> [runs] [core plug-in folder]
#include "bench_qt_app.h"
#include "big_firmware.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core_layer.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "instinfo.h"
#include "kelvo_peers.h"

namespace {

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::printf("usage: kelvo_inst_analysis_bench <elf> [runs] [core plug-in folder]\n");
        return 2;
    }
    BenchApp();
    const std::string elf = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const char* plugins = argc > 3 ? argv[3] : KELVO_BENCH_CORE_PLUGIN_DIR;
    if (!StartBenchCorePlugin(plugins) || ELFW_Open(QString::fromStdString(elf)) != 0) return 1;
    const std::string objdump = std::string(KELVO_PEER_ARM_OBJDUMP) + " -d " + elf + " > /dev/null";

    std::vector<double> ours, peer;
    long addedKb = 0;
    std::printf(" run  analysis s  objdump -d s\n");
    for (int run = 1; run <= runs; ++run) {
        INSTINFO_FreeCache();
        const long before = ResidentKb();
        const auto start = std::chrono::steady_clock::now();
        INSTINFO_RefreshCache(false);
        ours.push_back(Seconds(start));
        if (run == 1) addedKb = ResidentKb() - before;
        const auto peerStart = std::chrono::steady_clock::now();
        if (std::system(objdump.c_str()) != 0) return 1;
        peer.push_back(Seconds(peerStart));
        std::printf("%4d  %10.3f  %12.3f\n", run, ours.back(), peer.back());
    }
    std::printf("analysed: %llu bytes of instructions\n", (unsigned long long)CORE_AnalysedTotal());
    std::printf("median: analysis %.3f s, objdump -d %.3f s, ratio %.2f\n", Median(ours), Median(peer),
                Median(ours) / Median(peer));
    std::printf("memory the first analysis added: %.1f MB\n", addedKb / 1024.0);
    return 0;
}
