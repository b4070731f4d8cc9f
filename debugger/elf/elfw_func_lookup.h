#pragma once
/// Function lookup by address and by source line, the ELF symbol at an address,
/// the function whose locals are in scope, and call-frame rules as text.

#include <QList>
#include <QString>

#include <cstdint>

#include "addr_range.h"
#include "elf_file.h"
#include "elf_location.h"
#include "elfw_src_loc.h"

/// The function whose locals the variable windows show (0 = none) and its locals.
extern ELF_SYM_HANDLE ELFW_LocalScopeFunc;
extern QList<ELF_SYM_HANDLE> ELFW_LocalScopeList;

/// The innermost inlined expansion holding the address, else the function;
/// with outermost the function itself. 0 when none.
ELF_SYM_HANDLE ELFW_GetFuncByAddr(uint64_t addr, bool outermost);
/// The function of the location's first address (of the nearest earlier line
/// with code when the line has none); 0.
ELF_SYM_HANDLE ELFW_GetFuncBySrcLoc(const CSrcLoc& loc);
/// The ELF symbol at exactly that address, a function first; 0.
ELF_SYM_HANDLE ELFW_GetElfSymAtAddr(uint64_t addr);
/// The entry of the function list that starts exactly at the address (the first
/// one in list order when several do); 0. Hashed, the table built on first use.
ELF_SYM_HANDLE ELFW_GetFuncsList(uint64_t addr);
/// Selects the function at pc for the local scope; the same function again only
/// drops the local address index.
void ELFW_SetLocalsScope(uint64_t pc);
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

void ELFW_ClearLocalScope();
