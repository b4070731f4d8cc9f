#pragma once
/// Bodies of the data-processing handlers (add, subtract, compare, logical, test, move,
/// shift, bit-field insert, conditional select, constant and PC moves) and the alias templates through which handler_table.tbl names
/// their members. A member is Handler<Body, C, Len> (handler_frame.h).
///
/// Slot fields: op[0] to op[3] register numbers (as a rule destination, first source,
/// second source, shift register; the compares and tests have no destination and start
/// with Rn), `imm` the decoded immediate, op[4] the immediate shift amount.

#include "handler_frame.h"

namespace armexec {

/// The operations of the generic data-processing body. The first six are additions
/// a + b + k in the ARM sense (subtraction is a + NOT b + 1), with the arithmetic flags;
/// the rest are bitwise, with N, Z and the shifter carry-out.
enum Alu : int { ADD, ADC, SUB, SBC, RSB, RSC, AND, BIC, EOR, ORR, ORN, MOV, MVN };

constexpr bool IsLogical(int op) { return op >= AND; }

/// Dst = A op B. S selects flag setting. All operands (and C for ADC, SBC, RSC and RRX)
/// are read before anything is written, so Rd may equal any source. As the second of a
/// pair, the operands of Feed are `fed` (the first's result); as the first, the result
/// also goes to `*result`.
template <int Op, class Dst, class A, class B, bool S>
struct Dp {
    static constexpr int kFedA = FedSlotByte<A>(), kFedB = FedSlotByte<B>();
    template <int Len, int Feed = kFeedNone>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s, u32 fed = 0, u32* result = nullptr) {
        static_assert(!(Feed & kFeedA) || kFedA >= 0, "a fed first operand reads a register");
        static_assert(!(Feed & kFeedB) || kFedB >= 0, "a fed operand 2 reads a register");
        constexpr bool kLogicFlags = S && IsLogical(Op);
        u32 carry = a->flagC;
        const u32 x = OperandOf<A, (Feed & kFeedA) != 0, false>(a, s, carry, fed);
        const u32 y = OperandOf<B, (Feed & kFeedB) != 0, kLogicFlags>(a, s, carry, fed);
        u32 r = 0;
        if constexpr (Op == ADD) r = AddWithCarry<S>(*a, x, y, 0);
        if constexpr (Op == ADC) r = AddWithCarry<S>(*a, x, y, a->flagC);
        if constexpr (Op == SUB) r = Subtract<S>(*a, x, y);
        if constexpr (Op == SBC) r = AddWithCarry<S>(*a, x, ~y, a->flagC);
        if constexpr (Op == RSB) r = Subtract<S>(*a, y, x);
        if constexpr (Op == RSC) r = AddWithCarry<S>(*a, y, ~x, a->flagC);
        if constexpr (IsLogical(Op)) {
            if constexpr (Op == AND) r = x & y;
            if constexpr (Op == BIC) r = x & ~y;
            if constexpr (Op == EOR) r = x ^ y;
            if constexpr (Op == ORR) r = x | y;
            if constexpr (Op == ORN) r = x | ~y;
            if constexpr (Op == MOV) r = y;
            if constexpr (Op == MVN) r = ~y;
            if constexpr (S) {
                a->nzValue = r;
                a->flagC = static_cast<u8>(carry);
            }
        }
        Dst::Set(a, s, r);
        if (result != nullptr) *result = r;
        return Continue<Len>(a, s);
    }
};

/// Where a data-processing write of the PC goes. An A32 one (Interwork) is a BX from
/// ARMv7 on: bit 0 selects Thumb (taken by SetAluPcState after the look-up); on the older
/// cores it branches within A32 to the word the value points into. A 16-bit Thumb one
/// stays in Thumb state with bit 0 cleared.
template <bool Interwork>
ARMEXEC_INLINE u32 AluPcTarget(const Sim* a, u32 value) {
    if constexpr (Interwork) return a->Has(ARMPROP_V7) ? value & ~1u : value & ~3u;
    return value & ~1u;
}
template <bool Interwork>
ARMEXEC_INLINE void SetAluPcState(Sim* a, u32 value) {
    if constexpr (Interwork)
        if (a->Has(ARMPROP_V7)) a->thumb = static_cast<u8>(value & 1);
}

