// 64-bit RISC-V addresses on every road of the real Kelvo, against gdb-multiarch on
// twin targets (address_roads_client.py): memory past 4 GiB on kelvo-sim (writes that
// land, the code below untouched, an expression, memory that is not there), a
// breakpoint that halts past 4 GiB on QEMU's virt board with 5 GiB of RAM, and an
// RV32 core refusing an address past 4 GiB by name instead of cutting it.
#include <gtest/gtest.h>

#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(AddressRoads, SixtyFourBitAddressesAsGdbSeesThemAndRefusedOnRv32) {
    for (const char* peer : {KELVO_PEER_PYTHON3, KELVO_PEER_GDB, KELVO_PEER_QEMU_RISCV64, KELVO_GUIDE_RV64GC_ELF,
                             KELVO_GUIDE_RV32IMAC_ELF, KELVO_FAR_CODE_ELF})
        KELVO_REQUIRE_PEER(peer);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_ADDRESS_ROADS_CLIENT, KELVO_BINARY, KELVO_SIM_PATH,
                                         KELVO_PEER_GDB, KELVO_PEER_QEMU_RISCV64, dir.path().string(),
                                         KELVO_GUIDE_RV64GC_ELF, KELVO_FAR_CODE_ELF, KELVO_GUIDE_RV32IMAC_ELF});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_NE(out.find("failed=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}
