// Window.Export of every window that exports, none of them shown since the
// start, and Export.Trace before the Instruction Trace window has been shown:
// the real Kelvo halted in the -O0 recursion of the sweep's calls program on
// the Cortex-M3 through its automation port (unshown_exports_client.py). Each
// export writes what the window would show or fails with its reason: Local
// Data's values are gdb-multiarch's at the same PC on a second kelvo-sim, the
// Call Stack's frames gdb's bt, the trace's newest row the halt's PC; a file
// is never rows without values, and Kelvo's log holds no warning of Qt's own
// classes (an index passed to the wrong model).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

/// The fields of a CSV line (a quoted field may hold commas; quotes doubled).
std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') out.back() += c, ++i;
        else if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

int LineWithText(const std::string& source, const std::string& text) {
    const std::vector<std::string> lines = SplitLines(ReadFile(source));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return int(i + 1);
    return 0;
}

// What each window's export must hold.
enum class Holds {
    kGdbsLocals,    // a row for each of gdb's arguments and locals, with gdb's value
    kGdbsFrames,    // gdb's frames, in order
    kWatchedValue,  // the watched g_isink with a value
    kRows,          // rows, none without a text beyond its level (an empty window: the header alone)
    kLines,         // a text window's lines (a blank line among them is the window's own)
    kNotExported,   // the window does not export: the command fails with its reason
    kTrace,         // the trace: the halt's PC first, then the instructions before it
};

struct UnshownExport {
    const char* window;
    Holds holds;
};

const UnshownExport kExports[] = {
    {"Local Data", Holds::kGdbsLocals},
    {"Call Stack", Holds::kGdbsFrames},
    {"Watched Data 1", Holds::kWatchedValue},
    {"Registers 1", Holds::kRows},
    {"Global Data", Holds::kRows},
    {"Functions", Holds::kRows},
    {"Source Files", Holds::kRows},
    {"Break & Tracepoints", Holds::kRows},
    {"Disassembly", Holds::kRows},
    {"Memory 1", Holds::kRows},
    {"Memory Usage", Holds::kRows},
    {"Code Profile", Holds::kRows},
    {"Call Graph", Holds::kRows},
    {"Console", Holds::kLines},
    {"Terminal", Holds::kLines},
    {"Source", Holds::kRows},
    {"Data Sampling", Holds::kRows},
    {"RTOS", Holds::kRows},
    {"Instruction Trace", Holds::kNotExported},
    {"Power Sampling", Holds::kNotExported},
    {"Timeline", Holds::kNotExported},
    {"Find Results", Holds::kNotExported},
    {"Export.Trace", Holds::kTrace},
};

