// The code profile tree on demofirm with the fetch counts of a real run: QEMU's
// execution log (-singlestep -d exec,nochain) up to the third arrival at
// _CalcPrimes is counted per address into the analysis, and the tree's figures
// are compared with what the log gives per function (nm ranges) and per source
// line (addr2line); the filters, the export's text report and its three CSV
// levels (read back by Python's csv module) against the same counts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "code_profile_analysis.h"
#include "code_profile_dialog_rules.h"
#include "code_profile_export.h"
#include "code_profile_tree.h"
#include "core_layer.h"
#include "core_stand_in.h"
#include "counter_store.h"
#include "elf_program_tables.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_sym_search.h"
#include "elfw_sym_queries.h"
#include "instinfo.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"
#include "profile_counters.h"
#include "qemu_exec_log.h"

namespace {

struct Func {
    std::string name;
    uint64_t start = 0, size = 0;
};

// One QEMU run for every test (it takes seconds): address -> times executed.
const std::map<uint32_t, uint64_t>& QemuCounts(uint32_t stop) {
    static std::map<uint32_t, uint64_t> counts;
    static bool done = false;
    if (!done) {
        done = true;
        static kelvo::test::TempDir dir;
        for (uint32_t pc : kelvo::test::QemuExecLog(KELVO_PEER_QEMU_ARM, KELVO_DEMOFIRM_ELF, dir / "qemu", stop, 3))
            ++counts[pc];
    }
    return counts;
}

class CodeProfileTree : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
        if (!*KELVO_DEMOFIRM_ELF) GTEST_SKIP() << "demofirm not built";
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0);
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
        INSTINFO_RefreshCache(false);
        std::istringstream in(kelvo::test::RunTool({KELVO_PEER_ARM_NM, "-S", KELVO_DEMOFIRM_ELF}).out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string addr, size, kind, name;
            if (f >> addr >> size >> kind >> name && (kind == "T" || kind == "t"))
                funcs.push_back({name, std::stoull(addr, nullptr, 16) & ~1ull, std::stoull(size, nullptr, 16)});
        }
        ASSERT_FALSE(funcs.empty());
        counters_ = std::make_unique<kelvo::test::ScopedProfileCounters>();
        // The halted run's counts, as the target's statistics would report them.
        const uint32_t stop = uint32_t(Start("_CalcPrimes"));
        counts = QemuCounts(stop);
        ASSERT_GT(counts.size(), 20u);
        for (const auto& [a, n] : counts) {
            const uint64_t skip = 0;
            CPA_StoreInstStats(a, 1, &n, &skip);
        }
        total = 0;
        for (const auto& [a, n] : counts) total += n;
        ASSERT_EQ(CPA_GetTotalFetchCount(), total);
    }
    void TearDown() override {
        counters_.reset();
        INSTINFO_ClearCaches();
        INSTINFO_FreeCache();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    uint64_t Start(const std::string& name) const {
        for (const Func& f : funcs)
            if (f.name == name) return f.start;
        ADD_FAILURE() << name;
        return 0;
    }
    // QEMU's executions inside [start, start + size).
    uint64_t Executed(uint64_t start, uint64_t size) const {
        uint64_t n = 0;
        for (auto it = counts.lower_bound(uint32_t(start)); it != counts.end() && it->first < start + size; ++it)
            n += it->second;
        return n;
    }
    const CP_NODE* FindFunc(const CCodeProfileTree& t, const CP_NODE& n, const std::string& name) const {
        if ((n.kind == CP_NODE_FUNC) && t.GetKeyText(n).toStdString() == name) return &n;
        for (const CP_NODE& c : n.children)
            if (const CP_NODE* f = FindFunc(t, c, name)) return f;
        return nullptr;
    }
    std::vector<Func> funcs;
    std::map<uint32_t, uint64_t> counts;
    std::unique_ptr<kelvo::test::ScopedProfileCounters> counters_;
    uint64_t total = 0;
};

// Per function, lazy (range sums of the analysis) and fully built (sums of its
// instructions): the fetch count equals QEMU's executions inside nm's range; the
// root holds every fetch, and "[Unaccounted]" what lies outside every function.
TEST_F(CodeProfileTree, FunctionFetchCountsEqualQemusLog) {
    for (bool lazy : {true, false}) {
        SCOPED_TRACE(lazy ? "lazy" : "complete");
        CCodeProfileTree t;
        t.RebuildTree(lazy, false);
        const CP_NODE& root = t.Root();
        ASSERT_GT(root.children.size(), 5u);
        EXPECT_EQ(root.children.back().kind, uint32_t(CP_NODE_UNACCOUNTED));
        std::set<uint64_t> seen;
        uint64_t inFuncs = 0, compared = 0;
        for (const Func& f : funcs) {
            if (!seen.insert(f.start).second) continue;
            inFuncs += Executed(f.start, f.size);
            const CP_NODE* n = FindFunc(t, root, f.name);
            if (!n) continue;  // an alias of a function listed under another name
            ++compared;
            EXPECT_EQ(n->statsAll.fetchCount, Executed(f.start, f.size)) << f.name;
            EXPECT_EQ(n->statsAll.runCount, counts.count(uint32_t(f.start)) ? counts.at(uint32_t(f.start)) : 0)
                << f.name << ": entries";
            if (lazy) EXPECT_EQ(n->children.size(), 1u) << "a placeholder until expanded";
        }
        EXPECT_GT(compared, 10u);
        // The root sums its items; "[Unaccounted]" holds what no function holds.
        uint64_t sum = 0, functions = 0;
        for (const CP_NODE& top : root.children) {
            sum += top.statsAll.fetchCount;
            if (top.kind != CP_NODE_UNACCOUNTED) functions += top.statsAll.fetchCount;
        }
        EXPECT_EQ(root.statsAll.fetchCount, sum);
        EXPECT_GE(functions, inFuncs);
        EXPECT_EQ(root.children.back().statsAll.fetchCount, functions < total ? total - functions : 0);
        EXPECT_FLOAT_EQ(t.LoadPct(root, 1), 100.0f);
    }
}

// Loads and run counts from QEMU's counts, grouped by files and built
// completely. Relative to the root: a function's share of every fetch, and with
// _CalcPrimes out of set B's load, the others' share of the rest. Relative to
// the parent: a line's share of its function. A line runs as often as its first
// instruction, a file as often as its functions are entered.
TEST_F(CodeProfileTree, LoadsAndRunCountsFollowQemusLog) {
    const auto count = [&](uint64_t a) { return counts.count(uint32_t(a)) ? counts.at(uint32_t(a)) : uint64_t(0); };
    const auto near = [](float value, double expected) { return std::fabs(double(value) - expected) <= 1e-4 * std::max(1.0, expected); };
    for (const bool parentRelative : {false, true}) {
        SCOPED_TRACE(parentRelative ? "relative to the parent" : "relative to the root");
        CCodeProfileTree t;
        t.SetFlag(CP_GROUP_BY_FILES, true);
        t.SetFlag(CP_PARENT_RELATIVE_LOAD, parentRelative);
        t.RebuildTree(false, false);
        t.AddFilters({QStringLiteral("_CalcPrimes")}, false, 1);
        const CP_NODE& root = t.Root();
        // Every fetch, and a few twice where items overlap.
        const uint64_t all = root.statsAll.fetchCount;
        ASSERT_GE(all, total);
        ASSERT_LE(all, total + total / 100);
        const uint64_t calc = Executed(Start("_CalcPrimes"), 0x10000) ? FindFunc(t, root, "_CalcPrimes")->statsAll.fetchCount : 0;
        ASSERT_GT(calc, 0u);
        ASSERT_EQ(root.statsFiltered.fetchCount, all - calc);
        int functions = 0, lines = 0, files = 0;
        std::set<uint64_t> seen;
        for (const Func& f : funcs) {
            if (!seen.insert(f.start).second) continue;
            const CP_NODE* n = FindFunc(t, root, f.name);
            if (!n || n->children.empty() || n->children.front().kind != CP_NODE_LINE) continue;
            const uint64_t exec = Executed(f.start, f.size);
            if (!parentRelative) {
                ++functions;
                EXPECT_TRUE(near(t.LoadPct(*n, 1), 100.0 * double(exec) / double(all))) << f.name << " " << t.LoadPct(*n, 1);
                const double rest = f.name == "_CalcPrimes" ? 0.0 : 100.0 * double(exec) / double(all - calc);
                EXPECT_TRUE(near(t.LoadPct(*n, 2), rest)) << f.name << " " << t.LoadPct(*n, 2);
            }
            for (const CP_NODE& line : n->children) {
                if (line.kind != CP_NODE_LINE || line.children.empty()) continue;
                uint64_t lineExec = 0;
                for (const CP_NODE& i : line.children) lineExec += count(i.start);
                EXPECT_EQ(line.statsAll.runCount, count(line.children.front().start)) << f.name << " line " << line.srcLoc.line;
                if (parentRelative && exec) {
                    ++lines;
                    EXPECT_TRUE(near(t.LoadPct(line, 1), 100.0 * double(lineExec) / double(exec)))
                        << f.name << " line " << line.srcLoc.line << " " << t.LoadPct(line, 1);
                }
            }
        }
        for (const CP_NODE& file : root.children) {
            if (file.kind != CP_NODE_FILE) continue;
            uint64_t entries = 0;
            bool onlyFunctions = !file.children.empty();
            for (const CP_NODE& c : file.children) {
                onlyFunctions &= c.kind == CP_NODE_FUNC;
                entries += count(c.start);
            }
            if (!onlyFunctions) continue;
            ++files;
            EXPECT_EQ(file.statsAll.runCount, entries) << t.GetDisplayText(file).toStdString();
            EXPECT_EQ(file.statsFiltered.runCount, entries) << t.GetDisplayText(file).toStdString();
        }
        EXPECT_GT(parentRelative ? lines : functions, 5);
        EXPECT_GT(files, 0);
        EXPECT_FLOAT_EQ(t.MaxLoadPct(), 100.0f);
    }
}

