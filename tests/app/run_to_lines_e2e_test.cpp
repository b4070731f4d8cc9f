// Run To from a line the PC is already on (at the line's first address and in
// its middle, in a loop, at the deepest call of a recursion, on a recursive
// call, in main's own loop), to a line in a called function and to an address
// before the PC in the same function, through the real Kelvo's automation port
// (and Ctrl+F10 on the source window's cursor) on kelvo-sim, against
// gdb-multiarch's advance on a twin kelvo-sim (run_to_lines_client.py): the
// same end PC and the same whole call stack (the Call Stack window's export
// against gdb's bt). A Run To stops where its target is reached, in any frame,
// or where the frame it began in returns; one that never comes back is a hang.
// fixtures/run_to_lines.c by GCC at -O0 and -O2 for the Cortex-M4 and RV32GC.
#include <gtest/gtest.h>

#include <sstream>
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
    const char* sim;  // kelvo-sim's options for the program, both Kelvo's and gdb's
    const char* objdump;
};

constexpr const char* kRv32Sim = "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000";
constexpr const char* kM4Sim = "+arm-cortex-m4 --mem RWX,0,400000 --mem RWX,20000000,400000";

const Build kBuilds[] = {
    {"CortexM4_O0", KELVO_RUN_TO_M4_O0_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP},
    {"CortexM4_O2", KELVO_RUN_TO_M4_O2_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP},
    {"RV32GC_O0", KELVO_RUN_TO_RV32_O0_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP},
    {"RV32GC_O2", KELVO_RUN_TO_RV32_O2_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP},
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

class RunToLines : public ::testing::TestWithParam<Build> {};

TEST_P(RunToLines, EndsWhereGdbsAdvanceEnds) {
    const Build& b = GetParam();
    for (const std::string& peer : {std::string(KELVO_PEER_XVFB_RUN), std::string(KELVO_PEER_GDB),
                                   std::string(b.objdump), std::string(b.elf)})
        KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    const ToolResult run = RunTool({XvfbRun(), "-s", XvfbScreenArgument(), KELVO_PYTHON, KELVO_RUN_TO_CLIENT,
                                    KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB, b.objdump, dir.path().string(),
                                    b.elf, b.device, b.sim, KELVO_RUN_TO_SOURCE});
    const std::string out = run.out + run.err;
    int rows = 0, same = 0, told = -1;
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("rows=", 0) == 0) told = std::stoi(line.substr(5));
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() != 8 || f[0] != "row") continue;
        ++rows;
        SCOPED_TRACE(f[1] + ": " + f[2]);
        EXPECT_EQ(f[4].rfind("0x", 0), 0u) << "gdb ended nowhere: " << f[4];
        if (f[7] == "same") ++same;
        else ADD_FAILURE() << "Kelvo ends at " << f[3] << " (" << f[5] << "), gdb at " << f[4] << " (" << f[6] << ")";
    }
    std::printf("%d rows, %d the same as gdb's\n", rows, same);
    // Every case has its place at -O0; -O2 may leave no middle to a line.
    EXPECT_GE(rows, 9) << out;
    EXPECT_GE(told, rows) << out;
}

INSTANTIATE_TEST_SUITE_P(Builds, RunToLines, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
