// The Debug menu's session commands: Connect, Start, Reset, Stop and Disconnect,
// their connect and reset modes, and the drop-down buttons that choose them.


#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "core_layer.h"
#include "command_frame.h"
#include "device.h"
#include "main_window.h"
#include "gui_actions.h"
#include "message_box.h"
#include "script_host.h"
#include "unattended_gate.h"
#include "main_window_session_support.h"

using namespace main_window_session;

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
