// Decode callbacks of the branches: B, BL and BLX with an immediate, BX and BLX with a
// register, the A32 returns BX LR and MOV PC, LR, CBZ and CBNZ, TBB and TBH, BXNS and
// BLXNS, and the low-overhead loop instructions.
//
// A fixed target is computed and linked here, once: `imm` holds its address and
// link.slot its slot (the self-loop slot for a B to itself). The link never halts: a
// target outside every code region leaves the link null, and the handler looks it up
// (and halts) only when the branch is taken. A return at the generic semihosting stop
// point decodes into the semihosting return.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

// Links a fixed target.
void Link(ARM32Simulator* sim, DecodedSlot* slot, u32 target) {
    slot->imm = target;
    slot->link.slot = FindSlotNoHalt(sim, target);
}

// A plain branch: linked to its target, or, when that is its own address, installed from
// `self` (the idle slot's members, branch_bodies.h) instead of `table`.
int PlainBranch(ARM32Simulator* sim, DecodedSlot* slot, u32 target, u32 table, u32 self, int c) {
    const bool idle = target == sim->pc;
    slot->imm = target;
    slot->link.slot = idle ? &sim->SelfBranchSlot : FindSlotNoHalt(sim, target);
    return FinishEntry(sim, slot, idle ? self : table, c, "b%c %A");
}

bool AtSemihostStop(const ARM32Simulator* sim) { return sim->debugHaltEnabled && sim->debugHaltAddress == sim->pc; }

// The offset of the 32-bit Thumb B, BL and BLX: the field holds S:J1:J2:imm10:imm11 and
// I1 = NOT(J1 XOR S), I2 = NOT(J2 XOR S), so J1 and J2 flip when S is clear.
s32 ThumbCallOffset(u32 w) {
    const u32 flip = field::t32::bS(w) ? 0 : (3u << 22);
    return static_cast<s32>(static_cast<u32>(field::t32::boff24(w)) ^ flip);
}

// The Thumb branches that may stand in an IT block only as its last instruction: the
// condition of their position, or -1 when a later position follows.
int TakeLastInBlock(ARM32Simulator* sim, DecodedSlot* slot) {
    const int c = TakeItCondition(sim, slot);
    return InItBlock(sim) ? -1 : c;
}

// BX LR and MOV PC, LR of A32: the semihosting return at the stop point when always
// executed, else BX LR.
int A32Return(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* format, const char* semihostFormat) {
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    slot->op[0] = 14;
    if (c == AL_CONDITION && AtSemihostStop(sim)) return FinishDirect(sim, slot, HD_SEMIHOST_RET, semihostFormat);
    return FinishEntry(sim, slot, HT_BX, c, format);
}

}  // namespace

// ---- A32 ----------------------------------------------------------------------------

int Decode_Bcc(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    return PlainBranch(sim, slot, sim->pc + 8 + static_cast<u32>(field::a32::imm24(w)), HT_B, HT_B_SELF, c);
}

int Decode_BL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    Link(sim, slot, sim->pc + 8 + static_cast<u32>(field::a32::imm24(w)));
    return FinishEntry(sim, slot, HT_BL, c, "bl%c %A");
}

int Decode_BLXi(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 target = sim->pc + 8 + static_cast<u32>(field::a32::imm24(w)) + (field::a32::H(w) ? 2u : 0u);
    Link(sim, slot, target);
    slot->op[3] = 1;
    return FinishEntry(sim, slot, HT_BLX_IMM, AL_CONDITION, "blx %A");
}

int Decode_BLX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 m = field::a32::Rm(w);
    if (m == 15) return 0;
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(m);
    return FinishEntry(sim, slot, HT_BLX_REG, c, "blx%c %0r");
}

int Decode_BX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 m = field::a32::Rm(w);
    if (m == 15) return 0;
    const int c = TakeA32Condition(slot, w);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(m);
    return FinishEntry(sim, slot, HT_BX, c, "bx%c %0r");
}

// ---- 16-bit Thumb ---------------------------------------------------------------------

int Decode_tB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeLastInBlock(sim, slot);
    if (c < 0) return 0;
    return PlainBranch(sim, slot, sim->pc + 4 + static_cast<u32>(field::t16::boff11(w)), HT_B16, HT_B16_SELF, c);
}

int Decode_tBcc(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 c = field::t16::bcond(w);
    if (InItBlock(sim) || c >= 14) return 0;
    slot->cond = static_cast<u8>(c + 1);
    return PlainBranch(sim, slot, sim->pc + 4 + static_cast<u32>(field::t16::boff8(w)), HT_B16, HT_B16_SELF,
                       static_cast<int>(c));
}

int Decode_tBX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeLastInBlock(sim, slot);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(field::t16::Rm4(w));
    if (slot->cond == 0 && AtSemihostStop(sim)) return FinishDirect(sim, slot, HD_SEMIHOST_RET16, "bx%c %0r [semihost]");
    FinishEntry(sim, slot, HT_BX16, c, "bx%c %0r");
    sim->HandlePcOperand(slot, 1);
    return 1;
}

