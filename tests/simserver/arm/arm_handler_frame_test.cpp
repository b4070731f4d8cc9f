// The handler frame, driven member by member with slots filled by hand: the condition
// tests, the failed-condition path, the barrel shifter with its carry-out for immediate
// and register amounts, the add/subtract flags from 64-bit sums, and operand reads before
// the destination write. The values are the worked examples of the handler families.

#include <gtest/gtest.h>

#include <cstring>

#include "arm_core_fixture.h"
#include "arm_decode_helpers.h"
#include "arm_handler_table.h"

using namespace armtest;

namespace {

struct Exec {
    Core core{"arm-cortex-a15"};
    DecodedSlot slots[4];
    Exec() {
        std::memset(static_cast<void*>(slots), 0, sizeof slots);
        for (u32 k = 0; k < 4; ++k) slots[k].address = 0x100 + 2 * k;
    }

    /// Runs `handler` on slot 0 (at 0x100) as a single step does; returns the next slot,
    /// whose address becomes the PC.
    DecodedSlot* Run(SlotHandler handler) {
        core.a->instructionStatus = STATUS_EXECUTED;
        slots[0].handler = handler;
        DecodedSlot* next = core.a->ExecuteOne(&slots[0]);
        core.a->pc = next->address;
        return next;
    }
    DecodedSlot& s() { return slots[0]; }
    u32& r(int i) { return core.a->r[i]; }
    u32 nzcv() { return GetNzcv(core.a); }
};

// The architecture's condition test on NZCV bits (N 8, Z 4, C 2, V 1).
bool Holds(u32 c, u32 nzcv) {
    const bool n = nzcv & 8, z = nzcv & 4, cy = nzcv & 2, v = nzcv & 1;
    switch (c) {
    case 0: return z;
    case 1: return !z;
    case 2: return cy;
    case 3: return !cy;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return cy && !z;
    case 9: return !cy || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    default: return true;
    }
}

}  // namespace

TEST(ArmHandlerFrame, ConditionsFollowTheFlagsAndAFailureOnlyAdvances) {
    Exec x;
    for (u32 nzcv = 0; nzcv < 16; ++nzcv) {
        if ((nzcv & 0xC) == 0xC) continue;  // N and Z together cannot be represented
        for (u32 c = 0; c < 15; ++c) {
            for (bool flags : {false, true}) {
                x.s().op[0] = 0;
                x.s().op[1] = 1;
                x.s().imm = 5;
                x.r(0) = 0xAAAA;
                x.r(1) = 0xFFFFFFFF;
                SetNzcv(x.core.a, nzcv);
                DecodedSlot* next = x.Run(HandlerTable[(flags ? HT_ADD_IMM_S : HT_ADD_IMM) + c]);
                EXPECT_EQ(next, &x.slots[2]);
                EXPECT_EQ(x.core.a->pc, 0x104u);
                if (Holds(c, nzcv)) {
                    EXPECT_EQ(x.r(0), 4u) << c << " " << nzcv;
                    EXPECT_EQ(x.core.a->instructionStatus, u32{STATUS_EXECUTED});
                    EXPECT_EQ(x.nzcv(), flags ? 0x2u : nzcv);  // 0xFFFFFFFF + 5: carry, no overflow
                } else {
                    EXPECT_EQ(x.r(0), 0xAAAAu) << c << " " << nzcv;
                    EXPECT_EQ(x.core.a->instructionStatus, u32{STATUS_SKIPPED});
                    EXPECT_EQ(x.nzcv(), nzcv);
                }
            }
        }
    }
    // NZ = 0x80000000, C = 0, V = 1: NE, CC, MI, VS, LS, GE and GT execute, the others do not.
    x.core.a->nzValue = 0x80000000;
    x.core.a->flagC = 0;
    x.core.a->flagV = 1;
    u32 passed = 0;
    for (u32 c = 0; c < 14; ++c) {
        x.r(0) = 0;
        x.Run(HandlerTable[HT_ADD_IMM + c]);
        if (x.r(0) != 0) passed |= 1u << c;
    }
    EXPECT_EQ(passed, (1u << 1) | (1u << 3) | (1u << 4) | (1u << 6) | (1u << 9) | (1u << 10) | (1u << 12));
}

