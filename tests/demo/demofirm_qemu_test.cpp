// demofirm run on QEMU's netduinoplus2 (a Cortex-M4 with flash at 0x08000000)
// and driven by gdb-multiarch: no code of ours takes part besides the image.
// demofirm_gdb.py serves the semihosting stop point; results come back as
// "kelvo key=value" lines.

#include "kelvo_test_support.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo::test {
namespace {

const std::string kElf = KELVO_DEMOFIRM_ELF;
const std::string kScript = KELVO_DEMOFIRM_GDB_SCRIPT;

// Every gdb session is bounded; QEMU itself dies with its BackgroundProcess.
constexpr const char* kGdbTimeoutSeconds = "60";

// Free RAM between the firmware's data (up to 0x200003F0) and its stack, for
// the code the fault tests run. 0x30000000 is not mapped on this machine, so
// loads from it raise a precise bus fault, escalated to a hard fault.
constexpr uint32_t kCode = 0x20000800;
constexpr uint32_t kUnmapped = 0x30000000;

// The fault tests' Thumb code, in halfwords.
const std::vector<uint16_t> kFaultCode = {
    0xF8D0, 0xE7FE,  // +0x00  ldr.w lr, [r0, #0x7FE]  (its second half alone reads as "b .")
    0x6801,          // +0x04  ldr   r1, [r0]
    0xE7FE,          // +0x06  b     .
    0x4280,          // +0x08  cmp   r0, r0
    0xBF0C,          // +0x0A  ite   eq
    0x6801,          // +0x0C  ldreq r1, [r0]
    0x2201,          // +0x0E  movne r2, #1
    0xE7FE,          // +0x10  b     .
    0x4280,          // +0x12  cmp   r0, r0
    0xBF04,          // +0x14  itt   eq
    0x6801,          // +0x16  ldreq r1, [r0]
    0x2201,          // +0x18  moveq r2, #1
    0xE7FE,          // +0x1A  b     .
};

std::string Hex(uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

class DemofirmQemu : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);  // built only with the ARM toolchain
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    }

    /// Starts QEMU halted at reset, runs one gdb batch session with `commands`
    /// against it and returns the "kelvo key=value" results. QEMU is killed
    /// when this returns, whatever happened.
    std::map<std::string, std::string> RunSession(const std::vector<std::string>& commands) {
        const std::string port = std::to_string(FreeTcpPort());
        BackgroundProcess qemu({KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-S", "-gdb", "tcp:127.0.0.1:" + port,
                                "-kernel", kElf, "-nographic"},
                               dir_.path());
        EXPECT_TRUE(qemu.started()) << qemu.err();

        // gdb retries the connection while QEMU is still starting (tcp auto-retry).
        std::vector<std::string> argv = {"timeout", "-k", "5", kGdbTimeoutSeconds, KELVO_PEER_GDB, "-batch", "-nx",
                                         "-x", kScript, "-ex", "file " + kElf, "-ex",
                                         "target remote 127.0.0.1:" + port};
        for (const std::string& c : commands) {
            argv.push_back("-ex");
            argv.push_back(c);
        }
        const ToolResult gdb = RunTool(argv);
        const bool qemuAlive = qemu.running();
        qemu.stop();
        log_ = "gdb exit " + std::to_string(gdb.exitCode) + "\n--- gdb stdout\n" + gdb.out + "--- gdb stderr\n" +
               gdb.err + "--- qemu stderr\n" + qemu.err();
        EXPECT_NE(gdb.exitCode, 124) << "gdb timed out\n" << log_;
        EXPECT_TRUE(qemuAlive) << "QEMU ended during the session\n" << log_;

        std::map<std::string, std::string> results;
        for (const std::string& line : SplitLines(gdb.out)) {
            if (line.rfind("kelvo ", 0) != 0) continue;
            std::istringstream in(line.substr(6));
            for (std::string item; in >> item;) {
                const size_t eq = item.find('=');
                if (eq != std::string::npos) results[item.substr(0, eq)] = item.substr(eq + 1);
            }
        }
        return results;
    }

    std::string Output() const { return ReadFile(dir_ / "semihosting.out"); }
    std::string OutputPath() const { return (dir_ / "semihosting.out").string(); }

    /// Commands that stop after start-up and put kFaultCode into RAM.
    std::vector<std::string> LoadFaultCode() const {
        std::vector<std::string> c = {"break main", "continue", "delete"};
        for (size_t i = 0; i < kFaultCode.size(); ++i)
            c.push_back("set {unsigned short}" + Hex(kCode + 2 * i) + " = " + Hex(kFaultCode[i]));
        return c;
    }

    TempDir dir_;
    std::string log_;
};

