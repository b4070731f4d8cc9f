#pragma once
/// Time of the system library: UTC wall-clock time and a millisecond counter
/// on the monotonic clock.

#include <cstdint>

/// A UTC date and time; the day of the week is not kept.
struct SYS_DATETIME {
    uint16_t year;
    uint16_t month;         ///< 1-12
    uint16_t day;           ///< 1-31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

/// Fills the record with the current UTC time; a null record stores nothing.
void SYS_GetSystemTime(SYS_DATETIME* time);

/// Milliseconds since the first call in the process (the first call returns 0),
/// 32 bits: differences of two results are elapsed milliseconds modulo 2^32.
uint32_t SYS_GetTimeMs();

/// Timer resolution requests. Linux timers are already fine-grained, so these
/// succeed (0) and change nothing.
uint32_t SYS_TimeBeginPeriod(uint32_t periodMs);
uint32_t SYS_TimeEndPeriod(uint32_t periodMs);

/// Loading of optional system functions on first use. On Linux every function
/// the library uses is always present, so these have nothing to load.
void SYS_LoadKernel32Extras();
void SYS_LoadWinmm();
