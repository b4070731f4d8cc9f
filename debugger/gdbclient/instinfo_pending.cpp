/*
 * Keeps the pending reads sorted by start address in a chunked array of 24-byte rows, which are
 * read and written with memcpy. Adding and finding share one search and comparison: the search
 * gives a candidate index, and the stored row is then checked against the request. The table is
 * set up on the first add and again after a release. An index stays good only until the next
 * insertion or removal before it.
 */
#include "instinfo_pending.h"

#include <cstring>

SARRAY INSTINFO_PendingReads = {};
const void* INSTINFO_LastBelow = nullptr;

namespace {

constexpr uint32_t kChunkBytes = 1000;
constexpr uint32_t kEntryBytes = 24;
constexpr uint32_t kPerChunk = kChunkBytes / kEntryBytes;  // 41; the last 16 bytes of a chunk stay unused

// Rows do not cross chunks: entry 100 is in chunk 2 (100 / 41) at byte 432 (18 * 24).
uint8_t* EntryAt(int64_t i) {
    return INSTINFO_PendingReads.chunks[i / kPerChunk] + (i % kPerChunk) * kEntryBytes;
}

void SetUp() {
    if (INSTINFO_PendingReads.capacity != 0) return;
    INSTINFO_PendingReads = SARRAY{};
    INSTINFO_PendingReads.chunkBytes = kChunkBytes;
    INSTINFO_PendingReads.elemSize = kEntryBytes;
    INSTINFO_PendingReads.compare = &INSTINFO_CompareAddr;
    INSTINFO_PendingReads.floorSlot = &INSTINFO_LastBelow;
}

}  // namespace

int INSTINFO_CompareAddr(const void* first, const void* second) {
    if (!first) return -1;
    if (!second) return 1;
    uint64_t a, b;
    std::memcpy(&a, first, 8);
    std::memcpy(&b, second, 8);
    if (a == b) return 0;
    if (a < b) return -1;
    // In a binary search the last element noted here is the nearest one below the key.
    INSTINFO_LastBelow = second;
    return 1;
}

int INSTINFO_FindPendingRead(uint64_t start, uint64_t length) {
    if (!INSTINFO_PendingReads.chunks) return -1;
    uint8_t key[kEntryBytes] = {};
    std::memcpy(key, &start, 8);
    const int64_t i = SARRAY_Find(&INSTINFO_PendingReads, key, &INSTINFO_CompareAddr);
    if (i < 0 || i >= INSTINFO_PendingReads.count) return -1;
    uint64_t s, l;
    std::memcpy(&s, EntryAt(i), 8);
    std::memcpy(&l, EntryAt(i) + 8, 8);
    // The search matches by start alone, so the length is compared here too.
    if (s != start || l != length) return -1;
    return int(i);
}

int INSTINFO_AddPendingRead(uint64_t start, uint64_t length, uint32_t flags) {
    SetUp();
    uint8_t e[kEntryBytes] = {};
    std::memcpy(e, &start, 8);
    std::memcpy(e + 8, &length, 8);
    std::memcpy(e + 16, &flags, 4);
    int64_t i = INSTINFO_PendingReads.chunks ? SARRAY_Find(&INSTINFO_PendingReads, e, &INSTINFO_CompareAddr) : -1;
    if (i >= 0 && i < INSTINFO_PendingReads.count) {
        uint64_t s, l;
        std::memcpy(&s, EntryAt(i), 8);
        std::memcpy(&l, EntryAt(i) + 8, 8);
        if (s == start) {
            // With start 0x1000 and length 64 listed, a request for 128 replaces the row, flags
            // included; one for 32 just gets its index.
            if (length > l && SARRAY_Set(&INSTINFO_PendingReads, i, e) != 0) return -1;
            return int(i);
        }
    }
    const int64_t at = i + 1;  // after the nearest entry below (0 when none)
    if (SARRAY_Insert(&INSTINFO_PendingReads, at, 1, e) != 0) return -1;
    return int(at);
}

void INSTINFO_ReleasePendingReads() {
    SARRAY_Free(&INSTINFO_PendingReads);
    INSTINFO_PendingReads.capacity = 0;
}

int INSTINFO_RemovePendingRead(int index) {
    const int64_t n = INSTINFO_PendingReads.count;
    if (index < 0 || index >= n) return -1;
    // Moving later rows down one place keeps the order: removing 1 of 5 copies 2, 3, 4 to 1, 2, 3.
    for (int64_t i = index; i + 1 < n; ++i)
        if (SARRAY_Set(&INSTINFO_PendingReads, i, EntryAt(i + 1)) != 0) return -1;
    INSTINFO_PendingReads.count = n - 1;
    return 0;
}
