#pragma once
/// Bodies of the load and store handlers (single, doubleword, multiple, PUSH and POP,
/// exclusive, swap, preload) and the alias templates through which handler_table.tbl names
/// their members. A member is Handler<Body, C, Len> (handler_frame.h), as for data
/// processing.
///
/// Slot fields, single transfers: op[0] Rt, op[1] the base (16, the zero register, for a
/// literal whose absolute address is the offset), op[2] Rm, `imm` the byte offset with its
/// sign applied (immediate forms), the LSL amount (32-bit Thumb register forms) or the
/// A32 shift amount and kind in op[4] and op[5]. Doubleword transfers: op[0] Rt, op[3]
/// Rt2, op[1] the base, op[2] Rm (A32 register forms). Multiple transfers: op[0] the
/// base, op[1] the register count, `imm` the register list. Exclusives: op[0] Rt (op[3]
/// Rt2 of the doubleword forms), op[1] the base, op[2] the status register of the stores,
/// `imm` the offset. Swaps: op[0] Rt (loaded), op[1] the base, op[2] Rt2 (stored). SRS:
/// op[4] the mode, op[5] its bank; RFE: op[0] the base; both: link.w[0] the start offset
/// from the base, link.w[1] the writeback delta.
///
/// Every body makes its one memory call before it writes anything: a faulting access
/// (the memory operation records the halt and throws) leaves every register, the base of
/// a writeback form included, and the PC as they were. The same order lets the windowed
/// bodies (single, doubleword and multiple transfers; handler_frame.h) give up inline
/// before anything changed and start again through the memory interface.

#include "handler_frame.h"
#include "memory_map.h"

namespace armexec {

/// Addressing of the single transfers: offset, pre-indexed (address and writeback base +
/// offset), post-indexed (address base, writeback base + offset).
enum Index : int { OFFSET, PRE, POST };

/// Access kinds: word, byte, halfword, signed byte, signed halfword.
enum Access : int { WORD, BYTE, HALF, SBYTE, SHALF };

/// A load of access kind A (inline when !Slow: false outside the windows), extended to
/// 32 bits.
template <int A, bool Slow>
ARMEXEC_INLINE bool LoadValue(Sim* a, u32 address, u32* v) {
    if constexpr (A == WORD) return Read<u32, Slow>(a, address, v);
    if constexpr (A == BYTE || A == SBYTE) {
        u8 b;
        if (!Read<u8, Slow>(a, address, &b)) return false;
        *v = A == SBYTE ? static_cast<u32>(static_cast<s32>(static_cast<s8>(b))) : b;
        return true;
    }
    if constexpr (A == HALF || A == SHALF) {
        u16 h;
        if (!Read<u16, Slow>(a, address, &h)) return false;
        *v = A == SHALF ? static_cast<u32>(static_cast<s32>(static_cast<s16>(h))) : h;
        return true;
    }
}

template <int A, bool Slow>
ARMEXEC_INLINE bool StoreValue(Sim* a, u32 address, u32 v) {
    static_assert(A == WORD || A == BYTE || A == HALF, "stores are word, byte or halfword");
    if constexpr (A == WORD) return Write<u32, Slow>(a, address, v);
    if constexpr (A == BYTE) return Write<u8, Slow>(a, address, static_cast<u8>(v));
    if constexpr (A == HALF) return Write<u16, Slow>(a, address, static_cast<u16>(v));
}

/// The accesses of the bodies that are not windowed (SyncAt came first).
template <int A>
ARMEXEC_INLINE u32 LoadValue(Sim* a, u32 address) {
    u32 v;
    LoadValue<A, true>(a, address, &v);
    return v;
}

template <int A>
ARMEXEC_INLINE void StoreValue(Sim* a, u32 address, u32 v) {
    StoreValue<A, true>(a, address, v);
}

/// Register op[2] shifted left by the amount in `imm` (32-bit Thumb register forms).
struct RegLsl {
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Get(const Sim* a, const DecodedSlot* s, u32&) {
        return a->r[s->op[2]] << (s->imm & 31);
    }
};

/// The address of a single transfer and the written-back base; of a fed pair's second
/// (handler_frame.h), the base (kFeedA) or the offset register (kFeedB) `fed`.
template <class Base, class Off, bool Sub, int I, int Feed = kFeedNone>
ARMEXEC_INLINE void Addresses(const Sim* a, const DecodedSlot* s, u32* address, u32* moved, u32 fed = 0) {
    u32 carry = a->flagC;
    const u32 base = OperandOf<Base, (Feed & kFeedA) != 0, false>(a, s, carry, fed);
    const u32 offset = OperandOf<Off, (Feed & kFeedB) != 0, false>(a, s, carry, fed);
    *moved = Sub ? base - offset : base + offset;
    *address = I == POST ? base : *moved;
}

/// Rt (op[0]) = memory; the writeback forms then set the base register op[1] (the decode
/// refuses Rt = Rn for them). ToPc: the value goes to the PC instead.
template <int A, class Base, class Off, bool Sub, int I, bool ToPc>
struct Load {
    static constexpr bool kWindowed = true;
    static constexpr int kFedA = FedSlotByte<Base>(), kFedB = FedSlotByte<Off>();
    /// As the second of a fed pair, the address operands of Feed are `fed`; as the first,
    /// the loaded value also goes to `*result`.
    template <int Len, bool Slow, int Feed = kFeedNone>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s, u32 fed = 0, u32* result = nullptr) {
        static_assert(!(Feed & kFeedA) || kFedA >= 0, "a fed base is a register");
        static_assert(!(Feed & kFeedB) || kFedB >= 0, "a fed offset is a register");
        u32 address, moved, v;
        Addresses<Base, Off, Sub, I, Feed>(a, s, &address, &moved, fed);
        if (!LoadValue<A, Slow>(a, address, &v)) return nullptr;
        // A loaded PC interworks (bit 0 selects the instruction set) on every core.
        JumpTarget<Slow> jump;
        if constexpr (ToPc) {
            if (!jump.Find(a, v & ~1u)) return nullptr;
        }
        if constexpr (I != OFFSET) a->r[s->op[1]] = moved;
        if constexpr (ToPc) {
            a->thumb = static_cast<u8>(v & 1);
            return jump.Take(a, s, v & ~1u);
        }
        a->r[s->op[0]] = v;
        if (result != nullptr) *result = v;
        return Continue<Len>(a, s);
    }
};

