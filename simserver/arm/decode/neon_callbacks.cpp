// Decode callbacks of the Advanced SIMD data-processing forms (A32 and 32-bit Thumb, one
// callback shared by both tables). A callback serves every form of one encoding shape:
// it reads the opcode bits to pick the simd sub-table, and U, the size field and Q to
// pick the form's own member in it; an empty entry is an encoding without a form here.
// Register operands are stored scaled to the element width the member reads.

#include <bit>
#include <cstdio>
#include <map>
#include <mutex>

#include "arm_decode_callbacks.h"
#include "neon_decode.h"

std::string SimdOperandText(u32 op, bool q, u32 scale) {
    const u32 shift = scale + (q ? 1 : 0);
    std::string text = q ? "Q%" : "D%";
    if (shift) text += std::to_string(shift) + ">";
    return text + std::to_string(op) + ":";
}

const char* KeepSimdFormat(const std::string& text) {
    static std::mutex lock;
    static std::map<std::string, int> kept;  // map nodes never move: their keys stay put
    std::lock_guard<std::mutex> hold(lock);
    return kept.try_emplace(text, 0).first->first.c_str();
}

namespace {

// ---- Three registers of one length ----------------------------------------------------------

// What the opcode bits 11-8:4 of a three-register form name: its sub-table, the mnemonic
// for U 0 and U 1 (by size or opcode bits where those pick the operation), and how the
// data type reads.
enum TypeKind : u8 {
    kSigned,     // s or u by U, element size from the size field
    kAgnostic,   // i and the element size
    kFloat,      // f32
    kNone,       // bitwise: no data type
    kMulPoly,    // i by U 0, p by U 1
    kSignedOnly  // s and the element size
};

struct ThreeSame {
    u32 table;
    const char* names[2][4];  // [U][size]; nullptr: the name of size 0
    TypeKind type;
    bool shiftOrder;  // operands shown d, m, n (shifts by register)
};

constexpr u32 kNone32 = ~0u;

const ThreeSame kThreeSame[32] = {
    {HT_NEON_HADD, {{"vhadd"}, {"vhadd"}}, kSigned, false},
    {HT_NEON_QADD, {{"vqadd"}, {"vqadd"}}, kSigned, false},
    {HT_NEON_RHADD, {{"vrhadd"}, {"vrhadd"}}, kSigned, false},
    {HT_NEON_LOGIC, {{"vand", "vbic", "vorr", "vorn"}, {"veor", "vbsl", "vbit", "vbif"}}, kNone, false},
    {HT_NEON_HSUB, {{"vhsub"}, {"vhsub"}}, kSigned, false},
    {HT_NEON_QSUB, {{"vqsub"}, {"vqsub"}}, kSigned, false},
    {HT_NEON_CGT, {{"vcgt"}, {"vcgt"}}, kSigned, false},
    {HT_NEON_CGE, {{"vcge"}, {"vcge"}}, kSigned, false},
    {HT_NEON_SHL, {{"vshl"}, {"vshl"}}, kSigned, true},
    {HT_NEON_QSHL, {{"vqshl"}, {"vqshl"}}, kSigned, true},
    {HT_NEON_RSHL, {{"vrshl"}, {"vrshl"}}, kSigned, true},
    {HT_NEON_QRSHL, {{"vqrshl"}, {"vqrshl"}}, kSigned, true},
    {HT_NEON_MAX, {{"vmax"}, {"vmax"}}, kSigned, false},
    {HT_NEON_MIN, {{"vmin"}, {"vmin"}}, kSigned, false},
    {HT_NEON_ABD, {{"vabd"}, {"vabd"}}, kSigned, false},
    {HT_NEON_ABA, {{"vaba"}, {"vaba"}}, kSigned, false},
    {HT_NEON_ADDSUB, {{"vadd"}, {"vsub"}}, kAgnostic, false},
    {HT_NEON_TSTCEQ, {{"vtst"}, {"vceq"}}, kAgnostic, false},
    {HT_NEON_MLAMLS, {{"vmla"}, {"vmls"}}, kAgnostic, false},
    {HT_NEON_MULPOLY, {{"vmul"}, {"vmul"}}, kMulPoly, false},
    {HT_NEON_PMAX, {{"vpmax"}, {"vpmax"}}, kSigned, false},
    {HT_NEON_PMIN, {{"vpmin"}, {"vpmin"}}, kSigned, false},
    {HT_NEON_QDMULH, {{"vqdmulh"}, {"vqrdmulh"}}, kSignedOnly, false},
    {HT_NEON_PADD, {{"vpadd"}, {"vpadd"}}, kAgnostic, false},
    {kNone32, {}, kFloat, false},  // 12:0 (SHA, not here)
    {HT_NEON_FMA, {{"vfma", nullptr, "vfms"}}, kFloat, false},
    {HT_NEON_FADDSUB, {{"vadd", nullptr, "vsub"}, {"vpadd", nullptr, "vabd"}}, kFloat, false},
    {HT_NEON_FMULACC, {{"vmla", nullptr, "vmls"}, {"vmul"}}, kFloat, false},
    {HT_NEON_FCOMPARE, {{"vceq"}, {"vcge", nullptr, "vcgt"}}, kFloat, false},
    {HT_NEON_FABSCMP, {{}, {"vacge", nullptr, "vacgt"}}, kFloat, false},
    {HT_NEON_FMAXMIN, {{"vmax", nullptr, "vmin"}, {"vpmax", nullptr, "vpmin"}}, kFloat, false},
    {HT_NEON_FSTEP, {{"vrecps", nullptr, "vrsqrts"}}, kFloat, false},
};

std::string ThreeSameText(const ThreeSame& form, const SimdFields& f, u32 scale) {
    const char* name = form.names[f.U][f.size] ? form.names[f.U][f.size] : form.names[f.U][0];
    std::string text = name;
    const std::string bits = std::to_string(8u << f.size);
    switch (form.type) {
    case kSigned: text += (f.U ? ".u" : ".s") + bits; break;
    case kAgnostic: text += ".i" + bits; break;
    case kFloat: text += ".f32"; break;
    case kNone: break;
    case kMulPoly: text += (f.U ? ".p" : ".i") + bits; break;
    case kSignedOnly: text += ".s" + bits; break;
    }
    const bool q = f.Q != 0;
    text += " " + SimdOperandText(0, q, scale) + ", ";
    if (form.shiftOrder)
        text += SimdOperandText(2, q, scale) + ", " + SimdOperandText(1, q, scale);
    else
        text += SimdOperandText(1, q, scale) + ", " + SimdOperandText(2, q, scale);
    return text;
}

}  // namespace

