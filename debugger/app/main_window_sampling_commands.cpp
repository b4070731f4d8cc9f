// The sampling commands: DataGraph.Add puts an expression into the data
// sampling window through Window.Add, which checks it and restarts sampling.

#include "action_ids.h"
#include "action_invocation.h"
#include "gui_actions.h"
#include "main_window.h"
#include "msg_catalogue.h"

namespace {
}

void CMainWindow::OnActionDataGraphAddTriggered() {
    if (!CheckActionInvocation(ID_DATA_GRAPH_ADD, -1)) return;
    const QString expression = GetActionParameters(ID_DATA_GRAPH_ADD).value(0);
    if (expression.trimmed().isEmpty()) {
        ReportActionError(ID_DATA_GRAPH_ADD, QString::fromUtf8(MSG_GetText(35, nullptr, 0)), QString());
        return;
    }
    // The nested Window.Add is neither echoed nor reported: DataGraph.Add stands for it.
    RunActionQuiet(ID_WINDOW_ADD, QStringLiteral("Data Sampling"), expression);
    SetActionArguments(ID_DATA_GRAPH_ADD, expression);
}
