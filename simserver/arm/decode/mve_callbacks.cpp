// Decode callbacks of the M-profile vector extension: compares and VPT blocks, the vector
// tail predicate, lane-wise arithmetic, bitwise and immediate forms, duplicates, minimum and
// maximum, shifts by immediate, reductions into a core register, contiguous loads and
// stores; and the scalar long, saturating and rounding shifts that come with it.
//
// A vector form is never decoded inside an IT block. Its predication is settled here: the
// VPT block state (ARM32CPU::vptState) holds two bits per following vector instruction, and
// each accepted vector form takes its pair, picks its handler variant from it
// (ClassifyMveCmode) and keeps the code in `cond` for the text. A refused encoding leaves
// the state alone. Source Q registers are stored as the index of their element 0 in the
// register file seen as elements of the form's size, destinations written through the
// predicated writers as plain numbers.

#include <string>

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"
#include "neon_decode.h"

namespace {

using namespace field::t32;

// The block that VPT or VPST opens, by its mask (bit 22, bits 15-13): two bits per
// instruction from the lowest pair, 2 a then and 3 an else instruction.
constexpr u8 kVptPattern[16] = {0x00, 0xAA, 0x2A, 0xEA, 0x0A, 0xFA, 0x3A, 0xBA,
                                0x02, 0xFE, 0x3E, 0xBE, 0x0E, 0xAE, 0x2E, 0xEE};

// Installs the variant of a vector form of element size z from the run at `table`, taking
// the next predication code of the VPT block.
int MveFinish(ARM32Simulator* sim, DecodedSlot* slot, u32 table, u32 z, const char* format) {
    if (InItBlock(sim)) return 0;
    const u8 state = sim->vptState;
    slot->cond = static_cast<u8>(state & 3);
    sim->vptState = static_cast<u8>(state >> 2);
    return FinishEntry(sim, slot, table, static_cast<int>(z * 3 + ClassifyMveCmode(state)), format);
}

// Qd, Qn, Qm with sources scaled to `elems` elements per register (16 >> z for lanes).
int MveThree(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, u32 elems, const char* format) {
    if (D(w) || N(w) || M(w)) return 0;
    slot->op[0] = static_cast<u8>(mveQd(w));
    slot->op[1] = static_cast<u8>(mveQn(w) * elems);
    slot->op[2] = static_cast<u8>(mveQm(w) * elems);
    return MveFinish(sim, slot, table, z, format);
}
int MveThree(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, const char* format) {
    return MveThree(sim, slot, w, table, z, 16u >> z, format);
}

// Qd and Qm.
int MveOne(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, u32 elems, const char* format) {
    if (D(w) || M(w)) return 0;
    slot->op[0] = static_cast<u8>(mveQd(w));
    slot->op[1] = static_cast<u8>(mveQm(w) * elems);
    return MveFinish(sim, slot, table, z, format);
}

// VDUP Qd (bits 19-17), Rt.
int MveDup(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 z, const char* format) {
    const u32 t = Rt(w);
    if (N(w) || IsSpOrPc(t)) return 0;
    slot->op[0] = static_cast<u8>(mveQn(w));
    slot->op[1] = static_cast<u8>(t);
    return MveFinish(sim, slot, HT_MVE_VDUP, z, format);
}

// The modified-immediate forms: the expansion in link.value, the element kept in `imm`
// for the text (`shown` masks it; 0 for the 64-bit move, which shows link.value).
int MveImm(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, u32 op, u32 shown, const char* format) {
    if (D(w)) return 0;
    if (DecodeSimdModImm(slot, w, static_cast<int>(op))) return 0;
    slot->op[0] = static_cast<u8>(mveQd(w));
    slot->imm = static_cast<u32>(slot->link.value) & shown;
    return MveFinish(sim, slot, table, z, format);
}

// Shifts by immediate: imm6 holds the element size in its top set bit.
int MveShift(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, bool right, const char* format) {
    if (D(w) || M(w)) return 0;
    const u32 esize = 8u << z;
    const u32 imm6 = mveImm6(w);
    slot->op[0] = static_cast<u8>(mveQd(w));
    slot->op[1] = static_cast<u8>(mveQm(w) * (16u >> z));
    slot->imm = right ? 2 * esize - imm6 : imm6 - esize;
    return MveFinish(sim, slot, table, z, format);
}

// Reductions into Rda (bits 15-12): VABAV over Qn and Qm, the others over Qm.
int MveReduction(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, bool two, const char* format) {
    const u32 rda = Rt(w);
    if (IsSpOrPc(rda) || M(w) || (two && N(w))) return 0;
    slot->op[0] = static_cast<u8>(rda);
    slot->op[1] = static_cast<u8>((two ? mveQn(w) : mveQm(w)) * (16u >> z));
    slot->op[2] = static_cast<u8>(mveQm(w) * (16u >> z));
    return MveFinish(sim, slot, table, z, format);
}

// Contiguous loads and stores: lanes of 1 << z bytes, memory elements of `msize` bytes;
// `shortBase` the widening and narrowing forms, whose base is R0-R7. Mode 0 offset,
// 1 pre-indexed, 2 post-indexed (both write back, so SP is refused there).
int MveMemory(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, u32 msize, bool shortBase, int mode,
              const char* format) {
    if (D(w)) return 0;
    const u32 n = shortBase ? mveRn3(w) : Rn(w);
    if (n == 15 || (mode != 0 && n == 13)) return 0;
    const s32 offset = static_cast<s32>(mveImm7(w) * msize);
    slot->op[0] = static_cast<u8>(mveQd(w) * (16u >> z));
    slot->op[1] = static_cast<u8>(n);
    slot->imm = static_cast<u32>(mveUp(w) ? offset : -offset);
    return MveFinish(sim, slot, table, z, format);
}

// ---- Compares ---------------------------------------------------------------------------

constexpr const char* kCondNames[8] = {"EQ", "NE", "CS", "HI", "GE", "LT", "GT", "LE"};
constexpr u32 kCompareRuns[8][2] = {
    {HT_MVE_VCMP_EQ, HT_MVE_VCMP_EQ_R}, {HT_MVE_VCMP_NE, HT_MVE_VCMP_NE_R}, {HT_MVE_VCMP_CS, HT_MVE_VCMP_CS_R},
    {HT_MVE_VCMP_HI, HT_MVE_VCMP_HI_R}, {HT_MVE_VCMP_GE, HT_MVE_VCMP_GE_R}, {HT_MVE_VCMP_LT, HT_MVE_VCMP_LT_R},
    {HT_MVE_VCMP_GT, HT_MVE_VCMP_GT_R}, {HT_MVE_VCMP_LE, HT_MVE_VCMP_LE_R}};
// Binary32: fc 2 and 3 (no such condition) compare as LE.
constexpr u32 kFloatCompareRuns[8][2] = {
    {HT_MVE_VCMPF_EQ, HT_MVE_VCMPF_EQ_R}, {HT_MVE_VCMPF_NE, HT_MVE_VCMPF_NE_R}, {HT_MVE_VCMPF_LE, HT_MVE_VCMPF_LE_R},
    {HT_MVE_VCMPF_LE, HT_MVE_VCMPF_LE_R}, {HT_MVE_VCMPF_GE, HT_MVE_VCMPF_GE_R}, {HT_MVE_VCMPF_LT, HT_MVE_VCMPF_LT_R},
    {HT_MVE_VCMPF_GT, HT_MVE_VCMPF_GT_R}, {HT_MVE_VCMPF_LE, HT_MVE_VCMPF_LE_R}};

struct CompareOperands {
    u32 fc;
    u32 table;
};

// The operands of a compare of type `type` ('i', 'u', 's' or 'f'): Qn, and Qm or Rm (15 is
// the zero register); false for a refused encoding. Its text when the trace asks for one.
bool ReadCompare(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 z, char type, bool scalar, const char* mnemonic,
                 CompareOperands* out) {
    const u32 elems = 16u >> z;
    u32 fc = fcHi(w) << 2 | (scalar ? fcMidS(w) : fcMidV(w)) << 1 | fcLo(w);
    if (type == 'f' && (fc == 2 || fc == 3)) fc = 7;
    slot->op[0] = static_cast<u8>(mveQn(w) * elems);
    if (scalar) {
        const u32 m = Rm(w);
        if (m == 13) return false;
        slot->op[1] = m == 15 ? kZeroRegister : static_cast<u8>(m);
    } else {
        if (M(w)) return false;
        slot->op[1] = static_cast<u8>(mveQm(w) * elems);
    }
    out->fc = fc;
    out->table = (type == 'f' ? kFloatCompareRuns : kCompareRuns)[fc][scalar ? 1 : 0] + z * 3;
    if (sim->traceText) {
        const std::string shift = std::to_string(4 - z);
        std::string text = std::string(mnemonic) + "." + type + (type == 'f' ? "32" : std::to_string(8u << z)) + " " +
                           kCondNames[fc] + ", Q%" + shift + ">0:, " + (scalar ? "%1r" : "Q%" + shift + ">1:");
        slot->formatId = sim->InternFormat(KeepSimdFormat(text));
    }
    return true;
}

int MveCompare(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 z, char type, bool scalar) {
    CompareOperands c;
    if (!ReadCompare(sim, slot, w, z, type, scalar, "vcmp%v", &c) || InItBlock(sim)) return 0;
    const u8 state = sim->vptState;
    slot->cond = static_cast<u8>(state & 3);
    sim->vptState = static_cast<u8>(state >> 2);
    InstallEntry(slot, c.table, static_cast<u32>(ClassifyMveCmode(state)));
    return 1;
}

// VPT: the compare, unpredicated, opening a block; never inside a block or an IT block.
int MveVpt(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 z, char type, bool scalar) {
    if (InItBlock(sim) || sim->vptState != 0) return 0;
    const u32 m = vptMask(w);
    CompareOperands c;
    if (m == 0 || !ReadCompare(sim, slot, w, z, type, scalar, "vp%@", &c)) return 0;
    sim->vptState = kVptPattern[m];
    slot->imm = kVptPattern[m];
    InstallEntry(slot, c.table, 0);
    return 1;
}

// Loop starts: Rn elements of size code `size` (1 8-bit .. 4 64-bit).
int LoopStartTail(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 size, const char* format) {
    const u32 n = Rn(w);
    if (IsSpOrPc(n) || InItBlock(sim)) return 0;
    slot->op[0] = static_cast<u8>(n);
    slot->op[1] = static_cast<u8>(size);
    return FinishDirect(sim, slot, HD_MVE_DLSTP, format);
}

// WLSTP: the exit is linked without halting; a target outside memory halts only when the
// branch is taken (FollowLink).
int WhileLoopStartTail(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 size, const char* format) {
    const u32 n = Rn(w);
    if (IsSpOrPc(n) || InItBlock(sim)) return 0;
    slot->op[0] = static_cast<u8>(n);
    slot->op[1] = static_cast<u8>(size);
    slot->imm = sim->pc + 4 + loopoff(w);
    slot->link.slot = FindSlotNoHalt(sim, slot->imm);
    return FinishDirect(sim, slot, HD_MVE_WLSTP, format);
}

int Vctp(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 z, const char* format) {
    const u32 n = Rn(w);
    if (IsSpOrPc(n) || InItBlock(sim) || sim->vptState != 0) return 0;
    slot->op[0] = static_cast<u8>(n);
    return FinishEntry(sim, slot, HT_MVE_VCTP, static_cast<int>(z * 3), format);
}

// ---- Scalar shifts ------------------------------------------------------------------------

// The register pair RdaLo (bits 19-17, even) and RdaHi (bits 11-9, odd); false when either
// is SP or PC.
bool ReadPair(DecodedSlot* slot, u32 w) {
    const u32 lo = Rn(w) & ~1u;
    const u32 hi = rdaHi(w) * 2 + 1;
    if (IsSpOrPc(lo) || IsSpOrPc(hi)) return false;
    slot->op[0] = static_cast<u8>(lo);
    slot->op[1] = static_cast<u8>(hi);
    return true;
}

u32 ShiftCount(u32 w) { return imm5(w) == 0 ? 32 : imm5(w); }

// Pair by immediate; `plain` the long shifts, whose RdaLo field has no fixed bit 0.
int PairByImmediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, bool plain, const char* format) {
    if (plain && IsSpOrPc(Rn(w))) return 0;
    if (!ReadPair(slot, w)) return 0;
    if (plain) slot->op[0] = static_cast<u8>(Rn(w));
    slot->imm = ShiftCount(w);
    return FinishThumb(sim, slot, table, format);
}

