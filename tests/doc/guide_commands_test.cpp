// The guides' command lines and examples run as written (guide_commands.py runs
// each: kelvo-sim standalone and serving, gdb-multiarch against it, QEMU, Kelvo
// from its command line and on the project example, the automation client), so
// a guide and the programs it describes cannot drift apart.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace {

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);)
        if (!part.empty()) out.push_back(part);
    return out;
}

/// Runs the runner on one guide with the fixtures it names; every case it printed.
void ExpectGuideRunsAsWritten(const char* guide, const std::vector<std::string>& files) {
    std::vector<std::string> command = {KELVO_PEER_PYTHON3, KELVO_GUIDE_RUNNER, guide, KELVO_BINARY,
                                        KELVO_SIM_BINARY, KELVO_PEER_ARM_NM, std::string("demofirm.elf=") + KELVO_DEMOFIRM_ELF};
    command.insert(command.end(), files.begin(), files.end());
    const kelvo::test::ToolResult r = kelvo::test::RunTool(command);
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find(" 0 failed"), std::string::npos) << out;
}

}  // namespace

TEST(GuideCommands, TheUserGuidesCommandLinesRunAsWritten) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    // The sessions on the built-in RISC-V, Cortex-A and generic Cortex-M devices.
    const std::vector<std::string> devices = Split(KELVO_GUIDE_DEVICE_FILES, '|');
    if (devices.size() != 4) KELVO_SKIP_WITHOUT_PEER("needs both cross compilers and picolibc for the device programs");
    ExpectGuideRunsAsWritten(KELVO_USER_GUIDE, devices);
}

TEST(GuideCommands, TheSimulatorGuidesCommandLinesRunAsWritten) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    if (std::string(KELVO_GUIDE_HELLO_FILES).empty())
        KELVO_SKIP_WITHOUT_PEER("needs the RISC-V cross compiler and picolibc for the guide's RISC-V programs");
    ExpectGuideRunsAsWritten(KELVO_SIM_GUIDE, Split(KELVO_GUIDE_HELLO_FILES, '|'));
}
