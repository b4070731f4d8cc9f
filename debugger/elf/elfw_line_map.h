#pragma once
/// Source line mapping: built once per open from the parser's line rows, then
/// read by the location queries (elfw_src_queries.h).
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

/// A line entry as the map keeps it: a row's location without the status a
/// CSrcLoc carries (always 0 here), 12 bytes where the map holds hundreds of
/// thousands of them.
struct ELFW_RowLoc {
    uint32_t file = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    CSrcLoc Loc() const { return CSrcLoc{file, line, column, 0}; }
};

/// Every address with a line entry, once, ascending.
extern std::vector<uint64_t> ELFW_LineAddrs;
/// The line entries of every line address, in row order, one address after
/// another: those of ELFW_LineAddrs[k] are ELFW_LineAddrEntries from
/// ELFW_LineAddrEntryBegins[k] up to ELFW_LineAddrEntryBegins[k + 1]; the last
/// of them is ELFW_LastLineEntryAt's answer (a walk over the line addresses
/// reads it by index: ELFW_LastLineEntryOf).
extern std::vector<ELFW_RowLoc> ELFW_LineAddrEntries;
extern std::vector<uint32_t> ELFW_LineAddrEntryBegins;
/// Every line with each of its addresses, by file, line and address: the
/// addresses of one line, ascending, follow each other (ELFW_LineAddrsOf).
struct ELFW_LineAddr {
    ELFW_LineKey key;
    uint64_t addr;
};
extern std::vector<ELFW_LineAddr> ELFW_LineToAddr;
/// The rows the statement rows leave out (none when the table has no statement
/// rows: then every row is in the map), ascending by address, one an address
/// (its last row): read only for the line a caller waits in. Packed to 4 bytes:
/// 20 bytes a row, not 24.
#pragma pack(push, 4)
struct ELFW_OtherRow {
    uint64_t addr;
    ELFW_RowLoc loc;
};
#pragma pack(pop)
static_assert(sizeof(ELFW_OtherRow) == 20);
extern std::vector<ELFW_OtherRow> ELFW_OtherRows;
extern QHash<uint32_t, uint64_t> ELFW_FileLowLineAddr;
extern QHash<uint32_t, uint64_t> ELFW_FileHighLineAddr;

/// Builds the tables above from the file's line rows. It takes no lock and calls
/// nothing that does: the open runs it on a thread of its own while it holds
/// ELFW_Mutex and reads other tables (ELFW_Open). It reads only the rows, the
/// address corrections and ELFW_CodeAddrMin, and writes only the tables above.
void ELFW_BuildLineMap(const ELF_FILE* file);
/// Whether the address has line entries (is one of ELFW_LineAddrs).
bool ELFW_IsLineAddr(uint64_t addr);
/// The entries of an address in line-row order (earliest kept row first).
QList<CSrcLoc> ELFW_LineEntriesAt(uint64_t addr);
/// The last of those entries, without making the list; false when there is none.
bool ELFW_LastLineEntryAt(uint64_t addr, CSrcLoc* out);
/// The last entry of ELFW_LineAddrs[k] (k below its size); the caller holds ELFW_Mutex.
inline CSrcLoc ELFW_LastLineEntryOf(size_t k) { return ELFW_LineAddrEntries[ELFW_LineAddrEntryBegins[k + 1] - 1].Loc(); }
/// The addresses of a source line, ascending.
QList<uint64_t> ELFW_LineAddrsOf(uint32_t file, uint32_t line);
/// How many addresses the line has.
size_t ELFW_LineAddrCount(uint32_t file, uint32_t line);
/// The nearest line above `line` of the file that has an address; false when none.
bool ELFW_PrevLineWithCode(uint32_t file, uint32_t line, uint32_t* prev);

/// How far below an address its line address may lie (same function).
constexpr uint64_t ELFW_NearLineReach = 256;

/// A count that changes whenever the tables behind the address-to-location
/// answers (the line map, the function tree) are built or cleared: a cache of
/// those answers keeps it and is stale once it differs.
uint64_t ELFW_LocationTablesGeneration();
void ELFW_LocationTablesChanged();

void ELFW_ClearLineMap();
