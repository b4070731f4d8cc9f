// Points kept in the user file across a restart of Kelvo: the project's
// settings made through the commands (Kelvo starts kelvo-sim itself), the
// program opened, the session started with download and reset. After the
// restart the user file brings the points back and the same ones reach the
// target: the device lists them and demofirm halts at the enabled line, never
// at the disabled one it passes first.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <fstream>
#include <set>
#include <sstream>

#include "action_invocation.h"
#include "bp_locations.h"
#include "breakpoint_window.h"
#include "core_plugin.h"
#include "demofirm_lines.h"
#include "device.h"
#include "device_test_util.h"
#include "elfw_open.h"
#include "gdb_client.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "native_plugin_gate.h"
#include "simulator_project.h"
#include "sysvar.h"

namespace kelvo::test {
namespace {

enum : int {
    ID_DEBUG_START = 42,
    ID_DEBUG_STOP = 43,
    ID_DEBUG_CONTINUE = 47,
    ID_DEBUG_SET_CONNECT_MODE = 57,
};

struct Halt {
    U64 pc;
    HALT_REASONS reason;
};

struct HaltRecorder : CDeviceEventListener {
    std::vector<Halt> halts;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override { halts.push_back({pc & ~1ull, reason}); }
};

class BreakpointsAfterARestart : public testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(DEMOFIRM_ELF));
        KELVO_REQUIRE_PEER(std::string(KELVO_SIM_PATH));
        QStandardPaths::setTestModeEnabled(true);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
        GDB_InstallHostInterface();
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        dev_ = CDevice::GetInstance();
    }
    void TearDown() override {
        Quit();
        HOSTIF_SetCurrentApi(&HostInterfaceApiProbe);
    }
    /// Kelvo as it starts: the main window, the settings a project script
    /// makes, the program opened.
    void StartKelvo() {
        main_ = CMainWindow::GetInstance();
        ASSERT_NO_FATAL_FAILURE(ConfigureDemofirmOnKelvoSim(DEMOFIRM_ELF));
        window_ = CBreakpointWindow::GetInstance(main_);
    }
    /// Debug.Start with download and reset; true once the program is
    /// downloaded and the start-up after it is done (the flag of the start-up
    /// still stands from the session before until the connection clears it).
    bool StartSession() {
        QSignalSpy downloaded(main_, &CMainWindow::ProgramFileDownloaded);
        QSignalSpy startup(main_, &CMainWindow::StartupComplete);
        EXPECT_EQ(RunAction(ID_DEBUG_SET_CONNECT_MODE, "CM_DOWNLOAD_RESET"), 0);
        EXPECT_EQ(RunAction(ID_DEBUG_START), 0);
        const bool started = QTest::qWaitFor(
            [&] {
                return !downloaded.isEmpty() && !startup.isEmpty() && dev_->connected.load() &&
                       SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 && dev_->halted.load() &&
                       CBreakpointWindow::PendingJobCount() == 0 && !HiddenBreakpointSet();
            },
            60000);
        EXPECT_TRUE(started) << "downloaded " << downloaded.size() << " start-up complete " << startup.size()
                             << " connected " << int(dev_->connected.load()) << " program op complete " << SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE)
                             << " halted " << int(dev_->halted.load()) << " pending jobs "
                             << CBreakpointWindow::PendingJobCount() << " start-up stop set " << HiddenBreakpointSet();
        return started;
    }
    /// Kelvo ends: the session stops, the windows go. The controller is one per
    /// process here; a new process starts with empty lists, so they are emptied.
    void Quit() {
        if (dev_ && dev_->connected.load()) {
            RunAction(ID_DEBUG_STOP);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dev_->connected.load(); }, 10000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return main_->Tasks().isEmpty(); }, 10000));
        }
        if (!main_) return;
        if (CORE_PluginApi().Init) CORE_DeinitPlugin();
        ELFW_Close();
        CMainWindow::DeleteInstance();
        main_ = nullptr;
        window_ = nullptr;
        std::lock_guard<std::recursive_mutex> hold(dev_->DeviceWorkerLock());
        dev_->ClearAllBreakpoints();
    }
    /// The start-up's own stop (the run to main) is cleared after its halt.
    bool HiddenBreakpointSet() const {
        for (const BP& b : dev_->CopyBPList())
            if (b.State == BP_STATE_HIDDEN) return true;
        return false;
    }
    std::set<std::pair<uint64_t, uint32_t>> DeviceEntries() const {
        std::set<std::pair<uint64_t, uint32_t>> entries;
        for (const BP& b : dev_->CopyBPList()) entries.insert({b.Addr, b.State});
        return entries;
    }

    TempDir dir_;
    CMainWindow* main_ = nullptr;
    CBreakpointWindow* window_ = nullptr;
    CDevice* dev_ = nullptr;
};

