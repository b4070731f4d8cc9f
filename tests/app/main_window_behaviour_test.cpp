// The main window's behaviour offscreen: the device notifications that carry the
// session state in the system variables, the small command slots of the session
// and the program file, the reactions to changed system variables, keys, closing
// with and without a connection, the start-up choice and the project load
// diagnostics through the application's own start-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "core_plugin.h"
#include "app_log.h"
#include "deferred_calls.h"
#include "dock_window.h"
#include "device.h"
#include "device_job.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "gui_actions.h"
#include "instinfo.h"
#include "load_diagnostics.h"
#include "main_window_fixture.h"
#include "message_box.h"
#include "command_console.h"
#include "debug_windows.h"
#include "external_task.h"
#include "instinfo.h"
#include "snap_memitems.h"
#include "source_window.h"
#include "native_plugin_gate.h"
#include "project.h"
#include "script_api_host.h"
#include "script_host.h"
#include "script_target_access.h"
#include "settings_store.h"
#include "status_bar.h"
#include "sysvar.h"
#include "trace_store.h"
#include "unattended_gate.h"
#include "warnings_dialog.h"

namespace {

uint64_t Var(int id) { return SYSVAR_GetValueU64(id); }
void SetVar(int id, uint64_t value) { SYSVAR_SetValue(SYSVAR_GetById(id), value, false); }

// The queued jobs of a type, in queue order (their first argument), looked at
// while the worker waits.
std::vector<uint64_t> QueuedJobs(uint32_t type) {
    CDevice* device = CDevice::GetInstance();
    std::vector<uint64_t> args;
    const uint32_t ring = GetDefaultJobPriority(type);
    for (uint32_t n = 0;; ++n) {
        const int slot = device->FindQueuedJob(type, 3, n);
        if (slot < 0) break;
        args.push_back(device->ReadJobSlot(ring, uint32_t(slot)).Arg0);
    }
    return args;
}

// Log lines that reached the console, for the length of a test.
QStringList g_LogLines;
void CollectLogLine(const QString& line, int) { g_LogLines << line; }

class MainWindowBehaviourTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SYSVAR_ResetAll();
        // Which commands a session without a core-support plug-in may run is the
        // action-state rules' concern; the slots are tested here.
        for (int id : {ID_DEBUG_DISCONNECT, ID_DEBUG_DOWNLOAD, ID_DEBUG_CONTINUE, ID_DEBUG_HALT})
            SetActionAvailable(id, true);
        g_LogLines.clear();
        LogSetConsoleSink(CollectLogLine);
    }
    void TearDown() override {
        LogSetConsoleSink(nullptr);
        Unattended::SetUnattended(false);
        CDevice::GetInstance()->connected = 0;
        SYSVAR_ResetAll();
        MainWindowTest::TearDown();
    }
    CDeviceEventListener* Listener() { return window; }
    int LogLinesWith(const QString& text) const {
        return int(std::count_if(g_LogLines.begin(), g_LogLines.end(), [&](const QString& l) { return l.contains(text); }));
    }
};

// ---- the session state ---------------------------------------------------------------

