// Floating point where Unicorn is no reference: the chained and fused multiply-accumulates
// kept apart, the rounding-mode forms under every condition, the refusals and halts of
// the transfers, FPEXC, CONTROL.FPCA with the extended exception frame of the M profile,
// and the disassembly texts.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>

#include "arm_core_fixture.h"
#include "arm_handler_table.h"
#include "halt.h"

using namespace armtest;

namespace {

constexpr u32 kAt = 0x1000;

double D(const Core& c, u32 n) { return std::bit_cast<double>(c.a->d[n]); }
void SetD(Core& c, u32 n, double v) { c.a->d[n] = std::bit_cast<u64>(v); }
float S(const Core& c, u32 n) {
    return std::bit_cast<float>(static_cast<u32>(c.a->d[n / 2] >> (32 * (n % 2))));
}
void SetS(Core& c, u32 n, float v) {
    const u64 bits = std::bit_cast<u32>(v);
    const u32 shift = 32 * (n % 2);
    c.a->d[n / 2] = (c.a->d[n / 2] & ~(0xFFFFFFFFull << shift)) | bits << shift;
}

// One A32 instruction at kAt; false with the halt text when the step halts.
::testing::AssertionResult StepA32(Core& c, u32 word) {
    c.A32(kAt, {word});
    c.At(kAt, false);
    if (c.Step()) return ::testing::AssertionFailure() << c.HaltText();
    return ::testing::AssertionSuccess();
}

std::set<SlotHandler> EntriesOf(const char* name) {
    std::set<SlotHandler> out;
    for (const HandlerSubTableInfo& t : HandlerSubTables)
        if (std::strcmp(t.name, name) == 0)
            for (u32 i = 0; i < t.size; ++i)
                if (t.entries[i]) out.insert(t.entries[i]);
    EXPECT_FALSE(out.empty()) << name;
    return out;
}

// The chained forms round the product first, the fused ones round once: no sub-table of
// one kind holds a member of the other, and the worked values differ as they must.
TEST(ArmVfp, ChainedAndFusedMultiplyAccumulateStayApart) {
    for (const char* p : {"D", "S"}) {
        for (const char* chained : {"VMLA", "VMLS", "VNMLA", "VNMLS"})
            for (const char* fused : {"VFMA", "VFMS", "VFNMA", "VFNMS"}) {
                const auto a = EntriesOf((std::string(chained) + p).c_str());
                const auto b = EntriesOf((std::string(fused) + p).c_str());
                for (SlotHandler h : a) EXPECT_EQ(b.count(h), 0u) << chained << p << " shares a member with " << fused << p;
            }
    }
    Core c("arm-cortex-a15");
    const double n = 1 + 0x1p-30, acc = -(1 + 0x1p-29);
    // vfma.f64 d0, d1, d2 and vmla.f64 d0, d1, d2
    for (const auto& [word, expected] : {std::pair{0xEEA10B02u, 0x1p-60}, std::pair{0xEE010B02u, 0.0}}) {
        SetD(c, 0, acc);
        SetD(c, 1, n);
        SetD(c, 2, n);
        ASSERT_TRUE(StepA32(c, word));
        EXPECT_EQ(D(c, 0), expected) << std::hex << word;
    }
    // vfms / vmls.f64 with the accumulator 1 + 2^-29: -2^-60 fused, +0 chained.
    for (const auto& [word, expected] : {std::pair{0xEEA10B42u, -0x1p-60}, std::pair{0xEE010B42u, 0.0}}) {
        SetD(c, 0, 1 + 0x1p-29);
        SetD(c, 1, n);
        SetD(c, 2, n);
        ASSERT_TRUE(StepA32(c, word));
        EXPECT_EQ(D(c, 0), expected) << std::hex << word;
    }
}

// VRINTR and VCVTR round by FPSCR.RMode under every condition, AL included; VRINTN and
// VCVTN round to nearest with ties to even whatever RMode says.
TEST(ArmVfp, RoundingModeFormsReadFpscrUnderEveryCondition) {
    Core c("arm-cortex-a53");
    for (u32 cond = 0; cond < 15; ++cond) {
        for (const u32 rmode : {0u, 1u, 2u, 3u}) {
            c.a->WriteFPSCRFromRegisterAccess(rmode << 22);
            // Flags under which the condition holds: EQ..LE alternate holding on Z/C/N/V.
            u32 nzcv = 0;
            for (; nzcv < 16; ++nzcv) {
                const bool n = nzcv & 8, z = nzcv & 4, cf = nzcv & 2, v = nzcv & 1;
                const bool holds[15] = {z, !z, cf, !cf, n, !n, v, !v, cf && !z, !cf || z, n == v, n != v,
                                        !z && n == v, z || n != v, true};
                if (holds[cond] && !(n && z)) break;
            }
            SetNzcv(c.a, nzcv);
            const double expected[4] = {2.0, 3.0, 2.0, 2.0};  // 2.5 in RMode 0..3
            SetD(c, 1, 2.5);
            ASSERT_TRUE(StepA32(c, 0x0EB60B41u | cond << 28));  // vrintr<c>.f64 d0, d1
            EXPECT_EQ(D(c, 0), expected[rmode]) << "vrintr cond " << cond << " RMode " << rmode;
            SetD(c, 1, -2.5);
            ASSERT_TRUE(StepA32(c, 0x0EBD0B41u | cond << 28));  // vcvtr<c>.s32.f64 s0, d1
            const s32 toInt[4] = {-2, -2, -3, -2};  // -2.5 in RMode 0..3
            EXPECT_EQ(static_cast<s32>(c.a->d[0]), toInt[rmode]) << "vcvtr cond " << cond << " RMode " << rmode;
        }
    }
    // The directed forms: 2.5 to 2 in every RMode.
    for (const u32 rmode : {0u, 1u, 2u, 3u}) {
        c.a->WriteFPSCRFromRegisterAccess(rmode << 22);
        SetD(c, 1, 2.5);
        ASSERT_TRUE(StepA32(c, 0xFEB90B41u));  // vrintn.f64 d0, d1
        EXPECT_EQ(D(c, 0), 2.0) << "vrintn RMode " << rmode;
        ASSERT_TRUE(StepA32(c, 0xFEBD0BC1u));  // vcvtn.s32.f64 s0, d1
        EXPECT_EQ(static_cast<u32>(c.a->d[0]), 2u) << "vcvtn RMode " << rmode;
    }
}

// Refusals of the transfers: a pair naming R15 or R13, equal registers in a pair to the
// core, S31 as the first of a pair, lists past D31, more than 16 or no D registers (an odd
// imm8 is FLDMX, which runs).
TEST(ArmVfp, TransferRefusals) {
    Core c("arm-cortex-a15");
    const struct {
        u32 word;
        const char* what;
    } refused[] = {
        {0xEC5F0B12, "vmov r0, pc, d2"},     {0xEC510B12 | 0xF000, "vmov pc, r1, d2"},
        {0xEC4F0B12, "vmov d2, r0, pc"},     {0xEC41FB12, "vmov d2, pc, r1"},
        {0xEC5D0B12, "vmov r0, sp, d2"},     {0xEC500B12, "vmov r0, r0, d2"},
        {0xEC510A3F, "vmov r0, r1, s31, s32"}, {0xEC410A3F, "vmov s31, s32, r0, r1"},
        {0xEC900B23, "fldmiax r0, 17 registers"}, {0xEC900B22, "vldmia r0, 17 registers"},
        {0xECD0EB06, "vldmia r0, {d30-d32}"}, {0xEC900B00, "vldmia r0, {}"},
        {0xEC9F0B04, "vldmia pc"},
    };
    for (const auto& r : refused) {
        c.A32(kAt, {r.word});
        c.At(kAt, false);
        EXPECT_TRUE(c.Step()) << r.what;
        EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION}) << r.what;
        EXPECT_EQ(c.a->pc, kAt) << r.what;
    }
    // The accepted neighbours: vmov r0, r1, d2 and back.
    c.a->d[2] = 0x1122334455667788ull;
    ASSERT_TRUE(StepA32(c, 0xEC510B12));
    EXPECT_EQ(c.a->r[0], 0x55667788u);
    EXPECT_EQ(c.a->r[1], 0x11223344u);
    ASSERT_TRUE(StepA32(c, 0xEC410B13));  // vmov d3, r0, r1
    EXPECT_EQ(c.a->d[3], 0x1122334455667788ull);
}

