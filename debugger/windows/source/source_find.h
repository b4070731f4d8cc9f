#pragma once
/// The text searches of the find dialog, without widgets: the pattern of a
/// search text and its options, step-wise search through the lines of one
/// document (forward or backward from a position), and every match of a line
/// (overlapping matches included) for Find All.

#include <QList>
#include <QPoint>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct SrcFindOptions {
    bool matchCase = false;
    bool wholeWord = false;  ///< plain text only
    bool wildcards = false;  ///< Unix-style; wins over regexp
    bool regexp = false;
};

/// The pattern for a search text. An invalid regular expression gives an
/// invalid pattern (matches nothing); `error` then says why.
QRegularExpression SrcFindPattern(const QString& text, const SrcFindOptions& options, QString* error = nullptr);

/// Step-wise search in the lines of one document from `pos` (x column, y line):
/// forward the first match at or after the column, backward the last match
/// that starts before it (column -1: the whole line), then the following
/// lines. On a match `pos` moves to it and its length is returned; 0 when none.
int SrcFindInLines(const QRegularExpression& pattern, const QStringList& lines, QPoint* pos, bool backward);

/// Start columns and lengths of every non-empty match in a line, a search
/// starting one column after each match so that overlapping matches count.
QList<QPair<int, int>> SrcFindAllInLine(const QRegularExpression& pattern, const QString& line);
