// Modes, banking, status-register writes, exception return and FPSCR of the ARM core.

#include <cfenv>

#include "arm32_simulator.h"

namespace {
// Bank index by mode bits 3..0: usr 0, fiq 1, irq 2, svc 3, mon 4, abt 5, und 6, sys 0.
constexpr int kBankOfMode[16] = {0, 1, 2, 3, -1, -1, 4, 5, -1, -1, -1, 6, -1, -1, -1, 0};
constexpr u32 kModeUser = 0x10;
}  // namespace

int ARM32CPU::BankIndexOfMode(u32 mode) {
    if ((mode & 0xF0) != 0x10) return -1;
    return kBankOfMode[mode & 0xF];
}

int ARM32CPU::GetBankIndex() const { return kBankOfMode[modeByte & 0xF]; }

int ARM32CPU::SwitchMode(u32 mode) {
    const int next = BankIndexOfMode(mode);
    if (next < 0) return 0;
    const int current = GetBankIndex();
    if (current >= 0) {
        banked.ar.bankedSp[current] = r[13];
        banked.ar.bankedLr[current] = r[14];
    }
    r[13] = banked.ar.bankedSp[next];
    r[14] = banked.ar.bankedLr[next];
    modeByte = static_cast<u8>((modeByte & 0xE0) | (mode & 0x1F));
    return 1;
}

void ARM32CPU::SwitchSecurityState(u8 state) {
    ARM32BankedM& m = banked.m;
    if (state == securityState) return;
    const bool psp = modeByte == 0 && (m.control & 2);
    m.sp[psp ? 1 : 0] = r[13];
    std::swap(m.sp[0], m.spOther[0]);
    std::swap(m.sp[1], m.spOther[1]);
    std::swap(m.control, m.controlOther);
    std::swap(m.basepri, m.basepriOther);
    std::swap(m.primask, m.primaskOther);
    const bool newPsp = modeByte == 0 && (m.control & 2);
    r[13] = m.sp[newPsp ? 1 : 0];
    securityState = state;
}

void ARM32CPU::SetStackSelect(u8 psp) {
    ARM32BankedM& m = banked.m;
    if (psp) {
        if (m.control & 2) return;
        if (modeByte == 0) {
            m.sp[0] = r[13];
            r[13] = m.sp[1];
        }
        m.control |= 2;
    } else {
        if (!(m.control & 2)) return;
        if (modeByte == 0) {
            m.sp[1] = r[13];
            r[13] = m.sp[0];
        }
        m.control &= static_cast<u8>(~2);
    }
}

int ARM32Simulator::WriteCPSR(u32 fieldMask, u32 value) {
    if (fieldMask & 4) flagGE = (value >> 16) & 0xF;
    if (fieldMask & 8) {
        nzValue = (value ^ 0x40000000u) & 0xC0000000u;
        flagC = (value >> 29) & 1;
        flagV = (value >> 28) & 1;
        flagQ = (value >> 27) & 1;
    }
    // User mode writes only the flags (E aside, which the core does not switch).
    if ((modeByte & 0x1F) == kModeUser) return 0;
    if (fieldMask & 2) banked.ar.abortMask = (value >> 8) & 1;
    if (!(fieldMask & 1)) return 0;
    SwitchMode(value & 0x1F);
    modeByte = static_cast<u8>((value & 0xC0) | (modeByte & 0x3F));
    if (timerState != 0 && !(modeByte & 0x80)) {
        SwitchOnCountdown();
        countdown = 1;
        CountdownChanged();
    }
    return 1;
}

