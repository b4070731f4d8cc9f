// Halt detection and halt handling; run control and the execution state.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <thread>

#include "core_regs.h"
#include "device.h"
#include "device_events.h"
#include "device_program.h"
#include "device_semihosting.h"
#include "hostif.h"
#include "sys_time.h"

// ---- semihosting hooks -----------------------------------------------------------

namespace {
std::atomic<const DEVICE_SEMIHOSTING*> g_semihosting{nullptr};
std::atomic<uint64_t> g_semihostingVector{~uint64_t{0}};
}

void DEVICE_SetSemihosting(const DEVICE_SEMIHOSTING* hooks) { g_semihosting.store(hooks); }
void DEVICE_SetSemihostingVector(uint64_t addr) { g_semihostingVector.store(addr); }

// ---- execution state --------------------------------------------------------------

U64 CDevice::PC(uint8_t* status) const {
    std::lock_guard<std::mutex> guard(m_execMutex);
    if (status) *status = m_pcStatus;
    return m_pc;
}

U64 CDevice::SP(uint8_t* status) const {
    std::lock_guard<std::mutex> guard(m_execMutex);
    if (status) *status = m_spStatus;
    return m_sp;
}

U64 CDevice::ValidPC() const {
    std::lock_guard<std::mutex> guard(m_execMutex);
    return m_pcStatus == kValueValid ? m_pc : kNone64;
}

U64 CDevice::ReturnAddr(uint8_t* status) const {
    std::lock_guard<std::mutex> guard(m_execMutex);
    if (status) *status = m_retStatus;
    return m_retAddr;
}

bool CDevice::SetFrameReturnAddr(U64 addr, U64 callerSp, uint64_t generation) {
    std::lock_guard<std::mutex> guard(m_execMutex);
    if (generation != ExecStateGeneration()) return false;
    m_retAddr = addr;
    m_retStatus = kValueValid;
    m_retCallerSp = callerSp;
    return true;
}

bool CDevice::SetFunctionReturnAddr(U64 addr, U64 callerSp, uint64_t generation) {
    std::lock_guard<std::mutex> guard(m_execMutex);
    if (generation != ExecStateGeneration()) return false;
    m_funcRetAddr = addr;
    m_funcRetCallerSp = callerSp;
    m_funcRetGeneration = generation;
    return true;
}

U64 CDevice::FunctionReturnAddr(U64* callerSp) const {
    std::lock_guard<std::mutex> guard(m_execMutex);
    const bool known = m_funcRetGeneration == ExecStateGeneration();
    if (callerSp) *callerSp = known ? m_funcRetCallerSp : kNone64;
    return known ? m_funcRetAddr : kNone64;
}

U64 CDevice::GetLastKnownPC() const {
    std::lock_guard<std::mutex> guard(m_execMutex);
    if (m_pcStatus == kValueValid) return m_pc;
    if (m_savedPCStatus == kValueValid) return m_savedPC;
    return kNone64;
}

int CDevice::RequestExecStateUpdate() {
    // A return address found for the state that was would send a later step
    // out to the wrong place: it is to be read again, as after a machine step.
    {
        std::lock_guard<std::mutex> guard(m_execMutex);
        NoteExecStateChanged();
        m_retAddr = 0;
        m_retStatus = kValueToRead;
        m_retCallerSp = kNone64;
    }
    U64 pc = 0, sp = 0;
    U8 ps = kValueToRead, ss = kValueToRead;
    return SetExecState(&pc, &ps, &sp, &ss);
}

void CDevice::MarkExecStateToRead() { RequestExecStateUpdate(); }

void CDevice::OnStepped() { RequestExecStateUpdate(); }