TEST(ArmHandlerFrame, SixteenBitMembersAdvanceByTwoToTheNextSlot) {
    Exec x;
    x.s().op[0] = 0;
    x.s().op[1] = 0;
    x.s().op[2] = 1;
    EXPECT_EQ(x.Run(HandlerTable[HT_ADD16_REG + 14]), &x.slots[1]);
    EXPECT_EQ(x.core.a->pc, 0x102u);
    SetNzcv(x.core.a, 0);
    EXPECT_EQ(x.Run(HandlerTable[HT_ADD16_REG + 0]), &x.slots[1]);  // EQ fails
    EXPECT_EQ(x.core.a->pc, 0x102u);
    EXPECT_EQ(x.core.a->instructionStatus, u32{STATUS_SKIPPED});
}

TEST(ArmHandlerFrame, ImmediateShiftsAndTheirCarryOut) {
    struct Case {
        u32 kind, amount, rm, carryIn, value, carryOut;
    };
    const Case cases[] = {
        {1, 32, 0x80000000, 0, 0, 1},                 // LSR #32: 0, carry bit 31
        {1, 32, 0x7FFFFFFF, 1, 0, 0},
        {2, 32, 0x80000000, 0, 0xFFFFFFFF, 1},        // ASR #32: sign fill
        {2, 32, 0x7FFFFFFF, 1, 0, 0},
        {5, 0, 1, 1, 0x80000000, 1},                  // RRX: C in, bit 0 out
        {5, 0, 2, 0, 1, 0},
        {3, 8, 0x000000F0, 0, 0xF0000000, 1},         // ROR #8: carry bit 31 of the result
        {0, 1, 0x80000001, 0, 2, 1},                  // LSL #1: carry bit 31
        {0, 31, 2, 0, 0, 1},
        {4, 0, 0x12345678, 1, 0x12345678, 1},         // no shift: carry unchanged
        {4, 0, 0x12345678, 0, 0x12345678, 0},
    };
    Exec x;
    for (const Case& c : cases) {
        x.s().op[0] = 0;
        x.s().op[1] = 1;
        x.s().op[4] = static_cast<u8>(c.amount);
        x.r(1) = c.rm;
        SetNzcv(x.core.a, c.carryIn ? 2 : 0);
        x.Run(HandlerTable[HT_MOV_REG_S + ShiftEntry(14, static_cast<int>(c.kind))]);
        EXPECT_EQ(x.r(0), c.value) << c.kind << " #" << c.amount;
        EXPECT_EQ(x.core.a->flagC, c.carryOut) << c.kind << " #" << c.amount;
        EXPECT_EQ(x.core.a->nzValue, c.value);
        EXPECT_EQ(x.core.a->flagV, 0u);
    }
}

