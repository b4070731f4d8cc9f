#pragma once
/// Locations and addresses as the breakpoint records read and write them: a
/// location text turned into the location whose line has code, a line's code
/// addresses, and the target's full-width address texts.

#include <QList>
#include <QString>

#include <cstdint>

#include "elfw_src_loc.h"

/// The location a text names (CSrcLoc::FromText with expressions): a text that
/// is both a symbol name and hex digits ("add") is the symbol. When the program
/// lists the file twice (by its line table and its debug information, or by a
/// path that reads differently from another folder), the entry whose line has
/// code is taken. An invalid result carries the reason in `status`.
CSrcLoc BpParseSrcLocText(const QString& text);

/// The code addresses of a location that start a line-table row, in the
/// program file's order; for a line that starts at none by that rule (it
/// begins where an earlier line begins too), the addresses where it begins.
QList<uint64_t> BpLineStartAddrs(const CSrcLoc& loc);

/// "0x" and the address in upper-case hex, two digits per byte of the target's
/// address size (4 bytes until a core says otherwise).
QString BpFullAddrText(uint64_t addr);
/// The same without prefix, grouped in fours when the display groups hex digits.
QString BpDisplayAddrText(uint64_t addr);
/// The name a source location goes by in the point lists and the commands
/// they run: the file's name where no other file of the program shares it,
/// else its path; then the line (and the column when there is one).
QString BpShortLocationText(const CSrcLoc& loc);
/// A text that is "0x" and hex digits, or hex digits that name no symbol, as a
/// 64-bit address.
bool BpParseAddrText(const QString& text, uint64_t* addr);
