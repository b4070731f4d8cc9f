#pragma once
/// What the multiply, saturating, packed-data, extend and bit-field callbacks share: the
/// register refusals and the condition of the A32 and 32-bit Thumb twins, which store
/// their fields by role into the same slot bytes and install the same sub-tables.

#include <initializer_list>

#include "decode_support.h"

namespace arithdecode {

enum class Isa { A32, T32 };

/// A32 refuses R15 in a register field; 32-bit Thumb refuses R13 and R15.
inline bool Refused(Isa isa, u32 r) { return r == 15 || (isa == Isa::T32 && r == 13); }

/// The condition index of the sub-table: the A32 condition field (-1 for 15: refuse) or
/// the IT step of a Thumb instruction. Called after every refusal.
inline int Condition(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa) {
    return isa == Isa::A32 ? TakeA32Condition(slot, w) : TakeItCondition(sim, slot);
}

/// Stores registers `regs` into op[0..count-1], refusing any the set does not allow.
inline bool StoreRegisters(DecodedSlot* slot, Isa isa, std::initializer_list<u32> regs) {
    u32 i = 0;
    for (u32 r : regs) {
        if (Refused(isa, r)) return false;
        slot->op[i++] = static_cast<u8>(r);
    }
    return true;
}

/// Condition, then entry `table` + condition with `format`; 0 when the condition is 15.
inline int Finish(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, u32 table, const char* format) {
    const int c = Condition(sim, slot, w, isa);
    if (c < 0) return 0;
    InstallEntry(slot, table, static_cast<u32>(c));
    SetFormat(sim, slot, format);
    return 1;
}

}  // namespace arithdecode
