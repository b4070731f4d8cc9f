#pragma once
/// Simulator: the abstract base of every simulated core (ARM32, RV32, RV64).
///
/// The base holds what the cores share and what the rest of kelvo-sim touches
/// without knowing the core: the memory interface, the run switches, the
/// instruction counter and periodic-event countdown, the halt record, the
/// architecture property set, breakpoints, disassembly formats, the semihosting
/// handler and trace hook, and the pause handshake. Handlers, decoders and run
/// loops read and write these fields directly.
///
/// Threads: one thread runs a core at a time. Other threads touch it only while
/// the run is paused under the facade's instance lock, except RequestPause and
/// ReleasePause, which server threads call while the core runs.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "code_slots.h"
#include "decoded_slot.h"
#include "halt.h"
#include "memory_interface.h"
#include "property_set.h"
#include "sim_types.h"
#include "stack_position.h"

/// Kinds of Simulator::Configure.
enum RunOption : u32 {
    RUNOPT_COUNT_INSTRUCTIONS = 0,
    RUNOPT_ADD_BREAKPOINT = 1,
    RUNOPT_REMOVE_BREAKPOINT = 2,
    RUNOPT_DECODE_DIAGNOSTICS = 3,
    RUNOPT_PERIODIC_EVENTS = 4,
    RUNOPT_POLL_PAUSE = 5,
    RUNOPT_DEBUG_HALT_ADDRESS = 6,
    RUNOPT_HALT_ON_LOOP = 7,
    RUNOPT_TRAP_DIVIDE_BY_ZERO = 8,
    RUNOPT_ABI_REGISTER_NAMES = 9,
    RUNOPT_VECTOR_TABLE = 10,
};

/// Kinds of GetInstStats (a bit set).
enum InstStatsKind : u32 {
    STATS_TOTAL = 1,
    STATS_EXECUTED = 2,
    STATS_SKIPPED = 4,
};

/// Per-instruction trace hook: pc of the instruction, status (STATUS_*), its
/// disassembly when traceText is set (else null), and the installer's context.
using TraceHook = void (*)(u64 pc, u32 status, const char* text, void* context);

/// Semihosting handler: 0 means served (*result goes to the target); any other value
/// ends the application with *result as its exit code.
using SemihostHandler = int (*)(u32 operation, u64 parameter, u64* result, void* context);

/// One entry of a core's register-description table.
struct RegisterDescription {
    u32 id;
    u8 bits;         ///< width in bits
    u8 aliasOffset;  ///< offset of the ABI name behind the name in the same text, 0 for none
    const char* name;
};

/// The constant version record of a core: bytes 4, 5 and 6 are major, minor, patch.
struct SimVersionInfo {
    u8 bytes[8];
    const char* text;
};

/// The gate of a run or step (run_loops.h): ContinueAfterJump hands it the end of the
/// segment of sequential flow that a jump ended (exclusive) and the slot the jump goes
/// to; it returns the slot at which control goes back to the loop, or runs on itself.
using SlotGate = DecodedSlot* (*)(Simulator* sim, DecodedSlot* end, DecodedSlot* to);

/// What a jump does in the current run (Simulator::jumpWork): nothing, count its segment,
/// count it and keep the countdown, or call the gate (pause polls, steps, stack floor).
/// All but kJumpNothing take the same inline path, the balance (Simulator::jumpBalance),
/// which the gate runs keep at kBalanceGated.
enum JumpWork : u8 { kJumpNothing = 0, kJumpCounts = 1, kJumpCountdown = 2, kJumpGate = 3 };

