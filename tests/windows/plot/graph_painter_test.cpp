// The graph pane drawn offscreen: a constant curve is one flat line, a square
// wave denser than the pixels fills each column from low to high, a lone
// sample is a stub, the zero line shows only with room on both sides, and the
// value-axis numbers and label spreading follow their rules.
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "plot_test_pane.h"

namespace {

// Renders a real graph pane offscreen from the samples in this vector and compares the grabbed
// pixels with exact curve and line colours. The painter reaches the samples through plain
// functions without a context argument, so the samples and their spacing are globals. A curve test
// fills the vector first, then announces the samples, sets the scale and grabs the image; pixel
// positions are mapped only after that, because they depend on the viewport. Number formatting and
// label spreading are checked without drawing.
std::vector<double> g_samples;
// SetUp leaves this spacing alone, so a test that changes it has to put it back.
int64_t g_step = 1000;

uint64_t PainterCount() { return g_samples.size(); }
uint64_t PainterCapacity() { return 1u << 30; }
uint64_t PainterTime(uint64_t i) { return i * g_step; }
double PainterValue(uint32_t, uint64_t i) { return i < g_samples.size() ? g_samples[i] : 0.0; }
// Rounds down to the sample at or before t and clamps past the end: with five samples 1000 apart,
// 2500 gives 2 and 9000 gives 4. A negative time or an empty source gives -1.
int64_t PainterIndex(int64_t t) {
    if (t < 0 || g_samples.empty()) return -1;
    return std::min<int64_t>(t / g_step, static_cast<int64_t>(g_samples.size()) - 1);
}

class GraphPainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        GraphSignalCount[0] = 0;
        GraphSourceOps[0] = {PainterCount, PainterCapacity, PainterTime, PainterValue, PainterIndex, nullptr};
        window = std::make_unique<QWidget>();
        window->resize(820, 320);
        controls = std::make_unique<TestControls>(window.get());
        pane = std::make_unique<TestPane>(window.get(), *controls, 0, 0, 800, 300, true);
        controls->pin->setCurrentIndex(0);
        graph = static_cast<CGraphPainter*>(pane->painter);
        graph->GraphId = 0;
        g_samples.clear();
    }
    void TearDown() override {
        // These globals outlive the fixture. TearDown runs before the members are destroyed, so
        // the pane goes away with an empty source table.
        GraphSourceOps[0] = GRAPH_SOURCE_OPS();
        GraphSignalCount[0] = 0;
    }
    // Feeds the samples, fits the data into the pane and draws it.
    QImage Draw(double bottom, double top) {
        // Adds a curve on each call, so a second Draw in one test needs GraphSignalCount[0] set to
        // 0 first for Signal(0) to be the new curve.
        graph->AddSignal(QStringLiteral("x"), 0, 0, 4, 1, QString());
        graph->Signal(0).AddSamples(0, static_cast<uint32_t>(g_samples.size()));
        g_testRange = {0, static_cast<int64_t>(g_samples.size()) * g_step, bottom, top};
        controls->timeScale->setCurrentIndex(kTimeScaleFitWidth);
        pane->handler->UpdateViewportAndSteps();
        pane->handler->ScrollTo(0, bottom);
        pane->handler->UpdateViewportAndSteps();
        QCursor::setPos(-5000, -5000);  // no mouse line, no value labels
        // RGB32 pixels are opaque, as is QColor::rgb(), so colours can be compared as whole
        // values.
        return graph->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Rows in column x that hold the curve's colour.
    static std::set<int> CurveRows(const QImage& image, int x) {
        std::set<int> rows;
        const QRgb colour = DefaultGraphColor(0).rgb();
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) == colour) rows.insert(y);
        return rows;
    }
    int PlotLeft() const { return 8 * graph->GetCharWidth(); }

    // Members are destroyed in reverse order: the pane and the controls go before the window they
    // were given.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<TestControls> controls;
    std::unique_ptr<TestPane> pane;
    CGraphPainter* graph = nullptr;
};

TEST_F(GraphPainterTest, ConstantCurveIsOneFlatLine) {
    g_samples.assign(5000, 3.0);
    const QImage image = Draw(0, 10);
    std::set<int> allRows;
    int columns = 0;
    for (int x = PlotLeft() + 1; x < 790; ++x) {
        const std::set<int> rows = CurveRows(image, x);
        if (rows.empty()) continue;
        ++columns;
        allRows.insert(rows.begin(), rows.end());
    }
    // Empty columns are skipped above, so this bound keeps a curve drawn in just a few columns
    // from passing.
    EXPECT_GT(columns, 600);
    EXPECT_EQ(allRows.size(), 1u) << "no vertical bars on a constant curve";
}

TEST_F(GraphPainterTest, DenseSquareWaveFillsEachColumnFromLowToHigh) {
    // Three samples at 1.0, then three at 8.0. With 100000 samples across at most 800 pixels, a
    // column covers at least 125 samples, about 20 full periods, and so meets both levels.
    for (int i = 0; i < 100000; ++i) g_samples.push_back((i / 3) % 2 ? 8.0 : 1.0);
    const QImage image = Draw(0, 10);
    const QPointF low = graph->MapToPixel(0, 1.0), high = graph->MapToPixel(0, 8.0);
    int filled = 0, checked = 0;
    for (int x = PlotLeft() + 5; x < 780; x += 7) {
        const std::set<int> rows = CurveRows(image, x);
        ++checked;
        if (!rows.empty() && *rows.begin() <= static_cast<int>(high.y()) + 1 && *rows.rbegin() >= static_cast<int>(low.y()) - 1)
            ++filled;
    }
    EXPECT_EQ(filled, checked);
}