// Pair by register (Rm bits 15-12); `width` the saturation width field when it has one.
int PairByRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, bool saturating, const char* format) {
    if (!ReadPair(slot, w)) return 0;
    const u32 m = Rt(w);
    if (IsSpOrPc(m) || m == slot->op[0] || m == slot->op[1]) return 0;
    slot->op[2] = static_cast<u8>(m);
    if (saturating) slot->imm = satW(w) ? 48 : 64;
    return FinishThumb(sim, slot, table, format);
}

int OneByImmediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    const u32 d = Rn(w);
    if (IsSpOrPc(d)) return 0;
    slot->op[0] = static_cast<u8>(d);
    slot->imm = ShiftCount(w);
    return FinishThumb(sim, slot, table, format);
}

int OneByRegister(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    const u32 d = Rn(w), m = Rt(w);
    if (IsSpOrPc(d) || IsSpOrPc(m) || m == d) return 0;
    slot->op[0] = static_cast<u8>(d);
    slot->op[1] = static_cast<u8>(m);
    return FinishThumb(sim, slot, table, format);
}

}  // namespace

// ---- Compares, VPT blocks, the tail predicate and tail-predicated loops -----------------

int Decode_MVE_VCMPi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 0, 'i', false); }
int Decode_MVE_VPTv16i8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 0, 'i', false); }
int Decode_MVE_VCMPi8r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 0, 'i', true); }
int Decode_MVE_VPTv16i8r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 0, 'i', true); }
int Decode_MVE_VCMPu8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 0, 'u', false); }
int Decode_MVE_VPTv16u8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 0, 'u', false); }
int Decode_MVE_VCMPu8r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 0, 'u', true); }
int Decode_MVE_VPTv16u8r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 0, 'u', true); }
int Decode_MVE_VCMPs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 0, 's', false); }
int Decode_MVE_VPTv16s8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 0, 's', false); }
int Decode_MVE_VCMPs8r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 0, 's', true); }
int Decode_MVE_VPTv16s8r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 0, 's', true); }
int Decode_MVE_VCMPi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 1, 'i', false); }
int Decode_MVE_VPTv8i16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 1, 'i', false); }
int Decode_MVE_VCMPi16r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 1, 'i', true); }
int Decode_MVE_VPTv8i16r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 1, 'i', true); }
int Decode_MVE_VCMPu16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 1, 'u', false); }
int Decode_MVE_VPTv8u16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 1, 'u', false); }
int Decode_MVE_VCMPu16r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 1, 'u', true); }
int Decode_MVE_VPTv8u16r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 1, 'u', true); }
int Decode_MVE_VCMPs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 1, 's', false); }
int Decode_MVE_VPTv8s16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 1, 's', false); }
int Decode_MVE_VCMPs16r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 1, 's', true); }
int Decode_MVE_VPTv8s16r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 1, 's', true); }
int Decode_MVE_VCMPi32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 2, 'i', false); }
int Decode_MVE_VPTv4i32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 2, 'i', false); }
int Decode_MVE_VCMPi32r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 2, 'i', true); }
int Decode_MVE_VPTv4i32r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 2, 'i', true); }
int Decode_MVE_VCMPu32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 2, 'u', false); }
int Decode_MVE_VPTv4u32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 2, 'u', false); }
int Decode_MVE_VCMPu32r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 2, 'u', true); }
int Decode_MVE_VPTv4u32r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 2, 'u', true); }
int Decode_MVE_VCMPs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 2, 's', false); }
int Decode_MVE_VPTv4s32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 2, 's', false); }
int Decode_MVE_VCMPs32r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveCompare(sim, slot, w, 2, 's', true); }
int Decode_MVE_VPTv4s32r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 2, 's', true); }
int Decode_MVE_VPTv4f32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 2, 'f', false); }
int Decode_MVE_VPTv4f32r(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveVpt(sim, slot, w, 2, 'f', true); }

