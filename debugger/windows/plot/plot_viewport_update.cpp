// The viewport arithmetic of CPlotInputHandler: recomputing the viewport from the
// controls and the data range, scrolling, and moving the cursor.
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QSlider>
#include <algorithm>
#include <climits>
#include <cmath>

#include "addr_range.h"
#include "long_range_scroll_bar.h"
#include "plot_input_handler.h"
#include "plot_painter.h"
#include "preference_fonts.h"

namespace {
constexpr double kDecades = 12.556;  // the continuous slider spans 1 ns to about one hour per division

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Null when the widget is not a CPlotPainter; the callers then use a character width of 5 or the
// full widget height.
CPlotPainter* AsPlot(QWidget* w) { return qobject_cast<CPlotPainter*>(w); }
}  // namespace

// Held at 1 or more because GetPixelWidth divides by it.
int CPlotInputHandler::DigitWidth() { return qMax(1, GuiUtil::GetTextWidth(0, QStringLiteral("0"))); }

int CPlotInputHandler::PlotWidth() const {
    // The 8 character widths are the strip left of the plot, the same offset UpdateViewport uses
    // between columns and times.
    const CPlotPainter* p = AsPlot(Painter);
    return Painter->width() - 8 * (p ? p->GetCharWidth() : 5);
}

int CPlotInputHandler::PlotHeight() const {
    const CPlotPainter* p = AsPlot(Painter);
    return p ? p->GetPlotRect().height() : Painter->height();
}

// Returns picoseconds per pixel; a division is 18 digit widths wide. With 8-pixel digits that is
// 144 pixels, so the 1 us scale gives 1000000 / 144, about 6944 ps per pixel. An index without a
// fixed step gives 0.
double CPlotInputHandler::GetPixelWidth() {
    const int index = Controls->comboBoxTimeScale ? Controls->comboBoxTimeScale->currentIndex() : 0;
    const double division = 18.0 * DigitWidth();
    if (index == kTimeScaleFitWidth) {
        // Fits the data into 10 pixels less than the plot width. The division is in integers:
        // 1000000 ps over 990 pixels gives 1010, and data shorter than n picoseconds gives 0, a
        // case UpdateViewport has to allow for.
        const int64_t n = PlotWidth() - 10;
        if (n == 0) return 1.0;
        return static_cast<double>(Viewport->DataWidth / n);
    }
    if (index == kTimeScaleContinuous && Controls->sliderTimeScale) {
        const QSlider* s = Controls->sliderTimeScale;
        const double span = s->maximum() - s->minimum();
        // The slider is logarithmic: its minimum is 10^3 ps (1 ns) per division, its middle
        // 10^9.278 ps, about 1.9 ms. A slider without a span counts as standing at its minimum.
        const double t = std::pow(10.0, 3 + kDecades * (span != 0 ? (s->value() - s->minimum()) / span : 0));
        return t / division;
    }
    return static_cast<double>(PlotTimeScaleStep(index)) / division;
}

// Inverse of the continuous case in GetPixelWidth. For 1000000 ps per division the fraction is (6
// - 3) / 12.556 = 0.239, so a slider from 0 to 1000 goes to 238. Positions are whole numbers, so
// the width read back can differ a little from the one requested, and widths outside the slider's
// span end at its nearest end.
void CPlotInputHandler::SetCustomTimeScale(double pixelWidth) {
    if (Controls->comboBoxTimeScale) Controls->comboBoxTimeScale->setCurrentIndex(kTimeScaleContinuous);
    QSlider* s = Controls->sliderTimeScale;
    if (!s) return;
    const double t = pixelWidth * 18.0 * DigitWidth();
    // A zero width places the slider at its minimum (log10 of 0 is no position).
    const double fraction = t > 0 ? (std::log10(t) - 3) / kDecades : 0.0;
    const double position = s->minimum() + (s->maximum() - s->minimum()) * fraction;
    s->show();
    s->setValue(static_cast<int>(Clamp(position, s->minimum(), s->maximum())));
}

// Value per pixel at which the data just fills the pane's height.
double CPlotInputHandler::GetDataPixelHeight() {
    const int h = PlotHeight();
    return h == 0 ? 1.0 : Viewport->DataHeight / h;
}

// Rounds the value covered by 75 pixels, not that of one pixel, so the grid step comes out round.
// Data of height 3 on 300 pixels is 0.01 per pixel, and 0.75 is the number that gets rounded.
double CPlotInputHandler::GetAutoPixelHeight() { return UtilRoundToNiceNumber(true, GetDataPixelHeight() * 75) / 75; }

