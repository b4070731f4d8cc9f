// The block store of the instruction trace window on demofirm's functions:
// reads after halts (full, partial, continued), the block cut after 10,000
// runs, collapsed new runs, trimming the oldest instructions, addresses in no
// function, the layout heights and the searches by instruction and by offset.

#include <vector>

#include "elfw_func_lookup.h"
#include "itrace_model_fixture.h"

namespace {

struct RunShape {
    int32_t count;
    ELF_SYM_HANDLE function;
};

std::vector<RunShape> Runs(int block) {
    std::vector<RunShape> out;
    ITRACE_BLOCK* b = ITRACE_GetBlock(block);
    for (int i = 0; b && i < b->runs.size(); ++i) out.push_back({ITRACE_GetRunLength(b, i), b->runs[i].function});
    return out;
}

bool operator==(const RunShape& a, const RunShape& b) { return a.count == b.count && a.function == b.function; }
void PrintTo(const RunShape& r, std::ostream* os) { *os << "{" << r.count << ", " << r.function << "}"; }

ELF_SYM_HANDLE F(uint64_t addr) { return ELFW_GetFuncByAddr(addr, false); }

}  // namespace

TEST_F(ItraceModel, FirstReadAfterAHaltIsOneRunWithTheCurrentPc) {
    ITRACE_APPEND_STATE st;
    const std::vector<uint64_t> a = {In("main", 6), In("main", 4), In("main", 2), In("main", 0)};
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 4, a.data(), true, false, 2, true));
    ASSERT_EQ(ITRACE_GetBlockCount(), 1);
    EXPECT_EQ(ITRACE_GetBlock(0)->kind, 2);
    EXPECT_EQ(Runs(0), (std::vector<RunShape>{{4, F(In("main"))}}));
    EXPECT_EQ(ITRACE_GetTotalInsts(), 4);
    EXPECT_EQ(ITRACE_GetTotalItems(), 1);
}

TEST_F(ItraceModel, ASecondHaltDropsTheFormerCurrentPc) {
    // {first read of block 0, what is left of it after a full second read}
    const struct {
        std::vector<uint64_t> first;
        std::vector<RunShape> (*left)(ItraceModel*);
    } kCases[] = {
        // The former PC shares its run with older instructions: the run loses one.
        {{In("main", 2), In("main", 0), In("_CalcPrimes", 0)},
         [](ItraceModel* t) { return std::vector<RunShape>{{1, F(t->In("main"))}, {1, F(t->In("_CalcPrimes"))}}; }},
        // The former PC is a run of its own: the whole run goes.
        {{In("memset", 0), In("main", 0), In("main", 2)},
         [](ItraceModel* t) { return std::vector<RunShape>{{2, F(t->In("main"))}}; }},
    };
    for (const auto& c : kCases) {
        ITRACE_ClearBlocks();
        ITRACE_APPEND_STATE st;
        ASSERT_TRUE(ITRACE_AppendAddresses(st, int64_t(c.first.size()), c.first.data(), true, false, 2, true));
        const std::vector<uint64_t> second = {In("memset", 4), In("memset", 2), In("memset", 0)};
        ASSERT_TRUE(ITRACE_AppendAddresses(st, 3, second.data(), true, false, 6, true));
        ASSERT_EQ(ITRACE_GetBlockCount(), 2);
        EXPECT_EQ(ITRACE_GetBlock(0)->kind, 6);
        EXPECT_EQ(ITRACE_GetBlock(1)->kind, 2);
        EXPECT_EQ(Runs(0), (std::vector<RunShape>{{3, F(In("memset"))}}));
        EXPECT_EQ(Runs(1), c.left(this));
        EXPECT_EQ(ITRACE_GetBlock(1)->firstInst, 3);
        EXPECT_EQ(ITRACE_GetBlock(1)->firstItem, 1);
        EXPECT_EQ(ITRACE_GetBlock(1)->offset, ITRACE_GetBlock(0)->height);
    }
}

TEST_F(ItraceModel, APartialReadContinuesIntoTheOlderBlockAndMergesTheStraddlingRun) {
    ITRACE_APPEND_STATE st;
    const std::vector<uint64_t> first = {In("main", 0), In("main", 2), In("memset", 0)};
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 3, first.data(), true, false, 2, true));
    // The new data ends (oldest) in main, where block 1 begins after its old PC is dropped.
    const std::vector<uint64_t> second = {In("_CalcPrimes", 2), In("main", 6), In("main", 4)};
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 3, second.data(), true, true, 4, true));
    ASSERT_EQ(ITRACE_GetBlockCount(), 2);
    EXPECT_EQ(ITRACE_GetBlock(0)->kind, ITRACE_KIND_CONTINUED);
    EXPECT_EQ(Runs(0), (std::vector<RunShape>{{1, F(In("_CalcPrimes"))}, {3, F(In("main"))}}));
    EXPECT_EQ(Runs(1), (std::vector<RunShape>{{1, F(In("memset"))}}));
    EXPECT_EQ(ITRACE_GetTotalInsts(), 5);
    // A continued block has no separator band.
    EXPECT_EQ(ITRACE_GetBlock(0)->height, (kL + kH + 5) + (3 * kL + kH + 5));
}

