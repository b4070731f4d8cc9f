// Searching the instruction trace: overlapping matches, whole words, the
// ranges of the "Look in" locations and their merging, collapsed runs, the
// direction of find next / previous and the ends of the trace (no wrapping).

#include "itrace_model_fixture.h"
#include "trace_search.h"

namespace {

// Three runs whose header lines carry the texts of the cases; instruction lines
// are demofirm's.
class TraceSearch : public ItraceModel {
protected:
    void SetUp() override {
        ItraceModel::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::vector<uint64_t> a = {In("main", 2), In("main"), In("memset"), In("memset", 2), In("_CalcPrimes")};
        TRC_AppendTrace(a.size(), a.data(), 0, nullptr, true, false, 2, nullptr);
        ITRACE_APPEND_STATE st;
        ASSERT_TRUE(ITRACE_AppendAddresses(st, int64_t(a.size()), a.data(), true, false, 2, false));
        ASSERT_EQ(ITRACE_GetTotalItems(), 3);  // 0 {2 main}, 1 {2 memset}, 2 {1 _CalcPrimes}
        ctx.layout.addrSize = 4;
        ctx.layout.maxInstSize = 4;
        ctx.headerText = [this](int32_t item) { return headers.value(item); };
    }
    QList<int> Columns(const QList<ITRACE_MATCH>& found) {
        QList<int> c;
        for (const auto& m : found) c.append(m.pos.column);
        return c;
    }
    ITRACE_TEXT_CONTEXT ctx;
    QStringList headers = {QStringLiteral("xababx"), QStringLiteral("aaaa"), QStringLiteral("ldr ld")};
};

}  // namespace

TEST_F(TraceSearch, MatchesOfOneLine) {
    // Header lines are "  " + the header text.
    const struct {
        int32_t item;
        ITRACE_SEARCH s;
        QList<int> columns;
    } kCases[] = {
        {0, {QStringLiteral("ab"), false, false, false, false, ITRACE_LOOK_HEADER}, {3, 5}},
        {1, {QStringLiteral("aa"), false, false, false, false, ITRACE_LOOK_HEADER}, {2, 3, 4}},
        {2, {QStringLiteral("ld"), true, false, false, false, ITRACE_LOOK_HEADER}, {6}},
        {2, {QStringLiteral("ld"), false, false, false, false, ITRACE_LOOK_HEADER}, {2, 6}},
        {2, {QStringLiteral("LDR"), false, true, false, false, ITRACE_LOOK_HEADER}, {}},
        {2, {QStringLiteral("LDR"), false, false, false, false, ITRACE_LOOK_HEADER}, {2}},
        {0, {QStringLiteral("a?a"), false, false, true, false, ITRACE_LOOK_HEADER}, {3}},
        {0, {QStringLiteral("b.$"), false, false, false, true, ITRACE_LOOK_HEADER}, {6}},
        {0, {QStringLiteral("ab"), false, false, false, false, ITRACE_LOOK_ADDRESS}, {}},
    };
    for (const auto& c : kCases) {
        const auto found = InstTrace_SearchLine({c.item, -1, 0}, InstTrace_BuildRegExp(c.s), -1, false, false,
                                                c.s.locations, ctx);
        EXPECT_EQ(Columns(found), c.columns) << c.s.text.toStdString() << " in run " << c.item;
    }
    // Backward: the last match starting before the column.
    const QRegularExpression ab = InstTrace_BuildRegExp({QStringLiteral("ab")});
    EXPECT_EQ(Columns(InstTrace_SearchLine({0, -1, 0}, ab, 5, true, true, ITRACE_LOOK_HEADER, ctx)), QList<int>{3});
    EXPECT_EQ(Columns(InstTrace_SearchLine({0, -1, 0}, ab, 3, true, true, ITRACE_LOOK_HEADER, ctx)), QList<int>{});
}

TEST_F(TraceSearch, LocationRangesAndTheirMerging) {
    const QString t(60, QLatin1Char('x'));
    const int S = 40;
    using R = QList<QPair<int, int>>;
    const struct {
        int locations;
        bool encodings;
        R ranges;
    } kCases[] = {
        {ITRACE_LOOK_ADDRESS, false, {{0, 8}}},
        {ITRACE_LOOK_ADDRESS, true, {{0, 11}}},
        {ITRACE_LOOK_ENCODING, false, {{8, 3}}},
        {ITRACE_LOOK_ENCODING, true, {{11, 12}}},
        {ITRACE_LOOK_ASSEMBLY, false, {{11, 29}}},
        {ITRACE_LOOK_ASSEMBLY, true, {{23, 17}}},
        {ITRACE_LOOK_SOURCE, false, {{40, 20}}},
        {ITRACE_LOOK_ADDRESS | ITRACE_LOOK_ENCODING, true, {{0, 23}}},  // touching: one range
        {ITRACE_LOOK_ADDRESS | ITRACE_LOOK_ASSEMBLY, true, {{0, 11}, {23, 17}}},
        {0x0F, false, {{0, 60}}},
        {ITRACE_LOOK_HEADER, false, {}},
    };
    for (const auto& c : kCases) {
        ctx.encodings = c.encodings;
        EXPECT_EQ(InstTrace_LocationRanges(t, c.locations, S, ctx), c.ranges) << c.locations << " " << c.encodings;
    }
}

