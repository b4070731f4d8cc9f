#pragma once
/// What the Advanced SIMD decode callbacks share beyond the floating-point frame of
/// vfp_decode.h: the @Simd fields of either instruction set, the member index of a simd
/// sub-table (U*8 + size*2 + Q, as handler_table.tbl lays them out), the Q-register test,
/// and the disassembly texts, which are built from the mnemonic and data type once per
/// distinct text and kept for the simulator's lifetime (formats are interned by address).

#include <string>

#include "vfp_decode.h"

/// The operand fields of an Advanced SIMD encoding, from either instruction set.
struct SimdFields {
    u32 Vd, D, Vn, N, Vm, M;
    u32 U;     ///< signedness, or the opcode bit U
    u32 size;  ///< bits 21-20
    u32 Q;     ///< bit 6: 128-bit registers
    u32 opc;   ///< bits 11-8
    u32 op;    ///< bit 4

    u32 Dd() const { return D << 4 | Vd; }
    u32 Dn() const { return N << 4 | Vn; }
    u32 Dm() const { return M << 4 | Vm; }
    /// Entry of a simd sub-table.
    u32 Index() const { return U << 3 | size << 1 | Q; }
};

template <class F>
inline SimdFields MakeSimdFields(const F& f) {
    return SimdFields{f.Vd, f.D, f.Vn, f.N, f.Vm, f.M, f.simdU, f.simdSize, f.simdQ, f.simdOpc, f.simdOp};
}

inline SimdFields ReadSimdFields(const ARM32Simulator* sim, u32 w) {
    return sim->thumb ? MakeSimdFields(field::t32::Simd(w)) : MakeSimdFields(field::a32::Simd(w));
}

/// A register operand of width Q: refused (false) when a Q register field is odd.
inline bool SimdRegister(u32 dNumber, u32 q, u32 scale, u8* out) {
    if (q && OddQField(dNumber)) return false;
    *out = SimdScaled(dNumber, scale);
    return true;
}

/// The operand text of register byte `op` (0-3) for a register of width Q whose byte is
/// scaled by `scale`: "D%2>0:" or "Q%3>0:", "D%0:" when nothing is to be undone.
std::string SimdOperandText(u32 op, bool q, u32 scale);

/// Keeps `text` for the simulator's lifetime and returns its stable address.
const char* KeepSimdFormat(const std::string& text);

/// Installs `handler` (refused when null: the encoding has no form) with the text that
/// `makeText` builds, outside an IT block.
template <class MakeText>
int FinishSimd(ARM32Simulator* sim, DecodedSlot* slot, SlotHandler handler, MakeText makeText) {
    if (!handler) return 0;
    if (InItBlock(sim)) return 0;
    slot->handler = handler;
    slot->formatId = sim->traceText ? sim->InternFormat(KeepSimdFormat(makeText())) : 0;
    return 1;
}
