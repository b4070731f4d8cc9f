/*
 * Builds the program's one main window and runs its frame: docks, tool bars, the reset and connect
 * panels and the commands tied to them. The constructor's order carries dependencies: application
 * state first, then the widgets and debug windows, then the connections, then saved layout and
 * modes. windows_, dockWindows_, multiWindows_ and windowMap_ describe the same windows from
 * different sides and have to change together. Form actions reach their slots by name, and command
 * slots read their parameters by command id. The first paint starts a timer whose OnWindowShown
 * completes the start-up.
 */
#include "main_window.h"

#include "action_ids.h"

#include "device_data_manager.h"
#include "gui_services.h"
#include "mem_map_config_dialog.h"
#include "os_plugin_host.h"
#include "plugin_script_manager.h"
#include "semihost_service.h"
#include "register_access.h"
#include "core_plugin.h"

#include <QDesktopServices>
#include <QUrl>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "action_invocation.h"
#include "app_identity.h"
#include "app_log.h"
#include "automation_commands.h"
#include "code_profile_window.h"
#include "console_window.h"
#include "core_device_queries.h"
#include "core_layer.h"
#include "custom_button.h"
#include "debug_window_factory.h"
#include "device.h"
#include "callstack_window.h"
#include "disassembly_window.h"
#include "device_event_timer.h"
#include "dock_window.h"
#include "elfw_state.h"
#include "external_task.h"
#include "file_finder.h"
#include "gui_actions.h"
#include "status_bar.h"
#include "gui_widgets.h"
#include "hostif.h"
#include "msg_catalogue.h"
#include "snap_memitems.h"
#include "source_editor.h"
#include "source_window.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "cmdline_options.h"
#include "project.h"
#include "script_host.h"
#include "script_target_access.h"
#include "qt_message_log.h"
#include "settings_store.h"
#include "snapshot_callbacks.h"
#include "rtos_window.h"
#include "startup_hooks.h"
#include "status_bar_view.h"
#include "sysvar.h"
#include "tool_tip.h"
#include "symbol_selection.h"
#include "text_util.h"
#include "typed_value.h"
#include "tool_bar.h"
#include "trace_store.h"

namespace {

// Assigned only after the constructor has returned, so code running during construction finds null
// here, and a call of GetInstance from there would start a second window. The callbacks installed
// by InitApplicationState test it for that reason.
CMainWindow* g_MainWindow = nullptr;

// Form actions that stay off the main window widget itself (menu-only or
// window-local commands); see RegisterWindowActions.
const char* const kActionsNotOnMainWindow[] = {
    "actionFileOpenExample", "actionFileOpenProjectFolder", "actionFileOpenProgramFolder", "actionFileOpenSrcFolder",
    "actionFileOpenKelvoFolder", "actionWindowRefresh", "actionWindowNewMemoryWindow", "actionWindowNewRegistersWindow",
    "actionWindowNewWatchWindow", "actionWindowNewSmartViewWindow", "actionToolbarRemoveCustomButton",
    "actionToolbarEnableCustomButton", "actionToolbarDisableCustomButton", "actionToolbarPressButton",
    "actionDebugDownloadReset", "actionDebugAttach", "actionDebugAttachHalt", "actionDebugExecAddCommandOnOpen",
    "actionDebugResetHalt", "actionDebugResetBreakAtSymbol", "actionDebugResetRun", "actionBreakEnableAll",
    "actionBreakDisableAll", "actionBreakSetOnData", "actionBreakClearOnData", "actionBreakEnableOnData",
    "actionBreakDisableOnData", "actionBreakSetOnSymbol", "actionBreakClearOnSymbol", "actionBreakEnableOnSymbol",
    "actionBreakDisableOnSymbol", "actionBreakClearAllOnData", "actionHelpSimManual", "actionHelpSimReleaseNotes",
    "actionProcessExecMonitor", "actionSetFlashLoader", "actionSetHolvexScript", "actionSetHolvexLogFile",
    "actionProjSetSWOCapture", "actionExecConnect", "actionExecReset", "actionExecDownload", "actionElfGetFileClass",
    "actionExportCodeProfileDlg", "actionExportDasmDlg", "actionExportTraceDlg", "actionExportPowerGraphsDlg",
    "actionExportDataGraphsDlg"};

// Command slots whose names do not follow "action<X>" -> "OnAction<X>Triggered()".
struct SlotName {
    const char* action;
    const char* slot;
};
// Read by SlotNameOf before its naming rules. Several actions may lead to one slot: the three
// reset modes share OnActionDebugResetTriggered, the three connect modes
// OnActionDebugStartTriggered.
const SlotName kSlotNames[] = {
    {"actionEditRefreshWhenRunning", "OnActionRefreshWhenRunningTriggered()"},
    {"actionEditRefreshWhenHalted", "OnActionRefreshWhenHaltedTriggered()"},
    {"actionExportTraceDlg", "OnActionExportTraceDialogTriggered()"},
    {"actionExportCodeProfileDlg", "OnActionExportCodeProfileDialogTriggered()"},
    {"actionExportDasmDlg", "OnActionExportDasmDialogTriggered()"},
    {"actionExportPowerGraphsDlg", "OnActionExportPowerGraphsDialogTriggered()"},
    {"actionExportDataGraphsDlg", "OnActionExportDataGraphsDialogTriggered()"},
    {"actionDebugExec", "OnActionExecCmdTriggered()"},
    {"actionDebugExecAddCommandOnOpen", "OnActionExecAddCommandOnOpenTriggered()"},
    {"actionDebugExecHolvexScriptFunc", "OnActionExecHolvexScriptFuncTriggered()"},
    {"actionDebugResetHalt", "OnActionDebugResetTriggered()"},
    {"actionDebugResetRun", "OnActionDebugResetTriggered()"},
    {"actionDebugResetBreakAtSymbol", "OnActionDebugResetTriggered()"},
    {"actionDebugDownloadReset", "OnActionDebugStartTriggered()"},
    {"actionDebugAttach", "OnActionDebugStartTriggered()"},
    {"actionDebugAttachHalt", "OnActionDebugStartTriggered()"},
    {"actionHelpManual", "OnActionHelpUserGuideTriggered()"},
    {"actionHelpSimManual", "OnActionHelpSimulatorGuideTriggered()"},
    {"actionSetTargetInterface", "OnActionSetTargetIFTriggered()"},
    {"actionSetHostInterface", "OnActionSetHostIFTriggered()"},
    {"actionProjAddDCXSearchRange", "OnActionAddDCXSearchRangeTriggered()"},
    {"actionShowPointerValueSrc", "OnActionShowPtrValueSrcTriggered()"},
    {"actionShowPointerValueDasm", "OnActionShowPtrValueDasmTriggered()"},
    {"actionShowPointerValueData", "OnActionShowPtrValueDataTriggered()"},
    {"actionTargetSetAccessWidth", "OnActionSetAccessWidthTriggered()"},
    {"actionTargetPowerOn", "OnActionTargetPowerTriggered()"},
    {"actionWindowNewMemoryWindow", "OnActionNewMemoryWindowTriggered()"},
    {"actionWindowNewRegistersWindow", "OnActionNewRegisterWindowTriggered()"},
    {"actionWindowNewWatchWindow", "OnActionNewWatchWindowTriggered()"},
    {"actionWindowNewSmartViewWindow", "OnActionNewSmartViewWindowTriggered()"},
};

// Gives the signature text that ConnectActionSlot looks up, so the parentheses belong to it.
// "actionFileExit" loses its first 6 characters and becomes "OnActionFileExitTriggered()";
// "actionProjSetSWOCapture" loses 10 and becomes "OnActionProjectSetSWOCaptureTriggered()". The
// Proj rule has to stand before the general one, which would also match it.
QString SlotNameOf(const QString& action) {
    for (const SlotName& row : kSlotNames)
        if (action == QLatin1String(row.action)) return QLatin1String(row.slot);
    // "actionProjX" -> "OnActionProjectX" (actionProjAddDCXSearchRange is in the table above).
    if (action.startsWith(QLatin1String("actionProj")))
        return QStringLiteral("OnActionProject") + action.mid(10) + QStringLiteral("Triggered()");
    // Cuts 6 characters without looking at them; ConnectSignals lets only names that begin with
    // "action" come this far.
    return QStringLiteral("OnAction") + action.mid(6) + QStringLiteral("Triggered()");
}

QString CatalogueText(int id) { return QString::fromUtf8(MSG_GetText(id, nullptr, 0)); }

}  // namespace

