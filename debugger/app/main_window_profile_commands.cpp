// The code profile's filter and reset commands: Profile.Exclude/Include/Reset
// and Coverage.Exclude/Include/ExcludeNOPs. The main window owns their actions
// (so scripts, the console and the automation port reach them from the start);
// the code profile window does the work with the action's arguments.

#include "action_ids.h"
#include "action_invocation.h"
#include "code_profile_window.h"
#include "main_window.h"
#include "msg_catalogue.h"

namespace {

void RunOnCodeProfileWindow(int id) {
    // A filter names at most one pattern; Reset and ExcludeNOPs take none.
    const bool filter = id != ID_PROFILE_RESET && id != ID_COVERAGE_EXCLUDE_NOPS;
    if (!CheckActionInvocation(id, filter ? 0 : -1)) return;
    SetActionResult(id, 0);
    CCodeProfileWindow* window = CCodeProfileWindow::Existing();
    if (!window) {
        ReportActionError(id, QString::fromUtf8(MSG_GetText(53, nullptr, 0)), QStringLiteral("\"Code Profile\""));
        return;
    }
    window->RunCommand(id);
}

}  // namespace

void CMainWindow::OnActionProfileExcludeTriggered() { RunOnCodeProfileWindow(ID_PROFILE_EXCLUDE); }
void CMainWindow::OnActionProfileIncludeTriggered() { RunOnCodeProfileWindow(ID_PROFILE_INCLUDE); }
void CMainWindow::OnActionProfileResetTriggered() { RunOnCodeProfileWindow(ID_PROFILE_RESET); }
void CMainWindow::OnActionCoverageExcludeTriggered() { RunOnCodeProfileWindow(ID_COVERAGE_EXCLUDE); }
void CMainWindow::OnActionCoverageIncludeTriggered() { RunOnCodeProfileWindow(ID_COVERAGE_INCLUDE); }
void CMainWindow::OnActionCoverageExcludeNOPsTriggered() { RunOnCodeProfileWindow(ID_COVERAGE_EXCLUDE_NOPS); }
