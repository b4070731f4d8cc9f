#pragma once
/// One time axis for the timeline's three panes. The data and power panes keep
/// sample times relative to their first sample, the code pane instruction
/// positions of the trace; here each pane's duration is measured and the panes
/// are placed so that their last records meet at one reference end (plus each
/// sampling pane's own user offset). All times are picoseconds; GUI thread only.
#include <cstdint>

enum PaneKind : int { PANE_DATA = 0, PANE_POWER = 1, PANE_CODE = 2 };

/// Where the panes lie on the common axis.
struct PaneAlignment {
    int64_t Starts[3] = {0, 0, 0};  ///< data, power, code start, relative to MinStart
    int64_t MinStart = 0;           ///< the earliest absolute start
    int64_t MaxEnd = 0;             ///< the latest absolute end
    int64_t DataStart = 0;          ///< absolute start of the data pane (its sample 0)
    int64_t PowerStart = 0;         ///< absolute start of the power pane
    int64_t SampledRunTime = 0;     ///< the longer of the data and power durations
};

/// The arithmetic of the alignment on given durations: offsets are the data and the
/// power pane's user offsets, origin the time origin (0 "CPU Halt", 1 "Program
/// Start"), runMs the measured run time used under "Program Start" without samples.
PaneAlignment ComputePaneAlignment(int64_t dataDuration, int64_t powerDuration, int64_t codeDuration,
                                   const int64_t offsets[2], int origin, uint64_t runMs);

/// The duration of a pane from its first record to its last; 0 for an unknown kind.
int64_t GetPaneDuration(int kind);

/// Aligns the panes on the stores' current contents with the time origin of the
/// trace, and leaves behind the sampling panes' offsets (`DataTimeOffset`,
/// `PowerTimeOffset`) and the sampled run time the trace's time base uses.
PaneAlignment AlignPaneTimes(const int64_t offsets[2]);

/// Clamps a requested time window [*left, *right] to the aligned panes (the unset
/// markers INT64_MIN + 1 and INT64_MAX take the whole axis) and gives the pane's
/// relative start when paneStart is not null.
void ClampToAlignment(const PaneAlignment& a, int kind, int64_t* left, int64_t* right, int64_t* paneStart);

/// A value range that is never empty: [v, v + 1] when both ends are equal.
void WidenValueRange(double* minValue, double* maxValue);
