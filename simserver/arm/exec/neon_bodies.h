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
/// Single precision: the host's binary32 arithmetic, in round to nearest and with
/// subnormal operands read as zeros whatever FPSCR says (StandardRounding, FlushInput), as
/// an Arm core runs these forms. Sums and differences that come out subnormal are flushed
/// to a zero of their sign, products follow MulF32FlushToZero (products below the normal
/// range are zeros without a host multiplication), fused results FlushTinyResult (a result
/// below the normal range before rounding is a zero). These forms always run with the
/// default NaN on: every NaN result of their arithmetic, maximum and minimum is 0x7FC00000.

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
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

/// The element loop of the lane-wise forms: destination element i (of 8 << Z bits, from
/// index d, over one register of width Q) becomes lane(i). lane(i) reads only element i
/// of its operands, so a destination that is also a source needs no copy.
template <int Z, int Q, class Lane>
ARMEXEC_INLINE void ForEachLane(Sim* a, u32 d, Lane lane) {
    for (u32 i = 0; i < kLanes<Z, Q>; ++i) SetLane<UElem<Z>>(a, d + i, static_cast<UElem<Z>>(lane(i)));
}

/// The pairwise forms (D registers): pairs of the N elements of Vn fill the low half of
/// the destination, pairs of Vm the high half. Both sources are read whole first, since
/// the destination may be one of them.
template <class Elem, u32 N, class Get, class Pair>
ARMEXEC_INLINE void PairwiseLanes(Sim* a, u32 d, u32 n, u32 m, Get get, Pair pair) {
    decltype(get(0u)) src[2 * N];
    for (u32 i = 0; i < N; ++i) {
        src[i] = get(n + i);
        src[N + i] = get(m + i);
    }
    for (u32 i = 0; i < N; ++i) SetLane<Elem>(a, d + i, static_cast<Elem>(pair(src[2 * i], src[2 * i + 1])));
}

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
template <int Op, int U, int Z, int Q, int Scalar = 0>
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
            PairwiseLanes<UElem<Z>, N>(
                a, d, n, m, [&](u32 k) { return GetWide<V, Z>(a, k); },
                [&](s128 x, s128 y) { return IntLane<Op, 0, Z>(a, x, y, 0); });
        } else {
            // By scalar: the second operand is element imm of the register op2 names, read
            // before the destination (which may hold it) changes.
            const s128 scalar = Scalar ? GetWide<V, Z>(a, m + s->imm) : 0;
            ForEachLane<Z, Q>(a, d, [&](u32 i) {
                return IntLane<Op, U, Z>(a, GetWide<V, Z>(a, n + i), Scalar ? scalar : GetWide<V, Z>(a, m + i),
                                         GetWide<V, Z>(a, d + i));
            });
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

/// A flushed result is an underflow (FPSCR.UFC), and nothing else: not inexact.
ARMEXEC_INLINE void RaiseFlushedResult(Sim* a) { RaiseSoft(a, FE_UNDERFLOW); }

/// A subnormal operand read as zero is an input denormal (FPSCR.IDC).
ARMEXEC_INLINE void RaiseFlushedInput(Sim* a) { a->fpKeptBits |= 0x80; }

/// A subnormal result becomes a zero of its sign, with underflow. (The sums and
/// differences that give one are exact: the host raised nothing for them.)
ARMEXEC_INLINE float FlushResult(Sim* a, float r) {
    if (std::fpclassify(r) == FP_SUBNORMAL) [[unlikely]] {
        RaiseFlushedResult(a);
        return std::copysign(0.0f, r);
    }
    return r;
}

/// x * y + acc in one rounding, flushed as Arm flushes, on its tininess before rounding:
/// a result below the normal range, also one that rounded up to the smallest normal from
/// below, is a zero of its sign with underflow alone. Such a result needs a product below
/// 2^-78 (an exact sum of a larger product and an addend is at least its last bit, 2^-47
/// of it): those run in an environment of their own, so that the inexact and underflow the
/// host raises for a flushed result do not reach FPSCR.
ARMEXEC_INLINE float FusedFlushToZero(Sim* a, float x, float y, float acc) {
    // A zero times an infinity is invalid even beside a quiet NaN addend, which the
    // library's fma returns without raising anything.
    if (std::isnan(acc) && ((std::isinf(x) && y == 0.0f) || (x == 0.0f && std::isinf(y)))) std::feraiseexcept(FE_INVALID);
    const u32 ex = std::bit_cast<u32>(x) >> 23 & 0xFF, ey = std::bit_cast<u32>(y) >> 23 & 0xFF;
    if (ex == 0 || ey == 0 || ex + ey >= 176) [[likely]]
        return std::fma(x, y, acc);
    std::fenv_t saved;
    std::feholdexcept(&saved);
    const float r = std::fma(x, y, acc);
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    const bool tiny = std::fabs(r) < std::numeric_limits<float>::min() ||
                      (std::fabs(r) == std::numeric_limits<float>::min() &&
                       TinyBeforeRounding<float>([x, y, acc] { return std::fma(x, y, acc); }));
    std::fesetenv(&saved);
    if (tiny && r != 0.0f) {
        RaiseFlushedResult(a);
        return std::copysign(0.0f, r);
    }
    if (raised) std::feraiseexcept(raised);
    return r;
}

/// A single-precision product with flush to zero: subnormal operands count as zeros of
/// their sign, a product of normal numbers below the normal range is a zero with
/// underflow (no host multiplication). The operands are flushed already.
ARMEXEC_INLINE float MulF32FlushToZero(Sim* a, float x, float y) {
    // Two normal operands whose exponents sum to at least the bias give a product in the
    // normal range or above: the host product as it is, without the checks below.
    const u32 ex = std::bit_cast<u32>(x) >> 23 & 0xFF, ey = std::bit_cast<u32>(y) >> 23 & 0xFF;
    if (ex - 1 < 254 && ey - 1 < 254 && ex + ey >= 128) return x * y;
    if (std::fpclassify(x) == FP_SUBNORMAL) x = std::copysign(0.0f, x);
    if (std::fpclassify(y) == FP_SUBNORMAL) y = std::copysign(0.0f, y);
    if (std::isnormal(x) && std::isnormal(y)) {
        const u32 xb = std::bit_cast<u32>(x), yb = std::bit_cast<u32>(y);
        const u64 mx = (xb & 0x7FFFFFu) | 0x800000u, my = (yb & 0x7FFFFFu) | 0x800000u;
        const u32 carry = mx * my >= (u64{1} << 47) ? 1 : 0;
        if (((xb >> 23) & 0xFF) + ((yb >> 23) & 0xFF) + carry <= 127) {
            RaiseFlushedResult(a);
            return std::bit_cast<float>((xb ^ yb) & 0x80000000u);
        }
    }
    return FlushResult(a, x * y);
}

/// The vector forms' own floating-point mode, whatever FPSCR says: round to nearest (the
/// host mode FPSCR installed is put back afterwards) ...
class StandardRounding {
public:
    StandardRounding() : saved_(std::fegetround()) {
        if (saved_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~StandardRounding() {
        if (saved_ != FE_TONEAREST) std::fesetround(saved_);
    }
    StandardRounding(const StandardRounding&) = delete;
    StandardRounding& operator=(const StandardRounding&) = delete;

private:
    int saved_;
};

/// ... and flush to zero, which reads a subnormal operand as a zero of its sign, an input
/// denormal (FPSCR.IDC) unless `raise` is false.
ARMEXEC_INLINE float FlushInput(Sim* a, float x, bool raise = true) {
    if (std::fpclassify(x) == FP_SUBNORMAL) [[unlikely]] {
        if (raise) RaiseFlushedInput(a);
        return std::copysign(0.0f, x);
    }
    return x;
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
ARMEXEC_INLINE u32 FloatLane(Sim* a, float n, float m, float d) {
    auto bits = [](float f) { return std::bit_cast<u32>(f); };
    constexpr bool second = Z == 2;
    if constexpr (Op == NF_ADDSUB) {
        if constexpr (U == 1 && second) {
            // VABD: |n - m|, a subnormal difference gives +0.
            return bits(FlushResult(a, std::fabs(n - m)));
        }
        return bits(FlushResult(a, second ? n - m : n + m));  // VPADD adds its pairs here too
    }
    if constexpr (Op == NF_MULACC) {
        const float p = MulF32FlushToZero(a, n, m);
        if constexpr (U == 1) return bits(p);
        return bits(FlushResult(a, second ? d - p : d + p));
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
        // NaNs tested on their bits: GCC merges a float test into the ordered compare
        // below, which raises invalid operation on a quiet NaN (QEMU leaves IOC clear).
        if (IsNaNBits<float>(bits(n)) || IsNaNBits<float>(bits(m))) return kDefaultNaN32;
        if constexpr (second) return n < m ? bits(n) : (m < n ? bits(m) : bits(n) | bits(m));
        return n > m ? bits(n) : (m > n ? bits(m) : bits(n) & bits(m));
    }
    if constexpr (Op == NF_STEP) {
        const bool infZero = (std::isinf(n) && (m == 0.0f || std::fpclassify(m) == FP_SUBNORMAL)) ||
                             (std::isinf(m) && (n == 0.0f || std::fpclassify(n) == FP_SUBNORMAL));
        if constexpr (second) {
            if (infZero) return 0x3FC00000u;  // 1.5
            return bits(FlushResult(a, (3.0f - MulF32FlushToZero(a, n, m)) / 2.0f));
        }
        if (infZero) return 0x40000000u;  // 2.0
        return bits(FlushResult(a, 2.0f - MulF32FlushToZero(a, n, m)));
    }
    if constexpr (Op == NF_FUSED) {
        return bits(FusedFlushToZero(a, second ? -n : n, m, d));
    }
    return 0;
}

template <int Op, int U, int Z, int Q, int Scalar = 0>
struct NeonFloat {
    static constexpr bool kPairwise = U == 1 && ((Op == NF_ADDSUB && Z == 0) || Op == NF_MAXMIN);
    static constexpr u32 N = kLanes<2, Q>;
    static constexpr bool kMask = Op == NF_COMPARE || Op == NF_ABSCMP;  // all-ones lanes are no NaNs
    /// The destination is an operand of the accumulating forms only: reading a signalling NaN
    /// left in it would raise invalid operation on the host.
    static constexpr bool kAccumulates = (Op == NF_MULACC && U == 0) || Op == NF_FUSED;

    /// A lane result: an arithmetic NaN becomes the default NaN.
    static ARMEXEC_INLINE u32 Result(u32 v) { return kMask || !IsNaNBits<float>(v) ? v : kDefaultNaN32; }

    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const StandardRounding nearest;
        const u32 d = s->op[0], n = s->op[1], m = s->op[2];
        // QEMU's VCGE and VCGT leave FPSCR.IDC clear; its other forms set it.
        constexpr bool kInputDenormal = !(Op == NF_COMPARE && U == 1);
        const auto lane = [a](u32 k) { return FlushInput(a, GetLane<float>(a, k), kInputDenormal); };
        if constexpr (kPairwise) {
            PairwiseLanes<u32, N>(a, d, n, m, lane, [a](float x, float y) { return Result(FloatLane<Op, 0, Z>(a, x, y, 0.0f)); });
        } else {
            const float scalar = Scalar ? lane(m + s->imm) : 0.0f;
            ForEachLane<2, Q>(a, d, [&](u32 i) {
                return Result(FloatLane<Op, U, Z>(a, lane(n + i), Scalar ? scalar : lane(m + i), kAccumulates ? lane(d + i) : 0.0f));
            });
        }
        return Continue<Len>(a, s);
    }
};

// ---- Three registers of different lengths ------------------------------------------------------
//
// Long forms: D sources of 8 << Z bits, a Q destination twice as wide; wide forms: the
// first source is a Q register of the wide elements too; narrowing forms (VADDHN ...): Q
// sources of 16 << Z bits, a D destination of their high halves. Each operand byte is in
// units of its own elements. Scalar: the second source is element imm of op2's register.

enum NeonLongOp : int {
    NL_ADDL, NL_ADDW, NL_SUBL, NL_SUBW,
    NL_ADDHN,  ///< U 1 rounding
    NL_ABAL,
    NL_SUBHN,  ///< U 1 rounding
    NL_ABDL, NL_MLAL, NL_QDMLAL, NL_MLSL, NL_QDMLSL, NL_MULL, NL_QDMULL,
    NL_PMULL,  ///< polynomial, 8-bit sources
};

template <int Op, int U, int Z, int Scalar = 0>
struct NeonLong {
    static constexpr u32 N = 8u >> Z;  // lanes of the D operands
    static constexpr bool kNarrow = Op == NL_ADDHN || Op == NL_SUBHN;
    static constexpr bool kSigned = Op == NL_QDMLAL || Op == NL_QDMLSL || Op == NL_QDMULL;
    static constexpr int V = kSigned || Op == NL_PMULL ? 0 : U;

    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 d = s->op[0], n = s->op[1], m = s->op[2];
        s128 x[N], y[N], acc[N];
        if constexpr (kNarrow) {
            for (u32 i = 0; i < N; ++i) {
                x[i] = GetWide<1, Z + 1>(a, n + i);
                y[i] = GetWide<1, Z + 1>(a, m + i);
            }
            constexpr int bits = 8 << Z;
            for (u32 i = 0; i < N; ++i) {
                const s128 r = (Op == NL_ADDHN ? x[i] + y[i] : x[i] - y[i]) + (U ? s128{1} << (bits - 1) : 0);
                SetLane<UElem<Z>>(a, d + i, static_cast<UElem<Z>>(r >> bits));
            }
            return Continue<Len>(a, s);
        } else {
            const s128 scalar = Scalar ? GetWide<V, Z>(a, m + s->imm) : 0;
            for (u32 i = 0; i < N; ++i) {
                x[i] = Op == NL_ADDW || Op == NL_SUBW ? GetWide<V, Z + 1>(a, n + i) : GetWide<V, Z>(a, n + i);
                y[i] = Scalar ? scalar : GetWide<V, Z>(a, m + i);
                acc[i] = GetWide<V, Z + 1>(a, d + i);
            }
            for (u32 i = 0; i < N; ++i) {
                s128 r = 0;
                const s128 diff = x[i] > y[i] ? x[i] - y[i] : y[i] - x[i];
                if constexpr (Op == NL_ADDL || Op == NL_ADDW) r = x[i] + y[i];
                if constexpr (Op == NL_SUBL || Op == NL_SUBW) r = x[i] - y[i];
                if constexpr (Op == NL_ABAL) r = acc[i] + diff;
                if constexpr (Op == NL_ABDL) r = diff;
                if constexpr (Op == NL_MLAL) r = acc[i] + x[i] * y[i];
                if constexpr (Op == NL_MLSL) r = acc[i] - x[i] * y[i];
                if constexpr (Op == NL_MULL) r = x[i] * y[i];
                if constexpr (Op == NL_QDMULL || Op == NL_QDMLAL || Op == NL_QDMLSL) {
                    const s128 p = SaturateLane<0, Z + 1>(a, 2 * x[i] * y[i]);
                    if constexpr (Op == NL_QDMULL) r = p;
                    if constexpr (Op == NL_QDMLAL) r = SaturateLane<0, Z + 1>(a, acc[i] + p);
                    if constexpr (Op == NL_QDMLSL) r = SaturateLane<0, Z + 1>(a, acc[i] - p);
                }
                if constexpr (Op == NL_PMULL) {
                    u32 p = 0;
                    for (int b = 0; b < 8; ++b)
                        if (static_cast<u32>(y[i]) >> b & 1) p ^= (static_cast<u32>(x[i]) & 0xFF) << b;
                    r = p;
                }
                SetLane<UElem<Z + 1>>(a, d + i, static_cast<UElem<Z + 1>>(r));
            }
        }
        return Continue<Len>(a, s);
    }
};

// ---- Extract, table look-up, duplicate a lane -------------------------------------------------

/// VEXT: bytes imm.. of Vn:Vm (Vm the high part), op bytes in D numbers.
template <int Q>
struct NeonExt {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        constexpr u32 bytes = Q ? 16 : 8;
        u8 src[2 * bytes];
        std::memcpy(src, &a->d[s->op[1]], bytes);
        std::memcpy(src + bytes, &a->d[s->op[2]], bytes);
        std::memcpy(&a->d[s->op[0]], src + s->imm, bytes);
        return Continue<Len>(a, s);
    }
};

/// VTBL (X 0: out-of-range index gives 0) and VTBX (X 1: leaves the byte): imm the list
/// length in registers; op1 the first list register, op2 the index register.
template <int X>
struct NeonTable {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 regs = s->imm;
        u8 table[32], index[8], out[8];
        for (u32 r = 0; r < regs; ++r) std::memcpy(table + 8 * r, &a->d[(s->op[1] + r) & 31], 8);
        std::memcpy(index, &a->d[s->op[2]], 8);
        std::memcpy(out, &a->d[s->op[0]], 8);
        for (u32 i = 0; i < 8; ++i) {
            if (index[i] < 8 * regs)
                out[i] = table[index[i]];
            else if (!X)
                out[i] = 0;
        }
        std::memcpy(&a->d[s->op[0]], out, 8);
        return Continue<Len>(a, s);
    }
};

