/*
 * Shows the registers of the description files as a tree and keeps their values in step with the
 * target. Init starts loading the files, and only the completion it passes along filters and opens
 * the tree; an Init or Clear that comes in meanwhile waits in after_. The view's rows belong to
 * the proxy and have to be mapped to the source before registers_ can use them. Target events
 * first drop what was cached or taken from a call frame, then bring the title, the timer and the
 * shown cells up to date.
 */
#include "register_window.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "call_stack.h"
#include "core_regs.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "file_dialogs.h"
#include "gui_actions.h"
#include "number_format.h"
#include "popup_menu.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "script_host.h"
#include <QFileInfo>
#include "project.h"
#include "reg_access.h"
#include "register_filter_dialog.h"
#include "register_proxy.h"
#include "register_services.h"
#include "registers_model.h"
#include "small_boxes.h"
#include "sysvar.h"
#include "table_header.h"
#include "tree_view.h"
#include "typed_value.h"

#include <QAction>
#include <QDebug>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

#include <utility>

namespace {

// The order is the numbering of the windows: number 0 serves the rest of the debugger, and when a
// window goes, those behind it move up by one. As a static inside a function the list exists from
// the first call on, whatever the order in which files are initialised.
QList<CRegisterWindow*>& Instances() {
    static QList<CRegisterWindow*> list;
    return list;
}

// Ids of this window's own settings. They share one number space with those of the base, which
// gets the ids not handled here, so the two sets must not overlap.
constexpr int kSettingFilteredItems = 12;
constexpr int kSettingRefreshRate = 13;
// Commands the window runs or offers (rows of the action table).
const char* const kRates[] = {" 1 Hz", " 2 Hz", " 5 Hz"};

}  // namespace

CRegisterWindow::CRegisterWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CModelViewWindow(parent, name, flags) {
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("counter-reset.png")));
    actionRegShowFilterDialog_ = new QAction(tr("&Display Registers..."), this);
    actionRegShowFilterDialog_->setObjectName(QStringLiteral("actionRegShowFilterDialog"));
    actionRegShowFilterDialog_->setToolTip(tr("Select Register Groups to Display"));
    actionRegAddSVDFile_ = new QAction(tr("&Add SVD File..."), this);
    actionRegAddSVDFile_->setObjectName(QStringLiteral("actionRegAddSVDFile"));
    actionRegAddSVDFile_->setToolTip(tr("Add SVD File"));
    actionRegAddSVDFile_->setShortcut(QKeySequence(QStringLiteral("Alt+Shift++")));
    addAction(actionRegShowFilterDialog_);
    addAction(actionRegAddSVDFile_);
    ConnectAction(actionRegShowFilterDialog_, this, &CRegisterWindow::OnActionFilterDialogTriggered);
    ConnectAction(actionRegAddSVDFile_, this, &CRegisterWindow::OnActionAddSVDFileTriggered);

    periodicTimer_.setSingleShot(false);
    connect(&periodicTimer_, &QTimer::timeout, this, &CRegisterWindow::OnPeriodicRefreshTimeout);

    auto* view = new CTreeView(this, false);  // rows in the order of the description files
    registers_ = new CRegistersDataModel(view);
    regProxy_ = new CRegisterProxyModel(view, registers_);
    SetView(view, true);
    SetModel(registers_, regProxy_);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowContextMenu(pos); });
    // The base writes the chosen text; this window writes the chosen item's own value instead.
    disconnect(view, &CTreeView::DropDownItemSelected, this, nullptr);
    connect(view, &CTreeView::DropDownItemSelected, this, &CRegisterWindow::OnDropDownItemSelected);
    // Only the places on screen are swapped: the columns keep their logical numbers, so the
    // model's column constants stay right.
    if (view->header()) view->header()->swapSections(0, 1);
    // Both columns start hidden; the refresh column appears once a periodic refresh is switched
    // on.
    SetColumnVisible(CRegistersDataModel::kColAddress, false, false);
    SetColumnVisible(CRegistersDataModel::kColRefresh, false, false);
    registers_->setHeaderData(CRegistersDataModel::kColValue, Qt::Horizontal, true, Qt::EditRole);
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);

    toolBar_ = new QToolBar(this);
    toolBar_->setMovable(false);
    auto* spacer = new QLabel(toolBar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar_->addWidget(spacer);
    toolBar_->addWidget(new QLabel(tr("Refresh: "), toolBar_));
    rateCombo_ = new CComboBox(toolBar_);
    rateCombo_->setFrame(false);
    for (const char* rate : kRates) rateCombo_->addItem(QString::fromLatin1(rate));
    rateCombo_->setCurrentIndex(1);
    rateCombo_->setMinimumWidth(int(rateCombo_->minimumSizeHint().width() * 1.33));
    // This signal comes for the user's choice only, so SetRefreshRate can set the index without
    // ending up in the slot again.
    connect(rateCombo_, qOverload<int>(&QComboBox::activated), this, &CRegisterWindow::OnComboBoxRefreshRateActivated);
    toolBar_->addWidget(rateCombo_);
    for (QAction* a : {ui.actionWinSetRefreshWhenRunning, ui.actionWinSetRefreshWhenHalted, ui.actionWinRefresh})
        if (a) toolBar_->addAction(a);
    toolBar_->setFixedHeight(fontMetrics().height() + 9);
    addToolBar(toolBar_);
    toolBar_->hide();
    if (ui.actionWinRefresh)
        connect(ui.actionWinRefresh, &QAction::triggered, this, &CRegisterWindow::OnActionWindowRefreshTriggered);
    if (ui.actionWinSetRefreshWhenRunning)
        connect(ui.actionWinSetRefreshWhenRunning, &QAction::triggered, this, &CRegisterWindow::OnActionRefreshWhenRunningTriggered);
    if (ui.actionWinSetRefreshWhenHalted)
        connect(ui.actionWinSetRefreshWhenHalted, &QAction::triggered, this, &CRegisterWindow::OnActionRefreshWhenHaltedTriggered);
    // With the window as context object the connection ends when the window is destroyed, so the
    // project cannot call into a dead one.
    connect(CProject::Instance(), &CProject::SvdFilesChanged, this, [this](bool cleared) { cleared ? Clear() : Init(); });

    Instances().append(this);
    // A new window starts out empty; its files come with the first Init, which is not called here.
    Clear();
    UpdatePeriodicRefresh();
}