// Every form with three registers of one length: integer (elements of 8 << size bits),
// bitwise (whole registers) and single precision (elements of 32 bits).
int Decode_SimdThreeSame(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const SimdFields f = ReadSimdFields(sim, w);
    const ThreeSame& form = kThreeSame[f.opc << 1 | f.op];
    if (form.table == kNone32) return 0;
    const u32 scale = form.type == kNone ? 0 : form.type == kFloat ? 1 : 3 - f.size;
    if (!SimdRegister(f.Dd(), f.Q, scale, &slot->op[0]) || !SimdRegister(f.Dn(), f.Q, scale, &slot->op[1]) ||
        !SimdRegister(f.Dm(), f.Q, scale, &slot->op[2]))
        return 0;
    return FinishSimd(sim, slot, HandlerTable[form.table + f.Index()],
                      [&] { return ThreeSameText(form, f, scale); });
}

// ---- Shifts by an immediate ---------------------------------------------------------------

namespace {

struct ShiftImm {
    u32 table;
    const char* names[2][2];  // [U][Q of the narrowing forms: rounding]
    enum Shape : u8 { kSame, kNarrow, kLong } shape;
    bool right;
    const char* types[2];     // data type letters by U ("s"/"u", "i", ...)
};

const ShiftImm kShiftImm[11] = {
    {HT_NEON_SHR, {{"vshr"}, {"vshr"}}, ShiftImm::kSame, true, {"s", "u"}},
    {HT_NEON_SRA, {{"vsra"}, {"vsra"}}, ShiftImm::kSame, true, {"s", "u"}},
    {HT_NEON_RSHR, {{"vrshr"}, {"vrshr"}}, ShiftImm::kSame, true, {"s", "u"}},
    {HT_NEON_RSRA, {{"vrsra"}, {"vrsra"}}, ShiftImm::kSame, true, {"s", "u"}},
    {HT_NEON_SRI, {{nullptr}, {"vsri"}}, ShiftImm::kSame, true, {"", ""}},
    {HT_NEON_SHLSLI, {{"vshl"}, {"vsli"}}, ShiftImm::kSame, false, {"i", ""}},
    {HT_NEON_QSHLU, {{nullptr}, {"vqshlu"}}, ShiftImm::kSame, false, {"", "s"}},
    {HT_NEON_QSHLI, {{"vqshl"}, {"vqshl"}}, ShiftImm::kSame, false, {"s", "u"}},
    {HT_NEON_SHRN, {{"vshrn", "vrshrn"}, {"vqshrun", "vqrshrun"}}, ShiftImm::kNarrow, true, {"i", "s"}},
    {HT_NEON_QSHRN, {{"vqshrn", "vqrshrn"}, {"vqshrn", "vqrshrn"}}, ShiftImm::kNarrow, true, {"s", "u"}},
    {HT_NEON_SHLL, {{"vshll"}, {"vshll"}}, ShiftImm::kLong, false, {"s", "u"}},
};

}  // namespace