// Rebuilds the viewport in dependency order: data range, pixel sizes, scroll area, scroll factors,
// scroll bars, then the visible window, grid steps and columns. The scroll bars hold the view's
// position; ViewportLeft and ViewportBottom are derived from them, so writing those two fields
// directly does not last beyond the next call.
void CPlotInputHandler::UpdateViewport() {
    PlotViewport& v = *Viewport;
    PlotControls& c = *Controls;
    const CPlotPainter* plot = AsPlot(Painter);
    const int charWidth = plot ? plot->GetCharWidth() : 5;
    if (c.comboBoxPinCursor) v.PinPercent = PlotPinPercent(c.comboBoxPinCursor->currentIndex());
    if (c.comboBoxTimeStamps) v.TimeStampMode = c.comboBoxTimeStamps->currentIndex();

    v.DataLeft = INT64_MIN + 1;
    v.DataRight = INT64_MAX;
    if (DataRange) {
        DataRange(&v.DataLeft, &v.DataRight, &v.DataBottom, &v.DataTop, &v.PaneStartOffset);
    } else {
        // Equal ends make DataWidth 0, which stands for no data, while the value range 0 to 1
        // keeps DataHeight above zero.
        v.DataLeft = v.DataRight = 0;
        v.DataBottom = 0;
        v.DataTop = 1;
    }
    v.DataWidth = v.DataRight - v.DataLeft;
    v.DataHeight = v.DataTop - v.DataBottom;

    // The old position and sizes must be read before the scroll area is overwritten; they serve
    // below to put the scroll bars back.
    const int64_t oldScrollX = v.ViewportLeft - v.ScrollAreaLeft;
    const double oldScrollY = v.ViewportBottom - v.ScrollAreaBottom;
    const double oldAreaHeight = v.ScrollAreaHeight;
    const int64_t oldAreaWidth = v.ScrollAreaWidth;

    // Has to follow the data range, since the fit-width scale reads DataWidth.
    v.PixelWidth = GetPixelWidth();
    if (!v.ManualYScale) v.PixelHeight = GetAutoPixelHeight();
    v.ViewportWidth = static_cast<int64_t>(PlotWidth() * v.PixelWidth);
    v.ViewportHeight = PlotHeight() * v.PixelHeight;

    // The horizontal scroll area is the range of possible left edges. It starts one viewport width
    // before the data, so the data can be scrolled out on either side: data 0 to 1000 with a
    // viewport of 400 gives -400 to 1000. Without data both ends coincide.
    v.ScrollAreaLeft = v.DataWidth != 0 ? v.DataLeft - v.ViewportWidth : v.DataRight;
    v.ScrollAreaRight = v.DataRight;
    v.ScrollAreaWidth = v.ScrollAreaRight - v.ScrollAreaLeft;
    v.ScrollAreaBottom = v.CustomRange && v.RangeMin < v.DataBottom ? v.RangeMin : v.DataBottom;
    // A custom range can only widen the vertical area, never cut into the data.
    const double topCandidate = v.CustomRange && v.RangeMax > v.DataTop ? v.RangeMax : v.DataTop;
    // The vertical area is the range of possible bottom edges: values 0 to 10 with a viewport
    // height of 4 give 0 to 6. If everything fits, its height is 0 and there is nothing to scroll.
    v.ScrollAreaTop = std::max(topCandidate - v.ViewportHeight, v.ScrollAreaBottom);
    v.ScrollAreaHeight = std::max(0.0, v.ScrollAreaTop - v.ScrollAreaBottom);

    const double maxX = c.scrollBarX ? static_cast<double>(c.scrollBarX->Maximum) : 1.0;
    const double maxY = c.scrollBarY ? static_cast<double>(c.scrollBarY->Maximum) : 1.0;
    // The fallback of 1.0 keeps the factor nonzero, as its reciprocal is taken next.
    v.ScrollUnitsPerTime = v.ScrollAreaWidth >= 1 ? maxX / static_cast<double>(v.ScrollAreaWidth) : 1.0;
    v.TimePerScrollUnit = 1.0 / v.ScrollUnitsPerTime;
    v.ScrollUnitsPerValue = v.ScrollAreaHeight > 0 ? maxY / v.ScrollAreaHeight : 1.0;
    v.ValuePerScrollUnit = 1.0 / v.ScrollUnitsPerValue;

    // A scroll area that changed keeps the view where it was in scroll units.
    if (c.scrollBarX && std::fabs(static_cast<double>(oldAreaWidth - v.ScrollAreaWidth)) >= kPlotEpsilon)
        c.scrollBarX->SetValue(static_cast<uint64_t>(
            Clamp(v.ScrollUnitsPerTime * static_cast<double>(oldScrollX), 0, maxX)));
    if (c.scrollBarY && std::fabs(oldAreaHeight - v.ScrollAreaHeight) >= kPlotEpsilon)
        c.scrollBarY->SetValue(static_cast<uint64_t>(Clamp(v.ScrollUnitsPerValue * oldScrollY, 0, maxY)));

    // Read after the bars were adjusted, so the window follows their final positions. A missing
    // bar counts as standing at 0, the start of the area.
    const double xValue = c.scrollBarX ? static_cast<double>(c.scrollBarX->Value) : 0.0;
    const double yValue = c.scrollBarY ? static_cast<double>(c.scrollBarY->Value) : 0.0;
    v.ViewportLeft = static_cast<int64_t>(xValue * v.TimePerScrollUnit + static_cast<double>(v.ScrollAreaLeft));
    v.ViewportRight = v.ViewportLeft + v.ViewportWidth;
    v.ViewportBottom = yValue * v.ValuePerScrollUnit + v.ScrollAreaBottom;
    v.ViewportTop = v.ViewportBottom + v.ViewportHeight;

    const int index = c.comboBoxTimeScale ? c.comboBoxTimeScale->currentIndex() : 0;
    // These scales have no step of their own, so one is rounded from the time that two divisions
    // cover, 288 pixels with 8-pixel digits.
    if (index == kTimeScaleFitWidth || index == kTimeScaleContinuous)
        v.TimeGridStep = static_cast<int64_t>(UtilRoundToNiceNumber(false, 2 * 18.0 * DigitWidth() * v.PixelWidth));
    else
        v.TimeGridStep = PlotTimeScaleStep(index);
    v.ValueGridStep = UtilRoundToNiceNumber(false, v.PixelHeight * 75);
    v.ValueGridPixels = v.ManualYScale && v.PixelHeight > 0 ? v.ValueGridStep / v.PixelHeight : 75;

    v.MouseX = Painter->mapFromGlobal(QCursor::pos()).x();
    // Column to time, the inverse of the cursor mapping below: with 8-pixel characters, x = 164
    // lies 100 pixels into the plot.
    v.MouseTime = static_cast<int64_t>((v.MouseX - 8 * charWidth) * v.PixelWidth + static_cast<double>(v.ViewportLeft));

    // At a pixel width of 0 a time has no column, so the cursor and offset columns keep their
    // previous values.
    if (v.PixelWidth > 0) {
        // A pinned cursor takes its time from the window and so moves with scrolling: at 50 %, a
        // window of 400 starting at 100 puts it at 300.
        if (v.PinPercent >= 0)
            v.CursorTime = static_cast<int64_t>(static_cast<double>(v.ViewportWidth) * v.PinPercent / 100 +
                                                static_cast<double>(v.ViewportLeft));
        v.CursorColumn = std::trunc(static_cast<double>(v.CursorTime - v.ViewportLeft) / v.PixelWidth + 8 * charWidth);
        v.CursorX = PlotPixelColumn(v.CursorColumn);
        v.OffsetX = PlotPixelColumn(static_cast<double>(v.OffsetTime - v.ViewportLeft) / v.PixelWidth + 8 * charWidth);
    }
}

