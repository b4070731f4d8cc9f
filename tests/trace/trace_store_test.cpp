// The trace store: runs and chunks appended in the order the trace reader
// delivers them, the block layout, dropping at the instruction limit, timestamp
// records with their positions, and the cycles of positions both ways. Expected
// values are worked out by hand from the store's rules.
#include <gtest/gtest.h>

#include <vector>

#include "trace_store.h"

namespace {

using U64s = std::vector<uint64_t>;

struct Stamp {
    uint64_t cycles;
    uint32_t pos;
    bool operator==(const Stamp&) const = default;
};

U64s Insts() {
    U64s v(static_cast<size_t>(TRC_Insts.count));
    if (!v.empty()) SARRAY_GetRange(&TRC_Insts, 0, TRC_Insts.count, v.data());
    return v;
}

U64s BlockEnds() {
    U64s v;
    for (int64_t k = 0; k < TRC_BlockEnds.count; ++k) v.push_back(SARRAY_GetU64(&TRC_BlockEnds, k));
    return v;
}

std::vector<Stamp> Stamps() {
    std::vector<Stamp> v;
    for (int64_t k = 0; k < TRC_Timestamps.count; ++k) {
        TRC_TIMESTAMP t{};
        SARRAY_GetRange(&TRC_Timestamps, k, 1, &t);
        v.push_back({t.cycles, TRC_TimestampPos(t)});
    }
    return v;
}

class TraceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRC_InitStore();
        TRC_SetMaxInstCount(1000);
    }
    void TearDown() override {
        TRC_FreeStore();
        TRC_SetMaxInstCount(TRC_DEFAULT_MAX_INSTS);
    }
    // Appends addresses; returns the number stored, the dropped count in dropped.
    uint64_t Append(U64s addresses, bool newRun, bool partial = false, uint32_t value = 0,
                    std::vector<TRC_TIMESTAMP> stamps = {}) {
        dropped = 0xDEAD;
        return TRC_AppendTrace(addresses.size(), addresses.data(), stamps.size(), stamps.data(), newRun, partial,
                               value, &dropped);
    }
    uint64_t dropped = 0;
};

