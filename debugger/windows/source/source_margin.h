#pragma once
/// The marks of one source-window row and the margin icons that follow from
/// them, without widgets: the window fills a `SidebarRowState` per visible row
/// from the breakpoint window, the call stack and the PC, and the two rule
/// tables below choose the breakpoint-column and PC-column icons.

#include <cstdint>

/// The margin's icon ids (keys of the side bar's icon table); 0 is no icon.
enum SIDEBAR_ICONS : int {
    ICON_NONE = 0,
    ICON_BP = 1,
    ICON_BP_DISABLED = 2,
    ICON_BP_LOC = 3,
    ICON_BP_LOC_DISABLED = 4,
    ICON_TP = 5,
    ICON_TP_DISABLED = 6,
    ICON_TP_ELSEWHERE = 7,
    ICON_TP_ELSEWHERE_DISABLED = 8,
    ICON_CODE_DOT = 9,
    ICON_FRAME_ARROW = 10,
    ICON_PC_ARROW = 11,
    ICON_TRACE_START = 12,
    ICON_TRACE_STOP = 13,
};

/// The image file of an icon id under ":/Resources/Icons/"; empty for 0 and unknown ids.
const char* SidebarIconFile(int icon);

/// The 32-bit word of margin marks of one row.
struct SidebarRowState {
    uint32_t word = 0;

    enum : uint32_t {
        IS_PC_ROW = 1u << 1,
        ADDR_BREAKPOINT_DISABLED = 1u << 2,  ///< the HAS_ADDR_BREAKPOINT one is disabled
        HAS_CODE = 1u << 3,
        BP_FROM_LOCATION = 1u << 4,
        TP_MARKER_ELSEWHERE = 1u << 5,
        IS_SELECTED_FRAME_ROW = 1u << 6,
        HAS_ADDR_BREAKPOINT = 1u << 7,
        TP_WITHOUT_LOCATION = 1u << 8,
        TP_STARTS_TRACE = 1u << 9,
    };
    static constexpr int kBpStateShift = 10;
    static constexpr int kTpStateShift = 18;

    bool Has(uint32_t bit) const { return (word & bit) != 0; }
    void Set(uint32_t bit, bool on) { word = on ? word | bit : word & ~bit; }
    uint8_t BpState() const { return uint8_t(word >> kBpStateShift); }
    uint8_t TpState() const { return uint8_t(word >> kTpStateShift); }
    void SetBpState(uint8_t state) { word = (word & ~(0xFFu << kBpStateShift)) | (uint32_t(state) << kBpStateShift); }
    void SetTpState(uint8_t state) { word = (word & ~(0xFFu << kTpStateShift)) | (uint32_t(state) << kTpStateShift); }
};

/// Breakpoint column: breakpoints first, then tracepoints, then the dot of a
/// line with code (none while the document has unsaved changes).
int SidebarLeftIcon(const SidebarRowState& state, bool modified);
/// PC column: the PC arrow (frame 0 selected) or the caller frame's arrow while
/// the target does not run, else the tracepoint's start or stop marker.
int SidebarRightIcon(const SidebarRowState& state, bool notRunning, int selectedFrame);
