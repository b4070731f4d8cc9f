/*
 * Paints the call timeline: one row per call level, one box per call item, with task bands, switch
 * lines and markers around them. Trace data is addressed by position, which grows with time, and
 * ItemTime and PositionAt convert between positions and times for drawing as well as hit testing.
 * paintEvent drives the drawing: CollectVisibleItems picks the boxes, DrawItem paints each one,
 * and the selected and cursor items follow on top. The task-switch columns are shared state,
 * filled by DrawTaskBands and read by the line and label steps, so the bands must come first.
 */
#include "timeline_painter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "elf_file.h"
#include "elf_program_tables.h"
#include "elfw_sym_queries.h"
#include "preference_colors.h"
#include "saturating_cast.h"
#include "trace_store.h"

// Optional hook: while it is null, paintEvent treats the target as stopped and draws the trace.
bool (*CTimelinePainter::TargetRunning)() = nullptr;

namespace {
constexpr QRgb kHandlerFill = 0xFFFFD779;
constexpr QRgb kOutline = 0xFF282828;
constexpr int kMinLabelWidth = 8;
constexpr int kMinTickSpacing = 10;
// DrawItemTicks allows twice this number, so at most 2000 ticks per item.
constexpr int kMaxTicksPerEdge = 1000;

uint64_t AnalysedCount() { return TRC_GetAnalysisStats().analysed; }

// relLevel counts from stats.lowestLevel, whereas TRC_FindCallItem is given the absolute level;
// mixing the two reads the wrong row. The index test must come before the cast, which would turn
// -1 into a huge unsigned index.
bool ReadItem(uint32_t relLevel, int64_t index, TimelineItem* out) {
    return index >= 0 && TRC_GetCallItemAbs(relLevel, uint64_t(index), out) == 0;
}

// An end of 0 marks an empty item, which matches nothing, not even another empty one. An unset
// SelectedItem or CursorItem therefore hides no real item.
bool SameItem(const TimelineItem& a, const TimelineItem& b) {
    return a.end != 0 && a.level == b.level && a.start == b.start && a.end == b.end && a.range == b.range;
}
}  // namespace

CTimelinePainter::CTimelinePainter(QWidget* parent) : CPlotPainter(parent) {
    setObjectName(QStringLiteral("timelinePainter"));
    Name = QStringLiteral("Code");
}

// The trace library's instruction index runs against the position: with 100 analysed instructions,
// position 0 is index 99 and position 99 is index 0. Fractional positions are passed on unrounded.
int64_t CTimelinePainter::ItemTime(double position) {
    return TRC_InstIndexToTime(nullptr, double(AnalysedCount()) - 1 - position);
}

// Inverse of ItemTime. The result is not limited to the analysed range, so a time outside the
// trace can give a negative position or one past the last; callers that need a valid position
// clamp it.
int64_t CTimelinePainter::PositionAt(int64_t time) {
    return SaturatingCast<int64_t>(double(AnalysedCount()) - 1 - TRC_TimeToInstIndex(time));
}

QRectF CTimelinePainter::ItemRect(const TimelineItem& item) const {
    if (!Viewport) return {};
    const QRectF p = GetPlotRect();
    // A pixel size of 0 is replaced by 1 to keep the divisions below defined.
    const double pw = Viewport->PixelWidth != 0 ? Viewport->PixelWidth : 1;
    const double ph = Viewport->PixelHeight != 0 ? Viewport->PixelHeight : 1;
    const double ts = double(ItemTime(double(item.start)));
    const double te = double(ItemTime(double(item.end)));
    const QPointF a((ts - double(Viewport->ViewportLeft)) / pw + p.left(),
                    p.bottom() - (item.level - Viewport->ViewportBottom) / ph);
    const QPointF b((te - double(Viewport->ViewportLeft)) / pw + p.left(),
                    p.bottom() - (item.level + 1 - Viewport->ViewportBottom) / ph);
    // Corner a is the lower left and b the upper right, because levels grow upwards while y grows
    // downwards. Without normalized() the height would be negative. With ViewportBottom 0 and
    // PixelHeight 0.05, level 2 spans 40 to 60 pixels above the plot's bottom.
    return QRectF(a, b).normalized();
}

