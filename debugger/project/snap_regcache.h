#pragma once
/// The register value cache: values the device data manager keeps by register index
/// and, in a ring of 1000 entries, by name hash (djb2 over signed bytes). Status 0 is
/// a valid value; 2 a pending read, 3 an invalid value.

#include <cstdint>

constexpr int SNAP_REG_RING_SIZE = 1000;

/// Enables the cache with room for count indices (0 disables it and frees it).
void SNAP_ConfigureRegCache(uint32_t count);
bool SNAP_IsRegCacheEnabled();
int SNAP_PushValue(const char* name, uint64_t value);
int SNAP_PushU32Values(uint32_t count, const uint32_t* indices, const uint32_t* values);
/// The entry's status (0 valid), 3 when the name is not in the ring, 1 when disabled.
int SNAP_LookupName(const char* name, uint64_t* value);
/// The value and status of an index; 1 when disabled or out of range.
int SNAP_LookupIndex(uint32_t index, uint64_t* value);
/// Marks every cached value invalid (status 3), as a snapshot load does.
void SNAP_InvalidateRegCache();
uint32_t SNAP_NameHash(const char* name);
