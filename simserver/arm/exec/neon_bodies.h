#pragma once
/// Bodies of the Advanced SIMD (NEON) handlers and the alias templates through which
/// handler_table.tbl names their members. A member is Handler<Body, AL, 4>: the vector
/// forms have no condition, and A32 and 32-bit Thumb share every member.
///
/// Register file: D0-D31 (ARM32CPU::d) seen as one array of elements of the width a
/// handler reads (1, 2, 4 or 8 bytes, little-endian). An operand byte of the slot is the
/// index of the operand's first element in that view: the D number (a Q register as its
/// first D register) scaled to the element width at decode, so element i of an operand is
/// element op + i. Whole-register forms (the bitwise ones) use 64-bit units.
///
/// Members are templated over Op (the operation), U (signedness, or the opcode bit that
/// picks between two operations), Z (the size field: elements of 1 << Z bytes, or two
/// opcode bits for the single-precision forms) and Q (a 64- or 128-bit register), so each
/// form has its own handler with nothing left to decide at run time.
///
/// Every handler reads all its sources before it writes its destination, so a destination
/// that overlaps a source (pairwise forms) gives the architectural result. Integer results
/// wrap; the saturating forms clamp and set FPSCR.QC (ARM32CPU::fpQC) exactly when a lane
/// saturates.
///
/// Single precision: the host's binary32 arithmetic in the rounding mode FPSCR installed.
/// Sums and differences that come out subnormal are flushed to a zero of their sign,
/// products follow MulF32FlushToZero (subnormal operands count as zeros, products below
/// the normal range are zeros without a host multiplication). Operands of additions are
/// not flushed and the FPSCR rounding mode applies (an Arm core runs these forms with
/// flush-to-zero inputs and round-to-nearest). A NaN result is quiet: the maximum and
/// minimum forms give the default NaN 0x7FC00000 when an operand is a NaN; arithmetic
/// gives the host's quiet NaN.

#include <cmath>
#include <cstring>
#include <type_traits>

#include "vfp_bodies.h"

