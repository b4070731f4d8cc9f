// RV32 execution rules that whole programs rarely reach: traps and privilege, CSR
// access faults, the machine timer, semihosting, LR/SC, division by zero, and the
// RISC-V floating-point rules (minimumNumber/maximumNumber, quiet compares, class,
// ties-away rounding, the simulated CPU owning fflags across runs).

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>

#include "rv32_fixture.h"

using namespace kelvo::rv32test;

namespace {

constexpr u32 Csr(u32 csr, u32 rs1, u32 f3, u32 rd) { return csr << 20 | rs1 << 15 | f3 << 12 | rd << 7 | 0x73; }
constexpr u32 kEcall = 0x00000073, kMret = 0x30200073, kNop = 0x00000013;

TEST(Rv32System, EcallTrapAndMretToUserMode) {
    Rv32Machine m;
    const u32 handler = kCode + 0x100;
    SIM_WriteCSR(m.inst, 0x305, handler);
    SIM_WriteCSR(m.inst, 0x300, 0x8);  // MIE, MPP = user
    m.Words(kCode, {kEcall});
    m.Words(handler, {kMret});
    ASSERT_TRUE(m.StepN(1));
    u64 v = 0;
    SIM_ReadCSR(m.inst, 0x342, &v);
    EXPECT_EQ(v, 11u) << "ecall from machine mode";
    SIM_ReadCSR(m.inst, 0x341, &v);
    EXPECT_EQ(v, kCode);
    SIM_ReadCSR(m.inst, 0x300, &v);
    EXPECT_EQ(v, 0x1880u) << "MPIE = old MIE, MIE = 0, MPP = machine";
    EXPECT_EQ(m.core->pc, handler);
    // Return to user mode at the ecall's successor.
    SIM_WriteCSR(m.inst, 0x341, kCode + 4);
    SIM_WriteCSR(m.inst, 0x300, 0x0080);  // MPP = user, MPIE
    m.Words(kCode + 4, {Csr(0xC00, 0, 2, 10), Csr(0x300, 0, 2, 11), kMret});
    ASSERT_TRUE(m.StepN(2)) << "mret, then reading cycle works in user mode";
    EXPECT_EQ(m.core->privilege, 0);
    EXPECT_TRUE(m.Step());
    EXPECT_EQ(m.Halt().code, HALT_USAGE_FAULT);
    EXPECT_EQ(m.Halt().value, 0x300u) << "mstatus is machine-level";
}

TEST(Rv32System, CsrAccessFaults) {
    struct Case {
        const char* what;
        u32 word;
        u32 value;
    };
    const Case cases[] = {
        {"write to read-only cycle (unimp)", 0xC0001073, 0xC00},
        {"mcounteren is not simulated", Csr(0x306, 10, 1, 0), 0x306},
        {"csrrs a0, cycle, a1 writes", Csr(0xC00, 11, 2, 10), 0xC00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rv32Machine m;
        m.x(11) = 1;
        m.Words(kCode, {c.word});
        EXPECT_TRUE(m.Step());
        EXPECT_EQ(m.Halt().code, HALT_USAGE_FAULT);
        EXPECT_EQ(m.Halt().value, c.value);
        EXPECT_EQ(m.core->pc, kCode);
    }
}

TEST(Rv32System, MachineTimerInterrupt) {
    Rv32Machine m;
    const u32 handler = kCode + 0x200;
    // a0 = 0xFFFFFF00 (mtime base); mtimecmp := 20; mtvec; mie.MTIE; mstatus.MIE; loop.
    m.x(10) = 0xFFFFFF00;
    m.x(11) = 20;
    m.x(12) = handler;
    m.x(13) = 0x80;
    m.x(14) = 0x8;
    // sw zero, 12(a0) (high word 0) then sw a1, 8(a0) (low word 20)
    m.Words(kCode, {0x00052623, 0x00B52423, Csr(0x305, 12, 1, 0), Csr(0x304, 13, 1, 0), Csr(0x300, 14, 1, 0)});
    for (u32 i = 0; i < 32; ++i) m.Words(kCode + 20 + 4 * i, {kNop});
    m.Words(handler, {0x0000006F});  // j . : idles, so the run halts on the loop
    SIM_Run(m.inst);
    EXPECT_EQ(m.Halt().code, HALT_LOOP) << SIM_GetHaltReasonText(m.inst);
    EXPECT_EQ(m.core->pc, handler);
    u64 cause = 0, epc = 0, status = 0;
    SIM_ReadCSR(m.inst, 0x342, &cause);
    SIM_ReadCSR(m.inst, 0x341, &epc);
    SIM_ReadCSR(m.inst, 0x300, &status);
    EXPECT_EQ(cause, 0x80000007u);
    EXPECT_EQ(status, 0x1880u);
    EXPECT_GE(epc, kCode + 20);
    EXPECT_LT(epc, kCode + 20 + 4 * 32);
    EXPECT_GE(m.core->instructionCounter, 20u);
}

// wfi with nothing that could end its wait halts as an endless loop at itself (the
// timer's wake-up is in rv_interrupt_timing_peer_test.cpp); user mode may not wait
// while mstatus.TW is set.
TEST(Rv32System, WfiWaitsAndTwMakesItIllegalInUserMode) {
    struct Case {
        const char* what;
        u8 privilege;
        u32 mstatus;
        u32 halt;
    };
    const Case cases[] = {
        {"machine mode", 3, 0, HALT_LOOP},
        {"machine mode with TW", 3, 1u << 21, HALT_LOOP},
        {"user mode", 0, 0, HALT_LOOP},
        {"user mode with TW", 0, 1u << 21, HALT_USAGE_FAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rv32Machine m;
        m.Words(kCode, {0x10500073});
        m.core->privilege = c.privilege;
        m.core->mstatus = c.mstatus;
        EXPECT_TRUE(m.Step());
        EXPECT_EQ(m.Halt().code, c.halt) << SIM_GetHaltReasonText(m.inst);
        if (c.halt == HALT_USAGE_FAULT)
            EXPECT_STREQ(SIM_GetHaltReasonText(m.inst), "Exception: Illegal instruction: WFI in user mode with TW set (PC @ 00001000)");
        EXPECT_EQ(m.core->pc, kCode);
    }
}

TEST(Rv32System, SemihostingSequenceAndLoneEbreak) {
    struct Host {
        u32 op = 0;
        u64 param = 0;
        static int Handle(u32 operation, u64 parameter, u64* result, void* context) {
            auto* h = static_cast<Host*>(context);
            h->op = operation, h->param = parameter, *result = 0x77;
            return 0;
        }
    } host;
    Rv32Machine m;
    SIM_SetSemihostingHandler(m.inst, &Host::Handle, &host);
    m.x(10) = 4;
    m.x(11) = 0x1234;
    m.Words(kCode, {0x01F01013, 0x00100073, 0x40705013});
    ASSERT_TRUE(m.StepN(3));
    EXPECT_EQ(host.op, 4u);
    EXPECT_EQ(host.param, 0x1234u);
    EXPECT_EQ(m.x(10), 0x77u);
    EXPECT_EQ(m.core->pc, kCode + 12);

    Rv32Machine lone;
    lone.Words(kCode, {0x00100073});
    EXPECT_TRUE(lone.Step());
    EXPECT_EQ(lone.Halt().code, HALT_BREAKPOINT) << "the word before lies outside memory";

    // C.EBREAK is the architecture's breakpoint too (an assembler compresses
    // ebreak to it), never a semihosting call: between the sequence's shifts
    // it halts, a0 unchanged.
    for (const bool between : {false, true}) {
        SCOPED_TRACE(between ? "between the sequence's shifts" : "alone");
        Rv32Machine c;
        SIM_SetSemihostingHandler(c.inst, &Host::Handle, &host);
        c.x(10) = 4;
        if (between)
            c.Words(kCode, {0x01F01013, 0x00019002, 0x40705013});  // slli; c.ebreak; c.nop; srai
        else
            c.Words(kCode + 4, {0x00019002});
        c.core->pc = kCode + (between ? 0 : 4);
        c.StepN(between ? 2 : 1);
        EXPECT_EQ(c.Halt().code, HALT_BREAKPOINT);
        EXPECT_EQ(c.core->pc, kCode + 4);
        EXPECT_EQ(c.x(10), 4u);
    }
}

TEST(Rv32System, ReservationAndDivisionByZero) {
    Rv32Machine m;
    m.x(10) = kData;
    m.x(11) = kData + 4;
    m.x(12) = 99;
    // lr.w a3,(a0); sc.w a4,a2,(a1) (same granule: succeeds); sc.w a5,a2,(a1) (fails)
    m.Words(kCode, {0x100526AF, 0x18C5A72F, 0x18C5A7AF});
    ASSERT_TRUE(m.StepN(3));
    EXPECT_EQ(m.x(14), 0u);
    EXPECT_EQ(m.x(15), 1u);
    EXPECT_EQ(m.Read32(kData + 4), 99u);

    Rv32Machine d;
    d.x(11) = 5;
    d.Words(kCode, {R(1, 0, 11, 7, 10, 0x33), R(1, 0, 11, 4, 12, 0x33)});  // remu a0,a1,zero; div a2,a1,zero
    ASSERT_TRUE(d.StepN(2));
    EXPECT_EQ(d.x(10), 5u);
    EXPECT_EQ(d.x(12), 0xFFFFFFFFu);
    Rv32Machine t;
    SIM_Configure(t.inst, RUNOPT_TRAP_DIVIDE_BY_ZERO, 1);
    t.x(10) = 3;
    t.Words(kCode, {R(1, 0, 11, 7, 10, 0x33)});
    EXPECT_TRUE(t.Step());
    EXPECT_EQ(t.Halt().code, HALT_DIVISION_BY_ZERO);
    EXPECT_EQ(t.x(10), 3u) << "the destination keeps its value";
}

// ---- Floating point ----------------------------------------------------------------

constexpr u32 kQNaN32 = 0x7FC00000, kSNaN32 = 0x7FA00000;
constexpr u64 Box(u32 bits) { return 0xFFFFFFFF00000000ull | bits; }
u32 Bits(float f) { return std::bit_cast<u32>(f); }

struct FpCase {
    const char* what;
    u32 word;     // reads f1, f2; writes f10 or a0
    u64 f1, f2;
    u64 result;   // f10, or a0 for integer results
    bool intResult;
    u32 flags;    // fflags afterwards
};

TEST(Rv32FloatingPoint, RiscvRules) {
    const u32 fminS = R(0x14, 2, 1, 0, 10, 0x53), fmaxS = R(0x14, 2, 1, 1, 10, 0x53);
    const u32 feqS = R(0x50, 2, 1, 2, 10, 0x53), fltS = R(0x50, 2, 1, 1, 10, 0x53);
    const u32 fclassS = R(0x70, 0, 1, 1, 10, 0x53);
    const u32 fcvtWS = R(0x60, 0, 1, 4, 10, 0x53);
    const u32 faddS_rmm = R(0x00, 2, 1, 4, 10, 0x53);
    const FpCase cases[] = {
        {"fmin: one quiet NaN gives the number", fminS, Box(kQNaN32), Box(Bits(1.0f)), Box(Bits(1.0f)), false, 0},
        {"fmin: signalling NaN raises NV", fminS, Box(kSNaN32), Box(Bits(1.0f)), Box(Bits(1.0f)), false, 0x10},
        {"fmax: two NaNs give the canonical NaN", fmaxS, Box(kQNaN32 | 1), Box(kSNaN32), Box(kQNaN32), false, 0x10},
        {"fmin: -0 below +0", fminS, Box(0x00000000), Box(0x80000000), Box(0x80000000), false, 0},
        {"fmax: +0 above -0", fmaxS, Box(0x80000000), Box(0x00000000), Box(0x00000000), false, 0},
        {"feq: quiet NaN is quiet", feqS, Box(kQNaN32), Box(Bits(1.0f)), 0, true, 0},
        {"feq: signalling NaN raises NV", feqS, Box(kSNaN32), Box(Bits(1.0f)), 0, true, 0x10},
        {"flt: any NaN raises NV", fltS, Box(kQNaN32), Box(Bits(1.0f)), 0, true, 0x10},
        {"fclass quiet NaN", fclassS, Box(kQNaN32), 0, 0x200, true, 0},
        {"fclass signalling NaN", fclassS, Box(kSNaN32), 0, 0x100, true, 0},
        {"fclass -0", fclassS, Box(0x80000000), 0, 0x008, true, 0},
        {"fclass smallest subnormal", fclassS, Box(1), 0, 0x020, true, 0},
        {"fclass -inf", fclassS, Box(0xFF800000), 0, 0x001, true, 0},
        {"fcvt.w.s 2.5 ties away", fcvtWS, Box(Bits(2.5f)), 0, 3, true, 0x01},
        {"fcvt.w.s -2.5 ties away", fcvtWS, Box(Bits(-2.5f)), 0, static_cast<u32>(-3), true, 0x01},
        {"fadd.s ties away: 1 + 2^-24", faddS_rmm, Box(Bits(1.0f)), Box(Bits(0x1p-24f)), Box(Bits(1.0f + 0x1p-23f)),
         false, 0x01},
        {"fadd.s: NaN result is canonical", R(0x00, 2, 1, 0, 10, 0x53), Box(0xFF800000), Box(0x7F800000),
         Box(kQNaN32), false, 0x10},
    };
    for (const FpCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rv32Machine m;
        m.core->f[1] = c.f1;
        m.core->f[2] = c.f2;
        m.Words(kCode, {c.word});
        ASSERT_TRUE(m.StepN(1));
        if (c.intResult)
            EXPECT_EQ(m.x(10), static_cast<u32>(c.result));
        else
            EXPECT_EQ(m.core->f[10], c.result) << std::hex << m.core->f[10];
        EXPECT_EQ(SIM_ReadRegister(m.inst, 110), c.flags);
    }
}

TEST(Rv32FloatingPoint, ReservedDynamicRoundingModeIsIllegal) {
    Rv32Machine m;
    SIM_WriteCSR(m.inst, 0x002, 5);
    const u32 word = R(0x00, 2, 1, 7, 10, 0x53);  // fadd.s with rm = dyn
    m.Words(kCode, {word});
    EXPECT_TRUE(m.Step());
    EXPECT_EQ(m.Halt().code, HALT_ILLEGAL_INSTRUCTION);
    // The report names the instruction, not a register's value.
    EXPECT_EQ(m.Halt().value, word);
}

// The flags and rounding mode of the simulated CPU live with the CPU: the caller's
// thread keeps its own rounding mode and exception flags across steps, its flags do not
// show in the core's fflags, and what the core raises in one step is seen by the next.
TEST(Rv32FloatingPoint, HostEnvironmentBelongsToTheCore) {
    Rv32Machine m;
    m.core->f[1] = Box(Bits(1.0f));
    m.core->f[2] = Box(Bits(3.0f));
    m.core->f[3] = Box(Bits(4.0f));
    SIM_WriteCSR(m.inst, 0x002, 1);  // frm = rtz
    // fdiv.s f10,f1,f3 (exact); frflags a1; fdiv.s f11,f1,f2 (inexact); frflags a2
    m.Words(kCode, {R(0x0C, 3, 1, 7, 10, 0x53), Csr(0x001, 0, 2, 11), R(0x0C, 2, 1, 7, 11, 0x53),
                    Csr(0x001, 0, 2, 12)});
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile double x = 1.0, y = 3.0;
    volatile double z = x / y;  // inexact on the caller's thread
    (void)z;
    std::fesetround(FE_UPWARD);
    ASSERT_TRUE(m.StepN(2));
    EXPECT_EQ(m.x(11), 0u) << "the caller's inexact flag is not the core's";
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    EXPECT_NE(std::fetestexcept(FE_INEXACT), 0) << "the caller's own flag survives the steps";
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_TRUE(m.StepN(1));
    EXPECT_EQ(std::fetestexcept(FE_INEXACT), 0) << "the core's flag does not reach the caller";
    ASSERT_TRUE(m.StepN(1));
    EXPECT_EQ(m.x(12), 0x01u) << "NX raised in the previous step";
    EXPECT_EQ(m.core->f[11], Box(0x3EAAAAAA)) << "1/3 rounded toward zero";
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(FE_TONEAREST);
    SIM_WriteCSR(m.inst, 0x001, 0);
    EXPECT_EQ(SIM_ReadRegister(m.inst, 110), 0u);
}

}  // namespace
