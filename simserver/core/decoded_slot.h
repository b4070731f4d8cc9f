#pragma once
/// Decoded-instruction slots, the handler frame and the PC rule.
///
/// Every code region has a parallel array of DecodedSlot records, one per halfword,
/// which CodeSlots (code_slots.h) allocates a block at a time. A fresh slot holds the
/// decode-on-first-execution handler; the first execution decodes the instruction into
/// the slot (operand fields, format id, length, execution handler) and from then on the
/// slot runs its execution handler directly.
///
/// The frame. A handler performs its instruction and goes on into the next one itself:
/// sequential flow ends in ContinueSequential (simulator.h), a jump to the next
/// instruction's handler with nothing else done; a jump, taken branch, call, return or
/// exception entry ends in ContinueAfterJump, which hands the next slot to the run's
/// gate when one is set (counting, the countdown, pause polling, single steps: see
/// run_loops.h) and otherwise jumps as well. So a run with no switch on costs one
/// indirect jump per instruction and a test of one pointer per jump. (Jumps in builds
/// that make tail calls; in the others each is a call that nests a frame, and every jump
/// passes the gate, which keeps the stack.) Sequential flow
/// moves (instruction length / 2) slots on, so the array layout is part of the
/// contract. Every code line of 64 halfwords ends in two guard slots, which continue
/// into the next line through the gate: no run that counts, keeps the countdown or
/// polls goes more than 64 instructions without passing one.
///
/// The PC rule. Handlers do not keep the core's PC: every slot knows its own address,
/// and the PC is written from the slot where it is read (Simulator::SyncAt): before a
/// memory access outside the inline windows, a halt, an exception, semihosting, a system
/// register, a decode, and when a run or step ends. R15 as an operand and return
/// addresses come from the slot's address too. The instruction counter is advanced the
/// same way, by whole segments of sequential flow (Simulator::segmentStart), and is
/// exact wherever the PC is.
///
/// Counting. A segment never crosses a guard, so it lies in one code line, and every
/// slot keeps its ordinal in its line: the instructions of the line that begin at or
/// after it, by the decoded lengths (0 on the guards). A segment's count is the ordinal
/// of its start less that of its end; jumps add the ordinal of the slot they go to and
/// take off that of the end they leave (Simulator::jumpBalance).
/// A decode that sets a length marks its line stale, and the next count that starts in
/// the line walks the segment and numbers the line again (CodeSlots::RecountLine). A
/// line where decoded instructions overlap (a jump into the middle of a 32-bit one) and
/// the slots outside every line keep walking.
///
/// Overrides. A breakpoint or the countdown's trap stands in `handler` of its slot while
/// the slot's own handler waits in `displaced`, so that breakpoints cost nothing on the
/// way to them; `stop` still marks the breakpoint. A pair (`fused`) whose second slot
/// carries an override runs apart: its first's own handler is then the first alone, and
/// the pair waits in link.handler (Simulator::FollowPairOf), so that a pair does not test
/// its second slot. A pair of three (kPairOfThree) runs apart while its second or its
/// third carries one. A pair across a line edge (kPairAcrossLine) finds its second past
/// the guards, and passes the jump work of the guard between them itself.

#include <cstddef>

#include "sim_types.h"

class Simulator;
struct DecodedSlot;

/// An execution handler: performs one instruction form and continues with the next
/// instruction (see above). Returns the slot at which it handed control back to the run
/// loop or the step; never returns null; leaves a run only by throwing HaltSignal.
using SlotHandler = DecodedSlot* (*)(Simulator* sim, DecodedSlot* slot);

/// Whether the ordinals of a slot's line hold (DecodedSlot::lineCounts). The states
/// other than kLineCounted are high bits, so that countKey of a slot in such a line
/// exceeds any balance a jump could bring below zero (Simulator::kCountWindow).
enum LineCounts : u8 {
    kLineCounted = 0,     ///< they do: a segment's count is the difference of two ordinals
    kLineStale = 0x40,    ///< a length changed: the next count from the line walks and numbers it
    kLineWalks = 0x80,    ///< counts walk the segment (overlapping instructions, special slots)
};

/// Whether a slot's own handler runs it with the instruction behind it (DecodedSlot::fused).
enum PairState : u8 {
    kNotPaired = 0,
    kPaired = 1,     ///< the own handler runs both, link.handler this one alone
    kPairApart = 2,  ///< the second carries an override: the own handler runs this one alone,
                     ///< link.handler waits with the pair
    /// Added to kPaired or kPairApart: the pair runs the instruction after its second too,
    /// and runs apart while either of the two carries an override.
    kPairOfThree = 4,
    /// Added to kPaired or kPairApart: the first ends its code line and the second begins
    /// the next one of the block, past the guards (RISC-V); the pair does the guard's work
    /// between the two.
    kPairAcrossLine = 8,
};

/// What a slot stands for.
enum SlotKind : u8 {
    SLOT_CODE = 0,     ///< a halfword of a code region
    SLOT_GUARD = 1,    ///< behind a code line: continues into the next one
    SLOT_SPECIAL = 2,  ///< outside every region (idle loop, exception returns): always jumps
};

