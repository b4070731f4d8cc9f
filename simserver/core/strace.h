#pragma once
/// The instruction trace buffer: a ring of the addresses of executed instructions,
/// filled by a trace hook on the run thread and read newest first by the server
/// (under the instance lock, while the core is paused).

#include "sim_facade.h"

struct TraceBuffer {
    SimInstance* instance = nullptr;
    u64 capacity = 0;
    u64 count = 0;
    u64 writeIndex = 0;  ///< index written next; moves downwards
    u64* entries = nullptr;
};

/// Default number of entries of a started buffer.
inline constexpr u64 kTraceCapacity = 64000000;

TraceBuffer* STRACE_Create(SimInstance* instance);
/// Allocates the ring (capacity entries; 0 means the default) and installs the hook;
/// 0, or 2 when out of memory.
int STRACE_Start(TraceBuffer* buffer, u64 capacity = 0);
/// Takes up to max entries, newest first, as their low 32 bits; returns the count.
u32 STRACE_Read(TraceBuffer* buffer, u32* out, u64 max);
/// Profile counters of count halfword addresses; 0, or 4 when the core did not deliver.
int STRACE_ReadBlock(TraceBuffer* buffer, u64 address, u64 count, u32 kind, u64* out);
/// Removes the hook, frees everything and clears the caller's pointer.
void STRACE_Destroy(TraceBuffer** buffer);
const char* STRACE_ErrorText(int code);
/// The trace hook; context is the TraceBuffer.
void STRACE_OnInstruction(u64 pc, u32 status, const char* text, void* context);
