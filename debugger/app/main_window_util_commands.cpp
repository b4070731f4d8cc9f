// Util.Sleep, Util.Log, Util.LogHex, Util.Error, Script.Exec and
// Script.DefineConst: what project scripts use to wait, to print, to stop the
// session with an error and to reach the project script by name.

#include <QDateTime>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "call_format.h"
#include "command_frame.h"
#include "console_window.h"
#include "enum_names.h"
#include "expression.h"
#include "gui_actions.h"
#include "symbol.h"
#include "main_window.h"
#include "message_box.h"
#include "script_host.h"
#include "script_interp.h"
#include "script_target_access.h"
#include "string_hash.h"
#include "text_util.h"
#include "unattended_gate.h"

namespace {

constexpr qint64 kSleepLimitMs = 360000;
constexpr MSG_FLAGS kUserOutput = MSG_INFO | MSG_TO_ALL | MSG_SRC_SCR;  // 0x441
constexpr int kConsoleErrorClass = 14;

// Logs a bad escape of a Util.Log / LogHex argument, then the command goes on.
void WarnEscapeError(int id, const QString& escapeError) {
    if (!escapeError.isEmpty()) LogWarning(GetCommandUsage(id) + QStringLiteral(" - ") + escapeError);
}

void LogUserText(const QString& text) { LogMessage(text.toUtf8().constData(), kUserOutput); }

// The usage line with ":" for ";", as Script.Exec's errors show it.
QString ScriptExecUsage() { return GetCommandUsage(ID_SCRIPT_EXEC).replace(QLatin1Char(';'), QLatin1Char(':')); }

bool g_UtilErrorBoxOpen = false;

}  // namespace

void CMainWindow::OnActionUtilSleepTriggered() {
    if (!CheckActionInvocation(ID_UTIL_SLEEP)) return;
    const QString text = GetActionParameter(ID_UTIL_SLEEP);
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 0);
    if (!ok) {
        ReportCatalogueError(ID_UTIL_SLEEP, 33, text);
        return;
    }
    const qint64 timeMs = std::min<qint64>(value, kSleepLimitMs);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    LogToFile(QStringLiteral("Entering Util.Sleep loop, TimeMS=%1").arg(timeMs));
    // Events, timers and other commands run meanwhile; a command of the user
    // (which puts the no-echo mark on this action) ends the wait. What runs
    // meanwhile is not part of the script call that waits here.
    const bool scriptCall = g_ScriptCallActive;
    g_ScriptCallActive = false;
    while (!g_MainWindowClosing && !IsActionDataCleared(ID_UTIL_SLEEP) &&
           QDateTime::currentMSecsSinceEpoch() - start < timeMs)
        ProcessEventsBriefly();
    g_ScriptCallActive = scriptCall;
    LogToFile(QStringLiteral("Leaving Util.Sleep loop, TimeMS=%1").arg(timeMs));
}

void CMainWindow::OnActionUtilLogTriggered() {
    if (!CheckActionInvocation(ID_UTIL_LOG)) return;
    QString escapeError;
    const QString text = GetActionParameter(ID_UTIL_LOG, &escapeError);
    WarnEscapeError(ID_UTIL_LOG, escapeError);
    LogUserText(text);
    ClearActionData(ID_UTIL_LOG);  // the console shows the text, not the command
}

void CMainWindow::OnActionUtilLogHexTriggered() {
    QString escapeError;
    const QStringList arguments = GetActionParameters(ID_UTIL_LOG_HEX, &escapeError);
    WarnEscapeError(ID_UTIL_LOG_HEX, escapeError);
    if (arguments.size() != 2) {
        ReportCatalogueError(ID_UTIL_LOG_HEX, 34);
        return;
    }
    LogUserText(arguments[0] + arguments[1]);
    ClearActionData(ID_UTIL_LOG_HEX);
}

