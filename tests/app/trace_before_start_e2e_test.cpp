// A start with the instruction trace chosen before it, on the real Kelvo
// through its automation port (trace_before_start_client.py): the Cortex-M3
// sweep program at -O0 on kelvo-sim, the trace source set by each of the ways
// a script sets it, then Debug.Start. The start-up completes at main, where
// nm puts it, and the trace holds the run that led there: its newest row the
// halt's PC, the one before it in Reset_Handler. (The halt at main came while the trace statistics were being
// read: on a slow build the start waited for it for good.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

const char* const kTraceSourceStatements[] = {
    "Project.SetTraceSource(\"Trace Buffer\");",
    "Edit.SysVar(VAR_TRACE_SOURCE, 2);",
};

class TraceBeforeStart : public ::testing::TestWithParam<const char*> {};

TEST_P(TraceBeforeStart, StartCompletesAtMainWithTheRunTraced) {
    for (const char* peer : {"/usr/bin/xvfb-run", KELVO_PEER_ARM_NM}) KELVO_REQUIRE_PEER(peer);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/data_m3_O0.elf";
    KELVO_REQUIRE_PEER(elf);
    uint64_t resetSize = 0;
    const uint64_t main = NmSymbolAddress(elf, "main");
    const uint64_t reset = NmSymbolAddress(elf, "Reset_Handler", &resetSize);
    ASSERT_NE(main, ~0ull);
    ASSERT_NE(reset, ~0ull);
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    const ToolResult run = RunTool({kelvo::test::XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON,
                                    KELVO_TRACE_BEFORE_START_CLIENT, KELVO_BINARY, dir.path().string(), elf, "Cortex-M3",
                                    GetParam()});
    const std::string out = run.out + run.err;
    std::string startup, trace;
    for (const std::string& l : SplitLines(out)) {
        if (l.rfind("startup:", 0) == 0) startup = l.substr(8);
        if (l.rfind("trace:", 0) == 0) trace = l.substr(6);
        EXPECT_NE(l.rfind("error:", 0), 0u) << l;
    }
    ASSERT_NE(startup, "none") << "no \"Startup complete\" within a minute\n" << out;
    ASSERT_FALSE(startup.empty()) << out;
    EXPECT_EQ(std::strtoull(startup.c_str(), nullptr, 16), main) << out;
    ASSERT_FALSE(trace.empty()) << "no trace exported\n" << out;
    const std::vector<std::string> lines = SplitLines(ReadFile(trace));
    std::vector<std::string> rows;
    for (size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty()) rows.push_back(lines[i]);
    ASSERT_GE(rows.size(), 2u) << "the halt's PC and the instructions before it\n" << ReadFile(trace);
    // Row: index, address, ... (the newest first): the halt at main, and the
    // start-up's call of it before.
    auto address = [](const std::string& row) { return std::strtoull(row.substr(row.find(',') + 1).c_str(), nullptr, 16); };
    EXPECT_EQ(address(rows[0]), main) << rows[0];
    EXPECT_GE(address(rows[1]), reset) << rows[1];
    EXPECT_LT(address(rows[1]), reset + resetSize) << rows[1];
}

INSTANTIATE_TEST_SUITE_P(EachWay, TraceBeforeStart, ::testing::ValuesIn(kTraceSourceStatements),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).rfind("Project.", 0) == 0 ? std::string("SetTraceSource")
                                                                                       : std::string("EditSysVar");
                         });

}  // namespace
}  // namespace kelvo::test
