// The memory usage window's navigation: positioning, selection and what it
// tells the other windows, keys, mouse (click, right press, pan, rubber band,
// double click, wheel), pinch, the scroll bars' reversed steps, tool tips after
// the mouse rests, the context menu and the go-to dialog.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QPushButton>
#include <QWheelEvent>

#include <cmath>

#include "action_ids.h"
#include "action_invocation.h"
#include "elfw_src_queries.h"
#include "elfw_sym_search.h"
#include "elfw_sym_queries.h"
#include "gui_actions.h"
#include "input_dialog.h"
#include "memory_usage_window.h"
#include "number_format.h"
#include "popup_menu.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "tool_tip.h"
#include "unattended_gate.h"

namespace {
// Compared with the sum of the horizontal and vertical distance: 20 pixels across and 16 down make
// 36 and start a drag. A press released after moving 5 to 35 pixels neither selects nor drags.
constexpr int kDragThreshold = 35;   // pixels before a drag pans or draws a band
constexpr int kClickSlop = 5;        // pixels a click may move
// Measured between releases that counted as clicks, so 200 ms exactly still belongs to the earlier
// click.
constexpr int kDoubleClickMs = 200;  // a second click within this does not select again

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }
// A point at (0, 0) stands for "not set", which is how anchors and band ends are cleared with a
// default QPointF.
bool IsSet(const QPointF& p) { return p.x() != 0 || p.y() != 0; }
QString MemoryUsageInputHex(uint64_t v) { return UtilFormatHex(v, 0, true, false, false); }
QString SizeText(uint64_t size, bool isSigned) { return UtilFormatScaled(size, 1, isSigned, false, UTIL_UNIT_COUNT) + QStringLiteral(" Byte"); }
}  // namespace

// ---- positioning ----

void CMemoryUsageWindow::ScrollTo(int x, int y) {
    // x is a horizontal bar value in pixels. y is in pixels too, but the vertical bar counts plot
    // units, so it is multiplied by ScaleY: 100 pixels at 2.5 units per pixel set the bar to 250.
    const int v = int(std::trunc(double(y) * layout_.ScaleY));
    if (hBar_->value() != x) hBar_->setValue(x);
    if (vBar_->value() != v) vBar_->setValue(v);
}

// Takes a plot point and scrolls so that it lies in the middle of the view; near the lower or left
// end the result is held at 0. The y value is divided by ScaleY because ScrollTo multiplies it
// back, and truncating in between lands on whole pixels: 1000 at 300 units per pixel becomes 3,
// then 900.
void CMemoryUsageWindow::CentreOn(const QPointF& plot) {
    const double x = std::max(0.0, plot.x() - layout_.ViewRect.width() / 2);
    const double y = std::max(0.0, plot.y() - layout_.ViewRect.height() / 2);
    if (layout_.ScaleY > 0) ScrollTo(int(x), int(std::trunc(y / layout_.ScaleY)));
    else ScrollTo(int(x), int(y));
}

// The slider is logarithmic in the scale (display bytes per pixel). A scale of 0.01 or less gives
// position 0, a scale of 1 gives ln(100) / 15, about 31% of the range, and roughly 32690 reaches
// the end. Clamping happens on the double, before the conversion to int could overflow.
void CMemoryUsageWindow::SetZoomFromScale(double scale) {
    const double v = scale <= 0 ? 0 : std::log(100.0 * scale) * UsageLayout::kZoomMax / 15.0;
    zoom_->setValue(int(std::clamp(std::trunc(v), 0.0, double(UsageLayout::kZoomMax))));
}

// Takes a display offset, not an address. The first Relayout must come before PlotYOf and the
// bar's maximum are read, because both have to fit the new zoom. The bar's signals are blocked
// while it moves, so the second Relayout is what brings the layout in line with the new scroll
// value.
void CMemoryUsageWindow::ScaleToFitFile(uint64_t displayOffset, uint64_t size) {
    const int h = layout_.PlotRect.height();
    if (h > 0) SetZoomFromScale(double(size) / h);
    Relayout();
    if (layout_.ScaleY > 0) {
        const double y = layout_.PlotYOf(displayOffset + size / 2 + 1);
        const QSignalBlocker block(vBar_);
        vBar_->setValue(int(std::clamp(y - layout_.ViewRect.height() / 2, 0.0, double(vBar_->maximum()))));
        Relayout();
    }
    Repaint();
}

// The address goes through the leftmost column's regions to a display address.
void CMemoryUsageWindow::ScaleToFit(uint64_t start, uint64_t size) {
    // An address below the found region counts as its start, and one past its end as its end, so
    // an address in a squeezed gap still gets a display position. With Start 0x1000, Size 0x100
    // and DisplayStart 0x40, address 0x1080 gives 0xC0 and 0x5000 gives 0x140. The size is passed
    // on unchanged, even where the range spans gaps.
    if (layout_.ColumnTypes.empty()) return;
    const int t = layout_.ColumnTypes[0];
    MemMapRegion* r = nullptr;
    // An address below the first region yields -1, which is raised to index 0; for an empty list
    // GetRegion then fails and nothing moves.
    const int i = MemoryMap::FindRegionIndex(t, 0, start);
    if (MemoryMap::GetRegion(t, uint32_t(std::max(0, i)), &r) != 0 || !r) return;
    const uint64_t offset = start < r->Start ? 0 : start - r->Start < r->Size ? start - r->Start : r->Size;
    ScaleToFitFile(r->DisplayStart + offset, size);
}

