#pragma once
/// `CSourceFile`: one document of the source window (a source file of the
/// program or any text file), and reading and writing its text without widgets.
///
/// The text is held with "\n" line breaks; what the file had is kept beside it
/// (encoding, byte-order mark, line-ending kind, the bytes as read) so that a
/// document saved without a change is written back byte for byte, and a changed
/// one with the line endings it came with.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <cstdint>

/// Line-ending kinds found at load (`CSourceFile::LineEnding`).
enum SRC_LINE_ENDING : int32_t {
    SRC_EOL_CRLF = 0,
    SRC_EOL_LF = 1,
    SRC_EOL_FEW = 2,           ///< fewer than ten line breaks seen
    SRC_EOL_INCONSISTENT = 3,  ///< both kinds among the first ten breaks
};

/// How a document is opened: shown in a new first tab, appended as the last
/// tab, or loaded without a tab.
enum DOC_OPEN_MODES : int { DOC_OPEN_SHOW = 0, DOC_OPEN_APPEND = 1, DOC_OPEN_LOAD = 2 };

class CSourceFile {
public:
    CSourceFile() = default;
    /// A record for a path: names, file number (`fileNo`), found on disk; no text.
    CSourceFile(const QString& path, uint32_t fileNo);

    uint32_t FileNo = 0;
    uint32_t RowCount = 0;
    uint32_t ContentHash = 0;
    int32_t LineEnding = SRC_EOL_FEW;
    int32_t SliderPos = 0;
    int32_t TabIndex = -1;
    QPoint CursorPos;
    QString Text;
    QString FileName;
    QString FilePath;
    QString CleanPath;
    QString SymbolText;
    QString ScopeText;
    QString Encoding;
    uint8_t Found = 0;
    uint8_t Unsaved = 0;
    /// -1, then the index of every "\n" of Text; empty for an empty text.
    QList<int> LineBreaks;

    /// The file began with a byte-order mark (written again).
    bool HasBom = false;
    /// Every line break seen was CR+LF (kind SRC_EOL_FEW keeps them).
    bool AllBreaksCrLf = false;
    /// The bytes the text was decoded from.
    QByteArray LoadedBytes;

    /// Decodes `bytes` into Text, Encoding, LineEnding, LineBreaks, ContentHash.
    void SetBytes(const QByteArray& bytes);
    /// Reads the file at FilePath; false when it cannot be read (nothing changes).
    bool Load();
    /// The line-ending kind of the text's first ten line breaks.
    static int32_t DetectLineEnding(const QString& text, bool* allCrLf = nullptr);
    /// The bytes to write for `text` ("\n" breaks) with line-ending `kind`
    /// (0 CR+LF, 1/2 LF, 3 as it is, other values unchanged) in the
    /// document's encoding. A text equal to the loaded one gives the loaded bytes.
    QByteArray BytesForWriting(const QString& text, int32_t kind) const;
    /// The kind a save uses without asking: the loaded kind, CR+LF for a file
    /// with few breaks that were all CR+LF, -1 when the user must choose (3).
    int32_t WriteKind() const;
    /// Fills the shared tool tip with the file's type, status, open line count,
    /// code size and instruction count; the answer is an empty variant, so that
    /// the rich tool tip stands in for a view's own.
    QVariant ShowInfoToolTip() const;
    /// The project user file's line of an open document:
    /// OpenDocument="name", FilePath="path", Line=saved line.
    QString GetStateLine() const;
    /// Takes path (and found) and saved line from such a line; the number of
    /// "FilePath" and "Line" elements read (0 for any other line). Quoted
    /// values may hold "," and "=".
    int ParseStateLine(const QString& line);
    /// Replaces `path` atomically with `bytes` (a failed write keeps the old
    /// file; permissions kept, a symbolic link's target written). 0 or -1 with
    /// the reason in *error.
    static int WriteFile(const QString& path, const QByteArray& bytes, QString* error);
};
Q_DECLARE_METATYPE(CSourceFile)

/// Document records as the source window hands them out by value.
using QSrcFiles = QList<CSourceFile>;
