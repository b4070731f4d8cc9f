/*
 * Lets the graph code read both sample stores through one table of function pointers, and builds
 * the curves of row 0 from the data-sampling setup. The wrappers keep no state; they convert types
 * and handle empty stores and negative times. RebuildDataCurves has to run before FeedDataCurves,
 * which loops over the existing curves and does nothing when there are none.
 */
#include "sample_sources.h"

#include "data_sample_store.h"
#include "data_sampling_models.h"
#include "expression.h"
#include "graph_signals.h"
#include "power_sample_store.h"
#include "symbol.h"

uint64_t DataSrcGetSampleCount() { return DataSampleCount(); }
uint64_t DataSrcGetCapacity() { return DataSampleFifo.capacity; }
uint64_t DataSrcGetSampleTime(uint64_t index) { return static_cast<uint64_t>(DataSampleTime(index)); }
double DataSrcGetValue(uint32_t channel, uint64_t index) { return DataValueAt(static_cast<int>(channel), index); }
int64_t DataSrcFindSample(int64_t time) {
    // An empty store answers -1 whatever the time. With samples present, a negative time gives
    // index 0 instead of wrapping to a huge unsigned value in the cast below.
    if (DataSampleCount() == 0 || time < 0) return DataSampleCount() == 0 ? -1 : 0;
    return static_cast<int64_t>(DataSampleIndexAt(static_cast<uint64_t>(time)));
}
int DataSrcGetDisplayFormat(uint32_t channel) {
    return DataSamplingSetupModelInstance ? DataSamplingSetupModelInstance->GetDisplayFormat(static_cast<int>(channel)) : 0;
}
uint64_t PowerSrcGetSampleCount() { return PowerSampleCount(); }
uint64_t PowerSrcGetCapacity() { return PowerSampleFifo.capacity; }
uint64_t PowerSrcGetSampleTime(uint64_t index) { return static_cast<uint64_t>(PowerIndexToTime(index)); }
double PowerSrcGetValue(uint32_t channel, uint64_t index) { return PowerValueAt(channel != 0, index); }
int64_t PowerSrcFindSample(int64_t time) {
    if (PowerSampleCount() == 0) return -1;
    return static_cast<int64_t>(PowerTimeToIndex(time < 0 ? 0 : static_cast<uint64_t>(time)));
}

void RegisterSampleSources() {
    GraphSourceOps[0] = {DataSrcGetSampleCount, DataSrcGetCapacity,  DataSrcGetSampleTime,
                         DataSrcGetValue,       DataSrcFindSample,   DataSrcGetDisplayFormat};
    // Power has no display format function, so its last entry is null and must be tested before a
    // call.
    GraphSourceOps[1] = {PowerSrcGetSampleCount, PowerSrcGetCapacity, PowerSrcGetSampleTime,
                         PowerSrcGetValue,       PowerSrcFindSample,  nullptr};
}

void RebuildDataCurves() {
    GraphSignalCount[0] = 0;
    const CDataSamplingSetupModel* setup = DataSamplingSetupModelInstance;
    if (!setup) return;
    for (int row = 0; row < setup->ExpressionCount(); ++row) {
        const CSymbol& s = setup->GetExpression(row)->GetResult();
        const uint32_t valueClass = s.type.baseType == 11 || s.type.baseType == 12 ? s.type.baseType : 0;
        const int index = GraphAddSignal(0, setup->GetExpression(row)->GetText(), 0, valueClass,
                                         static_cast<uint32_t>(s.size), s.type.isSigned ? 1 : 0, QString());
        // A negative index means that no curve was added; the expressions after this one then get
        // none either.
        if (index < 0) break;
        CGraphSignal& curve = GraphSignals[0][index];
        // The restored lists may be shorter than the expression list, so each is checked on its
        // own. A row past the end of a list keeps what GraphAddSignal gave its curve.
        if (row < setup->CurveColors.size() && setup->CurveColors[row].isValid()) curve.Color = setup->CurveColors[row];
        if (row < setup->CurveScales.size()) curve.Scale = setup->CurveScales[row];
        if (row < setup->CurveShown.size()) curve.Visible = setup->CurveShown[row];
    }
}

void FeedDataCurves(uint64_t first, uint64_t n) {
    // The count is narrowed to 32 bits, so one call can cover at most 4,294,967,295 samples.
    for (int i = 0; i < GraphSignalCount[0]; ++i) GraphSignals[0][i].AddSamples(first, static_cast<uint32_t>(n));
}

void (*AlignSamplePanes)() = nullptr;
