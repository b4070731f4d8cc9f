// Decode callbacks of the multiplies and divides, A32, 32-bit Thumb and 16-bit MUL.
//
// The two 32-bit instruction sets put the registers in different fields, but the
// callbacks store them by role (exec/mul_bodies.h), so a form and its Thumb twin share one
// sub-table and one format. A32 refuses R15 in every register field, 32-bit Thumb R13 and
// R15. The A32 S bit selects the flag-setting sub-tables of MUL, MLA, SMULL, UMULL, SMLAL
// and UMLAL; every flag-setting form sets its flags (none is decoded as its plain twin).

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "arith_decode.h"
#include "decode_support.h"

namespace {

using arithdecode::Isa;
using arithdecode::Refused;

/// Register shapes: three registers, three and an accumulator, or a 64-bit result.
enum Shape { THREE, ACCUMULATE, LONG };

struct MulForm {
    Shape shape;
    u32 table;
    u32 tableS;  ///< flag-setting sub-table for the A32 S bit; 0 when the form has none
    const char* format;
    const char* formatS;
    bool distinctHalves;  ///< long forms that refuse RdLo = RdHi
};

int Multiply(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, const MulForm& f) {
    u32 r[4];  // slot order: Rd Rn Rm Ra, or RdLo RdHi Rn Rm
    if (isa == Isa::A32) {
        using namespace field::a32;
        if (f.shape == LONG) r[0] = mulRa(w), r[1] = mulRd(w), r[2] = mulRn(w), r[3] = mulRm(w);
        else r[0] = mulRd(w), r[1] = mulRn(w), r[2] = mulRm(w), r[3] = mulRa(w);
    } else {
        using namespace field::t32;
        if (f.shape == LONG) r[0] = RdLo(w), r[1] = RdHi(w), r[2] = Rn(w), r[3] = Rm(w);
        else r[0] = Rd(w), r[1] = Rn(w), r[2] = Rm(w), r[3] = Ra(w);
    }
    const int count = f.shape == THREE ? 3 : 4;
    for (int i = 0; i < count; ++i) {
        if (Refused(isa, r[i])) return 0;
        slot->op[i] = static_cast<u8>(r[i]);
    }
    if (f.shape == LONG && f.distinctHalves && r[0] == r[1]) return 0;
    const bool s = isa == Isa::A32 && f.tableS != 0 && field::a32::S(w);
    const int c = arithdecode::Condition(sim, slot, w, isa);
    if (c < 0) return 0;
    InstallEntry(slot, s ? f.tableS : f.table, static_cast<u32>(c));
    SetFormat(sim, slot, s ? f.formatS : f.format);
    return 1;
}

const MulForm kMul{THREE, HT_MUL, HT_MUL_S, "mul%c %0r, %1r, %2r", "muls%c %0r, %1r, %2r", false};
const MulForm kMla{ACCUMULATE, HT_MLA, HT_MLA_S, "mla%c %0r, %1r, %2r, %3r", "mlas%c %0r, %1r, %2r, %3r", false};
const MulForm kMls{ACCUMULATE, HT_MLS, 0, "mls%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSdiv{THREE, HT_SDIV, 0, "sdiv%c %0r, %1r, %2r", nullptr, false};
const MulForm kUdiv{THREE, HT_UDIV, 0, "udiv%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmull{LONG, HT_SMULL, HT_SMULL_S, "smull%c %0r, %1r, %2r, %3r", "smulls%c %0r, %1r, %2r, %3r", true};
const MulForm kUmull{LONG, HT_UMULL, HT_UMULL_S, "umull%c %0r, %1r, %2r, %3r", "umulls%c %0r, %1r, %2r, %3r", true};
const MulForm kSmlal{LONG, HT_SMLAL, HT_SMLAL_S, "smlal%c %0r, %1r, %2r, %3r", "smlals%c %0r, %1r, %2r, %3r", true};
const MulForm kUmlal{LONG, HT_UMLAL, HT_UMLAL_S, "umlal%c %0r, %1r, %2r, %3r", "umlals%c %0r, %1r, %2r, %3r", true};
const MulForm kUmaal{LONG, HT_UMAAL, 0, "umaal%c %0r, %1r, %2r, %3r", nullptr, true};
const MulForm kSmlalbb{LONG, HT_SMLALBB, 0, "smlalbb%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmlalbt{LONG, HT_SMLALBT, 0, "smlalbt%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmlaltb{LONG, HT_SMLALTB, 0, "smlaltb%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmlaltt{LONG, HT_SMLALTT, 0, "smlaltt%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmlald{LONG, HT_SMLALD, 0, "smlald%c %0r, %1r, %2r, %3r", nullptr, true};
const MulForm kSmlaldx{LONG, HT_SMLALDX, 0, "smlaldx%c %0r, %1r, %2r, %3r", nullptr, true};
const MulForm kSmlsld{LONG, HT_SMLSLD, 0, "smlsld%c %0r, %1r, %2r, %3r", nullptr, true};
const MulForm kSmlsldx{LONG, HT_SMLSLDX, 0, "smlsldx%c %0r, %1r, %2r, %3r", nullptr, true};
const MulForm kSmulbb{THREE, HT_SMULBB, 0, "smulbb%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmulbt{THREE, HT_SMULBT, 0, "smulbt%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmultb{THREE, HT_SMULTB, 0, "smultb%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmultt{THREE, HT_SMULTT, 0, "smultt%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmlabb{ACCUMULATE, HT_SMLABB, 0, "smlabb%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmlabt{ACCUMULATE, HT_SMLABT, 0, "smlabt%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmlatb{ACCUMULATE, HT_SMLATB, 0, "smlatb%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmlatt{ACCUMULATE, HT_SMLATT, 0, "smlatt%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmulwb{THREE, HT_SMULWB, 0, "smulwb%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmulwt{THREE, HT_SMULWT, 0, "smulwt%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmlawb{ACCUMULATE, HT_SMLAWB, 0, "smlawb%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmlawt{ACCUMULATE, HT_SMLAWT, 0, "smlawt%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmuad{THREE, HT_SMUAD, 0, "smuad%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmuadx{THREE, HT_SMUADX, 0, "smuadx%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmusd{THREE, HT_SMUSD, 0, "smusd%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmusdx{THREE, HT_SMUSDX, 0, "smusdx%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmlad{ACCUMULATE, HT_SMLAD, 0, "smlad%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmladx{ACCUMULATE, HT_SMLADX, 0, "smladx%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmlsd{ACCUMULATE, HT_SMLSD, 0, "smlsd%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmlsdx{ACCUMULATE, HT_SMLSDX, 0, "smlsdx%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmmul{THREE, HT_SMMUL, 0, "smmul%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmmulr{THREE, HT_SMMUL, 0, "smmulr%c %0r, %1r, %2r", nullptr, false};
const MulForm kSmmla{ACCUMULATE, HT_SMMLA, 0, "smmla%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmmlar{ACCUMULATE, HT_SMMLAR, 0, "smmlar%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmmls{ACCUMULATE, HT_SMMLS, 0, "smmls%c %0r, %1r, %2r, %3r", nullptr, false};
const MulForm kSmmlsr{ACCUMULATE, HT_SMMLSR, 0, "smmlsr%c %0r, %1r, %2r, %3r", nullptr, false};

// SMMUL and SMMULR share their members; the rounding constant travels in `imm`.
int Smmul(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, bool round) {
    slot->imm = round ? 0x80000000u : 0u;
    return Multiply(sim, slot, w, isa, round ? kSmmulr : kSmmul);
}

// A32 SMULxy, SMULWB and SMULWT: bits 15-12 (Ra of their accumulating twins) must be 0.
int SmulA32(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const MulForm& f) {
    if (field::a32::mulRa(w) != 0) return 0;
    return Multiply(sim, slot, w, Isa::A32, f);
}

constexpr Isa kMulA32 = Isa::A32;
constexpr Isa kMulT32 = Isa::T32;

}  // namespace

int Decode_MUL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kMul); }
int Decode_MLA(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kMla); }
int Decode_MLS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kMls); }
int Decode_SDIV(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSdiv); }
int Decode_UDIV(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kUdiv); }
int Decode_SMULL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmull); }
int Decode_UMULL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kUmull); }
int Decode_SMLAL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlal); }
int Decode_UMLAL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kUmlal); }
int Decode_UMAAL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kUmaal); }
int Decode_SMLALBB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlalbb); }
int Decode_SMLALBT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlalbt); }
int Decode_SMLALTB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlaltb); }
int Decode_SMLALTT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlaltt); }
int Decode_SMLALD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlald); }
int Decode_SMLALDX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlaldx); }
int Decode_SMLSLD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlsld); }
int Decode_SMLSLDX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlsldx); }
int Decode_SMULBB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SmulA32(sim, slot, w, kSmulbb); }
int Decode_SMULBT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SmulA32(sim, slot, w, kSmulbt); }
int Decode_SMULTB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SmulA32(sim, slot, w, kSmultb); }
int Decode_SMULTT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SmulA32(sim, slot, w, kSmultt); }
int Decode_SMLABB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlabb); }
int Decode_SMLABT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlabt); }
int Decode_SMLATB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlatb); }
int Decode_SMLATT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlatt); }
int Decode_SMULWB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SmulA32(sim, slot, w, kSmulwb); }
int Decode_SMULWT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return SmulA32(sim, slot, w, kSmulwt); }
int Decode_SMLAWB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlawb); }
int Decode_SMLAWT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlawt); }
int Decode_SMUAD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmuad); }
int Decode_SMUADX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmuadx); }
int Decode_SMUSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmusd); }
int Decode_SMUSDX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmusdx); }
int Decode_SMLAD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlad); }
int Decode_SMLADX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmladx); }
int Decode_SMLSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlsd); }
int Decode_SMLSDX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmlsdx); }
int Decode_SMMUL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Smmul(sim, slot, w, kMulA32, false); }
int Decode_SMMULR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Smmul(sim, slot, w, kMulA32, true); }
int Decode_SMMLA(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmmla); }
int Decode_SMMLAR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmmlar); }
int Decode_SMMLS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmmls); }
int Decode_SMMLSR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulA32, kSmmlsr); }

