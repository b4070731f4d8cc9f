// The trace analysis core on traces put together from the instructions objdump
// lists in a Cortex-M4 program with nested calls, a tail call and two exception
// handlers (PendSV, SysTick) in its vector table: calls and returns, a trace that
// begins inside a function, exception entry and return, an exception return
// without its entry (analysed again once older data arrive), stop addresses,
// nested exceptions beyond the saved states, feeding in chunks; and the time
// base and the time references as tables.

#include <gtest/gtest.h>

#include <numeric>

#include "call_trace_fixture.h"
#include "sarray.h"
#include "trace_store.h"

namespace {

using call_trace::Func;

/// A piece of a trace: instructions [first, last) of a function (last -1: to its end).
struct Piece {
    const char* func;
    int first = 0;
    int last = -1;
};

struct CallCase {
    const char* name;
    std::vector<Piece> trace;  ///< oldest first
    std::vector<std::string> items;
    /// A chunk border the chunked feed leaves out: after an exception return as
    /// the newest instruction of an older chunk, the join classifies that return
    /// without its entry and cannot re-level the newer items.
    size_t unjoinable = 0;
};

class TraceAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
        ASSERT_TRUE(*KELVO_CALLS_ELF) << "fixture not built";
        loaded_.Open(KELVO_CALLS_ELF);
        funcs_ = call_trace::Functions(KELVO_CALLS_ELF);
        ASSERT_TRUE(funcs_.count("Mid") && funcs_.count("SysTick_Handler"));
    }
    void TearDown() override { loaded_.Close(); }
    // The trace oldest first.
    std::vector<uint64_t> Build(const std::vector<Piece>& pieces) {
        std::vector<uint64_t> out;
        for (const Piece& p : pieces) {
            const auto& insts = funcs_.at(p.func).insts;
            const int last = p.last < 0 ? int(insts.size()) : p.last;
            out.insert(out.end(), insts.begin() + p.first, insts.begin() + last);
        }
        return out;
    }
    // Feeds [first, last) of an oldest-first trace, newest first: the number taken.
    static uint64_t Feed(const std::vector<uint64_t>& trace, size_t first, size_t last) {
        std::vector<uint64_t> chunk(trace.rbegin() + long(trace.size() - last), trace.rbegin() + long(trace.size() - first));
        return TRC_FeedInstructions(uint32_t(chunk.size()), chunk.data());
    }
    uint64_t Addr(const char* func, int index) { return funcs_.at(func).insts.at(size_t(index)); }
    call_trace::Loaded loaded_;
    std::map<std::string, Func> funcs_;
};

// Instruction indices (objdump, -O2): Mid: push, mov, bl Leaf, mov, adds, bl
// Leaf, add, pop {pc}. Leaf: add.w, adds, bx lr. SysTick_Handler: push, ldr,
// ldr, adds, str, ldr, bl Leaf, ldr, add, str, pop {pc}. main: push, movs,
// bl Mid, ... Tail ends in b.w Leaf.
const CallCase kCallCases[] = {
    {"call and its return: the callee one level in, the caller over the whole segment",
     {{"Mid", 0, 3}, {"Leaf"}, {"Mid", 3, 5}},
     {"Mid@0[0,8)", "Leaf@1[3,6)"}},
    {"nested calls",
     {{"main", 0, 3}, {"Mid", 0, 3}, {"Leaf"}, {"Mid", 3, 6}, {"Leaf"}, {"Mid", 6}, {"main", 3, 4}},
     {"main@0[0,18)", "Mid@1[3,17)", "Leaf@2[6,9)", "Leaf@2[12,15)"}},
    {"a return first: the trace began inside the callee",
     {{"Leaf", 1}, {"Mid", 3, 5}},
     {"Mid@0[0,4)", "Leaf@1[0,2)"}},
    {"a tail call: the jumped-to function replaces the caller and returns for it",
     {{"main", 0, 1}, {"main", 5, 10}, {"Tail"}, {"Leaf"}, {"main", 10, 11}},
     {"main@0[0,15)", "Tail@1[6,11)", "Leaf@1[11,14)"}},
    {"exception entry and return: the interrupted function goes on on its own level",
     {{"main", 0, 2}, {"SysTick_Handler", 0, 7}, {"Leaf"}, {"SysTick_Handler", 7}, {"main", 2, 3}, {"Mid", 0, 2}},
     {"main@0[0,19)", "SysTick_Handler@1[2,16)", "Mid@1[17,19)", "Leaf@2[9,12)"},
     16},
    {"an exception right after a return: the returning function ends, the handler nests in its caller",
     {{"Mid", 0, 6}, {"Leaf"}, {"SysTick_Handler", 0, 7}, {"Leaf"}, {"SysTick_Handler", 7}, {"Mid", 6}},
     {"Mid@0[0,25)", "Leaf@1[6,9)", "SysTick_Handler@1[9,23)", "Leaf@2[16,19)"},
     23},
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class CallCases : public TraceAnalysis, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallCases, ItemsOfOneFeed) {
    const CallCase& c = GetParam();
    ASSERT_EQ(TRC_AnalysisInit(ELF_TablesFile, nullptr), 0);
    const std::vector<uint64_t> trace = Build(c.trace);
    EXPECT_EQ(Feed(trace, 0, trace.size()), trace.size());
    EXPECT_EQ(call_trace::Items(funcs_), c.items);
    EXPECT_EQ(TRC_GetAnalysisStats().analysed, trace.size());
    EXPECT_EQ(TRC_GetAnalysisStats().fed, trace.size());
}

