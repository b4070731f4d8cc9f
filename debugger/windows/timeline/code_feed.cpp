#include "code_feed.h"

#include <algorithm>

#include "sarray.h"
#include "trace_analysis.h"
#include "trace_store.h"

CodeFeedFn CodeFeedSink = TRC_FeedInstructions;

namespace {
// Static so that feeding allocates nothing: one slot for the PC, then a slice.
uint64_t CodeReadBuffer[kCodeFeedMax + 1];

constexpr int64_t kReadEveryMs = 5;
constexpr int64_t kRepaintEveryMs = 20;
constexpr int64_t kStatusEveryMs = 200;
constexpr int64_t kQuietAfterStepMs = 200;

// Trace-store entries already fed: the fed count less the PC of the first feed.
uint64_t DoneCount() {
    const uint64_t fed = TRC_GetAnalysisStats().fed;
    return fed >= 1 ? fed - 1 : 0;
}

uint64_t Available() { return TRC_Insts.count > 0 ? uint64_t(TRC_Insts.count) : 0; }
}  // namespace

uint64_t CodeFeedBacklog() {
    const uint64_t done = DoneCount(), available = Available();
    return available > done ? available - done : 0;
}

CodeFeedResult CodeFeedTick(CodeFeedState& s, const CodeFeedInputs& in) {
    CodeFeedResult r;
    const int64_t now = in.NowMs;
    if (in.SnapshotLoading) s.ReadSuspended = true;
    const bool quietAfterStep = now - s.LastStepDoneMs > kQuietAfterStepMs;
    if ((s.ResetRequested || Available() < DoneCount()) && quietAfterStep) {
        s.ResetRequested = false;
        TRC_AnalysisReset();
        s.RepaintPending = s.StatusPending = true;
        r.Reset = true;
    }
    if (Available() > DoneCount() && in.Visible && !s.ReadSuspended && now - s.LastReadMs > kReadEveryMs &&
        quietAfterStep) {
        const uint64_t fed = TRC_GetAnalysisStats().fed;
        const uint64_t done = DoneCount(), available = Available();
        // The item limit comes from the host interface; the buffer bounds it too.
        const uint64_t limit = std::min<uint64_t>(in.ItemLimit, kCodeFeedMax);
        const uint64_t n = available > done ? std::min(available - done, limit) : 0;
        if (n > 0 && fed == 0) {
            CodeReadBuffer[0] = in.Pc;
            SARRAY_GetRange(&TRC_Insts, 0, int64_t(n), &CodeReadBuffer[1]);
            CodeFeedSink(uint32_t(n + 1), CodeReadBuffer);
            r.Fed = uint32_t(n + 1);
        } else if (n > 0) {
            SARRAY_GetRange(&TRC_Insts, int64_t(fed - 1), int64_t(n), CodeReadBuffer);
            CodeFeedSink(uint32_t(n), CodeReadBuffer);
            r.Fed = uint32_t(n);
        }
        s.LastReadMs = now;
        s.RepaintPending = s.StatusPending = true;
        r.Read = true;
    }
    if (s.RepaintPending && now - s.LastRepaintMs > kRepaintEveryMs) {
        s.LastRepaintMs = now;
        s.RepaintPending = false;
        r.Repaint = true;
    }
    if (s.StatusPending && now - s.LastStatusMs > kStatusEveryMs) {
        s.LastStatusMs = now;
        s.StatusPending = false;
        r.Status = true;
    }
    return r;
}
