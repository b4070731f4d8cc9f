// Code profile analysis on counters set by hand over the -O2 Thumb-2 fixture
// (instructions and their classes from objdump): coverage states as a table, the
// range limits, which results are cached and when they are dropped, the line
// counts against the line table (readelf), and the interval tree behind the
// invalidation against a brute-force list.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include <random>
#include <regex>
#include <set>

#include "app_log.h"
#include "code_profile_analysis.h"
#include "coverage_pixmaps.h"
#include "preference_colors.h"
#include "core_layer.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_func_lookup.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "instinfo.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"
#include "profile_counters.h"
#include "range_tree.h"

namespace {

using objdump_text::Line;

std::vector<std::string> g_log;

class CodeProfile : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
        ASSERT_TRUE(*KELVO_FLOW_ARM_ELF);
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(KELVO_FLOW_ARM_ELF)), 0);
        INSTINFO_RefreshCache(false);
        counters_.emplace();
        ASSERT_TRUE(counters_->Made());
        lines = objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_FLOW_ARM_ELF}, true);
        g_log.clear();
        LogSetConsoleSink([](const QString& line, int) { g_log.push_back(line.toStdString()); });
    }
    void TearDown() override {
        LogSetConsoleSink(nullptr);
        counters_.reset();
        INSTINFO_ClearCaches();
        INSTINFO_FreeCache();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    // The first instruction objdump lists whose mnemonic matches.
    const Line& Find(const std::string& pattern) {
        const std::regex re(pattern);
        for (const Line& l : lines)
            if (!l.data && std::regex_match(l.mnemonic, re)) return l;
        ADD_FAILURE() << "no " << pattern;
        return lines.front();
    }
    void Set(uint64_t addr, uint64_t fetch, uint64_t skip) { CPA_StoreInstStats(addr, 1, &fetch, &skip); }
    std::vector<Line> lines;
    std::optional<kelvo::test::ScopedProfileCounters> counters_;
};

