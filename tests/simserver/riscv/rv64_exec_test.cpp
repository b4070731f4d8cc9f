// RV64 execution: the word forms and their sign extension, 64-bit shifts, multiplies and
// divides, loads of every width, the compressed doubleword forms, rounding of the 64-bit
// integer conversions and code addresses above 4 GiB (the end of a code region: see
// rv32_decode_test.cpp).
// Expected values are worked out by hand from the RISC-V rules.

#include <gtest/gtest.h>

#include <bit>

#include "rv32_fixture.h"

using namespace kelvo::rv32test;

namespace {

constexpr u64 kAllOnes = ~u64{0};
constexpr u64 kMin64 = u64{1} << 63;

// One instruction with x5 = a and x6 = b; the result is x7.
TEST(Rv64Integer, WordAndDoublewordResults) {
    struct Case {
        const char* what;
        u32 word;
        u64 a, b, result;
    };
    const Case cases[] = {
        {"addw wraps at 32 bits and sign-extends", R(0, 6, 5, 0, 7, 0x3B), 0x7FFFFFFF, 1, 0xFFFFFFFF80000000},
        {"addw ignores the upper halves", R(0, 6, 5, 0, 7, 0x3B), 0x1234567800000001, 0xFFFF000000000002, 3},
        {"subw", R(0x20, 6, 5, 0, 7, 0x3B), 0, 1, kAllOnes},
        {"sllw takes 5 shift bits", R(0, 6, 5, 1, 7, 0x3B), 1, 33, 2},
        {"srlw shifts the low word in zeros", R(0, 6, 5, 5, 7, 0x3B), 0xFFFFFFFF80000000, 4, 0x08000000},
        {"sraw", R(0x20, 6, 5, 5, 7, 0x3B), 0x80000000, 4, 0xFFFFFFFFF8000000},
        {"mulw", R(1, 6, 5, 0, 7, 0x3B), 0x8000, 0x10000, 0xFFFFFFFF80000000},
        {"divw overflow", R(1, 6, 5, 4, 7, 0x3B), 0x80000000, kAllOnes, 0xFFFFFFFF80000000},
        {"divuw by zero", R(1, 6, 5, 5, 7, 0x3B), 5, 0xFFFFFFFF00000000, kAllOnes},
        {"remw by zero keeps the sign-extended dividend", R(1, 6, 5, 6, 7, 0x3B), 0x00000000FFFFFFF9, 0, kAllOnes - 6},
        {"remuw", R(1, 6, 5, 7, 7, 0x3B), 0xFFFFFFFF, 0x10, 0xF},
        {"add carries into the upper half", R(0, 6, 5, 0, 7, 0x33), 0xFFFFFFFF, 1, 0x100000000},
        {"sll takes 6 shift bits", R(0, 6, 5, 1, 7, 0x33), 1, 63, kMin64},
        {"sra", R(0x20, 6, 5, 5, 7, 0x33), kMin64, 63, kAllOnes},
        {"srl", R(0, 6, 5, 5, 7, 0x33), kMin64, 32 + 64, 0x80000000},
        {"slt is signed over 64 bits", R(0, 6, 5, 2, 7, 0x33), 0xFFFFFFFF00000000, 1, 1},
        {"sltu", R(0, 6, 5, 3, 7, 0x33), 0xFFFFFFFF00000000, 1, 0},
        {"mul", R(1, 6, 5, 0, 7, 0x33), 0x100000001, 0x100000001, 0x200000001},
        {"mulh", R(1, 6, 5, 1, 7, 0x33), kMin64, 2, kAllOnes},
        {"mulhsu", R(1, 6, 5, 2, 7, 0x33), kAllOnes, kAllOnes, kAllOnes},
        {"mulhu", R(1, 6, 5, 3, 7, 0x33), kAllOnes, kAllOnes, kAllOnes - 1},
        {"div overflow", R(1, 6, 5, 4, 7, 0x33), kMin64, kAllOnes, kMin64},
        {"rem overflow", R(1, 6, 5, 6, 7, 0x33), kMin64, kAllOnes, 0},
        {"divu by zero", R(1, 6, 5, 5, 7, 0x33), 7, 0, kAllOnes},
        {"addiw", I(1, 5, 0, 7, 0x1B), 0x7FFFFFFF, 0, 0xFFFFFFFF80000000},
        {"slliw", I(31, 5, 1, 7, 0x1B), 1, 0, 0xFFFFFFFF80000000},
        {"srliw", I(1, 5, 5, 7, 0x1B), 0xFFFFFFFF, 0, 0x7FFFFFFF},
        {"sraiw", I(0x400 | 31, 5, 5, 7, 0x1B), 0x80000000, 0, kAllOnes},
        {"slli by 63 (shamt bit 5 is legal)", I(63, 5, 1, 7, 0x13), 1, 0, kMin64},
        {"srai by 40", I(0x400 | 40, 5, 5, 7, 0x13), kMin64, 0, 0xFFFFFFFFFF800000},
        {"addi sign-extends its immediate", I(-1, 5, 0, 7, 0x13), 0, 0, kAllOnes},
        {"sltiu compares with the extended immediate", I(-1, 5, 3, 7, 0x13), 0xFFFFFFFF, 0, 1},
        {"lui sign-extends", 0x800003B7u, 0, 0, 0xFFFFFFFF80000000},
        {"auipc", 0x80000397u, 0, 0, 0xFFFFFFFF80000000 + kCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rv64Machine m;
        m.x(5) = c.a;
        m.x(6) = c.b;
        m.Words(kCode, {c.word});
        ASSERT_TRUE(m.StepN(1));
        EXPECT_EQ(m.x(7), c.result);
        EXPECT_EQ(m.core->pc, kCode + 4);
    }
}

TEST(Rv64Memory, LoadsExtendByTheirWidthAndDoublewordsRoundTrip) {
    Rv64Machine m;
    const u64 value = 0x80000000FEDCBA98;
    SIM_WriteMemory(m.inst, kData, 8, &value);
    m.x(5) = kData;
    m.x(6) = 0x0123456789ABCDEF;
    m.Words(kCode, {I(0, 5, 2, 10, 0x03),   // lw a0, 0(t0)
                    I(0, 5, 6, 11, 0x03),   // lwu a1, 0(t0)
                    I(0, 5, 3, 12, 0x03),   // ld a2, 0(t0)
                    I(4, 5, 2, 13, 0x03),   // lw a3, 4(t0)
                    S(8, 6, 5, 3, 0x23),    // sd t1, 8(t0)
                    I(8, 5, 3, 14, 0x03)});  // ld a4, 8(t0)
    ASSERT_TRUE(m.StepN(6));
    EXPECT_EQ(m.x(10), 0xFFFFFFFFFEDCBA98u);
    EXPECT_EQ(m.x(11), 0xFEDCBA98u);
    EXPECT_EQ(m.x(12), value);
    EXPECT_EQ(m.x(13), 0xFFFFFFFF80000000u);
    EXPECT_EQ(m.x(14), 0x0123456789ABCDEFu);
    u64 stored = 0;
    SIM_ReadMemory(m.inst, kData + 8, 8, &stored);
    EXPECT_EQ(stored, 0x0123456789ABCDEFu);
}

TEST(Rv64Compressed, DoublewordAndWordForms) {
    Rv64Machine m;
    const u64 value = 0x1122334455667788;
    SIM_WriteMemory(m.inst, kData + 8, 8, &value);
    m.x(9) = kData;
    m.x(2) = kData + 0x100;
    m.x(10) = 0x17FFFFFFF;
    m.Halves(kCode, {0x6480,    // c.ld s0, 8(s1)
                     0xE880,    // c.sd s0, 16(s1)
                     0x357D,    // c.addiw a0, -1
                     0xE022,    // c.sdsp s0, 0(sp)
                     0x6582,    // c.ldsp a1, 0(sp)
                     0x9C05});  // c.subw s0, s1
    ASSERT_TRUE(m.StepN(6));
    u64 stored = 0;
    SIM_ReadMemory(m.inst, kData + 16, 8, &stored);
    EXPECT_EQ(stored, value);
    EXPECT_EQ(m.x(10), 0x7FFFFFFEu) << "c.addiw works on the low word";
    EXPECT_EQ(m.x(11), value);
    EXPECT_EQ(m.x(8), static_cast<u64>(static_cast<s32>(0x55667788 - static_cast<u32>(kData))));
    // c.addiw with rd = x0 is reserved: nothing else takes the encoding.
    Rv64Machine r;
    r.Halves(kCode, {0x2001});
    EXPECT_TRUE(r.Step());
    EXPECT_EQ(r.Halt().code, HALT_ILLEGAL_INSTRUCTION);
}

// The 64-bit integer conversions round by the instruction's rm field (frm when it is
// dynamic), whatever mode an earlier instruction left on the host.
TEST(Rv64Float, LongConversionsRoundByTheirOwnMode) {
    const u64 odd = (u64{1} << 53) + 1;  // halfway between two doubles
    struct Case {
        const char* what;
        u32 rs2;  // 2 signed, 3 unsigned
        u64 value;
        u32 rm;   // 7: dynamic with frm = 3 (up)
        double result;
    };
    const Case cases[] = {
        {"rne: ties to even", 2, odd, 0, 0x1p53},
        {"rtz", 2, odd, 1, 0x1p53},
        {"rdn", 2, odd, 2, 0x1p53},
        {"rup", 2, odd, 3, 0x1p53 + 2},
        {"rmm: ties away", 2, odd, 4, 0x1p53 + 2},
        {"dyn with frm = rup", 2, odd, 7, 0x1p53 + 2},
        {"rdn of a negative value", 2, static_cast<u64>(-static_cast<s64>(odd)), 2, -0x1p53 - 2},
        {"unsigned rne rounds 2^64 - 1 up", 3, kAllOnes, 0, 0x1p64},
        {"unsigned rtz", 3, kAllOnes, 1, 0x1p64 - 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rv64Machine m;
        SIM_WriteCSR(m.inst, 0x002, 3);
        m.x(5) = c.value;
        m.core->f[1] = std::bit_cast<u64>(1.0);
        m.core->f[2] = std::bit_cast<u64>(0x1p-60);
        // fadd.d f3, f1, f2 rounding down first, so the host holds another mode.
        m.Words(kCode, {R(0x01, 2, 1, 2, 3, 0x53), R(0x69, c.rs2, 5, c.rm, 4, 0x53)});
        ASSERT_TRUE(m.StepN(2));
        EXPECT_EQ(std::bit_cast<double>(m.core->f[4]), c.result);
    }
}

TEST(Rv64Float, WordResultsAreSignExtended) {
    Rv64Machine m;
    m.core->f[1] = 0xFFFFFFFF00000000u | std::bit_cast<u32>(3.0e9f);
    m.core->f[2] = 0xFFFFFFFF80000000u;
    m.core->f[5] = 0x8123456789ABCDEFu;
    m.x(5) = 0xFFFFFFFFFFFFFFFFu;
    m.Words(kCode, {R(0x60, 1, 1, 1, 10, 0x53),   // fcvt.wu.s a0, f1, rtz
                    R(0x70, 0, 2, 0, 11, 0x53),   // fmv.x.w a1, f2
                    R(0x61, 2, 1, 1, 12, 0x53),   // fcvt.l.d a2, f1: a boxed single reads as a NaN double
                    R(0x71, 0, 5, 0, 3, 0x53),    // fmv.x.d gp, f5
                    R(0x79, 0, 5, 0, 4, 0x53)});  // fmv.d.x f4, t0
    ASSERT_TRUE(m.StepN(5));
    EXPECT_EQ(m.x(10), 0xFFFFFFFFB2D05E00u) << "fcvt.wu.s: 3e9 sign-extended from 32 bits";
    EXPECT_EQ(m.x(11), 0xFFFFFFFF80000000u);
    EXPECT_EQ(m.x(12), 0x7FFFFFFFFFFFFFFFu) << "a NaN converts to the largest value";
    EXPECT_EQ(m.x(3), 0x8123456789ABCDEFu) << "fmv.x.d copies all 64 bits";
    EXPECT_EQ(m.core->f[4], 0xFFFFFFFFFFFFFFFFu);
}

// Each of these forms shows its own name, not a neighbour's.
TEST(Rv64Disassembly, TextsOfTheirOwnForms) {
    struct Case {
        u32 word;
        const char* text;
    };
    const Case cases[] = {
        {R(0x0C, 6, 5, 2, 7, 0x2F), "sc.w    t2, t1, (t0)"},
        {R(0x0C, 6, 5, 3, 7, 0x2F), "sc.d    t2, t1, (t0)"},
        {R(0x0F, 6, 5, 3, 7, 0x2F), "sc.d.aq.rl t2, t1, (t0)"},
        {R(0x51, 2, 1, 2, 7, 0x53), "feq.d   t2, ft1, ft2"},
        {R(0x50, 2, 1, 2, 7, 0x53), "feq.s   t2, ft1, ft2"},
        {R(0x14, 2, 1, 0, 3, 0x53), "fmin.s  ft3, ft1, ft2"},
        {R(0x15, 2, 1, 1, 3, 0x53), "fmax.d  ft3, ft1, ft2"},
        {R(0x69, 2, 5, 3, 3, 0x53), "fcvt.d.l ft3, t0, rup"},
        {R(0, 6, 5, 0, 7, 0x3B), "addw    t2, t0, t1"},
    };
    Rv64Machine m;
    m.core->traceText = 1;
    for (const Case& c : cases) {
        DecodedSlot slot{};
        m.core->pc = kCode;
        ASSERT_NE(Rv64Machine::Decoder::DecodeWord(m.core, &slot, c.word), nullptr) << std::hex << c.word;
        EXPECT_STREQ(m.core->Disassemble(&slot), c.text);
    }
}

// Code addresses have 32-bit bounds: a jump above 4 GiB halts at the address it names,
// never at the address's low 32 bits (which here would be valid code), and a code
// region above 4 GiB is refused.
TEST(Rv64Code, AddressesAbove4GiBAreNeverTruncated) {
    Rv64Machine m;
    m.x(1) = (u64{1} << 32) + kCode;
    m.Words(kCode, {I(0, 1, 0, 0, 0x67)});  // jr ra
    EXPECT_TRUE(m.Step());
    EXPECT_EQ(m.Halt().code, HALT_ILLEGAL_MEMORY);
    EXPECT_EQ(m.Halt().accessKind, ACCESS_FETCH);
    EXPECT_EQ(m.Halt().value, (u64{1} << 32) + kCode);
    EXPECT_EQ(SIM_AddCodeRegion(m.inst, u64{1} << 32, 0x1000), -1);
    EXPECT_EQ(SIM_AddCodeRegion(m.inst, 0xFFFFF000u, 0x2000), -1) << "reaches past 4 GiB";
    EXPECT_EQ(SIM_AddCodeRegion(m.inst, 0xFFFFF000u, 0x1000), 0);
}

TEST(Rv64Core, RegistersVersionAndTargetFacts) {
    Rv64Machine m;
    EXPECT_EQ(m.core->GetArchFlags(), 0x680u);  // RV64, with the F (0x200) and D (0x400) bits of this core
    EXPECT_STREQ(m.core->GetVersionInfo()->text, "Tolvan RISCV64 simulator version 1.1.0");
    u32 count = 0;
    const RegisterDescription* table = m.core->GetRegisterTable(&count);
    EXPECT_EQ(count, 110u);
    EXPECT_EQ(table[110].name, nullptr);
    EXPECT_EQ(m.core->GetRegisterInfo(21)->bits, 64);  // x10
    EXPECT_EQ(m.core->GetRegisterInfo(43)->bits, 64);  // PC
    EXPECT_EQ(m.core->GetRegisterInfo(44)->bits, 32);  // f0
    EXPECT_STREQ(m.core->GetRegisterInfo(120)->name, "mvendorid");
    EXPECT_EQ(m.core->GetRegisterInfo(121)->name, nullptr) << "no cycleh on RV64";
    EXPECT_EQ(m.core->GetTargetInfo(3), 64u);
    EXPECT_EQ(m.core->GetTargetInfo(5), 64u);
    EXPECT_EQ(m.core->GetTargetInfo(7), 64u);
    SIM_WriteRegister(m.inst, 21, 0x123456789ABCDEF0u);
    EXPECT_EQ(SIM_ReadRegister(m.inst, 21), 0x123456789ABCDEF0u);
    u64 v = 0;
    EXPECT_EQ(SIM_WriteCSR(m.inst, 0x341, 0x100000002u), 0);
    EXPECT_EQ(SIM_ReadCSR(m.inst, 0x341, &v), 0);
    EXPECT_EQ(v, 0x100000002u) << "mepc holds 64 bits";
    // The upper-half counters do not exist on RV64.
    m.Words(kCode, {0xC80025F3u});  // csrrs a1, cycleh, x0
    EXPECT_TRUE(m.Step());
    EXPECT_EQ(m.Halt().code, HALT_USAGE_FAULT);
}

}  // namespace
