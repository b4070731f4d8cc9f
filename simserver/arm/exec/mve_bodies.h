#pragma once
/// Bodies of the M-profile vector (MVE) handlers, the tail-predicated loop instructions and
/// the scalar long, saturating and rounding shifts, with the alias templates through which
/// handler_table.tbl names their members.
///
/// Predication variant P, chosen at decode from the VPT block state (ClassifyMveCmode):
/// 0 outside a block, lanes enabled by the tail mask; 1 inside one, lanes enabled by
/// VPR.P0 AND the tail mask; 2 as 1, after which VPR.P0 is complemented for the next
/// instruction of the block, whose letter differs. A vector result goes to its Q register
/// through WritePredicatedQ32/16/8 (variants 0/1/2); compares fold into VPR.P0.
///
/// Operands: a source Q register is the index of its element 0 in the register file seen
/// as an array of elements of the form's size (n x elements per register), a destination
/// written through the predicated writers its plain number, a core register its number
/// (16 the zero register). Every handler reads all its sources before it writes.
///
/// Z is the element size: elements of 1 << Z bytes, 16 >> Z of them per Q register.

#include <cfenv>
#include <cmath>

#include "neon_bodies.h"

namespace armexec {

// ---- Predication ----------------------------------------------------------------------

/// The byte lanes a variant-P instruction acts on.
template <int P>
ARMEXEC_INLINE u16 MveActiveLanes(const Sim* a) {
    if constexpr (P == 0) return a->banked.m.tailMask;
    else return static_cast<u16>(a->banked.m.tailMask & a->banked.m.vpr);
}

/// After a variant-P instruction that does not write through the Q writers: the flip.
template <int P>
ARMEXEC_INLINE void MveAfterLanes(Sim* a) {
    if constexpr (P == 2) a->banked.m.vpr = static_cast<u16>(~a->banked.m.vpr);
}

/// Writes a 16-byte result into Q register d under the variant's lanes.
template <int P>
ARMEXEC_INLINE void MveWriteQ(Sim* a, u32 d, const u8* r) {
    if constexpr (P == 0) a->WritePredicatedQ32(d, r);
    else if constexpr (P == 1) a->WritePredicatedQ16(d, r);
    else a->WritePredicatedQ8(d, r);
}

/// A compare result: lanes masked by the tail or by the predicate read as false, as the
/// architecture leaves their predicate bits clear.
template <int P>
ARMEXEC_INLINE void MveWriteVpr(Sim* a, u16 mask) {
    mask = static_cast<u16>(mask & a->banked.m.tailMask);
    if constexpr (P == 0) a->SetVPR(mask);
    else if constexpr (P == 1) a->AndVPR(mask);
    else a->NandVPR(mask);
}

/// All bits of the lanes of 1 << Z bytes whose bit is set in `lanes` (bit k lane k).
template <int Z>
ARMEXEC_INLINE u16 LaneBytes(u32 lanes) {
    u32 m = 0;
    for (u32 k = 0; k < (16u >> Z); ++k)
        if (lanes & (1u << k)) m |= ((1u << (1 << Z)) - 1) << (k << Z);
    return static_cast<u16>(m);
}

// ---- Vector compares ------------------------------------------------------------------

/// Compare conditions as the encodings number them.
enum MveCond : int { MC_EQ, MC_NE, MC_CS, MC_HI, MC_GE, MC_LT, MC_GT, MC_LE };

template <int FC, class T>
ARMEXEC_INLINE bool MveCondHolds(T x, T y) {
    if constexpr (FC == MC_EQ) return x == y;
    if constexpr (FC == MC_NE) return x != y;
    if constexpr (FC == MC_CS || FC == MC_GE) return x >= y;
    if constexpr (FC == MC_HI || FC == MC_GT) return x > y;
    if constexpr (FC == MC_LT) return x < y;
    if constexpr (FC == MC_LE) return x <= y;
}

inline bool IsSignallingNan32(u32 bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) && !(bits & 0x00400000u); }

/// Floating-point conditions: EQ and NE are quiet (only a signalling NaN raises invalid),
/// the ordered ones signal on any NaN; LT and LE also hold when the operands are unordered.
template <int FC>
ARMEXEC_INLINE bool MveFloatCondHolds(u32 xb, u32 yb) {
    float x, y;
    std::memcpy(&x, &xb, 4);
    std::memcpy(&y, &yb, 4);
    const bool unordered = std::isnan(x) || std::isnan(y);
    if constexpr (FC == MC_EQ || FC == MC_NE) {
        if (IsSignallingNan32(xb) || IsSignallingNan32(yb)) std::feraiseexcept(FE_INVALID);
        const bool eq = !unordered && x == y;
        return FC == MC_EQ ? eq : !eq;
    } else {
        if (unordered) {
            std::feraiseexcept(FE_INVALID);
            return FC == MC_LT || FC == MC_LE;
        }
        return MveCondHolds<FC>(x, y);
    }
}

/// VCMP and VPT: lane k of the element at op[0] against the one at op[1] (Scalar: the
/// core register op[1], truncated to the lane). F: binary32 lanes, flushed to zero.
template <int FC, int Z, int P, bool Scalar, bool F>
struct MveCompare {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        constexpr bool kSigned = FC >= MC_GE;
        using T = std::conditional_t<kSigned, SElem<Z>, UElem<Z>>;
        const T scalar = Scalar ? static_cast<T>(a->r[s->op[1]]) : T{0};
        u32 lanes = 0;
        for (u32 k = 0; k < (16u >> Z); ++k) {
            bool holds;
            if constexpr (F) {
                // Flush to zero: a subnormal operand compares as a zero, an input denormal.
                const auto flushed = [a](u32 bits) {
                    return IsSubnormal32(bits) ? (RaiseFlushedInput(a), bits & 0x80000000u) : bits;
                };
                const u32 x = flushed(GetLane<u32>(a, s->op[0] + k));
                const u32 y = flushed(Scalar ? a->r[s->op[1]] : GetLane<u32>(a, s->op[1] + k));
                holds = MveFloatCondHolds<FC>(x, y);
            } else {
                const T x = GetLane<T>(a, s->op[0] + k);
                const T y = Scalar ? scalar : GetLane<T>(a, s->op[1] + k);
                holds = MveCondHolds<FC>(x, y);
            }
            if (holds) lanes |= 1u << k;
        }
        MveWriteVpr<P>(a, LaneBytes<Z>(lanes));
        return Continue<Len>(a, s);
    }
};

