#pragma once
/// The debugger's one top-level window: built from the generated form, with the
/// Reset and Connect panels, every debug window in its dock, the multi-instance
/// windows, the tool bars and custom buttons, the signal wiring and the
/// recomputation of the actions' states.
///
/// Where the class's members live (the declarations below are grouped the same way):
///   main_window.cpp                 life cycle, the debug windows, tool bars, panels,
///                                   signal wiring, dock tabs
///   main_window_action_states.cpp   the window's title and the actions' states
///   main_window_layout.cpp, _services.cpp, _events.cpp, _menus.cpp, _window_lookup.cpp
///                                   the window's layout, services, events, menus, windows
///   main_window_selection.cpp       the selection hubs of the commands on a selection
///   main_window_dispatcher.cpp      the small command slots (file, export, edit, find,
///                                   tools, help, window, show)
///   main_window_sysvar_handlers.cpp what changed system variables and preferences reach
///   main_window_user_file.cpp       the project's user file, written and applied
///   main_window_recent_lists.cpp    the File menu's recent projects and programs
///   main_window_file_finder.cpp     where the program's source files were found
///   main_window_device_log.cpp      the device controller's log messages
///   main_window_session_setup.cpp   the host interface, the command line's target and
///                                   simulator options, the core-support plug-in
///   main_window_connection.cpp      connecting, disconnecting, a lost connection
///   main_window_session_commands.cpp  Debug.Connect/Start/Reset/Stop/Disconnect, modes
///   main_window_session.cpp         the running session: reset, resume, halt, step,
///                                   start-up completion, the execution point
///   main_window_download.cpp        Debug.Download, the downloads and what follows them
///   main_window_program_file.cpp, _project_open.cpp  opening programs and projects
///   main_window_inst_cache.cpp      the instruction cache's services
///   main_window_<menu>_commands.cpp one command group each (named in the declarations)

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <string>

#include "debug_windows.h"
#include "deferred_calls.h"
#include "external_task.h"
#include "ui_connect_panel.h"
#include "ui_main_window.h"
#include "ui_reset_panel.h"
#include "window.h"

class CCustomButton;
class CExternalTask;
class CDeviceEventTimer;
class CDockWindow;
class CToolBar;
class CUserFile;
class CSymbol;
class CSourceWindow;
class CQuickFindWidget;
struct CSrcLoc;
class QContextMenuEvent;
class QKeyEvent;
class QTabBar;
class QTimer;

/// The project-script events the main window raises, by id.
enum SCRIPT_EVENT_IDS : int {
    SCRIPT_EVENT_PROJECT_LOAD = 0,
    SCRIPT_EVENT_STARTUP_COMPLETE = 1,
    SCRIPT_EVENT_TARGET_RESET = 2,
    SCRIPT_EVENT_BEFORE_TARGET_RESET = 3,
    SCRIPT_EVENT_AFTER_TARGET_RESET = 4,
    SCRIPT_EVENT_DEBUG_START = 5,
    SCRIPT_EVENT_TARGET_CONNECT = 6,
    SCRIPT_EVENT_BEFORE_TARGET_CONNECT = 7,
    SCRIPT_EVENT_AFTER_TARGET_CONNECT = 8,
    SCRIPT_EVENT_TARGET_DOWNLOAD = 9,
    SCRIPT_EVENT_BEFORE_TARGET_DOWNLOAD = 10,
    SCRIPT_EVENT_AFTER_TARGET_DOWNLOAD = 11,
    SCRIPT_EVENT_BEFORE_TARGET_DISCONNECT = 12,
    SCRIPT_EVENT_AFTER_TARGET_DISCONNECT = 13,
    SCRIPT_EVENT_AFTER_TARGET_HALT = 14,
    SCRIPT_EVENT_BEFORE_TARGET_RESUME = 15,
    SCRIPT_EVENT_AFTER_PROJECT_LOAD = 19,
    SCRIPT_EVENT_BREAK_SYMBOL_REACHED = 20,
};

/// What happens once a disconnect is done.
enum AFTER_DISCONNECT_ACTIONS : int {
    AFTER_DISCONNECT_NONE = 0,
    AFTER_DISCONNECT_OPEN_PROJECT = 2,
    AFTER_DISCONNECT_CLOSE = 3,
};

/// The context-switch symbol names of OS.AddContextSwitchSymbol (the timeline reads them).
extern QStringList g_ContextSwitchSymbols;
/// Set once the main window has been shown and initialised; never cleared.
extern bool g_GuiInitComplete;
/// Set by a combo box that closed its pop-up: the next Escape is swallowed.
extern bool g_SkipNextEscape;
/// The selected instruction-trace position (0 the PC, n > 0 trace entry n - 1,
/// negative none) and its program counter.
extern qint64 g_BacktracePos;
extern quint64 g_BacktracePC;
extern bool g_BacktracePCValid;
extern bool g_BacktraceActive;

/// Installs the target facts and the dialog of the project load diagnostics.
void InstallLoadDiagnostics();
/// The "Project Load Diagnostics" dialog: 1 closed with Continue or Cancel, else 0.
int ShowLoadDiagnosticsDialog();
/// Why the open program cannot run on the device's core (its architecture or
/// its ELF class differs), naming both; empty when it can or nothing is known.
QString ProgramCoreMismatch();

/// Keeps the newest `keep` bytes of the file at `path` when it has grown beyond
/// `limit` bytes; false when the file could not be rewritten.
bool TrimLogFileToNewest(const QString& path, qint64 limit, qint64 keep);

/// Hands the class-prefix preference of function names to the program-file
/// layer, which builds the display names from its own copy.
void ApplyFuncNamePreferences();

/// Routes the system-variables editors' edits through Edit.Preference and
/// Edit.SysVar (so windows hear of them) while a main window lives; off again
/// when `install` is false.
void InstallSysVarEditorCommands(bool install);

/// The text of a download error code (the download-failed dialog's entry).
QString DownloadFailedText(int code);
/// The reason of a download error code as the log names it ("" for 0).
QString DownloadFailedReason(int code);
/// A window's entry in the Window menu: "&" doubled, one "&" before the first
/// occurrence of its View-menu mnemonic (0: none).
QString WindowMenuEntryText(const QString& displayName, char mnemonic);
/// A source document's entry in the Window menu: "&<number> <file name>", "*" when unsaved.
QString DocumentMenuEntryText(int number, const QString& path, bool unsaved);
/// Whether a device log message with these flags reaches a destination that is
/// there (a log file in use, the debug option given, or the console).
bool DeviceLogMessageWanted(MSG_FLAGS flags, bool logFile, bool debugOption);
/// The bytes per memory-write chunk of a download at an interface speed in Hz.
uint32_t DownloadChunkSize(uint32_t speedHz);
/// The download-failed dialog: the code's text under its heading, OK only.
int ShowDownloadFailedDialog(int code);
/// "Program file opened. Download to target?"; true for Yes. No without asking
/// while another question box is open.
bool AskDownloadProgramFile();
/// Asks whether the project at `projectPath` may start programs and load
/// plug-ins (`what` says what it asked for); installed as the project-trust prompt.
ProjectTrustAnswer AskProjectTrust(const QString& projectPath, const QString& what);

/// What the action states are computed from (see UpdateActionStates).
struct ActionStateInputs {
    bool pluginReady = false;       ///< P: a core-support plug-in is initialised
    bool connected = false;         ///< K
    bool halted = false;            ///< H
    bool pcKnown = false;           ///< the program counter is known
    int breakpoints = 0, dataBreakpoints = 0, tracepoints = 0;
    bool projectExists = false;     ///< J
    bool projectModified = false;   ///< M
    bool projectHasFile = false;    ///< F
    bool documentOpen = false;      ///< D
    bool activeDocumentUnsaved = false;  ///< S
    bool anyDocumentUnsaved = false;     ///< U
    bool pcLineKnown = false;       ///< L
    bool recentProjects = false, recentPrograms = false;  ///< RP, RG
    bool rtosScripts = false, osPlugin = false, smartViewScripts = false;
    QString deviceName;             ///< the configured target device, empty when none
};

class CMainWindow : public CWindow {
    Q_OBJECT
public:
    /// The one main window, constructed on first use. GUI thread only.
    static CMainWindow* GetInstance();
    /// Whether the exit found work undone (the user file not written; unattended,
    /// the program the command line or the project named never opened): the
    /// program's exit code says so.
    bool ExitFailed() const { return exitFailed_; }
    /// Deletes the one main window (shut-down).
    static void DeleteInstance();
    ~CMainWindow() override;