/// VDUP (scalar): every element of op0 = element imm of op1's register; elements 8 << Z.
template <int Z, int Q>
struct NeonDupLane {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const UElem<Z> v = GetLane<UElem<Z>>(a, s->op[1] + s->imm);
        ForEachLane<Z, Q>(a, s->op[0], [v](u32) { return v; });
        return Continue<Len>(a, s);
    }
};

// ---- Shifts by an immediate ------------------------------------------------------------------
//
// The amount is in imm, worked out at decode (1 to the element width for right shifts, 0
// to the width - 1 for left shifts). Same-size forms: elements of 8 << Z bits, op0 and op1
// in those units. Narrowing forms (NH_SHRN, NH_QSHRN): destination elements of 8 << Z
// bits, source elements twice as wide (op1 in their units), Q the rounding flag. VSHLL
// (and VMOVL, its shift by 0): source elements of 8 << Z bits, destination twice as wide
// (op0 in its units).

enum NeonShiftImmOp : int {
    NH_SHR, NH_SRA, NH_RSHR, NH_RSRA, NH_SRI,
    NH_SHLSLI,  ///< U 0 VSHL, 1 VSLI
    NH_QSHLU,   ///< signed source, unsigned saturation
    NH_QSHL,
    NH_SHRN,    ///< U 0 VSHRN/VRSHRN, 1 VQSHRUN/VQRSHRUN (signed source, unsigned saturation)
    NH_QSHRN,   ///< VQSHRN/VQRSHRN, U signedness
    NH_SHLL,    ///< VSHLL/VMOVL, U signedness
};

