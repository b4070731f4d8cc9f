#pragma once
/// Bodies of the scalar floating-point (VFP) handlers and the alias templates through
/// which handler_table.tbl names their members. A member is Handler<Body, C, 4>
/// (handler_frame.h): the same condition test and failed-condition path as every other
/// family; the forms without a condition field are the AL member, installed directly.
///
/// Register views: D0-D31 are ARM32CPU::d; S2k and S2k+1 are the low and high words of
/// Dk. The slot holds plain D or S numbers (op[0] destination, op[1] and op[2] sources);
/// writing an S register leaves the other half of its D register alone.
///
/// Arithmetic is the host's IEEE 754 arithmetic in the form's own precision, one rounding
/// per operation, in the host rounding mode that FPSCR.RMode installed (WriteFPSCR); the
/// run and step paths keep that environment with the core. This family is compiled with
/// KELVO_HOST_FP_OPTIONS (cmake/KelvoCompiler.cmake), so the compiler neither folds nor
/// fuses anything across that mode and its inline roundings raise no inexact: the chained
/// multiply-accumulates round twice, the fused ones go through std::fma and round once.
/// NaNs are tested on their bits (IsNaN), never by a self-comparison, which GCC turns
/// into a signalling compare; the flags are then the same at every optimisation level.
/// Exceptions the host raises collect in its cumulative flags; those detected in software
/// go to ARM32CPU::fpSticky (host flag encoding), which ReadFPSCR reports together with
/// the host's.
///
/// NaN results follow the architecture, not the host (x86 returns the first NaN operand
/// and creates the negative NaN 0xFFC00000): an operation whose host result is a NaN
/// gives Arm's default NaN 0x7FC00000 / 0x7FF8000000000000 under FPSCR.DN or when no
/// operand was a NaN (an invalid operation), otherwise the first signalling NaN operand,
/// else the first quiet one, quieted, with its own sign and payload (ArmNaN).
///
/// Underflow is detected before rounding, as on Arm, where x86 detects it after: a product,
/// quotient, fused result or narrowing that rounded up to the smallest normal from below
/// raises underflow (UnderflowBeforeRounding). FPSCR.FZ flushes subnormal operands and
/// results in software (FlushedOperand, Rounded), except in the half-precision conversions
/// (FpHalf); AHP chooses the half-precision format of VCVTB and VCVTT.
///
/// On an M-profile core every executed floating-point instruction sets CONTROL.FPCA (while
/// FPCCR.ASPEN is set), so that the next exception entry stacks the extended frame.

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "handler_frame.h"

