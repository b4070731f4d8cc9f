// Points kept in the user file across a restart of Kelvo: the project's
// settings made through the commands (Kelvo starts kelvo-sim itself), the
// program opened, the session started with download and reset. After the
// restart the user file brings the points back and the same ones reach the
// target: the device lists them and demofirm halts at the enabled line, never
// at the disabled one it passes first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include "action_ids.h"
#include "action_invocation.h"
#include "arm_binutils.h"
#include "bp_locations.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "console_window.h"
#include "core_plugin.h"
#include "demofirm_lines.h"
#include "device.h"
#include "device_test_util.h"
#include "dock_window.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "gdb_client.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "native_plugin_gate.h"
#include "simulator_project.h"
#include "symbol_services.h"
#include "table_header.h"
#include "sysvar.h"
#include "vector_catch_model.h"

namespace kelvo::test {
namespace {

// kelvo-sim keeps no debug registers of its own (its core answers no DEMCR):
// the project gives them to it as memory, so that gdb-multiarch reads there
// what Kelvo wrote.
constexpr char kDebugRegistersAsMemory[] = "RW,E000EDF0,10";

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
        APP_InstallSymbolServices();  // as the application's start-up does: conditions read the target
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
        ASSERT_NO_FATAL_FAILURE(ConfigureDemofirmOnKelvoSim(DEMOFIRM_ELF, moreMemory_));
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
        dev_->ClearAllTracepoints();
    }
    QString UserFilePath() const { return QString::fromStdString((dir_ / "demofirm.user").string()); }
    /// Writes the user file as Kelvo does; its text.
    std::string SaveUserFile() {
        EXPECT_EQ(main_->SaveUserFile(UserFilePath()), 0);
        return ReadFile(dir_ / "demofirm.user");
    }
    /// Kelvo ends and starts again (the simulator with it) and reads the user file.
    void RestartWithTheUserFile() {
        Quit();
        ASSERT_TRUE(dev_->CopyBPList().empty());
        StartKelvo();
        ASSERT_NE(window_, nullptr);
        main_->LoadUserFile(UserFilePath());
        ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    }
    /// The start-up's own stop (the run to main) is cleared after its halt.
    bool HiddenBreakpointSet() const {
        for (const BP& b : dev_->CopyBPList())
            if (b.State == BP_STATE_HIDDEN) return true;
        return false;
    }
    /// The GDB port of the simulator Kelvo started.
    uint16_t SimPort() const {
        std::smatch port;
        const std::string options = dev_->Config().simAddCmd;
        EXPECT_TRUE(std::regex_search(options, port, std::regex("--port (\\d+)"))) << options;
        return port.empty() ? 0 : uint16_t(std::stoi(port[1].str()));
    }
    /// DEMCR of the running simulator as gdb-multiarch reads it.
    uint32_t GdbDemcr() const {
        const std::string out = GdbBatch(DEMOFIRM_ELF, SimPort(), {"x/wx 0xE000EDFC"}, "0xe000edfc:");
        std::smatch m;
        EXPECT_TRUE(std::regex_search(out, m, std::regex("0xe000edfc:\\s+0x([0-9a-f]+)"))) << out;
        return m.empty() ? ~0u : uint32_t(std::stoul(m[1].str(), nullptr, 16));
    }
    /// The device's entries with their host-check flags.
    std::set<std::pair<uint64_t, bool>> HostChecks() const {
        std::set<std::pair<uint64_t, bool>> entries;
        for (const BP& b : dev_->CopyBPList()) entries.insert({b.Addr, b.HostCheck != 0});
        return entries;
    }
    std::set<std::pair<uint64_t, uint32_t>> DeviceEntries() const {
        std::set<std::pair<uint64_t, uint32_t>> entries;
        for (const BP& b : dev_->CopyBPList()) entries.insert({b.Addr, b.State});
        return entries;
    }

    TempDir dir_;
    QString moreMemory_;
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

    const std::string saved = SaveUserFile();
    ASSERT_NE(saved.find("Breakpoint="), std::string::npos) << saved;

