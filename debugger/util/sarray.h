#pragma once
/// Sorted chunked array (`SARRAY_`) and sorted 64-bit value list (`SLIST_`).
///
/// An `SARRAY` keeps fixed-size records in equal chunks so that growing never
/// moves an element and no allocation is larger than one chunk. Records are
/// ordered by their leading key; `SARRAY_Find` is a floor search: it returns the
/// equal element or the greatest smaller one. The comparators report the last
/// element they saw below the key through a floor slot, which `SARRAY_Find`
/// reads after a miss. Floor slots are process-wide, so searches run on one
/// thread at a time (the owners already serialise them).
///
/// All functions return 0 for success and -1 for failure unless stated otherwise.

#include <cstdint>

#include "session_stream.h"

/// Comparator of a key record with an element: 0 equal, -1 key smaller, 1 key
/// greater (after storing the element's address in its floor slot).
using SARRAY_COMPARE = int (*)(const void* key, const void* element);

struct SARRAY {
    uint8_t** chunks;        ///< table of chunkCount chunk pointers, null when empty
    uint64_t capacity;       ///< (chunkBytes / elemSize) * chunkCount
    int64_t count;           ///< elements in use, 0 .. count-1
    uint32_t chunkCount;     ///< chunks allocated
    uint32_t chunkBytes;     ///< bytes per chunk, set by the owner (>= elemSize)
    uint32_t elemSize;       ///< bytes per element, set by the owner
    SARRAY_COMPARE compare;  ///< the owner's comparator
    const void** floorSlot;  ///< slot the comparator writes the last smaller element to
};

/// The floor slot written by `SARRAY_CompareI64` and `SARRAY_CompareI32`.
extern const void* SARRAY_FloorSlot;


/// Makes `capacity` at least `wanted` by adding zero-filled chunks; never shrinks.
int SARRAY_Grow(SARRAY* array, uint64_t wanted);
/// Appends one element made of the low `elemSize` bytes (at most 8) of value, little-endian.
int SARRAY_Append(SARRAY* array, uint64_t value);
/// Inserts n elements from source at index (0 .. count), shifting later elements up.
int SARRAY_Insert(SARRAY* array, int64_t index, int64_t n, const void* source);
/// Overwrites element index with `elemSize` bytes of source; -1 outside 0 .. count-1.
int SARRAY_Set(SARRAY* array, int64_t index, const void* source);
/// Value of an 8-byte element; 0 outside 0 .. count-1.
uint64_t SARRAY_GetU64(const SARRAY* array, int64_t index);
/// Copies n elements from first into destination; returns the number copied,
/// 0 when the range reaches beyond the allocated chunks.
int64_t SARRAY_GetRange(const SARRAY* array, int64_t first, int64_t n, void* destination);
/// Index of an element equal to key, else of the greatest smaller element; -1 when none.
int64_t SARRAY_Find(SARRAY* array, const void* key, SARRAY_COMPARE compare);
/// Releases every chunk; count, capacity and chunkCount become 0, the settings stay.
void SARRAY_Free(SARRAY* array);
/// Writes the array to a session file as one tagged section, through the
/// registered session stream (`session_stream.h`).
int SARRAY_Save(const SARRAY* array, SFILE_HANDLE file);
/// Replaces the content by the next section of the file; -2 when that section has another tag.
int SARRAY_Load(SARRAY* array, SFILE_HANDLE file);

/// Compare the leading signed 64-bit (or 32-bit) integer of key and element.
int SARRAY_CompareI64(const void* key, const void* element);
int SARRAY_CompareI32(const void* key, const void* element);

/// Tag that starts every chunked-array section of a session file.
constexpr uint64_t SARRAY_SECTION_TAG = 0xFA347236356DEBAAull;
/// Largest element count a section may announce.
constexpr uint64_t SARRAY_MAX_LOAD_COUNT = 10000000000ull;

// ---------------------------------------------------------------------------

/// Comparator of the sorted value list, same contract as `SARRAY_COMPARE`
/// with the value and element passed by address.
using SLIST_COMPARE = int (*)(const void* key, const void* element);

struct SLIST {
    uint64_t* items;     ///< contiguous values, sorted ascending
    uint64_t capacity;   ///< values the array holds
    int64_t count;       ///< values in use
    uint8_t signedOrder; ///< non-zero: ordered as signed integers
};

/// The one sorted value list (the trace's time references); empty at start.
extern SLIST SLIST_TimeRefs;
/// The floor slot written by `SLIST_CompareSigned` and `SLIST_CompareUnsigned`.
extern const void* SLIST_FloorSlot;

/// Index of value in `SLIST_TimeRefs`, else of the greatest smaller value; -1 when none.
/// A null comparator picks the one that matches `signedOrder`.
int64_t SLIST_Find(uint64_t value, SLIST_COMPARE compare);
/// Removes and returns the value at index of `SLIST_TimeRefs`; 0 when the index is not below count.
uint64_t SLIST_RemoveAt(int64_t index);
/// Resizes the items array of list to n values.
int SLIST_Grow(SLIST* list, uint64_t n);

int SLIST_CompareSigned(const void* key, const void* element);
int SLIST_CompareUnsigned(const void* key, const void* element);