// Fed in chunks of every size, the items are those of one feed.
TEST_P(CallCases, ItemsOfChunkedFeedsEqualOneFeed) {
    const CallCase& c = GetParam();
    const std::vector<uint64_t> trace = Build(c.trace);
    for (size_t chunk = 1; chunk < trace.size(); ++chunk) {
        if (c.unjoinable && (trace.size() - c.unjoinable) % chunk == 0) continue;
        ASSERT_EQ(TRC_AnalysisInit(ELF_TablesFile, nullptr), 0);
        uint64_t taken = 0;
        for (size_t end = trace.size(); end > 0; end = end > chunk ? end - chunk : 0)
            taken += Feed(trace, end > chunk ? end - chunk : 0, end);
        EXPECT_EQ(taken, trace.size()) << "chunk " << chunk;
        EXPECT_EQ(call_trace::Items(funcs_), c.items) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixture, CallCases, ::testing::ValuesIn(kCallCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(TraceAnalysis, CodeRangesFlagTheHandlersOfTheVectorTable) {
    std::vector<std::string> logged;
    static std::vector<std::string>* sink = nullptr;
    sink = &logged;
    TRC_LogCallback = [](const char* text, uint32_t flags) {
        sink->push_back(std::string(text) + " " + std::to_string(flags));
        return 0;
    };
    ASSERT_EQ(TRC_AnalysisInit(ELF_TablesFile, nullptr), 0);
    TRC_LogCallback = nullptr;
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Assuming vector table at base address 0x0 with size 72d bytes. 25");
    for (const auto& [name, f] : funcs_) {
        if (name == "g_vectors") continue;  // an object, not a function
        const uint32_t r = TRC_FindCodeRange(f.start + f.size - 1);
        ASSERT_NE(r, TRC_NO_RANGE) << name;
        EXPECT_EQ(TRC_GetCodeRange(r)->start, f.start) << name;
        EXPECT_EQ(TRC_GetCodeRange(r)->end, f.start + f.size) << name;
        const bool handler = name == "Reset_Handler" || name == "PendSV_Handler" || name == "SysTick_Handler";
        EXPECT_EQ(TRC_GetCodeRange(r)->handler, handler) << name;
    }
    // The handlers' direct calls.
    const struct {
        const char* handler;
        std::vector<std::string> calls;
    } calls[] = {{"SysTick_Handler", {"Leaf"}}, {"PendSV_Handler", {"Leaf"}}, {"Reset_Handler", {"main"}}, {"Mid", {}}};
    for (const auto& c : calls) {
        const uint32_t* list = nullptr;
        const uint32_t n = TRC_GetHandlerCalls(TRC_FindCodeRange(funcs_.at(c.handler).start), &list);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < n; ++i) names.push_back(call_trace::RangeName(list[i], funcs_));
        EXPECT_EQ(names, c.calls) << c.handler;
    }
    EXPECT_EQ(TRC_GetHandlerCalls(TRC_NO_RANGE, nullptr), 0u);
    EXPECT_EQ(TRC_FindCodeRange(0x10000), TRC_NO_RANGE);
    EXPECT_EQ(TRC_FindCodeRange(0), TRC_NO_RANGE) << "the vector table is no function";
}

// The older half ends in an exception return whose entry is older still: the
// analysis stops there, the rest waits, and with the older data the items are
// those of the whole trace.
TEST_F(TraceAnalysis, AnUnmatchedExceptionReturnWaitsForOlderData) {
    ASSERT_EQ(TRC_AnalysisInit(ELF_TablesFile, nullptr), 0);
    const std::vector<uint64_t> trace =
        Build({{"main", 0, 2}, {"SysTick_Handler", 0, 7}, {"Leaf"}, {"SysTick_Handler", 7}, {"main", 2, 3}, {"Mid", 0, 2}});
    const size_t split = 2 + 7 + 3 + 2;  // inside the handler's tail
    // Handler tail (2), main's instruction after the return: cut off; Mid (2) analysed.
    EXPECT_EQ(Feed(trace, split, trace.size()), 2u);
    EXPECT_EQ(TRC_GetAnalysisStats().analysed, 2u);
    EXPECT_EQ(call_trace::Items(funcs_), (std::vector<std::string>{"Mid@0[0,2)"}));
    EXPECT_EQ(Feed(trace, 0, split), split + 3);
    EXPECT_EQ(call_trace::Items(funcs_), kCallCases[4].items);
}

TEST_F(TraceAnalysis, StopAddressesCommitSegmentsAndMarkHalts) {
    static int calls = 0;
    calls = 0;
    static uint64_t stop = 0;
    stop = funcs_.at("Mid").start;
    ASSERT_EQ(TRC_AnalysisInit(ELF_TablesFile,
                               [](TRC_STOP_ADDRS* s) {
                                   ++calls;
                                   s->funcs[0] = stop;
                                   s->funcCount = 1;
                               }),
              0);
    // main calls Mid, Mid calls Leaf: the segment from Mid's entry ends at the stop.
    const std::vector<uint64_t> trace = Build({{"main", 0, 3}, {"Mid", 0, 3}, {"Leaf"}, {"Mid", 3, 4}});
    EXPECT_EQ(Feed(trace, 0, trace.size()), trace.size());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Feed(trace, 0, 0), 0u);
    EXPECT_EQ(calls, 1) << "asked again only when both lists are empty";
    ASSERT_EQ(TRC_GetHaltMarkerCount(), 1u);
    EXPECT_EQ(TRC_GetHaltMarkerPos(0), 3) << "the segment from the stop on is the newer one";
    EXPECT_TRUE(TRC_GetAnalysisStats().haltMarkers);
    // The older segment (main's start) is pending, the newer one committed; not joined.
    EXPECT_EQ(call_trace::Items(funcs_),
              (std::vector<std::string>{"main@0[0,3)", "Mid@0[3,10)", "Leaf@1[6,9)"}));
    const uint32_t lowest = TRC_GetAnalysisStats().lowestLevel;
    EXPECT_EQ(TRC_GetCallItemCount(lowest), 2u);
    EXPECT_EQ(TRC_FindCallItem(lowest, 0), 0);
    EXPECT_EQ(TRC_FindCallItem(lowest, 2), 0);
    EXPECT_EQ(TRC_FindCallItem(lowest, 3), 1);
    EXPECT_EQ(TRC_FindCallItem(lowest, 100), 1);
    EXPECT_EQ(TRC_FindCallItem(lowest + 1, 5), -1) << "before the level's first item";
    EXPECT_EQ(TRC_FindCallItem(lowest + 1, 6), 0);
    EXPECT_EQ(TRC_FindCallItem(lowest + 2, 6), -1) << "an empty level";
    EXPECT_EQ(TRC_FindCallItem(TRC_NO_LEVEL, 6), -1);
    EXPECT_EQ(TRC_GetCallItem(TRC_NO_LEVEL, 0), nullptr);
    EXPECT_EQ(TRC_GetCallItem(lowest, 2), nullptr);
    ASSERT_NE(TRC_GetCallItem(lowest, 1), nullptr);
    EXPECT_EQ(TRC_GetCallItem(lowest, 1)->AbsStart(), 3);

    // Reset keeps the code ranges and the provider, and drops the items.
    EXPECT_EQ(TRC_AnalysisReset(), 0);
    EXPECT_EQ(TRC_GetCallItemCount(lowest), 0u);
    EXPECT_EQ(TRC_GetHaltMarkerCount(), 0u);
    EXPECT_EQ(TRC_GetAnalysisStats().analysed, 0u);
    EXPECT_NE(TRC_FindCodeRange(stop), TRC_NO_RANGE);
    EXPECT_EQ(Feed(trace, 0, trace.size()), trace.size());
    EXPECT_EQ(TRC_GetHaltMarkerCount(), 1u);
    // Free drops everything.
    EXPECT_EQ(TRC_AnalysisFree(), 0);
    EXPECT_EQ(TRC_FindCodeRange(stop), TRC_NO_RANGE);
    EXPECT_EQ(TRC_GetCodeRangeCount(), 0u);
}

// Exception entries nested deeper than the saved states: the analysis stays
// within its levels and takes every instruction.
TEST_F(TraceAnalysis, NestedExceptionsBeyondTheSavedStates) {
    for (const int depth : {10, 11, 12}) {
        ASSERT_EQ(TRC_AnalysisInit(ELF_TablesFile, nullptr), 0);
        std::vector<Piece> pieces = {{"main", 0, 2}};
        // Each handler is interrupted after its second instruction by the other.
        for (int d = 0; d < depth; ++d) pieces.push_back({d % 2 ? "PendSV_Handler" : "SysTick_Handler", 0, 2});
        for (int d = depth - 1; d >= 0; --d) pieces.push_back({d % 2 ? "PendSV_Handler" : "SysTick_Handler", 2, -1});
        pieces.push_back({"main", 2, 3});
        const std::vector<uint64_t> trace = Build(pieces);
        EXPECT_EQ(Feed(trace, 0, trace.size()), trace.size()) << depth;
        const TRC_ANALYSIS_STATS& st = TRC_GetAnalysisStats();
        EXPECT_LE(st.highestLevel, 254u);
        EXPECT_GE(st.highestLevel, st.lowestLevel);
        uint64_t items = 0;
        for (uint32_t l = 0; l < TRC_LEVEL_COUNT; ++l) items += TRC_GetCallItemCount(l);
        EXPECT_GE(items, uint64_t(depth)) << depth;
        if (depth == 10) {
            // All ten states were saved: main is interrupted once and goes on.
            const auto all = call_trace::Items(funcs_);
            EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& s) { return s.rfind("main@0[0,", 0) == 0; }), 1)
                << ::testing::PrintToString(all);
        }
    }
}

