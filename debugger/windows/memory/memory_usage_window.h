#pragma once
/// The "Memory Usage" window: the memory map drawn to scale along a vertical
/// address axis, one column each for memory segments, program sections and
/// symbols, gaps squeezed to a fixed break, zoom, scrolling, and a selected
/// region. One per process. The layout is a UsageLayout (no widgets); this
/// class paints it and turns input into scroll, zoom and selection.

#include "memory_usage_layout.h"
#include "window.h"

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
    void Repaint() override;
    void UnselectAll() override;
    void SetFont(int fontId, const QFont& font) override;
    QString GetEmptyWindowText(int state) const override;
    bool OnPaint(QWidget* widget) override;
    void OnScrollBarValueChanged();
    /// Selects a region of a type (or of any type, 4) at an address.
    void SelectRegion(int type, uint64_t address);
    /// Zoom and scroll so that [start, start + size) fills the view.
    void ScaleToFit(uint64_t start, uint64_t size);
    void ScaleToFitAllRegions();
    void OnActionZoomInTriggered();
    void OnActionZoomOutTriggered();
    void OnActionGotoDialogTriggered();
    void OnActionEditSegmentsTriggered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PaintRegion(QPainter& p, const MemMapRegion& r);
    QString LabelText(const MemMapRegion& r) const;
    QString AddressText(uint64_t address) const;
    void ZoomBy(int steps, const QPointF& anchorPixel);

    UsageLayout layout_;
    QWidget* canvas_ = nullptr;
    QScrollBar* vBar_ = nullptr;
    QScrollBar* hBar_ = nullptr;
    QSlider* zoom_ = nullptr;
    QString lastDialogInput_ = QStringLiteral("0");
    bool relayingOut_ = false;
    bool shownEmpty_ = true;
};
