/*
 * Gives the gdb server its access to the simulated core: registers, memory, breakpoints, run
 * control and the classification of a halt. Register and memory calls take the simulator lock,
 * look up the gdb register in the session context where one is named, and go on to the simulator.
 * TA_Attach fills that context and must come before register access by gdb number; TA_Detach
 * empties it again. A resume sets the run state, and the polling functions later find the halted
 * core and pass it to ExamineHalt, which either serves a semihosting call and resumes the core or
 * records signal and kind for the client.
 */
#include "target_access.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "gdb_server.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_setup.h"
#include "sys_time.h"
#include "sys_util_format.h"

namespace {

// One breakpoint as the server sees it. Several records may hold the same address; the handle
// tells them apart. A nonzero internal marks the server's own breakpoint, which TA_ReportHalt does
// not credit to the client.
struct BreakpointRecord {
    uint32_t handle;
    uint64_t address;
    uint32_t hardware;
    uint32_t internal;
};

// The context, the breakpoint list (newest last) and the handle counter are
// touched under the simulator lock only; the counter and the classic-ARM flag
// outlive client sessions.
TargetContext g_Context;
std::vector<BreakpointRecord> g_Breakpoints;
// Starts at 1 because 0 is the result for a breakpoint that could not be set, and the semihosting
// settings use 0 for "none set".
uint32_t g_NextHandle = 1;
std::atomic<bool> g_ClassicArm{false};
// Set when a halted core is resumed, not when a resume finds it already running. Atomic, so
// TA_GetResumeTimeMs reads it without the lock.
std::atomic<uint32_t> g_ResumeTimeMs{0};
// The bytes the client wrote since the core last ran, as [first, end) ranges: a
// PC written inside them is the start of a program just loaded (gdb's load
// writes the sections, then the entry), where a reset of a core without a
// vector table leads.
std::vector<std::pair<uint64_t, uint64_t>> g_LoadedSinceRun;

// Register ids of the simulator interface, not gdb register numbers; a table entry's id field
// links the two. Id 0 serves as the PC for each architecture here, while TA_DumpRegisters reads
// the PC as 26 on ARM and 43 on RISC-V.
constexpr uint32_t kTargetaccessIdPc = 0;
constexpr uint32_t kTargetaccessIdCpsr = 123;
constexpr uint32_t kIdLr = 25;
constexpr uint32_t kIdLrSvc = 133;
constexpr uint32_t kIdSpsrSvc = 134;

SimInstance* TargetaccessInst() { return g_SimInstance; }

// Holds the text of an address for a log call. Used as a temporary, its text lives until the end
// of the full expression, which covers the call it is an argument of; do not keep the pointer
// longer.
struct TargetaccessAddress {
    char text[24];
    explicit TargetaccessAddress(uint64_t value) { UTIL_FormatHex64(text, sizeof text, value); }
};

bool IsBigEndian() { return g_ServerSettings.bigEndian == 1; }

// Writes the value in the target's byte order: 0x11223344 with size 4 becomes 44 33 22 11, or 11
// 22 33 44 on a big-endian target. Sizes above 8 are padded with zero bytes, since shifting a
// 64-bit value by 64 or more is undefined.
void StoreValue(uint8_t* out, uint64_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t shift = 8 * i;
        out[IsBigEndian() ? size - 1 - i : i] = static_cast<uint8_t>(shift < 64 ? value >> shift : 0);
    }
}

// The inverse of StoreValue. With more than 8 bytes it takes the 8 least significant ones, which a
// big-endian buffer has at its end.
uint64_t LoadValue(const uint8_t* in, uint32_t size) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < size && i < 8; ++i) value |= static_cast<uint64_t>(in[IsBigEndian() ? size - 1 - i : i]) << (8 * i);
    return value;
}

// M-profile cores execute Thumb code only, so the flag decides for them; for the others bit 0x20
// of the CPSR does.
bool ThumbState() {
    return (g_Context.archFlags & kArchMProfile) || (SIM_ReadRegister(TargetaccessInst(), kTargetaccessIdCpsr) & 0x20);
}

/// A BKPT at the PC: its number and the length of the instruction; false when
/// the instruction there is no BKPT. Memory is read in the target's byte order.
bool ReadBkptAt(uint64_t pc, bool thumb, uint32_t* number, uint32_t* length) {
    uint8_t bytes[4];
    // The Thumb form keeps its number in the low byte: the halfword 0xBEAB gives number 0xAB and
    // length 2.
    if (thumb) {
        if (SIM_ReadMemory(TargetaccessInst(), pc, 2, bytes) != 2) return false;
        const uint32_t half = static_cast<uint32_t>(LoadValue(bytes, 2));
        if ((half & 0xFF00) != 0xBE00) return false;
        *number = half & 0xFF;
        *length = 2;
        return true;
    }
    if (SIM_ReadMemory(TargetaccessInst(), pc, 4, bytes) != 4) return false;
    const uint32_t word = static_cast<uint32_t>(LoadValue(bytes, 4));
    // The mask leaves out the condition and the two parts of the number, which the next step
    // joins: 0xE1212374 gives 0x1230 from the upper field and 4 from the low digit, so 0x1234.
    if ((word & 0x0FF000F0) != 0x01200070) return false;
    *number = ((word >> 4) & 0xFFF0) | (word & 0xF);
    *length = 4;
    return true;
}

