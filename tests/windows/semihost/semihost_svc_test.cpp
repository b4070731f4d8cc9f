// Semihosting by supervisor call (fixtures/semihost_svc.c) with the debugger's
// service answering through the device controller, the GDB client and the
// stand-in plug-in, on kelvo-sim (whose own semihosting stays off):
//  - an A-profile program calling from ARM and Thumb state, caught by the
//    breakpoint the controller keeps at the SVC vector; the program's own SVC
//    goes on to its handler, straight away ("Yes") or after the trap question,
//    which unattended answers "Continue" ("Yes, ask on non-semihosting SVC").
//    Terminal text and exit code must equal the same ELF's under QEMU's own
//    semihosting (which serves SVC on A-profile cores).
//  - a Cortex-M4 program, whose SVC 0xAB kelvo-sim halts at (it has no SVCall
//    exception). QEMU serves no SVC semihosting on M-profile cores.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <string>
#include <vector>

#include "console_window.h"
#include "semihost_qemu_run.h"
#include "terminal_window.h"
#include "unattended_gate.h"

namespace fs = std::filesystem;

namespace kelvo::test {
namespace {

class SemihostSvc : public ::testing::TestWithParam<int>, protected SemihostQemuRun {
protected:
    void TearDown() override {
        Unattended::SetUnattended(false);
        Finish();
        if (CTerminalWindow* t = CTerminalWindow::Instance()) t->Clear();
    }

    /// Loads the program into kelvo-sim as a GDB server, connects and starts the service.
    void StartOnKelvoSim(const std::string& elf, std::vector<std::string> simOptions, uint32_t coreId,
                         const std::string& settings) {
        KELVO_REQUIRE_PEER(std::string(KELVO_SIM_PATH));
        KELVO_REQUIRE_PEER(elf);
        Unattended::SetUnattended(true);
        CConsoleWindow::GetOrCreate(nullptr, QStringLiteral("Console"))->Clear();
        CTerminalWindow::GetOrCreate(nullptr, QStringLiteral("Terminal"))->Clear();
        QCoreApplication::processEvents();
        const uint16_t port = FreeTcpPort();
        std::vector<std::string> sim = {KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                        std::to_string(FreeTcpPort())};
        sim.insert(sim.end(), simOptions.begin(), simOptions.end());
        sim.push_back(elf);
        service_ = Serve(sim, port, dir_ / "kelvo", true, coreId, QString::fromStdString(settings), ~0ull, dir_.path());
        ASSERT_NE(service_, nullptr) << Server().out() << Server().err();
    }

    /// Lets the program run until the service reports its exit: the code, -1 when it never came.
    int RunToExit() {
        if (RunJob(Job(HT_CONTINUE)) != 0) return -1;
        int code = -1;
        PumpUntil([&] {
            QCoreApplication::processEvents();
            const QString console = CConsoleWindow::Instance()->GetText();
            const int at = console.indexOf(QStringLiteral("Target application exited with"));
            if (at < 0) return false;
            const int open = console.indexOf(QStringLiteral("(0x"), at), close = console.indexOf(u')', open);
            code = console.mid(open + 3, close - open - 3).toInt(nullptr, 16);
            return true;
        }, 60000);
        return code;
    }

    std::string Terminal() const { return CTerminalWindow::Instance()->GetText().toStdString(); }
    std::string Console() const { return CConsoleWindow::Instance()->GetText().toStdString(); }

    TempDir dir_;
    CSemiHost* service_ = nullptr;
};

TEST_P(SemihostSvc, AProfileCallsCaughtAtTheSvcVectorAsUnderQemusOwnSemihosting) {
    const std::string elf = KELVO_SEMIHOST_SVC_A_ELF;
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
    const ToolResult ref = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_QEMU_ARM, "-M", "virt", "-cpu", "cortex-a15",
                                    "-nic", "none", "-display", "none", "-serial", "none", "-monitor", "none",
                                    "-chardev", "stdio,id=shc", "-semihosting-config",
                                    "enable=on,target=native,chardev=shc", "-kernel", elf});
    ASSERT_EQ(ref.exitCode, 7) << ref.out << ref.err;
    ASSERT_NE(ref.out.find("own call: -1\n"), std::string::npos) << ref.out;

    const uint64_t vector = SemihostSymbolOf(KELVO_PEER_ARM_NM, elf, "svc_vector");
    ASSERT_NE(vector, ~0ull);
    char settings[64];
    std::snprintf(settings, sizeof settings, "ModeSVC=%d,Vector=0x%llX", GetParam(), (unsigned long long)vector);
    StartOnKelvoSim(elf, {"+", "arm-cortex-a15", "--mem", "RWX,40000000,100000"}, 0x080B00FF, settings);
    EXPECT_EQ(RunToExit(), ref.exitCode) << Terminal() << Console();
    EXPECT_EQ(Terminal(), ref.out) << Console();
}

using SemihostSvcM = SemihostSvc;

TEST_F(SemihostSvcM, CortexM4CallsServedWhereKelvoSimHaltsAtTheSvc) {
    StartOnKelvoSim(KELVO_SEMIHOST_SVC_M_ELF,
                    {"+", "arm-cortex-m4", "--mem", "RX,08000000,100000", "--mem", "RW,20000000,20000"}, 0x0E0000FF,
                    "ModeBP=1");
    EXPECT_EQ(RunToExit(), 7) << Terminal() << Console();
    EXPECT_EQ(Terminal(), "arm: write0\nthumb: write\nbytes left: 0!\n") << Console();
}

INSTANTIATE_TEST_SUITE_P(ModeSvc, SemihostSvc, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "Yes" : "AskOnOtherSvc"; });

}  // namespace
}  // namespace kelvo::test
