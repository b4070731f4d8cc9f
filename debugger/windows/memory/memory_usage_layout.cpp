/*
 * Turns the regions of the memory map into boxes and back again, through two coordinate systems:
 * plot space, where y grows upward as a display address plus the height of the gaps at or below
 * it, and pixels, where y grows downward. Place refreshes columns and gap points when the map has
 * changed, then sets scale, view and transforms, and Relayout adds the drawable items on top.
 * Boxes, look-ups and scroll ranges all read that shared state, so they hold only after Place. The
 * font measures must be set before it, because column widths derive from them.
 */
#include "memory_usage_layout.h"

#include <algorithm>
#include <cmath>

namespace {
MemMapRegion* RegionOf(int type, int64_t index) {
    MemMapRegion* r = nullptr;
    if (index < 0 || MemoryMap::GetRegion(type, uint32_t(index), &r) != 0) return nullptr;
    return r;
}
}  // namespace

// Exponential, so equal zoom steps multiply the scale equally: zoom 0 gives 0.01 units per pixel,
// kZoomMax gives 0.01 * e^15, about 32690. ZoomToFit inverts this formula, so the two must change
// together.
double UsageLayout::ScaleForZoom(int zoom) { return 0.01 * std::exp(15.0 * double(zoom) / double(kZoomMax)); }

// Scaling by ScaleY keeps a break the same height on screen at different zooms. The floor of 2
// units takes over once the scale drops below 0.08.
double UsageLayout::GapHeight() const { return std::max(2.0, kGapPixels * ScaleY); }

double UsageLayout::PlotYOf(uint64_t a) const {
    // upper_bound also counts a gap point equal to the address, so a region that starts at one is
    // drawn above its break. With a gap point at 100 and a gap height of 50, address 99 stays at
    // 99 and 100 moves to 150.
    const auto k = std::upper_bound(GapPoints.begin(), GapPoints.end(), a) - GapPoints.begin();
    return double(a) + double(k) * GapHeight();
}

// Inverse of PlotYOf. The walk keeps b, the plot y where the current stretch begins, and s, the
// gap height to subtract. A y inside a break collapses to the gap point: with a point at 100 and
// height 50, y 120 gives 100 and y 170 gives 120.
uint64_t UsageLayout::DisplayOfPlotY(double y) const {
    const double g = GapHeight();
    double b = 0, s = 0;
    uint64_t previous = 0;
    for (uint64_t point : GapPoints) {
        const double d = double(point - previous);
        if (b + d > y) break;
        if (y <= b + d + g) {
            s += y - (b + d);
            break;
        }
        s += g;
        b += d + g;
        previous = point;
    }
    const double a = y - s;
    return a > 0 ? uint64_t(a) : 0;
}

int UsageLayout::ColumnLeft(int column) const {
    int x = CharWidth / 2;
    for (int c = 0; c < column && c < int(ColumnWidth.size()); ++c) x = x + ColumnWidth[size_t(c)] + CharWidth;
    return x;
}

int UsageLayout::ColumnAt(double x) const {
    for (int c = 0; c < int(ColumnTypes.size()); ++c)
        if (ColumnLeft(c) <= x && x <= ColumnLeft(c) + ColumnWidth[size_t(c)]) return c;
    return -1;
}

int UsageLayout::ColumnOfType(int type) const {
    for (int c = 0; c < int(ColumnTypes.size()); ++c)
        if (ColumnTypes[size_t(c)] == type) return c;
    return -1;
}

void UsageLayout::Clear() {
    for (auto& items : Items) items.clear();
    // Items and Selection hold plain pointers to regions, so neither may outlive them. The
    // all-ones values below make the next Place recompute columns and gap points.
    Selection = UsageLayoutItem();
    mapEnd_ = ~0ull;
    mapCount_ = ~0u;
}

