// The first-start layout on the screens users have: the main window with no
// settings, shown on a screen of the size the build names (1600x1000 and
// 1920x1080, a test program each), demofirm on kelvo-sim
// halted in _CalcPrimes (the road of the user guide's pictures). Each default
// side dock shows its main columns whole once the windows have filled:
// Registers the Name and Value of every core register, their right edges
// inside the view and no text cut, the values those gdb-multiarch reads from
// the same kelvo-sim; Functions the Name, Address and Size of the rows in view;
// the source window keeps half the width. A side dock the user made narrow by
// a drag of its separator stays so however the windows fill, in that run and,
// saved, in the next.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QIcon>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "arm_binutils.h"
#include "call_stack.h"
#include "core_plugin.h"
#include "device.h"
#include "dock_window.h"
#include "elfw_open.h"
#include "gdb_client.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "functions_model.h"
#include "model_view_window.h"
#include "native_plugin_gate.h"
#include "project.h"
#include "registers_model.h"
#include "settings_store.h"
#include "simulator_project.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "tree_view.h"
#include "unattended_gate.h"

namespace kelvo::test {
namespace {

const std::string kElf = KELVO_DEMOFIRM_ELF;

// The screen of this program's build (one a program: the window starts on the
// primary screen), given to the offscreen platform before the application exists.
struct ScreenCase {
    int width, height;
};
const ScreenCase kScreens[] = {{KELVO_TEST_SCREEN_WIDTH, KELVO_TEST_SCREEN_HEIGHT}};

TempDir& PlatformDir() {
    static TempDir dir;
    return dir;
}
[[maybe_unused]] const bool kScreenSet = [] {
    const std::filesystem::path file = PlatformDir().path() / "screens.json";
    WriteFile(file, "{\"screens\":[{\"name\":\"kelvo-test\",\"x\":0,\"y\":0,\"width\":" +
                        std::to_string(KELVO_TEST_SCREEN_WIDTH) + ",\"height\":" + std::to_string(KELVO_TEST_SCREEN_HEIGHT) +
                        ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}\n");
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file.string()).c_str(), 1);
    return true;
}();

const char* const kCoreRegisters[] = {"R0", "R1", "R2",  "R3",  "R4",  "R5", "R6", "R7",
                                      "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC"};

/// The width a cell's text and icon take as the style lays them out: the text
/// and its margins, the icon and one margin more (the models' size hints say
/// nothing of the text).
int CellNeeds(const QTreeView* view, const QModelIndex& index) {
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QVariant font = index.data(Qt::FontRole);
    const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : view->font());
    int width = metrics.horizontalAdvance(index.data().toString()) + 2 * margin;
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.isValid() && !decoration.value<QIcon>().isNull())
        width += (view->iconSize().isValid() ? view->iconSize().width() : 16) + margin;
    return width;
}

/// What is wrong with a cell on screen: empty when its whole text shows inside the view.
std::string CellFault(const QTreeView* view, const QModelIndex& index) {
    const QRect rect = view->visualRect(index);
    const int right = view->viewport()->width();
    const std::string text = index.data().toString().toStdString();
    if (rect.isEmpty()) return "'" + text + "' is not laid out";
    if (rect.left() < 0 || rect.right() >= right)
        return "'" + text + "' spans x " + std::to_string(rect.left()) + ".." + std::to_string(rect.right()) +
               " of a view " + std::to_string(right) + " wide";
    if (CellNeeds(view, index) > rect.width())
        return "'" + text + "' needs " + std::to_string(CellNeeds(view, index)) + " px, its cell is " +
               std::to_string(rect.width());
    return {};
}

/// The view's opened rows by their name, the first of each (the core's registers come first).
std::map<std::string, QModelIndex> RowsByName(const QTreeView* view) {
    std::map<std::string, QModelIndex> rows;
    for (QModelIndex index = view->model()->index(0, 0); index.isValid(); index = view->indexBelow(index))
        rows.emplace(index.data().toString().trimmed().toStdString(), index);
    return rows;
}

/// A value cell's number: its hexadecimal digits (the digit groups stand apart by a thin space).
uint64_t ShownNumber(const QString& shown) {
    QString text = shown.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
    text.remove(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]")));
    return text.toULongLong(nullptr, 16);
}

void PrintTo(const ScreenCase& s, std::ostream* out) { *out << s.width << "x" << s.height; }