// Sets the scroll bar steps so that a single step moves about one grid step and a page about one
// viewport.
void CPlotInputHandler::UpdateViewportAndSteps() {
    UpdateViewport();
    const PlotViewport& v = *Viewport;
    const double k = 2147483647.0;
    if (Controls->scrollBarX && v.TimeGridStep != 0 && v.ViewportWidth != 0) {
        int64_t single = v.ScrollAreaWidth / v.TimeGridStep;
        // First the number of whole pages in the area, then the int range divided by it: 1400 /
        // 400 is 3 pages, each 2147483647 / 3 = 715827882. An area smaller than one step leaves
        // that step at 0.
        int64_t page = v.ScrollAreaWidth / v.ViewportWidth;
        if (single > 0) single = static_cast<int64_t>(k / static_cast<double>(single));
        if (page > 0) page = static_cast<int64_t>(k / static_cast<double>(page));
        Controls->scrollBarX->setSingleStep(static_cast<int>(static_cast<int64_t>(std::clamp<int64_t>(single, 0, INT_MAX))));
        Controls->scrollBarX->setPageStep(static_cast<int>(static_cast<int64_t>(std::clamp<int64_t>(page, 0, INT_MAX))));
    }
    if (CLongRangeScrollBar* y = Controls->scrollBarY) {
        y->setVisible(v.ScrollAreaHeight > 0);
        // With no scroll height one unit counts as 1.0 of value, so a leftover position of 500
        // would raise ViewportBottom by 500 at the next update.
        if (v.ScrollAreaHeight <= 0 && y->Value != 0) y->SetValue(0);
        if (v.ValueGridStep != 0 && v.ViewportHeight != 0) {
            int64_t single = static_cast<int64_t>(v.ScrollAreaHeight / v.ValueGridStep);
            int64_t page = static_cast<int64_t>(v.ScrollAreaHeight / v.ViewportHeight);
            if (single > 0) single = static_cast<int64_t>(k / static_cast<double>(single));
            if (page > 0) page = static_cast<int64_t>(k / static_cast<double>(page));
            y->setSingleStep(static_cast<int>(static_cast<int64_t>(std::clamp<int64_t>(single, 0, INT_MAX))));
            y->setPageStep(static_cast<int>(static_cast<int64_t>(std::clamp<int64_t>(page, 0, INT_MAX))));
        }
    }
}

