// A write data breakpoint's halt on QEMU's gdbstub through Kelvo's GDB-server
// host interface, as gdb-multiarch's `watch` reports it on a twin QEMU: the PC
// after the access, the line of that PC in the Call Stack window, the value
// before and the value the access left (data_breakpoint_halt_client.py).
//
// The value sweep's data-breakpoint pass: the globals the sweep's programs write
// (fixtures/sweep/), each from main to its first change, in the Cortex-M3 builds
// on mps2-an385. ./test.sh runs a seeded build; KELVO_FULL_SWEEP=1 every
// program and build; KELVO_SWEEP_SEED changes the seed.
//
// The index tables' globals programs (fixtures/dwarf5/) on netduinoplus2 the same way.
//
// The pass over every access size and kind: stores and loads beside, across and
// inside the watched bytes, on QEMU and kelvo-sim, stop by stop as gdb-multiarch's
// watch, rwatch and awatch on a twin server (data_breakpoint_pass_client.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

int SourceLineOf(const std::string& text) {
    const std::vector<std::string> lines = SplitLines(ReadFile(KELVO_DEMOFIRM_SOURCE));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return int(i + 1);
    return 0;
}

// The client's run over the cases; its output.
std::string RunClient(const std::vector<std::string>& cases) {
    TempDir dir;
    std::vector<std::string> argv = {KELVO_PEER_PYTHON3, KELVO_DATA_BREAKPOINT_HALT_CLIENT, KELVO_BINARY,
                                     KELVO_PEER_GDB, KELVO_PEER_QEMU_ARM, dir.path().string()};
    argv.insert(argv.end(), cases.begin(), cases.end());
    const auto r = RunTool(argv);
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find(" passed, 0 failed"), std::string::npos) << out;
    return out;
}

void RequirePeers() {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
}

TEST(DataBreakpointHalt, AWriteOnQemuHaltsAfterTheAccessAsGdbsWatchReports) {
    RequirePeers();
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    // The sieve's count, from a stop on the line that adds to it: the store is the next write.
    const int line = SourceLineOf("NumPrimes++;");
    ASSERT_GT(line, 0);
    const std::string out = RunClient({"netduinoplus2", "STM32F401CB", KELVO_DEMOFIRM_ELF, "NumPrimes",
                                       "demofirm.c:" + std::to_string(line)});
    EXPECT_NE(out.find("data-breakpoints=1"), std::string::npos) << out;
}

TEST(DataBreakpointHalt, TheSweepsGlobalsHaltAsGdbsWatchReports) {
    RequirePeers();
    // Each program's global of 1, 2 or 4 bytes that it writes (float's double is
    // 8 bytes: no data breakpoint of that size).
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"data", "g_sink"}, {"float", "g_fsink"}, {"calls", "g_isink"}};
    const std::vector<std::string> builds = {"O0", "O1", "O2", "Os"};
    const char* full = std::getenv("KELVO_FULL_SWEEP");
    const char* seed = std::getenv("KELVO_SWEEP_SEED");
    std::mt19937 rng(seed ? unsigned(std::strtoul(seed, nullptr, 10)) : 20261231u);
    std::vector<std::string> cases;
    size_t expected = 0;
    const auto add = [&](const std::pair<std::string, std::string>& p, const std::string& build) {
        const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + p.first + "_m3_" + build + ".elf";
        KELVO_REQUIRE_PEER(elf);
        cases.insert(cases.end(), {"mps2-an385", "Cortex-M3", elf, p.second, "main"});
        ++expected;
    };
    if (full && std::string(full) == "1") {
        for (const auto& p : programs)
            for (const std::string& b : builds) add(p, b);
    } else {
        const auto& p = programs[rng() % programs.size()];
        add(p, builds[rng() % builds.size()]);
    }
    const std::string out = RunClient(cases);
    EXPECT_NE(out.find("data-breakpoints=" + std::to_string(expected)), std::string::npos) << out;
    std::cout << out;
}

// Break.SetOnSymbol on the globals program's counter, placed by a .debug_addr
// index (clang's DWARF 5) or typed by a type unit (GCC's -fdebug-types-section):
// the halt after its first write from main is gdb's watch's.
TEST(DataBreakpointHalt, TheIndexTablesGlobalsHaltAsGdbsWatchReports) {
    RequirePeers();
    std::vector<std::string> cases;
    for (const char* program : {"clangglobals_m4f_O0", "clangglobals_m4f_O2", "d5globals_m4f_O2", "typesglobals_m4f_O1"}) {
        const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + program + ".elf";
        KELVO_REQUIRE_PEER(elf);
        cases.insert(cases.end(), {"netduinoplus2", "STM32F401CB", elf, "counter", "main"});
    }
    const std::string out = RunClient(cases);
    EXPECT_NE(out.find("data-breakpoints=4"), std::string::npos) << out;
}

TEST(DataBreakpointHalt, EverySizeAndKindStopsWhereGdbsWatchesStopOnQemuAndKelvoSim) {
    RequirePeers();
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_WATCH_ACCESSES_ELF);
    TempDir dir;
    const auto r = RunTool({KELVO_PEER_PYTHON3, KELVO_DATA_BREAKPOINT_PASS_CLIENT, KELVO_BINARY, KELVO_PEER_GDB,
                            KELVO_PEER_QEMU_ARM, KELVO_SIM_PATH, KELVO_PEER_ARM_NM, KELVO_WATCH_ACCESSES_ELF,
                            dir.path().string(), "qemu", "kelvo-sim"});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("36 passed, 0 failed"), std::string::npos) << out;
    std::cout << out;
}

}  // namespace
}  // namespace kelvo::test