// The unit of every A and R core of the device list starts switched off (FPEXC.EN clear):
// a floating-point instruction is undefined and halts with its own word, the identification
// registers and FPEXC stay reachable; setting EN switches it on for code decoded before too.
// Only EN is kept, FPSID ignores a write, FPINST does not exist. The fixture's start-up has
// set EN, so each case first switches the unit off as a reset leaves it.
struct UnitCore {
    const char* cpu;
    u32 mvfr0, mvfr1;
};
class ArmFpexc : public ::testing::TestWithParam<UnitCore> {};

TEST_P(ArmFpexc, UnitSwitchedOnAndOffByFpexc) {
    const UnitCore& u = GetParam();
    Core c(u.cpu);
    c.a->WriteRegister(137, 0);
    EXPECT_EQ(c.a->ReadRegister(137), 0u);
    c.A32(kAt, {0xEE300A01});  // vadd.f32 s0, s0, s2
    c.At(kAt, false);
    ASSERT_TRUE(c.Step());
    EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});
    EXPECT_EQ(c.HaltText(), "Exception: Illegal instruction EE300A01 (PC @ 00001000)");
    if (c.a->Has(ARMPROP_NEON)) {  // Advanced SIMD is the unit's too
        c.A32(kAt, {0xF2200840});  // vadd.i32 q0, q0, q0
        c.At(kAt, false);
        ASSERT_TRUE(c.Step());
        EXPECT_EQ(c.HaltText(), "Exception: Illegal instruction F2200840 (PC @ 00001000)");
    }
    ASSERT_TRUE(StepA32(c, 0xEEF80A10));  // vmrs r0, fpexc
    EXPECT_EQ(c.a->r[0], 0u);
    ASSERT_TRUE(StepA32(c, 0xEEF71A10));  // vmrs r1, mvfr0
    EXPECT_EQ(c.a->r[1], u.mvfr0);
    ASSERT_TRUE(StepA32(c, 0xEEF62A10));  // vmrs r2, mvfr1
    EXPECT_EQ(c.a->r[2], u.mvfr1);
    ASSERT_TRUE(StepA32(c, 0xEEF03A10));  // vmrs r3, fpsid
    const u32 fpsid = c.a->r[3];
    EXPECT_EQ(fpsid >> 24, 0xD3u);  // MIDR's implementer
    EXPECT_EQ(fpsid & 0x00800000u, 0u);  // a hardware unit
    c.a->r[4] = 0;
    ASSERT_TRUE(StepA32(c, 0xEEE04A10));  // vmsr fpsid, r4: ignored
    ASSERT_TRUE(StepA32(c, 0xEEF03A10));
    EXPECT_EQ(c.a->r[3], fpsid);
    c.A32(kAt, {0xEEF95A10});  // vmrs r5, fpinst: not implemented
    c.At(kAt, false);
    ASSERT_TRUE(c.Step());
    EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});
    EXPECT_EQ(c.HaltText(), "Exception: Illegal instruction EEF95A10 (PC @ 00001000)");
    // FPSCR is the unit's too.
    c.A32(kAt, {0xEEF16A10});  // vmrs r6, fpscr
    c.At(kAt, false);
    ASSERT_TRUE(c.Step());
    EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});
    // On: EX and the other bits are not kept. The vadd decoded before now runs.
    c.a->r[0] = 0xFFFFFFFFu;
    ASSERT_TRUE(StepA32(c, 0xEEE80A10));  // vmsr fpexc, r0
    EXPECT_EQ(c.a->ReadRegister(137), 0x40000000u);
    ASSERT_TRUE(StepA32(c, 0xEEF87A10));  // vmrs r7, fpexc
    EXPECT_EQ(c.a->r[7], 0x40000000u);
    SetS(c, 0, 1.5f);
    SetS(c, 2, 2.25f);
    ASSERT_TRUE(StepA32(c, 0xEE300A01));
    EXPECT_EQ(S(c, 0), 3.75f);
    if (c.a->Has(ARMPROP_NEON)) {
        const u64 d0 = c.a->d[0], d1 = c.a->d[1];
        ASSERT_TRUE(StepA32(c, 0xF2200840));  // vadd.i32 q0, q0, q0
        EXPECT_EQ(c.a->d[1], (((d1 >> 32) * 2) << 32 & 0xFFFFFFFF00000000ull) | ((d1 * 2) & 0xFFFFFFFFull));
        c.a->d[0] = d0;
        c.a->d[1] = d1;
    }
    // Off again: code decoded while the unit was on decodes again and halts.
    c.a->r[0] = 0x40000000u;
    c.A32(kAt, {0xEEE80A10, 0xEE300A01});  // vmsr fpexc, r0; vadd.f32 s0, s0, s2
    c.At(kAt, false);
    ASSERT_FALSE(c.Step()) << c.HaltText();
    ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(S(c, 0), 6.0f);
    c.a->r[0] = 0;
    c.At(kAt, false);
    ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->ReadRegister(137), 0u);
    ASSERT_TRUE(c.Step());
    EXPECT_EQ(c.HaltText(), "Exception: Illegal instruction EE300A01 (PC @ 00001004)");
    EXPECT_EQ(S(c, 0), 6.0f);
}

