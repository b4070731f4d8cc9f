#pragma once
/// Bodies of the extend, extend-and-add, bit-field extract, reversal and count-leading-
/// zeros handlers, with the alias templates that handler_table.tbl names. (BFI and BFC run
/// on the data-processing members: dp_bodies.h.)
///
/// Slot fields: op[0] Rd; op[1] the source (Rm for the extends, reversals and CLZ, Rn for
/// the extend-and-add and bit-field forms); op[2] Rm of the extend-and-add forms, or the
/// left shift of SBFX and UBFX, whose right shift is op[3]; `imm` the rotation in bits
/// (0, 8, 16 or 24) of the extends.

#include "handler_frame.h"

namespace armexec {

/// What an extend takes from the rotated source: a byte or a halfword, signed or not, or
/// bytes 0 and 2 into two halfwords.
enum ExtendKind : int { X_SXTB, X_SXTH, X_UXTB, X_UXTH, X_SXTB16, X_UXTB16 };

template <int Kind>
ARMEXEC_INLINE u32 Extend(u32 v) {
    if constexpr (Kind == X_SXTB) return static_cast<u32>(static_cast<s32>(static_cast<s8>(v)));
    if constexpr (Kind == X_SXTH) return static_cast<u32>(static_cast<s32>(static_cast<s16>(v)));
    if constexpr (Kind == X_UXTB) return v & 0xFF;
    if constexpr (Kind == X_UXTH) return v & 0xFFFF;
    if constexpr (Kind == X_SXTB16)
        return (static_cast<u32>(static_cast<s32>(static_cast<s8>(v))) & 0xFFFF) |
               static_cast<u32>(static_cast<s32>(static_cast<s8>(v >> 16))) << 16;
    if constexpr (Kind == X_UXTB16) return v & 0x00FF00FFu;
}

/// Rd = extend(Rm rotated by `imm`), or without the rotation when Rotated is false; with
/// Add, Rd = Rn + that value (per halfword for the two-lane kinds).
template <int Kind, bool Rotated, bool Add>
struct ExtendBody {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 src = a->r[s->op[Add ? 2 : 1]];
        const u32 x = Extend<Kind>(Rotated ? RotateRight(src, s->imm) : src);
        u32 r = x;
        if constexpr (Add) {
            const u32 n = a->r[s->op[1]];
            if constexpr (Kind == X_SXTB16 || Kind == X_UXTB16)
                r = ((n + x) & 0xFFFF) | (((n >> 16) + (x >> 16)) << 16);
            else
                r = n + x;
        }
        a->r[s->op[0]] = r;
        return Continue<Len>(a, s);
    }
};

/// SBFX, UBFX: (Rn << op[2]) >> op[3], arithmetic when Signed. Both shifts are 0 to 31.
template <bool Signed>
struct FieldExtract {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 x = a->r[s->op[1]] << (s->op[2] & 31);
        const u32 sh = s->op[3] & 31;
        a->r[s->op[0]] = Signed ? static_cast<u32>(static_cast<s32>(x) >> sh) : x >> sh;
        return Continue<Len>(a, s);
    }
};

enum ReverseKind : int { R_RBIT, R_REV, R_REV16, R_REVSH, R_CLZ };

ARMEXEC_INLINE u32 ReverseBits(u32 x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(x);
}

template <int Kind>
struct Reverse {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 x = a->r[s->op[1]];
        u32 r = 0;
        if constexpr (Kind == R_RBIT) r = ReverseBits(x);
        if constexpr (Kind == R_REV) r = __builtin_bswap32(x);
        if constexpr (Kind == R_REV16) r = ((x & 0x00FF00FFu) << 8) | ((x >> 8) & 0x00FF00FFu);
        if constexpr (Kind == R_REVSH)
            r = static_cast<u32>(static_cast<s32>(static_cast<s16>(((x & 0xFF) << 8) | ((x >> 8) & 0xFF))));
        if constexpr (Kind == R_CLZ) r = x ? static_cast<u32>(__builtin_clz(x)) : 32u;
        a->r[s->op[0]] = r;
        return Continue<Len>(a, s);
    }
};

// ---- Members, as handler_table.tbl names them ----------------------------------------

template <int Kind, int Rotated, int C, int L = 4>
using ExtendH = Handler<ExtendBody<Kind, Rotated != 0, false>, C, L>;
template <int Kind, int C>
using ExtendAddH = Handler<ExtendBody<Kind, true, true>, C, 4>;
template <int Signed, int C>
using FieldExtractH = Handler<FieldExtract<Signed != 0>, C, 4>;
template <int Kind, int C, int L = 4>
using ReverseH = Handler<Reverse<Kind>, C, L>;

}  // namespace armexec
