// A background program's line waited for as the tests wait for a server's "Waiting for
// GDB connection...": the wait ends with the line, whether the program runs on, ends
// right after it or prints it in two writes, and ends without it once the program has ended
// (long before its guard of ten minutes, which would outlast the test's time-out); the
// wait for the end likewise.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

constexpr int kGuardSeconds = 600;

TEST(BackgroundProcess, WaitForOutputEndsWithALineOfAProgramThatRunsOn) {
    TempDir dir;
    const std::string hold = (dir / "hold").string();
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    // Two lines in two writes, then a wait on a pipe nothing opens for writing, until
    // the program is stopped.
    BackgroundProcess program({"sh", "-c", "echo first; echo awaited; read go < \"$0\"", hold}, dir.path());
    EXPECT_TRUE(program.WaitForOutput("awaited", kGuardSeconds)) << program.out() << program.err();
    EXPECT_TRUE(program.running());
    EXPECT_FALSE(program.WaitForEnd(0));
    program.stop();
}

TEST(BackgroundProcess, WaitForOutputEndsWhenTheProgramEnds) {
    const struct {
        const char* script;
        bool found;
    } cases[] = {
        {"echo awaited", true},             // the line, then the end at once
        {"echo other; exit 3", false},      // the end without the line
        {"printf awai; printf ted", true},  // the line in two writes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        TempDir dir;
        BackgroundProcess program({"sh", "-c", c.script}, dir.path());
        EXPECT_EQ(program.WaitForOutput("awaited", kGuardSeconds), c.found) << program.out() << program.err();
        EXPECT_TRUE(program.WaitForEnd(kGuardSeconds * 1000));
    }
}

}  // namespace
}  // namespace kelvo::test
