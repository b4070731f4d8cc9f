// The debug session as the main window runs it: the target settings commands
// (device, host interface, simulator), connecting (which starts the simulator
// when it is the host interface), the connection sequence that follows
// (reset, download of the program file, reset in the configured mode), the
// device notifications that move it on, and showing the execution point.

#include <QCheckBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstring>
#include <mutex>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "cmdline_options.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "model_view_window.h"
#include "table_model.h"
#include "app_log.h"
#include "command_frame.h"
#include "device_core.h"
#include "device.h"
#include "device_config.h"
#include "device_core.h"
#include "device_job.h"
#include "device_selection.h"
#include "device_selection_dialog.h"
#include "dock_window.h"
#include "disassembly_window.h"
#include "source_window.h"
#include "device_events.h"
#include "elfw_open.h"
#include "enum_names.h"
#include "elfw_src_queries.h"
#include "file_finder.h"
#include "file_worker.h"
#include "gdb_client.h"
#include "hostif.h"
#include "inst_reg_rules.h"
#include "main_window.h"
#include "rtos_window.h"
#include "deferred_calls.h"
#include "gui_actions.h"
#include "gui_util.h"
#include "message_box.h"
#include "msg_catalogue.h"
#include "number_format.h"
#include "os_plugin_host.h"
#include "project.h"
#include "script_events.h"
#include "script_host.h"
#include "script_target_access.h"
#include "unattended_gate.h"
#include "sim_memory_text.h"
#include "simulator_launch.h"
#include "snapshot_callbacks.h"
#include "speed_text.h"
#include "status_bar.h"
#include "sysvar.h"
#include "target_exception_dialog.h"
#include "terminal_window.h"

namespace {

constexpr int kMainWindowSessionEnumKindSimCore = 15;
constexpr uint32_t kJobConnectStarted = 68;  // passed straight back to the listeners
constexpr int kMainWindowSessionDefaultPrio = 3;
constexpr uint64_t kMainWindowSessionNoAddress = ~0ull;  // an unresolved start-up or break-at-symbol address

/// Waits until the device thread has applied the configuration jobs queued
/// before now. A script that sets the host interface or the simulator's options
/// and then starts a session must connect with those settings, not the previous
/// ones (the device thread applies them in order; the launch is decided here).
void WaitForQueuedConfiguration(CDevice* device) {
    QElapsedTimer waited;
    waited.start();
    while (device->CountPendingJobs(HT_SET_CONFIG_PARAM, 1) > 0 && waited.elapsed() < 5000)
        device->WaitForJobCompletionOrTO(HT_SET_CONFIG_PARAM, false, 1000);
    device->WaitForJobCompletionOrTO(HT_SET_CONFIG_PARAM, false, 1000);  // the one being applied
}

QString PlainMessage(int id) {
    char text[512];
    return QString::fromUtf8(MSG_GetPlainText(id, text, int(sizeof text)));
}

int ScheduleSimpleJob(uint32_t type, uint64_t a0 = 0, uint32_t flags = 0) {
    return CMainWindow::QueueDeviceJob(type, a0, flags);
}

// A step of the session told to the core-support plug-in, with whether the
// project script handles the same event; an entry the plug-in leaves empty is skipped.
using CoreNotice = void (*)(int);
void NotifyCorePlugin(CoreNotice CorePluginApi::*entry, int scriptEvent) {
    CORE_NotifyPlugin(entry, IsScriptEventDefined(scriptEvent) ? 1 : 0);
}

}  // namespace

// ---- target settings ---------------------------------------------------------------

// The command line's host interface goes the road of Project.SetHostIF.
int CMainWindow::SetHostInterface(const QString& name, const QString& value) {
    SetActionParameters(ID_SET_HOST_INTERFACE, {name, value});
    BeginActionInvocation(ID_SET_HOST_INTERFACE);
    OnActionSetHostIFTriggered();
    const bool failed = ActionFailed(ID_SET_HOST_INTERFACE);
    ResetActionInvocation(ID_SET_HOST_INTERFACE);
    return failed ? -1 : 0;
}

// ---- program file --------------------------------------------------------------------

void CMainWindow::OnActionDebugDownloadTriggered() {
    if (!CheckActionInvocation(ID_DEBUG_DOWNLOAD)) return;
    if (!CDevice::GetInstance()->connected) {
        ReportActionError(ID_DEBUG_DOWNLOAD, CatalogueMessage(29));
        return;
    }
    SetActionResult(ID_DEBUG_DOWNLOAD, 0);
    Download(CProject::Instance()->programFile, QString(), DOWNLOAD_MODES(0));
}

int CMainWindow::QueueDeviceJob(uint32_t type, uint64_t arg0, uint32_t flags) {
    DEVICE_JOB job{};
    job.Type = type;
    job.Arg0 = arg0;
    job.Flags = flags;
    return CDevice::GetInstance()->ScheduleJob(&job, kMainWindowSessionDefaultPrio);
}

// ---- session operations ---------------------------------------------------------------

