/*
 * Paints the curves of one graph with their value grid, value scale and the labels at the mouse
 * line. The signals live in tables indexed by GraphId, and the viewport supplies the scale from
 * time and value to pixels. paintEvent controls the order: it prepares label texts and grid,
 * paints the layers into an image, and lays out the value labels only after the marker boxes are
 * drawn. ComputeYGrid leaves its result in lists shared by the painters, which DrawValueGrid and
 * DrawYScale read during the same paint.
 */
#include "graph_painter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "number_format.h"
#include "preference_colors.h"
#include "saturating_cast.h"

namespace {
// Painters alive; a new painter takes this number as its GraphId.
int GraphPainterCount = 0;
// Values and pixel rows of the grid lines, matched by index. They belong to whichever painter
// computed a grid last.
QList<double> YGridValues;
QList<int> YGridRows;

// The band for the value labels of one side: clear of the marker label boxes
// drawn over their columns (the times at the lines), which they would otherwise
// cover; below those boxes when the labels fit there, else above them, else on
// the side with more room.
std::pair<int, int> BandClearOfMarkerLabels(const QList<LABEL_SLOT>& side, int top, int bottom) {
    // Starts as an inverted range, so boxesBottom stays below top exactly when no marker box
    // touches these columns. need adds 10 pixels to each label, the spacing that SpreadLabels
    // keeps.
    int boxesTop = bottom, boxesBottom = top - 1, need = 0;
    for (const LABEL_SLOT& slot : side) {
        need += slot.Rect.height() + 10;
        for (const QRect& box : CPlotPainter::DrawnLabelBoxes())
            if (slot.Rect.left() <= box.right() && box.left() <= slot.Rect.right()) {
                boxesTop = std::min(boxesTop, box.top());
                boxesBottom = std::max(boxesBottom, box.bottom());
            }
    }
    if (boxesBottom < top) return {top, bottom};  // no box over these columns
    // Leaves 4 pixels between the boxes and the labels. With top 3, bottom 200 and a box from 3 to
    // 20, 176 pixels remain below and none above, so the band is 24 to 200.
    const int below = bottom - (boxesBottom + 4), above = (boxesTop - 4) - top;
    if (below >= need || below >= above) return {boxesBottom + 4, bottom};
    return {top, boxesTop - 4};
}
}  // namespace

const QList<double>& CGraphPainter::GridValues() { return YGridValues; }
const QList<int>& CGraphPainter::GridRows() { return YGridRows; }

QString FormatSampleValue(uint32_t valueClass, uint32_t valueSize, bool valueSigned, int displayFormat, bool displayForm,
                          double value) {
    // Seven and fifteen digits are what a float and a double can hold reliably. These two classes
    // ignore the display format.
    if (valueClass == 11) return QString::number(static_cast<float>(value), 'g', 7);
    if (valueClass == 12) return QString::number(value, 'g', 15);
    if (displayFormat == 16) {
        // A 64-bit unsigned value above the signed range keeps its bits.
        uint64_t bits = value >= 0 ? SaturatingCast<uint64_t>(value) : static_cast<uint64_t>(SaturatingCast<int64_t>(value));
        // Cuts the sign extension to the value's own width: -1 in 2 bytes shows as 0xFFFF, not as
        // sixteen digits. Eight bytes need no mask, and a shift by 64 would be undefined.
        if (valueSize > 0 && valueSize < 8) bits &= (1ULL << (8 * valueSize)) - 1;
        return QStringLiteral("0x") + QString::number(bits, 16).toUpper();
    }
    // A negative value of an unsigned type (an average, a scaled value) keeps its sign.
    // Values beyond the 64-bit range (the float limit a statistic starts from) are
    // held at its bounds.
    if (valueClass == 0 && !valueSigned && value >= 0) return UtilFormatDecU64(SaturatingCast<uint64_t>(value), displayForm, 0, 0);
    return UtilFormatDecI64(SaturatingCast<int64_t>(value), displayForm, 0, 0);
}

CGraphPainter::CGraphPainter(QWidget* parent) : CPlotPainter(parent) {
    // Painters beyond the last row share that row, which keeps the index inside the tables.
    GraphId = GraphPainterCount < kGraphRows ? GraphPainterCount : kGraphRows - 1;
    ++GraphPainterCount;
}

