#pragma once
/// The power sample store: the probe's current samples (32-bit time stamp in
/// microseconds, 32-bit raw current) in one ring, their moving averages in a
/// second, the index/time mapping (picoseconds relative to sample 0) and the
/// conversion to milliamperes. Module state; GUI thread only.
#include <QString>
#include <cstdint>

#include "trace_fifo.h"

extern TraceFifo PowerSampleFifo;
extern TraceFifo PowerAverageFifo;
extern int PowerAvgFilterLen;
extern bool PowerUniformSpacing;
extern int64_t PowerTimeOffset;
extern int64_t PowerSamplePeriod;
extern uint64_t PowerPeriodTotal;
extern uint32_t PowerTimeStampBias;
extern int PowerCurrentScale;  ///< raw units per ampere: 1000 or 1000000
extern bool PowerFirstBatch;
extern uint64_t PowerTimeStampHigh;  ///< microseconds above the 32-bit stamps (wraps passed)

uint64_t PowerSampleCount(const TraceFifo& fifo = PowerSampleFifo);
/// The 64-bit word of an element; 0 when it does not exist.
uint64_t PowerElementAt(const TraceFifo& fifo, uint64_t index);
/// The sample's time stamp in microseconds, extended past 32-bit wraps.
uint64_t PowerTimeStampAt(uint64_t index);
double PowerValueAt(bool avg, uint64_t index);
QString PowerFormatValue(bool avg, uint64_t index, bool withUnit);
int64_t PowerIndexToTime(uint64_t index);
uint64_t PowerTimeToIndex(uint64_t time);
void PowerUpdateSamplePeriod();
QString PowerFormatTime(uint64_t index);
/// First sample at or after a time in microseconds on the common axis; the count when none.
uint64_t PowerRowAtTime(int64_t timeUs);
void PowerAppendAverages(uint32_t n, const uint64_t* samples, bool incremental);
void PowerRebaseSample(uint64_t* sample, bool runStart);
/// Takes a batch of probe records; the bytes appended to PowerSampleFifo.
uint64_t PowerAddSamples(const uint64_t* samples, uint32_t n);
/// Sets the filter length and rebuilds every average.
void PowerSetAvgFilterLen(int n);
/// Sizes both rings for `count` samples (a new buffer only when the size changes):
/// 0; -1 when that is more than a ring may take (TraceFifo::Resize), the rings then empty.
int PowerResizeStore(uint64_t count);
/// Empties both rings; the run state (bias, last time stamp) stays.
void PowerClearStore();
/// Forgets the run state as a new program session does.
void PowerResetRunState();
/// The time reference that applies to a time (the trace's list); none when unset.
extern bool (*PowerFindTimeRef)(int64_t time, int64_t* reference);
