#pragma once
/// What the script commands that touch the target share: the waits that make a
/// command return only after the device has done what its slot queued, the
/// memory guard, and the sized memory reads and writes. Every routine runs on
/// the GUI thread and reaches the target only through a command's action.

#include <QtGlobal>

#include <atomic>

/// Set once the main window closes: every wait gives up at once.
extern std::atomic<bool> g_MainWindowClosing;

/// Waits for the earliest queued (or the running) job of `type`, then delivers
/// ring entries until that job's own outcome was delivered (at most 100).
/// Returns the job's sequence id.
qint64 WaitForDeviceJob(quint32 type, bool processGuiEvents);
/// True once the target is halted or not connected; false after 100 ms or on close.
bool WaitForTargetHaltedOrTO();
/// A connection is queued, or the connected target's initial program operation
/// has not completed yet.
bool IsDebugSessionStartupPending();
/// 0 when the start-up completed, -1 after 120 s or on close.
int WaitForDebugSessionStartupCompletion();
/// Runs Debug.Reset and waits for its follow-up operation: the action's result,
/// or -1 after 60 s or on close.
qint64 DebugReset();
/// Whether memory may be accessed now; logs why not when the target runs.
bool CanAccessTargetMemory();
/// Target.ReadU8..U64 for size 1, 2, 4, 8: the action's result, -1 when refused.
qint64 ReadTargetValue(quint64 address, int size, void* destination, bool quiet);
/// Target.WriteU8..U64 for size 1, 2, 4, 8: the action's result, -1 when refused.
qint64 WriteTargetValue(quint64 address, int size, quint64 value, bool quiet);
/// Target.ReadMemory (no memory guard): copies at most `size` bytes of the result.
qint64 ExecuteReadMemAction(quint64 address, quint32 size, void* destination, bool quiet);

/// The value the script command hands back for a read of `size` bytes with
/// result `result` (the failure values differ by width).
quint64 ScriptReadValue(int size, qint64 result, const void* bytes);
