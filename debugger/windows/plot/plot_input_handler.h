#pragma once
/// `CPlotInputHandler`: turns mouse, wheel and key input and the window's
/// controls into changes of one pane's `PlotViewport`. Every handler filters the
/// window's events, so the panes sharing the time controls stay in step; value
/// axis operations act on the focused pane only. It also owns the arithmetic that
/// derives the viewport from the controls and the data range (`UpdateViewport`).
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <utility>

#include "plot_viewport.h"

class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class CPlotPainter;

class CPlotInputHandler : public QObject {
    Q_OBJECT
public:
    explicit CPlotInputHandler(QObject* parent);
    ~CPlotInputHandler() override;

    virtual double GetAutoPixelHeight();
    virtual void SetPainter(QWidget* painter);
    virtual void SetControls(PlotControls* controls);
    virtual void SetViewport(PlotViewport* viewport);
    virtual std::pair<double, double> GetVerticalZoomRange(QWheelEvent* event);

    void SetDataRange(PlotDataRangeFn fn) { DataRange = fn; }

    void UpdateViewport();
    void UpdateViewportAndSteps();
    void ScrollTo(double time, double value);
    void SetCursorTime(int64_t time);
    void MoveCursorTo(int64_t time);
    void EnsureTimeVisible(int64_t time);
    void SetCursorAndUpdate(int64_t time);
    void EnsureTimeVisibleAndUpdate(int64_t time);
    double GetPixelWidth();
    void SetCustomTimeScale(double pixelWidth);
    double GetDataPixelHeight();
    void DumpViewport();

    /// The plot area's width and height in pixels.
    int PlotWidth() const;
    int PlotHeight() const;
    /// The width of the digit "0" of preference font 0, which sizes a division.
    static int DigitWidth();
    /// The one busy flag of all handlers.
    static bool& Busy();
    /// The Y-axis range dialog; (0, 0) when cancelled or unreadable.
    std::pair<double, double> ShowYAxisRangeDialog();

    /// The "Mouse wheel action" preference (0 scroll time, 1 zoom time, 2 none,
    /// 3 scroll Y, 4 zoom Y); scroll when unset.
    static int (*WheelMode)();
    /// The traced CPU's clock in Hz (Home/End on the code pane); none when unset.
    static double (*CpuClock)();
    /// Up/Down on a graph pane: moves the selected row of the sample table behind it.
    static void (*RowStep)(const QString& painterName, int delta);

public slots:
    bool eventFilter(QObject* object, QEvent* event) override;
    void OnUserInputViaControl();
    void OnUserInputViaMenuAction();
    void OnMouseButtonPress(QMouseEvent* event);
    void OnMouseButtonRelease(QMouseEvent* event);
    void OnMouseMove(QMouseEvent* event);
    void OnWheelScrolled(QWheelEvent* event);
    void OnKeyPress(QKeyEvent* event);
    void OnContextMenu(QContextMenuEvent* event);
    void OnMenuActionTriggered(QAction* action);
    void OnDropDownTimeScaleIdxChanged();

protected:
    int64_t MouseTimeAt(const QPoint& global) const;
    void ClearSelection();
    void UpdateSelection(const QPoint& global);
    void ZoomValueAxis(QWheelEvent* event);
    void ZoomTimeAxis(QWheelEvent* event);
    void SendWheelTo(QWidget* target, QWheelEvent* event, bool negate);
    void SendWheelToTimeScale(QWheelEvent* event);
    bool PainterHasFocus() const;

    QPointer<QWidget> Painter;  // the window may destroy the painter before the handler
    PlotControls* Controls = nullptr;
    PlotViewport* Viewport = nullptr;
    QPoint PressPos;
    Qt::MouseButton PressButton = Qt::NoButton;
    int64_t PressScrollOffset = 0;
    double PressValueOffset = 0;
    PlotDataRangeFn DataRange = nullptr;
};