// The shifts by an immediate that keep, halve or double the element size: the element size
// is the top set bit of L:imm6, the amount what the rest leaves.
int Decode_SimdShiftImm(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const SimdFields f = ReadSimdFields(sim, w);
    if (f.opc >= 14) {
        // VCVT between single precision and fixed point: 64 - imm6 fraction bits.
        if (f.L || !(f.imm6 & 0x20)) return 0;
        if (!SimdRegister(f.Dd(), f.Q, 1, &slot->op[0]) || !SimdRegister(f.Dm(), f.Q, 1, &slot->op[1])) return 0;
        const u32 toFixed = f.opc & 1, fbits = 64 - f.imm6;
        slot->imm = fbits;
        return FinishSimd(sim, slot, HandlerTable[HT_NEON_CVTFIXED + (f.U << 3 | toFixed << 1 | f.Q)], [&] {
            const std::string fixed = f.U ? "u32" : "s32";
            return std::string("vcvt.") + (toFixed ? fixed + ".f32 " : "f32." + fixed + " ") +
                   SimdOperandText(0, f.Q, 1) + ", " + SimdOperandText(1, f.Q, 1) + ", #" + std::to_string(fbits);
        });
    }
    if (f.opc > 10) return 0;
    const ShiftImm& form = kShiftImm[f.opc];
    u32 z;
    if (f.L)
        z = 3;
    else if (f.imm6 & 0x20)
        z = 2;
    else if (f.imm6 & 0x10)
        z = 1;
    else if (f.imm6 & 0x08)
        z = 0;
    else
        return 0;
    const u32 esize = 8u << z;
    const u32 amount = form.right ? (z == 3 ? 64 - f.imm6 : 2 * esize - f.imm6) : (z == 3 ? f.imm6 : f.imm6 - esize);
    const bool narrow = form.shape == ShiftImm::kNarrow, wide = form.shape == ShiftImm::kLong;
    if ((narrow || wide) && z == 3) return 0;
    if (wide && f.Q) return 0;
    const bool qd = narrow ? false : (wide || f.Q), qm = narrow ? true : (!wide && f.Q);
    const u32 zd = wide ? z + 1 : z, zm = narrow ? z + 1 : z;
    if (!SimdRegister(f.Dd(), qd, 3 - zd, &slot->op[0]) || !SimdRegister(f.Dm(), qm, 3 - zm, &slot->op[1]))
        return 0;
    slot->imm = amount;
    const u32 index = f.U << 3 | z << 1 | (wide ? 0 : f.Q);
    return FinishSimd(sim, slot, HandlerTable[form.table + index], [&] {
        const bool rounding = narrow && f.Q;
        const char* name = form.names[f.U][rounding ? 1 : 0];
        std::string text = wide && amount == 0 ? "vmovl" : name ? name : "";
        const u32 typeBits = narrow ? 2 * esize : esize;
        text += std::string(".") + form.types[f.U] + std::to_string(typeBits);
        if (form.types[f.U][0] == 0) text = text.substr(0, text.find('.')) + "." + std::to_string(typeBits);
        text += " " + SimdOperandText(0, qd, 3 - zd) + ", " + SimdOperandText(1, qm, 3 - zm);
        if (!(wide && amount == 0)) text += ", #" + std::to_string(amount);
        return text;
    });
}

// ---- Modified immediates ------------------------------------------------------------------

