// Source steps over demofirm in the debugger as it starts up (the main window
// hands the device controller its program and instruction queries), on
// kelvo-sim and on QEMU's gdbstub: every step over stops on the line that
// gdb-multiarch's `next` reaches on its own server of the same kind, and a
// line whose code runs straight to its end is passed in one run instead of
// one target stop per instruction.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <iostream>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "breakpoint_window.h"
#include "call_stack.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "device.h"
#include "device_program.h"
#include "device_test_util.h"
#include "elfw_open.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "file_finder.h"
#include "find_replace_dialog.h"
#include "gdb_client.h"
#include "gdb_server_session.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "native_plugin_gate.h"
#include "side_bar.h"
#include "symbol_services.h"
#include "source_editor.h"
#include "source_margin.h"
#include "source_window.h"
#include "sysvar.h"
#include "tool_tip.h"
#include "unattended_gate.h"
#include "screenshot_session.h"

namespace kelvo::test {
namespace {


const std::string kElf = KELVO_DEMOFIRM_ELF;
constexpr int kSteps = 14;

struct Server {
    const char* name;
    bool kelvoSim;
};
constexpr Server kServers[] = {{"kelvosim", true}, {"qemu", false}};

std::unique_ptr<BackgroundProcess> StartServer(bool kelvoSim, const std::filesystem::path& dir, uint16_t port) {
    if (!kelvoSim) return StartQemuNetduinoplus2(kElf, dir, port);
    std::filesystem::create_directories(dir);
    return std::make_unique<BackgroundProcess>(
        std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                 std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem", "RX,08000000,100000",
                                 "--mem", "RW,20000000,20000", kElf},
        dir);
}

/// gdb-multiarch on its own server: stops at `where`, then runs `commands`
/// (step, next, finish, until); the PC after the break and after each.
std::vector<uint64_t> GdbStepPcs(bool kelvoSim, const std::filesystem::path& dir, const std::string& where,
                                 const std::vector<std::string>& commands) {
    const uint16_t port = FreeTcpPort();
    auto server = StartServer(kelvoSim, dir, port);
    std::vector<std::string> argv = {"timeout", "-k", "5", "120", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                     "file " + kElf, "-ex", "target remote 127.0.0.1:" + std::to_string(port),
                                     "-ex", "break " + where, "-ex", "continue", "-ex",
                                     "printf \"kelvo pc=%u\\n\", $pc"};
    for (const std::string& c : commands)
        for (const std::string& e : {c, std::string("printf \"kelvo pc=%u\\n\", $pc")}) {
            argv.push_back("-ex");
            argv.push_back(e);
        }
    const ToolResult gdb = RunTool(argv);
    std::vector<uint64_t> pcs;
    for (const std::string& line : SplitLines(gdb.out))
        if (line.rfind("kelvo pc=", 0) == 0) pcs.push_back(std::stoull(line.substr(9)));
    EXPECT_EQ(pcs.size(), commands.size() + 1) << gdb.out << gdb.err;
    return pcs;
}

/// gdb-multiarch on its own server: stops at `where`, then `next` kSteps
/// times; the PC after the break and after each `next`.
std::vector<uint64_t> GdbNextPcs(bool kelvoSim, const std::filesystem::path& dir, const std::string& where) {
    return GdbStepPcs(kelvoSim, dir, where, std::vector<std::string>(kSteps, "next"));
}

/// Also records where a step ended: a step that runs to the line's end
/// reports a halt, one that only stepped reports the step.
struct StopRecorder : Recorder {
    std::vector<uint64_t> stops;
    void OnDeviceStepped(U64 pc) override { stops.push_back(pc); }
    void OnDeviceHaltDone(U64 pc, HALT_REASONS r) override {
        Recorder::OnDeviceHaltDone(pc, r);
        stops.push_back(pc);
    }
};

class SourceStep : public testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_SIM_PATH);
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
        QStandardPaths::setTestModeEnabled(true);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
        window_ = CMainWindow::GetInstance();  // start-up: the hooks, the event timer
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
        ASSERT_NE(CORE_PluginApi().Init, nullptr) << "the Cortex-M core-support plug-in";
        ASSERT_EQ(ELFW_Open(QString::fromStdString(kElf)), 0);
        CDeviceEventWorker::SetProgramFileOpen(true);
        GDB_InstallHostInterface();
        HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
        CDevice::s_debugLogging = true;
        // The client's packet log and the controller's step log tell a failed run's story (TearDown).
        HostInterfaceApiGdbServer->HOLVEX_SetLogFile((dir_ / "gdbclient.log").string().c_str());
        const uint16_t port = FreeTcpPort();
        server_ = StartServer(GetParam().kelvoSim, dir_ / "server", port);
        dev_ = CDevice::GetInstance();
        {
            std::lock_guard<std::mutex> lock(HostInterfaceLock());
            ASSERT_EQ(HOSTIF_ConnectGdbServer(("127.0.0.1:" + std::to_string(port)).c_str()), 0);
        }
        for (int attempt = 0; attempt < 100 && !dev_->connected.load(); ++attempt) {
            if (Run(Job(HT_CONNECT, CM_ATTACH)) == 0) break;
            QTest::qWait(100);
        }
        ASSERT_TRUE(dev_->connected.load()) << server_->out() << server_->err();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->haltConfirmed.load() == 1 && !rec_.halts.empty(); }, 10000));
    }
    void TearDown() override {
        if (HasFailure()) {
            PrintFileTail("GDB client log", dir_ / "gdbclient.log", 60000);
            std::cerr << "Controller log, last part:\n";
            for (size_t i = rec_.logs.size() > 400 ? rec_.logs.size() - 400 : 0; i < rec_.logs.size(); ++i)
                std::cerr << rec_.logs[i] << "\n";
        }
        CDevice::s_debugLogging = false;
        if (dev_ && dev_->connected.load()) Run(Job(HT_DISCONNECT));
        HOSTIF_SetCurrentApi(nullptr);
        if (CORE_PluginApi().Init) CORE_DeinitPlugin();
        ELFW_Close();
        CMainWindow::DeleteInstance();
    }
    int Run(DEVICE_JOB j) {
        return RunJob(dev_, rec_, j, [](auto done) { return QTest::qWaitFor(done, 20000); });
    }
    /// Schedules a step or run job and waits until the target stopped again
    /// with the step done (a step through a run-to reports no job): its PC.
    uint64_t Stop(DEVICE_JOB j) {
        const size_t before = rec_.stops.size();
        EXPECT_EQ(dev_->ScheduleJob(&j, 3), 0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return rec_.stops.size() > before && dev_->halted.load() && !dev_->srcStepInProgress.load(); },
            30000));
        return rec_.stops.size() > before ? rec_.stops.back() : ~0ull;
    }
    /// Machine steps the controller made since the log position `from`: each
    /// step over (after its header line) reports its running total.
    int MachineSteps(size_t from) const {
        int n = 0, block = 0;
        for (size_t i = from; i < rec_.logs.size(); ++i) {
            int k = 0;
            if (rec_.logs[i].find("---- Step Over ----") != std::string::npos) {
                n += block;
                block = 0;
            } else if (std::sscanf(rec_.logs[i].c_str(), "Stepped a total of %d", &k) == 1) {
                block = std::max(block, k);
            }
        }
        return n + block;
    }
    /// Whether the step ran to the end of its line: after the two probing
    /// steps the target was resumed once and no further single steps followed.
    bool RanToLineEnd(size_t from) const {
        bool probed = false;
        for (size_t i = from; i < rec_.logs.size(); ++i) {
            if (rec_.logs[i] == "Maximum step count reached") probed = true;
            if (probed && rec_.logs[i].rfind("Resuming target", 0) == 0) return true;
            if (rec_.logs[i] == "PC is on a new source line") return false;
        }
        return false;
    }
    static uint32_t Line(uint64_t pc) { return ELFW_GetSrcLocByAddr(pc).line; }
    /// The main window shown and the target halted where gdb's `break main` stops,
    /// the source window showing that file: the window and the PC.
    void HaltAtMainShown(CSourceWindow** source, uint64_t* pc) {
        *source = qobject_cast<CSourceWindow*>(window_->SourceWindow());
        ASSERT_NE(*source, nullptr);
        CFileFinder::Instance()->rootPaths.append(QStringLiteral(KELVO_SOURCE_DIR));
        window_->resize(1000, 700);
        window_->show();
        const std::vector<uint64_t> gdb = GdbStepPcs(GetParam().kelvoSim, dir_ / "gdb_main", "main", {});
        ASSERT_EQ(gdb.size(), 1u);
        ASSERT_EQ(Stop(Job(HT_RUN_TO, gdb[0], ~0ull)), gdb[0]);
        *pc = gdb[0];
        const uint32_t file = ELFW_GetSrcLocByAddr(gdb[0]).file;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (*source)->GetActiveFileNo() == file; }, 5000));
    }

    TempDir dir_;
    std::unique_ptr<BackgroundProcess> server_;
    CMainWindow* window_ = nullptr;
    CDevice* dev_ = nullptr;
    StopRecorder rec_;
};