// Shows eight times the region's size, starting four sizes below it: address 0x1000 with size
// 0x100 shows 0x800 bytes from 0xC00. An address with less than four sizes below it is shown from
// 0 instead, since the subtraction would wrap. An address outside the map's extent returns -1 and
// leaves the view alone.
int CMemoryUsageWindow::ShowRegion(uint64_t address, uint64_t size) {
    if (address < MemoryMap::MapMinStart() || address > MemoryMap::MapLastAddress()) return -1;
    if (address < 4 * size) ScaleToFit(0, 8 * size + address);
    else ScaleToFit(address - 4 * size, 8 * size);
    return 0;
}

void CMemoryUsageWindow::ZoomToSelection() {
    const UsageLayoutItem& s = layout_.Selection;
    if (!s.First || !s.Last) return;
    // The span is measured in display addresses, from the first region's start to the last one's
    // end, so a merged group is shown whole and squeezed gaps take no room.
    ScaleToFitFile(s.First->DisplayStart, s.Last->DisplayStart + s.Last->Size - s.First->DisplayStart);
}

// ---- selection ----

const UsageLayoutItem* CMemoryUsageWindow::ItemCovering(int type, uint64_t displayStart, uint64_t size) const {
    // Only the three real types have a list of items; REGION_ALL is refused here, as is the -1 of
    // an empty window.
    if (type < 0 || type > 2) return nullptr;
    // Size 0 is treated as 1 so that a single point can be looked up. Ranges are half open: an
    // item covering 0x100 up to 0x200 is not hit by a query at 0x200.
    const uint64_t end = displayStart + std::max<uint64_t>(size, 1);
    for (const UsageLayoutItem& item : layout_.Items[type]) {
        if (!item.First || !item.Last) continue;
        // The first overlapping item in list order wins. The pointer leads into layout_.Items, so
        // it must not be kept across a rebuild of that list; SelectRegionItem copies the item for
        // this reason.
        if (item.First->DisplayStart < end && displayStart < item.Last->DisplayStart + item.Last->Size) return &item;
    }
    return nullptr;
}

// Dereferences both ends, so callers must have checked that First and Last are set.
QRectF CMemoryUsageWindow::GroupBox(const UsageLayoutItem& item) const {
    return layout_.Box(*item.First).united(layout_.Box(*item.Last));
}

// Selection ends up here from keys, clicks and SelectRegion alike. Null is ignored, so the result
// of TopLevel can be passed in unchecked.
void CMemoryUsageWindow::SelectRegionItem(MemMapRegion* r) {
    if (!r) return;
    const UsageLayoutItem* item = ItemCovering(r->Type, r->DisplayStart, r->Size);
    // A region drawn as part of a merged group selects the whole group; any other becomes an item
    // whose First and Last are the same region. Code elsewhere tells the two cases apart by
    // comparing these pointers.
    layout_.Selection = item && item->First != item->Last ? *item : UsageLayoutItem{r, r, 0};
    const UsageLayoutItem& s = layout_.Selection;
    // Anchors: the centre of the selection as seen, kept while it stays in view.
    const QRectF plotBox = GroupBox(s).intersected(layout_.ViewRect);
    const QRectF pixel = layout_.PlotToPixel.mapRect(plotBox);
    const QRectF back = layout_.PixelToPlot.mapRect(pixel);
    // Only the vertical position decides whether the anchors move, so changing columns at the same
    // height keeps them. They serve later steps: the plot anchor for zooming and the left and
    // right keys, the pixel anchor for the page keys.
    const bool pixelOutside = nav_.SelectionAnchorPixel.y() < pixel.top() || nav_.SelectionAnchorPixel.y() > pixel.bottom();
    const bool plotOutside = nav_.SelectionAnchorPlot.y() < back.top() || nav_.SelectionAnchorPlot.y() > back.bottom();
    // A selection wholly out of view has an empty visible part, and the anchors then stay as they
    // were.
    if (back.width() > 0 && back.height() > 0 && (pixelOutside || plotOutside)) {
        nav_.SelectionAnchorPlot = back.center();
        nav_.SelectionAnchorPixel = pixel.center();
    }
    if (s.First != s.Last) {
        // A group has no single address to report, so the all-ones value is sent in its place.
        emit InstSelected(~0ull);
    } else {
        const CSrcLoc loc = ELFW_GetSrcLocByAddr(s.First->Start);
        // Without a usable line and file the other windows get the bare address instead of a
        // source location.
        if (loc.line != 0 && loc.file != 0 && loc.file != 0xFFFFFFFFu) emit SrcLocSelected(loc, 0);
        else emit InstSelected(s.First->Start);
    }
    // The Show commands of the context menu act on the selected region.
    const QList<ELF_SYM_HANDLE> symbols = ELFW_FindSymsByAddr(s.First->Start, 1, 1, 1);
    // The first symbol found at the start address supplies the name; without one the name is
    // empty, which replaces the arguments left by the previous selection.
    const QString name = symbols.isEmpty() ? QString() : ELFW_GetSymFullName(symbols.first(), 0);
    SetActionArguments(ID_SHOW_POINTER_VALUE_SRC, name);
    SetActionArguments(ID_SHOW_POINTER_VALUE_DASM, name);
    SetActionArguments(ID_SHOW_POINTER_VALUE_DATA, name);
    SetActionArguments(ID_SHOW_DATA, MemoryUsageInputHex(s.First->Start), MemoryUsageInputHex(r->Size));
    SetActionArguments(ID_SHOW_DISASSEMBLY, MemoryUsageInputHex(s.First->Start));
    SetActionArguments(ID_SHOW_SOURCE, name);
    Repaint();
}

