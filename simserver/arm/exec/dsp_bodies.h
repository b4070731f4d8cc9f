#pragma once
/// Bodies of the saturating and packed-data handlers: SSAT, USAT and their two-lane
/// forms, QADD, QSUB, QDADD, QDSUB, the 36 parallel add and subtract forms, SEL, USAD8,
/// USADA8, PKHBT and PKHTB, with the alias templates that handler_table.tbl names.
///
/// Slot fields: op[0] Rd; op[1] and op[2] the sources in the order the handler combines
/// them (parallel forms, SEL, PKH, USAD: Rn, Rm; QADD and the like: Rm, Rn); op[3] Ra of
/// USADA8. Saturate forms: op[1] the register saturated, `imm` the shift amount, the
/// bounds in `link.w` (SSAT, USAT) or `link.h` (the two-lane forms), as signed numbers.
///
/// State: Q (ARM32CPU::flagQ) is sticky: set when a result saturates, never cleared here.
/// GE (ARM32CPU::flagGE, bits 3-0 one per byte lane) is written whole by every signed or
/// unsigned modular parallel form, a halfword lane setting its two bits alike, and read by
/// SEL; the saturating and halving forms leave it alone.

#include "handler_frame.h"

namespace armexec {

ARMEXEC_INLINE s64 Clamp(s64 v, s64 lo, s64 hi) { return v < lo ? lo : v > hi ? hi : v; }

/// Signed 32-bit saturation of v, setting Q when it saturates.
ARMEXEC_INLINE u32 SignedSat32(Sim* a, s64 v) {
    const s64 c = Clamp(v, INT32_MIN, INT32_MAX);
    if (c != v) a->flagQ = 1;
    return static_cast<u32>(c);
}

/// SSAT, USAT: the shifted operand (LSL, or ASR when Asr) clamped to the decoded bounds.
template <bool Asr>
struct Saturate {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 x = a->r[s->op[1]];
        const u32 n = s->imm & 31;
        const s64 v = Asr ? s64{static_cast<s32>(x) >> n} : s64{static_cast<s32>(x << n)};
        const s64 c = Clamp(v, static_cast<s32>(s->link.w[0]), static_cast<s32>(s->link.w[1]));
        if (c != v) a->flagQ = 1;
        a->r[s->op[0]] = static_cast<u32>(c);
        return Continue<Len>(a, s);
    }
};

/// SSAT16, USAT16: each signed halfword clamped to the decoded bounds.
struct Saturate16 {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 x = a->r[s->op[1]];
        const s64 lo = static_cast<s16>(s->link.h[0]), hi = static_cast<s16>(s->link.h[1]);
        const s64 v0 = static_cast<s16>(x), v1 = static_cast<s16>(x >> 16);
        const s64 c0 = Clamp(v0, lo, hi), c1 = Clamp(v1, lo, hi);
        if (c0 != v0 || c1 != v1) a->flagQ = 1;
        a->r[s->op[0]] = (static_cast<u32>(c0) & 0xFFFF) | static_cast<u32>(c1) << 16;
        return Continue<Len>(a, s);
    }
};

/// QADD, QSUB, QDADD, QDSUB: op[1] (Rm) plus or minus op[2] (Rn), doubled with saturation
/// first for the D forms; Q when either step saturates.
template <bool Sub, bool Double>
struct SatAddSub {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const s64 x = static_cast<s32>(a->r[s->op[1]]);
        s64 y = static_cast<s32>(a->r[s->op[2]]);
        if constexpr (Double) y = static_cast<s32>(SignedSat32(a, 2 * y));
        a->r[s->op[0]] = SignedSat32(a, Sub ? x - y : x + y);
        return Continue<Len>(a, s);
    }
};

/// Lane operations of the parallel forms: lane i of Rn with lane i of Rm, except ASX and
/// SAX, which pair each halfword of Rn with the other halfword of Rm (ASX: low lane
/// subtracts, high lane adds; SAX the other way round).
enum ParallelOp : int { P_ADD16, P_ASX, P_SAX, P_SUB16, P_ADD8, P_SUB8 };
/// Kinds: signed and unsigned modular (with GE), signed and unsigned saturating, signed and
/// unsigned halving.
enum ParallelKind : int { P_S, P_U, P_Q, P_UQ, P_SH, P_UH };

template <int Kind, int Op>
struct Parallel {
    static constexpr bool kSigned = Kind == P_S || Kind == P_Q || Kind == P_SH;
    static constexpr int kWidth = (Op == P_ADD8 || Op == P_SUB8) ? 8 : 16;
    static constexpr int kLanes = 32 / kWidth;

