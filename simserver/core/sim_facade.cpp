#include "sim_facade.h"

SimInstance* SIM_CreateInstance(Simulator* sim) {
    if (!sim) return nullptr;
    auto* inst = new SimInstance();
    inst->simulator = sim;
    inst->map = new MemoryMap(sim);
    return inst;
}

void SIM_Destroy(SimInstance* inst) {
    if (!inst) return;
    if (inst->runThread) {
        inst->simulator->RequestPause();
        {
            std::lock_guard<std::mutex> lock(inst->instanceLock);
            inst->simulator->ReleasePause();
            inst->quit = 1;
        }
        inst->wakeup.notify_all();
        inst->runThread->join();
        delete inst->runThread;
        inst->runThread = nullptr;
    }
    if (inst->map) {
        inst->map->Destroy();
        delete inst->map;
        inst->map = nullptr;
    }
    delete inst->simulator;
    delete inst;
}

void SIM_RunThread(SimInstance* inst) {
    std::unique_lock<std::mutex> lock(inst->instanceLock);
    for (;;) {
        // Wait with a predicate: a wake-up given while this thread was running or
        // between two runs is not lost, and spurious wake-ups are absorbed.
        inst->wakeup.wait(lock, [inst] {
            return inst->quit || (inst->running && !inst->simulator->IsPauseRequested());
        });
        if (inst->quit) return;
        inst->map->Finalize();
        inst->simulator->RunUntilHalt();
        if (inst->simulator->haltInfo.code != HALT_NONE) {
            inst->running = 0;
            {
                std::lock_guard<std::mutex> halted(inst->haltMutex);
                ++inst->halts;
            }
            inst->haltSignal.notify_all();
        }
        // Let a waiting server thread take the lock before the next run starts:
        // the predicate above sees its pause request and waits again.
    }
}

void SIM_StartRunThread(SimInstance* inst) {
    inst->simulator->Configure(RUNOPT_POLL_PAUSE, 1);
    inst->runThread = new std::thread(SIM_RunThread, inst);
}

void SIM_Lock(SimInstance* inst) {
    inst->simulator->RequestPause();
    inst->instanceLock.lock();
    inst->simulator->ReleasePause();
}

void SIM_Unlock(SimInstance* inst) {
    // Only a core marked running has a run to go on with: a halted core's run
    // thread is not woken by every register or memory access of a stopped debugger.
    const bool run = inst->running != 0;
    inst->instanceLock.unlock();
    if (run) inst->wakeup.notify_one();
}

void SIM_SetRunning(SimInstance* inst) { inst->running = 1; }
void SIM_ClearRunning(SimInstance* inst) { inst->running = 0; }
bool SIM_IsHalted(SimInstance* inst) { return inst->running == 0; }
u32 SIM_HaltCount(SimInstance* inst) { return inst->halts.load(); }

bool SIM_WaitForHaltAfter(SimInstance* inst, u32 count, u32 timeoutMs) {
    std::unique_lock<std::mutex> lock(inst->haltMutex);
    return inst->haltSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [inst, count] { return inst->halts.load() != count; });
}

void SIM_Run(SimInstance* inst) {
    inst->map->Finalize();
    inst->simulator->RunUntilHalt();
}

u8 SIM_Step(SimInstance* inst) {
    inst->map->Finalize();
    return inst->simulator->StepOnce();
}

void SIM_Reset(SimInstance* inst) {
    inst->map->Finalize();  // the reset reads the vector table through the memory interface
    inst->simulator->WriteRegister(2, 0);
}

int SIM_Configure(SimInstance* inst, u32 kind, u64 value) { return inst->simulator->Configure(kind, value); }
int SIM_AddBreakpoint(SimInstance* inst, u64 address) { return inst->simulator->Configure(RUNOPT_ADD_BREAKPOINT, address); }
int SIM_RemoveBreakpoint(SimInstance* inst, u64 address) {
    return inst->simulator->Configure(RUNOPT_REMOVE_BREAKPOINT, address);
}
int SIM_SetArchProperty(SimInstance* inst, const char* name, int on) { return inst->simulator->SetArchProperty(name, on != 0); }
const PropertyInfo* SIM_GetProperty(SimInstance* inst, u32 index) { return inst->simulator->GetArchProperty(index); }
u32 SIM_GetArchFlags(SimInstance* inst) { return inst->simulator->GetArchFlags(); }

void SIM_SetEntryPoint(SimInstance* inst, u64 address) {
    inst->simulator->entryPointSet = 1;
    inst->simulator->entryPoint = address;
}

void SIM_SetInitialStackPointer(SimInstance* inst, u64 value) {
    inst->simulator->initialSpSet = 1;
    inst->simulator->initialSp = value;
}