// MVFR0 and MVFR1 as the real cores read them (QEMU's models of the A cores agree).
INSTANTIATE_TEST_SUITE_P(DeviceListCores, ArmFpexc,
                         ::testing::Values(UnitCore{"arm-cortex-a15", 0x10110222u, 0x11111111u},
                                           UnitCore{"arm-cortex-a7", 0x10110222u, 0x11111111u},
                                           UnitCore{"arm-cortex-a9", 0x10110222u, 0x01111111u},
                                           UnitCore{"arm-cortex-a8", 0x10110222u, 0x00011111u},
                                           UnitCore{"arm-cortex-a12", 0x10110222u, 0x11111111u},
                                           UnitCore{"arm-cortex-a17", 0x10110222u, 0x11111111u},
                                           UnitCore{"arm-cortex-r4f", 0x10110221u, 0x00000011u},
                                           UnitCore{"arm-cortex-r5", 0x10110221u, 0x00000011u},
                                           UnitCore{"arm-cortex-r7", 0x10110221u, 0x01000011u},
                                           UnitCore{"arm-cortex-r8", 0x10110221u, 0x01000011u}),
                         [](const auto& info) {
                             std::string n = info.param.cpu + 11;  // after "arm-cortex-"
                             return n;
                         });

// MVFR0 of a Cortex-A15 (VFPv4 with 32 D registers and Advanced SIMD) reads as the real
// core's; P0 of VPR on a core with the vector extension keeps the low 16 bits written.
TEST(ArmVfp, SystemRegisterReads) {
    Core a15("arm-cortex-a15");
    ASSERT_TRUE(StepA32(a15, 0xEEF70A10));  // vmrs r0, mvfr0
    EXPECT_EQ(a15.a->r[0], 0x10110222u);
    Core m55("arm-cortex-m55");
    m55.a->r[1] = 0x12345678;
    m55.Thumb(kAt, {0xEEED, 0x1A10, 0xEEFD, 0x2A10});  // vmsr p0, r1; vmrs r2, p0
    m55.At(kAt, true);
    ASSERT_FALSE(m55.Step()) << m55.HaltText();
    EXPECT_EQ(m55.a->banked.m.vpr, 0x5678u);
    ASSERT_FALSE(m55.Step()) << m55.HaltText();
    EXPECT_EQ(m55.a->r[2], 0x5678u);
}

