/*
 * Shows the call graph in a tree view and keeps it in step with the program, the preferences and
 * the user's commands. Init has the core layer build the graph and then resets the model; Rebuild
 * wraps it with saving and restoring the expanded rows. Locations in the tree are passed around as
 * paths of call-graph row numbers, which outlive the nodes, and ExpandPath turns such a path back
 * into rows on screen. The view may use its own index order, so indexes are converted with
 * ToSourceIndex and ToViewIndex between view and model.
 */
#include "call_graph_window.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "app_log.h"
#include "core_call_graph.h"
#include "instinfo.h"
#include "elf_program_tables.h"
#include "elf_symbols.h"
#include "elfw_file_queries.h"
#include "elfw_func_tree.h"
#include "elfw_line_map.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "expression.h"
#include "symbol.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "number_format.h"
#include "popup_menu.h"
#include "sysvar.h"
#include "sysvar_edit.h"
#include "tree_view.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QMutexLocker>

#include <algorithm>

// Kept outside the window object, so the paths survive the nodes and the window itself.
QList<QList<int>> g_CallGraphExpandedPaths;

namespace {
// Has to equal CCallGraphDataModel::kColCallSitePc; the constructor hides this column by number.
constexpr int kColumnCallSitePc = 7;
// Bounds the recursion of CollectExpandedPaths. Rows at depth 32 are still saved, deeper ones are
// not.
constexpr int kSavedPathDepth = 32;
// The path searches receive the array without its length, so it must have room for as many levels
// as they may write.
constexpr int kPathLevels = 32;
// Indexes actions_, so the order must match the entries of kForm in the constructor.
enum { kShowCallSite, kShowImpl, kGroupCallees, kShowMaxPath, kGroupByRootFuncs };

// Set by GetInstance and reset by the destructor; the parent widget owns the object.
CCallGraphWindow* g_callGraphInstance = nullptr;

void OnAnalysisMessage(const char* text, int) { LogWarning(QString::fromUtf8(text)); }

const QIcon& SourceIcon() {
    // Loaded on first use instead of at program start, because Qt needs its application object
    // before it can handle images.
    static const QIcon icon = GuiUtil::GetIcon(QStringLiteral("document-attribute-c.png"));
    return icon;
}
const QIcon& NoSourceIcon() {
    static const QIcon icon = GuiUtil::GetIcon(QStringLiteral("document-block.png"));
    return icon;
}
}  // namespace

CCallGraphWindow* CCallGraphWindow::GetInstance(QWidget* parent) {
    // The parent matters only on the call that creates the window; later calls ignore it.
    if (!g_callGraphInstance) g_callGraphInstance = new CCallGraphWindow(parent);
    return g_callGraphInstance;
}

// Unlike GetInstance this does not create the window, so callers must expect null.
CCallGraphWindow* CCallGraphWindow::Existing() { return g_callGraphInstance; }

