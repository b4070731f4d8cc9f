// Steps that end in the frame they began in, through the real Kelvo's
// automation port and its keys on the main window (frame_steps_client.py), against
// gdb-multiarch on a twin target: fixtures/frame_steps.c at -O0 for RV32GC and
// the Cortex-M4 on kelvo-sim and on QEMU's gdbstub. Step Over, Into and Out and
// the Disassembly window's Step Over of a call, from a directly recursive call
// (fact, fib), a mutually recursive one (is_even, is_odd), a function's first
// instruction, and a call that hands the processor to another task running the
// same function on a stack of its own (producer), end where gdb's next, step,
// finish and nexti end: the same PC and stack pointer and the same call stack,
// each frame's function, line and CFA.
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
    const char* qemu = nullptr;  // QEMU and its board options in place of kelvo-sim
};

constexpr const char* kRv32Sim = "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000";
constexpr const char* kM4Sim = "+arm-cortex-m4 --mem RWX,0,400000 --mem RWX,20000000,400000";
const std::string kQemuArm = std::string(KELVO_PEER_QEMU_ARM) + " -M mps2-an386";
const std::string kQemuRv32 = std::string(KELVO_PEER_QEMU_RISCV32) + " -M virt -bios none";

const Build kBuilds[] = {
    {"RV32GC", KELVO_FRAME_STEPS_RV32_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP},
    {"CortexM4", KELVO_FRAME_STEPS_M4_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP},
    {"RV32GC_Qemu", KELVO_FRAME_STEPS_RV32_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, kQemuRv32.c_str()},
    {"CortexM4_Qemu", KELVO_FRAME_STEPS_M4_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, kQemuArm.c_str()},
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

class FrameSteps : public ::testing::TestWithParam<Build> {};

TEST_P(FrameSteps, EveryStepEndsInTheFrameGdbEndsIn) {
    const Build& b = GetParam();
    for (const std::string& peer :
         {std::string(KELVO_PEER_XVFB_RUN), std::string(KELVO_PEER_GDB), std::string(b.objdump), std::string(b.elf)})
        KELVO_REQUIRE_PEER(peer);
    if (b.qemu) KELVO_REQUIRE_PEER(Split(b.qemu, ' ')[0]);
    TempDir dir;
    std::vector<std::string> argv = {XvfbRun(), "-s", XvfbScreenArgument(), KELVO_PYTHON, KELVO_FRAME_STEPS_CLIENT};
    if (b.qemu) argv.insert(argv.end(), {"--qemu", b.qemu});
    argv.insert(argv.end(), {KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB, b.objdump, dir.path().string(), b.elf,
                             b.device, b.sim, KELVO_FRAME_STEPS_SOURCE});
    const ToolResult run = RunTool(argv);
    const std::string out = run.out + run.err;
    int rows = 0;
    for (const std::string& line : SplitLines(out)) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() != 4 || f[0] != "row") continue;
        ++rows;
        if (f[2] != f[3]) ADD_FAILURE() << f[1] << "\n  Kelvo " << f[2] << "\n  gdb   " << f[3];
    }
    EXPECT_GE(rows, 20) << out;
}

INSTANTIATE_TEST_SUITE_P(Builds, FrameSteps, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