TEST(UnshownExports, EveryWindowExportsWhatItWouldShowOrFailsWithItsReason) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/calls_m3_O0.elf";
    const std::string source = std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_calls.c";
    KELVO_REQUIRE_PEER(elf);
    const int line = LineWithText(source, "int next = acc * 3 + n;");
    ASSERT_GT(line, 0);
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    std::vector<std::string> argv = {kelvo::test::XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON,
                                     KELVO_UNSHOWN_EXPORTS_CLIENT, KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB,
                                     dir.path().string(), elf, "Cortex-M3",
                                     "+arm-cortex-m3 --mem RWX,20000000,400000 --mem RWX,0,400000",
                                     "set $sp = *(unsigned int *)0", "sweep_calls.c:" + std::to_string(line)};
    for (const UnshownExport& e : kExports)
        if (std::string(e.window) != "Export.Trace") argv.push_back(e.window);
    const ToolResult run = RunTool(argv);
    const std::string out = run.out + run.err;
    std::map<std::string, std::string> written, failed, gdbValues;
    std::vector<std::string> gdbFrames, qtWarnings;
    std::string pc;
    for (const std::string& l : SplitLines(out)) {
        if (l.rfind("pc:0x", 0) == 0) pc = l.substr(5);
        if (l.rfind("qt-warning:", 0) == 0) qtWarnings.push_back(l.substr(11));
        if (l.rfind("gdb:", 0) == 0) {
            const size_t colon = l.find(':', 4);
            gdbValues[l.substr(4, colon - 4)] = l.substr(colon + 1);
        }
        if (l.rfind("frame:", 0) == 0) gdbFrames.push_back(l.substr(l.find(':', 6) + 1));
        if (l.rfind("export:", 0) != 0) continue;
        const size_t a = l.find(':', 7);
        const size_t b = l.find(':', a + 1);
        const std::string window = l.substr(7, a - 7), how = l.substr(a + 1, b - a - 1), rest = l.substr(b + 1);
        (how == "written" ? written : failed)[window] = rest;
    }
    ASSERT_FALSE(pc.empty()) << out;
    ASSERT_GE(gdbValues.size(), 3u) << "gdb's n, acc and next\n" << out;
    ASSERT_GE(gdbFrames.size(), 2u) << out;
    // A model or view used wrongly (an index of one model given to another) is a fault a view hides.
    EXPECT_EQ(qtWarnings, std::vector<std::string>{}) << "Qt's warnings in Kelvo's log";
    for (const UnshownExport& e : kExports) {
        SCOPED_TRACE(e.window);
        const bool wrote = written.count(e.window) != 0;
        if (e.holds == Holds::kNotExported) {
            EXPECT_FALSE(wrote) << out;
            EXPECT_FALSE(failed[e.window].empty()) << "fails with its reason\n" << out;
            continue;
        }
        if (!wrote) {
            // A failure is an answer only with its reason, and not for the windows a user reads values in.
            EXPECT_FALSE(failed[e.window].empty()) << out;
            EXPECT_TRUE(e.holds == Holds::kRows || e.holds == Holds::kLines) << "failed: " << failed[e.window];
            continue;
        }
        const std::vector<std::string> lines = SplitLines(ReadFile(written[e.window]));
        ASSERT_GE(lines.size(), 1u) << "the header at least";
        std::vector<std::vector<std::string>> rows;
        for (size_t i = 1; i < lines.size(); ++i)
            if (!lines[i].empty()) rows.push_back(CsvFields(lines[i]));
        for (const auto& row : rows) {
            if (e.holds == Holds::kLines) break;
            bool text = false;
            for (size_t i = 1; i < row.size(); ++i) text = text || !row[i].empty();
            EXPECT_TRUE(text) << "a row without any text: " << lines[0];
        }
        switch (e.holds) {
        case Holds::kGdbsLocals: {
            std::map<std::string, std::string> shown;  // Name -> Value of the top-level rows
            for (const auto& row : rows)
                if (row.size() >= 3 && row[0] == "0") shown[row[1]] = row[2];
            for (const auto& [name, value] : gdbValues) {
                ASSERT_TRUE(shown.count(name)) << name << " is not listed\n" << ReadFile(written[e.window]);
                EXPECT_EQ(shown[name], value) << name << "\n" << ReadFile(written[e.window]);
            }
            break;
        }
        case Holds::kGdbsFrames: {
            std::vector<std::string> functions;
            for (const auto& row : rows)
                if (row.size() >= 2 && row[1].rfind("Top of stack", 0) != 0 && functions.size() < gdbFrames.size())
                    functions.push_back(row[1].substr(0, row[1].find(' ')));
            EXPECT_EQ(functions, gdbFrames) << ReadFile(written[e.window]);
            break;
        }
        case Holds::kWatchedValue: {
            bool valued = false;
            for (const auto& row : rows) valued = valued || (row.size() >= 3 && row[1] == "g_isink" && !row[2].empty());
            EXPECT_TRUE(valued) << ReadFile(written[e.window]);
            break;
        }
        case Holds::kTrace: {
            ASSERT_GE(rows.size(), 2u) << "the halt's PC and the instructions before it\n" << lines[0];
            ASSERT_GE(rows[0].size(), 2u);
            EXPECT_EQ(std::strtoull(rows[0][1].c_str(), nullptr, 16), std::strtoull(pc.c_str(), nullptr, 16))
                << rows[0][1];
            break;
        }
        default: break;
        }
    }
}

}  // namespace
}  // namespace kelvo::test