// The main window's icons live in this static library: register them once.
static void InitAppResources() {
    // The static's initializer runs on the first call only. The function stands outside the
    // unnamed namespace because Q_INIT_RESOURCE cannot be used inside one.
    static const bool done = [] {
        Q_INIT_RESOURCE(app_icons);
        return true;
    }();
    (void)done;
}

// ---- life cycle -------------------------------------------------------------------

CMainWindow* CMainWindow::GetInstance() {
    // Created on first use and without a parent, so nothing but DeleteInstance deletes it.
    if (!g_MainWindow) g_MainWindow = new CMainWindow(nullptr, {});
    return g_MainWindow;
}

// Lets code that has no window pointer ask for a refresh; before the window exists and after it is
// gone the call does nothing.
void APP_UpdateActionStates() {
    if (g_MainWindow) g_MainWindow->UpdateActionStates();
}

// True while a project open is still to come: either queued in CProject, or put off until a
// disconnect has finished.
bool CMainWindow::ProjectOpenPending() {
    // The queued open's load runs in the same call that takes it off the queue.
    return !CProject::Instance()->pendingOpens.isEmpty() ||
           (g_MainWindow && g_MainWindow->afterDisconnectAction_ == AFTER_DISCONNECT_OPEN_PROJECT);
}

void CMainWindow::DeleteInstance() {
    delete g_MainWindow;
    g_MainWindow = nullptr;
}

CMainWindow::CMainWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("MainWindow"), flags) {
    // Target events reach the GUI through this timer (created here, in the GUI thread).
    deviceEventWorker_ = new CDeviceEventTimer(this);
    // The reset before a download and the stops at the start-up addresses reach only this window.
    CDeviceEventWorker::SetMainWindowListener(this);
    deferredCalls_.window = this;
    programCheckCalls_.window = this;
    InstallLoadDiagnostics();
    InstallSysVarEditorCommands(true);
    g_MainWindowClosing = false;
    qInstallMessageHandler(HandleQtMessage);
    RegisterMetaTypes();
    // Has to come before the first read of a CSettingsGroup, such as the one in LoadAppSettings;
    // main writes the groups back with SaveAll after the window is deleted.
    CSettingsGroup::LoadAll();
    GUI_InstallSettingsStore();
    InitApplicationState();
    InitUi();
    ConnectSignals();
    LoadAppSettings();
    RestoreLayoutSettings();
    // Sending the current modes through the change handlers sets resetMode_ and connectMode_ and
    // gives both panel buttons their icon and tips. The buttons come from BuildPanels, so this
    // cannot move above InitUi.
    OnSysVarResetModeChanged(int(SYSVAR_GetValueU64(VAR_RESET_MODE)));
    OnSysVarConnectModeChanged(int(SYSVAR_GetValueU64(VAR_CONNECT_MODE)));
    // The windows exist: they take the fonts and preferences in force.
    ApplyGUIFontsToDebugWindows();
    restyleOnFontChange_ = true;
    ApplyUserPreferencesToDebugWindows();
    UpdateWindowTitle();
    UpdateActionStates();
}

CMainWindow::~CMainWindow() {
    StopTasks();
    // Needs the tool bar and the actions, which still exist while the destructor's body runs: it
    // empties the bar and updates the action states.
    ClearCustomButtons();
    // Taken off before the members and base classes go, so that no application event reaches
    // eventFilter on a half-destroyed window.
    qApp->removeEventFilter(this);
    if (g_MainWindow == this) g_MainWindow = nullptr;
    RemoveInstCacheHooks();
    InstallSysVarEditorCommands(false);
}

// The short names have to be registered as signatures spell them: a queued connection or a call by
// name looks an argument's type up by that text.
void CMainWindow::RegisterMetaTypes() {
    qRegisterMetaType<QStringList>("QStringList&");
    qRegisterMetaType<quint32>("U32");
    qRegisterMetaType<qint32>("I32");
    qRegisterMetaType<qint64>("I64");
    qRegisterMetaType<quint64>("U64");
    qRegisterMetaType<quint8>("U8");
    qRegisterMetaType<QList<quint32>>("QList<U32>");
    qRegisterMetaType<QList<qint64>>("QList<I64>");
    qRegisterMetaType<QList<QString>>("QList<QString>");
    ELFW_RegisterMetaTypes();
}

// Runs before InitUi, so windows find the host interface, services, preferences, colors and fonts
// in place when they are created. The main window pointer is still null here, which is why the
// callbacks look it up at the time of the call.
void CMainWindow::InitApplicationState() {
    // Targets are reached through a probe until a session picks a simulator.
    HOSTIF_SetCurrentApi(&HostInterfaceApiProbe);
    // The engine's lower layers ask the program file and the core-support
    // layer through these: sizes and code regions for the parser, functions,
    // lines and instructions for the device controller's steps.
    CORE_RegisterWithProgramFile();
    CORE_InstallDeviceQueries();
    // The core-support layer's access gate: the target as the controller
    // sees it, the program's data from the program-data store.
    CORE_SetTargetStateSource([] { return CDevice::GetInstance()->connected.load() != 0; },
                              [] { return CDevice::GetInstance()->halted.load() != 0; });
    // Passes on the store's own array, not a copy, together with its count and generation. Either
    // output pointer may be null.
    CORE_SetProgramRegionSource([](uint32_t* count, uint64_t* generation) -> const SNAP_MEM_ITEM* {
        if (count) *count = SNAP_MemItems.count;
        if (generation) *generation = SNAP_MemItems.generation;
        return SNAP_MemItems.items;
    });
    CORE_SetCallStackDepthLimit(uint32_t(SYSVAR_GetValueU64(PREF_CALLSTACK_DEPTH_LIMIT)));
    // Memory windows: the region dialog of snapshots, the folder memory maps are imported from.
    CMemMapConfigDialog::InstallServices(GetPeripheralsDir());
    // Defaults first, stored preferences after them; the other way round the reset would wipe what
    // was loaded.
    SYSVAR_ResetAll();
    SYSVAR_LoadPreferences();
    ApplyFuncNamePreferences();
    // Fonts and colors follow the same pattern: the resets come first and LoadColorsAndFonts last,
    // so stored choices win over the defaults.
    for (int id = 0; id < PREF_FONT_COUNT; ++id) GuiUtil::ResetPreferenceFont(id, false);
    for (int id = 0; id <= 42; ++id) GuiUtil::ResetPreferenceColor(id);
    GuiUtil::LoadColorsAndFonts();
    // Windows export next to the project, or into the home folder without one.
    CWindow::s_DefaultFileFolder = [] { return GetFileDialogStartDir(QString()); };
    // A project starts programs or loads plug-ins only once the user trusts it.
    ProjectTrust_SetPrompt(AskProjectTrust);
    // A snapshot load that rebuilt the instruction information tells every window.
    SNAP_SetInstCacheListener([] {
        if (g_MainWindow) g_MainWindow->TellInstCacheUpdated();
    });
    // A loaded snapshot ends any task view: the CPU's registers are shown again.
    SnapshotSessionHooks sessionHooks{};
    sessionHooks.selectNoTask = [] {
        // Only a task view ends: without one the CPU's context is already shown.
        if (CRTOSWindow* rtos = CRTOSWindow::Instance(); rtos && DDM_IsTaskSelected()) rtos->ActivateRow(-1);
    };
    SNAP_SetSessionHooks(sessionHooks);
    // The trace store keeps its own clock and limit; it starts empty.
    TRC_SetCpuClock(SYSVAR_GetValueU64(VAR_TRACE_CORE_CLOCK));
    // Uses the handler for later edits, so the start value takes the same path as a changed one.
    OnSysVarTraceMaxInstCntChanged(VAR_TRACE_MAX_INST_CNT, qint64(SYSVAR_GetValueU64(VAR_TRACE_MAX_INST_CNT)));
    TRC_InitStore();
    // Windows below the main window find a selected symbol through its search.
    SYM_SetSymbolBySerialLookup([](quint64 serial) -> CSymbol* {
        // The window is looked up on each call, because the registered lookup can be asked before
        // the window is ready and after it has been deleted; it then answers null.
        return g_MainWindow ? g_MainWindow->FindSymbolById(serial) : nullptr;
    });
    APP_RegisterLayerServices();
    APP_InstallStartupHooks();
    InstallInstCacheHooks();
}