void CMemoryUsageWindow::SelectRegion(int type, uint64_t address) {
    // For REGION_ALL the kinds are tried from symbol to section to segment, so the most specific
    // region holding the address is chosen. If none holds it, the current selection stays.
    for (int t : {REGION_SYMBOL, REGION_SECTION, REGION_SEGMENT}) {
        if (type != REGION_ALL && type != t) continue;
        if (type == REGION_ALL && MemoryMap::GetRegionCount(t) == 0) continue;
        const int i = MemoryMap::FindRegionIndex(t, 0, address);
        MemMapRegion* r = nullptr;
        // The end is tested by subtraction, after making sure the address is not below the start,
        // so neither a wrap nor an overflowing Start + Size can occur. A region at 0x1000 of size
        // 0x100 accepts 0x10FF but not 0x1100.
        if (i < 0 || MemoryMap::GetRegion(t, uint32_t(i), &r) != 0 || address < r->Start ||
            address - r->Start >= r->Size)
            continue;
        SelectRegionItem(r);
        return;
    }
}

void CMemoryUsageWindow::UnselectAll() {
    layout_.Selection = UsageLayoutItem();
    // With the anchors cleared, ZoomAnchorNow goes back to the centre of the view.
    nav_.SelectionAnchorPlot = nav_.SelectionAnchorPixel = QPointF();
    Repaint();
}

// The region at a plot point, or the first of the item covering its display address.
MemMapRegion* CMemoryUsageWindow::RegionOrGroupFirstAt(const QPointF& plot) const {
    if (MemMapRegion* r = layout_.RegionAt(plot)) {
        const UsageLayoutItem* item = ItemCovering(r->Type, r->DisplayStart, r->Size);
        return item && item->First != item->Last ? item->First : r;
    }
    // No region was drawn under the point, yet it may still lie in the address range of an item in
    // that column, for example between the members of a merged group.
    const int c = layout_.ColumnAt(plot.x());
    if (c < 0) return nullptr;
    const UsageLayoutItem* item = ItemCovering(layout_.ColumnTypes[size_t(c)], layout_.DisplayOfPlotY(plot.y()), 1);
    return item ? item->First : nullptr;
}

// Keys move within the type of the selection, or within the leftmost column when nothing is
// selected; -1 means there is no column.
int CMemoryUsageWindow::NavigationType() const {
    if (layout_.Selection.First && layout_.Selection.Last) return layout_.Selection.First->Type;
    return layout_.ColumnTypes.empty() ? -1 : layout_.ColumnTypes[0];
}

// The next (step 1) or previous (step -1) top-level region from a list index.
MemMapRegion* CMemoryUsageWindow::TopLevel(int type, int64_t index, int step) const {
    // The region at the given index counts itself if it is top level. An index outside the list,
    // such as -1 or the count, gives null, so callers can pass a neighbouring position without
    // checking; the signed 64-bit type lets -1 be represented.
    if (type < 0) return nullptr;
    const int64_t count = MemoryMap::GetRegionCount(type);
    for (int64_t i = index; i >= 0 && i < count; i += step) {
        MemMapRegion* r = nullptr;
        if (MemoryMap::GetRegion(type, uint32_t(i), &r) == 0 && r->Depth == 0) return r;
    }
    return nullptr;
}

// ---- zoom ----

QPointF CMemoryUsageWindow::ZoomAnchorNow() const {
    // Horizontally it is always the middle of the view; vertically the selection's anchor takes
    // precedence when there is one.
    const QRectF& v = layout_.ViewRect;
    return QPointF(v.center().x(), IsSet(nav_.SelectionAnchorPlot) ? nav_.SelectionAnchorPlot.y() : v.center().y());
}

void CMemoryUsageWindow::OnActionZoomInTriggered() {
    // The anchor is taken before the slider moves, since the change of zoom can alter the view it
    // is computed from. A lower slider value means fewer bytes per pixel.
    nav_.ZoomAnchor = ZoomAnchorNow();
    // The sum is done in 64 bits so that a large single step cannot overflow before the limit
    // applies.
    zoom_->setValue(int(std::max<qint64>(0, qint64(zoom_->value()) - zoom_->singleStep())));
    CentreOn(nav_.ZoomAnchor);
}

