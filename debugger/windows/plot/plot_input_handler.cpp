/*
 * Translates window events and control signals into changes of one pane's viewport, then
 * recomputes it and repaints. Events enter through eventFilter and signals through the two
 * OnUserInput slots; each path holds the shared Busy flag, so signals raised by its own changes
 * are dropped. Wheel scrolling and time zoom take a detour: the flag is cleared and a synthetic
 * wheel event goes to a control, whose signal comes back through OnUserInputViaControl. Drags are
 * measured from the position and offsets stored at the press. Painter, viewport and controls must
 * all be set before input has any effect.
 */
#include "plot_input_handler.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QSplitter>
#include <QWheelEvent>
#include <cmath>

#include "input_dialog.h"
#include "input_observer.h"
#include "long_range_scroll_bar.h"
#include "plot_painter.h"

// These hooks are null until assigned, and each use tests for that: without WheelMode a plain
// wheel turn scrolls time, without CpuClock Home and End apply no half-clock shift, and without
// RowStep the Up and Down keys do nothing.
int (*CPlotInputHandler::WheelMode)() = nullptr;
double (*CPlotInputHandler::CpuClock)() = nullptr;
void (*CPlotInputHandler::RowStep)(const QString&, int) = nullptr;

// The flag is a function-local static, so one handler at work blocks the entry points of the
// others too. Code that needs a control's signal to be acted on must clear it before touching that
// control, as OnWheelScrolled and the C and W keys do.
bool& CPlotInputHandler::Busy() {
    static bool busy = false;
    return busy;
}

CPlotInputHandler::CPlotInputHandler(QObject* parent) : QObject(parent) {
    if (parent) parent->installEventFilter(this);
}

// Painter is a QPointer and reads null once the widget is gone, so the filter is removed from a
// painter that still exists and a destroyed one is skipped.
CPlotInputHandler::~CPlotInputHandler() {
    if (parent()) parent()->removeEventFilter(this);
    if (Painter) Painter->removeEventFilter(this);
    Painter = nullptr;
    Controls = nullptr;
    Viewport = nullptr;
    DataRange = nullptr;
}

void CPlotInputHandler::SetPainter(QWidget* painter) {
    Painter = painter;
    if (Painter) Painter->installEventFilter(this);
}

void CPlotInputHandler::SetViewport(PlotViewport* viewport) { Viewport = viewport; }

// Each control is optional and tested before it is connected. The splitter handles get an event
// filter instead, because a press on a handle has to record the drag start just like a press in
// the window.
void CPlotInputHandler::SetControls(PlotControls* controls) {
    Controls = controls;
    if (!controls) return;
    if (controls->scrollBarX) connect(controls->scrollBarX, &QScrollBar::valueChanged, this, &CPlotInputHandler::OnUserInputViaControl);
    if (controls->scrollBarY) connect(controls->scrollBarY, &QScrollBar::valueChanged, this, &CPlotInputHandler::OnUserInputViaControl);
    if (controls->sliderTimeScale)
        connect(controls->sliderTimeScale, &QSlider::valueChanged, this, &CPlotInputHandler::OnUserInputViaControl);
    for (QComboBox* box : {controls->comboBoxTimeScale, controls->comboBoxTimeStamps, controls->comboBoxPinCursor})
        if (box) connect(box, &QComboBox::currentIndexChanged, this, &CPlotInputHandler::OnUserInputViaControl);
    if (controls->checkBoxDrawPoints)
        connect(controls->checkBoxDrawPoints, &QCheckBox::toggled, this, &CPlotInputHandler::OnUserInputViaControl);
    for (QAction* action : {controls->actionFitWidth, controls->actionFitHeight, controls->actionGoToCursor,
                            controls->actionGoToTime, controls->actionAutoFitHeight, controls->actionSetOffsetToCode,
                            controls->actionSetYAxisRange})
        if (action) connect(action, &QAction::triggered, this, &CPlotInputHandler::OnUserInputViaMenuAction);
    if (controls->splitter)
        for (int i = 0; i < controls->splitter->count(); ++i) controls->splitter->handle(i)->installEventFilter(this);
}

