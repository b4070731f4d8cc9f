// The running session as the device reports it: reset, resume, halt and step,
// the start-up completion, the project script's events and the execution point.
#include <QElapsedTimer>


#include "action_ids.h"
#include "action_invocation.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "core_layer.h"
#include "model_view_window.h"
#include "table_model.h"
#include "app_log.h"
#include "device.h"
#include "disassembly_window.h"
#include "source_editor.h"
#include "source_window.h"
#include "elfw_src_queries.h"
#include "main_window.h"
#include "rtos_window.h"
#include "gui_actions.h"
#include "number_format.h"
#include "os_plugin_host.h"
#include "project.h"
#include "script_host.h"
#include "script_target_access.h"
#include "snapshot_callbacks.h"
#include "target_exception_dialog.h"
#include "terminal_window.h"
#include "main_window_session_support.h"

using namespace main_window_session;

namespace {

constexpr int kMainWindowSessionDefaultPrio = 3;
constexpr uint64_t kMainWindowSessionNoAddress = ~0ull;  // an unresolved start-up or break-at-symbol address

// Why a resume of the start failed: the breakpoints the target refused, by
// address (the first few), so the user learns which one the program's symbols
// put where the target cannot hold it.
QString RefusedResumeReason() {
    constexpr int kNamed = 4;
    QStringList at;
    int refused = 0;
    for (const U64 address : CDevice::GetInstance()->LastRefusedBreakpoints())
        if (refused++ < kNamed) at << UtilFormatHex(address, 8, true, false, true);
    if (at.isEmpty()) return QStringLiteral("the target refused a breakpoint and was not resumed");
    QString list = at.join(QStringLiteral(", "));
    if (refused > kNamed) list += QStringLiteral(" and %1 more").arg(refused - kNamed);
    return (refused == 1 ? QStringLiteral("the target refused the breakpoint at ")
                         : QStringLiteral("the target refused the breakpoints at ")) +
           list + QStringLiteral(" and was not resumed");
}

}  // namespace

int CMainWindow::QueueDeviceJob(uint32_t type, uint64_t arg0, uint32_t flags) {
    DEVICE_JOB job{};
    job.Type = type;
    job.Arg0 = arg0;
    job.Flags = flags;
    return CDevice::GetInstance()->ScheduleJob(&job, kMainWindowSessionDefaultPrio);
}

// ---- session operations ---------------------------------------------------------------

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

// ---- device notifications ----------------------------------------------------------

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
    ShowTargetStatus(207);
    UpdateActionStates();
    if (initialOpResuming_) NoteStartupFailed(RefusedResumeReason());
    initialOpResuming_ = false;
}

void CMainWindow::OnDeviceResumeDone(RESUME_MODES mode) {
    CWindow::OnDeviceResumeDone(mode);
    initialOpResuming_ = false;
    lastResumeMode_ = int(mode);
    targetHaltedTimer_->stop();  // the halt it waited on is over
    // A halt that followed at once may be told before this report is handled: the
    // status shows the state the target is in, not the resume that is over.
    if (!CDevice::GetInstance()->halted.load()) ShowRunningStatus();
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
    ShowTargetStatus(207);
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
        // Once its handler has run (2) the start has reached the symbol: a later
        // stop there (the next statement set back to it) does not run it again.
        // A reset or a new connection starts anew from 0.
        if (SYSVAR_GetValueU64(VAR_RUN_TO_SYMBOL_DONE) != 2) SYSVAR_SetValueU64(VAR_RUN_TO_SYMBOL_DONE, 1);
        LogToFile(QStringLiteral("debugger has halted at symbol ") + UtilFormatHex(pc, 0, true, false, true));
        emit RunToSymbolDone(pc);
        for (CWindow* window : windows_)
            if (window != this) window->OnDeviceHaltDone(pc, reason);
    }
    // The user's breakpoint before the start-up's stops (in a global constructor,
    // before main) ends the start-up there: no stop at the break-at symbol follows it,
    // as a GDB client's continue goes on to the next breakpoint.
    if (reason == HALT_USER_BP && SYSVAR_GetValueU64(VAR_FLAG_ATTACHED) == 0 &&
        SYSVAR_GetValueU64(VAR_STARTUP_COMPLETE) == 0 && !disconnecting_) {
        if (SYSVAR_GetValueU64(VAR_RUN_TO_SYMBOL_DONE) == 0) SYSVAR_SetValueU64(VAR_RUN_TO_SYMBOL_DONE, 2);
        SYSVAR_SetValueU64(VAR_STARTUP_COMPLETE, 1);
        emit StartupComplete(pc);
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
    ShowTargetStatus(207);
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
    NoteStartupCompleted();
    const QString at = QStringLiteral("(PC=") + UtilFormatHex(pc, 8, true, false, true) + QLatin1Char(')');
    // Without a program nothing was downloaded: the start-up did not complete what it is for.
    if (CProject::Instance()->programFile.isEmpty())
        LogWarning(QStringLiteral("Session started without a program file ") + at +
                   QStringLiteral(": no program file is open (File.Open)"));
    else
        LogInfo(QStringLiteral("Startup complete ") + at);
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
    // The open's wait serves events: the core support must not be rebuilt
    // from the program file beside the open that is building it.
    if ((param == DEV_CONFIG_DEVICE_INDEX || param == DEV_CONFIG_ENDIAN) && ProgramOpenUnderWay()) {
        coreNoticesAfterOpen_.append({param, value});
        return;
    }
    switch (param) {
    case 0: {  // the target core: its core-support plug-in, and its register description
        // The notice carries the device's index in the database; the core to
        // serve is the device controller's core id.
        (void)value;
        // (The plug-in's set-up swaps the old core's register description for the new one's.)
        const uint32_t core = CDevice::GetInstance()->CoreId();
        if (core) InitCoreSupportPlugin(core, false);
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
    // Without a line (by every row of the line table: a step may end on an
    // expansion's first instruction, whose rows are no statements) only the
    // disassembly can show the PC. A PC inside a line that the source window does
    // not list as an instruction, halted on an enabled breakpoint at exactly that
    // address, goes there too: the source line would not show the instruction the
    // user stopped at.
    bool disassembly = !ELFW_GetPcSrcLoc(pc).IsValid();
    const auto* source = qobject_cast<CSourceWindow*>(sourceWindow_);
    if (!disassembly && !ELFW_IsLineStartAddr(pc) && !(source && source->Editor() && source->Editor()->AddrToViewPos(pc).y() > 0))
        if (CBreakpointWindow* breakpoints = CBreakpointWindow::Existing()) {
            const CBreakpoint bp = breakpoints->BreakpointsModel()->GetBreakpointAtAddr(pc);
            disassembly = bp.IsValid() && bp.State == BP_STATE_ON;
        }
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