/// VPNOT: VPR.P0 complemented; lanes outside the tail read as false.
template <int Z, int P>
struct MveVpnot {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MveWriteVpr<P>(a, static_cast<u16>(~a->banked.m.vpr));
        return Continue<Len>(a, s);
    }
};

/// VCTP: the low min(R[n], elements) lanes of 1 << Z bytes enabled in VPR.P0.
template <int Z, int P>
struct MveVctp {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 n = a->r[s->op[0]];
        const u32 elems = 16u >> Z;
        const u32 k = n < elems ? n : elems;
        MveWriteVpr<P>(a, static_cast<u16>(0xFFFFu >> ((elems - k) << Z)));
        return Continue<Len>(a, s);
    }
};

// ---- Tail-predicated loops --------------------------------------------------------------

/// The byte lanes of `count` remaining elements of size code `size` (1 8-bit .. 4 64-bit).
ARMEXEC_INLINE u16 TailMaskFor(u32 count, u32 size) {
    const u32 bytes = 1u << (size - 1);
    if (count >= (16u / bytes)) return 0xFFFF;
    return static_cast<u16>((1u << (count * bytes)) - 1);
}

/// Enters a tail-predicated loop of R[op0] elements of size code op1.
ARMEXEC_INLINE void EnterTailLoop(Sim* a, const DecodedSlot* s) {
    const u32 n = a->r[s->op[0]];
    a->r[14] = n;
    a->banked.m.tailMask = TailMaskFor(n, s->op[1]);
    a->banked.m.ltpSizePlus1 = s->op[1];
}

/// DLSTP.size LR, Rn.
struct DoLoopStartTail {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        EnterTailLoop(a, s);
        return Continue<Len>(a, s);
    }
};

/// WLSTP.size LR, Rn, label: no elements skips the loop, the state left as it was.
struct WhileLoopStartTail {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if (a->r[s->op[0]] == 0) return FollowLink(a, s);
        EnterTailLoop(a, s);
        return Continue<Len>(a, s);
    }
};

/// LETP LR, label: one vector of elements done; the last iteration leaves the loop and
/// ends tail predication. Without an active tail-predicated loop: usage fault.
struct LoopEndTail {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 size = a->banked.m.ltpSizePlus1;
        if (size == 0) {
            a->SyncAt(s);
            a->Halt(HALT_USAGE_FAULT, a->pc, 0);
        }
        const u32 perVector = 32u >> size;
        const u32 n = a->r[14];
        if (n <= perVector) {
            a->banked.m.ltpSizePlus1 = 0;
            a->banked.m.tailMask = 0xFFFF;
            return Continue<Len>(a, s);
        }
        a->r[14] = n - perVector;
        a->banked.m.tailMask = TailMaskFor(n - perVector, size);
        return FollowLink(a, s);
    }
};

/// LCTP: ends tail predication.
struct CancelTailPredication {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->banked.m.ltpSizePlus1 = 0;
        a->banked.m.tailMask = 0xFFFF;
        return Continue<Len>(a, s);
    }
};

// ---- Scalar long, saturating and rounding shifts ----------------------------------------

enum ScalarShiftOp : int {
    SS_ASRL_I, SS_LSLL_I, SS_LSRL_I, SS_ASRL_R, SS_LSLL_R,   // pairs, plain
    SS_SQRSHR, SS_UQRSHL, SS_SQSHL, SS_UQSHL, SS_SRSHR, SS_URSHR,  // one register
    SS_SQRSHRL, SS_UQRSHLL, SS_SQSHLL, SS_UQSHLL, SS_SRSHRL, SS_URSHRL  // pairs
};

/// floor((v + 2^(k-1)) / 2^k) for 1 <= k, exactly (k >= the width gives 0, or the
/// rounding carry of the top bit for unsigned values).
ARMEXEC_INLINE s128 RoundingShiftRight(s128 v, u32 k) {
    if (k == 0) return v;
    if (k >= 100) return 0;
    return (v + (s128{1} << (k - 1))) >> k;
}

/// Clamps v to [lo, hi]; a clamp sets Q.
ARMEXEC_INLINE s128 SaturateQ(Sim* a, s128 v, s128 lo, s128 hi) {
    if (v < lo) {
        a->flagQ = 1;
        return lo;
    }
    if (v > hi) {
        a->flagQ = 1;
        return hi;
    }
    return v;
}

