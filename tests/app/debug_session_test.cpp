// The debug session of the main window against a real kelvo-sim that Kelvo
// starts itself: the simulator settings and program file through their
// commands, Debug.Connect starting the simulator through Process.ExecMonitor,
// the download of demofirm (checked against binutils' image of the ELF), the
// reset that halts at the entry point (readelf's), the execution point shown
// where addr2line has a line for it, and Debug.Stop ending the single-run
// simulator. Also the external-program commands on their own.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <set>
#include <tuple>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QMenu>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QScrollBar>
#include <QTreeView>
#include <QListWidget>
#include <QPushButton>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "breakpoint_window.h"
#include "app_log.h"
#include "call_stack.h"
#include "callstack_window.h"
#include "disassembly_window.h"
#include "file_finder.h"
#include "side_bar.h"
#include "source_margin.h"
#include "command_console.h"
#include "model_view_window.h"
#include "settings_store.h"
#include "table_header.h"
#include "tree_view.h"
#include "console_log_lines.h"
#include "gui_thread_time.h"
#include "dock_window.h"
#include "hex_editor.h"
#include "memory_map.h"
#include "memory_usage_window.h"
#include "memory_usage_layout.h"
#include "memory_window.h"
#include "register_window.h"
#include "registers_model.h"
#include "core_debugger_ops.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "core_regs.h"
#include "device.h"
#include "device_events.h"
#include "device_core.h"
#include "device_data_manager.h"
#include "device_events.h"
#include "device_job.h"
#include "device_test_util.h"
#include "elfw_func_lookup.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "external_task.h"
#include "gdb_client.h"
#include "hostif.h"
#include "arm_binutils.h"
#include "kelvo_test_support.h"
#include "instinfo.h"
#include "itrace_blocks.h"
#include "instinfo_pending.h"
#include "snap_memitems.h"
#include "elf_program_tables.h"
#include "main_window.h"
#include "elfw_state.h"
#include "plugin_script.h"
#include "plugin_script_manager.h"
#include "project.h"
#include "qemu_target.h"
#include "load_diagnostics.h"
#include "native_plugin_gate.h"
#include "script_host.h"
#include "script_target_access.h"
#include "snapshot.h"
#include "snapshot_callbacks.h"
#include "status_bar.h"
#include "source_editor.h"
#include "source_window.h"
#include "sysvar.h"
#include "unattended_gate.h"
#include "gui_actions.h"
#include "warnings_dialog.h"

namespace kelvo::test {
namespace {

void SetSysVar(int id, uint64_t value) { SYSVAR_SetValue(SYSVAR_GetById(id), value, false); }

uint64_t ReadElfEntry(const std::string& elf) {
    const ToolResult r = RunTool({KELVO_PEER_ARM_READELF, "-h", elf});
    const size_t at = r.out.find("Entry point address:");
    return at == std::string::npos ? ~0ull : std::strtoull(r.out.c_str() + at + 20, nullptr, 16);
}

bool Addr2LineKnows(const std::string& elf, uint64_t pc) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(pc));
    const ToolResult r = RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", elf, text});
    return r.out.rfind("??", 0) != 0 && r.out.find(":?") == std::string::npos && r.out.find(":0") == std::string::npos;
}

class DebugSession : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
        window_ = CMainWindow::GetInstance();
        GDB_InstallHostInterface();
    }
    void TearDown() override {
        CDevice* device = CDevice::GetInstance();
        if (device->connected.load()) {
            RunAction(ID_DEBUG_STOP);
            QTest::qWaitFor([&] { return !device->connected.load(); }, 10000);
        }
        HOSTIF_SetCurrentApi(&HostInterfaceApiProbe);
        if (CORE_PluginApi().Init) CORE_DeinitPlugin();
        ELFW_Close();
        CMainWindow::DeleteInstance();
    }
    // The main window on screen, at the size given (else at the size it opens with).
    void ShowMainWindow(QSize size = QSize()) {
        if (size.isValid()) window_->resize(size);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
    // A debug window's dock floating on screen at the size given, at the place
    // given (else where it floats to), where a click finds it.
    void FloatOnScreen(CWindow* w, QSize size, std::optional<QPoint> at = std::nullopt) {
        ASSERT_NE(w->GetDock(), nullptr);
        w->GetDock()->setFloating(true);
        if (at)
            w->GetDock()->setGeometry(QRect(*at, size));
        else
            w->GetDock()->resize(size);
        w->GetDock()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w->GetDock()));
    }
    // The shown main window's disassembly and Call Stack windows, each floating on the
    // screen. Call under ASSERT_NO_FATAL_FAILURE.
    void FloatDisassemblyAndCallStack(CDisassemblyWindow** dasm, CCallStackWindow** stack) {
        ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
        *dasm = qobject_cast<CDisassemblyWindow*>(window_->DisassemblyWindow());
        *stack = qobject_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
        ASSERT_NE(*dasm, nullptr);
        ASSERT_NE(*stack, nullptr);
        for (CWindow* w : {static_cast<CWindow*>(*dasm), static_cast<CWindow*>(*stack)})
            ASSERT_NO_FATAL_FAILURE(FloatOnScreen(w, {700, 400}));
    }
    // The disassembly put at `address` and waited for there, so that a hand-over
    // from another window is seen to move it. Call under ASSERT_NO_FATAL_FAILURE.
    void MoveDisassemblyTo(CDisassemblyWindow* dasm, uint64_t address) {
        ASSERT_EQ(RunAction(ID_SHOW_DISASSEMBLY, QStringLiteral("0x%1").arg(address, 0, 16)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dasm->GetCursorAddr() == address; }, 3000));
    }
    // Connects to demofirm on kelvo-sim without a completion point: the halt
    // after the reset completes the start-up.
    void StartDemofirmAtItsReset(const std::string& elf) {
        QSignalSpy startup(window_, &CMainWindow::StartupComplete);
        SYSVAR_SetValueText(SYSVAR_GetById(VAR_STARTUP_COMPLETION_POINT), QString(), false);
        ConnectDemofirm(elf);
        ASSERT_TRUE(QTest::qWaitFor([&] { return startup.count() == 1; }, 20000));
    }
    // demofirm started and run to _CalcPrimes's entry, its frames in the Call Stack window
    // (main the caller). Call under ASSERT_NO_FATAL_FAILURE.
    void StartDemofirmAtCalcPrimes(const std::string& elf, CCallStackWindow* stack) {
        ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
        CDevice* device = CDevice::GetInstance();
        const uint64_t calc = NmSymbolValue(elf, "_CalcPrimes") & ~1ull;
        ASSERT_NE(calc, ~1ull);
        ASSERT_EQ(RunAction(ID_DEBUG_RUN_TO, QStringLiteral("0x%1").arg(calc, 0, 16)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() && (device->PC() & ~1ull) == calc; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return stack->Model()->FrameCount() >= 2; }, 10000));
    }
    // Selects the device, the simulator (on ports of its own, with the given memory) and
    // demofirm or another program, then connects with download & reset and waits for
    // the halt at the entry.
    void ConnectDemofirm(const std::string& elf, const QString& memory = QStringLiteral("RX,08000000,20000;RW,20000000,10000")) {
    CDevice* device = CDevice::GetInstance();
    const int port = FreeTcpPort(), telnet = FreeTcpPort();
    const QString address = QStringLiteral("localhost:%1").arg(port);

    // The device's core loads the ARM core-support plug-in (from the build's plug-in folder).
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    EXPECT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    EXPECT_NE(CORE_PluginApi().Init, nullptr);
    EXPECT_EQ(RunAction(ID_SET_HOST_INTERFACE, "Simulator"), 0);
    EXPECT_EQ(HOSTIF_GetCurrentApi(), HostInterfaceApiGdbServer);
    EXPECT_EQ(RunAction(ID_SET_HOST_INTERFACE, "Parallel port"), -1) << "unknown host interfaces are refused";
    // A port of its own for this test: the simulator listens there and the client goes there.
    EXPECT_EQ(RunAction(ID_PROJ_SET_SIM_ADD_CMD, QStringLiteral("--port %1 --TelnetPort %2").arg(port).arg(telnet)), 0);
    EXPECT_EQ(RunAction(ID_PROJ_SET_SIM_CORE, "Cortex-M4"), 0);
    EXPECT_EQ(RunAction(ID_PROJ_SET_SIM_MEMORY, QLatin1Char('"') + memory + QLatin1Char('"')), 0);
    device->ScheduleJobStr(DEV_CONFIG_GDB_SERVER_HOST_NAME, address.toUtf8().constData());
    {
        std::lock_guard<std::mutex> lock(HostInterfaceLock());
        HOSTIF_ConnectGdbServer(address.toUtf8().constData());
    }
    EXPECT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(elf)), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QString::fromUtf8(device->Config().simMemory) == memory; }, 5000));
    EXPECT_EQ(device->Config().hostIF, HOST_IF_SIMULATOR);
    EXPECT_STREQ(device->Config().simCore, "Cortex-M4");

    // Download & reset, then reset & halt.
    SetSysVar(VAR_CONNECT_MODE, 0);
    SetSysVar(VAR_RESET_MODE, 0);
    EXPECT_EQ(RunAction(ID_DEBUG_CONNECT), 0);
    EXPECT_EQ(window_->Tasks().size(), 1) << "the simulator runs as a monitored task";
    // A loaded machine may start the simulator slower than the client's accept time:
    // connect again (the running simulator is found on its port, no second one starts).
    for (int attempt = 0; attempt < 10 && !device->connected.load(); ++attempt) {
        QTest::qWaitFor([&] { return device->connected.load(); }, 3000);
        if (!device->connected.load() && device->FindQueuedJob(HT_CONNECT, 0, 0) < 0 &&
            device->FindQueuedJob(HT_CONNECT, 1, 0) < 0 && device->FindQueuedJob(HT_CONNECT, 2, 0) < 0)
            RunAction(ID_DEBUG_CONNECT);
    }
    EXPECT_EQ(window_->Tasks().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return device->connected.load() && SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 && device->halted.load(); },
        30000))
        << "connected " << device->connected.load();
    EXPECT_TRUE(CStatusBar::GetInstance()->ConnectionInfo().startsWith("Connected @ "))
        << CStatusBar::GetInstance()->ConnectionInfo().toStdString();

    }
    CMainWindow* window_ = nullptr;
};

TEST_F(DebugSession, ConnectStartsTheSimulatorDownloadsAndHaltsAtTheEntry) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    CDevice* device = CDevice::GetInstance();
    ConnectDemofirm(elf);
    ASSERT_TRUE(device->connected.load());
    // The flash holds what binutils makes of the ELF: Kelvo downloaded it (the simulator started empty).
    TempDir dir;
    const auto bin = dir / "image.bin";
    RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", elf, bin.string()});
    const std::string image = ReadFile(bin);
    ASSERT_GE(image.size(), 64u);
    for (quint64 offset : {0ull, 4ull, 0x1F0ull, 0x3E8ull}) {
        quint8 bytes[4] = {};
        ASSERT_EQ(ReadTargetValue(0x08000000 + offset, 4, bytes, true), 4);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), image.substr(offset, 4)) << "offset " << offset;
    }
    // Reset & halt stops at the entry point; the code window follows the line information.
    const uint64_t entry = ReadElfEntry(elf);
    EXPECT_EQ(device->PC() & ~1ull, entry & ~1ull);
    EXPECT_EQ(window_->ActiveCodeWindow(),
              Addr2LineKnows(elf, entry & ~1ull) ? window_->SourceWindow() : window_->DisassemblyWindow());

    // Debug.Connect again is refused; Debug.Stop ends the session and the single-run simulator.
    EXPECT_EQ(RunAction(ID_DEBUG_CONNECT), -1);
    EXPECT_EQ(RunAction(ID_DEBUG_STOP), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->connected.load(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Tasks().isEmpty(); }, 10000)) << "the simulator ended";
    EXPECT_EQ(RunAction(ID_DEBUG_STOP), -1) << "not connected";
    EXPECT_EQ(CStatusBar::GetInstance()->ConnectionInfo(), "Disconnected");
}

// The lines of the console that report a failed memory read of the simulator.
int FailedReadLines() {
    int n = 0;
    for (const QString& line : ConsoleLogLines::Lines()) n += line.contains(QLatin1String("Failed to read memory")) ? 1 : 0;
    return n;
}

// The lowest address of a section readelf says is loaded (allocated, with contents).
uint64_t FirstLoadedSection(const std::string& elf) {
    uint64_t first = ~0ull;
    const std::regex row("\\]\\s+\\S+\\s+(PROGBITS|INIT_ARRAY|FINI_ARRAY|ARM_EXIDX)\\s+([0-9a-f]+)\\s+[0-9a-f]+\\s+([0-9a-f]+)\\s+\\S+\\s+(\\S*A\\S*)");
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_READELF, "-S", "-W", elf}).out)) {
        std::smatch m;
        if (std::regex_search(line, m, row) && std::stoull(m[3].str(), nullptr, 16) != 0)
            first = std::min<uint64_t>(first, std::stoull(m[2].str(), nullptr, 16));
    }
    return first;
}

