#pragma once
/// Bodies of the system handlers: hints (WFI, WFE, SEV, the no-ops), the instruction
/// barrier, the semihosting traps, supervisor calls, undefined instructions, the moves to
/// and from the status and special registers of both profiles, CPS, the A/R exception
/// return SUBS PC, LR, and the coprocessor 15 moves of the A and R profiles (vector base,
/// SCR, the instruction-cache invalidation, the instruction-count timer and counter). Members through the aliases at the end (handler_table.tbl).
///
/// Slot fields: op[0] the core register of MRS/MSR (and Rn of SUBS PC, Rn), op[2] 1 for a
/// supervisor call with the semihosting number, `imm` the immediate (SVC, SUBS) or the
/// register copy of an M-profile special register (0 the current one, 1 the Non-secure
/// one; stack pointers 0 MSP, 1 PSP, 2 MSP_NS, 3 PSP_NS), link.b[0] the field mask of
/// MSR/MRS, link.value the encoding of an undefined instruction, and for CPS `imm` byte 0
/// the A, I, F flags (bits 2-0) with bit 3 "change mode", byte 1 the disable flag, byte 2
/// the mode.

#include "handler_frame.h"

namespace armexec {

/// NOP and every instruction that only advances (hints, DMB, DSB, unmodelled system
/// writes); no condition.
struct NoOperation {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        return Continue<Len>(a, s);
    }
};

/// CLRM: R[op[2] + i] = 0 for each set bit i of `imm`; with APSR listed also N, Z, C, V and
/// Q (GE keeps its value).
template <bool Apsr>
struct ClearRegisters {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 r = s->op[2];
        for (u32 list = s->imm; list; list >>= 1, ++r)
            if (list & 1) a->r[r] = 0;
        if (Apsr) {
            a->nzValue = 1;  // N and Z clear
            a->flagC = a->flagV = a->flagQ = 0;
        }
        return Continue<Len>(a, s);
    }
};

/// WFI: waits in this slot until an exception entered while waiting wakes it
/// (ProcessTimerEvent sets wakeupPending), then completes. Each pass sleeps, which halts
/// on an endless wait when the halt-on-loop setting asks for it.
struct WaitForInterrupt {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if (a->waitingForEvent && a->wakeupPending) {
            a->waitingForEvent = a->wakeupPending = 0;
            return Continue<Len>(a, s);
        }
        if (!a->waitingForEvent) {  // a wake-up from before the wait does not count
            a->waitingForEvent = 1;
            a->wakeupPending = 0;
        }
        a->Sleep();
        return s;
    }
};

/// WFE: completes when the event register is set (clearing it), else waits.
struct WaitForEvent {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if (a->eventRegister) {
            a->eventRegister = 0;
            return Continue<Len>(a, s);
        }
        a->Sleep();
        return s;
    }
};

/// SEV: sets the event register.
struct SendEvent {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->eventRegister = 1;
        return Continue<Len>(a, s);
    }
};

/// ISB: pending exceptions are looked at before the next instruction, and a requested
/// instruction-cache invalidation drops every decoded instruction here.
struct InstructionBarrier {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if (a->countdownEnabled) {
            a->countdown = 1;
            a->CountdownChanged();
        }
        if (a->icacheInvalidateRequest) a->InvalidateDecodedCode();
        return Continue<Len>(a, s);
    }
};

/// BKPT 0xAB, HLT 0xF000 / 0x3C: R0 = the semihosting call's result; without a
/// semihosting function the run halts at the instruction.
struct SemihostTrap {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->r[0] = static_cast<u32>(a->Semihost(a->r[0], a->r[1], true));
        return Continue<Len>(a, s);
    }
};

