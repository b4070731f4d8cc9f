#include "script_target_access.h"
#include "action_ids.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QToolButton>
#include <QVariant>

#include <algorithm>
#include <cstring>

#include "action_api.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "app_log.h"
#include "call_stack.h"
#include "device.h"
#include "device_events.h"
#include "device_job.h"
#include "gui_actions.h"
#include "script_host.h"
#include "sysvar.h"

std::atomic<bool> g_MainWindowClosing{false};

namespace {

constexpr int kHaltedTimeoutMs = 100;
constexpr int kBpWindowTimeoutMs = 5000;
constexpr int kMaxEntriesPerJobWait = 100;

int (*g_BpWindowPendingJobs)() = nullptr;

// While a script waits, the user's input reaches only Halt and Stop (their keys,
// their tool-bar buttons): the user can end a start that never halts by itself,
// and no other command re-enters the script that waits.
class HaltStopOnlyGate : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Shortcut: return !IsHaltOrStop(qobject_cast<QAction*>(watched));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto* button = qobject_cast<QToolButton*>(watched);
            return !(button && IsHaltOrStop(button->defaultAction()));
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::InputMethod: return true;
        default: return false;
        }
    }

private:
    static bool IsHaltOrStop(const QAction* action) {
        return action && (action == GetAction(ID_DEBUG_HALT) || action == GetAction(ID_DEBUG_STOP));
    }
};

// One step of every wait loop: at most 1 ms of events, user input only for Halt and
// Stop, then the rest of the time slice to the other threads. (A core application,
// a test's, has no input: it keeps the plain step.)
void PollStep() {
    static HaltStopOnlyGate gate;
    static int depth = 0;  // a Halt's slot may wait too: the outer wait keeps the gate
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    } else {
        if (depth++ == 0) qApp->installEventFilter(&gate);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (--depth == 0) qApp->removeEventFilter(&gate);
    }
    QThread::yieldCurrentThread();
}

void LogWait(const char* verb, const char* name, int timeoutMs) {
    LogToFile(QStringLiteral("%1 %2, Timeout=%3").arg(QLatin1String(verb), QLatin1String(name)).arg(timeoutMs));
}

// The frame of every wait of the script routines: polls until `done` holds (true), or
// until the time-out passes or the main window closes (false); entry and exit are logged
// under `name`.
template <class Done>
bool PollUntil(const char* name, int timeoutMs, Done done) {
    QElapsedTimer timer;
    timer.start();
    LogWait("Entering", name, timeoutMs);
    bool result;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        if (timer.elapsed() > timeoutMs || g_MainWindowClosing) {
            result = false;
            break;
        }
        PollStep();
    }
    LogWait("Leaving", name, timeoutMs);
    return result;
}

// Addresses as every script command hands them on (padded to the target's address width).
QString ScriptTargetAccessAddressText(quint64 address) { return ScriptApiAddressText(address); }

QString NumberText(quint64 value) { return QStringLiteral("0x") + QString::number(value, 16).toUpper(); }

QVariant FlagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

int SizeIndex(int size) {
    switch (size) {
    case 8: return 0;
    case 4: return 1;
    case 2: return 2;
    case 1: return 3;
    default: return -1;
    }
}

void CopyResultData(int id, void* destination, quint32 size) {
    const QByteArray bytes = GetActionResultData(id);
    std::memcpy(destination, bytes.constData(), std::min<size_t>(size, size_t(bytes.size())));
}

void WaitForDownloadJobs() {
    for (quint32 type : {HT_BEGIN_DOWNLOAD, HT_WRITE_MEM, HT_END_DOWNLOAD}) WaitForDeviceJob(type, false);
}

// A read the slot reported as failed is a failure whatever result it stored.
qint64 ResultOf(const ActionOutcome& outcome) { return outcome.ok ? outcome.value : -1; }

}  // namespace

bool InitialProgramOpComplete() { return SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0; }

