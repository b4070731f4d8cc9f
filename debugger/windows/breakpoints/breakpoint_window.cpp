/*
 * Shows the breakpoints, data breakpoints and tracepoints in a list above a pane of vector
 * catches, and turns the user's choices into debugger commands. At its centre is the current
 * place, held as one copy each of a code breakpoint, a data breakpoint and a tracepoint. A row
 * chosen here or a selection in another window replaces those copies; they decide which actions
 * are visible, and an action started then builds its command from them. After the points change,
 * UpdateAll rereads the models, refreshes the copies and has the margins redrawn.
 */
#include "breakpoint_window.h"

#include "symbol.h"
#include "symbol_selection.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

#include "action_invocation.h"
#include "action_table.h"
#include "bp_locations.h"
#include "bp_tasks.h"
#include "action_ids.h"
#include "source_points.h"
#include "breakpoints_model.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "message_box.h"
#include "point_entries.h"
#include "settings_store.h"
#include "sysvar.h"
#include "table_header.h"
#include "tree_view.h"
#include "vector_catch_model.h"
#include "popup_menu.h"

namespace {

// Set at the start of the constructor and cleared by the destructor of the same window.
CBreakpointWindow* g_instance = nullptr;

// The window's actions in the order they are added to it.
const int kActionIds[] = {ID_BP_SET,          ID_BP_CLEAR,           ID_BP_ENABLE,          ID_BP_DISABLE,
                          ID_BP_EDIT_DIALOG,  ID_BP_SET_DIALOG,      ID_BP_CLEAR_ALL_BP,    ID_BP_SET_WP,
                          ID_BP_CLEAR_WP,     ID_BP_ENABLE_WP,       ID_BP_DISABLE_WP,      ID_BP_EDIT_DIALOG_WP,
                          ID_BP_SET_DIALOG_WP, ID_BP_CLEAR_ALL_WP,   ID_BP_SET_START_TP,    ID_BP_CLEAR_START_TP,
                          ID_BP_ENABLE_START_TP, ID_BP_DISABLE_START_TP, ID_BP_SET_STOP_TP, ID_BP_CLEAR_STOP_TP,
                          ID_BP_ENABLE_STOP_TP, ID_BP_DISABLE_STOP_TP, ID_BP_SET_DIALOG_TP, ID_BP_CLEAR_ALL_TP,
                          ID_BP_ENABLE_ALL,   ID_BP_DISABLE_ALL,     ID_BP_SET_VC,          ID_BP_CLEAR_VC,
                          ID_BP_CLEAR_ALL_VC, ID_BP_TOGGLE_VIEW_VC};

// Short texts when the place was chosen in this window, long ones when another
// window chose it (the menu then says what the command applies to).
struct ActionText {
    int id;
    const char* shortText;
    const char* longText;
};
const ActionText kActionTexts[] = {
    {ID_BP_SET, "Set", "Set Breakpoint"},
    {ID_BP_CLEAR, "Clear", "Clear Breakpoint"},
    {ID_BP_ENABLE, "Enable", "Enable Breakpoint"},
    {ID_BP_DISABLE, "Disable", "Disable Breakpoint"},
    {ID_BP_EDIT_DIALOG, "Edit...", "Edit Breakpoint..."},
    {ID_BP_SET_DIALOG, "Set Breakpoint...", "Set Breakpoint..."},
    {ID_BP_CLEAR_ALL_BP, "Clear All Breakpoints", "Clear All Breakpoints"},
    {ID_BP_SET_WP, "Set", "Set Data Breakpoint"},
    {ID_BP_CLEAR_WP, "Clear", "Clear Data Breakpoint"},
    {ID_BP_ENABLE_WP, "Enable", "Enable Data Breakpoint"},
    {ID_BP_DISABLE_WP, "Disable", "Disable Data Breakpoint"},
    {ID_BP_EDIT_DIALOG_WP, "Edit...", "Edit Data Breakpoint..."},
    {ID_BP_SET_DIALOG_WP, "Set Data Breakpoint...", "Set Data Breakpoint..."},
    {ID_BP_CLEAR_ALL_WP, "Clear All Data Breakpoints", "Clear All Data Breakpoints"},
    {ID_BP_SET_START_TP, "Set Start", "Set Trace Start Point"},
    {ID_BP_CLEAR_START_TP, "Clear Start", "Clear Trace Start Point"},
    {ID_BP_ENABLE_START_TP, "Enable Start", "Enable Trace Start Point"},
    {ID_BP_DISABLE_START_TP, "Disable Start", "Disable Trace Start Point"},
    {ID_BP_SET_STOP_TP, "Set Stop", "Set Trace Stop Point"},
    {ID_BP_CLEAR_STOP_TP, "Clear Stop", "Clear Trace Stop Point"},
    {ID_BP_ENABLE_STOP_TP, "Enable Stop", "Enable Trace Stop Point"},
    {ID_BP_DISABLE_STOP_TP, "Disable Stop", "Disable Trace Stop Point"},
    {ID_BP_SET_DIALOG_TP, "Set Tracepoint...", "Set Tracepoint..."},
    {ID_BP_CLEAR_ALL_TP, "Clear All Tracepoints", "Clear All Tracepoints"},
    {ID_BP_ENABLE_ALL, "Enable All", "Enable All Breakpoints"},
    {ID_BP_DISABLE_ALL, "Disable All", "Disable All Breakpoints"},
    {ID_BP_SET_VC, "Set Vector Catch", "Set Vector Catch"},
    {ID_BP_CLEAR_VC, "Clear Vector Catch", "Clear Vector Catch"},
    {ID_BP_CLEAR_ALL_VC, "Clear All Vector Catches", "Clear All Vector Catches"},
    {ID_BP_TOGGLE_VIEW_VC, "Show Vector Catches", "Show Vector Catches"},
};

// The object name ties an action to its id: CreateActions assigns it and ConnectActions finds the
// action by it.
QString ObjectNameOf(int id) { return GetActionInfo(id).objectName; }

CSettingsGroup Settings() { return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("Break & Tracepoints")}); }

}  // namespace

