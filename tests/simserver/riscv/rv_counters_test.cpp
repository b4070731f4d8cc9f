// The counters a program reads (cycle, time, instret and their upper halves, mtime, the
// timer bit of mip) and the instructions at which machine-timer interrupts are taken
// are the same however the core runs it: instruction by instruction (the traced path,
// single steps) or through the run loops of every switch combination, stopped at
// breakpoints or paused from the run thread at random moments. The program
// (programs/counters.S) logs every reading; the logs, the registers and the instruction
// counter are compared with those of the traced run.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "elf_reader.h"
#include "kelvo_test_support.h"
#include "riscv_simulator.h"
#include "run_switches.h"
#include "sim_facade.h"

namespace {

constexpr u32 kRam = 0x80000000;
constexpr u32 kRamSize = 0x00100000;

struct Outcome {
    std::vector<u8> readings;
    std::vector<u8> trapLog;
    std::vector<u64> registers;
    u64 instructionCounter = 0;
    u32 haltCode = 0;
    u64 haltPc = 0;
    std::string haltText;
};

void ExpectSame(const Outcome& got, const Outcome& want) {
    EXPECT_EQ(got.haltCode, want.haltCode) << got.haltText;
    EXPECT_EQ(got.haltPc, want.haltPc);
    EXPECT_EQ(got.instructionCounter, want.instructionCounter);
    EXPECT_EQ(got.readings, want.readings) << "the counters read";
    EXPECT_EQ(got.trapLog, want.trapLog) << "mcause, mepc and instret of each interrupt";
    EXPECT_EQ(got.registers, want.registers);
}

// The program in RAM on a fresh core, counting from the start.
template <class X>
class CountersRun {
public:
    using Core = RVSimulatorOf<X>;