/// The shift of one register or a register pair: op[0] Rda / RdaLo, op[1] Rm (one
/// register, by register) or RdaHi (pairs), op[2] Rm (pairs by register); `imm` the
/// count of the immediate forms or the saturation width (48 or 64) of the pair forms by
/// register. A register count is the signed low byte of Rm.
template <int Op>
struct ScalarShift {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        constexpr bool kPair = Op <= SS_LSLL_R || Op >= SS_SQRSHRL;
        constexpr bool kByRegister = Op == SS_ASRL_R || Op == SS_LSLL_R || Op == SS_SQRSHR || Op == SS_UQRSHL ||
                                     Op == SS_SQRSHRL || Op == SS_UQRSHLL;
        u32& lo = a->r[s->op[0]];
        u64 pair = 0;
        if constexpr (kPair) pair = (u64{a->r[s->op[1]]} << 32) | lo;
        const s128 sv = kPair ? s128{static_cast<s64>(pair)} : s128{static_cast<s32>(lo)};
        const s128 uv = kPair ? s128{pair} : s128{lo};
        int count = 0;
        if constexpr (kByRegister) count = static_cast<s8>(a->r[s->op[(Op == SS_SQRSHR || Op == SS_UQRSHL) ? 1 : 2]]);
        const u32 n = s->imm;
        const u32 k = static_cast<u32>(count < 0 ? -count : count);
        s128 r = 0;
        if constexpr (Op == SS_ASRL_I) r = sv >> n;
        if constexpr (Op == SS_LSLL_I) r = uv << n;
        if constexpr (Op == SS_LSRL_I) r = uv >> n;
        if constexpr (Op == SS_ASRL_R) r = count >= 0 ? sv >> (k > 63 ? 63 : k) : (k > 63 ? 0 : sv << k);
        if constexpr (Op == SS_LSLL_R) r = count >= 0 ? (k > 63 ? 0 : uv << k) : (k > 63 ? 0 : uv >> k);
        if constexpr (Op == SS_SQRSHR) {
            const u32 kk = k > 32 ? 32 : k;
            r = count > 0 ? RoundingShiftRight(sv, kk) : sv << kk;
            r = SaturateQ(a, r, INT32_MIN, INT32_MAX);
        }
        if constexpr (Op == SS_UQRSHL) {
            const u32 kk = k > 32 ? 32 : k;
            r = count >= 0 ? uv << kk : count < -32 ? 0 : RoundingShiftRight(uv, kk);
            r = SaturateQ(a, r, 0, UINT32_MAX);
        }
        if constexpr (Op == SS_SQSHL) r = SaturateQ(a, sv << n, INT32_MIN, INT32_MAX);
        if constexpr (Op == SS_UQSHL) r = SaturateQ(a, uv << n, 0, UINT32_MAX);
        if constexpr (Op == SS_SRSHR || Op == SS_SRSHRL) r = RoundingShiftRight(sv, n);
        if constexpr (Op == SS_URSHR || Op == SS_URSHRL) r = RoundingShiftRight(uv, n);
        if constexpr (Op == SS_SQSHLL) r = SaturateQ(a, sv << n, INT64_MIN, INT64_MAX);
        if constexpr (Op == SS_UQSHLL) r = SaturateQ(a, uv << n, 0, static_cast<s128>(UINT64_MAX));
        if constexpr (Op == SS_SQRSHRL) {
            // A left shift beyond every bound keeps only its sign (the value is clamped anyway).
            const u32 kk = k > 64 ? 64 : k;
            if (count > 0) r = kk >= 64 ? 0 : RoundingShiftRight(sv, kk);
            else r = sv == 0 ? 0 : kk >= 64 ? (sv < 0 ? -(s128{1} << 100) : (s128{1} << 100)) : sv << kk;
            const s128 bound = s128{1} << (n - 1);
            r = SaturateQ(a, r, -bound, bound - 1);
        }
        if constexpr (Op == SS_UQRSHLL) {
            if (count >= 0) r = uv == 0 ? 0 : k >= 64 ? (s128{1} << 100) : uv << k;
            else r = count < -64 ? 0 : RoundingShiftRight(uv, k);
            r = SaturateQ(a, r, 0, (s128{1} << n) - 1);
        }
        const u64 out = static_cast<u64>(r);
        lo = static_cast<u32>(out);
        if constexpr (kPair) a->r[s->op[1]] = static_cast<u32>(out >> 32);
        return Continue<Len>(a, s);
    }
};

// ---- Lane-wise arithmetic, bitwise operations, minimum and maximum ----------------------

enum MveBinaryOp : int {
    MB_ADD, MB_SUB, MB_MUL, MB_ABDS, MB_ABDU, MB_MAXS, MB_MAXU, MB_MINS, MB_MINU,
    MB_AND, MB_BIC, MB_ORR, MB_ORN, MB_EOR, MB_PSEL,
    MB_MLA, MB_MLAS,  ///< with a scalar: Qda + Qn * Rm, Qda * Qn + Rm
    MB_SHLS, MB_SHLU  ///< VSHL Qd, Qm, Qn: Qm shifted by Qn's signed low bytes
};

/// Qd (op[0]) = op(element op[1] + k, element op[2] + k) for every lane; with Scalar the
/// second operand is core register op[2], its low element bits, on every lane. The bitwise
/// ones work on 64-bit halves (op[1], op[2] then doubleword indexes); VPSEL takes each byte
/// from the first operand where VPR.P0 has its bit set, else from the second. VSHL by
/// vector shifts the second operand's lanes by the first's. VMLA and
/// VMLAS also read Qda (op[0]); their results are the low bits of the products, so the
/// signedness of the element type does not matter.
template <int Op, int Z, int P, int Scalar = 0>
struct MveBinary {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u8 r[16];
        if constexpr (Op == MB_PSEL) {
            const u32 p0 = a->banked.m.vpr;
            for (u32 b = 0; b < 16; ++b)
                r[b] = ((p0 >> b) & 1) ? GetLane<u8>(a, s->op[1] + b) : GetLane<u8>(a, s->op[2] + b);
        } else if constexpr (Op >= MB_AND && Op <= MB_EOR) {
            for (u32 h = 0; h < 2; ++h) {
                const u64 x = GetLane<u64>(a, s->op[1] + h), y = GetLane<u64>(a, s->op[2] + h);
                u64 v = 0;
                if constexpr (Op == MB_AND) v = x & y;
                if constexpr (Op == MB_BIC) v = x & ~y;
                if constexpr (Op == MB_ORR) v = x | y;
                if constexpr (Op == MB_ORN) v = x | ~y;
                if constexpr (Op == MB_EOR) v = x ^ y;
                std::memcpy(r + 8 * h, &v, 8);
            }
        } else {
            using U = UElem<Z>;
            constexpr bool kUnsigned = Op == MB_ABDU || Op == MB_MAXU || Op == MB_MINU || Op == MB_SHLU;
            for (u32 k = 0; k < (16u >> Z); ++k) {
                const s128 x = kUnsigned ? GetWide<1, Z>(a, s->op[1] + k) : GetWide<0, Z>(a, s->op[1] + k);
                s128 y;
                if constexpr (Scalar != 0) y = static_cast<U>(a->r[s->op[2]]);  // wraps like the lane
                else y = kUnsigned ? GetWide<1, Z>(a, s->op[2] + k) : GetWide<0, Z>(a, s->op[2] + k);
                s128 v = 0;
                if constexpr (Op == MB_ADD) v = x + y;
                if constexpr (Op == MB_SUB) v = x - y;
                if constexpr (Op == MB_MUL) v = x * y;
                if constexpr (Op == MB_ABDS || Op == MB_ABDU) v = x > y ? x - y : y - x;
                if constexpr (Op == MB_MAXS || Op == MB_MAXU) v = x > y ? x : y;
                if constexpr (Op == MB_MINS || Op == MB_MINU) v = x < y ? x : y;
                if constexpr (Op == MB_SHLS || Op == MB_SHLU) {
                    // Left for a positive amount, right for a negative one (arithmetic for
                    // signed lanes); an amount of the lane's width or more shifts all out.
                    constexpr int kBits = 8 << Z;
                    const int by = static_cast<s8>(static_cast<u8>(x));
                    if (by >= kBits) v = 0;
                    else if (by >= 0) v = y << by;
                    else if (by > -kBits) v = y >> -by;
                    else v = y < 0 ? -1 : 0;
                }
                if constexpr (Op == MB_MLA || Op == MB_MLAS) {
                    const s128 acc = GetWide<1, Z>(a, s->op[0] * (16u >> Z) + k);
                    v = Op == MB_MLA ? acc + x * y : acc * x + y;
                }
                const U e = static_cast<U>(v);
                std::memcpy(r + (k << Z), &e, sizeof(U));
            }
        }
        MveWriteQ<P>(a, s->op[0], r);
        return Continue<Len>(a, s);
    }
};