int CBreakpointWindow::s_pendingJobCnt = 0;

// Creates the window on first use. Later calls return the same one and move it if they name a
// different parent.
CBreakpointWindow* CBreakpointWindow::GetInstance(QWidget* parent, const QString& name) {
    if (g_instance) {
        // The flags are passed along because Qt's setParent without them resets the window flags.
        if (parent && g_instance->parentWidget() != parent) g_instance->setParent(parent, g_instance->windowFlags());
        return g_instance;
    }
    return new CBreakpointWindow(parent, name);
}

CBreakpointWindow* CBreakpointWindow::Existing() { return g_instance; }

CBreakpointWindow::CBreakpointWindow(QWidget* parent, const QString& name) : CModelViewWindow(parent, name) {
    // Done first, so that code run during construction which asks for the window finds this one
    // instead of creating a second.
    g_instance = this;
    currentWp_ = WpEmpty();
    currentTp_ = TpEmpty();
    currentTp_.State = BP_STATE_OFF;

    auto* view = new CTreeView(this, false);
    view->header()->setObjectName(name);
    model_ = new CBreakpointsDataModel(view);
    SetView(view, true);
    SetModel(model_);
    // The list pane is taken out without being deleted, since it becomes the upper part of the
    // splitter that replaces it as central widget.
    QWidget* listPane = takeCentralWidget();

    vcView_ = new CTreeView(this, false);
    // The pane keeps its column layout in the user file under its own name, apart from the list's.
    if (auto* header = qobject_cast<CTableHeader*>(vcView_->header())) header->SetName(QStringLiteral("Vector Catches"));
    else vcView_->header()->setObjectName(QStringLiteral("Vector Catches"));
    vcView_->setAutoScroll(true);
    vcView_->setRootIsDecorated(false);
    vcModel_ = new CVectorCatchDataModel(vcView_);
    vcView_->setModel(vcModel_);
    vcView_->setContextMenuPolicy(Qt::CustomContextMenu);
    vcView_->setColumnWidth(0, 50);
    vcView_->setColumnWidth(1, 300);
    vcView_->setColumnWidth(2, 500);

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->addWidget(listPane);
    auto* vcFrame = new QWidget(splitter_);
    vcFrame->setObjectName(QStringLiteral("frameVectorCatch"));
    auto* vcLayout = new QVBoxLayout(vcFrame);
    vcLayout->setContentsMargins(0, 0, 0, 0);
    vcLayout->addWidget(vcView_);
    splitter_->addWidget(vcFrame);
    splitter_->setCollapsible(1, true);
    setCentralWidget(splitter_);
    setTabOrder(view, vcView_);
    // The custom policy makes Qt emit the signal connected below instead of handling the menu
    // itself.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list gives viewport positions, and the window tells its header from its rows in its own.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& pos) { ShowContextMenu(view->viewport()->mapTo(this, pos)); });
    connect(vcView_, &QWidget::customContextMenuRequested, this, &CBreakpointWindow::OnContextMenuRequested);
    // The pane's header is outside the list's header and viewport: it has a menu of its own.
    vcView_->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(vcView_->header(), &QWidget::customContextMenuRequested, this,
            &CBreakpointWindow::OnHeaderContextMenuVectorCatchRequested);

    SetFlag(WF_CONFIRM_CLEAR, true);
    SetFlag(WF_CONTENTS_MODIFIABLE, true);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetFlag(WF_CLEAR_ON_HIDE, false);

    // The actions must exist before they are connected, as they are looked up by name there. Both
    // views already have their models, whose selection is connected as well.
    CreateActions();
    ConnectActions();
    lastDialogInput_ = Settings().Value(QStringLiteral("LastDialogInput")).toString();
    bool ok = false;
    const int packed = Settings().Value(QStringLiteral("SplitterPos")).toInt(&ok);
    // A missing, unreadable or non-positive setting keeps the member's initial position.
    if (ok && packed > 0) splitterPos_ = packed;
    SetSplitterPos(splitterPos_);
    vcModel_->SetRowCount(CVectorCatchDataModel::CatchCount());
    UpdateActions();
    // These two global hooks are in place only while the window lives; the destructor takes them
    // out again.
    InstallSourcePoints(this);
    SetBpTaskFilter(BpTaskFilterPasses);
}

