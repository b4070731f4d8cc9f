// The viewport arithmetic on a fixed 800 x 300 pane with a pinned font: scales,
// scroll areas, fit width, the pinned cursor, keeping a time visible, keeping the
// view when the data grows, and the time texts (checked against `date -u`).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>
#include <cmath>

#include "kelvo_test_support.h"
#include "plot_test_pane.h"

namespace {

// One pane of fixed size. A test sets g_testRange and the combo boxes, calls UpdateViewport to
// turn them into numbers, and reads the result through V(). Scrolling and cursor moves need an
// update before them, for the current scale, and one after them, for the result.
class PlotViewportTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(820, 320);
        controls = std::make_unique<TestControls>(window.get());
        pane = std::make_unique<TestPane>(window.get(), *controls, 0, 0, 800, 300);
        // The range is global, so the one left by the previous test is replaced with an empty
        // range.
        g_testRange = {};
        controls->pin->setCurrentIndex(0);  // cursor movable
    }
    // Eight character widths at the left are not part of the plot, so a cursor position in pixels
    // starts from that margin.
    int PlotWidth() const { return 800 - 8 * pane->painter->GetCharWidth(); }
    // A division is 18 digits wide: with 7 pixel digits that is 126 pixels.
    double Division() const { return 18.0 * CPlotInputHandler::DigitWidth(); }
    PlotViewport& V() { return pane->viewport; }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<TestControls> controls;
    std::unique_ptr<TestPane> pane;
};

TEST(PlotTimeScale, TableTextsAndSteps) {
    const QStringList texts = PlotTimeScaleTexts();
    ASSERT_EQ(texts.size(), kTimeScaleCount);
    struct Case {
        int index;
        const char* text;
        int64_t step;
    };
    // Steps are in picoseconds, three to a decade up to 10 s at index 30, after which the next
    // entry is 100 s. Fit Width, Continuous and an index outside the table have no fixed step and
    // give 0.
    const Case cases[] = {{0, "1 ns / Div", 1000},
                          {8, "500 ns / Div", 500000},
                          {9, "1 us / Div", 1000000},
                          {18, "1 ms / Div", 1000000000},
                          {27, "1 s / Div", 1000000000000},
                          {29, "5 s / Div", 5000000000000},
                          {30, "10 s / Div", 10000000000000},
                          {31, "100 s / Div", 100000000000000},
                          {33, "500 s / Div", 500000000000000},
                          {34, "Fit Width", 0},
                          {35, "Continuous", 0},
                          {-1, nullptr, 0}};
    for (const Case& c : cases) {
        // The case with index -1 has no text, and the list must not be read there.
        if (c.text) EXPECT_EQ(texts[c.index], QString::fromLatin1(c.text));
        EXPECT_EQ(PlotTimeScaleStep(c.index), c.step) << c.index;
    }
    const QStringList pins = PlotPinCursorTexts();
    ASSERT_EQ(pins.size(), 11);
    EXPECT_EQ(pins[6], QStringLiteral("Cursor at center"));
    EXPECT_EQ(pins[3], QStringLiteral("Cursor at 20 %"));
    // Index 0 leaves the cursor free, shown as -1. From 1 to 10 the percentage is (index - 1) *
    // 10, so 6 gives 50; indexes outside the list count as free.
    const int percents[][2] = {{0, -1}, {1, 0}, {2, 10}, {6, 50}, {10, 90}, {11, -1}, {-3, -1}};
    for (const auto& p : percents) EXPECT_EQ(PlotPinPercent(p[0]), p[1]) << p[0];
}

TEST_F(PlotViewportTest, FixedScalesGiveTheirWidthsAndScrollAreas) {
    struct Case {
        int index;
        int64_t left, right;
    };
    // The ranges cover data that starts at zero, after it and before it, and a single picosecond
    // under a very coarse scale.
    const Case cases[] = {{12, 0, 1000000000}, {3, 5000, 90000000}, {18, -2000000000, 7000000000}, {30, 0, 1}};
    for (const Case& c : cases) {
        g_testRange = {c.left, c.right, -4, 12};
        controls->timeScale->setCurrentIndex(c.index);
        pane->handler->UpdateViewport();
        // Time per pixel is the step over the division width: 10 us at index 12 is 1e7 ps, and
        // over 126 pixels about 79365 ps.
        const double pw = static_cast<double>(PlotTimeScaleStep(c.index)) / Division();
        EXPECT_DOUBLE_EQ(V().PixelWidth, pw) << c.index;
        EXPECT_EQ(V().ViewportWidth, static_cast<int64_t>(PlotWidth() * pw)) << c.index;
        EXPECT_EQ(V().DataWidth, c.right - c.left);
        // The area starts one view width before the data, so a view at its left end stops exactly
        // where the data begins.
        EXPECT_EQ(V().ScrollAreaLeft, c.left - V().ViewportWidth);
        EXPECT_EQ(V().ScrollAreaRight, c.right);
        EXPECT_EQ(V().TimeGridStep, PlotTimeScaleStep(c.index));
        EXPECT_EQ(V().ViewportRight, V().ViewportLeft + V().ViewportWidth);
        EXPECT_DOUBLE_EQ(V().ViewportTop, V().ViewportBottom + V().ViewportHeight);
        EXPECT_GE(V().ScrollAreaHeight, 0);
    }
}

