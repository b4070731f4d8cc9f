// The M-profile SVCall exception on kelvo-sim against QEMU's mps2-an386
// (fixtures/interrupts/svcall.c at -O0 and -O2): every case's handler entries (the
// exception number, the SVC number read back through the stacked return address,
// EXC_RETURN, the stacked return address and xPSR, the frame's stack, HFSR) and exits
// as on QEMU, for SVC from thread mode on either stack, from a lower- and a
// higher-priority handler, under BASEPRI and PRIMASK (the escalation to HardFault), and
// with PendSV pended by the SVC handler chaining in after it; the same log printed by a
// run of kelvo-sim --standalone as by QEMU's semihosting; and gdb-multiarch's stepi over
// an SVC lands where QEMU's does.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gdb_batch.h"
#include "kelvo_sim_process.h"
#include "kelvo_test_support.h"
#include "qemu_diff.h"

namespace kelvo::test {
namespace {
// Its own namespace: the test program builds its files as one.
namespace svcall {

const std::vector<std::string> kSvcSim = {"+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RWX,20000000,400000"};

struct Build {
    const char* name;
    const char* elf;
};

const Build kSvcBuilds[] = {{"O0", KELVO_IRQ_SVCALL_O0_ELF}, {"O2", KELVO_IRQ_SVCALL_O2_ELF}};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

std::string OnKelvoSim(const std::string& elf, const std::vector<std::string>& commands) {
    return GdbOnKelvoSimM4(elf, kSvcSim, commands);
}

// gdb's plain stepi on QEMU, as a user's session has it.
std::string OnQemu(const std::string& elf, const std::vector<std::string>& commands) {
    return GdbOnQemuMps2An386(elf, {}, commands);
}

/// The program's log by case: "output/x log_" prints {0xb, 0x1, ...}; a case ends with 0xff.
std::vector<std::string> Cases(const std::string& said) {
    std::vector<std::string> cases(1);
    const std::vector<std::string> count = MarkedLines(said, "<<count>>");
    const size_t open = said.find('{', said.find("<<count>>"));
    if (count.empty() || open == std::string::npos) return {};
    std::istringstream in(said.substr(open + 1));
    const unsigned n = static_cast<unsigned>(std::stoul(count[0]));
    std::string v;
    for (unsigned k = 0; k < n && std::getline(in, v, ','); ++k) {
        const unsigned long value = std::stoul(v, nullptr, 16);
        if (value == 0xFF) cases.emplace_back();
        else cases.back() += " " + std::to_string(value);
    }
    return cases;
}

class SvCall : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        for (const char* peer : {GetParam().elf, KELVO_PEER_GDB, KELVO_PEER_QEMU_ARM}) KELVO_REQUIRE_PEER(peer);
    }
};

TEST_P(SvCall, EveryCaseEntersReturnsAndEscalatesAsOnQemu) {
    const std::vector<std::string> commands = {"break *cases_done", "continue", R"(printf "<<count>>%u\n", log_count)",
                                               "output/x log_"};
    const std::string theirs = OnQemu(GetParam().elf, commands), ours = OnKelvoSim(GetParam().elf, commands);
    const std::vector<std::string> want = Cases(theirs), got = Cases(ours);
    ASSERT_GT(want.size(), 9u) << theirs;
    EXPECT_EQ(got.size(), want.size()) << ours;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i + 1) + " of svcall.c");
        EXPECT_EQ(i < got.size() ? got[i] : "none", want[i]);
    }
}

TEST_P(SvCall, StandaloneRunPrintsQemusLog) {
    const std::string elf = GetParam().elf;
    std::vector<std::string> sim = {KELVO_SIM_PATH, "--standalone"};
    sim.insert(sim.end(), kSvcSim.begin(), kSvcSim.end());
    sim.push_back(elf);
    // SYS_WRITE0 goes to QEMU's semihosting console: a file here.
    TempDir dir;
    const std::string out = (dir.path() / "qemu.out").string();
    kelvo::diff::ExpectSameStandaloneRun(
        {KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-icount", "shift=0", "-semihosting-config",
         "enable=on,target=native,chardev=out", "-chardev", "file,id=out,path=" + out, "-nographic", "-monitor", "none",
         "-serial", "none", "-kernel", elf},
        sim, out);
}

// A stepi at an SVC and one more: the PC, the exception number, LR and SP after each.
TEST_P(SvCall, StepiOverAnSvcLandsWhereQemusDoes) {
    const std::string sample = R"(printf "<<at>>%x %x %x %x\n", $pc, $xpsr & 0x1ff, $lr, $sp)";
    const std::vector<std::string> commands = {"break *step_svc", "continue", sample, "stepi", sample, "stepi", sample};
    const std::string theirs = OnQemu(GetParam().elf, commands), ours = OnKelvoSim(GetParam().elf, commands);
    const std::vector<std::string> want = MarkedLines(theirs, "<<at>>");
    ASSERT_EQ(want.size(), 3u) << theirs;
    EXPECT_EQ(MarkedLines(ours, "<<at>>"), want) << ours;
}

INSTANTIATE_TEST_SUITE_P(Builds, SvCall, ::testing::ValuesIn(kSvcBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace svcall
}  // namespace
}  // namespace kelvo::test