DecodedSlot* ARM32Simulator::ReturnFromException(u32 returnAddress, u32 spsr) {
    flagGE = (spsr >> 16) & 0xF;
    nzValue = (spsr ^ 0x40000000u) & 0xC0000000u;
    flagC = (spsr >> 29) & 1;
    flagV = (spsr >> 28) & 1;
    flagQ = (spsr >> 27) & 1;
    if ((modeByte & 0x1F) == kModeUser) return nullptr;
    SwitchMode(spsr & 0x1F);
    modeByte = static_cast<u8>((spsr & 0xC0) | (modeByte & 0x3F));
    banked.ar.abortMask = (spsr >> 8) & 1;
    if (timerState != 0 && !(modeByte & 0x80)) {
        SwitchOnCountdown();
        countdown = 1;
        CountdownChanged();
    }
    timerState &= 1;
    thumb = (spsr >> 5) & 1;
    pc = returnAddress & (thumb ? ~1u : ~3u);  // the return address aligned to its state
    return GetSlot(pc);
}

DecodedSlot* ARM32Simulator::ExceptionReturnM(u32 i) {
    ARM32BankedM& m = banked.m;
    const u32 ipsr = modeByte;
    if (!ExceptionActive(ipsr)) Halt(HALT_USAGE_FAULT, pc, 0);
    SetExceptionActive(ipsr, false);

    const bool toThread = (i & 2) != 0;
    if (toThread) {
        if (ActiveExceptionCount() != 0) Halt(HALT_USAGE_FAULT, pc, 0);
        if (m.control & 2) {
            m.sp[1] = r[13];
            r[13] = m.sp[0];
            m.control &= static_cast<u8>(~2);
        }
        modeByte = 0;
        SetStackSelect(i & 1);
    } else {
        modeByte = 1;  // provisional non-zero exception number until the frame is read
        m.control &= static_cast<u8>(~2);
    }

    u32 sp = r[13];
    // The frame of R0-R3, R12, LR, the return address and xPSR: one block inside a window,
    // elsewhere through the memory map.
    u32 xpsr;
    if (u32 frame[8]; TryReadBlockInline(this, sp, 8, frame)) {
        for (u32 k = 0; k < 4; ++k) r[k] = frame[k];
        r[12] = frame[4];
        r[14] = frame[5];
        r[15] = frame[6];
        xpsr = frame[7];
    } else {
        readWords(memoryMap, sp, 7, r, 0x2FF0);
        xpsr = read32(memoryMap, sp + 28);
    }
    sp += 32;
    if (!(i & 4)) {
        u32 s[16];
        readWords(memoryMap, sp, 16, s, 0);
        for (u32 k = 0; k < 8; ++k) d[k] = u64{s[2 * k]} | (u64{s[2 * k + 1]} << 32);
        WriteFPSCR(read32(memoryMap, sp + 64));
        m.control |= 4;
        sp += 72;
    } else {
        m.control &= 3;
    }
    r[13] = (xpsr & 0x200) ? (sp | 4) : sp;
    const u32 stackedNumber = xpsr & 0xFF;
    if ((stackedNumber == 0) != toThread) Halt(HALT_USAGE_FAULT, pc, 0);
    modeByte = static_cast<u8>(stackedNumber);
    m.faultmask = 0;
    exclusiveAddress = 1;
    wakeupPending = 1;
    nzValue = (xpsr ^ 0x40000000u) & 0xC0000000u;
    flagC = (xpsr >> 29) & 1;
    flagV = (xpsr >> 28) & 1;
    flagQ = (xpsr >> 27) & 1;
    flagGE = (xpsr >> 16) & 0xF;
    // A further pending exception the return lets in is taken at once, before the
    // instruction at the return address (tail-chaining). With none pending that check
    // would find nothing and leave the countdown at the timer's next event, where it
    // stands already (exact here: the return synced), so the event path is spared it.
    u32 priority;
    entryWaitsForNextStep = 0;  // a step of the return chains to it too
    if (PendingException(&priority) != 0 || countdown <= 1 || countdown == ~u64{0}) {
        countdown = 1;
        CountdownChanged();
    }
    pc = r[15] & ~1u;
    return GetSlot(pc);
}

// ---- FPSCR and the host floating-point environment ------------------------------

