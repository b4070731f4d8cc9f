/*
 * Picks and paints the coverage mark for one instruction or one source line. The profile's state
 * code is looked up first and selects an empty, single-colour or two-colour pixmap; the colours
 * are fetched from the preferences at each call, so a pixmap kept by a caller does not follow a
 * later colour change.
 */
#include "coverage_pixmaps.h"

#include "code_profile_analysis.h"
#include "gui_widgets.h"
#include "preference_colors.h"

namespace {

QPixmap Empty(int width, int height) {
    QPixmap p(width, height);
    p.fill(Qt::transparent);
    return p;
}

QPixmap Filled(int colorId, int width, int height) {
    QPixmap p(width, height);
    p.fill(GuiUtil::GetPreferenceColor(colorId));
    return p;
}

QPixmap TwoColors(bool coveredFirst, int width, int height) {
    const QColor covered = GuiUtil::GetPreferenceColor(CPA_COLOR_COVERED), uncovered = GuiUtil::GetPreferenceColor(CPA_COLOR_UNCOVERED);
    return coveredFirst ? GuiUtil::MakeTwoColorPixmap(covered, uncovered, width, height)
                        : GuiUtil::MakeTwoColorPixmap(uncovered, covered, width, height);
}

}  // namespace

QPixmap CPA_MakeInstCoveragePixmap(uint64_t addr, int width, int height) {
    const int state = CPA_GetInstState(addr);
    if (state == 0) return Empty(width, height);
    // Plain instructions that ran, and conditional ones that went both ways.
    if (state == 3 || CPA_IsInstCovered(addr)) return Filled(CPA_COLOR_COVERED, width, height);
    // Only an instruction that is not counted as covered gets here: state 2 puts the covered
    // colour first, any other state the uncovered one.
    return TwoColors(state == 2, width, height);
}

QPixmap CPA_MakeLineCoveragePixmap(uint64_t start, uint64_t end, int width, int height) {
    // Line states are numbered differently from instruction states: 2 means fully covered here,
    // but covered first in CPA_MakeInstCoveragePixmap.
    switch (CPA_GetLineCoverageState(start, end)) {
    case 1: return Filled(CPA_COLOR_UNCOVERED, width, height);
    case 2: return Filled(CPA_COLOR_COVERED, width, height);
    case 3: return TwoColors(true, width, height);
    case 4: return TwoColors(false, width, height);
    default: return Empty(width, height);
    }
}
