// Call reconstruction of the trace analysis: feeding, segments replayed over a
// stack of frames, the classification of every change of function, and the
// merge of a finished segment with the (newer) items analysed before it.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core_plugin.h"
#include "trace_analysis_state.h"

namespace trace_analysis {

namespace {

bool Has(uint32_t flags, uint32_t bits) { return (flags & bits) != 0; }
constexpr uint32_t kBranch = CORE_CLASS_FLOW, kJumpBit = CORE_CLASS_HAS_DEST, kCallBit = CORE_CLASS_CALL,
                   kRet = CORE_CLASS_RETURN, kRaises = CORE_CLASS_EXCEPTION;

}  // namespace

// The tests run from the strongest evidence to the weakest, so their order matters: reaching the
// instruction's known target, landing in the expected return range, running on into a neighbouring
// function, and only then an exception entry or a conclusion from the class bits alone. The result
// drives Handle during the replay and the level shift in MergeSegment.
int Classify(uint64_t P, uint32_t p, uint64_t Q, uint32_t q, uint32_t e, bool handlerCall) {
    const InstFlow fp = AnalyseInst(P);
    const uint32_t f = fp.flags;
    const uint32_t step = MinInstSize();
    const bool qHandler = IsHandler(q), pHandler = IsHandler(p);
    // Both addresses are rounded down to the smallest instruction size: with a size of 2, target
    // 0x8001 matches Q 0x8000.
    if (Q != kNoAddr && fp.target != kNoAddr && Q - Q % step == fp.target - fp.target % step) {
        if (Has(f, kCallBit)) return kCall;
        if (Has(f, kRet)) return kReturn;
        if (Has(f, kJumpBit | kBranch)) return kJump;
    }
    if (q == e && !Has(f, kCallBit)) {
        if (p == TRC_NO_RANGE) return kReturnFromOutside;
        return pHandler ? kExcReturn : kReturn;
    }
    const uint64_t distance = Q > P ? Q - P : P - Q;
    if (distance <= MaxInstSize() && !qHandler && !Has(f, kCallBit | kRet)) return kJump;
    if (Has(f, kRaises) || !Has(f, kBranch | kJumpBit | kCallBit | kRet))
        return q == TRC_NO_RANGE ? kExcEntryOutside : kExcEntry;
    // The target is known but was not reached, so something interrupted the step. An interrupted
    // call has its own kind because the callee needs a frame below the handler's.
    if (fp.target != kNoAddr) {
        if (q == TRC_NO_RANGE) return kExcEntryOutside;
        return Has(f, kCallBit) ? kExcEntryAfterCall : kExcEntry;
    }
    if (pHandler && Has(f, kRet)) {
        if (!qHandler && q == e) return kExcReturn;
        return handlerCall ? kHandlerTailReturn : kHandlerReturnElsewhere;
    }
    if (p == TRC_NO_RANGE) {
        if (Has(f, kRet)) return kReturnFromOutside;
        if (qHandler && Has(f, kJumpBit)) return kJump;
    }
    if (qHandler) {
        if (!Has(f, kRet)) return Has(f, kCallBit) ? kHandlerCallEntry : kExcEntry;
        // A return never lands on a function's first instruction: the handler
        // was entered right after the return, also when it calls the function
        // that returned (taken as a return into the handler, it would close the
        // interrupted caller as well).
        if (Q == S().ranges[q].start) return kJump;
    }
    if (q == TRC_NO_RANGE) return kExcEntryOutside;
    if (!Has(f, kRet)) return Has(f, kCallBit) ? kCall : Has(f, kJumpBit | kBranch) ? kJump : kExcEntry;
    return kReturn;
}

void FreeItems(ItemList& list) {
    for (TRC_CALL_ITEM* item : list) delete item;
    list.clear();
}

void RecomputeStats() {
    State& s = S();
    uint32_t lo = TRC_NO_LEVEL, hi = 0;
    for (uint32_t l = 0; l < TRC_LEVEL_COUNT; ++l) {
        if (s.pending[l].empty() && s.committed[l].empty()) continue;
        lo = std::min(lo, l);
        hi = std::max(hi, l);
    }
    if (lo == TRC_NO_LEVEL) lo = hi = TRC_START_LEVEL;
    s.stats.lowestLevel = lo;
    s.stats.highestLevel = hi;
    s.stats.haltMarkers = !s.haltMarkers.empty();
}

namespace {

// ---- the cursor ---------------------------------------------------------------------------------------------

void Touch(uint32_t level) {
    State& s = S();
    s.touchedLo = std::min(s.touchedLo, level);
    s.touchedHi = std::max(s.touchedHi, level);
}

// Copies a cursor; frames no copy of this segment ever wrote are initial in
// both, so only the touched ones move.
void CopyCursor(Cursor& to, const Cursor& from) {
    const State& s = S();
    // Copies every field in front of frames, so frames has to remain the last member of Cursor; a
    // field placed after it would not be restored.
    std::memcpy(static_cast<void*>(&to), &from, offsetof(Cursor, frames));
    if (s.touchedLo <= s.touchedHi)
        std::memcpy(&to.frames[s.touchedLo], &from.frames[s.touchedLo],
                    (s.touchedHi - s.touchedLo + 1) * sizeof(Frame));
}

void InitCursor(Cursor& c) {
    c.curAddr = c.prevAddr = kNoAddr;
    c.pos = 0;
    c.curRange = c.prevRange = c.expectedRet = TRC_RANGE_UNSEEN;
    c.excDepth = 0;
    c.level = TRC_START_LEVEL;
    c.lowest = TRC_NO_LEVEL;
    c.highest = 0;
    c.handlerCall = false;
    for (uint32_t l = 0; l < TRC_LEVEL_COUNT; ++l) c.frames[l] = {uint8_t(l), TRC_RANGE_UNSEEN, 0, 0};
}

void OpenFrame(uint32_t level, uint32_t range, int64_t start) {
    Cursor& c = S().cur;
    if (level == 0) level = 1;
    c.level = level;
    c.frames[level] = {uint8_t(level), range, start, 0};
    Touch(level);
}

void Push(uint32_t range) {
    Cursor& c = S().cur;
    OpenFrame(std::min<uint32_t>(c.level + 1, TRC_LEVEL_COUNT - 1), range, c.pos);
}

void EmitFrame(Frame& f, int64_t end) {
    State& s = S();
    f.end = end;
    // A frame opened and closed at the same position ran no instruction and gives no item.
    if (f.level >= TRC_NO_LEVEL || f.start >= end) return;
    // The item points to the base of the segment being replayed, so TRC_FeedInstructions has to
    // add that base before the replay starts.
    s.segment[f.level].push_back(new TRC_CALL_ITEM{f.level, f.range, f.start, end, &s.bases.back()});
}

uint32_t RangeBelow() {
    const Cursor& c = S().cur;
    return c.level > 0 ? c.frames[c.level - 1].range : TRC_RANGE_UNSEEN;
}

void Close(int kind, uint32_t q) {
    State& s = S();
    Cursor& c = s.cur;
    EmitFrame(c.frames[c.level], c.pos);
    if (c.level > 0) --c.level;
    if (kind != kReturn && kind != kExcReturn && kind != kHandlerTailReturn && kind != kHandlerReturnElsewhere &&
        kind != kReturnFromOutside)
        return;
    if (c.level < c.lowest) {
        // A return past the point where the segment began: the function returned
        // into started before the segment.
        OpenFrame(c.level, q, 0);
        if (kind != kReturn) s.abort = true;
    } else if (kind == kReturn && q != c.expectedRet) {
        // The frame returned to belongs to another function than q, so it is closed too and q
        // takes its level. Example: main on 127 called f on 128, and f returns into g at position
        // 40: f and main end at 40, g starts at 40 on 127.
        EmitFrame(c.frames[c.level], c.pos);
        if (c.level > 0) --c.level;
        Push(q);
    }
}

void SaveState(const Cursor& state) {
    State& s = S();
    if (s.cur.excDepth >= int8_t(TRC_MAX_EXC_DEPTH)) return;
    CopyCursor(s.excStack[s.cur.excDepth], state);
    ++s.cur.excDepth;
}

// Back to the state saved at the exception entry, keeping the position.
void RestoreState() {
    State& s = S();
    Cursor& c = s.cur;
    if (c.excDepth <= 0) return;
    const int8_t depth = int8_t(c.excDepth - 1);
    const int64_t pos = c.pos;
    CopyCursor(c, s.excStack[depth]);
    // The handler's instructions still count as time, so the position goes on while frames, level
    // and addresses go back.
    c.pos = pos;
    c.excDepth = depth;
    InitCursor(s.excStack[depth]);
}

// Returns true when the current instruction must be processed once more on
// the restored state.
bool Handle(int kind, uint32_t p, uint32_t q) {
    State& s = S();
    Cursor& c = s.cur;
    switch (kind) {
    case kCall:
        c.expectedRet = p;
        Push(q);
        return false;
    case kJump:
        // A jump swaps the open frame for q on the same level; the caller below is unchanged, so
        // expectedRet stays.
        Close(kJump, q);
        Push(q);
        return false;
    case kReturn:
        Close(kReturn, q);
        c.expectedRet = RangeBelow();
        return false;
    case kExcEntry:
    case kExcEntryOutside:
        // s.prev was copied before the cursor moved to this instruction, so its curAddr is the
        // interrupted instruction. Saving the present cursor would make the replay resume from the
        // handler's address.
        SaveState(s.prev);
        c.expectedRet = p;
        Push(q);
        c.handlerCall = false;
        return false;
    case kExcEntryAfterCall: {
        // The call was taken and the exception came before its first instruction.
        const InstFlow f = AnalyseInst(c.prevAddr);
        const uint32_t callee = f.target == kNoAddr ? TRC_NO_RANGE : TRC_FindCodeRange(f.target - f.target % MinInstSize());
        c.expectedRet = p;
        Push(callee);
        // The saved state is the one before the call. Example: the call is at position 99 and the
        // handler fills 100 to 119; on its return the step from the call is classified once more,
        // as a call, and the callee's frame opens at 120.
        SaveState(s.prev);
        c.expectedRet = callee;
        Push(q);
        c.handlerCall = true;
        return false;
    }
    case kHandlerCallEntry:
        c.expectedRet = p;
        // The callee is not known yet, so a frame without a function holds its level;
        // kHandlerTailReturn fills in the range when the handler returns.
        Push(TRC_NO_RANGE);
        Push(q);
        c.handlerCall = true;
        return false;
    case kExcReturn:
    case kReturnFromOutside: {
        Close(kind, q);
        // After a restore the current instruction is examined again as if it directly followed the
        // interrupted one, which may itself have been a call, jump or return.
        const bool restored = c.excDepth > 0;
        RestoreState();
        c.expectedRet = RangeBelow();
        return restored;
    }
    case kHandlerTailReturn:
        Close(kHandlerTailReturn, q);
        c.frames[c.level].range = q;
        c.expectedRet = RangeBelow();
        return false;
    case kHandlerReturnElsewhere:
        Close(kHandlerReturnElsewhere, q);
        Push(q);
        return false;
    default: return false;
    }
}

// ---- one segment ----------------------------------------------------------------------------------------------

// Replays addrs[0..length) (newest first) oldest first: 0 when done, else the
// number processed when a return led out of where the segment began.
int64_t ReplaySegment(const uint64_t* addrs, int64_t length, bool endsAtStop) {
    State& s = S();
    s.abort = false;
    s.touchedLo = TRC_LEVEL_COUNT;
    s.touchedHi = 0;
    for (Cursor& c : s.excStack) InitCursor(c);
    InitCursor(s.prev);
    InitCursor(s.cur);
    for (ItemList& l : s.segment) FreeItems(l);
    RecomputeStats();
    Cursor& c = s.cur;
    int repeats = 0;
    for (int64_t i = length - 1; i >= 0;) {
        // The count includes the instruction that returned too far, so the retry leaves it out as
        // well. A segment ending at a stop address is replayed to its end regardless: it is
        // committed afterwards and older data are not joined to it.
        if (s.abort && !endsAtStop) return c.pos;
        const uint64_t addr = addrs[i];
        const uint32_t r = TRC_FindCodeRange(addr);
        // Has to happen before the cursor moves on: the copy still points at the preceding
        // instruction, the interrupted one if this is an exception entry. Handle reads it only for
        // entries and RestoreState brings it back.
        if (r == TRC_NO_RANGE || IsHandler(r)) CopyCursor(s.prev, c);
        c.prevAddr = c.curAddr;
        c.prevRange = c.curRange;
        // Records the level after the preceding instruction, so Close can tell whether a return
        // goes below everything seen in this segment.
        c.highest = std::max(c.highest, c.level);
        c.lowest = std::min(c.lowest, c.level);
        c.curAddr = addr;
        c.curRange = r;
        bool again = false;
        if (i == length - 1) {
            OpenFrame(c.level, r, 0);
        } else if (r != c.prevRange) {
            const int kind = Classify(c.prevAddr, c.prevRange, addr, r, c.expectedRet, c.handlerCall);
            // Each repeat runs on a shallower saved state, so there are at most
            // as many as states can be saved.
            again = Handle(kind, c.prevRange, r) && repeats++ < int(TRC_MAX_EXC_DEPTH);
        }
        if (again) continue;
        repeats = 0;
        ++c.pos;
        --i;
    }
    // The newest instruction itself returned out of where the segment began:
    // nothing of it can be placed yet, all of it waits for older data.
    if (s.abort && !endsAtStop) return c.pos;
    c.highest = std::max(c.highest, c.level);
    c.lowest = std::min(c.lowest, c.level);
    // Frames still open get items ending at the segment's end, from the innermost down to the
    // lowest level reached. MergeSegment recognises activations that run on by this common end.
    for (uint32_t l = c.level; l >= c.lowest && l > 0; --l) EmitFrame(c.frames[l], c.pos);
    for (uint32_t l = s.touchedLo; l <= s.touchedHi && l < TRC_LEVEL_COUNT; ++l)
        c.frames[l] = {uint8_t(l), TRC_RANGE_UNSEEN, 0, 0};
    c.expectedRet = TRC_RANGE_UNSEEN;
    return 0;
}

// ---- merging a finished segment with the pending items -----------------------------------------------------

void ShiftLists(ItemList (&lists)[TRC_LEVEL_COUNT], int shift) {
    if (shift == 0) return;
    // Moving the lists in place would overwrite neighbours not yet moved. Items shifted off either
    // end of the level range are deleted.
    ItemList moved[TRC_LEVEL_COUNT];
    for (int l = 0; l < int(TRC_LEVEL_COUNT); ++l) {
        const int to = l + shift;
        if (to < 0 || to >= int(TRC_LEVEL_COUNT)) {
            FreeItems(lists[l]);
            continue;
        }
        for (TRC_CALL_ITEM* item : lists[l]) item->level = uint8_t(std::clamp(to, 0, int(TRC_LEVEL_COUNT) - 1));
        moved[to] = std::move(lists[l]);
    }
    for (uint32_t l = 0; l < TRC_LEVEL_COUNT; ++l) lists[l] = std::move(moved[l]);
}

// The oldest pending item is at the back, while in the time-ordered segment lists the back is the
// newest; these two meet at the boundary.
TRC_CALL_ITEM* FirstPending(uint32_t level) { return S().pending[level].empty() ? nullptr : S().pending[level].back(); }
TRC_CALL_ITEM* LastSegment(uint32_t level) { return S().segment[level].empty() ? nullptr : S().segment[level].back(); }

// Joins the replayed segment to the newer pending items. The segment is shifted until the
// activations at the boundary line up, those running across it become one item, and the rest is
// appended to pending. The bases have not been raised yet, so segment and pending data both start
// at position 0.
void MergeSegment(uint64_t newestAddr, int64_t length) {
    State& s = S();
    const uint32_t recorded = s.stats.lowestLevel;
    if (!s.pending[recorded].empty()) {
        // R: innermost item open at the end of the segment.
        uint32_t lo = 0;
        while (lo < TRC_LEVEL_COUNT && s.segment[lo].empty()) ++lo;
        TRC_CALL_ITEM *R = nullptr, *parent = nullptr;
        for (uint32_t l = lo; l < TRC_LEVEL_COUNT && LastSegment(l); ++l) {
            TRC_CALL_ITEM* item = LastSegment(l);
            // Example: last items ending at 50 on level 127, 50 on 128 and 30 on 129 make the one
            // on 128 R and the one on 127 its parent.
            if (R && item->end < R->end) break;
            parent = R;
            R = item;
        }
        // S: innermost item open at the start of the pending data.
        TRC_CALL_ITEM* Sitem = nullptr;
        for (uint32_t l = recorded; l < TRC_LEVEL_COUNT && FirstPending(l); ++l) {
            TRC_CALL_ITEM* item = FirstPending(l);
            if (Sitem && item->AbsStart() > Sitem->AbsStart()) break;
            Sitem = item;
        }
        if (R && Sitem) {
            // The same function on both sides is taken as one activation, so the levels must
            // coincide. Otherwise the step across the boundary decides: after a call R is the
            // caller and goes one level lower, after a return it is the callee and goes one
            // higher. Example: both on 127 with a call between them give shift -1 and joining from
            // 126 down.
            int shift = int(Sitem->level) - int(R->level);
            int joinLevel = Sitem->level;
            if (Sitem->range != R->range) {
                uint64_t P = newestAddr;
                int8_t depth = s.cur.excDepth;
                TRC_CALL_ITEM* r = R;
                TRC_CALL_ITEM* par = parent;
                const uint32_t q = TRC_FindCodeRange(s.stats.oldestAddr);
                for (;;) {
                    const int kind = Classify(P, TRC_FindCodeRange(P), s.stats.oldestAddr, q,
                                              par ? par->range : TRC_RANGE_UNSEEN, s.cur.handlerCall);
                    if (kind == kCall || kind == kExcEntry || kind == kExcEntryOutside) {
                        --shift;
                        --joinLevel;
                    } else if (kind == kReturn || kind == kExcReturn || kind == kHandlerTailReturn ||
                               kind == kReturnFromOutside) {
                        ++shift;
                    }
                    // Leaving a handler does not yet place the interrupted function, so the step
                    // is classified again from the address saved at the entry, as the replay does
                    // after a restore.
                    if ((kind != kExcReturn && kind != kHandlerTailReturn && kind != kReturnFromOutside) || !par) break;
                    // One level further out: the state saved at the exception entry.
                    if (--depth < 0) break;
                    P = s.excStack[depth].curAddr;
                    r = par;
                    par = r->level > 0 ? LastSegment(r->level - 1) : nullptr;
                }
            }
            ShiftLists(s.segment, shift);
            // Join the activations that run across the boundary.
            uint32_t lowestPending = TRC_NO_LEVEL;
            for (uint32_t l = 0; l < TRC_LEVEL_COUNT && lowestPending == TRC_NO_LEVEL; ++l)
                if (!s.pending[l].empty()) lowestPending = l;
            int64_t g = 0;
            if (lowestPending != TRC_NO_LEVEL)
                g = s.pending[lowestPending].front()->AbsEnd() - s.pending[lowestPending].back()->AbsStart();
            for (int l = std::min(joinLevel, int(TRC_LEVEL_COUNT) - 1); l >= 0; --l) {
                TRC_CALL_ITEM* H = LastSegment(uint32_t(l));
                TRC_CALL_ITEM* F = FirstPending(uint32_t(l));
                if (!H && !F) break;
                if (H && F) {
                    if (H->range == F->range) {
                        // One activation was split at the boundary. Example: H runs 5 to 20 in a
                        // segment of 20 and F 0 to 30, so H becomes 5 to 50.
                        H->end += F->end - F->start;
                        s.pending[l].pop_back();
                        delete F;
                    }
                } else if (H) {
                    // With nothing pending on this level, the activation was open through the
                    // whole pending span g and grows by it.
                    H->end += g;
                } else {
                    // Active through the whole segment: it now starts with it.
                    s.pending[l].pop_back();
                    // Absolute positions are read before the base is replaced, as they depend on
                    // the old one. Example: F from 0 to 30 and a segment of 20 instructions give 0
                    // to 50.
                    const int64_t start = F->AbsStart(), end = F->AbsEnd();
                    F->base = &s.bases.back();
                    F->start = start;
                    F->end = end + length;
                    s.segment[l].push_back(F);
                }
            }
        }
    }
    for (uint32_t l = 0; l < TRC_LEVEL_COUNT; ++l) {
        ItemList& seg = s.segment[l];
        s.pending[l].insert(s.pending[l].end(), seg.rbegin(), seg.rend());
        seg.clear();
    }
    uint32_t lowestPending = TRC_NO_LEVEL;
    for (uint32_t l = 0; l < TRC_LEVEL_COUNT && lowestPending == TRC_NO_LEVEL; ++l)
        if (!s.pending[l].empty()) lowestPending = l;
    // Keeps the lowest pending level at the recorded one, so that pending and committed items
    // share the same lowest level. Example: with 127 recorded, a segment reaching down to 125
    // moves all pending items up by 2.
    if (lowestPending != TRC_NO_LEVEL && lowestPending != recorded)
        ShiftLists(s.pending, int(recorded) - int(lowestPending));
}

// Analyses one segment: 0 when done, else the number of (oldest) instructions
// processed before the replay had to stop.
int64_t AnalyseSegment(const uint64_t* addrs, int64_t length, bool endsAtStop) {
    State& s = S();
    const int64_t stopped = ReplaySegment(addrs, length, endsAtStop);
    if (stopped > 0) {
        for (ItemList& l : s.segment) FreeItems(l);
        return stopped;
    }
    // Has to come before oldestAddr is replaced: the merge classifies the step from addrs[0] to
    // the oldest address analysed before this segment.
    MergeSegment(addrs[0], length);
    s.stats.oldestAddr = addrs[length - 1];
    if (endsAtStop) {
        for (uint32_t l = 0; l < TRC_LEVEL_COUNT; ++l) {
            s.committed[l].insert(s.committed[l].end(), s.pending[l].begin(), s.pending[l].end());
            s.pending[l].clear();
        }
        // The base is the position of the segment's oldest instruction, the one at the stop
        // address, and rises with each older segment.
        s.haltMarkers.push_back(&s.bases.back());
    }
    s.stats.analysed += uint64_t(length);
    RecomputeStats();
    return 0;
}

bool IsStop(uint64_t addr) {
    const TRC_STOP_ADDRS& st = S().stops;
    for (uint32_t i = 0; i < st.funcCount && i < TRC_MAX_STOP_ADDRS; ++i)
        if (st.funcs[i] == addr) return true;
    for (uint32_t i = 0; i < st.otherCount && i < TRC_MAX_STOP_ADDRS; ++i)
        if (st.others[i] == addr) return true;
    return false;
}

void FreeCallData() {
    State& s = S();
    for (uint32_t l = 0; l < TRC_LEVEL_COUNT; ++l) {
        FreeItems(s.segment[l]);
        FreeItems(s.pending[l]);
        FreeItems(s.committed[l]);
    }
    s.haltMarkers.clear();
    s.feed.clear();
    s.feed.shrink_to_fit();
    s.bases.clear();
    s.stats = {};
    s.stats.oldestAddr = kNoAddr;
    InitCursor(s.cur);
    InitCursor(s.prev);
    for (Cursor& c : s.excStack) InitCursor(c);
    s.flows.clear();
    RecomputeStats();
}

}  // namespace

}  // namespace trace_analysis

