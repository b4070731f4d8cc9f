#include "automation_lines.h"

#include <QRegularExpression>

namespace {
bool IsHttpRequestLine(const QByteArray& line) {
    static const QRegularExpression request(QStringLiteral("^[A-Z]+ \\S+ HTTP/\\d(\\.\\d)?\\r?$"));
    return request.match(QString::fromLatin1(line)).hasMatch();
}
}  // namespace

CAutomationLineReader::Verdict CAutomationLineReader::Feed(const char* data, qsizetype size, QStringList& lines) {
    if (memchr(data, 0, size_t(size))) {
        // Lines before the NUL still count; the rest is not a command stream.
        const qsizetype nul = static_cast<const char*>(memchr(data, 0, size_t(size))) - data;
        Feed(data, nul, lines);
        return Verdict::NulByte;
    }
    qsizetype from = 0;
    while (from < size) {
        const char* lf = static_cast<const char*>(memchr(data + from, '\n', size_t(size - from)));
        const qsizetype end = lf ? lf - data : size;
        if (pending_.size() + (end - from) > kMaxLineBytes) return Verdict::LineTooLong;
        pending_.append(data + from, end - from);
        if (!lf) break;
        from = end + 1;
        if (firstLine_ && IsHttpRequestLine(pending_)) return Verdict::HttpRequest;
        firstLine_ = false;
        pending_.replace("\r", "");
        if (!pending_.isEmpty()) lines << QString::fromLatin1(pending_);
        pending_.clear();
    }
    return Verdict::Ok;
}

void CAutomationLineReader::Reset() {
    pending_.clear();
    firstLine_ = true;
}

const char* CAutomationLineReader::VerdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok: return "";
    case Verdict::HttpRequest: return "an HTTP request";
    case Verdict::NulByte: return "a NUL byte";
    case Verdict::LineTooLong: return "a line longer than 1 MiB";
    }
    return "";
}
