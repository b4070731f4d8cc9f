// Simulator base: halt records and texts, run options, breakpoints, semihosting
// dispatch, instruction statistics, format interning and the trace buffer.

#include <gtest/gtest.h>

#include <vector>

#include "arm32_simulator.h"
#include "sim_facade.h"
#include "strace.h"

namespace {


TEST(HaltText, EveryReasonFormatsAsSpecified) {
    struct Case {
        // The values are the halt code, the access kind, the PC and a value whose meaning depends
        // on the code. For code 2 the kind picks the wording: 1 is a fetch, 2 a read, 3 a write.
        // Addresses print as eight hex digits, or sixteen once they exceed 32 bits, as 0x100000000
        // does. Codes 0, 7 and 99 share the fallback text, and a usage fault shows its value only
        // when it is not zero.
        HaltInfo h;
        const char* text;
    } cases[] = {
        {{0, 0, 0x100, 0}, "Exception: unknown reason"},
        {{7, 0, 0x100, 0}, "Exception: unknown reason"},
        {{99, 0, 0x100, 0}, "Exception: unknown reason"},
        {{1, 0, 0x08000194, 0x12}, "Exception: Halt @ 08000194"},
        {{2, 2, 0x08000194, 0x20000000}, "Exception: Illegal memory read at 20000000 (PC @ 08000194)"},
        {{2, 1, 0x10, 0x100000000ull}, "Exception: Illegal memory instruction fetch at 0000000100000000 (PC @ 00000010)"},
        {{2, 3, 0x10, 0x4}, "Exception: Illegal memory write at 00000004 (PC @ 00000010)"},
        {{3, 0, 0x10, 0x2}, "Exception: Unaligned memory access at 00000002 (PC @ 00000010)"},
        {{4, 0, 0x8000, 0xE7F000F0}, "Exception: Illegal instruction E7F000F0 (PC @ 00008000)"},
        {{5, 0, 0x8000, 0}, "Exception: Undefined instruction 00000000 (PC @ 00008000)"},
        {{6, 0, 0x8000, 0}, "Exception: Loop @ 00008000"},
        {{8, 0, 0x8000, 0}, "Exception: Division by zero @ 00008000"},
        {{9, 0, 0x8000, 3}, "Exception: Breakpoint @ 00008000"},
        {{10, 0, 0x08000194, 0x20026}, "Exception: Application exit(20026) @ 08000194"},
        {{11, 0, 0x8000, 0}, "Exception: Usage fault @ 00008000"},
        {{11, 0, 0x8000, 5}, "Exception: Usage fault 5 @ 00008000"},
        {{12, 0, 0x8000, 0}, "Exception: Security fault @ 00008000"},
        {{13, 0, 0x8000, 0}, "Exception: Semihosting halt @ 00008000"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatHaltText(c.h), c.text);
}

TEST(HaltRecord, SetHaltReasonAlwaysStoresKindZero) {
    ARM32Simulator sim;
    // Leaves access kind 3 behind, so the 0 expected below shows that SetHaltReason overwrites it
    // and does not merely find it clear.
    EXPECT_EQ(sim.SetHaltInfo(2, 3, 0x10, 0x20), 1);
    EXPECT_EQ(sim.SetHaltReason(9, 0x12, 0), 1);
    EXPECT_EQ(sim.haltInfo.accessKind, 0u);
    EXPECT_STREQ(sim.GetHaltReasonText(), "Exception: Breakpoint @ 00000012");
}

TEST(RunOptions, ConfigureKinds) {
    ARM32Simulator sim;
    EXPECT_EQ(sim.Configure(RUNOPT_HALT_ON_LOOP, 0), 0);
    // Zero is stored as -1, and a nonzero value such as 5 as 1, so the field must not be compared
    // with the argument that was passed.
    EXPECT_EQ(sim.haltOnLoop, -1);
    EXPECT_EQ(sim.Configure(RUNOPT_HALT_ON_LOOP, 5), 0);
    EXPECT_EQ(sim.haltOnLoop, 1);
    // Unknown option kinds are refused with -1.
    EXPECT_EQ(sim.Configure(11, 0), -1);
    EXPECT_EQ(sim.Configure(0xFFFFFFFFu, 0), -1);
    EXPECT_EQ(sim.Configure(RUNOPT_DEBUG_HALT_ADDRESS, 0x8001), 0);
    EXPECT_EQ(sim.debugHaltEnabled, 1);
    // The address is checked only after the start; by then bit 0 is gone and 0x8001 has become
    // 0x8000.
    sim.EnsureStarted();
    EXPECT_EQ(sim.debugHaltAddress, 0x8000u);
    // The argument has 64 bits and the field takes the low 32, so 0x100000003 leaves 3.
    EXPECT_EQ(sim.Configure(RUNOPT_DECODE_DIAGNOSTICS, 0x100000003ull), 0);
    EXPECT_EQ(sim.decodeDiagnostics, 3u);
}

TEST(RunOptions, BreakpointListRules) {
    ARM32Simulator sim;
    sim.AddCodeRegion(0x1000, 0x100);
    EXPECT_EQ(sim.Configure(RUNOPT_ADD_BREAKPOINT, 0x1010), 0);
    // A second add of the same address succeeds without a second entry, so one removal is enough
    // to clear both the list and the slot's stop mark.
    EXPECT_EQ(sim.Configure(RUNOPT_ADD_BREAKPOINT, 0x1010), 0);
    EXPECT_EQ(sim.breakpoints.size(), 1u);
    EXPECT_EQ(sim.GetSlot(0x1010)->stop, 1);
    EXPECT_EQ(sim.Configure(RUNOPT_REMOVE_BREAKPOINT, 0x1010), 0);
    EXPECT_TRUE(sim.breakpoints.empty());
    EXPECT_EQ(sim.GetSlot(0x1010)->stop, 0);
    // The breakpoint is already gone, so removing it again fails.
    EXPECT_EQ(sim.Configure(RUNOPT_REMOVE_BREAKPOINT, 0x1010), -1);
    // 0x9000 lies outside the only code region, 0x1000 to 0x10FF. The add fails, leaves the list
    // empty and records an illegal fetch in haltInfo.
    EXPECT_EQ(sim.Configure(RUNOPT_ADD_BREAKPOINT, 0x9000), -1);
    EXPECT_TRUE(sim.breakpoints.empty());
    EXPECT_EQ(sim.haltInfo.code, u32{HALT_ILLEGAL_MEMORY});
    EXPECT_EQ(sim.haltInfo.accessKind, u32{ACCESS_FETCH});
}

TEST(RegistersAndCounter, IdThreeIsTheInstructionCounter) {
    ARM32Simulator sim;
    sim.instructionCounter = 77;
    EXPECT_EQ(sim.ReadRegisterOrCounter(3), 77u);
    // A known value in r[0] shows that the write to id 3 does not land there.
    sim.r[0] = 5;
    sim.WriteRegisterOrCounter(3, 9);
    EXPECT_EQ(sim.instructionCounter, 9u);
    EXPECT_EQ(sim.r[0], 5u);
}

// The return value 1 makes Semihost end the run as an application exit, with *result as the exit
// value.
int ExitHandler(u32, u64, u64* result, void*) {
    *result = 0x20026;
    return 1;
}

TEST(Semihosting, DispatchRules) {
    ARM32Simulator sim;
    // With no handler installed, the last argument decides: false returns all ones, true halts by
    // throwing HaltSignal.
    EXPECT_EQ(sim.Semihost(1, 2, false), ~u64{0});
    EXPECT_THROW(sim.Semihost(1, 2, true), HaltSignal);
    EXPECT_EQ(sim.haltInfo.code, u32{HALT_SEMIHOSTING});
    sim.SetSemihostingHandler(ExitHandler, nullptr);
    sim.pc = 0x08000194;
    // The handler's exit request throws even though the last argument is false. The pc set above
    // is the address that appears in the halt text.
    EXPECT_THROW(sim.Semihost(0x18, 0, false), HaltSignal);
    EXPECT_EQ(sim.haltInfo.code, u32{HALT_APPLICATION_EXIT});
    EXPECT_EQ(sim.haltInfo.value, 0x20026u);
    EXPECT_STREQ(sim.GetHaltReasonText(), "Exception: Application exit(20026) @ 08000194");
}

TEST(InstStats, LayoutAndRegions) {
    ARM32Simulator sim;
    sim.AddCodeRegion(0x1000, 0x10);
    // Slots are two bytes apart here, so 0x1000 and 0x1002 are neighbours and a count of 2 covers
    // both.
    sim.GetSlot(0x1000)->execCount = 3;
    sim.GetSlot(0x1000)->skipCount = 1;
    sim.GetSlot(0x1002)->execCount = 5;
    std::vector<u64> out(16, 0xDEAD);
    // The third argument is a bit mask of the groups wanted, and each group takes count + 1
    // entries: one per slot, then their sum. Mask 3 gives executed plus skipped (4, 5, sum 9),
    // then executed (3, 5, sum 8). The 0xDEAD fill shows that nothing is written past those six.
    EXPECT_EQ(sim.GetInstStats(0x1000, 2, 3, out.data()), 2u);
    const u64 expect3[6] = {4, 5, 9, 3, 5, 8};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], expect3[k]) << k;
    EXPECT_EQ(out[6], 0xDEADu);
    // Bit 2 adds the skipped counts as a third group in out[6] to out[8]: 1, 0 and the sum 1.
    EXPECT_EQ(sim.GetInstStats(0x1000, 2, 7, out.data()), 2u);
    EXPECT_EQ(out[8], 1u);  // skipped sum
    // Addresses outside the code regions still count as slots, with zero statistics.
    EXPECT_EQ(sim.GetInstStats(0x9000, 3, 2, out.data()), 3u);
    EXPECT_EQ(out[0] + out[1] + out[2], 0u);
    // A mask of 0, or one with only bit 3 set, selects no group and returns 0.
    EXPECT_EQ(sim.GetInstStats(0x1000, 1, 8, out.data()), 0u);
    EXPECT_EQ(sim.GetInstStats(0x1000, 1, 0, out.data()), 0u);
}

