#pragma once
/// The project's user file as text lines: per-user records (window layout,
/// table headers, tool bars, breakpoints), one per line, each a list of
/// "name=value" pairs separated by ",". Read once at construction (UTF-8, or the
/// locale's encoding of older files); the main window writes it through the file
/// layer as UTF-8.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class CUserFile {
public:
    CUserFile() = default;
    /// Reads the whole file (HFile::ReadText) and splits it at "\n", empty parts kept.
    explicit CUserFile(const QString& filePath);

    const QString& GetPath() const { return path_; }
    /// All lines, or those that begin with the prefix (case-sensitive), in file order.
    QStringList GetLines(const QString& prefix = QString()) const;
    /// The value of the first pair named `name` in line `lineIndex`; empty when none.
    QString GetValue(int lineIndex, const QString& name) const;
    /// A line's name=value pairs: split at the commas outside double quotes, each at
    /// its first "=", both sides trimmed; a quoted value keeps its ", ", "=" and
    /// (balanced) quotes, and its own quotes. A part without "=" has an empty value.
    static QList<QPair<QString, QString>> SplitPairs(const QString& line);
    /// Stable sort by the text before each line's first "=".
    static void SortLines(QStringList& lines);

private:
    QString path_;
    QStringList lines_;
};
