#pragma once
/// Questions about the program's source files by file id: path, list, found on
/// disk, code ranges and sizes, functions; paths that tolerate quotes, aliases
/// and other folders. Every query takes ELFW_Mutex.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "addr_range.h"
#include "elf_file.h"

QString ELFW_GetFilePath(uint32_t fileId);
/// Every source file path of the program, in path order (ELFW_PathLess).
QStringList ELFW_GetFileList();
/// The ids of every source file of ELFW_GetFileList, in no fixed order.
QList<uint32_t> ELFW_GetFileIds();
/// 1 when the file is found on disk (or was given an alias), else 0; cached.
uint8_t ELFW_GetFileStatus(uint32_t fileId);
AddrRange ELFW_GetFileAddrRange(uint32_t fileId);
QList<AddrRange> ELFW_GetFileAddrRanges(uint32_t fileId);
uint64_t ELFW_GetFileCodeSize(uint32_t fileId);
/// Source lines with code per code range of the file, summed; cached.
uint64_t ELFW_GetFileLineCount(uint32_t fileId);
QList<ELF_SYM_HANDLE> ELFW_GetFileFuncs(uint32_t fileId);
/// The file's functions' ranges (no inline expansions), ascending; cached.
QList<AddrRange> ELFW_GetFileFuncRanges(uint32_t fileId);
/// The file's code ranges outside its functions; cached.
QList<AddrRange> ELFW_GetFileCodeOutsideFuncs(uint32_t fileId);
/// The program file id of a path: quoted, aliased or by file name in another
/// folder; 0xFFFFFFFF when none.
uint32_t ELFW_GetFileIdByPathEx(const QString& path);
uint32_t ELFW_CountFilesNamed(const QString& name);
/// Ties a replacement path to a program source file that is not found on disk.
void ELFW_SetFileAlias(const QString& path, const QString& replacement);

void ELFW_ClearFileQueries();
