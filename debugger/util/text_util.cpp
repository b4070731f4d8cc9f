#include "text_util.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>

#include "typed_value.h"

namespace {

const QChar kQuote = u'"';

bool IsWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'#';
}

}  // namespace

QString UtilUnquote(const QString& text) {
    QString t = text;
    if (t.startsWith(kQuote)) t.remove(0, 1);
    if (t.endsWith(kQuote)) t.chop(1);
    return t;
}

QString UtilQuote(const QString& text) { return kQuote + UtilUnquote(text) + kQuote; }

QString UtilQuoteIfBlanks(const QString& text) {
    if (text.isEmpty()) return QString();
    const bool quoted = text.size() >= 2 && text.startsWith(kQuote) && text.endsWith(kQuote);
    if (text.contains(u' ') && !quoted) return UtilQuote(text);
    return text;
}

bool UtilIsQuoted(const QString& text) { return !text.isEmpty() && text.front() == kQuote && text.back() == kQuote; }

QString UtilQuoteEscaped(const QString& text) {
    if (text.isEmpty() || UtilIsNumber(text, true) || (text.size() >= 2 && UtilIsQuoted(text))) return text;
    QString t = text;
    t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    // Wrapped as it is: unquoting first would cut a doubled quote at either end in half.
    return kQuote + t + kQuote;
}

QString UtilParenthesize(const QString& text) { return text.isEmpty() ? QString() : u'(' + text + u')'; }

QString UtilEscapeQuotes(const QString& text) {
    QString out;
    bool inside = false;
    for (QChar c : text) {
        if (c == kQuote) {
            out += u'\\';
            out += c;
            inside = !inside;
        } else if (c == u'\\' && !inside) {
            out += QStringLiteral("\\\\");
        } else {
            out += c;
        }
    }
    return out;
}

QString UtilUnescapeQuotes(const QString& text, int* errorPos, QString* errorText) {
    if (errorPos) *errorPos = -1;
    if (errorText) errorText->clear();
    bool haveError = false;
    auto error = [&](int pos, const QString& what) {
        if (haveError) return;
        haveError = true;
        if (errorPos) *errorPos = pos;
        if (errorText) *errorText = what;
    };
    // Built in one pass: removing each escape from the text moved its whole tail.
    QString t;
    t.reserve(text.size());
    bool inside = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            t += c;
            continue;
        }
        if (i + 1 >= text.size()) {
            error(t.size(), QStringLiteral("\\"));
            t += c;
            break;
        }
        const QChar next = text[i + 1];
        if (next == kQuote) {
            inside = !inside;
            t += next;  // the quote is stepped over
            ++i;
        } else if (inside) {
            t += c;  // inside quotes a backslash stays as it is
        } else if (next == u'\\') {
            t += next;  // one stays; the scan continues after it
            ++i;
        } else {
            error(t.size(), QString(u'\\') + next);
            t += c;
        }
    }
    return t;
}

const char* UtilToUtf8(const QString& text, bool nullForEmpty) {
    static QByteArray ring[16];
    static int next = 0;
    if (text.isEmpty()) return nullForEmpty ? nullptr : "";
    next = (next + 1) % 16;
    ring[next] = text.toUtf8();
    return ring[next].constData();
}

QString UtilDecodeText(const QByteArray& bytes, QString* codecName) {
    QStringDecoder locale(QStringConverter::System);
    QString text = locale.decode(bytes);
    // Some locale codecs drop bytes they cannot decode without flagging an error:
    // a text that does not encode back to the same bytes was not decoded cleanly.
    QStringEncoder back(QStringConverter::System);
    const QByteArray again = back.encode(text);
    if (!locale.hasError() && again == bytes) {
        if (codecName) *codecName = QString::fromLatin1(QStringConverter::nameForEncoding(QStringConverter::System));
        return text;
    }
    const auto byMark = QStringConverter::encodingForData(bytes);
    const QStringConverter::Encoding enc = byMark ? *byMark : QStringConverter::Latin1;
    QStringDecoder decoder(enc);
    text = decoder.decode(bytes);
    if (codecName) *codecName = QString::fromLatin1(QStringConverter::nameForEncoding(enc));
    return text;
}

QByteArray UtilToPrintableText(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x20 && u <= 0x7E) || u == u'\t' || u == u'\n' || u == u'\r') out += static_cast<char>(u);
    }
    return out;
}

QString UtilWithoutControlChars(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x20 && u < 0x7F) || u > 0x9F || u == u'\t' || u == u'\n' || u == u'\r') out += c;
    }
    return out;
}

QString UtilFirstWord(const QString& text) {
    int i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    int j = i;
    while (j < text.size() && text[j] != u' ') ++j;
    return text.mid(i, j - i);
}

QString UtilGetWordAt(const QString& text, int pos, int* start, int* length) {
    int s = pos, e = pos;
    if (pos >= 0 && pos < text.size()) {
        while (s > 0 && IsWordChar(text[s - 1])) --s;
        while (e < text.size() && IsWordChar(text[e])) ++e;
    }
    if (start) *start = s;
    if (length) *length = e - s;
    return text.mid(s, e - s);
}