int CDevice::SetExecState(U64* pPC, U8* pStatusPC, U64* pSP, U8* pStatusSP) {
    // Register reads for the execution state log no info or error messages.
    int savedQuiet;
    {
        std::lock_guard<std::mutex> guard(m_configMutex);
        savedQuiet = m_config.quiet;
        m_config.quiet = 1;
    }
    const CORE_INFO core = CORE_GetInfo();
    const bool haltedNow = halted.load() || IsTargetHalted();
    auto readOne = [&](int index, U64* value, U8* status) {
        if (*status != kValueToRead || !haltedNow) return;
        if (index < 0) {
            *status = kValueToRead;
            return;
        }
        const U32 idx = U32(index);
        U8 st = 1;
        *status = CORE_ReadRegs(1, &idx, value, &st) == 0 && st == 0 ? kValueValid : kValueToRead;
    };
    readOne(core.pcRegIndex, pPC, pStatusPC);
    readOne(core.spRegIndex, pSP, pStatusSP);
    {
        std::lock_guard<std::mutex> guard(m_configMutex);
        m_config.quiet = savedQuiet;
    }
    const U64 pc = *pPC;
    DEVICE_SRCLOC loc{0, 0};
    if (DEVICE_HasLineInfo(pc)) loc = DEVICE_GetSrcLocByAddr(pc);
    const DEVICE_FUNC f = DEVICE_GetFuncByAddr(pc);
    std::lock_guard<std::mutex> guard(m_execMutex);
    m_pc = pc;
    m_pcStatus = *pStatusPC;
    m_sp = *pSP;
    m_spStatus = *pStatusSP;
    m_savedPC = pc;
    m_savedPCStatus = *pStatusPC;
    m_srcFile = loc.file;
    m_srcLine = loc.line;
    m_funcHandle = f.handle;
    m_funcStart = f.handle ? f.start : kNone64;
    m_funcEnd = f.handle ? (f.start + f.size < f.start ? kNone64 : f.start + f.size) : kNone64;
    return 0;
}

// ---- halt detection ----------------------------------------------------------------

int CDevice::PollTargetHaltStatus(U32 minQueryIntervalMs) {
    if (!connected.load()) return 0;
    const uint32_t now = SYS_GetTimeMs();
    if (minQueryIntervalMs && m_haltQueryDone.load() && now - m_lastHaltQueryMs.load() <= minQueryIntervalMs)
        return -2;
    m_lastHaltQueryMs.store(now);
    m_haltQueryDone.store(true);
    const int r = HOSTIF_CALL(HOLVEX_IsHalted);
    return r > 1 ? 1 : r;
}

bool CDevice::IsTargetHalted() {
    return connected.load() && (halted.load() || PollTargetHaltStatus(50) == 1);
}

bool CDevice::CanStep() {
    if (!connected.load()) {
        LogDebugMsg("cannot step. target not connected");
        return false;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("cannot step. target not halted");
        return false;
    }
    return true;
}

bool CDevice::IsTargetHaltedForAccess(U32 flags) {
    if (!connected.load()) return false;
    // Memory is the target's, whatever program (ELF, image or none) is open.
    if (halted.load()) return true;
    const bool h = IsWorkerThread() ? PollTargetHaltStatus(50) == 1 : haltConfirmed.load() != 0;
    return h || (IsBMASupported() && !(flags & kMemAccessHaltedOnly));
}

void CDevice::CheckHandleHalt() {
    if (!running.load() || !connected.load() || (haltHandling.load() && !haltRequested.load())) return;
    // The interval spares a probe its round trips. A GDB server announces its stop
    // itself, and the query only looks at the socket: the worker asks at every round
    // (a stop that waited for the interval held every semihosting request 50 ms).
    const int s = PollTargetHaltStatus(ProbeRoad() ? 50 : 0);
    if (s == -1) {
        OnInvalidHaltStatus();
        haltHandling = 0;
        return;
    }
    if (s != 1) return;
    running = 0;
    haltHandling = 1;
    halted = 1;
    MarkExecStateToRead();
    const U64 pc = ValidPC();
    uint8_t spStatus;
    U64 sp = SP(&spStatus);
    if (spStatus != kValueValid) sp = kNone64;
    char msg[64];
    std::snprintf(msg, sizeof msg, "Target has halted at %" PRIX64 ". Evaluating halt conditions...", pc);
    LogDebugMsg(msg);
    if (haltRequested.load()) HandleHalt_Step3_SemihostingIRQ(pc, true);
    else HandleHalt_Step1_EvalBP(pc, sp);
}

