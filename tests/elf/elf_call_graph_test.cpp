// The call-graph analysis on a program with a known call structure cross-built
// for the Cortex-M4 and RV32IMAC (tests/target/fixtures/calls.c), its calls
// and own stacks given by the peers for the same build (objdump -d's call
// instructions, gcc's -fstack-usage figures) in place of the instruction
// analysis of the layer above:
//   - worst-case stack, flags and worst path against the call graph gcc writes
//     with -fcallgraph-info=su, where the chains below a function hold no
//     recursion and no call through a pointer;
//   - the flags the analysis gives recursion, unresolved calls and chains
//     deeper than its limit, its path search, and its refusal of a function of
//     200,000,000 bytes.
// The same analysis over the core-support layer's instruction analysis:
// tests/target/core_call_graph_test.cpp.

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "call_graph_programs.h"
#include "elf_test_util.h"
#include "elfw_open.h"
#include "objdump_calls.h"

namespace {

std::string Objdump(bool arm) {
    if (arm) return KELVO_PEER_ARM_OBJDUMP;
    const std::string gcc = KELVO_PEER_RISCV_GCC;
    return gcc.substr(0, gcc.rfind("gcc")) + "objdump";
}

// ---- the peers in place of the instruction analysis --------------------------------------

// objdump's call instructions and gcc's own stacks by function name.
ObjdumpCalls g_calls;
std::map<std::string, int32_t> g_stack;
std::vector<std::string> g_messages;

ELF_CALL_GRAPH_CALLBACKS PeerCallbacks() {
    ELF_CALL_GRAPH_CALLBACKS c;
    c.isCall = [](uint64_t addr) { return g_calls.instructions.count(addr) != 0; };
    c.branchTarget = [](uint64_t addr, uint64_t* target) {
        const auto it = g_calls.instructions.find(addr);
        if (it == g_calls.instructions.end() || it->second < 0) return -1;
        *target = uint64_t(it->second);
        return 0;
    };
    c.isIndirect = [](uint64_t addr) {
        const auto it = g_calls.instructions.find(addr);
        return it != g_calls.instructions.end() && it->second < 0;
    };
    c.stackUsage = [](uint32_t symbol) -> int32_t {
        const char* name = ELF_GetElfSymName(ELFW_File, symbol);
        const auto it = name ? g_stack.find(name) : g_stack.end();
        return it == g_stack.end() ? 0 : it->second;
    };
    c.message = [](const char* text, int level) { g_messages.push_back(std::to_string(level) + " " + text); };
    return c;
}

class CallGraph : public ::testing::TestWithParam<CallGraphProgram> {
protected:
    void TearDown() override {
        ELF_FreeCallGraph();
        ELFW_Close();
    }
    // Opens the program and sets the graph up on the peers' figures.
    void Open(const CallGraphProgram& p) {
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(p.elf)), 0);
        g_calls = ReadObjdumpCalls(Objdump(p.arm), p.elf, p.arm);
        g_stack = ReadGcc(p).stack;
        Rebuild();
    }
    static void Rebuild() {
        g_messages.clear();
        ASSERT_EQ(ELF_SetupCallGraph(ELFW_File, PeerCallbacks(), kDepthLimit), 0);
    }

    // The call-graph window's limit.
    static constexpr uint32_t kDepthLimit = 30;
    elftest::ParserSession session{2};
};

TEST_P(CallGraph, WorstStackMatchesGccCallGraph) {
    const CallGraphProgram& p = GetParam();
    REQUIRE_CALL_GRAPH_PROGRAM(p);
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
        const int64_t row = CallRowOf(name);
        ASSERT_EQ(ELF_CalcCallGraphRow(row), 0) << name;
        const ELF_CALL_ROW& r = CallRow(row);
        EXPECT_EQ(r.totalStack, want) << name;
        EXPECT_EQ(r.knownPathStack, want) << name;
        EXPECT_LT(r.uncertainPathStack, 0) << name;
        EXPECT_EQ(r.flags, 0u) << name;
        // The worst path follows gcc's callee with the largest total.
        int64_t path[32] = {};
        uint64_t steps = 0;
        const uint32_t n = ELF_GetWorstStackPath(row, 0, steps, path);
        int32_t sum = own;
        for (uint32_t i = 0; i < n; i++) sum += CallRow(path[i]).ownStack;
        EXPECT_EQ(sum, want) << name << ": the stack along the worst path";
        compared++;
    }
    EXPECT_GT(compared, 8u);
}

