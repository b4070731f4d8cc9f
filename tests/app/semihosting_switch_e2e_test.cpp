// Project.SetSemihosting from a project script, through the real kelvo
// unattended, on demofirm in QEMU's netduinoplus2 (QEMU's own semihosting off,
// so only the debugger can serve it): switched on, demofirm's "Success"
// reaches the terminal once; switched off, it never does and the program runs
// on past its stop point without halting there.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "arm_binutils.h"
#include "e2e_kelvo_run.h"
#include "e2e_project_log.h"
#include "kelvo_test_support.h"
#include "qemu_target.h"

namespace kelvo::test {
namespace {

// The one image that QEMU runs, that nm reads the stop point from, and that SetUp copies for Kelvo
// to open, so addresses seen through the debugger match the running code.
const std::string kSemihostingElf = KELVO_DEMOFIRM_ELF;

// Builds the project script. Each "kelvo-e2e name=" line it logs is looked up again by that name
// through Logged, so the names here and in the test must change together. Paths go into script
// string literals unescaped, so they must hold no quote or backslash.
std::string ProjectText(int semihosting, uint16_t port, const std::string& elf, const std::string& terminal) {
    return "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"GDB_Server\", \"127.0.0.1:" + std::to_string(port) + "\");\n"
           "  Debug.SetConnectMode (CM_ATTACH_HALT);\n"
           "  Debug.SetResetMode (RM_RESET_HALT);\n"
           "  Project.SetSemihosting (" + std::to_string(semihosting) + ");\n"
           "  Project.SetTerminalLogFile (\"" + terminal + "\");\n"
           "  File.Open (\"" + elf + "\");\n"
           "}\n"
           "\n"
           "void AfterProjectLoad (void) {\n"
           "  Util.LogHex (\"kelvo-e2e connect=\", Debug.Connect ());\n"
           "  Util.LogHex (\"kelvo-e2e continue=\", Debug.Continue ());\n"
           // Long enough for demofirm to report through semihosting.
           "  Util.Sleep (3000);\n"
           "  Util.LogHex (\"kelvo-e2e running-halted=\", Debug.IsHalted ());\n"
           "  Util.LogHex (\"kelvo-e2e halt=\", Debug.Halt ());\n"
           "  Util.LogHex (\"kelvo-e2e halted-pc=\", Target.GetReg (\"PC\"));\n"
           "  Util.Log (\"kelvo-e2e picture\");\n"
           "  Debug.Stop ();\n"
           "  File.Exit ();\n"
           "}\n";
}

// The parameter, 0 or 1, is both the argument of Project.SetSemihosting and the outcome the test
// expects.
class SemihostingSwitchOnQemu : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        std::filesystem::copy_file(kSemihostingElf, dir_ / "demofirm.elf");
    }
    // gtest builds a new fixture for each parameter, so the two runs share neither terminal file
    // nor log.
    TempDir dir_;
};

TEST_P(SemihostingSwitchOnQemu, DecidesWhetherTheReportReachesTheTerminal) {
    const int on = GetParam();
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemuNetduinoplus2(kSemihostingElf, dir_ / "qemu", port);
    const auto terminal = dir_ / "terminal.txt";
    const auto project = dir_ / "semihosting.hdebug";
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before Kelvo starts.
    std::ofstream(project) << ProjectText(on, port, (dir_ / "demofirm.elf").string(), terminal.string());
    const KelvoProjectRun run = RunKelvoOnProject(project);
    const std::string& text = run.log;
    ASSERT_TRUE(run.exitedWithZero) << run.output << text;
    EXPECT_EQ(Logged(text, "connect"), 0u) << text;
    EXPECT_EQ(Logged(text, "continue"), 0u) << text;
    // Taken after the script's three-second sleep and before its own Debug.Halt.
    EXPECT_EQ(Logged(text, "running-halted"), 0u) << "the program runs on either way\n" << text;
    EXPECT_EQ(Logged(text, "halt"), 0u) << text;
    uint64_t size = 0;
    // Clears the Thumb bit, which a PC value does not carry: 0x08000235 becomes 0x08000234.
    const uint64_t stop = NmSymbolAddress(kSemihostingElf, "TOLVAN_SEMIHOST_DebugHalt", &size) & ~1ull;
    // An all-ones address with bit 0 cleared would differ from any real PC and make the next check
    // pass without proving anything.
    ASSERT_NE(stop, ~0ull & ~1ull);
    EXPECT_NE(Logged(text, "halted-pc"), stop) << "not held at the stop point";
    // A terminal file that was never created counts as empty output.
    const std::string shown = std::filesystem::exists(terminal) ? ReadFile(terminal) : std::string();
    const size_t success = shown.find("Success");
    if (on) {
        // Must end the test on failure: npos + 1 wraps to 0, and the next search would start over
        // from the beginning.
        ASSERT_NE(success, std::string::npos) << "terminal: " << shown << "\n" << text;
        EXPECT_EQ(shown.find("Success", success + 1), std::string::npos) << "terminal: " << shown;
    } else {
        EXPECT_EQ(success, std::string::npos) << "terminal: " << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Switched, SemihostingSwitchOnQemu, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace kelvo::test