using namespace trace_analysis;

int TRC_AnalysisReset() {
    FreeCallData();
    return 0;
}

int TRC_AnalysisFree() {
    FreeCallData();
    State& s = S();
    s.ranges.clear();
    s.handlerCalls.clear();
    s.lastRange = TRC_NO_RANGE;
    s.provider = nullptr;
    s.stops = {};
    return 0;
}

uint64_t TRC_FeedInstructions(uint32_t count, const uint64_t* addresses) {
    State& s = S();
    if (count == 0 || !addresses) return 0;
    // The provider is asked only while no stop address is held, so a filled list stays in use,
    // also after TRC_AnalysisReset.
    if (s.stops.funcCount == 0 && s.stops.otherCount == 0 && s.provider) {
        s.provider(&s.stops);
        s.stops.funcCount = std::min(s.stops.funcCount, TRC_MAX_STOP_ADDRS);
        s.stops.otherCount = std::min(s.stops.otherCount, TRC_MAX_STOP_ADDRS);
    }
    s.stats.fed += count;
    // What the last feed left over is newer than these addresses and already in front, so
    // appending keeps the order.
    s.feed.insert(s.feed.end(), addresses, addresses + count);
    const int64_t total = int64_t(s.feed.size());
    int64_t begin = 0;
    while (begin < total) {
        int64_t end = begin;  // inclusive
        while (end < total - 1 && !IsStop(s.feed[size_t(end)])) ++end;
        const bool atStop = IsStop(s.feed[size_t(end)]);
        int64_t length = end - begin + 1;
        s.bases.push_back(0);
        // A return out of where the segment began: analyse again without the
        // oldest part, which waits for older data. Always shorter, so it ends.
        for (;;) {
            const int64_t processed = AnalyseSegment(&s.feed[size_t(begin)], length, atStop);
            if (processed <= 0) break;
            length -= std::min(processed, length);
            if (length == 0) break;
        }
        if (length == 0) {
            s.bases.pop_back();
            break;
        }
        // Everything analysed earlier is newer and moves up by this length, while the new base
        // stays 0. Example: 100 instructions, then 40 older ones: the bases are 40 and 0, and an
        // item at 10 is now at 50.
        for (size_t b = 0; b + 1 < s.bases.size(); ++b) s.bases[b] += length;
        begin += length;
        if (begin <= end) break;  // the cut-off part stays for the next feed
    }
    s.feed.erase(s.feed.begin(), s.feed.begin() + begin);
    // Counts instructions held over from earlier feeds too, so it can exceed count.
    return uint64_t(begin);
}

