// Decode callbacks of the saturating and packed-data forms, A32 and 32-bit Thumb: SSAT,
// USAT and their two-lane forms, QADD, QSUB, QDADD, QDSUB, the 36 parallel add and
// subtract forms, SEL, USAD8, USADA8, PKHBT and PKHTB (handlers: exec/dsp_bodies.h).
//
// The saturation bounds are computed here, so SSAT and USAT share their members: one
// sub-table for a left-shifted operand, one for an arithmetically right-shifted one, one
// for the two-lane forms.

#include "arith_decode.h"
#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

using arithdecode::Finish;
using arithdecode::Isa;
using arithdecode::StoreRegisters;

constexpr Isa kDspA32 = Isa::A32;
constexpr Isa kDspT32 = Isa::T32;

// Rd, Rn, Rm (A32 15-12, 19-16, 3-0; Thumb 11-8, 19-16, 3-0).
int ThreeRegisters(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, u32 table, const char* format) {
    const bool ok = isa == Isa::A32
                        ? StoreRegisters(slot, isa, {field::a32::Rd(w), field::a32::Rn(w), field::a32::Rm(w)})
                        : StoreRegisters(slot, isa, {field::t32::Rd(w), field::t32::Rn(w), field::t32::Rm(w)});
    return ok ? Finish(sim, slot, w, isa, table, format) : 0;
}

// QADD Rd, Rm, Rn and the like: Rm in op[1], Rn in op[2], as written.
int SaturatingAddSub(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, u32 table, const char* format) {
    const bool ok = isa == Isa::A32
                        ? StoreRegisters(slot, isa, {field::a32::Rd(w), field::a32::Rm(w), field::a32::Rn(w)})
                        : StoreRegisters(slot, isa, {field::t32::Rd(w), field::t32::Rm(w), field::t32::Rn(w)});
    return ok ? Finish(sim, slot, w, isa, table, format) : 0;
}

// SSAT, USAT (Signed: the field n saturates to n + 1 signed bits, else to n unsigned bits):
// Rd, #width, Rn {, LSL/ASR #amount}. The bounds go to link.w, the amount to `imm` with the
// shift kind in op[5] for the text. A32 ASR #0 means ASR #32, stored as 31 (the same clamp).
int SaturateWord(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, bool isSigned) {
    u32 rd, rn, n, amount, asr;
    if (isa == Isa::A32) {
        using namespace field::a32;
        rd = Rd(w), rn = Rm(w), n = msb(w), amount = imm5(w), asr = sh(w);
        if (asr && amount == 0) amount = 31;
    } else {
        using namespace field::t32;
        rd = Rd(w), rn = Rn(w), n = msb(w), amount = imm5(w), asr = sh(w);
        // ASR #0 is the encoding of SSAT16 and USAT16 (whose rows come first); the rest of
        // that space is unpredictable, and undefined on cores without the DSP forms.
        if (asr && amount == 0) return 0;
    }
    if (!StoreRegisters(slot, isa, {rd, rn})) return 0;
    slot->op[2] = static_cast<u8>(isSigned ? n + 1 : n);
    slot->imm = amount | (asr ? 2u : 0u) << 8;
    slot->link.w[0] = isSigned ? static_cast<u32>(-(s64{1} << n)) : 0u;
    slot->link.w[1] = static_cast<u32>((s64{1} << n) - 1);
    return Finish(sim, slot, w, isa, asr ? HT_SAT_ASR : HT_SAT_LSL,
                  isSigned ? "ssat%c %0r, #%2:, %1r%S" : "usat%c %0r, #%2:, %1r%S");
}

// SSAT16, USAT16: Rd, #width, Rn; the 16-bit bounds go to link.h[0] and link.h[1].
int SaturateHalves(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, bool isSigned) {
    const u32 n = isa == Isa::A32 ? field::a32::sat4(w) : field::t32::sat4(w);
    const bool ok = isa == Isa::A32 ? StoreRegisters(slot, isa, {field::a32::Rd(w), field::a32::Rm(w)})
                                    : StoreRegisters(slot, isa, {field::t32::Rd(w), field::t32::Rn(w)});
    if (!ok) return 0;
    slot->op[2] = static_cast<u8>(isSigned ? n + 1 : n);
    slot->link.h[0] = static_cast<u16>(isSigned ? -(1 << n) : 0);
    slot->link.h[1] = static_cast<u16>((1 << n) - 1);
    return Finish(sim, slot, w, isa, HT_SAT16, isSigned ? "ssat16%c %0r, #%2:, %1r" : "usat16%c %0r, #%2:, %1r");
}

// USAD8 Rd, Rn, Rm and USADA8 Rd, Rn, Rm, Ra (A32: Rd 19-16, Ra 15-12, Rm 11-8, Rn 3-0).
int SumAbsDiff(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, bool accumulate) {
    bool ok;
    if (isa == Isa::A32) {
        using namespace field::a32;
        ok = accumulate ? StoreRegisters(slot, isa, {mulRd(w), mulRn(w), mulRm(w), mulRa(w)})
                        : StoreRegisters(slot, isa, {mulRd(w), mulRn(w), mulRm(w)});
    } else {
        using namespace field::t32;
        ok = accumulate ? StoreRegisters(slot, isa, {Rd(w), Rn(w), Rm(w), Ra(w)})
                        : StoreRegisters(slot, isa, {Rd(w), Rn(w), Rm(w)});
    }
    if (!ok) return 0;
    return Finish(sim, slot, w, isa, accumulate ? HT_USADA8 : HT_USAD8,
                  accumulate ? "usada8%c %0r, %1r, %2r, %3r" : "usad8%c %0r, %1r, %2r");
}

// PKHBT Rd, Rn, Rm {, LSL #n} and PKHTB Rd, Rn, Rm, ASR #n (0 in the field is 32).
int Pack(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, bool topBottom) {
    const u32 amount = isa == Isa::A32 ? field::a32::imm5(w) : field::t32::imm5(w);
    const bool ok = isa == Isa::A32
                        ? StoreRegisters(slot, isa, {field::a32::Rd(w), field::a32::Rn(w), field::a32::Rm(w)})
                        : StoreRegisters(slot, isa, {field::t32::Rd(w), field::t32::Rn(w), field::t32::Rm(w)});
    if (!ok) return 0;
    slot->op[4] = static_cast<u8>(topBottom && amount == 0 ? 32 : amount);
    slot->op[5] = topBottom ? 2 : 0;
    return Finish(sim, slot, w, isa, topBottom ? HT_PKHTB : HT_PKHBT,
                  topBottom ? "pkhtb%c %0r, %1r, %2r%S" : "pkhbt%c %0r, %1r, %2r%S");
}

}  // namespace

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "dsp_callbacks_rows.inc"
