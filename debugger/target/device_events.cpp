/*
 * Carries events from the threads that work with the target to listeners in the GUI thread. A
 * notification function puts a type and two 64-bit values into a fixed ring; DrainEvents takes
 * them out in order and DispatchEvent turns them into listener calls. Finished jobs travel as
 * pointers and are given back with FinishJob after delivery, while texts travel as indexes into a
 * shared pool. Writers and readers use separate mutexes and meet only in a slot's type. The
 * listener list has no lock and belongs to the GUI thread.
 */
#include "device_events.h"

#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_regs.h"
#include "device.h"

namespace {

// One ring slot. The type is the publication mark: stored last with release
// order by the writer, cleared last by the reader after copying the record.
struct EventSlot {
    std::atomic<uint32_t> type{0};
    uint64_t a = 0;
    uint64_t b = 0;
};

// Full and empty are read from the slots, not by comparing positions: a used slot at wp means the
// ring is full, a free slot at rp means it is empty. Every slot can therefore be used, and a post
// does not wait for a reader.
struct EventState {
    EventSlot ring[kEventRingSlots];
    std::mutex writerMutex;
    std::mutex readerMutex;
    uint32_t wp = 0;  // guarded by writerMutex
    uint32_t rp = 0;  // guarded by readerMutex
    std::mutex textMutex;
    char texts[kEventTextPoolSize][kEventTextMax + 1] = {};
    uint32_t textPos = 0;  // guarded by textMutex
    // Events refused because the ring was full, counted since the last Reset.
    std::atomic<uint64_t> dropped{0};
    std::atomic<void (*)()> wakeGui{nullptr};
    std::atomic<std::thread::id> guiThread{};
    // Listener list: GUI thread only.
    std::vector<CDeviceEventListener*> listeners;
    // Neither this pointer nor dataManager owns its object. While set, each receives certain jobs
    // in place of the whole list (see DeliverEvent), and the listener's destructor clears them.
    CDeviceEventListener* mainWindow = nullptr;
    CDeviceEventListener* dataManager = nullptr;
    std::atomic<bool> programOpen{false};
    // A halt at one of these two addresses can go to the main window alone. They hold all ones
    // until SetStopAddresses is called.
    std::atomic<uint64_t> stopAddr[2] = {~0ull, ~0ull};
};

// Never deleted, so a listener destroyed late in process exit, or a thread that still posts, finds
// valid state.
EventState& State() {
    static auto* state = new EventState;  // lives for the whole process
    return *state;
}

}  // namespace