void CDevice::HandleHalt_Step1_EvalBP(U64 pc, U64 sp) {
    if (OnCatchHalt(pc)) return;
    if (OnLongjmpHalt(pc)) return;
    const int idx = BpListFind(pc);
    const bool userBp = idx >= 0 && m_bpList[idx].State == BP_STATE_SET;
    if (IsRunToAddr(pc) && !userBp && !RunToFrameReached(pc, sp)) {
        // The same code run by another frame: a deeper instance of a recursive
        // function, or another task. The run goes on to the frame it is for.
        LogDebugMsg("Run-to address reached in another frame: resuming");
        Continue(RESUME_RUN_TO);
        haltHandling = 0;
        return;
    }
    if (IsRunToAddr(pc)) {
        const uint32_t kind = srcStepKind.load();
        if (haltHandling.load() && kind >= HT_STEP_INST && kind <= HT_STEP_OUT) CompleteSrcStepFollowingRunTo(pc);
        else HandleHalt_Step3_SemihostingIRQ(pc, true);
        return;
    }
    if (userBp) {
        bool hostCheck;
        {
            std::lock_guard<std::recursive_mutex> guard(m_pointListLock);
            ++m_bpList[idx].HitCnt;
            hostCheck = m_bpList[idx].HostCheck != 0;
        }
        // Conditions, task filters and skip counts are kept by the breakpoint
        // window: it answers through PostPendingBPConditionResult, and the halt is
        // reported or the target resumed then (OnDeviceBPConditionEvaluated).
        if (hostCheck && DeviceToGuiApi::NotifyEvalBPCondition(pc) == 0) return;
    }
    HandleHalt_Step3_SemihostingIRQ(pc, true);
}

void CDevice::HandleHalt_Step2_CompleteSrcStep(U64 pc) {
    const uint32_t kind = srcStepKind.load();
    if (haltHandling.load() && IsRunToAddr(pc) && kind >= HT_STEP_INST && kind <= HT_STEP_OUT)
        CompleteSrcStepFollowingRunTo(pc);
    else
        HandleHalt_Step3_SemihostingIRQ(pc, true);
}

void CDevice::HandleHalt_Step3_SemihostingIRQ(U64 pc, bool wasRunning) {
    const DEVICE_SEMIHOSTING* sh = g_semihosting.load();
    if (sh && sh->enabled && sh->Check && pc != kNone64) {
        const bool atStopPoint = pc == Config().semihostingBpAddr || pc == armedSemihostingBp.load();
        U64 v1 = 0, v2 = 0;
        const int code = sh->Check(atStopPoint ? kNone64 : pc, &v1, &v2);
        if (code == 1) {
            semihostingInterruptedRun = wasRunning ? 1 : 0;
            semihostingRequestOpen = 1;
            DeviceToGuiApi::NotifySemihostingRequest(v1, v2);
            std::this_thread::yield();
            haltHandling = 0;
            return;
        }
        if (code == 3 && wasRunning) {
            const auto mode = RESUME_MODES(lastResumeMode.load());
            ScheduleContinue(mode, resetCount.load());
            haltHandling = 0;
            return;
        }
        if (code == 4) {
            semihostingInterruptedRun = wasRunning ? 1 : 0;
            DeviceToGuiApi::NotifySemihostingRequest(kNone64, 0);
            std::this_thread::yield();
        }
    }
    HandleHalt_Step4_Halted();
}

