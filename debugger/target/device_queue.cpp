// The device job queue: three priority rings, scheduling, the worker's batch
// step, the dispatcher and the synchronous waits.
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core_regs.h"
#include "device.h"
#include "device_events.h"
#include "hostif.h"
#include "sys_time.h"

namespace {

// A position past the end maps to the last slot, so indexing with it stays in the ring and the
// usual "+ 1, modulo kJobRingSlots" after it gives slot 0.
uint32_t ClampPos(uint32_t p) { return p > kJobRingSlots - 1 ? kJobRingSlots - 1 : p; }


}  // namespace

// A slot is free when each byte of its record is zero, which is why FinishJob clears the whole
// record. Null counts as not empty, so a caller that looks for a free slot refuses a null one.
bool CDevice::IsJobEmpty(const DEVICE_JOB* job) {
    if (!job) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(job);
    for (size_t i = 0; i < sizeof(DEVICE_JOB); ++i)
        if (b[i]) return false;
    return true;
}

// The rings lie one after another in a single array: slot 5 of ring 1 is element kJobRingSlots +
// 5. An index out of range gives null. The bound is kJobRings, while scheduling itself stops at
// kUsedJobRings.
DEVICE_JOB* CDevice::GetJobSlot(uint32_t prio, uint32_t index) {
    if (prio >= uint32_t(kJobRings) || index >= kJobRingSlots) return nullptr;
    return &m_rings[size_t(prio) * kJobRingSlots + index];
}

// Compares addresses as integers, since ordering pointers into different arrays is unspecified.
// The remainder test rejects an address that lies inside a record instead of at its start.
bool CDevice::IsRingSlot(const DEVICE_JOB* job) const {
    auto inRing = [job](const DEVICE_JOB* base, size_t n) {
        auto p = reinterpret_cast<uintptr_t>(job), b = reinterpret_cast<uintptr_t>(base);
        return p >= b && p < b + n * sizeof(DEVICE_JOB) && (p - b) % sizeof(DEVICE_JOB) == 0;
    };
    return inRing(m_rings.get(), size_t(kJobRings) * kJobRingSlots) || inRing(m_eventRing.get(), kJobRingSlots);
}

// Returns 1 for a job that can run, 0 for null, -2 for a pointer outside the rings, -1 for a
// record without a type and -3 for a missing dynamic parameter. The ring test comes before the
// first read through the pointer.
int CDevice::ValidateJob(const DEVICE_JOB* job) {
    if (!job) return 0;
    if (!IsRingSlot(job)) return -2;
    if (job->Type == 0) return -1;
    if (JobNeedsDynParam(job->Type) && !job->pDyn0) return -3;
    return 1;
}

// The size doubles as the ownership mark: a pointer with size 0 is borrowed, such as the static
// empty text of ScheduleJobStr, and is dropped without being freed. Pointer and size are both
// cleared, so a second call does nothing.
void CDevice::FreeJobParams(DEVICE_JOB* job) {
    void** p[4] = {&job->pDyn0, &job->pDyn1, &job->pDyn2, &job->pDyn3};
    uint32_t* s[4] = {&job->DynSize0, &job->DynSize1, &job->DynSize2, &job->DynSize3};
    for (int i = 0; i < 4; ++i) {
        if (*p[i] && *s[i]) std::free(*p[i]);
        *p[i] = nullptr;
        *s[i] = 0;
    }
}

// Ends a job's use of its slot: the record is copied out and zeroed, which makes the slot free for
// the next job or event, and its buffers are then released through the copy. Nothing may read the
// slot as this job afterwards.
void CDevice::FinishJob(DEVICE_JOB* job) {
    if (!job || !IsRingSlot(job)) return;
    // Slots are tested for emptiness by schedulers under the ring's lock, so
    // the slot is freed under it too.
    const bool eventSlot = job >= m_eventRing.get() && job < m_eventRing.get() + kJobRingSlots;
    // The parameters are freed from this copy after the lock is released, so the lock covers no
    // more than the copy and the clearing.
    DEVICE_JOB copy;
    {
        std::lock_guard<std::mutex> guard(eventSlot ? m_eventRingLock : m_jobQueueLock);
        copy = *job;
        std::memset(static_cast<void*>(job), 0, sizeof *job);
    }
    FreeJobParams(&copy);
}

// Gives a snapshot by value. Its pDyn pointers still belong to the slot and may be freed once the
// lock is gone, so use the plain fields only. An index out of range gives an empty record.
DEVICE_JOB CDevice::ReadJobSlot(uint32_t prio, uint32_t index) {
    std::lock_guard<std::mutex> guard(m_jobQueueLock);
    DEVICE_JOB* slot = GetJobSlot(prio, index);
    return slot ? *slot : DEVICE_JOB{};
}

// A clear bit means either cancelled or already processed; the waits treat both as done. The
// worker asks this before it starts the job, where clear can only mean cancelled.
bool CDevice::JobPending(const DEVICE_JOB* job) {
    std::lock_guard<std::mutex> guard(m_jobQueueLock);
    return job->Flags & JOB_FLAG_PENDING;
}

void CDevice::ClearJobFlag(DEVICE_JOB* job, uint32_t bit) {
    std::lock_guard<std::mutex> guard(m_jobQueueLock);
    job->Flags &= ~bit;
}