void CMainWindow::ConnectToTarget(int connectMode) {
    CDevice* device = CDevice::GetInstance();
    if (device->connected) return;
    NoteStartupBegun();
    CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(204));
    ScheduleSimpleJob(kJobConnectStarted);
    CallScriptEventHandler(SCRIPT_EVENT_BEFORE_TARGET_CONNECT);
    WaitForQueuedConfiguration(device);
    {
        // Only the simulator's launch knows the server's memory.
        std::lock_guard<std::mutex> lock(HostInterfaceLock());
        GDB_SetKnownServerMemory({});
    }
    // A device chosen after start-up (the device dialog, Project.SetDevice) gives the
    // simulator its core and memory as the command line's does.
    if (device->Config().hostIF == HOST_IF_SIMULATOR &&
        ScheduleDeviceSimulatorSettings(QString::fromUtf8(device->Config().deviceName).trimmed()))
        WaitForQueuedConfiguration(device);
    // A program of another architecture or class would fail on the core where it
    // is written or run: said before anything starts.
    if (const QString mismatch = ProgramCoreMismatch(); !mismatch.isEmpty()) {
        LogError(QStringLiteral("Session not started: ") + mismatch);
        NoteStartupFailed(mismatch);
        OnDeviceConnectCanceled(CONNECT_MODES(connectMode));
        return;
    }
    // A simulator that could not start leaves the port to a server this session
    // did not start: nothing is sent there (the launch has logged why).
    if (device->Config().hostIF == HOST_IF_SIMULATOR && LaunchSimulator() < 0) {
        NoteStartupFailed(QStringLiteral("the simulator was not started"));
        OnDeviceConnectCanceled(CONNECT_MODES(connectMode));
        return;
    }
    if (IsScriptEventDefined(SCRIPT_EVENT_TARGET_CONNECT)) {
        // The project's TargetConnect connects itself (Exec.Connect) in place of the
        // built-in routine; the worker then completes the connection in the session's
        // mode, which starts the download or attach as after the built-in connect.
        device->scriptConnectInProgress = 1;
        CallScriptEventHandler(SCRIPT_EVENT_TARGET_CONNECT);
        device->scriptConnectInProgress = 0;
        device->PostPendingConnectMode(SYSVAR_GetValueU64(VAR_CONNECT_MODE));
        return;
    }
    ScheduleSimpleJob(HT_CONNECT, uint64_t(connectMode));
}

void CMainWindow::DisconnectFromTarget() {
    CDevice* device = CDevice::GetInstance();
    if (!device->connected) return;
    NotifyCorePlugin(&CorePluginApi::BeforeTargetDisconnect, SCRIPT_EVENT_BEFORE_TARGET_DISCONNECT);
    CallScriptEventHandler(SCRIPT_EVENT_BEFORE_TARGET_DISCONNECT);
    if (OSPLUGIN_IsActive()) OSPLUGIN_OnDebugEnd();
    DeviceToGuiApi::NotifyAboutToDisconnect();
    if (ScheduleSimpleJob(HT_DISCONNECT) != 0) ReportActionError(ID_DEBUG_STOP, CatalogueMessage(175));
}

void CMainWindow::ResetTarget(int resetMode) {
    CDevice* device = CDevice::GetInstance();
    if (!device->connected) return;
    CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(202));
    for (int id : {VAR_RUN_TO_SYMBOL_DONE, VAR_INITIAL_PROGRAM_OP_COMPLETE, VAR_STARTUP_COMPLETE, VAR_FLAG_ATTACHED})
        SYSVAR_SetValueU64(id, 0);
    // A program waiting for terminal input waits no more. The reset ends its
    // request: answered now, the target would resume past the read before it.
    if (CTerminalWindow* terminal = CTerminalWindow::Instance()) terminal->CancelWaitForInput(false);
    CallScriptEventHandler(SCRIPT_EVENT_BEFORE_TARGET_RESET);
    if (IsScriptEventDefined(SCRIPT_EVENT_TARGET_RESET)) {
        // The project's TargetReset resets itself (Exec.Reset: the hardware reset only)
        // in place of the built-in routine; the worker then completes the reset in the
        // session's mode, which runs the download or the initial program operation.
        device->resetInProgress = 1;
        device->scriptResetInProgress = 1;
        CallScriptEventHandler(SCRIPT_EVENT_TARGET_RESET);
        device->resetInProgress = 0;
        device->scriptResetInProgress = 0;
        if (device->connected)
            device->PostPendingResetMode(resetMode == 3 ? 3 : SYSVAR_GetValueU64(VAR_RESET_MODE));
        return;
    }
    ScheduleSimpleJob(HT_RESET, uint64_t(resetMode), JOB_FLAG_DELIVER_AS_RESET_DONE);
}

void CMainWindow::ContinueTarget() {
    CDevice* device = CDevice::GetInstance();
    if (!device->connected || !device->halted) return;
    DeviceToGuiApi::NotifyAboutToResume(RESUME_MODES(0));
    ScheduleSimpleJob(HT_CONTINUE, 0);
}

int CMainWindow::CallScriptEventHandler(int eventId) {
    const QString name = GetScriptEventFunctionName(eventId);
    if (g_MainWindowClosing) {
        LogWarning(QStringLiteral("Not executing script function: ") + name + QStringLiteral(". Project is about to close"));
        return -1;
    }
    // Only a handler the script defines runs (a call of a missing one would leave
    // an error text behind that reads as a script failure).
    if (!IsScriptEventDefined(eventId)) return 0;
    LogToFile(QStringLiteral("Executing script function: ") + name);
    const int result = CallScriptEvent(eventId);
    if (g_ScriptHasError) CProject::Instance()->ReportScriptError();
    return result;
}

// ---- connecting and disconnecting: the commands ------------------------------------

void CMainWindow::OnActionDebugConnectTriggered() {
    if (!CheckActionInvocation(ID_DEBUG_CONNECT)) return;
    if (CDevice::GetInstance()->connected) {
        ReportActionError(ID_DEBUG_CONNECT, CatalogueMessage(28));
        return;
    }
    ConnectToTarget(int(SYSVAR_GetValueU64(VAR_CONNECT_MODE)));
    SetActionResult(ID_DEBUG_CONNECT, 0);
}

namespace {

// The canonical names of the three connect and reset modes, by value.
const char* const kConnectModeNames[] = {"CM_DOWNLOAD_RESET", "CM_ATTACH", "CM_ATTACH_HALT"};
const char* const kResetModeNames[] = {"RM_RESET_HALT", "RM_BREAK_AT_SYMBOL", "RM_RESET_AND_RUN"};

// Asks a window a yes/no question by the name of its operation; false when the
// window or the operation is missing.
bool AskWindow(QObject* window, const char* name, bool argument) {
    if (!window || window->metaObject()->indexOfMethod((QByteArray(name) + "(bool)").constData()) < 0) return false;
    bool answer = false;
    QMetaObject::invokeMethod(window, name, Qt::DirectConnection, Q_RETURN_ARG(bool, answer), Q_ARG(bool, argument));
    return answer;
}

}  // namespace

