// Decode callbacks of the Thumb loads and stores: single word, byte and halfword
// transfers (immediate, pre- and post-indexed, register, SP-relative, literal), the
// doubleword transfers, and the multiple transfers with PUSH and POP, in their 16- and
// 32-bit encodings.
//
// A literal load (base PC) runs as a load from its absolute address: the slot's base is
// the zero register (16) and `imm` the literal's address. Its value is read at every
// execution, so a literal pool in RAM that the program or the debugger rewrites is seen.
// A load into the PC refuses a position inside an IT block other than the last.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

// A load into the PC: only outside an IT block or as its last instruction.
int FinishToPc(ARM32Simulator* sim, DecodedSlot* slot, u32 table, const char* format) {
    const int c = TakeItCondition(sim, slot);
    if (InItBlock(sim)) return 0;
    return FinishEntry(sim, slot, table, c, format);
}

// The literal's address: the instruction's address + 4 with bits 1-0 cleared, +/- offset.
u32 ThumbLdstLiteralAddress(const ARM32Simulator* sim, u32 offset, bool add) {
    const u32 base = (sim->pc + 4) & ~3u;
    return add ? base + offset : base - offset;
}

// The per-size sub-tables of the 32-bit forms.
struct Sized {
    u32 offset, pre, post, lsl;
    const char* name;  // mnemonic for the formats
};

}  // namespace

// ---- 32-bit word loads ------------------------------------------------------------------

using field::t32::LdStImm12;
using field::t32::LdStImm8;
using field::t32::LdStLit;
using field::t32::LdStMulti;
using field::t32::LdStReg;

int Decode_t2LDRpci(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const LdStLit f(w);
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = kZeroRegister;
    slot->imm = ThumbLdstLiteralAddress(sim, f.off12, f.Ulit);
    if (f.Rt == 15) return FinishToPc(sim, slot, HT_LDR_OFF_PC, "ldr%c %0r, [%H]");
    return FinishThumb(sim, slot, HT_LDR_OFF, "ldr%c %0r, [%H]");
}

int Decode_t2LDRi12(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const LdStImm12 f(w);
    if (f.Rn == 15) return Decode_t2LDRpci(sim, slot, w);
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->imm = f.off12;
    if (f.Rt == 15) return FinishToPc(sim, slot, HT_LDR_OFF_PC, "ldr%c %0r, [%1r%O]");
    return FinishThumb(sim, slot, HT_LDR_OFF, "ldr%c %0r, [%1r%O]");
}

// LDR Rt, [Rn, #-imm8] (P = 1, W = 0; U = 1 is LDRT's row).
int Decode_t2LDRi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const LdStImm8 f(w);
    if (f.Rn == 15) return Decode_t2LDRpci(sim, slot, w);
    if (f.U) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->imm = 0u - f.off8;
    if (f.Rt == 15) return FinishToPc(sim, slot, HT_LDR_OFF_PC, "ldr%c %0r, [%1r%O]");
    return FinishThumb(sim, slot, HT_LDR_OFF, "ldr%c %0r, [%1r%O]");
}

int Decode_t2LDRT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const LdStImm8 f(w);
    if (f.Rn == 15) return Decode_t2LDRpci(sim, slot, w);
    if (IsSpOrPc(f.Rt)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->imm = f.off8;
    return FinishThumb(sim, slot, HT_LDR_OFF, "ldrt%c %0r, [%1r%O]");
}

namespace {

// Pre- and post-indexed word loads: Rn = Rt refused; a load into the PC is IT-last only.
int WordIndexed(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool pre) {
    const LdStImm8 f(w);
    if (f.Rn == 15) return Decode_t2LDRpci(sim, slot, w);
    if (f.Rn == f.Rt) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->imm = f.U ? f.off8 : 0u - f.off8;
    const char* format = pre ? "ldr%c %0r, [%1r%O]!" : "ldr%c %0r, [%1r]%O";
    if (f.Rt == 15) return FinishToPc(sim, slot, pre ? HT_LDR_PRE_PC : HT_LDR_POST_PC, format);
    return FinishThumb(sim, slot, pre ? HT_LDR_PRE : HT_LDR_POST, format);
}

}  // namespace

