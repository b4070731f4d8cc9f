// Whole picolibc programs (integer, 64-bit arithmetic, atomic, single and double
// precision, compressed, an exit with a code other than 0) built at -O0, -O2 and -Os for
// rv32imac, rv32imafdc, rv64imac and rv64imafdc (by GCC, and by clang at -O2 and -Os):
// kelvo-sim --standalone must print what
// QEMU's virt board prints with semihosting and end with the same exit code; so must
// compressed programs with the semihosting sequence inline at every halfword alignment
// (programs/rvc_semihost.c, rv32imac and rv64imac at -O2 and -Os). The long run
// (tests/simserver/server/target/long_run.c, rv32imac and rv64imac) reads no counter, so no run
// switch ends its chains of handlers: the simulator must keep its stack by itself. The
// timer program (programs/timer_again.S) uses kelvo-sim's own machine timer, which QEMU's
// virt board does not have: it must end, as it does when the interrupt is taken, although
// it switches the interrupt on in code it has run before. The rule table
// (programs/rules_riscv.c) prints every result and accrued flag of each instruction on
// edge operands, the floating-point forms in all five rounding modes.

#include <gtest/gtest.h>

#include <sstream>

#include "kelvo_test_support.h"
#include "qemu_diff.h"

using namespace kelvo::test;

namespace {

struct Program {
    std::string elf;
    bool rv64 = false;
    std::vector<std::string> properties;
};

std::vector<Program> Programs() {
    std::vector<Program> out;
    // One line a program: ELF|register width|properties.
    for (const std::string& line : SplitLines(KELVO_RISCV_PROGRAMS)) {
        const size_t bar = line.find('|'), bar2 = line.find('|', bar + 1);
        if (bar == std::string::npos || bar2 == std::string::npos) continue;
        Program p{line.substr(0, bar), line.substr(bar + 1, bar2 - bar - 1) == "64", {}};
        std::istringstream words(line.substr(bar2 + 1));
        for (std::string w; words >> w;) p.properties.push_back(w);
        out.push_back(p);
    }
    return out;
}

void RunPrograms(bool rv64) {
    const char* qemu = rv64 ? KELVO_PEER_QEMU_RISCV64 : KELVO_PEER_QEMU_RISCV32;
    KELVO_REQUIRE_PEER(qemu);
    std::vector<Program> programs = Programs();
    std::erase_if(programs, [rv64](const Program& p) { return p.rv64 != rv64; });
    if (programs.empty()) GTEST_SKIP() << "no RISC-V toolchain with picolibc: no programs were built";
    for (const Program& p : programs) {
        SCOPED_TRACE(p.elf);
        TempDir dir;
        const std::string qemuOut = (dir / "qemu.out").string();
        std::vector<std::string> sim = {KELVO_SIM_PATH, "--standalone", rv64 ? "+RV64" : "+RV32"};
        sim.insert(sim.end(), p.properties.begin(), p.properties.end());
        sim.insert(sim.end(), {"--mem", "RW,80200000,200000", p.elf});
        kelvo::diff::ExpectSameStandaloneRun(
            {qemu, "-M", "virt", "-bios", "none", "-semihosting-config",
             "enable=on,target=native,chardev=out", "-chardev", "file,id=out,path=" + qemuOut, "-nographic", "-monitor",
             "none", "-serial", "none", "-kernel", p.elf},
            sim, qemuOut);
    }
}

TEST(Rv32WholeProgram, SameOutputAndExitCodeAsQemu) { RunPrograms(false); }
TEST(Rv64WholeProgram, SameOutputAndExitCodeAsQemu) { RunPrograms(true); }

TEST(RvWholeProgram, TimerInterruptSwitchedOnInCodeRunBeforeIsTaken) {
    int count = 0;
    for (const std::string& line : SplitLines(KELVO_RISCV_TIMER_PROGRAMS)) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        const std::string elf = line.substr(0, bar);
        SCOPED_TRACE(elf);
        // A run that misses the interrupt waits for ever: timeout ends it with 124.
        const ToolResult r = RunTool({"timeout", "-k", "5", "60", KELVO_SIM_PATH, "--standalone",
                                      line.substr(bar + 1) == "64" ? "+RV64" : "+RV32", "+m", "+a", "+c", elf});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Target application performed semihosting exit with return code 0 "), std::string::npos)
            << r.out << r.err;
        ++count;
    }
    if (count == 0) GTEST_SKIP() << "no RISC-V toolchain with picolibc: no programs were built";
}

}  // namespace