// The order of the steps matters. BuildPanels names the two menu actions before CreateGuiAction
// runs. CreateDebugWindows fills windowMap_, which ConnectSignals reads later, and comes before
// SetupToolBars, which looks for the breakpoint window's actions.
void CMainWindow::InitUi() {
    GuiUtil::InitResources();
    InitAppResources();
    ui_.setupUi(this);
    setFocusPolicy(Qt::TabFocus);
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("magnifier-32.png")));
    QApplication::setOrganizationName(QStringLiteral("Tolvan"));
    QApplication::setApplicationName(QStringLiteral("Kelvo"));
    BuildPanels();
    auto* statusBar = new CStatusBarView(this);
    statusBar->setSizeGripEnabled(false);
    setStatusBar(statusBar);
    // The default is set first because the QLocale() on the next line is a copy of that default;
    // swapped, the window would take the system's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::AnyTerritory));
    setLocale(QLocale());
    CreateGuiAction(this);
    RegisterWindowActions();
    connect(ui_.menuWindow, &QMenu::aboutToShow, this, &CMainWindow::UpdateWindowMenu);
    connect(ui_.menuWindow, &QMenu::triggered, this, &CMainWindow::OnWindowMenuActionTriggered);
    // Light text implies a dark background: a text lightness of 100 or more on the scale to 255
    // picks the white icon.
    const bool darkTheme = palette().color(QPalette::Text).lightness() >= 100;
    ui_.actionToolsSysVars->setIcon(
        GuiUtil::GetIcon(darkTheme ? QStringLiteral("edit-mathematics-white.png") : QStringLiteral("edit-mathematics.png")));
    CreateDebugWindows();
    SetupViewMenu();
    SetupToolBars();
    UpdateTabBars();
    CreateTimers();
}

void CMainWindow::BuildPanels() {
    // Each panel: a host in the Debug bar, its drop-down opening the mode menu; the
    // menu's own action gets the object name of its command row before binding.
    auto* resetHost = new QWidget(ui_.toolBarDebug);
    resetHost->setMaximumHeight(20);
    resetPanel_.setupUi(resetHost);
    resetPanel_.buttonResetMenu->setMenu(ui_.menuReset);
    // The host goes in front of the Step Over action, and the tool bar holds it as an entry of its
    // own. That makes it count when OnActionToolbarPressButtonTriggered numbers the bar's entries.
    ui_.toolBarDebug->insertWidget(ui_.actionDebugStepOver, resetHost);
    ui_.menuReset->menuAction()->setObjectName(QStringLiteral("actionDebugReset"));

    auto* connectHost = new QWidget(ui_.toolBarDebug);
    connectHost->setMaximumHeight(20);
    connectPanel_.setupUi(connectHost);
    connectPanel_.buttonConnectMenu->setMenu(ui_.menuConnect);
    ui_.toolBarDebug->insertWidget(ui_.actionDebugStop, connectHost);
    ui_.menuConnect->menuAction()->setObjectName(QStringLiteral("actionDebugStart"));
}

void CMainWindow::RegisterWindowActions() {
    QSet<QString> excluded;
    for (const char* name : kActionsNotOnMainWindow) excluded.insert(QLatin1String(name));
    // The window form's own actions (every CWindow has them) keep their place: with
    // window-wide shortcuts on the frame they would clash with the docked windows' own.
    const QList<QAction*> windowForm = ui.Actions();
    // Only actions that are direct children of this window, as setupUi makes them; a deeper search
    // would also return actions owned by menus and other child widgets.
    for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (action->objectName().isEmpty() || excluded.contains(action->objectName()) || windowForm.contains(action))
            continue;
        addAction(action);
    }
    // Copy and select-all belong to the focused window.
    removeAction(ui_.actionEditCopy);
    removeAction(ui_.actionEditSelectAll);
    // A menu's own action is a child of the menu, not of this window, so the loop above does not
    // meet these two.
    addAction(ui_.menuConnect->menuAction());
    addAction(ui_.menuReset->menuAction());
}

// ---- debug windows ---------------------------------------------------------------

// The real window of a class where one exists, else a placeholder that names it.
static CWindow* NewDebugWindow(QWidget* parent, const QString& name, const QString& className) {
    if (CWindow* window = CreateDebugWindow(className, parent, name)) return window;
    return new CPlaceholderWindow(parent, name, className);
}

// Handles three sorts of row. One with a kind creates a numbered window in a new dock, one without
// a dock name becomes the central widget, and the others replace the content of a dock that the
// form already has. New windows enter windows_ and pass through ConnectWindow in all three cases.
void CMainWindow::CreateDebugWindows() {
    // The main window is an entry of its own list, so a loop meant for the debug windows has to
    // skip it, as SetSrcLanguage does.
    windows_ << this;
    ConnectWindow(this);
    toolBars_ = findChildren<CToolBar*>();
    dockWindows_ = findChildren<CDockWindow*>();
    for (int i = 0; i < kDebugWindowRowCount; ++i) {
        const DebugWindowRow& row = kDebugWindowRows[i];
        if (row.multiKind >= 0) {
            AddMultiWindow(row.multiKind);
            continue;
        }
        const QString name = QString::fromUtf8(row.name);
        if (!row.dock) {  // the source window: the central widget
            sourceWindow_ = NewDebugWindow(this, name, QLatin1String(row.className));
            setCentralWidget(sourceWindow_);
            sourceWindow_->SetActive(true);
            // Already set at this point, because the disassembly row stands before the source
            // window's row in the table. Of the two code views the source window starts as the
            // active one.
            if (disassemblyWindow_) disassemblyWindow_->SetActive(false);
            windows_ << sourceWindow_;
            ConnectWindow(sourceWindow_);
            continue;
        }
        auto* dock = findChild<CDockWindow*>(QLatin1String(row.dock));
        // A row whose dock the form does not have is passed over, and no window is created for it.
        if (!dock) continue;
        if (QString::fromLatin1(row.dock) == QLatin1String("dockWidgetDataGraph")) {
            ui_.actionWindowShowDataGraph->setText(tr("Data Sam&pling"));
            ui_.actionWindowShowDataGraph->setToolTip(tr("Data Sampling"));
            ui_.actionWindowShowDataGraph->setStatusTip(tr("Show Data Sampling Window"));
        } else if (QString::fromLatin1(row.dock) == QLatin1String("dockWidgetPowerGraph")) {
            ui_.actionWindowShowPowerGraph->setText(tr("Power S&ampling"));
            ui_.actionWindowShowPowerGraph->setToolTip(tr("Power Sampling"));
            ui_.actionWindowShowPowerGraph->setStatusTip(tr("Show Power Sampling Window"));
        }
        CWindow* window = NewDebugWindow(dock, name, QLatin1String(row.className));
        // Fetched before setWidget replaces it. The form's own content is not needed any more and
        // is deleted here, since it would otherwise live on unseen; deleting null does nothing.
        QWidget* oldContent = dock->widget();
        dock->setWidget(window);
        delete oldContent;
        dock->setFocusProxy(window);
        dock->hide();
        // Until here the dock answers to its form name, row.dock, and afterwards to the window's
        // name. Qt's saveState and restoreState recognize docks by object name, so changing a name
        // in the table loses that dock's place in saved layouts.
        dock->setObjectName(name);
        dock->setWindowTitle(QString::fromUtf8(row.title));  // a menu text: "&&" shows one ampersand
        if (QString::fromLatin1(row.className) == QLatin1String("CDisassemblyWindow")) disassemblyWindow_ = window;
        // ConnectSignals wires the keys of this map, and OnActionViewWindowTriggered finds the
        // window through it.
        if (auto* action = findChild<QAction*>(QLatin1String(row.showAction))) windowMap_.insert(action, window);
        windows_ << window;
        ConnectWindow(window);
    }
    // Entered without a window: being a key ties the action to OnActionViewWindowTriggered and
    // keeps it out of the wiring by slot name.
    windowMap_.insert(ui_.actionWindowShowHolvexCtrlPanel, nullptr);
    // The form's Watches dock holds no window (watched data have docks of their own).
    ui_.dockWidgetWatches->hide();
}

