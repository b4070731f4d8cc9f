// Decode callbacks of the preload hints PLD, PLDW and PLI. The simulator has no caches to
// warm, so every form runs as a 4-byte no-op; the addressing fields are still decoded so
// that the disassembly shows them. The A32 encodings are unconditional; the 32-bit Thumb
// ones take their IT step, which the no-op ignores.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

// A32 immediate forms: [Rn, #+/-imm12].
int A32Immediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* format) {
    const u32 offset = field::a32::imm12(w);
    slot->op[0] = static_cast<u8>(field::a32::Rn(w));
    slot->imm = field::a32::U(w) ? offset : 0u - offset;
    return FinishDirect(sim, slot, HD_NOP, format);
}

// A32 register forms: [Rn, +/-Rm, shift #n]; Rm = PC is refused.
int A32Register(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* add, const char* subtract) {
    if (field::a32::Rm(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(field::a32::Rn(w));
    slot->op[1] = static_cast<u8>(field::a32::Rm(w));
    DecodeShiftA32(slot, w);
    return FinishDirect(sim, slot, HD_NOP, field::a32::U(w) ? add : subtract);
}

// 32-bit Thumb immediate forms with a 12-bit offset; with Rn = PC the literal form, whose
// offset is subtracted when U is clear.
int ThumbImmediate12(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* format) {
    const u32 rn = field::t32::Rn(w);
    const u32 offset = field::t32::off12(w);
    slot->op[0] = static_cast<u8>(rn);
    slot->imm = rn == 15 && !field::t32::Ulit(w) ? 0u - offset : offset;
    TakeItCondition(sim, slot);
    return FinishDirect(sim, slot, HD_NOP, format);
}

// 32-bit Thumb negative 8-bit offsets: [Rn, #-imm8].
int ThumbImmediate8(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* format) {
    if (field::t32::Rn(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(field::t32::Rn(w));
    slot->imm = 0u - field::t32::off8(w);
    TakeItCondition(sim, slot);
    return FinishDirect(sim, slot, HD_NOP, format);
}

// 32-bit Thumb register forms: [Rn, Rm, LSL #imm2].
int ThumbRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* shifted, const char* plain) {
    const u32 rn = field::t32::Rn(w), rm = field::t32::Rm(w);
    if (IsSpOrPc(rn) || IsSpOrPc(rm)) return 0;
    slot->op[0] = static_cast<u8>(rn);
    slot->op[1] = static_cast<u8>(rm);
    slot->imm = field::t32::imm2(w);
    TakeItCondition(sim, slot);
    return FinishDirect(sim, slot, HD_NOP, slot->imm ? shifted : plain);
}

bool IsPldw(u32 w) { return !field::a32::R(w); }
bool IsPldwT(u32 w) { return field::t32::Wm(w); }

}  // namespace

int Decode_PLDWi12(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return A32Immediate(sim, slot, w, IsPldw(w) ? "pldw%c [%0r%O]" : "pld%c [%0r%O]");
}

int Decode_PLDWrs(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return IsPldw(w) ? A32Register(sim, slot, w, "pldw%c [%0r, +%1r%S]", "pldw%c [%0r, -%1r%S]")
                     : A32Register(sim, slot, w, "pld%c [%0r, +%1r%S]", "pld%c [%0r, -%1r%S]");
}

int Decode_PLIi12(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return A32Immediate(sim, slot, w, "pli%c [%0r%O]"); }

int Decode_PLIrs(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return A32Register(sim, slot, w, "pli%c [%0r, +%1r%S]", "pli%c [%0r, -%1r%S]");
}

int Decode_t2PLDWi12(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return ThumbImmediate12(sim, slot, w, IsPldwT(w) ? "pldw%c [%0r%O]" : "pld%c [%0r%O]");
}

int Decode_t2PLDWi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return ThumbImmediate8(sim, slot, w, IsPldwT(w) ? "pldw%c [%0r%O]" : "pld%c [%0r%O]");
}

int Decode_t2PLDWs(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return IsPldwT(w) ? ThumbRegister(sim, slot, w, "pldw%c [%0r, %1r, LSL #%I]", "pldw%c [%0r, %1r]")
                      : ThumbRegister(sim, slot, w, "pld%c [%0r, %1r, LSL #%I]", "pld%c [%0r, %1r]");
}

int Decode_t2PLIi12(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThumbImmediate12(sim, slot, w, "pli%c [%0r%O]"); }

int Decode_t2PLIi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThumbImmediate8(sim, slot, w, "pli%c [%0r%O]"); }

int Decode_t2PLIs(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return ThumbRegister(sim, slot, w, "pli%c [%0r, %1r, LSL #%I]", "pli%c [%0r, %1r]");
}