bool CPlotInputHandler::PainterHasFocus() const { return Painter && Painter->hasFocus(); }

// Inverse of the painter's time-to-pixel mapping: the left margin is eight digit widths, and the
// rest is scaled by time per pixel. With a digit width of 5, PixelWidth 1000 and ViewportLeft
// 50000, column 140 gives (140 - 40) * 1000 + 50000 = 150000. Painter and Viewport must be set.
int64_t CPlotInputHandler::MouseTimeAt(const QPoint& global) const {
    const CPlotPainter* p = qobject_cast<CPlotPainter*>(Painter);
    const int x = Painter->mapFromGlobal(global).x();
    return static_cast<int64_t>((x - 8 * (p ? p->GetCharWidth() : 5)) * Viewport->PixelWidth +
                                static_cast<double>(Viewport->ViewportLeft));
}

// Observes without consuming: it returns false on every path, so the event still reaches its
// target. The handlers change viewport state, and the shared tail then recomputes the viewport and
// repaints, so a new case needs to set refresh to become visible.
bool CPlotInputHandler::eventFilter(QObject* object, QEvent* event) {
    if (Busy() || !Painter || !Viewport || !Controls) return false;
    Busy() = true;
    bool refresh = false;
    if (object == parent()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: OnMouseButtonPress(static_cast<QMouseEvent*>(event)); refresh = true; break;
            case QEvent::MouseButtonRelease: OnMouseButtonRelease(static_cast<QMouseEvent*>(event)); refresh = true; break;
            case QEvent::MouseButtonDblClick:
            case QEvent::Enter:
            case QEvent::Leave: refresh = true; break;
            case QEvent::KeyPress: OnKeyPress(static_cast<QKeyEvent*>(event)); refresh = true; break;
            case QEvent::Wheel: OnWheelScrolled(static_cast<QWheelEvent*>(event)); refresh = true; break;
            case QEvent::ContextMenu: OnContextMenu(static_cast<QContextMenuEvent*>(event)); refresh = true; break;
            case QEvent::HoverMove: {
                // The handler reads the pointer and buttons itself; a hover event carries no buttons.
                QMouseEvent move(QEvent::MouseMove, Painter->mapFromGlobal(QCursor::pos()), QCursor::pos(), Qt::NoButton,
                                 QApplication::mouseButtons(), QApplication::keyboardModifiers());
                OnMouseMove(&move);
                refresh = true;
                break;
            }
            default: break;
        }
    } else if (object == Painter) {
        refresh = event->type() == QEvent::Resize;
    } else if (qobject_cast<QSplitterHandle*>(object)) {
        // Leaving here early has to release the flag by hand; otherwise every later event would be
        // dropped at the Busy test.
        if (event->type() != QEvent::MouseButtonPress) {
            Busy() = false;
            return false;
        }
        OnMouseButtonPress(static_cast<QMouseEvent*>(event));
        refresh = true;
    }
    if (refresh) {
        UpdateViewportAndSteps();
        Painter->update();
    }
    Busy() = false;
    return false;
}

// Clears both the time and the pixel form of the selection. The painter tests the pixel width and
// the fit-height action tests the time width, so clearing one alone would leave them in
// disagreement.
void CPlotInputHandler::ClearSelection() {
    PlotViewport& v = *Viewport;
    v.SelectionLeft = v.SelectionRight = v.SelectionWidth = 0;
    v.SelectionLeftX = v.SelectionRightX = v.SelectionWidthX = 0;
}

