// A halt at a valid vector instruction whose form kelvo-sim does not carry out: on the
// Cortex-M55 program fixtures/vector_form_m55.c, gdb-multiarch and Kelvo attached to
// kelvo-sim's GDB server must say that the form is not simulated, at the address where
// objdump decodes the instruction, and Kelvo must not call it an illegal instruction
// (not_simulated_halt_client.py).
#include <gtest/gtest.h>

#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(NotSimulatedHalt, GdbAndKelvoSayTheFormIsNotSimulated) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    KELVO_REQUIRE_PEER(KELVO_VECTOR_FORM_M55_ELF);
    kelvo::test::TempDir dir;
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_NOT_SIMULATED_HALT_CLIENT, KELVO_BINARY,
                                         KELVO_SIM_PATH, KELVO_PEER_GDB, KELVO_PEER_ARM_OBJDUMP, dir.path().string(),
                                         KELVO_VECTOR_FORM_M55_ELF});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("6 passed, 0 failed"), std::string::npos) << out;
}
