/*
 * Shows the code profile tree of the loaded program, polls the target for execution counts and
 * turns filter commands into exclusions from load and coverage. While its timer runs, Tick asks
 * the device for counts over the profiled ranges; the answers go through ApplyInstStats into the
 * code profile analysis, and a later Tick sees the changed fetch total, recomputes the model and
 * sorts. Init builds the tree and then starts a sliced fill that excludes trailing NOPs from
 * coverage. Commands that work on the filters or the whole tree call FinishPending first, so that
 * they meet neither a half-made tree nor a half-done fill. The instance pointer, filter history,
 * poll state and run time are file-level and outlive a window.
 */
#include "code_profile_window.h"
#include "action_ids.h"

#include <algorithm>
#include <utility>
#include <vector>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QCheckBox>
#include <QLineEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>

#include "action_invocation.h"
#include "app_log.h"
#include "code_profile_analysis.h"
#include "code_profile_delegate.h"
#include "code_profile_export.h"
#include "code_profile_export_dialog.h"
#include "code_profile_export_model.h"
#include "code_profile_filter_dialog.h"
#include "core_layer.h"
#include "device.h"
#include "elfw_file_queries.h"
#include "elfw_line_map.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "filter_header_view.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "instinfo.h"
#include "message_box.h"
#include "number_format.h"
#include "script_host.h"
#include "sort_filter.h"
#include "source_window.h"
#include "status_bar.h"
#include "sysvar.h"
#include "tree_view.h"
#include "unattended_gate.h"
#include "disassembly_window.h"
#include "popup_menu.h"

namespace {

// Limit for one range in ApplyInstStats and for one batch of trace addresses. A statistics slot is
// two bytes of code, so a range may span up to 20,000,000 bytes.
constexpr uint64_t kMaxSlots = 10000000;

// Set by GetInstance and cleared by the destructor of that same window, so Existing gives null
// once the window is gone.
CCodeProfileWindow* g_codeProfileInstance = nullptr;
// Filter commands as script lines of the form Name("pattern"); in the order they were entered.
// RemoveAllFilters empties it.
QStringList g_history;
// Times the current stretch of target execution; invalid while no stretch is being timed.
QElapsedTimer g_runTimer;
// Milliseconds of the stretches already closed. GetStatusText adds the open stretch from
// g_runTimer.
qint64 g_accumulatedRunMs = 0;
// Last values seen, each compared with a fresh one to tell whether anything changed: the total
// sent with the device statistics, the analysis' fetch total at the last refresh, and the fetches
// from data pieces.
uint64_t g_lastStatsTotal = 0, g_lastInstTotal = 0, g_lastDataFetches = 0;
// Milliseconds since the epoch; Tick spaces polls and refreshes separately with these.
qint64 g_lastPoll = 0, g_lastRefresh = 0;
// Whether the last poll's read was taken by the device. IsUpdating reports it, so that a wait for
// the window covers the read.
bool g_polling = false;
// Reads in a row that brought nothing new while the target was not running. At 3 the polling
// pauses until new data or Update sets this back to 0.
int g_unchangedPolls = 0;

// One action of the window. The name becomes the object name by which FormAction finds it; a null
// tip, shortcut or icon leaves that property unset.
struct FormRow {
    const char* name;
    const char* text;
    const char* tip;
    const char* shortcut;
    bool checkable;
    const char* icon;
};
const FormRow kForm[] = {
    {"actionCPShowLoad", "Show &Load", nullptr, "Shift+L", true, "clock-select.png"},
    {"actionCPShowCoverage", "Show &Coverage", "&Show Coverage", "Ctrl+E", true, "edit-percent.png"},
    {"actionCPReset", "&Reset Execution Counters", "Reset Code Profile", "Shift+R", false, nullptr},
    {"actionCPToggleFilters", "&Apply Filter", "Applies a data filter to the selected symbol", "Shift+F", false,
     "funnel--plus.png"},
    {"actionCPRemoveAllFilters", "&Remove All Filters", "Removes all Filters", "Ctrl+Shift+F", false,
     "broom-filter.png"},
    {"actionCPFileOpen", "Open F&ile", "Open File", "Ctrl+O", false, "folder-open-document-text.png"},
    {"actionCPGroupBySrcFile", "Group B&y Files", "Group By Files", nullptr, true, nullptr},
    {"actionProfileReset", "&Reset", "Reset Data", nullptr, false, "funnel--plus.png"},
    {"actionProfileInclude", "&Include...", "Include Items", nullptr, false, "funnel--plus.png"},
    {"actionProfileExclude", "E&xclude...", "Exclude Items", nullptr, false, "funnel--minus.png"},
    {"actionCPShowInSource", "Execution Counters in S&ource", "Show Code Profile in Source Viewer", nullptr, true,
     nullptr},
    {"actionCPShowInDisassembly", "Execution Counters in Disasse&mbly", "Execution Counters in Disassembly", nullptr,
     true, nullptr},
    {"actionCPExcludeFromLoad", "Excluded From &Load", "ExcludeFromLoad", nullptr, true, nullptr},
    {"actionCPExcludeFromCov", "Excluded From Code Covera&ge", "ExcludeFromCoverage", nullptr, true, nullptr},
    {"actionCoverageInclude", "Include...", "Include Items", nullptr, false, "funnel--plus.png"},
    {"actionCoverageExclude", "Exclude...", "Exclude Items", nullptr, false, "funnel--minus.png"},
    {"actionCoverageExcludeNOPs", "Exclude All Trailing &NOPs", "Exclude Trailing NOP Instructions", nullptr, false,
     "funnel--minus.png"},
    {"actionCPShowFilters", "&Show Filters...", "Show Filters", nullptr, false, "funnel--eye.png"},
    {"actionCPSortWithFilter", "Sort Res&pects Filters", "Respect filters when sorting", nullptr, true, nullptr},
    {"actionCPParentRelativeLoad", "Parent-Relative L&oad", "Parent-Relative Load", nullptr, true, nullptr},
};

// User settings: id, key, action.
struct Setting {
    int id;
    const char* key;
    const char* action;
};
// SetUserSetting compares these ids as literal numbers to choose the handler, so a new row or a
// changed id needs a matching branch there.
const Setting kSettings[] = {{32, "GroupByFiles", "actionCPGroupBySrcFile"},
                             {33, "SortRespectsFilters", "actionCPSortWithFilter"},
                             {34, "ParentRelativeLoad", "actionCPParentRelativeLoad"}};

// The form rows that are commands of the action table.
int CommandIdOf(const char* name) {
    static const struct {
        const char* name;
        int id;
    } kCommands[] = {{"actionProfileExclude", ID_PROFILE_EXCLUDE},   {"actionProfileInclude", ID_PROFILE_INCLUDE},
                     {"actionProfileReset", ID_PROFILE_RESET},       {"actionCoverageExclude", ID_COVERAGE_EXCLUDE},
                     {"actionCoverageInclude", ID_COVERAGE_INCLUDE}, {"actionCoverageExcludeNOPs", ID_COVERAGE_EXCLUDE_NOPS}};
    for (const auto& c : kCommands)
        if (qstrcmp(c.name, name) == 0) return c.id;
    // Must stay negative: the constructor takes an id of 0 or more as a sign that the action is a
    // command.
    return -1;
}

// Tries the source window first and falls back to the disassembly's source text when there is no
// such window or it has no text for the line.
QString SourceLine(const CSrcLoc& loc) {
    if (const CSourceWindow* source = CSourceWindow::Instance()) {
        QString text = source->GetFileTextLine(loc);
        if (text.isEmpty()) {
            // Called for its effect, since the result is dropped: a text that this call makes
            // available is found by the second query.
            loc.GetDocumentText(true);
            text = source->GetFileTextLine(loc);
        }
        if (!text.isEmpty()) return text;
    }
    return DisassemblySourceText(ELFW_GetFilePath(loc.file), loc.line);
}

}  // namespace