TEST(ArmHandlerFrame, RegisterShiftsTakeTheLowByteOfRs) {
    struct Case {
        u32 type, rs, rm, carryIn, value, carryOut;
    };
    const Case cases[] = {
        {0, 32, 1, 0, 0, 1},                    // LSL by 32: 0, carry bit 0
        {0, 33, 0xFFFFFFFF, 1, 0, 0},           // LSL by 33: 0, carry 0
        {0, 1, 0x80000001, 0, 2, 1},
        {0, 0x100, 7, 1, 7, 1},                 // low byte 0: value and carry unchanged
        {0, 0x120, 7, 1, 0, 1},                 // low byte 32
        {1, 32, 0x80000000, 0, 0, 1},
        {1, 33, 0x80000000, 1, 0, 0},
        {2, 40, 0x80000000, 0, 0xFFFFFFFF, 1},  // ASR by 40: sign fill
        {2, 40, 0x7FFFFFFF, 1, 0, 0},
        {2, 255, 0x80000000, 0, 0xFFFFFFFF, 1},
        {3, 32, 0x80000000, 0, 0x80000000, 1},  // ROR by 32: unchanged, carry bit 31
        {3, 64, 0x80000000, 0, 0x80000000, 1},
        {3, 4, 0x10, 1, 1, 0},
        {3, 33, 0x3, 0, 0x80000001, 1},         // ROR by 33 rotates by 1
    };
    Exec x;
    for (const Case& c : cases) {
        x.s().op[0] = 0;
        x.s().op[1] = 1;
        x.s().op[2] = 2;
        x.r(1) = c.rm;
        x.r(2) = c.rs;
        SetNzcv(x.core.a, c.carryIn ? 2 : 0);
        static const u32 kBlocks[4] = {HT_LSL_RR_S, HT_LSR_RR_S, HT_ASR_RR_S, HT_ROR_RR_S};
        x.Run(HandlerTable[kBlocks[c.type] + 14]);
        EXPECT_EQ(x.r(0), c.value) << c.type << " by " << c.rs;
        EXPECT_EQ(x.core.a->flagC, c.carryOut) << c.type << " by " << c.rs;
        // MVNS by register: the complement, with the carry of the shift before it.
        x.s().op[3] = 0;
        x.r(0) = 0;
        SetNzcv(x.core.a, c.carryIn ? 2 : 0);
        x.s().op[1] = 1;
        x.s().op[2] = 2;
        x.Run(HandlerTable[HT_MVN_RSR_S + 14 * 4 + c.type]);
        EXPECT_EQ(x.r(0), ~c.value) << "MVNS " << c.type << " by " << c.rs;
        EXPECT_EQ(x.core.a->flagC, c.carryOut);
    }
    // Without flags the same amounts; R2 is read before it is written (LSL R2, R1, R2).
    x.s().op[0] = 2;
    x.r(1) = 1;
    x.r(2) = 4;
    x.Run(HandlerTable[HT_LSL_RR + 14]);
    EXPECT_EQ(x.r(2), 0x10u);
}

TEST(ArmHandlerFrame, AdditionAndSubtractionFlags) {
    struct Case {
        u32 table, rn, op2, carryIn, result, nzcv;
    };
    const Case cases[] = {
        {HT_ADD_IMM_S, 0xFFFFFFFF, 1, 0, 0, 0x6},            // Z C
        {HT_ADD_IMM_S, 0x7FFFFFFF, 1, 0, 0x80000000, 0x9},   // N V
        {HT_ADD_IMM_S, 0x80000000, 0x80000000, 0, 0, 0x7},   // Z C V
        {HT_ADD_IMM_S, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFE, 0xA},
        {HT_ADC_IMM_S, 0xFFFFFFFF, 0, 1, 0, 0x6},
        {HT_ADC_IMM_S, 0x7FFFFFFF, 0, 1, 0x80000000, 0x9},
        {HT_ADC_IMM_S, 0x80000000, 0x80000000, 0, 0, 0x7},
        {HT_ADC_IMM_S, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFF, 0xA},
        {HT_SUB_IMM_S, 5, 5, 0, 0, 0x6},
        {HT_SUB_IMM_S, 0, 1, 1, 0xFFFFFFFF, 0x8},
        {HT_SUB_IMM_S, 0x80000000, 1, 0, 0x7FFFFFFF, 0x3},
        {HT_SUB_IMM_S, 0x7FFFFFFF, 0xFFFFFFFF, 0, 0x80000000, 0x9},
        {HT_SUB_IMM_S, 0, 0x80000000, 0, 0x80000000, 0x9},
        {HT_SBC_IMM_S, 1, 0xFFFFFFFE, 1, 0, 0x6},  // SBCS #1: ADCS with NOT 1
        {HT_RSB_IMM_S, 5, 3, 0, 0xFFFFFFFE, 0x8},            // 3 - 5
        {HT_RSB_IMM_S, 1, 0x80000000, 0, 0x7FFFFFFF, 0x3},
        {HT_RSC_IMM_S, 0xFFFFFFFF, 0x7FFFFFFF, 1, 0x80000000, 0x9},
        {HT_RSC_IMM_S, 0xFFFFFFFF, 0x7FFFFFFF, 0, 0x7FFFFFFF, 0x0},
        {HT_RSC_IMM_S, 0, 0x80000000, 0, 0x7FFFFFFF, 0x3},
    };
    Exec x;
    for (const Case& c : cases) {
        x.s().op[0] = 0;
        x.s().op[1] = 1;
        x.s().imm = c.op2;
        x.r(1) = c.rn;
        SetNzcv(x.core.a, c.carryIn ? 2 : 0);
        x.Run(HandlerTable[c.table + 14]);
        EXPECT_EQ(x.r(0), c.result) << std::hex << c.rn << " " << c.op2;
        EXPECT_EQ(x.nzcv(), c.nzcv) << std::hex << c.rn << " " << c.op2;
    }
    // NEGS: 0 gives Z C, 0x80000000 gives N V, 1 gives N.
    for (auto [rn, result, nzcv] : {std::tuple<u32, u32, u32>{0, 0, 0x6}, {0x80000000, 0x80000000, 0x9}, {1, 0xFFFFFFFF, 0x8}}) {
        x.r(1) = rn;
        x.Run(HandlerTable[HT_NEG_S + 14]);
        EXPECT_EQ(x.r(0), result);
        EXPECT_EQ(x.nzcv(), nzcv);
    }
}

