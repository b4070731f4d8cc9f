// The timeline's pane alignment: the arithmetic on given durations as a table,
// then the durations measured from the real stores (power samples and a trace
// at a known CPU clock) and the offsets the alignment leaves for the sample
// tables and the trace's time base.
#include <gtest/gtest.h>

#include <vector>

#include "data_sample_store.h"
#include "pane_alignment.h"
#include "power_sample_store.h"
#include "trace_analysis.h"
#include "trace_store.h"

namespace {

struct AlignCase {
    const char* name;
    int64_t d, p, t;
    int64_t offsets[2];
    int origin;
    uint64_t runMs;
    int64_t dataStart, powerStart, codeStart;  // absolute
    int64_t minStart, maxEnd;
};

const AlignCase kAlignCases[] = {
    {"CPU Halt: every pane ends at 0", 5000000, 2000000, 8000000, {0, 0}, 0, 0,
     -5000000, -2000000, -8000000, -8000000, 0},
    {"Program Start: the longer sampling pane ends at its duration, code is not considered", 5000000, 2000000,
     8000000, {0, 0}, 1, 0, 0, 3000000, -3000000, -3000000, 5000000},
    {"Program Start without samples: the measured run time is the end", 0, 0, 8000000, {0, 0}, 1, 250,
     250000000000, 250000000000, 250000000000 - 8000000, 250000000000 - 8000000, 250000000000},
    {"a data offset moves the data start and the latest end only", 5000000, 2000000, 8000000, {1000000, 0}, 0, 0,
     -4000000, -2000000, -8000000, -8000000, 1000000},
    {"a negative power offset can make the power pane the earliest", 0, 2000000, 1000000, {0, -3000000}, 0, 0,
     0, -5000000, -1000000, -5000000, 0},
    {"an unknown origin counts as CPU Halt", 5000000, 2000000, 8000000, {0, 0}, 7, 250,
     -5000000, -2000000, -8000000, -8000000, 0},
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class AlignTable : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignTable, StartsAndEnds) {
    const AlignCase& c = GetParam();
    const PaneAlignment a = ComputePaneAlignment(c.d, c.p, c.t, c.offsets, c.origin, c.runMs);
    EXPECT_EQ(a.DataStart, c.dataStart);
    EXPECT_EQ(a.PowerStart, c.powerStart);
    EXPECT_EQ(a.MinStart, c.minStart);
    EXPECT_EQ(a.MaxEnd, c.maxEnd);
    EXPECT_EQ(a.Starts[PANE_DATA], c.dataStart - c.minStart);
    EXPECT_EQ(a.Starts[PANE_POWER], c.powerStart - c.minStart);
    EXPECT_EQ(a.Starts[PANE_CODE], c.codeStart - c.minStart);
    EXPECT_EQ(a.SampledRunTime, std::max(c.d, c.p));
}

INSTANTIATE_TEST_SUITE_P(Examples, AlignTable, ::testing::ValuesIn(kAlignCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PaneRange, UnsetMarkersTakeTheWholeAxisAndInnerBoundsStay) {
    const int64_t offsets[2] = {0, 0};
    const PaneAlignment a = ComputePaneAlignment(5000000, 2000000, 8000000, offsets, 0, 0);
    struct {
        int64_t left, right, wantLeft, wantRight;
    } cases[] = {
        {INT64_MIN + 1, INT64_MAX, -8000000, 0},
        {-7000000, -1000000, -7000000, -1000000},
        {-9000000, 5, -8000000, 0},
    };
    for (const auto& c : cases) {
        int64_t l = c.left, r = c.right, start = -1;
        ClampToAlignment(a, PANE_POWER, &l, &r, &start);
        EXPECT_EQ(l, c.wantLeft);
        EXPECT_EQ(r, c.wantRight);
        EXPECT_EQ(start, 6000000);
    }
    double lo = 3.5, hi = 3.5;
    WidenValueRange(&lo, &hi);
    EXPECT_EQ(lo, 3.5);
    EXPECT_EQ(hi, 4.5);
}

uint64_t PowerRecord(uint32_t timeUs, uint32_t raw) { return uint64_t(raw) << 32 | timeUs; }

// Durations from the stores: 1,000 instructions at 1 MHz are 1 ms of code; power
// samples 100 us apart. Under "CPU Halt" the oldest instruction's time from the
// trace's own time base is exactly the code pane's start.
TEST(PaneDurations, FromTheStoresAndTheOffsetsLeftBehind) {
    TRC_InitStore();
    TRC_SetCpuClock(1000000);
    TRC_SetTimeOrigin(TRC_ORIGIN_HALT);
    std::vector<uint64_t> insts(1000);
    for (size_t i = 0; i < insts.size(); ++i) insts[i] = 0x08000000 + 2 * i;
    ASSERT_EQ(TRC_AppendTrace(insts.size(), insts.data(), 0, nullptr, true, false, 0, nullptr), insts.size());
    EXPECT_EQ(GetPaneDuration(PANE_CODE), 1000LL * 1000000);

    PowerSetAvgFilterLen(0);
    PowerResizeStore(1000);
    PowerClearStore();
    PowerResetRunState();
    PowerUniformSpacing = false;
    PowerFirstBatch = true;
    std::vector<uint64_t> power;
    for (uint32_t i = 0; i < 12; ++i) power.push_back(PowerRecord(1000 + 100 * i, 5));
    PowerAddSamples(power.data(), uint32_t(power.size()));
    const uint64_t n = PowerSampleCount();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(GetPaneDuration(PANE_POWER), int64_t(n - 1) * 100 * 1000000);
    EXPECT_EQ(GetPaneDuration(PANE_DATA), 0);
    EXPECT_EQ(GetPaneDuration(9), 0);

    const int64_t offsets[2] = {0, 250};
    const PaneAlignment a = AlignPaneTimes(offsets);
    EXPECT_EQ(PowerTimeOffset, 250 - GetPaneDuration(PANE_POWER));
    EXPECT_EQ(DataTimeOffset, 0);
    EXPECT_EQ(TRC_SampledRunTime, GetPaneDuration(PANE_POWER));
    EXPECT_EQ(a.MinStart + a.Starts[PANE_CODE], TRC_InstIndexToTime(nullptr, double(insts.size() - 1)));

    // "Program Start": the code's halt lands on the end of the samples.
    TRC_SetTimeOrigin(TRC_ORIGIN_PROGRAM_START);
    const PaneAlignment b = AlignPaneTimes(offsets);
    EXPECT_EQ(b.MinStart + b.Starts[PANE_CODE] + GetPaneDuration(PANE_CODE), TRC_InstIndexToTime(nullptr, -1.0));
    EXPECT_EQ(b.MinStart + b.Starts[PANE_CODE], TRC_InstIndexToTime(nullptr, double(insts.size() - 1)));
    TRC_SetTimeOrigin(TRC_ORIGIN_HALT);
    TRC_SampledRunTime = 0;
    PowerClearStore();
    TRC_FreeStore();
}

}  // namespace
