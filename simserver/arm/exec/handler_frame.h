#pragma once
/// The frame that every generated ARM execution handler shares.
///
/// A handler performs one instruction form under one condition code, with its operand
/// form, shift kind, flag setting and instruction length fixed when it was chosen, and
/// returns the slot of the next instruction. It is the static member `Run` of
///
///     Handler<Body, C, Len>
///
/// where C is the condition code (0 EQ .. 14 AL; AL has no test at all; SLOT the one
/// the decode left in the slot) and Len the instruction length in bytes (4 for A32 and
/// 32-bit Thumb, which share their handlers, 2 for 16-bit Thumb). The frame tests the
/// condition on the lazy flags; a failing one stores STATUS_SKIPPED in
/// Simulator::instructionStatus and continues at the next instruction with nothing else
/// changed. A passing one runs `Body::Execute<Len>`, which does the instruction and
/// returns the next slot (normally `Continue<Len>`, or the slot of a new PC for the
/// forms that write it). The frame then goes on into that slot itself:
/// ContinueSequential when it is the next one in memory, ContinueAfterJump otherwise
/// (decoded_slot.h, which also gives the PC rule: no handler writes the PC; a body
/// reads its instruction's address from the slot and calls SyncAt before anything that
/// reads the PC or the counter, halts or calls out).
///
/// Memory. A body that declares kWindowed makes its accesses inline in the memory
/// windows (memory_interface.h): its `Execute<Len, false>` returns null when an access
/// lies outside them, before it has written anything, and the frame then jumps to the
/// handler's out-of-line twin, which runs `Execute<Len, true>` with every access through
/// the memory interface after SyncAt. So the fast path saves no registers and makes no
/// call. A body that declares kSyncs gets SyncAt before it runs (the rare families:
/// system registers, exclusives, the vector memory forms).
///
/// Handler<...>::Run is only declared here. Its definition (handler_frame_run.h) is seen
/// by the generated instantiation shards alone, so the table that takes the addresses of
/// thousands of members compiles without instantiating any of them.
///
/// Operand building blocks (register reads, the immediate, the barrel shifter with its
/// carry-out for immediate and register amounts, RRX) and the flag helpers live here as
/// well, for every handler family: data processing, loads and stores, multiplies.
///
/// Flags: N and Z live in ARM32CPU::nzValue (Z when it is 0, N its bit 31); C and V are
/// bytes holding exactly 0 or 1. Carry and overflow come from the compiler's overflow
/// builtins, which the host computes with its own flags.

#include "arm32_simulator.h"

