#include "automation_task.h"

#include "app_identity.h"
#include "app_log.h"
#include "automation_peer.h"
#include "cmdline_options.h"
#include "sys_ip.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <utility>
#include <unistd.h>

namespace {
CAutomationTask* g_task = nullptr;
QThread* g_thread = nullptr;
constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1, host byte order
constexpr int kPollIntervalMs = 10;
constexpr uint32_t kReceiveChunk = 4095;

QByteArray WireText(const QString& text) {
    QString crlf = text;
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return crlf.toUtf8();
}

// How the port's start went goes to standard error as well as to the log: a
// program that starts Kelvo to drive it connects once it reads the listening line.
void ReportStart(const QString& text, bool failed) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (failed)
        LogError(text);
    else
        LogInfo(text);
}
}  // namespace

CAutomationTask::CAutomationTask() = default;

CAutomationTask* CAutomationTask::GetInstance() {
    if (!g_task) g_task = new CAutomationTask;
    return g_task;
}

QThread* CAutomationTask::StartThread() {
    if (g_thread) return g_thread;
    CAutomationTask* task = GetInstance();
    g_thread = new QThread;
    g_thread->setObjectName(QStringLiteral("Automation"));
    task->moveToThread(g_thread);
    connect(g_thread, &QThread::started, task, &CAutomationTask::Init);
    g_thread->start(QThread::InheritPriority);
    return g_thread;
}

void CAutomationTask::StopThread() {
    if (!g_thread) return;
    QMetaObject::invokeMethod(g_task, &CAutomationTask::Deinit, Qt::BlockingQueuedConnection);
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
    return ok && value >= 1 && value <= 65535 ? quint16(value) : 0;
}

void CAutomationTask::Init() {
    const QString option = g_CmdLineOptions.automationPort;
    state_ = AUTOMATION_STOPPED;
    if (!option.isEmpty()) {
        port_ = AutomationPortFromText(option);
        if (port_ == 0) {
            startError_ = QStringLiteral("Automation port: \"%1\" is not a port number (1 to 65535); the port stays closed")
                              .arg(option);
        } else {
            SYS_IP_Init();
            listenSocket_ = SYS_IP_OpenTCP();
            if (listenSocket_ < 0 || SYS_IP_SetNonBlocking(listenSocket_) != 0 ||
                SYS_IP_Listen(listenSocket_, kLoopback, port_, 1) != 0) {
                startError_ = QStringLiteral("Automation port: cannot listen on 127.0.0.1:%1 (%2); the port stays closed")
                                  .arg(port_)
                                  .arg(QString::fromLocal8Bit(strerror(errno)));
                if (listenSocket_ >= 0) SYS_IP_Close(listenSocket_);
                listenSocket_ = -1;
            } else {
                state_ = AUTOMATION_WAITING;
                listening_ = true;
                timer_ = new QTimer(this);
                timer_->setInterval(kPollIntervalMs);
                connect(timer_, &QTimer::timeout, this, &CAutomationTask::HandleStateMachine);
                timer_->start();
                ReportStart(QStringLiteral("Automation port: listening on 127.0.0.1:%1").arg(port_), false);
            }
        }
        if (!startError_.isEmpty()) ReportStart(startError_, true);
    }
    initialised_ = true;
}

void CAutomationTask::HandleStateMachine() {
    switch (state_) {
    case AUTOMATION_WAITING: AcceptClient(); break;
    case AUTOMATION_CONNECTED:
        if (!inputEnded_) ReceiveCommands();
        if (state_ == AUTOMATION_CONNECTED) FlushOutput();
        if (state_ == AUTOMATION_CONNECTED && inputEnded_) FinishEndedInput();
        break;
    case AUTOMATION_GONE: CloseClient(); break;
    default: break;
    }
}

void CAutomationTask::CloseClient() {
    SYS_IP_Close(clientSocket_);
    clientSocket_ = -1;
    reader_.Reset();
    output_.clear();
    heldCommands_.clear();
    inputEnded_ = false;
    stalledSince_.invalidate();
    state_ = AUTOMATION_WAITING;
    emit ClientGone();  // behind every statement it handed on: those are dropped, not run
}

void CAutomationTask::AcceptClient() {
    const int client = SYS_IP_AcceptTimeout(listenSocket_, 0);
    if (client < 0) return;
    const long uid = AutomationPeerUid(client, ReadTcpTable());
    if (uid != long(geteuid())) {
        SYS_IP_Close(client);
        LogWarning(QStringLiteral("Automation port: refused a client of another user (uid %1)").arg(uid));
        return;
    }
    clientSocket_ = client;
    SYS_IP_SetNonBlocking(clientSocket_);
    reader_.Reset();
    output_ = WireText(QStringLiteral("Tolvan Kelvo - The Holvex Debugger ") + GetVersionString() + QLatin1Char('\n'));
    state_ = AUTOMATION_CONNECTED;
    FlushOutput();
}

