/*
 * Computes a quarter of physical memory, dividing the page count before multiplying.
 */
#include "memory_share.h"

#include <unistd.h>

uint64_t TRC_MemoryShareBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
    return uint64_t(pages) / 4 * uint64_t(pageSize);
}