class Simulator : public MemoryInterface {
public:
    Simulator();
    virtual ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // ---- The core's operations -------------------------------------------------
    /// Executes exactly one instruction at the PC; a halt leaves by HaltSignal.
    virtual void Step() = 0;
    /// Executes from the PC until a halt; leaves only by HaltSignal.
    virtual void Run() = 0;
    virtual const SimVersionInfo* GetVersionInfo() = 0;
    virtual const RegisterDescription* GetRegisterTable(u32* count) = 0;
    /// Bit 0 ARM, bit 2 M profile, bit 3 R, bit 4 A, bit 8 a floating-point unit (any VFP
    /// or FPv4/FPv5), bit 14 an M-profile baseline core (no BASEPRI); 0x40 RV32; 0x80 RV64.
    virtual u32 GetArchFlags() = 0;
    /// Target facts: 0 big-endian data, 1 strict alignment, 2 big-endian instructions,
    /// 3 register width, 4 int width, 5 long width, 6 64-bit integer/double width,
    /// 7 pointer width (bits); other kinds 0.
    virtual u64 GetTargetInfo(u32 kind) = 0;
    virtual u64 ReadRegister(u32 id) = 0;
    /// Writes a register by id; id 2 resets the core.
    virtual void WriteRegister(u32 id, u64 value) = 0;
    /// Sets or clears the stop flag of the slot of a code address; an address outside
    /// every code region raises halt 2 (instruction fetch).
    virtual void SetBreakpointFlag(u64 address, bool on) = 0;
    virtual const RegisterDescription* GetRegisterInfo(u32 id) = 0;
    /// Answers a data access that no memory segment holds; true when answered.
    virtual bool AccessSystemSpace(u64 address, u32 size, bool write, u64* value);
    /// A debugger's read of `length` bytes of the core's system space that no memory segment
    /// holds, without the side effects of a program's read; false when the core serves none
    /// of it.
    virtual bool PeekSystemSpace(u64 address, u32 length, u8* buffer);
    /// A debugger's write of whole words of the core's system space that no memory segment
    /// holds, with the effect a program's write has; false when the core serves none of it.
    virtual bool PokeSystemSpace(u64 address, u32 length, const u8* buffer);
    /// Debugger access to a control and status register, quiet (never halts); false on
    /// a core that has none.
    virtual bool AccessCSR(u32 csr, bool write, u64* value);
    virtual u64 GetPC() = 0;
    /// Adds a code region (its slots come into being block by block, see CodeSlots).
    /// Code regions have 32-bit bounds: a region reaching above 4 GiB is refused
    /// (false) rather than truncated to a lower address.
    virtual bool AddCodeRegion(u64 start, u64 size);
    virtual void InvalidateDecodedCode();
    virtual void ClearProfileCounters();
    /// Enables a property with everything it implies, or clears its own bit; 0 done,
    /// 1 refused or unknown. "BE" sets the data byte order.
    virtual int SetArchProperty(const char* name, bool on) = 0;
    /// Record of property #index for the listing, or null past the last one.
    virtual const PropertyInfo* GetArchProperty(u32 index) = 0;
    /// Reads the profile counters of `count` halfword addresses: each requested array
    /// (total, executed, skipped; `kind` is a bit set) of `count` entries, followed by
    /// its sum when more than one is requested. Returns `count`, 0 for a bad kind.
    virtual u64 GetInstStats(u64 address, u64 count, u32 kind, u64* out);
    /// Puts the decoded slots that cover [address, address + length) back to the
    /// decode-on-first-execution handler, so code written to memory runs as
    /// written. The memory map calls it for debugger writes into executable memory
    /// and for target stores into pages that hold decoded code.
    virtual void InvalidateDecodedRange(u64 address, u64 length);
    /// Calls f(address) for every decoded instruction that may cover a byte of
    /// [address, address + length), in one walk over the decoded slots.
    template <class F>
    void ForEachDecodedCovering(u64 address, u64 length, F f) const {
        if (length != 0) code.ForEachDecoded(CoveringStart(address), address + length, f);
    }
    /// Where the instructions that may cover `address` start: a 32-bit one in the
    /// halfword before covers it too.
    static u64 CoveringStart(u64 address) { return (address & ~u64{1}) >= 2 ? (address & ~u64{1}) - 2 : 0; }
    /// Handler of fresh slots: makes PC and counter exact at the slot, notes its page as
    /// holding decoded code (so that stores there invalidate it), then runs `decoder`.
    static DecodedSlot* DecodeOnFirstExecution(Simulator* sim, DecodedSlot* slot);