namespace {

// The 64-bit expansion of imm8 under cmode and op; false for the reserved encoding.
bool ExpandSimdImmediate(u32 op, u32 cmode, u32 imm8, u64* out, const char** type) {
    u64 v = 0;
    switch (cmode >> 1) {
    case 0: case 1: case 2: case 3: v = u64{imm8} << (8 * (cmode >> 1)); v |= v << 32; *type = "i32"; break;
    case 4: case 5: v = u64{imm8} << (8 * ((cmode >> 1) & 1)); v |= v << 16; v |= v << 32; *type = "i16"; break;
    case 6:
        v = cmode & 1 ? (u64{imm8} << 16 | 0xFFFF) : (u64{imm8} << 8 | 0xFF);
        v |= v << 32;
        *type = "i32";
        break;
    default:
        if (cmode == 14 && !op) {
            v = imm8 * 0x0101010101010101ull;
            *type = "i8";
        } else if (cmode == 14) {
            for (int i = 0; i < 8; ++i)
                if (imm8 >> i & 1) v |= u64{0xFF} << (8 * i);
            *type = "i64";
        } else {
            if (op) return false;
            const u32 b = imm8 >> 6 & 1;
            const u32 f = (imm8 >> 7) << 31 | (b ? 0x3E000000u : 0x40000000u) | (imm8 & 0x3F) << 19;
            v = u64{f} << 32 | f;
            *type = "f32";
        }
    }
    *out = v;
    return true;
}

}  // namespace

int Decode_SimdModImm(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const SimdFields f = ReadSimdFields(sim, w);
    const u32 cmode = f.opc, op = f.M, imm8 = f.U << 7 | (f.imm6 & 7) << 4 | f.Vm;
    u64 v;
    const char* type;
    if (!ExpandSimdImmediate(op, cmode, imm8, &v, &type)) return 0;
    const bool logical = (cmode & 1) && cmode < 12;
    const bool complement = op && cmode != 14;  // VMVN and VBIC
    const u32 kind = logical ? (op ? 2 : 1) : 0;
    if (!SimdRegister(f.Dd(), f.Q, 0, &slot->op[0])) return 0;
    slot->link.value = complement ? ~v : v;
    return FinishSimd(sim, slot, HandlerTable[HT_NEON_MODIMM + (kind << 1 | f.Q)], [&] {
        const char* name = logical ? (op ? "vbic" : "vorr") : complement ? "vmvn" : "vmov";
        // The value of one element, as the assembler writes it.
        const std::string t = type;
        char value[32];
        if (t == "f32")
            std::snprintf(value, sizeof value, "#%e", static_cast<double>(std::bit_cast<float>(static_cast<u32>(v))));
        else
            std::snprintf(value, sizeof value, "#0x%llx",
                          static_cast<unsigned long long>(t == "i8" ? v & 0xFF : t == "i16" ? v & 0xFFFF
                                                                            : t == "i32" ? v & 0xFFFFFFFF : v));
        return std::string(name) + "." + type + " " + SimdOperandText(0, f.Q, 0) + ", " + value;
    });
}

// ---- Two registers, miscellaneous ---------------------------------------------------------