// Suppression concerns the report, not the work: RunJob still executes a job of a suppressed type
// and then frees its slot without telling the GUI. Types from HT_LAST up are ignored.
void CDevice::SetEventSuppressed(uint32_t type, bool suppressed) {
    if (type < HT_LAST) m_suppressed[type].store(suppressed ? 1 : 0);
}

bool CDevice::IsEventSuppressed(uint32_t type) const { return type < HT_LAST && m_suppressed[type].load(); }

// Takes m_jobQueueLock itself, so the caller must have released it: std::mutex is not recursive. A
// limit of 0 in the output means that the type has no limit.
void CDevice::LogWarnDump(const char* name, uint32_t prio, uint32_t wp, uint32_t limit) {
    char msg[512];
    std::snprintf(msg, sizeof msg, "Scheduling Job %s failed. Prio: %d, WritePos=%d, MaxJobCnt=%d, Capacity: %d", name,
                  int(prio), int(wp), int(limit), int(kJobRingSlots));
    LogWarnMsg(msg);
    // The positions are copied under the lock and printed after it, so all rings are shown as of
    // one moment and logging does not hold up the queue.
    uint32_t w[kJobRings], r[kJobRings];
    {
        std::lock_guard<std::mutex> guard(m_jobQueueLock);
        std::memcpy(w, m_wp, sizeof w);
        std::memcpy(r, m_rp, sizeof r);
    }
    for (int i = 0; i < kJobRings; ++i) {
        std::snprintf(msg, sizeof msg, "Prio %d, Wp: %d, Rp: %d", i, int(w[i]), int(r[i]));
        LogWarnMsg(msg);
    }
}

// Copies the caller's record into the ring, so the caller may keep it on its stack. Once queued,
// the dynamic parameters belong to the slot and FinishJob frees them; when the limit or a full
// ring refuses the job, they are freed here. Either way the caller must not touch them after that.
int CDevice::ScheduleJob(DEVICE_JOB* job, uint32_t prio) {
    if (!job || job->Type == 0 || job->Type >= HT_LAST) return -1;
    const char* name = GetJobName(job->Type);
    char msg[512];
    if (JobNeedsDynParam(job->Type) && !job->pDyn0) {
        std::snprintf(msg, sizeof msg, "Job %s not scheduled. Invalid dynamic parameter.", name);
        LogWarnMsg(msg);
        return -1;
    }
    // Priority 3 stands for the default ring of the job's type. It has to be replaced before the
    // range check that follows.
    if (prio == 3) prio = GetDefaultJobPriority(job->Type);
    if (prio >= uint32_t(kUsedJobRings)) return -1;
    const uint32_t limit = GetJobPendingLimit(job->Type);
    uint32_t oldWp;
    {
        std::unique_lock<std::mutex> lock(m_jobQueueLock);
        oldWp = m_wp[prio];
        bool refused = false;
        // A limit of 0 means no limit. Cancelled jobs count too, as they stay between the read and
        // write positions until the worker takes them.
        if (limit) {
            // Count queued jobs of the type at its default ring (lock held).
            int found = 0;
            const uint32_t ring = GetDefaultJobPriority(job->Type);
            for (uint32_t i = m_rp[ring]; i != m_wp[ring]; i = (i + 1) % kJobRingSlots)
                if (m_rings[size_t(ring) * kJobRingSlots + i].Type == job->Type) ++found;
            // With a limit of 2 and two such jobs queued, found is 2 and a third is refused.
            if (uint32_t(found) >= limit) {
                std::snprintf(msg, sizeof msg,
                              "Job %s not scheduled. The maximum amount of jobs of this type is already scheduled. Prio=%d",
                              name, int(prio));
                refused = true;
            }
        }
        DEVICE_JOB* slot = GetJobSlot(prio, ClampPos(oldWp));
        // Full is judged by the slot's content, not by comparing positions: the read position
        // moves on when a job is taken, but its slot stays occupied until FinishJob clears it.
        if (!refused && !IsJobEmpty(slot)) {
            std::snprintf(msg, sizeof msg, "Job %s not scheduled. Queue is full. Prio=%d", name, int(prio));
            refused = true;
        }
        if (!refused) {
            m_wp[prio] = (ClampPos(oldWp) + 1) % kJobRingSlots;
            *slot = *job;
            // The id is given under the lock, together with the slot. WaitForQueuedJob compares it
            // to notice that the slot has since been reused for another job.
            slot->Id = m_jobCounter++;
            slot->Prio = prio;
            slot->Flags |= JOB_FLAG_PENDING;
            // Released before the wake-up, so that the worker does not wake only to block on the
            // queue lock.
            lock.unlock();
            WakeWorker();
            return 0;
        }
    }
    // The refusal text was built under the lock but is logged here, where the lock is no longer
    // held; LogWarnDump takes it again.
    LogWarnMsg(msg);
    FreeJobParams(job);
    LogWarnDump(name, prio, oldWp, limit);
    WakeWorker();
    return -1;
}

