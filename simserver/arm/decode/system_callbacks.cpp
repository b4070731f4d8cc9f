// Decode callbacks of the system instructions: supervisor calls, BKPT, HLT and the
// undefined instructions, hints and barriers, CPS, SETEND, the moves to and from the
// status and special registers (both profiles), SUBS PC, LR and CLREX.
//
// Semihosting is decided here: SVC 0x123456 (A32) and 0xAB (Thumb) are marked, BKPT 0xAB
// and HLT 0xF000 / 0x3C become semihosting traps; any other BKPT or HLT halts at decode,
// leaving the slot undecoded so that it halts again when run again. Callbacks shared by
// an A32 and a 32-bit Thumb row tell the two apart by the core's Thumb flag.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

// The condition of a form shared by A32 and 32-bit Thumb: the A32 field or the IT step.
int SharedCondition(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return sim->thumb ? TakeItCondition(sim, slot) : TakeA32Condition(slot, w);
}

[[noreturn]] void HaltAtDecode(ARM32Simulator* sim, u32 code, u32 value) { sim->Halt(code, sim->pc, value); }

}  // namespace

// ---- Supervisor calls -------------------------------------------------------------------

int Decode_SVC(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    slot->imm = field::a32::svc24(w);
    slot->op[2] = slot->imm == 0x123456 ? 1 : 0;
    return FinishEntry(sim, slot, HT_SVC, c, slot->op[2] ? "svc%c [semihost]" : "svc%c #%I");
}

int Decode_tSVC(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeItCondition(sim, slot);
    slot->imm = field::t16::imm8(w);
    slot->op[2] = slot->imm == 0xAB ? 1 : 0;
    return FinishEntry(sim, slot, sim->IsMClass() ? HT_SVC16_M : HT_SVC16, c,
                  slot->op[2] ? "svc%c [semihost]" : "svc%c #%I");
}

// ---- Breakpoints, halts, undefined instructions ----------------------------------------

int Decode_BKPT(ARM32Simulator* sim, DecodedSlot*, u32 w) { HaltAtDecode(sim, HALT_BREAKPOINT, field::a32::imm16lo(w)); }

int Decode_tBKPT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 imm = field::t16::imm8(w);
    if (imm != 0xAB) HaltAtDecode(sim, HALT_BREAKPOINT, imm);
    return FinishDirect(sim, slot, HD_SEMIHOST_TRAP16, "bkpt [semihost]");
}

int Decode_HLT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 imm = field::a32::imm16lo(w);
    if (imm != 0xF000) HaltAtDecode(sim, HALT_HLT, imm);
    return FinishDirect(sim, slot, HD_SEMIHOST_TRAP, "hlt [semihost]");
}

int Decode_tHLT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 imm = field::t16::imm6(w);
    if (imm != 0x3C) HaltAtDecode(sim, HALT_HLT, imm);
    return FinishDirect(sim, slot, HD_SEMIHOST_TRAP16, "hlt [semihost]");
}

int Decode_TRAP(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    slot->imm = field::a32::imm16lo(w);
    slot->link.value = w;
    return FinishEntry(sim, slot, HT_UDF, c, "udf%c #%I");
}

int Decode_t2UDF(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeItCondition(sim, slot);
    slot->imm = field::t32::udf16(w);
    slot->link.value = w;
    return FinishEntry(sim, slot, HT_UDF, c, "udf%c #%I");
}

int Decode_tUDF(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeItCondition(sim, slot);
    slot->imm = field::t16::imm8(w);
    slot->link.value = w & 0xFFFF;
    return FinishEntry(sim, slot, HT_UDF16, c, "udf%c #%I");
}

// ---- Hints and barriers -----------------------------------------------------------------

namespace {

// Hint number `hint` of length Len: the waiting hints and SEV by condition, the rest
// no-ops that test no condition.
int Hint(ARM32Simulator* sim, DecodedSlot* slot, u32 hint, int c, bool wide) {
    switch (hint) {
    case 2: return FinishEntry(sim, slot, wide ? HT_WFE : HT_WFE16, c, "wfe%c");
    case 3: return FinishEntry(sim, slot, wide ? HT_WFI : HT_WFI16, c, "wfi%c");
    case 4: return FinishEntry(sim, slot, wide ? HT_SEV : HT_SEV16, c, "sev%c");
    default: break;
    }
    const char* format = hint == 0 ? "nop%c" : hint == 1 ? "yield%c" : hint == 20 ? "csdb%c" : "hint(nop)%c";
    return FinishDirect(sim, slot, wide ? HD_NOP : HD_NOP16, format);
}

}  // namespace