CBreakpointWindow::~CBreakpointWindow() {
    CSettingsGroup settings = Settings();
    settings.SetValue(QStringLiteral("LastDialogInput"), lastDialogInput_);
    // A window never shown this run has only its splitter's unlaid-out sizes (a few
    // pixels each): the panes keep the sizes read at start instead.
    if (splitter_ && splitterShown_) {
        const QList<int> sizes = splitter_->sizes();
        // Two zero sizes say nothing about the layout, so the earlier position is kept.
        if (sizes.value(0) + sizes.value(1) > 0) splitterPos_ = sizes.value(0) + sizes.value(1) * 10000;
    }
    settings.SetValue(QStringLiteral("SplitterPos"), splitterPos_);
    // The check keeps a window that is no longer the registered one from removing the hooks of its
    // successor.
    if (g_instance == this) {
        g_instance = nullptr;
        InstallSourcePoints(nullptr);
        SetBpTaskFilter(nullptr);
    }
}

// ---- actions -------------------------------------------------------------------------------

void CBreakpointWindow::CreateActions() {
    // Each action becomes a direct child of the window, which is where ConnectActions searches.
    for (int id : kActionIds) {
        auto* action = new QAction(this);
        action->setObjectName(ObjectNameOf(id));
        if (id == ID_BP_TOGGLE_VIEW_VC) action->setCheckable(true);
        addAction(action);
    }
    CreateGuiAction(this);
    UpdateActionTexts();
}