    Ui_MainWindow& Ui() { return ui_; }
    Ui_ResetPanel& ResetPanel() { return resetPanel_; }
    Ui_ConnectPanel& ConnectPanel() { return connectPanel_; }
    const QList<CWindow*>& Windows() const { return windows_; }
    const QMap<QAction*, CWindow*>& WindowMap() const { return windowMap_; }
    const QList<CDockWindow*>& DockWindows() const { return dockWindows_; }
    const QList<CToolBar*>& ToolBars() const { return toolBars_; }
    QList<QTimer*> Timers() const { return timers_; }
    const QList<CWindow*>& MultiWindows(int kind) const { return multiWindows_[kind]; }
    /// Actions connected to a command slot of the main window.
    const QSet<QAction*>& ConnectedActions() const { return connectedActions_; }

    // multi-instance windows
    /// The new instance of the kind; null when kMaxWindowInstances of it exist.
    CWindow* AddMultiWindow(int kind);
    void RemoveMultiWindow(int kind, CWindow* window);
    CWindow* GetMultiWindow(int kind, int index) const;

    // tool bars and custom buttons
    CToolBar* FindToolBar(const QString& name) const;
    int AddCustomButton(const QString& name, const QString& command);
    int RemoveCustomButton(int number);
    void ClearCustomButtons();
    const QList<CCustomButton*>& CustomButtons() const { return customButtons_; }

    /// Sets reset mode (0-2) / connect mode and shows it on the panel's main button; 1 when done.
    int OnSysVarResetModeChanged(int mode, qint64 value = 0);
    int OnSysVarConnectModeChanged(int mode, qint64 value = 0);
    int ResetMode() const { return resetMode_; }
    int ConnectMode() const { return connectMode_; }

    void UpdateWindowTitle();
    void UpdateActionStates();
    void UpdateActionTextFileSave();
    void UpdateActionTextWindowShowFullScreen();

    // services of the frame for its handlers, commands and windows
    void SetFont(int fontId, const QFont& font) override;
    qint64 PerformAction(int actionId, const QVariant& v1 = QVariant(), const QVariant& v2 = QVariant(),
                         const QVariant& v3 = QVariant(), const QVariant& v4 = QVariant()) override;
    void SetPreference(int sysVarId, qint64 value) override;
    /// Makes the source or the disassembly window the active code window.
    void SetActiveCodeWindow(CWindow* window);
    CWindow* SourceWindow() const { return sourceWindow_; }
    /// The code window SetActiveCodeWindow made active last; null before.
    CWindow* ActiveCodeWindow() const { return activeCodeWindow_; }
    CWindow* DisassemblyWindow() const { return disassemblyWindow_; }
    /// 0 not modified or answered No, 1 saved, 2 cancelled.
    int AskSaveProjectChanges();
    /// The save question of the exit: without a person, the exit goes on without
    /// saving (0, logged); else as `AskSaveProjectChanges`.
    int AskSaveProjectChangesOnExit();
    CWindow* GetRegisterWindow(int index) const { return GetMultiWindow(MW_REGISTERS, index); }
    CWindow* GetMemoryWindow(int index) const { return GetMultiWindow(MW_MEMORY, index); }
    CWindow* GetWatchWindow(int index) const { return GetMultiWindow(MW_WATCH, index); }
    CWindow* GetSmartViewWindow(int index) const { return GetMultiWindow(MW_SMARTVIEW, index); }
    CWindow* GetCurrentWatchWindow() const;
    void SetCurrentWatchIndex(int index) { activeIndex_[MW_WATCH] = index; }
    /// The instance of a multi-instance kind that had the focus last (memory,
    /// watched data, SmartView; readers take the first when it is out of range).
    int ActiveIndex(int kind) const { return activeIndex_[kind]; }
    void SetActiveIndex(int kind, int index) { activeIndex_[kind] = index; }
    /// Starts or stops the simple trace after the trace source or the connection changed.
    void UpdateSimpleTraceState();
    /// Resets the instruction-trace data: the probe's buffer, the trace window, its
    /// find results, the selection.
    void ClearTraceData();
    /// The value object with this serial number in the symbol windows (top-level
    /// rows, then members made so far), window by window; null when none has it.
    CSymbol* FindSymbolById(quint64 id) const;
    /// Makes the dock areas' tab bars movable and, after a tab was dragged, moves
    /// the dock widgets to the tabs' new order.
    void UpdateTabBars();
    /// A click on a dock tab: remembers its dock widget and index.
    void OnTabBarClicked(QTabBar* tabBar, const QPoint& position);
    /// A click on a dock tab goes to OnTabBarClicked; a right click elsewhere
    /// re-orders the docks after a tab drag.
    void OnWindowClicked(QObject* source, const QPoint& position, int button);
    /// Appends the dock separator rule when the style draws the separator invisibly.
    void ApplyDockSeparatorStyle();
    /// Records where the probe host library was loaded from and logs it (with a Console window).
    void LogProbeSoftwareLocation();
    CDeviceEventTimer* DeviceEventWorker() const { return deviceEventWorker_; }
    /// The rules of UpdateActionStates applied to given inputs.
    void ApplyActionStates(const ActionStateInputs& in);
    void ShowStartUnavailableReason(const ActionStateInputs& in);
    ActionStateInputs CollectActionStateInputs() const;
    void SetSrcLanguage(int language) override;

