// Reset, the periodic timer, the M-profile exception entry (PendSV, SysTick, the
// interrupts, SVCall and its escalation), idle behaviour and the M-profile system
// registers of the ARM core.

#include "arm32_simulator.h"

#include <algorithm>
#include <iterator>

void ARM32Simulator::Reset() {
    nzValue = 0;
    flagC = flagV = flagQ = flagGE = 0;
    fpNzValue = kFpNzClear;  // FPSCR resets to 0; only the core's own Z reads 1
    fpC = fpV = fpQC = 0;
    fpKeptBits = 0;
    fpexc = 0;  // the unit starts switched off; start-up code sets EN
    securityState = 0;
    itState = itCond = 0;
    vptState = 0;  // a VPT block left open by the last run does not predicate the next
    countdown = ~u64{0};
    r[16] = 0;
    if (IsMClass()) {
        ARM32BankedM& m = banked.m;
        m.primask = m.basepri = m.faultmask = 0;
        modeByte = 0;
        m.control = m.controlOther = 0;
        m.fpAutoSave = 1;
        m.vtor = static_cast<u32>(vectorTableAddress);
        fpContextEnabled = Has(ARMPROP_FPREGS);
        for (u32 i : {4u, 6u, 7u}) ExceptionReturnSlots[i].handler = ExceptionReturnHandler;
        if (fpContextEnabled)
            for (u32 i : {0u, 2u, 3u}) ExceptionReturnSlots[i].handler = ExceptionReturnHandler;
        pendSvState = pendSvPriority = 0;
        svCallActive = svCallPriority = hardFaultActive = hardFaultForced = 0;
        for (u32 w = 0; w < kInterruptWords; ++w) irqEnabled[w] = irqPending[w] = irqActive[w] = 0;
        std::fill(std::begin(irqPriority), std::end(irqPriority), u8{0});
        priorityGroup = 0;
        m.ltpSizePlus1 = 0;
        m.tailMask = 0xFFFF;
        m.vpr = 0;
        thumb = 1;
        // The link register holds no caller after reset: an exception return
        // value that is never valid, as the architecture presets it.
        r[14] = 0xFFFFFFFF;
    } else {
        banked.ar.vectorBase = 0;
        banked.ar.abortMask = 1;
        cacheSelect = 0;
        modeByte = 0xD3;
    }
    UpdateFpcaTarget();
    waitingForEvent = 0;
    exclusiveAddress = 1;
    eventRegister = wakeupPending = 0;
    timerNextEvent = ~u64{0};
    timerReload = 0;
    timerInterruptEnable = timerCountFlag = 0;
    timerState = timerPriority = 0;
    InvalidateDecodedCode();

    // A fault while reading the vector table leaves the registers as they are.
    if (initialSpSet) {
        WriteRegister(1, initialSp);
    } else if (IsMClass() && memoryMap) {
        try {
            WriteRegister(1, read32(memoryMap, vectorTableAddress));
        } catch (const HaltSignal&) {
        }
    }
    if (entryPointSet) {
        WriteRegister(0, entryPoint);
    } else if (IsMClass() && memoryMap) {
        try {
            WriteRegister(0, read32(memoryMap, vectorTableAddress + 4));
        } catch (const HaltSignal&) {
        }
    }
}

void ARM32Simulator::SetTimer(u32 interval, u8 oneShot) {
    if (interval == 0) {
        timerReload = 0;
        timerNextEvent = ~u64{0};
        return;
    }
    timerCountFlag = 0;
    countdown = interval;
    timerNextEvent = instructionCounter + interval;
    timerReload = oneShot ? 0 : interval;
    SwitchOnCounting();
    // The timer event runs whether or not the interrupt is enabled: a program that polls
    // COUNTFLAG (or CNTP_CTL.ISTATUS) with the interrupt masked must see the timer fire.
    SwitchOnCountdown();
    CountdownChanged();
}

u32 ARM32Simulator::GetTimerCountdown() const {
    if (timerNextEvent == ~u64{0}) return 0;
    return static_cast<u32>(timerNextEvent - instructionCounter);
}

void ARM32Simulator::RequestExceptionCheck() {
    if (timerState != 0 && !(modeByte & 0x80)) {
        SwitchOnCountdown();
        countdown = 1;
        CountdownChanged();
    }
}

