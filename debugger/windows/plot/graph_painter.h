#pragma once
/// `CGraphPainter`: a plot pane that draws the curves of its row of
/// `GraphSignals`: value grid and zero line, value-axis labels, step lines with
/// per-pixel min/max bars (or points), and a value label per curve at the mouse line.
#include <QList>
#include <QRect>
#include <utility>

#include "graph_signals.h"
#include "plot_painter.h"

struct LABEL_SLOT {
    QRect Rect;
    int Index = -1;
};

class CGraphPainter : public CPlotPainter {
    Q_OBJECT
public:
    explicit CGraphPainter(QWidget* parent = nullptr);
    ~CGraphPainter() override;

    void AddSignal(const QString& name, uint32_t formatArg, uint32_t valueClass, uint32_t valueSize, uint8_t valueSigned,
                   const QString& unit);
    void ResetColors();
    void ClearSamples();
    double GetSignalStatistic(int index, int kind) const;
    std::pair<double, double> GetValueRange(int64_t start, int64_t end) const;

    int GetGraphId() const { return GraphId; }
    int SignalCount() const { return GraphSignalCount[GraphId]; }
    CGraphSignal& Signal(int index) const { return GraphSignalAt(GraphId, index); }

    /// Value-axis number: SI-scaled integers from a grid step of 1 on, else 4 significant digits.
    QString FormatYValue(double x) const;
    /// Vertical spreading of label boxes between top and bottom, 10 pixels apart.
    static QList<LABEL_SLOT> SpreadLabels(QList<LABEL_SLOT> list, int top, int bottom);
    /// The value-axis grid of the last paint.
    static const QList<double>& GridValues();
    static const QList<int>& GridRows();

    int YScaleWidth = 5;
    int GraphId = 0;
    bool ShowNamesAtCursor = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t Origin() const;
    void ComputeYGrid();
    void DrawValueGrid(QPainter* painter);
    void DrawYScale(QPainter* painter);
    void DrawSeries(QPainter* painter);
    void DrawSeriesPoints(QPainter* painter);
    void UpdateLabelTexts();
    QRect GetLabelRect(int index, bool& toRight);
    void LayoutLabels();
    void DrawValueLabels(QPainter* painter);
    bool LabelsShown() const;
    std::pair<double, double> ScaledMinMax(const CGraphSignal& s, int64_t t0, int64_t t1) const;
};

/// The text of a sampled value: float classes (11, 12) in 'g' form; integers in
/// decimal (thousands groups on screen), or hexadecimal for display format 16, of
/// the value's size and sign. `displayForm`: the on-screen form, else the plain one.
QString FormatSampleValue(uint32_t valueClass, uint32_t valueSize, bool valueSigned, int displayFormat, bool displayForm,
                          double value);
