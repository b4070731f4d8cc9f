// Decode callbacks of the floating-point transfers (A32 and 32-bit Thumb): VLDR and VSTR
// (a literal VLDR folds its constant), VLDM and VSTM with VPUSH and VPOP, VMOV between core
// and floating-point registers, the VMOV immediate constants (FCONSTD, FCONSTS), the
// FPSCR, FPEXC, MVFR0 and P0 moves with the flags transfer FMSTAT, and the Advanced SIMD
// moves between a core register and a scalar and VDUP from a core register.
//
// Refused beyond the architecture's plain rules: a pair transfer naming R15 (its handler
// would read or write the R15 operand entry, never the PC), a scalar move or VDUP naming
// D16-D31 on a core with 16 D registers; and a write to FPEXC that would change what
// FPEXC reads is halted at run time (FPEXC is not kept).

#include "arm_decode_callbacks.h"
#include "vfp_decode.h"

namespace {

// ---- VLDR and VSTR ----------------------------------------------------------------------

// A literal VLDR: the constant is read now when memory can serve it (FP_CONST64 /
// FP_CONST32, a later change of the literal is seen after the next decode); otherwise the
// load runs from the literal's absolute address through the zero register and faults only
// when it executes.
int LoadLiteral(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool dbl, u32 offset) {
    const u32 base = (sim->pc + (sim->thumb ? 4 : 8)) & ~3u;
    const u32 address = base + offset;
    const int c = TakeVfpCondition(sim, slot, w);
    if (c < 0) return 0;
    u32 lo = 0, hi = 0;
    if (dbl) {
        if (ReadLiteralNoHalt(sim, address, 4, &lo) && ReadLiteralNoHalt(sim, address + 4, 4, &hi)) {
            // Big-endian: the word at the lower address is the high half.
            slot->link.value = sim->bigEndian ? (u64{lo} << 32 | hi) : (u64{hi} << 32 | lo);
            return FinishEntry(sim, slot, HT_FP_CONST64, c, "vldr%c D%0:, =%1I");
        }
    } else if (ReadLiteralNoHalt(sim, address, 4, &lo)) {
        slot->imm = lo;
        return FinishEntry(sim, slot, HT_FP_CONST32, c, "vldr%c S%0:, =%I");
    }
    slot->op[1] = kZeroRegister;
    slot->imm = address;
    return FinishEntry(sim, slot, dbl ? HT_VLDRD : HT_VLDRS, c, dbl ? "vldr%c D%0:, [%1r%O]" : "vldr%c S%0:, [%1r%O]");
}

int LoadStore(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool dbl, bool load) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = dbl ? f.Dd() : f.Sd();
    slot->op[1] = static_cast<u8>(f.Rn);
    if (dbl && NeedsD32(sim, slot, 1)) return 0;
    const u32 offset = f.U ? f.imm8 * 4 : 0u - f.imm8 * 4;
    if (load && f.Rn == 15) return LoadLiteral(sim, slot, w, dbl, offset);
    if (f.Rn == 15 && sim->thumb) return 0;  // a PC-based store is A32 only
    slot->imm = offset;
    static const char* const kFormats[2][2] = {{"vstr%c S%0:, [%1r%O]", "vldr%c S%0:, [%1r%O]"},
                                               {"vstr%c D%0:, [%1r%O]", "vldr%c D%0:, [%1r%O]"}};
    const u32 table = dbl ? (load ? HT_VLDRD : HT_VSTRD) : (load ? HT_VLDRS : HT_VSTRS);
    if (!FinishVfp(sim, slot, w, table, kFormats[dbl][load])) return 0;
    sim->HandlePcOperand(slot, 2);  // VSTR from the PC: the wrapper gives R15 its value
    return 1;
}

// VLDR and VSTR of FPSCR or FPSCR_NZCVQC: the offset imm7 words; the indexed forms write
// the base back (PC as the base is unpredictable: refused).
int FpscrLoadStore(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    const u32 rn = (w >> 16) & 15;
    if (rn == 15) return 0;
    slot->op[1] = static_cast<u8>(rn);
    const u32 offset = (w & 0x7F) * 4;
    slot->imm = (w >> 23) & 1 ? offset : 0u - offset;
    return FinishVfp(sim, slot, w, table, format);
}

// ---- VLDM and VSTM ----------------------------------------------------------------------