// ---- Single-precision lanes ----------------------------------------------------------------

enum MveFloatOp : int {
    MF_ADD, MF_SUB, MF_MUL, MF_FMA, MF_FMS, MF_FMAS, MF_ABS, MF_NEG, MF_FROMS, MF_FROMU, MF_TOS, MF_TOU,
    MF_ABD, MF_MAXNM, MF_MINNM
};

/// VMAXNM and VMINNM of two flushed lanes: a quiet NaN beside a number gives the number;
/// two NaNs, or a signalling one (invalid operation), the default NaN; +0 is above -0.
template <bool Max>
ARMEXEC_INLINE u32 MveMaxMinNumber(Sim* a, float x, float y) {
    const u32 xb = std::bit_cast<u32>(x), yb = std::bit_cast<u32>(y);
    const bool xn = IsNaNBits<float>(xb), yn = IsNaNBits<float>(yb);
    if (xn || yn) [[unlikely]] {
        const bool signalling = IsSignallingNaNBits<float>(xb) || IsSignallingNaNBits<float>(yb);
        if (signalling) RaiseSoft(a, FE_INVALID);
        if (signalling || (xn && yn)) return kDefaultNaN32;
        return xn ? yb : xb;
    }
    if (x == y) return Max ? (xb & yb) : (xb | yb);
    return (x > y) == Max ? xb : yb;
}

/// The vector forms give the default NaN for every NaN result and flush a subnormal one
/// to a zero of its sign (products and fused results on their tininess before rounding).
ARMEXEC_INLINE float MveResult(Sim* a, float v) { return std::isnan(v) ? std::bit_cast<float>(kDefaultNaN32) : FlushResult(a, v); }

/// Binary32 lanes of Qd (op[0]), in the vector forms' own mode as the Advanced SIMD ones
/// (round to nearest, flush to zero): op(element op[1] + k, element op[2] + k), with Scalar the
/// core register op[2]'s bits as the second operand of every lane. VFMA and VFMS
/// accumulate into Qda (Qda + Qn * Qm, Qda - Qn * Qm, one rounding); VFMAS with a scalar
/// is Qda * Qn + Rm. VABD is |Qn - Qm|, VMAXNM and VMINNM the IEEE maximum and minimum
/// numbers. VABS and VNEG change the sign bit of the source at op[1] only. VCVT
/// converts the source's lanes from or to 32-bit integers (signed or not) with `imm`
/// fraction bits, as the Advanced SIMD forms do: to nearest into binary32, toward zero and
/// saturating out of it.
template <int Op, int P, int Scalar = 0>
struct MveFloat {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const StandardRounding nearest;
        u8 r[16];
        for (u32 k = 0; k < 4; ++k) {
            const u32 xb = GetLane<u32>(a, s->op[1] + k);
            u32 e;
            if constexpr (Op == MF_ABS || Op == MF_NEG) {
                e = Op == MF_ABS ? xb & 0x7FFFFFFFu : xb ^ 0x80000000u;
            } else if constexpr (Op >= MF_FROMS && Op <= MF_TOU) {
                const double scale = std::ldexp(1.0, static_cast<int>(s->imm));
                if constexpr (Op == MF_FROMS || Op == MF_FROMU) e = FixedToSingle<Op == MF_FROMS>(a, xb, scale);
                else e = SingleToFixed<Op == MF_TOS>(a, xb, scale);
            } else {
                const float x = FlushInput(a, std::bit_cast<float>(xb));
                const float y = FlushInput(a, Scalar ? std::bit_cast<float>(a->r[s->op[2]]) : GetLane<float>(a, s->op[2] + k));
                // Only the multiply-accumulates read Qda.
                constexpr bool kAccumulates = Op == MF_FMA || Op == MF_FMS || Op == MF_FMAS;
                const float acc = kAccumulates ? FlushInput(a, GetLane<float>(a, s->op[0] * 4 + k)) : 0.0f;
                float v = 0.0f;
                if constexpr (Op == MF_ADD) v = x + y;
                if constexpr (Op == MF_SUB) v = x - y;
                if constexpr (Op == MF_MUL) v = MulF32FlushToZero(a, x, y);
                if constexpr (Op == MF_FMA) v = FusedFlushToZero(a, x, y, acc);
                if constexpr (Op == MF_FMS) v = FusedFlushToZero(a, -x, y, acc);
                if constexpr (Op == MF_FMAS) v = FusedFlushToZero(a, acc, x, y);
                if constexpr (Op == MF_ABD) v = x - y;
                if constexpr (Op == MF_MAXNM || Op == MF_MINNM) e = MveMaxMinNumber<Op == MF_MAXNM>(a, x, y);
                else e = std::bit_cast<u32>(MveResult(a, v));
                if constexpr (Op == MF_ABD) e &= 0x7FFFFFFFu;
            }
            std::memcpy(r + 4 * k, &e, 4);
        }
        MveWriteQ<P>(a, s->op[0], r);
        return Continue<Len>(a, s);
    }
};

enum MveUnaryOp : int { MU_ABS, MU_NEG, MU_MVN, MU_MAXA, MU_MINA, MU_DUP, MU_REV16, MU_REV32, MU_REV64 };