namespace armexec {

__extension__ typedef __int128 s128;  // wide enough for every lane operation of 64-bit elements

// ---- Element views ---------------------------------------------------------------------

template <int Z>
using UElem = std::conditional_t<Z == 0, u8, std::conditional_t<Z == 1, u16, std::conditional_t<Z == 2, u32, u64>>>;
template <int Z>
using SElem = std::make_signed_t<UElem<Z>>;

template <class T>
ARMEXEC_INLINE T GetLane(const Sim* a, u32 index) {
    T v;
    std::memcpy(&v, reinterpret_cast<const u8*>(a->d) + sizeof(T) * index, sizeof(T));
    return v;
}
template <class T>
ARMEXEC_INLINE void SetLane(Sim* a, u32 index, T v) {
    std::memcpy(reinterpret_cast<u8*>(a->d) + sizeof(T) * index, &v, sizeof(T));
}

/// Element Z of lane `index` as a wide signed value: sign- or zero-extended by U.
template <int U, int Z>
ARMEXEC_INLINE s128 GetWide(const Sim* a, u32 index) {
    if constexpr (U) return static_cast<s128>(GetLane<UElem<Z>>(a, index));
    else return static_cast<s128>(GetLane<SElem<Z>>(a, index));
}

/// The lowest and highest value of an element of 8 << Z bits.
template <int U, int Z>
constexpr s128 kElemMin = U ? 0 : -(s128{1} << (8 * (1 << Z) - 1));
template <int U, int Z>
constexpr s128 kElemMax = U ? (s128{1} << (8 * (1 << Z))) - 1 : (s128{1} << (8 * (1 << Z) - 1)) - 1;

/// Clamps `v` to the element range; a clamp sets FPSCR.QC.
template <int U, int Z>
ARMEXEC_INLINE s128 SaturateLane(Sim* a, s128 v) {
    if (v < kElemMin<U, Z>) {
        a->fpQC = 1;
        return kElemMin<U, Z>;
    }
    if (v > kElemMax<U, Z>) {
        a->fpQC = 1;
        return kElemMax<U, Z>;
    }
    return v;
}

/// The shift of VSHL, VRSHL, VQSHL and VQRSHL by register: `shift` the signed low byte of
/// the shift element; a negative one shifts right (rounding when Round), a left shift by
/// the element width or more leaves nothing of the value (or saturates when Sat).
template <int U, int Z, bool Round, bool Sat>
ARMEXEC_INLINE s128 ShiftByRegister(Sim* a, s128 v, int shift) {
    constexpr int bits = 8 << Z;
    if (shift >= 0) {
        if (shift >= bits) {
            if (!Sat || v == 0) return 0;
            return SaturateLane<U, Z>(a, v < 0 ? kElemMin<U, Z> - 1 : kElemMax<U, Z> + 1);
        }
        const s128 r = v * (s128{1} << shift);
        return Sat ? SaturateLane<U, Z>(a, r) : r;
    }
    int right = -shift;
    if (right > bits + 1) right = bits + 1;
    if (Round) return (v + (s128{1} << (right - 1))) >> right;
    return v >> right;
}

/// Carry-less product of two bytes, truncated to 8 bits (VMUL.P8).
ARMEXEC_INLINE u8 PolyMul8(u8 x, u8 y) {
    u32 r = 0;
    for (int i = 0; i < 8; ++i)
        if (y >> i & 1) r ^= u32{x} << i;
    return static_cast<u8>(r);
}

/// Lanes of one register of Z-sized elements.
template <int Z, int Q>
constexpr u32 kLanes = (Q ? 16u : 8u) >> Z;

// ---- Integer forms with three registers of one length ------------------------------------

enum NeonIntOp : int {
    NI_HADD, NI_RHADD, NI_HSUB, NI_QADD, NI_QSUB, NI_CGT, NI_CGE, NI_SHL, NI_QSHL, NI_RSHL, NI_QRSHL,
    NI_MAX, NI_MIN, NI_ABD, NI_ABA,
    NI_ADDSUB,   ///< U 0 VADD, 1 VSUB
    NI_TSTCEQ,   ///< U 0 VTST, 1 VCEQ
    NI_MLAMLS,   ///< U 0 VMLA, 1 VMLS
    NI_MULPOLY,  ///< U 0 VMUL, 1 VMUL.P8
    NI_QDMULH,   ///< U 0 VQDMULH, 1 VQRDMULH
    NI_PMAX, NI_PMIN, NI_PADD,  ///< pairwise, D registers only
};

template <int Op, int U, int Z>
ARMEXEC_INLINE s128 IntLane(Sim* a, s128 n, s128 m, s128 d) {
    constexpr s128 ones = -1;
    if constexpr (Op == NI_HADD) return (n + m) >> 1;
    if constexpr (Op == NI_RHADD) return (n + m + 1) >> 1;
    if constexpr (Op == NI_HSUB) return (n - m) >> 1;
    if constexpr (Op == NI_QADD) return SaturateLane<U, Z>(a, n + m);
    if constexpr (Op == NI_QSUB) return SaturateLane<U, Z>(a, n - m);
    if constexpr (Op == NI_CGT) return n > m ? ones : 0;
    if constexpr (Op == NI_CGE) return n >= m ? ones : 0;
    if constexpr (Op == NI_MAX || Op == NI_PMAX) return n > m ? n : m;
    if constexpr (Op == NI_MIN || Op == NI_PMIN) return n < m ? n : m;
    if constexpr (Op == NI_ABD) return n > m ? n - m : m - n;
    if constexpr (Op == NI_ABA) return d + (n > m ? n - m : m - n);
    if constexpr (Op == NI_ADDSUB || Op == NI_PADD) return U ? n - m : n + m;
    if constexpr (Op == NI_TSTCEQ) return (U ? n == m : (n & m) != 0) ? ones : 0;
    if constexpr (Op == NI_MLAMLS) return U ? d - n * m : d + n * m;
    if constexpr (Op == NI_MULPOLY) {
        if constexpr (U) return PolyMul8(static_cast<u8>(n), static_cast<u8>(m));
        else return n * m;
    }
    if constexpr (Op == NI_QDMULH) {
        constexpr int bits = 8 << Z;
        return SaturateLane<0, Z>(a, (2 * n * m + (U ? s128{1} << (bits - 1) : 0)) >> bits);
    }
    // Shifts by register: the value is the second source (Vm), the shift the first (Vn).
    const int shift = static_cast<s8>(static_cast<u8>(n));
    if constexpr (Op == NI_SHL) return ShiftByRegister<U, Z, false, false>(a, m, shift);
    if constexpr (Op == NI_RSHL) return ShiftByRegister<U, Z, true, false>(a, m, shift);
    if constexpr (Op == NI_QSHL) return ShiftByRegister<U, Z, false, true>(a, m, shift);
    if constexpr (Op == NI_QRSHL) return ShiftByRegister<U, Z, true, true>(a, m, shift);
    return 0;
}

/// op0 = op1 (Vn) <Op> op2 (Vm), lane by lane; the accumulating forms read op0 too. The
/// element types of the signed forms are signed (U 0) except where U picks the operation.
template <int Op, int U, int Z, int Q>
struct NeonInt {
    static constexpr bool kUnsignedView = Op != NI_ADDSUB && Op != NI_TSTCEQ && Op != NI_MLAMLS &&
                                          Op != NI_MULPOLY && Op != NI_QDMULH && Op != NI_PADD && U;
    static constexpr int V = kUnsignedView ? 1 : 0;
    static constexpr bool kPairwise = Op == NI_PMAX || Op == NI_PMIN || Op == NI_PADD;
    static constexpr u32 N = kLanes<Z, Q>;

    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 d = s->op[0], n = s->op[1], m = s->op[2];
        if constexpr (kPairwise) {
            // Pairs of Vn fill the low half, pairs of Vm the high half.
            s128 src[2 * N];
            for (u32 i = 0; i < N; ++i) {
                src[i] = GetWide<V, Z>(a, n + i);
                src[N + i] = GetWide<V, Z>(a, m + i);
            }
            for (u32 i = 0; i < N; ++i)
                SetLane<UElem<Z>>(a, d + i, static_cast<UElem<Z>>(IntLane<Op, 0, Z>(a, src[2 * i], src[2 * i + 1], 0)));
        } else {
            for (u32 i = 0; i < N; ++i) {
                const s128 r = IntLane<Op, U, Z>(a, GetWide<V, Z>(a, n + i), GetWide<V, Z>(a, m + i),
                                                 GetWide<V, Z>(a, d + i));
                SetLane<UElem<Z>>(a, d + i, static_cast<UElem<Z>>(r));
            }
        }
        return Continue<Len>(a, s);
    }
};

