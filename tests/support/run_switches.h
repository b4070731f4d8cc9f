#pragma once
// The combinations of a core's run switches that select different run loops, for the
// tests that run the same program under each of them.

#include "simulator.h"
#include "sim_facade.h"

namespace kelvo::testsupport {

struct RunSwitches {
    const char* name;
    bool count;
    bool otherBreakpoint;  ///< a breakpoint the program never reaches: the loops that test stop flags
    bool poll;
    bool countdown;
};

inline constexpr RunSwitches kRunSwitches[] = {
    {"none", false, false, false, false},
    {"count", true, false, false, false},
    {"breakpoint elsewhere", false, true, false, false},
    {"count and breakpoint elsewhere", true, true, false, false},
    {"poll", false, false, true, false},
    {"count and poll", true, false, true, false},
    {"all", true, true, true, false},
    {"countdown", true, false, false, true},
    {"countdown, breakpoint and poll", true, true, true, true},
};

/// Applies the switches; `unreached` is a code address the program never executes.
inline void ApplyRunSwitches(SimInstance* inst, const RunSwitches& s, u64 unreached) {
    SIM_Configure(inst, RUNOPT_COUNT_INSTRUCTIONS, s.count);
    SIM_Configure(inst, RUNOPT_POLL_PAUSE, s.poll);
    SIM_Configure(inst, RUNOPT_PERIODIC_EVENTS, s.countdown);
    if (s.otherBreakpoint) SIM_AddBreakpoint(inst, unreached);
}

}  // namespace kelvo::testsupport