// The parent counts in the call that creates the window; later calls ignore it.
CCodeProfileWindow* CCodeProfileWindow::GetInstance(QWidget* parent) {
    if (!g_codeProfileInstance) g_codeProfileInstance = new CCodeProfileWindow(parent);
    return g_codeProfileInstance;
}

// Null when there is no window; unlike GetInstance it creates none.
CCodeProfileWindow* CCodeProfileWindow::Existing() { return g_codeProfileInstance; }

const QStringList& CCodeProfileWindow::FilterHistory() { return g_history; }

CCodeProfileWindow::CCodeProfileWindow(QWidget* parent) : CModelViewWindow(parent, QStringLiteral("Code Profile")) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("CodeProfileWindow"));
    setWindowTitle(QStringLiteral("Code Profile"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("application-clock.png")));
    resize(252, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (const FormRow& row : kForm) {
        // A command the main window already owns keeps that one action: its
        // slot runs the command here (RunCommand), so menus and scripts agree.
        if (CommandIdOf(row.name) >= 0 && GetAction(CommandIdOf(row.name))) continue;
        // The window as parent marks the action as its own; the slot loop below tests for exactly
        // that.
        auto* a = new QAction(tr(row.text), this);
        a->setObjectName(QLatin1String(row.name));
        if (row.tip) a->setToolTip(tr(row.tip));
        if (row.shortcut) a->setShortcut(QKeySequence(QLatin1String(row.shortcut)));
        a->setCheckable(row.checkable);
        if (row.icon) a->setIcon(GuiUtil::GetIcon(QLatin1String(row.icon)));
        // The shortcut works while the window or one of its children has the focus, so short
        // combinations such as Shift+L stay out of other windows. Such a shortcut needs the action
        // added to a widget, which the loop over the child actions does.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    FormAction("actionCPShowLoad")->setChecked(true);
    // Without a main window (a window on its own) the six command actions made
    // above become the commands' own actions.
    CreateGuiAction(this);

    auto* view = new CTreeView(this, true);
    model_ = new CCodeProfileDataModel(view);
    model_->sourceLine = &SourceLine;
    model_->showLineNumbers = Preference(PREF_CP_SHOW_LINE_NUMBERS) != 0;
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetView(view, true);
    SetModel(model_);
    // Only the functions that get rows: one starting inside another would
    // count the code up to the other's end, once for each.
    SetProgramReadAhead({2000, [] { return CCodeProfileTree::FuncsNotInsideAnother(ELFW_GetFuncList()); },
                         [this](const QList<uint64_t>& funcs, qsizetype from, qsizetype to) {
                             // The bounds are half open: from 2000 and to 2500 hands over the 500
                             // functions at 2000 to 2499.
                             model_->PrepareFuncItems(funcs.mid(from, to - from));
                         },
                         [this] { model_->DropPreparedItems(); }});
    view->setItemDelegate(new CCodeProfileItemDelegate(view));
    SetValueHighlighting(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &CCodeProfileWindow::OnContextMenuRequested);
    connect(GetFilterHeader(), &CFilterHeaderView::FilterEdited, this, &CCodeProfileWindow::OnTableColFilteredEdited);
    SetUpdateCondition(UPDATE_ALWAYS);
    // Picks the window's own actions by name prefix, so an action added to the form takes part
    // just by keeping one of the three prefixes.
    for (QAction* a : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (a->objectName().startsWith(QLatin1String("actionCP")) ||
            a->objectName().startsWith(QLatin1String("actionProfile")) ||
            a->objectName().startsWith(QLatin1String("actionCoverage"))) {
            addAction(a);
            view->addAction(a);
        }
    }
    // The breakpoint actions belong to the command table and may be absent, hence the null test.
    // Adding them to the view does not change their owner.
    for (int id : {ID_BP_SET, ID_BP_CLEAR})
        if (QAction* a = GetAction(id)) {
            addAction(a);
            view->addAction(a);
        }
    setFocusProxy(view->viewport());
    setContextMenuPolicy(Qt::CustomContextMenu);

    struct Slot {
        const char* action;
        void (CCodeProfileWindow::*slot)();
    };
    const Slot kSlots[] = {
        {"actionCPReset", &CCodeProfileWindow::OnActionResetTriggered},
        {"actionCPToggleFilters", &CCodeProfileWindow::OnActionToggleFiltersTriggered},
        {"actionCPRemoveAllFilters", &CCodeProfileWindow::OnActionRemoveAllFiltersTriggered},
        {"actionCPFileOpen", &CCodeProfileWindow::OnActionFileOpenTriggered},
        {"actionCPGroupBySrcFile", &CCodeProfileWindow::OnActionGroupBySrcFileTriggered},
        {"actionProfileReset", &CCodeProfileWindow::OnActionProfileResetTriggered},
        {"actionProfileInclude", &CCodeProfileWindow::OnActionProfileIncludeTriggered},
        {"actionProfileExclude", &CCodeProfileWindow::OnActionProfileExcludeTriggered},
        {"actionCPShowInSource", &CCodeProfileWindow::OnActionShowProfileInSrcTriggered},
        {"actionCPShowInDisassembly", &CCodeProfileWindow::OnActionShowProfileInDasmTriggered},
        {"actionCPExcludeFromLoad", &CCodeProfileWindow::OnActionExcludeFromLoadTriggered},
        {"actionCPExcludeFromCov", &CCodeProfileWindow::OnActionExcludeFromCovTriggered},
        {"actionCoverageInclude", &CCodeProfileWindow::OnActionCoverageIncludeTriggered},
        {"actionCoverageExclude", &CCodeProfileWindow::OnActionCoverageExcludeTriggered},
        {"actionCoverageExcludeNOPs", &CCodeProfileWindow::OnActionCoverageExcludeNOPsTriggered},
        {"actionCPShowFilters", &CCodeProfileWindow::OnActionShowFiltersTriggered},
        {"actionCPSortWithFilter", &CCodeProfileWindow::OnActionSortWithFilterTriggered},
        {"actionCPParentRelativeLoad", &CCodeProfileWindow::OnActionParentRelativeLoadTriggered},
    };
    // An action that another object owns is left unconnected: it arrives through RunCommand, and a
    // connection here would run the command a second time.
    for (const Slot& s : kSlots)
        if (QAction* a = FormAction(s.action); a->parent() == this) connect(a, &QAction::triggered, this, s.slot);

    // The timer is just the beat. Tick applies its own minimum distances, 5 ms between polls and
    // 100 ms between refreshes.
    tick_.setInterval(100);
    connect(&tick_, &QTimer::timeout, this, &CCodeProfileWindow::Tick);
    // A window created after the trace started polls from its start.
    if (CDevice* dev = CDevice::GetInstance(); dev && dev->SimpleTraceStarted()) tick_.start();
    // The totals below are file-level and may still hold an earlier window's values, so a new
    // window starts from zero together with its emptied data.
    model_->ClearData();
    g_runTimer.invalidate();
    g_lastStatsTotal = g_accumulatedRunMs = 0;
    g_lastInstTotal = 0;
    UnselectAll();
    UpdateActions();
    emit ContentChanged();
}

CCodeProfileWindow::~CCodeProfileWindow() {
    // The test keeps the destruction of some other window object from unregistering the live
    // instance.
    if (g_codeProfileInstance == this) g_codeProfileInstance = nullptr;
}

// Looks for the window's own action first, then for the command's. Callers such as UpdateActions
// use the result without a null test, so a name they pass has to be one of kForm.
QAction* CCodeProfileWindow::FormAction(const char* name) const {
    if (QAction* own = findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly)) return own;
    return GetAction(CommandIdOf(name));
}

