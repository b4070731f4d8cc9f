// When an M-profile exception comes in, on kelvo-sim against QEMU's mps2-an386
// (fixtures/interrupts/pend_timing.c): for every way a program makes an exception
// takeable (ICSR PENDSVSET and PENDSTSET, NVIC ISPR, ISER and STIR, PRIMASK cleared by
// CPSIE and MSR, BASEPRI lowered, FAULTMASK cleared, SysTick's count held by PRIMASK,
// a return that chains to a pending exception), gdb-multiarch's stepi from the
// instruction that does it ends at the next instruction, and the next stepi is the
// entry, at the handler's first instruction, as on QEMU (the exception is taken at the
// first boundary, no barrier needed; a chained return enters in the same step); and in
// a run every handler's frame holds QEMU's return address.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kelvo_sim_process.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

const std::vector<std::string> kPendTimingSim = {"+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RWX,20000000,400000"};

// The labels of the program, in the order it passes them: the instruction at each
// makes an exception takeable.
const char* const kWays[] = {"way_pendsvset", "way_pendstset",   "way_ispr",        "way_iser",
                             "way_stir",      "way_cpsie_i",     "way_msr_primask", "way_msr_basepri",
                             "way_cpsie_f",   "way_tail_chain",  "way_systick_count"};
constexpr size_t kWayCount = sizeof kWays / sizeof kWays[0];
// Handlers run for the ways in order (the tail chain enters two: interrupt 1, then PendSV).
constexpr unsigned kHandlerRuns = kWayCount + 1;

/// "pc ipsr" lines a gdb printf gives, and the words of an x/w.
std::vector<std::string> Marked(const std::string& text, const std::string& mark) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(mark, 0) == 0) found.push_back(l.substr(mark.size()));
    return found;
}

/// gdb on the target behind `connect`: with `steps`, at each way's label two stepi
/// (pc and exception number before and after each); then on to ways_done and the
/// handlers' record of return addresses.
std::string Run(const std::string& elf, const std::vector<std::string>& connect, bool steps) {
    std::vector<std::string> argv = {"timeout", "-k", "5", "90", KELVO_PEER_GDB, "-batch", "-nx", elf,
                                     "-ex", "set confirm off", "-ex", "set pagination off"};
    auto ex = [&](const std::string& c) { argv.insert(argv.end(), {"-ex", c}); };
    for (const std::string& c : connect) ex(c);
    const std::string sample = R"(printf "<<at>>%x %u\n", $pc, $xpsr & 0x1ff)";
    if (steps) {
        for (const char* way : kWays) ex(std::string("break *") + way);
        for (size_t i = 0; i < kWayCount; ++i)
            for (const std::string& c : {std::string("continue"), sample, std::string("stepi"), sample,
                                         std::string("stepi"), sample})
                ex(c);
        ex("delete");
    }
    ex("break *ways_done");
    ex("continue");
    ex(R"(printf "<<count>>%u\n", seen_count)");
    for (unsigned i = 0; i < kHandlerRuns; ++i) ex(R"(printf "<<seen>>%x\n", seen[)" + std::to_string(i) + "]");
    const ToolResult r = RunTool(argv);
    return r.out + r.err;
}

struct Target {
    std::string said;
    std::vector<std::string> at, seen, count;
};

Target Ours(const std::string& elf, bool steps) {
    KelvoSimProcess sim("", kPendTimingSim);
    if (!sim.Ready()) return {"kelvo-sim did not start: " + sim.process->err(), {}, {}, {}};
    // gdb's load leaves the reset's stack pointer and state to the client.
    Target t{Run(elf, {"target remote 127.0.0.1:" + std::to_string(sim.port), "load", "set $sp = *(unsigned int *)0",
                       "set $xpsr = 0x01000000"},
                 steps),
             {}, {}, {}};
    t.at = Marked(t.said, "<<at>>");
    t.seen = Marked(t.said, "<<seen>>");
    t.count = Marked(t.said, "<<count>>");
    return t;
}

Target Theirs(const std::string& elf, bool steps) {
    TempDir dir;
    const std::string port = std::to_string(FreeTcpPort());
    BackgroundProcess qemu({KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-icount", "shift=0", "-S", "-gdb",
                            "tcp:127.0.0.1:" + port, "-kernel", elf, "-nographic", "-monitor", "none", "-serial",
                            "none"},
                           dir.path());
    // QEMU's gdbstub steps with interrupts masked unless told otherwise.
    Target t{Run(elf, {"target remote 127.0.0.1:" + port, "maint packet Qqemu.sstep=0x1"}, steps), {}, {}, {}};
    t.at = Marked(t.said, "<<at>>");
    t.seen = Marked(t.said, "<<seen>>");
    t.count = Marked(t.said, "<<count>>");
    return t;
}

class PendedException : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        for (const char* peer : {KELVO_IRQ_PEND_TIMING_O0_ELF, KELVO_PEER_GDB, KELVO_PEER_QEMU_ARM})
            KELVO_REQUIRE_PEER(peer);
    }
};

TEST_P(PendedException, EveryWayOfPendingIsTakenAtTheNextBoundaryAsOnQemu) {
    const bool steps = GetParam();
    const Target theirs = Theirs(KELVO_IRQ_PEND_TIMING_O0_ELF, steps);
    const Target ours = Ours(KELVO_IRQ_PEND_TIMING_O0_ELF, steps);
    ASSERT_EQ(theirs.count, std::vector<std::string>{std::to_string(kHandlerRuns)}) << theirs.said;
    ASSERT_EQ(theirs.at.size(), steps ? 3 * kWayCount : 0u) << theirs.said;
    for (size_t i = 0; i < theirs.at.size(); ++i) {
        SCOPED_TRACE(std::string(kWays[i / 3]) + (i % 3 == 0 ? ": at the label" : i % 3 == 1 ? ": a stepi" : ": two stepi"));
        EXPECT_EQ(i < ours.at.size() ? ours.at[i] : "none", theirs.at[i]) << "pc and exception number";
    }
    EXPECT_EQ(ours.count, theirs.count) << ours.said;
    for (unsigned i = 0; i < kHandlerRuns; ++i) {
        SCOPED_TRACE("handler run " + std::to_string(i));
        EXPECT_EQ(i < ours.seen.size() ? ours.seen[i] : "none", theirs.seen.at(i)) << "the frame's return address";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, PendedException, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Steps" : "Run"; });

}  // namespace
}  // namespace kelvo::test