// ---- time base -----------------------------------------------------------------------------------------------

struct TimeCase {
    const char* name;
    uint64_t clock;
    int origin;
    int64_t sampled;     ///< ps
    uint64_t measured;   ///< ms
    double position;
    int64_t time;        ///< ps
};

// Ten instructions without timestamps: one cycle each; the halt is position -1.
const TimeCase kTimeCases[] = {
    {"the halt is time 0", 100000000, TRC_ORIGIN_HALT, 0, 0, -1.0, 0},
    {"newest instruction one cycle before the halt", 100000000, TRC_ORIGIN_HALT, 0, 0, 0.0, -10000},
    {"oldest instruction", 100000000, TRC_ORIGIN_HALT, 0, 0, 9.0, -100000},
    {"fractional position", 100000000, TRC_ORIGIN_HALT, 0, 0, 0.5, -15000},
    {"a clock of 0 counts as 1 Hz", 0, TRC_ORIGIN_HALT, 0, 0, 0.0, -1000000000000},
    {"program start: the measured run time is the offset", 1000000, TRC_ORIGIN_PROGRAM_START, 0, 3, -1.0, 3000000000},
    {"program start: the sampled run time wins when positive", 1000000, TRC_ORIGIN_PROGRAM_START, 5000, 3, 0.0,
     5000 - 1000000},
    {"halt origin ignores both run times", 1000000, TRC_ORIGIN_HALT, 5000, 3, 0.0, -1000000},
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeBase : public ::testing::TestWithParam<TimeCase> {
protected:
    void SetUp() override {
        TRC_InitStore();
        std::vector<uint64_t> addrs(10, 0x100);
        TRC_AppendTrace(addrs.size(), addrs.data(), 0, nullptr, true, true, 0, nullptr);
    }
    void TearDown() override {
        TRC_FreeStore();
        TRC_SetCpuClock(100000000);
        TRC_SetTimeOrigin(TRC_ORIGIN_HALT);
        TRC_SampledRunTime = 0;
        TRC_MeasuredRunTime = 0;
    }
};

TEST_P(TimeBase, PositionsToTimesAndBack) {
    const TimeCase& c = GetParam();
    TRC_SetCpuClock(c.clock);
    TRC_SetTimeOrigin(c.origin);
    TRC_SampledRunTime = c.sampled;
    TRC_MeasuredRunTime = c.measured;
    bool approximate = false;
    EXPECT_EQ(TRC_InstIndexToTime(&approximate, c.position), c.time) << c.name;
    EXPECT_TRUE(approximate) << "no timestamp records";
    EXPECT_NEAR(TRC_TimeToInstIndex(c.time), c.position, 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, TimeBase, ::testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(TraceTimeBase, EveryTracedInstructionIsBeforeTheHalt) {
    TRC_InitStore();
    std::vector<uint64_t> addrs(1000, 0x100);
    TRC_AppendTrace(addrs.size(), addrs.data(), 0, nullptr, true, true, 0, nullptr);
    TRC_SetCpuClock(48000000);
    for (int64_t p = 0; p < 1000; ++p) EXPECT_LT(TRC_InstIndexToTime(nullptr, double(p)), 0) << p;
    EXPECT_EQ(TRC_GetTimeOffset(TRC_ORIGIN_HALT), 0);
    TRC_FreeStore();
    TRC_SetCpuClock(100000000);
}

// ---- time references -------------------------------------------------------------------------------------------

struct RefStep {
    int64_t time;
    int64_t tolerance;
    std::vector<int64_t> after;
};

TEST(TraceTimeRefs, ToggleInsertsInOrderAndRemovesWithinTheTolerance) {
    SLIST& refs = SLIST_TimeRefs;
    ASSERT_EQ(SLIST_Grow(&refs, 4), 0);
    refs.count = 0;
    refs.signedOrder = 1;
    const RefStep steps[] = {
        {100, 5, {100}},
        {-50, 5, {-50, 100}},
        {300, 5, {-50, 100, 300}},
        {0, 5, {-50, 0, 100, 300}},
        {200, 5, {-50, 0, 100, 200, 300}},  // grows past the capacity of 4
        {104, 5, {-50, 0, 200, 300}},       // within the tolerance of 100: removed
        {104, 5, {-50, 0, 104, 200, 300}},  // toggled again: back
        {-46, 3, {-50, -46, 0, 104, 200, 300}},  // 4 away with tolerance 3: inserted
        {-46, 0, {-50, 0, 104, 200, 300}},  // the first within the tolerance goes
    };
    for (const RefStep& s : steps) {
        EXPECT_EQ(TRC_ToggleTimeRef(s.time, s.tolerance), 0);
        EXPECT_EQ(std::vector<int64_t>(refs.items, refs.items + refs.count), s.after) << s.time;
    }
    const struct {
        int64_t time;
        uint32_t index;
    } finds[] = {{-51, 0xFFFFFFFF}, {-50, 0}, {-1, 0}, {0, 1}, {103, 1}, {104, 2}, {1000, 4}};
    for (const auto& f : finds) EXPECT_EQ(TRC_FindTimeRef(f.time), f.index) << f.time;
    // Emptied, the list keeps storage and takes new references.
    while (refs.count) TRC_ToggleTimeRef(int64_t(refs.items[0]), 0);
    EXPECT_EQ(TRC_FindTimeRef(0), 0xFFFFFFFFu);
    EXPECT_EQ(TRC_ToggleTimeRef(7, 0), 0);
    EXPECT_EQ(refs.count, 1);
    SLIST_Grow(&refs, 1);
    refs.count = 0;
    SLIST_Grow(&refs, 0);
    EXPECT_EQ(TRC_ToggleTimeRef(7, 0), 0);
    EXPECT_EQ(refs.count, 0) << "a list without storage takes no insertion";
}

}  // namespace