class FirstStartLayout : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
        QFile::remove(CSettingsGroup::StoreFileName());
        CSettingsGroup::ClearMap();
        Unattended::SetUnattended(true);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
        GDB_InstallHostInterface();
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    }
    void TearDown() override {
        Stop();
        Unattended::SetUnattended(false);
    }
    /// The session stopped and the window closed (it writes its layout), as at exit.
    void Stop() {
        CDevice* device = CDevice::GetInstance();
        if (window_ && device->connected.load()) {
            RunAction(ID_DEBUG_STOP);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !device->connected.load(); }, 10000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Tasks().isEmpty(); }, 10000));
        }
        if (window_) window_->close();
        HOSTIF_SetCurrentApi(&HostInterfaceApiProbe);
        if (CORE_PluginApi().Init) CORE_DeinitPlugin();
        ELFW_Close();
        CMainWindow::DeleteInstance();
        window_ = nullptr;
        CProject::Instance()->Clear();
    }
    /// The main window as kelvo starts it (shown at its own size).
    void Start(const ScreenCase& s) {
        CMainWindow::DeleteInstance();
        CSettingsGroup::ClearMap();
        screen_ = QGuiApplication::primaryScreen();
        ASSERT_NE(screen_, nullptr);
        ASSERT_EQ(screen_->size(), QSize(s.width, s.height));
        window_ = CMainWindow::GetInstance();
        QSignalSpy init(window_, &CMainWindow::InitComplete);
        window_->show();
        ASSERT_TRUE(init.wait(20000));
    }
    /// Demofirm on kelvo-sim, the session started and run to the line the guide's
    /// pictures show, a variable watched; the simulator's port.
    uint16_t HaltInCalcPrimes() {
        const uint16_t port = HaltAtTheReset();
        RunToCalcPrimes(true);
        // A watched variable: its window comes up beside Functions.
        EXPECT_EQ(RunAction(ID_WATCH_ADD, "NumPrimes"), 0);
        return port;
    }
    /// Demofirm on kelvo-sim, the session started with a reset and halt; the simulator's port.
    uint16_t HaltAtTheReset() {
        [&] { ASSERT_NO_FATAL_FAILURE(ConfigureDemofirmOnKelvoSim(kElf)); }();
        std::smatch m;
        const std::string options = CDevice::GetInstance()->Config().simAddCmd;
        EXPECT_TRUE(std::regex_search(options, m, std::regex("--port (\\d+)"))) << options;
        EXPECT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT"), 0);
        EXPECT_EQ(RunAction(ID_DEBUG_START), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Halted() && SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return IsActionAvailable(ID_DEBUG_RUN_TO); }, 10000));
        return m.empty() ? 0 : static_cast<uint16_t>(std::stoi(m[1].str()));
    }
    /// Runs to the line the guide's pictures show and waits for the device's
    /// halt there: with the event loop turning, or with the GUI thread held
    /// (the halt's report then waits for it, as behind a long piece of work).
    void RunToCalcPrimes(bool eventLoopTurns) {
        CDevice* device = CDevice::GetInstance();
        const uint64_t entry = device->ValidPC();
        EXPECT_EQ(RunAction(ID_DEBUG_RUN_TO, "demofirm.c:40"), 0);
        const auto there = [&] { return Halted() && device->ValidPC() != entry; };
        if (eventLoopTurns) {
            EXPECT_TRUE(QTest::qWaitFor(there, 30000));
            return;
        }
        // The Run To is queued once the halt's call-stack walk has given the return
        // address it stops at too: the GUI thread is held from there on.
        EXPECT_TRUE(QTest::qWaitFor([] { return !CCallStack::ActionWaitsForReturnAddress(); }, 10000));
        QElapsedTimer clock;
        clock.start();
        while (!there() && clock.elapsed() < 30000) std::this_thread::yield();
        EXPECT_TRUE(there());
    }
    static bool Halted() {
        CDevice* device = CDevice::GetInstance();
        return device->connected.load() && device->halted.load() && !device->srcStepInProgress.load() &&
               device->ValidPC() != kNone64;
    }
    /// Every core register has a row with a value in the Registers window.
    static bool CoreRegisterValuesShown(const QTreeView* registers) {
        const QRegularExpression hexDigit(QStringLiteral("[0-9A-Fa-f]"));
        const std::map<std::string, QModelIndex> rows = RowsByName(registers);
        for (const char* name : kCoreRegisters) {
            const auto row = rows.find(name);
            if (row == rows.end()) return false;
            if (!row->second.siblingAtColumn(CRegistersDataModel::kColValue).data().toString().contains(hexDigit)) return false;
        }
        return true;
    }
    /// The registers as gdb reads them from the same halted simulator (its
    /// connection makes the windows read them again), by gdb's names.
    static std::map<std::string, uint64_t> GdbRegisters(uint16_t simPort) {
        std::map<std::string, uint64_t> gdb;
        const std::string out = GdbBatch(kElf, simPort, {"info registers", "echo kelvo-done\\n"}, "kelvo-done");
        const std::regex line("^(\\w+)\\s+0x([0-9a-f]+)");
        for (const std::string& l : SplitLines(out)) {
            std::smatch m;
            if (std::regex_search(l, m, line)) gdb[m[1].str()] = std::stoull(m[2].str(), nullptr, 16);
        }
        EXPECT_EQ(gdb.count("pc"), 1u) << out;
        return gdb;
    }
    /// The core registers shown are the ones gdb reads.
    static void ExpectCoreRegistersAsGdbReadsThem(const QTreeView* registers, uint16_t simPort) {
        std::map<std::string, QString> shown;
        for (const auto& [name, row] : RowsByName(registers))
            shown[name] = row.siblingAtColumn(CRegistersDataModel::kColValue).data().toString();
        const std::map<std::string, uint64_t> gdb = GdbRegisters(simPort);
        for (const char* name : kCoreRegisters) {
            SCOPED_TRACE(name);
            std::string gdbName = name;
            std::transform(gdbName.begin(), gdbName.end(), gdbName.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            ASSERT_EQ(gdb.count(gdbName), 1u);
            ASSERT_EQ(shown.count(name), 1u);
            EXPECT_EQ(ShownNumber(shown.at(name)), gdb.at(gdbName)) << "shown '" << shown.at(name).toStdString() << "'";
        }
    }
    CDockWindow* Dock(const char* name) const { return window_->findChild<CDockWindow*>(QLatin1String(name)); }
    static QTreeView* ViewOf(CDockWindow* dock) {
        auto* table = dock ? qobject_cast<CModelViewWindow*>(dock->widget()) : nullptr;
        return table ? table->GetView() : nullptr;
    }
    CMainWindow* window_ = nullptr;
    QScreen* screen_ = nullptr;
};

