// The counters a run keeps, equal on every path through the core: the program
// run_counters.c (Cortex-M4, -O2 and -O0) reads DWT CYCCNT itself and in a SysTick handler
// that fires every 97 cycles and also logs SYST_CVR, through loops of fused compares and
// branches, a switch (TBB), IT blocks, calls and block copies. Single steps are the
// reference. The traced loop and the fast loops that count and keep the countdown from
// their start must end with the same instruction counter, registers, logged counter and
// SysTick values and tick count; the traced loop's profile counts must be the executions
// its trace hook saw at each address. A run that starts without the countdown takes it
// (and counting) when the program switches them on, at the next fresh slot (the run
// restarts there), so the runs of each starting set of switches agree with one another
// and compute what the steps compute.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "arm_core_fixture.h"
#include "elf_reader.h"
#include "kelvo_test_support.h"
#include "run_switches.h"

namespace {

using armtest::Core;

struct Outcome {
    u64 counter = 0;
    HaltInfo halt;
    std::vector<u32> registers;
    std::vector<u32> ram;  // g_log[128], g_ticks, g_marks[8]
    bool operator==(const Outcome& o) const {  // NOLINT
        return counter == o.counter && halt.code == o.halt.code && halt.pc == o.halt.pc && registers == o.registers &&
               ram == o.ram;
    }
};

std::string Describe(const Outcome& o) {
    std::string s = "counter " + std::to_string(o.counter) + " halt " + std::to_string(o.halt.code) + " at " +
                    std::to_string(o.halt.pc) + " ticks " + std::to_string(o.ram.size() > 128 ? o.ram[128] : 0);
    return s;
}

// The first differences of two outcomes.
std::string Differences(const Outcome& a, const Outcome& b) {
    std::string s = Describe(a) + " against " + Describe(b) + ":";
    int shown = 0;
    for (size_t i = 0; i < a.registers.size() && shown < 6; ++i)
        if (a.registers[i] != b.registers[i])
            s += " r" + std::to_string(i) + " " + std::to_string(a.registers[i]) + "/" + std::to_string(b.registers[i]),
                ++shown;
    for (size_t i = 129; i < a.ram.size(); ++i)
        s += " mark[" + std::to_string(i - 129) + "] " + std::to_string(a.ram[i]) + "/" + std::to_string(b.ram[i]);
    for (size_t i = 0; i < a.ram.size() && shown < 12; ++i)
        if (a.ram[i] != b.ram[i])
            s += " ram[" + std::to_string(i) + "] " + std::to_string(a.ram[i]) + "/" + std::to_string(b.ram[i]), ++shown;
    return s;
}

// The program's code (for the profile counts) and its results.
struct Layout {
    u32 codeEnd = 0;
    u64 log = 0, ticks = 0, marks = 0;
};

bool Load(Core& c, const std::string& elf, Layout* code) {
    ElfReader reader;
    if (ELFREADER_Open(&reader, elf.c_str()) != 0) return false;
    if (!ELFREADER_FindSymbol(&reader, "g_log", &code->log) || !ELFREADER_FindSymbol(&reader, "g_ticks", &code->ticks) ||
        !ELFREADER_FindSymbol(&reader, "g_marks", &code->marks))
        return false;
    for (const ElfSegment& seg : reader.segments) {
        if (seg.fileSize == 0) continue;
        if (SIM_WriteMemory(c.inst, seg.address, static_cast<int>(seg.fileSize), seg.contents) != 0) return false;
        if (seg.address < 0x20000000) code->codeEnd = std::max<u32>(code->codeEnd, static_cast<u32>(seg.address + seg.fileSize));
    }
    ELFREADER_Close(&reader);
    // The fixture's core starts at 0 with its own stack: this program starts from its
    // vector table.
    SIM_SetInitialStackPointer(c.inst, c.ReadWord(0));
    SIM_SetEntryPoint(c.inst, c.ReadWord(4));
    SIM_Reset(c.inst);
    return true;
}

Outcome Capture(Core& c, const Layout& layout) {
    Outcome o;
    o.counter = c.a->instructionCounter;
    o.halt = c.Halt();
    for (int i = 0; i < 15; ++i) o.registers.push_back(c.a->r[i]);
    o.registers.push_back(c.a->pc);
    o.registers.push_back(c.a->ComposeStatusRegister());
    for (u32 i = 0; i < 128; ++i) o.ram.push_back(c.ReadWord(static_cast<u32>(layout.log) + 4 * i));
    o.ram.push_back(c.ReadWord(static_cast<u32>(layout.ticks)));
    for (u32 i = 0; i < 8; ++i) o.ram.push_back(c.ReadWord(static_cast<u32>(layout.marks) + 4 * i));
    return o;
}

struct Tally {
    std::map<u64, u64> executed, skipped;
};
void Count(u64 pc, u32 status, const char*, void* context) {
    auto* t = static_cast<Tally*>(context);
    if (status == STATUS_EXECUTED) ++t->executed[pc];
    if (status == STATUS_SKIPPED) ++t->skipped[pc];
}

void CompareEveryPath(const std::string& elf) {
    Layout code;
    Outcome steps;
    {
        Core c;
        ASSERT_TRUE(Load(c, elf, &code)) << elf;
        for (int i = 0; i < 2000000 && !c.Step(); ++i) {
        }
        steps = Capture(c, code);
    }
    ASSERT_EQ(steps.halt.code, u32{HALT_BREAKPOINT}) << Describe(steps);
    ASSERT_GT(steps.ram[128], 20u) << "the SysTick handler ran too seldom: " << Describe(steps);
    ASSERT_NE(steps.ram[0], 0u);  // the handler logged the counter

    // The first run of each starting set of switches: counting from the start (0 no,
    // 1 yes, 2 with the countdown).
    std::map<int, Outcome> firstOfKind;
    for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
        SCOPED_TRACE(s.name);
        Core c;
        ASSERT_TRUE(Load(c, elf, &code));
        kelvo::testsupport::ApplyRunSwitches(c.inst, s, 0xFF00);
        SIM_Run(c.inst);
        const Outcome run = Capture(c, code);
        const int kind = s.countdown ? 2 : s.count ? 1 : 0;
        if (kind == 2) EXPECT_EQ(run, steps) << Differences(run, steps);
        if (!firstOfKind.count(kind)) firstOfKind.emplace(kind, run);
        EXPECT_EQ(run, firstOfKind.at(kind)) << Differences(run, firstOfKind.at(kind));
        EXPECT_EQ(run.ram[128], steps.ram[128]) << "ticks";
        EXPECT_EQ(run.ram[129 + 3], steps.ram[129 + 3]) << "the program's result";
    }
    ASSERT_EQ(firstOfKind.size(), 3u);