// An executed floating-point instruction sets CONTROL.FPCA, so the SysTick entry stacks the
// extended frame (S0-S15, FPSCR; EXC_RETURN 0xFFFFFFE9) and the return restores them. With
// FPCCR.ASPEN clear nothing is marked and the frame is the basic one.
TEST(ArmVfp, FloatingPointContextOnExceptionEntryAndReturn) {
    for (const bool aspen : {true, false}) {
        SCOPED_TRACE(aspen ? "ASPEN set" : "ASPEN clear");
        Core c("arm-cortex-m4");
        const u32 top = kDataBase + kDataSize;
        if (!aspen) c.a->write32(c.a->memoryMap, 0xE000EF34, 0);
        c.Word(0x3C, 0x201);                                       // SysTick vector
        c.Thumb(0x100, {0xEE30, 0x0A81});                          // vadd.f32 s0, s1, s2
        c.Thumb(0x104, std::vector<u16>(0x40, 0xBF00));            // NOPs
        c.Thumb(0x200, {0xEE30, 0x0A00, 0xBE05});                  // handler: vadd.f32 s0, s0, s0; bkpt
        SetS(c, 1, 1.0f);
        SetS(c, 2, 2.0f);
        c.a->WriteFPSCRFromRegisterAccess(0x80C00000u);  // N, RMode toward zero
        c.At(0x100, true);
        c.a->write32(c.a->memoryMap, 0xE000E014, 8);
        c.a->write32(c.a->memoryMap, 0xE000E010, 7);
        SIM_Run(c.inst);
        ASSERT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
        EXPECT_EQ(S(c, 0), 6.0f) << "the handler ran on the interrupted S0";
        if (aspen) {
            EXPECT_EQ(c.a->r[14], 0xFFFFFFE9u);
            const u32 frame = top - 104;
            EXPECT_EQ(c.a->r[13], frame);
            EXPECT_EQ(c.ReadWord(frame + 32), std::bit_cast<u32>(3.0f)) << "stacked S0";
            EXPECT_EQ(c.ReadWord(frame + 96), 0x80C00000u) << "stacked FPSCR";
            EXPECT_EQ(c.a->banked.m.control & 4, 4) << "the handler's own FP instruction";
        } else {
            EXPECT_EQ(c.a->r[14], 0xFFFFFFF9u);
            EXPECT_EQ(c.a->r[13], top - 32);
            EXPECT_EQ(c.a->banked.m.control & 4, 0);
        }
        if (!aspen) continue;
        // Return: skip the BKPT, BX LR into the exception-return slot.
        c.Thumb(0x206, {0x4770});
        c.a->pc = 0x206;
        c.a->WriteFPSCRFromRegisterAccess(0);
        SIM_Configure(c.inst, RUNOPT_ADD_BREAKPOINT, c.ReadWord(top - 104 + 24));
        SIM_Run(c.inst);
        EXPECT_EQ(S(c, 0), 3.0f) << "S0 restored";
        EXPECT_EQ(c.a->ReadFPSCRFromRegisterAccess() & 0xF0C00000u, 0x80C00000u) << "FPSCR restored";
        EXPECT_EQ(c.a->r[13], top);
        EXPECT_EQ(c.a->banked.m.control & 4, 4);
    }
}

