#pragma once
/// `CPlotPainter`: the widget of one plot pane. It paints what all panes share
/// (background, time-axis band with ticks and labels, time grid, marker lines
/// with heads and label boxes, selection or offset band); derived painters draw
/// their content between these layers. It only reads its `PlotViewport`.
#include <QFrame>
#include <QList>
#include <QRect>
#include <QStringList>
#include <cstdint>

#include "plot_viewport.h"

class QPainter;

class CPlotPainter : public QFrame {
    Q_OBJECT
public:
    explicit CPlotPainter(QWidget* parent = nullptr);

    virtual void SetFont(const QFont& font);
    virtual void SetViewport(PlotViewport* viewport);
    virtual void UpdateMouseCursor();

    PlotViewport* GetViewport() const { return Viewport; }
    int GetCharWidth() const { return CharWidth; }
    int GetCharHeight() const { return CharHeight; }
    const QString& GetName() const { return Name; }

    QRect GetTimeAxisRect() const;
    QRect GetPlotRect() const;
    QPointF MapToPixel(double time, double value) const;
    bool IsMouseLineVisible() const;

    static void SetFontSizeDelta(QPainter* painter, int n);
    static QRect GetLabelBoxSize(QPainter* painter, const QStringList& lines);
    /// The marker label boxes (times at the lines) the last pane painted has drawn.
    static const QList<QRect>& DrawnLabelBoxes();

    /// The time references drawn as marker lines (the trace's list); none when unset.
    static QList<int64_t> (*TimeReferences)();
    /// The "Cursor labels" preference bits (1 cursor, 2 hover, 4 references); all when unset.
    static int (*CursorLabelBits)();

protected:
    void paintEvent(QPaintEvent* event) override;

    void DrawFrameAndAxis(QPainter* painter);
    void DrawTimeAxis(QPainter* painter);
    void DrawTimeGrid(QPainter* painter);
    void DrawMarkers(QPainter* painter);
    void DrawBand(QPainter* painter, bool offsetBand, bool selectionBand);
    void DrawMarkerLine(QPainter* painter, int x, const QColor& colour);
    void DrawMarkerLabel(QPainter* painter, int kind, int64_t time, int x, const QColor& lineColour);
    void DrawLabelBox(QPainter* painter, const QStringList& titles, const QStringList& values, int x,
                      const QColor& lineColour, const QColor& fillColour, const QRect& avoid);
    QColor BackgroundColor() const;

    QString Name;
    PlotViewport* Viewport = nullptr;
    int CharHeight = 5;
    int CharWidth = 5;
};
