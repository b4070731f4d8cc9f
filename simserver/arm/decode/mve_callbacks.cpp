// Decode callbacks of the M-profile vector extension: compares and VPT blocks, the vector
// tail predicate, lane-wise arithmetic, bitwise and immediate forms, duplicates, minimum and
// maximum, shifts by immediate, reductions into a core register, widening and narrowing
// between lane halves, contiguous and interleaving loads and stores, gathers and scatters; and the scalar long, saturating and rounding shifts that come with it.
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

// Qd, Qn and the core register Rm (bits 3-0) on every lane.
int MveScalar(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, const char* format) {
    if (D(w) || N(w)) return 0;
    slot->op[0] = static_cast<u8>(mveQd(w));
    slot->op[1] = static_cast<u8>(mveQn(w) * (16u >> z));
    slot->op[2] = static_cast<u8>(Rm(w));
    return MveFinish(sim, slot, table, z, format);
}

// VMLADAV{A}{X} RdaLo (bits 15-13, an even register), Qn, Qm: accumulate (bit 5) and
// exchange (bit 12) in imm.
int MveMulAcc(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, const char* format) {
    slot->op[0] = static_cast<u8>(((w >> 13) & 7) * 2);
    slot->op[1] = static_cast<u8>(mveQn(w) * (16u >> z));
    slot->op[2] = static_cast<u8>(mveQm(w) * (16u >> z));
    slot->imm = ((w >> 5) & 1) | ((w >> 12) & 1) << 1;
    return MveFinish(sim, slot, table, z, format);
}

// VADDV{A} Rda (bits 15-13, an even register), Qm: accumulate (bit 5) in imm.
int MveAddAcross(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, const char* format) {
    slot->op[0] = static_cast<u8>(((w >> 13) & 7) * 2);
    slot->op[1] = static_cast<u8>(mveQm(w) * (16u >> z));
    slot->imm = (w >> 5) & 1;
    return MveFinish(sim, slot, table, z, format);
}

// The reductions into RdaLo (bits 15-13, even) and RdaHi (bits 22-20, odd): VADDLV{A}
// RdaLo, RdaHi, Qm and VMLALDAV{A}{X} RdaLo, RdaHi, Qn, Qm (`two`), accumulate (bit 5)
// and exchange (bit 12) in imm.
int MveLongAcross(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, bool two, const char* format) {
    slot->op[0] = static_cast<u8>(((w >> 13) & 7) * 2);
    slot->op[3] = static_cast<u8>(((w >> 20) & 7) * 2 + 1);
    slot->op[1] = static_cast<u8>((two ? mveQn(w) : mveQm(w)) * (16u >> z));
    slot->op[2] = static_cast<u8>(mveQm(w) * (16u >> z));
    slot->imm = ((w >> 5) & 1) | ((w >> 12) & 1) << 1;
    return MveFinish(sim, slot, table, z, format);
}