CCallGraphWindow::CCallGraphWindow(QWidget* parent) : CModelViewWindow(parent, QStringLiteral("Call Graph")) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("CallGraphWindow"));
    setWindowTitle(tr("Call Graph Window"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("node.png")));
    // Narrow by default; its dock may be widened to show more columns.
    resize(220, 294);
    setMinimumWidth(220);
    struct Form {
        const char* name;
        const char* text;
        const char* tip;
        bool checkable;
    };
    static const Form kForm[5] = {
        {"actionCallGraphShowCallSite", "Show &Call Site", nullptr, false},
        {"actionCallGraphShowImpl", "Show &Implementation", "Show Implementation", false},
        {"actionCallGraphGroupCallees", "&Group Callees", "Group Callees", true},
        {"actionCallGraphShowMaxPath", "&Show path with max stack usage", "Show path with max stack usage", false},
        {"actionCallGraphGroupByRootFuncs", "Group By &Root Functions", "Show only root function on top level", true},
    };
    for (int i = 0; i < 5; ++i) {
        auto* a = new QAction(tr(kForm[i].text), this);
        a->setObjectName(QLatin1String(kForm[i].name));
        if (kForm[i].tip) a->setToolTip(tr(kForm[i].tip));
        a->setCheckable(kForm[i].checkable);
        // Both checkable actions start checked, matching the initial value 1 of the two grouping
        // variables.
        a->setChecked(kForm[i].checkable);
        // The shortcuts work while the window or one of its children has the focus. They also need
        // the addAction calls further down, since a shortcut belongs to the widgets its action was
        // added to.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Covers the first two entries, the commands that show code; UpdateActions changes their
        // icons later.
        if (i < 2) a->setIcon(SourceIcon());
        actions_[i] = a;
    }
    CreateGuiAction(this);

    auto* view = new CTreeView(this, true);
    graph_ = new CCallGraphDataModel(view);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
    SetView(view, true);
    SetModel(graph_);
    // What a function's row asks at its start (CCallGraphDataModel::MakeNode).
    SetProgramReadAhead({2000, [] { return ELFW_GetFuncList(); },
                         [](const QList<uint64_t>& funcs, qsizetype from, qsizetype to) {
                             // Handles one slice of the function list, from inclusive to
                             // exclusive. The results are dropped; the two lookups are the same
                             // ones MakeNode makes for a function's start.
                             for (qsizetype i = from; i < to; ++i) {
                                 const AddrRange range = ELFW_GetSymAddrRange(funcs[i]);
                                 // A symbol without an address or with no size has no start worth
                                 // asking about.
                                 if (range.start == ~0ull || range.size == 0) continue;
                                 ELFW_GetSrcLocByAddr(range.start);
                                 ELFW_GetFuncByAddr(range.start, false);
                             }
                         },
                         {}});
    connect(view, &QWidget::customContextMenuRequested, this, &CCallGraphWindow::OnContextMenuRequested);
    setContextMenuPolicy(Qt::CustomContextMenu);
    SetColumnVisible(kColumnCallSitePc, false, false);
    // The tree stays filled when the window is hidden or the connection ends; Clear has to be
    // called to empty it.
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    for (QAction* a : actions_) addAction(a);
    for (int id : {ID_BP_SET, ID_BP_CLEAR})
        if (QAction* a = GetAction(id)) addAction(a);

    ConnectAction(actions_[kShowCallSite], this, &CCallGraphWindow::OnActionShowCallSiteTriggered);
    ConnectAction(actions_[kShowImpl], this, &CCallGraphWindow::OnActionShowImplementationTriggered);
    ConnectAction(actions_[kGroupCallees], this, &CCallGraphWindow::OnActionGroupCalleesTriggered);
    ConnectAction(actions_[kShowMaxPath], this, &CCallGraphWindow::OnActionShowStackUsagePathTriggered);
    ConnectAction(actions_[kGroupByRootFuncs], this, &CCallGraphWindow::OnActionViewModeTriggered);
    graph_->Clear();
    emit ContentChanged();
}

CCallGraphWindow::~CCallGraphWindow() {
    // Without this, Existing would hand out a pointer to a destroyed window.
    if (g_callGraphInstance == this) g_callGraphInstance = nullptr;
}

// ---- building ----------------------------------------------------------------------------

void CCallGraphWindow::Init() {
    // Override cursors stack up, so each one needs the restore at the end; an early return added
    // in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer t;
    t.start();
    // Without a program file (or instruction analysis) the layer releases the old graph.
    CORE_SetupCallGraph(&OnAnalysisMessage);
    // Read after the graph was set up, so that OnInstCacheUpdated recognises a later notice about
    // this same analysis and does not build again.
    builtAtUpdate_ = INSTINFO_UpdateCount();
    // Without an open program the graph is empty and does not count as built, so the next analysis
    // update is not skipped.
    built_ = ELFW_File != nullptr;
    // Has to follow CORE_SetupCallGraph, whose rows the model reads.
    graph_->Reset();
    LogFilteredMessage(QStringLiteral("Call Graph window initialized in %1 ms")
                           .arg(double(t.nsecsElapsed()) / 1e6, 0, 'f', 3)
                           .toUtf8()
                           .constData(),
                       MSG_INFO | MSG_TO_STDOUT | MSG_SRC_GUI);
    emit ContentChanged();
    QApplication::restoreOverrideCursor();
}

void CCallGraphWindow::Clear() {
    // Makes the next analysis notice count as new even if the update number has not changed.
    built_ = false;
    CancelReadAhead();
    graph_->Clear();
    emit ContentChanged();
}

