#pragma once
/// The text form shared by the breakpoint, data-breakpoint and tracepoint lines
/// of the project's user file: "Key=value" pairs joined by ", ". A value that
/// holds a comma, a double quote, a backslash or a blank is written between
/// double quotes with backslashes before inner quotes and backslashes, so that
/// conditions, messages and paths survive; lines of older versions (quoted only
/// for blanks, nothing escaped) still read the same.

#include <QList>
#include <QString>

struct UserFilePair {
    QString key;    ///< trimmed text before the first "="
    QString value;  ///< trimmed text after it, unquoted and unescaped
    bool hasEquals = false;
    QString raw;  ///< the whole part as it stood in the line
};

/// The pairs of a line, split at commas outside double quotes; empty parts dropped.
QList<UserFilePair> SplitUserFileLine(const QString& line);
/// The value as written: quoted and escaped when `always` or when it needs it.
QString QuoteUserFileValue(const QString& value, bool always = false);
/// The inverse of QuoteUserFileValue; an unquoted value is returned trimmed.
QString UnquoteUserFileValue(const QString& value);
/// Appends ", key=value" (no comma before the first pair).
void AppendUserFilePair(QString& line, const QString& key, const QString& value);
