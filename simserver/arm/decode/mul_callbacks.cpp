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
    return FinishEntry(sim, slot, s ? f.tableS : f.table, c, s ? f.formatS : f.format);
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
    return FinishEntry(sim, slot, HT_MUL16, c, "mul%c %0r, %1r, %2r");
}

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "mul_callbacks_rows.inc"
