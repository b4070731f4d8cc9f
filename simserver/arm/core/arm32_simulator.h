#pragma once
/// ARM32Simulator: the Simulator for ARM cores of the A, R and M profiles.
///
/// The Simulator part comes first, the ARM32CPU state second; handlers receive a
/// Simulator* and static_cast it. Code runs from decoded slots (decoded_slot.h):
/// every code region gets a slot per halfword, allocated on first lookup, and a
/// fresh slot holds `decodeEntry`, the decode-on-first-execution handler, which runs
/// the core's `decoder`. SIM_Create's factory sets that to the ARM decoder; a core
/// built without it runs DecodeUnavailable, which halts with "Illegal instruction".

#include <vector>

#include "arm32_cpu.h"
#include "arm_property_ids.h"
#include "decoded_slot.h"
#include "simulator.h"

DecodedSlot* ExceptionReturnHandler(Simulator* sim, DecodedSlot* slot);

class ARM32Simulator : public Simulator, public ARM32CPU {
public:
    ARM32Simulator();
    ~ARM32Simulator() override;

    // ---- Simulator operations --------------------------------------------------
    void Step() override;
    void Run() override;
    const SimVersionInfo* GetVersionInfo() override;
    const RegisterDescription* GetRegisterTable(u32* count) override;
    u32 GetArchFlags() override;
    u64 GetTargetInfo(u32 kind) override;
    u64 ReadRegister(u32 id) override;
    void WriteRegister(u32 id, u64 value) override;
    void SetBreakpointFlag(u64 address, bool on) override;
    const RegisterDescription* GetRegisterInfo(u32 id) override;
    bool AccessSystemSpace(u64 address, u32 size, bool write, u64* value) override;
    bool PeekSystemSpace(u64 address, u32 length, u8* buffer) override;
    bool PokeSystemSpace(u64 address, u32 length, const u8* buffer) override;
    u64 GetPC() override { return pc; }
    void MaterialisePc(const DecodedSlot* slot) override { pc = slot->address; }
    void CountdownExpired(DecodedSlot** next) override { ProcessTimerEvent(next); }
    void InvalidateDecodedCode() override;
    int SetArchProperty(const char* name, bool on) override;
    const PropertyInfo* GetArchProperty(u32 index) override;

    // ---- Property shorthands ---------------------------------------------------
    bool Has(ArmProperty p) const { return properties.Has(p); }
    bool IsMClass() const { return properties.Has(ARMPROP_MCLASS); }
    bool IsARClass() const { return properties.Has(ARMPROP_ACLASS) || properties.Has(ARMPROP_RCLASS); }

    // ---- Decoded slots ---------------------------------------------------------
    /// The slot of a code address; halts with reason 2 (instruction fetch) for an
    /// address outside every region and the exception-return addresses.
    DecodedSlot* GetSlot(u32 address);
    /// The slot a handler at `from` jumps to: GetSlot of the target, and where there is
    /// none, the PC and the counter made exact at `from` and the halt recorded at the
    /// target (the PC becomes the target, which the instruction has already written).
    DecodedSlot* JumpSlot(DecodedSlot* from, u32 target) {
        if (DecodedSlot* slot = code.Get(target)) [[likely]] return slot;
        if ((target | 0x1C) == 0xFFFFFFFCu) return &ExceptionReturnSlots[(target >> 2) & 7];
        HaltOutsideCode(from, target);
    }
    /// The jump target's slot where it exists already, else null: what the fast path of
    /// a handler looks up (the slow twin takes JumpSlot, handler_frame.h).
    DecodedSlot* FindJumpSlot(u32 target) const { return code.Peek(target); }
    /// The halt of a jump from `from` to an address outside every code region.
    [[noreturn]] void HaltOutsideCode(DecodedSlot* from, u32 target);
    /// A guard stands for the slot of its address: that slot (following guards, which
    /// may halt past the region's end); any other slot itself.
    DecodedSlot* ThroughGuards(DecodedSlot* slot);
    /// The decoder of a core built without one: fetches the instruction and halts
    /// with HALT_ILLEGAL_INSTRUCTION.
    static DecodedSlot* DecodeUnavailable(Simulator* sim, DecodedSlot* slot);
    /// Handler of the guard slots behind each code line: on into the linked slot.
    static DecodedSlot* GuardSlotHandler(Simulator* sim, DecodedSlot* slot);
    /// Handler of the guard slots behind a block's last line until they link the next block.
    static DecodedSlot* GuardIntoNextBlock(Simulator* sim, DecodedSlot* slot);

    // ---- Run loops -------------------------------------------------------------
    void EnsureStarted();
    /// M profile: takes the exception due before the instruction at the PC (a countdown
    /// at 0: a step left it for what follows, or it was pended between runs); true when
    /// one was taken.
    bool TakeDueException();
    /// The traced path (traced_run.h) moves the PC on after the trace hook, which sees
    /// the PC of the instruction it traces.
    static constexpr bool kTraceHookSeesNextPc = false;
    /// A branch to an EXC_RETURN address and the return it starts are one instruction:
    /// true for the exception-return slot that performs the return, which runs in the
    /// same step, and where no pause or timer stops before it (traced_run.h, core_run.h).
    bool FinishesInstruction(const DecodedSlot* next) const {
        return next >= ExceptionReturnSlots && next < ExceptionReturnSlots + 8 &&
               next->handler == ExceptionReturnHandler;
    }