    explicit CountersRun(const std::string& elf) {
        EXPECT_EQ(ELFREADER_Open(&reader_, elf.c_str()), 0) << elf;
        inst = SIM_Create(sizeof(X) == 4 ? SIM_CORE_RV32 : SIM_CORE_RV64);
        core = static_cast<Core*>(inst->simulator);
        for (const char* p : {"m", "a", "c"}) core->SetArchProperty(p, true);
        SIM_AddMemorySegment(inst, kRam, kRamSize, SEG_X | SEG_W);
        SIM_AddCodeRegion(inst, kRam, kRamSize);
        for (const ElfSegment& seg : reader_.segments)
            if (seg.fileSize) SIM_WriteMemory(inst, seg.address, static_cast<int>(seg.fileSize), seg.contents);
        SIM_SetEntryPoint(inst, reader_.entry);
        SIM_Reset(inst);
        SIM_Configure(inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
        SIM_Configure(inst, RUNOPT_HALT_ON_LOOP, 0);  // the idle loop waits for its interrupt
    }
    ~CountersRun() { SIM_Destroy(inst); }
    CountersRun(const CountersRun&) = delete;
    CountersRun& operator=(const CountersRun&) = delete;

    u64 Symbol(const char* name) {
        u64 value = 0;
        EXPECT_TRUE(ELFREADER_FindSymbol(&reader_, name, &value)) << name;
        return value;
    }
    Outcome Result() {
        Outcome o;
        o.readings = Bytes(Symbol("readings"), Symbol("readings_end"));
        o.trapLog = Bytes(Symbol("trap_log"), Symbol("trap_log_end"));
        for (u32 i = 1; i < 32; ++i) o.registers.push_back(core->x[i]);
        o.instructionCounter = core->instructionCounter;
        o.haltCode = SIM_GetHaltInfo(inst)->code;
        o.haltPc = SIM_GetHaltInfo(inst)->pc;
        o.haltText = SIM_GetHaltReasonText(inst);
        return o;
    }
    u64 Done() { return Symbol("done"); }

    SimInstance* inst = nullptr;
    Core* core = nullptr;

private:
    std::vector<u8> Bytes(u64 from, u64 to) {
        std::vector<u8> v(to - from);
        SIM_ReadMemory(inst, from, static_cast<int>(v.size()), v.data());
        return v;
    }
    ElfReader reader_;
};

void CountHook(u64, u32, const char*, void* context) { ++*static_cast<u64*>(context); }

template <class X>
Outcome Traced(const std::string& elf) {
    CountersRun<X> r(elf);
    u64 hooked = 0;
    SIM_SetTraceHook(r.inst, CountHook, &hooked, 0);
    SIM_Run(r.inst);
    EXPECT_GT(hooked, 10000u);
    return r.Result();
}

template <class X>
void CompareEveryWay(const std::string& elf) {
    KELVO_REQUIRE_PEER(elf);
    const Outcome reference = Traced<X>(elf);
    ASSERT_EQ(reference.haltCode, u32{HALT_BREAKPOINT}) << reference.haltText;
    {
        CountersRun<X> r(elf);
        ASSERT_EQ(reference.haltPc, r.Done());
        // Four interrupts: mcause 0x87 (the interrupt bit at the top), the last at the idle loop.
        EXPECT_EQ(reference.trapLog[0] & 0xFF, 7u);
    }

    {
        SCOPED_TRACE("single steps");
        CountersRun<X> r(elf);
        for (u32 i = 0; i < 10000000 && SIM_Step(r.inst) == 0; ++i) {
        }
        ExpectSame(r.Result(), reference);
    }
    for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
        SCOPED_TRACE(s.name);
        CountersRun<X> r(elf);
        kelvo::testsupport::ApplyRunSwitches(r.inst, s, kRam + kRamSize - 16);
        SIM_Configure(r.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
        SIM_Run(r.inst);
        ExpectSame(r.Result(), reference);
    }
    {
        // Stopped at every entry of the trap handler and at a place in the work loop
        // the first 50 times it passes: a step from each breakpoint, then on.
        SCOPED_TRACE("breakpoints");
        CountersRun<X> r(elf);
        const u64 trap = r.Symbol("trap"), work = r.Symbol("work");
        ASSERT_EQ(SIM_AddBreakpoint(r.inst, trap), 0);
        ASSERT_EQ(SIM_AddBreakpoint(r.inst, work), 0);
        u32 stops = 0;
        for (;;) {
            SIM_Run(r.inst);
            const HaltInfo& h = *SIM_GetHaltInfo(r.inst);
            if (h.code != HALT_BREAKPOINT || (h.pc != trap && h.pc != work)) break;
            if (++stops == 50) ASSERT_EQ(SIM_RemoveBreakpoint(r.inst, work), 0);
            const u64 before = r.core->instructionCounter;
            ASSERT_EQ(SIM_Step(r.inst), 0);
            EXPECT_EQ(r.core->instructionCounter, before + 1);
        }
        EXPECT_GT(stops, 50u);
        ExpectSame(r.Result(), reference);
    }
    {
        // On the run thread, paused at moments the clock picks and resumed; a breakpoint
        // set and cleared while running.
        SCOPED_TRACE("pauses from the run thread");
        CountersRun<X> r(elf);
        SIM_StartRunThread(r.inst);
        SIM_Lock(r.inst);
        SIM_SetRunning(r.inst);
        SIM_Unlock(r.inst);
        const u64 trap = r.Symbol("trap");
        SIM_Lock(r.inst);
        ASSERT_EQ(SIM_AddBreakpoint(r.inst, trap), 0);
        SIM_Unlock(r.inst);
        std::mt19937 random(91);
        bool breakpointSeen = false;
        for (int round = 0; round < 100000; ++round) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 100));
            SIM_Lock(r.inst);
            const bool halted = SIM_IsHalted(r.inst);
            if (halted && SIM_GetHaltInfo(r.inst)->pc == trap && !breakpointSeen) {
                breakpointSeen = true;
                ASSERT_EQ(SIM_RemoveBreakpoint(r.inst, trap), 0);
                SIM_SetRunning(r.inst);
            } else if (halted) {
                SIM_Unlock(r.inst);
                break;
            }
            SIM_Unlock(r.inst);
        }
        SIM_Lock(r.inst);
        EXPECT_TRUE(SIM_IsHalted(r.inst));
        EXPECT_TRUE(breakpointSeen);
        const Outcome got = r.Result();
        SIM_Unlock(r.inst);
        ExpectSame(got, reference);
    }
}

TEST(RvCounters, Rv32TheSameInEveryRunLoopAsInstructionByInstruction) { CompareEveryWay<u32>(KELVO_RV32_COUNTERS); }
TEST(RvCounters, Rv64TheSameInEveryRunLoopAsInstructionByInstruction) { CompareEveryWay<u64>(KELVO_RV64_COUNTERS); }

}  // namespace
