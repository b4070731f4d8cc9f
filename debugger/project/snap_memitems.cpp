#include "snap_memitems.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "elfw_segment_table.h"

SNAP_MEM_ITEMS SNAP_MemItems = {};

namespace {

void FreeItems() {
    for (uint32_t i = 0; i < SNAP_MemItems.count; i++) std::free(SNAP_MemItems.items[i].data);
    std::free(SNAP_MemItems.items);
    std::memset(&SNAP_MemItems, 0, sizeof SNAP_MemItems);
}

}  // namespace

int SNAP_SetMemItems(uint32_t count, const SNAP_MEM_ITEM* items) {
    FreeItems();
    if (count == 0 || !items) return -1;
    auto* stored = static_cast<SNAP_MEM_ITEM*>(std::calloc(count, sizeof(SNAP_MEM_ITEM)));
    if (!stored) return -1;
    SNAP_MemItems.items = stored;
    SNAP_MemItems.lowestAddress = ~0ull;
    SNAP_MemItems.startClock = static_cast<int64_t>(std::clock());
    for (uint32_t i = 0; i < count; i++) {
        SNAP_MEM_ITEM item = items[i];
        if (item.dataLength == 0) item.dataLength = item.size;
        uint8_t* bytes = nullptr;
        if (item.data && item.dataLength) {
            bytes = static_cast<uint8_t*>(std::malloc(item.dataLength));
            if (!bytes) {
                FreeItems();
                return -1;
            }
            std::memcpy(bytes, item.data, item.dataLength);
        }
        item.data = bytes;
        stored[SNAP_MemItems.count++] = item;
        SNAP_MEM_ITEMS& t = SNAP_MemItems;
        if (item.address < t.lowestAddress) t.lowestAddress = item.address;
        if (item.address + item.size > t.highestEnd) t.highestEnd = item.address + item.size;
        if (item.virtualAddress < t.lowestVirtual) t.lowestVirtual = item.virtualAddress;
        if (item.virtualAddress + item.memorySize > t.highestVirtualEnd)
            t.highestVirtualEnd = item.virtualAddress + item.memorySize;
        t.totalMemorySize += item.memorySize;
    }
    return 0;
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
        return SNAP_MemItems.items;
    };
    ELFW_SetSegmentStore(store);
}