// Polls that change the counts of a few addresses, one after the other, with
// some functions expanded and a coverage exclusion in one of them: after each
// poll every function's fetch and run count, and every instruction's and line's
// of the expanded ones, follow QEMU's counts with the changes made so far
// (functions next to a changed address included). A function that changed
// while collapsed shows the new counts when it is expanded.
TEST_F(CodeProfileTree, PollsThatChangeSomeCountsKeepEveryFigureRight) {
    std::map<uint64_t, uint64_t> expected(counts.begin(), counts.end());
    CCodeProfileTree t;
    t.RebuildTree(true, false);
    const auto find = [&](const Func& f) { return const_cast<CP_NODE*>(FindFunc(t, t.Root(), f.name)); };
    // nm's functions that ran, in address order (one per start, by the name the tree lists).
    std::vector<Func> ran;
    for (const Func& f : funcs)
        if (Executed(f.start, f.size) && find(f) &&
            std::none_of(ran.begin(), ran.end(), [&](const Func& r) { return r.start == f.start; }))
            ran.push_back(f);
    std::sort(ran.begin(), ran.end(), [](const Func& a, const Func& b) { return a.start < b.start; });
    ASSERT_GE(ran.size(), 4u);
    const auto executedIn = [&](const Func& f) {
        std::vector<uint64_t> at;
        for (auto it = expected.lower_bound(f.start); it != expected.end() && it->first < f.start + f.size; ++it)
            at.push_back(it->first);
        return at;
    };
    // Expanded: every other function that ran; the last one stays collapsed until the end.
    for (size_t i = 0; i + 1 < ran.size(); i += 2) {
        CP_NODE* n = find(ran[i]);
        ASSERT_NE(n, nullptr) << ran[i].name;
        ASSERT_TRUE(t.PopulateNode(*n, true)) << ran[i].name;
    }
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(executedIn(ran[0]).back()));
    t.AddFilters({QString::fromLatin1(hex)}, false, 2);
    t.Recompute();
    const auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const auto at = [&](uint64_t a) { return expected.count(a) ? expected.at(a) : uint64_t(0); };
        uint64_t functions = 0, all = 0;
        for (const auto& [a, n] : expected) all += n;
        for (const Func& f : ran) {
            const CP_NODE* n = find(f);
            ASSERT_NE(n, nullptr) << f.name;
            uint64_t sum = 0;
            for (uint64_t a : executedIn(f)) sum += at(a);
            functions += sum;
            EXPECT_EQ(n->statsAll.fetchCount, sum) << f.name;
            EXPECT_EQ(n->statsFiltered.fetchCount, sum) << f.name;
            EXPECT_EQ(n->statsAll.runCount, at(f.start)) << f.name;
            if (!CP_HasRealFirstChild(*n)) continue;
            for (const CP_NODE& line : n->children) {
                if (line.children.empty()) continue;
                uint64_t lineSum = 0;
                for (const CP_NODE& i : line.children) {
                    EXPECT_EQ(i.statsAll.fetchCount, at(i.start)) << f.name << " " << std::hex << i.start;
                    lineSum += at(i.start);
                }
                EXPECT_EQ(line.statsAll.fetchCount, lineSum) << f.name << " line " << line.srcLoc.line;
                if (line.kind == CP_NODE_LINE)
                    EXPECT_EQ(line.statsAll.runCount, at(line.children.front().start)) << f.name << " line " << line.srcLoc.line;
            }
        }
        const CP_NODE& root = t.Root();
        EXPECT_EQ(root.children.back().kind, uint32_t(CP_NODE_UNACCOUNTED));
        uint64_t tops = 0;
        for (const CP_NODE& top : root.children)
            if (top.kind != CP_NODE_UNACCOUNTED) tops += top.statsAll.fetchCount;
        EXPECT_GE(tops, functions);
        EXPECT_EQ(root.children.back().statsAll.fetchCount, tops < all ? all - tops : 0);
        EXPECT_EQ(root.statsAll.fetchCount, std::max(tops, all));
    };
    check("before the polls");
    // Each poll adds to the counts of one address: {function, which of its executed addresses}.
    struct Poll {
        size_t func;
        int which;  // 0 the first, 1 the middle, 2 the last, -1 none (nothing changes)
    };
    const Poll polls[] = {{0, 2}, {1, 0}, {2, 1}, {0, -1}, {2, 0}, {1, 2}, {ran.size() - 1, 1}};
    uint64_t add = 1;
    for (const Poll& p : polls) {
        const std::vector<uint64_t> at = executedIn(ran[p.func]);
        std::ostringstream when;
        when << "poll in " << ran[p.func].name << " at " << p.which;
        if (p.which >= 0) {
            const uint64_t a = p.which == 0 ? at.front() : p.which == 2 ? at.back() : at[at.size() / 2];
            const uint64_t n = expected[a] += add++ * 1000, skip = 0;
            CPA_StoreInstStats(a, 1, &n, &skip);
        }
        t.Recompute();
        check(when.str());
    }
    // The collapsed one changed: expanded, its rows show the counts it has now.
    CP_NODE* last = find(ran.back());
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(t.PopulateNode(*last, true));
    t.Recompute();
    check("expanded after its change");
    EXPECT_TRUE(t.IsInstExcluded(executedIn(ran[0]).back(), 2));
}

// objdump's conditional instructions: conditional branches (b<cond>, cbz, cbnz)
// and the instructions an IT instruction makes conditional.
std::set<uint64_t> ConditionalInsts(const std::vector<objdump_text::Line>& lines) {
    static const std::regex branch(R"(^(cbn?z|b(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)(\.[nw])?)$)");
    static const std::regex it(R"(^it[te]{0,3}$)");
    std::set<uint64_t> result;
    int itLeft = 0;
    for (const objdump_text::Line& l : lines) {
        if (l.data) continue;
        if (itLeft > 0) {
            result.insert(l.addr);
            --itLeft;
        } else if (std::regex_match(l.mnemonic, it)) {
            itLeft = int(l.mnemonic.size()) - 1;
        } else if (std::regex_match(l.mnemonic, branch)) {
            result.insert(l.addr);
        }
    }
    return result;
}