    Core c;
    ASSERT_TRUE(Load(c, elf, &code));
    Tally tally;
    SIM_SetTraceHook(c.inst, Count, &tally, 0);
    SIM_Run(c.inst);
    const Outcome traced = Capture(c, code);
    EXPECT_EQ(traced, steps) << Differences(traced, steps);
    const u64 halfwords = code.codeEnd / 2;
    std::vector<u64> stats(2 * (halfwords + 1));
    ASSERT_EQ(c.a->GetInstStats(0, halfwords, STATS_EXECUTED | STATS_SKIPPED, stats.data()), halfwords);
    u64 executed = 0, skipped = 0, wrong = 0;
    for (u64 i = 0; i < halfwords; ++i) {
        const u64 pc = 2 * i;
        const u64 e = tally.executed.count(pc) ? tally.executed.at(pc) : 0;
        const u64 k = tally.skipped.count(pc) ? tally.skipped.at(pc) : 0;
        if (stats[i] != e || stats[halfwords + 1 + i] != k) ++wrong;
        executed += e;
        skipped += k;
    }
    EXPECT_EQ(wrong, 0u) << "addresses whose profile counts differ from the trace";
    EXPECT_GT(skipped, 0u);  // the IT blocks' failing halves
    // Every counted instruction was traced: those of the code and the exception returns.
    u64 returns = 0;
    for (const auto& [pc, n] : tally.executed) returns += pc >= 0xFFFFFFE0u ? n : 0;
    EXPECT_EQ(returns, traced.ram[128]);
    EXPECT_EQ(executed + skipped + returns, traced.counter);
}

TEST(ArmRunCounters, FastLoopsKeepTheCountersOfSingleSteps) {
    int programs = 0;
    for (const std::string& elf : kelvo::test::SplitLines(KELVO_RUN_COUNTERS_PROGRAMS)) {
        SCOPED_TRACE(elf);
        CompareEveryPath(elf);
        ++programs;
    }
    if (programs == 0) KELVO_SKIP_WITHOUT_PEER("no ARM cross compiler: the program was not built");
}

}  // namespace
