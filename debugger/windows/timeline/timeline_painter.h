#pragma once
/// `CTimelinePainter`: the code pane of the timeline. Every call the trace
/// analysis reconstructed is a box on its nesting level (level 0 at the bottom)
/// spanning the time from its first instruction to its return, labelled with
/// the function's name; exception handlers have round corners and italic names.
/// At most one box per pixel column and level is drawn, whatever the number of
/// calls. Instruction ticks show where single instructions are wide enough.
#include <QHash>
#include <QList>
#include <QRectF>
#include <utility>

#include "plot_painter.h"
#include "task_bands.h"
#include "trace_analysis.h"

/// A call as the pane draws it: absolute positions, level relative to the lowest.
using TimelineItem = TRC_CALL_ITEM_ABS;

class CTimelinePainter : public CPlotPainter {
    Q_OBJECT
public:
    explicit CTimelinePainter(QWidget* parent = nullptr);

    /// Time (ps) of an analysis position (0 = oldest instruction fed).
    static int64_t ItemTime(double position);
    /// Analysis position at a time, truncated; may lie outside the analysed range.
    static int64_t PositionAt(int64_t time);
    /// The box of a call in widget coordinates (normalised).
    QRectF ItemRect(const TimelineItem& item) const;
    /// The calls drawn at the current viewport: per level, right to left, one per column.
    QList<TimelineItem> CollectVisibleItems() const;
    /// (0, number of levels holding calls between the two times); (0, 0) when none.
    static std::pair<double, double> GetLevelSpan(int64_t from, int64_t to);
    /// The call under a widget point; false when there is none.
    bool ItemAt(const QPoint& pos, TimelineItem* item) const;
    /// The function's name ("<unknown>" for code outside every function), cached per program file.
    QString ItemName(uint32_t range) const;

    /// The task bands at the current viewport, from the analysis' task starts.
    TaskBandLayout TaskBands() const;
    /// The switch x positions of the last paint.
    const QList<int>& TaskSwitchXs() const { return taskSwitchXs; }

    /// Whether the target runs (no calls are drawn then); not running when unset.
    static bool (*TargetRunning)();

    TimelineItem SelectedItem{};  ///< end 0: none
    TimelineItem CursorItem{};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FillColor(const TimelineItem& item) const;
    void DrawItem(QPainter* painter, const TimelineItem& item);
    void DrawItemTicks(QPainter* painter, const TimelineItem& item);
    void DrawLabel(QPainter* painter, const TimelineItem& item, const QRectF& box);
    bool IsHandler(const TimelineItem& item) const;
    void DrawTaskBands(QPainter* painter);
    void DrawTaskSwitchLines(QPainter* painter);
    void DrawTaskSwitchLabels(QPainter* painter);

    QList<int> taskSwitchXs;
    int taskSwitchLabelWidth = 0;  ///< width of the last label drawn, in this or an earlier paint

    mutable QHash<uint32_t, QString> NameCache;
    mutable const void* NameCacheFile = nullptr;
};