    static ARMEXEC_INLINE s32 Lane(u32 x, int i) {
        const u32 v = (x >> (i * kWidth)) & ((1u << kWidth) - 1);
        if constexpr (!kSigned) return static_cast<s32>(v);
        return static_cast<s32>(v << (32 - kWidth)) >> (32 - kWidth);
    }

    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 n = a->r[s->op[1]];
        const u32 m = a->r[s->op[2]];
        u32 result = 0, ge = 0;
        for (int i = 0; i < kLanes; ++i) {
            const bool crossed = Op == P_ASX || Op == P_SAX;
            const s32 x = Lane(n, i);
            const s32 y = Lane(m, crossed ? 1 - i : i);
            const bool add = Op == P_ADD16 || Op == P_ADD8 || (Op == P_ASX && i == 1) || (Op == P_SAX && i == 0);
            s32 r = add ? x + y : x - y;
            bool geLane = false;
            if constexpr (Kind == P_S) geLane = r >= 0;
            if constexpr (Kind == P_U) geLane = add ? r >= (1 << kWidth) : r >= 0;
            if constexpr (Kind == P_Q) r = static_cast<s32>(Clamp(r, -(1 << (kWidth - 1)), (1 << (kWidth - 1)) - 1));
            if constexpr (Kind == P_UQ) r = static_cast<s32>(Clamp(r, 0, (1 << kWidth) - 1));
            if constexpr (Kind == P_SH || Kind == P_UH) r >>= 1;  // arithmetic: the sum has kWidth + 1 bits
            result |= (static_cast<u32>(r) & ((1u << kWidth) - 1)) << (i * kWidth);
            if (geLane) ge |= (kWidth == 8 ? 1u : 3u) << (i * kWidth / 8);
        }
        if constexpr (Kind == P_S || Kind == P_U) a->flagGE = static_cast<u8>(ge);
        a->r[s->op[0]] = result;
        return Continue<Len>(a, s);
    }
};

/// SEL: byte i from Rn when GE bit i is set, else from Rm.
struct SelectBytes {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 mask = 0;
        for (int i = 0; i < 4; ++i)
            if (a->flagGE & (1u << i)) mask |= 0xFFu << (8 * i);
        a->r[s->op[0]] = (a->r[s->op[1]] & mask) | (a->r[s->op[2]] & ~mask);
        return Continue<Len>(a, s);
    }
};

/// USAD8 and USADA8 (Accumulate: plus Ra in op[3]): the sum of the absolute differences of
/// the four unsigned bytes.
template <bool Accumulate>
struct SumAbsDiff {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 n = a->r[s->op[1]];
        const u32 m = a->r[s->op[2]];
        u32 sum = Accumulate ? a->r[s->op[3]] : 0;
        for (int i = 0; i < 32; i += 8) {
            const s32 d = static_cast<s32>((n >> i) & 0xFF) - static_cast<s32>((m >> i) & 0xFF);
            sum += static_cast<u32>(d < 0 ? -d : d);
        }
        a->r[s->op[0]] = sum;
        return Continue<Len>(a, s);
    }
};

/// PKHBT (Rn low, Rm LSL op[4] high) and PKHTB (Rn high, Rm ASR op[4] low, 1 to 32).
template <bool TopBottom>
struct PackHalfwords {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 n = a->r[s->op[1]];
        const u32 m = a->r[s->op[2]];
        const u32 sh = s->op[4];
        if constexpr (TopBottom) {
            const u32 low = static_cast<u32>(s64{static_cast<s32>(m)} >> sh) & 0xFFFF;
            a->r[s->op[0]] = (n & 0xFFFF0000u) | low;
        } else {
            a->r[s->op[0]] = (n & 0xFFFF) | ((m << (sh & 31)) & 0xFFFF0000u);
        }
        return Continue<Len>(a, s);
    }
};

// ---- Members, as handler_table.tbl names them ----------------------------------------

template <int Asr, int C>
using SatH = Handler<Saturate<Asr != 0>, C, 4>;
template <int C>
using Sat16H = Handler<Saturate16, C, 4>;
template <int Sub, int Double, int C>
using QAddSubH = Handler<SatAddSub<Sub != 0, Double != 0>, C, 4>;
template <int Kind, int Op, int C>
using ParallelH = Handler<Parallel<Kind, Op>, C, 4>;
template <int C>
using SelH = Handler<SelectBytes, C, 4>;
template <int Accumulate, int C>
using UsadH = Handler<SumAbsDiff<Accumulate != 0>, C, 4>;
template <int TopBottom, int C>
using PkhH = Handler<PackHalfwords<TopBottom != 0>, C, 4>;

}  // namespace armexec
