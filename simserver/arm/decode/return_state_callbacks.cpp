// Decode callbacks of SRS (store LR and the SPSR on the stack of a chosen mode) and RFE
// (load the PC and the CPSR, return from an exception), A and R profiles. One callback per
// addressing mode serves the A32 row and, for DB and IA, the 32-bit Thumb row. Both are
// unconditional: the A32 rows lie in the condition-15 space, and the Thumb forms are refused
// inside an IT block. Nothing here reads memory; the handlers make the accesses.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

// Addressing modes: the first word's offset from the base, and the base's change with
// writeback.
struct Block {
    s32 start;
    s32 delta;
};
constexpr Block kDA{-4, -8}, kDB{-8, -8}, kIA{0, 8}, kIB{4, 8};

void SetBlock(DecodedSlot* slot, Block b, bool writeback) {
    slot->link.w[0] = static_cast<u32>(b.start);
    slot->link.w[1] = writeback ? static_cast<u32>(b.delta) : 0u;
}

// The Thumb encodings may not stand in an IT block (the A32 ones never see one).
bool RefusedInIt(const ARM32Simulator* sim) { return sim->thumb && InItBlock(sim); }

// SRS<mode> SP{!}, #<mode>: only a mode with registers of its own (not User, System, Hyp
// or a reserved value) has a stack to store to.
int Srs(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Block b, bool writeback, const char* format) {
    if (RefusedInIt(sim)) return 0;
    const u32 mode = field::a32::mode(w);  // bits 4-0 in both instruction sets
    const int bank = ARM32CPU::BankIndexOfMode(mode);
    if (bank <= 0) return 0;
    slot->imm = mode | static_cast<u32>(bank) << 8;
    SetBlock(slot, b, writeback);
    return FinishDirect(sim, slot, HD_SRS, format);
}

// RFE<mode> Rn{!}.
int Rfe(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Block b, bool writeback, const char* format) {
    if (RefusedInIt(sim)) return 0;
    const u32 n = field::a32::Rn(w);  // bits 19-16 in both instruction sets
    if (n == 15) return 0;
    slot->op[0] = static_cast<u8>(n);
    SetBlock(slot, b, writeback);
    return FinishDirect(sim, slot, HD_RFE, format);
}

}  // namespace

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "return_state_callbacks_rows.inc"
