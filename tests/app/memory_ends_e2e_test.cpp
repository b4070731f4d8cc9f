// The windows' reads at the ends of the target's memory (memory_ends_client.py,
// through the real Kelvo's automation port): the Memory window's last bytes of each
// range of the simulator Kelvo starts, and a watch of its last word, against
// gdb-multiarch on a twin kelvo-sim at the same halt, with no read failing.
#include <gtest/gtest.h>

#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(MemoryEnds, TheLastBytesOfEachRangeReadAsGdbReadsThem) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_MEMORY_ENDS_CLIENT, KELVO_BINARY, KELVO_SIM_PATH,
                                         KELVO_PEER_GDB, dir.path().string(), KELVO_DEMOFIRM_ELF, KELVO_PEER_ARM_NM});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("10 passed, 0 failed"), std::string::npos) << out;
}