void CCallGraphWindow::Rebuild() {
    // Init destroys all nodes, so the expanded rows are saved first, as row numbers, and looked up
    // again in the new tree.
    BackupState();
    Init();
    RestoreState(VIEW_STATE_ELEM_NONE);
}

void CCallGraphWindow::OnInstCacheUpdated() {
    // The program open's analysis is told after the open built the graph from it.
    if (built_ && builtAtUpdate_ == INSTINFO_UpdateCount()) return;
    if (IsVisible() && ELFW_File && !ReadingAhead()) Rebuild();  // a build to come reads the analysis
}

void CCallGraphWindow::SetPreference(int sysVarId, qint64 value) {
    // Any nonzero value counts as 1 here, so a change from 1 to 2 does not rebuild the tree.
    if (sysVarId == PREF_CG_GROUP_BY_ROOT_FUNCS && quint8(value != 0) != g_CallGraphGroupByRootFuncs) {
        // Calls Init and not Rebuild: the set of top-level rows changes, and the saved expanded
        // paths are not applied again here.
        if (IsVisible()) Init();
        g_CallGraphGroupByRootFuncs = quint8(value != 0);
    }
    // These preferences change how names are shown. The nodes hold no names, as CellText asks for
    // them each time, so sorting again is enough and no rebuild is needed.
    if ((sysVarId == PREF_PREFIX_FUNC_CLASS_NAMES || sysVarId == PREF_SHOW_FUNC_TYPE_SIGNATURES) && view_)
        view_->SortByColumn(-1, -1);
    CModelViewWindow::SetPreference(sysVarId, value);
}

// ---- expanded rows across rebuilds --------------------------------------------------------

void CCallGraphWindow::CollectExpandedPaths(const QModelIndex& index, int depth) {
    if (depth > kSavedPathDepth) return;
    // An invalid index is the invisible root: it has no expansion state to check and no path of
    // its own to save.
    const bool root = !index.isValid();
    if (!root && !view_->isExpanded(ToViewIndex(index))) return;
    for (int r = 0; r < graph_->rowCount(index); ++r) {
        const QModelIndex child = graph_->index(r, 0, index);
        if (view_->isExpanded(ToViewIndex(child))) CollectExpandedPaths(child, depth + 1);
    }
    if (root) return;
    QList<int> path;
    // Climbs from the row to the top and prepends, so the path reads from the top-level row
    // downwards.
    for (const CCallGraphNode* n = graph_->NodeOf(index); n; n = n->Parent) path.prepend(int(n->GraphRowNumber()));
    g_CallGraphExpandedPaths << path;
}

void CCallGraphWindow::BackupState() {
    // Leaves before the list is cleared: an emptied tree keeps the paths saved earlier, and a
    // later restore can still use them.
    if (IsEmpty() || !view_) return;
    g_CallGraphExpandedPaths.clear();
    CollectExpandedPaths(QModelIndex(), 0);
    CModelViewWindow::BackupState();
}

void CCallGraphWindow::RestoreState(int) {
    // The parameter is ignored; the saved paths are opened whatever the caller asks for.
    for (const QList<int>& path : std::as_const(g_CallGraphExpandedPaths)) ExpandPath(path, false);
    CModelViewWindow::RestoreState(VIEW_STATE_ELEM_EXPANSION);
}

// Works in two passes: the first makes the model's nodes along the path, the second opens the
// matching rows in the view. The rows must exist before the view can expand them.
void CCallGraphWindow::ExpandPath(const QList<int>& rows, bool select) {
    if (rows.isEmpty()) return;
    for (const auto& top : graph_->Roots())
        if (top->GraphRowNumber() == rows.first()) {
            // New nodes copy their figures when made, so the totals are first computed for this
            // top-level row.
            ELF_CalcCallGraphRow(rows.first());
            // Starts at entry 1 because entry 0 is the top-level row itself.
            graph_->PopulatePath(top.get(), rows, 1);
            break;
        }
    if (!view_) return;
    QModelIndex parent;
    for (int j = 0; j < rows.size(); ++j) {
        QModelIndex match;
        // Takes the first matching row under the parent and stops looking.
        for (int r = 0; r < graph_->rowCount(parent) && !match.isValid(); ++r) {
            const QModelIndex child = graph_->index(r, 0, parent);
            if (graph_->NodeOf(child)->GraphRowNumber() == rows[j]) match = child;
        }
        if (!match.isValid()) continue;  // a level without a match: the next entry is looked for here
        const QModelIndex viewIndex = ToViewIndex(match);
        view_->expand(viewIndex);
        // Selects only if the path's last entry was found; a failed match there has already gone
        // on to the loop's end.
        if (j == rows.size() - 1 && select) {
            view_->setCurrentIndex(viewIndex);
            view_->scrollTo(viewIndex, QAbstractItemView::PositionAtCenter);
        }
        parent = match;
    }
}