// Grouped by files and built completely: each line item's fetch count equals
// QEMU's executions of the addresses addr2line puts on that line; an instruction
// that ran is covered unless objdump shows it conditional (the log gives no
// not-executed counts: a conditional one ran one way only, partly covered); a
// line is covered when all its instructions are, partly covered when some ran
// but not all are covered.
TEST_F(CodeProfileTree, LineFetchCountsAndCoverageFollowAddr2line) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    std::map<uint64_t, std::string> mnemonics;
    const std::vector<objdump_text::Line> lines =
        objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true);
    for (const objdump_text::Line& l : lines)
        if (!l.data) mnemonics[l.addr] = l.mnemonic;
    const std::set<uint64_t> conditional = ConditionalInsts(lines);
    CCodeProfileTree t;
    t.SetFlag(CP_GROUP_BY_FILES, true);
    t.RebuildTree(false, false);
    const CP_NODE* calc = FindFunc(t, t.Root(), "_CalcPrimes");
    ASSERT_NE(calc, nullptr);
    ASSERT_NE(calc->parent, nullptr);
    EXPECT_EQ(calc->parent->kind, uint32_t(CP_NODE_FILE));
    char at[24];
    std::snprintf(at, sizeof at, "0x%llx", static_cast<unsigned long long>(calc->start));
    const std::string where =
        kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF, at}).out)[0];
    const std::string file = where.substr(0, where.rfind(':'));
    EXPECT_EQ(t.GetDisplayText(*calc->parent).toStdString(), file.substr(file.find_last_of('/') + 1));
    // The instruction items of every line, and addr2line's line of each.
    std::vector<std::string> argv = {KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF};
    std::vector<const CP_NODE*> insts;
    for (const CP_NODE& line : calc->children)
        for (const CP_NODE& i : line.children) {
            ASSERT_EQ(i.kind, uint32_t(CP_NODE_INST));
            insts.push_back(&i);
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(i.start));
            argv.push_back(hex);
        }
    ASSERT_GT(insts.size(), 5u);
    const std::vector<std::string> places = kelvo::test::SplitLines(kelvo::test::RunTool(argv).out);
    ASSERT_EQ(places.size(), insts.size());
    struct PerLine {
        uint64_t fetches = 0;
        int ran = 0, covered = 0;
    };
    std::map<uint32_t, PerLine> byLine;
    int conditionals = 0;
    for (size_t k = 0; k < insts.size(); ++k) {
        const uint32_t line = uint32_t(std::stoul(places[k].substr(places[k].rfind(':') + 1)));
        EXPECT_EQ(line, insts[k]->srcLoc.line) << places[k];
        ASSERT_TRUE(mnemonics.count(insts[k]->start)) << std::hex << insts[k]->start << " is no instruction of objdump's";
        const bool cond = conditional.count(insts[k]->start) != 0;
        conditionals += cond;
        const uint64_t n = counts.count(uint32_t(insts[k]->start)) ? counts.at(uint32_t(insts[k]->start)) : 0;
        PerLine& p = byLine[line];
        p.fetches += n;
        p.ran += n > 0;
        p.covered += n > 0 && !cond;
        EXPECT_EQ(insts[k]->statsAll.fetchCount, n);
        EXPECT_EQ(insts[k]->statsAll.coveredInsts, n > 0 && !cond ? 1u : 0u)
            << std::hex << insts[k]->start << " " << mnemonics[insts[k]->start];
        EXPECT_EQ(insts[k]->statsAll.partialInsts, n > 0 && cond ? 1u : 0u)
            << std::hex << insts[k]->start << " " << mnemonics[insts[k]->start];
    }
    EXPECT_GT(conditionals, 0);
    int covered = 0, partial = 0;
    for (const CP_NODE& line : calc->children) {
        if (line.kind != CP_NODE_LINE) continue;
        const PerLine& p = byLine[line.srcLoc.line];
        const int all = int(line.children.size());
        EXPECT_EQ(line.statsAll.fetchCount, p.fetches) << "line " << line.srcLoc.line;
        EXPECT_EQ(line.statsAll.coveredLines, p.ran > 0 && p.covered == all ? 1u : 0u) << "line " << line.srcLoc.line;
        EXPECT_EQ(line.statsAll.partialLines, p.ran > 0 && p.covered < all ? 1u : 0u) << "line " << line.srcLoc.line;
        covered += int(line.statsAll.coveredLines);
        partial += int(line.statsAll.partialLines);
    }
    EXPECT_EQ(calc->statsAll.coveredLines, uint64_t(covered));
    EXPECT_EQ(calc->statsAll.partialLines, uint64_t(partial));
    EXPECT_EQ(calc->statsAll.fetchCount, Executed(calc->start, calc->size));
    // The file sums its functions.
    uint64_t sum = 0;
    for (const CP_NODE& f : calc->parent->children) sum += f.statsAll.fetchCount;
    EXPECT_EQ(calc->parent->statsAll.fetchCount, sum);
}

