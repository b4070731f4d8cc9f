// Decode callbacks of the A32 loads and stores: single word and byte transfers
// (immediate and shifted-register offsets, offset, pre- and post-indexed, the
// unprivileged forms), the halfword and signed forms, the doubleword transfers and the
// multiple transfers (PUSH and POP among them).
//
// A literal load (base PC, immediate offset) runs as a load from its absolute address:
// the slot's base is the zero register (16) and `imm` the literal's address, so a literal
// pool in RAM that the program or the debugger rewrites is read afresh. A load into the
// PC interworks. LDR with a register offset from the PC reads R15 through the PC-operand
// wrapper. The unprivileged forms execute as their plain twins.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

using namespace field::a32;

// The literal's address: the instruction's address + 8 with bits 1-0 cleared, +/- offset.
u32 LiteralAddress(const ARM32Simulator* sim, u32 offset, bool add) {
    const u32 base = (sim->pc + 8) & ~3u;
    return add ? base + offset : base - offset;
}

int Finish(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 index, const char* format) {
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    InstallEntry(slot, table, index == ~0u ? static_cast<u32>(c) : ShiftEntry(c, static_cast<int>(index)));
    SetFormat(sim, slot, format);
    return 1;
}

// Addressing of a single transfer from P and W: offset, pre-indexed, post-indexed (P = 0,
// with W = 1 the unprivileged form, which also writes back).
int IndexOf(u32 w) { return P(w) ? (W(w) ? 1 : 0) : 2; }

// ---- Word and byte ----------------------------------------------------------------------

struct WordByte {
    bool load;
    u32 imm[3];                  // offset, pre, post (immediate; the sign is in imm)
    u32 add[3], sub[3];          // register sub-tables (x5) by index
    const char* immFormats[4];   // offset, pre, post, unprivileged
    const char* regFormats[8];   // offset, pre, post, unprivileged; add then subtract
};

const WordByte kLdr{true,
                    {HT_LDR_OFF, HT_LDR_PRE, HT_LDR_POST},
                    {HT_LDR_REG_ADD, HT_LDR_REG_PRE_ADD, HT_LDR_REG_POST_ADD},
                    {HT_LDR_REG_SUB, HT_LDR_REG_PRE_SUB, HT_LDR_REG_POST_SUB},
                    {"ldr%c %0r, [%1r%O]", "ldr%c %0r, [%1r%O]!", "ldr%c %0r, [%1r]%O", "ldrt%c %0r, [%1r]%O"},
                    {"ldr%c %0r, [%1r, +%2r%S]", "ldr%c %0r, [%1r, +%2r%S]!", "ldr%c %0r, [%1r], +%2r%S",
                     "ldrt%c %0r, [%1r], +%2r%S", "ldr%c %0r, [%1r, -%2r%S]", "ldr%c %0r, [%1r, -%2r%S]!",
                     "ldr%c %0r, [%1r], -%2r%S", "ldrt%c %0r, [%1r], -%2r%S"}};
const WordByte kLdrb{true,
                     {HT_LDRB_OFF, HT_LDRB_PRE, HT_LDRB_POST},
                     {HT_LDRB_REG_ADD, HT_LDRB_REG_PRE_ADD, HT_LDRB_REG_POST_ADD},
                     {HT_LDRB_REG_SUB, HT_LDRB_REG_PRE_SUB, HT_LDRB_REG_POST_SUB},
                     {"ldrb%c %0r, [%1r%O]", "ldrb%c %0r, [%1r%O]!", "ldrb%c %0r, [%1r]%O", "ldrbt%c %0r, [%1r]%O"},
                     {"ldrb%c %0r, [%1r, +%2r%S]", "ldrb%c %0r, [%1r, +%2r%S]!", "ldrb%c %0r, [%1r], +%2r%S",
                      "ldrbt%c %0r, [%1r], +%2r%S", "ldrb%c %0r, [%1r, -%2r%S]", "ldrb%c %0r, [%1r, -%2r%S]!",
                      "ldrb%c %0r, [%1r], -%2r%S", "ldrbt%c %0r, [%1r], -%2r%S"}};
