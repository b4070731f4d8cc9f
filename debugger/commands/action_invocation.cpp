#include "action_invocation.h"

#include "action_table.h"
#include "app_log.h"
#include "command_console.h"
#include "gui_actions.h"
#include "msg_catalogue.h"
#include "text_util.h"

#include <QAction>
#include <QHash>

bool g_ScriptCallActive = false;

namespace {

QHash<int, qint64> g_ActionResults;
QHash<int, QByteArray> g_ActionResultData;
// Failed invocations with their error texts: kept when the console resets the
// action after printing the error, so that the caller can still read it.
QHash<int, QString> g_ActionFailures;

constexpr QChar kPunctuationSpace = QChar(0x2008);

QString WrongParameterCount() { return QString::fromUtf8(MSG_GetText(34, nullptr, 0)); }

QVariantList ValidArguments(std::initializer_list<const QVariant*> args) {
    QVariantList list;
    for (const QVariant* a : args)
        if (a->isValid()) list << *a;
    return list;
}

}  // namespace

void SetActionParameters(int id, const QStringList& arguments) {
    if (QAction* action = GetAction(id)) action->setData(arguments);
}

void SetActionArguments(int id, const QVariant& a1, const QVariant& a2, const QVariant& a3, const QVariant& a4,
                        const QVariant& a5, const QVariant& a6, const QVariant& a7, const QVariant& a8) {
    const CActionInfo& row = GetActionInfoRef(id);
    QStringList list;
    for (const QVariant& arg : ValidArguments({&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8})) {
        QString text = arg.toString();
        if (row.escapedArguments)
            text = UtilEscapeQuotes(text);
        else if (row.rawTextArguments)
            text = UtilUnquote(text);
        if (!row.rawTextArguments) text.remove(kPunctuationSpace);
        list << text;
    }
    SetActionParameters(id, list);
}

QStringList GetActionParameters(int id, QString* errorText) {
    QAction* action = GetAction(id);
    if (!action) return {};
    QStringList list = action->data().typeId() == QMetaType::QStringList ? action->data().toStringList() : QStringList();
    const CActionInfo& row = GetActionInfoRef(id);
    if (row.rawTextArguments) return list;
    if (row.escapedArguments) {
        bool reported = false;
        for (int i = 0; i < list.size(); ++i) {
            int pos = -1;
            QString offending;
            list[i] = UtilUnescapeQuotes(list[i], &pos, &offending);
            if (pos >= 0 && !reported && errorText) {
                *errorText = QStringLiteral("Invalid escaped character '%1' found in parameter %2 at position %3")
                                 .arg(offending)
                                 .arg(i + 1)
                                 .arg(pos + 1);
                reported = true;
            }
        }
        return list;
    }
    for (QString& text : list) text.remove(u'"');
    return list;
}

QString GetActionParameter(int id, QString* errorText) {
    QAction* action = GetAction(id);
    if (!action) {
        LogToFile(QStringLiteral("failed to get GUI element of action with ID %1").arg(id));
        return QString();
    }
    if (action->data().typeId() != QMetaType::QStringList) return QString();
    if (action->data().toStringList().size() == 1) {
        const QStringList list = GetActionParameters(id, errorText);
        return list.isEmpty() ? QString() : list.first();
    }
    ReportActionError(id, WrongParameterCount());
    return QString();
}

void ClearActionData(int id) {
    if (QAction* action = GetAction(id)) action->setData(0);
}

bool IsActionDataCleared(int id) {
    QAction* action = GetAction(id);
    return action && action->data().typeId() == QMetaType::Int && action->data().toInt() == 0;
}

void ResetActionInvocation(int id) {
    if (QAction* action = GetAction(id)) {
        action->setData(QVariant());
        action->setWhatsThis(QString());
    }
}

void ReportActionError(int id, const QString& text, const QString& detail) {
    QAction* action = GetAction(id);
    if (!action) return;
    const qsizetype n = GetActionParameters(id).size();
    if (n > 1 && !detail.isEmpty()) {
        QString t = text;
        if (t.endsWith(u'.')) t.chop(1);
        action->setWhatsThis(t + QStringLiteral(": ") + detail);
    } else {
        action->setWhatsThis(text);
    }
    if (text.isEmpty()) {
        g_ActionFailures.remove(id);
        SetActionResult(id, 0);
    } else {
        g_ActionFailures.insert(id, action->whatsThis());
        SetActionResult(id, -1);
    }
}

QString GetActionErrorText(int id) {
    QAction* action = GetAction(id);
    return action ? action->whatsThis() : QString();
}

