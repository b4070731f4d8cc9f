#pragma once
/// Bodies of the load and store handlers (single, multiple, PUSH and POP) and the alias
/// templates through which handler_table.tbl names their members. A member is
/// Handler<Body, C, Len> (handler_frame.h), as for data processing.
///
/// Slot fields, single transfers: op[0] Rt, op[1] the base (16, the zero register, for a
/// literal whose absolute address is the offset), op[2] Rm, `imm` the byte offset with its
/// sign applied (immediate forms), the LSL amount (32-bit Thumb register forms) or the
/// A32 shift amount and kind in op[4] and op[5]. Multiple transfers: op[0] the base, op[1]
/// the register count, `imm` the register list.
///
/// Every body makes its one memory call before it writes anything: a faulting access
/// (the memory operation records the halt and throws) leaves every register, the base of
/// a writeback form included, and the PC as they were.

#include "handler_frame.h"

namespace armexec {

/// Addressing of the single transfers: offset, pre-indexed (address and writeback base +
/// offset), post-indexed (address base, writeback base + offset).
enum Index : int { OFFSET, PRE, POST };

/// Access kinds: word, byte, halfword, signed byte, signed halfword.
enum Access : int { WORD, BYTE, HALF, SBYTE, SHALF };

template <int A>
ARMEXEC_INLINE u32 LoadValue(Sim* a, u32 address) {
    if constexpr (A == WORD) return a->read32(a->memoryMap, address);
    if constexpr (A == BYTE) return a->read8(a->memoryMap, address);
    if constexpr (A == HALF) return a->read16(a->memoryMap, address);
    if constexpr (A == SBYTE) return static_cast<u32>(static_cast<s32>(static_cast<s8>(a->read8(a->memoryMap, address))));
    if constexpr (A == SHALF)
        return static_cast<u32>(static_cast<s32>(static_cast<s16>(a->read16(a->memoryMap, address))));
}

template <int A>
ARMEXEC_INLINE void StoreValue(Sim* a, u32 address, u32 v) {
    static_assert(A == WORD || A == BYTE || A == HALF, "stores are word, byte or halfword");
    if constexpr (A == WORD) a->write32(a->memoryMap, address, v);
    if constexpr (A == BYTE) a->write8(a->memoryMap, address, v);
    if constexpr (A == HALF) a->write16(a->memoryMap, address, v);
}

/// A loaded value written to the PC: bit 0 selects the instruction set (every load to
/// the PC interworks), the next slot is the new PC's.
ARMEXEC_INLINE DecodedSlot* LoadToPc(Sim* a, u32 v) {
    a->thumb = static_cast<u8>(v & 1);
    a->pc = v & ~1u;
    return a->GetSlot(a->pc);
}

/// Register op[2] shifted left by the amount in `imm` (32-bit Thumb register forms).
struct RegLsl {
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Get(const Sim* a, const DecodedSlot* s, u32&) {
        return a->r[s->op[2]] << (s->imm & 31);
    }
};

/// The address of a single transfer and the written-back base.
template <class Base, class Off, bool Sub, int I>
ARMEXEC_INLINE void Addresses(const Sim* a, const DecodedSlot* s, u32* address, u32* moved) {
    u32 carry = a->flagC;
    const u32 base = Base::template Get<false>(a, s, carry);
    const u32 offset = Off::template Get<false>(a, s, carry);
    *moved = Sub ? base - offset : base + offset;
    *address = I == POST ? base : *moved;
}

/// Rt (op[0]) = memory; the writeback forms then set the base register op[1] (the decode
/// refuses Rt = Rn for them). ToPc: the value goes to the PC instead.
template <int A, class Base, class Off, bool Sub, int I, bool ToPc>
struct Load {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 address, moved;
        Addresses<Base, Off, Sub, I>(a, s, &address, &moved);
        const u32 v = LoadValue<A>(a, address);
        if constexpr (I != OFFSET) a->r[s->op[1]] = moved;
        if constexpr (ToPc) return LoadToPc(a, v);
        a->r[s->op[0]] = v;
        return Continue<Len>(a, s);
    }
};

/// Memory = Rt (op[0]); the writeback forms then set the base register op[1].
template <int A, class Base, class Off, bool Sub, int I>
struct Store {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 address, moved;
        Addresses<Base, Off, Sub, I>(a, s, &address, &moved);
        StoreValue<A>(a, address, a->r[s->op[0]]);
        if constexpr (I != OFFSET) a->r[s->op[1]] = moved;
        return Continue<Len>(a, s);
    }
};

/// LDM/POP: the listed registers from ascending words at base (Inc, IA) or base - 4n
/// (DB). The words are read into a buffer first, so a fault part-way through the block
/// changes nothing; then the written-back base, then the registers (a base that is also
/// listed takes the loaded word), then the PC when it is listed.
template <bool Inc, bool Wb, bool ToPc>
struct LoadMultiple {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 n = s->op[1];
        const u32 base = a->r[s->op[0]];
        const u32 start = Inc ? base : base - 4 * n;
        u32 words[16];
        a->readWords(a->memoryMap, start, n, words, 0);
        if constexpr (Wb) a->r[s->op[0]] = Inc ? base + 4 * n : base - 4 * n;
        u32 j = 0;
        for (u32 list = s->imm & 0x7FFF; list != 0; list &= list - 1)
            a->r[__builtin_ctz(list)] = words[j++];
        if constexpr (ToPc) return LoadToPc(a, words[n - 1]);
        return Continue<Len>(a, s);
    }
};

