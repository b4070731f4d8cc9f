// The sampling commands: DataGraph.Add puts an expression into the data
// sampling window through Window.Add, which checks it and restarts sampling.

#include "action_invocation.h"
#include "gui_actions.h"
#include "main_window.h"
#include "msg_catalogue.h"

namespace {
enum : int { kIdWindowAdd = 118, kIdDataGraphAdd = 364 };
}

void CMainWindow::OnActionDataGraphAddTriggered() {
    if (!CheckActionInvocation(kIdDataGraphAdd, -1)) return;
    const QString expression = GetActionParameters(kIdDataGraphAdd).value(0);
    if (expression.trimmed().isEmpty()) {
        ReportActionError(kIdDataGraphAdd, QString::fromUtf8(MSG_GetText(35, nullptr, 0)), QString());
        return;
    }
    // The nested Window.Add is neither echoed nor reported: DataGraph.Add stands for it.
    RunActionQuiet(kIdWindowAdd, QStringLiteral("Data Sampling"), expression);
    SetActionArguments(kIdDataGraphAdd, expression);
}
