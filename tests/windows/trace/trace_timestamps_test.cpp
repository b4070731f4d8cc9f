// The timestamp column of the instruction trace without a GUI: values and
// texts in the three formats, relative to the time reference before them,
// "PC" and "** REF **", the column widths and the run headers' durations.
// A store without timestamp records counts one cycle per instruction, so at
// a 1 MHz clock global instruction index g lies (g + 1) microseconds before
// the halt: the expected figures follow from that rule alone.

#include <gtest/gtest.h>

#include <vector>

#include "trace_analysis.h"
#include "trace_store.h"
#include "trace_timestamps.h"

namespace {

class TraceTimestamps : public ::testing::Test {
protected:
    void SetUp() override {
        TRC_InitStore();
        TRC_SetTimeOrigin(TRC_ORIGIN_HALT);
        TRC_SetCpuClock(1000000);
        TRC_PrepareTimeRefs();
        TRC_ClearTimeRefs();
        Store(20);
    }
    void TearDown() override {
        TRC_ClearTimeRefs();
        TRC_FreeStore();
    }
    static void Store(int n) {
        std::vector<uint64_t> a(size_t(n), 0x1000);
        TRC_AppendTrace(a.size(), a.data(), 0, nullptr, true, false, 0, nullptr);
    }
    static ITRACE_TIMESTAMPS Format(int format, int dec = 0, int hex = 0) { return {format, dec, hex}; }
};

TEST_F(TraceTimestamps, TextsOfTheFormatsAbsoluteAndAfterAReference) {
    ASSERT_EQ(ITRACE_TimeOfInst(1), -2000000) << "one microsecond per instruction before the halt";
    struct Case {
        int format;
        int64_t s;
        const char* before;  // without references
        const char* after;   // with a reference at global index 5 (trace-store position 4)
    } cases[] = {
        {ITRACE_TS_INSTS, -1, "PC", "PC"},
        {ITRACE_TS_INSTS, 0, "20", "20"},         // the newest of 20 is the 20th instruction
        {ITRACE_TS_INSTS, 19, "1", "1"},
        {ITRACE_TS_INSTS, 4, "16", "** REF **"},
        {ITRACE_TS_CYCLES, 1, "-3", "3"},          // 3 cycles after the reference
        {ITRACE_TS_CYCLES, 6, "-8", "-8"},         // older than the reference: absolute
        {ITRACE_TS_CYCLES, 4, "-6", "** REF **"},
        {ITRACE_TS_TIME, 0, "-0.000 002 000", "0.000 004 000"},
        {ITRACE_TS_TIME, 9, "-0.000 011 000", "-0.000 011 000"},
        {ITRACE_TS_OFF, 0, "", ""},
        {ITRACE_TS_OFF, 4, "", "** REF **"},
        {ITRACE_TS_OFF, -1, "PC", "PC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ITRACE_TimestampText(Format(c.format), c.s, false), QString::fromLatin1(c.before))
            << c.format << " " << c.s;
    TRC_ToggleTimeRef(ITRACE_TimeOfInst(5), 0);
    ASSERT_EQ(TRC_GetTimeRefCount(), 1);
    for (const Case& c : cases)
        EXPECT_EQ(ITRACE_TimestampText(Format(c.format), c.s, false), QString::fromLatin1(c.after))
            << c.format << " " << c.s;
    // Toggled again on the same instruction: gone.
    TRC_ToggleTimeRef(ITRACE_TimeOfInst(5), 0);
    EXPECT_EQ(ITRACE_TimestampText(Format(ITRACE_TS_CYCLES), 4, false), QStringLiteral("-6"));
}

TEST_F(TraceTimestamps, OnlyTheInstructionCountIsExactWithoutTimestampRecords) {
    bool approximate = false;
    ITRACE_TimestampText(Format(ITRACE_TS_TIME), 3, false, &approximate);
    EXPECT_TRUE(approximate);
    ITRACE_TimestampText(Format(ITRACE_TS_INSTS), -1, false, &approximate);
    EXPECT_FALSE(approximate) << "the PC line";
}

TEST_F(TraceTimestamps, GroupingOfLargeValues) {
    TRC_InitStore();
    Store(12345);
    const QString grouped = ITRACE_TimestampText(Format(ITRACE_TS_INSTS, 2), 0, true);
    EXPECT_EQ(grouped.size(), 6) << grouped.toStdString();  // 12 + separator + 345
    EXPECT_TRUE(grouped.startsWith(QStringLiteral("12")) && grouped.endsWith(QStringLiteral("345")));
    EXPECT_EQ(ITRACE_TimestampText(Format(ITRACE_TS_INSTS), 0, false), QStringLiteral("12345"));
    // Half Space shows the separator as a blank.
    EXPECT_EQ(ITRACE_TimestampText(Format(ITRACE_TS_INSTS, 1), 0, true), QStringLiteral("12 345"));
}

TEST_F(TraceTimestamps, ColumnWidths) {
    struct Case {
        int format, dec, hex;
        int64_t a, b;
        int without, with;  // without references, with one
    } cases[] = {
        // Cycles -2 and -11: two digits (u = 1), four more, one for the sign, one blank.
        {ITRACE_TS_CYCLES, 0, 0, 1, 10, 7, 11},
        // Instruction counts 20 and 11.
        {ITRACE_TS_INSTS, 0, 0, 1, 10, 6, 11},
        // The newest line is the PC: the value of position 0 counts for it.
        {ITRACE_TS_INSTS, 0, 0, 0, 1, 6, 11},
        // Times under a minute: class 13, two more, the sign, one blank; after the
        // reference (the oldest instruction) the values are positive.
        {ITRACE_TS_TIME, 0, 0, 1, 10, 17, 16},
        {ITRACE_TS_OFF, 0, 0, 1, 10, 0, 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ITRACE_TimestampColumns(Format(c.format, c.dec, c.hex), c.a, c.b), c.without) << c.format;
    TRC_ToggleTimeRef(ITRACE_TimeOfInst(20), 0);
    for (const Case& c : cases)
        EXPECT_EQ(ITRACE_TimestampColumns(Format(c.format, c.dec, c.hex), c.a, c.b), c.with) << c.format;
}

TEST_F(TraceTimestamps, WideValuesWidenTheColumn) {
    TRC_InitStore();
    Store(200000000 / 1000);  // 200,000 instructions
    // Six digits (u = 5); grouped numbers take room for one separator (u / 4).
    EXPECT_EQ(ITRACE_TimestampColumns(Format(ITRACE_TS_INSTS, 2, 0), 1, 2), 5 + 4 + 1);
    EXPECT_EQ(ITRACE_TimestampColumns(Format(ITRACE_TS_INSTS, 2, 1), 1, 2), 5 + 1 + 4 + 1);
    // One second per instruction: 62 s before the halt is past a minute (class 16).
    TRC_SetCpuClock(1);
    EXPECT_EQ(ITRACE_TimestampColumns(Format(ITRACE_TS_TIME), 1, 61), 16 + 2 + 1 + 1);
    EXPECT_EQ(ITRACE_TimestampColumns(Format(ITRACE_TS_TIME), 1, 58), 13 + 2 + 1 + 1);
}

TEST_F(TraceTimestamps, RunHeadersCountAndLast) {
    // Four instructions of one cycle each starting at global index 1.
    EXPECT_EQ(ITRACE_RunCountText(Format(ITRACE_TS_INSTS), 1, 4), QStringLiteral("4 "));
    EXPECT_EQ(ITRACE_RunCountText(Format(ITRACE_TS_OFF), 1, 4), QStringLiteral("4 "));
    EXPECT_EQ(ITRACE_RunCountText(Format(ITRACE_TS_CYCLES), 1, 4), QStringLiteral("4 cycles (4) "));
    EXPECT_EQ(ITRACE_RunCountText(Format(ITRACE_TS_TIME), 1, 4), QStringLiteral("4\u2008000 ns (4) "));
    // The duration does not depend on a reference inside the run.
    TRC_ToggleTimeRef(ITRACE_TimeOfInst(3), 0);
    EXPECT_EQ(ITRACE_RunCountText(Format(ITRACE_TS_CYCLES), 1, 4), QStringLiteral("4 cycles (4) "));
}

}  // namespace

namespace {

TEST_F(TraceTimestamps, ReferencesBeforeAndAfterTheOriginAreOrderedAsSignedTimes) {
    for (int64_t t : {5, -5, -7}) TRC_ToggleTimeRef(t, 0);
    ASSERT_EQ(TRC_GetTimeRefCount(), 3);
    EXPECT_EQ(TRC_GetTimeRef(0), -7);
    EXPECT_EQ(TRC_GetTimeRef(2), 5);
    int64_t r = 0;
    ASSERT_TRUE(TRC_TimeRefAtOrBefore(0, &r));
    EXPECT_EQ(r, -5);
    EXPECT_FALSE(TRC_TimeRefAtOrBefore(-8, &r));
    EXPECT_TRUE(TRC_IsTimeRef(5));
    EXPECT_FALSE(TRC_IsTimeRef(4));
}

}  // namespace