    // ---- The chained run: PC rule, segments, gates, overrides (decoded_slot.h) ----
    /// Writes the core's PC from the slot. Cores that keep their PC up to date in every
    /// handler leave it alone.
    virtual void MaterialisePc(const DecodedSlot* slot);
    /// The periodic event, due before `*next` runs (the countdown ran out); may replace
    /// *next by the first slot of an exception handler.
    virtual void CountdownExpired(DecodedSlot** next);
    /// Whether `next` finishes the instruction that led to it, so that a step runs it
    /// too and a run never stops before it; called without dispatch (traced_run.h,
    /// core_run.h), so a core that has such slots hides this with its own.
    bool FinishesInstruction(const DecodedSlot*) const { return false; }
    /// Makes the PC, the instruction counter and the countdown exact at `slot`, the
    /// instruction that runs now or next: whatever reads them, halts or calls out of a
    /// handler calls this first.
    void SyncAt(DecodedSlot* slot) {
        MaterialisePc(slot);
        if (runCounts) SyncCount(slot);
    }
    /// Makes the instruction counter exact at `slot`, a slot of the current segment, and
    /// starts the next segment there (StartSegment): a decode, a write of the counter or of
    /// the countdown may follow.
    void SyncCount(DecodedSlot* slot);
    /// The instruction count before `end` (exclusive), a slot of the current segment:
    /// from the balance while jumps count inline, else from segmentStart.
    u64 CountBefore(DecodedSlot* end) {
        if (jumpBalance < 0) return balanceLimit + static_cast<u64>(jumpBalance) - end->ordinal;
        return instructionCounter + SegmentLength(segmentStart, end);
    }
    /// Counting runs: the counter is exact at `at`, where the next segment starts; its
    /// jumps go to the gate (jumpBalance at kBalanceGated).
    void StartSegment(DecodedSlot* at) {
        segmentStart = at;
        jumpBalance = kBalanceGated;
    }
    /// The gate of a counting run, after StartSegment(at) and the trap: where `at`'s line
    /// counts, the jumps from here count inline. Near the event the segment from `at` may
    /// reach the limit and the balance start at zero or above: the trap stands where it
    /// runs out, or a guard or a decode on the way looks first, and a jump out of the
    /// segment counts inline only where the next one cannot reach it. Until that jump the
    /// counter is exact at segmentStart, which CountBefore then counts from.
    void CountInlineFrom(DecodedSlot* at) {
        if (at->lineCounts != kLineCounted) return;
        const u64 room = jumpLimit > instructionCounter ? jumpLimit - instructionCounter : 0;
        const u64 ahead = room < kCountWindow ? room : kCountWindow;
        if (ahead == 0) return;
        balanceLimit = instructionCounter + ahead;
        jumpBalance = static_cast<s64>(at->ordinal) - static_cast<s64>(ahead);
    }
    /// The instructions of the segment [from, end): those whose slots the lengths lead
    /// through from `from` before `end`. The difference of two ordinals where the line's
    /// ordinals hold (decoded_slot.h), else a walk.
    u32 SegmentLength(DecodedSlot* from, DecodedSlot* end) {
        if (from->lineCounts == kLineCounted) [[likely]] return static_cast<u32>(from->ordinal) - end->ordinal;
        return MeasureSegment(from, end);
    }
    /// The walk of SegmentLength; numbers the line of `from` again when it is stale.
    u32 MeasureSegment(DecodedSlot* from, DecodedSlot* end);
    /// After a handler changed the countdown: the jumps and the trap follow (countdown runs
    /// only). The countdown counts from the instruction counter as it stands: the handler
    /// synced it (SyncAt), so that segmentStart is where it is exact.
    void CountdownChanged() {
        if (runCountdown) {
            CountdownFromHere();
            ArmCountdownTrap(segmentStart);
        }
    }
    /// Countdown runs: takes what was counted since countdownFrom off the countdown (down to
    /// 0), so that it is exact where the instruction counter is.
    void SettleCountdown() {
        const u64 ran = instructionCounter - countdownFrom;
        countdown = countdown > ran ? countdown - ran : 0;
        countdownFrom = instructionCounter;
    }
    /// Countdown runs: the countdown is exact at the instruction counter; sets the count
    /// at which the event is due, which jumps that count inline never reach: they go to
    /// the gate before a segment that could (the ordinal of its first slot bounds it).
    void CountdownFromHere() {
        countdownFrom = instructionCounter;
        jumpLimit = countdown > ~u64{0} - countdownFrom ? ~u64{0} : countdownFrom + countdown;
    }
    /// Sets the countdown's trap on the slot at which `countdown` instructions from `from`
    /// (inclusive) run out if flow stays sequential; none where a gate or a decode comes
    /// first. Takes down the trap that stood.
    void ArmCountdownTrap(DecodedSlot* from);
    void DisarmCountdownTrap();
    /// The countdown ran out before `to`: the event, then the trap for the next one.
    /// Returns the slot to run (an exception handler's, or `to`).
    DecodedSlot* CountdownDue(DecodedSlot* to);
    /// Runs `to` after a jump that needed no accounting (an exception entry): the pause
    /// poll and the stack floor of the run, then its handler.
    DecodedSlot* EnterSlot(DecodedSlot* to);
    /// Puts the overrides the slot's state asks for (its breakpoint, the countdown's trap)
    /// in front of its own handler, or takes them away.
    void ApplyOverrides(DecodedSlot* slot);
    /// Makes `first` run `pair`, itself and `second` behind it, keeping its own handler in
    /// link.handler for steps; apart while `second` carries an override. `acrossLine`:
    /// `second` begins the next line, past the guards behind `first`.
    void FusePair(DecodedSlot* first, DecodedSlot* second, SlotHandler pair, bool acrossLine = false);
    /// Makes `first` run `three`, itself and the two instructions behind it, keeping its
    /// handler alone in link.handler for steps; apart while either of the two carries an
    /// override. `first` may be a pair already (of itself and the next one).
    void FuseThree(DecodedSlot* first, SlotHandler three);
    /// A pair whose second (or, of three, whose third) is `slot` runs apart while an
    /// override stands on one of its later slots and together again when none does
    /// (decoded_slot.h).
    void FollowPairOf(DecodedSlot* slot);
    /// Puts the pair of `first` together or apart as the overrides on its later slots ask.
    void SettlePair(DecodedSlot* first);
    /// Sets or clears a slot's breakpoint flag with its override.
    void SetStopFlag(DecodedSlot* slot, bool on);
    /// The override of a breakpoint: halts with reason 9 before the instruction.
    static DecodedSlot* BreakpointHandler(Simulator* sim, DecodedSlot* slot);
    /// The override of the countdown's trap: the periodic event before the instruction.
    static DecodedSlot* CountdownTrapHandler(Simulator* sim, DecodedSlot* slot);
    /// After the instruction of `slot`, whose call-out switched counting or the countdown on
    /// (reselectRunLoop), with `next` to run: leaves the run through the halt signal with
    /// the value 0, PC and counter exact at `next`, so that it starts again with a loop that
    /// counts there. The code behind may have been decoded before, and no fresh slot come
    /// for a long time. A step goes on to `next`.
    DecodedSlot* LeaveToReselect(DecodedSlot* slot, DecodedSlot* next);
    /// Executes exactly one instruction from `slot`, whatever its overrides, without
    /// counting it, and returns the next slot (the handler runs on a copy of the slot
    /// whose successors stop; a fresh slot is decoded in place first).
    DecodedSlot* ExecuteOne(DecodedSlot* slot);
    /// Decodes a fresh slot without running it, keeping its overrides.
    void DecodeSlotInPlace(DecodedSlot* slot);
    /// True while ExecuteOne runs an instruction (a step, or an instruction of a traced
    /// run): the traced path counts the countdown down after it, and no run is left.
    bool ExecutingOne() const;

