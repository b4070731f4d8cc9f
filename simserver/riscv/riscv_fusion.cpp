// The instruction pairs and threes of riscv_fusion.h: the lists and the lookup from the
// slot handlers to their pair's or three's handler.

#include "riscv_fusion.h"

#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "riscv_decode.h"
#include "riscv_handlers.h"

namespace {

using namespace rv;

/// Copies of each pair's handler (riscv_decode.h): pairs make up most of the time of
/// the measured programs, and the same pair stands at many places there.
constexpr u32 kPairCopies = 16;

/// Copies of each pair's handler across a line edge (ExecPairAcrossLine): a line edge
/// falls at few places of a loop.
constexpr u32 kAcrossCopies = 2;

struct PairRow {
    const SlotHandler* first;    ///< the copies of the first instruction's handler
    const SlotHandler* second;   ///< the copies of the second's
    const SlotHandler* pair[3];  ///< the copies of the pair's, by PairFeed (null: not offered)
    const SlotHandler* across;   ///< the copies of the pair's across a line edge
};

/// The handler of a form alone (riscv_handlers.h).
template <class C, class F>
struct HandlerOf;
template <class C, class Op, u32 Len>
struct HandlerOf<C, FormRR<Op, Len>> {
    static constexpr SlotHandler value = &ExecRR<C, Op, Len>;
};
template <class C, class Op, u32 Len>
struct HandlerOf<C, FormRI<Op, Len>> {
    static constexpr SlotHandler value = &ExecRI<C, Op, Len>;
};
template <class C, u32 Len>
struct HandlerOf<C, FormSetImm<Len>> {
    static constexpr SlotHandler value = &ExecSetImm<C, Len>;
};
template <class C, class L, u32 Len>
struct HandlerOf<C, FormLoad<L, Len>> {
    static constexpr SlotHandler value = &ExecLoad<C, L, Len>;
};
template <class C, class S, u32 Len>
struct HandlerOf<C, FormStore<S, Len>> {
    static constexpr SlotHandler value = &ExecStore<C, S, Len>;
};
template <class C, class Cond, u32 Len>
struct HandlerOf<C, FormBranch<Cond, Len>> {
    static constexpr SlotHandler value = &ExecBranch<C, Cond, Len>;
};
template <class C, u32 Len>
struct HandlerOf<C, FormJal<Len>> {
    static constexpr SlotHandler value = &ExecJal<C, Len>;
};
template <class C, u32 Len>
struct HandlerOf<C, FormJalr<Len>> {
    static constexpr SlotHandler value = &ExecJalr<C, Len>;
};

template <class C, class First, class Second, int Feed>
constexpr const SlotHandler* PairCopies() {
    if constexpr (Feed != kFeedNone && !(First::kResult && Second::kFeeds[Feed])) return nullptr;
    else return HandlerCopies<&ExecPair<C, First, Second, Feed>, kPairCopies>::table.data();
}

template <class C, class First, class Second>
constexpr PairRow Pair() {
    return {HandlerCopies<HandlerOf<C, First>::value, kHandlerCopies>::table.data(),
            HandlerCopies<HandlerOf<C, Second>::value, kHandlerCopies>::table.data(),
            {PairCopies<C, First, Second, kFeedNone>(), PairCopies<C, First, Second, kFeedRs1>(),
             PairCopies<C, First, Second, kFeedRs2>()},
            HandlerCopies<&ExecPairAcrossLine<C, First, Second>, kAcrossCopies>::table.data()};
}

// The pairs, by the share of all instructions they make up in the measured programs
// (the first of the two is counted; both widths, -O2): CoreMark's list and state code,
// SHA-256's rounds and CRC-32's table loop. Rows both widths share come first.
template <class C>
std::vector<PairRow> SharedPairs() {
    return {
        // CoreMark
        Pair<C, FormRI<OpAnd, 2>, FormRI<OpAnd, 4>>(),
        Pair<C, FormRR<OpAdd, 2>, FormLoad<LoadW, 2>>(),
        Pair<C, FormLoad<LoadH, 4>, FormRI<OpAdd, 2>>(),
        Pair<C, FormLoad<LoadH, 4>, FormLoad<LoadH, 4>>(),
        Pair<C, FormRI<OpAdd, 2>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormBranch<CondNe, 4>>(),
        Pair<C, FormRR<OpAdd, 2>, FormBranch<CondNe, 2>>(),
        Pair<C, FormLoad<LoadW, 2>, FormStore<StoreW, 2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormRR<OpMul, 4>>(),
        Pair<C, FormRR<OpMul, 4>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormRI<OpSrl, 2>>(),
        Pair<C, FormRR<OpXor, 4>, FormRI<OpAdd, 2>>(),
        Pair<C, FormRI<OpSrl, 2>, FormRI<OpAnd, 2>>(),
        Pair<C, FormRI<OpAnd, 4>, FormRR<OpXor, 4>>(),
        Pair<C, FormRR<OpXor, 4>, FormRI<OpSrl, 2>>(),
        Pair<C, FormRI<OpSrl, 2>, FormBranch<CondEq, 2>>(),
        Pair<C, FormRI<OpAdd, 4>, FormBranch<CondEq, 4>>(),
        Pair<C, FormRI<OpAnd, 4>, FormRI<OpAdd, 2>>(),
        Pair<C, FormRI<OpAdd, 4>, FormRI<OpAnd, 4>>(),
        Pair<C, FormLoad<LoadBU, 4>, FormRI<OpAdd, 2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormRI<OpAdd, 2>>(),
        Pair<C, FormRI<OpAdd, 4>, FormRI<OpAdd, 2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormBranch<CondEq, 4>>(),
        Pair<C, FormRI<OpAdd, 4>, FormJal<2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRI<OpSll, 4>, FormRI<OpSrl, 4>>(),
        Pair<C, FormRI<OpSrl, 4>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormLoad<LoadH, 4>>(),
        Pair<C, FormRI<OpSrl, 4>, FormRI<OpSrl, 4>>(),
        Pair<C, FormRI<OpSll, 4>, FormRI<OpSll, 4>>(),
        Pair<C, FormRI<OpSra, 2>, FormRI<OpAnd, 2>>(),
        Pair<C, FormLoad<LoadH, 4>, FormBranch<CondNe, 4>>(),
        Pair<C, FormLoad<LoadW, 2>, FormLoad<LoadH, 4>>(),
        Pair<C, FormLoad<LoadW, 2>, FormBranch<CondEq, 2>>(),
        Pair<C, FormLoad<LoadBU, 4>, FormBranch<CondNe, 4>>(),
        Pair<C, FormLoad<LoadW, 2>, FormLoad<LoadBU, 4>>(),
        Pair<C, FormLoad<LoadW, 2>, FormBranch<CondEq, 4>>(),
        Pair<C, FormRI<OpSll, 4>, FormRI<OpSrl, 2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormJal<2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormStore<StoreW, 2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormBranch<CondLtu, 4>>(),
        Pair<C, FormRI<OpSrl, 2>, FormBranch<CondNe, 2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormBranch<CondEq, 2>>(),
        Pair<C, FormLoad<LoadW, 2>, FormRI<OpAdd, 4>>(),
        Pair<C, FormLoad<LoadBU, 4>, FormBranch<CondEq, 4>>(),
        Pair<C, FormRR<OpAdd, 2>, FormRI<OpAdd, 4>>(),
        Pair<C, FormRI<OpAnd, 4>, FormRI<OpAdd, 4>>(),
        Pair<C, FormRI<OpAdd, 4>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormBranch<CondGe, 4>>(),
        Pair<C, FormRI<OpAdd, 2>, FormBranch<CondGeu, 4>>(),
        Pair<C, FormLoad<LoadW, 2>, FormRI<OpSll, 2>>(),
        Pair<C, FormRI<OpSll, 2>, FormRI<OpSrl, 2>>(),
        Pair<C, FormLoad<LoadW, 2>, FormRR<OpAdd, 2>>(),
        Pair<C, FormLoad<LoadW, 2>, FormRI<OpAdd, 2>>(),
        // CoreMark: the neighbours the rows above still leave apart, by the dispatches a
        // pair saves there (pairs form from where execution enters, so a row can take the
        // first of another's place)
        Pair<C, FormRI<OpAdd, 4>, FormRR<OpAdd, 4>>(),
        Pair<C, FormStore<StoreW, 4>, FormBranch<CondNe, 2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormJal<2>>(),
        Pair<C, FormStore<StoreH, 4>, FormBranch<CondNe, 4>>(),
        Pair<C, FormStore<StoreW, 2>, FormJal<2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormLoad<LoadHU, 4>>(),
        Pair<C, FormRI<OpAdd, 2>, FormRI<OpSll, 4>>(),
        Pair<C, FormStore<StoreH, 4>, FormLoad<LoadH, 4>>(),
        Pair<C, FormStore<StoreW, 4>, FormBranch<CondNe, 4>>(),
        Pair<C, FormRR<OpAdd, 2>, FormRI<OpSll, 4>>(),
        Pair<C, FormRI<OpAnd, 4>, FormRR<OpOr, 2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormLoad<LoadW, 4>>(),
        Pair<C, FormRI<OpAdd, 2>, FormLoad<LoadH, 4>>(),
        // CoreMark: returns behind the stack adjustment or the result (c.addi16sp, c.li,
        // c.mv; c.jr ra)
        Pair<C, FormRI<OpAdd, 2>, FormJalr<2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormJalr<2>>(),
        // SHA-256
        Pair<C, FormRI<OpSrl, 4>, FormRR<OpOr, 4>>(),
        Pair<C, FormRR<OpAdd, 2>, FormRI<OpAdd, 2>>(),
        Pair<C, FormRR<OpOr, 4>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRR<OpAnd, 4>, FormRR<OpXor, 4>>(),
        Pair<C, FormRR<OpXor, 4>, FormRR<OpXor, 4>>(),
        Pair<C, FormRI<OpSrl, 4>, FormRI<OpSll, 4>>(),
        Pair<C, FormRR<OpXor, 2>, FormRR<OpXor, 4>>(),
        Pair<C, FormRR<OpXor, 4>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormBranch<CondNe, 4>>(),
        Pair<C, FormRR<OpOr, 4>, FormRR<OpOr, 4>>(),
        Pair<C, FormRR<OpOr, 2>, FormRR<OpOr, 4>>(),
        Pair<C, FormLoad<LoadW, 4>, FormLoad<LoadW, 4>>(),
        Pair<C, FormRI<OpSll, 4>, FormRR<OpOr, 4>>(),
        Pair<C, FormRR<OpOr, 4>, FormRI<OpSll, 4>>(),
        Pair<C, FormRR<OpOr, 4>, FormRI<OpXor, 4>>(),
        Pair<C, FormStore<StoreW, 2>, FormRI<OpAdd, 2>>(),
        // CRC-32
        Pair<C, FormRI<OpAdd, 2>, FormRR<OpXor, 2>>(),
        Pair<C, FormRI<OpSll, 2>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRR<OpXor, 2>, FormRI<OpAnd, 4>>(),
        Pair<C, FormRI<OpAnd, 4>, FormRI<OpSll, 2>>(),
        Pair<C, FormLoad<LoadW, 2>, FormRR<OpXor, 2>>(),
        Pair<C, FormRR<OpXor, 2>, FormBranch<CondNe, 4>>(),
    };
}

/// Copies of each handler of three (ExecThree).
constexpr u32 kThreeCopies = 8;

struct ThreeRow {
    const SlotHandler* forms[3];  ///< the copies of each instruction's handler
    const SlotHandler* three[3];  ///< the copies of the three's, by PairFeed of the third (null: not offered)
    /// The same with the second's base register the first's result (a load second only).
    const SlotHandler* fedSecond[3];
};

/// Whether a form is a load: a load behind an instruction that makes its base register
/// waits on that result, which a three then hands it directly.
template <class F>
struct IsLoadForm : std::false_type {};
template <class L, u32 Len>
struct IsLoadForm<FormLoad<L, Len>> : std::true_type {};

template <class C, class First, class Second, class Third, int Feed, int FeedSecond = kFeedNone>
constexpr const SlotHandler* ThreeCopies() {
    if constexpr (Feed != kFeedNone && !(Second::kResult && Third::kFeeds[Feed])) return nullptr;
    else if constexpr (FeedSecond != kFeedNone && !(First::kResult && IsLoadForm<Second>::value)) return nullptr;
    else return HandlerCopies<&ExecThree<C, First, Second, Third, Feed, FeedSecond>, kThreeCopies>::table.data();
}

template <class C, class First, class Second, class Third>
constexpr ThreeRow Three() {
    return {{HandlerCopies<HandlerOf<C, First>::value, kHandlerCopies>::table.data(),
             HandlerCopies<HandlerOf<C, Second>::value, kHandlerCopies>::table.data(),
             HandlerCopies<HandlerOf<C, Third>::value, kHandlerCopies>::table.data()},
            {ThreeCopies<C, First, Second, Third, kFeedNone>(), ThreeCopies<C, First, Second, Third, kFeedRs1>(),
             ThreeCopies<C, First, Second, Third, kFeedRs2>()},
            {ThreeCopies<C, First, Second, Third, kFeedNone, kFeedRs1>(),
             ThreeCopies<C, First, Second, Third, kFeedRs1, kFeedRs1>(),
             ThreeCopies<C, First, Second, Third, kFeedRs2, kFeedRs1>()}};
}

// Runs of three: mostly a pair of the list above and the branch that ends a short loop
// or a test behind it, which ran alone; by the dispatches they save in CoreMark.
template <class C>
std::vector<ThreeRow> SharedThrees() {
    return {
        Three<C, FormRI<OpSll, 4>, FormRI<OpSrl, 2>, FormBranch<CondNe, 2>>(),
        Three<C, FormLoad<LoadBU, 4>, FormRI<OpAdd, 2>, FormBranch<CondEq, 2>>(),
        Three<C, FormRI<OpAnd, 4>, FormRI<OpAdd, 4>, FormBranch<CondEq, 4>>(),
        Three<C, FormLoad<LoadBU, 4>, FormRI<OpAdd, 2>, FormBranch<CondEq, 4>>(),
        Three<C, FormRI<OpAdd, 4>, FormRR<OpAdd, 2>, FormBranch<CondEq, 4>>(),
        Three<C, FormRI<OpAdd, 4>, FormRI<OpAdd, 2>, FormBranch<CondEq, 4>>(),
        // CoreMark: runs of pairs regrouped in threes (each three's third the first of the
        // pair behind in the old grouping, so the rest regroups from there)
        Three<C, FormRI<OpAnd, 2>, FormRI<OpAnd, 4>, FormRR<OpXor, 4>>(),
    };
}

template <class C>
std::vector<ThreeRow> WidthThrees();

template <>
std::vector<ThreeRow> WidthThrees<RV32Simulator>() {
    using C = RV32Simulator;
    return {
        Three<C, FormStore<StoreW, 2>, FormRR<OpAdd, 2>, FormBranch<CondNe, 2>>(),
        Three<C, FormRR<OpMul, 4>, FormRR<OpAdd, 2>, FormBranch<CondNe, 4>>(),
        Three<C, FormLoad<LoadW, 2>, FormLoad<LoadH, 4>, FormBranch<CondNe, 4>>(),
        Three<C, FormLoad<LoadW, 2>, FormLoad<LoadBU, 4>, FormBranch<CondNe, 4>>(),
        Three<C, FormRI<OpSll, 2>, FormRI<OpSrl, 2>, FormRR<OpSlt, 4>>(),
        Three<C, FormRI<OpAnd, 4>, FormRI<OpAdd, 2>, FormBranch<CondLtu, 4>>(),
        Three<C, FormRR<OpAdd, 2>, FormRR<OpAdd, 2>, FormJal<2>>(),
        Three<C, FormRI<OpAdd, 2>, FormRI<OpSra, 2>, FormBranch<CondEq, 4>>(),
        Three<C, FormStore<StoreW, 2>, FormRR<OpAdd, 2>, FormBranch<CondLt, 4>>(),
        // CoreMark: a single before a pair
        Three<C, FormRR<OpAdd, 2>, FormLoad<LoadW, 2>, FormStore<StoreW, 2>>(),
        Three<C, FormRI<OpSll, 4>, FormRI<OpAdd, 4>, FormRR<OpAdd, 4>>(),
        Three<C, FormStore<StoreW, 4>, FormRI<OpAdd, 4>, FormRI<OpAdd, 2>>(),
        Three<C, FormRI<OpAdd, 4>, FormRR<OpAdd, 4>, FormLoad<LoadW, 2>>(),
        // CoreMark: runs of pairs regrouped in threes
        Three<C, FormLoad<LoadH, 4>, FormLoad<LoadH, 4>, FormRI<OpAdd, 2>>(),
        Three<C, FormRR<OpAdd, 2>, FormRR<OpMul, 4>, FormRI<OpSra, 4>>(),
        Three<C, FormRI<OpSra, 2>, FormRI<OpAnd, 2>, FormRI<OpAnd, 4>>(),
        Three<C, FormRR<OpXor, 4>, FormRI<OpAdd, 2>, FormRI<OpSrl, 2>>(),
    };
}

template <>
std::vector<ThreeRow> WidthThrees<RV64Simulator>() {
    using C = RV64Simulator;
    using AddW = OpW<OpAdd>;
    return {
        Three<C, FormRR<OpW<OpMul>, 4>, FormRR<AddW, 2>, FormBranch<CondNe, 4>>(),
        Three<C, FormLoad<LoadD, 2>, FormLoad<LoadH, 4>, FormBranch<CondNe, 4>>(),
        Three<C, FormLoad<LoadD, 2>, FormLoad<LoadBU, 4>, FormBranch<CondNe, 4>>(),
        Three<C, FormRI<AddW, 4>, FormRR<AddW, 2>, FormBranch<CondGe, 4>>(),
        Three<C, FormRR<OpAdd, 2>, FormRR<OpAdd, 2>, FormJal<4>>(),
        Three<C, FormRI<OpAdd, 4>, FormRR<OpAdd, 4>, FormLoad<LoadD, 2>>(),
        Three<C, FormRI<OpSrl, 2>, FormRR<OpSlt, 4>, FormRR<AddW, 2>>(),
        Three<C, FormRI<OpSll, 4>, FormRI<OpSrl, 4>, FormRR<OpAdd, 4>>(),
        Three<C, FormStore<StoreW, 4>, FormRI<AddW, 4>, FormBranch<CondEq, 4>>(),
        Three<C, FormStore<StoreD, 2>, FormRR<OpAdd, 2>, FormBranch<CondLt, 4>>(),
        // CoreMark: a single before a pair
        Three<C, FormRR<OpAdd, 2>, FormLoad<LoadD, 2>, FormStore<StoreD, 2>>(),
        Three<C, FormRI<OpW<OpSll>, 4>, FormRI<AddW, 2>, FormRI<OpW<OpSra>, 4>>(),
        Three<C, FormLoad<LoadW, 4>, FormLoad<LoadBU, 4>, FormRI<AddW, 2>>(),
        Three<C, FormRI<OpAdd, 2>, FormRI<AddW, 2>, FormBranch<CondGeu, 4>>(),
        // CoreMark: runs of pairs regrouped in threes
        Three<C, FormRI<OpSrl, 4>, FormRR<OpAdd, 2>, FormRR<OpAdd, 2>>(),
        Three<C, FormLoad<LoadH, 4>, FormLoad<LoadH, 4>, FormRI<AddW, 2>>(),
        Three<C, FormRR<AddW, 2>, FormRR<OpW<OpMul>, 4>, FormRI<OpW<OpSra>, 4>>(),
        Three<C, FormRI<OpW<OpSra>, 4>, FormRI<OpAnd, 2>, FormRI<OpAnd, 4>>(),
        Three<C, FormRI<OpSll, 4>, FormRI<OpSll, 4>, FormRI<OpSrl, 4>>(),
        Three<C, FormRR<OpXor, 4>, FormRI<AddW, 2>, FormRI<OpSrl, 2>>(),
    };
}

template <class C>
std::vector<PairRow> WidthPairs();

template <>
std::vector<PairRow> WidthPairs<RV32Simulator>() {
    using C = RV32Simulator;
    return {
        Pair<C, FormStore<StoreW, 2>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRI<OpSrl, 4>, FormRI<OpAdd, 2>>(),
        Pair<C, FormLoad<LoadBU, 4>, FormRI<OpSrl, 4>>(),
        Pair<C, FormRI<OpSll, 4>, FormRI<OpXor, 4>>(),
        Pair<C, FormRI<OpXor, 4>, FormRI<OpSrl, 4>>(),
        Pair<C, FormRR<OpAdd, 4>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRI<OpSrl, 4>, FormRR<OpOr, 2>>(),
        Pair<C, FormRR<OpOr, 2>, FormRI<OpSrl, 4>>(),
        Pair<C, FormRR<OpOr, 4>, FormRR<OpXor, 2>>(),
        Pair<C, FormRR<OpXor, 4>, FormLoad<LoadW, 4>>(),
        Pair<C, FormLoad<LoadW, 4>, FormRI<OpSll, 4>>(),
        Pair<C, FormRR<OpMul, 4>, FormRI<OpSra, 4>>(),
        Pair<C, FormRI<OpSra, 4>, FormRI<OpSra, 2>>(),
        Pair<C, FormRI<OpAnd, 4>, FormRR<OpMul, 4>>(),
        // CoreMark: what the shared rows leave apart
        Pair<C, FormRI<OpAdd, 2>, FormRI<OpSra, 2>>(),
        Pair<C, FormStore<StoreW, 2>, FormStore<StoreW, 2>>(),
        Pair<C, FormRI<OpSrl, 2>, FormRI<OpAnd, 4>>(),
        Pair<C, FormLoad<LoadW, 2>, FormLoad<LoadW, 4>>(),
        Pair<C, FormRR<OpOr, 2>, FormStore<StoreH, 4>>(),
        Pair<C, FormLoad<LoadW, 2>, FormLoad<LoadW, 2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormRR<OpSub, 4>>(),
        Pair<C, FormRI<OpAdd, 2>, FormRR<OpMul, 4>>(),
        Pair<C, FormRI<OpSll, 4>, FormRI<OpAdd, 2>>(),
        Pair<C, FormRR<OpSub, 4>, FormBranch<CondEq, 4>>(),
        Pair<C, FormRI<OpAnd, 2>, FormBranch<CondEq, 2>>(),
        Pair<C, FormStore<StoreW, 2>, FormLoad<LoadH, 4>>(),
        Pair<C, FormRR<OpAdd, 4>, FormLoad<LoadW, 2>>(),
    };
}

template <>
std::vector<PairRow> WidthPairs<RV64Simulator>() {
    using C = RV64Simulator;
    using AddW = OpW<OpAdd>;
    using SllW = OpW<OpSll>;
    using SrlW = OpW<OpSrl>;
    return {
        Pair<C, FormStore<StoreD, 2>, FormRR<OpAdd, 2>>(),
        Pair<C, FormLoad<LoadD, 2>, FormStore<StoreD, 2>>(),
        Pair<C, FormLoad<LoadH, 4>, FormRI<AddW, 2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormLoad<LoadD, 2>>(),
        Pair<C, FormRR<AddW, 2>, FormBranch<CondNe, 4>>(),
        Pair<C, FormRI<AddW, 2>, FormRR<AddW, 2>>(),
        Pair<C, FormRR<AddW, 2>, FormRR<OpW<OpMul>, 4>>(),
        Pair<C, FormRR<OpW<OpMul>, 4>, FormRR<AddW, 2>>(),
        Pair<C, FormRI<AddW, 2>, FormRI<OpSrl, 2>>(),
        Pair<C, FormRR<OpXor, 4>, FormRI<AddW, 2>>(),
        Pair<C, FormRI<AddW, 4>, FormRI<OpAnd, 4>>(),
        Pair<C, FormRI<AddW, 4>, FormRI<AddW, 4>>(),
        Pair<C, FormRI<SllW, 4>, FormRI<SrlW, 4>>(),
        Pair<C, FormRI<SrlW, 4>, FormRI<SrlW, 4>>(),
        Pair<C, FormRI<SllW, 4>, FormRI<SllW, 4>>(),
        Pair<C, FormRI<SrlW, 4>, FormRI<SllW, 4>>(),
        Pair<C, FormRR<OpXor, 4>, FormRR<AddW, 4>>(),
        Pair<C, FormRR<AddW, 4>, FormRR<AddW, 4>>(),
        Pair<C, FormRI<SrlW, 4>, FormRR<OpXor, 4>>(),
        Pair<C, FormRR<AddW, 2>, FormRR<AddW, 4>>(),
        Pair<C, FormRI<AddW, 4>, FormRI<OpAdd, 2>>(),
        Pair<C, FormRI<SllW, 4>, FormLoad<LoadW, 4>>(),
        Pair<C, FormLoad<LoadW, 4>, FormRI<SrlW, 4>>(),
        Pair<C, FormRI<SrlW, 4>, FormRR<OpOr, 2>>(),
        Pair<C, FormRR<OpOr, 2>, FormRI<SllW, 4>>(),
        Pair<C, FormRI<SllW, 4>, FormRR<OpOr, 4>>(),
        Pair<C, FormRI<OpXor, 4>, FormRI<SrlW, 4>>(),
        Pair<C, FormLoad<LoadBU, 4>, FormRI<SrlW, 4>>(),
        Pair<C, FormRI<SrlW, 4>, FormRI<OpAdd, 2>>(),
        Pair<C, FormRR<OpXor, 2>, FormRI<AddW, 2>>(),
        Pair<C, FormRI<AddW, 2>, FormBranch<CondNe, 4>>(),
        Pair<C, FormLoad<LoadD, 2>, FormLoad<LoadH, 4>>(),
        Pair<C, FormLoad<LoadD, 2>, FormBranch<CondEq, 2>>(),
        Pair<C, FormLoad<LoadD, 2>, FormLoad<LoadBU, 4>>(),
        Pair<C, FormLoad<LoadD, 2>, FormBranch<CondEq, 4>>(),
        Pair<C, FormRI<OpW<OpSra>, 4>, FormRI<OpAnd, 2>>(),
        Pair<C, FormRI<OpW<OpSra>, 4>, FormRI<OpW<OpSra>, 4>>(),
        Pair<C, FormRR<OpW<OpMul>, 4>, FormRI<OpW<OpSra>, 4>>(),
        Pair<C, FormRI<OpAnd, 4>, FormRR<OpW<OpMul>, 4>>(),
        Pair<C, FormRI<AddW, 2>, FormStore<StoreW, 2>>(),
        Pair<C, FormRR<OpAdd, 2>, FormJal<4>>(),
        Pair<C, FormRI<AddW, 2>, FormRI<OpW<OpSra>, 4>>(),
        Pair<C, FormRI<AddW, 4>, FormRR<AddW, 2>>(),
        Pair<C, FormLoad<LoadD, 2>, FormRI<OpAdd, 2>>(),
        Pair<C, FormLoad<LoadD, 2>, FormRR<OpAdd, 2>>(),
        // CoreMark: what the shared rows leave apart
        Pair<C, FormRI<OpSrl, 2>, FormRR<OpSlt, 4>>(),
        Pair<C, FormRR<OpAdd, 4>, FormLoad<LoadD, 2>>(),
        Pair<C, FormLoad<LoadBU, 4>, FormRI<AddW, 2>>(),
        Pair<C, FormStore<StoreW, 4>, FormRI<AddW, 4>>(),
        Pair<C, FormStore<StoreD, 2>, FormStore<StoreD, 2>>(),
        Pair<C, FormRI<AddW, 2>, FormBranch<CondEq, 2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormRI<AddW, 2>>(),
        Pair<C, FormLoad<LoadD, 4>, FormRR<OpAdd, 2>>(),
        Pair<C, FormRI<OpAdd, 2>, FormStore<StoreD, 2>>(),
        Pair<C, FormLoad<LoadD, 2>, FormLoad<LoadD, 2>>(),
        Pair<C, FormLoad<LoadH, 4>, FormRI<SllW, 4>>(),
        Pair<C, FormLoad<LoadD, 2>, FormRI<AddW, 2>>(),
        Pair<C, FormRI<AddW, 2>, FormRR<AddW, 4>>(),
        Pair<C, FormRR<AddW, 4>, FormBranch<CondNe, 4>>(),
        Pair<C, FormRI<OpAdd, 2>, FormRR<OpW<OpMul>, 4>>(),
        Pair<C, FormRI<AddW, 2>, FormRR<OpW<OpSub>, 4>>(),
        Pair<C, FormRR<AddW, 4>, FormBranch<CondEq, 4>>(),
    };
}

/// Slot handlers (any copy) to the pair of the two instructions, or the three's.
template <class X>
class PairTable {
public:
    static const PairTable& Get() {
        static const PairTable table;
        return table;
    }

