#include "decode_support.h"

#include "memory_map.h"

DecodedSlot* FindSlotNoHalt(ARM32Simulator* sim, u32 address) {
    if (sim->code.Contains(address)) return sim->GetSlot(address);
    if ((address | 0x1C) == 0xFFFFFFFCu) return sim->GetSlot(address);  // exception-return slots
    return nullptr;
}

bool ReadLiteralNoHalt(ARM32Simulator* sim, u32 address, u32 size, u32* value) {
    if (sim->memoryMap == nullptr || (size != 1 && size != 2 && size != 4)) return false;
    if ((address & (size - 1)) != 0 && sim->Has(ARMPROP_STRICT_ALIGN)) return false;
    u8 b[4] = {};
    if (sim->memoryMap->Read(address, size, b) != size) return false;
    u32 v = 0;
    for (u32 i = 0; i < size; ++i) {
        const u32 shift = sim->bigEndian ? 8 * (size - 1 - i) : 8 * i;
        v |= u32{b[i]} << shift;
    }
    *value = v;
    return true;
}
