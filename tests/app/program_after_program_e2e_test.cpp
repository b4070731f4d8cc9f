// A program opened after another in one Kelvo shows in every window that
// analyses it what a fresh Kelvo shows for it (program_after_program_client.py):
// no table or cache of the program before is read for it. Pairs of Cortex-M4
// programs whose code lies at the same addresses (GCC's DWARF 4 builds of the
// sweep, demofirm).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

TEST(ProgramAfterProgram, EveryWindowShowsTheOpenProgramAsAFreshKelvoDoes) {
    const std::string sweep = std::string(KELVO_SWEEP_ELF_DIR) + "/";
    const std::vector<std::pair<std::string, std::string>> pairs{
        {sweep + "entrygnu_m4f_O2.elf", KELVO_DEMOFIRM_ELF},
        {KELVO_DEMOFIRM_ELF, sweep + "entrygnu_m4f_O2.elf"},
        {sweep + "bitunitsgnu_m4f_Os.elf", sweep + "entrygnu_m4f_O0.elf"},
        {sweep + "entrygnu_m4f_O0.elf", sweep + "bitunitsgnu_m4f_Os.elf"},
    };
    TempDir dir;
    std::vector<std::string> args{KELVO_PYTHON, KELVO_PROGRAM_AFTER_PROGRAM_CLIENT, KELVO_BINARY, dir.path().string()};
    for (const auto& [first, second] : pairs) {
        KELVO_REQUIRE_PEER(first);
        KELVO_REQUIRE_PEER(second);
        args.push_back(first);
        args.push_back(second);
    }
    const ToolResult run = RunTool(args);
    const std::string out = run.out + run.err;
    int same = 0;
    for (const std::string& l : SplitLines(out)) {
        if (l.rfind("same ", 0) == 0) ++same;
        else ADD_FAILURE() << l;
    }
    EXPECT_EQ(same, int(pairs.size()) * 5) << out;  // Code Profile, Functions, Source Files, Call Graph, Memory Usage
}

}  // namespace
}  // namespace kelvo::test
