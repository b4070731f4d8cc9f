/*
 * Turns mouse, key and menu input on the code pane into a selected call, a cursor position, a
 * label and a tool tip. Presses and keys arrive through eventFilter, menu commands through
 * OnInputViaMenu, and both store their call in the painter with SelectCallItem, which also signals
 * its function. CurrentItem then yields that call or, without one, the call OnCursorPosChanged put
 * under the cursor; label, menu texts and go-to commands work on it. Calls are held by instruction
 * position, which grows in execution order, while the time functions take an index running the
 * other way, hence the recurring n - 1 - position.
 */
#include "timeline_input_handler.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <cmath>

#include "elfw_src_loc.h"
#include "long_range_scroll_bar.h"
#include "elfw_src_queries.h"
#include "number_format.h"
#include "saturating_cast.h"
#include "sysvar.h"
#include "tool_tip.h"
#include "trace_analysis.h"

namespace {
constexpr int kVarCoreClock = 33;

uint64_t Analysed() { return TRC_GetAnalysisStats().analysed; }

uint32_t LevelCount() {
    const TRC_ANALYSIS_STATS& s = TRC_GetAnalysisStats();
    // Both ends count: lowest level 2 and highest 5 give 4 levels, relative 0 to 3. An empty
    // analysis gives 0, so loops over the levels do nothing.
    return s.analysed && s.lowestLevel <= s.highestLevel ? s.highestLevel - s.lowestLevel + 1 : 0;
}

bool Read(uint32_t rel, int64_t index, TimelineItem* out) {
    // A negative index means no call and is refused before the cast, which would turn it into a
    // huge position.
    return index >= 0 && TRC_GetCallItemAbs(rel, uint64_t(index), out) == 0;
}

// Every call of a relative level (in no particular order); stops when fn returns false.
template <typename Fn>
void ForEachOnLevel(uint32_t rel, Fn fn) {
    TimelineItem item;
    // The level's size is not asked for; the first index that cannot be read ends the walk.
    for (uint64_t i = 0; TRC_GetCallItemAbs(rel, i, &item) == 0; ++i)
        if (!fn(item)) return;
}

// The call with the smallest (next) or greatest (previous) start among those that
// pass the test; on equal starts the lower level wins.
template <typename Test>
bool FindBest(bool next, uint32_t firstLevel, uint32_t lastLevel, Test test, TimelineItem* found) {
    // Guards the comparison with found->start, which holds nothing useful until a first call has
    // passed the test. When none passes, found is left as the caller had it.
    bool any = false;
    for (uint32_t rel = firstLevel; rel < lastLevel; ++rel)
        ForEachOnLevel(rel, [&](const TimelineItem& item) {
            // The comparison is strict, so a later call with an equal start does not replace the
            // first. As levels are walked upwards, this is what lets the lower level win.
            if (test(item) && (!any || (next ? item.start < found->start : item.start > found->start)))
                *found = item, any = true;
            return true;
        });
    return any;
}
}  // namespace

bool FindNextExecution(const TimelineItem& from, TimelineItem* found) {
    // Asking for a start at or after from.end skips recursive calls inside `from`: for a call
    // covering 100 to 150, one at 120 is passed over and one at 150 is taken.
    return FindBest(true, 0, LevelCount(), [&](const TimelineItem& i) { return i.range == from.range && i.start >= from.end; },
                    found);
}

bool FindPreviousExecution(const TimelineItem& from, TimelineItem* found) {
    // Here the starts are compared, not the ends, so an enclosing call of the same function also
    // counts as a previous execution.
    return FindBest(false, 0, LevelCount(),
                    [&](const TimelineItem& i) { return i.range == from.range && i.start < from.start; }, found);
}

bool FindNextOnLevel(const TimelineItem& from, TimelineItem* found) {
    // The level range is half open, so level + 1 restricts the search to one level. The function
    // is not compared: any call on the level will do.
    return FindBest(true, from.level, from.level + 1u, [&](const TimelineItem& i) { return i.start >= from.end; },
                    found);
}

bool FindPreviousOnLevel(const TimelineItem& from, TimelineItem* found) {
    return FindBest(false, from.level, from.level + 1u, [&](const TimelineItem& i) { return i.start < from.start; },
                    found);
}

