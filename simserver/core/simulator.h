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
#include <vector>

#include "code_slots.h"
#include "decoded_slot.h"
#include "halt.h"
#include "memory_interface.h"
#include "property_set.h"
#include "sim_types.h"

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

/// Simulator::chainStackFloor outside the chained loops: no stack lies above it.
constexpr uintptr_t kNoChain = ~uintptr_t{0};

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
    /// Bit 0 ARM, bit 2 M profile, bit 3 R, bit 4 A, bit 8 VFPv4; 0x40 RV32; 0x80 RV64.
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
    /// True when a decoded instruction covers a byte of [address, address + length).
    bool HasDecodedCode(u64 address, u64 length) const;
    /// Handler of fresh slots: notes the PC's page as holding decoded code (so that
    /// stores there invalidate it), then runs `decoder`.
    static DecodedSlot* DecodeOnFirstExecution(Simulator* sim, DecodedSlot* slot);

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
    HaltInfo haltInfo;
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
    std::map<const char*, u16> formatIndex;
    std::vector<const char*> propertyNames;
    PropertyInfo propertyInfo;  ///< the record GetArchProperty returns
    /// Handler placed in every fresh slot; DecodeOnFirstExecution unless a test
    /// puts its own decoder there.
    SlotHandler decodeEntry = &DecodeOnFirstExecution;
    /// The decoder DecodeOnFirstExecution runs (the core's installed decoder).
    SlotHandler decoder = nullptr;
    /// The decoded slots of the code regions.
    CodeSlots code;
    /// Chained execution (ContinueRun): jumps and taken branches a handler may still
    /// run on through before it returns to the run loop.
    u32 chainBudget = 0;
    /// 1 when the instructions run on from are counted (the counting loops), else 0.
    u8 chainCounts = 0;
    /// Stack position below which a chain returns to the loop (see ContinueRun); the
    /// highest address outside the chained loops, so a handler called anywhere else
    /// performs exactly one instruction.
    uintptr_t chainStackFloor = kNoChain;
};

/// Jumps and taken branches one handler call may run on through.
constexpr u32 kChainBudget = 1024;
/// Stack a chain may use below the run loop's frame.
constexpr uintptr_t kChainStack = 256 * 1024;

/// The current stack position, without making the caller set up a frame.
inline uintptr_t StackPosition() {
#if defined(__x86_64__)
    uintptr_t sp;
    asm volatile("mov %%rsp, %0" : "=r"(sp));
    return sp;
#elif defined(__aarch64__)
    uintptr_t sp;
    asm volatile("mov %0, sp" : "=r"(sp));
    return sp;
#else
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}

/// The end of a handler: while the run loop allows it, the handler goes on into the
/// next instruction itself, counting the one it completed, instead of returning. Every
/// handler then ends in a jump of its own to the next one, which the host predicts
/// far better than the one call site of the loop. A stop flag on the next slot, a spent
/// budget or a handler that does not end here hands the next slot back to the loop,
/// which then counts the instruction as before.
///
/// `sequential`: `next` follows the instruction in memory. Only jumps and taken
/// branches spend budget (every loop of the program takes one, so the budget bounds a
/// chain), and the budget is written only then: a field read and written by every
/// instruction chains them all through memory. A handler that runs on from a call it
/// does not return from at once (the decoder runs the slot it decoded; unoptimised
/// builds make no tail calls at all) nests a frame per instruction: the stack floor
/// ends such a chain before it uses more than kChainStack.
///
/// Whether chaining is allowed at all is folded into the stack floor (kNoChain when it
/// is not), so sequential flow tests no budget: one compare fewer per instruction.
inline DecodedSlot* ContinueRun(Simulator* sim, DecodedSlot* next, bool sequential) {
    if (next->stop || StackPosition() < sim->chainStackFloor) return next;
    if (!sequential && --sim->chainBudget == 0) return next;
    sim->instructionCounter += sim->chainCounts;
    return next->handler(sim, next);
}
