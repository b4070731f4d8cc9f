// Live refresh of the watch window: a repeating timer re-reads the rows in
// view whose Refresh box is checked, at the rate of the tool bar's rate box,
// while the target runs (over a connection that reads memory then) or while
// it is halted, as the window's two switches say. Every change of the
// settings, every new expression and every device event "kicks" the timer to
// 100 ms; that tick re-arms it at the rate or stops it.
#include "action_ids.h"
#include "watch_window.h"

#include "action_invocation.h"
#include "device.h"
#include "gui_actions.h"
#include "refresh_tool_bar.h"
#include "selected_frame.h"
#include "small_boxes.h"
#include "symbol.h"
#include "sysvar.h"
#include "tree_view.h"

#include <QAction>
#include <QMenu>
#include <QSet>

namespace {
// The value also marks a kick: OnLiveUpdateTimerTimeout compares the timer's interval with it. A
// rate must therefore not come out at 100 ms; 10 Hz (1000 / 10 = 100) would be taken for a kick at
// each tick and read nothing.
constexpr int kKickIntervalMs = 100;

bool WatchLiveRefreshDeviceConnected() {
    const CDevice* device = CDevice::Instance();
    return device && device->connected.load();
}
bool DeviceHalted() {
    const CDevice* device = CDevice::Instance();
    return device && device->halted.load();
}
}  // namespace

void CWatchWindow::SetupLiveRefresh() {
    rateBox_ = AddRefreshToolBar(this);
    // QComboBox emits activated for a choice by the user only, so setCurrentIndex in
    // SetRefreshRate does not run the command again.
    connect(rateBox_, qOverload<int>(&QComboBox::activated), this, &CWatchWindow::OnComboBoxRefreshRateActivated);
    connect(&liveTimer_, &QTimer::timeout, this, &CWatchWindow::OnLiveUpdateTimerTimeout);
    UpdateLiveCapability();
}

// Starting a QTimer that already runs restarts it, so several kicks in a row give one tick, 100 ms
// after the last of them.
void CWatchWindow::KickLiveTimer() {
    liveTimer_.setInterval(kKickIntervalMs);
    liveTimer_.start();
}

// ---- settings -------------------------------------------------------------------------------

int CWatchWindow::GetRefreshRate() const { return rateBox_ ? RefreshRateOfText(rateBox_->currentText()) : 0; }

void CWatchWindow::SetRefreshRate(int freqHz) {
    if (!rateBox_) return;
    rateBox_->setCurrentIndex(RefreshRateEntry(freqHz));
    KickLiveTimer();
}

void CWatchWindow::SetRefreshWhenRunning(bool on) {
    QAction* action = ui.actionWinSetRefreshWhenRunning;
    // A disabled action refuses the change from here too: UpdateLiveCapability disables it for a
    // connection that cannot read memory while the target runs.
    if (!action || !action->isEnabled()) return;
    refreshWhenRunning_ = on;
    action->setChecked(on);
    // The Refresh column holds the boxes that pick the live rows, so switching on brings it back
    // if hidden; switching off leaves it shown.
    if (on && view_->isColumnHidden(CSymbolsDataModel::kColRefresh)) {
        SetColumnVisible(CSymbolsDataModel::kColRefresh, true, false);
        ResizeColumnToContents(CSymbolsDataModel::kColRefresh);
    }
    KickLiveTimer();
}

void CWatchWindow::SetRefreshWhenHalted(bool on) {
    QAction* action = ui.actionWinSetRefreshWhenHalted;
    if (!action || !action->isEnabled()) return;
    refreshWhenHalted_ = on;
    action->setChecked(on);
    if (on && view_->isColumnHidden(CSymbolsDataModel::kColRefresh)) {
        SetColumnVisible(CSymbolsDataModel::kColRefresh, true, false);
        ResizeColumnToContents(CSymbolsDataModel::kColRefresh);
    }
    KickLiveTimer();
}

// The menus, the tool bar, the console and scripts take one path: the commands.
void CWatchWindow::OnActionRefreshWhenRunningTriggered() {
    RunAction(ID_EDIT_REFRESH_WHEN_RUNNING, GetName(), ui.actionWinSetRefreshWhenRunning->isChecked() ? 1 : 0);
}

