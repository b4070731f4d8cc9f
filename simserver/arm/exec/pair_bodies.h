#pragma once
/// The pair members' bodies (sequential_pairs.h): two straight-line instructions, or one
/// and the branch behind it, in one handler; their fed forms; the pairs at a code-line
/// edge; and the threes of one and a compare fused with its branch. The member lists and the table of pairs are
/// in sequential_pairs.cpp; the copies of the pairs that run most in copied_pairs.h.

#include <type_traits>

#include "bits_bodies.h"
#include "branch_bodies.h"
#include "dp_bodies.h"
#include "ldst_bodies.h"
#include "mul_bodies.h"
#include "handler_frame_run.h"

namespace armexec {

// The pair templates lie in no unnamed namespace: each pair's handler is then a
// symbol of its own section, which the hot-code order of the link can place
// (simserver/server/CMakeLists.txt).

/// Body and length of an unconditional member.
template <class Member>
struct Parts;
template <class Body, int Len>
struct Parts<Handler<Body, AL, Len>> {
    using B = Body;
    static constexpr int kLen = Len;
};

/// Runs the body of an unconditional member on the inline path: the next slot, or null
/// when a windowed body's access lies outside the windows (nothing written then). In a fed
/// pair (FedSequentialPair), the operands of Feed are `fed`, and a first that Gives its
/// result puts it in `*result`.
template <class Member, int Feed = kFeedNone, bool Gives = false>
ARMEXEC_INLINE DecodedSlot* RunInline(Sim* a, DecodedSlot* s, u32 fed = 0, u32* result = nullptr) {
    using P = Parts<Member>;
    static_assert(!Jumps<typename P::B> && !Syncs<typename P::B> && !Continues<typename P::B>,
                  "pairs are straight-line instructions");
    if constexpr (Feed == kFeedNone && !Gives) {
        if constexpr (Windowed<typename P::B>)
            return P::B::template Execute<P::kLen, false>(a, s);
        else
            return P::B::template Execute<P::kLen>(a, s);
    } else if constexpr (Windowed<typename P::B>) {
        return P::B::template Execute<P::kLen, false, Feed>(a, s, fed, result);
    } else {
        return P::B::template Execute<P::kLen, Feed>(a, s, fed, result);
    }
}

/// The first instruction, then the second on the slot behind it; the pair is sequential
/// flow, so it goes on itself past the second. An access outside the windows hands that
/// instruction to its own slow twin, which goes on into the instructions behind it.
template <class First, class Second>
struct SequentialPair {
    static constexpr bool kContinues = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        static_assert(Len == Parts<First>::kLen, "the pair's length is its first instruction's");
        DecodedSlot* second = RunInline<First>(a, s);
        if constexpr (Windowed<typename Parts<First>::B>) {
            if (second == nullptr) [[unlikely]] return First::RunSlow(a, s);
        }
        DecodedSlot* next = RunInline<Second>(a, second);
        if constexpr (Windowed<typename Parts<Second>::B>) {
            if (next == nullptr) [[unlikely]] return Second::RunSlow(a, second);
        }
        return ContinueSequential(a, next);
    }
};

/// The bodies whose one written register is op[0] and which give its value as the first
/// of a fed pair (FedSequentialPair): data processing into op[0], the loads of one
/// register without writeback, the literal loads.
template <class Body>
struct GivesResult : std::false_type {};
template <int Op, class A, class B, bool S>
struct GivesResult<Dp<Op, WriteReg<0>, A, B, S>> : std::true_type {};
template <int A, class Base, class Off, bool Sub>
struct GivesResult<Load<A, Base, Off, Sub, OFFSET, false>> : std::true_type {};
template <>
struct GivesResult<LoadLiteral> : std::true_type {};

/// The first instruction, then the second on the slot behind it, as SequentialPair, where
/// the second's operands of Feed (data processing's sources, a load's address registers)
/// name the first's destination (the decode chose the form by the two slots' register
/// numbers): the second takes them as the first's result. An access of the second
/// outside the windows goes to its slow twin, which reads the register the first wrote.
template <class First, class Second, int Feed>
struct FedSequentialPair {
    static constexpr bool kContinues = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        static_assert(Len == Parts<First>::kLen, "the pair's length is its first instruction's");
        static_assert(GivesResult<typename Parts<First>::B>::value, "a fed pair's first writes op[0] alone");
        static_assert(Feed != kFeedNone, "a fed pair's second takes a feed");
        u32 result = 0;
        DecodedSlot* second = RunInline<First, kFeedNone, true>(a, s, 0, &result);
        if constexpr (Windowed<typename Parts<First>::B>) {
            if (second == nullptr) [[unlikely]] return First::RunSlow(a, s);
        }
        DecodedSlot* next = RunInline<Second, Feed>(a, second, result);
        if constexpr (Windowed<typename Parts<Second>::B>) {
            if (next == nullptr) [[unlikely]] return Second::RunSlow(a, second);
        }
        return ContinueSequential(a, next);
    }
};