// Entry for commands whose action the main window owns. The result tells the caller whether the id
// was one of this window's.
bool CCodeProfileWindow::RunCommand(int id) {
    FinishPending();
    switch (id) {
    case ID_PROFILE_EXCLUDE: OnActionProfileExcludeTriggered(); return true;
    case ID_PROFILE_INCLUDE: OnActionProfileIncludeTriggered(); return true;
    case ID_PROFILE_RESET: OnActionProfileResetTriggered(); return true;
    case ID_COVERAGE_EXCLUDE: OnActionCoverageExcludeTriggered(); return true;
    case ID_COVERAGE_INCLUDE: OnActionCoverageIncludeTriggered(); return true;
    case ID_COVERAGE_EXCLUDE_NOPS: OnActionCoverageExcludeNOPsTriggered(); return true;
    default: return false;
    }
}

// The view's index belongs to the sort and filter proxy, so it is mapped to the model and moved to
// column 0. The reference points into the tree: don't keep it across a rebuild.
const CP_NODE& CCodeProfileWindow::CurrentNode() const {
    return model_->Node(ToSourceIndex(GetView()->currentIndex()).siblingAtColumn(0));
}

// Needed after the figures change, as rows sorted by a figure may have to move. A window that is
// not open is left alone.
void CCodeProfileWindow::Resort() {
    if (IsOpen()) GetView()->SortByColumn(-1, -1);
}

// ---- program, project and target events ----------------------------------------------------

void CCodeProfileWindow::Init() {
    FinishNopFill();  // a fill of the tree before belongs to its filters
    // The trailing NOPs of the program before are not this program's.
    model_->DropExclusions(nopPatterns_, 2);
    // The old patterns stay at hand for NewNopFilters: when the same program is loaded again, its
    // NOPs are excluded again without a second line in the history.
    previousNopPatterns_ = std::exchange(nopPatterns_, {});
    QElapsedTimer t;
    t.start();
    model_->Rebuild(true, false);
    // Remembers which instruction analysis the tree was made from, so that OnInstCacheUpdated can
    // tell a late notice of it from a new analysis.
    builtAtUpdate_ = INSTINFO_UpdateCount();
    built_ = ELFW_TablesReady;
    LogFilteredMessage(QStringLiteral("Code Profile window initialized in %1 ms")
                           .arg(double(t.nsecsElapsed()) / 1e6, 0, 'f', 3)
                           .toUtf8()
                           .constData(),
                       MSG_INFO | MSG_TO_STDOUT | MSG_SRC_GUI);
    // The reset gave the views the statistics, and the content change sorted
    // them; the program's trailing NOPs then leave the coverage.
    emit ContentChanged();
    // Comes last because the first slice may run inside this call and already needs the finished
    // tree.
    StartNopFill();
}

namespace {
// The work of one slice of the trailing-NOP fill: functions searched, then
// filters applied (each filter populates the function it names). Each slice of
// filters also recomputes the whole tree: a slice takes at least an eighth of
// the functions' count of them, so the slices stay few however many there are.
constexpr qsizetype kFillSliceFuncs = 300, kFillSliceFilters = 60, kFillFilterSlices = 8;
}  // namespace

// Begins a new fill over the functions of the current program. The state is replaced as a whole,
// so nothing of an earlier fill carries over.
void CCodeProfileWindow::StartNopFill() {
    fill_ = NopFill();
    fill_.active = true;
    fill_.funcs = ELFW_GetFuncList();
    // In address order: the decoder keeps the slots of a few blocks of code, and functions
    // taken by name (as the list holds them) each land in a block of their own, made anew
    // each time (200,000 functions took 15 s of slot blocks made and freed).
    std::vector<std::pair<uint64_t, uint64_t>> byStart;  // (start, function)
    // Each start address is looked up once here rather than in every comparison of the sort.
    byStart.reserve(size_t(fill_.funcs.size()));
    for (uint64_t h : fill_.funcs) byStart.emplace_back(ELFW_GetSymAddrRange(h).start, h);
    // Stable, so functions with the same start keep the order of the list.
    std::stable_sort(byStart.begin(), byStart.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < fill_.funcs.size(); ++i) fill_.funcs[i] = byStart[size_t(i)].second;
    // The first slice at once: a small program is done before Init returns.
    if (!fillWork_.Start([this] { return NopFillStep(); })) return;
    // Reached when the first slice left work over. The flag lets ShowNopFillProgress write to the
    // status bar and tells the last slice that EndProgress is due.
    fillProgress_ = true;
    CStatusBar::GetInstance()->SetProgressMessage(QStringLiteral("Code Profile: excluding trailing NOPs"));
    CStatusBar::GetInstance()->StartProgress(0, 100);
}

// Does nothing for a fill that showed no progress bar, such as one still in its first slice.
void CCodeProfileWindow::ShowNopFillProgress() {
    if (!fillProgress_) return;
    // Half for the search through the functions, half for the filters.
    const auto share = [](qsizetype done, qsizetype all) { return all ? int(50 * done / all) : 50; };
    // With 1200 functions, two slices of 300 give 50 * 600 / 1200 = 25. Once the search is over
    // and 150 of 240 filters are applied, the value is 50 + 31 = 81.
    CStatusBar::GetInstance()->SetProgressValue(share(fill_.nextFunc, fill_.funcs.size()) +
                                                (fill_.found ? share(fill_.nextPattern, fill_.patterns.size()) : 0));
}

// One slice of the fill: true asks for another, false ends it. Applying filters can process GUI
// events, which may call this again from within; inFillStep_ makes such a call return without
// touching the state. Every way out after the flag is set has to clear it.
bool CCodeProfileWindow::NopFillStep() {
    if (!fill_.active || inFillStep_) return fill_.active;
    inFillStep_ = true;
    if (!fill_.found) {
        // The last slice takes what is left: 700 functions are searched as 300, 300 and 100.
        const qsizetype n = std::min(kFillSliceFuncs, fill_.funcs.size() - fill_.nextFunc);
        fill_.nops += CP_FindTrailingNops(fill_.funcs.mid(fill_.nextFunc, n));
        fill_.nextFunc += n;
        if (fill_.nextFunc < fill_.funcs.size()) {
            ShowNopFillProgress();
            inFillStep_ = false;
            return true;
        }
        // A NOP can turn up in more than one slice, for instance through functions that share
        // code. Sorting puts equal addresses side by side, which std::unique needs to drop the
        // repeats.
        std::sort(fill_.nops.begin(), fill_.nops.end());
        fill_.nops.erase(std::unique(fill_.nops.begin(), fill_.nops.end()), fill_.nops.end());
        // Runs once per fill, after the whole search, because it also writes the history and
        // nopPatterns_. The found flag keeps later slices from doing it again.
        fill_.patterns = NewNopFilters(fill_.nops);
        fill_.found = true;
    }
    if (fill_.nextPattern < fill_.patterns.size()) {
        // With 2400 functions a slice is 2400 / 8 = 300 filters; with 400 it would be 50, so the
        // minimum of 60 applies.
        const qsizetype slice = std::max(kFillSliceFilters, fill_.funcs.size() / kFillFilterSlices);
        const qsizetype n = std::min(slice, fill_.patterns.size() - fill_.nextPattern);
        // Applying a filter can add rows below a function. With sorting off the view does not sort
        // for them one by one; switching it on again sorts once.
        GetView()->setSortingEnabled(false);
        model_->AddFiltersQuietly(fill_.patterns.mid(fill_.nextPattern, n), false, 2);
        GetView()->setSortingEnabled(true);
        fill_.nextPattern += n;
        if (fill_.nextPattern < fill_.patterns.size()) {
            // Recomputed here when more slices follow, so the coverage shown keeps up with the
            // filters. The last slice falls through to the recompute below instead of doing it
            // twice.
            model_->RecomputeAndNotify();
            ShowNopFillProgress();
            inFillStep_ = false;
            return true;
        }
    }
    // Taken before the next line empties the pattern list.
    const int count = int(fill_.patterns.size());
    // The fill is marked as over before the views are told of the change, so code that runs from
    // those notices finds no active fill.
    fill_ = NopFill();
    if (fillProgress_) CStatusBar::GetInstance()->EndProgress();
    fillProgress_ = false;
    inFillStep_ = false;
    // The tree's exclusions did not change, so there is nothing to recompute, sort or report.
    if (count == 0) return false;
    model_->RecomputeAndNotify();
    Resort();
    UpdateActions();
    ReportNopFilters(count);
    return false;
}