namespace CDeviceEventWorker {

// Returns 0, or -1 when the ring is full; it does not wait for space. The type must not be 0: that
// marks a free slot, so the reader would stop there and not reach the records behind it.
int PostEvent(uint32_t type, uint64_t a, uint64_t b) {
    EventState& s = State();
    // The job is read before its record is published: once published, the
    // GUI thread may deliver and free it at any moment.
    if (type == EV_JOB_PROCESSED) {
        CDevice* dev = CDevice::Instance();
        if (dev) dev->OnJobEventPosted(reinterpret_cast<DEVICE_JOB*>(a)->Id);
    }
    {
        std::lock_guard<std::mutex> guard(s.writerMutex);
        EventSlot& slot = s.ring[s.wp];
        // The acquire pairs with the release in TakeEvent: seeing 0 here means that the reader has
        // finished with a and b, so they may be overwritten.
        if (slot.type.load(std::memory_order_acquire) != 0) {
            s.dropped.fetch_add(1);
            std::fprintf(stderr, "TargetToGUI event queue full. job not inserted\n");
            return -1;
        }
        // The values go in before the type. A reader that sees the type with acquire order then
        // also sees both values.
        slot.a = a;
        slot.b = b;
        slot.type.store(type, std::memory_order_release);
        s.wp = (s.wp + 1) % kEventRingSlots;
    }
    // Called after the writer mutex is released, so the callback may itself post without deadlock.
    // The local copy keeps the pointer valid for the call even if another thread clears it in
    // between.
    if (auto wake = s.wakeGui.load()) wake();
    return 0;
}

// Removes the oldest record. An empty ring gives a record of type 0, which DrainEvents takes as
// the end.
TARGET_TO_GUI_EVENT TakeEvent() {
    EventState& s = State();
    std::lock_guard<std::mutex> guard(s.readerMutex);
    EventSlot& slot = s.ring[s.rp];
    const uint32_t type = slot.type.load(std::memory_order_acquire);
    if (type == 0) return {};
    // Copied before the type is cleared, because from that store on a writer may refill the slot.
    TARGET_TO_GUI_EVENT ev{type, slot.a, slot.b};
    slot.a = slot.b = 0;
    slot.type.store(0, std::memory_order_release);
    s.rp = (s.rp + 1) % kEventRingSlots;
    return ev;
}

// The returned index travels in the event's first value. Entries are handed out in turn, so a text
// stays readable until kEventTextPoolSize further ones have been stored. A null text is stored as
// empty, and one longer than kEventTextMax is cut.
uint32_t StoreEventText(const char* text) {
    EventState& s = State();
    std::lock_guard<std::mutex> guard(s.textMutex);
    const uint32_t idx = s.textPos;
    s.textPos = (s.textPos + 1) % kEventTextPoolSize;
    std::snprintf(s.texts[idx], sizeof s.texts[idx], "%s", text ? text : "");
    return idx;
}

// Returns a copy made under the lock, so a writer that reuses the entry later cannot change it.
// The modulo keeps any index inside the pool.
std::string GetEventText(uint32_t index) {
    EventState& s = State();
    std::lock_guard<std::mutex> guard(s.textMutex);
    return s.texts[index % kEventTextPoolSize];
}

// Tells whether a job's result has been overtaken and should not reach the listeners. A null job
// or a type from HT_LAST upwards counts as obsolete; without a device nothing can be compared and
// a valid job is kept.
bool IsJobEventObsolete(DEVICE_JOB* job) {
    if (!job || job->Type >= HT_LAST) return true;
    CDevice* dev = CDevice::Instance();
    if (!dev) return false;
    const uint32_t t = job->Type;
    if (t == HT_CONNECT && job->Arg0 == 3) return true;
    if (t == HT_RESET && job->Arg0 == 4) return true;
    if (t == HT_HALT) {
        // On a live connection whose halt is not confirmed, an old halt result no longer describes
        // the target.
        if (dev->connected.load() && !dev->haltConfirmed.load()) return true;
        if (job->Result1 == HALT_FIRST_AFTER_CONNECT) return true;
        // A halt is current only while its PC is still the device's: a job with 0x8000 is dropped
        // once ValidPC() gives 0x8004.
        return job->Result0 != dev->ValidPC();
    }
    if (IsStepJobType(t)) {
        if (dev->connected.load() && !dev->haltConfirmed.load()) return true;
        if (job->Result0 != dev->ValidPC()) return true;
        // While a source step is in progress, the single steps it is made of are not reported.
        if (dev->srcStepInProgress.load()) return true;
        // A later step result among the next records makes this one stale.
        EventState& s = State();
        // Keeps records from being taken, and their jobs from being finished, while they are
        // inspected. The mutex is not recursive, so this function must not be called with it held;
        // TakeEvent has released it before dispatch begins.
        std::lock_guard<std::mutex> guard(s.readerMutex);
        // TakeEvent has already moved rp past the current record, so the scan starts at the one
        // after it. Ten slots are looked at, whatever they hold: with two step results close
        // together only the later one is delivered, while one eleven places on goes unseen.
        for (uint32_t i = 0; i < 10; ++i) {
            EventSlot& slot = s.ring[(s.rp + i) % kEventRingSlots];
            if (slot.type.load(std::memory_order_acquire) != EV_JOB_PROCESSED) continue;
            auto* other = reinterpret_cast<DEVICE_JOB*>(slot.a);
            if (other && other != job && (other->Type == HT_ANY_STEP || IsStepJobType(other->Type))) return true;
        }
    }
    return false;
}

// Checks the job, drops stale results, then chooses between one special receiver and all
// listeners. It does not give the job back on any path; DispatchEvent does that after the return.
void DeliverEvent(DEVICE_JOB* job) {
    CDevice* dev = CDevice::Instance();
    if (!dev || dev->ValidateJob(job) != 1) return;
    if (IsJobEventObsolete(job)) {
        std::fprintf(stderr, "Skipping job event %s\n", GetJobName(job->Type));
        return;
    }
    EventState& s = State();
    const auto listeners = s.listeners;  // listeners may unregister during a call
    // A reset with Arg0 of 3 goes to the main window alone, which gets the reset and the
    // after-reset callback directly one after the other.
    if (job->Type == HT_RESET && job->Arg0 == 3 && s.mainWindow) {
        auto pc = job->Result0;
        auto mode = RESET_MODES(job->Arg0);
        if (job->Failed) {
            s.mainWindow->OnDeviceResetFailed(pc, mode);
            s.mainWindow->AfterDeviceResetFailed(pc, mode);
        } else {
            s.mainWindow->OnDeviceResetDone(pc, mode);
            s.mainWindow->AfterDeviceResetDone(pc, mode);
        }
        return;
    }
    // Needs both the halt reason value 3 and a PC equal to one of the stop addresses; any other
    // halt goes on to the full list.
    if (job->Type == HT_HALT && job->Result1 == 3 && s.mainWindow &&
        (job->Result0 == s.stopAddr[0].load() || job->Result0 == s.stopAddr[1].load())) {
        if (job->Failed) s.mainWindow->OnDeviceHaltFailed();
        else s.mainWindow->OnDeviceHaltDone(job->Result0, HALT_REASONS(job->Result1));
        return;
    }
    // Read results go only to the data manager while one is set. Without one they reach every
    // listener.
    if ((job->Type == HT_READ_REGS || job->Type == HT_READ_MEM) && s.dataManager) {
        s.dataManager->OnDeviceJobProcessed(job);
        return;
    }
    for (CDeviceEventListener* l : listeners) l->OnDeviceJobProcessed(job);
    if ((job->Flags & JOB_FLAG_DELIVER_AS_RESET_DONE) && job->Type == HT_RESET) {
        // A flagged reset is announced twice. The second round uses a copy with the type
        // HT_AFTER_RESET, so all listeners have handled the reset before the first sees the
        // after-reset, and the original job keeps its type and flags.
        DEVICE_JOB copy = *job;
        copy.Type = HT_AFTER_RESET;
        copy.Flags &= ~JOB_FLAG_DELIVER_AS_RESET_DONE;
        for (CDeviceEventListener* l : listeners) l->OnDeviceJobProcessed(&copy);
    }
}

// Passes the job to all listeners without the validity check, the stale check or the special
// receivers of DeliverEvent, and leaves finishing the job to the caller.
void DeliverFinishedJob(DEVICE_JOB* job) {
    const auto listeners = State().listeners;
    for (CDeviceEventListener* l : listeners) l->OnDeviceJobProcessed(job);
}

void DispatchEvent(const TARGET_TO_GUI_EVENT& ev) {
    EventState& s = State();
    if (ev.type == EV_JOB_PROCESSED) {
        auto* job = reinterpret_cast<DEVICE_JOB*>(ev.a);
        DeliverEvent(job);
        // Runs even if DeliverEvent skipped the job, since its slot would otherwise stay occupied.
        // The pointer must not be used after this.
        if (CDevice* dev = CDevice::Instance()) dev->FinishJob(job);
        return;
    }
    const auto listeners = s.listeners;
    // Texts are copied out of the pool: writers may reuse the entry meanwhile.
    const bool hasText = ev.type == EV_LOG_MSG || ev.type == EV_SET_STATUS_MSG || ev.type == EV_SET_PROGRESS_MSG;
    // Fetched once for all listeners. The pointer handed to the callbacks belongs to this local
    // string, so a listener that needs the text later must copy it.
    const std::string text = hasText ? GetEventText(uint32_t(ev.a)) : std::string();
    for (CDeviceEventListener* l : listeners) {
        switch (ev.type) {
        case EV_EVAL_BP_CONDITION: l->OnDeviceEvalBPCondition(ev.a); break;
        case EV_CONFIG_PARAM_CHANGED: l->OnDeviceConfigParamChanged(int(ev.a), int(ev.b)); break;
        case EV_HW_CAPABILITY_CHANGED: l->OnDeviceHWCapabilityChanged(int(ev.a), int(ev.b)); break;
        case EV_CONNECTION_LOST: l->OnDeviceConnectionLost(); break;
        case EV_ABOUT_TO_DISCONNECT: l->OnDeviceAboutToDisconnect(); break;
        case EV_ABOUT_TO_RESUME: l->OnDeviceAboutToResume(RESUME_MODES(ev.a)); break;
        case EV_ABOUT_TO_STEP: l->OnDeviceAboutToStep(); break;
        case EV_ENDIANESS_CHANGED: l->OnDeviceEndianessChanged(int(ev.a), int(ev.b)); break;
        case EV_LOG_MSG: l->OnDeviceLogMsg(text.c_str(), MSG_FLAGS(ev.b)); break;
        case EV_SET_STATUS_MSG: l->OnDeviceSetStatusMsg(text.c_str()); break;
        case EV_SET_PROGRESS_MSG: l->OnDeviceSetProgressMsg(text.c_str()); break;
        case EV_START_PROGRESS: l->OnDeviceStartProgress(int(ev.a), int(ev.b)); break;
        case EV_END_PROGRESS: l->OnDeviceEndProgress(); break;
        case EV_SET_PROGRESS_VALUE: l->OnDeviceSetProgressValue(int(ev.a)); break;
        case EV_SEMIHOSTING_REQUEST: l->OnDeviceSemihostingRequest(ev.a, ev.b); break;
        default: break;
        }
    }
}

// Handles at most ten records and returns how many were taken, skipped jobs included.
// CDeviceEventTimer stops on 0: with 25 records waiting its ticks take 10, 10 and 5, and the
// fourth finds none.
int DrainEvents() {
    int taken = 0;
    for (; taken < 10; ++taken) {
        const TARGET_TO_GUI_EVENT ev = TakeEvent();
        if (ev.type == 0) break;
        DispatchEvent(ev);
    }
    return taken;
}

// One slot is enough to look at: records are written in ring order, so a free slot at rp means
// that nothing waits behind it.
bool HasPendingEvents() {
    EventState& s = State();
    std::lock_guard<std::mutex> guard(s.readerMutex);
    return s.ring[s.rp].type.load(std::memory_order_acquire) != 0;
}

// Empties the ring and restarts both positions, the text pool and the drop counter; waiting
// records are discarded undelivered. Listeners, the wake function and the program state are kept.
void Reset() {
    EventState& s = State();
    // Takes both mutexes together, which excludes posting and taking alike and avoids a deadlock
    // over their order.
    std::scoped_lock guard(s.writerMutex, s.readerMutex);
    for (EventSlot& slot : s.ring) {
        slot.a = slot.b = 0;
        slot.type.store(0);
    }
    s.wp = s.rp = 0;
    std::lock_guard<std::mutex> textGuard(s.textMutex);
    s.textPos = 0;
    s.dropped = 0;
}

// The function runs on whichever thread posts, so it has to be callable from any of them. Null
// switches waking off.
void SetWakeGuiFunc(void (*wake)()) { State().wakeGui.store(wake); }
// Records the calling thread, so it must be called from the GUI thread itself.
void SetGuiThread() { State().guiThread.store(std::this_thread::get_id()); }
// False until SetGuiThread has run, because a default thread id equals that of no running thread.
bool IsGuiThread() { return State().guiThread.load() == std::this_thread::get_id(); }
uint64_t DroppedEvents() { return State().dropped.load(); }
void SetMainWindowListener(CDeviceEventListener* listener) { State().mainWindow = listener; }
void SetProgramFileOpen(bool open) { State().programOpen.store(open); }
bool IsProgramFileOpen() { return State().programOpen.load(); }
void SetStopAddresses(uint64_t a, uint64_t b) {
    State().stopAddr[0].store(a);
    State().stopAddr[1].store(b);
}
void SetDataManagerListener(CDeviceEventListener* listener) { State().dataManager = listener; }

}  // namespace CDeviceEventWorker

