#pragma once
/// The trace's sections of debug snapshots: the trace store followed by the
/// code profile's two counter sections (fetch counts: live and loaded merged,
/// with their total; skip counts), one item per program-image region.

#include <cstdint>
#include <vector>

#include "counter_store.h"
#include "session_stream.h"

/// Writes the two counter sections over the regions (addrSize: the target's
/// address size, which selects the counter store kind): 0, -1 with the error text.
int CPA_SaveCounterSections(SFILE_HANDLE file, const std::vector<MEMBE_REGION>& regions, uint32_t addrSize);
/// Reads both sections into the loaded stores (fetch2, skip2) and the loaded
/// total: 0; -2 when the file has none (nothing read); -1 when a section is
/// damaged or does not fit the regions (the counters are left as they were).
int CPA_LoadCounterSections(SFILE_HANDLE file, const std::vector<MEMBE_REGION>& regions);

/// The trace store, then the counter sections: 0, -1.
int TRC_SaveSnapshotSections(SFILE_HANDLE file, const std::vector<MEMBE_REGION>& regions, uint32_t addrSize);
/// Reads what of them the file holds (absent parts are skipped): 0, -1.
int TRC_LoadSnapshotSections(SFILE_HANDLE file, const std::vector<MEMBE_REGION>& regions);