void CCodeProfileWindow::FinishNopFill() { fillWork_.Finish(); }

// Settles the tree and its filters before a command works on them. The read-ahead goes first: a
// tree build starts a NOP fill of its own (see Init), and the second step has to catch that one as
// well.
void CCodeProfileWindow::FinishPending() {
    if (ReadingAhead()) RestoreStateByMode();
    FinishNopFill();
}

void CCodeProfileWindow::Clear() {
    built_ = false;
    // Stopped before the prepared rows are dropped, since a running read-ahead could make more of
    // them.
    CancelReadAhead();
    model_->DropPreparedItems();
    FinishNopFill();
    ResetCounters();
    UnselectAll();
    UpdateActions();
    model_->Clear();
    emit ContentChanged();
}

// New activity on the target: a halted target that had gone quiet is polled again until three more
// reads bring nothing.
void CCodeProfileWindow::Update(quint64, quint8) { g_unchangedPolls = 0; }

void CCodeProfileWindow::OnDebugSnapshotLoaded() {
    CPA_ClearCaches();
    // Makes the next refresh take any fetch total other than zero as new, so the snapshot's counts
    // get shown.
    g_lastInstTotal = 0;
    tick_.start();
}

void CCodeProfileWindow::OnInstCacheUpdated() {
    // The program open's analysis is told after the open built the tree from it.
    if (built_ && builtAtUpdate_ == INSTINFO_UpdateCount()) return;
    if (!IsVisible() || !ELFW_TablesReady || ReadingAhead()) return;  // a build to come reads the analysis
    // The view's state is saved before Init replaces the items and restored once the new ones
    // exist.
    BackupState();
    Init();
    RestoreState(1);
}

void CCodeProfileWindow::SetPreference(int sysVarId, qint64 value) {
    // The names change under the same sort column and order, which the proxy
    // takes for nothing to do: it is made to sort again.
    if ((sysVarId == PREF_PREFIX_FUNC_CLASS_NAMES || sysVarId == PREF_SHOW_FUNC_TYPE_SIGNATURES) && IsOpen() && GetProxy())
        GetProxy()->invalidate();
    if (sysVarId == PREF_SHOW_EXEC_COUNTERS_SRC || sysVarId == PREF_SHOW_EXEC_COUNTERS_ASM || sysVarId == PREF_CP_SHOW_LINE_NUMBERS) {
        model_->showLineNumbers = Preference(PREF_CP_SHOW_LINE_NUMBERS) != 0;
        // Texts already made may contain line numbers under the old setting, so they are dropped
        // and made anew when next asked for.
        model_->ClearItemTexts();
        UpdateActions();
    }
    if (sysVarId == PREF_EXEC_PROFILE_RESPECTS_FILTERS) {
        CCodeProfileDataModel::SetAnalysisRespectsFilters(value != 0);
    }
    // The base sees every preference, including those handled above.
    CModelViewWindow::SetPreference(sysVarId, value);
}

void CCodeProfileWindow::OnDeviceConnectDone(CONNECT_MODES) {
    emit ContentChanged();
    Repaint();
    UpdateActions();
}

// Polling lasts from the start of the instruction trace to its stop.
void CCodeProfileWindow::OnDeviceStartInstTraceDone() { tick_.start(); }
void CCodeProfileWindow::OnDeviceStopInstTraceDone() { tick_.stop(); }

// The trailing-NOP fill changes the coverage shown: a wait for the window
// waits for it as well as for the rows.
bool CCodeProfileWindow::IsUpdating() const { return g_polling || ReadingAhead() || fillWork_.Active(); }

// Rows of a lazily built function count as well: its placeholder is a child, so the tree is not
// flat even before anything was expanded. An empty tree is.
bool CCodeProfileWindow::IsFlat() const {
    for (const CP_NODE& top : model_->Root().children)
        if (!top.children.empty()) return false;
    return true;
}

// Names the first obstacle: no symbols, then a trace source that is neither 1 nor 2, then a device
// without the capability for that source (4 for source 1, 5 for source 2). Without a device the
// capability is not tested and the state alone decides.
QString CCodeProfileWindow::GetEmptyWindowText(int state) const {
    if (state == 3) return QStringLiteral("no symbols");
    const int source = int(SYSVAR_GetValueU64(VAR_TRACE_SOURCE));
    if (source != 1 && source != 2) return QStringLiteral("Instruction trace disabled");
    CDevice* dev = CDevice::GetInstance();
    if (dev && !dev->HWCapability(source == 1 ? 4 : 5))
        return QStringLiteral("Instruction trace disabled\nConfigured trace source not supported");
    return state == 2 ? QStringLiteral("No data") : QStringLiteral("no symbols");
}

QString CCodeProfileWindow::GetEmptyWindowButtonText(int state) const {
    if (state == 3) return QString();
    const int source = int(SYSVAR_GetValueU64(VAR_TRACE_SOURCE));
    CDevice* dev = CDevice::GetInstance();
    // The button stays away when a usable source is set and the device has its capability. Without
    // a device it is offered, even if a source is set.
    if ((source == 1 || source == 2) && dev && dev->HWCapability(source == 1 ? 4 : 5)) return QString();
    return QStringLiteral("Configure Trace");
}

void CCodeProfileWindow::OnEmptyWindowButtonClicked() { RunAction(ID_TOOLS_TRACE_SETTINGS); }

QString CCodeProfileWindow::GetStatusText() const {
    const uint64_t n = CPA_GetTotalFetchCount();
    // An invalid timer must not be asked for its elapsed time, so it adds nothing.
    qint64 t = g_accumulatedRunMs + (g_runTimer.isValid() ? g_runTimer.elapsed() : 0);
    // Cut down to tenths of a second: 2540 ms becomes 2.5 s, and 5,000,000 instructions then give
    // 2,000,000/s. Below 100 ms the result is 0, and the rate shows "0" instead of dividing by it.
    const float s = float(t - t % 100) / 1000.0f;
    const QString rate = s > 0 ? UtilFormatDecU64(uint64_t(double(n) / double(s)), true, 0, u',') : QStringLiteral("0");
    return QStringLiteral("Code Profile Instruction Count: ") + UtilFormatDecU64(n, true, 0, u',') +
           QStringLiteral(" in ") + QString::number(double(s)) + QStringLiteral("s (") + rate + QStringLiteral("/s)");
}

// ---- live data --------------------------------------------------------------------------------