namespace armexec {

static_assert(std::endian::native == std::endian::little, "the S view overlays D registers little-endian");

// ---- Register views -------------------------------------------------------------------

ARMEXEC_INLINE u32 ReadS(const Sim* a, u32 n) {
    u32 v;
    std::memcpy(&v, reinterpret_cast<const u8*>(a->d) + 4 * n, 4);
    return v;
}
ARMEXEC_INLINE void WriteS(Sim* a, u32 n, u32 v) { std::memcpy(reinterpret_cast<u8*>(a->d) + 4 * n, &v, 4); }

/// The register of view T (double: D view, float: S view).
template <class T>
ARMEXEC_INLINE T GetF(const Sim* a, u32 n) {
    if constexpr (sizeof(T) == 8)
        return std::bit_cast<double>(a->d[n]);
    else
        return std::bit_cast<float>(ReadS(a, n));
}
template <class T>
ARMEXEC_INLINE void SetF(Sim* a, u32 n, T v) {
    if constexpr (sizeof(T) == 8)
        a->d[n] = std::bit_cast<u64>(v);
    else
        WriteS(a, n, std::bit_cast<u32>(v));
}

/// The raw bits of view T.
template <class T>
using BitsOf = std::conditional_t<sizeof(T) == 8, u64, u32>;
template <class T>
ARMEXEC_INLINE BitsOf<T> GetBits(const Sim* a, u32 n) {
    if constexpr (sizeof(T) == 8)
        return a->d[n];
    else
        return ReadS(a, n);
}
template <class T>
ARMEXEC_INLINE void SetBits(Sim* a, u32 n, BitsOf<T> v) {
    if constexpr (sizeof(T) == 8)
        a->d[n] = v;
    else
        WriteS(a, n, v);
}

/// A NaN by its bit pattern: no host operation sees it.
template <class T>
ARMEXEC_INLINE bool IsNaNBits(BitsOf<T> b) {
    if constexpr (sizeof(T) == 8)
        return (b & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull;
    else
        return (b & 0x7FFFFFFFu) > 0x7F800000u;
}

/// A NaN value, tested on its bits: GCC compiles the self-comparison `x != x` into a
/// signalling compare under -fsignaling-nans, which raises invalid for a quiet NaN.
template <class T>
ARMEXEC_INLINE bool IsNaN(T v) {
    return IsNaNBits<T>(std::bit_cast<BitsOf<T>>(v));
}

/// A signalling NaN by its bit pattern (the quiet bit clear).
template <class T>
ARMEXEC_INLINE bool IsSignallingNaNBits(BitsOf<T> b) {
    constexpr BitsOf<T> quiet = sizeof(T) == 8 ? BitsOf<T>{1} << 51 : BitsOf<T>{1} << 22;
    return IsNaNBits<T>(b) && !(b & quiet);
}

/// Arm's default NaN of view T: positive, quiet, no payload.
template <class T>
inline constexpr BitsOf<T> kArmDefaultNaN = static_cast<BitsOf<T>>(sizeof(T) == 8 ? 0x7FF8000000000000ull : 0x7FC00000ull);

/// The NaN an Arm core delivers for an operation whose result is a NaN, from its operands
/// in the architecture's order (as the operation sees them, negations applied): with
/// FPSCR.DN or no NaN operand the default NaN, else the first signalling NaN, else the
/// first quiet one, quieted. Only called once the host result is a NaN: off the hot path.
template <class T>
[[gnu::noinline]] BitsOf<T> ArmNaN(const Sim* a, std::initializer_list<BitsOf<T>> operands) {
    constexpr BitsOf<T> quiet = sizeof(T) == 8 ? BitsOf<T>{1} << 51 : BitsOf<T>{1} << 22;
    if (a->fpDefaultNaN) return kArmDefaultNaN<T>;
    for (const BitsOf<T> b : operands)
        if (IsNaNBits<T>(b) && !(b & quiet)) return b | quiet;
    for (const BitsOf<T> b : operands)
        if (IsNaNBits<T>(b)) return b;
    return kArmDefaultNaN<T>;
}

/// Writes result r of view T, or the architecture's NaN when r is a NaN.
template <class T>
ARMEXEC_INLINE void SetResult(Sim* a, u32 n, T r, std::initializer_list<BitsOf<T>> operands) {
    if (!IsNaN(r)) [[likely]]
        SetF<T>(a, n, r);
    else
        SetBits<T>(a, n, ArmNaN<T>(a, operands));
}

/// Records that the code has floating-point context (CONTROL.FPCA on M-profile cores).
ARMEXEC_INLINE void MarkFpContext(Sim* a) { *a->fpcaTarget |= 4; }

/// An exception detected in software (host flag encoding, as fpSticky keeps them).
ARMEXEC_INLINE void RaiseSoft(Sim* a, int hostFlag) { a->fpSticky |= static_cast<u32>(hostFlag); }

// ---- Tininess ---------------------------------------------------------------------------

/// Whether the exact result of `again` is below the normal range: computed once more toward
/// zero, in an environment of its own (the flags and mode are put back), it stays below the
/// smallest normal exactly when the exact result does. Off the hot path.
template <class T, class F>
[[gnu::noinline]] bool TinyBeforeRounding(F again) {
    std::fenv_t saved;
    std::feholdexcept(&saved);
    std::fesetround(FE_TOWARDZERO);
    const T r = again();
    std::fesetenv(&saved);
    return std::fabs(r) < std::numeric_limits<T>::min();
}

/// The host tests tininess after rounding: a result r that rounded up to the smallest
/// normal from below raised inexact alone, where Arm's test before rounding raises
/// underflow too. `again` computes r once more.
template <class T, class F>
ARMEXEC_INLINE void UnderflowBeforeRounding(Sim* a, T r, F again) {
    if (std::fabs(r) == std::numeric_limits<T>::min()) [[unlikely]]
        if (TinyBeforeRounding<T>(again)) RaiseSoft(a, FE_UNDERFLOW);
}

// ---- Flush to zero ----------------------------------------------------------------------

/// FPSCR.FZ (kept in fpKeptBits bit 0): the arithmetic, compares and conversions read a
/// subnormal operand as a zero of its sign (IDC) and give a zero of its sign for a result
/// below the normal range before rounding (UFC, without the inexact of the rounding).
/// Moves, absolute value, negation and selects keep subnormals as they are. Each family's
/// body is written once with a FZ parameter: the member the handler runs tests the bit and
/// hands over to the flushing one, out of line, so that the usual path is the one it was.
ARMEXEC_INLINE bool FlushToZero(const Sim* a) { return (a->fpKeptBits & 1) != 0; }

template <class Body, int Len>
[[gnu::noinline]] DecodedSlot* ExecuteFlushing(Sim* a, DecodedSlot* s) {
    return Body::template Execute<Len, true>(a, s);
}

template <bool FZ, class T>
ARMEXEC_INLINE BitsOf<T> FlushedOperand(Sim* a, BitsOf<T> b) {
    constexpr BitsOf<T> sign = BitsOf<T>{1} << (8 * sizeof(T) - 1);
    constexpr BitsOf<T> exponent = sizeof(T) == 8 ? BitsOf<T>{0x7FF} << 52 : BitsOf<T>{0xFF} << 23;
    if constexpr (FZ) {
        if ((b & exponent) == 0 && (b & ~sign) != 0) {
            a->fpKeptBits |= 0x80;  // FPSCR.IDC
            return b & sign;
        }
    }
    return b;
}

/// op() rounded once and flushed: the host's result in an environment of its own, then,
/// when it lies below the normal range before rounding (a subnormal, a zero that an
/// inexact rounding made, or the smallest normal reached from below), a zero of its sign
/// with underflow alone.
template <class T, class F>
[[gnu::noinline]] T FlushedRounding(F op) {
    std::fenv_t saved;
    std::feholdexcept(&saved);
    T r = op();
    int raised = std::fetestexcept(FE_ALL_EXCEPT);
    const T magnitude = std::fabs(r);
    constexpr T smallest = std::numeric_limits<T>::min();
    bool tiny = magnitude < smallest && (magnitude != 0 || (raised & FE_INEXACT));
    if (magnitude == smallest && (raised & FE_INEXACT)) {
        const int mode = std::fegetround();
        std::fesetround(FE_TOWARDZERO);
        tiny = std::fabs(op()) < smallest;
        std::fesetround(mode);
    }
    if (tiny) {
        r = std::copysign(T{0}, r);
        raised = (raised & ~(FE_INEXACT | FE_UNDERFLOW)) | FE_UNDERFLOW;
    }
    std::fesetenv(&saved);
    std::feraiseexcept(raised);
    return r;
}

/// op() in the current mode, flushed in the FZ member.
template <bool FZ, class T, class F>
ARMEXEC_INLINE T Rounded(F op) {
    if constexpr (FZ)
        return FlushedRounding<T>(op);
    else
        return op();
}

// ---- Arithmetic -----------------------------------------------------------------------

enum FpArithOp : int { FA_ADD, FA_SUB, FA_MUL, FA_NMUL, FA_DIV, FA_ABS, FA_NEG, FA_SQRT, FA_MAXNM, FA_MINNM };

/// Maximum and minimum number: a quiet NaN beside a number gives the number; two NaNs, or
/// a signalling one (which raises invalid), give the architecture's NaN (ArmNaN). Equal
/// values decide by the sign of the first.
template <class T, bool Max>
ARMEXEC_INLINE BitsOf<T> MaxMinNumber(Sim* a, BitsOf<T> nb, BitsOf<T> mb) {
    if (IsNaNBits<T>(nb) || IsNaNBits<T>(mb)) [[unlikely]] {
        constexpr BitsOf<T> quiet = sizeof(T) == 8 ? BitsOf<T>{1} << 51 : BitsOf<T>{1} << 22;
        const bool nSignalling = IsNaNBits<T>(nb) && !(nb & quiet), mSignalling = IsNaNBits<T>(mb) && !(mb & quiet);
        if (nSignalling || mSignalling) RaiseSoft(a, FE_INVALID);
        if (!nSignalling && !mSignalling && IsNaNBits<T>(nb) != IsNaNBits<T>(mb)) return IsNaNBits<T>(nb) ? mb : nb;
        return ArmNaN<T>(a, {nb, mb});
    }
    const T n = std::bit_cast<T>(nb), m = std::bit_cast<T>(mb);
    constexpr BitsOf<T> sign = BitsOf<T>{1} << (8 * sizeof(T) - 1);
    if (n < m) return Max ? mb : nb;
    if (n > m) return Max ? nb : mb;
    const bool nNegative = (nb & sign) != 0;
    if constexpr (Max)
        return nNegative ? mb : nb;
    else
        return nNegative ? nb : mb;
}

template <int Op, class T>
struct FpArith {
    template <int Len, bool FZ = false>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if constexpr (!FZ)
            if (FlushToZero(a)) [[unlikely]] return ExecuteFlushing<FpArith, Len>(a, s);
        MarkFpContext(a);
        constexpr BitsOf<T> sign = BitsOf<T>{1} << (8 * sizeof(T) - 1);
        if constexpr (Op == FA_ABS) {
            SetBits<T>(a, s->op[0], GetBits<T>(a, s->op[1]) & ~sign);
        } else if constexpr (Op == FA_NEG) {
            SetBits<T>(a, s->op[0], GetBits<T>(a, s->op[1]) ^ sign);
        } else if constexpr (Op == FA_SQRT) {
            const BitsOf<T> xb = FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[1]));
            SetResult<T>(a, s->op[0], std::sqrt(std::bit_cast<T>(xb)), {xb});
        } else if constexpr (Op == FA_MAXNM || Op == FA_MINNM) {
            SetBits<T>(a, s->op[0], MaxMinNumber<T, Op == FA_MAXNM>(a, FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[1])),
                                                                    FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[2]))));
        } else {
            const BitsOf<T> nb = FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[1]));
            const BitsOf<T> mb = FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[2]));
            const T n = std::bit_cast<T>(nb), m = std::bit_cast<T>(mb);
            T r;
            if constexpr (Op == FA_ADD) r = Rounded<FZ, T>([n, m] { return n + m; });
            if constexpr (Op == FA_SUB) r = Rounded<FZ, T>([n, m] { return n - m; });
            if constexpr (Op == FA_MUL) {
                r = Rounded<FZ, T>([n, m] { return n * m; });
                UnderflowBeforeRounding<T>(a, r, [n, m] { return n * m; });
            }
            // Arm negates the rounded product: under a directed rounding mode that is not
            // the product of -n and m rounded (which would round the other way). A NaN
            // product is negated too, the default NaN included.
            if constexpr (Op == FA_NMUL) {
                r = Rounded<FZ, T>([n, m] { return n * m; });
                if (IsNaN(r)) [[unlikely]] {
                    SetBits<T>(a, s->op[0], ArmNaN<T>(a, {nb, mb}) ^ sign);
                    return Continue<Len>(a, s);
                }
                UnderflowBeforeRounding<T>(a, r, [n, m] { return n * m; });
                r = -r;
            }
            if constexpr (Op == FA_DIV) {
                r = Rounded<FZ, T>([n, m] { return n / m; });
                UnderflowBeforeRounding<T>(a, r, [n, m] { return n / m; });
            }
            SetResult<T>(a, s->op[0], r, {nb, mb});
        }
        return Continue<Len>(a, s);
    }
};

