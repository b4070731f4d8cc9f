// Cross-built programs run step by step on kelvo-sim's core and on QEMU (mps2-an386,
// Cortex-M4) under gdb: the register states must agree after every instruction.

#include <gtest/gtest.h>

#include "arm_diff.h"
#include "kelvo_test_support.h"

using namespace kelvo::armdiff;
using kelvo::diff::Describe;
using kelvo::diff::DiffTarget;
using kelvo::diff::FirstDifference;
using kelvo::diff::TraceOnQemu;

namespace {

void Compare(const std::string& elf) {
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    bool found = false;
    const u32 done = static_cast<u32>(kelvo::diff::SymbolAddress(elf, "done", &found));
    ASSERT_TRUE(found) << elf << " has no done symbol";
    std::vector<StepState> ours;
    std::string error;
    ASSERT_TRUE(TraceOnSimulator(elf, done, 20000, &ours, &error)) << error;
    ASSERT_EQ(ours.back().values[15], done) << "the program did not reach done";
    kelvo::diff::CompareWithQemu(ArmTarget(), KELVO_PEER_QEMU_ARM, KELVO_PEER_GDB, elf, ours);
}

// Compiled C from reset up to the first instruction of a family the core does not execute
// yet; at least `atLeast` instructions must run before it. `m7`: a Cortex-M7 build, on
// mps2-an500.
void CompareUntilNotBuilt(const std::string& elf, size_t atLeast, bool m7 = false) {
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    std::vector<StepState> ours, qemu;
    std::string error;
    const DiffTarget& target = ArmTarget(m7);
    ASSERT_TRUE(TraceOnSimulator(elf, 0xFFFFFFFFu, 20000, &ours, &error, true, m7)) << error;
    ASSERT_GE(ours.size() - 1, atLeast) << "stopped early: " << error;
    ASSERT_TRUE(TraceOnQemu(target, KELVO_PEER_QEMU_ARM, KELVO_PEER_GDB, elf, static_cast<u32>(ours.size() - 1), &qemu, &error))
        << error;
    // LR is not defined at reset (QEMU sets 0xFFFFFFFF, kelvo-sim 0). Compiled C only saves
    // and restores it, and these programs end before they return, so it is left out.
    for (StepState& s : ours) s.values[14] = 0;
    for (StepState& s : qemu) s.values[14] = 0;
    const int at = FirstDifference(target, ours, qemu);
    EXPECT_EQ(at, -1) << "first difference after " << at << " instructions\n  before: " << Describe(target, ours[at > 0 ? at - 1 : 0])
                      << "\n  ours:   " << Describe(target, ours[at]) << "\n  QEMU:   " << Describe(target, qemu[at]);
    std::printf("%zu instructions agree, then: %s\n", ours.size() - 1, error.c_str());
}

}  // namespace

TEST(ArmQemuDiff, CompiledStructArrayAndNarrowAccessesAtO0) { CompareUntilNotBuilt(KELVO_ARM_PROGRAM_LDST_C_O0, 40); }
TEST(ArmQemuDiff, CompiledStructArrayAndNarrowAccessesAtO2) { CompareUntilNotBuilt(KELVO_ARM_PROGRAM_LDST_C_O2, 30); }
TEST(ArmQemuDiff, CompiledStructArrayAndNarrowAccessesAtOs) { CompareUntilNotBuilt(KELVO_ARM_PROGRAM_LDST_C_OS, 30); }

// Fixed-point DSP through the ACLE intrinsics, 64-bit multiply-accumulate, division,
// extends and bit fields (programs/dsp_c.c).
TEST(ArmQemuDiff, CompiledDspArithmeticAtO0) { CompareUntilNotBuilt(KELVO_ARM_PROGRAM_DSP_C_O0, 200); }
TEST(ArmQemuDiff, CompiledDspArithmeticAtO2) { CompareUntilNotBuilt(KELVO_ARM_PROGRAM_DSP_C_O2, 180); }
TEST(ArmQemuDiff, CompiledDspArithmeticAtOs) { CompareUntilNotBuilt(KELVO_ARM_PROGRAM_DSP_C_OS, 150); }
TEST(ArmQemuDiff, CompiledDspArithmeticForCortexM7AtO0) { CompareUntilNotBuilt(KELVO_ARM_PROGRAM_DSP_C_M7_O0, 200, true); }
TEST(ArmQemuDiff, CompiledDspArithmeticForCortexM7AtO2) { CompareUntilNotBuilt(KELVO_ARM_PROGRAM_DSP_C_M7_O2, 150, true); }
TEST(ArmQemuDiff, CompiledDspArithmeticForCortexM7AtOs) { CompareUntilNotBuilt(KELVO_ARM_PROGRAM_DSP_C_M7_OS, 150, true); }

// Whole compiled programs from reset to their `done` label (programs/diff_start.h): string
// and memory functions with struct copies, and recursion of several shapes.
TEST(ArmQemuDiff, CompiledStringAndMemoryFunctionsAtO0) { Compare(KELVO_ARM_PROGRAM_STRINGS_C_O0); }
TEST(ArmQemuDiff, CompiledStringAndMemoryFunctionsAtO2) { Compare(KELVO_ARM_PROGRAM_STRINGS_C_O2); }
TEST(ArmQemuDiff, CompiledStringAndMemoryFunctionsAtOs) { Compare(KELVO_ARM_PROGRAM_STRINGS_C_OS); }
TEST(ArmQemuDiff, CompiledRecursionAtO0) { Compare(KELVO_ARM_PROGRAM_RECURSION_C_O0); }
TEST(ArmQemuDiff, CompiledRecursionAtO2) { Compare(KELVO_ARM_PROGRAM_RECURSION_C_O2); }
TEST(ArmQemuDiff, CompiledRecursionAtOs) { Compare(KELVO_ARM_PROGRAM_RECURSION_C_OS); }

TEST(ArmQemuDiff, StraightLineDataProcessing) { Compare(KELVO_ARM_PROGRAM_DP_STRAIGHT); }
TEST(ArmQemuDiff, ItBlocksOfEveryShapeAndCondition) { Compare(KELVO_ARM_PROGRAM_IT_BLOCKS); }
