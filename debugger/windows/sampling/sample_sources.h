#pragma once
/// The sample sources of the graph rows: the data store behind row 0 and the
/// power store behind row 1, read by the curves through `GraphSourceOps`.
#include <cstdint>

uint64_t DataSrcGetSampleCount();
uint64_t DataSrcGetCapacity();
uint64_t DataSrcGetSampleTime(uint64_t index);
double DataSrcGetValue(uint32_t channel, uint64_t index);
int64_t DataSrcFindSample(int64_t time);
int DataSrcGetDisplayFormat(uint32_t channel);
uint64_t PowerSrcGetSampleCount();
uint64_t PowerSrcGetCapacity();
uint64_t PowerSrcGetSampleTime(uint64_t index);
double PowerSrcGetValue(uint32_t channel, uint64_t index);
int64_t PowerSrcFindSample(int64_t time);

/// Registers both rows' sources (once; later calls change nothing).
void RegisterSampleSources();
/// Empties row 0 and adds one curve per expression of the setup model, with the
/// colours, scales and visibility it restored.
void RebuildDataCurves();
/// Hands newly stored data samples [first, first + n) to every curve of row 0.
void FeedDataCurves(uint64_t first, uint64_t n);
/// The timeline's alignment of the sample panes on its common time axis (it
/// sets `DataTimeOffset` and `PowerTimeOffset` while a timeline window exists);
/// installed at start-up (CTimelineWindow::RegisterPaneServices), run by both
/// sampling windows after every read that stored samples,
/// so the times they show and export follow new samples at once.
extern void (*AlignSamplePanes)();