TEST_F(CodeProfile, CoverageStatesOfConditionalAndPlainInstructions) {
    const uint64_t cond = Find(R"(b(eq|ne|hi|ls|ge|lt|gt|le|cs|cc|mi|pl)(\.n|\.w)?)").addr;
    const uint64_t plain = Find(R"(adds|movs|add|mov)").addr;
    CORE_INST_INFO info{};
    ASSERT_TRUE(INSTINFO_IsInstStart(cond, &info));
    ASSERT_TRUE(info.flags & CORE_CLASS_CONDITIONAL);
    struct Case {
        bool conditional;
        uint64_t fetch, skip;
        int state;
        bool covered;
    };
    const Case cases[] = {
        {true, 0, 0, 0, false},   {true, 10, 10, 1, false}, {true, 10, 12, 1, false},
        {true, 10, 4, 3, true},   {true, 10, 0, 2, false},  {false, 10, 0, 2, true},
        {false, 10, 10, 1, false}, {false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const uint64_t a = c.conditional ? cond : plain;
        Set(a, c.fetch, c.skip);
        EXPECT_EQ(CPA_GetInstState(a), c.state) << c.conditional << " " << c.fetch << "/" << c.skip;
        EXPECT_EQ(CPA_IsInstCovered(a), c.covered) << c.conditional << " " << c.fetch << "/" << c.skip;
        EXPECT_EQ(CPA_CountOneWayCondInsts(a, a + 2), c.conditional && c.fetch && (c.skip >= c.fetch || c.skip == 0))
            << c.fetch << "/" << c.skip;
    }
    // The second stores add in.
    Set(plain, 3, 1);
    const uint64_t two = 2;
    g_MembeOps.Set(CPA_Counters().fetch2, plain, two);
    g_MembeOps.Set(CPA_Counters().skip2, plain, two);
    EXPECT_EQ(CPA_GetFetchCount(plain), 5u);
    EXPECT_EQ(CPA_GetSkipCount(plain), 3u);
    EXPECT_EQ(CPA_GetFetchCount(~uint64_t{0}), 0u);
}

TEST_F(CodeProfile, RangeLimitsAndRunCounts) {
    uint64_t a = 0;
    for (const Line& l : lines)
        if (!l.data && ELFW_GetSrcLocByAddr(l.addr).line != 0) {
            a = l.addr;
            break;
        }
    ASSERT_NE(a, 0u);
    Set(a, 7, 9);  // more skipped than fetched: the run count stays 0
    EXPECT_EQ(CPA_SumFetchCounts(a, a + 2), 7u);
    EXPECT_EQ(CPA_SumSkipCounts(a, a + 2), 9u);
    EXPECT_EQ(CPA_SumRunCounts(a, a + 2), 0u);
    EXPECT_EQ(CPA_SumFetchCounts(a, a), 7u) << "start = end is one instruction";
    EXPECT_EQ(CPA_SumFetchCounts(a + 2, a), 0u);
    EXPECT_EQ(CPA_SumFetchCounts(~uint64_t{0}, ~uint64_t{0}), 0u);
    g_log.clear();
    EXPECT_EQ(CPA_SumFetchCounts(a, a + CPA_MAX_RANGE), 7u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(CPA_SumFetchCounts(a, a + CPA_MAX_RANGE + 1), 0u);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("ode profile analysis aborted prematurely: byte size limit exceeded"), std::string::npos);
    g_log.clear();
    EXPECT_EQ(CPA_CountFetchedPositions({a, CPA_MAX_RANGE + 1}), 0u);
    EXPECT_EQ(CPA_CountExecutedLines({{a, CPA_MAX_RANGE + 1}}), 0u);
    EXPECT_EQ(g_log.size(), 2u);
    EXPECT_EQ(CPA_CountFetchedPositions({a, 64}), 1u);
    EXPECT_EQ(CPA_CountFetchedPositions({a, 0}), 1u) << "size 0: has a source location";
    EXPECT_EQ(CPA_CountFetchedPositions({0, 0}), 0u);
}

// Ranges of 4 bytes are computed every time; longer ones are kept until a counter
// inside them changes.
TEST_F(CodeProfile, LongerRangesAreCachedUntilACounterInsideChanges) {
    const uint64_t a = lines.front().addr;
    const CPA_COUNTERS& c = CPA_Counters();
    g_MembeOps.Set(c.fetch1, a, 1);
    EXPECT_EQ(CPA_SumFetchCounts(a, a + 4), 1u);
    EXPECT_EQ(CPA_SumFetchCounts(a, a + 5), 1u);
    EXPECT_EQ(CPA_SumFetchCounts(a + 2, a + 40), 0u);
    // Behind the analysis's back: the short range sees it, the cached ones do not.
    g_MembeOps.Set(c.fetch1, a + 2, 10);
    EXPECT_EQ(CPA_SumFetchCounts(a, a + 4), 11u);
    EXPECT_EQ(CPA_SumFetchCounts(a, a + 5), 1u);
    EXPECT_EQ(CPA_SumFetchCounts(a + 2, a + 40), 0u);
    // Dropping the address refreshes both ranges that hold it, nothing else.
    EXPECT_EQ(CPA_SumFetchCounts(a + 40, a + 80), 0u);
    g_MembeOps.Set(c.fetch1, a + 40, 5);
    CPA_InvalidateAddress(a + 2);
    EXPECT_EQ(CPA_SumFetchCounts(a, a + 5), 11u);
    EXPECT_EQ(CPA_SumFetchCounts(a + 2, a + 40), 10u);
    EXPECT_EQ(CPA_SumFetchCounts(a + 40, a + 80), 0u) << "still cached";
    // Stored statistics invalidate by themselves.
    Set(a + 44, 3, 0);
    EXPECT_EQ(CPA_SumFetchCounts(a + 40, a + 80), 8u);
    // A run of stored halfwords drops the ranges inside it and those it overlaps at
    // either end, not the one beside it.
    struct Span {
        uint64_t start, end, before, after;
    };
    const Span spans[] = {{a + 104, a + 112, 0, 4}, {a + 96, a + 102, 0, 1}, {a + 118, a + 126, 0, 51},
                          {a + 120, a + 130, 0, 0}};
    for (const Span& sp : spans) EXPECT_EQ(CPA_SumFetchCounts(sp.start, sp.end), sp.before);
    g_MembeOps.Set(c.fetch1, a + 124, 50);  // behind the analysis's back: seen only where a range is dropped
    const std::vector<uint64_t> ones(10, 1), zeros(10, 0);
    CPA_StoreInstStats(a + 100, 10, ones.data(), zeros.data());  // a + 100 ... a + 118
    for (const Span& sp : spans)
        EXPECT_EQ(CPA_SumFetchCounts(sp.start, sp.end), sp.after) << std::hex << sp.start << " " << sp.end;
    // Counts on instruction starts only: a run of changes goes on over a halfword or
    // two left as they were, not over three, so a range among those keeps its result.
    const Span gaps[] = {{a + 200, a + 206, 0, 2}, {a + 206, a + 212, 0, 0}, {a + 210, a + 216, 0, 1}};
    for (const Span& sp : gaps) EXPECT_EQ(CPA_SumFetchCounts(sp.start, sp.end), sp.before);
    const uint64_t seven = 7;
    g_MembeOps.Set(c.fetch2, a + 208, seven);  // behind the analysis's back
    const uint64_t counts[] = {1, 0, 1, 0, 0, 0, 1};  // a + 200 ... a + 212
    CPA_StoreInstStats(a + 200, 7, counts, nullptr);
    for (const Span& sp : gaps)
        EXPECT_EQ(CPA_SumFetchCounts(sp.start, sp.end), sp.after) << std::hex << sp.start << " " << sp.end;
    CPA_ResetCounters();
    EXPECT_EQ(CPA_SumFetchCounts(a + 40, a + 80), 0u);
    EXPECT_EQ(CPA_GetTotalFetchCount(), 0u);
}

// Line counts against the line table: every instruction of one line covered makes
// it covered; one never fetched makes the side-bar state 1 although the others ran.
TEST_F(CodeProfile, LineCountsAndTheSideBarState) {
    // A function with several lines: the first whose instructions span three lines.
    std::map<uint32_t, std::vector<uint64_t>> byLine;
    uint32_t file = 0;
    uint64_t end = 0;
    for (const Line& l : lines) {
        end = std::max(end, l.addr + l.size);
        if (l.data) continue;
        const CSrcLoc loc = ELFW_GetSrcLocByAddr(l.addr);
        if (!loc.line || loc.file == 0xFFFFFFFFu) continue;
        if (!file) file = loc.file;
        if (loc.file == file) byLine[loc.line].push_back(l.addr);
    }
    ASSERT_GE(byLine.size(), 3u);
    // Two lines' instructions: the first line all fetched, the second all but one.
    auto it = byLine.begin();
    const std::vector<uint64_t>& one = it->second;
    const std::vector<uint64_t>* two = nullptr;
    for (++it; it != byLine.end(); ++it)
        if (it->second.size() >= 2) {
            two = &it->second;
            break;
        }
    ASSERT_NE(two, nullptr);
    for (uint64_t a : one) Set(a, 5, 0);
    for (size_t i = 1; i < two->size(); ++i) Set((*two)[i], 5, 0);
    const uint64_t lineTwoStart = (*two)[0];
    EXPECT_EQ(CPA_GetLineCoverageState(lineTwoStart, end), 1u) << "one instruction never fetched";
    EXPECT_EQ(CPA_GetLineCoverageState(one.front(), end), 2u);
    CPA_ClearCaches();
    Set(lineTwoStart, 5, 0);
    EXPECT_EQ(CPA_GetLineCoverageState(lineTwoStart, end), 2u);
    CPA_ResetCounters();
    EXPECT_EQ(CPA_GetLineCoverageState(lineTwoStart, end), 0u);
    // Executed lines over the whole program: the lines of the fetched instructions.
    for (uint64_t a : one) Set(a, 1, 0);
    QList<AddrRange> all;
    uint64_t lo = ~uint64_t{0}, hi = 0;
    for (const Line& l : lines) lo = std::min(lo, l.addr), hi = std::max(hi, l.addr + l.size);
    all.append({lo, hi - lo});
    EXPECT_EQ(CPA_CountExecutedLines(all), 1u);
    for (uint64_t a : *two) Set(a, 1, 0);
    EXPECT_EQ(CPA_CountExecutedLines(all), 2u);
}

// The six range results of one walk against objdump's instruction starts and the
// decoded line table, over each line sequence of flow.c: every instruction gets one
// of six coverage states in turn; an instruction belongs to the line of the last
// statement row at or below it.
TEST_F(CodeProfile, OneWalkRangeResultsAgreeWithObjdumpAndTheLineTable) {
    struct Sequence {
        uint64_t start = 0, end = 0;
        std::map<uint64_t, uint32_t> rows;  // statement rows; the last one at an address wins
    };
    std::vector<Sequence> sequences;
    bool open = false;
    for (const std::string& l : kelvo::test::SplitLines(
             kelvo::test::RunTool({KELVO_PEER_ARM_OBJDUMP, "--dwarf=decodedline", KELVO_FLOW_ARM_ELF}).out)) {
        char name[256] = {}, lineText[32] = {};
        unsigned long long addr = 0;
        if (std::sscanf(l.c_str(), "%255s %31s %llx", name, lineText, &addr) != 3 || std::string(name) != "flow.c")
            continue;
        if (!open) sequences.push_back({addr, 0, {}}), open = true;
        if (std::string(lineText) == "-") {
            sequences.back().end = addr, open = false;
        } else if (l.size() > 1 && l.substr(l.size() - 1) == "x") {
            sequences.back().rows[addr] = uint32_t(std::stoul(lineText));
        }
    }
    ASSERT_GE(sequences.size(), 1u);
    const std::pair<uint64_t, uint64_t> states[] = {{0, 0}, {10, 10}, {10, 0}, {10, 4}, {7, 9}, {3, 1}};
    const CPA_COUNTERS& counters = CPA_Counters();
    size_t i = 0;
    for (const Sequence& seq : sequences) {
        ASSERT_GT(seq.end, seq.start);
        struct LineCounts {
            uint64_t insts = 0, covered = 0, fetched = 0, uncovered = 0;
        };
        std::map<uint32_t, LineCounts> perLine;
        uint64_t fetchSum = 0, skipSum = 0, covered = 0, oneWay = 0;
        uint32_t line = 0;
        for (const Line& l : lines) {
            if (l.data || l.addr < seq.start || l.addr >= seq.end) continue;
            const auto [f, k] = states[i++ % std::size(states)];
            Set(l.addr, f, k);
            CORE_INST_INFO info{};
            ASSERT_TRUE(INSTINFO_IsInstStart(l.addr, &info)) << std::hex << l.addr;
            const bool conditional = info.flags & CORE_CLASS_CONDITIONAL;
            const bool isCovered = (f && k && k < f) || (f && !k && !conditional);
            fetchSum += f, skipSum += k, covered += isCovered;
            oneWay += conditional && f && (k >= f || k == 0);
            const auto row = seq.rows.upper_bound(l.addr);
            if (row != seq.rows.begin()) line = std::prev(row)->second;
            if (line == 0) continue;
            LineCounts& c = perLine[line];
            ++c.insts, c.covered += isCovered, c.fetched += f != 0, c.uncovered += !isCovered;
        }
        uint64_t coveredLines = 0, partlyLines = 0;
        for (const auto& [n, c] : perLine) {
            coveredLines += c.insts == c.covered;
            partlyLines += c.fetched && c.uncovered;
        }
        const std::vector<uint64_t> want = {fetchSum, skipSum, covered, oneWay, coveredLines, partlyLines};
        const uint64_t lo = seq.start, hi = seq.end;
        auto results = [&] {
            return std::vector<uint64_t>{CPA_SumFetchCounts(lo, hi),    CPA_SumSkipCounts(lo, hi),
                                         CPA_CountCoveredInsts(lo, hi), CPA_CountOneWayCondInsts(lo, hi),
                                         CPA_CountCoveredLines(lo, hi), CPA_CountPartlyCoveredLines(lo, hi)};
        };
        // Each query walking by itself, then all six from the one walk.
        EXPECT_EQ(results(), want) << std::hex << lo;
        CPA_ClearCaches();
        CPA_FillRangeCaches(lo, hi);
        const uint64_t old = g_MembeOps.Get(counters.fetch1, lo);
        g_MembeOps.Set(counters.fetch1, lo, 1000);  // behind the analysis's back: the queries answer from the walk
        g_MembeOps.Set(counters.skip1, lo, 1000);
        EXPECT_EQ(results(), want) << std::hex << lo;
        CPA_InvalidateAddress(lo);
        EXPECT_EQ(CPA_SumFetchCounts(lo, hi), fetchSum - old + 1000) << "dropped with its range";
        // Ranges of 4 bytes or less are not kept: the queries walk them each time.
        CPA_FillRangeCaches(lo, lo + 4);
        g_MembeOps.Set(counters.fetch1, lo, 2000);
        EXPECT_EQ(CPA_SumFetchCounts(lo, lo + 4), 2000u + CPA_GetFetchCount(lo + 2));
        CPA_ResetCounters();
    }
    // The lines the walk looked up stay across counter changes, not across a change
    // of the program's location tables: with the program closed it finds none.
    const Sequence& seq = sequences.front();
    for (const Line& l : lines)
        if (!l.data && l.addr >= seq.start && l.addr < seq.end) Set(l.addr, 10, 4);
    CPA_FillRangeCaches(seq.start, seq.end);
    EXPECT_GT(CPA_CountCoveredLines(seq.start, seq.end), 0u);
    const uint64_t generation = ELFW_LocationTablesGeneration();
    ELFW_Close();
    EXPECT_NE(ELFW_LocationTablesGeneration(), generation);
    ASSERT_TRUE(INSTINFO_IsInstStart(seq.start));
    CPA_InvalidateAddress(seq.start);
    CPA_FillRangeCaches(seq.start, seq.end);
    EXPECT_EQ(CPA_CountCoveredLines(seq.start, seq.end), 0u);
    EXPECT_GT(CPA_CountCoveredInsts(seq.start, seq.end), 0u);
}

// A filled range keeps what the code says about its positions across polls
// (instruction starts, and the decoding of the second halfwords of 32-bit
// instructions). Each change of the code below gives the refill exactly the
// results of a walk that kept nothing, and changes them.
TEST_F(CodeProfile, KeptCodeAnalysisFollowsChangesOfTheCode) {
    // The first function with a 32-bit instruction; the code is the program
    // file's, which the plug-in reads, so a write to it stands for one to code memory.
    const Line* wide = nullptr;
    for (const Line& l : lines)
        if (!l.data && l.size == 4 && ELFW_GetFuncByAddr(l.addr, true)) {
            wide = &l;
            break;
        }
    ASSERT_TRUE(wide);
    const AddrRange func = ELFW_GetSymAddrRange(ELFW_GetFuncByAddr(wide->addr, true));
    const uint64_t lo = func.start, hi = func.start + func.size, second = wide->addr + 2;
    ASSERT_GT(hi - lo, 4u);
    auto* code = const_cast<uint8_t*>(ELF_GetFileDataByAddr(second, second + 2));
    ASSERT_TRUE(code);
    // Every halfword always executed: a conditional one is uncovered and one-way.
    for (uint64_t a = lo; a < hi; a += 2) Set(a, 10, 0);
    auto results = [&] {
        return std::vector<uint64_t>{CPA_CountCoveredInsts(lo, hi), CPA_CountOneWayCondInsts(lo, hi),
                                     CPA_CountCoveredLines(lo, hi), CPA_CountPartlyCoveredLines(lo, hi)};
    };
    // After a poll (the counters inside changed, the kept analysis stays) and after a
    // walk that starts from nothing.
    auto refilled = [&] {
        CPA_InvalidateAddress(lo);
        CPA_FillRangeCaches(lo, hi);
        return results();
    };
    auto fresh = [&] {
        CPA_ClearCaches();
        CPA_FillRangeCaches(lo, hi);
        return results();
    };
    // The second halfword rewritten: a plain instruction if it decodes as a
    // conditional one by itself, else a conditional branch.
    const uint8_t original[2] = {code[0], code[1]};
    auto rewrite = [&] {
        CORE_INST_INFO info{};
        CORE_AnalyzeInst(CORE_GetRegionAttr(second), second, &info);
        const bool conditional = info.flags & CORE_CLASS_CONDITIONAL;
        code[0] = conditional ? 0x00 : 0xFE;
        code[1] = conditional ? 0xBF : 0xD0;  // nop, or beq to itself
    };
    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"code rewritten, the plug-in told of a halt",
         [&] {
             rewrite();
             CORE_NotifyPlugin(&CorePluginApi::AfterTargetHalt, 0);
         }},
        {"code restored, the plug-in told of a download",
         [&] {
             code[0] = original[0], code[1] = original[1];
             CORE_NotifyPlugin(&CorePluginApi::AfterTargetDownload, 0);
         }},
        {"instruction cache emptied", [] { INSTINFO_FreeCache(); }},
        {"code analysed again", [] { INSTINFO_RefreshCache(false); }},
    };
    for (const Case& c : cases) {
        const std::vector<uint64_t> before = fresh();
        c.apply();
        const std::vector<uint64_t> after = refilled();
        EXPECT_EQ(after, fresh()) << c.change;
        EXPECT_NE(after, before) << c.change << ": the change must show";
    }
    // Running, the code may change without any notice: the decoding of halfwords
    // that start no instruction is not kept then.
    CORE_SetTargetStateSource([] { return true; }, [] { return false; });
    EXPECT_TRUE(CORE_IsTargetRunning());
    const std::vector<uint64_t> before = fresh();
    rewrite();
    CORE_PluginApi().AfterTargetHalt(0);  // the plug-in reads the code afresh; no one else is told
    const std::vector<uint64_t> after = refilled();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, fresh());
    CORE_SetTargetStateSource(nullptr, nullptr);
    code[0] = original[0], code[1] = original[1];
}

