#pragma once
/// RISC-V execution handlers of both register widths: one function per form and
/// instruction length, made from small templates over the core (RV32Simulator or
/// RV64Simulator, whose XReg is the register type) and the operation. Everything a
/// handler needs was prepared in the slot at decode time (riscv_decode.h); a handler
/// writes its destination and goes on into the next instruction: Len / 2 slots on
/// (Len is 4 or 2 bytes), the linked slot of a taken direct branch, or the slot of
/// the new PC. Immediates are kept as 32 bits in the slot and sign-extended to XLEN.
///
/// A handler neither moves the PC nor counts (decoded_slot.h): sequential flow ends in
/// ContinueSequential, any other in ContinueAfterJump, where the run's gate does what
/// its switches need. What reads the PC, the counter or the countdown, halts, traps or
/// calls out (CSRs, semihosting, memory outside the windows) calls SyncAt first. Slow
/// paths live out of line, so the fast path of a handler saves no registers.

#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "riscv_simulator.h"

namespace rv {

template <class C>
inline C* CoreOf(Simulator* s) {
    return static_cast<C*>(s);
}

/// A 32-bit slot immediate sign-extended to the register type.
template <class X>
constexpr X Sx(u32 v) {
    return static_cast<X>(static_cast<std::make_signed_t<X>>(static_cast<s32>(v)));
}

/// Sequential flow: the next instruction's handler, at once.
template <u32 Len, class C>
inline DecodedSlot* Next(C* c, DecodedSlot* slot) {
    return ContinueSequential(c, slot + Len / 2);
}

/// Sequential flow after a call-out (a CSR, memory outside the windows), which may have
/// switched counting or the timer on: the run then leaves to choose its loop again, also
/// where the code behind was decoded before.
template <u32 Len, class C>
inline DecodedSlot* NextAfterCallOut(C* c, DecodedSlot* slot) {
    if (c->reselectRunLoop) [[unlikely]] return ContinueSequential(c, c->LeaveToReselect(slot, slot + Len / 2));
    return Next<Len>(c, slot);
}

/// Any other flow: the instruction of `from` goes on at `to`.
template <class C>
inline DecodedSlot* Jump(C* c, DecodedSlot* from, DecodedSlot* to) {
    return ContinueAfterJump(c, from, to);
}

/// The address behind the instruction of a slot (a return address: code lies below 4 GiB).
template <u32 Len, class C>
inline typename C::XReg After(const DecodedSlot* slot) {
    return static_cast<typename C::XReg>(slot->address + Len);
}

/// An instruction that cannot execute: the halt, with the PC in place and the
/// instruction's own bits as its value (16 of them for a compressed one).
template <class C>
[[gnu::noinline]] DecodedSlot* IllegalInstruction(C* c, DecodedSlot* slot) {
    c->SyncAt(slot);
    u32 word = c->fetch16(c->memoryMap, c->pc);
    if ((word & 3) == 3) word |= u32{c->fetch16(c->memoryMap, c->pc + 2)} << 16;
    c->Halt(HALT_ILLEGAL_INSTRUCTION, c->pc, word);
}

// ---- Integer operations ---------------------------------------------------------------
// Each operation works in the type of its operands: XLEN for the plain forms, 32 bits
// for the word forms of RV64 (OpW), whose result is then sign-extended.

template <class X> using Signed = std::make_signed_t<X>;
template <class X> constexpr u32 kShiftMask = sizeof(X) * 8 - 1;

struct OpAdd { template <class X> static X f(X a, X b) { return a + b; } };
struct OpSub { template <class X> static X f(X a, X b) { return a - b; } };
struct OpAnd { template <class X> static X f(X a, X b) { return a & b; } };
struct OpOr { template <class X> static X f(X a, X b) { return a | b; } };
struct OpXor { template <class X> static X f(X a, X b) { return a ^ b; } };
struct OpSll { template <class X> static X f(X a, X b) { return a << (b & kShiftMask<X>); } };
struct OpSrl { template <class X> static X f(X a, X b) { return a >> (b & kShiftMask<X>); } };
struct OpSra {
    template <class X> static X f(X a, X b) { return static_cast<X>(static_cast<Signed<X>>(a) >> (b & kShiftMask<X>)); }
};
struct OpSlt { template <class X> static X f(X a, X b) { return static_cast<Signed<X>>(a) < static_cast<Signed<X>>(b) ? 1 : 0; } };
struct OpSltu { template <class X> static X f(X a, X b) { return a < b ? 1 : 0; } };
struct OpMul { template <class X> static X f(X a, X b) { return a * b; } };

/// The double-width types of the high-half multiplies.
template <class X> struct Wide;
template <> struct Wide<u32> { using S = s64; using U = u64; };
template <> struct Wide<u64> { using S = __int128; using U = unsigned __int128; };

struct OpMulh {
    template <class X> static X f(X a, X b) {
        using W = typename Wide<X>::S;
        return static_cast<X>(static_cast<typename Wide<X>::U>(W{static_cast<Signed<X>>(a)} * W{static_cast<Signed<X>>(b)}) >> (sizeof(X) * 8));
    }
};
struct OpMulhsu {
    template <class X> static X f(X a, X b) {
        using W = typename Wide<X>::S;
        return static_cast<X>(static_cast<typename Wide<X>::U>(W{static_cast<Signed<X>>(a)} * W{b}) >> (sizeof(X) * 8));
    }
};
struct OpMulhu {
    template <class X> static X f(X a, X b) {
        using W = typename Wide<X>::U;
        return static_cast<X>((W{a} * W{b}) >> (sizeof(X) * 8));
    }
};
/// The word form of an operation: computed on the low 32 bits, sign-extended.
template <class Op>
struct OpW {
    template <class X> static X f(X a, X b) { return Sx<X>(Op::f(static_cast<u32>(a), static_cast<u32>(b))); }
};

// The forms that can be the first or the second of a pair (riscv_fusion.h) are written
// as a form: `Run` executes the instruction with its sources from the registers, or,
// as the second of a pair whose first wrote one of them, with that source `fed` (the
// first's result, so that it is not read back through memory); `First` executes it as
// the first of a pair and gives its result. The handler of the form alone is Run
// without a feed.

/// Which source of a pair's second instruction is the first one's result.
enum PairFeed { kFeedNone = 0, kFeedRs1 = 1, kFeedRs2 = 2 };

template <int Feed, class C>
inline typename C::XReg Rs1(C* c, const DecodedSlot* s, typename C::XReg fed) {
    return Feed == kFeedRs1 ? fed : c->x[s->op[1]];
}
template <int Feed, class C>
inline typename C::XReg Rs2(C* c, const DecodedSlot* s, typename C::XReg fed) {
    return Feed == kFeedRs2 ? fed : c->x[s->op[2]];
}

/// rd := Op(x[rs1], x[rs2]).
template <class Op, u32 Len>
struct FormRR {
    static constexpr u32 kLen = Len;
    static constexpr bool kFeeds[3] = {true, true, true};
    template <int Feed, class C>
    static DecodedSlot* Run(C* c, DecodedSlot* s, typename C::XReg fed) {
        c->x[s->op[0]] = Op::f(Rs1<Feed>(c, s, fed), Rs2<Feed>(c, s, fed));
        return Next<Len>(c, s);
    }
    static constexpr bool kResult = true;
    template <class C>
    static bool First(C* c, const DecodedSlot* s, typename C::XReg* v) {
        c->x[s->op[0]] = *v = Op::f(c->x[s->op[1]], c->x[s->op[2]]);
        return true;
    }
};

/// rd := Op(x[rs1], imm).
template <class Op, u32 Len>
struct FormRI {
    static constexpr u32 kLen = Len;
    static constexpr bool kFeeds[3] = {true, true, false};
    template <int Feed, class C>
    static DecodedSlot* Run(C* c, DecodedSlot* s, typename C::XReg fed) {
        c->x[s->op[0]] = Op::f(Rs1<Feed>(c, s, fed), Sx<typename C::XReg>(s->imm));
        return Next<Len>(c, s);
    }
    static constexpr bool kResult = true;
    template <class C>
    static bool First(C* c, const DecodedSlot* s, typename C::XReg* v) {
        c->x[s->op[0]] = *v = Op::f(c->x[s->op[1]], Sx<typename C::XReg>(s->imm));
        return true;
    }
};

/// rd := the value made at decode time (lui, auipc, c.lui), kept whole in link.value.
template <u32 Len>
struct FormSetImm {
    static constexpr u32 kLen = Len;
    static constexpr bool kFeeds[3] = {true, false, false};
    template <int Feed, class C>
    static DecodedSlot* Run(C* c, DecodedSlot* s, typename C::XReg) {
        c->x[s->op[0]] = static_cast<typename C::XReg>(s->link.value);
        return Next<Len>(c, s);
    }
    // Not a first of pairs: its value lives in `link`, where a pair keeps its first's handler.
};

template <class C, class Op, u32 Len>
DecodedSlot* ExecRR(Simulator* sim, DecodedSlot* slot) {
    return FormRR<Op, Len>::template Run<kFeedNone>(CoreOf<C>(sim), slot, 0);
}

template <class C, class Op, u32 Len>
DecodedSlot* ExecRI(Simulator* sim, DecodedSlot* slot) {
    return FormRI<Op, Len>::template Run<kFeedNone>(CoreOf<C>(sim), slot, 0);
}

template <class C, u32 Len>
DecodedSlot* ExecSetImm(Simulator* sim, DecodedSlot* slot) {
    return FormSetImm<Len>::template Run<kFeedNone>(CoreOf<C>(sim), slot, 0);
}

/// No operation but the PC (fences, c.nop).
template <class C, u32 Len>
DecodedSlot* ExecNop(Simulator* sim, DecodedSlot* slot) {
    return Next<Len>(CoreOf<C>(sim), slot);
}

// Division: RISC-V results for a zero divisor and overflow, or the division halt when
// the core was asked to trap on a zero divisor. Word divides the low 32 bits and
// sign-extends the result (the RV64 word forms).
enum DivKind { kDiv, kDivu, kRem, kRemu };

template <class T, int K>
inline T Divide(T a, T b) {
    using S = Signed<T>;
    constexpr T kMin = T{1} << (sizeof(T) * 8 - 1);
    if (b == 0) return (K == kDiv || K == kDivu) ? static_cast<T>(~T{0}) : a;
    if (K == kDiv) return (a == kMin && b == static_cast<T>(~T{0})) ? a : static_cast<T>(static_cast<S>(a) / static_cast<S>(b));
    if (K == kRem) return (a == kMin && b == static_cast<T>(~T{0})) ? 0 : static_cast<T>(static_cast<S>(a) % static_cast<S>(b));
    if (K == kDivu) return a / b;
    return a % b;
}

template <class C>
[[gnu::noinline]] DecodedSlot* DivisionByZero(C* c, DecodedSlot* slot) {
    c->SyncAt(slot);
    c->Halt(HALT_DIVISION_BY_ZERO, c->pc, 0);
}

template <class C, int K, bool Word = false>
DecodedSlot* ExecDiv(Simulator* sim, DecodedSlot* slot) {
    using X = typename C::XReg;
    using T = std::conditional_t<Word, u32, X>;
    C* c = CoreOf<C>(sim);
    const T a = static_cast<T>(c->x[slot->op[1]]), b = static_cast<T>(c->x[slot->op[2]]);
    if (b == 0 && c->trapDivideByZero) [[unlikely]] return DivisionByZero(c, slot);
    const T r = Divide<T, K>(a, b);
    c->x[slot->op[0]] = Word ? Sx<X>(static_cast<u32>(r)) : static_cast<X>(r);
    return Next<4>(c, slot);
}

// ---- Control transfer -------------------------------------------------------------------

struct CondEq { template <class X> static bool f(X a, X b) { return a == b; } };
struct CondNe { template <class X> static bool f(X a, X b) { return a != b; } };
struct CondLt { template <class X> static bool f(X a, X b) { return static_cast<Signed<X>>(a) < static_cast<Signed<X>>(b); } };
struct CondGe { template <class X> static bool f(X a, X b) { return static_cast<Signed<X>>(a) >= static_cast<Signed<X>>(b); } };
struct CondLtu { template <class X> static bool f(X a, X b) { return a < b; } };
struct CondGeu { template <class X> static bool f(X a, X b) { return a >= b; } };

/// Conditional branch to the target linked at decode time (a code address, so 32
/// bits); not taken: status 5. Either way the straight-line run ends here. The
/// compressed branches (c.beqz, c.bnez) compare with x0, so they read one register.
template <class Cond, u32 Len>
struct FormBranch {
    static constexpr u32 kLen = Len;
    static constexpr bool kFeeds[3] = {true, true, Len == 4};
    template <int Feed, class C>
    static DecodedSlot* Run(C* c, DecodedSlot* s, typename C::XReg fed) {
        const typename C::XReg b = Len == 2 ? 0 : Rs2<Feed>(c, s, fed);
        if (Cond::f(Rs1<Feed>(c, s, fed), b)) return Jump(c, s, s->link.slot);
        c->instructionStatus = STATUS_SKIPPED;
        return Next<Len>(c, s);
    }
};

template <class C, class Cond, u32 Len>
DecodedSlot* ExecBranch(Simulator* sim, DecodedSlot* slot) {
    return FormBranch<Cond, Len>::template Run<kFeedNone>(CoreOf<C>(sim), slot, 0);
}

/// jal / c.j / c.jal: rd := return address, then the linked target.
template <u32 Len>
struct FormJal {
    static constexpr u32 kLen = Len;
    static constexpr bool kFeeds[3] = {true, false, false};
    template <int Feed, class C>
    static DecodedSlot* Run(C* c, DecodedSlot* s, typename C::XReg) {
        c->x[s->op[0]] = After<Len, C>(s);
        return Jump(c, s, s->link.slot);
    }
};

template <class C, u32 Len>
DecodedSlot* ExecJal(Simulator* sim, DecodedSlot* slot) {
    return FormJal<Len>::template Run<kFeedNone>(CoreOf<C>(sim), slot, 0);
}

/// The slot a computed jump's slot starts with in link.slot: no target has its address
/// (targets are even), so the first jump looks its target up.
inline DecodedSlot* NoJumpTarget() {
    static DecodedSlot none = [] {
        DecodedSlot s{};
        s.address = 1;
        return s;
    }();
    return &none;
}

/// The jalr of a target other than the one it went to last: the lookup, kept in link.slot
/// for the next time (a function's returns mostly go back to one or two places). A target
/// whose slots do not exist yet, or that lies outside every code region, goes through
/// JumpSlot (the halt, counted up to the jalr, at the target).
template <class C, u32 Len>
[[gnu::noinline]] DecodedSlot* JalrToOtherTarget(C* c, DecodedSlot* slot, typename C::XReg target) {
    DecodedSlot* next = c->FindJumpSlot(target);
    if (next) slot->link.slot = next;
    else next = c->JumpSlot(slot, target);
    c->x[slot->op[0]] = After<Len, C>(slot);
    return Jump(c, slot, next);
}

/// jalr / c.jr / c.jalr: the target is read before rd is written (rd may equal rs1).
/// Slots live as long as their code region, so the slot kept in link.slot stays valid;
/// its address tells whether it is this target's. The second of a pair too (a return
/// behind the stack adjustment or the result).
template <u32 Len>
struct FormJalr {
    static constexpr u32 kLen = Len;
    static constexpr bool kFeeds[3] = {true, true, false};
    template <int Feed, class C>
    static DecodedSlot* Run(C* c, DecodedSlot* s, typename C::XReg fed) {
        using X = typename C::XReg;
        const X target = (Rs1<Feed>(c, s, fed) + Sx<X>(s->imm)) & ~X{1};
        DecodedSlot* next = s->link.slot;
        if (next->address != target) [[unlikely]] return JalrToOtherTarget<C, Len>(c, s, target);
        c->x[s->op[0]] = After<Len, C>(s);
        return Jump(c, s, next);
    }
};

template <class C, u32 Len>
DecodedSlot* ExecJalr(Simulator* sim, DecodedSlot* slot) {
    return FormJalr<Len>::template Run<kFeedNone>(CoreOf<C>(sim), slot, 0);
}

/// A return at the generic-semihosting address: serve the request in a0/a1, then return.
template <class C, u32 Len>
DecodedSlot* ExecSemihostReturn(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->SyncAt(slot);
    c->x[10] = static_cast<typename C::XReg>(c->Semihost(c->x[10], c->x[11], false));
    return ExecJalr<C, Len>(sim, slot);
}

// ---- Loads and stores ------------------------------------------------------------------
// A load yields its value sign- or zero-extended to the register type.

template <class T_, bool SignExtend>
struct Load {
    using T = T_;
    template <class X>
    static X Extend(T v) {
        if constexpr (SignExtend) return static_cast<X>(static_cast<Signed<X>>(static_cast<Signed<T>>(v)));
        else return static_cast<X>(v);
    }
    template <class C>
    static typename C::XReg f(C* c, u64 a) {
        return Extend<typename C::XReg>(LoadData<T>(c, a));
    }
};
using LoadB = Load<u8, true>;
using LoadBU = Load<u8, false>;
using LoadH = Load<u16, true>;
using LoadHU = Load<u16, false>;
using LoadW = Load<u32, true>;
using LoadWU = Load<u32, false>;
using LoadD = Load<u64, false>;

template <class T_>
struct Store {
    using T = T_;
    template <class C, class X>
    static void f(C* c, u64 a, X v) {
        StoreData<T>(c, a, static_cast<T>(v));
    }
};
using StoreB = Store<u8>;
using StoreH = Store<u16>;
using StoreW = Store<u32>;
using StoreD = Store<u64>;

/// The effective address x[rs1] + imm, wrapped at XLEN.
template <class C>
inline typename C::XReg Address(C* c, const DecodedSlot* slot) {
    return c->x[slot->op[1]] + Sx<typename C::XReg>(slot->imm);
}

/// A load outside the windows: the memory operation, with the PC in place (it may fault
/// or reach a device).
template <class C, class L, u32 Len>
[[gnu::noinline]] DecodedSlot* LoadOutsideWindow(C* c, DecodedSlot* slot, u64 a) {
    c->SyncAt(slot);
    c->x[slot->op[0]] = L::template Extend<typename C::XReg>(LoadThroughInterface<typename L::T>(c, a));
    return NextAfterCallOut<Len>(c, slot);
}

/// rd := L(x[rs1] + imm); a fault leaves rd and the PC unchanged.
template <class L, u32 Len>
struct FormLoad {
    static constexpr u32 kLen = Len;
    static constexpr bool kFeeds[3] = {true, true, false};
    template <int Feed, class C>
    static DecodedSlot* Run(C* c, DecodedSlot* s, typename C::XReg fed) {
        const u64 a = static_cast<typename C::XReg>(Rs1<Feed>(c, s, fed) + Sx<typename C::XReg>(s->imm));
        typename L::T v;
        if (!TryLoadInline(c, a, &v)) [[unlikely]] return LoadOutsideWindow<C, L, Len>(c, s, a);
        c->x[s->op[0]] = L::template Extend<typename C::XReg>(v);
        return Next<Len>(c, s);
    }
    /// Refuses (nothing done) outside both windows. As the second of three, its base
    /// register may be `fed` (the first's result: a pointer chase then skips the
    /// register file).
    static constexpr bool kResult = true;
    template <int Feed = kFeedNone, class C>
    static bool First(C* c, const DecodedSlot* s, typename C::XReg* r, typename C::XReg fed = 0) {
        const u64 a = static_cast<typename C::XReg>(Rs1<Feed>(c, s, fed) + Sx<typename C::XReg>(s->imm));
        typename L::T v;
        if (!TryLoadInline(c, a, &v)) [[unlikely]] return false;
        c->x[s->op[0]] = *r = L::template Extend<typename C::XReg>(v);
        return true;
    }
};

template <class C, class L, u32 Len>
DecodedSlot* ExecLoad(Simulator* sim, DecodedSlot* slot) {
    return FormLoad<L, Len>::template Run<kFeedNone>(CoreOf<C>(sim), slot, 0);
}

template <class C, class S, u32 Len>
[[gnu::noinline]] DecodedSlot* StoreOutsideWindow(C* c, DecodedSlot* slot, u64 a) {
    c->SyncAt(slot);
    StoreThroughInterface<typename S::T>(c, a, static_cast<typename S::T>(c->x[slot->op[2]]));
    return NextAfterCallOut<Len>(c, slot);
}

/// S(x[rs1] + imm, x[rs2]).
template <class S, u32 Len>
struct FormStore {
    static constexpr u32 kLen = Len;
    static constexpr bool kFeeds[3] = {true, true, true};
    template <int Feed, class C>
    static DecodedSlot* Run(C* c, DecodedSlot* s, typename C::XReg fed) {
        const u64 a = static_cast<typename C::XReg>(Rs1<Feed>(c, s, fed) + Sx<typename C::XReg>(s->imm));
        if (!TryStoreInline(c, a, static_cast<typename S::T>(Rs2<Feed>(c, s, fed)))) [[unlikely]]
            return StoreOutsideWindow<C, S, Len>(c, s, a);
        return Next<Len>(c, s);
    }
    /// Refuses (nothing done) outside the store window (memory_interface.h). A
    /// store has no result to feed.
    static constexpr bool kResult = false;
    template <class C>
    static bool First(C* c, const DecodedSlot* s, typename C::XReg* v) {
        *v = 0;
        return TryStoreInline(c, Address(c, s), static_cast<typename S::T>(c->x[s->op[2]]));
    }
};

template <class C, class S, u32 Len>
DecodedSlot* ExecStore(Simulator* sim, DecodedSlot* slot) {
    return FormStore<S, Len>::template Run<kFeedNone>(CoreOf<C>(sim), slot, 0);
}

// ---- Pairs ---------------------------------------------------------------------------------

/// Two neighbouring instructions in one handler (riscv_fusion.h): the first one as the
/// first of a pair (an ALU, load, store or lui/auipc form: it cannot change the flow,
/// and only a load or store may refuse, before anything happened: its own handler,
/// link.handler, then runs it), then the second one's form on the second slot, which
/// keeps its own handler for jumps into it. While the second carries an override (a
/// breakpoint, the countdown's trap), the first's slot runs the first alone
/// (Simulator::FollowPairOf).
/// Feed: the second's source that is the first's result.
template <class C, class First, class Second, int Feed>
DecodedSlot* ExecPair(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    typename C::XReg v;
    if (!First::First(c, slot, &v)) [[unlikely]] return slot->link.handler(sim, slot);
    DecodedSlot* second = slot + First::kLen / 2;
    return Second::template Run<Feed>(c, second, v);
}

/// A pair whose first ends a code line and whose second begins the next line of the
/// block (riscv_fusion.h): the first as in a pair, then what the guard between them does
/// (ContinueFromGuard): with jump work on, the balance takes the second's line, and where
/// it reaches zero the run's gate goes on into the second's slot; else the second's form
/// runs on its slot.
template <class C, class First, class Second>
DecodedSlot* ExecPairAcrossLine(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    typename C::XReg v;
    if (!First::First(c, slot, &v)) [[unlikely]] return slot->link.handler(sim, slot);
    DecodedSlot* guard = slot + First::kLen / 2;
    DecodedSlot* second = guard + CodeSlots::kGuardSlots;
    if (GuardGoesToGate(c, second)) [[unlikely]] return c->gate(c, guard, second);
    return Second::template Run<kFeedNone>(c, second, v);
}

/// Three neighbouring instructions in one handler (riscv_fusion.h): the first two as in
/// a pair (a refusal of the second, after the first is done, goes on into the second's
/// slot), then the third one's form on its slot, with its source `Feed` the second's
/// result. A load as the second takes its base register from the first's result where
/// `FeedSecond` is kFeedRs1. The first's slot runs the first alone while the second or
/// the third carries an override.
template <class C, class First, class Second, class Third, int Feed, int FeedSecond = kFeedNone>
DecodedSlot* ExecThree(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    typename C::XReg v;
    if (!First::First(c, slot, &v)) [[unlikely]] return slot->link.handler(sim, slot);
    DecodedSlot* second = slot + First::kLen / 2;
    typename C::XReg w;
    bool done;
    if constexpr (FeedSecond == kFeedNone) done = Second::First(c, second, &w);
    else done = Second::template First<FeedSecond>(c, second, &w, v);
    if (!done) [[unlikely]] return ContinueSequential(c, second);
    return Third::template Run<Feed>(c, second + Second::kLen / 2, w);
}

// ---- System -------------------------------------------------------------------------------

enum CsrKind { kCsrrw, kCsrrs, kCsrrc };

/// CSR access: Imm selects the 5-bit immediate (in imm) instead of x[rs1] (op[1]).
template <class C, int K, bool Imm>
DecodedSlot* ExecCsr(Simulator* sim, DecodedSlot* slot) {
    using X = typename C::XReg;
    C* c = CoreOf<C>(sim);
    c->SyncAt(slot);  // counters, timer, privilege: all in place
    const u32 csr = slot->link.w[0];
    const X source = Imm ? X{slot->imm} : c->x[slot->op[1]];
    const bool sourceIsZero = Imm ? slot->imm == 0 : slot->op[1] == 0;
    if (K == kCsrrw) {
        // csrrw with rd = x0 does not read the CSR (no read side effects).
        const X old = slot->op[0] != 32 ? static_cast<X>(c->ReadCSR(csr, false)) : 0;
        c->WriteCSR(csr, source, false);
        c->x[slot->op[0]] = old;
    } else {
        const X old = static_cast<X>(c->ReadCSR(csr, false));
        c->x[slot->op[0]] = old;
        if (!sourceIsZero) c->WriteCSR(csr, K == kCsrrs ? (old | source) : (old & ~source), false);
    }
    return NextAfterCallOut<4>(c, slot);
}

template <class C>
DecodedSlot* ExecEcall(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->SyncAt(slot);
    c->EnterTrap(c->privilege == 0 ? 8 : 11, c->pc);
    return Jump(c, slot, c->GetSlot(c->pc));
}

template <class C>
DecodedSlot* ExecMret(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->SyncAt(slot);
    return Jump(c, slot, c->ReturnFromTrap());
}

// wfi waits in its slot until the timer's interrupt is pending and enabled; the interrupt
// that ends the wait is entered there and returns after it. With mstatus.TW set, user mode
// may not wait.
template <class C>
DecodedSlot* ExecWfi(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->SyncAt(slot);
    if (c->privilege != 3 && (c->mstatus & (1u << 21))) c->HaltIllegal(c->pc, 0, "WFI in user mode with TW set");
    if (c->WaitForInterrupt()) return NextAfterCallOut<4>(c, slot);
    return Jump(c, slot, slot);
}

// Code written by the program runs as written from here on: every slot decodes again.
template <class C>
DecodedSlot* ExecFenceI(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->SyncAt(slot);
    c->InvalidateDecodedCode();
    c->pc += 4;
    return Jump(c, slot, c->GetSlot(c->pc));
}

// The EBREAK of the semihosting sequence: operation in a0, parameter in a1, result to
// a0; execution goes on with the closing shift.
template <class C>
DecodedSlot* ExecSemihostCall(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->SyncAt(slot);
    c->x[10] = static_cast<typename C::XReg>(c->Semihost(c->x[10], c->x[11], true));
    return Next<4>(c, slot);
}

// ---- Atomics ------------------------------------------------------------------------------
// The operation works in the memory width T (u32 for .w, u64 for .d); rd gets the old
// value sign-extended.

struct AmoSwap { template <class T> static T f(T, T b) { return b; } };
struct AmoMin { template <class T> static T f(T a, T b) { return static_cast<Signed<T>>(a) < static_cast<Signed<T>>(b) ? a : b; } };
struct AmoMax { template <class T> static T f(T a, T b) { return static_cast<Signed<T>>(a) > static_cast<Signed<T>>(b) ? a : b; } };
struct AmoMinu { template <class T> static T f(T a, T b) { return a < b ? a : b; } };
struct AmoMaxu { template <class T> static T f(T a, T b) { return a > b ? a : b; } };

/// Atomics need natural alignment whatever the unaligned-access property says.
template <class T, class C>
inline void CheckAtomicAlignment(C* c, u64 address, u32 kind) {
    if (address & (sizeof(T) - 1)) c->HaltAccess(HALT_UNALIGNED_MEMORY, kind, c->pc, address);
}

/// rd := M[x[rs1]]; M[x[rs1]] := Op(old, x[rs2]).
template <class C, class Op, class T = u32>
DecodedSlot* ExecAmo(Simulator* sim, DecodedSlot* slot) {
    using X = typename C::XReg;
    C* c = CoreOf<C>(sim);
    c->SyncAt(slot);  // may fault; rare enough to pay for it
    const X a = c->x[slot->op[1]];
    CheckAtomicAlignment<T>(c, a, ACCESS_WRITE);
    const X old = Load<T, true>::f(c, a);
    Store<T>::f(c, a, Op::f(static_cast<T>(old), static_cast<T>(c->x[slot->op[2]])));
    c->x[slot->op[0]] = old;
    return Next<4>(c, slot);
}

template <class C, class T = u32>
DecodedSlot* ExecLoadReserved(Simulator* sim, DecodedSlot* slot) {
    using X = typename C::XReg;
    C* c = CoreOf<C>(sim);
    c->SyncAt(slot);
    const X a = c->x[slot->op[1]];
    CheckAtomicAlignment<T>(c, a, ACCESS_READ);
    const X v = Load<T, true>::f(c, a);
    c->reservation = a & ~X{7};
    c->x[slot->op[0]] = v;
    return Next<4>(c, slot);
}

template <class C, class T = u32>
DecodedSlot* ExecStoreConditional(Simulator* sim, DecodedSlot* slot) {
    using X = typename C::XReg;
    C* c = CoreOf<C>(sim);
    c->SyncAt(slot);
    const X a = c->x[slot->op[1]];
    CheckAtomicAlignment<T>(c, a, ACCESS_WRITE);
    X result = 1;
    if (c->reservation == (a & ~X{7})) {
        Store<T>::f(c, a, c->x[slot->op[2]]);
        result = 0;
    }
    c->reservation = 1;
    c->x[slot->op[0]] = result;
    return Next<4>(c, slot);
}

// ---- Floating point --------------------------------------------------------------------------

inline float F32(u64 v) { return std::bit_cast<float>(static_cast<u32>(v)); }
inline double F64(u64 v) { return std::bit_cast<double>(v); }
inline u64 Box(float v) { return 0xFFFFFFFF00000000ull | std::bit_cast<u32>(v); }
inline u64 Box32(u32 bits) { return 0xFFFFFFFF00000000ull | bits; }
inline u64 Bits(double v) { return std::bit_cast<u64>(v); }

namespace detail {
constexpr u32 kNV = 0x10, kNX = 0x01;
}  // namespace detail

constexpr u32 kCanonicalNaN32 = 0x7FC00000u;
constexpr u64 kCanonicalNaN64 = 0x7FF8000000000000ull;

/// A single-precision operand on a core with D: a value whose high half is not all ones
/// (not NaN-boxed) reads as the canonical NaN. Without D the registers are 32 bits wide.
template <class C>
inline u32 Single(const C* c, u64 v) {
    return (v >> 32) == 0xFFFFFFFFu || !c->Has(RVPROP_D) ? static_cast<u32>(v) : kCanonicalNaN32;
}

/// A NaN result is the canonical NaN, whatever NaN the host made.
inline u64 Result32(float v) { return std::isnan(v) ? Box32(kCanonicalNaN32) : Box(v); }
inline u64 Result64(double v) { return std::isnan(v) ? kCanonicalNaN64 : Bits(v); }

/// A dynamic rounding mode (rm 7) that frm leaves reserved (5 to 7) makes the
/// instruction illegal.
inline bool ReservedRounding(const RISCVCPU* c, u32 rm) { return rm == 7 && c->frm > 4; }

inline u32 EffectiveRounding(const RISCVCPU* c, u32 rm) { return rm == 7 ? c->frm : rm; }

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
template <class C, class Op, class T>
DecodedSlot* ExecFArith(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    const u32 rm = slot->link.w[0];
    if (ReservedRounding(c, rm)) [[unlikely]] return IllegalInstruction(c, slot);
    c->SetRoundingMode(rm);
    const u64 ra = c->f[slot->op[1]], rb = c->f[slot->op[2]];
    if constexpr (sizeof(T) == 4) {
        const float a = F32(Single(c, ra)), b = F32(Single(c, rb));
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

template <class C, class T>
DecodedSlot* ExecFSqrt(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    if (ReservedRounding(c, slot->link.w[0])) [[unlikely]] return IllegalInstruction(c, slot);
    c->SetRoundingMode(slot->link.w[0]);
    // A square root is never exactly halfway between two neighbours, so ties away
    // (rm 4) rounds like nearest-even.
    if constexpr (sizeof(T) == 4)
        c->f[slot->op[0]] = Result32(std::sqrt(F32(Single(c, c->f[slot->op[1]]))));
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
template <class C, class T, bool NegProduct, bool NegAddend>
DecodedSlot* ExecFma(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    const u32 rm = slot->link.w[0];
    if (ReservedRounding(c, rm)) [[unlikely]] return IllegalInstruction(c, slot);
    c->SetRoundingMode(rm);
    const bool tiesAway = EffectiveRounding(c, rm) == 4;
    const auto fused = [tiesAway](auto a, auto b, auto d) {
        using F = decltype(a);
        using Wide = std::conditional_t<sizeof(F) == 4, double, long double>;
        const bool finite = std::isfinite(a) && std::isfinite(b) && std::isfinite(d);
        return tiesAway && finite ? FmaTiesAway<F, Wide>(a, b, d) : std::fma(a, b, d);
    };
    // Infinity times zero is invalid even when the addend is a quiet NaN, where the host
    // raises nothing.
    const auto infinityTimesZero = [c](auto a, auto b) {
        if ((std::isinf(a) && b == 0) || (a == 0 && std::isinf(b))) c->fflags |= detail::kNV;
    };
    if constexpr (sizeof(T) == 4) {
        float a = F32(Single(c, c->f[slot->op[1]]));
        const float b = F32(Single(c, c->f[slot->op[2]]));
        float d = F32(Single(c, c->f[slot->op[3]]));
        infinityTimesZero(a, b);
        if (NegProduct) a = -a;
        if (NegAddend) d = -d;
        c->f[slot->op[0]] = Result32(fused(a, b, d));
    } else {
        double a = F64(c->f[slot->op[1]]);
        const double b = F64(c->f[slot->op[2]]);
        double d = F64(c->f[slot->op[3]]);
        infinityTimesZero(a, b);
        if (NegProduct) a = -a;
        if (NegAddend) d = -d;
        c->f[slot->op[0]] = Result64(fused(a, b, d));
    }
    return Next<4>(c, slot);
}

/// fmin/fmax as IEEE 754-2019 minimumNumber/maximumNumber: a NaN operand yields the
/// other one, two NaNs the canonical NaN, -0 orders below +0; NV only on a
/// signalling NaN.
template <class C, class T, bool Max>
DecodedSlot* ExecFMinMax(Simulator* sim, DecodedSlot* slot);

/// Sign injection: 0 copy, 1 negated, 2 xor.
template <class C, class T, int K>
DecodedSlot* ExecFSgnj(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    const u64 a = c->f[slot->op[1]], b = c->f[slot->op[2]];
    if constexpr (sizeof(T) == 4) {
        const u32 x = Single(c, a), y = Single(c, b);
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

template <class C, class T, int K>
DecodedSlot* ExecFCompare(Simulator* sim, DecodedSlot* slot);

template <class C, class T>
DecodedSlot* ExecFClass(Simulator* sim, DecodedSlot* slot);

/// fcvt.w[u].{s,d}: RISC-V saturation and flags, rounding by the slot's mode.
template <class C, class T, bool Unsigned, bool Long = false>
DecodedSlot* ExecFToInt(Simulator* sim, DecodedSlot* slot);

/// fcvt.{s,d}.{w,wu,l,lu}: the host converts in the slot's rounding mode (the rm
/// field, or frm when it is dynamic). The host has no ties-away mode: for rm 4 the
/// nearest-even result is corrected by the exact 128-bit error term.
template <class C, class T, bool Unsigned, bool Long = false>
DecodedSlot* ExecIntToF(Simulator* sim, DecodedSlot* slot) {
    using I = std::conditional_t<Long, u64, u32>;
    using W = __int128;
    C* c = CoreOf<C>(sim);
    const u32 rm = slot->link.w[0];
    if (ReservedRounding(c, rm)) [[unlikely]] return IllegalInstruction(c, slot);
    c->SetRoundingMode(rm);
    const I v = static_cast<I>(c->x[slot->op[1]]);
    T r = Unsigned ? static_cast<T>(v) : static_cast<T>(static_cast<Signed<I>>(v));
    if (EffectiveRounding(c, rm) == 4) {
        // The 128-bit conversions of the correction raise host flags of their own (inexact
        // on an exact value): only the conversion's flags may stay.
        const int saved = std::fetestexcept(FE_ALL_EXCEPT);
        const W exact = Unsigned ? W(v) : W(static_cast<Signed<I>>(v));
        const W error = exact - static_cast<W>(r);
        if (error != 0) {
            const T away = std::nextafter(r, error > 0 ? std::numeric_limits<T>::infinity()
                                                       : -std::numeric_limits<T>::infinity());
            const W gap = static_cast<W>(away) - static_cast<W>(r);
            if ((gap < 0 ? -gap : gap) == 2 * (error < 0 ? -error : error) && std::fabs(away) > std::fabs(r)) r = away;
        }
        std::feclearexcept(FE_ALL_EXCEPT & ~saved);
    }
    if constexpr (sizeof(T) == 4)
        c->f[slot->op[0]] = Box(r);
    else
        c->f[slot->op[0]] = Bits(r);
    return Next<4>(c, slot);
}

template <class C>
DecodedSlot* ExecFCvtSD(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    const u32 rm = slot->link.w[0];
    if (ReservedRounding(c, rm)) [[unlikely]] return IllegalInstruction(c, slot);
    c->SetRoundingMode(rm);
    const double d = F64(c->f[slot->op[1]]);
    float r = static_cast<float>(d);
    if (EffectiveRounding(c, rm) == 4) {
        const int saved = std::fetestexcept(FE_ALL_EXCEPT);
        r = TiesAway(r, static_cast<float>(d - static_cast<double>(r)));
        std::feclearexcept(FE_ALL_EXCEPT & ~saved);
    }
    c->f[slot->op[0]] = Result32(r);
    return Next<4>(c, slot);
}

template <class C>
DecodedSlot* ExecFCvtDS(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->f[slot->op[0]] = Result64(static_cast<double>(F32(Single(c, c->f[slot->op[1]]))));
    return Next<4>(c, slot);
}

/// fmv.x.w: x[rd] := low 32 bits of f[rs1], sign-extended to XLEN.
template <class C>
DecodedSlot* ExecFMvXW(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->x[slot->op[0]] = Sx<typename C::XReg>(static_cast<u32>(c->f[slot->op[1]]));
    return Next<4>(c, slot);
}

/// fmv.w.x: f[rd] := low 32 bits of x[rs1], NaN-boxed.
template <class C>
DecodedSlot* ExecFMvWX(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->f[slot->op[0]] = Box32(static_cast<u32>(c->x[slot->op[1]]));
    return Next<4>(c, slot);
}

/// fmv.x.d / fmv.d.x (RV64): the 64 bits unchanged.
template <class C>
DecodedSlot* ExecFMvXD(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->x[slot->op[0]] = c->f[slot->op[1]];
    return Next<4>(c, slot);
}

template <class C>
DecodedSlot* ExecFMvDX(Simulator* sim, DecodedSlot* slot) {
    C* c = CoreOf<C>(sim);
    c->f[slot->op[0]] = c->x[slot->op[1]];
    return Next<4>(c, slot);
}

/// Floating-point loads and stores: flw boxes its value, fsw stores the low half.
template <class C, bool Double, u32 Len>
DecodedSlot* ExecFLoad(Simulator* sim, DecodedSlot* slot) {
    using T = std::conditional_t<Double, u64, u32>;
    C* c = CoreOf<C>(sim);
    const u64 a = Address(c, slot);
    T v;
    if (!TryLoadInline(c, a, &v)) [[unlikely]] {
        c->SyncAt(slot);
        v = LoadThroughInterface<T>(c, a);
    }
    c->f[slot->op[0]] = Double ? v : Box32(static_cast<u32>(v));
    return Next<Len>(c, slot);
}

template <class C, bool Double, u32 Len>
DecodedSlot* ExecFStore(Simulator* sim, DecodedSlot* slot) {
    using T = std::conditional_t<Double, u64, u32>;
    C* c = CoreOf<C>(sim);
    const u64 a = Address(c, slot);
    const T v = static_cast<T>(c->f[slot->op[2]]);
    if (!TryStoreInline(c, a, v)) [[unlikely]] {
        c->SyncAt(slot);
        StoreThroughInterface<T>(c, a, v);
    }
    return Next<Len>(c, slot);
}

// ---- Floating-point templates defined out of line -------------------------------------------

namespace detail {

template <class T> struct FpBits;
template <> struct FpBits<float> {
    using U = u32;
    static constexpr U kSign = 0x80000000u, kQuiet = 0x00400000u, kExp = 0x7F800000u, kFrac = 0x007FFFFFu;
    template <class C> static U Raw(const C* c, u64 v) { return Single(c, v); }
    static u64 Put(U bits) { return Box32(bits); }
    static constexpr U kCanonical = kCanonicalNaN32;
};
template <> struct FpBits<double> {
    using U = u64;
    static constexpr U kSign = 0x8000000000000000ull, kQuiet = 0x0008000000000000ull,
                       kExp = 0x7FF0000000000000ull, kFrac = 0x000FFFFFFFFFFFFFull;
    template <class C> static U Raw(const C*, u64 v) { return v; }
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

}  // namespace detail

template <class C, class T, bool Max>
DecodedSlot* ExecFMinMax(Simulator* sim, DecodedSlot* slot) {
    using B = detail::FpBits<T>;
    C* c = CoreOf<C>(sim);
    const auto ua = B::Raw(c, c->f[slot->op[1]]), ub = B::Raw(c, c->f[slot->op[2]]);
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
        const T a = std::bit_cast<T>(ua), b = std::bit_cast<T>(ub);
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
template <class C, class T, int K>
DecodedSlot* ExecFCompare(Simulator* sim, DecodedSlot* slot) {
    using B = detail::FpBits<T>;
    C* c = CoreOf<C>(sim);
    const auto ua = B::Raw(c, c->f[slot->op[1]]), ub = B::Raw(c, c->f[slot->op[2]]);
    u32 r = 0;
    if (detail::IsNaN<T>(ua) || detail::IsNaN<T>(ub)) {
        if (K != kFeq || detail::IsSignallingNaN<T>(ua) || detail::IsSignallingNaN<T>(ub)) c->fflags |= detail::kNV;
    } else {
        const T a = std::bit_cast<T>(ua), b = std::bit_cast<T>(ub);
        r = K == kFeq ? (a == b) : K == kFlt ? (a < b) : (a <= b);
    }
    c->x[slot->op[0]] = r;
    return Next<4>(c, slot);
}

template <class C, class T>
DecodedSlot* ExecFClass(Simulator* sim, DecodedSlot* slot) {
    using B = detail::FpBits<T>;
    C* c = CoreOf<C>(sim);
    const auto u = B::Raw(c, c->f[slot->op[1]]);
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

template <class C, class T, bool Unsigned, bool Long>
DecodedSlot* ExecFToInt(Simulator* sim, DecodedSlot* slot) {
    using B = detail::FpBits<T>;
    using X = typename C::XReg;
    using I = std::conditional_t<Long, u64, u32>;
    constexpr int kBits = Long ? 64 : 32;
    constexpr I kMax = Unsigned ? static_cast<I>(~I{0}) : static_cast<I>(~I{0} >> 1);
    constexpr I kMin = Unsigned ? I{0} : static_cast<I>(I{1} << (kBits - 1));
    C* c = CoreOf<C>(sim);
    const u32 rm = slot->link.w[0];
    if (ReservedRounding(c, rm)) [[unlikely]] return IllegalInstruction(c, slot);
    const double v = static_cast<double>(std::bit_cast<T>(B::Raw(c, c->f[slot->op[1]])));  // exact for both widths
    const double lo = Unsigned ? 0.0 : -std::ldexp(1.0, kBits - 1);
    const double limit = std::ldexp(1.0, Unsigned ? kBits : kBits - 1);  // first value out of range
    I r;
    if (std::isnan(v)) {
        c->fflags |= detail::kNV;
        r = kMax;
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
        if (t < lo || t >= limit) {
            c->fflags |= detail::kNV;
            r = t < lo ? kMin : kMax;
        } else {
            if (t != v) c->fflags |= detail::kNX;
            r = Unsigned ? static_cast<I>(t) : static_cast<I>(static_cast<Signed<I>>(t));
        }
    }
    // Word results are sign-extended on RV64, the unsigned ones too.
    c->x[slot->op[0]] = Long ? static_cast<X>(r) : Sx<X>(static_cast<u32>(r));
    return Next<4>(c, slot);
}

}  // namespace rv
