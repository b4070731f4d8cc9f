/*
 * Decodes file bytes to a QString and converts line ends. UtilDecodeText tries the system encoding
 * first and looks at a byte-order mark only when that reports an error. The two functions share no
 * state and can be used separately.
 */
#include "util_text.h"

#include <QStringDecoder>

#include <optional>

namespace {

/// The encoding a byte-order mark at the start of the bytes names, if any.
std::optional<QStringConverter::Encoding> EncodingFromMark(const QByteArray& b) {
    // Where plain char is signed, 0xFF would read as -1 and match none of the marks.
    auto at = [&](int i) { return static_cast<unsigned char>(b[i]); };
    const int n = static_cast<int>(b.size());
    // UTF-32 first: its little-endian mark begins like UTF-16's.
    if (n >= 4 && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return QStringConverter::Utf32LE;
    if (n >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return QStringConverter::Utf32BE;
    if (n >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return QStringConverter::Utf8;
    if (n >= 2 && at(0) == 0xFF && at(1) == 0xFE) return QStringConverter::Utf16LE;
    if (n >= 2 && at(0) == 0xFE && at(1) == 0xFF) return QStringConverter::Utf16BE;
    return std::nullopt;
}

}  // namespace

QString UtilDecodeText(const QByteArray& bytes, QString* codecName) {
    QStringDecoder locale(QStringConverter::System);
    QString text = locale.decode(bytes);
    if (!locale.hasError()) {
        if (codecName) *codecName = QString::fromLatin1(locale.name());
        return text;
    }
    // Latin-1 gives every byte a character, so bytes without a mark still produce text.
    QStringDecoder other(EncodingFromMark(bytes).value_or(QStringConverter::Latin1));
    text = other.decode(bytes);
    if (codecName) *codecName = QString::fromLatin1(other.name());
    return text;
}

QString UtilConvertLineEnds(const QString& text, int mode) {
    if (mode == 0) {
        QString out;
        out.reserve(text.size() + text.size() / 16);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'\r') {
                out += QLatin1String("\r\n");
                // Skips the LF of a pair, which would otherwise count as a second line end.
                if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            } else if (c == u'\n') {
                out += QLatin1String("\r\n");
            } else {
                out += c;
            }
        }
        return out;
    }
    if (mode == 1 || mode == 2) {
        QString out = text;
        // Pairs must go first: replacing lone CRs before them would turn "\r\n" into two line
        // ends.
        out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        out.replace(u'\r', u'\n');
        return out;
    }
    return text;
}