bool CAutomationTask::ReadingPaused() {
    const bool onOutput = output_.size() > kPauseQueuedOutput;
    if (!onOutput) stalledSince_.invalidate();
    if (!onOutput && inFlight_ < kMaxStatementsInFlight) return false;
    // Nothing more is read: a client whose connection broke is seen by its reset, not its
    // end of data (one that only shut down its sending side is served to the end).
    if (SYS_IP_ConnectionBroken(clientSocket_)) {
        state_ = AUTOMATION_GONE;
        return true;
    }
    if (onOutput) {
        if (!stalledSince_.isValid()) stalledSince_.start();
        if (stalledSince_.elapsed() >= kStalledClientMs && SYS_IP_WaitReadable(clientSocket_, 0) > 0)
            DropClient(QStringLiteral("it sends statements but does not read their output"));
    }
    return true;
}

void CAutomationTask::ReceiveCommands() {
    char buffer[kReceiveChunk];
    for (;;) {
        if (ReadingPaused()) return;
        const int count = SYS_IP_Receive(clientSocket_, buffer, sizeof buffer);
        if (count == -2) return;  // nothing more for now
        if (count == 0) {
            // The client sent its last line and may still read: what it sent runs and its
            // output goes out before the socket is closed.
            inputEnded_ = true;
            return;
        }
        if (count < 0) {
            state_ = AUTOMATION_GONE;
            return;
        }
        QList<CAutomationLineReader::Line> lines;
        const CAutomationLineReader::Verdict verdict = reader_.Feed(buffer, count, lines);
        for (const CAutomationLineReader::Line& line : lines) Deliver(line);
        if (verdict != CAutomationLineReader::Verdict::Ok) {
            DropClient(QString::fromLatin1(CAutomationLineReader::VerdictText(verdict)));
            return;
        }
    }
}

void CAutomationTask::Deliver(const CAutomationLineReader::Line& line) {
    if (!receiverReady_) {
        if (heldCommands_.size() < kMaxHeldCommands)
            heldCommands_ << line;  // no console yet: kept, not lost
        else
            DropClient(QStringLiteral("too many commands before the console was ready"));
        return;
    }
    // A refused line is told to the client where it came, between the
    // outputs of the commands around it.
    ++inFlight_;
    if (line.refusal.isEmpty())
        emit CommandReceivedOnSocket(line.text);
    else
        emit LineRefusedOnSocket(QStringLiteral("Automation port: %1; the line was not run: \"%2\"")
                                     .arg(line.refusal, line.text));
}

void CAutomationTask::SetReceiverReady() {
    receiverReady_ = true;
    const QList<CAutomationLineReader::Line> held = std::exchange(heldCommands_, {});
    for (const CAutomationLineReader::Line& line : held) Deliver(line);
}

void CAutomationTask::SendToSocket(const QString& text) {
    if (state_ != AUTOMATION_CONNECTED) return;
    output_ += WireText(text);
    if (output_.size() > kMaxQueuedOutput) {
        DropClient(QStringLiteral("it does not read what it is sent"));
        return;
    }
    FlushOutput();
}

void CAutomationTask::FlushOutput() {
    while (!output_.isEmpty()) {
        const int sent = SYS_IP_Send(clientSocket_, output_.constData(), uint32_t(output_.size()));
        if (sent == -2) return;  // the rest goes on a later tick, in order
        if (sent < 0) {
            state_ = AUTOMATION_GONE;
            return;
        }
        output_.remove(0, sent);
        if (stalledSince_.isValid()) stalledSince_.restart();  // it reads: not stalled
    }
}

void CAutomationTask::FinishEndedInput() {
    if (output_.isEmpty()) {
        stalledSince_.invalidate();
        if (inFlight_ == 0 && heldCommands_.isEmpty()) state_ = AUTOMATION_GONE;  // all it sent is done
        return;
    }
    // A client that stopped sending must still take its output within the same time as
    // one paused on its output; otherwise it would hold the port from the next client.
    if (!stalledSince_.isValid())
        stalledSince_.start();
    else if (stalledSince_.elapsed() >= kStalledClientMs)
        DropClient(QStringLiteral("it does not read what it is sent"));
}

void CAutomationTask::DropClient(const QString& why) {
    LogWarning(QStringLiteral("Automation port: client dropped: ") + why);
    state_ = AUTOMATION_GONE;
}

void CAutomationTask::Deinit() {
    if (timer_) timer_->stop();
    if (clientSocket_ >= 0) SYS_IP_Close(clientSocket_);
    if (listenSocket_ >= 0) SYS_IP_Close(listenSocket_);
    clientSocket_ = listenSocket_ = -1;
    listening_ = false;
    state_ = AUTOMATION_STOPPED;
}