// Columns show exactly the types that have regions: segments alone get a column too.
void UsageLayout::ComputeColumns() {
    ColumnTypes.clear();
    for (int t = 0; t < 3; ++t)
        if (MemoryMap::GetRegionCount(t) > 0) ColumnTypes.push_back(t);
    TextWidth.assign(ColumnTypes.size(), 0);
    for (size_t c = 0; c < ColumnTypes.size(); ++c) {
        const int t = ColumnTypes[c];
        const uint32_t n = MemoryMap::GetRegionCount(t);
        // Long lists are sampled, so fewer than 2000 labels are measured: 2500 regions give step 2
        // and 1250 measurements.
        const uint32_t step = std::max<uint32_t>(1, n / 1000);
        int widest = 0;
        for (uint32_t i = 0; i < n; i += step) {
            const MemMapRegion* r = RegionOf(t, i);
            int w = LabelWidth ? LabelWidth(*r) : 0;
            if (c == 0) w = std::max(w, AddressTextWidth + 1);
            if (t != REGION_SYMBOL) w = std::min(w, 300);
            // Nested boxes get only a fraction of the column, so a deeper label demands a
            // proportionally wider column.
            w = std::max(w, 11 * CharWidth) * (r->Depth + 1);  // room for "999 Regions"
            widest = std::max(widest, w);
        }
        TextWidth[c] = widest;
    }
    ColumnWidth.assign(ColumnTypes.size(), 0);
    for (size_t c = 0; c < ColumnTypes.size(); ++c)
        ColumnWidth[c] = TextWidth[c] + 2 * (MemoryMap::MaxDepth(ColumnTypes[c]) + 1) * CharWidth;
}

void UsageLayout::ComputeGapPoints() {
    GapPoints.clear();
    std::vector<MemMapRegion*> all;
    for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_ALL); ++i) all.push_back(RegionOf(REGION_ALL, i));
    // On equal starts the larger region comes first. The order by start is what lets one running
    // end tell whether earlier regions reach the next one.
    std::stable_sort(all.begin(), all.end(), [](const MemMapRegion* a, const MemMapRegion* b) {
        return a->Start != b->Start ? a->Start < b->Start : a->Size > b->Size;
    });
    uint64_t end = 0;
    for (const MemMapRegion* r : all) {
        if (r->Depth != 0) continue;
        // FollowsGap alone is not enough: a region of another type may cover the space before it,
        // and then no break is made.
        if (r->FollowsGap && end < r->Start) GapPoints.push_back(r->DisplayStart);
        end = std::max(end, r->Start + r->Size);
    }
    // PlotYOf searches this list by halving and adds one gap height per entry, so it must be
    // sorted and free of duplicates.
    std::sort(GapPoints.begin(), GapPoints.end());
    GapPoints.erase(std::unique(GapPoints.begin(), GapPoints.end()), GapPoints.end());
}

QRectF UsageLayout::Box(const MemMapRegion& r) const {
    const int c = ColumnOfType(r.Type);
    if (c < 0) return QRectF();
    const int d = MemoryMap::MaxDepth(r.Type);
    // A top-level region fills the column; a nested one takes its share of the levels. With a
    // maximum depth of 2 and a 90-pixel column, a nested region with SubtreeDepth 0 is 30 wide.
    const double width = double((r.Depth != 0 ? r.SubtreeDepth : d) + 1) / double(d + 1) * ColumnWidth[size_t(c)];
    return QRectF(ColumnLeft(c), PlotYOf(r.DisplayStart), width, double(r.Size));
}

int UsageLayout::SizeClassOf(const MemMapRegion& r) const {
    const double h = double(r.Size) / ScaleY;
    // An aliased region needs two text lines. With LineHeight 12 and ScaleY 4, an unaliased region
    // is labelled from 48 units, a miniature from 16, and tiny below that.
    const int d = LineHeight * (r.AliasIndex != 0 ? 2 : 1);
    if (h >= d) return 0;
    if (h >= std::max(1, d / 3)) return 1;
    return 2;
}