TEST_F(PlotViewportTest, FitWidthSpreadsTheDataOverThePlot) {
    g_testRange = {1000, 1000 + 123456789012, 0, 1};
    controls->timeScale->setCurrentIndex(kTimeScaleFitWidth);
    pane->handler->UpdateViewport();
    // Ten pixels of the plot stay free. With a 7 pixel character the plot is 744 wide and n is
    // 734, which gives 168197260 ps per pixel after whole-number division.
    const int64_t n = PlotWidth() - 10;
    EXPECT_DOUBLE_EQ(V().PixelWidth, static_cast<double>(123456789012 / n));
    // The grid step is the 1-2-5 step at or below two divisions.
    const double x = 2 * Division() * V().PixelWidth;
    const int64_t step = V().TimeGridStep;
    // Removing the trailing zeros leaves the leading digit, so 20000000000 becomes 2.
    int64_t mantissa = step;
    while (mantissa % 10 == 0) mantissa /= 10;
    EXPECT_TRUE(mantissa == 1 || mantissa == 2 || mantissa == 5) << step;
    EXPECT_LE(static_cast<double>(step), x);
    // The widest gap in a 1-2-5 series is from 2 to 5, a factor of 2.5. For x near 4.24e10 the
    // step is 2e10, and 5e10 is already above x.
    EXPECT_GT(static_cast<double>(step) * 2.5, x);

    // An empty range must give a zero pixel width, and the scroll area then shrinks to a single
    // point.
    g_testRange = {0, 0, 0, 1};  // no data
    pane->handler->UpdateViewport();
    EXPECT_EQ(V().DataWidth, 0);
    EXPECT_EQ(V().PixelWidth, 0);
    EXPECT_EQ(V().ScrollAreaLeft, V().DataRight);
}

TEST_F(PlotViewportTest, PinnedCursorStaysAtItsPercentageAndMoveScrolls) {
    g_testRange = {0, 100000000000, 0, 1};
    controls->timeScale->setCurrentIndex(15);  // 100 us / Div
    controls->pin->setCurrentIndex(6);         // centre
    pane->handler->UpdateViewport();
    pane->handler->ScrollTo(20000000000.0, 0);
    pane->handler->UpdateViewport();
    EXPECT_EQ(V().PinPercent, 50);
    EXPECT_NEAR(V().CursorX, 8 * pane->painter->GetCharWidth() + PlotWidth() / 2, 1);
    // The cursor cannot leave its place at 50 percent, so reaching 60 ms from a view near 20 ms
    // means scrolling the view.
    pane->handler->MoveCursorTo(60000000000);
    pane->handler->UpdateViewport();
    EXPECT_NEAR(static_cast<double>(V().CursorTime), 60000000000.0, 2 * V().PixelWidth + 1)
        << "a pinned cursor scrolls the view to the time";
    EXPECT_NEAR(V().CursorX, 8 * pane->painter->GetCharWidth() + PlotWidth() / 2, 1);
}

TEST_F(PlotViewportTest, EnsureTimeVisibleScrollsNearEdgesAndCentresFarTimes) {
    g_testRange = {0, 100000000000, 0, 1};
    controls->timeScale->setCurrentIndex(15);
    pane->handler->UpdateViewport();
    pane->handler->ScrollTo(40000000000.0, 0);
    pane->handler->UpdateViewport();
    const int64_t left = V().ViewportLeft, width = V().ViewportWidth, step = V().TimeGridStep;
    // The bar moves in whole units, so a position can be off by the time of one unit, plus 1 ps
    // for truncation.
    const double unit = V().TimePerScrollUnit + 1;
    struct Case {
        int64_t time;
        int64_t expectLeft;
    };
    // With a division of 1e8 ps, a time half a division inside the right edge moves the view right
    // by 5e7 ps, leaving a full division beyond it. The left edge mirrors this.
    const Case cases[] = {
        {left + width / 2, left},                               // in the middle: nothing
        {left + width - step / 2, left + width - step / 2 + step - width},  // near the right edge: one division inside
        {left + step / 2, left + step / 2 - step},              // near the left edge
        {left + 3 * width, left + 3 * width - width / 2},       // far away: centred
    };
    for (const Case& c : cases) {
        // Each case starts from the same view, otherwise the scroll of the case before would shift
        // its result.
        pane->handler->ScrollTo(static_cast<double>(left), 0);
        pane->handler->UpdateViewport();
        pane->handler->EnsureTimeVisible(c.time);
        pane->handler->UpdateViewport();
        EXPECT_NEAR(static_cast<double>(V().ViewportLeft), static_cast<double>(c.expectLeft), unit) << c.time;
    }
}