// Polls with counts on every halfword of the code, as a target that counts
// fetches per halfword reports them: at each of objdump's instructions its QEMU
// count times the poll's number, with no skips, some, as many as fetches or more;
// on the second halfword of each 32-bit instruction a count with a few skips;
// nothing on data. One store call reaches from below the code, so that the
// analysis reads and writes the counters in more than one piece inside it; the
// last poll changes two functions' counts only. With every other function that
// ran expanded, after each poll: each instruction row's fetch, run, covered and
// one-way count follow the counts at its address and objdump's conditional
// instructions, and its function sums objdump's instructions; a collapsed
// function sums every halfword of its range (a counted second halfword is
// covered, never one-way), its lines covered or partly covered by addr2line's
// lines of its instructions.
TEST_F(CodeProfileTree, CountsOnEveryHalfwordFollowEachPollInRowsAndCollapsedFunctions) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::vector<objdump_text::Line> lines =
        objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true);
    const std::set<uint64_t> conditional = ConditionalInsts(lines);
    std::map<uint64_t, uint32_t> insts;  // objdump's instructions: address -> size
    std::set<uint64_t> data;
    for (const objdump_text::Line& l : lines) {
        if (l.data) data.insert(l.addr);
        else insts[l.addr] = l.size;
    }
    ASSERT_GT(insts.size(), 100u);
    const uint64_t lo = insts.begin()->first, hi = insts.rbegin()->first + insts.rbegin()->second;
    ASSERT_GE(lo, 8000u);
    const uint64_t first = lo - 8000, halfwords = (hi - first) / 2;  // 4000 halfwords below the code
    std::vector<uint64_t> fetch(halfwords), skip(halfwords);
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> at;  // address -> {fetch, skip} as stored
    const auto set = [&](uint64_t a, uint64_t f, uint64_t s) {
        fetch[(a - first) / 2] = f;
        skip[(a - first) / 2] = s;
        at[a] = {f, s};
    };
    const auto fill = [&](uint64_t poll, uint64_t from, uint64_t to) {
        for (const auto& [a, size] : insts) {
            if (a < from || a >= to) continue;
            const uint64_t q = counts.count(uint32_t(a)) ? counts.at(uint32_t(a)) : 0;
            const uint64_t f = q * poll + (a / 2 + poll) % 3;
            const uint64_t kinds[] = {0, f / 2, f, f + 1};
            set(a, f, kinds[(a / 2 + poll) % 4]);
            if (size == 4) set(a + 2, 4 + poll, 2);
        }
    };
    CCodeProfileTree t;
    t.RebuildTree(true, false);
    const auto find = [&](const Func& f) { return const_cast<CP_NODE*>(FindFunc(t, t.Root(), f.name)); };
    std::vector<Func> listed;  // nm's functions the tree lists, one per start
    for (const Func& f : funcs)
        if (find(f) && std::none_of(listed.begin(), listed.end(), [&](const Func& l) { return l.start == f.start; }))
            listed.push_back(f);
    std::vector<const Func*> ran;
    for (const Func& f : listed)
        if (Executed(f.start, f.size)) ran.push_back(&f);
    ASSERT_GE(ran.size(), 4u);
    for (size_t i = 0; i < ran.size(); i += 2) ASSERT_TRUE(t.PopulateNode(*find(*ran[i]), true)) << ran[i]->name;
    // addr2line's line of every instruction of the collapsed functions.
    std::map<uint64_t, uint32_t> lineOf;
    {
        std::vector<std::string> argv = {KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF};
        std::vector<uint64_t> asked;
        for (const Func& f : listed) {
            if (CP_HasRealFirstChild(*find(f))) continue;
            for (auto it = insts.lower_bound(f.start); it != insts.end() && it->first < f.start + f.size; ++it) {
                char hex[24];
                std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(it->first));
                argv.push_back(hex);
                asked.push_back(it->first);
            }
        }
        const std::vector<std::string> places = kelvo::test::SplitLines(kelvo::test::RunTool(argv).out);
        ASSERT_EQ(places.size(), asked.size());
        for (size_t k = 0; k < asked.size(); ++k) {
            const std::string number = places[k].substr(places[k].rfind(':') + 1);
            lineOf[asked[k]] = number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))
                                   ? 0
                                   : uint32_t(std::stoul(number));
        }
    }
    const auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const auto stored = [&](uint64_t a) { return at.count(a) ? at.at(a) : std::pair<uint64_t, uint64_t>(0, 0); };
        // {covered, one-way} by the coverage rules, objdump's conditional instructions deciding.
        const auto coverage = [&](uint64_t a) {
            const auto [f, s] = stored(a);
            const bool cond = conditional.count(a) != 0;
            const int state = f == 0 ? 0 : s >= f ? 1 : s == 0 ? 2 : 3;
            return std::make_pair(state == 3 || (state == 2 && !cond), cond && f > 0 && (s >= f || s == 0));
        };
        int rows = 0, collapsed = 0;
        for (const Func& f : listed) {
            const CP_NODE* n = find(f);
            ASSERT_NE(n, nullptr) << f.name;
            const uint64_t end = f.start + f.size;
            if (CP_HasRealFirstChild(*n)) {
                uint64_t sum = 0, fetched = 0;
                for (const CP_NODE& line : n->children)
                    for (const CP_NODE& i : line.children) {
                        ASSERT_TRUE(insts.count(i.start)) << std::hex << i.start << " is no instruction of objdump's";
                        const auto [fc, sc] = stored(i.start);
                        const auto [cov, oneWay] = coverage(i.start);
                        EXPECT_EQ(i.statsAll.fetchCount, fc) << f.name << " " << std::hex << i.start;
                        EXPECT_EQ(i.statsAll.execCount, fc > sc ? fc - sc : 0) << f.name << " " << std::hex << i.start;
                        EXPECT_EQ(i.statsAll.coveredInsts, cov ? 1u : 0u) << f.name << " " << std::hex << i.start;
                        EXPECT_EQ(i.statsAll.partialInsts, oneWay ? 1u : 0u) << f.name << " " << std::hex << i.start;
                        fetched += fc;
                        ++rows;
                    }
                for (auto it = insts.lower_bound(f.start); it != insts.end() && it->first < end; ++it)
                    sum += stored(it->first).first;
                EXPECT_EQ(fetched, sum) << f.name;
                EXPECT_EQ(n->statsAll.fetchCount, sum) << f.name;
                continue;
            }
            ++collapsed;
            uint64_t sumF = 0, sumS = 0, covered = 0, oneWays = 0;
            for (uint64_t a = f.start & ~1ull; a < end; a += 2) {
                const auto [fc, sc] = stored(a);
                sumF += fc;
                sumS += sc;
                if (insts.count(a)) {
                    covered += coverage(a).first;
                    oneWays += coverage(a).second;
                } else {
                    covered += fc != 0;  // a second halfword: some skips, covered
                }
            }
            EXPECT_EQ(n->statsAll.fetchCount, sumF) << f.name;
            EXPECT_EQ(n->statsAll.execCount, sumS > sumF ? 0 : sumF - sumS) << f.name;
            EXPECT_EQ(n->statsFiltered.fetchCount, sumF) << f.name;
            if (data.lower_bound(f.start) != data.lower_bound(end)) continue;  // data: coverage clamped to the instructions
            EXPECT_EQ(n->statsAll.coveredInsts, covered) << f.name;
            EXPECT_EQ(n->statsAll.partialInsts, oneWays) << f.name;
            // Per line number; an instruction without a line belongs to the one before.
            std::map<uint32_t, std::pair<bool, bool>> seen;  // {any fetched, any uncovered}
            uint32_t line = 0;
            for (auto it = insts.lower_bound(f.start); it != insts.end() && it->first < end; ++it) {
                if (lineOf[it->first]) line = lineOf[it->first];
                if (!line) continue;
                const bool cov = coverage(it->first).first;
                auto& p = seen[line];
                p.first |= stored(it->first).first != 0;
                p.second |= !cov;
            }
            uint64_t coveredLines = 0, partlyLines = 0;
            for (const auto& [l, p] : seen) {
                coveredLines += !p.second;
                partlyLines += p.first && p.second;
            }
            EXPECT_EQ(n->statsAll.coveredLines, coveredLines) << f.name;
            EXPECT_EQ(n->statsAll.partialLines, partlyLines) << f.name;
        }
        EXPECT_GT(rows, 20);
        EXPECT_GT(collapsed, 5);
    };
    for (uint64_t poll : {1, 2}) {
        fill(poll, lo, hi);
        CPA_StoreInstStats(first, halfwords, fetch.data(), skip.data());
        t.Recompute();
        check("poll " + std::to_string(poll));
    }
    // One expanded and one collapsed function change; every other figure stays.
    const Func& expanded = *ran[0];
    const Func& folded = *ran[1];
    fill(3, expanded.start, expanded.start + expanded.size);
    fill(3, folded.start, folded.start + folded.size);
    CPA_StoreInstStats(first, halfwords, fetch.data(), skip.data());
    t.Recompute();
    check("poll 3 in " + expanded.name + " and " + folded.name);
}

// The filters of the load and coverage sets, as a table of patterns.
// Functions populated one at a time, as expanding rows and address filters do:
// after each, every instruction of the populated functions and every function
// is found by its key, as the coverage predicate looks instructions up.
TEST_F(CodeProfileTree, TheKeyIndexFollowsEachPopulatedFunction) {
    CCodeProfileTree t;
    t.RebuildTree(true, false);
    std::vector<CP_NODE*> populated;
    for (CP_NODE& f : t.Root().children) {
        if (f.kind != CP_NODE_FUNC || !t.PopulateNode(f, false)) continue;
        populated.push_back(&f);
        for (const CP_NODE* p : populated) {
            std::function<void(const CP_NODE&)> check = [&](const CP_NODE& n) {
                // Two items of one key (an instruction that two overlapping functions
                // hold) give either; a stale entry reads freed rows (ASan).
                const CP_NODE* found = n.kind == CP_NODE_INST || n.kind == CP_NODE_FUNC ? t.FindByKey(CP_GetKey(n)) : &n;
                EXPECT_TRUE(found && found->kind == n.kind && found->start == n.start && found->size == n.size)
                    << t.GetDisplayText(n).toStdString() << " after populating " << t.GetDisplayText(f).toStdString();
                for (const CP_NODE& c : n.children) check(c);
            };
            check(*p);
        }
        for (const CP_NODE& g : t.Root().children)
            if (g.kind == CP_NODE_FUNC) EXPECT_EQ(t.FindByKey(CP_GetKey(g)), &g) << t.GetDisplayText(g).toStdString();
    }
    EXPECT_GT(populated.size(), 3u);
}