void UsageLayout::BuildItems(int column) {
    const int t = ColumnTypes[size_t(column)];
    QList<UsageLayoutItem>& items = Items[t];
    items.clear();
    const uint32_t count = MemoryMap::GetRegionCount(t);
    if (count == 0) return;
    // The region at the canvas bottom, or the top-level region before it.
    const QPointF bottom = PixelToPlot.map(PlotToPixel.map(QPointF(ColumnLeft(column), ViewRect.y())) + QPointF(0, kMargin));
    int index = MemoryMap::FindRegionIndex(t, 2, DisplayOfPlotY(bottom.y()));
    uint32_t top = 0;
    if (index < 0 || MemoryMap::FindRegionsAtDepth(t, uint32_t(index), 0, 1, &top) == 0) {
        // This item has null First and Last, so readers of Items must test First before using it.
        items.append(UsageLayoutItem());
        return;
    }
    UsageLayoutItem current;
    const MemMapRegion* previous = nullptr;
    for (uint32_t i = top; i < count; ++i) {
        MemMapRegion* r = RegionOf(t, i);
        if (r->Depth != 0) continue;
        const int k = SizeClassOf(*r);
        if (!current.First) {
            // Distance is measured from the previous region, not from the start of the run, so a
            // chain of close tiny regions can grow well past 10 pixels. At ScaleY 4, starts less
            // than 40 units apart merge.
            current = {r, r, k};
        } else if (current.SizeClass == 2 && k == 2 && previous && r->Start - previous->Start < 10 * ScaleY &&
                   !r->FollowsGap) {
            current.Last = r;
        } else {
            items.append(current);
            current = {r, r, k};
        }
        previous = r;
        const QRectF pixel = PixelBox(*r);
        if (pixel.bottom() <= -kMargin) break;  // wholly above the canvas
    }
    if (current.First) items.append(current);
}

void UsageLayout::Relayout(int canvasWidth, int canvasHeight, int zoom, int hScroll, int vScroll) {
    // Must come first: BuildItems reads the scale and both transforms.
    Place(canvasWidth, canvasHeight, zoom, hScroll, vScroll);
    for (int c = 0; c < int(ColumnTypes.size()); ++c) BuildItems(c);
}

void UsageLayout::Place(int canvasWidth, int canvasHeight, int zoom, int hScroll, int vScroll) {
    if (MemoryMap::MapDisplayEnd() != mapEnd_ || MemoryMap::MapRegionCount() != mapCount_) {
        mapEnd_ = MemoryMap::MapDisplayEnd();
        mapCount_ = MemoryMap::MapRegionCount();
        ComputeColumns();
        ComputeGapPoints();  // only when the map changed: a sweep over every region
        // The widths were just recomputed, so this forces the last column to be stretched again
        // even on an unchanged canvas.
        canvasWidth_ = -1;
    }
    // QRect includes both corner points, hence the -1: a canvas 328 high gives rows 14 to 313, a
    // plot height of 300.
    PlotRect = QRect(QPoint(0, kMargin), QPoint(canvasWidth - 1, canvasHeight - kMargin - 1));
    ScaleY = ScaleForZoom(zoom);
    if (canvasWidth != canvasWidth_ && !ColumnWidth.empty()) {
        // The last column reaches to the right edge.
        canvasWidth_ = canvasWidth;
        const size_t last = ColumnWidth.size() - 1;
        // Starts again from the text width, so the column can also shrink when the canvas gets
        // narrower.
        ColumnWidth[last] = TextWidth[last] + 2 * (MemoryMap::MaxDepth(ColumnTypes[last]) + 1) * CharWidth;
        const int p = ColumnLeft(int(last)) - hScroll;
        if (ColumnWidth[last] <= PlotRect.width() - p - CharWidth / 2) ColumnWidth[last] = PlotRect.width() - p - CharWidth / 2;
    }
    ContentWidth = ColumnTypes.empty() ? CharWidth : ColumnLeft(int(ColumnTypes.size()) - 1) + ColumnWidth.back();
    ContentHeight = PlotYOf(MemoryMap::MapDisplayEnd());
    // Horizontal scroll is in pixels, vertical scroll in plot units, so only the height is
    // multiplied by the scale.
    ViewRect = QRectF(hScroll, vScroll, PlotRect.width(), PlotRect.height() * ScaleY);
    PlotToPixel = QTransform();
    // QTransform applies the last call to a point first: move the view's upper edge to zero, flip
    // and scale, then shift to the plot area. With ScaleY 4, 300 rows and a scroll of 1000, y 2200
    // maps to pixel 14 and y 1000 to pixel 314.
    PlotToPixel.translate(PlotRect.x(), PlotRect.y());
    PlotToPixel.scale(1.0, -1.0 / (ScaleY != 0 ? ScaleY : 1.0));
    PlotToPixel.translate(-ViewRect.x(), -(ViewRect.y() + ViewRect.height()));
    PixelToPlot = PlotToPixel.inverted();
}

MemMapRegion* UsageLayout::RegionAt(const QPointF& plot) const { return FindRegionAt(plot, false, false); }

MemMapRegion* UsageLayout::NearestRegionAt(const QPointF& plot, bool below) const { return FindRegionAt(plot, below, true); }

