#pragma once
/// Function lookup by source line, the ELF symbol and the function-list entry
/// at an address, the line blocks of ranges, and call-frame rules as text. The
/// function at an address is the function tree's (elfw_func_tree.h), the
/// function whose locals are in scope the local scope's (elfw_local_scope.h);
/// both are included here.

#include <QList>
#include <QString>

#include <cstdint>

#include "addr_range.h"
#include "elf_file.h"
#include "elf_location.h"
#include "elfw_func_tree.h"
#include "elfw_local_scope.h"
#include "elfw_src_loc.h"

/// The function of the location's first address (of the nearest earlier line
/// with code when the line has none); 0.
ELF_SYM_HANDLE ELFW_GetFuncBySrcLoc(const CSrcLoc& loc);
/// The ELF symbol at exactly that address, a function first; 0.
ELF_SYM_HANDLE ELFW_GetElfSymAtAddr(uint64_t addr);
/// The entry of the function list that starts exactly at the address (the first
/// one in list order when several do); 0. Hashed, the table built on first use.
ELF_SYM_HANDLE ELFW_GetFuncsList(uint64_t addr);
/// The parts of the range that are not code (data between code pieces).
QList<AddrRange> ELFW_GetDataPieces(const AddrRange& range);
/// One block per distinct source line with code in the range, and their count;
/// cached by the range itself (equal hashes of different ranges never share).
QList<AddrRange> ELFW_GetLineRanges(const AddrRange& range);
uint64_t ELFW_CountLines(const AddrRange& range);
/// The same over a list of ranges (a line in two ranges counts twice), by start.
QList<AddrRange> ELFW_GetLineRangesOfRanges(const QList<AddrRange>& ranges);
uint64_t ELFW_GetLineRangeCountOfRanges(const QList<AddrRange>& ranges);
/// The blocks of the location's line inside the range; cached.
QList<AddrRange> ELFW_GetSrcLocLineRanges(const CSrcLoc& loc, const AddrRange& range);
/// Empties the two line-range caches (also when the core support is reconfigured).
void ELFW_ClearLineRangeCaches();

/// The first piece of a call-frame rule as text ("CFA+8", "[SP-4]", "N/A").
/// Addresses are shown with addrSize bytes of hexadecimal digits.
QString ELFW_FormatCfaRule(const ELF_SYM_LOC& loc, bool display, uint32_t addrSize = 4);
