#include "command_console.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "action_table.h"
#include "call_format.h"
#include "command_names.h"
#include "console_commands.h"
#include "gui_actions.h"
#include "msg_catalogue.h"

#include <QAction>

namespace {
constexpr int kMsgHelpHint = 216;  // "Type ? or help for a list of available commands"

QString Hex(quint64 value) { return QStringLiteral("0x") + QString::number(value, 16).toUpper(); }
}  // namespace

CCommandConsole* CCommandConsole::Instance() {
    static CCommandConsole* instance = new CCommandConsole;
    return instance;
}

void CCommandConsole::AddCommandListener(QObject* window) {
    listeners_.removeAll(nullptr);  // windows that went away
    if (!window || listeners_.contains(window)) return;
    listeners_ << window;
    connect(window, SIGNAL(ActionTriggered(QAction*)), this, SLOT(OnActionTriggered(QAction*)));
    connect(window, SIGNAL(ActionPerformed(QAction*)), this, SLOT(OnActionPerformed(QAction*)));
}

void CCommandConsole::RemoveCommandListener(QObject* window) {
    if (!window || !listeners_.removeOne(window)) return;
    disconnect(window, SIGNAL(ActionTriggered(QAction*)), this, SLOT(OnActionTriggered(QAction*)));
    disconnect(window, SIGNAL(ActionPerformed(QAction*)), this, SLOT(OnActionPerformed(QAction*)));
}

void CCommandConsole::PrintCommandDisabled(const QString& command, const QString& reason) {
    PrintDisabled(ParseApiFunctionName(command), reason);
}

void CCommandConsole::PrintActionDisabled(int id, const QString& reason) { PrintDisabled(GetCommandTitle(id), reason); }

void CCommandConsole::PrintDisabled(const QString& name, const QString& reason) {
    QString text = name + QStringLiteral(": Command disabled");
    if (!reason.isEmpty()) text += QStringLiteral(": ") + reason;
    Print(text, kConsoleCommand);
}

QString CCommandConsole::FormatEcho(const QString& statement, bool echoResult, bool failed, qint64 result,
                                    const QByteArray& data) {
    if (!echoResult) return statement;
    // A failure is written -1; a value is written in hexadecimal even when its
    // bits read as -1, so an all-ones word read from the target stays a value.
    QString text = statement + QStringLiteral(" // returns ") +
                   (failed ? QStringLiteral("-1") : Hex(static_cast<quint64>(result)));
    if (data.isEmpty()) return text;
    text += QStringLiteral(", data is ");
    if (data.size() <= 8) {
        quint64 value = 0;
        for (int i = static_cast<int>(data.size()) - 1; i >= 0; --i) value = (value << 8) | static_cast<quint8>(data[i]);
        return text + Hex(value);
    }
    QStringList bytes;
    for (int i = 0; i < qMin<qsizetype>(16, data.size()); ++i) bytes << Hex(static_cast<quint8>(data[i]));
    text += bytes.join(QStringLiteral(", "));
    const qsizetype further = data.size() - 16;
    if (further == 1)
        text += QStringLiteral(" (1 further byte not displayed)");
    else if (further > 1)
        text += QStringLiteral(" (%1 further bytes not displayed)").arg(further);
    return text;
}

QString CCommandConsole::FormatError(const QString& statement, const QString& error) {
    QString call = statement;
    call.remove(u';');
    // A command the interpreter does not know gets the hint how to list them.
    QString text = error;
    if (text.isEmpty() || text == QLatin1String("unknown command")) {
        char hint[256];
        text = QStringLiteral("unknown command. ") + QString::fromUtf8(MSG_GetPlainText(kMsgHelpHint, hint, sizeof hint)) +
               QLatin1Char('.');
    }
    return call + QStringLiteral(": ") + text;
}

void CCommandConsole::PrintError(const QString& statement, const QString& error) {
    Print(FormatError(statement, error), kConsoleError);
}

void CCommandConsole::OnActionTriggered(QAction* action) {
    const int id = FindActionId(action);
    if (id < 0 || id >= kActionIdCount) return;
    // A waiting Util.Sleep ends its wait; a Util.Sleep that starts keeps its argument.
    if (!g_ScriptCallActive && id != ID_UTIL_SLEEP) ClearActionData(ID_UTIL_SLEEP);
    BeginActionInvocation(id);
    const CActionInfo row = GetActionInfo(id);
    if (row.echoAfterRun) return;
    const QString statement = FormatCommandCall(row);
    if (statement.isEmpty())
        ResetActionInvocation(id);
    else if (row.consoleListed && !g_QuietActionCall)
        Print(FormatEcho(statement, row.echoResult, ActionFailed(id), GetActionResult(id), QByteArray()), kConsoleCommand);
}

void CCommandConsole::OnActionPerformed(QAction* action) {
    const int id = FindActionId(action);
    if (id < 0 || id >= kActionIdCount || IsActionDataCleared(id)) {
        if (id >= 0) ResetActionInvocation(id);
        return;
    }
    const CActionInfo row = GetActionInfo(id);
    const QString statement = FormatCommandCall(row);
    if (statement.isEmpty()) {
        ResetActionInvocation(id);
        return;
    }
    // A failed call returned no data: what the slot stored is from an earlier call.
    const bool failed = ActionFailed(id);
    if (row.echoAfterRun && row.consoleListed && !g_QuietActionCall)
        Print(FormatEcho(statement, row.echoResult, failed, GetActionResult(id),
                         failed ? QByteArray() : GetActionResultData(id)),
              kConsoleCommand);
    const QString error = GetActionErrorText(id);
    if (!error.isEmpty()) {
        if (!g_QuietActionCall) PrintError(statement, error);
        ResetActionInvocation(id);
    } else if (row.resetAfterRun) {
        ResetActionInvocation(id);
    }
}

int CCommandConsole::ExecuteCommand(const QString& text) {
    lastTriggered_ = -1;
    // Only the bare words count as help: " help" goes to the interpreter.
    if (text == QLatin1String("?") || text.toLower() == QLatin1String("help")) {
        TriggerAction(ID_HELP_COMMANDS);
        return 1;
    }
    if (text.trimmed().isEmpty()) {
        PrintError(text, QString());
        return 0;
    }
    QString error;
    bool ok = false;
    const CActionInfo row = ResolveConsoleCommand(text.trimmed(), &error, &ok);
    if (!ok) {
        PrintError(text, error);
        return 0;
    }
    if (!IsActionAvailable(row.id)) RefreshActionAvailability();  // what the last command changed counts
    if (!IsActionAvailable(row.id)) {
        PrintCommandDisabled(text.trimmed(), GetActionUnavailableReason(row.id));
        return 2;
    }
    lastTriggered_ = row.id;
    TriggerAction(row.id);
    return 1;
}