// op0 Rn, op1 the first register, op2 the count, op3 the last register. `padded`: FLDMX and
// FSTMX, doublewords with an odd imm8 (the word past the registers is part of the block).
int Registers(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool dbl, bool padded, u32 table, const char* format,
              const char* spFormat) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (f.Rn == 15) return 0;
    slot->op[0] = static_cast<u8>(f.Rn);
    slot->op[1] = dbl ? f.Dd() : f.Sd();
    u32 count;
    if (dbl) {
        if ((f.imm8 & 0xC0) || (f.imm8 & 1) != (padded ? 1u : 0u)) return 0;
        count = f.imm8 / 2;
        if (count == 0 || count > 16) return 0;
    } else {
        if (f.imm8 & 0xC0) return 0;
        count = f.imm8;
        if (count == 0) return 0;
    }
    const u32 last = slot->op[1] + count - 1;
    if (last > 31) return 0;
    slot->op[2] = static_cast<u8>(count);
    slot->op[3] = static_cast<u8>(last);
    if (dbl && NeedsD32(sim, slot, 2 | 8)) return 0;
    return FinishVfp(sim, slot, w, table, spFormat && f.Rn == 13 ? spFormat : format);
}

int List(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool dbl, u32 table, const char* format,
         const char* spFormat = nullptr) {
    return Registers(sim, slot, w, dbl, false, table, format, spFormat);
}

int ListX(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    return Registers(sim, slot, w, true, true, table, format, nullptr);
}

// ---- Core register transfers ------------------------------------------------------------

bool RefusedCore(const ARM32Simulator* sim, u32 r) { return r == 15 || (sim->thumb && r == 13); }

}  // namespace

// A single register between a core register and an S register; the half-precision forms
// move the low halfword and clear the destination's upper half.
namespace {
int CoreTransfer(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool toCore, u32 table, const char* format) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (IsSpOrPc(f.Rt)) return 0;
    slot->op[0] = toCore ? static_cast<u8>(f.Rt) : f.Sn();
    slot->op[1] = toCore ? f.Sn() : static_cast<u8>(f.Rt);
    return FinishVfp(sim, slot, w, table, format);
}
}  // namespace

int Decode_VMOVRS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return CoreTransfer(sim, slot, w, true, HT_VMOVRS, "vmov%c %0r, S%1:");
}

int Decode_VMOVSR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return CoreTransfer(sim, slot, w, false, HT_VMOVSR, "vmov%c S%0:, %1r");
}

int Decode_VMOVRH(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return CoreTransfer(sim, slot, w, true, HT_VMOVRH, "vmov%c.f16 %0r, S%1:");
}

int Decode_VMOVHR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return CoreTransfer(sim, slot, w, false, HT_VMOVHR, "vmov%c.f16 S%0:, %1r");
}

// The pair transfers: Rt is bits 15-12, Rt2 bits 19-16; R13 and R15 are refused in both.
int Decode_VMOVDRR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (IsSpOrPc(f.Rt) || IsSpOrPc(f.Rn)) return 0;
    slot->op[3] = f.Dm();
    if (NeedsD32(sim, slot, 8)) return 0;
    slot->op[0] = static_cast<u8>(2 * f.Dm());
    slot->op[1] = static_cast<u8>(f.Rt);
    slot->op[2] = static_cast<u8>(f.Rn);
    return FinishVfp(sim, slot, w, HT_VMOV_PAIR_FROM_CORE, "vmov%c D%3:, %1r, %2r");
}

int Decode_VMOVSRR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (IsSpOrPc(f.Rt) || IsSpOrPc(f.Rn) || f.Sm() == 31) return 0;
    slot->op[0] = f.Sm();
    slot->op[1] = static_cast<u8>(f.Rt);
    slot->op[2] = static_cast<u8>(f.Rn);
    slot->op[3] = static_cast<u8>(f.Sm() + 1);
    return FinishVfp(sim, slot, w, HT_VMOV_PAIR_FROM_CORE, "vmov%c S%0:, S%3:, %1r, %2r");
}

int Decode_VMOVRRD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (IsSpOrPc(f.Rt) || IsSpOrPc(f.Rn) || f.Rt == f.Rn) return 0;
    slot->op[3] = f.Dm();
    if (NeedsD32(sim, slot, 8)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->op[2] = static_cast<u8>(2 * f.Dm());
    return FinishVfp(sim, slot, w, HT_VMOV_PAIR_TO_CORE, "vmov%c %0r, %1r, D%3:");
}

int Decode_VMOVRRS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (IsSpOrPc(f.Rt) || IsSpOrPc(f.Rn) || f.Rt == f.Rn || f.Sm() == 31) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->op[2] = f.Sm();
    slot->op[3] = static_cast<u8>(f.Sm() + 1);
    return FinishVfp(sim, slot, w, HT_VMOV_PAIR_TO_CORE, "vmov%c %0r, %1r, S%2:, S%3:");
}

// ---- VMOV immediate ---------------------------------------------------------------------

