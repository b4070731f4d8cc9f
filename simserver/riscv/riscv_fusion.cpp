// The instruction pairs of riscv_fusion.h: the list and the lookup from two slot
// handlers to their pair's handler.

#include "riscv_fusion.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "riscv_decode.h"
#include "riscv_handlers.h"

namespace {

using namespace rv;

/// Copies of each pair's handler (riscv_decode.h): fewer than of single handlers, as
/// each pair occurs at fewer places.
constexpr u32 kPairCopies = 4;

struct PairRow {
    const SlotHandler* first;   ///< the copies of the first instruction's handler
    const SlotHandler* second;  ///< the copies of the second's
    const SlotHandler* pair;    ///< the copies of the pair's
};

template <class C, class First, SlotHandler Second>
constexpr PairRow Pair() {
    return {HandlerCopies<First::template kHandler<C>>::table.data(), HandlerCopies<Second>::table.data(),
            HandlerCopies<&ExecPair<C, First, Second>, kPairCopies>::table.data()};
}

// The pairs, by the share of all instructions they make up in the measured programs
// (the first of the two is counted; both widths, -O2): CoreMark's list and state code,
// SHA-256's rounds and CRC-32's table loop. Rows both widths share come first.
template <class C>
std::vector<PairRow> SharedPairs() {
    return {
        // CoreMark
        Pair<C, FirstRI<OpAnd, 2>, &ExecRI<C, OpAnd, 4>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecLoad<C, LoadW, 2>>(),
        Pair<C, FirstLoad<LoadH, 4>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstLoad<LoadH, 4>, &ExecLoad<C, LoadH, 4>>(),
        Pair<C, FirstRI<OpAdd, 2>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecBranch<C, CondNe, 4>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecBranch<C, CondNe, 2>>(),
        Pair<C, FirstLoad<LoadW, 2>, &ExecStore<C, StoreW, 2>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecRR<C, OpMul, 4>>(),
        Pair<C, FirstRR<OpMul, 4>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstRI<OpAdd, 2>, &ExecRI<C, OpSrl, 2>>(),
        Pair<C, FirstRR<OpXor, 4>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstRI<OpSrl, 2>, &ExecRI<C, OpAnd, 2>>(),
        Pair<C, FirstRI<OpAnd, 4>, &ExecRR<C, OpXor, 4>>(),
        Pair<C, FirstRR<OpXor, 4>, &ExecRI<C, OpSrl, 2>>(),
        Pair<C, FirstRI<OpSrl, 2>, &ExecBranch<C, CondEq, 2>>(),
        Pair<C, FirstRI<OpAdd, 4>, &ExecBranch<C, CondEq, 4>>(),
        Pair<C, FirstRI<OpAnd, 4>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstRI<OpAdd, 4>, &ExecRI<C, OpAnd, 4>>(),
        Pair<C, FirstLoad<LoadBU, 4>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstRI<OpAdd, 2>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstRI<OpAdd, 4>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstRI<OpAdd, 2>, &ExecBranch<C, CondEq, 4>>(),
        Pair<C, FirstRI<OpAdd, 4>, &ExecJal<C, 2>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstRI<OpSll, 4>, &ExecRI<C, OpSrl, 4>>(),
        Pair<C, FirstRI<OpSrl, 4>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecLoad<C, LoadH, 4>>(),
        Pair<C, FirstRI<OpSrl, 4>, &ExecRI<C, OpSrl, 4>>(),
        Pair<C, FirstRI<OpSll, 4>, &ExecRI<C, OpSll, 4>>(),
        Pair<C, FirstRI<OpSra, 2>, &ExecRI<C, OpAnd, 2>>(),
        Pair<C, FirstLoad<LoadH, 4>, &ExecBranch<C, CondNe, 4>>(),
        Pair<C, FirstLoad<LoadW, 2>, &ExecLoad<C, LoadH, 4>>(),
        Pair<C, FirstLoad<LoadW, 2>, &ExecBranch<C, CondEq, 2>>(),
        Pair<C, FirstLoad<LoadBU, 4>, &ExecBranch<C, CondNe, 4>>(),
        Pair<C, FirstLoad<LoadW, 2>, &ExecLoad<C, LoadBU, 4>>(),
        Pair<C, FirstLoad<LoadW, 2>, &ExecBranch<C, CondEq, 4>>(),
        Pair<C, FirstRI<OpSll, 4>, &ExecRI<C, OpSrl, 2>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecJal<C, 2>>(),
        Pair<C, FirstRI<OpAdd, 2>, &ExecStore<C, StoreW, 2>>(),
        Pair<C, FirstRI<OpAdd, 2>, &ExecBranch<C, CondLtu, 4>>(),
        Pair<C, FirstRI<OpSrl, 2>, &ExecBranch<C, CondNe, 2>>(),
        Pair<C, FirstRI<OpAdd, 2>, &ExecBranch<C, CondEq, 2>>(),
        Pair<C, FirstLoad<LoadW, 2>, &ExecRI<C, OpAdd, 4>>(),
        Pair<C, FirstLoad<LoadBU, 4>, &ExecBranch<C, CondEq, 4>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecRI<C, OpAdd, 4>>(),
        Pair<C, FirstRI<OpAnd, 4>, &ExecRI<C, OpAdd, 4>>(),
        Pair<C, FirstRI<OpAdd, 4>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecBranch<C, CondGe, 4>>(),
        Pair<C, FirstRI<OpAdd, 2>, &ExecBranch<C, CondGeu, 4>>(),
        Pair<C, FirstLoad<LoadW, 2>, &ExecRI<C, OpSll, 2>>(),
        Pair<C, FirstRI<OpSll, 2>, &ExecRI<C, OpSrl, 2>>(),
        Pair<C, FirstLoad<LoadW, 2>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstLoad<LoadW, 2>, &ExecRI<C, OpAdd, 2>>(),
        // SHA-256
        Pair<C, FirstRI<OpSrl, 4>, &ExecRR<C, OpOr, 4>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstRR<OpOr, 4>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstRR<OpAnd, 4>, &ExecRR<C, OpXor, 4>>(),
        Pair<C, FirstRR<OpXor, 4>, &ExecRR<C, OpXor, 4>>(),
        Pair<C, FirstRI<OpSrl, 4>, &ExecRI<C, OpSll, 4>>(),
        Pair<C, FirstRR<OpXor, 2>, &ExecRR<C, OpXor, 4>>(),
        Pair<C, FirstRR<OpXor, 4>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstRI<OpAdd, 2>, &ExecBranch<C, CondNe, 4>>(),
        Pair<C, FirstRR<OpOr, 4>, &ExecRR<C, OpOr, 4>>(),
        Pair<C, FirstRR<OpOr, 2>, &ExecRR<C, OpOr, 4>>(),
        Pair<C, FirstLoad<LoadW, 4>, &ExecLoad<C, LoadW, 4>>(),
        Pair<C, FirstRI<OpSll, 4>, &ExecRR<C, OpOr, 4>>(),
        Pair<C, FirstRR<OpOr, 4>, &ExecRI<C, OpSll, 4>>(),
        Pair<C, FirstRR<OpOr, 4>, &ExecRI<C, OpXor, 4>>(),
        Pair<C, FirstStore<StoreW, 2>, &ExecRI<C, OpAdd, 2>>(),
        // CRC-32
        Pair<C, FirstRI<OpAdd, 2>, &ExecRR<C, OpXor, 2>>(),
        Pair<C, FirstRI<OpSll, 2>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstRR<OpXor, 2>, &ExecRI<C, OpAnd, 4>>(),
        Pair<C, FirstRI<OpAnd, 4>, &ExecRI<C, OpSll, 2>>(),
        Pair<C, FirstLoad<LoadW, 2>, &ExecRR<C, OpXor, 2>>(),
        Pair<C, FirstRR<OpXor, 2>, &ExecBranch<C, CondNe, 4>>(),
    };
}

template <class C>
std::vector<PairRow> WidthPairs();

template <>
std::vector<PairRow> WidthPairs<RV32Simulator>() {
    using C = RV32Simulator;
    return {
        Pair<C, FirstStore<StoreW, 2>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstRI<OpSrl, 4>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstLoad<LoadBU, 4>, &ExecRI<C, OpSrl, 4>>(),
        Pair<C, FirstRI<OpSll, 4>, &ExecRI<C, OpXor, 4>>(),
        Pair<C, FirstRI<OpXor, 4>, &ExecRI<C, OpSrl, 4>>(),
        Pair<C, FirstRR<OpAdd, 4>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstRI<OpSrl, 4>, &ExecRR<C, OpOr, 2>>(),
        Pair<C, FirstRR<OpOr, 2>, &ExecRI<C, OpSrl, 4>>(),
        Pair<C, FirstRR<OpOr, 4>, &ExecRR<C, OpXor, 2>>(),
        Pair<C, FirstRR<OpXor, 4>, &ExecLoad<C, LoadW, 4>>(),
        Pair<C, FirstLoad<LoadW, 4>, &ExecRI<C, OpSll, 4>>(),
        Pair<C, FirstRR<OpMul, 4>, &ExecRI<C, OpSra, 4>>(),
        Pair<C, FirstRI<OpSra, 4>, &ExecRI<C, OpSra, 2>>(),
        Pair<C, FirstRI<OpAnd, 4>, &ExecRR<C, OpMul, 4>>(),
    };
}

template <>
std::vector<PairRow> WidthPairs<RV64Simulator>() {
    using C = RV64Simulator;
    using AddW = OpW<OpAdd>;
    using SllW = OpW<OpSll>;
    using SrlW = OpW<OpSrl>;
    return {
        Pair<C, FirstStore<StoreD, 2>, &ExecRR<C, OpAdd, 2>>(),
        Pair<C, FirstLoad<LoadD, 2>, &ExecStore<C, StoreD, 2>>(),
        Pair<C, FirstLoad<LoadH, 4>, &ExecRI<C, AddW, 2>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecLoad<C, LoadD, 2>>(),
        Pair<C, FirstRR<AddW, 2>, &ExecBranch<C, CondNe, 4>>(),
        Pair<C, FirstRI<AddW, 2>, &ExecRR<C, AddW, 2>>(),
        Pair<C, FirstRR<AddW, 2>, &ExecRR<C, OpW<OpMul>, 4>>(),
        Pair<C, FirstRR<OpW<OpMul>, 4>, &ExecRR<C, AddW, 2>>(),
        Pair<C, FirstRI<AddW, 2>, &ExecRI<C, OpSrl, 2>>(),
        Pair<C, FirstRR<OpXor, 4>, &ExecRI<C, AddW, 2>>(),
        Pair<C, FirstRI<AddW, 4>, &ExecRI<C, OpAnd, 4>>(),
        Pair<C, FirstRI<AddW, 4>, &ExecRI<C, AddW, 4>>(),
        Pair<C, FirstRI<SllW, 4>, &ExecRI<C, SrlW, 4>>(),
        Pair<C, FirstRI<SrlW, 4>, &ExecRI<C, SrlW, 4>>(),
        Pair<C, FirstRI<SllW, 4>, &ExecRI<C, SllW, 4>>(),
        Pair<C, FirstRI<SrlW, 4>, &ExecRI<C, SllW, 4>>(),
        Pair<C, FirstRR<OpXor, 4>, &ExecRR<C, AddW, 4>>(),
        Pair<C, FirstRR<AddW, 4>, &ExecRR<C, AddW, 4>>(),
        Pair<C, FirstRI<SrlW, 4>, &ExecRR<C, OpXor, 4>>(),
        Pair<C, FirstRR<AddW, 2>, &ExecRR<C, AddW, 4>>(),
        Pair<C, FirstRI<AddW, 4>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstRI<SllW, 4>, &ExecLoad<C, LoadW, 4>>(),
        Pair<C, FirstLoad<LoadW, 4>, &ExecRI<C, SrlW, 4>>(),
        Pair<C, FirstRI<SrlW, 4>, &ExecRR<C, OpOr, 2>>(),
        Pair<C, FirstRR<OpOr, 2>, &ExecRI<C, SllW, 4>>(),
        Pair<C, FirstRI<SllW, 4>, &ExecRR<C, OpOr, 4>>(),
        Pair<C, FirstRI<OpXor, 4>, &ExecRI<C, SrlW, 4>>(),
        Pair<C, FirstLoad<LoadBU, 4>, &ExecRI<C, SrlW, 4>>(),
        Pair<C, FirstRI<SrlW, 4>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstRR<OpXor, 2>, &ExecRI<C, AddW, 2>>(),
        Pair<C, FirstRI<AddW, 2>, &ExecBranch<C, CondNe, 4>>(),
        Pair<C, FirstLoad<LoadD, 2>, &ExecLoad<C, LoadH, 4>>(),
        Pair<C, FirstLoad<LoadD, 2>, &ExecBranch<C, CondEq, 2>>(),
        Pair<C, FirstLoad<LoadD, 2>, &ExecLoad<C, LoadBU, 4>>(),
        Pair<C, FirstLoad<LoadD, 2>, &ExecBranch<C, CondEq, 4>>(),
        Pair<C, FirstRI<OpW<OpSra>, 4>, &ExecRI<C, OpAnd, 2>>(),
        Pair<C, FirstRI<OpW<OpSra>, 4>, &ExecRI<C, OpW<OpSra>, 4>>(),
        Pair<C, FirstRR<OpW<OpMul>, 4>, &ExecRI<C, OpW<OpSra>, 4>>(),
        Pair<C, FirstRI<OpAnd, 4>, &ExecRR<C, OpW<OpMul>, 4>>(),
        Pair<C, FirstRI<AddW, 2>, &ExecStore<C, StoreW, 2>>(),
        Pair<C, FirstRR<OpAdd, 2>, &ExecJal<C, 4>>(),
        Pair<C, FirstRI<AddW, 2>, &ExecRI<C, OpW<OpSra>, 4>>(),
        Pair<C, FirstRI<AddW, 4>, &ExecRR<C, AddW, 2>>(),
        Pair<C, FirstLoad<LoadD, 2>, &ExecRI<C, OpAdd, 2>>(),
        Pair<C, FirstLoad<LoadD, 2>, &ExecRR<C, OpAdd, 2>>(),
    };
}

/// Slot handlers (any copy) to the pair of the two instructions, and pairs back to
/// their first instruction's handler.
template <class X>
class PairTable {
public:
    static const PairTable& Get() {
        static const PairTable table;
        return table;
    }