// Gives the job a zeroed buffer of its own. The type must be set first, since it is checked and
// names the job in the warnings. A parameter that is already set is refused, as overwriting the
// pointer would lose its buffer.
int CDevice::AllocJobParam(DEVICE_JOB* job, uint32_t index, uint32_t length) {
    if (!job || job->Type == 0 || job->Type >= HT_LAST || index >= 4) return -1;
    void** p[4] = {&job->pDyn0, &job->pDyn1, &job->pDyn2, &job->pDyn3};
    uint32_t* s[4] = {&job->DynSize0, &job->DynSize1, &job->DynSize2, &job->DynSize3};
    char msg[128];
    if (*p[index]) {
        std::snprintf(msg, sizeof msg, "Job %s has unallocated parameter.", GetJobName(job->Type));
        LogWarnMsg(msg);
        return -1;
    }
    if (length == 0 || length > kDynParamMax) {
        std::snprintf(msg, sizeof msg, "Size limit exceeded for dynamic parameter of job %s.", GetJobName(job->Type));
        LogWarnMsg(msg);
        return -1;
    }
    *p[index] = std::calloc(size_t(length) + 1, 1);
    // One extra zero byte keeps a text of the full length terminated, and the size includes it: a
    // request for 512 stores 513.
    if (!*p[index]) return -1;
    *s[index] = length + 1;
    return 0;
}

// Queues a text setting at the default priority. The text is copied, so the caller's string need
// not outlive the call.
int CDevice::ScheduleJobStr(int param, const char* value) {
    static char s_empty[1] = {0};
    DEVICE_JOB job{};
    job.Type = HT_SET_CONFIG_PARAM;
    job.Arg0 = U64(param);
    const size_t len = value ? std::strlen(value) : 0;
    if (len > kDynParamMax) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Size limit exceeded for dynamic parameter of job %s.", GetJobName(job.Type));
        LogWarnMsg(msg);
    } else if (len) {
        job.pDyn0 = std::calloc(len + 1, 1);
        if (job.pDyn0) {
            std::memcpy(job.pDyn0, value, len);
            job.DynSize0 = uint32_t(len + 1);
        }
    } else {
        // The size stays 0, so FreeJobParams leaves the static text alone, while the non-null
        // pointer still makes ExecuteJob choose the text form of the setting over the numeric one.
        job.pDyn0 = s_empty;  // static empty text, not owned
    }
    return ScheduleJob(&job, 3);
}

// Parameter 0 carries the command and parameter 1 is the buffer for its answer. The copy leaves
// out the terminator because AllocJobParam has already zeroed the extra byte.
int CDevice::ScheduleJobStrArg(const char* cmd, uint8_t logMsg, bool probeSetting) {
    DEVICE_JOB job{};
    job.Type = HT_EXEC_HOLVEX_CMD;
    job.Arg0 = logMsg;
    job.Arg1 = probeSetting ? 1 : 0;
    const size_t len = cmd ? std::strlen(cmd) : 0;
    if (AllocJobParam(&job, 0, uint32_t(len)) == 0) std::memcpy(job.pDyn0, cmd, len);
    AllocJobParam(&job, 1, 512);
    return ScheduleJob(&job, 3);
}

// Returns the slot index of match number n, counted from 0 in queue order, or -1. Priority 3
// searches the type's default ring and 4 all used rings; the result does not say which ring
// matched. The running job is not found, as the read position has passed it, but cancelled ones
// still waiting are.
int CDevice::FindQueuedJob(uint32_t type, uint32_t prio, uint32_t n) {
    uint32_t from = prio, to = prio;
    if (prio == 3) from = to = GetDefaultJobPriority(type);
    if (prio == 4) from = 0, to = kUsedJobRings - 1;
    if (to >= uint32_t(kUsedJobRings)) return -1;
    std::lock_guard<std::mutex> guard(m_jobQueueLock);
    uint32_t count = 0;
    for (uint32_t r = from; r <= to; ++r)
        for (uint32_t i = m_rp[r]; i != m_wp[r]; i = (i + 1) % kJobRingSlots) {
            const DEVICE_JOB& j = m_rings[size_t(r) * kJobRingSlots + i];
            if (type == HT_ANY ? j.Type != 0 : j.Type == type) {
                if (count == n) return int(i);
                ++count;
            }
        }
    return -1;
}

// Despite the name this answers yes or no: 1 when at least limit jobs of the type are queued. A
// limit of 2 looks for match number 1, the second one. A limit of 0 is met by any queue.
int CDevice::CountPendingJobs(uint32_t type, uint32_t limit) {
    if (limit == 0) return 1;
    if (type == HT_ANY_STEP) {
        // Each step type is held against the limit on its own, so with a limit of 2 one step into
        // plus one step over gives 0. The loop relies on the step types being numbered
        // consecutively.
        for (uint32_t t = HT_STEP_INST; t <= HT_STEP_OUT; ++t)
            if (FindQueuedJob(t, 0, limit - 1) >= 0) return 1;
        return 0;
    }
    return FindQueuedJob(type, 3, limit - 1) >= 0 ? 1 : 0;
}

// Walks from ringsFrom down to ringsTo, both included, so ringsFrom must not be the smaller;
// onlyType 0 stands for all types. Cancelling just clears the pending bit: slot and parameters
// stay until the worker reaches the job and RunJob finishes it unexecuted.
void CDevice::CancelPendingJobs(int ringsFrom, int ringsTo, uint32_t onlyType) {
    // Locked walk: the pending bits are read by waiting threads.
    std::lock_guard<std::mutex> guard(m_jobQueueLock);
    for (int r = ringsFrom; r >= ringsTo; --r)
        for (uint32_t i = m_rp[r]; i != m_wp[r]; i = (i + 1) % kJobRingSlots) {
            DEVICE_JOB& j = m_rings[size_t(r) * kJobRingSlots + i];
            if (onlyType && j.Type != onlyType) continue;
            if (!(j.Flags & JOB_FLAG_NOT_CANCELLABLE)) j.Flags &= ~JOB_FLAG_PENDING;
        }
}

