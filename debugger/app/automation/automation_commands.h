#pragma once
/// The GUI side of the automation port: commands received on the socket run
/// in the console one after another, each as a scripted command (no modal box
/// or dialog opens for it), and never inside another event loop: while a
/// modal dialog of the user is open, or while an earlier command still runs,
/// they wait. A session start, and a project's open with its load script, are
/// waited for without a nested event loop, so the user's own input goes on.
/// Every console print goes back to the client; the statements of a client that
/// is gone are not run, those of a client that only ended its input run, and
/// their output reaches it before the port closes.

#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QString>

class CConsoleWindow;
class QTimer;

class CAutomationCommandRunner : public QObject {
    Q_OBJECT
public:
    /// Connects the automation task and `console` both ways (once per process)
    /// and releases the commands the task held until now.
    static void Connect(CConsoleWindow* console);

    explicit CAutomationCommandRunner(CConsoleWindow* console);
    /// Commands waiting to run.
    qsizetype Pending() const { return queue_.size(); }

public slots:
    void Enqueue(const QString& command);
    /// A line the port refused: its report is printed in the console (and so
    /// reaches the client) in its place among the commands.
    void EnqueueReport(const QString& report);
    /// The client went away: what it sent and has not run yet is not run.
    void DropQueued();

private:
    void RunNext();
    /// A command whose one wait is the start-up holds the queue until the
    /// start-up is over (a failure printed as its error line); File.Open of a
    /// project until the project is open and its load script has run.
    void PollAwaited();
    /// Debug.Reset holds the queue until its initial operation is done and,
    /// when that runs to the break-at symbol, until the target halts.
    void PollReset();
    /// The waiting command is done (its error line first, when given): the
    /// next statement may run.
    void EndAwaited(const QString& error = QString());

    struct Item {
        QString text;
        bool report;
    };
    CConsoleWindow* console_;
    QQueue<Item> queue_;
    bool running_ = false;
    QTimer* retry_ = nullptr;
    QTimer* awaitPoll_ = nullptr;
    QElapsedTimer awaitClock_;
    int awaitedCommand_ = -1;  // ID_FILE_OPEN: a project's open; ID_DEBUG_RESET; else a start-up command
    quint32 awaitedResetFailures_ = 0;  // the refused resets before the awaited one
};
