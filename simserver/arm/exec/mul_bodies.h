#pragma once
/// Bodies of the multiply and divide handlers and the alias templates through which
/// handler_table.tbl names their members (Handler<Body, C, Len>, handler_frame.h).
///
/// Slot fields by role, shared by the A32 and 32-bit Thumb forms:
///   word result (MUL, MLA, MLS, halfword, dual, most-significant-word, SDIV, UDIV):
///     op[0] Rd, op[1] Rn, op[2] Rm, op[3] Ra (accumulating forms);
///   long result (SMULL ... UMAAL, SMLALxy, SMLALD, SMLSLD):
///     op[0] RdLo, op[1] RdHi, op[2] Rn, op[3] Rm.
/// Every operand is read before anything is written, so a destination that is also a
/// source contributes its old value. The 64-bit forms write RdLo first, then RdHi.
///
/// Flags: the flag-setting word multiplies set N and Z from the result; the flag-setting
/// long ones set N from bit 63 and Z from the whole 64-bit result (the lazy word gets the
/// high half with bit 0 forced to 1 when the result is not 0). C and V never change.
/// The halfword and dual forms that accumulate set the sticky Q flag on a signed
/// overflow of the 32-bit result; nothing else here touches Q.

#include "handler_frame.h"

namespace armexec {

/// Signed halfword of x: the low one, or the top one when Top.
template <bool Top>
ARMEXEC_INLINE s32 HalfOf(u32 x) {
    return static_cast<s16>(Top ? x >> 16 : x);
}

/// Operations with a 32-bit result. B/T pick the bottom or top halfword of Rn, then Rm.
enum WordMulOp : int {
    WM_MUL, WM_MLA, WM_MLS,
    WM_SMULBB, WM_SMULBT, WM_SMULTB, WM_SMULTT,
    WM_SMLABB, WM_SMLABT, WM_SMLATB, WM_SMLATT,
    WM_SMULWB, WM_SMULWT, WM_SMLAWB, WM_SMLAWT,
    WM_SMUAD, WM_SMUADX, WM_SMUSD, WM_SMUSDX,
    WM_SMLAD, WM_SMLADX, WM_SMLSD, WM_SMLSDX,
    WM_SMMUL,  // rounding constant (0 or 0x80000000) in `imm`: SMMUL and SMMULR
    WM_SMMLA, WM_SMMLAR, WM_SMMLS, WM_SMMLSR,
};

/// Stores a 64-bit signed sum into Rd; Q = 1 when it does not fit in 32 bits.
ARMEXEC_INLINE u32 SaturationCheck(Sim* a, s64 v) {
    if (v != static_cast<s32>(v)) a->flagQ = 1;
    return static_cast<u32>(v);
}

template <int Op, bool S>
struct WordMul {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 n = a->r[s->op[1]];
        const u32 m = a->r[s->op[2]];
        const u32 ra = a->r[s->op[3] & 15];  // 3-register forms leave op[3] unused
        const s64 acc = static_cast<s32>(ra);
        const u32 mx = (Op == WM_SMUADX || Op == WM_SMUSDX || Op == WM_SMLADX || Op == WM_SMLSDX) ? RotateRight(m, 16) : m;
        u32 r = 0;
        if constexpr (Op == WM_MUL) r = n * m;
        if constexpr (Op == WM_MLA) r = n * m + ra;
        if constexpr (Op == WM_MLS) r = ra - n * m;
        if constexpr (Op >= WM_SMULBB && Op <= WM_SMLATT) {
            constexpr int k = (Op - WM_SMULBB) & 3;
            const s32 p = HalfOf<(k & 2) != 0>(n) * HalfOf<(k & 1) != 0>(m);
            if constexpr (Op <= WM_SMULTT) r = static_cast<u32>(p);
            else r = SaturationCheck(a, p + acc);
        }
        if constexpr (Op >= WM_SMULWB && Op <= WM_SMLAWT) {
            constexpr bool top = Op == WM_SMULWT || Op == WM_SMLAWT;
            const s64 p = (s64{static_cast<s32>(n)} * HalfOf<top>(m)) >> 16;
            if constexpr (Op <= WM_SMULWT) r = static_cast<u32>(p);
            else r = SaturationCheck(a, p + acc);
        }
        if constexpr (Op >= WM_SMUAD && Op <= WM_SMLSDX) {
            const s64 p1 = s64{HalfOf<false>(n)} * HalfOf<false>(mx);
            const s64 p2 = s64{HalfOf<true>(n)} * HalfOf<true>(mx);
            constexpr bool sub = Op == WM_SMUSD || Op == WM_SMUSDX || Op == WM_SMLSD || Op == WM_SMLSDX;
            const s64 d = sub ? p1 - p2 : p1 + p2;
            if constexpr (Op <= WM_SMUSDX) r = sub ? static_cast<u32>(d) : SaturationCheck(a, d);
            else r = SaturationCheck(a, d + acc);
        }
        if constexpr (Op >= WM_SMMUL) {
            // Exact in 64 bits modulo 2^64; the result is bits 63-32.
            const u64 p = static_cast<u64>(s64{static_cast<s32>(n)} * static_cast<s32>(m));
            u64 v = p + s->imm;
            if constexpr (Op == WM_SMMLA || Op == WM_SMMLAR) v = (u64{ra} << 32) + p;
            if constexpr (Op == WM_SMMLS || Op == WM_SMMLSR) v = (u64{ra} << 32) - p;
            if constexpr (Op == WM_SMMLAR || Op == WM_SMMLSR) v += 0x80000000u;
            r = static_cast<u32>(v >> 32);
        }
        if constexpr (S) a->nzValue = r;
        a->r[s->op[0]] = r;
        return Continue<Len>(a, s);
    }
};

