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

constexpr u32 kMstatusMask = 0x1888;  // MIE, MPIE, MPP
constexpr u32 kMstatusFs = 0x6000;    // FS: 0 off, 1 initial, 2 clean, 3 dirty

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
    case 0x301:  // misa is the debugger's alone: the instructions have none
        if (!quiet) HaltIllegalCsr(csr);
        return MisaValue();
    case 0x304: return u32{timerEnabled} << 7;
    case 0x305: return mtvec;
    case 0x307:
    case 0x7D0: return 0;
    case 0x341: return mepc;
    case 0x342: return (mcause & 0x7Fu) | (u64{mcause & 0x80u} << (kXlen - 8));  // interrupt: the top bit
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
        mstatus = static_cast<u16>(v & (kMstatusMask | (Has(RVPROP_F) ? kMstatusFs : 0)));
        NoteFpStateSeen();
        if (timerEnabled && (v & 8)) {
            countdown = 1;
            CountdownChanged();
        }
        return;
    case 0x304:
        if (v & 0x80) {
            timerEnabled = 1;
            SwitchOnCountdown();
            if (mstatus & 8) {
                countdown = 1;
                CountdownChanged();
            }
        } else {
            timerEnabled = 0;
        }
        return;
    case 0x305: mtvec = xv; return;
    case 0x307:
    case 0x344:
    case 0x7D0: return;
    case 0x341: mepc = xv & (properties.Has(RVPROP_C) ? ~X{1} : ~X{3}); return;
    case 0x342: mcause = 0; return;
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
        if (changed) mstatus = static_cast<u16>(mstatus | kMstatusFs);
    }
    const bool dirty = (mstatus & kMstatusFs) == kMstatusFs;
    return static_cast<X>(mstatus) | (dirty ? X{1} << (kXlen - 1) : X{0});
}

template <class X>
void RVSimulatorOf<X>::EnterTrap(u8 cause, X epc) {
    mstatus = static_cast<u16>((((u32{privilege} << 7) | (mstatus & 0xFu)) << 4) | (mstatus & kMstatusFs));
    mcause = cause;
    mepc = epc;
    privilege = 3;
    pc = mtvec;
}

template <class X>
DecodedSlot* RVSimulatorOf<X>::ReturnFromTrap() {
    if (privilege != 3) this->HaltIllegal(pc, 0, "MRET outside machine mode");
    pc = mepc;
    privilege = static_cast<u8>((mstatus >> 11) & 3);
    mstatus = static_cast<u16>((mstatus & ~0xFu) | ((mstatus >> 4) & 0xFu));
    reservation = 1;
    return GetSlot(pc);
}

template class RVSimulatorOf<u32>;
template class RVSimulatorOf<u64>;
