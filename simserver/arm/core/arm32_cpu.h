#pragma once
/// ARM32CPU: the architectural state of the ARM core, the second base of
/// ARM32Simulator. Execution handlers work on these fields directly.
///
/// Flags are kept lazily so that integer handlers set them with single stores:
/// N is bit 31 of nzValue and Z is set exactly when nzValue is 0. Writing N and Z
/// stores (N << 31) | (!Z << 30), so N = 1, Z = 1 reads back as N = 1, Z = 0.
/// Packing into xPSR/CPSR happens only when a whole status register is read.

#include "sim_types.h"

/// The lazy N/Z word of FPSCR with N and Z both clear: bit 30 set makes the word
/// non-zero (Z reads 0), bit 31 clear (N reads 0). A zero word would read as Z set.
constexpr u32 kFpNzClear = 0x40000000u;
/// The lazy N/Z word of FPSCR with N and Z both set, which only a write of FPSCR makes (a
/// compare's "less" is all ones): FPSCR reads both back; the flag transfer into APSR
/// takes it as N alone, the one of the two the core's own lazy flags keep.
constexpr u32 kFpNzBoth = 0x80000000u;

/// Banked registers of the A and R profiles (bank index: usr/sys 0, fiq 1, irq 2,
/// svc 3, mon 4, abt 5, und 6).
struct ARM32BankedAR {
    u32 bankedSp[7];  ///< R13 of each bank while it is not the current one
    u32 bankedLr[7];  ///< R14 of each bank while it is not the current one
    u32 spsr[6];      ///< SPSR of banks 1..6
    u32 vectorBase;   ///< base address of the exception vectors
    u8 abortMask;     ///< CPSR.A (bit 8): set at reset and by IRQ entry, written by MSR CPSR_x
};

/// Banked state of the M profile (the same storage as ARM32BankedAR).
struct ARM32BankedM {
    u32 sp[2];           ///< the stack pointer not in R13: [0] MSP, [1] PSP of this security state
    u32 spOther[2];      ///< MSP and PSP of the other security state
    u8 control;          ///< CONTROL: bit 0 nPRIV, bit 1 SPSEL, bit 2 FPCA
    u8 controlOther;
    u8 basepri;          ///< 0 = no masking
    u8 basepriOther;
    u8 primask;
    u8 primaskOther;
    u8 faultmask;        ///< FAULTMASK (bit 0); cleared by every exception return
    u8 fpAutoSave;       ///< FPCCR.ASPEN
    u32 vtor;            ///< vector table offset, bits 6..0 zero
    u16 vpr;             ///< vector predicate mask, one bit per byte lane
    u16 tailMask;        ///< byte lanes of the current tail-predicated iteration; 0xFFFF none
    u8 ltpSizePlus1;     ///< FPSCR.LTPSIZE + 1; 0 stands for LTPSIZE 4
};

struct ARM32CPU {
    u32 nzValue = 0;  ///< lazy N (bit 31) and Z (value == 0)
    u8 flagC = 0;
    u8 flagV = 0;
    u8 flagQ = 0;
    u8 flagGE = 0;  ///< GE[3:0] in the low four bits
    /// R0..R14; r[15] holds what an instruction reads for R15 (PC + 8 ARM, PC + 4
    /// Thumb), written by the PC-operand wrapper; r[16] is the zero register ZR.
    u32 r[17] = {};
    /// FPSCR N and Z, lazy like nzValue, or kFpNzBoth; starts with both clear (FPSCR reads 0,
    /// as on QEMU).
    u32 fpNzValue = kFpNzClear;
    u8 fpC = 0;
    u8 fpV = 0;
    u8 fpQC = 0;
    u8 fpDefaultNaN = 0;  ///< FPSCR.DN: every NaN result of the scalar unit is the default NaN
    /// FPSCR.FZ (bit 0) and AHP (bit 2) as written, and IDC (bit 7): kept, not
    /// modelled (results are not flushed, half precision stays IEEE).
    u8 fpKeptBits = 0;
    u32 fpexc = 0;  ///< FPEXC (A and R profiles): EN alone is kept
    u8 thumb = 0;  ///< execution state T
    u32 pc = 0;    ///< address of the current instruction (even)
    u64 d[32] = {};  ///< D0..D31; S2n is the low half of Dn, Qn is D2n:D2n+1
    u32 fpSticky = 0;  ///< cumulative FP exception flags not held by the host (host encoding)
    u8 itState = 0;    ///< decode-time IT block state, two bits per instruction
    u8 itCond = 0;     ///< decode-time base condition of the IT block
    u8 vptState = 0;   ///< decode-time VPT block state
    /// A/R: CPSR bits 7..0 (I, F, mode); M: the exception number (IPSR). kModeResetPending
    /// until the first Reset: 1 is no A/R mode, and the M profile's reset exception, in which
    /// no program runs.
    u8 modeByte = kModeResetPending;
    static constexpr u8 kModeResetPending = 1;
    /// True until the core's first Reset, which Run and Step make first (core_run.h).
    bool ResetPending() const { return modeByte == kModeResetPending; }
    union {
        ARM32BankedAR ar;
        ARM32BankedM m;
    } banked = {};
    u8 securityState = 0;  ///< M security extension: 0 Secure, 1 Non-secure

    /// The current PC.
    u32 GetPC() const { return pc; }

    // Modes, banking and stack selection.
    static int BankIndexOfMode(u32 mode);
    int GetBankIndex() const;
    int SwitchMode(u32 mode);
    void SwitchSecurityState(u8 state);
    void SetStackSelect(u8 psp);

    // Vector-extension helpers: write a Q register under the lane predicate.
    void WritePredicatedQ32(u32 n, const u8* src);
    void WritePredicatedQ16(u32 n, const u8* src);
    void WritePredicatedQ8(u32 n, const u8* src);
    void SetVPR(u16 mask) { banked.m.vpr = mask; }
    void AndVPR(u16 mask) { banked.m.vpr = static_cast<u16>(banked.m.vpr & mask); }
    void NandVPR(u16 mask) { banked.m.vpr = static_cast<u16>(~(mask & banked.m.vpr)); }
};