TEST_P(CallGraph, RecursionUnresolvedCallsAndDepthLimit) {
    const CallGraphProgram& p = GetParam();
    REQUIRE_CALL_GRAPH_PROGRAM(p);
    Open(p);
    const GccGraph gcc = ReadGcc(p);

    // Mutual recursion: the function analysed first is reached again.
    const int64_t even = CallRowOf("is_even"), odd = CallRowOf("is_odd");
    ASSERT_EQ(ELF_CalcCallGraphRow(even), 0);
    EXPECT_TRUE(CallRow(even).recursive);
    EXPECT_EQ(CallRow(even).flags, ELF_CALL_RECURSION | ELF_CALL_WORST_RECURSION);
    EXPECT_EQ(CallRow(odd).flags, ELF_CALL_RECURSION | ELF_CALL_WORST_RECURSION);
    EXPECT_EQ(CallRow(even).totalStack, gcc.stack.at("is_even") + gcc.stack.at("is_odd"));
    // The same row again: nothing is done.
    EXPECT_EQ(ELF_CalcCallGraphRow(even), -1);

    // A direct self-call makes no edge: count_down is a leaf here.
    const ELF_CALL_ROW& down = CallRow(CallRowOf("count_down"));
    EXPECT_TRUE(down.callees.empty());
    ASSERT_EQ(ELF_CalcCallGraphRow(CallRowOf("count_down")), 0);
    EXPECT_EQ(down.totalStack, gcc.stack.at("count_down"));
    EXPECT_EQ(down.knownPathStack, down.totalStack);

    // The only call goes through a register.
    const int64_t via = CallRowOf("via_pointer");
    ASSERT_EQ(ELF_CalcCallGraphRow(via), 0);
    EXPECT_EQ(CallRow(via).callees, std::vector<int64_t>{-1});
    EXPECT_EQ(CallRow(via).flags, ELF_CALL_UNRESOLVED | ELF_CALL_WORST_UNRESOLVED);
    EXPECT_EQ(CallRow(via).uncertainPathStack, gcc.stack.at("via_pointer"));

    // chain0 .. chain33: levels beyond 30 are not followed.
    Rebuild();
    const int64_t chain0 = CallRowOf("chain0");
    ASSERT_EQ(ELF_CalcCallGraphRow(chain0), 0);
    EXPECT_EQ(CallRow(chain0).flags, ELF_CALL_DEPTH_LIMIT | ELF_CALL_WORST_DEPTH_LIMIT);
    int32_t levels = 0;
    for (int i = 0; i <= 30; i++) levels += gcc.stack.at("chain" + std::to_string(i));
    EXPECT_EQ(CallRow(chain0).totalStack, levels) << "the 31 levels followed";
    EXPECT_EQ(CallRow(chain0).depthBelow, 31u);
    EXPECT_EQ(ELF_CallMaxDepth(), 31u);

    // main reaches all three causes; the path search finds chain5 below it.
    Rebuild();
    const int64_t main = CallRowOf("main");
    ASSERT_EQ(ELF_CalcCallGraphRow(main), 0);
    EXPECT_EQ(CallRow(main).flags & 7u, ELF_CALL_RECURSION | ELF_CALL_UNRESOLVED | ELF_CALL_DEPTH_LIMIT);
    int64_t path[32] = {};
    uint64_t steps = 0;
    ASSERT_EQ(ELF_FindCallPath(main, CallRowOf("chain5"), 0, steps, path), 7u);
    EXPECT_EQ(path[0], main);
    for (int i = 0; i <= 5; i++) EXPECT_EQ(path[i + 1], CallRowOf("chain" + std::to_string(i)));
    steps = 0;
    EXPECT_EQ(ELF_FindCallPath(CallRowOf("leaf_plain"), main, 0, steps, path), 0u);

    // Rows of functions that are no function symbol's: none.
    EXPECT_EQ(ELF_GetCallRowOfSym(ELFW_File->elfSymCount + 1), -1);
    EXPECT_EQ(ELF_GetCallRowOfSym(0), -1) << "the null symbol has no row";
}

// A lattice of calls over the chain (each chainN also calls chainN+2 and
// chainN+3) has tens of millions of call paths within 31 levels. Searching it
// for a function it does not reach spends the whole step budget when every path
// is walked; with the record of rows searched each row is searched a few times.
TEST_P(CallGraph, PathSearchVisitsEachRowBoundedly) {
    const CallGraphProgram& p = GetParam();
    REQUIRE_CALL_GRAPH_PROGRAM(p);
    Open(p);
    auto symbol = [](int i) { return CallRow(CallRowOf("chain" + std::to_string(i))).symbol; };
    for (int i = 0; i + 2 <= 33; i++) ELF_AddCallEdge(symbol(i), symbol(i + 2), 0x100 + i);
    for (int i = 0; i + 3 <= 33; i++) ELF_AddCallEdge(symbol(i), symbol(i + 3), 0x200 + i);
    const int64_t chain0 = CallRowOf("chain0"), leaf = CallRowOf("leaf_plain");
    int64_t path[32] = {};

    uint64_t steps = 0;
    std::vector<uint32_t> searched;
    EXPECT_EQ(ELF_FindCallPath(chain0, leaf, 1, steps, path, &searched), 0u);
    EXPECT_LT(steps, 34u * 4u * 31u) << "each row searched at most once per level";
    // chain33 lies 33 calls down the plain chain, beyond the 31 levels; the
    // first path in call order that fits leaves the chain at its end.
    steps = 0;
    searched.clear();
    ASSERT_EQ(ELF_FindCallPath(chain0, CallRowOf("chain33"), 0, steps, path, &searched), 31u);
    for (int i = 0; i <= 28; i++) EXPECT_EQ(path[i], CallRowOf("chain" + std::to_string(i)));
    EXPECT_EQ(path[29], CallRowOf("chain30"));
    EXPECT_EQ(path[30], CallRowOf("chain33"));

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
    const CallGraphProgram& p = GetParam();
    REQUIRE_CALL_GRAPH_PROGRAM(p);
    if (!p.arm) return;  // the hand-written symbol is in the ARM build only
    Open(p);
    const ELF_CALL_ROW& huge = CallRow(CallRowOf("huge_func"));
    EXPECT_EQ(huge.start, 0u);
    EXPECT_EQ(huge.end, 0u);
    EXPECT_TRUE(huge.callees.empty());
    EXPECT_EQ(g_messages,
              std::vector<std::string>{"26 function size invalid or exceeding limit for call graph analysis"});
}

INSTANTIATE_TEST_SUITE_P(Programs, CallGraph, CallGraphPrograms(), CallGraphProgramName);

}  // namespace
