#pragma once
/// `CProcess` runs one external program on the user's behalf and turns what it writes
/// to standard output and standard error into text lines, emitted as signals. It has no
/// event loop of its own: the owner polls it (normally from a timer) until the program
/// has ended and then reads the exit code.
///
/// The program is started from an argument vector, never through a shell. Double quotes
/// in an argument group words the way a Windows command line does and are removed
/// (`\"` stands for a literal quote), so argument lists made for the project scripts'
/// quoting rules reach the program as intended.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>

class CProcess : public QObject {
    Q_OBJECT

public:
    explicit CProcess(QObject* parent = nullptr);
    /// Frees the buffers and closes the pipes; a running child is left alone.
    ~CProcess() override;

    /// Starts the program arguments[0] with the rest as its arguments, in folder (the
    /// current folder when empty). With both capture flags the child's standard output
    /// and error go to pipes that `Poll` reads; a flag set alone captures only its
    /// stream; an uncaptured stream is the debugger's own. 0, or -1 when nothing was started.
    int Start(const QStringList& arguments, const QString& folder, bool captureOutput, bool captureErrors);

    /// Emits the lines that arrived. True while the child runs; false once it has ended
    /// (exitCode then holds its exit status, 128 + signal number when a signal ended it,
    /// 0 after `Terminate`) or when none runs (exitCode 0xFFFFFFFF).
    bool Poll(uint32_t& exitCode);

    /// Ends the child at once (SIGKILL). The owner then polls until `Poll` returns false,
    /// which reports exit code 0 like any deliberately ended task.
    void Terminate();

    /// Collects bytes read from a pipe (stream 0 output, 1 errors) and emits completed lines.
    void OnOutputData(int stream, int64_t length, const char* bytes);
    /// Emits what is left of each stream as a last line, also without a line end.
    void FlushOutput();

    /// Whether a child runs (started and not yet seen ended by `Poll`).
    bool IsRunning() const { return m_pid > 0; }

signals:
    void StdOutReceived(QString line);
    void StdErrReceived(QString line);

protected:
    /// Emits `StdOutReceived` for stream 0 and `StdErrReceived` for stream 1.
    virtual void EmitOutput(int stream, const QString& text);
    /// Sleeps 1 ms; owners that wait for the end poll with it in between.
    virtual void Idle();

private:
    struct Stream {
        QByteArray bytes;      ///< received bytes not yet emitted as lines
        int64_t lineStart = 0; ///< start of the line not yet emitted
        bool skipLineFeed = false;  ///< a CR ended the last line; a LF right after it belongs to it
    };

    void Drain(int stream);
    void ClosePipes();

    Stream m_streams[2];
    pid_t m_pid = -1;
    bool m_terminated = false;
    int m_pipes[2] = {-1, -1};  ///< read ends of the output and error pipes, -1 when not captured
};
