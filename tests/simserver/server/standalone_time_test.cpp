// The time a program asks kelvo-sim --standalone for, as QEMU's own semihosting
// answers it: newlib's time() and clock() on the Cortex-M4 (mps2-an386), picolibc's
// on RV32 and RV64 (virt). The time lies between the host's time before and after
// the run; the processor time is a count, not the failure (-1; picolibc makes 0 of it).
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "kelvo_test_support.h"

using namespace kelvo::test;

namespace {

struct TimeProgram {
    std::string kind;  // m4, rv32 or rv64
    std::string elf;
};

std::vector<TimeProgram> Programs() {
    std::vector<TimeProgram> out;
    for (const std::string& line : SplitLines(KELVO_TIME_PROGRAMS)) {
        const size_t bar = line.find('|');
        if (bar != std::string::npos) out.push_back({line.substr(0, bar), line.substr(bar + 1)});
    }
    return out;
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
    const std::vector<TimeProgram> programs = Programs();
    if (programs.empty()) KELVO_SKIP_WITHOUT_PEER("no cross toolchains: no programs were built");
    for (const TimeProgram& p : programs) {
        SCOPED_TRACE(p.elf);
        TempDir dir;
        std::vector<std::string> qemu, sim = {KELVO_SIM_PATH, "--standalone"};
        std::string qemuOut;
        if (p.kind == "m4") {
            KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
            qemu = {KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial", "none",
                    "-semihosting", "-kernel", p.elf};
            sim.insert(sim.end(), {"+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RW,20000000,400000", p.elf});
        } else {
            const bool rv64 = p.kind == "rv64";
            const char* qemuPath = rv64 ? KELVO_PEER_QEMU_RISCV64 : KELVO_PEER_QEMU_RISCV32;
            KELVO_REQUIRE_PEER(qemuPath);
            qemuOut = (dir.path() / "qemu.out").string();
            qemu = {qemuPath, "-M", "virt", "-bios", "none", "-semihosting-config",
                    "enable=on,target=native,chardev=out", "-chardev", "file,id=out,path=" + qemuOut, "-nographic",
                    "-monitor", "none", "-serial", "none", "-kernel", p.elf};
            sim.insert(sim.end(), {rv64 ? "+RV64" : "+RV32", "+m", "+a", "+c", "--mem", "RW,80200000,200000", p.elf});
        }
        // newlib's clock() counts centiseconds: a quick run may not reach the first.
        const bool countsUp = p.kind != "m4";
        ExpectAnswered(RunAsked(qemu, qemuOut), "QEMU", countsUp);
        ExpectAnswered(RunAsked(sim), "kelvo-sim --standalone", countsUp);
    }
}

}  // namespace