qint64 WaitForDeviceJob(quint32 type, bool processGuiEvents) {
    // A Step Out or Run To asked for before the walk of its halt has given the
    // return address is queued once the walk ends: that is the job to wait for.
    if (type == HT_STEP_OUT || type == HT_RUN_TO)
        PollUntil("_WaitForReturnAddressWalk", kStoppedTimeoutMs, [] { return !CCallStack::ActionWaitsForReturnAddress(); });
    const qint64 id = CDevice::GetInstance()->WaitForJobCompletionOrTO(type, processGuiEvents, -1);
    // Deliver the job's outcome (and what came before it) before the script goes on.
    for (int i = 0; i < kMaxEntriesPerJobWait; ++i) {
        const TARGET_TO_GUI_EVENT ev = CDeviceEventWorker::TakeEvent();
        if (ev.type == 0) break;
        const bool finished =
            ev.type == EV_JOB_PROCESSED && reinterpret_cast<const DEVICE_JOB*>(ev.a)->Id == quint64(id);
        CDeviceEventWorker::DispatchEvent(ev);
        if (finished) break;
    }
    return id;
}

bool WaitForTargetHaltedOrTO() {
    CDevice* device = CDevice::GetInstance();
    return PollUntil("_WaitForTargetHaltedOrTO", kHaltedTimeoutMs,
                     [device] { return !device->connected || device->IsHaltSettled(); });
}

bool WaitForTargetStopped() {
    CDevice* device = CDevice::GetInstance();
    // A step over a call, a step out and a run-to let the target run to a
    // temporary breakpoint: their job ends while the target still runs. They
    // have ended when it stopped and the worker has decided that the stop ends
    // them (a source step may go on from there; semihosting serves and resumes).
    const bool stopped = PollUntil("_WaitForTargetStopped", kStoppedTimeoutMs, [device] {
        if (!device->connected || !device->IsWorkerRunning()) return true;
        // A job at work (the run-to's own, a step's) may be about to resume the target.
        return device->halted && !device->running && !device->haltHandling && !device->srcStepInProgress &&
               !device->CurrentJobInProgress() &&
               !device->semihostingRequestOpen && !device->semihostingInterruptedRun;
    });
    // The windows and the main window see the stop before the script goes on.
    DeliverDeviceEvents();
    return stopped;
}

void DeliverDeviceEvents() {
    for (int i = 0; i < kMaxEntriesPerJobWait; ++i) {
        const TARGET_TO_GUI_EVENT ev = CDeviceEventWorker::TakeEvent();
        if (ev.type == 0) break;
        CDeviceEventWorker::DispatchEvent(ev);
    }
}

bool IsHaltTakenUp() {
    CDevice* device = CDevice::GetInstance();
    if (!device->IsHaltSettled()) return false;
    // The halt's own report is delivered first: its after-halt path (the
    // start-up's completion, the stop at the start symbol) has run before a
    // command that follows reads or steps from it, and a resume it decided
    // (past a point the start-up only passes) is no halt to go on from. Nor is
    // a halt that only serves the program's semihosting request: the program
    // runs on once it is answered.
    // A step or a run-to queued, at work or about to be queued (a Step Out
    // waiting for the walk that gives its return address) moves the target
    // too: a step's machine steps halt it after every instruction on the way
    // (into a call and past its prologue), and a PC read there is not where
    // the step ends.
    DeliverDeviceEvents();
    // The queue is looked at before the job at work: a job the worker takes from the
    // queue between the two looks is at work by the second (it is marked so under the
    // queue's lock). The other order missed it: a step taken in between was in
    // neither, and the PC it started from passed for its end.
    const auto moves = [](uint32_t type) { return type == HT_CONTINUE || type == HT_RUN_TO || IsStepJobType(type); };
    bool resuming = false;
    for (uint32_t type : {HT_CONTINUE, HT_RUN_TO, HT_STEP_INST, HT_STEP_INTO, HT_STEP_OVER, HT_STEP_OUT})
        resuming = resuming || device->FindQueuedJob(type, 4, 0) >= 0;
    resuming = resuming || (device->CurrentJobInProgress() && moves(device->CurrentJobType())) ||
               device->srcStepInProgress.load() || CCallStack::ActionWaitsForReturnAddress();
    return device->IsHaltSettled() && !resuming && !device->semihostingRequestOpen;
}

