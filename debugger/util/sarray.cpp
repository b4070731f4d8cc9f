#include "sarray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

const void* SARRAY_FloorSlot = nullptr;
const void* SLIST_FloorSlot = nullptr;
SLIST SLIST_TimeRefs = {nullptr, 0, 0, 0};

namespace {

/// Elements per chunk; 0 for a descriptor the owner set up wrongly.
uint64_t PerChunk(const SARRAY* a) {
    if (a->elemSize == 0 || a->chunkBytes < a->elemSize) return 0;
    return a->chunkBytes / a->elemSize;
}

/// Compares the leading T of key and element; an element below the key goes to the floor slot.
template <typename T>
int CompareLeading(const void* key, const void* element, const void*& floorSlot) {
    T k, v;
    std::memcpy(&k, key, sizeof(T));
    std::memcpy(&v, element, sizeof(T));
    if (k == v) return 0;
    if (k < v) return -1;
    floorSlot = element;
    return 1;
}

uint8_t* ElemAt(const SARRAY* a, uint64_t index, uint64_t perChunk) {
    return a->chunks[index / perChunk] + (index % perChunk) * a->elemSize;
}

}  // namespace

int SARRAY_Grow(SARRAY* array, uint64_t wanted) {
    if (!array) return -1;
    const uint64_t e = PerChunk(array);
    if (e == 0) return -1;
    const uint64_t needed = wanted / e + (wanted % e != 0);
    if (needed <= array->chunkCount) return 0;
    if (needed > UINT32_MAX) return -1;
    const uint64_t extra = needed - array->chunkCount;

    auto** table = static_cast<uint8_t**>(std::realloc(array->chunks, needed * sizeof(uint8_t*)));
    if (!table) return -1;  // the old table is still valid and unchanged
    array->chunks = table;
    for (uint64_t i = 0; i < extra; ++i) {
        auto* chunk = static_cast<uint8_t*>(std::calloc(1, array->chunkBytes));
        if (!chunk) {
            // Chunks made so far are released again so chunkCount stays the truth.
            for (uint64_t j = 0; j < i; ++j) std::free(table[array->chunkCount + j]);
            return -1;
        }
        table[array->chunkCount + i] = chunk;
    }
    array->chunkCount = static_cast<uint32_t>(needed);
    array->capacity = e * array->chunkCount;
    return 0;
}

int SARRAY_Append(SARRAY* array, uint64_t value) {
    if (!array || array->elemSize > 8 || array->count < 0) return -1;
    const uint64_t e = PerChunk(array);
    if (e == 0) return -1;
    const uint64_t n = static_cast<uint64_t>(array->count);
    if (array->capacity < n + 1 && SARRAY_Grow(array, n + 1) != 0) return -1;
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    std::memcpy(ElemAt(array, n, e), bytes, array->elemSize);
    array->count += 1;
    return 0;
}

int SARRAY_Insert(SARRAY* array, int64_t index, int64_t n, const void* source) {
    if (!array) return -1;
    if (n == 0 || !source) return 0;
    if (n < 0 || index < 0 || index > array->count) return -1;
    const uint64_t e = PerChunk(array);
    if (e == 0) return -1;
    const uint64_t count = static_cast<uint64_t>(array->count);
    const uint64_t un = static_cast<uint64_t>(n);
    if (array->capacity < count + un && SARRAY_Grow(array, count + un) != 0) return -1;

    const uint64_t es = array->elemSize;
    // Shift [index, count) up by n, from the end backwards, each step moving the
    // longest run that is contiguous in both its source and its destination chunk.
    uint64_t srcEnd = count;  // one past the last element still to move
    const uint64_t first = static_cast<uint64_t>(index);
    while (srcEnd > first) {
        const uint64_t dstEnd = srcEnd + un;
        const uint64_t srcRoom = (srcEnd - 1) % e + 1;  // elements of the source chunk up to srcEnd
        const uint64_t dstRoom = (dstEnd - 1) % e + 1;
        const uint64_t run = std::min({srcRoom, dstRoom, srcEnd - first});
        std::memmove(ElemAt(array, dstEnd - run, e), ElemAt(array, srcEnd - run, e), run * es);
        srcEnd -= run;
    }
    // Copy the new elements in, filling the rest of one chunk at a time.
    const auto* src = static_cast<const uint8_t*>(source);
    uint64_t pos = first;
    uint64_t left = un;
    while (left > 0) {
        const uint64_t run = std::min(left, e - pos % e);
        std::memcpy(ElemAt(array, pos, e), src, run * es);
        src += run * es;
        pos += run;
        left -= run;
    }
    array->count += n;
    return 0;
}

int SARRAY_Set(SARRAY* array, int64_t index, const void* source) {
    if (!array || !source || index < 0 || index >= array->count) return -1;
    const uint64_t e = PerChunk(array);
    if (e == 0) return -1;
    std::memcpy(ElemAt(array, static_cast<uint64_t>(index), e), source, array->elemSize);
    return 0;
}

uint64_t SARRAY_GetU64(const SARRAY* array, int64_t index) {
    if (!array || index < 0 || index >= array->count) return 0;
    const uint64_t e = PerChunk(array);
    if (e == 0) return 0;
    uint64_t v = 0;
    std::memcpy(&v, ElemAt(array, static_cast<uint64_t>(index), e), std::min<uint32_t>(8, array->elemSize));
    return v;
}

