// A breakpoint instruction of the program's own at the PC (RV32's EBREAK and
// C.EBREAK, the Cortex-M4's BKPT #0, written to RAM; none a semihosting request),
// through the real Kelvo's automation port on kelvo-sim, unattended
// (breakpoint_instruction_client.py): Continue stops at it, as gdb-multiarch's
// continue on a twin kelvo-sim does; the next Continue starts past it (by its size,
// where gdb's user sets $pc) into the jump to itself behind it, where Halt stops
// the running target. The trap question is met once a case, at the first stop (no
// loop of stops and answers).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Core {
    const char* name;
    const char* elf;
    const char* device;
    const char* sim;      // kelvo-sim's options for gdb's twin
    const char* address;  // RAM the program leaves alone: past the RV32 data, past the M4 stack
    const char* cases;    // the client's name for the core's cases
    int count;
};

const Core kCores[] = {
    {"RV32", KELVO_RUN_CONTROL_RV32_O0_ELF, "RV32", "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000",
     "0x80300000", "rv32", 2},
    {"CortexM4", KELVO_RUN_CONTROL_M4_O0_ELF, "Cortex-M4", "+arm-cortex-m4 --mem RWX,0,400000 --mem RWX,20000000,400000",
     "0x20002000", "cortex-m", 1},
};

void PrintTo(const Core& c, std::ostream* out) { *out << c.name; }

class BreakpointInstruction : public ::testing::TestWithParam<Core> {};

TEST_P(BreakpointInstruction, ContinueStopsThereThenRunsPastItAsGdb) {
    const Core& c = GetParam();
    for (const char* peer : {KELVO_PEER_XVFB_RUN, KELVO_PEER_GDB, c.elf}) KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    const ToolResult run = RunTool({XvfbRun(), "-s", XvfbScreenArgument(), KELVO_PYTHON, KELVO_BREAKPOINT_INSTRUCTION_CLIENT,
                                    KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB, dir.path().string(), c.elf, c.device,
                                    c.sim, c.address, c.cases});
    const std::string out = run.out + run.err;
    int cases = 0, boxes = -1;
    for (const std::string& line : SplitLines(out)) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
        if (f.size() == 2 && f[0] == "boxes") boxes = std::stoi(f[1]);
        if (f.size() != 6 || f[0] != "case") continue;
        ++cases;
        std::printf("%s\n", line.c_str());
        SCOPED_TRACE(f[1]);
        EXPECT_NE(f[3], "none") << out;
        EXPECT_EQ(f[2], f[3]) << "the first stop: Kelvo's PC, gdb's\n" << out;
        EXPECT_NE(f[5], "none") << out;
        EXPECT_EQ(f[4], f[5]) << "after the next Continue and Halt: Kelvo's PC, gdb's after its PC set past and stepi\n"
                              << out;
    }
    EXPECT_EQ(cases, c.count) << out;
    EXPECT_EQ(boxes, cases) << "trap questions Kelvo met\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Cores, BreakpointInstruction, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<Core>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
