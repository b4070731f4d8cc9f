// RISC-V CSRs, traps and the floating-point status that ties the simulated CPU
// to the host's floating-point unit.

#include <cfenv>
#include <cstdio>

#include "riscv_simulator.h"

namespace {

// Host exception flags in RISC-V fflags order (NX, UF, OF, DZ, NV): mapped by
// meaning, never by the host's numeric codes.
constexpr int kHostFlags[5] = {FE_INEXACT, FE_UNDERFLOW, FE_OVERFLOW, FE_DIVBYZERO, FE_INVALID};
constexpr int kHostRounding[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD};

u32 HostFlags() {
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    u32 bits = 0;
    for (u32 i = 0; i < 5; ++i)
        if (raised & kHostFlags[i]) bits |= 1u << i;
    return bits;
}

constexpr u32 kMstatusStack = 0x1888;  // MIE, MPIE, MPP: what a trap and mret move
// MPRV and TW exist on a core with user mode. MPRV has nothing to change (user and
// machine mode see the same memory) but keeps what is written, as the architecture has
// it; TW makes a wfi in user mode illegal.
constexpr u32 kMstatusMask = kMstatusStack | 1u << 17 | 1u << 21;
constexpr u32 kMstatusMprv = 1u << 17;
constexpr u32 kMstatusFs = 0x6000;  // FS: 0 off, 1 initial, 2 clean, 3 dirty

}  // namespace

// ---- Floating-point status --------------------------------------------------------------

u32 RISCVCPU::ReadFFlags() const { return (fflags | (fpLive ? HostFlags() : 0)) & 0x1F; }

void RISCVCPU::WriteFFlags(u32 value) {
    fflags = value & 0x1F;
    if (!fpLive) return;  // outside a run the host flags were folded in and cleared
    int clear = 0;
    for (u32 i = 0; i < 5; ++i)
        if (!(value & (1u << i))) clear |= kHostFlags[i];
    std::feclearexcept(clear);
}

void RISCVCPU::SetRoundingMode(u32 rm) {
    if (rm == 7) rm = frm;
    const u32 index = rm & 3;
    if (index == hostRounding) return;
    std::fesetround(kHostRounding[index]);
    hostRounding = static_cast<u8>(index);
}

// The core owns fflags and frm; the host thread that runs it lends its environment
// for the length of a run or step. Flags raised meanwhile are folded into the core,
// and the thread gets its own rounding mode and flags back, so no other thread's arithmetic
// shows in fflags and the core's mode never leaks to the caller.
template <class X>
void RVSimulatorOf<X>::LoadFpEnvironment() {
    std::fegetenv(&callerEnvironment);
    std::feclearexcept(FE_ALL_EXCEPT);
    hostRounding = 15;
    fpLive = 1;
}

template <class X>
void RVSimulatorOf<X>::SaveFpEnvironment() {
    fflags = (fflags | HostFlags()) & 0x1F;
    fpLive = 0;
    std::fesetenv(&callerEnvironment);
    hostRounding = 15;
}

// ---- CSRs --------------------------------------------------------------------------------

template <class X>
X RVSimulatorOf<X>::MisaValue() const {
    static constexpr struct { RiscvProperty property; char letter; } kLetters[] = {
        {RVPROP_A, 'A'}, {RVPROP_B, 'B'}, {RVPROP_C, 'C'}, {RVPROP_D, 'D'}, {RVPROP_E, 'E'}, {RVPROP_F, 'F'},
        {RVPROP_H, 'H'}, {RVPROP_M, 'M'}, {RVPROP_Q, 'Q'}, {RVPROP_V, 'V'},
    };
    // The base is I unless the core is configured as E; U because mret can return to user level.
    X value = (X{1} << ('U' - 'A')) | (Has(RVPROP_E) ? 0 : X{1} << ('I' - 'A'));
    for (const auto& l : kLetters)
        if (Has(l.property)) value |= X{1} << (l.letter - 'A');
    const X mxl = kXlen == 32 ? 1 : 2;
    return value | mxl << (kXlen - 2);
}

template <class X>
void RVSimulatorOf<X>::HaltIllegalCsr(u32 csr) {
    char cause[32];
    std::snprintf(cause, sizeof cause, "access to CSR %X", csr);
    this->HaltIllegal(pc, csr, cause);
}

template <class X>
u64 RVSimulatorOf<X>::ReadCSR(u32 csr, bool quiet) {
    if (!quiet && privilege == 0 && (csr & 0x300) != 0) HaltIllegalCsr(csr);
    switch (csr) {
    case 0x001: return ReadFFlags();
    case 0x002: return frm;
    case 0x003: return ReadFFlags() | (u32{frm} << 5);
    case 0x300: return MstatusValue();
    case 0x301: return MisaValue();
    case 0x304: return (u32{timerEnabled} << 7) | (mieOthers & 1u) << 3 | (mieOthers & 2u) << 10;
    case 0x305: return mtvec;
    case 0x307:
    case 0x7D0: return 0;
    case 0x340: return mscratch;
    case 0x341: return mepc;
    case 0x342: return mcause;
    case 0x343: return mtval;
    case 0x344: return instructionCounter >= mtimecmp ? 0x80 : 0;
    case 0xC00:
    case 0xC01:
    case 0xC02:
        if (!quiet) SwitchOnCounting();
        return instructionCounter;
    case 0xC80:
    case 0xC81:
    case 0xC82:
        if (kXlen == 64) {  // the upper-half counters exist on RV32 only
            if (!quiet) HaltIllegalCsr(csr);
            return 0;
        }
        if (!quiet) SwitchOnCounting();
        return instructionCounter >> 32;
    case 0xF11: return 0x80000000u;
    case 0xF12:  // marchid, mimpid: not given (0); mhartid: the one hart
    case 0xF13:
    case 0xF14: return 0;
    default:
        if (!quiet) HaltIllegalCsr(csr);
        return 0;
    }
}