    /// The pair handler for the two slots' handlers, with the second's source `feed`
    /// taken from the first's result where the pair offers it; `acrossLine`, the pair's
    /// across a line edge.
    SlotHandler Find(RVSimulatorOf<X>* sim, SlotHandler first, SlotHandler second, int feed, bool acrossLine) const {
        const auto f = form_.find(first);
        const auto s = form_.find(second);
        if (f == form_.end() || s == form_.end()) return nullptr;
        const auto p = pairs_.find({f->second, s->second});
        if (p == pairs_.end()) return nullptr;
        if (acrossLine) return p->second.across[sim->TakeCopyTurn(p->second.across) % kAcrossCopies];
        const SlotHandler* copies = p->second.pair[feed] ? p->second.pair[feed] : p->second.pair[kFeedNone];
        return copies[sim->TakeCopyTurn(copies) % kPairCopies];
    }

    /// The handler of three for the slots' handlers alone, with the third's source `feed`
    /// taken from the second's result where it is offered, and the second's base register
    /// from the first's where `fedSecond` asks and the three offers it.
    SlotHandler FindThree(RVSimulatorOf<X>* sim, SlotHandler first, SlotHandler second, SlotHandler third,
                          int feed, bool fedSecond) const {
        const auto f = form_.find(first);
        const auto s = form_.find(second);
        const auto t = form_.find(third);
        if (f == form_.end() || s == form_.end() || t == form_.end()) return nullptr;
        const auto p = threes_.find({f->second, s->second, t->second});
        if (p == threes_.end()) return nullptr;
        const auto& byFeed = fedSecond && p->second.fedSecond[kFeedNone] ? p->second.fedSecond : p->second.three;
        const SlotHandler* copies = byFeed[feed] ? byFeed[feed] : byFeed[kFeedNone];
        return copies[sim->TakeCopyTurn(copies) % kThreeCopies];
    }

private:
    PairTable() {
        using C = RVSimulatorOf<X>;
        std::vector<PairRow> rows = SharedPairs<C>();
        for (const PairRow& row : WidthPairs<C>()) rows.push_back(row);
        for (const PairRow& row : rows) {
            for (u32 k = 0; k < kHandlerCopies; ++k) {
                form_[row.first[k]] = row.first;
                form_[row.second[k]] = row.second;
            }
            pairs_[{row.first, row.second}] = row;
        }
        std::vector<ThreeRow> threes = SharedThrees<C>();
        for (const ThreeRow& row : WidthThrees<C>()) threes.push_back(row);
        for (const ThreeRow& row : threes) {
            for (const SlotHandler* form : row.forms)
                for (u32 k = 0; k < kHandlerCopies; ++k) form_[form[k]] = form;
            threes_[{row.forms[0], row.forms[1], row.forms[2]}] = row;
        }
    }