/// A branch that ends a pair (the list Closers): its length and whether it is taken now.
template <class Closer>
struct Closing;
template <int C, int L>
struct Closing<Handler<Branch, C, L>> {
    static constexpr int kLen = L;
    static ARMEXEC_INLINE bool Taken(const Sim* a, const DecodedSlot*) { return ConditionHolds<C>(*a); }
};
template <bool NonZero>
struct Closing<Handler<CompareBranch<NonZero>, AL, 2>> {
    static constexpr int kLen = 2;
    static ARMEXEC_INLINE bool Taken(const Sim* a, const DecodedSlot* b) { return (a->r[b->op[0]] != 0) == NonZero; }
};

/// The first instruction, then the branch behind it on the flags or register as the first
/// left them: taken, the pair ends in a jump to the branch's link, as the branch alone
/// does; else it goes on past the branch.
template <class First, class Closer>
struct BranchClosedPair {
    static constexpr bool kContinues = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        static_assert(Len == Parts<First>::kLen, "the pair's length is its first instruction's");
        DecodedSlot* b = RunInline<First>(a, s);
        if constexpr (Windowed<typename Parts<First>::B>) {
            if (b == nullptr) [[unlikely]] return First::RunSlow(a, s);
        }
        return BranchBehind<Closing<Closer>::kLen>(a, b, Closing<Closer>::Taken(a, b));
    }
};

/// The first instruction, then a 16-bit compare fused with the conditional branch behind
/// it (CmpBranch, branch_bodies.h) on the slot behind: three instructions in one handler.
/// The compare's slot keeps its own handler (the compare and branch) for jumps into it.
template <class First, class CmpBranch>
struct CompareClosedThree {
    static constexpr bool kContinues = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        static_assert(Len == Parts<First>::kLen, "the three's length is its first instruction's");
        DecodedSlot* compare = RunInline<First>(a, s);
        if constexpr (Windowed<typename Parts<First>::B>) {
            if (compare == nullptr) [[unlikely]] return First::RunSlow(a, s);
        }
        return Parts<CmpBranch>::B::template Execute<2>(a, compare);
    }
};

/// Where a pair of straight-line instructions meets a code-line edge (sequential_pairs.h).
enum LineEdge : int {
    kEdgeBetween = 1,  ///< the first ends its line, the second begins the next one (kPairAcrossLine)
    kEdgeBehind = 2,   ///< the second ends its line: the pair goes on into the next one itself
};

/// A pair of straight-line instructions at a code-line edge, as SequentialPair, with the
/// work of the guard between the two lines done here (GuardGoesToGate, ContinueFromGuard)
/// and not in a dispatch of its own: between the two, where the run's gate may then run the
/// second from its slot, or behind the second. With a Feed, the second takes those operands
/// as the first's result, as FedSequentialPair.
template <class First, class Second, int Edge, int Feed>
struct LineEdgePair {
    static constexpr bool kContinues = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        static_assert(Len == Parts<First>::kLen, "the pair's length is its first instruction's");
        static_assert(Edge == kEdgeBetween || Edge == kEdgeBehind, "an edge between or behind the two");
        static_assert(Feed == kFeedNone || GivesResult<typename Parts<First>::B>::value,
                      "a fed pair's first writes op[0] alone");
        u32 result = 0;
        DecodedSlot* second = RunInline<First, kFeedNone, Feed != kFeedNone>(a, s, 0, &result);
        if constexpr (Windowed<typename Parts<First>::B>) {
            if (second == nullptr) [[unlikely]] return First::RunSlow(a, s);
        }
        if constexpr (Edge == kEdgeBetween) {
            DecodedSlot* guard = second;
            second = guard + CodeSlots::kGuardSlots;
            if (GuardGoesToGate(a, second)) [[unlikely]] return a->gate(a, guard, second);
        }
        DecodedSlot* next = RunInline<Second, Feed>(a, second, result);
        if constexpr (Windowed<typename Parts<Second>::B>) {
            if (next == nullptr) [[unlikely]] return Second::RunSlow(a, second);
        }
        if constexpr (Edge == kEdgeBehind) return ContinueFromGuard(a, next, next + CodeSlots::kGuardSlots);
        return ContinueSequential(a, next);
    }
};

/// The member that runs First and then Second behind it.
template <class First, class Second>
using SeqPair = Handler<SequentialPair<First, Second>, AL, Parts<First>::kLen>;

/// The member that runs First and then Second, which takes the operands of Feed from it.
template <class First, class Second, int Feed>
using FedPair = Handler<FedSequentialPair<First, Second, Feed>, AL, Parts<First>::kLen>;

/// The member that runs First and then the branch Closer behind it.
template <class First, class Closer>
using ClosedPair = Handler<BranchClosedPair<First, Closer>, AL, Parts<First>::kLen>;

/// The member that runs First and then Second at the code-line edge Edge, the second
/// taking the operands of Feed from the first.
template <class First, class Second, int Edge, int Feed = kFeedNone>
using EdgePair = Handler<LineEdgePair<First, Second, Edge, Feed>, AL, Parts<First>::kLen>;

/// The member that runs First and then the compare and branch CmpBranch behind it.
template <class First, class CmpBranch>
using CompareThree = Handler<CompareClosedThree<First, CmpBranch>, AL, Parts<First>::kLen>;

}  // namespace armexec
