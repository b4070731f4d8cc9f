/*
 * Builds the regular expression for a search text and runs it over lines of text. The options are
 * turned into one pattern first; the two search functions then take just that pattern and treat an
 * invalid one as finding nothing. Both pass a start offset into the whole line instead of cutting
 * it, so word boundaries and line anchors are still judged against the text before the offset.
 */
#include "source_find.h"

#include <algorithm>

QRegularExpression SrcFindPattern(const QString& text, const SrcFindOptions& options, QString* error) {
    QString source;
    // Wildcards are tested before regexp, so with both set the text is read as wildcards. The
    // unanchored conversion lets the pattern match inside a line instead of having to cover all of
    // it.
    if (options.wildcards)
        source = QRegularExpression::wildcardToRegularExpression(text, QRegularExpression::UnanchoredWildcardConversion);
    else if (options.regexp)
        source = text;
    else
        source = options.wholeWord ? QStringLiteral("\\b(") + QRegularExpression::escape(text) + QStringLiteral(")\\b")
                                   : QRegularExpression::escape(text);
    QRegularExpression pattern(source, options.matchCase ? QRegularExpression::NoPatternOption
                                                         : QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid() && error)
        *error = QStringLiteral("Invalid search pattern \"%1\": %2 at offset %3")
                     .arg(text, pattern.errorString())
                     .arg(pattern.patternErrorOffset());
    return pattern;
}

int SrcFindInLines(const QRegularExpression& pattern, const QStringList& lines, QPoint* pos, bool backward) {
    if (lines.isEmpty() || !pattern.isValid()) return 0;
    int line = std::clamp(pos->y(), 0, int(lines.size()) - 1);
    int column = pos->x();
    while (line >= 0 && line < lines.size()) {
        const QString& text = lines[line];
        if (!backward) {
            const QRegularExpressionMatch m = pattern.match(text, std::max(column, 0));
            if (m.hasMatch()) {
                *pos = QPoint(int(m.capturedStart()), line);
                return int(m.capturedLength());
            }
            // The start column counts for the first line searched; later lines are searched from
            // column 0.
            ++line;
            column = 0;
        } else {
            // For a whole line the limit is one past its length, so a match starting at the very
            // end still counts. Column 0 gives limit 0, which skips the loop and goes on to the
            // line above.
            const int limit = column < 0 ? int(text.size()) + 1 : column;
            int found = -1, length = 0;
            for (int from = 0; from < limit && from <= text.size();) {
                const QRegularExpressionMatch m = pattern.match(text, from);
                if (!m.hasMatch() || m.capturedStart() >= limit) break;
                found = int(m.capturedStart());
                length = int(m.capturedLength());
                // Going on one column after the start, not after the end, finds overlapping
                // matches too. For "aa" in "aaaa" before column 3 the starts are 0, 1 and 2, and 2
                // is returned.
                from = found + 1;
            }
            if (found >= 0) {
                *pos = QPoint(found, line);
                return length;
            }
            --line;
            column = -1;
        }
    }
    return 0;
}

QList<QPair<int, int>> SrcFindAllInLine(const QRegularExpression& pattern, const QString& line) {
    QList<QPair<int, int>> matches;
    if (!pattern.isValid()) return matches;
    for (qsizetype from = 0; from <= line.size();) {
        const QRegularExpressionMatch m = pattern.match(line, from);
        if (!m.hasMatch()) break;
        if (m.capturedLength() > 0) matches.append({int(m.capturedStart()), int(m.capturedLength())});
        // The step is taken from the match start, so the loop also moves on after an empty match.
        // "aa" in "aaa" gives (0, 2) and (1, 2).
        from = m.capturedStart() + 1;
    }
    return matches;
}