void CDevice::HandleHalt_Step4_Halted() {
    const U64 pc = ValidPC();
    const bool hidden = IsHiddenBPSet(pc) == 1;
    const int idx = BpListFind(pc);
    const uint32_t entryState = idx >= 0 ? m_bpList[idx].State : 0;
    haltConfirmed = 1;
    halted = 1;
    executedSinceTraceRead = 1;
    LogDebugMsg("Target has halted and all halt conditions were passed");
    const bool atRunTo = IsRunToAddr(pc) && pc != kNone64;
    ClearAllBreakpoints(BP_STATE_HIDDEN);
    const uint32_t kind = srcStepKind.exchange(0);
    if (semihostingInterruptedRun.load()) {
        lastStopKind = HALT_SEMIHOSTING;
        if (!IsEventSuppressed(HT_HALT)) PostDeviceEvent(HT_HALT, 0, 0, pc, HALT_SEMIHOSTING);
    } else if (kind >= HT_STEP_INST && kind <= HT_STEP_OUT) {
        static const uint32_t kStopKind[] = {HALT_STEP_INST, HALT_STEP_INTO, HALT_STEP_OVER, HALT_STEP_OUT};
        lastStopKind = kStopKind[kind - HT_STEP_INST];
        PostDeviceEvent(kind, 0, 0, pc, 0);
    } else {
        uint32_t reason = HALT_OTHER;
        if (atRunTo) reason = HALT_RUN_TO;
        else if (!hidden && entryState == BP_STATE_SET) reason = HALT_USER_BP;
        // A halt asked for that lands on a hidden breakpoint (the start-up's
        // completion point, which is passed by) is the user's halt all the same.
        else if (hidden && !haltRequested.load()) reason = HALT_HIDDEN_BP;
        else if (firstHaltAfterConnect.load()) reason = HALT_FIRST_AFTER_CONNECT;
        lastStopKind = reason;
        if (!IsEventSuppressed(HT_HALT)) PostDeviceEvent(HT_HALT, 0, 0, pc, reason);
    }
    runToAddr = kNone64;
    m_runToAlso.clear();
    m_runToReturn = kNone64;
    m_longjmpStop = kNone64;
    m_runToFollowsLongjmp = false;
    catchHookAddr = catchPadAddr = kNone64;
    firstHaltAfterConnect = 0;
    haltHandling = 0;
    srcStepInProgress = 0;
    haltRequested = 0;
}

void CDevice::ReportRequestedHaltInPlaceOfResume() {
    // The halt passed by is over: what the target stops at now is the user's halt,
    // no semihosting stop and no hidden breakpoint.
    semihostingInterruptedRun = 0;
    ClearAllBreakpoints(BP_STATE_HIDDEN);
    MarkExecStateToRead();
    HandleHalt_Step4_Halted();
}

void CDevice::OnDeviceBPConditionEvaluated(U64 pc, bool condMet) {
    if (!haltHandling.load() || !connected.load()) return;
    if (!halted.load() && PollTargetHaltStatus(50) != 1) return;
    if (condMet) {
        const uint32_t kind = srcStepKind.load();
        if (IsRunToAddr(pc) && kind >= HT_STEP_INST && kind <= HT_STEP_OUT) CompleteSrcStepFollowingRunTo(pc);
        else HandleHalt_Step3_SemihostingIRQ(pc, true);
    } else if (haltRequested.load()) {
        // A halt asked for while the condition was evaluated: the target stays
        // where it stands, and the halt is the user's, not the breakpoint's.
        LogDebugMsg("Resume dropped: a halt was asked for while a breakpoint condition was evaluated");
        ReportRequestedHaltInPlaceOfResume();
    } else {
        Continue(RESUME_MODES(lastResumeMode.load()));
        haltHandling = 0;
    }
}

void CDevice::OnSemihostingOperationCompleted(U64 code) {
    // Resets run on this thread too: the request stays open (the halt that
    // serves it is no stop to the user) until what follows it is decided.
    if (!semihostingRequestOpen.load()) {
        // The reset since the request started the program anew: the result
        // (its registers, its resume) is for a state that is gone.
        LogDebugMsg("Semihosting result dropped: the target was reset after the request");
        return;
    }
    const DEVICE_SEMIHOSTING* sh = g_semihosting.load();
    if (sh && sh->OnCompleted) sh->OnCompleted(code);
    if (!semihostingInterruptedRun.load()) {
        semihostingRequestOpen = 0;
        return;
    }
    if (haltRequested.load()) {
        MarkExecStateToRead();
        HandleHalt_Step4_Halted();
        semihostingRequestOpen = 0;
        return;
    }
    // The service may return from the stop point itself, leaving the PC at the
    // caller's return address. A run to there (the end of a source step over
    // the call) or a breakpoint there is reached now: resumed from its address,
    // the target would run past it.
    MarkExecStateToRead();
    const U64 pc = ValidPC();
    const int idx = pc == kNone64 ? -1 : BpListFind(pc);
    if (pc != kNone64 && (IsRunToAddr(pc) || (idx >= 0 && m_bpList[idx].State == BP_STATE_SET))) {
        LogDebugMsg("Semihosting returned to a stop address");
        semihostingInterruptedRun = 0;
        haltHandling = 1;
        semihostingRequestOpen = 0;
        uint8_t spStatus;
        const U64 sp = SP(&spStatus);
        HandleHalt_Step1_EvalBP(pc, spStatus == kValueValid ? sp : kNone64);
        return;
    }
    ScheduleContinue(RESUME_PLAIN, resetCount.load());
    semihostingRequestOpen = 0;
}

