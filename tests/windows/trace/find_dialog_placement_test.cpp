// The find dialog's place beside the main window: the nearest of five anchor
// points and the position that keeps it there when the main window changes.

#include <gtest/gtest.h>

#include "find_dialog_placement.h"

namespace {

TEST(FindDialogPlacement, NearestAnchorAndItsOffset) {
    const QRect parent(0, 0, 1000, 800);
    const struct {
        QRect dialog;
        int anchor;
        double x, y;
    } cases[] = {
        {QRect(10, 20, 300, 400), ITRACE_ANCHOR_TOP_LEFT, 0.01, 0.025},
        {QRect(690, 10, 300, 400), ITRACE_ANCHOR_TOP_RIGHT, -0.01, 0.0125},      // right edge 989 vs 999
        {QRect(700, 390, 300, 400), ITRACE_ANCHOR_BOTTOM_RIGHT, 0.0, -0.0125},   // bottom 789 vs 799
        {QRect(0, 400, 300, 400), ITRACE_ANCHOR_BOTTOM_LEFT, 0.0, 0.0},
        {QRect(350, 200, 300, 400), ITRACE_ANCHOR_CENTRE, 0.0, 0.0},
        // Outside the parent, beyond its top-right corner.
        {QRect(1100, -500, 300, 400), ITRACE_ANCHOR_TOP_RIGHT, 0.4, -0.625},
    };
    for (const auto& c : cases) {
        const ITRACE_ANCHOR a = InstTrace_NearestAnchor(c.dialog, parent);
        EXPECT_EQ(a.anchor, c.anchor) << c.dialog.x() << "," << c.dialog.y();
        EXPECT_DOUBLE_EQ(a.offsetX, c.x) << c.anchor;
        EXPECT_DOUBLE_EQ(a.offsetY, c.y) << c.anchor;
        // Put back at the same parent: the same place.
        EXPECT_EQ(InstTrace_AnchoredPos(a, parent, c.dialog), c.dialog.topLeft()) << c.anchor;
    }
    // Equally near to two points: the first in the order wins.
    EXPECT_EQ(InstTrace_NearestAnchor(QRect(0, 0, 1000, 800), parent).anchor, ITRACE_ANCHOR_TOP_LEFT);
}

TEST(FindDialogPlacement, FollowsTheParentAtTheSameFraction) {
    const QRect dialog(690, 10, 300, 400);  // near the top-right corner
    const ITRACE_ANCHOR a = InstTrace_NearestAnchor(dialog, QRect(0, 0, 1000, 800));
    // The parent moved and grew: the dialog keeps to its top-right corner, 1 % of
    // the width left of it and 1.25 % of the height below.
    const QRect moved(200, 100, 2000, 1600);
    const QPoint at = InstTrace_AnchoredPos(a, moved, dialog);
    EXPECT_EQ(at + QPoint(299, 0), QPoint(moved.right() - 20, moved.top() + 20));
}

}  // namespace