    // Programs and projects (main_window_program_file.cpp, main_window_download.cpp,
    // main_window_project_open.cpp).
    /// Opens a program file (ELF or memory image) and announces it: 0, -1 when
    /// the file does not exist or does not open, kOpenNoLoadAddress when a raw
    /// binary got no load address. An empty path closes the program file.
    int OpenProgramFile(const QString& path);
    /// A raw binary not opened for want of a load address: its dialog was
    /// cancelled, or there was nobody to ask.
    static constexpr int kOpenNoLoadAddress = -2;
    int OpenElfProgramFile(const QString& path);
    /// True while an ELF file opens on the thread pool (the GUI thread serves events meanwhile).
    static bool ProgramOpenUnderWay();
    int OpenBinProgramFile(const QString& path);
    int OpenOtherProgramFile(const QString& path);
    /// Loads a memory image into the program-data store (at BinaryLoadAddr when set).
    void StoreNonElfProgramData(const QString& path);
    /// Switches the target's byte order to the open ELF file's, logging message 188.
    void ConfigTargetForProgramEndianess();
    /// The load address of a raw binary: 1 given (address set), else 0 (address -1).
    int AskBinaryLoadAddress(const QString& path, qint64* address);
    /// -1, or the answer of the reload question for a program file changed on disk.
    int CheckProgramFileModified();
    /// Opens a file by its kind: project, program, snapshot or source document;
    /// -1 when it does not exist or nothing could open it (kOpenNoLoadAddress
    /// as OpenProgramFile gives it).
    int OpenFile(const QString& path);
    // Recent lists (main_window_recent_lists.cpp).
    /// Puts newPath first, in place of oldPath when that is listed; rebuilds the menu.
    void AddRecentProject(const QString& oldPath, const QString& newPath);
    void AddRecentProgram(const QString& oldPath, const QString& newPath);
    /// The list becomes the entries of `list` that exist and are of the list's kind.
    void RebuildRecentProjectsMenu(const QStringList& list);
    void RebuildRecentProgramsMenu(const QStringList& list);
    /// The folder the open dialogs start in.
    const QString& DefaultOpenDir() const { return defaultOpenDir_; }
    const QStringList& RecentProjects() const { return recentProjects_; }
    const QStringList& RecentPrograms() const { return recentPrograms_; }
    /// Opens a project once the running session has stopped: 0 started (or
    /// refused by the user), -1 no such file.
    int OpenProjectAsync(const QString& path);
    /// Whether a project's event handler asks to open a project already in the
    /// chain of opens it belongs to (then refused with the chain, true); else the
    /// open joins the chain, or starts a new one when no event handler asks.
    bool RefuseProjectOpenLoop(const QString& path);
    /// The project-load procedure: the result of AfterProjectLoad, -1 when it stopped.
    int LoadOpenedProject(const QString& path);
    int SaveProjectFile(const QString& path);
    void LoadDefaultRegisterFile();
    // Registers (main_window_register_commands.cpp).
    /// The configured core changed: the project's register description of the old
    /// core gives way to the new core's, in its place (every register window reloads).
    void ReplaceCoreRegisterFile(uint32_t oldCore, uint32_t newCore);
    /// The same with the old core's file named before the new core's plug-in came in.
    void ReplaceCoreRegisterFile(const QString& oldFile, uint32_t newCore);
    /// Session system variables 0-49 back to their defaults (SysVarEdited for each changed one).
    void ResetSessionSysVars();
    void CreateProject(const QString& filePath, const char* coreParameters, const QStringList& commands,
                       bool allowDialogs);
    bool CreateProjectFromCmdLine();
    bool UpdateProjectFromCmdLine();
    /// Starts a download of a file in a download mode (0 program, 1 file load, 2 memory load).
    void Download(const QString& path, const QString& zone, DOWNLOAD_MODES mode);
    void DownloadFileContent(const QString& path, const QString& zone, DOWNLOAD_MODES mode);
    void OnDownloadDone(DOWNLOAD_MODES mode, const QString& path);
    void OnDownloadDone(DOWNLOAD_MODES mode);
    void OnDownloadFailed(DOWNLOAD_MODES mode, int code);
    /// Halt, break at the symbol or run, by the reset mode.
    void PerformInitialProgramOperation(int resetMode);
    /// The initial operation's resume (reset & run, break at a symbol).
    void ResumeForInitialOperation();
    /// Reports the halted target's PC to every listener as a halt, or halts it.
    void HaltOrReportHalted(quint64 pc);
    /// 1 while File.Load opens a file it downloads at once.
    void SetPendingDownloadMode(int mode) { pendingDownloadMode_ = mode; }
    int PendingDownloadMode() const { return pendingDownloadMode_; }
    /// Bit 0: chosen interactively; bit 1: a confirmed reload.
    void SetProgramOpenFlags(int flags) { programOpenFlags_ = flags; }
    int ProgramOpenFlags() const { return programOpenFlags_; }
    void SetBinaryLoadAddr(qint64 address) { binaryLoadAddr_ = address; }
    qint64 BinaryLoadAddr() const { return binaryLoadAddr_; }
    const QString& LastProgramFile() const { return lastProgramFile_; }
    /// What happens when the coming disconnect is done (AFTER_DISCONNECT_ACTIONS).
    void SetAfterDisconnectAction(int action, const QString& projectPath = QString()) {
        afterDisconnectAction_ = action;
        pendingProjectPath_ = projectPath;
    }
    int AfterDisconnectAction() const { return afterDisconnectAction_; }
    /// A project's open has been asked for and its load (OnProjectLoad,
    /// AfterProjectLoad) has not run yet: queued, or waiting for the session's stop.
    static bool ProjectOpenPending();
    int LastResumeMode() const { return lastResumeMode_; }
    QTimer* OnlineUpdateTimer() const { return onlineUpdateTimer_; }
    QTimer* TargetHaltedTimer() const { return targetHaltedTimer_; }
    /// The first debug window of a class (placeholders count by the class they stand for).
    CWindow* FindWindowByClass(const QString& className) const;
    /// The program counter, all ones when the device controller does not know it.
    static quint64 CurrentPC();
    /// Stores the address of the break-at symbol / the start-up completion point
    /// (all ones when it cannot be resolved) while a program file is open.
    void ResolveBreakAtSymbol(const QString& text);
    void ResolveStartupCompletionPoint(const QString& text);
    // Keys and start-up (see main_window_events.cpp).
    bool OnKeyPressed(QObject* source, QKeyEvent* event);
    bool OnShortcutOverride(QObject* source, QKeyEvent* event);
    bool OnEscapeKeyPressed();
    /// A context-menu event that reached a debug window (none of its widgets took
    /// it): the window under the event's position shows its menu. True when the
    /// event is used up (a menu shown, or a repeat dropped).
    bool OnContextMenuEvent(QContextMenuEvent* event);
    /// The start-up choice: a project argument, the command line, the most recent
    /// project, the wizard or the welcome screen.
    void ChooseWhatToOpen();

    // ---- the debug session, by file (see the map above) ----
    // Set-up (main_window_session_setup.cpp).
    /// Selects the host interface ("USB", "IP", "GDB_Server", "Simulator"); -1 for an unknown one.
    int SetHostInterface(const QString& name, const QString& value);
    /// The simulator core and memory lines of a command-line project on the
    /// simulator: the device's core and its first flash and RAM areas.
    static QStringList CmdLineSimulatorLines();
    /// Loads and initialises the core-support plug-in of the core (only
    /// reconfigured when its file is loaded already): 0 loaded, 1 nothing to change, 2
    /// reconfigured, -1 failed.
    int InitCoreSupportPlugin(uint32_t core, bool interactive);
    /// The plug-in set-up of InitCoreSupportPlugin, without the register description swap.
    int SetUpCoreSupportPlugin(uint32_t core, bool interactive);
    /// Applies changed disassembler settings to the initialised plug-in: 0
    /// (PluginReconfigured emitted), -1, or the plug-in's other answer.
    int ReconfigureCoreSupportPlugin();
    /// Applies the target options of the command line (device, interfaces, program file).
    void ApplyCmdLineTargetOptions();
    /// The simulator's core and memory from the command line's device, when the
    /// host interface is the simulator and nothing set them.
    void ApplyCmdLineSimulatorDefaults();
    bool ScheduleDeviceSimulatorSettings(const QString& deviceName);
    /// The device whose simulator core and memory the last session took.
    QString simulatedDevice_;
    // Connection (main_window_connection.cpp): each acts only in the state it names.
    /// Starts a connection (nothing while connected).
    void ConnectToTarget(int connectMode);
    /// Ends the connection (only while connected).
    void DisconnectFromTarget();
    /// "Connected @ <speed>" or "Disconnected" in the status bar.
    void UpdateConnectionStatusText();
    // The session commands (main_window_session_commands.cpp).
    void EndSessionCommand(int actionId);
    // The running session (main_window_session.cpp).
    /// Queues a device job of the type at its default priority: the queue's answer (0 queued).
    static int QueueDeviceJob(uint32_t type, uint64_t arg0 = 0, uint32_t flags = 0);
    /// Resets the connected target.
    void ResetTarget(int resetMode);
    /// Resumes the connected, halted target.
    void ContinueTarget();
    /// Runs the project script's handler of the event when it has one: the
    /// script's result, -1 while the window closes.
    int CallScriptEventHandler(int eventId);
    /// The after-halt path: the project's AfterTargetHalt (and the break-at-symbol
    /// event), 100 ms after the last halt or step.
    void NotifyScriptsAndPluginsAfterTargetHalt();
    void StartTargetHaltedTimer(quint64 pc);
    /// The core-support plug-in's notice of a halt (with whether the script has
    /// AfterTargetHalt), while the target is halted.
    void NotifyCorePluginAfterTargetHalt();
    /// The core-support plug-in's notice of a finished download (with whether the
    /// script has AfterTargetDownload).
    void NotifyCorePluginAfterTargetDownload();
    /// Halt and Continue follow the running target (online periodic update).
    void UpdateActionDebugHaltResume();
    /// The stop that ends the connection sequence or reaches the completion point.
    void EmitStartupCompleteIfReached(quint64 pc, int reason);
    /// Shows the program counter in the source window, or in the disassembly
    /// window when the program file has no line for it.
    void ShowExecutionPoint(quint64 pc, bool preferSource);
    /// Drops the cached item states of the table windows.
    void ResetWindowCaches();
    // ---- end of the debug session ----

    // external programs of Process.Exec and Process.ExecMonitor
    /// Waits for the program when timeoutMs is not 0, else starts it detached.
    int StartExternalTask(const QString& command, const QString& arguments, int timeoutMs, bool monitor);
    /// 0, or -1 when the task could not be made.
    int StartExternalTaskDetached(const QString& command, const QString& arguments, bool monitor);
    /// The exit code; -1 not started, -2 time-out passed or the window began to close.
    int RunExternalTaskAndWait(const QString& command, const QString& arguments, int timeoutMs, bool monitor);
    /// The monitored tasks started without waiting, in start order.
    const QList<CExternalTask*>& Tasks() const { return tasks_; }