/// Branch to A + B: the ADD-to-PC members, A32 (Interwork) and 16-bit. The target's slot
/// is looked up at every execution, so nothing stale is kept; a target outside the code
/// regions halts in JumpSlot.
template <class A, class B, bool Interwork>
struct AddToPc {
    static constexpr bool kWindowed = true;
    static constexpr bool kJumps = true;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 carry = 0;
        const u32 sum = A::template Get<false>(a, s, carry) + B::template Get<false>(a, s, carry);
        const u32 target = AluPcTarget<Interwork>(a, sum);
        JumpTarget<Slow> jump;
        if (!jump.Find(a, target)) return nullptr;
        SetAluPcState<Interwork>(a, sum);
        return jump.Take(a, s, target);
    }
};

/// MOV PC, Rm (Rm in op[1]), A32 (Interwork) and 16-bit, as ADD to PC.
template <bool Interwork>
struct MovToPc {
    static constexpr bool kWindowed = true;
    static constexpr bool kJumps = true;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 v = a->r[s->op[1]];
        const u32 target = AluPcTarget<Interwork>(a, v);
        JumpTarget<Slow> jump;
        if (!jump.Find(a, target)) return nullptr;
        SetAluPcState<Interwork>(a, v);
        return jump.Take(a, s, target);
    }
};

/// MOVT: the upper half from `imm` (already in bits 31-16), the lower half kept.
struct MovtBody {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32& rd = a->r[s->op[0]];
        rd = s->imm | (rd & 0xFFFF);
        return Continue<Len>(a, s);
    }
};

/// BFI: the low bits of op[1], shifted to the field's lsb (op[2]), replace the field
/// given by the mask in `imm`.
struct BfiBody {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32& rd = a->r[s->op[0]];
        const u32 inserted = (a->r[s->op[1]] << (s->op[2] & 31)) & s->imm;
        rd = (rd & ~s->imm) | inserted;
        return Continue<Len>(a, s);
    }
};

/// Kinds of the conditional selects.
enum SelectKind : int { CSEL = 0, CSINC, CSINV, CSNEG };

/// CSEL, CSINC, CSINV, CSNEG with select condition C: op[0] = op[1] when C holds, else
/// the alternative from op[2] (with status 5). Always writes op[0]; never sets flags.
/// Register 16 reads as zero. Installed as Handler<Select<Kind, C>, AL, 4>.
template <int Kind, int C>
struct Select {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if (ConditionHolds<C>(*a)) {
            a->r[s->op[0]] = a->r[s->op[1]];
        } else {
            const u32 m = a->r[s->op[2]];
            u32 v = m;
            if constexpr (Kind == CSINC) v = m + 1;
            if constexpr (Kind == CSINV) v = ~m;
            if constexpr (Kind == CSNEG) v = 0u - m;
            a->r[s->op[0]] = v;
            a->instructionStatus = STATUS_SKIPPED;
        }
        return Continue<Len>(a, s);
    }
};

// ---- Members, as handler_table.tbl names them ----------------------------------------
// C condition code, K shift kind (0-4) or shift type (0-3), S flag setting (0/1),
// L length in bytes.

/// Rd = Rn op imm (op[0], op[1]).
template <int Op, int C, int S, int L = 4>
using DpImm = Handler<Dp<Op, WriteReg<0>, Reg<1>, Imm, S>, C, L>;
/// Rd = Rn op (Rm shifted by an immediate): op[0], op[1], op[2], amount op[4].
template <int Op, int C, int K, int S>
using DpReg = Handler<Dp<Op, WriteReg<0>, Reg<1>, ShiftImm<K, 2>, S>, C, 4>;
/// Rd = Rn op (Rm shifted by Rs): op[0] to op[3].
template <int Op, int C, int K, int S>
using DpRsr = Handler<Dp<Op, WriteReg<0>, Reg<1>, ShiftReg<K, 2>, S>, C, 4>;
/// 16-bit Rd = Rn op Rm, unshifted: op[0], op[1], op[2].
template <int Op, int C, int S>
using Dp16 = Handler<Dp<Op, WriteReg<0>, Reg<1>, Reg<2>, S>, C, 2>;
/// Rd = 0 - Rn: op[0], op[1].
template <int C, int S, int L>
using Neg = Handler<Dp<RSB, WriteReg<0>, Reg<1>, Zero, S>, C, L>;

