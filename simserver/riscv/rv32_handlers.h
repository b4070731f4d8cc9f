#pragma once
/// RV32 execution handlers: one function per form and instruction length, made from
/// small templates over the operation. Everything a handler needs was prepared in the
/// slot at decode time (rv32_decode.h); a handler writes its destination, moves the
/// PC and returns the next slot: Len / 2 slots on (Len is 4 or 2 bytes), the linked
/// slot of a taken direct branch, or the slot of the new PC.

#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "riscv_simulator.h"

namespace rv32 {

inline RV32Simulator* Core(Simulator* s) { return static_cast<RV32Simulator*>(s); }

template <u32 Len>
inline DecodedSlot* Next(RV32Simulator* c, DecodedSlot* slot) {
    c->pc += Len;
    return slot + Len / 2;
}

// ---- Integer operations ---------------------------------------------------------------

struct OpAdd { static u32 f(u32 a, u32 b) { return a + b; } };
struct OpSub { static u32 f(u32 a, u32 b) { return a - b; } };
struct OpAnd { static u32 f(u32 a, u32 b) { return a & b; } };
struct OpOr { static u32 f(u32 a, u32 b) { return a | b; } };
struct OpXor { static u32 f(u32 a, u32 b) { return a ^ b; } };
struct OpSll { static u32 f(u32 a, u32 b) { return a << (b & 31); } };
struct OpSrl { static u32 f(u32 a, u32 b) { return a >> (b & 31); } };
struct OpSra { static u32 f(u32 a, u32 b) { return static_cast<u32>(static_cast<s32>(a) >> (b & 31)); } };
struct OpSlt { static u32 f(u32 a, u32 b) { return static_cast<s32>(a) < static_cast<s32>(b) ? 1 : 0; } };
struct OpSltu { static u32 f(u32 a, u32 b) { return a < b ? 1 : 0; } };
struct OpMul { static u32 f(u32 a, u32 b) { return a * b; } };
struct OpMulh {
    static u32 f(u32 a, u32 b) {
        return static_cast<u32>(static_cast<u64>(s64{static_cast<s32>(a)} * s64{static_cast<s32>(b)}) >> 32);
    }
};
struct OpMulhsu {
    static u32 f(u32 a, u32 b) { return static_cast<u32>(static_cast<u64>(s64{static_cast<s32>(a)} * s64{b}) >> 32); }
};
struct OpMulhu { static u32 f(u32 a, u32 b) { return static_cast<u32>((u64{a} * u64{b}) >> 32); } };

/// rd := Op(x[rs1], x[rs2]).
template <class Op, u32 Len>
DecodedSlot* ExecRR(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    c->x[slot->op[0]] = Op::f(c->x[slot->op[1]], c->x[slot->op[2]]);
    return Next<Len>(c, slot);
}

/// rd := Op(x[rs1], imm).
template <class Op, u32 Len>
DecodedSlot* ExecRI(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    c->x[slot->op[0]] = Op::f(c->x[slot->op[1]], slot->imm);
    return Next<Len>(c, slot);
}

/// rd := imm (lui, auipc: the value was made at decode time).
template <u32 Len>
DecodedSlot* ExecSetImm(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    c->x[slot->op[0]] = slot->imm;
    return Next<Len>(c, slot);
}

/// No operation but the PC (fences, c.nop).
template <u32 Len>
DecodedSlot* ExecNop(Simulator* sim, DecodedSlot* slot) {
    return Next<Len>(Core(sim), slot);
}

// Division: RISC-V results for a zero divisor and overflow, or the division halt when
// the core was asked to trap on a zero divisor.
enum DivKind { kDiv, kDivu, kRem, kRemu };

template <int K>
DecodedSlot* ExecDiv(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 a = c->x[slot->op[1]], b = c->x[slot->op[2]];
    u32 r;
    if (b == 0) {
        if (c->trapDivideByZero) c->Halt(HALT_DIVISION_BY_ZERO, c->pc, 0);
        r = (K == kDiv || K == kDivu) ? 0xFFFFFFFFu : a;
    } else if (K == kDiv) {
        r = (a == 0x80000000u && b == 0xFFFFFFFFu) ? a : static_cast<u32>(static_cast<s32>(a) / static_cast<s32>(b));
    } else if (K == kRem) {
        r = (a == 0x80000000u && b == 0xFFFFFFFFu) ? 0 : static_cast<u32>(static_cast<s32>(a) % static_cast<s32>(b));
    } else if (K == kDivu) {
        r = a / b;
    } else {
        r = a % b;
    }
    c->x[slot->op[0]] = r;
    return Next<4>(c, slot);
}

// ---- Control transfer -------------------------------------------------------------------

struct CondEq { static bool f(u32 a, u32 b) { return a == b; } };
struct CondNe { static bool f(u32 a, u32 b) { return a != b; } };
struct CondLt { static bool f(u32 a, u32 b) { return static_cast<s32>(a) < static_cast<s32>(b); } };
struct CondGe { static bool f(u32 a, u32 b) { return static_cast<s32>(a) >= static_cast<s32>(b); } };
struct CondLtu { static bool f(u32 a, u32 b) { return a < b; } };
struct CondGeu { static bool f(u32 a, u32 b) { return a >= b; } };

/// Conditional branch to the target linked at decode time; not taken: status 5.
template <class Cond, u32 Len>
DecodedSlot* ExecBranch(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    if (Cond::f(c->x[slot->op[1]], c->x[slot->op[2]])) {
        c->pc = slot->imm;
        return slot->link.slot;
    }
    c->instructionStatus = STATUS_SKIPPED;
    return Next<Len>(c, slot);
}

/// jal / c.j / c.jal: rd := return address, then the linked target.
template <u32 Len>
DecodedSlot* ExecJal(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    c->x[slot->op[0]] = c->pc + Len;
    c->pc = slot->imm;
    return slot->link.slot;
}

/// jalr / c.jr / c.jalr: the target is read before rd is written (rd may equal rs1).
template <u32 Len>
DecodedSlot* ExecJalr(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 target = (c->x[slot->op[1]] + slot->imm) & ~1u;
    c->x[slot->op[0]] = c->pc + Len;
    c->pc = target;
    return c->GetSlot(target);
}

/// A return at the generic-semihosting address: serve the request in a0/a1, then return.
template <u32 Len>
DecodedSlot* ExecSemihostReturn(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    c->x[10] = static_cast<u32>(c->Semihost(c->x[10], c->x[11], false));
    return ExecJalr<Len>(sim, slot);
}

// ---- Loads and stores ------------------------------------------------------------------

inline u32 LoadB(RV32Simulator* c, u32 a) { return static_cast<u32>(static_cast<s32>(static_cast<s8>(c->read8(c->memoryMap, a)))); }
inline u32 LoadBU(RV32Simulator* c, u32 a) { return c->read8(c->memoryMap, a); }
inline u32 LoadH(RV32Simulator* c, u32 a) {
    return static_cast<u32>(static_cast<s32>(static_cast<s16>(c->read16(c->memoryMap, a))));
}
inline u32 LoadHU(RV32Simulator* c, u32 a) { return c->read16(c->memoryMap, a); }
inline u32 LoadW(RV32Simulator* c, u32 a) { return c->read32(c->memoryMap, a); }
inline void StoreB(RV32Simulator* c, u32 a, u32 v) { c->write8(c->memoryMap, a, v); }
inline void StoreH(RV32Simulator* c, u32 a, u32 v) { c->write16(c->memoryMap, a, v); }
inline void StoreW(RV32Simulator* c, u32 a, u32 v) { c->write32(c->memoryMap, a, v); }

/// rd := Load(x[rs1] + imm); a fault leaves rd and the PC unchanged.
template <u32 (*Load)(RV32Simulator*, u32), u32 Len>
DecodedSlot* ExecLoad(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    c->x[slot->op[0]] = Load(c, c->x[slot->op[1]] + slot->imm);
    return Next<Len>(c, slot);
}

/// Store(x[rs1] + imm, x[rs2]).
template <void (*Store)(RV32Simulator*, u32, u32), u32 Len>
DecodedSlot* ExecStore(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    Store(c, c->x[slot->op[1]] + slot->imm, c->x[slot->op[2]]);
    return Next<Len>(c, slot);
}

// ---- System -------------------------------------------------------------------------------

enum CsrKind { kCsrrw, kCsrrs, kCsrrc };

/// CSR access: Imm selects the 5-bit immediate (in imm) instead of x[rs1] (op[1]).
template <int K, bool Imm>
DecodedSlot* ExecCsr(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 csr = slot->link.w[0];
    const u32 source = Imm ? slot->imm : c->x[slot->op[1]];
    const bool sourceIsZero = Imm ? slot->imm == 0 : slot->op[1] == 0;
    if (K == kCsrrw) {
        // csrrw with rd = x0 does not read the CSR (no read side effects).
        const u32 old = slot->op[0] != 32 ? static_cast<u32>(c->ReadCSR(csr, false)) : 0;
        c->WriteCSR(csr, source, false);
        c->x[slot->op[0]] = old;
    } else {
        const u32 old = static_cast<u32>(c->ReadCSR(csr, false));
        c->x[slot->op[0]] = old;
        if (!sourceIsZero) c->WriteCSR(csr, K == kCsrrs ? (old | source) : (old & ~source), false);
    }
    return Next<4>(c, slot);
}

DecodedSlot* ExecEcall(Simulator* sim, DecodedSlot* slot);
DecodedSlot* ExecMret(Simulator* sim, DecodedSlot* slot);
DecodedSlot* ExecFenceI(Simulator* sim, DecodedSlot* slot);
DecodedSlot* ExecSemihostCall(Simulator* sim, DecodedSlot* slot);

// ---- Atomics ------------------------------------------------------------------------------

struct AmoSwap { static u32 f(u32, u32 b) { return b; } };
struct AmoMin { static u32 f(u32 a, u32 b) { return static_cast<s32>(a) < static_cast<s32>(b) ? a : b; } };
struct AmoMax { static u32 f(u32 a, u32 b) { return static_cast<s32>(a) > static_cast<s32>(b) ? a : b; } };
struct AmoMinu { static u32 f(u32 a, u32 b) { return a < b ? a : b; } };
struct AmoMaxu { static u32 f(u32 a, u32 b) { return a > b ? a : b; } };

/// Atomics need natural alignment whatever the unaligned-access property says.
inline void CheckAtomicAlignment(RV32Simulator* c, u32 address, u32 kind) {
    if (address & 3) c->HaltAccess(HALT_UNALIGNED_MEMORY, kind, c->pc, address);
}

/// rd := M[x[rs1]]; M[x[rs1]] := Op(old, x[rs2]).
template <class Op>
DecodedSlot* ExecAmo(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 a = c->x[slot->op[1]];
    CheckAtomicAlignment(c, a, ACCESS_WRITE);
    const u32 old = LoadW(c, a);
    StoreW(c, a, Op::f(old, c->x[slot->op[2]]));
    c->x[slot->op[0]] = old;
    return Next<4>(c, slot);
}

DecodedSlot* ExecLoadReserved(Simulator* sim, DecodedSlot* slot);
DecodedSlot* ExecStoreConditional(Simulator* sim, DecodedSlot* slot);

// ---- Floating point --------------------------------------------------------------------------

inline float F32(u64 v) { return std::bit_cast<float>(static_cast<u32>(v)); }
inline double F64(u64 v) { return std::bit_cast<double>(v); }
inline u64 Box(float v) { return 0xFFFFFFFF00000000ull | std::bit_cast<u32>(v); }
inline u64 Box32(u32 bits) { return 0xFFFFFFFF00000000ull | bits; }
inline u64 Bits(double v) { return std::bit_cast<u64>(v); }

constexpr u32 kCanonicalNaN32 = 0x7FC00000u;
constexpr u64 kCanonicalNaN64 = 0x7FF8000000000000ull;

/// A NaN result is the canonical NaN, whatever NaN the host made.
inline u64 Result32(float v) { return std::isnan(v) ? Box32(kCanonicalNaN32) : Box(v); }
inline u64 Result64(double v) { return std::isnan(v) ? kCanonicalNaN64 : Bits(v); }

/// Applies the slot's rounding-mode field; a dynamic mode that frm leaves reserved
/// (5 to 7) makes the instruction illegal.
inline void ApplyRounding(RV32Simulator* c, u32 rm) {
    if (rm == 7 && c->frm > 4) c->Halt(HALT_ILLEGAL_INSTRUCTION, c->pc, 0);
    c->SetRoundingMode(rm);
}

inline u32 EffectiveRounding(const RV32Simulator* c, u32 rm) { return rm == 7 ? c->frm : rm; }

/// Round-to-nearest-ties-away: the host has no such mode. The result of round to
/// nearest-even differs only when the exact value lies exactly halfway between two
/// neighbours, which the exact error term `error` (exact - rounded) tells.
template <class T>
inline T TiesAway(T rounded, T error) {
    if (error == 0 || !std::isfinite(rounded)) return rounded;
    const T away = std::nextafter(rounded, error > 0 ? std::numeric_limits<T>::infinity()
                                                     : -std::numeric_limits<T>::infinity());
    // Halfway: the error is exactly half the gap, and nearest-even went towards zero.
    if (std::fabs(away - rounded) != 2 * std::fabs(error)) return rounded;
    return std::fabs(away) > std::fabs(rounded) ? away : rounded;
}

struct FAdd {
    template <class T> static T f(T a, T b) { return a + b; }
    template <class T> static T err(T a, T b, T s) {  // TwoSum
        const T bb = s - a;
        return (a - (s - bb)) + (b - bb);
    }
};
struct FSub {
    template <class T> static T f(T a, T b) { return a - b; }
    template <class T> static T err(T a, T b, T s) { return FAdd::err<T>(a, -b, s); }
};
struct FMul {
    template <class T> static T f(T a, T b) { return a * b; }
    template <class T> static T err(T a, T b, T p) { return std::fma(a, b, -p); }
};
struct FDiv {
    template <class T> static T f(T a, T b) { return a / b; }
    // A quotient is never exactly halfway between two neighbours: ties away equals
    // nearest-even, so no error term is needed.
    template <class T> static T err(T, T, T) { return 0; }
};

/// fd := Op(fs1, fs2) rounded by the slot's mode.
template <class Op, class T>
DecodedSlot* ExecFArith(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 rm = slot->link.w[0];
    ApplyRounding(c, rm);
    const u64 ra = c->f[slot->op[1]], rb = c->f[slot->op[2]];
    if constexpr (sizeof(T) == 4) {
        const float a = F32(ra), b = F32(rb);
        float r = Op::f(a, b);
        if (EffectiveRounding(c, rm) == 4) {
            const int saved = std::fetestexcept(FE_ALL_EXCEPT);
            r = TiesAway(r, Op::template err<float>(a, b, r));
            std::feclearexcept(FE_ALL_EXCEPT & ~saved);
        }
        c->f[slot->op[0]] = Result32(r);
    } else {
        const double a = F64(ra), b = F64(rb);
        double r = Op::f(a, b);
        if (EffectiveRounding(c, rm) == 4) {
            const int saved = std::fetestexcept(FE_ALL_EXCEPT);
            r = TiesAway(r, Op::template err<double>(a, b, r));
            std::feclearexcept(FE_ALL_EXCEPT & ~saved);
        }
        c->f[slot->op[0]] = Result64(r);
    }
    return Next<4>(c, slot);
}

template <class T>
DecodedSlot* ExecFSqrt(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    ApplyRounding(c, slot->link.w[0]);
    // A square root is never exactly halfway between two neighbours, so ties away
    // (rm 4) rounds like nearest-even.
    if constexpr (sizeof(T) == 4)
        c->f[slot->op[0]] = Result32(std::sqrt(F32(c->f[slot->op[1]])));
    else
        c->f[slot->op[0]] = Result64(std::sqrt(F64(c->f[slot->op[1]])));
    return Next<4>(c, slot);
}

/// a * b + d rounded once to nearest, ties away from zero. The host has no such mode,
/// so the sum is first rounded to odd in a format with at least two more significand
/// bits (toward zero, then the lowest bit set when anything was dropped): that value
/// rounds to T exactly as the exact sum would, and its distance to the nearest-even
/// result shows an exact tie. NX, OF and UF come from the final rounding.
template <class T, class Wide>
inline T FmaTiesAway(T a, T b, T d) {
    using W = std::numeric_limits<Wide>;
    static_assert(W::digits >= std::numeric_limits<T>::digits + 2, "two more significand bits");
    static_assert(W::max_exponent > 2 * std::numeric_limits<T>::max_exponent &&
                      W::min_exponent < 2 * std::numeric_limits<T>::min_exponent - std::numeric_limits<T>::digits,
                  "every product of two T values is a normal Wide value");
    const int mode = std::fegetround();
    const int saved = std::fetestexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TOWARDZERO);
    std::feclearexcept(FE_ALL_EXCEPT);
    Wide w = std::fma(static_cast<Wide>(a), static_cast<Wide>(b), static_cast<Wide>(d));
    if (std::fetestexcept(FE_INEXACT)) {
        int exponent = 0;
        const Wide significand = std::scalbn(std::frexp(w, &exponent), W::digits);
        if (std::fmod(significand, Wide(2)) == 0) w = std::nextafter(w, w < 0 ? -W::infinity() : W::infinity());
    }
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
    T r = static_cast<T>(w);
    const Wide error = w - static_cast<Wide>(r);  // exact: w and r are within a factor of 2
    if (error != 0 && std::isfinite(r)) {
        const T away = std::nextafter(r, error > 0 ? std::numeric_limits<T>::infinity()
                                                  : -std::numeric_limits<T>::infinity());
        if (std::fabs(static_cast<Wide>(away) - static_cast<Wide>(r)) == 2 * std::fabs(error) &&
            std::fabs(away) > std::fabs(r))
            r = away;
    }
    std::feraiseexcept(saved);
    std::fesetround(mode);
    return r;
}