// ---- queries ------------------------------------------------------------------------------------------------------

uint64_t TRC_GetCallItemCount(uint32_t level) {
    if (level >= TRC_NO_LEVEL) return 0;
    return S().pending[level].size() + S().committed[level].size();
}

const TRC_CALL_ITEM* TRC_GetCallItem(uint32_t level, uint64_t index) {
    if (level >= TRC_NO_LEVEL) return nullptr;
    const ItemList& p = S().pending[level];
    const ItemList& m = S().committed[level];
    // Pending items are older than committed ones. Example: with 3 pending and 5 committed, index
    // 0 is p[2] and index 3 is m[4].
    if (index < p.size()) return p[p.size() - 1 - index];
    index -= p.size();
    return index < m.size() ? m[m.size() - 1 - index] : nullptr;
}

namespace {
// Index (time order) of the last item of a newest-first list starting at or
// before position; -1 when none.
int64_t FloorIndex(const ItemList& list, int64_t position) {
    // Newest first: starts decrease along the list.
    const auto it = std::lower_bound(list.begin(), list.end(), position,
                                     [](const TRC_CALL_ITEM* item, int64_t p) { return item->AbsStart() > p; });
    // Example: starts 90, 50, 10 and position 60: element 1 is the first not after 60, index 1 in
    // time order; position 5 finds none.
    if (it == list.end()) return -1;
    return int64_t(list.size()) - 1 - int64_t(it - list.begin());
}
}  // namespace