// False when sources changed since they were opened and the user chose not to
// start; without a person the start goes on and the question is logged.
bool CMainWindow::ConfirmStartWithModifiedSources() {
    const bool modified = AskWindow(sourceWindow_, "HasModifiedDocument", true) ||
                          AskWindow(sourceWindow_, "HasDocumentWithUnsavedChanges", true);
    if (!modified) {
        if (sourceWindow_) QMetaObject::invokeMethod(sourceWindow_, "SetShowSrcDocModifiedNotifications", Q_ARG(bool, true));
        return true;
    }
    QMetaObject::invokeMethod(sourceWindow_, "SetShowSrcDocModifiedNotifications", Q_ARG(bool, false));
    const QString text = QStringLiteral(
        "Source files have been modified and might not match the files used to build the application.\nStart debugging?");
    int answer;
    if (Unattended::ModalBlocked())
        answer = Unattended::AnswerWithoutAsking(GetApplicationTitle(false, false, false), text, QStringLiteral("Yes"), 1);
    else
        answer = CMessageBox::QuestionDoNotShowAgain(GetApplicationTitle(false, false, false), text, 0, QStringLiteral("question-48.png"),
                                                     QDialogButtonBox::Yes | QDialogButtonBox::No,
                                                     QStringLiteral("Yes and do not show again"), QString());
    return answer == 1;
}

// The drop-down buttons of Debug.Start and Debug.Reset: the button runs the
// command in the mode it shows; a menu entry first selects its mode through
// the mode command. True when the sender was one of them (all is done then).
bool CMainWindow::RouteModeButton(QObject* from, QToolButton* button, QAction* const (&entries)[3], int commandId,
                                  int modeCommandId, const char* const (&modeNames)[3]) {
    if (from == button) {
        GetAction(commandId)->trigger();
        return true;
    }
    for (int mode = 0; mode < 3; ++mode) {
        if (from != entries[mode]) continue;
        RunAction(modeCommandId, QString::fromLatin1(modeNames[mode]));
        TriggerAction(commandId);
        return true;
    }
    return false;
}

void CMainWindow::OnActionDebugStartTriggered() {
    QObject* from = sender();
    if (from == connectPanel_.buttonConnect) SetActionParameters(ID_DEBUG_START, {});  // a click has no arguments
    if (!CheckActionInvocation(ID_DEBUG_START)) return;
    if (!CheckSessionState(ID_DEBUG_START, {NEED_DISCONNECTED})) return;
    QAction* const entries[] = {ui_.actionDebugDownloadReset, ui_.actionDebugAttach, ui_.actionDebugAttachHalt};
    if (RouteModeButton(from, connectPanel_.buttonConnect, entries, ID_DEBUG_START, ID_DEBUG_SET_CONNECT_MODE,
                        kConnectModeNames))
        return;
    if (from && from != GetAction(ID_DEBUG_START)) return;
    if (!ConfirmStartWithModifiedSources()) {
        UpdateActionStates();
        OnDeviceConnectCanceled(CONNECT_MODES(SYSVAR_GetValueU64(VAR_CONNECT_MODE)));
        return;
    }
    if (IsScriptEventDefined(SCRIPT_EVENT_DEBUG_START))
        CallScriptEventHandler(SCRIPT_EVENT_DEBUG_START);
    else
        ConnectToTarget(int(SYSVAR_GetValueU64(VAR_CONNECT_MODE)));
}

void CMainWindow::OnActionDebugResetTriggered() {
    QObject* from = sender();
    if (from == resetPanel_.buttonReset) SetActionParameters(ID_DEBUG_RESET, {});
    if (!CheckActionInvocation(ID_DEBUG_RESET)) return;
    if (!CheckSessionState(ID_DEBUG_RESET, {NEED_CONNECTED})) return;
    QAction* const entries[] = {ui_.actionDebugResetHalt, ui_.actionDebugResetBreakAtSymbol, ui_.actionDebugResetRun};
    if (RouteModeButton(from, resetPanel_.buttonReset, entries, ID_DEBUG_RESET, ID_DEBUG_SET_RESET_MODE,
                        kResetModeNames))
        return;
    if (from && from != GetAction(ID_DEBUG_RESET)) return;
    ResetTarget(int(SYSVAR_GetValueU64(VAR_RESET_MODE)));
}

// Debug.SetConnectMode and Debug.SetResetMode: any registered name, display
// text or number; the canonical name is stored back (empty for no mode).
void CMainWindow::SetModeCommand(int actionId, bool connect) {
    if (!CheckActionInvocation(actionId)) return;
    int64_t mode = -1;
    if (!ReadEnumArgument(actionId, GetActionParameter(actionId), &mode)) return;
    if (connect)
        OnSysVarConnectModeChanged(int(mode));
    else
        OnSysVarResetModeChanged(int(mode));
    const char* const* names = connect ? kConnectModeNames : kResetModeNames;
    SetActionArguments(actionId, mode >= 0 && mode <= 2 ? QString::fromLatin1(names[mode]) : QString(""));
}

void CMainWindow::OnActionDebugSetConnectModeTriggered() { SetModeCommand(ID_DEBUG_SET_CONNECT_MODE, true); }

void CMainWindow::OnActionDebugSetResetModeTriggered() { SetModeCommand(ID_DEBUG_SET_RESET_MODE, false); }

// Stop and Disconnect end the session alike; without one they report message 29.
void CMainWindow::EndSessionCommand(int actionId) {
    if (!CheckActionInvocation(actionId)) return;
    if (!CDevice::GetInstance()->connected) {
        ReportActionError(actionId, CatalogueMessage(29));
        return;
    }
    SetActionResult(actionId, 0);
    DisconnectFromTarget();
}

void CMainWindow::OnActionDebugStopTriggered() { EndSessionCommand(ID_DEBUG_STOP); }

void CMainWindow::OnActionDebugDisconnectTriggered() { EndSessionCommand(ID_DEBUG_DISCONNECT); }

// ---- device notifications ----------------------------------------------------------

