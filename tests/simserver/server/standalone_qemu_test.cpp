// Semihosting calls of kelvo-sim --standalone as QEMU's own semihosting answers them,
// on the Cortex-M4 (mps2-an386), RV32 and RV64 (virt):
// - the time: newlib's time() and clock() on the M4, picolibc's on RV32 and RV64. The
//   time lies between the host's time before and after the run; the processor time is a
//   count, not the failure (-1; picolibc makes 0 of it);
// - errors, file positions and console input (target/semihost_calls.c with picolibc):
//   SYS_ISERROR, SYS_ERRNO after failed calls, SYS_SEEK and SYS_READ in a file, SYS_READC.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "kelvo_test_support.h"

using namespace kelvo::test;

namespace {

struct Program {
    std::string kind;  // m4, rv32 or rv64
    std::string elf;
};

std::vector<Program> Programs(const std::string& list) {
    std::vector<Program> out;
    for (const std::string& line : SplitLines(list)) {
        const size_t bar = line.find('|');
        if (bar != std::string::npos) out.push_back({line.substr(0, bar), line.substr(bar + 1)});
    }
    return out;
}

// The same program on QEMU and on kelvo-sim --standalone, both in `folder` (QEMU's
// semihosting opens files there; kelvo-sim is given it as its file root). QEMU's
// semihosting console is its standard input and output with `stdioConsole`; else
// RISC-V's QEMU writes it to `qemuOut`.
struct Runs {
    std::vector<std::string> qemu, sim;
    std::string qemuOut;
};

Runs Commands(const Program& p, const std::string& folder, bool stdioConsole) {
    Runs r;
    r.sim = {KELVO_SIM_PATH, "--standalone", "--file-root", folder};
    std::vector<std::string> console = {"-semihosting"};
    if (stdioConsole) {
        console = {"-semihosting-config", "enable=on,target=native,chardev=con", "-chardev", "stdio,id=con,signal=off"};
    } else if (p.kind != "m4") {
        r.qemuOut = folder + "/qemu.out";
        console = {"-semihosting-config", "enable=on,target=native,chardev=out", "-chardev",
                   "file,id=out,path=" + r.qemuOut};
    }
    if (p.kind == "m4") {
        r.qemu = {"env", "-C", folder, KELVO_PEER_QEMU_ARM, "-M", "mps2-an386"};
        r.sim.insert(r.sim.end(), {"+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RW,20000000,400000", p.elf});
    } else {
        const bool rv64 = p.kind == "rv64";
        r.qemu = {"env", "-C", folder, rv64 ? KELVO_PEER_QEMU_RISCV64 : KELVO_PEER_QEMU_RISCV32, "-M", "virt",
                  "-bios", "none"};
        r.sim.insert(r.sim.end(), {rv64 ? "+RV64" : "+RV32", "+m", "+a", "+c", "--mem", "RW,80200000,200000", p.elf});
    }
    r.qemu.insert(r.qemu.end(), console.begin(), console.end());
    r.qemu.insert(r.qemu.end(), {"-display", "none", "-monitor", "none", "-serial", "none", "-kernel", p.elf});
    return r;
}

void RequireQemu(const Program& p) {
    KELVO_REQUIRE_PEER(p.kind == "m4" ? KELVO_PEER_QEMU_ARM
                       : p.kind == "rv64" ? KELVO_PEER_QEMU_RISCV64
                                          : KELVO_PEER_QEMU_RISCV32);
}

struct Answer {
    long long time = -1, clock = -1;
    bool printed = false;
    long long before = 0, after = 0;  // the host's time around the run
    std::string said;
};

Answer RunAsked(const std::vector<std::string>& argv, const std::string& outFile = {}) {
    Answer a;
    a.before = static_cast<long long>(std::time(nullptr));
    const ToolResult r = RunTool(argv);
    a.after = static_cast<long long>(std::time(nullptr));
    a.said = r.out + r.err + (outFile.empty() ? std::string() : ReadFile(outFile));
    static const std::regex line(R"(time=(-?\d+) clock=(-?\d+))");
    std::smatch m;
    if (std::regex_search(a.said, m, line)) {
        a.printed = true;
        a.time = std::stoll(m[1]);
        a.clock = std::stoll(m[2]);
    }
    return a;
}

void ExpectAnswered(const Answer& a, const std::string& who, bool countsUp) {
    ASSERT_TRUE(a.printed) << who << ": " << a.said;
    EXPECT_GE(a.time, a.before) << who << ": " << a.said;
    EXPECT_LE(a.time, a.after) << who << ": " << a.said;
    if (countsUp)
        EXPECT_GT(a.clock, 0) << who << ": " << a.said;
    else
        EXPECT_GE(a.clock, 0) << who << ": " << a.said;
}

TEST(StandaloneTime, TimeAndClockAsQemuAnswersThem) {
    const std::vector<Program> programs = Programs(KELVO_TIME_PROGRAMS);
    if (programs.empty()) KELVO_SKIP_WITHOUT_PEER("no cross toolchains: no programs were built");
    for (const Program& p : programs) {
        SCOPED_TRACE(p.elf);
        RequireQemu(p);
        TempDir dir;
        const Runs runs = Commands(p, dir.path().string(), false);
        // newlib's clock() counts centiseconds: a quick run may not reach the first.
        const bool countsUp = p.kind != "m4";
        ExpectAnswered(RunAsked(runs.qemu, runs.qemuOut), "QEMU", countsUp);
        ExpectAnswered(RunAsked(runs.sim), "kelvo-sim --standalone", countsUp);
    }
}

// The program's lines (its output before the exit), without the console characters.
std::vector<std::string> Said(const std::string& text, std::vector<std::string>* readc) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(text)) {
        if (line.rfind("readc ", 0) == 0)
            readc->push_back(line);
        else if (line.find('=') != std::string::npos && line.find("Target application") == std::string::npos &&
                 line.find(':') == std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

TEST(StandaloneCalls, ErrorsFilePositionsAndConsoleInputAsQemuAnswersThem) {
    const std::vector<Program> programs = Programs(KELVO_CALLS_PROGRAMS);
    if (programs.empty()) KELVO_SKIP_WITHOUT_PEER("no cross toolchains: no programs were built");
    for (const Program& p : programs) {
        SCOPED_TRACE(p.elf);
        RequireQemu(p);
        TempDir dir;
        WriteFile(dir.path() / "data.txt", "hello world, again\n");
        const Runs runs = Commands(p, dir.path().string(), true);
        // A bound on each run: before the calls were served, a console read that fails
        // kept the program reading.
        auto bounded = [](std::vector<std::string> argv) {
            argv.insert(argv.begin(), {"timeout", "-k", "5", "60"});
            return argv;
        };
        const ToolResult qemu = RunTool(bounded(runs.qemu));
        const std::string qemuSaid = qemu.out + (runs.qemuOut.empty() ? "" : ReadFile(runs.qemuOut));
        // QEMU 7.2 answers SYS_READC from a piped console with 0 and may wait for its
        // input's end: the console read runs on kelvo-sim only, against the bytes typed.
        std::vector<std::string> sim = runs.sim;
        sim.insert(sim.end() - 1, {"--arg", "readc"});
        const ToolResult simRun = RunTool(bounded(sim), "ab\n");
        EXPECT_EQ(simRun.exitCode, 0) << simRun.out << simRun.err;
        std::vector<std::string> qemuReadc, simReadc;
        const std::vector<std::string> theirs = Said(qemuSaid, &qemuReadc), ours = Said(simRun.out, &simReadc);
        ASSERT_EQ(theirs.size(), 5u) << qemuSaid << qemu.err;
        EXPECT_EQ(ours, theirs) << "kelvo-sim:\n" << simRun.out << "\nQEMU:\n" << qemuSaid;
        EXPECT_EQ(simReadc, (std::vector<std::string>{"readc 97", "readc 98"})) << simRun.out;
    }
}

}  // namespace
