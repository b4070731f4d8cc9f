#pragma once
/// The time the GUI thread waits on a person: a modal box waiting for an answer. A
/// script's time limits measure the script's work: the minutes somebody takes to read
/// an error box that a command of the script opened are not the script's, so the
/// script host leaves the sum out of its budget (a Util.Sleep is the script's own: a
/// loop of sleeps is a runaway loop too). GUI thread only.

#include <cstdint>

/// Nanoseconds spent in such waits since the program started, and the GUI thread's
/// processor time spent in them (events run while a box waits).
int64_t WaitingNs();
int64_t WaitingCpuNs();

/// The calling thread's processor time in nanoseconds.
int64_t ThreadCpuNs();

/// Adds the lifetime of the scope to `WaitingNs` (around a box's exec).
class CWaitingScope {
public:
    CWaitingScope();
    ~CWaitingScope();
    CWaitingScope(const CWaitingScope&) = delete;
    CWaitingScope& operator=(const CWaitingScope&) = delete;

private:
    int64_t startNs_;
    int64_t startCpuNs_;
};
