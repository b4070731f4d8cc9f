// The disassembly window's side bar: breakpoint, tracepoint, PC and call-frame
// marks of the visible rows, clicks that set and clear breakpoints, and the
// target and program events that change them.

#include <QAbstractItemModel>
#include <QAction>

#include "action_invocation.h"
#include "action_ids.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "call_stack.h"
#include "core_layer.h"
#include "device.h"
#include "disassembly_window.h"
#include "gui_actions.h"
#include "instinfo.h"
#include "itrace_blocks.h"
#include "side_bar.h"
#include "source_margin.h"
#include "source_breakpoints.h"

namespace {

// The device configuration parameter whose change repaints the rows.
constexpr int kConfigParamRepaint = 9;

}  // namespace

// Runs on each side bar update, so a breakpoint window opened later is picked up at the next one.
void CDisassemblyWindow::WatchBreakpoints() {
    // Breakpoint window edits (the list, its check boxes) repaint the marks too.
    CBreakpointWindow* bp = CBreakpointWindow::Existing();
    // A set pointer means the signals are already connected, and this test prevents duplicate
    // connections. The QPointer turns null when the model is destroyed, so a later call can attach
    // to a new model.
    if (!bp || watchedBreakpoints_) return;
    watchedBreakpoints_ = bp->BreakpointsModel();
    // Queued, like the connections below, so that the marks are read from the event loop after the
    // model has finished its change, not in the middle of it.
    connect(watchedBreakpoints_, &QAbstractItemModel::modelReset, this, &CDisassemblyWindow::UpdateSidebarIcons,
            Qt::QueuedConnection);
    connect(watchedBreakpoints_, &QAbstractItemModel::layoutChanged, this, &CDisassemblyWindow::UpdateSidebarIcons,
            Qt::QueuedConnection);
    connect(watchedBreakpoints_, &QAbstractItemModel::dataChanged, this, &CDisassemblyWindow::UpdateSidebarIcons,
            Qt::QueuedConnection);
    connect(watchedBreakpoints_, &QAbstractItemModel::rowsInserted, this, &CDisassemblyWindow::UpdateSidebarIcons,
            Qt::QueuedConnection);
    connect(watchedBreakpoints_, &QAbstractItemModel::rowsRemoved, this, &CDisassemblyWindow::UpdateSidebarIcons,
            Qt::QueuedConnection);
}

// Gathers the marks into three parallel lists (offset from the top row, left icon, right icon) and
// hands them over in one call, then does the same for the row addresses.
void CDisassemblyWindow::UpdateSidebarIcons() {
    if (!sideBar_) return;
    WatchBreakpoints();
    sideBar_->SetRowHeight(lineHeight_);
    const CDisassemblyLineTable& t = Table();
    const int visible = GetVisibleRowCount();
    // While the table still grows towards the view the marks keep their state;
    // once it cannot grow (the end of the code) the rows it has are marked.
    if (t.top < 0) return;
    if (t.RowCount() < t.top + visible && workTimer_.isActive()) return;
    const CDevice* d = CDevice::GetInstance();
    // The PC and frame arrows need a target that stands still. No device or no connection counts
    // as not running too.
    const bool notRunning = !d || !d->connected.load() || d->halted.load();
    const quint64 pc = DevicePc();
    const CCallStack* stack = CCallStack::GetInstance();
    const int selected = stack->selectedFrame;
    // Frame 0 is the current function, which the PC comparison below covers, so a frame is fetched
    // only for an outer selection.
    const CCallFrame* frame = selected > 0 ? &stack->GetSelectedFrame() : nullptr;
    ISourceBreakpoints* points = SourceBreakpoints();
    QList<int> rows, left, right;
    for (int i = 0; i < visible; ++i) {
        const int row = t.top + i;
        if (row >= t.RowCount() || t.IsAnnotationRow(row)) continue;
        const quint64 u = t.GetAddrOfRow(row);
        if (u == DASM_NO_ADDR) continue;
        const SrcPointMarks bp = points->BreakpointAtAddr(u);
        const SrcPointMarks tp = points->TracepointAtAddr(u);
        // One icon fits on the left, so a breakpoint, enabled or disabled, hides a tracepoint at
        // the same address.
        int l = ICON_NONE;
        if (bp.state == 1) l = bp.fromLocation ? ICON_BP_LOC : ICON_BP;
        else if (bp.state == 2) l = bp.fromLocation ? ICON_BP_LOC_DISABLED : ICON_BP_DISABLED;
        else if (tp.state == 1) l = ICON_TP;
        else if (tp.state == 2) l = ICON_TP_DISABLED;
        // On the right the arrows win over the trace marks. With the PC at 0x08000100 and frame 2
        // selected at 0x08000240, only the row of 0x08000240 gets an arrow, the frame one; the PC
        // arrow needs frame 0 selected.
        int r = ICON_NONE;
        if (notRunning && selected == 0 && u == pc) r = ICON_PC_ARROW;
        else if (notRunning && frame && frame->pcState == FRAME_VALID && frame->PC == u) r = ICON_FRAME_ARROW;
        else if (tp.state != 0) r = tp.operation == 0 ? ICON_TRACE_START : ICON_TRACE_STOP;
        // Rows without a mark are left out, so the offsets in the lists can have gaps.
        if (l == ICON_NONE && r == ICON_NONE) continue;
        rows.append(i);
        left.append(l);
        right.append(r);
    }
    sideBar_->SetRowIcons(rows, left, right);
    QList<int> addrRows;
    QList<quint64> starts, ends;
    GetSidebarRowAddrs(addrRows, starts, ends);
    // quint64 and uint64_t can be different types of the same size, which makes their lists
    // incompatible; hence the element-wise copies.
    sideBar_->SetRowAddrs(addrRows, QList<uint64_t>(starts.begin(), starts.end()),
                          QList<uint64_t>(ends.begin(), ends.end()));
}