int64_t TRC_FindCallItem(uint32_t level, int64_t position) {
    if (level >= TRC_NO_LEVEL) return -1;
    const ItemList& p = S().pending[level];
    // Committed items are newer, so a match there is the last one; pending matters only for
    // positions before all of them.
    const int64_t inMain = FloorIndex(S().committed[level], position);
    if (inMain >= 0) return inMain + int64_t(p.size());
    return FloorIndex(p, position);
}

int TRC_GetCallItemAbs(uint32_t relativeLevel, uint64_t index, TRC_CALL_ITEM_ABS* out) {
    const uint32_t lowest = S().stats.lowestLevel;
    const TRC_CALL_ITEM* item = TRC_GetCallItem(lowest + relativeLevel, index);
    if (!item || !out) return -1;
    *out = {uint8_t(item->level - lowest), item->range, item->AbsStart(), item->AbsEnd()};
    return 0;
}

const TRC_ANALYSIS_STATS& TRC_GetAnalysisStats() { return S().stats; }

uint64_t TRC_GetHaltMarkerCount() { return S().haltMarkers.size(); }

int64_t TRC_GetHaltMarkerPos(uint64_t index) {
    const auto& m = S().haltMarkers;
    // Index 0 is the marker added last, the one furthest in the past; an index out of range gives
    // -1.
    return index < m.size() ? *m[m.size() - 1 - index] : -1;
}
