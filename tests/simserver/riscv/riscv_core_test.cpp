// The RISC-V core state: register ids and the register table, CSRs through the
// debugger and the facade, the ISA property table, and the disassembly formatter.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rv32_fixture.h"

using namespace kelvo::rv32test;

namespace {

TEST(RiscvRegisters, ResetPendingAndRegisterViews) {
    SimInstance* inst = SIM_Create(SIM_CORE_RV32);
    // An assertion, not an expectation, because the next line dereferences inst.
    ASSERT_NE(inst, nullptr);
    Simulator* s = inst->simulator;
    EXPECT_EQ(s->GetArchFlags(), 0x40u);
    EXPECT_EQ(s->ReadRegister(11), 1u) << "a fresh core has its reset pending in x0's storage";
    // Writing 0 to id 2 clears the pending reset, after which x0 reads as zero.
    s->WriteRegister(2, 0);
    EXPECT_EQ(s->ReadRegister(11), 0u);
    s->WriteRegister(11, 5);
    EXPECT_EQ(s->ReadRegister(11), 0u) << "x0 ignores writes";
    s->WriteRegister(12, 0x1234);
    EXPECT_EQ(s->ReadRegister(12), 0x1234u);
    s->WriteRegister(44, 0x3F800000);
    // Ids 44 and 76 are two views of one register. Writing the single view sets the upper 32 bits
    // to ones, and reading it after a write to the double view gives the low half.
    EXPECT_EQ(s->ReadRegister(76), 0xFFFFFFFF3F800000ull) << "single view NaN-boxes";
    s->WriteRegister(76, 0x0123456789ABCDEFull);
    EXPECT_EQ(s->ReadRegister(44), 0x89ABCDEFull);
    // A value written through id 43 is read back through id 0 with bit 0 cleared.
    s->WriteRegister(43, 0x1001);
    EXPECT_EQ(s->ReadRegister(0), 0x1000u);
    EXPECT_EQ(s->GetTargetInfo(1), 1u);
    // Target info 1 reads 1 by default and 0 once unaligned scalar access is enabled.
    s->SetArchProperty("unaligned-scalar-mem", true);
    EXPECT_EQ(s->GetTargetInfo(1), 0u);
    SIM_Destroy(inst);
}

TEST(RiscvRegisters, RegisterTable) {
    RV32Simulator core;
    u32 count = 0;
    const RegisterDescription* table = core.GetRegisterTable(&count);
    // The 113 entries cover ids 11 to 123, and an entry with a null name follows them as the end
    // mark.
    EXPECT_EQ(count, 113u);
    EXPECT_EQ(table[113].name, nullptr);
    const RegisterDescription* a0 = core.GetRegisterInfo(21);
    EXPECT_STREQ(a0->name, "x10");
    // The alias is found by adding aliasOffset to the name pointer, so both texts must stay in one
    // block of memory. An offset of 0, as for id 43 below, means there is no alias.
    EXPECT_STREQ(a0->name + a0->aliasOffset, "a0");
    const RegisterDescription* d8 = core.GetRegisterInfo(84);
    EXPECT_STREQ(d8->name, "d8");
    EXPECT_STREQ(d8->name + d8->aliasOffset, "ds0");
    EXPECT_EQ(d8->bits, 64);
    EXPECT_STREQ(core.GetRegisterInfo(123)->name, "instreth");
    // Ids 10 and 124 lie just outside the table. The lookup still returns an entry that can be
    // dereferenced, with a null name.
    EXPECT_EQ(core.GetRegisterInfo(10)->name, nullptr);
    EXPECT_EQ(core.GetRegisterInfo(124)->name, nullptr);
    EXPECT_EQ(core.GetRegisterInfo(43)->aliasOffset, 0);
}

TEST(RiscvCsr, DebuggerAccessThroughTheFacade) {
    Rv32Machine m;
    u64 v = 0;
    struct Case {
        u32 csr;
        u64 write;
        u64 read;
    };
    // The rows run in order on one machine, and later ones rely on earlier writes: the last mtvec
    // row reads 0x1235 because the row before stored it, and the flags row leaves frm at 7 for the
    // check of register 108 at the end.
    const Case cases[] = {
        {0x300, 0xFFFFFFFF, 0x80227888}, // MIE, MPIE, MPP, MPRV, TW and FS (F here) exist; SD: FS dirty
        {0x341, 0x1003, 0x1002},         // "c": bit 0 cleared
        {0x342, 0x8000000B, 0x8000000B}, // mcause keeps what is written
        {0x002, 4, 4},                   // frm holds the ties-away mode
        {0x003, 0xE0 | 0x1F, 0xFF},      // fcsr: frm 7 (read back as written) and all flags
        {0x001, 0xFF, 0x1F},             // bits above NV are ignored
        {0xF11, 5, 0x80000000},          // read-only vendor id
        {0x340, 7, 7},                   // mscratch
        {0x343, 0x1234, 0x1234},         // mtval
        {0x7C0, 7, 0},                   // unknown CSR: reads 0, write ignored
        {0x305, 0x1235, 0x1235},         // mtvec keeps its mode bits
        {0x305, 0x1236, 0x1235},         // a reserved mode keeps the old value
    };
    for (const Case& c : cases) {
        // The write returns 0 even for the read-only and the unknown CSR. That a value was ignored
        // shows only in the read.
        ASSERT_EQ(SIM_WriteCSR(m.inst, c.csr, c.write), 0);
        ASSERT_EQ(SIM_ReadCSR(m.inst, c.csr, &v), 0);
        EXPECT_EQ(v, c.read) << std::hex << "csr " << c.csr;
    }
    // Turning "c" off raises instruction alignment to four bytes, so 0x1003 now reads back as
    // 0x1000 instead of 0x1002.
    m.core->SetArchProperty("c", false);
    SIM_WriteCSR(m.inst, 0x341, 0x1003);
    SIM_ReadCSR(m.inst, 0x341, &v);
    EXPECT_EQ(v, 0x1000u) << "without c both low bits clear";
    // 0xFF is frm 7 in bits 5 to 7 (0xE0) plus the five flags (0x1F), left over from the table
    // above.
    EXPECT_EQ(SIM_ReadRegister(m.inst, 108), 0xFFu) << "register 108 is fcsr";
}

TEST(RiscvCsr, ArmCoreHasNoCsrs) {
    SimInstance* inst = SIM_Create(SIM_CORE_ARM32);
    u64 v = 0;
    // On an ARM core both calls report -1 instead of 0.
    EXPECT_EQ(SIM_ReadCSR(inst, 0x300, &v), -1);
    EXPECT_EQ(SIM_WriteCSR(inst, 0x300, 0), -1);
    SIM_Destroy(inst);
}

TEST(RiscvProperties, ImplicationsRefusalsAndListing) {
    RV32Simulator core;
    EXPECT_EQ(kRiscvPropertyRows, 320u);
    // SetArchProperty returns 0 when it accepts a change. Enabling "d" also sets F and Zicsr, but
    // clearing it does not undo them.
    EXPECT_EQ(core.SetArchProperty("d", true), 0);
    EXPECT_TRUE(core.Has(RVPROP_D) && core.Has(RVPROP_F) && core.Has(RVPROP_ZICSR));
    EXPECT_EQ(core.SetArchProperty("d", false), 0);
    EXPECT_FALSE(core.Has(RVPROP_D));
    EXPECT_TRUE(core.Has(RVPROP_F)) << "disabling clears only the property's own bit";
    // The snapshot shows that the three refused names below change no property. Names are
    // case-sensitive: "Zba" is refused.
    const PropertySet before = core.properties;
    EXPECT_EQ(core.SetArchProperty("rva22u64", true), 1);
    EXPECT_EQ(core.SetArchProperty("64bit", true), 1);
    EXPECT_EQ(core.SetArchProperty("Zba", true), 1);
    EXPECT_TRUE(core.properties == before);
    EXPECT_EQ(core.SetArchProperty("32bit", false), 1);
    // This call returns 1 as well, yet bigEndian must read 1 afterwards, so the return value alone
    // does not describe the state.
    EXPECT_EQ(core.SetArchProperty("BE", true), 1);
    EXPECT_EQ(core.bigEndian, 1);
    EXPECT_EQ(core.SetArchProperty("zcd", true), 0);
    EXPECT_TRUE(RISCVSimulator::HasExtension(core.properties, 22));
    EXPECT_EQ(core.SetArchProperty("zicntr", true), 0);
    EXPECT_EQ(core.countInstructions, 1);

    PropertySet empty;
    // With no property set, id 1 is the only one of these 200 that is available.
    for (u32 id = 0; id < 200; ++id) EXPECT_EQ(RISCVSimulator::HasExtension(empty, id), id == 1) << id;
    PropertySet clsd;
    clsd.Set(RVPROP_ZCLSD);
    EXPECT_TRUE(RISCVSimulator::HasExtension(clsd, 26));
    // Extension 26 needs Zclsd without F, so adding F takes it away again.
    clsd.Set(RVPROP_F);
    EXPECT_FALSE(RISCVSimulator::HasExtension(clsd, 26));

    const PropertyInfo* first = core.GetArchProperty(0);
    EXPECT_STREQ(first->name, "32bit");
    EXPECT_STREQ(first->description, "Implements RV32");
    EXPECT_EQ(first->impliedCount, 0u);
    const PropertyInfo* last = core.GetArchProperty(319);
    EXPECT_STREQ(last->name, "zvl8192b");
    // Stops here on a wrong count, since the loop below reads eight entries. They are in text
    // order, which puts zvl1024b before zvl128b.
    ASSERT_EQ(last->impliedCount, 8u);
    const char* const expected[8] = {"zvl1024b", "zvl128b", "zvl2048b", "zvl256b",
                                     "zvl32b",   "zvl4096b", "zvl512b", "zvl64b"};
    for (u32 i = 0; i < 8; ++i) EXPECT_STREQ(last->implied[i], expected[i]);
    EXPECT_EQ(core.GetArchProperty(320), nullptr);
    const PropertyInfo* v = nullptr;
    // Stops at the first match and leaves v null if there is none, which the assertion catches
    // before v is used.
    for (u32 i = 0; i < 320 && !v; ++i)
        if (std::strcmp(core.GetArchProperty(i)->name, "v") == 0) v = core.GetArchProperty(i);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->impliedCount, 11u);
}

