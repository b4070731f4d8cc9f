#pragma once
// The module state of the trace analysis core, shared by its files (code
// ranges, call reconstruction, queries). Not for other callers: they use
// trace_analysis.h.

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "trace_analysis.h"

namespace trace_analysis {

constexpr uint64_t kNoAddr = ~uint64_t{0};

/// An open activation on the replay's stack, laid out like a call item.
struct Frame {
    uint8_t level;
    uint32_t range;
    int64_t start;
    int64_t end;
};

/// The replay's cursor. Copied whole to save and restore it, except that only
/// the frames a segment ever wrote are copied (the others stay initial in
/// every copy).
struct Cursor {
    uint64_t curAddr, prevAddr;
    int64_t pos;
    uint32_t curRange, prevRange, expectedRet;
    int8_t excDepth;
    uint32_t level, lowest, highest;
    bool handlerCall;
    Frame frames[TRC_LEVEL_COUNT];
};

/// What the analysis uses of one instruction.
struct InstFlow {
    uint32_t flags;   ///< the class word, 0 when the analysis failed
    uint64_t target;  ///< kNoAddr when unknown
};

/// Items of one level. Pending and committed lists are kept newest first, so
/// that older data (which keep arriving) are appended; index i of a level in
/// time order is element size - 1 - i.
using ItemList = std::vector<TRC_CALL_ITEM*>;

struct State {
    // code ranges
    std::vector<TRC_CODE_RANGE> ranges;
    std::vector<std::vector<uint32_t>> handlerCalls;  ///< by range; empty when none
    uint32_t lastRange = TRC_NO_RANGE;
    // stop addresses
    TRC_STOP_ADDR_PROVIDER provider = nullptr;
    TRC_STOP_ADDRS stops{};
    // feeding
    std::vector<uint64_t> feed;  ///< newest first
    std::deque<int64_t> bases;   ///< segment bases; a deque keeps their addresses
    ItemList segment[TRC_LEVEL_COUNT];  ///< in time order
    ItemList pending[TRC_LEVEL_COUNT];  ///< newest first
    ItemList committed[TRC_LEVEL_COUNT];  ///< newest first
    std::vector<const int64_t*> haltMarkers;  ///< bases, newest-added last
    // replay
    Cursor cur{}, prev{};
    Cursor excStack[TRC_MAX_EXC_DEPTH];
    uint32_t touchedLo = TRC_LEVEL_COUNT, touchedHi = 0;
    bool abort = false;
    TRC_ANALYSIS_STATS stats{};
    std::unordered_map<uint64_t, InstFlow> flows;
};

State& S();

/// The instruction's flow as the classification reads it (cached per address).
InstFlow AnalyseInst(uint64_t addr);
/// The minimum and maximum instruction sizes of the core (never 0).
uint32_t MinInstSize();
uint32_t MaxInstSize();
bool IsHandler(uint32_t range);

/// Transition kinds of the classification.
enum Kind : int {
    kCall = 1,
    kJump = 2,
    kReturn = 3,
    kExcEntry = 4,
    kExcEntryAfterCall = 5,
    kHandlerCallEntry = 6,
    kExcReturn = 7,
    kHandlerTailReturn = 8,
    kHandlerReturnElsewhere = 9,
    kExcEntryOutside = 10,
    kReturnFromOutside = 11,
};
/// Classifies the step from P (range p) to Q (range q), e the expected return range.
int Classify(uint64_t P, uint32_t p, uint64_t Q, uint32_t q, uint32_t e, bool handlerCall);

void FreeItems(ItemList& list);
void RecomputeStats();

}  // namespace trace_analysis