void CWatchWindow::OnActionRefreshWhenHaltedTriggered() {
    RunAction(ID_EDIT_REFRESH_WHEN_HALTED, GetName(), ui.actionWinSetRefreshWhenHalted->isChecked() ? 1 : 0);
}

void CWatchWindow::OnActionWindowRefreshTriggered() { RunAction(ID_WINDOW_REFRESH, GetName()); }

// The command takes the rate as a number (its typed form from scripts and the console).
void CWatchWindow::OnComboBoxRefreshRateActivated(int) {
    RunAction(ID_EDIT_REFRESH_RATE, GetName(), RefreshRateOfText(rateBox_->currentText()));
}

void CWatchWindow::OnSamplingFreqMenuActionTriggered(QAction* action) {
    // An '&' in an action's text marks the mnemonic and is no part of the rate, so it goes before
    // the text is parsed.
    if (action) SetRefreshRate(RefreshRateOfText(action->text().remove(u'&')));
}

QMenu* CWatchWindow::CreateRefreshRateMenu(QWidget* parent) {
    auto* menu = new QMenu(tr("Re&fresh Rate"), parent);
    // Without a rate box the submenu stays empty. The check mark shows the rate at the time the
    // menu is built.
    for (int i = 0; rateBox_ && i < rateBox_->count(); ++i) {
        QAction* a = menu->addAction(rateBox_->itemText(i));
        a->setCheckable(true);
        a->setChecked(i == rateBox_->currentIndex());
    }
    connect(menu, &QMenu::triggered, this, &CWatchWindow::OnSamplingFreqMenuActionTriggered);
    return menu;
}

QMenu* CWatchWindow::BuildContextMenu() {
    auto* menu = new QMenu(this);
    const QModelIndex current = ToSourceIndex(view_->currentIndex());
    // A member row, or a top-level row that has an entry. With 3 expressions, top-level rows 0 to
    // 2 are items and row 3, the entry row, is not.
    const bool item = current.isValid() && (current.parent().isValid() || current.row() < watch_->Entries().size());
    if (item) {
        if (!current.parent().isValid()) menu->addAction(actionSymRemove_);
        AddCurrentItemActions(menu, DataBreakpointActionRows() << ID_DATA_GRAPH_ADD);
    }
    AddMenuSeparator(menu, QString());
    if (item) AddDisplayFormatMenu(menu);
    AddDisplayAllAsMenu(menu);
    menu->addMenu(CreateRefreshRateMenu(menu));
    menu->addActions({ui.actionWinSetRefreshWhenRunning, ui.actionWinSetRefreshWhenHalted, ui.actionWinRefresh});
    if (liveCapability_ && item) AddMemZoneMenu(menu, current);
    AddMenuSeparator(menu, QString());
    menu->addActions({ui.actionWinAdd, ui.actionWinClear});
    AddMemberFuncsAction(menu);
    return menu;
}

// ---- capability and state -------------------------------------------------------------------

void CWatchWindow::UpdateLiveCapability() {
    QAction* whenRunning = ui.actionWinSetRefreshWhenRunning;
    // While nothing is connected the switch can be set in advance; liveCapability_ keeps its last
    // value until a connection can be asked.
    if (!WatchLiveRefreshDeviceConnected()) {
        if (whenRunning) whenRunning->setEnabled(true);
        return;
    }
    liveCapability_ = CDevice::Instance()->HWCapability(0) != 0;
    if (whenRunning) whenRunning->setEnabled(liveCapability_);
    // The switch is turned off here, not just disabled, so IsRefreshEnabled is false while the
    // target runs. A later connection with the access enables the action but does not switch it on
    // again.
    if (!liveCapability_) {
        refreshWhenRunning_ = false;
        if (whenRunning) whenRunning->setChecked(false);
    }
}

bool CWatchWindow::IsRefreshEnabled() const { return DeviceHalted() ? refreshWhenHalted_ : refreshWhenRunning_; }

