// A program's exit code through the real Kelvo's semihosting service: main returns 0
// and 3 on the Cortex-M4 and the Cortex-A15 (newlib, rdimon) and on RV32 (picolibc), and
// compressed RV32 code with the semihosting sequence at every halfword alignment;
// Kelvo must report the code QEMU's own semihosting and kelvo-sim --standalone give, and so must
// gdb-multiarch on kelvo-sim serving the ARM programs' semihosting (the exit reply), and no
// operation of the C library's start-up or exit may fail (semihost_exit_client.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(SemihostExit, ExitCodeOfEveryCoreAsQemuReportsIt) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_RISCV32);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::vector<std::vector<std::string>> cases = {
        {"m4", "0", KELVO_EXIT_M4_0_ELF},     {"m4", "3", KELVO_EXIT_M4_3_ELF},
        {"a15", "0", KELVO_EXIT_A15_0_ELF},   {"a15", "3", KELVO_EXIT_A15_3_ELF},
        {"rv32", "0", KELVO_EXIT_RV32_0_ELF}, {"rv32", "3", KELVO_EXIT_RV32_3_ELF},
        // Compressed code with the semihosting sequence at every halfword alignment.
        {"rv32", "3", KELVO_RVC_RV32_O2_ELF}, {"rv32", "3", KELVO_RVC_RV32_OS_ELF},
    };
    kelvo::test::TempDir dir;
    std::vector<std::string> args = {KELVO_PEER_PYTHON3, KELVO_SEMIHOST_EXIT_CLIENT, KELVO_BINARY, KELVO_SIM_PATH,
                                     dir.path().string(), KELVO_PEER_QEMU_ARM, KELVO_PEER_QEMU_RISCV32,
                                     KELVO_PEER_GDB};
    for (const auto& c : cases) {
        KELVO_REQUIRE_PEER(c[2]);
        args.insert(args.end(), c.begin(), c.end());
    }
    const auto r = kelvo::test::RunTool(args);
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("36 passed, 0 failed"), std::string::npos) << out;
}