TEST_P(FirstStartLayout, SideDocksShowTheirMainColumnsWhole) {
    const ScreenCase& s = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(s));
    QTRY_COMPARE_WITH_TIMEOUT(window_->frameGeometry(), screen_->availableGeometry(), 5000);
    const uint16_t simPort = HaltInCalcPrimes();
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(simPort, 0);

    QTreeView* registers = ViewOf(Dock("Registers 1"));
    QTreeView* functions = ViewOf(Dock("Functions"));
    ASSERT_NE(registers, nullptr);
    ASSERT_NE(functions, nullptr);
    // The windows read at the halt (a value not read yet shows dashes), a row of each core register.
    EXPECT_EQ(RunAction(ID_WINDOW_WAIT_FOR_UPDATE, "10000"), 0);
    const auto valuesShown = [&] { return CoreRegisterValuesShown(registers) && functions->model()->rowCount() > 0; };
    ASSERT_TRUE(QTest::qWaitFor(valuesShown, 20000)) << "the core registers' rows with values";

    // What does not show whole: the core registers' Name and Value, every
    // function row in view's Name, Address and Size; and a source window of
    // less than half the width. The columns fit in one turn of the event loop,
    // the sides follow in the next: on a loaded machine that may take a while.
    const auto faults = [&] {
        std::vector<std::string> found;
        const std::map<std::string, QModelIndex> rows = RowsByName(registers);
        for (const char* name : kCoreRegisters) {
            const QModelIndex row = rows.at(name);
            for (const QModelIndex& cell : {row, row.siblingAtColumn(CRegistersDataModel::kColValue)})
                if (const std::string fault = CellFault(registers, cell); !fault.empty()) found.push_back(name + (": " + fault));
        }
        int checked = 0;
        for (QModelIndex row = functions->indexAt(QPoint(1, 1)); row.isValid(); row = functions->indexBelow(row), ++checked) {
            if (functions->visualRect(row).bottom() >= functions->viewport()->height()) break;
            for (int column : {CFunctionsDataModel::kColName, CFunctionsDataModel::kColAddress, CFunctionsDataModel::kColSize})
                if (const std::string fault = CellFault(functions, row.siblingAtColumn(column)); !fault.empty())
                    found.push_back("function " + row.data().toString().toStdString() + ": " + fault);
        }
        if (checked < 10) found.push_back("only " + std::to_string(checked) + " function rows in view");
        if (window_->centralWidget()->width() < window_->width() / 2)
            found.push_back("source window " + std::to_string(window_->centralWidget()->width()) + " of " +
                            std::to_string(window_->width()));
        return found;
    };
    QTest::qWaitFor([&] { return faults().empty(); }, 10000);
    for (const std::string& fault : faults()) ADD_FAILURE() << fault;

    ExpectCoreRegistersAsGdbReadsThem(registers, simPort);
}

