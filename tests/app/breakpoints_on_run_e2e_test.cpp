// Breakpoints set while the program runs, on the real Kelvo through its
// automation port against gdb-multiarch on a twin kelvo-sim
// (breakpoints_on_run_client.py): the program's reset handler spins, so it
// runs on until a breakpoint stops it. One at an address outside every code
// region of the simulator is refused there as gdb's "Cannot insert breakpoint"
// shows: Kelvo says so and does not list it as set; one at the loop's PC halts
// there.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

// kelvo-sim's memory as Kelvo starts it for demofirm's part: code in flash, RAM
// executable too; 0x30000000 lies outside both.
const char* const kSimOptions = "+arm-cortex-m4 --mem RX,0x08000000,0x00020000 --mem RWX,0x20000000,0x00010000";
const char* const kOutsideCode = "0x30000000";

std::map<std::string, std::string> RunClient(std::string* out) {
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    const ToolResult run = RunTool({XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON, KELVO_BREAKPOINTS_ON_RUN_CLIENT,
                                    KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB, dir.path().string(),
                                    KELVO_SPIN_RESET_ELF, "STM32F401CB", kSimOptions, kOutsideCode});
    *out = run.out + run.err;
    EXPECT_EQ(run.exitCode, 0) << *out;
    std::map<std::string, std::string> said;
    for (const std::string& l : SplitLines(*out))
        if (const size_t tab = l.find('\t'); tab != std::string::npos) said[l.substr(0, tab)] = l.substr(tab + 1);
    return said;
}

TEST(BreakpointsOnRun, ARefusedOneIsReportedAndNotListedWhileOneTakenHalts) {
    for (const char* peer : {"/usr/bin/xvfb-run", KELVO_PEER_GDB, KELVO_SPIN_RESET_ELF}) KELVO_REQUIRE_PEER(peer);
    std::string out;
    auto said = RunClient(&out);
    ASSERT_NE(said["gdb:refused"].find("Cannot insert breakpoint"), std::string::npos)
        << "gdb's kelvo-sim took the breakpoint outside its code\n" << out;
    EXPECT_NE(said["kelvo:refused"], "none") << "Kelvo said nothing of the refusal\n" << out;
    EXPECT_EQ(said["kelvo:row"], "<no row>") << "the refused breakpoint is listed\n" << out;
    ASSERT_NE(said["gdb:loop"], "none") << out;
    EXPECT_EQ(said["kelvo:halt"], said["gdb:loop"]) << out;
}

}  // namespace
}  // namespace kelvo::test
