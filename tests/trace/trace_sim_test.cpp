// The instruction trace and the per-instruction statistics kelvo-sim serves,
// read through the GDB client the way the device controller reads them, against
// QEMU's own execution log of the same program (netduinoplus2, -singlestep -d
// exec,nochain: one line per instruction, IT-skipped ones included): demofirm
// run to its tenth call of _CalcPrimes, the trace read in chunks of 200,000
// addresses into the trace store, and the fetch counts of every halfword of its
// code; and the skip counts of an IT block whose halves run 50 of 100 times.
// The calls the trace analysis reconstructs from such traces equal those a
// Python reader of the same instruction stream works out from binutils alone.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "gdb_server_session.h"
#include "qemu_exec_log.h"
#include "trace_store.h"
#ifdef KELVO_WITH_TRACE_ANALYSIS
#include "call_trace_fixture.h"
#endif

namespace kelvo::test {
namespace {

std::map<std::string, uint32_t> Symbols(const std::string& elf) {
    std::map<std::string, uint32_t> syms;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_NM, elf}).out)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        if (in >> addr >> kind >> name) syms[name] = uint32_t(std::stoul(addr, nullptr, 16)) & ~1u;
    }
    return syms;
}

struct Sim {
    const char* elf;
    std::vector<std::string> memory;  ///< kelvo-sim's --mem options
};

class TraceOnSim : public testing::Test, protected GdbServerSession {
protected:
    void Start(const Sim& s) {
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        KELVO_REQUIRE_PEER(KELVO_SIM_PATH);
        ASSERT_TRUE(*s.elf) << "fixture not built";
        port_ = FreeTcpPort();
        std::filesystem::create_directories(dir_ / "sim");
        std::vector<std::string> argv = {KELVO_SIM_PATH, "--port", std::to_string(port_), "--TelnetPort",
                                         std::to_string(FreeTcpPort()), "+", "arm-cortex-m4"};
        argv.insert(argv.end(), s.memory.begin(), s.memory.end());
        argv.push_back(s.elf);
        Connect(std::make_unique<BackgroundProcess>(argv, dir_ / "sim"), port_);
    }
    void TearDown() override { Disconnect(); }
    // Runs until the hits-th arrival at addr (a breakpoint there).
    void RunTo(uint32_t addr, int hits) {
        ASSERT_EQ(RunJob(Job(HT_SET_BP, addr, BP_STATE_SET, BP_TYPE_ANY)), 0);
        for (int i = 0; i < hits; ++i) {
            ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
            ASSERT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }, 30000));
            EXPECT_EQ(rec.halts.back().first, addr);
            rec.halts.clear();
        }
    }
    // Fetch and skip counts of the halfwords of [start, end) as the device asks for them.
    int Stats(uint32_t start, uint32_t end, std::vector<uint64_t>* fetch, std::vector<uint64_t>* skip) {
        const uint32_t n = (end - start) / 2;
        std::vector<uint64_t> buf(2 * (n + 1), 0xEEEEEEEEEEEEEEEEull);
        const uint64_t at = start;
        const int r = HOSTIF_CALL(HOLVEX_STRACE_GetInstStats, buf.data(), &at, uint32_t(buf.size()), 8u, 9u);
        fetch->assign(buf.begin(), buf.begin() + n + 1);
        skip->assign(buf.begin() + n + 1, buf.end());
        return r;
    }
    TempDir dir_;
    uint16_t port_ = 0;
};