/// SVC on the A and R profiles: a semihosting call when marked and served, else the
/// Supervisor-call exception (Supervisor mode, SPSR = CPSR, LR = the next instruction,
/// A32 state, IRQs masked, PC = vector base + 8).
struct SupervisorCallAR {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->pc = s->address + Len;
        if (s->op[2] && a->semihostHandler) {
            a->r[0] = static_cast<u32>(a->Semihost(a->r[0], a->r[1], false));
            return s + Len / 2;
        }
        const u32 cpsr = a->ComposeStatusRegister();
        a->SwitchMode(0x13);
        a->banked.ar.spsr[ARM32CPU::BankIndexOfMode(0x13) - 1] = cpsr;
        a->thumb = 0;
        a->r[14] = a->pc;
        a->modeByte |= 0x80;
        a->pc = a->banked.ar.vectorBase + 8;
        return a->JumpSlot(s, a->pc);
    }
};

/// SVC on the M profile: SVC 0xAB is a semihosting request, served by the simulator's
/// own semihosting or else a halt that names it (for a debugger that serves it); any
/// other SVC takes the SVCall exception, returning to the next instruction.
struct SupervisorCallM {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        return a->SupervisorCallM(s);
    }
};

/// UDF and the trap encodings: halt with the instruction's encoding.
struct Undefined {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        a->Halt(HALT_UNDEFINED_INSTRUCTION, a->pc, s->link.value);
    }
};

// ---- M-profile special registers ----------------------------------------------------

/// Special-register groups of MRS and MSR on the M profile. BASEPRI_MAX writes only when
/// the new value raises the priority (is nonzero and below a nonzero BASEPRI).
enum SpecialReg : int { SR_XPSR, SR_SP, SR_SP_NS, SR_PRIMASK, SR_FAULTMASK, SR_BASEPRI, SR_BASEPRI_MAX, SR_CONTROL };

ARMEXEC_INLINE bool Privileged(const Sim* a) { return a->modeByte != 0 || !(a->banked.m.control & 1); }

/// The stack-pointer selector in use: MSP in Handler mode, else CONTROL.SPSEL.
ARMEXEC_INLINE u32 ActiveStack(const Sim* a) { return a->modeByte != 0 ? 0 : (a->banked.m.control >> 1) & 1; }

/// The storage of stack pointer `sel` (0 MSP, 1 PSP, 2 MSP_NS, 3 PSP_NS), R13 for the
/// active one; null for the Non-secure ones while the core runs Non-secure.
ARMEXEC_INLINE u32* StackPointer(Sim* a, u32 sel) {
    if (sel >= 2) return a->securityState ? nullptr : &a->banked.m.spOther[sel - 2];
    return sel == ActiveStack(a) ? &a->r[13] : &a->banked.m.sp[sel];
}

/// The byte of a mask register copy (0 current, 1 Non-secure); null when not accessible.
template <int K>
ARMEXEC_INLINE u8* MaskRegister(Sim* a, u32 copy) {
    ARM32BankedM& m = a->banked.m;
    if (copy != 0 && a->securityState) return nullptr;
    if constexpr (K == SR_PRIMASK) return copy ? &m.primaskOther : &m.primask;
    if constexpr (K == SR_FAULTMASK) return &m.faultmask;
    if constexpr (K == SR_BASEPRI || K == SR_BASEPRI_MAX) return copy ? &m.basepriOther : &m.basepri;
    if constexpr (K == SR_CONTROL) return copy ? &m.controlOther : &m.control;
}

/// MRS Rd, <special register> of group K.
template <int K>
struct MoveFromSpecial {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 v = 0;
        if constexpr (K == SR_XPSR) {
            // APSR (mask bit 2) and IPSR (bit 0); EPSR reads as zero through MRS.
            const u32 mask = s->link.b[0];
            if (mask & 4) v = a->ComposeStatusRegister() & 0xF80F0000u;
            if (mask & 1) v |= a->modeByte;
        } else if (Privileged(a)) {
            if constexpr (K == SR_SP) {
                if (const u32* p = StackPointer(a, s->imm)) v = *p;
            } else if constexpr (K == SR_SP_NS) {
                if (!a->securityState) {
                    const u32 t = a->modeByte != 0 ? 0 : (a->banked.m.controlOther >> 1) & 1;
                    v = a->banked.m.spOther[t];
                }
            } else {
                if (const u8* p = MaskRegister<K>(a, s->imm)) v = *p;
            }
        }
        a->r[s->op[0]] = v;
        return Continue<Len>(a, s);
    }
};