TEST_F(CodeProfileTree, FiltersExcludeAndIncludeByNameWildcardAndAddress) {
    CCodeProfileTree t;
    t.SetFlag(CP_GROUP_BY_FILES, true);
    t.RebuildTree(true, false);
    const uint64_t calcFetches = Executed(Start("_CalcPrimes"), 0x1000) ? FindFunc(t, t.Root(), "_CalcPrimes")->statsAll.fetchCount : 0;
    ASSERT_GT(calcFetches, 0u);
    // A function by name: out of set B's load only; its Load cell would be empty.
    t.AddFilters({QStringLiteral("_CalcPrimes")}, false, 1);
    const CP_NODE* calc = FindFunc(t, t.Root(), "_CalcPrimes");
    ASSERT_NE(calc, nullptr);
    EXPECT_TRUE(t.IsExcluded(*calc, 1));
    EXPECT_FALSE(t.IsExcluded(*calc, 2));
    const uint64_t all = t.Root().statsAll.fetchCount;
    EXPECT_EQ(t.Root().statsFiltered.fetchCount, all - calcFetches);
    EXPECT_EQ(calc->statsFiltered.fetchCount, 0u);
    // Including it again: the function and its file lose their marks.
    t.AddFilters({QStringLiteral("_CalcPrimes")}, true, 1);
    calc = FindFunc(t, t.Root(), "_CalcPrimes");
    EXPECT_FALSE(t.IsExcluded(*calc, 1));
    EXPECT_EQ(t.Root().statsFiltered.fetchCount, all);
    // "*Primes*": every item whose text contains it.
    t.AddFilters({QStringLiteral("*Primes*")}, false, 2);
    calc = FindFunc(t, t.Root(), "_CalcPrimes");
    EXPECT_TRUE(t.IsExcluded(*calc, 2));
    EXPECT_EQ(calc->statsFiltered.coveredInsts, 0u);
    EXPECT_GT(calc->statsAll.coveredInsts, 0u);
    // Include a function inside an excluded file: the file becomes included, its
    // other functions stay excluded.
    t.AddFilters({QStringLiteral("*")}, true, 2);
    EXPECT_TRUE(t.FilterSet(2).excludedKeys.isEmpty());
    EXPECT_EQ(t.FilterSet(2).filters.size(), 1);
    calc = FindFunc(t, t.Root(), "_CalcPrimes");
    t.AddFilters({t.GetDisplayText(*calc->parent)}, false, 2);
    calc = FindFunc(t, t.Root(), "_CalcPrimes");
    const CP_NODE* file = calc->parent;
    ASSERT_EQ(file->kind, uint32_t(CP_NODE_FILE));
    EXPECT_TRUE(t.IsExcluded(*file, 2));
    t.AddFilters({QStringLiteral("_CalcPrimes")}, true, 2);
    calc = FindFunc(t, t.Root(), "_CalcPrimes");
    file = calc->parent;
    EXPECT_FALSE(t.IsExcluded(*file, 2));
    EXPECT_FALSE(t.IsExcluded(*calc, 2));
    int stillExcluded = 0;
    for (const CP_NODE& f : file->children) stillExcluded += t.IsExcluded(f, 2);
    EXPECT_EQ(stillExcluded, int(file->children.size()) - 1);
    EXPECT_FALSE(t.IsFullyIncluded(*file, t.FilterSet(2)));
    EXPECT_FALSE(t.IsFullyExcluded(*file, t.FilterSet(2)));
    // An instruction by its hexadecimal address: the walk populates its function.
    t.AddFilters({QStringLiteral("*")}, true, 2);
    const QString hex = QString::number(Start("_CalcPrimes") + 2, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    t.AddFilters({hex}, false, 2);
    EXPECT_TRUE(t.IsInstExcluded(Start("_CalcPrimes") + 2, 2));
    EXPECT_FALSE(t.IsInstExcluded(Start("_CalcPrimes"), 2));
    EXPECT_EQ(t.FilterSet(2).excludedKeys.size(), 1);
}

// The three CSV levels parse and their totals equal the tree and QEMU's log; the
// text report's totals equal them too; a selection by name limits the rows.
TEST_F(CodeProfileTree, ExportLevelsParseAndTheirTotalsEqualTheTree) {
    QTemporaryDir dir;
    CP_EXPORT_CONTEXT ctx;
    ctx.applicationPath = QString::fromUtf8(KELVO_DEMOFIRM_ELF);
    struct Case {
        uint32_t level;
        const char* header;
        int fetchColumn;  // -1: none
    };
    const Case cases[] = {
        {CP_EXPORT_CSV_FUNCS, "File", -1},
        {CP_EXPORT_CSV_LINES, "File", 6},
        {CP_EXPORT_CSV_INSTS, "File", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CCodeProfileTree t;
        const QString path = dir.filePath(QStringLiteral("p%1.csv").arg(c.level));
        ASSERT_EQ(CP_Export(t, path, CP_EXPORT_CSV | c.level, {}, ctx), 0);
        const auto rows = kelvo::test::CsvRowsByPython(path.toStdString());
        ASSERT_GT(rows.size(), 2u);
        EXPECT_EQ(rows[0][0], c.header);
        uint64_t fetches = 0, insts = 0;
        for (size_t i = 1; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), 9u) << i;
            if (c.fetchColumn >= 0) fetches += std::stoull(rows[i][size_t(c.fetchColumn)]);
            if (c.level == CP_EXPORT_CSV_FUNCS) insts += std::stoull(rows[i][5]);
            if (c.level == CP_EXPORT_CSV_INSTS) {
                const uint32_t a = uint32_t(std::stoul(rows[i][3], nullptr, 16));
                EXPECT_EQ(std::stoull(rows[i][5]), counts.count(a) ? counts.at(a) : 0) << rows[i][3];
            }
        }
        // Each instruction once, each line once: together they hold every fetch of
        // the files' code (what ran outside it is "[Unaccounted]").
        if (c.fetchColumn >= 0) {
            uint64_t unaccounted = 0;
            for (const CP_NODE& top : t.Root().children)
                if (top.kind == CP_NODE_UNACCOUNTED) unaccounted = top.statsFiltered.fetchCount;
            EXPECT_EQ(fetches + unaccounted, total);
        }
        if (c.level == CP_EXPORT_CSV_FUNCS) EXPECT_EQ(insts, t.Root().statsFiltered.instCount);
    }
    // The text report: its "Total" rows hold the root's counts.
    CCodeProfileTree t;
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    ASSERT_EQ(CP_Export(t, report, 0x44, {}, ctx), 0);
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], QStringLiteral("Kelvo Code Profile Report"));
    QStringList totals;
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("  Total"))) totals << l;
    ASSERT_EQ(totals.size(), 2);
    EXPECT_TRUE(totals[1].endsWith(CP_ReportCount(t.Root().statsFiltered.fetchCount) + QStringLiteral("  ")))
        << totals[1].toStdString();
    EXPECT_TRUE(totals[0].endsWith(
        CP_ReportCoverageCell(t.Root().statsFiltered.coveredInsts, t.Root().statsFiltered.instCount, 45)))
        << totals[0].toStdString();
    // A selection by name: only that function's row.
    CCodeProfileTree s;
    const QString one = dir.filePath(QStringLiteral("one.csv"));
    ASSERT_EQ(CP_Export(s, one, CP_EXPORT_CSV | CP_EXPORT_CSV_FUNCS, {QStringLiteral("_CalcPrimes")}, ctx), 0);
    const auto rows = kelvo::test::CsvRowsByPython(one.toStdString());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][2], "_CalcPrimes");
    // An unwritable place: -1 and no file.
    CCodeProfileTree u;
    EXPECT_EQ(CP_Export(u, dir.filePath(QStringLiteral("missing/x.csv")), CP_EXPORT_CSV | CP_EXPORT_CSV_FUNCS, {}, ctx), -1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/x.csv"))));
}

// The trailing NOPs: per nm function, objdump's "nop"s that no other instruction
// follows before the function's end or before data (a literal pool).
TEST_F(CodeProfileTree, TrailingNopsEqualObjdumps) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::vector<objdump_text::Line> lines =
        objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true);
    std::set<uint64_t> expected, starts;
    for (const Func& f : funcs) {
        if (!starts.insert(f.start).second) continue;
        std::vector<uint64_t> pending;
        for (const objdump_text::Line& l : lines) {
            if (l.addr < f.start || l.addr >= f.start + f.size) continue;
            if (l.data) {
                expected.insert(pending.begin(), pending.end());
                pending.clear();
            } else if (l.mnemonic == "nop" || l.mnemonic == "nop.w") {
                pending.push_back(l.addr);
            } else {
                pending.clear();
            }
        }
        expected.insert(pending.begin(), pending.end());
    }
    const QList<uint64_t> ours = CP_FindTrailingNops();
    EXPECT_EQ(std::set<uint64_t>(ours.begin(), ours.end()), expected);
    // Excluded from coverage, each NOP's instruction item leaves its function's count.
    CCodeProfileTree t;
    t.RebuildTree(false, false);
    QStringList patterns;
    for (uint64_t a : ours) patterns << QString::number(a, 16);
    t.AddFilters(patterns, false, 2);
    for (uint64_t a : ours) EXPECT_TRUE(t.IsInstExcluded(a, 2)) << std::hex << a;
    EXPECT_EQ(t.Root().statsAll.instCount - t.Root().statsFiltered.instCount, uint32_t(ours.size()));
}

