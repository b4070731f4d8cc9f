#pragma once
/// Decoded-instruction slots of the ARM core.
///
/// Every code region has a parallel array of DecodedSlot records, one per halfword,
/// which CodeSlots (code_slots.h) allocates a block at a time.
/// A fresh slot holds the decode-on-first-execution handler; the first execution
/// decodes the instruction into the slot (operand fields, format id, execution
/// handler) and from then on the slot runs its execution handler directly. Each
/// handler returns the slot of the next instruction, so the array layout is part
/// of the contract: sequential flow moves (instruction length / 2) slots on.
///
/// Behind the last slot of every block sit two guard slots whose handler looks the
/// current PC up again, so sequential flow off the end of a block never reads past
/// it.

#include "sim_types.h"

class Simulator;
struct DecodedSlot;

/// An execution handler: performs one instruction form and returns the slot of the
/// next instruction. Never returns null; leaves a run only by throwing HaltSignal.
using SlotHandler = DecodedSlot* (*)(Simulator* sim, DecodedSlot* slot);

struct DecodedSlot {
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
    u8 stop;       ///< breakpoint flag, tested by the loops that check stop flags
    /// What a run-length walk reads of a decoded slot, for cores that count
    /// instructions in bulk: the instruction's length in halfwords (kFlowHalfwords) and
    /// kFlowEndsRun when it may change the flow (a jump, branch or trap).
    u8 flow;
    /// Instructions from this slot up to and including the end of its straight-line
    /// run (the next slot with kFlowEndsRun); 0 while not known (fresh slots, and slots
    /// whose run changed since it was measured).
    u16 runLength;
    union {
        DecodedSlot* slot;    ///< successor slot of a direct branch, resolved at decode time
        SlotHandler handler;  ///< inner handler behind the PC-operand wrapper
        u64 value;            ///< 64-bit SIMD immediate
        u32 w[2];             ///< two extra 32-bit operands
        u16 h[4];             ///< extra 16-bit operands (register-list skip mask in h[0])
        u8 b[8];              ///< extra byte operands (bit-field lsb and width, ...)
    } link;
    SlotHandler handler;  ///< execution handler; initially the decode-on-first-execution one
    u64 execCount;        ///< executions whose condition passed (traced paths only)
    u64 skipCount;        ///< executions whose condition failed (traced paths only)
};

static_assert(sizeof(DecodedSlot) == 48, "DecodedSlot layout");

/// DecodedSlot::flow bits.
enum SlotFlow : u8 {
    kFlowHalfwords = 3,  ///< the instruction's length in halfwords (1 or 2)
    kFlowEndsRun = 4,    ///< a control transfer: the straight-line run ends here
    kFlowPaired = 8,     ///< the handler executes this instruction and the next one
};

/// Run status values kept in Simulator::instructionStatus and passed to trace hooks.
enum InstructionStatus : u32 {
    STATUS_EXECUTED = 3,         ///< bit 1: the condition passed
    STATUS_SKIPPED = 5,          ///< bit 2: the condition failed
    STATUS_EXCEPTION_ENTRY = 8,  ///< an exception entry reported by the core
};
