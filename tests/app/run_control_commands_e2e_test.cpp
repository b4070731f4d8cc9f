// Run To and Reset through the real Kelvo's automation port (offscreen,
// unattended; run_control_commands_client.py), against gdb-multiarch on a twin:
// Debug.RunTo of a line without code runs to the line a breakpoint there takes
// (gdb's tbreak on the line and continue), on kelvo-sim; Debug.Reset on QEMU's
// gdbstub resets the target as gdb's monitor system_reset does (the Cortex-M at
// its vector table's PC and SP, RISC-V where the program starts); Debug.StepOut
// sent right behind the Run To that reaches an inline expansion's first
// instruction answers once the step has ended, where gdb's finish from a
// breakpoint there ends (the PC read next is the step's end, not its start).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Case {
    const char* name;
    const char* command;  // the client's case
    const char* elf;
    const char* device;
    std::string target;  // kelvo-sim's options, or QEMU and its board
    const char* refusal;  // what Kelvo must not say
};

const Case kCases[] = {
    {"RunToLineWithoutCodeCortexM4", "run-to-no-code", KELVO_RUN_CONTROL_M4_O0_ELF, "Cortex-M4",
     "+arm-cortex-m4 --mem RWX,0,400000 --mem RWX,20000000,400000", "Invalid parameter"},
    {"RunToLineWithoutCodeRV32", "run-to-no-code", KELVO_RUN_CONTROL_RV32_O0_ELF, "RV32",
     "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000", "Invalid parameter"},
    {"StepOutAnswersAtItsEndCortexM4", "step-out", KELVO_RUN_CONTROL_M4_O0_ELF, "Cortex-M4",
     "+arm-cortex-m4 --mem RWX,0,400000 --mem RWX,20000000,400000", "Command disabled"},
    {"StepOutAnswersAtItsEndRV32", "step-out", KELVO_RUN_CONTROL_RV32_O0_ELF, "RV32",
     "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000", "Command disabled"},
    {"ResetOnQemuCortexM4", "reset", KELVO_RUN_CONTROL_M4_O0_ELF, "Cortex-M4",
     std::string(KELVO_PEER_QEMU_ARM) + " -M mps2-an386", "reset failed"},
    {"ResetOnQemuRV32", "reset", KELVO_RUN_CONTROL_RV32_O0_ELF, "RV32",
     std::string(KELVO_PEER_QEMU_RISCV32) + " -M virt -bios none", "reset failed"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RunControlCommands : public ::testing::TestWithParam<Case> {};

TEST_P(RunControlCommands, EndWhereGdbEnds) {
    const Case& c = GetParam();
    for (const std::string& peer :
         {std::string(KELVO_PEER_GDB), std::string(KELVO_PEER_LLVM_DWARFDUMP), std::string(c.elf)})
        KELVO_REQUIRE_PEER(peer);
    if (std::string(c.command) == "reset") KELVO_REQUIRE_PEER(c.target.substr(0, c.target.find(' ')));
    TempDir dir;
    const ToolResult run = RunTool({KELVO_PYTHON, KELVO_RUN_CONTROL_COMMANDS_CLIENT, c.command, KELVO_BINARY,
                                    KELVO_SIM_PATH, KELVO_PEER_GDB, dir.path().string(), c.elf, c.device, c.target,
                                    KELVO_RUN_CONTROL_SOURCE, KELVO_PEER_LLVM_DWARFDUMP});
    const std::string out = run.out + run.err;
    std::string kelvo, gdb, said = "(nothing)";
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("kelvo\t", 0) == 0) kelvo = line.substr(6);
        if (line.rfind("gdb\t", 0) == 0) gdb = line.substr(4);
        if (line.rfind("said\t", 0) == 0) said = line.substr(5);
    }
    ASSERT_EQ(gdb.rfind("0x", 0), 0u) << "gdb ended nowhere\n" << out;
    EXPECT_EQ(kelvo, gdb) << "Kelvo said: " << said << "\n" << out;
    EXPECT_EQ(said.find(c.refusal), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Cases, RunControlCommands, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