void CBreakpointWindow::ConnectActions() {
    for (int id : kActionIds)
        if (QAction* action = findChild<QAction*>(ObjectNameOf(id), Qt::FindDirectChildrenOnly))
            ConnectAction(action, this, [this, id] { RunCurrentAction(id); });
    // Setting a model gives a Qt view a new selection model, so this connection is valid only when
    // made after the model was set.
    connect(GetView()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { OnCurrentRowChanged(); });
    connect(vcView_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
}

// The place chosen in the list becomes the current place, with short texts.
void CBreakpointWindow::OnCurrentRowChanged() {
    // The view's index is mapped to the model's own, since the lookups below expect that one.
    const QModelIndex index = ToSourceIndex(GetView()->currentIndex());
    const BreakpointRow* row = model_->RowAt(index.sibling(index.row(), 0));
    // Without a row, as when the list is empty, the current place stays as it was.
    if (!row) return;
    // Exactly one of the three copies is filled and the others are emptied, so only the commands
    // for this kind of point are offered.
    if (row->Kind == SrcLocBreakpoint || row->Kind == AddrBreakpoint) {
        currentBp_ = model_->GetBreakpointAtIndex(index);
        currentWp_ = WpEmpty();
        currentTp_ = TpEmpty();
    } else if (row->Kind == DataBreakpoint) {
        currentBp_ = CBreakpoint();
        currentWp_ = model_->GetDataBreakpointAtIndex(index);
        currentTp_ = TpEmpty();
    } else {
        currentBp_ = CBreakpoint();
        currentWp_ = WpEmpty();
        currentTp_ = model_->GetTracepointAtIndex(index);
    }
    shortTexts_ = true;
    UpdateActionTexts();
    UpdateActions();
}

// Carries out one window action on the current place. Most cases start a debugger command with the
// place as text, so the command does the change and this window learns of it through its update.
void CBreakpointWindow::RunCurrentAction(int id) {
    const QString bpText = currentBp_.GetLocationText();
    // A breakpoint with a source location is addressed by line, any other by address; the two
    // forms have separate commands.
    const bool byLine = currentBp_.HasValidSrcLoc();
    switch (id) {
    case ID_BP_SET:
        if (!IsActionAvailable(ID_BP_SET)) return;
        if (byLine) ReportMovedSrcLoc(currentBp_);
        RunAction(byLine ? ID_BREAK_SET_ON_SRC : ID_BREAK_SET, bpText);
        return;
    case ID_BP_CLEAR:
        if (!IsActionAvailable(ID_BP_CLEAR)) return;
        RunAction(byLine ? ID_BREAK_CLEAR_ON_SRC : ID_BREAK_CLEAR, bpText);
        break;
    case ID_BP_EDIT_DIALOG: RunBreakpointDialog(); break;
    case ID_BP_SET_DIALOG: RunSetDialog(); break;
    case ID_BP_SET_DIALOG_WP:
    case ID_BP_EDIT_DIALOG_WP: {
        // The dialog works on a copy, so whatever it changes does not touch the current place.
        WP copy = currentWp_;
        RunDataBreakpointDialog(GuiUtil::GetMainWindow(), copy, id == ID_BP_EDIT_DIALOG_WP);
        break;
    }
    case ID_BP_SET_DIALOG_TP: RunTracepointDialog(GuiUtil::GetMainWindow()); break;
    case ID_BP_ENABLE: RunAction(byLine ? ID_BREAK_ENABLE_ON_SRC : ID_BREAK_ENABLE, bpText); break;
    case ID_BP_DISABLE: RunAction(byLine ? ID_BREAK_DISABLE_ON_SRC : ID_BREAK_DISABLE, bpText); break;
    case ID_BP_CLEAR_ALL_BP: RunAction(ID_BREAK_CLEAR_ALL); break;
    case ID_BP_SET_WP: {
        WP copy = currentWp_;
        RunDataBreakpointDialog(GuiUtil::GetMainWindow(), copy, false);
        break;
    }
    case ID_BP_CLEAR_WP:
    case ID_BP_ENABLE_WP:
    case ID_BP_DISABLE_WP: {
        if (!WpIsUsable(currentWp_)) break;
        // A data breakpoint with a symbol name uses the commands that take a symbol, the others
        // those that take an address.
        const bool bySymbol = !WpSymbolName(currentWp_).isEmpty();
        static const int bySym[] = {ID_BREAK_SET_ON_SYMBOL, ID_BREAK_CLEAR_ON_SYMBOL, ID_BREAK_ENABLE_ON_SYMBOL,
                                    ID_BREAK_DISABLE_ON_SYMBOL};
        static const int byAddr[] = {ID_BREAK_SET_ON_DATA, ID_BREAK_CLEAR_ON_DATA, ID_BREAK_ENABLE_ON_DATA,
                                     ID_BREAK_DISABLE_ON_DATA};
        // The action ids from ID_BP_SET_WP on must be consecutive and in the order of both tables:
        // set, clear, enable, disable. ID_BP_CLEAR_WP gives index 1, the clear command. Index 0 is
        // not reached here, because setting opens the dialog above.
        const int command = (bySymbol ? bySym : byAddr)[id - ID_BP_SET_WP];
        // The parameters must be in place before the command is triggered on the next line.
        SetActionParameters(command, WpGetCommandArgs(currentWp_));
        TriggerAction(command);
        break;
    }
    case ID_BP_CLEAR_ALL_WP: RunAction(ID_BREAK_CLEAR_ALL_ON_DATA); break;
    case ID_BP_SET_START_TP:
    case ID_BP_SET_STOP_TP:
        // The number tells the command which kind to set: 0 for a start point, 1 for a stop point.
        RunAction(ID_TRACE_SET_POINT, id == ID_BP_SET_START_TP ? 0 : 1, TpGetRawLocationText(currentTp_));
        break;
    case ID_BP_CLEAR_START_TP:
    case ID_BP_CLEAR_STOP_TP: RunAction(ID_TRACE_CLEAR_POINT, TpGetRawLocationText(currentTp_)); break;
    case ID_BP_ENABLE_START_TP:
    case ID_BP_ENABLE_STOP_TP: RunAction(ID_TRACE_ENABLE_POINT, TpGetRawLocationText(currentTp_)); break;
    case ID_BP_DISABLE_START_TP:
    case ID_BP_DISABLE_STOP_TP: RunAction(ID_TRACE_DISABLE_POINT, TpGetRawLocationText(currentTp_)); break;
    case ID_BP_CLEAR_ALL_TP:
        if (TpIsValid(currentTp_)) RunAction(ID_TRACE_CLEAR_ALL_POINTS);
        break;
    case ID_BP_ENABLE_ALL: RunAction(ID_BREAK_ENABLE_ALL); break;
    case ID_BP_DISABLE_ALL: RunAction(ID_BREAK_DISABLE_ALL); break;
    case ID_BP_SET_VC:
    case ID_BP_CLEAR_VC: {
        // The row number is also the bit number in the catch mask, and -1 means no row is chosen.
        const int row = vcView_->currentIndex().row();
        if (row < 0) break;
        const uint32_t bit = 1u << (row % 32);
        const uint32_t mask = CVectorCatchDataModel::CurrentMask();
        // The command takes the whole mask, so the other bits must be carried along. With mask 1
        // and row 3, setting sends 9; clearing row 3 from 9 sends 1.
        RunAction(ID_BREAK_SET_VECTOR_CATCH, QString::number(id == ID_BP_SET_VC ? mask | bit : mask & ~bit));
        break;
    }
    case ID_BP_CLEAR_ALL_VC:
        if (CMessageBox::ConfirmClear(GetAction(ID_BP_CLEAR_ALL_VC)) == 1)
            RunAction(ID_BREAK_SET_VECTOR_CATCH, QStringLiteral("0"));
        break;
    case ID_BP_TOGGLE_VIEW_VC:
        if (IsVectorCatchPaneVisible()) {
            // Unpacks to sizes 100 and 0: the list takes all the room and the lower pane
            // collapses.
            SetSplitterPos(100);
        } else {
            // Unpacks to 50 and 50. Qt spreads the real height in that proportion, so both panes
            // get about half.
            SetSplitterPos(500050);
            // The first row is chosen when none is, so that the set and clear commands have a
            // catch to act on.
            if (!vcView_->currentIndex().isValid()) vcView_->setCurrentIndex(vcView_->indexAt(QPoint(0, 0)));
        }
        break;
    default: break;
    }
    // The command may have changed what can be offered next, and the pane toggle needs its check
    // mark renewed.
    UpdateActions();
}

void CBreakpointWindow::UpdateActionTexts() {
    for (const ActionText& t : kActionTexts)
        if (QAction* action = GetAction(t.id)) action->setText(QString::fromLatin1(shortTexts_ ? t.shortText : t.longText));
}

namespace {
// Hiding also disables, so the shortcut of an action that is not offered does not fire.
void Show(int id, bool on) {
    SetActionEnabled(id, on);
    if (QAction* action = GetAction(id)) action->setVisible(on);
}
}  // namespace

void CBreakpointWindow::UpdateEnableAllActions() {
    bool enabled = false, disabled = false;
    // Members are left out because their source breakpoint already stands for them.
    for (const CBreakpoint& bp : CBreakpointsDataModel::RemoveSrcLocMembers(model_->GetBreakpoints())) {
        // A mixed breakpoint has both enabled and disabled parts, so it makes both commands
        // useful.
        enabled |= bp.State == BP_STATE_ON || bp.State == BP_STATE_MIXED;
        disabled |= bp.State == BP_STATE_DISABLED || bp.State == BP_STATE_MIXED;
    }
    // For data breakpoints and tracepoints, every state other than disabled counts as enabled.
    for (const WP& w : model_->DataBreakpoints()) (w.State == BP_STATE_DISABLED ? disabled : enabled) = true;
    for (const TP& t : model_->Tracepoints()) (t.State == BP_STATE_DISABLED ? disabled : enabled) = true;
    Show(ID_BP_ENABLE_ALL, disabled);
    Show(ID_BP_DISABLE_ALL, enabled);
    // One shortcut for both: the action that is offered holds it.
    QAction* enableAll = GetAction(ID_BP_ENABLE_ALL);
    QAction* disableAll = GetAction(ID_BP_DISABLE_ALL);
    if (enableAll && disableAll) {
        // With one point on and another disabled both actions are shown, and Disable All holds the
        // shortcut. Two enabled actions sharing it would be ambiguous to Qt, and neither would
        // run.
        enableAll->setShortcut(enabled ? QKeySequence() : QKeySequence(GetActionShortcut(ID_BP_ENABLE_ALL)));
        disableAll->setShortcut(enabled ? QKeySequence(GetActionShortcut(ID_BP_DISABLE_ALL)) : QKeySequence());
    }
}

void CBreakpointWindow::UpdateBreakpointActions() {
    // A member can be enabled, disabled and edited by itself, but setting and clearing belong to
    // the source breakpoint it is part of.
    const bool v = currentBp_.IsValid(), d = currentBp_.IsSrcLocMember;
    const uint32_t s = currentBp_.State;
    Show(ID_BP_SET, v && !d && s == BP_STATE_OFF);
    Show(ID_BP_CLEAR, v && !d && s != BP_STATE_OFF);
    Show(ID_BP_ENABLE, v && (s == BP_STATE_DISABLED || s == BP_STATE_MIXED));
    Show(ID_BP_DISABLE, v && (s == BP_STATE_ON || s == BP_STATE_MIXED));
    Show(ID_BP_EDIT_DIALOG, v && s != BP_STATE_OFF);
    Show(ID_BP_SET_DIALOG, true);
    // Unlike the actions above, this one stays visible and is only greyed when there is nothing to
    // clear.
    SetActionEnabled(ID_BP_CLEAR_ALL_BP, HasBreakpoints());
}

void CBreakpointWindow::UpdateDataBreakpointActions() {
    const bool v = WpIsUsable(currentWp_);
    const int32_t s = currentWp_.State;
    // Setting needs a usable place that is off, which is what SetCurrentAddr and SetCurrentSymbol
    // prepare when no point exists there.
    Show(ID_BP_SET_WP, v && s == BP_STATE_OFF);
    Show(ID_BP_CLEAR_WP, v && s != BP_STATE_OFF);
    Show(ID_BP_ENABLE_WP, v && s == BP_STATE_DISABLED);
    Show(ID_BP_DISABLE_WP, v && s == BP_STATE_ON);
    Show(ID_BP_EDIT_DIALOG_WP, v && s != BP_STATE_OFF);
    Show(ID_BP_SET_DIALOG_WP, true);
    SetActionEnabled(ID_BP_CLEAR_ALL_WP, HasDataBreakpoints());
}

void CBreakpointWindow::UpdateTracepointActions() {
    const bool v = TpIsValid(currentTp_);
    const uint32_t s = currentTp_.State;
    const bool start = currentTp_.Kind == TP_OP_START_TRACE, stop = currentTp_.Kind == TP_OP_STOP_TRACE;
    // A place that is off can become either kind, so both set actions are offered. Once a point is
    // set, its kind decides which of the two groups shows.
    Show(ID_BP_SET_START_TP, v && s == BP_STATE_OFF);
    Show(ID_BP_SET_STOP_TP, v && s == BP_STATE_OFF);
    Show(ID_BP_CLEAR_START_TP, v && s != BP_STATE_OFF && start);
    Show(ID_BP_CLEAR_STOP_TP, v && s != BP_STATE_OFF && stop);
    Show(ID_BP_ENABLE_START_TP, v && s == BP_STATE_DISABLED && start);
    Show(ID_BP_ENABLE_STOP_TP, v && s == BP_STATE_DISABLED && stop);
    Show(ID_BP_DISABLE_START_TP, v && s == BP_STATE_ON && start);
    Show(ID_BP_DISABLE_STOP_TP, v && s == BP_STATE_ON && stop);
    Show(ID_BP_SET_DIALOG_TP, true);
    SetActionEnabled(ID_BP_CLEAR_ALL_TP, HasTracepoints());
}

void CBreakpointWindow::UpdateVectorCatchActions() {
    const int row = vcView_ ? vcView_->currentIndex().row() : -1;
    // The row is tested first, because a negative row would give a negative shift, which C++
    // leaves undefined.
    const bool set = row >= 0 && (CVectorCatchDataModel::CurrentMask() & (1u << (row % 32)));
    auto show = [](QAction* a, bool on) {
        if (!a) return;
        a->setVisible(on);
        a->setEnabled(on);
    };
    show(GetAction(ID_BP_SET_VC), row >= 0 && !set);
    show(GetAction(ID_BP_CLEAR_VC), row >= 0 && set);
    show(GetAction(ID_BP_CLEAR_ALL_VC), true);
    show(GetAction(ID_BP_TOGGLE_VIEW_VC), true);
    if (QAction* toggle = GetAction(ID_BP_TOGGLE_VIEW_VC)) toggle->setChecked(IsVectorCatchPaneVisible());
}

// Must run after each change to the current place, the models or the selection of either pane,
// since the visible actions also determine what the context menu contains.
void CBreakpointWindow::UpdateActions() {
    if (!model_) return;
    UpdateEnableAllActions();
    UpdateBreakpointActions();
    UpdateDataBreakpointActions();
    UpdateTracepointActions();
    UpdateVectorCatchActions();
    CModelViewWindow::UpdateActions();
}

void CBreakpointWindow::OnContextMenuRequested(const QPoint& pos) {
    // The menu opens over this window's own rows, so the short texts are enough.
    shortTexts_ = true;
    UpdateActionTexts();
    UpdateActions();
    QMenu menu(this);
    auto add = [&menu](std::initializer_list<int> ids) {
        for (int id : ids)
            if (QAction* a = GetAction(id); a && a->isVisible()) menu.addAction(a);
    };
    auto separator = [&menu] {
        if (!menu.isEmpty()) menu.addSeparator();
    };
    // The focus tells which pane the menu is for, as both panes use this method.
    if (vcView_->hasFocus()) {
        if (vcView_->currentIndex().isValid()) add({ID_BP_SET_VC, ID_BP_CLEAR_VC});
        add({ID_BP_CLEAR_ALL_VC});
    } else {
        if (GetView()->currentIndex().isValid()) {
            add({ID_BP_SET, ID_BP_CLEAR, ID_BP_ENABLE, ID_BP_DISABLE, ID_BP_EDIT_DIALOG, ID_BP_CLEAR_WP, ID_BP_ENABLE_WP,
                 ID_BP_DISABLE_WP, ID_BP_EDIT_DIALOG_WP, ID_BP_SET_START_TP, ID_BP_CLEAR_START_TP, ID_BP_ENABLE_START_TP,
                 ID_BP_DISABLE_START_TP, ID_BP_SET_STOP_TP, ID_BP_CLEAR_STOP_TP, ID_BP_ENABLE_STOP_TP,
                 ID_BP_DISABLE_STOP_TP});
            separator();
            add({ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY});
        }
        separator();
        add({ID_BP_SET_DIALOG, ID_BP_SET_DIALOG_WP, ID_BP_SET_DIALOG_TP, ID_BP_ENABLE_ALL, ID_BP_DISABLE_ALL});
        if (QAction* clearAll = findChild<QAction*>(QStringLiteral("actionWinClear")); clearAll && clearAll->isVisible()) {
            // Beside the row's own "Clear" the window's one says that it clears every point.
            clearAll->setText(tr("Clear &All"));
            menu.addAction(clearAll);
        }
    }
    separator();
    add({ID_BP_TOGGLE_VIEW_VC});
    // The position is the view's viewport's, of the pane that has the focus.
    const QWidget* pane = vcView_->hasFocus() ? vcView_->viewport() : GetView()->viewport();
    if (!menu.isEmpty()) CPopupMenu::Exec(&menu, pane->mapToGlobal(pos));
}

void CBreakpointWindow::OnHeaderContextMenuVectorCatchRequested(const QPoint& pos) {
    // The pane toggle and the mask may have changed since the last update, so visibility is
    // renewed before it is read.
    UpdateActions();
    QMenu menu(this);
    if (QAction* clearAll = GetAction(ID_BP_CLEAR_ALL_VC); clearAll && clearAll->isVisible()) menu.addAction(clearAll);
    if (!menu.isEmpty()) CPopupMenu::Exec(&menu, vcView_->header()->mapToGlobal(pos));
}

// Names what clearing all will affect. The order decides when several places are current: after a
// line was selected elsewhere, both a breakpoint and a tracepoint can be, and the breakpoint wins.
QString CBreakpointWindow::GetClearAllPostfix() const {
    if (vcView_ && vcView_->hasFocus()) return QStringLiteral("Vector Catches");
    if (currentBp_.IsValid()) return QStringLiteral("Breakpoints");
    if (WpIsUsable(currentWp_)) return QStringLiteral("Data Breakpoints");
    if (TpIsValid(currentTp_)) return QStringLiteral("Tracepoints");
    return QString();
}

void CBreakpointWindow::showEvent(QShowEvent* event) {
    CModelViewWindow::showEvent(event);
    // From here on the splitter has real sizes, which the destructor may save.
    splitterShown_ = true;
}

// A height of 2 pixels or less counts as hidden.
bool CBreakpointWindow::IsVectorCatchPaneVisible() const { return splitter_ && splitter_->sizes().value(1) > 2; }

// Both heights are packed in one number, the upper one plus 10000 times the lower: 300 and 120
// become 1200300, and 1200300 % 10000 is 300 while 1200300 / 10000 is 120. The upper height must
// stay below 10000 for this to work.
void CBreakpointWindow::SetSplitterPos(int packed) {
    splitterPos_ = packed;
    if (splitter_) splitter_->setSizes({packed % 10000, packed / 10000});
}

// ---- current place -------------------------------------------------------------------------

void CBreakpointWindow::SetCurrentSrcLoc(const CSrcLoc& loc) {
    // A line is a place in code, so no data breakpoint is current.
    currentWp_ = WpEmpty();
    const U64 first = ELFW_GetAddrBySrcLoc(loc);
    currentTp_ = GetTracepointAtAddr(first);
    if (!TpIsValid(currentTp_)) {
        // Without a tracepoint there, a blank one carrying the place is made current, so that the
        // set commands have a location to send.
        currentTp_ = TP{};
        currentTp_.Addr = first;
        currentTp_.FileId = loc.file;
        currentTp_.Line = loc.line;
        currentTp_.Handle = -1;
    }
    currentBp_ = GetBreakpointAtSrcLoc(loc);
    if (!currentBp_.IsValid()) {
        // The same for the breakpoint: a default record is off, and with the line filled in it can
        // be offered for setting.
        currentBp_ = CBreakpoint();
        currentBp_.SrcLoc = loc;
    }
    shortTexts_ = false;
    UpdateActionTexts();
    UpdateActions();
}

// An address may be code or data, so all three copies are pointed at it. Where a point exists its
// record is used, otherwise a blank one that is off.
void CBreakpointWindow::SetCurrentAddr(U64 addr) {
    const QList<WP> wps = GetDataBreakpointsAtAddr(addr);
    currentWp_ = wps.isEmpty() ? WpEmpty() : wps.first();
    if (!WpIsUsable(currentWp_)) {
        currentWp_ = WpEmpty();
        currentWp_.Addr = addr;
        currentWp_.State = BP_STATE_OFF;
        currentWp_.Marker = 1;
    }
    currentTp_ = GetTracepointAtAddr(addr);
    if (!TpIsValid(currentTp_)) {
        currentTp_ = TP{};
        currentTp_.Addr = addr;
        currentTp_.Handle = -1;
    }
    currentBp_ = model_->GetBreakpointAtAddr(addr);
    if (!currentBp_.IsValid()) currentBp_ = CBreakpoint(addr, BP_STATE_OFF, BP_TYPE_ANY);
    shortTexts_ = false;
    UpdateActionTexts();
    UpdateActions();
}

// An expression names data, so only a data breakpoint can be current; the other two are emptied.
void CBreakpointWindow::SetCurrentSymbol(const QString& expr) {
    currentBp_ = CBreakpoint();
    currentTp_ = TpEmpty();
    const QList<WP> wps = model_->GetMatchingDataBreakpoints({expr});
    currentWp_ = wps.isEmpty() ? WpEmpty() : wps.first();
    // No point matches the expression, so one is built that is off and watches writes, ready to be
    // set or edited.
    if (!WpIsUsable(currentWp_)) currentWp_ = WpFromExpression(expr, BP_STATE_OFF, AT_WRITE_ONLY, AW_ANY, 0, ~0ull);
    shortTexts_ = false;
    UpdateActionTexts();
    UpdateActions();
}

// Another window's selection moves the place the actions apply to; the actions
// then carry long texts that say what they act on.
void CBreakpointWindow::OnSrcLocSelected(const CSrcLoc& loc, int type) {
    CModelViewWindow::OnSrcLocSelected(loc, type);
    SetLastSelectedSrcLoc(loc);
    // The points set here are the line's: the cursor's column is not part of their place.
    CSrcLoc line = loc;
    line.column = 0;
    // A line without code stands for the next line with code, unless its file is being edited.
    const CSrcLoc place = !ELFW_SrcLocHasCode(line) && !IsSourceDocumentModified(line.file) ? FindExecutableSrcLoc(line) : line;
    SetCurrentSrcLoc(place);
    // SetCurrentSrcLoc has just chosen the long texts. A selection that came from this window
    // itself goes back to the short ones, so this must follow that call.
    shortTexts_ = sender() == this;
    UpdateActionTexts();
}

void CBreakpointWindow::OnInstSelected(quint64 addr) {
    CModelViewWindow::OnInstSelected(addr);
    // kNone64 is no instruction, so the current place is kept.
    if (addr != kNone64) SetCurrentAddr(addr);
}

void CBreakpointWindow::OnSymbolSelected(quint64 symId) {
    CModelViewWindow::OnSymbolSelected(symId);
    // The number is the serial of the symbol a symbol window shows.
    CSymbol* symbol = SYM_FindSymbolBySerial(symId);
    // An unknown serial, or a symbol without an expression text, leaves the current place
    // unchanged.
    if (!symbol) return;
    const QString text = symbol->GetCachedExpressionText();
    if (!text.isEmpty()) SetCurrentSymbol(text);
}

// The current points are copies and go stale when the model is reread. Each is looked up again at
// its own place. One that no longer exists is kept but marked off, so the place stays chosen and
// its set command is offered.
void CBreakpointWindow::UpdateCurrentPoints() {
    if (currentBp_.IsValid()) {
        const CBreakpoint now = currentBp_.HasValidSrcLoc() ? GetBreakpointAtSrcLoc(currentBp_.SrcLoc)
                                                            : model_->GetBreakpointAtAddr(currentBp_.Address);
        if (now.IsValid()) currentBp_ = now;
        else currentBp_.State = BP_STATE_OFF;
    }
    if (WpIsUsable(currentWp_)) {
        const QList<WP> wps = GetDataBreakpointsAtAddr(currentWp_.Addr);
        if (!wps.isEmpty() && WpIsUsable(wps.first())) currentWp_ = wps.first();
        else currentWp_.State = BP_STATE_OFF;
    }
    if (TpIsValid(currentTp_)) {
        const TP now = GetTracepointAtAddr(currentTp_.Addr);
        if (TpIsValid(now)) currentTp_ = now;
        else currentTp_.State = BP_STATE_OFF;
    }
}

// The points' texts name their functions: the display names follow these two. With
// no point there is no text to rename (and the start-up, which hands every
// preference to every window, leaves the panes as laid out).
void CBreakpointWindow::SetPreference(int sysVarId, qint64 value) {
    if ((sysVarId == PREF_PREFIX_FUNC_CLASS_NAMES || sysVarId == PREF_SHOW_FUNC_TYPE_SIGNATURES) && model_->rowCount() > 0)
        UpdateAll();
    CModelViewWindow::SetPreference(sysVarId, value);
}

void CBreakpointWindow::UpdateAll() {
    // The order matters. The view's state is saved before the model is reread and restored after
    // it. The current points are looked up in the updated model, and the actions follow once both
    // are settled.
    BackupState();
    model_->Update();
    vcModel_->SetRowCount(CVectorCatchDataModel::CatchCount());
    UpdateCurrentPoints();
    emit ContentChanged();
    RestoreState(1);
    UpdateActions();
    ReportDataBreakpointErrors();
    // Margin icons are answered from the model, so the source window is told only after the model
    // is up to date.
    NotifyBreakpointMarginsChanged();
}
