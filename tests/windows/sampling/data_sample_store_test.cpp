// The data sample store without a target: raw time stamps extended across
// restarts and 32-bit wraps, blocks larger than the store, the nominal period,
// index lookups by time (also on a wrapped ring) and the time texts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data_sample_store.h"
#include "expression.h"

namespace {

class DataStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataRebuildLayout({});  // time stamps only: 8-byte records
        DataResizeStore(1);     // 1000 bytes: 125 records
        DataClearStore();
        DataTimeStampBase = 0;
        DataUniformSpacing = false;
        DataTimeOffset = 0;
        DataFindTimeRef = nullptr;
    }
    void TearDown() override { DataFindTimeRef = nullptr; }
    // Raw samples without memory bytes: just their 32-bit time stamps.
    uint64_t Store(const std::vector<uint32_t>& stamps, uint32_t extraBytes = 0) {
        std::vector<uint8_t> raw(stamps.size() * 4 + extraBytes);
        if (!stamps.empty()) std::memcpy(raw.data(), stamps.data(), stamps.size() * 4);
        return DataStoreSamples({}, raw.data(), static_cast<uint32_t>(raw.size()));
    }
    std::vector<int64_t> Stamps() {
        std::vector<int64_t> out;
        for (uint64_t i = 0; i < DataSampleCount(); ++i) out.push_back(DataTimeStampAt(i));
        return out;
    }
};

TEST_F(DataStoreTest, RawTimeStampsStayIncreasing) {
    struct Case {
        std::vector<uint32_t> raw;
        std::vector<int64_t> stored;
    };
    const Case cases[] = {
        {{100, 200, 50}, {100, 200, 250}},  // a restarted probe clock continues after the last time
        {{0xFFFFFF00u, 0xFFFFFFF0u, 0x10u}, {0xFFFFFF00LL, 0xFFFFFFF0LL, 0x100000010LL}},  // the 32-bit wrap
        {{5, 5, 6}, {5, 5, 6}},
    };
    for (const Case& c : cases) {
        DataClearStore();
        DataTimeStampBase = 0;
        Store(c.raw);
        EXPECT_EQ(Stamps(), c.stored);
    }
}

TEST_F(DataStoreTest, StampsRunOnAcrossManyWraps) {
    // Five hours of 100 ms samples: every stored stamp is the true microsecond count.
    DataResizeStore(2000);
    DataClearStore();
    uint64_t truth = 0;
    int mismatches = 0;
    for (int block = 0; block < 1800; ++block) {
        std::vector<uint32_t> raw;
        std::vector<uint64_t> expected;
        for (int i = 0; i < 100; ++i, truth += 100000) {
            raw.push_back(static_cast<uint32_t>(truth));
            expected.push_back(truth);
        }
        Store(raw);
        const uint64_t n = DataSampleCount();
        for (int i = 0; i < 100; ++i)
            if (static_cast<uint64_t>(DataTimeStampAt(n - 100 + static_cast<uint64_t>(i))) != expected[static_cast<size_t>(i)]) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GE(truth, 5ULL * 3600 * 1000000);
}

TEST_F(DataStoreTest, BlocksBeyondTheStoreKeepTheirFirstRecordsAndPartialSamplesAreIgnored) {
    DataResizeStore(0);
    DataSampleFifo.Resize(32);  // four records
    std::vector<uint32_t> ten;
    for (uint32_t i = 1; i <= 10; ++i) ten.push_back(i * 10);
    EXPECT_EQ(Store(ten), 32u);
    EXPECT_EQ(Stamps(), (std::vector<int64_t>{10, 20, 30, 40}));
    DataClearStore();
    Store({7, 8}, 3);  // three trailing bytes of a partial sample
    EXPECT_EQ(DataSampleCount(), 2u);
}

TEST_F(DataStoreTest, NominalPeriodSnapsToTheSpeedOptions) {
    struct Case {
        std::vector<uint32_t> stamps;
        int64_t period;
    };
    const Case cases[] = {
        {{}, 1000000000000LL},             // empty: one second
        {{500}, 1000000LL},                // one sample: spacing 0 is nearest to "max"
        {{0, 333, 666, 999}, 200000000LL}, // 999 / 4 = 249 us: 5 kHz
        {{0, 1000, 2000}, 500000000LL},    // 2000 / 3 = 666 us: 2 kHz (500 us) beats 1 kHz
        {{0, 1500, 3000, 4500}, 1000000000LL},  // 1125 us: 1 kHz
    };
    for (const Case& c : cases) {
        DataClearStore();
        DataTimeStampBase = 0;
        Store(c.stamps);
        DataUpdateSamplePeriod();
        EXPECT_EQ(DataSamplePeriod, c.period) << c.stamps.size();
    }
}

TEST_F(DataStoreTest, IndexAtTimeOnAPlainAndAWrappedRing) {
    for (uint32_t block = 0; block < 3; ++block) {  // 300 samples: more than the 125 records
        std::vector<uint32_t> stamps;
        for (uint32_t i = block * 100; i < block * 100 + 100; ++i) stamps.push_back(1000 + i * 10);
        Store(stamps);
    }
    ASSERT_EQ(DataSampleCount(), 125u);
    EXPECT_EQ(DataTimeStampAt(0), 1000 + 175 * 10) << "index 0 is the oldest kept record";
    EXPECT_EQ(DataSampleTime(0), 0);
    struct Case {
        uint64_t timePs;
        uint64_t index;
    };
    const Case cases[] = {{0, 0}, {10000000, 1}, {15000000, 1}, {1230000000, 123}, {999999999999, 124}};
    for (const Case& c : cases) EXPECT_EQ(DataSampleIndexAt(c.timePs), c.index) << c.timePs;
}

TEST_F(DataStoreTest, TimeTextsAgainstAReference) {
    Store({0, 1500, 2500000});
    EXPECT_EQ(FormatSampleTime(1), QStringLiteral("0.001 500 s"));
    EXPECT_EQ(FormatSampleTime(2), QStringLiteral("2.500 000 s"));
    DataFindTimeRef = [](int64_t, int64_t* reference) {
        *reference = 2000000000;  // 2 ms
        return true;
    };
    EXPECT_EQ(FormatSampleTime(1), QString(QChar(0x2212)) + QStringLiteral("0.000 500 s"));
}

TEST_F(DataStoreTest, ConstantExpressionsFillTheValueColumns) {
    QList<CExpression*> expressions{new CExpression(QStringLiteral("3")), new CExpression(QStringLiteral("2*4+1"))};
    DataRebuildLayout(expressions);
    DataResizeStore(1);
    EXPECT_EQ(DataSampleFifo.itemSize, 24u);
    EXPECT_EQ(DataSampleBytes, 0u);
    const uint32_t raw[2] = {10, 20};
    EXPECT_EQ(DataStoreSamples(expressions, reinterpret_cast<const uint8_t*>(raw), sizeof raw), 48u);
    EXPECT_EQ(DataValueAt(0, 1), 3.0);
    EXPECT_EQ(DataValueAt(1, 0), 9.0);
    EXPECT_EQ(DataValueAt(2, 0), 0.0) << "a column beyond the record reads 0";
    qDeleteAll(expressions);
    DataRebuildLayout({});
}

}  // namespace
