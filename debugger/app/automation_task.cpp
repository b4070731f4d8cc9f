#include "automation_task.h"

#include <QThread>

#include "cmdline_options.h"

namespace {
CAutomationTask* g_task = nullptr;
QThread* g_thread = nullptr;
constexpr quint16 kDefaultPort = 19200;
}  // namespace

CAutomationTask* CAutomationTask::GetInstance() {
    if (!g_task) g_task = new CAutomationTask;
    return g_task;
}

QThread* CAutomationTask::StartThread() {
    if (g_thread) return g_thread;
    CAutomationTask* task = GetInstance();
    g_thread = new QThread;
    task->moveToThread(g_thread);
    connect(g_thread, &QThread::started, task, &CAutomationTask::Init);
    g_thread->start(QThread::InheritPriority);
    return g_thread;
}

void CAutomationTask::StopThread() {
    if (!g_thread) return;
    g_thread->quit();
    g_thread->wait();
    delete g_task;  // its thread has ended: no event of it is pending anywhere
    g_task = nullptr;
    delete g_thread;
    g_thread = nullptr;
}

quint16 AutomationPortFromText(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok && value >= 1 && value <= 65535 ? quint16(value) : kDefaultPort;
}

void CAutomationTask::Init() {
    port_ = AutomationPortFromText(g_CmdLineOptions.automationPort);
    initialised_ = true;
}