// Excluded from coverage as the window excludes them at load (the tree built
// lazily), the trailing NOPs leave a function's set B at: objdump's instructions
// less the NOPs, the covered and one-way ones among them by QEMU's counts, and
// addr2line's lines covered or partly covered by those instructions alone;
// after a poll that makes a NOP and another instruction run, and with the
// function expanded (the same figures and maxima, each NOP's row excluded).
TEST_F(CodeProfileTree, ExcludedTrailingNopsOfACollapsedFunctionCountAsItsRows) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::vector<objdump_text::Line> lines =
        objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true);
    const std::set<uint64_t> conditional = ConditionalInsts(lines);
    std::set<uint64_t> nops, starts;
    std::vector<Func> withNops;
    for (const Func& f : funcs) {
        if (!starts.insert(f.start).second) continue;
        std::vector<uint64_t> pending, found;
        for (const objdump_text::Line& l : lines) {
            if (l.addr < f.start || l.addr >= f.start + f.size) continue;
            if (l.data) {
                found.insert(found.end(), pending.begin(), pending.end());
                pending.clear();
            } else if (l.mnemonic == "nop" || l.mnemonic == "nop.w") {
                pending.push_back(l.addr);
            } else {
                pending.clear();
            }
        }
        found.insert(found.end(), pending.begin(), pending.end());
        if (found.empty()) continue;
        nops.insert(found.begin(), found.end());
        withNops.push_back(f);
    }
    ASSERT_FALSE(withNops.empty());
    // addr2line's line of every instruction of those functions.
    std::vector<uint64_t> insts;
    std::vector<std::string> argv = {KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF};
    for (const objdump_text::Line& l : lines) {
        if (l.data) continue;
        const bool inside = std::any_of(withNops.begin(), withNops.end(),
                                        [&](const Func& f) { return l.addr >= f.start && l.addr < f.start + f.size; });
        if (!inside) continue;
        insts.push_back(l.addr);
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(l.addr));
        argv.push_back(hex);
    }
    const std::vector<std::string> places = kelvo::test::SplitLines(kelvo::test::RunTool(argv).out);
    ASSERT_EQ(places.size(), insts.size());
    std::map<uint64_t, std::string> placeOf;
    for (size_t k = 0; k < insts.size(); ++k) placeOf[insts[k]] = places[k].substr(0, places[k].find(" ("));

    CCodeProfileTree t;
    t.RebuildTree(true, false);
    QStringList patterns;
    for (uint64_t a : nops) patterns << QString::number(a, 16);
    t.AddFilters(patterns, false, 2);
    t.Recompute();
    const auto count = [&](uint64_t a) { return counts.count(uint32_t(a)) ? counts.at(uint32_t(a)) : uint64_t(0); };
    const auto check = [&](const Func& f, const std::string& when) {
        SCOPED_TRACE(f.name + " " + when);
        const CP_NODE* n = FindFunc(t, t.Root(), f.name);
        ASSERT_NE(n, nullptr);
        uint32_t kept = 0;
        uint64_t covered = 0, partial = 0;
        struct PerLine {
            int ran = 0, covered = 0, all = 0;
        };
        std::map<std::string, PerLine> byLine;
        for (uint64_t a : insts) {
            if (a < f.start || a >= f.start + f.size) continue;
            const std::string& place = placeOf[a];
            const bool named = place.find("?") == std::string::npos;
            if (named) byLine[place];
            if (nops.count(a)) continue;
            const uint64_t c = count(a);
            const bool cond = conditional.count(a) != 0;
            ++kept;
            covered += c > 0 && !cond;
            partial += c > 0 && cond;
            if (!named) continue;
            PerLine& p = byLine[place];
            ++p.all;
            p.ran += c > 0;
            p.covered += c > 0 && !cond;
        }
        uint64_t coveredLines = 0, partialLines = 0;
        for (const auto& [place, p] : byLine) {
            coveredLines += p.ran > 0 && p.covered == p.all;
            partialLines += p.ran > 0 && p.covered < p.all;
        }
        const CP_STATS& b = n->statsFiltered;
        EXPECT_EQ(b.fetchCount, Executed(f.start, f.size));
        EXPECT_EQ(b.instCount, kept);
        EXPECT_EQ(b.lineCount, uint32_t(byLine.size()));
        EXPECT_EQ(b.coveredInsts, covered);
        EXPECT_EQ(b.partialInsts, partial);
        EXPECT_EQ(b.coveredLines, coveredLines);
        EXPECT_EQ(b.partialLines, partialLines);
        EXPECT_FLOAT_EQ(b.instCovPct, kept ? float(covered) * 100.0f / float(kept) : 0.0f);
        EXPECT_FALSE(t.IsFullyIncluded(*n, t.FilterSet(2)));
        for (uint64_t a : nops)
            if (a >= f.start && a < f.start + f.size) EXPECT_TRUE(t.IsInstExcluded(a, 2)) << std::hex << a;
    };
    const auto checkAll = [&](const std::string& when) {
        for (const Func& f : withNops) check(f, when);
        // Every NOP is listed among the excluded items, in address order.
        const CP_NODE excluded = t.CollectExcludedItems(2);
        std::vector<uint64_t> listed;
        for (const CP_NODE& c : excluded.children)
            if (c.kind == CP_NODE_INST) listed.push_back(c.start);
        EXPECT_EQ(std::set<uint64_t>(listed.begin(), listed.end()), nops) << when;
    };
    checkAll("after the load");
    // A poll: a NOP and the instruction before it run (once more).
    const Func& polled = withNops.front();
    const uint64_t nop = *nops.lower_bound(polled.start);
    const auto before = std::find(insts.begin(), insts.end(), nop);
    ASSERT_NE(before, insts.begin());
    for (uint64_t a : {nop, *(before - 1)}) {
        const uint64_t n = counts[uint32_t(a)] += 5, skip = 0;
        CPA_StoreInstStats(a, 1, &n, &skip);
    }
    t.Recompute();
    checkAll("after a poll");
    const float maxInst = t.MaxInstCovPct(), maxSrc = t.MaxSrcCovPct();
    // Expanded: the same figures, from the rows.
    for (const Func& f : withNops) t.PopulateNode(*const_cast<CP_NODE*>(FindFunc(t, t.Root(), f.name)), true);
    t.Recompute();
    checkAll("expanded");
    EXPECT_FLOAT_EQ(t.MaxInstCovPct(), maxInst);
    EXPECT_FLOAT_EQ(t.MaxSrcCovPct(), maxSrc);
    for (const Func& f : withNops) {
        const CP_NODE* n = FindFunc(t, t.Root(), f.name);
        ASSERT_TRUE(CP_HasRealFirstChild(*n)) << f.name;
        for (const CP_NODE& l : n->children)
            for (const CP_NODE& i : l.children) EXPECT_EQ(t.IsExcluded(i, 2), nops.count(i.start) != 0) << std::hex << i.start;
    }
}

// The tree is built from the sizes of the code's analysis, without printing
// each instruction: every instruction row of every nm function, fully built,
// has objdump's address and size, none of its data, and the text a row shows
// (made when it is asked for) is objdump's instruction.
TEST_F(CodeProfileTree, InstructionRowsAreObjdumpsInstructions) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    std::map<uint64_t, objdump_text::Line> insts;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true))
        if (!l.data) insts[l.addr] = l;
    INSTINFO_ClearCaches();  // no text of an earlier walk stands in
    CCodeProfileTree t;
    t.RebuildTree(false, false);
    std::map<uint64_t, uint64_t> rows;  // address -> size
    std::vector<const CP_NODE*> shown;
    std::function<void(const CP_NODE&)> walk = [&](const CP_NODE& n) {
        if (n.kind == CP_NODE_INST) {
            rows[n.start] = n.size;
            shown.push_back(&n);
        }
        for (const CP_NODE& c : n.children) walk(c);
    };
    walk(t.Root());
    std::map<uint64_t, uint64_t> expected;
    for (const Func& f : funcs)
        for (auto it = insts.lower_bound(f.start); it != insts.end() && it->first < f.start + f.size; ++it)
            expected[it->first] = it->second.size;
    for (const auto& [a, size] : expected) {
        ASSERT_TRUE(rows.count(a)) << std::hex << a;
        EXPECT_EQ(rows.at(a), size) << std::hex << a;
    }
    for (const auto& [a, size] : rows) EXPECT_TRUE(insts.count(a)) << "no instruction at " << std::hex << a;
    int compared = 0;
    for (const CP_NODE* n : shown) {
        // The row: the address, two blanks, the instruction.
        const QString text = t.GetDisplayText(*n);
        const qsizetype gap = text.indexOf(QStringLiteral("  "));
        ASSERT_GT(gap, 0) << text.toStdString();
        const auto [ours, theirs] =
            objdump_text::ComparableRowTexts(text.mid(gap + 2).toStdString(), insts.at(n->start), true);
        EXPECT_EQ(ours, theirs) << std::hex << n->start << " [" << text.toStdString() << "]";
        ++compared;
    }
    EXPECT_GT(compared, 200);
}

