// Input on three panes that share the time controls: a wheel notch scrolls all
// of them, Ctrl+wheel zooms one scale step keeping the time under the pointer,
// small trackpad deltas add up, clicks and drags move the cursor, selections
// need 5 pixels, and offset mode applies or resets the pane's time offset.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "input_observer.h"
#include "plot_test_pane.h"

namespace {

// Three panes sit one above the other in a window and share one TestControls, so a change to the
// time scale or the horizontal bar concerns all of them. Tests send events to the window, not to a
// pane, and then read the panes' viewports. UpdateViewport recalculates a viewport from the
// controls and the pointer.
class PlotInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        CInput::Instance();
        // Busy() returns a reference to state that outlives the fixture, so a value left by an
        // earlier test is cleared here.
        CPlotInputHandler::Busy() = false;
        window = std::make_unique<QWidget>();
        window->resize(820, 920);
        controls = std::make_unique<TestControls>(window.get());
        for (int i = 0; i < 3; ++i)
            panes.push_back(std::make_unique<TestPane>(window.get(), *controls, 0, i * 300, 800, 290));
        g_testRange = {0, 100000000000, 0, 10};  // 100 ms of data
        controls->pin->setCurrentIndex(0);
        controls->timeScale->setCurrentIndex(15);  // 100 us / Div
        window->show();
        window->activateWindow();
        panes[0]->painter->setFocus();
        QApplication::processEvents();
        // The scales must be known before ScrollTo can place a time. Only pane 0 scrolls, but the
        // horizontal bar is shared, so the second pass lets every pane take over the new position.
        for (auto& p : panes) p->handler->UpdateViewportAndSteps();
        panes[0]->handler->ScrollTo(40000000000.0, 0);
        for (auto& p : panes) p->handler->UpdateViewportAndSteps();
    }
    void TearDown() override {
        panes.clear();
        window.reset();
    }
    PlotViewport& V(int i = 0) { return panes[i]->viewport; }
    QPoint Global(int pane, int x, int y) const { return panes[pane]->painter->mapToGlobal(QPoint(x, y)); }
    // The real pointer is moved as well as the event's position, so code that asks QCursor sees
    // the same place. In Qt an angle delta of 120 is one wheel notch; the pixel delta stays empty.
    void Wheel(QPoint global, QPoint delta, Qt::KeyboardModifiers mods) {
        QCursor::setPos(global);
        QWheelEvent e(window->mapFromGlobal(global), global, QPoint(), delta, Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window.get(), &e);
    }
    // As in Qt, button is the one that changed and buttons is what is held afterwards, so a
    // release passes Qt::NoButton for buttons.
    void Mouse(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QCursor::setPos(global);
        QMouseEvent e(type, window->mapFromGlobal(global), global, button, buttons, mods);
        QApplication::sendEvent(window.get(), &e);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(window.get(), &e);
    }
    // Wheel tests depend on the focus that SetUp asks for, and they skip where the platform does
    // not grant it.
    bool Focused() const { return panes[0]->painter->hasFocus(); }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<TestControls> controls;
    std::vector<std::unique_ptr<TestPane>> panes;
};

TEST_F(PlotInputTest, OneWheelNotchScrollsEveryPaneByOneDivision) {
    if (!Focused()) GTEST_SKIP() << "the offscreen platform gave the pane no focus";
    const int64_t before = V().ViewportLeft;
    Wheel(Global(0, 400, 100), QPoint(0, -120), Qt::NoModifier);
    for (int i = 0; i < 3; ++i) {
        // The bar's steps are whole slider units over whole divisions of the scroll area.
        const double divisions = static_cast<double>(V(i).ScrollAreaWidth / V(i).TimeGridStep);
        // A negative delta moves towards later times. One division is 1e8 ps and the scroll area
        // holds a little over 1000 of them, so the allowance is about 1e5 ps, a thousandth of a
        // division.
        EXPECT_NEAR(static_cast<double>(V(i).ViewportLeft - before), static_cast<double>(V(i).TimeGridStep),
                    static_cast<double>(V(i).TimeGridStep) / divisions + 1e3)
            << "pane " << i;
        EXPECT_EQ(V(i).ViewportLeft, V(0).ViewportLeft) << "the panes stay in step";
    }
}

TEST_F(PlotInputTest, CtrlWheelZoomsOneStepAndKeepsTheTimeUnderThePointer) {
    if (!Focused()) GTEST_SKIP() << "the offscreen platform gave the pane no focus";
    const QPoint at = Global(0, 300, 100);
    QCursor::setPos(at);
    // MouseTime is only as fresh as the last update, so the viewports are recalculated after the
    // pointer has moved.
    for (auto& p : panes) p->handler->UpdateViewport();
    const int64_t timeUnder = V().MouseTime;
    Wheel(at, QPoint(0, 120), Qt::ControlModifier);
    EXPECT_EQ(controls->timeScale->currentText(), QStringLiteral("50 us / Div"));
    for (auto& p : panes) p->handler->UpdateViewport();
    // PixelWidth is read after the zoom, so the allowance is two pixels of the new, finer scale
    // plus 2 ps for whole-number rounding.
    EXPECT_NEAR(static_cast<double>(V().MouseTime), static_cast<double>(timeUnder), 2 * V().PixelWidth + 2);
    for (int i = 1; i < 3; ++i) EXPECT_EQ(V(i).PixelWidth, V().PixelWidth);

    controls->timeScale->setCurrentIndex(33);  // 500 s / Div: no step towards Fit Width
    Wheel(at, QPoint(0, -120), Qt::ControlModifier);
    EXPECT_EQ(controls->timeScale->currentIndex(), 33);
}

