#include "automation_commands.h"

#include "action_api.h"
#include "action_ids.h"
#include "action_invocation.h"
#include "action_table.h"
#include "app_log.h"
#include "automation_task.h"
#include "call_format.h"
#include "command_console.h"
#include "console_window.h"
#include "device.h"
#include "main_window.h"
#include "script_target_access.h"
#include "unattended_gate.h"

#include <QApplication>
#include <QTimer>

namespace {
constexpr int kModalRetryMs = 50;
constexpr int kStartupPollMs = 5;
// A project's open waits for a session's stop at most this long, and its scripts
// end within their own limits.
constexpr int kProjectOpenTimeoutMs = 60000;
}  // namespace

void CAutomationCommandRunner::Connect(CConsoleWindow* console) {
    static CAutomationCommandRunner* runner = nullptr;
    if (runner || !console) return;
    runner = new CAutomationCommandRunner(console);
    CAutomationTask* task = CAutomationTask::GetInstance();
    connect(task, &CAutomationTask::CommandReceivedOnSocket, runner, &CAutomationCommandRunner::Enqueue,
            Qt::QueuedConnection);
    connect(task, &CAutomationTask::LineRefusedOnSocket, runner, &CAutomationCommandRunner::EnqueueReport,
            Qt::QueuedConnection);
    connect(task, &CAutomationTask::ClientGone, runner, &CAutomationCommandRunner::DropQueued, Qt::QueuedConnection);
    connect(console, &CConsoleWindow::PrintedToConsole, task, &CAutomationTask::SendToSocket, Qt::QueuedConnection);
    QMetaObject::invokeMethod(task, &CAutomationTask::SetReceiverReady, Qt::QueuedConnection);
    if (const QString error = task->StartError(); !error.isEmpty())
        CConsoleWindow::AddText(error, CONSOLE_ERROR);
}

CAutomationCommandRunner::CAutomationCommandRunner(CConsoleWindow* console) : QObject(console), console_(console) {
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    retry_->setInterval(kModalRetryMs);
    connect(retry_, &QTimer::timeout, this, &CAutomationCommandRunner::RunNext);
    awaitPoll_ = new QTimer(this);
    awaitPoll_->setInterval(kStartupPollMs);
    connect(awaitPoll_, &QTimer::timeout, this, &CAutomationCommandRunner::PollAwaited);
}

void CAutomationCommandRunner::Enqueue(const QString& command) {
    queue_.enqueue({command, false});
    RunNext();
}

void CAutomationCommandRunner::EnqueueReport(const QString& report) {
    queue_.enqueue({report, true});
    RunNext();
}

namespace {
// Queued behind the prints the statement made, which go to the socket first.
void StatementDone() {
    QMetaObject::invokeMethod(CAutomationTask::GetInstance(), &CAutomationTask::StatementTaken, Qt::QueuedConnection);
}
}  // namespace

void CAutomationCommandRunner::DropQueued() {
    for (qsizetype n = queue_.size(); n > 0; --n) StatementDone();
    queue_.clear();
}