// Walks each level from the right edge of the plot to the left and looks up one item per step, so
// the cost follows the plot's width and not the number of calls in the trace.
QList<TimelineItem> CTimelinePainter::CollectVisibleItems() const {
    QList<TimelineItem> out;
    if (!Viewport || Viewport->PixelWidth <= 0) return out;
    const TRC_ANALYSIS_STATS& stats = TRC_GetAnalysisStats();
    if (stats.analysed == 0 || stats.lowestLevel > stats.highestLevel) return out;
    const QRect p = GetPlotRect();
    const int64_t last = int64_t(stats.analysed) - 1;
    const int64_t leftTime = std::max(Viewport->ViewportLeft, Viewport->DataLeft);
    const int64_t leftPos = std::max<int64_t>(PositionAt(leftTime), 0);
    auto timeAt = [&](int x) {
        return Viewport->ViewportLeft + SaturatingCast<int64_t>(double(x - p.left()) * Viewport->PixelWidth);
    };
    auto columnOf = [&](double time) {
        // floor keeps times left of the viewport in columns left of the plot; plain truncation
        // would pull a column of -0.5 into column 0.
        const double column = std::floor((time - double(Viewport->ViewportLeft)) / Viewport->PixelWidth);
        return SaturatingCast<int>(column + p.left());
    };
    for (uint32_t rel = 0; stats.lowestLevel + rel <= stats.highestLevel && stats.lowestLevel + rel < TRC_NO_LEVEL;
         ++rel) {
        const uint32_t level = stats.lowestLevel + rel;
        int x = p.right();
        int64_t lastStart = INT64_MIN;
        while (x >= p.left()) {
            // x + 1 gives the time at the right edge of column x, so an item that starts inside
            // the column is found too.
            const int64_t pos = std::min(PositionAt(timeAt(x + 1)), last);
            if (pos < leftPos) break;
            const int64_t index = TRC_FindCallItem(level, pos);
            TimelineItem item;
            if (!ReadItem(rel, index, &item)) break;
            // The item found ends at or before the left edge, and earlier ones on this level lie
            // further left, so the level is finished.
            if (item.end <= leftPos) break;
            // The same item can be found in two successive steps, and lastStart keeps it from
            // being listed twice. The selected and cursor items are left out because paintEvent
            // draws them last, above their neighbours.
            if (item.start != lastStart && !SameItem(item, SelectedItem) && !SameItem(item, CursorItem))
                out.append(item);
            lastStart = item.start;
            // Everything that starts inside this column is covered by the one box:
            // go on left of the box's start, at least one column further.
            const int startColumn = columnOf(double(ItemTime(double(item.start))));
            // If the item at column 300 starts in column 120 and covers pos, the scan goes on at
            // 119. If it ended before pos, column 120 is looked at again, since an earlier item
            // may share it. The x - 1 bound guarantees that the loop ends.
            x = std::min(x - 1, startColumn - (item.end > pos ? 1 : 0));
            if (item.end <= pos) x = std::min(x, columnOf(double(ItemTime(double(item.end)))));
        }
    }
    return out;
}

// Gives the value range the levels need between two times, which may come in either order. The
// lower bound stays 0, and {0, 0} means no analysis or no call in the range.
std::pair<double, double> CTimelinePainter::GetLevelSpan(int64_t from, int64_t to) {
    const TRC_ANALYSIS_STATS& stats = TRC_GetAnalysisStats();
    if (stats.analysed == 0 || stats.lowestLevel > stats.highestLevel) return {0, 0};
    const int64_t last = int64_t(stats.analysed) - 1;
    const int64_t a = std::clamp<int64_t>(PositionAt(from), 0, last);
    const int64_t b = std::clamp<int64_t>(PositionAt(to), 0, last);
    double levels = 0;
    for (uint32_t level = stats.lowestLevel; level <= stats.highestLevel && level < TRC_NO_LEVEL; ++level) {
        const int64_t index = TRC_FindCallItem(level, std::max(a, b));
        TimelineItem item;
        // The last item starting at or before the right end must reach into the range.
        bool hit = false;
        for (int64_t i = index; i >= 0; --i) {
            if (!ReadItem(level - stats.lowestLevel, i, &item)) break;
            if (item.end > std::min(a, b)) hit = true;
            break;
        }
        // The highest level hit decides, and empty levels below it still count: with lowestLevel 3
        // and a last hit on level 5, the result is {0, 3}.
        if (hit) levels = level - stats.lowestLevel + 1;
    }
    return {0, levels};
}