/// Rt (op[0]) = the word at the absolute address `imm`: a 16-bit literal load, which the
/// decode resolved. Read at every execution (a pool in RAM may change), the read window
/// first: literal pools lie with the code.
struct LoadLiteral {
    static constexpr bool kWindowed = true;
    template <int Len, bool Slow, int Feed = kFeedNone>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s, u32 = 0, u32* result = nullptr) {
        static_assert(Feed == kFeedNone, "a literal load reads no register");
        u32 v;
        if constexpr (Slow) {
            v = LoadThroughInterface<u32>(a, s->imm);
        } else {
            const MemoryInterface& mi = *a;  // a reference: no test of the pointer for null
            if (!TryLoadLiteralInline<u32>(&mi, s->imm, &v)) return nullptr;
        }
        a->r[s->op[0]] = v;
        if (result != nullptr) *result = v;
        return Continue<Len>(a, s);
    }
};

/// Memory = Rt (op[0]); the writeback forms then set the base register op[1].
template <int A, class Base, class Off, bool Sub, int I>
struct Store {
    static constexpr bool kWindowed = true;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 address, moved;
        Addresses<Base, Off, Sub, I>(a, s, &address, &moved);
        if (!StoreValue<A, Slow>(a, address, a->r[s->op[0]])) return nullptr;
        if constexpr (I != OFFSET) a->r[s->op[1]] = moved;
        return Continue<Len>(a, s);
    }
};

/// Block addressing of LDM and STM: the n words lie from the start address upwards.
enum BlockMode : int { DB = 0, IA = 1, DA = 2, IB = 3 };

template <int M>
ARMEXEC_INLINE u32 BlockStart(u32 base, u32 n) {
    if constexpr (M == IA) return base;
    if constexpr (M == IB) return base + 4;
    if constexpr (M == DA) return base - 4 * n + 4;
    if constexpr (M == DB) return base - 4 * n;
}

template <int M>
ARMEXEC_INLINE u32 BlockEnd(u32 base, u32 n) {
    return M == IA || M == IB ? base + 4 * n : base - 4 * n;
}

