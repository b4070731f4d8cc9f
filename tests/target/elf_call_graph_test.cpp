// The call-graph analysis and the stack estimate over the core-support layer's
// instruction analysis (the stand-in plug-ins), on a program with a known call
// structure cross-built for the Cortex-M4 and RV32IMAC, against the peers for
// the same build:
//   - every function's calls (site and callee, unresolved for a call through a
//     register) and its callers against the call instructions objdump -d lists;
//   - each function's own stack against gcc's -fstack-usage figure;
//   - worst-case stack, flags and worst path against the call graph gcc writes
//     with -fcallgraph-info=su, where the chains below a function hold no
//     recursion and no call through a pointer;
//   - the flags the analysis gives recursion, unresolved calls and chains
//     deeper than its limit, and its refusal of a function of 200,000,000 bytes.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core_call_graph.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "core_stand_in.h"
#include "elf_call_graph.h"
#include "elf_names.h"
#include "elf_symbols.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "gcc_call_graph.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::SplitLines;

struct Program {
    const char* name;
    const char* elf;
    const char* objs;  // folder of the objects with gcc's .su and .ci files
    bool arm;
    uint32_t coreId;
};

// ---- objdump's calls -----------------------------------------------------------------------

struct Call {
    uint64_t site;
    int64_t callee;  // callee's start address; -1 through a register
    bool operator==(const Call&) const = default;
};

struct Function {
    std::string name;
    uint64_t start = 0;
    std::vector<Call> calls;  // calls to another function's first address, or through a register
};

std::map<uint64_t, Function> ObjdumpCalls(const Program& p) {
    std::vector<std::string> argv = {StandInObjdump(p.arm), "-d", p.elf};
    if (!p.arm) argv.insert(argv.begin() + 2, {"-M", "no-aliases"});
    const kelvo::test::ToolResult r = RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    static const std::regex header(R"(^([0-9a-f]+) <([^>]+)>:$)");
    // "    8006:\tf000 f83b \tbl\t8080 <mixed>", "   1016e:\t9782 \tc.jalr\ta5"
    static const std::regex line(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)\s*(.*)$)");
    static const std::regex direct(R"(^(?:ra,)?([0-9a-f]+) <([^>+]+)>$)");
    std::map<uint64_t, Function> out;
    Function* f = nullptr;
    for (const std::string& text : SplitLines(r.out)) {
        std::smatch m;
        if (std::regex_match(text, m, header)) {
            const uint64_t start = std::stoull(m[1].str(), nullptr, 16);
            f = &out[start];
            f->name = m[2].str();
            f->start = start;
            continue;
        }
        if (!f || !std::regex_match(text, m, line)) continue;
        const std::string mnemonic = m[2].str(), ops = m[3].str();
        const bool call = p.arm ? (mnemonic == "bl" || mnemonic == "blx")
                                : (mnemonic == "c.jal" || mnemonic == "c.jalr" ||
                                   ((mnemonic == "jal" || mnemonic == "jalr") && ops.starts_with("ra,")));
        if (!call) continue;
        const uint64_t site = std::stoull(m[1].str(), nullptr, 16);
        std::smatch d;
        if (std::regex_match(ops, d, direct)) {
            const uint64_t target = std::stoull(d[1].str(), nullptr, 16);
            if (target != f->start) f->calls.push_back({site, int64_t(target)});
        } else if (ops.find('<') == std::string::npos) {
            f->calls.push_back({site, -1});
        }
        // "bl 80e0 <count_down+0x14>": a call into a function's middle names no callee.
    }
    return out;
}

// ---- gcc's figures ---------------------------------------------------------------------------

GccGraph ReadGcc(const Program& p) { return ReadGccGraph(p.objs); }

// ---- the analysis ----------------------------------------------------------------------------

std::vector<std::string> g_messages;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class CallGraph : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        previous_ = qInstallMessageHandler(Quiet);
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        ELFW_RegisterServices();
    }
    void TearDown() override {
        ELF_FreeCallGraph();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
        qInstallMessageHandler(previous_);
    }
    // Loads the plug-in, opens the program and sets the graph up.
    void Open(const Program& p) {
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, p.arm, p.coreId);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(p.elf)), 0);
        Rebuild();
    }
    static void Rebuild() {
        g_messages.clear();
        ASSERT_EQ(CORE_SetupCallGraph([](const char* text, int level) {
                      g_messages.push_back(std::to_string(level) + " " + text);
                  }),
                  0);
    }
    static int64_t RowOf(const std::string& name) {
        const int64_t sym = ELF_FindSymByDemangledName(name.c_str());
        // The row of the function symbol at that symbol's address.
        if (sym < 0) return -1;
        const int64_t at = ELF_FindElfSymByAddr(ELFW_File, ELF_SymAddress(&ELFW_File->symbols[sym]), 1);
        return at < 0 ? -1 : ELF_GetCallRowOfSym(uint32_t(at));
    }
    static const ELF_CALL_ROW& Row(int64_t row) { return ELF_CallRows().at(size_t(row)); }
    static uint64_t SymStart(int64_t sym) { return ELF_SymAddress(&ELFW_File->symbols[sym]); }

    QtMessageHandler previous_ = nullptr;
};

