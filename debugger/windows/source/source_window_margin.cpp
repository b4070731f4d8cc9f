// The source window's margin: each row's addresses, breakpoint and profile state
// and icons, and what a click on it does.
#include "action_ids.h"
#include "action_invocation.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "call_stack.h"
#include "code_profile_window.h"
#include "elfw_file_queries.h"
#include "elfw_inst_queries.h"
#include "gui_actions.h"
#include "side_bar.h"
#include "source_breakpoints.h"
#include "source_editor.h"
#include "source_margin.h"
#include "source_window.h"

// Both passes walk the rows visible in the editor and hand the side bar parallel lists keyed by
// the row on screen, counted from 0 at the top. The icon pass asks GetSidebarRowState for a word
// of flags per document row and turns it into a left and a right icon. A click comes back as a
// screen row, and OnSidebarClicked adds the first visible line to find the document row again.
// Scrolling therefore makes the lists stale until they are built anew.
void CSourceWindow::UpdateSidebar() {
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
}

void CSourceWindow::ClearSidebar() { sideBar_->Clear(); }

// The margin's rows are the editor's rows.
void CSourceWindow::FitSidebarRows() {
    sideBar_->SetRowHeight(editor_->GetLineHeight());
    // Keeps the icons of neighbouring rows apart: lines of 16 pixels get icons of 11.
    sideBar_->SetIconSize(editor_->GetLineHeight() - 5);
}

// The range follows the number of rows and their height, so the row size is fitted before the
// contents are rebuilt.
void CSourceWindow::OnVerticalScrollbarRangeChanged() {
    FitSidebarRows();
    UpdateSidebar();
}

void CSourceWindow::UpdateCodeProfile() {
    const QList<AddrRange> ranges = ELFW_GetFileAddrRanges(activeFile_);
    // Nothing to register and nothing registered before: no window is made for it.
    if (ranges.isEmpty() && !CCodeProfileWindow::Existing()) return;
    CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
    // An empty list is passed on too once the window exists, so that it replaces the ranges this
    // source window registered for its previous file.
    window->Model()->SetWindowRanges(this, ranges);
    window->Model()->UpdateProfiledRanges();
    window->Repaint();
}

void CSourceWindow::UpdateSidebarRowAddrs() {
    QList<int> rows;
    QList<uint64_t> starts, ends;
    const int height = std::max(editor_->GetLineHeight(), 1);
    const int first = editor_->FirstVisibleLine();
    // Rounded up so that a partly visible last row counts: 100 pixels with rows of 16 give (100 +
    // 15) / 16 = 7.
    const int visible = (editor_->height() + height - 1) / height;
    for (int i = 0; i < visible && first + i < editor_->GetViewLineCount(); ++i) {
        const int row = first + i;
        const SRC_VIEW_LINE& line = editor_->GetViewLine(row);
        // A source row starts at its first code address, an instruction row at its own. Rows
        // without an address are left out of the lists.
        const uint64_t start = line.isSource ? editor_->FirstCodeAddr(row) : line.address;
        if (start == kSourceNoAddr) continue;
        // Stays equal to start for instruction rows; source rows widen it below.
        uint64_t end = start;
        if (line.isSource) {
            const QList<uint64_t> addrs = ELFW_GetInstAddrsBySrcLoc(CSrcLoc{editor_->GetFileNo(), uint32_t(line.lineNumber), 0, 0});
            const uint64_t last = addrs.isEmpty() ? start : addrs.last();
            // The end lies just past the last instruction: one of 2 bytes at 0x1004 gives 0x1006.
            end = last + CORE_GetInstSize(last);
        }
        rows.append(i);
        starts.append(start);
        ends.append(end);
    }
    // Called even with empty lists, so that addresses of rows no longer shown go away.
    sideBar_->SetRowAddrs(rows, starts, ends);
}

