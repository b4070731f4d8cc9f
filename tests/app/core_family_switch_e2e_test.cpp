// A Cortex-M7 project switched to RV32 in the console and started, through the real
// Kelvo's automation port (core_family_switch_client.py): the start-up completes at
// main as binutils' nm places it, PC reads it, and the Registers window holds the
// RISC-V register description alone.
#include <gtest/gtest.h>

#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(CoreFamilySwitch, RegisterDescriptionFollowsTheNewCore) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_NM);
    KELVO_REQUIRE_PEER(KELVO_GUIDE_M4F_ELF);
    KELVO_REQUIRE_PEER(KELVO_GUIDE_RV32IMAC_ELF);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_CORE_FAMILY_SWITCH_CLIENT, KELVO_BINARY,
                                         dir.path().string(), KELVO_GUIDE_M4F_ELF, KELVO_GUIDE_RV32IMAC_ELF,
                                         KELVO_PEER_RISCV_NM});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("4 passed, 0 failed"), std::string::npos) << out;
}