/// Fused multiply-add family: fd := ±(fs1 * fs2) ± fs3, rounded once.
template <class T, bool NegProduct, bool NegAddend>
DecodedSlot* ExecFma(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 rm = slot->link.w[0];
    ApplyRounding(c, rm);
    const bool tiesAway = EffectiveRounding(c, rm) == 4;
    const auto fused = [tiesAway](auto a, auto b, auto d) {
        using F = decltype(a);
        using Wide = std::conditional_t<sizeof(F) == 4, double, long double>;
        const bool finite = std::isfinite(a) && std::isfinite(b) && std::isfinite(d);
        return tiesAway && finite ? FmaTiesAway<F, Wide>(a, b, d) : std::fma(a, b, d);
    };
    if constexpr (sizeof(T) == 4) {
        float a = F32(c->f[slot->op[1]]);
        const float b = F32(c->f[slot->op[2]]);
        float d = F32(c->f[slot->op[3]]);
        if (NegProduct) a = -a;
        if (NegAddend) d = -d;
        c->f[slot->op[0]] = Result32(fused(a, b, d));
    } else {
        double a = F64(c->f[slot->op[1]]);
        const double b = F64(c->f[slot->op[2]]);
        double d = F64(c->f[slot->op[3]]);
        if (NegProduct) a = -a;
        if (NegAddend) d = -d;
        c->f[slot->op[0]] = Result64(fused(a, b, d));
    }
    return Next<4>(c, slot);
}