TEST_F(TraceOnSim, TraceAndFetchCountsEqualQemusExecutionLog) {
    const std::string elf = KELVO_DEMOFIRM_ELF;
    Start({KELVO_DEMOFIRM_ELF, {"--mem", "RX,08000000,100000", "--mem", "RW,20000000,20000"}});
    const auto syms = Symbols(elf);
    ASSERT_TRUE(syms.count("_CalcPrimes"));
    const uint32_t stop = syms.at("_CalcPrimes");
    constexpr int kHits = 10;
    const std::vector<uint32_t> qemu = QemuExecLog(KELVO_PEER_QEMU_ARM, elf, dir_ / "qemu", stop, kHits);
    ASSERT_GT(qemu.size(), 200000u) << "more than one chunk";

    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Start), 0);
    RunTo(stop, kHits);

    // The trace, newest first, in chunks of the item limit, into the store.
    const int limit = HOSTIF_CALL(HOLVEX_GetTraceItemLimit);
    ASSERT_EQ(limit, 200000);
    TRC_InitStore();
    std::vector<uint64_t> chunk(static_cast<size_t>(limit), 0);
    int chunks = 0;
    for (bool first = true;; first = false) {
        const int n = HOSTIF_CALL(HOLVEX_STRACE_Read, chunk.data(), uint32_t(limit));
        ASSERT_GE(n, 0);
        if (n == 0) break;
        ++chunks;
        EXPECT_EQ(TRC_AppendTrace(uint64_t(n), chunk.data(), 0, nullptr, first, n < limit, 0, nullptr), uint64_t(n));
        if (n < limit) break;
    }
    EXPECT_GE(chunks, 2);
    ASSERT_EQ(uint64_t(TRC_Insts.count), qemu.size());
    std::vector<uint64_t> stored(qemu.size());
    ASSERT_EQ(SARRAY_GetRange(&TRC_Insts, 0, int64_t(stored.size()), stored.data()), int64_t(stored.size()));
    size_t mismatches = 0;
    for (size_t i = 0; i < stored.size(); ++i)
        if (stored[i] != qemu[qemu.size() - 1 - i] && ++mismatches <= 10)
            ADD_FAILURE() << "position " << i << std::hex << ": 0x" << stored[i] << ", QEMU 0x" << qemu[qemu.size() - 1 - i];
    EXPECT_EQ(mismatches, 0u);
    TRC_FreeStore();

    // Fetch counts of every halfword of the code QEMU ran: how often it occurs in the log.
    std::map<uint32_t, uint64_t> occurrences;
    uint32_t lo = ~0u, hi = 0;
    for (uint32_t pc : qemu) ++occurrences[pc], lo = std::min(lo, pc), hi = std::max(hi, pc);
    std::vector<uint64_t> fetch, skip;
    const uint32_t end = hi + 4;
    const int items = Stats(lo, end, &fetch, &skip);
    ASSERT_EQ(items, int(fetch.size() + skip.size()));
    const uint32_t n = (end - lo) / 2;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = lo + 2 * i;
        const auto it = occurrences.find(a);
        EXPECT_EQ(fetch[i], it == occurrences.end() ? 0u : it->second) << std::hex << "0x" << a;
    }
    EXPECT_EQ(fetch[n], qemu.size()) << "the fetch total";
    // QEMU does not tell skipped instructions apart: skips only stay within fetches.
    uint64_t skips = 0;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_LE(skip[i], fetch[i]) << std::hex << "0x" << lo + 2 * i;
        skips += skip[i];
    }
    EXPECT_EQ(skip[n], skips) << "the skip total";
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Stop), 0);
}