template <int Op, int U, int Z, int Q>
struct NeonShiftImm {
    static constexpr int kBits = 8 << Z;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const int sh = static_cast<int>(s->imm);
        const u32 d = s->op[0], m = s->op[1];
        if constexpr (Op == NH_SHRN || Op == NH_QSHRN) {
            constexpr int V = Op == NH_QSHRN ? U : 0;  // view of the wide source
            s128 src[8 >> Z];
            for (u32 i = 0; i < (8u >> Z); ++i) src[i] = GetWide<V, Z + 1>(a, m + i);
            for (u32 i = 0; i < (8u >> Z); ++i) {
                const s128 r = (src[i] + (Q ? s128{1} << (sh - 1) : 0)) >> sh;
                s128 out = r;
                if constexpr (Op == NH_QSHRN) out = SaturateLane<U, Z>(a, r);
                if constexpr (Op == NH_SHRN && U == 1) out = SaturateLane<1, Z>(a, r);
                SetLane<UElem<Z>>(a, d + i, static_cast<UElem<Z>>(out));
            }
        } else if constexpr (Op == NH_SHLL) {
            s128 src[8 >> Z];
            for (u32 i = 0; i < (8u >> Z); ++i) src[i] = GetWide<U, Z>(a, m + i);
            for (u32 i = 0; i < (8u >> Z); ++i) SetLane<UElem<Z + 1>>(a, d + i, static_cast<UElem<Z + 1>>(src[i] << sh));
        } else {
            constexpr int V = Op == NH_SHLSLI || Op == NH_SRI || Op == NH_QSHLU ? (Op == NH_QSHLU ? 0 : 1) : U;
            constexpr u64 ones = kBits == 64 ? ~u64{0} : (u64{1} << kBits) - 1;
            ForEachLane<Z, Q>(a, d, [&](u32 i) {
                const s128 v = GetWide<V, Z>(a, m + i);
                const s128 old = GetWide<V, Z>(a, d + i);
                s128 r;
                if constexpr (Op == NH_SHR) r = v >> sh;
                if constexpr (Op == NH_SRA) r = old + (v >> sh);
                if constexpr (Op == NH_RSHR) r = (v + (s128{1} << (sh - 1))) >> sh;
                if constexpr (Op == NH_RSRA) r = old + ((v + (s128{1} << (sh - 1))) >> sh);
                if constexpr (Op == NH_SRI) {
                    const u64 mask = sh >= kBits ? 0 : ones >> sh;
                    r = static_cast<s128>((static_cast<u64>(old) & ~mask) | (sh >= kBits ? 0 : static_cast<u64>(v) >> sh));
                }
                if constexpr (Op == NH_SHLSLI) {
                    if constexpr (U == 0) r = v << sh;
                    else {
                        const u64 mask = (ones << sh) & ones;
                        r = static_cast<s128>((static_cast<u64>(old) & ~mask) | ((static_cast<u64>(v) << sh) & mask));
                    }
                }
                if constexpr (Op == NH_QSHLU) r = SaturateLane<1, Z>(a, v * (s128{1} << sh));
                if constexpr (Op == NH_QSHL) r = SaturateLane<U, Z>(a, v * (s128{1} << sh));
                return r;
            });
        }
        return Continue<Len>(a, s);
    }
};