void SetActionResult(int id, qint64 value) { g_ActionResults.insert(id, value); }
qint64 GetActionResult(int id) { return g_ActionResults.value(id, 0); }
void SetActionResultData(int id, const QByteArray& bytes) { g_ActionResultData.insert(id, bytes); }
QByteArray GetActionResultData(int id) { return g_ActionResultData.value(id); }
bool ActionFailed(int id) { return g_ActionFailures.contains(id); }
QString GetActionFailureText(int id) { return g_ActionFailures.value(id); }

void BeginActionInvocation(int id) {
    g_ActionFailures.remove(id);
    g_ActionResultData.remove(id);
    SetActionResult(id, 0);
}

namespace {
void (*g_RefreshAvailability)() = nullptr;
}  // namespace

void SetActionAvailabilityRefresh(void (*refresh)()) { g_RefreshAvailability = refresh; }

void RefreshActionAvailability() {
    static bool busy = false;
    if (!g_RefreshAvailability || busy) return;
    busy = true;
    g_RefreshAvailability();
    busy = false;
}

bool IsActionAvailable(int id) {
    QAction* action = GetAction(id);
    return action && action->property("kelvoAvailable").toBool();
}

int TriggerAction(int id) {
    // Ids outside the table, and the unused id, have no command to report.
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(kActionIdCount) || GetActionInfoRef(id).id != id) return -1;
    // A command marked unavailable may have become available by what the last
    // one did (a breakpoint set offers Break.ClearAll): asked again before refusing.
    if (!IsActionAvailable(id)) RefreshActionAvailability();
    if (!IsActionAvailable(id)) {
        const QString reason = GetActionUnavailableReason(id);
        g_ActionFailures.insert(id, reason.isEmpty() ? QStringLiteral("Command disabled")
                                                     : QStringLiteral("Command disabled: ") + reason);
        CCommandConsole::Instance()->PrintActionDisabled(id, reason);
        return -1;
    }
    g_ActionFailures.remove(id);
    g_ActionResultData.remove(id);  // the bytes of an earlier call are not this call's
    // A disabled QAction ignores trigger(); a command marked available still runs,
    // so its connected slots get the signal directly.
    QAction* action = GetAction(id);
    if (action->isEnabled())
        action->trigger();
    else
        emit action->triggered(action->isChecked());
    return 0;
}

ActionOutcome RunActionEx(int id, const QVariantList& arguments) {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(kActionIdCount)) return {};
    QStringList list;
    for (const QVariant& arg : arguments)
        if (arg.isValid()) list << arg.toString();
    if (!list.isEmpty()) SetActionParameters(id, list);
    if (TriggerAction(id) == -1) return {};
    return {!ActionFailed(id), GetActionResult(id), true};
}

qint64 RunAction(int id, const QVariant& a1, const QVariant& a2, const QVariant& a3, const QVariant& a4,
                 const QVariant& a5, const QVariant& a6, const QVariant& a7, const QVariant& a8) {
    return RunActionEx(id, ValidArguments({&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8})).value;
}

ActionOutcome ExecuteActionEx(int id, const QVariantList& arguments) {
    // Script calls nest (a script function run by Script.Exec calls commands):
    // the outer call is still a script call when the inner one returns.
    const bool outer = g_ScriptCallActive;
    g_ScriptCallActive = true;
    const ActionOutcome outcome = RunActionEx(id, arguments);
    g_ScriptCallActive = outer;
    return outcome;
}

qint64 ExecuteAction(int id, const QVariant& a1, const QVariant& a2, const QVariant& a3, const QVariant& a4,
                     const QVariant& a5, const QVariant& a6, const QVariant& a7, const QVariant& a8) {
    return ExecuteActionEx(id, ValidArguments({&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8})).value;
}

qint64 RunActionQuiet(int id, const QVariant& a1, const QVariant& a2, const QVariant& a3, const QVariant& a4,
                      const QVariant& a5, const QVariant& a6, const QVariant& a7, const QVariant& a8) {
    const bool saved = g_QuietActionCall;
    g_QuietActionCall = true;
    const qint64 result = RunAction(id, a1, a2, a3, a4, a5, a6, a7, a8);
    g_QuietActionCall = saved;
    return result;
}

QList<qint64> RunAvailableActions(const QList<int>& ids) {
    QList<qint64> results;
    for (int id : ids)
        if (IsActionAvailable(id)) results << RunAction(id);
    return results;
}

bool CheckActionInvocation(int id, int minimum) {
    if (!GetAction(id)) return true;
    const qsizetype n = GetActionParameters(id).size();
    const int p = GetParameterCount(id);
    const int lower = minimum == -1 ? p : minimum;
    if (lower <= n && n <= p) return true;
    ReportActionError(id, WrongParameterCount());
    return false;
}
