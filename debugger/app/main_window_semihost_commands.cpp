// Semihosting commands: Project.SetSemihosting, Project.ConfigSemihosting and
// Tools.SemihostingSettings, carried out by the semihosting service, its
// settings dialog and the terminal window.
#include "action_invocation.h"
#include "command_frame.h"
#include "main_window.h"
#include "semihost_service.h"
#include "terminal_window.h"
#include "unattended_gate.h"

#include <QDialog>

namespace {
constexpr int kToolsSemihostSettings = 39, kSetSemihosting = 157, kConfigSemihosting = 158;
}  // namespace

void CMainWindow::OnActionSetSemihostingTriggered() {
    if (!CheckActionInvocation(kSetSemihosting)) return;
    // A number or a boolean text ("on", "yes", "true"...); anything else reports
    // and leaves the switch as it was.
    bool on = false;
    if (!ReadBoolArgument(kSetSemihosting, GetActionParameter(kSetSemihosting), &on)) return;
    // The switch holds: events (a connection, a download) do not start a
    // service switched off.
    CSemiHost* service = CSemiHost::GetInstance();
    service->SetSwitchedOn(on);
    if (on) service->Start();
    else service->Stop();
    SetActionResult(kSetSemihosting, 0);
}

void CMainWindow::OnActionConfigSemihostingTriggered() {
    if (!CheckActionInvocation(kConfigSemihosting)) return;
    // Parse, check and restart through the terminal, as the terminal's own settings entry does.
    CTerminalWindow::GetOrCreate(nullptr, QStringLiteral("Terminal"))->ConfigSemihosting(GetActionParameter(kConfigSemihosting));
    SetActionResult(kConfigSemihosting, 0);
}

void CMainWindow::OnActionToolsSemihostSettingsTriggered() {
    if (!CheckActionInvocation(kToolsSemihostSettings)) return;
    if (Unattended::ModalBlocked()) {
        ReportActionError(kToolsSemihostSettings,
                          QStringLiteral("The command opens a dialog, which an unattended run or a script cannot answer"));
        return;
    }
    SetActionResult(kToolsSemihostSettings, CSemiHost::GetInstance()->ShowSettingsDialog() == QDialog::Accepted ? 0 : 1);
}
