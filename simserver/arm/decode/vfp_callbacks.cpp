// Decode callbacks of the scalar floating-point data-processing forms (A32 and 32-bit
// Thumb, one callback per form, shared by both tables): arithmetic, multiply-accumulate,
// the one-operand forms, compares, VMAXNM/VMINNM, VSEL, the VRINT roundings, and the
// conversions between the precisions, to and from 32-bit integers and to and from fixed
// point. Every D form has an S twin with a callback of its own.
//
// The texts of the conditional forms all show their condition (VRINTR, VRINTX, VRINTZ and
// the fixed-point conversions too: a conditional instruction shown without its condition
// would mislead).
//
// Each form installs its own sub-table: the chained multiply-accumulates never share one
// with the fused forms, VRINTR and the VCVTR forms read the FPSCR rounding mode under
// every condition (their AL members are not the VRINTN and VCVTN handlers, which round to
// nearest even whatever FPSCR says).

#include "arm_decode_callbacks.h"
#include "vfp_decode.h"

namespace {

// Operand bytes: which view each register field is read in.
enum Kind : u8 { kS, kD };

u8 RegD(const VfpFields& f, Kind k) { return k == kD ? f.Dd() : f.Sd(); }
u8 RegN(const VfpFields& f, Kind k) { return k == kD ? f.Dn() : f.Sn(); }
u8 RegM(const VfpFields& f, Kind k) { return k == kD ? f.Dm() : f.Sm(); }

// The D32 test mask of operands op0..op2 that are D registers of a conditional form.
u32 DMask(Kind k0, Kind k1 = kS, Kind k2 = kS) {
    return (k0 == kD ? 1u : 0u) | (k1 == kD ? 2u : 0u) | (k2 == kD ? 4u : 0u);
}

// Three registers (d, n, m) under a condition.
int Three(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Kind k, u32 table, const char* format) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = RegD(f, k);
    slot->op[1] = RegN(f, k);
    slot->op[2] = RegM(f, k);
    if (NeedsD32(sim, slot, DMask(k, k, k))) return 0;
    return FinishVfp(sim, slot, w, table, format);
}

// Two registers (d, m) under a condition; the views of each given apart for conversions.
// `d32` false: the form makes no D32 test.
int Two(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Kind kd, Kind km, u32 table, const char* format,
        bool d32 = true) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = RegD(f, kd);
    slot->op[1] = RegM(f, km);
    if (d32 && NeedsD32(sim, slot, DMask(kd, km))) return 0;
    return FinishVfp(sim, slot, w, table, format);
}

// A compare with zero: op0 only.
int Zero(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Kind k, u32 table, const char* format) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = RegD(f, k);
    if (NeedsD32(sim, slot, DMask(k))) return 0;
    return FinishVfp(sim, slot, w, table, format);
}

// The forms without a condition field: three or two registers, one handler.
int ThreeUnconditional(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Kind k, SlotHandler h, const char* format) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = RegD(f, k);
    slot->op[1] = RegN(f, k);
    slot->op[2] = RegM(f, k);
    if (NeedsD32(sim, slot, DMask(k, k, k))) return 0;
    return FinishUnconditional(sim, slot, h, format);
}

int TwoUnconditional(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Kind kd, Kind km, SlotHandler h,
                     const char* format, bool d32 = true) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = RegD(f, kd);
    slot->op[1] = RegM(f, km);
    if (d32 && NeedsD32(sim, slot, DMask(kd, km))) return 0;
    return FinishUnconditional(sim, slot, h, format);
}

// VSEL: the selection condition EQ, VS, GE or GT (cc:(cc1 XOR cc0):0) is stored in `cond`
// for the text and picks the member; the instruction itself always executes.
int VfpSelect(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Kind k, u32 table, const char* format) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = RegD(f, k);
    slot->op[1] = RegN(f, k);
    slot->op[2] = RegM(f, k);
    if (NeedsD32(sim, slot, DMask(k, k, k))) return 0;
    if (InItBlock(sim)) return 0;
    const u32 cc = f.selCond;
    const u32 c = cc << 2 | (((cc >> 1) ^ cc) & 1) << 1;
    slot->cond = static_cast<u8>(c + 1);
    return FinishEntry(sim, slot, table, static_cast<int>(c), format);
}

// Fixed point in place: op0 the register, imm = size - imm4:i (not range-checked).
int Fixed(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Kind k, u32 size, u32 table, const char* format) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = RegD(f, k);
    slot->imm = size - f.fbits;
    return FinishVfp(sim, slot, w, table, format);
}

}  // namespace