void CCallGraphWindow::PopulateBelow(const QModelIndex& viewIndex) {
    CCallGraphNode* node = graph_->NodeOf(ToSourceIndex(viewIndex));
    // A row without children has nothing below it to prepare, since its own children were tried
    // when it was made visible.
    if (!node || node->Children.empty()) return;
    const CCallGraphNode* top = node;
    while (top->Parent) top = top->Parent;
    // The layer's rows hold the result of the latest calculation, possibly for another top-level
    // row. Calculating again gives the new nodes figures that belong to this branch.
    ELF_CalcCallGraphRow(top->GraphRowNumber());
    graph_->PopulateGrandchildren(node);
}

// The children's children are made before the view lays the children out, so
// each shows whether it can be expanded.
void CCallGraphWindow::OnItemAboutToExpand(const QModelIndex& index, bool& proceed) {
    PopulateBelow(index);
    CModelViewWindow::OnItemAboutToExpand(index, proceed);
}

void CCallGraphWindow::OnItemExpanded(const QModelIndex& index) {
    // Covers rows that were expanded without the earlier step. If that step ran, ChildrenMade
    // stops the nodes from being made twice.
    PopulateBelow(index);
    CModelViewWindow::OnItemExpanded(index);
}

// ---- paths ---------------------------------------------------------------------------------

int CCallGraphWindow::GetRowStackTotal(int64_t row) {
    // Rejects a negative or too large row with -1; otherwise the total is whatever was last
    // computed for it.
    if (row < 0 || uint64_t(row) >= ELF_CallRows().size()) return -1;
    return ELF_CallRows()[size_t(row)].totalStack;
}

// Finds a chain of rows from a top-level row down to the function, or an empty list if the name,
// the address or a path cannot be found.
QList<int> CCallGraphWindow::GetPathToFunc(const QString& funcName) {
    CExpression expression(funcName);
    uint64_t address = ~0ull;
    // Evaluates the name as an expression; if either step fails the address stays ~0, which the
    // next check takes as not found.
    if (expression.GetStatus() >= 0 && expression.Evaluate(CSrcLoc{}) >= 0) address = expression.GetResult().GetAddress();
    if (address == ~0ull || !ELFW_File) return {};
    // The symbol table holds addresses as in the program file, so a target address is converted
    // before the lookup.
    if (ELF_AddrCorrections.count != 0) address = ELF_TargetToFileAddr(address, 0, 0);
    const int64_t symbol = ELF_FindElfSymByAddr(ELFW_File, address, 0);
    if (symbol < 0) return {};
    const int64_t target = ELF_GetCallRowOfSym(uint32_t(symbol));
    // The nearest function below may end before the address.
    if (target < 0 || address >= ELF_CallRows()[size_t(target)].end) return {};
    // One budget and one record of searched rows for the whole search, over every top-level row.
    uint64_t steps = 0;
    std::vector<uint32_t> searchedAt;
    int64_t path[kPathLevels] = {};
    const CCallGraphWindow* window = Existing();
    // The search starts from the rows the window lists, so without a window the result is empty
    // unless the function was found above.
    QList<int64_t> tops;
    if (window)
        for (const auto& top : window->graph_->Roots()) tops << top->GraphRowNumber();
    for (int64_t r : std::as_const(tops)) {
        if (r < 0) continue;
        // A top-level target needs no search; the path is that one row.
        if (r == target) return {int(r)};
        for (int64_t callee : ELF_CallRows()[size_t(r)].callees) {
            const int64_t c = callee < 0 ? -1 : ELF_GetCallRowOfSym(uint32_t(callee));
            // Pointer calls lead to no known row, and a direct self-call cannot bring the target
            // nearer.
            if (c < 0 || c == r) continue;
            const uint32_t n = ELF_FindCallPath(c, target, 1, steps, path, &searchedAt);
            if (n == 0) continue;
            QList<int> found{int(r)};
            // The search begins at level 1, and n is one past the last level used. With n = 3 the
            // result is r, path[1] and path[2].
            for (uint32_t k = 1; k < n; ++k) found << int(path[k]);
            return found;
        }
    }
    return {};
}