/// fmin/fmax as IEEE 754-2019 minimumNumber/maximumNumber: a NaN operand yields the
/// other one, two NaNs the canonical NaN, -0 orders below +0; NV only on a
/// signalling NaN.
template <class T, bool Max>
DecodedSlot* ExecFMinMax(Simulator* sim, DecodedSlot* slot);

/// Sign injection: 0 copy, 1 negated, 2 xor.
template <class T, int K>
DecodedSlot* ExecFSgnj(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u64 a = c->f[slot->op[1]], b = c->f[slot->op[2]];
    if constexpr (sizeof(T) == 4) {
        const u32 x = static_cast<u32>(a), y = static_cast<u32>(b);
        const u32 sign = K == 0 ? (y & 0x80000000u) : K == 1 ? (~y & 0x80000000u) : ((x ^ y) & 0x80000000u);
        c->f[slot->op[0]] = Box32((x & 0x7FFFFFFFu) | sign);
    } else {
        const u64 m = 0x8000000000000000ull;
        const u64 sign = K == 0 ? (b & m) : K == 1 ? (~b & m) : ((a ^ b) & m);
        c->f[slot->op[0]] = (a & ~m) | sign;
    }
    return Next<4>(c, slot);
}

enum CompareKind { kFeq, kFlt, kFle };