    // The window layout: one dock and tool-bar arrangement per window mode
    // (normal, maximized, full screen), kept in the application settings between
    // runs; the project's user file keeps which debug windows are open and where.
    /// The mode the layouts were last handled in: -1 none yet, 0 normal, 1 minimized,
    /// 2 maximized, 4 full screen, 32 maximized although the window reports normal.
    int LastWindowState() const { return lastWindowState_; }
    /// True while RestoreWindowState runs (dock and size changes start no save).
    bool IsRestoringWindowState() const { return restoringLayout_; }
    bool FullScreenWanted() const { return restoreFullScreen_; }
    bool MaximizedWanted() const { return restoreMaximized_; }
    /// Reads the window modes, the layout blobs of the three modes and the normal geometry.
    void LoadWindowStateSettings();
    /// The default arrangement, then the settings' layout, mode and tool bars.
    void RestoreLayoutSettings();
    void RestoreTableHeaderStates();
    void SaveAppSettings();
    /// Captures the current mode's layout and writes modes, layouts and tool bars.
    void SaveLayoutSettings();
    void SaveTableHeaderStates();
    /// Writes the project's user file: window, tool-bar, table-header and snapshot lines.
    int SaveUserFile(const QString& path);
    /// Applies the project's user file: window instances, dock layout, tool bars, headers.
    void LoadUserFile(const QString& path);
    void CreateWindowInstancesFromUserFile(const CUserFile& file);
    QStringList CollectWindowUserLines(const CUserFile& file) const;
    QStringList CollectToolbarUserLines(const CUserFile& file) const;
    QStringList CollectTableHeaderUserLines(const CUserFile& file) const;
    void ApplyDockLayout();
    void RestoreFloatingDocks();
    void ReannounceDockStates();
    bool ConfigureToolbarsFromUserFile(const CUserFile& file);
    void RestoreToolbarLayout();
    /// Docks configured for an area, column and row (-1: any), by row, column and tab.
    QList<CDockWindow*> GetConfiguredDocks(int area, int column, int row) const;
    QList<CToolBar*> GetConfiguredToolbarsInRow(int row) const;

    // ---- Debug-window lookup, showing, closing and focus order (main_window_window_lookup.cpp)
    /// The debug window of that name or display name (in double quotes or not,
    /// old names read as their current ones), or null. With visibleOnly only a
    /// visible one; without it a hidden window comes before a visible one.
    CWindow* FindWindowByName(const QString& name, bool visibleOnly = false) const;
    /// The window holding the keyboard focus (within its top-level window), or null.
    CWindow* GetFocusedWindow() const;
    /// Shows the window's dock (WindowOpened when it was hidden) and raises it;
    /// with focus the window takes the keyboard focus.
    void ShowDebugWindow(CWindow* window, bool focus = true);
    /// Hides the window's dock (WindowClosed when it was shown); with moveFocus
    /// a focused window hands the focus to the one that had it before, else F6's next.
    void CloseDebugWindow(CWindow* window, bool moveFocus);
    /// Closes every debug window except the source window; a multi-instance kind keeps one.
    void CloseAllDebugWindows();
    /// The open debug windows in F6 order (forward) or Shift+F6 order.
    QList<CWindow*> FocusOrder(bool forward) const;
    /// Focuses the window after the focused one in FocusOrder (the first when none has it).
    void CycleWindowFocus(bool forward);
    void SetPreferenceOnAllWindows(int sysVarId, qint64 value);
    using CWindow::OnFocusChanged;
    /// Remembers the debug window that held the focus before (the main window
    /// aside), and what the focus selects (main_window_events.cpp).
    void OnFocusChanged(QWidget* oldWidget, QWidget* newWidget) override;
    /// The mnemonic letter of the window's View-menu entry, or 0.
    char FindViewMenuMnemonic(const CWindow* window) const;
    QAction* CreateWindowMenuAction(CWindow* window, char mnemonic);
    /// Titles the View menu's sections and gives the multi-instance kinds their sub-menus.
    void SetupViewMenu();
    // ---- end of debug-window lookup

public:
    /// An update of the instruction cache: counted (INSTINFO_NoteUpdate) and told
    /// to every window through InstCacheUpdated, after the program while it is
    /// being announced (EmitProgramFileOpened).
    void TellInstCacheUpdated();

signals:
    void InitComplete();
    void SysVarEdited(int varId, qint64 value);
    void UserPreferenceEdited(int varId, qint64 value);
    void PluginLoaded(const QString& filePath, int type);
    void PluginUnloaded(const QString& filePath, int type);
    void PluginReconfigured(const QString& filePath, int type);
    void DebugSnapshotLoaded();
    void InstCacheUpdated();
    void StartupComplete(quint64 pc);
    void RunToSymbolDone(quint64 pc);
    void ProgramFileOpened(const QString& filePath);
    void ProgramFileDownloaded(const QString& filePath);
    void ProgramFileAboutToDownload(const QString& filePath);
    void DeviceConnectionLostSignalled();
    void WindowOpened(CWindow* window);
    void WindowClosed(CWindow* window);

public slots:
    // ---- Debug-window fonts, preferences and display formats (main_window_window_lookup.cpp)
    /// 0, or -1 when the window is no table window or has no item of that name.
    int ApplyItemDisplayFormat(CWindow* window, const QString& itemName, int format);
    void ApplyGUIFontsToDebugWindow(CWindow* window);
    void ApplyGUIFontsToDebugWindows();
    void ApplyUserPreferencesToDebugWindows();
    // ---- end of debug-window fonts
    // ---- Window menu groups and View menu sub-menus (main_window_menus.cpp)
    /// Rebuilds the Window menu: layout, window, document-layout and document groups.
    void UpdateWindowMenu();
    void OnWindowMenuActionTriggered(QAction* action);
    void AddLayoutGroupToWindowMenu(QMenu* menu);
    void AddWindowGroupToWindowMenu(QMenu* menu);
    void AddDocLayoutGroupToWindowMenu(QMenu* menu);
    void AddDocGroupToWindowMenu(QMenu* menu);
    /// The open debug windows by display name (source window and main window aside).
    void GetOpenWindows(QMap<QString, CWindow*>& windows) const;
    void SetupMenuViewMemory();
    void SetupMenuViewRegisters();
    void SetupMenuViewWatchedData();
    void SetupMenuViewSmartView();
    void UpdateMenuViewMemory();
    void UpdateMenuViewRegisters();
    void UpdateMenuViewWatchedData();
    void UpdateMenuViewSmartView();
    // ---- end of Window and View menus