QList<int> CCallGraphWindow::GetMaxStackPath(const QModelIndex& item) {
    const CCallGraphWindow* window = Existing();
    // Expects an index of the model itself; one from the view gives null and so an empty list.
    const CCallGraphNode* node = window ? window->graph_->NodeOf(item) : nullptr;
    if (!node) return {};
    QList<int> rows;
    const CCallGraphNode* top = node;
    for (const CCallGraphNode* a = node->Parent; a; a = a->Parent) {
        // Collects the rows above the item, top first, so that ExpandPath can walk to it from the
        // top level.
        rows.prepend(int(a->GraphRowNumber()));
        top = a;
    }
    const int64_t row = node->GraphRowNumber();
    // A recursion or pointer-call leaf has no row to search from, so the path ends at its parent.
    if (row < 0) return rows;
    // The totals the tree shows are those of the item's top-level row.
    ELF_CalcCallGraphRow(top->GraphRowNumber());
    // Slot 0 is the item, and the search fills from level 1.
    int64_t path[kPathLevels] = {row};
    uint64_t steps = 0;
    const uint32_t n = ELF_GetWorstStackPath(row, 1, steps, path);
    // Here n is the last level filled, so the loop includes it. With row 4 above row 9 and n = 2
    // the result is 4, 9, path[1], path[2]; with n = 0 it is 4, 9.
    for (uint32_t k = 0; k <= n; ++k) rows << int(path[k]);
    return rows;
}

void CCallGraphWindow::SelectFunction(const QString& fullName) {
    if (ReadingAhead()) RestoreStateByMode();
    // The tree must be filled first, because GetPathToFunc searches from its top-level rows.
    if (IsEmpty()) Init();
    // An unknown function gives an empty path, and ExpandPath then leaves the selection alone.
    ExpandPath(GetPathToFunc(fullName), true);
}

// ---- actions -------------------------------------------------------------------------------

CCallGraphNode* CCallGraphWindow::CurrentNode() const {
    return view_ ? graph_->NodeOf(ToSourceIndex(view_->currentIndex())) : nullptr;
}

void CCallGraphWindow::UpdateActions() {
    const CCallGraphNode* node = CurrentNode();
    // Top-level rows stand for no call, so they have no call site to show.
    const bool hasSites = node && !node->Info.CallSiteAddrs.isEmpty();
    SetActionEnabled(ID_CALL_GRAPH_SHOW_CALL_SITE, hasSites);
    actions_[kShowCallSite]->setVisible(true);
    SetActionEnabled(ID_CALL_GRAPH_SHOW_IMPL, true);
    actions_[kShowImpl]->setVisible(true);
    const bool implKnown = node && node->Info.ImplLoc.IsValid();
    // Looks at the first call site, the one the command will open for a grouped row.
    const bool siteKnown = node && !node->Info.CallSiteLocs.isEmpty() && node->Info.CallSiteLocs.first().IsValid();
    actions_[kShowImpl]->setIcon(implKnown ? SourceIcon() : NoSourceIcon());
    actions_[kShowCallSite]->setIcon(siteKnown ? SourceIcon() : NoSourceIcon());
    // The check mark follows the stored preference, so it is right even if the value was changed
    // elsewhere.
    actions_[kGroupByRootFuncs]->setChecked(SYSVAR_GetValueU64(PREF_CG_GROUP_BY_ROOT_FUNCS) == 1);
    CModelViewWindow::UpdateActions();
}

// Source places go to Show.Source in their descriptor form, which the command reads back.
void CCallGraphWindow::OnActionShowCallSiteTriggered() {
    const CCallGraphNode* node = CurrentNode();
    if (!node) return;
    const CCallGraphNodeInfo& info = node->Info;
    // Without a known source line the command falls back to disassembly at the first call's
    // address.
    if (!info.CallSiteLocs.isEmpty() && info.CallSiteLocs.first().IsValid())
        RunAction(ID_SHOW_SOURCE, info.CallSiteLocs.first().ToDescriptor());
    else if (!info.CallSiteAddrs.isEmpty())
        RunAction(ID_SHOW_DISASSEMBLY, UtilFormatHex(info.CallSiteAddrs.first(), 0, true, false, false));
}