    // ---- Exceptions, timers, system registers ----------------------------------
    void Reset();
    void ProcessTimerEvent(DecodedSlot** nextSlot);
    /// M profile: stacks the frame of the code at `returnPc` and enters the handler of
    /// exception `number` (its vector's address in the PC, Handler mode, LR = EXC_RETURN).
    void EnterExceptionM(u32 number, u32 returnPc);
    /// M profile: the SVCall exception of the SVC in slot `svc` (SVC #`imm`, the next
    /// instruction at `returnPc`), escalated to HardFault when the execution priority holds
    /// it off; the handler's slot. Halts at the SVC for a lockup and for a vector with no
    /// handler. Out of line, so that the SVC's handler stays small in the run loop's code.
    DecodedSlot* TakeSupervisorCall(DecodedSlot* svc, u32 imm, u32 returnPc);
    /// M profile: the 16-bit SVC of slot `svc` (SVC 0xAB, marked at decode, is a
    /// semihosting request); the slot that runs next.
    DecodedSlot* SupervisorCallM(DecodedSlot* svc);
    void SetTimer(u32 interval, u8 oneShot);
    u32 GetTimerCountdown() const;
    void RequestExceptionCheck();
    /// M profile: an exception was pended, enabled or unmasked (or its priority raised): the
    /// check runs at the next instruction boundary, right after the instruction running now.
    void ScheduleInterruptCheck();
    void Sleep();

    // ---- M-profile exception priorities and the NVIC (arm32_nvic.cpp) ----------
    /// The pending, enabled exception of the highest priority (lowest value; of equal ones
    /// the lowest number) and its priority; 0 when none is pending.
    u32 PendingException(u32* priority) const;
    /// The priority that active exceptions and BASEPRI leave to preempt, in group
    /// priorities: a pending exception is taken when its group priority
    /// (`GroupPriority`) is lower (PRIMASK and FAULTMASK aside).
    u32 BoostedPriority() const;
    /// A priority with its subpriority bits (AIRCR.PRIGROUP + 1 low bits) cleared: only
    /// this part decides preemption; the subpriority only orders pending exceptions.
    u32 GroupPriority(u32 priority) const;
    bool ExceptionActive(u32 number) const;
    /// Marks exception `number` active and no longer pending (its entry) or inactive (its return).
    void SetExceptionActive(u32 number, bool active);
    /// How many exceptions are active.
    u32 ActiveExceptionCount() const;
    /// The NVIC's registers (ISER, ICER, ISPR, ICPR, IABR, IPR, STIR); false for other addresses.
    bool AccessNvic(u32 address, u32 size, bool write, u64* value);
    /// ICSR as read: VECTACTIVE, RETTOBASE, VECTPENDING, ISRPENDING and the set bits.
    u32 ReadIcsr() const;
    /// An ICSR write: PendSV and SysTick pended or cleared.
    void WriteIcsr(u32 value);
    /// AIRCR as read: VECTKEYSTAT and PRIGROUP.
    u32 ReadAircr() const;
    /// An AIRCR write: PRIGROUP, taken only with the key 0x05FA in bits 31:16.
    void WriteAircr(u32 value);

    // ---- Coprocessor 15 identification (arm32_cp15_ids.cpp) ---------------------
    /// The value of identification register `key` (the decode's key of an MRC) on this
    /// core; false when the core has no value of its own for it.
    bool Cp15IdentificationValue(u32 key, u32* value) const;
    /// Whether this core describes its caches (CSSELR selects, CCSIDR reads).
    bool HasCacheDescription() const;
    /// CCSIDR of the cache CSSELR (`cacheSelect`) selects; 0 for none.
    u32 CacheSizeId() const;

    // ---- Modes, status registers, exception return, FPSCR ----------------------
    u32 ComposeStatusRegister() const;
    int WriteCPSR(u32 fieldMask, u32 value);
    DecodedSlot* ReturnFromException(u32 returnAddress, u32 spsr);
    DecodedSlot* ExceptionReturnM(u32 index);
    /// FPSCR from/to the calling thread's floating-point environment (the run thread
    /// while the core executes).
    u32 ReadFPSCR();
    void WriteFPSCR(u32 value);
    /// FPSCR for register access from a thread that does not run the core: goes
    /// through the saved environment that the next run or step loads.
    u32 ReadFPSCRFromRegisterAccess();
    void WriteFPSCRFromRegisterAccess(u32 value);
    /// FPEXC of the A and R profiles: EN (bit 30) is its only state; 0 on the M profile.
    u32 FpexcValue() const { return fpexc; }
    /// Writes FPEXC (only EN is kept; nothing on the M profile); true when EN changed, so
    /// that code decoded under the old EN must decode again.
    bool WriteFpexc(u32 value) {
        const u32 kept = IsMClass() ? 0u : value & kFpexcEnable;
        if (kept == fpexc) return false;
        fpexc = kept;
        return true;
    }
    /// The floating-point unit of an A or R core is switched off (FPEXC.EN clear, as after
    /// reset): its instructions are undefined but for the identification and FPEXC transfers.
    bool FpuSwitchedOff() const { return !(fpexc & kFpexcEnable) && !IsMClass() && Has(ARMPROP_FPREGS); }
    static constexpr u32 kFpexcEnable = 0x40000000u;
    /// Loads the saved floating-point environment into the calling thread / saves
    /// the calling thread's environment; used around every run and step.
    void LoadFpEnvironment();
    void SaveFpEnvironment();

