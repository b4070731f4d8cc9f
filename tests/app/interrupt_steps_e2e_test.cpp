// Steps and the Call Stack through interrupts, exceptions and C++ throws, through
// the real Kelvo's automation port and its keys on the main window, against
// gdb-multiarch on a twin kelvo-sim (interrupt_steps_client.py), on the programs of
// tests/fixtures/interrupts for the Cortex-M4F: Step Out of a SysTick handler and
// Step Over its last line end in the interrupted function at the stacked return
// address (gdb's frame behind "<signal handler called>"), by the port and by
// Shift+F11 and F10; the Call Stack in a handler and at a PendSV context switch is
// gdb's backtrace; Step Over and Step Out of a call that throws end at the landing
// pad of the frame that catches it (gdb's next and finish); a breakpoint in a global
// constructor halts the session's start there and the next Continue goes on to the
// next breakpoint, not to main. The SysTick cases run on QEMU's mps2-an386 too
// (Kelvo attached to one QEMU, gdb to a twin; both count instructions for time).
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
    const char* kind;  // the program: systick, two_tasks, throw_catch
    const char* elf;
    bool qemu = false;
};

const Build kBuilds[] = {
    {"systick_O0", "systick", KELVO_IRQ_SYSTICK_O0_ELF},
    {"systick_O2", "systick", KELVO_IRQ_SYSTICK_O2_ELF},
    {"systick_Os", "systick", KELVO_IRQ_SYSTICK_OS_ELF},
    {"systick_clang_O2", "systick", KELVO_IRQ_SYSTICK_CLANG_O2_ELF},
    {"systick_O0_qemu", "systick", KELVO_IRQ_SYSTICK_O0_ELF, true},
    {"two_tasks_O0", "two_tasks", KELVO_IRQ_TWO_TASKS_O0_ELF},
    {"two_tasks_O2", "two_tasks", KELVO_IRQ_TWO_TASKS_O2_ELF},
    {"two_tasks_Os", "two_tasks", KELVO_IRQ_TWO_TASKS_OS_ELF},
    {"two_tasks_clang_O2", "two_tasks", KELVO_IRQ_TWO_TASKS_CLANG_O2_ELF},
    {"two_tasks_O0_qemu", "two_tasks", KELVO_IRQ_TWO_TASKS_O0_ELF, true},
    {"throw_catch_O0", "throw_catch", KELVO_IRQ_THROW_CATCH_O0_ELF},
    {"throw_catch_O2", "throw_catch", KELVO_IRQ_THROW_CATCH_O2_ELF},
    {"throw_catch_Os", "throw_catch", KELVO_IRQ_THROW_CATCH_OS_ELF},
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

class InterruptSteps : public ::testing::TestWithParam<Build> {};

TEST_P(InterruptSteps, EndWhereGdbEnds) {
    const Build& b = GetParam();
    for (const std::string& peer : {std::string(KELVO_PEER_XVFB_RUN), std::string(KELVO_PEER_GDB),
                                   std::string(KELVO_PEER_ARM_OBJDUMP), std::string(b.elf)})
        KELVO_REQUIRE_PEER(peer);
    if (b.qemu) KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    TempDir dir;
    std::vector<std::string> argv = {XvfbRun(), "-s", XvfbScreenArgument(), KELVO_PYTHON, KELVO_INTERRUPT_STEPS_CLIENT};
    // Both QEMUs count instructions for time: their interrupts come at the same places.
    const std::string qemu = std::string(KELVO_PEER_QEMU_ARM) + " -M mps2-an386 -icount shift=0";
    if (b.qemu) argv.insert(argv.end(), {"--qemu", qemu});
    argv.insert(argv.end(), {KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB, KELVO_PEER_ARM_OBJDUMP,
                             dir.path().string(), b.kind, b.elf, KELVO_IRQ_SOURCES});
    const ToolResult run = RunTool(argv);
    const std::string out = run.out + run.err;
    int rows = 0, announced = -1;
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("rows=", 0) == 0) announced = std::stoi(line.substr(5));
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() != 4 || f[0] != "row") continue;
        ++rows;
        std::printf("row: %s | Kelvo %s | gdb %s\n", f[1].c_str(), f[2].c_str(), f[3].c_str());
        EXPECT_EQ(f[3].rfind("none", 0), std::string::npos) << f[1] << ": gdb ended nowhere\n" << out;
        EXPECT_EQ(f[2], f[3]) << f[1];
    }
    EXPECT_GT(rows, 0) << out;
    // A client that ends before its last case gives no count: every case has its row.
    EXPECT_EQ(rows, announced) << out;
}

INSTANTIATE_TEST_SUITE_P(Programs, InterruptSteps, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
