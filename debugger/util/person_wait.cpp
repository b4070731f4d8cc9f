#include "person_wait.h"

#include <chrono>

namespace {

int64_t g_waitNs = 0;
int g_depth = 0;  // a box opened from a box: its time is counted once

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int64_t PersonWaitNs() { return g_waitNs; }

CPersonWaitScope::CPersonWaitScope() : startNs_(SteadyNs()) { ++g_depth; }

CPersonWaitScope::~CPersonWaitScope() {
    if (--g_depth == 0) g_waitNs += SteadyNs() - startNs_;
}