// Covers all rings, but jobs marked JOB_FLAG_NOT_CANCELLABLE keep their pending bit and still run.
void CDevice::DropQueuedJobs() {
    CancelPendingJobs(kJobRings - 1, 0, 0);
    WakeWorker();  // it takes the dropped records out of the rings
}

// The flag is set before the wake-up so that the woken worker finds it. The synchronous waits poll
// the same flag and give up with -1.
void CDevice::RequestWorkerStop() {
    stopFlag.store(true);
    WakeWorker();
}

void CDevice::OnJobEventPosted(uint64_t id) {
    // RunJob leaves the in-progress mark set for a job handed to the GUI, and this takes it back.
    // The id check keeps a late event from clearing the mark of a job that started since.
    if (m_curJobInProgress.load() && m_curJobId.load() == id) m_curJobInProgress.store(false);
}

// Reports something that is not the outcome of a queued job, through a record in the separate
// event ring. When the next slot is still occupied the event is lost: a warning is logged, -1
// returned, and the write position stays for the next attempt.
int CDevice::PostDeviceEvent(uint32_t type, uint32_t failed, U64 arg0, U64 result0, U64 result1) {
    DEVICE_JOB* slot;
    {
        // A slot is reused only once the GUI thread has delivered and freed it.
        std::lock_guard<std::mutex> guard(m_eventRingLock);
        slot = &m_eventRing[m_eventWp];
        if (!IsJobEmpty(slot)) slot = nullptr;
        else {
            m_eventWp = (m_eventWp + 1) % kJobRingSlots;
            *slot = DEVICE_JOB{};
            slot->Type = type;
            slot->Failed = failed;
            slot->Arg0 = arg0;
            slot->Result0 = result0;
            slot->Result1 = result1;
            slot->Flags = JOB_FLAG_PENDING | (type == HT_RESET ? JOB_FLAG_DELIVER_AS_RESET_DONE : 0);
        }
    }
    if (!slot) {
        LogWarnMsg("Device event ring full. event not posted");
        return -1;
    }
    // Called without the ring's lock, which FinishJob needs in order to free an event slot.
    return DeviceToGuiApi::NotifyJobProcessed(slot);
}

// ---- the worker's batch -------------------------------------------------------

void CDevice::ConfirmResume() {
    // Brings the state in line with a target found running although it was held to be halted. The
    // flags change before the event is posted, so whoever handles the event already sees the
    // target as running. Suppression skips the event alone.
    CORE_NoteCodeChanged();
    NoteExecStateChanged();
    running = 1;
    halted = 0;
    haltConfirmed = 0;
    if (!IsEventSuppressed(HT_CONTINUE)) PostDeviceEvent(HT_CONTINUE, 0, 0, 0, 0);
}

// Runs queued jobs until the rings are empty or kJobsPerBatch is reached, and returns how many it
// took, skipped invalid ones included; 0 means there was nothing to do.
int CDevice::ProcessNextJob() {
    int taken = 0;
    for (;;) {
        // Notifications and halts are handled before each job, not once per batch, so a job sees
        // the state its predecessor left behind.
        CheckHandleNotifications();
        CheckHandleHalt();
        // The target is held to be halted, so this checks that it still is. Status 0 means it runs
        // and the resume is recorded; -1 goes to the handling of an invalid status.
        if (connected.load() && !running.load() && !haltHandling.load()) {
            const int s = PollTargetHaltStatus(5000);
            if (s == -1) OnInvalidHaltStatus();
            else if (s == 0) ConfirmResume();
        }
        DEVICE_JOB* job = nullptr;
        std::string emptyReadMsg;
        {
            std::lock_guard<std::mutex> guard(m_jobQueueLock);
            // The search starts at ring 0 for each job, so a job newly queued there overtakes what
            // waits in rings 1 and 2, even in the middle of a batch.
            for (uint32_t p = 0; p < uint32_t(kUsedJobRings) && !job; ++p) {
                const uint32_t rp = m_rp[p];
                DEVICE_JOB* slot = GetJobSlot(p, rp);
                // The slot's content decides, not the two positions: in a completely filled ring
                // they are equal, just as in an empty one.
                if (rp < kJobRingSlots && !IsJobEmpty(slot)) {
                    job = slot;
                } else if (m_wp[p] != rp) {
                    char msg[512];
                    std::snprintf(msg, sizeof msg, "Read pointer on empty job but queue not empty. Prio=%d, Rp=%d, Wp=%d",
                                  int(p), int(rp), int(m_wp[p]));
                    emptyReadMsg = msg;  // logged after the queue lock is released
                }
            }
            if (job) {
                const uint32_t p = job->Prio < uint32_t(kUsedJobRings) ? job->Prio : 0;
                // The current-job marks are set under the same lock that moves the read position,
                // so a waiter that no longer finds the job in its ring finds it marked as running.
                m_curJobId.store(job->Id);
                m_curJobType.store(job->Type);
                m_curJobInProgress.store(true);
                // Moves past the job but leaves its record in place: the slot is in use until the
                // job is finished.
                m_rp[p] = (ClampPos(m_rp[p]) + 1) % kJobRingSlots;
            }
        }
        if (!emptyReadMsg.empty()) LogWarnMsg(emptyReadMsg.c_str());
        if (!job) return taken;
        const int v = ValidateJob(job);
        if (v != 1) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "Processing of invalid job queue entry was skipped. Reason: %d", v);
            LogWarnMsg(msg);
            if (v != -2) FinishJob(job);
            m_curJobInProgress.store(false);
        } else {
            RunJob(job);
        }
        // The cap returns control to the caller even while jobs keep arriving.
        if (++taken >= kJobsPerBatch) return taken;
    }
}