// Creates the next window of a kind in a dock of its own, still hidden, so the caller has to show
// it. Returns null once the kind has kMaxWindowInstances windows. kind has to be a valid index
// into kMultiWindowKinds.
CWindow* CMainWindow::AddMultiWindow(int kind) {
    const MultiWindowKindInfo& info = kMultiWindowKinds[kind];
    QList<CWindow*>& list = multiWindows_[kind];
    if (list.size() >= kMaxWindowInstances) return nullptr;
    auto* dock = new CDockWindow(this, Qt::SubWindow);
    // Numbered from the present count: with "Memory 1" and "Memory 2" in the list the new one is
    // "Memory 3". This gives unique names only because RemoveMultiWindow closes gaps.
    const QString name = QStringLiteral("%1 %2").arg(QLatin1String(info.prefix)).arg(list.size() + 1);
    dock->setObjectName(name);
    addDockWidget(info.area, dock);
    // Register windows have a creation function of their own; the other kinds go through the
    // general one and may end up as placeholders.
    CWindow* window = kind == MW_REGISTERS ? APP_CreateRegisterWindow(dock, name)
                                           : NewDebugWindow(dock, name, QLatin1String(info.className));
    list << window;
    windows_ << window;
    dock->setWidget(window);
    dock->setFocusProxy(window);
    dock->hide();
    dock->setWindowTitle(window->GetDisplayName());
    dockWindows_ << dock;
    ConnectWindow(window);
    return window;
}

// Takes the window out of every list before its dock is deleted, so that none keeps a dangling
// pointer. A null window, or one that is not of this kind, is ignored.
void CMainWindow::RemoveMultiWindow(int kind, CWindow* window) {
    QList<CWindow*>& list = multiWindows_[kind];
    if (!window || !list.contains(window)) return;
    if (list.size() == 1) {
        // The last window of a kind stays; it is the active one again.
        activeIndex_[kind] = 0;
        return;
    }
    list.removeOne(window);
    windows_.removeOne(window);
    // erase returns the entry after the one removed, so the iterator moves on by itself only when
    // nothing was erased.
    for (auto it = windowMap_.begin(); it != windowMap_.end();) {
        if (it.value() == window)
            it = windowMap_.erase(it);
        else
            ++it;
    }
    if (CDockWindow* dock = window->GetDock()) {
        dockWindows_.removeOne(dock);
        removeDockWidget(dock);
        // The window is the dock's child and is deleted with it; window must not be used below
        // this line.
        delete dock;
    }
    // Renumbers what is left. When "Memory 1" of three goes, "Memory 2" becomes "Memory 1" and
    // "Memory 3" becomes "Memory 2", and the next window added can be "Memory 3" again.
    for (int i = 0; i < list.size(); ++i)
        list[i]->SetName(QStringLiteral("%1 %2").arg(QLatin1String(kMultiWindowKinds[kind].prefix)).arg(i + 1));
}

CWindow* CMainWindow::GetMultiWindow(int kind, int index) const {
    // index counts from 0, while window names count from 1: index 0 of the memory kind is "Memory
    // 1". Out of range gives null; kind itself has to be below MW_KINDS.
    const QList<CWindow*>& list = multiWindows_[kind];
    return index >= 0 && index < list.size() ? list[index] : nullptr;
}

// Asks each window through its meta-object, so a window class takes part merely by having an
// invokable SetSrcLanguage(int) and needs no common base method.
void CMainWindow::SetSrcLanguage(int language) {
    for (CWindow* window : windows_) {
        if (!window || window == this) continue;
        // Placeholder windows have no source language to take.
        if (window->metaObject()->indexOfMethod("SetSrcLanguage(int)") >= 0)
            QMetaObject::invokeMethod(window, "SetSrcLanguage", Q_ARG(int, language));
    }
}

// ---- tool bars ---------------------------------------------------------------------

void CMainWindow::SetupToolBars() {
    for (QToolBar* bar : findChildren<QToolBar*>()) {
        bar->setFixedHeight(26);
        // A tool button whose action carries a menu opens it at the first click, instead of
        // waiting for a long press.
        for (QAction* action : bar->actions())
            if (action->menu())
                if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                    button->setPopupMode(QToolButton::InstantPopup);
    }
    // The breakpoint window's own actions fill the Breakpoints bar once that window exists.
    static const int kBreakpointBarIds[] = {ID_BP_SET_DIALOG, ID_BP_CLEAR_ALL_BP, ID_BP_SET_DIALOG_WP,
                                            ID_BP_CLEAR_ALL_WP, ID_BP_SET_DIALOG_TP, ID_BP_CLEAR_ALL_TP};
    QList<QAction*> windowActions;
    for (int id : kBreakpointBarIds)
        if (QAction* action = GetAction(id)) windowActions << action;
    // Replaces the form's entries only when at least one action was found; otherwise the bar stays
    // as the form laid it out.
    if (!windowActions.isEmpty()) {
        ui_.toolBarBreakpoints->clear();
        ui_.toolBarBreakpoints->addActions(windowActions);
    }
    // An empty custom bar is not shown, and its menu entry is unchecked to agree. AddCustomButton
    // shows the bar again.
    if (ui_.toolBarCustom->IsEmpty()) {
        ui_.toolBarCustom->hide();
        ui_.actionToolbarShowCustom->setChecked(false);
    }
}

// Matches the title the user sees, not the object name. Commands may pass the name in quotes,
// which is why it is unquoted first. Null when no bar has that title.
CToolBar* CMainWindow::FindToolBar(const QString& name) const {
    const QString title = UtilUnquote(name);
    for (CToolBar* bar : toolBars_)
        if (bar->windowTitle() == title) return bar;
    return nullptr;
}

// Returns -1 for an empty name and -2 for a command that ParseCommand turns down; the name is
// tested first, so -1 wins if both are wrong. The calling slot uses the value to choose which text
// to report.
int CMainWindow::AddCustomButton(const QString& name, const QString& command) {
    const QStringList list = CCustomButton::ParseCommand(command);
    if (name.isEmpty()) return -1;
    if (list.isEmpty()) return -2;
    auto* button = new CCustomButton(name, list, ui_.toolBarCustom);
    // The list and the bar's actions grow in step, so button n is entry n - 1 in both;
    // RemoveCustomButton depends on it.
    customButtons_ << button;
    ui_.toolBarCustom->addWidget(button);
    ui_.toolBarCustom->show();
    return 0;
}