void SIM_SetSemihostingHandler(SimInstance* inst, SemihostHandler handler, void* context) {
    inst->simulator->SetSemihostingHandler(handler, context);
}

void SIM_SetTraceHook(SimInstance* inst, TraceHook hook, void* context, int withText) {
    inst->simulator->SetTraceHook(hook, context, withText != 0);
}

int SIM_AddCodeRegion(SimInstance* inst, u64 start, u64 size) {
    return inst->simulator->AddCodeRegion(start, size) ? 0 : -1;
}

u64 SIM_ReadRegister(SimInstance* inst, u32 id) { return inst->simulator->ReadRegisterOrCounter(id); }

void SIM_WriteRegister(SimInstance* inst, u32 id, u64 value) {
    if (id == 2) inst->map->Finalize();
    inst->simulator->WriteRegisterOrCounter(id, value);
}

// Debugger CSR access: quiet, so unknown CSRs read 0 and writes to them are ignored.
int SIM_ReadCSR(SimInstance* inst, u32 csr, u64* value) {
    return inst->simulator->AccessCSR(csr, false, value) ? 0 : -1;
}

int SIM_WriteCSR(SimInstance* inst, u32 csr, u64 value) {
    return inst->simulator->AccessCSR(csr, true, &value) ? 0 : -1;
}

HaltInfo* SIM_GetHaltInfo(SimInstance* inst) { return &inst->simulator->haltInfo; }
const char* SIM_GetHaltReasonText(SimInstance* inst) { return inst->simulator->GetHaltReasonText(); }

int SIM_AddMemorySegment(SimInstance* inst, u64 start, u32 size, u8 flags) { return inst->map->AddSegment(start, size, flags); }

const SimSegmentInfo* SIM_GetMemorySegment(SimInstance* inst, int index) {
    if (index < 0) return nullptr;
    return inst->map->GetSegment(static_cast<u32>(index));
}

int SIM_ReadMemory(SimInstance* inst, u64 address, int size, void* buffer) {
    if (size <= 0) return 0;
    const u32 n = inst->map->Read(address, static_cast<u32>(size), buffer);
    // The core's own registers (an M-profile system space), as a debugger reads them.
    if (n == 0 && inst->simulator->PeekSystemSpace(address, static_cast<u32>(size), static_cast<u8*>(buffer))) return size;
    return static_cast<int>(n);
}

int SIM_WriteMemory(SimInstance* inst, u64 address, int size, const void* buffer) {
    if (size < 0) return 1;
    if (inst->map->Write(address, static_cast<u32>(size), buffer)) return 0;
    // The core's own registers (an M-profile system space), as a debugger writes them.
    return inst->simulator->PokeSystemSpace(address, static_cast<u32>(size), static_cast<const u8*>(buffer)) ? 0 : 1;
}

namespace {

// Argument accesses fault like target loads. Inside a run (the semihosting handler)
// the halt signal must pass through to end the run; outside a run there is no one
// to catch it, so the fault becomes the result -1 with the halt recorded.
template <class F>
int Guarded(SimInstance* inst, F&& f) {
    inst->map->Finalize();
    try {
        return f();
    } catch (const HaltSignal&) {
        if (inst->simulator->executing) throw;
        return -1;
    }
}

}  // namespace

int SIM_ReadIntArg(SimInstance* inst, u64* c, int align, u64* out) {
    return Guarded(inst, [&] { return inst->map->ReadArgument(c, align, out, 4); });
}
int SIM_ReadLongArg(SimInstance* inst, u64* c, int align, u64* out) {
    return Guarded(inst, [&] { return inst->map->ReadArgument(c, align, out, 5); });
}
int SIM_ReadDoubleArg(SimInstance* inst, u64* c, int align, u64* out) {
    return Guarded(inst, [&] { return inst->map->ReadArgument(c, align, out, 6); });
}
int SIM_ReadPointerArg(SimInstance* inst, u64* c, int align, u64* out) {
    return Guarded(inst, [&] { return inst->map->ReadArgument(c, align, out, 7); });
}
int SIM_ReadWordArgAsInt(SimInstance* inst, u64* c, int keepWidth, u64* out) {
    return Guarded(inst, [&] { return inst->map->ReadArgumentAsInt(c, keepWidth, out); });
}
int SIM_WritePointerArg(SimInstance* inst, u64* c, int align, u64 value) {
    return Guarded(inst, [&] { return inst->map->WriteArgument(c, align, value, 7); });
}
int SIM_WritePointerArgAt(SimInstance* inst, u64* c, u64 value) {
    return Guarded(inst, [&] { return inst->map->WriteArgument(c, 0, value, 7); });
}