/// MSR <special register>, Rn of group K.
template <int K>
struct MoveToSpecial {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 v = a->r[s->op[0]];
        if constexpr (K == SR_XPSR) {
            const u32 mask = s->link.b[0];  // bit 1 nzcvq, bit 0 g
            if (mask & 1) a->flagGE = (v >> 16) & 0xF;
            if (mask & 2) {
                a->nzValue = (v ^ 0x40000000u) & 0xC0000000u;
                a->flagC = (v >> 29) & 1;
                a->flagV = (v >> 28) & 1;
                a->flagQ = (v >> 27) & 1;
            }
        } else if (Privileged(a)) {
            if constexpr (K == SR_SP) {
                if (u32* p = StackPointer(a, s->imm)) *p = v;
            } else if constexpr (K == SR_SP_NS) {
                if (!a->securityState) {
                    const u32 t = a->modeByte != 0 ? 0 : (a->banked.m.controlOther >> 1) & 1;
                    a->banked.m.spOther[t] = v;
                }
            } else if constexpr (K == SR_CONTROL) {
                if (u8* p = MaskRegister<K>(a, s->imm)) {
                    if (s->imm == 0) a->SetStackSelect((v >> 1) & 1);
                    const u32 keep = a->Has(ARMPROP_FPREGS) ? 7 : 3;
                    *p = static_cast<u8>(v & keep);
                }
            } else if (u8* p = MaskRegister<K>(a, s->imm)) {
                const u8 old = *p;
                u8 nv = static_cast<u8>(v & 0xFF);
                if constexpr (K == SR_PRIMASK || K == SR_FAULTMASK) nv = v & 1;
                // FAULTMASK can only be set outside the HardFault and NMI handlers.
                if constexpr (K == SR_FAULTMASK) {
                    if (nv && (a->modeByte == 2 || a->modeByte == 3)) nv = old;
                }
                if constexpr (K == SR_BASEPRI_MAX) {
                    if (nv == 0 || (old != 0 && nv >= old)) nv = old;
                }
                *p = nv;
                if (nv != old) a->ScheduleInterruptCheck();
            }
        }
        return Continue<Len>(a, s);
    }
};

/// CPSIE / CPSID on the M profile: I sets or clears PRIMASK, F FAULTMASK; only when
/// privileged. Clearing a mask lets a pending exception in soon.
struct ChangeStateM {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if (Privileged(a)) {
            const u32 flags = s->imm & 0xFF;
            const u8 disable = static_cast<u8>((s->imm >> 8) & 1);
            ARM32BankedM& m = a->banked.m;
            if (flags & 2) m.primask = disable;
            if ((flags & 1) && !(disable && (a->modeByte == 2 || a->modeByte == 3))) m.faultmask = disable;
            if (!disable) a->ScheduleInterruptCheck();
        }
        return Continue<Len>(a, s);
    }
};

// ---- A and R profile status registers --------------------------------------------------

/// MRS Rd, CPSR and MRS Rd, SPSR (Saved). The execution-state bits of CPSR (J, T and the
/// IT bits) read as zero.
template <bool Saved>
struct MoveFromStatus {
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 v;
        if constexpr (Saved) {
            const int bank = a->GetBankIndex();
            v = bank >= 1 ? a->banked.ar.spsr[bank - 1] : 0;
        } else {
            v = a->ComposeStatusRegister() & ~0x0700FC20u;
        }
        a->r[s->op[0]] = v;
        return Continue<Len>(a, s);
    }
};

