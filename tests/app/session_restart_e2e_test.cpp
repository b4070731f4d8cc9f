// A session started at once after the stop of a running one, through the real
// Kelvo's automation port (session_restart_client.py): demofirm continued, stopped
// after a number of the port's echoes and started again at once halts in main
// (nm) each time, never refused for the port the stopped session's own simulator
// still held.
#include <gtest/gtest.h>

#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(SessionRestart, AStartRightAfterTheStopOfARunningTargetHaltsAtMain) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_SESSION_RESTART_CLIENT, KELVO_BINARY,
                                         KELVO_DEMOFIRM_ELF, KELVO_PEER_ARM_NM, dir.path().string()});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("failed=0"), std::string::npos) << out;
}
