// A background program's line waited for as the tests wait for a server's "Waiting for
// GDB connection...": the wait ends with the line, also when the line comes in a later
// write or the program ends right after it, and ends without it once the program has
// ended (long before its guard of ten minutes, which would outlast the test's time-out);
// the wait for the end likewise.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

constexpr int kGuardSeconds = 600;

TEST(BackgroundProcess, WaitForOutputEndsWithALineOfALaterWrite) {
    TempDir dir;
    const std::string release = (dir / "release").string(), hold = (dir / "hold").string();
    ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    // The program writes a first line, then the awaited one once the test has opened
    // the pipe it reads (the open waits for the program's), then waits on a pipe
    // nothing opens for writing until it is stopped.
    BackgroundProcess program(
        {"sh", "-c", "echo first; read go < \"$0\"; echo awaited; read go < \"$1\"", release, hold}, dir.path());
    std::thread releaser([&] { std::ofstream(release) << "go\n"; });
    EXPECT_TRUE(program.WaitForOutput("awaited", kGuardSeconds)) << program.out() << program.err();
    EXPECT_TRUE(program.running());
    EXPECT_FALSE(program.WaitForEnd(0));
    program.stop();
    releaser.join();
}

TEST(BackgroundProcess, WaitForOutputEndsWhenTheProgramEnds) {
    const struct {
        const char* script;
        bool found;
    } cases[] = {
        {"echo awaited", true},                // the line, then the end at once
        {"echo other; exit 3", false},         // the end without the line
        {"printf awai; printf ted", true},     // the line in two writes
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
