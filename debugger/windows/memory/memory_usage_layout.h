#pragma once
/// The layout of the memory usage picture without widgets: one column per
/// non-empty region list of the memory map (segments, sections, symbols, left
/// to right), a vertical axis of display addresses with every gap squeezed to a
/// fixed 25-pixel break, the zoom (display units per pixel), the scroll
/// position, and per column the items to draw: labelled boxes, miniatures, and
/// runs of tiny regions merged into one group. Look-ups go from pixels to
/// regions. The window paints it; tests read it.

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <vector>

#include "memory_map.h"

/// One drawable item: a region, or a merged run of tiny regions from First to Last.
struct UsageLayoutItem {
    MemMapRegion* First = nullptr;
    MemMapRegion* Last = nullptr;
    int SizeClass = 0;  ///< 0 labelled, 1 miniature, 2 tiny
};

class UsageLayout {
public:
    static constexpr int kMargin = 14;          ///< pixels above and below the plot area
    static constexpr int kGapPixels = 25;       ///< height of a squeezed gap
    static constexpr int kZoomMax = 2147483647;

    /// The width a region's label needs (the window measures with its font; 0 without one).
    std::function<int(const MemMapRegion&)> LabelWidth;
    int LineHeight = 0;
    int CharWidth = 0;
    int AddressTextWidth = 0;

    // ---- results of Relayout ----
    QRect PlotRect;
    QRectF ViewRect;
    double ScaleY = 1;  ///< display units per pixel
    QTransform PlotToPixel, PixelToPlot;
    std::vector<int> ColumnTypes;  ///< region type of each column, left to right
    std::vector<int> ColumnWidth;
    std::vector<int> TextWidth;
    std::vector<uint64_t> GapPoints;
    double ContentWidth = 0, ContentHeight = 0;
    QList<UsageLayoutItem> Items[3];
    UsageLayoutItem Selection;

    /// Lays the map out for a canvas of that size, a zoom value (0 .. kZoomMax) and scroll values.
    void Relayout(int canvasWidth, int canvasHeight, int zoom, int hScroll, int vScroll);
    /// Relayout without building the items (their walk reads every region in view: all of
    /// them when the whole map fits): the scale, rectangles and content size that a zoom to
    /// fit or the scroll bars' ranges read before the layout they lead to.
    void Place(int canvasWidth, int canvasHeight, int zoom, int hScroll, int vScroll);
    /// Drops the items and the selection (before the map's regions are released).
    void Clear();

    static double ScaleForZoom(int zoom);
    double GapHeight() const;
    double PlotYOf(uint64_t displayAddress) const;
    uint64_t DisplayOfPlotY(double y) const;
    int ColumnLeft(int column) const;
    /// Column of a plot x, -1 for none.
    int ColumnAt(double x) const;
    int ColumnOfType(int type) const;
    /// A region's box in plot coordinates (nested regions narrower, left-aligned).
    QRectF Box(const MemMapRegion& region) const;
    QRectF PixelBox(const MemMapRegion& region) const { return PlotToPixel.mapRect(Box(region)); }
    /// The region containing a plot point, or null.
    MemMapRegion* RegionAt(const QPointF& plot) const;
    /// The region containing a plot point or, when none does, the top-level region nearest
    /// below it (the one whose box the point lies past); with `below`, the point's display
    /// address taken one lower. Null when the type has no region there.
    MemMapRegion* NearestRegionAt(const QPointF& plot, bool below = false) const;
    /// A box in plot coordinates cut to the canvas (the plot area and its margins), in pixels.
    QRectF ClippedPixelBox(const QRectF& plotBox) const;
    /// Whether the canvas cuts a region's box at its top (the box reaches above the canvas)
    /// or at its bottom (more than 1.5 pixels below the plot area).
    bool IsTopClipped(const MemMapRegion& region) const;
    bool IsBottomClipped(const MemMapRegion& region) const;
    /// The lowest and highest address of a region in view: a clipped edge gives the
    /// address at the plot area's edge there. The painted address labels and the title show it.
    void VisibleRange(const MemMapRegion& region, uint64_t* low, uint64_t* high) const;
    /// The vertical scroll value that shows display range [a, a + n) with the zoom that fits it.
    static int ZoomToFit(uint64_t span, int plotHeight);
    /// The scroll range and page of the vertical bar after Relayout.
    int VScrollMax() const;
    int HScrollMax() const;

private:
    void ComputeColumns();
    void ComputeGapPoints();
    void BuildItems(int column);
    MemMapRegion* FindRegionAt(const QPointF& plot, bool below, bool nearest) const;
    int SizeClassOf(const MemMapRegion& region) const;
    uint64_t mapEnd_ = ~0ull;
    uint32_t mapCount_ = ~0u;
    int canvasWidth_ = -1;
};
