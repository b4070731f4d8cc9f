/*
 * Sums the wall-clock and thread processor time of outermost CWaitingScope lifetimes in plain
 * globals, so scopes must stay on one thread.
 */
#include "waiting_time.h"

#include <chrono>
#include <ctime>

namespace {

int64_t g_waitNs = 0;
int64_t g_waitCpuNs = 0;
int g_depth = 0;  // a box opened from a box: its time is counted once

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int64_t WaitingNs() { return g_waitNs; }

int64_t WaitingCpuNs() { return g_waitCpuNs; }

int64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

CWaitingScope::CWaitingScope() : startNs_(SteadyNs()), startCpuNs_(ThreadCpuNs()) { ++g_depth; }

CWaitingScope::~CWaitingScope() {
    // When box B closes inside box A, depth drops to 1 and B adds nothing; A's span covers it.
    if (--g_depth != 0) return;
    g_waitNs += SteadyNs() - startNs_;
    g_waitCpuNs += ThreadCpuNs() - startCpuNs_;
}