    ASSERT_NO_FATAL_FAILURE(RestartWithTheUserFile());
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

// The extras of a source and an address breakpoint and the vector-catch mask
// come back from the user file, reach the new simulator after its connection
// and download, and act there: the condition and the skip count decide the
// halts, the mask is in DEMCR.
TEST_F(BreakpointsAfterARestart, ExtrasAndTheVectorCatchMaskComeBackAndAreSetAgain) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    moreMemory_ = QString::fromLatin1(kDebugRegistersAsMemory);
    StartKelvo();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(StartSession());
    const QString lineText = QStringLiteral("demofirm.c:%1").arg(LineOf("NumPrimes++;"));
    const CSrcLoc counted = BpParseSrcLocText(lineText);
    const U64 entry = CBreakpointWindow::EvalAddressExpression(QStringLiteral("_CalcPrimes")) & ~1ull;
    ASSERT_TRUE(counted.IsValid());
    ASSERT_NE(entry, kNone64);
    // The window is open, as where a user ticks the catches: its state line is saved.
    ASSERT_EQ(RunAction(ID_WINDOW_SHOW_BREAKPOINTS), 0);
    window_->SetBreakpointOnSrcLoc(counted, BP_STATE_ON, BP_TYPE_ANY);
    window_->SetBreakpointOnAddr(entry, BP_STATE_ON, BP_TYPE_ANY);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    // The commands the properties dialog runs; a comma and quotes in a message.
    const QString message = QStringLiteral("primes, \"five\"");
    ASSERT_EQ(RunAction(ID_BREAK_EDIT, lineText, "NumPrimes == 5", "0", "0", "", message, ""), 0);
    ASSERT_EQ(RunAction(ID_BREAK_SET_COMMAND, lineText, "OnFive"), 0);
    ASSERT_EQ(RunAction(ID_BREAK_EDIT, BpFullAddrText(entry), "", "0", "1", "", "", ""), 0);
    // Rows 0 and 7, core reset and hard fault: DEMCR bits 0 and 10.
    ASSERT_EQ(RunAction(ID_BREAK_SET_VECTOR_CATCH, "129"), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CVectorCatchDataModel::CurrentMask() == 129; }, 10000));
    EXPECT_EQ(GdbDemcr(), 0x401u);
    const auto checks = HostChecks();

    const std::string saved = SaveUserFile();
    EXPECT_NE(saved.find("VectorCatchIndexMask=129"), std::string::npos) << saved;

    ASSERT_NO_FATAL_FAILURE(RestartWithTheUserFile());
    const CBreakpoint line = window_->GetBreakpointAtSrcLoc(counted);
    EXPECT_EQ(line.Condition, QStringLiteral("NumPrimes == 5"));
    EXPECT_EQ(line.ConsoleMsg, message);
    EXPECT_EQ(line.ScriptCallback, QStringLiteral("OnFive"));
    EXPECT_EQ(window_->BreakpointsModel()->GetBreakpointAtAddr(entry).SkipCount, 1u);

    HaltRecorder halts;
    ASSERT_TRUE(StartSession());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !HiddenBreakpointSet() && dev_->halted.load() && !dev_->running.load() &&
                   IsActionAvailable(ID_DEBUG_CONTINUE) && CBreakpointWindow::PendingJobCount() == 0;
        },
        30000));
    EXPECT_TRUE(QTest::qWaitFor([] { return CVectorCatchDataModel::CurrentMask() == 129; }, 10000))
        << "mask in force " << CVectorCatchDataModel::CurrentMask();
    EXPECT_EQ(GdbDemcr(), 0x401u) << "the new simulator's DEMCR";
    EXPECT_EQ(HostChecks(), checks);
    for (const U64 a : CBreakpointWindow::GetLineStartAddrs(counted)) EXPECT_TRUE(checks.count({a, true})) << std::hex << a;
    EXPECT_TRUE(checks.count({entry, true}));

    // The run from main: the entry's first hit is skipped, the line stops when
    // NumPrimes is 5 and prints its message; the entry stops on its second hit.
    CConsoleWindow* console = CConsoleWindow::Instance();
    ASSERT_NE(console, nullptr);
    const qsizetype before = console->GetText().size();
    PumpFor(200);
    halts.halts.clear();
    ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !halts.halts.empty(); }, 60000));
    EXPECT_TRUE(CBreakpointWindow::GetLineStartAddrs(counted).contains(halts.halts.front().pc))
        << std::hex << halts.halts.front().pc;
    const std::string value = GdbBatch(DEMOFIRM_ELF, SimPort(), {"print NumPrimes"}, "$1");
    EXPECT_NE(value.find("$1 = 5"), std::string::npos) << value;
    EXPECT_TRUE(QTest::qWaitFor([&] { return console->GetText().mid(before).contains(message); }, 10000))
        << console->GetText().mid(before).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsActionAvailable(ID_DEBUG_CONTINUE); }, 30000));
    PumpFor(200);
    halts.halts.clear();
    ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !halts.halts.empty(); }, 60000));
    EXPECT_EQ(halts.halts.front().pc, entry);
}