// Appends to the caller's lists without clearing them, so they should arrive empty. If the top row
// is a label followed by two instructions, the offsets are 1 and 2.
void CDisassemblyWindow::GetSidebarRowAddrs(QList<int>& rows, QList<quint64>& starts, QList<quint64>& ends) const {
    const CDisassemblyLineTable& t = Table();
    const int visible = GetVisibleRowCount();
    for (int i = 0; i < visible; ++i) {
        const int row = t.top + i;
        // The top row can be negative while nothing is shown.
        if (row < 0 || row >= t.RowCount() || t.IsAnnotationRow(row)) continue;
        const quint64 a = t.GetAddrOfRow(row);
        if (a == DASM_NO_ADDR) continue;
        rows.append(i);
        starts.append(a);
        // A row holds a single instruction address, so start and end are equal.
        ends.append(a);
    }
}

void CDisassemblyWindow::OnSidebarClicked(int row, int button) {
    const CDisassemblyLineTable& t = Table();
    const quint64 a = t.GetAddrOfRow(t.top + row);
    if (a == DASM_NO_ADDR) return;
    // The breakpoint window takes the selected address as the one its actions work on.
    emit InstSelected(a);
    if (button == Qt::RightButton) return;
    const SrcPointMarks bp = SourceBreakpoints()->BreakpointAtAddr(a);
    // No breakpoint: set one. A breakpoint on the address itself is cleared in either state, while
    // one that comes from a location is only switched: state 1 runs ID_BP_DISABLE, any other
    // nonzero state ID_BP_ENABLE.
    int action = ID_BP_SET;
    if (bp.state == 1) action = bp.fromLocation ? ID_BP_DISABLE : ID_BP_CLEAR;
    else if (bp.state != 0) action = bp.fromLocation ? ID_BP_ENABLE : ID_BP_CLEAR;
    if (QAction* q = GetAction(action); q && q->isEnabled()) TriggerAction(action);
    UpdateSidebarIcons();
}

void CDisassemblyWindow::CheckPluginConfig() {
    // The core-support plug-ins offer no configuration callback: their configuration is 0.
    const int v = 0;
    if (v == pluginConfig_) return;
    // -1 means no check has been made yet, so the first call only records the value and keeps the
    // rows.
    if (pluginConfig_ != -1) {
        INSTINFO_ClearCaches();
        Clear();
    }
    pluginConfig_ = v;
}

void CDisassemblyWindow::OnCallFrameEvaluated(int, quint32, quint64*, quint8*) { UpdateSidebarIcons(); }

// The walk names the call sites, whose rows take their colour.
void CDisassemblyWindow::OnCallStackUnwinded() {
    CWindow::OnCallStackUnwinded();
    canvas_->update();
}

void CDisassemblyWindow::OnBacktraceSelectionChanged(qint64 pos) {
    // A negative position means no trace entry is selected.
    const quint64 b = pos < 0 ? DASM_NO_ADDR : quint64(ITRACE_GetInstAddr(pos));
    if (b == DASM_NO_ADDR || IsEmpty()) {
        Repaint();
        return;
    }
    CDisassemblyLineTable& t = Table();
    t.lastShown = b;
    int row = t.GetRowOfAddr(b);
    // The address is outside the rows held now, so the table is moved to it first. The false keeps
    // steps through the backtrace out of the navigation history.
    if (row < 0) {
        ShowAddr(b, true, false);
        row = t.GetRowOfAddr(ReadjustAddr(b, false));
    }
    ScrollToRow(row);
    SetCursor(0, row, false);
}

void CDisassemblyWindow::OnDeviceStartInstTraceDone() { sideBarTimer_.start(); }

void CDisassemblyWindow::OnDeviceStopInstTraceDone() { sideBarTimer_.stop(); }

void CDisassemblyWindow::OnDeviceConfigParamChanged(int param, int) {
    if (param != kConfigParamRepaint) return;
    // Starting a running QTimer again would restart its interval, so a quick series of changes
    // could keep delaying the work.
    if (!workTimer_.isActive()) workTimer_.start();
    canvas_->update();
}

void CDisassemblyWindow::OnDeviceBPStateChanged() {
    UpdateSidebarIcons();
    UpdateActions();
    Repaint();
}

void CDisassemblyWindow::OnDeviceTPStateChanged() { OnDeviceBPStateChanged(); }

void CDisassemblyWindow::OnDeviceWriteAccess(bool) {
    // Comes before Refresh because it may drop the rows.
    CheckPluginConfig();
    Refresh();
}
