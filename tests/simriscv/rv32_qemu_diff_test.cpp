// Lock-step against QEMU's virt board (qemu-system-riscv32 -M virt -bios none) under
// gdb: programs built for rv32imac and rv32imafdc run instruction by instruction on
// both, and the integer registers and the PC agree after every step (the results of
// the floating-point code reach them through conversions, compares and moves). The RISC-V side of the shared harness (tests/support/qemu_diff.h).

#include <gtest/gtest.h>

#include "elf_reader.h"
#include "kelvo_test_support.h"
#include "qemu_diff.h"
#include "rv32_fixture.h"

using namespace kelvo::diff;

namespace {

constexpr u32 kRam = 0x80000000;
constexpr u32 kRamSize = 0x00400000;

const char* const kIntegerRegisters[] = {"ra", "sp", "gp", "tp", "t0", "t1", "t2", "fp", "s1", "a0", "a1",
                                         "a2", "a3", "a4", "a5", "a6", "a7", "s2", "s3", "s4", "s5", "s6",
                                         "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6", "pc"};

DiffTarget Rv32Target(u64 startAt) {
    DiffTarget t;
    t.qemuArgs = {"-M", "virt", "-bios", "none"};
    for (const char* r : kIntegerRegisters) t.registers.push_back(r);
    t.definedAtStart.assign(t.registers.size(), true);
    // gdb shows the 32-bit registers as signed numbers.
    t.fromGdb = [](StepState* s) {
        for (u64& v : s->values) v &= 0xFFFFFFFFu;
    };
    t.startAt = startAt;
    return t;
}

StepState Capture(RV32Simulator* c) {
    StepState s;
    for (u32 i = 1; i < 32; ++i) s.values.push_back(c->x[i]);
    s.values.push_back(c->pc);
    return s;
}

u32 WordAt(SimInstance* inst, u32 address) {
    u32 w = 0;
    SIM_ReadMemory(inst, address, 4, &w);
    return w;
}

bool IsLoadReserved(u32 w) { return (w & 0xF800707F) == 0x1000202F; }
bool IsStoreConditional(u32 w) { return (w & 0xF800707F) == 0x1800202F; }

// gdb steps over an LR/SC sequence as one unit (from the lr.w through the sc.w and the
// retry branch right behind it, or out of the sequence through a branch): so do we.
bool StepAtomicSequence(SimInstance* inst, RV32Simulator* c) {
    const u32 first = c->pc;
    u32 end = 0;
    for (u32 a = first; a < first + 64 && !end; a += 4)
        if (IsStoreConditional(WordAt(inst, a))) end = a + 4;
    if (end && (WordAt(inst, end) & 0x707F) == 0x1063) end += 4;  // bne/bnez retry
    for (u32 i = 0; i < 64; ++i) {
        if (SIM_Step(inst) != 0) return false;
        if (!end || c->pc == end || c->pc < first || c->pc > end) break;
    }
    return true;
}

// Our side: the ELF in RAM, run unrecorded to `startAt`, then one state per step
// until `stopAt`.
bool TraceOnSimulator(const std::string& elf, bool fpu, u32 startAt, u32 stopAt, std::vector<StepState>* states,
                      std::string* error) {
    ElfReader reader;
    if (ELFREADER_Open(&reader, elf.c_str()) != 0) {
        *error = "cannot open " + elf;
        return false;
    }
    SimInstance* inst = SIM_Create(SIM_CORE_RV32);
    RV32Simulator* c = static_cast<RV32Simulator*>(inst->simulator);
    for (const char* p : {"m", "a", "c"}) c->SetArchProperty(p, true);
    if (fpu) c->SetArchProperty("d", true);
    SIM_AddMemorySegment(inst, kRam, kRamSize, SEG_X | SEG_W);
    SIM_AddCodeRegion(inst, kRam, kRamSize);
    for (const ElfSegment& seg : reader.segments)
        if (seg.fileSize) SIM_WriteMemory(inst, seg.address, static_cast<int>(seg.fileSize), seg.contents);
    SIM_SetEntryPoint(inst, reader.entry);
    SIM_Reset(inst);
    bool ok = true;
    for (u32 i = 0; i < 1000 && c->pc != startAt && ok; ++i) ok = SIM_Step(inst) == 0;
    states->clear();
    if (ok) states->push_back(Capture(c));
    for (u32 i = 0; ok && i < 200000 && c->pc != stopAt; ++i) {
        ok = IsLoadReserved(WordAt(inst, c->pc)) ? StepAtomicSequence(inst, c) : SIM_Step(inst) == 0;
        if (ok) states->push_back(Capture(c));
    }
    if (!ok) *error = SIM_GetHaltReasonText(inst);
    SIM_Destroy(inst);
    return ok;
}

void Compare(const std::string& elf, bool fpu) {
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_RISCV32);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    bool found1 = false, found2 = false;
    const u32 start = static_cast<u32>(SymbolAddress(elf, "start_trace", &found1));
    const u32 done = static_cast<u32>(SymbolAddress(elf, "done", &found2));
    ASSERT_TRUE(found1 && found2) << elf << " lacks start_trace or done";
    std::vector<StepState> ours;
    std::string error;
    ASSERT_TRUE(TraceOnSimulator(elf, fpu, start, done, &ours, &error)) << error;
    ASSERT_EQ(ours.back().values[31], done) << "the program did not reach done";
    CompareWithQemu(Rv32Target(start), KELVO_PEER_QEMU_RISCV32, KELVO_PEER_GDB, elf, ours);
}

TEST(Rv32QemuDiff, IntegerMultiplyAtomicCompressed) { Compare(KELVO_RV32_LOCKSTEP_IMAC, false); }
TEST(Rv32QemuDiff, WithSingleAndDoublePrecision) { Compare(KELVO_RV32_LOCKSTEP_IMAFDC, true); }

}  // namespace
