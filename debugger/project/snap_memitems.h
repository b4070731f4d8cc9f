#pragma once
/// The program-data store of the snapshot layer: the loadable segments of the
/// program image as plain memory items with their bytes, and the program path.
/// Filled when a program file is opened; read by the function tables, the
/// segment queries and the download of a stored image.

#include <cstdint>

#include "data_segment.h"  // SNAP_MEM_ITEM, the record the image loaders fill

constexpr int SNAP_TEXT_SIZE = 2048;

/// The store: items, their count and summary values, and a text field (the
/// program path, written by the caller after SNAP_SetMemItems).
struct SNAP_MEM_ITEMS {
    SNAP_MEM_ITEM* items;
    uint32_t count;
    uint32_t capacity;         ///< items allocated (grown by half again when full)
    uint64_t lowestAddress;    ///< minimum address over the items
    uint64_t highestEnd;       ///< maximum address + size
    uint64_t lowestVirtual;    ///< a minimum that starts at 0, and so stays 0
    uint64_t highestVirtualEnd;///< maximum virtual address + memory size
    uint64_t totalMemorySize;  ///< sum of the memory sizes
    int64_t startClock;        ///< C library clock() when the table was filled
    uint64_t generation;       ///< counts the changes of the items and of where their bytes are
    char text[SNAP_TEXT_SIZE];
};

/// The one store; empty at start. Its functions below change it holding the
/// program image lock (program_image_lock.h): a reader on another thread holds
/// the lock shared while it reads the items.
extern SNAP_MEM_ITEMS SNAP_MemItems;

/// Frees the stored items and their bytes and clears the store; then, for a
/// non-zero count and an array, stores a copy of each item and of its bytes
/// (dataLength bytes, where a dataLength of 0 stands for size) and the summary
/// values. 0, or -1 (store left empty) for a count of 0 or no array.
int SNAP_SetMemItems(uint32_t count, const SNAP_MEM_ITEM* items);

/// Appends a copy of the item and of its bytes (none when it has no data or a
/// data length of 0) and widens the summary values. 0 or -1 (no memory).
int SNAP_AddMemItem(const SNAP_MEM_ITEM& item);
/// Copies bytes into the first item whose run-time range holds `address`: an
/// item without bytes gets its size in memory of zeros first, one whose bytes end
/// too early is grown with zeros up to its size in memory. Without such an item a
/// new one holds the bytes. 0, or -1 for no bytes or when they do not fit.
int SNAP_StoreMemData(uint64_t address, uint64_t length, const uint8_t* bytes);
/// Copies the stored image bytes of [address, address + length) at their
/// run-time address to `out`, from the first item whose bytes hold the whole
/// range; false (and `out` untouched) when none does. The copy is made under the
/// program image lock: the store may be emptied by an open on another thread.
bool SNAP_CopyMemItem(uint64_t address, uint64_t length, uint8_t* out);
/// Makes this store the program-file interface's program data segment table
/// (elfw_segment_table.h). Called once at start-up.
void SNAP_RegisterSegmentStore();