// ---- Multiply-accumulate ----------------------------------------------------------------

/// Chained forms round the product, then the sum; fused forms round once (std::fma).
enum FpMacOp : int { FM_MLA, FM_MLS, FM_NMLA, FM_NMLS, FM_FMA, FM_FMS, FM_FNMA, FM_FNMS };

template <int Op, class T>
struct FpMac {
    template <int Len, bool FZ = false>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if constexpr (!FZ)
            if (FlushToZero(a)) [[unlikely]] return ExecuteFlushing<FpMac, Len>(a, s);
        MarkFpContext(a);
        constexpr BitsOf<T> sign = BitsOf<T>{1} << (8 * sizeof(T) - 1);
        const BitsOf<T> db = FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[0]));
        const BitsOf<T> nb = FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[1]));
        const BitsOf<T> mb = FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[2]));
        const T d = std::bit_cast<T>(db), n = std::bit_cast<T>(nb), m = std::bit_cast<T>(mb);
        T r;
        if constexpr (Op <= FM_NMLS) {
            const T p = Rounded<FZ, T>([n, m] { return n * m; });  // first rounding
            UnderflowBeforeRounding<T>(a, p, [n, m] { return n * m; });
            if constexpr (Op == FM_MLA) r = Rounded<FZ, T>([d, p] { return d + p; });
            if constexpr (Op == FM_MLS) r = Rounded<FZ, T>([d, p] { return d + (-p); });
            if constexpr (Op == FM_NMLA) r = Rounded<FZ, T>([d, p] { return (-d) + (-p); });
            if constexpr (Op == FM_NMLS) r = Rounded<FZ, T>([d, p] { return (-d) + p; });
            if (IsNaN(r)) [[unlikely]] {
                // Two operations: the product's NaN, then the sum's, each negated as the
                // form negates its operand.
                const BitsOf<T> pb = IsNaN(p) ? ArmNaN<T>(a, {nb, mb}) : std::bit_cast<BitsOf<T>>(p);
                const BitsOf<T> dSign = (Op == FM_NMLA || Op == FM_NMLS) ? sign : 0;
                const BitsOf<T> pSign = (Op == FM_MLS || Op == FM_NMLA) ? sign : 0;
                SetBits<T>(a, s->op[0], ArmNaN<T>(a, {db ^ dSign, pb ^ pSign}));
                return Continue<Len>(a, s);
            }
            SetF<T>(a, s->op[0], r);
        } else {
            if constexpr (Op == FM_FMA) r = Rounded<FZ, T>([n, m, d] { return std::fma(n, m, d); });
            if constexpr (Op == FM_FMS) r = Rounded<FZ, T>([n, m, d] { return std::fma(-n, m, d); });
            if constexpr (Op == FM_FNMA) r = Rounded<FZ, T>([n, m, d] { return std::fma(-n, m, -d); });
            if constexpr (Op == FM_FNMS) r = Rounded<FZ, T>([n, m, d] { return std::fma(n, m, -d); });
            UnderflowBeforeRounding<T>(a, r, [n, m, d] {
                if constexpr (Op == FM_FMA) return std::fma(n, m, d);
                if constexpr (Op == FM_FMS) return std::fma(-n, m, d);
                if constexpr (Op == FM_FNMA) return std::fma(-n, m, -d);
                if constexpr (Op == FM_FNMS) return std::fma(n, m, -d);
            });
            // A zero times an infinity is invalid even beside a quiet NaN addend, where the
            // library's fma returns the NaN without raising anything; the result is then
            // the default NaN.
            const bool infTimesZero = (std::isinf(n) && m == 0) || (n == 0 && std::isinf(m));
            if (std::isnan(d) && infTimesZero) RaiseSoft(a, FE_INVALID);
            if (IsNaN(r)) [[unlikely]] {
                const BitsOf<T> addend = db ^ ((Op == FM_FNMA || Op == FM_FNMS) ? sign : 0);
                const BitsOf<T> factor = nb ^ ((Op == FM_FMS || Op == FM_FNMA) ? sign : 0);
                const bool quietAddend = IsNaNBits<T>(addend) && (addend & (sign >> (sizeof(T) == 8 ? 12 : 9)));
                SetBits<T>(a, s->op[0], quietAddend && infTimesZero ? kArmDefaultNaN<T>
                                                                    : ArmNaN<T>(a, {addend, factor, mb}));
                return Continue<Len>(a, s);
            }
            SetF<T>(a, s->op[0], r);
        }
        return Continue<Len>(a, s);
    }
};

