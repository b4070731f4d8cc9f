// Semihosting by supervisor call (fixtures/semihost_svc.c) with the debugger's
// service answering through the device controller, the GDB client and the
// stand-in plug-in, on kelvo-sim (whose own semihosting stays off):
//  - an A-profile program calling from ARM and Thumb state, caught by the
//    breakpoint the controller keeps at the SVC vector; the program's own SVC
//    goes on to its handler, straight away ("Yes") or after the trap question,
//    which unattended answers "Continue" ("Yes, ask on non-semihosting SVC").
//    Terminal text and exit code must equal the same ELF's under QEMU's own
//    semihosting (which serves SVC on A-profile cores).
//  - a Cortex-M4 program, whose SVC 0xAB kelvo-sim halts at (a semihosting
//    request while its own semihosting is off). QEMU serves no SVC semihosting
//    on M-profile cores.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <string>
#include <vector>

#include "console_window.h"
#include "semihost_qemu_run.h"
#include "svc_reference.h"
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

    /// The program on kelvo-sim as a GDB server, the service started without a stop point.
    void StartOnKelvoSim(const std::string& elf, const std::vector<std::string>& simOptions, uint32_t coreId,
                         const std::string& settings) {
        KELVO_REQUIRE_PEER(std::string(KELVO_SIM_PATH));
        KELVO_REQUIRE_PEER(elf);
        UnattendedWithEmptyWindows();
        service_ = ServeOnKelvoSim(KELVO_SIM_PATH, simOptions, elf, dir_ / "kelvo", true, coreId,
                                   QString::fromStdString(settings), dir_.path());
        ASSERT_NE(service_, nullptr) << Server().out() << Server().err();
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
    ToolResult ref;
    ASSERT_NO_FATAL_FAILURE(RunUnderQemusOwnSemihosting(elf, &ref));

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