// Hit test for a widget position. *out is written only when the result is true.
bool CTimelinePainter::ItemAt(const QPoint& pos, TimelineItem* out) const {
    if (!Viewport || Viewport->PixelHeight == 0 || Viewport->PixelWidth <= 0) return false;
    const TRC_ANALYSIS_STATS& stats = TRC_GetAnalysisStats();
    if (stats.analysed == 0) return false;
    const QRect p = GetPlotRect();
    const double value = Viewport->ViewportBottom + (p.bottom() - pos.y()) * Viewport->PixelHeight;
    // Must precede the cast, as a negative double has no defined conversion to uint32_t.
    if (value < 0) return false;
    const uint32_t rel = uint32_t(value);
    if (stats.lowestLevel + rel > stats.highestLevel) return false;
    const int64_t time = Viewport->ViewportLeft + int64_t(double(pos.x() - p.left()) * Viewport->PixelWidth);
    const int64_t position = PositionAt(time);
    TimelineItem item;
    if (!ReadItem(rel, TRC_FindCallItem(stats.lowestLevel + rel, position), &item)) return false;
    // The lookup can return a call that has already ended, so gaps between calls are rejected
    // here. The end is exclusive: an item from 10 to 20 contains position 19 but not 20.
    if (position < item.start || position >= item.end) return false;
    *out = item;
    return true;
}

// Names are cached per code range for one ELF file, and a change of ELF_TablesFile empties the
// cache. "<unknown>" is cached as well, so a range that could not be named is not looked up again
// until then.
QString CTimelinePainter::ItemName(uint32_t range) const {
    if (NameCacheFile != ELF_TablesFile) {
        NameCache.clear();
        NameCacheFile = ELF_TablesFile;
    }
    const auto it = NameCache.constFind(range);
    if (it != NameCache.constEnd()) return *it;
    QString name = QStringLiteral("<unknown>");
    if (const TRC_CODE_RANGE* r = TRC_GetCodeRange(range); r && ELF_TablesFile) {
        if (ELF_SYM_HANDLE h = ELF_GetElfSymHandle(ELF_TablesFile, r->symbol)) name = ELFW_GetSymDisplayName(h);
    }
    NameCache.insert(range, name);
    return name;
}

bool CTimelinePainter::IsHandler(const TimelineItem& item) const {
    const TRC_CODE_RANGE* r = TRC_GetCodeRange(item.range);
    return r && r->handler;
}

QColor CTimelinePainter::FillColor(const TimelineItem& item) const {
    // The selection colour needs the focus; without it a selected item falls through to the
    // handler or base colour.
    if (SameItem(item, SelectedItem) && hasFocus()) return GuiUtil::GetSelectionColor(true);
    if (IsHandler(item)) return QColor::fromRgba(kHandlerFill);
    return GuiUtil::GetShiftedBaseColor(2);
}

void CTimelinePainter::DrawItem(QPainter* painter, const TimelineItem& item) {
    // Lets paintEvent pass SelectedItem and CursorItem without checking whether they are set.
    if (item.end == 0) return;
    const QRectF box = ItemRect(item);
    const bool handler = IsHandler(item);
    const double r = std::abs(box.height()) / 3;
    painter->setPen(Qt::NoPen);
    painter->setBrush(FillColor(item));
    if (handler)
        painter->drawRoundedRect(box, r, r);
    else
        painter->drawRect(box);
    // Ticks go between fill and outline: the fill would cover them if drawn later, and the outline
    // stays unbroken on top.
    DrawItemTicks(painter, item);
    const QColor outline = QColor::fromRgba(kOutline);
    painter->setPen(SameItem(item, SelectedItem) ? outline.lighter(110) : outline);
    painter->setBrush(Qt::NoBrush);
    if (handler)
        painter->drawRoundedRect(box, r, r);
    else
        painter->drawRect(box);
    QFont f = painter->font();
    // Set before DrawLabel, which measures the name with the painter's current font; an italic
    // name can have another width.
    f.setItalic(handler);
    painter->setFont(f);
    if (SameItem(item, SelectedItem) && hasFocus())
        painter->setPen(GuiUtil::GetSelectionTextColor(true));
    else
        painter->setPen(handler ? QColor(Qt::black) : GuiUtil::GetTextColor(true));
    DrawLabel(painter, item, box);
    f.setItalic(false);
    painter->setFont(f);
}

