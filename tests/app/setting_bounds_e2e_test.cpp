// Every numeric system variable and preference a script sets, on the real Kelvo through
// its automation port (setting_bounds_client.py), in one session of demofirm on
// kelvo-sim with the instruction trace on and every window shown: each variable set to
// the ends of its range and to 0, 1, 2^31-1, 2^32, 2^63-1 and 2^64-1 where the range
// holds them, each followed by a refresh of every window and a reset (the maximum also
// by a run and a halt), and to the values just past its range. (A vector table size of
// 2^31-1 set at the reset handler cost 1.7 s: each entry's test read the program up to
// that size.) Kelvo takes every value its range holds (the whole unsigned 64-bit range
// too, in decimal), refuses every value past it, spends at most a second of processor
// time on each statement (waits for a core on a loaded machine do not count; a statement
// that never ends is found by its fence) and ends with a peak memory below twice the
// honest session's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

TEST(SettingBounds, EveryValueOfTheRangeTakenEveryValuePastItRefusedAtOnce) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    const ToolResult run =
        RunTool({kelvo::test::XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON, KELVO_SETTING_BOUNDS_CLIENT,
                 KELVO_BINARY, dir.path().string(), KELVO_DEMOFIRM_ELF, "STM32F401CB",
                 KELVO_SOURCE_DIR "/debugger/project/sysvar_table.tsv", KELVO_SOURCE_DIR "/debugger/app/debug_windows.cpp"});
    const std::string out = run.out + run.err;
    bool done = false;
    for (const std::string& line : SplitLines(out)) {
        // "accepted", "refused", "slow" and "dead" lines each name a variable and a value.
        for (const char* finding : {"accepted ", "refused ", "slow ", "dead "})
            EXPECT_NE(line.rfind(finding, 0), 0u) << line;
        if (line.rfind("peak ", 0) == 0) {
            char* end = nullptr;
            const unsigned long long honest = std::strtoull(line.c_str() + 5, &end, 10);
            const unsigned long long after = std::strtoull(end, nullptr, 10);
            EXPECT_GT(honest, 0u) << line;
            EXPECT_LT(after, 2 * honest) << line;
        }
        done = done || line == "done";
    }
    EXPECT_TRUE(done) << out;
    EXPECT_EQ(run.exitCode, 0) << out;
}

}  // namespace
}  // namespace kelvo::test
