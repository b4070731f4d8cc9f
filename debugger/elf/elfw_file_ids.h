#pragma once
/// Source file ids: a source file is named by the djb2 hash of its cleaned,
/// lower-cased path, so that case, separator style and redundant path elements
/// do not matter. 0 means no file and 0xFFFFFFFF not found; only 1..0xFFFFFFFE
/// are valid. The tables live under ELFW_Mutex and are emptied by ELFW_Close.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

/// Every source file path of the program by file id (cleaned, case kept).
extern QHash<uint32_t, QString> ELFW_FilePaths;
/// File names (the part after the last separator) by file id of the program's
/// files only.
extern QHash<uint32_t, QString> ELFW_FileNames;
/// A path exactly as passed in -> its file id. Keyed by the text itself: two
/// spellings whose hashes collide must not share an id.
extern QHash<QByteArray, uint32_t> ELFW_PathIdCache;
/// Lower-cased path -> file name, for ELFW_GetPathFileName. Kept apart from
/// ELFW_FileNames so that a name looked up on demand never lands under the id
/// of another, real file.
extern QHash<QString, QString> ELFW_PathNameCache;

/// Paths in a total order: case not regarded first, as a view compares texts,
/// then case.
bool ELFW_PathLess(const QString& a, const QString& b);
/// Every path of ELFW_FilePaths in path order. The table's own order is its
/// hash's, seeded anew in each process: a list or search built from it would
/// come out in another order every run.
QStringList ELFW_FilePathsInOrder();

/// The file id of a path; the empty text and null give the id of "" (5381).
uint32_t ELFW_GetFileIdByPath(const char* path);
uint32_t ELFW_GetFileIdByPath(const QString& path);
/// The same id worked out afresh: no cache and no lock, for a thread that builds
/// a table beside the open's (ELFW_GetFileIdByPath's cache is the open thread's).
uint32_t ELFW_FileIdOfPath(const char* path);
/// Whether ELFW_FilePaths has the id.
bool ELFW_IsFileIdKnown(uint32_t fileId);
/// The file name of a path, cached by its lower-cased text.
QString ELFW_GetPathFileName(const QString& path);
/// The id of a known program file whose name equals name ignoring case;
/// 0xFFFFFFFF when there is none.
uint32_t ELFW_FindFileIdByName(const QString& name);
/// Every known program file whose name equals name ignoring case, in id order
/// (one source can be known by several paths: the line table's and the debug
/// information's).
QList<uint32_t> ELFW_FindFileIdsByName(const QString& name);
/// Completes a relative path with the directory of compilation unit n (the
/// line table's first directory on DWARF 5, else DW_AT_comp_dir), unless that
/// directory is itself relative; true when the path was changed.
bool ELFW_ResolveSrcPath(uint32_t unitIndex, QString& path);

/// Empties the three tables (ELFW_Close).
void ELFW_ClearFileIds();
