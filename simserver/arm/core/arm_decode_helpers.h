#pragma once
/// Helpers shared by the ARM decode callbacks: expansion of encoded immediates and
/// shifts into DecodedSlot fields, register lists, and the vector-extension
/// predication class. Helpers that can refuse an encoding return 0 for valid and
/// 1 for invalid; a callback that gets 1 returns 0 (row refused).
///
/// The immediate and shift helpers take the operand fields the callback read through
/// its generated accessors (field::a32::imm12(w), field::t32::imm5(w), ...), never the
/// instruction word: where a field sits in the word is the decode tables' business.

#include "decoded_slot.h"
#include "sim_types.h"

/// A32 modified immediate imm12 (rotation:imm8): imm8 rotated right by twice the rotation.
void DecodeModImmA32(DecodedSlot* slot, u32 imm12);
/// T32 modified immediate imm12 (i:imm3:imm8); 1 for the invalid zero-byte replications.
int DecodeModImmT32(DecodedSlot* slot, u32 imm12);
/// A32 immediate shift (imm5, type) into op[4] (amount) and op[5] (type); returns the
/// kind: 0-3 the type, 4 unshifted, kShiftRrx for ROR #0.
int DecodeShiftA32(DecodedSlot* slot, u32 imm5, u32 type);
inline constexpr int kShiftRrx = 5;
/// The entry of a register sub-table for condition c and a kind of DecodeShiftA32: RRX has
/// one entry, 75, whose member tests the condition in the slot.
inline u32 ShiftEntry(int c, int kind) { return kind == kShiftRrx ? 75u : static_cast<u32>(c * 5 + kind); }
/// T32 immediate shift: imm5 is imm3:imm2, and it expands as the A32 one.
inline int DecodeShiftT32(DecodedSlot* slot, u32 imm5, u32 type) { return DecodeShiftA32(slot, imm5, type); }
/// Advanced SIMD immediate of VBIC/VORR/VMOV/VMVN into link.value; set 0 ARM, 1 Thumb.
int DecodeSimdShiftedImm(DecodedSlot* slot, u32 encoding, int set);
/// Vector-extension modified immediate into link.value.
int DecodeSimdModImm(DecodedSlot* slot, u32 encoding, int op);
/// Register list: imm = mask, op[2] lowest register, op[1] count, link.h[0] skip mask.
int DecodeRegisterList(DecodedSlot* slot, u32 mask);
/// Predication class of a decode-time VPT state: 0 none, 1 VPR, 2 VPR then invert.
int ClassifyMveCmode(u8 state);
