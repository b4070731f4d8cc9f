#include "arm_core_fixture.h"

using namespace armtest;

TEST(ArmDpSmoke, A32AndThumb) {
    Core c("arm-cortex-a15");
    c.A32(0x100, {0xE0810002, 0xE3A03001});  // add r0, r1, r2; mov r3, #1
    c.At(0x100, false);
    c.a->r[1] = 5;
    c.a->r[2] = 7;
    EXPECT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->r[0], 12u);
    EXPECT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->r[3], 1u);
    EXPECT_EQ(c.a->pc, 0x108u);
}