void ARM32Simulator::ScheduleInterruptCheck() {
    // The architecture takes a pended or unmasked exception at the next instruction
    // boundary once the write completes. In a step and in a run that keeps the countdown,
    // the countdown's first is the instruction running now; a run whose loop kept none
    // leaves for one that does at the next instruction (LeaveToReselect), and a write of
    // the debugger's comes between instructions: the next run or step begins with the check.
    u32 priority;
    if (PendingException(&priority) == 0) return;
    SwitchOnCountdown();
    countdown = runCountdown || ExecutingOne() ? 1 : 0;
    CountdownChanged();
}

void ARM32Simulator::Sleep() {
    if (haltOnLoop >= 0 && (countdown == ~u64{0} || haltOnLoop > 0)) Halt(HALT_LOOP, pc, 0);
    if (!traceHookEnabled) PaceRealTime();
}

void ARM32Simulator::ProcessTimerEvent(DecodedSlot** nextSlot) {
    const u64 now = instructionCounter;
    if (timerNextEvent <= now) {
        timerCountFlag = 1;
        // SysTick pends its exception only with TICKINT set; the A-profile timer's
        // condition stays until the interrupt is unmasked.
        if (timerInterruptEnable || !IsMClass()) timerState |= 1;
        timerNextEvent = timerReload == 0 ? ~u64{0} : now + timerReload;
    }
    countdown = timerNextEvent == ~u64{0} ? ~u64{0} : timerNextEvent - now;

    if (IsMClass()) {
        // Between a branch to EXC_RETURN and the return no exception is taken: the
        // return checks what is pending once it has restored the frame.
        if (FinishesInstruction(*nextSlot)) return;
        ARM32BankedM& m = banked.m;
        u32 priority;
        const u32 number = PendingException(&priority);
        if (number == 0 || GroupPriority(priority) >= BoostedPriority()) return;
        if (waitingForEvent) eventRegister = 1;
        if (m.primask || m.faultmask) return;
        if (entryWaitsForNextStep) {
            countdown = 0;  // the next step or run begins with the entry
            return;
        }
        const bool pendSv = number == 14;
        if (traceHookEnabled)
            CallTraceHook(pc, STATUS_EXCEPTION_ENTRY,
                          !traceText ? nullptr : pendSv ? "Exception PendSV" : number == 15 ? "Exception: Timer" : "Exception: Interrupt");
        // A WFI the exception wakes has completed: the frame returns after it.
        u32 returnPc = pc;
        if (waitingForEvent && *nextSlot) {
            returnPc = pc + 2 * (*nextSlot)->length;
            waitingForEvent = 0;
        }
        EnterExceptionM(number, returnPc);
        *nextSlot = GetSlot(pc);
        return;
    }

    if (timerState != 1 || !timerInterruptEnable) return;
    if (waitingForEvent) eventRegister = 1;
    if (modeByte & 0x80) return;
    timerState = 2;
    if (traceHookEnabled) CallTraceHook(pc, STATUS_EXCEPTION_ENTRY, traceText ? "Exception: Timer" : nullptr);
    const u32 cpsr = ComposeStatusRegister();
    SwitchMode(0x12);
    banked.ar.spsr[1] = cpsr;
    thumb = 0;
    r[14] = pc + 4;
    modeByte |= 0x80;
    banked.ar.abortMask = 1;  // an IRQ entry masks asynchronous aborts too
    pc = banked.ar.vectorBase + 0x18;
    *nextSlot = GetSlot(pc);
    wakeupPending = 1;
}

