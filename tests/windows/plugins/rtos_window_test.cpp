// The RTOS window through the application's own start-up: the main window
// creates it, installs the plug-in services, and Project.SetOSPlugin loads a
// script whose update fills the window through Threads. The export is read
// back with Python's csv module; the running row, the state icons, the task
// register source of the data manager and the table operations by name are
// checked on the window itself (offscreen, no target).

#include <gtest/gtest.h>

#include "action_invocation.h"
#include "call_stack.h"
#include "core_debugger_ops.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "core_regs.h"
#include "device_data_manager.h"
#include "gui_actions.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "native_plugin_gate.h"
#include "plugin_host.h"
#include "plugin_script_manager.h"
#include "rtos_window.h"
#include "source_window.h"
#include "user_file.h"

#include <QAbstractItemView>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <cstring>

namespace kelvo::test {
namespace {

// Four tasks as an RTOS script would list them; the running one has no handle.
const char* const kScript = R"(function getOSName() { return "TestOS"; }
function init() { Threads.setColumns("ID", "Name", "Priority", "State"); Threads.setSortByNumber("Priority"); }
function update() {
  Threads.clear();
  Threads.add("1", "Idle", 0, "Ready", 0x100);
  Threads.add("2", "Blink, fast", 3, "Waiting", [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x20000818, 0x08000101, 0x08000200, 0x01000000]);
  Threads.add("3", "Say \"hi\"", 2, "Running", undefined);
  Threads.add("4", "Logger", 1, "Waiting", 0x400);
}
function getregs(handle) { return [handle, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, handle + 64, 0x08000301, 0x08000400, 0x01000000]; }
)";

class RtosWindowApp : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
        window_ = CMainWindow::GetInstance();
        rtos_ = CRTOSWindow::Instance();
        path_ = QString::fromStdString((dir_.path() / "testos.js").string());
        WriteFile(dir_.path() / "testos.js", kScript);
    }
    void TearDown() override { CMainWindow::DeleteInstance(); }
    // A device whose core loads the ARM core-support plug-in, then the script.
    void LoadCoreAndScript() {
        ASSERT_NE(rtos_, nullptr);
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetDevice")), QStringLiteral("STM32F401CB")), 0);
        ASSERT_NE(CORE_PluginApi().Init, nullptr) << "the core-support plug-in is loaded";
        ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")), path_), 0);
        rtos_->UpdateTables(true);
    }
    TempDir dir_;
    QString path_;
    CMainWindow* window_ = nullptr;
    CRTOSWindow* rtos_ = nullptr;
};

TEST_F(RtosWindowApp, StartUpInstallsTheWindowAndTheServices) {
    ASSERT_NE(rtos_, nullptr) << "the main window creates the RTOS window";
    EXPECT_NE(PLUGIN_RtosSink(), nullptr);
    EXPECT_TRUE(bool(PLUGIN_TargetServices().evaluate));
    EXPECT_TRUE(bool(PLUGIN_TargetServices().readMemory));
    EXPECT_TRUE(bool(PLUGIN_TargetServices().timeLimitMs));
    EXPECT_EQ(rtos_->GetName(), QStringLiteral("RTOS"));
}

TEST_F(RtosWindowApp, SetOSPluginFillsTheWindowAndTheExportReadsBack) {
    ASSERT_NE(rtos_, nullptr);
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")), path_), 0);
    ASSERT_NE(CJavaScriptManager::Instance()->GetRTOSScript(), nullptr);
    EXPECT_EQ(rtos_->GetName(), QStringLiteral("TestOS"));
    const std::string file = (dir_.path() / "tasks.csv").string();
    QString error;
    ASSERT_TRUE(rtos_->Export(QString::fromStdString(file), error)) << error.toStdString();

    // The running row: the task recorded without a handle.
    EXPECT_EQ(rtos_->RunningRow(), 2);
    EXPECT_EQ(rtos_->GetTaskInfo(2).name, QStringLiteral("Say \"hi\""));
    EXPECT_EQ(rtos_->GetTaskInfo(3).id, 4u);

    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    const ToolResult py = RunTool({KELVO_PEER_PYTHON3, "-c",
                                   "import csv,sys\n"
                                   "lines=open(sys.argv[1]).read().split('\\n')\n"
                                   "assert lines[0]=='#Table: Task List', lines[0]\n"
                                   "for row in csv.reader([l for l in lines[1:] if l]): print('|'.join(row))\n",
                                   file});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    EXPECT_EQ(py.out, "ID|Name|Priority|State\n"
                      "1|Idle|0|Ready\n"
                      "2|Blink, fast|3|Waiting\n"
                      "3|Say \"hi\"|2|Running\n"
                      "4|Logger|1|Waiting\n");
}

