#pragma once
/// The SIM_ facade: the only road from the server into the simulator core.
///
/// A SimInstance bundles the simulator, its memory map, an optional run thread and
/// the instance lock. In GDB-server mode the run thread executes the core whenever
/// the instance is marked running; server threads bracket every access with
/// SIM_Lock ... SIM_Unlock. SIM_Lock raises the core's pause counter before it
/// waits for the lock, so a running core leaves its run within one instruction.
///
/// The run thread waits on a condition variable with a predicate (running, no
/// pause request, or quit) so that a wake-up given between two runs is not lost.
/// When a run ends in a halt it counts it and wakes the threads waiting for one
/// (SIM_WaitForHaltAfter), so a server learns of a halt without polling the core.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "memory_map.h"
#include "simulator.h"

/// Core types of SIM_Create.
enum SimCoreType : u32 { SIM_CORE_ARM32 = 0, SIM_CORE_RV32 = 2, SIM_CORE_RV64 = 3 };

struct SimInstance {
    Simulator* simulator = nullptr;
    MemoryMap* map = nullptr;
    std::thread* runThread = nullptr;
    std::mutex instanceLock;
    std::condition_variable wakeup;
    u8 running = 0;  ///< the core should run; guarded by instanceLock
    u8 quit = 0;     ///< the run thread must end; guarded by instanceLock
    /// Runs of the run thread that ended in a halt; raised under haltMutex.
    std::atomic<u32> halts{0};
    std::mutex haltMutex;
    std::condition_variable haltSignal;
};

/// Creates an instance of core type 0 (ARM32) or 2 (RV32) with the core's decoder
/// installed; type 3 (RV64) once its core exists; null for every other type. The
/// table of core factories is in sim_cores.cpp (library kelvo_simcores), above the
/// ARM and RISC-V libraries: link that library to call it.
SimInstance* SIM_Create(u32 type);
/// Wraps a core in an instance (lock, condition variable, memory map bound to it, no
/// run thread) and takes ownership of it; null for a null core. Cores made here without
/// a factory keep the decoder they were built with (a bare core halts "Illegal
/// instruction" on every instruction).
SimInstance* SIM_CreateInstance(Simulator* simulator);
/// Ends the run thread, then frees map, simulator and instance.
void SIM_Destroy(SimInstance* inst);
/// Switches pause polling on and starts the run thread.
void SIM_StartRunThread(SimInstance* inst);
/// Stops a running core at its next instruction boundary and takes the instance lock.
void SIM_Lock(SimInstance* inst);
/// Releases the instance lock and wakes the run thread when the core is marked running.
void SIM_Unlock(SimInstance* inst);

void SIM_SetRunning(SimInstance* inst);
void SIM_ClearRunning(SimInstance* inst);
bool SIM_IsHalted(SimInstance* inst);
/// How many runs of the run thread have ended in a halt so far. Takes no lock.
u32 SIM_HaltCount(SimInstance* inst);
/// Waits, without the instance lock (a running core is not paused), until the run
/// thread ends a run in a halt after the one that made the count `count`, or for at
/// most `timeoutMs`; true when such a halt came.
bool SIM_WaitForHaltAfter(SimInstance* inst, u32 count, u32 timeoutMs);
/// Runs until a halt on the calling thread (standalone mode).
void SIM_Run(SimInstance* inst);
/// One instruction; 1 when it ended in a halt.
u8 SIM_Step(SimInstance* inst);
/// Resets the core (register id 2).
void SIM_Reset(SimInstance* inst);

int SIM_Configure(SimInstance* inst, u32 kind, u64 value);
int SIM_AddBreakpoint(SimInstance* inst, u64 address);
int SIM_RemoveBreakpoint(SimInstance* inst, u64 address);
int SIM_SetArchProperty(SimInstance* inst, const char* name, int on);
const PropertyInfo* SIM_GetProperty(SimInstance* inst, u32 index);
u32 SIM_GetArchFlags(SimInstance* inst);
void SIM_SetEntryPoint(SimInstance* inst, u64 address);
void SIM_SetInitialStackPointer(SimInstance* inst, u64 value);
void SIM_SetSemihostingHandler(SimInstance* inst, SemihostHandler handler, void* context);
void SIM_SetTraceHook(SimInstance* inst, TraceHook hook, void* context, int withText);
/// 0, or -1 when the region reaches above 4 GiB (code runs below 4 GiB only).
int SIM_AddCodeRegion(SimInstance* inst, u64 start, u64 size);

u64 SIM_ReadRegister(SimInstance* inst, u32 id);
void SIM_WriteRegister(SimInstance* inst, u32 id, u64 value);
/// RISC-V cores only; -1 (output untouched) on other cores.
int SIM_ReadCSR(SimInstance* inst, u32 csr, u64* value);
int SIM_WriteCSR(SimInstance* inst, u32 csr, u64 value);
HaltInfo* SIM_GetHaltInfo(SimInstance* inst);
const char* SIM_GetHaltReasonText(SimInstance* inst);

int SIM_AddMemorySegment(SimInstance* inst, u64 start, u32 size, u8 flags);
const SimSegmentInfo* SIM_GetMemorySegment(SimInstance* inst, int index);
/// Bytes copied, 0 when unmapped.
int SIM_ReadMemory(SimInstance* inst, u64 address, int size, void* buffer);
/// 0 when the whole buffer was written, 1 otherwise.
int SIM_WriteMemory(SimInstance* inst, u64 address, int size, const void* buffer);

// Argument access in target memory for semihosting. A fault while reading or
// writing an argument outside a run records the halt and returns -1 instead of
// leaving through the halt signal.
int SIM_ReadIntArg(SimInstance* inst, u64* cursor, int align, u64* out);
int SIM_ReadLongArg(SimInstance* inst, u64* cursor, int align, u64* out);
int SIM_ReadDoubleArg(SimInstance* inst, u64* cursor, int align, u64* out);
int SIM_ReadPointerArg(SimInstance* inst, u64* cursor, int align, u64* out);
int SIM_ReadWordArgAsInt(SimInstance* inst, u64* cursor, int keepWidth, u64* out);
int SIM_WritePointerArg(SimInstance* inst, u64* cursor, int align, u64 value);
int SIM_WritePointerArgAt(SimInstance* inst, u64* cursor, u64 value);

/// Body of the run thread.
void SIM_RunThread(SimInstance* inst);
