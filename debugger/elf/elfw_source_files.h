#pragma once
/// The program's source files (from the line tables and the compile units),
/// the functions whose code starts in each file and each file's code ranges.

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>

#include <cstdint>

#include "addr_range.h"
#include "elf_file.h"

/// File id -> functions and inline expansions whose code starts in that file.
extern QMultiHash<uint32_t, ELF_SYM_HANDLE> ELFW_FileFuncs;
/// File id -> {first start, last end - first start}; {0, 0} without function code.
extern QHash<uint32_t, AddrRange> ELFW_FileAddrRange;
/// File id -> its functions' ranges, joined and ascending.
extern QHash<uint32_t, QList<AddrRange>> ELFW_FileAddrRanges;

/// Files the path under its id unless the id is known (the first spelling stays).
void ELFW_AddSourcePath(const char* name);
/// The path of compile unit n, completed with its directory when relative.
QString ELFW_GetCompUnitPath(uint32_t n);
/// The compile units' paths and every file their line tables name.
void ELFW_AddDebugInfoPaths();
void ELFW_BuildFileFuncs();
void ELFW_BuildFileAddrRanges();

void ELFW_ClearSourceFiles();