bool IsDebugSessionStartupPending() {
    CDevice* device = CDevice::GetInstance();
    if (!device->IsWorkerRunning() || g_MainWindowClosing) return false;
    // A connection queued (at any priority) or being made: the start-up has begun.
    if (device->FindQueuedJob(HT_CONNECT, 4, 0) >= 0) return true;
    if (device->CurrentJobInProgress() && device->CurrentJobType() == HT_CONNECT) return true;
    // Connected: pending until the initial program operation is done, then
    // until the start-up's halt, so that the next statement acts where the
    // start-up leaves the target, however long the program's start-up code
    // runs (the caller's limit ends a start-up that never halts).
    if (!device->connected) return false;
    if (!InitialProgramOpComplete()) return true;
    return AwaitingStartupHalt();
}

namespace {
QString g_startupFailure;
bool g_startupHaltSeen = false;  // the start-up's own halt came during the wait
}  // namespace

bool AwaitingInitialRunHalt() {
    if (SYSVAR_GetValueU64(VAR_RESET_MODE) == RM_RESET_AND_RUN) return false;
    // A halt that only serves the program's semihosting request is no stop: the
    // program runs on once it is answered (a C library's start-up asks the host
    // for its heap and its files before main).
    return !IsHaltTakenUp();
}

bool AwaitingStartupHalt() {
    if (SYSVAR_GetValueU64(VAR_STARTUP_COMPLETE) != 0) {
        g_startupHaltSeen = true;
        return false;
    }
    if (AwaitingInitialRunHalt()) return true;
    // The halt reaches the windows (and completes the start-up when it is the
    // start-up's own) before the caller goes on; halted elsewhere on the way
    // (a breakpoint, a fault), the start-up leaves the target there.
    for (int delivered = 1, rounds = 0; delivered > 0 && rounds < 100; ++rounds)
        delivered = CDeviceEventWorker::DrainEvents();
    return false;
}

void NoteStartupCompleted() { g_startupHaltSeen = true; }

void NoteStartupBegun() {
    g_startupFailure.clear();
    g_startupHaltSeen = false;
}

void NoteStartupFailed(const QString& reason) {
    if (g_startupFailure.isEmpty()) g_startupFailure = reason;
}

QString StartupFailure() { return g_startupFailure; }

void DeliverInitialOperation() {
    for (quint32 type : {HT_CONTINUE, HT_HALT}) WaitForDeviceJob(type, false);
}

int StartupOutcome() {
    CDevice* device = CDevice::GetInstance();
    // Nothing pending any more is a completed start-up only with a connection
    // whose initial operation ran. Seen now, before the waits below: the events
    // they deliver may run handlers that end the session (OnStartupComplete's
    // Debug.Stop), which is no failure of the start-up.
    const bool completed = g_startupHaltSeen || (device->connected && InitialProgramOpComplete());
    // The initial operation's own resume or halt reports back first: a resume
    // the target refused is the start-up's failure.
    DeliverInitialOperation();
    if (g_startupFailure.isEmpty() && !completed && !device->connected) g_startupFailure = QStringLiteral("not connected");
    return g_startupFailure.isEmpty() && (completed || InitialProgramOpComplete()) ? 0 : -1;
}

int WaitForDebugSessionStartupCompletion() {
    if (!PollUntil("_WaitForDebugSessionStartupCompletion", kDebugSessionStartupTimeoutMs,
                   [] { return !IsDebugSessionStartupPending(); }))
        return -1;
    const int outcome = StartupOutcome();
    if (outcome < 0) LogError(QStringLiteral("Debug session start-up failed: ") + StartupFailure());
    return outcome;
}

namespace {
std::atomic<quint32> g_resetFailures{0};
}  // namespace

void NoteTargetResetFailed() { ++g_resetFailures; }

quint32 ResetFailureCount() { return g_resetFailures; }