// ---- listeners ----------------------------------------------------------------

CDeviceEventListener::CDeviceEventListener() { State().listeners.push_back(this); }

// Must run in the GUI thread, since the list has no lock. Clearing the two special roles lets
// DeliverEvent fall back to the general list.
CDeviceEventListener::~CDeviceEventListener() {
    auto& l = State().listeners;
    for (auto it = l.begin(); it != l.end(); ++it)
        if (*it == this) {
            l.erase(it);
            break;
        }
    if (State().mainWindow == this) State().mainWindow = nullptr;
    if (State().dataManager == this) State().dataManager = nullptr;
}

// Unpacks a job into the Done or Failed callback of its type, then sends the broader change
// callbacks. A subclass can override it to see the raw job. Pointers passed on come from the job,
// which is finished after delivery, so data needed later must be copied.
void CDeviceEventListener::OnDeviceJobProcessed(DEVICE_JOB* j) {
    const bool ok = j->Failed == 0;
    auto* d0 = static_cast<char*>(j->pDyn0);
    auto* d1 = static_cast<char*>(j->pDyn1);
    auto* d2 = static_cast<char*>(j->pDyn2);
    const uint32_t t = j->Type;
    // Sent ahead of the specific callback and regardless of the job's outcome, but only while a
    // program file is open. The argument tells register writes from the other types listed.
    if (CDeviceEventWorker::IsProgramFileOpen() &&
        (t == 28 || t == 30 || t == 32 || t == 36 || t == 37 || t == 39 || t == 40))
        OnDeviceWriteAccess(t == HT_WRITE_REGS || t == HT_WRITE_SYS_REG);
    // The 32-bit forms serve counts, indexes and modes. Addresses are passed as the full j->Arg0,
    // because 0x100000000 would become 0 here.
    const U32 a0 = U32(j->Arg0), a1 = U32(j->Arg1);
    switch (t) {
    case HT_CONNECT: ok ? OnDeviceConnectDone(CONNECT_MODES(a0)) : OnDeviceConnectFailed(CONNECT_MODES(a0)); break;
    case HT_DISCONNECT: ok ? OnDeviceDisconnectDone() : OnDeviceDisconnectFailed(); break;
    case HT_RESET:
        ok ? OnDeviceResetDone(j->Result0, RESET_MODES(a0)) : OnDeviceResetFailed(j->Result0, RESET_MODES(a0));
        break;
    case HT_AFTER_RESET:
        ok ? AfterDeviceResetDone(j->Result0, RESET_MODES(a0)) : AfterDeviceResetFailed(j->Result0, RESET_MODES(a0));
        break;
    case HT_HALT: ok ? OnDeviceHaltDone(j->Result0, HALT_REASONS(j->Result1)) : OnDeviceHaltFailed(); break;
    case HT_CONTINUE: ok ? OnDeviceResumeDone(RESUME_MODES(a0)) : OnDeviceResumeFailed(RESUME_MODES(a0)); break;
    case HT_STEP_INST: ok ? OnDeviceStepInstDone(j->Result0) : OnDeviceStepInstFailed(j->Result0); break;
    case HT_STEP_INTO: ok ? OnDeviceStepIntoDone(j->Result0) : OnDeviceStepIntoFailed(j->Result0); break;
    case HT_STEP_OVER: ok ? OnDeviceStepOverDone(j->Result0) : OnDeviceStepOverFailed(j->Result0); break;
    case HT_STEP_OUT: ok ? OnDeviceStepOutDone(j->Result0) : OnDeviceStepOutFailed(j->Result0); break;
    case HT_EXEC_HOLVEX_CMD: ok ? OnDeviceExecHolvexCmdDone(d0) : OnDeviceExecHolvexCmdFailed(d0, d1); break;
    case HT_EXEC_HOLVEX_SCRIPT_FUNC:
        ok ? OnDeviceExecHolvexScriptFuncDone(d0, I64(j->Result1)) : OnDeviceExecHolvexScriptFuncFailed(d0);
        break;
    case HT_SET_BP: ok ? OnDeviceSetBPDone(j->Arg0) : OnDeviceSetBPFailed(j->Arg0); break;
    case HT_SET_BPS:
        ok ? OnDeviceSetBPsDone(a0, reinterpret_cast<U64*>(d0)) : OnDeviceSetBPsFailed(a0, reinterpret_cast<U64*>(d0));
        break;
    case HT_CLEAR_BP: ok ? OnDeviceClearBPDone(j->Arg0) : OnDeviceClearBPFailed(j->Arg0); break;
    case HT_CLEAR_BPS:
        ok ? OnDeviceClearBPsDone(a0, reinterpret_cast<U64*>(d0))
           : OnDeviceClearBPsFailed(a0, reinterpret_cast<U64*>(d0));
        break;
    case HT_CLEAR_ALL_BPS: ok ? OnDeviceClearAllBPsDone() : OnDeviceClearAllBPsFailed(); break;
    case HT_RESET_BPS: ok ? OnDeviceResetBPsDone() : OnDeviceResetBPsFailed(); break;
    case HT_SET_WPS:
        ok ? OnDeviceSetWPsDone(a0, reinterpret_cast<WP*>(d0)) : OnDeviceSetWPsFailed(a0, reinterpret_cast<WP*>(d0));
        break;
    case HT_CLEAR_WPS:
        ok ? OnDeviceClearWPsDone(a0, reinterpret_cast<WP*>(d0))
           : OnDeviceClearWPsFailed(a0, reinterpret_cast<WP*>(d0));
        break;
    case HT_CLEAR_ALL_WPS: ok ? OnDeviceClearAllWPsDone() : OnDeviceClearAllWPsFailed(); break;
    case HT_RESET_TPS: ok ? OnDeviceResetTPsDone() : OnDeviceResetTPsFailed(); break;
    case HT_WRITE_VECTOR_CATCH: ok ? OnDeviceWriteVectorCatchDone(a0) : OnDeviceWriteVectorCatchFailed(a0); break;
    case HT_READ_REGS:
        ok ? OnDeviceReadRegsDone(a0, reinterpret_cast<U32*>(d0), reinterpret_cast<U64*>(d1), reinterpret_cast<U8*>(d2))
           : OnDeviceReadRegsFailed(a0, reinterpret_cast<U32*>(d0));
        break;
    case HT_WRITE_REGS:
        ok ? OnDeviceWriteRegsDone(a0, reinterpret_cast<U32*>(d0), reinterpret_cast<U64*>(d1))
           : OnDeviceWriteRegsFailed(a0, reinterpret_cast<U32*>(d0), reinterpret_cast<U64*>(d1));
        break;
    case HT_READ_SYS_REG: ok ? OnDeviceReadSysRegDone(d0, j->Result0) : OnDeviceReadSysRegFailed(d0); break;
    case HT_WRITE_SYS_REG: ok ? OnDeviceWriteSysRegDone(d0, j->Arg0) : OnDeviceWriteSysRegFailed(d0); break;
    case HT_BEGIN_DOWNLOAD: ok ? OnDeviceBeginDownloadDone() : OnDeviceBeginDownloadFailed(); break;
    case HT_END_DOWNLOAD:
        ok ? OnDeviceEndDownloadDone(d0, DOWNLOAD_MODES(a0))
           : OnDeviceEndDownloadFailed(d0, DOWNLOAD_MODES(a0), int(I64(j->Result0)));
        break;
    case HT_READ_MEM:
        ok ? OnDeviceReadMemDone(j->Arg0, a1, d2, reinterpret_cast<U8*>(d0), reinterpret_cast<U8*>(d1))
           : OnDeviceReadMemFailed(j->Arg0, a1, d2);
        break;
    case HT_WRITE_MEM:
        ok ? OnDeviceWriteMemDone(j->Arg0, a1, reinterpret_cast<U8*>(d0))
           : OnDeviceWriteMemFailed(j->Arg0, a1, reinterpret_cast<U8*>(d0));
        break;
    case HT_WRITE_MEM_MULTIPLE:
        ok ? OnDeviceWriteMemMultipleDone(a0, reinterpret_cast<U64*>(d0), reinterpret_cast<U8*>(d1))
           : OnDeviceWriteMemMultipleFailed(a0, reinterpret_cast<U64*>(d0), reinterpret_cast<U8*>(d1));
        break;
    case HT_ERASE_CHIP: ok ? OnDeviceEraseChipDone() : OnDeviceEraseChipFailed(); break;
    case HT_CONFIGURE: ok ? OnDeviceConfigureDone(d0) : OnDeviceConfigureFailed(d0); break;
    case HT_SET_CONFIG_PARAM:
        // A set pDyn0 selects the text overloads; a null one means that the value is the integer
        // in Arg1.
        if (j->pDyn0)
            ok ? OnDeviceSetConfigParamDone(int(a0), d0) : OnDeviceSetConfigParamFailed(int(a0), d0);
        else
            ok ? OnDeviceSetConfigParamDone(int(a0), int(a1)) : OnDeviceSetConfigParamFailed(int(a0), int(a1));
        break;
    case HT_GET_DEVICE_INFO: ok ? OnDeviceGetDeviceInfoDone(d0, j->Result1) : OnDeviceGetDeviceInfoFailed(d0); break;
    case HT_MEASURE_CORE_SPEED: ok ? OnDeviceMeasureCoreSpeedDone(j->Result0) : OnDeviceMeasureCoreSpeedFailed(); break;
    case HT_SET_EXEC_STATE:
        ok ? OnDeviceSetExecStateDone(j->Arg0, U8(j->Arg1), j->Arg2, U8(j->Arg3))
           : OnDeviceSetExecStateFailed(j->Arg0, U8(j->Arg1), j->Arg2, U8(j->Arg3));
        break;
    case HT_RESET_EXEC_STATE: ok ? OnDeviceResetExecStateDone() : OnDeviceResetExecStateFailed(); break;
    // Instruction trace and the streaming channels.
    case HT_START_SIMPLE_TRACE: ok ? OnDeviceStartInstTraceDone() : OnDeviceStartInstTraceFailed(); break;
    case HT_STOP_SIMPLE_TRACE: ok ? OnDeviceStopInstTraceDone() : OnDeviceStopInstTraceFailed(); break;
    case HT_FLUSH_STRACE_BUFFER: ok ? OnDeviceFlushInstTraceDone() : OnDeviceFlushInstTraceFailed(); break;
    case HT_READ_INST_STATS:
        ok ? OnDeviceReadInstStatsDone(a0, reinterpret_cast<U64*>(d0), j->Result0, j->Result1, j->Result2, d1, d2)
           : OnDeviceReadInstStatsFailed(a0, reinterpret_cast<U64*>(d0));
        break;
    case HT_READ_SIMPLE_TRACE:
        ok ? OnDeviceReadInstTraceDone(a0, j->Result0, j->Result1, j->Result2, reinterpret_cast<U64*>(d0), d1, j->Result3)
           : OnDeviceReadInstTraceFailed(a0);
        break;
    case HT_START_SWO:
        ok ? OnDeviceStartSWODone(a0, a1, U32(j->Arg2)) : OnDeviceStartSWOFailed(a0, a1, U32(j->Arg2));
        break;
    case HT_STOP_SWO: ok ? OnDeviceStopSWODone(a0) : OnDeviceStopSWOFailed(a0); break;
    case HT_READ_SWO_PORT_DATA:
        ok ? OnDeviceReadSWODone(a0, a1, j->Result0, reinterpret_cast<U8*>(d0)) : OnDeviceReadSWOFailed(a0, a1);
        break;
    case HT_SWO_GET_COMPAT_SPEEDS:
        ok ? OnDeviceGetSWOSpeedsDone(a0, a1, reinterpret_cast<U32*>(d0))
           : OnDeviceGetSWOSpeedsFailed(a0, a1, reinterpret_cast<U32*>(d0));
        break;
    case HT_START_HSS:
        ok ? OnDeviceStartHSSDone(a0, reinterpret_cast<U64*>(d0), a1, int(a1))
           : OnDeviceStartHSSFailed(a0, reinterpret_cast<U64*>(d0), a1, int(a1));
        break;
    case HT_STOP_HSS: ok ? OnDeviceStopHSSDone() : OnDeviceStopHSSFailed(); break;
    case HT_READ_HSS: ok ? OnDeviceReadHSSDone(a0, j->Result0, reinterpret_cast<U8*>(d0)) : OnDeviceReadHSSFailed(a0); break;
    case HT_START_POWER_TRACE:
        // Success passes on the value from Result1, while failure repeats the requested one from
        // Arg1.
        ok ? OnDeviceStartPowerTraceDone(a0, j->Result1, U32(j->Arg2), U32(j->Arg3))
           : OnDeviceStartPowerTraceFailed(a0, a1, U32(j->Arg2), U32(j->Arg3));
        break;
    case HT_STOP_POWER_TRACE: ok ? OnDeviceStopPowerTraceDone() : OnDeviceStopPowerTraceFailed(); break;
    case HT_READ_POWER_TRACE:
        ok ? OnDeviceReadPowerTraceDone(a0, j->Result0, reinterpret_cast<U64*>(d0)) : OnDeviceReadPowerTraceFailed(a0);
        break;
    case HT_FLUSH_POWER_TRACE: ok ? OnDeviceFlushPowerTraceDone() : OnDeviceFlushPowerTraceFailed(); break;
    case HT_START_DCX: ok ? OnDeviceStartDCXDone() : OnDeviceStartDCXFailed(); break;
    case HT_STOP_DCX: ok ? OnDeviceStopDCXDone() : OnDeviceStopDCXFailed(); break;
    case HT_WRITE_DCX:
        ok ? OnDeviceWriteDCXDone(a0, a1, reinterpret_cast<U8*>(d0))
           : OnDeviceWriteDCXFailed(a0, a1, j->Result1, reinterpret_cast<U8*>(d0));
        break;
    case HT_READ_DCX: ok ? OnDeviceReadDCXDone(a0, a1, j->Result0, reinterpret_cast<U8*>(d0)) : OnDeviceReadDCXFailed(a0, a1); break;
    // A type without a case gets no callback of its own, but the checks below still apply to it.
    default: break;
    }
    // Follows the specific step callback and comes for failed steps as well, so a listener can
    // handle all step kinds in one place.
    if (IsStepJobType(t)) OnDeviceStepped(j->Result0);
    // These range tests rely on the job type numbers: whatever lies between the first and last
    // constant counts as a change, so a new type placed inside a range triggers the callback too.
    // They ignore the outcome of the job.
    if (t >= HT_SET_BP && t <= HT_CLEAR_ALL_BPS) OnDeviceBPStateChanged();
    if (t >= HT_SET_WPS && t <= HT_CLEAR_ALL_WPS) OnDeviceWPStateChanged();
    if (t >= HT_SET_TPS && t <= HT_CLEAR_ALL_TPS) OnDeviceTPStateChanged();
    if (t == HT_WRITE_REGS && d0 && d1 && CDeviceEventWorker::IsProgramFileOpen()) {
        // The core's own PC index (15 on ARM, not on RISC-V): the windows follow a written PC.
        const int pcIdx = CORE_GetInfo().pcRegIndex;
        // Only the first register of the job is compared. With a PC index of 15, d0[0] of 15 and
        // d1[0] of 0x8000 lead to OnDeviceHaltDone(0x8000, HALT_PC_WRITTEN). The test for a
        // negative index keeps -1 from being compared as 0xFFFFFFFF.
        if (pcIdx >= 0 && reinterpret_cast<U32*>(d0)[0] == U32(pcIdx))
            OnDeviceHaltDone(reinterpret_cast<U64*>(d1)[0], HALT_PC_WRITTEN);
    }
}

