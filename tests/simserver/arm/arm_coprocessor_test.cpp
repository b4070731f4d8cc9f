// The coprocessor 15 moves of the A and R profiles: the registers the core models (vector
// base, SCR, the fixed identification and control values), the instruction-count timer
// with its interrupt and counter, and the refusals: a register that is not modelled, and
// any coprocessor move on an M-profile core.

#include <gtest/gtest.h>

#include "arm_core_fixture.h"
#include "halt.h"

using namespace armtest;

namespace {

constexpr u32 kSvc = 0x13, kMonitor = 0x16, kUser = 0x10;

// A32 encodings (cond AL) of the moves used below.
constexpr u32 kMcrVbar = 0xEE0C0F10;      // mcr p15, 0, r0, c12, c0, 0
constexpr u32 kMrcVbar = 0xEE1C1F10;      // mrc p15, 0, r1, c12, c0, 0
constexpr u32 kMrcSctlr = 0xEE112F10;     // mrc p15, 0, r2, c1, c0, 0
constexpr u32 kMrcMidr = 0xEE103F10;      // mrc p15, 0, r3, c0, c0, 0
constexpr u32 kMrcCpacr = 0xEE114F50;     // mrc p15, 0, r4, c1, c0, 2
constexpr u32 kMcrScr = 0xEE010F11;       // mcr p15, 0, r0, c1, c1, 0
constexpr u32 kMrcScr = 0xEE111F11;       // mrc p15, 0, r1, c1, c1, 0
constexpr u32 kMcrTimerCtl = 0xEE0E0F32;  // mcr p15, 0, r0, c14, c2, 1
constexpr u32 kMrcTimerCtl = 0xEE1E1F32;  // mrc p15, 0, r1, c14, c2, 1
constexpr u32 kMcrPeriodic = 0xEE0E0F17;  // mcr p15, 0, r0, c14, c7, 0
constexpr u32 kMcrOneShot = 0xEE0E0F37;   // mcr p15, 0, r0, c14, c7, 1
constexpr u32 kMrcTimerCount = 0xEE1E2F17;  // mrc p15, 0, r2, c14, c7, 0
constexpr u32 kMrrcCounter = 0xEC510F0E;  // mrrc p15, 0, r0, r1, c14

// Runs `words` from 0x1000 in A32 state and the given mode; false (with the halt text) when
// a step halts.
::testing::AssertionResult RunA32(Core& c, const std::vector<u32>& words, u32 mode = kSvc) {
    c.A32(0x1000, words);
    c.At(0x1000, false);
    c.a->SwitchMode(mode);
    for (size_t i = 0; i < words.size(); ++i)
        if (c.Step()) return ::testing::AssertionFailure() << "halt at step " << i << ": " << c.HaltText();
    return ::testing::AssertionSuccess();
}

TEST(ArmCoprocessor, ModelledRegistersReadAndWrite) {
    // The A15 reads its own MIDR and SCTLR reset value (as QEMU's Cortex-A15 does); a core
    // without identification values of its own keeps the generic ones.
    struct Row {
        const char* core;
        u32 sctlr, midr, sctlrBigStrict;
    };
    for (const Row& row : {Row{"arm-cortex-a15", 0x00C50078u, 0x414FC0F0u, 0x02C5007Au},
                           Row{"arm-cortex-r7", 0x08C51078u, 0xD30F0000u, 0x0AC5107Au}}) {
        SCOPED_TRACE(row.core);
        {
            Core c(row.core);
            c.a->r[0] = 0x8000001F;
            ASSERT_TRUE(RunA32(c, {kMcrVbar, kMrcVbar, kMrcSctlr, kMrcMidr, kMrcCpacr}));
            EXPECT_EQ(c.a->r[1], 0x80000000u) << "VBAR keeps bits 31:5";
            EXPECT_EQ(c.a->banked.ar.vectorBase, 0x80000000u);
            EXPECT_EQ(c.a->r[2], row.sctlr) << "SCTLR, little-endian, no strict alignment";
            EXPECT_EQ(c.a->r[3], row.midr) << "MIDR";
            EXPECT_EQ(c.a->r[4], 0x00F00000u) << "CPACR";
        }
        {
            // SCTLR shows EE and A as they are when the move is decoded; Thumb gives the same.
            Core c(row.core);
            ASSERT_EQ(c.a->SetArchProperty("strict-align", true), 0);
            c.a->bigEndian = 1;
            c.Thumb32(0x1000, 0xEE112F10);
            c.At(0x1000, true);
            ASSERT_FALSE(c.Step()) << c.HaltText();
            EXPECT_EQ(c.a->r[2], row.sctlrBigStrict);
        }
    }
}

TEST(ArmCoprocessor, ScrNonSecureBitFollowsTheModes) {
    Core c("arm-cortex-a15");
    c.a->r[0] = 1;
    ASSERT_TRUE(RunA32(c, {kMcrScr, kMrcScr}, kUser));
    EXPECT_EQ(c.a->securityState, 0) << "ignored in User mode";
    ASSERT_TRUE(RunA32(c, {kMcrScr, kMrcScr}, kSvc));
    EXPECT_EQ(c.a->securityState, 1) << "set from a Secure privileged mode";
    EXPECT_EQ(c.a->r[1], 0u) << "reads 0 outside Monitor mode";
    c.a->r[0] = 0;
    ASSERT_TRUE(RunA32(c, {kMcrScr}, kSvc));
    EXPECT_EQ(c.a->securityState, 1) << "a Non-secure mode other than Monitor cannot clear it";
    ASSERT_TRUE(RunA32(c, {kMrcScr}, kMonitor));
    EXPECT_EQ(c.a->r[1], 1u) << "Monitor mode reads it";
    ASSERT_TRUE(RunA32(c, {kMcrScr}, kMonitor));
    EXPECT_EQ(c.a->securityState, 0) << "Monitor mode clears it";
}

// The timer raises IRQs through the vector base: a handler at VBAR + 0x18 counts in R5 and
// returns with SUBS PC, LR, #4 to a loop that counts in R6.
TEST(ArmCoprocessor, TimerInterruptsEnterIrqModeAndReturn) {
    const struct {
        const char* name;
        u32 control, start;
        u32 minIrqs, maxIrqs;
    } cases[] = {
        {"periodic", 1, kMcrPeriodic, 5, 8},
        {"one-shot", 1, kMcrOneShot, 1, 1},
        {"masked by IMASK", 3, kMcrPeriodic, 0, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Core c("arm-cortex-a15");
        c.A32(0x118, {0xE2855001, 0xE25EF004});  // add r5, r5, #1; subs pc, lr, #4
        c.A32(0x1000, {0xE3A00C01, kMcrVbar,     // mov r0, #0x100; VBAR
                       0xE3A00000 | t.control, kMcrTimerCtl,
                       0xE3A00032, t.start,      // mov r0, #50; start the timer
                       0xF1080080,               // cpsie i
                       0xE2866001, 0xEAFFFFFD}); // loop: add r6, r6, #1; b loop
        c.At(0x1000, false);
        c.a->r[5] = c.a->r[6] = 0;
        for (int i = 0; i < 400; ++i) ASSERT_FALSE(c.Step()) << c.HaltText();
        EXPECT_GE(c.a->r[5], t.minIrqs);
        EXPECT_LE(c.a->r[5], t.maxIrqs);
        EXPECT_GT(c.a->r[6], 100u) << "the interrupted loop goes on";
        EXPECT_EQ(c.a->modeByte & 0x9F, kSvc) << "back in Supervisor mode with IRQs enabled";

        // CNTP_CTL: ENABLE while running, IMASK as written, ISTATUS until the first read.
        c.A32(0x2000, {kMrcTimerCtl, 0xE1A07001, kMrcTimerCtl, kMrcTimerCount});  // second read via r1, r7 keeps the first
        c.At(0x2000, false);
        c.a->modeByte |= 0x80;  // no IRQ while reading
        for (int i = 0; i < 4; ++i) ASSERT_FALSE(c.Step()) << c.HaltText();
        const bool running = t.start == kMcrPeriodic;
        EXPECT_EQ(c.a->r[7], (running ? 1u : 0u) | (t.control & 2) | 4u) << "first read";
        EXPECT_EQ(c.a->r[1], (running ? 1u : 0u) | (t.control & 2)) << "second read";
        if (running) {
            EXPECT_GT(c.a->r[2], 0u);
            EXPECT_LE(c.a->r[2], 50u) << "instructions left until the next tick";
        } else {
            EXPECT_EQ(c.a->r[2], 0u) << "a stopped timer counts nothing down";
        }
    }
}

TEST(ArmCoprocessor, TimerStopsAndTheCounterCounts) {
    Core c("arm-cortex-a15");
    c.a->r[0] = 0;
    ASSERT_TRUE(RunA32(c, {0xE3A00032, kMcrPeriodic, 0xE3A00000, kMcrTimerCtl, kMrcTimerCtl, kMrcTimerCount}));
    EXPECT_EQ(c.a->r[1] & 1, 0u) << "CNTP_CTL with ENABLE clear stops the timer";
    EXPECT_EQ(c.a->r[2], 0u);
    ASSERT_TRUE(RunA32(c, {kMrrcCounter, 0xE1A02000, 0xE1A02000, 0xE1A02000, kMrrcCounter}));
    const u32 first = c.a->r[0];
    EXPECT_EQ(c.a->r[1], 0u);
    ASSERT_TRUE(RunA32(c, {0xE1A02000, 0xE1A02000, kMrrcCounter}));
    EXPECT_GT(c.a->r[0], first) << "the 64-bit count grows with the instructions run";
}

TEST(ArmCoprocessor, RefusedWhereNotModelled) {
    {
        Core c("arm-cortex-a15");
        c.A32(0x1000, {0xEE190F1C});  // mrc p15, 0, r0, c9, c12, 0 (PMCR)
        c.At(0x1000, false);
        EXPECT_TRUE(c.Step());
        EXPECT_EQ(c.Halt().code, HALT_ILLEGAL_INSTRUCTION) << c.HaltText();
    }
    {
        Core c("arm-cortex-m4");
        c.Thumb32(0x1000, 0xEE112F10);  // mrc p15, 0, r2, c1, c0, 0
        c.At(0x1000, true);
        ASSERT_TRUE(c.Step());
        EXPECT_EQ(c.Halt().code, HALT_USAGE_FAULT) << c.HaltText();
        EXPECT_EQ(c.Halt().pc, 0x1000u);
    }
}

}  // namespace