// number counts from 1. Taking the action off the bar does not delete the button, so the button is
// deleted through customButtons_, which loses the same position and stays in step with the bar.
int CMainWindow::RemoveCustomButton(int number) {
    const QList<QAction*> actions = ui_.toolBarCustom->actions();
    if (number < 1 || number > actions.size()) return -1;
    ui_.toolBarCustom->removeAction(actions[number - 1]);
    delete customButtons_.takeAt(number - 1);
    return 0;
}

void CMainWindow::ClearCustomButtons() {
    ui_.toolBarCustom->clear();
    // Clearing the bar removed its entries only; the button objects are deleted here, and the list
    // is emptied next so that it holds no deleted pointers.
    qDeleteAll(customButtons_);
    customButtons_.clear();
    UpdateActionStates();
    ui_.toolBarCustom->hide();
}

void CMainWindow::ToolbarShowOrClose(bool show) {
    const int id = show ? ID_TOOLBAR_SHOW : ID_TOOLBAR_CLOSE;
    if (!CheckActionInvocation(id)) return;
    const QString name = GetActionParameters(id).value(0);
    CToolBar* bar = FindToolBar(name);
    if (!bar) {
        ReportActionError(id, CatalogueText(54), UtilQuoteIfBlanks(name));
        return;
    }
    // Showing a bar that has no entries leaves it hidden, so the command can succeed without a
    // visible change.
    bar->setVisible(show && !bar->IsEmpty());
    UpdateTabBars();
}

void CMainWindow::OnActionToolbarShowTriggered() { ToolbarShowOrClose(true); }
void CMainWindow::OnActionToolbarCloseTriggered() { ToolbarShowOrClose(false); }

void CMainWindow::OnActionToolbarAddCustomButtonTriggered() {
    if (!CheckActionInvocation(ID_TOOLBAR_ADD_CUSTOM_BUTTON)) return;
    const QStringList args = GetActionParameters(ID_TOOLBAR_ADD_CUSTOM_BUTTON);
    const QString name = args.value(0);
    const QString command = args.value(1);
    const int result = AddCustomButton(name, command);
    if (result < 0) {
        // -1 blames the name, the other failure the command text.
        ReportActionError(ID_TOOLBAR_ADD_CUSTOM_BUTTON, CatalogueText(35), result == -1 ? name : command);
        SetActionResult(ID_TOOLBAR_ADD_CUSTOM_BUTTON, -1);
        return;
    }
    ui_.actionToolbarShowCustom->setChecked(true);
    UpdateActionStates();
}

// Steps shared by the commands that address custom button n: the invocation
// check, the number, and message 35 for a number out of range.
int CMainWindow::CustomButtonCommand(int id, bool (*apply)(CMainWindow*, int)) {
    if (!CheckActionInvocation(id)) {
        ReportActionError(id, CatalogueText(34));
        SetActionResult(id, -1);
        return -1;
    }
    // A missing or non-numeric parameter converts to 0 and fails the range test. The || chain
    // calls apply last, so apply only meets numbers from 1 to the bar's entry count.
    const int n = GetActionParameters(id).value(0).toInt();
    if (n < 1 || n > ui_.toolBarCustom->actions().size() || !apply(this, n)) {
        ReportActionError(id, CatalogueText(35), QString::number(n));
        SetActionResult(id, -1);
        return -1;
    }
    UpdateActionStates();
    return 0;
}

void CMainWindow::OnActionToolbarRemoveCustomButtonTriggered() {
    // The lambda captures nothing, as it has to convert to the plain function pointer that
    // CustomButtonCommand takes; the window comes in as w. Once the last button is gone, the bar
    // is hidden and its menu entry unchecked.
    CustomButtonCommand(ID_TOOLBAR_REMOVE_CUSTOM_BUTTON, [](CMainWindow* w, int n) {
        w->RemoveCustomButton(n);
        const bool any = !w->ui_.toolBarCustom->IsEmpty();
        w->ui_.toolBarCustom->setVisible(any);
        w->ui_.actionToolbarShowCustom->setChecked(any);
        return true;
    });
}

void CMainWindow::OnActionToolbarEnableCustomButtonTriggered() {
    CustomButtonCommand(ID_TOOLBAR_ENABLE_CUSTOM_BUTTON, [](CMainWindow* w, int n) {
        // Switches the button widget behind entry n; n was checked by CustomButtonCommand, so the
        // index is in range.
        w->ui_.toolBarCustom->widgetForAction(w->ui_.toolBarCustom->actions()[n - 1])->setEnabled(true);
        w->ui_.actionToolbarShowCustom->setChecked(true);
        return true;
    });
}

void CMainWindow::OnActionToolbarDisableCustomButtonTriggered() {
    CustomButtonCommand(ID_TOOLBAR_DISABLE_CUSTOM_BUTTON, [](CMainWindow* w, int n) {
        w->ui_.toolBarCustom->widgetForAction(w->ui_.toolBarCustom->actions()[n - 1])->setEnabled(false);
        w->ui_.actionToolbarShowCustom->setChecked(true);
        return true;
    });
}

// Presses entry n, counted from 1, of the bar named by the first parameter. An entry that belongs
// to a known command runs through that command's id; other tool buttons and custom buttons are
// clicked. The result is 0 on success and -1 on failure.
void CMainWindow::OnActionToolbarPressButtonTriggered() {
    const int id = ID_TOOLBAR_PRESS_BUTTON;
    if (!CheckActionInvocation(id)) {
        ReportActionError(id, CatalogueText(34));
        SetActionResult(id, -1);
        return;
    }
    const QStringList args = GetActionParameters(id);
    CToolBar* bar = FindToolBar(args.value(0));
    if (!bar) {
        ReportActionError(id, CatalogueText(35), args.value(0));
        SetActionResult(id, -1);
        return;
    }
    const int n = args.value(1).toInt();
    const QList<QAction*> actions = bar->actions();
    // Stays null for a number out of range and for entries whose widget is no button, such as the
    // host widgets that BuildPanels inserts.
    QAbstractButton* button = n >= 1 && n <= actions.size()
                                  ? qobject_cast<QAbstractButton*>(bar->widgetForAction(actions[n - 1]))
                                  : nullptr;
    const int commandId = n >= 1 && n <= actions.size() ? FindActionId(actions[n - 1]) : -1;
    // A separator or a panel is no button: nothing is pressed there.
    if (commandId < 0 && (!button || qobject_cast<QToolButton*>(button) == nullptr) &&
        !qobject_cast<CCustomButton*>(button)) {
        ReportActionError(id, CatalogueText(35), QString::number(n));
        SetActionResult(id, -1);
        return;
    }
    if (commandId >= 0)
        TriggerAction(commandId);
    else
        button->click();
    ui_.actionToolbarShowCustom->setChecked(true);
    UpdateActionStates();
    SetActionResult(id, 0);
}

void CMainWindow::ToolbarMenuEntry(QAction* entry) {
    // The menu text without its mnemonic mark serves as the bar's title, so "&File" asks for
    // "File"; the two texts have to agree for FindToolBar to succeed.
    const QString name = entry->text().remove(QLatin1Char('&'));
    // Qt toggles a checkable action before it emits triggered, so the state read here is the one
    // the user just chose: checked means show.
    RunAction(entry->isChecked() ? ID_TOOLBAR_SHOW : ID_TOOLBAR_CLOSE, name);
}

void CMainWindow::OnActionToolbarShowFileTriggered() { ToolbarMenuEntry(ui_.actionToolbarShowFile); }
void CMainWindow::OnActionToolbarShowDebugTriggered() { ToolbarMenuEntry(ui_.actionToolbarShowDebug); }
void CMainWindow::OnActionToolbarShowViewsTriggered() { ToolbarMenuEntry(ui_.actionToolbarShowViews); }
void CMainWindow::OnActionToolbarShowBreakpointsTriggered() { ToolbarMenuEntry(ui_.actionToolbarShowBreakpoints); }
void CMainWindow::OnActionToolbarShowCustomTriggered() { ToolbarMenuEntry(ui_.actionToolbarShowCustom); }