int Decode_HINT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = SharedCondition(sim, slot, w);
    if (c < 0) return 0;
    return Hint(sim, slot, sim->thumb ? field::t32::hint8(w) : field::a32::imm8(w), c, true);
}

int Decode_tHINT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (field::t16::itmask(w) != 0) return 0;  // 0xDEF9 shares this callback; tUDF decodes it
    const int c = TakeItCondition(sim, slot);
    return Hint(sim, slot, field::t16::hint(w), c, false);
}

int Decode_DBG(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (SharedCondition(sim, slot, w) < 0) return 0;
    slot->imm = sim->thumb ? field::t32::Rm(w) : field::a32::Rm(w);  // the option, bits 3-0
    return FinishDirect(sim, slot, HD_NOP, "dbg%c #%I");
}

int Decode_DMB(ARM32Simulator* sim, DecodedSlot* slot, u32) { return FinishDirect(sim, slot, HD_NOP, "dmb"); }

int Decode_DSB(ARM32Simulator* sim, DecodedSlot* slot, u32) { return FinishDirect(sim, slot, HD_NOP, "dsb"); }

int Decode_ISB(ARM32Simulator* sim, DecodedSlot* slot, u32) {
    if (sim->thumb && InItBlock(sim)) return 0;
    return FinishDirect(sim, slot, HD_ISB, "isb");
}

// ---- CPS and SETEND -----------------------------------------------------------------------
// `imm`: byte 0 the A, I, F flags (bits 2-0) and bit 3 "change mode", byte 1 the disable
// flag, byte 2 the mode.

namespace {

int Cps(ARM32Simulator* sim, DecodedSlot* slot, u32 imod, u32 aif, bool changeMode, u32 mode, bool wide) {
    const bool flags = (imod & 2) != 0;  // 10 enable, 11 disable; 00 only a mode change
    if (!flags && !changeMode) return 0;
    if (flags && aif == 0) return 0;
    slot->imm = (flags ? aif : 0) | (changeMode ? 8u : 0) | ((imod & 1) << 8) | (mode << 16);
    const bool disable = (imod & 1) != 0;
    const char* format = !flags ? "cps #%I" : disable ? "cpsid %2m" : "cpsie %2m";
    return FinishDirect(sim, slot, wide ? HD_CPS : HD_CPS16, format);
}

}  // namespace

int Decode_CPS1p(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return Cps(sim, slot, 0, 0, true, field::a32::mode(w), true);
}

int Decode_CPS2p(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return Cps(sim, slot, field::a32::imod(w), field::a32::aif(w), false, 0, true);
}

int Decode_CPS3p(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return Cps(sim, slot, field::a32::imod(w), field::a32::aif(w), field::a32::cpsM(w), field::a32::mode(w), true);
}

int Decode_t2CPS1p(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (InItBlock(sim)) return 0;
    return Cps(sim, slot, 0, 0, true, field::t32::mode(w), true);
}

int Decode_t2CPS2p(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (InItBlock(sim)) return 0;
    return Cps(sim, slot, field::t32::imod(w), field::t32::aif(w), false, 0, true);
}

int Decode_t2CPS3p(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (InItBlock(sim)) return 0;
    return Cps(sim, slot, field::t32::imod(w), field::t32::aif(w), field::t32::cpsM(w), field::t32::mode(w), true);
}

int Decode_tCPS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (InItBlock(sim)) return 0;
    const u32 aif = field::t16::cpsaif(w);
    const u32 imod = 2 | (field::t16::cpsdis(w) ? 1u : 0u);
    if (!sim->IsMClass()) return Cps(sim, slot, imod, aif, false, 0, false);
    // M profile: I is PRIMASK, F FAULTMASK; A does not exist.
    if (aif == 0 || (aif & 4)) return 0;
    slot->imm = aif | ((imod & 1) << 8);
    return FinishDirect(sim, slot, HD_CPS_M, (imod & 1) ? "cpsid %2m" : "cpsie %2m");
}

namespace {

int SetEnd(ARM32Simulator* sim, DecodedSlot* slot, bool bigEndian) {
    FinishDirect(sim, slot, sim->thumb ? HD_NOP16 : HD_NOP, bigEndian ? "setend BE" : "setend LE");
    // Changing the data byte order is not simulated; the no-op stays installed, so a run
    // resumed here steps over it.
    if (bigEndian != (sim->bigEndian != 0)) HaltAtDecode(sim, HALT_USAGE_FAULT, 0);
    return 1;
}

}  // namespace