// Another program opened while the list was never shown: the points of the
// program before go at that moment, and the ones set afterwards stay when the
// window is shown for the first time (and the target halts at them, where
// gdb-multiarch's breakpoint on the line lies).
TEST_F(BreakpointsAfterARestart, PointsSetAfterAnotherProgramStayAtTheWindowsFirstShowing) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    StartKelvo();
    ASSERT_NE(window_, nullptr);
    const CSrcLoc before = BpParseSrcLocText(QStringLiteral("demofirm.c:%1").arg(LineOf("j += 2 * i;")));
    ASSERT_TRUE(before.IsValid());
    window_->SetBreakpointOnSrcLoc(before, BP_STATE_ON, BP_TYPE_ANY);
    // The list is closed, as a user has it before showing it with Shift+Alt+B.
    if (CDockWindow* dock = window_->GetDock()) dock->close();
    PumpFor(100);
    ASSERT_FALSE(window_->IsVisible());
    // The same program from another folder is another program.
    const auto copy = dir_ / "copy" / "demofirm.elf";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(DEMOFIRM_ELF, copy);
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(copy.string())), 0);
    EXPECT_FALSE(window_->GetBreakpointAtSrcLoc(before).IsValid()) << "the point of the program before";
    // And back: the window has seen a program before this one.
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(DEMOFIRM_ELF)), 0);

    ASSERT_TRUE(StartSession());
    const int line = LineOf("NumPrimes++;");
    const QString lineText = QStringLiteral("demofirm.c:%1").arg(line);
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, lineText), 0) << GetActionFailureText(ID_BREAK_SET_ON_SRC).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    const auto entries = DeviceEntries();
    ASSERT_FALSE(entries.empty());

    ASSERT_EQ(RunAction(ID_WINDOW_SHOW_BREAKPOINTS), 0);
    PumpFor(300);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    const CSrcLoc at = BpParseSrcLocText(lineText);
    EXPECT_EQ(window_->GetBreakpointAtSrcLoc(at).State, uint32_t(BP_STATE_ON));
    EXPECT_EQ(window_->BreakpointsModel()->rowCount(), 1);
    EXPECT_EQ(DeviceEntries(), entries);

    ASSERT_TRUE(QTest::qWaitFor([&] { return IsActionAvailable(ID_DEBUG_CONTINUE) && !HiddenBreakpointSet(); }, 30000));
    HaltRecorder halts;
    PumpFor(200);
    ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !halts.halts.empty(); }, 30000)) << "ran past the point";
    EXPECT_TRUE(GdbBreakAddrs(DEMOFIRM_ELF, line).count(halts.halts.front().pc)) << std::hex << halts.halts.front().pc;
}

// Shown on the main window, a right click on the vector-catch pane's header opens
// the pane's menu with "Clear All Vector Catches"; its entry clears the catch the
// pane's check box set.
TEST_F(BreakpointsAfterARestart, TheVectorCatchHeadersMenuClearsTheCatches) {
    StartKelvo();
    ASSERT_NE(window_, nullptr);
    main_->show();
    ASSERT_EQ(RunAction(ID_WINDOW_SHOW_BREAKPOINTS), 0);
    QTreeView* pane = window_->VectorCatchView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->IsVectorCatchPaneVisible() && pane->isVisible(); }, 5000));
    CVectorCatchDataModel* model = window_->VectorCatchModel();
    ASSERT_GT(model->rowCount(), 0);
    // A click on the first catch's check box sets it.
    const QModelIndex first = model->index(0, 0);
    pane->scrollTo(first);
    const QRect cell = pane->visualRect(first);
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + cell.height() / 2, cell.center().y()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->index(0, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked; }, 5000))
        << "the click set no catch";
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));

    // The window system hands a click on the header to its viewport.
    QWidget* header = pane->header()->viewport();
    const QPoint at = header->rect().center();
    QStringList entries;
    bool driven = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || driven) return;
        driven = true;
        poll.stop();
        QAction* clearAll = nullptr;
        for (QAction* a : menu->actions()) {
            entries << a->text();
            if (a->text() == QLatin1String("Clear All Vector Catches")) clearAll = a;
        }
        if (!clearAll) {
            menu->close();
            return;
        }
        // The clear's confirmation: Yes, once it is up.
        auto* confirm = new QTimer(menu);
        confirm->setInterval(20);
        QObject::connect(confirm, &QTimer::timeout, [confirm] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            confirm->stop();
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->text().remove(u'&') == QLatin1String("Yes")) return b->click();
            ADD_FAILURE() << "no Yes in the confirmation";
        });
        confirm->start();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(clearAll).center());
    });
    poll.start();
    QTest::mousePress(header, Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, header->mapToGlobal(at));
    QApplication::sendEvent(header, &request);
    QTest::mouseRelease(header, Qt::RightButton, {}, at);
    poll.stop();
    ASSERT_TRUE(driven) << "no menu on the vector-catch header";
    EXPECT_TRUE(entries.contains(QStringLiteral("Clear All Vector Catches"))) << entries.join(u'|').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->index(0, 0).data(Qt::CheckStateRole).toInt() == Qt::Unchecked; }, 5000));
}