void CPlotInputHandler::OnMouseButtonPress(QMouseEvent* event) {
    PlotViewport& v = *Viewport;
    // A right press keeps the existing selection, so the actions of a context menu can still work
    // on it. Other presses start afresh.
    if (!(event->buttons() & Qt::RightButton)) {
        DumpViewport();
        ClearSelection();
        const int x = Painter->mapFromGlobal(event->globalPosition().toPoint()).x();
        // The cursor or offset line can be grabbed from up to 3 pixels away, and with no modifier
        // held. UpdateMouseCursor uses the same tolerance for the pointer shape, so change the two
        // together.
        if (event->modifiers() == Qt::NoModifier && (qAbs(x - v.CursorX) <= 3 || (v.OffsetMode && qAbs(x - v.OffsetX) <= 3)))
            v.DraggingCursor = 1;
    }
    PressPos = event->globalPosition().toPoint();
    PressButton = event->button();
    // These offsets freeze where the viewport stood inside the scroll area at the press.
    // OnMouseMove pans relative to them rather than to the previous move, so rounding doesn't
    // build up during a long drag.
    PressScrollOffset = v.ViewportLeft - v.ScrollAreaLeft;
    PressValueOffset = v.ViewportBottom - v.ScrollAreaBottom;
}

void CPlotInputHandler::OnMouseButtonRelease(QMouseEvent* event) {
    PlotViewport& v = *Viewport;
    v.DraggingCursor = 0;
    const QPoint global = event->globalPosition().toPoint();
    // A click is a release less than 2 pixels sideways from the press; vertical movement isn't
    // counted. A PressPos of (0, 0) stands for "no press recorded".
    if (PressPos != QPoint(0, 0) && qAbs(global.x() - PressPos.x()) < 2) {
        const int64_t t = MouseTimeAt(global);
        // In offset mode the click places the offset marker, held within the data. The qMax keeps
        // qBound's limits in order when DataRight lies below DataLeft. Otherwise a left click sets
        // the cursor, unless PinPercent shows it pinned (-1 means not pinned).
        if (v.OffsetMode)
            v.OffsetTime = qBound(v.DataLeft, t, qMax(v.DataLeft, v.DataRight));
        else if (v.PinPercent == -1 && PressButton == Qt::LeftButton)
            SetCursorTime(t);
    }
    PressPos = QPoint(0, 0);
}

void CPlotInputHandler::UpdateSelection(const QPoint& global) {
    PlotViewport& v = *Viewport;
    const int a = Painter->mapFromGlobal(PressPos).x();
    const int b = Painter->mapFromGlobal(global).x();
    int left = qMin(a, b), right = qMax(a, b);
    // Spans under 5 pixels count as no selection: a drag from 100 to 103 collapses to zero, and
    // the branch below then clears the times as well. A drag from 240 back to 140 is put in order
    // first, giving left 140 and right 240.
    if (right - left < 5) left = right = 0;
    const CPlotPainter* p = qobject_cast<CPlotPainter*>(Painter);
    const int origin = 8 * (p ? p->GetCharWidth() : 5);
    v.SelectionLeftX = left;
    v.SelectionRightX = right;
    v.SelectionWidthX = right - left;
    if (v.SelectionWidthX == 0) {
        v.SelectionLeft = v.SelectionRight = v.SelectionWidth = 0;
        return;
    }
    v.SelectionLeft = static_cast<int64_t>((left - origin) * v.PixelWidth + static_cast<double>(v.ViewportLeft));
    v.SelectionRight = static_cast<int64_t>((right - origin) * v.PixelWidth + static_cast<double>(v.ViewportLeft));
    v.SelectionWidth = v.SelectionRight - v.SelectionLeft;
}

