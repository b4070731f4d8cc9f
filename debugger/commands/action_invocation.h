#pragma once
/// The protocol by which a command runs with arguments and returns a result,
/// whatever route triggered it (menu, shortcut, console, script, other windows).
/// Arguments travel as texts in the linked QAction's data(), the error text in
/// its whatsThis(), results in process-wide tables by action id. Everything
/// runs on the GUI thread; invocations of different actions may nest.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

/// Process-wide: true while ExecuteAction runs an action (script calls).
extern bool g_ScriptCallActive;

/// A command's outcome with success carried apart from the value, so that a
/// value that happens to be -1 (a 64-bit read of all ones, or a 32-bit one
/// narrowed to int) is never taken for a failure.
struct ActionOutcome {
    bool ok = false;
    qint64 value = -1;
    bool ran = false;  ///< the action was triggered (it was there and available)
};

// Arguments and their normalisation.
void SetActionParameters(int id, const QStringList& arguments);
void SetActionArguments(int id, const QVariant& a1 = {}, const QVariant& a2 = {}, const QVariant& a3 = {},
                        const QVariant& a4 = {}, const QVariant& a5 = {}, const QVariant& a6 = {},
                        const QVariant& a7 = {}, const QVariant& a8 = {});
QStringList GetActionParameters(int id, QString* errorText = nullptr);
QString GetActionParameter(int id, QString* errorText = nullptr);
void ClearActionData(int id);
bool IsActionDataCleared(int id);
void ResetActionInvocation(int id);

// Errors and results.
void ReportActionError(int id, const QString& text, const QString& detail = QString());
QString GetActionErrorText(int id);
void SetActionResult(int id, qint64 value);
qint64 GetActionResult(int id);
void SetActionResultData(int id, const QByteArray& bytes);
QByteArray GetActionResultData(int id);
/// Whether the last invocation of `id` failed (an error was reported, or the
/// action could not be triggered). Cleared when the action is triggered again.
bool ActionFailed(int id);
/// The error text of the last invocation of `id` when it failed, else empty.
/// Unlike GetActionErrorText it outlives the console's reset of the action
/// after printing the error, so callers of RunAction read it afterwards.
QString GetActionFailureText(int id);
/// Marks the start of an invocation: no failure, result 0.
void BeginActionInvocation(int id);

// Running.
bool IsActionAvailable(int id);
/// Installed by the application: brings the availability of the commands up to
/// date with the session (a breakpoint just set offers Break.ClearAll).
void SetActionAvailabilityRefresh(void (*refresh)());
/// Runs the installed refresh (once at a time); nothing without one.
void RefreshActionAvailability();
int TriggerAction(int id);
qint64 RunAction(int id, const QVariant& a1 = {}, const QVariant& a2 = {}, const QVariant& a3 = {},
                 const QVariant& a4 = {}, const QVariant& a5 = {}, const QVariant& a6 = {},
                 const QVariant& a7 = {}, const QVariant& a8 = {});
/// RunAction with the outcome carried apart from the value.
ActionOutcome RunActionEx(int id, const QVariantList& arguments = {});
qint64 ExecuteAction(int id, const QVariant& a1 = {}, const QVariant& a2 = {}, const QVariant& a3 = {},
                     const QVariant& a4 = {}, const QVariant& a5 = {}, const QVariant& a6 = {},
                     const QVariant& a7 = {}, const QVariant& a8 = {});
/// ExecuteAction with the outcome carried apart from the value.
ActionOutcome ExecuteActionEx(int id, const QVariantList& arguments = {});
qint64 RunActionQuiet(int id, const QVariant& a1 = {}, const QVariant& a2 = {}, const QVariant& a3 = {},
                      const QVariant& a4 = {}, const QVariant& a5 = {}, const QVariant& a6 = {},
                      const QVariant& a7 = {}, const QVariant& a8 = {});
QList<qint64> RunAvailableActions(const QList<int>& ids);
/// True when the stored argument count fits the prototype (`minimum` -1: all
/// parameters required); else reports "Wrong parameter count." and returns false.
bool CheckActionInvocation(int id, int minimum = -1);