/// MSR CPSR_<fields>, Rn / #imm and MSR SPSR_<fields> (Saved); field mask in link.b[0]
/// (bit 0 c, 1 x, 2 s, 3 f). Src is Reg<0> or Imm.
template <bool Saved, class Src>
struct MoveToStatus {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 carry = 0;
        const u32 v = Src::template Get<false>(a, s, carry);
        const u32 mask = s->link.b[0];
        if constexpr (Saved) {
            const int bank = a->GetBankIndex();
            if (bank >= 1) {
                u32& w = a->banked.ar.spsr[bank - 1];
                // Each field's bits whole, IT, J, E and A included; bits 23:21 are reserved.
                constexpr u32 kFieldBits[4] = {0x000000FFu, 0x0000FF00u, 0x001F0000u, 0xFF000000u};
                for (u32 f = 0; f < 4; ++f)
                    if (mask & (1u << f)) w = (w & ~kFieldBits[f]) | (v & kFieldBits[f]);
            }
        } else {
            a->WriteCPSR(mask, v);
        }
        return Continue<Len>(a, s);
    }
};

/// CPS on the A and R profiles: nothing in User mode; otherwise sets (disable) or
/// clears the I and F masks named by the flags, then switches mode when asked.
struct ChangeStateAR {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        if ((a->modeByte & 0x1F) != 0x10) {
            const u32 flags = s->imm & 0xFF;
            const u8 m = static_cast<u8>((flags & 3) << 6);
            if (m != 0) {
                if ((s->imm >> 8) & 1) {
                    a->modeByte |= m;
                } else {
                    a->modeByte = static_cast<u8>(a->modeByte & ~m);
                    a->RequestExceptionCheck();
                }
            }
            if (flags & 8) a->SwitchMode((s->imm >> 16) & 0x1F);
        }
        return Continue<Len>(a, s);
    }
};

/// SUBS PC, Rn, #imm (and MOVS PC, LR with imm 0): return from an exception to
/// R[op[0]] - imm with the SPSR of the current mode; in User and System mode, which have
/// no SPSR, it only advances.
struct ExceptionReturnSubs {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const int bank = a->GetBankIndex();
        if (bank < 1) return Continue<Len>(a, s);
        DecodedSlot* next = a->ReturnFromException(a->r[s->op[0]] - s->imm, a->banked.ar.spsr[bank - 1]);
        return next != nullptr ? next : Continue<Len>(a, s);
    }
};

// ---- Coprocessor 15 (A and R profiles) ----------------------------------------------

/// The coprocessor registers with handlers of their own; MIDR, SCTLR and CPACR read as
/// constants fixed at decode, and the barriers and ignored writes use NOP and ISB.
enum CoprocessorRegister { CP_SCR, CP_VBAR, CP_TIMER_CONTROL, CP_TIMER_COUNT, CP_ICACHE, CP_TIMER_START, CP_CSSELR, CP_CCSIDR };

/// MRC p15: Rt (op[0]) = the register.
template <int K>
struct MoveFromCoprocessor {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        u32 v = 0;
        if constexpr (K == CP_SCR) {
            // SCR.NS reads back in Monitor mode only; the security state has no other effect.
            v = (a->modeByte & 0x1F) == 0x16 ? a->securityState : 0;
        } else if constexpr (K == CP_VBAR) {
            v = a->banked.ar.vectorBase;
        } else if constexpr (K == CP_CSSELR) {
            v = a->cacheSelect;
        } else if constexpr (K == CP_CCSIDR) {
            v = a->CacheSizeId();
        } else if constexpr (K == CP_TIMER_CONTROL) {
            // ENABLE (running), IMASK (the interrupt not enabled), ISTATUS (fired since the
            // last read).
            v = (a->timerNextEvent != ~u64{0} ? 1u : 0u) | (a->timerInterruptEnable ? 0u : 2u) |
                (u32{a->timerCountFlag} << 2);
            a->timerCountFlag = 0;
        } else {
            static_assert(K == CP_TIMER_COUNT);
            v = a->GetTimerCountdown();
        }
        a->r[s->op[0]] = v;
        return Continue<Len>(a, s);
    }
};