void CMainWindow::UpdateConnectionStatusText() {
    CDevice* device = CDevice::GetInstance();
    if (!device->connected) {
        CStatusBar::GetInstance()->SetConnectionInfo(PlainMessage(211));
        return;
    }
    const uint32_t speed = device->Config().speed == 0xFFFF ? 0xFFFFu : device->InterfaceSpeedHz();
    CStatusBar::GetInstance()->SetConnectionInfo(QStringLiteral("Connected @ ") + QString(SpeedToText(speed, true)));
}

namespace {

// "CPU running...", with a busy bar when the preference asks for one.
void ShowRunningStatus() {
    CStatusBar* bar = CStatusBar::GetInstance();
    bar->SetStatusMessage(PlainMessage(205));
    if (SYSVAR_GetValueU64(PREF_SHOW_PROGBAR_WHILE_RUNNING) != 0) {
        bar->SetTempStatusMessage(PlainMessage(205));
        bar->StartProgress(0, 0);
    }
}

}  // namespace

void CMainWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
    CWindow::OnDeviceConnectDone(mode);
    // The project's TargetConnect connecting (Exec.Connect): the session starts once
    // the worker has completed the connection in the session's mode, after the handler.
    if (mode == CM_CONNECT_ONLY && CDevice::GetInstance()->scriptConnectInProgress) return;
    disconnecting_ = false;
    SYSVAR_SetValueU64(VAR_CONNECTED, 1);
    SYSVAR_SetValueU64(VAR_RUN_TO_SYMBOL_DONE, 0);
    SYSVAR_SetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0);
    SYSVAR_SetValueU64(VAR_STARTUP_COMPLETE, 0);
    SYSVAR_SetValueU64(VAR_FLAG_ATTACHED, 1);
    update();
    UpdateActionStates();
    LogInfo(PlainMessage(213));
    if (HOSTIF_GetCurrentApi() == &HostInterfaceApiProbe)
    {
        char text[512];
        LogInfo(QString::fromUtf8(MSG_GetPlainText(253, text, int(sizeof text), unsigned(CDevice::GetInstance()->SerialNo()))));
    }
    CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(210));
    UpdateConnectionStatusText();
    UpdateActionStates();
    UpdateTabBars();
    UpdateWindowTitle();
    CTargetExceptionDialog::Instance()->checkBoxDoNotShowAgain->setChecked(false);
    CORE_MapRegisterIndices();  // the connected target's registers, before the plug-in hears of it
    NotifyCorePlugin(&CorePluginApi::AfterTargetConnect, SCRIPT_EVENT_AFTER_TARGET_CONNECT);
    CallScriptEventHandler(SCRIPT_EVENT_AFTER_TARGET_CONNECT);
    CheckMemZoneRunning(false);
    // The instruction trace records from the connection on, so that the first halt has one.
    UpdateSimpleTraceState();
    if (SYSVAR_GetValueU64(VAR_CONNECT_MODE) != uint64_t(mode))
        LogWarning(QStringLiteral("Changing the connection mode while the connection sequence is in progress may lead "
                                  "to undefined behaviour"));
    switch (int(mode)) {
    case 0: ResetTarget(3); break;  // download & reset: the reset before the download
    case 2:
        CDevice::GetInstance()->haltRequested = 1;
        ScheduleSimpleJob(HT_HALT);
        break;
    case 1:
        SYSVAR_SetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
        SYSVAR_SetValueU64(VAR_STARTUP_COMPLETE, 1);
        ShowRunningStatus();
        break;
    default: break;
    }
    onlineUpdateTimer_->start();
}

void CMainWindow::OnDeviceConnectFailed(CONNECT_MODES) {
    CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(49));
    LogError(PlainMessage(23));
    NoteStartupFailed(PlainMessage(23));
    UpdateActionStates();
    UpdateWindowTitle();
}

void CMainWindow::OnDeviceConnectCanceled(CONNECT_MODES) {
    CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(209));
    LogInfo(PlainMessage(212));
    UpdateActionStates();
    UpdateWindowTitle();
}

void CMainWindow::OnDeviceAboutToDisconnect() {
    disconnecting_ = true;
    SYSVAR_SetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0);
    SYSVAR_SetValueU64(VAR_STARTUP_COMPLETE, 0);
    ScheduleSimpleJob(HT_STOP_SIMPLE_TRACE);
    onlineUpdateTimer_->stop();
}

void CMainWindow::OnDeviceDisconnectDone() {
    CWindow::OnDeviceDisconnectDone();
    SYSVAR_SetValueU64(VAR_CONNECTED, 0);
    LogInfo(PlainMessage(214));
    CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(209));
    CStatusBar::GetInstance()->EndProgress();
    UpdateConnectionStatusText();
    UpdateActionStates();
    UpdateWindowTitle();
    CallScriptEventHandler(SCRIPT_EVENT_AFTER_TARGET_DISCONNECT);
    const int action = afterDisconnectAction_;
    afterDisconnectAction_ = AFTER_DISCONNECT_NONE;
    if (action == AFTER_DISCONNECT_OPEN_PROJECT) {
        const QString path = pendingProjectPath_;
        pendingProjectPath_.clear();
        if (!path.isEmpty()) CProject::Instance()->QueueOpen(path);
    } else if (action == AFTER_DISCONNECT_CLOSE) {
        close();
    }
}

void CMainWindow::OnDeviceConnectionLost() { emit DeviceConnectionLostSignalled(); }

void CMainWindow::OnDeviceConnectionLostSignalled() {
    LogError(PlainMessage(24));
    if (CDevice::GetInstance()->connected) {
        if (g_MessageBoxOpen) {
            // Asked once the open box has closed.
            AddDeferredCall({&deferredCalls_, 1});
            return;
        }
        const QString title = QStringLiteral("Target Connection Lost");
        const QString text = QStringLiteral("Failed to read target status. Abort Debug Session?");
        int answer;
        if (Unattended::ModalBlocked()) {
            // Nobody to ask: a session without its target cannot go on.
            answer = Unattended::AnswerWithoutAsking(title, text, QStringLiteral("Yes"), 1);
        } else {
            auto* box = new CMessageBox(title, text, 0, QStringLiteral("control-power-red.png"),
                                        QDialogButtonBox::Yes | QDialogButtonBox::No);
            ClearDeferredCalls();
            g_MessageBoxOpen = true;
            box->Exec();
            answer = box->GetResult();
            g_MessageBoxOpen = false;
            delete box;
        }
        if (answer == 1) DisconnectFromTarget();
        RunDeferredCalls();
    }
    UpdateActionStates();
    UpdateWindowTitle();
}