// A script that sets its columns anew in every update, after a first row: the
// columns' reset takes the rows with it, and the view shows no row the model
// no longer has (the sorted view kept one, exported as an empty line of cells).
TEST_F(RtosWindowApp, ColumnsSetAgainLeaveNoStaleRows) {
    ASSERT_NE(rtos_, nullptr);
    WriteFile(dir_.path() / "testos.js", R"(function getOSName() { return "TestOS"; }
function update() {
  Threads.clear();
  Threads.add("early", "1", "Ready", 5);
  Threads.setColumns("Name", "Priority", "State");
  Threads.add("idle", "0", "Ready", 7);
  Threads.add("main", "2", "Running", undefined);
}
)");
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")), path_), 0);
    const std::string file = (dir_.path() / "tasks.csv").string();
    for (int update = 1; update <= 3; ++update) {
        SCOPED_TRACE(update);
        rtos_->UpdateTables(true);
        QString error;
        ASSERT_TRUE(rtos_->Export(QString::fromStdString(file), error)) << error.toStdString();
        EXPECT_EQ(ReadFile(file), "#Table: Task List\n\"Name\",\"Priority\",\"State\"\n\"idle\",0,\"Ready\"\n"
                                  "\"main\",2,\"Running\"\n");
        EXPECT_EQ(rtos_->RunningRow(), 1);
    }
}

