// LZMA codec throughput and ratio on a 64 MiB memory-image-like input (code, zero
// fill, tables, noise), next to xz's LZMA-alone mode with the same dictionary size.
//
//   build/release/bench/kelvo_lzma_bench [--benchmark_filter=...]
//
// bytes_per_second counts uncompressed bytes (shown in MiB/s); "ratio" is compressed size over
// input size. xz runs as a separate process on a file in the temp folder, so its
// figures include process start-up and file I/O (a few milliseconds per run).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lzma.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kInputSize = 64u << 20;

/// A memory image: Thumb-like code built from a vocabulary of instruction words with
/// varying registers and offsets, erased flash and zeroed RAM, constant tables, string
/// tables and a little noise (about 1 %), in regions of a few hundred bytes to a few hundred KiB.
const Bytes& Input() {
    static const Bytes data = [] {
        std::mt19937 rng(2024);
        Bytes b;
        b.reserve(kInputSize);
        const uint16_t vocab[] = {0xB580, 0xAF00, 0x6878, 0x6839, 0x4618, 0x3708, 0x46BD, 0xBD80, 0x2300, 0x2201,
                                  0xF000, 0xF800, 0x4770, 0x681B, 0x601A, 0x2B00, 0xD1FA, 0xE7FE, 0x4B03, 0x4A04};
        auto put16 = [&](uint16_t v) {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        };
        while (b.size() < kInputSize) {
            const uint32_t kind = rng() % 10;
            // Noise (already compressed or encrypted data) comes in small chunks only.
            const size_t len = 256 + rng() % (kind == 9 ? 4096 : kind < 5 ? 65536 : 262144);
            const size_t end = std::min(kInputSize, b.size() + len);
            if (kind < 5) {  // code
                while (b.size() + 2 <= end) {
                    uint16_t w = vocab[rng() % 20];
                    if (rng() % 3 == 0) w ^= static_cast<uint16_t>(rng() & 0x07);    // register field
                    if (rng() % 5 == 0) w ^= static_cast<uint16_t>(rng() & 0x3F8);  // offset field
                    put16(w);
                }
            } else if (kind < 7) {  // erased flash or zeroed RAM
                b.insert(b.end(), end - b.size(), kind == 5 ? 0xFF : 0x00);
            } else if (kind == 7) {  // pointer and constant tables
                uint32_t base = 0x08000000u + (rng() & 0xFFFF0u);
                while (b.size() + 4 <= end) {
                    base += 4 * (1 + rng() % 8);
                    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(base >> (8 * i)));
                }
            } else if (kind == 8) {  // strings
                const char* words[] = {"error ", "timeout ", "sensor ", "%d ", "\n", "init ", "ok "};
                while (b.size() < end) {
                    const char* w = words[rng() % 7];
                    b.insert(b.end(), w, w + std::strlen(w));
                }
            } else {  // noise (compressed or encrypted data)
                while (b.size() < end) b.push_back(static_cast<uint8_t>(rng()));
            }
            b.resize(std::min(b.size(), end));
        }
        b.resize(kInputSize);
        return b;
    }();
    return data;
}

LZMA_ENC_PARAMS Params(uint32_t dictSize) { return {0, 0, 0, 3, 273, dictSize, 0}; }

Bytes Encode(const Bytes& in, const LZMA_ENC_PARAMS& p) {
    static std::unique_ptr<LZMA_ENCODER> enc(new LZMA_ENCODER);
    if (LZMA_EncInit(enc.get(), &p) != 0) return {};
    Bytes out(LZMA_HEADER_SIZE + in.size() + in.size() / 8 + 1024);
    LZMA_STREAM s{static_cast<uint32_t>(in.size()), in.data(), static_cast<uint32_t>(out.size() - LZMA_HEADER_SIZE),
                  out.data() + LZMA_HEADER_SIZE};
    while (LZMA_EncRun(enc.get(), &s, 1) == 0) {
    }
    out.resize(out.size() - s.outAvail);
    LZMA_WriteHeader(out.data(), p.lc, p.lp, p.pb, p.dictSize, enc->totalPos);
    return out;
}

bool Decode(const Bytes& in, Bytes& out) {
    static std::unique_ptr<LZMA_DECODER> dec(new LZMA_DECODER);
    LZMA_DecInit(dec.get());
    LZMA_STREAM s{static_cast<uint32_t>(in.size()), in.data(), static_cast<uint32_t>(out.size()), out.data()};
    while (dec->step != LZMA_DEC_DONE && dec->step != LZMA_DEC_FAILED) {
        LZMA_DecFeed(dec.get(), &s);
        LZMA_DecStep(dec.get(), &s, s.inAvail == 0);
    }
    return dec->step == LZMA_DEC_DONE && s.outAvail == 0;
}

void BM_Encode(benchmark::State& state) {
    const Bytes& in = Input();
    const auto p = Params(static_cast<uint32_t>(state.range(0)));
    size_t packed = 0;
    for (auto _ : state) packed = Encode(in, p).size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(in.size());
}

void BM_Decode(benchmark::State& state) {
    const Bytes& in = Input();
    const Bytes packed = Encode(in, Params(static_cast<uint32_t>(state.range(0))));
    Bytes out(in.size());
    for (auto _ : state) {
        if (!Decode(packed, out)) state.SkipWithError("decode failed");
    }
    if (out != in) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(in.size());
}

// --- xz ---------------------------------------------------------------------

std::string TempPath(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

/// Runs argv with standard output into a file; the wall time in seconds, -1 on failure.
double RunTimed(const std::vector<std::string>& argv, const std::string& outPath) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

std::string XzDict(int64_t dict) { return "--lzma1=preset=0,dict=" + std::to_string(dict); }

const std::string& InputFile() {
    static const std::string path = [] {
        const std::string p = TempPath("kelvo-lzma-bench-input.bin");
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(Input().data()), kInputSize);
        return p;
    }();
    return path;
}

void BM_XzEncode(benchmark::State& state) {
    const std::string out = TempPath("kelvo-lzma-bench-xz.lzma");
    for (auto _ : state) {
        const double t = RunTimed({"xz", "--format=lzma", "-c", "-T1", XzDict(state.range(0)), InputFile()}, out);
        if (t < 0) state.SkipWithError("xz failed");
        state.SetIterationTime(t);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
    state.counters["ratio"] = static_cast<double>(std::filesystem::file_size(out)) / kInputSize;
}

void BM_XzDecode(benchmark::State& state) {
    const std::string packed = TempPath("kelvo-lzma-bench-xz.lzma");
    const std::string out = TempPath("kelvo-lzma-bench-xz.out");
    if (RunTimed({"xz", "--format=lzma", "-c", "-T1", XzDict(state.range(0)), InputFile()}, packed) < 0) {
        state.SkipWithError("xz failed");
        return;
    }
    for (auto _ : state) {
        const double t = RunTimed({"xz", "--format=lzma", "-dc", packed}, out);
        if (t < 0) state.SkipWithError("xz -d failed");
        state.SetIterationTime(t);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
}

// Dictionary sizes: 1 KiB (session files; xz's smallest is 4 KiB), 4 KiB, and 256 KiB
// (xz -0's own).
BENCHMARK(BM_Encode)->Arg(1024)->Arg(4096)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Decode)->Arg(1024)->Arg(4096)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_XzEncode)->Arg(4096)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_XzDecode)->Arg(4096)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