TEST_F(DemofirmQemu, PrintsSuccessThroughTheStopPointAndCounts168) {
    // Up to the third sieve: the first one with its check and output, then the first of the 100.
    auto r = RunSession({"kelvo-semihost-continue " + OutputPath() + " _CalcPrimes 3",
                         "printf \"kelvo NumPrimes=%u\\n\", NumPrimes"});
    EXPECT_EQ(Output(), "Success\n") << log_;
    EXPECT_EQ(r["requests"], "2") << "one SYS_WRITE0 and one SYS_WRITEC\n" << log_;
    EXPECT_EQ(r["NumPrimes"], "168") << log_;
}

TEST_F(DemofirmQemu, EveryResetRepeatsTheOutputOnce) {
    const std::string run = "kelvo-semihost-continue " + OutputPath() + " _CalcPrimes 4";
    auto r = RunSession({run, "monitor system_reset", run, "printf \"kelvo NumPrimes=%u\\n\", NumPrimes"});
    EXPECT_EQ(Output(), "Success\nSuccess\n") << log_;
    EXPECT_EQ(r["NumPrimes"], "168") << log_;
}

TEST_F(DemofirmQemu, StartUpClearsTheDataWhateverRamHeld) {
    auto r = RunSession({
        "printf \"kelvo sp=%#x pc=%#x reset=%#x\\n\", $sp, $pc, &Reset_Handler",
        "kelvo-fill-memory 0x20000000 0x3f0 0xa5",
        "kelvo-semihost-continue " + OutputPath() + " main 1",
        "kelvo-count-nonzero 0x20000000 1004",
        "kelvo-semihost-continue " + OutputPath() + " _CalcPrimes 3",
        "printf \"kelvo NumPrimes=%u\\n\", NumPrimes",
    });
    EXPECT_EQ(r["sp"], "0x20010000") << log_;
    EXPECT_EQ(r["pc"], r["reset"]) << log_;
    EXPECT_EQ(r["nonzero"], "0") << log_;
    EXPECT_EQ(r["NumPrimes"], "168") << log_;
    EXPECT_EQ(Output(), "Success\n") << log_;
}

// Without a host at the stop point every request returns its own operation
// number: puts gives up after SYS_WRITE0 (4) and the program goes on.
TEST_F(DemofirmQemu, WithoutAHostPutsReturnsFourAndTheProgramGoesOn) {
    auto r = RunSession({
        "break puts",
        "continue",
        "delete",
        "break TOLVAN_SEMIHOST_WriteC",
        "finish",
        "printf \"kelvo r0=%d in_writec=%d\\n\", $r0, (unsigned)$pc == (unsigned)&TOLVAN_SEMIHOST_WriteC",
        "delete",
        "break _CalcPrimes",
        "continue",
        "printf \"kelvo NumPrimes=%u\\n\", NumPrimes",
    });
    EXPECT_EQ(r["r0"], "4") << log_;
    EXPECT_EQ(r["in_writec"], "0") << "no line end without a host\n" << log_;
    EXPECT_EQ(r["NumPrimes"], "168") << log_;
}

