// Connecting to the target and disconnecting from it (the simulator started when it
// is the host interface), and the device's notifications of both, a lost connection among them.
#include <QElapsedTimer>

#include <optional>


#include "action_ids.h"
#include "action_invocation.h"
#include "core_layer.h"
#include "app_log.h"
#include "command_frame.h"
#include "device.h"
#include "gdb_client.h"
#include "hostif.h"
#include "main_window.h"
#include "message_box.h"
#include "os_plugin_host.h"
#include "project.h"
#include "script_host.h"
#include "script_target_access.h"
#include "unattended_gate.h"
#include "simulator_launch.h"
#include "speed_text.h"
#include "target_exception_dialog.h"
#include "main_window_session_support.h"

using namespace main_window_session;

namespace {

constexpr uint32_t kJobConnectStarted = 68;  // passed straight back to the listeners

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

}  // namespace

// ---- connecting and disconnecting ---------------------------------------------------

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
    // A project whose OnProjectLoad failed is not set up as it says (its later
    // commands, a program among them, may not have run): said before anything starts.
    if (!projectScriptFailure_.isEmpty()) {
        const QString reason = QStringLiteral("the project's OnProjectLoad failed (") + projectScriptFailure_ +
                               QStringLiteral("): correct the project file and open it again");
        LogError(QStringLiteral("Session not started: ") + reason);
        NoteStartupFailed(reason);
        OnDeviceConnectCanceled(CONNECT_MODES(connectMode));
        return;
    }
    // A program was named and is not there: the start would download nothing and
    // halt nowhere the user asked for. A start with no program ever named goes on.
    if (!programMissing_.isEmpty() && CProject::Instance()->programFile.isEmpty()) {
        const QString reason = QStringLiteral("program file ") +
                               (programMissingWhy_ == QLatin1String("not found") ? QStringLiteral("not found: ") + programMissing_
                                                                                 : QStringLiteral("not opened: ") + programMissing_ +
                                                                                       QStringLiteral(": ") + programMissingWhy_) +
                               QStringLiteral(" (open the program with File.Open)");
        LogError(QStringLiteral("Session not started: ") + reason);
        NoteStartupFailed(reason);
        OnDeviceConnectCanceled(CONNECT_MODES(connectMode));
        return;
    }
    // A program of another architecture or class would fail on the core where it
    // is written or run: said before anything starts.
    if (const QString mismatch = ProgramCoreMismatch(); !mismatch.isEmpty()) {
        LogError(QStringLiteral("Session not started: ") + mismatch);
        NoteStartupFailed(mismatch);
        OnDeviceConnectCanceled(CONNECT_MODES(connectMode));
        return;
    }
    // A program outside the simulated memory would fail at its download, and the
    // session then halts at nothing: the range it lacks is said before anything starts.
    if (device->Config().hostIF == HOST_IF_SIMULATOR) {
        if (const QString missing = SimulatorMemoryMissing(); !missing.isEmpty()) {
            LogError(QStringLiteral("Session not started: ") + missing);
            NoteStartupFailed(missing);
            OnDeviceConnectCanceled(CONNECT_MODES(connectMode));
            return;
        }
    }
    // A simulator that could not start leaves the port to a server this session
    // did not start: nothing is sent there (the launch has logged why).
    QString launchFailure;
    if (device->Config().hostIF == HOST_IF_SIMULATOR && LaunchSimulator(&launchFailure) < 0) {
        NoteStartupFailed(QStringLiteral("the simulator was not started: ") + launchFailure);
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

// ---- the device's notifications of the connection ----------------------------------

void CMainWindow::UpdateConnectionStatusText() {
    CDevice* device = CDevice::GetInstance();
    if (!device->connected) {
        CStatusBar::GetInstance()->SetConnectionInfo(PlainMessage(211));
        return;
    }
    const uint32_t speed = device->Config().speed == 0xFFFF ? 0xFFFFu : device->InterfaceSpeedHz();
    CStatusBar::GetInstance()->SetConnectionInfo(QStringLiteral("Connected @ ") + QString(SpeedToText(speed, true)));
}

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
    attachedWithoutStart_ = mode == CM_ATTACH || mode == CM_ATTACH_HALT;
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
        // A close a script or the port asked for asks nobody on its way either.
        std::optional<Unattended::CScriptedCommandScope> scripted;
        if (exitAskedByCommand_) scripted.emplace();
        exitAskedByCommand_ = false;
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