// The interval tree answers what a plain list answers, for random ranges.
TEST(RangeTreeTest, QueriesAgreeWithAPlainList) {
    std::mt19937_64 rng(62);
    RangeTree tree;
    std::set<std::pair<uint64_t, uint64_t>> list;
    for (int i = 0; i < 3000; ++i) {
        const uint64_t s = rng() % 5000, e = s + 1 + rng() % 300;
        const bool added = tree.Insert({s, e, 1});
        EXPECT_EQ(added, list.emplace(s, e).second);
    }
    EXPECT_EQ(tree.Count(), list.size());
    for (int q = 0; q < 500; ++q) {
        const uint64_t a = rng() % 5400;
        std::set<std::pair<uint64_t, uint64_t>> got, want;
        for (const RangeTreeRange& r : tree.Query(a, a))
            if (r.end > a) got.emplace(r.start, r.end);
        for (const auto& r : list)
            if (r.first <= a && r.second > a) want.insert(r);
        ASSERT_EQ(got, want) << a;
    }
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0u);
    EXPECT_TRUE(tree.Query(0, 10000).empty());
}

// The side-bar marks: for an instruction by its counts (a conditional one that
// went one way only in two colours, their order telling which way), for a line
// by its coverage state; in the colour table's covered and uncovered colours.
TEST_F(CodeProfile, CoverageMarksInTheColourTableColours) {
    const QColor covered(0, 160, 0), uncovered(200, 0, 0);
    GuiUtil::SetPreferenceColor(CPA_COLOR_COVERED, covered, false);
    GuiUtil::SetPreferenceColor(CPA_COLOR_UNCOVERED, uncovered, false);
    const uint64_t cond = Find(R"(b(eq|ne|hi|ls|ge|lt|gt|le|cs|cc|mi|pl)(\.n|\.w)?)").addr;
    const uint64_t plain = Find(R"(adds|movs|add|mov)").addr;
    const QColor none(0, 0, 0, 0);
    // Upper-left and lower-right pixels of a mark.
    auto corners = [](const QPixmap& p) {
        const QImage i = p.toImage();
        return std::make_pair(i.pixelColor(1, 1), i.pixelColor(i.width() - 2, i.height() - 2));
    };
    struct Case {
        const char* what;
        bool conditional;
        uint64_t fetch, skip;
        QColor first, second;
    };
    const Case cases[] = {
        {"never ran", false, 0, 0, none, none},
        {"plain, ran", false, 5, 0, covered, covered},
        {"conditional, both ways", true, 10, 4, covered, covered},
        {"conditional, always passed", true, 10, 0, covered, uncovered},
        {"conditional, never passed", true, 10, 10, uncovered, covered},
        {"conditional, never ran", true, 0, 0, none, none},
    };
    for (const Case& c : cases) {
        const uint64_t a = c.conditional ? cond : plain;
        Set(a, c.fetch, c.skip);
        const QPixmap mark = CPA_MakeInstCoveragePixmap(a, 12, 14);
        EXPECT_EQ(mark.size(), QSize(12, 14)) << c.what;
        const auto [first, second] = corners(mark);
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(second, c.second) << c.what;
        Set(a, 0, 0);
    }
    // Lines: each state its mark.
    const std::map<uint64_t, std::pair<QColor, QColor>> byState = {
        {0, {none, none}}, {1, {uncovered, uncovered}}, {2, {covered, covered}},
        {3, {covered, uncovered}}, {4, {uncovered, covered}}};
    std::set<uint64_t> seen;
    for (const Case& c : cases) {
        const uint64_t a = c.conditional ? cond : plain;
        Set(a, c.fetch, c.skip);
        const uint64_t state = CPA_GetLineCoverageState(a, a + 2);
        ASSERT_TRUE(byState.count(state)) << state;
        seen.insert(state);
        const auto [first, second] = corners(CPA_MakeLineCoveragePixmap(a, a + 2, 10, 10));
        EXPECT_EQ(first, byState.at(state).first) << c.what << " state " << state;
        EXPECT_EQ(second, byState.at(state).second) << c.what << " state " << state;
        Set(a, 0, 0);
    }
    EXPECT_GE(seen.size(), 3u);
}

}  // namespace