TEST(Formats, InternedByAddress) {
    ARM32Simulator sim;
    EXPECT_STREQ(sim.formatTable[0], "????");
    EXPECT_STREQ(sim.formatTable[1], "ReturnFromException");
    EXPECT_STREQ(sim.formatTable[2], "b .");
    // Two arrays with equal text are separate objects with separate addresses, whereas equal
    // string literals might be merged into one. That is why a and b must get different ids.
    static const char a[] = "add%c %0r";
    static const char b[] = "add%c %0r";
    const u16 ida = sim.InternFormat(a);
    EXPECT_EQ(sim.InternFormat(a), ida);
    EXPECT_NE(sim.InternFormat(b), ida);
}

TEST(PaceRealTime, SkipsUpToTheNextEvent) {
    ARM32Simulator sim;
    // A countdown of 3000 is left alone; 3001 is cut to 3 and the 2998 skipped are added to the
    // instruction counter, so the sum of the two stays 3001.
    sim.countdown = 3000;
    sim.PaceRealTime();
    EXPECT_EQ(sim.instructionCounter, 0u);
    sim.countdown = 3001;
    sim.PaceRealTime();
    EXPECT_EQ(sim.instructionCounter, 2998u);
    EXPECT_EQ(sim.countdown, 3u);
}