QString UtilGetQuotedNameAt(const QString& text, int pos, int* start, int* length) {
    auto none = [&] {
        if (start) *start = -1;
        if (length) *length = 0;
        return QString();
    };
    if (text.isEmpty() || pos < 0) return none();
    const int p = pos < text.size() ? pos : static_cast<int>(text.size()) - 1;
    const int lineStart = static_cast<int>(text.lastIndexOf(u'\n', p)) + 1;
    int open = -1;
    for (int i = lineStart; i < text.size() && text[i] != u'\n'; ++i)
        if (text[i] == kQuote || text[i] == u'<') {
            open = i;
            break;
        }
    if (open < 0) return none();
    int close = -1;
    for (int i = open + 1; i < text.size(); ++i)
        if (text[i] == kQuote || text[i] == u'>') {
            close = i;
            break;
        }
    if (close < 0) return none();
    if (start) *start = open + 1;
    if (length) *length = close - open - 1;
    return text.mid(open + 1, close - open - 1);
}

QString UtilExpandTabs(const QString& text, int tabWidth, int startColumn) {
    if (!text.contains(u'\t')) return text;
    QString out;
    int column = startColumn;
    for (QChar c : text) {
        if (c != u'\t') {
            out += c;
            ++column;
            continue;
        }
        if (tabWidth <= 0) continue;
        const int spaces = tabWidth - column % tabWidth;
        out += QString(spaces, u' ');
        column += spaces;
    }
    return out;
}

int UtilTextColumnWidth(const QString& line, int index, int tabWidth) {
    const int n = index < line.size() ? index : static_cast<int>(line.size());
    int column = 0;
    for (int i = 0; i < n; ++i) {
        if (line[i] == u'\t')
            column = tabWidth > 0 ? (column / tabWidth + 1) * tabWidth : column;
        else
            ++column;
    }
    return column;
}

QList<int> UtilLineEndOffsets(const QString& text) {
    QList<int> offsets;
    if (text.isEmpty()) return offsets;
    offsets.append(-1);
    for (int i = 0; i < text.size() && offsets.size() < text.size(); ++i)
        if (text[i] == u'\n') offsets.append(i);
    return offsets;
}

QString UtilConvertLineEnds(const QString& text, int mode) {
    if (mode < 0 || mode > 2) return text;
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    if (mode == 0) t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return t;
}

QStringList UtilWrapText(const QString& text) {
    constexpr int kWidth = 46;
    const QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
    QStringList lines;
    QString line;
    int left = 0;
    for (const QString& w : words) {
        if (!line.isEmpty() && left >= w.size() + 1) {
            line += u' ' + w;
            left -= static_cast<int>(w.size()) + 1;
            continue;
        }
        if (!line.isEmpty()) lines.append(line);
        line = w;
        left = kWidth - static_cast<int>(w.size());
    }
    lines.append(line);
    return lines;
}

QStringList UtilSplitArgs(const QString& text) {
    QStringList tokens;
    QString current;
    bool inside = false;
    for (QChar c : text) {
        if (c == kQuote) inside = !inside;
        if (c == u' ' && !inside) {
            if (!current.isEmpty()) tokens.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) tokens.append(current);
    return tokens;
}

void UtilSortCaseInsensitive(QStringList& list) {
    QMap<QString, QString> byLower;
    for (const QString& s : list) byLower.insert(s.toLower(), s);
    list = byLower.values();
}

void UtilRemoveMatching(QStringList& list, const QStringList& patterns, bool regex) {
    QList<QRegularExpression> expressions;
    if (regex)
        for (const QString& p : patterns) expressions.append(QRegularExpression(p));
    QStringList kept;
    for (const QString& entry : list) {
        const QString t = entry.trimmed();
        bool match = false;
        for (int i = 0; i < patterns.size() && !match; ++i)
            match = regex ? expressions[i].match(t).hasMatch() : t.contains(patterns[i], Qt::CaseSensitive);
        if (!match) kept.append(entry);
    }
    list = kept;
}

void UtilPrependList(QStringList& list, const QStringList& other) { list = other + list; }

const QHash<QChar, float>& UtilGetLetterFrequencies() {
    static const QHash<QChar, float> table = [] {
        static const float kShare[26] = {8.167f, 1.492f, 2.782f, 4.253f, 12.702f, 2.282f, 2.015f, 6.094f, 6.966f,
                                         0.153f, 0.772f, 4.025f, 2.406f, 6.749f, 7.507f,  1.929f, 0.095f, 5.987f,
                                         6.327f, 9.056f, 2.758f, 0.978f, 2.361f, 0.150f,  1.974f, 0.074f};
        QHash<QChar, float> h;
        for (int i = 0; i < 26; ++i) h.insert(QChar(u'a' + i), kShare[i]);
        return h;
    }();
    return table;
}