void CMemoryUsageWindow::OnActionZoomOutTriggered() {
    nav_.ZoomAnchor = ZoomAnchorNow();
    zoom_->setValue(int(std::min<qint64>(UsageLayout::kZoomMax, qint64(zoom_->value()) + zoom_->singleStep())));
    CentreOn(nav_.ZoomAnchor);
}

// The address under the mouse stays under the mouse.
void CMemoryUsageWindow::KeepCursorAddress() {
    // Relies on the address and offset stored by RecordMouse before the zoom. The offset is
    // positive below the centre while plot y grows upwards, so it is added: with the mouse 50
    // pixels below the centre at 4 units per pixel, the centre goes 200 units above the address.
    CentreOn(QPointF(layout_.ViewRect.center().x(),
                     layout_.PlotYOf(nav_.CursorDisplayAddress) + nav_.CursorOffsetFromCentre * layout_.ScaleY));
}

void CMemoryUsageWindow::OnPinchGestureEvent(QPinchGesture* gesture) {
    if (!gesture) return;
    // The factor used below is the total since the gesture began, so it must be applied to the
    // slider value from that moment and not to the current one.
    if (gesture->state() == Qt::GestureStarted) nav_.PinchStartValue = zoom_->value();
    HideTooltip();
    SuppressTooltips(500);
    // Spreading the fingers to a factor of 2 lowers the slider by a fifth of its range, which
    // zooms in; a factor of 0.5 raises it by a tenth.
    const double value = nav_.PinchStartValue - (zoom_->maximum() / 5.0) * (gesture->totalScaleFactor() - 1);
    zoom_->setValue(int(std::clamp(std::trunc(value), 0.0, double(UsageLayout::kZoomMax))));
    KeepCursorAddress();
}

void CMemoryUsageWindow::OnSizeChanged(int, int) {
    HideTooltip();
    SuppressTooltips(1000);
    const int h = layout_.PlotRect.height();
    // The scale at which the whole content just fills the plot. A content height of 10000 in 500
    // pixels gives 20; a current scale of 25 would fill only 400 pixels, so the map is fitted
    // again instead of leaving space unused.
    const double whole = h > 0 ? layout_.ContentHeight / h : 1;
    if (UsageLayout::ScaleForZoom(zoom_->value()) > whole) ScaleToFitAllRegions();
    else Relayout();
}

// The vertical bar's steps and both bars' ends are reversed, as the picture grows upwards.
void CMemoryUsageWindow::OnScrollBarActionTriggered(int action, QScrollBar* bar) {
    if (!bar) return;
    // The factor undoes the reversal for the horizontal bar: a step "add" at value 100 with step
    // 10 gives 90 on the vertical bar but 110 on the horizontal one.
    const int k = bar == hBar_ ? -1 : 1;
    int value = bar->value();
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: value -= bar->singleStep() * k; break;
        case QAbstractSlider::SliderSingleStepSub: value += bar->singleStep() * k; break;
        case QAbstractSlider::SliderPageStepAdd: value -= bar->pageStep() * k; break;
        case QAbstractSlider::SliderPageStepSub: value += bar->pageStep() * k; break;
        case QAbstractSlider::SliderToMinimum: value = bar->maximum(); break;
        case QAbstractSlider::SliderToMaximum: value = bar->minimum(); break;
        // Other actions, such as dragging the handle, keep the position Qt has given them.
        default: return;
    }
    // Qt reports the action after moving the slider position but before taking it over as the
    // value. value() above is therefore still the old one, and setting the position here replaces
    // Qt's own step.
    bar->setSliderPosition(std::clamp(value, bar->minimum(), bar->maximum()));
}

// ---- keys ----

void CMemoryUsageWindow::OnKeyPressed(QKeyEvent* event) {
    HideTooltip();
    SuppressTooltips(1000);
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return: ZoomToSelection(); break;
        case Qt::Key_Home: OnHomeEndKeyPressed(true); break;
        case Qt::Key_End: OnHomeEndKeyPressed(false); break;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: OnArrowKeyPressed(event); break;
        case Qt::Key_PageUp: OnPageKeyPressed(true); break;
        case Qt::Key_PageDown: OnPageKeyPressed(false); break;
        default: break;
    }
}

void CMemoryUsageWindow::OnArrowKeyPressed(QKeyEvent* event) {
    if (!event) return;
    switch (event->key()) {
        case Qt::Key_Left: OnKeyLeftOrRightPressed(true); break;
        case Qt::Key_Right: OnKeyLeftOrRightPressed(false); break;
        case Qt::Key_Up: OnKeyUpOrDownPressed(true); break;
        case Qt::Key_Down: OnKeyUpOrDownPressed(false); break;
        default: break;
    }
}

