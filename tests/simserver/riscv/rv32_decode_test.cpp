// The RV32 decoder and its table: candidate lookup, the all-zero and reserved
// encodings, hints, extension gating, E cores, the guard behind a code region.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rv32_fixture.h"

using namespace kelvo::rv32test;

namespace {

constexpr u32 R4(u32 rs3, u32 fmt, u32 rs2, u32 rs1, u32 rm, u32 rd, u32 op) {
    return rs3 << 27 | fmt << 25 | rs2 << 20 | rs1 << 15 | rm << 12 | rd << 7 | op;
}

TEST(Rv32DecodeTable, IndexesFollowTheRows) {
    // Every row reachable from the index entries of its own encodings, no row 0 in a
    // list, lists ordered by fixed-bit count then row number.
    std::set<u32> seen;
    for (u32 i = 0; i < 32768; ++i) {
        const u16 e = RV32DecodeIndex32[i];
        if (e == 0) continue;
        if (e < 0x8000) {
            seen.insert(e);
            continue;
        }
        const u16* p = &RV32CandidateLists[e & 0x7FFF];
        ASSERT_NE(p[1], 0) << "a list holds at least two rows";
        for (; *p; ++p) {
            seen.insert(*p);
            if (p[1]) {
                const int a = __builtin_popcount(RV32DecodeTable[p[0]].mask);
                const int b = __builtin_popcount(RV32DecodeTable[p[1]].mask);
                EXPECT_TRUE(a > b || (a == b && p[0] > p[1])) << "list order at index " << i;
            }
        }
    }
    for (u32 i = 0; i < 1024; ++i) {
        if ((i & 3) == 3) EXPECT_EQ(RV32DecodeIndex16[i], 0) << "32-bit quadrant in the 16-bit index";
        const u16 e = RV32DecodeIndex16[i];
        if (e == 0) continue;
        if (e < 0x8000) seen.insert(e);
        else
            for (const u16* p = &RV32CandidateLists[e & 0x7FFF]; *p; ++p) seen.insert(*p);
    }
    EXPECT_EQ(seen.size(), kRV32DecodeRows - 1) << "every row is a candidate somewhere";
    EXPECT_EQ(seen.count(0), 0u);
    // Names ascend in byte order (row n carries the n-th name of the pool).
    for (u32 n = 2; n < kRV32DecodeRows; ++n)
        EXPECT_LT(std::string(RV32FormNameTable + RV32DecodeTable[n - 1].name),
                  std::string(RV32FormNameTable + RV32DecodeTable[n].name));
}

struct IllegalCase {
    const char* what;
    std::vector<u16> halves;  // little-endian halfwords at the PC
    bool compressed;          // core has "c"
};

TEST(Rv32Decoder, EncodingsThatHaltAsIllegal) {
    const IllegalCase cases[] = {
        {"all-zero halfword", {0x0000}, true},
        {"c.jr x0", {0x8002}, true},
        {"c.addi16sp with zero immediate (reserved)", {0x6101}, true},
        {"c.slli with shamt[5] (reserved on RV32)", {0x1406}, true},
        {"all ones", {0xFFFF, 0xFFFF}, true},
        {"slli with bit 25 (shamt[5], reserved on RV32)", {0x1513, 0x0205}, true},
        {"fence with rd set", {0x008F, 0x0000}, true},
        {"fadd.s with reserved rm 5", {0x5053, 0x0000}, true},
        {"fadd.d with reserved rm 6", {0x6053, 0x0200}, true},
        {"compressed word without c", {0x4505, 0x0000}, false},
    };
    for (const IllegalCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rv32Machine m = c.compressed ? Rv32Machine({"m", "a", "f", "d", "c"}) : Rv32Machine({"m", "a", "f", "d"});
        u32 at = kCode;
        for (u16 h : c.halves) m.Halves(at, {h}), at += 2;
        ASSERT_TRUE(m.Step());
        EXPECT_EQ(m.Halt().code, HALT_ILLEGAL_INSTRUCTION) << SIM_GetHaltReasonText(m.inst);
        EXPECT_EQ(m.Halt().pc, kCode);
        EXPECT_EQ(m.core->pc, kCode) << "the PC stays at the instruction";
    }
}

// The hint encodings run as no-ops, as on QEMU (the encoding sweep compares them there):
// nothing but the PC changes.
TEST(Rv32Decoder, HintsRunAsNoOps) {
    const struct {
        const char* what;
        u16 half;
    } cases[] = {
        {"c.addi x0, 1", 0x0005}, {"c.addi x1, 0", 0x0081}, {"c.li x0, 0", 0x4001},  {"c.lui x0, 1", 0x6005},
        {"c.mv x0, x2", 0x800A},  {"c.add x0, x14", 0x903A}, {"c.slli x0, 3", 0x000E}, {"c.slli64 x5", 0x0282},
        {"c.srli64 x8", 0x8001},  {"c.srai64 x9", 0x8481},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rv32Machine m({"m", "a", "f", "d", "c"});
        m.Halves(kCode, {c.half});
        for (u32 r = 1; r < 32; ++r) m.core->x[r] = 0x1000 + r;
        ASSERT_FALSE(m.Step()) << SIM_GetHaltReasonText(m.inst);
        EXPECT_EQ(m.core->pc, kCode + 2);
        for (u32 r = 1; r < 32; ++r) EXPECT_EQ(m.x(r), 0x1000 + r) << "x" << r;
    }
}

TEST(Rv32Decoder, RunIntoZeroedMemoryHalts) {
    Rv32Machine m;
    m.Words(kCode, {I(1, 0, 0, 10, 0x13)});  // addi a0, zero, 1; then zeroed memory
    SIM_Run(m.inst);
    EXPECT_EQ(m.Halt().code, HALT_ILLEGAL_INSTRUCTION);
    EXPECT_EQ(m.Halt().pc, kCode + 4);
    EXPECT_EQ(m.x(10), 1u);
}

template <class X>
void FallOffTheRegion() {
    for (bool compressed : {false, true}) {
        RvMachine<X> m;
        const u32 last = kCode + kCodeSize - (compressed ? 2 : 4);
        if (compressed)
            m.Halves(last, {0x0505});  // c.addi a0, 1
        else
            m.Words(last, {I(1, 10, 0, 10, 0x13)});
        // Twice: the guard behind the region's last line has nothing to link, and halts
        // the second time as the first.
        for (u32 pass = 1; pass <= 2; ++pass) {
            SIM_WriteRegister(m.inst, 0, last);
            SIM_Run(m.inst);
            EXPECT_EQ(m.Halt().code, HALT_ILLEGAL_MEMORY) << SIM_GetHaltReasonText(m.inst);
            EXPECT_EQ(m.Halt().accessKind, ACCESS_FETCH);
            EXPECT_EQ(m.Halt().value, kCode + kCodeSize);
            EXPECT_EQ(m.x(10), pass);
        }
    }
}

TEST(Rv32Decoder, FallingOffTheRegionReachesTheGuard) { FallOffTheRegion<u32>(); }
TEST(Rv64Decoder, FallingOffTheRegionReachesTheGuard) { FallOffTheRegion<u64>(); }

TEST(Rv32Decoder, RunsAcrossSlotBlocks) {
    // Slots come in blocks of 4 KiB of code; a run passes from one block into the next
    // however the instructions lie across the boundary.
    const u32 boundary = kCode + 2 * CodeSlots::kBlockHalfwords;
    const u32 addi = I(1, 10, 0, 10, 0x13);  // addi a0, a0, 1
    const u16 cAddi = 0x0505;                 // c.addi a0, 1
    for (int layout = 0; layout < 3; ++layout) {
        Rv32Machine m;
        u32 end;
        if (layout == 0) {  // a 32-bit instruction ends on the boundary
            m.Words(boundary - 4, {addi, addi, addi});
            end = boundary + 8;
        } else if (layout == 1) {  // a 32-bit instruction straddles it
            m.Halves(boundary - 4, {cAddi});
            m.Words(boundary - 2, {addi});
            m.Halves(boundary + 2, {cAddi});
            end = boundary + 4;
        } else {  // 16-bit instructions on either side
            m.Halves(boundary - 4, {cAddi, cAddi, cAddi});
            end = boundary + 2;
        }
        // Twice: the second run passes the guards after they linked the next block.
        for (u32 pass = 1; pass <= 2; ++pass) {
            SIM_WriteRegister(m.inst, 0, boundary - 4);
            SIM_Run(m.inst);
            // The zero halfword after the sequence halts as illegal.
            EXPECT_EQ(m.Halt().code, HALT_ILLEGAL_INSTRUCTION) << layout << ": " << SIM_GetHaltReasonText(m.inst);
            EXPECT_EQ(m.Halt().pc, end) << layout;
            EXPECT_EQ(m.x(10), 3 * pass) << layout;
        }
    }
}

TEST(Rv32Decoder, CompressedEncodingsThatExecute) {
    struct Case {
        const char* what;
        u16 half;
        u32 reg;
        u32 before;
        u32 after;
    };
    const Case cases[] = {
        {"c.nop", 0x0001, 10, 7, 7},
        {"c.addi x1, 0 (decoded by c.addi)", 0x0081, 1, 9, 9},
        {"c.lui x1 with i[12] set, i[6:2] = 1", 0x7085, 1, 0, 0xFFFE1000},
        {"c.addi4spn with all immediate bits", 0x1FE0, 8, 0, 0x8000 + 1020},
        {"c.srai x8, 31", 0x847D, 8, 0x80000000, 0xFFFFFFFF},
        {"c.srli x8, 31", 0x807D, 8, 0x80000000, 1},
        {"c.slli x8, 1", 0x0406, 8, 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rv32Machine m;
        m.x(2) = 0x8000;
        m.x(c.reg) = c.before;
        m.Halves(kCode, {c.half});
        ASSERT_TRUE(m.StepN(1));
        EXPECT_EQ(m.x(c.reg), c.after);
        EXPECT_EQ(m.core->pc, kCode + 2);
    }
}

TEST(Rv32Decoder, ExtensionsGateTheRows) {
    Rv32Machine zmmul({"zmmul"});
    zmmul.Words(kCode, {R(1, 12, 11, 0, 10, 0x33), R(1, 12, 11, 4, 10, 0x33)});  // mul, div
    zmmul.x(11) = 6, zmmul.x(12) = 7;
    ASSERT_TRUE(zmmul.StepN(1));
    EXPECT_EQ(zmmul.x(10), 42u);
    EXPECT_TRUE(zmmul.Step());
    EXPECT_EQ(zmmul.Halt().code, HALT_ILLEGAL_INSTRUCTION) << "div needs m";

    Rv32Machine noD({"f", "c"});
    noD.Halves(kCode, {0x2000 | (1 << 2)});  // c.fld without d
    EXPECT_TRUE(noD.Step());
    EXPECT_EQ(noD.Halt().code, HALT_ILLEGAL_INSTRUCTION);
}

TEST(Rv32Decoder, EmbeddedCoreRefusesUpperIntegerRegisters) {
    Rv32Machine m({"e", "f", "d", "c"});
    // add x16, x1, x2: refused; add x15, x1, x2: accepted; c.flwsp f16 and c.fsdsp f17
    // name floating-point registers, which an E core has all of.
    m.Words(kCode, {R(0, 2, 1, 0, 16, 0x33)});
    EXPECT_TRUE(m.Step());
    EXPECT_EQ(m.Halt().code, HALT_ILLEGAL_INSTRUCTION);

    Rv32Machine ok({"e", "f", "d", "c"});
    ok.x(2) = kData;
    const u32 one = 0x3F800000;
    SIM_WriteMemory(ok.inst, kData + 4, 4, &one);
    ok.Words(kCode, {R(0, 2, 1, 0, 15, 0x33)});
    ASSERT_TRUE(ok.StepN(1));
    ok.Halves(kCode + 4, {static_cast<u16>(0x6002 | (16 << 7) | (1 << 4))});  // c.flwsp f16, 4(sp)
    ok.Halves(kCode + 6, {static_cast<u16>(0xA002 | (1 << 10) | (17 << 2))}); // c.fsdsp f17, 8(sp)
    ok.core->f[17] = 0x4000000000000000ull;
    ASSERT_TRUE(ok.StepN(2));
    EXPECT_EQ(ok.core->f[16], 0xFFFFFFFF3F800000ull);
    EXPECT_EQ(ok.Read32(kData + 12), 0x40000000u);
}

TEST(Rv32Decoder, FusedFormsCompilersEmitExecute) {
    struct Case {
        const char* what;
        u32 op;
        u32 fmt;
        double a, b, c, result;
    };
    const Case cases[] = {
        {"fmsub.s", 0x47, 0, 2, 3, 10, -4},   {"fnmadd.s", 0x4F, 0, 2, 3, 10, -16},
        {"fnmadd.d", 0x4F, 1, 2, 3, 10, -16}, {"fnmsub.d", 0x4B, 1, 2, 3, 10, 4},
        {"fmadd.d", 0x43, 1, 2, 3, 10, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rv32Machine m;
        auto put = [&](u32 r, double v) {
            if (c.fmt)
                m.core->f[r] = std::bit_cast<u64>(v);
            else
                m.core->f[r] = 0xFFFFFFFF00000000ull | std::bit_cast<u32>(static_cast<float>(v));
        };
        put(1, c.a), put(2, c.b), put(3, c.c);
        m.Words(kCode, {R4(3, c.fmt, 2, 1, 7, 10, c.op)});
        ASSERT_TRUE(m.StepN(1));
        const double got = c.fmt ? std::bit_cast<double>(m.core->f[10])
                                 : static_cast<double>(std::bit_cast<float>(static_cast<u32>(m.core->f[10])));
        EXPECT_EQ(got, c.result);
    }
}

}  // namespace

namespace {

template <class X>
struct TableFacts {
    u32 rows = 0, compressed = 0, poolBytes = 0, nonZero16 = 0, lists16 = 0;
};

template <class X>
TableFacts<X> Facts() {
    using T = RvDecodeTables<X>;
    const u32 count = sizeof(X) == 4 ? kRV32DecodeRows : kRV64DecodeRows;
    TableFacts<X> f;
    f.rows = count - 1;
    for (u32 r = 1; r < count; ++r) f.compressed += (T::rows[r].match & 3) != 3;
    f.poolBytes = T::rows[count - 1].name + static_cast<u32>(std::strlen(T::names + T::rows[count - 1].name)) + 1;
    for (u32 i = 0; i < 1024; ++i) {
        f.nonZero16 += T::index16[i] != 0;
        f.lists16 += (T::index16[i] & 0x8000) != 0;
    }
    return f;
}

// The sizes both tables are built to, and the forms they share: the same encoding and
// exclusion list in both, so a mask mended in one width is mended in the other.
TEST(RiscvDecodeTables, FiguresAndSharedForms) {
    const TableFacts<u32> a = Facts<u32>();
    EXPECT_EQ(a.rows, 1415u);
    EXPECT_EQ(a.compressed, 83u);
    EXPECT_EQ(a.poolBytes, 14290u);
    EXPECT_EQ(a.nonZero16, 748u);
    EXPECT_EQ(a.lists16, 219u);
    const TableFacts<u64> b = Facts<u64>();
    EXPECT_EQ(b.rows, 1529u);
    EXPECT_EQ(b.compressed, 78u);
    EXPECT_EQ(b.poolBytes, 15486u);
    EXPECT_EQ(b.nonZero16, 750u);
    EXPECT_EQ(b.lists16, 71u);
    std::map<std::string, const RV32DecodeRow*> rv32;
    for (u32 r = 1; r < kRV32DecodeRows; ++r) rv32[RV32FormNameTable + RV32DecodeTable[r].name] = &RV32DecodeTable[r];
    u32 shared = 0;
    for (u32 r = 1; r < kRV64DecodeRows; ++r) {
        const RV64DecodeRow& row = RV64DecodeTable[r];
        const auto it = rv32.find(RV64FormNameTable + row.name);
        if (it == rv32.end()) continue;
        ++shared;
        SCOPED_TRACE(it->first);
        EXPECT_EQ(row.mask, it->second->mask);
        EXPECT_EQ(row.match, it->second->match);
        EXPECT_EQ(row.exclusion, it->second->exclusion);
        EXPECT_EQ(row.decode == &DecodeNotSimulated<u64>, it->second->decode == &DecodeNotSimulated<u32>);
    }
    EXPECT_EQ(shared, 1309u);
}

// RV64 decoding where rows overlap or extensions decide (i, m, a, f, d, c unless told).
TEST(Rv64Decoder, OverlapsExclusionsAndExtensions) {
    struct Case {
        const char* what;
        u32 word;
        const char* form;  // nullptr: no row accepts the word
        std::vector<const char*> properties;
    };
    const std::vector<const char*> imafdc = {"m", "a", "f", "d", "c"};
    const Case cases[] = {
        {"c.jr ra", 0x8082, "C_JR", imafdc},
        {"c.mv ra, sp", 0x808A, "C_MV", imafdc},
        {"c.lui with rd = sp is c.addi16sp", 0x6105, "C_ADDI16SP", imafdc},
        {"c.addiw with rd = x0", 0x2001, nullptr, imafdc},
        {"c.ebreak halts at decode, as a lone ebreak does", 0x9002, nullptr, imafdc},
        {"c.ld takes the RV32 c.flw encoding", 0x6480, "C_LD", imafdc},
        {"all ones", 0xFFFFFFFF, nullptr, imafdc},
        {"mulw with m (m implies zmmul)", 0x0200003B, "MULW", {"m"}},
        {"mulw without m", 0x0200003B, nullptr, {"a"}},
        {"fcvt.l.s with zfinx only", 0xC0200053 | 5 << 15 | 7 << 7, nullptr, {"zfinx"}},
        {"fcvt.l.s with f", 0xC0200053 | 5 << 15 | 7 << 7, "FCVT_L_S", {"f"}},
        {"ld", 0x0002B503, "LD", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rv64Machine m({});
        for (const char* p : c.properties) m.core->SetArchProperty(p, true);
        DecodedSlot slot{};
        m.core->pc = kCode;
        const RV64DecodeRow* row = nullptr;
        try {
            row = RV64Decoder::DecodeWord(m.core, &slot, c.word);
        } catch (const HaltSignal&) {
            row = nullptr;
        }
        if (c.form)
            ASSERT_NE(row, nullptr) << "expected " << c.form;
        else
            EXPECT_EQ(row, nullptr) << RV64FormNameTable + row->name;
        if (c.form) EXPECT_STREQ(RV64FormNameTable + row->name, c.form);
    }
}

}  // namespace