void CMainWindow::OnPopupClosed(int code) {
    if (code == 1) OnDeviceConnectionLostSignalled();
}

void CMainWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
    CWindow::OnDeviceResetDone(pc, mode);
    if (int(mode) > 3) {
        LogToFile(QStringLiteral("In function OnDeviceResetDone: unknown reset mode"));
        return;
    }
    NotifyCorePlugin(&CorePluginApi::AfterTargetReset, SCRIPT_EVENT_AFTER_TARGET_RESET);
    CallScriptEventHandler(SCRIPT_EVENT_AFTER_TARGET_RESET);
    {
        // What the reset left (PC and SP) is read anew.
        U64 resetPc = 0, resetSp = 0;
        U8 pcStatus = kValueToRead, spStatus = kValueToRead;
        CDevice::GetInstance()->SetExecState(&resetPc, &pcStatus, &resetSp, &spStatus);
    }
    ScheduleSimpleJob(HT_FLUSH_STRACE_BUFFER);
    if (int(mode) == 3) return;
    const uint64_t current = CurrentPC();
    if (SYSVAR_GetValueU64(VAR_STARTUP_COMPLETE) == 0 &&
        (SYSVAR_GetValueU64(VAR_STARTUP_COMPLETION_PC) == kMainWindowSessionNoAddress ||
         SYSVAR_GetValueU64(VAR_STARTUP_COMPLETION_PC) == current)) {
        SYSVAR_SetValueU64(VAR_STARTUP_COMPLETE, 1);
        emit StartupComplete(current);
    }
    ResetWindowCaches();
    ShowExecutionPoint(current, true);
    CTargetExceptionDialog::Instance()->checkBoxDoNotShowAgain->setChecked(false);
}

void CMainWindow::OnDeviceResetFailed(U64 pc, RESET_MODES mode) {
    CWindow::OnDeviceResetFailed(pc, mode);
    // The session stays where the refused reset left it; a script's reset wait ends.
    CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(209));
    NoteTargetResetFailed();
    UpdateActionStates();
    const bool startupReset = startupResetPending_;
    startupResetPending_ = false;
    if (!CDevice::GetInstance()->connected) return;
    if (int(mode) == 3) {
        // The reset before a download & reset session's download: a target that
        // cannot reset (QEMU's gdbstub) still gets its program and its start-up.
        LogWarning(QStringLiteral("Target reset failed: the program is downloaded without a reset and starts where "
                                  "the target stands"));
        Download(CProject::Instance()->programFile, QString(), DOWNLOAD_MODES(0));
    } else if (startupReset && int(mode) <= 2) {
        // The start's reset after the download: the initial operation still
        // runs, from where the target stands, so the start-up ends.
        LogWarning(QStringLiteral("Target reset failed: the program starts where the target stands"));
        PerformInitialProgramOperation(int(mode));
        UpdateActionStates();
    }
}

void CMainWindow::AfterDeviceResetDone(U64 pc, RESET_MODES mode) {
    (void)pc;
    startupResetPending_ = false;
    switch (int(mode)) {
    case 3:  // the reset before the download
        resetBeforeDownload_ = true;
        Download(CProject::Instance()->programFile, QString(), DOWNLOAD_MODES(0));
        break;
    case 0:
    case 1:
    case 2:
        PerformInitialProgramOperation(int(mode));
        UpdateActionStates();
        break;
    default: LogToFile(QStringLiteral("In function AfterDeviceResetDone: unknown reset mode")); break;
    }
}

void CMainWindow::OnDeviceAboutToResume(RESUME_MODES mode) {
    if (int(mode) != 0) return;  // a run-to announces nothing
    NotifyCorePlugin(&CorePluginApi::BeforeTargetResume, SCRIPT_EVENT_BEFORE_TARGET_RESUME);
    CallScriptEventHandler(SCRIPT_EVENT_BEFORE_TARGET_RESUME);
    SetStartupBreakpointsIfRequired();
}

void CMainWindow::OnDeviceResumeFailed(RESUME_MODES mode) {
    CWindow::OnDeviceResumeFailed(mode);
    // The target stays halted where it stood (the reason is in the log): the
    // window shows that, and a start whose initial operation this was failed.
    CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(207));
    UpdateActionStates();
    if (initialOpResuming_) NoteStartupFailed(QStringLiteral("the target refused a breakpoint and was not resumed"));
    initialOpResuming_ = false;
}

void CMainWindow::OnDeviceResumeDone(RESUME_MODES mode) {
    CWindow::OnDeviceResumeDone(mode);
    initialOpResuming_ = false;
    lastResumeMode_ = int(mode);
    targetHaltedTimer_->stop();  // the halt it waited on is over
    ShowRunningStatus();
    UpdateActionStates();
}

void CMainWindow::EmitStartupCompleteIfReached(quint64 pc, int reason) {
    if (disconnecting_) return;
    if (SYSVAR_GetValueU64(VAR_FLAG_ATTACHED) != 0 && reason != HALT_FIRST_AFTER_CONNECT) {
        SYSVAR_SetValueU64(VAR_FLAG_ATTACHED, 0);
        SYSVAR_SetValueU64(VAR_STARTUP_COMPLETE, 1);
        SYSVAR_SetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
        emit StartupComplete(pc);
        return;
    }
    const uint64_t point = SYSVAR_GetValueU64(VAR_STARTUP_COMPLETION_PC);
    if (SYSVAR_GetValueU64(VAR_STARTUP_COMPLETE) == 0 && (point == kMainWindowSessionNoAddress || point == pc)) {
        SYSVAR_SetValueU64(VAR_STARTUP_COMPLETE, 1);
        emit StartupComplete(pc);
    }
}

void CMainWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
    CWindow::OnDeviceHaltDone(pc, reason);
    CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(207));
    CStatusBar::GetInstance()->EndProgress();
    ShowExecutionPoint(pc, int(reason) <= 2);
    UpdateActionStates();
    NotifyCorePluginAfterTargetHalt();
    const uint64_t completion = SYSVAR_GetValueU64(VAR_STARTUP_COMPLETION_PC);
    const uint64_t breakAt = SYSVAR_GetValueU64(VAR_BREAK_AT_THIS_PC);
    const bool breakAtSymbolMode = SYSVAR_GetValueU64(VAR_RESET_MODE) == 1;
    const bool breakAtSymbolStop = reason != HALT_FIRST_AFTER_CONNECT && breakAtSymbolMode &&
                                   SYSVAR_GetValueU64(VAR_FLAG_ATTACHED) == 0 && pc == breakAt;
    if (breakAtSymbolStop) {
        SYSVAR_SetValueU64(VAR_RUN_TO_SYMBOL_DONE, 1);
        LogToFile(QStringLiteral("debugger has breaked at symbol ") + UtilFormatHex(pc, 0, true, false, true));
        emit RunToSymbolDone(pc);
        for (CWindow* window : windows_)
            if (window != this) window->OnDeviceHaltDone(pc, reason);
    }
    EmitStartupCompleteIfReached(pc, int(reason));
    ShowTargetExceptionDialogIfRequired();
    if (reason == HALT_HIDDEN_BP && !breakAtSymbolStop) {
        // The start-up completion point only passes by: the target runs on
        // (unless a reset meanwhile, the next command's say, has ended this halt).
        if (pc == completion && !(completion == breakAt && breakAtSymbolMode))
            CDevice::GetInstance()->ScheduleResumeFromHalt(pc, RESUME_MODES(0));
        return;
    }
    // The break-at-symbol stop stays halted: its scripts run after the pause as well.
    StartTargetHaltedTimer(pc);
}

void CMainWindow::OnDeviceStepped(U64 pc) {
    CWindow::OnDeviceStepped(pc);
    emit BacktraceSelected(-1);
    CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(207));
    CStatusBar::GetInstance()->EndProgress();
    ShowExecutionPoint(pc, false);
    UpdateActionStates();
    NotifyCorePluginAfterTargetHalt();
    EmitStartupCompleteIfReached(pc, HALT_OTHER);
    ShowTargetExceptionDialogIfRequired();
    StartTargetHaltedTimer(pc);
}

// The after-halt scripts and breakpoint actions run once the target has stayed
// halted for a moment, for the halt that started the wait only.
void CMainWindow::StartTargetHaltedTimer(quint64 pc) {
    haltedTimerPc_ = pc;
    targetHaltedTimer_->start();
}

void CMainWindow::NotifyCorePluginAfterTargetHalt() {
    const CDevice* device = CDevice::GetInstance();
    if (device->connected && device->halted)
        NotifyCorePlugin(&CorePluginApi::AfterTargetHalt, SCRIPT_EVENT_AFTER_TARGET_HALT);
}

void CMainWindow::NotifyCorePluginAfterTargetDownload() {
    NotifyCorePlugin(&CorePluginApi::AfterTargetDownload, SCRIPT_EVENT_AFTER_TARGET_DOWNLOAD);
}

void CMainWindow::OnCallStackChanged() {
    if (auto* source = qobject_cast<CSourceWindow*>(sourceWindow_)) {
        source->UpdateSidebarRowAddrs();
        source->UpdateSidebarIcons();
        source->update();
    }
    if (auto* dasm = qobject_cast<CDisassemblyWindow*>(disassemblyWindow_)) {
        dasm->UpdateSidebarIcons();
        dasm->update();
    }
}

void CMainWindow::NotifyScriptsAndPluginsAfterTargetHalt() {
    CDevice* device = CDevice::GetInstance();
    if (!device->connected || !device->halted) return;
    const uint64_t pc = CurrentPC();
    // The target ran on and halted elsewhere before this window heard of it:
    // that halt's own notice starts the wait again.
    if (pc != haltedTimerPc_) return;
    if (CRTOSWindow* rtos = CRTOSWindow::Instance()) rtos->UpdateTables(false);
    CallScriptEventHandler(SCRIPT_EVENT_AFTER_TARGET_HALT);
    if (pc == SYSVAR_GetValueU64(VAR_BREAK_AT_THIS_PC) && SYSVAR_GetValueU64(VAR_RUN_TO_SYMBOL_DONE) != 2 &&
        IsScriptEventDefined(SCRIPT_EVENT_BREAK_SYMBOL_REACHED)) {
        SYSVAR_SetValueU64(VAR_RUN_TO_SYMBOL_DONE, 2);
        CallScriptEventHandler(SCRIPT_EVENT_BREAK_SYMBOL_REACHED);
    } else {
        // The command attached to an enabled breakpoint here runs (breakpoint window).
        if (CWindow* breakpoints = FindWindowByClass(QStringLiteral("CBreakpointWindow")))
            QMetaObject::invokeMethod(breakpoints, "ExecuteHaltCommand", Q_ARG(quint64, pc));
    }
    // The OS plug-in hears of the session once, at its first halt.
    if (OSPLUGIN_IsActive()) OSPLUGIN_OnDebugStart();
}

void CMainWindow::UpdateActionDebugHaltResume() {
    CDevice* device = CDevice::GetInstance();
    if (g_MainWindowClosing || device->halted) return;
    QAction* resume = GetAction(ID_DEBUG_CONTINUE);
    QAction* halt = GetAction(ID_DEBUG_HALT);
    if (!resume || !halt) return;
    resume->setVisible(false);
    halt->setVisible(true);
    SetActionAvailable(ID_DEBUG_CONTINUE, true);
    SetActionAvailable(ID_DEBUG_HALT, true);
    resume->setEnabled(!device->connected);
    halt->setEnabled(device->connected);
}