void CMemoryUsageWindow::OnKeyUpOrDownPressed(bool up) {
    const UsageLayoutItem& s = layout_.Selection;
    const int type = NavigationType();
    MemMapRegion* target = nullptr;
    // The search starts just outside the selection, after its last or before its first region, so
    // a merged group is left in one key press.
    if (s.First && s.Last) target = up ? TopLevel(type, int64_t(s.Last->ListIndex) + 1, 1) : TopLevel(type, int64_t(s.First->ListIndex) - 1, -1);
    if (!target) {
        // Nothing further: the selection's own edge comes to the middle.
        double edge = 0;
        // With nothing selected the edge stays 0, which brings the view to the lowest end of the
        // map.
        if (s.First && s.Last) edge = up ? layout_.Box(*s.Last).bottom() : layout_.Box(*s.First).top();
        CentreOn(QPointF(layout_.ViewRect.center().x(), edge));
        return;
    }
    const QRectF box = layout_.Box(*target);
    const double edge = up ? box.bottom() : box.top();  // plot y grows upwards: the box's top edge is its bottom()
    const QRectF& v = layout_.ViewRect;
    // The vertical scroll value is the lowest plot y in view; the view's top is its bottom() here.
    if (edge > v.bottom()) {
        // The view moves up by what is missing plus 2 units: a view from 100 to 500 and an edge at
        // 620 give 222.
        vBar_->setValue(int(v.y() + (edge - v.bottom() + 2)));
        Repaint();
    } else if (edge < v.top()) {
        vBar_->setValue(int(std::max(0.0, v.y() - (v.top() - edge - 1))));
        Repaint();
    }
    SelectRegionItem(target);
}

void CMemoryUsageWindow::OnKeyLeftOrRightPressed(bool left) {
    const UsageLayoutItem& s = layout_.Selection;
    if (!s.First || !s.Last || layout_.ColumnTypes.empty()) return;
    const int column = layout_.ColumnOfType(s.First->Type);
    // Left in the first column stays in that column, while right in the last one does nothing.
    const int next = left ? std::max(0, column - 1) : column + 1;
    if (next >= int(layout_.ColumnTypes.size())) return;
    // Looks in the neighbouring column at the height of the anchor, so that moving sideways keeps
    // to about the same display address.
    const QPointF point(layout_.ColumnLeft(next), nav_.SelectionAnchorPlot.y());
    MemMapRegion* r = RegionOrGroupFirstAt(point);
    if (!r) {
        // The nearest region of that column below the point.
        const int type = layout_.ColumnTypes[size_t(next)];
        const int i = MemoryMap::FindRegionIndex(type, 2, layout_.DisplayOfPlotY(point.y()));
        r = TopLevel(type, std::max(0, i), -1);
        // Nothing top level lies at or below the point, so the lowest top-level region of the
        // column is taken.
        if (!r) r = TopLevel(type, 0, 1);
    }
    if (!r) return;
    const QRectF q = layout_.Box(*r);
    // A region out of view is centred; one already visible only causes a sideways scroll of five
    // steps.
    if (!layout_.ViewRect.intersects(q)) CentreOn(QPointF(q.left(), q.center().y()));
    else hBar_->setValue(hBar_->value() + (left ? -5 : 5) * hBar_->singleStep());
    SelectRegionItem(r);
}

void CMemoryUsageWindow::OnPageKeyPressed(bool pageUp) {
    const int type = NavigationType();
    if (type < 0) return;
    // When the bar can go no further, the key selects the outermost top-level region instead: the
    // highest for page up, the lowest for page down.
    if (pageUp && vBar_->value() >= vBar_->maximum()) {
        SelectRegionItem(TopLevel(type, int64_t(MemoryMap::GetRegionCount(type)) - 1, -1));
        return;
    }
    if (!pageUp && vBar_->value() <= vBar_->minimum()) {
        SelectRegionItem(TopLevel(type, 0, 1));
        return;
    }
    vBar_->setValue(vBar_->value() + (pageUp ? 1 : -1) * vBar_->pageStep());
    if (IsSet(nav_.SelectionAnchorPixel)) {
        // The same pixel now shows another address, so the selection moves through the map while
        // staying at about the same place on the screen. This needs the pixel mapping to reflect
        // the scroll made just above.
        const QPointF plot = layout_.PixelToPlot.map(nav_.SelectionAnchorPixel);
        const int i = MemoryMap::FindRegionIndex(type, 2, layout_.DisplayOfPlotY(plot.y()));
        // An index of -1, from a point below every region, finds nothing and leaves the selection
        // unchanged.
        if (MemMapRegion* r = TopLevel(type, i, -1)) SelectRegionItem(r);
    }
}

void CMemoryUsageWindow::OnHomeEndKeyPressed(bool home) {
    const int type = NavigationType();
    // Home goes to the highest region and End to the lowest, because high addresses are drawn at
    // the top. The count is widened before 1 is taken off, so an empty list gives -1 and not a
    // huge index.
    MemMapRegion* r = home ? TopLevel(type, int64_t(MemoryMap::GetRegionCount(type)) - 1, -1) : TopLevel(type, 0, 1);
    if (!r) return;
    const QRectF box = layout_.Box(*r);
    CentreOn(QPointF(layout_.ViewRect.center().x(), home ? box.bottom() : box.top()));
    SelectRegionItem(r);
}