TEST_F(PlotViewportTest, GrowingDataKeepsTheVisiblePart) {
    g_testRange = {0, 10000000000, 0, 1};
    controls->timeScale->setCurrentIndex(15);
    pane->handler->UpdateViewport();
    pane->handler->ScrollTo(3000000000.0, 0);
    pane->handler->UpdateViewport();
    // The distance is measured from the start of the scroll area, which does not move here because
    // the data still starts at 0 and the scale is unchanged.
    const int64_t before = V().ViewportLeft - V().ScrollAreaLeft;
    // The area grows from about 10 ms to 25 ms. A bar left at the same fraction would jump from 3
    // ms to roughly 8 ms, so its position has to be recalculated.
    g_testRange.right = 25000000000;
    pane->handler->UpdateViewport();
    EXPECT_NEAR(static_cast<double>(V().ViewportLeft - V().ScrollAreaLeft), static_cast<double>(before),
                V().TimePerScrollUnit + 1);
}

TEST_F(PlotViewportTest, ManualScaleGridFollowsTheStep) {
    g_testRange = {0, 1000000, 0, 1000};
    V().ManualYScale = 1;
    // PixelHeight is the value covered by one pixel, so a grid step of 200 is 200 / 3, about 66.7
    // pixels.
    V().PixelHeight = 3.0;
    pane->handler->UpdateViewport();
    EXPECT_DOUBLE_EQ(V().ValueGridStep, 200.0);
    EXPECT_DOUBLE_EQ(V().ValueGridPixels, 200.0 / 3.0);
    // PixelHeight was set by hand only for the manual scale; with that off, the spacing no longer
    // follows it.
    V().ManualYScale = 0;
    pane->handler->UpdateViewport();
    EXPECT_DOUBLE_EQ(V().ValueGridPixels, 75.0);
}

TEST_F(PlotViewportTest, ZeroWidthFitPlacesTheSliderAtItsMinimum) {
    // The argument is picoseconds per pixel. Zero has no place on the slider, so it is held at the
    // lower end.
    pane->handler->SetCustomTimeScale(0.0);
    EXPECT_EQ(controls->timeScale->currentIndex(), kTimeScaleContinuous);
    EXPECT_EQ(controls->slider->value(), controls->slider->minimum());
    // Dividing by the division width makes one division exactly 1e6 ps; the expected slider
    // position is about 2389 of 10000.
    pane->handler->SetCustomTimeScale(1e6 / Division());  // 1 us per division
    EXPECT_NEAR(controls->slider->value(), 10000 * 3 / 12.556, 1);
}

TEST(PlotTimeText, SignsAndGroups) {
    struct Case {
        int64_t time;
        bool fine, spaced;
        const char* text;
    };
    // Digits beyond the last group are cut, not rounded: 1500000 ps is 1.5 us and shows as 000 001
    // unless fine adds the nanosecond group. Zero takes a plus sign, and negative times use the
    // true minus character U+2212.
    const Case cases[] = {
        {0, false, true, "+0.000 000 s"},
        {1500000, false, true, "+0.000 001 s"},
        {1500000, true, true, "+0.000 001 500 s"},
        {-2500000000, false, true, "\u22120.002 500 s"},
        {-2500000000, false, false, "\u22120.002500 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTimeText(c.time, c.fine, c.spaced), QString::fromUtf8(c.text)) << c.time;
    // A label is the grid index times the step, in a unit that suits the size: -3 * 500000 ps is
    // -1.5 us. The minus here is the plain ASCII one.
    EXPECT_EQ(PlotAxisLabel(-3, 500000), QStringLiteral("-1.5 us"));
    EXPECT_EQ(PlotAxisLabel(5, 1000000), QStringLiteral("+5 us"));
    EXPECT_EQ(PlotAxisLabel(2, 500000000000), QStringLiteral("+1 s"));
}

TEST(PlotTimeText, HoursAndMinutesAgreeWithDate) {
    const std::string date = "/usr/bin/date";
    KELVO_REQUIRE_PEER(date);
    // These sit at the points where the layout changes: 3599 is 59:59, 3723 is 1:02:03, and 86399
    // is the last second before date would wrap to a new day.
    const int64_t seconds[] = {61, 3599, 3723, 86399, 45296};
    for (int64_t s : seconds) {
        const int64_t ps = s * 1000000000000LL + 456789000000LL;
        const QString text = FormatTimeText(ps, false, true);
        // Seconds since the epoch in UTC read as a duration while they stay below one day. The
        // hour appears only from 3600 on and has no leading zero.
        const auto r = kelvo::test::RunTool({date, "-u", "-d", "@" + std::to_string(s), s >= 3600 ? "+%-H:%M:%S" : "+%M:%S"});
        ASSERT_EQ(r.exitCode, 0);
        // date prints whole seconds and a line break, so the output is trimmed and the fixed
        // fraction added by hand.
        const QString expected = QStringLiteral("+") + QString::fromStdString(r.out).trimmed() + QStringLiteral(".456 789 s");
        EXPECT_EQ(text, expected) << s;
    }
}

}  // namespace
