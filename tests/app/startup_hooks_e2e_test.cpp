// What the program's start-up hands its lower layers, seen through the real
// kelvo unattended on kelvo-sim with a trusted project and a log file: the
// project's own native OS plug-in, named by its bare file name, loads from the
// project's folder; a step writes the device controller's step lines to the
// log; a saved snapshot's body (read with xz) holds the console text logged
// before it and the target device's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_kelvo_run.h"
#include "e2e_project_log.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

constexpr const char* kDevice = "STM32F401CB";
constexpr const char* kConsoleMarker = "Console text logged before the snapshot";

std::string StartupProjectText(const std::string& elf, const std::string& snapshot) {
    const std::string port = std::to_string(FreeTcpPort()), telnet = std::to_string(FreeTcpPort());
    return "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"" + std::string(kDevice) + "\");\n"
           "  Project.SetHostIF (\"Simulator\", \"\");\n"
           "  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n"
           "  Project.SetSimulatorMemory (\"RX,08000000,100000;RW,20000000,20000\");\n"
           "  Project.SetSimulatorAddCmd (\"--port " + port + " --TelnetPort " + telnet + "\");\n"
           "  Project.SetOSPlugin (\"project_os_plugin.so\");\n"
           "  File.Open (\"" + elf + "\");\n"
           "}\n"
           "\n" + std::string(kScriptWaitForHalt) +
           "void AfterProjectLoad (void) {\n"
           "  Util.LogHex (\"kelvo-e2e started=\", Debug.Start ());\n"
           "  WaitForHalt ();\n"
           "  Util.LogHex (\"kelvo-e2e step=\", Debug.StepInto ());\n"
           "  Util.Log (\"" + std::string(kConsoleMarker) + "\");\n"
           "  Util.LogHex (\"kelvo-e2e save=\", Debug.SaveSnapshot (\"" + snapshot + "\", 12));\n"
           "  Util.Log (\"kelvo-e2e picture\");\n"
           "  File.Exit ();\n"
           "}\n";
}

TEST(StartupHooksEndToEnd, PluginStepLogAndSnapshotTextsOnKelvoSim) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_XZ);
    TempDir dir;
    std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, dir / "demofirm.elf");
    std::filesystem::copy_file(KELVO_PROJECT_OS_PLUGIN, dir / "project_os_plugin.so");
    const auto snapshot = dir / "hooks.hsnap";
    const auto project = dir / "hooks.hdebug";
    std::ofstream(project) << StartupProjectText((dir / "demofirm.elf").string(), snapshot.string());
    const KelvoProjectRun run = RunKelvoOnProject(project);
    const std::string& log = run.log;
    ASSERT_TRUE(run.exitedWithZero) << run.output << log;
    EXPECT_EQ(Logged(log, "started"), 0u) << log;

    // The trusted project's library loads from its own folder (the plug-in's OnInit answers).
    EXPECT_NE(log.find("RTOS awareness plugin loaded: project_os_plugin.so"), std::string::npos) << log;
    EXPECT_EQ(log.find("not trusted"), std::string::npos) << log;

    // With a log file the device controller's debug lines are on: the step's banner.
    EXPECT_EQ(Logged(log, "step"), 0u) << log;
    EXPECT_NE(log.find("-------------------- Step Into -------------------------"), std::string::npos) << log;

    EXPECT_EQ(Logged(log, "save"), 1u) << log;
    const ToolResult xz = RunTool({KELVO_PEER_XZ, "--format=lzma", "-dc", snapshot.string()});
    ASSERT_EQ(xz.exitCode, 0) << xz.err;
    EXPECT_NE(xz.out.find(kConsoleMarker), std::string::npos) << "the console log is in the body";
    EXPECT_NE(xz.out.find(std::string("Target device:  \t") + kDevice), std::string::npos)
        << "the description names the device";
}

}  // namespace
}  // namespace kelvo::test