// ---- Bitwise forms (whole registers, 64-bit units) ----------------------------------------

/// U and Z pick the operation: U 0: VAND, VBIC, VORR, VORN; U 1: VEOR, VBSL, VBIT, VBIF.
template <int U, int Z, int Q>
struct NeonLogic {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        for (u32 i = 0; i < (Q ? 2u : 1u); ++i) {
            const u64 n = a->d[s->op[1] + i], m = a->d[s->op[2] + i], d = a->d[s->op[0] + i];
            u64 r;
            if constexpr (U == 0 && Z == 0) r = n & m;
            if constexpr (U == 0 && Z == 1) r = n & ~m;
            if constexpr (U == 0 && Z == 2) r = n | m;
            if constexpr (U == 0 && Z == 3) r = n | ~m;
            if constexpr (U == 1 && Z == 0) r = n ^ m;
            if constexpr (U == 1 && Z == 1) r = (n & d) | (m & ~d);  // VBSL: d selects
            if constexpr (U == 1 && Z == 2) r = (n & m) | (d & ~m);  // VBIT: insert where m is set
            if constexpr (U == 1 && Z == 3) r = (d & m) | (n & ~m);  // VBIF: insert where m is clear
            a->d[s->op[0] + i] = r;
        }
        return Continue<Len>(a, s);
    }
};

// ---- Single-precision forms with three registers of one length -----------------------------

ARMEXEC_INLINE bool IsSubnormal32(u32 b) { return (b & 0x7F800000u) == 0 && (b & 0x007FFFFFu) != 0; }

/// A subnormal result becomes a zero of its sign.
ARMEXEC_INLINE float FlushResult(float r) {
    return std::fpclassify(r) == FP_SUBNORMAL ? std::copysign(0.0f, r) : r;
}

/// A single-precision product with flush to zero: subnormal operands count as zeros of
/// their sign, a product of normal numbers below the normal range is a zero (no host
/// multiplication), a subnormal host product becomes a zero.
ARMEXEC_INLINE float MulF32FlushToZero(float x, float y) {
    if (std::fpclassify(x) == FP_SUBNORMAL) x = std::copysign(0.0f, x);
    if (std::fpclassify(y) == FP_SUBNORMAL) y = std::copysign(0.0f, y);
    if (std::isnormal(x) && std::isnormal(y)) {
        const u32 xb = std::bit_cast<u32>(x), yb = std::bit_cast<u32>(y);
        const u64 mx = (xb & 0x7FFFFFu) | 0x800000u, my = (yb & 0x7FFFFFu) | 0x800000u;
        const u32 carry = mx * my >= (u64{1} << 47) ? 1 : 0;
        if (((xb >> 23) & 0xFF) + ((yb >> 23) & 0xFF) + carry <= 127)
            return std::bit_cast<float>((xb ^ yb) & 0x80000000u);
    }
    return FlushResult(x * y);
}

inline constexpr u32 kDefaultNaN32 = 0x7FC00000u;