// ---- panels --------------------------------------------------------------------------

void CMainWindow::SetModeButton(QToolButton* button, QAction* action, int rowId) {
    // Icon and tips come from the action of the chosen mode, but the shortcut from the command's
    // row, so it stays the same whichever mode the button stands for.
    const QString shortcut = GetActionShortcut(rowId);
    button->setIcon(action->icon());
    button->setToolTip(action->toolTip() + QLatin1Char(' ') + UtilParenthesize(shortcut));
    button->setStatusTip(action->statusTip());
}

// mode indexes the array: 0 halts after the reset, 1 breaks at a symbol, 2 runs. Another value
// returns 0 before anything is changed. The constructor calls this directly as well.
int CMainWindow::OnSysVarResetModeChanged(int mode, qint64) {
    QAction* const actions[] = {ui_.actionDebugResetHalt, ui_.actionDebugResetBreakAtSymbol, ui_.actionDebugResetRun};
    if (mode < 0 || mode > 2) return 0;
    resetMode_ = mode;
    // Written back so that the system variable and resetMode_ agree even when the call did not
    // come from a change of the variable.
    if (SYSVAR_ENTRY* e = SYSVAR_GetById(VAR_RESET_MODE)) SYSVAR_SetValue(e, uint64_t(mode), false);
    SetModeButton(resetPanel_.buttonReset, actions[mode], ID_DEBUG_RESET);
    return 1;
}

// Works like the reset handler with 0 for download and reset, 1 for attach and 2 for attach and
// halt. Mode 1 gives the button the icon of actionDebugAttach, while its shortcut remains that of
// ID_DEBUG_START.
int CMainWindow::OnSysVarConnectModeChanged(int mode, qint64) {
    QAction* const actions[] = {ui_.actionDebugDownloadReset, ui_.actionDebugAttach, ui_.actionDebugAttachHalt};
    if (mode < 0 || mode > 2) return 0;
    connectMode_ = mode;
    if (SYSVAR_ENTRY* e = SYSVAR_GetById(VAR_CONNECT_MODE)) SYSVAR_SetValue(e, uint64_t(mode), false);
    SetModeButton(connectPanel_.buttonConnect, actions[mode], ID_DEBUG_START);
    return 1;
}

// ---- timers and signals -----------------------------------------------------------

void CMainWindow::CreateTimers() {
    // The position decides the use: 0 periodic online update, 1 window state restore, 2 window
    // state save, 3 tab order, 4 the step after the first paint, 5 target halted. ConnectSignals
    // addresses 1 to 3 by index, so entries can be appended but not moved. No timer is started
    // here.
    const struct {
        int interval;
        bool singleShot;
    } kTimers[] = {{200, false}, {100, true}, {300, true}, {200, true}, {10, true}, {100, true}};
    for (const auto& t : kTimers) {
        auto* timer = new QTimer(this);
        timer->setInterval(t.interval);
        timer->setSingleShot(t.singleShot);
        timers_ << timer;
    }
    windowShownTimer_ = timers_[4];
    onlineUpdateTimer_ = timers_[0];
    targetHaltedTimer_ = timers_[5];
}

// slotName is a full signature such as "OnActionFileExitTriggered()". The lookup sees only methods
// declared as slots, and an action without a match is left unwired and out of connectedActions_.
void CMainWindow::ConnectActionSlot(QAction* action, const QString& slotName) {
    const int index = metaObject()->indexOfSlot(slotName.toLatin1().constData());
    if (index < 0) return;  // the command's slot does not exist yet
    const QMetaMethod slot = metaObject()->method(index);
    const bool plain = action == ui_.actionUtilLog || action == ui_.actionUtilLogHex || action == ui_.actionUtilError;
    if (plain) {
        ConnectActionAnnouncedAfter(action, this, [this, slot] { slot.invoke(this, Qt::DirectConnection); });
    } else {
        // The slot runs within the trigger itself and not later from the event loop, so it has
        // finished when the trigger returns.
        ConnectAction(action, this, [this, slot] { slot.invoke(this, Qt::DirectConnection); });
    }
    connectedActions_ << action;
}

void CMainWindow::ConnectSignals() {
    // Installed on the application, so eventFilter sees the events of other widgets too and has to
    // test watched in its branches.
    qApp->installEventFilter(this);
    connect(windowShownTimer_, &QTimer::timeout, this, &CMainWindow::OnWindowShown);
    connect(timers_[1], &QTimer::timeout, this, &CMainWindow::OnWindowStateRestoreTimeout);
    connect(timers_[2], &QTimer::timeout, this, &CMainWindow::OnWindowStateSaveTimeout);
    connect(timers_[3], &QTimer::timeout, this, &CMainWindow::OnTabBarUpdateTimerTimeout);
    connect(onlineUpdateTimer_, &QTimer::timeout, this, &CMainWindow::OnOnlinePeriodicUpdateTimerTimeout);
    connect(targetHaltedTimer_, &QTimer::timeout, this, &CMainWindow::OnTargetHaltedAndTOElapsed);
    connect(qApp, &QGuiApplication::screenAdded, this, &CMainWindow::OnScreenCountChanged);
    connect(qApp, &QGuiApplication::screenRemoved, this, &CMainWindow::OnScreenCountChanged);
    // These kinds can have several windows, so their table rows name no show action, windowMap_
    // has no entry for them, and they are kept from the wiring by name.
    const QSet<QAction*> notConnected = {ui_.actionWindowShowRegisters, ui_.actionWindowShowMemory,
                                         ui_.actionWindowShowWatchedData, ui_.actionWindowShowSmartView};
    for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString name = action->objectName();
        // Passes over what is wired elsewhere: the window actions, handled by the loop over
        // windowMap_ below, and the form actions that every CWindow has. For this test windowMap_
        // must already be filled.
        if (!name.startsWith(QLatin1String("action")) || windowMap_.contains(action) || notConnected.contains(action) ||
            ui.Actions().contains(action))
            continue;
        ConnectActionSlot(action, SlotNameOf(name));
    }
    // The two menu actions are children of their menus, so the loop over direct children misses
    // them and their slots are named by hand.
    ConnectActionSlot(ui_.menuReset->menuAction(), QStringLiteral("OnActionDebugResetTriggered()"));
    ConnectActionSlot(ui_.menuConnect->menuAction(), QStringLiteral("OnActionDebugStartTriggered()"));
    connect(connectPanel_.buttonConnect, &QToolButton::clicked, this, &CMainWindow::OnActionDebugStartTriggered);
    connect(resetPanel_.buttonReset, &QToolButton::clicked, this, &CMainWindow::OnActionDebugResetTriggered);
    for (auto it = windowMap_.begin(); it != windowMap_.end(); ++it) {
        // One slot serves all window actions; it tells them apart by sender().
        ConnectAction(it.key(), this, &CMainWindow::OnActionViewWindowTriggered);
        connectedActions_ << it.key();
    }
    connect(CProject::Instance(), &CProject::ModifiedChanged, this, &CMainWindow::OnProjectModifiedChanged);
    connect(CProject::Instance(), &CProject::AboutToClose, this, &CMainWindow::OnProjectAboutToClose);
    // A saved project file may be read again; a document's unsaved state changes the save commands.
    if (auto* source = qobject_cast<CSourceWindow*>(sourceWindow_)) {
        connect(source, &CSourceWindow::DocumentSaved, this, &CMainWindow::OnDocSaved);
        connect(source, &CSourceWindow::DocumentStateChanged, this, &CMainWindow::OnDocStateChanged);
        // Which documents are open and which is active decide the document commands too.
        for (auto signal : {&CSourceWindow::DocumentOpened, &CSourceWindow::DocumentClosed,
                            &CSourceWindow::ActiveDocumentChanged})
            connect(source, signal, this, [this] { UpdateActionStates(); });
        // The breakpoint window's line commands answer their keys (F9, Ctrl+F9) in the
        // source window too: they act on the line its cursor announced.
        for (int id : {ID_BP_SET, ID_BP_CLEAR, ID_BP_ENABLE, ID_BP_DISABLE})  // Set, Clear, Enable, Disable Breakpoint
            if (QAction* action = GetAction(id)) source->addAction(action);
    }
    // The project's window arrangement follows once it is open: CompleteProjectLoad
    // applies the user file, once (a second application doubled the cost of a large
    // file and repeated its messages).
    // Resetting the execution counters of a code view resets the code profile (after asking).
    if (auto* profile = qobject_cast<CCodeProfileWindow*>(FindWindowByClass(QStringLiteral("CCodeProfileWindow")))) {
        if (auto* source = qobject_cast<CSourceWindow*>(sourceWindow_))
            connect(source, &CSourceWindow::ResetExecCounters, profile,
                          &CCodeProfileWindow::ClearDataWithNotification);
        if (auto* dasm = qobject_cast<CDisassemblyWindow*>(disassemblyWindow_))
            connect(dasm, &CDisassemblyWindow::ResetExecCounters, profile,
                          &CCodeProfileWindow::ClearDataWithNotification);
    }
    if (auto* stack = qobject_cast<CCallStackWindow*>(FindWindowByClass(QStringLiteral("CCallStackWindow"))))
        connect(stack, &CCallStackWindow::CallStackChanged, this, &CMainWindow::OnCallStackChanged);
    CFileFinder* finder = CFileFinder::Instance();
    connect(finder, &CFileFinder::SrcFilePathResolved, this, &CMainWindow::OnSrcFileLocated);
    connect(finder, &CFileFinder::SrcFileResStatsChanged, this, &CMainWindow::OnFilePathResolutionStatsChanged);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CMainWindow::OnAppAboutToQuit);
    AddConsoleCommandListeners();
    // Before the port's first command can run: a preference edited while the
    // window still starts reaches the windows as one edited later does.
    connect(this, &CMainWindow::UserPreferenceEdited, this, &CMainWindow::OnUserPreferenceChanged, Qt::UniqueConnection);
    CAutomationCommandRunner::Connect(CConsoleWindow::Instance());
    // Queued, so the slot runs from this window's event loop after the emitting code has returned,
    // whichever thread that was.
    connect(this, &CMainWindow::DeviceConnectionLostSignalled, this, &CMainWindow::OnDeviceConnectionLostSignalled,
            Qt::QueuedConnection);
}

