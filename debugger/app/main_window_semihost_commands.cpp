// Semihosting commands: Project.SetSemihosting, Project.ConfigSemihosting and
// Tools.SemihostingSettings, carried out by the semihosting service, its
// settings dialog and the terminal window.
#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "main_window.h"
#include "project.h"
#include "semihost_service.h"
#include "terminal_window.h"
#include "unattended_gate.h"

#include <QDialog>

namespace {
}  // namespace

void CMainWindow::OnActionSetSemihostingTriggered() {
    if (!CheckActionInvocation(ID_SET_SEMIHOSTING)) return;
    // A number or a boolean text ("on", "yes", "true"...); anything else reports
    // and leaves the switch as it was.
    bool on = false;
    if (!ReadBoolArgument(ID_SET_SEMIHOSTING, GetActionParameter(ID_SET_SEMIHOSTING), &on)) return;
    // The switch holds: events (a connection, a download) do not start a
    // service switched off.
    CSemiHost* service = CSemiHost::GetInstance();
    service->SetSwitchedOn(on);
    if (on) service->Start();
    else service->Stop();
    NoteUserSessionSetting("Project.SetSemihosting", on ? QStringLiteral("1") : QStringLiteral("0"));
    SetActionResult(ID_SET_SEMIHOSTING, 0);
}

void CMainWindow::OnActionConfigSemihostingTriggered() {
    if (!CheckActionInvocation(ID_CONFIG_SEMIHOSTING)) return;
    // Parse, check and restart through the terminal, as the terminal's own settings entry does.
    CTerminalWindow::GetOrCreate(nullptr, QStringLiteral("Terminal"))->ConfigSemihosting(GetActionParameter(ID_CONFIG_SEMIHOSTING));
    NoteUserSessionSetting("Project.ConfigSemihosting", QuoteCommandArgument(GetActionParameter(ID_CONFIG_SEMIHOSTING)));
    SetActionResult(ID_CONFIG_SEMIHOSTING, 0);
}

void CMainWindow::OnActionToolsSemihostSettingsTriggered() {
    if (!CheckActionInvocation(ID_TOOLS_SEMIHOST_SETTINGS)) return;
    if (Unattended::ModalBlocked()) {
        ReportActionError(ID_TOOLS_SEMIHOST_SETTINGS,
                          QStringLiteral("The command opens a dialog, which an unattended run or a script cannot answer"));
        return;
    }
    SetActionResult(ID_TOOLS_SEMIHOST_SETTINGS, CSemiHost::GetInstance()->ShowSettingsDialog() == QDialog::Accepted ? 0 : 1);
}