    SlotHandler Find(SlotHandler first, SlotHandler second, u32 turn) const {
        const auto f = form_.find(first);
        const auto s = form_.find(second);
        if (f == form_.end() || s == form_.end()) return nullptr;
        const auto p = pairs_.find({f->second, s->second});
        return p == pairs_.end() ? nullptr : p->second[turn % kPairCopies];
    }
    SlotHandler FirstOf(SlotHandler handler) const {
        const auto it = firstOf_.find(handler);
        return it == firstOf_.end() ? handler : it->second;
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
            pairs_[{row.first, row.second}] = row.pair;
            for (u32 k = 0; k < kPairCopies; ++k) firstOf_[row.pair[k]] = row.first[k];
        }
    }

    /// Every copy of a listed handler to its copies (which stand for the form).
    std::unordered_map<SlotHandler, const SlotHandler*> form_;
    std::map<std::pair<const SlotHandler*, const SlotHandler*>, const SlotHandler*> pairs_;
    std::unordered_map<SlotHandler, SlotHandler> firstOf_;
};

template <class X>
void PairSlots(RVSimulatorOf<X>* sim, DecodedSlot* first, DecodedSlot* second) {
    // A breakpoint on the second must stop before it; a pair stays a pair.
    if (second->stop || (first->flow & kFlowPaired)) return;
    const SlotHandler pair = PairTable<X>::Get().Find(sim->RealHandler(first), second->handler, sim->handlerCopyTurn);
    if (!pair) return;
    ++sim->handlerCopyTurn;
    sim->InstallHandler(first, pair);
    first->flow |= kFlowPaired;
    sim->firstOfPair = &RvFirstOfPair<X>;
}

}  // namespace

template <class X>
void RvPairNeighbours(RVSimulatorOf<X>* sim, DecodedSlot* slot) {
    if (slot->flow == 0) return;
    const u32 index = CodeSlots::SlotIndex(slot);
    for (u32 back = 1; back <= 2 && back <= index; ++back) {
        DecodedSlot* p = slot - back;
        if ((p->flow & kFlowHalfwords) == back && !(p->flow & kFlowEndsRun)) PairSlots(sim, p, slot);
    }
    if (!(slot->flow & kFlowEndsRun)) {
        DecodedSlot* next = slot + (slot->flow & kFlowHalfwords);
        if (next->flow != 0) PairSlots(sim, slot, next);
    }
}

template <class X>
SlotHandler RvFirstOfPair(SlotHandler handler) {
    return PairTable<X>::Get().FirstOf(handler);
}

template void RvPairNeighbours<u32>(RV32Simulator*, DecodedSlot*);
template void RvPairNeighbours<u64>(RV64Simulator*, DecodedSlot*);
template SlotHandler RvFirstOfPair<u32>(SlotHandler);
template SlotHandler RvFirstOfPair<u64>(SlotHandler);