namespace armexec {

using Sim = ARM32Simulator;

// Optimised builds fold every building block into its handler. Unoptimised ones keep them
// as shared functions: thousands of members, each with the blocks expanded under the
// sanitizers, would make the build several times slower.
#ifdef __OPTIMIZE__
#define ARMEXEC_INLINE inline __attribute__((always_inline))
#else
#define ARMEXEC_INLINE inline
#endif

/// Condition codes as the A32 condition field numbers them. SLOT is no code: a member
/// under SLOT tests the condition the decode left in DecodedSlot::cond when it runs, so
/// that a rare form (RRX) needs one member in its sub-table, not one per condition.
enum Cond : int { EQ = 0, NE, CS, CC, MI, PL, VS, VC, HI, LS, GE, LT, GT, LE, AL, SLOT };

/// True when condition C holds on the lazy flags.
template <int C>
ARMEXEC_INLINE bool ConditionHolds(const ARM32CPU& s) {
    static_assert(C >= 0 && C <= AL, "condition codes run from 0 EQ to 14 AL");
    const u32 n = s.nzValue >> 31;
    if constexpr (C == EQ) return s.nzValue == 0;
    if constexpr (C == NE) return s.nzValue != 0;
    if constexpr (C == CS) return s.flagC != 0;
    if constexpr (C == CC) return s.flagC == 0;
    if constexpr (C == MI) return n != 0;
    if constexpr (C == PL) return n == 0;
    if constexpr (C == VS) return s.flagV != 0;
    if constexpr (C == VC) return s.flagV == 0;
    if constexpr (C == HI) return s.flagC != 0 && s.nzValue != 0;
    if constexpr (C == LS) return s.flagC == 0 || s.nzValue == 0;
    if constexpr (C == GE) return s.flagV == n;
    if constexpr (C == LT) return s.flagV != n;
    if constexpr (C == GT) return s.nzValue != 0 && s.flagV == n;
    if constexpr (C == LE) return s.nzValue == 0 || s.flagV != n;
    if constexpr (C == AL) return true;
}

/// True when the condition of DecodedSlot::cond holds (0 none, else the code + 1).
ARMEXEC_INLINE bool SlotConditionHolds(const ARM32CPU& s, u8 cond) {
    switch (cond) {
    case 0: return true;
    case EQ + 1: return ConditionHolds<EQ>(s);
    case NE + 1: return ConditionHolds<NE>(s);
    case CS + 1: return ConditionHolds<CS>(s);
    case CC + 1: return ConditionHolds<CC>(s);
    case MI + 1: return ConditionHolds<MI>(s);
    case PL + 1: return ConditionHolds<PL>(s);
    case VS + 1: return ConditionHolds<VS>(s);
    case VC + 1: return ConditionHolds<VC>(s);
    case HI + 1: return ConditionHolds<HI>(s);
    case LS + 1: return ConditionHolds<LS>(s);
    case GE + 1: return ConditionHolds<GE>(s);
    case LT + 1: return ConditionHolds<LT>(s);
    case GT + 1: return ConditionHolds<GT>(s);
    case LE + 1: return ConditionHolds<LE>(s);
    default: return true;  // AL, inside an IT block
    }
}

/// Sequential flow after an instruction of Len bytes: slots lie one per halfword.
template <int Len>
ARMEXEC_INLINE DecodedSlot* Continue(Sim*, DecodedSlot* slot) {
    static_assert(Len == 2 || Len == 4, "instructions are 2 or 4 bytes long");
    return slot + Len / 2;
}

/// The halt of a taken branch whose fixed target lies outside every code region: out of
/// line, so that the taken path reads no target address.
[[noreturn, gnu::cold, gnu::noinline]] inline void HaltAtUnlinkedTarget(Sim* a, DecodedSlot* slot) {
    a->HaltOutsideCode(slot, slot->imm);
}

/// The slot of the fixed target (`imm`) linked at decode, or, when the decode found none (a
/// target outside every code region, FindSlotNoHalt in decode_support.h), the halt now,
/// which comes only because the branch is actually taken.
ARMEXEC_INLINE DecodedSlot* FollowLink(Sim* a, DecodedSlot* slot) {
    DecodedSlot* to = slot->link.slot;
    if (to == nullptr) [[unlikely]] HaltAtUnlinkedTarget(a, slot);  // regions do not grow
    return to;
}

/// The jump of a body to a computed target, in two steps around the body's own writes
/// (registers, the Thumb bit), which a failed look-up finds made: Find before them, inline
/// (!Slow; null when the target's block does not exist yet or it lies outside the code
/// regions: the body then returns null for its slow twin, nothing written); Take after
/// them, the look-up of the slow twin, which may halt or find an exception-return slot.
template <bool Slow>
struct JumpTarget {
    DecodedSlot* to = nullptr;
    ARMEXEC_INLINE bool Find(Sim* a, u32 target) {
        if constexpr (!Slow) to = a->FindJumpSlot(target);
        return Slow || to != nullptr;
    }
    ARMEXEC_INLINE DecodedSlot* Take(Sim* a, DecodedSlot* slot, u32 target) {
        if constexpr (Slow) to = a->JumpSlot(slot, target);
        return to;
    }
};

/// The value R15 reads as in the instruction of `slot`: its address + 8 in A32, + 4 in
/// Thumb.
ARMEXEC_INLINE u32 PcOperand(const Sim* a, const DecodedSlot* slot) { return slot->address + (a->thumb ? 4 : 8); }

/// Bodies with inline memory accesses and a slow twin, and bodies that need the exact
/// PC and counter before they run (see above).
template <class Body>
concept Windowed = Body::kWindowed;
template <class Body>
concept Syncs = Body::kSyncs;
/// Bodies whose passing instruction always jumps (branches, calls, returns): the frame
/// does not ask whether their next slot is the sequential one.
template <class Body>
concept Jumps = Body::kJumps;
/// Bodies that go on into the next instruction themselves (fused pairs, which run two).
template <class Body>
concept Continues = Body::kContinues;

/// The execution handler of Body under condition C for an instruction of Len bytes.
template <class Body, int C, int Len>
struct Handler {
    static DecodedSlot* Run(Simulator* sim, DecodedSlot* slot);
    /// The out-of-line twin of a windowed body: its accesses through the memory interface.
    [[gnu::noipa]] static DecodedSlot* RunSlow(Simulator* sim, DecodedSlot* slot);
};

// ---- Operands -----------------------------------------------------------------------
//
// An operand class yields a 32-bit value from the CPU state and the slot. Operand-2
// classes also take the carry flag by reference: on entry it holds the current C, and a
// class whose value defines a shifter carry-out replaces it (when WantCarry is set;
// handlers that do not set the logical flags pass false and pay nothing for it).

/// Register named by slot byte N (16 names the zero register behind R15).
template <int N>
struct Reg {
    static constexpr int kReads = N;
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Of(const Sim*, const DecodedSlot*, u32 x, u32&) {
        return x;
    }
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Get(const Sim* a, const DecodedSlot* s, u32& carry) {
        return Of<WantCarry>(a, s, a->r[s->op[N]], carry);
    }
};

/// A fixed register, not named by the slot (SP for the SP forms).
template <int R>
struct Fixed {
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Get(const Sim* a, const DecodedSlot*, u32&) {
        return a->r[R];
    }
};

/// The value 0 (NEG is RSB with operand 2 = 0; MOV and MVN have no first operand).
struct Zero {
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Get(const Sim*, const DecodedSlot*, u32&) {
        return 0;
    }
};

/// The decoded immediate. Its carry-out follows DecodedSlot::immCarry: 0 none (C
/// unchanged), 1 bit 31 of `imm` (a rotated modified immediate), 2 the complement of
/// bit 31 of `imm` (a rotated immediate that the decode complemented: BIC, ORN, MVN,
/// whose carry is bit 31 of the immediate as written).
struct Imm {
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Get(const Sim*, const DecodedSlot* s, u32& carry) {
        if constexpr (WantCarry) {
            if (s->immCarry) carry = ((s->imm >> 31) ^ (s->immCarry >> 1)) & 1;
        }
        return s->imm;
    }
};

/// The immediate as a plain value that never defines a carry (16-bit MOVS #imm8).
struct ImmPlain {
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Get(const Sim*, const DecodedSlot* s, u32&) {
        return s->imm;
    }
};

/// Shift kinds of a register shifted by an immediate amount (the register sub-tables).
/// ROR #0, which is RRX, has a kind of its own, so that ROR tests no amount.
enum ShiftKind : int { LSL = 0, LSR = 1, ASR = 2, ROR = 3, NOSHIFT = 4, RRX = 5 };

ARMEXEC_INLINE u32 RotateRight(u32 x, u32 n) {
    n &= 31;
    return n ? (x >> n) | (x << (32 - n)) : x;
}

/// Register op[N] shifted by the immediate amount in op[4] (the first byte of `imm`),
/// with kind K fixed. Amounts as the decode stores them: LSL 1-31, LSR and ASR 1-32,
/// ROR 1-31; RRX (stored as ROR 0) takes bit 31 from C as it was before the instruction.
template <int K, int N>
struct ShiftImm {
    static constexpr int kReads = N;
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Get(const Sim* a, const DecodedSlot* s, u32& carry) {
        return Of<WantCarry>(a, s, a->r[s->op[N]], carry);
    }
    /// The operand of the value `x` in place of the register's.
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Of(const Sim* a, const DecodedSlot* s, u32 x, u32& carry) {
        const u32 n = s->op[4] & 63;
        if constexpr (K == NOSHIFT) {
            return x;
        } else if constexpr (K == LSL) {
            const u64 v = u64{x} << (n & 31);
            if constexpr (WantCarry) {
                if (n != 0) carry = static_cast<u32>(v >> 32) & 1;
            }
            return static_cast<u32>(v);
        } else if constexpr (K == LSR) {
            // Widened so that 32 needs no special case; (x << 1) >> n is bit n - 1 at 0.
            if constexpr (WantCarry) carry = static_cast<u32>((u64{x} << 1) >> n) & 1;
            return static_cast<u32>(u64{x} >> n);
        } else if constexpr (K == ASR) {
            const s64 w = static_cast<s32>(x);
            if constexpr (WantCarry) carry = static_cast<u32>((w * 2) >> n) & 1;
            return static_cast<u32>(w >> n);
        } else if constexpr (K == RRX) {
            const u32 v = (static_cast<u32>(a->flagC) << 31) | (x >> 1);
            if constexpr (WantCarry) carry = x & 1;
            return v;
        } else {
            static_assert(K == ROR, "shift kinds are 0 to 5");
            const u32 v = RotateRight(x, n);
            if constexpr (WantCarry) carry = v >> 31;
            return v;
        }
    }
};

/// Register op[N] rotated right with extend (t2RRX): C into bit 31, bit 0 out.
template <int N>
struct Rrx {
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Get(const Sim* a, const DecodedSlot* s, u32& carry) {
        const u32 x = a->r[s->op[N]];
        const u32 v = (static_cast<u32>(a->flagC) << 31) | (x >> 1);
        if constexpr (WantCarry) carry = x & 1;
        return v;
    }
};

/// Register op[N] shifted by the low byte of register op[N + 1], with shift type T
/// (0 LSL, 1 LSR, 2 ASR, 3 ROR). An amount of 0 leaves the value and C alone; LSL and
/// LSR by 32 or more give 0 (carry-out bit 0 or bit 31 at 32, 0 above); ASR by 32 or more
/// fills with bit 31; ROR rotates by the amount modulo 32.
template <int T, int N>
struct ShiftReg {
    template <bool WantCarry>
    static ARMEXEC_INLINE u32 Get(const Sim* a, const DecodedSlot* s, u32& carry) {
        const u32 x = a->r[s->op[N]];
        const u32 n = a->r[s->op[N + 1]] & 0xFF;
        if constexpr (T == LSL) {
            const u64 v = n < 64 ? u64{x} << n : 0;
            if constexpr (WantCarry) {
                if (n != 0) carry = static_cast<u32>(v >> 32) & 1;
            }
            return static_cast<u32>(v);
        } else if constexpr (T == LSR) {
            if constexpr (WantCarry) {
                if (n != 0) carry = n <= 32 ? (x >> (n - 1)) & 1 : 0;
            }
            return n < 32 ? x >> n : 0;
        } else if constexpr (T == ASR) {
            const u32 m = n < 32 ? n : 32;
            const s64 w = static_cast<s32>(x);
            if constexpr (WantCarry) {
                if (n != 0) carry = static_cast<u32>(w >> (m - 1)) & 1;
            }
            return static_cast<u32>(w >> m);
        } else {
            static_assert(T == ROR, "register shift types are 0 to 3");
            const u32 v = RotateRight(x, n);
            if constexpr (WantCarry) {
                if (n != 0) carry = v >> 31;
            }
            return v;
        }
    }
};

// ---- Feeds ------------------------------------------------------------------------------
//
// The second of a fused pair whose source register is the first's destination takes the
// first's result as a value (`fed`), not back from the register file, where the host
// would wait for the store to reach the load. The operand classes that read one register
// named by the slot (kReads, the slot byte) can be fed: `Of` builds the operand from a
// value in place of the register's.

/// Which operands of a pair's second are the first's result: the first source (A), the
/// second (B, operand 2), or both (kFeedA | kFeedB).
enum PairFeed : int { kFeedNone = 0, kFeedA = 1, kFeedB = 2 };

/// The slot byte whose register the operand class reads, or -1 when it reads none that
/// can be fed.
template <class Operand>
constexpr int FedSlotByte() {
    if constexpr (requires { Operand::kReads; })
        return Operand::kReads;
    else
        return -1;
}

/// The operand, `fed` in place of its register when Fed.
template <class Operand, bool Fed, bool WantCarry>
ARMEXEC_INLINE u32 OperandOf(const Sim* a, const DecodedSlot* s, u32& carry, u32 fed) {
    if constexpr (Fed)
        return Operand::template Of<WantCarry>(a, s, fed, carry);
    else
        return Operand::template Get<WantCarry>(a, s, carry);
}

// ---- Destinations ---------------------------------------------------------------------

/// Writes register op[N].
template <int N>
struct WriteReg {
    static constexpr bool kWrites = true;
    static ARMEXEC_INLINE void Set(Sim* a, const DecodedSlot* s, u32 v) { a->r[s->op[N]] = v; }
};

/// Writes a fixed register (SP for the SP-adjust forms).
template <int R>
struct WriteFixed {
    static constexpr bool kWrites = true;
    static ARMEXEC_INLINE void Set(Sim* a, const DecodedSlot*, u32 v) { a->r[R] = v; }
};

/// No destination: compares and tests.
struct NoWrite {
    static constexpr bool kWrites = false;
    static ARMEXEC_INLINE void Set(Sim*, const DecodedSlot*, u32) {}
};

// ---- Arithmetic -------------------------------------------------------------------------

/// a + b + k (k 0 or 1) with, when S, N and Z from the result, C the carry out of bit 31
/// and V the signed overflow. Subtraction is a + NOT b + 1.
template <bool S>
ARMEXEC_INLINE u32 AddWithCarry(ARM32CPU& c, u32 x, u32 y, u32 k) {
    u32 r;
    if constexpr (!S) {
        r = x + y + k;
    } else {
        u32 partial;
        s32 signedPartial, signedResult;
        const bool carry = __builtin_add_overflow(x, y, &partial) | __builtin_add_overflow(partial, k, &r);
        // The carry-in can take a sum that overflowed back into range (-1 + MIN + 1), never
        // overflow it twice.
        const bool overflow = __builtin_add_overflow(static_cast<s32>(x), static_cast<s32>(y), &signedPartial) ^
                              __builtin_add_overflow(signedPartial, static_cast<s32>(k), &signedResult);
        c.nzValue = r;
        c.flagC = carry;
        c.flagV = overflow;
    }
    return r;
}

/// a - b with, when S, the flags of a + NOT b + 1: C when no borrow, V the signed overflow.
template <bool S>
ARMEXEC_INLINE u32 Subtract(ARM32CPU& c, u32 x, u32 y) {
    u32 r;
    if constexpr (!S) {
        r = x - y;
    } else {
        s32 signedResult;
        c.flagC = !__builtin_sub_overflow(x, y, &r);
        c.flagV = __builtin_sub_overflow(static_cast<s32>(x), static_cast<s32>(y), &signedResult);
        c.nzValue = r;
    }
    return r;
}

// ---- Memory ---------------------------------------------------------------------------------
// The accesses of windowed bodies: inline in the windows (Slow false, false when outside
// them) or through the memory interface (Slow true). Blocks are word-aligned words in the
// target's order, which the windows hold as they are (little-endian targets only).

template <class T, bool Slow>
ARMEXEC_INLINE bool Read(Sim* a, u32 address, T* v) {
    if constexpr (Slow) {
        *v = LoadThroughInterface<T>(a, address);
        return true;
    } else {
        return TryLoadInline<T>(a, address, v);
    }
}

template <class T, bool Slow>
ARMEXEC_INLINE bool Write(Sim* a, u32 address, T v) {
    if constexpr (Slow) {
        StoreThroughInterface<T>(a, address, v);
        return true;
    } else {
        return TryStoreInline<T>(a, address, v);
    }
}

template <bool Slow>
ARMEXEC_INLINE bool ReadWordBlock(Sim* a, u32 address, u32 count, u32* words) {
    if constexpr (Slow) {
        a->readWords(a->memoryMap, address, count, words, 0);
        return true;
    } else {
        return TryReadBlockInline(a, address, count, words);
    }
}

template <bool Slow>
ARMEXEC_INLINE bool WriteWordBlock(Sim* a, u32 address, u32 count, const u32* words) {
    if constexpr (Slow) {
        a->writeWords(a->memoryMap, address, count, words, 0);
        return true;
    } else {
        return TryWriteBlockInline(a, address, count, words);
    }
}

}  // namespace armexec
