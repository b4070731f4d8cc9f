#pragma once
/// The time a person spends answering a modal box. A script's time limit
/// measures the script's own work: the minutes somebody takes to read an error
/// box that a command of the script opened are not the script's, so the
/// script host leaves the sum out of its budget. GUI thread only.

#include <cstdint>

/// Nanoseconds spent in modal boxes since the program started.
int64_t PersonWaitNs();

/// Adds the lifetime of the scope to `PersonWaitNs` (around a box's exec).
class CPersonWaitScope {
public:
    CPersonWaitScope();
    ~CPersonWaitScope();
    CPersonWaitScope(const CPersonWaitScope&) = delete;
    CPersonWaitScope& operator=(const CPersonWaitScope&) = delete;

private:
    int64_t startNs_;
};