// ---- Compare ----------------------------------------------------------------------------

/// Three-way comparison: 1 less, 2 equal, 4 greater, 0 unordered. NaNs are found from
/// their bits, so no host comparison ever sees one and nothing is raised.
template <class T>
ARMEXEC_INLINE int CompareThreeWay(BitsOf<T> xb, BitsOf<T> yb) {
    if (IsNaNBits<T>(xb) || IsNaNBits<T>(yb)) return 0;
    const T x = std::bit_cast<T>(xb), y = std::bit_cast<T>(yb);
    return x < y ? 1 : x == y ? 2 : 4;
}

/// FPSCR N Z C V of a comparison outcome.
ARMEXEC_INLINE void SetCompareFlags(Sim* a, int outcome) {
    switch (outcome) {
    case 1: a->fpNzValue = 0xFFFFFFFFu, a->fpC = 0, a->fpV = 0; break;
    case 2: a->fpNzValue = 0, a->fpC = 1, a->fpV = 0; break;
    case 4: a->fpNzValue = 1, a->fpC = 1, a->fpV = 0; break;
    default: a->fpNzValue = 1, a->fpC = 1, a->fpV = 1; break;
    }
}

enum FpCompareOp : int { FC_CMP, FC_CMPE, FC_CMPZ, FC_CMPEZ };

template <int Op, class T>
struct FpCompare {
    template <int Len, bool FZ = false>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if constexpr (!FZ)
            if (FlushToZero(a)) [[unlikely]] return ExecuteFlushing<FpCompare, Len>(a, s);
        MarkFpContext(a);
        // The Z forms compare against +0.0. VCMPE raises invalid for any NaN, VCMP only
        // for a signalling one; the NaNs are found from the bits, so the host raises nothing.
        const BitsOf<T> xb = FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[0]));
        const BitsOf<T> yb = Op == FC_CMP || Op == FC_CMPE ? FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[1])) : BitsOf<T>{0};
        const int r = CompareThreeWay<T>(xb, yb);
        SetCompareFlags(a, r);
        constexpr bool signalling = Op == FC_CMPE || Op == FC_CMPEZ;
        if (r == 0 && (signalling || IsSignallingNaNBits<T>(xb) || IsSignallingNaNBits<T>(yb)))
            RaiseSoft(a, FE_INVALID);
        return Continue<Len>(a, s);
    }
};

// ---- Round to integral and select -----------------------------------------------------

/// Roundings: to nearest with ties away (A), to nearest with ties to even (N), toward
/// plus infinity (P), toward minus infinity (M), the FPSCR mode (R, and X with inexact),
/// toward zero (Z).
enum FpRounding : int { RND_A, RND_N, RND_P, RND_M, RND_R, RND_X, RND_Z };

template <int R, class T>
ARMEXEC_INLINE T RoundIntegral(T x) {
    if constexpr (sizeof(T) == 8) {
        if constexpr (R == RND_A) return std::round(x);
        if constexpr (R == RND_N) return ::roundeven(x);
        if constexpr (R == RND_P) return std::ceil(x);
        if constexpr (R == RND_M) return std::floor(x);
        if constexpr (R == RND_R) return std::nearbyint(x);
        if constexpr (R == RND_X) return std::rint(x);
        if constexpr (R == RND_Z) return std::trunc(x);
    } else {
        if constexpr (R == RND_A) return ::roundf(x);
        if constexpr (R == RND_N) return ::roundevenf(x);
        if constexpr (R == RND_P) return ::ceilf(x);
        if constexpr (R == RND_M) return ::floorf(x);
        if constexpr (R == RND_R) return ::nearbyintf(x);
        if constexpr (R == RND_X) return ::rintf(x);
        if constexpr (R == RND_Z) return ::truncf(x);
    }
}

template <int R, class T>
struct FpRoundIntegral {
    template <int Len, bool FZ = false>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if constexpr (!FZ)
            if (FlushToZero(a)) [[unlikely]] return ExecuteFlushing<FpRoundIntegral, Len>(a, s);
        MarkFpContext(a);
        const BitsOf<T> xb = FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[1]));
        SetResult<T>(a, s->op[0], RoundIntegral<R, T>(std::bit_cast<T>(xb)), {xb});
        return Continue<Len>(a, s);
    }
};

/// VSEL: condition Cc on the APSR flags picks op[1], else op[2] (T u16: half precision); the second choice counts
/// as a failed condition for the trace, but the destination is written either way. The
/// member is the AL one of the frame: the test is the body's.
template <int Cc, class T>
struct FpSelect {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        u32 source = s->op[1];
        if (!ConditionHolds<Cc>(*a)) {
            a->instructionStatus = STATUS_SKIPPED;
            source = s->op[2];
        }
        if constexpr (std::is_same_v<T, u16>)
            WriteS(a, s->op[0], ReadS(a, source) & 0xFFFF);  // half precision: the upper half cleared
        else
            SetBits<T>(a, s->op[0], GetBits<T>(a, source));
        return Continue<Len>(a, s);
    }
};

// ---- Conversions ------------------------------------------------------------------------

/// Signed saturating conversions of a double, truncated toward zero: a NaN gives 0, values
/// outside the range the nearest bound; both raise invalid in software. The truncation of
/// a value with a fraction raises inexact in the host conversion.
ARMEXEC_INLINE s32 DoubleToInt32Sat(Sim* a, double v) {
    if (!(v < 2147483648.0)) {
        RaiseSoft(a, FE_INVALID);
        return IsNaN(v) ? 0 : 0x7FFFFFFF;
    }
    if (v <= -2147483649.0) {
        RaiseSoft(a, FE_INVALID);
        return static_cast<s32>(0x80000000u);
    }
    return static_cast<s32>(v);
}
ARMEXEC_INLINE s32 DoubleToInt16Sat(Sim* a, double v) {
    if (!(v < 32768.0)) {
        RaiseSoft(a, FE_INVALID);
        return IsNaN(v) ? 0 : 32767;
    }
    if (v <= -32769.0) {
        RaiseSoft(a, FE_INVALID);
        return -32768;
    }
    return static_cast<s32>(v);
}