// kelvo-sim counts an instruction that an IT block skips as fetched and skipped.
// A request too large for its reply is refused with a failure code: the answer
// is -1 and the caller's buffer keeps what it held, and the next request works.
TEST_F(TraceOnSim, SkipCountsOfAnItBlockAndARefusedRequest) {
    const std::string elf = KELVO_IT_SKIP_ELF;
    Start({KELVO_IT_SKIP_ELF, {"--mem", "RX,00000000,10000", "--mem", "RW,20000000,4000"}});
    const auto syms = Symbols(elf);
    ASSERT_TRUE(syms.count("Pick") && syms.count("Done"));
    // Pick's instructions from objdump: cmp, ite, moveq, movne.
    std::vector<std::pair<uint32_t, std::string>> insts;
    static const std::regex row(R"(^\s*([0-9a-f]+):\s+[0-9a-f ]+\t(\S+))");
    bool inPick = false;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", elf}).out)) {
        if (line.find("<Pick>:") != std::string::npos) inPick = true;
        else if (line.find(">:") != std::string::npos) inPick = false;
        std::smatch m;
        if (inPick && std::regex_search(line, m, row)) insts.emplace_back(uint32_t(std::stoul(m[1].str(), nullptr, 16)), m[2].str());
    }
    ASSERT_GE(insts.size(), 4u);
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Start), 0);
    RunTo(syms.at("Done"), 1);

    std::vector<uint64_t> fetch, skip;
    const uint32_t start = insts.front().first, end = insts.back().first + 4;
    ASSERT_GT(Stats(start, end, &fetch, &skip), 0);
    int conditional = 0;
    for (const auto& [addr, mnemonic] : insts) {
        const uint32_t i = (addr - start) / 2;
        EXPECT_EQ(fetch[i], 100u) << mnemonic;
        const bool inBlock = mnemonic == "moveq" || mnemonic == "movne";
        conditional += inBlock;
        EXPECT_EQ(skip[i], inBlock ? 50u : 0u) << mnemonic;
    }
    EXPECT_EQ(conditional, 2);

    std::vector<uint64_t> big(600000, 0x5A5A5A5A5A5A5A5Aull);
    const uint64_t at = start;
    EXPECT_EQ(HOSTIF_CALL(HOLVEX_STRACE_GetInstStats, big.data(), &at, uint32_t(big.size()), 8u, 9u), -1);
    EXPECT_TRUE(std::all_of(big.begin(), big.end(), [](uint64_t v) { return v == 0x5A5A5A5A5A5A5A5Aull; }));
    EXPECT_EQ(HOSTIF_CALL(HOLVEX_STRACE_GetInstStats, big.data(), &at, 0u, 8u, 3u), -1) << "kind 9 only";
    ASSERT_GT(Stats(start, end, &fetch, &skip), 0) << "the connection survives";
    EXPECT_EQ(fetch[0], 100u);
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Stop), 0);
}

#ifdef KELVO_WITH_TRACE_ANALYSIS
// The analysis fed from the trace store, newest first, in reads of the item
// limit, as the timeline feeds it; its call items as texts.
std::vector<std::string> AnalyseStore(const char* elf, uint32_t chunk) {
    const auto funcs = call_trace::Functions(elf);
    EXPECT_EQ(TRC_AnalysisInit(ELF_TablesFile, nullptr), 0);
    std::vector<uint64_t> buf(chunk);
    uint64_t taken = 0;
    for (int64_t at = 0; at < TRC_Insts.count; at += chunk) {
        const int64_t n = std::min<int64_t>(chunk, TRC_Insts.count - at);
        EXPECT_EQ(SARRAY_GetRange(&TRC_Insts, at, n, buf.data()), n);
        taken += TRC_FeedInstructions(uint32_t(n), buf.data());
    }
    EXPECT_EQ(taken, uint64_t(TRC_Insts.count));
    return call_trace::Items(funcs);
}

// The Python reader's activations: its output lines after the count.
std::vector<std::string> PythonActivations(std::vector<std::string> args, uint64_t expectedCount) {
    std::vector<std::string> argv = {KELVO_PEER_PYTHON3, KELVO_CALL_ACTIVATIONS_PY, "--nm", KELVO_PEER_ARM_NM,
                                     "--objdump", KELVO_PEER_ARM_OBJDUMP};
    argv.insert(argv.end(), args.begin(), args.end());
    const ToolResult r = RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = SplitLines(r.out);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines.front(), "instructions " + std::to_string(expectedCount));
    lines.erase(lines.begin());
    return lines;
}

// Reads the whole trace of the simulator into the store, in reads of the item limit.
void ReadTraceIntoStore() {
    const int limit = HOSTIF_CALL(HOLVEX_GetTraceItemLimit);
    ASSERT_GT(limit, 0);
    TRC_InitStore();
    std::vector<uint64_t> chunk(static_cast<size_t>(limit), 0);
    for (bool first = true;; first = false) {
        const int n = HOSTIF_CALL(HOLVEX_STRACE_Read, chunk.data(), uint32_t(limit));
        ASSERT_GE(n, 0);
        if (n == 0) break;
        TRC_AppendTrace(uint64_t(n), chunk.data(), 0, nullptr, first, n < limit, 0, nullptr);
        if (n < limit) break;
    }
}

