#pragma once
/// Progress of the current snapshot save or load. Writers and readers of session-file
/// sections report the bytes they handled; the owner of the save or load sets the
/// expected total and the function that shows the percentage.

#include <cstdint>

struct SNAP_PROGRESS {
    uint64_t expectedTotal;        ///< bytes the whole save or load is expected to handle
    double accumulated;            ///< percentage reached so far
    uint32_t lastReported;         ///< last whole percentage passed on
    void (*show)(uint32_t percent);  ///< receiver of new percentages, may be null
};

extern SNAP_PROGRESS SNAP_Progress;

/// Adds count * 100 / expected total to the percentage and reports a new whole
/// percentage once it has passed the last one by more than 1. Always 0.
int SNAP_ReportProgress(uint64_t count);