void CMainWindow::LoadAppSettings() {
    CSettingsGroup settings({QStringLiteral("AppData"), QStringLiteral("MainWindow")});
    RebuildRecentProjectsMenu(settings.Value(QStringLiteral("RecentProjects")).toStringList());
    RebuildRecentProgramsMenu(settings.Value(QStringLiteral("RecentPrograms")).toStringList());
    defaultOpenDir_ = settings.Value(QStringLiteral("DefaultDirOpen")).toString();
    // Without a stored folder, open dialogs begin in the user's home folder.
    if (defaultOpenDir_.isEmpty()) defaultOpenDir_ = QDir::homePath();
}

// Watches events for the whole application. Branches that return true use the event up; the others
// only observe, and the event goes on to CWindow::eventFilter.
bool CMainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The first paint shows that the window has reached the screen. The work is left to a 10 ms
    // timer so that it does not run inside painting, and shownOnce_ keeps later paints from
    // starting it again.
    if (watched == this && event->type() == QEvent::Paint && !shownOnce_) {
        shownOnce_ = true;
        windowShownTimer_->start();
    }
    if (watched == this && event->type() == QEvent::WindowStateChange) OnWindowModeChanged();
    if (watched == this && event->type() == QEvent::Resize && firstStartDocksPending_) {
        firstStartDocksPending_ = false;
        QTimer::singleShot(0, this, &CMainWindow::SizeFirstStartDocks);  // after the layout took the size
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press on the window itself, off every widget, is on a separator: the user sizes the docks.
        if (watched == this && !childAt(mouse->position().toPoint())) EndFirstStartFitting();
        // The position is relative to the watched widget, which is what tabAt expects for a tab
        // bar.
        if (watched == this || qobject_cast<QTabBar*>(watched))
            OnWindowClicked(watched, mouse->position().toPoint(), int(mouse->button()));
    } else if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QTabBar*>(watched) && tabClickedDock_ &&
               tabRequestedIndex_ != tabAppliedIndex_) {
        timers_[3]->start();  // a tab was dragged: re-order the docks once the drag ended
    } else if (event->type() == QEvent::ShortcutOverride && OnShortcutOverride(watched, static_cast<QKeyEvent*>(event))) {
        return true;  // a shared key: its press runs the focused window's action
    } else if (event->type() == QEvent::KeyPress && OnKeyPressed(watched, static_cast<QKeyEvent*>(event))) {
        return true;  // used by Escape, F6 or a command's shortcut
    } else if (event->type() == QEvent::Leave) {
        CToolTip::Instance()->HideLater();
    } else if (event->type() == QEvent::Paint) {
        auto* tabBar = qobject_cast<QTabBar*>(watched);
        // A tab bar that has tabs but no current one gets its first tab selected. The test fails
        // from then on, so changing the bar during its own paint does not repeat.
        if (tabBar && tabBar->currentIndex() < 0 && tabBar->count() > 0) {
            tabBar->setCurrentIndex(0);
            tabBar->updateGeometry();
        }
    } else if (event->type() == QEvent::ContextMenu && watched != this && qobject_cast<CWindow*>(watched)) {
        // The event climbs to a debug window, docked or floating, only when none
        // of its widgets took it (a view with a menu of its own keeps it); used
        // up here, so that no second menu follows.
        return OnContextMenuEvent(static_cast<QContextMenuEvent*>(event));
    }
    return CWindow::eventFilter(watched, event);
}

void CMainWindow::OnWindowShown() {
    // The open's wait serves events, the first paint's among them: the step
    // waits for the open, and finds the program it opened (a new project
    // would close it and ask about the project's changes).
    if (ProgramOpenUnderWay()) {
        // The timer fires once and shownOnce_ is already set, so this flag is what remembers that
        // the step still has to be made up for.
        windowShownAfterOpen_ = true;
        return;
    }
    LogInfo(GetApplicationTitle(true, true, true));
    if (GetLogFilePath() || g_CmdLineOptions.debug) {
        LogMessage(("Build time: " + GetBuildDateText() + QStringLiteral(" ") + QLatin1String(__TIME__)).toUtf8().constData(),
                   MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE | MSG_SRC_GUI);
        const QStringList args = GetCommandLineArguments();
        if (!args.isEmpty())
            LogMessage(("CLI Parameters: " + args.join(QLatin1Char(' '))).toUtf8().constData(),
                       MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE | MSG_SRC_GUI);
    }
    RestoreWindowState(restoreFullScreen_, restoreMaximized_, true);
    layoutApplied_ = true;  // the full-screen layout waits for a visible window
    ApplyDockSeparatorStyle();
    // Nothing stored for the normal, maximized or full-screen state means that no earlier session
    // left a layout.
    if (stateNormal_.isEmpty() && geometryNormal_.isEmpty() && stateMaximized_.isEmpty() && stateFullScreen_.isEmpty())
        ApplyFirstStartLayout();
    EnsureFullyVisible();
    KeepCentralShare();
    RestoreTableHeaderStates();
    // 4 is full screen, 2 maximized, 1 minimized and 0 normal. The tests run in that order, so a
    // window that is both full screen and maximized counts as full screen.
    windowMode_ = isFullScreen() ? 4 : isMaximized() ? 2 : isMinimized() ? 1 : 0;
    LogProbeSoftwareLocation();
    // The semihosting service listens to the device from the start.
    CSemiHost::GetInstance();
    // The flag is set before the signal, so a slot called by it already sees the start as
    // complete; both come before ChooseWhatToOpen.
    g_GuiInitComplete = true;
    emit InitComplete();
    ChooseWhatToOpen();
}