    // ---- the new-project wizard and the settings dialogs (main_window_tools_commands.cpp)
    void OnActionFileNewProjectWizardTriggered();
    void OnProjectWizardFinished(void* coreParameters, const QStringList& commands);
    // ----
    void OnActionFileExitTriggered();
    void OnActionViewWindowTriggered();
    void OnActionWindowShowTriggered();
    void OnActionNewMemoryWindowTriggered();
    void OnActionNewRegisterWindowTriggered();
    void OnActionNewWatchWindowTriggered();
    void OnActionNewSmartViewWindowTriggered();
    void OnActionWindowShowFullScreenTriggered();
    void OnActionToolbarShowTriggered();
    void OnActionToolbarCloseTriggered();
    void OnActionToolbarAddCustomButtonTriggered();
    void OnActionToolbarRemoveCustomButtonTriggered();
    void OnActionToolbarEnableCustomButtonTriggered();
    void OnActionToolbarDisableCustomButtonTriggered();
    void OnActionToolbarPressButtonTriggered();
    void OnActionToolbarShowFileTriggered();
    void OnActionToolbarShowDebugTriggered();
    void OnActionToolbarShowViewsTriggered();
    void OnActionToolbarShowBreakpointsTriggered();
    void OnActionToolbarShowCustomTriggered();
    void OnAppAboutToQuit();
    void OnWindowShown();
    void OnDeviceConnectionLostSignalled();  // main_window_connection.cpp
    void OnTargetHaltedAndTOElapsed() { NotifyScriptsAndPluginsAfterTargetHalt(); }
    void OnOnlinePeriodicUpdateTimerTimeout();
    // System-variable change handlers (main_window_sysvar_handlers.cpp).
    void OnSysVarDasmFlagsChanged(int varId, qint64 value);
    void OnSysVarDCXEnabledChanged(int varId, qint64 value);
    void OnSysVarSWOCaptureEnabledChanged(int varId, qint64 value);
    void OnSysVarTIFSpeedChanged(int varId, qint64 value);
    void OnSysVarBreakAtThisSymbolChanged(int varId, qint64 value);
    void OnSysVarStartupCompletionPointChanged(int varId, qint64 value);
    void OnSysVarMemZoneRunningChanged(int varId, qint64 value);
    void OnSysVarTracePortWidthChanged(int varId, qint64 value);
    void OnSysVarTracePortDelayChanged(int varId, qint64 value);
    void OnSysVarTraceMaxInstCntChanged(int varId, qint64 value);
    void OnSysVarTraceCoreClockChanged(int varId, qint64 value);
    void OnSysVarTraceTimestampsChanged(int varId, qint64 value);
    void OnSysVarTraceSourceChanged(int varId, qint64 value);
    void OnSysVarBmaEmulationChanged(int varId, qint64 value);
    void OnSysVarGdbServerTypeChanged(int varId, qint64 value);
    void OnUserPreferenceChanged(int varId, qint64 value);
    int OnPreferenceTimestampFormatChanged(int varId, qint64 value);
    // Dispatcher slots (main_window_dispatcher.cpp).
    void OnActionFileOpenRecentProjectTriggered();
    void OnActionFileOpenProjectInEditorTriggered();
    void OnActionFileCloseAllTriggered();
    void OnActionFileCloseAllButThisTriggered();
    void OnActionFileCloseAllUneditedTriggered();
    void OnActionFileOpenProjectFolderTriggered();
    void OnActionFileOpenProgramFolderTriggered();
    void OnActionFileOpenSrcFolderTriggered();
    void OnActionFileOpenKelvoFolderTriggered();
    void OnActionFileSaveAllTriggered();
    void OnActionFileOpenExampleTriggered();
    void OnActionExportTraceDialogTriggered();
    void OnActionExportCodeProfileDialogTriggered();
    void OnActionExportPowerGraphsDialogTriggered();
    void OnActionExportDataGraphsDialogTriggered();
    void OnActionExportDasmDialogTriggered();
    // Semihosting commands (main_window_semihost_commands.cpp).
    void OnActionSetSemihostingTriggered();
    void OnActionConfigSemihostingTriggered();
    // The export commands (main_window_export_commands.cpp).
    void OnActionExportDasmTriggered();
    void OnActionExportCodeProfileTriggered();
    void OnActionExportCodeProfileCSVTriggered();
    void OnActionExportTraceTriggered();
    void OnActionExportPowerGraphsTriggered();
    void OnActionExportDataGraphsTriggered();
    // The code profile's filter and reset commands (main_window_profile_commands.cpp).
    void OnActionProfileExcludeTriggered();
    void OnActionProfileIncludeTriggered();
    void OnActionProfileResetTriggered();
    void OnActionCoverageExcludeTriggered();
    void OnActionCoverageIncludeTriggered();
    void OnActionCoverageExcludeNOPsTriggered();
    // Sampling commands (main_window_sampling_commands.cpp).
    void OnActionDataGraphAddTriggered();
    void OnActionFindTextTriggered();
    void OnActionFindTextInFilesTriggered();
    void OnActionFindSrcFileTriggered();
    void OnActionFindFuncTriggered();
    void OnActionFindGlobalDataTriggered();
    void OnActionToolsDebugSettingsTriggered();
    void OnActionToolsTraceSettingsTriggered();
    void OnActionToolsSemihostSettingsTriggered();
    void OnActionToolsPreferencesTriggered();
    void OnActionToolsSysVarsTriggered();
    void OnActionHelpAboutTriggered();
    void OnActionHelpCommandsTriggered();
    void OnActionWindowCloseAllTriggered();
    void OnActionWindowUndockTriggered();
    void OnActionWindowDockTriggered();
    void OnActionShowLineTriggered();
    void OnActionShowInstTraceTriggered();
    void OnActionShowNextResultTriggered();
    void OnActionShowPrevResultTriggered();
    void OnActionShowPCTriggered();
    void OnActionShowPCLineTriggered();
    // Steps and run-to (main_window_step_commands.cpp).
    // File search, register description and log files; target access width,
    // byte order and power (main_window_search_commands.cpp).
    void OnActionProjectAddRootPathTriggered();
    void OnActionProjectAddSearchPathTriggered();
    void OnActionProjectAddFileAliasTriggered();
    void OnActionProjectAddPathSubstituteTriggered();
    void OnActionProjectAddSvdFileTriggered();
    void OnActionProjectSetConsoleLogFileTriggered();
    void OnActionProjectSetTerminalLogFileTriggered();
    void OnActionSetAccessWidthTriggered();
    void OnActionTargetSetEndianessTriggered();
    void OnActionTargetPowerTriggered();
    // DCX and SWO channel switches (main_window_channel_commands.cpp).
    void OnActionSetDCXTriggered();
    void OnActionProjectSetSWOCaptureTriggered();
    void OnActionAddDCXSearchRangeTriggered();
    void OnActionProjectConfigSWOTriggered();
    // Utility and script commands (main_window_util_commands.cpp).
    void OnActionUtilSleepTriggered();
    void OnActionUtilLogTriggered();
    void OnActionUtilLogHexTriggered();
    void OnActionUtilErrorTriggered();
    void OnActionScriptExecTriggered();
    void OnActionScriptDefineConstTriggered();
    void OnActionDebugStepIntoTriggered();
    void OnActionDebugStepOverTriggered();
    void OnActionDebugStepOutTriggered();
    void OnActionDebugSetNextPCTriggered();
    void OnActionDebugSetNextStmntTriggered();
    void OnActionDebugRunToTriggered();
    // Window item and watch command slots (main_window_watch_commands.cpp).
    void OnActionWindowAddTriggered();
    void OnActionWindowInsertTriggered();
    void OnActionWindowRemoveTriggered();
    void OnActionWindowClearTriggered();
    void OnActionWatchAddTriggered();
    void OnActionWatchInsertTriggered();
    void OnActionWatchRemoveTriggered();
    void OnActionWatchDialogTriggered();
    void OnActionWatchQuickTriggered();
    // Debug, target and program-file command slots (main_window_debug_commands.cpp).
    void OnActionDebugContinueTriggered();
    void OnActionDebugHaltTriggered();
    void OnActionDebugIsHaltedTriggered();
    void OnActionExecCmdTriggered();
    void OnActionExecConnectTriggered();
    void OnActionExecResetTriggered();
    void OnActionTargetEraseChipTriggered();
    void OnActionBreakClearAllTriggered();
    void OnActionBreakClearAllOnDataTriggered();
    void OnActionBreakEnableAllTriggered();
    void OnActionBreakDisableAllTriggered();
    void OnActionBreakSetVectorCatchTriggered();
    void OnActionTraceClearAllPointsTriggered();
    // Break. and Trace. commands on single points (main_window_break_commands.cpp)
    void OnActionBreakSetTriggered();
    void OnActionBreakSetExTriggered();
    void OnActionBreakClearTriggered();
    void OnActionBreakEnableTriggered();
    void OnActionBreakDisableTriggered();
    void OnActionBreakSetOnSrcTriggered();
    void OnActionBreakSetOnSrcExTriggered();
    void OnActionBreakClearOnSrcTriggered();
    void OnActionBreakEnableOnSrcTriggered();
    void OnActionBreakDisableOnSrcTriggered();
    void OnActionBreakSetTypeTriggered();
    void OnActionBreakSetCommandTriggered();
    void OnActionBreakSetCommandOnAddrTriggered();
    void OnActionBreakEditTriggered();
    void OnActionBreakSetOnDataTriggered();
    void OnActionBreakClearOnDataTriggered();
    void OnActionBreakEnableOnDataTriggered();
    void OnActionBreakDisableOnDataTriggered();
    void OnActionBreakSetOnSymbolTriggered();
    void OnActionBreakClearOnSymbolTriggered();
    void OnActionBreakEnableOnSymbolTriggered();
    void OnActionBreakDisableOnSymbolTriggered();
    void OnActionBreakEditOnDataTriggered();
    void OnActionBreakEditOnSymbolTriggered();
    void OnActionTraceSetPointTriggered();
    void OnActionTraceClearPointTriggered();
    void OnActionTraceEnablePointTriggered();
    void OnActionTraceDisablePointTriggered();
    void OnActionTraceResetTriggered();
    void OnActionProjectSetBPTypeTriggered();
    void OnActionProjectDisableSessionSaveTriggered();
    void OnActionProjectSetTracePortWidthTriggered();
    void OnActionElfGetBaseAddrTriggered();
    void OnActionElfGetFileClassTriggered();
    void OnActionElfGetEntryPointPCTriggered();
    void OnActionElfGetEntryFuncPCTriggered();
    void OnActionElfGetEndianessTriggered();
    void OnActionElfSetConfigTriggered();
    void OnActionElfPrintSectionInfoTriggered();
    void OnActionOSAddContextSwitchSymbolTriggered();
    // Main window events (main_window_events.cpp).
    void OnDocSaved(const QString& fileName);
    void OnBacktraceSelected(qint64 stackPos) override;
    // ---- focus and selection hubs (main_window_events.cpp, main_window_selection.cpp) ----
    void OnFocusChanged(bool hasFocus) override;
    void OnSrcLocSelected(const CSrcLoc& loc, int type) override;
    void OnSymbolSelected(quint64 symbolId) override;
    void OnFuncSelected(ELF_SYM_HANDLE function) override;
    void OnInstSelected(quint64 addr) override;
    // ---- end of focus and selection hubs ----
    void OnBacktraceModeChanged(bool isActive);
    void OnProjectModifiedChanged(bool);
    void OnDocStateChanged(uint32_t fileNo, bool hasUnsavedChanges);
    /// The file finder found a program source file elsewhere: the program-file
    /// tables take the path it was found at.
    void OnSrcFileLocated(const QString& requested, const QString& resolved);
    /// Logs how many program source paths were resolved and how many not found.
    void OnFilePathResolutionStatsChanged();
    /// The call stack's frames or its selected frame changed: the source and
    /// disassembly windows mark the frames anew.
    void OnCallStackChanged();
    void SetStartupBreakpointsIfRequired();
    /// After a halt or step: shows the target exception dialog with what the
    /// core-support plug-in says about the exception the target stopped in,
    /// unless the preference or the dialog's own box silences it.
    void ShowTargetExceptionDialogIfRequired();
    // Target.ReadU8..U64 and Target.WriteU8..U64 share one body per direction.
    // Target, interface and simulator settings (main_window_project_commands.cpp).
    void OnActionSetHostIFTriggered();
    void OnActionSetTargetIFTriggered();
    void OnActionSetTIFSpeedTriggered();
    void OnActionSetJTAGConfigTriggered();
    void OnActionSetDeviceTriggered();
    void OnActionSetFlashLoaderTriggered();
    void OnActionSetHolvexScriptTriggered();
    void OnActionSetHolvexLogFileTriggered();
    void OnActionProjectSetSimCoreTriggered();
    void OnActionProjectSetSimMemoryTriggered();
    void OnActionProjectSetSimAddCmdTriggered();
    void OnActionFileOpenTriggered();
    // The session commands (main_window_session_commands.cpp; Download in main_window_download.cpp).
    void OnActionDebugDownloadTriggered();
    void OnActionDebugConnectTriggered();
    void OnActionDebugDisconnectTriggered();
    void OnActionDebugStartTriggered();
    void OnActionDebugStopTriggered();
    void OnActionDebugResetTriggered();
    void OnActionDebugSetConnectModeTriggered();
    void OnActionDebugSetResetModeTriggered();
    void OnActionProcessExecTriggered();
    void OnActionProcessExecMonitorTriggered();
    void OnTaskReceivedStdOut(QString text);
    void OnTaskReceivedStdErr(QString text);
    void OnTaskFinished(CExternalTask* task);
    void OnTaskWaitedFinished(CExternalTask* task);
    void OnActionTargetReadXTriggered(int size);
    void OnActionTargetWriteXTriggered(int size);
    void OnActionTargetReadU64Triggered();
    void OnActionTargetReadU32Triggered();
    void OnActionTargetReadU16Triggered();
    void OnActionTargetReadU8Triggered();
    void OnActionTargetWriteU64Triggered();
    void OnActionTargetWriteU32Triggered();
    void OnActionTargetWriteU16Triggered();
    void OnActionTargetWriteU8Triggered();
    void OnActionTargetSetRegTriggered();
    void OnActionTargetGetRegTriggered();
    void OnActionTargetReadMemoryTriggered();
    // Target.FillMemory(Ex), Target.SaveMemory, Target.LoadMemory.
    void OnActionTargetFillMemoryTriggered();
    void OnActionTargetFillMemoryExTriggered();
    void OnActionTargetSaveMemoryTriggered();
    void OnActionTargetLoadMemoryTriggered();
    // Edit.SysVar and Edit.Preference.
    void OnActionEditSysVarTriggered();
    void OnActionEditPreferenceTriggered();
    void OnActionEditColorTriggered();
    void OnActionEditFontTriggered();
    // Edit.Copy and Edit.SelectAll on the focused window.
    void OnActionEditCopyTriggered();
    void OnActionEditSelectAllTriggered();
    void OnWindowStatusTextChanged();
    void OnWindowFloatingStateChanged();
    void OnFileExported(const QString& filePath);
    void OnDockLocationChanged();
    void OnSizeChanged();
    void OnTabMoved(int fromIndex, int toIndex);
    void OnTabBarUpdateTimerTimeout();
    void SaveWindowState();
    void RestoreWindowState(bool fullScreen, bool maximized, bool restoreGeometry);
    void RestoreWindowState(bool fullScreen, bool maximized) { RestoreWindowState(fullScreen, maximized, true); }
    void OnWindowStateSaveTimeout() { SaveWindowState(); }
    void OnWindowStateRestoreTimeout();
    /// Keeps the normal window inside the available area of the default screen.
    void EnsureFullyVisible();
    /// With no saved layout: the window fills the screen's available area, the
    /// docks beside the source window as wide as their columns, the source window
    /// at least half the width.
    void ApplyFirstStartLayout();
    /// The side and bottom docks of the first start, once the window has its first size.
    void SizeFirstStartDocks();
    /// While the first-start layout stands, each side widens to what its docks'
    /// main columns need as the windows fill (a quarter of the width at most).
    void FitFirstStartDocks();
    /// The user arranges the docks: the first-start layout no longer follows the columns.
    void EndFirstStartFitting();
    /// The shown docks docked in a side area.
    QList<QDockWidget*> SideDocks(Qt::DockWidgetArea area) const;
    /// A restored layout leaves the source window at least a third of the width.
    void KeepCentralShare();
    /// A dock shown for the first time in this run takes a usable share of its area.
    void GiveUsableShare(CDockWindow* dock);
    /// The width that shows a dock's column headers (its sizeHint for other windows).
    int FirstDockWidth(const CDockWindow* dock) const;
    void OnScreenCountChanged() { EnsureFullyVisible(); }
    void OnProjectAboutToClose(const QString& path);
    /// A file dragged onto the main window opens as File.Open opens it.
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragDrop(QDropEvent* event) override;
    void OnProgramFileOpened(const QString& path) override;
    void OnProjectFileOpened(const QString& path) override;
    void OnProjectFileClosed(const QString& path) override;
    void ShowOpenProjectDialog();
    void OnInstCacheUpdated() override;
    // Remaining main-window commands: snapshots, exec, expression value,
    // window and item edit commands, help, navigation, project files, trace
    // settings, documents (main_window_{snapshot,exec,window,edit_item,help,
    // navigation,project_file,document,trace}_commands.cpp).
    void OnActionDebugLoadSnapshotTriggered();
    void OnActionDebugSaveSnapshotTriggered();
    void OnActionSnapshotSaveRegTriggered();
    void OnActionSnapshotSaveU32Triggered();
    void OnActionSnapshotLoadRegTriggered();
    void OnActionSnapshotLoadU32Triggered();
    void OnActionSnapshotReadRegTriggered();
    void OnActionSnapshotReadU32Triggered();
    void OnActionExecDownloadTriggered();
    void OnActionExecAddCommandOnOpenTriggered();
    void OnActionExecHolvexScriptFuncTriggered();
    void OnActionElfGetExprValueTriggered();
    void OnActionRegisterGetAddrTriggered();
    void OnActionWindowCloseTriggered();
    void OnActionWindowSetDisplayFormatTriggered();
    void OnActionWindowExpandAllTriggered();
    void OnActionWindowCollapseAllTriggered();
    void OnActionWindowRefreshTriggered() override;
    void OnActionWindowWaitForUpdateTriggered();
    void OnActionWindowExportTriggered();
    void OnActionFileNewProjectTriggered();
    void OnActionFileSaveProjAsTriggered();
    void OnActionProjectSetTraceSourceTriggered();
    void OnActionProjectSetTraceTimingTriggered();
    void OnActionProjectSetTraceFileTriggered();
    void OnActionProjectSetMemZoneRunningTriggered();
    void OnActionProjectConfigDasmTriggered();
    void OnActionEditDisplayFormatTriggered();
    void OnActionEditRefreshRateTriggered();
    void OnActionRefreshWhenRunningTriggered() override;
    void OnActionRefreshWhenHaltedTriggered() override;
    void OnActionEditMemZoneTriggered();
    void OnActionFindTextInTraceTriggered();
    void OnActionHelpUserGuideTriggered();
    void OnActionHelpSimulatorGuideTriggered();
    void OnActionHelpReleaseNotesTriggered();
    void OnActionHelpSimReleaseNotesTriggered();
    void OnActionShowSourceTriggered();
    void OnActionShowDefinitionTriggered();
    void OnActionShowDeclarationTriggered();
    void OnActionShowDisassemblyTriggered();
    void OnActionShowCallGraphTriggered();
    void OnActionShowDataTriggered();
    void OnActionShowMemoryTriggered();
    void OnActionShowMemoryMapTriggered();
    void OnActionShowRegisterTriggered(const QString& name);
    void OnActionShowPtrValueSrcTriggered();
    void OnActionShowPtrValueDasmTriggered();
    void OnActionShowPtrValueDataTriggered();
    void OnActionFileCloseTriggered();
    void OnActionFileSelectInExplorerTriggered();
    void OnActionFileLocateOnDiskTriggered();
    void OnActionFileReloadTriggered();
    void OnActionFileSaveTriggered();
    void OnActionFileSaveAsTriggered();
    void OnActionFileSaveCopyAsTriggered();

