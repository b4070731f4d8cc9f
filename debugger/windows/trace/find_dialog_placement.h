#pragma once
/// Where the find dialog stands relative to the main window, free of widgets:
/// it keeps to the nearest of five points of its parent (the four corners and
/// the centre) at the same fraction of the parent's size, so it moves along
/// when the parent moves or is resized. Rectangles are in the parent's
/// coordinates (the dialog's frame geometry mapped there).

#include <QPoint>
#include <QRect>

enum ITRACE_ANCHOR_POINT : int {
    ITRACE_ANCHOR_TOP_LEFT = 0,
    ITRACE_ANCHOR_TOP_RIGHT = 1,
    ITRACE_ANCHOR_BOTTOM_RIGHT = 2,
    ITRACE_ANCHOR_BOTTOM_LEFT = 3,
    ITRACE_ANCHOR_CENTRE = 4,
};

struct ITRACE_ANCHOR {
    int anchor = ITRACE_ANCHOR_TOP_LEFT;
    double offsetX = 0, offsetY = 0;  ///< fractions of the parent's width and height; (0, 0): never placed
};

/// One of the five points of a rectangle (the centre with integer halves).
QPoint InstTrace_AnchorPoint(const QRect& r, int anchor);
/// The parent's point nearest (Manhattan distance) to the dialog's corresponding
/// point, ties to the first in the order above, and the dialog's offset from it.
ITRACE_ANCHOR InstTrace_NearestAnchor(const QRect& dialog, const QRect& parent);
/// The top-left corner that puts a dialog frame of that size at the anchor.
QPoint InstTrace_AnchoredPos(const ITRACE_ANCHOR& a, const QRect& parent, const QRect& dialog);