namespace {

constexpr int kRoundingOfRMode[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
// FPSCR cumulative flag bit -> host flag: IOC 0, DZC 1, OFC 2, UFC 3, IXC 4.
constexpr int kHostFlag[5] = {FE_INVALID, FE_DIVBYZERO, FE_OVERFLOW, FE_UNDERFLOW, FE_INEXACT};

u32 RModeOfRounding(int rounding) {
    switch (rounding) {
    case FE_UPWARD: return 1;
    case FE_DOWNWARD: return 2;
    case FE_TOWARDZERO: return 3;
    default: return 0;
    }
}

}  // namespace

u32 ARM32Simulator::ReadFPSCR() {
    const bool z = fpNzValue == 0 || fpNzValue == kFpNzBoth;
    u32 v = (fpNzValue & 0x80000000u) | (z ? 0x40000000u : 0) | (u32{fpC} << 29) | (u32{fpV} << 28) |
            (u32{fpQC} << 27) | (u32{fpDefaultNaN} << 25) | (u32{fpKeptBits & 5u} << 24) | (fpKeptBits & 0x80u);
    v |= RModeOfRounding(std::fegetround()) << 22;
    const int host = std::fetestexcept(FE_ALL_EXCEPT) | static_cast<int>(fpSticky);
    for (u32 b = 0; b < 5; ++b)
        if (host & kHostFlag[b]) v |= 1u << b;
    if (Has(ARMPROP_MVE)) v |= (banked.m.ltpSizePlus1 == 0 ? 4u : banked.m.ltpSizePlus1 - 1u) << 16;
    return v;
}

void ARM32Simulator::WriteFPSCR(u32 value) {
    fpNzValue = (value ^ 0x40000000u) & 0xC0000000u;  // N and Z both set give kFpNzBoth
    fpC = (value >> 29) & 1;
    fpV = (value >> 28) & 1;
    fpQC = (value >> 27) & 1;
    fpDefaultNaN = (value >> 25) & 1;
    fpKeptBits = static_cast<u8>(((value >> 24) & 5) | (value & 0x80));
    std::fesetround(kRoundingOfRMode[(value >> 22) & 3]);
    int sticky = 0, clear = 0;
    for (u32 b = 0; b < 5; ++b) {
        if (value & (1u << b))
            sticky |= kHostFlag[b];
        else
            clear |= kHostFlag[b];
    }
    fpSticky = static_cast<u32>(sticky);
    std::feclearexcept(clear);
    if (Has(ARMPROP_MVE)) {
        if (value & 0x40000) {
            banked.m.ltpSizePlus1 = 0;
            banked.m.tailMask = 0xFFFF;
        } else {
            banked.m.ltpSizePlus1 = static_cast<u8>(((value >> 16) & 3) + 1);
        }
    }
}

void ARM32Simulator::LoadFpEnvironment() {
    std::fesetround(fpEnvRounding);
    std::feclearexcept(FE_ALL_EXCEPT);
    if (fpEnvFlags) std::feraiseexcept(fpEnvFlags);
}

void ARM32Simulator::SaveFpEnvironment() {
    fpEnvRounding = std::fegetround();
    fpEnvFlags = std::fetestexcept(FE_ALL_EXCEPT);
}

u32 ARM32Simulator::ReadFPSCRFromRegisterAccess() {
    if (fpEnvLive) return ReadFPSCR();  // called from inside a run: the environment is here
    std::fenv_t caller;
    std::fegetenv(&caller);
    LoadFpEnvironment();
    const u32 v = ReadFPSCR();
    std::fesetenv(&caller);
    return v;
}

void ARM32Simulator::WriteFPSCRFromRegisterAccess(u32 value) {
    if (fpEnvLive) {
        WriteFPSCR(value);
        return;
    }
    std::fenv_t caller;
    std::fegetenv(&caller);
    LoadFpEnvironment();
    WriteFPSCR(value);
    SaveFpEnvironment();
    std::fesetenv(&caller);
}