// The list and the vector-catch pane keep their column layouts apart in the
// user file: after a restart each has its own widths again.
TEST_F(BreakpointsAfterARestart, TheListAndTheVectorCatchPaneKeepTheirOwnColumns) {
    StartKelvo();
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(RunAction(ID_WINDOW_SHOW_BREAKPOINTS), 0);
    PumpFor(200);
    CTableHeader* list = window_->GetHeader();
    ASSERT_NE(list, nullptr);
    CTableHeader* catches = nullptr;
    for (CTableHeader* h : window_->findChildren<CTableHeader*>())
        if (h != list) catches = h;
    ASSERT_NE(catches, nullptr);
    list->resizeSection(0, 137);
    catches->resizeSection(0, 61);
    catches->resizeSection(1, 233);
    const QList<int> listWidths = {list->sectionSize(0)};
    const QList<int> catchWidths = {catches->sectionSize(0), catches->sectionSize(1)};

    const std::string saved = SaveUserFile();
    std::set<std::string> names;
    int lines = 0;
    for (const std::string& l : SplitLines(saved)) {
        if (l.rfind("TableHeader=", 0) != 0) continue;
        ++lines;
        names.insert(l.substr(0, l.find(',')));
    }
    EXPECT_EQ(names.size(), size_t(lines)) << saved;

    ASSERT_NO_FATAL_FAILURE(RestartWithTheUserFile());
    ASSERT_EQ(RunAction(ID_WINDOW_SHOW_BREAKPOINTS), 0);
    PumpFor(200);
    list = window_->GetHeader();
    catches = nullptr;
    for (CTableHeader* h : window_->findChildren<CTableHeader*>())
        if (h != list) catches = h;
    ASSERT_NE(catches, nullptr);
    EXPECT_EQ(QList<int>{list->sectionSize(0)}, listWidths);
    EXPECT_EQ((QList<int>{catches->sectionSize(0), catches->sectionSize(1)}), catchWidths);
    EXPECT_EQ(list->count() - list->hiddenSectionCount(), window_->BreakpointsModel()->columnCount());
    // To look at the window after the restart: KELVO_SHOT_DIR names a folder (under xvfb-run).
    if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots) {
        main_->resize(1200, 800);
        main_->show();
        PumpFor(500);
        main_->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/breakpoints_after_restart.png"));
    }
}

// A condition on a local of the sieve, set while halted in main: tested in
// the frame of each hit, it stops the first time it holds, as gdb-multiarch
// reads the variable there.
TEST_F(BreakpointsAfterARestart, AConditionOnALocalIsTestedInTheFrameOfTheHit) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    StartKelvo();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(StartSession());
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsActionAvailable(ID_DEBUG_CONTINUE) && !HiddenBreakpointSet(); }, 30000));
    const int line = LineOf("aIsPrime[j] = 0;");
    const QString lineText = QStringLiteral("demofirm.c:%1").arg(line);
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, lineText), 0) << GetActionFailureText(ID_BREAK_SET_ON_SRC).toStdString();
    ASSERT_EQ(RunAction(ID_BREAK_EDIT, lineText, "j > 500", "0", "0", "", "", ""), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    HaltRecorder halts;
    PumpFor(200);
    ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !halts.halts.empty(); }, 60000)) << "the condition never held";
    EXPECT_TRUE(GdbBreakAddrs(DEMOFIRM_ELF, line).count(halts.halts.front().pc)) << std::hex << halts.halts.front().pc;
    const std::vector<std::string> values = GdbValues(GdbBatch(DEMOFIRM_ELF, SimPort(), {"print j", "print i"}, "$2"));
    ASSERT_EQ(values.size(), 2u);
    // The first hit with j above 500: j climbs by 2 * i from i * i.
    const unsigned long j = std::stoul(values[0]), i = std::stoul(values[1]);
    EXPECT_GT(j, 500u);
    EXPECT_LE(j, 500u + 2 * i);
}

