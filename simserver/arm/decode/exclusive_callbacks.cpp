// Decode callbacks of the exclusive and ordered accesses of A32 and 32-bit Thumb (LDREX,
// STREX and their byte, halfword and doubleword forms, the acquire and release forms LDA,
// STL, LDAEX, STLEX), CLREX, and the A32 swaps SWP and SWPB.
//
// The acquire and release forms run the handlers of their plain twins: on one simulated
// core there is no ordering to model. The plain LDA and STL forms are the offset loads and
// stores with offset 0.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

// The slot of every form: op[0] Rt, op[3] Rt2 (pairs), op[1] Rn, op[2] the status register
// of the exclusive stores, `imm` the offset.
void Fill(DecodedSlot* slot, u32 rt, u32 rt2, u32 rn, u32 rd, u32 offset) {
    slot->op[0] = static_cast<u8>(rt);
    slot->op[1] = static_cast<u8>(rn);
    slot->op[2] = static_cast<u8>(rd);
    slot->op[3] = static_cast<u8>(rt2);
    slot->imm = offset;
}

// ---- A32 ----------------------------------------------------------------------------------

using namespace field::a32;

// Rt (15:12), [Rn]: LDREX*, LDAEX*, LDA*.
int A32Load(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    if (Rd(w) == 15 || Rn(w) == 15) return 0;
    Fill(slot, Rd(w), 0, Rn(w), 0, 0);
    return FinishA32(sim, slot, w, table, format);
}

// Rt, Rt+1, [Rn]: Rt even and not LR.
int A32LoadPair(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* format) {
    const u32 t = Rd(w);
    if ((t & 1) || t == 14 || Rn(w) == 15) return 0;
    Fill(slot, t, t + 1, Rn(w), 0, 0);
    return FinishA32(sim, slot, w, HT_LDREXD, format);
}

// Rt (3:0), [Rn]: STL*.
int A32StoreRelease(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    if (Rm(w) == 15 || Rn(w) == 15) return 0;
    Fill(slot, Rm(w), 0, Rn(w), 0, 0);
    return FinishA32(sim, slot, w, table, format);
}

// Rd (15:12), Rt (3:0), [Rn]: the status register is none of the others.
int A32StoreExclusive(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    const u32 d = Rd(w), t = Rm(w), n = Rn(w);
    if (d == 15 || t == 15 || n == 15 || d == t || d == n) return 0;
    Fill(slot, t, 0, n, d, 0);
    return FinishA32(sim, slot, w, table, format);
}

// Rd, Rt, Rt+1, [Rn]: Rt even and not LR, the status register none of the others.
int A32StorePair(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* format) {
    const u32 d = Rd(w), t = Rm(w), n = Rn(w);
    if (d == 15 || (t & 1) || t == 14 || n == 15 || d == n || d == t || d == t + 1) return 0;
    Fill(slot, t, t + 1, n, d, 0);
    return FinishA32(sim, slot, w, HT_STREXD, format);
}

// SWP{B} Rt, Rt2, [Rn]: none PC, the base neither of the others.
int A32Swap(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    const u32 t = Rd(w), t2 = Rm(w), n = Rn(w);
    if (t == 15 || t2 == 15 || n == 15 || n == t || n == t2) return 0;
    Fill(slot, t, 0, n, t2, 0);
    return FinishA32(sim, slot, w, table, format);
}

}  // namespace

// CLREX has no condition field: always executed.
int Decode_CLREX(ARM32Simulator* sim, DecodedSlot* slot, u32) {
    return FinishEntry(sim, slot, HT_CLREX, AL_CONDITION, "clrex");
}

// ---- 32-bit Thumb ----------------------------------------------------------------------------

namespace {

namespace t32 = field::t32;

// Rt (15:12), [Rn{, #imm}]: loads and the release stores.
int ThumbSingle(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 offset, u32 table, const char* format) {
    if (IsSpOrPc(t32::Rt(w)) || t32::Rn(w) == 15) return 0;
    Fill(slot, t32::Rt(w), 0, t32::Rn(w), 0, offset);
    return FinishThumb(sim, slot, table, format);
}

// Rt (15:12), Rt2 (11:8), [Rn]: two different registers.
int ThumbLoadPair(ARM32Simulator* sim, DecodedSlot* slot, u32 w, const char* format) {
    const u32 t = t32::Rt(w), t2 = t32::Rd(w);
    if (IsSpOrPc(t) || IsSpOrPc(t2) || t32::Rn(w) == 15 || t == t2) return 0;
    Fill(slot, t, t2, t32::Rn(w), 0, 0);
    return FinishThumb(sim, slot, HT_LDREXD, format);
}

// Rd, Rt (15:12){, Rt2 (11:8)}, [Rn{, #imm}]: the status register none of the others.
int ThumbStoreExclusive(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 d, bool pair, u32 offset, u32 table,
                        const char* format) {
    const u32 t = t32::Rt(w), n = t32::Rn(w);
    const u32 t2 = pair ? t32::Rd(w) : 0;
    if (IsSpOrPc(d) || IsSpOrPc(t) || (pair && IsSpOrPc(t2)) || n == 15 || d == t || d == n || (pair && d == t2)) return 0;
    Fill(slot, t, t2, n, d, offset);
    return FinishThumb(sim, slot, table, format);
}

}  // namespace

int Decode_t2CLREX(ARM32Simulator* sim, DecodedSlot* slot, u32) { return FinishThumb(sim, slot, HT_CLREX, "clrex%c"); }

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "exclusive_callbacks_rows.inc"
