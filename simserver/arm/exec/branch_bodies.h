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

/// A register value written to the PC: bit 0 selects the instruction set.
ARMEXEC_INLINE DecodedSlot* BranchToRegisterValue(Sim* a, u32 v) {
    a->thumb = static_cast<u8>(v & 1);
    a->pc = v & ~1u;
    return a->GetSlot(a->pc);
}

/// B: PC = imm, the linked slot.
struct Branch {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->pc = s->imm;
        return FollowLink(a, s, s->imm);
    }
};

/// BL (Link) and BLX with an immediate (Link and SetState): LR = the address of the
/// instruction + 4 with bit 0 = the current instruction set; BLX then takes op[3] as the
/// new instruction set.
template <bool SetState>
struct Call {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->r[14] = a->pc + 4 + a->thumb;
        if constexpr (SetState) a->thumb = s->op[3];
        a->pc = s->imm;
        return FollowLink(a, s, s->imm);
    }
};

/// BX Rm.
struct RegisterBranch {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        return BranchToRegisterValue(a, a->r[s->op[0]]);
    }
};

/// BLX Rm: the target is read before LR is written (BLX LR branches to the old LR).
struct RegisterCall {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 v = a->r[s->op[0]];
        a->r[14] = a->pc + Len + a->thumb;
        return BranchToRegisterValue(a, v);
    }
};

/// CBZ (NonZero false) and CBNZ: no condition, no status.
template <bool NonZero>
struct CompareBranch {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if ((a->r[s->op[0]] != 0) == NonZero) {
            a->pc = s->imm;
            return FollowLink(a, s, s->imm);
        }
        return Continue<Len>(a, s);
    }
};

/// TBB (Half false) and TBH: PC = the instruction's address + 4 + 2 * the unsigned table
/// entry at base + index (base + 2 * index for TBH); the base is R[op[0]], or that same
/// address + 4 for the PC-based forms (FromPc).
template <bool Half, bool FromPc>
struct TableBranch {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 base = FromPc ? s->imm : a->r[s->op[0]];
        const u32 index = a->r[s->op[1]];
        const u32 entry = Half ? a->read16(a->memoryMap, base + 2 * index) : a->read8(a->memoryMap, base + index);
        a->pc = s->imm + 2 * entry;
        return a->GetSlot(a->pc);
    }
};

/// BXNS (Link false) and BLXNS of the M-profile Security Extension. A target with bit 0
/// clear goes to the Non-secure state (BLXNS first pushes its return address and IPSR on
/// the Secure stack and leaves FNC_RETURN in LR); a target with bit 0 set stays Secure
/// and branches like BX / BLX. Executed in the Non-secure state: security fault.
template <bool Link>
struct SecureBranch {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if (a->securityState != 0) a->Halt(HALT_SECURITY_FAULT, a->pc, 0);
        const u32 v = a->r[s->op[0]];
        if (v & 1) {
            if constexpr (Link) a->r[14] = a->pc + Len + 1;
            return BranchToRegisterValue(a, v);
        }
        if constexpr (Link) {
            const u32 sp = a->r[13] - 8;
            a->r[13] = sp;
            a->write32(a->memoryMap, sp, a->pc + Len + 1);
            a->write32(a->memoryMap, sp + 4, a->modeByte);
            if (a->modeByte != 0) a->modeByte = 1;
            a->r[14] = 0xFEFFFFFFu;
        }
        a->SwitchSecurityState(1);
        a->pc = v;
        return a->GetSlot(v);
    }
};

/// LE LR, label: LR > 1 counts down and branches back to the loop start; otherwise the
/// loop ends. While a tail-predicated loop is active: usage fault.
struct LoopEnd {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if (a->banked.m.ltpSizePlus1 != 0) a->Halt(HALT_USAGE_FAULT, a->pc, 0);
        if (a->r[14] <= 1) return Continue<Len>(a, s);
        --a->r[14];
        a->pc = s->imm;
        return FollowLink(a, s, s->imm);
    }
};

/// WLS LR, Rn, label: Rn = 0 skips the loop; otherwise LR = Rn and the body follows.
struct WhileLoopStart {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 v = a->r[s->op[0]];
        if (v == 0) {
            a->pc = s->imm;
            return FollowLink(a, s, s->imm);
        }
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
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->r[0] = static_cast<u32>(a->Semihost(a->r[0], a->r[1], false));
        return BranchToRegisterValue(a, a->r[s->op[0]]);
    }
};

// ---- Members, as handler_table.tbl names them ----------------------------------------
// C condition code, L length in bytes.

template <int C, int L>
using B = Handler<Branch, C, L>;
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

}  // namespace armexec