// Where gdb stops and then the lines of its `next`s: in main (calls stepped
// over, the counting loop) and in the sieve (loops on one line, stores).
TEST_P(SourceStep, StepOverReachesTheLinesOfGdbNext) {
    int lineEndRuns = 0;
    for (const char* where : {"main", "_CalcPrimes"}) {
        SCOPED_TRACE(where);
        const std::vector<uint64_t> gdb = GdbNextPcs(GetParam().kelvoSim, dir_ / ("gdb_" + std::string(where)), where);
        ASSERT_EQ(gdb.size(), size_t(kSteps + 1));
        // The same stop as gdb's breakpoint, from wherever the target is.
        ASSERT_EQ(Stop(Job(HT_RUN_TO, gdb[0], ~0ull)), gdb[0]);
        for (int i = 1; i <= kSteps; ++i) {
            const size_t logs = rec_.logs.size();
            const uint64_t pc = Stop(Job(HT_STEP_OVER));
            EXPECT_EQ(Line(pc), Line(gdb[size_t(i)]))
                << "next " << i << ": here 0x" << std::hex << pc << ", gdb 0x" << gdb[size_t(i)];
            // A line whose code runs straight to its end (calls included) costs
            // the two probing steps and one run, however long it is; a line
            // with a branch in it goes instruction by instruction.
            if (RanToLineEnd(logs)) {
                lineEndRuns++;
                EXPECT_EQ(MachineSteps(logs), 2) << "next " << i;
            }
        }
    }
    EXPECT_GE(lineEndRuns, kSteps / 2) << "lines run to their end in one go";
}