TEST(ArmHandlerFrame, CompareNegativeImmediatesThatAreTheirOwnNegation) {
    Exec x;
    x.s().op[0] = 1;
    for (u32 rn : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        x.r(1) = rn;
        x.s().imm = 0;  // CMN Rn, #0: N Z from Rn, C and V clear
        SetNzcv(x.core.a, 0xB);
        x.Run(HX_CMN_IMM[14]);
        EXPECT_EQ(x.core.a->nzValue, rn);
        EXPECT_EQ(x.core.a->flagC, 0u);
        EXPECT_EQ(x.core.a->flagV, 0u);
        x.s().imm = 0x80000000;  // CMN Rn, #0x80000000: C and V both bit 31 of Rn
        x.Run(HX_CMN_IMM[14]);
        EXPECT_EQ(x.core.a->nzValue, rn ^ 0x80000000u);
        EXPECT_EQ(x.core.a->flagC, rn >> 31);
        EXPECT_EQ(x.core.a->flagV, rn >> 31);
    }
}

TEST(ArmHandlerFrame, LogicalImmediatesTakeTheirCarryFromTheMark) {
    Exec x;
    x.s().op[0] = 0;
    x.s().op[1] = 1;
    x.r(1) = 0xFFFFFFFF;
    // Not rotated: carry unchanged.
    x.s().imm = 0xFF;
    x.s().immCarry = 0;
    SetNzcv(x.core.a, 2);
    x.Run(HandlerTable[HT_AND_IMM_S + 14]);
    EXPECT_EQ(x.core.a->flagC, 1u);
    // Rotated: bit 31 of the immediate.
    x.s().imm = 0x3F000000;
    x.s().immCarry = 1;
    x.Run(HandlerTable[HT_AND_IMM_S + 14]);
    EXPECT_EQ(x.core.a->flagC, 0u);
    // Complemented (BICS #0xFF000000): the carry is bit 31 as written, 1.
    x.s().imm = 0x00FFFFFF;
    x.s().immCarry = 2;
    x.Run(HandlerTable[HT_AND_IMM_S + 14]);
    EXPECT_EQ(x.r(0), 0x00FFFFFFu);
    EXPECT_EQ(x.core.a->flagC, 1u);
    EXPECT_EQ(x.core.a->flagV, 0u);
}

