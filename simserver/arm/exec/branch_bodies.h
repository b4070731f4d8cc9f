#pragma once
/// Bodies of the branch handlers (direct branches and calls, register branches and calls,
/// compare and branch, table branches, the security-state branches, the low-overhead loop
/// instructions and the semihosting return) and the aliases through which
/// handler_table.tbl names their members. A member is Handler<Body, C, Len>
/// (handler_frame.h).
///
/// Slot fields: `imm` the target address of a fixed-target form (TBB/TBH: the address of
/// the instruction + 4), link.slot its slot (the self-loop slot for a branch to itself;
/// null when the target lay outside every code region at decode, FollowLink then looks it
/// up when the branch is taken), op[0] the register holding the target (CBZ/CBNZ, WLS,
/// TBB/TBH: Rn), op[1] the index register of TBB/TBH, op[3] the instruction set after a
/// BLX with an immediate.
///
/// A register target interworks: bit 0 becomes the Thumb flag, the rest the PC, and its
/// slot is looked up at every execution (an EXC_RETURN value lands in the exception-return
/// slots there).

#include "handler_frame.h"

namespace armexec {

/// A register value written to the PC: bit 0 selects the instruction set. Null from the
/// fast path when the target needs a look-up (JumpTarget), with nothing written yet.
template <bool Slow>
ARMEXEC_INLINE DecodedSlot* BranchToRegisterValue(Sim* a, DecodedSlot* s, u32 v) {
    JumpTarget<Slow> jump;
    if (!jump.Find(a, v & ~1u)) return nullptr;
    a->thumb = static_cast<u8>(v & 1);
    return jump.Take(a, s, v & ~1u);
}

/// B: PC = imm, the linked slot.
struct Branch {
    static constexpr bool kJumps = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        return FollowLink(a, s);
    }
};

/// B to itself: the idle slot, which takes the branch's address (decoded_slot.h: special
/// slots have none of their own).
struct SelfLoop {
    static constexpr bool kJumps = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->SelfBranchSlot.address = s->address;
        return &a->SelfBranchSlot;
    }
};

/// BL (Link) and BLX with an immediate (Link and SetState): LR = the address of the
/// instruction + 4 with bit 0 = the current instruction set; BLX then takes op[3] as the
/// new instruction set.
template <bool SetState>
struct Call {
    static constexpr bool kJumps = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->r[14] = s->address + 4 + a->thumb;
        if constexpr (SetState) a->thumb = s->op[3];
        return FollowLink(a, s);
    }
};

/// BX Rm.
struct RegisterBranch {
    static constexpr bool kWindowed = true;
    static constexpr bool kJumps = true;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        return BranchToRegisterValue<Slow>(a, s, a->r[s->op[0]]);
    }
};

/// BLX Rm: the target is read before LR is written (BLX LR branches to the old LR).
struct RegisterCall {
    static constexpr bool kWindowed = true;
    static constexpr bool kJumps = true;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 v = a->r[s->op[0]];
        JumpTarget<Slow> jump;
        if (!jump.Find(a, v & ~1u)) return nullptr;
        a->r[14] = s->address + Len + a->thumb;
        a->thumb = static_cast<u8>(v & 1);
        return jump.Take(a, s, v & ~1u);
    }
};

/// CBZ (NonZero false) and CBNZ: no condition, no status.
template <bool NonZero>
struct CompareBranch {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if ((a->r[s->op[0]] != 0) == NonZero) return FollowLink(a, s);
        return Continue<Len>(a, s);
    }
};

/// TBB (Half false) and TBH: PC = the instruction's address + 4 + 2 * the unsigned table
/// entry at base + index (base + 2 * index for TBH); the base is R[op[0]], or that same
/// address + 4 for the PC-based forms (FromPc).
template <bool Half, bool FromPc>
struct TableBranch {
    static constexpr bool kWindowed = true;
    static constexpr bool kJumps = true;
    template <int Len, bool Slow>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 base = FromPc ? s->imm : a->r[s->op[0]];
        const u32 index = a->r[s->op[1]];
        u32 entry;
        if constexpr (Half) {
            u16 h;
            if (!Read<u16, Slow>(a, base + 2 * index, &h)) return nullptr;
            entry = h;
        } else {
            u8 b;
            if (!Read<u8, Slow>(a, base + index, &b)) return nullptr;
            entry = b;
        }
        JumpTarget<Slow> jump;
        if (!jump.Find(a, s->imm + 2 * entry)) return nullptr;
        return jump.Take(a, s, s->imm + 2 * entry);
    }
};

/// BXNS (Link false) and BLXNS of the M-profile Security Extension. A target with bit 0
/// clear goes to the Non-secure state (BLXNS first pushes its return address and IPSR on
/// the Secure stack and leaves FNC_RETURN in LR); a target with bit 0 set stays Secure
/// and branches like BX / BLX. Executed in the Non-secure state: security fault.
template <bool Link>
struct SecureBranch {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if (a->securityState != 0) a->Halt(HALT_SECURITY_FAULT, a->pc, 0);
        const u32 v = a->r[s->op[0]];
        if (v & 1) {
            if constexpr (Link) a->r[14] = s->address + Len + 1;
            return BranchToRegisterValue<true>(a, s, v);
        }
        if constexpr (Link) {
            const u32 sp = a->r[13] - 8;
            a->r[13] = sp;
            a->write32(a->memoryMap, sp, s->address + Len + 1);
            a->write32(a->memoryMap, sp + 4, a->modeByte);
            if (a->modeByte != 0) a->modeByte = 1;
            a->r[14] = 0xFEFFFFFFu;
        }
        a->SwitchSecurityState(1);
        return a->JumpSlot(s, v);
    }
};