// Returns false when the job needs no execution; RunJob then goes on with result 0, as for a
// success. Otherwise it cancels the queued work that this job makes pointless.
bool CDevice::PrepareJob(DEVICE_JOB* job) {
    const uint32_t t = job->Type;
    // The flag is tested first, so the target is polled only when it is not already known to be
    // halted.
    if (t == HT_HALT && connected.load() && (halted.load() || PollTargetHaltStatus(50) == 1)) {
        // Already halted, perhaps at a semihosting request: the target stays
        // halted once the request has been served.
        haltRequested = 1;
        return false;
    }
    // These jobs change the target's state, so what waits in rings 2 and 1 would be answered from
    // the wrong one. Ring 0 is left alone, and so are jobs that cannot be cancelled.
    if (t == HT_RESET || t == HT_HALT || t == HT_CONTINUE || IsStepJobType(t)) {
        CancelPendingJobs(2, 1, 0);
    } else if (t == HT_START_HSS) {
        // Reads queued before the new start belong to the earlier sampling, so only that type is
        // cancelled, in ring 1.
        CancelPendingJobs(1, 1, HT_READ_HSS);
    } else if (t == HT_START_POWER_TRACE) {
        CancelPendingJobs(1, 1, HT_READ_POWER_TRACE);
    }
    return true;
}

// Takes a job to one of two ends: finished silently, with its slot freed here, or handed to the
// GUI, which then owns the slot and frees it after delivery. The in-progress mark is cleared at
// once in the first case and by OnJobEventPosted in the second.
void CDevice::RunJob(DEVICE_JOB* job) {
    auto finishSilently = [&] {
        FinishJob(job);
        m_curJobInProgress.store(false);
    };
    if (!JobPending(job)) {  // cancelled
        finishSilently();
        return;
    }
    // Arg1 holds the reset count at the halt this resume belongs to. If it was queued with 3 and
    // the count is now 4, a reset came in between and the resume would start the wrong state.
    if (job->Type == HT_CONTINUE && (job->Flags & JOB_FLAG_HALT_RESUME) && job->Arg1 != resetCount.load()) {
        // Before the preparation: the reads queued since the reset are the new state's.
        LogDebugMsg("Resume dropped: the target was reset after the halt it was meant for");
        finishSilently();
        return;
    }
    if (job->Type == HT_CONTINUE && (job->Flags & JOB_FLAG_HALT_RESUME) && haltRequested.load() && halted.load()) {
        // A halt asked for while the target stood at a halt it only passes by (the
        // start-up's completion point, a served semihosting request): the user's
        // halt wins over the resume, and is reported as a halt of its own.
        LogDebugMsg("Resume dropped: a halt was asked for at the halt it was meant for");
        ReportRequestedHaltInPlaceOfResume();
        finishSilently();
        return;
    }
    int rc = 0;
    if (PrepareJob(job)) {
        rc = ExecuteJob(job);
        // Results below -1 end the job without an event, whereas -1 goes on and is reported as a
        // failure.
        if (rc < -1) {
            job->Failed = 2;
            finishSilently();
            return;
        }
    }
    const uint32_t t = job->Type;
    const bool reportsPC = t == HT_RESET || IsStepJobType(t);
    // Read before the queue lock is taken, so the lock covers just the two writes below.
    const auto pc = reportsPC ? ValidPC() : decltype(ValidPC()){};
    {
        // Waiting threads copy the slot under the queue lock: write the outcome under it too.
        std::lock_guard<std::mutex> guard(m_jobQueueLock);
        // Only -1 counts as failed here. Positive results, such as the number of bytes read, are
        // successes.
        job->Failed = rc == -1 ? 1 : 0;
        if (reportsPC) job->Result0 = pc;
    }
    // Halt and run-to jobs get no event of their own from here, whatever their result, and neither
    // does a step that returned 1. A single instruction step returns just 0 or -1 and so is
    // reported below.
    if (t == HT_HALT || t == HT_RUN_TO ||
        ((t == HT_STEP_INTO || t == HT_STEP_OVER || t == HT_STEP_OUT) && rc == 1)) {
        finishSilently();
        return;
    }
    // Written registers may include those the execution state was built from, so it is marked for
    // reading again before the event goes out.
    if (t == HT_WRITE_REGS && !IsEventSuppressed(t)) MarkExecStateToRead();
    if (IsEventSuppressed(t)) {
        finishSilently();
        return;
    }
    // Must come before the hand-over: afterwards the GUI may free the slot and a new job may
    // occupy it, whose bit would then be cleared instead.
    ClearJobFlag(job, JOB_FLAG_PENDING);
    if (DeviceToGuiApi::NotifyJobProcessed(job) != 0) m_curJobInProgress.store(false);
}

