// Lock-step against QEMU's virt board (qemu-system-riscv32 / -riscv64 -M virt -bios none)
// under gdb: programs built for rv32imac, rv32imafdc, rv64imac and rv64imafdc run
// instruction by instruction on both, and the integer registers and the PC agree after
// every step (the results of the floating-point code reach them through conversions,
// compares and moves). The RISC-V side of the shared harness (tests/support/qemu_diff.h).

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

template <class X>
DiffTarget RvTarget(u64 startAt) {
    DiffTarget t;
    t.qemuArgs = {"-M", "virt", "-bios", "none"};
    for (const char* r : kIntegerRegisters) t.registers.push_back(r);
    t.definedAtStart.assign(t.registers.size(), true);
    // gdb shows the registers as signed numbers.
    t.fromGdb = [](StepState* s) {
        for (u64& v : s->values) v = static_cast<X>(v);
    };
    t.startAt = startAt;
    return t;
}

template <class C>
StepState Capture(C* c) {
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

// lr.w / lr.d and sc.w / sc.d.
bool IsLoadReserved(u32 w) { return (w & 0xF800607F) == 0x1000202F; }
bool IsStoreConditional(u32 w) { return (w & 0xF800607F) == 0x1800202F; }

// gdb steps over an LR/SC sequence as one unit (from the lr through the sc and the
// retry branch right behind it, or out of the sequence through a branch): so do we.
template <class C>
bool StepAtomicSequence(SimInstance* inst, C* c) {
    const u32 first = static_cast<u32>(c->pc);
    u32 end = 0;
    for (u32 a = first; a < first + 64 && !end; a += 4)
        if (IsStoreConditional(WordAt(inst, a))) end = a + 4;
    if (end) {
        const u32 retry = WordAt(inst, end);
        if ((retry & 0x707F) == 0x1063)
            end += 4;  // bne/bnez retry
        else if ((retry & 0xE003) == 0xE001)
            end += 2;  // c.bnez retry
    }
    for (u32 i = 0; i < 64; ++i) {
        if (SIM_Step(inst) != 0) return false;
        if (!end || c->pc == end || c->pc < first || c->pc > end) break;
    }
    return true;
}

// Our side: the ELF in RAM, run unrecorded to `startAt`, then one state per step
// until `stopAt`.
template <class X>
bool TraceOnSimulator(const std::string& elf, bool fpu, u32 startAt, u32 stopAt, std::vector<StepState>* states,
                      std::string* error) {
    using C = RVSimulatorOf<X>;
    ElfReader reader;
    if (ELFREADER_Open(&reader, elf.c_str()) != 0) {
        *error = "cannot open " + elf;
        return false;
    }
    SimInstance* inst = SIM_Create(sizeof(X) == 4 ? SIM_CORE_RV32 : SIM_CORE_RV64);
    C* c = static_cast<C*>(inst->simulator);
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

template <class X>
void Compare(const std::string& elf, bool fpu) {
    const char* qemu = sizeof(X) == 4 ? KELVO_PEER_QEMU_RISCV32 : KELVO_PEER_QEMU_RISCV64;
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(qemu);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    bool found1 = false, found2 = false;
    const u32 start = static_cast<u32>(SymbolAddress(elf, "start_trace", &found1));
    const u32 done = static_cast<u32>(SymbolAddress(elf, "done", &found2));
    ASSERT_TRUE(found1 && found2) << elf << " lacks start_trace or done";
    std::vector<StepState> ours;
    std::string error;
    ASSERT_TRUE(TraceOnSimulator<X>(elf, fpu, start, done, &ours, &error)) << error;
    ASSERT_EQ(ours.back().values[31], done) << "the program did not reach done";
    CompareWithQemu(RvTarget<X>(start), qemu, KELVO_PEER_GDB, elf, ours);
}

TEST(Rv32QemuDiff, IntegerMultiplyAtomicCompressed) { Compare<u32>(KELVO_RV32_LOCKSTEP_IMAC, false); }
TEST(Rv32QemuDiff, WithSingleAndDoublePrecision) { Compare<u32>(KELVO_RV32_LOCKSTEP_IMAFDC, true); }
TEST(Rv64QemuDiff, IntegerMultiplyAtomicCompressed) { Compare<u64>(KELVO_RV64_LOCKSTEP_IMAC, false); }
TEST(Rv64QemuDiff, WithSingleAndDoublePrecision) { Compare<u64>(KELVO_RV64_LOCKSTEP_IMAFDC, true); }

}  // namespace
