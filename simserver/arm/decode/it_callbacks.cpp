// The decode callback of the IT instruction: the block it opens is kept in its own slot
// (it_block.h), where the instructions of the block find it when they are decoded.

#include "arm32_simulator.h"
#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"
#include "it_block.h"

// IT{x{y{z}}} firstcond: records the block in its own slot; the instructions of the block
// find it there when they are decoded.
int Decode_t2IT(ARM32Simulator* sim, DecodedSlot* slot, u32 word) {
    if (sim->itState != 0) return 0;  // an IT inside a block
    const u32 firstCond = field::t16::firstcond(word);
    const u32 mask = field::t16::itmask(word);
    if (firstCond == 15 || mask == 0) return 0;  // mask 0 is a hint
    const u8 pattern = ItPattern(firstCond, mask);
    if (firstCond == AL_CONDITION) {
        // An else position of an AL block would need condition 15, which no sub-table
        // has: the architecture leaves such a block unpredictable; refuse it.
        for (u32 p = pattern; p != 0; p >>= 2)
            if ((p & 3) == 3) return 0;
    }
    slot->cond = static_cast<u8>(firstCond + 1);
    slot->imm = pattern;
    slot->handler = ItInstructionHandler;
    SetFormat(sim, slot, "i%@ %c");
    // Instructions of the block that were decoded before their IT was (reached by a jump
    // past it) decode again, now inside the block.
    const u32 address = sim->pc;
    if (sim->code.Peek(address) == slot) sim->code.ResetRange(u64{address} + 2, u64{address} + 2 + 2 * kItReachHalfwords);
    return 1;
}