#define REQUIRE_FIXTURE(p)                                                             \
    do {                                                                               \
        KELVO_REQUIRE_PEER((p).arm ? KELVO_PEER_ARM_GCC : KELVO_PEER_RISCV_GCC);       \
        ASSERT_TRUE(*(p).elf) << "fixture not built";                                  \
    } while (0)

TEST_P(CallGraph, CallsAndCallersMatchObjdump) {
    const Program& p = GetParam();
    REQUIRE_FIXTURE(p);
    Open(p);
    const std::map<uint64_t, Function> functions = ObjdumpCalls(p);
    ASSERT_GT(functions.size(), 40u);
    std::map<uint64_t, std::set<uint64_t>> callersWanted;
    for (const auto& [start, f] : functions)
        for (const Call& c : f.calls)
            if (c.callee >= 0) callersWanted[uint64_t(c.callee)].insert(start);

    size_t withCalls = 0, indirect = 0;
    for (const auto& [start, f] : functions) {
        const int64_t row = RowOf(f.name);
        ASSERT_GE(row, 0) << f.name;
        const ELF_CALL_ROW& r = Row(row);
        EXPECT_EQ(r.start, f.name == "huge_func" ? 0 : start) << f.name << " (refused when oversized)";
        std::vector<Call> ours;
        for (size_t i = 0; i < r.callees.size(); i++)
            ours.push_back({r.callSites.at(i), r.callees[i] < 0 ? -1 : int64_t(SymStart(r.callees[i]))});
        EXPECT_EQ(ours, f.calls) << f.name;
        std::set<uint64_t> callers;
        for (int64_t c : r.callers) callers.insert(SymStart(c));
        EXPECT_EQ(callers, callersWanted[start]) << f.name;
        EXPECT_EQ(bool(r.root), callersWanted[start].empty()) << f.name;
        EXPECT_EQ(bool(r.hasUnresolvedCall),
                  std::any_of(f.calls.begin(), f.calls.end(), [](const Call& c) { return c.callee < 0; }))
            << f.name;
        withCalls += !f.calls.empty();
        indirect += std::count_if(f.calls.begin(), f.calls.end(), [](const Call& c) { return c.callee < 0; });
    }
    EXPECT_GT(withCalls, 35u);
    EXPECT_EQ(indirect, 1u) << "the call through the table";

    // Every function is reached from the entry, except through chains longer
    // than the depth limit; the entry and main are not.
    const ELF_CALL_ROW& leaf = Row(RowOf("leaf_plain"));
    ASSERT_EQ(leaf.reachingRoots.size(), 1u);
    EXPECT_EQ(Row(leaf.reachingRoots[0]).symbol, Row(RowOf("_start")).symbol);
    EXPECT_TRUE(Row(RowOf("_start")).root);
    EXPECT_FALSE(Row(RowOf("main")).root);
    EXPECT_EQ(ELF_CallRootCount(), uint32_t(std::count_if(ELF_CallRows().begin(), ELF_CallRows().end(),
                                                           [](const ELF_CALL_ROW& r) { return r.root; })));
}

TEST_P(CallGraph, OwnStackMatchesGccStackUsage) {
    const Program& p = GetParam();
    REQUIRE_FIXTURE(p);
    Open(p);
    const GccGraph gcc = ReadGcc(p);
    ASSERT_GT(gcc.stack.size(), 40u) << "-fstack-usage output in " << p.objs;
    for (const auto& [name, bytes] : gcc.stack) {
        const int64_t row = RowOf(name);
        ASSERT_GE(row, 0) << name;
        EXPECT_EQ(GetFuncStackUsage(Row(row).symbol), bytes) << name << ": the code's own estimate";
        EXPECT_EQ(Row(row).ownStack, bytes) << name;
    }
    if (p.arm) {
        // Hand-written: 16 bytes pushed, 8 more, both popped.
        EXPECT_EQ(GetFuncStackUsage(Row(RowOf("push_twice")).symbol), 24);
    }
    // A symbol without an address needs nothing.
    EXPECT_EQ(GetFuncStackUsage(ELFW_File->elfSymCount + 5), 0);
    // Without the instruction cache every address is skipped.
    const uint32_t mixed = Row(RowOf("mixed")).symbol;
    ASSERT_GT(GetFuncStackUsage(mixed), 0);
    CORE_ResetCaches();
    EXPECT_EQ(GetFuncStackUsage(mixed), 0);
}