QStringList ItemTooltipLines(const TimelineItem& item, bool cycles) {
    const uint64_t n = uint64_t(std::llabs(item.end - item.start));
    // The calls one level up inside this one.
    uint64_t inner = 0, calls = 0;
    const TRC_ANALYSIS_STATS& s = TRC_GetAnalysisStats();
    // The highest level has no level above it, so the search for inner calls is skipped there and
    // the line stays without its bracket.
    if (s.lowestLevel + item.level + 1u <= s.highestLevel) {
        ForEachOnLevel(item.level + 1u, [&](const TimelineItem& c) {
            // An overlapping call is added with its full length. With 100 instructions and inner
            // calls of 30 and 20 the line reads "100 instructions executed (50 + 50 in 2 calls)".
            if (c.start < item.end && c.end > item.start) inner += uint64_t(c.end - c.start), ++calls;
            return true;
        });
    }
    QString first = UtilFormatDecU64(n, true, 0, 0) + QStringLiteral(" instructions executed");
    if (calls > 0)
        first += QStringLiteral(" (") + UtilFormatDecI64(int64_t(n) - int64_t(inner), true, 0, 0) +
                 QStringLiteral(" + ") + UtilFormatDecU64(inner, true, 0, 0) + QStringLiteral(" in ") +
                 QString::number(calls) + QStringLiteral(" calls)");
    QStringList lines{first};
    const double total = double(Analysed());
    // Positions become indexes by total - 1 - position, which reverses their order, so the
    // absolute value is taken. The result is in picoseconds; when it is 0, no duration line is
    // added.
    const int64_t d = std::llabs(TRC_InstIndexToTime(nullptr, total - 1 - double(item.end)) -
                                 TRC_InstIndexToTime(nullptr, total - 1 - double(item.start)));
    if (d != 0) {
        if (cycles) {
            // Picoseconds times clock rate over 1e12 gives cycles: 2,000,000 ps at 100,000,000 Hz
            // are 200 cycles, or 2,000 ns in the other branch.
            const double count = double(d) * double(SYSVAR_GetValueU64(kVarCoreClock)) / 1e12;
            lines << UtilFormatDecI64(SaturatingCast<int64_t>(count), true, 0, 0) + QStringLiteral(" Cycles");
        } else {
            lines << UtilFormatDecI64(d / 1000, true, 0, 0) + QStringLiteral(" ns");
        }
    }
    return lines;
}

CTimelineInputHandler::CTimelineInputHandler(QObject* parent) : CPlotInputHandler(parent) {
    TooltipTimer = new QTimer(this);
    // Single shot, so one rest of the mouse gives one timeout; eventFilter starts it again on
    // movement.
    TooltipTimer->setSingleShot(true);
    TooltipTimer->setInterval(500);
    connect(TooltipTimer, &QTimer::timeout, this, &CTimelineInputHandler::OnTooltipDelayTimeout);
}

CTimelineInputHandler::~CTimelineInputHandler() = default;

// Null when there is no painter or it is of another class, so callers have to test the result
// before using it.
CTimelinePainter* CTimelineInputHandler::Code() const { return qobject_cast<CTimelinePainter*>(Painter.data()); }

void CTimelineInputHandler::SetPainter(QWidget* painter) {
    CPlotInputHandler::SetPainter(painter);
    // Without the filter eventFilter would see none of the painter's events. Setting the same
    // painter again is harmless, as Qt keeps one entry per filter object.
    if (painter) painter->installEventFilter(this);
}

double CTimelineInputHandler::GetAutoPixelHeight() {
    const CTimelinePainter* p = Code();
    const int row = p ? std::max(p->GetCharHeight() + 6, 1) : 1;
    // Keeps one level from growing taller than a text row: a character height of 14 makes a row of
    // 20 pixels, so a pixel covers at least 0.05 of a level.
    return std::max(GetDataPixelHeight(), 1.0 / row);
}

void CTimelineInputHandler::SetCodeControls(const QList<QAction*>& goTo, QLabel* functionInfo) {
    GoToActions = goTo;
    FunctionInfo = functionInfo;
    // The position in the list is the command: OnInputViaMenu looks up the sender's index.
    // Connections add up, so a second call with the same actions would run each command twice.
    for (QAction* a : GoToActions) connect(a, &QAction::triggered, this, &CTimelineInputHandler::OnInputViaMenu);
    // Controls must be set before this call, or scroll bar changes will not refresh the call under
    // the cursor.
    if (Controls && Controls->scrollBarX)
        connect(Controls->scrollBarX, &QScrollBar::valueChanged, this, &CTimelineInputHandler::OnCursorPosChanged);
}

bool CTimelineInputHandler::HitTestPoint(const QPoint& pos, TimelineItem* item) const {
    const CTimelinePainter* p = Code();
    if (!p || !Viewport) return false;
    // With the viewport's left edge at 1000, 10 time units per pixel and the plot starting at x
    // 50, a point at x 70 lies at time 1200.
    const int64_t t = Viewport->ViewportLeft + int64_t((pos.x() - p->GetPlotRect().left()) * Viewport->PixelWidth);
    // Points before the pane's first sample or after the last one hit nothing. The item is not
    // written then, so callers that go on to use it must initialise it.
    if (t < Viewport->PaneStartOffset + Viewport->DataLeft || t > Viewport->DataRight) return false;
    return p->ItemAt(pos, item);
}