// A faulting 32-bit instruction is skipped whole: resuming 2 bytes in would run
// its second half ("b .") and never get further.
TEST_F(DemofirmQemu, HardFaultSkipsThirtyTwoAndSixteenBitInstructionsWhole) {
    auto c = LoadFaultCode();
    for (const std::string& s : std::vector<std::string>{
             "set $r0 = " + Hex(kUnmapped),
             "set $pc = " + Hex(kCode),
             "break HardFault_Handler",
             "break *" + Hex(kCode + 2),  // the middle of the 32-bit load
             "break *" + Hex(kCode + 6),  // after both loads
             "continue",
             "printf \"kelvo stop1=%#x\\n\", $pc",
             "continue",
             "printf \"kelvo stop2=%#x\\n\", $pc",
             "continue",
             "printf \"kelvo stop3=%#x hf=%#x\\n\", $pc, &HardFault_Handler",
         })
        c.push_back(s);
    auto r = RunSession(c);
    EXPECT_EQ(r["stop1"], r["hf"]) << "the 32-bit load faults\n" << log_;
    EXPECT_EQ(r["stop2"], r["hf"]) << "then the 16-bit load\n" << log_;
    EXPECT_EQ(r["stop3"], Hex(kCode + 6)) << log_;
}

// Skipping an instruction inside an IT block advances the IT state, so the
// next instruction keeps its own condition.
TEST_F(DemofirmQemu, HardFaultInsideAnItBlockKeepsTheConditionsOfTheRest) {
    auto c = LoadFaultCode();
    for (const std::string& s : std::vector<std::string>{
             "set $r0 = " + Hex(kUnmapped),
             "break *" + Hex(kCode + 0x10),
             "break *" + Hex(kCode + 0x1A),
             // ite eq: the faulting ldreq is skipped, movne must not run.
             "set $r2 = 0",
             "set $pc = " + Hex(kCode + 0x08),
             "continue",
             "printf \"kelvo ite_pc=%#x ite_r2=%d\\n\", $pc, $r2",
             // itt eq: the faulting ldreq is skipped, moveq must run.
             "set $r2 = 0",
             "set $pc = " + Hex(kCode + 0x12),
             "continue",
             "printf \"kelvo itt_pc=%#x itt_r2=%d it=%#x\\n\", $pc, $r2, $xpsr & 0x0600fc00",
         })
        c.push_back(s);
    auto r = RunSession(c);
    EXPECT_EQ(r["ite_pc"], Hex(kCode + 0x10)) << log_;
    EXPECT_EQ(r["ite_r2"], "0") << log_;
    EXPECT_EQ(r["itt_pc"], Hex(kCode + 0x1A)) << log_;
    EXPECT_EQ(r["itt_r2"], "1") << log_;
    EXPECT_EQ(r["it"], "0") << "the IT block has ended\n" << log_;
}

// A fault on the instruction fetch leaves nothing to skip: the handler parks
// instead of reading the unreadable instruction (which would lock the core up).
TEST_F(DemofirmQemu, HardFaultOnAnInstructionFetchParksInTheHandler) {
    auto r = RunSession({
        "break main",
        "continue",
        "delete",
        "set $pc = " + Hex(kUnmapped),
        "break HardFault_Handler",
        "continue",
        "delete",
        "stepi 40",
        "printf \"kelvo pc1=%#x\\n\", $pc",
        "stepi",
        "printf \"kelvo pc2=%#x\\n\", $pc",
        "python gdb.write('kelvo function=%s\\n' % gdb.execute('info symbol $pc', to_string=True).split()[0])",
    });
    ASSERT_FALSE(r["pc1"].empty()) << log_;
    EXPECT_EQ(r["pc1"], r["pc2"]) << "a branch to itself\n" << log_;
    EXPECT_EQ(r["function"], "HardFault_Handler") << log_;
}

}  // namespace
}  // namespace kelvo::test