bool CDevice::PostPendingConnectMode(U64 mode) {
    U64 none = kNone64;
    const bool posted = m_pendingConnectMode.compare_exchange_strong(none, mode);
    WakeWorker();  // a worker without a connection sleeps until woken
    return posted;
}
bool CDevice::PostPendingResetMode(U64 mode) {
    U64 none = kNone64;
    const bool posted = m_pendingResetMode.compare_exchange_strong(none, mode);
    WakeWorker();
    return posted;
}
bool CDevice::PostPendingBPConditionResult(U64 pc, bool condMet) {
    U64 none = kNone64;
    return m_pendingBPCondResult.compare_exchange_strong(none, (pc & ~1ull) | (condMet ? 1 : 0));
}
bool CDevice::PostPendingSemihostingResult(U64 code) {
    U64 none = kSemihostingResultNone;
    const bool posted = m_pendingSemihostingResult.compare_exchange_strong(none, code);
    WakeWorker();  // the target waits for the result: not for the worker's next round
    return posted;
}

void CDevice::CheckHandleNotifications() {
    if (const U64 mode = m_pendingConnectMode.exchange(kNone64); mode != kNone64) {
        FinishConnect(CONNECT_MODES(mode));
        if (!IsEventSuppressed(HT_CONNECT)) PostDeviceEvent(HT_CONNECT, connected.load() ? 0 : 1, mode, ValidPC(), 0);
    }
    if (const U64 mode = m_pendingResetMode.exchange(kNone64); mode != kNone64) {
        FinishReset(RESET_MODES(mode));
        PostDeviceEvent(HT_RESET, 0, mode, ValidPC(), 0);
    }
    if (const U64 v = m_pendingBPCondResult.exchange(kNone64); v != kNone64)
        OnDeviceBPConditionEvaluated(v & ~1ull, v & 1);
    if (const U64 code = m_pendingSemihostingResult.exchange(kSemihostingResultNone); code != kSemihostingResultNone)
        OnSemihostingOperationCompleted(code);
}

void CDevice::CheckHandleResume(int state) {
    if (running.load() || !connected.load() || haltHandling.load()) return;
    if (state == -1) {
        state = PollTargetHaltStatus(5000);
        if (state == -1) {
            OnInvalidHaltStatus();
            return;
        }
    }
    if (state == 0) ConfirmResume();
}

bool CDevice::TestConnectionLost() {
    if (!connected.load()) return false;
    const int r = HOSTIF_CALL(HOLVEX_IsHalted);
    if (r < 0) {
        OnInvalidHaltStatus();
        return true;
    }
    if (r == 0 && !running.load() && connected.load() && !haltHandling.load()) ConfirmResume();
    return false;
}

void CDevice::OnInvalidHaltStatus() {
    if (!connected.load()) return;
    LogWarnMsg("Invalid connection status received");
    if (invalidStatusReported.exchange(1)) return;
    haltConfirmed = 0;
    CancelPendingJobs(kJobRings - 1, 0, 0);
    DeviceToGuiApi::NotifyConnectionLost();
}

// ---- run control -----------------------------------------------------------------

int CDevice::Reset(RESET_MODES mode) {
    if (!connected.load()) {
        LogDebugMsg("Reset: not connected");
        return -1;
    }
    if (mode == RM_HARDWARE_ONLY) return ResetHardware();
    LogDebugMsg("Resetting target...");
    if (ResetHardware() != 0) return -1;
    FinishReset(mode);
    return 0;
}