// ---- Arithmetic and the one-operand forms ------------------------------------------------

int Decode_VADDD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VADDD, "vadd%c D%0:, D%1:, D%2:"); }
int Decode_VADDS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VADDS, "vadd%c S%0:, S%1:, S%2:"); }
int Decode_VSUBD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VSUBD, "vsub%c D%0:, D%1:, D%2:"); }
int Decode_VSUBS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VSUBS, "vsub%c S%0:, S%1:, S%2:"); }
int Decode_VMULD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VMULD, "vmul%c D%0:, D%1:, D%2:"); }
int Decode_VMULS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VMULS, "vmul%c S%0:, S%1:, S%2:"); }
int Decode_VNMULD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VNMULD, "vnmul%c D%0:, D%1:, D%2:"); }
int Decode_VNMULS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VNMULS, "vnmul%c S%0:, S%1:, S%2:"); }
int Decode_VDIVD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VDIVD, "vdiv%c D%0:, D%1:, D%2:"); }
int Decode_VDIVS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VDIVS, "vdiv%c S%0:, S%1:, S%2:"); }
int Decode_VABSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kD, HT_VABSD, "vabs%c D%0:, D%1:"); }
int Decode_VABSS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VABSS, "vabs%c S%0:, S%1:"); }
int Decode_VNEGD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kD, HT_VNEGD, "vneg%c D%0:, D%1:"); }
int Decode_VNEGS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VNEGS, "vneg%c S%0:, S%1:"); }
int Decode_VSQRTD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kD, HT_VSQRTD, "vsqrt%c D%0:, D%1:"); }
int Decode_VSQRTS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VSQRTS, "vsqrt%c S%0:, S%1:"); }
int Decode_VMOVD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kD, HT_VMOVD, "vmov%c D%0:, D%1:"); }
int Decode_VMOVS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VMOVS, "vmov%c S%0:, S%1:"); }

// ---- Multiply-accumulate: chained and fused, each with its own sub-table ------------------

int Decode_VMLAD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VMLAD, "vmla%c D%0:, D%1:, D%2:"); }
int Decode_VMLAS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VMLAS, "vmla%c S%0:, S%1:, S%2:"); }
int Decode_VMLSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VMLSD, "vmls%c D%0:, D%1:, D%2:"); }
int Decode_VMLSS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VMLSS, "vmls%c S%0:, S%1:, S%2:"); }
int Decode_VNMLAD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VNMLAD, "vnmla%c D%0:, D%1:, D%2:"); }
int Decode_VNMLAS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VNMLAS, "vnmla%c S%0:, S%1:, S%2:"); }
int Decode_VNMLSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VNMLSD, "vnmls%c D%0:, D%1:, D%2:"); }
int Decode_VNMLSS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VNMLSS, "vnmls%c S%0:, S%1:, S%2:"); }
int Decode_VFMAD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VFMAD, "vfma%c D%0:, D%1:, D%2:"); }
int Decode_VFMAS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VFMAS, "vfma%c S%0:, S%1:, S%2:"); }
int Decode_VFMSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VFMSD, "vfms%c D%0:, D%1:, D%2:"); }
int Decode_VFMSS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VFMSS, "vfms%c S%0:, S%1:, S%2:"); }
int Decode_VFNMAD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VFNMAD, "vfnma%c D%0:, D%1:, D%2:"); }
int Decode_VFNMAS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VFNMAS, "vfnma%c S%0:, S%1:, S%2:"); }
int Decode_VFNMSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kD, HT_VFNMSD, "vfnms%c D%0:, D%1:, D%2:"); }
int Decode_VFNMSS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Three(sim, slot, w, kS, HT_VFNMSS, "vfnms%c S%0:, S%1:, S%2:"); }

// ---- Compares ---------------------------------------------------------------------------

int Decode_VCMPD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kD, HT_VCMPD, "vcmp%c D%0:, D%1:"); }
int Decode_VCMPS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VCMPS, "vcmp%c S%0:, S%1:"); }
int Decode_VCMPED(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kD, HT_VCMPED, "vcmpe%c D%0:, D%1:"); }
int Decode_VCMPES(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VCMPES, "vcmpe%c S%0:, S%1:"); }
int Decode_VCMPZD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Zero(sim, slot, w, kD, HT_VCMPZD, "vcmp%c D%0:, #0"); }
int Decode_VCMPZS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Zero(sim, slot, w, kS, HT_VCMPZS, "vcmp%c S%0:, #0"); }
int Decode_VCMPEZD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Zero(sim, slot, w, kD, HT_VCMPEZD, "vcmpe%c D%0:, #0"); }
int Decode_VCMPEZS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Zero(sim, slot, w, kS, HT_VCMPEZS, "vcmpe%c S%0:, #0"); }