// ---- notification functions -----------------------------------------------------

namespace DeviceToGuiApi {

using CDeviceEventWorker::PostEvent;

// After a successful post the job belongs to the GUI side, which may already have finished it, so
// the caller must not touch it again. A job that fails validation is not posted and the validation
// result is returned.
int NotifyJobProcessed(DEVICE_JOB* job) {
    CDevice* dev = CDevice::Instance();
    const int v = dev ? dev->ValidateJob(job) : 0;
    if (v != 1) return v;
    const int r = PostEvent(EV_JOB_PROCESSED, reinterpret_cast<uint64_t>(job), 0);
    if (r == -1) dev->FinishJob(job);  // the event is lost; its slot must not stay occupied
    return r;
}

// In the GUI thread the listeners have run by the time this returns, ahead of any records still in
// the ring. From another thread the event is only queued: the yield gives the GUI a chance to run
// but does not wait for it.
static int DispatchOrPost(uint32_t type, uint64_t a) {
    if (CDeviceEventWorker::IsGuiThread()) {
        CDeviceEventWorker::DispatchEvent({type, a, 0});
        return 0;
    }
    const int r = PostEvent(type, a, 0);
    std::this_thread::yield();
    return r;
}

int NotifyEvalBPCondition(U64 pc) { return PostEvent(EV_EVAL_BP_CONDITION, pc, 0); }
// A negative value survives the trip: -1 is widened to 64 one bits, and the int cast in
// DispatchEvent turns it back into -1.
int NotifyConfigParamChanged(int param, int value) {
    return PostEvent(EV_CONFIG_PARAM_CHANGED, uint64_t(param), uint64_t(value));
}
int NotifyHWCapabilityChanged(int index, int value) {
    return PostEvent(EV_HW_CAPABILITY_CHANGED, uint64_t(index), uint64_t(value));
}
int NotifyConnectionLost() { return PostEvent(EV_CONNECTION_LOST, 0, 0); }
int NotifyAboutToDisconnect() { return DispatchOrPost(EV_ABOUT_TO_DISCONNECT, 0); }
int NotifyAboutToResume(RESUME_MODES mode) { return DispatchOrPost(EV_ABOUT_TO_RESUME, uint64_t(mode)); }
int NotifyAboutToStep() { return DispatchOrPost(EV_ABOUT_TO_STEP, 0); }
int NotifyEndianessChanged(int prevData, int prevCode) {
    return PostEvent(EV_ENDIANESS_CHANGED, uint64_t(prevData), uint64_t(prevCode));
}
// The text is copied into the pool before its index is posted, so the caller may reuse its buffer
// at once. The flags travel as the event's second value.
int NotifyLogMsg(const char* text, MSG_FLAGS flags) {
    return PostEvent(EV_LOG_MSG, CDeviceEventWorker::StoreEventText(text), flags);
}
int NotifySetStatusMsg(const char* text) {
    return PostEvent(EV_SET_STATUS_MSG, CDeviceEventWorker::StoreEventText(text), 0);
}
int NotifySetProgressMsg(const char* text) {
    return PostEvent(EV_SET_PROGRESS_MSG, CDeviceEventWorker::StoreEventText(text), 0);
}
int NotifyStartProgress(int a, int b) { return PostEvent(EV_START_PROGRESS, uint64_t(a), uint64_t(b)); }
int NotifyEndProgress() { return PostEvent(EV_END_PROGRESS, 0, 0); }
int NotifySetProgressValue(int value) { return PostEvent(EV_SET_PROGRESS_VALUE, uint64_t(value), 0); }
int NotifySemihostingRequest(U64 request, U64 arg) { return PostEvent(EV_SEMIHOSTING_REQUEST, request, arg); }

}  // namespace DeviceToGuiApi
