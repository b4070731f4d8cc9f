#pragma once
/// Memory blocks of the system library. Every allocation of the library (and of
/// kelvo-sim) goes through this pair. Normally it is the C heap plus a report on
/// failure; a build with SYS_MEM_CHECKING=1 wraps each block in a signed 32-byte
/// header and a 32-byte guard tail, keeps all live blocks in one list and checks
/// the guards when a block is freed.
///
/// Reports ("Failed to allocate ...", guard damage) go to standard error as
/// "<title>: <text>", the console counterpart of a task-modal message box.

#include <cstdint>

#ifndef SYS_MEM_CHECKING
#define SYS_MEM_CHECKING 0
#endif

/// Same as SYS_MEM_AllocEx(size, nullptr).
void* SYS_MEM_Alloc(uint32_t size);

/// Allocates size bytes (not cleared). The description is referenced, not
/// copied; it names the block in checking mode. Null on failure, after
/// reporting "Failed to allocate 0x%08X bytes of memory!".
void* SYS_MEM_AllocEx(uint32_t size, const char* description);

/// Frees a block of SYS_MEM_Alloc/SYS_MEM_AllocEx; null is ignored. In checking
/// mode the guards are checked first and damage is reported; the block is
/// freed either way.
void SYS_MEM_Free(void* p);

/// Checks the header (user pointer - 32) of a checking-mode block: 0 intact
/// (also for null), -1 damaged after reporting the damage.
int SYS_MEM_Check(void* header);

