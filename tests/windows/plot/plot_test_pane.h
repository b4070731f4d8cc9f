/*
 * Builds the widgets and records that a plot handler needs, without the real window around them. A
 * test creates one TestControls, then one or more TestPane objects that copy its pointers and add
 * their own painter, vertical bar and viewport. The handler asks TestRangeFn for the data limits,
 * which come from g_testRange, and writes its results into the pane's viewport, where the tests
 * read them.
 */
#pragma once
// A plot pane as a window builds it, for offscreen tests: a painter of fixed size
// with a pinned font, the shared controls and a handler over a data range that
// the test sets.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QWidget>
#include <memory>

#include "graph_painter.h"
#include "long_range_scroll_bar.h"
#include "plot_input_handler.h"
#include "plot_viewport.h"

struct TestDataRange {
    int64_t left = 0, right = 0;
    double bottom = 0, top = 1;
};

// TestRangeFn has no context argument, so the range is global: it serves all panes and keeps its
// value from one test to the next unless it is set again.
inline TestDataRange g_testRange;

// left and right carry the request in and the answer out. The widest request, INT64_MIN + 1 to
// INT64_MAX, returns the whole data range; others are cut to it, so -500 to 300 over data from 0
// to 1000 becomes 0 to 300. Equal value limits are spread by 1 to avoid a zero height.
inline void TestRangeFn(int64_t* left, int64_t* right, double* valueMin, double* valueMax, int64_t* start) {
    const bool unbounded = *left == INT64_MIN + 1 && *right == INT64_MAX;
    if (unbounded) {
        *left = g_testRange.left;
        *right = g_testRange.right;
    } else {
        *left = qMax(*left, g_testRange.left);
        *right = qMin(*right, g_testRange.right);
    }
    *valueMin = g_testRange.bottom;
    *valueMax = g_testRange.top != g_testRange.bottom ? g_testRange.top : g_testRange.bottom + 1;
    if (start) *start = 0;
}

// The widgets belong to the window passed in, and these plain pointers are valid only as long as
// it lives.
struct TestControls {
    explicit TestControls(QWidget* window) {
        timeScale = new QComboBox(window);
        timeScale->addItems(PlotTimeScaleTexts());
        pin = new QComboBox(window);
        pin->addItems(PlotPinCursorTexts());
        slider = new QSlider(Qt::Horizontal, window);
        slider->setRange(0, 10000);
        slider->hide();
        scrollX = new CLongRangeScrollBar(window);
        scrollX->setOrientation(Qt::Horizontal);
        scrollX->InitRange();
        scrollX->SetValue(0);
        fitWidth = new QAction(window);
        fitHeight = new QAction(window);
        goToCursor = new QAction(window);
        goToTime = new QAction(window);
        autoFit = new QAction(window);
        // Qt gives a checked state no effect on an action that is not checkable, so this comes
        // first.
        autoFit->setCheckable(true);
        autoFit->setChecked(true);
        offset = new QAction(window);
    }
    // Only the vertical bar differs between panes; the rest of the record points to the same
    // widgets.
    PlotControls For(CLongRangeScrollBar* scrollY) const {
        PlotControls c;
        c.comboBoxTimeScale = timeScale;
        c.comboBoxPinCursor = pin;
        c.sliderTimeScale = slider;
        c.scrollBarX = scrollX;
        c.scrollBarY = scrollY;
        c.actionFitWidth = fitWidth;
        c.actionFitHeight = fitHeight;
        c.actionGoToCursor = goToCursor;
        c.actionGoToTime = goToTime;
        c.actionAutoFitHeight = autoFit;
        c.actionSetOffsetToCode = offset;
        return c;
    }
    QComboBox* timeScale;
    QComboBox* pin;
    QSlider* slider;
    CLongRangeScrollBar* scrollX;
    QAction *fitWidth, *fitHeight, *goToCursor, *goToTime, *autoFit, *offset;
};

// One pane: painter, vertical bar, viewport, controls record and handler.
struct TestPane {
    // The painter and handler receive the addresses of viewport and controls, so a pane must stay
    // where it was built; the fixtures hold it through unique_ptr.
    TestPane(QWidget* window, const TestControls& shared, int x, int y, int w, int h, bool graph = false) {
        painter = graph ? new CGraphPainter(window) : new CPlotPainter(window);
        painter->setObjectName(graph ? QStringLiteral("graphPainterData") : QStringLiteral("plotPainter"));
        painter->setGeometry(x, y, w, h);
        painter->setFocusPolicy(Qt::StrongFocus);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        // A fixed pixel size keeps the character width, and with it the plot width, independent of
        // the desktop font.
        font.setPixelSize(12);
        painter->SetViewport(&viewport);
        painter->SetFont(font);
        scrollY = new CLongRangeScrollBar(window);
        scrollY->InitRange();
        scrollY->SetValue(0);
        controls = shared.For(scrollY);
        handler = new CPlotInputHandler(window);
        handler->SetViewport(&viewport);
        handler->SetControls(&controls);
        handler->SetDataRange(TestRangeFn);
        handler->SetPainter(painter);
    }
    CPlotPainter* painter;
    CLongRangeScrollBar* scrollY;
    PlotViewport viewport;
    PlotControls controls;
    CPlotInputHandler* handler;
};
