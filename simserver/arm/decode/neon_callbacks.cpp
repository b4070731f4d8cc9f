// Decode callbacks of the Advanced SIMD data-processing forms (A32 and 32-bit Thumb, one
// callback shared by both tables). A callback serves every form of one encoding shape:
// it reads the opcode bits to pick the simd sub-table, and U, the size field and Q to
// pick the form's own member in it; an empty entry is an encoding without a form here.
// Register operands are stored scaled to the element width the member reads.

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