    // Instruction cache (main_window_inst_cache.cpp): the cache's services,
    // installed at start-up; the analysis while a program's tables are built, the
    // refresh after it opens and at start-up complete; the completions of its code reads.
    void InstallInstCacheHooks();
    void RemoveInstCacheHooks();
    void AnalyseCodeWhileOpening();
    void ContinueCodeAnalysis();
    void RefreshInstructionCache();

    // ---- debug road and data commands (main_window_open_commands.cpp,
    // main_window_memory_map_commands.cpp, main_window_data_reset_commands.cpp,
    // main_window_trace_commands.cpp) ----
    void OnActionFileOpenRecentProgramTriggered();
    void OnActionFileLoadTriggered();
    void OnActionTargetLoadMemoryMapTriggered();
    void OnActionTargetAddMemorySegmentTriggered();
    void OnActionDebugReadIntoInstCacheTriggered();
    void OnActionTimelineResetTriggered();
    void OnActionProjectRelocateSymbolsTriggered();
    /// What a reset of the timeline discards: the sampling windows' samples and the trace.
    void ClearTimelineData();
    /// The running-mode memory zone must name a zone of the connected device;
    /// otherwise it is reported (as Edit.SysVar's error from a command, else
    /// logged) and cleared.
    void CheckMemZoneRunning(bool fromCommand);
    /// The trace buffer as trace source takes instruction counts as timestamps.
    void UpdateTraceSourceState();
    // ---- end of debug road and data commands ----
    // ---- JavaScript plug-ins (main_window_plugin_commands.cpp) ----
    void OnActionProjectSetOSPluginTriggered();
    void OnActionProjectSetCorePluginTriggered();
    void OnActionProjectSetDasmPluginTriggered();
    void OnActionProjectSetSmartViewPluginTriggered();
    void OnJavaScriptLoaded(const QString& path);
    void OnJavaScriptReloaded(const QString& path);
    void OnJavaScriptUnloaded(const QString& path);
    // Native plug-ins (type 0 core support, 1 OS): the user interface follows them.
    void OnPluginLoaded(const QString& path, int type) override;
    void OnPluginUnloaded(const QString& path, int type) override;
    void OnPluginReconfigured(const QString& path, int type) override;

public:
    /// Deletes the registered script of the path and creates it again: 0, or -1.
    int ReloadPluginScript(const QString& path);
    /// Deletes every registered plug-in script (the project closes).
    void UnloadPluginScripts();
    /// The RTOS window's caption, dock title and menu text from its plug-in.
    void UpdateRtosWindowTitle();
    /// The SmartView windows after a script's load or reload (bound windows fetch again) or unload.
    void UpdateSmartViewWindows(const QString& path, bool unloaded);
    /// Loads a disassembly or SmartView script (kind 1 or 2) as the commands do: 0, or -1.
    int SetPluginScript(int actionId, int kind, const QString& argument);
    // ---- end of JavaScript plug-ins ----

protected:
    // The device's notifications: the connection (main_window_connection.cpp).
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceConnectFailed(CONNECT_MODES mode) override;
    void OnDeviceConnectCanceled(CONNECT_MODES mode) override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceConnectionLost() override;
    void OnDeviceDisconnectDone() override;
    void OnPopupClosed(int code) override;
    // The running session (main_window_session.cpp).
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceResetFailed(U64 pc, RESET_MODES mode) override;
    void AfterDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceAboutToResume(RESUME_MODES mode) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceResumeFailed(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceStepped(U64 pc) override;
    void OnStartupComplete(quint64 pc) override;
    void OnRunToSymbolDone(quint64 pc) override;
    void OnDeviceExecHolvexScriptFuncDone(const char* function, I64 value) override;
    void OnDeviceExecHolvexScriptFuncFailed(const char* function) override;
    void OnDeviceConfigParamChanged(int param, int value) override;
    void OnDeviceSetStatusMsg(const char* text) override;
    void OnDeviceSetProgressMsg(const char* text) override;
    void OnDeviceStartProgress(int minimum, int maximum) override;
    void OnDeviceSetProgressValue(int value) override;
    void OnDeviceEndProgress() override;
    void OnDeviceSetExecStateDone(U64 pc, U8 statusPc, U64 sp, U8 statusSp) override;
    // The download (main_window_download.cpp).
    void OnDeviceEndDownloadDone(const char* path, DOWNLOAD_MODES mode) override;
    void OnDeviceEndDownloadFailed(const char* path, DOWNLOAD_MODES mode, int code) override;
    // Code reads of the instruction cache (main_window_inst_cache.cpp).
    void OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) override;
    void OnDeviceReadMemFailed(U64 addr, U32 n, const char* zone) override;
    void OnDeviceStartInstTraceDone() override;
    // The window's own events (main_window.cpp, main_window_events.cpp).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnDeviceLogMsg(const char* text, MSG_FLAGS flags) override;
    void closeEvent(QCloseEvent* event) override;
    /// Counts the time a modal box or dialog blocks the window (ModalBlockedMs).
    bool event(QEvent* event) override;
    /// Carries a changed system variable over to the parts that keep their own copy.
    void OnSysVarChanged(int varId, qint64 value) override;

private:
    explicit CMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    void RegisterMetaTypes();
    void InitApplicationState();
    void InitUi();
    void BuildPanels();
    void RegisterWindowActions();
    void CreateDebugWindows();
    /// Wires a debug window to the main window, the project, its dock and every other window.
    void ConnectWindow(CWindow* window);
    void ConnectWindowSelection(CWindow* window);
    /// Makes the main window and the debug windows command listeners of the console.
    void AddConsoleCommandListeners();
    void SetupToolBars();
    void CreateTimers();
    void ConnectSignals();
    void ConnectActionSlot(QAction* action, const QString& slotName);
    void ExecCommand(int id, bool withMonitorFlag);
    /// Debug.StepInto / StepOver: the checks, then the source or disassembly window's step.
    void StepAsync(int actionId, bool into);
    void RefreshAfterFileFinderChange();
    // Steps of the session commands (main_window_session_commands.cpp).
    void SetModeCommand(int actionId, bool connect);
    bool ConfirmStartWithModifiedSources();
    bool RouteModeButton(QObject* from, QToolButton* button, QAction* const (&entries)[3], int commandId,
                         int modeCommandId, const char* const (&modeNames)[3]);
    /// Queues the write of the program counter; reports 175 when it cannot.
    void SetNextPC(int actionId, uint64_t address);
    /// Find.Text and its kin: the quick-find pop-up of `kind` with the search text.
    void FindCommand(int id, int kind);
    /// A new quick-find pop-up of `kind` over the source window's active document.
    CQuickFindWidget* CreateQuickFind(int kind);
    void StopTasks();
    /// Emits ProgramFileOpened, except while OnProjectLoad runs.
    void AnnounceProgramFile(const QString& path);
    /// Emits ProgramFileOpened. The main window's own slot, the first, refreshes the
    /// instruction cache: its InstCacheUpdated reaches the windows once they all have
    /// the program, so that a window building from the code the open analysed builds
    /// once (told of the cache first, it built, then built again for the program).
    void EmitProgramFileOpened(const QString& path);