// Maps a job's type to its operation. The return value steers RunJob: below -1 ends silently, -1
// is a failure, 1 from a step into, over or out suppresses its event, and the rest is success.
// Values for the receiver go into the Result fields of the slot, whose buffers stay valid until
// FinishJob.
int CDevice::ExecuteJob(DEVICE_JOB* job) {
    auto* d0 = static_cast<char*>(job->pDyn0);
    auto* d1 = static_cast<char*>(job->pDyn1);
    auto* d2 = static_cast<char*>(job->pDyn2);
    switch (job->Type) {
    case HT_CONNECT: return Connect(CONNECT_MODES(job->Arg0));
    case HT_DISCONNECT: return Disconnect();
    case HT_RESET: return Reset(RESET_MODES(job->Arg0));
    case HT_HALT: return Halt();
    case HT_CONTINUE: return Continue(RESUME_MODES(job->Arg0));
    case HT_STEP_INST:
        if (!CanStep() || StepInstBasic() != 0) return -1;
        MarkExecStateToRead();
        lastStopKind = HALT_STEP_INST;
        return 0;
    case HT_STEP_INTO: return StepInto();
    case HT_STEP_OVER: return StepOver(1);
    case HT_STEP_OUT: return StepOut();
    case HT_RUN_TO: return job->Arg2 ? RunToOrReturn(job->Arg0) : RunTo(job->Arg0, job->Arg1);
    case HT_EXEC_HOLVEX_CMD: {
        // With Arg1 set and no probe road, the command is skipped and counts as done with result
        // 0. DynSize1 tells the callee how large the answer buffer is.
        const int r = job->Arg1 && !ProbeRoad() ? 0 : ExecHolvexCmd(d0, job->DynSize1, d1, U8(job->Arg0));
        // Widened through a signed type, so -1 is stored as all ones and reads back as -1 when
        // cast to I64.
        job->Result0 = U64(I64(r));
        return r < 0 ? -1 : 0;
    }
    case HT_EXEC_HOLVEX_SCRIPT_FUNC: {
        I64 value = 0;
        const U32 count = U32(job->Arg0);
        const int r = ExecHolvexScriptFunc(d0, &value, count ? reinterpret_cast<U32*>(d1) : nullptr, count);
        job->Result0 = U64(I64(r));
        if (r < 0) return -1;
        job->Result1 = U64(value);
        return 0;
    }
    case HT_SET_BP: {
        const int rc = SetBreakpoint(job->Arg0, BP_STATES(job->Arg1), BP_TYPES(job->Arg2));
        // Runs after a failed attempt as well, since the result is not looked at first.
        UpdateBPImplTypes();
        return rc;
    }
    case HT_SET_BPS: {
        job->Result0 = U64(SetBreakpoints(U32(job->Arg0), reinterpret_cast<U64*>(d0), BP_STATES(job->Arg1),
                                          BP_TYPES(job->Arg2)));
        UpdateBPImplTypes();
        return int(job->Result0);
    }
    case HT_CLEAR_BP: {
        const int rc = ClearBreakpoint(job->Arg0);
        UpdateBPImplTypes();
        return rc;
    }
    case HT_CLEAR_BPS:
        job->Result0 = U64(ClearBreakpoints(U32(job->Arg0), reinterpret_cast<U64*>(d0)));
        UpdateBPImplTypes();
        return int(job->Result0);
    case HT_CLEAR_ALL_BPS: return ClearAllBreakpoints();
    case HT_RESET_BPS: return ResetBreakpoints();
    case HT_SET_WPS:
        job->Result0 = U64(SetWatchpoints(U32(job->Arg0), reinterpret_cast<WP*>(d0)));
        return int(job->Result0);
    case HT_CLEAR_WPS:
        job->Result0 = U64(ClearWatchpoints(U32(job->Arg0), reinterpret_cast<WP*>(d0)));
        return int(job->Result0);
    case HT_CLEAR_ALL_WPS: return ClearAllWatchpoints();
    case HT_SET_TPS:
        job->Result0 = U64(SetTracepoints(U32(job->Arg0), reinterpret_cast<TP*>(d0)));
        return int(job->Result0);
    case HT_CLEAR_TPS:
        job->Result0 = U64(ClearTracepoints(U32(job->Arg0), reinterpret_cast<TP*>(d0)));
        return int(job->Result0);
    case HT_CLEAR_ALL_TPS: return ClearAllTracepoints();
    case HT_RESET_TPS: return ResetTracepoints();
    case HT_WRITE_VECTOR_CATCH:
        if (WriteVectorCatch(U32(job->Arg0)) == 0) return 0;
        return -1;
    case HT_READ_REGS:
        // The state the values are of: a step may end before they are delivered.
        job->Result1 = ExecStateGeneration();
        return ReadRegs(U32(job->Arg0), reinterpret_cast<U32*>(d0), reinterpret_cast<U64*>(d1),
                        reinterpret_cast<U8*>(d2));
    case HT_WRITE_REGS:
        return WriteRegs(U32(job->Arg0), reinterpret_cast<U32*>(d0), reinterpret_cast<U64*>(d1));
    case HT_READ_SYS_REG: return ReadSysReg(d0, &job->Result0);
    case HT_WRITE_SYS_REG: return WriteSysReg(d0, job->Arg0);
    case HT_BEGIN_DOWNLOAD: {
        const int r = BeginDownload();
        job->Result0 = U64(I64(r));
        return r < 0 ? -1 : 0;
    }
    case HT_END_DOWNLOAD: {
        const int r = EndDownload(job->Arg1 != 0);
        job->Result0 = U64(I64(r));
        return r < 0 ? -1 : 0;
    }
    case HT_READ_MEM: {
        const int n = ReadMem(job->Arg0, U32(job->Arg1), U32(job->Arg2), I8(job->Arg3), U32(job->Arg4), d2,
                              reinterpret_cast<U8*>(d0), reinterpret_cast<U8*>(d1));
        // A read that delivered nothing is turned into a failure; otherwise 0 would pass as
        // success in RunJob.
        return n == 0 ? -1 : n;
    }
    case HT_WRITE_MEM:
        return WriteMem(job->Arg0, U32(job->Arg1), U32(job->Arg2), I8(job->Arg3), U32(job->Arg4), d1,
                        reinterpret_cast<U8*>(d0));
    case HT_WRITE_MEM_MULTIPLE:
        return WriteMemMultiple(U32(job->Arg0), reinterpret_cast<U64*>(d0), U32(job->Arg1), reinterpret_cast<U8*>(d1),
                                U32(job->Arg2), I8(job->Arg3), U32(job->Arg4), d2);
    case HT_ERASE_CHIP: return EraseChip();
    case HT_CONFIGURE: return Configure(d0);
    case HT_SET_CONFIG_PARAM:
        // Either a pointer or a size selects the text form. The pointer test matters for an empty
        // text, whose size is 0.
        if (job->pDyn0 || job->DynSize0) return SetConfigParamStr(int(job->Arg0), d0);
        return SetConfigParam(int(job->Arg0), I64(job->Arg1));
    case HT_GET_DEVICE_INFO: {
        U32 core = 0;
        const int r = GetDeviceInfo(d0, &core);
        job->Result1 = core;
        return r;
    }
    case HT_RESET_EXEC_STATE: return ResetExecState();
    case HT_SET_EXEC_STATE: {
        // The call takes and returns the states through bytes while the job keeps 64-bit
        // arguments, so they pass through locals and are written back; the two values are updated
        // in the slot directly.
        U8 pcStatus = U8(job->Arg1), spStatus = U8(job->Arg3);
        const int r = SetExecState(&job->Arg0, &pcStatus, &job->Arg2, &spStatus);
        job->Arg1 = pcStatus;
        job->Arg3 = spStatus;
        return r;
    }
    case HT_START_SIMPLE_TRACE: return int(job->Result0 = U64(I64(StartSimpleInstTrace())));
    case HT_STOP_SIMPLE_TRACE: return int(job->Result0 = U64(I64(StopSimpleInstTrace())));
    case HT_READ_SIMPLE_TRACE: {
        int ts = 0;
        const int r = ReadSimpleInstTrace(U32(job->Arg0), reinterpret_cast<U64*>(d0),
                                          reinterpret_cast<HOLVEX_STRACE_TIMESTAMP_INFO*>(d1), &ts);
        job->Result0 = U64(I64(r));
        job->Result1 = lastStopKind.load();
        // Reading and clearing in one atomic step means that nothing executed in between is lost
        // or counted for two reads.
        job->Result2 = executedSinceTraceRead.exchange(0);
        job->Result3 = U64(I64(ts));
        return r;
    }
    case HT_READ_INST_STATS: {
        const int r = ReadSimpleTraceInstStats(U32(job->Arg0), reinterpret_cast<U64*>(d0), U32(job->Arg1),
                                               reinterpret_cast<U64*>(d1), reinterpret_cast<U64*>(d2), &job->Result1,
                                               &job->Result2);
        job->Result0 = U64(I64(r));
        return r;
    }
    case HT_FLUSH_STRACE_BUFFER: return FlushSimpleInstTraceBuffer();
    case HT_START_SWO: return StartSWO(U32(job->Arg0), U32(job->Arg1), U32(job->Arg2));
    case HT_STOP_SWO: return StopSWO(U32(job->Arg0));
    case HT_READ_SWO_PORT_DATA: {
        const int r = ReadSWODataPort(U32(job->Arg0), U32(job->Arg1), reinterpret_cast<U8*>(d0));
        job->Result0 = U64(I64(r));
        return r;
    }
    case HT_SWO_GET_COMPAT_SPEEDS: {
        const int r = GetCompatibleSWOSpeeds(U32(job->Arg0), U32(job->Arg1), reinterpret_cast<U32*>(d0));
        job->Result0 = U64(I64(r));
        return r;
    }
    case HT_START_DCX: return StartDCX();
    case HT_STOP_DCX: return StopDCX();
    case HT_READ_DCX: {
        const int r = ReadDCX(U32(job->Arg0), U32(job->Arg1), reinterpret_cast<U8*>(d0));
        job->Result0 = U64(I64(r));
        return r;
    }
    case HT_WRITE_DCX: {
        // A partial write is a failure, but Result1 keeps the true count: with 8 bytes asked and 5
        // written, Result1 is 5 and Result0 is -1.
        const int n = WriteDCX(U32(job->Arg0), U32(job->Arg1), reinterpret_cast<const U8*>(d0));
        job->Result1 = U64(I64(n));
        job->Result0 = U64(I64(n == int(job->Arg1) ? 0 : -1));
        return n == int(job->Arg1) ? 0 : -1;
    }
    case HT_START_HSS: return StartHSS(U32(job->Arg0), reinterpret_cast<U64*>(d0), int(job->Arg1), U32(job->Arg2));
    case HT_STOP_HSS: return StopHSS();
    case HT_READ_HSS: {
        const int r = ReadHSS(U32(job->Arg0), reinterpret_cast<U8*>(d0));
        job->Result0 = U64(I64(r));
        return r;
    }
    case HT_START_POWER_TRACE: {
        const int r = StartPowerTrace(U32(job->Arg0), U32(job->Arg1), U32(job->Arg2), U32(job->Arg3));
        // The status of this start goes into Result1, while the stop-free jobs around it, such as
        // the reads, use Result0.
        job->Result1 = U64(I64(r));
        return r;
    }
    case HT_STOP_POWER_TRACE: return StopPowerTrace();
    case HT_READ_POWER_TRACE: {
        const int r = ReadPowerTrace(U32(job->Arg0), reinterpret_cast<U64*>(d0), job->Arg1 != 0);
        job->Result0 = U64(I64(r));
        return r;
    }
    case HT_FLUSH_POWER_TRACE: return FlushPowerTrace();
    case HT_MEASURE_CORE_SPEED: {
        const int r = MeasureCoreSpeed();
        job->Result0 = U64(I64(r));
        return r;
    }
    default:
        // HT_FLUSH_DCX has no operation behind it: it fails instead of
        // reporting success.
        return -1;
    }
}

