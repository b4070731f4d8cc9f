/*
 * Chooses the margin icons of a source row from its packed state word. Both choosers test their
 * conditions in order of priority and return at the first that holds, so moving a test changes
 * which mark wins when a row has several.
 */
#include "source_margin.h"

const char* SidebarIconFile(int icon) {
    // The icon id is the index, so the entries must stay in the order of SIDEBAR_ICONS and a new
    // id needs its entry at the same place.
    static const char* const files[] = {
        "",
        "breakpoint-11.png",
        "breakpoint-clear-11.png",
        "breakpoint-17.png",
        "breakpoint-disabled-17.png",
        "tracepoint-12.png",
        "tracepoint-disabled-12.png",
        "tracepoint-17.png",
        "tracepoint-disabled-16.png",
        "grey-dot-17.png",
        "arrow-pc-yellow-12.png",
        "arrow-pc-12.png",
        "play-12.png",
        "stop-12.png",
    };
    return icon >= 0 && icon < int(sizeof files / sizeof files[0]) ? files[icon] : "";
}

int SidebarLeftIcon(const SidebarRowState& s, bool modified) {
    // A row without code shows no mark, whatever its breakpoint bits say, unless the document is
    // modified.
    if (!s.Has(SidebarRowState::HAS_CODE) && !modified) return ICON_NONE;
    const bool fromLoc = s.Has(SidebarRowState::BP_FROM_LOCATION);
    const bool elsewhere = s.Has(SidebarRowState::TP_MARKER_ELSEWHERE);
    // States 1 and 2 are enabled and disabled; another value falls through to the later marks. A
    // word of 1032 is HAS_CODE (8) plus state 1 shifted by 10 (1024) and gives ICON_BP.
    if (s.BpState() == 1) return fromLoc ? ICON_BP_LOC : ICON_BP;
    if (s.BpState() == 2) return fromLoc ? ICON_BP_LOC_DISABLED : ICON_BP_DISABLED;
    if (s.Has(SidebarRowState::HAS_ADDR_BREAKPOINT))
        return s.Has(SidebarRowState::ADDR_BREAKPOINT_DISABLED) ? ICON_BP_LOC_DISABLED : ICON_BP_LOC;
    if (s.TpState() == 1) return elsewhere ? ICON_TP_ELSEWHERE : ICON_TP;
    if (s.TpState() == 2) return elsewhere ? ICON_TP_ELSEWHERE_DISABLED : ICON_TP_DISABLED;
    if (s.Has(SidebarRowState::TP_WITHOUT_LOCATION)) return ICON_TP_ELSEWHERE;
    return modified ? ICON_NONE : ICON_CODE_DOT;
}

int SidebarRightIcon(const SidebarRowState& s, bool notRunning, int selectedFrame) {
    // With a caller frame selected the PC row loses this arrow, and the row of the selected frame
    // gets its own from the next test.
    if (notRunning && s.Has(SidebarRowState::IS_PC_ROW) && selectedFrame == 0) return ICON_PC_ARROW;
    if (notRunning && s.Has(SidebarRowState::IS_SELECTED_FRAME_ROW)) return ICON_FRAME_ARROW;
    if (s.TpState() != 0 && !s.Has(SidebarRowState::TP_MARKER_ELSEWHERE))
        return s.Has(SidebarRowState::TP_STARTS_TRACE) ? ICON_TRACE_START : ICON_TRACE_STOP;
    return ICON_NONE;
}