CGraphPainter::~CGraphPainter() { --GraphPainterCount; }

void CGraphPainter::AddSignal(const QString& name, uint32_t formatArg, uint32_t valueClass, uint32_t valueSize,
                              uint8_t valueSigned, const QString& unit) {
    // If the signal can't be added, the unit on the value axis stays as it was.
    if (GraphAddSignal(GraphId, name, formatArg, valueClass, valueSize, valueSigned, unit) < 0) return;
    // The unit shown after the value-axis numbers: the one all curves share, else none.
    const int count = GraphSignalCount[GraphId];
    bool common = true;
    for (int i = 0; i < count && common; ++i) common = GraphSignals[GraphId][i].Unit == unit;
    // Name carries the unit here, and FormatYValue appends it. Comparing with the new signal's
    // unit is enough, since all curves must equal it to have one in common.
    Name = common ? unit : QString();
    update();
}

void CGraphPainter::ResetColors() {
    // Transparent stands for "no colour chosen": the drawing methods then take DefaultGraphColor
    // for the signal's index.
    for (int i = 0; i < SignalCount(); ++i) GraphSignals[GraphId][i].Color = Qt::transparent;
    update();
}

void CGraphPainter::ClearSamples() {
    // Only the statistics are reset here, and unlike ResetColors this asks for no repaint.
    for (int i = 0; i < SignalCount(); ++i) GraphSignals[GraphId][i].ResetStatistics();
}

double CGraphPainter::GetSignalStatistic(int index, int kind) const { return GraphSignalStatistic(GraphId, index, kind); }

// The absolute time at which the signals' own time starts. Viewport times are absolute and sample
// times relative, so the methods below subtract this before a lookup and add it before drawing.
int64_t CGraphPainter::Origin() const { return Viewport ? Viewport->DataLeft + Viewport->PaneStartOffset : 0; }

std::pair<double, double> CGraphPainter::ScaledMinMax(const CGraphSignal& s, int64_t t0, int64_t t1) const {
    auto [lo, hi] = s.GetMinMax(t0, t1);
    // Callers get values as they are drawn. UpdateLabelTexts divides the scale out again to show
    // the original value.
    if (s.Scaled()) {
        lo *= s.Scale;
        hi *= s.Scale;
    }
    return {lo, hi};
}