// The source window's step commands (the ones the Debug menu delegates to) on
// the same program: each stops on the line gdb's step, next, finish or until
// reaches, and the window shows that line with the PC arrow in its margin.
TEST_P(SourceStep, SourceWindowStepsReachTheLinesOfGdb) {
    auto* source = qobject_cast<CSourceWindow*>(window_->SourceWindow());
    ASSERT_NE(source, nullptr) << "the main window's central window is the source window";
    // The program names its sources relative to the tree's root, as a project's root path would.
    CFileFinder::Instance()->rootPaths.append(QStringLiteral(KELVO_SOURCE_DIR));
    window_->resize(1000, 700);
    window_->show();
    enum Kind { Into, Over, Out };
    struct Command {
        const char* gdb;
        Kind kind;
    };
    const Command commands[] = {
        {"step", Into}, {"next", Over}, {"next", Over}, {"step", Into}, {"next", Over},
        {"finish", Out}, {"next", Over}, {"next", Over}, {"step", Into},
    };
    std::vector<std::string> gdbCommands;
    for (const Command& c : commands) gdbCommands.push_back(c.gdb);
    const std::vector<uint64_t> gdb = GdbStepPcs(GetParam().kelvoSim, dir_ / "gdb_steps", "main", gdbCommands);
    ASSERT_EQ(gdb.size(), std::size(commands) + 1);
    ASSERT_EQ(Stop(Job(HT_RUN_TO, gdb[0], ~0ull)), gdb[0]);

    // The window follows the PC: its document, its line, the arrow on its row.
    const auto showsPc = [&](uint64_t pc) {
        const CSrcLoc loc = ELFW_GetSrcLocByAddr(pc);
        if (source->GetPcLoc().line != loc.line || source->GetActiveFileNo() != loc.file) return false;
        CSourceEditor* editor = source->Editor();
        const int row = editor->DocPosToViewPos(CSrcLoc{loc.file, loc.line, 0, 0}).y() - editor->FirstVisibleLine();
        return row >= 0 && source->SideBar()->SecondaryIcon(row) == ICON_PC_ARROW;
    };
    const auto state = [&] {
        CSourceEditor* editor = source->Editor();
        return "window line " + std::to_string(source->GetPcLoc().line) + " file " +
               std::to_string(source->GetActiveFileNo()) + " first row " + std::to_string(editor->FirstVisibleLine()) +
               " rows " + std::to_string(editor->GetViewLineCount()) + " path " +
               source->GetActiveDocumentPath().toStdString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsPc(gdb[0]); }, 5000)) << state();
    const auto step = [&](Kind kind) {
        const size_t before = rec_.stops.size();
        switch (kind) {
        case Into: source->StepIntoAsync(); break;
        case Over: source->StepOverAsync(); break;
        case Out:
            // Step out runs to the return address that the call stack finds
            // when it unwinds at a halt (the call stack window asks for it).
            CCallStack::GetInstance()->UnwindAll();
            EXPECT_TRUE(QTest::qWaitFor([&] { return CCallStack::GetInstance()->frames.size() > 1; }, 10000));
            source->StepOutAsync();
            break;
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return rec_.stops.size() > before && dev_->halted.load() && !dev_->srcStepInProgress.load(); },
            30000));
        return rec_.stops.size() > before ? rec_.stops.back() : ~0ull;
    };
    int entries = 0;
    for (size_t i = 0; i < std::size(commands); ++i) {
        const uint64_t before = i == 0 ? gdb[0] : gdb[i];
        const uint64_t pc = step(commands[i].kind);
        // Stepping into a function goes on past its prologue, to its body's
        // first line, as gdb's step does.
        const uint64_t start = ELFW_GetSymAddrRange(ELFW_GetFuncByAddr(pc, true)).start;
        if (commands[i].kind == Into && start != ELFW_GetSymAddrRange(ELFW_GetFuncByAddr(before, true)).start) {
            EXPECT_NE(start, pc) << i << ": a step into a function stops past its entry";
            ++entries;
        }
        EXPECT_EQ(Line(pc), Line(gdb[i + 1]))
            << i << " " << commands[i].gdb << ": here 0x" << std::hex << pc << ", gdb 0x" << gdb[i + 1];
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsPc(pc); }, 5000)) << commands[i].gdb << " line " << Line(pc)
                                                                        << ": " << state();
    }
    EXPECT_GE(entries, 1) << "the sequence steps into a function with a prologue";
    // A breakpoint on the PC line shows in the margin beside the PC arrow and
    // goes again when the breakpoint window clears it; a click in the margin
    // sets and clears it through the breakpoint window as well.
    {
        const CSrcLoc pcLoc = source->GetPcLoc();
        CSourceEditor* editor = source->Editor();
        const int row = editor->DocPosToViewPos(pcLoc).y() - editor->FirstVisibleLine();
        ASSERT_GE(row, 0);
        EXPECT_EQ(source->SideBar()->PrimaryIcon(row), ICON_CODE_DOT);
        CBreakpointWindow::GetInstance()->SetBreakpointOnSrcLoc(pcLoc, BP_STATE_ON, BP_TYPE_ANY);
        EXPECT_TRUE(QTest::qWaitFor([&] { return source->SideBar()->PrimaryIcon(row) == ICON_BP; }, 10000))
            << source->SideBar()->PrimaryIcon(row);
        EXPECT_EQ(source->SideBar()->SecondaryIcon(row), ICON_PC_ARROW);
        for (const int expected : {int(ICON_CODE_DOT), int(ICON_BP)}) {
            source->OnSidebarClicked(row, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return source->SideBar()->PrimaryIcon(row) == expected; }, 10000))
                << "margin click: icon " << source->SideBar()->PrimaryIcon(row) << ", expected " << expected;
        }
        CBreakpointWindow::GetInstance()->ClearBreakpointOnSrcLoc(pcLoc);
        EXPECT_TRUE(QTest::qWaitFor([&] { return source->SideBar()->PrimaryIcon(row) == ICON_CODE_DOT; }, 10000))
            << source->SideBar()->PrimaryIcon(row);
        for (const int expected : {int(ICON_BP), int(ICON_CODE_DOT)}) {
            source->OnSidebarClicked(row, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return source->SideBar()->PrimaryIcon(row) == expected; }, 10000))
                << "margin click: icon " << source->SideBar()->PrimaryIcon(row) << ", expected " << expected;
        }
    }

    // Typed locations: a symbol through the expression evaluator that the
    // start-up installs, its file's text through the source window.
    APP_InstallSymbolServices();
    const CSrcLoc func = CSrcLoc::FromText(QStringLiteral("_CalcPrimes"), true);
    EXPECT_EQ(func.status, 0u);
    EXPECT_EQ(func.line, Line(ELFW_GetSymAddrRange(ELFW_GetFuncByAddr(gdb[1], true)).start));
    EXPECT_TRUE(func.GetDocumentText(true).contains(QStringLiteral("static void _CalcPrimes(")));
    EXPECT_EQ(CSrcLoc::FromText(QStringLiteral("no_such_symbol"), true).status, 5u);

    // With KELVO_SCREENSHOT_DIR set, a picture of the window on the halted
    // program: line numbers on every line, the PC line expanded into its
    // instructions and a block selection over the lines above it.
    if (const char* shots = std::getenv("KELVO_SCREENSHOT_DIR")) {
        SYSVAR_SetValue(SYSVAR_GetById(PREF_LINE_NUMBER_FREQ), 2, false);
        source->SetPreference(PREF_LINE_NUMBER_FREQ, 2);
        source->OnActionExpandLineTriggered();
        kelvo::test::WaitForWindowsDrawn();
        CSourceEditor* editor = source->Editor();
        const CSrcLoc pc = source->GetPcLoc();
        const int pcRow = editor->DocPosToViewPos(CSrcLoc{pc.file, pc.line, 0, 0}).y();
        if (pcRow >= 6) {
            editor->SetSelection(SRC_SELECTION{true, 4, pcRow - 6, 16, pcRow - 3});
            editor->SetCursor(QPoint(16, pcRow - 3));
        }
        // A breakpoint icon in the margin, on the line where main starts.
        const CSrcLoc call{pc.file, uint32_t(ELFW_GetSrcLocByAddr(gdb[0]).line), 0, 0};
        CBreakpointWindow::GetInstance()->SetBreakpointOnSrcLoc(call, BP_STATE_ON, BP_TYPE_ANY);
        const int callRow = editor->DocPosToViewPos(call).y() - editor->FirstVisibleLine();
        QTest::qWaitFor([&] { return source->SideBar()->PrimaryIcon(callRow) == ICON_BP; }, 10000);
        kelvo::test::WaitForWindowsDrawn();
        window_->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/source_window_") +
                             QString::fromLatin1(GetParam().name) + QStringLiteral(".png"));
        CBreakpointWindow::GetInstance()->ClearBreakpointOnSrcLoc(call);
        source->ShowFindInFilesDialog(QStringLiteral("NumPrimes"));
        CFindReplaceDialog::Instance()->LookIn = 1;
        CFindReplaceDialog::Instance()->RestoreOptions();
        CFindReplaceDialog::Instance()->FindAllAndClose();
        kelvo::test::WaitForWindowsDrawn();
        window_->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/find_results_") +
                             QString::fromLatin1(GetParam().name) + QStringLiteral(".png"));
    }
    EXPECT_TRUE(source->GetActiveDocumentPath().endsWith(QStringLiteral("demofirm.c")))
        << source->GetActiveDocumentPath().toStdString();
}