int CDevice::ResetHardware() {
    if (!connected.load()) {
        LogDebugMsg("Reset: not connected");
        return -1;
    }
    HOSTIF_CALL(HOLVEX_Halt);
    m_stepEndAtInlineCall = kNone64;
    firstHaltAfterConnect = 1;
    const int reset = HOSTIF_CALL(HOLVEX_Reset);
    CORE_NoteCodeChanged();
    if (reset != 0) {
        LogWarnMsg("Reset: HOLVEX API call failed");
        return -1;
    }
    if (HOSTIF_CALL(HOLVEX_IsHalted) < 1) {
        LogWarnMsg("Reset: target did not halt following reset");
        HOSTIF_Halt();
    }
    return 0;
}

void CDevice::FinishReset(RESET_MODES) {
    if (ClearAllBreakpoints(BP_STATE_HIDDEN) != 0) LogWarnMsg("Reset: could not clear hidden breakpoints");
    halted = 1;
    semihostingInterruptedRun = 0;
    // A semihosting request in service belonged to the halt the reset ended.
    semihostingRequestOpen = 0;
    haltConfirmed = 1;
    RequestExecStateUpdate();
    // After the PC: whoever sees this count sees the reset PC too.
    ++resetCount;
}

int CDevice::Continue(RESUME_MODES mode) {
    if (!connected.load()) {
        LogDebugMsg("Continue: not connected");
        return -1;
    }
    if (invalidStatusReported.load()) {
        LogDebugMsg("Continue: connection lost");
        return -1;
    }
    if (!halted.load() && PollTargetHaltStatus(50) != 1) {
        LogDebugMsg("Continue: not halted");
        return 0;
    }
    LogDebugMsg("Resuming target...");
    StepOverMarkedInst();
    const U64 bpAddr = Config().semihostingBpAddr;
    if (bpAddr != kNone64) SetBreakpoint(bpAddr, BP_STATE_HIDDEN, m_defaultBpType);
    armedSemihostingBp = bpAddr;
    const U64 vector = g_semihostingVector.load();
    if (vector != kNone64 && g_semihosting.load()) SetBreakpoint(vector, BP_STATE_HIDDEN, m_defaultBpType);
    {
        // No access of another thread that found the target halted is left in
        // flight once the target runs.
        std::unique_lock<std::shared_mutex> resuming(m_resumeGate);
        NoteExecStateChanged();
        m_stepEndAtInlineCall = kNone64;
        halted = 0;
        firstHaltAfterConnect = 0;
        haltConfirmed = 0;
        // A halt asked for before this resume is spent: only one asked for while
        // the target runs may keep it halted after a served semihosting request.
        haltRequested = 0;
        CORE_NoteCodeChanged();  // running, the target may change its code
        HOSTIF_GoEx(0xFFFFFFFFu, 1);
    }
    const int refused = MarkRefusedBreakpoints();
    running = 1;
    lastResumeMode = uint32_t(mode);
    semihostingInterruptedRun = 0;
    haltHandling = 0;
    // A breakpoint the target refused kept it halted (the status poll finds the
    // halt): the resume failed, and its caller hears so.
    return refused > 0 ? -1 : 0;
}

void CDevice::StepOverMarkedInst() {
    const U64 pc = ValidPC();
    uint32_t size = 0, flags = 0;
    if (DEVICE_InstClassAt(pc, &size, &flags) != 0 || !(flags & DEVICE_INST_STEP_OVER)) return;
    const int index = CORE_GetInfo().pcRegIndex;
    if (index < 0) return;
    const U32 reg = U32(index);
    const U64 next = pc + size;
    CORE_WriteRegs(1, &reg, &next);
}

int CDevice::ScheduleContinue(RESUME_MODES mode, uint64_t haltResets) {
    DeviceToGuiApi::NotifyAboutToResume(mode);
    DEVICE_JOB job{};
    job.Type = HT_CONTINUE;
    job.Arg0 = U64(mode);
    if (haltResets != kNone64) {
        job.Arg1 = haltResets;
        job.Flags = JOB_FLAG_HALT_RESUME;
    }
    return ScheduleJob(&job, 3);
}

