// The main window's commands that run external programs (Process.Exec,
// Process.ExecMonitor), through which projects start tools and the debugger
// starts its simulator. Each program runs as a CExternalTask on a thread of its
// own, from an argument vector; a monitored one reports its output lines to the
// log and its end back to the main window.

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "call_format.h"
#include "command_frame.h"
#include "external_task.h"
#include "file_finder.h"
#include "main_window.h"
#include "msg_catalogue.h"
#include "script_target_access.h"

namespace {

constexpr qint64 kMaxTimeoutMs = 3600000;

// The thread a task runs on; it ends with the task's Finished and deletes itself.
// At its end the task moves back to the GUI thread, which deletes it: the
// pointer that Finished carries there stays valid until then.
QThread* TaskThread(CExternalTask* task) {
    auto* thread = new QThread;
    task->moveToThread(thread);
    QObject::connect(thread, &QThread::started, task, &CExternalTask::Run);
    QThread* gui = QCoreApplication::instance()->thread();
    QObject::connect(
        task, &CExternalTask::Finished, task, [gui](CExternalTask* t) { t->moveToThread(gui); },
        Qt::DirectConnection);
    QObject::connect(task, &CExternalTask::Finished, thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    return thread;
}

// A detached start does not learn whether the program ran: a program that is
// no executable file (a name is looked up in PATH) cannot start, and says so now.
bool ProgramCanStart(const QString& command) {
    if (!command.contains(QLatin1Char('/'))) return !QStandardPaths::findExecutable(command).isEmpty();
    const QFileInfo info(command);
    return info.isFile() && info.isExecutable();
}

}  // namespace

void CMainWindow::OnActionProcessExecTriggered() { ExecCommand(ID_PROCESS_EXEC, false); }

void CMainWindow::OnActionProcessExecMonitorTriggered() { ExecCommand(ID_PROCESS_EXEC_MONITOR, true); }

void CMainWindow::ExecCommand(int id, bool withMonitorFlag) {
    if (!CheckActionInvocation(id, withMonitorFlag ? 4 : 3)) return;
    QString escapeError;
    const QStringList arguments = GetActionParameters(id, &escapeError);
    if (!escapeError.isEmpty()) LogWarning(GetCommandUsage(id) + QStringLiteral(" - ") + escapeError);
    const QString command = arguments.value(0), argumentText = arguments.value(1), timeoutText = arguments.value(2);
    const int timeout = timeoutText.toInt(nullptr, 10);
    const int monitorValue = withMonitorFlag ? arguments.value(3).toInt(nullptr, 10) : 0;
    if (quint32(timeout) > quint32(kMaxTimeoutMs)) {
        ReportActionError(id, CatalogueMessage(35), timeoutText);
        return;
    }
    // A project script starts programs only from a project the user trusts.
    if (!ProjectTrust_Allow(QStringLiteral("start the program \"%1\"").arg(command))) {
        ReportActionError(id, QStringLiteral("Process not started: ") + ProjectTrust_RefusalText());
        return;
    }
    const bool monitor = withMonitorFlag ? monitorValue > 0 : timeout != 0;
    const int result = StartExternalTask(CFileFinder::ExpandPath(command), CFileFinder::ExpandPath(argumentText),
                                         timeout, monitor);
    if (result == -1) {
        ReportActionError(id, QString::fromUtf8(MSG_GetText(100, nullptr, 0, command.toUtf8().constData())));
        return;
    }
    if (result == -2) {
        ReportActionError(id, QString::fromUtf8(MSG_GetText(101, nullptr, 0, command.toUtf8().constData(),
                                                            argumentText.toUtf8().constData(), timeout)));
        return;
    }
    if (withMonitorFlag)
        SetActionArguments(id, command, argumentText, timeoutText, arguments.value(3));
    else
        SetActionArguments(id, command, argumentText, timeoutText);
    SetActionResult(id, result);
}

int CMainWindow::StartExternalTask(const QString& command, const QString& arguments, int timeoutMs, bool monitor) {
    return timeoutMs != 0 ? RunExternalTaskAndWait(command, arguments, timeoutMs, monitor)
                          : StartExternalTaskDetached(command, arguments, monitor);
}

int CMainWindow::StartExternalTaskDetached(const QString& command, const QString& arguments, bool monitor) {
    if (!ProgramCanStart(command)) return -1;
    auto* task = new CExternalTask(command, arguments,
                                   monitor ? CExternalTask::MonitorCaptured : CExternalTask::StartOnly);
    QThread* thread = TaskThread(task);
    if (monitor) {
        // The end is queued to this thread; the window may have deleted the
        // task (StopTasks) before the notice arrives.
        connect(task, &CExternalTask::Finished, this, [this, p = QPointer<CExternalTask>(task)] {
            if (p) OnTaskFinished(p);
        });
        connect(task, &CExternalTask::StdOutReceived, this, &CMainWindow::OnTaskReceivedStdOut);
        connect(task, &CExternalTask::StdErrReceived, this, &CMainWindow::OnTaskReceivedStdErr);
        tasks_.append(task);
    } else {
        connect(task, &CExternalTask::Finished, task, &QObject::deleteLater);
    }
    thread->start(QThread::currentThread()->priority());
    return 0;
}

int CMainWindow::RunExternalTaskAndWait(const QString& command, const QString& arguments, int timeoutMs,
                                        bool monitor) {
    auto* task = new CExternalTask(command, arguments,
                                   monitor ? CExternalTask::MonitorCaptured : CExternalTask::MonitorUncaptured);
    QThread* thread = TaskThread(task);
    if (monitor) {
        connect(task, &CExternalTask::Finished, this, &CMainWindow::OnTaskWaitedFinished);
        connect(task, &CExternalTask::StdOutReceived, this, &CMainWindow::OnTaskReceivedStdOut);
        connect(task, &CExternalTask::StdErrReceived, this, &CMainWindow::OnTaskReceivedStdErr);
    } else {
        connect(task, &CExternalTask::Finished, this, [](CExternalTask* t) { t->state = CExternalTask::Done; });
    }
    thread->start(QThread::currentThread()->priority());
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    int result;
    for (;;) {
        if (QDateTime::currentMSecsSinceEpoch() - start > timeoutMs || g_MainWindowClosing) {
            task->abortRequest = true;
            result = -2;
            break;
        }
        if (task->state == CExternalTask::Done) {
            result = task->exitCode;
            break;
        }
        ProcessEventsBriefly();
    }
    // An aborted task is deleted once it has stopped its program and said so.
    disconnect(task, &CExternalTask::Finished, this, nullptr);
    connect(task, &CExternalTask::Finished, this, [p = QPointer<CExternalTask>(task)] {
        if (p) p->deleteLater();
    });
    if (task->state == CExternalTask::Done) task->deleteLater();
    return result;
}

void CMainWindow::OnTaskReceivedStdOut(QString text) {
    LogMessage(text.toLocal8Bit().constData(), MSG_SRC_STO | MSG_TO_ALL | MSG_INFO);
}

void CMainWindow::OnTaskReceivedStdErr(QString text) {
    LogMessage(text.toLocal8Bit().constData(), MSG_SRC_STE | MSG_TO_ALL | MSG_INFO);
}

void CMainWindow::OnTaskFinished(CExternalTask* task) {
    if (!task) return;
    tasks_.removeOne(task);
    task->state = CExternalTask::Done;
    task->deleteLater();
}

void CMainWindow::OnTaskWaitedFinished(CExternalTask* task) {
    if (!task) return;
    tasks_.removeOne(task);
    task->state = CExternalTask::Done;
}

void CMainWindow::StopTasks() {
    // Stop() runs on each task's own thread and waits for the program's end;
    // then the thread ends too.
    // The window deletes them itself: their queued ends would come too late.
    const QList<CExternalTask*> tasks = tasks_;
    tasks_.clear();
    for (CExternalTask* task : tasks) {
        disconnect(task, &CExternalTask::Finished, this, nullptr);
        QThread* thread = task->thread();
        task->Stop();
        if (thread == QThread::currentThread() || thread->wait(5000)) delete task;
    }
}