/// STM/PUSH: the listed registers to ascending words at base (IA) or base - 4n (DB), then
/// the written-back base. A listed base stores its value before the instruction; a listed
/// PC (A32 only) stores the instruction's address + 8, the value R15 reads as there.
template <bool Inc, bool Wb>
struct StoreMultiple {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 n = s->op[1];
        const u32 base = a->r[s->op[0]];
        const u32 start = Inc ? base : base - 4 * n;
        u32 words[16];
        u32 j = 0;
        for (u32 list = s->imm & 0xFFFF; list != 0; list &= list - 1) {
            const u32 r = static_cast<u32>(__builtin_ctz(list));
            words[j++] = r == 15 ? a->pc + 8 : a->r[r];
        }
        a->writeWords(a->memoryMap, start, n, words, 0);
        if constexpr (Wb) a->r[s->op[0]] = Inc ? base + 4 * n : base - 4 * n;
        return Continue<Len>(a, s);
    }
};

/// LDRD/STRD: Rt (op[0]) and Rt2 (op[3]) from or to the words at the address and the
/// address + 4, each word in the target's byte order (so big-endian cores keep Rt at the
/// lower address too). One block access of two words: it faults on an address that is
/// not word-aligned and on a pair that is not wholly in memory, before anything changes.
template <bool L, int I>
struct Doubleword {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 address, moved;
        Addresses<Reg<1>, Imm, false, I>(a, s, &address, &moved);
        u32 words[2];
        if constexpr (L) {
            a->readWords(a->memoryMap, address, 2, words, 0);
        } else {
            words[0] = a->r[s->op[0]];
            words[1] = a->r[s->op[3]];
            a->writeWords(a->memoryMap, address, 2, words, 0);
        }
        if constexpr (I != OFFSET) a->r[s->op[1]] = moved;
        if constexpr (L) {
            a->r[s->op[0]] = words[0];
            a->r[s->op[3]] = words[1];
        }
        return Continue<Len>(a, s);
    }
};

// ---- Members, as handler_table.tbl names them ----------------------------------------
// C condition code, A access kind, I index (0 offset, 1 pre, 2 post), U 1 add / 0
// subtract, K A32 shift kind, L length in bytes.

/// [Rn, #+/-imm] (the sign is in imm, so the immediate forms always add).
template <int A, int I, int C, int L = 4>
using LdrImm = Handler<Load<A, Reg<1>, Imm, false, I, false>, C, L>;
template <int I, int C>
using LdrImmPc = Handler<Load<WORD, Reg<1>, Imm, false, I, true>, C, 4>;
template <int A, int I, int C, int L = 4>
using StrImm = Handler<Store<A, Reg<1>, Imm, false, I>, C, L>;

/// [Rn, Rm, LSL #imm] (32-bit Thumb) and [Rn, Rm] (16-bit Thumb).
template <int A, int C>
using LdrLsl = Handler<Load<A, Reg<1>, RegLsl, false, OFFSET, false>, C, 4>;
template <int C>
using LdrLslPc = Handler<Load<WORD, Reg<1>, RegLsl, false, OFFSET, true>, C, 4>;
template <int A, int C>
using StrLsl = Handler<Store<A, Reg<1>, RegLsl, false, OFFSET>, C, 4>;
template <int A, int C>
using LdrReg16 = Handler<Load<A, Reg<1>, Reg<2>, false, OFFSET, false>, C, 2>;
template <int A, int C>
using StrReg16 = Handler<Store<A, Reg<1>, Reg<2>, false, OFFSET>, C, 2>;

/// [SP, #imm] of the 16-bit SP-relative forms.
template <int C>
using LdrSp16 = Handler<Load<WORD, Fixed<13>, Imm, false, OFFSET, false>, C, 2>;
template <int C>
using StrSp16 = Handler<Store<WORD, Fixed<13>, Imm, false, OFFSET>, C, 2>;

/// [Rn, +/-Rm, <shift>]{!} and [Rn], +/-Rm, <shift> of A32 (shift kind K).
template <int A, int I, int U, int C, int K>
using LdrShift = Handler<Load<A, Reg<1>, ShiftImm<K, 2>, U == 0, I, false>, C, 4>;
template <int A, int I, int U, int C, int K>
using StrShift = Handler<Store<A, Reg<1>, ShiftImm<K, 2>, U == 0, I>, C, 4>;

/// LDRD/STRD with index I.
template <int I, int C>
using Ldrd = Handler<Doubleword<true, I>, C, 4>;
template <int I, int C>
using Strd = Handler<Doubleword<false, I>, C, 4>;

/// LDM/STM: Inc 1 IA / 0 DB, W writeback, P the PC is loaded.
template <int Inc, int W, int P, int C, int L = 4>
using Ldm = Handler<LoadMultiple<Inc != 0, W != 0, P != 0>, C, L>;
template <int Inc, int W, int C, int L = 4>
using Stm = Handler<StoreMultiple<Inc != 0, W != 0>, C, L>;

}  // namespace armexec
