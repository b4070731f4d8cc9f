// When the RISC-V machine timer's interrupt comes in, on kelvo-sim against QEMU's virt
// board (programs/irq_timing.S, built for each one's timer words): for every way a
// program makes the interrupt takeable (a write of mtimecmp that makes it due, mie.MTIE
// or mstatus.MIE set with it pending, an mret that restores MIE with it pending, a wfi
// that waits for it; an mret into user mode, which takes it with MIE clear, and a wfi
// there), a single step of the instruction that does it ends at the next
// instruction and the next step is the entry, at the handler's first instruction (a
// step of the wfi is its wait and the entry); and in a run every entry's mepc and mcause
// are QEMU's (a wfi's interrupt returns after it), and a wfi with MIE clear goes on
// after its wait with no entry (the program's count of the instructions behind each way
// is QEMU's). Steps are the protocol's own (the `s` packet): gdb's stepi on RISC-V runs
// to a breakpoint behind the instruction.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Program {
    std::string ours, theirs;  // built for kelvo-sim's timer words and for QEMU's CLINT
    bool rv64;
};

std::vector<Program> Programs() {
    std::vector<Program> out;
    for (const std::string& line : SplitLines(KELVO_IRQ_TIMING_PROGRAMS)) {
        std::istringstream in(line);
        Program p;
        std::string xlen;
        if (std::getline(in, p.ours, '|') && std::getline(in, p.theirs, '|') && std::getline(in, xlen))
            p.rv64 = xlen == "64", out.push_back(p);
    }
    return out;
}

// The labels of the program, in the order it passes them: the instruction at each makes
// the timer's interrupt takeable, and it enters once. Steps are taken at all but the first
// wfi: QEMU's step of a wfi returns into it (see below), so only the last way is a stepped
// wfi. (The wfi with MIE clear enters nothing: the run's count shows it went on.)
const char* const kWays[] = {"way_mtimecmp", "way_mie",       "way_mstatus", "way_mret",
                             "way_wfi",      "way_mret_user", "way_wfi_user"};
constexpr size_t kWayCount = sizeof kWays / sizeof kWays[0];
const char* const kSteppedWays[] = {"way_mtimecmp", "way_mie",       "way_mstatus",
                                    "way_mret",     "way_mret_user", "way_wfi_user"};
constexpr size_t kSteppedWayCount = sizeof kSteppedWays / sizeof kSteppedWays[0];
constexpr size_t kStepsAWay = 3;

/// Lines of `text` that begin with `mark`, without it.
std::vector<std::string> Marked(const std::string& text, const std::string& mark) {
    std::vector<std::string> found;
    for (const std::string& l : SplitLines(text))
        if (l.rfind(mark, 0) == 0) found.push_back(l.substr(mark.size()));
    return found;
}

struct Log {
    std::vector<std::string> at, seen, count, passed;
    std::string said;
};

/// gdb on the target behind `port` (`first`: what the target needs after connecting).
/// With `steps`, at each way's label three single steps, with pc, mcause and mepc before
/// and after each. Without, a run to ways_done and the handler's record.
Log Session(const Program& p, const std::string& elf, uint16_t port, const std::vector<std::string>& first,
            bool steps) {
    const std::string mask = p.rv64 ? "0xffffffffffffffff" : "0xffffffff";
    auto value = [&](const std::string& v) { return "(unsigned long long)" + v + " & " + mask; };
    std::ostringstream s;
    s << "set pagination off\nset confirm off\nfile " << elf << "\ntarget remote 127.0.0.1:" << port << "\n";
    for (const std::string& c : first) s << c << "\n";
    const std::string sample = "printf \"<<at>>%llx %llx %llx\\n\", " + value("$pc") + ", " + value("$mcause") +
                               ", " + value("$mepc") + "\n";
    if (steps) {
        for (const char* way : kSteppedWays) s << "break *" << way << "\n";
        for (size_t i = 0; i < kSteppedWayCount; ++i) {
            s << "continue\n" << sample;
            for (size_t k = 0; k < kStepsAWay; ++k) s << "maint packet s\nmaintenance flush register-cache\n" << sample;
        }
    } else {
        s << "break *ways_done\ncontinue\nprintf \"<<count>>%u\\n\", *(unsigned int *)&seen_count\n"
          << "printf \"<<passed>>%llx\\n\", " << value("$s6") << "\n";
        for (size_t i = 0; i < kWayCount; ++i)
            s << "printf \"<<seen>>%llx %llx\\n\", *(unsigned long long *)((char *)&seen + " << 16 * i
              << "), *(unsigned long long *)((char *)&seen + " << 16 * i + 8 << ")\n";
    }
    s << "kill\n";
    TempDir dir;
    WriteFile(dir.path() / "irq.gdb", s.str());
    const ToolResult r =
        RunTool({"timeout", "-k", "5", "120", KELVO_PEER_GDB, "-batch", "-nx", "-x", (dir.path() / "irq.gdb").string()});
    Log log;
    log.said = r.out + r.err;
    log.at = Marked(r.out, "<<at>>");
    log.seen = Marked(r.out, "<<seen>>");
    log.count = Marked(r.out, "<<count>>");
    log.passed = Marked(r.out, "<<passed>>");
    return log;
}