const TimelineItem& CTimelineInputHandler::CurrentItem() const {
    static const TimelineItem none{};
    const CTimelinePainter* p = Code();
    if (!p) return none;
    // An end of 0 marks an empty item. The reference points into the painter and changes with the
    // next selection or cursor move; copy it before causing either.
    return p->SelectedItem.end != 0 ? p->SelectedItem : p->CursorItem;
}

void CTimelineInputHandler::UpdateFunctionInfoLabel() {
    if (!FunctionInfo) return;
    const TimelineItem& item = CurrentItem();
    FunctionInfo->setText(UtilFormatDecU64(uint64_t(std::llabs(item.end - item.start)), true, 0, 0) +
                          QStringLiteral(" Insts"));
}

void CTimelineInputHandler::AnnounceItem(const TimelineItem& item) {
    const TRC_CODE_RANGE* r = TRC_GetCodeRange(item.range);
    if (!r) return;  // code outside every function: nothing to show
    // A location counts only with a line and a real file number; 0 and 0xFFFFFFFF are not files.
    // Otherwise the function is announced by its start address, so listeners get one of the two
    // signals, not both.
    const CSrcLoc loc = ELFW_GetSrcLocByAddr(r->start);
    if (loc.line != 0 && loc.file != 0 && loc.file != 0xFFFFFFFFu)
        emit SrcLocSelected(loc, 0);
    else
        emit InstSelected(r->start);
}

void CTimelineInputHandler::SelectCallItem(const TimelineItem& item) {
    CTimelinePainter* p = Code();
    if (!p) return;
    // Stored before the label is updated, because the label reads CurrentItem. Selecting an empty
    // item thus makes the label fall back to the call under the cursor.
    p->SelectedItem = item;
    UpdateFunctionInfoLabel();
    // All bits set serves as the address that means no instruction is selected.
    if (item.end == 0)
        emit InstSelected(~0ull);
    else
        AnnounceItem(item);
    p->update();
}

void CTimelineInputHandler::GoTo(const TimelineItem& item) {
    SelectCallItem(item);
    const double n = double(Analysed());
    // The 0.5 puts the cursor in the middle of the first instruction instead of on its edge: with
    // 1000 analysed and a start of 100 the index is 898.5.
    SetCursorAndUpdate(TRC_InstIndexToTime(nullptr, n - 1 - (double(item.start) + 0.5)));
    EnsureTimeVisibleAndUpdate(Viewport->CursorTime);
}

void CTimelineInputHandler::UpdateGoToMenuTexts() {
    // Entries 2 and 3 move along the level whatever the function, so they keep their texts; the
    // highest index used is 5, hence the six.
    if (GoToActions.size() < 6 || !Code()) return;
    const QString name = Code()->ItemName(CurrentItem().range);
    GoToActions[0]->setText(QStringLiteral("Go To &Start of ") + name);
    GoToActions[1]->setText(QStringLiteral("Go To &End of ") + name);
    GoToActions[4]->setText(QStringLiteral("Go To &Next execution of ") + name);
    GoToActions[5]->setText(QStringLiteral("Go To Pre&vious execution of ") + name);
}

void CTimelineInputHandler::OnInputViaMenu() {
    // A sender that is not in the list gives -1 and ends in the default case.
    const int which = int(GoToActions.indexOf(qobject_cast<QAction*>(sender())));
    // A copy, since the selection and cursor changes below overwrite the painter's items that
    // CurrentItem refers to.
    const TimelineItem current = CurrentItem();
    TimelineItem found{};
    const double n = double(Analysed());
    switch (which) {
        case 0:
        case 1:
            if (current.end == 0) break;
            SelectCallItem(current);
            // The end is exclusive, so end - 0.5 is the middle of the last instruction: an end of
            // 150 puts the cursor at position 149.5.
            SetCursorAndUpdate(TRC_InstIndexToTime(
                nullptr, n - 1 - (which == 0 ? double(current.start) + 0.5 : double(current.end) - 0.5)));
            EnsureTimeVisibleAndUpdate(Viewport->CursorTime);
            break;
        case 2:
            if (current.end != 0 && FindNextOnLevel(current, &found)) GoTo(found);
            break;
        case 3:
            if (current.end != 0 && FindPreviousOnLevel(current, &found)) GoTo(found);
            break;
        case 4:
            if (current.end != 0 && FindNextExecution(current, &found)) GoTo(found);
            break;
        case 5:
            if (current.end != 0 && FindPreviousExecution(current, &found)) GoTo(found);
            break;
        default: break;
    }
    if (Painter) Painter->update();
}

