#pragma once
// The limits a plug-in script runs under: a plug-in is code from elsewhere, and a
// runaway loop or allocation in it must end with a script error, not freeze or
// exhaust the debugger.

#include <cstddef>
#include <cstdint>

#include "halt_call_limit.h"

class ESContext;

struct ESPluginLimits {
    /// Instructions per call of the host.
    uint64_t steps = 4'000'000'000ull;
    /// Wall time per call of the host, when the user set no limit of their own.
    int64_t defaultTimeMs = 20'000;
    /// Wall time per call of an RTOS or SmartView plug-in: those run on the GUI
    /// thread at every halt, so a runaway one must give the GUI back quickly.
    int64_t haltCallTimeMs = HALT_CALL_TIME_MS;
    /// Objects, property lists and strings of one plug-in's context.
    size_t heapBytes = size_t(256) << 20;
};

/// Sets the limits on a plug-in's context. `userTimeLimitMs` is the user's
/// execution time limit (0: none set, the default applies).
void ES_ApplyPluginLimits(ESContext *cx, uint32_t userTimeLimitMs, const ESPluginLimits &limits = {});