int Decode_SETEND(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SetEnd(sim, slot, field::a32::E(w)); }

int Decode_tSETEND(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (InItBlock(sim)) return 0;
    return SetEnd(sim, slot, field::t16::E16(w));
}

// ---- M-profile special registers ----------------------------------------------------------
// `imm` the register copy (stack pointers: 0 MSP, 1 PSP, 2 MSP_NS, 3 PSP_NS; masks and
// CONTROL: 0 current, 1 Non-secure), link.b[0] the xPSR parts or the APSR write mask.

namespace {

struct SpecialRegister {
    u32 mrs = 0, msr = 0;  // sub-tables; 0 mrs: reads 0, 0 msr: write ignored
    u32 copy = 0;
};

SpecialRegister FindSpecial(const ARM32Simulator* sim, u32 sysm) {
    const bool secure = sim->Has(ARMPROP_8MSECEXT);
    const bool main = !sim->Has(ARMPROP_ARMV6_M) && !sim->Has(ARMPROP_ARMV8_M_BASE);
    switch (sysm) {
    case 8: return {HT_MRS_M_SP, HT_MSR_M_SP, 0};
    case 9: return {HT_MRS_M_SP, HT_MSR_M_SP, 1};
    case 16: return {HT_MRS_M_PRIMASK, HT_MSR_M_PRIMASK, 0};
    case 17: return main ? SpecialRegister{HT_MRS_M_BASEPRI, HT_MSR_M_BASEPRI, 0} : SpecialRegister{};
    case 18: return main ? SpecialRegister{HT_MRS_M_BASEPRI, HT_MSR_M_BASEPRI_MAX, 0} : SpecialRegister{};
    case 19: return main ? SpecialRegister{HT_MRS_M_FAULTMASK, HT_MSR_M_FAULTMASK, 0} : SpecialRegister{};
    case 20: return {HT_MRS_M_CONTROL, HT_MSR_M_CONTROL, 0};
    default: break;
    }
    if (!secure) return {};
    switch (sysm) {
    case 0x88: return {HT_MRS_M_SP, HT_MSR_M_SP, 2};
    case 0x89: return {HT_MRS_M_SP, HT_MSR_M_SP, 3};
    case 0x90: return {HT_MRS_M_PRIMASK, HT_MSR_M_PRIMASK, 1};
    case 0x91: return main ? SpecialRegister{HT_MRS_M_BASEPRI, HT_MSR_M_BASEPRI, 1} : SpecialRegister{};
    case 0x94: return {HT_MRS_M_CONTROL, HT_MSR_M_CONTROL, 1};
    case 0x98: return {HT_MRS_M_SP_NS, HT_MSR_M_SP_NS, 0};
    default: return {};
    }
}

}  // namespace

int Decode_t2MRS_M(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 d = field::t32::Rd(w);
    if (IsSpOrPc(d)) return 0;
    const u32 sysm = field::t32::sysm(w);
    const int c = TakeItCondition(sim, slot);
    slot->op[0] = static_cast<u8>(d);
    if (sysm < 8) {
        // APSR (SYSm bit 2 clear), IPSR (bit 0), EPSR (bit 1, reads as zero).
        slot->link.b[0] = static_cast<u8>(((sysm & 4) ? 0 : 4) | (sysm & 3));
        return FinishEntry(sim, slot, HT_MRS_M_XPSR, c, "mrs%c %0r, xpsr");
    }
    const SpecialRegister r = FindSpecial(sim, sysm);
    if (r.mrs == 0) {
        slot->imm = 0;
        return FinishEntry(sim, slot, HT_CONST32, c, "mrs%c %0r, #0");
    }
    slot->imm = r.copy;
    return FinishEntry(sim, slot, r.mrs, c, "mrs%c %0r, special");
}

int Decode_t2MSR_M(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 n = field::t32::Rn(w);
    const u32 mask = field::t32::msrmask(w);
    const u32 sysm = field::t32::sysm(w);
    if (IsSpOrPc(n) || mask == 0 || (mask != 2 && sysm > 3)) return 0;
    const int c = TakeItCondition(sim, slot);
    slot->op[0] = static_cast<u8>(n);
    if (sysm < 4) {
        slot->link.b[0] = static_cast<u8>(mask);
        return FinishEntry(sim, slot, HT_MSR_M_XPSR, c, "msr%c apsr, %0r");
    }
    const SpecialRegister r = FindSpecial(sim, sysm);
    if (r.msr == 0) return FinishDirect(sim, slot, HD_NOP, "msr%c special, %0r");
    slot->imm = r.copy;
    return FinishEntry(sim, slot, r.msr, c, "msr%c special, %0r");
}