// ---- mouse ----

void CMemoryUsageWindow::RecordMouse(const QPoint& pos) {
    nav_.LastMousePos = pos;
    nav_.LastMousePlot = layout_.PixelToPlot.map(QPointF(pos));
    nav_.CursorDisplayAddress = layout_.DisplayOfPlotY(nav_.LastMousePlot.y());
    // Positive when the mouse is below the middle of the plot; KeepCursorAddress adds it back
    // after a zoom.
    nav_.CursorOffsetFromCentre = pos.y() - (layout_.PlotRect.top() + layout_.PlotRect.bottom()) / 2;
}

void CMemoryUsageWindow::OnWindowClicked(QMouseEvent* event) {
    // The scale is a divisor below, so nothing is recorded before there is a valid layout.
    if (layout_.ScaleY <= 0) return;
    nav_.PressPos = event->position().toPoint();
    nav_.PressHValue = hBar_->value();
    // Kept in pixels, since the pan subtracts mouse distances from it and ScrollTo converts the
    // result back to plot units.
    nav_.PressVPixels = int(std::trunc(vBar_->value() / layout_.ScaleY));
    HideTooltip();
    UpdateActions();
}

void CMemoryUsageWindow::OnMouseButtonPressed(QMouseEvent* event) {
    const QPointF p = layout_.PixelToPlot.map(event->position());
    if (event->buttons() & Qt::RightButton) {
        // Selecting on the press makes the context menu's actions apply to the region under the
        // mouse.
        if (MemMapRegion* r = RegionOrGroupFirstAt(p)) SelectRegionItem(r);
        return;
    }
    // An empty band is how the release recognises a click; it gains an extent only once a band
    // drag has begun.
    nav_.BandStart = nav_.BandEnd = p;
}

void CMemoryUsageWindow::OnMouseMoved(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    RecordMouse(pos);
    if (event->buttons() & Qt::LeftButton) {
        HideTooltip();
        SuppressTooltips(500);
        // The kind of drag is decided once, when the threshold is passed, and then holds until the
        // release or a cancel, whatever direction the mouse takes later.
        if (nav_.DragMode == 0 && (pos - nav_.PressPos).manhattanLength() > kDragThreshold) {
            const QPoint d = pos - nav_.PressPos;
            // The angle to the horizontal in degrees, the same for up and down; a purely vertical
            // move would divide by zero and is set to 90. Moving 10 across and 40 down gives about
            // 76 and pans, 20 across and 40 down gives about 63 and draws a band.
            const double angle = d.x() == 0 ? 90 : std::atan(double(std::abs(d.y())) / std::abs(d.x())) * 57.324840764331206;
            nav_.DragMode = angle > 70 ? 1 : 2;
        }
        if (nav_.DragMode == 1) {
            // Computed from the press position and not from the last move, so rounding does not
            // add up. Dragging down raises the vertical value, because higher addresses then come
            // into view and the picture follows the mouse.
            ScrollTo(nav_.PressHValue - (pos.x() - nav_.PressPos.x()), nav_.PressVPixels - (nav_.PressPos.y() - pos.y()));
            // Clearing the band keeps the release from zooming to a range after a pan.
            nav_.BandStart = nav_.BandEnd = QPointF();
            canvas_->setCursor(Qt::ClosedHandCursor);
        } else if (nav_.DragMode == 2) {
            nav_.BandEnd = nav_.LastMousePlot;
            canvas_->setCursor(Qt::ArrowCursor);
            Repaint();
        }
        return;
    }
    if (event->buttons() != Qt::NoButton) return;
    canvas_->setCursor(Qt::ArrowCursor);
    if (TooltipsAllowedAt(pos)) {
        // While a tip is showing, the next one follows quickly; otherwise the mouse has to rest
        // for 900 ms.
        tooltipTimer_.setInterval(CToolTip::Instance()->isVisible() ? 75 : 900);
        const QPoint d = pos - nav_.PressPos;
        // Within 5 pixels of the last press on both axes no tip is started, so none covers the
        // spot just clicked. Elsewhere each move restarts the wait.
        if (std::max(std::abs(d.x()), std::abs(d.y())) < 6) tooltipTimer_.stop();
        else tooltipTimer_.start();
    } else {
        HideTooltip();
    }
    Repaint();
}

