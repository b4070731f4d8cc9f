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
                if (id == ID_DEBUG_RESET && !ActionFailed(id)) {
                    // Its wait is no row's: a script runs it through DebugReset.
                    if (!WaitForResetDone(resetFailures))
                        CCommandConsole::Instance()->PrintError(FormatCommandCall(GetActionInfo(id)),
                                                                QStringLiteral("reset failed"));
                } else if (id >= 0 && !ActionFailed(id)) {
                    // The start-up and a project's open are waited for from the
                    // event loop: the user's input (a Halt, a Stop, a menu) goes
                    // on meanwhile, and the project's load runs from it.
                    if (HAPI::WaitsOnlyForStartup(id) || (id == ID_FILE_OPEN && CMainWindow::ProjectOpenPending())) {
                        awaitedCommand_ = id;
                        awaitClock_.start();
                        awaitPoll_->start();
                        return;  // still running: the next command waits
                    }
                    HAPI::WaitAfterCommand(id);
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
    // Read once: the state flips on the way (a semihosting stop before main is settled
    // until its service resumes the target), and a second reading that found the
    // start-up pending again would report a time-out that never happened.
    const bool pending = IsDebugSessionStartupPending();
    if (pending && awaitClock_.elapsed() <= kDebugSessionStartupTimeoutMs && !g_MainWindowClosing) return;
    {
        Unattended::CScriptedCommandScope scripted;
        if (pending || StartupOutcome() < 0) {
            const QString reason = pending ? QStringLiteral("timed out") : StartupFailure();
            const QString statement = FormatCommandCall(GetActionInfo(awaitedCommand_));
            const QString error = QStringLiteral("start-up failed: ") + reason;
            CCommandConsole::Instance()->PrintError(statement, error);
            // After an unattended run the log is what is read.
            LogToFile(CCommandConsole::FormatError(statement, error));
        }
    }
    EndAwaited();
}

void CAutomationCommandRunner::EndAwaited() {
    awaitPoll_->stop();
    running_ = false;
    StatementDone();
    RunNext();
}