// A session as a user starts it, with windows in view from the start (a memory
// window nobody has placed, Call Stack, Registers, Memory Usage): the console
// stays readable at the start and over three steps (a handful of the
// simulator's failed-read warnings at most), the memory window opens at the
// first section readelf lists as loaded, Memory Usage shows the program and
// finds _CalcPrimes, and Debug.Stop empties Call Stack and Registers.
TEST_F(DebugSession, WindowsInViewFromTheStartToTheStop) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
    auto* memory = qobject_cast<CMemoryWindow*>(window_->GetMemoryWindow(0));
    auto* stack = CCallStackWindow::GetInstance();
    auto* registers = CRegisterWindow::GetInstance(0);
    CMemoryUsageWindow* usage = CMemoryUsageWindow::Instance();
    ASSERT_TRUE(memory && stack && registers && usage);
    for (CWindow* w : std::initializer_list<CWindow*>{memory, stack, registers, usage}) {
        ASSERT_NE(w->GetDock(), nullptr);
        w->GetDock()->show();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return usage->IsVisible(); }, 10000));
    EXPECT_TRUE(usage->IsEmpty()) << "no program yet";

    ConsoleLogLines console;
    StartDemofirmAtItsReset(elf);
    // Memory Usage, in view when the program opened, shows its sections.
    EXPECT_FALSE(usage->IsEmpty());
    EXPECT_GT(MemoryMap::GetRegionCount(REGION_SECTION), 0u);
    // Its section column is readelf's allocated sections (name, address, size),
    // and every column is wide enough for the labels of its labelled boxes.
    std::set<std::tuple<std::string, uint64_t, uint64_t>> ours, theirs;
    for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_SECTION); ++i) {
        MemMapRegion* r = nullptr;
        ASSERT_EQ(MemoryMap::GetRegion(REGION_SECTION, i, &r), 0);
        ours.insert({MemoryMap::RegionName(*r).toStdString(), r->Start, r->Size});
    }
    const std::regex section("\\]\\s+(\\S+)\\s+\\S+\\s+([0-9a-f]+)\\s+[0-9a-f]+\\s+([0-9a-f]+)\\s+\\S+\\s+(\\S*[AX]\\S*)\\s");
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_READELF, "-S", "-W", elf}).out)) {
        std::smatch m;
        if (std::regex_search(line, m, section) && std::stoull(m[3].str(), nullptr, 16) != 0)
            theirs.insert({m[1].str(), std::stoull(m[2].str(), nullptr, 16), std::stoull(m[3].str(), nullptr, 16)});
    }
    EXPECT_EQ(ours, theirs);
    // Room for labelled boxes: the window floated and made large, the whole map in view.
    usage->GetDock()->setFloating(true);
    usage->GetDock()->resize(700, 700);
    // The canvas has taken the most of the larger dock once its layout has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return usage->GetCanvas()->width() > 350 && usage->GetCanvas()->height() > 350; }, 10000))
        << usage->GetCanvas()->width() << "x" << usage->GetCanvas()->height();
    usage->ScaleToFitAllRegions();
    usage->OnScrollBarValueChanged();
    QCoreApplication::processEvents();
    const UsageLayout& layout = usage->Layout();
    const QFontMetrics metrics(usage->GetCanvas()->font());
    int labelled = 0;
    for (int c = 0; c < int(layout.ColumnTypes.size()); ++c)
        for (const UsageLayoutItem& item : layout.Items[layout.ColumnTypes[size_t(c)]]) {
            if (!item.First || item.SizeClass != 0) continue;
            const QString label = usage->LabelText(*item.First).section(u'\n', 0, 0);
            EXPECT_LE(metrics.horizontalAdvance(label), layout.ColumnWidth[size_t(c)] - 2 * layout.CharWidth) << label.toStdString();
            ++labelled;
        }
    EXPECT_GT(labelled, 0) << usage->GetCanvas()->width() << "x" << usage->GetCanvas()->height() << " columns "
                           << layout.ColumnTypes.size() << " items " << layout.Items[0].size() << "/" << layout.Items[1].size()
                           << "/" << layout.Items[2].size() << " visible " << usage->GetCanvas()->isVisible();
    usage->GetDock()->setFloating(false);
    EXPECT_EQ(memory->Editor()->View().Top, FirstLoadedSection(elf));
    struct StepEnds : CDeviceEventListener {
        int n = 0;
        void OnDeviceStepped(U64) override { ++n; }
        void OnDeviceHaltDone(U64, HALT_REASONS) override { ++n; }
    } stepEnds;
    for (int step = 0; step < 3; ++step) {
        CDevice* device = CDevice::GetInstance();
        const int before = stepEnds.n;
        EXPECT_EQ(RunAction(ID_DEBUG_STEP_INTO), 0);
        // The step, the halt and the reads of the windows in view.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return stepEnds.n > before && !device->srcStepInProgress && device->halted.load(); }, 10000))
            << "step " << step << ": " << stepEnds.n - before << " notices, PC 0x" << std::hex << device->PC();
        EXPECT_EQ(RunAction(ID_WINDOW_WAIT_FOR_UPDATE, "20000"), 0);
    }
    EXPECT_LE(FailedReadLines(), 5) << ConsoleLogLines::Lines().join(u'\n').toStdString();

    // Show.MemoryMap finds a function of the program.
    EXPECT_EQ(RunAction(ID_SHOW_MEMORY_MAP, "_CalcPrimes"), 0);
    for (const QString& line : ConsoleLogLines::Lines()) EXPECT_FALSE(line.contains(QLatin1String("Not contained"))) << line.toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->Model()->FrameCount() > 0; }, 10000));
    EXPECT_EQ(RunAction(ID_DEBUG_STOP), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !CDevice::GetInstance()->connected.load(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack->Model()->rowCount() == 0; }, 10000)) << "no frames of a session that ended";
    CRegistersDataModel* model = registers->Model();
    const QModelIndex pc = model->IndexOfNode(model->Tree().FindNode(QStringLiteral("CPU.Core.PC"), true), CRegistersDataModel::kColValue);
    model->RequestItemData(pc);
    const QString shown = pc.data().toString();
    EXPECT_TRUE(shown.isEmpty() || shown.startsWith(QLatin1Char('-'))) << "PC after the stop: " << shown.toStdString();
}

// No device job queued or at work, no event left to deliver and `settled` true,
// three checks in a row with the event loop turned between (what one delivered
// event starts may queue the next job).
bool DeviceQuietAnd(const std::function<bool()>& settled) {
    CDevice* device = CDevice::GetInstance();
    int quiet = 0;
    return QTest::qWaitFor(
        [&] {
            const bool idle = device->FindQueuedJob(HT_ANY, 4, 0) < 0 && !device->CurrentJobInProgress() &&
                              CDeviceEventWorker::DrainEvents() == 0 && settled();
            quiet = idle ? quiet + 1 : 0;
            return quiet >= 3;
        },
        10000);
}

// The reads the windows in view asked for are answered and drawn, their column
// fits run (a row drawn with its answer may ask for the next read).
bool WindowReadsDone() {
    return DeviceQuietAnd([] { return true; });
}

// The last halt has had its after-halt path: its notice delivered and the main
// window's target-halted timer, which runs the halt's scripts, no longer waiting.
bool AfterHaltPathDone() {
    QTimer* halted = CMainWindow::GetInstance()->TargetHaltedTimer();
    return DeviceQuietAnd([halted] { return !halted->isActive(); });
}

// The texts of a window that its columns cut (drawn elided): header titles by the
// style's own label rectangle, values of the rows in view by the delegate's text
// margins (4 pixels each side, and the icon with its spacing before the text);
// the values of a last column that fills the window's width are left out.
QStringList ElidedTexts(CModelViewWindow* window) {
    QStringList cut;
    QTreeView* view = window->GetView();
    if (!view || !view->model()) return {QStringLiteral("<no view>")};
    QHeaderView* header = view->header();
    QAbstractItemModel* m = view->model();
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c)) continue;
        QStyleOptionHeader option;
        option.initFrom(header);
        option.state |= QStyle::State_Horizontal;
        option.orientation = Qt::Horizontal;
        option.rect = QRect(0, 0, header->sectionSize(c), header->height());
        option.sortIndicator = header->isSortIndicatorShown() && header->sortIndicatorSection() == c
                                   ? QStyleOptionHeader::SortDown
                                   : QStyleOptionHeader::None;
        const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
        const QString title = m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        if (QFontMetrics(header->font()).horizontalAdvance(title) > label.width())
            cut << QStringLiteral("header \"%1\" in %2 px").arg(title).arg(header->sectionSize(c));
    }
    // The last column too: it takes the rest of the window, or scrolls when its values need more.
    int rows = 0;
    for (QModelIndex row = view->indexAt(QPoint(1, 1)); row.isValid() && view->visualRect(row).top() < view->viewport()->height();
         row = view->indexBelow(row)) {
        ++rows;
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c)) continue;
            const QModelIndex index = row.siblingAtColumn(c);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty()) continue;
            const QVariant decoration = index.data(Qt::DecorationRole);
            const int icon = decoration.isValid() && !decoration.value<QIcon>().isNull() ? 16 + 6 : 0;
            const int room = view->visualRect(index).width() - 8 - icon;
            if (QFontMetrics(index.data(Qt::FontRole).value<QFont>()).horizontalAdvance(text) > room)
                cut << QStringLiteral("\"%1\" (%2) in %3 px").arg(text, m->headerData(c, Qt::Horizontal).toString()).arg(room);
        }
    }
    if (rows == 0 && window->GetName() != QLatin1String("Local Data")) cut << QStringLiteral("<no rows in view>");
    return cut;
}

// At first use (no column layout saved) the columns of the symbol windows and the
// register window fit their titles and the values of the rows they show, and a
// layout saved by an earlier session is kept as it was.
// A caller picked with the mouse in the Call Stack window takes the PC arrow
// off the disassembly window's PC row (the caller's frame is the one shown);
// after a step the innermost frame is the selected one again, and once the
// stack is unwound anew the margin marks the PC row with the PC arrow.
TEST_F(DebugSession, CallStackChangesRedrawTheDisassemblyFrameMarks) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    CDisassemblyWindow* dasm = nullptr;
    CCallStackWindow* stackWindow = nullptr;
    ASSERT_NO_FATAL_FAILURE(FloatDisassemblyAndCallStack(&dasm, &stackWindow));
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtCalcPrimes(elf, stackWindow));
    CDevice* device = CDevice::GetInstance();
    CSideBar* bar = dasm->SideBar();
    const auto pcIcon = [&] {
        const CDisassemblyLineTable& t = CDisassemblyWindow::Table();
        const int row = t.GetRowOfAddr(device->PC() & ~1ull) - t.top;
        return row >= 0 && row < dasm->GetVisibleRowCount() ? bar->SecondaryIcon(row) : -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return pcIcon() == ICON_PC_ARROW; }, 5000)) << pcIcon();

    // Frame 1 (main, the caller) clicked in the view.
    CTreeView* view = stackWindow->GetView();
    ASSERT_NE(view, nullptr);
    const QModelIndex caller = stackWindow->ToViewIndex(stackWindow->Model()->index(1, 0));
    ASSERT_TRUE(caller.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(caller).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::GetInstance()->selectedFrame == 1; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pcIcon() == ICON_NONE; }, 3000)) << pcIcon();

    // A step: the innermost frame is selected again once the stack is unwound.
    const uint64_t before = device->PC();
    ASSERT_EQ(RunAction(ID_DEBUG_STEP_INTO), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() && device->PC() != before; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::GetInstance()->selectedFrame == 0; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pcIcon() == ICON_PC_ARROW; }, 10000)) << "the PC row after the step: " << pcIcon();
    EXPECT_EQ(RunAction(ID_WINDOW_WAIT_FOR_UPDATE, "20000"), 0);
    for (int row = 0; row < dasm->GetVisibleRowCount(); ++row)
        EXPECT_NE(bar->SecondaryIcon(row), ICON_FRAME_ARROW) << "row " << row;
}

// A Call Stack row opened with a double click hands its frame's address to the
// disassembly, which stood elsewhere: the halted function's row its PC (nm's
// _CalcPrimes), main's row its call of _CalcPrimes as objdump lists it.
TEST_F(DebugSession, CallStackRowsHandTheirFramesAddressesToTheDisassembly) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    CDisassemblyWindow* dasm = nullptr;
    CCallStackWindow* stackWindow = nullptr;
    ASSERT_NO_FATAL_FAILURE(FloatDisassemblyAndCallStack(&dasm, &stackWindow));
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtCalcPrimes(elf, stackWindow));
    const uint64_t calc = NmSymbolValue(elf, "_CalcPrimes") & ~1ull, start = NmSymbolValue(elf, "_start") & ~1ull;
    // objdump: main's first "bl <_CalcPrimes>", the call instruction that returns to the
    // caller frame's return address (the caller's PC the call stack gives a frame).
    uint64_t callSite = ~0ull;
    {
        const ToolResult r = RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", "--disassemble=main", elf});
        static const std::regex line(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)\s*(.*)$)");
        for (const std::string& text : SplitLines(r.out)) {
            std::smatch m;
            if (!std::regex_search(text, m, line)) continue;
            if (m[2].str().rfind("bl", 0) == 0 && m[3].str().find("<_CalcPrimes>") != std::string::npos) {
                callSite = std::stoull(m[1].str(), nullptr, 16);
                break;
            }
        }
    }
    ASSERT_NE(callSite, ~0ull);
    CTreeView* view = stackWindow->GetView();
    const struct {
        int row;
        uint64_t address;
    } rows[] = {{0, calc}, {1, callSite}};
    for (const auto& c : rows) {
        SCOPED_TRACE(c.row);
        ASSERT_NO_FATAL_FAILURE(MoveDisassemblyTo(dasm, start));
        const QModelIndex index = stackWindow->ToViewIndex(stackWindow->Model()->index(c.row, 0));
        ASSERT_TRUE(index.isValid());
        view->scrollTo(index);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return dasm->GetCursorAddr() == c.address; }, 3000))
            << std::hex << "at 0x" << dasm->GetCursorAddr() << ", expected 0x" << c.address;
    }
}

