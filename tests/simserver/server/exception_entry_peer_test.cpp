// When an M-profile exception comes in, on kelvo-sim against QEMU's mps2-an386
// (fixtures/interrupts/pend_timing.c): for every way a program makes an exception
// takeable (ICSR PENDSVSET and PENDSTSET, NVIC ISPR, ISER and STIR, PRIMASK cleared by
// CPSIE and MSR, BASEPRI lowered, FAULTMASK cleared, SysTick's count held by PRIMASK,
// a return that chains to a pending exception), gdb-multiarch's stepi from the
// instruction that does it ends at the next instruction, and the next stepi is the
// entry, at the handler's first instruction, as on QEMU (the exception is taken at the
// first boundary, no barrier needed; a chained return enters in the same step); and in
// a run every handler's frame holds QEMU's return address. Exceptions pending
// together are taken in QEMU's order (priority, PRIGROUP's group, BASEPRI, number).

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gdb_batch.h"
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

/// The gdb commands for pend_timing: with `steps`, at each way's label two stepi (pc and
/// exception number before and after each); then on to ways_done and the handlers'
/// record of return addresses.
std::vector<std::string> WayCommands(bool steps) {
    std::vector<std::string> cmds;
    const std::string sample = R"(printf "<<at>>%x %u\n", $pc, $xpsr & 0x1ff)";
    if (steps) {
        for (const char* way : kWays) cmds.push_back(std::string("break *") + way);
        for (size_t i = 0; i < kWayCount; ++i)
            for (const std::string& c : {std::string("continue"), sample, std::string("stepi"), sample,
                                         std::string("stepi"), sample})
                cmds.push_back(c);
        cmds.push_back("delete");
    }
    cmds.push_back("break *ways_done");
    cmds.push_back("continue");
    cmds.push_back(R"(printf "<<count>>%u\n", seen_count)");
    for (unsigned i = 0; i < kHandlerRuns; ++i)
        cmds.push_back(R"(printf "<<seen>>%x\n", seen[)" + std::to_string(i) + "]");
    return cmds;
}

struct Target {
    std::string said;
    std::vector<std::string> at, seen, count;
};

/// What gdb said on the target, and its marked lines.
Target Marks(std::string said) {
    Target t{std::move(said), {}, {}, {}};
    t.at = MarkedLines(t.said, "<<at>>");
    t.seen = MarkedLines(t.said, "<<seen>>");
    t.count = MarkedLines(t.said, "<<count>>");
    return t;
}

Target Ours(const std::string& elf, const std::vector<std::string>& commands) {
    return Marks(GdbOnKelvoSimM4(elf, kPendTimingSim, commands));
}

Target Theirs(const std::string& elf, const std::vector<std::string>& commands) {
    // QEMU's gdbstub steps with interrupts masked unless told otherwise.
    return Marks(GdbOnQemuMps2An386(elf, {"maint packet Qqemu.sstep=0x1"}, commands));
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
    const Target theirs = Theirs(KELVO_IRQ_PEND_TIMING_O0_ELF, WayCommands(steps));
    const Target ours = Ours(KELVO_IRQ_PEND_TIMING_O0_ELF, WayCommands(steps));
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

// Exceptions pending together (fixtures/interrupts/pend_order.c): for each case of
// priorities, PRIGROUP and BASEPRI, the handlers' entries and exits in QEMU's order.
TEST(PendedExceptions, AreTakenInQemusOrderByPriorityGroupAndNumber) {
    for (const char* peer : {KELVO_IRQ_PEND_ORDER_O0_ELF, KELVO_PEER_GDB, KELVO_PEER_QEMU_ARM}) KELVO_REQUIRE_PEER(peer);
    const std::vector<std::string> commands = {"break *cases_done", "continue",
                                               R"(printf "<<count>>%u\n", order_count)",
                                               R"(output order)"};
    auto order = [](const Target& t) {
        // "output order" prints the array as {15, 271, 14, ...}; one case ends with 255.
        std::vector<std::string> cases(1);
        const size_t open = t.said.find('{', t.said.find("<<count>>"));
        std::istringstream in(open == std::string::npos ? "" : t.said.substr(open + 1));
        const unsigned count = t.count.empty() ? 0 : static_cast<unsigned>(std::stoul(t.count[0]));
        std::string v;
        for (unsigned k = 0; k < count && std::getline(in, v, ','); ++k) {
            const unsigned n = static_cast<unsigned>(std::stoul(v));
            if (n == 255) cases.emplace_back();
            else cases.back() += (n >= 0x100 ? " out " + std::to_string(n - 0x100) : n == 0xFE ? " |" : " in " + std::to_string(n));
        }
        return cases;
    };
    const Target theirs = Theirs(KELVO_IRQ_PEND_ORDER_O0_ELF, commands);
    const Target ours = Ours(KELVO_IRQ_PEND_ORDER_O0_ELF, commands);
    ASSERT_FALSE(theirs.count.empty()) << theirs.said;
    EXPECT_EQ(ours.count, theirs.count) << ours.said;
    const std::vector<std::string> want = order(theirs), got = order(ours);
    ASSERT_GT(want.size(), 10u) << theirs.said;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i + 1) + " of pend_order.c");
        EXPECT_EQ(i < got.size() ? got[i] : "none", want[i]);
    }
}

}  // namespace
}  // namespace kelvo::test