/// Float to a 32-bit integer after rounding by R, in the operand's precision. A result
/// outside the range saturates with invalid (an unsigned one to 0 or all ones), a NaN
/// gives 0 with invalid. An in-range result that is not the operand raises inexact, as an
/// Arm core does.
template <int R, bool Signed, class T>
ARMEXEC_INLINE u32 FloatToInt32(Sim* a, T x) {
    const T r = RoundIntegral<R, T>(x);
    if (IsNaN(r)) {
        RaiseSoft(a, FE_INVALID);
        return 0;
    }
    u32 v;
    if constexpr (Signed) {
        if (!(r < static_cast<T>(2147483648.0))) {
            RaiseSoft(a, FE_INVALID);
            return 0x7FFFFFFFu;
        }
        if (r < static_cast<T>(-2147483648.0)) {
            RaiseSoft(a, FE_INVALID);
            return 0x80000000u;
        }
        v = static_cast<u32>(static_cast<s32>(r));
    } else {
        if (!(r < static_cast<T>(4294967296.0))) {
            RaiseSoft(a, FE_INVALID);
            return 0xFFFFFFFFu;
        }
        if (r < T{0}) {
            RaiseSoft(a, FE_INVALID);
            return 0;
        }
        v = static_cast<u32>(r);
    }
    if (r != x) RaiseSoft(a, FE_INEXACT);
    return v;
}

template <int R, bool Signed, class T>
struct FpToInt {
    template <int Len, bool FZ = false>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if constexpr (!FZ)
            if (FlushToZero(a)) [[unlikely]] return ExecuteFlushing<FpToInt, Len>(a, s);
        MarkFpContext(a);
        const T x = std::bit_cast<T>(FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[1])));
        WriteS(a, s->op[0], FloatToInt32<R, Signed, T>(a, x));
        return Continue<Len>(a, s);
    }
};

template <bool Signed, class T>
struct IntToFp {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 v = ReadS(a, s->op[1]);
        if constexpr (Signed)
            SetF<T>(a, s->op[0], static_cast<T>(static_cast<s32>(v)));
        else
            SetF<T>(a, s->op[0], static_cast<T>(v));
        return Continue<Len>(a, s);
    }
};

/// VCVTDS (ToDouble) and VCVTSD: host conversions, the narrowing one in the current mode.
template <bool ToDouble>
struct FpPrecision {
    template <int Len, bool FZ = false>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if constexpr (!FZ)
            if (FlushToZero(a)) [[unlikely]] return ExecuteFlushing<FpPrecision, Len>(a, s);
        MarkFpContext(a);
        // A NaN keeps its sign and the top of its payload, quieted (the host does the
        // same), unless FPSCR.DN asks for the default NaN.
        if constexpr (ToDouble) {
            const double r = static_cast<double>(std::bit_cast<float>(FlushedOperand<FZ, float>(a, ReadS(a, s->op[1]))));
            SetBits<double>(a, s->op[0], IsNaN(r) && a->fpDefaultNaN ? kArmDefaultNaN<double> : std::bit_cast<u64>(r));
        } else {
            const double x = std::bit_cast<double>(FlushedOperand<FZ, double>(a, GetBits<double>(a, s->op[1])));
            const float r = Rounded<FZ, float>([x] { return static_cast<float>(x); });
            UnderflowBeforeRounding<float>(a, r, [x] { return static_cast<float>(x); });
            SetBits<float>(a, s->op[0], IsNaN(r) && a->fpDefaultNaN ? kArmDefaultNaN<float> : std::bit_cast<u32>(r));
        }
        return Continue<Len>(a, s);
    }
};

// ---- Half precision ---------------------------------------------------------------------

/// A binary64 value rounded to half precision in the host rounding mode (FPSCR.RMode), as
/// Arm rounds: underflow is tininess before rounding and inexact together; with FPSCR.AHP
/// (alternative half precision, `ahp`) exponent 31 holds numbers, an overflow saturates to
/// the largest with invalid operation and nothing else, and NaNs and infinities give zero
/// and the largest number with invalid operation. `payload` is a NaN's top nine fraction
/// bits (below its quiet bit) and `signalling` whether it was one.
[[gnu::noinline]] inline u16 RoundToHalf(Sim* a, double x, bool isNaN, bool signalling, u32 payload, bool ahp) {
    const u16 sign = std::signbit(x) ? 0x8000 : 0;
    if (isNaN) {
        if (ahp || signalling) RaiseSoft(a, FE_INVALID);
        if (ahp) return sign;
        return a->fpDefaultNaN ? u16{0x7E00} : static_cast<u16>(sign | 0x7E00 | payload);
    }
    if (std::isinf(x)) {
        if (ahp) RaiseSoft(a, FE_INVALID);
        return static_cast<u16>(sign | (ahp ? 0x7FFF : 0x7C00));
    }
    if (x == 0.0) return sign;
    // |x| = m * 2^e exactly.
    const u64 bits = std::bit_cast<u64>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    u64 m = bits & ((u64{1} << 52) - 1);
    int e = -1074;
    if (biased != 0) {
        m |= u64{1} << 52;
        e = biased - 1075;
    }
    const int top = static_cast<int>(std::bit_width(m)) - 1 + e;  // 2^top <= |x| < 2^(top+1)
    const bool tiny = top < -14;
    int q = (tiny ? -14 : top) - 10;  // the exponent of the result's last bit
    const int drop = q - e;
    u64 kept = m, rest = 0, half = 0;
    if (drop > 0) {
        kept = drop >= 64 ? 0 : m >> drop;
        rest = drop >= 64 ? m : m & ((u64{1} << drop) - 1);
        half = drop > 64 ? 0 : u64{1} << (drop - 1);
    } else {
        kept = m << -drop;
    }
    const bool inexact = rest != 0;
    bool up = false;
    switch (std::fegetround()) {
    case FE_UPWARD: up = inexact && !sign; break;
    case FE_DOWNWARD: up = inexact && sign; break;
    case FE_TOWARDZERO: break;
    default: up = drop > 64 ? false : (rest > half || (rest == half && (kept & 1))); break;
    }
    if (up) ++kept;
    if (kept >> 11) {  // carried into a new binade
        kept >>= 1;
        ++q;
    }
    const int exponent = kept >> 10 ? q + 25 : 0;  // the biased exponent; 0 for subnormals
    if (exponent > (ahp ? 31 : 30)) {
        if (ahp) {
            RaiseSoft(a, FE_INVALID);
            return static_cast<u16>(sign | 0x7FFF);
        }
        RaiseSoft(a, FE_OVERFLOW | FE_INEXACT);
        const int mode = std::fegetround();
        const bool toInfinity = mode == FE_TONEAREST || (mode == FE_UPWARD && !sign) || (mode == FE_DOWNWARD && sign);
        return static_cast<u16>(sign | (toInfinity ? 0x7C00 : 0x7BFF));
    }
    if (inexact) RaiseSoft(a, tiny ? FE_UNDERFLOW | FE_INEXACT : FE_INEXACT);
    return static_cast<u16>(sign | (exponent << 10) | (kept & 0x3FF));
}