void ARM32Simulator::EnterExceptionM(u32 number, u32 returnPc) {
    ARM32BankedM& m = banked.m;
    SetExceptionActive(number, true);
    const u32 sp = r[13];
    u32 frame = sp & ~7u;
    u32 excReturn = 0xFFFFFFF1u;
    // The extended frame holds the floating-point context only while CONTROL.FPCA
    // says the interrupted code has one.
    if (fpContextEnabled && (m.control & 4)) {
        write32(memoryMap, frame - 8, ReadFPSCR());
        u32 s[16];
        for (u32 k = 0; k < 8; ++k) {
            s[2 * k] = static_cast<u32>(d[k]);
            s[2 * k + 1] = static_cast<u32>(d[k] >> 32);
        }
        writeWords(memoryMap, frame - 72, 16, s, 0);
        frame -= 72;
        excReturn = 0xFFFFFFE1u;
    }
    // The stacked xPSR: flags, GE, the T bit and IPSR; bit 9 records that the frame was
    // realigned to 8 bytes (the return adds the 4 bytes back).
    const u32 xpsr = (ComposeStatusRegister() & 0xF90F00FFu) | ((sp & 4) ? 0x200u : 0);
    // R0-R3, R12, LR, the return address and xPSR: one block inside the store window;
    // elsewhere through the memory map, from the top down as the architecture stacks.
    const u32 stacked[8] = {r[0], r[1], r[2], r[3], r[12], r[14], returnPc, xpsr};
    if (!TryWriteBlockInline(this, frame - 32, 8, stacked)) {
        write32(memoryMap, frame - 4, xpsr);
        write32(memoryMap, frame - 8, returnPc);
        writeWords(memoryMap, frame - 32, 6, r, 0xAFF0);
    }
    r[13] = frame - 32;
    const bool thread = modeByte == 0;
    const bool psp = thread && (m.control & 2);
    if (thread) excReturn |= 8 | (psp ? 4 : 0);
    r[14] = excReturn;
    const u32 vector = LoadData<u32>(this, m.vtor + 4 * number);
    thumb = vector & 1;
    pc = vector & ~1u;
    if (psp) {
        m.sp[1] = r[13];
        r[13] = m.sp[0];
    }
    modeByte = static_cast<u8>(number);
    exclusiveAddress = 1;
    m.control &= static_cast<u8>(~6);  // the handler runs on MSP, without FP context
    wakeupPending = 1;
}

DecodedSlot* ARM32Simulator::SupervisorCallM(DecodedSlot* svc) {
    if (svc->op[2]) {
        if (!semihostHandler) Halt(HALT_SUPERVISOR_CALL, pc, svc->imm);
        r[0] = static_cast<u32>(Semihost(r[0], r[1], false));
        return svc + 1;
    }
    return TakeSupervisorCall(svc, svc->imm, svc->address + 2);
}

DecodedSlot* ARM32Simulator::TakeSupervisorCall(DecodedSlot* svc, u32 imm, u32 returnPc) {
    const ARM32BankedM& m = banked.m;
    // The execution priority: -1 in HardFault and under FAULTMASK, 0 under PRIMASK, else
    // what the active exceptions and BASEPRI leave (256: thread mode unmasked).
    const int level = hardFaultActive || m.faultmask ? -1 : m.primask ? 0 : static_cast<int>(BoostedPriority());
    u32 number = 11;
    // An SVC the execution priority holds off escalates to HardFault; where HardFault is
    // held off as well the core locks up.
    if (static_cast<int>(GroupPriority(svCallPriority)) >= level) {
        if (level < 0) Halt(HALT_LOCKUP, pc, imm);
        number = 3;
    }
    const u32 vector = LoadData<u32>(this, m.vtor + 4 * number);
    // A vector without the Thumb bit (zero where the table has no handler) would fault
    // at once on the handler's first fetch: stop at the SVC and say which vector.
    if (!(vector & 1)) Halt(HALT_NO_HANDLER, pc, (u64{vector} << 32) | number);
    if (number == 3) hardFaultForced = 1;
    if (traceHookEnabled)
        CallTraceHook(pc, STATUS_EXCEPTION_ENTRY, !traceText ? nullptr : number == 3 ? "Exception HardFault" : "Exception SVCall");
    EnterExceptionM(number, returnPc);
    return JumpSlot(svc, pc);
}