TEST(ArmHandlerFrame, OperandsAreReadBeforeTheDestinationIsWritten) {
    Exec x;
    x.s().op[0] = x.s().op[1] = x.s().op[2] = 3;
    x.r(3) = 21;
    x.Run(HandlerTable[HT_ADD_REG + 14 * 5 + 4]);
    EXPECT_EQ(x.r(3), 42u);
    x.s().op[3] = 3;  // ADD R3, R3, R3, LSL R3
    x.r(3) = 2;
    x.Run(HandlerTable[HT_ADD_RSR + 14 * 4 + 0]);
    EXPECT_EQ(x.r(3), 10u);
    // SUBS R3, R3, R3: 0, C set, V clear.
    x.r(3) = 0x80000000;
    x.Run(HandlerTable[HT_SUB_REG_S + 14 * 5 + 4]);
    EXPECT_EQ(x.r(3), 0u);
    EXPECT_EQ(x.nzcv(), 0x6u);
}

TEST(ArmHandlerFrame, SelectsWriteTheirDestinationEitherWay) {
    Exec x;
    x.s().op[0] = 0;
    x.s().op[1] = 16;  // ZR
    x.s().op[2] = 16;
    x.r(0) = 0x55;
    SetNzcv(x.core.a, 0x4);  // Z: NE fails
    x.Run(HandlerTable[HT_CSINC + 1]);
    EXPECT_EQ(x.r(0), 1u);  // CSET
    EXPECT_EQ(x.core.a->instructionStatus, u32{STATUS_SKIPPED});
    EXPECT_EQ(x.core.a->pc, 0x104u);
    x.Run(HandlerTable[HT_CSINV + 1]);
    EXPECT_EQ(x.r(0), 0xFFFFFFFFu);
    x.Run(HandlerTable[HT_CSINC + 0]);  // EQ holds: Rn, the zero register
    EXPECT_EQ(x.r(0), 0u);
    EXPECT_EQ(x.core.a->instructionStatus, u32{STATUS_EXECUTED});
    x.s().op[2] = 2;
    x.r(2) = 0x80000000;
    x.Run(HandlerTable[HT_CSNEG + 1]);
    EXPECT_EQ(x.r(0), 0x80000000u);
    x.r(2) = 0xFFFFFFFF;
    x.Run(HandlerTable[HT_CSINC + 1]);
    EXPECT_EQ(x.r(0), 0u);
    EXPECT_EQ(x.nzcv(), 0x4u);  // never a flag
}

TEST(ArmHandlerFrame, BitFieldInsertAndClear) {
    Exec x;
    x.s().op[0] = 0;
    x.s().op[1] = 1;
    x.s().op[2] = 8;
    x.s().imm = 0x0000FF00;  // lsb 8, msb 15
    x.r(0) = 0xFFFFFFFF;
    x.r(1) = 0xAB;
    x.Run(HandlerTable[HT_BFI + 14]);
    EXPECT_EQ(x.r(0), 0xFFFFABFFu);
    x.s().op[2] = 31;  // lsb = msb = 31: only bit 31 from bit 0 of Rn
    x.s().imm = 0x80000000;
    x.r(0) = 0;
    x.r(1) = 1;
    x.Run(HandlerTable[HT_BFI + 14]);
    EXPECT_EQ(x.r(0), 0x80000000u);
    // BFC lsb 4, msb 7 runs on AND immediate with the complemented mask.
    x.s().op[1] = 0;
    x.s().imm = ~0xF0u;
    x.r(0) = 0xFFFFFFFF;
    SetNzcv(x.core.a, 0x2);
    x.Run(HandlerTable[HT_AND_IMM + 14]);
    EXPECT_EQ(x.r(0), 0xFFFFFF0Fu);
    EXPECT_EQ(x.nzcv(), 0x2u);
}

TEST(ArmHandlerFrame, MovtKeepsTheLowerHalf) {
    Exec x;
    x.s().op[0] = 1;
    x.s().imm = 0xFFFF0000;
    x.r(1) = 0x12345678;
    x.Run(HandlerTable[HT_MOVT + 14]);
    EXPECT_EQ(x.r(1), 0xFFFF5678u);
}