TEST_F(ItraceModel, TheTenThousandAndFirstFunctionChangeClosesTheBlock) {
    for (const int runs : {10000, 10001, 20001}) {
        ITRACE_ClearBlocks();
        std::vector<uint64_t> a;
        for (int i = 0; i < runs; ++i) a.push_back(i % 2 ? In("main") : In("memset"));
        ITRACE_APPEND_STATE st;
        ASSERT_TRUE(ITRACE_AppendAddresses(st, int64_t(a.size()), a.data(), true, false, 8, false));
        const int blocks = (runs + ITRACE_MAX_RUNS_PER_BLOCK - 1) / ITRACE_MAX_RUNS_PER_BLOCK;
        ASSERT_EQ(ITRACE_GetBlockCount(), blocks) << runs;
        for (int b = 0; b < blocks; ++b)
            EXPECT_EQ(ITRACE_GetBlock(b)->kind, b + 1 < blocks ? ITRACE_KIND_CONTINUED : 8) << runs << " block " << b;
        EXPECT_EQ(st.currentBlock, blocks - 1);
        EXPECT_EQ(ITRACE_GetTotalItems(), runs);
        EXPECT_EQ(ITRACE_GetTotalInsts(), runs);
        EXPECT_EQ(ITRACE_GetItemFirstInst(runs - 1), runs - 1);
    }
}

TEST_F(ItraceModel, CollapsedNewRunsUntilARunIsExpanded) {
    ITRACE_APPEND_STATE st;
    st.collapseNew = true;
    const std::vector<uint64_t> a = {In("main"), In("memset")};
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 2, a.data(), true, false, 2, false));
    EXPECT_EQ(ITRACE_GetItem(0)->expanded, 0);
    EXPECT_EQ(ITRACE_GetItem(1)->expanded, 0);
    EXPECT_EQ(ITRACE_GetItemHeight(0), kH + 3);
    st.collapseNew = false;
    const std::vector<uint64_t> b = {In("_CalcPrimes"), In("_CalcPrimes", 2)};
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 2, b.data(), true, false, 2, false));
    EXPECT_EQ(ITRACE_GetItem(0)->expanded, 1);
    EXPECT_EQ(ITRACE_GetItemHeight(0), 2 * kL + kH + 5);
}

TEST_F(ItraceModel, LayoutHeightsAndOffsets) {
    ITRACE_APPEND_STATE st;
    const std::vector<uint64_t> a = {In("main", 0), In("main", 2), In("main", 4), In("memset", 0), In("memset", 2)};
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 5, a.data(), true, false, 2, false));
    ITRACE_GetItem(1)->expanded = 0;
    ITRACE_LayoutAll();
    ITRACE_UpdateBlockOffsets();
    const int sep = int(1.1 * (kH + 3));
    EXPECT_EQ(ITRACE_GetItemOffset(0), 0);
    EXPECT_EQ(ITRACE_GetItemHeight(0), 3 * kL + kH + 5);
    EXPECT_EQ(ITRACE_GetItemOffset(1), 3 * kL + kH + 5);
    EXPECT_EQ(ITRACE_GetItemHeight(1), kH + 3);
    EXPECT_EQ(ITRACE_GetBlock(0)->height, 3 * kL + kH + 5 + kH + 3 + sep);
    const std::vector<uint64_t> b = {In("_CalcPrimes")};
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 1, b.data(), true, true, 2, false));
    EXPECT_EQ(ITRACE_GetBlock(0)->height, kL + kH + 5) << "a continued block has no separator";
    EXPECT_EQ(ITRACE_GetBlock(1)->offset, kL + kH + 5);
    EXPECT_EQ(ITRACE_GetItemOffset(1), kL + kH + 5);
}

TEST_F(ItraceModel, FindItemByInstructionAndByOffset) {
    EXPECT_EQ(ITRACE_FindItem(0, true), -1) << "no runs";
    ITRACE_APPEND_STATE st;
    const std::vector<uint64_t> a = {In("main"), In("main", 2), In("memset"), In("_CalcPrimes"), In("_CalcPrimes", 2)};
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 5, a.data(), true, false, 2, false));
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 2, a.data(), true, false, 2, false));  // a newer block 0
    // Runs: 0 {2 main} | 1 {2 main} 2 {1 memset} 3 {2 _CalcPrimes}
    const struct {
        int64_t value;
        int32_t byInst;
    } kByInst[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 3}, {100, 3}};
    for (const auto& c : kByInst) EXPECT_EQ(ITRACE_FindItem(c.value, true), c.byInst) << c.value;
    for (int32_t r = 0; r < ITRACE_GetTotalItems(); ++r) {
        const int32_t o = ITRACE_GetItemOffset(r);
        EXPECT_EQ(ITRACE_FindItem(o, false), r);
        EXPECT_EQ(ITRACE_FindItem(o + ITRACE_GetItemHeight(r) - 1, false), r);
    }
    EXPECT_EQ(ITRACE_FindItem(-1, false), 0);
}

