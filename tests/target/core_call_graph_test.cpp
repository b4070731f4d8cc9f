// The call-graph analysis and the stack estimate over the core-support layer's
// instruction analysis (the stand-in plug-ins), on a program with a known call
// structure cross-built for the Cortex-M4 and RV32IMAC, against the peers for
// the same build:
//   - every function's calls (site and callee, unresolved for a call through a
//     register) and its callers against the call instructions objdump -d lists;
//   - each function's own stack against gcc's -fstack-usage figure.
// The analysis itself on the peers' figures: tests/elf/elf_call_graph_test.cpp.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "call_graph_programs.h"
#include "core_call_graph.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "core_stand_in.h"
#include "elfw_open.h"
#include "native_plugin_gate.h"
#include "objdump_calls.h"

namespace {

// ---- the analysis ----------------------------------------------------------------------------

std::vector<std::string> g_messages;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class CallGraph : public ::testing::TestWithParam<CallGraphProgram> {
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
    void Open(const CallGraphProgram& p) {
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
    static uint64_t SymStart(int64_t sym) { return ELF_SymAddress(&ELFW_File->symbols[sym]); }

    QtMessageHandler previous_ = nullptr;
};

TEST_P(CallGraph, CallsAndCallersMatchObjdump) {
    const CallGraphProgram& p = GetParam();
    REQUIRE_CALL_GRAPH_PROGRAM(p);
    Open(p);
    const std::map<uint64_t, ObjdumpFunction> functions = ReadObjdumpCalls(StandInObjdump(p.arm), p.elf, p.arm).functions;
    ASSERT_GT(functions.size(), 40u);
    std::map<uint64_t, std::set<uint64_t>> callersWanted;
    for (const auto& [start, f] : functions)
        for (const ObjdumpCall& c : f.calls)
            if (c.callee >= 0) callersWanted[uint64_t(c.callee)].insert(start);

    size_t withCalls = 0, indirect = 0;
    for (const auto& [start, f] : functions) {
        const int64_t row = CallRowOf(f.name);
        ASSERT_GE(row, 0) << f.name;
        const ELF_CALL_ROW& r = CallRow(row);
        EXPECT_EQ(r.start, f.name == "huge_func" ? 0 : start) << f.name << " (refused when oversized)";
        std::vector<ObjdumpCall> ours;
        for (size_t i = 0; i < r.callees.size(); i++)
            ours.push_back({r.callSites.at(i), r.callees[i] < 0 ? -1 : int64_t(SymStart(r.callees[i]))});
        EXPECT_EQ(ours, f.calls) << f.name;
        std::set<uint64_t> callers;
        for (int64_t c : r.callers) callers.insert(SymStart(c));
        EXPECT_EQ(callers, callersWanted[start]) << f.name;
        EXPECT_EQ(bool(r.root), callersWanted[start].empty()) << f.name;
        EXPECT_EQ(bool(r.hasUnresolvedCall),
                  std::any_of(f.calls.begin(), f.calls.end(), [](const ObjdumpCall& c) { return c.callee < 0; }))
            << f.name;
        withCalls += !f.calls.empty();
        indirect += std::count_if(f.calls.begin(), f.calls.end(), [](const ObjdumpCall& c) { return c.callee < 0; });
    }
    EXPECT_GT(withCalls, 35u);
    EXPECT_EQ(indirect, 1u) << "the call through the table";

    // Every function is reached from the entry, except through chains longer
    // than the depth limit; the entry and main are not.
    const ELF_CALL_ROW& leaf = CallRow(CallRowOf("leaf_plain"));
    ASSERT_EQ(leaf.reachingRoots.size(), 1u);
    EXPECT_EQ(CallRow(leaf.reachingRoots[0]).symbol, CallRow(CallRowOf("_start")).symbol);
    EXPECT_TRUE(CallRow(CallRowOf("_start")).root);
    EXPECT_FALSE(CallRow(CallRowOf("main")).root);
    EXPECT_EQ(ELF_CallRootCount(), uint32_t(std::count_if(ELF_CallRows().begin(), ELF_CallRows().end(),
                                                           [](const ELF_CALL_ROW& r) { return r.root; })));
}

TEST_P(CallGraph, OwnStackMatchesGccStackUsage) {
    const CallGraphProgram& p = GetParam();
    REQUIRE_CALL_GRAPH_PROGRAM(p);
    Open(p);
    const GccGraph gcc = ReadGcc(p);
    ASSERT_GT(gcc.stack.size(), 40u) << "-fstack-usage output in " << p.objs;
    for (const auto& [name, bytes] : gcc.stack) {
        const int64_t row = CallRowOf(name);
        ASSERT_GE(row, 0) << name;
        EXPECT_EQ(GetFuncStackUsage(CallRow(row).symbol), bytes) << name << ": the code's own estimate";
        EXPECT_EQ(CallRow(row).ownStack, bytes) << name;
    }
    if (p.arm) {
        // Hand-written: 16 bytes pushed, 8 more, both popped.
        EXPECT_EQ(GetFuncStackUsage(CallRow(CallRowOf("push_twice")).symbol), 24);
    }
    // A symbol without an address needs nothing.
    EXPECT_EQ(GetFuncStackUsage(ELFW_File->elfSymCount + 5), 0);
    // Without the instruction cache every address is skipped.
    const uint32_t mixed = CallRow(CallRowOf("mixed")).symbol;
    ASSERT_GT(GetFuncStackUsage(mixed), 0);
    CORE_ResetCaches();
    EXPECT_EQ(GetFuncStackUsage(mixed), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, CallGraph, CallGraphPrograms(), CallGraphProgramName);

}  // namespace