template <class T, int K>
DecodedSlot* ExecFCompare(Simulator* sim, DecodedSlot* slot);

template <class T>
DecodedSlot* ExecFClass(Simulator* sim, DecodedSlot* slot);

/// fcvt.w[u].{s,d}: RISC-V saturation and flags, rounding by the slot's mode.
template <class T, bool Unsigned>
DecodedSlot* ExecFToInt(Simulator* sim, DecodedSlot* slot);

/// fcvt.{s,d}.w[u]: the host converts with the slot's rounding mode.
template <class T, bool Unsigned>
DecodedSlot* ExecIntToF(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    ApplyRounding(c, slot->link.w[0]);
    const u32 v = c->x[slot->op[1]];
    if constexpr (sizeof(T) == 4) {
        float r;
        if (EffectiveRounding(c, slot->link.w[0]) == 4) {
            // Ties away: an integer above 2^24 is exact in double; round that by hand.
            const double d = Unsigned ? static_cast<double>(v) : static_cast<double>(static_cast<s32>(v));
            std::fesetround(FE_TONEAREST);
            r = static_cast<float>(d);
            const int saved = std::fetestexcept(FE_ALL_EXCEPT);
            r = TiesAway(r, static_cast<float>(d - static_cast<double>(r)));
            std::feclearexcept(FE_ALL_EXCEPT & ~saved);
        } else {
            r = Unsigned ? static_cast<float>(v) : static_cast<float>(static_cast<s32>(v));
        }
        c->f[slot->op[0]] = Box(r);
    } else {
        c->f[slot->op[0]] = Bits(Unsigned ? static_cast<double>(v) : static_cast<double>(static_cast<s32>(v)));
    }
    return Next<4>(c, slot);
}