void CMemoryUsageWindow::OnMouseButtonReleased(QMouseEvent* event) {
    const QRectF band = QRectF(nav_.BandStart, nav_.BandEnd).normalized();
    // A band with extent in just one direction still counts as a band.
    const bool click = (band.width() == 0 && band.height() == 0) || !IsSet(nav_.BandStart) || !IsSet(nav_.BandEnd);
    if (click) {
        if ((nav_.PressPos - event->position().toPoint()).manhattanLength() < kClickSlop) {
            const qint64 now = NowMs();
            if (now - nav_.LastClickTime > kDoubleClickMs) {
                if (MemMapRegion* r = RegionOrGroupFirstAt(layout_.PixelToPlot.map(event->position())))
                    SelectRegionItem(r);
            }
            // Updated even when the click selected nothing, so clicks at 0, 150 and 300 ms select
            // only once, at the first.
            nav_.LastClickTime = now;
        }
    } else {
        // The band's address range fills the view.
        const uint64_t lo = uint64_t(double(layout_.DisplayOfPlotY(band.top())) + 0.5);
        const uint64_t hi = uint64_t(double(layout_.DisplayOfPlotY(band.bottom())) + 0.5);
        ScaleToFitFile(lo, hi - lo + 1);
    }
    nav_.BandStart = nav_.BandEnd = QPointF();
    nav_.DragMode = 0;
    canvas_->setCursor(Qt::ArrowCursor);
    Repaint();
}

void CMemoryUsageWindow::OnMouseWheelScrolled(QWheelEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool vertical = event->angleDelta().y() != 0;
    if (vertical && ctrl) {
        // The deltas are negated because a higher slider value zooms out, while turning the wheel
        // up should zoom in. Ctrl is removed, as a Qt slider would otherwise move by whole pages.
        QWheelEvent copy(event->position(), event->globalPosition(), -event->pixelDelta(), -event->angleDelta(),
                         event->buttons(), Qt::NoModifier, event->phase(), event->inverted());
        QApplication::sendEvent(zoom_, &copy);
        KeepCursorAddress();
    } else if (!ctrl) {
        QScrollBar* bar = vertical ? vBar_ : hBar_;
        // The bar gets a copy with a position inside itself, as the original position refers to
        // the canvas. Ctrl with a horizontal wheel scrolls nothing.
        QWheelEvent copy(QPointF(1, 1), bar->mapToGlobal(QPointF(1, 1)), event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted());
        QApplication::sendEvent(bar, &copy);
    }
    // Must follow the zoom or scroll: KeepCursorAddress needs the address from before, and the
    // next event needs the one now under the mouse.
    RecordMouse(event->position().toPoint());
    HideTooltip();
    SuppressTooltips(500);
}

void CMemoryUsageWindow::CancelOperation() {
    nav_.BandStart = nav_.BandEnd = QPointF();
    nav_.DragMode = 0;
    nav_.PressPos = QPoint();
    // Moving the focus to the canvas also ends the second condition of IsEscapeKeyOpActive.
    canvas_->setFocus();
    Repaint();
}

// True while a band has an extent, or while a button or slider holds the focus, which Escape then
// gives back to the canvas. A pan does not count, as it keeps the band empty.
bool CMemoryUsageWindow::IsEscapeKeyOpActive() const {
    const QPointF d = nav_.BandStart - nav_.BandEnd;
    if (std::abs(d.x()) > 1e-12 || std::abs(d.y()) > 1e-12) return true;
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QToolButton*>(focus) || qobject_cast<QAbstractSlider*>(focus) || qobject_cast<QPushButton*>(focus);
}

// ---- tool tips ----

void CMemoryUsageWindow::SuppressTooltips(int ms) { nav_.TooltipSuppressedUntil = NowMs() + ms; }

void CMemoryUsageWindow::HideTooltip() {
    CToolTip* tip = CToolTip::Instance();
    // A tip that is still waiting to appear has to be called off too, or it would show after the
    // action that hid it.
    if (tip->isVisible() || tip->IsShowPending()) tip->HideLater();
}

bool CMemoryUsageWindow::TooltipsAllowedAt(const QPoint& pos) const {
    return canvas_->rect().contains(pos) && !nav_.MenuOpen && SYSVAR_GetValueU64(PREF_SHOW_TOOLTIPS) != 0 &&
           NowMs() >= nav_.TooltipSuppressedUntil && HasFocus();
}

void CMemoryUsageWindow::OnTooltipDelayTimeout() {
    const QPoint pos = canvas_->mapFromGlobal(QCursor::pos());
    // Checked again with the present mouse position, since focus, buttons, menu or suppression may
    // have changed while the timer ran.
    if (!TooltipsAllowedAt(pos) || QApplication::mouseButtons() != Qt::NoButton || !QApplication::activeWindow()) return;
    ShowTooltipAt(pos, QCursor::pos());
}

