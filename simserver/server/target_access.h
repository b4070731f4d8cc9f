#pragma once
/// The target-access layer: the GDB server's only road to the simulated core.
///
/// It owns the GDB view of the one target of the process (g_SimInstance): the
/// GDB register table and target description (target_desc.cpp), the breakpoint
/// list with its handles, the run state of the attached client with the stop
/// record the stop replies report, and the recognition of semihosting stops.
/// Functions marked "locked" take the simulator lock around their work; the
/// "Locked" building blocks expect the caller to hold it. Nothing here waits for
/// the simulation while holding the lock.

#include <cstdint>
#include <string>
#include <vector>

struct GdbConnection;

/// Architecture flag bits read from the simulator.
enum TargetArchFlag : uint64_t {
    kArchArm = 1u << 0,
    kArchMProfile = 1u << 2,
    kArchModesMask = 0x38,  ///< bits 3 to 5: cores with A/R-profile processor modes
    kArchRV32 = 1u << 6,
    kArchRV64 = 1u << 7,
    kArchVfp = 1u << 8,
    kArchRvFloat = 1u << 9,   ///< RISC-V F: 32-bit floating-point registers
    kArchRvDouble = 1u << 10, ///< RISC-V D: 64-bit floating-point registers
    kArchVfpD32 = 1u << 11,   ///< ARM: D16-D31 besides D0-D15
    kArchNeon = 1u << 12,     ///< ARM: Advanced SIMD, Q0-Q15
    kArchMve = 1u << 13,      ///< ARM M-profile vector extension, Q0-Q7
    kArchMBaseline = 1u << 14,  ///< ARM M-profile baseline (Armv6-M, Armv8-M.base): no BASEPRI
};

struct TargetContext;

/// Reads or writes one register instead of the simulator call (the Q registers).
using RegisterAccessFunction = int (*)(TargetContext* context, const struct GdbRegister* entry, const void* source,
                                       void* destination, int write);

struct GdbRegister {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t flags = 0;  ///< bit 0 program counter, bit 1 second marked register
    RegisterAccessFunction access = nullptr;
    std::string name;  ///< empty: a hole
};

struct GdbRegisterListEntry {
    const char* name;
    uint32_t size;
    uint32_t number;
};

struct TargetRegisterInfo {
    const char* name = nullptr;
    uint32_t size = 0;
    uint32_t number = 0;
};

struct TargetContext {
    std::vector<GdbRegister> table;  ///< by GDB number; size is a multiple of 64
    std::vector<GdbRegisterListEntry> list;
    std::string targetXml;
    uint32_t nextNumber = 0;
    uint32_t listCount = 0;
    int32_t pcNumber = -1;
    int32_t secondNumber = -1;
    uint64_t archFlags = 0;
};

// ---- Session --------------------------------------------------------------------
void TA_Attach();   ///< locked
void TA_Detach();   ///< locked

// ---- Run control ------------------------------------------------------------------
void TA_Continue();  ///< locked; run state 6
void TA_Go();        ///< locked; run state 5
void TA_ResumeCpu(int runState);  ///< lock held by the caller
uint32_t TA_Halt();               ///< locked; returns the PC
bool TA_IsHalted();               ///< locked
bool TA_PollHalt();               ///< lock held by the caller
/// 0 halted, 1 time-out (the target keeps running), 2 the client's interrupt (or
/// its leaving) ended the wait first.
int TA_WaitForHalt(uint32_t timeoutMs, GdbConnection* conn = nullptr);
/// The run thread's count of runs that ended in a halt (no lock, see SIM_HaltCount).
uint32_t TA_HaltCount();
/// Sleeps until the run thread halts after the count `count`, at most timeoutMs; takes
/// no lock, so the target runs on meanwhile. True when it halted.
bool TA_WaitForHaltAfter(uint32_t count, uint32_t timeoutMs);
void TA_Step();   ///< locked
void TA_Reset();  ///< locked
/// Records the stop signal and halt kind of the simulator's halt (lock held).
void TA_ReportHalt(uint64_t pc);
/// The halt text when the last halt is at a valid instruction whose form the simulator
/// does not carry out ("Exception: MVE VFMA.F16 is not simulated: ..."), else empty (locked).
std::string TA_NotSimulatedHaltText();
/// Host milliseconds of the last resume from a halt.
uint32_t TA_GetResumeTimeMs();