void CAutomationCommandRunner::RunNext() {
    // A command that spins an event loop (a wait) must not let the next one in.
    if (running_) return;
    while (!queue_.isEmpty()) {
        if (QApplication::activeModalWidget()) {
            retry_->start();  // the user's dialog first; never run inside its loop
            return;
        }
        const Item item = queue_.dequeue();
        if (item.report) {
            CConsoleWindow::AddText(item.text, CONSOLE_ERROR);
            StatementDone();
            continue;
        }
        const QString& command = item.text;
        running_ = true;
        {
            Unattended::CScriptedCommandScope scripted;
            const quint32 resetFailures = ResetFailureCount();
            // A client goes on with its next line once the command has done
            // what a script's call of it would have waited for.
            if (console_->ExecuteCommand(command) == 1) {
                const int id = CCommandConsole::Instance()->LastTriggeredAction();
                // The start-up, a reset and a project's open are waited for from
                // the event loop: the user's input (a Halt, a Stop, a menu) goes
                // on meanwhile, and the project's load runs from it.
                if (id >= 0 && !ActionFailed(id) &&
                    (id == ID_DEBUG_RESET || HAPI::WaitsOnlyForStartup(id) ||
                     (id == ID_FILE_OPEN && CMainWindow::ProjectOpenPending()))) {
                    awaitedCommand_ = id;
                    awaitedResetFailures_ = resetFailures;
                    awaitClock_.start();
                    awaitPoll_->start();
                    return;  // still running: the next command waits
                }
                if (id >= 0 && !ActionFailed(id)) {
                    HAPI::WaitAfterCommand(id);
                    // A step or a run-to whose stop did not come within its wait: said,
                    // so that the client does not take the running target for the stop.
                    if (HAPI::WaitsForStop(id) && !IsHaltTakenUp() && CDevice::GetInstance()->connected)
                        CCommandConsole::Instance()->PrintError(
                            FormatCommandCall(GetActionInfo(id)),
                            QStringLiteral("the target has not stopped within %1 s; it still runs")
                                .arg(kStoppedTimeoutMs / 1000));
                }
            }
        }
        running_ = false;
        StatementDone();
    }
}

void CAutomationCommandRunner::PollAwaited() {
    if (awaitedCommand_ == ID_FILE_OPEN) {
        if (CMainWindow::ProjectOpenPending() && awaitClock_.elapsed() <= kProjectOpenTimeoutMs && !g_MainWindowClosing)
            return;
        EndAwaited();
        return;
    }
    if (awaitedCommand_ == ID_DEBUG_RESET) {
        PollReset();
        return;
    }
    // Read once: the state flips on the way (a semihosting stop before main is settled
    // until its service resumes the target), and a second reading that found the
    // start-up pending again would report a time-out that never happened.
    const bool pending = IsDebugSessionStartupPending();
    if (pending && awaitClock_.elapsed() <= kDebugSessionStartupTimeoutMs && !g_MainWindowClosing) return;
    QString error;
    if (pending)
        error = QStringLiteral("start-up failed: timed out: the target did not halt within %1 s")
                    .arg(kDebugSessionStartupTimeoutMs / 1000);
    else if (StartupOutcome() < 0)
        error = QStringLiteral("start-up failed: ") + StartupFailure();
    EndAwaited(error);
}

void CAutomationCommandRunner::PollReset() {
    const bool refused = ResetFailureCount() != awaitedResetFailures_;
    const bool late = awaitClock_.elapsed() > kResetTimeoutMs || g_MainWindowClosing;
    if (!refused && !InitialProgramOpComplete()) {
        if (!late) return;
        EndAwaited(QStringLiteral("reset failed"));
        return;
    }
    if (refused) {
        EndAwaited(QStringLiteral("reset failed"));
        return;
    }
    // The initial operation's resume (a break at a symbol runs there) is taken
    // up, and its halt awaited: the next statement acts where the reset's run stops.
    DeliverInitialOperation();
    if (AwaitingInitialRunHalt() && CDevice::GetInstance()->connected) {
        if (!late) return;
        EndAwaited(QStringLiteral("reset failed: timed out: the target did not halt within %1 s")
                       .arg(kResetTimeoutMs / 1000));
        return;
    }
    EndAwaited();
}

void CAutomationCommandRunner::EndAwaited(const QString& error) {
    awaitPoll_->stop();
    if (!error.isEmpty()) {
        Unattended::CScriptedCommandScope scripted;
        const QString statement = FormatCommandCall(GetActionInfo(awaitedCommand_));
        CCommandConsole::Instance()->PrintError(statement, error);
        // After an unattended run the log is what is read.
        LogToFile(CCommandConsole::FormatError(statement, error));
    }
    running_ = false;
    StatementDone();
    RunNext();
}