const WordByte kStr{false,
                    {HT_STR_OFF, HT_STR_PRE, HT_STR_POST},
                    {HT_STR_REG_ADD, HT_STR_REG_PRE_ADD, HT_STR_REG_POST_ADD},
                    {HT_STR_REG_SUB, HT_STR_REG_PRE_SUB, HT_STR_REG_POST_SUB},
                    {"str%c %0r, [%1r%O]", "str%c %0r, [%1r%O]!", "str%c %0r, [%1r]%O", "strt%c %0r, [%1r]%O"},
                    {"str%c %0r, [%1r, +%2r%S]", "str%c %0r, [%1r, +%2r%S]!", "str%c %0r, [%1r], +%2r%S",
                     "strt%c %0r, [%1r], +%2r%S", "str%c %0r, [%1r, -%2r%S]", "str%c %0r, [%1r, -%2r%S]!",
                     "str%c %0r, [%1r], -%2r%S", "strt%c %0r, [%1r], -%2r%S"}};
const WordByte kStrb{false,
                     {HT_STRB_OFF, HT_STRB_PRE, HT_STRB_POST},
                     {HT_STRB_REG_ADD, HT_STRB_REG_PRE_ADD, HT_STRB_REG_POST_ADD},
                     {HT_STRB_REG_SUB, HT_STRB_REG_PRE_SUB, HT_STRB_REG_POST_SUB},
                     {"strb%c %0r, [%1r%O]", "strb%c %0r, [%1r%O]!", "strb%c %0r, [%1r]%O", "strbt%c %0r, [%1r]%O"},
                     {"strb%c %0r, [%1r, +%2r%S]", "strb%c %0r, [%1r, +%2r%S]!", "strb%c %0r, [%1r], +%2r%S",
                      "strbt%c %0r, [%1r], +%2r%S", "strb%c %0r, [%1r, -%2r%S]", "strb%c %0r, [%1r, -%2r%S]!",
                      "strb%c %0r, [%1r], -%2r%S", "strbt%c %0r, [%1r], -%2r%S"}};

// Format slot of an index: the unprivileged text for P = 0, W = 1.
int FormatIndex(u32 w, int index) { return index == 2 && W(w) ? 3 : index; }

// LDR/LDRB/STR/STRB with a 12-bit immediate. Rt = PC only for word loads (they branch),
// base PC only for loads at offset (literals); writeback forms refuse Rn = Rt.
int WordByteImmediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const WordByte& f) {
    const int index = IndexOf(w);
    const bool word = &f == &kLdr;
    if (Rd(w) == 15 && !word) return 0;
    if (Rn(w) == 15 && (!f.load || index != 0)) return 0;
    if (index != 0 && Rn(w) == Rd(w)) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    const char* format = f.immFormats[FormatIndex(w, index)];
    if (Rn(w) == 15) {
        slot->op[1] = kZeroRegister;
        slot->imm = LiteralAddress(sim, imm12(w), U(w));
        format = word ? "ldr%c %0r, [%H]" : "ldrb%c %0r, [%H]";
    } else {
        slot->op[1] = static_cast<u8>(Rn(w));
        slot->imm = U(w) ? imm12(w) : 0u - imm12(w);
        if (word && Rn(w) == 13 && index == 2 && slot->imm == 4 && !W(w)) format = "pop%c {%0r}";
        if (&f == &kStr && Rn(w) == 13 && index == 1 && slot->imm == 0u - 4) format = "push%c {%0r}";
    }
    if (word && Rd(w) == 15) {
        static const u32 kToPc[3] = {HT_LDR_OFF_PC, HT_LDR_PRE_PC, HT_LDR_POST_PC};
        return FinishA32(sim, slot, w, kToPc[index], format);
    }
    return FinishA32(sim, slot, w, f.imm[index], format);
}