TEST_F(MainWindowBehaviourTest, NotificationsCarryTheSessionStateTable) {
    QSignalSpy startup(window, &CMainWindow::StartupComplete);
    struct Row {
        const char* moment;
        std::function<void()> step;
        int connected, attached, complete, initialOp, runToSymbol;  // -1: not looked at
        int startupSignals;
    };
    SetVar(VAR_STARTUP_COMPLETION_PC, 0x0800'0200);
    const Row rows[] = {
        {"connect done", [&] { Listener()->OnDeviceConnectDone(CONNECT_MODES(0)); }, 1, 1, 0, 0, 0, 0},
        {"a stop of reason 1 does not end the sequence", [&] { Listener()->OnDeviceHaltDone(0x0800'0100, HALT_REASONS(1)); },
         1, 1, 0, 0, 0, 0},
        {"the first other stop ends it", [&] { Listener()->OnDeviceHaltDone(0x0800'0100, HALT_REASONS(2)); }, 1, 0, 1, 1, 0, 1},
        {"a later stop at the completion point emits nothing",
         [&] { Listener()->OnDeviceHaltDone(0x0800'0200, HALT_REASONS(2)); }, 1, 0, 1, 1, 0, 1},
        {"about to disconnect", [&] { Listener()->OnDeviceAboutToDisconnect(); }, 1, 0, 0, 0, 0, 1},
        {"disconnect done", [&] { Listener()->OnDeviceDisconnectDone(); }, 0, 0, 0, 0, 0, 1},
        {"connect done, attach", [&] { Listener()->OnDeviceConnectDone(CONNECT_MODES(1)); }, 1, 1, 1, 1, 0, 1},
        {"a step while attached ends the sequence", [&] { Listener()->OnDeviceStepped(0x0800'0300); }, 1, 0, 1, 1, 0, 2},
    };
    for (const Row& r : rows) {
        r.step();
        EXPECT_EQ(int(Var(VAR_CONNECTED)), r.connected) << r.moment;
        EXPECT_EQ(int(Var(VAR_FLAG_ATTACHED)), r.attached) << r.moment;
        EXPECT_EQ(int(Var(VAR_STARTUP_COMPLETE)), r.complete) << r.moment;
        EXPECT_EQ(int(Var(VAR_INITIAL_PROGRAM_OP_COMPLETE)), r.initialOp) << r.moment;
        EXPECT_EQ(int(Var(VAR_RUN_TO_SYMBOL_DONE)), r.runToSymbol) << r.moment;
        EXPECT_EQ(startup.size(), r.startupSignals) << r.moment;
    }
    EXPECT_TRUE(window->OnlineUpdateTimer()->isActive()) << "runs from connect done";
    Listener()->OnDeviceAboutToDisconnect();
    EXPECT_FALSE(window->OnlineUpdateTimer()->isActive()) << "stops at about-to-disconnect";
}

TEST_F(MainWindowBehaviourTest, AttachShowsTheRunningTargetWithABusyBar) {
    SetVar(PREF_SHOW_PROGBAR_WHILE_RUNNING, 1);
    Listener()->OnDeviceConnectDone(CONNECT_MODES(1));
    EXPECT_EQ(CStatusBar::GetInstance()->StatusMessage(), "CPU running...");
    EXPECT_TRUE(CStatusBar::GetInstance()->ProgressVisible() || !CStatusBar::GetInstance()->ProgressFinished());
    EXPECT_EQ(CStatusBar::GetInstance()->ProgressMaximum(), 0) << "a busy indicator";
}

TEST_F(MainWindowBehaviourTest, StopsAtTheStartupAddresses) {
    CDevice* device = CDevice::GetInstance();
    QSignalSpy startup(window, &CMainWindow::StartupComplete);
    QSignalSpy runTo(window, &CMainWindow::RunToSymbolDone);
    const struct {
        const char* what;
        uint64_t completion, breakAt, resetMode, pc;
        int reason;
        bool continues, timer;
        int startupSignals, runToSignals;
        uint64_t runToSymbolAfter;
        uint64_t standsAt = ~0ull;  // where the device stands by then (all ones: the halt's PC)
    } cases[] = {
        {"the completion point passes by", 0x200, 0x300, 0, 0x200, 3, true, false, 1, 0, 0},
        {"the completion point, but a reset has moved the target since", 0x200, 0x300, 0, 0x200, 3, false, false, 1, 0, 0,
         0x100},
        {"break-at-symbol stop at a shared point", 0x200, 0x200, 1, 0x200, 3, false, true, 1, 1, 1},
        {"reason 1 at the break point is no break-at-symbol stop", 0x400, 0x200, 1, 0x200, 1, false, true, 0, 0, 0},
        {"another hidden stop ends there", 0x200, 0x300, 0, 0x500, 3, false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SYSVAR_ResetAll();
        SetVar(VAR_STARTUP_COMPLETION_PC, c.completion);
        SetVar(VAR_BREAK_AT_THIS_PC, c.breakAt);
        SetVar(VAR_RESET_MODE, c.resetMode);
        startup.clear();
        runTo.clear();
        window->TargetHaltedTimer()->stop();
        std::vector<uint64_t> continues;
        {
            std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
            U64 at = c.standsAt == ~0ull ? c.pc : c.standsAt, sp = 0;
            U8 pcStatus = kValueValid, spStatus = kValueValid;
            device->SetExecState(&at, &pcStatus, &sp, &spStatus);
            Listener()->OnDeviceHaltDone(c.pc, HALT_REASONS(c.reason));
            continues = QueuedJobs(HT_CONTINUE);
        }
        EXPECT_EQ(!continues.empty(), c.continues) << c.what;
        EXPECT_EQ(window->TargetHaltedTimer()->isActive(), c.timer) << c.what;
        EXPECT_EQ(startup.size(), c.startupSignals) << c.what;
        EXPECT_EQ(runTo.size(), c.runToSignals) << c.what;
        EXPECT_EQ(Var(VAR_RUN_TO_SYMBOL_DONE), c.runToSymbolAfter) << c.what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->FindQueuedJob(HT_CONTINUE, 3, 0) < 0; }, 5000));
    }
}

// A debug window that records the menus the main window asks it to show. Its
// body leaves context menus to the window; one child shows its own (as a view
// with a menu of its own does).
class CMenuProbeWindow : public CWindow {
public:
    explicit CMenuProbeWindow(QWidget* parent) : CWindow(parent, QStringLiteral("MenuProbe")) {
        setContextMenuPolicy(Qt::CustomContextMenu);  // nothing connected: the event goes on up
        body = new QWidget(this);
        body->setMinimumSize(200, 200);
        ownMenuChild = new QWidget(body);
        ownMenuChild->setGeometry(100, 100, 40, 40);
        ownMenuChild->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(ownMenuChild, &QWidget::customContextMenuRequested, this, [this] { ++ownMenus; });
        setCentralWidget(body);
    }
    QPoint GetContextMenuPos(QContextMenuEvent* event) const override {
        return noMenu ? QPoint(0, 0) : CWindow::GetContextMenuPos(event);
    }
    void ShowContextMenu(const QPoint& pos) override { shown << pos; }
    QWidget* body = nullptr;
    QWidget* ownMenuChild = nullptr;
    QList<QPoint> shown;
    int ownMenus = 0;
    bool noMenu = false;
};

// Right clicks (and the menu key) on a docked and on a floating debug window:
// the window shows its menu once, at the window's own position of the click;
// a child with its own menu keeps it; the first repeat at the same place in
// the program's life is dropped, later repeats are not.
TEST_F(MainWindowBehaviourTest, ContextMenusReachTheWindowUnderTheClick) {
    auto* dock = new CDockWindow(window);
    dock->setObjectName(QStringLiteral("MenuProbeDock"));
    auto* probe = new CMenuProbeWindow(dock);
    dock->setWidget(probe);
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    // The saved layout is applied once the window is first shown: place it after that,
    // the floating dock beside it (both on the 800 x 600 offscreen screen).
    QSignalSpy init(window, &CMainWindow::InitComplete);
    window->show();
    ASSERT_TRUE(init.wait(5000));
    window->setGeometry(0, 0, 520, 560);
    dock->show();
    QCoreApplication::processEvents();
    const struct {
        const char* what;
        bool floating;
        bool onOwnMenuChild;
        bool noMenu;
        QPoint local;  // in the window body
        QContextMenuEvent::Reason reason;
        int menus, ownMenus;
    } rows[] = {
        {"docked: the event climbs to the window", false, false, false, {10, 12}, QContextMenuEvent::Mouse, 1, 0},
        {"the same place again: the first repeat is dropped", false, false, false, {10, 12}, QContextMenuEvent::Mouse, 0, 0},
        {"and a later repeat is shown", false, false, false, {10, 12}, QContextMenuEvent::Mouse, 1, 0},
        {"the menu key at that place is no repeat", false, false, false, {10, 12}, QContextMenuEvent::Keyboard, 1, 0},
        {"a child with a menu of its own", false, true, false, {110, 110}, QContextMenuEvent::Mouse, 0, 1},
        {"a window without a menu there", false, false, true, {20, 30}, QContextMenuEvent::Mouse, 0, 0},
        {"floating: the window's own event", true, false, false, {14, 16}, QContextMenuEvent::Mouse, 1, 0},
        {"floating, a child with a menu of its own", true, true, false, {112, 112}, QContextMenuEvent::Mouse, 0, 1},
        {"floating, without a menu there", true, false, true, {24, 26}, QContextMenuEvent::Mouse, 0, 0},
    };
    for (const auto& row : rows) {
        if (dock->isFloating() != row.floating) {
            dock->setFloating(row.floating);
            dock->setGeometry(540, 20, 250, 400);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dock)) << row.what;
        }
        probe->shown.clear();
        probe->ownMenus = 0;
        probe->noMenu = row.noMenu;
        QWidget* target = row.onOwnMenuChild ? probe->ownMenuChild : probe->body;
        const QPoint global = probe->body->mapToGlobal(row.local);
        ASSERT_EQ(QApplication::widgetAt(global), target) << row.what;
        QContextMenuEvent event(row.reason, target->mapFromGlobal(global), global);
        QApplication::sendEvent(target, &event);
        ASSERT_EQ(probe->shown.size(), row.menus) << row.what;
        if (row.menus) {
            EXPECT_EQ(probe->shown[0], probe->body->mapTo(probe, row.local)) << row.what;
        }
        EXPECT_EQ(probe->ownMenus, row.ownMenus) << row.what;
    }
}

// The core-support plug-in hears of each step of the session, with whether the
// project script handles the same event (a build of the stand-in that reports
// every notice it receives).
QStringList g_PluginNotices;

// Loads the reporting build of the plug-in; its notices land in g_PluginNotices.
int LoadNoticesPlugin() {
    NativePlugin_AddTrustedFolder(KELVO_TEST_PLUGIN_DIR);
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;
    std::snprintf(record.pluginPath, sizeof record.pluginPath, "%s", KELVO_TEST_PLUGIN_DIR "/libcoresupport_test_notices.so");
    const int result = CORE_InitPlugin(&record);
    CORE_SetOutputSink([](const char* text, int) {
        if (std::strncmp(text, "notice ", 7) == 0) g_PluginNotices << QString::fromUtf8(text + 7);
    });
    return result;
}

void UnloadNoticesPlugin() {
    CORE_SetOutputSink(nullptr);
    CORE_DeinitPlugin();
    NativePlugin_ClearTrustedFolders();
}

TEST_F(MainWindowBehaviourTest, CorePluginHearsTheSessionStepsWithTheScriptsHandlers) {
    ASSERT_EQ(LoadNoticesPlugin(), 0);
    ASSERT_EQ(LoadProjectScript(QStringLiteral("void AfterTargetConnect (void) {\n}\nvoid AfterTargetHalt (void) {\n}\n")),
              0);
    CDevice* device = CDevice::GetInstance();
    device->connected = 1;
    device->halted = 1;
    const struct {
        const char* step;
        std::function<void()> run;
        QStringList notices;
    } rows[] = {
        {"connect done: the register map is rebuilt first",
         [&] { Listener()->OnDeviceConnectDone(CONNECT_MODES(1)); },
         {"GetRegIndex 0", "AfterTargetConnect 1"}},
        {"reset done", [&] { Listener()->OnDeviceResetDone(0x0800'0100, RESET_MODES(0)); }, {"AfterTargetReset 0"}},
        {"reset of an unknown mode", [&] { Listener()->OnDeviceResetDone(0x0800'0100, RESET_MODES(7)); }, {}},
        {"halt", [&] { Listener()->OnDeviceHaltDone(0x0800'0100, HALT_REASONS(2)); }, {"AfterTargetHalt 1"}},
        {"step", [&] { Listener()->OnDeviceStepped(0x0800'0102); }, {"AfterTargetHalt 1"}},
        {"about to resume", [&] { Listener()->OnDeviceAboutToResume(RESUME_MODES(0)); }, {"BeforeTargetResume 0"}},
        {"a run-to announces nothing", [&] { Listener()->OnDeviceAboutToResume(RESUME_MODES(1)); }, {}},
        {"a halt reported while the target runs again",
         [&] {
             device->halted = 0;
             Listener()->OnDeviceHaltDone(0x0800'0100, HALT_REASONS(2));
             device->halted = 1;
         },
         {}},
        {"disconnect", [&] { window->DisconnectFromTarget(); }, {"BeforeTargetDisconnect 0"}},
    };
    for (const auto& row : rows) {
        g_PluginNotices.clear();
        {
            std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
            row.run();
            device->DropQueuedJobs();
        }
        EXPECT_EQ(g_PluginNotices, row.notices) << row.step;
    }
    window->TargetHaltedTimer()->stop();
    device->halted = 0;
    UnloadNoticesPlugin();
    CloseProjectScript();
}

// A download in the program and file modes ends with the plug-in's notice, told
// whether the script has AfterTargetDownload; a memory load tells nothing. While
// the script's TargetDownload runs, the device controller's two flags mark the
// download as the script's, and both are clear again once it returns.
std::vector<std::pair<int, int>> g_FlagsInHandler;

TEST_F(MainWindowBehaviourTest, DownloadsTellThePluginAndFlagTheScriptsOwnDownload) {
    APP_InstallScriptApi();  // the handler logs through Util.Log
    ASSERT_EQ(LoadNoticesPlugin(), 0);
    CDevice* device = CDevice::GetInstance();
    LogSetConsoleSink([](const QString& line, int) {
        if (line.contains(QStringLiteral("in-target-download"))) {
            const CDevice* d = CDevice::GetInstance();
            g_FlagsInHandler.emplace_back(d->downloadInProgress.load(), d->scriptDownloadInProgress.load());
        }
    });
    const QString targetDownload = QStringLiteral("void TargetDownload (void) {\n  Util.Log (\"kelvo-in-target-download\");\n}\n");
    const QString afterDownload = QStringLiteral("void AfterTargetDownload (void) {\n}\n");
    const struct {
        const char* what;
        QString script;
        std::function<void()> run;
        QStringList notices;
        size_t handlerRuns;
    } rows[] = {
        {"the script's own program download", targetDownload + afterDownload,
         [&] { window->Download(QString(), QString(), DOWNLOAD_MODES(0)); }, {"AfterTargetDownload 1"}, 1},
        {"the same without AfterTargetDownload", targetDownload,
         [&] { window->Download(QString(), QString(), DOWNLOAD_MODES(0)); }, {"AfterTargetDownload 0"}, 1},
        {"the built-in program download", afterDownload,
         [&] { Listener()->OnDeviceEndDownloadDone("demofirm.elf", DOWNLOAD_MODES(0)); }, {"AfterTargetDownload 1"}, 0},
        {"a file load", QString(),
         [&] { Listener()->OnDeviceEndDownloadDone("data.bin", DOWNLOAD_MODES(1)); }, {"AfterTargetDownload 0"}, 0},
        {"a memory load", afterDownload,
         [&] { Listener()->OnDeviceEndDownloadDone("data.bin", DOWNLOAD_MODES(2)); }, {}, 0},
    };
    SetVar(VAR_RESET_MODE, 2);  // the start-up after a program download only resumes
    device->connected = 1;
    device->halted = 1;
    for (const auto& row : rows) {
        ASSERT_EQ(LoadProjectScript(QStringLiteral("void OnProjectLoad (void) {\n}\n") + row.script), 0) << row.what;
        g_PluginNotices.clear();
        g_FlagsInHandler.clear();
        {
            std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
            row.run();
            device->DropQueuedJobs();
        }
        // The start-up that follows a program download reports its halt as well.
        EXPECT_EQ(g_PluginNotices.filter(QStringLiteral("AfterTargetDownload")), row.notices) << row.what;
        ASSERT_EQ(g_FlagsInHandler.size(), row.handlerRuns) << row.what;
        for (const auto& [inProgress, byScript] : g_FlagsInHandler) {
            EXPECT_EQ(inProgress, 1) << row.what;
            EXPECT_EQ(byScript, 1) << row.what;
        }
        EXPECT_EQ(device->downloadInProgress.load(), 0) << row.what;
        EXPECT_EQ(device->scriptDownloadInProgress.load(), 0) << row.what;
        CloseProjectScript();
    }
    window->TargetHaltedTimer()->stop();
    device->halted = 0;
    device->connected = 0;
    LogSetConsoleSink(nullptr);
    UnloadNoticesPlugin();
}

// A started instruction trace without a program image and without code read
// into the instruction cache is told once in a box; never over another box.
TEST_F(MainWindowBehaviourTest, TraceStartedWithoutInstructionCacheIsTold) {
    INSTINFO_FreeCache();
    SNAP_SetMemItems(0, nullptr);
    CMessageBox::ResetTimeouts();
    QString title, text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->MessageLabel()->text();
        EXPECT_TRUE(box->DoNotShowAgainBox()->isVisibleTo(box)) << "do not show again, for ever";
        box->ButtonBox()->button(QDialogButtonBox::Ok)->click();
    });
    Listener()->OnDeviceStartInstTraceDone();
    EXPECT_EQ(title.trimmed(), "Instruction Cache not Initialized");
    EXPECT_TRUE(text.contains("Debug.ReadIntoInstCache")) << text.toStdString();
    EXPECT_FALSE(g_MessageBoxOpen);
    // Under another box, unattended, or with a program image: nothing opens.
    g_MessageBoxOpen = true;
    Listener()->OnDeviceStartInstTraceDone();
    g_MessageBoxOpen = false;
    Unattended::SetUnattended(true);
    Listener()->OnDeviceStartInstTraceDone();
    EXPECT_EQ(LogLinesWith("Instruction Cache not Initialized"), 1) << "the unattended answer is logged";
    Unattended::SetUnattended(false);
    const uint8_t code[4] = {0x00, 0xBF, 0x00, 0xBF};
    SNAP_StoreMemData(0x0800'0000, sizeof code, code);
    Listener()->OnDeviceStartInstTraceDone();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    SNAP_SetMemItems(0, nullptr);
    // An open program file: its code fills the cache once the start-up completes.
    CDeviceEventWorker::SetProgramFileOpen(true);
    Listener()->OnDeviceStartInstTraceDone();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    CDeviceEventWorker::SetProgramFileOpen(false);
}

// Saving the project file in the source window asks whether to read the
// project again (the source window's signal reaches the main window); without a
// person, or for a command from a script, the box is logged and answered No.
TEST_F(MainWindowBehaviourTest, SavedProjectFileAsksToReloadTheProject) {
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("saved.hdebug"));
    const QString other = dir.filePath(QStringLiteral("notes.txt"));
    for (const QString& path : {project, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("void OnProjectLoad (void) {\n}\n");
    }
    SetProjectScriptPath(project);
    window->UpdateActionStates();  // as a project's opening does
    ASSERT_TRUE(RunActionEx(ID_FILE_OPEN_PROJECT_IN_EDITOR).ok);
    auto* source = qobject_cast<CSourceWindow*>(window->SourceWindow());
    ASSERT_NE(source, nullptr);
    source->Open(other);
    EXPECT_EQ(source->GetFileCount(), 2u);
    enum Mode { kClicked, kUnattended, kFromScript, kUnderAnotherBox };
    const struct {
        const char* what;
        QString saved;
        Mode mode;
        QDialogButtonBox::StandardButton button;  // clicked when the box shows
        bool asked, reopened;
        int logged;  // lines naming the box
    } cases[] = {
        {"No keeps it", project, kClicked, QDialogButtonBox::No, true, false, 0},
        {"another file asks nothing", other, kClicked, QDialogButtonBox::Yes, false, false, 0},
        {"unattended: logged, No", project, kUnattended, QDialogButtonBox::Yes, false, false, 1},
        {"a script's File.SaveAs: logged, No", project, kFromScript, QDialogButtonBox::Yes, false, false, 1},
        {"over another box nothing is asked", project, kUnderAnotherBox, QDialogButtonBox::Yes, false, false, 0},
        // Last: the project is opened again.
        {"Yes reads the project again", project, kClicked, QDialogButtonBox::Yes, true, true, 0},
    };
    for (const auto& c : cases) {
        g_LogLines.clear();
        SetActionResult(ID_FILE_OPEN, 12345);
        bool asked = false;
        QString text;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            asked = true;
            text = box->windowTitle().trimmed() + QLatin1Char('|') + box->MessageLabel()->text();
            box->ButtonBox()->button(c.button)->click();
        });
        answer.start(20);
        Unattended::SetUnattended(c.mode == kUnattended);
        g_MessageBoxOpen = c.mode == kUnderAnotherBox;
        // Saved under its own name (File.Save waits for an edit).
        const QVariantList names{c.saved, c.saved};
        const ActionOutcome saved =
            c.mode == kFromScript ? ExecuteActionEx(ID_FILE_SAVE_AS, names) : RunActionEx(ID_FILE_SAVE_AS, names);
        g_MessageBoxOpen = false;
        Unattended::SetUnattended(false);
        answer.stop();
        EXPECT_TRUE(saved.ok) << c.what << " " << GetActionFailureText(ID_FILE_SAVE_AS).toStdString();
        EXPECT_EQ(asked, c.asked) << c.what;
        if (c.asked) {
            EXPECT_EQ(text, "Project File Modified|The current project file has been modified.\nDo you want to reload "
                            "the project?")
                << c.what;
        }
        // The project opens again after the save command has ended.
        const auto reopened = [] { return GetActionResult(ID_FILE_OPEN) != 12345; };
        QCoreApplication::processEvents();
        if (c.reopened) EXPECT_TRUE(QTest::qWaitFor(reopened, 10000)) << c.what;
        else EXPECT_FALSE(reopened()) << c.what;
        EXPECT_EQ(LogLinesWith("Project File Modified"), c.logged) << c.what;
        EXPECT_EQ(LogLinesWith("(answered No without asking)"), c.logged) << c.what;
    }
    CloseProjectScript();
    SetProjectScriptPath(QString());
}

// Focus into one of several memory windows makes it the one the console's
// memory commands reach and the one they act on; focus into a window that is
// no trace window ends the selection of a trace position.
TEST_F(MainWindowBehaviourTest, FocusPicksTheMemoryWindowAndEndsTheTraceSelection) {
    CWindow* first = window->GetMemoryWindow(0);
    ASSERT_NE(first, nullptr);
    CWindow* second = window->AddMultiWindow(MW_MEMORY);
    ASSERT_NE(second, nullptr);
    QSignalSpy backtrace(window, &CWindow::BacktraceSelected);
    CCommandConsole* console = CCommandConsole::Instance();
    window->OnFocusChanged(nullptr, second);
    EXPECT_EQ(window->ActiveIndex(MW_MEMORY), 1);
    EXPECT_TRUE(console->CommandListeners().contains(second));
    EXPECT_FALSE(console->CommandListeners().contains(first));
    window->OnFocusChanged(second, first);
    EXPECT_EQ(window->ActiveIndex(MW_MEMORY), 0);
    EXPECT_TRUE(console->CommandListeners().contains(first));
    EXPECT_FALSE(console->CommandListeners().contains(second));
    ASSERT_EQ(backtrace.size(), 2);
    EXPECT_EQ(backtrace.last().at(0).toLongLong(), -1);
    window->RemoveMultiWindow(MW_MEMORY, second);
}

// A trace position's PC is the stored instruction of that position (newest
// first); a position past the store or on a marker has none.
TEST_F(MainWindowBehaviourTest, TracePositionsGiveTheirStoredPC) {
    SetVar(PREF_TRACE_SYNC_WITH_CODE, 1);
    TRC_FreeStore();
    uint64_t addresses[] = {0x0800'0130, 0xFFFF'FFF0, 0x0800'0120, 0x0800'0110};
    ASSERT_EQ(TRC_AppendTrace(4, addresses, 0, nullptr, true, false, 0, nullptr), 4u);
    const struct {
        qint64 position;
        uint64_t pc;
        bool valid;
    } rows[] = {{1, 0x0800'0130, true},  {3, 0x0800'0120, true}, {2, ~0ull, false}, {4, 0x0800'0110, true},
                {5, ~0ull, false},       {-1, ~0ull, false},     {9, ~0ull, false}};
    for (const auto& r : rows) {
        window->OnBacktraceSelected(r.position);
        EXPECT_EQ(g_BacktracePC, r.pc) << r.position;
        EXPECT_EQ(g_BacktracePCValid, r.valid) << r.position;
    }
    TRC_FreeStore();
}

// The selection of an address presets the commands that show it; no address
// clears them.
TEST_F(MainWindowBehaviourTest, SelectedAddressPresetsTheShowCommands) {
    const int show[] = {183, 184, 188};  // Show.Data, Show.MemoryMap, Show.Disassembly
    window->OnInstSelected(0x0800'0100);
    for (int id : show) EXPECT_EQ(GetActionParameters(id), QStringList{"0x08000100"}) << id;
    EXPECT_TRUE(GetActionParameters(ID_SHOW_SOURCE).isEmpty()) << "no line information without a program";
    window->OnInstSelected(~0ull);
    for (int id : show) EXPECT_TRUE(GetActionParameters(id).isEmpty()) << id;
}

TEST_F(MainWindowBehaviourTest, QuickStepsReachTheAfterHaltPathOnce) {
    QSignalSpy fired(window->TargetHaltedTimer(), &QTimer::timeout);
    for (int i = 0; i < 5; ++i) Listener()->OnDeviceStepped(0x0800'0100 + 2 * i);
    EXPECT_TRUE(fired.wait(10000));
    // The timer is single-shot: idle after its one time-out, nothing more can fire.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->TargetHaltedTimer()->isActive());
    EXPECT_EQ(fired.size(), 1);
}

// The after-halt wait belongs to one halt: a resume before it ends cancels it.
TEST_F(MainWindowBehaviourTest, AResumeCancelsTheAfterHaltWait) {
    QSignalSpy fired(window->TargetHaltedTimer(), &QTimer::timeout);
    Listener()->OnDeviceStepped(0x0800'0100);
    EXPECT_TRUE(window->TargetHaltedTimer()->isActive());
    Listener()->OnDeviceResumeDone(RESUME_MODES(0));
    EXPECT_FALSE(window->TargetHaltedTimer()->isActive());
    // Stopped before its time-out: what was posted meanwhile is delivered, and it stays stopped.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->TargetHaltedTimer()->isActive());
    EXPECT_EQ(fired.size(), 0);
}

// ---- command slots ------------------------------------------------------------------------

TEST_F(MainWindowBehaviourTest, SessionAndProgramCommandsWithoutATarget) {
    const struct {
        int id;
        QStringList args;
        qint64 result;
        const char* error;  // part of the recorded error, "" for none
    } cases[] = {
        {ID_DEBUG_CONTINUE, {}, -1, "Not connected"},
        {ID_DEBUG_DISCONNECT, {}, -1, "Not connected"},
        {ID_DEBUG_DOWNLOAD, {}, -1, "Not connected"},
        {ID_EXEC_RESET, {}, -1, "Not connected"},
        {ID_DEBUG_IS_HALTED, {}, 0, ""},
        {ID_BREAK_SET_VECTOR_CATCH, {"0x3"}, 0, ""},
        {ID_BREAK_SET_VECTOR_CATCH, {"abc"}, -1, "Invalid parameter"},
        {ID_ELF_PRINT_SECTION_INFO, {"x2"}, -1, "Invalid parameter"},
        {ID_PROJ_SET_BP_TYPE, {"BP_TYPE_NONSENSE"}, -1, "Invalid parameter"},
        {ID_ELF_GET_FILE_CLASS, {}, 0, ""},
        {ID_ELF_GET_ENTRY_FUNC_PC, {}, -1, ""},
        {ID_ELF_GET_ENDIANESS, {}, 0, ""},
        {ID_SHOW_LINE, {"12a"}, -1, "Not a number"},
        {ID_SHOW_LINE, {"0x10"}, 0, ""},
        {ID_SHOW_INST_TRACE, {"next"}, -1, "Not a number"},
    };
    for (const auto& c : cases) {
        QVariantList args;
        for (const QString& a : c.args) args << a;
        const ActionOutcome outcome = RunActionEx(c.id, args);
        EXPECT_EQ(outcome.value, c.result) << c.id << " " << c.args.join(',').toStdString();
        const QString error = GetActionFailureText(c.id);
        if (*c.error) {
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.id << ": " << error.toStdString();
        }
    }
    SetVar(VAR_BREAKPOINT_TYPE, 0);
    EXPECT_EQ(RunAction(ID_PROJ_SET_BP_TYPE, "BP_TYPE_NONSENSE"), -1);
    EXPECT_EQ(Var(VAR_BREAKPOINT_TYPE), 0u) << "unchanged by a refused type";
    EXPECT_EQ(RunAction(ID_PROJ_DISABLE_SESSION_SAVE, "no such flags"), 0);
    EXPECT_EQ(Var(PREF_SESSION_SAVE_FLAGS), 0xFFFFFFFFu) << "a text that does not parse: all bits";
    EXPECT_TRUE(SYSVAR_IsAssigned(PREF_SESSION_SAVE_FLAGS));
    g_ContextSwitchSymbols.clear();
    RunAction(ID_OS_ADD_CONTEXT_SWITCH_SYMBOL, "vTaskSwitchContext");
    RunAction(ID_OS_ADD_CONTEXT_SWITCH_SYMBOL, "vTaskSwitchContext");
    EXPECT_EQ(g_ContextSwitchSymbols, (QStringList{"vTaskSwitchContext", "vTaskSwitchContext"})) << "stands twice";
}

TEST_F(MainWindowBehaviourTest, HaltIsQueuedWithoutAnyCheck) {
    CDevice* device = CDevice::GetInstance();
    std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
    EXPECT_EQ(RunAction(ID_DEBUG_HALT), 0);
    EXPECT_EQ(RunAction(ID_DEBUG_HALT), 0);
    EXPECT_EQ(QueuedJobs(HT_HALT).size(), 2u) << "queued again, connected or not";
    EXPECT_EQ(device->haltRequested.load(), 1);
    device->DropQueuedJobs();
}

// ---- system variables ---------------------------------------------------------------------

TEST_F(MainWindowBehaviourTest, SystemVariablesReachTheirCopies) {
    const struct {
        const char* variable;
        const char* value;
        int id;
        int64_t stored;
    } delays[] = {
        {"VAR_TRACE_PORT_DELAY_1", "125", VAR_TRACE_PORT_DELAY_1, 100},
        {"VAR_TRACE_PORT_DELAY_1", "-75", VAR_TRACE_PORT_DELAY_1, -50},
        {"VAR_TRACE_PORT_DELAY_1", "150", VAR_TRACE_PORT_DELAY_1, 150},
        {"VAR_TRACE_PORT_DELAY_3", "2049", VAR_TRACE_PORT_DELAY_3, 2000},
        {"VAR_TRACE_PORT_DELAY_0", "-120", VAR_TRACE_PORT_DELAY_0, -100},
    };
    for (const auto& d : delays) {
        EXPECT_EQ(RunAction(ID_EDIT_SYS_VAR, d.variable, d.value), 0) << d.value;
        EXPECT_EQ(int32_t(Var(d.id)), d.stored) << d.value;
    }
    // Connected, every delay change goes to the probe as well, rounded or not
    // (a rounded one is sent twice today: once more for the rounded store).
    {
        CDevice* device = CDevice::GetInstance();
        std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
        device->connected = 1;
        for (const char* value : {"150", "125"}) {
            EXPECT_EQ(RunAction(ID_EDIT_SYS_VAR, "VAR_TRACE_PORT_DELAY_1", value), 0) << value;
            EXPECT_GE(QueuedJobs(HT_EXEC_HOLVEX_CMD).size(), 1u) << value;
            device->DropQueuedJobs();
        }
        EXPECT_EQ(int32_t(Var(VAR_TRACE_PORT_DELAY_1)), 100);
        device->connected = 0;
    }
    // A clock of 0 is handed on as 1; the variable keeps 0.
    RunAction(ID_EDIT_SYS_VAR, "VAR_TRACE_CORE_CLOCK", "0");
    EXPECT_EQ(TRC_GetCpuClock(), 1u);
    EXPECT_EQ(Var(VAR_TRACE_CORE_CLOCK), 0u);
    RunAction(ID_EDIT_SYS_VAR, "VAR_TRACE_CORE_CLOCK", "48000000");
    EXPECT_EQ(TRC_GetCpuClock(), 48000000u);
    // Without a program file the break symbol is only stored.
    ELFW_Close();
    EXPECT_EQ(RunAction(ID_EDIT_SYS_VAR, "VAR_BREAK_AT_THIS_SYMBOL", "no_such_symbol"), 0);
    EXPECT_EQ(Var(VAR_BREAK_AT_THIS_PC), ~0ull);
}

TEST_F(MainWindowBehaviourTest, TimestampsOffLeaveOnlyTheInstructionCount) {
    const struct {
        uint64_t format, after;
        int logged;
    } cases[] = {{3, 1, 1}, {2, 1, 1}, {1, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        RunAction(ID_EDIT_SYS_VAR, "VAR_TRACE_TIMESTAMPS_ENABLED", "1");
        SetVar(PREF_TIMESTAMP_FORMAT, c.format);
        g_LogLines.clear();
        RunAction(ID_EDIT_SYS_VAR, "VAR_TRACE_TIMESTAMPS_ENABLED", "0");
        EXPECT_EQ(Var(PREF_TIMESTAMP_FORMAT), c.after) << c.format;
        EXPECT_EQ(LogLinesWith("is not supported when trace timestamps are disabled"), c.logged) << c.format;
    }
}

TEST_F(MainWindowBehaviourTest, ConnectModeButtonFollowsOnlyTheModeCommands) {
    QToolButton* button = window->ConnectPanel().buttonConnect;
    const QAction* attachHalt = window->Ui().actionDebugAttachHalt;
    EXPECT_EQ(window->OnSysVarConnectModeChanged(2), 1);
    EXPECT_EQ(button->toolTip(), attachHalt->toolTip() + " (F5)");
    EXPECT_EQ(button->statusTip(), attachHalt->statusTip());
    EXPECT_EQ(button->icon().cacheKey(), attachHalt->icon().cacheKey());
    EXPECT_EQ(Var(VAR_CONNECT_MODE), 2u);
    EXPECT_EQ(window->OnSysVarConnectModeChanged(3), 0) << "no such mode";
    EXPECT_EQ(Var(VAR_CONNECT_MODE), 2u);
    EXPECT_EQ(button->toolTip(), attachHalt->toolTip() + " (F5)");
    // Edit.SysVar stores the mode but leaves the button; Debug.SetConnectMode changes both.
    RunAction(ID_EDIT_SYS_VAR, "VAR_CONNECT_MODE", "1");
    EXPECT_EQ(Var(VAR_CONNECT_MODE), 1u);
    EXPECT_EQ(button->toolTip(), attachHalt->toolTip() + " (F5)");
    const QAction* attach = window->Ui().actionDebugAttach;
    EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Debug.SetConnectMode")), "CM_ATTACH"), 0);
    EXPECT_EQ(Var(VAR_CONNECT_MODE), 1u);
    EXPECT_EQ(button->toolTip(), attach->toolTip() + " (F5)");
    EXPECT_EQ(button->icon().cacheKey(), attach->icon().cacheKey());
}

// ---- keys ------------------------------------------------------------------------------------

TEST_F(MainWindowBehaviourTest, EscapeKeys) {
    window->show();
    QApplication::setActiveWindow(window);
    auto* edit = new QLineEdit(window);
    edit->show();
    edit->setFocus();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(window->OnKeyPressed(edit, &escape)) << "a text input keeps its Escape";
    edit->clearFocus();
    window->SourceWindow()->SetActive(false);
    g_SkipNextEscape = true;
    EXPECT_TRUE(window->OnEscapeKeyPressed()) << "swallowed once after a combo box pop-up";
    EXPECT_FALSE(g_SkipNextEscape);
    EXPECT_FALSE(window->SourceWindow()->IsActive()) << "the swallowed Escape did nothing else";
    EXPECT_TRUE(window->OnEscapeKeyPressed());
    EXPECT_TRUE(window->SourceWindow()->IsActive()) << "otherwise the source window becomes active";
    delete edit;
}

TEST_F(MainWindowBehaviourTest, ShortcutsReachTheirCommandsButNotTextInputs) {
    window->show();
    QApplication::setActiveWindow(window);
    CDevice* device = CDevice::GetInstance();
    std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
    QKeyEvent halt(QEvent::KeyPress, Qt::Key_F5, Qt::ControlModifier);  // Debug.Halt
    window->SourceWindow()->setFocus();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    SetActionAvailable(ID_DEBUG_HALT, true);  // the focus change has brought the action states up to date
    EXPECT_TRUE(window->OnKeyPressed(focus, &halt));
    EXPECT_EQ(QueuedJobs(HT_HALT).size(), 1u);
    auto* edit = new QLineEdit(window);
    edit->show();
    edit->setFocus();
    EXPECT_FALSE(window->OnKeyPressed(edit, &halt)) << "typed keys belong to the text input";
    EXPECT_EQ(QueuedJobs(HT_HALT).size(), 1u);
    delete edit;
    device->DropQueuedJobs();
}

TEST_F(MainWindowBehaviourTest, F6CyclesTheOpenWindows) {
    window->show();
    QApplication::setActiveWindow(window);
    // The open windows in the order of the docks' places (left, bottom, right).
    const QList<CWindow*> open = window->FocusOrder(true);
    ASSERT_GE(open.size(), 2);
    open[0]->setFocus();
    QKeyEvent f6(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
    EXPECT_TRUE(window->OnKeyPressed(QApplication::focusWidget(), &f6));
    EXPECT_EQ(window->GetFocusedWindow(), open[1]);
    QKeyEvent shiftF6(QEvent::KeyPress, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(window->OnKeyPressed(QApplication::focusWidget(), &shiftF6));
    EXPECT_EQ(window->GetFocusedWindow(), open[0]);
}

// ---- closing ---------------------------------------------------------------------------------

// A file dragged onto the main window: a drag that carries files is accepted,
// one without is not, and the drop opens the first file (a project here).
TEST_F(MainWindowBehaviourTest, FileDroppedOnTheMainWindowOpens) {
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("dropped.hdebug"));
    {
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("void OnProjectLoad (void) {\n}\n");
    }
    window->show();
    Unattended::SetUnattended(true);  // the opened project's load notes wait for nobody
    const QPoint at = window->rect().center();
    QMimeData text;
    text.setText(QStringLiteral("no file"));
    QDragEnterEvent plain(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    plain.ignore();
    QApplication::sendEvent(window, &plain);
    EXPECT_FALSE(plain.isAccepted()) << "no file, no drop";

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(project), QUrl::fromLocalFile(dir.filePath(QStringLiteral("other.hdebug")))});
    QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QSignalSpy opened(CProject::Instance(), &CProject::Opened);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    EXPECT_TRUE(opened.wait(10000) || opened.count() > 0);
    Unattended::SetUnattended(false);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().toString(), project);
}

// Closing the project (a new one replaces it) forgets the program code the
// instruction cache holds.
TEST_F(MainWindowBehaviourTest, ClosingTheProjectFreesTheInstructionCache) {
    QTemporaryDir dir;
    ASSERT_EQ(CProject::Instance()->SaveAs(dir.filePath(QStringLiteral("closing.hdebug"))), 0);
    INSTINFO_AddRange(0x08000000, 0x100);  // as a read of the program's code lists it
    ASSERT_FALSE(INSTINFO_AddedRanges().empty());
    ASSERT_EQ(RunAction(ID_FILE_NEW_PROJECT), 0);
    EXPECT_TRUE(INSTINFO_AddedRanges().empty());
    EXPECT_FALSE(INSTINFO_CacheExists());
}

TEST_F(MainWindowBehaviourTest, CloseWithoutAConnectionIsAccepted) {
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(g_MainWindowClosing);
    EXPECT_EQ(window->CallScriptEventHandler(14), -1) << "no script event once the window closes";
    EXPECT_EQ(LogLinesWith("Not executing script function: AfterTargetHalt"), 1);
}

// A monitored program that ended just before the window closes: the notice of
// its end, already queued for the window, comes after the window has deleted
// the task and must find nothing to do.
TEST_F(MainWindowBehaviourTest, AProgramsEndQueuedBeforeTheCloseIsHarmless) {
    window->show();
    ASSERT_EQ(RunAction(ID_PROCESS_EXEC_MONITOR, "/bin/true", "", "0", "1"), 0);
    ASSERT_EQ(window->Tasks().size(), 1);
    CExternalTask* task = window->Tasks().first();
    // The task hands itself back to this thread as it reports its end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (task->thread() != QThread::currentThread() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(task->thread(), QThread::currentThread());
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->Tasks().isEmpty());
    // The queued notice arrives (and, before, used the deleted task); it leaves no trace
    // when it finds nothing, so only a moment of events tells.
    QTest::qWait(200);
}

TEST_F(MainWindowBehaviourTest, CloseWithAConnectionStopsTheSessionFirst) {
    window->show();
    CDevice* device = CDevice::GetInstance();
    std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
    device->connected = 1;
    // Answered No: the window and the session stay.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->ButtonBox()->button(QDialogButtonBox::No)->click();
    });
    EXPECT_FALSE(window->close());
    EXPECT_EQ(window->AfterDisconnectAction(), AFTER_DISCONNECT_NONE);
    EXPECT_TRUE(QueuedJobs(HT_DISCONNECT).empty());
    // Unattended (or File.Exit from a script): the session stops, then the window closes.
    Unattended::SetUnattended(true);
    EXPECT_FALSE(window->close());
    EXPECT_EQ(window->AfterDisconnectAction(), AFTER_DISCONNECT_CLOSE);
    EXPECT_EQ(QueuedJobs(HT_DISCONNECT).size(), 1u);
    EXPECT_EQ(LogLinesWith("Close this Session?"), 1) << "the question is logged";
    EXPECT_FALSE(g_MainWindowClosing);
    device->DropQueuedJobs();
    device->connected = 0;
    Listener()->OnDeviceDisconnectDone();
    EXPECT_TRUE(g_MainWindowClosing) << "the disconnect closed the window";
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowBehaviourTest, LostConnectionUnattendedStopsTheSession) {
    CDevice* device = CDevice::GetInstance();
    std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
    device->connected = 1;
    // While another box is open the question waits for it.
    g_MessageBoxOpen = true;
    ClearDeferredCalls();
    window->OnDeviceConnectionLostSignalled();
    EXPECT_EQ(DeferredCallCount(), 1);
    g_MessageBoxOpen = false;
    ClearDeferredCalls();
    Unattended::SetUnattended(true);
    window->OnDeviceConnectionLostSignalled();
    EXPECT_EQ(QueuedJobs(HT_DISCONNECT).size(), 1u) << "nobody to ask: the session stops";
    EXPECT_EQ(LogLinesWith("Abort Debug Session?"), 1);
    EXPECT_GE(LogLinesWith("Connection to target device lost"), 1);
    device->DropQueuedJobs();
}

TEST(LogFileTrim, KeepsTheNewestBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kelvo.log");
    QByteArray text;
    for (int i = 0; i < 200; ++i) text += QByteArray::number(i).rightJustified(4, '0') + '\n';
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    EXPECT_TRUE(TrimLogFileToNewest(path, 5000, 100));
    EXPECT_EQ(QFileInfo(path).size(), 1000) << "not beyond the limit: untouched";
    EXPECT_TRUE(TrimLogFileToNewest(path, 900, 100));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text.right(100)) << "the newest part stays";
}

// ---- start-up choice -------------------------------------------------------------------------

TEST_F(MainWindowBehaviourTest, StartupOpensTheMostRecentProjectOnlyWithAPerson) {
    // The recent list keeps only existing project files.
    QTemporaryDir dir;
    const QString recent = dir.filePath(QStringLiteral("recent.hdebug"));
    {
        QFile file(recent);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("U32 ;\n");
    }
    const struct {
        bool unattended, mostRecent;
        bool opened;
    } cases[] = {{false, true, true}, {true, true, false}, {true, false, false}};
    for (const auto& c : cases) {
        CMainWindow::DeleteInstance();
        {
            CSettingsGroup settings({QStringLiteral("AppData"), QStringLiteral("MainWindow")});
            settings.SetValue(QStringLiteral("RecentProjects"), QStringList{recent});
        }
        CSettingsGroup::SaveAll();  // the new window reads its settings afresh
        window = CMainWindow::GetInstance();
        SetVar(PREF_START_WITH_MOST_RECENT_PROJ, c.mostRecent ? 1 : 0);
        Unattended::SetUnattended(c.unattended);
        SetActionResult(ID_FILE_OPEN, 12345);
        window->ChooseWhatToOpen();  // returns: no welcome screen waits under -unattended
        EXPECT_EQ(GetActionResult(ID_FILE_OPEN) != 12345, c.opened) << c.unattended << c.mostRecent;
    }
    CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("MainWindow")})
        .SetValue(QStringLiteral("RecentProjects"), QStringList{});
    CSettingsGroup::SaveAll();
}

// ---- load diagnostics --------------------------------------------------------------------------

// The main window installs what the collection reads: without a device there is no core.
TEST_F(MainWindowBehaviourTest, LoadDiagnosticsThroughTheApplication) {
    CloseProjectScript();
    CProject* project = CProject::Instance();
    project->diagMessageIds.clear();
    project->diagMessageArgs.clear();
    project->reportedDiags.clear();
    project->svdFiles = {QStringLiteral("/nonexistent/a.svd"), QStringLiteral("/nonexistent/b.svd")};
    project->diagMessageIds << 87;
    project->diagMessageArgs << QStringLiteral("/nonexistent/program.elf");
    QList<int32_t> ids;
    QStringList args;
    project->CollectLoadDiagnostics(&ids, &args);
    EXPECT_EQ(ids, (QList<int32_t>{87, 91})) << "no core: the collection ends after the device";
    EXPECT_EQ(project->CheckLoadDiagnostics(false), 1);
    EXPECT_EQ(LogLinesWith("Program file not found: /nonexistent/program.elf"), 1);
    EXPECT_EQ(project->LogLoadDiagnostics(), 0) << "each text is reported once";
    // A script error: logged once, shown again by the next check.
    ASSERT_NE(LoadProjectScript(QStringLiteral("void OnProjectLoad (void) {\n")), 0);
    EXPECT_EQ(project->ReportScriptError(), 1);
    EXPECT_EQ(project->ReportScriptError(), 0);
    project->CollectLoadDiagnostics(&ids, &args);
    EXPECT_TRUE(ids.contains(86));
    // The dialog lists every diagnostic; Cancel starts a new project and continues.
    SetVar(PREF_SHOW_PROJECT_WARNINGS_DIALOG, 1);
    int entries = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CWarningsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Project Load Diagnostics");
        entries = dialog->listBoxWarnings->count();
        dialog->buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(project->CheckLoadDiagnostics(true), 1);
    EXPECT_EQ(entries, 3);
    // Unattended: only logged, the load goes on.
    Unattended::SetUnattended(true);
    EXPECT_EQ(project->CheckLoadDiagnostics(true), 1);
    CloseProjectScript();
    project->svdFiles.clear();
    project->diagMessageIds.clear();
    project->diagMessageArgs.clear();
    project->reportedDiags.clear();
}

}  // namespace

namespace {

// ---- commands of these slots and their dialogs --------------------------------------------------

// Every command of the main window's small slots is connected: none answers "Command disabled".
TEST_F(MainWindowBehaviourTest, EveryCommandOfTheSlotsIsConnected) {
    const int ids[] = {3,   5,   8,   9,   10,  18,  19,  21,  31,  34,  35,  36,  37,  38,  39,  40,  41,
                       44,  45,  46,  47,  48,  59,  73,  74,  80,  87,  114, 115, 116, 169, 172, 177, 190,
                       192, 193, 194, 195, 196, 204, 205, 211, 212, 226, 227, 231, 255, 257, 258, 260, 269,
                       270, 271, 272, 274, 275, 276, 277, 278, 279, 280, 281, 282};
    for (int id : ids) {
        QAction* action = GetAction(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_TRUE(window->ConnectedActions().contains(action)) << id << " " << action->objectName().toStdString();
    }
}

// Every command a project script can call (the rows of the command table with a
// script function) has its action in the main window and a slot behind it.
TEST_F(MainWindowBehaviourTest, EveryScriptCommandHasItsSlot) {
    int scriptCommands = 0;
    QStringList missing;
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo& row = GetActionInfoRef(id);
        if (row.id != id || !row.apiFunction) continue;
        ++scriptCommands;
        const QString name = GetCommandName(id);
        QAction* action = GetAction(id);
        const bool connected = action && window->ConnectedActions().contains(action);
        if (!connected) missing << name;
    }
    EXPECT_EQ(scriptCommands, 242);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral("\", \"")).toStdString();
}

TEST_F(MainWindowBehaviourTest, DialogCommandsAreInTheirMenusAndRefuseWithoutAPerson) {
    const auto inMenu = [](const char* menu, QAction* action) {
        auto* m = CMainWindow::GetInstance()->findChild<QMenu*>(QLatin1String(menu));
        return m && m->actions().contains(action);
    };
    EXPECT_TRUE(inMenu("menu_Help", window->Ui().actionHelpAbout));
    EXPECT_TRUE(inMenu("menuFile", window->Ui().actionFileOpenExample));
    // From the menu the about dialog opens, modal, and closes with its button.
    QString title;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        auto* ok = dialog->findChild<QPushButton*>("buttonClose");
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    window->Ui().actionHelpAbout->trigger();
    EXPECT_EQ(title, "About Kelvo");
    // Without a person (unattended, or a command from a script) nothing modal opens: an error instead.
    for (bool scripted : {false, true}) {
        Unattended::SetUnattended(!scripted);
        std::optional<Unattended::CScriptedCommandScope> scope;
        if (scripted) scope.emplace();
        for (int id : {ID_FILE_OPEN_EXAMPLE, ID_TOOLS_DEBUG_SETTINGS, ID_TOOLS_TRACE_SETTINGS,
                       ID_TOOLS_SEMIHOST_SETTINGS, ID_TOOLS_PREFERENCES, ID_TOOLS_SYS_VARS, ID_HELP_ABOUT}) {
            EXPECT_EQ(RunAction(id), -1) << id << (scripted ? " scripted" : " unattended");
            EXPECT_TRUE(GetActionFailureText(id).contains("dialog")) << id;
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

}  // namespace