std::pair<double, double> CGraphPainter::GetValueRange(int64_t start, int64_t end) const {
    const int64_t origin = Origin();
    // Converts to signal time. Anything before the origin is held at 0.
    const int64_t t0 = std::max<int64_t>(0, start - origin), t1 = std::max<int64_t>(0, end - origin);
    // Starts from the limits of double in reverse, so the first visible signal replaces both.
    // Without a visible signal the range is 0 to 0.
    double lo = 1.7976931348623157e308, hi = -1.7976931348623157e308;
    bool any = false;
    for (int i = 0; i < SignalCount(); ++i) {
        const CGraphSignal& s = GraphSignals[GraphId][i];
        if (!s.Visible) continue;
        any = true;
        const auto [a, b] = ScaledMinMax(s, t0, t1);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
    return any ? std::make_pair(lo, hi) : std::make_pair(0.0, 0.0);
}

QString CGraphPainter::FormatYValue(double x) const {
    QString text;
    // Steps of 1 or more are shown as whole numbers, smaller ones with four significant digits.
    // Adding fractional steps can leave a tiny remainder where zero is meant, and the epsilon test
    // shows that as 0.
    if (Viewport && Viewport->ValueGridStep >= 1)
        text = UtilFormatScaled(static_cast<uint64_t>(SaturatingCast<int64_t>(x)), 2, true, false, UTIL_UNIT_COUNT);
    else
        text = QString::number(std::fabs(x) < kPlotEpsilon ? 0.0 : x, 'g', 4);
    if (!Name.isEmpty()) text += QLatin1Char(' ') + Name;
    return text;
}

void CGraphPainter::ComputeYGrid() {
    const PlotViewport& v = *Viewport;
    // Without a step there is no grid, and the lists are emptied so that the last painter's lines
    // aren't drawn.
    if (v.ValueGridStep == 0) {
        YGridValues.clear();
        YGridRows.clear();
        return;
    }
    const int top = 3;
    double y = GetPlotRect().bottom() + 1;
    double k = 0;
    if (v.PixelHeight > 0) {
        const double b = v.ViewportBottom / v.PixelHeight;
        k = std::trunc(b / v.ValueGridPixels);
        y += b - k * v.ValueGridPixels;
    }
    double value = k * v.ValueGridStep;
    if (y - 100 * v.ValueGridPixels > top) return;  // more than 100 lines: keep the last grid
    QList<double> values;
    QList<int> rows;
    // Goes up to one character height above the top, so a label whose line is just out of view can
    // still be placed. Value and row advance together, which keeps the two lists the same length.
    while (y >= top - CharHeight) {
        values.append(value);
        rows.append(static_cast<int>(y));
        value += v.ValueGridStep;
        y -= v.ValueGridPixels;
    }
    YGridValues = values;
    YGridRows = rows;
}

void CGraphPainter::DrawValueGrid(QPainter* painter) {
    const PlotViewport& v = *Viewport;
    painter->setPen(GuiUtil::ShiftColor(GuiUtil::GetBaseColor(), 30));
    const int left = 8 * CharWidth, right = width() - 1, pb = GetPlotRect().bottom();
    // Lines within a pixel of the plot's bottom are left out, as they would merge with its edge.
    for (int y : YGridRows)
        if (std::abs(y - pb) > 1) painter->drawLine(left, y, right, y);
    // The zero line gets its own colour, but only if zero lies at least one pixel inside the
    // visible range on both sides. With ViewportBottom -50 and PixelHeight 0.5 it is drawn 100
    // pixels above the bottom.
    if (v.PixelHeight > 0 && v.ViewportBottom <= -v.PixelHeight && v.ViewportTop >= v.PixelHeight && v.DataWidth > 0) {
        const int y0 = static_cast<int>(v.ViewportBottom / v.PixelHeight + pb + 1);
        painter->setPen(QColor(128, 128, 176));
        painter->drawLine(left, y0, right, y0);
    }
    painter->setPen(GuiUtil::GetTextColor(true));
}

void CGraphPainter::DrawYScale(QPainter* painter) {
    painter->setPen(GuiUtil::GetTextColor(true));
    // Measured afresh at each paint from the longest label, so the scale can also become narrower
    // again.
    YScaleWidth = 0;
    for (double value : YGridValues)
        YScaleWidth = std::max(YScaleWidth, static_cast<int>(CharWidth * FormatYValue(value).size() + 3));
    const int axisTop = GetTimeAxisRect().top();
    // Covers the curves under the scale, which is why paintEvent calls this after they are drawn.
    painter->fillRect(QRect(QPoint(0, 0), QPoint(YScaleWidth - 1, axisTop - 1)), BackgroundColor());
    const int ch = CharHeight, half = ch / 2;
    for (int i = 0; i < YGridRows.size(); ++i) {
        int y = YGridRows[i];
        // Labels at the edges are shifted so that they stay whole: with a character height of 16,
        // rows 0 to 7 move to 8, and those close to the time axis move above it. Rows a full line
        // below the axis top are skipped.
        if (y >= 0 && y < half) y = half;
        if (y > axisTop - half && y < axisTop + half) y = axisTop - half;
        if (y >= axisTop + ch) continue;
        const QRect r(3, y - ch / 2, YScaleWidth + 3, ch);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FormatYValue(YGridValues[i]));
    }
}