// ---- Breakpoints ------------------------------------------------------------------
uint32_t TA_SetBreakpoint(uint64_t address, uint32_t kind, uint32_t hardware, uint32_t internal);
uint32_t TA_AddBreakpointLocked(uint64_t address, uint32_t kind, uint32_t hardware, uint32_t internal);
int TA_RemoveBreakpoint(uint64_t address, uint32_t size);
int TA_RemoveBreakpointByHandle(uint32_t handle);
void TA_RemoveAllBreakpoints();
void TA_UpdateSemihostBreakpoint();
/// Number of breakpoint records (for tests and the log).
size_t TA_BreakpointCount();

// ---- Description and registers ----------------------------------------------------
/// One register's value in the target's byte order.
struct TargetRegisterValue {
    uint32_t number = 0;  ///< GDB register number
    uint32_t size = 0;
    uint8_t bytes[8] = {};
};
/// The registers a stop reply carries: those of the "g" packet and the second marked
/// register when it is not among them (cpsr or xpsr on ARM), read under one lock.
/// Returns how many were stored (at most `capacity`).
uint32_t TA_ReadStopRegisters(TargetRegisterValue* values, uint32_t capacity);
uint64_t TA_GetArchFlags();
bool TA_IsArm();
const char* TA_GetTargetXml();
uint32_t TA_GetRegisterList(const GdbRegisterListEntry** list);
/// How many registers the target description numbers (0 … count - 1).
uint32_t TA_GetDescribedRegisterCount();
int TA_FindRegister(const char* name);
int TA_GetRegisterInfo(uint32_t number, TargetRegisterInfo* info);
int TA_ReadRegister(uint32_t number, void* buffer, uint32_t length);
int TA_WriteRegister(uint32_t number, const void* buffer, uint32_t length);
int TA_ReadRegister32(uint32_t number, uint32_t* value);
int TA_ReadRegister64(uint32_t number, uint64_t* value);
int TA_WriteRegister32(uint32_t number, uint32_t value);
int TA_WriteRegister64(uint32_t number, uint64_t value);
void TA_SetPC(uint64_t value);
int TA_ReadCSR(uint32_t csr, uint64_t* value);
int TA_WriteCSR(uint32_t csr, uint64_t value);

// ---- Memory -----------------------------------------------------------------------
/// Bytes read: the whole length, or 0 (with a warning).
uint32_t TA_ReadMemory(uint64_t address, void* buffer, uint32_t length);
int TA_ReadU8(uint64_t address, uint8_t* value);
int TA_ReadU16(uint64_t address, uint16_t* value);
int TA_ReadU32(uint64_t address, uint32_t* value);
int TA_ReadU64(uint64_t address, uint64_t* value);
void TA_WriteU8(uint64_t address, uint8_t value);
void TA_WriteU16(uint64_t address, uint16_t value);
void TA_WriteU32(uint64_t address, uint32_t value);
/// Returns length on success, anything else on failure.
uint32_t TA_Download(uint64_t address, const void* data, uint32_t length);

void TA_DumpRegisters(char* out, uint32_t capacity);
void TA_Lock();
void TA_Unlock();

// ---- Target description (target_desc.cpp) ------------------------------------------
/// Builds table, list and document of the context from its architecture flags.
void TA_BuildRegisterTables(TargetContext* context);
/// The process-wide context (tests read it).
TargetContext* TA_GetContext();