// ---- Conversions between single precision and fixed point ------------------------------------
//
// 32-bit elements; imm the fraction bits (1 to 32). Z 0: fixed point (signed when U is 0)
// to single precision, rounded to nearest; Z 1: single precision to fixed point,
// toward zero and saturating, a NaN (invalid operation) or a subnormal (a zero under flush
// to zero) giving 0.

/// A 32-bit integer (signed or not) divided by `scale`, rounded to single precision to
/// nearest.
template <bool Signed>
ARMEXEC_INLINE u32 FixedToSingle(Sim* a, u32 x, double scale) {
    const s64 v = Signed ? s64{static_cast<s32>(x)} : s64{x};
    return std::bit_cast<u32>(IntegerOverScaleToSingle(a, v, scale));
}

/// Single precision times `scale`, toward zero, saturated to a 32-bit integer (signed or
/// not). A NaN gives 0 (invalid operation), as does a subnormal (a zero under flush to
/// zero); a saturated value raises invalid operation.
template <bool Signed>
ARMEXEC_INLINE u32 SingleToFixed(Sim* a, u32 x, double scale) {
    const float f = std::bit_cast<float>(x);
    constexpr double lo = Signed ? -2147483648.0 : 0.0, hi = Signed ? 2147483647.0 : 4294967295.0;
    if (IsNaN(f)) {
        RaiseSoft(a, FE_INVALID);
        return 0;
    }
    if (std::fpclassify(f) == FP_SUBNORMAL) {
        RaiseFlushedInput(a);
        return 0;
    }
    const double scaled = static_cast<double>(f) * scale, t = std::trunc(scaled);
    if (t < lo || t > hi) {
        RaiseSoft(a, FE_INVALID);
        return t < lo ? (Signed ? 0x80000000u : 0u) : (Signed ? 0x7FFFFFFFu : 0xFFFFFFFFu);
    }
    if (t != scaled) RaiseSoft(a, FE_INEXACT);
    return Signed ? static_cast<u32>(static_cast<s32>(t)) : static_cast<u32>(t);
}

template <int U, int Z, int Q>
struct NeonCvtFixed {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const double scale = std::ldexp(1.0, static_cast<int>(s->imm));
        ForEachLane<2, Q>(a, s->op[0], [&](u32 i) {
            const u32 x = GetLane<u32>(a, s->op[1] + i);
            return Z == 0 ? FixedToSingle<!U>(a, x, scale) : SingleToFixed<!U>(a, x, scale);
        });
        return Continue<Len>(a, s);
    }
};

// ---- Modified immediates ----------------------------------------------------------------------
//
// VMOV, VMVN, VORR and VBIC with an immediate: the decode expands the immediate to its 64
// bits (link.value), complemented for VMVN and VBIC; op0 is the D number. Z picks the
// operation: 0 move, 1 OR, 2 AND.

template <int Z, int Q>
struct NeonModImm {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u64 v = s->link.value;
        for (u32 i = 0; i < (Q ? 2u : 1u); ++i) {
            u64& d = a->d[s->op[0] + i];
            if constexpr (Z == 0) d = v;
            if constexpr (Z == 1) d |= v;
            if constexpr (Z == 2) d &= v;
        }
        return Continue<Len>(a, s);
    }
};

// ---- Two registers, miscellaneous ---------------------------------------------------------------
//
// Op the opcode bits 17-16:10-7 of the encoding (MI_*), Z the size field, Q the register
// width (for VMOVN/VQMOVUN and VQMOVN the low opcode bit). op0 the destination, op1 the
// source Vm, in units of the element each reads (the long and narrow forms as their
// element sizes say).