bool CWatchWindow::HasLiveEntries() const {
    for (const WatchEntry& e : watch_->Entries())
        if (e.refreshState == Qt::Checked) return true;
    return false;
}

// Reading while the target runs needs the connection's background access;
// reading while it is halted does not (refresh when halted works on any target).
void CWatchWindow::UpdateLiveTimer() {
    const bool readable = TestFlag(WF_ALWAYS_LIVE) || DeviceHalted();
    if (readable && HasLiveEntries() && WatchLiveRefreshDeviceConnected() && SYSVAR_GetValueU64(VAR_STARTUP_COMPLETE) != 0 &&
        IsRefreshEnabled()) {
        const int rate = GetRefreshRate();
        // 1, 2 and 5 Hz give 1000, 500 and 200 ms. A rate of 0, as without a rate box, falls back
        // to 1000 ms instead of dividing by zero.
        liveTimer_.setInterval(rate == 0 ? 1000 : 1000 / rate);
        liveTimer_.start();
    } else {
        liveTimer_.stop();
    }
    symbols_->EmitDataChanged(QModelIndex(), QModelIndex());
}

// UpdateLiveTimer goes first, so the tick after a kick is re-armed at the rate and, if no check
// below ends it, reads the rows at once.
void CWatchWindow::OnLiveUpdateTimerTimeout() {
    UpdateLiveTimer();
    const bool readable = TestFlag(WF_ALWAYS_LIVE) || DeviceHalted();
    // A hidden window or an open editor only skips this read; an armed timer goes on, and reading
    // resumes at a later tick.
    if (watch_->Entries().isEmpty() || !IsVisible() || !readable || view_->IsEditActive() || !IsRefreshEnabled())
        return;
    // The interval is still 100 ms when UpdateLiveTimer stopped the timer instead of arming it,
    // for instance because no Refresh box is checked. The conditions are then tried once more and
    // nothing is read in this tick.
    if (liveTimer_.interval() == kKickIntervalMs) {
        liveTimer_.stop();
        UpdateLiveTimer();
        return;
    }
    const QModelIndexList live = GetLiveItems();
    if (!live.isEmpty()) RefreshItems(live);
}

// ---- rows -----------------------------------------------------------------------------------

// The rows in view: every one of them, the last too; only the entry row has nothing to read.
QModelIndexList CWatchWindow::VisibleItems() const {
    QModelIndexList items;
    const int entries = int(watch_->Entries().size());
    for (const QModelIndex& viewIndex : view_->GetVisibleRowIndexes(0)) {
        const QModelIndex index = ToSourceIndex(viewIndex);
        if (!index.isValid() || (!index.parent().isValid() && index.row() >= entries)) continue;
        items << index;
    }
    return items;
}