void CTimelinePainter::DrawLabel(QPainter* painter, const TimelineItem& item, const QRectF& box) {
    if (box.width() < kMinLabelWidth) return;
    // Limiting the box to the window centres the name in the visible part of a call that runs past
    // the edge.
    const QRectF clipped = box.intersected(QRectF(painter->window()));
    const QString text = ItemName(item.range);
    const int textWidth = QFontMetrics(painter->font()).horizontalAdvance(text);
    // A name too long for its box keeps its end: the function's own name after the scope.
    const int align = clipped.width() >= textWidth ? Qt::AlignCenter : (Qt::AlignRight | Qt::AlignVCenter);
    painter->drawText(clipped, align, text);
}

void CTimelinePainter::DrawItemTicks(QPainter* painter, const TimelineItem& item) {
    // Viewport is used without a null test here; paintEvent checks it before it draws any item.
    if (Viewport->PixelWidth <= 0) return;
    const QRectF box = ItemRect(item);
    const QRectF v = box.intersected(QRectF(painter->window()));
    if (v.width() <= 0 || v.height() <= 0) return;
    const QRect p = GetPlotRect();
    auto x = [&](int64_t t) { return (double(t - Viewport->ViewportLeft)) / Viewport->PixelWidth + p.left(); };
    // The width of the item's first instruction stands for all of them: below 10 pixels the item
    // gets no ticks.
    if (x(ItemTime(double(item.start) + 1)) - x(ItemTime(double(item.start))) < kMinTickSpacing) return;
    painter->setPen(FillColor(item).darker(130));
    // Starts at the viewport's left edge for a call that began earlier, and at start + 1
    // otherwise, because the box's outline already marks the start.
    const int64_t leftPos = std::max<int64_t>(PositionAt(Viewport->ViewportLeft), item.start + 1);
    int drawn = 0;
    for (int64_t c = leftPos; c < item.end && drawn < 2 * kMaxTicksPerEdge; ++c, ++drawn) {
        const double xc = x(ItemTime(double(c)));
        if (xc > v.right()) break;
        // A tick covers the top 30 percent of the visible box: for a height of 21 it runs from 1
        // to 7 pixels below the top.
        painter->drawLine(QPointF(xc, v.top() + 1), QPointF(xc, v.top() + 1 + (v.height() - 1) * 0.3));
    }
}

void CTimelinePainter::paintEvent(QPaintEvent*) {
    // A new QImage has undefined content, so the fillRect over the whole widget has to come first.
    // The inner scope ends the image's painter before the finished image is copied to the widget.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    UpdateMouseCursor();
    {
        QPainter painter(&image);
        painter.fillRect(rect(), hasFocus() ? QColor::fromRgba(0xFFFAFAFF) : palette().color(QPalette::Base));
        if (Viewport) {
            const bool running = TargetRunning && TargetRunning();
            // While the target runs, everything read from the trace is skipped; grid, frame,
            // markers and band are still drawn.
            if (!running) {
                painter.setFont(font());
                painter.save();
                // Runs before the clip is set, because its background covers the full widget
                // height and not just the plot.
                DrawTaskBands(&painter);
                painter.setClipRect(GetPlotRect());
                for (const TimelineItem& item : CollectVisibleItems()) DrawItem(&painter, item);
                DrawItem(&painter, SelectedItem);
                DrawItem(&painter, CursorItem);
                // Drops the plot clip, so the switch lines can start at the widget's top edge.
                painter.restore();
                DrawTaskSwitchLines(&painter);
                DrawTaskSwitchLabels(&painter);
            }
            painter.setFont(font());
            painter.setPen(GuiUtil::GetTextColor(true));
            DrawTimeGrid(&painter);
            DrawFrameAndAxis(&painter);
            DrawMarkers(&painter);
            DrawBand(&painter, Viewport->OffsetMode, !Viewport->OffsetMode);
        }
    }
    QPainter widgetPainter(this);
    widgetPainter.drawImage(0, 0, image);
}