    // ---- Shared operations -----------------------------------------------------
    /// Applies a RunOption; 0 success, -1 for an unknown kind or a failed
    /// breakpoint change.
    int Configure(u32 kind, u64 value);
    /// Runs until a real halt or a pause (halt code 0 in haltInfo).
    void RunUntilHalt();
    /// One Step inside the halt-signal catch; 1 when it ended in a halt.
    u8 StepOnce();
    u64 ReadRegisterOrCounter(u32 id);
    void WriteRegisterOrCounter(u32 id, u64 value);
    void SetSemihostingHandler(SemihostHandler handler, void* context);
    void SetTraceHook(TraceHook hook, void* context, bool withText);
    void CallTraceHook(u64 pc, u32 status, const char* text);
    /// Serves a semihosting call of the target (see Semihost in simulator.cpp).
    u64 Semihost(u32 operation, u64 parameter, bool haltIfNoHandler);
    void RequestPause();
    bool IsPauseRequested() const { return pauseRequests.load(std::memory_order_relaxed) > 0; }
    void ReleasePause();
    /// Lets idle instructions pass in real time up to shortly before the next event.
    void PaceRealTime();
    /// The row of `name` in a property table sorted by name in byte order, or null.
    static const ArchPropertyRow* FindPropertyRow(const ArchPropertyRow* table, u32 rows, const char* name);
    /// Fills propertyInfo for row `index` of a property table (the names of every other
    /// property its implied set holds, in table order); null past the last row.
    const PropertyInfo* DescribePropertyRow(const ArchPropertyRow* table, u32 rows, u32 index);
    /// Interns a disassembly format string by its address; returns its id.
    u16 InternFormat(const char* format, int extra = 0);