void CTimelineInputHandler::OnCursorPosChanged() {
    CTimelinePainter* p = Code();
    if (!p || !Viewport) return;
    // The deepest call running at the cursor.
    TimelineItem found{};
    const int64_t position = CTimelinePainter::PositionAt(Viewport->CursorTime);
    const uint32_t lowest = TRC_GetAnalysisStats().lowestLevel;
    // Runs from the deepest level down, so the first hit is the innermost call. The counter is
    // signed so that it can pass below 0 and end the loop, also with no levels at all.
    for (int64_t rel = int64_t(LevelCount()) - 1; rel >= 0; --rel) {
        TimelineItem item;
        // The search takes an absolute level, the read a relative one: with lowest level 2,
        // relative 3 is searched as 5. The item found must still be tested, as the position may
        // lie in a gap between calls.
        if (Read(uint32_t(rel), TRC_FindCallItem(lowest + uint32_t(rel), position), &item) && item.end > position &&
            item.start <= position) {
            found = item;
            break;
        }
    }
    // When no call runs at the cursor, this stores the empty item and so clears the earlier one.
    p->CursorItem = found;
    UpdateFunctionInfoLabel();
}

void CTimelineInputHandler::OnTooltipDelayTimeout() {
    CTimelinePainter* p = Code();
    // No tip while a button is held, so dragging a range is not disturbed.
    if (!p || QGuiApplication::mouseButtons() != Qt::NoButton) return;
    TimelineItem item;
    // The mouse is asked for its place now, as it may have left the call since the timer was
    // started.
    if (!HitTestPoint(p->mapFromGlobal(QCursor::pos()), &item)) return CToolTip::Instance()->HideLater();
    CToolTip* tip = CToolTip::Instance();
    tip->Hide();
    tip->Title = p->ItemName(item.range);
    const QStringList lines = ItemTooltipLines(item, Viewport && Viewport->TimeStampMode == 1);
    // The second list is the tip's other column, left blank but of the same length as the lines.
    tip->SetLines(lines, QStringList(lines.size(), QString()));
    tip->ShowAt(QCursor::pos(), 0);
}

bool CTimelineInputHandler::eventFilter(QObject* object, QEvent* event) {
    // The base class goes first, so the cases below work on the cursor and viewport as it left
    // them. Its result is dropped: this filter returns false, and the painter still receives the
    // event.
    CPlotInputHandler::eventFilter(object, event);
    CTimelinePainter* p = Code();
    if (!p || !Viewport || object != p) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Starts empty, so a press beside every call clears the selection. The button is not
            // looked at: a right click selects the call that the context menu is then about.
            TimelineItem item{};
            HitTestPoint(e->position().toPoint(), &item);
            SelectCallItem(item);
            PressPos = e->globalPosition().toPoint();
            CToolTip::Instance()->HideLater();
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Any key drops the selection, so label and menus follow the call under the cursor
            // again.
            SelectCallItem(TimelineItem{});
            const double c = TRC_TimeToInstIndex(Viewport->CursorTime);
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                // The index grows towards older instructions, so Up adds and Down subtracts. The
                // halves aim at the middle of an instruction: from 10.5, Up gives 11.5 and Down
                // 9.5.
                const double at = key == Qt::Key_Up ? std::floor(c) + 1.5 : std::trunc(c) - 0.5;
                SetCursorAndUpdate(TRC_InstIndexToTime(nullptr, at));
                EnsureTimeVisibleAndUpdate(Viewport->CursorTime);
            }
            break;
        }
        case QEvent::ContextMenu:
            UpdateGoToMenuTexts();
            CToolTip::Instance()->HideLater();
            break;
        case QEvent::MouseMove: {
            const QPoint g = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // While a tip is showing, the next one follows after 50 ms; otherwise the mouse has to
            // rest for half a second.
            TooltipTimer->setInterval(CToolTip::Instance()->isVisible() ? 50 : 500);
            // Near the last press no tip appears: a move by 5 and 3 pixels stops the timer, one by
            // 6 starts it. Starting a running timer begins its wait anew, so the tip comes once
            // the mouse rests.
            if (std::max(std::abs(g.x() - PressPos.x()), std::abs(g.y() - PressPos.y())) < 6)
                TooltipTimer->stop();
            else
                TooltipTimer->start();
            break;
        }
        // Leaves before the repaint below. Paint events pass through here too, and asking for a
        // repaint on each would keep the pane painting without end.
        default: return false;
    }
    p->update();
    return false;
}
