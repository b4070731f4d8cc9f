#pragma once
/// The code pane's share of the timeline's update cycle: newly traced
/// instructions are fed into the trace analysis in slices, newest first, with
/// the current PC in front of the very first feed. Every throttle compares the
/// caller's millisecond clock with the time of its last action, so the cycle
/// can be driven with any clock. Widget-free; GUI thread only.
#include <cstdint>

/// Addresses one feed takes at most (the buffer holds one more for the PC).
constexpr uint32_t kCodeFeedMax = 200000;

struct CodeFeedState {
    int64_t LastReadMs = 0;
    int64_t LastRepaintMs = 0;
    int64_t LastStatusMs = 0;
    int64_t LastStepDoneMs = 0;
    bool RepaintPending = false;
    bool StatusPending = false;
    bool ReadSuspended = false;  ///< a snapshot is being loaded; until it is loaded
    bool ResetRequested = false;
};

/// What the cycle sees of the world at one tick.
struct CodeFeedInputs {
    int64_t NowMs = 0;
    bool Visible = true;
    bool SnapshotLoading = false;
    uint64_t Pc = ~0ull;              ///< the device's PC; all ones when none is valid
    uint32_t ItemLimit = kCodeFeedMax;  ///< the host interface's trace item limit
};

/// What one tick did.
struct CodeFeedResult {
    bool Reset = false;    ///< the analysis was reset: feeding starts again from the newest
    uint32_t Fed = 0;      ///< addresses fed (the PC included)
    bool Read = false;     ///< new instructions were fed
    bool Repaint = false;  ///< the pane should be repainted now
    bool Status = false;   ///< the status text should be announced now
};

/// The analysis' feeder; tests put a recorder in front of the real one.
using CodeFeedFn = uint64_t (*)(uint32_t count, const uint64_t* addresses);
extern CodeFeedFn CodeFeedSink;

/// One tick of the code pane: reset when asked or when the trace shrank, then
/// at most one slice of new instructions, with the repaint and status throttles.
CodeFeedResult CodeFeedTick(CodeFeedState& state, const CodeFeedInputs& in);

/// Instructions the trace holds that the analysis has not been fed yet.
uint64_t CodeFeedBacklog();