// The program-file queries the tree is built from, against binutils on demofirm:
// per function, ELFW_CountLines is the number of distinct lines addr2line names
// over its code halfwords, and each line's pieces hold the halfwords addr2line
// puts on it; ELFW_GetDataPieces the spans from a "$d" mapping
// symbol to the next "$t" (nm --special-syms); ELFW_GetFuncsWithoutSource holds
// exactly the functions addr2line knows no line of; every address
// ELFW_GetFileCodeOutsideFuncs gives lies in no nm function and addr2line puts
// it in that file.
TEST_F(CodeProfileTree, ProgramFileQueriesEqualBinutils) {
    // Mapping symbols: address -> data (true) or Thumb code.
    std::map<uint64_t, bool> mapping;
    {
        std::istringstream in(kelvo::test::RunTool({KELVO_PEER_ARM_NM, "-n", "--special-syms", KELVO_DEMOFIRM_ELF}).out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string addr, kind, name;
            if (f >> addr >> kind >> name && (name == "$d" || name == "$t"))
                mapping[std::stoull(addr, nullptr, 16)] = name == "$d";
        }
    }
    const auto peerDataPieces = [&](uint64_t start, uint64_t end) {
        std::vector<std::pair<uint64_t, uint64_t>> pieces;
        auto it = mapping.upper_bound(start);
        bool data = it != mapping.begin() && std::prev(it)->second;
        uint64_t from = start;
        for (; it != mapping.end() && it->first < end; ++it) {
            if (it->second && !data) from = it->first;
            if (!it->second && data) pieces.emplace_back(from, it->first - from);
            data = it->second;
        }
        if (data) pieces.emplace_back(from, end - from);
        return pieces;
    };
    // addr2line over every code halfword of every function (one run).
    std::vector<std::string> argv = {KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF};
    std::vector<uint64_t> addrs;
    for (const Func& f : funcs) {
        const auto data = peerDataPieces(f.start, f.start + f.size);
        for (uint64_t a = f.start; a < f.start + f.size; a += 2) {
            const bool inData = std::any_of(data.begin(), data.end(), [&](const auto& d) { return a >= d.first && a < d.first + d.second; });
            if (inData) continue;
            addrs.push_back(a);
            argv.push_back(QString::number(a, 16).toStdString());
        }
    }
    const std::vector<std::string> out = kelvo::test::SplitLines(kelvo::test::RunTool(argv).out);
    ASSERT_EQ(out.size(), addrs.size());
    static const std::regex fileLine(R"(^(.*):(\d+)( \(discriminator \d+\))?$)");
    std::map<uint64_t, std::pair<std::string, uint32_t>> lineOf;  // halfword -> (file name, line)
    for (size_t i = 0; i < addrs.size(); ++i) {
        std::smatch m;
        if (std::regex_match(out[i], m, fileLine) && m[2] != "0")
            lineOf[addrs[i]] = {QFileInfo(QString::fromStdString(m[1])).fileName().toStdString(), uint32_t(std::stoul(m[2]))};
    }
    int withData = 0;
    std::set<std::string> peerWithoutSource;
    for (const Func& f : funcs) {
        std::set<std::pair<std::string, uint32_t>> lines;
        for (auto it = lineOf.lower_bound(f.start); it != lineOf.end() && it->first < f.start + f.size; ++it)
            lines.insert(it->second);
        EXPECT_EQ(ELFW_CountLines({f.start, f.size}), lines.size()) << f.name;
        // Each line's pieces (a line row's ranges) hold exactly the halfwords
        // addr2line puts on that line.
        std::map<std::pair<std::string, uint32_t>, std::set<uint64_t>> ourHalfwords, peerHalfwords;
        for (auto it = lineOf.lower_bound(f.start); it != lineOf.end() && it->first < f.start + f.size; ++it)
            peerHalfwords[it->second].insert(it->first);
        for (const AddrRange& block : ELFW_GetLineRanges({f.start, f.size})) {
            const CSrcLoc loc = ELFW_GetSrcLocByAddr(block.start);
            const std::pair<std::string, uint32_t> line = {
                QFileInfo(ELFW_GetFilePath(loc.file)).fileName().toStdString(), loc.line};
            for (const AddrRange& piece : ELFW_GetSrcLocLineRanges(loc, {f.start, f.size}))
                for (uint64_t a = piece.start; a < piece.start + piece.size; a += 2) ourHalfwords[line].insert(a);
        }
        EXPECT_EQ(ourHalfwords, peerHalfwords) << f.name;
        if (!lineOf.count(f.start)) peerWithoutSource.insert(f.name);
        std::vector<std::pair<uint64_t, uint64_t>> ours;
        for (const AddrRange& d : ELFW_GetDataPieces({f.start, f.size})) ours.emplace_back(d.start, d.size);
        EXPECT_EQ(ours, peerDataPieces(f.start, f.start + f.size)) << f.name;
        withData += !ours.empty();
    }
    EXPECT_GE(withData, 2) << "main and _start hold literal pools";
    std::set<std::string> ourWithoutSource;
    for (ELF_SYM_HANDLE h : ELFW_GetFuncsWithoutSource()) ourWithoutSource.insert(ELFW_GetSymName(h).toStdString());
    for (const std::string& name : peerWithoutSource) EXPECT_TRUE(ourWithoutSource.count(name)) << name;
    for (const std::string& name : ourWithoutSource)
        if (std::any_of(funcs.begin(), funcs.end(), [&](const Func& f) { return f.name == name; }))
            EXPECT_TRUE(peerWithoutSource.count(name)) << name << " has lines";
    // Code outside functions: in no function, and in the file addr2line names.
    const auto inFunction = [&](uint64_t a) {
        return std::any_of(funcs.begin(), funcs.end(), [&](const Func& f) { return a >= f.start && a < f.start + f.size; });
    };
    std::vector<std::string> outsideArgv = {KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF};
    std::vector<std::string> outsideFiles;
    for (uint32_t id : ELFW_GetFileIds())
        for (const AddrRange& r : ELFW_GetFileCodeOutsideFuncs(id))
            for (uint64_t a = r.start; a < r.start + r.size; a += 2) {
                EXPECT_FALSE(inFunction(a)) << std::hex << a;
                outsideArgv.push_back(QString::number(a, 16).toStdString());
                outsideFiles.push_back(QFileInfo(ELFW_GetFilePath(id)).fileName().toStdString());
            }
    if (!outsideFiles.empty()) {
        const std::vector<std::string> names = kelvo::test::SplitLines(kelvo::test::RunTool(outsideArgv).out);
        ASSERT_EQ(names.size(), outsideFiles.size());
        for (size_t i = 0; i < names.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(names[i], m, fileLine)) << names[i];
            EXPECT_EQ(QFileInfo(QString::fromStdString(m[1])).fileName().toStdString(), outsideFiles[i]) << outsideArgv[i + 3];
        }
    }
}

bool Covers(const QList<AddrRange>& ranges, uint64_t addr) {
    for (const AddrRange& r : ranges)
        if (addr >= r.start && addr - r.start < r.size) return true;
    return false;
}

// The code a source window shows is read from the target before the tree was
// ever built: every address of demofirm.c that QEMU ran (addr2line's file) lies
// in the profiled ranges once the window registered its file. With the tree
// built the file adds nothing to the program's own code ranges, and dropping
// the window's entry leaves them as they are.
TEST_F(CodeProfileTree, ASourceWindowsFileIsProfiledBeforeTheTreeIsBuilt) {
    CCodeProfileTree t;
    EXPECT_TRUE(t.ProfiledRanges().isEmpty());
    const uint32_t file = ELFW_GetSrcLocByAddr(Start("_CalcPrimes")).file;
    const QList<AddrRange> fileRanges = ELFW_GetFileAddrRanges(file);
    ASSERT_FALSE(fileRanges.isEmpty());
    const int window = 0;
    t.SetWindowRanges(&window, fileRanges);
    EXPECT_TRUE(t.ProfiledRanges().isEmpty()) << "applied by UpdateProfiledRanges only";
    t.UpdateProfiledRanges();
    std::vector<std::string> argv = {KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF};
    std::vector<uint32_t> addrs;
    for (const auto& [a, n] : counts) {
        char at[24];
        std::snprintf(at, sizeof at, "0x%x", a);
        argv.push_back(at);
        addrs.push_back(a);
    }
    const std::vector<std::string> where = kelvo::test::SplitLines(kelvo::test::RunTool(argv).out);
    ASSERT_EQ(where.size(), addrs.size());
    int inFile = 0;
    for (size_t i = 0; i < addrs.size(); ++i) {
        if (where[i].find("demofirm.c:") == std::string::npos) continue;
        ++inFile;
        EXPECT_TRUE(Covers(t.ProfiledRanges(), addrs[i])) << std::hex << addrs[i] << " " << where[i];
    }
    EXPECT_GT(inFile, 10);

    t.RebuildTree(true, false);
    ASSERT_FALSE(t.CodeRanges().isEmpty());
    EXPECT_EQ(t.ProfiledRanges(), t.CodeRanges());
    t.SetWindowRanges(&window, {});
    t.UpdateProfiledRanges();
    EXPECT_TRUE(t.WindowRanges().isEmpty());
    EXPECT_EQ(t.ProfiledRanges(), t.CodeRanges());
}