/// A half-precision value in binary64, exactly (with FPSCR.AHP exponent 31 holds numbers).
/// A NaN is quieted, with invalid operation when it signalled, and keeps its sign and
/// payload unless FPSCR.DN asks for the default NaN; `nan` receives whether it was one.
inline double HalfToDouble(Sim* a, u16 h, bool ahp, bool* nan) {
    const u32 exponent = (h >> 10) & 0x1F, fraction = h & 0x3FF;
    const bool negative = (h & 0x8000) != 0;
    *nan = false;
    if (exponent == 31 && !ahp) {
        if (fraction == 0) return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        *nan = true;
        if (!(fraction & 0x200)) RaiseSoft(a, FE_INVALID);
        return 0.0;
    }
    const double v = exponent == 0 ? std::ldexp(static_cast<double>(fraction), -24)
                                   : std::ldexp(static_cast<double>(fraction | 0x400), static_cast<int>(exponent) - 25);
    return negative ? -v : v;
}

/// VCVTB and VCVTT: between half precision in the bottom (B) or top (T) half of an S
/// register, the other half kept, and single (T float) or double precision.
template <bool ToHalf, bool Top, class T>
struct FpHalf {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const bool ahp = (a->fpKeptBits & 4) != 0;
        constexpr int kShift = Top ? 16 : 0;
        if constexpr (ToHalf) {
            const BitsOf<T> b = GetBits<T>(a, s->op[1]);
            const bool isNaN = IsNaNBits<T>(b);
            constexpr int kFraction = sizeof(T) == 8 ? 52 : 23;
            const u32 payload = static_cast<u32>(b >> (kFraction - 10)) & 0x1FF;
            const bool signalling = isNaN && !((b >> (kFraction - 1)) & 1);
            // A NaN's sign only: its value goes through no host operation.
            const double x = isNaN ? ((b >> (8 * sizeof(T) - 1)) ? -0.0 : 0.0) : static_cast<double>(std::bit_cast<T>(b));
            const u16 h = RoundToHalf(a, x, isNaN, signalling, payload, ahp);
            const u32 old = ReadS(a, s->op[0]);
            WriteS(a, s->op[0], (old & ~(0xFFFFu << kShift)) | (u32{h} << kShift));
        } else {
            const u16 h = static_cast<u16>(ReadS(a, s->op[1]) >> kShift);
            bool nan;
            const double v = HalfToDouble(a, h, ahp, &nan);
            if (!nan) {
                SetF<T>(a, s->op[0], static_cast<T>(v));
            } else if (a->fpDefaultNaN) {
                SetBits<T>(a, s->op[0], kArmDefaultNaN<T>);
            } else {
                constexpr int kBits = 8 * sizeof(T), kFraction = sizeof(T) == 8 ? 52 : 23;
                const BitsOf<T> sign = static_cast<BitsOf<T>>(h >> 15) << (kBits - 1);
                const BitsOf<T> payload = static_cast<BitsOf<T>>(h & 0x1FF) << (kFraction - 10);
                SetBits<T>(a, s->op[0], sign | kArmDefaultNaN<T> | payload);
            }
        }
        return Continue<Len>(a, s);
    }
};

/// An integer over 2^fractionBits rounded to single precision to nearest, ties to even,
/// whatever the FPSCR mode: the conversions from fixed point round so on every profile,
/// and the vector forms always run so. The integer is rounded to 24 significant bits
/// first; the scaling after it is exact. A rounding raises inexact.
ARMEXEC_INLINE float IntegerOverScaleToSingle(Sim* a, s64 value, double scale) {
    u64 magnitude = value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value);
    const int drop = static_cast<int>(std::bit_width(magnitude)) - 24;
    if (drop > 0) {
        const u64 rest = magnitude & ((u64{1} << drop) - 1), half = u64{1} << (drop - 1);
        magnitude >>= drop;
        if (rest > half || (rest == half && (magnitude & 1))) ++magnitude;
        magnitude <<= drop;
        if (rest) RaiseSoft(a, FE_INEXACT);
    }
    const double rounded = static_cast<double>(magnitude) / scale;
    return static_cast<float>(value < 0 ? -rounded : rounded);
}

/// Fixed point in place: op[0] the register, `imm` the fraction bits. To float: the
/// integer in the low Bits bits over 2^imm, exact in double, rounded once to a single to
/// nearest (not in the FPSCR mode). From float: the operand times 2^imm, truncated toward
/// zero and saturated.
/// 2^n, exact and raising nothing (the library's pow may raise inexact for it); the counts
/// of unpredictable encodings (2^32 - 15 and up) overflow to infinity as pow would.
ARMEXEC_INLINE double FixedScale(u32 fractionBits) {
    return fractionBits <= 1023 ? std::ldexp(1.0, static_cast<int>(fractionBits)) : HUGE_VAL;
}

template <bool Signed, int Bits, class T>
struct FixedToFp {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 raw = static_cast<u32>(GetBits<T>(a, s->op[0]));
        double v;
        if constexpr (Bits == 16)
            v = Signed ? static_cast<double>(static_cast<s16>(raw)) : static_cast<double>(raw & 0xFFFF);
        else
            v = Signed ? static_cast<double>(static_cast<s32>(raw)) : static_cast<double>(raw);
        if constexpr (std::is_same_v<T, float>)
            SetF<T>(a, s->op[0], IntegerOverScaleToSingle(a, static_cast<s64>(v), FixedScale(s->imm)));
        else
            SetF<T>(a, s->op[0], v / FixedScale(s->imm));
        return Continue<Len>(a, s);
    }
};

template <bool Signed, int Bits, class T>
struct FpToFixed {
    template <int Len, bool FZ = false>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if constexpr (!FZ)
            if (FlushToZero(a)) [[unlikely]] return ExecuteFlushing<FpToFixed, Len>(a, s);
        MarkFpContext(a);
        // A value that saturates whatever the scale skips the multiplication, which would
        // raise overflow and inexact besides the conversion's invalid operation.
        const double x = static_cast<double>(std::bit_cast<T>(FlushedOperand<FZ, T>(a, GetBits<T>(a, s->op[0]))));
        const double t = std::isgreaterequal(std::fabs(x), 0x1p64) ? std::copysign(HUGE_VAL, x) : x * FixedScale(s->imm);
        u64 r;
        if constexpr (Signed) {
            const s32 v = Bits == 16 ? DoubleToInt16Sat(a, t) : DoubleToInt32Sat(a, t);
            r = static_cast<u64>(static_cast<s64>(v));
        } else {
            constexpr double bound = Bits == 16 ? 65536.0 : 4294967296.0;
            constexpr u32 ones = Bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
            // Saturation raises invalid; a value between -1 and 0 truncates to 0 with
            // inexact (the host conversion raises it).
            if (!(t < bound)) {
                RaiseSoft(a, FE_INVALID);
                r = IsNaN(t) ? 0 : ones;
            } else if (t <= -1.0) {
                RaiseSoft(a, FE_INVALID);
                r = 0;
            } else {
                r = static_cast<u32>(t);
            }
        }
        SetBits<T>(a, s->op[0], static_cast<BitsOf<T>>(r));
        return Continue<Len>(a, s);
    }
};