void CCodeProfileWindow::Tick() {
    // Polling and refreshing share the timer but not their conditions: counts are fetched for a
    // hidden window too, while the tree is recomputed when the window is visible.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    CDevice* dev = CDevice::GetInstance();
    if (now - g_lastPoll > 5) {
        // Falls back to false at each poll, so it goes out as soon as the conditions below no
        // longer hold or the device refuses the read.
        g_polling = false;
        const int source = int(SYSVAR_GetValueU64(VAR_TRACE_SOURCE));
        const bool capable = dev && (dev->HWCapability(2) || (source == 2 && dev->HWCapability(5)));
        if (dev && dev->connected.load() && dev->SimpleTraceStarted() && capable && !model_->ProfiledRanges().isEmpty() &&
            (dev->running.load() || g_unchangedPolls < 3)) {
            // Start and end addresses alternate, two entries per range, which is why half the size
            // is passed as the range count.
            std::vector<U64> pairs;
            for (const AddrRange& r : model_->ProfiledRanges()) {
                pairs.push_back(r.start);
                // The end saturates: a start of 0xFFFFFFFFFFFFFF00 with size 0x200 would wrap to
                // 0x100 and is sent as all ones.
                pairs.push_back(r.start + r.size < r.start ? ~0ull : r.start + r.size);
            }
            g_polling = dev->ScheduleReadInstStats(U32(pairs.size() / 2), pairs.data()) == 0;
        }
        g_lastPoll = now;
    }
    // A refresh recomputes and sorts the whole tree, so it is held to one in more than 100 ms
    // however often the timer fires.
    if (now - g_lastRefresh <= 100) return;
    // For a hidden window g_lastInstTotal stays behind, so the first refresh after it is shown
    // catches up with all that came in between.
    if (CPA_GetTotalFetchCount() != g_lastInstTotal && IsVisible()) {
        // A missing device counts as halted, so the run time cannot go on after it went away.
        const bool halted = !dev || !dev->running.load();
        if (g_runTimer.isValid() && halted) {
            // Closes the stretch when the first new counts after the halt are shown. A later run
            // starts a stretch of its own, and pauses between runs stay out of the rate.
            g_accumulatedRunMs += g_runTimer.elapsed();
            g_runTimer.invalidate();
        }
        // Timing begins with the first new counts seen while the target runs, not with the start
        // of the trace.
        if (!g_runTimer.isValid() && dev && dev->connected.load() && !halted) g_runTimer.start();
        QElapsedTimer t;
        t.start();
        const uint64_t dataFetches = model_->GetDataFetchCount();
        // Compared with the last count, so the warning comes when data fetches change and not at
        // every refresh.
        if (dataFetches != g_lastDataFetches)
            LogFilteredMessage("Code profile: data address(es) were fetched.", MSG_WARNING | MSG_TO_STDOUT | MSG_SRC_GUI);
        g_lastDataFetches = dataFetches;
        model_->RecomputeAndNotify();
        LogFilteredMessage(QStringLiteral("Processed live trace data in %1 ms")
                               .arg(double(t.nsecsElapsed()) / 1e6, 0, 'f', 3)
                               .toUtf8()
                               .constData(),
                           MSG_INFO | MSG_TO_STDOUT | MSG_SRC_GUI);
        // Comes after the recompute, because the order depends on the new figures.
        Resort();
        emit StatusTextChanged();
        // Noted after the work is done; the next refresh compares against it.
        g_lastInstTotal = CPA_GetTotalFetchCount();
    }
    g_lastRefresh = now;
}

// Stores one answer of the device. The ranges are pairs of start and end, and the counts of all
// ranges lie back to back in fetch (and in skip, which may be null), one per two bytes of code.
void CCodeProfileWindow::ApplyInstStats(U32 nRanges, const U64* ranges, U64 slotCount, U64 total1, const U64* fetch,
                                        const U64* skip) {
    if (!ranges || !fetch) return;
    CDevice* dev = CDevice::GetInstance();
    // The same total as last time means the same counts, so nothing is stored. Such a read counts
    // towards the polling pause when the target is not running.
    if (total1 == g_lastStatsTotal) {
        if (!dev || !dev->running.load()) ++g_unchangedPolls;
        return;
    }
    g_unchangedPolls = 0;
    g_lastStatsTotal = total1;
    // Index of the current range's first slot in the shared arrays.
    U64 at = 0;
    for (U32 i = 0; i < nRanges; ++i) {
        const U64 start = ranges[2 * i], end = ranges[2 * i + 1];
        // A range from 0x1000 to 0x1010 has 8 slots; the next range's counts then start 8 further
        // on. A reversed or empty range has none.
        const U64 n = end > start ? (end - start) / 2 : 0;
        // Tested before anything of this range is read. Ranges stored earlier in the loop keep
        // their new counts.
        if (at + n > slotCount) {
            LogFilteredMessage("array index out of bounds", MSG_WARNING | MSG_TO_STDOUT | MSG_SRC_GUI);
            return;
        }
        if (start == ~0ull || n == 0) continue;
        if (n > kMaxSlots) {
            LogWarning(QStringLiteral("code profile analysis aborted prematurely: byte size limit exceeded"));
            // The range is left out, but its slots are in the arrays all the same: without this
            // step the ranges after it would get its counts.
            at += n;
            continue;
        }
        CPA_StoreInstStats(start, n, fetch + at, skip ? skip + at : nullptr);
        at += n;
    }
}

void CCodeProfileWindow::OnDeviceReadInstStatsDone(U32 nRanges, U64* ranges, U64 slotCount, U64 total1, U64,
                                                   void* fetch, void* skip) {
    ApplyInstStats(nRanges, ranges, slotCount, total1, static_cast<const U64*>(fetch), static_cast<const U64*>(skip));
}

// Counts single fetches from a list of addresses, where ApplyInstStats receives finished totals
// per slot.
void CCodeProfileWindow::OnDeviceReadInstTraceDone(U32, U64 count, U64, U64, U64* addrs, void*, U64) {
    // With the trace buffer the statistics feed the profile; only the trace pins'
    // reads count here.
    if (SYSVAR_GetValueU64(VAR_TRACE_SOURCE) != 1) return;
    CDevice* dev = CDevice::GetInstance();
    if (count == 0 || !addrs) {
        if (!dev || !dev->running.load()) ++g_unchangedPolls;
        return;
    }
    g_unchangedPolls = 0;
    // A batch that is too long is dropped as a whole, not cut.
    if (count > kMaxSlots) {
        LogWarning(QStringLiteral("code profile analysis aborted prematurely: byte size limit exceeded"));
        return;
    }
    for (U64 i = 0; i < count; ++i) {
        const U64 a = addrs[i];
        // Entries from 0xFFFFFFF0 upwards are not counted as fetches.
        if (a >= 0xFFFFFFF0ull) continue;
        // The store takes a full count, so the old one is read back and raised: 4 becomes 5, and
        // the skip count is passed on as it was. An address that occurs twice in the batch is
        // raised twice, because the second pass reads what the first stored.
        const U64 one = CPA_GetFetchCount(a) + 1, skip = CPA_GetSkipCount(a);
        CPA_StoreInstStats(a, 1, &one, &skip);
    }
}

// ---- resets ---------------------------------------------------------------------------------

void CCodeProfileWindow::ResetCounters() {
    // Clears the counts and the run time but leaves the filters. With the totals at zero, the next
    // read with a total above zero counts as new.
    model_->ClearData();
    g_runTimer.invalidate();
    g_lastStatsTotal = 0;
    g_accumulatedRunMs = 0;
    g_lastInstTotal = 0;
}