    /// Records a halt with access kind 0; returns 1 (the value to throw).
    int SetHaltReason(u32 code, u64 pc, u64 value);
    /// Records a halt with all four fields; returns 1.
    int SetHaltInfo(u32 code, u32 kind, u64 pc, u64 value);
    /// Records a halt with access kind 0 and leaves through the halt signal.
    [[noreturn]] void Halt(u32 code, u64 pc, u64 value) { throw HaltSignal{SetHaltReason(code, pc, value)}; }
    /// An illegal-instruction halt for a valid encoding of the form `form` that is not
    /// simulated (its name is cut to fit HaltInfo).
    [[noreturn]] void HaltNotSimulated(u64 pc, u64 word, const char* form);
    /// A usage fault (code HALT_USAGE_FAULT, value `value`) that the text names as an
    /// illegal instruction for `cause`, the architecture's own reason (cut to fit HaltInfo).
    [[noreturn]] void HaltIllegal(u64 pc, u64 value, const char* cause);
    /// Records a halt with all four fields and leaves through the halt signal.
    [[noreturn]] void HaltAccess(u32 code, u32 kind, u64 pc, u64 value) {
        throw HaltSignal{SetHaltInfo(code, kind, pc, value)};
    }
    void FormatHaltReason();
    const char* GetHaltReasonText();

    /// Sets a run switch from inside the core: when it was off, also asks for the
    /// run loop to be chosen again (reselectRunLoop).
    void SwitchOnCounting();
    void SwitchOnCountdown();

    // ---- Fields (read and written directly by the cores) -----------------------
    u32 decodeDiagnostics = 0;
    u8 debugHaltEnabled = 0;
    u8 countInstructions = 0;
    u8 countdownEnabled = 0;
    u8 reselectRunLoop = 0;
    u8 pollPauseRequests = 0;
    s8 haltOnLoop = 0;  ///< 1 always halt on an idle loop, 0 only without a coming event, -1 never
    u8 trapDivideByZero = 0;
    u8 abiRegisterNames = 1;
    u8 traceHookEnabled = 0;
    u8 traceText = 0;
    /// Set for a core that decodes and never runs (the debugger's instruction analysis):
    /// decode-time links to a branch target are left for a run to look up, so decoding a
    /// branch allocates no slots at its target.
    u8 decodeOnly = 0;
    u8 bigEndian = 0;
    u8 started = 0;
    /// Set while RunUntilHalt or StepOnce executes the core (the halt signal has a catcher).
    u8 executing = 0;
    u8 entryPointSet = 0;
    u64 entryPoint = 0;
    u8 initialSpSet = 0;
    u64 initialSp = 0;
    u64 vectorTableAddress = 0;
    u64 debugHaltAddress = 0;
    u64 instructionCounter = 0;
    u64 countdown = 0;  ///< instructions to the next periodic event; all ones: none coming
    std::string haltText;
    PropertySet properties;
    u32 instructionStatus = 0;
    TraceHook traceHook = nullptr;
    void* traceContext = nullptr;
    SemihostHandler semihostHandler = nullptr;
    void* semihostContext = nullptr;
    /// Outstanding pause requests. Written under pauseMutex by server threads and read
    /// by the run loop after each instruction without the mutex (hence atomic).
    std::atomic<u32> pauseRequests{0};
    std::mutex pauseMutex;
    std::vector<u64> breakpoints;
    std::vector<const char*> formatTable;
    std::string disassemblyText;
    std::unordered_map<const char*, u16> formatIndex;  ///< by the format string itself (its address)
    std::vector<const char*> propertyNames;
    PropertyInfo propertyInfo;  ///< the record GetArchProperty returns
    /// Handler placed in every fresh slot; DecodeOnFirstExecution unless a test
    /// puts its own decoder there.
    SlotHandler decodeEntry = &DecodeOnFirstExecution;
    /// The decoder DecodeOnFirstExecution runs (the core's installed decoder).
    SlotHandler decoder = nullptr;
    /// The decoded slots of the code regions.
    CodeSlots code;