// Disassembly texts of the decode: conditions from IT blocks and from VSEL's selection
// field, the list forms, a fixed-point count that wrapped, a rejection inside IT.
TEST(ArmVfp, DisassemblyOfDecodedForms) {
    Core c("arm-cortex-a53");
    c.a->traceText = 1;
    const struct {
        bool thumb;
        std::vector<u16> halves;  // Thumb: halfwords in order; A32: low, high
        u32 probe;
        const char* text;
    } cases[] = {
        {false, {0x0B02, 0xFE21}, 0, "vselge  D0, D1, D2"},
        {false, {0x8B10, 0xED2D}, 0, "vpush   {D8-D15}"},
        {false, {0x8B10, 0xED2C}, 0, "vstmdb  R12!, {D8-D15}"},
        {false, {0x0B40, 0xEEBA}, 0, "vcvt.f64.s16 D0, D0, #16"},
        {false, {0x0B6F, 0xEEBA}, 0, "vcvt.f64.s16 D0, D0, #0xFFFFFFF1"},
        {false, {0x0B02, 0xEE31}, 0, "vadd    D0, D1, D2"},
        {true, {0xBF14, 0xEE31, 0x0B02, 0xEE31, 0x0B02}, 6, "vaddeq  D0, D1, D2"},  // ITE NE, else position
        {false, {0x0B12, 0xEC51}, 0, "vmov    R0, R1, D2"},
    };
    for (const auto& k : cases) {
        c.Thumb(kAt, k.halves);
        c.At(kAt, k.thumb);
        c.a->r[12] = c.a->r[13] = kDataBase + 0x1000;
        for (u32 at = kAt; at <= kAt + k.probe; at = c.a->pc) ASSERT_FALSE(c.Step()) << k.text << ": " << c.HaltText();
        EXPECT_STREQ(c.a->Disassemble(c.a->GetSlot(kAt + k.probe)), k.text);
    }
    // VMAXNM inside an IT block is refused and leaves the block to the next instruction.
    c.Thumb(kAt, {0xBF08, 0xFE80, 0x0A81});
    c.At(kAt, true);
    ASSERT_FALSE(c.Step());
    EXPECT_TRUE(c.Step());
    EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});
}

}  // namespace
