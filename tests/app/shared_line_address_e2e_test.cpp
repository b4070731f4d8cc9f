// Source breakpoints on lines whose row shares its address with a later row of
// another line (two rows at one address, views 1 and 2: a halt there shows the
// second line; the later row of the same function, or the first of an inlined
// expansion: qsort's swap at its call's line), in the C library's qsort on the
// Cortex-A15 and the Cortex-M3: Kelvo puts such a line's breakpoints where
// gdb-multiarch's break does, no more and no fewer (shared_line_address_client.py,
// binutils' decoded line table finding the lines).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(SharedLineAddress, ALineSharingItsAddressWithTheNextBreaksWhereGdbsBreakDoes) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    KELVO_REQUIRE_PEER(KELVO_SHARED_LINE_A15_ELF);
    KELVO_REQUIRE_PEER(KELVO_SHARED_LINE_M3_ELF);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_SHARED_LINE_CLIENT, KELVO_BINARY, KELVO_PEER_GDB,
                                         KELVO_PEER_ARM_OBJDUMP, KELVO_PEER_ARM_ADDR2LINE, dir.path().string(),
                                         "Cortex-A15", KELVO_SHARED_LINE_A15_ELF, "qsort.c", "Cortex-M3",
                                         KELVO_SHARED_LINE_M3_ELF, "qsort.c"});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find(" passed, 0 failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("\n0 passed"), std::string::npos) << out;
}