    // The chained run (run_loops.h): set for the length of a run or step.
    /// What jumps do inline (JumpWork); anything else goes to the gate.
    u8 jumpWork = kJumpNothing;
    /// What is done at jumps beyond that; null when nothing is (a run with no switch on).
    SlotGate gate = nullptr;
    /// Counting runs, while jumpBalance is kBalanceGated: where the current segment of
    /// sequential flow began; the instruction counter is exact there.
    DecodedSlot* segmentStart = nullptr;
    /// Counting runs, while jumps count inline (below zero, or at zero or above in the
    /// segment the gate started: CountInlineFrom): the count before a slot of the
    /// current segment plus the slot's ordinal, less balanceLimit. A jump takes off the
    /// ordinal of the end it leaves and adds the countKey of the slot it goes to; at zero
    /// or above it goes to the gate instead, as it does when the line it goes to does not
    /// count (countKey's high byte). The instruction counter is stale meanwhile:
    /// CountBefore gives the count, SyncCount makes it exact.
    s64 jumpBalance = kBalanceGated;
    /// The count the balance is kept against: no more than kCountWindow past the count
    /// where jumps began to count inline, and never past jumpLimit.
    u64 balanceLimit = 0;
    /// The balance of jumps that go to the gate, far enough above zero that no slot's
    /// ordinal brings it down there.
    static constexpr s64 kBalanceGated = s64{1} << 62;
    /// How far ahead of the count balanceLimit may lie: a line state's bit in countKey
    /// (at least 0x4000) outweighs it and a line's ordinals together. As far as that
    /// allows, so that a gate between two timer events 10,000 instructions apart is rare.
    static constexpr u64 kCountWindow = 0x3000;
    static_assert(kCountWindow + 2 * CodeSlots::kLineHalfwords < (u64{kLineStale} << 8), "a line state outweighs the window");
    u8 runCounts = 0;     ///< the run counts instructions (counting or countdown)
    u8 runCountdown = 0;  ///< the run keeps the countdown and its trap
    u8 runPolls = 0;      ///< the run leaves at a jump when a pause is requested
    /// Countdown runs: the instruction count at which `countdown` was exact. Jumps leave the
    /// countdown alone; SyncCount and the gate settle it (SettleCountdown).
    u64 countdownFrom = 0;
    /// The instruction count that no segment counted inline reaches: the countdown's event
    /// in countdown runs, all ones in runs that only count.
    u64 jumpLimit = ~u64{0};
    /// The countdown's trap (ArmCountdownTrap); null when none stands.
    DecodedSlot* trapSlot = nullptr;
    /// Stack position below which a gate hands control back to the loop: builds that
    /// make no tail calls nest a frame per handler.
    uintptr_t runStackFloor = 0;
    /// Decodes a fresh slot without running it (the core's decoder; steps use it).
    void (*decodeInPlace)(Simulator* sim, DecodedSlot* slot) = nullptr;
    /// Which copy of its handler the next decoded slot of a form gets (handler_copies.h):
    /// a turn per form (its table of copies, hashed), so that the places of one form take
    /// the copies one after the other and share one only when there are more places than
    /// copies.
    u32 TakeCopyTurn(const void* copies) {
        const uintptr_t key = reinterpret_cast<uintptr_t>(copies);
        return copyTurns[(key >> 3 ^ key >> 11) % kCopyTurns]++;
    }
    static constexpr u32 kCopyTurns = 256;
    u32 copyTurns[kCopyTurns] = {};
    /// The last halt's record: written on a halt only, kept apart from the run's fields.
    HaltInfo haltInfo;
};

/// Stack a chain may use below the run loop's frame.
constexpr uintptr_t kChainStack = 256 * 1024;

/// balance += delta; true when the sum is at zero or above.
inline __attribute__((always_inline)) bool AddToBalance(s64& balance, s64 delta) {
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
    bool notNegative;
    asm("addq %2, %0" : "+m"(balance), "=@ccns"(notNegative) : "r"(delta) : "cc");
    return notNegative;
#else
    balance += delta;
    return balance >= 0;
#endif
}