// Run to Cursor from the source window: with the cursor on a later line of
// main, the target stops where gdb's `until LINE` stops.
TEST_P(SourceStep, RunToCursorReachesTheLineOfGdbUntil) {
    auto* source = qobject_cast<CSourceWindow*>(window_->SourceWindow());
    ASSERT_NE(source, nullptr);
    CFileFinder::Instance()->rootPaths.append(QStringLiteral(KELVO_SOURCE_DIR));
    window_->resize(1000, 700);
    window_->show();
    // Past the first call and the branch on its result; then the loop's head.
    const int targets[] = {60, 62};
    std::vector<std::string> gdbCommands;
    for (int line : targets) gdbCommands.push_back("until " + std::to_string(line));
    const std::vector<uint64_t> gdb = GdbStepPcs(GetParam().kelvoSim, dir_ / "gdb_until", "main", gdbCommands);
    ASSERT_EQ(gdb.size(), std::size(targets) + 1);
    ASSERT_EQ(Stop(Job(HT_RUN_TO, gdb[0], ~0ull)), gdb[0]);
    const uint32_t file = ELFW_GetSrcLocByAddr(gdb[0]).file;
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->GetActiveFileNo() == file; }, 5000));
    for (size_t i = 0; i < std::size(targets); ++i) {
        EXPECT_EQ(Line(gdb[i + 1]), uint32_t(targets[i])) << "gdb's until stops on the line";
        CSourceEditor* editor = source->Editor();
        source->SetCursorTextPos(editor->DocPosToViewPos(CSrcLoc{file, uint32_t(targets[i]), 0, 0}));
        const size_t before = rec_.stops.size();
        source->OnActionRunToCursorTriggered();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.stops.size() > before && dev_->halted.load(); }, 60000))
            << "line " << targets[i];
        const uint64_t pc = rec_.stops.back();
        EXPECT_EQ(Line(pc), Line(gdb[i + 1])) << "here 0x" << std::hex << pc << ", gdb 0x" << gdb[i + 1];
        EXPECT_EQ(pc, gdb[i + 1]) << "the line's first address, as gdb's";
    }
}