void ExpectSameActivations(const std::vector<std::string>& ours, const std::vector<std::string>& python) {
    EXPECT_EQ(ours.size(), python.size());
    size_t shown = 0;
    for (size_t i = 0; i < std::max(ours.size(), python.size()) && shown < 10; ++i) {
        const std::string a = i < ours.size() ? ours[i] : "(none)", b = i < python.size() ? python[i] : "(none)";
        if (a != b) {
            ++shown;
            ADD_FAILURE() << "item " << i << ": analysis " << a << ", Python " << b;
        }
    }
}

// demofirm to its tenth call of _CalcPrimes on kelvo-sim, fed in reads of
// 200,000: the call items equal the activations the Python reader finds in
// QEMU's log of the same run.
TEST_F(TraceOnSim, CallItemsEqualAReconstructionFromQemusLog) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    Start({KELVO_DEMOFIRM_ELF, {"--mem", "RX,08000000,100000", "--mem", "RW,20000000,20000"}});
    const uint32_t stop = Symbols(elf).at("_CalcPrimes");
    constexpr int kHits = 10;
    const std::vector<uint32_t> qemu = QemuExecLog(elf, dir_ / "qemu", stop, kHits);
    ASSERT_GT(qemu.size(), 200000u) << "two reads at least";
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Start), 0);
    RunTo(stop, kHits);
    ReadTraceIntoStore();
    ASSERT_EQ(uint64_t(TRC_Insts.count), qemu.size());

    call_trace::Loaded loaded;
    loaded.Open(KELVO_DEMOFIRM_ELF);
    const std::vector<std::string> python = PythonActivations(
        {"--elf", elf, "--qemu-log", (dir_ / "qemu" / "exec.log").string(), "--stop", std::to_string(stop), "--hits",
         std::to_string(kHits)},
        qemu.size());
    EXPECT_GT(python.size(), 20u);
    // In the reads of the device, and in smaller ones that cut more calls.
    for (const uint32_t chunk : {200000u, 7919u}) {
        SCOPED_TRACE(chunk);
        ExpectSameActivations(AnalyseStore(KELVO_DEMOFIRM_ELF, chunk), python);
    }
    loaded.Close();
    TRC_FreeStore();
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Stop), 0);
}

// A program whose main is interrupted by a software-pended PendSV and by
// SysTick, both handlers calling a function: the exception rules give the
// activations the Python reader finds in the same trace.
TEST_F(TraceOnSim, CallItemsAcrossExceptionsEqualAReconstruction) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::string elf = KELVO_CALLS_ELF;
    ASSERT_FALSE(elf.empty()) << "fixture not built";
    Start({KELVO_CALLS_ELF, {"--mem", "RX,00000000,10000", "--mem", "RW,20000000,4000"}});
    const auto syms = Symbols(elf);
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Start), 0);
    RunTo(syms.at("Done"), 1);
    ReadTraceIntoStore();
    ASSERT_GT(TRC_Insts.count, 1000);
    // The stream oldest first, for the reader.
    std::vector<uint64_t> stream(size_t(TRC_Insts.count));
    SARRAY_GetRange(&TRC_Insts, 0, TRC_Insts.count, stream.data());
    std::reverse(stream.begin(), stream.end());
    const auto file = dir_ / "trace.txt";
    {
        std::ofstream out(file);
        for (uint64_t a : stream) out << std::hex << a << "\n";
    }
    uint64_t entries = 0;
    for (size_t i = 1; i < stream.size(); ++i)
        entries += (stream[i] == syms.at("SysTick_Handler") || stream[i] == syms.at("PendSV_Handler"));
    EXPECT_GE(entries, 3u) << "PendSV once and SysTick a few times";

    call_trace::Loaded loaded;
    loaded.Open(KELVO_CALLS_ELF);
    const std::vector<std::string> ours = AnalyseStore(KELVO_CALLS_ELF, 200000);
    const std::vector<std::string> python = PythonActivations({"--elf", elf, "--trace", file.string()}, stream.size());
    ExpectSameActivations(ours, python);
    // Every handler activation nests inside main's one activation.
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours[0].rfind("Reset_Handler@0[0,", 0), 0u) << ours[0];
    EXPECT_EQ(std::count_if(ours.begin(), ours.end(), [](const std::string& s) { return s.rfind("main@", 0) == 0; }), 1);
    loaded.Close();
    TRC_FreeStore();
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Stop), 0);
}
#endif

}  // namespace
}  // namespace kelvo::test