/// Runs the slot's handler as the last thing a handler does (a jump, in builds that make
/// tail calls: run_loops.h). The empty statement keeps the slot in the argument register,
/// so that the jump reads the handler through it: two instructions, where the compiler
/// would otherwise load the handler through the old slot and move the new one over.
inline __attribute__((always_inline)) DecodedSlot* RunSlot(Simulator* sim, DecodedSlot* slot) {
    asm("" : "+r"(slot));
    return slot->handler(sim, slot);
}

/// The end of a handler whose instruction goes on in the next slot of memory: a jump to
/// the next handler, nothing else (decoded_slot.h).
inline __attribute__((always_inline)) DecodedSlot* ContinueSequential(Simulator* sim, DecodedSlot* next) { return RunSlot(sim, next); }

/// A jump that ends the current segment before `end` and goes on at `to`, as the run's
/// jumpWork asks: nothing; the segment counted inline in the balance, where the line of
/// `to` counts and the count stays below balanceLimit; or the gate for everything else. Always inline: each handler keeps its own jump to the next
/// one, which the host predicts far better than one jump that all of them share.
inline __attribute__((always_inline)) DecodedSlot* CountJump(Simulator* sim, DecodedSlot* end, DecodedSlot* to, s64 delta);

inline __attribute__((always_inline)) DecodedSlot* JumpOn(Simulator* sim, DecodedSlot* end, DecodedSlot* to) {
    if (sim->jumpWork == kJumpNothing) [[likely]] return RunSlot(sim, to);
    return CountJump(sim, end, to, s64{to->countKey} - end->ordinal);
}

/// JumpOn past its test of jumpWork, with the jump's delta to the balance: the countKey of
/// `to` less the ordinal of `end`.
inline __attribute__((always_inline)) DecodedSlot* CountJump(Simulator* sim, DecodedSlot* end, DecodedSlot* to, s64 delta) {
    // At zero or above: the segment from `to` could reach the limit (the countdown's event,
    // whose trap the gate sets), the line of `to` does not count, or the run's gate does
    // it all. The balance is added to in memory and the sign of the sum tested, one
    // instruction on the host; the gate's way takes the jump back off first.
    if (AddToBalance(sim->jumpBalance, delta)) [[unlikely]] {
        sim->jumpBalance -= delta;
        return sim->gate(sim, end, to);
    }
    // A jump of its own: the compiler would otherwise merge it with the one above and jump
    // there first.
    asm("# counted" : "+r"(to));
    return to->handler(sim, to);
}

/// The end of a handler whose instruction at `from` jumped to `to` (a taken branch, a
/// call or return, an exception entry or return).
inline __attribute__((always_inline)) DecodedSlot* ContinueAfterJump(Simulator* sim, DecodedSlot* from, DecodedSlot* to) {
    return JumpOn(sim, from + 1, to);
}

/// The guard's work where a pair across a code-line edge (kPairAcrossLine) goes on into its
/// second itself: with jump work on, the balance takes the line of `to`, the slot behind the
/// guards. True when the run's gate must take the jump from the guard instead (the balance
/// then as it was); a guard's ordinal is always 0.
inline __attribute__((always_inline)) bool GuardGoesToGate(Simulator* sim, DecodedSlot* to) {
    if (sim->jumpWork == kJumpNothing) [[likely]] return false;
    const s64 delta = to->countKey;
    if (!AddToBalance(sim->jumpBalance, delta)) [[likely]] return false;
    sim->jumpBalance -= delta;
    return true;
}

/// Whether `second` begins the code line behind the one whose last instruction is `first`,
/// in the same block: the guard where `first` goes on links it, past the guards.
inline bool AcrossLine(const DecodedSlot* first, const DecodedSlot* second) {
    const DecodedSlot* guard = first + first->length;
    return guard->kind == SLOT_GUARD && guard->link.slot == second && second == guard + CodeSlots::kGuardSlots;
}

/// The end of a guard slot: sequential flow off a code line into `to`. The segment ends
/// before the guard, which is no instruction; a guard's ordinal is always 0, so the jump
/// adds the countKey of `to` alone.
inline __attribute__((always_inline)) DecodedSlot* ContinueFromGuard(Simulator* sim, DecodedSlot* guard, DecodedSlot* to) {
    if (sim->jumpWork == kJumpNothing) [[likely]] return RunSlot(sim, to);
    return CountJump(sim, guard, to, s64{to->countKey});
}