    // ---- Decode helpers that need the simulator --------------------------------
    int RequiresD32(const DecodedSlot* slot, u32 operandMask) const;
    void HandlePcOperand(DecodedSlot* slot, u32 operandMask);

    // ---- Disassembly -----------------------------------------------------------
    /// The slot's disassembly text; valid until the next call.
    const char* Disassemble(const DecodedSlot* slot);

    /// Points the floating-point handlers' FPCA mark at CONTROL while an M-profile core
    /// with FP registers has FPCCR.ASPEN set, else at a scratch byte; Reset and FPCCR
    /// writes call it.
    void UpdateFpcaTarget();

    // ---- Members behind the CPU state ------------------------------------------
    u8 fpContextEnabled = 0;
    /// Every executed floating-point instruction ORs 4 (CONTROL.FPCA) into this byte.
    u8* fpcaTarget = &fpcaScratch;
    u8 fpcaScratch = 0;
    u32 exclusiveAddress = 1;
    u8 eventRegister = 0;
    u8 wakeupPending = 0;
    u8 waitingForEvent = 0;
    u8 pendSvState = 0;
    u8 pendSvPriority = 0;
    u8 timerState = 0;
    u8 timerPriority = 0;
    /// The NVIC's external interrupts (exception numbers 16 up), a bit each in words of 32.
    static constexpr u32 kInterrupts = 64;
    static constexpr u32 kInterruptWords = kInterrupts / 32;
    u32 irqEnabled[kInterruptWords] = {};
    u32 irqPending[kInterruptWords] = {};
    u32 irqActive[kInterruptWords] = {};
    u8 irqPriority[kInterrupts] = {};
    /// AIRCR.PRIGROUP: the priority bits below bit PRIGROUP + 1 are the subpriority.
    u8 priorityGroup = 0;
    /// CSSELR of the A and R profiles: the cache CCSIDR describes.
    u8 cacheSelect = 0;
    /// Set for the length of a single step of an M-profile core: an exception that becomes
    /// due after the stepped instruction is taken by the next step or run, which then
    /// begins with the entry (the countdown left at 0), as a debugger's step of the
    /// architecture ends at the instruction boundary before the entry.
    u8 entryWaitsForNextStep = 0;
    u64 timerNextEvent = ~u64{0};
    u32 timerReload = 0;
    u8 timerInterruptEnable = 0;
    u8 timerCountFlag = 0;
    u8 icacheInvalidateRequest = 0;
    DecodedSlot SelfBranchSlot;
    DecodedSlot ExceptionReturnSlots[8];
    /// The floating-point environment (host rounding mode and exception flags) of the
    /// core while it does not execute. The run thread loads it when a run or step
    /// begins and saves it back when it ends, so an FPSCR written by a server thread
    /// reaches the run thread and flags raised by the run thread reach the server.
    int fpEnvRounding = 0;
    int fpEnvFlags = 0;
    u8 fpEnvLive = 0;  ///< set while a run or step holds the environment on its thread
    // Last, where the members the run loop reads keep their places.
    /// SVCall (11): active while its handler runs (an SVC is taken at once or escalates,
    /// so it is never left pending); its priority is SHPR2's top byte.
    u8 svCallActive = 0;
    u8 svCallPriority = 0;
    /// HardFault (3), entered when an SVC escalates; priority -1. HFSR.FORCED records
    /// the escalation until the program writes 1 to clear it.
    u8 hardFaultActive = 0;
    u8 hardFaultForced = 0;
};

/// Handler of SelfBranchSlot: sleeps and runs the same slot again.
DecodedSlot* SelfBranchHandler(Simulator* sim, DecodedSlot* slot);
/// Handler of the exception-return slots until an M-profile reset: usage fault.
DecodedSlot* ReturnFaultHandler(Simulator* sim, DecodedSlot* slot);
/// Handler of the exception-return slots after an M-profile reset.
DecodedSlot* ExceptionReturnHandler(Simulator* sim, DecodedSlot* slot);
/// Wrapper that writes the R15 read value before running the handler in link.
DecodedSlot* PcOperandWrapper(Simulator* sim, DecodedSlot* slot);
