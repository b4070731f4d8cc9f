// kelvo-sim's GDB server on RISC-V against a twin QEMU virt gdbstub: the same
// gdb-multiarch session (load, break main, continue, break and finish a function that
// returns a double, print globals and locals, stepi, info registers, info registers
// float) on RV32 and RV64, imac (no floating-point registers) and gc (F and D). gdb must
// accept both targets, and everything the session shows must agree: the stops, the
// printed values, the integer registers and the floating-point registers; and misa's
// MXL and its bits of the extensions the cores share (QEMU's has S besides).

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gdb_client.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Build {
    std::string elf;
    bool rv64;
    bool gc;
};

std::vector<Build> Builds() {
    std::vector<Build> out;
    // One line a program: ELF|32 or 64|imac or gc.
    for (const std::string& line : SplitLines(KELVO_GDB_RV_PROGRAMS)) {
        const size_t a = line.find('|'), b = line.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1) == "64", line.substr(b + 1) == "gc"});
    }
    return out;
}

std::vector<std::string> Session() {
    return {"load",
            "break main",
            "continue",
            "break Mix",
            "continue",
            "finish",
            "print g_pair",
            "print g_values",
            "print g_scale",
            "print acc",
            "delete",
            "stepi",
            "stepi",
            "stepi",
            "echo <<registers>>\\n",
            "info registers",
            "echo <<float>>\\n",
            "info registers float",
            "info registers misa"};
}

// The value of gdb's "misa 0x..." line; all ones when there is none.
uint64_t Misa(const std::string& output) {
    static const std::regex line(R"((^|\n)misa\s+0x([0-9a-f]+))");
    std::smatch m;
    return std::regex_search(output, m, line) ? std::stoull(m[2].str(), nullptr, 16) : ~uint64_t{0};
}

std::string Gdb(const std::string& elf, uint16_t port) {
    std::vector<std::string> argv = {"timeout", "-k", "5", "90",       KELVO_PEER_GDB,
                                     "-batch",  "-nx", "-ex",  "set confirm off", "-ex",
                                     "file " + elf, "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : Session()) {
        argv.push_back("-ex");
        argv.push_back(c);
    }
    const ToolResult r = RunTool(argv);
    return r.out + r.err;
}

// What the session shows about the program, one entry a line with blanks collapsed: the
// stops, the returned value, the printed values, and the registers of the integer and
// floating-point files (QEMU's extra registers, such as the privilege level, left out, and
// fflags, frm and fcsr, which QEMU 7.2 does not describe).
std::vector<std::string> Shown(const std::string& output) {
    static const std::set<std::string> kRegisters = [] {
        std::set<std::string> names = {"zero", "ra", "sp",  "gp",  "tp",  "t0", "t1", "t2",  "fp",   "s1",
                                       "a0",   "a1", "a2",  "a3",  "a4",  "a5", "a6", "a7",  "s2",   "s3",
                                       "s4",   "s5", "s6",  "s7",  "s8",  "s9", "s10", "s11", "t3",  "t4",
                                       "t5",   "t6", "pc"};
        for (const char* f : {"ft", "fs", "fa"})
            for (int i = 0; i < 12; ++i) names.insert(f + std::to_string(i));
        return names;
    }();
    static const std::regex value(R"(^(\$\d+ = |Breakpoint \d+, |Run till exit|Value returned))");
    std::vector<std::string> shown;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::string collapsed;
        std::istringstream words(line);
        for (std::string w; words >> w;) collapsed += (collapsed.empty() ? "" : " ") + w;
        const std::string first = collapsed.substr(0, collapsed.find(' '));
        if (kRegisters.count(first) || std::regex_search(line, value)) shown.push_back(collapsed);
    }
    return shown;
}

TEST(GdbServerRiscV, SessionsMatchQemuOnRv32AndRv64ImacAndGc) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::vector<Build> builds = Builds();
    if (builds.empty()) KELVO_SKIP_WITHOUT_PEER("no RISC-V toolchain with picolibc: no programs were built");
    for (const Build& b : builds) {
        SCOPED_TRACE(b.elf);
        const char* qemuPath = b.rv64 ? KELVO_PEER_QEMU_RISCV64 : KELVO_PEER_QEMU_RISCV32;
        KELVO_REQUIRE_PEER(qemuPath);

        TempDir simDir;
        const uint16_t port = FreeTcpPort(), telnet = FreeTcpPort();
        std::vector<std::string> simArgv = {KELVO_SIM_PATH, b.rv64 ? "+RV64" : "+RV32", "+m", "+a", "+c"};
        if (b.gc) simArgv.insert(simArgv.end(), {"+f", "+d"});
        simArgv.insert(simArgv.end(), {"--single-run", "--port", std::to_string(port), "--TelnetPort",
                                       std::to_string(telnet), "--mem", "RW,80200000,200000", b.elf});
        BackgroundProcess sim(simArgv, simDir.path());
        ASSERT_TRUE(sim.WaitForOutput("Waiting for GDB connection...", 60)) << sim.out() << sim.err();
        const std::string ours = Gdb(b.elf, port);
        sim.stop();

        TempDir qemuDir;
        const uint16_t qemuPort = FreeTcpPort();
        const std::string cpu = std::string(b.rv64 ? "rv64" : "rv32") + (b.gc ? "" : ",f=false,d=false");
        BackgroundProcess qemu({qemuPath, "-M", "virt", "-cpu", cpu, "-bios", "none", "-S", "-gdb",
                                "tcp:127.0.0.1:" + std::to_string(qemuPort), "-kernel", b.elf, "-nographic",
                                "-monitor", "none", "-serial", "none"},
                               qemuDir.path());
        ASSERT_TRUE(qemu.started()) << qemu.err();
        const std::string theirs = Gdb(b.elf, qemuPort);
        qemu.stop();

        EXPECT_EQ(ours.find("flen"), std::string::npos) << ours;
        EXPECT_NE(ours.find("Breakpoint 1, main ()"), std::string::npos) << ours;
        EXPECT_NE(ours.find("Value returned is $1 = "), std::string::npos) << ours;
        const std::vector<std::string> a = Shown(ours), q = Shown(theirs);
        if (b.gc) {
            EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const std::string& l) { return l.rfind("fa0 ", 0) == 0; }))
                << ours;
            EXPECT_NE(ours.find("\nfcsr "), std::string::npos) << ours;
        } else {
            EXPECT_EQ(ours.find("\nfcsr "), std::string::npos) << ours;
        }
        auto joined = [](const std::vector<std::string>& lines) {
            std::string text;
            for (const std::string& l : lines) text += l + "\n";
            return text;
        };
        // MXL, and A, C, D, F, I, M and U.
        const uint64_t mxl = b.rv64 ? 3ull << 62 : 3ull << 30, letters = 0x10112D;
        ASSERT_NE(Misa(ours), ~uint64_t{0}) << ours;
        ASSERT_NE(Misa(theirs), ~uint64_t{0}) << theirs;
        EXPECT_EQ(Misa(ours) & (mxl | letters), Misa(theirs) & (mxl | letters)) << std::hex << Misa(ours);
        EXPECT_EQ(Misa(ours) & ~(mxl | letters), 0u) << std::hex << Misa(ours);
        EXPECT_EQ(a.size(), q.size()) << "kelvo-sim:\n" << joined(a) << "\nQEMU:\n" << joined(q);
        for (size_t i = 0; i < std::min(a.size(), q.size()); ++i) EXPECT_EQ(a[i], q[i]);
    }
}

}  // namespace
}  // namespace kelvo::test
