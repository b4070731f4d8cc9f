/*
 * Reads the real-time clock, split into UTC fields, and the monotonic clock, counted in
 * milliseconds from a base that the first SYS_GetTimeMs call fixes. The timer resolution and
 * loading functions have no effect.
 */
#include "sys_time.h"

#include <time.h>

namespace {

uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

}  // namespace

void SYS_GetSystemTime(SYS_DATETIME* out) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (!out) return;
    tm parts{};
    gmtime_r(&ts.tv_sec, &parts);
    // tm counts years from 1900 and months from 0, hence the two offsets.
    out->year = static_cast<uint16_t>(parts.tm_year + 1900);
    out->month = static_cast<uint16_t>(parts.tm_mon + 1);
    out->day = static_cast<uint16_t>(parts.tm_mday);
    out->hour = static_cast<uint16_t>(parts.tm_hour);
    out->minute = static_cast<uint16_t>(parts.tm_min);
    out->second = static_cast<uint16_t>(parts.tm_sec);
    out->milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}

uint32_t SYS_GetTimeMs() {
    // Read before the base is initialised, so the call that sets the base gets exactly 0.
    const uint64_t now = MonotonicMs();
    static const uint64_t base = now;  // the first caller's reading (thread-safe initialisation)
    // A racing first call may have read the clock just before the base was set.
    return now > base ? static_cast<uint32_t>(now - base) : 0;
}

uint32_t SYS_TimeBeginPeriod(uint32_t) { return 0; }
uint32_t SYS_TimeEndPeriod(uint32_t) { return 0; }

void SYS_LoadKernel32Extras() {}
void SYS_LoadWinmm() {}