CRegisterWindow::~CRegisterWindow() {
    // Off the list first, so that GetInstance cannot hand out a window that is being taken down.
    Instances().removeOne(this);
    periodicTimer_.stop();
}

CRegisterWindow* CRegisterWindow::GetInstance(int index) {
    return index >= 0 && index < Instances().size() ? Instances()[index] : nullptr;
}

int CRegisterWindow::Count() { return int(Instances().size()); }

// ---- content ------------------------------------------------------------------------

QStringList CRegisterWindow::GetLoadList() const {
    // The core's own file leads, then come the project's in their order, and a file named by both
    // is loaded once. The tree's rows follow this order.
    QStringList files;
    const QString core = RegisterServices::GetCoreRegisterFilePath(RegisterServices::CurrentCore());
    if (!core.isEmpty() && QFileInfo(core).isFile()) files << core;
    for (const QString& f : RegisterServices::GetRegisterFiles())
        if (!files.contains(f)) files << f;
    return files;
}

void CRegisterWindow::Init() {
    if (loading_) {
        // Input served while the files load asks for them again: once they are in.
        after_ = AfterLoad::kInit;
        return;
    }
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    ResetValues();
    // Set before the load starts, so a completion that runs at once still finds the flag set and
    // clears it.
    loading_ = true;
    // The model dies with the window: what runs once the files are in is the window's own.
    registers_->LoadFilesBesideGui(GetLoadList(), [this, elapsed] {
        // This has to go first: with the flag still set, the Init or Clear at the end of this
        // function would only put itself off again, with no completion left to run it.
        loading_ = false;
        // The proxy filters anew before anything below looks at its rows.
        regProxy_->invalidate();
        emit ContentChanged();
        CollapseAll();
        ExpandDefaultItems();
        UpdateTitle();
        // The microseconds are split in two: 2005 prints as 2.005, where the width of 3 and the
        // zero filling keep it from reading 2.5.
        const qint64 us = elapsed->nsecsElapsed() / 1000;
        // The debug output, as the other start-up timings: standard output and the log file alike.
        qDebug().noquote() << QStringLiteral("Register window initialized in %1.%2 ms").arg(us / 1000).arg(us % 1000, 3, 10, QLatin1Char('0'));
        // Taken out and reset before it is acted on, because Init starts a new load, during which
        // a further request may be stored.
        const AfterLoad after = std::exchange(after_, AfterLoad::kNothing);
        if (after == AfterLoad::kInit) Init();
        else if (after == AfterLoad::kClear) Clear();
    });
}

bool CRegisterWindow::IsUpdating() const { return loading_ || CModelViewWindow::IsUpdating(); }