// Brings time to the left edge and value to the bottom edge by moving the bars, with the factors
// of the last UpdateViewport. Clamping at 0 comes before the unsigned cast, which cannot take
// negative numbers. With an area starting at -400 and 5 units per picosecond, time 100 becomes
// 2500.
void CPlotInputHandler::ScrollTo(double time, double value) {
    const PlotViewport& v = *Viewport;
    if (CLongRangeScrollBar* x = Controls->scrollBarX) {
        const double h = Clamp((time - static_cast<double>(v.ScrollAreaLeft)) * v.ScrollUnitsPerTime, 0,
                               static_cast<double>(x->Maximum));
        x->SetValue(static_cast<uint64_t>(h));
    }
    if (CLongRangeScrollBar* y = Controls->scrollBarY) {
        const double h = Clamp((value - v.ScrollAreaBottom) * v.ScrollUnitsPerValue, 0, static_cast<double>(y->Maximum));
        y->SetValue(static_cast<uint64_t>(h));
    }
}

void CPlotInputHandler::SetCursorTime(int64_t time) {
    PlotViewport& v = *Viewport;
    // The upper bound is raised to DataLeft if the range is reversed, because qBound needs its
    // minimum not to exceed its maximum.
    v.CursorTime = qBound(v.DataLeft, time, qMax(v.DataLeft, v.DataRight));
    if (Controls->scrollBarCursor) Controls->scrollBarCursor->SetValue(static_cast<uint64_t>(time - v.DataLeft));
}

// A movable cursor is set directly. A pinned one stays at its place on screen, so the view scrolls
// until the time lies under it: for time 1000, a pin at 50 % and a width of 400, the left edge
// goes to 800. Passing ViewportBottom keeps the vertical position.
void CPlotInputHandler::MoveCursorTo(int64_t time) {
    const PlotViewport& v = *Viewport;
    if (v.PinPercent == -1)
        SetCursorTime(time);
    else if (v.ViewportWidth > 0)
        ScrollTo(static_cast<double>(time) - v.PinPercent / 100.0 * static_cast<double>(v.ViewportWidth), v.ViewportBottom);
}

void CPlotInputHandler::EnsureTimeVisible(int64_t t) {
    const PlotViewport& v = *Viewport;
    // Halving each edge first avoids overflow in their sum.
    const int64_t centre = v.ViewportLeft / 2 + v.ViewportRight / 2;
    const int64_t half = v.ViewportWidth / 2;
    const int64_t d = t - centre;
    const int64_t ad = d < 0 ? -d : d;
    // A time a full viewport width or more from the centre gets centred. One near or just past an
    // edge is moved one grid step inside it, and others leave the view alone. For a window 0 to
    // 1000 with step 100, time 2000 moves the left edge to 1500, 950 moves it to 50, and 600 moves
    // nothing.
    if (ad >= v.ViewportWidth)
        ScrollTo(static_cast<double>(t - half), v.ViewportBottom);
    else if (ad >= half - v.TimeGridStep)
        ScrollTo(static_cast<double>(d < 0 ? t - v.TimeGridStep : t + v.TimeGridStep - v.ViewportWidth), v.ViewportBottom);
}

void CPlotInputHandler::SetCursorAndUpdate(int64_t time) {
    MoveCursorTo(time);
    // Needed before painting: with a pinned cursor the call above moves only the scroll bars, and
    // the cursor's time and column are recomputed here.
    UpdateViewport();
    Painter->update();
}

void CPlotInputHandler::EnsureTimeVisibleAndUpdate(int64_t time) {
    Busy() = false;
    EnsureTimeVisible(time);
    Painter->update();
}

void CPlotInputHandler::DumpViewport() {
    // noquote keeps qDebug from putting each line in quotation marks.
    for (const QString& line : PlotViewportDump(*Viewport)) qDebug().noquote() << line;
}