/// Flags of Rn op imm, no destination: op[0], imm. CMP is SUB, CMN ADD, TST AND, TEQ EOR.
template <int Op, int C, int L = 4>
using TestImm = Handler<Dp<Op, NoWrite, Reg<0>, Imm, true>, C, L>;
/// Flags of Rn op (Rm shifted by an immediate): op[0], op[1], amount op[4].
template <int Op, int C, int K>
using TestReg = Handler<Dp<Op, NoWrite, Reg<0>, ShiftImm<K, 1>, true>, C, 4>;
/// Flags of Rn op (Rm shifted by Rs): op[0], op[1], op[2].
template <int Op, int C, int K>
using TestRsr = Handler<Dp<Op, NoWrite, Reg<0>, ShiftReg<K, 1>, true>, C, 4>;
/// 16-bit flags of Rn op Rm: op[0], op[1].
template <int Op, int C>
using Test16 = Handler<Dp<Op, NoWrite, Reg<0>, Reg<1>, true>, C, 2>;

/// Branch to Rn + (Rm shifted), interworking: op[1], op[2].
template <int C, int K>
using AddPcReg = Handler<AddToPc<Reg<1>, ShiftImm<K, 2>, true>, C, 4>;
/// 16-bit branch to op[1] + op[2].
template <int C>
using AddPc16 = Handler<AddToPc<Reg<1>, Reg<2>, false>, C, 2>;
/// SP = SP + imm (the SUB forms store the negated immediate).
template <int C, int L>
using SpAdjust = Handler<Dp<ADD, WriteFixed<13>, Fixed<13>, Imm, false>, C, L>;
/// 16-bit ADD SP, Rm: SP = SP + op[0].
template <int C>
using AddSpReg16 = Handler<Dp<ADD, WriteFixed<13>, Fixed<13>, Reg<0>, false>, C, 2>;
/// 16-bit ADD Rdm, SP, Rdm: op[0] = op[0] + SP.
template <int C>
using AddRegSp16 = Handler<Dp<ADD, WriteReg<0>, Reg<0>, Fixed<13>, false>, C, 2>;

/// MOV or MVN Rd, Rm shifted by an immediate: op[0], op[1], amount op[4].
template <int Op, int C, int K, int S, int L = 4>
using MoveReg = Handler<Dp<Op, WriteReg<0>, Zero, ShiftImm<K, 1>, S>, C, L>;
/// MVN Rd, Rm shifted by Rs: op[0], op[1], op[2].
template <int C, int K, int S>
using MvnRsr = Handler<Dp<MVN, WriteReg<0>, Zero, ShiftReg<K, 1>, S>, C, 4>;
/// 16-bit MVN Rd, Rm: op[0], op[1].
template <int C, int S>
using Mvn16 = Handler<Dp<MVN, WriteReg<0>, Zero, Reg<1>, S>, C, 2>;
/// Flag-setting MOV/MVN of an immediate: Rd = imm, N and Z, C by immCarry.
template <int C>
using MovImmS = Handler<Dp<MOV, WriteReg<0>, Zero, Imm, true>, C, 4>;
/// Rd = a value fixed at decode (immediates, addresses, literals, constant registers).
template <int C, int L>
using Constant = Handler<Dp<MOV, WriteReg<0>, Zero, ImmPlain, false>, C, L>;
/// 16-bit MOVS Rd, #imm8: N and Z, C and V unchanged.
template <int C>
using MovImmS16 = Handler<Dp<MOV, WriteReg<0>, Zero, ImmPlain, true>, C, 2>;
/// LSL/LSR/ASR/ROR Rd, Rn, Rm (value op[1], amount register op[2]).
template <int T, int C, int S, int L>
using ShiftByReg = Handler<Dp<MOV, WriteReg<0>, Zero, ShiftReg<T, 1>, S>, C, L>;
/// RRX Rd, Rm: op[0], op[1].
template <int C, int S>
using RrxMove = Handler<Dp<MOV, WriteReg<0>, Zero, Rrx<1>, S>, C, 4>;
template <int C>
using Movt = Handler<MovtBody, C, 4>;
template <int C, int Interwork, int L>
using MovPc = Handler<MovToPc<Interwork != 0>, C, L>;
template <int C>
using Bfi = Handler<BfiBody, C, 4>;
template <int Kind, int C>
using Sel = Handler<Select<Kind, C>, AL, 4>;

}  // namespace armexec