void CMainWindow::LogProbeSoftwareLocation() {
    // Only a window other than this one counts, since windows_ lists the main window as well.
    const bool hasConsole = std::any_of(windows_.begin(), windows_.end(), [this](CWindow* window) {
        return window != this && window->GetName() == QLatin1String("Console");
    });
    if (!hasConsole) return;
    // Without a probe library there is nothing found to report; the binding
    // reports the missing library itself when a probe is used.
    const std::string path = CDevice::GetInstance()->UpdateProbeLibPath();
    if (!path.empty()) LogInfo(QStringLiteral("Holvex software found at: ") + QString::fromStdString(path));
}

// ---- dock tabs -----------------------------------------------------------------------

void CMainWindow::UpdateTabBars() {
    // Qt creates tab bars as docks are tabbed together, so this runs again at several points, and
    // the property set here keeps a bar from being wired twice.
    for (QTabBar* tabBar : findChildren<QTabBar*>()) {
        // (Qt may create the dock tab bars movable already: mark the ones wired.)
        if (tabBar->property("kelvoTabsWired").toBool()) continue;
        tabBar->setProperty("kelvoTabsWired", true);
        tabBar->setMovable(true);
        connect(tabBar, &QTabBar::tabMoved, this, &CMainWindow::OnTabMoved, Qt::UniqueConnection);
        tabBar->installEventFilter(this);
        tabBar->setElideMode(Qt::ElideNone);
    }
    if (!tabClickedDock_) return;
    // The tab bar moved only the tab: tabify the dock widgets again in the order shown.
    QList<QDockWidget*> docks = tabifiedDockWidgets(tabClickedDock_);
    // The list lacks the clicked dock itself, so its size is a valid place: the end. With tabs A,
    // B, C and A dragged last, the list is B, C, the requested index 2, and the insertion gives B,
    // C, A.
    tabRequestedIndex_ = std::clamp(tabRequestedIndex_, 0, int(docks.size()));
    docks.insert(tabRequestedIndex_, tabClickedDock_);
    const auto inside = [&](int index) { return index >= 0 && index < int(docks.size()); };
    if (tabAppliedIndex_ == tabRequestedIndex_ || !inside(tabAppliedIndex_) || !inside(tabRequestedIndex_)) return;
    // Tabbing each dock onto the one before it rebuilds the group in list order. The dragged dock
    // is then raised, so it stays the visible tab.
    for (int i = 1; i < int(docks.size()); ++i) tabifyDockWidget(docks[i - 1], docks[i]);
    docks[tabRequestedIndex_]->raise();
    // Ends the drag: without a clicked dock, eventFilter does not start the timer and later calls
    // stop after wiring the bars.
    tabClickedDock_ = nullptr;
    tabAppliedIndex_ = tabRequestedIndex_;
}

void CMainWindow::OnTabBarClicked(QTabBar* tabBar, const QPoint& position) {
    tabClickedDock_ = nullptr;
    const int index = tabBar->tabAt(position);
    if (index < 0) return;
    // Equal indexes mean that nothing has moved yet, so a plain click leads to no re-ordering.
    // OnTabMoved changes only the requested one.
    tabRequestedIndex_ = tabAppliedIndex_ = index;
    // A tab gives only its text, so the dock behind it is found by window title.
    const QString title = tabBar->tabText(index);
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        if (dock->windowTitle() != title) continue;
        dock->setFocus();
        tabClickedDock_ = dock;
    }
}

void CMainWindow::OnWindowClicked(QObject* source, const QPoint& position, int button) {
    if (auto* tabBar = qobject_cast<QTabBar*>(source)) OnTabBarClicked(tabBar, position);
    else if (button == Qt::RightButton) UpdateTabBars();
}

// Qt reports the tab's old index first; the docks follow it to its new one.
void CMainWindow::OnTabMoved(int fromIndex, int toIndex) {
    (void)fromIndex;
    // A drag over several tabs reports several moves; each replaces the last, and the docks stay
    // as they are until the mouse button is released and the timer fires.
    tabRequestedIndex_ = toIndex;
}

void CMainWindow::OnTabBarUpdateTimerTimeout() { UpdateTabBars(); }

// ---- commands of the frame ---------------------------------------------------------

void CMainWindow::OnActionFileExitTriggered() { close(); }

void CMainWindow::OnActionViewWindowTriggered() {
    auto* action = qobject_cast<QAction*>(sender());
    // viewWindowActions_ has the first say and windowMap_ is the fallback. The pointer is merely
    // compared with windows_ before it is used, so an entry for a window that has since been
    // removed does nothing.
    CWindow* window = viewWindowActions_.value(action, windowMap_.value(action));
    if (windows_.contains(window)) ShowDebugWindow(window);
}

// Takes a window name and optionally a boolean that asks for edit focus. A bare kind name such as
// "Memory" picks a closed window of that kind or adds one, while a full name such as "Memory 2" is
// looked up among the existing windows.
void CMainWindow::OnActionWindowShowTriggered() {
    const QStringList args = GetActionParameters(ID_WINDOW_SHOW);
    if (args.isEmpty() || args.size() > 2) return ReportActionError(ID_WINDOW_SHOW, CatalogueText(34));
    const QString name = args.first();
    bool isBool = false;
    // Edit focus needs a second parameter that converts and is true; text that is no boolean
    // counts as false and raises no error.
    const bool editFocus = args.size() == 2 && UtilTextToBool(args[1].trimmed(), &isBool) != 0 && isBool;
    if (name == QLatin1String("Holvex Control Panel")) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(CDevice::GetInstance()->WebServerUrl())));
        return;
    }
    CWindow* found = nullptr;
    for (int kind = 0; kind < MW_KINDS && !found; ++kind) {
        if (name != QLatin1String(kMultiWindowKinds[kind].prefix)) continue;
        for (CWindow* window : multiWindows_[kind])
            if (!window->IsOpen()) {
                found = window;
                break;
            }
        // Reached when every window of the kind is open. A null result here means that the limit
        // is used up, and the message states it.
        if (!found) found = AddMultiWindow(kind);
        if (!found)
            return ReportActionError(ID_WINDOW_SHOW, QStringLiteral("At most %1 %2 windows are open at once.")
                                                         .arg(kMaxWindowInstances)
                                                         .arg(QLatin1String(kMultiWindowKinds[kind].prefix)));
    }
    if (!found) found = FindWindowByName(name);
    if (!found) return ReportActionError(ID_WINDOW_SHOW, CatalogueText(53), UtilQuoteIfBlanks(name));
    // Replaces the argument by the chosen window's own name, so a request for "Memory" that ended
    // at the second window reads "Memory 2".
    SetActionArguments(ID_WINDOW_SHOW, found->GetName());
    ShowDebugWindow(found);
    if (editFocus) found->ApplyEditFocus();
}

// These four pass the bare kind name, so a closed window of the kind is shown again before a new
// one is made. The texts have to equal the prefixes in kMultiWindowKinds.
void CMainWindow::OnActionNewMemoryWindowTriggered() { RunAction(ID_WINDOW_SHOW, QStringLiteral("Memory")); }
void CMainWindow::OnActionNewRegisterWindowTriggered() { RunAction(ID_WINDOW_SHOW, QStringLiteral("Registers")); }
void CMainWindow::OnActionNewWatchWindowTriggered() { RunAction(ID_WINDOW_SHOW, QStringLiteral("Watched Data")); }
void CMainWindow::OnActionNewSmartViewWindowTriggered() { RunAction(ID_WINDOW_SHOW, QStringLiteral("SmartView")); }

void CMainWindow::OnProjectModifiedChanged(bool) {
    UpdateWindowTitle();
    UpdateActionStates();
}

void CMainWindow::OnDocStateChanged(uint32_t, bool) { UpdateActionStates(); }