// ---- Transfers, constants, FPSCR --------------------------------------------------------

enum FpMoveOp : int {
    FV_MOVD,      ///< D[op0] = D[op1]
    FV_MOVS,      ///< S[op0] = S[op1]
    FV_TOCORE,    ///< R[op0] = S[op1]
    FV_FROMCORE,  ///< S[op0] = R[op1]
    FV_TOCORE16,    ///< R[op0] = S[op1] bits 15-0 (VMOV.F16)
    FV_FROMCORE16,  ///< S[op0] = R[op1] bits 15-0
    FV_INSERT_TOP,  ///< S[op0] bits 31-16 = S[op1] bits 15-0, bits 15-0 kept (VINS.F16)
    FV_TOP_DOWN,    ///< S[op0] = S[op1] bits 31-16 (VMOVX.F16)
    FV_PAIRTOCORE,    ///< R[op0] = S[op2], R[op1] = S[op2 + 1]
    FV_PAIRFROMCORE,  ///< S[op0] = R[op1], S[op0 + 1] = R[op2]
    FV_CONSTD,    ///< D[op0] = imm64 (VMOV immediate, literal VLDR)
    FV_CONSTS,    ///< S[op0] = imm
    FV_CONSTH,    ///< S[op0] = imm, a single of the VMOV immediates, in half precision
    FV_VMRS,      ///< R[op0] = FPSCR
    FV_VMSR,      ///< FPSCR = R[op0]
    FV_FMSTAT,    ///< APSR N Z C V = FPSCR N Z C V
    FV_VMRS_P0,   ///< R[op0] = VPR.P0
    FV_VMSR_P0,   ///< VPR.P0 = R[op0]
    FV_VMSR_FPEXC,  ///< FPEXC.EN = R[op0] bit 30; a change switches the unit on or off
    FV_VMSR_IGNORED,  ///< a write to a read-only register (FPSID; FPEXC on the M profile)
};

template <int Op>
struct FpMove {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        if constexpr (Op == FV_MOVD) a->d[s->op[0]] = a->d[s->op[1]];
        if constexpr (Op == FV_MOVS) WriteS(a, s->op[0], ReadS(a, s->op[1]));
        if constexpr (Op == FV_TOCORE) a->r[s->op[0]] = ReadS(a, s->op[1]);
        if constexpr (Op == FV_FROMCORE) WriteS(a, s->op[0], a->r[s->op[1]]);
        // A half-precision write clears the register's upper half.
        if constexpr (Op == FV_TOCORE16) a->r[s->op[0]] = ReadS(a, s->op[1]) & 0xFFFF;
        if constexpr (Op == FV_FROMCORE16) WriteS(a, s->op[0], a->r[s->op[1]] & 0xFFFF);
        if constexpr (Op == FV_INSERT_TOP)
            WriteS(a, s->op[0], (ReadS(a, s->op[0]) & 0xFFFF) | ReadS(a, s->op[1]) << 16);
        if constexpr (Op == FV_TOP_DOWN) WriteS(a, s->op[0], ReadS(a, s->op[1]) >> 16);
        if constexpr (Op == FV_PAIRTOCORE) {
            const u32 lo = ReadS(a, s->op[2]), hi = ReadS(a, s->op[2] + 1u);
            a->r[s->op[0]] = lo;
            a->r[s->op[1]] = hi;
        }
        if constexpr (Op == FV_PAIRFROMCORE) {
            const u32 lo = a->r[s->op[1]], hi = a->r[s->op[2]];
            WriteS(a, s->op[0], lo);
            WriteS(a, s->op[0] + 1u, hi);
        }
        if constexpr (Op == FV_CONSTD) a->d[s->op[0]] = s->link.value;
        if constexpr (Op == FV_CONSTS) WriteS(a, s->op[0], s->imm);
        if constexpr (Op == FV_CONSTH) {
            // Exact: the immediates' exponents (-3 to 4) and four fraction bits fit a half.
            const u32 f = s->imm;
            WriteS(a, s->op[0], (f >> 16 & 0x8000) | (((f >> 23 & 0xFF) - 112) << 10) | (f >> 13 & 0x3FF));
        }
        if constexpr (Op == FV_VMRS) a->r[s->op[0]] = a->ReadFPSCR();
        if constexpr (Op == FV_VMSR) a->WriteFPSCR(a->r[s->op[0]]);
        if constexpr (Op == FV_FMSTAT) {
            a->nzValue = a->fpNzValue;
            a->flagC = a->fpC;
            a->flagV = a->fpV;
        }
        if constexpr (Op == FV_VMRS_P0) a->r[s->op[0]] = a->banked.m.vpr;
        if constexpr (Op == FV_VMSR_P0) a->banked.m.vpr = static_cast<u16>(a->r[s->op[0]]);
        if constexpr (Op == FV_VMSR_FPEXC) {
            // Code decoded under the old EN decoded its floating-point instructions for it:
            // it decodes again (the slots behind this one are fresh when reached).
            if (a->WriteFpexc(a->r[s->op[0]])) a->InvalidateDecodedCode();
        }
        return Continue<Len>(a, s);
    }
};

// ---- Loads and stores -------------------------------------------------------------------

/// VLDR and VSTR: op[0] the register, op[1] the base, `imm` the signed offset.
template <bool Load, class T>
struct FpLoadStore {
    static constexpr bool kWindowed = true;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 address = a->r[s->op[1]] + s->imm;
        if constexpr (Load) {
            if constexpr (sizeof(T) == 8) {
                u64 v;
                if (!Read<u64, Slow>(a, address, &v)) return nullptr;
                a->d[s->op[0]] = v;
            } else {
                u32 v;
                if (!Read<u32, Slow>(a, address, &v)) return nullptr;
                WriteS(a, s->op[0], v);
            }
        } else {
            if constexpr (sizeof(T) == 8) {
                if (!Write<u64, Slow>(a, address, a->d[s->op[0]])) return nullptr;
            } else {
                if (!Write<u32, Slow>(a, address, ReadS(a, s->op[0]))) return nullptr;
            }
        }
        return Continue<Len>(a, s);
    }
};

/// VLDR and VSTR of FPSCR, or of its flags alone (FPSCR_NZCVQC: N, Z, C, V and QC, bits
/// 31-27; the other bits store as 0 and are kept by a load): op[1] the base, `imm` the signed
/// offset. Mode 0 at the offset, 1 pre-indexed, 2 post-indexed (both write the base back).
template <bool Load, bool FlagsOnly, int Mode>
struct FpscrLoadStore {
    static constexpr bool kWindowed = true;
    static constexpr u32 kFlags = 0xF8000000u;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 base = a->r[s->op[1]];
        const u32 address = Mode == 2 ? base : base + s->imm;
        if constexpr (Load) {
            u32 v;
            if (!Read<u32, Slow>(a, address, &v)) return nullptr;
            a->WriteFPSCR(FlagsOnly ? (a->ReadFPSCR() & ~kFlags) | (v & kFlags) : v);
        } else {
            const u32 v = a->ReadFPSCR();
            if (!Write<u32, Slow>(a, address, FlagsOnly ? v & kFlags : v)) return nullptr;
        }
        if constexpr (Mode != 0) a->r[s->op[1]] = base + s->imm;
        return Continue<Len>(a, s);
    }
};