enum NeonFloatOp : int {
    NF_ADDSUB,    ///< U 0: VADD (Z 0), VSUB (Z 2); U 1: VPADD (Z 0), VABD (Z 2)
    NF_MULACC,    ///< U 0: VMLA (Z 0), VMLS (Z 2); U 1: VMUL (Z 0)
    NF_COMPARE,   ///< U 0: VCEQ (Z 0); U 1: VCGE (Z 0), VCGT (Z 2)
    NF_ABSCMP,    ///< U 1: VACGE (Z 0), VACGT (Z 2)
    NF_MAXMIN,    ///< U 0: VMAX (Z 0), VMIN (Z 2); U 1: VPMAX (Z 0), VPMIN (Z 2)
    NF_STEP,      ///< U 0: VRECPS (Z 0), VRSQRTS (Z 2)
    NF_FUSED,     ///< U 0: VFMA (Z 0), VFMS (Z 2)
};

template <int Op, int U, int Z>
ARMEXEC_INLINE u32 FloatLane(float n, float m, float d) {
    auto bits = [](float f) { return std::bit_cast<u32>(f); };
    constexpr bool second = Z == 2;
    if constexpr (Op == NF_ADDSUB) {
        if constexpr (U == 1 && second) {
            // VABD: |n - m|, a subnormal difference gives +0.
            const float r = std::fabs(n - m);
            return std::fpclassify(r) == FP_SUBNORMAL ? 0u : bits(r);
        }
        return bits(FlushResult(second ? n - m : n + m));  // VPADD adds its pairs here too
    }
    if constexpr (Op == NF_MULACC) {
        const float p = MulF32FlushToZero(n, m);
        if constexpr (U == 1) return bits(p);
        return bits(FlushResult(second ? d - p : d + p));
    }
    if constexpr (Op == NF_COMPARE) {
        if constexpr (U == 0) return n == m ? ~0u : 0u;  // quiet
        if constexpr (second) return n > m ? ~0u : 0u;
        return n >= m ? ~0u : 0u;  // signalling
    }
    if constexpr (Op == NF_ABSCMP) {
        const float x = std::fabs(n), y = std::fabs(m);
        if constexpr (second) return x > y ? ~0u : 0u;
        return x >= y ? ~0u : 0u;
    }
    if constexpr (Op == NF_MAXMIN) {
        if (std::isnan(n) || std::isnan(m)) return kDefaultNaN32;
        if constexpr (second) return n < m ? bits(n) : (m < n ? bits(m) : bits(n) | bits(m));
        return n > m ? bits(n) : (m > n ? bits(m) : bits(n) & bits(m));
    }
    if constexpr (Op == NF_STEP) {
        const bool infZero = (std::isinf(n) && (m == 0.0f || std::fpclassify(m) == FP_SUBNORMAL)) ||
                             (std::isinf(m) && (n == 0.0f || std::fpclassify(n) == FP_SUBNORMAL));
        if constexpr (second) {
            if (infZero) return 0x3FC00000u;  // 1.5
            return bits(FlushResult((3.0f - MulF32FlushToZero(n, m)) / 2.0f));
        }
        if (infZero) return 0x40000000u;  // 2.0
        return bits(FlushResult(2.0f - MulF32FlushToZero(n, m)));
    }
    if constexpr (Op == NF_FUSED) return bits(FlushResult(std::fma(second ? -n : n, m, d)));
    return 0;
}

template <int Op, int U, int Z, int Q>
struct NeonFloat {
    static constexpr bool kPairwise = U == 1 && ((Op == NF_ADDSUB && Z == 0) || Op == NF_MAXMIN);
    static constexpr u32 N = kLanes<2, Q>;

    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 d = s->op[0], n = s->op[1], m = s->op[2];
        if constexpr (kPairwise) {
            float src[2 * N];
            for (u32 i = 0; i < N; ++i) {
                src[i] = GetLane<float>(a, n + i);
                src[N + i] = GetLane<float>(a, m + i);
            }
            for (u32 i = 0; i < N; ++i) SetLane<u32>(a, d + i, FloatLane<Op, 0, Z>(src[2 * i], src[2 * i + 1], 0.0f));
        } else {
            for (u32 i = 0; i < N; ++i)
                SetLane<u32>(a, d + i,
                             FloatLane<Op, U, Z>(GetLane<float>(a, n + i), GetLane<float>(a, m + i),
                                                 GetLane<float>(a, d + i)));
        }
        return Continue<Len>(a, s);
    }
};

// ---- Members, as handler_table.tbl names them ---------------------------------------------

template <int Op, int U, int Z, int Q>
using NeonIntH = Handler<NeonInt<Op, U, Z, Q>, AL, 4>;
template <int U, int Z, int Q>
using NeonLogicH = Handler<NeonLogic<U, Z, Q>, AL, 4>;
template <int Op, int U, int Z, int Q>
using NeonFloatH = Handler<NeonFloat<Op, U, Z, Q>, AL, 4>;

}  // namespace armexec
