#include "automation_lines.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {
bool IsHttpRequestLine(const QByteArray& line) {
    static const QRegularExpression request(QStringLiteral("^[A-Z]+ \\S+ HTTP/\\d(\\.\\d)?\\r?$"));
    return request.match(QString::fromLatin1(line)).hasMatch();
}

constexpr qsizetype kShownBytes = 60;

// The start of a refused line as the client can read it back.
QString Shown(const QByteArray& line) {
    QString out;
    for (qsizetype i = 0; i < line.size() && i < kShownBytes; ++i) {
        const auto c = uchar(line[i]);
        if (c == 0) out += QStringLiteral("\\0");
        else if (c < 0x20 || c == 0x7F) out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else out += QChar(c);
    }
    if (line.size() > kShownBytes) out += QStringLiteral("...");
    return out;
}
}  // namespace

namespace {
// A line is the UTF-8 it is; a line that is no UTF-8 comes from a client writing
// Latin-1, whose letters are each one byte (they are not replaced by U+FFFD).
QString LineText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}
}  // namespace

CAutomationLineReader::Verdict CAutomationLineReader::Feed(const char* data, qsizetype size, QList<Line>& lines) {
    qsizetype from = 0;
    while (from < size) {
        const char* lf = static_cast<const char*>(memchr(data + from, '\n', size_t(size - from)));
        const qsizetype end = lf ? lf - data : size;
        if (!pendingTooLong_ && pending_.size() + (end - from) > kMaxLineBytes) {
            // Refused at its end; what is shown of it is its start.
            pendingTooLong_ = true;
            pending_.truncate(kShownBytes + 1);
        }
        if (pendingTooLong_) {
            pending_.append(data + from, std::min(end - from, std::max<qsizetype>(0, kShownBytes + 1 - pending_.size())));
        } else {
            if (pendingNul_ < 0)
                if (const void* nul = memchr(data + from, 0, size_t(end - from)))
                    pendingNul_ = pending_.size() + (static_cast<const char*>(nul) - (data + from));
            pending_.append(data + from, end - from);
        }
        if (!lf) break;
        from = end + 1;
        ++lineNumber_;
        if (firstLine_ && pendingNul_ < 0 && !pendingTooLong_ && IsHttpRequestLine(pending_))
            return Verdict::HttpRequest;
        firstLine_ = false;
        pending_.replace("\r", "");
        if (pendingTooLong_)
            lines << Line{Shown(pending_),
                          QStringLiteral("line %1 is longer than 1 MiB").arg(lineNumber_)};
        else if (pendingNul_ >= 0)
            lines << Line{Shown(pending_),
                          QStringLiteral("line %1 holds a NUL byte at column %2").arg(lineNumber_).arg(pendingNul_ + 1)};
        else if (!pending_.isEmpty())
            lines << Line{LineText(pending_), QString()};
        pending_.clear();
        pendingNul_ = -1;
        pendingTooLong_ = false;
    }
    return Verdict::Ok;
}

CAutomationLineReader::Verdict CAutomationLineReader::Feed(const char* data, qsizetype size, QStringList& commands) {
    QList<Line> lines;
    const Verdict verdict = Feed(data, size, lines);
    for (const Line& line : lines)
        if (line.refusal.isEmpty()) commands << line.text;
    return verdict;
}

void CAutomationLineReader::Reset() {
    pending_.clear();
    pendingNul_ = -1;
    pendingTooLong_ = false;
    lineNumber_ = 0;
    firstLine_ = true;
}

const char* CAutomationLineReader::VerdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok: return "";
    case Verdict::HttpRequest: return "an HTTP request";
    }
    return "";
}