void CRegisterWindow::Clear() {
    if (loading_) {
        // There is one slot: a Clear during the load replaces a waiting Init, and the other way
        // round, so the last request counts.
        after_ = AfterLoad::kClear;
        return;
    }
    registers_->Clear();
    regProxy_->invalidate();
    emit ContentChanged();
    UpdateTitle();
}

void CRegisterWindow::SetPreference(int sysVarId, qint64 value) {
    if (sysVarId == PREF_PREFIX_FUNC_CLASS_NAMES || sysVarId == PREF_SHOW_FUNC_TYPE_SIGNATURES) UpdateTitle();
    CModelViewWindow::SetPreference(sysVarId, value);
}

// The CPU row holds nothing but its register groups: Expand All opens them as well.
void CRegisterWindow::ExpandAll() {
    CModelViewWindow::ExpandAll();
    if (!view_) return;
    for (int t = 0; t < regProxy_->rowCount(); ++t) {
        const QModelIndex top = regProxy_->index(t, 0);
        // A top row that the base left closed keeps its groups closed too.
        if (!view_->isExpanded(top)) continue;
        for (int r = 0; r < regProxy_->rowCount(top); ++r) {
            const QModelIndex child = regProxy_->index(r, 0, top);
            const CNode* node = registers_->NodeOf(regProxy_->mapToSource(child));
            if (node && node->kind == RK_CPU_GROUP && !node->children.isEmpty()) view_->expand(child);
        }
    }
}

// Opens the first top row and, in it, the first register group that has children, and no more.
// Used after a load or a new filter; an empty tree is left alone.
void CRegisterWindow::ExpandDefaultItems() {
    if (!view_ || regProxy_->rowCount() == 0) return;
    const QModelIndex first = regProxy_->index(0, 0);
    view_->expand(first);
    for (int r = 0; r < regProxy_->rowCount(first); ++r) {
        const QModelIndex child = regProxy_->index(r, 0, first);
        const CNode* node = registers_->NodeOf(regProxy_->mapToSource(child));
        if (node && node->kind == RK_CPU_GROUP && !node->children.isEmpty()) {
            view_->expand(child);
            break;
        }
    }
}

void CRegisterWindow::ResetValues() {
    registers_->ResetValues();
}

