// Decode callback of the Advanced SIMD element and structure loads and stores (VLD1-VLD4,
// VST1-VST4: multiple structures, one lane, all lanes), A32 and 32-bit Thumb. It works out
// the register list, the lane, the alignment the encoding asks for and the write-back, and
// installs the member for the structure size, direction and element size. Encodings that
// are undefined or unpredictable (a list past D31, Rn = PC, reserved alignment or index
// bits) are refused.

#include "arm_decode_callbacks.h"
#include "neon_decode.h"

namespace {

struct MemFields {
    u32 Vd, D, Rn, Rm, L, type, size, align, laneSize, laneN, indexAlign, T, a;
};

template <class F>
MemFields MakeMemFields(const F& f) {
    return MemFields{f.Vd, f.D, f.fpRn, f.Vm, f.memL, f.simdOpc, f.memSize, f.memAlign, f.laneSize, f.laneN,
                     f.indexAlign, f.dupT, f.dupA};
}

// What one encoding transfers.
struct Plan {
    u32 n = 1;        // elements a structure
    u32 group = 1;    // registers of one element group
    u32 inc = 1;      // register spacing
    u32 z = 0;        // element size: 1 << z bytes
    u32 lane = 0;
    u32 alignment = 1;  // bytes the encoding asks for (1: none)
    u32 mode = 0;     // 0 multiple, 1 one lane, 2 all lanes
};

bool PlanMultiple(const MemFields& f, Plan* p) {
    p->z = f.size;
    switch (f.type) {
    case 0x7: p->n = 1, p->group = 1; if (f.align & 2) return false; break;
    case 0xA: p->n = 1, p->group = 2; if (f.align == 3) return false; break;
    case 0x6: p->n = 1, p->group = 3; if (f.align & 2) return false; break;
    case 0x2: p->n = 1, p->group = 4; break;
    case 0x8: case 0x9: p->n = 2, p->inc = f.type == 0x9 ? 2 : 1; if (f.align == 3) return false; break;
    case 0x3: p->n = 2, p->group = 2, p->inc = 2; break;
    case 0x4: case 0x5: p->n = 3, p->inc = f.type == 0x5 ? 2 : 1; if (f.align & 2) return false; break;
    case 0x0: case 0x1: p->n = 4, p->inc = f.type == 0x1 ? 2 : 1; break;
    default: return false;
    }
    if (p->n > 1 && f.size == 3) return false;
    p->alignment = f.align ? 4u << f.align : 1;
    return true;
}

bool PlanLane(const MemFields& f, Plan* p) {
    p->mode = 1;
    p->n = f.laneN + 1;
    p->z = f.laneSize;
    const u32 ia = f.indexAlign;
    p->lane = ia >> (f.laneSize + 1);
    const u32 low = ia & ((2u << f.laneSize) - 1);  // the bits below the index
    switch (p->n * 4 + f.laneSize) {
    case 4 + 0: if (low & 1) return false; break;
    case 4 + 1: if (low & 2) return false; p->alignment = low & 1 ? 2 : 1; break;
    case 4 + 2: if (low != 0 && low != 3) return false; p->alignment = low == 3 ? 4 : 1; break;
    case 8 + 0: p->alignment = low & 1 ? 2 : 1; break;
    case 8 + 1: p->inc = low & 2 ? 2 : 1; p->alignment = low & 1 ? 4 : 1; break;
    case 8 + 2: if (low & 2) return false; p->inc = low & 4 ? 2 : 1; p->alignment = low & 1 ? 8 : 1; break;
    case 12 + 0: if (low & 1) return false; break;
    case 12 + 1: if (low & 1) return false; p->inc = low & 2 ? 2 : 1; break;
    case 12 + 2: if (low & 3) return false; p->inc = low & 4 ? 2 : 1; break;
    case 16 + 0: p->alignment = low & 1 ? 4 : 1; break;
    case 16 + 1: p->inc = low & 2 ? 2 : 1; p->alignment = low & 1 ? 8 : 1; break;
    case 16 + 2:
        if ((low & 3) == 3) return false;
        p->inc = low & 4 ? 2 : 1;
        p->alignment = (low & 3) ? 4u << (low & 3) : 1;
        break;
    default: return false;
    }
    return true;
}

bool PlanAllLanes(const MemFields& f, Plan* p) {
    p->mode = 2;
    p->n = f.laneN + 1;
    if (!f.L) return false;
    p->z = f.size;
    const u32 e = 1u << f.size;
    switch (p->n) {
    case 1:
        if (f.size == 3 || (f.size == 0 && f.a)) return false;
        p->group = f.T ? 2 : 1;
        p->alignment = f.a ? e : 1;
        break;
    case 2:
        if (f.size == 3) return false;
        p->inc = f.T ? 2 : 1;
        p->alignment = f.a ? 2 * e : 1;
        break;
    case 3:
        if (f.size == 3 || f.a) return false;
        p->inc = f.T ? 2 : 1;
        break;
    default:
        if (f.size == 3 && !f.a) return false;
        p->inc = f.T ? 2 : 1;
        if (f.size == 3) {
            p->z = 2;
            p->alignment = 16;
        } else {
            p->alignment = !f.a ? 1 : f.size == 2 ? 8 : 4 * e;
        }
        break;
    }
    return true;
}

constexpr u32 kMultiple[4] = {HT_NEON_MULTI1, HT_NEON_MULTI2, HT_NEON_MULTI3, HT_NEON_MULTI4};
constexpr u32 kLane[4] = {HT_NEON_LANE1, HT_NEON_LANE2, HT_NEON_LANE3, HT_NEON_LANE4};
constexpr u32 kAllLanes[4] = {HT_NEON_DUP1, HT_NEON_DUP2, HT_NEON_DUP3, HT_NEON_DUP4};

std::string CoreName(u32 r) { return r == 13 ? "SP" : r == 14 ? "LR" : "R" + std::to_string(r); }

// "vld2.16 {D0[1], D2[1]}, [R3:32]!" and the like.
std::string StructText(const MemFields& f, const Plan& p, u32 d) {
    std::string text = f.L ? "vld" : "vst";
    text += std::to_string(p.n) + "." + std::to_string(8u << p.z) + " {";
    // The list: consecutive registers where a structure element spans a group, else every
    // inc-th register.
    const u32 count = p.n * p.group;
    const bool consecutive = p.group > 1;
    for (u32 i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += "D" + std::to_string(consecutive ? d + i : d + i * p.inc);
        if (p.mode == 1) text += "[" + std::to_string(p.lane) + "]";
        if (p.mode == 2) text += "[]";
    }
    text += "}, [" + CoreName(f.Rn);
    if (p.alignment > 1) text += ":" + std::to_string(8 * p.alignment);
    text += "]";
    if (f.Rm == 13)
        text += "!";
    else if (f.Rm != 15)
        text += ", " + CoreName(f.Rm);
    return text;
}

}  // namespace

