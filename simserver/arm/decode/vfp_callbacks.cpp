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

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "vfp_callbacks_rows.inc"