int Decode_t2MUL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kMul); }
int Decode_t2MLA(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kMla); }
int Decode_t2MLS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kMls); }
int Decode_t2SDIV(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSdiv); }
int Decode_t2UDIV(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kUdiv); }
int Decode_t2SMULL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmull); }
int Decode_t2UMULL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kUmull); }
int Decode_t2SMLAL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlal); }
int Decode_t2UMLAL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kUmlal); }
int Decode_t2UMAAL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kUmaal); }
int Decode_t2SMLALBB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlalbb); }
int Decode_t2SMLALBT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlalbt); }
int Decode_t2SMLALTB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlaltb); }
int Decode_t2SMLALTT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlaltt); }
int Decode_t2SMLALD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlald); }
int Decode_t2SMLALDX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlaldx); }
int Decode_t2SMLSLD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlsld); }
int Decode_t2SMLSLDX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlsldx); }
int Decode_t2SMULBB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmulbb); }
int Decode_t2SMULBT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmulbt); }
int Decode_t2SMULTB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmultb); }
int Decode_t2SMULTT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmultt); }
int Decode_t2SMLABB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlabb); }
int Decode_t2SMLABT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlabt); }
int Decode_t2SMLATB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlatb); }
int Decode_t2SMLATT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlatt); }
int Decode_t2SMULWB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmulwb); }
int Decode_t2SMULWT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmulwt); }
int Decode_t2SMLAWB(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlawb); }
int Decode_t2SMLAWT(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlawt); }
int Decode_t2SMUAD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmuad); }
int Decode_t2SMUADX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmuadx); }
int Decode_t2SMUSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmusd); }
int Decode_t2SMUSDX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmusdx); }
int Decode_t2SMLAD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlad); }
int Decode_t2SMLADX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmladx); }
int Decode_t2SMLSD(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlsd); }
int Decode_t2SMLSDX(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmlsdx); }
int Decode_t2SMMUL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Smmul(sim, slot, w, kMulT32, false); }
int Decode_t2SMMULR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Smmul(sim, slot, w, kMulT32, true); }
int Decode_t2SMMLA(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmmla); }
int Decode_t2SMMLAR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmmlar); }
int Decode_t2SMMLS(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmmls); }
int Decode_t2SMMLSR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return Multiply(sim, slot, w, kMulT32, kSmmlsr); }

// MULS Rdm, Rn, Rdm: sets N and Z outside an IT block, no flags inside one.
int Decode_tMUL(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    using namespace field::t16;
    slot->op[0] = static_cast<u8>(r0(w));
    slot->op[1] = static_cast<u8>(r3(w));
    slot->op[2] = static_cast<u8>(r0(w));
    if (!InItBlock(sim)) {
        slot->handler = HD_MULS16;
        SetFormat(sim, slot, "muls %0r, %1r, %2r");
        return 1;
    }
    const int c = TakeItCondition(sim, slot);
    InstallEntry(slot, HT_MUL16, static_cast<u32>(c));
    SetFormat(sim, slot, "mul%c %0r, %1r, %2r");
    return 1;
}
