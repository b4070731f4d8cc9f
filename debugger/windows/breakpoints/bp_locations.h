#pragma once
/// Source locations and addresses as the breakpoint records write and read
/// them: the path form of a location ("C:/work/main.c:42"), a location text
/// turned into a location ("main.c:42", a function name, an address with line
/// information), and the full-width address text of the target.

#include <QList>
#include <QString>

#include <cstdint>

#include "elfw_src_loc.h"

/// Line not 0 and file number in 1..0xFFFFFFFE.
bool BpIsValidSrcLoc(const CSrcLoc& loc);
/// Map key of a location by file and line (the column does not count); two
/// different (file, line) pairs never share a key.
uint64_t BpSrcLocKey(const CSrcLoc& loc);
/// Path of the file, ":" and the line, and ":" and the column when it is not 0.
QString BpSrcLocPathText(const CSrcLoc& loc);

/// Why a location text gave no location.
enum BP_LOC_STATUS : int {
    BP_LOC_OK = 0,
    BP_LOC_BAD_DESCRIPTOR = 1,
    BP_LOC_BAD_FILE = 2,
    BP_LOC_BAD_LINE = 3,
    BP_LOC_ADDR_WITHOUT_LINE = 4,
    BP_LOC_SYMBOL_WITHOUT_LINE = 5,
};
/// The location a text names: "file:line[:column]" (path or file name), a
/// symbol (its address's line), or "0x" and an address (its line). A text that
/// is both a symbol name and hexadecimal digits ("add") is the symbol.
CSrcLoc BpParseSrcLocText(const QString& text, int* status = nullptr);

/// The code addresses of a location that start a line-table row, in the
/// program file's order.
QList<uint64_t> BpLineStartAddrs(const CSrcLoc& loc);

/// "0x" and the address in upper-case hex, two digits per byte of the target's
/// address size (4 bytes until a core says otherwise).
QString BpFullAddrText(uint64_t addr);
/// The same without prefix, grouped in fours when the display groups hex digits.
QString BpDisplayAddrText(uint64_t addr);
/// A text that is "0x" and hex digits, or hex digits that name no symbol, as a
/// 64-bit address.
bool BpParseAddrText(const QString& text, uint64_t* addr);
