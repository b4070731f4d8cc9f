#pragma once
/// The data sample store: one ring of `DataSample` records (a 64-bit time stamp
/// in microseconds and one double per sampled expression), the sampled memory
/// ranges every raw sample carries, the conversion of raw samples into records,
/// and the mapping between sample index and time (picoseconds, relative to
/// sample 0). Module state shared by the window, the models and the graph panes;
/// GUI thread only.
#include <QList>
#include <QString>
#include <cstdint>

#include "addr_range.h"
#include "trace_fifo.h"

class CExpression;

extern TraceFifo DataSampleFifo;
extern int64_t DataTimeOffset;      ///< time of sample 0 on the common axis (ps)
extern int64_t DataSamplePeriod;    ///< nominal period for uniform spacing (ps)
extern uint64_t DataPeriodTotal;    ///< DataSampleFifo.total when the period was computed
extern bool DataUniformSpacing;     ///< sample i lies at i x DataSamplePeriod
extern QList<AddrRange> SampledRanges;
extern uint32_t DataSampleBytes;
extern uint64_t DataTimeStampBase;
extern uint32_t DataLastRawTimeStamp;

/// Stored records (0 without a layout).
uint64_t DataSampleCount();
int64_t DataTimeStampAt(uint64_t index);
double DataValueAt(int column, uint64_t index);
void DataUpdateSamplePeriod();
/// Time of a sample in picoseconds relative to sample 0.
int64_t DataSampleTime(uint64_t index);
/// The last sample at or before a time (ps, relative to sample 0).
uint64_t DataSampleIndexAt(uint64_t time);
/// The Time column: sign (U+2212) and seconds down to microseconds, against the
/// applicable time reference.
QString FormatSampleTime(uint64_t index);
/// The time reference that applies to a time (the trace's list); none when unset.
extern bool (*DataFindTimeRef)(int64_t time, int64_t* reference);

/// Sets the store's size in units of 1000 bytes (raised to whole records): 0;
/// -1 when that is more than a ring may take (TraceFifo::Resize), the store then empty.
int DataResizeStore(uint64_t kilobytes);
/// Empties the store (size and layout stay) and forgets the last raw time stamp.
void DataClearStore();

/// Whether an expression can be sampled; otherwise false with the reason.
bool CanSampleExpression(const QString& text, QString& error);
/// Re-derives the sampled ranges and the record layout from the expressions and
/// empties the store.
void DataRebuildLayout(const QList<CExpression*>& expressions);
/// The value of one expression in one raw sample (`memory`: the sample's bytes
/// behind its time stamp).
double EvaluateSample(CExpression& expression, const uint8_t* memory);
/// Converts a block of raw samples (32-bit time stamp + DataSampleBytes each)
/// into records and appends them; the bytes appended.
uint64_t DataStoreSamples(const QList<CExpression*>& expressions, const uint8_t* raw, uint32_t bytes);
/// Whether the expression of a column is read straight from the sample's bytes
/// (a plain scalar in memory) rather than evaluated for every sample.
bool DataDecodesDirectly(int column);
/// Extends a raw 32-bit time stamp to the running 64-bit time line.
uint64_t DataExtendTimeStamp(uint32_t raw);