// Texts of decoded slots: the column rule, ABI and plain names, CSR names, rounding
// modes, ordering suffixes.
TEST(RiscvDisassembly, FormatsExpandFromTheSlot) {
    RV32Simulator core;
    struct Case {
        const char* format;
        u8 op[4];
        u32 imm;
        u32 extra;
        bool abi;
        const char* text;
    };
    // The digit in a format picks an entry of op, and the letter says how to print it. Mnemonics
    // are padded to eight columns, and a longer one gets a single space. %4r points past the four
    // operands and %z is no known letter, so both give the error text.
    const Case cases[] = {
        {"add %0r, %1r, %2r", {10, 11, 12, 0}, 0, 0, true, "add     a0, a1, a2"},
        {"beq %0r, %1r, %A", {10, 11, 0, 0}, 0x1F4, 0, true, "beq     a0, a1, 000001F4"},
        {"csrrw %0r, %C, %1r", {10, 11, 0, 0}, 0, 0x300, true, "csrrw   a0, mstatus, a1"},
        {"csrrw %0r, %C, %1r", {10, 11, 0, 0}, 0, 0x7C0, true, "csrrw   a0, CR#7C0, a1"},
        {"fmin.s %0f, %1f, %2f%m", {10, 11, 12, 0}, 0, 1, true, "fmin.s  fa0, fa1, fa2, rtz"},
        {"fmin.s %0f, %1f, %2f%m", {10, 11, 12, 0}, 0, 7, true, "fmin.s  fa0, fa1, fa2"},
        {"amoadd.w%q %0r, %2r, (%1r)", {10, 11, 12, 0}, 0, 3, true, "amoadd.w.aq.rl a0, a2, (a1)"},
        {"mv %0r, %1r", {10, 2, 0, 0}, 0, 0, false, "mv      x10, x2"},
        {"addi %0r, %1r, %I", {32, 0, 0, 0}, 0xFFFFFFFF, 0, true, "addi    zero, zero, -1"},
        {"lui %0r, %u", {5, 0, 0, 0}, 0xFFFFF000, 0, true, "lui     t0, 0xFFFFF"},
        {"bad %4r", {0, 0, 0, 0}, 0, 0, true, "disassembly error"},
        {"bad %z", {0, 0, 0, 0}, 0, 0, true, "disassembly error"},
    };
    for (const Case& c : cases) {
        DecodedSlot slot{};
        std::memcpy(slot.op, c.op, 4);
        slot.imm = c.imm;
        // The meaning of this word depends on the format: a CSR number for %C, a rounding mode for
        // %m, where 7 prints nothing, and the ordering bits for %q, where 3 prints .aq.rl.
        slot.link.w[0] = c.extra;
        slot.formatId = core.InternFormat(c.format);
        // The core is shared by all cases, so the naming style must be set anew for each.
        core.abiRegisterNames = c.abi ? 1 : 0;
        EXPECT_STREQ(core.Disassemble(&slot), c.text) << c.format;
    }
    // A slot that was given no format prints as question marks, not as the error text.
    DecodedSlot untexted{};
    EXPECT_STREQ(core.Disassemble(&untexted), "????");
}

}  // namespace
