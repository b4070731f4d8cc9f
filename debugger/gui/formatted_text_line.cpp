/*
 * Keeps the colour spans of a line in step with its text while characters are replaced or another
 * line is appended.
 */
#include "formatted_text_line.h"

CFormattedTextLine::CFormattedTextLine(const QString& text, const QList<TextSpan>& spans)
    : text_(text), spans_(spans) {}

void CFormattedTextLine::GetText(QString* text, QList<TextSpan>* spans) const {
    if (text) *text = text_;
    if (spans) *spans = spans_;
}

void CFormattedTextLine::ReplaceChar(int index, const QString& replacement) {
    if (index < 0 || index >= text_.size()) return;
    const int n = int(replacement.size());
    text_.replace(index, 1, replacement);
    // If the character at 5 becomes two, a span 3+4 covers it and grows to 3+5, while one starting
    // at 8 moves to 9.
    for (TextSpan& span : spans_) {
        if (span.start + span.length <= index) continue;
        if (span.start > index)
            span.start += n - 1;
        else
            span.length += n - 1;
    }
    // An empty replacement shrinks a span of one character to nothing.
    spans_.removeIf([](const TextSpan& s) { return s.length <= 0; });
}

void CFormattedTextLine::Append(const CFormattedTextLine& other) {
    const int offset = int(text_.size());
    text_ += other.text_;
    for (TextSpan span : other.spans_) {
        span.start += offset;
        if (!spans_.isEmpty()) {
            TextSpan& last = spans_.last();
            // Only spans that touch and agree in both colours are merged.
            if (last.start + last.length == span.start && last.foreground == span.foreground &&
                last.background == span.background) {
                last.length += span.length;
                continue;
            }
        }
        spans_ << span;
    }
}
