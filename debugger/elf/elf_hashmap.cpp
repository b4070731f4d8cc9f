#include "elf_hashmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

uint64_t GrownBucketCount(uint64_t count) {
    const uint64_t a = 2 * count;
    if (a < 100) return 97;
    if (a < 1000) return 997;
    if (a < 10000) return 9967;
    if (a < 100000) return 99991;
    if (a < 1000000) return 999983;
    return static_cast<uint64_t>(static_cast<double>(a) * 1.33333);
}

void FreeBuckets(ELF_HASHBUCKET* buckets, uint64_t n) {
    if (!buckets) return;
    for (uint64_t i = 0; i < n; i++) std::free(buckets[i].keys);  // the values share the keys' block
    std::free(buckets);
}

// Appends one entry to a bucket that holds fewer than `limit`; false when the
// arrays cannot grow. The keys and values share one block with room for the
// same number of each, keys first: the values start where the keys' room ends.
bool ElfHashmapAppend(ELF_HASHBUCKET* b, uint64_t limit, uint64_t key, uint64_t value) {
    const uint64_t room = b->keys ? static_cast<uint64_t>(b->values - b->keys) : 0;
    if (b->count == room) {
        const uint64_t grown = std::min(limit, room ? room * 2 : std::min<uint64_t>(limit, 4));
        auto* block = static_cast<uint64_t*>(std::malloc(grown * 2 * sizeof(uint64_t)));
        if (!block) return false;
        if (b->count) {
            std::memcpy(block, b->keys, b->count * sizeof(uint64_t));
            std::memcpy(block + grown, b->values, b->count * sizeof(uint64_t));
        }
        std::free(b->keys);
        b->keys = block;
        b->values = block + grown;
    }
    b->keys[b->count] = key;
    b->values[b->count] = value;
    b->count++;
    return true;
}

// 1 stored, 0 every bucket full, -1 out of memory.
int Place(ELF_HASHMAP* map, uint64_t value, uint64_t key) {
    const uint64_t n = map->bucketCount;
    uint64_t bucket = key % n;
    const uint64_t step = (key % (n - 2)) + 1;
    for (uint64_t probes = 0; probes < n; probes++) {
        ELF_HASHBUCKET* b = &map->buckets[bucket];
        if (!map->allowDuplicates) {
            for (uint64_t i = 0; i < b->count; i++) {
                if (b->keys[i] == key) {
                    b->values[i] = value;
                    return 1;
                }
            }
        }
        if (b->count < map->bucketLimit) {
            if (!ElfHashmapAppend(b, map->bucketLimit, key, value)) return -1;
            map->count++;
            return 1;
        }
        bucket = (bucket + step) % n;
    }
    return 0;
}

// written: the buckets are zeroed by writing rather than by calloc, for a map
// about to be filled all over: calloc leaves fresh pages untouched, a probe
// reads them first, which maps the zero page, and the insert's write after it
// costs a second fault and a TLB flush on every core.
ELF_HASHMAP* CreateMap(uint64_t bucketCount, uint64_t bucketLimit, bool allowDuplicates, bool written) {
    if (bucketCount < 3) bucketCount = 3;
    if (bucketLimit == 0) bucketLimit = 1;
    ELF_HASHMAP* map = static_cast<ELF_HASHMAP*>(std::calloc(1, sizeof(ELF_HASHMAP)));
    if (!map) return nullptr;
    if (!written) {
        map->buckets = static_cast<ELF_HASHBUCKET*>(std::calloc(bucketCount, sizeof(ELF_HASHBUCKET)));
    } else if (bucketCount <= SIZE_MAX / sizeof(ELF_HASHBUCKET)) {
        map->buckets = static_cast<ELF_HASHBUCKET*>(std::malloc(bucketCount * sizeof(ELF_HASHBUCKET)));
        if (map->buckets) std::memset(static_cast<void*>(map->buckets), 0, bucketCount * sizeof(ELF_HASHBUCKET));
    }
    if (!map->buckets) {
        std::free(map);
        return nullptr;
    }
    map->bucketCount = bucketCount;
    map->bucketLimit = bucketLimit;
    map->allowDuplicates = allowDuplicates ? 1 : 0;
    return map;
}

}  // namespace

ELF_HASHMAP* HMAP_CreateExact(uint64_t bucketCount, uint64_t bucketLimit, bool allowDuplicates) {
    return CreateMap(bucketCount, bucketLimit, allowDuplicates, false);
}

ELF_HASHMAP* HMAP_Create(uint64_t bucketCount, uint64_t bucketLimit, bool allowDuplicates) {
    if (bucketCount == 0) bucketCount = 1021;
    if (bucketCount < 4) bucketCount = 4;
    if (bucketLimit == 0) bucketLimit = 10;
    return HMAP_CreateExact(bucketCount, bucketLimit, allowDuplicates);
}

int HMAP_Grow(ELF_HASHMAP* map) {
    if (!map) return -1;
    uint64_t newCount = GrownBucketCount(map->bucketCount);
    for (;;) {
        ELF_HASHMAP* grown = CreateMap(newCount, map->bucketLimit, map->allowDuplicates, true);
        if (!grown) return -1;
        int r = 1;
        for (uint64_t i = 0; i < map->bucketCount && r == 1; i++) {
            const ELF_HASHBUCKET& b = map->buckets[i];
            for (uint64_t j = 0; j < b.count && r == 1; j++) {
                if (b.keys[j] == ELF_HASHMAP_RESERVED_KEY) continue;
                r = Place(grown, b.values[j], b.keys[j]);
            }
        }
        if (r == 1) {
            FreeBuckets(map->buckets, map->bucketCount);
            *map = *grown;
            std::free(grown);
            return 0;
        }
        HMAP_Free(grown);
        if (r < 0) return -1;
        // A bucket count that is not prime can leave a probe cycle short of free
        // buckets: take the next size up.
        newCount = GrownBucketCount(newCount);
    }
}

int HMAP_Insert(ELF_HASHMAP* map, uint64_t value, uint64_t key) {
    if (!map) return 0;
    if (map->count >= map->bucketCount * map->bucketLimit && HMAP_Grow(map) != 0) return -1;
    for (;;) {
        const int r = Place(map, value, key);
        if (r == 1) return 0;
        if (r < 0) return -1;
        if (HMAP_Grow(map) != 0) return -1;
    }
}

uint64_t HMAP_Find(const ELF_HASHMAP* map, uint64_t key) {
    if (!map || map->count == 0) return 0;
    const uint64_t n = map->bucketCount;
    uint64_t bucket = key % n;
    const uint64_t step = (key % (n - 2)) + 1;
    for (uint64_t probes = 0; probes < n; probes++) {
        const ELF_HASHBUCKET& b = map->buckets[bucket];
        for (uint64_t i = 0; i < b.count; i++)
            if (b.keys[i] == key) return b.values[i];
        if (b.count < map->bucketLimit) return 0;
        bucket = (bucket + step) % n;
    }
    return 0;
}

void HMAP_Free(ELF_HASHMAP* map) {
    if (!map) return;
    FreeBuckets(map->buckets, map->bucketCount);
    std::free(map);
}
