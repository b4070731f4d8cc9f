#pragma once
/// The instruction-trace analysis's table of pending code-block reads: a sorted
/// chunked array of (start address, length, flags), one entry per start address.

#include <cstdint>

#include "sarray.h"

struct INSTINFO_PENDING_READ {
    uint64_t start;
    uint64_t length;
    uint32_t flags;  ///< bit 0: analyse the range once its data have arrived
};

extern SARRAY INSTINFO_PendingReads;
extern const void* INSTINFO_LastBelow;

/// Orders entries by start address (unsigned); a greater key records the
/// element in `INSTINFO_LastBelow`.
int INSTINFO_CompareAddr(const void* first, const void* second);
/// Index of the pending read of exactly that block, or -1.
int INSTINFO_FindPendingRead(uint64_t start, uint64_t length);
/// Lists a block (sets the table up on first use; a longer request for the same
/// start replaces the entry): its index, or -1.
int INSTINFO_AddPendingRead(uint64_t start, uint64_t length, uint32_t flags);
/// Frees the table; the next request sets it up again.
void INSTINFO_ReleasePendingReads();
/// Removes the entry at index (from INSTINFO_FindPendingRead); -1 when out of range.
int INSTINFO_RemovePendingRead(int index);