void CMainWindow::OnStartupComplete(quint64 pc) {
    LogInfo(QStringLiteral("Startup complete (PC=") + UtilFormatHex(pc, 8, true, false, true) + QLatin1Char(')'));
    // What the worker reported before the start-up completed reaches the windows first.
    QElapsedTimer clock;
    clock.start();
    for (int delivered = 1; delivered > 0 && clock.elapsed() < 5000;) delivered = CDeviceEventWorker::DrainEvents();
    RefreshInstructionCache();
    if (IsScriptEventDefined(SCRIPT_EVENT_STARTUP_COMPLETE)) {
        CallScriptEvent(SCRIPT_EVENT_STARTUP_COMPLETE);
        if (g_ScriptHasError) CProject::Instance()->ReportScriptError();
    }
}

void CMainWindow::OnRunToSymbolDone(quint64) { ResetWindowCaches(); }

void CMainWindow::OnDeviceExecHolvexScriptFuncDone(const char*, I64 value) {
    SetActionResult(ID_DEBUG_EXEC_HOLVEX_SCRIPT_FUNC, value);
    ++scriptFuncJobsFinished_;
}

void CMainWindow::OnDeviceExecHolvexScriptFuncFailed(const char*) {
    SetActionResult(ID_DEBUG_EXEC_HOLVEX_SCRIPT_FUNC, -1);
    ++scriptFuncJobsFinished_;
}

void CMainWindow::OnDeviceConfigParamChanged(int param, int value) {
    switch (param) {
    case 0: {  // the target core: its core-support plug-in, and its register description
        // The notice carries the device's index in the database; the core to
        // serve is the device controller's core id.
        (void)value;
        const uint32_t oldCore = CORE_PluginInitialised() ? CORE_SavedInitRecord().coreId : 0;
        const uint32_t core = CDevice::GetInstance()->CoreId();
        if (core) InitCoreSupportPlugin(core, false);
        if (g_ScriptCallId != SCRIPT_EVENT_PROJECT_LOAD) ReplaceCoreRegisterFile(oldCore, core);
        break;
    }
    case 6: UpdateConnectionStatusText(); break;  // the interface speed
    case 9:
        ReconfigureCoreSupportPlugin();  // announces the change itself
        break;
    default: break;
    }
}

void CMainWindow::OnDeviceSetStatusMsg(const char* text) {
    CStatusBar::GetInstance()->SetStatusMessage(QString::fromUtf8(text));
}
void CMainWindow::OnDeviceSetProgressMsg(const char* text) {
    CStatusBar::GetInstance()->SetTempStatusMessage(QString::fromUtf8(text));
}
void CMainWindow::OnDeviceStartProgress(int minimum, int maximum) {
    CStatusBar::GetInstance()->StartProgress(minimum, maximum);
}
void CMainWindow::OnDeviceSetProgressValue(int value) { CStatusBar::GetInstance()->SetProgressValue(value); }
void CMainWindow::OnDeviceEndProgress() { CStatusBar::GetInstance()->EndProgress(); }

void CMainWindow::OnDeviceSetExecStateDone(U64 pc, U8 statusPc, U64 sp, U8 statusSp) {
    // The first execution-state notification after a snapshot load tells the
    // windows that the target state they show came from the snapshot.
    if (g_SnapshotLoadedNotify) {
        g_SnapshotLoadedNotify = false;
        emit DebugSnapshotLoaded();
    }
    CWindow::OnDeviceSetExecStateDone(pc, statusPc, sp, statusSp);
}

// ---- execution point -----------------------------------------------------------------

void CMainWindow::ShowExecutionPoint(quint64 pc, bool preferSource) {
    // Without line information only the disassembly can show the PC. (A PC inside
    // a line with an enabled breakpoint at exactly that address also goes there,
    // once a breakpoint window keeps breakpoints.)
    const bool disassembly = !ELFW_HasLineInfo(pc);
    if (disassembly && disassemblyWindow_) {
        if (!disassemblyWindow_->isVisible()) {
            if (CDockWindow* dock = disassemblyWindow_->GetDock()) {
                if (dock->isHidden()) {
                    dock->show();
                    dock->raise();
                    disassemblyWindow_->Update(pc, 0);
                }
                dock->raise();
            }
        }
        SetActiveCodeWindow(disassemblyWindow_);
        if (sourceWindow_ && sourceWindow_->hasFocus()) disassemblyWindow_->setFocus();
        return;
    }
    if (!preferSource || !sourceWindow_) return;
    SetActiveCodeWindow(sourceWindow_);
    if (disassemblyWindow_ && disassemblyWindow_->hasFocus()) sourceWindow_->setFocus();
}

void CMainWindow::ResetWindowCaches() {
    for (CWindow* window : windows_)
        if (auto* table = qobject_cast<CModelViewWindow*>(window))
            if (CTableModel* model = table->GetModel()) model->ClearReadStates();
}

// ---- command line ------------------------------------------------------------------

namespace {

// The simulator settings that simulate the device, as the Debug Settings
// dialog shows them for it: its core and its flash (RX) and RAM (RWX) areas
// from the probe library's database. Empty texts when the device is not in it.
void SimulatorSettingsOfDevice(const QString& device, QString* core, QString* memory) {
    *core = DeviceSimCoreName(device);
    *memory = FormatSimMemoryText(DeviceSimMemoryRegions(device));
}

}  // namespace