// With the left button down, a grabbed line takes precedence over panning, and Shift turns the
// drag into a selection. A right drag selects too, but only after 3 pixels of travel, so a plain
// right click leaves the selection alone.
void CPlotInputHandler::OnMouseMove(QMouseEvent* event) {
    PlotViewport& v = *Viewport;
    const QPoint global = event->globalPosition().toPoint();
    const Qt::MouseButtons buttons = event->buttons();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (buttons & Qt::LeftButton) {
        if (v.DraggingCursor) {
            const int64_t t = MouseTimeAt(global);
            if (v.OffsetMode)
                v.OffsetTime = qBound(v.DataLeft, t, qMax(v.DataLeft, v.DataRight));
            else
                SetCursorTime(t);
        } else if (!shift && PressPos != QPoint(0, 0)) {
            const QPoint press = Painter->mapFromGlobal(PressPos);
            const QPoint now = Painter->mapFromGlobal(global);
            // Dragging right moves the view to earlier times: 50 pixels at PixelWidth 1000 lower
            // the left edge by 50000 from its position at the press. The result is then clamped to
            // the scroll area.
            double left = (press.x() - now.x()) * v.PixelWidth + static_cast<double>(v.ScrollAreaLeft) +
                          static_cast<double>(PressScrollOffset);
            left = qBound(static_cast<double>(v.ScrollAreaLeft), left, static_cast<double>(v.ScrollAreaRight));
            double bottom = v.ScrollAreaBottom + PressValueOffset;
            // Each handler receives the window's mouse events, so this test limits the vertical
            // pan to the pane where the drag began, while the time axis moves in all of them.
            // Screen y grows downwards, so dragging down raises the bottom value.
            if (Painter->rect().contains(press)) {
                bottom -= (press.y() - now.y()) * v.PixelHeight;
                bottom = qBound(v.ScrollAreaBottom, bottom, qMax(v.ScrollAreaBottom, v.ScrollAreaTop));
            }
            ScrollTo(left, bottom);
        } else if (shift) {
            UpdateSelection(global);
        }
    } else if ((buttons & Qt::RightButton) && PressPos != QPoint(0, 0) && (global - PressPos).manhattanLength() >= 3) {
        UpdateSelection(global);
    }
}

