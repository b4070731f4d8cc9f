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

int Decode_SSAT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturateWord(sim, slot, w, kDspA32, true); }
int Decode_USAT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturateWord(sim, slot, w, kDspA32, false); }
int Decode_SSAT16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturateHalves(sim, slot, w, kDspA32, true); }
int Decode_USAT16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturateHalves(sim, slot, w, kDspA32, false); }
int Decode_t2SSAT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturateWord(sim, slot, w, kDspT32, true); }
int Decode_t2USAT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturateWord(sim, slot, w, kDspT32, false); }
int Decode_t2SSAT16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturateHalves(sim, slot, w, kDspT32, true); }
int Decode_t2USAT16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturateHalves(sim, slot, w, kDspT32, false); }

int Decode_QADD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturatingAddSub(sim, slot, w, kDspA32, HT_QADD, "qadd%c %0r, %1r, %2r"); }
int Decode_QSUB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturatingAddSub(sim, slot, w, kDspA32, HT_QSUB, "qsub%c %0r, %1r, %2r"); }
int Decode_QDADD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturatingAddSub(sim, slot, w, kDspA32, HT_QDADD, "qdadd%c %0r, %1r, %2r"); }
int Decode_QDSUB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturatingAddSub(sim, slot, w, kDspA32, HT_QDSUB, "qdsub%c %0r, %1r, %2r"); }
int Decode_t2QADD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturatingAddSub(sim, slot, w, kDspT32, HT_QADD, "qadd%c %0r, %1r, %2r"); }
int Decode_t2QSUB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturatingAddSub(sim, slot, w, kDspT32, HT_QSUB, "qsub%c %0r, %1r, %2r"); }
int Decode_t2QDADD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturatingAddSub(sim, slot, w, kDspT32, HT_QDADD, "qdadd%c %0r, %1r, %2r"); }
int Decode_t2QDSUB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SaturatingAddSub(sim, slot, w, kDspT32, HT_QDSUB, "qdsub%c %0r, %1r, %2r"); }

int Decode_SEL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SEL, "sel%c %0r, %1r, %2r"); }
int Decode_t2SEL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SEL, "sel%c %0r, %1r, %2r"); }
int Decode_USAD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SumAbsDiff(sim, slot, w, kDspA32, false); }
int Decode_USADA8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SumAbsDiff(sim, slot, w, kDspA32, true); }
int Decode_t2USAD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SumAbsDiff(sim, slot, w, kDspT32, false); }
int Decode_t2USADA8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SumAbsDiff(sim, slot, w, kDspT32, true); }
int Decode_PKHBT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Pack(sim, slot, w, kDspA32, false); }
int Decode_PKHTB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Pack(sim, slot, w, kDspA32, true); }
int Decode_t2PKHBT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Pack(sim, slot, w, kDspT32, false); }
int Decode_t2PKHTB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Pack(sim, slot, w, kDspT32, true); }