// Gives the status to write back when the core resumes after a semihosting call. In SVC mode that
// is the caller's status, which the exception saved in SPSR_svc; otherwise it is the current CPSR.
// Cores without processor modes give 0, which ExamineHalt takes as nothing to restore.
uint64_t StatusToRestore() {
    const uint64_t flags = g_Context.archFlags;
    if (!(flags & kArchModesMask)) return 0;
    const uint64_t cpsr = SIM_ReadRegister(TargetaccessInst(), kTargetaccessIdCpsr);
    if (!(flags & kArchMProfile) && (cpsr & 0x1F) == 0x13) return SIM_ReadRegister(TargetaccessInst(), kIdSpsrSvc);
    return cpsr;
}

/// Steps 3 to 5 of the halt examination: whether the stop is a semihosting call,
/// and the resume address and status when it is.
bool IsSemihostingStop(uint64_t pc, uint64_t* resume, uint64_t* status) {
    const uint64_t flags = g_Context.archFlags;
    // A core that is not ARM never counts as stopped for semihosting here; its halt goes on to
    // TA_ReportHalt.
    if (!(flags & kArchArm)) return false;
    const uint64_t cpsr = SIM_ReadRegister(TargetaccessInst(), kTargetaccessIdCpsr);
    if (!(flags & kArchMProfile) && (cpsr & 0x1F) == 0x13) {
        // An SVC call caught at the SVC vector (classic cores): the call number
        // is in the SVC instruction before the banked LR.
        const uint64_t spsr = SIM_ReadRegister(TargetaccessInst(), kIdSpsrSvc);
        const uint64_t lrSvc = SIM_ReadRegister(TargetaccessInst(), kIdLrSvc);
        uint8_t bytes[4];
        bool numberMatches = false;
        // The saved status, not the current one, tells how the caller was encoded. A Thumb SVC at
        // 0x8000 leaves 0x8002 in LR_svc, so the call is read 2 bytes back and its low byte
        // compared; an ARM SVC is 4 bytes back with a 24-bit number.
        if (spsr & 0x20) {
            numberMatches = SIM_ReadMemory(TargetaccessInst(), lrSvc - 2, 2, bytes) == 2 && (LoadValue(bytes, 2) & 0xFF) == 0xAB;
        } else {
            numberMatches =
                SIM_ReadMemory(TargetaccessInst(), lrSvc - 4, 4, bytes) == 4 && (LoadValue(bytes, 4) & 0xFFFFFF) == 0x123456;
        }
        // With a vector address configured, the PC must be exactly there. Without one, an
        // ARM-state BKPT at the PC is accepted as the vector stop, whatever its number; the SVC
        // number must match in both cases.
        const uint64_t vector = g_SemihostSettings.vectorAddress.load();
        bool atVector = vector != 0 && pc == vector;
        if (vector == 0) {
            uint32_t number = 0, length = 0;
            atVector = ReadBkptAt(pc, false, &number, &length);
        }
        if (!atVector || !numberMatches) return false;
        *resume = (flags & kArchModesMask) ? SIM_ReadRegister(TargetaccessInst(), kIdLr) : 0;
        *status = StatusToRestore();
        return true;
    }
    // Outside SVC mode the call is a BKPT with the configured number, one for Thumb and one for
    // ARM. The resume address skips it: Thumb code at 0x8000 resumes with 0x8003, the next
    // instruction at 0x8002 with bit 0 set for Thumb state, and ARM code with 0x8004.
    const bool thumb = ThumbState();
    uint32_t number = 0, length = 0;
    if (!ReadBkptAt(pc, thumb, &number, &length)) return false;
    if (number != (thumb ? g_SemihostSettings.thumbSwi.load() : g_SemihostSettings.armSwi.load())) return false;
    *resume = thumb ? pc + 3 : pc + 4;
    *status = StatusToRestore();
    return true;
}