// Both axes of the wheel are folded into one vertical delta, so horizontal wheels work as well.
// The scroll-lines setting is application-wide; it is lowered to 1 for this event and restored
// afterwards, which works because sendEvent returns after delivery.
void CPlotInputHandler::SendWheelTo(QWidget* target, QWheelEvent* event, bool negate) {
    if (!target) return;
    const int lines = QApplication::wheelScrollLines();
    QApplication::setWheelScrollLines(1);
    const int delta = negate ? -event->angleDelta().y() - event->angleDelta().x() : event->angleDelta().y() + event->angleDelta().x();
    QWheelEvent wheel(event->position(), event->globalPosition(), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    QApplication::setWheelScrollLines(lines);
}

// Steps the time scale list, whose wheel handling looks at the sign of the delta and not its size.
// Deltas of 120 or more pass straight through. Smaller ones, as from a touchpad, are summed in a
// static shared by all handlers: four events of 30 reach 120 and give one step.
void CPlotInputHandler::SendWheelToTimeScale(QWheelEvent* event) {
    QComboBox* box = Controls->comboBoxTimeScale;
    if (!box) return;
    static int total = 0;
    const int delta = event->angleDelta().y();
    // Turning down advances the list, so this stops the wheel from going further once the
    // selection is among the last three entries.
    if (delta < 0 && box->currentIndex() >= box->count() - 3) return;
    int step = 0;
    if (qAbs(delta) >= 120) {
        step = delta;
    } else {
        total += delta;
        if (total >= 120 || total <= -120) {
            step = total > 0 ? 1 : -1;
            total = 0;
        }
    }
    if (step == 0) return;
    QWheelEvent wheel(event->position(), event->globalPosition(), QPoint(), QPoint(0, step), event->buttons(),
                      event->modifiers(), Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
}

// Changes nothing in the viewport itself. The slider or list it drives emits a change signal, and
// OnUserInputViaControl does the rescaling, so Busy must be clear when this runs.
void CPlotInputHandler::ZoomTimeAxis(QWheelEvent* event) {
    const int index = Controls->comboBoxTimeScale ? Controls->comboBoxTimeScale->currentIndex() : 0;
    if (index == kTimeScaleFitWidth || index == kTimeScaleContinuous)
        SendWheelTo(Controls->sliderTimeScale, event, true);
    else
        SendWheelToTimeScale(event);
}

std::pair<double, double> CPlotInputHandler::GetVerticalZoomRange(QWheelEvent* event) {
    const PlotViewport& v = *Viewport;
    const CPlotPainter* p = qobject_cast<CPlotPainter*>(Painter);
    const int bandHeight = p && !v.NoTimeAxis ? p->GetTimeAxisRect().height() : 0;
    const int plotBottom = Painter->height() - bandHeight - 2;
    const double y = Painter->mapFromGlobal(event->globalPosition()).y();
    const double value = (plotBottom - y) * v.PixelHeight + v.ViewportBottom;
    const double f = event->angleDelta().y() <= 0 ? 1.1 : 0.9;
    // Both edges move relative to the value under the pointer, which therefore stays in place. For
    // a range of 0 to 100 with the pointer at 25, wheel up (0.9) gives 25 - 22.5 = 2.5 and 25 +
    // 67.5 = 92.5.
    return {value - (value - v.ViewportBottom) * f, value + (v.ViewportTop - value) * f};
}

void CPlotInputHandler::ZoomValueAxis(QWheelEvent* event) {
    PlotViewport& v = *Viewport;
    const auto [lo, hi] = GetVerticalZoomRange(event);
    // setChecked doesn't emit triggered, the signal SetControls connects, so unchecking here
    // doesn't run the auto-fit branch of OnMenuActionTriggered.
    if (Controls->actionAutoFitHeight) Controls->actionAutoFitHeight->setChecked(false);
    v.ManualYScale = v.CustomRange = 1;
    v.RangeMin = lo;
    v.RangeMax = hi;
    const int h = PlotHeight();
    v.PixelHeight = h == 0 ? 1.0 : std::fabs(hi - lo) / h;
    UpdateViewport();
    ScrollTo(static_cast<double>(v.ViewportLeft), lo);
}

void CPlotInputHandler::OnWheelScrolled(QWheelEvent* event) {
    // The wheel event reaches the handler of each pane in the window; without this test one notch
    // would be applied once per pane.
    if (!PainterHasFocus()) return;
    // The wheel events forwarded below work through the controls' signals, and
    // OnUserInputViaControl returns at once while the flag is set. The flag isn't set again here.
    Busy() = false;
    PlotViewport& v = *Viewport;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Purely horizontal wheel movement scrolls time whatever modifiers are held, so this must come
    // before the modifier tests.
    if (event->angleDelta().x() != 0 && event->angleDelta().y() == 0) {
        SendWheelTo(Controls->scrollBarX, event, false);
    } else if (mods == Qt::ControlModifier) {
        ZoomTimeAxis(event);
    } else if (mods == Qt::ShiftModifier) {
        ZoomValueAxis(event);
    } else if (mods == Qt::AltModifier) {
        SendWheelTo(Controls->scrollBarX, event, false);
    } else if (mods == Qt::NoModifier) {
        switch (WheelMode ? WheelMode() : 0) {
            case 0: SendWheelTo(Controls->scrollBarX, event, false); break;
            case 1: ZoomTimeAxis(event); break;
            case 3: {
                // One event moves the view by a tenth of its height: with bottom 20 and height 50,
                // wheel up gives 25. RangeMin and RangeMax move along, so the stored range keeps
                // describing the visible window.
                double bottom = v.ViewportBottom + (event->angleDelta().y() > 0 ? 0.1 : -0.1) * v.ViewportHeight;
                bottom = qBound(v.ScrollAreaBottom, bottom, qMax(v.ScrollAreaBottom, v.ScrollAreaTop));
                v.RangeMin = bottom;
                v.RangeMax = bottom + v.ViewportHeight;
                UpdateViewportAndSteps();
                ScrollTo(static_cast<double>(v.ViewportLeft), bottom);
                break;
            }
            case 4: ZoomValueAxis(event); break;
            default: break;
        }
    }
}

void CPlotInputHandler::OnKeyPress(QKeyEvent* event) {
    PlotViewport& v = *Viewport;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    auto* focusPlot = qobject_cast<CPlotPainter*>(QApplication::focusWidget());
    // Half a clock period in picoseconds: 5e11 divided by the frequency, so 100 MHz gives 5000. It
    // applies to the pane named timelinePainter and is 0 for others or when no clock hook is set.
    const auto halfClock = [](const CPlotPainter* p) {
        return p && p->objectName() == QLatin1String("timelinePainter") && CpuClock ? 5e11 / CpuClock() : 0.0;
    };
    switch (event->key()) {
        case Qt::Key_C:
            // Cleared so that the list's change signal is processed by OnUserInputViaControl,
            // which performs the actual rescaling.
            Busy() = false;
            if (Controls->comboBoxTimeScale) Controls->comboBoxTimeScale->setCurrentIndex(kTimeScaleContinuous);
            break;
        case Qt::Key_W:
            Busy() = false;
            if (Controls->comboBoxTimeScale) Controls->comboBoxTimeScale->setCurrentIndex(kTimeScaleFitWidth);
            break;
        case Qt::Key_Escape: ClearSelection(); break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Commits the offset: with the cursor at 1000 and the marker at 1500, TimeOffset grows
            // by 500. Only the handler whose pane had focus when offset mode began does this; the
            // mode ends in either case. Delete follows the same rule but resets the offset to 0.
            if (v.OffsetMode && v.OffsetFromFocus) v.TimeOffset += v.OffsetTime - v.CursorTime;
            v.OffsetFromFocus = v.OffsetMode = 0;
            break;
        case Qt::Key_Delete:
            if (v.OffsetMode && v.OffsetFromFocus) v.TimeOffset = 0;
            v.OffsetFromFocus = v.OffsetMode = 0;
            break;
        case Qt::Key_Home:
            if (focusPlot && focusPlot->GetViewport()) {
                // The start comes from the focused pane's viewport, not from this handler's own,
                // so all handlers move to the same time.
                const PlotViewport* fv = focusPlot->GetViewport();
                const int64_t t = fv->DataLeft + fv->PaneStartOffset + static_cast<int64_t>(halfClock(focusPlot));
                SetCursorTime(t);
                EnsureTimeVisible(t);
            }
            break;
        case Qt::Key_End: {
            const int64_t t = v.DataRight - static_cast<int64_t>(halfClock(focusPlot));
            SetCursorTime(t);
            EnsureTimeVisible(t);
            break;
        }
        case Qt::Key_Left:
        case Qt::Key_Right: {
            // Arrow keys move a fifth of a grid step, or a whole one with Shift: 200 or 1000 for a
            // step of 1000.
            const int64_t step = shift ? v.TimeGridStep : v.TimeGridStep / 5;
            SetCursorTime(v.CursorTime + (event->key() == Qt::Key_Left ? -step : step));
            EnsureTimeVisible(v.CursorTime);
            break;
        }
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            SetCursorTime(v.CursorTime + (event->key() == Qt::Key_PageUp ? -v.ViewportWidth : v.ViewportWidth));
            EnsureTimeVisible(v.CursorTime);
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (PainterHasFocus() && RowStep) RowStep(Painter->objectName(), event->key() == Qt::Key_Up ? -1 : 1);
            break;
        default: break;
    }
}

void CPlotInputHandler::OnContextMenu(QContextMenuEvent* event) {
    const PlotViewport& v = *Viewport;
    const double m = static_cast<double>(MouseTimeAt(event->globalPos()));
    if (std::fabs(m - static_cast<double>(v.SelectionRight)) <= v.PixelWidth ||
        std::fabs(m - static_cast<double>(v.SelectionLeft)) < v.PixelWidth)
        event->accept();
}

// Applies a control change while keeping a chosen moment at the same pixel column when the scale
// changes. The flag is held throughout, so control signals raised by the update itself return at
// the first test.
void CPlotInputHandler::OnUserInputViaControl() {
    if (Busy() || !Viewport || !Controls || !Painter) return;
    Busy() = true;
    PlotViewport& v = *Viewport;
    QObject* from = sender();
    QComboBox* scale = Controls->comboBoxTimeScale;
    const int index = scale ? scale->currentIndex() : 0;
    if (scale && from == scale) {
        if (Controls->sliderTimeScale) Controls->sliderTimeScale->setVisible(index == kTimeScaleContinuous);
        // Continuous mode starts from the pixel width in use, so switching to it doesn't jump to a
        // stale slider scale.
        if (index == kTimeScaleContinuous) SetCustomTimeScale(v.PixelWidth);
    }
    bool anchored = false;
    double anchor = 0, pixel = 0;
    if ((from == scale || (Controls->sliderTimeScale && from == Controls->sliderTimeScale)) && index != kTimeScaleFitWidth) {
        const auto inView = [&v](int64_t t) { return t >= v.ViewportLeft && t <= v.ViewportRight; };
        // Anchor order: the time under the pointer if the wheel caused the change and it is in
        // view, then the cursor if in view, then the middle of the view.
        if (inView(v.MouseTime) && CInput::Instance()->lastInputKind == CInput::Wheel &&
            qobject_cast<CPlotPainter*>(QApplication::focusWidget()))
            anchor = static_cast<double>(qBound(v.DataLeft, v.MouseTime, qMax(v.DataLeft, v.DataRight)));
        else if (inView(v.CursorTime))
            anchor = static_cast<double>(v.CursorTime);
        else
            anchor = static_cast<double>(v.ViewportLeft + v.ViewportWidth / 2);
        // Column of the anchor before rescaling. With ViewportLeft 0, PixelWidth 100 and anchor
        // 20000 it is 200; if the new PixelWidth is 50, the view scrolls to 20000 - 50 * 200 =
        // 10000, and the anchor is at column 200 again.
        pixel = v.PixelWidth != 0 ? (anchor - static_cast<double>(v.ViewportLeft)) / v.PixelWidth : 0;
        anchored = true;
    }
    // Runs before the scroll because ScrollTo's target needs the new PixelWidth, and again
    // afterwards because the position has changed.
    UpdateViewportAndSteps();
    if (anchored)
        ScrollTo(anchor - v.PixelWidth * pixel, v.ViewportBottom);
    else if (scale && from == scale && index == kTimeScaleFitWidth)
        ScrollTo(0, v.ViewportBottom);
    UpdateViewportAndSteps();
    Painter->update();
    Busy() = false;
}

void CPlotInputHandler::OnUserInputViaMenuAction() {
    if (Busy() || !Viewport || !Controls || !Painter) return;
    Busy() = true;
    OnMenuActionTriggered(qobject_cast<QAction*>(sender()));
    UpdateViewportAndSteps();
    Painter->update();
    Busy() = false;
}

void CPlotInputHandler::OnMenuActionTriggered(QAction* action) {
    if (!action) return;
    PlotViewport& v = *Viewport;
    PlotControls& c = *Controls;
    const int plotHeight = PlotHeight();
    if (action == c.actionFitWidth) {
        // Leaves 10 pixels spare: a plot 510 wide and a selection of 1000000 give 2000 per pixel.
        // The selection is cleared last, since its width and left edge are still needed.
        const int64_t n = PlotWidth() - 10;
        SetCustomTimeScale(static_cast<double>(n == 0 ? 1 : v.SelectionWidth / n));
        UpdateViewport();
        ScrollTo(static_cast<double>(v.SelectionLeft), v.ViewportBottom);
        ClearSelection();
    } else if (action == c.actionFitHeight) {
        // Fits to the values inside the selection, or inside the visible span if there is none. A
        // flat range or a zero plot height would make the division meaningless, so PixelHeight
        // falls back to 1.0.
        int64_t left = v.SelectionWidth >= 1 ? v.SelectionLeft : v.ViewportLeft;
        int64_t right = v.SelectionWidth >= 1 ? v.SelectionRight : v.ViewportRight;
        double lo = 0, hi = 0;
        if (DataRange) DataRange(&left, &right, &lo, &hi, nullptr);
        if (c.actionAutoFitHeight) c.actionAutoFitHeight->setChecked(false);
        v.PixelHeight = plotHeight == 0 || hi == lo ? 1.0 : (hi - lo) / plotHeight;
        v.ManualYScale = 1;
        const int64_t oldLeft = v.ViewportLeft;
        UpdateViewport();
        ScrollTo(static_cast<double>(oldLeft), lo);
    } else if (action == c.actionGoToCursor) {
        if (v.PinPercent == -1)
            ScrollTo(static_cast<double>(v.CursorTime - v.ViewportWidth / 2), v.ViewportBottom);
    } else if (action == c.actionGoToTime) {
        // The target time travels in the action's data; without it the action does nothing.
        if (action->data().isValid()) {
            const int64_t t = qBound(v.DataLeft, action->data().toLongLong(), qMax(v.DataLeft, v.DataRight));
            MoveCursorTo(t);
            if (v.PinPercent == -1) ScrollTo(static_cast<double>(v.CursorTime - v.ViewportWidth / 2), v.ViewportBottom);
        }
    } else if (action == c.actionAutoFitHeight) {
        // A checkable action has already toggled when triggered arrives, so isChecked is the new
        // state. Any custom range is dropped either way.
        v.ManualYScale = action->isChecked() ? 0 : 1;
        v.CustomRange = 0;
    } else if (action == c.actionSetOffsetToCode) {
        // The offset marker starts one grid step right of the cursor so the two lines can be told
        // apart. OffsetFromFocus records which pane Enter and Delete may change later.
        v.OffsetMode = 1;
        v.OffsetFromFocus = PainterHasFocus() ? 1 : 0;
        v.OffsetTime = v.CursorTime + v.TimeGridStep;
        EnsureTimeVisible(v.OffsetTime);
        UpdateViewport();
    } else if (action == c.actionSetYAxisRange) {
        // The action is connected to each handler, so this keeps all but the focused pane from
        // opening a dialog. A result of (0, 0) means cancelled, hence a typed range of 0 to 0 has
        // no effect.
        if (!PainterHasFocus()) return;
        const auto [lo, hi] = ShowYAxisRangeDialog();
        if (lo == 0 && hi == 0) return;
        if (c.actionAutoFitHeight) c.actionAutoFitHeight->setChecked(false);
        v.ManualYScale = v.CustomRange = 1;
        v.RangeMin = lo;
        v.RangeMax = hi;
        v.PixelHeight = plotHeight == 0 ? 1.0 : std::fabs(hi - lo) / plotHeight;
        UpdateViewport();
        ScrollTo(static_cast<double>(v.ViewportLeft), lo);
    }
}

std::pair<double, double> CPlotInputHandler::ShowYAxisRangeDialog() {
    auto* dialog = new CInputDialog(Painter);
    const QString name = Painter->objectName();
    if (name == QLatin1String("graphPainterData"))
        dialog->SetLabelText(QStringLiteral("Data Plot"));
    else if (name == QLatin1String("graphPainterPower"))
        dialog->SetLabelText(QStringLiteral("Power Plot"));
    dialog->SetGroupBoxTitle(QStringLiteral("Y-axis range:"));
    dialog->resize(dialog->sizeHint());
    dialog->move(dialog->GetPopupPos());
    double lo = Viewport->ViewportBottom, hi = Viewport->ViewportTop;
    if (!dialog->GetRangeValue(lo, hi)) lo = hi = 0;
    delete dialog;
    return {lo, hi};
}

// Makes the same switch to or from continuous mode as OnUserInputViaControl, but leaves the
// viewport update to the caller. Controls and Viewport must be set.
void CPlotInputHandler::OnDropDownTimeScaleIdxChanged() {
    const int index = Controls->comboBoxTimeScale ? Controls->comboBoxTimeScale->currentIndex() : 0;
    if (Controls->sliderTimeScale) Controls->sliderTimeScale->setVisible(index == kTimeScaleContinuous);
    if (index == kTimeScaleContinuous) SetCustomTimeScale(Viewport->PixelWidth);
}