// LDR/LDRB/STR/STRB with a shifted register offset. Rm = PC refused; Rt = PC only for word
// loads at offset; base PC only for LDR at offset, through the PC-operand wrapper.
int WordByteRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const WordByte& f) {
    const int index = IndexOf(w);
    const bool wordLoadAtOffset = &f == &kLdr && index == 0;
    if (Rm(w) == 15) return 0;
    if (Rd(w) == 15 && !wordLoadAtOffset) return 0;
    if (Rn(w) == 15 && !wordLoadAtOffset) return 0;
    if (index != 0 && (Rn(w) == Rd(w) || Rn(w) == Rm(w))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    slot->op[2] = static_cast<u8>(Rm(w));
    const int k = DecodeShiftA32(slot, imm5(w), type(w));
    const char* format = f.regFormats[FormatIndex(w, index) + (U(w) ? 0 : 4)];
    u32 table = U(w) ? f.add[index] : f.sub[index];
    if (Rd(w) == 15) table = U(w) ? HT_LDR_REG_ADD_PC : HT_LDR_REG_SUB_PC;
    if (!Finish(sim, slot, w, table, static_cast<u32>(k), format)) return 0;
    sim->HandlePcOperand(slot, 0x2);
    return 1;
}

// ---- Halfword, signed byte and signed halfword --------------------------------------------

struct Narrow {
    bool load;
    u32 imm[3];             // offset, pre, post (the sign is in imm)
    u32 add[3], sub[3];     // register forms by index
    const char* mnemonic;   // "ldrh" ...
    const char* formats[12]; // offset, pre, post, unprivileged: immediate, register add, subtract
};

#define NARROW_FORMATS(m)                                                                                  \
    {m "%c %0r, [%1r%O]",       m "%c %0r, [%1r%O]!",       m "%c %0r, [%1r]%O",       m "t%c %0r, [%1r]%O",       \
     m "%c %0r, [%1r, +%2r]",   m "%c %0r, [%1r, +%2r]!",   m "%c %0r, [%1r], +%2r",   m "t%c %0r, [%1r], +%2r",   \
     m "%c %0r, [%1r, -%2r]",   m "%c %0r, [%1r, -%2r]!",   m "%c %0r, [%1r], -%2r",   m "t%c %0r, [%1r], -%2r"}

const Narrow kLdrh{true,
                   {HT_LDRH_OFF, HT_LDRH_PRE, HT_LDRH_POST},
                   {HT_LDRH_RADD, HT_LDRH_RPRE_ADD, HT_LDRH_RPOST_ADD},
                   {HT_LDRH_RSUB, HT_LDRH_RPRE_SUB, HT_LDRH_RPOST_SUB},
                   "ldrh",
                   NARROW_FORMATS("ldrh")};
const Narrow kLdrsb{true,
                    {HT_LDRSB_OFF, HT_LDRSB_PRE, HT_LDRSB_POST},
                    {HT_LDRSB_RADD, HT_LDRSB_RPRE_ADD, HT_LDRSB_RPOST_ADD},
                    {HT_LDRSB_RSUB, HT_LDRSB_RPRE_SUB, HT_LDRSB_RPOST_SUB},
                    "ldrsb",
                    NARROW_FORMATS("ldrsb")};
const Narrow kLdrsh{true,
                    {HT_LDRSH_OFF, HT_LDRSH_PRE, HT_LDRSH_POST},
                    {HT_LDRSH_RADD, HT_LDRSH_RPRE_ADD, HT_LDRSH_RPOST_ADD},
                    {HT_LDRSH_RSUB, HT_LDRSH_RPRE_SUB, HT_LDRSH_RPOST_SUB},
                    "ldrsh",
                    NARROW_FORMATS("ldrsh")};
const Narrow kStrh{false,
                   {HT_STRH_OFF, HT_STRH_PRE, HT_STRH_POST},
                   {HT_STRH_RADD, HT_STRH_RPRE_ADD, HT_STRH_RPOST_ADD},
                   {HT_STRH_RSUB, HT_STRH_RPRE_SUB, HT_STRH_RPOST_SUB},
                   "strh",
                   NARROW_FORMATS("strh")};

// Both encodings of a halfword or signed form: I (bit 22) 1 imm4H:imm4L, 0 Rm. Rt = PC
// refused; base PC only for loads at an immediate offset (literals); writeback forms
// refuse Rn = Rt (and Rn = Rm).
int NarrowTransfer(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const Narrow& f) {
    const int index = IndexOf(w);
    const bool immediate = Ih(w);
    if (Rd(w) == 15) return 0;
    if (Rn(w) == 15 && (!f.load || index != 0 || !immediate)) return 0;
    if (!immediate && (Rm(w) == 15 || Rs(w) != 0)) return 0;  // bits 11-8 are zero in the register form
    if (index != 0 && (Rn(w) == Rd(w) || (!immediate && Rn(w) == Rm(w)))) return 0;
    slot->op[0] = static_cast<u8>(Rd(w));
    slot->op[1] = static_cast<u8>(Rn(w));
    const int at = FormatIndex(w, index);
    if (immediate) {
        if (Rn(w) == 15) {
            slot->op[1] = kZeroRegister;
            slot->imm = LiteralAddress(sim, imm4hl(w), U(w));
            static const char* const kLiteral[3] = {"ldrh%c %0r, [%H]", "ldrsb%c %0r, [%H]", "ldrsh%c %0r, [%H]"};
            return FinishA32(sim, slot, w, f.imm[0], kLiteral[&f == &kLdrh ? 0 : &f == &kLdrsb ? 1 : 2]);
        }
        slot->imm = U(w) ? imm4hl(w) : 0u - imm4hl(w);
        return FinishA32(sim, slot, w, f.imm[index], f.formats[at]);
    }
    slot->op[2] = static_cast<u8>(Rm(w));
    return FinishA32(sim, slot, w, U(w) ? f.add[index] : f.sub[index], f.formats[(U(w) ? 4 : 8) + at]);
}

// ---- Doubleword -----------------------------------------------------------------------------

// LDRD/STRD Rt, Rt+1, [Rn, #+/-imm8]{!}, [Rn], #+/-imm8, [Rn, +/-Rm]{!} and [Rn], +/-Rm:
// Rt even and not LR; base PC only for the immediate load at offset (literal); writeback
// refuses a base in the pair; a register offset neither PC nor (loads) in the pair.
int DoublewordTransfer(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool load) {
    const int index = IndexOf(w);
    const bool immediate = Ih(w);
    const u32 t = Rd(w);
    if ((t & 1) || t == 14) return 0;
    if (Rn(w) == 15 && (!load || index != 0 || !immediate)) return 0;
    if (index != 0 && (Rn(w) == t || Rn(w) == t + 1)) return 0;
    if (!immediate && (Rm(w) == 15 || Rs(w) != 0 || (load && (Rm(w) == t || Rm(w) == t + 1)))) return 0;
    slot->op[0] = static_cast<u8>(t);
    slot->op[3] = static_cast<u8>(t + 1);
    slot->op[1] = static_cast<u8>(Rn(w));
    if (!immediate) {
        slot->op[2] = static_cast<u8>(Rm(w));
        // [index][load][U]: at offset, pre-indexed, post-indexed.
        static const char* const kRegFormats[3][2][2] = {
            {{"strd%c %0r, %3r, [%1r, -%2r]", "strd%c %0r, %3r, [%1r, +%2r]"},
             {"ldrd%c %0r, %3r, [%1r, -%2r]", "ldrd%c %0r, %3r, [%1r, +%2r]"}},
            {{"strd%c %0r, %3r, [%1r, -%2r]!", "strd%c %0r, %3r, [%1r, +%2r]!"},
             {"ldrd%c %0r, %3r, [%1r, -%2r]!", "ldrd%c %0r, %3r, [%1r, +%2r]!"}},
            {{"strd%c %0r, %3r, [%1r], -%2r", "strd%c %0r, %3r, [%1r], +%2r"},
             {"ldrd%c %0r, %3r, [%1r], -%2r", "ldrd%c %0r, %3r, [%1r], +%2r"}}};
        static const u32 kRegTables[3][2][2] = {
            {{HT_STRD_RSUB, HT_STRD_RADD}, {HT_LDRD_RSUB, HT_LDRD_RADD}},
            {{HT_STRD_RSUB_PRE, HT_STRD_RADD_PRE}, {HT_LDRD_RSUB_PRE, HT_LDRD_RADD_PRE}},
            {{HT_STRD_RSUB_POST, HT_STRD_RADD_POST}, {HT_LDRD_RSUB_POST, HT_LDRD_RADD_POST}}};
        return FinishA32(sim, slot, w, kRegTables[index][load][U(w)], kRegFormats[index][load][U(w)]);
    }
    static const u32 kLoads[3] = {HT_LDRD_OFF, HT_LDRD_PRE, HT_LDRD_POST};
    static const u32 kStores[3] = {HT_STRD_OFF, HT_STRD_PRE, HT_STRD_POST};
    static const char* const kFormats[2][3] = {
        {"strd%c %0r, %3r, [%1r%O]", "strd%c %0r, %3r, [%1r%O]!", "strd%c %0r, %3r, [%1r]%O"},
        {"ldrd%c %0r, %3r, [%1r%O]", "ldrd%c %0r, %3r, [%1r%O]!", "ldrd%c %0r, %3r, [%1r]%O"}};
    if (Rn(w) == 15) {
        slot->op[1] = kZeroRegister;
        slot->imm = LiteralAddress(sim, imm4hl(w), U(w));
        return FinishA32(sim, slot, w, HT_LDRD_OFF, "ldrd%c %0r, %3r, [%H]");
    }
    slot->imm = U(w) ? imm4hl(w) : 0u - imm4hl(w);
    return FinishA32(sim, slot, w, load ? kLoads[index] : kStores[index], kFormats[load][index]);
}

// ---- Multiple ---------------------------------------------------------------------------------

enum Mode : int { DB = 0, IA = 1, DA = 2, IB = 3 };

// LDM/STM Rn{!}, {list} in block mode `mode`: Rn = PC and an empty list refused; a load
// with writeback refuses a listed base; a load that lists the PC branches.
int Multiple(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool load, int mode) {
    const u32 list = rlist(w);
    if (Rn(w) == 15 || list == 0) return 0;
    if (load && W(w) && (list & (1u << Rn(w)))) return 0;
    slot->op[0] = static_cast<u8>(Rn(w));
    slot->op[1] = static_cast<u8>(__builtin_popcount(list));
    slot->imm = list;
    static const char* const kFormats[2][4][2] = {
        {{"stmdb%c %0r, %R", "stmdb%c %0r!, %R"},
         {"stm%c %0r, %R", "stm%c %0r!, %R"},
         {"stmda%c %0r, %R", "stmda%c %0r!, %R"},
         {"stmib%c %0r, %R", "stmib%c %0r!, %R"}},
        {{"ldmdb%c %0r, %R", "ldmdb%c %0r!, %R"},
         {"ldm%c %0r, %R", "ldm%c %0r!, %R"},
         {"ldmda%c %0r, %R", "ldmda%c %0r!, %R"},
         {"ldmib%c %0r, %R", "ldmib%c %0r!, %R"}}};
    const char* format = kFormats[load][mode][W(w)];
    if (Rn(w) == 13 && W(w) && mode == (load ? IA : DB)) format = load ? "pop%c %R" : "push%c %R";
    // Sub-tables by [load][pc][mode][writeback].
    static const u32 kStores[4][2] = {
        {HT_STM_DB, HT_STM_DB_W}, {HT_STM_IA, HT_STM_IA_W}, {HT_STM_DA, HT_STM_DA_W}, {HT_STM_IB, HT_STM_IB_W}};
    static const u32 kLoads[2][4][2] = {
        {{HT_LDM_DB, HT_LDM_DB_W}, {HT_LDM_IA, HT_LDM_IA_W}, {HT_LDM_DA, HT_LDM_DA_W}, {HT_LDM_IB, HT_LDM_IB_W}},
        {{HT_LDM_DB_PC, HT_LDM_DB_W_PC},
         {HT_LDM_IA_PC, HT_LDM_IA_W_PC},
         {HT_LDM_DA_PC, HT_LDM_DA_W_PC},
         {HT_LDM_IB_PC, HT_LDM_IB_W_PC}}};
    const u32 table = load ? kLoads[(list >> 15) & 1][mode][W(w)] : kStores[mode][W(w)];
    return FinishA32(sim, slot, w, table, format);
}

}  // namespace

// ---- Word and byte ----------------------------------------------------------------------------

int Decode_LDRT_POST_IMM(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (W(w) && Rd(w) == 15) return 0;  // LDRT into the PC
    return WordByteImmediate(sim, slot, w, kLdr);
}

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "a32_ldst_callbacks_rows.inc"
