// A new user's first sessions through the real Kelvo: the automation-port cases
// of session_setup_client.py (simulator cores by name, a command line without a
// device, a device chosen later, a download the simulator cannot take, a simulator
// that ends before it listens (a refused option, a port held bound), the reads
// and the output of a session start, the probe library's test part, the Functions
// window of a program opened without a device against readelf), and real
// keys under an X server typed as the first edit of a program's source tab in a
// running session, also while Kelvo is busy (real_typing_session.sh).
#include <gtest/gtest.h>

#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(SessionSetup, PortCasesOfANewUsersFirstSessions) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_SESSION_SETUP_CLIENT, KELVO_BINARY,
                                         KELVO_DEMOFIRM_ELF, dir.path().string(), KELVO_PEER_ARM_READELF});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("26 passed, 0 failed"), std::string::npos) << out;
}

namespace {

// The first edit typed with real keys into the program's source tab of a running
// session (real_typing_session.sh in `mode`).
void ExpectFirstEditKeepsEveryKey(const char* mode) {
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({kelvo::test::XvfbRun(), "-s", kelvo::test::XvfbScreenArgument(), "sh",
                                         KELVO_REAL_TYPING_SESSION_SCRIPT, KELVO_BINARY, KELVO_DEMOFIRM_ELF,
                                         KELVO_DEMOFIRM_SOURCE, dir.path().string(), mode});
    const std::string out = r.out + r.err;
    ASSERT_NE(out.find("started"), std::string::npos) << out;
    // The question came up over the window, and everything typed before and after the
    // answer is in the document, in order.
    EXPECT_NE(out.find("question=2"), std::string::npos) << out;
    EXPECT_NE(out.find("copy=1"), std::string::npos) << out;
    // File.Exit through the port opened no box on its way (the unsaved document's question).
    EXPECT_NE(out.find("exit-windows=1\n"), std::string::npos) << out;
}

}  // namespace

TEST(SessionSetup, TheFirstEditInASessionKeepsEveryKeyTyped) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XVFB_RUN);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    ExpectFirstEditKeepsEveryKey("live");
}

// The click into the window that is not active and the keys after it all reach Kelvo
// before the X server's answer to the activation the click asked for: the editor
// takes them too (a loaded machine reads the first key typed right after a click so).
TEST(SessionSetup, TheFirstEditTypedWhileKelvoIsBusyKeepsEveryKey) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XVFB_RUN);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    ExpectFirstEditKeepsEveryKey("busy");
}