bool WaitForResetDone(quint32 failuresBefore) {
    // A reset the target refused leaves the initial operation undone for good:
    // the wait ends with the failure instead of running into its time-out.
    const auto failed = [failuresBefore] { return g_resetFailures != failuresBefore; };
    const bool done = PollUntil("DebugReset", kResetTimeoutMs, [&] { return InitialProgramOpComplete() || failed(); });
    // The initial operation's resume (a break at a symbol runs there) is taken
    // up before the caller goes on: it never sees the reset's halt on the way
    // as the stop it asked for.
    if (done && !failed()) DeliverInitialOperation();
    return done && !failed();
}

qint64 DebugReset() {
    const quint32 failures = g_resetFailures;
    const qint64 result = ExecuteAction(ID_DEBUG_RESET);
    return WaitForResetDone(failures) ? result : -1;
}

bool CanAccessTargetMemory() {
    CDevice* device = CDevice::GetInstance();
    if (g_MainWindowClosing || !device->IsWorkerRunning()) return false;
    if (!device->connected || device->halted || device->IsBMASupported()) return true;
    LogWarning(QStringLiteral("Invalid command usage: cannot access target memory: target not halted and background "
                              "memory access not supported"));
    return false;
}

qint64 ReadTargetValue(quint64 address, int size, void* destination, bool quiet) {
    if (!CanAccessTargetMemory()) return -1;
    const int index = SizeIndex(size);
    if (index < 0) {
        qWarning("Unsupported read size");
        return -1;
    }
    const int id = ID_TARGET_READ_U64 + index;
    const qint64 result = ResultOf(ExecuteActionEx(id, {ScriptTargetAccessAddressText(address), FlagText(quiet)}));
    if (result == size) {
        WaitForDeviceJob(HT_READ_MEM, false);
        CopyResultData(id, destination, quint32(size));
    }
    return result;
}

qint64 WriteTargetValue(quint64 address, int size, quint64 value, bool quiet) {
    if (!CanAccessTargetMemory()) return -1;
    const int index = SizeIndex(size);
    if (index < 0) {
        qWarning("Unsupported write size");
        return -1;
    }
    const qint64 result = ExecuteAction(ID_TARGET_WRITE_U64 + index, ScriptTargetAccessAddressText(address), NumberText(value),
                                        FlagText(quiet));
    if (result >= 0) WaitForDownloadJobs();
    return result;
}

qint64 ExecuteReadMemAction(quint64 address, quint32 size, void* destination, bool quiet) {
    const qint64 result =
        ResultOf(ExecuteActionEx(ID_TARGET_READ_MEMORY, {NumberText(address), NumberText(size), FlagText(quiet)}));
    if (result >= 0) {
        WaitForDeviceJob(HT_READ_MEM, false);
        CopyResultData(ID_TARGET_READ_MEMORY, destination, size);
    }
    return result;
}

void SetBreakpointWindowPendingSource(int (*pendingJobs)()) { g_BpWindowPendingJobs = pendingJobs; }

bool WaitForBpWinUpdateComplete() {
    return PollUntil("_WaitForBpWinUpdateComplete", kBpWindowTimeoutMs,
                     [] { return !g_BpWindowPendingJobs || g_BpWindowPendingJobs() <= 0; });
}

qint64 FillTargetMemory(quint64 address, quint32 size, quint8 value) {
    if (!CanAccessTargetMemory()) return -1;
    const qint64 result = ExecuteAction(ID_TARGET_FILL_MEMORY, ScriptTargetAccessAddressText(address), NumberText(size), NumberText(value));
    if (result >= 0) WaitForDownloadJobs();
    return result;
}

qint64 FillTargetMemoryEx(quint64 address, quint32 size, quint8 width, quint64 value) {
    if (!CanAccessTargetMemory()) return -1;
    const qint64 result = ExecuteAction(ID_TARGET_FILL_MEMORY_EX, ScriptTargetAccessAddressText(address), NumberText(size),
                                        NumberText(width), NumberText(value));
    if (result >= 0) WaitForDownloadJobs();
    return result;
}

qint64 SaveTargetMemory(const char* utf8Path, quint64 address, quint32 size) {
    const QString path = QString::fromUtf8(utf8Path);
    if (!CanAccessTargetMemory()) return -1;
    const qint64 result = ExecuteAction(ID_TARGET_SAVE_MEMORY, path, ScriptTargetAccessAddressText(address), NumberText(size));
    if (result >= 0) {
        WaitForDeviceJob(HT_READ_MEM, false);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    }
    return result;
}