namespace {

struct Misc {
    u32 table;
    const char* name;
    enum Type : u8 { kS, kU, kI, kNone, kF, kSize, kUnsigned32, kCvt } type;
    enum Shape : u8 { kSame, kPairLong, kNarrow, kLong, kWhole } shape;
    const char* qName;  // the Q member's name where Q picks another operation
};

constexpr Misc kNoMisc = {~0u, nullptr, Misc::kNone, Misc::kSame, nullptr};

// By opcode bits 17-16:10-7.
const Misc* FindMisc(u32 code) {
    static const struct {
        u32 code;
        Misc misc;
    } kMisc[] = {
        {0x00, {HT_NEON_REV64, "vrev64", Misc::kSize, Misc::kSame, nullptr}},
        {0x01, {HT_NEON_REV32, "vrev32", Misc::kSize, Misc::kSame, nullptr}},
        {0x02, {HT_NEON_REV16, "vrev16", Misc::kSize, Misc::kSame, nullptr}},
        {0x04, {HT_NEON_PADDLS, "vpaddl", Misc::kS, Misc::kPairLong, nullptr}},
        {0x05, {HT_NEON_PADDLU, "vpaddl", Misc::kU, Misc::kPairLong, nullptr}},
        {0x08, {HT_NEON_CLS, "vcls", Misc::kS, Misc::kSame, nullptr}},
        {0x09, {HT_NEON_CLZ, "vclz", Misc::kI, Misc::kSame, nullptr}},
        {0x0A, {HT_NEON_CNT, "vcnt", Misc::kSize, Misc::kSame, nullptr}},
        {0x0B, {HT_NEON_MVN, "vmvn", Misc::kNone, Misc::kSame, nullptr}},
        {0x0C, {HT_NEON_PADALS, "vpadal", Misc::kS, Misc::kPairLong, nullptr}},
        {0x0D, {HT_NEON_PADALU, "vpadal", Misc::kU, Misc::kPairLong, nullptr}},
        {0x0E, {HT_NEON_QABS, "vqabs", Misc::kS, Misc::kSame, nullptr}},
        {0x0F, {HT_NEON_QNEG, "vqneg", Misc::kS, Misc::kSame, nullptr}},
        {0x10, {HT_NEON_CGTZ, "vcgt", Misc::kS, Misc::kSame, nullptr}},
        {0x11, {HT_NEON_CGEZ, "vcge", Misc::kS, Misc::kSame, nullptr}},
        {0x12, {HT_NEON_CEQZ, "vceq", Misc::kI, Misc::kSame, nullptr}},
        {0x13, {HT_NEON_CLEZ, "vcle", Misc::kS, Misc::kSame, nullptr}},
        {0x14, {HT_NEON_CLTZ, "vclt", Misc::kS, Misc::kSame, nullptr}},
        {0x16, {HT_NEON_ABS, "vabs", Misc::kS, Misc::kSame, nullptr}},
        {0x17, {HT_NEON_NEG, "vneg", Misc::kS, Misc::kSame, nullptr}},
        {0x18, {HT_NEON_FCGTZ, "vcgt", Misc::kF, Misc::kSame, nullptr}},
        {0x19, {HT_NEON_FCGEZ, "vcge", Misc::kF, Misc::kSame, nullptr}},
        {0x1A, {HT_NEON_FCEQZ, "vceq", Misc::kF, Misc::kSame, nullptr}},
        {0x1B, {HT_NEON_FCLEZ, "vcle", Misc::kF, Misc::kSame, nullptr}},
        {0x1C, {HT_NEON_FCLTZ, "vclt", Misc::kF, Misc::kSame, nullptr}},
        {0x1E, {HT_NEON_FABS, "vabs", Misc::kF, Misc::kSame, nullptr}},
        {0x1F, {HT_NEON_FNEG, "vneg", Misc::kF, Misc::kSame, nullptr}},
        {0x20, {HT_NEON_SWP, "vswp", Misc::kNone, Misc::kWhole, nullptr}},
        {0x21, {HT_NEON_TRN, "vtrn", Misc::kSize, Misc::kSame, nullptr}},
        {0x22, {HT_NEON_UZP, "vuzp", Misc::kSize, Misc::kSame, nullptr}},
        {0x23, {HT_NEON_ZIP, "vzip", Misc::kSize, Misc::kSame, nullptr}},
        {0x24, {HT_NEON_MOVN, "vmovn", Misc::kI, Misc::kNarrow, "vqmovun"}},
        {0x25, {HT_NEON_QMOVN, "vqmovn", Misc::kS, Misc::kNarrow, "vqmovn"}},
        {0x26, {HT_NEON_SHLLMAX, "vshll", Misc::kI, Misc::kLong, nullptr}},
        {0x2C, {HT_NEON_F2H, "vcvt.f16.f32", Misc::kCvt, Misc::kNarrow, nullptr}},
        {0x2E, {HT_NEON_H2F, "vcvt.f32.f16", Misc::kCvt, Misc::kLong, nullptr}},
        {0x38, {HT_NEON_RECPE, "vrecpe", Misc::kUnsigned32, Misc::kSame, nullptr}},
        {0x39, {HT_NEON_RSQRTE, "vrsqrte", Misc::kUnsigned32, Misc::kSame, nullptr}},
        {0x3A, {HT_NEON_FRECPE, "vrecpe", Misc::kF, Misc::kSame, nullptr}},
        {0x3B, {HT_NEON_FRSQRTE, "vrsqrte", Misc::kF, Misc::kSame, nullptr}},
        {0x3C, {HT_NEON_CVTFS, "vcvt.f32.s32", Misc::kCvt, Misc::kSame, nullptr}},
        {0x3D, {HT_NEON_CVTFU, "vcvt.f32.u32", Misc::kCvt, Misc::kSame, nullptr}},
        {0x3E, {HT_NEON_CVTSF, "vcvt.s32.f32", Misc::kCvt, Misc::kSame, nullptr}},
        {0x3F, {HT_NEON_CVTUF, "vcvt.u32.f32", Misc::kCvt, Misc::kSame, nullptr}},
    };
    for (const auto& m : kMisc)
        if (m.code == code) return &m.misc;
    return &kNoMisc;
}

}  // namespace