// Tasks start where a segment of the analysis starts at a context-switch point.
TaskBandLayout CTimelinePainter::TaskBands() const {
    TaskBandInput in;
    const TRC_ANALYSIS_STATS& stats = TRC_GetAnalysisStats();
    if (!Viewport || !stats.haltMarkers) return {};
    in.recordCount = int64_t(TRC_GetHaltMarkerCount());
    // The markers come in one position order; which one depends on how the trace was fed.
    const int64_t n = in.recordCount;
    // Comparing the first and last marker reveals the order, and recordPos then hands the markers
    // out by ascending position either way. With 5 descending markers, i = 0 reads marker 4.
    if (TRC_GetHaltMarkerPos(0) <= TRC_GetHaltMarkerPos(uint64_t(n - 1)))
        in.recordPos = [](int64_t i) { return TRC_GetHaltMarkerPos(uint64_t(i)); };
    else
        in.recordPos = [n](int64_t i) { return TRC_GetHaltMarkerPos(uint64_t(n - 1 - i)); };
    in.positionCount = int64_t(stats.analysed);
    // The layout gets the same conversions the item boxes use, which keeps bands and boxes on one
    // time axis.
    in.itemTime = ItemTime;
    in.positionAt = PositionAt;
    in.pixelWidth = Viewport->PixelWidth;
    in.viewportLeft = Viewport->ViewportLeft;
    in.plotLeft = GetPlotRect().left();
    in.widgetWidth = width();
    in.dataLeft = Viewport->PaneStartOffset + Viewport->DataLeft;
    in.dataRight = Viewport->DataRight;
    return LayoutTaskBands(in);
}

void CTimelinePainter::DrawTaskBands(QPainter* painter) {
    const TaskBandLayout layout = TaskBands();
    // Stored before the early return, so columns from the previous paint do not linger when no
    // bands are drawn.
    taskSwitchXs = layout.switchXs;
    if (!layout.drawn) return;
    painter->fillRect(QRect(QPoint(layout.backgroundLeft, 0), QPoint(layout.backgroundRight, height() - 1)),
                      QColor::fromRgba(0xFFF8FFFF));
    const QRect plot = GetPlotRect();
    for (const TaskBand& b : layout.bands)
        painter->fillRect(QRectF(QPointF(b.left, plot.top()), QPointF(b.right, plot.bottom())),
                          QColor::fromRgba(b.even ? 0xFFF2F8FF : 0xFFF8FFFF));
}

void CTimelinePainter::DrawTaskSwitchLines(QPainter* painter) {
    const int top = GetTimeAxisRect().top();
    const QColor line = QColor::fromRgba(0xFFFFF400);
    for (int x : taskSwitchXs) {
        // Skips columns outside the window. Each remaining switch is a two-pixel line: x in the
        // plain colour and x - 1 slightly darker.
        if (!painter->window().contains(QPoint(x, top))) continue;
        painter->setPen(line);
        painter->drawLine(x, 0, x, top);
        painter->setPen(line.darker(105));
        painter->drawLine(x - 1, 0, x - 1, top);
    }
}

void CTimelinePainter::DrawTaskSwitchLabels(QPainter* painter) {
    if (taskSwitchXs.isEmpty()) return;
    const QString text = QStringLiteral("Task Switch");
    // The font must change before the height and box size are measured, and the last line of the
    // method sets the delta back to 0.
    SetFontSizeDelta(painter, 1);
    const int h = painter->fontMetrics().height();
    const QRect size = GetLabelBoxSize(painter, {text});
    // The values returned are indices into taskSwitchXs, not columns. The label width is a member,
    // so it lasts from one paint to the next.
    for (int i : TaskSwitchLabels(taskSwitchXs, size.width(), &taskSwitchLabelWidth)) {
        QRect box = size;
        box.moveCenter(QPoint(taskSwitchXs[i], 5));
        // Moves the box down by half its height, so its top edge rather than its centre lies near
        // y = 5.
        box.translate(0, box.height() / 2);
        painter->setPen(QColor::fromRgba(0xFFFFF400));
        painter->setBrush(Qt::white);
        painter->drawRoundedRect(box, 2, 2);
        painter->setPen(GuiUtil::GetTextColor(true));
        // QRect includes both corners, so top + 3 to top + h + 2 is exactly h rows, one line of
        // text.
        painter->drawText(QRect(QPoint(box.left() + 5, box.top() + 3), QPoint(box.right() - 5, box.top() + h + 2)),
                          Qt::AlignRight | Qt::AlignVCenter, text);
    }
    painter->setBrush(Qt::NoBrush);
    SetFontSizeDelta(painter, 0);
}
