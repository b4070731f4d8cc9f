#include "terminal_text.h"

#include "text_util.h"

#include <QStringList>

CTerminalText::AddResult CTerminalText::AddText(const QString& text, const QColor& foreground,
                                                const QColor& background, const TerminalTextOptions& options) {
    // Counted in 64 bits: the limit times 1000 passes 32 bits for large limits.
    const quint64 limit = quint64(options.dataLimitKb) * 1000;
    if (charCount_ > limit) return AddResult::Dropped;

    QStringList parts = text.split(QLatin1Char('\n'));
    if (!partialLine_.isEmpty()) {
        parts.first().prepend(partialLine_);
        delete store_.lines.takeLast();
        charCount_ -= quint64(partialCounted_);
        colorState_ = openLineState_;
    }
    if (text.endsWith(QLatin1Char('\n'))) {
        partialLine_.clear();
        parts.removeLast();
    } else {
        partialLine_ = parts.last();
    }
    const bool explicitColors = foreground.isValid() || background.isValid();
    if (explicitColors) {
        colorState_.foreground = foreground;
        colorState_.background = background;
        colorState_.brightBackground = false;
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool open = i == parts.size() - 1 && !partialLine_.isEmpty();
        if (open) openLineState_ = colorState_;
        QString line = parts[i];
        line.remove(QLatin1Char('\r'));
        charCount_ += quint64(line.size());
        if (open) partialCounted_ = int(line.size());
        QList<TextSpan> runs;
        AnsiParseColorRuns(colorState_, line, runs);
        auto* stored = new CFormattedTextLine(line, runs);
        ProcessControlChars(*stored, options.tabWidth, options.suppressControlChars);
        store_.lines << stored;
    }
    if (explicitColors) {
        colorState_.foreground = QColor();
        colorState_.background = QColor();
        colorState_.brightBackground = false;
    }
    return charCount_ > limit ? AddResult::LimitReached : AddResult::Stored;
}

void CTerminalText::Clear() {
    store_.Clear();
    charCount_ = 0;
    partialLine_.clear();
    partialCounted_ = 0;
    colorState_.foreground = colorState_.background = QColor();
    colorState_.brightBackground = false;
}

void CTerminalText::ProcessControlChars(CFormattedTextLine& line, int tabWidth, bool suppress) {
    tabWidth = qMax(1, tabWidth);
    int i = 0;
    while (i < line.Text().size()) {
        const QChar ch = line.Text()[i];
        if (ch == QLatin1Char('\t')) {
            line.ReplaceChar(i, QString(tabWidth - i % tabWidth, QLatin1Char(' ')));
            ++i;
            continue;
        }
        const int code = ch.unicode() > 255 ? 0 : ch.unicode();
        if ((code < 32 && code != 10 && code != 13) || code > 126) {
            if (suppress) {
                line.ReplaceChar(i, QString());
                continue;
            }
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