QString CRegisterWindow::GetDisplayName() const {
    QStringList texts;
    // Only rows the filter lets through are named, and each text once: the top rows CPU,
    // Peripherals and CPU in a window named Registers 1 give "Registers 1 (CPU, Peripherals)".
    for (int r = 0; regProxy_ && r < regProxy_->rowCount(); ++r) {
        const QString t = regProxy_->index(r, 0).data(Qt::DisplayRole).toString();
        if (!t.isEmpty() && !texts.contains(t)) texts << t;
    }
    return texts.isEmpty() ? GetName() : GetName() + QStringLiteral(" (") + texts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// An empty text means that there is no frame to name, and the title then lists the top rows. That
// is so while the target runs, and for frame 0 unless a task is selected. Otherwise the function's
// name is used, or the PC when there is no function but the PC is valid.
QString CRegisterWindow::GetSelectedFrameText() {
    RegisterTargetAccess* t = RegAccess_Target();
    if (t->IsConnected() && !t->IsHalted()) return QString();
    const CCallStack* stack = CCallStack::GetInstance();
    if (stack->selectedFrame == 0 && !t->IsTaskSelected()) return QString();
    const CCallFrame& frame = stack->GetSelectedFrame();
    if (frame.funcHandle) return ELFW_GetSymDisplayName(frame.funcHandle);
    if (frame.pcState != FRAME_VALID) return QString();
    return UtilFormatHex(frame.PC, int(2 * CORE_GetInfo().addrSize), false, false, false);
}

QString CRegisterWindow::GetTitle() const {
    const QString frame = GetSelectedFrameText();
    return frame.isEmpty() ? GetDisplayName() : GetName() + QStringLiteral(" @ ") + frame;
}

void CRegisterWindow::UpdateTitle() { SetWindowTitle(GetTitle()); }

bool CRegisterWindow::IsMatched(const QString& name) const {
    // The name without a number means the window whose own name contains the current count: with
    // two windows open, the one with a 2 in it.
    if (name == QLatin1String("Registers")) return GetName().contains(QString::number(Count()));
    return CModelViewWindow::IsMatched(name);
}

QModelIndex CRegisterWindow::FindItem(const QString& name, Qt::CaseSensitivity cs) const {
    CNode* node = registers_->Tree().FindNode(name, cs == Qt::CaseSensitive);
    // The index is one of registers_ and not of the proxy that the view shows.
    return node ? registers_->IndexOfNode(node) : QModelIndex();
}

// ---- refresh ----------------------------------------------------------------------------

int CRegisterWindow::ParseRefreshRate(const QString& text) {
    // The leading number of the text: " 2 Hz" is 2 (reading the whole text as a number gives 0).
    const QString t = text.trimmed();
    // For " 5 Hz" the scan stops at the blank behind the digit and gives 5. A text without a
    // leading number leaves an empty string, which converts to 0, and 0.5 is cut to 0 as well.
    qsizetype end = 0;
    while (end < t.size() && (t[end].isDigit() || t[end] == QLatin1Char('.'))) ++end;
    return int(t.left(end).toDouble());
}

int CRegisterWindow::GetRefreshRate() const { return rateCombo_ ? ParseRefreshRate(rateCombo_->currentText()) : 0; }

void CRegisterWindow::SetRefreshRate(int freqHz) {
    if (!rateCombo_) return;
    // The box offers 1, 2 and 5 Hz; other numbers, 0 and negative ones included, fall back to 1
    // Hz.
    rateCombo_->setCurrentIndex(freqHz == 2 ? 1 : freqHz == 5 ? 2 : 0);
    UpdatePeriodicRefresh();
}

// The rate box and the refresh actions take the command's road, as a script does; a
// window without the command table (no main window) sets itself.
void CRegisterWindow::OnComboBoxRefreshRateActivated(int) {
    if (!RunActionEx(ID_EDIT_REFRESH_RATE, {GetName(), rateCombo_->currentText()}).ran) SetRefreshRate(GetRefreshRate());
}

void CRegisterWindow::OnActionRefreshWhenRunningTriggered() {
    // A checkable action switches its mark before it signals the click, so the state read here is
    // already the one wished for.
    const bool on = ui.actionWinSetRefreshWhenRunning && ui.actionWinSetRefreshWhenRunning->isChecked();
    if (!RunActionEx(ID_EDIT_REFRESH_WHEN_RUNNING, {GetName(), int(on)}).ran) SetRefreshWhenRunning(on);
}

void CRegisterWindow::OnActionRefreshWhenHaltedTriggered() {
    const bool on = ui.actionWinSetRefreshWhenHalted && ui.actionWinSetRefreshWhenHalted->isChecked();
    if (!RunActionEx(ID_EDIT_REFRESH_WHEN_HALTED, {GetName(), int(on)}).ran) SetRefreshWhenHalted(on);
}

void CRegisterWindow::OnActionWindowRefreshTriggered() {
    if (!RunActionEx(ID_WINDOW_REFRESH, {GetName()}).ran) Refresh();
}

void CRegisterWindow::SetRefreshWhenRunning(bool on) {
    // A disabled action refuses the change here too, so a direct call gets no further than a
    // click.
    if (ui.actionWinSetRefreshWhenRunning && !ui.actionWinSetRefreshWhenRunning->isEnabled()) return;
    refreshWhenRunning_ = on;
    if (ui.actionWinSetRefreshWhenRunning) ui.actionWinSetRefreshWhenRunning->setChecked(on);
    // The column comes with switching on and is not hidden when the refresh is switched off again.
    if (on) SetColumnVisible(CRegistersDataModel::kColRefresh, true, true);
    UpdatePeriodicRefresh();
}

void CRegisterWindow::SetRefreshWhenHalted(bool on) {
    if (ui.actionWinSetRefreshWhenHalted && !ui.actionWinSetRefreshWhenHalted->isEnabled()) return;
    refreshWhenHalted_ = on;
    if (ui.actionWinSetRefreshWhenHalted) ui.actionWinSetRefreshWhenHalted->setChecked(on);
    if (on) SetColumnVisible(CRegistersDataModel::kColRefresh, true, true);
    UpdatePeriodicRefresh();
}

// The timer runs only while one of the two switches fits the target's present state. It does not
// watch the target itself, so the setters and the target events call this when that state or a
// setting may have changed.
void CRegisterWindow::UpdatePeriodicRefresh() {
    RegisterTargetAccess* t = RegAccess_Target();
    const bool connected = t->IsConnected();
    const bool halted = connected && t->IsHalted();
    const bool running = refreshWhenRunning_ && connected && !halted && t->BackgroundAccess();
    const bool whenHalted = refreshWhenHalted_ && halted;
    const int rate = GetRefreshRate();
    // A rate below 1 has to stop here, as the division below cannot take a 0.
    if (rate < 1 || (!running && !whenHalted)) {
        periodicTimer_.stop();
        return;
    }
    // 2 Hz gives 500 ms and 5 Hz gives 200 ms. Starting a timer that already runs begins its
    // interval anew.
    periodicTimer_.start(1000 / rate);
}

void CRegisterWindow::Refresh() {
    // While the current cell is being edited the whole round is left out, so that new data cannot
    // disturb what is being typed.
    if (!IsVisible() || !view_ || IsEditingItem(view_->currentIndex())) return;
    for (const QModelIndex& row : view_->GetVisibleRowIndexes(0)) {
        const QModelIndex source = ToSourceIndex(row);
        const CNode* node = registers_->NodeOf(source);
        // Of the rows on screen only the registers that are checked are read again, which keeps
        // the traffic with the target small.
        if (!node || node->kind != RK_REGISTER || !registers_->IsChecked(static_cast<const CRegister*>(node))) continue;
        registers_->InvalidateItem(source);
        registers_->RequestItemData(source);
    }
}

void CRegisterWindow::OnActionRefreshItemTriggered() {
    const QModelIndex source = ToSourceIndex(view_ ? view_->currentIndex() : QModelIndex()).siblingAtColumn(0);
    if (!source.isValid()) return;
    registers_->InvalidateItem(source);
    registers_->RequestItemData(source);
}

void CRegisterWindow::OnActionRefreshAllTriggered() {
    if (RegisterTargetAccess* t = RegAccess_Target(); t->IsConnected()) t->InvalidateRegs();  // from the target, not the caches
    ResetValues();
    UpdateVisibleItems();
}

void CRegisterWindow::OnItemExpanded(const QModelIndex& index) {
    CModelViewWindow::OnItemExpanded(index);
    const QModelIndex source = ToSourceIndex(index).siblingAtColumn(0);
    const CNode* node = registers_->NodeOf(source);
    // The fields just opened are set to unchanged, so that they do not come up marked for a change
    // from the time they were closed.
    if (node && node->kind == RK_REGISTER)
        for (int r = 0; r < registers_->rowCount(source); ++r)
            registers_->setData(registers_->index(r, 0, source), kChangeAgeUnchanged, ROLE_CHANGE_AGE);
}

// ---- editing ------------------------------------------------------------------------------

void CRegisterWindow::OnDropDownItemSelected(const QModelIndex& index, int item, const QString&) {
    const QModelIndex source = ToSourceIndex(index).siblingAtColumn(CRegistersDataModel::kColValue);
    const CNode* node = registers_->NodeOf(source);
    if (!node || node->kind != RK_FIELD) return;
    const auto* field = static_cast<const CField*>(node);
    if (item < 0 || item >= field->enumTexts.size()) return;
    // Each item's own value (its text starts with it), not its position in the list.
    bool ok = false;
    // With the items "0 Off" and "2 On", picking the second gives position 1 but writes 2. The
    // first word is read as a decimal number; when it is none, nothing is written.
    const uint64_t value = field->enumTexts[item].section(QLatin1Char(' '), 0, 0).toULongLong(&ok);
    if (!ok) return;
    // The value goes to the model's write directly: the same check, composition and write as a typed text.
    registers_->WriteEditedValue(source, uint32_t(value));
    registers_->EmitDataChanged(source.siblingAtColumn(0), source.siblingAtColumn(CRegistersDataModel::kColumnCount - 1));
}

void CRegisterWindow::OnActionFilterDialogTriggered() {
    CRegisterFilterDialog dialog(this);
    dialog.Init(regProxy_);
    if (dialog.RunModal() == QDialog::Accepted) {
        emit ContentChanged();
        ExpandDefaultItems();
    }
    emit ContentChanged();
}

void CRegisterWindow::OnActionAddSVDFileTriggered() {
    // Under the unattended gate the file selection answers Cancel itself, and says so.
    const QString dir = QFileInfo(g_ProjectScriptPath).absolutePath();
    const QString path = GuiUtil::GetOpenFileName(GuiUtil::GetMainWindow(), GuiUtil::GetMainWindow(), tr("Add SVD File"), dir,
                                                  QStringLiteral("*.svd *.xml;;") + GuiUtil::GetAllFilesFilter());
    // Nothing is loaded here: the window loads its files when the project signals SvdFilesChanged.
    // Cancel gives an empty path.
    if (!path.isEmpty()) CProject::Instance()->AddSvdFile(path);
}

// The caller has to delete the menu. An empty window has none and gives null, and without a
// current row the entries that act on one row are left out.
QMenu* CRegisterWindow::BuildContextMenu() {
    if (IsEmpty() || !view_) return nullptr;
    auto* menu = new QMenu(this);
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) {
        AddDisplayAllAsMenu(menu);
    } else {
        if (registers_->NodeOf(ToSourceIndex(current))) {
            // This has to come before the actions are added, as it sets their arguments and
            // visibility for the current row.
            UpdateActions();
            for (int id : {ID_SHOW_DATA, ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY})
                if (QAction* a = GetAction(id)) menu->addAction(a);
            if (!menu->isEmpty()) menu->addSeparator();  // none opens a menu
        }
        AddDisplayFormatMenu(menu);
        AddDisplayAllAsMenu(menu);
    }
    QMenu* rates = menu->addMenu(tr("Re&fresh Rate"));
    for (int i = 0; i < rateCombo_->count(); ++i) {
        QAction* a = rates->addAction(rateCombo_->itemText(i));
        a->setCheckable(true);
        a->setChecked(i == rateCombo_->currentIndex());
    }
    connect(rates, &QMenu::triggered, this, [this](QAction* a) {
        if (a) SetRefreshRate(ParseRefreshRate(a->text()));
    });
    for (QAction* a : {ui.actionWinSetRefreshWhenRunning, ui.actionWinSetRefreshWhenHalted, ui.actionWinRefresh})
        if (a) menu->addAction(a);
    menu->addSeparator();
    AddExpandCollapseActions(menu);
    if (!menu->actions().last()->isSeparator()) menu->addSeparator();
    menu->addAction(actionRegAddSVDFile_);
    menu->addAction(actionRegShowFilterDialog_);
    if (ui.actionWinExport) menu->addAction(ui.actionWinExport);
    AddHeaderMenuActions(menu);  // an action already in the menu moves to its new place
    return menu;
}