/// LDM/POP: the listed registers from the n ascending words of block mode M. The words are
/// read into a buffer first, so a fault part-way through the block changes nothing; then
/// the written-back base, then the registers (a base that is also listed takes the loaded
/// word), then the PC when it is listed.
template <int M, bool Wb, bool ToPc>
struct LoadMultiple {
    static constexpr bool kWindowed = true;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 n = s->op[1];
        const u32 base = a->r[s->op[0]];
        if constexpr (!Slow) {
            // Inline: the registers straight from the window, once the whole block and a
            // loaded PC's slot were found there.
            const u8* p = ReadBlockInWindow(a, BlockStart<M>(base, n), n);
            if (!p) return nullptr;
            JumpTarget<false> jump;
            u32 pcWord = 0;
            if constexpr (ToPc) {
                std::memcpy(&pcWord, p + 4 * (n - 1), 4);
                if (!jump.Find(a, pcWord & ~1u)) return nullptr;
            }
            if constexpr (Wb) a->r[s->op[0]] = BlockEnd<M>(base, n);
            for (u32 list = s->imm & 0x7FFF; list != 0; list &= list - 1, p += 4)
                std::memcpy(&a->r[__builtin_ctz(list)], p, 4);
            if constexpr (ToPc) {
                a->thumb = static_cast<u8>(pcWord & 1);
                return jump.to;
            }
            return Continue<Len>(a, s);
        }
        u32 words[16];
        if (!ReadWordBlock<Slow>(a, BlockStart<M>(base, n), n, words)) return nullptr;
        JumpTarget<Slow> jump;
        if constexpr (ToPc) {
            if (!jump.Find(a, words[n - 1] & ~1u)) return nullptr;
        }
        if constexpr (Wb) a->r[s->op[0]] = BlockEnd<M>(base, n);
        u32 j = 0;
        for (u32 list = s->imm & 0x7FFF; list != 0; list &= list - 1)
            a->r[__builtin_ctz(list)] = words[j++];
        if constexpr (ToPc) {
            a->thumb = static_cast<u8>(words[n - 1] & 1);
            return jump.Take(a, s, words[n - 1] & ~1u);
        }
        return Continue<Len>(a, s);
    }
};

/// STM/PUSH: the listed registers to the n ascending words of block mode M, then the
/// written-back base. A listed base stores its value before the instruction; a listed PC
/// (A32 only) stores the instruction's address + 8, the value R15 reads as there.
template <int M, bool Wb>
struct StoreMultiple {
    static constexpr bool kWindowed = true;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 n = s->op[1];
        const u32 base = a->r[s->op[0]];
        if constexpr (!Slow) {
            u8* p = WriteBlockInWindow(a, BlockStart<M>(base, n), n);
            if (!p) return nullptr;
            for (u32 list = s->imm & 0xFFFF; list != 0; list &= list - 1, p += 4) {
                const u32 r = static_cast<u32>(__builtin_ctz(list));
                const u32 v = r == 15 ? s->address + 8 : a->r[r];
                std::memcpy(p, &v, 4);
            }
            if constexpr (Wb) a->r[s->op[0]] = BlockEnd<M>(base, n);
            return Continue<Len>(a, s);
        }
        u32 words[16];
        u32 j = 0;
        for (u32 list = s->imm & 0xFFFF; list != 0; list &= list - 1) {
            const u32 r = static_cast<u32>(__builtin_ctz(list));
            words[j++] = r == 15 ? s->address + 8 : a->r[r];
        }
        if (!WriteWordBlock<Slow>(a, BlockStart<M>(base, n), n, words)) return nullptr;
        if constexpr (Wb) a->r[s->op[0]] = BlockEnd<M>(base, n);
        return Continue<Len>(a, s);
    }
};

/// LDRD/STRD: Rt (op[0]) and Rt2 (op[3]) from or to the words at the address and the
/// address + 4, each word in the target's byte order (so big-endian cores keep Rt at the
/// lower address too). One block access of two words: it faults on an address that is
/// not word-aligned and on a pair that is not wholly in memory, before anything changes.
/// The offset is the immediate (Off = Imm, its sign applied) or Rm (op[2]) added or
/// subtracted.
template <bool L, class Off, bool Sub, int I>
struct Doubleword {
    static constexpr bool kWindowed = true;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 address, moved;
        Addresses<Reg<1>, Off, Sub, I>(a, s, &address, &moved);
        u32 words[2];
        if constexpr (L) {
            if (!ReadWordBlock<Slow>(a, address, 2, words)) return nullptr;
        } else {
            words[0] = a->r[s->op[0]];
            words[1] = a->r[s->op[3]];
            if (!WriteWordBlock<Slow>(a, address, 2, words)) return nullptr;
        }
        if constexpr (I != OFFSET) a->r[s->op[1]] = moved;
        if constexpr (L) {
            a->r[s->op[0]] = words[0];
            a->r[s->op[3]] = words[1];
        }
        return Continue<Len>(a, s);
    }
};