// ---- Maximum and minimum number, select ---------------------------------------------------

int Decode_VFP_VMAXNMD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeUnconditional(sim, slot, w, kD, HD_VMAXNMD, "vmaxnm D%0:, D%1:, D%2:"); }
int Decode_VFP_VMAXNMS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeUnconditional(sim, slot, w, kS, HD_VMAXNMS, "vmaxnm S%0:, S%1:, S%2:"); }
int Decode_VFP_VMINNMD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeUnconditional(sim, slot, w, kD, HD_VMINNMD, "vminnm D%0:, D%1:, D%2:"); }
int Decode_VFP_VMINNMS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return ThreeUnconditional(sim, slot, w, kS, HD_VMINNMS, "vminnm S%0:, S%1:, S%2:"); }
int Decode_VSELD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return VfpSelect(sim, slot, w, kD, HT_VSELD, "vsel%c D%0:, D%1:, D%2:"); }
int Decode_VSELS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return VfpSelect(sim, slot, w, kS, HT_VSELS, "vsel%c S%0:, S%1:, S%2:"); }

// ---- Round to integral ------------------------------------------------------------------

int Decode_VRINTAD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kD, kD, HD_VRINTAD, "vrinta D%0:, D%1:"); }
int Decode_VRINTAS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VRINTAS, "vrinta S%0:, S%1:"); }
int Decode_VRINTND(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kD, kD, HD_VRINTND, "vrintn.f64.f64 D%0:, D%1:"); }
int Decode_VRINTNS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VRINTNS, "vrintn.f32.f32 S%0:, S%1:"); }
int Decode_VRINTPD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kD, kD, HD_VRINTPD, "vrintp D%0:, D%1:"); }
int Decode_VRINTPS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VRINTPS, "vrintp S%0:, S%1:"); }
int Decode_VRINTMD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kD, kD, HD_VRINTMD, "vrintm D%0:, D%1:"); }
int Decode_VRINTMS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VRINTMS, "vrintm S%0:, S%1:"); }
int Decode_VRINTRD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kD, HT_VRINTRD, "vrintr%c D%0:, D%1:"); }
int Decode_VRINTRS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VRINTRS, "vrintr%c S%0:, S%1:"); }
int Decode_VRINTXD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kD, HT_VRINTXD, "vrintx%c D%0:, D%1:"); }
int Decode_VRINTXS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VRINTXS, "vrintx%c S%0:, S%1:"); }
int Decode_VRINTZD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kD, HT_VRINTZD, "vrintz%c D%0:, D%1:"); }
int Decode_VRINTZS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VRINTZS, "vrintz%c S%0:, S%1:"); }

// ---- Precision and integer conversions ---------------------------------------------------

int Decode_VCVTDS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kS, HT_VCVTDS, "vcvt%c D%0:, S%1:"); }
int Decode_VCVTSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kD, HT_VCVTSD, "vcvt%c S%0:, D%1:"); }
int Decode_VSITOD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kS, HT_VSITOD, "vcvt%c.f64.s32 D%0:, S%1:"); }
int Decode_VSITOS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VSITOS, "vcvt%c.f32.s32 S%0:, S%1:"); }
int Decode_VUITOD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kD, kS, HT_VUITOD, "vcvt%c.f64.u32 D%0:, S%1:"); }
int Decode_VUITOS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VUITOS, "vcvt%c.f32.u32 S%0:, S%1:"); }
int Decode_VTOSIZD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kD, HT_VTOSIZD, "vcvt%c.s32.f64 S%0:, D%1:"); }
int Decode_VTOSIZS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VTOSIZS, "vcvt%c.s32.f32 S%0:, S%1:"); }
int Decode_VTOUIZD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kD, HT_VTOUIZD, "vcvt%c.u32.f64 S%0:, D%1:"); }
int Decode_VTOUIZS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VTOUIZS, "vcvt%c.u32.f32 S%0:, S%1:"); }
int Decode_VTOSIRD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kD, HT_VTOSIRD, "vcvtr%c.s32.f64 S%0:, D%1:"); }
int Decode_VTOSIRS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VTOSIRS, "vcvtr%c.s32.f32 S%0:, S%1:"); }
int Decode_VTOUIRD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kD, HT_VTOUIRD, "vcvtr%c.u32.f64 S%0:, D%1:"); }
int Decode_VTOUIRS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Two(sim, slot, w, kS, kS, HT_VTOUIRS, "vcvtr%c.u32.f32 S%0:, S%1:"); }