int CDevice::ScheduleResumeFromHalt(U64 pc, RESUME_MODES mode) {
    // The count first: a reset counted later drops the resume when it runs;
    // one counted already has moved the PC.
    const uint64_t resets = resetCount.load();
    if (ValidPC() != pc) return -1;
    return ScheduleContinue(mode, resets);
}

int CDevice::Halt() {
    if (!connected.load()) {
        LogDebugMsg("Halt: not connected");
        return -1;
    }
    if (HOSTIF_CALL(HOLVEX_Halt) == 0) {
        haltRequested = 1;
        return 0;
    }
    LogWarnMsg("Halt: HOLVEX API call failed");
    TestConnectionLost();
    return -1;
}

int CDevice::RunTo(U64 addr, U64 sp) { return RunToInFrame(addr, RunToFrame{sp, sp, kNone64}); }

int CDevice::RunToInFrame(U64 addr, const RunToFrame& frame) { return RunToAnyInFrame({addr}, frame); }

int CDevice::RunToOrReturn(U64 addr) {
    // A run to a line the PC is on, or one the frame does not come back to,
    // would otherwise go on for ever once the frame has returned.
    U64 ret = kNone64;
    RunToFrame caller;
    bool excReturn = false;
    const bool back = CanStep() && FrameReturn(&ret, &caller, &excReturn, true) && !excReturn && ret != addr;
    // A longjmp landing in the frame it began in or an outer one ends it too
    // (device_longjmp.cpp), as gdb's advance.
    m_step.startSP = SP(&m_step.spStatus);
    m_runToFollowsLongjmp = true;
    const int started = RunToAnyInFrame({addr}, RunToFrame{}, back ? ret : kNone64, caller);
    if (started != 1) m_runToFollowsLongjmp = false;
    return started;
}

bool CDevice::IsRunToAddr(U64 pc) const {
    if (pc == runToAddr.load()) return true;
    if (pc != kNone64 && pc == m_runToReturn) return true;
    return pc != kNone64 && std::find(m_runToAlso.begin(), m_runToAlso.end(), pc) != m_runToAlso.end();
}

int CDevice::RunToAnyInFrame(const std::vector<U64>& addrs, const RunToFrame& frame, U64 orReturn,
                             const RunToFrame& returnFrame) {
    if (!CanStep()) {
        LogDebugMsg("run to: target not ready");
        return -1;
    }
    if (addrs.empty()) return -1;
    std::vector<U64> all = addrs;
    if (orReturn != kNone64) all.push_back(orReturn);
    for (const U64 addr : all) {
        if (SetBreakpoint(addr, BP_STATE_HIDDEN, m_defaultBpType) != -1) continue;
        char msg[128];
        const int digits = int(CORE_GetInfo().addrSize) * 2;
        if (digits) std::snprintf(msg, sizeof msg, "RunTo: could not set breakpoint on address 0x%0*" PRIX64, digits, addr);
        else std::snprintf(msg, sizeof msg, "RunTo: could not set breakpoint on address 0x%" PRIX64, addr);
        LogWarnMsg(msg);
        ClearAllBreakpoints(BP_STATE_HIDDEN);
        return -1;
    }
    runToAddr = addrs.front();
    m_runToAlso.assign(addrs.begin() + 1, addrs.end());
    runToSP = frame.spFrom;
    m_runToFrame = frame;
    m_runToReturn = orReturn;
    m_runToReturnFrame = returnFrame;
    if (srcStepKind.load() == 0) srcStepKind = HT_RUN_TO;
    if (srcStepKind.load() == HT_STEP_OVER || srcStepKind.load() == HT_STEP_OUT) ArmCatchHook();
    ArmLongjmpStop();
    DeviceToGuiApi::NotifyAboutToResume(RESUME_RUN_TO);
    DEVICE_JOB job{};
    job.Type = HT_CONTINUE;
    job.Arg0 = RESUME_RUN_TO;
    ScheduleJob(&job, 3);
    return 1;
}
