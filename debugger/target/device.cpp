/*
 * Runs the life of the controller's worker thread, resets the state it shares with other threads,
 * sends log text to the GUI and forwards program-file queries to an installable callback table.
 * The constructor fills in state and configuration before it starts the thread; the thread then
 * alternates between running jobs under the worker lock and sleeping on a condition variable.
 * Ending needs the stop flag first, then a wake, then the join. The query functions at the end use
 * no controller state: each loads one atomic table pointer and answers with a neutral value when
 * it cannot ask.
 */
#include "device.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "core_regs.h"
#include "device_events.h"
#include "hostif.h"

std::atomic<CDevice*> CDevice::s_instance{nullptr};
std::atomic<bool> CDevice::s_debugLogging{false};

CDevice* CDevice::GetInstance() {
    // The first call comes from the GUI thread during start-up.
    static CDevice* instance = new CDevice;
    return instance;
}

CDevice::CDevice()
    : m_rings(new DEVICE_JOB[size_t(kJobRings) * kJobRingSlots]()),
      m_eventRing(new DEVICE_JOB[kJobRingSlots]()) {
    // Only the first controller constructed is published; a later one finds the pointer taken and
    // leaves it. The destructor mirrors this, clearing the pointer only if it still names the
    // object being destroyed.
    CDevice* expected = nullptr;
    s_instance.compare_exchange_strong(expected, this);
    m_config = DefaultDeviceConfig();
    for (auto& f : m_hwCaps) f.store(1);
    for (U64& a : m_hiddenOverDisabled) a = kNone64;
    ResetConnectionState();
    ResetConfig();
    // Set before the thread exists, so IsWorkerRunning is already true when the constructor
    // returns, even if Run has not been scheduled yet.
    m_workerRunning.store(true);  // from here until the loop ends
    m_thread = std::thread([this] { Run(); });
}

CDevice::~CDevice() {
    // The worker may wait without time-out while disconnected: wake it.
    stopFlag.store(true);
    // The flag must be set before this wake, because the worker's wait tests it. The join must
    // precede the freeing below, as the worker uses the same rings.
    WakeWorker();
    if (m_thread.joinable()) m_thread.join();
    // Free what is still owned by queued or undelivered jobs.
    for (size_t i = 0; i < size_t(kJobRings) * kJobRingSlots; ++i) FreeJobParams(&m_rings[i]);
    CDevice* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

void CDevice::WakeWorker() {
    {
        // Setting the flag under the mutex keeps a wake from being lost between the worker's test
        // and its sleep. A wake sent while a job runs stays pending and ends the next wait at
        // once; several such wakes merge into one.
        std::lock_guard<std::mutex> guard(m_wakeMutex);
        m_wakeSignalled = true;
    }
    m_wakeCv.notify_one();
}

void CDevice::Run() {
    m_workerId.store(std::this_thread::get_id());
    pthread_setname_np(pthread_self(), "KelvoDevice");
    ProbeLib_LoadDefault();
    while (!stopFlag.load()) {
        int n;
        {
            // Held for one call and released before the sleep, so other threads can take the
            // worker lock while the worker idles.
            std::lock_guard<std::recursive_mutex> guard(m_workerLock);
            n = ProcessNextJob();
        }
        m_iterations.fetch_add(1);
        // A full batch suggests that more jobs are queued, so the loop goes round again without
        // sleeping.
        if (n >= kJobsPerBatch) continue;
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        auto woken = [this] { return m_wakeSignalled || stopFlag.load(); };
        // While connected, the 10 ms limit keeps ProcessNextJob running about 100 times a second
        // without any wake, so the target is still watched. Disconnected, there is nothing to poll
        // and only a wake or the stop ends the wait.
        if (connected.load())
            m_wakeCv.wait_for(lock, std::chrono::milliseconds(10), woken);
        else
            m_wakeCv.wait(lock, woken);
        m_wakeSignalled = false;  // auto-reset event
    }
    if (connected.load()) {
        std::lock_guard<std::recursive_mutex> guard(m_workerLock);
        Disconnect();
    }
    // Cleared after the disconnect, so a thread that sees false knows the worker has finished with
    // the target.
    m_workerRunning.store(false);
}

void CDevice::ResetConnectionState() {
    connected = 0;
    CORE_NoteCodeChanged();
    invalidStatusReported = 0;
    halted = 0;
    haltConfirmed = 0;
    haltHandling = 0;
    srcStepInProgress = 0;
    executedSinceTraceRead = 0;
    firstHaltAfterConnect = 0;
    semihostingInterruptedRun = 0;
    semihostingRequestOpen = 0;
    haltRequested = 0;
    // With halted cleared, the target counts as running until a halt is detected.
    running = 1;
    srcStepKind = 0;
    m_runToFollowsLongjmp = false;
    lastResumeMode = 0;
    lastStopKind = 0;
    m_dataEndian = 0;
    m_codeEndian = 0;
    m_lastDownloadError = 0;
    // All ones means no address; 0 would be a possible target address.
    runToAddr = kNone64;
    runToSP = kNone64;
    m_straceStarted = false;
    m_straceDataAvailable = false;
    m_swoStarted = false;
    m_dcxStarted = false;
    m_hssStarted = false;
    m_powerStarted = false;
    ResetExecState();
}

int CDevice::ResetExecState() {
    std::lock_guard<std::mutex> guard(m_execMutex);
    m_pc = m_sp = m_retAddr = 0;
    // The status bytes, not the zeros above, tell readers that PC, SP and return address are
    // unknown.
    m_pcStatus = m_spStatus = m_retStatus = kValueUndefined;
    m_srcFile = -1;
    m_srcLine = 0;
    m_funcHandle = 0;
    m_funcStart = m_funcEnd = kNone64;
    return 0;
}

void CDevice::UpdateTIFSpeed() {
    if (!connected.load()) return;
    const uint16_t khz = HOSTIF_CALL(HOLVEX_GetSpeed);
    // The reply is in kHz: 4000 becomes 4,000,000 Hz. The value 0xFFFF is kept unscaled, so
    // readers can still recognise it.
    m_tifSpeedHz = khz == 0xFFFF ? 0xFFFFu : U32(khz) * 1000u;
}

void CDevice::UpdateHolvexSerialNo() { m_serialNo = U32(HOSTIF_CALL(HOLVEX_GetSN)); }

void CDevice::TurnOffTargetPower() {
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd, "%s=0", GetHolvexCmdName(10));
    RunProbeCommandLogged(cmd, 256);
}