void CCodeProfileWindow::OnActionResetTriggered() {
    // Any answer other than 1 leaves the counters alone.
    if (CMessageBox::Question(QStringLiteral("Reset Code Profile"), QStringLiteral("Reset Execution Counters and Profiling Data?"),
                              -2, QStringLiteral("question-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No,
                              true) != 1)
        return;
    ResetCounters();
}

void CCodeProfileWindow::ClearDataWithNotification() { OnActionResetTriggered(); }

void CCodeProfileWindow::OnTableColFilteredEdited(int) {
    if (!model_) return;
    FinishPending();
    // A function builds its lines only when opened: the bar's filters descend
    // only into rows that exist.
    model_->PopulateAll(QModelIndex());
    model_->Recompute();
}

// Resets without asking: this is what ID_PROFILE_RESET runs, while the action with the question is
// OnActionResetTriggered.
void CCodeProfileWindow::OnActionProfileResetTriggered() { ResetCounters(); }

void CCodeProfileWindow::RemoveAllFilters() {
    FinishPending();
    // Both parts have to go: the keys decide what is excluded now, and the filter entries would
    // exclude it again at the next rebuild.
    for (int which : {1, 2}) {
        model_->FilterSet(which).filters.clear();
        model_->FilterSet(which).excludedKeys.clear();
    }
    // Goes further than Recompute: the instruction and line counts are made again too. The views
    // are not told here; the menu action does that after the call.
    model_->RecomputeWithCounts();
    g_history.clear();
}

void CCodeProfileWindow::OnActionRemoveAllFiltersTriggered() {
    RemoveAllFilters();
    model_->RecomputeAndNotify();
    Resort();
    UpdateActions();
}

// ---- filter commands ----------------------------------------------------------------------

void CCodeProfileWindow::FilterCommand(int id, bool include, int which) {
    FinishPending();
    const QStringList args = GetActionParameters(id);
    // A call without arguments gives an empty string here, not an out-of-range access.
    const QString pattern = args.value(0).trimmed();
    if (pattern.isEmpty()) {
        // An invocation with arguments (a script, the console, the automation port)
        // names what it filters; only a menu click asks, through the unattended gate.
        if (!args.isEmpty() || g_ScriptCallActive) {
            ReportActionError(id, QStringLiteral("Invalid parameter"));
            return;
        }
        // The dialog offers load and coverage together, so the set asked for is not passed on.
        // What the user accepts comes back to this method as commands with a pattern.
        RunFilterDialog(include);
        return;
    }
    // Written before the filter is matched, so a pattern that hits nothing is in the history too.
    g_history.append(GetCommandName(id) + QStringLiteral("(\"") + pattern + QStringLiteral("\");"));
    model_->AddFilters({pattern}, include, which);
    model_->RecomputeAndNotify();
    Resort();
    UpdateActions();
}

// The four commands differ in the direction and in the set: 1 is the load, 2 the coverage.
void CCodeProfileWindow::OnActionProfileExcludeTriggered() { FilterCommand(ID_PROFILE_EXCLUDE, false, 1); }
void CCodeProfileWindow::OnActionProfileIncludeTriggered() { FilterCommand(ID_PROFILE_INCLUDE, true, 1); }
void CCodeProfileWindow::OnActionCoverageExcludeTriggered() { FilterCommand(ID_COVERAGE_EXCLUDE, false, 2); }
void CCodeProfileWindow::OnActionCoverageIncludeTriggered() { FilterCommand(ID_COVERAGE_INCLUDE, true, 2); }
void CCodeProfileWindow::OnActionExcludeDialogTriggered() { RunFilterDialog(false); }
void CCodeProfileWindow::OnActionIncludeDialogTriggered() { RunFilterDialog(true); }

void CCodeProfileWindow::RunFilterDialog(bool include) {
    FinishPending();
    // When no dialog may open, the question is recorded as answered with Cancel and no filter
    // changes.
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(include ? QStringLiteral("Include Items") : QStringLiteral("Exclude Items"),
                                        QStringLiteral("Filter code profile items"), QStringLiteral("Cancel"), 0);
        return;
    }
    CCodeProfileFilterDialog dialog(GuiUtil::GetMainWindow());
    dialog.mode = include ? CP_FILTER_INCLUDE : CP_FILTER_EXCLUDE;
    dialog.ApplyMode();
    // Proposes the current row's own key text, so accepting the dialog unchanged filters that row.
    dialog.editBoxFilter->setText(model_->GetKeyText(CurrentNode()));
    if (dialog.exec() != QDialog::Accepted) return;
    const QString pattern = dialog.editBoxFilter->text().trimmed();
    if (pattern.isEmpty()) return;
    // Each ticked box runs its own command and so gets its own history line; with neither ticked,
    // nothing happens.
    if (dialog.checkBoxLoad->isChecked()) RunAction(include ? ID_PROFILE_INCLUDE : ID_PROFILE_EXCLUDE, pattern);
    if (dialog.checkBoxCoverage->isChecked()) RunAction(include ? ID_COVERAGE_INCLUDE : ID_COVERAGE_EXCLUDE, pattern);
}

void CCodeProfileWindow::OnActionToggleFiltersTriggered() {
    const CP_NODE& n = CurrentNode();
    if (!CP_IsRealNode(n)) return;
    const QString key = model_->GetKeyText(n);
    // Both states and the key are read before the first command runs, because the commands change
    // what IsExcluded answers. A row excluded from load alone is only excluded from coverage as
    // well; a row is included again when both held at the start.
    const bool load = model_->IsExcluded(n, 1), cov = model_->IsExcluded(n, 2);
    if (!load) RunAction(ID_PROFILE_EXCLUDE, key);
    if (!cov) RunAction(ID_COVERAGE_EXCLUDE, key);
    if (load && cov) {
        RunAction(ID_PROFILE_INCLUDE, key);
        RunAction(ID_COVERAGE_INCLUDE, key);
    }
    Resort();
    UpdateActions();
}

void CCodeProfileWindow::OnActionExcludeFromLoadTriggered() {
    const CP_NODE& n = CurrentNode();
    // Qt flips a checkable action before it reports the trigger, so the check mark already shows
    // the wanted state. Comparing it with the present one avoids entering a filter that would
    // change nothing.
    const bool want = FormAction("actionCPExcludeFromLoad")->isChecked();
    if (CP_IsRealNode(n) && want != model_->IsExcluded(n, 1))
        RunAction(want ? ID_PROFILE_EXCLUDE : ID_PROFILE_INCLUDE, model_->GetKeyText(n));
}

void CCodeProfileWindow::OnActionExcludeFromCovTriggered() {
    const CP_NODE& n = CurrentNode();
    const bool want = FormAction("actionCPExcludeFromCov")->isChecked();
    if (CP_IsRealNode(n) && want != model_->IsExcluded(n, 2))
        RunAction(want ? ID_COVERAGE_EXCLUDE : ID_COVERAGE_INCLUDE, model_->GetKeyText(n));
}

QStringList CCodeProfileWindow::NewNopFilters() { return NewNopFilters(CP_FindTrailingNops()); }

// Turns NOP addresses into filter patterns, leaves out those still excluded, and records the rest
// in nopPatterns_ and, where new to it, in the history. The caller has to apply the returned
// patterns.
QStringList CCodeProfileWindow::NewNopFilters(const QList<uint64_t>& nops) {
    if (nops.isEmpty()) return {};
    // Every program load asks again: a NOP whose latest coverage filter still
    // excludes it is not entered twice (the history would grow at each load).
    const QList<CP_FILTER>& filters = model_->FilterSet(2).filters;
    // Searches from the newest entry back, as a later filter overrides an earlier one: a pattern
    // excluded and then included again is not excluded, so it is entered anew. The texts must
    // match exactly; an exclusion of the whole function does not count.
    const auto stillExcluded = [&](const QString& hex) {
        for (qsizetype i = filters.size() - 1; i >= 0; --i)
            if (filters[i].pattern == hex) return !filters[i].include;
        return false;
    };
    QStringList patterns;
    for (uint64_t a : nops) {
        const QString hex = UtilFormatHex(a, 0, false, false, false);
        if (stillExcluded(hex)) continue;
        // Lets Init take exactly these exclusions out again when the next program is loaded, while
        // the user's own filters stay.
        nopPatterns_.insert(hex);
        if (!previousNopPatterns_.contains(hex))
            g_history.append(GetCommandName(ID_COVERAGE_EXCLUDE) + QStringLiteral("(\"") + hex + QStringLiteral("\");"));
        patterns << hex;
    }
    return patterns;
}

