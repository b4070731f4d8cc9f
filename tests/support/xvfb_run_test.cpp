// The tests' X server script (xvfb_run.sh): the command runs on the display of a
// server of its own, and a run ended the way a test ends its background child (its
// whole group killed, no trap runs) leaves nothing in the temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace {

using kelvo::test::ReadFile;
using kelvo::test::TempDir;

TEST(XvfbRun, AKilledRunLeavesNothingInTheTemporaryFolder) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_XVFB_RUN));  // Xvfb comes with it
    const TempDir dir;
    const std::filesystem::path tmp = dir / "tmp";
    std::filesystem::create_directories(tmp);
    const std::string marker = (dir / "display").string();
    kelvo::test::BackgroundProcess run({"env", "TMPDIR=" + tmp.string(), kelvo::test::XvfbRun(), "/bin/sh", "-c",
                                        "echo \"$DISPLAY\" > '" + marker + "'; exec sleep 300"},
                                       dir.path());
    ASSERT_TRUE(run.started()) << run.err();
    // The command writes its display once the server is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFile(marker).find('\n') == std::string::npos && run.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ReadFile(marker).rfind(':', 0), 0u) << "the command's display: " << ReadFile(marker) << run.err();
    run.stop();
    std::string left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp))
        left += entry.path().lexically_relative(tmp).string() + "\n";
    EXPECT_EQ(left, "") << "left in the temporary folder by the killed run";
}

}  // namespace