bool CDevice::ProbeRoad() {
    // The road is the one that carries the commands: a table built on the GDB
    // client's (its own operations for some slots) still sends them to a server.
    const HostInterfaceApi* gdb = HostInterfaceApiGdbServer;
    const HostInterfaceApi* current = HOSTIF_GetCurrentApi();
    // Compares the command function rather than the table address, so a derived table that keeps
    // the GDB client's function counts as a GDB road.
    return !gdb || !current || current->HOLVEX_ExecCommand != gdb->HOLVEX_ExecCommand;
}

int CDevice::RunProbeCommandLogged(const char* cmd, size_t answerSize, bool logSuccess, std::string* error) {
    if (error) error->clear();
    if (!ProbeRoad()) return 0;
    std::vector<char> answer(answerSize, 0);
    const int r = HOSTIF_CALL(HOLVEX_ExecCommand, cmd, answer.data(), int(answer.size()));
    // Guarantees a terminator even if the answer fills the buffer; answerSize must therefore be at
    // least 1.
    answer.back() = 0;
    if (error) *error = answer.data();
    char msg[2048];
    // The answer text, not r, selects the error or success message; callers that care about the
    // result code must test the return value.
    if (answer[0]) {
        std::snprintf(msg, sizeof msg, "Error executing Holvex command \"%s\": %s", cmd, answer.data());
        LogErrorMsg(msg);
    } else if (logSuccess) {
        std::snprintf(msg, sizeof msg, "Executed Holvex command \"%s\"", cmd);
        LogInfoMsg(msg);
    }
    return r;
}

void CDevice::LogDebugMsg(const char* msg) {
    if (s_debugLogging.load()) DeviceToGuiApi::NotifyLogMsg(msg, kLogDebug);
}

// Warnings follow the debug switch, not the quiet setting, so they are dropped unless debug
// logging is on.
void CDevice::LogWarnMsg(const char* msg) {
    if (s_debugLogging.load()) DeviceToGuiApi::NotifyLogMsg(msg, kLogWarning);
}

void CDevice::LogInfoMsg(const char* msg) {
    int quiet;
    {
        // Copies the setting and releases the lock before notifying. The mutex is not recursive,
        // so callers must not hold it when logging information or errors.
        std::lock_guard<std::mutex> guard(m_configMutex);
        quiet = m_config.quiet;
    }
    if (!quiet) DeviceToGuiApi::NotifyLogMsg(msg, kLogInfo);
}

void CDevice::LogErrorMsg(const char* msg) {
    int quiet;
    {
        std::lock_guard<std::mutex> guard(m_configMutex);
        quiet = m_config.quiet;
    }
    if (!quiet) DeviceToGuiApi::NotifyLogMsg(msg, kLogError);
}

// ---- program-file queries ---------------------------------------------------

namespace {
std::atomic<const DEVICE_PROGRAM_QUERIES*> g_program{nullptr};
}

// The table is not copied: it must outlive any query that may still be using it, even after
// another is installed.
void DEVICE_SetProgramQueries(const DEVICE_PROGRAM_QUERIES* queries) { g_program.store(queries); }

