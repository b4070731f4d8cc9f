// The value cache grid of the call stack's frames, which the core-support plug-in and
// the call frames share: two rows of cells, a cell a frame (a column; as many as the
// call-stack depth limit) holding each unwindable register's value, flag and location.
// Cells are made on first use.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core_layer.h"
#include "core_plugin.h"

namespace {

// The cells lie row by row, so row 1, column 3 of 10 columns is at 13; a null entry is a cell not
// made yet. The grid owns the cells, and row0 only repeats pointers to them.
struct Grid {
    uint32_t columns = 0, entries = 0;
    std::vector<VALCACHE_CELL*> cells;  // 2 rows x columns
    std::vector<VALCACHE_CELL*> row0;
};
Grid g_grid;

void FreeCell(VALCACHE_CELL* c) {
    if (!c) return;
    std::free(c->values);
    std::free(c->flags);
    std::free(c->locations);
    delete c;
}

}  // namespace

// Discards the previous grid first, so cell pointers handed out earlier become invalid. A size of
// zero is raised to 1.
int VALCACHE_Init(void*, uint32_t columns, uint32_t entries) {
    VALCACHE_Free();
    g_grid.columns = columns ? columns : 1;
    g_grid.entries = entries ? entries : 1;
    g_grid.cells.assign(size_t(2) * g_grid.columns, nullptr);
    return 0;
}

int VALCACHE_Free() {
    for (VALCACHE_CELL* c : g_grid.cells) FreeCell(c);
    g_grid = Grid{};
    return 0;
}

// Makes a missing cell on the spot, with values 0 and flags 1 until VALCACHE_SetValue stores
// others; null outside the grid or before VALCACHE_Init. VALCACHE_FindCell does the same lookup
// without creating.
VALCACHE_CELL* VALCACHE_GetCell(uint32_t row, uint32_t column) {
    if (row >= 2 || column >= g_grid.columns || g_grid.cells.empty()) return nullptr;
    VALCACHE_CELL*& c = g_grid.cells[size_t(row) * g_grid.columns + column];
    if (!c) {
        c = new VALCACHE_CELL{};
        c->id = column;
        c->count = g_grid.entries;
        c->width = 8;
        c->values = static_cast<uint8_t*>(std::calloc(c->count, 8));
        c->flags = static_cast<uint8_t*>(std::malloc(c->count));
        std::memset(c->flags, 1, c->count);
        c->locations = static_cast<uint8_t*>(std::calloc(c->count, kValcacheLocationSize));
    }
    return c;
}

VALCACHE_CELL* VALCACHE_FindCell(uint32_t row, uint32_t column) {
    if (row >= 2 || column >= g_grid.columns || g_grid.cells.empty()) return nullptr;
    return g_grid.cells[size_t(row) * g_grid.columns + column];
}

int VALCACHE_SetValue(uint32_t row, uint32_t column, uint32_t entry, uint64_t value, uint8_t flag) {
    VALCACHE_CELL* c = VALCACHE_GetCell(row, column);
    if (!c || entry >= c->count || !c->values) return -1;
    uint8_t* v = c->values + size_t(entry) * c->width;
    // Clearing first leaves no bytes of an older value in a cell wider than the 8 bytes copied.
    std::memset(v, 0, c->width);
    std::memcpy(v, &value, std::min<uint32_t>(c->width, 8));
    c->flags[entry] = flag;
    return 0;
}

// Flags and locations are copied for the entries both cells have. The id is taken over too, so dst
// then carries the source's.
int VALCACHE_CopyCell(VALCACHE_CELL* dst, const VALCACHE_CELL* src) {
    if (!dst || !src) return -1;
    const uint32_t n = std::min(dst->count, src->count);
    if (n == 0 || !dst->values || !src->values) return -1;
    std::memcpy(dst->flags, src->flags, n);
    std::memcpy(dst->locations, src->locations, size_t(n) * kValcacheLocationSize);
    if (uint64_t(dst->count) * dst->width == uint64_t(src->count) * src->width) {
        std::memcpy(dst->values, src->values, size_t(dst->count) * dst->width);
    } else {
        // When the value sizes differ, entries are copied one by one at the narrower width and the
        // remaining bytes stay zero: 8-byte values in 16-byte places fill the first 8.
        std::memset(dst->values, 0, size_t(dst->count) * dst->width);
        const uint32_t w = std::min(dst->width, src->width);
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(dst->values + size_t(i) * dst->width, src->values + size_t(i) * src->width, w);
    }
    dst->field1 = src->field1;
    dst->field2 = src->field2;
    dst->id = src->id;
    return 0;
}

int VALCACHE_GetRow0(VALCACHE_CELL*** cells, uint32_t* columns) {
    if (g_grid.cells.empty()) return -1;
    // This is a snapshot: cells not made yet are null in it and stay so, and the array lasts until
    // the next call here, to VALCACHE_Init or to VALCACHE_Free.
    g_grid.row0.assign(g_grid.cells.begin(), g_grid.cells.begin() + g_grid.columns);
    if (cells) *cells = g_grid.row0.data();
    if (columns) *columns = g_grid.columns;
    return 0;
}