// The candidates are the last region starting at or below the point's display address
// (the first region when the address lies below them all) and up to nine before it.
MemMapRegion* UsageLayout::FindRegionAt(const QPointF& plot, bool below, bool nearest) const {
    const int c = ColumnAt(plot.x());
    if (c < 0) return nullptr;
    const int t = ColumnTypes[size_t(c)];
    uint64_t display = DisplayOfPlotY(plot.y());
    // A point exactly on a region's start then finds what lies beneath it.
    if (below && display > 0) --display;
    int index = MemoryMap::FindRegionIndex(t, 2, display);
    if (index < 0 && nearest && MemoryMap::GetRegionCount(t) > 0) index = 0;
    if (index < 0) return nullptr;
    for (int i = index; i >= 0 && i > index - 10; --i) {
        MemMapRegion* r = RegionOf(t, i);
        if (!r) break;
        // The test covers x too: a point to the right of a narrow nested box falls through to its
        // container, earlier in the list.
        if (Box(*r).contains(plot)) {
            // The innermost region at the point: nested ones follow their container.
            for (int j = i + 1; j <= index; ++j) {
                MemMapRegion* inner = RegionOf(t, j);
                if (inner && inner->Depth > r->Depth && Box(*inner).contains(plot)) r = inner;
            }
            return r;
        }
        // The search ends at the first top-level region that does not hold the point.
        if (r->Depth == 0) return nearest ? r : nullptr;
    }
    return nullptr;
}

QRectF UsageLayout::ClippedPixelBox(const QRectF& plotBox) const {
    // In plot space top() is the low-address edge, so the lower canvas limit bounds the top and
    // the upper one bounds the bottom.
    const double bottom = ViewRect.y() - kMargin * ScaleY, top = ViewRect.y() + ViewRect.height() + kMargin * ScaleY;
    QRectF cut = plotBox;
    cut.setTop(std::max(plotBox.top(), bottom));
    cut.setBottom(std::min(plotBox.bottom(), top));
    // A box wholly outside the canvas comes out inverted and is reduced to zero height.
    if (cut.height() < 0) cut.setHeight(0);
    return PlotToPixel.mapRect(cut);
}

bool UsageLayout::IsTopClipped(const MemMapRegion& r) const { return PixelBox(r).top() < 0; }

bool UsageLayout::IsBottomClipped(const MemMapRegion& r) const { return PixelBox(r).bottom() > PlotRect.bottom() + 1.5; }

void UsageLayout::VisibleRange(const MemMapRegion& r, uint64_t* low, uint64_t* high) const {
    const double boxY = PlotYOf(r.DisplayStart);
    const uint64_t last = r.Size ? r.Size - 1 : 0;
    // Clamped to the region, so a view edge outside it cannot give a foreign address. For a box at
    // y 1000 of size 500, scrolling to 1200 gives low = Start + 200 and, with the top in view,
    // high = Start + 499. An empty region gives Start twice.
    const auto offsetAt = [&](double y) { return y <= boxY ? 0 : std::min(last, uint64_t(y - boxY)); };
    *low = r.Start + (IsBottomClipped(r) ? offsetAt(ViewRect.y()) : 0);
    *high = r.Start + (IsTopClipped(r) ? offsetAt(ViewRect.y() + ViewRect.height()) : last);
}

int UsageLayout::ZoomToFit(uint64_t span, int plotHeight) {
    if (plotHeight <= 0 || span == 0) return 0;
    const double scale = double(span) / double(plotHeight);  // units per pixel that show the span
    const double v = std::log(std::max(scale, 0.01) / 0.01) / 15.0 * kZoomMax;
    // Rounding up picks the coarser scale, so the span is not cut off. 3000 units on 300 pixels
    // need scale 10, which is ln(1000) / 15, about 0.46 of kZoomMax.
    return int(std::clamp(std::ceil(v), 0.0, double(kZoomMax)));
}

int UsageLayout::VScrollMax() const {
    // Clamping before the cast matters, as converting a double beyond the int range is undefined;
    // content shorter than the view gives 0.
    return int(std::clamp(ContentHeight - ViewRect.height() + 1, 0.0, double(kZoomMax)));
}

int UsageLayout::HScrollMax() const { return int(std::clamp(ContentWidth - ViewRect.width(), 0.0, double(kZoomMax))); }