/// Operations with a 64-bit result in RdHi:RdLo.
enum LongMulOp : int {
    LM_SMULL, LM_UMULL, LM_SMLAL, LM_UMLAL, LM_UMAAL,
    LM_SMLALBB, LM_SMLALBT, LM_SMLALTB, LM_SMLALTT,
    LM_SMLALD, LM_SMLALDX, LM_SMLSLD, LM_SMLSLDX,
};

template <int Op, bool S>
struct LongMul {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 lo = a->r[s->op[0]];
        const u32 hi = a->r[s->op[1]];
        const u32 n = a->r[s->op[2]];
        const u32 m = a->r[s->op[3]];
        const u64 acc = (u64{hi} << 32) | lo;
        const s64 sn = static_cast<s32>(n), sm = static_cast<s32>(m);
        u64 v = 0;
        if constexpr (Op == LM_SMULL) v = static_cast<u64>(sn * sm);
        if constexpr (Op == LM_UMULL) v = u64{n} * m;
        if constexpr (Op == LM_SMLAL) v = acc + static_cast<u64>(sn * sm);
        if constexpr (Op == LM_UMLAL) v = acc + u64{n} * m;
        if constexpr (Op == LM_UMAAL) v = u64{n} * m + lo + hi;  // never exceeds 2^64 - 1
        if constexpr (Op >= LM_SMLALBB && Op <= LM_SMLALTT) {
            constexpr int k = Op - LM_SMLALBB;
            v = acc + static_cast<u64>(s64{HalfOf<(k & 2) != 0>(n) * HalfOf<(k & 1) != 0>(m)});
        }
        if constexpr (Op >= LM_SMLALD) {
            const u32 mx = (Op == LM_SMLALDX || Op == LM_SMLSLDX) ? RotateRight(m, 16) : m;
            const s64 p1 = s64{HalfOf<false>(n)} * HalfOf<false>(mx);
            const s64 p2 = s64{HalfOf<true>(n)} * HalfOf<true>(mx);
            v = acc + static_cast<u64>(Op <= LM_SMLALDX ? p1 + p2 : p1 - p2);
        }
        if constexpr (S) a->nzValue = v == 0 ? 0u : static_cast<u32>(v >> 32) | 1u;
        a->r[s->op[0]] = static_cast<u32>(v);
        a->r[s->op[1]] = static_cast<u32>(v >> 32);
        return Continue<Len>(a, s);
    }
};

/// SDIV and UDIV: Rd = Rn / Rm truncated toward zero. A zero divisor gives 0, or halts
/// the run with the division-by-zero reason (PC and Rd unchanged) when the simulator traps
/// it. The most negative dividend over -1 gives the dividend, without a host division
/// (which would trap on the host).
template <bool Signed>
struct Divide {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 n = a->r[s->op[1]];
        const u32 m = a->r[s->op[2]];
        u32 q = 0;
        if (m == 0) {
            if (a->trapDivideByZero) {
                a->SyncAt(s);
                a->Halt(HALT_DIVISION_BY_ZERO, a->GetPC(), 0);
            }
        } else if constexpr (Signed) {
            q = (m == 0xFFFFFFFFu) ? 0u - n : static_cast<u32>(static_cast<s32>(n) / static_cast<s32>(m));
        } else {
            q = n / m;
        }
        a->r[s->op[0]] = q;
        return Continue<Len>(a, s);
    }
};

// ---- Members, as handler_table.tbl names them ----------------------------------------

template <int Op, int C, int S = 0, int L = 4>
using WordMulH = Handler<WordMul<Op, S != 0>, C, L>;
template <int Op, int C, int S = 0>
using LongMulH = Handler<LongMul<Op, S != 0>, C, 4>;
template <int Signed, int C>
using DivideH = Handler<Divide<Signed != 0>, C, 4>;

}  // namespace armexec