// Draws each signal as steps, holding a level until the next sample. It walks through time and
// takes one of two ways: where samples are further apart than a pixel it jumps from sample to
// sample, and where several share a pixel it draws their range as one vertical line. The effort
// thus follows the width of the plot more than the number of samples.
void CGraphPainter::DrawSeries(QPainter* painter) {
    const PlotViewport& v = *Viewport;
    const int64_t origin = Origin();
    const double a = static_cast<double>(origin);
    const int bandHeight = v.NoTimeAxis ? 0 : GetTimeAxisRect().height();
    // Keeps the curves off the time axis.
    painter->setClipRect(rect().adjusted(0, 0, 0, -bandHeight));
    for (int index = 0; index < SignalCount(); ++index) {
        const CGraphSignal& s = GraphSignals[GraphId][index];
        const uint64_t count = s.SampleCount();
        if (!s.Visible || count == 0) continue;
        QPen pen(s.Color.alpha() == 0 ? DefaultGraphColor(index) : s.Color);
        pen.setWidth(1);
        painter->setPen(pen);
        auto line = [&](double t0, double v0, double t1, double v1) {
            painter->drawLine(MapToPixel(t0, v0), MapToPixel(t1, v1));
        };
        double t = std::max(static_cast<double>(v.ViewportLeft), a);
        // e_t is the time up to which the curve has been committed, and d the level it has there.
        double e_t = t;
        // A negative index means that no sample lies at or before this time; the first sample is
        // used then.
        int64_t e = std::max<int64_t>(0, s.SampleIndex(static_cast<int64_t>(t - a)));
        double d = s.GetScaledValue(static_cast<uint64_t>(e));
        if (count == 1) {
            // A lone sample has no next sample to step to: it shows as a 100 ns stub at its level.
            const double t0 = a + static_cast<double>(s.SampleTime(0));
            line(t0, d, t0 + 100000, d);
            continue;
        }
        // The step limit bounds the time spent on one signal.
        for (int i = 0; t <= static_cast<double>(v.ViewportRight) && static_cast<uint64_t>(e) < count && i < 100000; ++i) {
            // Looks one pixel ahead. With a PixelWidth of 1000, samples 5000 apart usually give
            // the same index again, and the first branch jumps to the next sample; samples 100
            // apart give a later index and lead to the second branch.
            int64_t j = std::max<int64_t>(0, s.SampleIndex(static_cast<int64_t>(t + v.PixelWidth - a)));
            double c;
            if (j == e) {
                j = e + 1;
                // After the last sample there is no further step, so the curve ends there.
                if (j <= 0 || static_cast<uint64_t>(j) >= count) break;
                t = a + static_cast<double>(s.SampleTime(static_cast<uint64_t>(j)));
                c = s.GetScaledValue(static_cast<uint64_t>(j));
                // Equal levels draw nothing here, so a long flat run becomes one line and not a
                // piece for each sample.
                if (std::fabs(c - d) >= kPlotEpsilon) {
                    line(e_t, d, t, d);
                    line(t, d, t, c);
                    e_t = t;
                    d = c;
                }
            } else {
                // The range includes the level before and the level after this pixel, so the
                // vertical line joins the curve on both sides, and a short spike inside the pixel
                // remains visible.
                auto [lo, hi] = ScaledMinMax(s, static_cast<int64_t>(t - a), static_cast<int64_t>(t + v.PixelWidth - a));
                lo = std::min(lo, d);
                hi = std::max(hi, d);
                c = s.GetScaledValue(static_cast<uint64_t>(j));
                lo = std::min(lo, c);
                hi = std::max(hi, c);
                t += v.PixelWidth;
                if (std::fabs(lo - hi) >= kPlotEpsilon) {
                    line(e_t, d, t, d);
                    line(t, lo, t, hi);
                    e_t = t;
                    d = c;
                }
            }
            // While the level is unchanged the flat run is drawn from e_t, which doesn't move, up
            // to t. Without this the last run would be missing when the loop ends before another
            // change.
            if (std::fabs(c - d) < kPlotEpsilon && e_t < t)
                line(e_t, c, t, c);
            else if (count == 1)
                line(e_t, c, e_t + 100000, c);
            e = j;
        }
    }
    painter->setClipRect(rect());
}