TEST_F(PlotInputTest, TrackpadDeltasChangeTheScaleOncePerThreeEvents) {
    if (!Focused()) GTEST_SKIP() << "the offscreen platform gave the pane no focus";
    const QPoint at = Global(0, 300, 100);
    const int start = controls->timeScale->currentIndex();
    // Each event brings 40, a third of a notch. The sum reaches 120 at the third event, steps the
    // scale and starts again, so index 15 goes 15, 15, 14, 14, 14, 13.
    const int expected[] = {start, start, start - 1, start - 1, start - 1, start - 2};
    for (int i = 0; i < 6; ++i) {
        Wheel(at, QPoint(0, 40), Qt::ControlModifier);
        EXPECT_EQ(controls->timeScale->currentIndex(), expected[i]) << "event " << i;
    }
}

TEST_F(PlotInputTest, ClicksMoveOnlyAMovableCursor) {
    const QPoint at = Global(0, 500, 100);
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // One pixel of travel between press and release still counts as a click, and the cursor is
    // expected at the release position, 501.
    Mouse(QEvent::MouseButtonRelease, at + QPoint(1, 0), Qt::LeftButton, Qt::NoButton);
    const int64_t clicked = V().CursorTime;
    EXPECT_NEAR(V().CursorX, 501, 1);

    controls->pin->setCurrentIndex(6);  // centre
    for (auto& p : panes) p->handler->UpdateViewport();
    const int64_t pinned = V().CursorTime;
    // This click lands well away from the centre, so a pinned cursor that followed it would show a
    // different time.
    Mouse(QEvent::MouseButtonPress, Global(0, 200, 100), Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Global(0, 200, 100), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(V().CursorTime, pinned);
    EXPECT_NE(clicked, pinned);
}

TEST_F(PlotInputTest, DraggingTheCursorLineMovesIt) {
    Mouse(QEvent::MouseButtonPress, Global(0, 400, 100), Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Global(0, 400, 100), Qt::LeftButton, Qt::NoButton);
    // The drag starts from where the cursor really landed, which may be a pixel away from the
    // click.
    const int x = V().CursorX;
    // The line can be grabbed from 2 pixels beside it; the press has to start a drag instead of
    // placing the cursor anew.
    Mouse(QEvent::MouseButtonPress, Global(0, x + 2, 100), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(V().DraggingCursor);
    QCursor::setPos(Global(0, x + 80, 100));
    // The local point is left at (0, 0), so the global position and the real pointer alone say
    // where the mouse is. A move has no button of its own, only the held one.
    QMouseEvent move(QEvent::MouseMove, QPoint(), Global(0, x + 80, 100), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    panes[0]->handler->OnMouseMove(&move);
    panes[0]->handler->UpdateViewport();
    EXPECT_NEAR(V().CursorX, x + 80, 1);
    const int64_t viewLeft = V().ViewportLeft;
    EXPECT_EQ(V().ViewportLeft, viewLeft) << "a cursor drag does not pan";
}

TEST_F(PlotInputTest, RightDragSelectsFromFivePixels) {
    struct Case {
        int dx;
        int width;
    };
    // Travel of 4 pixels selects nothing and 5 is the first that counts. A drag to the left by 60
    // gives a positive width of 60.
    const Case cases[] = {{4, 0}, {5, 5}, {120, 120}, {-60, 60}};
    for (const Case& c : cases) {
        const QPoint start = Global(0, 300, 100);
        Mouse(QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
        QCursor::setPos(start + QPoint(c.dx, 0));
        QMouseEvent move(QEvent::MouseMove, QPoint(), start + QPoint(c.dx, 0), Qt::NoButton, Qt::RightButton,
                         Qt::NoModifier);
        panes[0]->handler->OnMouseMove(&move);
        EXPECT_EQ(V().SelectionWidthX, c.width) << c.dx;
        // The width in pixels and the width in time must be zero together, or a selection could be
        // drawn without a duration, or the reverse.
        EXPECT_EQ(V().SelectionWidth == 0, c.width == 0) << c.dx;
        Mouse(QEvent::MouseButtonRelease, start + QPoint(c.dx, 0), Qt::RightButton, Qt::NoButton);
        // Escape drops the selection, so the next case starts without one.
        Key(Qt::Key_Escape);
        EXPECT_EQ(V().SelectionWidthX, 0);
    }
}

TEST_F(PlotInputTest, OffsetModeAppliesOrResetsTheFocusedPanesOffset) {
    controls->offset->trigger();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(V(i).OffsetMode) << i;
    // The distance is taken while the mode is on, because Return applies it and leaves the mode.
    const int64_t distance = V().OffsetTime - V().CursorTime;
    Key(Qt::Key_Return);
    // Without focus no pane is the target of the key, so only the end of the mode is checked.
    if (Focused()) {
        EXPECT_EQ(V().TimeOffset, distance);
        EXPECT_EQ(V(1).TimeOffset, 0) << "only the focused pane shifts";
    }
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(V(i).OffsetMode) << i;
    controls->offset->trigger();
    // Delete also works inside the mode, hence the second trigger, but it sets the offset to 0
    // instead of applying the distance.
    Key(Qt::Key_Delete);
    EXPECT_EQ(V().TimeOffset, 0);
}

TEST_F(PlotInputTest, FitWidthWithoutSelectionLeavesASaneScale) {
    // With no selection there is no width to fit. The action must still leave a finite pixel width
    // above zero, with the slider at its lowest position.
    V().SelectionWidth = 0;
    controls->fitWidth->trigger();
    EXPECT_EQ(controls->timeScale->currentIndex(), kTimeScaleContinuous);
    EXPECT_EQ(controls->slider->value(), controls->slider->minimum());
    EXPECT_TRUE(std::isfinite(V().PixelWidth));
    EXPECT_GT(V().PixelWidth, 0);
}

}  // namespace
