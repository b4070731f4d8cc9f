#include "arm_decode_helpers.h"

#include <cstring>

#include "arm32_simulator.h"

namespace {
inline u32 Ror32(u32 v, u32 r) { return r ? (v >> r) | (v << (32 - r)) : v; }
inline u64 BothHalves(u32 v) { return (u64{v} << 32) | v; }
}  // namespace

void DecodeModImmA32(DecodedSlot* slot, u32 imm12) {
    const u32 imm8 = imm12 & 0xFF;
    const u32 rotation = 2 * ((imm12 >> 8) & 0xF);
    slot->imm = Ror32(imm8, rotation);
    slot->immCarry = rotation != 0;
}

int DecodeModImmT32(DecodedSlot* slot, u32 imm12) {
    const u32 imm8 = imm12 & 0xFF;
    if (imm12 & 0xC00) {
        // i:imm3:a is the rotation of 1:imm8<6:0>.
        const u32 rotation = (imm12 >> 7) & 0x1F;
        slot->imm = Ror32(0x80 | (imm12 & 0x7F), rotation);
        slot->immCarry = 1;
        return 0;
    }
    slot->immCarry = 0;
    switch ((imm12 >> 8) & 3) {
    case 0: slot->imm = imm8; return 0;
    case 1: slot->imm = imm8 * 0x00010001u; break;
    case 2: slot->imm = imm8 * 0x01000100u; break;
    default: slot->imm = imm8 * 0x01010101u; break;
    }
    return imm8 == 0 ? 1 : 0;
}

int DecodeShiftA32(DecodedSlot* slot, u32 imm5, u32 type) {
    imm5 &= 0x1F;
    type &= 3;
    u32 amount = imm5;
    if (amount == 0 && (type == 1 || type == 2)) amount = 32;
    slot->op[4] = static_cast<u8>(amount);
    slot->op[5] = static_cast<u8>(type);
    if (imm5 == 0 && type == 0) return 4;
    if (imm5 == 0 && type == 3) return kShiftRrx;
    return static_cast<int>(type);
}

// Expansion shared by the two SIMD immediate helpers for cmode 0..13; false when
// the cmode has no expansion here.
static bool ExpandSimdImm(u32 imm8, u32 cmode, u64* out) {
    switch (cmode) {
    case 0: case 1: *out = BothHalves(imm8); return true;
    case 2: case 3: *out = BothHalves(imm8 << 8); return true;
    case 4: case 5: *out = BothHalves(imm8 << 16); return true;
    case 6: case 7: *out = BothHalves(imm8 << 24); return true;
    case 8: case 9: *out = BothHalves(imm8 * 0x00010001u); return true;
    // The byte shifted left by 8 in each 16-bit lane (VMOV.I16/VORR.I16/VBIC.I16/VMVN.I16
    // with a shifted byte); refusing it would make those instructions illegal.
    case 10: case 11: *out = BothHalves((imm8 << 8) * 0x00010001u); return true;
    case 12: *out = BothHalves((imm8 << 8) | 0xFF); return true;
    case 13: *out = BothHalves((imm8 << 16) | 0xFFFF); return true;
    default: return false;
    }
}

int DecodeSimdShiftedImm(DecodedSlot* slot, u32 enc, int set) {
    const u32 i = set ? (enc >> 28) & 1 : (enc >> 24) & 1;
    const u32 imm8 = (i << 7) | (((enc >> 16) & 7) << 4) | (enc & 0xF);
    u64 v;
    if (!ExpandSimdImm(imm8, (enc >> 8) & 0xF, &v)) return 1;
    slot->link.value = v;
    return 0;
}

int DecodeSimdModImm(DecodedSlot* slot, u32 enc, int op) {
    const u32 imm8 = (((enc >> 28) & 1) << 7) | (((enc >> 16) & 7) << 4) | (enc & 0xF);
    const u32 cmode = (enc >> 8) & 0xF;
    u64 v = 0;
    if (cmode == 14) {
        if (op == 0) {
            v = imm8 * 0x0101010101010101ull;
        } else {
            for (u32 b = 0; b < 8; ++b)
                if (imm8 & (1u << b)) v |= u64{0xFF} << (8 * b);
        }
    } else if (cmode == 15) {
        if (op) return 1;
        const u32 b6 = (imm8 >> 6) & 1;
        const u32 f = ((imm8 >> 7) << 31) | ((b6 ^ 1) << 30) | ((b6 ? 0x1Fu : 0u) << 25) | ((imm8 & 0x3F) << 19);
        v = BothHalves(f);
    } else if (!ExpandSimdImm(imm8, cmode, &v)) {
        return 1;
    }
    slot->link.value = v;
    return 0;
}

int DecodeRegisterList(DecodedSlot* slot, u32 mask) {
    mask &= 0xFFFF;
    if (mask == 0) return 1;
    slot->imm = mask;
    const u32 lowest = static_cast<u32>(__builtin_ctz(mask));
    slot->op[2] = static_cast<u8>(lowest);
    slot->link.h[0] = static_cast<u16>(~(mask >> lowest));
    slot->op[1] = static_cast<u8>(__builtin_popcount(mask));
    return 0;
}

int ClassifyMveCmode(u8 state) {
    if (state == 0) return 0;
    const u32 low = state & 0xF;
    return (low == 0xB || low == 0xE) ? 2 : 1;
}

int ARM32Simulator::RequiresD32(const DecodedSlot* slot, u32 mask) const {
    u32 all = 0;
    for (u32 i = 0; i < 8; ++i)
        if (mask & (1u << i)) all |= slot->op[i];
    return ((all & 0x10) && !properties.Has(ARMPROP_D32)) ? 1 : 0;
}

void ARM32Simulator::HandlePcOperand(DecodedSlot* slot, u32 mask) {
    for (u32 i = 0; i < 8; ++i) {
        if ((mask & (1u << i)) && slot->op[i] == 15) {
            slot->link.handler = slot->handler;
            slot->handler = PcOperandWrapper;
            return;
        }
    }
}

// ---- Vector-extension predicated writes ------------------------------------------

static void WriteQ(ARM32CPU* cpu, u32 n, const u8* src, u16 mask) {
    u8* q = reinterpret_cast<u8*>(&cpu->d[2 * (n & 15)]);
    if (mask == 0xFFFF) {
        std::memcpy(q, src, 16);
        return;
    }
    for (u32 i = 0; i < 16; ++i)
        if (mask & (1u << i)) q[i] = src[i];
}

void ARM32CPU::WritePredicatedQ32(u32 n, const u8* src) { WriteQ(this, n, src, banked.m.tailMask); }

void ARM32CPU::WritePredicatedQ16(u32 n, const u8* src) {
    WriteQ(this, n, src, static_cast<u16>(banked.m.tailMask & banked.m.vpr));
}

void ARM32CPU::WritePredicatedQ8(u32 n, const u8* src) {
    WriteQ(this, n, src, static_cast<u16>(banked.m.tailMask & banked.m.vpr));
    banked.m.vpr = static_cast<u16>(~banked.m.vpr);
}