void CGraphPainter::DrawSeriesPoints(QPainter* painter) {
    const PlotViewport& v = *Viewport;
    // PixelWidth is a divisor below.
    if (v.PixelWidth == 0) return;
    const int64_t origin = Origin();
    const double a = static_cast<double>(origin);
    // One extra row above and below lets points on the very edge through.
    const QRect test = GetPlotRect().adjusted(0, -1, 0, 1);
    for (int index = 0; index < SignalCount(); ++index) {
        const CGraphSignal& s = GraphSignals[GraphId][index];
        if (!s.Visible) continue;
        const uint64_t count = s.SampleCount();
        const double perSample = count ? static_cast<double>(v.DataWidth) / static_cast<double>(count) : 0;
        // The average distance between samples in pixels, which sets the size of the dots. 1000
        // samples over a DataWidth of 1000000 with a PixelWidth of 100 are 10 pixels apart and get
        // width 3.
        const double m = perSample / v.PixelWidth;
        QPen pen(s.Color.alpha() == 0 ? DefaultGraphColor(index) : s.Color);
        pen.setWidth(m < 5 ? 2 : m < 200 ? 3 : 5);
        painter->setPen(pen);
        double t = std::max(static_cast<double>(v.ViewportLeft), a);
        const double end = std::min(static_cast<double>(v.ViewportRight), static_cast<double>(v.DataRight));
        if (t >= end) continue;
        uint64_t b = 0;
        auto point = [&](double time, double value) {
            const QPoint p = MapToPixel(time, value).toPoint();
            if (test.contains(p)) painter->drawPoint(p);
        };
        for (int guard = 0; guard < 1000000; ++guard) {
            const int64_t e = s.SampleIndex(static_cast<int64_t>(t - a));
            const uint64_t g = e >= 0 ? s.SampleTime(static_cast<uint64_t>(e)) : 0;
            if (g != b && e >= 0) {
                // Samples closer than two pixels are shown by the lowest and highest value since
                // the previous one, because the walk may have passed over samples in between.
                // Those further apart get a single dot.
                if (std::fabs(static_cast<double>(g) - static_cast<double>(b)) < 2 * v.PixelWidth) {
                    const auto [lo, hi] = ScaledMinMax(s, static_cast<int64_t>(b), static_cast<int64_t>(g));
                    point(a + static_cast<double>(g), lo);
                    point(a + static_cast<double>(g), hi);
                } else {
                    point(a + static_cast<double>(g), s.GetScaledValue(static_cast<uint64_t>(e)));
                }
            }
            // Advances by at least one time unit, so the loop also moves on when a pixel is
            // narrower than that.
            t += std::max(1.0, v.PixelWidth);
            if (t >= end) break;
            b = g;
        }
    }
}

bool CGraphPainter::LabelsShown() const {
    // The shared condition of the four label methods: the mouse line must stand between the origin
    // and the end of the data. Because they all ask here, texts, positions and drawing agree.
    const PlotViewport& v = *Viewport;
    return IsMouseLineVisible() && v.MouseTime >= Origin() && v.MouseTime <= v.DataRight;
}

void CGraphPainter::UpdateLabelTexts() {
    if (!LabelsShown()) return;
    const PlotViewport& v = *Viewport;
    const int64_t t = v.MouseTime - Origin();
    for (int index = 0; index < SignalCount(); ++index) {
        CGraphSignal& s = GraphSignals[GraphId][index];
        s.LabelLines.clear();
        if (s.SampleCount() == 0 || !s.Visible) continue;
        // Searches from half a pixel before the mouse to one pixel after it, so a narrow peak
        // under the line is found.
        const auto [lo, hi] = ScaledMinMax(s, static_cast<int64_t>(std::max(0.0, t - v.PixelWidth / 2)),
                                           static_cast<int64_t>(t + v.PixelWidth));
        // The value further from zero is shown: of -8 and 5 it is -8. The scale is then removed,
        // since the text is formatted by the signal's own type.
        double w = std::fabs(lo) > std::fabs(hi) ? lo : hi;
        if (s.Scaled()) w /= s.Scale;
        // The source may offer no display format; 0 is used then.
        const auto fmt = GraphSourceOps[GraphId].GetDisplayFormat;
        QString text = FormatSampleValue(s.ValueClass, s.ValueSize, s.ValueSigned, fmt ? fmt(s.Handle) : 0, true, w);
        if (!s.Unit.isEmpty()) text += QLatin1Char(' ') + s.Unit;
        if (ShowNamesAtCursor) text += QStringLiteral(" (") + s.Name + QLatin1Char(')');
        s.LabelLines << text;
    }
}