DecodedSlot* ExecFCvtSD(Simulator* sim, DecodedSlot* slot);
DecodedSlot* ExecFCvtDS(Simulator* sim, DecodedSlot* slot);

/// fmv.x.w: x[rd] := low 32 bits of f[rs1].
DecodedSlot* ExecFMvXW(Simulator* sim, DecodedSlot* slot);
/// fmv.w.x: f[rd] := x[rs1] NaN-boxed.
DecodedSlot* ExecFMvWX(Simulator* sim, DecodedSlot* slot);

/// Floating-point loads and stores: flw boxes its value, fsw stores the low half.
template <bool Double, u32 Len>
DecodedSlot* ExecFLoad(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 a = c->x[slot->op[1]] + slot->imm;
    c->f[slot->op[0]] = Double ? c->read64(c->memoryMap, a) : Box32(c->read32(c->memoryMap, a));
    return Next<Len>(c, slot);
}

template <bool Double, u32 Len>
DecodedSlot* ExecFStore(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 a = c->x[slot->op[1]] + slot->imm;
    if (Double)
        c->write64(c->memoryMap, a, c->f[slot->op[2]]);
    else
        c->write32(c->memoryMap, a, static_cast<u32>(c->f[slot->op[2]]));
    return Next<Len>(c, slot);
}