enum NeonMiscOp : int {
    MI_REV64 = 0x00, MI_REV32 = 0x01, MI_REV16 = 0x02, MI_PADDLS = 0x04, MI_PADDLU = 0x05,
    MI_CLS = 0x08, MI_CLZ = 0x09, MI_CNT = 0x0A, MI_MVN = 0x0B, MI_PADALS = 0x0C, MI_PADALU = 0x0D,
    MI_QABS = 0x0E, MI_QNEG = 0x0F,
    MI_CGTZ = 0x10, MI_CGEZ = 0x11, MI_CEQZ = 0x12, MI_CLEZ = 0x13, MI_CLTZ = 0x14, MI_ABS = 0x16, MI_NEG = 0x17,
    MI_FCGTZ = 0x18, MI_FCGEZ = 0x19, MI_FCEQZ = 0x1A, MI_FCLEZ = 0x1B, MI_FCLTZ = 0x1C, MI_FABS = 0x1E, MI_FNEG = 0x1F,
    MI_SWP = 0x20, MI_TRN = 0x21, MI_UZP = 0x22, MI_ZIP = 0x23, MI_MOVN = 0x24, MI_QMOVN = 0x25, MI_SHLLMAX = 0x26,
    MI_F2H = 0x2C, MI_H2F = 0x2E,
    MI_RECPE = 0x38, MI_RSQRTE = 0x39, MI_FRECPE = 0x3A, MI_FRSQRTE = 0x3B,
    MI_CVTFS = 0x3C, MI_CVTFU = 0x3D, MI_CVTSF = 0x3E, MI_CVTUF = 0x3F,
};

/// Single to half precision as the vector forms convert: round to nearest even, a
/// subnormal operand counts as a zero (flush to zero), a NaN gives the default NaN 0x7E00,
/// a half-precision subnormal result is kept, an overflow gives an infinity.
ARMEXEC_INLINE u16 SingleToHalf(Sim* a, u32 x) {
    const u32 sign = x >> 16 & 0x8000u, exp = x >> 23 & 0xFF, frac = x & 0x7FFFFFu;
    if (exp == 0xFF) {
        if (!frac) return static_cast<u16>(sign | 0x7C00u);
        if (!(frac & 0x400000u)) RaiseSoft(a, FE_INVALID);
        return 0x7E00;
    }
    if (exp == 0) return static_cast<u16>(sign);
    // 24 significant bits down to 11 (a normal half), or fewer below 2^-14.
    const int e = static_cast<int>(exp) - 112;  // the half-precision exponent field
    const u32 drop = e >= 1 ? 13u : std::min(13u + static_cast<u32>(1 - e), 25u);
    const u32 mant = frac | 0x800000u, rest = mant & ((1u << drop) - 1), halfway = 1u << (drop - 1);
    u32 q = mant >> drop;
    if (rest > halfway || (rest == halfway && (q & 1))) ++q;
    if (rest) RaiseSoft(a, e >= 1 ? FE_INEXACT : FE_INEXACT | FE_UNDERFLOW);
    // A normal result: the exponent field plus the 11-bit significand (whose carry out of
    // rounding moves into the exponent); a subnormal one is the significand alone.
    const u32 r = e >= 1 ? (static_cast<u32>(e - 1) << 10) + q : q;
    if (r >= 0x7C00u) {
        RaiseSoft(a, FE_OVERFLOW | FE_INEXACT);
        return static_cast<u16>(sign | 0x7C00u);
    }
    return static_cast<u16>(sign | r);
}

/// Half to single precision (exact): subnormal halves are normalised, not flushed; a NaN
/// gives the default NaN.
ARMEXEC_INLINE u32 HalfToSingle(Sim* a, u16 h) {
    const u32 sign = u32{h & 0x8000u} << 16, exp = h >> 10 & 0x1F;
    u32 frac = h & 0x3FFu;
    if (exp == 0x1F) {
        if (!frac) return sign | 0x7F800000u;
        if (!(frac & 0x200u)) RaiseSoft(a, FE_INVALID);
        return kDefaultNaN32;
    }
    if (exp != 0) return sign | (exp + 112) << 23 | frac << 13;
    if (!frac) return sign;
    u32 e = 113;
    while (!(frac & 0x400u)) {
        frac <<= 1;
        --e;
    }
    return sign | e << 23 | (frac & 0x3FFu) << 13;
}

/// The 9-bit reciprocal estimate of 256 <= a < 512.
ARMEXEC_INLINE u32 RecipEstimate9(u32 a) { return ((1u << 19) / (2 * a + 1) + 1) >> 1; }

/// The 9-bit reciprocal square-root estimate of 128 <= a < 512.
ARMEXEC_INLINE u32 RecipSqrtEstimate9(u32 a) {
    a = a < 256 ? a * 2 + 1 : ((a >> 1) << 1) * 2 + 2;
    u32 b = 512;
    while (u64{a} * (b + 1) * (b + 1) < (u64{1} << 28)) ++b;
    return (b + 1) / 2;
}

/// VRECPE.F32 with flush to zero: a subnormal operand counts as a zero.
ARMEXEC_INLINE u32 FloatRecipEstimate(Sim* a, u32 x) {
    const u32 sign = x & 0x80000000u, exp = x >> 23 & 0xFF, frac = x & 0x7FFFFFu;
    if (exp == 0xFF && frac) {
        if (!(frac & 0x400000u)) RaiseSoft(a, FE_INVALID);
        return kDefaultNaN32;
    }
    if (exp == 0) {
        if (frac) RaiseFlushedInput(a);
        RaiseSoft(a, FE_DIVBYZERO);
        return sign | 0x7F800000u;
    }
    if (exp == 0xFF) return sign;
    if (exp >= 253) {
        RaiseSoft(a, FE_UNDERFLOW);
        return sign;
    }
    const u32 e = RecipEstimate9(256 | frac >> 15);
    return sign | (253 - exp) << 23 | (e & 0xFF) << 15;
}

/// VRSQRTE.F32 with flush to zero.
ARMEXEC_INLINE u32 FloatRecipSqrtEstimate(Sim* a, u32 x) {
    const u32 sign = x & 0x80000000u, exp = x >> 23 & 0xFF, frac = x & 0x7FFFFFu;
    if (exp == 0xFF && frac) {
        if (!(frac & 0x400000u)) RaiseSoft(a, FE_INVALID);
        return kDefaultNaN32;
    }
    if (exp == 0) {
        if (frac) RaiseFlushedInput(a);
        RaiseSoft(a, FE_DIVBYZERO);
        return sign | 0x7F800000u;
    }
    if (sign) {
        RaiseSoft(a, FE_INVALID);
        return kDefaultNaN32;
    }
    if (exp == 0xFF) return 0;
    const u32 scaled = exp & 1 ? 128 | frac >> 16 : 256 | frac >> 15;
    const u32 e = RecipSqrtEstimate9(scaled);
    return ((380 - exp) / 2) << 23 | (e & 0xFF) << 15;
}