// Places the box beside the curve at the mouse line. toRight goes in as the wanted side and comes
// back as the side used, which LayoutLabels needs for sorting the boxes.
QRect CGraphPainter::GetLabelRect(int index, bool& toRight) {
    if (!LabelsShown()) return QRect();
    const PlotViewport& v = *Viewport;
    const CGraphSignal& s = GraphSignals[GraphId][index];
    const double t = static_cast<double>(v.MouseTime - Origin());
    const double value = s.GetPeakValue(static_cast<int64_t>(t - v.PixelWidth / 2), static_cast<int64_t>(t + v.PixelWidth));
    const QPoint p = MapToPixel(static_cast<double>(v.MouseTime), value).toPoint();
    const QFontMetrics metrics(font());
    int tw = 0, th = 0;
    for (const QString& line : s.LabelLines) {
        const QRect r = metrics.boundingRect(line);
        tw = std::max(tw, r.width());
        th += r.height();
    }
    QRect box(0, p.y() + 6, tw + 10, th + 4);
    // Both sides keep about 12 pixels from the line. With the line at 300 and a text width of 50,
    // the 60-pixel box starts at 312 on the right or at 228 on the left.
    const int rightLeft = p.x() + 12, leftLeft = p.x() - tw - 22;
    box.moveLeft(toRight ? rightLeft : leftLeft);
    // A box past the right edge moves to the left, and one that would cover the value scale moves
    // to the right.
    if (box.right() > width() - 1) {
        box.moveLeft(leftLeft);
        toRight = false;
    } else if (box.left() < 8 * CharWidth) {
        box.moveLeft(rightLeft);
        toRight = true;
    }
    return box;
}

// Moves the boxes of one side apart, from the outside inwards. The uppermost and the lowest are
// placed first and pushed outwards if the rest doesn't fit between them; the rest is then spread
// in the space left. Each call handles two boxes, so the recursion ends with an empty list or a
// single box.
QList<LABEL_SLOT> CGraphPainter::SpreadLabels(QList<LABEL_SLOT> list, int top, int bottom) {
    if (list.isEmpty()) return list;
    if (list.size() == 1) {
        QRect& r = list[0].Rect;
        if (r.top() < top)
            r.moveTop(top);
        else if (r.bottom() > bottom)
            r.moveBottom(bottom);
        return list;
    }
    // U: the uppermost box, L: the lowest (ties keep the earlier box); the others are the rest.
    int u = 0, l = 1;
    if (list[1].Rect.top() < list[0].Rect.top()) std::swap(u, l);
    for (int i = 2; i < list.size(); ++i) {
        if (list[i].Rect.top() < list[u].Rect.top())
            u = i;
        else if (list[i].Rect.bottom() > list[l].Rect.bottom())
            l = i;
    }
    LABEL_SLOT upper = list[u], lower = list[l];
    QList<LABEL_SLOT> rest;
    for (int i = 0; i < list.size(); ++i)
        if (i != u && i != l) rest.append(list[i]);
    if (upper.Rect.top() < top) upper.Rect.moveTop(top);
    if (lower.Rect.bottom() > bottom) lower.Rect.moveBottom(bottom);
    const int gap = lower.Rect.top() - upper.Rect.bottom();
    const int above = upper.Rect.top() - top;
    const int below = bottom - lower.Rect.bottom();
    // 10 pixels of spacing before the first inner box and after each one: a single box 20 pixels
    // high needs 40.
    int need = 10;
    for (const LABEL_SLOT& s : rest) need += s.Rect.bottom() - s.Rect.top() + 1 + 10;
    if (need > gap) {
        // Each outer box gives way by half of what is missing. With need 40 and gap 20 that is 10
        // each. If there are only 4 pixels above, the upper box moves 4 and the lower one 16, so
        // the total stays the same.
        const int a = (need - gap) / 2;
        const int m = std::min(above, below);
        if (a <= m) {
            upper.Rect.translate(0, -a);
            lower.Rect.translate(0, a);
        } else if (below > above) {
            upper.Rect.translate(0, -above);
            lower.Rect.translate(0, 2 * a - above);
        } else {
            upper.Rect.translate(0, -(2 * a - below));
            lower.Rect.translate(0, below);
        }
    }
    // The order is from bottom to top. This does no harm, since each slot carries the index of its
    // signal.
    QList<LABEL_SLOT> result{lower};
    result += SpreadLabels(rest, upper.Rect.bottom() + 10, lower.Rect.top() - 10);
    result.append(upper);
    return result;
}