// The per-window table: one entry per window, a new registration replaces the
// window's old one, an empty list drops it; the profiled set is the union,
// merged where ranges overlap or lie at most 512 bytes apart, without the
// ranges no item could have (no size, start all ones, over 1,000,000 bytes).
TEST(CodeProfileWindowRanges, EachWindowHasOneEntryAndTheUnionIsMerged) {
    CCodeProfileTree t;
    const int a = 0, b = 0;
    struct Step {
        const void* window;
        QList<AddrRange> ranges;
        QList<AddrRange> profiled;
        int windows;
    };
    const Step steps[] = {
        {&a, {{0x1200, 0x10}, {0x1000, 0x100}}, {{0x1000, 0x210}}, 1},       // 256 bytes apart: one
        {&b, {{0x3000, 0x20}}, {{0x1000, 0x210}, {0x3000, 0x20}}, 2},
        {&a, {{0x2000, 0x10}}, {{0x2000, 0x10}, {0x3000, 0x20}}, 2},          // replaced; 0xFF0 apart: two
        {&b, {{0x1F00, 0x200}}, {{0x1F00, 0x200}}, 2},                        // overlapping the other's
        {&b, {{0x2210, 0x10}}, {{0x2000, 0x220}}, 2},                         // 512 bytes apart: still one
        {&b, {{0x2211, 0x10}}, {{0x2000, 0x10}, {0x2211, 0x10}}, 2},          // 513: two
        {&a, {{~0ull, 4}, {0x5000, 0}, {0x6000, 1000001}}, {{0x2211, 0x10}}, 2},  // kept, adds nothing
        {&b, {}, {}, 1},
        {&a, {}, {}, 0},
    };
    int i = 0;
    for (const Step& s : steps) {
        t.SetWindowRanges(s.window, s.ranges);
        t.UpdateProfiledRanges();
        EXPECT_EQ(t.ProfiledRanges(), s.profiled) << "step " << i;
        EXPECT_EQ(t.WindowRanges().size(), s.windows) << "step " << i;
        if (!s.ranges.isEmpty()) EXPECT_EQ(t.WindowRanges().value(s.window), s.ranges) << "step " << i;
        ++i;
    }
}

// The report's cells: counts grouped in threes by blanks, percentages with one
// decimal, 0.0% for a zero total, field widths 15/13/15 in a 45-wide cell.
TEST(CodeProfileReport, CellsAsTheReportWritesThem) {
    EXPECT_EQ(CP_ReportCount(0), QStringLiteral("0"));
    EXPECT_EQ(CP_ReportCount(1000), QStringLiteral("1 000"));
    EXPECT_EQ(CP_ReportCount(1234567), QStringLiteral("1 234 567"));
    const QString cell = CP_ReportCoverageCell(1, 20, 45);
    EXPECT_EQ(cell.size(), 43);
    EXPECT_EQ(cell, QStringLiteral("            1 /           20           5.0%"));
    EXPECT_TRUE(CP_ReportCoverageCell(0, 0, 45).endsWith(QStringLiteral("0.0%")));
}

// The export dialog's decisions: the options word (one scope and one level bit,
// also for the report), the default name, the extension after a format switch
// (cut at the last "." of the whole path, folders included) and when OK may be
// pressed.
TEST(CodeProfileDialogRules, ExportChoicesAndThePathRules) {
    const struct {
        bool selected, csv;
        int level;
        bool paths;
        uint32_t word;
    } kFlags[] = {{false, false, CP_CSV_FUNCTIONS, false, 0x44}, {true, false, CP_CSV_FUNCTIONS, false, 0x24},
                  {true, true, CP_CSV_LINES, true, 0x2B},        {false, true, CP_CSV_INSTRUCTIONS, false, 0x52}};
    for (const auto& c : kFlags)
        EXPECT_EQ(CP_ExportDialogFlags(c.selected, c.csv, c.level, c.paths), c.word) << std::hex << c.word;
    EXPECT_EQ(CP_ExportDefaultFileName(0x46, QDate(2026, 12, 19)), QStringLiteral("Kelvo_CP_261219.csv"));
    EXPECT_EQ(CP_ExportDefaultFileName(0x44, QDate(2027, 1, 2)), QStringLiteral("Kelvo_CP_270102.txt"));
    EXPECT_EQ(CP_ExportPathForFormat(QStringLiteral("/w/p/cp.txt"), true), QStringLiteral("/w/p/cp.csv"));
    EXPECT_EQ(CP_ExportPathForFormat(QStringLiteral("/w/my.dir/cp"), false), QStringLiteral("/w/my.dir/cp.txt"));
    EXPECT_EQ(CP_ExportPathForFormat(QStringLiteral("/w/.cp"), true), QStringLiteral("/w/.cp.csv"));
    EXPECT_EQ(CP_ExportPathForFormat(QStringLiteral("cp"), true), QStringLiteral("cp.csv"));
    EXPECT_EQ(CP_ExportPathForFormat(QString(), true), QString());
    EXPECT_TRUE(CP_ExportMayAccept(0x44, true, 0)) << "the whole application needs nothing ticked";
    EXPECT_FALSE(CP_ExportMayAccept(0x24, true, 0));
    EXPECT_TRUE(CP_ExportMayAccept(0x24, true, 1));
    EXPECT_FALSE(CP_ExportMayAccept(0x44, false, 0)) << "a path that does not resolve";
}

// The filter dialog's modes, its history text and when a filter tree is indented.
TEST(CodeProfileDialogRules, FilterDialogModesAndTrees) {
    const CP_FILTER_DIALOG_FORM include = CP_FilterDialogForm(CP_FILTER_INCLUDE);
    EXPECT_EQ(include.title, QStringLiteral("Include Items"));
    EXPECT_EQ(include.loadText, QStringLiteral("Include in Load"));
    EXPECT_EQ(include.coverageText, QStringLiteral("Include in Code Coverage"));
    EXPECT_EQ(include.page, 1);
    EXPECT_TRUE(include.okCancel);
    const CP_FILTER_DIALOG_FORM exclude = CP_FilterDialogForm(CP_FILTER_EXCLUDE);
    EXPECT_EQ(exclude.groupTitle, QStringLiteral("Exclude items matching:"));
    EXPECT_EQ(exclude.icon, QStringLiteral("funnel--minus.png"));
    const CP_FILTER_DIALOG_FORM show = CP_FilterDialogForm(CP_FILTER_SHOW);
    EXPECT_EQ(show.page, 0);
    EXPECT_FALSE(show.okCancel) << "only Close";
    EXPECT_TRUE(show.loadText.isEmpty()) << "the check boxes stay as they are";
    EXPECT_FALSE(CP_FilterDialogForm(3).known);
    EXPECT_EQ(CP_FilterHistoryText({}), QStringLiteral("No filter commands executed"));
    EXPECT_EQ(CP_FilterHistoryText({QStringLiteral("Profile.Exclude(\"a\");"), QStringLiteral("Coverage.Exclude(\"b\");")}),
              QStringLiteral("Profile.Exclude(\"a\");\nCoverage.Exclude(\"b\");"));
    // Nested: a file holding a function; flat: functions alone, or a bucket holding nothing real.
    const auto node = [](uint32_t kind, uint64_t start) {
        CP_NODE n;
        n.kind = kind;
        n.start = start;
        n.size = 4;
        return n;
    };
    CP_NODE flat = node(CP_NODE_ROOT, 0);
    flat.children.push_back(node(CP_NODE_FUNC, 0x100));
    CP_NODE bucket = node(CP_NODE_FILE, 0x200);
    bucket.children.push_back(node(CP_NODE_NO_FUNCTION, 0));
    flat.children.push_back(bucket);
    flat.LinkChildren();
    EXPECT_FALSE(CP_HasNestedItems(flat));
    CP_NODE nested = flat;
    nested.children[1].children.push_back(node(CP_NODE_FUNC, 0x200));
    nested.LinkChildren();
    EXPECT_TRUE(CP_HasNestedItems(nested));
}

}  // namespace