template <int Op, int U, int Z, int Q>
struct NeonMisc {
    static constexpr u32 N = kLanes<Z, Q>;
    using T = UElem<Z>;
    using S = SElem<Z>;

    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 d = s->op[0], m = s->op[1];
        if constexpr (Op == MI_REV64 || Op == MI_REV32 || Op == MI_REV16) {
            constexpr u32 group = (Op == MI_REV64 ? 8u : Op == MI_REV32 ? 4u : 2u) >> Z;  // elements reversed together
            T src[N];
            for (u32 i = 0; i < N; ++i) src[i] = GetLane<T>(a, m + i);
            for (u32 i = 0; i < N; ++i) SetLane<T>(a, d + i, src[(i / group) * group + (group - 1 - i % group)]);
        } else if constexpr (Op == MI_PADDLS || Op == MI_PADDLU || Op == MI_PADALS || Op == MI_PADALU) {
            constexpr int V = Op == MI_PADDLU || Op == MI_PADALU ? 1 : 0;
            constexpr bool acc = Op == MI_PADALS || Op == MI_PADALU;
            s128 src[N];
            for (u32 i = 0; i < N; ++i) src[i] = GetWide<V, Z>(a, m + i);
            for (u32 i = 0; i < N / 2; ++i) {
                s128 r = src[2 * i] + src[2 * i + 1];
                if constexpr (acc) r += GetWide<V, Z + 1>(a, d + i);
                SetLane<UElem<Z + 1>>(a, d + i, static_cast<UElem<Z + 1>>(r));
            }
        } else if constexpr (Op == MI_SWP) {
            for (u32 i = 0; i < (Q ? 2u : 1u); ++i) std::swap(a->d[d + i], a->d[m + i]);
        } else if constexpr (Op == MI_TRN && Z == 2) {
            // Word pairs swapped in place: odd elements of Dd with even ones of Dm.
            for (u32 i = 0; i + 1 < N; i += 2) {
                const T t = GetLane<T>(a, d + i + 1);
                SetLane<T>(a, d + i + 1, GetLane<T>(a, m + i));
                SetLane<T>(a, m + i, t);
            }
        } else if constexpr (Op == MI_TRN) {
            // Both results from the sources as they were, Dm written first: with Dd and Dm
            // the same register (unpredictable) the result is Dd's, as on QEMU.
            T x[N], y[N], rx[N], ry[N];
            for (u32 i = 0; i < N; ++i) {
                x[i] = GetLane<T>(a, d + i);
                y[i] = GetLane<T>(a, m + i);
            }
            for (u32 i = 0; i < N; ++i) {
                rx[i] = i % 2 ? y[i - 1] : x[i];
                ry[i] = i % 2 ? y[i] : x[i + 1];
            }
            for (u32 i = 0; i < N; ++i) SetLane<T>(a, m + i, ry[i]);
            for (u32 i = 0; i < N; ++i) SetLane<T>(a, d + i, rx[i]);
        } else if constexpr (Op == MI_UZP || Op == MI_ZIP) {
            T x[N], y[N], rx[N], ry[N];
            for (u32 i = 0; i < N; ++i) {
                x[i] = GetLane<T>(a, d + i);
                y[i] = GetLane<T>(a, m + i);
            }
            for (u32 i = 0; i < N; ++i) {
                if constexpr (Op == MI_UZP) {
                    // The even elements of x:y to Dd, the odd ones to Dm.
                    rx[i] = 2 * i < N ? x[2 * i] : y[2 * i - N];
                    ry[i] = 2 * i + 1 < N ? x[2 * i + 1] : y[2 * i + 1 - N];
                }
                if constexpr (Op == MI_ZIP) {
                    // x and y interleaved: the low halves to Dd, the high halves to Dm.
                    rx[i] = i % 2 ? y[i / 2] : x[i / 2];
                    ry[i] = i % 2 ? y[N / 2 + i / 2] : x[N / 2 + i / 2];
                }
            }
            // Dm first: with Dd and Dm the same register, Dd's half is what remains.
            for (u32 i = 0; i < N; ++i) SetLane<T>(a, m + i, ry[i]);
            for (u32 i = 0; i < N; ++i) SetLane<T>(a, d + i, rx[i]);
        } else if constexpr (Op == MI_MOVN || Op == MI_QMOVN) {
            // Z the destination size; Q: VQMOVUN (MOVN) or unsigned (QMOVN).
            constexpr int V = Op == MI_QMOVN && Q ? 1 : 0;
            s128 src[8 >> Z];
            for (u32 i = 0; i < (8u >> Z); ++i) src[i] = GetWide<V, Z + 1>(a, m + i);
            for (u32 i = 0; i < (8u >> Z); ++i) {
                s128 r = src[i];
                if constexpr (Op == MI_MOVN && Q) r = SaturateLane<1, Z>(a, r);
                if constexpr (Op == MI_QMOVN) r = SaturateLane<V, Z>(a, r);
                SetLane<T>(a, d + i, static_cast<T>(r));
            }
        } else if constexpr (Op == MI_F2H || Op == MI_H2F) {
            // Four elements between a Q register of singles and a D register of halves (op0
            // and op1 in the units of each); all four read first, the D register may be
            // half of the Q register.
            if constexpr (Op == MI_F2H) {
                u32 src[4];
                for (u32 i = 0; i < 4; ++i) src[i] = GetLane<u32>(a, m + i);
                for (u32 i = 0; i < 4; ++i) SetLane<u16>(a, d + i, SingleToHalf(a, src[i]));
            } else {
                u16 src[4];
                for (u32 i = 0; i < 4; ++i) src[i] = GetLane<u16>(a, m + i);
                for (u32 i = 0; i < 4; ++i) SetLane<u32>(a, d + i, HalfToSingle(a, src[i]));
            }
        } else if constexpr (Op == MI_SHLLMAX) {
            T src[8 >> Z];
            for (u32 i = 0; i < (8u >> Z); ++i) src[i] = GetLane<T>(a, m + i);
            for (u32 i = 0; i < (8u >> Z); ++i)
                SetLane<UElem<Z + 1>>(a, d + i, static_cast<UElem<Z + 1>>(UElem<Z + 1>{src[i]} << (8 << Z)));
        } else {
            ForEachLane<Z, Q>(a, d, [&](u32 i) {
                const T x = GetLane<T>(a, m + i);
                const S sx = static_cast<S>(x);
                T r = 0;
                if constexpr (Op == MI_CLS) r = static_cast<T>((sx < 0 ? CountLeadingZeros<T>(static_cast<T>(~x)) : CountLeadingZeros<T>(x)) - 1);
                if constexpr (Op == MI_CLZ) r = static_cast<T>(CountLeadingZeros<T>(x));
                if constexpr (Op == MI_CNT) r = static_cast<T>(__builtin_popcount(x));
                if constexpr (Op == MI_MVN) r = static_cast<T>(~x);
                if constexpr (Op == MI_QABS) r = static_cast<T>(SaturateLane<0, Z>(a, sx < 0 ? -s128{sx} : s128{sx}));
                if constexpr (Op == MI_QNEG) r = static_cast<T>(SaturateLane<0, Z>(a, -s128{sx}));
                if constexpr (Op == MI_CGTZ) r = sx > 0 ? T(~T{0}) : T{0};
                if constexpr (Op == MI_CGEZ) r = sx >= 0 ? T(~T{0}) : T{0};
                if constexpr (Op == MI_CEQZ) r = sx == 0 ? T(~T{0}) : T{0};
                if constexpr (Op == MI_CLEZ) r = sx <= 0 ? T(~T{0}) : T{0};
                if constexpr (Op == MI_CLTZ) r = sx < 0 ? T(~T{0}) : T{0};
                if constexpr (Op == MI_ABS) r = static_cast<T>(sx < 0 ? T(0) - x : x);
                if constexpr (Op == MI_NEG) r = static_cast<T>(T(0) - x);
                if constexpr (Op >= MI_FCGTZ && Op <= MI_FCLTZ) {
                    const float f = FlushInput(a, std::bit_cast<float>(static_cast<u32>(x)), false);
                    bool c = false;
                    if constexpr (Op == MI_FCGTZ) c = f > 0.0f;
                    if constexpr (Op == MI_FCGEZ) c = f >= 0.0f;
                    if constexpr (Op == MI_FCEQZ) c = f == 0.0f;
                    if constexpr (Op == MI_FCLEZ) c = f <= 0.0f;
                    if constexpr (Op == MI_FCLTZ) c = f < 0.0f;
                    r = c ? T(~T{0}) : T{0};
                }
                if constexpr (Op == MI_FABS) r = static_cast<T>(x & 0x7FFFFFFFu);
                if constexpr (Op == MI_FNEG) r = static_cast<T>(x ^ 0x80000000u);
                if constexpr (Op == MI_RECPE) r = static_cast<T>(x < 0x80000000u ? 0xFFFFFFFFu : RecipEstimate9(static_cast<u32>(x) >> 23) << 23);
                if constexpr (Op == MI_RSQRTE)
                    r = static_cast<T>(x < 0x40000000u ? 0xFFFFFFFFu : RecipSqrtEstimate9(static_cast<u32>(x) >> 23) << 23);
                if constexpr (Op == MI_FRECPE) r = static_cast<T>(FloatRecipEstimate(a, static_cast<u32>(x)));
                if constexpr (Op == MI_FRSQRTE) r = static_cast<T>(FloatRecipSqrtEstimate(a, static_cast<u32>(x)));
                if constexpr (Op == MI_CVTFS || Op == MI_CVTFU) r = static_cast<T>(FixedToSingle<Op == MI_CVTFS>(a, x, 1.0));
                if constexpr (Op == MI_CVTSF || Op == MI_CVTUF) r = static_cast<T>(SingleToFixed<Op == MI_CVTSF>(a, x, 1.0));
                return r;
            });
        }
        return Continue<Len>(a, s);
    }

    template <class X>
    static ARMEXEC_INLINE int CountLeadingZeros(X v) {
        constexpr int bits = 8 * sizeof(X);
        return v == 0 ? bits : __builtin_clzll(static_cast<u64>(v)) - (64 - bits);
    }
};