/// Where gdb-multiarch's `info line` says a line's code starts.
uint64_t GdbLineStart(const std::string& where) {
    const ToolResult gdb = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf, "-ex", "info line " + where});
    const size_t at = gdb.out.find("starts at address 0x");
    return at == std::string::npos ? ~0ull : std::stoull(gdb.out.substr(at + 18), nullptr, 16);
}

/// The function nm names at an address (the symbol with the highest address not above it).
QString NmFunctionAt(uint64_t addr) {
    QString best;
    uint64_t bestAddr = 0;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_NM, kElf}).out)) {
        char kind = 0;
        unsigned long long value = 0;
        char name[256] = {};
        if (std::sscanf(line.c_str(), "%llx %c %255s", &value, &kind, name) != 3 || (kind != 'T' && kind != 't'))
            continue;
        value &= ~1ull;  // Thumb bit
        if (value <= addr && value >= bestAddr) bestAddr = value, best = QString::fromLatin1(name);
    }
    return best;
}

/// The x and y in the editor of a character of an expanded row's text as shown
/// (tabs expanded, from past the row's indent); the mouse is moved there.
QPoint PointOfCharacter(CSourceEditor* editor, int row, int index) {
    const int y = editor->GetCursorPixelPos(QPoint(0, row)).y() + editor->GetLineHeight() / 2;
    // Past the canvas's width too: the docked windows around it may leave it narrow.
    for (int x = 0; x < 4000; ++x)
        if (editor->GetColumnAtPoint(QPoint(x, y), false, true) == index) {
            QCursor::setPos(editor->Canvas()->mapToGlobal(QPoint(x + 1, y)));
            return QPoint(x + 1, y);
        }
    ADD_FAILURE() << "no x for character " << index << " of row " << row;
    return QPoint(0, y);
}