struct alignas(64) DecodedSlot {
    /// op[0..3]: operand register numbers (op[0] destination, op[1]/op[2] sources,
    /// op[3] a third register); register-list forms keep the register count in
    /// op[1] and the lowest register in op[2]. op[4..7] share their bytes with
    /// `imm`: shift forms keep the shift amount in op[4] and the kind in op[5]
    /// (0 LSL, 1 LSR, 2 ASR, 3 ROR); SIMD forms keep element size and count there.
    union {
        u8 op[8];
        struct {
            u8 opRegisters_[4];
            u32 imm;  ///< immediate, branch target, register mask or special-slot index
        };
    };
    u16 formatId;  ///< disassembly format id (Simulator::InternFormat); 0 prints "????"
    u8 cond;       ///< 0 unconditional, else ARM condition + 1; vector forms: predication code
    u8 immCarry;   ///< 1 when the immediate came from a rotation (C from bit 31 of imm)
    u8 stop;       ///< breakpoint flag (the breakpoint's override stands in `handler`)
    u8 length;     ///< halfwords of the decoded instruction (1 or 2), set by the decoder
    union {
        struct {
            u8 ordinal;     ///< instructions that begin at or after this slot in its code line (see above)
            u8 lineCounts;  ///< LineCounts: whether the ordinals of the slot's line hold
        };
        u16 countKey;  ///< ordinal | lineCounts << 8: what a jump into the slot adds to the balance
    };
    union {
        DecodedSlot* slot;    ///< successor slot of a direct branch, resolved at decode time
        SlotHandler handler;  ///< inner handler behind the PC-operand wrapper
        u64 value;            ///< 64-bit SIMD immediate
        u32 w[2];             ///< two extra 32-bit operands
        u16 h[4];             ///< extra 16-bit operands (register-list skip mask in h[0])
        u8 b[8];              ///< extra byte operands (bit-field lsb and width, ...)
    } link;
    SlotHandler handler;    ///< execution handler; initially the decode-on-first-execution one
    u64 execCount;          ///< executions whose condition passed (traced paths only)
    u64 skipCount;          ///< executions whose condition failed (traced paths only)
    u32 address;            ///< the code address of the slot
    u8 kind;                ///< SlotKind
    /// PairState: kPaired, `handler` runs this instruction and the next one (a compare
    /// fused with the branch behind it at decode, or two straight-line ARM instructions,
    /// where that slot keeps its own handler for jumps into it, which may be a pair of its
    /// own) and link.handler this one
    /// alone, for single steps; kPairApart, the other way round while the next one
    /// carries an override; with kPairOfThree the same for three instructions (RISC-V,
    /// and an ARM member with the compare and branch behind it).
    u8 fused;
    SlotHandler displaced;  ///< the slot's own handler while an override stands in `handler`
};

static_assert(sizeof(DecodedSlot) == 64, "DecodedSlot layout: one cache line");
static_assert(offsetof(DecodedSlot, lineCounts) == offsetof(DecodedSlot, ordinal) + 1, "countKey: lineCounts is its high byte");

/// kPaired, kPairApart or kNotPaired: the state without kPairOfThree and kPairAcrossLine.
inline u8 PairMode(const DecodedSlot* slot) { return static_cast<u8>(slot->fused & ~(kPairOfThree | kPairAcrossLine)); }

/// The slot's own handler, whether or not an override stands in front of it.
inline SlotHandler OwnHandler(const DecodedSlot* slot) { return slot->displaced ? slot->displaced : slot->handler; }

/// Replaces the slot's own handler, leaving an override in front of it where one stands.
inline void SetOwnHandler(DecodedSlot* slot, SlotHandler handler) {
    (slot->displaced ? slot->displaced : slot->handler) = handler;
}

/// The bits of a run status that say how the instruction's condition went.
enum InstructionStatusBit : u32 {
    STATUS_BIT_CONDITION_PASSED = 1u << 1,
    STATUS_BIT_CONDITION_FAILED = 1u << 2,
};

/// Run status values kept in Simulator::instructionStatus and passed to trace hooks.
enum InstructionStatus : u32 {
    STATUS_EXECUTED = 3,         ///< STATUS_BIT_CONDITION_PASSED set: the condition passed
    STATUS_SKIPPED = 5,          ///< STATUS_BIT_CONDITION_FAILED set: the condition failed
    STATUS_EXCEPTION_ENTRY = 8,  ///< an exception entry reported by the core
};
static_assert((STATUS_EXECUTED & (STATUS_BIT_CONDITION_PASSED | STATUS_BIT_CONDITION_FAILED)) == STATUS_BIT_CONDITION_PASSED &&
                  (STATUS_SKIPPED & (STATUS_BIT_CONDITION_PASSED | STATUS_BIT_CONDITION_FAILED)) == STATUS_BIT_CONDITION_FAILED,
              "each status sets the bit of its condition alone");