/// Exclusive accesses are naturally aligned on every core (the doubleword to 8 bytes), SWP
/// to a word;
/// anything else halts as an unaligned access before memory or the monitor is touched.
ARMEXEC_INLINE void RequireAligned(Sim* a, u32 address, u32 size, u32 kind) {
    if (address & (size - 1)) throw HaltSignal{static_cast<int>(a->memoryMap->RecordMemoryHalt(HALT_UNALIGNED_MEMORY, kind, address))};
}

/// The reservation of an exclusive load: its 8-byte granule. 1 (no granule) means none.
ARMEXEC_INLINE u32 Granule(u32 address) { return address & ~7u; }

/// The access kinds of the exclusives: word, byte, halfword as Access, and the pair.
inline constexpr int PAIR = 5;

template <int A>
inline constexpr u32 kExclusiveSize = A == WORD ? 4 : A == BYTE ? 1 : A == HALF ? 2 : 8;

/// LDREX*/LDAEX*: Rt (op[0]; the pair Rt, Rt2 in op[3] with Rt from the lower address) =
/// memory at R[op[1]] + imm; the granule is reserved once the read has succeeded.
template <int A>
struct LoadExclusive {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 address = a->r[s->op[1]] + s->imm;
        RequireAligned(a, address, kExclusiveSize<A>, ACCESS_READ);
        if constexpr (A == PAIR) {
            u32 words[2];
            a->readWords(a->memoryMap, address, 2, words, 0);
            a->exclusiveAddress = Granule(address);
            a->r[s->op[0]] = words[0];
            a->r[s->op[3]] = words[1];
        } else {
            const u32 v = LoadValue<A>(a, address);
            a->exclusiveAddress = Granule(address);
            a->r[s->op[0]] = v;
        }
        return Continue<Len>(a, s);
    }
};

/// STREX*/STLEX*: when the reservation holds the granule of R[op[1]] + imm, memory = Rt
/// (op[0]; the pair op[0], op[3] as LDREXD reads it), status R[op[2]] = 0 and the
/// reservation is cleared; otherwise nothing is written and the status is 1 (the
/// reservation stays). A faulting store changes neither the status nor the reservation.
template <int A>
struct StoreExclusive {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 address = a->r[s->op[1]] + s->imm;
        RequireAligned(a, address, kExclusiveSize<A>, ACCESS_WRITE);
        if (a->exclusiveAddress != Granule(address)) {
            a->r[s->op[2]] = 1;
            return Continue<Len>(a, s);
        }
        if constexpr (A == PAIR) {
            const u32 words[2] = {a->r[s->op[0]], a->r[s->op[3]]};
            a->writeWords(a->memoryMap, address, 2, words, 0);
        } else {
            StoreValue<A>(a, address, a->r[s->op[0]]);
        }
        a->r[s->op[2]] = 0;
        a->exclusiveAddress = 1;
        return Continue<Len>(a, s);
    }
};

/// CLREX: the reservation is dropped.
struct ClearExclusive {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->exclusiveAddress = 1;
        return Continue<Len>(a, s);
    }
};

/// SWP/SWPB: Rt (op[0]) = memory at R[op[1]], then memory = Rt2 (op[2]) as it was before.
/// A faulting write (a read-only segment) leaves Rt unchanged; the read changed nothing.
/// SWP needs a word-aligned address on every core (unaligned LDR and STR do not make it
/// one): anything else halts before memory is touched.
template <int A>
struct Swap {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 address = a->r[s->op[1]];
        if constexpr (A == WORD) RequireAligned(a, address, 4, ACCESS_READ);
        const u32 old = LoadValue<A>(a, address);
        StoreValue<A>(a, address, a->r[s->op[2]]);
        a->r[s->op[0]] = old;
        return Continue<Len>(a, s);
    }
};

/// Preload hints: nothing to do on a core without caches.
struct Hint {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        return Continue<Len>(a, s);
    }
};

/// SRS (A and R profiles): LR and the SPSR of the current mode to the stack of the mode in
/// op[4] (bank op[5]): the words at SP + link.w[0] and 4 above, then that SP moves by
/// link.w[1] (0 without writeback). In User and System mode, which have no SPSR, it only
/// advances. One block write: a fault changes nothing.
struct SaveReturnState {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const int current = a->GetBankIndex();
        if (current < 1) return Continue<Len>(a, s);
        const int bank = s->op[5];
        u32& sp = bank == current ? a->r[13] : a->banked.ar.bankedSp[bank];
        const u32 words[2] = {a->r[14], a->banked.ar.spsr[current - 1]};
        a->writeWords(a->memoryMap, sp + s->link.w[0], 2, words, 0);
        sp += s->link.w[1];
        return Continue<Len>(a, s);
    }
};

