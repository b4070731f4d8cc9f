#pragma once
/// File-name helpers of the window layer that the loaders use to tell program
/// files apart: existence (virtual files included), extensions and filters, and
/// the ELF, S-record and Intel HEX tests by name and, for names without an
/// extension, by the first bytes of the file.

#include <QString>

namespace GuiUtil {

/// True for a virtual file of that name (HFile) or an existing regular file on disk.
bool FileExists(const QString& path);
/// Backslashes become '/', and runs of separators shrink to one, except a
/// leading "//" and a "://"; an empty text stays empty.
QString NormalizePath(const QString& path);
/// NormalizePath, then dot and dot-dot elements resolved and a trailing
/// separator removed.
QString CleanPath(const QString& path);
/// True for a relative path; a letter followed by ':' counts as absolute.
bool IsRelativePath(const QString& path);
/// The part after the last '/' or '\\', whichever comes later; the whole text
/// without either; empty for an empty text.
QString GetFileName(const QString& path);
/// The text after the last '.' of the file-name part; empty when there is none.
QString GetFileExtension(const QString& path);
/// Whether the lower-cased extension of the name equals one entry of a filter
/// such as "*.mot *.srec" (entries split at blanks, "*." removed).
bool MatchesFileFilter(const QString& fileName, const QString& filter);
/// "*.elf *.out *.axf *.abs", or a name without extension whose file starts with 0x7F 'E' 'L' 'F'.
bool IsElfFile(const QString& name);
/// "*.mot *.srec", or a name without extension whose file starts with 'S'.
bool IsMotFile(const QString& name);
/// "*.hex", or a name without extension whose file starts with ':'.
bool IsHexFile(const QString& name);

}  // namespace GuiUtil