bool ARM32Simulator::AccessSystemSpace(u64 address, u32 size, bool write, u64* value) {
    if (!IsMClass() || size > 4) return false;  // a doubleword access to the PPB faults
    if (address < 0xE0000000u || address > 0xE000FFFFu) return false;
    const u32 a = static_cast<u32>(address);
    const u32 v = static_cast<u32>(*value);
    auto stopTimer = [this] { timerNextEvent = ~u64{0}; };
    if (size == 4) {
        switch (a) {
        case 0xE0001000:
            if (write) {
                if (v & 1) SwitchOnCounting();
            } else {
                *value = countInstructions ? 1 : 0;
            }
            return true;
        case 0xE0001004:
            if (!write) {
                *value = instructionCounter;
                SwitchOnCounting();
            }
            return true;
        case 0xE000E010:
            if (write) {
                timerInterruptEnable = (v >> 1) & 1;
                if (v & 1) {
                    SetTimer(timerReload, 0);
                } else {
                    timerReload = 0;
                    stopTimer();
                }
            } else {
                *value = (timerNextEvent != ~u64{0} ? 1u : 0u) | (u32{timerInterruptEnable} << 1) | 4u |
                         (u32{timerCountFlag} << 16);
                timerCountFlag = 0;
            }
            return true;
        case 0xE000E014:
            if (write)
                timerReload = v & 0xFFFFFF;
            else
                *value = timerReload;
            return true;
        case 0xE000E018:
        case 0xE000E020:
        case 0xE000E024:
            if (!write) {
                *value = GetTimerCountdown();
            } else if (a == 0xE000E018) {
                stopTimer();
            } else {
                SetTimer(v, a == 0xE000E024);
            }
            return true;
        case 0xE000ED04:
            if (write)
                WriteIcsr(v);
            else
                *value = ReadIcsr();
            return true;
        case 0xE000ED0C:
            if (write)
                WriteAircr(v);
            else
                *value = ReadAircr();
            return true;
        case 0xE000ED08:
            if (write)
                banked.m.vtor = v & 0xFFFFFF80u;
            else
                *value = banked.m.vtor;
            return true;
        case 0xE000ED2C:  // HFSR: FORCED, write 1 to clear (Armv6-M and v8-M Baseline have none)
            if (!Has(ARMPROP_THUMB2)) break;
            if (write) {
                if (v & (1u << 30)) hardFaultForced = 0;
            } else {
                *value = u32{hardFaultForced} << 30;
            }
            return true;
        case 0xE000EF34:
            if (write) {
                banked.m.fpAutoSave = (v >> 31) & 1;
                UpdateFpcaTarget();
            } else
                *value = u64{banked.m.fpAutoSave} << 31;
            return true;
        case 0xE000EF50:
        case 0xE000EF58:
            if (write)
                icacheInvalidateRequest = 1;
            else
                *value = 0;
            return true;
        default: break;
        }
    }
    if (AccessNvic(a, size, write, value)) return true;
    // SHPR1..SHPR3: byte 0xE000ED14 + n holds the priority of exception n.
    if (a >= 0xE000ED18 && a <= 0xE000ED23) {
        u32 result = 0;
        for (u32 i = 0; i < size && i < 4; ++i) {
            const u32 n = a + i - 0xE000ED14;
            u8* p = n == 11 ? &svCallPriority : n == 14 ? &pendSvPriority : n == 15 ? &timerPriority : nullptr;
            if (write) {
                if (p) *p = static_cast<u8>(v >> (8 * i));
            } else if (p) {
                result |= u32{*p} << (8 * i);
            }
        }
        if (!write) *value = result;
        return true;
    }
    if (!write) *value = 0;
    return true;
}

bool ARM32Simulator::PeekSystemSpace(u64 address, u32 length, u8* buffer) {
    if (!IsMClass() || address < 0xE0000000u || address + length > 0xE0010000u) return false;
    for (u32 i = 0; i < length;) {
        const u32 word = static_cast<u32>(address + i) & ~3u;
        u64 v = 0;
        // A program's read of SYST_CSR clears COUNTFLAG, of DWT_CYCCNT switches counting on:
        // a debugger's leaves both.
        if (word == 0xE000E010)
            v = (timerNextEvent != ~u64{0} ? 1u : 0u) | (u32{timerInterruptEnable} << 1) | 4u | (u32{timerCountFlag} << 16);
        else if (word == 0xE0001004)
            v = instructionCounter;
        else
            AccessSystemSpace(word, 4, false, &v);
        for (u32 b = static_cast<u32>(address + i) - word; b < 4 && i < length; ++b, ++i)
            buffer[i] = static_cast<u8>(v >> (8 * b));
    }
    return true;
}

bool ARM32Simulator::PokeSystemSpace(u64 address, u32 length, const u8* buffer) {
    if (!IsMClass() || address < 0xE0000000u || address + length > 0xE0010000u) return false;
    if ((address & 3) != 0 || (length & 3) != 0 || length == 0) return false;
    for (u32 i = 0; i < length; i += 4) {
        u64 v = u32{buffer[i]} | u32{buffer[i + 1]} << 8 | u32{buffer[i + 2]} << 16 | u32{buffer[i + 3]} << 24;
        AccessSystemSpace(address + i, 4, true, &v);
    }
    return true;
}

void ARM32Simulator::UpdateFpcaTarget() {
    fpcaTarget = IsMClass() && fpContextEnabled && banked.m.fpAutoSave ? &banked.m.control : &fpcaScratch;
}