// ---- Element and structure loads and stores -------------------------------------------------
//
// VLDn and VSTn, n = 1 to 4 elements a structure. Slot: op0 the first D register, op1 Rn,
// op2 and imm the write-back (Rm and 0, or the zero register and the transfer size),
// link.b[0] the registers of one element group (VLD1's list
// length, 2 for the four-register VLD2, else 1), link.b[1] the register spacing, link.b[2]
// the lane, link.b[3] the alignment mask the encoding asks for (0: none), link.b[4] 1 for
// write-back.
//
// The block the instruction covers is contiguous: it is read whole (one block access when
// word-aligned, else byte by byte) before any register changes, and a store writes it as
// one block, or byte by byte with every byte read first and the written ones put back when
// a later byte faults. So a fault part-way changes neither memory nor a register, and the
// base is written back only after the last access: a resumed run repeats the instruction
// from its first state. Without an alignment qualifier any address is accepted (VST1.64
// included); with one, a misaligned base halts ("Unaligned memory") before any access.
// A core with strict alignment also halts there when the base is not a multiple of the
// element size (4 for 64-bit elements, as for every doubleword access of the core).
//
// The block holds the bytes in memory order. On a big-endian core each element is
// byte-reversed on its way between block and register, so the order of the elements in
// memory is that of a little-endian core and only the bytes within an element turn.

enum NeonStructMode : int { NS_MULTIPLE, NS_LANE, NS_ALL_LANES };

inline constexpr u32 kMaxStructBytes = 32;

/// Copies `bytes` (a multiple of 4, at most kMaxStructBytes) in word moves of fixed size:
/// a copy of variable length would become a string move, slow to start for so few bytes.
ARMEXEC_INLINE void CopyWords(u8* to, const u8* from, u32 bytes) {
    switch (bytes / 4) {
    case 8: std::memcpy(to + 28, from + 28, 4); [[fallthrough]];
    case 7: std::memcpy(to + 24, from + 24, 4); [[fallthrough]];
    case 6: std::memcpy(to + 20, from + 20, 4); [[fallthrough]];
    case 5: std::memcpy(to + 16, from + 16, 4); [[fallthrough]];
    case 4: std::memcpy(to + 12, from + 12, 4); [[fallthrough]];
    case 3: std::memcpy(to + 8, from + 8, 4); [[fallthrough]];
    case 2: std::memcpy(to + 4, from + 4, 4); [[fallthrough]];
    case 1: std::memcpy(to, from, 4); [[fallthrough]];
    default: break;
    }
}

/// Reverses the bytes of every element of E bytes in a block (big-endian data).
template <u32 E>
ARMEXEC_INLINE void SwapElements(const Sim* a, u8* block, u32 bytes) {
    if constexpr (E > 1)
        if (a->bigEndian)
            for (u32 at = 0; at < bytes; at += E) std::reverse(block + at, block + at + E);
}

/// The word copies of the memory interface read and write each word in the target's
/// byte order; turned back, they hold the bytes in memory order.
ARMEXEC_INLINE void WordsToMemoryOrder(const Sim* a, u32* words, u32 count) {
    if (a->bigEndian)
        for (u32 i = 0; i < count; ++i) words[i] = __builtin_bswap32(words[i]);
}

