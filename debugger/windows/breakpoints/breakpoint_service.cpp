/*
 * Passes questions and commands from other windows to the breakpoint window and keeps the hooks
 * the source window installs. Toggling creates the breakpoint window if needed; asking for an icon
 * or shifting lines does not, and does nothing useful without one.
 */
#include "breakpoint_service.h"

#include "action_invocation.h"
#include "bp_locations.h"
#include "breakpoint_actions.h"
#include "breakpoint_window.h"

namespace BreakpointService {

namespace {
SourceHooks& Hooks() {
    static SourceHooks hooks;
    return hooks;
}
}  // namespace

void SetSourceHooks(const SourceHooks& hooks) { Hooks() = hooks; }
const SourceHooks& GetSourceHooks() { return Hooks(); }

// Through the commands, as a click in the list does, so the console and the
// command log see the same as for a typed command.
void ToggleAtSrcLoc(const CSrcLoc& loc) {
    if (!BpIsValidSrcLoc(loc)) return;
    CBreakpointWindow* w = CBreakpointWindow::GetInstance();
    // Any state but off counts as set, so toggling a disabled point clears it.
    const bool set = w->GetBreakpointAtSrcLoc(loc).State != BP_STATE_OFF;
    RunAction(set ? ID_BREAK_CLEAR_ON_SRC : ID_BREAK_SET_ON_SRC, BpSrcLocPathText(loc));
}

void ToggleAtAddr(uint64_t addr) {
    CBreakpointWindow* w = CBreakpointWindow::GetInstance();
    // A missing breakpoint also matches off, so the negation is true only where a point really
    // exists.
    const bool set = !w->IsBreakpointSetAtAddr(addr, BP_STATE_OFF, BP_TYPE_ANY);
    RunAction(set ? ID_BREAK_CLEAR : ID_BREAK_SET, BpFullAddrText(addr));
}

QVariant IconAtSrcLoc(const CSrcLoc& loc) {
    CBreakpointWindow* w = CBreakpointWindow::Existing();
    return w ? w->GetBreakpointIconAtSrcLoc(loc) : QVariant();
}

QVariant IconAtAddr(uint64_t addr, bool bySrcLine) {
    CBreakpointWindow* w = CBreakpointWindow::Existing();
    return w ? w->GetBreakpointIcon(addr, bySrcLine) : QVariant();
}

void ShiftSrcBreakpoints(const CSrcLoc& from, int delta) {
    if (CBreakpointWindow* w = CBreakpointWindow::Existing()) w->ShiftSrcBreakpoints(from, delta);
}

}  // namespace BreakpointService

void NotifyBreakpointMarginsChanged() {
    // The hook is null until a source window installs one.
    if (auto changed = BreakpointService::GetSourceHooks().marginsChanged) changed();
}