int Decode_MVE_VPST(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 m = vptMask(w);
    if (InItBlock(sim) || sim->vptState != 0 || m == 0) return 0;
    sim->vptState = kVptPattern[m];
    slot->imm = kVptPattern[m];
    return FinishDirect(sim, slot, HD_NOP, "vps%@ %c");
}

int Decode_MVE_VPNOT(ARM32Simulator* sim, DecodedSlot* slot, u32) {
    if (InItBlock(sim) || sim->vptState != 0) return 0;
    return FinishEntry(sim, slot, HT_MVE_VPNOT, 0, "vpnot%v");
}

int Decode_MVE_DLSTP_8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return LoopStartTail(sim, slot, w, 1, "dlstp.8 LR, %0r"); }
int Decode_MVE_WLSTP_8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return WhileLoopStartTail(sim, slot, w, 1, "wlstp.8 LR, %0r, %A"); }
int Decode_MVE_VCTP8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Vctp(sim, slot, w, 0, "vctp%v.8 %0r"); }
int Decode_MVE_DLSTP_16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return LoopStartTail(sim, slot, w, 2, "dlstp.16 LR, %0r"); }
int Decode_MVE_WLSTP_16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return WhileLoopStartTail(sim, slot, w, 2, "wlstp.16 LR, %0r, %A"); }
int Decode_MVE_VCTP16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Vctp(sim, slot, w, 1, "vctp%v.16 %0r"); }
int Decode_MVE_DLSTP_32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return LoopStartTail(sim, slot, w, 3, "dlstp.32 LR, %0r"); }
int Decode_MVE_WLSTP_32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return WhileLoopStartTail(sim, slot, w, 3, "wlstp.32 LR, %0r, %A"); }
int Decode_MVE_VCTP32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Vctp(sim, slot, w, 2, "vctp%v.32 %0r"); }
int Decode_MVE_DLSTP_64(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return LoopStartTail(sim, slot, w, 4, "dlstp.64 LR, %0r"); }
int Decode_MVE_WLSTP_64(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return WhileLoopStartTail(sim, slot, w, 4, "wlstp.64 LR, %0r, %A"); }
int Decode_MVE_VCTP64(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Vctp(sim, slot, w, 3, "vctp%v.64 %0r"); }

