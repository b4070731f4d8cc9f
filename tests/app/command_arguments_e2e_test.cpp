// Command arguments through the automation port of the real Kelvo under an X
// server. Edit.Color and Edit.Font: a colour or a font is named by its constant
// (also quoted), its display text or its number, an unknown name is refused by
// name; the console echoes a display text quoted, so that the line runs again
// as written. Edit.SysVar refuses a negative number for every unsigned
// variable alike (32 or 64 bits), and takes the largest one written out.
// File.Open of a file without an extension (source or binary?) from the port
// fails with that reason, not "File not found". Edit.Preference takes its
// preference and value quoted as Edit.SysVar does; a number past a variable's
// range is refused like any value it cannot take; Window.Export without a path is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct NameCase {
    const char* name;
    const char* statement;
    const char* error;  // "" when taken
    const char* echo;   // the console's line
};

const NameCase kCases[] = {
    {"display", "Edit.Color(\"PC Line\", \"#000001\");", "", "Edit.Color (\"PC Line\", \"#000001\");"},
    {"quoted-constant", "Edit.Color(\"COLOR_PC_ACTIVE\", \"#000002\");", "",
     "Edit.Color (COLOR_PC_ACTIVE, \"#000002\");"},
    {"number", "Edit.Color(19, \"#000003\");", "", "Edit.Color (19, \"#000003\");"},
    {"constant", "Edit.Color(COLOR_PC_ACTIVE, \"#000004\");", "", "Edit.Color (COLOR_PC_ACTIVE, \"#000004\");"},
    {"font-display", "Edit.Font(\"Line Numbers\", \"Monospace, 10, Normal\");", "",
     "Edit.Font (\"Line Numbers\", \"Monospace, 10, Normal\");"},
    {"font-quoted-constant", "Edit.Font(\"FONT_LINE_NUMBERS\", \"Monospace, 11, Normal\");", "",
     "Edit.Font (FONT_LINE_NUMBERS, \"Monospace, 11, Normal\");"},
    {"unknown", "Edit.Color(\"No Such Colour\", \"#000005\");", "Unknown color: No Such Colour",
     "Edit.Color (\"No Such Colour\", \"#000005\");"},
    {"negative-u64", "Edit.SysVar(VAR_TRACE_CORE_CLOCK, -1);", "Invalid parameter: \"-1\"",
     "Edit.SysVar (VAR_TRACE_CORE_CLOCK, -1);"},
    {"negative-u32", "Edit.SysVar(VAR_SWO_PORTMASK, -1);", "Invalid parameter: \"-1\"",
     "Edit.SysVar (VAR_SWO_PORTMASK, -1);"},
    {"largest-u64", "Edit.SysVar(VAR_TRACE_CORE_CLOCK, 0xFFFFFFFFFFFFFFFF);", "",
     "Edit.SysVar (VAR_TRACE_CORE_CLOCK, 18446744073709551615);"},
    // A preference is named and valued as a system variable is, quoted too.
    {"quoted-preference", "Edit.Preference(\"PREF_CALLSTACK_DEPTH_LIMIT\", \"2\");", "",
     "Edit.Preference (PREF_CALLSTACK_DEPTH_LIMIT, 2);"},
    // A number past the range is refused as any value the variable cannot take: its text, quoted.
    {"sysvar-past-range", "Edit.SysVar(PREF_CALLSTACK_DEPTH_LIMIT, 200000000);",
     "Invalid parameter: \"200000000\"",
     "Edit.SysVar (PREF_CALLSTACK_DEPTH_LIMIT, 200000000);"},
    {"preference-past-range", "Edit.Preference(PREF_CALLSTACK_DEPTH_LIMIT, 100001);",
     "Invalid parameter: \"100001\"",
     "Edit.Preference (PREF_CALLSTACK_DEPTH_LIMIT, 100001);"},
    // No path names no file: refused, not written where no one can read it.
    {"export-no-path", "Window.Export(\"Console\", \"\");", "Invalid filename.",
     "Window.Export (\"Console\", \"\");"},
    // A command with more arguments than parameters runs nothing.
    {"surplus-argument", "File.Load(\"@dir/notes\", 0, 3);", "Wrong parameter count.", "File.Load ("},
    {"no-extension", "File.Open(\"@dir/notes\");",
     "File type unknown (a source or a binary file?): answered Cancel without asking", "File.Open ("},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(CommandArguments, NamesNumbersAndFilesAreTakenOrRefusedWithTheirReason) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    const std::string project = (dir / "p.hdebug").string();
    WriteFile(project, "void OnProjectLoad (void) {\n  Project.SetDevice (\"STM32F401CB\");\n}\n");
    WriteFile(dir / "notes", "a file without an extension\n");
    const std::string console = (dir / "console.csv").string();
    std::string steps;
    for (const NameCase& c : kCases)
        steps += std::string("try ") + c.name + " " + Replace(c.statement, "@dir", dir.path().string()) + "\n";
    steps += "export " + console + " Unknown Console\nexit\n";
    const std::string out = RunGuideSession(dir.path(), "names", steps, {"-project", project});
    const auto v = PrintedValues(out);
    std::string echoed = ReadFile(console);
    // The export doubles the quotes of a field.
    for (size_t at = echoed.find("\"\""); at != std::string::npos; at = echoed.find("\"\"", at + 1)) echoed.erase(at, 1);
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string key = std::string(c.name) + "-error";
        EXPECT_EQ(v.count(key) ? v.at(key) : "-", c.error) << out;
        EXPECT_NE(echoed.find(c.echo), std::string::npos) << echoed;
    }
}