// The two-register forms of bits 17-16:10-7: reversals, pairwise long additions, counts,
// saturating absolute and negate, compares with zero, absolute value and negate, swaps,
// transposes, unzips and zips, narrowing moves, the widening shift by the element size,
// the estimates, the conversions between single precision and 32-bit integers and those
// between single and half precision.
int Decode_SimdMisc(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const SimdFields f = ReadSimdFields(sim, w);
    const Misc& form = *FindMisc(f.misc);
    if (form.table == kNone32) return 0;
    const u32 z = f.size2;
    if (z == 3) return 0;
    bool qd = f.Q, qm = f.Q;
    u32 kd = 3 - z, km = 3 - z;
    switch (form.shape) {
    case Misc::kSame: break;
    case Misc::kPairLong: kd = 2 - z; break;
    case Misc::kNarrow: qd = false, qm = true, km = 2 - z; break;
    case Misc::kLong: qd = true, qm = false, kd = 2 - z; break;
    case Misc::kWhole: kd = km = 0; break;
    }
    if (!SimdRegister(f.Dd(), qd, kd, &slot->op[0]) || !SimdRegister(f.Dm(), qm, km, &slot->op[1])) return 0;
    return FinishSimd(sim, slot, HandlerTable[form.table + (z << 1 | f.Q)], [&] {
        const bool narrow = form.shape == Misc::kNarrow;
        const u32 bits = narrow ? 16u << z : 8u << z;
        std::string text = narrow && f.Q && form.qName ? form.qName : form.name;
        switch (form.type) {
        case Misc::kS: text += (form.table == HT_NEON_QMOVN && f.Q ? ".u" : ".s") + std::to_string(bits); break;
        case Misc::kU: text += ".u" + std::to_string(bits); break;
        case Misc::kI: text += (narrow && f.Q ? ".s" : ".i") + std::to_string(bits); break;
        case Misc::kSize: text += "." + std::to_string(bits); break;
        case Misc::kF: text += ".f32"; break;
        case Misc::kUnsigned32: text += ".u32"; break;
        case Misc::kNone: case Misc::kCvt: break;
        }
        text += " " + SimdOperandText(0, qd, kd) + ", " + SimdOperandText(1, qm, km);
        if (form.table == HT_NEON_SHLLMAX) text += ", #" + std::to_string(8u << z);
        if (f.misc >= 0x10 && f.misc <= 0x1C && f.misc != 0x15 && f.misc != 0x17 && f.misc != 0x16) text += ", #0";
        return text;
    });
}

// ---- Three registers of different lengths, and by scalar -----------------------------------

namespace {

struct LongForm {
    u32 table;
    const char* names[2];  // by U (the narrowing forms: rounding)
    enum Shape : u8 { kLong, kWide, kNarrow } shape;
    enum Type : u8 { kSU, kI, kS, kP } type;
};

const LongForm kLongForms[15] = {
    {HT_NEON_ADDL, {"vaddl", "vaddl"}, LongForm::kLong, LongForm::kSU},
    {HT_NEON_ADDW, {"vaddw", "vaddw"}, LongForm::kWide, LongForm::kSU},
    {HT_NEON_SUBL, {"vsubl", "vsubl"}, LongForm::kLong, LongForm::kSU},
    {HT_NEON_SUBW, {"vsubw", "vsubw"}, LongForm::kWide, LongForm::kSU},
    {HT_NEON_ADDHN, {"vaddhn", "vraddhn"}, LongForm::kNarrow, LongForm::kI},
    {HT_NEON_ABAL, {"vabal", "vabal"}, LongForm::kLong, LongForm::kSU},
    {HT_NEON_SUBHN, {"vsubhn", "vrsubhn"}, LongForm::kNarrow, LongForm::kI},
    {HT_NEON_ABDL, {"vabdl", "vabdl"}, LongForm::kLong, LongForm::kSU},
    {HT_NEON_MLAL, {"vmlal", "vmlal"}, LongForm::kLong, LongForm::kSU},
    {HT_NEON_QDMLAL, {"vqdmlal", nullptr}, LongForm::kLong, LongForm::kS},
    {HT_NEON_MLSL, {"vmlsl", "vmlsl"}, LongForm::kLong, LongForm::kSU},
    {HT_NEON_QDMLSL, {"vqdmlsl", nullptr}, LongForm::kLong, LongForm::kS},
    {HT_NEON_MULL, {"vmull", "vmull"}, LongForm::kLong, LongForm::kSU},
    {HT_NEON_QDMULL, {"vqdmull", nullptr}, LongForm::kLong, LongForm::kS},
    {HT_NEON_PMULL, {"vmull", nullptr}, LongForm::kLong, LongForm::kP},
};

std::string TypeText(LongForm::Type type, u32 U, u32 bits) {
    switch (type) {
    case LongForm::kSU: return (U ? ".u" : ".s") + std::to_string(bits);
    case LongForm::kI: return ".i" + std::to_string(bits);
    case LongForm::kS: return ".s" + std::to_string(bits);
    case LongForm::kP: return ".p" + std::to_string(bits);
    }
    return "";
}

}  // namespace