// abcdefgh expanded: sign a, exponent NOT(b) then b repeated then cd, fraction efgh.
int Decode_FCONSTD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = f.Dd();
    if (NeedsD32(sim, slot, 1)) return 0;
    const u64 i = f.vfpImm, b = (i >> 6) & 1;
    slot->link.value = ((i >> 7) << 63) | ((b ^ 1) << 62) | ((b ? 0xFFull : 0) << 54) | (((i >> 4) & 3) << 52) |
                       ((i & 15) << 48);
    return FinishVfp(sim, slot, w, HT_FP_CONST64, "vmov%c.f64 D%0:, #%1F");
}

// The single-precision value of a VMOV immediate (imm8: sign, three exponent bits, four
// fraction bits).
namespace {
u32 VmovImmediateSingle(u32 i) {
    const u32 b = (i >> 6) & 1;
    return ((i >> 7) << 31) | ((b ^ 1) << 30) | ((b ? 0x1Fu : 0) << 25) | (((i >> 4) & 3) << 23) | ((i & 15) << 19);
}
}  // namespace

int Decode_FCONSTS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = f.Sd();
    slot->imm = VmovImmediateSingle(f.vfpImm);
    return FinishVfp(sim, slot, w, HT_FP_CONST32, "vmov%c.f32 S%0:, #%F");
}

// The half-precision immediate: `imm` holds it as a single (for the text); the handler
// narrows it.
int Decode_FCONSTH(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const VfpFields f = ReadVfpFields(sim, w);
    slot->op[0] = f.Sd();
    slot->imm = VmovImmediateSingle(f.vfpImm);
    return FinishVfp(sim, slot, w, HT_FP_CONST16, "vmov%c.f16 S%0:, #%F");
}

// ---- System registers -------------------------------------------------------------------

int Decode_VMRS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (RefusedCore(sim, f.Rt)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    return FinishVfp(sim, slot, w, HT_VMRS, "vmrs%c %0r, FPSCR");
}

int Decode_VMSR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (RefusedCore(sim, f.Rt)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    return FinishVfp(sim, slot, w, HT_VMSR, "vmsr%c FPSCR, %0r");
}

// VMRS APSR_nzcv, FPSCR: the FPSCR flags into the APSR.
int Decode_FMSTAT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return FinishVfp(sim, slot, w, HT_FMSTAT, "vmrs%c APSR_nzcv, FPSCR");
}

namespace {

u32 Mvfr0Value(const ARM32Simulator* sim) {
    const bool fp64 = sim->Has(ARMPROP_FP64), d16 = sim->Has(ARMPROP_VFP3D16);
    u32 v = fp64 ? (d16 ? 0x10110220u : 0x10110110u) : d16 ? 0x10110020u : sim->Has(ARMPROP_VFP2) ? 0x10110010u : 0x10000000u;
    // The register bank (bits 3:0) is the scalar unit's as well: 16 or 32 D registers
    // with or without Advanced SIMD (a Cortex-R5 reads 0x10110221).
    if (sim->Has(ARMPROP_FPREGS)) v |= sim->Has(ARMPROP_D32) ? 2u : 1u;
    return v;
}

// MVFR1 from the same properties: flush-to-zero and default NaN (every unit here), the
// Advanced SIMD load/store, integer and single-precision fields, half-precision
// conversions in the scalar unit and in Advanced SIMD, and the fused multiply-add of
// Advanced SIMD.
u32 Mvfr1Value(const ARM32Simulator* sim) {
    const bool neon = sim->Has(ARMPROP_NEON), fp16 = sim->Has(ARMPROP_FP16);
    u32 v = 0x00000011u;
    if (neon) v |= 0x00011100u;
    if (neon && fp16) v |= 0x00100000u;
    if (fp16) v |= 0x01000000u;
    if (neon && sim->Has(ARMPROP_VFP4)) v |= 0x10000000u;
    return v;
}

// MVFR2 (Armv8 units): the scalar unit's rounding, selection and min/max numbers, and
// Advanced SIMD's rounding and conversions with a fixed rounding mode.
u32 Mvfr2Value(const ARM32Simulator* sim) { return 0x00000040u | (sim->Has(ARMPROP_NEON) ? 0x3u : 0u); }

// FPSID: the implementer of MIDR (0xD3), the common subarchitecture without trap state
// (v1 for a VFPv2 unit, v3 from VFPv3 on), part 0x30, variant and revision 0.
u32 FpsidValue(const ARM32Simulator* sim) {
    const bool vfp3 = sim->Has(ARMPROP_VFP3D16SP) || sim->Has(ARMPROP_VFP3) || sim->Has(ARMPROP_VFP3D16);
    return 0xD3003000u | (vfp3 ? 0x00030000u : 0x00010000u);
}

// A system-register read fixed at decode: the move-immediate members.
int ConstantRead(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 value, const char* format) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (RefusedCore(sim, f.Rt)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    slot->imm = value;
    return FinishVfp(sim, slot, w, HT_CONST32, format);
}

}  // namespace

