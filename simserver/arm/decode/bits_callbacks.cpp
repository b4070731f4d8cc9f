// Decode callbacks of the extends, extend-and-adds, bit-field forms, reversals and CLZ,
// A32, 32-bit Thumb and 16-bit Thumb (handlers: exec/bits_bodies.h; BFI and BFC run on the
// data-processing members). Every constant the handlers need is computed here: the
// rotation in bits, the field mask of BFI and BFC, the two shifts of SBFX and UBFX.

#include "arith_decode.h"
#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

namespace {

using arithdecode::Finish;
using arithdecode::Isa;
using arithdecode::StoreRegisters;

constexpr Isa A = Isa::A32;
constexpr Isa T = Isa::T32;

struct ExtendForm {
    u32 table;
    u32 tableRotated;  ///< the same as `table` for the forms that always rotate
    const char* format;
    const char* formatRotated;
};

const ExtendForm kExtSxtb{HT_SXTB, HT_SXTB_ROR, "sxtb%c %0r, %1r", "sxtb%c %0r, %1r, ROR #%I"};
const ExtendForm kExtSxth{HT_SXTH, HT_SXTH_ROR, "sxth%c %0r, %1r", "sxth%c %0r, %1r, ROR #%I"};
const ExtendForm kExtUxtb{HT_UXTB, HT_UXTB_ROR, "uxtb%c %0r, %1r", "uxtb%c %0r, %1r, ROR #%I"};
const ExtendForm kExtUxth{HT_UXTH, HT_UXTH_ROR, "uxth%c %0r, %1r", "uxth%c %0r, %1r, ROR #%I"};
const ExtendForm kExtSxtb16{HT_SXTB16, HT_SXTB16, "sxtb16%c %0r, %1r", "sxtb16%c %0r, %1r, ROR #%I"};
const ExtendForm kExtUxtb16{HT_UXTB16, HT_UXTB16, "uxtb16%c %0r, %1r", "uxtb16%c %0r, %1r, ROR #%I"};
const ExtendForm kExtSxtab{HT_SXTAB, HT_SXTAB, "sxtab%c %0r, %1r, %2r", "sxtab%c %0r, %1r, %2r, ROR #%I"};
const ExtendForm kExtSxtah{HT_SXTAH, HT_SXTAH, "sxtah%c %0r, %1r, %2r", "sxtah%c %0r, %1r, %2r, ROR #%I"};
const ExtendForm kExtSxtab16{HT_SXTAB16, HT_SXTAB16, "sxtab16%c %0r, %1r, %2r", "sxtab16%c %0r, %1r, %2r, ROR #%I"};
const ExtendForm kExtUxtab{HT_UXTAB, HT_UXTAB, "uxtab%c %0r, %1r, %2r", "uxtab%c %0r, %1r, %2r, ROR #%I"};
const ExtendForm kExtUxtah{HT_UXTAH, HT_UXTAH, "uxtah%c %0r, %1r, %2r", "uxtah%c %0r, %1r, %2r, ROR #%I"};
const ExtendForm kExtUxtab16{HT_UXTAB16, HT_UXTAB16, "uxtab16%c %0r, %1r, %2r", "uxtab16%c %0r, %1r, %2r, ROR #%I"};

int FinishExtend(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, const ExtendForm& f, u32 rotate) {
    slot->imm = rotate * 8;
    return Finish(sim, slot, w, isa, rotate ? f.tableRotated : f.table, rotate ? f.formatRotated : f.format);
}

// SXTB Rd, Rm {, ROR #n} and the like. Thumb bit 6 must be 0 (1 is unpredictable).
int ExtendWord(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, const ExtendForm& f) {
    if (isa == Isa::A32) {
        using namespace field::a32;
        if (!StoreRegisters(slot, isa, {Rd(w), Rm(w)})) return 0;
        return FinishExtend(sim, slot, w, isa, f, rotate(w));
    }
    using namespace field::t32;
    if (extSbz(w) || !StoreRegisters(slot, isa, {Rd(w), Rm(w)})) return 0;
    return FinishExtend(sim, slot, w, isa, f, rotate(w));
}

// SXTAB Rd, Rn, Rm {, ROR #n} and the like.
int ExtendAdd(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, const ExtendForm& f) {
    if (isa == Isa::A32) {
        using namespace field::a32;
        if (!StoreRegisters(slot, isa, {Rd(w), Rn(w), Rm(w)})) return 0;
        return FinishExtend(sim, slot, w, isa, f, rotate(w));
    }
    using namespace field::t32;
    if (extSbz(w) || !StoreRegisters(slot, isa, {Rd(w), Rn(w), Rm(w)})) return 0;
    return FinishExtend(sim, slot, w, isa, f, rotate(w));
}

// The 16-bit extends and reversals: Rd 2-0, Rm 5-3, any low register.
int Sixteen(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    slot->op[0] = static_cast<u8>(field::t16::r0(w));
    slot->op[1] = static_cast<u8>(field::t16::r3(w));
    const int c = TakeItCondition(sim, slot);
    return FinishEntry(sim, slot, table, c, format);
}

// A32 RBIT, REV, REV16, REVSH, CLZ Rd, Rm: R15 refused, and R13 too for REV.
int ReverseA32(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format, bool noSp) {
    using namespace field::a32;
    if (noSp && (Rd(w) == 13 || Rm(w) == 13)) return 0;
    if (!StoreRegisters(slot, A, {Rd(w), Rm(w)})) return 0;
    return Finish(sim, slot, w, A, table, format);
}

// Thumb twins: Rm stands twice in the encoding (19-16 and 3-0); the copies must agree.
int ReverseT32(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* format) {
    using namespace field::t32;
    if (Rn(w) != Rm(w)) return 0;
    if (!StoreRegisters(slot, T, {Rd(w), Rm(w), Rn(w)})) return 0;
    return Finish(sim, slot, w, T, table, format);
}

// The bit-field forms: Rd, Rn, lsb and msb (BFC, BFI) or width - 1 (SBFX, UBFX).
struct BitField {
    u32 rd, rn, lsb, top;
};

BitField FieldsOf(u32 w, Isa isa) {
    if (isa == Isa::A32) {
        using namespace field::a32;
        return {Rd(w), Rm(w), imm5(w), msb(w)};
    }
    using namespace field::t32;
    return {Rd(w), Rn(w), imm5(w), msb(w)};
}

// BFI Rd, Rn, #lsb, #width: the mask in `imm`, the lsb in op[2], lsb and width for the text.
// BFC (Insert false) clears the field: the AND-immediate members with the complemented mask.
int BitFieldInsert(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, bool insert) {
    const BitField f = FieldsOf(w, isa);
    if (f.top < f.lsb) return 0;
    if (!StoreRegisters(slot, isa, {f.rd, insert ? f.rn : f.rd})) return 0;
    const u32 mask = (0xFFFFFFFFu >> (31 - f.top)) & ~((1u << f.lsb) - 1);
    slot->link.b[0] = static_cast<u8>(f.lsb);
    slot->link.b[1] = static_cast<u8>(f.top - f.lsb + 1);
    slot->immCarry = 0;
    if (!insert) {
        slot->imm = ~mask;
        return Finish(sim, slot, w, isa, HT_AND_IMM, "bfc%c %0r, %B");
    }
    slot->op[2] = static_cast<u8>(f.lsb);
    slot->imm = mask;
    return Finish(sim, slot, w, isa, HT_BFI, "bfi%c %0r, %1r, %B");
}

// SBFX, UBFX Rd, Rn, #lsb, #width: (Rn << (32 - lsb - width)) >> (32 - width).
int BitFieldExtract(ARM32Simulator* sim, DecodedSlot* slot, u32 w, Isa isa, bool isSigned) {
    const BitField f = FieldsOf(w, isa);
    const u32 width = f.top + 1;
    if (f.lsb + width > 32) return 0;
    if (isa == Isa::T32 && field::t32::bfxSbz(w) != 0) return 0;  // bits 26 and 5 must be 0
    if (!StoreRegisters(slot, isa, {f.rd, f.rn})) return 0;
    slot->op[2] = static_cast<u8>(32 - f.lsb - width);
    slot->op[3] = static_cast<u8>(32 - width);
    slot->link.b[0] = static_cast<u8>(f.lsb);
    slot->link.b[1] = static_cast<u8>(width);
    return Finish(sim, slot, w, isa, isSigned ? HT_SBFX : HT_UBFX, isSigned ? "sbfx%c %0r, %1r, %B" : "ubfx%c %0r, %1r, %B");
}

}  // namespace

// The callbacks of the rows that call the shapes above: the generator writes them.
#include "bits_callbacks_rows.inc"