TEST_F(BreakpointsAfterARestart, TheUserFilesPointsAreSetAgainAfterConnectAndDownload) {
    StartKelvo();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(StartSession());
    const CSrcLoc hit = BpParseSrcLocText(QStringLiteral("demofirm.c:%1").arg(LineOf("NumPrimes++;")));
    const CSrcLoc passed = BpParseSrcLocText(QStringLiteral("demofirm.c:%1").arg(LineOf("aIsPrime[j] = 0;")));
    ASSERT_TRUE(hit.IsValid() && passed.IsValid());
    window_->SetBreakpointOnSrcLoc(hit, BP_STATE_ON, BP_TYPE_ANY);
    window_->SetBreakpointOnSrcLoc(passed, BP_STATE_DISABLED, BP_TYPE_ANY);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    const QList<U64> hitAddrs = CBreakpointWindow::GetLineStartAddrs(hit);
    ASSERT_FALSE(hitAddrs.isEmpty());
    const auto before = DeviceEntries();
    ASSERT_EQ(before.size(), size_t(hitAddrs.size() + CBreakpointWindow::GetLineStartAddrs(passed).size()))
        << [&] {
               std::ostringstream entries;
               for (const auto& [addr, state] : before) entries << std::hex << addr << ":" << state << " ";
               return entries.str();
           }();

    const QString userFile = QString::fromStdString((dir_ / "demofirm.user").string());
    ASSERT_EQ(main_->SaveUserFile(userFile), 0);
    std::stringstream saved;
    saved << std::ifstream(userFile.toStdString()).rdbuf();
    ASSERT_NE(saved.str().find("Breakpoint="), std::string::npos) << saved.str();

    Quit();
    ASSERT_TRUE(dev_->CopyBPList().empty());

    StartKelvo();
    ASSERT_NE(window_, nullptr);
    main_->LoadUserFile(userFile);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    EXPECT_EQ(window_->GetBreakpointAtSrcLoc(hit).State, uint32_t(BP_STATE_ON));
    EXPECT_EQ(window_->GetBreakpointAtSrcLoc(passed).State, uint32_t(BP_STATE_DISABLED));

    // A new simulator with a new download: the reset and the download come
    // before the points are sent again.
    HaltRecorder halts;
    ASSERT_TRUE(StartSession());
    // The start-up ends with the run to main (its hidden breakpoint gone
    // again); the run goes on from there once the command is available, as a
    // user sees it enabled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !HiddenBreakpointSet() && dev_->halted.load() && !dev_->running.load() &&
                   IsActionAvailable(ID_DEBUG_CONTINUE);
        },
        30000));
    EXPECT_EQ(DeviceEntries(), before);
    PumpFor(200);  // the stop's own notices
    halts.halts.clear();
    ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !halts.halts.empty(); }, 30000))
        << "no halt at the breakpoint; running " << int(dev_->running.load()) << " halted " << int(dev_->halted.load()) << " pc "
        << std::hex << dev_->ValidPC() << " entries " << DeviceEntries().size();
    const Halt h = halts.halts.front();
    EXPECT_TRUE(hitAddrs.contains(h.pc)) << std::hex << h.pc;
    EXPECT_EQ(h.reason, HALT_USER_BP);
}

}  // namespace
}  // namespace kelvo::test
