#pragma once
/// Hash map from 64-bit keys to 64-bit values with open addressing over buckets
/// of bounded size and prime bucket counts; the parser keeps its name index of
/// definitions in one. A bucket keeps its entries in insertion order; with
/// duplicates allowed, HMAP_Find returns the value inserted first.
///
/// Probe sequence of key k in n buckets: k mod n, then steps of (k mod (n-2)) + 1.
/// A map grows (to 97, 997, 9,967, 99,991, 999,983 buckets, then by a third)
/// when it is full or a probe finds every bucket full.
///
/// The key ELF_HASHMAP_RESERVED_KEY is dropped when the map grows; a stored value
/// of 0 cannot be told from a missing key. Not locked.

#include <cstdint>

constexpr uint64_t ELF_HASHMAP_RESERVED_KEY = 0xFE3FF3FF21FF0F9Full;

struct ELF_HASHBUCKET {
    uint64_t* keys;    ///< count keys, in insertion order
    uint64_t* values;  ///< count values, parallel to keys (in the keys' block)
    uint64_t count;
};

struct ELF_HASHMAP {
    ELF_HASHBUCKET* buckets;  ///< bucketCount buckets, zeroed at creation
    uint64_t bucketCount;     ///< never 0 or 2
    uint64_t bucketLimit;     ///< entries a bucket may hold
    uint64_t count;           ///< entries stored
    uint8_t allowDuplicates;  ///< clear: inserting an existing key replaces its value
};

/// New map: a bucket count of 0 gives 1,021, counts below 4 give 4; a bucket
/// limit of 0 gives 10. Null when memory is exhausted.
ELF_HASHMAP* HMAP_Create(uint64_t bucketCount, uint64_t bucketLimit, bool allowDuplicates);

/// New map with exactly the given bucket count (at least 3) and limit; the
/// parser's name index is set up this way. Null when memory is exhausted.
ELF_HASHMAP* HMAP_CreateExact(uint64_t bucketCount, uint64_t bucketLimit, bool allowDuplicates);

/// Inserts or replaces; nothing for a null map. Returns 0, or -1 when memory for
/// the entry could not be had (the map is unchanged then).
int HMAP_Insert(ELF_HASHMAP* map, uint64_t value, uint64_t key);

/// The value stored under key; 0 for a null or empty map or a missing key.
uint64_t HMAP_Find(const ELF_HASHMAP* map, uint64_t key);

/// Rehashes the map in place into a larger bucket count; holders of the map
/// pointer keep it. Returns 0, or -1 when memory is exhausted (map unchanged).
int HMAP_Grow(ELF_HASHMAP* map);

/// Frees every bucket's arrays, the bucket array and the map; null is ignored.
void HMAP_Free(ELF_HASHMAP* map);
