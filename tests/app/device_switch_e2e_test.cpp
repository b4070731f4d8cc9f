// A device chosen after a session (Project.SetDevice from the automation port,
// nothing reloaded) on the real Kelvo under an X server, started the guide's
// way: the next session's simulator is the new device's (kelvo-sim's command
// line on the console names its core), not the first session's, and it halts
// at main (nm).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

// kelvo-sim's command lines as the console shows them, in order.
std::vector<std::string> SimulatorLines(const std::string& console) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(console))
        if (line.find("Process.ExecMonitor") != std::string::npos) lines.push_back(line);
    return lines;
}

TEST(DeviceSwitch, TheNextSessionSimulatesTheDeviceChosenAfterTheFirst) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_GUIDE_M3_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    TempDir dir;
    const std::string elf = (dir / "m3.elf").string();
    std::filesystem::copy_file(KELVO_GUIDE_M3_ELF, elf);
    char main[32];
    std::snprintf(main, sizeof main, "0x%llX", static_cast<unsigned long long>(NmSymbolAddress(elf, "main")));
    const std::string console = (dir / "console.csv").string();
    const std::string out = RunGuideSession(
        dir.path(), "switch",
        std::string("open\ncall Debug.Start();\nprint first Target.GetReg(\"PC\");\ncall Debug.Stop();\n"
                    "call Project.SetDevice(\"Cortex-M3\");\ncall Debug.Start();\nprint second Target.GetReg(\"PC\");\n"
                    "export ") + console + " cortex-m3 Console\nexit\n",
        {"-device", "Cortex-M7", "-if", "SWD", "-simulator", "localhost:" + std::to_string(FreeTcpPort()),
         "-programfile", elf});
    const auto v = PrintedValues(out);
    EXPECT_EQ(v.count("first") ? v.at("first") : "-", main) << out;
    EXPECT_EQ(v.count("second") ? v.at("second") : "-", main) << out;
    const std::vector<std::string> lines = SimulatorLines(ReadFile(console));
    ASSERT_EQ(lines.size(), 2u) << ReadFile(console);
    EXPECT_NE(lines[0].find("+arm-cortex-m7"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("+arm-cortex-m3"), std::string::npos) << lines[1];
    EXPECT_NE(ReadFile(dir / "switch.log").find("Simulator set up for the device Cortex-M3"), std::string::npos);
}

}  // namespace
}  // namespace kelvo::test
