// Cross-built programs run step by step on kelvo-sim's core and on QEMU (mps2-an386,
// Cortex-M4) under gdb: the register states must agree after every instruction.

#include <gtest/gtest.h>

#include "arm_diff.h"
#include "kelvo_test_support.h"

using namespace kelvo::armdiff;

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

}  // namespace

TEST(ArmQemuDiff, StraightLineDataProcessing) { Compare(KELVO_ARM_PROGRAM_DP_STRAIGHT); }
TEST(ArmQemuDiff, ItBlocksOfEveryShapeAndCondition) { Compare(KELVO_ARM_PROGRAM_IT_BLOCKS); }