// ---- Floating-point templates defined out of line -------------------------------------------

namespace detail {

template <class T> struct FpBits;
template <> struct FpBits<float> {
    using U = u32;
    static constexpr U kSign = 0x80000000u, kQuiet = 0x00400000u, kExp = 0x7F800000u, kFrac = 0x007FFFFFu;
    static float Get(u64 v) { return F32(v); }
    static U Raw(u64 v) { return static_cast<u32>(v); }
    static u64 Put(U bits) { return Box32(bits); }
    static constexpr U kCanonical = kCanonicalNaN32;
};
template <> struct FpBits<double> {
    using U = u64;
    static constexpr U kSign = 0x8000000000000000ull, kQuiet = 0x0008000000000000ull,
                       kExp = 0x7FF0000000000000ull, kFrac = 0x000FFFFFFFFFFFFFull;
    static double Get(u64 v) { return F64(v); }
    static U Raw(u64 v) { return v; }
    static u64 Put(U bits) { return bits; }
    static constexpr U kCanonical = kCanonicalNaN64;
};

template <class T>
inline bool IsNaN(typename FpBits<T>::U u) {
    return (u & FpBits<T>::kExp) == FpBits<T>::kExp && (u & FpBits<T>::kFrac) != 0;
}
template <class T>
inline bool IsSignallingNaN(typename FpBits<T>::U u) {
    return IsNaN<T>(u) && (u & FpBits<T>::kQuiet) == 0;
}

constexpr u32 kNV = 0x10, kNX = 0x01;

}  // namespace detail

