#pragma once
/// What the script commands that touch the target share: the waits that make a
/// command return only after the device has done what its slot queued, the
/// memory guard, and the sized memory reads and writes. Every routine runs on
/// the GUI thread and reaches the target only through a command's action.

#include <QString>
#include <QtGlobal>

#include <atomic>

/// Set once the main window closes: every wait gives up at once.
extern std::atomic<bool> g_MainWindowClosing;

/// Waits for the earliest queued (or the running) job of `type`, then delivers
/// ring entries until that job's own outcome was delivered (at most 100).
/// Returns the job's sequence id.
qint64 WaitForDeviceJob(quint32 type, bool processGuiEvents);
/// Delivers the device's queued reports (at most 100) to the windows and the main window.
void DeliverDeviceEvents();
/// Halted as Debug.IsHalted answers: the halt settled, its report delivered
/// (the after-halt path ran), and no resume, step or run-to queued or at work.
bool IsHaltTakenUp();
/// True once the target is halted or not connected; false after 100 ms or on close.
bool WaitForTargetHaltedOrTO();
/// True once a step or run-to has ended with the target stopped, or the target
/// is no longer connected; false after 20 s (the target still runs) or on close.
bool WaitForTargetStopped();
/// A connection is queued, the connected target's initial program operation
/// has not completed yet, or the start-up's halt (the break-at symbol) is
/// awaited (AwaitingStartupHalt).
bool IsDebugSessionStartupPending();
/// After the initial operation: the start-up's halt has not come and the target
/// is not halted elsewhere (a semihosting request on the way is no halt).
bool AwaitingStartupHalt();
/// After the initial operation of a start or a reset that runs to the break-at
/// symbol (every reset mode but reset & run): the target has not halted yet as
/// Debug.IsHalted answers (a stop that serves semihosting does not count).
bool AwaitingInitialRunHalt();
/// The start-up completed (its "Startup complete"): the outcome of a start that
/// waited for it, also when a handler of that moment ended the session since.
void NoteStartupCompleted();
/// How long a caller waits for a session's start-up at most.
constexpr int kDebugSessionStartupTimeoutMs = 120000;
/// How long a caller waits for a reset and its initial operation at most.
constexpr int kResetTimeoutMs = 60000;
/// A step over a long call or a run-to a place the program does not reach
/// gives the caller back the running target after this.
constexpr int kStoppedTimeoutMs = 20000;
/// The initial program operation after a connect, a download or a reset is done.
bool InitialProgramOpComplete();
/// 0 when the start-up completed; -1 when it failed (StartupFailure says why),
/// after 120 s or on close.
int WaitForDebugSessionStartupCompletion();
/// A session start begins (the main window queues its connection): the
/// failures noted since the last start are forgotten.
void NoteStartupBegun();
/// A step of the start failed (the connection, the simulator, the download,
/// the initial operation's resume); the first reason is kept.
void NoteStartupFailed(const QString& reason);
/// Why the last start failed; empty when nothing failed.
QString StartupFailure();
/// Waits for the initial program operation's own resume or halt (when one was
/// queued) and delivers its outcome.
void DeliverInitialOperation();
/// Once nothing is pending: delivers the initial operation's own jobs, then
/// 0 when the start-up completed, -1 when it failed.
int StartupOutcome();
/// How many resets the target refused so far (taken before a reset is asked for).
quint32 ResetFailureCount();
/// After a reset was asked for: waits for its follow-up operation and delivers
/// that operation's resume or halt. False when the target refused the reset
/// (ResetFailureCount moved past `failuresBefore`), after 60 s or on close.
bool WaitForResetDone(quint32 failuresBefore);
/// Runs Debug.Reset and waits for its follow-up operation: the action's result,
/// or -1 when the target refused the reset, after 60 s or on close.
qint64 DebugReset();
/// The device reported a reset that failed (the main window tells it).
void NoteTargetResetFailed();
/// Whether memory may be accessed now; logs why not when the target runs.
bool CanAccessTargetMemory();
/// Target.ReadU8..U64 for size 1, 2, 4, 8: the action's result, -1 when refused.
qint64 ReadTargetValue(quint64 address, int size, void* destination, bool quiet);
/// Target.WriteU8..U64 for size 1, 2, 4, 8: the action's result, -1 when refused.
qint64 WriteTargetValue(quint64 address, int size, quint64 value, bool quiet);
/// Target.ReadMemory (no memory guard): copies at most `size` bytes of the result.
qint64 ExecuteReadMemAction(quint64 address, quint32 size, void* destination, bool quiet);

/// True once the breakpoint window has no update pending; false after 5 s or on close.
bool WaitForBpWinUpdateComplete();
/// The breakpoint window registers how many of its device jobs are pending;
/// without it nothing is pending.
void SetBreakpointWindowPendingSource(int (*pendingJobs)());

/// Target.FillMemory: `size` bytes of `value`; the action's result, -1 when refused.
qint64 FillTargetMemory(quint64 address, quint32 size, quint8 value);
/// Target.FillMemoryEx: the `width` low bytes of `value` repeated.
qint64 FillTargetMemoryEx(quint64 address, quint32 size, quint8 width, quint64 value);
/// Target.SaveMemory: `size` bytes from `address` into the file at `utf8Path`.
qint64 SaveTargetMemory(const char* utf8Path, quint64 address, quint32 size);
/// Target.LoadMemory: the data file at `utf8Path`, its lowest address placed at `address`.
qint64 LoadTargetMemory(const char* utf8Path, quint64 address);
/// Target.SetReg: the action's result (after the register writes finished).
qint64 WriteTargetRegister(const char* name, quint64 value, bool quiet);
/// Target.GetReg: the register value the action stored (0 when none).
quint64 ReadTargetRegister(const char* name, bool quiet);

namespace HAPI {
/// Edit.SysVar from a script: `value` is a number, or the address of a string
/// in the script heap. The action's result; -1 for an id outside 0..127.
qint64 EditSysVar(int id, quint64 value);
}  // namespace HAPI
/// Edit.Preference from a script: the action's result; -1 for an id outside 0..127
/// or a value the action refused.
int EditPreference(int id, qint64 value);

/// The value the script command hands back for a read of `size` bytes with
/// result `result` (the failure values differ by width).
quint64 ScriptReadValue(int size, qint64 result, const void* bytes);
