// Multiplies and divides on kelvo-sim's core where Unicorn cannot be the reference: the
// division-by-zero trap (a simulator setting, not a core feature), the flag-setting long
// multiplies whose flags must come from all 64 bits, and decode refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm_core_fixture.h"

using namespace armtest;

namespace {

constexpr u32 kCode = 0x1000;

// SDIV/UDIV R0, R1, R2 in each instruction set.
constexpr u32 kT32Sdiv = 0xFB91F0F2, kT32Udiv = 0xFBB1F0F2;
constexpr u32 kA32Sdiv = 0xE710F211, kA32Udiv = 0xE730F211;

struct DivideCase {
    const char* what;
    u32 word;
    bool thumb;
    u32 n, m;
    u32 quotient;
};

const DivideCase kDivides[] = {
    {"signed truncates toward zero", kT32Sdiv, true, static_cast<u32>(-7), 2, static_cast<u32>(-3)},
    {"signed, both negative", kT32Sdiv, true, static_cast<u32>(-7), static_cast<u32>(-2), 3},
    {"most negative over -1 is itself", kT32Sdiv, true, 0x80000000, 0xFFFFFFFF, 0x80000000},
    {"most negative over 2", kT32Sdiv, true, 0x80000000, 2, 0xC0000000},
    {"signed by zero gives 0", kT32Sdiv, true, 5, 0, 0},
    {"unsigned has no sign", kT32Udiv, true, 0x80000000, 2, 0x40000000},
    {"unsigned by all ones", kT32Udiv, true, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {"unsigned by zero gives 0", kT32Udiv, true, 0xFFFFFFFF, 0, 0},
    {"A32 most negative over -1", kA32Sdiv, false, 0x80000000, 0xFFFFFFFF, 0x80000000},
    {"A32 by zero gives 0", kA32Udiv, false, 9, 0, 0},
};

void Place(Core& core, u32 word, bool thumb) {
    if (thumb)
        core.Thumb32(kCode, word);
    else
        core.A32(kCode, {word});
}

}  // namespace

TEST(ArmDivide, QuotientsWithoutTheTrap) {
    for (const DivideCase& c : kDivides) {
        SCOPED_TRACE(c.what);
        Core core(c.thumb ? "arm-cortex-m4" : "arm-cortex-a15");
        Place(core, c.word, c.thumb);
        core.a->r[0] = 0x12345678;
        core.a->r[1] = c.n;
        core.a->r[2] = c.m;
        SetNzcv(core.a, 0x5);
        core.At(kCode, c.thumb);
        ASSERT_FALSE(core.Step()) << core.HaltText();
        EXPECT_EQ(core.a->r[0], c.quotient);
        EXPECT_EQ(core.a->pc, kCode + 4);
        EXPECT_EQ(GetNzcv(core.a), 0x5u) << "a divide sets no flag";
    }
}

// With the trap on, a zero divisor stops the run on the divide itself: reason 8, the PC
// and Rd as they were, the instruction not counted as executed. Stepping again traps again.
TEST(ArmDivide, ZeroDivisorTrapsWhenConfigured) {
    for (const auto& [word, thumb] : {std::pair{kT32Sdiv, true}, {kT32Udiv, true}, {kA32Sdiv, false}}) {
        Core core(thumb ? "arm-cortex-m4" : "arm-cortex-a15");
        ASSERT_EQ(SIM_Configure(core.inst, RUNOPT_TRAP_DIVIDE_BY_ZERO, 1), 0);
        Place(core, word, thumb);
        core.a->r[0] = 0xCAFE;
        core.a->r[1] = 5;
        core.a->r[2] = 0;
        core.At(kCode, thumb);
        for (int again = 0; again < 2; ++again) {
            ASSERT_TRUE(core.Step()) << std::hex << word;
            EXPECT_EQ(core.Halt().code, u32{HALT_DIVISION_BY_ZERO});
            EXPECT_EQ(core.Halt().pc, kCode);
            EXPECT_EQ(core.HaltText(), "Exception: Division by zero @ 00001000");
            EXPECT_EQ(core.a->pc, kCode);
            EXPECT_EQ(core.a->r[0], 0xCAFEu);
        }
        // A nonzero divisor then divides.
        core.a->r[2] = 2;
        ASSERT_FALSE(core.Step()) << core.HaltText();
        EXPECT_EQ(core.a->r[0], 2u);
    }
}

// A divide whose condition fails never traps, whatever its divisor.
TEST(ArmDivide, SkippedDivideByZeroDoesNotTrap) {
    Core core("arm-cortex-m4");
    ASSERT_EQ(SIM_Configure(core.inst, RUNOPT_TRAP_DIVIDE_BY_ZERO, 1), 0);
    core.Thumb(kCode, {0xBF18, static_cast<u16>(kT32Sdiv >> 16), static_cast<u16>(kT32Sdiv)});  // IT NE; SDIV
    core.a->r[0] = 7;
    core.a->r[2] = 0;
    SetNzcv(core.a, 0x4);  // Z: NE fails
    core.At(kCode, true);
    ASSERT_FALSE(core.Step());
    ASSERT_FALSE(core.Step()) << core.HaltText();
    EXPECT_EQ(core.a->instructionStatus, u32{STATUS_SKIPPED});
    EXPECT_EQ(core.a->r[0], 7u);
    EXPECT_EQ(core.a->pc, kCode + 6);
}

// The A32 flag-setting long multiplies, UMLALS among them, set N from bit 63 and Z from the
// whole result, and leave C and V alone.
TEST(ArmLongMultiply, FlagSettingFormsTakeTheirFlagsFromAll64Bits) {
    struct Case {
        const char* what;
        u32 word;  // RdLo R0, RdHi R1, Rn R2, Rm R3
        u32 lo, hi, n, m;
        u32 resultLo, resultHi, nzcv;
    };
    const Case cases[] = {
        {"UMLALS carrying into the high word", 0xE0B10392, 0xFFFFFFFF, 0, 1, 1, 0, 1, 0x3},
        {"UMLALS wrapping to exactly zero", 0xE0B10392, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 0, 0, 0x7},
        {"UMULLS of zero", 0xE0910392, 0xAA, 0xBB, 0, 0x1234, 0, 0, 0x7},
        {"UMULLS with only the high word set", 0xE0910392, 0, 0, 0x10000, 0x10000, 0, 1, 0x3},
        {"SMULLS of two most negative values", 0xE0D10392, 0, 0, 0x80000000, 0x80000000, 0, 0x40000000, 0x3},
        {"SMLALS wrapping to negative", 0xE0F10392, 0xFFFFFFFF, 0x7FFFFFFF, 1, 1, 0, 0x80000000, 0xB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Core core("arm-cortex-a15");
        core.A32(kCode, {c.word});
        core.a->r[0] = c.lo;
        core.a->r[1] = c.hi;
        core.a->r[2] = c.n;
        core.a->r[3] = c.m;
        SetNzcv(core.a, 0x3);  // C and V set: they must stay
        core.At(kCode, false);
        ASSERT_FALSE(core.Step()) << core.HaltText();
        EXPECT_EQ(core.a->r[0], c.resultLo);
        EXPECT_EQ(core.a->r[1], c.resultHi);
        EXPECT_EQ(GetNzcv(core.a), c.nzcv);
    }
}

// Refusals that a row's bits cannot express.
TEST(ArmMultiplyDecode, RefusedEncodingsHaltAsIllegal) {
    struct Case {
        const char* what;
        bool thumb;
        u32 word;
        bool accepted;
    };
    const Case cases[] = {
        {"A32 SMULL with RdLo = RdHi", false, 0xE0C11392, false},
        {"A32 SMLALBB with RdLo = RdHi is accepted", false, 0xE1411382, true},
        {"Thumb MUL with Rd = SP", true, 0xFB01FD02, false},
        {"A32 MUL with Rd = SP is accepted", false, 0xE00D0291, true},
        {"A32 SMULWB with bits 15-12 set", false, 0xE12010A1, false},
        {"Thumb REV with differing copies of Rm", true, 0xFA92F081, false},
        {"A32 SBFX running past bit 31", false, 0xE7BF0FD1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Core core(c.thumb ? "arm-cortex-m4" : "arm-cortex-a15");
        Place(core, c.word, c.thumb);
        core.At(kCode, c.thumb);
        const bool halted = core.Step();
        EXPECT_EQ(!halted, c.accepted) << core.HaltText();
        if (halted) {
            EXPECT_EQ(core.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});
        }
    }
}
