// The curves' summaries and statistics over a source held by the test: block
// building, dropping at the capacity, range extremes (against Python on a
// 10,000,000-sample random walk), statistics, colours and units.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "graph_painter.h"
#include "kelvo_test_support.h"

namespace {

// Feeds curves from a global vector through plain source functions and checks the summaries and
// statistics they build, without drawing anything. A test changes the vector first and then calls
// AddSamples with the index and count of the new samples, since the curve reads the values back
// through the source. Samples already present when a curve is added are summarised by AddSignal
// itself, so most tests add the curve while the vector is still empty. SetUp restores the vector,
// capacity and period for each test.
std::vector<double> g_values;
// No limit by default; only the test that lowers it sees samples dropped.
uint64_t g_capacity = UINT64_MAX;
uint64_t g_period = 1000;  // picoseconds between samples

uint64_t Count() { return g_values.size(); }
uint64_t Capacity() { return g_capacity; }
uint64_t Time(uint64_t i) { return i * g_period; }
// Scales by the handle, so handle 0 gives the stored value and handle 1 twice that. An index past
// the end gives 0.0 instead of reading outside the vector.
double Value(uint32_t handle, uint64_t i) { return i < g_values.size() ? g_values[i] * (handle + 1) : 0.0; }
// The last sample at or before t, clamped to the newest one; -1 for a negative time or an empty
// source. GetMinMax results for times outside the data rest on this rule.
int64_t Index(int64_t t) {
    if (t < 0 || g_values.empty()) return -1;
    return std::min<int64_t>(t / static_cast<int64_t>(g_period), static_cast<int64_t>(g_values.size()) - 1);
}

class GraphSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_values.clear();
        g_capacity = UINT64_MAX;
        g_period = 1000;
        GraphSourceOps[0] = {Count, Capacity, Time, Value, Index, nullptr};
        // Both rows read the same vector, so the power row test differs from the others only in
        // its GraphId and signal arguments.
        GraphSourceOps[1] = GraphSourceOps[0];
        GraphSignalCount[0] = GraphSignalCount[1] = 0;
        pane = std::make_unique<CGraphPainter>();
        pane->GraphId = 0;
    }
    void TearDown() override {
        GraphSourceOps[0] = GraphSourceOps[1] = GRAPH_SOURCE_OPS();
        GraphSignalCount[0] = GraphSignalCount[1] = 0;
    }
    std::vector<std::pair<int, int>> Blocks(const CGraphSignal& s) {
        std::vector<std::pair<int, int>> out;
        for (const SAMPLE_BLOCK& b : s.Blocks) out.push_back({b.First, b.Count});
        return out;
    }
    std::unique_ptr<CGraphPainter> pane;
};

TEST_F(GraphSignalsTest, BlocksAreTheSameFedAtOnceOrOneByOne) {
    pane->AddSignal(QStringLiteral("a"), 0, 0, 4, 1, QString());
    pane->AddSignal(QStringLiteral("b"), 0, 0, 4, 1, QString());
    for (int i = 0; i < 250; ++i) g_values.push_back(i % 7);
    pane->Signal(0).AddSamples(0, 250);
    // The source already holds all 250 values, so only the way they are announced differs between
    // the two curves. A block closes at 100 samples, which leaves 50 in the third.
    for (uint64_t i = 0; i < 250; ++i) pane->Signal(1).AddSamples(i, 1);
    const std::vector<std::pair<int, int>> expected = {{0, 100}, {100, 100}, {200, 50}};
    EXPECT_EQ(Blocks(pane->Signal(0)), expected);
    EXPECT_EQ(Blocks(pane->Signal(1)), expected);
}

TEST_F(GraphSignalsTest, DroppingAtTheCapacityRenumbersAndRebuilds) {
    pane->AddSignal(QStringLiteral("a"), 0, 0, 4, 1, QString());
    g_capacity = 1000;
    for (int i = 0; i < 1000; ++i) g_values.push_back(i);
    pane->Signal(0).AddSamples(0, 1000);
    // The source drops its 50 oldest samples and holds 1000 again.
    g_values.erase(g_values.begin(), g_values.begin() + 50);
    for (int i = 1000; i < 1050; ++i) g_values.push_back(i);
    // The index is in the numbering after the drop: the 50 new samples are 950..999, though their
    // values are 1000..1049.
    pane->Signal(0).AddSamples(950, 50);
    const CGraphSignal& s = pane->Signal(0);
    ASSERT_FALSE(s.Blocks.isEmpty());
    EXPECT_EQ(s.Blocks.first().First, 0);
    EXPECT_EQ(s.Blocks.first().Count, 50) << "the block that started at -50 keeps samples 0..49";
    // After the drop index i holds the value i + 50, so samples 0..49 run from 50 to 99. Extremes
    // kept from the old block would still show 0 as the minimum.
    EXPECT_EQ(s.Blocks.first().Min, 50);
    EXPECT_EQ(s.Blocks.first().Max, 99);
    EXPECT_EQ(s.Blocks[1].First, 50);
    // The blocks must still end exactly at the newest sample after renumbering.
    EXPECT_EQ(s.Blocks.last().First + s.Blocks.last().Count, 1000);
}

