#pragma once
/// What the ARM decode callbacks share: the condition of an A32 instruction, the IT step
/// of Thumb ones (it_block.h), the choice of a HandlerTable entry, format interning, and
/// the look-ups that may not halt while an instruction is only being decoded.
///
/// A callback returns 1 when it decoded the instruction (every field its handler reads
/// set, `handler` installed), 0 when the row does not apply; it refuses before it takes
/// the IT step or installs anything, except where a form says otherwise.

#include "arm32_simulator.h"
#include "arm_decode_fields.h"
#include "arm_decode_helpers.h"
#include "arm_handler_table.h"
#include "it_block.h"

/// The A32 condition field: -1 for 15 (not a condition: refuse), else the code; `cond`
/// becomes code + 1 except for AL, which leaves it 0.
inline int TakeA32Condition(DecodedSlot* slot, u32 word) {
    const int c = static_cast<int>(field::a32::cond(word));
    if (c == 15) return -1;
    if (c != AL_CONDITION) slot->cond = static_cast<u8>(c + 1);
    return c;
}

/// Installs entry `index` of the sub-table at `offset`.
inline void InstallEntry(DecodedSlot* slot, u32 offset, u32 index) { slot->handler = HandlerTable[offset + index]; }

/// Interns `format` (a string literal: formats are interned by address) while the trace
/// hook asks for disassembly text; otherwise the slot gets no format.
inline void SetFormat(ARM32Simulator* sim, DecodedSlot* slot, const char* format) {
    slot->formatId = sim->traceText ? sim->InternFormat(format) : 0;
}

/// R13 or R15: the registers most forms may not name.
inline bool IsSpOrPc(u32 r) { return r == 13 || r == 15; }

/// The zero register (ARM32CPU::r[16]): the base of the literal loads, which run as loads
/// from the literal's absolute address.
inline constexpr u8 kZeroRegister = 16;

/// Finishes a decode with entry `c` of the sub-table at `table`; returns 1.
inline int FinishEntry(ARM32Simulator* sim, DecodedSlot* slot, u32 table, int c, const char* format) {
    InstallEntry(slot, table, static_cast<u32>(c));
    SetFormat(sim, slot, format);
    return 1;
}

/// Finishes a decode with a direct handler (one that tests no condition); returns 1.
inline int FinishDirect(ARM32Simulator* sim, DecodedSlot* slot, SlotHandler handler, const char* format) {
    slot->handler = handler;
    SetFormat(sim, slot, format);
    return 1;
}

/// A Thumb form: takes the IT step, then installs the entry of its condition.
inline int FinishThumb(ARM32Simulator* sim, DecodedSlot* slot, u32 table, const char* format) {
    return FinishEntry(sim, slot, table, TakeItCondition(sim, slot), format);
}

/// An A32 form: installs the entry of its condition; refuses condition field 15.
inline int FinishA32(ARM32Simulator* sim, DecodedSlot* slot, u32 word, u32 table, const char* format) {
    const int c = TakeA32Condition(slot, word);
    return c < 0 ? 0 : FinishEntry(sim, slot, table, c, format);
}

/// Marks a decoded immediate that the callback complemented (BIC, ORN, MVN): when it came
/// from a rotation, the flag-setting members take C from bit 31 of the immediate as
/// written, the complement of bit 31 of `imm` (exec/handler_frame.h, Imm).
inline void MarkComplementedImmediate(DecodedSlot* slot) {
    slot->imm = ~slot->imm;
    if (slot->immCarry) slot->immCarry = 2;
}

/// The slot of a code address, or null when it lies outside every code region, without
/// halting: for decode-time links (fixed branch targets, literal loads into the PC) of
/// instructions that may never take them. A handler follows the link with FollowLink
/// (exec/handler_frame.h), which looks a null link up when the branch is taken, and only
/// then halts.
DecodedSlot* FindSlotNoHalt(ARM32Simulator* sim, u32 address);

/// Reads `size` (1, 2 or 4) bytes of data at `address` in the target's byte order without
/// halting; false when the memory is not there, is system space, or is misaligned while
/// the core enforces alignment. A literal load folds a value it could read into a constant
/// (HT_CONST32 / HT_CONST16); one it could not read runs as the ordinary offset load from
/// R15 (through the PC-operand wrapper, with the offset corrected for the aligned base),
/// so that it halts only when it executes with its condition passing.
bool ReadLiteralNoHalt(ARM32Simulator* sim, u32 address, u32 size, u32* value);

/// Decodes `slot`, the instruction at `address`, ahead of its execution (a fused pair's
/// second) and notes it as decoded code, so that a store over it makes it decode again.
/// False when it stays fresh: a form the core lacks (it halts when it runs, and leaves no
/// halt record now), or a pending choice of the run loop, which the decode would act on.
bool DecodeAhead(ARM32Simulator* sim, DecodedSlot* slot, u32 address);

/// A 16-bit CMP just decoded into `slot`, outside an IT block, with a conditional branch
/// (16- or 32-bit) in the next halfword: decodes the branch into its own slot now, which
/// keeps its handler for jumps into it, and installs the fused member of `table16` or
/// `table32` for the branch's condition, which runs both (exec/branch_bodies.h,
/// CompareThenBranch). The compare's own handler goes to link.handler, for single steps.
/// Nothing happens where the branch slot has a breakpoint, is no code slot, the branch is
/// the idle loop, or the halfword cannot be read.
void FuseCompareBranch(ARM32Simulator* sim, DecodedSlot* slot, u32 table16, u32 table32);

/// An instruction just decoded into `slot` at its first execution, where it and the
/// instruction behind it, in the same code line (or, for the listed pairs at a line edge,
/// the first of the next line), form a pair (exec/sequential_pairs.h: two
/// straight-line instructions, or one and the branch behind it): decodes the second into
/// its own slot now if it is fresh, and installs the member that runs both; the first's
/// own handler goes to link.handler, for single steps. A straight-line second then heads a
/// pair with the instruction behind it in turn, and so on along the line, so that a jump
/// into any of them runs fused too; each pair goes on into the slot behind its second,
/// whatever that slot runs. Nothing happens where the first is paired already, the second
/// carries an override, is no code slot or runs with the branch behind it (a compare and
/// branch stay so: the first then runs with the two as three where the list of threes
/// has them, exec/sequential_pairs.h).
void FuseSequentialPair(ARM32Simulator* sim, DecodedSlot* slot);

/// SUBS PC, Rn, #imm and MOVS PC, Rm of A32 (`imm` already set, 0 for MOVS): the return
/// from an exception to R[rn] - imm with the SPSR of the current mode.
int DecodeExceptionReturnA32(ARM32Simulator* sim, DecodedSlot* slot, u32 word, u32 rn, const char* format);
