#include "snapshot_progress.h"

SNAP_PROGRESS SNAP_Progress = {0, 0.0, 0, nullptr};

int SNAP_ReportProgress(uint64_t count) {
    SNAP_PROGRESS& p = SNAP_Progress;
    if (p.expectedTotal == 0) return 0;  // no save or load under way
    p.accumulated += static_cast<double>(count) * 100.0 / static_cast<double>(p.expectedTotal);
    if (p.accumulated - 1.0 > static_cast<double>(p.lastReported)) {
        p.lastReported = static_cast<uint32_t>(p.accumulated);
        if (p.show) p.show(p.lastReported);
    }
    return 0;
}
