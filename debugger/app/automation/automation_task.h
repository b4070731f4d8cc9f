#pragma once
/// `CAutomationTask`: the automation port, through which one local program
/// drives the debugger as if typing into its console. It runs on a thread of
/// its own and polls its sockets from a 10 ms timer. It listens only when the
/// `port` option is given, only on 127.0.0.1, and serves only clients of the
/// same user as the debugger. Wire format: the server sends a banner line and
/// then every console print (UTF-8, CR LF line ends); the client sends command
/// lines ended by LF.

#include "automation_lines.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class QThread;
class QTimer;

/// The states of the server.
enum AutomationState : int {
    AUTOMATION_WAITING = 0,    ///< listening for a client
    AUTOMATION_CONNECTED = 1,  ///< a client is served
    AUTOMATION_GONE = 2,       ///< the client went away: closed on the next tick
    AUTOMATION_STOPPED = 3,    ///< not listening (no port, a bad port, a failed bind, or stopped)
};

class CAutomationTask : public QObject {
    Q_OBJECT
public:
    /// The one task, created on first use (not listening).
    static CAutomationTask* GetInstance();
    /// Moves the task to a new thread whose start runs Init(); returns the thread.
    static QThread* StartThread();
    /// Ends the task's thread and waits for it (shut-down).
    static void StopThread();

    /// The port of the `port` option; 0 without a valid one.
    quint16 Port() const { return port_; }
    bool IsInitialised() const { return initialised_; }
    bool IsListening() const { return listening_; }
    /// Why the server does not listen although a port was given; empty
    /// otherwise (and before Init has run).
    QString StartError() const { return initialised_ ? startError_ : QString(); }

    /// Output queued for a client that reads slowly; a client that lets more than
    /// this pile up is dropped.
    static constexpr qsizetype kMaxQueuedOutput = 16 * 1024 * 1024;
    /// Past this much unsent output, or this many statements handed to the console
    /// and not yet done, the client's further statements are left in the socket
    /// (its sends block) until it reads or the console catches up.
    static constexpr qsizetype kPauseQueuedOutput = 1024 * 1024;
    static constexpr int kMaxStatementsInFlight = 64;
    /// A client left unread that has more statements waiting and has taken none
    /// of its output for this long is dropped: it would hold the port forever.
    static constexpr int kStalledClientMs = 5000;
    /// Commands held until the console exists; a client sending more is dropped.
    static constexpr qsizetype kMaxHeldCommands = 10000;

public slots:
    void Init();
    void HandleStateMachine();
    /// Sends a console print to the client (queued behind what is still unsent).
    void SendToSocket(const QString& text);
    void Deinit();
    /// The console is there: received commands now have a receiver, and the
    /// ones held until then are delivered in order.
    void SetReceiverReady();

    /// The console is done with one of the statements or reports handed to it (ran
    /// it, or dropped it with its client). Invoked queued from the GUI thread, behind the
    /// statement's prints: a client whose input ended is closed once both are through.
    void StatementTaken() { --inFlight_; }

signals:
    /// One received command line.
    void CommandReceivedOnSocket(const QString& command);
    /// A received line that is no command, reported in its place among them.
    void LineRefusedOnSocket(const QString& report);
    /// The client went away: what it sent and the console has not run yet is dropped.
    void ClientGone();

private:
    CAutomationTask();
    void AcceptClient();
    void ReceiveCommands();
    void FlushOutput();
    void DropClient(const QString& why);
    void Deliver(const CAutomationLineReader::Line& line);
    /// True while the client's statements are left unread (see kPauseQueuedOutput).
    bool ReadingPaused();
    void CloseClient();
    /// After the client's input ended: close once its output left, drop it when it reads none.
    void FinishEndedInput();

    std::atomic<quint16> port_{0};
    std::atomic<bool> initialised_{false};
    std::atomic<bool> listening_{false};
    QTimer* timer_ = nullptr;
    int listenSocket_ = -1;
    int clientSocket_ = -1;
    int state_ = AUTOMATION_STOPPED;
    CAutomationLineReader reader_;
    QByteArray output_;  ///< unsent bytes, in print order
    bool receiverReady_ = false;
    QList<CAutomationLineReader::Line> heldCommands_;
    QString startError_;
    std::atomic<int> inFlight_{0};  ///< statements and reports handed on, not yet done
    QElapsedTimer stalledSince_;    ///< since output last left while reading was paused on it
    bool inputEnded_ = false;       ///< the client shut down its sending side
};

/// The port of a `port` option text: unsigned decimal 1..65535, else 0.
quint16 AutomationPortFromText(const QString& text);
