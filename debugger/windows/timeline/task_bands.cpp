#include "task_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "saturating_cast.h"

namespace {
// The last task starting at or before position p; -1 when none does.
int64_t TaskAt(const TaskBandInput& in, int64_t p) {
    int64_t lo = 0, hi = in.recordCount;  // first record starting after p
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (in.recordPos(mid) <= p)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}
}  // namespace

TaskBandLayout LayoutTaskBands(const TaskBandInput& in) {
    TaskBandLayout out;
    if (in.recordCount < 2) return out;
    out.drawn = true;
    const double pw = in.pixelWidth == 0 ? 1 : in.pixelWidth;
    const auto x = [&](int64_t t) { return double(t - in.viewportLeft) / pw + in.plotLeft; };
    const auto timeAt = [&](int column) {
        return in.viewportLeft + SaturatingCast<int64_t>(double(column - in.plotLeft) * pw);
    };
    const double xs = x(in.dataLeft), xe = x(in.dataRight);
    out.backgroundLeft = SaturatingCast<int>(xs);
    out.backgroundRight = SaturatingCast<int>(std::trunc(xs) + std::trunc(xe - xs) - 1);
    const int64_t start = std::max<int64_t>(in.positionAt(timeAt(0)), 0);
    const double right = double(in.widgetWidth);
    const double c0 = std::min(std::max(xs, 0.0), right), c1 = std::min(std::max(xe, 0.0), right);
    int64_t prev = -1;
    for (int i = int(std::trunc(c0)); i < c1; ++i) {
        const int64_t b = TaskAt(in, in.positionAt(timeAt(i)));
        if (b != prev && b >= 0 && i != int(std::trunc(c0))) {
            const int64_t s = in.recordPos(b);
            const int64_t e = b + 1 < in.recordCount ? in.recordPos(b + 1) : in.positionCount;
            const int64_t ts = in.itemTime(double(s)), te = in.itemTime(double(e));
            if (double(std::llabs(ts - te)) >= pw) {
                const int64_t l = std::max(ts, in.dataLeft), r = std::min(te, in.dataRight);
                out.bands.append({x(l), x(r), (in.recordCount - b) % 2 == 0});
            }
            if (s >= start && (out.switchXs.isEmpty() || std::abs(out.switchXs.last() - i) >= 4)) out.switchXs.append(i);
        }
        prev = b;
    }
    return out;
}

QList<int> TaskSwitchLabels(const QList<int>& xs, int boxWidth, int* labelWidth) {
    QList<int> drawn;
    for (qsizetype i = 0; i < xs.size(); ++i) {
        const bool leftFree = i == 0 || std::abs(xs[i] - xs[i - 1]) > *labelWidth;
        const bool rightFree = i + 1 == xs.size() || std::abs(xs[i] - xs[i + 1]) > *labelWidth;
        if (leftFree && rightFree) {
            drawn.append(int(i));
            *labelWidth = boxWidth;
        }
    }
    return drawn;
}
