#pragma once
/// The symbol value object a symbol window shows under a serial number (the
/// number `SymbolSelected` carries): windows below the main window find it
/// through the main window's search, which the application installs.

#include <QtGlobal>

class CSymbol;

using SymbolBySerialLookup = CSymbol* (*)(quint64 serial);
void SYM_SetSymbolBySerialLookup(SymbolBySerialLookup lookup);
/// The symbol; null when no symbol window shows it or nothing is installed.
CSymbol* SYM_FindSymbolBySerial(quint64 serial);