// The directed conversions make no D32 test.
int Decode_VCVTASD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kD, HD_VCVTASD, "vcvta.s32.f64 S%0:, D%1:", false); }
int Decode_VCVTASS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VCVTASS, "vcvta.s32.f32 S%0:, S%1:", false); }
int Decode_VCVTAUD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kD, HD_VCVTAUD, "vcvta.u32.f64 S%0:, D%1:", false); }
int Decode_VCVTAUS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VCVTAUS, "vcvta.u32.f32 S%0:, S%1:", false); }
int Decode_VCVTNSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kD, HD_VCVTNSD, "vcvtn.s32.f64 S%0:, D%1:", false); }
int Decode_VCVTNSS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VCVTNSS, "vcvtn.s32.f32 S%0:, S%1:", false); }
int Decode_VCVTNUD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kD, HD_VCVTNUD, "vcvtn.u32.f64 S%0:, D%1:", false); }
int Decode_VCVTNUS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VCVTNUS, "vcvtn.u32.f32 S%0:, S%1:", false); }
int Decode_VCVTPSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kD, HD_VCVTPSD, "vcvtp.s32.f64 S%0:, D%1:", false); }
int Decode_VCVTPSS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VCVTPSS, "vcvtp.s32.f32 S%0:, S%1:", false); }
int Decode_VCVTPUD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kD, HD_VCVTPUD, "vcvtp.u32.f64 S%0:, D%1:", false); }
int Decode_VCVTPUS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VCVTPUS, "vcvtp.u32.f32 S%0:, S%1:", false); }
int Decode_VCVTMSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kD, HD_VCVTMSD, "vcvtm.s32.f64 S%0:, D%1:", false); }
int Decode_VCVTMSS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VCVTMSS, "vcvtm.s32.f32 S%0:, S%1:", false); }
int Decode_VCVTMUD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kD, HD_VCVTMUD, "vcvtm.u32.f64 S%0:, D%1:", false); }
int Decode_VCVTMUS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return TwoUnconditional(sim, slot, w, kS, kS, HD_VCVTMUS, "vcvtm.u32.f32 S%0:, S%1:", false); }

// ---- Fixed point (the register converted in place; no D32 test) --------------------------

int Decode_VSHTOD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kD, 16, HT_VSHTOD, "vcvt%c.f64.s16 D%0:, D%0:, #%I"); }
int Decode_VSHTOS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kS, 16, HT_VSHTOS, "vcvt%c.f32.s16 S%0:, S%0:, #%I"); }
int Decode_VUHTOD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kD, 16, HT_VUHTOD, "vcvt%c.f64.u16 D%0:, D%0:, #%I"); }
int Decode_VUHTOS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kS, 16, HT_VUHTOS, "vcvt%c.f32.u16 S%0:, S%0:, #%I"); }
int Decode_VSLTOD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kD, 32, HT_VSLTOD, "vcvt%c.f64.s32 D%0:, D%0:, #%I"); }
int Decode_VSLTOS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kS, 32, HT_VSLTOS, "vcvt%c.f32.s32 S%0:, S%0:, #%I"); }
int Decode_VULTOD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kD, 32, HT_VULTOD, "vcvt%c.f64.u32 D%0:, D%0:, #%I"); }
int Decode_VULTOS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kS, 32, HT_VULTOS, "vcvt%c.f32.u32 S%0:, S%0:, #%I"); }
int Decode_VTOSHD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kD, 16, HT_VTOSHD, "vcvt%c.s16.f64 D%0:, D%0:, #%I"); }
int Decode_VTOSHS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kS, 16, HT_VTOSHS, "vcvt%c.s16.f32 S%0:, S%0:, #%I"); }
int Decode_VTOUHD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kD, 16, HT_VTOUHD, "vcvt%c.u16.f64 D%0:, D%0:, #%I"); }
int Decode_VTOUHS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kS, 16, HT_VTOUHS, "vcvt%c.u16.f32 S%0:, S%0:, #%I"); }
int Decode_VTOSLD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kD, 32, HT_VTOSLD, "vcvt%c.s32.f64 D%0:, D%0:, #%I"); }
int Decode_VTOSLS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kS, 32, HT_VTOSLS, "vcvt%c.s32.f32 S%0:, S%0:, #%I"); }
int Decode_VTOULD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kD, 32, HT_VTOULD, "vcvt%c.u32.f64 D%0:, D%0:, #%I"); }
int Decode_VTOULS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Fixed(sim, slot, w, kS, 32, HT_VTOULS, "vcvt%c.u32.f32 S%0:, S%0:, #%I"); }