void CRegisterWindow::ShowContextMenu(const QPoint& pos) {
    QMenu* menu = BuildContextMenu();
    if (!menu) return;
    if (!menu->isEmpty()) {
        CPopupMenu::GetCheckboxIcon();
        // The position comes in viewport coordinates, as a scroll area reports it for its context
        // menu.
        CPopupMenu::Exec(menu, view_->viewport()->mapToGlobal(pos));  // marks the menu open for the whole process
    }
    // The window is the menu's parent and would otherwise keep each menu until it is destroyed
    // itself.
    delete menu;
}

QList<QAction*> CRegisterWindow::GetHeaderMenuActions() {
    separatorIndex_ = 0;
    QList<QAction*> list;
    // Entries can be null, as the filter bar's is when the preference disables those bars; users
    // of the list have to allow for it.
    list << GetSeparator() << ui.actionWinShowToolbar
         << (Preference(PREF_FILTER_BARS_DISABLED) ? nullptr : Action("actionToggleFilterBar")) << GetSeparator()
         << ui.actionWinExport;
    return list;
}

bool CRegisterWindow::GetCurrentItemValue(uint64_t* value) const {
    *value = 0;
    const CNode* node = view_ ? registers_->NodeOf(ToSourceIndex(view_->currentIndex()).siblingAtColumn(0)) : nullptr;
    if (!node) return false;
    // For a memory-mapped register the value is its address and not its content, so Show Data
    // leads to the register's own memory. CPU registers and fields give the content already
    // cached, so opening the menu does not have to read the target for them.
    if (node->kind == RK_REGISTER && CRegisterTree::IsMemoryMappedRegister(node)) {
        bool valid = false;
        *value = CRegisterTree::GetNodeAddress(node, &valid);
        return valid;
    }
    if (node->kind == RK_REGISTER || node->kind == RK_FIELD) return registers_->GetCachedValue(node, value);
    return false;
}

