// Steps that end in the frame they began in, through the real Kelvo's
// automation port and its keys on the main window (frame_steps_client.py), against
// gdb-multiarch on a twin target, for RV32GC and the Cortex-M4 on kelvo-sim and
// on QEMU's gdbstub. fixtures/frame_steps.c at -O0: Step Over, Into and Out and
// the Disassembly window's Step Over of a call, from a directly recursive call
// (fact, fib), a mutually recursive one (is_even, is_odd), a function's first
// instruction, a call that hands the processor to another task running the
// same function on a stack of its own (producer), and a call that leaves by
// longjmp (leave_by_jump). fixtures/frame_steps_inline.c
// at GCC -O2 and -Os and clang -O2: loops on one line, inline expansions that
// begin a line or follow a loop, a switch in one, a loop in one longer than a
// step single-steps. Each ends where gdb's next, step, finish and nexti end:
// the same PC and stack pointer, frame 0's CFA and the same call stack, each
// frame's function and line. Where gdb hides an inline expansion's frame at the
// start of its code (the client's notes), Kelvo shows it, as its guide says.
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
    const char* source;
    const char* device;
    const char* sim;  // kelvo-sim's options for the program, both Kelvo's and gdb's
    const char* objdump;
    const char* qemu = nullptr;  // QEMU and its board options in place of kelvo-sim
};

constexpr const char* kRv32Sim = "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000";
constexpr const char* kM4Sim = "+arm-cortex-m4 --mem RWX,0,400000 --mem RWX,20000000,400000";
const std::string kQemuArm = std::string(KELVO_PEER_QEMU_ARM) + " -M mps2-an386";
const std::string kQemuRv32 = std::string(KELVO_PEER_QEMU_RISCV32) + " -M virt -bios none";

constexpr const char* kFrames = KELVO_FRAME_STEPS_SOURCE;
constexpr const char* kInline = KELVO_FRAME_INLINE_SOURCE;
constexpr const char* kRvDump = KELVO_PEER_RISCV_OBJDUMP;
constexpr const char* kArmDump = KELVO_PEER_ARM_OBJDUMP;

const Build kBuilds[] = {
    {"RV32GC", KELVO_FRAME_STEPS_RV32_ELF, kFrames, "RV32", kRv32Sim, kRvDump},
    {"CortexM4", KELVO_FRAME_STEPS_M4_ELF, kFrames, "Cortex-M4", kM4Sim, kArmDump},
    {"RV32GC_Qemu", KELVO_FRAME_STEPS_RV32_ELF, kFrames, "RV32", kRv32Sim, kRvDump, kQemuRv32.c_str()},
    {"CortexM4_Qemu", KELVO_FRAME_STEPS_M4_ELF, kFrames, "Cortex-M4", kM4Sim, kArmDump, kQemuArm.c_str()},
    {"Inline_RV32GC_GCC_O2", KELVO_FRAME_INLINE_RV32_GCC_O2_ELF, kInline, "RV32", kRv32Sim, kRvDump},
    {"Inline_RV32GC_GCC_Os", KELVO_FRAME_INLINE_RV32_GCC_OS_ELF, kInline, "RV32", kRv32Sim, kRvDump},
    {"Inline_RV32GC_Clang_O2", KELVO_FRAME_INLINE_RV32_CLANG_O2_ELF, kInline, "RV32", kRv32Sim, kRvDump},
    {"Inline_CortexM4_GCC_O2", KELVO_FRAME_INLINE_M4_GCC_O2_ELF, kInline, "Cortex-M4", kM4Sim, kArmDump},
    {"Inline_CortexM4_GCC_Os", KELVO_FRAME_INLINE_M4_GCC_OS_ELF, kInline, "Cortex-M4", kM4Sim, kArmDump},
    {"Inline_CortexM4_Clang_O2", KELVO_FRAME_INLINE_M4_CLANG_O2_ELF, kInline, "Cortex-M4", kM4Sim, kArmDump},
    {"Inline_CortexM4_GCC_Os_Qemu", KELVO_FRAME_INLINE_M4_GCC_OS_ELF, kInline, "Cortex-M4", kM4Sim, kArmDump,
     kQemuArm.c_str()},
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

class FrameSteps : public ::testing::TestWithParam<Build> {};

TEST_P(FrameSteps, EveryStepEndsInTheFrameGdbEndsIn) {
    const Build& b = GetParam();
    for (const std::string& peer : {std::string(KELVO_PEER_XVFB_RUN), std::string(KELVO_PEER_GDB),
                                    std::string(KELVO_PEER_LLVM_DWARFDUMP), std::string(b.objdump), std::string(b.elf)})
        KELVO_REQUIRE_PEER(peer);
    if (b.qemu) KELVO_REQUIRE_PEER(SplitFields(b.qemu, ' ')[0]);
    TempDir dir;
    std::vector<std::string> argv = {XvfbRun(), "-s", XvfbScreenArgument(), KELVO_PYTHON, KELVO_FRAME_STEPS_CLIENT};
    if (b.qemu) argv.insert(argv.end(), {"--qemu", b.qemu});
    argv.insert(argv.end(), {KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB, KELVO_PEER_LLVM_DWARFDUMP, b.objdump,
                             dir.path().string(), b.elf, b.device, b.sim, b.source});
    const ToolResult run = RunTool(argv);
    const std::string out = run.out + run.err;
    int rows = 0, deliberate = 0;
    for (const std::string& line : SplitLines(out)) {
        std::vector<std::string> f = SplitFields(line, '\t');
        if (f.size() == 4 && f[0] == "row") f.emplace_back();  // no note
        if (f.size() != 5 || f[0] != "row") continue;
        ++rows;
        if (f[2] == f[3]) continue;
        if (!f[4].empty()) {
            std::printf("unlike gdb on purpose: %s: Kelvo %s, gdb %s (%s)\n", f[1].c_str(), f[2].c_str(),
                        f[3].c_str(), f[4].c_str());
            ++deliberate;
            continue;
        }
        ADD_FAILURE() << f[1] << "\n  Kelvo " << f[2] << "\n  gdb   " << f[3];
    }
    EXPECT_GE(rows, 15) << out;
    std::printf("%d rows, %d unlike gdb on purpose (the client's notes)\n", rows, deliberate);
}

INSTANTIATE_TEST_SUITE_P(Builds, FrameSteps, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