// VADDL ... VMULL, VQDMULL and the polynomial VMULL: a Q destination of long elements from
// D sources (the wide forms: a Q first source), or a D destination of narrow elements from
// Q sources (VADDHN, VSUBHN and their rounding forms).
int Decode_SimdThreeDiff(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const SimdFields f = ReadSimdFields(sim, w);
    if (f.opc > 14 || f.size == 3) return 0;
    const LongForm& form = kLongForms[f.opc];
    const u32 z = f.size;
    const bool narrow = form.shape == LongForm::kNarrow, wide = form.shape == LongForm::kWide;
    const u32 kd = narrow ? 3 - z : 2 - z, kn = narrow || wide ? 2 - z : 3 - z, km = narrow ? 2 - z : 3 - z;
    if (!SimdRegister(f.Dd(), !narrow, kd, &slot->op[0]) || !SimdRegister(f.Dn(), narrow || wide, kn, &slot->op[1]) ||
        !SimdRegister(f.Dm(), narrow, km, &slot->op[2]))
        return 0;
    return FinishSimd(sim, slot, HandlerTable[form.table + (f.U << 3 | z << 1)], [&] {
        const char* name = form.names[f.U] ? form.names[f.U] : form.names[0];
        return std::string(name) + TypeText(form.type, f.U, narrow ? 16u << z : 8u << z) + " " +
               SimdOperandText(0, !narrow, kd) + ", " + SimdOperandText(1, narrow || wide, kn) + ", " +
               SimdOperandText(2, narrow, km);
    });
}

namespace {

struct ScalarForm {
    u32 table;
    const char* name;
    bool isLong, isFloat;
    LongForm::Type type;
};

// By opcode bits 11-8; empty entries are the half-precision forms or no form.
const ScalarForm kScalarForms[16] = {
    {HT_NEON_MLA_SC, "vmla", false, false, LongForm::kI},
    {HT_NEON_FMLA_SC, "vmla", false, true, LongForm::kI},
    {HT_NEON_MLAL_SC, "vmlal", true, false, LongForm::kSU},
    {HT_NEON_QDMLAL_SC, "vqdmlal", true, false, LongForm::kS},
    {HT_NEON_MLS_SC, "vmls", false, false, LongForm::kI},
    {HT_NEON_FMLS_SC, "vmls", false, true, LongForm::kI},
    {HT_NEON_MLSL_SC, "vmlsl", true, false, LongForm::kSU},
    {HT_NEON_QDMLSL_SC, "vqdmlsl", true, false, LongForm::kS},
    {HT_NEON_MUL_SC, "vmul", false, false, LongForm::kI},
    {HT_NEON_FMUL_SC, "vmul", false, true, LongForm::kI},
    {HT_NEON_MULL_SC, "vmull", true, false, LongForm::kSU},
    {HT_NEON_QDMULL_SC, "vqdmull", true, false, LongForm::kS},
    {HT_NEON_QDMULH_SC, "vqdmulh", false, false, LongForm::kS},
    {HT_NEON_QRDMULH_SC, "vqrdmulh", false, false, LongForm::kS},
    {kNone32, nullptr, false, false, LongForm::kI},
    {kNone32, nullptr, false, false, LongForm::kI},
};

}  // namespace

