#pragma once
/// The console's side of the invocation protocol: it listens to the windows'
/// ActionTriggered/ActionPerformed signals, echoes performed commands as call
/// statements, prints their errors, resets their invocation state, and runs
/// typed commands. The console window shows what it prints (Output); the
/// automation port hands its commands to ExecuteCommand.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;

/// Message classes of console lines.
enum ConsoleMessageClass { kConsoleCommand = 12, kConsoleError = 14 };

class CCommandConsole : public QObject {
    Q_OBJECT
public:
    /// The one instance, created without parent on first use.
    static CCommandConsole* Instance();

    /// Connects `window`'s ActionTriggered(QAction*) and ActionPerformed(QAction*)
    /// signals to this console, once per window.
    void AddCommandListener(QObject* window);
    void RemoveCommandListener(QObject* window);
    /// The listening windows in the order they were added (null once a window went away).
    const QList<QPointer<QObject>>& CommandListeners() const { return listeners_; }

    /// "<name>: Command disabled", and the reason the action gives, if any: the
    /// name of the command a statement's text calls.
    void PrintCommandDisabled(const QString& command, const QString& reason = QString());
    /// The same for the command of an action id (GetCommandTitle).
    void PrintActionDisabled(int id, const QString& reason);
    /// The echo of a call statement with a result and its data bytes.
    static QString FormatEcho(const QString& statement, bool echoResult, bool failed, qint64 result,
                              const QByteArray& data);
    /// "<statement without ';'>: <error>" (an unknown command gets the hint how to
    /// list the commands).
    static QString FormatError(const QString& statement, const QString& error);
    /// FormatError's text as an error line.
    void PrintError(const QString& statement, const QString& error);

public slots:
    void OnActionTriggered(QAction* action);
    void OnActionPerformed(QAction* action);
    /// Runs a typed or received command: 1 run, 0 not resolved, 2 disabled.
    int ExecuteCommand(const QString& text);
    /// The action the last ExecuteCommand triggered, -1 when it triggered none.
    int LastTriggeredAction() const { return lastTriggered_; }

signals:
    /// One console line in a message class.
    void Output(const QString& text, int messageClass);

private:
    CCommandConsole() = default;
    void Print(const QString& text, int messageClass) { emit Output(text, messageClass); }
    void PrintDisabled(const QString& name, const QString& reason);

    QList<QPointer<QObject>> listeners_;
    int lastTriggered_ = -1;
};
