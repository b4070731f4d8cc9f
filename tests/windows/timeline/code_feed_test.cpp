// The code pane's feeding of the trace analysis, driven with an injected clock:
// slices bounded by the item limit and by the buffer, the PC in front of the
// first feed, the read, repaint and status throttles, the quiet time after a
// step, and the reset when the trace shrinks or a reset is asked for.
#include <gtest/gtest.h>

#include <vector>

#include "code_feed.h"
#include "trace_analysis.h"
#include "trace_store.h"

namespace {

std::vector<std::vector<uint64_t>> g_feeds;

uint64_t Recorder(uint32_t count, const uint64_t* addresses) {
    g_feeds.emplace_back(addresses, addresses + count);
    return TRC_FeedInstructions(count, addresses);
}

class CodeFeed : public ::testing::Test {
protected:
    void SetUp() override {
        TRC_InitStore();
        TRC_AnalysisFree();
        TRC_AnalysisReset();
        g_feeds.clear();
        CodeFeedSink = Recorder;
    }
    void TearDown() override {
        CodeFeedSink = TRC_FeedInstructions;
        TRC_AnalysisReset();
        TRC_FreeStore();
    }
    // A trace of n instructions, newest first, each address telling its position.
    static std::vector<uint64_t> Trace(size_t n) {
        std::vector<uint64_t> a(n);
        for (size_t i = 0; i < n; ++i) a[i] = 0x20000000 + 2 * i;
        EXPECT_EQ(TRC_AppendTrace(n, a.data(), 0, nullptr, true, false, 0, nullptr), n);
        return a;
    }
    CodeFeedState state;
};

TEST_F(CodeFeed, FourHundredFiftyThousandInSlicesWithThePcFirst) {
    const std::vector<uint64_t> trace = Trace(450000);
    CodeFeedInputs in;
    in.Pc = 0x08000123;
    // Ticks 5 ms apart do not read; strictly more than 5 ms apart do.
    const struct {
        int64_t now;
        uint32_t fed;
    } ticks[] = {{1000, 200001}, {1005, 0}, {1006, 200000}, {1012, 50000}, {1100, 0}};
    for (const auto& t : ticks) {
        in.NowMs = t.now;
        EXPECT_EQ(CodeFeedTick(state, in).Fed, t.fed) << "at " << t.now;
    }
    ASSERT_EQ(g_feeds.size(), 3u);
    EXPECT_EQ(g_feeds[0].front(), 0x08000123u);
    std::vector<uint64_t> joined(g_feeds[0].begin() + 1, g_feeds[0].end());
    for (size_t f = 1; f < g_feeds.size(); ++f) joined.insert(joined.end(), g_feeds[f].begin(), g_feeds[f].end());
    EXPECT_EQ(joined, trace);
    EXPECT_EQ(TRC_GetAnalysisStats().fed, 450001u);
    EXPECT_EQ(CodeFeedBacklog(), 0u);
}

TEST_F(CodeFeed, TheItemLimitAndTheBufferBoundASlice) {
    Trace(300000);
    CodeFeedInputs in;
    in.NowMs = 1000;
    in.ItemLimit = 1000;
    EXPECT_EQ(CodeFeedTick(state, in).Fed, 1001u);
    // A host interface that claims more than the buffer holds is held to the buffer.
    in.NowMs = 1010;
    in.ItemLimit = 0xFFFFFFFFu;
    EXPECT_EQ(CodeFeedTick(state, in).Fed, kCodeFeedMax);
}

TEST_F(CodeFeed, NothingIsReadWhileHiddenSuspendedOrRightAfterAStep) {
    Trace(10);
    CodeFeedInputs in;
    in.NowMs = 1000;
    in.Visible = false;
    EXPECT_FALSE(CodeFeedTick(state, in).Read);
    in.Visible = true;
    state.LastStepDoneMs = 900;  // 100 ms before: neither read nor reset
    state.ResetRequested = true;
    CodeFeedResult r = CodeFeedTick(state, in);
    EXPECT_FALSE(r.Read);
    EXPECT_FALSE(r.Reset);
    in.NowMs = 1101;  // more than 200 ms after the step
    r = CodeFeedTick(state, in);
    EXPECT_TRUE(r.Reset);
    EXPECT_EQ(r.Fed, 11u);
    // A snapshot load suspends feeding until the window lifts it.
    Trace(5);
    in.NowMs = 1200;
    in.SnapshotLoading = true;
    EXPECT_FALSE(CodeFeedTick(state, in).Read);
    in.SnapshotLoading = false;
    in.NowMs = 1300;
    EXPECT_FALSE(CodeFeedTick(state, in).Read);
    state.ReadSuspended = false;
    in.NowMs = 1400;
    EXPECT_TRUE(CodeFeedTick(state, in).Read);
}

TEST_F(CodeFeed, AShrunkTraceStartsOverFromTheNewest) {
    Trace(100);
    CodeFeedInputs in;
    in.NowMs = 1000;
    EXPECT_EQ(CodeFeedTick(state, in).Fed, 101u);
    TRC_FreeStore();
    const std::vector<uint64_t> shorter = Trace(40);
    in.NowMs = 1010;
    const CodeFeedResult r = CodeFeedTick(state, in);
    EXPECT_TRUE(r.Reset);
    EXPECT_EQ(r.Fed, 41u);
    EXPECT_EQ(std::vector<uint64_t>(g_feeds.back().begin() + 1, g_feeds.back().end()), shorter);
}

TEST_F(CodeFeed, RepaintAndStatusThrottles) {
    Trace(1000);
    CodeFeedInputs in;
    in.ItemLimit = 100;
    // now: read?, repaint?, status?  Repaints more than 20 ms apart, status more than 200 ms.
    const struct {
        int64_t now;
        bool read, repaint, status;
    } ticks[] = {
        {1000, true, true, true}, {1010, true, false, false}, {1021, true, true, false},
        {1041, true, false, false}, {1042, false, true, false}, {1201, true, true, true},
    };
    for (const auto& t : ticks) {
        in.NowMs = t.now;
        const CodeFeedResult r = CodeFeedTick(state, in);
        EXPECT_EQ(r.Read, t.read) << t.now;
        EXPECT_EQ(r.Repaint, t.repaint) << t.now;
        EXPECT_EQ(r.Status, t.status) << t.now;
    }
}

TEST_F(CodeFeed, AnEmptyTraceReadsNothing) {
    CodeFeedInputs in;
    in.NowMs = 5000;
    const CodeFeedResult r = CodeFeedTick(state, in);
    EXPECT_FALSE(r.Read);
    EXPECT_EQ(r.Fed, 0u);
    EXPECT_TRUE(g_feeds.empty());
}

}  // namespace