template <class X>
void RVSimulatorOf<X>::WriteCSR(u32 csr, u64 value, bool quiet) {
    if (!quiet) {
        if (privilege == 0 && (csr & 0x300) != 0) HaltIllegalCsr(csr);
        if ((csr & 0xC00) == 0xC00) HaltIllegalCsr(csr);
    }
    const u32 v = static_cast<u32>(value);
    const X xv = static_cast<X>(value);
    switch (csr) {
    case 0x001: WriteFFlags(v); return;
    case 0x002: frm = v & 7; return;
    case 0x003:
        frm = (v >> 5) & 7;
        WriteFFlags(v);
        return;
    case 0x300:
        // FS is writable where there is floating-point state to track; XS reads 0
        // (no extension state of its own), SD is made from FS when read.
        mstatus = v & (kMstatusMask | (Has(RVPROP_F) ? kMstatusFs : 0));
        NoteFpStateSeen();
        if (v & 8) ScheduleInterruptCheck();
        return;
    case 0x301: return;  // the configuration fixes misa
    case 0x304:
        mieOthers = static_cast<u8>(((v >> 3) & 1u) | ((v >> 10) & 2u));
        if (v & 0x80) {
            timerEnabled = 1;
            SwitchOnCountdown();
            if (MachineInterruptsEnabled()) ScheduleInterruptCheck();
        } else {
            timerEnabled = 0;
        }
        return;
    case 0x305:
        if ((xv & 3) < 2) mtvec = xv;  // direct or vectored; a reserved mode keeps the old value
        return;
    case 0x307:
    case 0x344:
    case 0x7D0: return;
    case 0x340: mscratch = xv; return;
    case 0x341: mepc = xv & (properties.Has(RVPROP_C) ? ~X{1} : ~X{3}); return;
    case 0x342: mcause = xv; return;
    case 0x343: mtval = xv; return;
    default:
        if (!quiet) HaltIllegalCsr(csr);
        return;
    }
}

// ---- Traps ---------------------------------------------------------------------------------

// FS goes to dirty once the floating-point state differs from what it was when
// FS was last set to initial or clean: what an instruction that changes it does,
// found when mstatus is read rather than by every floating-point handler.
template <class X>
void RVSimulatorOf<X>::NoteFpStateSeen() {
    const u32 fs = mstatus & kMstatusFs;
    if (fs == 0 || fs == kMstatusFs) return;
    for (u32 i = 0; i < 32; ++i) fpSeen[i] = f[i];
    fcsrSeen = ReadFFlags() | (u32{frm} << 5);
}

template <class X>
X RVSimulatorOf<X>::MstatusValue() {
    const u32 fs = mstatus & kMstatusFs;
    if (fs != 0 && fs != kMstatusFs) {
        bool changed = (ReadFFlags() | (u32{frm} << 5)) != fcsrSeen;
        for (u32 i = 0; i < 32 && !changed; ++i) changed = f[i] != fpSeen[i];
        if (changed) mstatus |= kMstatusFs;
    }
    const bool dirty = (mstatus & kMstatusFs) == kMstatusFs;
    X value = static_cast<X>(mstatus) | (dirty ? X{1} << (kXlen - 1) : X{0});
    if constexpr (kXlen == 64) value |= X{2} << 32;  // UXL: user mode runs with 64-bit registers too
    return value;
}

// MPIE takes MIE, MIE goes off, MPP takes the privilege; the other fields stay.
template <class X>
void RVSimulatorOf<X>::EnterTrap(u8 cause, X epc) {
    mstatus = (mstatus & ~kMstatusStack) | (mstatus & 8u) << 4 | u32{privilege} << 11;
    const bool interrupt = (cause & 0x80) != 0;
    mcause = (cause & 0x7Fu) | (interrupt ? X{1} << (kXlen - 1) : X{0});
    mepc = epc;
    mtval = 0;  // neither an environment call nor the timer has a value to give
    privilege = 3;
    // Vectored mode (1) sends an interrupt to the base plus four times its code.
    const X base = mtvec & ~X{3};
    pc = (mtvec & 1) && interrupt ? base + 4 * (cause & 0x7Fu) : base;
}

// MIE takes MPIE, MPIE goes on, the privilege takes MPP and MPP becomes user, the
// least privileged mode; leaving machine mode clears MPRV.
template <class X>
DecodedSlot* RVSimulatorOf<X>::ReturnFromTrap() {
    if (privilege != 3) this->HaltIllegal(pc, 0, "MRET outside machine mode");
    pc = mepc;
    privilege = static_cast<u8>((mstatus >> 11) & 3);
    mstatus = (mstatus & ~kMstatusStack) | (mstatus & 0x80u) >> 4 | 0x80u;
    if (privilege != 3) mstatus &= ~kMstatusMprv;
    reservation = 1;
    // A pending interrupt that MIE (or the mode returned to) lets in is taken before the
    // instruction returned to.
    if (MachineInterruptsEnabled()) ScheduleInterruptCheck();
    return GetSlot(pc);
}

template class RVSimulatorOf<u32>;
template class RVSimulatorOf<u64>;