template <class T, bool Max>
DecodedSlot* ExecFMinMax(Simulator* sim, DecodedSlot* slot) {
    using B = detail::FpBits<T>;
    RV32Simulator* c = Core(sim);
    const auto ua = B::Raw(c->f[slot->op[1]]), ub = B::Raw(c->f[slot->op[2]]);
    if (detail::IsSignallingNaN<T>(ua) || detail::IsSignallingNaN<T>(ub)) c->fflags |= detail::kNV;
    const bool na = detail::IsNaN<T>(ua), nb = detail::IsNaN<T>(ub);
    typename B::U r;
    if (na && nb) {
        r = B::kCanonical;
    } else if (na) {
        r = ub;
    } else if (nb) {
        r = ua;
    } else {
        const T a = B::Get(c->f[slot->op[1]]), b = B::Get(c->f[slot->op[2]]);
        if (a == b) {  // equal values: only the zeros differ, by sign
            const bool aNeg = (ua & B::kSign) != 0;
            r = (Max ? !aNeg : aNeg) ? ua : ub;
        } else {
            r = (Max ? a > b : a < b) ? ua : ub;
        }
    }
    c->f[slot->op[0]] = B::Put(r);
    return Next<4>(c, slot);
}

/// feq raises NV only for a signalling NaN; flt and fle for any NaN.
template <class T, int K>
DecodedSlot* ExecFCompare(Simulator* sim, DecodedSlot* slot) {
    using B = detail::FpBits<T>;
    RV32Simulator* c = Core(sim);
    const auto ua = B::Raw(c->f[slot->op[1]]), ub = B::Raw(c->f[slot->op[2]]);
    u32 r = 0;
    if (detail::IsNaN<T>(ua) || detail::IsNaN<T>(ub)) {
        if (K != kFeq || detail::IsSignallingNaN<T>(ua) || detail::IsSignallingNaN<T>(ub)) c->fflags |= detail::kNV;
    } else {
        const T a = B::Get(c->f[slot->op[1]]), b = B::Get(c->f[slot->op[2]]);
        r = K == kFeq ? (a == b) : K == kFlt ? (a < b) : (a <= b);
    }
    c->x[slot->op[0]] = r;
    return Next<4>(c, slot);
}

template <class T>
DecodedSlot* ExecFClass(Simulator* sim, DecodedSlot* slot) {
    using B = detail::FpBits<T>;
    RV32Simulator* c = Core(sim);
    const auto u = B::Raw(c->f[slot->op[1]]);
    const bool neg = (u & B::kSign) != 0;
    const auto exp = u & B::kExp, frac = u & B::kFrac;
    u32 r;
    if (exp == B::kExp)
        r = frac == 0 ? (neg ? 1u << 0 : 1u << 7) : (frac & B::kQuiet) ? 1u << 9 : 1u << 8;
    else if (exp == 0)
        r = frac == 0 ? (neg ? 1u << 3 : 1u << 4) : (neg ? 1u << 2 : 1u << 5);
    else
        r = neg ? 1u << 1 : 1u << 6;
    c->x[slot->op[0]] = r;
    return Next<4>(c, slot);
}

template <class T, bool Unsigned>
DecodedSlot* ExecFToInt(Simulator* sim, DecodedSlot* slot) {
    using B = detail::FpBits<T>;
    RV32Simulator* c = Core(sim);
    const u32 rm = slot->link.w[0];
    if (rm == 7 && c->frm > 4) c->Halt(HALT_ILLEGAL_INSTRUCTION, c->pc, 0);
    const double v = static_cast<double>(B::Get(c->f[slot->op[1]]));  // exact for both widths
    const double lo = Unsigned ? 0.0 : -2147483648.0;
    const double hi = Unsigned ? 4294967295.0 : 2147483647.0;
    u32 r;
    if (std::isnan(v)) {
        c->fflags |= detail::kNV;
        r = Unsigned ? 0xFFFFFFFFu : 0x7FFFFFFFu;
    } else {
        double t;
        switch (EffectiveRounding(c, rm)) {
        case 1: t = std::trunc(v); break;
        case 2: t = std::floor(v); break;
        case 3: t = std::ceil(v); break;
        case 4: t = std::round(v); break;  // ties away from zero
        default: {
            t = std::round(v);  // nearest, ties to even
            if (std::fabs(v - std::trunc(v)) == 0.5) t = 2.0 * std::round(v / 2.0);
            break;
        }
        }
        if (t < lo || t > hi) {
            c->fflags |= detail::kNV;
            r = t < lo ? (Unsigned ? 0u : 0x80000000u) : (Unsigned ? 0xFFFFFFFFu : 0x7FFFFFFFu);
        } else {
            if (t != v) c->fflags |= detail::kNX;
            r = Unsigned ? static_cast<u32>(t) : static_cast<u32>(static_cast<s32>(t));
        }
    }
    c->x[slot->op[0]] = r;
    return Next<4>(c, slot);
}

}  // namespace rv32
