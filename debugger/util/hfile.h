#pragma once
/// The file layer (`HFile` functions): the debugger's one way of reading and writing
/// whole files. It adds to `QFile`:
/// - virtual files: a file given no name lives in memory under a generated name
///   ("File0.txt", "File1.txt", ...) in a process-wide table, and every reader of this
///   layer finds it by that name like a file on disk;
/// - five process-wide output files, one per kind of log, written line by line with a
///   size cap;
/// - creation of missing output folders when the preference allows it, and text
///   decoding and line-end conversion on whole-file text reads and writes.
///
/// Meant for the GUI thread: the tables have no lock (the application log writes its
/// output file under its own mutex).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace HFile {

/// Kinds of output file, the slot numbers of `OutputFiles`.
enum OutputKind : int {
    OUTPUT_APP_LOG = 0,        ///< application log ("logfile" option)
    OUTPUT_CONSOLE_LOG = 1,    ///< console window log
    OUTPUT_TERMINAL_LOG = 2,   ///< terminal window log
    OUTPUT_TIMESTAMP_LOG = 3,  ///< timestamp log ("logtimestamps" option)
    OUTPUT_GDB_LOG = 4,        ///< GDB client log
    OUTPUT_KINDS = 5,
};

/// Object name that marks a `QFile` as virtual.
inline constexpr const char* kVirtualObjectName = "VirtualFile";

/// An output file larger than this is cut before the next write.
constexpr qint64 kOutputFileCap = 16000000;
/// Bytes of its beginning that a cut output file keeps (start-up lines).
constexpr qint64 kOutputFileKeepHead = 16000;
/// Bytes of its newest text that a cut output file keeps behind the beginning.
constexpr qint64 kOutputFileKeepTail = 8000000;

/// The five output files; each slot is empty or holds an open heap `QFile`. The owner
/// of a kind stops logging by closing, deleting and clearing its slot.
extern QFile* OutputFiles[OUTPUT_KINDS];

/// A non-empty name becomes the file's name; an empty name makes the file virtual under
/// the next free generated name.
void SetFileName(const QString& name, QFile& file);
/// Opens a file on disk (creating its missing folder for writing when the preference
/// allows, else logging catalogue message 93 and failing), or (re)creates a virtual
/// file empty, whatever the mode.
bool Open(QIODevice::OpenMode mode, QFile& file);
/// Flushes and closes a file on disk; nothing for a virtual file.
void Close(QFile& file);
/// The whole content (at most maximum bytes of a disk file; 0 = no limit); empty when
/// the file does not exist or cannot be read.
QByteArray ReadAll(const QString& name, qint64 maximum = 0);
/// The whole content as text with LF line ends (a virtual file: its bytes up to the
/// first zero as Latin-1, line ends as they are).
QString ReadText(const QString& name);
/// As ReadText, but bytes that are valid UTF-8 are read as UTF-8 whatever the locale
/// (files written by SaveText); others as ReadText decodes them.
QString ReadUtf8Text(const QString& name);
/// Whether a save file may write `path`: a save file replaces its target by a
/// rename, which would put a regular file in place of a device, a pipe or a
/// socket. False, with the reason in `error`, for such a target; true for a
/// regular file or a path that does not exist yet.
bool IsSaveFileTarget(const QString& path, QString* error);
/// Writes text as UTF-8 (CR LF line ends when crlf is set) through a save file: the
/// old file stays whole until the new one is complete. A virtual file is written as
/// WriteText writes it. 0, or -1 when the file cannot be written.
int SaveText(const QString& path, const QString& text, bool crlf);
/// The system's reason the last write of path failed ("Permission denied"), from
/// the error number the failure left (0: the file's folder and the file are asked).
QString WriteFailureReason(const QString& path, int error);
/// Writes text encoded with the named codec (the locale's when null, empty or unknown),
/// with CR LF line ends when crlf is set. 0, or -1 when the file cannot be opened or
/// not every byte could be written.
int WriteText(const QString& path, const QString& text, const char* codecName, bool crlf);
/// Appends to a virtual file or writes to an open disk file; the number of bytes written
/// (0 for a virtual file whose entry is gone, -1 for a failed disk write).
qint64 WriteData(const char* data, qint64 length, QFile& file);
/// Whether a virtual file of that name exists (exact, case-sensitive name).
bool IsVirtualFile(const QString& name);
/// The bytes of the virtual file of that name, for reading and appending; an empty entry
/// is made when there is none. The reference stays valid until the table changes.
QByteArray& GetVirtualFileData(const QString& name);
/// Replaces the output file of a kind by a new one on path, opened read-write and
/// truncated (a missing folder as in `Open`). False for an empty path or a kind outside
/// 0-4 (no slot changes), or when the file does not open (it stays in the slot, closed).
bool OpenOutputFile(int kind, const QString& path);
/// Closes and forgets the output file of a kind (nothing for an empty slot).
void CloseOutputFile(int kind);
/// Writes a text to the output file of a kind and flushes it; nothing for a kind outside
/// 0-4 or an empty slot. A file larger than `kOutputFileCap` is first cut to its first
/// lines (up to `kOutputFileKeepHead` bytes) followed by its newest lines (up to
/// `kOutputFileKeepTail` bytes), so a long-running log keeps both its start and its end.
void WriteOutputFile(int kind, const char* text);
/// The bare file name of path when exactly one entry of paths has that file name, else path.
QString GetDisplayName(const QString& path, const QStringList& paths);
/// Installs the reader of the "create missing output folders" preference (the
/// project layer's system variable, registered at start-up); null restores the
/// preference's default, yes.
void SetAutoCreateFoldersQuery(bool (*query)());

}  // namespace HFile
