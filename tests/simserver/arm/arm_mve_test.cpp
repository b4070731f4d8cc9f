// The M-profile vector extension on a Cortex-M55: every decoded form against the values
// the architecture defines for it (Unicorn has no model of these instructions), VPT blocks
// and tail-predicated loops as short programs, and the faults that must leave the state
// alone. Instruction words are llvm-mc's encodings of the assembly shown with each.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "arm_core_fixture.h"

namespace {

using armtest::Core;
using armtest::kDataBase;
using armtest::kDataSize;

using Q32 = std::array<u32, 4>;

void SetQ(ARM32Simulator* a, u32 n, const Q32& v) { std::memcpy(&a->d[2 * n], v.data(), 16); }
Q32 GetQ(const ARM32Simulator* a, u32 n) {
    Q32 v;
    std::memcpy(v.data(), &a->d[2 * n], 16);
    return v;
}
// Every byte of a Q register.
Q32 Bytes(u8 b) { return {b * 0x01010101u, b * 0x01010101u, b * 0x01010101u, b * 0x01010101u}; }

class Mve : public ::testing::Test {
protected:
    Mve() : core("arm-cortex-m55") {
        a = core.a;
        a->banked.m.tailMask = 0xFFFF;
        a->banked.m.ltpSizePlus1 = 0;
    }
    // Places the 32-bit instructions at `at` and runs them one by one.
    void Run(u32 at, std::initializer_list<u32> words) {
        u32 address = at;
        for (u32 w : words) {
            core.Thumb32(address, w);
            address += 4;
        }
        core.At(at, true);
        for (size_t i = 0; i < words.size(); ++i) ASSERT_FALSE(core.Step()) << core.HaltText();
    }
    Core core;
    ARM32Simulator* a;
};

// ---- Lane-wise forms: one instruction on Q1/Q2 (or R1) into Q0 -----------------------------

struct LaneCase {
    const char* text;
    u32 word;
    Q32 q1, q2;
    u32 r1;
    Q32 expected;
};

TEST_F(Mve, LaneWiseFormsFollowTheirDefinitions) {
    const LaneCase cases[] = {
        {"vadd.i32 q0, q1, q2", 0xEF220844, {0xFFFFFFFF, 1, 2, 3}, {1, 1, 2, 0x7FFFFFFF}, 0, {0, 2, 4, 0x80000002}},
        {"vsub.i16 q0, q1, q2", 0xFF120844, {0x00010000, 5, 0, 0}, {0x00000001, 7, 0, 0}, 0,
         {0x0001FFFF, 0xFFFE, 0, 0}},
        {"vmul.i8 q0, q1, q2", 0xEF020954, Bytes(0xFF), Bytes(0xFF), 0, Bytes(0x01)},
        {"vabd.s8 q0, q1, q2", 0xEF020744, Bytes(0x80), Bytes(0x7F), 0, Bytes(0xFF)},
        {"vabd.u8 q0, q1, q2", 0xFF020744, Bytes(0x80), Bytes(0x7F), 0, Bytes(0x01)},
        {"vabs.s8 q0, q1", 0xFFB10342, {0x80FF017F, 0, 0, 0}, {}, 0, {0x8001017F, 0, 0, 0}},
        {"vneg.s16 q0, q1", 0xFFB503C2, {0x80000001, 0, 0, 0xFFFF}, {}, 0, {0x8000FFFF, 0, 0, 1}},
        {"vadd.f32 q0, q1, q2", 0xEF020D44, {0x3F800000, 0x40000000, 0, 0x7F7FFFFF}, {0x3FC00000, 0xC0000000, 0, 0x7F7FFFFF},
         0, {0x40200000, 0, 0, 0x7F800000}},
        {"vmax.s8 q0, q1, q2", 0xEF020644, Bytes(0x80), Bytes(0x7F), 0, Bytes(0x7F)},
        {"vmin.u32 q0, q1, q2", 0xFF220654, {0xFFFFFFFF, 5, 0, 9}, {1, 5, 3, 8}, 0, {1, 5, 0, 8}},
        {"vand q0, q1, q2", 0xEF020154, Bytes(0xF0), Bytes(0x3C), 0, Bytes(0x30)},
        {"vbic q0, q1, q2", 0xEF120154, Bytes(0xFF), Bytes(0x0F), 0, Bytes(0xF0)},
        {"vorr q0, q1, q2", 0xEF220154, Bytes(0xF0), Bytes(0x0C), 0, Bytes(0xFC)},
        {"vorn q0, q1, q2", 0xEF320154, Bytes(0x00), Bytes(0x0F), 0, Bytes(0xF0)},
        {"veor q0, q1, q2", 0xFF020154, Bytes(0xFF), Bytes(0x0F), 0, Bytes(0xF0)},
        {"vmvn q0, q1", 0xFFB005C2, {0, 0xFFFFFFFF, 0x12345678, 1}, {}, 0, {0xFFFFFFFF, 0, 0xEDCBA987, 0xFFFFFFFE}},
        {"vdup.8 q0, r1", 0xEEE01B10, {}, {}, 0x12345678, Bytes(0x78)},
        {"vdup.16 q0, r1", 0xEEA01B30, {}, {}, 0x12345678, {0x56785678, 0x56785678, 0x56785678, 0x56785678}},
        {"vdup.32 q0, r1", 0xEEA01B10, {}, {}, 0x12345678, {0x12345678, 0x12345678, 0x12345678, 0x12345678}},
        {"vmov.i64 q0, #0xff00ff0000ff00ff", 0xFF820E75, {}, {}, 0, {0x00FF00FF, 0xFF00FF00, 0x00FF00FF, 0xFF00FF00}},
        {"vmov.f32 q0, #1.0", 0xEF870F50, {}, {}, 0, {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}},
        {"vmov.i16 q0, #0xab00", 0xFF820A5B, {}, {}, 0, {0xAB00AB00, 0xAB00AB00, 0xAB00AB00, 0xAB00AB00}},
        {"vmvn.i32 q0, #0xab00", 0xFF82027B, {}, {}, 0, {0xFFFF54FF, 0xFFFF54FF, 0xFFFF54FF, 0xFFFF54FF}},
        {"vshl.i8 q0, q1, #7", 0xEF8F0552, Bytes(0x81), {}, 0, Bytes(0x80)},
        {"vshr.s8 q0, q1, #8", 0xEF880052, {0x807F80FF, 0, 0, 0}, {}, 0, {0xFF00FFFF, 0, 0, 0}},
        {"vshr.u32 q0, q1, #32", 0xFFA00052, {0xFFFFFFFF, 1, 2, 3}, {}, 0, {0, 0, 0, 0}},
        {"vshl.i32 q0, q1, #0", 0xEFA00552, {0xFFFFFFFF, 1, 2, 3}, {}, 0, {0xFFFFFFFF, 1, 2, 3}},
        {"vshr.s16 q0, q1, #16", 0xEF900052, {0x7FFF8000, 0, 0, 0}, {}, 0, {0x0000FFFF, 0, 0, 0}},
        {"vshr.u16 q0, q1, #16", 0xFF900052, {0x7FFF8000, 0, 0, 0}, {}, 0, {0, 0, 0, 0}},
        {"vabs.s32 q0, q1", 0xFFB90342, {0x80000000, static_cast<u32>(-5), 5, 0}, {}, 0, {0x80000000, 5, 5, 0}},
        {"vmax.u16 q0, q1, q2", 0xFF120644, {0x80000001, 0, 0, 0}, {0x7FFF0002, 0, 0, 0}, 0, {0x80000002, 0, 0, 0}},
        {"vmin.s32 q0, q1, q2", 0xEF220654, {0xFFFFFFFF, 1, 7, 0x80000000}, {1, 0xFFFFFFFF, 7, 0x7FFFFFFF}, 0,
         {0xFFFFFFFF, 0xFFFFFFFF, 7, 0x80000000}},
        {"vmul.i16 q0, q1, q2", 0xEF120954, {0x00030100, 0, 0, 0}, {0x00050100, 0, 0, 0}, 0, {0x000F0000, 0, 0, 0}},
    };
    for (const LaneCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetQ(a, 0, {0xDEAD0000, 0xDEAD0001, 0xDEAD0002, 0xDEAD0003});
        SetQ(a, 1, c.q1);
        SetQ(a, 2, c.q2);
        a->r[1] = c.r1;
        Run(0x100, {c.word});
        EXPECT_EQ(GetQ(a, 0), c.expected);
        EXPECT_EQ(a->pc, 0x104u);
    }
}

TEST_F(Mve, ImmediateFormsCombineWithTheDestination) {
    // vorr.i16 q0, #0xf turns 0x1230 into 0x123F; vbic.i32 q0, #0xff00 clears bits 15..8;
    // vmaxa.s8 q0, q1 keeps the larger of Q0 (unsigned) and |Q1|; vmina.s16 the smaller.
    SetQ(a, 0, {0x12301230, 0, 0, 0});
    Run(0x100, {0xEF80095F});
    EXPECT_EQ(GetQ(a, 0), (Q32{0x123F123F, 0x000F000F, 0x000F000F, 0x000F000F}));
    SetQ(a, 0, {0x12345678, 0, 0, 0xFFFFFFFF});
    Run(0x100, {0xFF87037F});
    EXPECT_EQ(GetQ(a, 0), (Q32{0x12340078, 0, 0, 0xFFFF00FF}));
    SetQ(a, 0, {0x00FF0010, 0, 0, 0});
    SetQ(a, 1, {0x80808080, 0, 0, 0});
    Run(0x100, {0xEE330E83});
    EXPECT_EQ(GetQ(a, 0), (Q32{0x80FF8080, 0, 0, 0}));
    SetQ(a, 0, {0x80000005, 0, 0, 0});
    SetQ(a, 1, {0x8000FFFD, 0, 0, 0});
    Run(0x100, {0xEE371E83});
    EXPECT_EQ(GetQ(a, 0), (Q32{0x80000003, 0, 0, 0}));
    SetQ(a, 0, {0, 10, 0xFFFFFFFF, 3});
    SetQ(a, 1, {0x80000000, static_cast<u32>(-3), 5, static_cast<u32>(-20)});
    Run(0x100, {0xEE3B0E83});  // vmaxa.s32 q0, q1
    EXPECT_EQ(GetQ(a, 0), (Q32{0x80000000, 10, 0xFFFFFFFF, 20}));
}

TEST_F(Mve, TwoLaneMoveIsConditionalAndNotPredicated) {
    SetQ(a, 0, {10, 11, 12, 13});
    a->r[1] = 0x111;
    a->r[2] = 0x222;
    a->banked.m.vpr = 0;
    // Rt to the lower lane, Rt2 to the one two above (as QEMU's mps3-an547 does).
    Run(0x100, {0xEC120F01});  // vmov q0[2], q0[0], r1, r2
    EXPECT_EQ(GetQ(a, 0), (Q32{0x111, 11, 0x222, 13}));
    Run(0x100, {0xEC120F11});  // vmov q0[3], q0[1], r1, r2
    EXPECT_EQ(GetQ(a, 0), (Q32{0x111, 0x111, 0x222, 0x222}));
}

// ---- Reductions into a core register ----------------------------------------------------------

TEST_F(Mve, ReductionsFoldTheActiveLanes) {
    struct Case {
        const char* text;
        u32 word;
        Q32 q1, q2;
        u32 r0, tail, expected;
    } const cases[] = {
        {"vabav.s16 r0, q1, q2", 0xEE920F05, {0x7FFF8000, 0, 0, 3}, {0x80007FFF, 0, 0, 1}, 10, 0xFFFF, 10 + 0xFFFF * 2 + 2},
        {"vmaxv.s8 r0, q1", 0xEEE20F02, {0, 0, 0, 0}, {}, 0x12345680, 0x0000, 0xFFFFFF80},
        {"vmaxv.s8 r0, q1", 0xEEE20F02, {0x0000007F, 0, 0, 0}, {}, 0x12345680, 0xFFFF, 0x7F},
        {"vminv.u32 r0, q1", 0xFEEA0F82, {5, 6, 7, 8}, {}, 0xFFFFFFFF, 0xFFFF, 5},
        {"vminv.u32 r0, q1 (tail two lanes)", 0xFEEA0F82, {9, 6, 5, 1}, {}, 0xFFFFFFFF, 0x00FF, 6},
        {"vmaxav.s8 r0, q1", 0xEEE00F02, {0x01010180, 0x01010101, 0x01010101, 0x01010101}, {}, 0xFFFFFF7F, 0xFFFF, 0x80},
        {"vminav.s16 r0, q1", 0xEEE40F82, {0xFFFD0008, 0x00040005, 0x7FFF7FFF, 0x7FFF7FFF}, {}, 0x1234FFFF, 0xFFFF, 3},
        {"vmaxv.s16 r0, q1", 0xEEE60F02, {0x00007FFF, 0, 0, 0}, {}, 0x00008000, 0xFFFF, 0x7FFF},
        {"vmaxv.u8 r0, q1", 0xFEE20F02, Bytes(0x7F), {}, 0x12345680, 0xFFFF, 0x80},
        {"vabav.u8 r0, q1, q2", 0xFE820F05, Bytes(0x00), Bytes(0xFF), 1, 0xFFFF, 1 + 16 * 255},
        {"vminv.s8 r0, q1", 0xEEE20F82, {0x00800000, 0, 0, 0}, {}, 0x7F, 0xFFFF, 0xFFFFFF80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetQ(a, 1, c.q1);
        SetQ(a, 2, c.q2);
        a->r[0] = c.r0;
        a->banked.m.tailMask = static_cast<u16>(c.tail);
        Run(0x100, {c.word});
        EXPECT_EQ(a->r[0], c.expected);
    }
}

// ---- Compares and VPT blocks ------------------------------------------------------------------

TEST_F(Mve, ComparesSetOneBitPerByteOfATrueLane) {
    struct Case {
        const char* text;
        u32 word;
        Q32 q0, q1;
        u32 r2, tail, expected;
    } const cases[] = {
        {"vcmp.i8 eq, q0, q0", 0xFE010F00, {1, 2, 3, 4}, {}, 0, 0xFFFF, 0xFFFF},
        {"vcmp.i8 ne, q0, q0", 0xFE010F80, {1, 2, 3, 4}, {}, 0, 0xFFFF, 0x0000},
        {"vcmp.i8 eq, q0, q0 under a tail of 8 bytes", 0xFE010F00, {1, 2, 3, 4}, {}, 0, 0x00FF, 0x00FF},
        {"vcmp.u32 hi, q0, q1", 0xFE210F83, {0xFFFFFFFF, 1, 5, 0}, {1, 0xFFFFFFFF, 5, 0}, 0, 0xFFFF, 0x000F},
        {"vcmp.s32 gt, q0, q1", 0xFE211F03, {0xFFFFFFFF, 1, 5, 0}, {1, 0xFFFFFFFF, 4, 0}, 0, 0xFFFF, 0x0FF0},
        {"vcmp.s8 gt, q1, zr", 0xFE031F6F, {}, {0x7F80FF01, 0, 0, 0x01000000}, 0, 0xFFFF, 0x8009},
        {"vcmp.u8 cs, q1, r2 (r2 reads as 255)", 0xFE030F62, {}, {0xFF00FEFF, 0, 0, 0}, 0x1FF, 0xFFFF, 0x0009},
        {"vcmp.s8 ge, q1, r2 (r2 reads as -1)", 0xFE031F42, {}, {0xFF00FE80, 0, 0, 0}, 0x1FF, 0xFFFF, 0xFFFC},
        {"vcmp.i16 eq, q0, q1", 0xFE110F02, {0x00020001, 0x00040003, 0x00060005, 0x00080007},
         {0x00090001, 0x0004000A, 0x000B000B, 0x000C000C}, 0, 0xFFFF, 0x00C3},
        {"vcmp.i32 eq, q0, q1", 0xFE210F02, {1, 2, 3, 4}, {0, 2, 0, 0}, 0, 0xFFFF, 0x00F0},
        {"vcmp.s16 lt, q0, q1", 0xFE111F82, {0x7FFF8000, 0, 0, 0}, {0, 0, 0, 0}, 0, 0xFFFF, 0x0003},
        {"vcmp.u16 hi, q0, r2 (r2 reads as 5)", 0xFE110FE2, {0x00060005, 0, 0, 0}, {}, 0x12340005, 0xFFFF, 0x000C},
        {"vcmp.s32 le, q0, r2", 0xFE211FE2, {0xFFFFFFFF, 0, 0xFFFFFFFE, 5}, {}, 0xFFFFFFFF, 0xFFFF, 0x0F0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetQ(a, 0, c.q0);
        SetQ(a, 1, c.q1);
        a->r[2] = c.r2;
        a->banked.m.vpr = 0x5A5A;
        a->banked.m.tailMask = static_cast<u16>(c.tail);
        Run(0x100, {c.word});
        EXPECT_EQ(a->banked.m.vpr, c.expected);
    }
}

TEST_F(Mve, ComparesInsideABlockCombineWithThePredicate) {
    // Q0 and Q1 equal in bytes 0..7 only: the compare's mask is 0x00FF.
    SetQ(a, 0, {1, 2, 3, 4});
    SetQ(a, 1, {1, 2, 0xFFFFFFFF, 0xFFFFFFFF});
    a->banked.m.vpr = 0x0FF0;
    Run(0x100, {0xFE710F4D, 0xFE010F02});  // vpst; vcmpt.i8 eq, q0, q1
    EXPECT_EQ(a->banked.m.vpr, 0x00F0);
    // vpste; vcmpt.i8 eq, q0, q1 (an else follows: complemented); vcmpe.i8 eq, q0, q1.
    a->banked.m.vpr = 0x0FF0;
    Run(0x200, {0xFE718F4D, 0xFE010F02});
    EXPECT_EQ(a->banked.m.vpr, 0xFF0F);
    Run(0x208, {0xFE010F02});
    EXPECT_EQ(a->banked.m.vpr, 0x000F);
    EXPECT_EQ(a->vptState, 0);
}

TEST_F(Mve, AThenElseBlockWritesComplementaryLanes) {
    // vpte.i32 eq, q0, q1; vadd.i32 q2, q3, q4 (then); vsub.i16 q0, q1, q2 (else).
    SetQ(a, 0, {1, 2, 3, 4});
    SetQ(a, 1, {1, 0, 3, 0});
    SetQ(a, 2, {100, 101, 102, 103});
    SetQ(a, 3, {10, 20, 30, 40});
    SetQ(a, 4, {1, 2, 3, 4});
    Run(0x100, {0xFE618F02, 0xEF264848, 0xFF120844});
    // Then: lanes 0 and 2 of Q2 take Q3 + Q4. Else: lanes 1 and 3 of Q0 take Q1 - Q2 as
    // halfwords (the new Q2 lanes 1 and 3 are the old ones).
    EXPECT_EQ(GetQ(a, 2), (Q32{11, 101, 33, 103}));
    EXPECT_EQ(GetQ(a, 0), (Q32{1, 0xFF9B, 3, 0xFF99}));
    EXPECT_EQ(a->banked.m.vpr, 0xF0F0);
    EXPECT_EQ(a->vptState, 0);
}

TEST_F(Mve, FloatingPointVptAndNaNs) {
    // vpt.f32 le, q0, q1 / vaddt.i32 q0, q0, q0: a NaN lane compares as unordered (LE true).
    SetQ(a, 0, {0x3F800000, 0x7FC00000, 0x80000000, 0x40000000});
    SetQ(a, 1, {0x3F800000, 0x3F800000, 0x00000000, 0x3F800000});
    Run(0x100, {0xEE711F83, 0xEF200840});
    EXPECT_EQ(a->banked.m.vpr, 0x0FFF);
    // vpt.f32 eq, q0, r2 with r2 = +0.0: -0.0 equals it, and so does the subnormal 1, which
    // the compare flushes to zero (as QEMU's mps3-an547 does), an input denormal.
    SetQ(a, 0, {0x80000000, 0x00000000, 0x7FC00000, 1});
    a->r[2] = 0;
    Run(0x200, {0xEE710F42, 0xEF200840});
    EXPECT_EQ(a->banked.m.vpr, 0xF0FF);
    EXPECT_EQ(a->ReadFPSCR() & 0x80u, 0x80u);
}

TEST_F(Mve, VpnotVctpAndRefusals) {
    a->banked.m.vpr = 0x00FF;
    Run(0x100, {0xFE310F4D});  // vpnot
    EXPECT_EQ(a->banked.m.vpr, 0xFF00);
    const struct {
        u32 word, r0, expected;
    } vctp[] = {{0xF000E801, 3, 0x0007}, {0xF010E801, 3, 0x003F}, {0xF020E801, 3, 0x0FFF},
                {0xF020E801, 0, 0x0000}, {0xF020E801, 100, 0xFFFF}, {0xF030E801, 1, 0x00FF}};
    for (const auto& c : vctp) {
        a->r[0] = c.r0;
        Run(0x200, {c.word});
        EXPECT_EQ(a->banked.m.vpr, c.expected) << std::hex << c.word << " r0=" << c.r0;
    }
    // A VPT inside a VPT block is not an instruction: vpst; vpst halts on the second.
    core.Thumb32(0x300, 0xFE710F4D);
    core.Thumb32(0x304, 0xFE710F4D);
    core.At(0x300, true);
    EXPECT_FALSE(core.Step());
    EXPECT_TRUE(core.Step());
    EXPECT_EQ(core.Halt().code, HALT_ILLEGAL_INSTRUCTION);
}

// A valid encoding of a form the simulator does not carry out halts naming the form, not
// as an illegal instruction (which told the user their program was wrong).
TEST_F(Mve, FormsNotSimulatedHaltNamingTheForm) {
    const struct {
        const char* text;
        u32 word;
        const char* form;
    } cases[] = {
        {"vfma.f16 q0, q1, q2", 0xEF120C54, "MVE VFMA.F16"},
        {"vqadd.s16 q0, q1, q2", 0xEF120054, "MVE VQADD.S16"},
        {"vhadd.u8 q0, q1, q2", 0xFF020044, "MVE VHADD.U8"},
        {"vrintn.f32 q0, q1", 0xFFBA0442, "MVE VRINTN.F32"},
        {"vcmul.f32 q0, q1, q2, #90", 0xFE320E05, "MVE VCMUL.F32"},
        {"vmlsdav.s16 r0, q1, q2", 0xEEF20E05, "MVE VMLSDAV.S16"},
        {"vcvtb.f16.f32 q0, q1", 0xEE3F0E03, "MVE VCVTB.F16.F32"},
        {"vldr p0, [r1]", 0xEDD1AF80, "MVE VLDR P0"},
        {"vcvta.s32.f32 q0, q1", 0xFFBB0042, "MVE VCVTA.S32.F32"},
        {"vmlsdavx.s32 r0, q1, q2", 0xEEF31E05, "MVE VMLSDAVX.S32"},
        {"vrmlaldavhx.s32 r0, r1, q1, q2", 0xEE821F04, "MVE VRMLALDAVHX.S32"},
        {"vrmlalvh.s32 r0, r1, q1, q2", 0xEE820F04, "MVE VRMLALVH.S32"},
        {"vclz.i8 q0, q1", 0xFFB004C2, "MVE VCLZ.I8"},
        {"vqmovnb.s16 q0, q1", 0xEE330E03, "MVE VQMOVNB.S16"},
    };
    u32 at = 0x100;
    for (const auto& c : cases) {
        core.Thumb32(at, c.word);
        core.At(at, true);
        EXPECT_TRUE(core.Step()) << c.text;
        EXPECT_EQ(core.Halt().code, HALT_ILLEGAL_INSTRUCTION) << c.text;
        char expected[128];
        std::snprintf(expected, sizeof expected, "Exception: %s is not simulated: instruction %08X (PC @ %08X)", c.form,
                      c.word, at);
        EXPECT_EQ(core.HaltText(), expected) << c.text;
        at += 0x10;
    }
}

TEST_F(Mve, VectorFormsAreRefusedInsideAnItBlock) {
    // it eq; vadd.i32 q0, q0, q0
    core.Thumb(0x100, {0xBF08});
    core.Thumb32(0x102, 0xEF200840);
    core.At(0x100, true);
    EXPECT_FALSE(core.Step());
    EXPECT_TRUE(core.Step());
    EXPECT_EQ(core.Halt().code, HALT_ILLEGAL_INSTRUCTION);
}

TEST_F(Mve, ResetClosesAnOpenBlockAndClearsThePredicate) {
    // vpst opens a block; the run ends before its instruction. After a reset, a vector
    // instruction decoded afresh is not predicated by the stale block.
    core.Thumb32(0x100, 0xFE710F4D);
    core.At(0x100, true);
    ASSERT_FALSE(core.Step());
    a->banked.m.vpr = 0x0000;
    SIM_Reset(core.inst);
    EXPECT_EQ(a->banked.m.vpr, 0);
    EXPECT_EQ(a->vptState, 0);
    SetQ(a, 0, {1, 2, 3, 4});
    Run(0x200, {0xEF200840});  // vadd.i32 q0, q0, q0
    EXPECT_EQ(GetQ(a, 0), (Q32{2, 4, 6, 8}));
}

// ---- Tail-predicated loops ---------------------------------------------------------------------

// dlstp.32 lr, r0; loop: vldrw.u32 q0, [r1], #16; vadd.i32 q0, q0, q0; vstrw.32 q0, [r2], #16;
// letp lr, loop. Doubles r0 words from r1 into r2.
constexpr u32 kLoop[] = {0xF020E001, 0xECB11F04, 0xEF200840, 0xECA21F04, 0xF01FC009};

TEST_F(Mve, TailPredicatedLoopTouchesOnlyTheCountedElements) {
    const struct {
        u32 count, iterations;
    } cases[] = {{8, 2}, {6, 2}, {1, 1}, {0, 1}, {5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        for (u32 i = 0; i < 12; ++i) {
            core.Word(kDataBase + 4 * i, i + 1);
            core.Word(kDataBase + 0x100 + 4 * i, 0xEEEEEEEE);
        }
        for (u32 i = 0; i < 5; ++i) core.Thumb32(0x100 + 4 * i, kLoop[i]);
        a->r[0] = c.count;
        a->r[1] = kDataBase;
        a->r[2] = kDataBase + 0x100;
        core.At(0x100, true);
        for (u32 s = 0; s < 1 + 4 * c.iterations; ++s) ASSERT_FALSE(core.Step()) << core.HaltText();
        EXPECT_EQ(a->pc, 0x114u);
        EXPECT_EQ(a->banked.m.ltpSizePlus1, 0);
        EXPECT_EQ(a->banked.m.tailMask, 0xFFFF);
        for (u32 i = 0; i < 12; ++i)
            EXPECT_EQ(core.ReadWord(kDataBase + 0x100 + 4 * i), i < c.count ? 2 * (i + 1) : 0xEEEEEEEE) << i;
        EXPECT_EQ(a->r[2], kDataBase + 0x100 + 16 * c.iterations);
    }
}

TEST_F(Mve, LoopStartsSetTheTailMaskAndLetpCountsDown) {
    const struct {
        u32 word, count, mask;
    } cases[] = {{0xF000E001, 17, 0xFFFF}, {0xF000E001, 3, 0x0007}, {0xF010E001, 3, 0x003F},
                 {0xF020E001, 2, 0x00FF}, {0xF030E001, 1, 0x00FF}, {0xF010E001, 0, 0x0000},
                 {0xF020E001, 0x80000000, 0xFFFF}};
    for (const auto& c : cases) {
        a->r[0] = c.count;
        Run(0x100, {c.word});
        EXPECT_EQ(a->banked.m.tailMask, c.mask) << std::hex << c.word << " " << c.count;
        EXPECT_EQ(a->r[14], c.count);
    }
    // dlstp.8 with 17: the LETP after the first iteration leaves one byte.
    a->r[0] = 17;
    core.Thumb32(0x200, 0xF000E001);
    core.Thumb32(0x204, 0xF01FC003);  // letp lr, 0x204 (itself)
    core.At(0x200, true);
    ASSERT_FALSE(core.Step());
    ASSERT_FALSE(core.Step());
    EXPECT_EQ(a->pc, 0x204u);
    EXPECT_EQ(a->r[14], 1u);
    EXPECT_EQ(a->banked.m.tailMask, 0x0001);
    ASSERT_FALSE(core.Step());
    EXPECT_EQ(a->pc, 0x208u);
    EXPECT_EQ(a->r[14], 1u);
}

TEST_F(Mve, WlstpSkipsEmptyLoopsAndHaltsOnlyWhenItBranchesOutOfMemory) {
    // wlstp.16 lr, r0, +0x200 near the end of code memory: the exit lies outside it.
    const u32 at = armtest::kCodeSize - 0x100;
    core.Thumb32(at, 0xF010C001 | (0x80 << 1));  // offset 0x200
    a->r[0] = 5;
    a->r[14] = 0x1234;
    core.At(at, true);
    ASSERT_FALSE(core.Step()) << core.HaltText();
    EXPECT_EQ(a->pc, at + 4);
    EXPECT_EQ(a->r[14], 5u);
    EXPECT_EQ(a->banked.m.tailMask, 0x03FF);
    a->banked.m.ltpSizePlus1 = 0;
    a->banked.m.tailMask = 0xFFFF;
    a->r[0] = 0;
    core.At(at, true);
    EXPECT_TRUE(core.Step());
    EXPECT_EQ(core.Halt().code, HALT_ILLEGAL_MEMORY);
    EXPECT_EQ(a->r[14], 5u);
    EXPECT_EQ(a->banked.m.tailMask, 0xFFFF);
    // Inside memory, a count of 0 branches past the loop with the state as it was.
    core.Thumb32(0x100, 0xF020C001 | (4 << 1));  // wlstp.32 lr, r0, 0x114
    core.At(0x100, true);
    ASSERT_FALSE(core.Step());
    EXPECT_EQ(a->pc, 0x114u);
    EXPECT_EQ(a->banked.m.ltpSizePlus1, 0);
}

TEST_F(Mve, LetpWithoutALoopIsAUsageFaultAndLctpEndsTailPredication) {
    core.Thumb32(0x100, 0xF01FC003);
    core.At(0x100, true);
    EXPECT_TRUE(core.Step());
    EXPECT_EQ(core.Halt().code, HALT_USAGE_FAULT);
    EXPECT_EQ(a->pc, 0x100u);
    a->banked.m.ltpSizePlus1 = 3;
    a->banked.m.tailMask = 0x00FF;
    Run(0x200, {0xF00FE001});  // lctp
    EXPECT_EQ(a->banked.m.ltpSizePlus1, 0);
    EXPECT_EQ(a->banked.m.tailMask, 0xFFFF);
}

// ---- Loads and stores ------------------------------------------------------------------------

TEST_F(Mve, LoadsAndStoresMoveTheActiveElements) {
    for (u32 i = 0; i < 8; ++i) core.Word(kDataBase + 4 * i, 0x11111111 * (i + 1));
    core.Word(kDataBase + 0x40, 0x12348000);
    a->r[1] = kDataBase;
    Run(0x100, {0xED911F00});  // vldrw.u32 q0, [r1]
    EXPECT_EQ(GetQ(a, 0), (Q32{0x11111111, 0x22222222, 0x33333333, 0x44444444}));
    a->r[1] = kDataBase + 0x40;
    Run(0x100, {0xED990F00});  // vldrh.s32 q0, [r1]
    EXPECT_EQ(GetQ(a, 0), (Q32{0xFFFF8000, 0x1234, 0, 0}));
    Run(0x100, {0xFD990F00});  // vldrh.u32 q0, [r1]
    EXPECT_EQ(GetQ(a, 0), (Q32{0x8000, 0x1234, 0, 0}));
    // Pre-indexed with a negative offset, post-indexed store.
    a->r[1] = kDataBase + 508 + 4;
    Run(0x100, {0xED311F7F});  // vldrw.u32 q0, [r1, #-508]!
    EXPECT_EQ(a->r[1], kDataBase + 4);
    EXPECT_EQ(GetQ(a, 0), (Q32{0x22222222, 0x33333333, 0x44444444, 0x55555555}));
    SetQ(a, 0, {0x12345678, 0xAAAABBBB, 3, 4});
    a->r[1] = kDataBase + 0x80;
    Run(0x100, {0xECA11F04});  // vstrw.32 q0, [r1], #16
    EXPECT_EQ(a->r[1], kDataBase + 0x90);
    EXPECT_EQ(core.ReadWord(kDataBase + 0x84), 0xAAAABBBBu);
    a->r[1] = kDataBase + 0xA0;
    Run(0x100, {0xED890F00});  // vstrh.32 q0, [r1]
    EXPECT_EQ(core.ReadWord(kDataBase + 0xA0), 0xBBBB5678u);
    // Predicated: vpst; vldrbt.u8 q0, [r1] with P0 = 0x00FF reads 8 bytes and clears 8.
    a->r[1] = kDataBase;
    a->banked.m.vpr = 0x00FF;
    Run(0x200, {0xFE710F4D, 0xED911E00});
    EXPECT_EQ(GetQ(a, 0), (Q32{0x11111111, 0x22222222, 0, 0}));
    // With no lane enabled a store writes nothing but still writes back.
    a->banked.m.tailMask = 0;
    a->r[1] = kDataBase + 0xC0;
    core.Word(kDataBase + 0xC0, 0x5555);
    Run(0x100, {0xECA11F04});
    EXPECT_EQ(core.ReadWord(kDataBase + 0xC0), 0x5555u);
    EXPECT_EQ(a->r[1], kDataBase + 0xD0);
}

TEST_F(Mve, AFaultPartWayLeavesMemoryAndRegistersAlone) {
    // The last 8 bytes of data memory are there, the next 8 are not.
    const u32 end = kDataBase + kDataSize;
    core.Word(end - 8, 0x1111);
    core.Word(end - 4, 0x2222);
    SetQ(a, 0, {0xA, 0xB, 0xC, 0xD});
    a->r[1] = end - 8;
    core.Thumb32(0x100, 0xED811F00);  // vstrw.32 q0, [r1]
    core.At(0x100, true);
    EXPECT_TRUE(core.Step());
    EXPECT_EQ(core.Halt().code, HALT_ILLEGAL_MEMORY);
    EXPECT_EQ(core.ReadWord(end - 8), 0x1111u);
    EXPECT_EQ(core.ReadWord(end - 4), 0x2222u);
    // A pre-indexed load through the same edge: neither Q0 nor the base changes, nor the
    // predicate of a flipping variant.
    a->r[1] = end - 8 - 16;
    core.Thumb32(0x200, 0xEDB11F04);  // vldrw.u32 q0, [r1, #16]!
    core.At(0x200, true);
    EXPECT_TRUE(core.Step());
    EXPECT_EQ(GetQ(a, 0), (Q32{0xA, 0xB, 0xC, 0xD}));
    EXPECT_EQ(a->r[1], end - 24);
    EXPECT_EQ(a->pc, 0x200u);
}

// ---- Scalar shifts ---------------------------------------------------------------------------

TEST_F(Mve, ScalarShiftsFollowTheirDefinitions) {
    struct Case {
        const char* text;
        u32 word;
        u32 r0, r1, r2;
        u32 e0, e1;
        bool q;
    } const cases[] = {
        {"asrl r0, r1, #32", 0xEA50012F, 0, 0x80000000, 0, 0x80000000, 0xFFFFFFFF, false},
        {"lsrl r0, r1, #32", 0xEA50011F, 5, 0x80000000, 0, 0x80000000, 0, false},
        {"lsll r0, r1, #1", 0xEA50014F, 0x80000000, 0, 0, 0, 1, false},
        {"asrl r0, r1, r2 (-1: left 1)", 0xEA50212D, 0x80000000, 0, 0xFF, 0, 1, false},
        {"asrl r0, r1, r2 (0x100: count 0)", 0xEA50212D, 7, 9, 0x100, 7, 9, false},
        {"asrl r0, r1, r2 (100: the sign)", 0xEA50212D, 7, 0x80000009, 100, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {"lsll r0, r1, r2 (64)", 0xEA50210D, 7, 9, 0x40, 0, 0, false},
        {"lsll r0, r1, r2 (-63)", 0xEA50210D, 0, 0x80000000, 0xC1, 1, 0, false},
        {"sqrshr r0, r1 (5 by 1)", 0xEA501F2D, 5, 0xFFFFFF01, 0, 3, 0xFFFFFF01, false},
        {"sqrshr r0, r1 (-5 by 1)", 0xEA501F2D, static_cast<u32>(-5), 1, 0, static_cast<u32>(-2), 1, false},
        {"sqrshr r0, r1 (left 1 saturates)", 0xEA501F2D, 0x40000000, 0xFF, 0, 0x7FFFFFFF, 0xFF, true},
        {"sqrshr r0, r1 (count 100)", 0xEA501F2D, 0x80000000, 100, 0, 0, 100, false},
        {"uqrshl r0, r1 (right 32)", 0xEA501F0D, 0x80000000, static_cast<u32>(-32), 0, 1, static_cast<u32>(-32), false},
        {"uqrshl r0, r1 (left 31 saturates)", 0xEA501F0D, 2, 31, 0, 0xFFFFFFFF, 31, true},
        {"sqshl r0, #1", 0xEA500F7F, 0xC0000000, 0, 0, 0x80000000, 0, false},
        {"sqshl r0, #1 saturates", 0xEA500F7F, 0xBFFFFFFF, 0, 0, 0x80000000, 0, true},
        {"uqshl r0, #1", 0xEA500F4F, 0x80000000, 0, 0, 0xFFFFFFFF, 0, true},
        {"srshr r0, #32", 0xEA500F2F, 0x7FFFFFFF, 0, 0, 0, 0, false},
        {"urshr r0, #32", 0xEA500F1F, 0x80000000, 0, 0, 1, 0, false},
        {"sqrshrl r0, r1, #48, r2 (0 of 2^47)", 0xEA5121AD, 0, 0x8000, 0, 0xFFFFFFFF, 0x7FFF, true},
        {"sqrshrl r0, r1, #48, r2 (1 of 2^47)", 0xEA5121AD, 0, 0x8000, 1, 0, 0x4000, false},
        {"uqrshll r0, r1, #64, r2 (33 saturates)", 0xEA51210D, 1, 0x80000000, 33, 0xFFFFFFFF, 0xFFFFFFFF, true},
        {"uqrshll r0, r1, #64, r2 (-64)", 0xEA51210D, 0, 0x80000000, 0xC0, 1, 0, false},
        {"sqshll r0, r1, #1", 0xEA51017F, 0, 0xC0000000, 0, 0, 0x80000000, false},
        {"sqshll r0, r1, #1 saturates", 0xEA51017F, 0xFFFFFFFF, 0xBFFFFFFF, 0, 0, 0x80000000, true},
        {"uqshll r0, r1, #1", 0xEA51014F, 0xFFFFFFFF, 0x7FFFFFFF, 0, 0xFFFFFFFE, 0xFFFFFFFF, false},
        {"srshrl r0, r1, #1", 0xEA51016F, 0xFFFFFFFF, 0x7FFFFFFF, 0, 0, 0x40000000, false},
        {"urshrl r0, r1, #32", 0xEA51011F, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        a->r[0] = c.r0;
        a->r[1] = c.r1;
        a->r[2] = c.r2;
        a->flagQ = 0;
        Run(0x100, {c.word});
        EXPECT_EQ(a->r[0], c.e0);
        EXPECT_EQ(a->r[1], c.e1);
        EXPECT_EQ(a->flagQ, c.q ? 1 : 0);
    }
}

TEST_F(Mve, ScalarShiftsTakePartInItBlocks) {
    // ite eq; lsll r0, r1, #1; lsrl r0, r1, #32 with Z clear: the first is skipped.
    armtest::SetNzcv(a, 0);
    a->r[0] = 1;
    a->r[1] = 2;
    core.Thumb(0x100, {0xBF0C});
    core.Thumb32(0x102, 0xEA50014F);
    core.Thumb32(0x106, 0xEA50011F);
    core.At(0x100, true);
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(core.Step()) << core.HaltText();
    EXPECT_EQ(a->r[0], 2u);
    EXPECT_EQ(a->r[1], 0u);
    // Rm naming a register of the pair is refused.
    core.Thumb32(0x200, 0xEA50010D);  // lsll r0, r1, r0
    core.At(0x200, true);
    EXPECT_TRUE(core.Step());
    EXPECT_EQ(core.Halt().code, HALT_ILLEGAL_INSTRUCTION);
}

}  // namespace

namespace {

TEST_F(Mve, DisassemblyShowsBlockLettersAndDecodedOperands) {
    a->traceText = 1;
    SetQ(a, 0, {1, 2, 3, 4});
    SetQ(a, 1, {1, 0, 3, 0});
    a->r[0] = 4;
    a->r[1] = kDataBase + 0x200;
    const struct {
        u32 at, word;
        const char* text;
    } code[] = {
        {0x100, 0xFE618F02, "vpte.i32 EQ, Q0, Q1"},
        {0x104, 0xEF264848, "vaddt.i32 Q2, Q3, Q4"},
        {0x108, 0xFF120844, "vsube.i16 Q0, Q1, Q2"},
        {0x10C, 0xEF220152, "vmov    Q0, Q1"},
        {0x110, 0xEF220154, "vorr    Q0, Q1, Q2"},
        {0x114, 0xED311F7F, "vldrw   Q0, [R1, #-508]!"},
        {0x118, 0xEA50012F, "asrl    R0, R1, #32"},
        {0x11C, 0xEEA01B10, "vdup.32 Q0, R1"},
        {0x120, 0xFE710F4D, "vpst    "},
        {0x124, 0xFE010F02, "vcmpt.i8 EQ, Q0, Q1"},
    };
    for (const auto& c : code) core.Thumb32(c.at, c.word);
    core.At(0x100, true);
    for (const auto& c : code) ASSERT_FALSE(core.Step()) << c.text << ": " << core.HaltText();
    for (const auto& c : code) EXPECT_STREQ(a->Disassemble(a->GetSlot(c.at)), c.text);
}

}  // namespace