/// One source at op[1] (VDUP: the core register op[1]); VMAXA and VMINA also read Qda
/// (op[0]) as unsigned lanes against the absolute values of the source's signed ones.
/// VREV16, VREV32 and VREV64 reverse the lanes within each 2-, 4- or 8-byte container.
template <int Op, int Z, int P>
struct MveUnary {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        using U = UElem<Z>;
        u8 r[16];
        if constexpr (Op == MU_MVN) {
            for (u32 h = 0; h < 2; ++h) {
                const u64 v = ~GetLane<u64>(a, s->op[1] * 2 + h);
                std::memcpy(r + 8 * h, &v, 8);
            }
        } else {
            for (u32 k = 0; k < (16u >> Z); ++k) {
                U e = 0;
                if constexpr (Op == MU_DUP) {
                    e = static_cast<U>(a->r[s->op[1]]);
                } else if constexpr (Op == MU_REV16 || Op == MU_REV32 || Op == MU_REV64) {
                    constexpr u32 kContainer = Op == MU_REV16 ? 2 : Op == MU_REV32 ? 4 : 8;
                    e = GetLane<U>(a, s->op[1] + (k ^ ((kContainer >> Z) - 1)));
                } else {
                    const s128 x = GetWide<0, Z>(a, s->op[1] + k);
                    const U absx = static_cast<U>(x < 0 ? -x : x);
                    if constexpr (Op == MU_ABS) e = absx;
                    if constexpr (Op == MU_NEG) e = static_cast<U>(-x);
                    if constexpr (Op == MU_MAXA || Op == MU_MINA) {
                        const U q = GetLane<U>(a, s->op[0] * (16u >> Z) + k);
                        e = Op == MU_MAXA ? (q > absx ? q : absx) : (q < absx ? q : absx);
                    }
                }
                std::memcpy(r + (k << Z), &e, sizeof(U));
            }
        }
        MveWriteQ<P>(a, s->op[0], r);
        return Continue<Len>(a, s);
    }
};

enum MveImmOp : int { MIM_MOV, MIM_MVN, MIM_ORR, MIM_BIC };

/// The modified-immediate forms: link.value holds the expanded 64-bit pattern, whose low
/// 1 << Z bytes are one element (the moves use the whole pattern).
template <int Op, int Z, int P>
struct MveImmediate {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        using U = UElem<Z>;
        u8 r[16];
        if constexpr (Op == MIM_MOV) {
            std::memcpy(r, &s->link.value, 8);
            std::memcpy(r + 8, &s->link.value, 8);
        } else {
            const U v = static_cast<U>(s->link.value);
            for (u32 k = 0; k < (16u >> Z); ++k) {
                const U q = GetLane<U>(a, s->op[0] * (16u >> Z) + k);
                U e = 0;
                if constexpr (Op == MIM_MVN) e = static_cast<U>(~v);
                if constexpr (Op == MIM_ORR) e = static_cast<U>(q | v);
                if constexpr (Op == MIM_BIC) e = static_cast<U>(q & ~v);
                std::memcpy(r + (k << Z), &e, sizeof(U));
            }
        }
        MveWriteQ<P>(a, s->op[0], r);
        return Continue<Len>(a, s);
    }
};

/// VMOV Qd[idx + 2], Qd[idx], Rt, Rt2: Rt to lane idx, Rt2 to lane idx + 2, written directly
/// (no predication).
struct MoveTwoLanes {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 rt = a->r[s->op[1]], rt2 = a->r[s->op[2]];
        SetLane<u32>(a, s->op[0] + s->imm, rt);
        SetLane<u32>(a, s->op[0] + s->imm + 2, rt2);
        return Continue<Len>(a, s);
    }
};

/// VMOV Rt, Rt2, Qd[idx + 2], Qd[idx]: lane idx to Rt, lane idx + 2 to Rt2.
struct MoveFromTwoLanes {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 low = GetLane<u32>(a, s->op[0] + s->imm), high = GetLane<u32>(a, s->op[0] + s->imm + 2);
        a->r[s->op[1]] = low;
        a->r[s->op[2]] = high;
        return Continue<Len>(a, s);
    }
};

// ---- Widening and narrowing between lane halves -------------------------------------------

/// VMOVL: lane k of Qd (op[0], lanes of 1 << Z bytes) = lane 2k + imm of the source at op[1]
/// (lanes of half the size), sign-extended (U 0) or zero-extended (U 1).
template <int U, int Z, int P>
struct MveLongMove {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        using T = UElem<Z>;
        u8 r[16];
        for (u32 k = 0; k < (16u >> Z); ++k) {
            const T e = static_cast<T>(GetWide<U, Z - 1>(a, s->op[1] + 2 * k + s->imm));
            std::memcpy(r + (k << Z), &e, sizeof(T));
        }
        MveWriteQ<P>(a, s->op[0], r);
        return Continue<Len>(a, s);
    }
};

/// VMOVN: lane k of the source at op[1] (lanes of 2 << Z bytes), cut to 1 << Z bytes, into
/// lane 2k + imm of Qd (op[0]); Qd's other lanes keep their values.
template <int Z, int P>
struct MveNarrowMove {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        using T = UElem<Z>;
        constexpr u32 kLanes = 16u >> Z;
        u8 r[16];
        for (u32 k = 0; k < kLanes; ++k) {
            const T e = GetLane<T>(a, s->op[0] * kLanes + k);
            std::memcpy(r + (k << Z), &e, sizeof(T));
        }
        for (u32 k = 0; k < kLanes / 2; ++k) {
            const T e = static_cast<T>(GetLane<UElem<Z + 1>>(a, s->op[1] + k));
            std::memcpy(r + ((2 * k + s->imm) << Z), &e, sizeof(T));
        }
        MveWriteQ<P>(a, s->op[0], r);
        return Continue<Len>(a, s);
    }
};

// ---- Shifts by immediate ------------------------------------------------------------------

enum MveShiftOp : int { MS_SHL, MS_SHRS, MS_SHRU };

/// Qd (op[0]) = every element at op[1] shifted by `imm` (left 0 .. width - 1, right
/// 1 .. width; a right shift by the width leaves the sign or 0).
template <int Op, int Z, int P>
struct MveShiftImm {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        using U = UElem<Z>;
        u8 r[16];
        for (u32 k = 0; k < (16u >> Z); ++k) {
            s128 v = 0;
            if constexpr (Op == MS_SHL) v = GetWide<1, Z>(a, s->op[1] + k) << s->imm;
            if constexpr (Op == MS_SHRS) v = GetWide<0, Z>(a, s->op[1] + k) >> s->imm;
            if constexpr (Op == MS_SHRU) v = GetWide<1, Z>(a, s->op[1] + k) >> s->imm;
            const U e = static_cast<U>(v);
            std::memcpy(r + (k << Z), &e, sizeof(U));
        }
        MveWriteQ<P>(a, s->op[0], r);
        return Continue<Len>(a, s);
    }
};