int64_t SARRAY_GetRange(const SARRAY* array, int64_t first, int64_t n, void* destination) {
    if (!array || n <= 0 || first < 0 || !destination || !array->chunks) return 0;
    const uint64_t e = PerChunk(array);
    if (e == 0) return 0;
    const uint64_t ufirst = static_cast<uint64_t>(first);
    const uint64_t last = ufirst + static_cast<uint64_t>(n) - 1;
    if (last < ufirst) return 0;  // wrapped
    if (ufirst / e >= array->chunkCount || last / e >= array->chunkCount) return 0;

    auto* dst = static_cast<uint8_t*>(destination);
    uint64_t pos = ufirst;
    uint64_t bytes = 0;
    while (pos <= last) {
        const uint64_t run = std::min(last - pos + 1, e - pos % e);
        std::memcpy(dst + bytes, ElemAt(array, pos, e), run * array->elemSize);
        bytes += run * array->elemSize;
        pos += run;
    }
    return static_cast<int64_t>(bytes / array->elemSize);
}

int64_t SARRAY_Find(SARRAY* array, const void* key, SARRAY_COMPARE compare) {
    if (!array || !compare || !array->floorSlot || array->chunkCount == 0 || array->count <= 0) return -1;
    const uint64_t e = PerChunk(array);
    if (e == 0) return -1;
    const uint64_t count = static_cast<uint64_t>(array->count);
    // Only chunks that hold elements take part: chunks grown ahead of the count
    // are zero-filled and would otherwise steer the scan away from the answer.
    const uint64_t used = std::min<uint64_t>(array->chunkCount, (count + e - 1) / e);

    uint64_t c = 0;
    while (c + 1 < used) {
        if (compare(key, array->chunks[c]) >= 0 && compare(key, array->chunks[c + 1]) < 0) break;
        ++c;
    }

    *array->floorSlot = nullptr;
    const uint8_t* base = array->chunks[c];
    const uint64_t inChunk = std::min(e, count - e * c);
    const uint8_t* hit = nullptr;
    int64_t lo = 0, hi = static_cast<int64_t>(inChunk) - 1;
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const uint8_t* elem = base + static_cast<uint64_t>(mid) * array->elemSize;
        const int r = compare(key, elem);
        if (r == 0) {
            hit = elem;
            break;
        }
        if (r < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    if (!hit) hit = static_cast<const uint8_t*>(*array->floorSlot);
    if (!hit) return -1;

    // The element lies in chunk c (the comparators only record elements they were given).
    int64_t index = static_cast<int64_t>(e * c) + (hit - base) / static_cast<int64_t>(array->elemSize);
    if (index < 0) index = 0;
    if (index >= array->count) return array->count - 1;
    if (index == array->count - 1) return index;
    const uint8_t* next = ElemAt(array, static_cast<uint64_t>(index) + 1, e);
    return compare(next, key) == 0 ? index + 1 : index;
}

void SARRAY_Free(SARRAY* array) {
    if (!array) return;
    if (array->chunks) {
        for (uint32_t i = 0; i < array->chunkCount; ++i) std::free(array->chunks[i]);
        std::free(array->chunks);
    }
    array->chunks = nullptr;
    array->count = 0;
    array->capacity = 0;
    array->chunkCount = 0;
}

int SARRAY_CompareI64(const void* key, const void* element) {
    return CompareLeading<int64_t>(key, element, SARRAY_FloorSlot);
}

int SARRAY_CompareI32(const void* key, const void* element) {
    return CompareLeading<int32_t>(key, element, SARRAY_FloorSlot);
}

// ---------------------------------------------------------------------------

int SLIST_CompareSigned(const void* key, const void* element) {
    return CompareLeading<int64_t>(key, element, SLIST_FloorSlot);
}

int SLIST_CompareUnsigned(const void* key, const void* element) {
    return CompareLeading<uint64_t>(key, element, SLIST_FloorSlot);
}

int64_t SLIST_Find(uint64_t value, SLIST_COMPARE compare) {
    SLIST& list = SLIST_TimeRefs;
    if (!compare) compare = list.signedOrder ? SLIST_CompareSigned : SLIST_CompareUnsigned;
    if (list.count <= 0 || !list.items) return -1;

    SLIST_FloorSlot = nullptr;
    const uint64_t* hit = nullptr;
    int64_t lo = 0, hi = list.count - 1;
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const int r = compare(&value, &list.items[mid]);
        if (r == 0) {
            hit = &list.items[mid];
            break;
        }
        if (r < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    if (!hit) hit = static_cast<const uint64_t*>(SLIST_FloorSlot);
    if (!hit) return -1;
    if (hit < list.items || hit >= list.items + list.count) return -1;
    if (compare(hit, &value) > 0) return -1;
    return hit - list.items;
}

uint64_t SLIST_RemoveAt(int64_t index) {
    SLIST& list = SLIST_TimeRefs;
    if (index < 0 || index >= list.count || list.count <= 0 || !list.items) return 0;
    const uint64_t value = list.items[index];
    std::memmove(&list.items[index], &list.items[index + 1],
                 static_cast<size_t>(list.count - index - 1) * sizeof(uint64_t));
    list.items[list.count - 1] = 0;
    list.count -= 1;
    if (list.count > 0 && static_cast<uint64_t>(list.count) == list.capacity / 4)
        SLIST_Grow(&list, list.capacity / 2);  // a failed shrink keeps the array
    return value;
}

int SLIST_Grow(SLIST* list, uint64_t n) {
    if (!list) return -1;
    if (n < static_cast<uint64_t>(std::max<int64_t>(list->count, 0))) return -1;  // would drop values
    if (n > SIZE_MAX / sizeof(uint64_t)) return -1;
    if (n == 0) {
        std::free(list->items);
        list->items = nullptr;
        list->capacity = 0;
        return 0;
    }
    auto* items = static_cast<uint64_t*>(std::realloc(list->items, n * sizeof(uint64_t)));
    if (!items) return -1;
    list->items = items;
    list->capacity = n;
    return 0;
}
