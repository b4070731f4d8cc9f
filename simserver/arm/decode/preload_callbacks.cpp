// Decode callbacks of the preload hints PLD, PLDW and PLI of A32 and 32-bit Thumb. The
// simulated cores have no caches: the hints execute as 4-byte no-ops that touch no memory
// (a preload of an unmapped address does not fault on hardware either). The addressing
// is decoded for the disassembly only.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

void Install(ARM32Simulator* sim, DecodedSlot* slot, const char* format) {
    slot->handler = HD_PRELOAD;
    SetFormat(sim, slot, format);
}

}  // namespace

// ---- A32 (unconditional space) -------------------------------------------------------------

// PLD/PLDW [Rn, #+/-imm12]: R (bit 22) 1 PLD, 0 PLDW.
int Decode_PLDWi12(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    using namespace field::a32;
    slot->op[0] = static_cast<u8>(Rn(w));
    slot->imm = U(w) ? imm12(w) : 0u - imm12(w);
    Install(sim, slot, Ih(w) ? "pld [%0r%O]" : "pldw [%0r%O]");
    return 1;
}

// PLI [Rn, #+/-imm12].
int Decode_PLIi12(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    using namespace field::a32;
    slot->op[0] = static_cast<u8>(Rn(w));
    slot->imm = U(w) ? imm12(w) : 0u - imm12(w);
    Install(sim, slot, "pli [%0r%O]");
    return 1;
}

namespace {

// PLD/PLDW/PLI [Rn, +/-Rm, shift].
int A32Register(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* add, const char* sub) {
    using namespace field::a32;
    if (Rm(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rn(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    DecodeShiftA32(slot, imm5(w), type(w));
    Install(sim, slot, U(w) ? add : sub);
    return 1;
}

}  // namespace

int Decode_PLDWrs(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return field::a32::Ih(w) ? A32Register(sim, slot, w, "pld [%0r, +%1r%S]", "pld [%0r, -%1r%S]")
                             : A32Register(sim, slot, w, "pldw [%0r, +%1r%S]", "pldw [%0r, -%1r%S]");
}

// ---- 32-bit Thumb ---------------------------------------------------------------------------
// They take the IT step like every instruction of a block; the hint ignores the condition.

namespace {

namespace t32 = field::t32;

int Thumb(ARM32Simulator* sim, DecodedSlot* slot, const char* format) {
    TakeItCondition(sim, slot);
    Install(sim, slot, format);
    return 1;
}

// [Rn, #imm12], and [PC, #+/-imm12] (the literal rows, Rn = 15).
int ThumbImm12(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* format) {
    slot->op[0] = static_cast<u8>(t32::Rn(w));
    slot->imm = t32::Rn(w) != 15 || t32::Ulit(w) ? t32::off12(w) : 0u - t32::off12(w);
    return Thumb(sim, slot, format);
}

// [Rn, #-imm8].
int ThumbImm8(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* format) {
    if (t32::Rn(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(t32::Rn(w));
    slot->imm = 0u - t32::off8(w);
    return Thumb(sim, slot, format);
}

// [Rn, Rm{, LSL #imm2}]: neither SP nor PC.
int ThumbRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* lsl, const char* plain) {
    const u32 n = t32::Rn(w), m = t32::Rm(w);
    if (n == 13 || n == 15 || m == 13 || m == 15) return 0;
    slot->op[0] = static_cast<u8>(n);
    slot->op[1] = static_cast<u8>(m);
    slot->imm = t32::imm2(w);
    return Thumb(sim, slot, t32::imm2(w) ? lsl : plain);
}

}  // namespace

int Decode_t2PLDWs(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return t32::Wm(w) ? ThumbRegister(sim, slot, w, "pldw%c [%0r, %1r, LSL #%I]", "pldw%c [%0r, %1r]")
                      : ThumbRegister(sim, slot, w, "pld%c [%0r, %1r, LSL #%I]", "pld%c [%0r, %1r]");
}

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "preload_callbacks_rows.inc"