// ---- Reductions into a core register ------------------------------------------------------

enum MveReduceOp : int {
    MR_ABAVS, MR_ABAVU, MR_MAXVS, MR_MAXVU, MR_MINVS, MR_MINVU, MR_MAXAV, MR_MINAV, MR_MLADAVS, MR_MLADAVU,
    MR_ADDVS, MR_ADDVU
};

/// Rda (op[0]) folded with the active lanes at op[1] (and op[2] for VABAV and VMLADAV); a
/// lane takes part when the mask bit of its lowest byte is set. VMLADAV adds the products
/// of the lanes of op[1] and op[2] (imm bit 1: of op[2]'s lanes exchanged in pairs) to 0,
/// or to Rda (imm bit 0), keeping the low 32 bits; VADDV adds the lanes at op[1] alike.
template <int Op, int Z, int P>
struct MveReduce {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u16 mask = MveActiveLanes<P>(a);
        constexpr int kBits = 8 << Z;
        constexpr bool kUnsigned = Op == MR_ABAVU || Op == MR_MAXVU || Op == MR_MINVU || Op == MR_MLADAVU || Op == MR_ADDVU;
        const u32 rda = a->r[s->op[0]];
        const u64 laneMask = (u64{1} << kBits) - 1;
        s128 v;
        if constexpr (Op == MR_MLADAVS || Op == MR_MLADAVU || Op == MR_ADDVS || Op == MR_ADDVU) v = (s->imm & 1) ? rda : 0;
        else if constexpr (Op == MR_ABAVS || Op == MR_ABAVU) v = rda;
        else if constexpr (Op == MR_MAXVS || Op == MR_MINVS) v = static_cast<SElem<Z>>(static_cast<UElem<Z>>(rda));
        else v = rda & laneMask;
        for (u32 k = 0; k < (16u >> Z); ++k) {
            if (!(mask & (1u << (k << Z)))) continue;
            const s128 x = kUnsigned ? GetWide<1, Z>(a, s->op[1] + k) : GetWide<0, Z>(a, s->op[1] + k);
            if constexpr (Op == MR_ABAVS || Op == MR_ABAVU) {
                const s128 y = kUnsigned ? GetWide<1, Z>(a, s->op[2] + k) : GetWide<0, Z>(a, s->op[2] + k);
                v += x > y ? x - y : y - x;
            }
            if constexpr (Op == MR_MLADAVS || Op == MR_MLADAVU) {
                const u32 j = (s->imm & 2) ? k ^ 1 : k;
                const s128 y = kUnsigned ? GetWide<1, Z>(a, s->op[2] + j) : GetWide<0, Z>(a, s->op[2] + j);
                v = static_cast<u32>(v + x * y);
            }
            if constexpr (Op == MR_ADDVS || Op == MR_ADDVU) v = static_cast<u32>(v + x);
            if constexpr (Op == MR_MAXVS || Op == MR_MAXVU) v = x > v ? x : v;
            if constexpr (Op == MR_MINVS || Op == MR_MINVU) v = x < v ? x : v;
            if constexpr (Op == MR_MAXAV || Op == MR_MINAV) {
                const s128 ax = x < 0 ? -x : x;
                v = Op == MR_MAXAV ? (ax > v ? ax : v) : (ax < v ? ax : v);
            }
        }
        a->r[s->op[0]] = static_cast<u32>(v);
        MveAfterLanes<P>(a);
        return Continue<Len>(a, s);
    }
};

/// The reductions into a 64-bit pair, RdaLo (op[0]) and RdaHi (op[3]): VADDLV (Two 0)
/// adds the 32-bit lanes at op[1], VMLALDAV (Two 1) the products of the lanes at op[1] and
/// op[2] (imm bit 1: of op[2]'s lanes exchanged in pairs), to 0 or to the pair (imm bit 0),
/// keeping 64 bits. U: unsigned lanes.
template <int U, int Two, int Z, int P>
struct MveReduceLong {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u16 mask = MveActiveLanes<P>(a);
        u64 v = (s->imm & 1) ? (u64{a->r[s->op[3]]} << 32 | a->r[s->op[0]]) : 0;
        for (u32 k = 0; k < (16u >> Z); ++k) {
            if (!(mask & (1u << (k << Z)))) continue;
            const s128 x = GetWide<U, Z>(a, s->op[1] + k);
            if constexpr (Two) {
                const u32 j = (s->imm & 2) ? k ^ 1 : k;
                v += static_cast<u64>(x * GetWide<U, Z>(a, s->op[2] + j));
            } else {
                v += static_cast<u64>(x);
            }
        }
        a->r[s->op[0]] = static_cast<u32>(v);
        a->r[s->op[3]] = static_cast<u32>(v >> 32);
        MveAfterLanes<P>(a);
        return Continue<Len>(a, s);
    }
};

// ---- Contiguous loads and stores -----------------------------------------------------------

enum MveMemMode : int { MM_OFFSET, MM_PRE, MM_POST };