// VCVT between binary32 and 32-bit integer lanes, Qd and Qm: with `fixed` the fraction
// bits, 64 - imm6 (bits 21-16, 1 to 32), in imm; 0 otherwise.
int MveConvert(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, bool fixed, const char* format) {
    if (D(w) || M(w)) return 0;
    slot->op[0] = static_cast<u8>(mveQd(w));
    slot->op[1] = static_cast<u8>(mveQm(w) * 4);
    slot->imm = fixed ? 64 - ((w >> 16) & 63) : 0;
    return MveFinish(sim, slot, table, 2, format);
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

// VMOVL Qd, Qm: lanes of 1 << z bytes from the bottom (top 0) or top (1) halves of Qm's
// lanes of half that size.
int MveLong(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, u32 top, const char* format) {
    if (D(w) || M(w)) return 0;
    slot->op[0] = static_cast<u8>(mveQd(w));
    slot->op[1] = static_cast<u8>(mveQm(w) * (32u >> z));
    slot->imm = top;
    return MveFinish(sim, slot, table, z, format);
}

// VMOVN Qd, Qm: Qm's lanes, cut to 1 << z bytes, into the bottom (top 0) or top (1)
// halves of Qd's lanes of twice that size.
int MveNarrow(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 z, u32 top, const char* format) {
    if (D(w) || M(w)) return 0;
    slot->op[0] = static_cast<u8>(mveQd(w));
    slot->op[1] = static_cast<u8>(mveQm(w) * (8u >> z));
    slot->imm = top;
    return MveFinish(sim, slot, HT_MVE_VMOVN, z, format);
}

// VLD2x, VLD4x, VST2x, VST4x of `count` consecutive vectors from Qd at [Rn]: op[2], op[3]
// and op[5] the second, third and last vector for the text, op[4] the pattern (which
// quarter of the structures the instruction moves).
int MveInterleave(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, u32 count, u32 pattern,
                  bool writeBack, const char* format) {
    const u32 n = Rn(w), d = mveQd(w);
    if (n == 15 || (writeBack && n == 13) || d + count > 8) return 0;
    slot->op[0] = static_cast<u8>(d);
    slot->op[1] = static_cast<u8>(n);
    slot->op[2] = static_cast<u8>(d + 1);
    slot->op[3] = static_cast<u8>(d + 2);
    slot->imm = pattern | (d + count - 1) << 8;
    return MveFinish(sim, slot, table, z, format);
}

// Gathers and scatters at Rn plus a vector of offsets Qm (bits 3-1): op[0] Qd, op[1] Rn,
// op[2] Qm. A gather may not write its own offsets.
int MveGatherOffsets(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, bool load, const char* format) {
    const u32 n = Rn(w), d = mveQd(w), m = mveQm(w);
    if (n == 15 || (load && d == m)) return 0;
    slot->op[0] = static_cast<u8>(d);
    slot->op[1] = static_cast<u8>(n);
    slot->op[2] = static_cast<u8>(m);
    return MveFinish(sim, slot, table, z, format);
}

// Gathers and scatters at a vector of bases Qm (bits 19-17) plus imm7 elements of `msize`
// bytes: op[0] Qd, op[2] Qm, imm the signed byte offset. Qd may not be Qm where Qm is
// written (a gather, or write-back).
int MveGatherBases(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, u32 z, u32 msize, bool load,
                   bool writeBack, const char* format) {
    const u32 d = mveQd(w), m = mveQn(w);
    if ((load || writeBack) && d == m) return 0;
    const s32 offset = static_cast<s32>(mveImm7(w) * msize);
    slot->op[0] = static_cast<u8>(d);
    slot->op[2] = static_cast<u8>(m);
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

int Decode_MVE_LETP(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    slot->imm = sim->pc + 4 - loopoff(w);
    slot->link.slot = FindSlotNoHalt(sim, slot->imm);
    if (InItBlock(sim)) return 0;
    return FinishDirect(sim, slot, HD_MVE_LETP, "letp LR, %A");
}

int Decode_MVE_LCTP(ARM32Simulator* sim, DecodedSlot* slot, u32) { return FinishThumb(sim, slot, HT_MVE_LCTP, "lctp%c"); }

// ---- Lane-wise arithmetic, bitwise, immediates, minimum and maximum, shifts, reductions,
// loads and stores -----------------------------------------------------------------------

int Decode_MVE_VMVNimmi32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    // Its row also matches VMOV.I64, VBIC.I32 and VBIC.I16: leave those to their rows.
    const u32 cmode = field::t32::mveCmode(w);
    if (cmode >= 14 || (cmode & 9) == 1 || (cmode & 13) == 9) return 0;
    return MveImm(sim, slot, w, HT_MVE_VMVN_IMM, 2, 1, 0xFFFFFFFF, "vmvn%v.i32 Q%0:, #%I");
}

// VORR of a register with itself is the register move, and reads as one.
int Decode_MVE_VORR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const bool move = mveQn(w) == mveQm(w) && N(w) == M(w);
    return MveThree(sim, slot, w, HT_MVE_VORR, 0, 2, move ? "vmov%v Q%0:, Q%1>1:" : "vorr%v Q%0:, Q%1>1:, Q%1>2:");
}

// VMOV Qd[idx + 2], Qd[idx], Rt, Rt2 (Rt to lane idx, Rt2 to lane idx + 2): a conditional
// scalar form, not predicated.
int Decode_MVE_VMOV_q_rr(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 t = Rm(w), t2 = Rn(w);
    if (D(w) || IsSpOrPc(t) || IsSpOrPc(t2)) return 0;
    slot->op[0] = static_cast<u8>(mveQd(w) * 4);
    slot->op[1] = static_cast<u8>(t);
    slot->op[2] = static_cast<u8>(t2);
    slot->imm = mveIdx(w);
    return FinishThumb(sim, slot, HT_MVE_VMOV_Q_RR, "vmov%c Q%2>0:[%iI], Q%2>0:[%I], %1r, %2r");
}

// VMOV Rt, Rt2, Qd[idx + 2], Qd[idx] (lane idx to Rt, lane idx + 2 to Rt2); Rt and Rt2
// must differ.
int Decode_MVE_VMOV_rr_q(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 t = Rm(w), t2 = Rn(w);
    if (D(w) || IsSpOrPc(t) || IsSpOrPc(t2) || t == t2) return 0;
    slot->op[0] = static_cast<u8>(mveQd(w) * 4);
    slot->op[1] = static_cast<u8>(t);
    slot->op[2] = static_cast<u8>(t2);
    slot->imm = mveIdx(w);
    return FinishThumb(sim, slot, HT_MVE_VMOV_RR_Q, "vmov%c %1r, %2r, Q%2>0:[%iI], Q%2>0:[%I]");
}

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "mve_callbacks_rows.inc"