TEST_F(TraceSearch, FindNextAndPreviousStopAtTheEnds) {
    ITRACE_SEARCH s{QStringLiteral("a")};
    s.locations = ITRACE_LOOK_HEADER;
    // Down from the oldest header: the next header with an "a" (run 1's, then run 0's).
    ITRACE_MATCH m = InstTrace_Find(s, {2, -1, 0}, false, ctx);
    EXPECT_EQ(m.pos, (TRIPLE{1, -1, 2}));
    EXPECT_EQ(InstTrace_Find(s, {1, -1, 5}, false, ctx).pos, (TRIPLE{1, -1, 5})) << "the start column itself";
    m = InstTrace_Find(s, {1, -1, 6}, false, ctx);
    EXPECT_EQ(m.pos, (TRIPLE{0, -1, 3})) << "run 1's header has nothing from column 6";
    EXPECT_EQ(InstTrace_Find(s, {0, -1, 6}, false, ctx).pos.item, -1) << "no wrap at the newest line";
    // Up: the last match before the column, then on older lines from their end.
    m = InstTrace_Find(s, {0, -1, 3}, true, ctx);
    EXPECT_EQ(m.pos, (TRIPLE{1, -1, 5}));
    EXPECT_EQ(InstTrace_Find(s, {2, -1, 0}, true, ctx).pos.item, -1) << "no wrap at the oldest line";
}

TEST_F(TraceSearch, CollapsedRunsShowOnlyTheirHeader) {
    // Every traced address of demofirm starts with "0800"; the PC line (no PC known) is "????????".
    ITRACE_SEARCH s{QStringLiteral("0800")};
    s.locations = ITRACE_LOOK_ADDRESS;
    EXPECT_EQ(InstTrace_FindAll(s, ctx).size(), 4);
    ITRACE_GetItem(1)->expanded = 0;
    const QList<ITRACE_MATCH> found = InstTrace_FindAll(s, ctx);
    ASSERT_EQ(found.size(), 2);
    for (const auto& m : found) EXPECT_NE(m.pos.item, 1);
    EXPECT_EQ(InstTrace_Find(s, {1, -1, 0}, false, ctx).pos, (TRIPLE{0, 1, 0})) << "run 1 is skipped";
    s.locations = ITRACE_LOOK_HEADER;
    EXPECT_TRUE(InstTrace_FindAll(s, ctx).isEmpty()) << "instruction lines are not headers";
}

TEST(TraceSearchTexts, FindAllTitles) {
    const struct {
        ITRACE_SEARCH s;
        const char* title;
    } cases[] = {
        {{QStringLiteral("ldr"), false, false, false, false, 0}, "Find all 'ldr', "},
        {{QStringLiteral("r0"), true, true, false, false, ITRACE_LOOK_ADDRESS | ITRACE_LOOK_ASSEMBLY},
         "Find all 'r0', Match Case, Whole Word, Look in: Address, Assembly Code"},
        {{QStringLiteral("b.*"), false, false, true, true, 0x1F},
         "Find all 'b.*', Use Regexp, Look in: Address, Encoding, Assembly Code, Source Line, Function Header"},
    };
    for (const auto& c : cases) EXPECT_EQ(InstTrace_FindAllTitle(c.s), QString::fromLatin1(c.title));
}

TEST(TraceSearchTexts, HistoryOfFoundTexts) {
    QStringList found, items = InstTrace_HistoryItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(items, (QStringList{QStringLiteral("a"), QStringLiteral("b")})) << "stored duplicates go";
    // A stored text found again in this run comes to the top once more.
    EXPECT_TRUE(InstTrace_RecordFound(QStringLiteral("b"), found, items));
    EXPECT_EQ(items, (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(InstTrace_RecordFound(QStringLiteral("b"), found, items)) << "found before in this run";
    EXPECT_FALSE(InstTrace_RecordFound(QString(), found, items));
    EXPECT_TRUE(InstTrace_RecordFound(QStringLiteral("B"), found, items)) << "case-sensitive";
    for (int i = 0; i < 40; ++i) InstTrace_RecordFound(QString::number(i), found, items);
    EXPECT_EQ(items.size(), ITRACE_HISTORY_SIZE);
    EXPECT_EQ(items.first(), QStringLiteral("39"));
    EXPECT_EQ(found.first(), QStringLiteral("b"));
    QStringList many;
    for (int i = 0; i < 50; ++i) many << QString::number(i);
    EXPECT_EQ(InstTrace_HistoryItems(many).size(), ITRACE_HISTORY_SIZE) << "only the first 30 load";
}

// Find All tells its progress every hundredth of the lines and stops when told.
TEST_F(TraceSearch, FindAllProgressSteps) {
    ITRACE_SEARCH s{QStringLiteral("0")};  // in every address
    int calls = 0;
    InstTrace_FindAll(s, ctx, [&](int) { return ++calls, true; });
    EXPECT_EQ(calls, 0) << "fewer than 100 lines: no steps";
    // 300 more instructions in one run: 306 instructions and 4 runs, a step every 3 lines.
    std::vector<uint64_t> more(300, In("main"));
    ITRACE_APPEND_STATE st;
    ASSERT_TRUE(ITRACE_AppendAddresses(st, int64_t(more.size()), more.data(), true, false, 2, false));
    const int64_t lines = ITRACE_GetTotalInsts() + ITRACE_GetTotalItems();
    ASSERT_GE(lines, 300);
    std::vector<int> seen;
    const QList<ITRACE_MATCH> all = InstTrace_FindAll(s, ctx, [&](int p) { return seen.push_back(p), true; });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(int64_t(seen.size()), lines / (lines / 100)) << "one step per hundredth of the lines";
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1);
    // Told to stop at the first step: fewer matches than the whole walk.
    const QList<ITRACE_MATCH> part = InstTrace_FindAll(s, ctx, [](int) { return false; });
    EXPECT_LT(part.size(), all.size());
}