/// VLDR and VSTR of Qd (op[0], its element index in lanes of 1 << Z bytes) at R[op[1]] +
/// imm (signed bytes). M is the memory element size in bytes (smaller than the lane for
/// the widening loads and the narrowing stores), S a sign-extending load. Only the lanes
/// the variant enables touch memory; a load clears the others. Nothing changes until every
/// access has succeeded: a load reads into a buffer, a store that faults part-way puts
/// back the bytes it had already written; the base write-back and the flip come last.
template <bool Store, int Z, int M, bool S, int Mode, int P>
struct MveLoadStore {
    static constexpr bool kSyncs = true;
    static ARMEXEC_INLINE u32 Read(Sim* a, u32 address) {
        if constexpr (M == 1) {
            const u32 b = a->read8(a->memoryMap, address);
            return S ? static_cast<u32>(static_cast<s32>(static_cast<s8>(b))) : b;
        }
        if constexpr (M == 2) {
            const u32 h = a->read16(a->memoryMap, address);
            return S ? static_cast<u32>(static_cast<s32>(static_cast<s16>(h))) : h;
        }
        if constexpr (M == 4) return a->read32(a->memoryMap, address);
    }
    static ARMEXEC_INLINE void Write(Sim* a, u32 address, u32 v) {
        if constexpr (M == 1) a->write8(a->memoryMap, address, v);
        if constexpr (M == 2) a->write16(a->memoryMap, address, v);
        if constexpr (M == 4) a->write32(a->memoryMap, address, v);
    }

    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        using U = UElem<Z>;
        constexpr u32 kLanes = 16u >> Z;
        const u16 mask = MveActiveLanes<P>(a);
        const u32 base = a->r[s->op[1]];
        const u32 offset = s->imm;
        const u32 start = Mode == MM_POST ? base : base + offset;
        if constexpr (Store) {
            u32 done = 0;
            u8 saved[16][4];
            u32 savedLength[16];
            try {
                for (u32 k = 0; k < kLanes; ++k, ++done) {
                    savedLength[k] = 0;
                    if (!(mask & (1u << (k << Z)))) continue;
                    const u32 address = start + k * M;
                    savedLength[k] = a->memoryMap->Read(address, M, saved[k]);
                    Write(a, address, GetLane<U>(a, s->op[0] + k));
                }
            } catch (...) {
                for (u32 k = 0; k < done; ++k)
                    if (savedLength[k] == M) a->memoryMap->Write(start + k * M, M, saved[k]);
                throw;
            }
        } else {
            U lanes[kLanes];
            for (u32 k = 0; k < kLanes; ++k)
                lanes[k] = (mask & (1u << (k << Z))) ? static_cast<U>(Read(a, start + k * M)) : U{0};
            for (u32 k = 0; k < kLanes; ++k) SetLane<U>(a, s->op[0] + k, lanes[k]);
        }
        if constexpr (Mode != MM_OFFSET) a->r[s->op[1]] = base + offset;
        MveAfterLanes<P>(a);
        return Continue<Len>(a, s);
    }
};

// ---- Interleaving loads and stores ---------------------------------------------------------

/// The words of the structures (N vectors x 16 bytes in memory, word w at R[Rn] + 4w) that
/// pattern `pattern` of VLDNx and VSTNx moves, the same for every element size.
template <int N>
ARMEXEC_INLINE const u8* StructWords(u32 pattern) {
    static constexpr u8 kTwo[2][4] = {{0, 1, 6, 7}, {2, 3, 4, 5}};
    static constexpr u8 kFour[4][4] = {{0, 1, 10, 11}, {2, 3, 12, 13}, {4, 5, 14, 15}, {6, 7, 8, 9}};
    if constexpr (N == 2) return kTwo[pattern & 1];
    else return kFour[pattern & 3];
}

/// VLD2x, VLD4x (Store 0) and VST2x, VST4x (Store 1) of N vectors from Qd (op[0]) at
/// R[op[1]], elements of 1 << Z bytes: memory element m is lane m / N of vector Qd + m % N,
/// and pattern op[4] moves four of the 2N or 4N words. Not predicated; the base steps past
/// all the structures (W 1). A load reads every word before it writes a register; a store
/// that faults part-way puts back the words it had written.
template <int Store, int N, int W, int Z, int P>
struct MveStruct {
    static constexpr bool kSyncs = true;
    /// The register-file byte of byte b of the structures.
    static ARMEXEC_INLINE u32 RegisterByte(u32 d, u32 b) {
        constexpr u32 kSize = 1u << Z;
        const u32 m = b / kSize;
        return (d + m % N) * 16 + (m / N) * kSize + b % kSize;
    }

    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u8* words = StructWords<N>(s->op[4]);
        const u32 base = a->r[s->op[1]];
        const u32 d = s->op[0];
        if constexpr (Store != 0) {
            u32 done = 0;
            u8 saved[4][4];
            u32 savedLength[4];
            try {
                for (u32 k = 0; k < 4; ++k, ++done) {
                    const u32 address = base + 4u * words[k];
                    u32 v = 0;
                    for (u32 i = 0; i < 4; ++i) v |= u32{GetLane<u8>(a, RegisterByte(d, 4u * words[k] + i))} << (8 * i);
                    savedLength[k] = a->memoryMap->Read(address, 4, saved[k]);
                    a->write32(a->memoryMap, address, v);
                }
            } catch (...) {
                for (u32 k = 0; k < done; ++k)
                    if (savedLength[k] == 4) a->memoryMap->Write(base + 4u * words[k], 4, saved[k]);
                throw;
            }
        } else {
            u32 v[4];
            for (u32 k = 0; k < 4; ++k) v[k] = a->read32(a->memoryMap, base + 4u * words[k]);
            for (u32 k = 0; k < 4; ++k)
                for (u32 i = 0; i < 4; ++i)
                    SetLane<u8>(a, RegisterByte(d, 4u * words[k] + i), static_cast<u8>(v[k] >> (8 * i)));
        }
        if constexpr (W != 0) a->r[s->op[1]] = base + 16u * N;
        MveAfterLanes<P>(a);
        return Continue<Len>(a, s);
    }
};

// ---- Gathers and scatters ----------------------------------------------------------------

enum MveGatherKind : int { MG_OFFSETS, MG_OFFSETS_SCALED, MG_BASES, MG_BASES_WB };

/// VLDR (gather) and VSTR (scatter) of Qd (op[0]) with one address per lane of 1 << Z
/// bytes: R[op[1]] plus the unsigned lane of Qm (op[2]), shifted by log2 M when scaled; or
/// the lane of Qm plus imm, which the write-back kind stores back into every lane of Qm.
/// M is the memory element size (smaller than the lane for the widening and narrowing
/// forms), S a sign-extending gather. 64-bit lanes move as two words, each under its own
/// predicate bit, at the address of the lane's low word. A gather reads every active lane
/// before it writes Qd (inactive lanes 0); a scatter that faults part-way puts back what
/// it had written.
template <int Store, int Z, int M, int S, int Kind, int P>
struct MveGatherScatter {
    static constexpr bool kSyncs = true;
    static constexpr int kShift = M == 1 ? 0 : M == 2 ? 1 : M == 4 ? 2 : 3;
    // Units of at most a word: a 64-bit lane is two.
    static constexpr int kUnitZ = Z == 3 ? 2 : Z;
    static constexpr u32 kUnits = 16u >> kUnitZ;
    static constexpr u32 kUnitBytes = M == 8 ? 4 : M;