// The multiplies by a scalar: the scalar is D0-D7 [0-3] for 16-bit elements, D0-D15 [0-1]
// for 32-bit ones; bit 24 (U) is Q for the same-size forms and the signedness of the long
// ones.
int Decode_SimdScalar(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const SimdFields f = ReadSimdFields(sim, w);
    const ScalarForm& form = kScalarForms[f.opc];
    if (form.table == kNone32 || f.size == 0 || f.size == 3) return 0;
    if (form.isFloat && f.size != 2) return 0;
    const u32 z = f.size;
    const u32 scalarReg = z == 1 ? f.Vm & 7 : f.Vm;
    const u32 lane = z == 1 ? (f.M << 1 | f.Vm >> 3) : f.M;
    const bool q = form.isLong ? false : f.U != 0;
    const u32 kd = form.isLong ? 2 - z : 3 - z, kn = 3 - z;
    if (!SimdRegister(f.Dd(), form.isLong || q, kd, &slot->op[0]) || !SimdRegister(f.Dn(), q, kn, &slot->op[1]))
        return 0;
    slot->op[2] = SimdScaled(scalarReg, 3 - z);
    slot->imm = lane;
    const u32 index = form.isLong ? (f.U << 3 | z << 1) : (z << 1 | (q ? 1 : 0));
    return FinishSimd(sim, slot, HandlerTable[form.table + index], [&] {
        std::string text = form.name;
        text += form.isFloat ? std::string(".f32") : TypeText(form.type, f.U, 8u << z);
        return text + " " + SimdOperandText(0, form.isLong || q, kd) + ", " + SimdOperandText(1, q, kn) + ", D" +
               std::to_string(scalarReg) + "[" + std::to_string(lane) + "]";
    });
}

// VEXT: the byte offset imm4 (a Q form's must be below 16, a D form's below 8).
int Decode_SimdExt(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const SimdFields f = ReadSimdFields(sim, w);
    const u32 offset = f.opc;
    if (!f.Q && offset > 7) return 0;
    if (!SimdRegister(f.Dd(), f.Q, 0, &slot->op[0]) || !SimdRegister(f.Dn(), f.Q, 0, &slot->op[1]) ||
        !SimdRegister(f.Dm(), f.Q, 0, &slot->op[2]))
        return 0;
    slot->imm = offset;
    return FinishSimd(sim, slot, HandlerTable[HT_NEON_EXT + f.Q], [&] {
        // Shown with the widest element size the byte offset is a multiple of.
        u32 bytes = f.Q ? 8 : 4;
        while (offset % bytes) bytes /= 2;
        return "vext." + std::to_string(8 * bytes) + " " + SimdOperandText(0, f.Q, 0) + ", " +
               SimdOperandText(1, f.Q, 0) + ", " + SimdOperandText(2, f.Q, 0) + ", #" + std::to_string(offset / bytes);
    });
}

// VTBL and VTBX: a list of 1 to 4 registers from N:Vn (bits 9-8 the length minus one, bit
// 6 VTBX); a list past D31 is unpredictable and refused.
int Decode_SimdTable(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const SimdFields f = ReadSimdFields(sim, w);
    const u32 regs = (f.opc & 3) + 1, extend = f.Q;
    if (f.Dn() + regs > 32) return 0;
    slot->op[0] = static_cast<u8>(f.Dd());
    slot->op[1] = static_cast<u8>(f.Dn());
    slot->op[2] = static_cast<u8>(f.Dm());
    slot->imm = regs;
    return FinishSimd(sim, slot, HandlerTable[HT_NEON_TABLE + (extend << 3)], [&] {
        std::string list;
        for (u32 r = 0; r < regs; ++r) list += (r ? ", D" : "D") + std::to_string(f.Dn() + r);
        return std::string(extend ? "vtbx.8 " : "vtbl.8 ") + "D" + std::to_string(f.Dd()) + ", {" + list + "}, D" +
               std::to_string(f.Dm());
    });
}

// VDUP (scalar): imm4 (bits 19-16) gives the size by its lowest set bit and the lane above it.
int Decode_SimdDupLane(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    const SimdFields f = ReadSimdFields(sim, w);
    const u32 imm4 = f.Vn;
    u32 z, lane;
    if (imm4 & 1)
        z = 0, lane = imm4 >> 1;
    else if (imm4 & 2)
        z = 1, lane = imm4 >> 2;
    else if (imm4 & 4)
        z = 2, lane = imm4 >> 3;
    else
        return 0;
    if (!SimdRegister(f.Dd(), f.Q, 3 - z, &slot->op[0])) return 0;
    slot->op[1] = SimdScaled(f.Dm(), 3 - z);
    slot->imm = lane;
    return FinishSimd(sim, slot, HandlerTable[HT_NEON_DUPLANE + (z << 1 | f.Q)], [&] {
        return "vdup." + std::to_string(8u << z) + " " + SimdOperandText(0, f.Q, 3 - z) + ", D" +
               std::to_string(f.Dm()) + "[" + std::to_string(lane) + "]";
    });
}