TEST_F(GraphPainterTest, OneSampleIsAStubOfAHundredNanoseconds) {
    g_samples = {4.0};
    g_step = 1000;
    // The sample is already in the source here, so AddSignal takes it in and no AddSamples call
    // follows.
    graph->AddSignal(QStringLiteral("x"), 0, 0, 4, 1, QString());
    g_testRange = {0, 1000, 0, 10};
    controls->timeScale->setCurrentIndex(kTimeScaleContinuous);
    pane->handler->SetCustomTimeScale(1000.0);  // 1 ns per pixel
    pane->handler->UpdateViewportAndSteps();
    pane->handler->ScrollTo(0, 0);
    pane->handler->UpdateViewportAndSteps();
    QCursor::setPos(-5000, -5000);
    const QImage image = graph->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPointF start = graph->MapToPixel(0, 4.0);
    const double pw = pane->viewport.PixelWidth;
    // 100 ns is 100000 ps; at 1000 ps per pixel the stub is 100 pixels long.
    const int length = static_cast<int>(100000 / pw);
    int drawn = 0;
    for (int x = static_cast<int>(start.x()); x < static_cast<int>(start.x()) + length && x < 800; ++x)
        if (CurveRows(image, x).count(static_cast<int>(start.y()))) ++drawn;
    EXPECT_GE(drawn, std::min(length, 800 - static_cast<int>(start.x())) - 2);
    g_step = 1000;
}

TEST_F(GraphPainterTest, ZeroLineNeedsValuesOnBothSides) {
    const QRgb zero = QColor(128, 128, 176).rgb();
    // Two columns must match in the same row, so a single pixel of this colour is not taken for a
    // line.
    auto hasZeroLine = [&](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(400, y) == zero && image.pixel(300, y) == zero) return true;
        return false;
    };
    for (int i = 0; i < 100; ++i) g_samples.push_back(i % 2 ? -5.0 : 5.0);
    EXPECT_TRUE(hasZeroLine(Draw(-6, 6)));
    GraphSignalCount[0] = 0;
    // With the negative samples raised to 0 and the range starting at 0, zero has no room below
    // it.
    for (double& v : g_samples) v = v < 0 ? 0.0 : v;
    EXPECT_FALSE(hasZeroLine(Draw(0, 6)));
}

TEST_F(GraphPainterTest, ValueAxisNumbers) {
    struct Case {
        double step;
        double value;
        const char* text;
    };
    // The step matters as well as the value: 1e-17 at step 0.5 is rounding noise and prints as 0.
    // From 1000 on the k suffix is used, with two decimals unless the thousands are whole.
    const Case cases[] = {{0.5, 0.5, "0.5"}, {0.5, 1.0, "1"}, {0.5, 1.5, "1.5"}, {0.5, 1e-17, "0"},
                          {500, 500, "500"}, {500, 1000, "1k"}, {500, 1500, "1.50k"}, {500, -1500, "-1.50k"},
                          {0.001, 0.0123456, "0.01235"}};
    for (const Case& c : cases) {
        pane->viewport.ValueGridStep = c.step;
        EXPECT_EQ(graph->FormatYValue(c.value), QString::fromLatin1(c.text)) << c.step << " " << c.value;
    }
}

TEST(GraphLabels, SpreadingKeepsTenPixelsBetweenBoxes) {
    struct Case {
        std::vector<int> tops;
        int top, bottom;
        std::vector<int> expectTops;  // in the order of the result
    };
    // QRect::bottom() is top + height - 1, so a box of height 20 that must end at 200 starts at
    // 181. The result runs from the lowest box up: 129 is 10 below the bottom of the box at 100,
    // which is 119.
    const Case cases[] = {
        {{50}, 3, 200, {50}},
        {{-5}, 3, 200, {3}},
        {{195}, 3, 200, {181}},
        // Three boxes of height 20 on one height: lower, middle, upper 10 pixels apart.
        {{100, 100, 100}, 3, 280, {129, 100, 71}},
    };
    for (const Case& c : cases) {
        QList<LABEL_SLOT> list;
        for (size_t i = 0; i < c.tops.size(); ++i) list.append({QRect(0, c.tops[i], 40, 20), static_cast<int>(i)});
        const QList<LABEL_SLOT> out = CGraphPainter::SpreadLabels(list, c.top, c.bottom);
        ASSERT_EQ(out.size(), static_cast<qsizetype>(c.expectTops.size()));
        for (size_t i = 0; i < c.expectTops.size(); ++i) EXPECT_EQ(out[i].Rect.top(), c.expectTops[i]) << i;
        for (int i = 1; i < out.size(); ++i) EXPECT_GE(out[i - 1].Rect.top() - out[i].Rect.bottom(), 10);
    }
}

}  // namespace
