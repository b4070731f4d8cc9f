#include "strace.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

// The ring is mapped from the system rather than taken from the heap: its pages come
// (zeroed) only as the trace reaches them and go back whole at the stop, and a
// sanitizer build does not poison and clear the shadow of half a gigabyte at every
// start and stop (a tenth of a second each, and a session may start hundreds).
u64* MapRing(u64 capacity) {
    if (capacity > SIZE_MAX / sizeof(u64)) return nullptr;
    void* p = mmap(nullptr, capacity * sizeof(u64), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<u64*>(p);
}

void UnmapRing(TraceBuffer* b) {
    munmap(b->entries, b->capacity * sizeof(u64));
    b->entries = nullptr;
}

}  // namespace

TraceBuffer* STRACE_Create(SimInstance* instance) {
    auto* b = new TraceBuffer();
    b->instance = instance;
    return b;
}

int STRACE_Start(TraceBuffer* b, u64 capacity) {
    if (capacity == 0) capacity = kTraceCapacity;
    // A second start replaces the ring: the old one is released first.
    if (b->entries) {
        SIM_SetTraceHook(b->instance, nullptr, nullptr, 0);
        UnmapRing(b);
    }
    u64* entries = MapRing(capacity);
    if (!entries) return 2;
    b->entries = entries;
    b->capacity = capacity;
    b->count = 0;
    b->writeIndex = capacity - 1;
    b->instance->simulator->ClearProfileCounters();
    SIM_SetTraceHook(b->instance, STRACE_OnInstruction, b, 0);
    return 0;
}

void STRACE_OnInstruction(u64 pc, u32 status, const char*, void* context) {
    if (status == STATUS_EXCEPTION_ENTRY) return;
    auto* b = static_cast<TraceBuffer*>(context);
    b->entries[b->writeIndex] = pc;
    b->writeIndex = b->writeIndex == 0 ? b->capacity - 1 : b->writeIndex - 1;
    if (b->count < b->capacity) ++b->count;
}

u32 STRACE_Read(TraceBuffer* b, u32* out, u64 max) {
    const u64 m = max < b->count ? max : b->count;
    for (u64 i = 0; i < m; ++i) {
        u64 j = b->writeIndex + 1 + i;
        if (j >= b->capacity) j -= b->capacity;
        out[i] = static_cast<u32>(b->entries[j]);
    }
    b->count -= m;
    if (b->capacity) b->writeIndex = (b->writeIndex + m) % b->capacity;
    return static_cast<u32>(m);
}

int STRACE_ReadBlock(TraceBuffer* b, u64 address, u64 count, u32 kind, u64* out) {
    return b->instance->simulator->GetInstStats(address, count, kind, out) == count ? 0 : 4;
}

void STRACE_Destroy(TraceBuffer** pb) {
    TraceBuffer* b = *pb;
    if (b->entries) {
        SIM_SetTraceHook(b->instance, nullptr, nullptr, 0);
        UnmapRing(b);
    }
    delete b;
    *pb = nullptr;
}

const char* STRACE_ErrorText(int code) {
    switch (code) {
    case 0: return "Success.";
    case 2: return "Out of memory.";
    case 4: return "Feature not enabled at compile-time.";
    default: return "Unknown error.";
    }
}