uint32_t CSourceWindow::GetSidebarRowState(int row) {
    SidebarRowState state;
    if (row < 0 || row >= editor_->GetViewLineCount()) return 0;
    const SRC_VIEW_LINE& line = editor_->GetViewLine(row);
    const bool modified = IsDocumentModified(activeFile_);
    ISourceBreakpoints* points = SourceBreakpoints();
    const CCallStack* stack = CCallStack::GetInstance();
    const int selected = stack->selectedFrame;
    if (line.isSource) {
        const bool hasCode = editor_->LineHasCode(row);
        state.Set(SidebarRowState::HAS_CODE, hasCode);
        // A line without code normally ends here with no further flags. In a modified document it
        // goes on, so its breakpoints and tracepoints are still looked up.
        if (!hasCode && !modified) return state.word;
        const CSrcLoc loc{activeFile_, uint32_t(line.lineNumber), 0, 0};
        const SrcPointMarks bp = points->BreakpointAtSrcLoc(loc);
        const SrcPointMarks tp = points->TracepointAtSrcLoc(loc);
        // Index 0 gets no selected-frame mark; the PC row has its own flag.
        if (selected > 0) {
            const CSrcLoc frameLoc = stack->GetSelectedFrame().GetSrcLoc();
            state.Set(SidebarRowState::IS_SELECTED_FRAME_ROW, frameLoc.file == loc.file && frameLoc.line == loc.line);
        }
        // With the line expanded, the PC mark belongs to the instruction row unless the PC is at
        // the line's first address. For code at 0x100 and 0x102, a PC of 0x102 marks the
        // instruction and 0x100 marks the source row.
        const bool pcOnInstRow = line.expanded && editor_->FirstCodeAddr(row) != PcAddr;
        state.Set(SidebarRowState::IS_PC_ROW,
                  !pcOnInstRow && PcLoc.IsValid() && loc.IsValid() && PcLoc.file == loc.file && PcLoc.line == loc.line);
        const uint8_t onLine = points->AddrBreakpointOnSrcLine(loc).state;
        state.Set(SidebarRowState::HAS_ADDR_BREAKPOINT, onLine != 0);
        state.Set(SidebarRowState::ADDR_BREAKPOINT_DISABLED, onLine == BP_STATE_DISABLED);
        const bool tpNoLoc = !tp.loc.IsValid();
        state.Set(SidebarRowState::TP_WITHOUT_LOCATION, tp.state != 0 && tpNoLoc);
        // State 4 is shown as state 1 on source rows; instruction rows pass their state on
        // unchanged.
        state.SetBpState(bp.state == 4 ? 1 : bp.state);
        state.SetTpState(tp.state);
        state.Set(SidebarRowState::TP_STARTS_TRACE, tp.operation == 0);
        state.Set(SidebarRowState::TP_MARKER_ELSEWHERE, tpNoLoc);
        return state.word;
    }
    const uint64_t a = line.address;
    if (a == kSourceNoAddr) return 0;
    const SrcPointMarks bp = points->BreakpointAtAddr(a);
    const SrcPointMarks tp = points->TracepointAtAddr(a);
    state.Set(SidebarRowState::HAS_CODE, true);
    if (selected > 0) {
        const CCallFrame& frame = stack->GetSelectedFrame();
        // The frame's PC is compared only when its state says it is valid.
        state.Set(SidebarRowState::IS_SELECTED_FRAME_ROW, frame.pcState == FRAME_VALID && frame.PC == a);
    }
    state.Set(SidebarRowState::BP_FROM_LOCATION, bp.fromLocation);
    // The sense is reversed from source rows: there the flag means that the tracepoint has no
    // valid location, here that it has one.
    state.Set(SidebarRowState::TP_MARKER_ELSEWHERE, tp.state != 0 && tp.loc.IsValid());
    // Complements pcOnInstRow in the source branch, so that the line and its first instruction are
    // not both marked.
    state.Set(SidebarRowState::IS_PC_ROW, line.ownerDistance > 1 && a == PcAddr);
    state.SetBpState(bp.state);
    state.SetTpState(tp.state);
    state.Set(SidebarRowState::TP_STARTS_TRACE, tp.operation == 0);
    return state.word;
}