int Decode_MVE_LETP(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    slot->imm = sim->pc + 4 - loopoff(w);
    slot->link.slot = FindSlotNoHalt(sim, slot->imm);
    if (InItBlock(sim)) return 0;
    return FinishDirect(sim, slot, HD_MVE_LETP, "letp LR, %A");
}

int Decode_MVE_LCTP(ARM32Simulator* sim, DecodedSlot* slot, u32) { return FinishThumb(sim, slot, HT_MVE_LCTP, "lctp%c"); }

// ---- Scalar long, saturating and rounding shifts ------------------------------------------

int Decode_MVE_ASRLi(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByImmediate(sim, slot, w, HT_MVE_ASRL_I, true, "asrl%c %0r, %1r, #%I"); }
int Decode_MVE_LSLLi(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByImmediate(sim, slot, w, HT_MVE_LSLL_I, true, "lsll%c %0r, %1r, #%I"); }
int Decode_MVE_LSRL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByImmediate(sim, slot, w, HT_MVE_LSRL_I, true, "lsrl%c %0r, %1r, #%I"); }
int Decode_MVE_ASRLr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByRegister(sim, slot, w, HT_MVE_ASRL_R, false, "asrl%c %0r, %1r, %2r"); }
int Decode_MVE_LSLLr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByRegister(sim, slot, w, HT_MVE_LSLL_R, false, "lsll%c %0r, %1r, %2r"); }
int Decode_MVE_SQRSHRL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByRegister(sim, slot, w, HT_MVE_SQRSHRL, true, "sqrshrl%c %0r, %1r, #%I, %2r"); }
int Decode_MVE_UQRSHLL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByRegister(sim, slot, w, HT_MVE_UQRSHLL, true, "uqrshll%c %0r, %1r, #%I, %2r"); }
int Decode_MVE_SQSHLL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByImmediate(sim, slot, w, HT_MVE_SQSHLL, false, "sqshll%c %0r, %1r, #%I"); }
int Decode_MVE_SRSHRL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByImmediate(sim, slot, w, HT_MVE_SRSHRL, false, "srshrl%c %0r, %1r, #%I"); }
int Decode_MVE_UQSHLL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByImmediate(sim, slot, w, HT_MVE_UQSHLL, false, "uqshll%c %0r, %1r, #%I"); }
int Decode_MVE_URSHRL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return PairByImmediate(sim, slot, w, HT_MVE_URSHRL, false, "urshrl%c %0r, %1r, #%I"); }
int Decode_MVE_SQRSHR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return OneByRegister(sim, slot, w, HT_MVE_SQRSHR, "sqrshr%c %0r, %1r"); }
int Decode_MVE_UQRSHL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return OneByRegister(sim, slot, w, HT_MVE_UQRSHL, "uqrshl%c %0r, %1r"); }
int Decode_MVE_SQSHL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return OneByImmediate(sim, slot, w, HT_MVE_SQSHL, "sqshl%c %0r, #%I"); }
int Decode_MVE_SRSHR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return OneByImmediate(sim, slot, w, HT_MVE_SRSHR, "srshr%c %0r, #%I"); }
int Decode_MVE_UQSHL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return OneByImmediate(sim, slot, w, HT_MVE_UQSHL, "uqshl%c %0r, #%I"); }
int Decode_MVE_URSHR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return OneByImmediate(sim, slot, w, HT_MVE_URSHR, "urshr%c %0r, #%I"); }