/// LE LR, label: LR > 1 counts down and branches back to the loop start; otherwise the
/// loop ends. While a tail-predicated loop is active: usage fault.
struct LoopEnd {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if (a->banked.m.ltpSizePlus1 != 0) {
            a->SyncAt(s);
            a->Halt(HALT_USAGE_FAULT, a->pc, 0);
        }
        if (a->r[14] <= 1) return Continue<Len>(a, s);
        --a->r[14];
        return FollowLink(a, s);
    }
};

/// WLS LR, Rn, label: Rn = 0 skips the loop; otherwise LR = Rn and the body follows.
struct WhileLoopStart {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 v = a->r[s->op[0]];
        if (v == 0) return FollowLink(a, s);
        a->r[14] = v;
        return Continue<Len>(a, s);
    }
};

/// DLS LR, Rn: LR = Rn.
struct DoLoopStart {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->r[14] = a->r[s->op[1]];
        return Continue<Len>(a, s);
    }
};

/// The return instruction at the generic semihosting stop point: the request in R0 (the
/// operation) and R1 (the parameter) is served, R0 takes the result (all ones without a
/// semihosting function), then the return happens like BX. The PC stays at the return
/// instruction during the call, so an application exit reports that address.
struct SemihostReturn {
    static constexpr bool kSyncs = true;
    static constexpr bool kJumps = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->r[0] = static_cast<u32>(a->Semihost(a->r[0], a->r[1], false));
        return BranchToRegisterValue<true>(a, s, a->r[s->op[0]]);
    }
};

/// The end of a pair whose second is the branch of slot `b` (BLen bytes): taken, a jump to
/// the branch slot's link, as the branch alone jumps (so the gate sees it); else sequential
/// flow past the branch.
template <int BLen>
ARMEXEC_INLINE DecodedSlot* BranchBehind(Sim* a, DecodedSlot* b, bool taken) {
    if (taken) return ContinueAfterJump(a, b, FollowLink(a, b));
    return ContinueSequential(a, b + BLen / 2);
}

/// A 16-bit CMP fused at decode with the conditional branch behind it (FuseCompareBranch,
/// decode/decode_support.h): the compare's flags, then the branch's condition BC on them,
/// taken to the branch slot's link, else on past it (a branch of BLen bytes). The pair is
/// one piece of sequential flow up to the branch, so it goes on itself. While the branch
/// slot carries an override (a breakpoint, the countdown's trap), the compare's slot runs
/// the compare alone (Simulator::FollowPairOf).
template <class Operand, int BC, int BLen>
struct CompareThenBranch {
    static constexpr bool kContinues = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        static_assert(Len == 2 && (BLen == 2 || BLen == 4), "a 16-bit compare and a branch of either length");
        u32 carry = a->flagC;
        Subtract<true>(*a, a->r[s->op[0]], Operand::template Get<false>(a, s, carry));
        return BranchBehind<BLen>(a, s + 1, ConditionHolds<BC>(*a));
    }
};

// ---- Members, as handler_table.tbl names them ----------------------------------------
// C condition code, L length in bytes.

template <int C, int L>
using B = Handler<Branch, C, L>;
template <int C, int L>
using BSelf = Handler<SelfLoop, C, L>;
template <int C>
using Bl = Handler<Call<false>, C, 4>;
template <int C>
using BlxImm = Handler<Call<true>, C, 4>;
template <int C, int L>
using Bx = Handler<RegisterBranch, C, L>;
template <int C, int L>
using BlxReg = Handler<RegisterCall, C, L>;
template <int NZ>
using Cbz = Handler<CompareBranch<NZ != 0>, 14, 2>;
template <int H, int P, int C>
using Tb = Handler<TableBranch<H != 0, P != 0>, C, 4>;
template <int Link, int C>
using BxNs = Handler<SecureBranch<Link != 0>, C, 2>;
template <int C>
using Le = Handler<LoopEnd, C, 4>;
template <int C>
using Wls = Handler<WhileLoopStart, C, 4>;
template <int C>
using Dls = Handler<DoLoopStart, C, 4>;
template <int C, int L>
using SemihostRet = Handler<SemihostReturn, C, L>;
/// CMP Rn, #imm8 (op[0], imm) and CMP Rn, Rm (op[0], op[1]) with a branch under C of L bytes.
template <int C, int L>
using CmpImmBranch = Handler<CompareThenBranch<Imm, C, L>, AL, 2>;
template <int C, int L>
using CmpRegBranch = Handler<CompareThenBranch<Reg<1>, C, L>, AL, 2>;

}  // namespace armexec