/// MCR p15: the register = Rt (op[0]).
template <int K>
struct MoveToCoprocessor {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u32 v = a->r[s->op[0]];
        if constexpr (K == CP_SCR) {
            // Privileged only; once Non-secure, only Monitor mode may change NS again.
            const u32 mode = a->modeByte & 0x1F;
            if (mode != 0x10 && (a->securityState == 0 || mode == 0x16)) a->securityState = v & 1;
        } else if constexpr (K == CP_VBAR) {
            a->banked.ar.vectorBase = v & 0xFFFFFFE0u;
        } else if constexpr (K == CP_CSSELR) {
            a->cacheSelect = static_cast<u8>(v & 0xF);  // level and InD
        } else if constexpr (K == CP_ICACHE) {
            a->icacheInvalidateRequest = 1;  // carried out by the next ISB
        } else if constexpr (K == CP_TIMER_CONTROL) {
            a->timerInterruptEnable = (v & 2) ? 0 : 1;
            if (!(v & 1)) a->SetTimer(0, 0);
        } else {
            static_assert(K == CP_TIMER_START);
            a->SetTimer(v, static_cast<u8>(s->imm != 0));  // an interval in instructions
        }
        return Continue<Len>(a, s);
    }
};

/// MRRC p15, 0, Rt, Rt2, c14: the 64-bit instruction count, low word to Rt (op[0]), high
/// word to Rt2 (op[1]); reading it starts the counting.
struct ReadCounter {
    static constexpr bool kSyncs = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        const u64 count = a->instructionCounter;
        a->r[s->op[0]] = static_cast<u32>(count);
        a->r[s->op[1]] = static_cast<u32>(count >> 32);
        a->SwitchOnCounting();
        return Continue<Len>(a, s);
    }
};

// ---- Members, as handler_table.tbl names them ----------------------------------------

template <int C, int L>
using Nop = Handler<NoOperation, C, L>;
template <int C, int L>
using Wfi = Handler<WaitForInterrupt, C, L>;
template <int C, int L>
using Wfe = Handler<WaitForEvent, C, L>;
template <int C, int L>
using Sev = Handler<SendEvent, C, L>;
template <int C>
using Isb = Handler<InstructionBarrier, C, 4>;
template <int C, int L>
using SemihostBkpt = Handler<SemihostTrap, C, L>;
template <int C, int L>
using SvcAR = Handler<SupervisorCallAR, C, L>;
template <int C>
using SvcM = Handler<SupervisorCallM, C, 2>;
template <int C, int L>
using Udf = Handler<Undefined, C, L>;
template <int K, int C>
using MrsM = Handler<MoveFromSpecial<K>, C, 4>;
template <int K, int C>
using MsrM = Handler<MoveToSpecial<K>, C, 4>;
template <int C>
using CpsM = Handler<ChangeStateM, C, 2>;
template <int Saved, int C>
using MrsAR = Handler<MoveFromStatus<Saved != 0>, C, 4>;
template <int Saved, int C>
using MsrRegAR = Handler<MoveToStatus<Saved != 0, Reg<0>>, C, 4>;
template <int Saved, int C>
using MsrImmAR = Handler<MoveToStatus<Saved != 0, Imm>, C, 4>;
template <int C, int L>
using CpsAR = Handler<ChangeStateAR, C, L>;
template <int C>
using SubsPc = Handler<ExceptionReturnSubs, C, 4>;
template <int A, int C>
using Clrm = Handler<ClearRegisters<A != 0>, C, 4>;
template <int K, int C>
using Mrc = Handler<MoveFromCoprocessor<K>, C, 4>;
template <int K, int C>
using Mcr = Handler<MoveToCoprocessor<K>, C, 4>;
template <int C>
using Mrrc = Handler<ReadCounter, C, 4>;

}  // namespace armexec