int Decode_SimdStruct(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const MemFields f = sim->thumb ? MakeMemFields(field::t32::SimdMem(w)) : MakeMemFields(field::a32::SimdMem(w));
    const bool oneLane = (w >> 23) & 1;
    Plan p;
    const bool ok = !oneLane ? PlanMultiple(f, &p) : f.laneSize == 3 ? PlanAllLanes(f, &p) : PlanLane(f, &p);
    if (!ok || f.Rn == 15) return 0;
    const u32 d = f.D << 4 | f.Vd;
    if (d + (p.n - 1) * p.inc + p.group - 1 > 31) return 0;
    const u32* tables = p.mode == 0 ? kMultiple : p.mode == 1 ? kLane : kAllLanes;
    const SlotHandler handler = HandlerTable[tables[p.n - 1] + (f.L << 3 | p.z << 1)];
    slot->op[0] = static_cast<u8>(d);
    slot->op[1] = static_cast<u8>(f.Rn);
    slot->link.b[0] = static_cast<u8>(p.group);
    slot->link.b[1] = static_cast<u8>(p.inc);
    slot->link.b[2] = static_cast<u8>(p.lane);
    slot->link.b[3] = static_cast<u8>(p.alignment - 1);
    slot->link.b[4] = f.Rm != 15;
    const u32 bytes = p.mode == 0 ? 8 * p.n * p.group : p.n << p.z;
    slot->op[2] = f.Rm == 13 ? kZeroRegister : static_cast<u8>(f.Rm);
    slot->imm = f.Rm == 13 ? bytes : 0;
    return FinishSimd(sim, slot, handler, [&] { return StructText(f, p, d); });
}