void CMainWindow::ApplyCmdLineTargetOptions() {
    const CCmdLineOptions options = g_CmdLineOptions;
    if (!options.projectFile.isEmpty()) return;  // the project carries the settings
    // A new project holds what the options give, so that Save Project as... keeps it.
    CProject* project = CProject::Instance();
    if (!project->isOpen) {
        project->Clear();
        project->CreateFromScript(nullptr, QStringList());
        UpdateWindowTitle();
    }
    CDevice* device = CDevice::GetInstance();
    if (!options.device.isEmpty()) {
        device->ScheduleJobStr(DEV_CONFIG_DEVICE_NAME, options.device.toUtf8().constData());
        if (const uint32_t core = DeviceCoreOf(options.device)) InitCoreSupportPlugin(core, false);
    }
    if (!options.hostInterfaceKind.isEmpty() &&
        SetHostInterface(options.hostInterfaceKind, options.hostInterfaceValue) < 0)
        LogError(QStringLiteral("Host interface %1 is not available").arg(options.hostInterfaceKind));
    ApplyCmdLineSimulatorDefaults();
    if (!options.programFile.isEmpty() && OpenProgramFile(options.programFile) < 0)
        LogError(QStringLiteral("Program file %1 could not be opened").arg(options.programFile));
}

QStringList CMainWindow::CmdLineSimulatorLines() {
    const CCmdLineOptions options = g_CmdLineOptions;
    if (ParseEnumText(options.hostInterfaceKind) != HOST_IF_SIMULATOR || options.device.isEmpty()) return {};
    QString core, memory;
    SimulatorSettingsOfDevice(options.device, &core, &memory);
    QStringList lines;
    // The project names what the session simulates: saved, it starts the same simulator.
    if (const EnumEntry* e = FindEnumEntryByName(core.toUtf8().constData(), kMainWindowSessionEnumKindSimCore))
        lines << MakeCommandLine(QStringLiteral("Project.SetSimulatorCore"), {QString::fromUtf8(e->name)});
    if (!memory.isEmpty())
        lines << MakeCommandLine(QStringLiteral("Project.SetSimulatorMemory"), {QuoteCommandArgument(memory)});
    return lines;
}

void CMainWindow::ApplyCmdLineSimulatorDefaults() {
    const CCmdLineOptions options = g_CmdLineOptions;
    if (ParseEnumText(options.hostInterfaceKind) != HOST_IF_SIMULATOR || options.device.isEmpty()) return;
    ScheduleDeviceSimulatorSettings(options.device);
}

// What the project leaves unnamed of the simulator's core and memory simulates the
// device: queued, so the caller waits for the configuration before reading it.
bool CMainWindow::ScheduleDeviceSimulatorSettings(const QString& deviceName) {
    CDevice* device = CDevice::GetInstance();
    const DEV_CONFIG config = device->Config();
    if ((config.simCore[0] && config.simMemory[0]) || deviceName.isEmpty()) return false;
    QString core, memory;
    SimulatorSettingsOfDevice(deviceName, &core, &memory);
    bool queued = false;
    if (!config.simCore[0] && !core.isEmpty())
        queued = device->ScheduleJobStr(DEV_CONFIG_SIM_CORE, core.toUtf8().constData()) == 0 || queued;
    if (!config.simMemory[0] && !memory.isEmpty())
        queued = device->ScheduleJobStr(DEV_CONFIG_SIM_MEMORY, memory.toUtf8().constData()) == 0 || queued;
    return queued;
}

// ---- core-support plug-in ------------------------------------------------------------

namespace {
// The instruction analysis follows the loaded core's registers (its stack
// pointer, return address and PC); rules derived with another core's are stale.
void UseCoreRegisterRoles() {
    REGRULES_SetCore(REGRULES_CoreFromInfo(CORE_StaticInfo()));
    RULECACHE_Clear();
}
}  // namespace

int CMainWindow::InitCoreSupportPlugin(uint32_t core, bool interactive) {
    CORE_SetPluginFolder((GetPluginsDir() + QStringLiteral("/Core")).toStdString());
    // The project's plug-in file (Project.SetCorePlugin), else the core's own.
    CORE_INIT_RECORD record{};
    CORE_BuildInitRecord(core, interactive && !Unattended::ModalBlocked(), &record);
    const std::string path = record.pluginPath;
    const QString current = QString::fromStdString(corePluginPath_);
    if (CORE_CheckInitRecord(record) != 0) {  // the check has logged why
        if (CORE_PluginApi().Init && CORE_DeinitPlugin() == 0) corePluginPath_.clear();
        emit PluginUnloaded(QString::fromStdString(corePluginPath_), 0);
        UpdateActionStates();
        return -1;
    }
    corePluginCore_ = core;
    // The same plug-in file again: only reconfigured for the (possibly other) core.
    if (CORE_PluginInitialised() &&
        QFileInfo(current).canonicalFilePath() == QFileInfo(QString::fromStdString(path)).canonicalFilePath()) {
        const int r = CORE_ReconfigurePlugin(&record);
        if (r == 1) return 1;
        if (r == 0) {
            UseCoreRegisterRoles();
            emit PluginReconfigured(current, 0);
            UpdateActionStates();
            return 2;
        }
    }
    if (CORE_PluginApi().Init && CORE_DeinitPlugin() != 0) {
        LogMessage("Failed to deinitialize target core support plugin prior to initialization",
                   MSG_ERROR | MSG_TO_ALL | MSG_SRC_COR);
        emit PluginUnloaded(current, 0);
        return -1;
    }
    const int result = CORE_InitPlugin(&record);
    corePluginCore_ = core;
    corePluginPath_ = result < 0 ? std::string() : path;
    if (result >= 0) UseCoreRegisterRoles();
    if (result == 0) emit PluginLoaded(QString::fromStdString(path), 0);
    else if (result == 2) emit PluginReconfigured(QString::fromStdString(path), 0);
    else if (result < 0) emit PluginUnloaded(QString::fromStdString(path), 0);
    UpdateActionStates();
    return result;
}

int CMainWindow::ReconfigureCoreSupportPlugin() {
    CORE_INIT_RECORD record{};
    CORE_BuildInitRecord(corePluginCore_, false, &record);
    std::snprintf(record.pluginPath, sizeof record.pluginPath, "%s", corePluginPath_.c_str());  // the loaded one
    const int result = CORE_ReconfigurePlugin(&record);
    if (result == 0) UseCoreRegisterRoles();
    if (result == 0) emit PluginReconfigured(QString::fromStdString(corePluginPath_), 0);
    UpdateActionStates();
    return result;
}

