#pragma once
/// What the floating-point and Advanced SIMD decode callbacks share.
///
/// One callback serves a form in both decode tables: the A32 and 32-bit Thumb encodings
/// differ only in the top byte, so every operand field is read from bits 23-0 (`VfpFields`),
/// and only the condition (A32 bits 31-28, or the IT block in Thumb state) depends on the
/// instruction set.
///
/// Register operands are assembled from Arm's split fields: a D number is D:Vd (N:Vn,
/// M:Vm), an S number Vd:D (Vn:N, Vm:M). The VFP callbacks store these numbers as they
/// are. The Advanced SIMD callbacks (VDUP and the scalar moves here, the vector forms
/// later) store each register scaled to the element width its handler indexes with: the
/// D number shifted left by 3, 2, 1 or 0 for 8-, 16-, 32- or 64-bit elements, a Q register
/// as its first D register.
///
/// Conditions: the forms Arm makes conditional take their condition by the VFP rule
/// (`FinishVfp`): in Thumb state the IT position (AL outside a block), in A32 state bits
/// 31-28, with 15 refused; they install entry [condition] of their sub-table. Among them
/// are the moves between a core register and a SIMD scalar and VDUP from a core register,
/// whose A32 encodings carry a condition field. The forms without a condition field (VSEL,
/// VMAXNM, VMINNM, VRINTA/N/P/M, VCVTA/N/P/M) and the Advanced SIMD data-processing forms
/// refuse an encoding inside an IT block and install one handler (`FinishUnconditional`).
///
/// A callback makes all its refusals before it takes the IT step, so a refused encoding
/// leaves the decode-time IT state for the next candidate.

#include "decode_support.h"

/// The operand fields of a floating-point encoding, from either instruction set.
struct VfpFields {
    u32 Vd, D, Vn, N, Vm, M;  ///< register fields
    u32 Rt, Rn;               ///< core registers: bits 15-12 and 19-16
    bool U;                   ///< bit 23: add the offset
    u32 imm8;                 ///< bits 7-0
    u32 vfpImm;               ///< bits 19-16:3-0 (VMOV immediate)
    u32 fbits;                ///< bits 3-0:5 (fixed-point immediate)
    u32 selCond;              ///< bits 21-20 (VSEL)
    u32 lane;                 ///< bit 21
    u32 opc2;                 ///< bits 6-5 (the scalar moves' size and lane bits)

    u8 Dd() const { return static_cast<u8>(D << 4 | Vd); }
    u8 Dn() const { return static_cast<u8>(N << 4 | Vn); }
    u8 Dm() const { return static_cast<u8>(M << 4 | Vm); }
    u8 Sd() const { return static_cast<u8>(Vd << 1 | D); }
    u8 Sn() const { return static_cast<u8>(Vn << 1 | N); }
    u8 Sm() const { return static_cast<u8>(Vm << 1 | M); }
};

template <class F>
inline VfpFields MakeVfpFields(const F& f) {
    return VfpFields{f.Vd, f.D, f.Vn, f.N, f.Vm, f.M, f.fpRt, f.fpRn, f.fpU, f.fpImm8, f.vfpImm, f.fbits, f.selCond, f.lane, f.opc2};
}

inline VfpFields ReadVfpFields(const ARM32Simulator* sim, u32 w) {
    return sim->thumb ? MakeVfpFields(field::t32::Vfp(w)) : MakeVfpFields(field::a32::Vfp(w));
}

/// The condition of a conditional floating-point form: the IT step in Thumb state, bits
/// 31-28 in A32 state; -1 (refuse) for an A32 condition field of 15.
inline int TakeVfpCondition(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    return sim->thumb ? TakeItCondition(sim, slot) : TakeA32Condition(slot, w);
}

/// Finishes a conditional floating-point form with entry [condition] of sub-table `table`.
inline int FinishVfp(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    const int c = TakeVfpCondition(sim, slot, w);
    return c < 0 ? 0 : FinishEntry(sim, slot, table, c, format);
}

/// Finishes a form without a condition field (and every Advanced SIMD form): refused
/// inside an IT block, which it leaves as it was; otherwise `handler`, always executed.
inline int FinishUnconditional(ARM32Simulator* sim, DecodedSlot* slot, SlotHandler handler, const char* format) {
    if (InItBlock(sim)) return 0;
    return FinishDirect(sim, slot, handler, format);
}

/// The D32 test of the VFP callbacks: true (refuse) when an operand byte of `mask` names
/// D16-D31 on a core with 16 D registers.
inline bool NeedsD32(const ARM32Simulator* sim, const DecodedSlot* slot, u32 mask) {
    return sim->RequiresD32(slot, mask) != 0;
}

/// An Advanced SIMD register operand: D number `d` scaled by `k` (3 for 8-bit elements,
/// 2 for 16-bit, 1 for 32-bit, 0 for 64-bit).
inline u8 SimdScaled(u32 d, u32 k) { return static_cast<u8>(d << k); }

/// A Q register field must be even (its low bit names the D register inside the pair).
inline bool OddQField(u32 field) { return (field & 1) != 0; }
