/*
 * Caches register values in two independent tables, a vector by index and a ring by name hash; a
 * push into one does not show in the other. SNAP_ConfigureRegCache must run with a non-zero count
 * before pushes are accepted. Pushes store status 0, and lookups return the stored status.
 */
#include "snap_regcache.h"

#include <vector>

namespace {

struct Entry {
    uint64_t value = 0;
    uint8_t status = 3;
    uint32_t hash = 0;
};

bool g_enabled = false;
std::vector<Entry> g_byIndex;
Entry g_ring[SNAP_REG_RING_SIZE];
int g_writePos = 0;
int g_valid = 0;

}  // namespace

// For "r0": 5381 * 33 + 114 = 177687, then 177687 * 33 + 48 = 5863719. The ring keeps no names, so
// names with equal hashes share a lookup.
uint32_t SNAP_NameHash(const char* name) {
    if (!name) return 0;
    uint32_t h = 5381;
    for (const char* p = name; *p; ++p) h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

void SNAP_ConfigureRegCache(uint32_t count) {
    g_enabled = count > 0;
    g_byIndex.assign(count, Entry{});
    // Old ring entries stay in memory, but with both counters at 0 neither lookup loop reaches
    // them.
    g_writePos = 0;
    g_valid = 0;
}

bool SNAP_IsRegCacheEnabled() { return g_enabled; }

int SNAP_PushValue(const char* name, uint64_t value) {
    if (!g_enabled) return -1;
    g_ring[g_writePos] = {value, 0, SNAP_NameHash(name)};
    g_writePos = (g_writePos + 1) % SNAP_REG_RING_SIZE;
    if (g_valid < SNAP_REG_RING_SIZE) ++g_valid;
    return 0;
}

int SNAP_PushU32Values(uint32_t count, const uint32_t* indices, const uint32_t* values) {
    if (!g_enabled || !indices || !values) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        // Checks all indices first, so one bad index leaves the cache unchanged.
        if (indices[i] >= g_byIndex.size()) return -1;
    }
    for (uint32_t i = 0; i < count; ++i) g_byIndex[indices[i]] = {values[i], 0, 0};
    return 0;
}

int SNAP_LookupName(const char* name, uint64_t* value) {
    if (!g_enabled) return 1;
    const uint32_t hash = SNAP_NameHash(name);
    // Newest first: down from the write position, then the wrapped part.
    for (int i = g_writePos - 1; i >= 0; --i) {
        if (g_ring[i].hash == hash) {
            if (value) *value = g_ring[i].value;
            return g_ring[i].status;
        }
    }
    // With a full ring and write position 3, slots 2 to 0 come first, then 999 down to 3.
    if (g_valid > g_writePos) {
        for (int i = g_valid - 1; i >= g_writePos; --i) {
            if (g_ring[i].hash == hash) {
                if (value) *value = g_ring[i].value;
                return g_ring[i].status;
            }
        }
    }
    return 3;
}

int SNAP_LookupIndex(uint32_t index, uint64_t* value) {
    if (!g_enabled || index >= g_byIndex.size()) return 1;
    if (value) *value = g_byIndex[index].value;
    return g_byIndex[index].status;
}

void SNAP_InvalidateRegCache() {
    for (Entry& e : g_byIndex) e.status = 3;
    for (Entry& e : g_ring) e.status = 3;
}