TEST_F(ItraceModel, TrimmingTheOldestInstructions) {
    const auto fill = [&] {
        ITRACE_ClearBlocks();
        ITRACE_APPEND_STATE st;
        const std::vector<uint64_t> older = {In("main"), In("memset"), In("memset", 2), In("_CalcPrimes")};
        ASSERT_TRUE(ITRACE_AppendAddresses(st, 4, older.data(), true, false, 2, false));
        const std::vector<uint64_t> newer = {In("main"), In("main", 2)};
        ASSERT_TRUE(ITRACE_AppendAddresses(st, 2, newer.data(), true, false, 6, false));
    };
    // Block 0: {2 main}; block 1: {1 main} {2 memset} {1 _CalcPrimes}.
    const struct {
        int64_t n;
        int blocks, total, items;
    } kCases[] = {{0, 2, 6, 4}, {1, 2, 5, 3}, {2, 2, 4, 3}, {3, 2, 3, 2}, {4, 1, 2, 1}, {6, 0, 0, 0}, {9, 0, 0, 0}};
    for (const auto& c : kCases) {
        fill();
        ITRACE_TrimOldest(c.n);
        EXPECT_EQ(ITRACE_GetBlockCount(), c.blocks) << c.n;
        EXPECT_EQ(ITRACE_GetTotalInsts(), c.total) << c.n;
        EXPECT_EQ(ITRACE_GetTotalItems(), c.items) << c.n;
    }
}

TEST_F(ItraceModel, AddressesInNoFunctionFormOneRun) {
    ITRACE_APPEND_STATE st;
    const std::vector<uint64_t> a = {0x20000100, 0x20000104, 0x20000108, In("main"), 0x2000010C};
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 5, a.data(), true, false, 2, false));
    EXPECT_EQ(Runs(0), (std::vector<RunShape>{{3, 0}, {1, F(In("main"))}, {1, 0}}));
}

TEST_F(ItraceModel, InstructionAddressesAndPositions) {
    const std::vector<uint64_t> stored = {In("main", 2), In("main")};
    TRC_AppendTrace(2, stored.data(), 0, nullptr, true, false, 2, nullptr);
    ITRACE_SetCurrentPcSource([]() -> uint64_t { return 0x080001A0; });
    const struct {
        int64_t g;
        uint64_t addr;
    } kCases[] = {{-1, ~0ull}, {0, 0x080001A0}, {1, stored[0]}, {2, stored[1]}, {3, ~0ull}};
    for (const auto& c : kCases) EXPECT_EQ(ITRACE_GetInstAddr(c.g), c.addr) << c.g;
    ITRACE_SetCurrentPcSource(nullptr);
    EXPECT_EQ(ITRACE_GetInstAddr(0), ~0ull) << "no PC known";

    const struct {
        TRIPLE pos;
        int kind;
    } kKinds[] = {{{-1, -1, -1}, 0}, {{0, 0, 0}, 1}, {{3, 2, -1}, 1}, {{0, -1, 0}, 2}, {{-1, -1, 4}, 2}};
    for (const auto& c : kKinds) EXPECT_EQ(ITRACE_Classify(c.pos), c.kind);
}

TEST_F(ItraceModel, SeparatorTexts) {
    const struct {
        int32_t kind;
        const char *halt, *resume;
    } kCases[] = {{0, "CPU halt", "Resuming"},
                  {1, "CPU reset", "Resuming"},
                  {2, "CPU halt at breakpoint", "Resuming"},
                  {3, "CPU halt at breakpoint", "Resuming"},
                  {4, "RunTo complete", "Running To"},
                  {5, "CPU halt at semihosting trap", "Resuming"},
                  {6, "Single step complete", "Single stepping"},
                  {7, "Step into complete", "Stepping into"},
                  {8, "Step over complete", "Stepping over"},
                  {9, "Step out complete", "Stepping out"},
                  {10, "CPU halt", "Resuming"},
                  {42, "CPU halt", "Resuming"}};
    for (const auto& c : kCases) {
        EXPECT_STREQ(ITRACE_HaltText(c.kind), c.halt);
        EXPECT_STREQ(ITRACE_ResumeText(c.kind), c.resume);
    }
}