TEST_F(GraphSignalsTest, RangeExtremesLeaveOutTheLastIndexInsideABlock) {
    pane->AddSignal(QStringLiteral("a"), 0, 0, 4, 1, QString());
    // The large value sits at the last index, so a range ending at 4000 that wrongly took in its
    // end would return 100 instead of 9.
    g_values = {5, 1, 9, 3, 100};
    pane->Signal(0).AddSamples(0, 5);
    const CGraphSignal& s = pane->Signal(0);
    struct Case {
        int64_t t0, t1;
        double lo, hi;
    };
    const Case cases[] = {
        {0, 3000, 1, 9},      // samples 0..2, the sample at 3 left out
        {1000, 1000, 1, 1},   // one sample
        {2500, 4000, 3, 9},   // 2..3
        {-5, 2000, 0, 0},     // before the first sample
    };
    for (const Case& c : cases) {
        const auto [lo, hi] = s.GetMinMax(c.t0, c.t1);
        EXPECT_EQ(lo, c.lo) << c.t0 << ".." << c.t1;
        EXPECT_EQ(hi, c.hi) << c.t0 << ".." << c.t1;
    }
}

TEST_F(GraphSignalsTest, StatisticsOfChangesGapsAndAverage) {
    pane->AddSignal(QStringLiteral("const"), 0, 0, 4, 1, QString());
    g_values.push_back(7);
    pane->Signal(0).AddSamples(0, 1);
    g_values.push_back(7);
    g_values.push_back(7);
    pane->Signal(0).AddSamples(1, 2);
    // Repeated equal values count as no change, so the number of changes and the largest fall and
    // rise all stay 0.
    EXPECT_EQ(pane->GetSignalStatistic(0, 6), 0);
    EXPECT_EQ(pane->GetSignalStatistic(0, 7), 0);
    EXPECT_EQ(pane->GetSignalStatistic(0, 8), 0);
    EXPECT_DOUBLE_EQ(pane->GetSignalStatistic(0, 5), 7);
    g_values.push_back(10);
    g_values.push_back(4);
    // The step from 7 to 10 falls between two AddSamples calls, so the statistics have to remember
    // the previous value across calls. The samples 7, 7, 7, 10, 4 give two changes, +3 and -6.
    pane->Signal(0).AddSamples(3, 2);
    EXPECT_EQ(pane->GetSignalStatistic(0, 6), 2);
    EXPECT_EQ(pane->GetSignalStatistic(0, 7), -6);
    EXPECT_EQ(pane->GetSignalStatistic(0, 8), 3);
    EXPECT_EQ(pane->GetSignalStatistic(0, 3), 4);
    EXPECT_EQ(pane->GetSignalStatistic(0, 4), 10);
    EXPECT_DOUBLE_EQ(pane->GetSignalStatistic(0, 5), (7 * 3 + 10 + 4) / 5.0);
    EXPECT_EQ(pane->GetSignalStatistic(0, 9), 1000);
    EXPECT_EQ(pane->GetSignalStatistic(0, 0), 5);
    // Five samples 1000 apart span four gaps, hence 4000.
    EXPECT_EQ(pane->GetSignalStatistic(0, 1), 4000);
    EXPECT_EQ(pane->GetSignalStatistic(0, 2), 4);
    EXPECT_EQ(pane->GetSignalStatistic(0, 11), 0);
    EXPECT_EQ(pane->GetSignalStatistic(5, 3), 3.4028234663852886e38) << "outside the row: the default record";
}

TEST_F(GraphSignalsTest, TheFirstCurveAddedLateGetsASummaryButNoStatistics) {
    for (int i = 0; i < 150; ++i) g_values.push_back(i);
    // All 150 samples precede the curve, so AddSignal builds the blocks 0..99 and 100..149. The
    // minimum keeps its start value, the largest float, because no statistics are gathered on this
    // path.
    pane->AddSignal(QStringLiteral("late"), 0, 0, 4, 1, QString());
    EXPECT_EQ(pane->Signal(0).Blocks.size(), 2);
    EXPECT_EQ(pane->GetSignalStatistic(0, 3), 3.4028234663852886e38);
}

TEST_F(GraphSignalsTest, PowerRowKeepsNoStatistics) {
    auto power = std::make_unique<CGraphPainter>();
    power->GraphId = 1;
    power->AddSignal(QStringLiteral("I [mA]"), 0, 11, 0, 0, QStringLiteral("mA"));
    g_values = {1, 2, 3};
    power->Signal(0).AddSamples(0, 3);
    // The block shows that the samples did arrive; the maximum still at its lowest start value
    // shows that the statistics were left out.
    EXPECT_EQ(power->Signal(0).Blocks.size(), 1);
    EXPECT_EQ(power->GetSignalStatistic(0, 6), 0);
    EXPECT_EQ(power->GetSignalStatistic(0, 4), -3.4028234663852886e38);
}