TEST_P(CallGraph, WorstStackMatchesGccCallGraph) {
    const Program& p = GetParam();
    REQUIRE_FIXTURE(p);
    Open(p);
    const GccGraph gcc = ReadGcc(p);
    ASSERT_FALSE(gcc.calls.empty()) << "-fcallgraph-info output in " << p.objs;
    size_t compared = 0;
    for (const auto& [name, own] : gcc.stack) {
        std::set<std::string> onPath;
        int32_t want = 0;
        if (!GccTotal(gcc, name, 0, onPath, &want)) continue;
        // Each function analysed first after a fresh set-up, as the window's
        // first analysis of it.
        Rebuild();
        const int64_t row = RowOf(name);
        ASSERT_EQ(ELF_CalcCallGraphRow(row), 0) << name;
        const ELF_CALL_ROW& r = Row(row);
        EXPECT_EQ(r.totalStack, want) << name;
        EXPECT_EQ(r.knownPathStack, want) << name;
        EXPECT_LT(r.uncertainPathStack, 0) << name;
        EXPECT_EQ(r.flags, 0u) << name;
        // The worst path follows gcc's callee with the largest total.
        int64_t path[32] = {};
        uint64_t steps = 0;
        const uint32_t n = ELF_GetWorstStackPath(row, 0, steps, path);
        int32_t sum = own;
        for (uint32_t i = 0; i < n; i++) sum += Row(path[i]).ownStack;
        EXPECT_EQ(sum, want) << name << ": the stack along the worst path";
        compared++;
    }
    EXPECT_GT(compared, 8u);
}

TEST_P(CallGraph, RecursionUnresolvedCallsAndDepthLimit) {
    const Program& p = GetParam();
    REQUIRE_FIXTURE(p);
    Open(p);
    const GccGraph gcc = ReadGcc(p);

    // Mutual recursion: the function analysed first is reached again.
    const int64_t even = RowOf("is_even"), odd = RowOf("is_odd");
    ASSERT_EQ(ELF_CalcCallGraphRow(even), 0);
    EXPECT_TRUE(Row(even).recursive);
    EXPECT_EQ(Row(even).flags, ELF_CALL_RECURSION | ELF_CALL_WORST_RECURSION);
    EXPECT_EQ(Row(odd).flags, ELF_CALL_RECURSION | ELF_CALL_WORST_RECURSION);
    EXPECT_EQ(Row(even).totalStack, gcc.stack.at("is_even") + gcc.stack.at("is_odd"));
    // The same row again: nothing is done.
    EXPECT_EQ(ELF_CalcCallGraphRow(even), -1);

    // A direct self-call makes no edge: count_down is a leaf here.
    const ELF_CALL_ROW& down = Row(RowOf("count_down"));
    EXPECT_TRUE(down.callees.empty());
    ASSERT_EQ(ELF_CalcCallGraphRow(RowOf("count_down")), 0);
    EXPECT_EQ(down.totalStack, gcc.stack.at("count_down"));
    EXPECT_EQ(down.knownPathStack, down.totalStack);

    // The only call goes through a register.
    const int64_t via = RowOf("via_pointer");
    ASSERT_EQ(ELF_CalcCallGraphRow(via), 0);
    EXPECT_EQ(Row(via).callees, std::vector<int64_t>{-1});
    EXPECT_EQ(Row(via).flags, ELF_CALL_UNRESOLVED | ELF_CALL_WORST_UNRESOLVED);
    EXPECT_EQ(Row(via).uncertainPathStack, gcc.stack.at("via_pointer"));

    // chain0 .. chain33: levels beyond 30 are not followed.
    Rebuild();
    const int64_t chain0 = RowOf("chain0");
    ASSERT_EQ(ELF_CalcCallGraphRow(chain0), 0);
    EXPECT_EQ(Row(chain0).flags, ELF_CALL_DEPTH_LIMIT | ELF_CALL_WORST_DEPTH_LIMIT);
    int32_t levels = 0;
    for (int i = 0; i <= 30; i++) levels += gcc.stack.at("chain" + std::to_string(i));
    EXPECT_EQ(Row(chain0).totalStack, levels) << "the 31 levels followed";
    EXPECT_EQ(Row(chain0).depthBelow, 31u);
    EXPECT_EQ(ELF_CallMaxDepth(), 31u);

    // main reaches all three causes; the path search finds chain5 below it.
    Rebuild();
    const int64_t main = RowOf("main");
    ASSERT_EQ(ELF_CalcCallGraphRow(main), 0);
    EXPECT_EQ(Row(main).flags & 7u, ELF_CALL_RECURSION | ELF_CALL_UNRESOLVED | ELF_CALL_DEPTH_LIMIT);
    int64_t path[32] = {};
    uint64_t steps = 0;
    ASSERT_EQ(ELF_FindCallPath(main, RowOf("chain5"), 0, steps, path), 7u);
    EXPECT_EQ(path[0], main);
    for (int i = 0; i <= 5; i++) EXPECT_EQ(path[i + 1], RowOf("chain" + std::to_string(i)));
    steps = 0;
    EXPECT_EQ(ELF_FindCallPath(RowOf("leaf_plain"), main, 0, steps, path), 0u);

    // Rows of functions that are no function symbol's: none.
    EXPECT_EQ(ELF_GetCallRowOfSym(ELFW_File->elfSymCount + 1), -1);
    EXPECT_EQ(ELF_GetCallRowOfSym(0), -1) << "the null symbol has no row";
}