// ---- synchronous waits --------------------------------------------------------

int64_t CDevice::WaitForJobCompletionOrTO(uint32_t type, bool processGuiEvents, int timeoutMs) {
    // Looks in the rings first and then at the running job, the same way a job travels, so one
    // taken meanwhile is still noticed. Returns 1 when there is nothing to wait for, -1 on timeout
    // or when the worker stops.
    for (uint32_t r = 0; r < uint32_t(kUsedJobRings); ++r) {
        const int idx = FindQueuedJob(type, r, 0);
        if (idx < 0) continue;
        const DEVICE_JOB j = ReadJobSlot(r, uint32_t(idx));
        // The slot is read under a second lock, so the job found a moment ago may be gone by now.
        // A cancelled one needs no wait either.
        if (j.Type == 0 || !(j.Flags & JOB_FLAG_PENDING)) continue;
        if (type == HT_ANY) return 1;  // any job: nothing particular to wait for
        return WaitForQueuedJob(r, uint32_t(idx), processGuiEvents, timeoutMs);
    }
    if (m_curJobInProgress.load() && m_curJobType.load() == type)
        return WaitForRunningJob(m_curJobId.load(), processGuiEvents, timeoutMs);
    return 1;
}

// Returns the job's id once it is processed or cancelled, without telling the two apart. A timeout
// of -1 means the default for the job's type. Giving up does not cancel the job: it stays queued
// and may still run.
int64_t CDevice::WaitForQueuedJob(uint32_t prio, uint32_t index, bool processGuiEvents, int timeoutMs) {
    if (index >= kJobRingSlots) {
        LogWarnMsg("Job not scheduled. Queue is full.");
        return 0;
    }
    const DEVICE_JOB noted = ReadJobSlot(prio, index);
    const uint32_t limit = timeoutMs == -1 ? GetJobTimeout(noted.Type) : uint32_t(timeoutMs);
    const uint32_t start = SYS_GetTimeMs();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_jobQueueLock);
            const DEVICE_JOB* slot = GetJobSlot(prio, index);
            // The slot may already have been delivered and reused: then it is done.
            if (!(slot->Flags & JOB_FLAG_PENDING) || slot->Id != noted.Id) return int64_t(noted.Id);
        }
        // Without a worker nothing would ever clear the bit, so the wait ends at once instead of
        // running into the timeout.
        if (!m_workerRunning.load() || stopFlag.load()) return -1;
        if (SYS_GetTimeMs() - start > limit) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "Timeout while waiting for Job %s", GetJobName(noted.Type));
            LogWarnMsg(msg);
            return -1;
        }
        (void)processGuiEvents;  // the GUI layer drains events from its own timer
        // Sleeps with the queue lock released, so the worker can take and finish jobs between two
        // looks.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Waits until the in-progress mark is cleared or another job has become the current one, which
// also means this one is over. For a job reported to the GUI that is later than its pending bit,
// as the mark stays until OnJobEventPosted. Returns 1 when done, -1 on timeout or stop.
int64_t CDevice::WaitForRunningJob(uint64_t id, bool processGuiEvents, int timeoutMs) {
    const uint32_t limit = timeoutMs == -1 ? GetJobTimeout(m_curJobType.load()) : uint32_t(timeoutMs);
    const uint32_t start = SYS_GetTimeMs();
    while (m_curJobInProgress.load() && m_curJobId.load() == id) {
        if (!m_workerRunning.load() || stopFlag.load()) return -1;
        if (SYS_GetTimeMs() - start > limit) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "Timeout while waiting for Job %s", GetJobName(m_curJobType.load()));
            LogWarnMsg(msg);
            return -1;
        }
        (void)processGuiEvents;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 1;
}