TEST_F(GraphSignalsTest, ColoursUnitsAndTheRowLimit) {
    // The 101st curve is refused, as the row holds at most 100. Colours repeat after 20 curves, so
    // curve 20 looks like curve 0 and curve 19 has the last colour of the cycle.
    for (int i = 0; i < 101; ++i) pane->AddSignal(QStringLiteral("s%1").arg(i), 0, 0, 4, 1, QStringLiteral("mA"));
    EXPECT_EQ(pane->SignalCount(), 100);
    EXPECT_EQ(pane->Signal(20).Color, pane->Signal(0).Color);
    EXPECT_EQ(pane->Signal(0).Color, QColor(229, 106, 111));
    EXPECT_EQ(pane->Signal(19).Color, QColor(255, 249, 89));
    EXPECT_EQ(pane->GetName(), QStringLiteral("mA"));
    pane->ResetColors();
    EXPECT_EQ(pane->Signal(3).Color, QColor(Qt::transparent));
    // Setting the count to 0 empties the row, so the next curves start again at index 0.
    GraphSignalCount[0] = 0;
    pane->AddSignal(QStringLiteral("a"), 0, 0, 4, 1, QStringLiteral("mA"));
    pane->AddSignal(QStringLiteral("b"), 0, 0, 4, 1, QStringLiteral("mA"));
    EXPECT_EQ(pane->GetName(), QStringLiteral("mA"));
    // The row is named after a unit only while its curves share it; one curve without a unit
    // clears the name.
    pane->AddSignal(QStringLiteral("c"), 0, 0, 4, 1, QString());
    EXPECT_EQ(pane->GetName(), QString());
}

TEST_F(GraphSignalsTest, PerPixelExtremesOfARandomWalkEqualPython) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    const size_t n = 10000000;
    std::mt19937_64 rng(64);
    std::uniform_real_distribution<double> step(-1.0, 1.0);
    g_values.resize(n);
    double v = 0;
    // Each value is the running sum so far. Python gets these very values through the file, so the
    // comparison does not depend on how the library's distribution generates them.
    for (size_t i = 0; i < n; ++i) g_values[i] = v += step(rng);
    pane->AddSignal(QStringLiteral("walk"), 0, 12, 8, 1, QString());
    pane->Signal(0).AddSamples(0, static_cast<uint32_t>(n));
    kelvo::test::TempDir dir;
    const std::string raw = (dir / "walk.f64").string();
    {
        // Raw doubles reach Python without rounding through text. The inner scope closes the
        // stream, so the file is complete before the tool opens it.
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(g_values.data()), static_cast<std::streamsize>(n * sizeof(double)));
    }
    // 1920 pixel columns over the whole walk; a column covers the samples from
    // its first index up to (not including) the next column's first.
    const int pixels = 1920;
    // Whole picoseconds, rounded down: 10,000,000 * 1000 / 1920 gives 5208333. Column 0 then
    // covers samples 0..5207 and column 1 starts at 5208.
    const int64_t pixelWidth = static_cast<int64_t>(n * g_period) / pixels;
    // Uses the same rounding and clamping as Index, leaves out the end index and takes at least
    // one sample. repr prints enough digits for sscanf to restore the identical double, which
    // allows the exact comparison below.
    const char* script = R"(
import array, sys
a = array.array('d')
with open(sys.argv[1], 'rb') as f: a.frombytes(f.read())
n, period, pixels, pw = len(a), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
for p in range(pixels):
    e = min(p * pw // period, n - 1)
    h = min((p + 1) * pw // period, n - 1)
    s = a[e:max(h, e + 1)]
    print(repr(min(s)), repr(max(s)))
)";
    const auto r = kelvo::test::RunTool(
        {KELVO_PEER_PYTHON3, "-c", script, raw, std::to_string(g_period), std::to_string(pixels), std::to_string(pixelWidth)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = kelvo::test::SplitLines(r.out);
    ASSERT_EQ(lines.size(), static_cast<size_t>(pixels));
    int mismatches = 0;
    for (int p = 0; p < pixels; ++p) {
        // pixelWidth is 64-bit, so the products are too; the last edge is near 10,000,000,000 and
        // would not fit in 32 bits.
        const auto [lo, hi] = pane->Signal(0).GetMinMax(p * pixelWidth, (p + 1) * pixelWidth);
        double plo = 0, phi = 0;
        ASSERT_EQ(std::sscanf(lines[p].c_str(), "%lf %lf", &plo, &phi), 2);
        if (lo != plo || hi != phi) ++mismatches;
        // Prints only the first differing pixel; the repeated comparison keeps later matching
        // pixels from reporting while the count is still 1.
        if (mismatches == 1 && (lo != plo || hi != phi)) ADD_FAILURE() << "pixel " << p << ": " << lo << " " << hi << " vs " << lines[p];
    }
    EXPECT_EQ(mismatches, 0);
    g_values.clear();
    // clear() alone keeps the 80 MB allocated for the tests that follow.
    g_values.shrink_to_fit();
}

}  // namespace
