// The semihosting service on a real target: demofirm on QEMU's netduinoplus2
// gdbstub (QEMU's own semihosting off), reached through the device controller
// and the GDB client, the ARM stand-in plug-in recognising the stop point.
// The service is the debugger's own, with its real sides: the program's
// output must arrive in the terminal window, and the program run on after it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core_plugin.h"
#include "core_semihosting.h"
#include "semihost_qemu_run.h"
#include "semihost_service.h"
#include "semihost_settings.h"
#include "terminal_window.h"

namespace kelvo::test {
namespace {

class SemihostOnQemu : public ::testing::Test, protected GdbServerSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_DEMOFIRM_ELF));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        const uint16_t port = FreeTcpPort();
        Connect(StartQemuNetduinoplus2(KELVO_DEMOFIRM_ELF, dir_ / "server", port), port);
    }
    void TearDown() override {
        if (CSemiHost* s = CSemiHost::Instance()) s->Stop();
        SemihostSettings::Clear();
        if (CTerminalWindow* t = CTerminalWindow::Instance()) t->Clear();
        Disconnect();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
    }
    std::string Terminal() const {
        CTerminalWindow* t = CTerminalWindow::Instance();
        return t ? t->GetText().toStdString() : std::string();
    }
    /// Starts the service at demofirm's stop point and runs to the second
    /// _CalcPrimes: the report comes between the two.
    void RunPastTheReport() {
        const uint64_t halt = SemihostSymbolOf(KELVO_PEER_ARM_NM, KELVO_DEMOFIRM_ELF, "TOLVAN_SEMIHOST_DebugHalt");
        const uint64_t calc = SemihostSymbolOf(KELVO_PEER_ARM_NM, KELVO_DEMOFIRM_ELF, "_CalcPrimes");
        ASSERT_NE(halt, ~0ull);
        ASSERT_NE(calc, ~0ull);
        SemihostSettings::Parse(QStringLiteral("BPAddress=0x") + QString::number(halt, 16));
        CSemiHost* service = CSemiHost::GetInstance();
        service->Start();
        ASSERT_TRUE(service->Active());
        ASSERT_TRUE(CORE_SemihostingActive());
        PumpUntil([&] { return dev->Config().semihostingBpAddr == halt; });
        ASSERT_EQ(dev->Config().semihostingBpAddr, halt);

        ASSERT_EQ(RunJob(Job(HT_SET_BP, calc, BP_STATE_SET, BP_TYPE_ANY)), 0);
        for (int hit = 0; hit < 2; ++hit) {
            rec.halts.clear();
            ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
            ASSERT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }, 30000)) << Terminal();
            ASSERT_EQ(rec.halts.back().first, calc) << "halted at 0x" << std::hex << rec.halts.back().first << "\n"
                                                    << Terminal();
        }
        EXPECT_EQ(Terminal(), "Success\n");
        EXPECT_EQ(service->PendingOperation(), -1);
    }
    TempDir dir_;
};

TEST_F(SemihostOnQemu, DemofirmPrintsSuccessIntoTheTerminal) { RunPastTheReport(); }

// Debug.Halt on the halted target (as the main window asks for it) before the
// run: the request it leaves behind is spent by the resume, so the program is
// not kept halted after its report is served.
TEST_F(SemihostOnQemu, AHaltAskedForWhileHaltedDoesNotStopTheProgramAtItsReport) {
    dev->haltRequested = 1;
    DEVICE_JOB halt = Job(HT_HALT);  // reports nothing: the continue queued behind it runs after it
    ASSERT_EQ(dev->ScheduleJob(&halt, 3), 0);
    RunPastTheReport();
}

}  // namespace
}  // namespace kelvo::test
