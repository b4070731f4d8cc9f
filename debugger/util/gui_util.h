#pragma once
/// Path rules and file-type tests shared by the loaders, the project layer and
/// the windows: normalising, splitting and resolving paths, existence and size
/// (virtual files included), extensions and pattern lists, the program-file
/// tests by name and, for names without an extension, by the first bytes of
/// the file, file-type names and the file-dialog filter texts. The widget side
/// (icons, dialogs) is in debugger/gui/file_dialogs.h.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace GuiUtil {

/// "\\" becomes "/" and runs of "/" fold to one, except a leading "//" (network
/// path) and a "//" right after ":" (a scheme).
QString NormalizePath(const QString& path);
/// NormalizePath, then "." and ".." steps removed.
QString CleanPath(const QString& path);
/// False for a drive letter or any word before the first ":"; else QFileInfo's answer.
bool IsRelativePath(const QString& path);
/// True when the path names no folder.
bool IsBareFileName(const QString& path);
/// The part of `path` below `baseDir` when a leading part of it names that folder, else `path`.
QString GetRelativePath(const QString& path, const QString& baseDir);
/// True for a virtual file of that name (HFile) or an existing regular file on disk.
bool FileExists(const QString& path);
/// While one lives on a thread, FileExists on that thread looks at each path
/// on disk once and answers later asks of it from that look: a pass over a
/// program's source files asks about each of them several times (the finder,
/// the file table, the windows). Scopes nest; the outermost one keeps the answers.
class FileExistenceMemo {
public:
    FileExistenceMemo();
    ~FileExistenceMemo();
    FileExistenceMemo(const FileExistenceMemo&) = delete;
    FileExistenceMemo& operator=(const FileExistenceMemo&) = delete;

private:
    bool outermost_;
};
/// True for a virtual file, an existing file or an existing folder.
bool PathExists(const QString& path);
/// Bytes of the virtual file's data, else the file's size (0 when missing).
qint64 GetFileSize(const QString& path);
/// The part after the last '/' or '\\', whichever comes later; the whole text
/// without either; empty for an empty text.
QString GetFileName(const QString& path);
/// The text after the last '.' of the file-name part, case kept; empty when there is none.
QString GetFileExtension(const QString& path);
/// The file name up to its first ".".
QString GetBaseName(const QString& path);
/// The path without the file name's last extension: "a.b/p1" stays whole, "x/demo.hdebug"
/// gives "x/demo", and a name whose only "." leads (".proj", a hidden file) has none. The
/// files the product derives from a project's path are named from it, so that they stay
/// beside their project and apart from its neighbours'.
QString GetPathWithoutExtension(const QString& path);
/// The path of the file's folder; empty for an empty path.
QString GetDirectoryPath(const QString& path);
/// Absolute paths of the files of `dir` matching the name filters, then (when
/// recursive) those of each subfolder, depth first.
QStringList ListDirFiles(const QString& dir, const QStringList& nameFilters, bool recursive);
/// Whether the lower-cased extension equals one entry of a pattern list such as
/// "*.mot *.srec" (entries split at single blanks, "*." removed, compared exactly).
bool MatchesFileFilter(const QString& path, const QString& patterns);

bool IsBinFile(const QString& path);
/// "*.elf *.out *.axf *.abs", or a name without extension whose file starts with 0x7F 'E' 'L' 'F'.
bool IsElfFile(const QString& path);
/// "*.mot *.srec", or a name without extension whose file starts with 'S'.
bool IsSrecFile(const QString& path);
/// "*.hex", or a name without extension whose file starts with ':'.
bool IsHexFile(const QString& path);
/// Any program-file extension, or one of the three content tests.
bool IsProgramFile(const QString& path);
bool IsSvdFile(const QString& path);
bool IsHeaderFile(const QString& path);
bool IsProjectFile(const QString& path);
bool IsDocumentFile(const QString& path);
bool IsPluginFile(const QString& path);
bool IsJavaScriptFile(const QString& path);

/// The name of a file type by its extension; empty for unknown extensions.
QString GetFileTypeName(const QString& extension);
/// The source view's lexer of an extension: 1 C, 2 C++, 3 assembly/script, 5 Rust, 0 none.
int GetSourceLanguage(const QString& extension);

/// File-dialog filter texts: "Name (patterns)".
QString GetProgramFileFilter(bool includeBin = true);
QString GetAllFilesFilter();
QString GetSvdFileFilter();
QString GetCsvFileFilter();
QString GetProjectFileFilter();

}  // namespace GuiUtil