void CRegisterWindow::UpdateActions() {
    if (!registers_) return;
    CModelViewWindow::UpdateActions();
    const CNode* node = view_ ? registers_->NodeOf(ToSourceIndex(view_->currentIndex()).siblingAtColumn(0)) : nullptr;
    const bool field = node && node->kind == RK_FIELD;
    if (field) {
        const int f = registers_->fieldDisplayFormat;
        const std::pair<QAction*, int> checks[] = {{ui.actionWinSetDisplayFormatAuto, 0}, {ui.actionWinSetDisplayFormatBinary, 2},
                                                   {ui.actionWinSetDisplayFormatChar, 8}, {ui.actionWinSetDisplayFormatDec, 10},
                                                   {ui.actionWinSetDisplayFormatHex, 16}};
        for (const auto& [action, format] : checks)
            if (action) action->setChecked(f == format);
    }
    uint64_t value = 0;
    const bool valid = GetCurrentItemValue(&value) && !field;
    const uint64_t align = std::max<uint32_t>(CORE_GetInfo().instAlign, 1);
    // An instruction alignment of 2 turns 0x08000123 into 0x08000122. A value of all ones is left
    // as it is.
    const uint64_t aligned = value == ~0ull ? value : value - value % align;
    const int digits = int(2 * CORE_GetInfo().addrSize);
    if (valid) {
        SetActionArguments(ID_SHOW_DATA, UtilFormatHex(value, digits, true, false, false),
                           UtilFormatHex(CORE_GetInfo().addrSize, 1, true, false, false));
        SetActionArguments(ID_SHOW_SOURCE, UtilFormatHex(aligned, digits, true, false, false));
        SetActionArguments(ID_SHOW_DISASSEMBLY, UtilFormatHex(aligned, digits, true, false, false));
    }
    // Source needs line information and an address other than 0; data and disassembly are offered
    // for whatever value the row has.
    if (QAction* a = GetAction(ID_SHOW_SOURCE)) a->setVisible(valid && aligned != 0 && ELFW_HasLineInfo(aligned));
    if (QAction* a = GetAction(ID_SHOW_DATA)) a->setVisible(valid);
    if (QAction* a = GetAction(ID_SHOW_DISASSEMBLY)) a->setVisible(valid);
}

