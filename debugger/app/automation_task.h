#pragma once
/// `CAutomationTask`: the automation server, which runs on a thread of its own.
/// It takes its port from the command line when its thread starts; it does not
/// listen yet (a remote-control server must not accept commands before it can
/// check who sends them).

#include <QObject>

#include <atomic>

class QThread;

class CAutomationTask : public QObject {
    Q_OBJECT
public:
    /// The one task, created on first use (not listening).
    static CAutomationTask* GetInstance();
    /// Moves the task to a new thread whose start runs Init(); returns the thread.
    static QThread* StartThread();
    /// Ends the task's thread and waits for it (shut-down).
    static void StopThread();

    /// The port the server is meant for: the `port` option, 19200 without one.
    quint16 Port() const { return port_; }
    bool IsInitialised() const { return initialised_; }
    bool IsListening() const { return false; }

public slots:
    void Init();

private:
    CAutomationTask() = default;
    std::atomic<quint16> port_{19200};
    std::atomic<bool> initialised_{false};
};

/// The port of a `port` option text: unsigned decimal 1..65535, else 19200.
quint16 AutomationPortFromText(const QString& text);
