#pragma once
/// The receiving side of the automation port's wire format, without sockets:
/// bytes in, command lines out. Lines end at LF, are read as Latin-1, lose
/// every CR, and empty ones are dropped. Input that cannot come from a command
/// client ends the connection: an HTTP request as the first line (a web page
/// reaching the port), a NUL byte, or a line longer than the limit.

#include <QByteArray>
#include <QString>
#include <QStringList>

class CAutomationLineReader {
public:
    enum class Verdict { Ok, HttpRequest, NulByte, LineTooLong };

    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    /// Takes the next received bytes; complete lines are appended to `lines`.
    /// Anything but Ok means the client must be dropped (lines before the fault
    /// are still delivered).
    Verdict Feed(const char* data, qsizetype size, QStringList& lines);
    /// Forgets everything (a new client).
    void Reset();

    static const char* VerdictText(Verdict verdict);

private:
    QByteArray pending_;
    bool firstLine_ = true;
};