// Two halts close together, the second reached while the GUI thread was held
// (its report still on its way when the script's wait for the windows starts):
// the wait delivers that halt, and the Registers window shows its registers as
// gdb reads them from the same halted simulator, not the reset's before it.
TEST_P(FirstStartLayout, AWaitForTheWindowsRightAfterAHaltShowsThatHalt) {
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    const uint16_t simPort = HaltAtTheReset();
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(simPort, 0);
    QTreeView* registers = ViewOf(Dock("Registers 1"));
    ASSERT_NE(registers, nullptr);
    EXPECT_EQ(RunAction(ID_WINDOW_WAIT_FOR_UPDATE, "10000"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CoreRegisterValuesShown(registers); }, 20000)) << "the reset's registers";

    RunToCalcPrimes(false);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(RunAction(ID_WINDOW_WAIT_FOR_UPDATE, "10000"), 0);
    // The Call Stack window's walk is an update the wait waits for: frame 0 is the halt's.
    const std::vector<CCallFrame>& frames = CCallStack::GetInstance()->frames;
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().PC, GdbRegisters(simPort)["pc"]) << "the call stack's frame 0";
    ASSERT_TRUE(QTest::qWaitFor([&] { return CoreRegisterValuesShown(registers); }, 20000)) << "the run-to's registers";
    ExpectCoreRegistersAsGdbReadsThem(registers, simPort);
}

// The user narrows the right-hand dock at a first start (a drag of its
// separator): the windows filling on the session's halt leave it so, and the
// next run brings that width back and leaves it too.
TEST_P(FirstStartLayout, TheWidthTheUserGaveADockStays) {
    const ScreenCase& s = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(s));
    QTRY_COMPARE_WITH_TIMEOUT(window_->frameGeometry(), screen_->availableGeometry(), 5000);
    CDockWindow* dock = Dock("Registers 1");
    ASSERT_NE(dock, nullptr);
    QTest::qWait(200);
    const int before = dock->width();
    // The separator lies between the source window's right edge and the dock's left one.
    const int x = (window_->centralWidget()->geometry().right() + dock->geometry().left()) / 2;
    const QPoint press(x, dock->geometry().center().y());
    // (The window moves a separator at its next timer turn: a pause after each move.)
    QTest::mousePress(window_, Qt::LeftButton, {}, press);
    for (int dx = 10; dx <= 80; dx += 10) {
        QTest::mouseMove(window_, press + QPoint(dx, 0));
        QTest::qWait(20);
    }
    QTest::mouseRelease(window_, Qt::LeftButton, {}, press + QPoint(80, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock->width() <= before - 60; }, 5000))
        << dock->width() << " from " << before << ", pressed at " << x << " between "
        << window_->centralWidget()->geometry().right() << " and " << dock->geometry().left();
    const int narrowed = dock->width();

    for (const char* run : {"the run the user narrowed it in", "the next run"}) {
        SCOPED_TRACE(run);
        if (!window_) {
            ASSERT_NO_FATAL_FAILURE(Start(s));
            dock = Dock("Registers 1");
            ASSERT_NE(dock, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return dock->width() == narrowed; }, 5000))
                << dock->width() << ", saved " << narrowed;
        }
        HaltInCalcPrimes();
        ASSERT_FALSE(HasFailure());
        QTreeView* registers = ViewOf(dock);
        ASSERT_NE(registers, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return RowsByName(registers).count("PC") != 0; }, 20000));
        // The windows have filled, and the layout they asked for has run.
        EXPECT_EQ(RunAction(ID_WINDOW_WAIT_FOR_UPDATE, "20000"), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(dock->width(), narrowed);
        QTimer* capture = window_->Timers()[2];
        EXPECT_TRUE(QTest::qWaitFor([&] { return !capture->isActive(); }, 10000)) << "the layout captured";
        Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstStartLayout, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return "Screen" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace kelvo::test