TEST_F(TraceStoreTest, RunsGoInFrontAndChunksOfARunGoBehindThePrevious) {
    EXPECT_EQ(Append({0xA2, 0xA1, 0xA0}, true, false, 7), 3u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(Append({0x9F, 0x9E}, false), 2u);  // older instructions of the same run
    EXPECT_EQ(Insts(), (U64s{0xA2, 0xA1, 0xA0, 0x9F, 0x9E}));
    EXPECT_EQ(BlockEnds(), (U64s{5}));

    EXPECT_EQ(Append({0xB1, 0xB0}, true, false, 9), 2u);
    EXPECT_EQ(Append({0xAF}, false), 1u);
    EXPECT_EQ(Insts(), (U64s{0xB1, 0xB0, 0xAF, 0xA2, 0xA1, 0xA0, 0x9F, 0x9E}));
    EXPECT_EQ(BlockEnds(), (U64s{3, 8}));

    // A partial first read of a run resets the write position but opens no block.
    EXPECT_EQ(Append({0xC0}, true, true, 11), 1u);
    EXPECT_EQ(Insts(), (U64s{0xC0, 0xB1, 0xB0, 0xAF, 0xA2, 0xA1, 0xA0, 0x9F, 0x9E}));
    EXPECT_EQ(BlockEnds(), (U64s{4, 9}));
    EXPECT_EQ(TRC_GetBlockValue(0), 9u);
    EXPECT_EQ(TRC_GetBlockValue(1), 7u);
    EXPECT_EQ(TRC_GetBlockValue(2), 0xFFFFFFFFu);
    EXPECT_EQ(TRC_GetBlockValue(~0ull), 0xFFFFFFFFu);

    const struct {
        uint64_t position, toEnd;
    } kCases[] = {
        {0, 4},           // the newest block's size
        {3, 1},           // its last instruction
        {4, 5},           // exactly on a block end: the following block
        {8, 1},           // the oldest instruction
        {9, 0},           // past the last block
        {1000000, 0},     // clipped to the count, still past the end
        {~0ull, 0},
    };
    for (const auto& c : kCases) EXPECT_EQ(TRC_GetInstsToBlockEnd(c.position), c.toEnd) << c.position;
}

TEST_F(TraceStoreTest, EmptyStoreAndEmptyAppend) {
    EXPECT_EQ(TRC_GetInstsToBlockEnd(0), 0u);
    EXPECT_EQ(TRC_GetBlockValue(0), 0xFFFFFFFFu);
    EXPECT_EQ(Append({}, true, false, 3), 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(TRC_BlockEnds.count, 0);
    EXPECT_EQ(TRC_BlockValues.count, 0);

    Append({1, 2}, true, false, 5);
    EXPECT_EQ(Append({}, false), 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(Insts(), (U64s{1, 2}));
    EXPECT_EQ(BlockEnds(), (U64s{2}));

    TRC_FreeStore();
    EXPECT_EQ(TRC_Insts.count, 0);
    EXPECT_EQ(TRC_BlockEnds.count, 0);
    EXPECT_EQ(TRC_BlockValues.count, 0);
    EXPECT_EQ(TRC_Timestamps.count, 0);
    // Both write positions start again: the next chunk of a run lands at 0.
    Append({3}, false);
    EXPECT_EQ(Insts(), (U64s{3}));
}

TEST_F(TraceStoreTest, TheOldestInstructionsAreDroppedAtTheLimit) {
    TRC_SetMaxInstCount(5);
    EXPECT_EQ(Append({1, 2, 3}, true, false, 1, {{300, 0, 0}, {100, 2, 0}}), 3u);
    EXPECT_EQ(dropped, 0u);

    // 3 + 3 > 5: the oldest instruction goes with its record; the other record
    // now describes an instruction three places further back.
    EXPECT_EQ(Append({4, 5, 6}, true, false, 2), 3u);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(Insts(), (U64s{4, 5, 6, 1, 2}));
    EXPECT_EQ(BlockEnds(), (U64s{3, 5}));
    EXPECT_EQ(Stamps(), (std::vector<Stamp>{{300, 3}}));

    // More than the limit: everything old goes, the store keeps the newest five,
    // the emptied blocks are removed and so is every record.
    EXPECT_EQ(Append({7, 8, 9, 10, 11, 12}, true, false, 3), 5u);
    EXPECT_EQ(dropped, 5u);
    EXPECT_EQ(Insts(), (U64s{7, 8, 9, 10, 11}));
    EXPECT_EQ(BlockEnds(), (U64s{5}));
    EXPECT_TRUE(Stamps().empty());
    // Block values are never trimmed.
    EXPECT_EQ(TRC_BlockValues.count, 3);
    EXPECT_EQ(TRC_GetBlockValue(0), 3u);
    EXPECT_EQ(TRC_GetBlockValue(2), 1u);

    // The newest block fills the store: continuing it neither drops nor stores.
    EXPECT_EQ(Append({13, 14}, false), 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(Insts(), (U64s{7, 8, 9, 10, 11}));
}

TEST_F(TraceStoreTest, AContinuedRunDropsOnlyFromOlderBlocks) {
    TRC_SetMaxInstCount(10);
    Append({0x10, 0x11}, true, false, 1);
    Append({0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}, true, false, 2);
    ASSERT_EQ(BlockEnds(), (U64s{8, 10}));
    // Five more of the newest run: only the two older instructions may go.
    EXPECT_EQ(Append({0x30, 0x31, 0x32, 0x33, 0x34}, false), 2u);
    EXPECT_EQ(dropped, 2u);
    EXPECT_EQ(Insts(), (U64s{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x30, 0x31}));
    EXPECT_EQ(BlockEnds(), (U64s{10}));

    // With room in older blocks the drop takes what it needs from them.
    TRC_FreeStore();
    Append({0xA0, 0xA1, 0xA2, 0xA3}, true, false, 1);
    Append({0xB0, 0xB1, 0xB2}, true, false, 2);
    EXPECT_EQ(Append({0xC0, 0xC1, 0xC2, 0xC3, 0xC4}, false), 5u);
    EXPECT_EQ(dropped, 2u);
    EXPECT_EQ(Insts(), (U64s{0xB0, 0xB1, 0xB2, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xA0, 0xA1}));
    EXPECT_EQ(BlockEnds(), (U64s{8, 10}));
}

TEST_F(TraceStoreTest, TheLargestLimitKeepsEverything) {
    // Lowered to what a quarter of the memory holds, still far above these appends.
    EXPECT_LT(TRC_SetMaxInstCount(~0ull), ~0ull);
    EXPECT_GT(TRC_GetMaxInstCount(), 1000000u);
    EXPECT_EQ(Append({1, 2, 3}, true), 3u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(Append({4}, true), 1u);
    EXPECT_EQ(Insts(), (U64s{4, 1, 2, 3}));
}

TEST_F(TraceStoreTest, AppendsSpanningSeveralPages) {
    // 125,000 addresses a page: a chunk inserted in front moves older ones across pages.
    TRC_SetMaxInstCount(300000);
    U64s older(200000), newer(100001);
    for (size_t i = 0; i < older.size(); ++i) older[i] = 1000000 + i;
    for (size_t i = 0; i < newer.size(); ++i) newer[i] = 5000000 + i;
    EXPECT_EQ(Append(older, true), 200000u);
    EXPECT_EQ(Append(newer, true), 100001u);
    EXPECT_EQ(dropped, 1u);
    const U64s all = Insts();
    ASSERT_EQ(all.size(), 300000u);
    EXPECT_EQ(all[0], 5000000u);
    EXPECT_EQ(all[100000], 5100000u);
    EXPECT_EQ(all[100001], 1000000u);
    EXPECT_EQ(all[299999], 1000000u + 199998);
    EXPECT_EQ(BlockEnds(), (U64s{100001, 300000}));
}

TEST_F(TraceStoreTest, TimestampRecordsGetTheirChunkBaseAndKeepStrictOrder) {
    std::vector<TRC_TIMESTAMP> first = {{1000, 0, 77}, {990, 1, 77}, {980, 1, 77}, {990, 2, 77}, {950, 3, 77}};
    ASSERT_EQ(TRC_AppendTrace(4, U64s{1, 2, 3, 4}.data(), first.size(), first.data(), true, false, 0, nullptr), 4u);
    for (const TRC_TIMESTAMP& t : first) EXPECT_EQ(t.base, 0u) << "the caller's base fields are overwritten";
    // Equal position (980 at 1) and cycles not below the previous (990 at 2) are skipped.
    EXPECT_EQ(Stamps(), (std::vector<Stamp>{{1000, 0}, {990, 1}, {950, 3}}));

    std::vector<TRC_TIMESTAMP> older = {{900, 0, 0}, {880, 1, 0}};
    ASSERT_EQ(TRC_AppendTrace(2, U64s{5, 6}.data(), older.size(), older.data(), false, false, 0, nullptr), 2u);
    EXPECT_EQ(older[0].base, 4u);
    EXPECT_EQ(Stamps(), (std::vector<Stamp>{{1000, 0}, {990, 1}, {950, 3}, {900, 4}, {880, 5}}));

    // A new run shifts every older record by its length; its own records start at 0.
    std::vector<TRC_TIMESTAMP> newer = {{2000, 0, 0}};
    ASSERT_EQ(TRC_AppendTrace(2, U64s{7, 8}.data(), newer.size(), newer.data(), true, false, 0, nullptr), 2u);
    EXPECT_EQ(Stamps(), (std::vector<Stamp>{{2000, 0}, {1000, 2}, {990, 3}, {950, 5}, {900, 6}, {880, 7}}));

    // The next chunk of that run lands between the run's record and the older ones.
    std::vector<TRC_TIMESTAMP> middle = {{1500, 0, 0}};
    ASSERT_EQ(TRC_AppendTrace(1, U64s{9}.data(), middle.size(), middle.data(), false, false, 0, nullptr), 1u);
    EXPECT_EQ(Insts(), (U64s{7, 8, 9, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Stamps(), (std::vector<Stamp>{{2000, 0}, {1500, 2}, {1000, 3}, {990, 4}, {950, 6}, {900, 7}, {880, 8}}));
}

TEST_F(TraceStoreTest, RecordsOfInstructionsThatDidNotFitAreNotKept) {
    TRC_SetMaxInstCount(3);
    Append({1, 2}, true, false, 0, {{500, 0, 0}});
    // Room for one more of this run: the record of its second instruction would
    // otherwise sit on an older instruction's position.
    std::vector<TRC_TIMESTAMP> stamps = {{400, 0, 0}, {300, 1, 0}};
    EXPECT_EQ(TRC_AppendTrace(2, U64s{3, 4}.data(), stamps.size(), stamps.data(), false, false, 0, nullptr), 1u);
    EXPECT_EQ(Insts(), (U64s{1, 2, 3}));
    EXPECT_EQ(Stamps(), (std::vector<Stamp>{{500, 0}, {400, 2}}));
}

// Ten instructions with records at positions 2, 4 and 7.
class TraceCyclesTest : public TraceStoreTest {
protected:
    void SetUp() override {
        TraceStoreTest::SetUp();
        std::vector<TRC_TIMESTAMP> stamps = {{1000, 2, 0}, {960, 4, 0}, {900, 7, 0}};
        U64s addresses(10, 0x100);
        ASSERT_EQ(Append(addresses, true, false, 0, stamps), 10u);
    }
};

TEST_F(TraceCyclesTest, CyclesOfPositions) {
    const struct {
        double position, cycles;
        bool approximate;
    } kCases[] = {
        {2.0, 1000, false},  // on a record
        {4.0, 960, false},
        {7.0, 900, false},   // the oldest record is exact as well
        {3.0, 980, true},    // (1 * 1000 + 1 * 960) / 2
        {5.5, 930, true},    // (1.5 * 960 + 1.5 * 900) / 3
        {0.0, 1040, true},   // newer than the newest record: slope 40 / 2
        {-1.0, 1060, true},  // the halt
        {9.0, 860, true},    // older than the oldest: min(60 / 3, 900 / 3) per instruction
    };
    for (const auto& c : kCases) {
        double cycles = -1;
        bool approximate = !c.approximate;
        EXPECT_EQ(TRC_GetInstCycles(&cycles, &approximate, c.position), 0);
        EXPECT_DOUBLE_EQ(cycles, c.cycles) << c.position;
        EXPECT_EQ(approximate, c.approximate) << c.position;
    }
    EXPECT_EQ(TRC_GetInstCycles(nullptr, nullptr, 3.0), 0);
}

TEST_F(TraceCyclesTest, PositionsOfCycles) {
    const struct {
        double cycles, position;
    } kCases[] = {
        {1000, 2.0}, {980, 3.0}, {930, 5.5}, {900, 7.0},
        {1060, -1.0},  // newer than the newest record
        {860, 9.0},    // older than the oldest: max(3 / 60, 3 / 900) per cycle
    };
    for (const auto& c : kCases) {
        double position = -100;
        EXPECT_EQ(TRC_CyclesToInstIndex(&position, c.cycles), 0);
        EXPECT_DOUBLE_EQ(position, c.position) << c.cycles;
    }
    EXPECT_EQ(TRC_CyclesToInstIndex(nullptr, 950), 0);
}

TEST_F(TraceStoreTest, FewRecordsCountOneCyclePerInstruction) {
    Append(U64s(10, 0x200), true, false, 0, {{5000, 3, 0}});
    double cycles = 0, position = 0;
    bool approximate = false;
    TRC_GetInstCycles(&cycles, &approximate, 3.0);  // even on the one record
    EXPECT_DOUBLE_EQ(cycles, 7.0);
    EXPECT_TRUE(approximate);
    TRC_GetInstCycles(&cycles, &approximate, -1.0);
    EXPECT_DOUBLE_EQ(cycles, 11.0);
    TRC_CyclesToInstIndex(&position, 7.0);
    EXPECT_DOUBLE_EQ(position, 3.0);
}

TEST_F(TraceStoreTest, PastTheOldestRecordTheCounterStopsAtZero) {
    // Records 100 at 0 and 40 at 4 in ten instructions: 60 / 4 per instruction would
    // reach 0 before the oldest one, 40 / 6 just reaches it.
    Append(U64s(10, 0x300), true, false, 0, {{100, 0, 0}, {40, 4, 0}});
    double cycles = -1, position = -1;
    TRC_GetInstCycles(&cycles, nullptr, 7.0);
    EXPECT_NEAR(cycles, 20.0, 1e-9);
    TRC_GetInstCycles(&cycles, nullptr, 10.0);
    EXPECT_NEAR(cycles, 0.0, 1e-9);
    EXPECT_GE(cycles, 0.0);
    TRC_GetInstCycles(&cycles, nullptr, 50.0);
    EXPECT_EQ(cycles, 0.0);
    TRC_CyclesToInstIndex(&position, 20.0);
    EXPECT_NEAR(position, 7.0, 1e-9);
    TRC_CyclesToInstIndex(&position, 0.0);
    EXPECT_NEAR(position, 10.0, 1e-9);
}

TEST(TraceSettings, CpuClockIsNeverBelowOne) {
    TRC_SetCpuClock(0);
    EXPECT_EQ(TRC_GetCpuClock(), 1u);
    TRC_SetCpuClock(48000000);
    EXPECT_EQ(TRC_GetCpuClock(), 48000000u);
    TRC_SetMaxInstCount(123);
    EXPECT_EQ(TRC_GetMaxInstCount(), 123u);
    TRC_SetMaxInstCount(TRC_DEFAULT_MAX_INSTS);
}

}  // namespace