// ---- A and R profile status registers -----------------------------------------------------

int Decode_MRS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 d = field::a32::Rd(w);
    if (d == 15) return 0;
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(d);
    slot->imm = 0;
    return FinishEntry(sim, slot, HT_MRS_CPSR, c, "mrs%c %0r, CPSR");
}

int Decode_MRSsys(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 d = field::a32::Rd(w);
    if (d == 15) return 0;
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(d);
    return FinishEntry(sim, slot, HT_MRS_SPSR, c, "mrs%c %0r, SPSR");
}

int Decode_MSR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 n = field::a32::Rm(w);
    const u32 mask = field::a32::mask(w);
    if (n == 15 || mask == 0) return 0;
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(n);
    slot->link.b[0] = static_cast<u8>(mask);
    const bool saved = field::a32::R(w);
    return FinishEntry(sim, slot, saved ? HT_MSR_SPSR : HT_MSR_CPSR, c, saved ? "msr%c SPSR, %0r" : "msr%c CPSR, %0r");
}

int Decode_MSRi(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 mask = field::a32::mask(w);
    if (mask == 0) return 0;
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    DecodeModImmA32(slot, field::a32::imm12(w));
    slot->immCarry = 0;
    slot->link.b[0] = static_cast<u8>(mask);
    const bool saved = field::a32::R(w);
    return FinishEntry(sim, slot, saved ? HT_MSRI_SPSR : HT_MSRI_CPSR, c, saved ? "msr%c SPSR, #%H" : "msr%c CPSR, #%H");
}

int Decode_t2MRS_AR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 d = field::t32::Rd(w);
    if (IsSpOrPc(d)) return 0;
    const int c = TakeItCondition(sim, slot);
    slot->op[0] = static_cast<u8>(d);
    slot->imm = 0;
    return FinishEntry(sim, slot, HT_MRS_CPSR, c, "mrs%c %0r, CPSR");
}

int Decode_t2MRSsys_AR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 d = field::t32::Rd(w);
    if (IsSpOrPc(d)) return 0;
    const int c = TakeItCondition(sim, slot);
    slot->op[0] = static_cast<u8>(d);
    return FinishEntry(sim, slot, HT_MRS_SPSR, c, "mrs%c %0r, SPSR");
}

int Decode_t2MSR_AR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 n = field::t32::Rn(w);
    const u32 mask = field::t32::Rd(w);  // bits 11-8 of the second halfword
    if (IsSpOrPc(n) || mask == 0) return 0;
    const int c = TakeItCondition(sim, slot);
    slot->op[0] = static_cast<u8>(n);
    slot->link.b[0] = static_cast<u8>(mask);
    const bool saved = field::t32::spsr(w);
    return FinishEntry(sim, slot, saved ? HT_MSR_SPSR : HT_MSR_CPSR, c, saved ? "msr%c SPSR, %0r" : "msr%c CPSR, %0r");
}

// ---- CLRM (v8.1-M) ------------------------------------------------------------------------

// The list holds R0-R12 (bits 12-0) and LR (bit 14); bit 15 names APSR. `op2` is the lowest
// listed register and `imm` the list shifted down to it; link.b[0] tells the disassembly
// that APSR is listed.
int Decode_t2CLRM(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 list = w & 0x5FFFu;
    const bool apsr = (w & 0x8000u) != 0;
    if (list == 0 && !apsr) return 0;
    const u32 lowest = list ? static_cast<u32>(__builtin_ctz(list)) : 0;
    slot->op[2] = static_cast<u8>(lowest);
    slot->imm = list >> lowest;
    slot->link.b[0] = apsr ? 1 : 0;
    return FinishThumb(sim, slot, apsr ? HT_CLRM_APSR : HT_CLRM, "clrm%c %1R");
}

// ---- Exception return -------------------------------------------------------------------

int Decode_t2SUBS_PC_LR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeItCondition(sim, slot);
    if (InItBlock(sim)) return 0;
    slot->op[0] = 14;
    slot->imm = field::t32::hint8(w);
    return FinishEntry(sim, slot, HT_SUBS_PC, c, "subs%c PC, LR, #%I");
}

int DecodeExceptionReturnA32(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 rn, const char* format) {
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(rn);
    slot->immCarry = 0;
    return FinishEntry(sim, slot, HT_SUBS_PC, c, format);
}
