// Semihosting by supervisor call through the debugger's own start-up: the real
// kelvo, unattended under an X server, on a project that simulates its device
// with kelvo-sim (started by kelvo itself) and runs the SVC program
// (fixtures/semihost_svc.c): on the STM32F401CB its Cortex-M4 build, whose
// every call is SVC 0xAB and which kelvo-sim halts at; on a Cortex-A15 its
// A-profile build, caught at the SVC vector the project's settings name (its
// own SVC goes on to its handler). The terminal (its log file) must show the
// program's text once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "arm_binutils.h"
#include "e2e_kelvo_run.h"
#include "e2e_project_log.h"
#include "kelvo_test_support.h"
#include "svc_reference.h"

namespace kelvo::test {
namespace {

// The device, the simulator's core and memory, the semihosting settings and
// more functions of the project script.
struct Target {
    std::string device, core, memory, semihosting, moreScript;
};

std::string ProjectText(const Target& target, const std::string& elf, uint64_t marker, const std::string& terminal) {
    return "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"" + target.device + "\");\n"
           "  Project.SetHostIF (\"Simulator\", \"\");\n"
           "  Project.SetSimulatorCore (" + target.core + ");\n"
           "  Project.SetSimulatorMemory (\"" + target.memory + "\");\n"
           "  Project.SetSimulatorAddCmd (\"--port " + std::to_string(FreeTcpPort()) + " --TelnetPort " +
           std::to_string(FreeTcpPort()) + "\");\n"
           "  Project.ConfigSemihosting (\"" + target.semihosting + "\");\n"
           "  Project.SetSemihosting (1);\n"
           "  Project.SetTerminalLogFile (\"" + terminal + "\");\n"
           "  File.Open (\"" + elf + "\");\n"
           "}\n"
           "\n" + target.moreScript +
           "int WaitForHalt (void) {\n"
           "  int i;\n"
           "  i = 0;\n"
           "  while (Debug.IsHalted () != 1) {\n"
           "    Util.Sleep (50);\n"
           "    i += 1;\n"
           "    if (i > 300) {\n"
           "      return -1;\n"
           "    }\n"
           "  }\n"
           "  return 0;\n"
           "}\n"
           "\n"
           // The program sets its marker just before its exit call; the exit halts it.
           "int WaitForExit (void) {\n"
           "  int i;\n"
           "  i = 0;\n"
           "  while (i < 300) {\n"
           "    if (Debug.IsHalted () == 1) {\n"
           "      if (Target.ReadU32 (" + Hex(marker) + ") == 1) {\n"
           "        return 0;\n"
           "      }\n"
           "    }\n"
           "    Util.Sleep (50);\n"
           "    i += 1;\n"
           "  }\n"
           "  return -1;\n"
           "}\n"
           "\n"
           "void AfterProjectLoad (void) {\n"
           "  Util.LogHex (\"kelvo-e2e start=\", Debug.Start ());\n"
           "  Util.LogHex (\"kelvo-e2e halted=\", WaitForHalt ());\n"
           "  Util.LogHex (\"kelvo-e2e main=\", Target.GetReg (\"PC\"));\n"
           "  Util.LogHex (\"kelvo-e2e continue=\", Debug.Continue ());\n"
           "  Util.LogHex (\"kelvo-e2e exited=\", WaitForExit ());\n"
           "  Util.Sleep (500);\n"
           "  Util.Log (\"kelvo-e2e picture\");\n"
           "  Debug.Stop ();\n"
           "  File.Exit ();\n"
           "}\n";
}

// Runs kelvo on the target's project with the program: the start-up halts at
// main, the program reaches its exit, and the terminal shows `expected` once.
void ExpectTheTerminalAfterARun(const Target& target, const std::string& elf, const std::string& expected) {
    const uint64_t marker = NmSymbolAddress(elf, "reached_exit");
    const uint64_t main = NmSymbolAddress(elf, "main") & ~1ull;
    ASSERT_NE(marker, ~0ull);
    TempDir dir;
    const auto terminal = dir / "terminal.txt";
    const auto project = dir / "svc.hdebug";
    std::ofstream(project) << ProjectText(target, elf, marker, terminal.string());
    const KelvoProjectRun run = RunKelvoOnProject(project);
    ASSERT_TRUE(run.exitedWithZero) << run.output << run.log;
    EXPECT_EQ(Logged(run.log, "start"), 0u) << run.log;
    EXPECT_EQ(Logged(run.log, "halted"), 0u) << run.log;
    EXPECT_EQ(Logged(run.log, "main"), main) << run.log;
    EXPECT_EQ(Logged(run.log, "continue"), 0u) << run.log;
    EXPECT_EQ(Logged(run.log, "exited"), 0u) << "the program never reached its exit\n" << run.log;
    const std::string shown = std::filesystem::exists(terminal) ? ReadFile(terminal) : std::string();
    const size_t at = shown.find(expected);
    EXPECT_NE(at, std::string::npos) << "terminal: " << shown << "\nexpected: " << expected << "\n" << run.log;
    EXPECT_EQ(shown.find("arm: write0", at + 1), std::string::npos) << "terminal: " << shown;
}

TEST(SemihostSvcEndToEnd, TheCortexM4ProgramsSupervisorCallsReachTheTerminal) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    const std::string elf = KELVO_SEMIHOST_SVC_M_ELF;
    KELVO_REQUIRE_PEER(elf);
    const Target m4{"STM32F401CB", "SIM_CORE_CORTEX_M4", "RX,08000000,100000;RW,20000000,20000", "ExitMode=1", ""};
    ExpectTheTerminalAfterARun(m4, elf, "arm: write0\nthumb: write\nbytes left: 0!\n");
}

TEST(SemihostSvcEndToEnd, TheAProfileProgramsCallsCaughtAtTheSvcVectorReachTheTerminal) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    const std::string elf = KELVO_SEMIHOST_SVC_A_ELF;
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
    ToolResult ref;
    ASSERT_NO_FATAL_FAILURE(RunUnderQemusOwnSemihosting(elf, &ref));
    const uint64_t vector = NmSymbolAddress(elf, "svc_vector");
    ASSERT_NE(vector, ~0ull);
    const Target a15{"Cortex-A15", "SIM_CORE_CORTEX_A15", "RWX,40000000,100000",
                     "ExitMode=1,ModeSVC=1,Vector=" + Hex(vector),
                     // An A-profile reset starts at address 0, where the program has nothing.
                     "void AfterTargetReset (void) {\n"
                     "  Target.SetReg (\"PC\", Elf.GetEntryPointPC ());\n"
                     "}\n\n"};
    ExpectTheTerminalAfterARun(a15, elf, ref.out);
}

}  // namespace
}  // namespace kelvo::test