// ---- Lane-wise arithmetic, bitwise, immediates, minimum and maximum, shifts, reductions,
// loads and stores -----------------------------------------------------------------------

int Decode_MVE_VADDi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VADD, 0, "vadd%v.i8 Q%0:, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VADDi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VADD, 1, "vadd%v.i16 Q%0:, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VADDi32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VADD, 2, "vadd%v.i32 Q%0:, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VSUBi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VSUB, 0, "vsub%v.i8 Q%0:, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VSUBi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VSUB, 1, "vsub%v.i16 Q%0:, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VSUBi32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VSUB, 2, "vsub%v.i32 Q%0:, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VMULi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMUL, 0, "vmul%v.i8 Q%0:, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VMULi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMUL, 1, "vmul%v.i16 Q%0:, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VMULi32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMUL, 2, "vmul%v.i32 Q%0:, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VABDs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VABDS, 0, "vabd%v.s8 Q%0:, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VABDs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VABDS, 1, "vabd%v.s16 Q%0:, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VABDs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VABDS, 2, "vabd%v.s32 Q%0:, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VABDu8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VABDU, 0, "vabd%v.u8 Q%0:, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VABDu16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VABDU, 1, "vabd%v.u16 Q%0:, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VABDu32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VABDU, 2, "vabd%v.u32 Q%0:, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VMAXs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMAXS, 0, "vmax%v.s8 Q%0:, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VMAXs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMAXS, 1, "vmax%v.s16 Q%0:, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VMAXs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMAXS, 2, "vmax%v.s32 Q%0:, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VMAXu8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMAXU, 0, "vmax%v.u8 Q%0:, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VMAXu16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMAXU, 1, "vmax%v.u16 Q%0:, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VMAXu32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMAXU, 2, "vmax%v.u32 Q%0:, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VMINs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMINS, 0, "vmin%v.s8 Q%0:, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VMINs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMINS, 1, "vmin%v.s16 Q%0:, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VMINs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMINS, 2, "vmin%v.s32 Q%0:, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VMINu8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMINU, 0, "vmin%v.u8 Q%0:, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VMINu16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMINU, 1, "vmin%v.u16 Q%0:, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VMINu32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VMINU, 2, "vmin%v.u32 Q%0:, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VADDf32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VFADD, 2, "vadd%v.f32 Q%0:, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VABSs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VABS, 0, 16u >> 0, "vabs%v.s8 Q%0:, Q%4>1:"); }
int Decode_MVE_VABSs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VABS, 1, 16u >> 1, "vabs%v.s16 Q%0:, Q%3>1:"); }
int Decode_MVE_VABSs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VABS, 2, 16u >> 2, "vabs%v.s32 Q%0:, Q%2>1:"); }
int Decode_MVE_VNEGs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VNEG, 0, 16u >> 0, "vneg%v.s8 Q%0:, Q%4>1:"); }
int Decode_MVE_VNEGs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VNEG, 1, 16u >> 1, "vneg%v.s16 Q%0:, Q%3>1:"); }
int Decode_MVE_VNEGs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VNEG, 2, 16u >> 2, "vneg%v.s32 Q%0:, Q%2>1:"); }
int Decode_MVE_VMAXAs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VMAXA, 0, 16u >> 0, "vmaxa%v.s8 Q%0:, Q%4>1:"); }
int Decode_MVE_VMAXAs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VMAXA, 1, 16u >> 1, "vmaxa%v.s16 Q%0:, Q%3>1:"); }
int Decode_MVE_VMAXAs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VMAXA, 2, 16u >> 2, "vmaxa%v.s32 Q%0:, Q%2>1:"); }
int Decode_MVE_VMINAs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VMINA, 0, 16u >> 0, "vmina%v.s8 Q%0:, Q%4>1:"); }
int Decode_MVE_VMINAs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VMINA, 1, 16u >> 1, "vmina%v.s16 Q%0:, Q%3>1:"); }
int Decode_MVE_VMINAs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VMINA, 2, 16u >> 2, "vmina%v.s32 Q%0:, Q%2>1:"); }
int Decode_MVE_VAND(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VAND, 0, 2, "vand%v Q%0:, Q%1>1:, Q%1>2:"); }
int Decode_MVE_VBIC(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VBIC, 0, 2, "vbic%v Q%0:, Q%1>1:, Q%1>2:"); }
int Decode_MVE_VORN(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VORN, 0, 2, "vorn%v Q%0:, Q%1>1:, Q%1>2:"); }
int Decode_MVE_VEOR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveThree(sim, slot, w, HT_MVE_VEOR, 0, 2, "veor%v Q%0:, Q%1>1:, Q%1>2:"); }
int Decode_MVE_VMVN(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveOne(sim, slot, w, HT_MVE_VMVN, 0, 1, "vmvn%v Q%0:, Q%1:"); }
int Decode_MVE_VDUP8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveDup(sim, slot, w, 0, "vdup%v.8 Q%0:, %1r"); }
int Decode_MVE_VDUP16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveDup(sim, slot, w, 1, "vdup%v.16 Q%0:, %1r"); }
int Decode_MVE_VDUP32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveDup(sim, slot, w, 2, "vdup%v.32 Q%0:, %1r"); }
int Decode_MVE_VMOVimmi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveImm(sim, slot, w, HT_MVE_VMOV_IMM, 0, field::t32::mveOp(w), 0xFF, "vmov%v.i8 Q%0:, #%I"); }
int Decode_MVE_VMOVimmi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveImm(sim, slot, w, HT_MVE_VMOV_IMM, 0, field::t32::mveOp(w), 0xFFFF, "vmov%v.i16 Q%0:, #%I"); }
int Decode_MVE_VMOVimmi32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveImm(sim, slot, w, HT_MVE_VMOV_IMM, 0, field::t32::mveOp(w), 0xFFFFFFFF, "vmov%v.i32 Q%0:, #%I"); }
int Decode_MVE_VMOVimmi64(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveImm(sim, slot, w, HT_MVE_VMOV_IMM, 0, field::t32::mveOp(w), 0, "vmov%v.i64 Q%0:, #%1I"); }
int Decode_MVE_VMOVimmf32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveImm(sim, slot, w, HT_MVE_VMOV_IMM, 0, field::t32::mveOp(w), 0xFFFFFFFF, "vmov%v.f32 Q%0:, #%F"); }
int Decode_MVE_VMVNimmi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveImm(sim, slot, w, HT_MVE_VMVN_IMM, 1, 1, 0xFFFF, "vmvn%v.i16 Q%0:, #%I"); }
int Decode_MVE_VMVNimmi32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    // Its row also matches VMOV.I64, VBIC.I32 and VBIC.I16: leave those to their rows.
    const u32 cmode = field::t32::mveCmode(w);
    if (cmode >= 14 || (cmode & 9) == 1 || (cmode & 13) == 9) return 0;
    return MveImm(sim, slot, w, HT_MVE_VMVN_IMM, 2, 1, 0xFFFFFFFF, "vmvn%v.i32 Q%0:, #%I");
}
int Decode_MVE_VORRimmi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveImm(sim, slot, w, HT_MVE_VORR_IMM, 1, 1, 0xFFFF, "vorr%v.i16 Q%0:, #%I"); }
int Decode_MVE_VORRimmi32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveImm(sim, slot, w, HT_MVE_VORR_IMM, 2, 1, 0xFFFFFFFF, "vorr%v.i32 Q%0:, #%I"); }
int Decode_MVE_VBICimmi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveImm(sim, slot, w, HT_MVE_VBIC_IMM, 1, 1, 0xFFFF, "vbic%v.i16 Q%0:, #%I"); }
int Decode_MVE_VBICimmi32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveImm(sim, slot, w, HT_MVE_VBIC_IMM, 2, 1, 0xFFFFFFFF, "vbic%v.i32 Q%0:, #%I"); }
int Decode_MVE_VSHL_immi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveShift(sim, slot, w, HT_MVE_VSHL_IMM, 0, false, "vshl%v.s8 Q%0:, Q%4>1:, #%I"); }
int Decode_MVE_VSHR_imms8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveShift(sim, slot, w, HT_MVE_VSHRS_IMM, 0, true, "vshr%v.s8 Q%0:, Q%4>1:, #%I"); }
int Decode_MVE_VSHR_immu8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveShift(sim, slot, w, HT_MVE_VSHRU_IMM, 0, true, "vshr%v.u8 Q%0:, Q%4>1:, #%I"); }
int Decode_MVE_VSHL_immi16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveShift(sim, slot, w, HT_MVE_VSHL_IMM, 1, false, "vshl%v.s16 Q%0:, Q%3>1:, #%I"); }
int Decode_MVE_VSHR_imms16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveShift(sim, slot, w, HT_MVE_VSHRS_IMM, 1, true, "vshr%v.s16 Q%0:, Q%3>1:, #%I"); }
int Decode_MVE_VSHR_immu16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveShift(sim, slot, w, HT_MVE_VSHRU_IMM, 1, true, "vshr%v.u16 Q%0:, Q%3>1:, #%I"); }
int Decode_MVE_VSHL_immi32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveShift(sim, slot, w, HT_MVE_VSHL_IMM, 2, false, "vshl%v.s32 Q%0:, Q%2>1:, #%I"); }
int Decode_MVE_VSHR_imms32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveShift(sim, slot, w, HT_MVE_VSHRS_IMM, 2, true, "vshr%v.s32 Q%0:, Q%2>1:, #%I"); }
int Decode_MVE_VSHR_immu32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveShift(sim, slot, w, HT_MVE_VSHRU_IMM, 2, true, "vshr%v.u32 Q%0:, Q%2>1:, #%I"); }
int Decode_MVE_VABAVs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VABAVS, 0, true, "vabav%v.s8 %0r, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VABAVs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VABAVS, 1, true, "vabav%v.s16 %0r, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VABAVs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VABAVS, 2, true, "vabav%v.s32 %0r, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VABAVu8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VABAVU, 0, true, "vabav%v.u8 %0r, Q%4>1:, Q%4>2:"); }
int Decode_MVE_VABAVu16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VABAVU, 1, true, "vabav%v.u16 %0r, Q%3>1:, Q%3>2:"); }
int Decode_MVE_VABAVu32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VABAVU, 2, true, "vabav%v.u32 %0r, Q%2>1:, Q%2>2:"); }
int Decode_MVE_VMAXVs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMAXVS, 0, false, "vmaxv%v.s8 %0r, Q%4>1:"); }
int Decode_MVE_VMAXVs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMAXVS, 1, false, "vmaxv%v.s16 %0r, Q%3>1:"); }
int Decode_MVE_VMAXVs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMAXVS, 2, false, "vmaxv%v.s32 %0r, Q%2>1:"); }
int Decode_MVE_VMAXVu8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMAXVU, 0, false, "vmaxv%v.u8 %0r, Q%4>1:"); }
int Decode_MVE_VMAXVu16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMAXVU, 1, false, "vmaxv%v.u16 %0r, Q%3>1:"); }
int Decode_MVE_VMAXVu32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMAXVU, 2, false, "vmaxv%v.u32 %0r, Q%2>1:"); }
int Decode_MVE_VMINVs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMINVS, 0, false, "vminv%v.s8 %0r, Q%4>1:"); }
int Decode_MVE_VMINVs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMINVS, 1, false, "vminv%v.s16 %0r, Q%3>1:"); }
int Decode_MVE_VMINVs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMINVS, 2, false, "vminv%v.s32 %0r, Q%2>1:"); }
int Decode_MVE_VMINVu8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMINVU, 0, false, "vminv%v.u8 %0r, Q%4>1:"); }
int Decode_MVE_VMINVu16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMINVU, 1, false, "vminv%v.u16 %0r, Q%3>1:"); }
int Decode_MVE_VMINVu32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMINVU, 2, false, "vminv%v.u32 %0r, Q%2>1:"); }
int Decode_MVE_VMAXAVs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMAXAV, 0, false, "vmaxav%v.s8 %0r, Q%4>1:"); }
int Decode_MVE_VMAXAVs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMAXAV, 1, false, "vmaxav%v.s16 %0r, Q%3>1:"); }
int Decode_MVE_VMAXAVs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMAXAV, 2, false, "vmaxav%v.s32 %0r, Q%2>1:"); }
int Decode_MVE_VMINAVs8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMINAV, 0, false, "vminav%v.s8 %0r, Q%4>1:"); }
int Decode_MVE_VMINAVs16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMINAV, 1, false, "vminav%v.s16 %0r, Q%3>1:"); }
int Decode_MVE_VMINAVs32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveReduction(sim, slot, w, HT_MVE_VMINAV, 2, false, "vminav%v.s32 %0r, Q%2>1:"); }
int Decode_MVE_VLDRBU8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRB, 0, 1, false, 0, "vldrb%v Q%4>0:, [%1r%O]"); }
int Decode_MVE_VLDRBU8_pre(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRB_PRE, 0, 1, false, 1, "vldrb%v Q%4>0:, [%1r%O]!"); }
int Decode_MVE_VLDRBU8_post(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRB_POST, 0, 1, false, 2, "vldrb%v Q%4>0:, [%1r]%O"); }
int Decode_MVE_VLDRHU16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRH, 1, 2, false, 0, "vldrh%v Q%3>0:, [%1r%O]"); }
int Decode_MVE_VLDRHU16_pre(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRH_PRE, 1, 2, false, 1, "vldrh%v Q%3>0:, [%1r%O]!"); }
int Decode_MVE_VLDRHU16_post(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRH_POST, 1, 2, false, 2, "vldrh%v Q%3>0:, [%1r]%O"); }
int Decode_MVE_VLDRWU32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRW, 2, 4, false, 0, "vldrw%v Q%2>0:, [%1r%O]"); }
int Decode_MVE_VLDRWU32_pre(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRW_PRE, 2, 4, false, 1, "vldrw%v Q%2>0:, [%1r%O]!"); }
int Decode_MVE_VLDRWU32_post(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRW_POST, 2, 4, false, 2, "vldrw%v Q%2>0:, [%1r]%O"); }
int Decode_MVE_VLDRHS32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRHS, 2, 2, true, 0, "vldrh%v.s32 Q%2>0:, [%1r%O]"); }
int Decode_MVE_VLDRHS32_pre(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRHS_PRE, 2, 2, true, 1, "vldrh%v.s32 Q%2>0:, [%1r%O]!"); }
int Decode_MVE_VLDRHS32_post(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRHS_POST, 2, 2, true, 2, "vldrh%v.s32 Q%2>0:, [%1r]%O"); }
int Decode_MVE_VLDRHU32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRH, 2, 2, true, 0, "vldrh%v.u32 Q%2>0:, [%1r%O]"); }
int Decode_MVE_VLDRHU32_pre(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRH_PRE, 2, 2, true, 1, "vldrh%v.u32 Q%2>0:, [%1r%O]!"); }
int Decode_MVE_VLDRHU32_post(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VLDRH_POST, 2, 2, true, 2, "vldrh%v.u32 Q%2>0:, [%1r]%O"); }
int Decode_MVE_VSTRBU8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRB, 0, 1, false, 0, "vstrb%v Q%4>0:, [%1r%O]"); }
int Decode_MVE_VSTRBU8_pre(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRB_PRE, 0, 1, false, 1, "vstrb%v Q%4>0:, [%1r%O]!"); }
int Decode_MVE_VSTRBU8_post(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRB_POST, 0, 1, false, 2, "vstrb%v Q%4>0:, [%1r]%O"); }
int Decode_MVE_VSTRHU16(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRH, 1, 2, false, 0, "vstrh%v Q%3>0:, [%1r%O]"); }
int Decode_MVE_VSTRHU16_pre(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRH_PRE, 1, 2, false, 1, "vstrh%v Q%3>0:, [%1r%O]!"); }
int Decode_MVE_VSTRHU16_post(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRH_POST, 1, 2, false, 2, "vstrh%v Q%3>0:, [%1r]%O"); }
int Decode_MVE_VSTRWU32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRW, 2, 4, false, 0, "vstrw%v Q%2>0:, [%1r%O]"); }
int Decode_MVE_VSTRWU32_pre(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRW_PRE, 2, 4, false, 1, "vstrw%v Q%2>0:, [%1r%O]!"); }
int Decode_MVE_VSTRWU32_post(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRW_POST, 2, 4, false, 2, "vstrw%v Q%2>0:, [%1r]%O"); }
int Decode_MVE_VSTRH32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRH, 2, 2, true, 0, "vstrh%v.32 Q%2>0:, [%1r%O]"); }
int Decode_MVE_VSTRH32_pre(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRH_PRE, 2, 2, true, 1, "vstrh%v.32 Q%2>0:, [%1r%O]!"); }
int Decode_MVE_VSTRH32_post(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return MveMemory(sim, slot, w, HT_MVE_VSTRH_POST, 2, 2, true, 2, "vstrh%v.32 Q%2>0:, [%1r]%O"); }

// VORR of a register with itself is the register move, and reads as one.
int Decode_MVE_VORR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const bool move = mveQn(w) == mveQm(w) && N(w) == M(w);
    return MveThree(sim, slot, w, HT_MVE_VORR, 0, 2, move ? "vmov%v Q%0:, Q%1>1:" : "vorr%v Q%0:, Q%1>1:, Q%1>2:");
}

// VMOV Qd[idx + 2], Qd[idx], Rt, Rt2: a conditional scalar form, not predicated.
int Decode_MVE_VMOV_q_rr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 t = Rm(w), t2 = Rn(w);
    if (D(w) || IsSpOrPc(t) || IsSpOrPc(t2)) return 0;
    slot->op[0] = static_cast<u8>(mveQd(w) * 4);
    slot->op[1] = static_cast<u8>(t);
    slot->op[2] = static_cast<u8>(t2);
    slot->imm = mveIdx(w);
    return FinishThumb(sim, slot, HT_MVE_VMOV_Q_RR, "vmov%c Q%2>0:[%iI], Q%2>0:[%I], %1r, %2r");
}