// The user file as a user or an older session left it: a condition as the last
// pair of its line keeps its closing quote, a line in double quotes counts as
// the line without them, and of two lines for one place the first one's extras
// hold while the second only fills what the first left empty.
TEST_F(BreakpointsAfterARestart, UserFileLinesGiveTheExtrasTheyHold) {
    StartKelvo();
    ASSERT_NE(window_, nullptr);
    const QString first = QStringLiteral("demofirm.c:%1").arg(LineOf("NumPrimes++;"));
    const QString second = QStringLiteral("demofirm.c:%1").arg(LineOf("aIsPrime[j] = 0;"));
    const QString quoted = QStringLiteral("demofirm.c:%1").arg(LineOf("aIsPrime[i] = 0;"));
    const U64 entry = CBreakpointWindow::EvalAddressExpression(QStringLiteral("_CalcPrimes")) & ~1ull;
    ASSERT_NE(entry, kNone64);
    const QString addr = BpFullAddrText(entry);
    // Kelvo's own line for a breakpoint with only a condition ends in its quote.
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, first), 0);
    ASSERT_EQ(RunAction(ID_BREAK_EDIT, first, "NumPrimes == 5", "0", "0", "", "", ""), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    const std::string saved = SaveUserFile();
    EXPECT_NE(saved.find("Condition=\"NumPrimes == 5\"\r\n"), std::string::npos) << saved;
    const std::string lines =
        saved + "\r\nBreakpoint=" + second.toStdString() + ", State=BP_STATE_ON, Condition=\"j > 1\", SkipCount=2\n" +
        "Breakpoint=" + second.toStdString() + ", State=BP_STATE_ON, ConsoleMsg=later, Condition=\"j > 2\"\n" +
        "Breakpoint=" + addr.toStdString() + ", State=BP_STATE_ON, Condition=\"i > 3\"\n" +
        "Breakpoint=" + addr.toStdString() + ", State=BP_STATE_ON, Condition=\"i > 4\", SkipCount=4\n" +
        "\"Breakpoint=" + quoted.toStdString() + ", State=BP_STATE_ON, Condition=\"i == 6\"\"\n" +
        "Breakpoint=demofirm.c:" + std::to_string(LineOf("NumPrimes = 0;")) + ", State=7\n" +
        "Tracepoint=" + second.toStdString() + ", State=On\n" + "Tracepoint=" + first.toStdString() + "\n";
    WriteFile(dir_ / "demofirm.user", lines);
    ASSERT_NO_FATAL_FAILURE(RestartWithTheUserFile());
    // A wrong value is reported once for its line.
    const QString console = CConsoleWindow::Instance() ? CConsoleWindow::Instance()->GetText() : QString();
    EXPECT_EQ(console.count(QStringLiteral("not a valid breakpoint state 7")), 1) << console.toStdString();

    struct Case {
        const char* what;
        CBreakpoint got;
        const char* condition;
        uint32_t skip;
        const char* console;
    };
    const Case cases[] = {
        {"condition last on its line", window_->GetBreakpointAtSrcLoc(BpParseSrcLocText(first)), "NumPrimes == 5", 0, ""},
        {"two lines for one source line", window_->GetBreakpointAtSrcLoc(BpParseSrcLocText(second)), "j > 1", 2, "later"},
        {"two lines for one address", window_->BreakpointsModel()->GetBreakpointAtAddr(entry), "i > 3", 4, ""},
        {"a line in double quotes", window_->GetBreakpointAtSrcLoc(BpParseSrcLocText(quoted)), "i == 6", 0, ""},
    };
    // A tracepoint line that is off clears its own place only.
    const U64 traced = ELFW_GetAddrBySrcLoc(BpParseSrcLocText(second));
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    const std::vector<TP> tracepoints = dev_->CopyTPList();
    ASSERT_EQ(tracepoints.size(), 1u);
    EXPECT_EQ(tracepoints.front().Addr, traced);
    for (const Case& c : cases) {
        EXPECT_TRUE(c.got.IsValid()) << c.what;
        EXPECT_EQ(c.got.Condition.toStdString(), c.condition) << c.what;
        EXPECT_EQ(c.got.SkipCount, c.skip) << c.what;
        EXPECT_EQ(c.got.ConsoleMsg.toStdString(), c.console) << c.what;
    }
}