int Decode_t2LDRs(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const LdStReg f(w);
    if (f.Rn == 15) return Decode_t2LDRpci(sim, slot, w);
    if (IsSpOrPc(f.Rm)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->op[2] = static_cast<u8>(f.Rm);
    slot->imm = f.imm2;
    const char* format = f.imm2 ? "ldr%c %0r, [%1r, %2r, LSL #%I]" : "ldr%c %0r, [%1r, %2r]";
    if (f.Rt == 15) {
        InstallEntry(slot, HT_LDR_LSL_PC, static_cast<u32>(TakeItCondition(sim, slot)));
        SetFormat(sim, slot, format);
        return 1;
    }
    return FinishThumb(sim, slot, HT_LDR_LSL, format);
}

// ---- 32-bit byte, halfword and signed loads ---------------------------------------------

namespace {

const Sized kThumbLdstLdrb{HT_LDRB_OFF, HT_LDRB_PRE, HT_LDRB_POST, HT_LDRB_LSL, "ldrb"};
const Sized kThumbLdstLdrh{HT_LDRH_OFF, HT_LDRH_PRE, HT_LDRH_POST, HT_LDRH_LSL, "ldrh"};
const Sized kThumbLdstLdrsb{HT_LDRSB_OFF, HT_LDRSB_PRE, HT_LDRSB_POST, HT_LDRSB_LSL, "ldrsb"};
const Sized kThumbLdstLdrsh{HT_LDRSH_OFF, HT_LDRSH_PRE, HT_LDRSH_POST, HT_LDRSH_LSL, "ldrsh"};
const Sized kThumbLdstStrb{HT_STRB_OFF, HT_STRB_PRE, HT_STRB_POST, HT_STRB_LSL, "strb"};
const Sized kThumbLdstStrh{HT_STRH_OFF, HT_STRH_PRE, HT_STRH_POST, HT_STRH_LSL, "strh"};
const Sized kThumbLdstStr{HT_STR_OFF, HT_STR_PRE, HT_STR_POST, HT_STR_LSL, "str"};

// Formats by mnemonic and addressing: interned by address, so each text exists once.
struct Formats {
    const char* offset;
    const char* pre;
    const char* post;
    const char* unprivileged;
    const char* lsl;
    const char* reg;
};
const Formats& FormatsOf(const Sized& s) {
    static const Formats kLdrbF{"ldrb%c %0r, [%1r%O]", "ldrb%c %0r, [%1r%O]!", "ldrb%c %0r, [%1r]%O",
                                "ldrbt%c %0r, [%1r%O]", "ldrb%c %0r, [%1r, %2r, LSL #%I]", "ldrb%c %0r, [%1r, %2r]"};
    static const Formats kLdrhF{"ldrh%c %0r, [%1r%O]", "ldrh%c %0r, [%1r%O]!", "ldrh%c %0r, [%1r]%O",
                                "ldrht%c %0r, [%1r%O]", "ldrh%c %0r, [%1r, %2r, LSL #%I]", "ldrh%c %0r, [%1r, %2r]"};
    static const Formats kLdrsbF{"ldrsb%c %0r, [%1r%O]", "ldrsb%c %0r, [%1r%O]!", "ldrsb%c %0r, [%1r]%O",
                                 "ldrsbt%c %0r, [%1r%O]", "ldrsb%c %0r, [%1r, %2r, LSL #%I]",
                                 "ldrsb%c %0r, [%1r, %2r]"};
    static const Formats kLdrshF{"ldrsh%c %0r, [%1r%O]", "ldrsh%c %0r, [%1r%O]!", "ldrsh%c %0r, [%1r]%O",
                                 "ldrsht%c %0r, [%1r%O]", "ldrsh%c %0r, [%1r, %2r, LSL #%I]",
                                 "ldrsh%c %0r, [%1r, %2r]"};
    static const Formats kStrbF{"strb%c %0r, [%1r%O]", "strb%c %0r, [%1r%O]!", "strb%c %0r, [%1r]%O",
                                "strbt%c %0r, [%1r%O]", "strb%c %0r, [%1r, %2r, LSL #%I]", "strb%c %0r, [%1r, %2r]"};
    static const Formats kStrhF{"strh%c %0r, [%1r%O]", "strh%c %0r, [%1r%O]!", "strh%c %0r, [%1r]%O",
                                "strht%c %0r, [%1r%O]", "strh%c %0r, [%1r, %2r, LSL #%I]", "strh%c %0r, [%1r, %2r]"};
    static const Formats kStrF{"str%c %0r, [%1r%O]", "str%c %0r, [%1r%O]!", "str%c %0r, [%1r]%O",
                               "strt%c %0r, [%1r%O]", "str%c %0r, [%1r, %2r, LSL #%I]", "str%c %0r, [%1r, %2r]"};
    if (&s == &kThumbLdstLdrb) return kLdrbF;
    if (&s == &kThumbLdstLdrh) return kLdrhF;
    if (&s == &kThumbLdstLdrsb) return kLdrsbF;
    if (&s == &kThumbLdstLdrsh) return kLdrshF;
    if (&s == &kThumbLdstStrb) return kStrbF;
    if (&s == &kThumbLdstStrh) return kStrhF;
    return kStrF;
}

// [Rn, #imm12]: Rn = 15 refused (the literal rows take it), Rt 13/15 unless allowed.
int Imm12(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const Sized& s, bool spAllowed) {
    const LdStImm12 f(w);
    if (f.Rn == 15 || f.Rt == 15 || (!spAllowed && f.Rt == 13)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->imm = f.off12;
    return FinishThumb(sim, slot, s.offset, FormatsOf(s).offset);
}

// [Rn, #-imm8] and the unprivileged [Rn, #+imm8] (U = 1), which executes alike.
int Imm8(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const Sized& s, bool spAllowed) {
    const LdStImm8 f(w);
    if (f.Rn == 15 || f.Rt == 15 || (!spAllowed && f.Rt == 13)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->imm = f.U ? f.off8 : 0u - f.off8;
    return FinishThumb(sim, slot, s.offset, f.U ? FormatsOf(s).unprivileged : FormatsOf(s).offset);
}

int Indexed(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const Sized& s, bool pre, bool spAllowed) {
    const LdStImm8 f(w);
    if (f.Rn == 15 || f.Rt == 15 || (!spAllowed && f.Rt == 13) || f.Rn == f.Rt) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->imm = f.U ? f.off8 : 0u - f.off8;
    return FinishThumb(sim, slot, pre ? s.pre : s.post, pre ? FormatsOf(s).pre : FormatsOf(s).post);
}

int ThumbLdstRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const Sized& s, bool spAllowed) {
    const LdStReg f(w);
    if (f.Rn == 15 || f.Rt == 15 || (!spAllowed && f.Rt == 13) || IsSpOrPc(f.Rm)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->op[2] = static_cast<u8>(f.Rm);
    slot->imm = f.imm2;
    return FinishThumb(sim, slot, s.lsl, f.imm2 ? FormatsOf(s).lsl : FormatsOf(s).reg);
}

// LDRB/LDRSB/LDRH/LDRSH Rt, [PC, #+/-imm12]; S (bit 24) selects the signed access.
int Literal(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const Sized& zero, const Sized& sign) {
    const LdStLit f(w);
    if (IsSpOrPc(f.Rt)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = kZeroRegister;
    slot->imm = ThumbLdstLiteralAddress(sim, f.off12, f.Ulit);
    const Sized& s = f.Slit ? sign : zero;
    static const char* const kFormats[4] = {"ldrb%c %0r, [%H]", "ldrsb%c %0r, [%H]", "ldrh%c %0r, [%H]",
                                            "ldrsh%c %0r, [%H]"};
    return FinishThumb(sim, slot, s.offset, kFormats[(&zero == &kThumbLdstLdrh ? 2 : 0) + (f.Slit ? 1 : 0)]);
}

}  // namespace

// ---- 32-bit stores ----------------------------------------------------------------------

int Decode_t2STRi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (LdStImm8(w).U) return 0;  // U = 1 is STRT's row
    return Imm8(sim, slot, w, kThumbLdstStr, true);
}

// ---- 32-bit doubleword transfers --------------------------------------------------------

using field::t32::LdStDouble;

namespace {

// LDRD/STRD Rt, Rt2, [Rn, #+/-imm8*4]{!} and [Rn], #+/-imm8*4: neither register SP or PC,
// the loads two different registers, the writeback forms a base that is neither.
int Doubleword(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool load, int index) {
    const LdStDouble f(w);
    if (IsSpOrPc(f.Rt) || IsSpOrPc(f.Rt2) || (load && f.Rt == f.Rt2)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[3] = static_cast<u8>(f.Rt2);
    static const u32 kLoads[3] = {HT_LDRD_OFF, HT_LDRD_PRE, HT_LDRD_POST};
    static const u32 kStores[3] = {HT_STRD_OFF, HT_STRD_PRE, HT_STRD_POST};
    static const char* const kFormats[2][3] = {
        {"strd%c %0r, %3r, [%1r%O]", "strd%c %0r, %3r, [%1r%O]!", "strd%c %0r, %3r, [%1r]%O"},
        {"ldrd%c %0r, %3r, [%1r%O]", "ldrd%c %0r, %3r, [%1r%O]!", "ldrd%c %0r, %3r, [%1r]%O"}};
    if (f.Rn == 15) {
        // The literal form (LDRD Rt, Rt2, [PC, #+/-imm], no writeback) reads at run time.
        if (!load || index != 0) return 0;
        slot->op[1] = kZeroRegister;
        slot->imm = ThumbLdstLiteralAddress(sim, f.off8x4, f.Ud);
        return FinishThumb(sim, slot, HT_LDRD_OFF, "ldrd%c %0r, %3r, [%H]");
    }
    if (index != 0 && (f.Rn == f.Rt || f.Rn == f.Rt2)) return 0;
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->imm = f.Ud ? f.off8x4 : 0u - f.off8x4;
    return FinishThumb(sim, slot, load ? kLoads[index] : kStores[index], kFormats[load][index]);
}

}  // namespace

// ---- 32-bit multiple transfers ----------------------------------------------------------

namespace {

// LDM/STM Rn{!}, {list}: at least two registers, never SP; the PC and LR not both (loads),
// neither PC nor SP (stores, fixed by the rows); with writeback the base not in the list.
int ThumbLdstMultiple(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool load, bool inc) {
    const LdStMulti f(w);
    const u32 list = f.rlist;
    if (f.Rn == 15 || __builtin_popcount(list) < 2 || (list & (1u << 13))) return 0;
    if (load && (list & 0xC000) == 0xC000) return 0;
    if (f.Wm && (list & (1u << f.Rn))) return 0;
    slot->op[0] = static_cast<u8>(f.Rn);
    slot->op[1] = static_cast<u8>(__builtin_popcount(list));
    slot->imm = list;
    const bool stack = f.Rn == 13 && f.Wm && inc == load;  // POP is LDMIA SP!, PUSH STMDB SP!
    if (!load) {
        const u32 table = inc ? (f.Wm ? HT_STM_IA_W : HT_STM_IA) : (f.Wm ? HT_STM_DB_W : HT_STM_DB);
        return FinishThumb(sim, slot, table, stack ? "push%c %R" : f.Wm ? "stm%c %0r!, %R" : "stm%c %0r, %R");
    }
    const char* format = stack ? "pop%c %R" : f.Wm ? "ldm%c %0r!, %R" : "ldm%c %0r, %R";
    if (list & 0x8000) {
        const u32 table = inc ? (f.Wm ? HT_LDM_IA_W_PC : HT_LDM_IA_PC) : (f.Wm ? HT_LDM_DB_W_PC : HT_LDM_DB_PC);
        return FinishToPc(sim, slot, table, format);
    }
    const u32 table = inc ? (f.Wm ? HT_LDM_IA_W : HT_LDM_IA) : (f.Wm ? HT_LDM_DB_W : HT_LDM_DB);
    return FinishThumb(sim, slot, table, format);
}

}  // namespace

// ---- 16-bit forms -----------------------------------------------------------------------

namespace {

using namespace field::t16;

// Rt bits 2-0, Rn 5-3, and the offset already scaled.
int Low(ARM32Simulator* sim, DecodedSlot* slot, u32 h, u32 offset, u32 table, const char* format) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    slot->imm = offset;
    return FinishThumb(sim, slot, table, format);
}

// Rt bits 2-0, Rn 5-3, Rm 8-6.
int LowRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 h, u32 table, const char* format) {
    slot->op[0] = static_cast<u8>(r0(h));
    slot->op[1] = static_cast<u8>(r3(h));
    slot->op[2] = static_cast<u8>(r6(h));
    return FinishThumb(sim, slot, table, format);
}

}  // namespace

int Decode_tLDRspi(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r8(h));
    slot->imm = imm8x4(h);
    return FinishThumb(sim, slot, HT_LDR16_SP, "ldr%c %0r, [SP%O]");
}
int Decode_tSTRspi(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r8(h));
    slot->imm = imm8x4(h);
    return FinishThumb(sim, slot, HT_STR_SP16, "str%c %0r, [SP%O]");
}
int Decode_tLDRpci(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    slot->op[0] = static_cast<u8>(r8(h));
    slot->op[1] = kZeroRegister;
    slot->imm = ThumbLdstLiteralAddress(sim, imm8x4(h), true);
    return FinishThumb(sim, slot, HT_LDR16_LIT, "ldr%c %0r, [%H]");
}