DEVICE_FUNC DEVICE_GetFuncByAddr(uint64_t addr) {
    // One load per query keeps the test and the call on the same table if it is swapped meanwhile.
    auto* q = g_program.load();
    return (q && q->GetFuncByAddr && addr != kNone64) ? q->GetFuncByAddr(addr) : DEVICE_FUNC{};
}

bool DEVICE_IsInFunc(uint64_t addr, uint64_t handle) {
    auto* q = g_program.load();
    return q && q->IsInFunc && addr != kNone64 && handle && q->IsInFunc(addr, handle);
}

DEVICE_INLINE_CALL DEVICE_GetInlineCall(uint64_t addr, uint64_t handle) {
    auto* q = g_program.load();
    return (q && q->GetInlineCall && addr != kNone64 && handle) ? q->GetInlineCall(addr, handle) : DEVICE_INLINE_CALL{};
}

std::vector<DEVICE_RANGE> DEVICE_GetFuncRanges(uint64_t handle) {
    auto* q = g_program.load();
    return (q && q->GetFuncRanges && handle) ? q->GetFuncRanges(handle) : std::vector<DEVICE_RANGE>{};
}

void DEVICE_NoteTargetMemoryWritten(uint64_t addr, uint64_t length) {
    // Runs even without a table or with length 0; only the callback depends on those.
    CORE_NoteCodeChanged();
    auto* q = g_program.load();
    if (q && q->TargetMemoryWritten && length) q->TargetMemoryWritten(addr, length);
}

bool DEVICE_HasLineInfo(uint64_t addr) {
    auto* q = g_program.load();
    return q && q->HasLineInfo && addr != kNone64 && q->HasLineInfo(addr);
}

DEVICE_SRCLOC DEVICE_GetSrcLocByAddr(uint64_t addr) {
    auto* q = g_program.load();
    return (q && q->GetSrcLocByAddr && addr != kNone64) ? q->GetSrcLocByAddr(addr) : DEVICE_SRCLOC{};
}

uint64_t DEVICE_GetNextLineAddr(uint64_t addr) {
    auto* q = g_program.load();
    // Here kNone64 as input reaches the callback, unlike in most of the queries around it.
    return (q && q->GetNextLineAddr) ? q->GetNextLineAddr(addr) : kNone64;
}

std::vector<DEVICE_SRCLOC> DEVICE_GetLineEntriesByAddr(uint64_t addr) {
    auto* q = g_program.load();
    return (q && q->GetLineEntriesByAddr) ? q->GetLineEntriesByAddr(addr) : std::vector<DEVICE_SRCLOC>{};
}

DEVICE_ROW_AT DEVICE_GetRowAt(uint64_t addr) {
    auto* q = g_program.load();
    return (q && q->GetRowAt && addr != kNone64) ? q->GetRowAt(addr) : DEVICE_ROW_AT{};
}

uint64_t DEVICE_GetCodeEndAddr() {
    auto* q = g_program.load();
    // All ones means unknown and, being unsigned, compares above every real address, so test for
    // it before using it as a limit.
    return (q && q->GetCodeEndAddr) ? q->GetCodeEndAddr() : kNone64;
}

uint64_t DEVICE_GetSymbolAddr(const char* name) {
    auto* q = g_program.load();
    return (q && q->GetSymbolAddr) ? q->GetSymbolAddr(name) : kNone64;
}

DEVICE_CFA_RULE DEVICE_GetCfaRule(uint64_t addr) {
    auto* q = g_program.load();
    return (q && q->GetCfaRule && addr != kNone64) ? q->GetCfaRule(addr) : DEVICE_CFA_RULE{};
}

bool DEVICE_IsInAnalysedCode(uint64_t addr) {
    auto* q = g_program.load();
    return q && q->IsInAnalysedCode && addr != kNone64 && q->IsInAnalysedCode(addr);
}

int DEVICE_AnalyzeInst(uint64_t addr, uint32_t* size, uint32_t* flags, uint64_t* dest) {
    // Preset so that a caller sees no destination even on -1; size and flags are left untouched
    // when no callback is asked.
    if (dest) *dest = kNone64;
    auto* q = g_program.load();
    return (q && q->AnalyzeInst && addr != kNone64) ? q->AnalyzeInst(addr, size, flags, dest) : -1;
}

int DEVICE_InstSetAt(uint64_t addr, uint32_t* size, DEVICE_INST_SET* set) {
    auto* q = g_program.load();
    return (q && q->InstSetAt && addr != kNone64) ? q->InstSetAt(addr, size, set) : -1;
}

int DEVICE_InstClassAt(uint64_t addr, uint32_t* size, uint32_t* flags) {
    auto* q = g_program.load();
    return (q && q->InstClassAt && addr != kNone64) ? q->InstClassAt(addr, size, flags) : -1;
}
