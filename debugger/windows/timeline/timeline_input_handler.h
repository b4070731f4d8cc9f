#pragma once
/// `CTimelineInputHandler`: the code pane's input handler. Beyond what every
/// plot pane does (scroll, zoom, cursor, range selection) it picks calls with
/// the mouse and announces their function (source location, else address),
/// keeps the call under the cursor, shows a call's instruction count in the
/// function info label and its tool tip, moves the cursor by one instruction
/// with Up and Down, and goes to a call's start or end, to the next or previous
/// call on its level and to the next or previous execution of its function.
#include <QStringList>

#include "elfw_src_loc.h"
#include "plot_input_handler.h"
#include "timeline_painter.h"

class QLabel;
class QTimer;

/// The call searches of the go-to commands, on the analysis; false when none is found.
bool FindNextExecution(const TimelineItem& from, TimelineItem* found);
bool FindPreviousExecution(const TimelineItem& from, TimelineItem* found);
/// The first call on the level of `from` that ends after it / the last that starts before it.
bool FindNextOnLevel(const TimelineItem& from, TimelineItem* found);
bool FindPreviousOnLevel(const TimelineItem& from, TimelineItem* found);
/// The tool tip's lines: "N instructions executed (own + inner in C calls)" and the duration.
QStringList ItemTooltipLines(const TimelineItem& item, bool cycles);

class CTimelineInputHandler : public CPlotInputHandler {
    Q_OBJECT
public:
    explicit CTimelineInputHandler(QObject* parent);
    ~CTimelineInputHandler() override;

    void SetPainter(QWidget* painter) override;
    double GetAutoPixelHeight() override;
    /// The go-to actions, in order: start, end, next on level, previous on level, next and
    /// previous execution; and the label showing the current call's instruction count.
    void SetCodeControls(const QList<QAction*>& goTo, QLabel* functionInfo);

    /// The call under a point of the painter; false when there is none.
    bool HitTestPoint(const QPoint& pos, TimelineItem* item) const;
    /// Selects a call (end 0: none) and announces its function.
    void SelectCallItem(const TimelineItem& item);
    /// The selected call, else the one under the cursor.
    const TimelineItem& CurrentItem() const;

signals:
    void InstSelected(quint64 address);
    void SrcLocSelected(const CSrcLoc& loc, int type);

public slots:
    bool eventFilter(QObject* object, QEvent* event) override;
    void OnCursorPosChanged();
    void OnInputViaMenu();
    void OnTooltipDelayTimeout();

private:
    CTimelinePainter* Code() const;
    void UpdateFunctionInfoLabel();
    void UpdateGoToMenuTexts();
    void GoTo(const TimelineItem& item);
    void AnnounceItem(const TimelineItem& item);

    QList<QAction*> GoToActions;
    QLabel* FunctionInfo = nullptr;
    QTimer* TooltipTimer = nullptr;
};
