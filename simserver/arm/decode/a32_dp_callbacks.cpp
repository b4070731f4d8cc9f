// Decode callbacks of the A32 data-processing instructions: ADC, ADD, RSB, RSC, SBC, SUB,
// AND, BIC, EOR, ORR, CMN, CMP, TEQ, TST, MOV, MVN, MOVW, MOVT, the shifts written as
// MOV with a shifted register, and ADR. The operand fields are those of decode_fields.tbl
// [A32]; the condition 15 is refused. R15 is refused as an operand except where a form says
// how it takes it.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"
#include "dp_forms.h"

namespace {

using namespace field::a32;

// The tail of every form with a register operand shifted by an immediate (its fields
// imm5 and type): the condition, the sub-table entry c * 5 + kind (ShiftEntry), the text.
int FinishImmediateShift(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    const int k = DecodeShiftA32(slot, imm5(w), type(w));
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    InstallEntry(slot, table, ShiftEntry(c, k));
    SetFormat(sim, slot, format);
    return 1;
}

// The tail of every form with a register operand shifted by Rs: the shift type in op[5],
// the condition, the sub-table entry c * 4 + type, the text.
int FinishRegisterShift(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    const u32 shiftType = type(w);
    slot->op[5] = static_cast<u8>(shiftType);
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    InstallEntry(slot, table, static_cast<u32>(c) * 4 + shiftType);
    SetFormat(sim, slot, format);
    return 1;
}

// Rd, Rn, #modified immediate. Complemented-immediate forms are told by `complement`.
int Immediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const DpForm& f, bool complement = false) {
    if (Rd(w) == 15 || Rn(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    DecodeModImmA32(slot, imm12(w));
    if (complement) MarkComplementedImmediate(slot);
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    return FinishEntry(sim, slot, S(w) ? f.tableS : f.table, c, S(w) ? f.formatS : f.format);
}

// Rd, Rn, Rm{, shift #n}: register sub-tables, index c * 5 + kind (ShiftEntry).
int Register(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const DpForm& f) {
    if (Rd(w) == 15 || Rn(w) == 15 || Rm(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    slot->op[2] = static_cast<u8>(Rm(w));
    return FinishImmediateShift(sim, slot, w, S(w) ? f.tableS : f.table, S(w) ? f.formatS : f.format);
}

// Rd, Rn, Rm, shift Rs: register-shifted-register sub-tables, index c * 4 + type.
int RegisterShifted(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const DpForm& f) {
    if (Rd(w) == 15 || Rn(w) == 15 || Rm(w) == 15 || Rs(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    slot->op[2] = static_cast<u8>(Rm(w));
    slot->op[3] = static_cast<u8>(Rs(w));
    return FinishRegisterShift(sim, slot, w, S(w) ? f.tableS : f.table, S(w) ? f.formatS : f.format);
}

// Compares and tests: Rn in op[0], Rm in op[1], Rs in op[2]; no destination, no S.
int TestImmediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    if (Rn(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rn(w));
    DecodeModImmA32(slot, imm12(w));
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    return FinishEntry(sim, slot, table, c, format);
}

int TestRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    if (Rn(w) == 15 || Rm(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rn(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    return FinishImmediateShift(sim, slot, w, table, format);
}

int TestRegisterShifted(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    if (Rn(w) == 15 || Rm(w) == 15 || Rs(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rn(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    slot->op[2] = static_cast<u8>(Rs(w));
    return FinishRegisterShift(sim, slot, w, table, format);
}

// Moves of a register: Rd in op[0], Rm in op[1] (Rs in op[2]).
int MoveRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const DpForm& f) {
    if (Rd(w) == 15 || Rm(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    return FinishImmediateShift(sim, slot, w, S(w) ? f.tableS : f.table, S(w) ? f.formatS : f.format);
}

// Rd = a constant fixed at decode (MOV, MVN without S, MOVW, ADR): 32-bit constant block.
int Constant(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 value, const char* format) {
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->imm = value;
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    return FinishEntry(sim, slot, HT_CONST32, c, format);
}

}  // namespace

// ---- arithmetic -------------------------------------------------------------------------

// ADD Rd, Rn, Rm{, shift}: every operand may be R15. Sources read PC + 8 through the
// PC-operand wrapper; Rd = R15 without S branches (ADD PC, PC, Rm, LSL #2 jump tables).
int Decode_ADDrr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    slot->op[2] = static_cast<u8>(Rm(w));
    const int k = DecodeShiftA32(slot, imm5(w), type(w));
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    const u32 index = ShiftEntry(c, k);
    if (S(w)) {
        if (Rd(w) == 15) return 0;
        InstallEntry(slot, HT_ADD_REG_S, index);
        SetFormat(sim, slot, "adds%c %0r, %1r, %2r%S");
    } else {
        InstallEntry(slot, Rd(w) == 15 ? HT_ADD_PC_REG : HT_ADD_REG, index);
        SetFormat(sim, slot, "add%c %0r, %1r, %2r%S");
    }
    sim->HandlePcOperand(slot, 0x6);
    return 1;
}

int Decode_RSBri(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    // An immediate of 0 is a negation (its own members); any other is RSB.
    return Immediate(sim, slot, w, imm8(w) == 0 ? kNegImm : kRsbImm);
}

// SBC: with S the complemented immediate runs on the ADC-with-flags members
// (Rn + NOT imm + C with the flags of an addition is SBCS).
int Decode_SBCri(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (!Immediate(sim, slot, w, kSbcImm)) return 0;
    if (S(w)) slot->imm = ~slot->imm;
    return 1;
}

// SUB Rd, Rn, #imm. Rn = R15 is ADR's. Rd = R15 without S is refused: the subtraction
// would write R15 of the register file and fall through instead of branching; with S it
// is the exception return SUBS PC, Rn, #imm (system_callbacks.cpp).
int Decode_SUBri(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (Rd(w) == 15 && S(w)) {
        if (Rn(w) == 15) return 0;
        DecodeModImmA32(slot, imm12(w));
        return DecodeExceptionReturnA32(sim, slot, w, Rn(w), "subs%c PC, %0r, #%I");
    }
    return Immediate(sim, slot, w, kSubImm);
}

// ---- compares and tests -----------------------------------------------------------------

// CMN Rn, #imm runs as CMP Rn, #-imm, whose flags are those of the addition for every
// immediate but 0 and 0x80000000 (each its own negation); those two take members that
// add.
int Decode_CMNri(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (!TestImmediate(sim, slot, w, HT_CMP_IMM, "cmn%c %0r, #%N")) return 0;
    if (slot->imm == 0 || slot->imm == 0x80000000u) {
        slot->handler = HX_CMN_IMM[slot->cond == 0 ? AL_CONDITION : slot->cond - 1];
    } else {
        slot->imm = 0u - slot->imm;
    }
    return 1;
}

// ---- moves ------------------------------------------------------------------------------

namespace {

// MOV/MVN #imm: without S a constant; with S the flag-setting move (MVN's immediate
// complemented when decoded, so both share one handler).
int MoveImmediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool complement, const char* format,
                  const char* formatS) {
    if (Rd(w) == 15) return 0;
    DecodeModImmA32(slot, imm12(w));
    if (complement) MarkComplementedImmediate(slot);
    if (!S(w)) return Constant(sim, slot, w, slot->imm, format);
    slot->op[0] = static_cast<u8>(Rd(w));
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    return FinishEntry(sim, slot, HT_MOV_IMM_S, c, formatS);
}

}  // namespace

// MOVW: imm4:imm12. R13 is accepted, R15 refused.
int Decode_MOVi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (Rd(w) == 15) return 0;
    return Constant(sim, slot, w, imm16(w), "mov%c %0r, #%I");
}

// MOVT: the new upper half, already in place.
int Decode_MOVTi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (Rd(w) == 13 || Rd(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->imm = imm16(w) << 16;
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    return FinishEntry(sim, slot, HT_MOVT, c, "movt%c %0r, #%I");
}

// ADR: the address is fixed at decode, (PC + 8) aligned, plus or minus the immediate.
int Decode_ADR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (Rd(w) == 15) return 0;
    const u32 op = adrop(w);
    if (op != 1 && op != 2) return 0;  // only the SUB (01) and ADD (10) encodings
    DecodeModImmA32(slot, imm12(w));
    const u32 base = (sim->pc + 8) & ~3u;
    return Constant(sim, slot, w, op == 1 ? base - slot->imm : base + slot->imm, "adr%c %0r, =%I");
}

// MOV Rd, Rm (MOVr and MOVr_TC). Rm = R15 reads PC + 8; Rd = R15 without S branches with
// interworking; MOVS PC, Rm is the exception return (system_callbacks.cpp).
int Decode_MOVr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (Rd(w) == 15 && S(w)) {
        if (Rm(w) == 15) return 0;
        slot->imm = 0;
        return DecodeExceptionReturnA32(sim, slot, w, Rm(w), "movs%c PC, %0r");
    }
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    slot->op[4] = 0;
    slot->op[5] = 0;
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    if (S(w)) {
        if (Rd(w) == 15) return 0;
        InstallEntry(slot, HT_MOV_REG_S, static_cast<u32>(c * 5 + 4));
        SetFormat(sim, slot, "movs%c %0r, %1r");
    } else {
        if (Rd(w) == 15)
            InstallEntry(slot, HT_MOV_PC, static_cast<u32>(c));
        else
            InstallEntry(slot, HT_MOV_REG, static_cast<u32>(c * 5 + 4));
        SetFormat(sim, slot, "mov%c %0r, %1r");
    }
    sim->HandlePcOperand(slot, 0x2);
    return 1;
}

// Shifts by a register, written as MOV Rd, Rm, <shift> Rs: the shift-by-register blocks.
int Decode_MOVsr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    static const u32 kBlock[8] = {HT_LSL_RR, HT_LSL_RR_S, HT_LSR_RR, HT_LSR_RR_S,
                                  HT_ASR_RR, HT_ASR_RR_S, HT_ROR_RR, HT_ROR_RR_S};
    static const char* const kFormat[8] = {"lsl%c %0r, %1r, %2r", "lsls%c %0r, %1r, %2r", "lsr%c %0r, %1r, %2r",
                                           "lsrs%c %0r, %1r, %2r", "asr%c %0r, %1r, %2r", "asrs%c %0r, %1r, %2r",
                                           "ror%c %0r, %1r, %2r", "rors%c %0r, %1r, %2r"};
    if (Rd(w) == 15 || Rm(w) == 15 || Rs(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    slot->op[2] = static_cast<u8>(Rs(w));
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    const u32 which = type(w) * 2 + (S(w) ? 1 : 0);
    return FinishEntry(sim, slot, kBlock[which], c, kFormat[which]);
}

int Decode_MVNsr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (Rd(w) == 15 || Rm(w) == 15 || Rs(w) == 15) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rm(w));
    slot->op[2] = static_cast<u8>(Rs(w));
    const u32 shiftType = type(w);
    slot->op[5] = static_cast<u8>(shiftType);
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    InstallEntry(slot, S(w) ? HT_MVN_RSR_S : HT_MVN_RSR, static_cast<u32>(c) * 4 + shiftType);
    SetFormat(sim, slot, S(w) ? "mvns%c %0r, %1r, %2S %2r" : "mvn%c %0r, %1r, %2S %2r");
    return 1;
}

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "a32_dp_callbacks_rows.inc"