/// RFE (A and R profiles): the PC from R[op[0]] + link.w[0] and the CPSR from the word
/// above; R[op[0]] moves by link.w[1] (before the mode changes, so a banked SP base is the
/// old mode's), then the return as for SUBS PC, LR. In User mode it only advances.
struct ReturnFromExceptionLoad {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if ((a->modeByte & 0x1F) == 0x10) return Continue<Len>(a, s);
        u32 words[2];
        a->readWords(a->memoryMap, a->r[s->op[0]] + s->link.w[0], 2, words, 0);
        a->r[s->op[0]] += s->link.w[1];
        DecodedSlot* next = a->ReturnFromException(words[0], words[1]);
        return next != nullptr ? next : Continue<Len>(a, s);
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

/// LDR Rt, [PC, #imm] (16-bit), at the literal's address.
template <int C>
using LdrLit16 = Handler<LoadLiteral, C, 2>;

/// [SP, #imm] of the 16-bit SP-relative forms.
template <int C>
using LdrSp16 = Handler<Load<WORD, Fixed<13>, Imm, false, OFFSET, false>, C, 2>;
template <int C>
using StrSp16 = Handler<Store<WORD, Fixed<13>, Imm, false, OFFSET>, C, 2>;

/// [Rn, +/-Rm, <shift>]{!} and [Rn], +/-Rm, <shift> of A32 (shift kind K).
template <int A, int I, int U, int C, int K>
using LdrShift = Handler<Load<A, Reg<1>, ShiftImm<K, 2>, U == 0, I, false>, C, 4>;
template <int U, int C, int K>
using LdrShiftPc = Handler<Load<WORD, Reg<1>, ShiftImm<K, 2>, U == 0, OFFSET, true>, C, 4>;
template <int A, int I, int U, int C, int K>
using StrShift = Handler<Store<A, Reg<1>, ShiftImm<K, 2>, U == 0, I>, C, 4>;

/// [Rn, +/-Rm]{!} and [Rn], +/-Rm of the A32 halfword and signed forms.
template <int A, int I, int U, int C>
using LdrReg = Handler<Load<A, Reg<1>, Reg<2>, U == 0, I, false>, C, 4>;
template <int A, int I, int U, int C>
using StrReg = Handler<Store<A, Reg<1>, Reg<2>, U == 0, I>, C, 4>;

/// LDRD/STRD with index I (immediate offset), and [Rn, +/-Rm]{!}, [Rn], +/-Rm (A32).
template <int I, int C>
using Ldrd = Handler<Doubleword<true, Imm, false, I>, C, 4>;
template <int I, int C>
using Strd = Handler<Doubleword<false, Imm, false, I>, C, 4>;
template <int U, int C, int I = OFFSET>
using LdrdReg = Handler<Doubleword<true, Reg<2>, U == 0, I>, C, 4>;
template <int U, int C, int I = OFFSET>
using StrdReg = Handler<Doubleword<false, Reg<2>, U == 0, I>, C, 4>;

/// LDM/STM: M block mode (0 DB, 1 IA, 2 DA, 3 IB), W writeback, P the PC is loaded.
template <int M, int W, int P, int C, int L = 4>
using Ldm = Handler<LoadMultiple<M, W != 0, P != 0>, C, L>;
template <int M, int W, int C, int L = 4>
using Stm = Handler<StoreMultiple<M, W != 0>, C, L>;

/// Exclusives (A access: 0 word, 1 byte, 2 halfword, 5 pair), CLREX, swaps, hints.
template <int A, int C>
using Ldrex = Handler<LoadExclusive<A>, C, 4>;
template <int A, int C>
using Strex = Handler<StoreExclusive<A>, C, 4>;
template <int C>
using Clrex = Handler<ClearExclusive, C, 4>;
template <int A, int C>
using Swp = Handler<Swap<A>, C, 4>;
template <int C>
using Preload = Handler<Hint, C, 4>;

/// SRS and RFE: unconditional, 4 bytes in both instruction sets.
template <int C>
using Srs = Handler<SaveReturnState, C, 4>;
template <int C>
using Rfe = Handler<ReturnFromExceptionLoad, C, 4>;

}  // namespace armexec