qint64 LoadTargetMemory(const char* utf8Path, quint64 address) {
    if (!CheckScriptStringArg(reinterpret_cast<quintptr>(utf8Path), "Target.LoadMemory", 1)) return -1;
    const QString path = QString::fromUtf8(utf8Path);
    if (!CanAccessTargetMemory()) return -1;
    const qint64 result = ExecuteAction(ID_TARGET_LOAD_MEMORY, path, ScriptTargetAccessAddressText(address));
    if (result >= 0) WaitForDownloadJobs();
    return result;
}

qint64 WriteTargetRegister(const char* name, quint64 value, bool quiet) {
    const qint64 result =
        ExecuteAction(ID_TARGET_SET_REG, QString::fromUtf8(name), NumberText(value), FlagText(quiet));
    if (result >= 0)
        for (quint32 type : {HT_WRITE_REGS, HT_WRITE_MEM, HT_WRITE_SYS_REG}) WaitForDeviceJob(type, false);
    return result;
}

quint64 ReadTargetRegister(const char* name, bool quiet) {
    ExecuteAction(ID_TARGET_GET_REG, QString::fromUtf8(name), FlagText(quiet));
    return quint64(GetActionResult(ID_TARGET_GET_REG));
}

namespace HAPI {

qint64 EditSysVar(int id, quint64 value) {
    if (uint32_t(id) > 127) return -1;
    SYSVAR_ENTRY* entry = &SYSVAR_Table[id];
    const auto run = [entry](const QString& text) {
        const qint64 result = ExecuteAction(ID_EDIT_SYS_VAR, QString::fromLatin1(entry->Name), text);
        if (result >= 0) WaitForDeviceJob(HT_SET_CONFIG_PARAM, true);
        return result;
    };
    // A value the variable refuses goes to the command as given: its refusal, with its
    // message, is the script's failure (not a rerun of the current value that says 0).
    if (CheckScriptStringArg(value, "Edit.SysVar", 0)) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(quintptr(value)));
        if (SYSVAR_SetValueText(entry, text, false) != 0) return run(text);
    } else if (SYSVAR_IsU64StringList(entry)) {
        if (SYSVAR_EditValue(entry, value) != 0) return run(QStringLiteral("0x") + QString::number(value, 16).toUpper());
    } else if (!SYSVAR_IsString(entry) && entry->pValue) {
        const bool wide = entry->Type == &SYSVAR_TYPE_U64 || entry->Type == &SYSVAR_TYPE_U64_HEX;
        const size_t width = wide ? 8 : 4;
        const quint32 low = quint32(value);
        quint64 before = 0;
        std::memcpy(&before, entry->pValue, width);
        std::memcpy(entry->pValue, wide ? static_cast<const void*>(&value) : &low, width);
        SYSVAR_MarkAssigned(id);
        const qint64 result = run(SYSVAR_GetValueText(entry));
        // The command refused the number: the variable keeps the value it had.
        if (result < 0) std::memcpy(entry->pValue, &before, width);
        return result;
    }
    return run(SYSVAR_GetValueText(entry));
}

}  // namespace HAPI

int EditPreference(int id, qint64 value) {
    if (!PostEditPreference(id, value, true, true)) return -1;
    // The action's own result: a value the command refused is a failure the script sees.
    return ActionFailed(ID_EDIT_PREFERENCE) ? -1 : int(GetActionResult(ID_EDIT_PREFERENCE));
}

quint64 ScriptReadValue(int size, qint64 result, const void* bytes) {
    quint64 value = 0;
    std::memcpy(&value, bytes, size_t(size));  // host byte order, as the slot stored it
    switch (size) {
    case 8: return result >= 0 ? value : ~0ull;
    case 4: return result > 0 ? value : 0xFFFFFFFFull;
    case 2: return result >= 0 ? value : 0xFFFFull;
    default: return result >= 0 ? value : 0xFFull;
    }
}
