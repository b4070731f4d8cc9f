/*
 * Keeps one atomically replaceable lookup function and forwards serial searches to it; serial 0
 * skips it and yields null.
 */
#include "symbol_selection.h"

#include <atomic>

namespace {
std::atomic<SymbolBySerialLookup> g_lookup{nullptr};
}  // namespace

void SYM_SetSymbolBySerialLookup(SymbolBySerialLookup lookup) { g_lookup.store(lookup); }

CSymbol* SYM_FindSymbolBySerial(quint64 serial) {
    const SymbolBySerialLookup lookup = g_lookup.load();
    return lookup && serial ? lookup(serial) : nullptr;
}