// The same program opened again (a rebuild that changed nothing): the points
// stay as they were, an address breakpoint on its unchanged instruction too,
// though the instruction cache is filled again only after the open.
TEST_F(BreakpointsAfterARestart, TheSameProgramOpenedAgainKeepsUnchangedPointsEnabled) {
    StartKelvo();
    ASSERT_NE(window_, nullptr);
    const CSrcLoc line = BpParseSrcLocText(QStringLiteral("demofirm.c:%1").arg(LineOf("NumPrimes++;")));
    const U64 entry = CBreakpointWindow::EvalAddressExpression(QStringLiteral("_CalcPrimes")) & ~1ull;
    ASSERT_TRUE(line.IsValid());
    ASSERT_NE(entry, kNone64);
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, QStringLiteral("demofirm.c:%1").arg(line.line)), 0);
    ASSERT_EQ(RunAction(ID_BREAK_SET, BpFullAddrText(entry)), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    ASSERT_EQ(window_->BreakpointsModel()->GetBreakpointAtAddr(entry).State, uint32_t(BP_STATE_ON));
    const auto before = DeviceEntries();

    ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(DEMOFIRM_ELF)), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    EXPECT_EQ(window_->BreakpointsModel()->GetBreakpointAtAddr(entry).State, uint32_t(BP_STATE_ON));
    EXPECT_EQ(window_->GetBreakpointAtSrcLoc(line).State, uint32_t(BP_STATE_ON));
    EXPECT_EQ(DeviceEntries(), before);
}

// A rebuild that changed one line's text: opened again, that line's breakpoint is
// set disabled and the other keeps its state, though the source window still
// showed the text read before the rebuild.
TEST_F(BreakpointsAfterARestart, ARebuildSetsTheBreakpointOfAChangedLineDisabled) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_GCC));
    StartKelvo();
    ASSERT_NE(window_, nullptr);
    const std::filesystem::path source = dir_ / "rebuilt.c", elf = dir_ / "rebuilt.elf";
    const auto build = [&](const std::string& second) {
        WriteFile(source, "volatile int a;\nint main(void) {\n  a = 1;\n  " + second + "\n  for (;;) {\n  }\n}\n");
        const ToolResult r = RunTool({KELVO_PEER_ARM_GCC, "-mcpu=cortex-m4", "-mthumb", "-O0", "-g", "-nostdlib", "-nostartfiles",
                                      "-Wl,-Ttext=0x08000000", "-Wl,-e,main", source.string(), "-o", elf.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    };
    ASSERT_NO_FATAL_FAILURE(build("a = 2;"));
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(elf.string())), 0);
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(source.string())), 0);
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, QStringLiteral("rebuilt.c:3")), 0);
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, QStringLiteral("rebuilt.c:4")), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    const CSrcLoc kept = BpParseSrcLocText(QStringLiteral("rebuilt.c:3")), changed = BpParseSrcLocText(QStringLiteral("rebuilt.c:4"));
    ASSERT_EQ(window_->GetBreakpointAtSrcLoc(changed).State, uint32_t(BP_STATE_ON));

    ASSERT_NO_FATAL_FAILURE(build("a = 3;"));
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(elf.string())), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    EXPECT_EQ(window_->GetBreakpointAtSrcLoc(kept).State, uint32_t(BP_STATE_ON));
    EXPECT_EQ(window_->GetBreakpointAtSrcLoc(changed).State, uint32_t(BP_STATE_DISABLED));
    EXPECT_EQ(window_->GetBreakpointAtSrcLoc(changed).SourceText, QStringLiteral("a = 3;"));
}

}  // namespace
}  // namespace kelvo::test