TEST(TraceBuffer, NewestFirstAndRingOverwrite) {
    SimInstance* inst = SIM_CreateInstance(new ARM32Simulator());
    TraceBuffer* tb = STRACE_Create(inst);
    ASSERT_EQ(STRACE_Start(tb, 20), 0);
    EXPECT_TRUE(inst->simulator->traceHookEnabled);
    for (u64 pc = 1; pc <= 15; ++pc) STRACE_OnInstruction(pc * 2, STATUS_EXECUTED, nullptr, tb);
    // An exception entry takes no place in the buffer: the first read below starts with 30, the pc
    // of the last executed instruction.
    STRACE_OnInstruction(0x999, STATUS_EXCEPTION_ENTRY, nullptr, tb);
    u32 out[32];
    EXPECT_EQ(STRACE_Read(tb, out, 0), 0u);
    // Reading consumes entries, newest first. Of the pcs 2 to 30 the first call returns 30 down to
    // 12, the second the remaining 10 down to 2, and the third finds nothing.
    ASSERT_EQ(STRACE_Read(tb, out, 10), 10u);
    for (u32 k = 0; k < 10; ++k) EXPECT_EQ(out[k], (15 - k) * 2);
    ASSERT_EQ(STRACE_Read(tb, out, 10), 5u);
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(out[k], (5 - k) * 2);
    EXPECT_EQ(STRACE_Read(tb, out, 10), 0u);
    // Wrap: 25 more into a ring of 20 keeps the newest 20; 64-bit pcs read as low 32 bits.
    for (u64 k = 0; k < 25; ++k) STRACE_OnInstruction(0x100000000ull + k, STATUS_SKIPPED, nullptr, tb);
    EXPECT_EQ(tb->count, 20u);
    ASSERT_EQ(STRACE_Read(tb, out, 32), 20u);
    // Offsets 0 to 24 were added and 0 to 4 overwritten, so the read runs from 24 down to 5.
    // Skipped instructions are recorded like executed ones.
    EXPECT_EQ(out[0], 24u);
    EXPECT_EQ(out[19], 5u);
    u64 stats[4];
    // The 4 returned is the error code whose text is checked on the next line.
    EXPECT_EQ(STRACE_ReadBlock(tb, 0, 1, 9, stats), 4);
    EXPECT_STREQ(STRACE_ErrorText(4), "Feature not enabled at compile-time.");
    EXPECT_STREQ(STRACE_ErrorText(2), "Out of memory.");
    EXPECT_STREQ(STRACE_ErrorText(7), "Unknown error.");
    // Destroying the buffer clears the caller's pointer and turns the trace hook off. It comes
    // before SIM_Destroy because the hook flag is read through the instance.
    STRACE_Destroy(&tb);
    EXPECT_EQ(tb, nullptr);
    EXPECT_FALSE(inst->simulator->traceHookEnabled);
    SIM_Destroy(inst);
}