// A lattice of calls over the chain (each chainN also calls chainN+2 and
// chainN+3) has tens of millions of call paths within 31 levels. Searching it
// for a function it does not reach spends the whole step budget when every path
// is walked; with the record of rows searched each row is searched a few times.
TEST_P(CallGraph, PathSearchVisitsEachRowBoundedly) {
    const Program& p = GetParam();
    REQUIRE_FIXTURE(p);
    Open(p);
    auto symbol = [](int i) { return Row(RowOf("chain" + std::to_string(i))).symbol; };
    for (int i = 0; i + 2 <= 33; i++) ELF_AddCallEdge(symbol(i), symbol(i + 2), 0x100 + i);
    for (int i = 0; i + 3 <= 33; i++) ELF_AddCallEdge(symbol(i), symbol(i + 3), 0x200 + i);
    const int64_t chain0 = RowOf("chain0"), leaf = RowOf("leaf_plain");
    int64_t path[32] = {};

    uint64_t steps = 0;
    std::vector<uint32_t> searched;
    EXPECT_EQ(ELF_FindCallPath(chain0, leaf, 1, steps, path, &searched), 0u);
    EXPECT_LT(steps, 34u * 4u * 31u) << "each row searched at most once per level";
    // chain33 lies 33 calls down the plain chain, beyond the 31 levels; the
    // first path in call order that fits leaves the chain at its end.
    steps = 0;
    searched.clear();
    ASSERT_EQ(ELF_FindCallPath(chain0, RowOf("chain33"), 0, steps, path, &searched), 31u);
    for (int i = 0; i <= 28; i++) EXPECT_EQ(path[i], RowOf("chain" + std::to_string(i)));
    EXPECT_EQ(path[29], RowOf("chain30"));
    EXPECT_EQ(path[30], RowOf("chain33"));

    // Without the record the same miss runs out of the last 100,000 steps of a
    // budget (the whole budget would take as long as 10,000,000 steps do).
    constexpr uint64_t kLeft = 100000;
    steps = ELF_CALL_MAX_STEPS - kLeft;
    searched.clear();
    EXPECT_EQ(ELF_FindCallPath(chain0, leaf, 1, steps, path, &searched), 0u);
    EXPECT_LT(steps, uint64_t(ELF_CALL_MAX_STEPS)) << "the record's search fits in what is left";
    steps = ELF_CALL_MAX_STEPS - kLeft;
    EXPECT_EQ(ELF_FindCallPath(chain0, leaf, 1, steps, path), 0u);
    EXPECT_GT(steps, uint64_t(ELF_CALL_MAX_STEPS)) << "walking every path runs the budget out";
}

TEST_P(CallGraph, OversizedFunctionIsRefused) {
    const Program& p = GetParam();
    REQUIRE_FIXTURE(p);
    if (!p.arm) return;  // the hand-written symbol is in the ARM build only
    Open(p);
    const ELF_CALL_ROW& huge = Row(RowOf("huge_func"));
    EXPECT_EQ(huge.start, 0u);
    EXPECT_EQ(huge.end, 0u);
    EXPECT_TRUE(huge.callees.empty());
    EXPECT_EQ(g_messages,
              std::vector<std::string>{"26 function size invalid or exceeding limit for call graph analysis"});
}

INSTANTIATE_TEST_SUITE_P(Programs, CallGraph,
                         ::testing::Values(Program{"arm", CALLS_ARM_ELF, CALLS_ARM_OBJS, true, 0x0E0000FF},
                                           Program{"rv32", CALLS_RV32_ELF, CALLS_RV32_OBJS, false, 0x13FFFFFF}),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