void CGraphPainter::LayoutLabels() {
    if (!LabelsShown()) return;
    bool toRight = true;
    QList<LABEL_SLOT> right, left;
    for (int index = 0; index < SignalCount(); ++index) {
        const CGraphSignal& s = GraphSignals[GraphId][index];
        if (s.SampleCount() == 0 || !s.Visible) continue;
        const QRect r = GetLabelRect(index, toRight);
        (toRight ? right : left).append({r, index});
        // Switches from the side actually used, so the next label tries the opposite one and the
        // two sides fill evenly where the width allows.
        toRight = !toRight;
    }
    const int top = 3, bottom = GetPlotRect().bottom() - 4;
    const auto [rightTop, rightBottom] = BandClearOfMarkerLabels(right, top, bottom);
    right = SpreadLabels(right, rightTop, rightBottom);
    const auto [leftTop, leftBottom] = BandClearOfMarkerLabels(left, top, bottom);
    left = SpreadLabels(left, leftTop, leftBottom);
    // Writes the final places back into the signals, where DrawValueLabels picks them up.
    for (const QList<LABEL_SLOT>* side : {&right, &left})
        for (const LABEL_SLOT& slot : *side)
            if (slot.Index >= 0 && slot.Index < SignalCount()) GraphSignals[GraphId][slot.Index].LabelRect = slot.Rect;
}

void CGraphPainter::DrawValueLabels(QPainter* painter) {
    if (!LabelsShown()) return;
    for (int index = 0; index < SignalCount(); ++index) {
        const CGraphSignal& s = GraphSignals[GraphId][index];
        if (!s.Visible || s.SampleCount() == 0 || s.LabelLines.isEmpty()) continue;
        QPen pen(s.Color.alpha() == 0 ? DefaultGraphColor(index) : s.Color);
        pen.setWidth(2);
        painter->setPen(pen);
        painter->setBrush(GuiUtil::GetBaseColor());
        painter->drawRect(s.LabelRect);
        painter->setPen(GuiUtil::GetTextColor(true));
        for (const QString& line : s.LabelLines) painter->drawText(QRectF(s.LabelRect), Qt::AlignCenter, line);
    }
    // The brush filled the boxes; left in place, it would also fill what is painted afterwards.
    painter->setBrush(Qt::NoBrush);
}

void CGraphPainter::paintEvent(QPaintEvent*) {
    // Painting goes to an image first and reaches the widget in one piece. The inner block ends
    // the image's painter before the image is drawn.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        painter.fillRect(rect(), BackgroundColor());
        if (Viewport) {
            // The texts must exist before LayoutLabels measures them, and the grid before
            // DrawValueGrid and DrawYScale read it.
            UpdateLabelTexts();
            ComputeYGrid();
            UpdateMouseCursor();
            painter.setFont(font());
            painter.setPen(GuiUtil::GetTextColor(true));
            DrawValueGrid(&painter);
            DrawFrameAndAxis(&painter);
            DrawTimeGrid(&painter);
            if (Viewport->DrawPoints)
                DrawSeriesPoints(&painter);
            else
                DrawSeries(&painter);
            // In offset mode the band lies under the markers and labels; otherwise it is drawn
            // last, on top of them.
            if (Viewport->OffsetMode) DrawBand(&painter, true, false);
            DrawMarkers(&painter);
            // Laid out once the marker label boxes stand: the value labels keep clear of them.
            LayoutLabels();
            DrawYScale(&painter);
            DrawValueLabels(&painter);
            if (!Viewport->OffsetMode) DrawBand(&painter, false, true);
        }
    }
    QPainter widgetPainter(this);
    widgetPainter.drawImage(0, 0, image);
}