    int OpenSourceDocument(const QString& path);
    /// The project-load steps after OnProjectLoad (user file only for an opened project).
    int CompleteProjectLoad(const QString& path, bool loadUserFile, bool allowDialogs);
    /// The open dialogs' folder (home by default) and the recent lists, from the settings.
    void LoadAppSettings();
    /// Window.Add, Window.Insert and Window.Remove (main_window_watch_commands.cpp).
    void RunWindowItemCommand(int id);
    void SetModeButton(QToolButton* button, QAction* action, int rowId);
    // Remaining main-window commands (their helpers).
    /// Waits until the windows show the target's state (no halt report on its
    /// way; `only`, or every window, updating no more), at most `limitMs`;
    /// false when the time ran out or the window closes.
    bool WaitForWindowsCurrent(CWindow* only, qint64 limitMs);
    CWindow* NamedWindowArgument(int id);
    void ForwardToSysVar(int id, const char* variable);
    bool ReleaseProjectForNew(int id);
    QString ReportProjectWriteFailure();
    void SetWindowRefreshWhen(int id, bool running);
    void OpenHelpDocument(int id, const QString& fileName);
    CSourceWindow* NamedDocument(const QString& argument, QString* path);
    void SaveDocumentAs(int id, bool copy);
    void SelectSourceLocation(int id, CSrcLoc location, const QString& name);
    void ShowSymbolSource(int id, bool definition);
    void ShowDisassemblyAt(uint64_t address, bool warn);
    bool ReadPointerValue(int id, const QString& text, uint64_t* value, uint64_t* targetSize, uint64_t* target);
    /// Finished script-function jobs, counted so that Exec.HolvexScriptFunc sees its own end.
    int scriptFuncJobsFinished_ = 0;
    void ToolbarShowOrClose(bool show);
    void ToolbarMenuEntry(QAction* entry);
    int CustomButtonCommand(int actionId, bool (*apply)(CMainWindow*, int));
    /// A window-state change of the main window: the layout of the new mode follows.
    void OnWindowModeChanged();
    void RedockWindows();
    void ArrangeDocks();
    void FixDockSizes(bool fix);
    void PlaceDockedToolbars();
    void PlaceFloatingToolbars();
    QAction* ViewMenuEntryOfKind(int kind) const;
    void SetupMenuViewKind(int kind);
    void UpdateMenuViewKind(int kind);