int Decode_tBLXr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 m = field::t16::Rm4(w);
    if (m == 15) return 0;
    const int c = TakeLastInBlock(sim, slot);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(m);
    return FinishEntry(sim, slot, HT_BLX_REG16, c, "blx%c %0r");
}

int Decode_tBXNS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 m = field::t16::Rm4(w);
    if (IsSpOrPc(m)) return 0;
    const int c = TakeLastInBlock(sim, slot);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(m);
    return FinishEntry(sim, slot, HT_BXNS16, c, "bxns%c %0r");
}

int Decode_tBLXNSr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 m = field::t16::Rm4(w);
    if (IsSpOrPc(m)) return 0;
    const int c = TakeLastInBlock(sim, slot);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(m);
    return FinishEntry(sim, slot, HT_BLXNS16, c, "blxns%c %0r");
}

namespace {

int CompareAndBranch(ARM32Simulator* sim, DecodedSlot* slot, u32 w, SlotHandler handler, const char* format) {
    if (InItBlock(sim)) return 0;
    slot->op[0] = static_cast<u8>(field::t16::r0(w));
    Link(sim, slot, sim->pc + 4 + field::t16::cboff(w));
    return FinishDirect(sim, slot, handler, format);
}

}  // namespace

// ---- 32-bit Thumb ---------------------------------------------------------------------

int Decode_t2B(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeLastInBlock(sim, slot);
    if (c < 0) return 0;
    return PlainBranch(sim, slot, sim->pc + 4 + static_cast<u32>(ThumbCallOffset(w)), HT_B, HT_B_SELF, c);
}

int Decode_t2Bcc(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 c = field::t32::bcond(w);
    if (InItBlock(sim) || c >= 14) return 0;
    slot->cond = static_cast<u8>(c + 1);
    return PlainBranch(sim, slot, sim->pc + 4 + static_cast<u32>(field::t32::boff20(w)), HT_B, HT_B_SELF,
                       static_cast<int>(c));
}

int Decode_tBL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeLastInBlock(sim, slot);
    if (c < 0) return 0;
    Link(sim, slot, sim->pc + 4 + static_cast<u32>(ThumbCallOffset(w)));
    return FinishEntry(sim, slot, HT_BL, c, "bl%c %A");
}

int Decode_tBLXi(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const int c = TakeLastInBlock(sim, slot);
    if (c < 0) return 0;
    Link(sim, slot, ((sim->pc + 4) & ~3u) + static_cast<u32>(ThumbCallOffset(w)));
    slot->op[3] = 0;
    return FinishEntry(sim, slot, HT_BLX_IMM, c, "blx%c %A");
}

namespace {

int TableBranch(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool half) {
    const u32 n = field::t32::Rn(w);
    const u32 m = field::t32::Rm(w);
    if (n == 13 || IsSpOrPc(m)) return 0;
    const int c = TakeLastInBlock(sim, slot);
    if (c < 0) return 0;
    slot->op[0] = static_cast<u8>(n);
    slot->op[1] = static_cast<u8>(m);
    slot->imm = sim->pc + 4;
    const u32 table = n == 15 ? (half ? HT_TBH_PC : HT_TBB_PC) : (half ? HT_TBH : HT_TBB);
    return FinishEntry(sim, slot, table, c, half ? "tbh%c [%0r, %1r, LSL #1]" : "tbb%c [%0r, %1r]");
}

}  // namespace

int Decode_t2DLS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 n = field::t32::Rn(w);
    if (IsSpOrPc(n) || InItBlock(sim)) return 0;
    slot->op[0] = 14;
    slot->op[1] = static_cast<u8>(n);
    return FinishDirect(sim, slot, HD_DLS, "dls LR, %1r");
}

int Decode_t2WLS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 n = field::t32::Rn(w);
    if (IsSpOrPc(n) || InItBlock(sim)) return 0;
    slot->op[0] = static_cast<u8>(n);
    Link(sim, slot, sim->pc + 4 + field::t32::loopoff(w));
    return FinishDirect(sim, slot, HD_WLS, "wls LR, %0r, %A");
}

int Decode_t2LE(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (InItBlock(sim)) return 0;
    Link(sim, slot, sim->pc + 4 - field::t32::loopoff(w));
    return FinishEntry(sim, slot, HT_B, AL_CONDITION, "le %A");
}

int Decode_t2LEUpdate(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (InItBlock(sim)) return 0;
    Link(sim, slot, sim->pc + 4 - field::t32::loopoff(w));
    return FinishDirect(sim, slot, HD_LE, "le LR, %A");
}

// ---- Branch-future hints (v8.1-M low-overhead branches) -----------------------------------
// Hints that a branch follows; the simulated cores predict nothing, so each is a 4-byte
// no-op that takes its IT position. A zero offset field is not a branch-future word
// (DLS, WLS, LE and the tail-predicated loop forms share the space).

namespace {

int BranchFuture(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* format) {
    if (field::t32::bfoff(w) == 0) return 0;
    TakeItCondition(sim, slot);
    return FinishDirect(sim, slot, HD_NOP, format);
}

}  // namespace

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "branch_callbacks_rows.inc"
