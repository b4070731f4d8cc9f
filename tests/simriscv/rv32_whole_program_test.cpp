// Whole picolibc programs (integer, atomic, single and double precision, compressed,
// an exit with a code other than 0)
// built at -O0, -O2 and -Os for rv32imac and rv32imafdc: kelvo-sim --standalone must
// print what QEMU's virt board prints with semihosting and end with the same exit code.

#include <gtest/gtest.h>

#include <sstream>

#include "kelvo_test_support.h"
#include "qemu_diff.h"

using namespace kelvo::test;

namespace {

struct Program {
    std::string elf;
    std::vector<std::string> properties;
};

std::vector<Program> Programs() {
    std::vector<Program> out;
    for (const std::string& line : SplitLines(KELVO_RV32_PROGRAMS)) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        Program p{line.substr(0, bar), {}};
        std::istringstream words(line.substr(bar + 1));
        for (std::string w; words >> w;) p.properties.push_back(w);
        out.push_back(p);
    }
    return out;
}

TEST(Rv32WholeProgram, SameOutputAndExitCodeAsQemu) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_RISCV32);
    const std::vector<Program> programs = Programs();
    if (programs.empty()) GTEST_SKIP() << "no RISC-V toolchain with picolibc: no programs were built";
    for (const Program& p : programs) {
        SCOPED_TRACE(p.elf);
        TempDir dir;
        const std::string qemuOut = (dir / "qemu.out").string();
        std::vector<std::string> sim = {KELVO_SIM_PATH, "--standalone", "+RV32"};
        sim.insert(sim.end(), p.properties.begin(), p.properties.end());
        sim.insert(sim.end(), {"--mem", "RW,80200000,200000", p.elf});
        kelvo::diff::ExpectSameStandaloneRun(
            {KELVO_PEER_QEMU_RISCV32, "-M", "virt", "-bios", "none", "-semihosting-config",
             "enable=on,target=native,chardev=out", "-chardev", "file,id=out,path=" + qemuOut, "-nographic", "-monitor",
             "none", "-serial", "none", "-kernel", p.elf},
            sim, qemuOut);
    }
}

}  // namespace