void CCallGraphWindow::OnActionShowImplementationTriggered() {
    const CCallGraphNode* node = CurrentNode();
    if (!node) return;
    if (node->Info.ImplLoc.IsValid())
        RunAction(ID_SHOW_SOURCE, node->Info.ImplLoc.ToDescriptor());
    else
        RunAction(ID_SHOW_DISASSEMBLY, ELFW_GetSymFullName(node->Info.Func, 0));
}

void CCallGraphWindow::OnActionShowStackUsagePathTriggered() {
    // GetMaxStackPath needs the model's index, while the view's current index is in the view's
    // order.
    if (view_) ExpandPath(GetMaxStackPath(ToSourceIndex(view_->currentIndex())), true);
}

void CCallGraphWindow::OnActionGroupCalleesTriggered() {
    // When the slot is called directly there is no sending action, and the window's own one
    // supplies the state.
    if (auto* action = qobject_cast<QAction*>(sender())) g_CallGraphGroupCallees = quint8(action->isChecked());
    else g_CallGraphGroupCallees = quint8(actions_[kGroupCallees]->isChecked());
    // A hidden window just stores the flag; MakeChildren reads it when nodes are next made.
    // Rebuild also brings back the expanded rows.
    if (IsVisible()) Rebuild();
}

void CCallGraphWindow::OnActionViewModeTriggered() {
    // Only posts the new value; the tree changes when the preference reaches SetPreference.
    PostEditPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, actions_[kGroupByRootFuncs]->isChecked() ? 1 : 0, true, true);
}

void CCallGraphWindow::OnItemClicked(const QModelIndex& index) {
    // Takes the index as one of the model's own, unlike CurrentNode, which converts the view's
    // index first.
    const CCallGraphNode* node = graph_->NodeOf(index);
    if (!node) return;
    const uint64_t start = node->Info.GraphRow.start;
    // Neither 0 nor ~0 is a function to go to, so the listeners are told that no instruction is
    // selected.
    if (start == 0 || start == ~0ull) {
        emit InstSelected(~0ull);
        return;
    }
    // A known source line is preferred; code without one is announced by its address.
    const CSrcLoc loc = ELFW_GetSrcLocByAddr(start);
    if (loc.IsValid())
        emit SrcLocSelected(loc, 0);
    else
        emit InstSelected(start);
}

void CCallGraphWindow::OnItemActivated(const QModelIndex&) { OnActionShowImplementationTriggered(); }

QList<QAction*> CCallGraphWindow::GetHeaderMenuActions() {
    QList<QAction*> list = CModelViewWindow::GetHeaderMenuActions();
    list << GetSeparator() << GetAction(ID_WIN_EXPORT);
    // Drops actions that could not be found, so the caller gets no null entries.
    list.removeAll(nullptr);
    return list;
}

void CCallGraphWindow::OnContextMenuRequested(const QPoint& pos) {
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    // Brings icons, enabled states and check marks up to date for the current row before the menu
    // shows them.
    UpdateActions();
    auto separate = [menu] {
        // Avoids a separator at the top when neither breakpoint action was found.
        if (!menu->isEmpty()) menu->addSeparator();
    };
    for (int id : {ID_BP_SET, ID_BP_CLEAR})
        if (QAction* a = GetAction(id)) menu->addAction(a);
    separate();
    menu->addAction(actions_[kShowCallSite]);
    menu->addAction(actions_[kShowImpl]);
    menu->addAction(actions_[kShowMaxPath]);
    separate();
    menu->addAction(actions_[kGroupByRootFuncs]);
    menu->addAction(actions_[kGroupCallees]);
    AddDisplayFormatMenu(menu);
    if (!menu->isEmpty()) {
        CPopupMenu::GetCheckboxIcon();
        // The position is relative to the view's viewport, as Qt reports it for scrolling views,
        // and is mapped from there to the screen.
        CPopupMenu::Exec(menu, view_->viewport()->mapToGlobal(pos));
    }
    // Deletes the menu alone; the window owns its own actions, which were merely added to the menu
    // and can be used again next time.
    delete menu;
}