void CMainWindow::OnActionUtilErrorTriggered() {
    if (!CheckActionInvocation(ID_UTIL_ERROR)) return;
    const QStringList arguments = GetActionParameters(ID_UTIL_ERROR);
    const QString text = arguments.value(0);
    bool ok = false;
    uint stopDebug = arguments.value(1).trimmed().toUInt(&ok, 10);
    if (!ok) stopDebug = 0;
    ClearActionData(ID_UTIL_ERROR);
    if (text.isEmpty()) return;
    CConsoleWindow::AddText(text, kConsoleErrorClass);
    const QString title = QStringLiteral("Util.Error");
    if (stopDebug == 2) RunAction(ID_DEBUG_STOP);
    const QString boxText = stopDebug == 2   ? text + QStringLiteral("\n\nDebug session stopped")
                            : stopDebug == 1 ? text + QStringLiteral("\n\nStop the debug session?")
                                             : text;
    bool yes = false;
    if (Unattended::ModalBlocked()) {
        // No box without a person: the console line above is the message, the log file
        // keeps it too (not as a logged error: that would print it again and run the
        // script's error handler); a question is No.
        LogToFile(text);
        if (stopDebug == 1) Unattended::AnswerWithoutAsking(title, boxText, QStringLiteral("No"), 0);
    } else if (!g_UtilErrorBoxOpen) {
        g_UtilErrorBoxOpen = true;
        CMessageBox box(title, boxText, 0, QStringLiteral("exclamation-red.png"),
                        stopDebug == 1 ? QDialogButtonBox::Yes | QDialogButtonBox::No : QDialogButtonBox::Ok,
                        Qt::PlainText);
        yes = box.Exec() == QDialogButtonBox::Yes;
        g_UtilErrorBoxOpen = false;
    }
    if (stopDebug == 1 && yes) RunAction(ID_DEBUG_STOP);
}

void CMainWindow::OnActionScriptDefineConstTriggered() {
    if (!CheckActionInvocation(ID_SCRIPT_DEFINE_CONST)) return;
    const QStringList arguments = GetActionParameters(ID_SCRIPT_DEFINE_CONST);
    const QByteArray name = arguments.value(0).toUtf8().left(127);
    // A name no script can spell ("X Y", "1X") would be a constant nobody reaches.
    if (name.isEmpty() || SCRIPT_IdentifierLength(name.constData()) != static_cast<size_t>(name.size())) {
        ReportCatalogueError(ID_SCRIPT_DEFINE_CONST, 35, arguments.value(0));
        return;
    }
    const QString expression = arguments.value(1);
    CExpression evaluator(expression);
    bool ok = evaluator.Evaluate(CSrcLoc()) >= 0;
    const int64_t value = ok ? evaluator.GetResult().ReadRawValue(&ok) : 0;
    if (!ok) {
        ReportCatalogueError(ID_SCRIPT_DEFINE_CONST, 35, expression);
        return;
    }
    RegisterEnumValue(name.constData(), name.constData(), value);
}

void CMainWindow::OnActionScriptExecTriggered() {
    const QStringList arguments = GetActionParameters(ID_SCRIPT_EXEC);
    if (arguments.isEmpty()) {
        LogError(QStringLiteral("Script.Exec: no function name given"));
        return;
    }
    const QString name = arguments[0];
    QVariantList parameters;
    for (int i = 1; i < arguments.size(); ++i) parameters << QVariant::fromValue<qint64>(arguments[i].toLongLong(nullptr, 0));
    int64_t value = 0;
    int result = 0;
    if (g_MainWindowClosing) {
        LogWarning(QStringLiteral("Not executing script function: ") + name + QStringLiteral(". Project is about to close"));
        result = -1;
    } else {
        LogToFile(QStringLiteral("Executing script function: ") + name);
        // A Script.Exec inside the function stores, then resets, its own arguments
        // on the same action: this call's echo shows this call's.
        QAction* action = GetAction(ID_SCRIPT_EXEC);
        const QVariant ownArguments = action ? action->data() : QVariant();
        scriptErrorTold_.clear();
        result = CallScriptFunction(name, UtilHashString(name), parameters, &value);
        if (action) action->setData(ownArguments);
    }
    // An error the run recorded and went on past (an argument that did not read
    // drops its call only) is this call's failure, unless a call inside told it.
    if (result >= 0 && g_ScriptHasError && FormatScriptError() != scriptErrorTold_) result = -1;
    // A function that failed (or could not be called) hands the script its failure.
    SetActionResult(ID_SCRIPT_EXEC, result >= 0 ? value : -1);
    if (result >= 0) {
        LogInfo(QStringLiteral("Script function \"") + UtilUnquote(name) + QStringLiteral("\" executed"));
        return;
    }
    if (result == -2)
        LogError(ScriptExecUsage() +
                 QStringLiteral(" first parameter not a function name or function unknown. Compare with valid command "
                                "syntax: \"Script.Exec(<funcname> [,<para1>, <para2>,...])\""));
    else
        LogError(ScriptExecUsage() + QLatin1Char(' ') + (scriptErrorTold_ = FormatScriptError()) +
                 QStringLiteral(". Check for valid command syntax: \"Script.Exec(<funcname> [,<para1>, <para2>,...])\""));
    ClearActionData(ID_SCRIPT_EXEC);
}