void CRegisterWindow::OnDisplayFormatChanged(int format) {
    if (!registers_) return;
    const CNode* node = view_ ? registers_->NodeOf(ToSourceIndex(view_->currentIndex()).siblingAtColumn(0)) : nullptr;
    // The format is held once for all fields, so a choice made on one field row changes the others
    // too, while the registers keep theirs.
    if (node && node->kind == RK_FIELD)
        registers_->fieldDisplayFormat = quint8(format);  // field rows keep their own format
    else
        CModelViewWindow::OnDisplayFormatChanged(format);
    // No data has changed, so the view has to be told to repaint.
    if (view_) view_->viewport()->update();
}

// ---- user settings ----------------------------------------------------------------------

QList<int> CRegisterWindow::GetUserSettings() const {
    return CModelViewWindow::GetUserSettings() << kSettingFilteredItems << kSettingRefreshRate;
}

int CRegisterWindow::GetUserSetting(const QString& name) const {
    // These names and those of GetUserSettingName have to match, so that a setting saved by name
    // is found again.
    if (name == QLatin1String("FilteredItems")) return kSettingFilteredItems;
    if (name == QLatin1String("RefreshRate")) return kSettingRefreshRate;
    return CModelViewWindow::GetUserSetting(name);
}

QString CRegisterWindow::GetUserSettingName(int setting) const {
    if (setting == kSettingFilteredItems) return QStringLiteral("FilteredItems");
    if (setting == kSettingRefreshRate) return QStringLiteral("RefreshRate");
    return CModelViewWindow::GetUserSettingName(setting);
}

QString CRegisterWindow::GetUserSettingValueStr(int setting) const {
    // Written as one bracketed text, such as [CPU;Peripherals.SCB], which SetUserSetting takes
    // apart again.
    if (setting == kSettingFilteredItems)
        return regProxy_ ? QLatin1Char('[') + regProxy_->GetFilterList().join(QLatin1Char(';')) + QLatin1Char(']') : QString();
    if (setting == kSettingRefreshRate) return QString::number(GetRefreshRate());
    return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CRegisterWindow::IsUserSettingSaveDisabled(int setting) const {
    if (setting == kSettingFilteredItems) return GuiUtil::IsSessionSaveExcluded(32);
    return CModelViewWindow::IsUserSettingSaveDisabled(setting);
}

bool CRegisterWindow::SetUserSetting(const QString& name, const QString& value) {
    if (name == QLatin1String("FilteredItems")) {
        QString text = value;
        text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        // Empty brackets leave no parts, so the filter list is then empty.
        regProxy_->SetFilterList(text.split(QLatin1Char(';'), Qt::SkipEmptyParts), false);
        emit ContentChanged();
        ExpandDefaultItems();
        return true;
    }
    if (name == QLatin1String("RefreshRate")) {
        // Expects the plain number that GetUserSettingValueStr writes; a text with more in it
        // reads as 0 and so gives 1 Hz.
        SetRefreshRate(value.trimmed().toInt());
        return true;
    }
    return CModelViewWindow::SetUserSetting(name, value);
}

// ---- target events -----------------------------------------------------------------------

void CRegisterWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
    registers_->ClearFrameValues();  // the target moved: the live registers again
    ResetValues();
    regProxy_->invalidate();  // the target's description says which registers it has
    emit ContentChanged();
    // The base runs after the old values are gone, so what it brings up to date cannot show them.
    CModelViewWindow::OnDeviceConnectDone(mode);
    UpdatePeriodicRefresh();
}