// LDM Rn{!}, {list}: writeback unless the base is listed.
int Decode_tLDMIA(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    const u32 list = rlist8(h);
    if (list == 0) return 0;
    const bool writeback = (list & (1u << r8(h))) == 0;
    slot->op[0] = static_cast<u8>(r8(h));
    slot->op[1] = static_cast<u8>(__builtin_popcount(list));
    slot->imm = list;
    return FinishThumb(sim, slot, writeback ? HT_LDM16_W : HT_LDM16, writeback ? "ldm%c %0r!, %R" : "ldm%c %0r, %R");
}

int Decode_tSTMIA_UPD(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    const u32 list = rlist8(h);
    if (list == 0) return 0;
    slot->op[0] = static_cast<u8>(r8(h));
    slot->op[1] = static_cast<u8>(__builtin_popcount(list));
    slot->imm = list;
    return FinishThumb(sim, slot, HT_STM16_W, "stm%c %0r!, %R");
}

// PUSH {list, LR}: bit 8 adds LR.
int Decode_tPUSH(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    const u32 list = rlist8(h) | (M(h) ? 1u << 14 : 0u);
    if (list == 0) return 0;
    slot->op[0] = 13;
    slot->op[1] = static_cast<u8>(__builtin_popcount(list));
    slot->imm = list;
    return FinishThumb(sim, slot, HT_PUSH16, "push%c %R");
}

// POP {list, PC}: bit 8 adds the PC, which makes it a branch (IT-last only).
int Decode_tPOP(ARM32Simulator* sim, DecodedSlot* slot, u32 h) {
    const u32 list = rlist8(h) | (M(h) ? 1u << 15 : 0u);
    if (list == 0) return 0;
    slot->op[0] = 13;
    slot->op[1] = static_cast<u8>(__builtin_popcount(list));
    slot->imm = list;
    if (M(h)) return FinishToPc(sim, slot, HT_POP16_PC, "pop%c %R");
    return FinishThumb(sim, slot, HT_LDM16_W, "pop%c %R");
}

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "thumb_ldst_callbacks_rows.inc"
