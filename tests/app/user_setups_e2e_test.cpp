// Set-ups a user makes beyond the built-in defaults, through the real Kelvo's
// automation port (user_setups_client.py): a quoted simulator core in a project
// script, a simulator core of another kind than the device's, the generic
// Cortex-M4 with a program at 0, a newlib program on the Cortex-A15 printing
// through semihosting (against QEMU's output), semihosting switched in a
// session, settings the session writes into the project, programs of another
// architecture or class than the core. Each is saved, reopened and started again.
// The Watched Data window's columns and a memory window at an address come back as
// the user file saved them.
#include <gtest/gtest.h>

#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(UserSetups, EachSetUpSavedReopenedAndStartedAgain) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_GUIDE_M4F_ELF);
    KELVO_REQUIRE_PEER(KELVO_RDIMON_A15_ELF);
    KELVO_REQUIRE_PEER(KELVO_GUIDE_RV64GC_ELF);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_USER_SETUPS_CLIENT, KELVO_BINARY, dir.path().string(),
                                         KELVO_DEMOFIRM_ELF, KELVO_GUIDE_M4F_ELF, KELVO_RDIMON_A15_ELF,
                                         KELVO_GUIDE_RV64GC_ELF, KELVO_PEER_QEMU_ARM});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("39 passed, 0 failed"), std::string::npos) << out;
}