void CSourceWindow::UpdateSidebarIcons() {
    // Breakpoint changes repaint the margin, once the breakpoint window exists.
    if (CBreakpointWindow* bp = CBreakpointWindow::Existing(); bp && !watchedBreakpoints_) {
        // Remembering the model makes the connections happen once; otherwise each refresh would
        // add five more and a single change would run this method many times.
        watchedBreakpoints_ = bp->BreakpointsModel();
        // Queued, so the margin reads the model after the change has finished and not from inside
        // the signal.
        connect(watchedBreakpoints_, &QAbstractItemModel::modelReset, this, &CSourceWindow::UpdateSidebarIcons,
                Qt::QueuedConnection);
        connect(watchedBreakpoints_, &QAbstractItemModel::layoutChanged, this, &CSourceWindow::UpdateSidebarIcons,
                Qt::QueuedConnection);
        connect(watchedBreakpoints_, &QAbstractItemModel::dataChanged, this, &CSourceWindow::UpdateSidebarIcons,
                Qt::QueuedConnection);
        connect(watchedBreakpoints_, &QAbstractItemModel::rowsInserted, this, &CSourceWindow::UpdateSidebarIcons,
                Qt::QueuedConnection);
        connect(watchedBreakpoints_, &QAbstractItemModel::rowsRemoved, this, &CSourceWindow::UpdateSidebarIcons,
                Qt::QueuedConnection);
    }
    QList<int> rows, left, right;
    const int height = editor_->GetLineHeight();
    // Without a usable line height no rows can be placed, so the icons are cleared.
    if (height < 0) {
        sideBar_->SetRowIcons(rows, left, right);
        return;
    }
    const bool notRunning = TargetNotRunning();
    const bool modified = IsDocumentModified(activeFile_);
    const int selected = CCallStack::GetInstance()->selectedFrame;
    const int first = editor_->FirstVisibleLine();
    const int visible = (editor_->height() + std::max(height, 1) - 1) / std::max(height, 1);
    for (int i = 0; i < visible && first + i < editor_->GetViewLineCount(); ++i) {
        SidebarRowState state;
        state.word = GetSidebarRowState(first + i);
        const int l = SidebarLeftIcon(state, modified);
        const int r = SidebarRightIcon(state, notRunning, selected);
        // Rows with neither icon are left out. A row with just one keeps ICON_NONE for the other
        // side, so the three lists stay the same length.
        if (l == ICON_NONE && r == ICON_NONE) continue;
        rows.append(i);
        left.append(l);
        right.append(r);
    }
    sideBar_->SetRowIcons(rows, left, right);
}

void CSourceWindow::OnSidebarClicked(int row, int button) {
    const int docRow = row + editor_->FirstVisibleLine();
    if (docRow < 0 || docRow >= editor_->GetViewLineCount()) return;
    const SRC_VIEW_LINE& line = editor_->GetViewLine(docRow);
    const uint64_t first = line.address;
    if (first == kSourceNoAddr) return;
    int action;
    if (line.isSource) {
        const CSrcLoc loc{editor_->GetFileNo(), uint32_t(line.lineNumber), 0, 0};
        // Sent before the button is tested, so that a right click also moves the selection to this
        // row before its menu opens.
        emit SrcLocSelected(loc, 0);
        if (button == Qt::RightButton) return;
        action = SourceBreakpoints()->BreakpointAtSrcLoc(loc).state == 0 ? ID_BP_SET : ID_BP_CLEAR;
    } else {
        emit InstSelected(first);
        if (button == Qt::RightButton) return;
        const SrcPointMarks bp = SourceBreakpoints()->BreakpointAtAddr(first);
        // A breakpoint that comes from a source location is switched between disabled and enabled
        // rather than cleared: state 0 sets, 1 disables, other states enable. One set on the
        // address itself is set or cleared.
        if (bp.fromLocation) action = bp.state == 0 ? ID_BP_SET : bp.state == 1 ? ID_BP_DISABLE : ID_BP_ENABLE;
        else action = bp.state == 0 ? ID_BP_SET : ID_BP_CLEAR;
    }
    // The action gets no address of its own and depends on the selection emitted above. When it is
    // disabled, the click does no more than select.
    if (QAction* qaction = GetAction(action); qaction && qaction->isEnabled()) TriggerAction(action);
}
