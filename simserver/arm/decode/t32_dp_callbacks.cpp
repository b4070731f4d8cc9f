// Decode callbacks of the 32-bit Thumb data-processing instructions. They select the same
// sub-tables as the A32 forms (4-byte members); the differences are in the decode: the
// fields (Rd bits 11-8, Rn 19-16, Rm 3-0, S bit 20, first halfword in bits 31-16), R13
// refused in most places where A32 refuses only R15, the Thumb modified immediate, the SP
// forms, and the condition, which comes from the IT block the instruction lies in (14
// outside one). Every refusal comes before the IT step unless a form says otherwise.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"
#include "dp_forms.h"

namespace {

using namespace field::t32;

int T32DpFinish(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const DpForm& f, u32 indexScale, u32 kind) {
    const int c = TakeItCondition(sim, slot);
    const u32 index = indexScale == 5 ? ShiftEntry(c, static_cast<int>(kind)) : static_cast<u32>(c) * indexScale + kind;
    InstallEntry(slot, S(w) ? f.tableS : f.table, index);
    SetFormat(sim, slot, S(w) ? f.formatS : f.format);
    return 1;
}

// Rd, Rn, #modified immediate; Rd and Rn 13/15 refused.
int T32DpImmediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const DpForm& f, bool complement = false) {
    if (IsSpOrPc(Rd(w)) || IsSpOrPc(Rn(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    if (DecodeModImmT32(slot, imm12(w))) return 0;
    if (complement) MarkComplementedImmediate(slot);
    return T32DpFinish(sim, slot, w, f, 1, 0);
}

// Rd, Rn, Rm{, shift #n}; all three 13/15 refused.
int T32DpRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const DpForm& f) {
    if (IsSpOrPc(Rd(w)) || IsSpOrPc(Rn(w)) || IsSpOrPc(Rm(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    slot->op[2] = static_cast<u8>(Rm(w));
    const int k = DecodeShiftT32(slot, imm5(w), type(w));
    return T32DpFinish(sim, slot, w, f, 5, static_cast<u32>(k));
}

// Compares and tests: Rn in op[0] (SP allowed for CMP and CMN), Rm in op[1].
int T32DpTestImmediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool spAllowed, u32 table, const char* format) {
    if (Rn(w) == 15 || (!spAllowed && Rn(w) == 13)) return 0;
    slot->op[0] = static_cast<u8>(Rn(w));
    if (DecodeModImmT32(slot, imm12(w))) return 0;
    const int c = TakeItCondition(sim, slot);
    return FinishEntry(sim, slot, table, c, format);
}

int T32DpTestRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool spAllowed, u32 table, const char* format) {
    if (Rn(w) == 15 || (!spAllowed && Rn(w) == 13) || IsSpOrPc(Rm(w))) return 0;
    slot->op[0] = static_cast<u8>(Rn(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    const int k = DecodeShiftT32(slot, imm5(w), type(w));
    const int c = TakeItCondition(sim, slot);
    InstallEntry(slot, table, ShiftEntry(c, k));
    SetFormat(sim, slot, format);
    return 1;
}

// Rd = a value fixed at decode: the 32-bit constant block.
int T32DpConstant(ARM32Simulator* sim, DecodedSlot* slot, u32 value, const char* format) {
    slot->imm = value;
    const int c = TakeItCondition(sim, slot);
    return FinishEntry(sim, slot, HT_CONST32, c, format);
}

// ADD/SUB Rd, Rn, #imm with the SP rules: Rd may be SP only together with Rn = SP; the
// non-flag-setting SP from SP form adjusts SP (the SUB forms with the negated immediate).
int AddSubImmediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool sub, bool twelveBit) {
    if (Rd(w) == 15 || Rn(w) == 15 || (Rd(w) == 13 && Rn(w) != 13)) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    const bool s = !twelveBit && S(w);
    if (twelveBit) {
        slot->imm = imm12(w);
        slot->immCarry = 0;
    } else if (DecodeModImmT32(slot, imm12(w))) {
        return 0;
    }
    const int c = TakeItCondition(sim, slot);
    if (s) {
        InstallEntry(slot, sub ? HT_SUB_IMM_S : HT_ADD_IMM_S, static_cast<u32>(c));
        SetFormat(sim, slot, sub ? "subs%c %0r, %1r, #%I" : "adds%c %0r, %1r, #%I");
    } else if (Rd(w) == 13 && Rn(w) == 13) {
        if (sub) slot->imm = 0u - slot->imm;
        InstallEntry(slot, HT_SP_ADJUST, static_cast<u32>(c));
        SetFormat(sim, slot, sub ? "sub%c SP, #%N" : "add%c SP, #%I");
    } else {
        InstallEntry(slot, sub ? HT_SUB_IMM : HT_ADD_IMM, static_cast<u32>(c));
        SetFormat(sim, slot, sub ? "sub%c %0r, %1r, #%I" : "add%c %0r, %1r, #%I");
    }
    return 1;
}

// LSL, LSR, ASR, ROR Rd, Rm, #imm: the MOV register members of the form's own kind.
int T32DpShiftImmediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 kind, const DpForm& f) {
    if (IsSpOrPc(Rd(w)) || IsSpOrPc(Rm(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    u32 amount = imm5(w);
    if (amount == 0 && (kind == 1 || kind == 2)) amount = 32;
    slot->op[4] = static_cast<u8>(amount);
    slot->op[5] = static_cast<u8>(kind);
    return T32DpFinish(sim, slot, w, f, 5, amount == 0 && kind == 3 ? kShiftRrx : kind);
}

// LSL, LSR, ASR, ROR Rd, Rn, Rm: the shift-by-register blocks.
int ShiftRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const DpForm& f) {
    if (IsSpOrPc(Rd(w)) || IsSpOrPc(Rn(w)) || IsSpOrPc(Rm(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    slot->op[2] = static_cast<u8>(Rm(w));
    return T32DpFinish(sim, slot, w, f, 1, 0);
}

// CSEL, CSINC, CSINV, CSNEG: the select condition is an operand (bits 7-4); they take
// no part in IT blocks. Register 15 as a source is the zero register.
int Select(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    const u32 c = fcond(w);
    if (IsSpOrPc(Rd(w)) || Rn(w) == 13 || Rm(w) == 13 || c >= 14) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w) == 15 ? 16 : Rn(w));
    slot->op[2] = static_cast<u8>(Rm(w) == 15 ? 16 : Rm(w));
    slot->cond = static_cast<u8>(c + 1);
    return FinishEntry(sim, slot, table, c, format);
}

}  // namespace

// ---- arithmetic -------------------------------------------------------------------------

// ADD Rd, Rn, Rm{, shift}: SP is allowed as Rn (ADD Rd, SP, Rm), not as Rd.
int Decode_t2ADDrr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    static const DpForm kAddReg{HT_ADD_REG, HT_ADD_REG_S, "add%c %0r, %1r, %2r%S", "adds%c %0r, %1r, %2r%S"};
    if (IsSpOrPc(Rd(w)) || Rn(w) == 15 || IsSpOrPc(Rm(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    slot->op[2] = static_cast<u8>(Rm(w));
    const int k = DecodeShiftT32(slot, imm5(w), type(w));
    return T32DpFinish(sim, slot, w, kAddReg, 5, static_cast<u32>(k));
}

// SUB Rd, Rn, Rm{, shift}: SP is allowed as Rn, and as Rd only in SUB SP, SP, Rm with no
// shift or LSL #1 to #3. That last test comes after the IT step (no other row takes such
// an instruction, so the position it took is of no consequence).
int Decode_t2SUBrr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    static const DpForm kSubReg{HT_SUB_REG, HT_SUB_REG_S, "sub%c %0r, %1r, %2r%S", "subs%c %0r, %1r, %2r%S"};
    if (Rd(w) == 15 || Rn(w) == 15 || IsSpOrPc(Rm(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    slot->op[2] = static_cast<u8>(Rm(w));
    const int k = DecodeShiftT32(slot, imm5(w), type(w));
    const int c = TakeItCondition(sim, slot);
    if (Rd(w) == 13) {
        const bool smallShift = k == 4 || (k == 0 && slot->op[4] <= 3);
        if (Rn(w) != 13 || !smallShift) return 0;
    }
    InstallEntry(slot, S(w) ? HT_SUB_REG_S : HT_SUB_REG, ShiftEntry(c, k));
    SetFormat(sim, slot, S(w) ? kSubReg.formatS : kSubReg.format);
    return 1;
}

int Decode_t2RSBri(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    // A decoded immediate of 0 can only come from the unreplicated byte 0.
    return T32DpImmediate(sim, slot, w, imm12(w) == 0 ? kNegImm : kRsbImm);
}

int Decode_t2SBCri(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (!T32DpImmediate(sim, slot, w, kSbcImm)) return 0;
    if (S(w)) slot->imm = ~slot->imm;  // SBCS runs on ADC-with-flags: Rn + NOT imm + C
    return 1;
}

// ---- compares and tests -----------------------------------------------------------------

int Decode_t2CMNri(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (!T32DpTestImmediate(sim, slot, w, true, HT_CMP_IMM, "cmn%c %0r, #%N")) return 0;
    if (slot->imm == 0 || slot->imm == 0x80000000u)  // their own negations: members that add
        slot->handler = HX_CMN_IMM[slot->cond == 0 ? AL_CONDITION : slot->cond - 1];
    else
        slot->imm = 0u - slot->imm;
    return 1;
}

// ---- moves, shifts, selects -------------------------------------------------------------

int Decode_t2MOVi(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (IsSpOrPc(Rd(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    if (DecodeModImmT32(slot, imm12(w))) return 0;
    if (!S(w)) return T32DpConstant(sim, slot, slot->imm, "mov%c %0r, #%I");
    const int c = TakeItCondition(sim, slot);
    return FinishEntry(sim, slot, HT_MOV_IMM_S, c, "movs%c %0r, #%I");
}

int Decode_t2MVNi(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (IsSpOrPc(Rd(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    if (DecodeModImmT32(slot, imm12(w))) return 0;
    MarkComplementedImmediate(slot);
    if (!S(w)) return T32DpConstant(sim, slot, slot->imm, "mvn%c %0r, #%~");
    const int c = TakeItCondition(sim, slot);
    return FinishEntry(sim, slot, HT_MOV_IMM_S, c, "mvns%c %0r, #%~");
}

int Decode_t2MOVi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (IsSpOrPc(Rd(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    return T32DpConstant(sim, slot, imm16(w), "mov%c %0r, #%I");
}

int Decode_t2MOVTi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (IsSpOrPc(Rd(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->imm = imm16(w) << 16;
    const int c = TakeItCondition(sim, slot);
    return FinishEntry(sim, slot, HT_MOVT, c, "movt%c %0r, #%I");
}

// ADR: the address is fixed at decode from the aligned PC + 4. Bits 23 and 21 are both
// set in the subtracting encoding and both clear in the adding one; the row also covers
// the two mixed values, which are no instruction and are refused.
int Decode_t2ADR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (IsSpOrPc(Rd(w))) return 0;
    const u32 op = adrsub(w);
    if (op != 0 && op != 3) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    const u32 base = (sim->pc + 4) & ~3u;
    const bool subtract = op != 0;
    return T32DpConstant(sim, slot, subtract ? base - imm12(w) : base + imm12(w), "adr%c %0r, =%I");
}

// MOV Rd, Rm: with S neither may be SP; without S they may not both be.
int Decode_t2MOVr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    static const DpForm kMov{HT_MOV_REG, HT_MOV_REG_S, "mov%c %0r, %1r", "movs%c %0r, %1r"};
    if (Rd(w) == 15 || Rm(w) == 15) return 0;
    if (S(w) ? (Rd(w) == 13 || Rm(w) == 13) : (Rd(w) == 13 && Rm(w) == 13)) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    slot->op[4] = 0;
    slot->op[5] = 0;
    return T32DpFinish(sim, slot, w, kMov, 5, 4);
}

int Decode_t2MVNr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (IsSpOrPc(Rd(w)) || IsSpOrPc(Rm(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    const int k = DecodeShiftT32(slot, imm5(w), type(w));
    return T32DpFinish(sim, slot, w, kMvnReg, 5, static_cast<u32>(k));
}

int Decode_t2RRX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    static const DpForm kRrx{HT_RRX, HT_RRX_S, "rrx%c %0r, %1r", "rrxs%c %0r, %1r"};
    if (IsSpOrPc(Rd(w)) || IsSpOrPc(Rm(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    return T32DpFinish(sim, slot, w, kRrx, 1, 0);
}

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "t32_dp_callbacks_rows.inc"
