#pragma once
/// Source line mapping: built once per open from the parser's line rows, then
/// read by the location queries (elfw_src_queries.h). Also the rules that give
/// a symbol, a function and an inlined expansion a source location.
///
/// Rows are filtered and normalised: addresses go through the address
/// corrections, rows below the lowest function symbol are dropped, a line 0
/// inherits the line of the previous row of its file, repeated (address, file,
/// line) rows keep the first, and when the table has statement rows only those
/// count.

#include <QHash>
#include <QList>
#include <QMultiHash>

#include <cstdint>
#include <vector>

#include "elf_file.h"
#include "elfw_src_loc.h"

/// Key of a source line: file id and line only (column and end are carried).
struct ELFW_LineKey {
    uint32_t file = 0;
    uint32_t line = 0;
    bool operator==(const ELFW_LineKey&) const = default;
};
inline size_t qHash(const ELFW_LineKey& k, size_t seed = 0) noexcept {
    return (static_cast<uint32_t>(k.file * 31u + k.line + 22103u)) ^ seed;
}

/// Every address with a line entry, once, ascending.
extern std::vector<uint64_t> ELFW_LineAddrs;
/// The last entry of each of those addresses (ELFW_LastLineEntryAt's answer),
/// in the same order: a walk over the line addresses reads it by index.
extern std::vector<CSrcLoc> ELFW_LineAddrLastLocs;
/// Address -> its line entries; QMultiHash::values gives the latest inserted
/// first, so the entries are stored in reverse row order (use
/// ELFW_LineEntriesAt for row order).
extern QMultiHash<uint64_t, CSrcLoc> ELFW_AddrToLine;
/// (file, line) -> its addresses (ascending through ELFW_LineAddrsOf).
extern QMultiHash<ELFW_LineKey, uint64_t> ELFW_LineToAddr;
extern QHash<uint32_t, uint64_t> ELFW_FileLowLineAddr;
extern QHash<uint32_t, uint64_t> ELFW_FileHighLineAddr;

void ELFW_BuildLineMap();
/// The entries of an address in line-row order (earliest kept row first).
QList<CSrcLoc> ELFW_LineEntriesAt(uint64_t addr);
/// The last of those entries, without making the list; false when there is none.
bool ELFW_LastLineEntryAt(uint64_t addr, CSrcLoc* out);
/// The addresses of a source line, ascending.
QList<uint64_t> ELFW_LineAddrsOf(uint32_t file, uint32_t line);

/// How far below an address its line address may lie (same function).
constexpr uint64_t ELFW_NearLineReach = 256;
/// The entries of the address, else those of the line address below it when it
/// lies at most ELFW_NearLineReach bytes before it in the same function.
QList<CSrcLoc> ELFW_GetNearLineEntries(uint64_t addr);
/// selector 1: the call site of an inlined expansion; else the declaration.
CSrcLoc ELFW_GetDeclOrCallSrcLoc(ELF_SYM_HANDLE handle, uint32_t selector);
CSrcLoc ELFW_GetSymAddrSrcLoc(ELF_SYM_HANDLE handle);
CSrcLoc ELFW_CalcFuncSrcLoc(ELF_SYM_HANDLE handle);

void ELFW_ClearLineMap();