ARMEXEC_INLINE void ReadBlock(Sim* a, u32 address, u32 bytes, u8* out) {
    if ((address & 3) == 0 && (bytes & 3) == 0) {
        u32 words[kMaxStructBytes / 4];
        a->readWords(a->memoryMap, address, bytes / 4, words, 0);
        WordsToMemoryOrder(a, words, bytes / 4);
        CopyWords(out, reinterpret_cast<const u8*>(words), bytes);
        return;
    }
    for (u32 i = 0; i < bytes; ++i) out[i] = a->read8(a->memoryMap, static_cast<u32>(address + i));
}

ARMEXEC_INLINE void WriteBlock(Sim* a, u32 address, u32 bytes, const u8* data) {
    if ((address & 3) == 0 && (bytes & 3) == 0) {
        u32 words[kMaxStructBytes / 4];
        CopyWords(reinterpret_cast<u8*>(words), data, bytes);
        WordsToMemoryOrder(a, words, bytes / 4);
        a->writeWords(a->memoryMap, address, bytes / 4, words, 0);
        return;
    }
    u8 old[kMaxStructBytes];
    ReadBlock(a, address, bytes, old);
    u32 i = 0;
    try {
        for (; i < bytes; ++i) a->write8(a->memoryMap, static_cast<u32>(address + i), data[i]);
    } catch (const HaltSignal&) {
        for (u32 j = 0; j < i; ++j) a->write8(a->memoryMap, static_cast<u32>(address + j), old[j]);
        throw;
    }
}

template <int Mode, int N, int Load, int Z>
struct NeonStruct {
    static constexpr bool kSyncs = true;
    static constexpr u32 E = 1u << Z;  // element bytes

    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 address = a->r[s->op[1]];
        constexpr u32 kElementAlign = (E < 4 ? E : 4) - 1;
        if ((address & s->link.b[3]) || ((address & kElementAlign) && a->Has(ARMPROP_STRICT_ALIGN)))
            a->HaltAccess(HALT_UNALIGNED_MEMORY, Mode == NS_ALL_LANES || Load ? ACCESS_READ : ACCESS_WRITE, a->pc,
                          address);
        const u32 d = s->op[0], group = s->link.b[0], inc = s->link.b[1], lane = s->link.b[2];
        u8* file = reinterpret_cast<u8*>(a->d);
        u8 block[kMaxStructBytes];
        if constexpr (Mode == NS_MULTIPLE) {
            // Structure e of group r: element k in lane e of D[d + k*inc + r].
            const u32 bytes = 8u * N * group;
            if constexpr (N == 1) {
                // VLD1/VST1: consecutive registers, elements in memory order.
                if constexpr (Load) {
                    ReadBlock(a, address, bytes, block);
                    SwapElements<E>(a, block, bytes);
                    CopyWords(file + 8 * d, block, bytes);
                } else {
                    CopyWords(block, file + 8 * d, bytes);
                    SwapElements<E>(a, block, bytes);
                    WriteBlock(a, address, bytes, block);
                }
            } else if constexpr (Load) {
                ReadBlock(a, address, bytes, block);
                SwapElements<E>(a, block, bytes);
                u32 at = 0;
                for (u32 r = 0; r < group; ++r)
                    for (u32 e = 0; e < 8 / E; ++e)
                        for (u32 k = 0; k < N; ++k, at += E) std::memcpy(file + 8 * (d + k * inc + r) + e * E, block + at, E);
            } else {
                u32 at = 0;
                for (u32 r = 0; r < group; ++r)
                    for (u32 e = 0; e < 8 / E; ++e)
                        for (u32 k = 0; k < N; ++k, at += E) std::memcpy(block + at, file + 8 * (d + k * inc + r) + e * E, E);
                SwapElements<E>(a, block, bytes);
                WriteBlock(a, address, bytes, block);
            }
        } else if constexpr (Mode == NS_LANE) {
            constexpr u32 bytes = N * E;
            if constexpr (Load) {
                ReadBlock(a, address, bytes, block);
                SwapElements<E>(a, block, bytes);
                for (u32 k = 0; k < N; ++k) std::memcpy(file + 8 * (d + k * inc) + lane * E, block + k * E, E);
            } else {
                for (u32 k = 0; k < N; ++k) std::memcpy(block + k * E, file + 8 * (d + k * inc) + lane * E, E);
                SwapElements<E>(a, block, bytes);
                WriteBlock(a, address, bytes, block);
            }
        } else {
            // All lanes: element k fills every lane of D[d + k*inc] (and of the next
            // register too for the two-register VLD1 form: group 2).
            ReadBlock(a, address, N * E, block);
            SwapElements<E>(a, block, N * E);
            for (u32 k = 0; k < N; ++k)
                for (u32 r = 0; r < group; ++r)
                    for (u32 e = 0; e < 8 / E; ++e) std::memcpy(file + 8 * (d + k * inc + r) + e * E, block + k * E, E);
        }
        if (s->link.b[4]) a->r[s->op[1]] = address + a->r[s->op[2]] + s->imm;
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
template <int Op, int U, int Z, int Q>
using NeonShiftImmH = Handler<NeonShiftImm<Op, U, Z, Q>, AL, 4>;
template <int U, int Z, int Q>
using NeonCvtFixedH = Handler<NeonCvtFixed<U, Z, Q>, AL, 4>;
template <int U, int Z, int Q>
using NeonModImmH = Handler<NeonModImm<Z, Q>, AL, 4>;
template <int Op, int U, int Z, int Q>
using NeonMiscH = Handler<NeonMisc<Op, U, Z, Q>, AL, 4>;
template <int Op, int U, int Z, int Q>
using NeonIntScH = Handler<NeonInt<Op, U, Z, Q, 1>, AL, 4>;
template <int Op, int U, int Z, int Q>
using NeonFloatScH = Handler<NeonFloat<Op, U, Z, Q, 1>, AL, 4>;
template <int Op, int U, int Z>
using NeonLongH = Handler<NeonLong<Op, U, Z>, AL, 4>;
template <int Op, int U, int Z>
using NeonLongScH = Handler<NeonLong<Op, U, Z, 1>, AL, 4>;
template <int Q>
using NeonExtH = Handler<NeonExt<Q>, AL, 4>;
template <int X>
using NeonTableH = Handler<NeonTable<X>, AL, 4>;
template <int Z, int Q>
using NeonDupLaneH = Handler<NeonDupLane<Z, Q>, AL, 4>;
template <int Mode, int N, int Load, int Z>
using NeonStructH = Handler<NeonStruct<Mode, N, Load, Z>, AL, 4>;

}  // namespace armexec