// A merged group lists its regions, highest address first; a region names itself.
void CMemoryUsageWindow::ShowTooltipAt(const QPoint& canvasPos, const QPoint& globalPos) {
    const QPointF p = layout_.PixelToPlot.map(QPointF(canvasPos));
    CToolTip* tip = CToolTip::Instance();
    const int c = layout_.ColumnAt(p.x());
    const UsageLayoutItem* item = c < 0 ? nullptr : ItemCovering(layout_.ColumnTypes[size_t(c)], layout_.DisplayOfPlotY(p.y()), 1);
    if (item && item->First != item->Last) {
        const MemMapRegion* first = item->First;
        const MemMapRegion* last = item->Last;
        tip->Hide();
        tip->Title = QString::number(last->ListIndex - first->ListIndex + 1) + QStringLiteral(" Regions: ") +
                     AddressText(first->Start) + QStringLiteral(", ") +
                     SizeText(last->DisplayStart + last->Size - first->DisplayStart, true);
        QStringList names, values;
        // Counts down without an unsigned wrap, even when the first index is 0: indexes 3 to 5 are
        // visited as 5, 4, 3.
        for (uint32_t i = last->ListIndex + 1; i-- > first->ListIndex;) {
            MemMapRegion* r = nullptr;
            // Nested regions are left out; their enclosing top-level region already has a line.
            if (MemoryMap::GetRegion(first->Type, i, &r) != 0 || r->Depth != 0) continue;
            names << LabelText(*r).trimmed();
            values << AddressText(r->Start) + QStringLiteral(", ") + SizeText(r->Size, false);
        }
        tip->SetLines(names, values);
        tip->ShowAt(globalPos, 0);
        return;
    }
    const MemMapRegion* r = layout_.RegionAt(p);
    if (!r) {
        tip->HideLater();
        return;
    }
    tip->Hide();
    tip->Title = LabelText(*r) + QStringLiteral(": ") + AddressText(r->Start) + QStringLiteral(", ") + SizeText(r->Size, false);
    tip->ShowAt(globalPos, 0);
}

// ---- context menu and go-to dialog ----

QPoint CMemoryUsageWindow::GetContextMenuPos(QContextMenuEvent* event) const {
    const UsageLayoutItem& s = layout_.Selection;
    // A menu opened from the keyboard has no useful mouse position, so it appears at the centre of
    // the selection's visible part. With the selection out of view the event's position is used.
    if (event->reason() != QContextMenuEvent::Mouse && s.First && s.Last) {
        const QRectF frame = layout_.PlotToPixel.mapRect(GroupBox(s)).intersected(QRectF(layout_.PlotRect));
        if (!frame.isEmpty()) return canvas_->mapTo(this, frame.center().toPoint());
    }
    return mapFromGlobal(event->globalPos());
}

void CMemoryUsageWindow::ShowContextMenu(const QPoint& pos) {
    if (canvas_->contentsRect().contains(canvas_->mapFrom(this, pos))) OnContextMenuRequested(pos);
}

void CMemoryUsageWindow::OnContextMenuRequested(const QPoint& pos) {
    if (IsEmpty()) return;
    QMenu menu(this);
    auto add = [&menu](QAction* a) {
        if (a) menu.addAction(a);
    };
    auto separator = [&menu] {
        // Skipped while the menu is empty, so missing actions at the start do not leave a
        // separator on top.
        if (!menu.isEmpty()) menu.addSeparator();
    };
    add(GetAction(ID_BP_SET));
    add(GetAction(ID_BP_CLEAR));
    separator();
    for (int id : {ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY, ID_SHOW_DATA, ID_SHOW_POINTER_VALUE_SRC,
                   ID_SHOW_POINTER_VALUE_DASM, ID_SHOW_POINTER_VALUE_DATA})
        add(GetAction(id));
    separator();
    for (const char* name : {"actionMemUsageZoomIn", "actionMemUsageZoomOut", "actionMemUsageShowAll"})
        add(findChild<QAction*>(QLatin1String(name)));
    separator();
    add(findChild<QAction*>(QStringLiteral("actionMemUsageGotoDialog")));
    add(findChild<QAction*>(QStringLiteral("actionMemUsageEditSegments")));
    separator();
    add(findChild<QAction*>(QStringLiteral("actionWinShowToolbar")));
    // Set for as long as the menu runs, so that TooltipsAllowedAt refuses tips over it.
    nav_.MenuOpen = true;
    CPopupMenu::Exec(&menu, mapToGlobal(pos));
    nav_.MenuOpen = false;
}

void CMemoryUsageWindow::OnActionGotoDialogTriggered() {
    QAction* action = findChild<QAction*>(QStringLiteral("actionMemUsageGotoDialog"));
    // When dialogs are blocked, the question is answered with Cancel and the last input stays
    // untouched.
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(tr("Go To"), tr("Memory Map Location"), tr("Cancel"), 0);
        return;
    }
    QString text;
    {
        // The inner scope destroys the dialog before the action runs.
        CInputDialog dialog(this);
        dialog.SetLabelText(action->text().remove(QLatin1Char('&')));
        dialog.setWindowIcon(action->icon());
        dialog.SetGroupBoxTitle(tr("Memory Map Location") + QLatin1Char(':'));
        dialog.SetTextValue(lastDialogInput_);
        dialog.SetHintText(QStringLiteral("Address:        \t\t e.g.  0x20000000\nAddress Range:  \t e.g.  0x20000000,1024\n"
                                          "Symbol:         \t\t e.g.  main\nExpression:     \t\t e.g.  (MyStruct*)0x20000000"));
        text = dialog.GetTextValue();
    }
    // An empty answer runs nothing but is still remembered, so the dialog opens empty the next
    // time.
    lastDialogInput_ = text;
    if (!text.isEmpty()) RunAction(ID_SHOW_MEMORY_MAP, text);
}