// The memory window hands the item under its cursor to the disassembly (Ctrl+D): on
// demofirm halted at its reset, the vector table's reset entry shown as 4-byte items
// (Ctrl+3) holds the handler's address with the Thumb bit (objdump's word at
// 0x08000004), and the disassembly, which stood elsewhere, lands on nm's Reset_Handler.
TEST_F(DebugSession, MemoryHandsTheItemUnderItsCursorToTheDisassembly) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    CDisassemblyWindow* dasm = nullptr;
    CCallStackWindow* stackWindow = nullptr;
    ASSERT_NO_FATAL_FAILURE(FloatDisassemblyAndCallStack(&dasm, &stackWindow));
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
    const uint64_t entry = 0x08000004, handler = NmSymbolValue(elf, "Reset_Handler") & ~1ull;
    const uint64_t start = NmSymbolValue(elf, "_start") & ~1ull;
    // objdump's little-endian word at the entry.
    uint64_t word = ~0ull;
    {
        const ToolResult r = RunTool({KELVO_PEER_ARM_OBJDUMP, "-s", "--start-address=0x8000004", "--stop-address=0x8000008", elf});
        std::smatch m;
        static const std::regex row(R"(\n\s*8000004 ([0-9a-f]{8}))");
        if (std::regex_search(r.out, m, row)) {
            const std::string b = m[1].str();
            word = std::stoull(b.substr(6, 2) + b.substr(4, 2) + b.substr(2, 2) + b.substr(0, 2), nullptr, 16);
        }
    }
    ASSERT_EQ(word & ~1ull, handler) << std::hex << "objdump's reset entry 0x" << word;
    ASSERT_NO_FATAL_FAILURE(MoveDisassemblyTo(dasm, start));
    ASSERT_EQ(RunAction(ID_SHOW_MEMORY, QStringLiteral("0x%1").arg(entry, 0, 16)), 0);
    CMemoryWindow* memory = CMemoryWindow::Focused() ? CMemoryWindow::Focused() : CMemoryWindow::Windows().value(0);
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return memory->Editor()->View().CursorAddress == entry; }, 3000));
    // Keys go to the widget the memory window gives the focus to.
    const auto press = [&](Qt::Key key) {
        window_->ShowDebugWindow(memory, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return memory->HasFocus() && QApplication::focusWidget(); }, 3000));
        QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
    };
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_3));
    uint64_t shown = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return memory->Editor()->View().ItemSize == 4 && memory->Editor()->View().ItemValueAt(entry, 4, &shown) && shown == word; }, 5000))
        << std::hex << "the item shows 0x" << shown;
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_D));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dasm->GetCursorAddr() == handler; }, 3000))
        << std::hex << "at 0x" << dasm->GetCursorAddr() << ", nm's Reset_Handler 0x" << handler;
}

// A caller picked in the Call Stack window is the selected frame until the
// next halt's walk commits: a script's next statement after Debug.IsHalted
// says 1 is read in the halted function's frame, not in the caller picked at
// the halt before (main, which has no NumItems).
TEST_F(DebugSession, AnExpressionAfterAHaltIsNotReadInTheCallerPickedBefore) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    uint64_t items = 0;
    NmSymbolAddress(elf, "aIsPrime", &items);  // _CalcPrimes(sizeof(aIsPrime))
    ASSERT_GT(items, 0u);
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
    auto* stackWindow = qobject_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
    ASSERT_NE(stackWindow, nullptr);
    ASSERT_NO_FATAL_FAILURE(FloatOnScreen(stackWindow, {700, 400}));
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtCalcPrimes(elf, stackWindow));
    CDevice* device = CDevice::GetInstance();
    // The sieve's first statement, in the same call.
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, "demofirm.c:32"), 0) << GetActionFailureText(ID_BREAK_SET_ON_SRC).toStdString();

    // Frame 1 (main) clicked in the view.
    CTreeView* view = stackWindow->GetView();
    const QModelIndex caller = stackWindow->ToViewIndex(stackWindow->Model()->index(1, 0));
    ASSERT_TRUE(caller.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(caller).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::GetInstance()->selectedFrame == 1; }, 3000));

    ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    QElapsedTimer waited;
    waited.start();
    while (RunAction(ID_DEBUG_IS_HALTED) != 1 && waited.elapsed() < 30000) QCoreApplication::processEvents();
    // No event handled between the answer and the expression, as on the port.
    EXPECT_EQ(RunAction(ID_ELF_GET_EXPR_VALUE, "NumItems"), qint64(items))
        << GetActionFailureText(ID_ELF_GET_EXPR_VALUE).toStdString() << " at 0x" << std::hex << device->PC();
    ASSERT_TRUE(QTest::qWaitFor([] { return !CCallStack::GetInstance()->CommittedIsOlder(); }, 10000));
    EXPECT_EQ(RunAction(ID_ELF_GET_EXPR_VALUE, "NumItems"), qint64(items))
        << GetActionFailureText(ID_ELF_GET_EXPR_VALUE).toStdString();
}

// Under -unattended a person's right click still opens its menu (in the source
// window, the disassembly and the call stack, frames of demofirm halted in
// _CalcPrimes), with nothing logged; a key that would open an input dialog
// (Ctrl+G in the disassembly, Ctrl+L in the source window) opens none and says
// what it answered instead, one line each.
TEST_F(DebugSession, UnattendedMenusOpenAndDialogsSayWhatTheyAnswered) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow({1280, 800}));
    auto* stack = qobject_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
    auto* disassembly = qobject_cast<CDisassemblyWindow*>(window_->DisassemblyWindow());
    ASSERT_TRUE(stack && disassembly);
    // Floating beside the main window, each where a click finds it.
    int top = 0;
    for (CWindow* w : {static_cast<CWindow*>(disassembly), static_cast<CWindow*>(stack)}) {
        ASSERT_NO_FATAL_FAILURE(FloatOnScreen(w, {700, 400}, QPoint(window_->geometry().right() + 20, top)));
        top += 450;
    }
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtCalcPrimes(elf, stack));
    auto* source = dynamic_cast<CSourceWindow*>(window_->SourceWindow());
    ASSERT_NE(source, nullptr);
    QWidget* canvas = disassembly->findChild<QWidget*>(QStringLiteral("canvasWidget"));
    ASSERT_NE(canvas, nullptr);

    Unattended::SetUnattended(true);  // as -unattended sets it at start-up
    QStringList opened;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened << (popup->inherits("QMenu") ? QStringLiteral("menu") : QString::fromLatin1(popup->metaObject()->className()));
            popup->close();
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened << modal->metaObject()->className();
            modal->close();
        }
    });
    closer.start(20);
    const QModelIndex frame = stack->GetView()->model()->index(0, 0);
    struct Case {
        const char* what;
        std::function<void()> input;
        const char* line;  // the answer the log gives; none for a menu, which opens
    };
    // A right click as the windowing system delivers it (through the widget's
    // window, which turns it into the context-menu event), and keys in the
    // active window.
    const auto rightClick = [](QWidget* widget, QPoint at) {
        QWidget* top = widget->window();
        top->activateWindow();
        QTest::qWaitForWindowActive(top);
        QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, widget->mapTo(top, at));
    };
    const auto keys = [](QWidget* widget, Qt::Key key) {
        widget->window()->activateWindow();
        QTest::qWaitForWindowActive(widget->window());
        widget->setFocus();
        QTest::keyClick(widget->window()->windowHandle(), key, Qt::ControlModifier);
    };
    const Case cases[] = {
        {"right click in the source window", [&] { rightClick(source->Editor()->Canvas(), QPoint(80, 40)); },
         nullptr},
        {"right click in the disassembly", [&] { rightClick(canvas, QPoint(80, 40)); },
         nullptr},
        {"right click on a call stack frame",
         [&] {
             QWidget* viewport = stack->GetView()->viewport();
             QTest::mouseClick(viewport, Qt::LeftButton, {}, stack->GetView()->visualRect(frame).center());
             rightClick(viewport, stack->GetView()->visualRect(frame).center());
         },
         nullptr},
        {"Ctrl+G in the disassembly", [&] { keys(canvas, Qt::Key_G); }, "value input (answered Cancel without asking)"},
        {"Ctrl+L in the source window", [&] { keys(source->Editor()->Canvas(), Qt::Key_L); },
         "value input (answered Cancel without asking)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kelvo::test::ConsoleLogLines log;
        opened.clear();
        c.input();
        // The menu the closer found, or the gate's answer in the log.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return c.line ? !log.Lines().filter(QStringLiteral("without asking")).isEmpty() : !opened.isEmpty(); }, 10000));
        const QStringList said = log.Lines().filter(QStringLiteral("without asking"));
        if (!c.line) {
            // The menu ran (the closer found it) and nobody answered for the person.
            EXPECT_EQ(opened, QStringList{QStringLiteral("menu")}) << opened.join(u',').toStdString();
            EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
            continue;
        }
        EXPECT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        EXPECT_TRUE(!said.isEmpty() && said.first().contains(QLatin1String(c.line))) << said.join(u'\n').toStdString();
        EXPECT_TRUE(opened.isEmpty()) << opened.join(u',').toStdString();
    }
    closer.stop();
    Unattended::SetUnattended(false);
}