/// The row's text as the editor shows it, without its indent.
QString ShownText(CSourceEditor* editor, int row) {
    return editor->GetViewLineText(row).mid(editor->GetExpansionIndent(row));
}

/// The first instruction row below a source row whose shown text contains `what`.
int InstructionRow(CSourceEditor* editor, int source, const QString& what) {
    for (int r = source + 1; r <= source + editor->GetViewLine(source).expansionCount; ++r)
        if (ShownText(editor, r).contains(what)) return r;
    return -1;
}

// Halted on the target in the debugger as it starts up: the window offers Go To
// PC, Set Next Statement and Run to Cursor on a line with code only; the header
// bar names the function nm places at the PC; Set Next Statement from the
// window moves the PC to where gdb says the line starts; the editor menu holds
// the application's breakpoint, watch and run entries.
TEST_P(SourceStep, HaltedWindowOffersItsCommandsAndFollowsThePc) {
    CSourceWindow* source = nullptr;
    uint64_t pc = 0;
    HaltAtMainShown(&source, &pc);
    if (HasFatalFailure()) return;
    const std::vector<uint64_t> gdb = {pc};
    const uint32_t file = ELFW_GetSrcLocByAddr(pc).file;
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->GetPcAddr() == gdb[0]; }, 5000));
    EXPECT_EQ(source->SymbolComboBox()->currentText(), NmFunctionAt(gdb[0]));
    EXPECT_EQ(source->ScopeComboBox()->currentText(), QStringLiteral("File Scope"));

    CSourceEditor* editor = source->Editor();
    const auto cursorOn = [&](uint32_t line) {
        source->SetCursorTextPos(editor->DocPosToViewPos(CSrcLoc{file, line, 0, 0}));
        source->UpdateActions();
    };
    const uint64_t line62 = GdbLineStart("demofirm.c:62");
    ASSERT_NE(line62, ~0ull);
    cursorOn(62);
    for (const char* name : {"actionSrcShowPC", "actionSrcSetNextStmnt", "actionSrcRunToCursor"}) {
        QAction* action = source->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_TRUE(action->isVisible() && action->isEnabled()) << name;
    }
    // The first line is a comment: nothing to run to.
    ASSERT_FALSE(ELFW_IsSrcLocExecutable(CSrcLoc{file, 1, 0, 0}));
    cursorOn(1);
    for (const char* name : {"actionSrcSetNextStmnt", "actionSrcRunToCursor"})
        EXPECT_FALSE(source->findChild<QAction*>(QLatin1String(name))->isEnabled()) << name;

    cursorOn(62);
    {
        Unattended::CScriptedCommandScope scripted;
        source->OnContextMenuRequested(QPoint(20, 20));
    }
    const QStringList entries = source->LastContextMenuEntries();
    for (const char* entry : {"actionSrcSetNextStmnt", "actionSrcRunToCursor", "actionShowDisassembly", "actionEditCopy",
                              "actionFindText", "actionWinExport"})
        EXPECT_TRUE(entries.contains(QLatin1String(entry))) << entry << ": " << entries.join(u',').toStdString();

    source->OnActionSetNextStmntTriggered();
    EXPECT_TRUE(QTest::qWaitFor([&] { return source->GetPcAddr() == line62; }, 10000))
        << "PC 0x" << std::hex << source->GetPcAddr() << ", gdb's line start 0x" << line62;

    // A picture for a person to look at, when KELVO_SOURCE_WINDOW_SHOT names the PNG:
    // the header bar locked open, a breakpoint, the PC line expanded.
    if (const char* shot = std::getenv("KELVO_SOURCE_WINDOW_SHOT")) {
        SYSVAR_SetValue(SYSVAR_GetById(PREF_LOCK_HEADER_BAR), 1, false);
        source->SetHeaderBarLocked(true);
        const int row60 = editor->DocPosToViewPos(CSrcLoc{file, 60, 0, 0}).y();
        source->OnSidebarClicked(row60 - editor->FirstVisibleLine(), Qt::LeftButton);
        editor->RequestLineExpansion(CSrcLoc{file, 62, 0, 0});
        kelvo::test::WaitForWindowsDrawn();
        // The tool tip of a register in one of the line's instructions, drawn over the window.
        const int row = InstructionRow(editor, editor->DocPosToViewPos(CSrcLoc{file, 62, 0, 0}).y(), QStringLiteral("R3"));
        CToolTip* tip = CToolTip::Instance();
        if (row >= 0) {
            // The mouse there first: its move is handled before the tool tip is asked for.
            const QPoint at = PointOfCharacter(editor, row, int(ShownText(editor, row).indexOf("R3")) + 1);
            kelvo::test::WaitForWindowsDrawn();
            source->ShowToolTipAt(QString(), at, row);
            QTest::qWaitFor([&] { return tip->isVisible(); }, 3000);
            kelvo::test::WaitForWindowsDrawn();  // painted
        }
        // On a real X server the screen holds the tool tip over the window; offscreen it is drawn in.
        QPixmap picture;
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            picture = window_->screen()->grabWindow(0, window_->frameGeometry().x(), window_->frameGeometry().y(),
                                                    window_->frameGeometry().width(), window_->frameGeometry().height());
        if (picture.isNull()) {
            picture = window_->grab();
            if (tip->isVisible()) {
                QPainter painter(&picture);
                painter.drawPixmap(window_->mapFromGlobal(tip->pos()), tip->grab());
            }
        }
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(shot)));
        SYSVAR_SetValue(SYSVAR_GetById(PREF_LOCK_HEADER_BAR), 0, false);
    }
}

