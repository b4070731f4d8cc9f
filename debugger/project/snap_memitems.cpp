/*
 * Keeps a heap copy of the program's memory items and their bytes in one global table. Items enter
 * through SNAP_AddMemItem, whether from a complete refill or from a write to an address that no
 * item covers, so the summary values are widened in one place. Changes run under the write guard
 * and SNAP_CopyMemItem under the read guard; nested calls take the write guard again on the same
 * thread and rely on it allowing that.
 */
#include "snap_memitems.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "elfw_segment_table.h"
#include "program_image_lock.h"

SNAP_MEM_ITEMS SNAP_MemItems = {};

namespace {

// The generation outlives the clearing and goes up by one; restarting at 0 could repeat a number a
// reader has already seen. The caller holds the write guard.
void FreeItems() {
    for (uint32_t i = 0; i < SNAP_MemItems.count; i++) std::free(SNAP_MemItems.items[i].data);
    std::free(SNAP_MemItems.items);
    const uint64_t generation = SNAP_MemItems.generation;
    std::memset(&SNAP_MemItems, 0, sizeof SNAP_MemItems);
    SNAP_MemItems.generation = generation + 1;
}

}  // namespace

int SNAP_SetMemItems(uint32_t count, const SNAP_MEM_ITEM* items) {
    ProgramImageWriteGuard writing;
    // The old items go before the arguments are checked, so a count of 0 empties the store even
    // though it returns -1.
    FreeItems();
    if (count == 0 || !items) return -1;
    SNAP_MemItems.lowestAddress = ~0ull;
    SNAP_MemItems.startClock = static_cast<int64_t>(std::clock());
    for (uint32_t i = 0; i < count; i++) {
        SNAP_MEM_ITEM item = items[i];
        if (item.dataLength == 0) item.dataLength = item.size;
        if (SNAP_AddMemItem(item) != 0) {
            FreeItems();
            return -1;
        }
    }
    return 0;
}

// Both allocations come before the count changes, so a failure leaves the stored items and summary
// values as they were.
int SNAP_AddMemItem(const SNAP_MEM_ITEM& item) {
    ProgramImageWriteGuard writing;
    SNAP_MEM_ITEMS& t = SNAP_MemItems;
    uint8_t* bytes = nullptr;
    if (item.data && item.dataLength) {
        bytes = static_cast<uint8_t*>(std::malloc(item.dataLength));
        if (!bytes) return -1;
        std::memcpy(bytes, item.data, item.dataLength);
    }
    // The capacity runs 0, 16, 24, 36 and so on.
    if (t.count == t.capacity) {
        // Grown by half again, not by one: an image of many records adds each once.
        const uint64_t capacity = t.capacity < 16 ? 16 : uint64_t(t.capacity) + t.capacity / 2;
        if (capacity > UINT32_MAX) {
            std::free(bytes);
            return -1;
        }
        auto* grown = static_cast<SNAP_MEM_ITEM*>(std::realloc(t.items, capacity * sizeof(SNAP_MEM_ITEM)));
        if (!grown) {
            std::free(bytes);
            return -1;
        }
        t.items = grown;
        t.capacity = uint32_t(capacity);
    }
    // An empty table has 0 here, which no address could go below; this matters when the first item
    // arrives without SNAP_SetMemItems.
    if (t.count == 0) t.lowestAddress = ~0ull;
    SNAP_MEM_ITEM& stored = t.items[t.count++];
    stored = item;
    stored.data = bytes;
    stored.dataLength = bytes ? item.dataLength : 0;
    if (item.address < t.lowestAddress) t.lowestAddress = item.address;
    if (item.address + item.size > t.highestEnd) t.highestEnd = item.address + item.size;
    if (item.virtualAddress < t.lowestVirtual) t.lowestVirtual = item.virtualAddress;
    if (item.virtualAddress + item.memorySize > t.highestVirtualEnd)
        t.highestVirtualEnd = item.virtualAddress + item.memorySize;
    t.totalMemorySize += item.memorySize;
    ++t.generation;
    return 0;
}

// The first item whose range holds the address decides, and a write past its end is refused, not
// split. With an item at 0x1000, 0x100 bytes in memory and 0x40 stored, writing 0x20 bytes at
// 0x1050 ends at offset 0x70: the data grows to 0x100, zeros fill from 0x40, then the bytes are
// copied.
int SNAP_StoreMemData(uint64_t address, uint64_t length, const uint8_t* bytes) {
    if (!length || !bytes) return -1;
    ProgramImageWriteGuard writing;
    for (uint32_t i = 0; i < SNAP_MemItems.count; i++) {
        SNAP_MEM_ITEM& item = SNAP_MemItems.items[i];
        if (address < item.virtualAddress || address - item.virtualAddress >= item.memorySize) continue;
        const uint64_t offset = address - item.virtualAddress;
        // Missing bytes up to the size in memory read as zeros.
        if (!item.data || (item.dataLength < offset + length && offset + length <= item.memorySize)) {
            auto* grown = static_cast<uint8_t*>(std::realloc(item.data, item.memorySize));
            if (!grown) return -1;
            const uint64_t kept = item.data ? item.dataLength : 0;
            std::memset(grown + kept, 0, item.memorySize - kept);
            item.data = grown;
            item.dataLength = item.memorySize;
            ++SNAP_MemItems.generation;  // the bytes moved (bytes copied in place move nothing)
        }
        if (offset + length > item.dataLength) return -1;
        std::memcpy(item.data + offset, bytes, length);
        return 0;
    }
    SNAP_MEM_ITEM added{};
    added.address = address;
    added.virtualAddress = address;
    added.size = length;
    added.memorySize = length;
    added.dataLength = length;
    added.data = const_cast<uint8_t*>(bytes);  // copied by SNAP_AddMemItem
    return SNAP_AddMemItem(added);
}

bool SNAP_CopyMemItem(uint64_t address, uint64_t length, uint8_t* out) {
    ProgramImageReadGuard reading;
    for (uint32_t i = 0; i < SNAP_MemItems.count; i++) {
        const SNAP_MEM_ITEM& item = SNAP_MemItems.items[i];
        if (!item.data || address < item.virtualAddress) continue;
        const uint64_t offset = address - item.virtualAddress;
        // Compared by subtraction, so that a large length cannot wrap the sum past the check.
        if (offset <= item.dataLength && length <= item.dataLength - offset) {
            if (length) std::memcpy(out, item.data + offset, size_t(length));
            return true;
        }
    }
    return false;
}

void SNAP_RegisterSegmentStore() {
    ELFW_SEGMENT_STORE store;
    store.setItems = SNAP_SetMemItems;
    store.setText = [](const char* utf8) {
        std::strncpy(SNAP_MemItems.text, utf8 ? utf8 : "", SNAP_TEXT_SIZE - 1);
        SNAP_MemItems.text[SNAP_TEXT_SIZE - 1] = 0;
    };
    store.items = [](uint32_t* count) -> const SNAP_MEM_ITEM* {
        *count = SNAP_MemItems.count;
        // This is the live array, not a copy: growing or refilling the store can move or free it.
        return SNAP_MemItems.items;
    };
    ELFW_SetSegmentStore(store);
}