/// VLDM and VSTM: op[0] the base, op[1] the first register, op[2] the count. Mode 0
/// increment after, 1 increment after with writeback, 2 decrement before with writeback
/// (the base is written before the transfer).
/// FL_*_X: FLDMX and FSTMX, whose block (and write-back) holds one word past the registers.
enum FpListMode : int { FL_IA, FL_IA_UPD, FL_DB_UPD, FL_IA_UPD_X, FL_DB_UPD_X };

template <bool Load, int Mode, class T>
struct FpLoadStoreList {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 n = s->op[2];
        const u32 bytes = n * static_cast<u32>(sizeof(T));
        constexpr u32 kPad = Mode == FL_IA_UPD_X || Mode == FL_DB_UPD_X ? 4 : 0;
        u32 start = a->r[s->op[0]];
        if constexpr (Mode == FL_DB_UPD || Mode == FL_DB_UPD_X) {
            start -= bytes + kPad;
            a->r[s->op[0]] = start;
        }
        if constexpr (sizeof(T) == 8) {
            if constexpr (Load)
                a->readDoublewords(a->memoryMap, start, n, &a->d[s->op[1]]);
            else
                a->writeDoublewords(a->memoryMap, start, n, &a->d[s->op[1]]);
        } else {
            u32 words[32];
            if constexpr (Load) {
                a->readWords(a->memoryMap, start, n, words, 0);
                for (u32 i = 0; i < n; ++i) WriteS(a, s->op[1] + i, words[i]);
            } else {
                for (u32 i = 0; i < n; ++i) words[i] = ReadS(a, s->op[1] + i);
                a->writeWords(a->memoryMap, start, n, words, 0);
            }
        }
        if constexpr (Mode == FL_IA_UPD || Mode == FL_IA_UPD_X) a->r[s->op[0]] = start + bytes + kPad;
        return Continue<Len>(a, s);
    }
};


// ---- Core register and SIMD scalar transfers ------------------------------------------
//
// VMOV between a core register and one element of a D register, and VDUP of a core
// register. Their operands are element indexes (the D number scaled by the element
// size), `imm` the lane: the register file seen as an array of Bytes-sized elements.

template <int Bytes>
ARMEXEC_INLINE u32 ReadElement(const Sim* a, u32 index) {
    u32 v = 0;
    std::memcpy(&v, reinterpret_cast<const u8*>(a->d) + Bytes * index, Bytes);
    return v;
}
template <int Bytes>
ARMEXEC_INLINE void WriteElement(Sim* a, u32 index, u32 v) {
    std::memcpy(reinterpret_cast<u8*>(a->d) + Bytes * index, &v, Bytes);
}

/// R[op0] = element op1 + imm, sign- or zero-extended.
template <int Bytes, bool Signed>
struct ScalarToCore {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        u32 v = ReadElement<Bytes>(a, s->op[1] + s->imm);
        if constexpr (Signed && Bytes == 1) v = static_cast<u32>(static_cast<s32>(static_cast<s8>(v)));
        if constexpr (Signed && Bytes == 2) v = static_cast<u32>(static_cast<s32>(static_cast<s16>(v)));
        a->r[s->op[0]] = v;
        return Continue<Len>(a, s);
    }
};

/// Element op0 + imm = the low Bytes of R[op1].
template <int Bytes>
struct CoreToScalar {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        WriteElement<Bytes>(a, s->op[0] + s->imm, a->r[s->op[1]]);
        return Continue<Len>(a, s);
    }
};

/// Every element of Regs D registers from op0 on = the low Bytes of R[op1].
template <int Bytes, int Regs>
struct DupFromCore {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        MarkFpContext(a);
        const u32 v = a->r[s->op[1]];
        for (u32 i = 0; i < 8u * Regs / Bytes; ++i) WriteElement<Bytes>(a, s->op[0] + i, v);
        return Continue<Len>(a, s);
    }
};

// ---- Members, as handler_table.tbl names them -------------------------------------------

template <int Op, class T, int C>
using FpArithH = Handler<FpArith<Op, T>, C, 4>;
template <int Op, class T, int C>
using FpMacH = Handler<FpMac<Op, T>, C, 4>;
template <int Op, class T, int C>
using FpCompareH = Handler<FpCompare<Op, T>, C, 4>;
template <int R, class T, int C>
using FpRoundH = Handler<FpRoundIntegral<R, T>, C, 4>;
template <int Cc, class T>
using FpSelectH = Handler<FpSelect<Cc, T>, AL, 4>;
template <int R, int Signed, class T, int C>
using FpToIntH = Handler<FpToInt<R, Signed != 0, T>, C, 4>;
template <int Signed, class T, int C>
using IntToFpH = Handler<IntToFp<Signed != 0, T>, C, 4>;
template <int ToDouble, int C>
using FpPrecisionH = Handler<FpPrecision<ToDouble != 0>, C, 4>;
template <int ToHalf, int Top, class T, int C>
using FpHalfH = Handler<FpHalf<ToHalf != 0, Top != 0, T>, C, 4>;
template <int Signed, int Bits, class T, int C>
using FixedToFpH = Handler<FixedToFp<Signed != 0, Bits, T>, C, 4>;
template <int Signed, int Bits, class T, int C>
using FpToFixedH = Handler<FpToFixed<Signed != 0, Bits, T>, C, 4>;
template <int Op, int C>
using FpMoveH = Handler<FpMove<Op>, C, 4>;
template <int Load, class T, int C>
using FpLoadStoreH = Handler<FpLoadStore<Load != 0, T>, C, 4>;
template <int Load, int FlagsOnly, int Mode, int C>
using FpscrLoadStoreH = Handler<FpscrLoadStore<Load != 0, FlagsOnly != 0, Mode>, C, 4>;
template <int Load, int Mode, class T, int C>
using FpListH = Handler<FpLoadStoreList<Load != 0, Mode, T>, C, 4>;

template <int Bytes, int Signed, int C>
using ScalarToCoreH = Handler<ScalarToCore<Bytes, Signed != 0>, C, 4>;
template <int Bytes, int C>
using CoreToScalarH = Handler<CoreToScalar<Bytes>, C, 4>;
template <int Bytes, int Regs, int C>
using DupFromCoreH = Handler<DupFromCore<Bytes, Regs>, C, 4>;

}  // namespace armexec
