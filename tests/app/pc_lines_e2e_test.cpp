// The line Kelvo's Call Stack shows for a halt at an executed PC of optimised
// code (pc_lines_client.py: the first hit of an address breakpoint, as a data
// breakpoint's halt, a Halt or a fault may stop between statements), against
// gdb-multiarch's `info line *PC` and addr2line. The row that covers the PC
// gives its line, statement or not: never a statement row before it that lies
// in an inlined helper whose range has ended, never no line at all. Where several
// rows share the PC's address, gdb takes the last and addr2line the first: Kelvo
// takes gdb's (a line the address's rows name, either way).
//
// ./test.sh runs a seeded sample of PCs of a few programs; KELVO_FULL_SWEEP=1
// more PCs of more programs; KELVO_SWEEP_SEED changes the seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct PcLinesProgram {
    const char* elf;       // in the sweep's folder
    const char* device;    // Kelvo's built-in device
    const char* sim;       // the twin kelvo-sim's options
    const char* gdbStart;  // gdb's commands after its load
    bool sample;           // sampled in ./test.sh's run (else KELVO_FULL_SWEEP=1 only)
    const char* found;     // PCs asked in every run (comma-separated, "-" for none)
};

const char* const kM3 = "+arm-cortex-m3 --mem RWX,20000000,400000 --mem RWX,0,400000";
const char* const kM3Start = "set $sp = *(unsigned int *)0";
const char* const kRv32 = "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000";

// Optimised code with inlined helpers and code between statements: an
// interpreter's loop, nested expansions, header functions.
// The found PCs: at 0x800000d2 of nested_rv32_O2 the nearest row is a second
// row of line 36 (discriminator 3) after one at 0x800000ce, where a statement
// row of line 56 begins too; gdb keeps no second row of a line with a
// discriminator, so the PC is line 56's. At 0x80000042 of header_rv32_O2 such a
// second row follows a change of file at one address, which gdb does not take
// for the line's row: there it is the header's line 8.
const PcLinesProgram kPcLinesPrograms[] = {
    {"interp_m3_O2", "Cortex-M3", kM3, kM3Start, true, "-"},
    {"nested_m3_O3", "Cortex-M3", kM3, kM3Start, true, "-"},
    {"header_rv32_O2", "RV32", kRv32, "", true, "0x80000042,0x80000044"},
    {"interp_rv32_Os", "RV32", kRv32, "", false, "-"},
    {"nested_rv32_O2", "RV32", kRv32, "", false, "0x800000d2"},
    {"header_m3_O3", "Cortex-M3", kM3, kM3Start, false, "-"},
    {"staticarrays_m3_O2", "Cortex-M3", kM3, kM3Start, false, "-"},
    {"interp_m3_clang_O2", "Cortex-M3", kM3, kM3Start, true, "-"},
    {"header_rv32_clang_O2", "RV32", kRv32, "", true, "-"},
    {"interp_rv32_clang_O2", "RV32", kRv32, "", false, "-"},
    {"header_m3_clang_O2", "Cortex-M3", kM3, kM3Start, false, "-"},
};

TEST(PcLines, AHaltBetweenStatementsShowsTheLineOfTheRowThatCoversThePc) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/addr2line", KELVO_PEER_GDB}) KELVO_REQUIRE_PEER(peer);
    const char* full = std::getenv("KELVO_FULL_SWEEP");
    const bool everything = full && std::string(full) == "1";
    const char* seed = std::getenv("KELVO_SWEEP_SEED");
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    std::vector<std::string> args{XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON, KELVO_PC_LINES_CLIENT,
                                  KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB, dir.path().string(),
                                  seed ? seed : "20261231", everything ? "20000" : "4000"};
    for (const PcLinesProgram& p : kPcLinesPrograms) {
        const bool sampled = p.sample || everything;
        if (!sampled && std::string(p.found) == "-") continue;
        const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + p.elf + ".elf";
        KELVO_REQUIRE_PEER(elf);
        const std::string count = !sampled ? "0" : everything ? "150" : "40";
        for (const std::string& a : {elf, std::string(p.device), std::string(p.sim), std::string(p.gdbStart), count,
                                     std::string(p.found)})
            args.push_back(a);
    }
    const ToolResult run = RunTool(args);
    const std::string out = run.out + run.err;
    int pcs = 0, otherThanAddr2line = 0;
    for (const std::string& l : SplitLines(out)) {
        EXPECT_NE(l.rfind("halt:", 0), 0u) << "halted at another PC: " << l;
        if (l.rfind("pc:", 0) != 0) continue;
        std::vector<std::string> f;
        for (size_t at = 0;;) {
            const size_t tab = l.find('\t', at);
            f.push_back(l.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        ASSERT_EQ(f.size(), 4u) << l;
        const std::string &kelvo = f[1], &addr2line = f[2], &gdb = f[3];
        ++pcs;
        EXPECT_FALSE(gdb.empty()) << l;
        EXPECT_EQ(kelvo, gdb) << f[0] << " (Kelvo, addr2line, gdb)\n" << l;
        otherThanAddr2line += kelvo != addr2line;
    }
    EXPECT_GE(pcs, everything ? 300 : 100) << out;
    std::cout << pcs << " PCs, " << otherThanAddr2line << " at an address of several rows (addr2line's first)\n";
}

}  // namespace
}  // namespace kelvo::test
