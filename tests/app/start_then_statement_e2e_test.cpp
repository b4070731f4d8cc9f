// A statement after Debug.Start acts on the target where the start-up leaves
// it, on the real Kelvo under an X server: demofirm on kelvo-sim, started from
// a project script (AfterProjectLoad) and through the automation port. Right
// after the start the target is halted at main (nm); Debug.Continue then runs
// it from there to a breakpoint set on puts (nm) instead of answering that the
// program is running and leaving it at main.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "arm_binutils.h"
#include "e2e_kelvo_run.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

// Upper-case digits, a 0x prefix and no padding: 255 gives 0xFF and 0 gives 0x0. The port test
// compares this text directly with printed values, so a change of format breaks it even when the
// numbers agree. The longest result is 18 characters plus the terminator.
std::string Hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// Takes a fresh port on each call. The path is pasted into a script string literal unescaped, so
// it must hold no quote or backslash.
std::string ProjectSettings(const std::string& elf) {
    return "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"Simulator\", \"localhost:" + std::to_string(FreeTcpPort()) + "\");\n"
           "  File.Open (\"" + elf + "\");\n"
           "}\n\n";
}

// The script's "kelvo-e2e <name>=<value>" lines (the log capitalises a line's first letter).
std::map<std::string, uint64_t> LoggedValues(const std::string& log) {
    // A name logged twice keeps its last value.
    std::map<std::string, uint64_t> values;
    for (const std::string& line : SplitLines(log)) {
        // The search leaves out the first letter, so it matches whether or not the log has
        // capitalised it.
        const size_t at = line.find("elvo-e2e ");
        // When the marker is absent, the search starts at npos and finds nothing, so this is
        // harmless before the check below. A marked line without an equals sign, such as the
        // picture line, is skipped too.
        const size_t eq = line.find('=', at);
        if (at == std::string::npos || eq == std::string::npos) continue;
        // The marker is 9 characters long. In "Kelvo-e2e pc=0x8000200" it starts at 1 and the
        // equals sign is at 12, so the name is the 2 characters from 10, "pc". Base 16 accepts the
        // 0x prefix.
        values[line.substr(at + 9, eq - at - 9)] = std::strtoull(line.c_str() + eq + 1, nullptr, 16);
    }
    return values;
}

TEST(StartThenStatement, AScriptsContinueAfterStartRunsFromMain) {
    for (const char* peer : {"/usr/bin/xvfb-run"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    TempDir dir;
    const std::string elf = (dir / "demofirm.elf").string();
    std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, elf);
    // Bit 0 of a Thumb function's address marks the instruction set and is never part of the PC,
    // so 0x8000201 has to become 0x8000200 to compare equal.
    const uint64_t main = NmSymbolAddress(elf, "main"), puts = NmSymbolAddress(elf, "puts") & ~1ull;
    const auto project = dir / "p.hdebug";
    // IsHalted and the PC are read with no WaitForHalt after Debug.Start; a wait there would hide
    // a start that returns too early. The breakpoint must be set before Debug.Continue.
    WriteFile(project, ProjectSettings(elf) + kScriptWaitForHalt +
                           "void AfterProjectLoad (void) {\n"
                           "  Util.LogHex (\"kelvo-e2e started=\", Debug.Start ());\n"
                           "  Util.LogHex (\"kelvo-e2e halted=\", Debug.IsHalted ());\n"
                           "  Util.LogHex (\"kelvo-e2e pc=\", Target.GetReg (\"PC\"));\n"
                           "  Break.Set (" + Hex(puts) + ");\n"
                           "  Util.LogHex (\"kelvo-e2e continue=\", Debug.Continue ());\n"
                           "  WaitForHalt ();\n"
                           "  Util.LogHex (\"kelvo-e2e stopped=\", Target.GetReg (\"PC\"));\n"
                           "  Util.Log (\"kelvo-e2e picture\");\n"
                           "  Debug.Stop ();\n"
                           "  File.Exit ();\n"
                           "}\n");
    const KelvoProjectRun run = RunKelvoOnProject(project);
    auto v = LoggedValues(run.log);
    // This is the last value the script logs. Without this check, a run that ended early would
    // pass the expectations of 0 below, because the map's operator[] creates missing names as 0.
    ASSERT_EQ(v.count("stopped"), 1u) << run.log;
    EXPECT_EQ(v["started"], 0u) << run.log;
    EXPECT_EQ(v["halted"], 1u) << "the start-up's halt is there right after Debug.Start\n" << run.log;
    EXPECT_EQ(v["pc"], main) << run.log;
    EXPECT_EQ(v["continue"], 0u) << run.log;
    EXPECT_EQ(v["stopped"], puts) << "Debug.Continue ran from main to the breakpoint\n" << run.log;
}

TEST(StartThenStatement, ThePortsContinueAfterStartRunsFromMain) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    TempDir dir;
    const std::string elf = (dir / "demofirm.elf").string();
    std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, elf);
    const uint64_t main = NmSymbolAddress(elf, "main"), puts = NmSymbolAddress(elf, "puts") & ~1ull;
    // This project has no AfterProjectLoad, so the start comes from the session's own call.
    WriteFile(dir / "p.hdebug", ProjectSettings(elf));
    const std::string out = RunGuideSession(dir.path(), "port",
                                            "open\ncall Debug.Start();\nprint halted Debug.IsHalted();\n"
                                            "print pc Target.GetReg(\"PC\");\n"
                                            "call Break.Set(" + Hex(puts) + ");\n"
                                            "try continue Debug.Continue();\nhalt stopped " + Hex(main) + "\nexit\n",
                                            {"-project", (dir / "p.hdebug").string()});
    auto v = PrintedValues(out);
    EXPECT_EQ(v["halted"], "0x1") << out;
    EXPECT_EQ(v["pc"], Hex(main)) << out;
    EXPECT_EQ(v["continue-error"], "") << out;
    EXPECT_EQ(v["stopped"], Hex(puts)) << out;
}

}  // namespace
}  // namespace kelvo::test