// A data breakpoint on a function's name sits at the function's entry, where nm
// puts it, as one on its source line would (a function was taken for a variable
// without an address, and the data breakpoint was set at 0x0).
TEST(CommandArguments, DataBreakpointOnAFunctionSitsAtItsEntry) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", KELVO_PEER_ARM_NM}) KELVO_REQUIRE_PEER(peer);
    std::map<std::string, std::string> entry;  // function -> its address as the window writes it
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_NM, KELVO_DEMOFIRM_ELF}).out)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        if (in >> addr >> kind >> name && (name == "main" || name == "_CalcPrimes")) {
            char text[32];
            std::snprintf(text, sizeof text, "0x%08llX", std::stoull(addr, nullptr, 16));
            entry[name] = text;
        }
    }
    ASSERT_EQ(entry.size(), 2u);
    TempDir dir;
    const std::string csv = (dir / "points.csv").string();
    std::string steps = "open\n";
    for (const auto& [name, address] : entry) steps += "try " + name + " Break.SetOnSymbol(\"" + name + "\");\n";
    steps += "export " + csv + " " + entry["main"] + "|" + entry["_CalcPrimes"] + " Break & Tracepoints\nexit\n";
    const std::string out = RunGuideSession(dir.path(), "points", steps, {"-programfile", KELVO_DEMOFIRM_ELF});
    const auto v = PrintedValues(out);
    for (const auto& [name, address] : entry) {
        SCOPED_TRACE(name);
        EXPECT_EQ(v.count(name + "-error") ? v.at(name + "-error") : "-", "") << out;
    }
    const std::string points = ReadFile(csv);
    for (const auto& [name, address] : entry)
        EXPECT_NE(points.find("\"Data\"," + address + ","), std::string::npos) << name << "\n" << points;
    EXPECT_EQ(points.find("0x00000000"), std::string::npos) << points;
}

// A program opened with no device chosen: no core support layer analyses its
// code, and none is tried range by range (each try logged that the layer was
// not initialised) nor reported as done.
TEST(CommandArguments, ProgramOpenedWithoutADeviceTriesNoInstructionAnalysis) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    const std::string out = RunGuideSession(
        dir.path(), "open", std::string("call File.Open(\"") + KELVO_DEMOFIRM_ELF + "\");\nexit\n", {});
    EXPECT_EQ(PrintedValues(out)["kelvo-exit"], "0") << out;
    const std::string log = ReadFile(dir / "open.log");
    EXPECT_NE(log.find("File.Open: completed"), std::string::npos) << log;
    for (const char* text : {"Failed to analyze instruction byte stream", "updated instruction information"})
        EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
}

}  // namespace
}  // namespace kelvo::test