// The parallel add and subtract forms: Rd, Rn, Rm into the form's own sub-table.
int Decode_SADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SADD16, "sadd16%c %0r, %1r, %2r"); }
int Decode_SASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SASX, "sasx%c %0r, %1r, %2r"); }
int Decode_SSAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SSAX, "ssax%c %0r, %1r, %2r"); }
int Decode_SSUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SSUB16, "ssub16%c %0r, %1r, %2r"); }
int Decode_SADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SADD8, "sadd8%c %0r, %1r, %2r"); }
int Decode_SSUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SSUB8, "ssub8%c %0r, %1r, %2r"); }
int Decode_UADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UADD16, "uadd16%c %0r, %1r, %2r"); }
int Decode_UASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UASX, "uasx%c %0r, %1r, %2r"); }
int Decode_USAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_USAX, "usax%c %0r, %1r, %2r"); }
int Decode_USUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_USUB16, "usub16%c %0r, %1r, %2r"); }
int Decode_UADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UADD8, "uadd8%c %0r, %1r, %2r"); }
int Decode_USUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_USUB8, "usub8%c %0r, %1r, %2r"); }
int Decode_QADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_QADD16, "qadd16%c %0r, %1r, %2r"); }
int Decode_QASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_QASX, "qasx%c %0r, %1r, %2r"); }
int Decode_QSAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_QSAX, "qsax%c %0r, %1r, %2r"); }
int Decode_QSUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_QSUB16, "qsub16%c %0r, %1r, %2r"); }
int Decode_QADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_QADD8, "qadd8%c %0r, %1r, %2r"); }
int Decode_QSUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_QSUB8, "qsub8%c %0r, %1r, %2r"); }
int Decode_UQADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UQADD16, "uqadd16%c %0r, %1r, %2r"); }
int Decode_UQASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UQASX, "uqasx%c %0r, %1r, %2r"); }
int Decode_UQSAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UQSAX, "uqsax%c %0r, %1r, %2r"); }
int Decode_UQSUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UQSUB16, "uqsub16%c %0r, %1r, %2r"); }
int Decode_UQADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UQADD8, "uqadd8%c %0r, %1r, %2r"); }
int Decode_UQSUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UQSUB8, "uqsub8%c %0r, %1r, %2r"); }
int Decode_SHADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SHADD16, "shadd16%c %0r, %1r, %2r"); }
int Decode_SHASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SHASX, "shasx%c %0r, %1r, %2r"); }
int Decode_SHSAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SHSAX, "shsax%c %0r, %1r, %2r"); }
int Decode_SHSUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SHSUB16, "shsub16%c %0r, %1r, %2r"); }
int Decode_SHADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SHADD8, "shadd8%c %0r, %1r, %2r"); }
int Decode_SHSUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_SHSUB8, "shsub8%c %0r, %1r, %2r"); }
int Decode_UHADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UHADD16, "uhadd16%c %0r, %1r, %2r"); }
int Decode_UHASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UHASX, "uhasx%c %0r, %1r, %2r"); }
int Decode_UHSAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UHSAX, "uhsax%c %0r, %1r, %2r"); }
int Decode_UHSUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UHSUB16, "uhsub16%c %0r, %1r, %2r"); }
int Decode_UHADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UHADD8, "uhadd8%c %0r, %1r, %2r"); }
int Decode_UHSUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspA32, HT_UHSUB8, "uhsub8%c %0r, %1r, %2r"); }
int Decode_t2SADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SADD16, "sadd16%c %0r, %1r, %2r"); }
int Decode_t2SASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SASX, "sasx%c %0r, %1r, %2r"); }
int Decode_t2SSAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SSAX, "ssax%c %0r, %1r, %2r"); }
int Decode_t2SSUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SSUB16, "ssub16%c %0r, %1r, %2r"); }
int Decode_t2SADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SADD8, "sadd8%c %0r, %1r, %2r"); }
int Decode_t2SSUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SSUB8, "ssub8%c %0r, %1r, %2r"); }
int Decode_t2UADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UADD16, "uadd16%c %0r, %1r, %2r"); }
int Decode_t2UASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UASX, "uasx%c %0r, %1r, %2r"); }
int Decode_t2USAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_USAX, "usax%c %0r, %1r, %2r"); }
int Decode_t2USUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_USUB16, "usub16%c %0r, %1r, %2r"); }
int Decode_t2UADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UADD8, "uadd8%c %0r, %1r, %2r"); }
int Decode_t2USUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_USUB8, "usub8%c %0r, %1r, %2r"); }
int Decode_t2QADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_QADD16, "qadd16%c %0r, %1r, %2r"); }
int Decode_t2QASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_QASX, "qasx%c %0r, %1r, %2r"); }
int Decode_t2QSAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_QSAX, "qsax%c %0r, %1r, %2r"); }
int Decode_t2QSUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_QSUB16, "qsub16%c %0r, %1r, %2r"); }
int Decode_t2QADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_QADD8, "qadd8%c %0r, %1r, %2r"); }
int Decode_t2QSUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_QSUB8, "qsub8%c %0r, %1r, %2r"); }
int Decode_t2UQADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UQADD16, "uqadd16%c %0r, %1r, %2r"); }
int Decode_t2UQASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UQASX, "uqasx%c %0r, %1r, %2r"); }
int Decode_t2UQSAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UQSAX, "uqsax%c %0r, %1r, %2r"); }
int Decode_t2UQSUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UQSUB16, "uqsub16%c %0r, %1r, %2r"); }
int Decode_t2UQADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UQADD8, "uqadd8%c %0r, %1r, %2r"); }
int Decode_t2UQSUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UQSUB8, "uqsub8%c %0r, %1r, %2r"); }
int Decode_t2SHADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SHADD16, "shadd16%c %0r, %1r, %2r"); }
int Decode_t2SHASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SHASX, "shasx%c %0r, %1r, %2r"); }
int Decode_t2SHSAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SHSAX, "shsax%c %0r, %1r, %2r"); }
int Decode_t2SHSUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SHSUB16, "shsub16%c %0r, %1r, %2r"); }
int Decode_t2SHADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SHADD8, "shadd8%c %0r, %1r, %2r"); }
int Decode_t2SHSUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_SHSUB8, "shsub8%c %0r, %1r, %2r"); }
int Decode_t2UHADD16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UHADD16, "uhadd16%c %0r, %1r, %2r"); }
int Decode_t2UHASX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UHASX, "uhasx%c %0r, %1r, %2r"); }
int Decode_t2UHSAX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UHSAX, "uhsax%c %0r, %1r, %2r"); }
int Decode_t2UHSUB16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UHSUB16, "uhsub16%c %0r, %1r, %2r"); }
int Decode_t2UHADD8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UHADD8, "uhadd8%c %0r, %1r, %2r"); }
int Decode_t2UHSUB8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeRegisters(sim, slot, w, kDspT32, HT_UHSUB8, "uhsub8%c %0r, %1r, %2r"); }