// Halted at main: over the instructions of main's opening line (its prologue,
// "ADD R7, SP, #0" among them) the disassembly window's tool tips, with and
// without the encodings shown: a register operand shows that register's tool
// tip; the mnemonic, the address and the encoding show none.
TEST_P(SourceStep, ExpandedInstructionsShowTheirRegistersToolTips) {
    APP_InstallSymbolServices();
    CSourceWindow* source = nullptr;
    uint64_t pc = 0;
    HaltAtMainShown(&source, &pc);
    if (HasFatalFailure()) return;
    const uint32_t file = ELFW_GetSrcLocByAddr(pc).file;
    CSourceEditor* editor = source->Editor();
    const QStringList lines = editor->GetDocText().split(u'\n');
    const int line = int(lines.indexOf(QStringLiteral("int main(void) {"))) + 1;
    ASSERT_GT(line, 0);
    CToolTip* tip = CToolTip::Instance();
    const auto tipAt = [&](int row, int index) {
        tip->Hide();
        tip->Title.clear();
        source->ShowToolTipAt(QString(), PointOfCharacter(editor, row, index), row);
        return tip->IsShowPending() ? tip->Title : QString();
    };
    for (const int encodings : {0, 1}) {
        SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_ENCODINGS_SRC), encodings, false);
        source->SetPreference(PREF_SHOW_ENCODINGS_SRC, encodings);
        editor->CollapseAll(true);
        editor->RequestLineExpansion(CSrcLoc{file, uint32_t(line), 0, 0});
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->GetViewLine(line - 1).expanded; }, 5000));
        source->SelectLine(line);
        const int row =
            InstructionRow(editor, editor->DocPosToViewPos(CSrcLoc{file, uint32_t(line), 0, 0}).y(), QStringLiteral("R7, SP"));
        ASSERT_GE(row, 0) << "encodings " << encodings;
        const QString text = ShownText(editor, row);
        const int r7 = int(text.indexOf(QStringLiteral("R7, SP"))), mnemonic = int(text.indexOf(QStringLiteral("ADD")));
        EXPECT_TRUE(tipAt(row, r7 + 1).contains(QStringLiteral("R7"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_TRUE(tipAt(row, r7 + 4).contains(QStringLiteral("SP"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_EQ(tipAt(row, mnemonic + 1), QString()) << "the mnemonic: " << text.toStdString();
        EXPECT_EQ(tipAt(row, 2), QString()) << "the address: " << text.toStdString();
        if (encodings) EXPECT_EQ(tipAt(row, 12), QString()) << "the encoding: " << text.toStdString();
    }
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_ENCODINGS_SRC), 0, false);
    source->SetPreference(PREF_SHOW_ENCODINGS_SRC, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, SourceStep, testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<Server>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
