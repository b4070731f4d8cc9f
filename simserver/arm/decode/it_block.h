#pragma once
/// Thumb IT blocks at decode time.
///
/// The IT instruction (t2IT) makes the next one to four Thumb instructions conditional.
/// Since every instruction is decoded once and its condition fixed in the handler chosen,
/// the block is resolved at decode. The IT slot itself keeps the block: `imm` holds the
/// pattern (two bits per instruction, lowest first: 2 then, 3 else), `cond` the first
/// condition + 1, and its handler is ItInstructionHandler, which only goes on.
///
/// The position of a Thumb instruction in a block is a property of its address: the
/// decoder looks for a decoded IT slot in the 16 bytes before the instruction and walks
/// the block's instructions from there (ItContextAt). So an instruction decoded in any
/// order (after a branch, an exception, a partial invalidation, a breakpoint) gets the
/// condition of its own position, and an instruction outside every block never picks up a
/// block that happens to be pending elsewhere. The decoder loads that context into
/// ARM32CPU::itState / itCond before each candidate row; TakeItCondition consumes one
/// position of it exactly as the callbacks expect, and nothing of it outlives the decode.
///
/// An IT whose first condition is AL with an else position is refused (the architecture
/// leaves it unpredictable, and no handler exists for condition 15), so no decode can ask
/// a sub-table for condition 15.

#include "decoded_slot.h"
#include "sim_types.h"

class ARM32Simulator;

/// The condition code AL (always), which an instruction outside every block takes.
inline constexpr int AL_CONDITION = 14;

/// How far before an instruction its IT may lie: a block of four 32-bit instructions spans
/// 16 bytes after its IT.
inline constexpr u32 kItReachHalfwords = 8;

/// The IT state for one instruction: its own and the later positions of its block (lowest
/// entry first, 0 when outside every block), and the block's first condition.
struct ItContext {
    u8 state = 0;
    u8 firstCond = 0;
};

/// The context of the Thumb instruction at `address`, whose slot is `slot`.
ItContext ItContextAt(ARM32Simulator* sim, const DecodedSlot* slot, u32 address);

/// The IT step of a Thumb decode callback: outside a block condition 14 (AL) with `cond`
/// left alone; inside, the position's condition, stored in `cond` + 1, and the position
/// consumed (so that itState is nonzero afterwards exactly when later positions follow).
int TakeItCondition(ARM32Simulator* sim, DecodedSlot* slot);

/// True while the instruction being decoded lies in an IT block (before its step).
bool InItBlock(const ARM32Simulator* sim);

/// Handler of a decoded IT instruction: goes on into the next slot. Its identity marks IT
/// slots.
DecodedSlot* ItInstructionHandler(Simulator* sim, DecodedSlot* slot);

/// The pattern of an IT instruction (firstcond in bits 7-4, mask in bits 3-0): two bits
/// per instruction, lowest first; 0 for a mask of 0 (a hint, not an IT).
u8 ItPattern(u32 firstCond, u32 mask);
