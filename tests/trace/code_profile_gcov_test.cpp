// The code profile analysis against gcov. A Cortex-M4 program built with
// --coverage -fprofile-info-section runs on kelvo-sim with the trace on; at a
// breakpoint on its coverage dump the fetch and skip counts kelvo-sim serves go
// into the code profile's counters, then the dump writes the .gcda over
// semihosting below --file-root. The lines with fetched instructions are the
// lines arm-none-eabi-gcov counts as executed, and a line of one block has
// gcov's count as its run count. QEMU's semihosting writes the same .gcda.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "call_trace_fixture.h"
#include "code_profile_analysis.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "gdb_server_session.h"
#include "instinfo.h"
#include "profile_counters.h"

namespace kelvo::test {
namespace {

// gcov's view of the work file: the count of every line it lists, the number of
// blocks it shows on each, and the last line of every function it ran.
struct GcovReport {
    std::map<uint32_t, uint64_t> count;
    std::map<uint32_t, int> blocks;
    std::set<uint32_t> endLinesRun;
    uint32_t lastLine = 0;
};

GcovReport ReadGcov(const std::filesystem::path& gcda) {
    GcovReport g;
    // Text with all blocks: "       40:    5:text" and "       40:    5-block  0".
    const ToolResult text = RunTool({"env", "-C", KELVO_SOURCE_ROOT, KELVO_ARM_GCOV_PATH, "-a", "-t", gcda.string()});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    static const std::regex lineRow(R"(^\s*([^:]+):\s*(\d+):)"), blockRow(R"(^\s*([^:]+):\s*(\d+)-block\s+\d+)");
    for (const std::string& row : SplitLines(text.out)) {
        std::smatch m;
        if (std::regex_search(row, m, blockRow)) {
            ++g.blocks[uint32_t(std::stoul(m[2].str()))];
        } else if (std::regex_search(row, m, lineRow)) {
            const uint32_t line = uint32_t(std::stoul(m[2].str()));
            if (line == 0) continue;
            g.lastLine = std::max(g.lastLine, line);
            const std::string c = m[1].str();
            if (c == "-") continue;
            g.count[line] = (c == "#####" || c == "=====") ? 0 : std::stoull(c);
        }
    }
    const ToolResult json = RunTool({KELVO_ARM_GCOV_PATH, "-j", "-t", gcda.string()});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    for (const QJsonValue file : doc["files"].toArray())
        for (const QJsonValue f : file.toObject()["functions"].toArray())
            if (f.toObject()["execution_count"].toInteger() > 0)
                g.endLinesRun.insert(uint32_t(f.toObject()["end_line"].toInt()));
    return g;
}

// Waits for QEMU to end the program (its semihosting exit) and returns the
// .gcda it wrote in its working folder.
std::string GcdaFromQemu(const std::filesystem::path& dir, const std::string& name) {
    std::filesystem::create_directories(dir);
    BackgroundProcess qemu({"env", "-C", dir.string(), KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-kernel", KELVO_GCOV_ELF, "-nographic",
                            "-monitor", "none", "-serial", "none", "-semihosting-config", "enable=on,target=native"},
                           dir);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (qemu.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(qemu.running()) << "QEMU did not end the program";
    return std::filesystem::exists(dir / name) ? ReadFile(dir / name) : std::string();
}

class CodeProfileGcov : public testing::Test, protected GdbServerSession {
protected:
    void TearDown() override {
        Disconnect();
        counters_.reset();
        INSTINFO_ClearCaches();
        INSTINFO_FreeCache();
        program_.Close();
    }
    TempDir dir_;
    call_trace::Loaded program_;
    std::unique_ptr<ScopedProfileCounters> counters_;
};

TEST_F(CodeProfileGcov, ExecutedLinesAndRunCountsEqualGcovs) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_ARM_GCOV_PATH);
    KELVO_REQUIRE_PEER(KELVO_SIM_PATH);
    ASSERT_TRUE(*KELVO_GCOV_ELF) << "fixture not built";

    // The program as the application opens it, with empty counters.
    program_.Open(KELVO_GCOV_ELF);
    INSTINFO_RefreshCache(false);
    counters_ = std::make_unique<ScopedProfileCounters>();
    ASSERT_TRUE(counters_->Made());
    const auto funcs = call_trace::Functions(KELVO_GCOV_ELF);
    uint64_t lo = ~uint64_t{0}, hi = 0;
    for (const char* name : {"Classify", "Sum", "Never", "Work"}) {
        ASSERT_TRUE(funcs.count(name)) << name;
        lo = std::min(lo, funcs.at(name).start);
        hi = std::max(hi, funcs.at(name).start + funcs.at(name).size);
    }
    ASSERT_TRUE(funcs.count("DumpCoverage") && funcs.count("Done"));

