#include "it_block.h"

#include "arm32_simulator.h"
#include "memory_map.h"

namespace {

// The halfword at `address` in the target's byte order, without halting: the walk over a
// block only looks, it must not fault on behalf of an instruction it is not executing.
bool PeekHalfword(ARM32Simulator* sim, u32 address, u16* out) {
    u8 b[2];
    if (sim->memoryMap == nullptr || sim->memoryMap->Read(address, 2, b) != 2) return false;
    *out = sim->bigEndian ? static_cast<u16>(b[0] << 8 | b[1]) : static_cast<u16>(b[1] << 8 | b[0]);
    return true;
}

}  // namespace

u8 ItPattern(u32 firstCond, u32 mask) {
    mask &= 0xF;
    if (mask == 0) return 0;
    const u32 length = 4 - static_cast<u32>(__builtin_ctz(mask));
    u32 pattern = 2;
    for (u32 k = 2; k <= length; ++k) {
        const u32 elseBit = ((mask >> (5 - k)) & 1) ^ (firstCond & 1);
        pattern |= (2 + elseBit) << (2 * k - 2);
    }
    return static_cast<u8>(pattern);
}

ItContext ItContextAt(ARM32Simulator* sim, const DecodedSlot* slot, u32 address) {
    if (sim->code.Peek(address) != slot) return ItContext{};  // not a code-region slot: no block
    for (u32 back = 1; back <= kItReachHalfwords && back * 2 <= address; ++back) {
        const DecodedSlot* it = sim->code.Peek(address - 2 * back);
        if (it == nullptr || OwnHandler(it) != ItInstructionHandler || it->imm == 0) continue;
        // Walk the block from the instruction after the IT to find this address.
        u32 at = address - 2 * back + 2;
        for (u32 remaining = it->imm & 0xFF; remaining != 0; remaining >>= 2) {
            if (at == address) return ItContext{static_cast<u8>(remaining), static_cast<u8>(it->cond - 1)};
            if (at > address) break;
            u16 hw;
            if (!PeekHalfword(sim, at, &hw)) break;
            at += (hw & 0xF800) >= 0xE800 ? 4 : 2;
        }
    }
    return ItContext{};
}

int TakeItCondition(ARM32Simulator* sim, DecodedSlot* slot) {
    if (sim->itState == 0) return AL_CONDITION;
    const int c = (sim->itCond ^ (sim->itState & 1)) & 0xF;
    sim->itState = static_cast<u8>(sim->itState >> 2);
    slot->cond = static_cast<u8>(c + 1);
    return c;
}

bool InItBlock(const ARM32Simulator* sim) { return sim->itState != 0; }

DecodedSlot* ItInstructionHandler(Simulator* sim, DecodedSlot* slot) { return ContinueSequential(sim, slot + 1); }
