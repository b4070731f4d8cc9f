#pragma once
/// The receiving side of the automation port's wire format, without sockets:
/// bytes in, command lines out. Lines end at LF, are read as UTF-8 (the text the
/// port sends back is UTF-8 too), lose every CR, and empty ones are dropped. A
/// line that holds a NUL byte, or one longer than the limit, is no command: it
/// is handed on as refused, with the reason, and the next line is read as usual
/// (the bytes of a long line are not kept past the limit). An HTTP request as
/// the first line (a web page reaching the port) ends the connection.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class CAutomationLineReader {
public:
    enum class Verdict { Ok, HttpRequest };

    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    /// One line received: a command, or (with `refusal` set) a line that is none.
    struct Line {
        QString text;     ///< the command; for a refused line what it holds, a NUL shown as "\0"
        QString refusal;  ///< why the line is no command; empty for a command
    };

    /// Takes the next received bytes; complete lines are appended to `lines` in
    /// the order they came. Anything but Ok means the client must be dropped
    /// (lines before the fault are still delivered).
    Verdict Feed(const char* data, qsizetype size, QList<Line>& lines);
    /// As above, keeping the commands alone.
    Verdict Feed(const char* data, qsizetype size, QStringList& commands);
    /// Forgets everything (a new client).
    void Reset();

    static const char* VerdictText(Verdict verdict);

private:
    QByteArray pending_;
    qsizetype pendingNul_ = -1;  ///< where the first NUL of the pending line is, -1: none
    bool pendingTooLong_ = false;  ///< the pending line passed the limit; only its start is kept
    qint64 lineNumber_ = 0;      ///< lines ended so far, empty ones included
    bool firstLine_ = true;
};
