// Decode callbacks of the 16-bit Thumb data-processing instructions (the halfword in bits
// 15-0 of the word). Most of these set the flags outside an IT block and not inside one;
// that is decided here: outside a block the flag-setting member is installed by pointer
// (unconditional, format without %c), inside one the IT step picks the member of the
// form's 16-bit sub-table, which sets no flags. The compares, TST, ADR, the SP forms and
// the high-register forms behave alike everywhere and always take the step (AL outside).

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

using namespace field::t16;

// The IT-dependent forms: `inside` the 16-bit sub-table (index c * scale + kind),
// `direct` the flag-setting member outside a block.
struct ItForm {
    u32 inside;
    SlotHandler const* direct;
    const char* formatInside;
    const char* formatOutside;
    u32 scale = 1;
    u32 kind = 0;
};

int ItDependent(ARM32Simulator* sim, DecodedSlot* slot, const ItForm& f) {
    if (!InItBlock(sim)) {
        slot->handler = *f.direct;
        SetFormat(sim, slot, f.formatOutside);
        return 1;
    }
    const int c = TakeItCondition(sim, slot);
    InstallEntry(slot, f.inside, static_cast<u32>(c) * f.scale + f.kind);
    SetFormat(sim, slot, f.formatInside);
    return 1;
}

// The forms that take the step wherever they are: entry c of their 16-bit sub-table.
int Always(ARM32Simulator* sim, DecodedSlot* slot, u32 table, const char* format) {
    const int c = TakeItCondition(sim, slot);
    return FinishEntry(sim, slot, table, c, format);
}

// Rdn (bits 2-0) op Rm (bits 5-3): op[0] = op[1] = Rdn, op[2] = Rm.
int TwoRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 h, const ItForm& f) {
    slot->op[0] = slot->op[1] = static_cast<u8>(r0(h));
    slot->op[2] = static_cast<u8>(r3(h));
    return ItDependent(sim, slot, f);
}

// Shifts by an immediate: Rd (bits 2-0), Rm (bits 5-3), imm5 (bits 10-6; 0 means 32 for
// LSR and ASR).
int ShiftImmediate(ARM32Simulator* sim, DecodedSlot* slot, u32 h, u32 kind, SlotHandler const* direct,
                   const char* inside, const char* outside) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    u32 amount = imm5(h);
    if (amount == 0 && kind != 0) amount = 32;
    slot->op[4] = static_cast<u8>(amount);
    slot->op[5] = static_cast<u8>(kind);
    return ItDependent(sim, slot, ItForm{HT_MOV16_REG, direct, inside, outside, 5, kind});
}

}  // namespace

// ---- arithmetic -------------------------------------------------------------------------

int Decode_tADDi3(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    slot->imm = imm3(h);
    return ItDependent(sim, slot, ItForm{HT_ADD16_IMM, &HD_ADDS16_IMM, "add%c %0r, %1r, #%I", "adds %0r, %1r, #%I"});
}
int Decode_tADDi8(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = slot->op[1] = static_cast<u8>(r8(h));
    slot->imm = imm8(h);
    return ItDependent(sim, slot, ItForm{HT_ADD16_IMM, &HD_ADDS16_IMM, "add%c %0r, %1r, #%I", "adds %0r, %1r, #%I"});
}
int Decode_tADDrr(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    slot->op[2] = static_cast<u8>(r6(h));
    return ItDependent(sim, slot, ItForm{HT_ADD16_REG, &HD_ADDS16_REG, "add%c %0r, %1r, %2r", "adds %0r, %1r, %2r"});
}
int Decode_tSUBi3(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    slot->imm = imm3(h);
    return ItDependent(sim, slot, ItForm{HT_SUB16_IMM, &HD_SUBS16_IMM, "sub%c %0r, %1r, #%I", "subs %0r, %1r, #%I"});
}
int Decode_tSUBi8(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = slot->op[1] = static_cast<u8>(r8(h));
    slot->imm = imm8(h);
    return ItDependent(sim, slot, ItForm{HT_SUB16_IMM, &HD_SUBS16_IMM, "sub%c %0r, %1r, #%I", "subs %0r, %1r, #%I"});
}
int Decode_tSUBrr(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    slot->op[2] = static_cast<u8>(r6(h));
    return ItDependent(sim, slot, ItForm{HT_SUB16_REG, &HD_SUBS16_REG, "sub%c %0r, %1r, %2r", "subs %0r, %1r, %2r"});
}

// RSBS Rd, Rn, #0: the 16-bit negation.
int Decode_tRSB(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    return ItDependent(sim, slot, ItForm{HT_NEG16, &HD_NEGS16, "rsb%c %0r, %1r, #0", "rsbs %0r, %1r, #0"});
}

// ADD Rdn, Rm with 4-bit registers (op[1] = Rm, op[2] = Rdn). SP forms have rows of their
// own. A write to PC must be the last instruction of its block; ADD PC, PC is refused.
int Decode_tADDhirr(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    const u32 rdn = Rdn(h);
    const u32 rm = Rm4(h);
    if (rm == 13 || rdn == 13) return 0;
    slot->op[0] = slot->op[2] = static_cast<u8>(rdn);
    slot->op[1] = static_cast<u8>(rm);
    const int c = TakeItCondition(sim, slot);
    if (rdn == 15 && (InItBlock(sim) || rm == 15)) return 0;
    InstallEntry(slot, rdn == 15 ? HT_ADD16_PC : HT_ADD16_REG, static_cast<u32>(c));
    SetFormat(sim, slot, "add%c %0r, %1r");
    sim->HandlePcOperand(slot, 0x6);
    return 1;
}