    /// Every copy of a listed handler to its copies (which stand for the form).
    std::unordered_map<SlotHandler, const SlotHandler*> form_;
    std::map<std::pair<const SlotHandler*, const SlotHandler*>, PairRow> pairs_;
    std::map<std::tuple<const SlotHandler*, const SlotHandler*, const SlotHandler*>, ThreeRow> threes_;
};

template <class X>
void PairSlots(RVSimulatorOf<X>* sim, DecodedSlot* first, DecodedSlot* second) {
    // The pair finds its second one slot array step on, or past the guards that end a
    // code line.
    const bool acrossLine = first + first->length != second;
    if (acrossLine && !AcrossLine(first, second)) return;
    if (first->fused || sim->code.IsFresh(first) || sim->code.IsFresh(second)) return;
    // The second reads the first's result from a register it names (x0 is never one: an
    // x0 destination is the sink behind x31).
    const u8 rd = first->op[0];
    const int feed = second->op[1] == rd ? kFeedRs1 : second->op[2] == rd ? kFeedRs2 : kFeedNone;
    const SlotHandler own = OwnHandler(first);
    const SlotHandler pair = PairTable<X>::Get().Find(sim, own, OwnHandler(second), feed, acrossLine);
    if (!pair) return;
    sim->FusePair(first, second, pair, acrossLine);  // the forms that pair keep no link
}

/// A slot's handler alone: link.handler while it runs a pair, else its own.
inline SlotHandler AloneHandler(const DecodedSlot* slot) {
    return PairMode(slot) == kPaired ? slot->link.handler : OwnHandler(slot);
}

/// Makes `first` run the two instructions behind it too where the list has the three.
template <class X>
void FuseThreeFrom(RVSimulatorOf<X>* sim, DecodedSlot* first) {
    // All three in one line: a guard is no code slot.
    if (first->kind != SLOT_CODE || (first->fused & kPairOfThree) || sim->code.IsFresh(first)) return;
    DecodedSlot* second = first + first->length;
    if (second->kind != SLOT_CODE || sim->code.IsFresh(second)) return;
    DecodedSlot* third = second + second->length;
    if (third->kind != SLOT_CODE || sim->code.IsFresh(third)) return;
    const u8 rd = second->op[0];
    const int feed = third->op[1] == rd ? kFeedRs1 : third->op[2] == rd ? kFeedRs2 : kFeedNone;
    const bool fedSecond = second->op[1] == first->op[0];
    const SlotHandler three = PairTable<X>::Get().FindThree(sim, AloneHandler(first), AloneHandler(second),
                                                            AloneHandler(third), feed, fedSecond);
    if (three) sim->FuseThree(first, three);  // the forms of three keep no link either
}

}  // namespace