// The guide's first session shows what the guide says of it: its trace chapter's
// statement turns the trace on, and after the halt in _CalcPrimes the
// Instruction Trace holds the run from the entry point (readelf's); the key it
// gives (Shift+Alt+L) shows the Local Data window, which lists the variables
// the guide names there, those gdb's `info scope` lists for _CalcPrimes.
TEST_F(DebugSession, TheGuidesFirstSessionShowsWhatTheGuideSays) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    const std::string guide = ReadFile(std::string(KELVO_SOURCE_DIR) + "/doc/kelvo_user_guide.md");
    std::smatch traceOn, locals;
    ASSERT_TRUE(std::regex_search(guide, traceOn, std::regex(R"re(`(Project\.SetTraceSource \("[^"]+"\);)`)re")))
        << "the guide says how to turn the trace on";
    ASSERT_TRUE(std::regex_search(guide, locals, std::regex(R"re(\*\*View > Local Data\*\* \(Shift\+Alt\+L\)[^(]*\(([^)]*) in `_CalcPrimes`\))re")))
        << "the guide names the key of Local Data and what it shows";
    std::set<std::string> named, scope, shown;
    const std::string list = locals[1].str();
    const std::regex word("`([A-Za-z_]+)`");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), word); it != std::sregex_iterator(); ++it)
        named.insert((*it)[1].str());
    const ToolResult gdb = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf, "-ex", "info scope _CalcPrimes"});
    const std::regex symbol(R"(Symbol (\w+) is)");
    for (auto it = std::sregex_iterator(gdb.out.begin(), gdb.out.end(), symbol); it != std::sregex_iterator(); ++it)
        scope.insert((*it)[1].str());
    EXPECT_EQ(named, scope) << gdb.out << gdb.err;

    ASSERT_NO_FATAL_FAILURE(ShowMainWindow({1280, 800}));
    CCommandConsole::Instance()->ExecuteCommand(QString::fromStdString(traceOn[1].str()));
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
    CDevice* device = CDevice::GetInstance();
    EXPECT_EQ(RunAction(ID_WINDOW_SHOW, QStringLiteral("Instruction Trace")), 0);
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, QStringLiteral("demofirm.c:40")), 0);
    // Continued until the breakpoint (the first halt may be the start-up's at main).
    const uint64_t calc = NmSymbolValue(elf, "_CalcPrimes") & ~1ull;
    uint64_t calcSize = 0;
    NmSymbolValue(elf, "_CalcPrimes", &calcSize);
    const auto inCalc = [&] { return (device->PC() & ~1ull) >= calc && (device->PC() & ~1ull) < calc + calcSize; };
    for (int run = 0; run < 3 && !inCalc(); ++run) {
        const uint64_t before = device->PC();
        ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() && device->PC() != before; }, 10000));
    }
    ASSERT_TRUE(inCalc()) << std::hex << device->PC();
    // The trace read after the halt holds the run from the reset's entry.
    const uint64_t entry = ReadElfEntry(elf) & ~1ull;
    const auto traced = [&] {
        for (int64_t g = 1; g <= ITRACE_GetTotalInsts(); ++g)
            if ((ITRACE_GetInstAddr(g) & ~1ull) == entry) return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(traced, 10000)) << ITRACE_GetTotalInsts() << " instructions traced";

    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    QTest::keyClick(window_->windowHandle(), Qt::Key_L, Qt::ShiftModifier | Qt::AltModifier);
    auto* localData = qobject_cast<CModelViewWindow*>(window_->FindWindowByName(QStringLiteral("Local Data")));
    ASSERT_NE(localData, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return localData->GetDock() && localData->GetDock()->isVisible(); }, 5000));
    QAbstractItemModel* model = localData->GetView()->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() >= int(scope.size()); }, 10000))
        << model->rowCount() << " rows, frames " << CCallStackWindow::GetInstance()->Model()->FrameCount() << " visible "
        << localData->IsVisible() << " pc " << std::hex << device->PC();
    for (int r = 0; r < model->rowCount(); ++r) shown.insert(model->index(r, 0).data().toString().toStdString());
    EXPECT_EQ(shown, scope);
}

// A Debug.Continue given right after the start, the moment the start-up's run
// to main is queued (a script's wait for the start ends there), meets a target
// that counts as running: it says "Program is running" and queues nothing, and
// the start still halts at main (nm's address), where a continue runs on. The
// continue is given by a listener of the target's events that follows the
// main window's, so it comes at that moment and not a little later (still the
// worker may have begun the run by then, the moment is a race).
TEST_F(DebugSession, AContinueRightAfterTheStartSaysTheTargetIsRunning) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    CDevice* device = CDevice::GetInstance();
    const uint64_t main = NmSymbolValue(elf, "main") & ~1ull;
    ASSERT_NO_FATAL_FAILURE(ConnectDemofirm(elf));
    struct ContinueAtTheStart : CDeviceEventListener {
        bool armed = false, halted = false;
        qint64 result = 1;
        QString said;
        void AfterDeviceResetDone(U64, RESET_MODES) override {
            if (!armed || SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 1) return;
            armed = false;
            halted = CDevice::GetInstance()->halted.load();
            result = RunAction(ID_DEBUG_CONTINUE);
            said = GetActionFailureText(ID_DEBUG_CONTINUE);
        }
    } script;
    // Reset & break at main, as a new project starts; the reset runs the start-up's operation again.
    SetSysVar(VAR_RESET_MODE, 1);
    SYSVAR_SetValueText(SYSVAR_GetById(VAR_BREAK_AT_THIS_SYMBOL), QStringLiteral("main"), false);
    SYSVAR_SetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0);
    script.armed = true;
    ASSERT_EQ(RunAction(ID_DEBUG_RESET), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !script.armed; }, 20000));
    // Whether the worker had started the run yet is its race; either way the continue is refused.
    EXPECT_EQ(script.result, -1) << "halted when asked: " << script.halted;
    EXPECT_EQ(script.said.toStdString(), "Program is running.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() && (device->PC() & ~1ull) == main; }, 20000))
        << std::hex << device->PC();
    ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !device->halted.load(); }, 10000));
}

// A breakpoint the user enables while a Step Over runs, at the return address of
// the call the step runs over: the step had enabled it for itself as it was
// disabled. The step ends there, where gdb's next ends on a twin kelvo-sim with
// that breakpoint enabled, and the breakpoint stays enabled after it, as the user
// left it (the step's end used to disable it again).
TEST_F(DebugSession, ABreakpointEnabledWhileAStepRunsStaysEnabledAfterIt) {
    for (const char* peer : {KELVO_DEMOFIRM_ELF, KELVO_PEER_GDB, KELVO_PEER_ARM_OBJDUMP}) KELVO_REQUIRE_PEER(peer);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    // main's first line (gdb's breakpoint past the prologue) and the return address
    // of the first call of _CalcPrimes after it (objdump's bl).
    const ToolResult at = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf, "-ex", "break main"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(at.out, m, std::regex("Breakpoint 1 at (0x[0-9a-f]+)"))) << at.out;
    const uint64_t line = std::stoull(m[1].str(), nullptr, 16);
    uint64_t ret = 0;
    const std::regex call("^\\s*([0-9a-f]+):.*\\sbl\\s+[0-9a-f]+ <_CalcPrimes>");
    for (const std::string& l : SplitLines(RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", elf}).out))
        if (std::regex_search(l, m, call) && std::stoull(m[1].str(), nullptr, 16) >= line && !ret)
            ret = std::stoull(m[1].str(), nullptr, 16) + 4;
    ASSERT_NE(ret, 0u);
    char retText[24];
    std::snprintf(retText, sizeof retText, "0x%llx", static_cast<unsigned long long>(ret));
    TempDir dir;
    const uint16_t port = FreeTcpPort();
    BackgroundProcess twin({KELVO_SIM_PATH, "+arm-cortex-m4", "--mem", "RX,08000000,20000", "--mem", "RW,20000000,10000",
                            "--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort())},
                           dir.path());
    ASSERT_TRUE(twin.started()) << twin.err();
    const std::string gdb = GdbBatch(elf, port,
                                     {"load", "set $sp = *(unsigned int *)0x08000000",
                                      "set $pc = *(unsigned int *)0x08000004", "break main", "continue",
                                      std::string("break *") + retText, "next", "echo <<next>> ", "output/x $pc",
                                      "echo \\n"},
                                     "<<next>>");
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex("<<next>>\\s*(0x[0-9a-f]+)"))) << gdb;
    const uint64_t gdbNext = std::stoull(m[1].str(), nullptr, 16);

    CDevice* device = CDevice::GetInstance();
    ASSERT_NO_FATAL_FAILURE(ConnectDemofirm(elf));
    ASSERT_EQ(RunAction(ID_DEBUG_RUN_TO, QStringLiteral("0x%1").arg(line, 0, 16)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() && (device->PC() & ~1ull) == line; }, 10000));
    CBreakpointWindow* breakpoints = CBreakpointWindow::GetInstance();
    breakpoints->SetBreakpointOnAddr(ret, BP_STATE_DISABLED, BP_TYPE_ANY);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    const auto stateAtRet = [&] {
        for (const BP& e : device->CopyBPList())
            if (e.Addr == ret) return int(e.State);
        return -1;
    };
    ASSERT_EQ(stateAtRet(), BP_STATE_DISABLED);
    struct StepEnd : CDeviceEventListener {
        std::optional<U64> pc;
        void OnDeviceStepOverDone(U64 at) override { pc = at; }
    } stepEnd;
    // The enable goes to the device controller behind the step: it runs while the step does.
    ASSERT_EQ(RunAction(ID_DEBUG_STEP_OVER), 0);
    breakpoints->SetBreakpointOnAddr(ret, BP_STATE_ON, BP_TYPE_ANY);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stepEnd.pc && CBreakpointWindow::PendingJobCount() == 0; }, 20000));
    EXPECT_EQ(*stepEnd.pc & ~1ull, gdbNext) << std::hex << "gdb's next ended at 0x" << gdbNext;
    EXPECT_EQ(stateAtRet(), BP_STATE_SET) << "the user's enable was undone by the step's end";
}

// The Registers window's Mode row reads the core's mode at every halt of a walk
// of steps through main (thread mode throughout: demofirm takes no exception),
// and the view is told the row changed once the status register it is read
// from has its value, so that the row is drawn anew (not left at "--------").
TEST_F(DebugSession, TheRegistersModeRowReadsTheModeAtEveryStep) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow({1280, 800}));
    auto* registers = CRegisterWindow::GetInstance(0);
    ASSERT_NE(registers->GetDock(), nullptr);
    registers->GetDock()->show();
    registers->GetDock()->raise();
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
    CDevice* device = CDevice::GetInstance();
    const uint64_t main = NmSymbolValue(elf, "main") & ~1ull;
    ASSERT_EQ(RunAction(ID_DEBUG_RUN_TO, QStringLiteral("0x%1").arg(main, 0, 16)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() && (device->PC() & ~1ull) == main; }, 10000));
    QTreeView* view = registers->GetView();
    QAbstractItemModel* model = view->model();
    // The rows by name below CPU (Mode) and below its Core group (xPSR).
    const auto child = [&](const QModelIndex& parent, const QString& name) {
        for (int r = 0; r < model->rowCount(parent); ++r)
            if (model->index(r, 0, parent).data().toString() == name) return model->index(r, 0, parent);
        return QModelIndex();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() > 0; }, 5000));
    const QModelIndex cpu = model->index(0, 0);
    view->expand(cpu);
    const QModelIndex mode = child(cpu, QStringLiteral("Mode"));
    const QModelIndex core = child(cpu, QStringLiteral("Core"));
    ASSERT_TRUE(mode.isValid() && core.isValid());
    view->expand(core);
    const QModelIndex xpsr = child(core, QStringLiteral("xPSR"));
    ASSERT_TRUE(xpsr.isValid());
    const auto value = [&](const QModelIndex& row) {
        return model->index(row.row(), CRegistersDataModel::kColValue, row.parent()).data().toString();
    };
    // What the view shows of the Mode row: its text when the view was last told
    // the row changed (a view draws a row anew only then).
    const QPersistentModelIndex modeRow(mode);
    QString shown;
    QObject::connect(model, &QAbstractItemModel::dataChanged, window_, [&](const QModelIndex& from, const QModelIndex& to) {
        if (from.parent() == modeRow.parent() && from.row() <= modeRow.row() && modeRow.row() <= to.row() &&
            from.column() <= CRegistersDataModel::kColValue && CRegistersDataModel::kColValue <= to.column())
            shown = value(mode);
    });
    QStringList seen;
    for (int step = 0; step < 8; ++step) {
        const uint64_t before = device->PC();
        shown.clear();
        ASSERT_EQ(RunAction(ID_DEBUG_STEP_OVER), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return device->halted.load() && device->PC() != before && !device->srcStepInProgress.load(); }, 10000));
        // The halt's reads: the status register's row has its value again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !value(xpsr).startsWith(QLatin1String("--")) && !value(xpsr).isEmpty(); }, 5000));
        QTest::qWaitFor([&] { return shown == QLatin1String("Thread mode"); }, 3000);
        seen << shown;
    }
    EXPECT_EQ(seen.join(u'|').toStdString(), QStringList(8, QStringLiteral("Thread mode")).join(u'|').toStdString());
}

// A right click on the first row of each list window opens the row's menu, not
// the column chooser its header opens (halted in _CalcPrimes, with a breakpoint
// there and a watched expression, so every list has a first row).
TEST_F(DebugSession, ARightClickOnTheFirstRowOpensTheRowMenu) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow({1280, 800}));
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
    CDevice* device = CDevice::GetInstance();
    // kelvo-sim has no data watchpoints: the command fails, its entry is listed all the same.
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SYMBOL, QStringLiteral("_CalcPrimes")), -1);
    ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() && ELFW_GetFuncByAddr(device->PC(), false) != 0; }, 10000));
    CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Watch.Add(\"NumPrimes\")"));

    // The entries of each menu that runs, and the menu closed again.
    QStringList menus;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QStringList entries;
            for (QAction* a : menu->actions())
                if (a->isVisible() && !a->isSeparator()) entries << a->text().remove(u'&');
            menus << entries.join(u'|');
            menu->close();
        }
    });
    closer.start(10);
    const auto rightClick = [&](QWidget* widget, QPoint at) {
        QWidget* top = widget->window();
        top->activateWindow();
        QTest::qWaitForWindowActive(top);
        const int before = menus.size();
        QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, widget->mapTo(top, at));
        QTest::qWaitFor([&] { return menus.size() > before; }, 3000);
        return menus.size() > before ? menus.last() : QString();
    };
    const char* names[] = {"Break & Tracepoints", "Registers 1", "Call Stack", "Watched Data 1",
                           "Local Data",          "Global Data", "Functions",  "Source Files"};
    int top = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto* w = qobject_cast<CModelViewWindow*>(window_->FindWindowByName(QString::fromLatin1(name)));
        ASSERT_NE(w, nullptr);
        // Floating beside the main window, where a click finds it; each window somewhere
        // else, as a repeated click at one place may be dropped as the platform's echo.
        ASSERT_NO_FATAL_FAILURE(FloatOnScreen(w, {700, 400}, QPoint(window_->geometry().right() + 20, top)));
        top += 70;
        QTreeView* view = w->GetView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount() > 0; }, 10000));
        QHeaderView* header = view->header();
        const int column = header->logicalIndexAt(header->sectionViewportPosition(header->logicalIndex(0)) + 2);
        const QString headerMenu =
            rightClick(header->viewport(), QPoint(header->sectionViewportPosition(header->logicalIndex(0)) + 5,
                                                  header->viewport()->height() / 2));
        const QString rowMenu = rightClick(view->viewport(), view->visualRect(view->model()->index(0, column)).center());
        EXPECT_FALSE(rowMenu.isEmpty()) << "no menu on the first row";
        EXPECT_NE(rowMenu, headerMenu) << rowMenu.toStdString();
        w->GetDock()->hide();
    }
    closer.stop();
}

// Under -unattended, keys typed into demofirm.c while the session runs meet the
// edit question once: it is answered No without asking, in one log line, and
// no key of the edit goes into the document.
TEST_F(DebugSession, UnattendedTypingIntoAConnectedSourceAnswersOnce) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow({1280, 800}));
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
    CDevice* device = CDevice::GetInstance();
    const uint64_t main = NmSymbolValue(elf, "main") & ~1ull;
    ASSERT_EQ(RunAction(ID_DEBUG_RUN_TO, QStringLiteral("0x%1").arg(main, 0, 16)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() && (device->PC() & ~1ull) == main; }, 10000));
    auto* source = dynamic_cast<CSourceWindow*>(window_->SourceWindow());
    ASSERT_NE(source, nullptr);
    CSourceEditor* editor = source->Editor();
    // The halt at main shows demofirm.c (the start-up's stops showed the .S files).
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->GetActiveDocumentPath().endsWith(QLatin1String("/demofirm.c")); }, 5000))
        << source->GetActiveDocumentPath().toStdString();
    ASSERT_EQ(RunAction(ID_WINDOW_WAIT_FOR_UPDATE, "20000"), 0);  // the halt's view is settled
    const int row = editor->GetCursor().y();
    const QString before = editor->GetViewLineText(row);

    Unattended::SetUnattended(true);  // as -unattended sets it at start-up
    kelvo::test::ConsoleLogLines log;
    window_->activateWindow();
    QTest::qWaitForWindowActive(window_);
    editor->Canvas()->setFocus();
    for (int burst = 0; burst < 2; ++burst) {
        for (const QChar c : QStringLiteral("abc")) QTest::keyClick(window_->windowHandle(), c.toLatin1());
        QTest::qWait(200);  // a person's pause between two bursts of typing
    }
    Unattended::SetUnattended(false);
    const QStringList asked = log.Lines().filter(QStringLiteral("You are about to edit this document"));
    EXPECT_EQ(asked.size(), 1) << asked.join(u'\n').toStdString();
    EXPECT_TRUE(!asked.isEmpty() && asked.first().contains(QLatin1String("(answered No without asking)")))
        << asked.join(u'\n').toStdString();
    EXPECT_EQ(editor->GetViewLineText(row), before) << "nothing typed goes in";
    EXPECT_FALSE(editor->HasUnsavedChanges(source->GetActiveFileNo()));
}

TEST_F(DebugSession, ColumnsAtFirstUseFitTitlesAndValues) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    const QStringList names = {QStringLiteral("Watched Data 1"), QStringLiteral("Local Data"), QStringLiteral("Global Data"),
                               QStringLiteral("Call Stack"), QStringLiteral("Functions"), QStringLiteral("Registers 1")};
    // Layouts other tests of this program stored are not this first use.
    CSettingsGroup headers({QStringLiteral("AppData"), QStringLiteral("Perspectives/Debug"), QStringLiteral("TableHeaderState")});
    for (const QString& name : names) headers.Remove(name);
    CMainWindow::DeleteInstance();
    window_ = CMainWindow::GetInstance();
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
    QList<CModelViewWindow*> windows;
    for (const QString& name : names) {
        auto* w = qobject_cast<CModelViewWindow*>(window_->FindWindowByName(name));
        ASSERT_NE(w, nullptr) << name.toStdString();
        ASSERT_NE(w->GetDock(), nullptr);
        w->GetDock()->show();
        windows << w;
    }
    StartDemofirmAtItsReset(elf);
    CCommandConsole* console = CCommandConsole::Instance();
    for (const char* expression : {"NumPrimes", "aIsPrime", "SystemCoreClock"})
        console->ExecuteCommand(QStringLiteral("Watch.Add(\"%1\")").arg(QLatin1String(expression)));
    for (CModelViewWindow* w : windows) w->GetDock()->raise();
    // The reads of the windows in view, and the frames of the call stack.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStackWindow::GetInstance()->Model()->FrameCount() > 0; }, 10000));
    ASSERT_TRUE(WindowReadsDone());
    for (CModelViewWindow* w : windows) {
        w->GetDock()->raise();
        ASSERT_TRUE(WindowReadsDone()) << w->GetName().toStdString();
        const QStringList cut = ElidedTexts(w);
        EXPECT_TRUE(cut.isEmpty()) << w->GetName().toStdString() << ": " << cut.join(u'\n').toStdString();
    }
    // A window made narrower than its last column's values scrolls sideways
    // instead of cutting them; made wide again, the last column fills it.
    auto* registers = windows.back();
    registers->GetDock()->raise();
    const QSize wide = window_->size();
    for (const int width : {420, wide.width()}) {
        window_->resize(width, wide.height());
        ASSERT_TRUE(WindowReadsDone()) << width << " px";
        const QStringList cut = ElidedTexts(registers);
        EXPECT_TRUE(cut.isEmpty()) << width << " px: " << cut.join(u'\n').toStdString();
        QHeaderView* header = registers->GetHeader();
        int last = -1;
        for (int v = header->count() - 1; v >= 0 && last < 0; --v)
            if (!header->isSectionHidden(header->logicalIndex(v))) last = header->logicalIndex(v);
        const int end = header->sectionPosition(last) + header->sectionSize(last);
        const int room = registers->GetView()->viewport()->width();
        if (end > room)
            EXPECT_GT(registers->GetView()->horizontalScrollBar()->maximum(), 0) << width << " px";
        else
            EXPECT_EQ(end, room) << "the last column fills the window at " << width << " px";
    }

    // A layout the user made is saved; the next start restores it and the fitting leaves it.
    auto* watch = qobject_cast<CModelViewWindow*>(window_->FindWindowByName(names[0]));
    // A width the header keeps whatever its font: a few pixels over its narrowest.
    const int saved = watch->GetHeader()->minimumSectionSize() + 10;
    watch->GetHeader()->resizeSection(0, saved);
    window_->SaveTableHeaderStates();
    EXPECT_EQ(RunAction(ID_DEBUG_STOP), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !CDevice::GetInstance()->connected.load(); }, 10000));
    CMainWindow::DeleteInstance();
    window_ = CMainWindow::GetInstance();
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
    watch = qobject_cast<CModelViewWindow*>(window_->FindWindowByName(names[0]));
    ASSERT_NE(watch, nullptr);
    watch->GetDock()->show();
    watch->GetDock()->raise();
    CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Watch.Add(\"NumPrimes\")"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->GetView()->model()->rowCount() > 0; }, 10000));
    ASSERT_TRUE(WindowReadsDone());
    EXPECT_EQ(watch->GetHeader()->sectionSize(0), saved) << "the saved width";
    for (const QString& name : names) headers.Remove(name);
}

TEST_F(DebugSession, ShowExecutionPointFollowsTheLineInformation) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(elf)), 0);
    // main's first line (C code), and the vector table (data, no line).
    for (uint64_t pc : {0x0800019aull, 0x08000010ull}) {
        const bool line = Addr2LineKnows(elf, pc);
        window_->ShowExecutionPoint(pc, true);
        EXPECT_EQ(window_->ActiveCodeWindow(), line ? window_->SourceWindow() : window_->DisassemblyWindow())
            << std::hex << pc;
    }
    // Without prefer-source a PC with a line changes nothing.
    window_->SetActiveCodeWindow(window_->DisassemblyWindow());
    window_->ShowExecutionPoint(0x0800019a, false);
    EXPECT_EQ(window_->ActiveCodeWindow(), window_->DisassemblyWindow());
    EXPECT_EQ(window_->OpenProgramFile("/nonexistent/program.elf"), -1);
}

// What the windows select in demofirm presets the Show commands: an address
// inside main names main's call graph and (with its line, as addr2line has it)
// the source; main's line names main; main itself gives its address.
TEST_F(DebugSession, SelectionsPresetTheShowCommands) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(elf)), 0);
    const uint64_t main = NmSymbolValue(elf, "main") & ~1ull;
    ASSERT_NE(main, ~1ull);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%08llX", static_cast<unsigned long long>(main + 2));
    const auto args = [](int id) { return GetActionParameters(id).join(QLatin1Char('|')).toStdString(); };
    // main's full name, as the program file qualifies it by its file.
    const auto isMain = [](const std::string& name) {
        return name == "main" || (name.size() > 6 && name.compare(name.size() - 6, 6, "::main") == 0);
    };
    window_->OnInstSelected(main + 2);
    EXPECT_EQ(args(ID_SHOW_DISASSEMBLY), hex);
    EXPECT_EQ(args(ID_SHOW_SOURCE), Addr2LineKnows(elf, main + 2) ? std::string(hex) : std::string());
    EXPECT_TRUE(isMain(args(ID_SHOW_CALL_GRAPH))) << args(ID_SHOW_CALL_GRAPH);
    const CSrcLoc line = ELFW_GetSrcLocByAddr(main);
    ASSERT_TRUE(line.IsValid());
    window_->OnSrcLocSelected(line, 0);
    EXPECT_EQ(args(ID_SHOW_SOURCE), line.ToDescriptor().toStdString());
    EXPECT_EQ(args(ID_SHOW_DISASSEMBLY), line.ToDescriptor().toStdString()) << "the line has code";
    EXPECT_TRUE(isMain(args(ID_SHOW_CALL_GRAPH))) << args(ID_SHOW_CALL_GRAPH);
    const ELF_SYM_HANDLE function = ELFW_GetFuncByAddr(main, true);
    ASSERT_NE(function, 0u);
    window_->OnFuncSelected(function);
    std::snprintf(hex, sizeof hex, "0x%08llX", static_cast<unsigned long long>(main));
    EXPECT_EQ(args(ID_SHOW_DISASSEMBLY), hex);
    EXPECT_TRUE(isMain(args(ID_SHOW_CALL_GRAPH))) << args(ID_SHOW_CALL_GRAPH);
    EXPECT_TRUE(isMain(args(ID_SHOW_MEMORY_MAP))) << args(ID_SHOW_MEMORY_MAP);
    // The function's own line when the program file gives one, else its name.
    const CSrcLoc declared = ELFW_GetFuncSrcLoc(function);
    EXPECT_EQ(args(ID_SHOW_SOURCE), declared.IsValid() ? declared.ToDescriptor().toStdString() : args(ID_SHOW_CALL_GRAPH));
}

// The same plug-in file again is only reconfigured; a changed disassembler
// preference reconfigures it too.
TEST_F(DebugSession, CorePluginLoadsOnceThenIsReconfigured) {
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    QSignalSpy loaded(window_, &CMainWindow::PluginLoaded);
    QSignalSpy unloaded(window_, &CMainWindow::PluginUnloaded);
    QSignalSpy reconfigured(window_, &CMainWindow::PluginReconfigured);
    EXPECT_EQ(window_->ReconfigureCoreSupportPlugin(), -1) << "no plug-in yet";
    EXPECT_EQ(reconfigured.count(), 0);
    const uint32_t core = DeviceCoreOf(QStringLiteral("STM32F401CB"));
    ASSERT_NE(core, 0u);
    EXPECT_EQ(window_->InitCoreSupportPlugin(core, false), 0);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(window_->InitCoreSupportPlugin(core, false), 2);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(unloaded.count(), 0);
    ASSERT_EQ(reconfigured.count(), 1);
    EXPECT_EQ(reconfigured[0][0].toString(), loaded[0][0].toString());
    EXPECT_EQ(reconfigured[0][1].toInt(), 0) << "the core-support kind";
    EXPECT_EQ(window_->ReconfigureCoreSupportPlugin(), 0);
    EXPECT_EQ(reconfigured.count(), 2);
    for (const int pref : {int(PREF_SHOW_PSEUDO_INSTS), int(PREF_DASM_REG_NAME_FORMAT)}) window_->SetPreference(pref, 1);
    EXPECT_EQ(reconfigured.count(), 4);
    EXPECT_TRUE(CORE_IsInitialised());
}

// The session state of the system variables at each step of a session on
// kelvo-sim, with the run-control commands and the program-file queries
// checked against binutils on the same program.
TEST_F(DebugSession, SessionStateFollowsTheTableOnTheSimulator) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    CDevice* device = CDevice::GetInstance();
    const auto var = [](int id) { return SYSVAR_GetValueU64(id); };
    QSignalSpy startup(window_, &CMainWindow::StartupComplete);
    // No completion point: the opened program resolves it to "any PC".
    SYSVAR_SetValueText(SYSVAR_GetById(VAR_STARTUP_COMPLETION_POINT), QString(), false);
    ConnectDemofirm(elf);
    ASSERT_TRUE(device->connected.load());
    // Download & reset ends halted at the entry: the reset cleared the attach
    // flag and, with no completion point, completed the start-up.
    EXPECT_EQ(var(VAR_CONNECTED), 1u);
    EXPECT_EQ(var(VAR_FLAG_ATTACHED), 0u);
    EXPECT_EQ(var(VAR_STARTUP_COMPLETE), 1u);
    EXPECT_EQ(var(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1u);
    EXPECT_EQ(var(VAR_RUN_TO_SYMBOL_DONE), 0u);
    EXPECT_EQ(startup.size(), 1) << "once per connection";

    // The program file as binutils sees it.
    EXPECT_EQ(uint64_t(RunAction(ID_ELF_GET_ENTRY_POINT_PC)), ReadElfEntry(elf) & ~1ull) << "an address, no Thumb bit";
    EXPECT_EQ(RunAction(ID_ELF_GET_FILE_CLASS), 1);
    EXPECT_EQ(RunAction(ID_ELF_GET_ENDIANESS), 0);
    const uint64_t mainAddress = NmSymbolValue(elf, "main");
    ASSERT_NE(mainAddress, ~0ull);
    EXPECT_EQ(uint64_t(RunAction(ID_ELF_GET_ENTRY_FUNC_PC)) & ~1ull, mainAddress & ~1ull);
    // The break-at symbol resolves to nm's address; an unknown one fails on Edit.SysVar.
    EXPECT_EQ(RunAction(ID_EDIT_SYS_VAR, "VAR_BREAK_AT_THIS_SYMBOL", "main"), 0);
    EXPECT_EQ(var(VAR_BREAK_AT_THIS_PC) & ~1ull, mainAddress & ~1ull);
    EXPECT_EQ(RunAction(ID_EDIT_SYS_VAR, "VAR_BREAK_AT_THIS_SYMBOL", "no_such_function"), -1);
    EXPECT_TRUE(GetActionFailureText(ID_EDIT_SYS_VAR).contains("Unknown symbol"));
    EXPECT_EQ(var(VAR_BREAK_AT_THIS_PC), ~0ull);

    // Run control: continue, a second continue refused, halt.
    EXPECT_EQ(RunAction(ID_DEBUG_IS_HALTED), 1);
    EXPECT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->halted.load(); }, 10000));
    EXPECT_EQ(RunAction(ID_DEBUG_IS_HALTED), 0);
    EXPECT_EQ(RunAction(ID_DEBUG_CONTINUE), -1);
    EXPECT_TRUE(GetActionFailureText(ID_DEBUG_CONTINUE).contains("Program is running"));
    EXPECT_TRUE(QTest::qWaitFor([] { return CStatusBar::GetInstance()->StatusMessage() == "CPU running..."; }, 5000));
    EXPECT_EQ(RunAction(ID_DEBUG_HALT), 0);
    // Debug.IsHalted answers 1 once the halt is handled (the windows read the halted
    // target), a little after the device reports it halted, and once a semihosting
    // request the halt met (demofirm writes its result) has been answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsHaltSettled(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return RunAction(ID_DEBUG_IS_HALTED) == 1; }, 10000));
    EXPECT_TRUE(device->halted.load()) << "the halt stays";
    EXPECT_EQ(var(VAR_STARTUP_COMPLETE), 1u);
    EXPECT_EQ(startup.size(), 1) << "no second StartupComplete in the same connection";

    // Disconnecting clears the start-up, then the connection.
    EXPECT_EQ(RunAction(ID_DEBUG_DISCONNECT), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return var(VAR_CONNECTED) == 0; }, 10000));
    EXPECT_EQ(var(VAR_STARTUP_COMPLETE), 0u);
    EXPECT_EQ(var(VAR_INITIAL_PROGRAM_OP_COMPLETE), 0u);
    EXPECT_EQ(RunAction(ID_DEBUG_DISCONNECT), -1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Tasks().isEmpty(); }, 10000)) << "the simulator ended";
}

// A program that returns from main ends the session through its semihosting exit:
// the status bar then says the state of no session beside "Disconnected", not the
// halt the exit came with.
TEST_F(DebugSession, StatusTextFollowsTheConnectionWhenTheProgramExits) {
    KELVO_REQUIRE_PEER(KELVO_EXIT_M4_3_ELF);
    CDevice* device = CDevice::GetInstance();
    CStatusBar* bar = CStatusBar::GetInstance();
    kelvo::test::ConsoleLogLines log;
    ConnectDemofirm(KELVO_EXIT_M4_3_ELF, QStringLiteral("RWX,00000000,400000;RW,20000000,400000"));
    ASSERT_TRUE(device->connected.load());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->StatusMessage() == "CPU halted"; }, 10000));
    EXPECT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return SYSVAR_GetValueU64(VAR_CONNECTED) == 0; }, 30000))
        << ConsoleLogLines::Lines().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Tasks().isEmpty(); }, 10000)) << "the simulator ended";
    // Whatever the ended session still had queued has been handled, and the bar redrawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->CurrentJobInProgress() && !bar->RefreshPending(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->ConnectionInfo().toStdString(), "Disconnected");
    EXPECT_EQ(bar->StatusMessage().toStdString(), "Ready");
}

// Queues five instruction steps at once on a halted session and keeps the GUI
// thread busy until the target has done them, so their notices arrive
// together: how often the project script's AfterTargetHalt ran (-1: the steps
// did not finish). The notices before the last are out of date when they
// arrive (their PC is not the target's): at least the last one is delivered.
int64_t AfterHaltRunsOfFiveQuickSteps() {
    CDevice* device = CDevice::GetInstance();
    if (!QTest::qWaitFor([&] { return device->halted.load() && device->ValidPC() != kNone64; }, 20000)) return -1;
    if (!AfterHaltPathDone()) return -1;
    if (LoadProjectScript(QStringLiteral("U32 halts;\nvoid AfterTargetHalt (void) { halts = halts + 1; }\n"
                                         "U32 Halts (void) { return halts; }\n")) != 0)
        return -1;
    const auto halts = [] {
        int64_t value = -1;
        EXPECT_EQ(CallScriptFunction(QStringLiteral("Halts"), 1000, {}, &value), 0);
        return value;
    };
    struct StepCounter : CDeviceEventListener {
        int steps = 0;
        void OnDeviceStepped(U64) override { ++steps; }
    } counter;
    const uint64_t pcBefore = device->ValidPC();
    for (int i = 0; i < 5; ++i)
        if (CMainWindow::QueueDeviceJob(HT_STEP_INST) != 0) return -1;
    const auto stepping = [&] {
        return device->FindQueuedJob(HT_STEP_INST, 4, 0) >= 0 ||
               (device->CurrentJobInProgress() && device->CurrentJobType() == HT_STEP_INST);
    };
    // A step notice whose PC has not been read back yet counts as out of date
    // too: wait for the read of the last step's PC as well.
    const auto busy = [&] { return stepping() || device->ValidPC() == kNone64; };
    for (int i = 0; i < 600 && busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (busy() || !QTest::qWaitFor([&] { return counter.steps >= 1; }, 10000)) return -1;
    QTest::qWaitFor([&] { return halts() >= 1; }, 5000);
    EXPECT_TRUE(AfterHaltPathDone());  // a second run would have come by now
    EXPECT_NE(device->ValidPC(), pcBefore);
    const int64_t runs = halts();
    CloseProjectScript();
    return runs;
}

// Five instruction steps in quick succession on kelvo-sim reach the project
// script's AfterTargetHalt once, after the last of them.
TEST_F(DebugSession, FiveQuickStepsRunAfterTargetHaltOnce) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    ConnectDemofirm(KELVO_DEMOFIRM_ELF);
    ASSERT_TRUE(CDevice::GetInstance()->connected.load());
    EXPECT_EQ(AfterHaltRunsOfFiveQuickSteps(), 1);
}

// A project script whose AfterTargetHalt never ends, on demofirm on kelvo-sim:
// the first halt holds the GUI under a second (as a runaway plug-in does) and
// the console says which limit stopped the handler and that it is not run
// again; the next halts neither run it nor wait; loading the script again runs
// the handler again, stopped as quickly.
TEST_F(DebugSession, ARunawayHaltHandlerHoldsTheGuiUnderASecondOnceAndIsThenLeftAlone) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
    CDevice* device = CDevice::GetInstance();
    const uint64_t calc = NmSymbolValue(elf, "_CalcPrimes") & ~1ull;
    ASSERT_NE(calc, ~1ull);
    ASSERT_TRUE(AfterHaltPathDone());  // the connection's halt
    const QString text = QStringLiteral("void OnProjectLoad (void) { }\n"
                                        "void AfterTargetHalt (void) { int i; i = 0; while (1) { i = i + 1; } }\n");
    ConsoleLogLines log;
    const auto count = [](const char* line) { return ConsoleLogLines::Lines().filter(QString::fromLatin1(line)).size(); };
    const char* const stopped =
        "AfterTargetHalt: project-script handler stopped at a limit; it is not called again until it is reloaded";
    uint64_t mainSize = 0;
    const uint64_t main = NmSymbolValue(elf, "main", &mainSize) & ~1ull;
    ASSERT_GT(mainSize, 0u);
    // A run to the next call of _CalcPrimes in main's loop. From that call's first
    // instruction the Run To ends where the call returns in main once the halt's walk
    // has given it that frame (gdb's `advance`), before it when the walk has not come:
    // either is a halt the handler would run at, which is the point here.
    const auto halt = [&] {
        const uint64_t before = device->PC() & ~1ull;
        if (RunAction(ID_DEBUG_RUN_TO, QStringLiteral("0x%1").arg(calc, 0, 16)) != 0) return false;
        return QTest::qWaitFor([&] {
            const uint64_t pc = device->PC() & ~1ull;
            return device->halted.load() && pc != before && (pc == calc || pc - main < mainSize);
        }, 30000);
    };
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load == 1 ? "first load" : "loaded again");
        ASSERT_EQ(LoadProjectScript(text), 0) << FormatScriptError().toStdString();
        ASSERT_TRUE(halt());
        const qint64 held = GuiThreadProcessorMs([&] { return count(stopped) == load; });
        EXPECT_EQ(count(stopped), load) << ConsoleLogLines::Lines().join('\n').toStdString();
        EXPECT_GE(count("script stopped: time limit exceeded"), 1) << "the limit's error (reported once per text)";
        EXPECT_LT(held, 1600) << "the handler held the GUI thread for " << held << " ms of processor time";
        // The next halts neither run it (a run takes the whole limit) nor report it.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(halt());
            EXPECT_LT(GuiThreadProcessorMs([] { return false; }, 1000), 500) << "halt " << i + 2;
        }
        EXPECT_EQ(count(stopped), load);
    }
    CloseProjectScript();
}

// The same table on QEMU's netduinoplus2 through the GDB client: attach and
// halt (QEMU cannot reset) ends the connection sequence at the first stop;
// five quick steps (one after-halt run), continue and halt leave the start-up
// complete; disconnecting clears it.
TEST_F(DebugSession, SessionStateFollowsTheTableOnQemu) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    CDevice* device = CDevice::GetInstance();
    const auto var = [](int id) { return SYSVAR_GetValueU64(id); };
    TempDir dir;
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemuNetduinoplus2(KELVO_DEMOFIRM_ELF, dir / "qemu", port);
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    ASSERT_EQ(RunAction(ID_SET_HOST_INTERFACE, "GDB_Server", QStringLiteral("127.0.0.1:%1").arg(port)), 0);
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(KELVO_DEMOFIRM_ELF)), 0);
    SetSysVar(VAR_CONNECT_MODE, 2);  // CM_ATTACH_HALT
    SetSysVar(VAR_RESET_MODE, 0);    // reset & halt: no hidden stop at main on the continue
    QSignalSpy startup(window_, &CMainWindow::StartupComplete);
    // The server may still be starting: connect again until the session is up.
    bool up = false;
    for (int attempt = 0; attempt < 20 && !up; ++attempt) {
        RunAction(ID_DEBUG_CONNECT);
        up = QTest::qWaitFor([&] { return device->connected.load() && var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; },
                             15000);
    }
    ASSERT_TRUE(up) << qemu->out() << qemu->err();
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() && device->ValidPC() != kNone64; }, 20000));
    // Where QEMU holds the core: the reset vector's entry, as nm names it.
    EXPECT_EQ(device->ValidPC() & ~1ull, NmSymbolValue(KELVO_DEMOFIRM_ELF, "Reset_Handler") & ~1ull);
    const struct {
        const char* moment;
        std::function<void()> step;
        uint64_t connected, attached, complete, initialOp, runToSymbol;
    } rows[] = {
        {"attached and halted", [] {}, 1, 0, 1, 1, 0},
        // From the reset vector's entry, the same five instructions every time.
        {"five quick steps: the after-halt path once", [] { EXPECT_EQ(AfterHaltRunsOfFiveQuickSteps(), 1); }, 1, 0, 1,
         1, 0},
        {"running",
         [&] {
             ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
             ASSERT_TRUE(QTest::qWaitFor([&] { return !device->halted.load(); }, 10000));
         },
         1, 0, 1, 1, 0},
        {"halted again",
         [&] {
             ASSERT_EQ(RunAction(ID_DEBUG_HALT), 0);
             ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load(); }, 10000));
         },
         1, 0, 1, 1, 0},
        {"disconnected",
         [&] {
             ASSERT_EQ(RunAction(ID_DEBUG_DISCONNECT), 0);
             ASSERT_TRUE(QTest::qWaitFor([&] { return var(VAR_CONNECTED) == 0; }, 10000));
         },
         0, 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        r.step();
        EXPECT_EQ(var(VAR_CONNECTED), r.connected) << r.moment;
        EXPECT_EQ(var(VAR_FLAG_ATTACHED), r.attached) << r.moment;
        EXPECT_EQ(var(VAR_STARTUP_COMPLETE), r.complete) << r.moment;
        EXPECT_EQ(var(VAR_INITIAL_PROGRAM_OP_COMPLETE), r.initialOp) << r.moment;
        EXPECT_EQ(var(VAR_RUN_TO_SYMBOL_DONE), r.runToSymbol) << r.moment;
        EXPECT_EQ(startup.size(), 1) << r.moment << ": once per connection";
    }
    NativePlugin_ClearTrustedFolders();
}

// A project opened with a person at the screen: the load diagnostics dialog offers to
// add an RTOS plug-in only when that plug-in is there to load (a line naming one that is
// not fails with "File not found" at every later load); the warnings stay either way.
TEST_F(DebugSession, TheDiagnosticsOfferOnlyPlugInsThatAreThere) {
    KELVO_REQUIRE_PEER(KELVO_RTOS_SYMBOLS_ELF);
    const struct {
        const char* what;
        QStringList plugins;  // files beside the project
        bool offered;
    } cases[] = {{"no plug-in", {}, false}, {"both beside the project", {"PexlonPlugin.js", "ZephyrPlugin.js"}, true}};
    Unattended::SetUnattended(false);
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 1, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        for (const QString& name : c.plugins) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("function update() {\n}\n");
        }
        const QString project = folder.filePath(QStringLiteral("p.hdebug"));
        {
            QFile file(project);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("void OnProjectLoad (void) {\n  File.Open (\"%1\");\n}\n")
                           .arg(QString::fromUtf8(KELVO_RTOS_SYMBOLS_ELF))
                           .toUtf8());
        }
        QStringList warnings, fixups;
        bool shown = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CWarningsDialog*>(QApplication::activeModalWidget());
            if (!dialog || shown) return;
            shown = true;
            for (int i = 0; i < dialog->listBoxWarnings->count(); ++i) warnings << dialog->listBoxWarnings->item(i)->text();
            for (int i = 0; i < dialog->listBoxActions->count(); ++i) fixups << dialog->listBoxActions->item(i)->text();
            dialog->buttonBox->button(QDialogButtonBox::Ignore)->click();  // Continue
        });
        poll.start(10);
        ASSERT_EQ(RunAction(ID_FILE_OPEN, project), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 20000)) << "no load diagnostics dialog";
        const QString all = fixups.join(u'\n');
        EXPECT_TRUE(warnings.join(u'\n').contains(QStringLiteral("using Pexlon"))) << warnings.join(u'\n').toStdString();
        EXPECT_TRUE(warnings.join(u'\n').contains(QStringLiteral("using Zephyr"))) << warnings.join(u'\n').toStdString();
        EXPECT_EQ(all.contains(QStringLiteral("Project.SetOSPlugin(PexlonPlugin)")), c.offered) << all.toStdString();
        EXPECT_EQ(all.contains(QStringLiteral("Project.SetOSPlugin(ZephyrPlugin)")), c.offered) << all.toStdString();
        CProject::Instance()->Clear();  // its user file written while the folder is there
        CloseProjectScript();
    }
}

// A project load the user stops at its diagnostics (Edit Project File) after another
// project's program: the program the stopped project opened is announced to the windows,
// and the status bar no longer says the file is opening.
TEST_F(DebugSession, AStoppedLoadLeavesTheWindowsOnTheProgramItOpened) {
    KELVO_REQUIRE_PEER(KELVO_RTOS_SYMBOLS_ELF);
    Unattended::SetUnattended(false);
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 1, false);
    QTemporaryDir folder;
    const auto projectOf = [&](const char* name, const char* elf) {
        const QString path = folder.filePath(QString::fromUtf8(name));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("void OnProjectLoad (void) {\n  File.Open (\"%1\");\n}\n").arg(QString::fromUtf8(elf)).toUtf8());
        return path;
    };
    const QString before = projectOf("before.hdebug", KELVO_DEMOFIRM_ELF);
    const QString stopped = projectOf("stopped.hdebug", KELVO_RTOS_SYMBOLS_ELF);
    // Each load's dialog answered as given: Continue, then Edit Project File.
    const auto openAnswering = [&](const QString& project, QDialogButtonBox::StandardButton answer) {
        bool shown = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CWarningsDialog*>(QApplication::activeModalWidget());
            if (!dialog || shown) return;
            shown = true;
            dialog->buttonBox->button(answer)->click();
        });
        poll.start(10);
        EXPECT_EQ(RunAction(ID_FILE_OPEN, project), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }, 20000)) << "no load diagnostics dialog";
        QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000);
    };
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow(QSize(1200, 800)));
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Functions")), 0);
    openAnswering(before, QDialogButtonBox::Ignore);
    openAnswering(stopped, QDialogButtonBox::Open);
    EXPECT_NE(CStatusBar::GetInstance()->ShownStatusText(), QStringLiteral("Opening File..."));
    CProject::Instance()->Clear();
    CloseProjectScript();
    Unattended::SetUnattended(false);
}

// A truncated copy of demofirm opened while demofirm is halted on kelvo-sim: the
// program before is gone, so the Functions and Call Graph windows hold no row (none
// left without its name) and the source window no document; the session runs on
// as it was, halted where it stood, with nothing reset or downloaded, and the status
// bar no longer says the file is opening.
TEST_F(DebugSession, AFailedOpenInASessionEmptiesTheProgramWindowsAndLeavesTheTarget) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    QTemporaryDir folder;
    const QString cut = folder.filePath(QStringLiteral("truncated.elf"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(elf), cut));
    {
        QFile file(cut);
        ASSERT_TRUE(file.resize(QFileInfo(cut).size() / 2));  // its section headers cut off
    }
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow(QSize(1200, 800)));
    const int show = FindActionIdByCommandName(QStringLiteral("Window.Show"));
    QList<CModelViewWindow*> rows;
    for (const char* name : {"Functions", "Call Graph"}) {
        ASSERT_EQ(RunAction(show, QString::fromLatin1(name)), 0);
        rows << dynamic_cast<CModelViewWindow*>(window_->FindWindowByName(QString::fromLatin1(name)));
        ASSERT_NE(rows.last(), nullptr) << name;
    }
    auto* source = qobject_cast<CSourceWindow*>(window_->SourceWindow());
    ASSERT_NE(source, nullptr);
    StartDemofirmAtItsReset(elf);
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(device->connected.load() && device->halted.load());
    const auto rowsShown = [&] {
        int n = 0;
        for (const CModelViewWindow* w : rows) n += w->GetView()->model()->rowCount();
        return n;
    };
    const auto nameless = [&] {
        int n = 0;
        for (const CModelViewWindow* w : rows)
            for (int r = 0; r < w->GetView()->model()->rowCount(); ++r)
                n += w->GetView()->model()->index(r, 0).data().toString().trimmed().isEmpty();
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsShown() > 0; }, 10000));
    const uint64_t pc = device->PC();
    QSignalSpy downloads(window_, &CMainWindow::ProgramFileAboutToDownload);

    EXPECT_EQ(RunAction(ID_FILE_OPEN, cut), -1);
    EXPECT_TRUE(GetActionFailureText(ID_FILE_OPEN).contains(QStringLiteral("Unexpected file size")))
        << GetActionFailureText(ID_FILE_OPEN).toStdString();
    // Nothing reset: a reset takes the initial program operation back at once.
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1u);
    const QString status = CStatusBar::GetInstance()->ShownStatusText();
    EXPECT_NE(status, QStringLiteral("Opening File...")) << status.toStdString();
    EXPECT_NE(status, QStringLiteral("Resetting Device...")) << status.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowsShown() == 0 && source->TabWidget()->count() == 0; }, 5000))
        << rowsShown() << " rows (" << nameless() << " nameless), " << source->TabWidget()->count()
        << " source documents";
    EXPECT_EQ(nameless(), 0);
    EXPECT_TRUE(device->connected.load());
    EXPECT_TRUE(device->halted.load());
    EXPECT_EQ(device->PC(), pc);
    EXPECT_EQ(downloads.count(), 0);
}

// The load diagnostics once a device with a known core is set: the RTOS kernels
// a program names, a GHS producer with DWARF unwinding, missing register files.
TEST_F(DebugSession, LoadDiagnosticsWithAKnownCore) {
    KELVO_REQUIRE_PEER(KELVO_RTOS_SYMBOLS_ELF);
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CDevice::GetInstance()->CoreId() > 0; }, 5000));
    CProject* project = CProject::Instance();
    project->reportedDiags.clear();
    QList<int32_t> ids;
    QStringList args;
    const auto collect = [&] {
        project->CollectLoadDiagnostics(&ids, &args);
        return ids;
    };
    ASSERT_EQ(window_->OpenProgramFile(KELVO_RTOS_SYMBOLS_ELF), 0);
    const QList<int32_t> rtos = collect();
    ASSERT_GE(rtos.size(), 3);
    EXPECT_EQ(rtos[0], 137) << "OS_Global";
    // No FreeRTOS plug-in ships: the fix-up that would add one is not offered.
    EXPECT_EQ(rtos[1], 184) << "pxCurrentTCB";
    EXPECT_EQ(rtos[2], 186) << "z_tls_current";
    EXPECT_FALSE(rtos.contains(88)) << "the core-support plug-in is loaded";
    EXPECT_FALSE(rtos.contains(91));
    EXPECT_FALSE(rtos.contains(12)) << "an ARM program suits the Cortex-M4";
    {
        // A plug-in where Project.SetOSPlugin finds it (the current folder): offered.
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder.path());
        const QString plugin = folder.filePath(QStringLiteral("FreeRTOSPlugin_Cortex-M.js"));
        QFile file(plugin);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("function update() {\n}\n");
        file.close();
        CFileFinder::Instance()->Clear();
        const QList<int32_t> offered = collect();
        QDir::setCurrent(before);
        CFileFinder::Instance()->Clear();
        EXPECT_TRUE(offered.contains(138)) << "with FreeRTOSPlugin_Cortex-M.js there";
        EXPECT_FALSE(offered.contains(184));
    }

    // With an RTOS plug-in script loaded the program's kernel is known: none of
    // the RTOS warnings (which would offer to add the plug-in again).
    {
        QTemporaryDir scripts;
        const QString script = scripts.filePath(QStringLiteral("rtos.js"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("function update() {\n}\n");
        file.close();
        ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, script), 0);
        const QList<int32_t> aware = collect();
        for (int message : {137, 138, 184, 186}) EXPECT_FALSE(aware.contains(message)) << message << " with an RTOS plug-in";
        CJavaScriptManager::Instance()->DeleteAll();
        EXPECT_TRUE(collect().contains(137)) << "the warning again once the plug-in is gone";
    }

    // Producers: only the word GHS counts; each producer listed once, quoted.
    const QStringList producers = ELFW_Producers;
    const struct {
        uint64_t unwindSource;
        QStringList producers;
        const char* argument;  // "" for no diagnostic
    } cases[] = {
        {1, {"GNU C17 12.2.1"}, ""},
        {1, {"GHS C 2019.1", "GNU C17 12.2.1", "xGHS 1"}, "'GHS C 2019.1'"},
        {0, {"GHS C 2019.1"}, ""},
        {2, {"GHS C 2019.1"}, ""},
        {1, {"GHSx", "C GHS"}, "'C GHS'"},
    };
    for (const auto& c : cases) {
        ELFW_Producers = c.producers;
        SetSysVar(VAR_CALLSTACK_UNWIND_INFO_SRC, c.unwindSource);
        collect();
        const int at = std::max(int(ids.indexOf(180)), int(ids.indexOf(181)));
        EXPECT_EQ(at >= 0, *c.argument != 0) << c.producers.join('|').toStdString();
        if (at >= 0) EXPECT_EQ(args[at], c.argument);
    }
    ELFW_Producers = producers;
    SetSysVar(VAR_CALLSTACK_UNWIND_INFO_SRC, 0);

    // Two missing register files: two entries of one text, logged once.
    project->svdFiles = {QStringLiteral("/nonexistent/one.svd"), QStringLiteral("/nonexistent/two.svd")};
    collect();
    EXPECT_EQ(ids.count(90), 2);
    EXPECT_EQ(LoadDiagnosticText(90, args[ids.indexOf(90)]), LoadDiagnosticText(90, args[ids.lastIndexOf(90)]));
    project->reportedDiags.clear();
    const int logged = project->LogLoadDiagnostics();
    EXPECT_EQ(logged, ids.size() - 1) << "the second register text is the first's";
    project->svdFiles.clear();
    project->reportedDiags.clear();
}

// Instructions objdump lists in demofirm's .text (data items left out).
std::vector<std::pair<uint64_t, uint32_t>> ObjdumpInstructions(const std::string& elf) {
    const ToolResult r = RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", "-j", ".text", elf});
    std::vector<std::pair<uint64_t, uint32_t>> out;
    static const std::regex line(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+)\t([^\t]+))");
    for (const std::string& text : SplitLines(r.out)) {
        std::smatch m;
        if (!std::regex_search(text, m, line) || m[3].str()[0] == '.') continue;
        uint32_t digits = 0;
        for (char c : m[2].str()) digits += std::isxdigit(static_cast<unsigned char>(c)) ? 1 : 0;
        out.emplace_back(std::stoull(m[1].str(), nullptr, 16), digits / 2);
    }
    return out;
}

// A halt on an enabled breakpoint set inside a line (an instruction objdump
// lists between two rows of the line table) shows the disassembly, which holds
// the instruction; a halt on one at the line's first instruction shows the
// source line.
TEST_F(DebugSession, HaltOnABreakpointInsideALineShowsTheDisassembly) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    // The sieve's count: its first row of the line table, and an instruction after it in the line.
    const std::map<uint64_t, int> rows = DecodedLineRows(elf, "demofirm.c");
    uint64_t lineStart = ~0ull;
    for (const auto& [address, line] : rows)
        if (line == 48) lineStart = std::min(lineStart, address);
    ASSERT_NE(lineStart, ~0ull);
    uint64_t inside = ~0ull;
    for (const auto& [address, size] : ObjdumpInstructions(elf))
        if (address > lineStart && address < NextLineStart(rows, lineStart) && !rows.count(address)) {
            inside = address;
            break;
        }
    ASSERT_NE(inside, ~0ull) << "line 48 has one instruction";
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
    CDevice* device = CDevice::GetInstance();
    const struct {
        uint64_t address;
        bool disassembly;
    } cases[] = {{inside, true}, {lineStart, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        const QString at = QStringLiteral("0x%1").arg(c.address, 0, 16);
        ASSERT_EQ(RunAction(ID_BREAK_SET, at), 0) << GetActionFailureText(ID_BREAK_SET).toStdString();
        window_->SetActiveCodeWindow(c.disassembly ? window_->SourceWindow() : window_->DisassemblyWindow());
        // The start-up halts at main first.
        for (int halts = 0; halts < 3 && (device->PC() & ~1ull) != c.address; ++halts) {
            const uint64_t from = device->PC();
            ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0) << GetActionFailureText(ID_DEBUG_CONTINUE).toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() && device->PC() != from; }, 20000));
        }
        ASSERT_EQ(device->PC() & ~1ull, c.address);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return window_->ActiveCodeWindow() == (c.disassembly ? window_->DisassemblyWindow() : window_->SourceWindow());
        }, 5000));
        ASSERT_EQ(RunAction(ID_BREAK_CLEAR, at), 0) << GetActionFailureText(ID_BREAK_CLEAR).toStdString();
    }
}

// A snapshot loaded without a target rebuilds the instruction information from
// the program's code sections, and the windows hear of it.
TEST_F(DebugSession, SnapshotLoadWithoutATargetRebuildsTheInstructions) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    ASSERT_TRUE(CORE_IsInitialised());
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(elf)), 0);
    const auto insts = ObjdumpInstructions(elf);
    ASSERT_GT(insts.size(), 100u);
    // The open analysed the program's code; that is forgotten here so that the
    // snapshot's own rebuild shows.
    INSTINFO_FreeCache();
    CORE_INST_INFO info{};
    ASSERT_LT(CORE_LoadCachedInst(insts.front().first, &info), 0) << "nothing analysed yet";

    SNAP_InstallAppApi();
    QTemporaryDir dir;
    const QByteArray file = dir.filePath("offline.hsnap").toUtf8();
    ASSERT_EQ(SNAP_Save(file.constData(), SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_REGS | SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_POWER), 0);
    QSignalSpy updated(window_, &CMainWindow::InstCacheUpdated);
    EXPECT_EQ(SNAP_Load(file.constData()), 0);
    g_SnapshotAppApi = SnapshotAppApi{};
    EXPECT_EQ(updated.count(), 1);
    size_t agree = 0;
    std::string first;
    for (const auto& [addr, size] : insts) {
        const int cached = CORE_LoadCachedInst(addr, &info);
        if (cached == int(size)) ++agree;
        else if (first.empty()) first = std::to_string(addr) + ": " + std::to_string(cached) + " vs " + std::to_string(size);
    }
    EXPECT_EQ(agree, insts.size()) << "first difference at " << first;
}

TEST_F(DebugSession, ExternalPrograms) {
    const QString sim = QString::fromUtf8(KELVO_SIM_PATH);
    // Waited programs give their exit code.
    EXPECT_EQ(RunAction(ID_PROCESS_EXEC, "/bin/false", "", "5000"), 1);
    EXPECT_EQ(RunAction(ID_PROCESS_EXEC_MONITOR, sim, "--version", "5000", "1"), 0);
    // A program that does not exist, a time-out that passes, a time-out too long.
    EXPECT_EQ(RunAction(ID_PROCESS_EXEC_MONITOR, "/nonexistent/program", "", "5000", "1"), -1);
    EXPECT_NE(GetActionFailureText(ID_PROCESS_EXEC_MONITOR).indexOf("Process could not be started"), -1)
        << GetActionFailureText(ID_PROCESS_EXEC_MONITOR).toStdString();
    EXPECT_EQ(RunAction(ID_PROCESS_EXEC, "/bin/sleep", "5", "300"), -1);
    EXPECT_NE(GetActionFailureText(ID_PROCESS_EXEC).indexOf("did not complete"), -1)
        << GetActionFailureText(ID_PROCESS_EXEC).toStdString();
    EXPECT_EQ(RunAction(ID_PROCESS_EXEC, "/bin/true", "", "3600001"), -1);
    EXPECT_NE(GetActionFailureText(ID_PROCESS_EXEC).indexOf("Invalid parameter"), -1);
    // Detached and monitored: in the task list until it ends.
    EXPECT_EQ(RunAction(ID_PROCESS_EXEC_MONITOR, "/bin/sleep", "0.3", "0", "1"), 0);
    EXPECT_EQ(window_->Tasks().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Tasks().isEmpty(); }, 10000));
    // Detached, not monitored: not kept.
    EXPECT_EQ(RunAction(ID_PROCESS_EXEC_MONITOR, "/bin/true", "", "0", "0"), 0);
    EXPECT_TRUE(window_->Tasks().isEmpty());
    // A monitored program still running when the window goes is stopped with it.
    EXPECT_EQ(RunAction(ID_PROCESS_EXEC_MONITOR, "/bin/sleep", "30", "0", "1"), 0);
    EXPECT_EQ(window_->Tasks().size(), 1);
}

struct StartupLines {
    static inline QStringList lines;
    static void Sink(const QString& line, int) { lines << line; }
};

// Once the window is up, the start-up log names the probe library that was
// actually loaded (here the stand-in from the install folder of the settings).
TEST_F(DebugSession, StartupLogsWhereTheProbeSoftwareWasFound) {
    StartupLines::lines.clear();
    LogSetConsoleSink(StartupLines::Sink);
    QSignalSpy init(window_, &CMainWindow::InitComplete);
    window_->show();
    ASSERT_TRUE(init.wait(10000));
    LogSetConsoleSink(nullptr);
    const QString library = QFileInfo(QStringLiteral(KELVO_HOLVEX_DIR "/libholvex.so")).canonicalFilePath();
    ASSERT_FALSE(library.isEmpty());
    EXPECT_EQ(QFileInfo(QString::fromStdString(CDevice::GetInstance()->ProbeLibPath())).canonicalFilePath(), library);
    const QStringList found = StartupLines::lines.filter(QStringLiteral("Holvex software found at: "));
    ASSERT_EQ(found.size(), 1) << StartupLines::lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QFileInfo(found[0].mid(26)).canonicalFilePath(), library);
}

// At start-up complete the application reads the program's code from the
// target into the instruction cache, through the services the main window
// installs when it starts, keeps the bytes read as memory items and analyses
// them: the cache then agrees with objdump.
TEST_F(DebugSession, StartupCompleteReadsTheCodeIntoTheInstructionCache) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    QSignalSpy startup(window_, &CMainWindow::StartupComplete);
    QSignalSpy updated(window_, &CMainWindow::InstCacheUpdated);
    // What the cache holds when the start-up completes, before its reads come back.
    int pendingAtStartup = -1;
    QObject::connect(window_, &CMainWindow::StartupComplete, window_, [&] {
        pendingAtStartup = int(INSTINFO_PendingReads.count);
    });
    // No completion point: the halt after the reset completes the start-up.
    SYSVAR_SetValueText(SYSVAR_GetById(VAR_STARTUP_COMPLETION_POINT), QString(), false);
    ConnectDemofirm(elf);
    ASSERT_TRUE(QTest::qWaitFor([&] { return startup.count() == 1; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return INSTINFO_PendingReads.count == 0; }, 20000));
    EXPECT_GT(pendingAtStartup, 0) << "the code is read from the target once the start-up completes";
    EXPECT_GE(updated.count(), 1);
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i) {
        std::vector<uint8_t> section(ELF_CodeSections[i].size);
        EXPECT_TRUE(SNAP_CopyMemItem(ELF_CodeSections[i].address, ELF_CodeSections[i].size, section.data()))
            << std::hex << ELF_CodeSections[i].address;
    }
    const auto insts = ObjdumpInstructions(elf);
    CORE_INST_INFO info{};
    size_t agree = 0;
    for (const auto& [addr, size] : insts) agree += CORE_LoadCachedInst(addr, &info) == int(size);
    EXPECT_EQ(agree, insts.size());
}

// The core-support plug-in reads the registers as the windows show them,
// through the views the application installs at start-up: the halted core's
// values once the data manager has read them (after the reset: the reset
// handler and the initial stack pointer of the vector table), frame 0's after
// an unwinding, and nothing for a frame past the stack.
TEST_F(DebugSession, PluginReadsRegistersAsTheWindowsShowThem) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
    const uint64_t reset = NmSymbolValue(elf, "Reset_Handler") & ~1ull, stack = NmSymbolValue(elf, "__stack_end__");
    const uint32_t pcIndex = uint32_t(CORE_GetInfo().pcRegIndex), spIndex = uint32_t(CORE_GetInfo().spRegIndex);

    uint64_t shown = 0;
    CORE_InvalidateRegisterSlots();
    EXPECT_EQ(DEBUGGER_ReadCachedReg(pcIndex, 8, &shown), 1) << "nothing read yet";
    uint64_t pc = 0, sp = 0;
    ASSERT_EQ(CDeviceDataManager::GetInstance()->ReadReg(pcIndex, &pc), 0);
    ASSERT_EQ(CDeviceDataManager::GetInstance()->ReadReg(spIndex, &sp), 0);
    EXPECT_EQ(pc, reset);
    EXPECT_EQ(sp, stack);
    ASSERT_EQ(DEBUGGER_ReadCachedReg(pcIndex, 8, &shown), 0);
    EXPECT_EQ(shown, reset);
    ASSERT_EQ(DEBUGGER_ReadCachedReg(spIndex, 4, &shown), 0);
    EXPECT_EQ(shown, stack);

    CCallStack* calls = CCallStack::GetInstance();
    CCallStack::StartUnwind(calls);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls->frames.empty(); }, 20000));
    int frame = 0;
    uint64_t value = 0;
    ASSERT_EQ(DEBUGGER_ReadFrameReg(&frame, uint32_t(CORE_CoreRegOfIndex(pcIndex)), 8, &value), 0);
    EXPECT_EQ(value, reset);
    ASSERT_EQ(DEBUGGER_ReadFrameReg(&frame, uint32_t(CORE_CoreRegOfIndex(spIndex)), 8, &value), 0);
    EXPECT_EQ(value, stack);
    frame = 1000;
    EXPECT_EQ(DEBUGGER_ReadFrameReg(&frame, uint32_t(CORE_CoreRegOfIndex(pcIndex)), 8, &value), -1);
}

// The core-support layer's target-access gate, through the target state and the
// program data table the application hands it at start-up: while demofirm
// runs on kelvo-sim, code bytes come from the program data table read at
// start-up complete and memory the table does not hold is not read; once
// halted, that memory is read again.
TEST_F(DebugSession, RunningTargetIsReadOnlyWhereTheProgramDataTableHoldsTheBytes) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
    ASSERT_TRUE(QTest::qWaitFor([&] { return INSTINFO_PendingReads.count == 0; }, 20000));
    const uint64_t code = NmSymbolValue(elf, "main") & ~1ull, stack = NmSymbolValue(elf, "__stack_start__");
    uint8_t stackWord[4];
    ASSERT_FALSE(SNAP_CopyMemItem(stack, 4, stackWord)) << "the stack is no part of the program image";
    uint8_t bytes[512];
    EXPECT_GT(CORE_ReadCode(stack, bytes), 0) << "halted: read from the target";

    CDevice* device = CDevice::GetInstance();
    DEVICE_JOB go = Job(HT_CONTINUE);
    ASSERT_EQ(device->ScheduleJob(&go, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() == 0; }, 20000));
    EXPECT_GT(CORE_ReadCode(code, bytes), 0) << "running: the program data table's bytes";
    EXPECT_EQ(CORE_ReadCode(stack, bytes), -1) << "running: not in the table, not read";

    DEVICE_JOB halt = Job(HT_HALT);
    ASSERT_EQ(device->ScheduleJob(&halt, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() != 0; }, 20000));
    EXPECT_GT(CORE_ReadCode(stack, bytes), 0) << "halted again";
}

// The program's image as the main window's construction sets it up, as the
// application's: the opened ELF's segments fill the program data table and the
// code read from the target at start-up complete is written into them, so every
// byte readelf's LOAD rows put into memory (the vector table and the constant
// data too, which no code read covers) stays a program region of the program's
// machine holding the file's byte, halted and while the target runs. (A host
// without the program-data store kept only the code read so far: a Call Stack
// unwound while those reads came in lost the callers outside them.)
TEST_F(DebugSession, CodeReadAtStartupKeepsTheWholeProgramImage) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ASSERT_NO_FATAL_FAILURE(StartDemofirmAtItsReset(elf));
    ASSERT_TRUE(QTest::qWaitFor([&] { return INSTINFO_PendingReads.count == 0; }, 20000));
    ASSERT_GT(SNAP_MemItems.count, 0u) << "the start-up keeps the code it read";
    const std::map<uint64_t, uint8_t> loaded = LoadedBytes(KELVO_PEER_ARM_READELF, elf);
    ASSERT_GT(loaded.size(), 0x100u);
    constexpr uint32_t kArmMachine = 40;  // EM_ARM, the program file's machine
    const auto expectWholeImage = [&](const char* state) {
        std::vector<uint64_t> outside, differing;
        for (const auto& [address, byte] : loaded) {
            uint8_t held = 0;
            if (CORE_GetRegionAttr(address) != kArmMachine) outside.push_back(address);
            else if (!CORE_ReadProgramImage(address, 1, &held) || held != byte) differing.push_back(address);
        }
        const auto first = [](const std::vector<uint64_t>& v) {
            return v.empty() ? std::string("none") : QStringLiteral("0x%1").arg(v.front(), 0, 16).toStdString();
        };
        EXPECT_EQ(outside.size(), 0u) << state << ": not a program region, the first at " << first(outside);
        EXPECT_EQ(differing.size(), 0u) << state << ": not the file's byte, the first at " << first(differing);
    };
    expectWholeImage("halted");
    CDevice* device = CDevice::GetInstance();
    DEVICE_JOB go = Job(HT_CONTINUE);
    ASSERT_EQ(device->ScheduleJob(&go, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() == 0; }, 20000));
    expectWholeImage("running");
    DEVICE_JOB halt = Job(HT_HALT);
    ASSERT_EQ(device->ScheduleJob(&halt, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->halted.load() != 0; }, 20000));
}

}  // namespace
}  // namespace kelvo::test
