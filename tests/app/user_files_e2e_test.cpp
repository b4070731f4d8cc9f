// What a user made stays with its project (user_files_client.py, through the real
// Kelvo's automation port): projects named with a dot in a folder's name, without a
// dot, with several dots, a leading dot, blanks and non-ASCII letters each keep their
// breakpoint in a user file of their own beside them, and get it back when reopened.
#include <gtest/gtest.h>

#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(UserFiles, EachProjectKeepsItsOwnUserFileBesideIt) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_USER_FILES_CLIENT, KELVO_BINARY, dir.path().string(),
                                         KELVO_DEMOFIRM_ELF, KELVO_PEER_ARM_NM});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("15 passed, 0 failed"), std::string::npos) << out;
}