Log Ours(const Program& p, bool steps) {
    TempDir dir;
    const uint16_t port = FreeTcpPort(), telnet = FreeTcpPort();
    BackgroundProcess sim({KELVO_SIM_PATH, p.rv64 ? "+RV64" : "+RV32", "+m", "+a", "+c", "+zicsr", "--single-run",
                           "--port", std::to_string(port), "--TelnetPort", std::to_string(telnet), "--mem",
                           "RWX,80000000,400000", p.ours},
                          dir.path());
    if (!sim.WaitForOutput("Waiting for GDB connection...", 60))
        return {{}, {}, {}, {}, "kelvo-sim did not start: " + sim.out() + sim.err()};
    return Session(p, p.ours, port, {"load"}, steps);
}

Log Theirs(const Program& p, bool steps) {
    TempDir dir;
    const uint16_t port = FreeTcpPort();
    // Time counts instructions (icount), so that the wfi's wait ends the same way every run.
    BackgroundProcess qemu({p.rv64 ? KELVO_PEER_QEMU_RISCV64 : KELVO_PEER_QEMU_RISCV32, "-M", "virt", "-cpu",
                            std::string(p.rv64 ? "rv64" : "rv32") + ",s=false,h=false,pmp=false", "-bios", "none",
                            "-icount", "shift=0", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(port), "-kernel",
                            p.theirs, "-nographic", "-monitor", "none", "-serial", "none"},
                           dir.path());
    if (!qemu.started()) return {{}, {}, {}, {}, "QEMU did not start: " + qemu.err()};
    // QEMU's gdbstub steps with interrupts masked unless told otherwise.
    return Session(p, p.theirs, port, {"maint packet Qqemu.sstep=0x1"}, steps);
}

class InterruptTiming : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_RISCV32);
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_RISCV64);
        if (Programs().size() != 2) KELVO_SKIP_WITHOUT_PEER("no RISC-V toolchain: the programs were not built");
    }
};

TEST_P(InterruptTiming, EveryWayIsTakenAtTheNextBoundaryAsOnQemu) {
    const bool steps = GetParam();
    for (const Program& p : Programs()) {
        SCOPED_TRACE(p.rv64 ? "RV64" : "RV32");
        const Log theirs = Theirs(p, steps);
        const Log ours = Ours(p, steps);
        if (steps) {
            ASSERT_EQ(theirs.at.size(), kSteppedWayCount * (kStepsAWay + 1)) << theirs.said;
            for (size_t i = 0; i < theirs.at.size(); ++i) {
                const size_t way = i / (kStepsAWay + 1), step = i % (kStepsAWay + 1);
                SCOPED_TRACE(std::string(kSteppedWays[way]) + ": after " + std::to_string(step) + " steps");
                std::string expected = theirs.at[i];
                // QEMU's step of a wfi enters with mepc at the wfi itself, so that the handler
                // returns into the wait; the architecture, and QEMU's own run, return after it.
                if (std::string(kSteppedWays[way]) == "way_wfi_user" && step > 0) {
                    std::istringstream in(expected);
                    unsigned long long pc = 0, cause = 0, epc = 0;
                    in >> std::hex >> pc >> cause >> epc;
                    std::ostringstream out;
                    out << std::hex << pc << " " << cause << " " << epc + 4;
                    expected = out.str();
                }
                EXPECT_EQ(i < ours.at.size() ? ours.at[i] : "none", expected) << "pc, mcause and mepc\n"
                                                                             << (i + 1 == theirs.at.size() ? ours.said : "");
            }
        } else {
            ASSERT_EQ(theirs.count, std::vector<std::string>{std::to_string(kWayCount)}) << theirs.said;
            EXPECT_EQ(ours.count, theirs.count) << ours.said;
            ASSERT_EQ(theirs.passed.size(), 1u) << theirs.said;
            EXPECT_EQ(ours.passed, theirs.passed) << "the instructions behind the ways that ran";
            ASSERT_EQ(theirs.seen.size(), kWayCount) << theirs.said;
            for (size_t i = 0; i < kWayCount; ++i)
                EXPECT_EQ(i < ours.seen.size() ? ours.seen[i] : "none", theirs.seen[i])
                    << kWays[i] << ": the entry's mepc and mcause";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, InterruptTiming, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Steps" : "Run"; });

}  // namespace
}  // namespace kelvo::test
