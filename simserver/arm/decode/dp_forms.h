/*
 * Constant data tying a data-processing operation to its offsets in HandlerTable and its trace
 * texts. A decode callback fills the slot's operands, then passes one offset and the text
 * belonging to it to a finisher such as FinishA32 or FinishThumb. The finisher adds the condition
 * code, 0 to 14, to the offset, so one form serves all conditions: EQ takes entry table + 0, AL
 * takes table + 14.
 */
#pragma once
/// The data-processing forms the A32 and 32-bit Thumb callbacks share: the sub-tables of one
/// operation without and with flag setting, and their disassembly formats. Formats are
/// interned by address, so each form exists once for both instruction sets.

#include "arm_handler_table.h"

// Offset and text must be chosen by the same S bit: tableS with `format` would set flags while the
// trace shows the plain mnemonic.
struct DpForm {
    u32 table;
    u32 tableS;
    // Must point to a string literal, since its address is the interning key.
    const char* format;
    const char* formatS;
};

// `inline` gives all translation units one object, hence one text address per form. The
// initialisers are positional, and swapped offsets would still compile, both being u32.
inline constexpr DpForm kAdcImm{HT_ADC_IMM, HT_ADC_IMM_S, "adc%c %0r, %1r, #%I", "adcs%c %0r, %1r, #%I"};
inline constexpr DpForm kAdcReg{HT_ADC_REG, HT_ADC_REG_S, "adc%c %0r, %1r, %2r%S", "adcs%c %0r, %1r, %2r%S"};
// The shift amount comes from a fourth register, printed by %3r, so op[3] must be filled too. Only
// A32 encodes this operand shape.
inline constexpr DpForm kAdcRsr{HT_ADC_RSR, HT_ADC_RSR_S, "adc%c %0r, %1r, %2r, %2S %3r", "adcs%c %0r, %1r, %2r, %2S %3r"};
inline constexpr DpForm kAddImm{HT_ADD_IMM, HT_ADD_IMM_S, "add%c %0r, %1r, #%I", "adds%c %0r, %1r, #%I"};
inline constexpr DpForm kAddRsr{HT_ADD_RSR, HT_ADD_RSR_S, "add%c %0r, %1r, %2r, %2S %3r", "adds%c %0r, %1r, %2r, %2S %3r"};
inline constexpr DpForm kAndImm{HT_AND_IMM, HT_AND_IMM_S, "and%c %0r, %1r, #%H", "ands%c %0r, %1r, #%H"};
inline constexpr DpForm kAndReg{HT_AND_REG, HT_AND_REG_S, "and%c %0r, %1r, %2r%S", "ands%c %0r, %1r, %2r%S"};
inline constexpr DpForm kAndRsr{HT_AND_RSR, HT_AND_RSR_S, "and%c %0r, %1r, %2r, %2S %3r", "ands%c %0r, %1r, %2r, %2S %3r"};
// Runs as AND, so the callback must complement the immediate first (MarkComplementedImmediate):
// for #0xFF `imm` becomes 0xFFFFFF00, and the AND clears the low byte.
inline constexpr DpForm kBicImm{HT_AND_IMM, HT_AND_IMM_S, "bic%c %0r, %1r, #%h", "bics%c %0r, %1r, #%h"};
// A register's value is known only at execution, so this form cannot borrow the AND members as
// kBicImm does.
inline constexpr DpForm kBicReg{HT_BIC_REG, HT_BIC_REG_S, "bic%c %0r, %1r, %2r%S", "bics%c %0r, %1r, %2r%S"};
inline constexpr DpForm kBicRsr{HT_BIC_RSR, HT_BIC_RSR_S, "bic%c %0r, %1r, %2r, %2S %3r", "bics%c %0r, %1r, %2r, %2S %3r"};
inline constexpr DpForm kEorImm{HT_EOR_IMM, HT_EOR_IMM_S, "eor%c %0r, %1r, #%H", "eors%c %0r, %1r, #%H"};
inline constexpr DpForm kEorReg{HT_EOR_REG, HT_EOR_REG_S, "eor%c %0r, %1r, %2r%S", "eors%c %0r, %1r, %2r%S"};
inline constexpr DpForm kEorRsr{HT_EOR_RSR, HT_EOR_RSR_S, "eor%c %0r, %1r, %2r, %2S %3r", "eors%c %0r, %1r, %2r, %2S %3r"};
inline constexpr DpForm kOrrImm{HT_ORR_IMM, HT_ORR_IMM_S, "orr%c %0r, %1r, #%H", "orrs%c %0r, %1r, #%H"};
inline constexpr DpForm kOrrReg{HT_ORR_REG, HT_ORR_REG_S, "orr%c %0r, %1r, %2r%S", "orrs%c %0r, %1r, %2r%S"};
inline constexpr DpForm kOrrRsr{HT_ORR_RSR, HT_ORR_RSR_S, "orr%c %0r, %1r, %2r, %2S %3r", "orrs%c %0r, %1r, %2r, %2S %3r"};
inline constexpr DpForm kRsbImm{HT_RSB_IMM, HT_RSB_IMM_S, "rsb%c %0r, %1r, #%I", "rsbs%c %0r, %1r, #%I"};
// Prints as RSB with its immediate, so `imm` must be set although the members differ from those of
// kRsbImm.
inline constexpr DpForm kNegImm{HT_NEG, HT_NEG_S, "rsb%c %0r, %1r, #%I", "rsbs%c %0r, %1r, #%I"};
inline constexpr DpForm kRsbReg{HT_RSB_REG, HT_RSB_REG_S, "rsb%c %0r, %1r, %2r%S", "rsbs%c %0r, %1r, %2r%S"};
inline constexpr DpForm kRsbRsr{HT_RSB_RSR, HT_RSB_RSR_S, "rsb%c %0r, %1r, %2r, %2S %3r", "rsbs%c %0r, %1r, %2r, %2S %3r"};
// RSC exists only in A32.
inline constexpr DpForm kRscImm{HT_RSC_IMM, HT_RSC_IMM_S, "rsc%c %0r, %1r, #%I", "rscs%c %0r, %1r, #%I"};
inline constexpr DpForm kRscReg{HT_RSC_REG, HT_RSC_REG_S, "rsc%c %0r, %1r, %2r%S", "rscs%c %0r, %1r, %2r%S"};
inline constexpr DpForm kRscRsr{HT_RSC_RSR, HT_RSC_RSR_S, "rsc%c %0r, %1r, %2r, %2S %3r", "rscs%c %0r, %1r, %2r, %2S %3r"};
inline constexpr DpForm kSbcImm{HT_SBC_IMM, HT_SBC_IMM_S, "sbc%c %0r, %1r, #%I", "sbcs%c %0r, %1r, #%~"};
inline constexpr DpForm kSbcReg{HT_SBC_REG, HT_SBC_REG_S, "sbc%c %0r, %1r, %2r%S", "sbcs%c %0r, %1r, %2r%S"};
inline constexpr DpForm kSbcRsr{HT_SBC_RSR, HT_SBC_RSR_S, "sbc%c %0r, %1r, %2r, %2S %3r", "sbcs%c %0r, %1r, %2r, %2S %3r"};
inline constexpr DpForm kSubImm{HT_SUB_IMM, HT_SUB_IMM_S, "sub%c %0r, %1r, #%I", "subs%c %0r, %1r, #%I"};
inline constexpr DpForm kSubReg{HT_SUB_REG, HT_SUB_REG_S, "sub%c %0r, %1r, %2r%S", "subs%c %0r, %1r, %2r%S"};
inline constexpr DpForm kSubRsr{HT_SUB_RSR, HT_SUB_RSR_S, "sub%c %0r, %1r, %2r, %2S %3r", "subs%c %0r, %1r, %2r, %2S %3r"};
// Shares its members with kLslImm to kRorImm, so the shift kind must come from the slot, not from
// the sub-table; here the text takes the mnemonic from the slot as well.
inline constexpr DpForm kMovShift{HT_MOV_REG, HT_MOV_REG_S, "%1S%c %0r, %1r, #%s", "%1Ss%c %0r, %1r, #%s"};
// There is no first operand: the shifted source is operand 1, not operand 2 as in the
// three-operand forms.
inline constexpr DpForm kMvnReg{HT_MVN_REG, HT_MVN_REG_S, "mvn%c %0r, %1r%S", "mvns%c %0r, %1r%S"};
// ORN, a Thumb-only operation, runs as ORR on the complemented immediate. With a rotated
// #0xFF000000, `imm` is 0x00FFFFFF and immCarry 2, so ORNS still sets C to 1.
inline constexpr DpForm kOrnImm{HT_ORR_IMM, HT_ORR_IMM_S, "orn%c %0r, %1r, #%h", "orns%c %0r, %1r, #%h"};
inline constexpr DpForm kOrnReg{HT_ORN_REG, HT_ORN_REG_S, "orn%c %0r, %1r, %2r%S", "orns%c %0r, %1r, %2r%S"};
inline constexpr DpForm kLslImm{HT_MOV_REG, HT_MOV_REG_S, "lsl%c %0r, %1r, #%s", "lsls%c %0r, %1r, #%s"};
inline constexpr DpForm kLsrImm{HT_MOV_REG, HT_MOV_REG_S, "lsr%c %0r, %1r, #%s", "lsrs%c %0r, %1r, #%s"};
inline constexpr DpForm kAsrImm{HT_MOV_REG, HT_MOV_REG_S, "asr%c %0r, %1r, #%s", "asrs%c %0r, %1r, #%s"};
inline constexpr DpForm kRorImm{HT_MOV_REG, HT_MOV_REG_S, "ror%c %0r, %1r, #%s", "rors%c %0r, %1r, #%s"};
// With the amount in a register, each shift kind has sub-tables of its own.
inline constexpr DpForm kLslReg{HT_LSL_RR, HT_LSL_RR_S, "lsl%c %0r, %1r, %2r", "lsls%c %0r, %1r, %2r"};
inline constexpr DpForm kLsrReg{HT_LSR_RR, HT_LSR_RR_S, "lsr%c %0r, %1r, %2r", "lsrs%c %0r, %1r, %2r"};
inline constexpr DpForm kAsrReg{HT_ASR_RR, HT_ASR_RR_S, "asr%c %0r, %1r, %2r", "asrs%c %0r, %1r, %2r"};
inline constexpr DpForm kRorReg{HT_ROR_RR, HT_ROR_RR_S, "ror%c %0r, %1r, %2r", "rors%c %0r, %1r, %2r"};