QModelIndexList CWatchWindow::GetLiveItems() const {
    QModelIndexList live;
    // A member row reports the check state of its top-level expression, so the visible members of
    // a checked structure are live too.
    for (const QModelIndex& index : VisibleItems())
        if (index.siblingAtColumn(CSymbolsDataModel::kColRefresh).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            live << index;
    return live;
}

void CWatchWindow::Refresh() { RefreshItems(VisibleItems()); }

// Works in passes: collect the top-level rows, evaluate them, look for a place that moved, and
// only then take the values. A rebuild thus never starts from rows of which some already have
// their new value.
void CWatchWindow::RefreshItems(const QModelIndexList& indexes) {
    QList<QPersistentModelIndex> tops;
    QSet<int> topRows;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid()) continue;
        if (index.data(ROLE_READ_STATE).toInt() != READ_STATE_VALID) {
            symbols_->setData(index, READ_STATE_VALID, ROLE_READ_STATE);
            symbols_->EmitDataChanged(index, index);
        }
        QModelIndex top = index;
        while (top.parent().isValid()) top = top.parent();
        // A structure and its members share one evaluation: rows 4, 4/0 and 4/1 in view leave just
        // top-level row 4 in the list.
        if (!topRows.contains(top.row())) {
            topRows.insert(top.row());
            tops << top;
        }
    }
    // The top-level expressions are evaluated again in the selected frame.
    SelectLocalScopeOfSelectedFrame();
    const SymbolList& current = symbols_->Symbols();
    SymbolList fresh;
    for (const QPersistentModelIndex& top : tops) {
        const int row = top.row();
        // The null keeps the slot, so fresh[k] belongs to tops[k] throughout; the loops below skip
        // it.
        fresh.push_back(row < watch_->Entries().size() ? EvaluateEntry(watch_->Entries()[row]) : nullptr);
    }
    // A place that moved (a local of another call, a pointer that points elsewhere): rebuild.
    for (size_t k = 0; k < fresh.size(); ++k) {
        const size_t row = size_t(tops[int(k)].row());
        if (!fresh[k] || row >= current.size()) continue;
        if (!CSymbolsDataModel::IsSameLocation(fresh[k]->GetLocation(), current[row]->GetLocation())) {
            // Evaluate covers every entry, in view or not, and hands the model a new symbol list,
            // so neither `fresh` nor `current` is used after it.
            Evaluate();
            return;
        }
    }
    for (size_t k = 0; k < fresh.size(); ++k) {
        const size_t row = size_t(tops[int(k)].row());
        if (fresh[k] && row < current.size()) current[row]->CompareValue(CSymbolsDataModel::ValueBytes(*fresh[k]));
    }
    // Members are read again when they are painted.
    for (const QModelIndex& index : indexes) {
        // Top-level rows got their new bytes above; `fresh` holds nothing for member rows, so
        // their read state is cleared instead.
        if (!index.isValid() || !index.parent().isValid() || index.data(ROLE_READ_STATE).toInt() == READ_STATE_NONE)
            continue;
        symbols_->ClearReadState(index);
        symbols_->EmitDataChanged(index, index);
    }
    symbols_->EmitDataChanged(QModelIndex(), QModelIndex());
}

// ---- device events --------------------------------------------------------------------------

void CWatchWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
    CSymbolsWindow::OnDeviceConnectDone(mode);
    UpdateLiveCapability();
    // UpdateLiveTimer goes by this flag, not by liveCapability_, so the flag must follow each new
    // answer before the kicked tick comes.
    SetFlag(WF_ALWAYS_LIVE, liveCapability_);
    KickLiveTimer();
    ui.actionWinRefresh->setEnabled(liveCapability_);
    Repaint();
    UpdateActions();
}

void CWatchWindow::OnDeviceDisconnectDone() {
    // No kick is needed here: a timer still running stops at its next tick, as UpdateLiveTimer
    // requires a connection.
    UpdateLiveCapability();
    ui.actionWinRefresh->setEnabled(true);
    CSymbolsWindow::OnDeviceDisconnectDone();
    Repaint();
    UpdateActions();
}

void CWatchWindow::OnDeviceResumeDone(RESUME_MODES mode) {
    KickLiveTimer();
    ui.actionWinRefresh->setEnabled(liveCapability_);
    CSymbolsWindow::OnDeviceResumeDone(mode);
}

void CWatchWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
    KickLiveTimer();
    ui.actionWinRefresh->setEnabled(true);
    // Values read before the halt may be out of date, so the read states go before the base class
    // handles the event. The qualified call runs CTableModel's own version even where the model
    // overrides it.
    symbols_->CTableModel::ClearReadStates();
    CSymbolsWindow::OnDeviceHaltDone(pc, reason);
}

void CWatchWindow::OnDeviceStepped(U64 pc) {
    KickLiveTimer();
    ui.actionWinRefresh->setEnabled(true);
    symbols_->CTableModel::ClearReadStates();
    CSymbolsWindow::OnDeviceStepped(pc);
}

void CWatchWindow::OnDeviceConfigParamChanged(int param, int value) {
    CSymbolsWindow::OnDeviceConfigParamChanged(param, value);
    // Only parameter 0 makes the window ask for the capability again; the flag and the timer then
    // have to follow, as after a connect.
    if (param != 0) return;
    UpdateLiveCapability();
    SetFlag(WF_ALWAYS_LIVE, liveCapability_);
    KickLiveTimer();
}
