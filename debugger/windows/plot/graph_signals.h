#pragma once
/// The curves of the graph panes: one `CGraphSignal` per curve with its
/// description, a min/max summary in blocks of 100 samples and running
/// statistics. Samples stay in the stores behind the panes; a curve reads them by
/// index through its row's `GRAPH_SOURCE_OPS` callbacks.
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>

struct GRAPH_SOURCE_OPS {
    uint64_t (*GetSampleCount)() = nullptr;
    uint64_t (*GetSampleCapacity)() = nullptr;
    uint64_t (*GetSampleTime)(uint64_t index) = nullptr;
    double (*GetSampleValue)(uint32_t handle, uint64_t index) = nullptr;
    int64_t (*GetSampleIndex)(int64_t time) = nullptr;
    int (*GetDisplayFormat)(uint32_t handle) = nullptr;
};

struct SAMPLE_BLOCK {
    int32_t First = 0;
    int32_t Count = 0;
    double Min = 0;
    double Max = 0;
};

class CGraphSignal {
public:
    CGraphSignal() = default;

    void AddSamples(uint64_t first, uint32_t n);
    void ResetStatistics();
    std::pair<double, double> GetMinMax(int64_t t0, int64_t t1) const;
    double GetScaledValue(uint64_t index) const;
    double GetPeakValue(int64_t t0, int64_t t1) const;
    void UpdateSummary(uint64_t first, uint64_t n);

    // Source access through the row's callbacks (0, or -1 for the index, when null).
    uint64_t SampleCount() const;
    uint64_t SampleTime(uint64_t index) const;
    double SampleValue(uint64_t index) const;
    int64_t SampleIndex(int64_t time) const;
    /// True when Scale changes values (neither 1 nor 0).
    bool Scaled() const { return Scale != 1.0 && Scale != 0.0; }

    uint32_t Handle = 0;
    int32_t GraphId = 0;
    QList<SAMPLE_BLOCK> Blocks;
    double MinValue = 3.4028234663852886e38;
    double MaxValue = -3.4028234663852886e38;
    double MinChange = 3.4028234663852886e38;
    double MaxChange = -3.4028234663852886e38;
    double Average = 0;
    int64_t MaxGap = 0;
    int64_t MaxGapIndex = 0;
    uint64_t ChangeCount = 0;
    QColor Color = Qt::transparent;
    QStringList LabelLines;
    QString Name;
    QString Unit;
    QRect LabelRect;
    double Scale = 1.0;
    bool Visible = true;
    uint32_t FormatArg = 0;
    uint32_t ValueClass = 0;
    uint32_t ValueSize = 0;
    uint8_t ValueSigned = 0;
};

constexpr int kGraphRows = 3;
constexpr int kGraphMaxSignals = 100;
constexpr int kGraphBlockSize = 100;
extern CGraphSignal GraphSignals[kGraphRows][kGraphMaxSignals];
extern int GraphSignalCount[kGraphRows];
extern GRAPH_SOURCE_OPS GraphSourceOps[kGraphRows];
extern CGraphSignal DefaultGraphSignal;

/// The curve at index i of a row, or the default record for any index outside it.
CGraphSignal& GraphSignalAt(int row, int index);
/// Adds a curve to a row (the row's next position, its automatic colour): its
/// index, or -1 when the row is full.
int GraphAddSignal(int row, const QString& name, uint32_t formatArg, uint32_t valueClass, uint32_t valueSize,
                   uint8_t valueSigned, const QString& unit);
/// Statistic `kind` of curve `index` of a row (0 count, 1 newest time, 2 newest
/// value, 3 min, 4 max, 5 average, 6 changes, 7/8 smallest/largest change, 9 largest
/// gap, 10 its index; 0 otherwise).
double GraphSignalStatistic(int row, int index, int kind);
/// The automatic colour of the curve at position index (20 colours, repeating).
QColor DefaultGraphColor(int index);
/// The block that holds sample index x; -1 before the first block or for no blocks.
int FindSampleBlock(const QList<SAMPLE_BLOCK>& blocks, int64_t x);
