#pragma once
/// The project's user file as text lines: per-user records (window layout,
/// table headers, tool bars, breakpoints), one per line, each a list of
/// "name=value" pairs separated by ",". Read once at construction; the main
/// window writes the file through the file layer.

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
    /// Stable sort by the text before each line's first "=".
    static void SortLines(QStringList& lines);

private:
    QString path_;
    QStringList lines_;
};
