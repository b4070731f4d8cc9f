// The columns of the exports a user reads (export_columns_client.py, through the real
// Kelvo's automation port on demofirm): the Code Profile report keeps its titles and
// its bars in line for short names, no function and every function; the Call Stack's
// CSV export carries its numbers without the window's alignment blanks.
#include <gtest/gtest.h>

#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(ExportColumns, TitlesAndBarsInLineAndNumbersBare) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_EXPORT_COLUMNS_CLIENT, KELVO_BINARY,
                                         dir.path().string(), KELVO_DEMOFIRM_ELF, KELVO_PEER_ARM_NM});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("6 passed, 0 failed"), std::string::npos) << out;
}
