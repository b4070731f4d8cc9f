// The power store: the held-back first sample of a run, dropped stale samples,
// samples kept across the 32-bit time stamp wrap, milliampere scaling, the
// nominal period, and moving averages against Python's statistics.fmean.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "kelvo_test_support.h"
#include "power_sample_store.h"
#include "power_sampling_model.h"

namespace {

// The shift binds tighter than the "|", so the raw current lands in the upper 32 bits and the
// microsecond stamp in the lower 32.
uint64_t Sample(uint32_t timeUs, uint32_t raw) { return static_cast<uint64_t>(raw) << 32 | timeUs; }

class PowerStoreTest : public ::testing::Test {
protected:
    // The store and its settings are globals that outlive a test, so each one is put back here. A
    // new global that affects sampling needs a line here too, or results would depend on the order
    // of the tests.
    void SetUp() override {
        PowerAvgFilterLen = 0;
        PowerSetAvgFilterLen(0);
        PowerResizeStore(100000);
        PowerClearStore();
        PowerResetRunState();
        PowerUniformSpacing = false;
        PowerTimeOffset = 0;
        PowerCurrentScale = 1000;
        // Marks the next batch as the start of a run. Tests that feed a later batch of the same
        // run clear it themselves.
        PowerFirstBatch = true;
    }
    std::vector<uint64_t> Times() {
        std::vector<uint64_t> out;
        for (uint64_t i = 0; i < PowerSampleCount(); ++i) out.push_back(PowerTimeStampAt(i));
        return out;
    }
};

// Stamp 5000 is held back until 5030 arrives, then both are stored relative to the first, as 0 and
// 30. The second 5030 and the 5020 do not advance and are dropped; 5060 becomes 60. Value 7 at
// index 0 shows that the held sample was kept.
TEST_F(PowerStoreTest, TheFirstSampleOfARunWaitsForTheNext) {
    const uint64_t first[] = {Sample(5000, 7)};
    PowerAddSamples(first, 1);
    EXPECT_EQ(PowerSampleCount(), 0u);
    PowerFirstBatch = false;
    const uint64_t next[] = {Sample(5030, 8), Sample(5030, 9), Sample(5020, 9), Sample(5060, 10)};
    PowerAddSamples(next, 4);
    EXPECT_EQ(Times(), (std::vector<uint64_t>{0, 30, 60})) << "repeated and falling stamps are dropped";
    EXPECT_EQ(PowerValueAt(false, 0), 7.0);
}

TEST_F(PowerStoreTest, SamplesAcrossTheTimeStampWrapAreKept) {
    const uint64_t first[] = {Sample(0xFFFFFF00u, 1), Sample(0xFFFFFF80u, 2)};
    PowerAddSamples(first, 2);
    PowerFirstBatch = false;
    // Compared as plain numbers, 0 after 0xFFFFFF80 would look like a falling stamp and be
    // dropped. Taken modulo 2^32, 0x80 lies 0x180 microseconds after 0xFFFFFF00, and the factor
    // 1000000 turns that into picoseconds.
    const uint64_t wrapped[] = {Sample(0x00000000u, 3), Sample(0x00000080u, 4)};
    PowerAddSamples(wrapped, 2);
    ASSERT_EQ(PowerSampleCount(), 4u);
    EXPECT_EQ(PowerIndexToTime(3), static_cast<int64_t>(0x180) * 1000000);
}

TEST_F(PowerStoreTest, ScaleAndTexts) {
    const uint64_t samples[] = {Sample(10, 1500), Sample(40, 2500)};
    PowerAddSamples(samples, 2);
    // The scale changes after the samples are stored, so both texts come from the same raw 1500:
    // the scale takes effect on reading.
    PowerCurrentScale = 1000000;
    EXPECT_EQ(PowerFormatValue(false, 0, true), QStringLiteral("1.500 mA "));
    PowerCurrentScale = 1000;
    EXPECT_EQ(PowerFormatValue(false, 0, false), QStringLiteral("1500.000"));
    EXPECT_EQ(PowerFormatTime(1), QStringLiteral("0.000 030 s"));
}

TEST_F(PowerStoreTest, NominalPeriodOfThirtyMicroseconds) {
    PowerUpdateSamplePeriod();
    // In picoseconds, so this is one second, the period before samples have come in.
    EXPECT_EQ(PowerSamplePeriod, 1000000000000LL);
    std::vector<uint64_t> samples;
    for (uint32_t i = 0; i < 1000; ++i) samples.push_back(Sample(100 + i * 30, i));
    PowerAddSamples(samples.data(), static_cast<uint32_t>(samples.size()));
    // With uniform spacing on and then off, 300000000 ps must lead to the same row, 300 us / 30 us
    // = 10.
    PowerUniformSpacing = true;
    EXPECT_EQ(PowerIndexToTime(1), 30000000) << "33.3 kHz is 30 us";
    EXPECT_EQ(PowerTimeToIndex(300000000), 10u);
    PowerUniformSpacing = false;
    EXPECT_EQ(PowerTimeToIndex(300000000), 10u);
    // Row 10 lies at 300 us and row 11 at 330 us, so 301 rounds up to 11.
    EXPECT_EQ(PowerRowAtTime(301), 11u) << "role 50 gives the first sample at or after the time";
}

TEST_F(PowerStoreTest, MovingAveragesEqualPythonFmean) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> current(0, 200000);
    std::vector<uint64_t> samples;
    for (uint32_t i = 0; i < 3000; ++i) samples.push_back(Sample(10 + i * 10, current(rng)));
    const int length = 16;
    // Set before feeding, so the means are built up as samples arrive. Until 16 samples exist the
    // window is shorter, as in the script's slice: row 0 averages one value, row 20 averages rows
    // 5 to 20.
    PowerSetAvgFilterLen(length);
    // Fed in batches, then rebuilt at once: both must give the same means.
    for (size_t at = 0; at < samples.size(); at += 700)
        PowerAddSamples(samples.data() + at, static_cast<uint32_t>(std::min<size_t>(700, samples.size() - at)));
    const uint64_t n = PowerSampleCount();
    std::ostringstream values;
    for (uint64_t i = 0; i < n; ++i) values << static_cast<uint64_t>(PowerValueAt(false, i)) << "\n";
    const char* script = R"(
import statistics, sys
v = [int(x) for x in sys.stdin.read().split()]
n = int(sys.argv[1])
for i in range(len(v)):
    print(repr(statistics.fmean(v[max(0, i - n + 1):i + 1])))
)";
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, "-c", script, std::to_string(length)}, values.str());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = kelvo::test::SplitLines(r.out);
    ASSERT_EQ(lines.size(), n);
    // Copied out now because setting the length again below rebuilds the means in place, and the
    // two results have to be compared separately.
    std::vector<double> incremental;
    for (uint64_t i = 0; i < n; ++i) incremental.push_back(PowerValueAt(true, i));
    PowerSetAvgFilterLen(length);
    for (uint64_t i = 0; i < n; ++i) {
        const double expected = std::stod(lines[i]);
        // Single-precision running means: relative error well below 1e-4.
        EXPECT_NEAR(incremental[i], expected, std::max(1.0, expected) * 2e-4) << i;
        EXPECT_NEAR(PowerValueAt(true, i), expected, std::max(1.0, expected) * 2e-4) << i;
        // Stops at the first bad row instead of reporting up to 3000 of them.
        if (::testing::Test::HasFailure()) break;
    }
    PowerSetAvgFilterLen(0);
}

}  // namespace