// ADD Rdm, SP, Rdm and ADD SP, Rm: no flags anywhere.
int Decode_tADDrSP(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    const u32 rdm = Rdn(h);
    if (rdm == 15) return 0;
    slot->op[0] = static_cast<u8>(rdm);
    return Always(sim, slot, HT_ADD_RSP16, "add%c %0r, SP");
}
int Decode_tADDspr(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    const u32 rm = Rm4(h);
    if (rm == 13 || rm == 15) return 0;
    slot->op[0] = static_cast<u8>(rm);
    return Always(sim, slot, HT_ADD_SPR16, "add%c SP, %0r");
}

// ADD Rd, SP, #imm8 * 4 (a 16-bit ADD immediate with SP as Rn), ADD/SUB SP, #imm7 * 4.
int Decode_tADDrSPi(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r8(h));
    slot->op[1] = 13;
    slot->imm = imm8x4(h);
    return Always(sim, slot, HT_ADD16_IMM, "add%c %0r, SP, #%I");
}
int Decode_tADDspi(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->imm = imm7x4(h);
    return Always(sim, slot, HT_SP_ADJUST16, "add%c SP, #%I");
}
int Decode_tSUBspi(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->imm = 0u - imm7x4(h);
    return Always(sim, slot, HT_SP_ADJUST16, "sub%c SP, #%N");
}

// ADR Rd, label: the address (aligned PC + 4, plus imm8 * 4) is fixed at decode.
int Decode_tADR(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r8(h));
    slot->imm = ((sim->pc + 4) & ~3u) + imm8x4(h);
    return Always(sim, slot, HT_CONST16, "adr%c %0r, =%I");
}

// ---- compares and test: flags inside IT blocks too --------------------------------------

int Decode_tCMPi8(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r8(h));
    slot->imm = imm8(h);
    Always(sim, slot, HT_CMP16_IMM, "cmp%c %0r, #%I");
    FuseCompareBranch(sim, slot, HT_CMP16_IMM_BCC16, HT_CMP16_IMM_BCC32);
    return 1;
}
int Decode_tCMPr(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    Always(sim, slot, HT_CMP16_REG, "cmp%c %0r, %1r");
    FuseCompareBranch(sim, slot, HT_CMP16_REG_BCC16, HT_CMP16_REG_BCC32);
    return 1;
}
// CMP Rn, Rm with 4-bit registers; two low registers are tCMPr's encoding.
int Decode_tCMPhir(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    const u32 rn = Rdn(h);
    const u32 rm = Rm4(h);
    if (rm == 15 || rn == 15 || hiregs(h) == 0) return 0;
    slot->op[0] = static_cast<u8>(rn);
    slot->op[1] = static_cast<u8>(rm);
    Always(sim, slot, HT_CMP16_REG, "cmp%c %0r, %1r");
    FuseCompareBranch(sim, slot, HT_CMP16_REG_BCC16, HT_CMP16_REG_BCC32);
    return 1;
}
int Decode_tCMNz(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    return Always(sim, slot, HT_CMN16, "cmn%c %0r, %1r");
}
int Decode_tTST(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    return Always(sim, slot, HT_TST16, "tst%c %0r, %1r");
}

// ---- shifts and moves -------------------------------------------------------------------

int Decode_tMOVi8(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r8(h));
    slot->imm = imm8(h);
    return ItDependent(sim, slot, ItForm{HT_CONST16, &HD_MOVS16_IMM, "mov%c %0r, #%I", "movs %0r, #%I"});
}

int Decode_tMVN(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    return ItDependent(sim, slot, ItForm{HT_MVN16, &HD_MVNS16, "mvn%c %0r, %1r", "mvns%c %0r, %1r"});
}

// MOVS Rd, Rm between low registers (the encoding of LSLS #0). Inside an IT block the
// halfword is LSL #0 without flags, the decode that would otherwise fall to tLSLri (whose
// index entries leave these halfwords to this row).
int Decode_tMOVSr(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    if (InItBlock(sim)) return Decode_tLSLri(sim, slot, h);
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    slot->op[4] = 0;
    slot->op[5] = 0;
    slot->handler = HD_MOVS16_REG;
    SetFormat(sim, slot, "movs %0r, %1r");
    return 1;
}

// MOV Rd, Rm with 4-bit registers; no flags. MOV Rd, PC is refused; MOV PC, Rm branches
// (bit 0 cleared, no change of instruction set) and must be the last of its block.
int Decode_tMOVr(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    const u32 rd = Rdn(h);
    const u32 rm = Rm4(h);
    if (rm == 15) return 0;
    slot->op[0] = static_cast<u8>(rd);
    slot->op[1] = static_cast<u8>(rm);
    slot->op[4] = 0;
    slot->op[5] = 0;
    const int c = TakeItCondition(sim, slot);
    if (rd == 15) {
        if (InItBlock(sim)) return 0;
        InstallEntry(slot, HT_MOV16_PC, static_cast<u32>(c));
    } else {
        InstallEntry(slot, HT_MOV16_REG, static_cast<u32>(c) * 5 + 4);
    }
    SetFormat(sim, slot, "mov%c %0r, %1r");
    return 1;
}

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "t16_dp_callbacks_rows.inc"