void CCodeProfileWindow::ReportNopFilters(int count) {
    LogInfo(GetCommandName(ID_COVERAGE_EXCLUDE_NOPS) + QStringLiteral("(): filtered ") + QString::number(count) +
            QStringLiteral(" NOP instructions from the code coverage statistic"));
}

void CCodeProfileWindow::OnActionCoverageExcludeNOPsTriggered() {
    FinishPending();
    // Only a load's own fill enters the program before's exclusions silently: what this
    // request enters again (a NOP the user took back in) goes into the history.
    previousNopPatterns_.clear();
    const QStringList patterns = NewNopFilters();
    if (patterns.isEmpty()) return;
    // Off while the filters add rows, as in the fill, so the view sorts once at the end.
    GetView()->setSortingEnabled(false);
    model_->AddFilters(patterns, false, 2);
    model_->RecomputeAndNotify();
    GetView()->setSortingEnabled(true);
    Resort();
    UpdateActions();
    ReportNopFilters(int(patterns.size()));
}

void CCodeProfileWindow::OnActionShowFiltersTriggered() {
    FinishPending();
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(QStringLiteral("Code Profile Filters"), QStringLiteral("Show the filters"),
                                        QStringLiteral("Close"), 0);
        return;
    }
    CCodeProfileFilterDialog dialog(this);
    dialog.mode = CP_FILTER_SHOW;
    dialog.ApplyMode();
    // The dialog gets the excluded items collected into trees of their own, coverage first and
    // load second, together with the history.
    dialog.ShowFilters(g_history, model_->CollectExcludedItems(2), model_->CollectExcludedItems(1));
    dialog.exec();
}

// ---- display options ------------------------------------------------------------------------

void CCodeProfileWindow::OnActionGroupBySrcFileTriggered() {
    FinishPending();
    model_->SetFlag(CP_GROUP_BY_FILES, FormAction("actionCPGroupBySrcFile")->isChecked());
    // Grouping changes which items the tree has, so recomputing would not do. With no visible view
    // and no program tables the flag alone is set, and the next build follows it.
    if (GetView()->isVisible() || ELFW_TablesReady) model_->Rebuild(true, false);
    UnselectAll();
    UpdateActions();
    Resort();
}

void CCodeProfileWindow::OnActionSortWithFilterTriggered() {
    model_->SetFlag(CP_SORT_RESPECTS_FILTERS, FormAction("actionCPSortWithFilter")->isChecked());
    // The figures stay as they are and just the order changes, so the views are told without a
    // recompute.
    model_->EmitDataChanged(QModelIndex(), QModelIndex());
    UnselectAll();
    UpdateActions();
    Resort();
}

void CCodeProfileWindow::OnActionParentRelativeLoadTriggered() {
    model_->SetFlag(CP_PARENT_RELATIVE_LOAD, FormAction("actionCPParentRelativeLoad")->isChecked());
    // Loads are now measured against another reference, so the largest load has to be found again,
    // not merely redrawn.
    model_->RecomputeAndNotify();
    UnselectAll();
    UpdateActions();
    Resort();
}

void CCodeProfileWindow::OnActionShowProfileInSrcTriggered() {
    // The preference holds the state, not the action: UpdateActions sets the check mark from it.
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_EXEC_COUNTERS_SRC), FormAction("actionCPShowInSource")->isChecked(), true);
}

void CCodeProfileWindow::OnActionShowProfileInDasmTriggered() {
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_EXEC_COUNTERS_ASM), FormAction("actionCPShowInDisassembly")->isChecked(), true);
}

void CCodeProfileWindow::OnActionFileOpenTriggered() {
    const CP_NODE& n = CurrentNode();
    if (!CP_IsRealNode(n)) return;
    // A file row carries its file id itself; other rows lead to the file of their source location.
    // A row without a path opens nothing.
    const QString path = ELFW_GetFilePath(n.kind == CP_NODE_FILE ? n.fileId : n.srcLoc.file);
    if (path.isEmpty()) return;
    if (CSourceWindow* source = CSourceWindow::Instance()) source->Open(path, 0, -1);
}

void CCodeProfileWindow::OnItemAboutToExpand(const QModelIndex& index, bool& proceed) {
    proceed = true;
    // New children arrive without figures, so the statistics follow when something was built. A
    // row populated before costs nothing here.
    if (model_->PopulateItem(ToSourceIndex(index).siblingAtColumn(0), true)) model_->Recompute();
}

void CCodeProfileWindow::OnItemActivated(const QModelIndex& index) {
    // The base hands the model's own index (mapped from the view's already): mapped
    // again through the filter it is no row, and an activated row opened nothing.
    const CP_NODE& n = model_->Node(index.siblingAtColumn(0));
    switch (n.kind) {
    case CP_NODE_FUNC:
    case CP_NODE_INLINED_FUNC: {
        // A function without a valid source location is shown by its full symbol name instead.
        const QString id = n.srcLoc.IsValid() ? n.srcLoc.ToIdString() : QString();
        RunAction(ID_SHOW_SOURCE, id.isEmpty() ? ELFW_GetSymFullName(n.symbol, 0) : id);
        break;
    }
    case CP_NODE_FILE: OnActionFileOpenTriggered(); break;
    case CP_NODE_LINE: RunAction(ID_SHOW_SOURCE, n.srcLoc.ToIdString()); break;
    case CP_NODE_INST: RunAction(ID_SHOW_DISASSEMBLY, UtilFormatHex(n.start, 0, true, false, false)); break;
    default: break;
    }
}

// Brings the check marks, texts and enabled states in line with the current row, the preferences
// and the filter sets. The handlers do not run from here: setChecked does not emit the triggered
// signal they are connected to.
void CCodeProfileWindow::UpdateActions() {
    const CP_NODE& n = CurrentNode();
    const bool load = model_->IsExcluded(n, 1), cov = model_->IsExcluded(n, 2);
    FormAction("actionCPExcludeFromLoad")->setChecked(load);
    FormAction("actionCPExcludeFromCov")->setChecked(cov);
    QAction* toggle = FormAction("actionCPToggleFilters");
    // Follows the rule of OnActionToggleFiltersTriggered: inclusion is offered when the row is out
    // of both sets. The doubled ampersand shows as one in a menu.
    toggle->setText(load && cov ? QStringLiteral("&Include in Load && Code Coverage")
                                : QStringLiteral("E&xclude from Load && Code Coverage"));
    toggle->setIcon(GuiUtil::GetIcon(load && cov ? QStringLiteral("funnel--plus.png") : QStringLiteral("funnel--minus.png")));
    FormAction("actionCPShowInDisassembly")->setChecked(Preference(PREF_SHOW_EXEC_COUNTERS_ASM) != 0);
    FormAction("actionCPShowInSource")->setChecked(Preference(PREF_SHOW_EXEC_COUNTERS_SRC) != 0);
    for (int id : {ID_PROFILE_EXCLUDE, ID_COVERAGE_EXCLUDE, ID_COVERAGE_EXCLUDE_NOPS, ID_PROFILE_RESET}) SetActionEnabled(id, true);
    // Before the window was first shown it has no tree to mark: its exclude entries
    // wait for it, and so may an include of theirs.
    const bool unbuilt = model_->rowCount(QModelIndex()) == 0;
    // Before the first build the sets hold filter entries but no keys. An exclude entry alone then
    // counts, so that a matching include can be given.
    const auto excludes = [&](int which) {
        const CP_FILTER_SET& set = model_->FilterSet(which);
        if (!set.excludedKeys.isEmpty()) return true;
        return unbuilt && std::any_of(set.filters.cbegin(), set.filters.cend(), [](const CP_FILTER& f) { return !f.include; });
    };
    const bool anyExcluded = excludes(1) || excludes(2);
    // Either set with an exclusion enables both include commands.
    for (int id : {ID_PROFILE_INCLUDE, ID_COVERAGE_INCLUDE}) SetActionEnabled(id, anyExcluded);
    CModelViewWindow::UpdateActions();
}

