// Source breakpoints on every line with code of programs whose line rows come
// in runs out of address order: three that interleave, and one a function,
// backwards, more than the line map merges run by run (fixtures/line_runs.c).
// The first is opened again right behind the second, both statements in one
// send (the second there while the first open still runs), then the second alone: Kelvo puts each line's breakpoints where gdb-multiarch's break
// does on the program opened last (line_runs_client.py).
#include <gtest/gtest.h>

#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(LineRuns, RowsOutOfAddressOrderBreakWhereGdbsBreakDoesAfterAnOpenBehindAnOpen) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    KELVO_REQUIRE_PEER(KELVO_LINE_RUNS_THREE_ELF);
    KELVO_REQUIRE_PEER(KELVO_LINE_RUNS_MANY_ELF);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_LINE_RUNS_CLIENT, KELVO_BINARY, KELVO_PEER_GDB,
                                         KELVO_PEER_ARM_OBJDUMP, dir.path().string(), "Cortex-M4", "line_runs.c",
                                         KELVO_LINE_RUNS_MANY_ELF, KELVO_LINE_RUNS_THREE_ELF});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find(" passed, 0 failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("\n0 passed"), std::string::npos) << out;
}