    static ARMEXEC_INLINE u32 Read(Sim* a, u32 address) {
        if constexpr (kUnitBytes == 1) {
            const u32 b = a->read8(a->memoryMap, address);
            return S ? static_cast<u32>(static_cast<s32>(static_cast<s8>(b))) : b;
        }
        if constexpr (kUnitBytes == 2) {
            const u32 h = a->read16(a->memoryMap, address);
            return S ? static_cast<u32>(static_cast<s32>(static_cast<s16>(h))) : h;
        }
        if constexpr (kUnitBytes == 4) return a->read32(a->memoryMap, address);
    }
    static ARMEXEC_INLINE void Write(Sim* a, u32 address, u32 v) {
        if constexpr (kUnitBytes == 1) a->write8(a->memoryMap, address, v);
        if constexpr (kUnitBytes == 2) a->write16(a->memoryMap, address, v);
        if constexpr (kUnitBytes == 4) a->write32(a->memoryMap, address, v);
    }
    /// The lane's address (for a 64-bit lane, of its low word).
    static ARMEXEC_INLINE u32 LaneAddress(const Sim* a, const DecodedSlot* s, u32 lane) {
        using U = UElem<kUnitZ>;
        constexpr u32 kStep = Z == 3 ? 2 : 1;
        const u32 offset = GetLane<U>(a, s->op[2] * kUnits + lane * kStep);
        if constexpr (Kind == MG_OFFSETS) return a->r[s->op[1]] + offset;
        if constexpr (Kind == MG_OFFSETS_SCALED) return a->r[s->op[1]] + (offset << kShift);
        if constexpr (Kind == MG_BASES || Kind == MG_BASES_WB) return offset + s->imm;
    }

    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        using U = UElem<kUnitZ>;
        const u16 mask = MveActiveLanes<P>(a);
        u32 address[kUnits];
        for (u32 k = 0; k < kUnits; ++k)
            address[k] = Z == 3 ? LaneAddress(a, s, k / 2) + 4 * (k & 1) : LaneAddress(a, s, k);
        if constexpr (Store != 0) {
            u32 done = 0;
            u8 saved[kUnits][4];
            u32 savedLength[kUnits];
            try {
                for (u32 k = 0; k < kUnits; ++k, ++done) {
                    savedLength[k] = 0;
                    if (!(mask & (1u << (k << kUnitZ)))) continue;
                    savedLength[k] = a->memoryMap->Read(address[k], kUnitBytes, saved[k]);
                    Write(a, address[k], GetLane<U>(a, s->op[0] * kUnits + k));
                }
            } catch (...) {
                for (u32 k = 0; k < done; ++k)
                    if (savedLength[k] == kUnitBytes) a->memoryMap->Write(address[k], kUnitBytes, saved[k]);
                throw;
            }
        } else {
            U lanes[kUnits];
            for (u32 k = 0; k < kUnits; ++k)
                lanes[k] = (mask & (1u << (k << kUnitZ))) ? static_cast<U>(Read(a, address[k])) : U{0};
            for (u32 k = 0; k < kUnits; ++k) SetLane<U>(a, s->op[0] * kUnits + k, lanes[k]);
        }
        if constexpr (Kind == MG_BASES_WB) {
            constexpr u32 kStep = Z == 3 ? 2 : 1;
            for (u32 k = 0; k < kUnits; k += kStep) SetLane<U>(a, s->op[2] * kUnits + k, static_cast<U>(address[k]));
        }
        MveAfterLanes<P>(a);
        return Continue<Len>(a, s);
    }
};

// ---- Members, as handler_table.tbl names them ------------------------------------------
// Z element size, P predication variant, C condition.

template <int FC, int Z, int P, int Scalar>
using MveCmpH = Handler<MveCompare<FC, Z, P, Scalar != 0, false>, AL, 4>;
template <int FC, int Z, int P, int Scalar>
using MveFCmpH = Handler<MveCompare<FC, Z, P, Scalar != 0, true>, AL, 4>;
template <int Z, int P>
using MveVpnotH = Handler<MveVpnot<Z, P>, AL, 4>;
template <int Z, int P>
using MveVctpH = Handler<MveVctp<Z, P>, AL, 4>;
template <int C>
using Dlstp = Handler<DoLoopStartTail, C, 4>;
template <int C>
using Wlstp = Handler<WhileLoopStartTail, C, 4>;
template <int C>
using Letp = Handler<LoopEndTail, C, 4>;
template <int C>
using Lctp = Handler<CancelTailPredication, C, 4>;
template <int Op, int C>
using ScalarShiftH = Handler<ScalarShift<Op>, C, 4>;
template <int Op, int Z, int P>
using MveBinH = Handler<MveBinary<Op, Z, P>, AL, 4>;
template <int Op, int Z, int P>
using MveBinRH = Handler<MveBinary<Op, Z, P, 1>, AL, 4>;
template <int Op, int Z, int P>
using MveUnH = Handler<MveUnary<Op, Z, P>, AL, 4>;
template <int Op, int Z, int P>
using MveFloatH = Handler<MveFloat<Op, P>, AL, 4>;
template <int Op, int Z, int P>
using MveFloatRH = Handler<MveFloat<Op, P, 1>, AL, 4>;
template <int Op, int Z, int P>
using MveImmH = Handler<MveImmediate<Op, Z, P>, AL, 4>;
template <int C>
using MoveTwoLanesH = Handler<MoveTwoLanes, C, 4>;
template <int C>
using MoveFromTwoLanesH = Handler<MoveFromTwoLanes, C, 4>;
template <int Op, int Z, int P>
using MveShiftH = Handler<MveShiftImm<Op, Z, P>, AL, 4>;
template <int Op, int Z, int P>
using MveReduceH = Handler<MveReduce<Op, Z, P>, AL, 4>;
template <int U, int Two, int Z, int P>
using MveReduceLongH = Handler<MveReduceLong<U, Two, Z, P>, AL, 4>;
template <int U, int Z, int P>
using MveLongH = Handler<MveLongMove<U, Z, P>, AL, 4>;
template <int Z, int P>
using MveNarrowH = Handler<MveNarrowMove<Z, P>, AL, 4>;
template <int St, int N, int W, int Z, int P>
using MveStructH = Handler<MveStruct<St, N, W, Z, P>, AL, 4>;
template <int St, int Z, int M, int S, int Kind, int P>
using MveGatherH = Handler<MveGatherScatter<St, Z, M, S, Kind, P>, AL, 4>;
template <int St, int Z, int M, int S, int Mode, int P>
using MveMemH = Handler<MveLoadStore<St != 0, Z, M, S != 0, Mode, P>, AL, 4>;

}  // namespace armexec