TEST(Facade, NoCsrsOnArm) {
    SimInstance* inst = SIM_CreateInstance(new ARM32Simulator());
    u64 v = 0x55;
    EXPECT_EQ(SIM_ReadCSR(inst, 0x300, &v), -1);
    // A failed read leaves the output variable as it was.
    EXPECT_EQ(v, 0x55u);
    EXPECT_EQ(SIM_WriteCSR(inst, 0x300, 1), -1);
    SIM_Destroy(inst);
}

TEST(ArgumentAccess, CursorAlignmentAndFaultsOutsideARun) {
    SimInstance* inst = SIM_CreateInstance(new ARM32Simulator());
    ASSERT_EQ(SIM_AddMemorySegment(inst, 0x20000000, 0x100, SEG_W), 0);
    // Four little-endian words, 1 to 4, so the value read tells which address was used.
    const u8 bytes[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    ASSERT_EQ(SIM_WriteMemory(inst, 0x20000000, 16, bytes), 0);
    // The cursor is deliberately unaligned. The value 2 comes from 0x20000004, and the cursor ends
    // just past that word.
    u64 cursor = 0x20000001, out = 0;
    ASSERT_EQ(SIM_ReadIntArg(inst, &cursor, 1, &out), 0);
    EXPECT_EQ(out, 2u);
    EXPECT_EQ(cursor, 0x20000008u);
    // A double takes eight bytes, moving the cursor from 0x20000008 to 0x20000010; the long below
    // takes four.
    ASSERT_EQ(SIM_ReadDoubleArg(inst, &cursor, 0, &out), 0);
    EXPECT_EQ(cursor, 0x20000010u);
    cursor = 0x20000004;
    ASSERT_EQ(SIM_ReadLongArg(inst, &cursor, 0, &out), 0);
    EXPECT_EQ(cursor, 0x20000008u);
    // Lies outside the 0x100-byte segment at 0x20000000, so the read has to fail.
    cursor = 0x30000000;
    EXPECT_EQ(SIM_ReadPointerArg(inst, &cursor, 0, &out), -1);  // recorded, not thrown
    EXPECT_EQ(SIM_GetHaltInfo(inst)->code, u32{HALT_ILLEGAL_MEMORY});
    SIM_Destroy(inst);
}

}  // namespace
