/*
 * Converts between a dialog's rectangle and an anchor: the nearest-anchor function reduces a
 * position to a point and two fractions, and the anchored-position function turns them back into a
 * corner, both using the same point function.
 */
#include "find_dialog_placement.h"

#include <cmath>
#include <cstdlib>

QPoint InstTrace_AnchorPoint(const QRect& r, int anchor) {
    switch (anchor) {
    case ITRACE_ANCHOR_TOP_RIGHT: return {r.right(), r.top()};
    case ITRACE_ANCHOR_BOTTOM_RIGHT: return {r.right(), r.bottom()};
    case ITRACE_ANCHOR_BOTTOM_LEFT: return {r.left(), r.bottom()};
    case ITRACE_ANCHOR_CENTRE: return {(r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2};
    default: return r.topLeft();
    }
}

ITRACE_ANCHOR InstTrace_NearestAnchor(const QRect& dialog, const QRect& parent) {
    ITRACE_ANCHOR best;
    int bestDistance = -1;
    for (int a = ITRACE_ANCHOR_TOP_LEFT; a <= ITRACE_ANCHOR_CENTRE; ++a) {
        const QPoint d = InstTrace_AnchorPoint(dialog, a) - InstTrace_AnchorPoint(parent, a);
        const int distance = std::abs(d.x()) + std::abs(d.y());
        // Strictly smaller distances replace the best, so the first of equals stays.
        if (bestDistance >= 0 && distance >= bestDistance) continue;
        bestDistance = distance;
        best.anchor = a;
        best.offsetX = parent.width() > 0 ? double(d.x()) / parent.width() : 0.0;
        best.offsetY = parent.height() > 0 ? double(d.y()) / parent.height() : 0.0;
    }
    return best;
}

QPoint InstTrace_AnchoredPos(const ITRACE_ANCHOR& a, const QRect& parent, const QRect& dialog) {
    const QPoint p = InstTrace_AnchorPoint(parent, a.anchor);
    // The anchor's place inside the dialog's own frame.
    const QPoint inside = InstTrace_AnchorPoint(QRect(QPoint(0, 0), dialog.size()), a.anchor);
    // Top right, offsetX -0.02, parent from 0 and 1000 wide, dialog 300 wide: 999 - 20 - 299 =
    // 680. The dialog's right edge lands at 979, 20 short of the parent's.
    return {int(std::lround(p.x() + parent.width() * a.offsetX - inside.x())),
            int(std::lround(p.y() + parent.height() * a.offsetY - inside.y()))};
}
