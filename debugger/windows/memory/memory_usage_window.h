#pragma once
/// The "Memory Usage" window: the memory map drawn to scale along a vertical
/// address axis, one column each for memory segments, program sections and
/// symbols, gaps squeezed to a fixed break, zoom, scrolling, and a selected
/// region. One per process. The layout is a UsageLayout (no widgets); this
/// class paints it and turns input into scroll, zoom and selection.

#include <QHash>

#include "memory_usage_layout.h"
#include "window.h"

#include <QElapsedTimer>
#include <QTimer>

class QPinchGesture;
class QScrollBar;
class QSlider;

class CMemoryUsageWindow : public CWindow {
    Q_OBJECT
public:
    CMemoryUsageWindow(QWidget* parent, const QString& name);
    ~CMemoryUsageWindow() override;
    /// The window, or null before the main window made it.
    static CMemoryUsageWindow* Instance();

    UsageLayout& Layout() { return layout_; }
    QWidget* GetCanvas() const { return canvas_; }
    QSlider* ZoomSlider() const { return zoom_; }
    QScrollBar* VerticalBar() const { return vBar_; }

public slots:
    bool IsEmpty() const override;
    void Clear() override;
    void Init() override;
    /// A program opened while the window is in sight is drawn at once.
    void OnProgramFileOpened(const QString& path) override;
    /// Coming into sight without sections: the open program's are loaded.
    void OnVisibilityChanged(bool visible) override;
    void Repaint() override;
    void UnselectAll() override;
    void SetFont(int fontId, const QFont& font) override;
    QString GetEmptyWindowText(int state) const override;
    /// Window.Export: every region of the map, segments, then sections, then
    /// symbols, one CSV line each (nesting level, type, name, start, size).
    bool Export(const QString& filePath, QString& errorMessage) override;
    bool OnPaint(QWidget* widget) override;
    void OnScrollBarValueChanged();
    /// The zoom changed: relayout, keeping the selection (or the view's centre) in the middle.
    void OnZoomSliderValueChanged(int value);
    /// Selects a region of a type (or of any type, 4) at an address.
    void SelectRegion(int type, uint64_t address);
    /// Zoom and scroll so that [start, start + size) fills the view.
    void ScaleToFit(uint64_t start, uint64_t size);
    void ScaleToFitAllRegions();
    void OnActionZoomInTriggered();
    void OnActionZoomOutTriggered();
    void OnActionGotoDialogTriggered();
    void OnActionEditSegmentsTriggered();

    // Navigation: positioning, selection, keys, mouse, pinch, tool tips, context menu.
    void ScrollTo(int x, int y);
    /// Shows the display range [offset, offset + size) in the middle of the view.
    void ScaleToFitFile(uint64_t displayOffset, uint64_t size);
    /// -1 outside the map's addresses; else zooms to eight sizes around the address
    /// (from 0 when that would start below it).
    int ShowRegion(uint64_t address, uint64_t size);
    void CancelOperation() override;
    bool IsEscapeKeyOpActive() const override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) const override;
    void ShowContextMenu(const QPoint& pos) override;
    void OnContextMenuRequested(const QPoint& pos) override;
    void OnKeyPressed(QKeyEvent* event);
    void OnArrowKeyPressed(QKeyEvent* event);
    void OnPageKeyPressed(bool pageUp);
    void OnHomeEndKeyPressed(bool home);
    void OnKeyUpOrDownPressed(bool up);
    void OnKeyLeftOrRightPressed(bool left);
    void OnWindowClicked(QMouseEvent* event);
    void OnMouseButtonPressed(QMouseEvent* event);
    void OnMouseButtonReleased(QMouseEvent* event);
    void OnMouseMoved(QMouseEvent* event);
    void OnMouseWheelScrolled(QWheelEvent* event);
    void OnPinchGestureEvent(QPinchGesture* gesture) override;
    void OnScrollBarActionTriggered(int action, QScrollBar* bar);
    void OnSizeChanged(int width, int height) override;
    void OnTooltipDelayTimeout();
    void ShowTooltipAt(const QPoint& canvasPos, const QPoint& globalPos);
    /// Zooms so that the selection fills the view.
    void ZoomToSelection();

public:
    /// The label of a region: its name (a symbol's display name when the program
    /// knows one at its start), and an alias name on a second line.
    QString LabelText(const MemMapRegion& r) const;
    /// Navigation state, read by tests.
    struct Navigation {
        QPointF SelectionAnchorPlot, SelectionAnchorPixel;  ///< (0, 0): none
        QPointF BandStart, BandEnd;                         ///< rubber band in plot coordinates
        int DragMode = 0;                                   ///< 0 undecided, 1 pan, 2 rubber band
        QPoint PressPos;
        int PressHValue = 0;
        int PressVPixels = 0;
        QPoint LastMousePos;
        QPointF LastMousePlot;
        uint64_t CursorDisplayAddress = 0;
        int CursorOffsetFromCentre = 0;
        QPointF ZoomAnchor;
        qint64 LastClickTime = 0;  ///< ms since the epoch; 0 none
        int PinchStartValue = 0;
        bool MenuOpen = false;
        qint64 TooltipSuppressedUntil = 0;
    };
    const Navigation& Nav() const { return nav_; }
    QTimer* TooltipDelayTimer() { return &tooltipTimer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PaintItem(QPainter& p, const UsageLayoutItem& item);
    void PaintRegion(QPainter& p, const MemMapRegion& r);
    void PaintMiniature(QPainter& p, const MemMapRegion& r);
    void PaintGroup(QPainter& p, const UsageLayoutItem& item);
    void PaintAddressLabels(QPainter& p, const MemMapRegion& r, const QRectF& label, int minHeightLines);
    QRectF LabelRect(const MemMapRegion& r, const QRectF& clipped) const;
    QColor RegionColour(int type) const;
    double NestedIndent(const MemMapRegion& r, int column) const;
    QString AddressText(uint64_t address) const;
    int AddressTextWidth() const;
    // Navigation helpers.
    void SelectRegionItem(MemMapRegion* region);
    void Relayout() { OnScrollBarValueChanged(); }
    void CentreOn(const QPointF& plot);
    void SetZoomFromScale(double scale);
    void KeepCursorAddress();
    QPointF ZoomAnchorNow() const;
    const UsageLayoutItem* ItemCovering(int type, uint64_t displayStart, uint64_t size) const;
    MemMapRegion* RegionOrGroupFirstAt(const QPointF& plot) const;
    int NavigationType() const;
    MemMapRegion* TopLevel(int type, int64_t index, int step) const;
    QRectF GroupBox(const UsageLayoutItem& item) const;
    bool TooltipsAllowedAt(const QPoint& canvasPos) const;
    void SuppressTooltips(int ms);
    void HideTooltip();
    void RecordMouse(const QPoint& pos);

    UsageLayout layout_;
    QWidget* canvas_ = nullptr;
    QScrollBar* vBar_ = nullptr;
    QScrollBar* hBar_ = nullptr;
    QSlider* zoom_ = nullptr;
    QString lastDialogInput_ = QStringLiteral("0");
    Navigation nav_;
    QTimer tooltipTimer_;
    mutable QHash<uint32_t, uint64_t> symbolHandles_;  ///< symbol name index -> program symbol at its start (0 none)
    bool relayingOut_ = false;
    bool shownEmpty_ = true;
};