TEST_F(RtosWindowApp, ActivatedTaskRegistersReachTheDataManager) {
    ASSERT_NE(rtos_, nullptr);
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")), path_), 0);
    rtos_->UpdateTables(true);
    uint64_t value = 0;
    uint8_t state = 0;
    EXPECT_FALSE(DDM_IsTaskSelected());
    struct Case {
        int row;
        bool selected;
        uint64_t sp, pc;
    };
    // Row 1 carries its registers; row 3 asks getregs for handle 0x400; row 2 is the CPU.
    const Case cases[] = {{1, true, 0x20000818, 0x08000200}, {3, true, 0x440, 0x08000400}, {2, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        rtos_->ActivateRow(c.row);
        EXPECT_EQ(DDM_IsTaskSelected(), c.selected);
        if (!c.selected) continue;
        ASSERT_TRUE(CRTOSWindow::TaskRegister(13, &value, &state));
        EXPECT_EQ(value, c.sp);
        EXPECT_EQ(state, CACHE_VALID);
        ASSERT_TRUE(CRTOSWindow::TaskRegister(15, &value, &state));
        EXPECT_EQ(value, c.pc);
        ASSERT_TRUE(CRTOSWindow::TaskRegister(40, &value, &state));
        EXPECT_EQ(state, CACHE_INVALID);
    }
    // A halt ends a task view.
    rtos_->ActivateRow(1);
    rtos_->OnDeviceHaltDone(0x08000000, HALT_REASONS(0));
    EXPECT_FALSE(DDM_IsTaskSelected());
}

// The register views the application installs for the core-support plug-in,
// while a task other than the running one is selected: the cached-register
// read gives the task's registers (frame 0 of the value cache, which the
// window rebuilt from them) and the frame-register read frame 0's PC and SP.
// With the running task selected the CPU's own registers count again (none
// without a target).
TEST_F(RtosWindowApp, PluginRegisterReadsShowTheActivatedTask) {
    LoadCoreAndScript();
    if (HasFatalFailure()) return;
    const uint32_t pcIndex = uint32_t(CORE_GetInfo().pcRegIndex), spIndex = uint32_t(CORE_GetInfo().spRegIndex);
    struct Case {
        int row;
        uint64_t r0, sp, lr, pc;
    };
    // Row 1 carries its registers; row 3 asks getregs for handle 0x400.
    const Case cases[] = {{1, 1, 0x20000818, 0x08000101, 0x08000200}, {3, 0x400, 0x440, 0x08000301, 0x08000400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        rtos_->ActivateRow(c.row);
        ASSERT_TRUE(DDM_IsTaskSelected());
        const std::pair<uint32_t, uint64_t> shown[] = {{0, c.r0}, {spIndex, c.sp}, {14, c.lr}, {pcIndex, c.pc}};
        for (const auto& [index, expected] : shown) {
            uint64_t value = 0;
            ASSERT_EQ(DEBUGGER_ReadCachedReg(index, 8, &value), 0) << "register " << index;
            EXPECT_EQ(value, expected) << "register " << index;
        }
        int frame = 0;
        uint64_t value = 0;
        ASSERT_EQ(DEBUGGER_ReadFrameReg(&frame, uint32_t(CORE_CoreRegOfIndex(pcIndex)), 8, &value), 0);
        EXPECT_EQ(value, c.pc);
        ASSERT_EQ(DEBUGGER_ReadFrameReg(&frame, uint32_t(CORE_CoreRegOfIndex(spIndex)), 8, &value), 0);
        EXPECT_EQ(value, c.sp);
    }
    rtos_->ActivateRow(2);
    EXPECT_FALSE(DDM_IsTaskSelected());
    CORE_InvalidateRegisterSlots();
    uint64_t value = 0;
    EXPECT_EQ(DEBUGGER_ReadCachedReg(pcIndex, 8, &value), 1) << "the CPU's registers: nothing read";
    EXPECT_EQ(CORE_DeinitPlugin(), 0);  // frees the core's caches, as a device change does
}

// Without a target, going back to the CPU's own registers rebuilds frame 0
// from the register cache: the cached PC and SP are the execution point, a
// register cached as failed or unknown is not available, and nothing of the
// task's registers stays. Through the running row and through no row (what a
// snapshot load asks).
TEST_F(RtosWindowApp, CpuContextWithoutATargetComesFromTheRegisterCache) {
    LoadCoreAndScript();
    if (HasFatalFailure()) return;
    const uint32_t pcIndex = uint32_t(CORE_GetInfo().pcRegIndex), spIndex = uint32_t(CORE_GetInfo().spRegIndex);
    CORE_InvalidateRegisterSlots();
    struct Slot {
        uint32_t index;
        uint64_t value;
        uint8_t state;
    };
    // R2 and LR stay unknown.
    const Slot cached[] = {{0, 0x55, CACHE_VALID}, {1, 0x66, CACHE_FAILED}, {spIndex, 0x20001000, CACHE_VALID},
                          {pcIndex, 0x08000124, CACHE_VALID}};
    for (const Slot& s : cached) ASSERT_TRUE(CORE_WriteRegisterSlot(s.index, s.value, s.state)) << s.index;
    struct Shown {
        uint32_t index;
        uint8_t flag;
        uint64_t value;
    };
    const Shown shown[] = {{0, 0, 0x55}, {1, 1, 0}, {2, 1, 0}, {14, 1, 0}, {spIndex, 0, 0x20001000},
                           {pcIndex, 0, 0x08000124}};
    for (const int back : {2, -1}) {
        SCOPED_TRACE(back);
        rtos_->ActivateRow(1);
        ASSERT_TRUE(DDM_IsTaskSelected());
        ASSERT_EQ(CCallStack::GetFrame(CCallStack::GetInstance(), 0, 0).PC, 0x08000200u) << "the task's frame 0";
        rtos_->ActivateRow(back);
        EXPECT_FALSE(DDM_IsTaskSelected());
        const CCallFrame& f0 = CCallStack::GetFrame(CCallStack::GetInstance(), 0, 0);
        EXPECT_EQ(f0.PC, 0x08000124u);
        EXPECT_EQ(f0.pcState, 0);
        EXPECT_EQ(f0.SP, 0x20001000u);
        EXPECT_EQ(f0.spState, 0);
        const VALCACHE_CELL* cell = VALCACHE_GetCell(0, 0);
        ASSERT_NE(cell, nullptr);
        for (const Shown& r : shown) {
            const int entry = CORE_CoreRegOfIndex(r.index);
            ASSERT_TRUE(entry >= 0 && uint32_t(entry) < cell->count) << r.index;
            EXPECT_EQ(cell->flags[entry], r.flag) << "register " << r.index;
            uint64_t value = 0;
            std::memcpy(&value, cell->values + size_t(entry) * cell->width, 8);
            if (r.flag == 0) {
                EXPECT_EQ(value, r.value) << "register " << r.index;
            }
        }
    }
    EXPECT_EQ(CORE_DeinitPlugin(), 0);  // frees the core's caches, as a device change does
}

TEST_F(RtosWindowApp, TableOperationsByNameAndFromAnotherThread) {
    ASSERT_NE(rtos_, nullptr);
    rtos_->PerformTableOperation(QStringLiteral("addcolumn"), QStringLiteral("Task"), {}, {});
    rtos_->PerformTableOperation(QStringLiteral("AddRow"), {}, {}, {});
    rtos_->PerformTableOperation(QStringLiteral("SETVALUE"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("main"));
    EXPECT_EQ(rtos_->GetValue(0, 0), QStringLiteral("main"));
    // From another thread the call is queued to the window's thread, not lost.
    QThread* worker = QThread::create([this] {
        rtos_->PerformTableOperation(QStringLiteral("SetValue"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("late"));
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(rtos_->GetValue(0, 0), QStringLiteral("main"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return rtos_->GetValue(0, 0) == QLatin1String("late"); }, 5000));
}

// "Showing" keeps the visible tables in the user file: the line the window
// writes names them in creation order, and reading it back shows them again
// while a table it does not name keeps its state.
TEST_F(RtosWindowApp, ShowingKeepsTheVisibleTablesInTheUserFile) {
    ASSERT_NE(rtos_, nullptr);
    WriteFile(dir_.path() / "queues.js", R"(function getOSName() { return "Queues"; }
function init() { Threads.newqueue("Ready"); Threads.newqueue("Blocked"); Threads.newqueue("Timers"); }
function update() {}
)");
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")),
                        QString::fromStdString((dir_.path() / "queues.js").string())),
              0);
    ASSERT_EQ(rtos_->GetTableNames(), QStringList({"Ready", "Blocked", "Timers"}));
    rtos_->ShowTable(QStringLiteral("Blocked"), false);
    const int id = rtos_->GetUserSetting(QStringLiteral("Showing"));
    EXPECT_EQ(id, 28);
    EXPECT_TRUE(rtos_->GetUserSettings().contains(id));
    EXPECT_EQ(rtos_->GetUserSettingName(id), QStringLiteral("Showing"));
    const QString line = QStringLiteral("Showing=") + rtos_->GetUserSettingValueStr(id);
    EXPECT_EQ(line, QStringLiteral(R"(Showing="Ready;Timers")"));

    for (const QString& name : rtos_->GetTableNames()) rtos_->ShowTable(name, false);
    rtos_->ShowTable(QStringLiteral("Blocked"), true);
    const std::filesystem::path user = dir_.path() / "project.user";
    WriteFile(user, line.toStdString() + "\n");
    EXPECT_EQ(rtos_->ParseUserConfigStr(CUserFile(QString::fromStdString(user.string())).GetLines().value(0)), 1);
    EXPECT_EQ(rtos_->GetVisibleTableNames(), QStringList({"Ready", "Blocked", "Timers"}));
    rtos_->ShowTable(QStringLiteral("Ready"), false);
    EXPECT_EQ(rtos_->GetUserSettingValueStr(id), QStringLiteral(R"("Blocked;Timers")"));
}

// The window's Reload and Edit: Reload sets the same file again (a new script
// object, the file's new text in force), Edit opens the file in the source window.
TEST_F(RtosWindowApp, ReloadAndEditReachTheScriptFile) {
    ASSERT_NE(rtos_, nullptr);
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")), path_), 0);
    const CJavaScript* before = CJavaScriptManager::Instance()->GetRTOSScript();
    ASSERT_NE(before, nullptr);
    std::string text = kScript;
    text.replace(text.find("TestOS"), 6, "TestOS 2");
    WriteFile(dir_.path() / "testos.js", text);
    ASSERT_TRUE(QMetaObject::invokeMethod(rtos_, "OnActionReloadTriggered"));
    EXPECT_EQ(rtos_->GetName(), QStringLiteral("TestOS 2"));
    EXPECT_EQ(CJavaScriptManager::Instance()->GetScripts(PluginScriptRTOS).size(), 1);

    ASSERT_NE(CSourceWindow::Instance(), nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(rtos_, "OnActionEditTriggered"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return CSourceWindow::Instance()->GetFilePaths().contains(path_); }, 5000))
        << CSourceWindow::Instance()->GetFilePaths().join(u' ').toStdString();
}

}  // namespace
}  // namespace kelvo::test