template <class X>
void RvPairNeighbours(RVSimulatorOf<X>* sim, DecodedSlot* slot) {
    // The instruction before, of either length (looked up: it may lie in the line or the
    // block before), and the one after.
    for (u32 back = 1; back <= 2; ++back) {
        if (slot->address < 2 * back) break;
        DecodedSlot* p = sim->code.Peek(slot->address - 2 * back);
        if (p && p->kind == SLOT_CODE && p->length == back) PairSlots(sim, p, slot);
    }
    DecodedSlot* next = slot + slot->length;
    if (next->kind == SLOT_CODE) PairSlots(sim, slot, next);
    else if (next->kind == SLOT_GUARD && next->link.slot && AcrossLine(slot, next->link.slot))
        PairSlots(sim, slot, next->link.slot);
    // Three with the slot as the first, second or third: their first lies up to four
    // halfwords before.
    FuseThreeFrom(sim, slot);
    for (u32 back = 1; back <= 4 && 2 * back <= slot->address; ++back)
        if (DecodedSlot* p = sim->code.Peek(slot->address - 2 * back)) FuseThreeFrom(sim, p);
}

template void RvPairNeighbours<u32>(RV32Simulator*, DecodedSlot*);
template void RvPairNeighbours<u64>(RV64Simulator*, DecodedSlot*);