    // kelvo-sim with semihosting on (its init script) and files below the root.
    const auto root = dir_ / "root";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(dir_ / "sim");
    WriteFile(dir_ / "init.gdb", "semihosting enable\n");
    const uint16_t port = FreeTcpPort();
    Connect(std::make_unique<BackgroundProcess>(
                std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                         std::to_string(FreeTcpPort()), "--xc", (dir_ / "init.gdb").string(), "+",
                                         "arm-cortex-m4", "--file-root", root.string(), "--mem", "RX,00000000,10000",
                                         "--mem", "RW,20000000,4000", KELVO_GCOV_ELF},
                dir_ / "sim"),
            port);
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Start), 0);
    auto runTo = [&](uint64_t addr) {
        ASSERT_EQ(RunJob(Job(HT_SET_BP, addr, BP_STATE_SET, BP_TYPE_ANY)), 0);
        ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }, 60000));
        EXPECT_EQ(rec.halts.back().first, addr);
        rec.halts.clear();
    };

    // At the dump: the counters of the work file's code.
    runTo(funcs.at("DumpCoverage").start);
    const uint32_t n = uint32_t((hi - lo) / 2);
    std::vector<uint64_t> stats(2 * (n + 1));
    const uint64_t at = lo;
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_GetInstStats, stats.data(), &at, uint32_t(stats.size()), 8u, 9u),
              int(stats.size()));
    CPA_StoreInstStats(lo, n, stats.data(), stats.data() + n + 1);
    ASSERT_GT(CPA_GetTotalFetchCount(), 0u);

    // The dump writes the .gcda below the root.
    runTo(funcs.at("Done").start);
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Stop), 0);
    const std::string name = std::filesystem::path(KELVO_GCOV_GCNO).stem().string() + ".gcda";
    ASSERT_TRUE(std::filesystem::exists(root / name)) << Server().out() << Server().err();
    std::filesystem::copy_file(KELVO_GCOV_GCNO, root / (std::filesystem::path(KELVO_GCOV_GCNO).stem().string() + ".gcno"));
    EXPECT_EQ(ReadFile(root / name), GcdaFromQemu(dir_ / "qemu", name)) << "the same run on QEMU";

    const GcovReport gcov = ReadGcov(root / name);
    ASSERT_GT(gcov.count.size(), 20u);
    const uint32_t file = ELFW_GetSrcLocByAddr(funcs.at("Classify").start).file;
    const AddrRange work{lo, hi - lo};
    int oneBlockLines = 0, neverRun = 0;
    uint64_t executed = 0;
    for (uint32_t line = 1; line <= gcov.lastLine; ++line) {
        CSrcLoc loc;
        loc.file = file;
        loc.line = line;
        const QList<AddrRange> ranges = ELFW_GetSrcLocLineRanges(loc, work);
        uint64_t fetched = 0, first = ~uint64_t{0};
        for (const AddrRange& r : ranges) {
            fetched += CPA_SumFetchCounts(r.start, r.start + r.size);
            first = std::min(first, r.start);
        }
        executed += fetched > 0;
        const auto listed = gcov.count.find(line);
        if (listed == gcov.count.end()) {
            // gcov gives the closing line of a function that returns a value no
            // count: its code (the return value moved, the frame left) is that
            // of the returns on earlier lines.
            if (fetched) {
                EXPECT_TRUE(gcov.endLinesRun.count(line)) << "line " << line << " ran, gcov lists no count";
            }
            continue;
        }
        EXPECT_EQ(fetched > 0, listed->second > 0) << "line " << line << ": gcov " << listed->second;
        neverRun += listed->second == 0;
        const auto blocks = gcov.blocks.find(line);
        if (blocks == gcov.blocks.end() || blocks->second != 1) continue;
        ++oneBlockLines;
        ASSERT_FALSE(ranges.isEmpty()) << "line " << line;
        EXPECT_EQ(CPA_SumRunCounts(first, first), listed->second) << "line " << line;
    }
    EXPECT_GE(oneBlockLines, 8);
    EXPECT_GE(neverRun, 3) << "Never and its call";
    EXPECT_EQ(CPA_CountExecutedLines({work}), executed);
}

}  // namespace
}  // namespace kelvo::test
