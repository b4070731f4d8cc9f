// Slots, Step and Run of the RV32 core.

#include <new>

#include "riscv_simulator.h"
#include "run_loops.h"

static void CountdownExpired(RV32Simulator* core, DecodedSlot** slot) { core->CheckTimerInterrupt(slot); }

// ---- Decoded slots ------------------------------------------------------------------------

void RV32Simulator::ResetSlot(DecodedSlot* slot) {
    slot->stop = 0;
    slot->handler = decodeEntry;
    slot->execCount = 0;
    slot->skipCount = 0;
}

// Each array holds (end - start) / 2 slots and two guard slots behind them: a
// compressed instruction in the last halfword continues into the first guard, a
// 32-bit one into the second. A guard looks the PC up again, which halts with an
// instruction-fetch fault past the region instead of running off the array.
static constexpr u32 kGuardSlots = 2;

DecodedSlot* RV32Simulator::GetSlot(u32 address) {
    for (CodeRegion& region : codeRegions) {
        if (region.start <= address && address < region.end) {
            if (!region.slots) {
                const u32 n = (region.end - region.start) / 2;
                auto* slots = new DecodedSlot[u64{n} + kGuardSlots]();
                for (u32 i = 0; i < n; ++i) ResetSlot(&slots[i]);
                for (u32 i = 0; i < kGuardSlots; ++i) slots[n + i].handler = GuardSlotHandler;
                region.slots = slots;
            }
            return &region.slots[(address - region.start) / 2];
        }
    }
    HaltAccess(HALT_ILLEGAL_MEMORY, ACCESS_FETCH, pc, address);
}

DecodedSlot* RV32Simulator::GuardSlotHandler(Simulator* sim, DecodedSlot*) {
    RV32Simulator* core = Rv32(sim);
    DecodedSlot* slot = core->GetSlot(core->pc);
    // The guard and the instruction behind it are one step of the run loop, so the
    // breakpoint test the loop made on the guard is made here instead.
    if (slot->stop) core->Halt(HALT_BREAKPOINT, core->pc, 0);
    return slot->handler(sim, slot);
}

DecodedSlot* RV32Simulator::DecodeUnavailable(Simulator* sim, DecodedSlot*) {
    RV32Simulator* core = Rv32(sim);
    if (core->reselectRunLoop) {
        core->reselectRunLoop = 0;
        throw HaltSignal{0};
    }
    core->Halt(HALT_ILLEGAL_INSTRUCTION, core->pc, core->fetch32(core->memoryMap, core->pc));
}

void RV32Simulator::AddCodeRegion(u64 start64, u64 size64) {
    const u32 start = static_cast<u32>(start64) & ~1u;
    const u32 length = (static_cast<u32>(size64) + 1) & ~1u;
    if (length == 0) return;
    FreeSlotArrays();
    u32 end = start + length;
    if (end < start) end = 0xFFFFFFFEu;  // a region may not wrap past the top of the address space
    codeRegions.push_back(CodeRegion{start, end, nullptr});
    started = 0;
}

void RV32Simulator::InvalidateDecodedCode() {
    for (CodeRegion& region : codeRegions) {
        if (!region.slots) continue;
        const u32 n = (region.end - region.start) / 2;
        for (u32 i = 0; i < n; ++i) region.slots[i].handler = decodeEntry;
    }
}

void RV32Simulator::InvalidateDecodedRange(u64 address, u64 length) {
    if (length == 0) return;
    // A 32-bit instruction that starts in the halfword before the range covers it too.
    const u64 first = (address & ~u64{1}) >= 2 ? (address & ~u64{1}) - 2 : 0;
    const u64 last = address + length;
    for (CodeRegion& region : codeRegions) {
        if (!region.slots || last <= region.start || first >= region.end) continue;
        const u64 from = first > region.start ? first : region.start;
        const u64 to = last < region.end ? last : region.end;
        for (u64 a = from & ~u64{1}; a < to; a += 2) region.slots[(a - region.start) / 2].handler = decodeEntry;
    }
}

void RV32Simulator::ClearProfileCounters() {
    for (CodeRegion& region : codeRegions) {
        if (!region.slots) continue;
        const u32 n = (region.end - region.start) / 2;
        for (u32 i = 0; i < n; ++i) region.slots[i].execCount = region.slots[i].skipCount = 0;
    }
}

void RV32Simulator::SetBreakpointFlag(u64 address, bool on) { GetSlot(static_cast<u32>(address))->stop = on ? 1 : 0; }

u64 RV32Simulator::GetInstStats(u64 address, u64 count, u32 kind, u64* out) {
    return CollectInstStats(address, count, kind, out, codeRegions);
}

// ---- Step and Run ---------------------------------------------------------------------------

DecodedSlot* RV32Simulator::StepSlot(DecodedSlot* slot) {
    if (slot->handler == GuardSlotHandler) slot = GetSlot(pc);  // count and trace the real instruction
    const u32 at = pc;
    instructionStatus = STATUS_EXECUTED;
    DecodedSlot* next = slot->handler(this, slot);
    ++instructionCounter;
    if (traceHookEnabled) {
        if (instructionStatus & 2) ++slot->execCount;
        if (instructionStatus & 4) ++slot->skipCount;
        CallTraceHook(at, instructionStatus, traceText ? Disassemble(slot) : nullptr);
    }
    if (countdownEnabled && --countdown == 0) CheckTimerInterrupt(&next);
    return next;
}

void RV32Simulator::Step() {
    FpEnvironmentScope<RV32Simulator> fp(this);
    // A step runs no loop: a switch turned on by an earlier instruction must not make
    // the decoder leave this step without executing it.
    reselectRunLoop = 0;
    started = 1;
    if (x[0] != 0) Reset();
    StepSlot(GetSlot(pc));
}

void RV32Simulator::Run() {
    FpEnvironmentScope<RV32Simulator> fp(this);
    reselectRunLoop = 0;  // the loop is chosen below for the switches as they are now
    started = 1;
    if (x[0] != 0) Reset();
    DecodedSlot* slot = GetSlot(pc);
    u32 code;
    if (traceHookEnabled) {
        for (;;) {
            if (slot->handler == GuardSlotHandler) slot = GetSlot(pc);
            if (slot->stop) {
                code = HALT_BREAKPOINT;
                break;
            }
            slot = StepSlot(slot);
            if (pauseRequests.load(std::memory_order_relaxed) != 0) {
                code = HALT_NONE;
                break;
            }
        }
    } else {
        code = RunLoops<RV32Simulator>::Select(!breakpoints.empty(), pollPauseRequests, countdownEnabled,
                                               countInstructions)(this, slot);
    }
    Halt(code, pc, 0);
}
