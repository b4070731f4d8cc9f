// The RISC-V encoding sweep (encoding_sweep.py): every encoding class of RV32 and RV64
// IMAFDC with Zicsr and Zifencei that objdump decodes as valid, with random operands from a
// fixed seed (and each single-precision class once more with operands that are not
// NaN-boxed), run one instruction at a time under kelvo-sim --standalone and on QEMU's virt
// board: every record the same, or a halt naming the form. The counts per instruction set
// are printed. KELVO_FULL_SWEEP=1 draws every class many times.

#include <gtest/gtest.h>

#include <iostream>

#include "kelvo_test_support.h"

using namespace kelvo::test;

namespace {

void Sweep(int xlen) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_RISCV32);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_RISCV64);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_GCC);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_OBJDUMP);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_NM);
    const ToolResult r = RunTool({KELVO_PYTHON, KELVO_ENCODING_SWEEP, "--sim", KELVO_SIM_PATH, "--qemu32",
                                  KELVO_PEER_QEMU_RISCV32, "--qemu64", KELVO_PEER_QEMU_RISCV64, "--gcc",
                                  KELVO_PEER_RISCV_GCC, "--objdump", KELVO_PEER_RISCV_OBJDUMP, "--nm",
                                  KELVO_PEER_RISCV_NM, "--xlen", std::to_string(xlen)});
    std::cout << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("RV" + std::to_string(xlen) + " IMAFDC: "), std::string::npos) << r.out << r.err;
}

TEST(Rv32EncodingSweep, EveryValidEncodingAsOnQemu) { Sweep(32); }
TEST(Rv64EncodingSweep, EveryValidEncodingAsOnQemu) { Sweep(64); }

}  // namespace
