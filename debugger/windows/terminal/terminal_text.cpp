/*
 * Turns raw output pieces into stored, coloured lines. AddText splits a piece at its newlines,
 * holds back an escape sequence cut off at the end, and hands each part to AppendToOpenLine, which
 * parses colours before it treats tabs and control characters. The open line, the held-back
 * sequence, the colour state and the character count carry over between calls, so pieces must come
 * in output order and Clear resets them together.
 */
#include "terminal_text.h"

#include "text_util.h"

#include <QStringList>

namespace {

/// The longest unfinished escape sequence kept back for the next piece; a longer
/// one is no colour sequence any terminal would wait for and shows as text.
constexpr int kMaxPendingSequence = 64;

/// Where an escape sequence without its final character starts at the end of
/// `text`, or -1. Only the last ESC can start one: any later "[" ends an earlier one.
int UnfinishedSequenceStart(const QString& text) {
    const int esc = int(text.lastIndexOf(QChar(0x1b)));
    if (esc < 0 || text.size() - esc > kMaxPendingSequence) return -1;
    if (esc == text.size() - 1) return esc;
    if (text[esc + 1] != QLatin1Char('[')) return -1;
    int start = 0;
    int length = 0;
    return AnsiFindEscapeSequence(text, esc, &start, &length) ? -1 : esc;
}

}  // namespace

CTerminalText::AddResult CTerminalText::AddText(const QString& text, const QColor& foreground,
                                                const QColor& background, const TerminalTextOptions& options) {
    // Counted in 64 bits: the limit times 1000 passes 32 bits for large limits.
    const quint64 limit = quint64(options.dataLimitKb) * 1000;
    // The test uses the count from before this piece, so the piece that crosses the limit is still
    // stored whole. With dataLimitKb 1 and 990 characters counted, 50 more make 1040 and return
    // LimitReached; the next call is dropped.
    if (charCount_ > limit) return AddResult::Dropped;

    const bool explicitColors = foreground.isValid() || background.isValid();
    if (explicitColors) {
        colorState_.foreground = foreground;
        colorState_.background = background;
        colorState_.brightBackground = false;
    }
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString raw = parts[i];
        raw.remove(QLatin1Char('\r'));
        charCount_ += quint64(raw.size());
        // The held-back start was already counted when it arrived, so it is joined after the
        // counting.
        raw.prepend(pendingRaw_);
        pendingRaw_.clear();
        const bool lineEnds = i < parts.size() - 1;
        if (!lineEnds) {
            const int cut = UnfinishedSequenceStart(raw);
            if (cut >= 0) {
                pendingRaw_ = raw.mid(cut);
                raw.truncate(cut);
            }
            // Text that ends in a newline splits into an empty last part; leaving here keeps it
            // from opening an empty line.
            if (raw.isEmpty()) break;  // nothing to show yet
        }
        AppendToOpenLine(raw, options);
        if (lineEnds) openLine_ = nullptr;
    }
    if (explicitColors) {
        colorState_.foreground = QColor();
        colorState_.background = QColor();
        colorState_.brightBackground = false;
    }
    return charCount_ > limit ? AddResult::LimitReached : AddResult::Stored;
}

void CTerminalText::AppendToOpenLine(QString raw, const TerminalTextOptions& options) {
    QList<TextSpan> runs;
    // Colours must be parsed first: ESC is itself a control character and would be removed or
    // escaped below.
    AnsiParseColorRuns(colorState_, raw, runs);
    if (!openLine_) {
        openLine_ = new CFormattedTextLine(QString(), {});
        store_.lines << openLine_;
    }
    CFormattedTextLine piece(raw, runs);
    ProcessControlChars(piece, options.tabWidth, options.suppressControlChars, int(openLine_->Text().size()));
    openLine_->Append(piece);
}

void CTerminalText::Clear() {
    store_.Clear();
    charCount_ = 0;
    openLine_ = nullptr;
    pendingRaw_.clear();
    colorState_.foreground = colorState_.background = QColor();
    colorState_.brightBackground = false;
}

void CTerminalText::ProcessControlChars(CFormattedTextLine& line, int tabWidth, bool suppress, int column) {
    tabWidth = qMax(1, tabWidth);
    int i = 0;
    while (i < line.Text().size()) {
        const QChar ch = line.Text()[i];
        if (ch == QLatin1Char('\t')) {
            // With width 8 and column + i = 10, 8 - 10 % 8 gives 6 spaces, up to column 16. The
            // inserted spaces are then walked over, so column + i stays the true column.
            line.ReplaceChar(i, QString(tabWidth - (column + i) % tabWidth, QLatin1Char(' ')));
            ++i;
            continue;
        }
        const int code = ch.unicode() > 255 ? 0 : ch.unicode();
        if ((code < 32 && code != 10 && code != 13) || code > 126) {
            if (suppress) {
                line.ReplaceChar(i, QString());
                // The next character has moved into this place, so i stays.
                continue;
            }
            // Three octal digits: code 27 becomes \033.
            line.ReplaceChar(i, QStringLiteral("\\%1").arg(code, 3, 8, QLatin1Char('0')));
        }
        ++i;
    }
}

QString CTerminalText::ResetSeparator() {
    QStringList dashes;
    for (int i = 0; i < 17; ++i) dashes << QStringLiteral("-");
    return dashes.join(QLatin1Char(' ')) + QStringLiteral(" TARGET RESET ") + dashes.join(QLatin1Char(' '));
}

QString CTerminalText::ExportCsv() const {
    QStringList rows{QStringLiteral("LineNo,Text")};
    int number = 0;
    for (const CFormattedTextLine* line : store_.lines)
        rows << QString::number(++number) + QLatin1Char(',') + UtilQuoteEscaped(line->Text());
    return rows.join(QLatin1Char('\n'));
}
