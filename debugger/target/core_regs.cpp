#include "core_regs.h"

#include <mutex>

#include "hostif.h"

namespace {
std::mutex g_infoMutex;
CORE_INFO g_info;
}  // namespace

CORE_INFO CORE_GetInfo() {
    std::lock_guard<std::mutex> guard(g_infoMutex);
    return g_info;
}

void CORE_SetInfo(const CORE_INFO& info) {
    std::lock_guard<std::mutex> guard(g_infoMutex);
    g_info = info;
}

int CORE_ReadRegs(uint32_t count, const uint32_t* indices, uint64_t* values, uint8_t* status) {
    if (!count || !indices || !values) return -1;
    uint8_t local[256];
    uint8_t* st = status;
    if (!st) {
        if (count > sizeof local) return -1;
        st = local;
    }
    const int r = HOSTIF_ReadRegs_64(indices, values, st, count);
    if (r < 0) return -1;
    if (!status)
        for (uint32_t i = 0; i < count; ++i)
            if (st[i]) return -1;
    return 0;
}

int CORE_WriteRegs(uint32_t count, const uint32_t* indices, const uint64_t* values) {
    if (!count || !indices || !values) return -1;
    return HOSTIF_WriteRegs_64(indices, values, nullptr, count) < 0 ? -1 : 0;
}