QList<QAction*> CCodeProfileWindow::GetHeaderMenuActions() {
    QList<QAction*> list = CModelViewWindow::GetHeaderMenuActions();
    list << GetSeparator();
    if (QAction* e = findChild<QAction*>(QStringLiteral("actionWinExport"))) list << e;
    return list;
}

void CCodeProfileWindow::OnContextMenuRequested(const QPoint& pos) {
    if (IsEmpty()) return;
    const QModelIndex at = GetView()->indexAt(pos);
    const CP_NODE& n = model_->Node(ToSourceIndex(at).siblingAtColumn(0));
    UpdateActions();
    QMenu menu(this);
    // Keeps a separator from the top of the menu. A group that adds nothing leaves two in a row,
    // which QMenu merges by default.
    auto separate = [&] {
        if (!menu.isEmpty()) menu.addSeparator();
    };
    const bool real = CP_IsRealNode(n);
    if (real)
        for (int id : {ID_BP_SET, ID_BP_CLEAR})
            if (QAction* a = GetAction(id)) menu.addAction(a);
    separate();
    if (n.kind == CP_NODE_FUNC || n.kind == CP_NODE_LINE)
        if (QAction* a = GetAction(ID_SHOW_SOURCE)) menu.addAction(a);
    if (n.kind == CP_NODE_FILE) menu.addAction(FormAction("actionCPFileOpen"));
    if (n.kind == CP_NODE_FUNC || n.kind == CP_NODE_LINE || n.kind == CP_NODE_INST)
        if (QAction* a = GetAction(ID_SHOW_DISASSEMBLY)) menu.addAction(a);
    if (real) {
        separate();
        for (const char* name : {"actionCPToggleFilters", "actionCPExcludeFromCov", "actionCPExcludeFromLoad"})
            menu.addAction(FormAction(name));
    }
    separate();
    for (const char* name : {"actionCoverageExcludeNOPs", "actionProfileExclude", "actionProfileInclude",
                             "actionCPRemoveAllFilters", "actionCPShowFilters"})
        menu.addAction(FormAction(name));
    separate();
    AddExpandCollapseActions(&menu);
    separate();
    if (QAction* a = GetAction(ID_TIMELINE_RESET)) menu.addAction(a);
    separate();
    for (const char* name : {"actionCPShowInSource", "actionCPShowInDisassembly", "actionCPGroupBySrcFile",
                             "actionCPSortWithFilter", "actionCPParentRelativeLoad"})
        menu.addAction(FormAction(name));
    AddHeaderMenuActions(&menu);
    if (!menu.isEmpty()) CPopupMenu::Exec(&menu, GetView()->viewport()->mapToGlobal(pos));
}

// ---- user settings ------------------------------------------------------------------------

QList<int> CCodeProfileWindow::GetUserSettings() const {
    // The base's settings come first, then this window's own.
    QList<int> list = CModelViewWindow::GetUserSettings();
    for (const Setting& s : kSettings) list << s.id;
    return list;
}

int CCodeProfileWindow::GetUserSetting(const QString& name) const {
    // Own keys are looked up before the base's, so a key present in both means the one of this
    // window.
    for (const Setting& s : kSettings)
        if (name == QLatin1String(s.key)) return s.id;
    return CModelViewWindow::GetUserSetting(name);
}

QString CCodeProfileWindow::GetUserSettingName(int setting) const {
    for (const Setting& s : kSettings)
        if (setting == s.id) return QLatin1String(s.key);
    return CModelViewWindow::GetUserSettingName(setting);
}

QString CCodeProfileWindow::GetUserSettingValueStr(int setting) const {
    for (const Setting& s : kSettings)
        if (setting == s.id) return FormAction(s.action)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CCodeProfileWindow::SetUserSetting(const QString& name, const QString& valueStr) {
    for (const Setting& s : kSettings)
        if (name == QLatin1String(s.key)) {
            QAction* a = FormAction(s.action);
            // Setting the check mark does not trigger the action, so the handler is called by hand
            // below. Any number other than zero switches the option on; text that is no number
            // reads as 0 and switches it off.
            a->setChecked(valueStr.toLongLong() != 0);
            if (s.id == 32) OnActionGroupBySrcFileTriggered();
            if (s.id == 33) OnActionSortWithFilterTriggered();
            if (s.id == 34) OnActionParentRelativeLoadTriggered();
            return true;
        }
    return CModelViewWindow::SetUserSetting(name, valueStr);
}

// ---- export --------------------------------------------------------------------------------

bool CCodeProfileWindow::ExportProfile(const QString& path, int options, const QString& names) {
    FinishPending();
    // The export's own tree (grouped by files, built completely) with the window's filters.
    CCodeProfileTree tree;
    tree.sourceLine = &SourceLine;
    tree.showLineNumbers = false;
    // Copies the filter sets, so building and filtering the export's tree leaves those of the
    // window untouched.
    for (int which : {1, 2}) tree.FilterSet(which) = model_->FilterSet(which);
    CP_EXPORT_CONTEXT ctx;
    ctx.projectPath = g_ProjectScriptPath;
    ctx.applicationPath = ELFW_ProgramPath;
    // Keeps the windows painting during a long export. User input is held back, so no click can
    // start a command in the middle of it.
    ctx.progress = [](int, int) { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    // Empty parts are dropped: "a,,b" gives two names and an empty string gives none.
    QStringList list = names.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error, written;
    const int r = CP_Export(tree, path, uint32_t(options), list, ctx, &error, &written);
    // Override cursors stack in Qt, so this has to undo the one set above before either return
    // below.
    QApplication::restoreOverrideCursor();
    if (r < 0) {
        LogWarning(QStringLiteral("Code profile export to %1 failed: %2").arg(path, error));
        return false;
    }
    // Reports the path CP_Export gave back, not the one that was asked for.
    emit FileExported(written);
    return true;
}

void CCodeProfileWindow::OnActionExportTriggered() {
    FinishPending();
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(QStringLiteral("Export Code Profile Data"),
                                        QStringLiteral("Export the code profile"), QStringLiteral("Cancel"), 0);
        return;
    }
    CCodeProfileExportDialog dialog(this);
    // The dialog's model works on copies of the filter sets, so what it shows matches the window
    // without sharing its state.
    for (int which : {1, 2}) dialog.Model()->FilterSet(which) = model_->FilterSet(which);
    if (dialog.exec() != QDialog::Accepted) return;
    // The export itself is the command, so scripts and the dialog write alike.
    RunAction(ID_EXPORT_CODE_PROFILE, dialog.GetFilePath(), QString::number(dialog.GetFlags()),
              dialog.GetSelectedNames().join(QLatin1Char(',')));
}
