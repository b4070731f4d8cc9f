#pragma once
/// Address <-> source-line queries over the line mapping (elfw_line_map.h):
/// the entries and file of an address, the addresses of a line, line starts,
/// the neighbouring line addresses. Every query takes ELFW_Mutex and only reads
/// the tables. A function's first and last line: elfw_sym_src_locs.h.

#include <QList>

#include <cstddef>
#include <cstdint>

#include "elf_file.h"
#include "elfw_line_map.h"
#include "elfw_src_loc.h"

QList<CSrcLoc> ELFW_GetLineEntriesByAddr(uint64_t addr);
/// The entries of the address, else those of the line address below it when it
/// lies at most ELFW_NearLineReach bytes before it in the same function.
QList<CSrcLoc> ELFW_GetNearLineEntries(uint64_t addr);
/// The last entry of the address (its last line row).
CSrcLoc ELFW_GetSrcLocByAddr(uint64_t addr);
/// The line an instruction lies in by every row of the line table, not the
/// statement rows alone: the row that covers it, the nearest at or below the
/// address in its machine function (a statement row winning at one address).
/// A frame's line (a halted PC, a caller's call) is read so; stepping and
/// breakpoints keep the statement rows. ELFW_GetSrcLocByAddr's answer where no
/// row of the address's machine function lies below it. `rowAddr`, when given,
/// receives the covering row's address (~0 where that answer is given).
CSrcLoc ELFW_GetSrcLocByAddrOfEveryRow(uint64_t addr, uint64_t* rowAddr = nullptr);
bool ELFW_HasLineInfo(uint64_t addr);
/// The line a halted PC is shown at and stepped from: its statement rows'
/// line, else the line every row gives it (an inline expansion's first
/// instruction, whose rows are no statements, is still in a line: gdb shows
/// one there). Invalid where no row covers the address.
CSrcLoc ELFW_GetPcSrcLoc(uint64_t addr);
/// Whether a row of the line table begins at the address, a statement row or
/// one of the others (ELFW_OtherRows).
bool ELFW_IsRowStartAddr(uint64_t addr);
/// Where the body of the compiled function entered at `entry` begins, past
/// its prologue: the statement row after the entry's, when the entry carries
/// one statement row and the line table's next row is that one, in the same
/// function. Otherwise (optimised code: two statement rows at the entry, or a
/// row that is no statement after it; assembler code; no function starting
/// there) the entry itself. A line breakpoint on a function's opening and a
/// step into a function stop there, as gdb's do.
uint64_t ELFW_GetFuncBodyAddr(uint64_t entry);

/// ELFW_GetSrcLocByAddr for addresses asked for in ascending order, as a walk
/// over a range asks: the same answers from one forward pass over the line
/// addresses, each line address's location looked up once. An address between
/// line addresses takes the location of the line address below it only inside
/// the same function; a function is looked up again only where one starts or
/// ends. An address below the one asked before starts the pass over.
class ELFW_SrcLocWalk {
public:
    CSrcLoc At(uint64_t addr);

private:
    uint64_t generation_ = ~0ull;  // of the location tables the pass is over
    uint64_t last_ = 0;            // the address asked before
    size_t next_ = 0;              // the first line address above it
    uint64_t lineAddr_ = ~0ull;    // the line address below it, its location and function
    CSrcLoc lineLoc_;
    ELF_SYM_HANDLE lineFunc_ = 0;
    bool lineFuncKnown_ = false;
    uint64_t funcAddr_ = ~0ull;  // the last address whose function was looked up, and that function
    ELF_SYM_HANDLE func_ = 0;
    uint64_t funcChange_ = 0;  // the first change of functions above funcAddr_, when known
    bool funcChangeKnown_ = false;

    // ELFW_GetFuncByAddr(addr, false), looked up again only when a function or
    // expansion starts or ends after the address looked up before.
    ELF_SYM_HANDLE FuncAt(uint64_t addr);
};
/// The file of the address, or of the line address below it while that lies in
/// the file's line span; 0xFFFFFFFF when none.
uint32_t ELFW_GetFileIdByAddr(uint64_t addr);
QList<uint64_t> ELFW_GetAddrsBySrcLoc(const CSrcLoc& loc);
uint64_t ELFW_GetAddrBySrcLoc(const CSrcLoc& loc);
bool ELFW_SrcLocHasCode(const CSrcLoc& loc);
bool ELFW_IsLineStartAddr(uint64_t addr);
bool ELFW_IsSrcLocExecutable(const CSrcLoc& loc);
/// The nearest earlier line of the same file with code; the zero location.
CSrcLoc ELFW_GetPrevCodeLine(const CSrcLoc& loc);
/// The line address before / after the address; all ones when none. Neither
/// skips nor invents a line address: previous is the greatest line address
/// below the address, next the smallest above it, and a line address asked
/// for gives its neighbour.
uint64_t ELFW_GetPrevLineAddr(uint64_t addr);
uint64_t ELFW_GetNextLineAddr(uint64_t addr);
