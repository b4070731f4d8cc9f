#pragma once
// The M-profile plug-in's unwinding of exception frames (operation 13) and
// their name (operation 21).

#include "core_plugin.h"

/// Unwinds a frame whose PC is an EXC_RETURN value from the frame the core
/// stacked on exception entry: 0, or 1 for any other frame (or an unreadable
/// one), which the debugger's own sources then handle.
int MExceptionUnwind(VALCACHE_CELL* cell, UNWIND_RECORD* record, VALCACHE_CELL* cellOut, UNWIND_RECORD* recordOut,
                     bool bigEndian);
/// The name of such a frame: 0, or 1 for any other frame.
int MExceptionFrameName(const VALCACHE_CELL* cell, char* buffer, uint32_t size);
