// The terminal's part in semihosting: it starts, stops and restarts the
// service on device, program and project events (starts only while the
// project has it switched on), and answers a waiting
// SYS_READ or SYS_READC with the line typed into its input line.
#include <QLabel>
#include <QLineEdit>

#include "action_ids.h"
#include "action_invocation.h"
#include "core_plugin.h"
#include "core_semihosting.h"
#include "device.h"
#include "dock_window.h"
#include "gui_widgets.h"
#include "preference_colors.h"
#include "semihost_service.h"
#include "semihost_settings.h"
#include "sysvar.h"
#include "terminal_window.h"

namespace {
const QColor kWaitingColor(0x98, 0xFB, 0x98);  // pale green

bool Ready() { return CORE_PluginInitialised(); }
bool TerminalSemihostingConnected() { return CDevice::Instance() && CDevice::Instance()->connected.load() == 1; }
bool Active() { return CSemiHost::Instance() && CSemiHost::Instance()->Active(); }
// Events start the service only while the project has not switched it off.
bool Wanted() { return !CSemiHost::Instance() || CSemiHost::Instance()->SwitchedOn(); }
}  // namespace

void CTerminalWindow::ShowWaiting(bool waiting) {
    if (!waiting && !waitingForInput_) return;  // never tinted: the widgets keep their own look
    waitingForInput_ = waiting;
    for (QWidget* w : {static_cast<QWidget*>(lineEdit_), static_cast<QWidget*>(label_)}) {
        if (!w) continue;
        // Back to the palette's own base colour: the widget's palette still holds the tint.
        GuiUtil::SetBackgroundColor(w, waiting ? kWaitingColor : GuiUtil::GetBaseColor());
    }
}

void CTerminalWindow::WaitForInput() {
    if (!IsOpen()) RunAction(ID_WINDOW_SHOW, GetName());
    else if (!isVisible())
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* dock = qobject_cast<CDockWindow*>(w)) {
                dock->raise();
                break;
            }
    ShowWaiting(true);
    lineEdit_->setFocus();
}

void CTerminalWindow::CancelWaitForInput(bool answerTarget) {
    // The cue goes also when the service had nothing pending any more (it may
    // have been stopped first): nothing waits for the line then.
    if (CSemiHost* service = CSemiHost::Instance()) service->CancelInput(answerTarget);
    ShowWaiting(false);
}

void CTerminalWindow::RestartSemihosting() {
    if (!Ready()) return;
    const auto noHaltChecks = CORE_HoldSemihostingChecks();
    CSemiHost::GetInstance()->Stop();
    if (Ready() && Wanted() && !Active() && TerminalSemihostingConnected()) CSemiHost::GetInstance()->Start();
}

void CTerminalWindow::InitSemihostingIfNeeded() {
    if (Ready() && Wanted() && !Active() && TerminalSemihostingConnected()) CSemiHost::GetInstance()->Start();
}

void CTerminalWindow::ConfigSemihosting(const QString& settings) {
    CSemiHost::GetInstance();
    SemihostSettings::Parse(settings);
    SemihostSettings::Validate();
    RestartSemihosting();
}

void CTerminalWindow::StartSemihostingOnAttach() {
    const quint64 mode = SYSVAR_GetValueU64(VAR_CONNECT_MODE);
    if ((mode == 1 || mode == 2) && Ready() && Wanted() && !Active() && TerminalSemihostingConnected()) CSemiHost::GetInstance()->Start();
}

void CTerminalWindow::StopSemihosting() {
    if (Ready() && CSemiHost::Instance()) CSemiHost::Instance()->Stop();
}

void CTerminalWindow::OnDeviceClearAllBPsDone() { RestartSemihosting(); }

void CTerminalWindow::OnDeviceAboutToDisconnect() { CancelWaitForInput(); }

void CTerminalWindow::StopSemihostingBeforeDownload() {
    if (SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0 && Ready() && CSemiHost::Instance())
        CSemiHost::Instance()->Stop();
}

void CTerminalWindow::RestartSemihostingAfterDownload() {
    if (SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0) RestartSemihosting();
    else if (SYSVAR_GetValueU64(VAR_CONNECT_MODE) == 0) InitSemihostingIfNeeded();
}

void CTerminalWindow::OnProjectFileAboutToOpen(const QString& fileName) {
    CSemiHost::GetInstance()->SetSwitchedOn(true);
    ConfigSemihosting(QString());
    CWindow::OnProjectFileAboutToOpen(fileName);
    UpdateActions();
}

