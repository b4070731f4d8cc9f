// Images linked the way toolchains link them by default run under kelvo-sim --standalone
// as on QEMU (mps2-an386 for the Cortex-M4, virt for RV32 and RV64): the same output and
// exit code. Two layouts, each checked with readelf first so that the fixture still covers
// what it is meant to:
//   flash    initialised data used in RAM with its image in flash (a LOAD segment whose
//            physical address differs from its virtual one); start-up code copies it;
//   offset0  the GNU linker's default layout, whose first LOAD segment starts at file
//            offset 0 (ELF header, program headers and code in one segment).
#include <gtest/gtest.h>


#include "arm_binutils.h"
#include "kelvo_test_support.h"
#include "qemu_diff.h"

using namespace kelvo::test;

namespace {

struct Program {
    std::string kind;    // m4, rv32 or rv64
    std::string layout;  // flash or offset0
    std::string elf;
};

std::vector<Program> Programs() {
    std::vector<Program> out;
    for (const std::string& line : SplitLines(KELVO_LOAD_PROGRAMS)) {
        const size_t a = line.find('|'), b = line.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return out;
}

void ExpectLayout(const Program& p) {
    const std::string readelf = p.kind == "m4" ? KELVO_PEER_ARM_READELF : KELVO_PEER_RISCV_READELF;
    KELVO_REQUIRE_PEER(readelf);
    const std::vector<LoadRow> rows = LoadRows(readelf, p.elf);
    ASSERT_FALSE(rows.empty());
    if (p.layout == "flash") {
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [](const LoadRow& r) { return r.filesz != 0 && r.paddr != r.vaddr; }))
            << "no segment with contents loaded apart from where it is used";
    } else {
        EXPECT_EQ(rows.front().offset, 0u) << "the first segment no longer starts at file offset 0";
        EXPECT_NE(rows.front().filesz, 0u);
    }
}

void RunBoth(const Program& p) {
    TempDir dir;
    std::vector<std::string> qemu, sim = {KELVO_SIM_PATH, "--standalone"};
    std::string qemuOut;
    if (p.kind == "m4") {
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
        qemu = {KELVO_PEER_QEMU_ARM, "-M",        "mps2-an386",   "-nographic", "-monitor", "none",
                "-serial",           "none",      "-semihosting", "-kernel",    p.elf};
        // The board's SSRAM at 0 (flash of the image) and its RAM at 0x20000000.
        sim.insert(sim.end(), {"+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RW,20000000,400000", p.elf});
    } else {
        const bool rv64 = p.kind == "rv64";
        const char* qemuPath = rv64 ? KELVO_PEER_QEMU_RISCV64 : KELVO_PEER_QEMU_RISCV32;
        KELVO_REQUIRE_PEER(qemuPath);
        qemuOut = (dir / "qemu.out").string();
        qemu = {qemuPath, "-M", "virt", "-bios", "none", "-semihosting-config", "enable=on,target=native,chardev=out",
                "-chardev", "file,id=out,path=" + qemuOut, "-nographic", "-monitor", "none", "-serial", "none"};
        // QEMU's virt board starts a -kernel image at its lowest address, which here holds
        // the ELF header; the generic loader starts it at its entry point instead.
        if (p.layout == "offset0")
            qemu.insert(qemu.end(), {"-device", "loader,file=" + p.elf + ",cpu-num=0"});
        else
            qemu.insert(qemu.end(), {"-kernel", p.elf});
        sim.insert(sim.end(), {rv64 ? "+RV64" : "+RV32", "+m", "+a", "+c"});
        if (p.elf.find("imafdc") != std::string::npos) sim.insert(sim.end(), {"+f", "+d"});
        // RAM for the data and the stack; the image brings its own flash.
        sim.insert(sim.end(), {"--mem", "RW,80200000,200000", p.elf});
    }
    kelvo::diff::ExpectSameStandaloneRun(qemu, sim, qemuOut);
}

TEST(ImageLoad, DataLoadedFromFlashAndDefaultLayoutsRunAsOnQemu) {
    const std::vector<Program> programs = Programs();
    if (programs.empty()) KELVO_SKIP_WITHOUT_PEER("no cross toolchains: no programs were built");
    for (const Program& p : programs) {
        SCOPED_TRACE(p.elf);
        ExpectLayout(p);
        RunBoth(p);
    }
}

}  // namespace
