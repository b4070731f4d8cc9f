#pragma once
/// The project's user file as text lines: per-user records (window layout,
/// table headers, tool bars, breakpoints), one per line, each a list of
/// "name=value" pairs separated by ",". Read once at construction (UTF-8, or the
/// locale's encoding of older files); the main window writes it through the file
/// layer as UTF-8.

#include <QList>
#include <QtGlobal>
#include <QPair>
#include <QString>
#include <QStringList>

class CUserFile {
public:
    /// A user file describes one session: more than this is no session's, and
    /// what lies beyond is refused (noted, see Refused) rather than read.
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kMaxLines = 32768;

    CUserFile() = default;
    /// Reads the file (HFile::ReadUtf8Text), at most kMaxBytes and kMaxLines of it,
    /// and splits it at "\n", empty parts kept.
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

    /// Takes note that `count` records of a kind (`what`, plural: "Memory windows")
    /// were in the file where at most `limit` are restored; the readers of the file
    /// call it, and the one who applies the file reports all notes in one message.
    void NoteRefused(const QString& what, qsizetype count, qsizetype limit) const;
    /// The notes, each "9,990 of 10,000 Memory windows (at most 16)"; empty when all was taken.
    const QStringList& Refused() const { return refused_; }

private:
    QString path_;
    QStringList lines_;
    mutable QStringList refused_;
};