void CRegisterWindow::OnDeviceDisconnectDone() {
    registers_->ClearFrameValues();  // the target moved: the live registers again
    ResetValues();
    regProxy_->invalidate();
    emit ContentChanged();
    CModelViewWindow::OnDeviceDisconnectDone();
    UpdatePeriodicRefresh();
}

void CRegisterWindow::OnDeviceResumeDone(RESUME_MODES mode) {
    if (mode == RESUME_PLAIN) registers_->RemoveChangeAges();  // a run starts a new comparison
    UpdatePeriodicRefresh();
    CModelViewWindow::OnDeviceResumeDone(mode);
}

void CRegisterWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
    registers_->ClearFrameValues();  // the target moved: the live registers again
    ResetValues();
    // The title may still name the frame that was selected before; OnCallStackUnwinded sets it
    // again once the new stack is known.
    UpdateTitle();
    UpdatePeriodicRefresh();
    CModelViewWindow::OnDeviceHaltDone(pc, reason);
}

void CRegisterWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
    registers_->ClearFrameValues();  // the target moved: the live registers again
    ResetValues();
    UpdateTitle();
    UpdatePeriodicRefresh();
    CModelViewWindow::OnDeviceResetDone(pc, mode);
}

void CRegisterWindow::OnDeviceStepped(U64 pc) {
    registers_->ClearFrameValues();  // the target moved: the live registers again
    ResetValues();
    UpdateTitle();
    UpdatePeriodicRefresh();
    CModelViewWindow::OnDeviceStepped(pc);
}

void CRegisterWindow::OnDeviceSetExecStateDone(U64 pc, U8 statusPc, U64 sp, U8 statusSp) {
    // The CPU registers are read from frame 0's new context (a task's saved
    // registers, or the core's): the cells shown are told, as nothing is read
    // from the target for a task.
    registers_->ClearFrameValues();
    registers_->EmitDataChanged(QModelIndex(), QModelIndex());
    UpdateTitle();
    CModelViewWindow::OnDeviceSetExecStateDone(pc, statusPc, sp, statusSp);
}

void CRegisterWindow::OnDeviceWriteMemDone(U64, U32, U8*) {
    // The written range is not looked at: a write can change memory-mapped registers elsewhere
    // too, so all values are reset.
    ResetValues();
    Update(0, 0);
}

void CRegisterWindow::OnDeviceWriteRegsDone(U32, U32*, U64*) {
    // All values are reset and not just the written ones, since registers can share bits with one
    // another.
    ResetValues();
    Update(0, 0);
}

// ---- call frames ------------------------------------------------------------------------------

void CRegisterWindow::OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) {
    CModelViewWindow::OnCallFrameEvaluated(stackPos, count, values, status);
    UpdateTitle();  // a hidden window's title shows in its tab and in the Window menu
    const CCallStack* stack = CCallStack::GetInstance();
    // In a hidden or empty window only the title is kept up, and a position outside the stack
    // changes no values.
    if (!IsVisible() || IsEmpty() || stackPos < 0 || stackPos >= int(stack->frames.size())) return;
    if (stackPos == 0) {
        // Back to the live registers.
        registers_->ClearFrameValues();
        ResetValues();
        UpdateVisibleItems();
    } else {
        // A caller's registers come from unwinding the stack and not from the target, so the
        // values handed in are shown in place of the live ones.
        registers_->SetFrameValues(count, values, status);
        // A difference between two frames is no change made by the program.
        registers_->ClearChangeMarks();
    }
    UpdateTitle();
    // The current row may hold another value now, and with it the addresses that the Show actions
    // carry.
    UpdateActions();
}

// A new halt's unwinding selects the current frame again: the title drops the
// frame it named (at the halt itself the previous selection was still in place).
void CRegisterWindow::OnCallStackUnwinded() {
    CModelViewWindow::OnCallStackUnwinded();
    UpdateTitle();
}