// Drops one record, and the simulator breakpoint with the last record at that address. If the
// simulator refuses, the record stays and the result is false, unless quietRefusal is set: then it
// goes regardless. Later records move down by one, so an index taken before the call is stale
// after it.
bool RemoveRecord(size_t index, bool quietRefusal) {
    const BreakpointRecord record = g_Breakpoints[index];
    bool sharedAddress = false;
    for (size_t i = 0; i < g_Breakpoints.size(); ++i) {
        if (i != index && g_Breakpoints[i].address == record.address) sharedAddress = true;
    }
    // Two records at one address share one simulator breakpoint: it stays while
    // either record does.
    if (!sharedAddress && SIM_RemoveBreakpoint(TargetaccessInst(), record.address) != 0 && !quietRefusal) return false;
    g_Breakpoints.erase(g_Breakpoints.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// Removes quietly, so each pass erases a record and the loop ends even when the simulator refuses
// a removal. The caller holds the lock.
void RemoveAllLocked() {
    const bool any = !g_Breakpoints.empty();
    while (!g_Breakpoints.empty()) RemoveRecord(g_Breakpoints.size() - 1, true);
    if (any) CONSOLE_Verbose("All pending breakpoints removed");
}

// Brings the breakpoint at the semihosting vector in line with the settings; the caller holds the
// lock. It is set once, while no handle is recorded. A failed attempt leaves the handle at 0, so
// the next resume of a halted core tries again.
void UpdateSemihostBreakpointLocked() {
    SemihostSettings& s = g_SemihostSettings;
    if (s.enabled.load()) {
        if (s.vectorAddress.load() != 0 && s.breakpointHandle.load() == 0) {
            s.breakpointHandle = TA_AddBreakpointLocked(s.vectorAddress.load(), 1, 1, 1);
        }
        return;
    }
    // Semihosting is off: the record is looked up by handle rather than by address, so a client
    // breakpoint at the same address survives, and with it the shared simulator breakpoint.
    const uint32_t handle = s.breakpointHandle.load();
    if (handle != 0) {
        for (size_t i = 0; i < g_Breakpoints.size(); ++i) {
            if (g_Breakpoints[i].handle == handle) {
                RemoveRecord(i, true);
                break;
            }
        }
    }
    s.breakpointHandle = 0;
    s.vectorAddress = 0;
}

/// Steps 2 to 6 of the halt examination for a core that halted in run state 5
/// or 6; true when the target now counts as halted.
bool ExamineHalt() {
    GdbServerStatus& st = g_GdbServerStatus;
    const uint64_t pc = SIM_ReadRegister(TargetaccessInst(), kTargetaccessIdPc);
    uint64_t resume = 0, status = 0;
    // Semihosting is tested first, since its stops are breakpoints too and would otherwise be
    // reported to the client as traps.
    if (g_SemihostSettings.enabled.load() && IsSemihostingStop(pc, &resume, &status)) {
        CONSOLE_Verbose("...Target halted for semihosting operation @ %s", TargetaccessAddress(pc).text);
        const int result = GDBS_Semihosting(resume, status);
        // The result of the call decides how it goes on. Negative: the target stays halted for the
        // client. 1: the client performs the operation, and the target does not count as halted
        // meanwhile. 3: nothing more is done here. Any other value resumes the core behind the
        // call, with 2 merely leaving out the message.
        if (result < 0) {
            st.runState = kRunHalted;
            return true;
        }
        if (result == 1) {
            CONSOLE_Verbose("Semihosting: Waiting for GDB handling");
            st.runState = kRunFileIo;
            return false;
        }
        if (result == 3) return false;
        if (result != 2) CONSOLE_Verbose("Semihosting: Operation was handled by GDB Server. Resuming target execution.");
        if (status != 0) SIM_WriteRegister(TargetaccessInst(), kTargetaccessIdCpsr, status);
        SIM_WriteRegister(TargetaccessInst(), kTargetaccessIdPc, resume);
        // The caller already holds the lock, hence TA_ResumeCpu and not TA_Continue. The false
        // result that follows keeps pollers waiting, as the target runs again.
        TA_ResumeCpu(kRunForClient);
        return false;
    }
    TA_ReportHalt(pc);
    st.runState = kRunHalted;
    return true;
}

// Looks up a gdb register number. The table may have gaps, marked by an empty name, which count as
// missing just like numbers past the end. The pointer is into the session's table and must not be
// kept across TA_Attach or TA_Detach.
const GdbRegister* FindEntry(uint32_t number) {
    if (number >= g_Context.table.size() || g_Context.table[number].name.empty()) {
        CONSOLE_Error("Internal error: Trying to access non-existent register with index %u!", number);
        return nullptr;
    }
    return &g_Context.table[number];
}

// Holds the simulator lock for a scope, so early returns release it too. Helpers with Locked in
// their names do not take it themselves but rely on their caller.
class Locked {
public:
    Locked() { SIM_Lock(TargetaccessInst()); }
    ~Locked() { SIM_Unlock(TargetaccessInst()); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Reads one register in the target's byte order; 0 on success, -1 on failure. The buffer may be
// larger than the register, and bytes past the register's size are not set.
int ReadRegisterLocked(uint32_t number, void* buffer, uint32_t length) {
    const GdbRegister* entry = FindEntry(number);
    if (!entry) return -1;
    if (!buffer) {
        CONSOLE_Error("Internal error: Trying to read register '%s' with pBuffer == NULL!", entry->name.c_str());
        return -1;
    }
    if (length < entry->size) {
        CONSOLE_Error("Internal error: Trying to read register '%s' with too small buffer (%u given, %u bytes needed)!",
                      entry->name.c_str(), length, entry->size);
        return -1;
    }
    // An entry with an access function does its own transfer instead of naming a simulator
    // register. The last argument is the direction: 0 here for reading, 1 in WriteRegisterLocked.
    if (entry->access) {
        if (entry->access(&g_Context, entry, nullptr, buffer, 0) < 0) {
            CONSOLE_Error("Error while reading register '%s'", entry->name.c_str());
            return -1;
        }
        return 0;
    }
    const uint32_t size = entry->size <= 4 ? 4 : 8;
    uint8_t bytes[8];
    StoreValue(bytes, SIM_ReadRegister(TargetaccessInst(), entry->id), size);
    std::memcpy(buffer, bytes, entry->size < size ? entry->size : size);
    return 0;
}

// Adds the bytes to the ranges written since the core last ran, a range that
// continues the last one extending it (a download comes in pieces, in order).
void NoteLoaded(uint64_t address, uint32_t length) {
    if (!g_LoadedSinceRun.empty() && g_LoadedSinceRun.back().second == address) {
        g_LoadedSinceRun.back().second += length;
        return;
    }
    constexpr size_t kMaxRanges = 64;  // sections, not single values, are what counts
    if (g_LoadedSinceRun.size() < kMaxRanges) g_LoadedSinceRun.emplace_back(address, address + length);
}

// A Cortex-M core starts from its vector table; RISC-V and the A and R profiles
// have no reset vector of the program's: their reset leads to where the program
// the client loaded starts, as one given on the command line does.
void NoteProgramStart(uint64_t pc) {
    const uint32_t arch = g_Context.archFlags;
    // ARM without processor modes is the Cortex-M case, which keeps its vector table start.
    if ((arch & kArchArm) && !(arch & kArchModesMask)) return;
    for (const auto& [first, end] : g_LoadedSinceRun)
        if (pc >= first && pc < end) {
            SIM_SetEntryPoint(TargetaccessInst(), pc);
            return;
        }
}

// The counterpart of ReadRegisterLocked, with the same checks. Extra bytes in the buffer are
// ignored, so the value must be at its start.
int WriteRegisterLocked(uint32_t number, const void* buffer, uint32_t length) {
    const GdbRegister* entry = FindEntry(number);
    if (!entry) return -1;
    if (!buffer) {
        CONSOLE_Error("Internal error: Trying to write register '%s' with pBuffer == NULL!", entry->name.c_str());
        return -1;
    }
    if (length < entry->size) {
        CONSOLE_Error("Internal error: Trying to write register '%s' with too small buffer (%u given, %u bytes needed)!",
                      entry->name.c_str(), length, entry->size);
        return -1;
    }
    if (entry->access) return entry->access(&g_Context, entry, buffer, nullptr, 1) < 0 ? -1 : 0;
    const uint32_t size = entry->size <= 4 ? entry->size : 8;
    const uint64_t value = LoadValue(static_cast<const uint8_t*>(buffer), size);
    SIM_WriteRegister(TargetaccessInst(), entry->id, value);
    // Only a PC written through the register table gets here and can become the entry point;
    // TA_SetPC and the resume after a semihosting call write the simulator register directly.
    if (entry->flags & 1) NoteProgramStart(value);  // the program counter
    return 0;
}

}  // namespace

TargetContext* TA_GetContext() { return &g_Context; }

// Lets a caller put several steps under one lock. TA_ResumeCpu, TA_PollHalt, TA_ReportHalt and
// TA_AddBreakpointLocked take no lock of their own.
void TA_Lock() { SIM_Lock(TargetaccessInst()); }
void TA_Unlock() { SIM_Unlock(TargetaccessInst()); }

// Starts a session with a fresh context. The architecture flags are stored before the register
// tables are built from the context. A core that is still running gets the state of a client's
// run, so its next halt is examined like one after a continue.
void TA_Attach() {
    Locked lock;
    g_Context = TargetContext{};
    g_Context.archFlags = SIM_GetArchFlags(TargetaccessInst());
    g_ClassicArm = (g_Context.archFlags & kArchArm) && (g_Context.archFlags & kArchModesMask);
    TA_BuildRegisterTables(&g_Context);
    g_GdbServerStatus.runState = SIM_IsHalted(TargetaccessInst()) ? kRunHalted : kRunForClient;
}

// Ends the session. The breakpoints go first, while the simulator still has them; the semihosting
// handle is then cleared, because its record went with them.
void TA_Detach() {
    Locked lock;
    RemoveAllLocked();
    g_Context = TargetContext{};
    GdbServerStatus& st = g_GdbServerStatus;
    st.runState = kRunNoSession;
    st.stopSignal = 5;
    st.haltKind = 0;
    st.downloadedBytes = 0;
    g_SemihostSettings.enabled = 0;
    g_SemihostSettings.breakpointHandle = 0;
}

// Resumes the core under the caller's lock; runState records who asked for it. The loaded ranges
// are dropped, because a PC written after a run no longer marks the start of a new program.
void TA_ResumeCpu(int runState) {
    CONSOLE_Verbose("Continuing CPU... (state: %d)", runState);
    g_LoadedSinceRun.clear();
    // The semihosting breakpoint must be in place before the core moves. If the core already runs,
    // breakpoint and resume time stay as they are.
    if (SIM_IsHalted(TargetaccessInst())) {
        UpdateSemihostBreakpointLocked();
        g_ResumeTimeMs = SYS_GetTimeMs();
    }
    SIM_SetRunning(TargetaccessInst());
    g_GdbServerStatus.runState = runState;
}

void TA_Continue() {
    Locked lock;
    TA_ResumeCpu(kRunForClient);
}

// Differs from TA_Continue only in the run state, which keeps a run started by a monitor command
// distinct from the client's own.
void TA_Go() {
    Locked lock;
    TA_ResumeCpu(kRunMonitorGo);
}

// Stops the core and records a plain trap without examining the halt, so a semihosting call at
// this PC is not served here. The result is the low 32 bits of the PC; the message shows the whole
// address.
uint32_t TA_Halt() {
    Locked lock;
    SIM_ClearRunning(TargetaccessInst());
    const uint64_t pc = SIM_ReadRegister(TargetaccessInst(), kTargetaccessIdPc);
    CONSOLE_Info("...Target halted (PC = %s)", TargetaccessAddress(pc).text);
    GdbServerStatus& st = g_GdbServerStatus;
    st.stopSignal = 5;
    st.haltKind = 0;
    st.runState = kRunHalted;
    return static_cast<uint32_t>(pc);
}

// Tells whether the target counts as halted; call it with the lock held. This is more than a
// query: a halt after a run goes to ExamineHalt, which may serve a semihosting call and set the
// core running again. In the earlier states the simulator's answer stands, except during a client
// file operation, which always gives false.
bool TA_PollHalt() {
    const int32_t state = g_GdbServerStatus.runState.load();
    const bool halted = SIM_IsHalted(TargetaccessInst());
    if (!halted || state < kRunMonitorGo) return state == kRunFileIo ? false : halted;
    return ExamineHalt();
}

bool TA_IsHalted() {
    Locked lock;
    return TA_PollHalt();
}

// Waits for a halt that counts for the client: 0 when halted, 1 on time-out, 2 when the client
// interrupts. Semihosting calls met on the way are served by ExamineHalt and the wait goes on. The
// lock is taken for each poll and released before the sleep, so other threads get their turn.
int TA_WaitForHalt(uint32_t timeoutMs, GdbConnection* conn) {
    const uint32_t start = SYS_GetTimeMs();
    for (uint32_t polls = 0;; ++polls) {
        if (SYS_GetTimeMs() - start > timeoutMs) {
            CONSOLE_Error("...Timeout while waiting for target to halt");
            return 1;
        }
        // The client's interrupt ends a long wait: a time-out of days holds its connection.
        if (polls % 16 == 0 && GDBS_InterruptPending(conn)) return 2;
        {
            Locked lock;
            const int32_t state = g_GdbServerStatus.runState.load();
            if (state != kRunFileIo && SIM_IsHalted(TargetaccessInst())) {
                if (state < kRunMonitorGo || ExamineHalt()) return 0;
            }
        }
        SYS_Sleep(1);
    }
}

uint32_t TA_HaltCount() { return SIM_HaltCount(TargetaccessInst()); }

// Passes straight to the simulator, without Locked and without ExamineHalt: a stop for semihosting
// is neither told apart nor served here.
bool TA_WaitForHaltAfter(uint32_t count, uint32_t timeoutMs) { return SIM_WaitForHaltAfter(TargetaccessInst(), count, timeoutMs); }

// Executes one instruction. Like a resume it ends the loading phase, so the loaded ranges are
// cleared.
void TA_Step() {
    Locked lock;
    CONSOLE_Verbose("Performing single step...");
    g_LoadedSinceRun.clear();
    GdbServerStatus& st = g_GdbServerStatus;
    if (!SIM_Step(TargetaccessInst())) {
        // The instruction completed: a trap, whatever the last run's halt was.
        st.stopSignal = 5;
        st.haltKind = 0;
        st.runState = kRunHalted;
        return;
    }
    // The step ended in a halt of its own, such as a breakpoint. The run state must be that of a
    // run first, or TA_PollHalt would return without examining the halt and the signal of the
    // previous stop would remain.
    st.runState = kRunForClient;
    TA_PollHalt();
}

// Resets the core and leaves it stopped. Breakpoint records and the run state of the session are
// not touched.
void TA_Reset() {
    {
        Locked lock;
        SIM_Reset(TargetaccessInst());
        SIM_ClearRunning(TargetaccessInst());
    }
    CONSOLE_Verbose("Performed processor reset.");
}

// Turns the simulator's halt reason into the signal and kind for the client's stop reply. Signal
// 17 stays for reasons that set no other. The kind is 1 at a client breakpoint, 2 at a BKPT in the
// program itself, else 0.
void TA_ReportHalt(uint64_t pc) {
    GdbServerStatus& st = g_GdbServerStatus;
    const HaltInfo* halt = SIM_GetHaltInfo(TargetaccessInst());
    const TargetaccessAddress at(pc);
    int signal = 17;
    int kind = 0;
    switch (halt->code) {
    case HALT_HLT: CONSOLE_Info("...Target halted (Halt instruction, PC = %s)", at.text); break;
    case HALT_NONE: CONSOLE_Verbose("...Target halted (Requested by debugger, PC = %s)", at.text); break;
    case HALT_BREAKPOINT:
    case HALT_SEMIHOSTING: {
        const bool thumb = ThumbState();
        uint32_t number = 0, length = 0;
        signal = 5;
        if (ReadBkptAt(pc, thumb, &number, &length)) {
            uint8_t bytes[4];
            // A BKPT with a BX LR right after it is taken as an exception handler stub when
            // exceptionDebugSteps is set. Its number becomes the signal: 0xBE0B followed by 0x4770
            // reports 11. An unreadable next instruction counts as 0 and so never matches.
            const uint32_t next = SIM_ReadMemory(TargetaccessInst(), pc + length, static_cast<int>(length), bytes) ==
                                          static_cast<int>(length)
                                      ? static_cast<uint32_t>(LoadValue(bytes, length))
                                      : 0;
            const int steps = g_ServerSettings.exceptionDebugSteps;
            if (steps != 0 && next == (thumb ? 0x4770u : 0xE12FFF1Eu)) {
                CONSOLE_Info("...Exception (#0x%.2X) triggered @ address %s", number, at.text);
                signal = static_cast<int>(number);
                // Steps on from the stub towards the code that raised the exception. The message
                // above still names the stub's address, as its text was made before.
                for (int i = 0; i < steps; ++i) SIM_Step(TargetaccessInst());
            } else {
                kind = 2;
            }
        } else {
            // No BKPT in memory, so the halt came from a breakpoint the simulator keeps. The
            // newest record at the address decides whether it is the client's.
            bool byClient = false;
            for (auto it = g_Breakpoints.rbegin(); it != g_Breakpoints.rend(); ++it) {
                if (it->address == pc) {
                    byClient = it->internal == 0;
                    break;
                }
            }
            CONSOLE_Verbose("...Breakpoint (set by '%s') reached @ address %s", byClient ? "GDB" : "unknown", at.text);
            kind = byClient ? 1 : 0;
        }
        break;
    }
    case HALT_ILLEGAL_MEMORY:
    case HALT_UNALIGNED_MEMORY:
        CONSOLE_Info("...Target halted, %s", SIM_GetHaltReasonText(TargetaccessInst()));
        signal = 11;
        break;
    case HALT_ILLEGAL_INSTRUCTION:
    case HALT_UNDEFINED_INSTRUCTION:
        CONSOLE_Info("...Target halted, %s", SIM_GetHaltReasonText(TargetaccessInst()));
        signal = 4;
        break;
    case HALT_DIVISION_BY_ZERO:
        CONSOLE_Info("...Target halted, %s", SIM_GetHaltReasonText(TargetaccessInst()));
        signal = 8;
        break;
    default: CONSOLE_Info("...Target halted, %s", SIM_GetHaltReasonText(TargetaccessInst())); break;
    }
    st.stopSignal = signal;
    st.haltKind = kind;
}

// Gives a text only for an illegal instruction whose notSimulatedForm is filled in; any other halt
// gives an empty string, so the caller can test for that.
std::string TA_NotSimulatedHaltText() {
    Locked lock;
    const HaltInfo* halt = SIM_GetHaltInfo(TargetaccessInst());
    if (halt->code != HALT_ILLEGAL_INSTRUCTION || !halt->notSimulatedForm[0]) return {};
    return SIM_GetHaltReasonText(TargetaccessInst());
}

uint32_t TA_GetResumeTimeMs() { return g_ResumeTimeMs.load(); }

uint32_t TA_SetBreakpoint(uint64_t address, uint32_t kind, uint32_t hardware, uint32_t internal) {
    Locked lock;
    return TA_AddBreakpointLocked(address, kind, hardware, internal);
}

// Sets a breakpoint under the caller's lock and returns its handle, or 0 on failure. The simulator
// is asked first, so a refusal leaves no record and uses up no handle. The kind only chooses the
// type named in the messages.
uint32_t TA_AddBreakpointLocked(uint64_t address, uint32_t kind, uint32_t hardware, uint32_t internal) {
    const char* type = (kind == 2 || kind == 3) ? "THUMB" : "ARM";
    const TargetaccessAddress at(address);
    if (SIM_AddBreakpoint(TargetaccessInst(), address) != 0) {
        CONSOLE_Error("Failed to set breakpoint @ address %s, Kind = %i, Type = %s, BPHandle = 0x%.4X", at.text,
                      static_cast<int>(kind), type, 0u);
        CONSOLE_Warning("No more breakpoint resources left");
        return 0;
    }
    const uint32_t handle = g_NextHandle++;
    CONSOLE_Verbose("Setting breakpoint @ address %s, Kind = %i, Type = %s, BPHandle = 0x%.4X", at.text,
                    static_cast<int>(kind), type, handle);
    if (handle == 0) {
        CONSOLE_Warning("No more breakpoint resources left");
        return 0;
    }
    g_Breakpoints.push_back({handle, address, hardware, internal});
    return handle;
}

// Removes one record per call, the newest at the address; a second record there keeps the
// simulator breakpoint alive. The size is only logged. Returns 1 on success, 0 when nothing was
// found or the simulator refused.
int TA_RemoveBreakpoint(uint64_t address, uint32_t size) {
    Locked lock;
    const TargetaccessAddress at(address);
    CONSOLE_Verbose("Removing breakpoint @ address %s, Size = %d", at.text, static_cast<int>(size));
    for (size_t i = g_Breakpoints.size(); i-- > 0;) {
        if (g_Breakpoints[i].address != address) continue;
        if (!RemoveRecord(i, false)) {
            CONSOLE_Warning("Could not remove breakpoint @ address %s", at.text);
            return 0;
        }
        return 1;
    }
    CONSOLE_Error("Breakpoint @ address %s not found", at.text);
    return 0;
}

int TA_RemoveBreakpointByHandle(uint32_t handle) {
    Locked lock;
    for (size_t i = 0; i < g_Breakpoints.size(); ++i) {
        if (g_Breakpoints[i].handle != handle) continue;
        const TargetaccessAddress at(g_Breakpoints[i].address);
        CONSOLE_Verbose("Removing breakpoint @ address %s", at.text);
        if (!RemoveRecord(i, false)) {
            CONSOLE_Error("Could not remove breakpoint @ address %s", at.text);
            return 0;
        }
        return 1;
    }
    CONSOLE_Warning("Breakpoint with handle 0x%.4X not found", handle);
    return 0;
}

void TA_RemoveAllBreakpoints() {
    Locked lock;
    RemoveAllLocked();
}

void TA_UpdateSemihostBreakpoint() {
    Locked lock;
    UpdateSemihostBreakpointLocked();
}

size_t TA_BreakpointCount() {
    Locked lock;
    return g_Breakpoints.size();
}

uint64_t TA_GetArchFlags() { return g_Context.archFlags; }
bool TA_IsArm() { return (g_Context.archFlags & kArchArm) != 0; }
const char* TA_GetTargetXml() { return g_Context.targetXml.c_str(); }

// The list belongs to the session context: the pointer is good until the next TA_Attach or
// TA_Detach, since the lock is released on return.
uint32_t TA_GetRegisterList(const GdbRegisterListEntry** list) {
    Locked lock;
    *list = g_Context.list.data();
    return static_cast<uint32_t>(g_Context.list.size());
}

uint32_t TA_GetDescribedRegisterCount() {
    Locked lock;
    return g_Context.nextNumber;
}

// Compares names without regard to ASCII case, so "PC" finds "pc"; returns the register number or
// -1. Lengths are compared first, which keeps name[i] inside the text, and unnamed gaps are
// skipped.
int TA_FindRegister(const char* name) {
    for (size_t n = 0; n < g_Context.table.size(); ++n) {
        const std::string& own = g_Context.table[n].name;
        if (own.empty() || own.size() != std::strlen(name)) continue;
        bool same = true;
        for (size_t i = 0; i < own.size() && same; ++i) {
            auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
            same = lower(own[i]) == lower(name[i]);
        }
        if (same) return static_cast<int>(n);
    }
    return -1;
}

int TA_GetRegisterInfo(uint32_t number, TargetRegisterInfo* info) {
    Locked lock;
    const GdbRegister* entry = FindEntry(number);
    if (!entry) return -1;
    if (!info) {
        CONSOLE_Error("Internal error: Trying to read register '%s' with pBuffer == NULL!", entry->name.c_str());
        return -1;
    }
    // Borrowed from the register table, not copied; it ends with the session.
    info->name = entry->name.c_str();
    info->size = entry->size;
    info->number = number;
    return 0;
}

int TA_ReadRegister(uint32_t number, void* buffer, uint32_t length) {
    Locked lock;
    return ReadRegisterLocked(number, buffer, length);
}

// Collects the registers for a stop reply under one lock, so they all belong to the same stop.
// Returns how many were stored, at most capacity.
uint32_t TA_ReadStopRegisters(TargetRegisterValue* values, uint32_t capacity) {
    Locked lock;
    uint32_t count = 0;
    bool secondListed = false;
    auto add = [&](uint32_t number, uint32_t size) {
        if (count >= capacity || size > sizeof values[count].bytes) return;
        TargetRegisterValue& v = values[count];
        v.number = number;
        v.size = size;
        // The count advances only after a successful read, so a failed register leaves no gap: the
        // next one reuses its slot.
        if (ReadRegisterLocked(number, v.bytes, sizeof v.bytes) == 0) ++count;
    };
    for (const GdbRegisterListEntry& r : g_Context.list) {
        secondListed = secondListed || static_cast<int32_t>(r.number) == g_Context.secondNumber;
        add(r.number, r.size);
    }
    // The register in secondNumber is added even when the list lacks it, but not twice; a negative
    // number means there is none.
    if (!secondListed && g_Context.secondNumber >= 0) {
        const uint32_t second = static_cast<uint32_t>(g_Context.secondNumber);
        if (second < g_Context.table.size()) add(second, g_Context.table[second].size);
    }
    return count;
}

int TA_WriteRegister(uint32_t number, const void* buffer, uint32_t length) {
    Locked lock;
    return WriteRegisterLocked(number, buffer, length);
}

// Fails for a register wider than 4 bytes, as the size check refuses the buffer.
int TA_ReadRegister32(uint32_t number, uint32_t* value) {
    uint8_t bytes[4];
    if (TA_ReadRegister(number, bytes, sizeof bytes) != 0) return -1;
    *value = static_cast<uint32_t>(LoadValue(bytes, 4));
    return 0;
}

int TA_ReadRegister64(uint32_t number, uint64_t* value) {
    uint8_t bytes[8];
    if (TA_ReadRegister(number, bytes, sizeof bytes) != 0) return -1;
    *value = LoadValue(bytes, 8);
    return 0;
}

int TA_WriteRegister32(uint32_t number, uint32_t value) {
    uint8_t bytes[4];
    StoreValue(bytes, value, 4);
    return TA_WriteRegister(number, bytes, sizeof bytes);
}

int TA_WriteRegister64(uint32_t number, uint64_t value) {
    uint8_t bytes[8];
    StoreValue(bytes, value, 8);
    return TA_WriteRegister(number, bytes, sizeof bytes);
}

void TA_SetPC(uint64_t value) {
    Locked lock;
    SIM_WriteRegister(TargetaccessInst(), kTargetaccessIdPc, value);
}

int TA_ReadCSR(uint32_t csr, uint64_t* value) {
    Locked lock;
    return SIM_ReadCSR(TargetaccessInst(), csr, value) != 0 ? -1 : 0;
}

int TA_WriteCSR(uint32_t csr, uint64_t value) {
    Locked lock;
    return SIM_WriteCSR(TargetaccessInst(), csr, value) != 0 ? -1 : 0;
}

// All or nothing: a short read returns 0, though part of the buffer may have been filled by then.
// The warning is written after the lock is released.
uint32_t TA_ReadMemory(uint64_t address, void* buffer, uint32_t length) {
    int read = 0;
    {
        Locked lock;
        read = SIM_ReadMemory(TargetaccessInst(), address, static_cast<int>(length), buffer);
    }
    if (read < 0 || static_cast<uint32_t>(read) < length) {
        CONSOLE_Warning("Failed to read memory @ address %s", TargetaccessAddress(address).text);
        return 0;
    }
    return length;
}

namespace {

// Reads an integer as little-endian whatever the target's byte order, unlike LoadValue: 78 56 34
// 12 gives 0x12345678. Returns 1 on a short read and leaves *value alone.
template <class T>
int ReadUnsigned(uint64_t address, T* value) {
    uint8_t bytes[sizeof(T)];
    int read = 0;
    {
        Locked lock;
        read = SIM_ReadMemory(TargetaccessInst(), address, sizeof(T), bytes);
    }
    if (read != static_cast<int>(sizeof(T))) return 1;
    T v = 0;
    // The byte is widened to T before the shift; as a plain int it could not be shifted by up to
    // 56 bits for a 64-bit value.
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
    *value = v;
    return 0;
}

// Writes little-endian to match ReadUnsigned. Such writes are not noted as loaded code; only
// TA_Download does that.
template <class T>
void WriteUnsigned(uint64_t address, T value) {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    Locked lock;
    SIM_WriteMemory(TargetaccessInst(), address, sizeof(T), bytes);
}

}  // namespace

// The monitor commands read and write values as their little-endian bytes.
int TA_ReadU8(uint64_t address, uint8_t* value) { return ReadUnsigned(address, value); }
int TA_ReadU16(uint64_t address, uint16_t* value) { return ReadUnsigned(address, value); }
int TA_ReadU32(uint64_t address, uint32_t* value) { return ReadUnsigned(address, value); }
int TA_ReadU64(uint64_t address, uint64_t* value) { return ReadUnsigned(address, value); }
void TA_WriteU8(uint64_t address, uint8_t value) { WriteUnsigned(address, value); }
void TA_WriteU16(uint64_t address, uint16_t value) { WriteUnsigned(address, value); }
void TA_WriteU32(uint64_t address, uint32_t value) { WriteUnsigned(address, value); }

// Writes a piece of a program and returns the length on success. Only nonempty writes that
// succeeded are noted, so a failed piece cannot make a later PC write count as a program start.
uint32_t TA_Download(uint64_t address, const void* data, uint32_t length) {
    const TargetaccessAddress at(address);
    CONSOLE_Verbose("Downloading %d bytes @ address %s", static_cast<int>(length), at.text);
    g_GdbServerStatus.downloadedBytes += length;
    int failed = 0;
    {
        Locked lock;
        failed = SIM_WriteMemory(TargetaccessInst(), address, static_cast<int>(length), data);
        if (!failed && length) NoteLoaded(address, length);
    }
    if (failed) {
        CONSOLE_Error("Failed to write memory @ address %s", at.text);
        return length + 1;  // differs from the length for every length
    }
    return length;
}

// Prints the registers in a layout chosen by architecture: ARM with processor modes, M-profile, or
// RISC-V. The text is cut to fit capacity and stays NUL-terminated.
void TA_DumpRegisters(char* out, uint32_t capacity) {
    if (!out || capacity == 0) return;
    Locked lock;
    const uint64_t flags = g_Context.archFlags;
    // Takes simulator register ids, not gdb numbers: R0 and X0 are both 11. The cast fits the
    // value to the %llx conversions.
    auto r = [](uint32_t id) { return static_cast<unsigned long long>(SIM_ReadRegister(TargetaccessInst(), id)); };
    if (flags & kArchModesMask) {
        const uint64_t cpsr = r(kTargetaccessIdCpsr);
        const char* mode = "Unknown mode";
        // Mode values without bit 0x10, and those not listed, keep the text "Unknown mode".
        if (cpsr & 0x10) {
            switch (cpsr & 0x1F) {
            case 0x10: mode = "User mode"; break;
            case 0x11: mode = "FIQ mode"; break;
            case 0x12: mode = "IRQ mode"; break;
            case 0x13: mode = "SVC mode"; break;
            case 0x17: mode = "ABORT mode"; break;
            case 0x1B: mode = "UNDEF mode"; break;
            case 0x1F: mode = "System mode"; break;
            default: break;
            }
        }
        char modeText[64];
        std::snprintf(modeText, sizeof modeText, "%s%s%s%s", mode, (cpsr & 0x20) ? ", THUMB" : ", ARM",
                      (cpsr & 0x40) ? " FIQ dis." : "", (cpsr & 0x80) ? " IRQ dis." : "");
        std::snprintf(out, capacity,
                      "PC = %.8llx, CPSR = %.8x (%s)\nR0 = %.8llx, R1 = %.8llx, R2 = %.8llx, R3 = %.8llx\n"
                      "R4 = %.8llx, R5 = %.8llx, R6 = %.8llx, R7 = %.8llx\n"
                      "USR: R8 =%.8llx, R9 =%.8llx, R10=%.8llx, R11 =%.8llx, R12 =%.8llx\n"
                      "     R13=%.8llx, R14=%.8llx\nSVC: R13=%.8llx, R14=%.8llx, SPSR=%.8llx\n"
                      "IRQ: R13=%.8llx, R14=%.8llx, SPSR=%.8llx\n",
                      r(26), static_cast<unsigned>(cpsr), modeText, r(11), r(12), r(13), r(14), r(15), r(16), r(17),
                      r(18), r(19), r(20), r(21), r(22), r(23), r(127), r(128), r(132), r(133), r(134), r(129), r(130),
                      r(131));
    } else if (flags & kArchMProfile) {
        std::snprintf(out, capacity,
                      "R0 = %.8llx, R1 = %.8llx, R2 = %.8llx, R3 = %.8llx\nR4 = %.8llx, R5 = %.8llx, R6 = %.8llx, "
                      "R7 = %.8llx\nR8 = %.8llx, R9 = %.8llx, R10= %.8llx, R11= %.8llx\nR12= %.8llx, R13= %.8llx\n"
                      "R14(LR) = %.8llx, R15(PC) = %.8llx\nXPSR %.8llx\n",
                      r(11), r(12), r(13), r(14), r(15), r(16), r(17), r(18), r(19), r(20), r(21), r(22), r(23), r(24),
                      r(25), r(26), r(123));
    } else if (flags & (kArchRV32 | kArchRV64)) {
        // Without the RV32 flag the values take 16 digits, else 8. Four registers make a line: X3
        // ends with a line break, X4 with a comma. The space after a one-digit number keeps the
        // columns aligned.
        const bool wide = (flags & kArchRV32) == 0;
        std::string text;
        char item[48];
        for (uint32_t i = 0; i < 32; ++i) {
            std::snprintf(item, sizeof item, wide ? "X%u%s= %.16llx%s" : "X%u%s= %.8llx%s", i, i < 10 ? " " : "",
                          r(11 + i), (i % 4 == 3) ? "\n" : ", ");
            text += item;
        }
        std::snprintf(item, sizeof item, wide ? "PC = %.16llx\n" : "PC = %.8llx\n", r(43));
        text += item;
        std::snprintf(out, capacity, "%s", text.c_str());
    }
}