// FPEXC: EN is its only writable bit on these cores (no asynchronous exceptions, so EX and
// the trap state read as zero). A change of EN switches the unit on or off when it executes
// (FV_VMSR_FPEXC); the M profile has no FPEXC to switch, a write there is ignored.
int Decode_VMSR_FPEXC(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (RefusedCore(sim, f.Rt)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    return FinishVfp(sim, slot, w, sim->IsMClass() ? HT_VMSR_IGNORED : HT_VMSR_FPEXC, "vmsr%c FPEXC, %0r");
}

// The identification registers of the A and R profiles, read-only (the M profile maps
// them into memory instead and has no such transfer).
int Decode_VMRS_FPSID(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (sim->IsMClass()) return 0;
    return ConstantRead(sim, slot, w, FpsidValue(sim), "vmrs%c %0r, FPSID");
}

int Decode_VMRS_MVFR1(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (sim->IsMClass()) return 0;
    return ConstantRead(sim, slot, w, Mvfr1Value(sim), "vmrs%c %0r, MVFR1");
}

int Decode_VMRS_MVFR2(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (sim->IsMClass()) return 0;
    return ConstantRead(sim, slot, w, Mvfr2Value(sim), "vmrs%c %0r, MVFR2");
}

// FPSID is read-only: a write is ignored.
int Decode_VMSR_FPSID(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (sim->IsMClass()) return 0;
    const VfpFields f = ReadVfpFields(sim, w);
    if (RefusedCore(sim, f.Rt)) return 0;
    slot->op[0] = static_cast<u8>(f.Rt);
    return FinishVfp(sim, slot, w, HT_VMSR_IGNORED, "vmsr%c FPSID, %0r");
}

// P0 of VPR (Thumb table only): the condition from the IT position.
int Decode_VMRS_P0(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 rt = ReadVfpFields(sim, w).Rt;
    if (IsSpOrPc(rt)) return 0;
    slot->op[0] = static_cast<u8>(rt);
    return FinishThumb(sim, slot, HT_VMRS_P0, "vmrs%c %0r, P0");
}

int Decode_VMSR_P0(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const u32 rt = ReadVfpFields(sim, w).Rt;
    if (IsSpOrPc(rt)) return 0;
    slot->op[0] = static_cast<u8>(rt);
    return FinishThumb(sim, slot, HT_VMSR_P0, "vmsr%c P0, %0r");
}

// ---- Core register and scalar: VMOV lanes and VDUP ---------------------------------------
//
// Advanced SIMD forms by their operands (scaled registers), but conditional as the VFP
// transfers are: an A32 encoding executes under its condition field and a Thumb one may
// stand in an IT block. Taking them as unconditional would run them when their condition
// fails.

namespace {

// bits = 8, 16 or 32; `toCore` the VGETLN forms. Lane: bits 21, 6, 5 (8-bit), 21, 6 (16-bit),
// 21 (32-bit).
int ScalarMove(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 bits, bool toCore, u32 table,
               const char* format) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (RefusedCore(sim, f.Rt)) return 0;
    const u32 k = bits == 8 ? 3 : bits == 16 ? 2 : 1;
    const u32 op2 = f.opc2;
    const bool bit22 = f.D != 0, bit23 = f.U;
    if (bits == 8 && !bit22) return 0;
    if (bits == 16 && (bit22 || !(op2 & 1))) return 0;
    if (bits == 32 && (bit22 || op2 != 0 || (toCore && bit23))) return 0;
    if (f.Vm != 0) return 0;
    if (f.Dn() >= 16 && !sim->Has(ARMPROP_D32)) return 0;  // a register the core does not have
    const u8 reg = SimdScaled(f.Dn(), k);
    if (toCore) {
        slot->op[0] = static_cast<u8>(f.Rt);
        slot->op[1] = reg;
    } else {
        slot->op[0] = reg;
        slot->op[1] = static_cast<u8>(f.Rt);
    }
    slot->imm = bits == 8 ? (f.lane << 2 | op2) : bits == 16 ? (f.lane << 1 | op2 >> 1) : f.lane;
    return FinishVfp(sim, slot, w, table, format);
}

int Dup(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 k, bool q, u32 table, const char* format) {
    const VfpFields f = ReadVfpFields(sim, w);
    if (q && OddQField(f.Vn)) return 0;
    if (RefusedCore(sim, f.Rt)) return 0;
    if (f.Vm != 0) return 0;
    if (f.Dn() >= 16 && !sim->Has(ARMPROP_D32)) return 0;
    slot->op[0] = SimdScaled(f.Dn(), k);
    slot->op[1] = static_cast<u8>(f.Rt);
    return FinishVfp(sim, slot, w, table, format);
}

}  // namespace

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "vfp_transfer_callbacks_rows.inc"