    Ui_MainWindow ui_;
    Ui_ResetPanel resetPanel_;
    Ui_ConnectPanel connectPanel_;
    QList<CWindow*> windows_;
    QMap<QAction*, CWindow*> windowMap_;
    /// The View sub-menus' entries and the windows they show.
    QMap<QAction*, CWindow*> viewWindowActions_;
    QList<CDockWindow*> dockWindows_;
    QList<CToolBar*> toolBars_;
    QList<CWindow*> multiWindows_[MW_KINDS];
    QList<CCustomButton*> customButtons_;
    QList<QTimer*> timers_;
    QList<CExternalTask*> tasks_;
    QTimer* windowShownTimer_ = nullptr;
    CDeviceEventTimer* deviceEventWorker_ = nullptr;
    QTimer* onlineUpdateTimer_ = nullptr;
    QTimer* targetHaltedTimer_ = nullptr;
    quint64 haltedTimerPc_ = ~0ull;  // the halt the timer waits on
    int afterDisconnectAction_ = AFTER_DISCONNECT_NONE;
    // The exit's save question was answered (the close waits for the session to stop).
    bool exitSaveSettled_ = false;
    bool exitFailed_ = false;  // see ExitFailed
    // That exit came from a project script or the automation port.
    bool exitAskedByCommand_ = false;
    // A GUI font change restyles every widget (see SetFont); false while the start
    // applies the fonts to windows that were styled moments before.
    bool restyleOnFontChange_ = false;
    QString pendingProjectPath_;
    /// The projects (canonical paths) of the current chain of opens: the one the
    /// user, the port or the command line opened, then each one a project's event
    /// handler opened from there. An open that comes back to one of them is refused.
    QStringList projectOpenChain_;
    /// Why the open project's OnProjectLoad failed (empty when it did not): a
    /// session of a project that was not set up as written does not start.
    QString projectScriptFailure_;
    /// A program file named (File.Open on any road) that was not there, until a
    /// program opens or closes: a start then has nothing to download and does
    /// not begin. Set by the project's set-up (the command line, OnProjectLoad)
    /// when programMissingBySetup_.
    QString programMissing_;
    QString programMissingWhy_;  // "not found", or why it did not open
    bool programMissingBySetup_ = false;
    void NoteProgramNotOpened(const QString& path, const QString& why);
    // The program open under way (see OpenProgramFile): since when, and the time
    // boxes had blocked the window then (the time a person reads a box is not the open's).
    QElapsedTimer programOpenClock_;
    qint64 programOpenBlockedMs_ = 0;
    // The time modal boxes and dialogs have blocked this window so far, and since when one does.
    qint64 modalBlockedMs_ = 0;
    QElapsedTimer modalBlockedSince_;
    qint64 ModalBlockedMs() const;
    // EmitProgramFileOpened under way, and whether the cache was updated meanwhile.
    bool announcingProgram_ = false, cacheUpdatedWhileAnnouncing_ = false;
    // A failed open is announcing that no program is open (OnProgramFileOpened then
    // starts no download or reset).
    bool withdrawingFailedOpen_ = false;
    int pendingDownloadMode_ = 0;
    /// The script error a Script.Exec reported last: a Script.Exec around it does not report it again.
    QString scriptErrorTold_;
    int programOpenFlags_ = 0;
    QString lastProgramFile_;
    qint64 binaryLoadAddr_ = -1;
    /// The download under way was started by a command of a script or the port: its
    /// failure, reported later by the device, is part of that command (no dialog).
    bool downloadScripted_ = false;
    /// The download under way follows the connection sequence's reset (mode 3).
    bool resetBeforeDownload_ = false;
    /// The initial program operation's resume is on its way to the target.
    bool initialOpResuming_ = false;
    // A timestamp format forced back because the timestamps were switched off:
    // the switch is the project's setting (its own line), the format it forced is not.
    bool timestampFormatFallback_ = false;
    /// The reset that follows a start's download is on its way.
    bool startupResetPending_ = false;
    /// Set from the announcement of a disconnection to the next connection: a
    /// halt reported late in that time completes no start-up.
    bool disconnecting_ = false;
    /// The connection attached to the program (CM_ATTACH, CM_ATTACH_HALT) and has
    /// run no initial program operation since (a reset's, a download's): no start
    /// runs to the break-at symbol, so no stop is set there.
    bool attachedWithoutStart_ = false;
    /// The reload question asked again once an open message box has closed.
    struct ProgramCheckCalls : CDeferredCallTarget {
        CMainWindow* window = nullptr;
        void OnDeferredCall(int32_t) override { window->CheckProgramFileModified(); }
    } programCheckCalls_;
    int lastResumeMode_ = 0;
    /// The main window's deferred-call operation (the lost connection asked later).
    struct DeferredCalls : CDeferredCallTarget {
        CMainWindow* window = nullptr;
        void OnDeferredCall(int32_t code) override { window->OnPopupClosed(code); }
    } deferredCalls_;
    qint8 backtraceMode_ = 0;
    QPoint lastContextMenuPos_;
    bool contextMenuRepeatDropped_ = false;
    int activeIndex_[MW_KINDS] = {};
    QSet<QAction*> connectedActions_;
    CWindow* sourceWindow_ = nullptr;
    /// The debug window that had the focus before the last change.
    QPointer<CWindow> previousFocusWindow_;
    QPointer<CWindow> lastStatusWindow_;  ///< whose status text the status bar's window field shows
    CWindow* disassemblyWindow_ = nullptr;
    CWindow* activeCodeWindow_ = nullptr;
    uint32_t corePluginCore_ = 0;
    std::string corePluginPath_;
    QStringList recentProjects_;
    QStringList recentPrograms_;
    QString startUnavailableReason_;  // shown in the status bar while Start is greyed
    QString defaultOpenDir_;
    int windowMode_ = -1;
    int resetMode_ = -1;
    int connectMode_ = -1;
    bool shownOnce_ = false;
    /// The action a shared key is to run at its coming press, taken from Qt's
    /// shortcuts at the key's shortcut override (see OnShortcutOverride); -1 when none.
    int sharedKeyAction_ = -1;
    /// The same for a window's own action (no command's row) that shares its key with a command.
    QPointer<QAction> sharedLocalAction_;
    bool windowShownAfterOpen_ = false;  // the start-up step came during an open: it runs after it
    // The device's notices of a new core or core setting (parameter, value)
    // that came during an open: the core support they configure again reads
    // the program file the open is building, so they are taken up after it.
    QList<QPair<int, int>> coreNoticesAfterOpen_;
    // Tab re-ordering: the index the clicked tab was at, the index it was
    // dragged to, and the dock widget it shows.
    int tabAppliedIndex_ = -1;
    int tabRequestedIndex_ = -1;
    QPointer<QDockWidget> tabClickedDock_;
    // Window layouts (see SaveWindowState / RestoreWindowState).
    QByteArray stateNormal_, geometryNormal_, stateMaximized_, stateFullScreen_;
    bool restoreFullScreen_ = false, restoreMaximized_ = false;
    int lastWindowState_ = -1;
    int perspective_ = 2;
    bool restoringLayout_ = false;  ///< no save timer while set
    bool restoringMode_ = false;    ///< no mode-change reaction while set
    bool firstStartDocksPending_ = false;  ///< the window waits for its first-start size
    bool firstStartFitting_ = false;       ///< the first-start layout follows the side docks' columns
    QTimer* firstStartFitTimer_ = nullptr;  ///< one fit after the columns changed
    QSet<const QDockWidget*> sizedDocks_;  ///< docks on screen since the layout was applied, or given a share
    bool layoutApplied_ = false;    ///< the saved layout is on screen (first show): changes may be captured
};
