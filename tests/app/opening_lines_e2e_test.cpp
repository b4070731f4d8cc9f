// A line breakpoint and a Run To on every line of a function's opening (the
// brace alone, a signature over several lines, a function on one line, the
// usual declarator with its brace), through the real Kelvo's automation port
// (opening_lines_client.py) on kelvo-sim, halt where gdb-multiarch's break on
// the same line is placed: past the prologue at -O0, where the arguments are
// stored, at the entry in GCC's optimised code. Cortex-M4 (GCC -O0 and -O2,
// clang -O0) and RV32GC (GCC -O0).
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Build {
    const char* name;
    const char* elf;
    const char* device;
    const char* objdump;
};

const Build kBuilds[] = {
    {"CortexM4_GCC_O0", KELVO_OPENING_M4_GCC_O0_ELF, "Cortex-M4", KELVO_PEER_ARM_OBJDUMP},
    {"CortexM4_GCC_O2", KELVO_OPENING_M4_GCC_O2_ELF, "Cortex-M4", KELVO_PEER_ARM_OBJDUMP},
    {"CortexM4_Clang_O0", KELVO_OPENING_M4_CLANG_O0_ELF, "Cortex-M4", KELVO_PEER_ARM_OBJDUMP},
    {"RV32GC_GCC_O0", KELVO_OPENING_RV32_GCC_O0_ELF, "RV32", KELVO_PEER_RISCV_OBJDUMP},
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

class OpeningLines : public ::testing::TestWithParam<Build> {};

TEST_P(OpeningLines, BreakAndRunToHaltWhereGdbBreaks) {
    const Build& b = GetParam();
    for (const std::string& peer :
         {std::string(KELVO_PEER_XVFB_RUN), std::string(KELVO_PEER_GDB), std::string(b.objdump), std::string(b.elf)})
        KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    const ToolResult run = RunTool({XvfbRun(), "-s", XvfbScreenArgument(), KELVO_PYTHON, KELVO_OPENING_LINES_CLIENT,
                                    KELVO_BINARY, KELVO_PEER_GDB, b.objdump, dir.path().string(), b.elf, b.device,
                                    KELVO_OPENING_LINES_SOURCE});
    const std::string out = run.out + run.err;
    int rows = 0;
    for (const std::string& line : SplitLines(out)) {
        const std::vector<std::string> f = SplitFields(line, '\t');
        if (f.size() != 4 || f[0] != "row") continue;
        ++rows;
        EXPECT_EQ(f[2], f[3]) << f[1] << " (Kelvo, gdb)";
    }
    // Seven marked lines, each a breakpoint, most a Run To too.
    EXPECT_GE(rows, 10) << out;
    std::printf("%d rows\n", rows);
}

INSTANTIATE_TEST_SUITE_P(Builds, OpeningLines, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
