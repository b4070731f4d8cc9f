// The source window and the breakpoint window as a user works with them, on
// the real main window with real keys and mouse clicks: Kelvo starts kelvo-sim
// itself (the project's settings made through the commands), the program is
// opened, F5 starts the session. Every stop is compared with gdb-multiarch on a
// kelvo-sim of its own serving the same program.
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "action_invocation.h"
#include "action_ids.h"
#include "breakpoint_window.h"
#include "console_window.h"
#include "disassembly_window.h"
#include "model_view_window.h"
#include "console_window.h"
#include "memory_window.h"
#include "hex_editor.h"
#include "disassembly_window.h"
#include "model_view_window.h"
#include "breakpoints_model.h"
#include "call_stack.h"
#include "callstack_model.h"
#include "callstack_window.h"
#include "core_plugin.h"
#include "device.h"
#include "device_test_util.h"
#include "dock_window.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "file_finder.h"
#include "find_replace_dialog.h"
#include "find_results_window.h"
#include "font_size_widget.h"
#include "gui_actions.h"
#include "gdb_client.h"
#include "hostif.h"
#include "tree_view.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "modal_dialog_driver.h"
#include "native_plugin_gate.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "number_format.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "quick_find.h"
#include "side_bar.h"
#include "settings_store.h"
#include "simulator_project.h"
#include "source_editor.h"
#include "source_margin.h"
#include "source_files_model.h"
#include "source_files_window.h"
#include "source_window.h"
#include "symbol_services.h"
#include "table_roles.h"
#include "text_util.h"
#include "text_viewer.h"
#include "tool_tip.h"
#include "sysvar.h"

namespace kelvo::test {
namespace {

const std::string kSourceSessionElf = KELVO_DEMOFIRM_ELF;

/// Where gdb-multiarch stops: the PC and the line (file name and number).
struct GdbStop {
    uint64_t pc = ~0ull;
    std::string file;
    int line = 0;
    /// `bt` there, for a stop marked by "#": each frame's function and the
    /// address gdb names it by (the PC for frame 0, the return address above).
    std::vector<std::pair<std::string, uint64_t>> frames;
};

/// gdb-multiarch on a kelvo-sim of its own: `commands` run in order; after
/// each one marked by a trailing "!" the stop is recorded; after one marked by
/// "^" the selected caller frame (its line is that of the call, the byte
/// before the return address, as gdb's frame lines are); after one marked by
/// "#" the stop and its backtrace.
std::vector<GdbStop> GdbStops(const std::filesystem::path& dir, const std::vector<std::string>& commands) {
    const uint16_t port = FreeTcpPort();
    std::filesystem::create_directories(dir);
    BackgroundProcess sim({KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort()),
                           "+", "arm-cortex-m4", "--mem", "RX,08000000,100000", "--mem", "RW,20000000,20000", kSourceSessionElf},
                          dir);
    std::vector<std::string> argv = {"timeout", "-k", "5", "120", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                     "file " + kSourceSessionElf, "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
    for (std::string c : commands) {
        const char mark = c.empty() ? ' ' : c.back();
        const bool stop = mark == '!' || mark == '^' || mark == '#';
        if (stop) c.pop_back();
        argv.insert(argv.end(), {"-ex", c});
        if (stop)
            argv.insert(argv.end(), {"-ex", mark == '#' ? "printf \"kelvo pc=%u bt\\n\", $pc" : "printf \"kelvo pc=%u\\n\", $pc",
                                     "-ex", mark == '^' ? "info line *($pc - 1)" : "info line *$pc"});
        if (mark == '#') argv.insert(argv.end(), {"-ex", "bt"});
    }
    const ToolResult gdb = RunTool(argv);
    std::vector<GdbStop> stops;
    bool wantsFrames = false;
    static const std::regex lineRe(R"(Line (\d+) of \"([^\"]+)\")");
    // "#0  _CalcPrimes (NumItems=1000) at ...", "#1  0x080001b4 in main () at ...".
    static const std::regex frameRe(R"(^#(\d+) +(?:0x([0-9a-f]+) in )?([A-Za-z_][\w:~]*) )");
    for (const std::string& l : SplitLines(gdb.out)) {
        if (l.rfind("kelvo pc=", 0) == 0) {
            stops.push_back({std::stoull(l.substr(9)), {}, 0, {}});
            wantsFrames = l.size() > 3 && l.compare(l.size() - 3, 3, " bt") == 0;
            continue;
        }
        std::smatch m;
        if (wantsFrames && std::regex_search(l, m, frameRe)) {
            stops.back().frames.emplace_back(m[3].str(), m[2].matched ? std::stoull(m[2].str(), nullptr, 16) : stops.back().pc);
            continue;
        }
        if (!stops.empty() && stops.back().line == 0 && std::regex_search(l, m, lineRe)) {
            stops.back().line = std::stoi(m[1].str());
            stops.back().file = std::filesystem::path(m[2].str()).filename().string();
        }
    }
    return stops;
}

class SourceWindowSession : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_SIM_PATH);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
        QStandardPaths::setTestModeEnabled(true);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
        window_ = CMainWindow::GetInstance();
        GDB_InstallHostInterface();
        device_ = CDevice::GetInstance();
        CDevice::s_debugLogging = true;
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        // The program names its sources relative to the tree's root, as a project's root path would.
        CFileFinder::Instance()->rootPaths.append(QStringLiteral(KELVO_SOURCE_DIR));
        window_->resize(1200, 800);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        source_ = qobject_cast<CSourceWindow*>(window_->SourceWindow());
        ASSERT_NE(source_, nullptr);
        ASSERT_NO_FATAL_FAILURE(ConfigureDemofirmOnKelvoSim(kSourceSessionElf));
    }
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "Controller log, last part:\n";
            for (size_t i = rec_.logs.size() > 300 ? rec_.logs.size() - 300 : 0; i < rec_.logs.size(); ++i)
                std::cerr << rec_.logs[i] << "\n";
        }
        CDevice::s_debugLogging = false;
        if (device_ && device_->connected.load()) {
            RunAction(ID_DEBUG_STOP);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !device_->connected.load(); }, 10000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Tasks().isEmpty(); }, 10000));
        }
        if (CQuickFindWidget::Instance) delete CQuickFindWidget::Instance;
        HOSTIF_SetCurrentApi(&HostInterfaceApiProbe);
        if (CORE_PluginApi().Init) CORE_DeinitPlugin();
        ELFW_Close();
        CMainWindow::DeleteInstance();
        std::lock_guard<std::recursive_mutex> hold(device_->DeviceWorkerLock());
        device_->ClearAllBreakpoints();
    }

    /// The main window as drawn, into KELVO_SHOT_DIR when that names a folder
    /// (run under xvfb-run to look at the session).
    void Shot(const char* name) {
        const char* dir = std::getenv("KELVO_SHOT_DIR");
        if (!dir || !*dir) return;
        PumpFor(300);
        window_->grab().save(QString::fromLocal8Bit(dir) + u'/' + QLatin1String(name) + QStringLiteral(".png"));
    }
    /// A key as the user presses it, on the widget that has the focus in the main window.
    void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        if (!target) target = source_->Editor()->Canvas();
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    bool Stopped() { return device_->halted.load() && !device_->srcStepInProgress.load() && device_->ValidPC() != kNone64; }
    uint64_t Pc() { return device_->ValidPC() & ~1ull; }
    /// Shift+Alt+K, as a user opens the Call Stack: the window, or null.
    CCallStackWindow* ShowCallStackByKeys() {
        Press(Qt::Key_K, Qt::ShiftModifier | Qt::AltModifier);
        for (CWindow* w : window_->findChildren<CWindow*>())
            if (w->GetName() == QLatin1String("Call Stack")) return dynamic_cast<CCallStackWindow*>(w);
        return nullptr;
    }
    /// F5 to a breakpoint in the sieve's inner loop, as gdb-multiarch halts there
    /// (its one stop, with the frames of its `bt`), once the Call Stack lists them.
    void HaltInTheSieve(std::vector<GdbStop>* gdb) {
        const int line = LineOf("aIsPrime[j] = 0;");
        *gdb = GdbStops(dir_ / "gdb", {"break demofirm.c:" + std::to_string(line), "continue#"});
        ASSERT_EQ(gdb->size(), 1u);
        ASSERT_GE((*gdb)[0].frames.size(), 2u);
        ASSERT_NO_FATAL_FAILURE(StartWithF5());
        ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC /* Break.SetOnSrc */, QStringLiteral("demofirm.c:%1").arg(line)), 0);
        ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
        source_->SetFocus();
        ASSERT_EQ(StopAfterKey(Qt::Key_F5), (*gdb)[0].pc);
        const size_t frames = (*gdb)[0].frames.size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::GetInstance()->frames.size() >= frames; }, 10000));
    }
    /// F5 and the session is up: downloaded, reset, run to main (the start-up's own stop gone).
    void StartWithF5() {
        ASSERT_EQ(RunAction(ID_DEBUG_SET_CONNECT_MODE /* Debug.SetConnectMode */, "CM_DOWNLOAD_RESET"), 0);
        Press(Qt::Key_F5);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return device_->connected.load() && SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 &&
                       Stopped() && IsActionAvailable(ID_DEBUG_CONTINUE) && !HiddenBreakpointSet();
            },
            60000));
        PumpFor(300);
    }
    bool HiddenBreakpointSet() const {
        for (const BP& b : device_->CopyBPList())
            if (b.State == BP_STATE_HIDDEN) return true;
        return false;
    }
    /// A key that moves the target, and the wait until it stopped elsewhere.
    uint64_t StopAfterKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Stopped() && IsActionAvailable(ID_DEBUG_CONTINUE); }, 20000));
        const uint64_t before = Pc();
        Press(key, mods);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Stopped() && Pc() != before; }, 30000))
            << "key " << key << " from 0x" << std::hex << before << " running " << int(device_->running.load());
        PumpFor(200);
        return Pc();
    }
    /// The margin row of a line of the active document, scrolled into view.
    int MarginRow(int line) {
        CSourceEditor* editor = source_->Editor();
        const int viewLine = editor->DocPosToViewPos(CSrcLoc{source_->GetActiveFileNo(), uint32_t(line), 0, 0}).y();
        if (viewLine < editor->FirstVisibleLine() || viewLine >= editor->FirstVisibleLine() + editor->GetVisibleRowCount() - 1)
            editor->ScrollToViewLine(viewLine, editor->GetVisibleRowCount() / 2);
        PumpFor(50);
        return viewLine - editor->FirstVisibleLine();
    }
    QPoint MarginPoint(int line) {
        const int h = source_->SideBar()->RowHeight();
        return QPoint(source_->SideBar()->width() / 2, MarginRow(line) * h + h / 2);
    }
    /// The PC as the user sees it: the arrow in the margin and the line's highlight.
    bool PcShownAt(int line) {
        if (source_->GetPcLoc().line != uint32_t(line)) return false;
        const int row = MarginRow(line);
        return source_->SideBar()->SecondaryIcon(row) == ICON_PC_ARROW && source_->Editor()->LineHighlight(line) != 0;
    }
    /// No arrow in the visible margin, no PC colour on any line of the document.
    bool NoPcShown() {
        for (int row = 0; row < source_->SideBar()->GetVisibleRowCount(); ++row)
            if (source_->SideBar()->SecondaryIcon(row) == ICON_PC_ARROW) return false;
        const QRgb active = GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE).rgb();
        const QRgb inactive = GuiUtil::GetPreferenceColor(COLOR_PC_INACTIVE).rgb();
        for (int line = 1; line <= source_->Editor()->GetViewLineCount(); ++line) {
            const QRgb c = source_->Editor()->LineHighlight(line);
            if (c == active || c == inactive) return false;
        }
        return true;
    }
    std::string ActiveFileName() const {
        return std::filesystem::path(source_->GetActiveDocumentPath().toStdString()).filename().string();
    }
    int CursorLine() const {
        const QPoint cursor = source_->Editor()->GetCursor();
        return source_->Editor()->GetViewLine(cursor.y()).lineNumber;
    }
    static int LineOf(const std::string& marker) {
        const std::string text = ReadFile(std::filesystem::path(KELVO_SOURCE_DIR) / "demo" / "Src" / "demofirm.c");
        int n = 1;
        for (const std::string& l : SplitLines(text)) {
            if (l.find(marker) != std::string::npos) return n;
            ++n;
        }
        return 0;
    }

    /// The whole screen (pop-ups and tool tips are windows of their own), into KELVO_SHOT_DIR.
    void ScreenShot(const char* name, QWidget* popup = nullptr) {
        const char* dir = std::getenv("KELVO_SHOT_DIR");
        if (!dir || !*dir) return;
        PumpFor(300);
        const QString base = QString::fromLocal8Bit(dir) + u'/' + QLatin1String(name);
        window_->grab().save(base + QStringLiteral(".png"));
        // A pop-up is a window of its own: its picture beside the main window's.
        if (popup) popup->grab().save(base + QStringLiteral("_popup.png"));
    }
    /// Types `text` into the Find In Files dialog and clicks Find All: the results
    /// window once it shows the search's tab, else null.
    CFindResultsWindow* FindAll(CFindReplaceDialog* dialog, const char* text) {
        QLineEdit* what = dialog->FindWhatBox()->lineEdit();
        what->selectAll();
        QTest::keyClicks(what, text);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("buttonFindAll")), Qt::LeftButton);
        CFindResultsWindow* results = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            results = CFindResultsWindow::Instance();
            return results && results->CurrentTab() && results->CurrentTab()->title == QLatin1String(text);
        }, 5000);
        return shown ? results : nullptr;
    }
    /// Opens a context menu with `open` and runs `act` on it while it is shown;
    /// the texts of its entries ("-" for a separator) are returned.
    QStringList DriveMenu(const std::function<void()>& open, const std::function<void(QMenu*)>& act,
                          const char* shot = nullptr) {
        QStringList texts;
        bool driven = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || driven) return;
            driven = true;
            poll.stop();
            for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (shot) ScreenShot(shot, menu);
            act(menu);
        });
        poll.start();
        open();
        PumpFor(100);
        return texts;
    }
    /// A right click as the window system delivers it: the press, the context-menu
    /// request at that place (a menu it opens runs here), the release.
    static void RightClick(QWidget* widget, QPoint pos) {
        QTest::mousePress(widget, Qt::RightButton, {}, pos);
        QContextMenuEvent request(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
        QApplication::sendEvent(widget, &request);
        QTest::mouseRelease(widget, Qt::RightButton, {}, pos);
    }
    /// A click on a menu's entry, as the user makes it.
    static void ClickEntry(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        ADD_FAILURE() << "no entry " << text.toStdString();
        menu->close();
    }
    /// Python's count of the matches of a text in a file (demofirm.c unless named),
    /// case ignored, as Find All counts them.
    static int PythonMatchCount(const std::string& text, std::string path = {}) {
        if (path.empty()) path = (std::filesystem::path(KELVO_SOURCE_DIR) / "demo" / "Src" / "demofirm.c").string();
        const ToolResult r = RunTool({"python3", "-c",
                                      "import re, sys\n"
                                      "t = open(sys.argv[1], encoding='utf-8', errors='replace').read().split('\\n')\n"
                                      "print(sum(len(re.findall(re.escape(sys.argv[2]), l, re.I)) for l in t))",
                                      path, text});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return std::atoi(r.out.c_str());
    }

    /// objdump's instruction addresses of a line of demofirm.c within a function, in address order.
    static std::vector<uint64_t> ObjdumpLineAddrs(const std::string& function, int line) {
        const ToolResult r = RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", "-l", "--no-show-raw-insn",
                                      "--disassemble=" + function, kSourceSessionElf});
        static const std::regex marker(R"(^.*[/\\]([^/\\]+):(\d+)( \(discriminator \d+\))?$)");
        static const std::regex inst(R"(^\s*([0-9a-f]+):\s+(\S+).*$)");
        std::vector<uint64_t> addrs;
        bool inLine = false;
        for (const std::string& text : SplitLines(r.out)) {
            std::smatch m;
            if (std::regex_match(text, m, marker)) inLine = m[1].str() == "demofirm.c" && std::stoi(m[2].str()) == line;
            // Literal pools are data, not instructions of the line.
            else if (inLine && std::regex_match(text, m, inst) && m[2].str() != ".word")
                addrs.push_back(std::stoull(m[1].str(), nullptr, 16));
        }
        return addrs;
    }

    TempDir dir_;
    CMainWindow* window_ = nullptr;
    CDevice* device_ = nullptr;
    CSourceWindow* source_ = nullptr;
    Recorder rec_;  ///< the controller's log, printed when a case fails
};

// Open, F5, a click in the margin, Break & Tracepoints shown, F5 to the point,
// then F10, F11 and Shift+F11 through C and the assembler start-up file: every
// stop where gdb-multiarch's break, next, step and finish stop, the PC line lit
// only while the target is halted.
TEST_F(SourceWindowSession, TheDebugRoadByKeysAndMouseStopsWhereGdbDoes) {
    const int bpLine = LineOf("NumPrimes++;");
    ASSERT_GT(bpLine, 0);
    const std::vector<GdbStop> gdb =
        GdbStops(dir_ / "gdb", {"break demofirm.c:" + std::to_string(bpLine), "continue!", "delete", "next!", "next!",
                                "next!", "finish!", "next!", "step!", "next!", "next!", "finish!"});
    ASSERT_EQ(gdb.size(), 10u);
    // The step into puts reaches the assembler start-up file, whose `bl` the next after it passes.
    EXPECT_EQ(gdb[6].file, "TOLVAN_THUMB_Startup.S");

    // The program opened: the window shows where it starts, before any session.
    EXPECT_FALSE(source_->GetActiveDocumentPath().isEmpty()) << "nothing shown on open";
    // Break & Tracepoints closed, as a user has it before its first showing,
    // while another program is opened and then this one again.
    CBreakpointWindow* points = CBreakpointWindow::Existing();
    ASSERT_NE(points, nullptr);
    ASSERT_NE(points->GetDock(), nullptr);
    points->GetDock()->close();
    PumpFor(200);
    ASSERT_FALSE(points->IsVisible());
    const auto copy = dir_ / "copy" / "demofirm.elf";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(kSourceSessionElf, copy);
    ASSERT_EQ(RunAction(ID_FILE_OPEN /* File.Open */, QString::fromStdString(copy.string())), 0);
    ASSERT_EQ(RunAction(ID_FILE_OPEN /* File.Open */, QString::fromStdString(kSourceSessionElf)), 0);
    PumpFor(200);

    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000)) << ActiveFileName();

    // A click in the margin sets the point; the window lists it at its first showing.
    QTest::mouseClick(source_->SideBar(), Qt::LeftButton, {}, MarginPoint(bpLine));
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    const CSrcLoc bpLoc{source_->GetActiveFileNo(), uint32_t(bpLine), 0, 0};
    EXPECT_EQ(points->GetBreakpointAtSrcLoc(bpLoc).State, uint32_t(BP_STATE_ON));
    source_->SetFocus();
    Press(Qt::Key_B, Qt::ShiftModifier | Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return points->IsVisible(); }, 5000))
        << "focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    PumpFor(300);
    EXPECT_EQ(points->BreakpointsModel()->rowCount(), 1);
    EXPECT_EQ(points->GetBreakpointAtSrcLoc(bpLoc).State, uint32_t(BP_STATE_ON));

    // F5: the halt at gdb's address of the line.
    source_->SetFocus();
    EXPECT_EQ(StopAfterKey(Qt::Key_F5), gdb[0].pc);
    EXPECT_TRUE(QTest::qWaitFor([&] { return PcShownAt(bpLine); }, 5000));
    Shot("source_halted_at_breakpoint");
    // A second click clears the point again.
    QTest::mouseClick(source_->SideBar(), Qt::LeftButton, {}, MarginPoint(bpLine));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device_->CopyBPList().empty(); }, 10000));

    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
    };
    const Step steps[] = {{Qt::Key_F10, {}}, {Qt::Key_F10, {}}, {Qt::Key_F10, {}}, {Qt::Key_F11, Qt::ShiftModifier},
                          {Qt::Key_F10, {}}, {Qt::Key_F11, {}},  {Qt::Key_F10, {}}, {Qt::Key_F10, {}},
                          {Qt::Key_F11, Qt::ShiftModifier}};
    for (size_t i = 0; i < std::size(steps) && i + 1 < gdb.size(); ++i) {
        SCOPED_TRACE("stop " + std::to_string(i + 1) + ": gdb at " + gdb[i + 1].file + ":" + std::to_string(gdb[i + 1].line));
        if (steps[i].key == Qt::Key_F11 && steps[i].mods == Qt::ShiftModifier) {
            // Step out runs to the return address that the call stack finds when it unwinds.
            ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::GetInstance()->frames.size() > 1; }, 10000));
        }
        const uint64_t pc = StopAfterKey(steps[i].key, steps[i].mods);
        const CSrcLoc at = ELFW_GetSrcLocByAddr(pc);
        std::cerr << "stop " << i + 1 << ": 0x" << std::hex << pc << std::dec << " line " << at.line << "; gdb 0x" << std::hex
                  << gdb[i + 1].pc << std::dec << " " << gdb[i + 1].file << ":" << gdb[i + 1].line << "\n";
        EXPECT_EQ(int(at.line), gdb[i + 1].line) << std::hex << pc << " gdb " << gdb[i + 1].pc;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == gdb[i + 1].file && PcShownAt(gdb[i + 1].line); }, 5000))
            << ActiveFileName() << " pc line " << source_->GetPcLoc().line;
        if (gdb[i + 1].file != "demofirm.c") Shot("source_assembler_step");
    }

    // Running: no PC line, no arrow; halted again, both come back.
    Press(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device_->running.load() == 1; }, 10000));
    PumpFor(300);
    EXPECT_TRUE(NoPcShown()) << "the PC line stays lit while the target runs";
    Shot("source_running");
    Press(Qt::Key_F5, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Stopped(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return PcShownAt(int(ELFW_GetSrcLocByAddr(Pc()).line)); }, 5000));
    Shot("source_halted_again");
}

// Steps each pressed the moment the one before has stopped: after every stop
// the Call Stack's frame 0 is that stop (gdb-multiarch's pc there, not the stop
// before) with the return address gdb's `up` shows, and the Call Stack
// window's rows are gdb's `bt` there; a step out asked for the moment a step
// has stopped (Debug.StepOut, as a script or the automation port asks it,
// before the walk of that halt has ended) stops where gdb's `finish` does.
TEST_F(SourceWindowSession, QuickStepsWalkEachHaltAndAStepOutAtOnceStopsWhereGdbFinishes) {
    const int bpLine = LineOf("NumPrimes++;");
    ASSERT_GT(bpLine, 0);
    const std::vector<GdbStop> gdb =
        GdbStops(dir_ / "gdb", {"set backtrace past-main on", "set backtrace past-entry on",
                                "break demofirm.c:" + std::to_string(bpLine), "continue#", "delete", "next#", "next#",
                                "next#", "up^", "down", "finish#", "next#"});
    ASSERT_EQ(gdb.size(), 7u);
    for (size_t i : {0, 1, 2, 3, 5, 6}) ASSERT_GE(gdb[i].frames.size(), 2u) << i;
    const uint64_t callerPc = gdb[4].pc;
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC /* Break.SetOnSrc */, QStringLiteral("demofirm.c:%1").arg(bpLine)), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    // The Call Stack window shown, as a user stepping watches it.
    source_->SetFocus();
    Press(Qt::Key_K, Qt::ShiftModifier | Qt::AltModifier);
    CCallStackWindow* stackWindow = nullptr;
    for (CWindow* w : window_->findChildren<CWindow*>())
        if (w->GetName() == QLatin1String("Call Stack")) stackWindow = dynamic_cast<CCallStackWindow*>(w);
    ASSERT_NE(stackWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stackWindow->IsVisible(); }, 10000));
    CCallStackDataModel* rows = stackWindow->Model();
    source_->SetFocus();
    EXPECT_EQ(StopAfterKey(Qt::Key_F5), gdb[0].pc);
    QTest::mouseClick(source_->SideBar(), Qt::LeftButton, {}, MarginPoint(bpLine));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device_->CopyBPList().empty(); }, 10000));

    CCallStack* stack = CCallStack::GetInstance();
    auto framePc = [&](size_t i) { return stack->frames.size() > i ? stack->frames[i].PC & ~1ull : ~0ull; };
    auto returnAddr = [&] {
        return !stack->frames.empty() && stack->frames[0].raState == FRAME_VALID ? stack->frames[0].RA & ~1ull : ~0ull;
    };
    // The walk of this halt: frame 0 at the PC, returning where gdb's caller frame is.
    auto walked = [&](uint64_t pc, uint64_t caller) {
        const bool ok = QTest::qWaitFor([&] { return framePc(0) == pc && returnAddr() == caller; }, 10000);
        EXPECT_TRUE(ok) << std::hex << "frame 0 at 0x" << framePc(0) << " returning to 0x" << returnAddr() << "; gdb 0x"
                        << pc << ", 0x" << caller << "; device at 0x" << Pc();
    };
    // The window's rows, then the end row: gdb's functions, frame 0 at gdb's PC
    // and each caller at the return address of the row below it.
    auto rowsText = [&] {
        std::ostringstream text;
        for (int r = 0; r < rows->rowCount(); ++r)
            text << rows->index(r, 0).data().toString().toStdString() << " pc 0x" << std::hex
                 << rows->index(r, CCallStackDataModel::kColPc).data(ROLE_RAW_VALUE).toULongLong() << " ret 0x"
                 << rows->index(r, CCallStackDataModel::kColReturn).data(ROLE_RAW_VALUE).toULongLong() << std::dec << "\n";
        return text.str();
    };
    auto rowsAreGdbs = [&](const GdbStop& at) {
        if (rows->rowCount() != int(at.frames.size()) + 1) return false;
        for (size_t i = 0; i < at.frames.size(); ++i) {
            if (rows->GetFunctionText(int(i)).toStdString() != at.frames[i].first) return false;
            const uint64_t at0 = i == 0 ? rows->index(0, CCallStackDataModel::kColPc).data(ROLE_RAW_VALUE).toULongLong()
                                        : rows->index(int(i - 1), CCallStackDataModel::kColReturn).data(ROLE_RAW_VALUE).toULongLong();
            if ((at0 & ~1ull) != at.frames[i].second) return false;
        }
        return rows->index(int(at.frames.size()), 0).data().toString().startsWith(QStringLiteral("Top of stack"));
    };
    auto windowShows = [&](const GdbStop& at) {
        std::ostringstream want;
        for (const auto& [function, pc] : at.frames) want << function << " 0x" << std::hex << pc << std::dec << "\n";
        EXPECT_TRUE(QTest::qWaitFor([&] { return rowsAreGdbs(at); }, 10000))
            << "Call Stack rows:\n" << rowsText() << "gdb's bt:\n" << want.str() << "device at 0x" << std::hex << Pc();
    };
    windowShows(gdb[0]);
    auto quickStep = [&](int key, uint64_t expected) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Stopped() && IsActionAvailable(ID_DEBUG_CONTINUE); }, 20000));
        const uint64_t before = Pc();
        Press(key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Stopped() && Pc() != before; }, 30000)) << std::hex << before;
        EXPECT_EQ(Pc(), expected) << std::hex << Pc() << " gdb " << expected;
    };
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE("next " + std::to_string(i) + ": gdb at " + gdb[size_t(i)].file + ":" + std::to_string(gdb[size_t(i)].line));
        quickStep(Qt::Key_F10, gdb[size_t(i)].pc);
        // The third is followed by a step out at once, before its walk has ended.
        if (i == 3) break;
        walked(gdb[size_t(i)].pc, callerPc);
        windowShows(gdb[size_t(i)]);
    }
    // At once after the third: no wait for the walk.
    const uint64_t before = Pc();
    ASSERT_EQ(RunAction(ID_DEBUG_STEP_OUT), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Stopped() && Pc() != before; }, 30000)) << std::hex << before;
    EXPECT_EQ(Pc(), gdb[5].pc) << std::hex << Pc() << " gdb " << gdb[5].pc << " " << gdb[5].file << ":" << gdb[5].line;
    EXPECT_EQ(int(ELFW_GetSrcLocByAddr(Pc()).line), gdb[5].line);
    EXPECT_TRUE(QTest::qWaitFor([&] { return framePc(0) == gdb[5].pc; }, 10000)) << std::hex << framePc(0);
    windowShows(gdb[5]);
    {
        SCOPED_TRACE("next after the step out");
        quickStep(Qt::Key_F10, gdb[6].pc);
        EXPECT_TRUE(QTest::qWaitFor([&] { return framePc(0) == gdb[6].pc; }, 10000)) << std::hex << framePc(0);
        windowShows(gdb[6]);
    }
    Shot("call_stack_after_quick_steps");
}

// One line's point named one way: set by F9 on the cursor's line, by a click
// in the margin and by Break.SetOnSrc with the full path, and a tracepoint set
// there from the window's menu: each row names the line as gdb-multiarch
// does, file name and line.
TEST_F(SourceWindowSession, APointIsNamedOneWayHoweverItIsSet) {
    const int line = LineOf("NumPrimes++;");
    const std::vector<GdbStop> gdb = GdbStops(dir_ / "gdb", {"break demofirm.c:" + std::to_string(line), "continue!"});
    ASSERT_EQ(gdb.size(), 1u);
    const QString wanted = QString::fromStdString(gdb[0].file + ":" + std::to_string(gdb[0].line));
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    CBreakpointWindow* points = CBreakpointWindow::Existing();
    ASSERT_NE(points, nullptr);
    QAbstractItemModel* rows = points->BreakpointsModel();
    const auto rowTexts = [&] {
        QStringList texts;
        for (int r = 0; r < rows->rowCount(); ++r)
            texts << rows->index(r, CBreakpointsDataModel::ColLocation).data().toString();
        return texts;
    };
    const auto settle = [&] {
        EXPECT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
        PumpFor(200);
    };
    // A click into the line's text: the cursor stands inside it.
    const auto clickInLine = [&] {
        const int h = source_->SideBar()->RowHeight();
        QTest::mouseClick(source_->Editor()->Canvas(), Qt::LeftButton, {},
                          QPoint(source_->Editor()->Canvas()->width() / 4, MarginRow(line) * h + h / 2));
        PumpFor(100);
        ASSERT_EQ(CursorLine(), line);
        ASSERT_GT(source_->Editor()->GetCursor().x(), 0) << "the cursor is inside the line";
    };
    const QString path = QString::fromStdString(
        (std::filesystem::path(KELVO_SOURCE_DIR) / "demo" / "Src" / "demofirm.c").string());
    const struct {
        const char* how;
        std::function<void()> set;
    } ways[] = {
        {"F9 with the cursor inside the line",
         [&] {
             ASSERT_NO_FATAL_FAILURE(clickInLine());
             Press(Qt::Key_F9);
         }},
        {"a click in the margin", [&] { QTest::mouseClick(source_->SideBar(), Qt::LeftButton, {}, MarginPoint(line)); }},
        {"Break.SetOnSrc with the full path",
         [&] { ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, QStringLiteral("%1:%2").arg(path).arg(line)), 0); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        way.set();
        settle();
        ASSERT_EQ(rows->rowCount(), 1);
        EXPECT_EQ(rowTexts(), QStringList{wanted});
        ASSERT_TRUE(QTest::qWaitFor([&] { return device_->CopyBPList().size() == 1; }, 10000));
        ASSERT_EQ(RunAction(ID_BREAK_CLEAR_ON_SRC, wanted), 0);
        settle();
        ASSERT_EQ(rows->rowCount(), 0);
    }
    // A tracepoint on the line, from the breakpoint window's command on the selected line.
    ASSERT_NO_FATAL_FAILURE(clickInLine());
    QAction* setTrace = GetAction(ID_BP_SET_START_TP);
    ASSERT_NE(setTrace, nullptr);
    ASSERT_TRUE(setTrace->isEnabled());
    setTrace->trigger();
    settle();
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rowTexts(), QStringList{wanted});
}

// A double click in the margin is the one gesture it looks like: one point
// set, where gdb-multiarch puts a breakpoint on that line.
TEST_F(SourceWindowSession, ADoubleClickInTheMarginSetsOnePoint) {
    const int line = LineOf("aIsPrime[j] = 0;");
    const std::vector<GdbStop> gdb = GdbStops(dir_ / "gdb", {"break demofirm.c:" + std::to_string(line), "continue!"});
    ASSERT_EQ(gdb.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    // Through the window, as the window system delivers it: press, release, press and release.
    QTest::mouseDClick(window_->windowHandle(), Qt::LeftButton, {}, source_->SideBar()->mapTo(window_, MarginPoint(line)));
    PumpFor(300);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    const CSrcLoc loc{source_->GetActiveFileNo(), uint32_t(line), 0, 0};
    EXPECT_EQ(CBreakpointWindow::Existing()->GetBreakpointAtSrcLoc(loc).State, uint32_t(BP_STATE_ON));
    EXPECT_EQ(StopAfterKey(Qt::Key_F5), gdb[0].pc);
}

// Halted inside the sieve, the caller's frame picked in Call Stack: the source
// window shows main's call site, the line gdb-multiarch's `frame 1` names.
TEST_F(SourceWindowSession, ACallerFrameSelectedShowsItsCallSite) {
    const int line = LineOf("aIsPrime[j] = 0;");
    const std::vector<GdbStop> gdb =
        GdbStops(dir_ / "gdb", {"break demofirm.c:" + std::to_string(line), "continue!", "up^"});
    ASSERT_EQ(gdb.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC /* Break.SetOnSrc */, QStringLiteral("demofirm.c:%1").arg(line)), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    source_->SetFocus();
    EXPECT_EQ(StopAfterKey(Qt::Key_F5), gdb[0].pc);
    // The call sites are lit once the stack is unwound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::GetInstance()->frames.size() > 1; }, 10000));

    CCallStackWindow* stack = ShowCallStackByKeys();
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->IsVisible() && stack->GetView()->model()->rowCount() > 1; }, 10000));
    PumpFor(300);
    QAbstractItemView* view = stack->GetView();
    const QRect caller = view->visualRect(view->model()->index(1, 0));
    ASSERT_TRUE(caller.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, caller.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return CCallStack::GetInstance()->selectedFrame == 1; }, 5000))
        << "frames " << CCallStack::GetInstance()->frames.size() << " rows " << view->model()->rowCount() << " row 1 "
        << view->model()->index(1, 0).data().toString().toStdString() << " at " << caller.y() << " current "
        << view->currentIndex().row();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == gdb[1].file && CursorLine() == gdb[1].line; }, 5000))
        << ActiveFileName() << ":" << CursorLine() << " gdb " << gdb[1].file << ":" << gdb[1].line << "; frame 1 at "
        << CCallStack::GetInstance()->GetSelectedFrame().GetSrcLoc().line << " pc " << std::hex
        << CCallStack::GetInstance()->GetSelectedFrame().PC << " state " << CCallStack::GetInstance()->GetSelectedFrame().pcState
        << " cfa " << CCallStack::GetInstance()->GetSelectedFrame().cfaState;
    const int row = MarginRow(gdb[1].line);
    EXPECT_EQ(source_->SideBar()->SecondaryIcon(row), ICON_FRAME_ARROW);
    EXPECT_NE(source_->Editor()->LineHighlight(gdb[1].line), 0u) << "the call site is lit";
    Shot("source_caller_frame_selected");
}

// A disconnect (Shift+F5) keeps every tab, the edited one with its edit.
TEST_F(SourceWindowSession, ADisconnectKeepsAnEditedTab) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    const int tabs = source_->TabWidget()->count();
    const uint32_t file = source_->GetActiveFileNo();
    source_->SetFocus();
    QTest::keyClick(source_->Editor()->Canvas(), Qt::Key_End);
    // The first key of an edit while connected asks whether to edit (a box beside the
    // window, which keeps its keys): Yes, as a user clicks it.
    QTest::keyClick(source_->Editor()->Canvas(), Qt::Key_Space);
    QDialogButtonBox* buttons = nullptr;
    const bool asked = QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String("MessageBox"))
                buttons = w->findChild<QDialogButtonBox*>();
        return buttons != nullptr;
    }, 5000);
    ASSERT_TRUE(asked);
    ASSERT_NE(buttons->button(QDialogButtonBox::Yes), nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Yes), Qt::LeftButton);
    // The key waits while the document is prepared for editing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source_->Editor()->HasUnsavedChanges(file); }, 5000));
    const QString edited = source_->GetDocText(source_->GetActiveDocumentPath(), true);
    ASSERT_NE(edited, QString::fromStdString(ReadFile(source_->GetActiveDocumentPath().toStdString())));
    Press(Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device_->connected.load() && window_->Tasks().isEmpty(); }, 10000));
    PumpFor(300);
    EXPECT_EQ(source_->TabWidget()->count(), tabs);
    EXPECT_EQ(ActiveFileName(), "demofirm.c");
    EXPECT_TRUE(source_->Editor()->HasUnsavedChanges(file));
    EXPECT_EQ(source_->GetDocText(source_->GetActiveDocumentPath(), true), edited);
}

// Ctrl+M, Ctrl+J, Ctrl+K and Ctrl+F open the quick-find pop-up of their kind;
// a function typed and Return show it where gdb-multiarch's `info line` puts it.
TEST_F(SourceWindowSession, QuickFindKeysOpenThePopupAndReachTheFunction) {
    const ToolResult info = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kSourceSessionElf, "-ex", "info line _CalcPrimes"});
    std::smatch m;
    static const std::regex lineRe(R"(Line (\d+) of \"([^\"]+)\")");
    ASSERT_TRUE(std::regex_search(info.out, m, lineRe)) << info.out;
    const int fnLine = std::stoi(m[1].str());
    PumpFor(300);
    source_->SetFocus();
    const struct {
        int key;
        const char* title;
    } keys[] = {{Qt::Key_K, "Find Source File"}, {Qt::Key_J, "Find Global Data"}, {Qt::Key_F, "Find Text"},
                {Qt::Key_M, "Find Function"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.title);
        Press(k.key, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([] { return CQuickFindWidget::Instance && CQuickFindWidget::Instance->isVisible(); }, 3000));
        EXPECT_EQ(CQuickFindWidget::Instance->labelTitle->text(), QString::fromLatin1(k.title));
    }
    CQuickFindWidget* popup = CQuickFindWidget::Instance;
    QTest::keyClicks(popup->lineEdit, "_CalcPrimes");
    QTest::keyClick(popup->lineEdit, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c" && CursorLine() == fnLine; }, 5000))
        << ActiveFileName() << ":" << CursorLine() << " gdb line " << fnLine;
    // The status bar's cursor field follows the editor's cursor.
    auto* cursorField = window_->findChild<QLabel*>(QStringLiteral("labelWindowStatus"));
    ASSERT_NE(cursorField, nullptr);
    source_->SetFocus();
    QTest::keyClick(source_->Editor()->Canvas(), Qt::Key_Down);
    const QString wanted = QStringLiteral("Ln %1  Ch ").arg(fnLine + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cursorField->text().startsWith(wanted); }, 3000))
        << cursorField->text().toStdString() << " wanted " << wanted.toStdString();
}


// Ctrl+F's Find Text searches the document the source window shows: one
// candidate a match, as many as Python counts (case ignored unless Match Case),
// the first one at or after the cursor current.
TEST_F(SourceWindowSession, FindTextCountsTheMatchesOfTheActiveDocument) {
    const QString path = QStringLiteral(KELVO_SOURCE_DIR "/demo/Src/demofirm.c");
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "Open", Q_ARG(QString, path)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    source_->SetFocus();
    Press(Qt::Key_Home, Qt::ControlModifier);
    Press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return CQuickFindWidget::Instance && CQuickFindWidget::Instance->isVisible(); }, 3000));
    CQuickFindWidget* popup = CQuickFindWidget::Instance;
    ASSERT_EQ(popup->labelTitle->text(), QStringLiteral("Find Text"));
    ASSERT_FALSE(popup->buttonMatchCase->isChecked());
    for (const char* text : {"NumPrimes", "aisprime", "i <"}) {
        SCOPED_TRACE(text);
        const int count = PythonMatchCount(text);
        ASSERT_GT(count, 1);
        popup->lineEdit->clear();
        QTest::keyClicks(popup->lineEdit, QString::fromLatin1(text));
        const QString tail = QStringLiteral(" of %1").arg(count);
        EXPECT_TRUE(QTest::qWaitFor([&] { return popup->labelMatchInfo->text().endsWith(tail); }, 3000))
            << popup->labelMatchInfo->text().toStdString() << ", Python counts " << count;
    }
    // Return hands the search to the source window: the first match from the top is
    // selected, and F3 goes on to the next line that holds it.
    std::vector<int> lines;
    std::ifstream file(path.toStdString());
    int number = 0;
    for (std::string line; std::getline(file, line);)
        if (++number && line.find("NumPrimes") != std::string::npos) lines.push_back(number);
    popup->lineEdit->clear();
    QTest::keyClicks(popup->lineEdit, QStringLiteral("NumPrimes"));
    QTest::keyClick(popup->lineEdit, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return !CQuickFindWidget::Instance || !CQuickFindWidget::Instance->isVisible(); }, 3000));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(CursorLine(), lines[0]);
    const auto next = std::upper_bound(lines.begin(), lines.end(), CursorLine());
    ASSERT_NE(next, lines.end()) << CursorLine();
    source_->SetFocus();
    Press(Qt::Key_F3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CursorLine() == *next; }, 3000)) << CursorLine() << " wanted " << *next;
}

// Find In Files (Ctrl+Shift+F): the two option sections fold and unfold by a
// click on their toggle pictures; Find All lists as many matches as Python
// finds; the Find Results window's tab menu (a right click on a tab makes it
// current first) and its viewer menu offer what they list.
TEST_F(SourceWindowSession, FindInFilesFoldsItsOptionsAndItsResultsOfferTheirMenus) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    source_->SetFocus();
    Press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return CFindReplaceDialog::Instance() && CFindReplaceDialog::Instance()->isVisible(); }, 3000));
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    auto* findToggle = dialog->findChild<QLabel*>(QStringLiteral("buttonFindOptions"));
    auto* resultToggle = dialog->findChild<QLabel*>(QStringLiteral("buttonResultOptions"));
    auto* findFrame = dialog->findChild<QFrame*>(QStringLiteral("frameFindOptions"));
    auto* resultFrame = dialog->findChild<QFrame*>(QStringLiteral("frameResultOptions"));
    ASSERT_TRUE(findToggle && resultToggle && findFrame && resultFrame);
    const auto shows = [](QLabel* toggle, const char* icon) {
        return toggle->pixmap().toImage() == GuiUtil::GetPixmap(QLatin1String(icon)).toImage();
    };
    // Folded at first (no stored state), each toggle showing that it unfolds.
    EXPECT_FALSE(findFrame->isVisible());
    EXPECT_FALSE(resultFrame->isVisible());
    EXPECT_TRUE(shows(findToggle, "toggle-expand.png"));
    EXPECT_FALSE(dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxMatchCase"))->isVisible());
    ScreenShot("find_options_folded", dialog);
    const struct {
        QLabel* toggle;
        bool find, result;
    } clicks[] = {{findToggle, true, false}, {resultToggle, true, true}, {findToggle, false, true}, {resultToggle, false, false}};
    for (const auto& c : clicks) {
        QTest::mouseClick(c.toggle, Qt::LeftButton);
        PumpFor(50);
        EXPECT_EQ(findFrame->isVisible(), c.find);
        EXPECT_EQ(resultFrame->isVisible(), c.result);
        EXPECT_TRUE(shows(findToggle, c.find ? "toggle.png" : "toggle-expand.png"));
        EXPECT_TRUE(shows(resultToggle, c.result ? "toggle.png" : "toggle-expand.png"));
        EXPECT_EQ(dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxMatchCase"))->isVisible(), c.find);
        EXPECT_EQ(dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxShowFilePaths"))->isVisible(), c.result);
        if (c.find && c.result) ScreenShot("find_options_unfolded", dialog);
    }

    // Two searches over the current document: two tabs, the newest first.
    const char* searches[] = {"NumPrimes", "_CalcPrimes"};
    for (const char* text : searches) {
        SCOPED_TRACE(text);
        if (!dialog->isVisible()) {
            source_->SetFocus();
            Press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 3000));
        }
        dialog->LookInBox()->setCurrentIndex(0);
        CFindResultsWindow* results = FindAll(dialog, text);
        ASSERT_NE(results, nullptr);
        // Header, one row per match, footer.
        EXPECT_EQ(results->GetTextLineCnt(), PythonMatchCount(text) + 2);
    }
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    auto* tabs = results->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    PumpFor(200);
    ASSERT_TRUE(tabs->isVisible());

    // The viewer's menu.
    QWidget* canvas = results->Viewer()->Canvas();
    const QStringList viewerEntries = DriveMenu(
        [&] { RightClick(canvas, QPoint(20, 5)); },
        [](QMenu* menu) { menu->close(); }, "find_results_viewer_menu");
    for (const char* entry : {"Show So&urce", "Show &Next Result", "Show &Previous Result", "&Clear"})
        EXPECT_TRUE(viewerEntries.contains(QLatin1String(entry)))
            << entry << " in " << viewerEntries.join(u'|').toStdString() << " (built: "
            << results->LastContextMenuEntries().join(u'|').toStdString() << ")";

    // The tab menu on the older tab, not the current one: "Close All But This" keeps the tab clicked.
    QTabBar* bar = tabs->tabBar();
    ASSERT_EQ(tabs->tabText(0), QStringLiteral("_CalcPrimes"));
    // The tabs are shown whole: as tall as their text.
    EXPECT_GE(bar->height(), bar->fontMetrics().height());
    const QPoint older = bar->tabRect(1).center();
    const QStringList tabEntries = DriveMenu(
        [&] { RightClick(bar, older); },
        [&](QMenu* menu) { ClickEntry(menu, QStringLiteral("Close All But &This")); }, "find_results_tab_menu");
    EXPECT_EQ(tabEntries, (QStringList{QStringLiteral("&Close"), QStringLiteral("Close All But &This"), QStringLiteral("Close &All")}));
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("NumPrimes"));
    EXPECT_EQ(results->GetTextLineCnt(), PythonMatchCount("NumPrimes") + 2);
    // Ctrl+A and Ctrl+C are the window's own: select every row, copy it; then one row alone.
    // The click that brings the window to the front (the window system's part), then the row.
    results->window()->activateWindow();
    (void)QTest::qWaitForWindowActive(results->window());
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, results->Viewer()->LineHeight() + 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasFocus(); }, 2000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus")
        << " window " << results->window()->objectName().toStdString();
    QApplication::clipboard()->clear();
    Press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(results->Viewer()->HasSelection());
    Press(Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(copied.size(), PythonMatchCount("NumPrimes") + 2) << QApplication::clipboard()->text().toStdString();
    for (int row = 1; row + 1 < copied.size(); ++row) EXPECT_TRUE(copied[row].contains(QLatin1String("NumPrimes"))) << row;
    EXPECT_TRUE(copied.last().trimmed().startsWith(QStringLiteral("Matching Lines: %1").arg(PythonMatchCount("NumPrimes"))))
        << copied.last().toStdString();
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, 2 * results->Viewer()->LineHeight() + 2));
    Press(Qt::Key_Home);
    Press(Qt::Key_End, Qt::ShiftModifier);
    QApplication::clipboard()->clear();
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), copied[results->Viewer()->Cursor().y()]);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QLatin1String("NumPrimes")));
    // "Close All": no tab left.
    DriveMenu([&] { RightClick(bar, bar->tabRect(0).center()); },
              [&](QMenu* menu) { ClickEntry(menu, QStringLiteral("Close &All")); });
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(results->GetTextLineCnt(), 0);
}

// Return and keypad Enter in the "Find what" box find all, as the Find All
// button does: a new tab with as many matches as Python finds, the dialog closed.
TEST_F(SourceWindowSession, ReturnOrEnterInTheFindWhatBoxFindsAll) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    const struct {
        const char* text;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } keys[] = {{"NumPrimes", Qt::Key_Return, Qt::NoModifier}, {"_CalcPrimes", Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.text);
        source_->SetFocus();
        Press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(QTest::qWaitFor([] { return CFindReplaceDialog::Instance() && CFindReplaceDialog::Instance()->isVisible(); }, 3000));
        CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
        dialog->LookInBox()->setCurrentIndex(0);
        // The box has the focus (its line edit's focus proxy): the keys go to it.
        QComboBox* what = dialog->FindWhatBox();
        what->setFocus();
        what->lineEdit()->selectAll();
        QTest::keyClicks(what, QLatin1String(k.text));
        QTest::keyClick(what, k.key, k.mods);
        CFindResultsWindow* results = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            results = CFindResultsWindow::Instance();
            return results && results->CurrentTab() && results->CurrentTab()->title == QLatin1String(k.text);
        }, 5000)) << "no result tab after the key";
        // Header, one row per match, footer.
        EXPECT_EQ(results->GetTextLineCnt(), PythonMatchCount(k.text) + 2);
        EXPECT_FALSE(dialog->isVisible());
    }
    auto* tabs = CFindResultsWindow::Instance()->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 2) << "one search a key";
}

// The results rows are source lines: they take the source code font, and a new
// source font through Edit.Font reaches them. The footer counts the matches in
// the configured decimal grouping (a thousand rows and more).
TEST_F(SourceWindowSession, FindResultsTakeTheSourceFontAndGroupTheirCount) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    const std::filesystem::path many = dir_ / "many_hits.c";
    {
        std::ofstream out(many);
        for (int i = 0; i < 1234; ++i) out << "int hit_" << i << ";\n";
    }
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "Open", Q_ARG(QString, QString::fromStdString(many.string()))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "many_hits.c"; }, 5000));
    source_->SetFocus();
    Press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return CFindReplaceDialog::Instance() && CFindReplaceDialog::Instance()->isVisible(); }, 3000));
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    dialog->LookInBox()->setCurrentIndex(0);
    CFindResultsWindow* results = FindAll(dialog, "hit_");
    ASSERT_NE(results, nullptr);
    const int matches = PythonMatchCount("hit_", many.string());
    ASSERT_EQ(matches, 1234);
    ASSERT_EQ(results->GetTextLineCnt(), matches + 2);
    const QString grouped = QStringLiteral("1") + QChar(UtilDecBlockSeparator()) + QStringLiteral("234");
    QString footer;
    ASSERT_NE(results->Viewer()->store, nullptr);
    results->Viewer()->store->GetLine(matches + 1, &footer, nullptr);
    EXPECT_EQ(footer.trimmed().toStdString(), (QStringLiteral("Matching Lines: ") + grouped).toStdString());

    const QFont original = GuiUtil::GetFont(FONT_SRC_CODE);
    EXPECT_EQ(results->Viewer()->Canvas()->font().family().toStdString(), original.family().toStdString());
    EXPECT_EQ(results->Viewer()->Canvas()->font().pointSize(), original.pointSize());
    QFont larger = original;
    larger.setPointSize(original.pointSize() + 5);
    ASSERT_EQ(RunAction(ID_EDIT_FONT /* Edit.Font */, QStringLiteral("FONT_SRC_CODE"), UtilQuote(GuiUtil::GetFontText(larger))), 0);
    const int shown = results->Viewer()->Canvas()->font().pointSize();
    ASSERT_EQ(RunAction(ID_EDIT_FONT /* Edit.Font */, QStringLiteral("FONT_SRC_CODE"), UtilQuote(GuiUtil::GetFontText(original))), 0);
    EXPECT_EQ(shown, original.pointSize() + 5) << "the results kept their font after Edit.Font";
}

// Ctrl held, Tab, Tab: the document switcher pops up over the source window
// with the documents most recently active first, each Tab steps down its
// list, and releasing Ctrl opens the document selected. With the preference
// off, Ctrl+Tab steps through the tabs without it.
TEST_F(SourceWindowSession, CtrlTabShowsTheDocumentSwitcherAndReleasingCtrlOpensTheChoice) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    const QString startup = QStringLiteral(KELVO_SOURCE_DIR "/demo/Setup/TOLVAN_THUMB_Startup.S");
    const QString stm = QStringLiteral(KELVO_SOURCE_DIR "/demo/Setup/STM32F4xx_Startup.S");
    for (const QString& path : {startup, stm}) ASSERT_TRUE(QMetaObject::invokeMethod(source_, "Open", Q_ARG(QString, path)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return source_->TabWidget()->count() == 3 && ActiveFileName() == "STM32F4xx_Startup.S"; }, 5000));
    const auto switcher = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("DocTabWidget")) return w;
        return static_cast<QWidget*>(nullptr);
    };
    const auto label = [&](const char* name) {
        auto* l = switcher() ? switcher()->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return l ? l->text() : QStringLiteral("(none)");
    };
    source_->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return source_->HasFocus(); }, 3000));
    // Ctrl goes down and stays down; each Tab is pressed and released meanwhile
    // (a Tab released without Ctrl in its modifiers: QTest would release Ctrl too).
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Control);
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher() && switcher()->isVisible(); }, 3000)) << "no switcher shown";
    QWidget* popup = switcher();
    // Centred over the source window; the active document first, the one before it selected.
    const QRect over(source_->mapToGlobal(QPoint(0, 0)), source_->size());
    EXPECT_LE(std::abs(popup->geometry().center().x() - over.center().x()), 2);
    EXPECT_LE(std::abs(popup->geometry().center().y() - over.center().y()), 2);
    auto* list = popup->findChild<QListWidget*>(QStringLiteral("listWidget"));
    ASSERT_NE(list, nullptr);
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    EXPECT_EQ(rows, (QStringList{"STM32F4xx_Startup.S", "TOLVAN_THUMB_Startup.S", "demofirm.c"}));
    EXPECT_EQ(label("labelFileName"), QStringLiteral("TOLVAN_THUMB_Startup.S"));
    EXPECT_EQ(label("labelDirPath"), QStringLiteral(KELVO_SOURCE_DIR "/demo/Setup/"));
    ScreenShot("doc_switcher", popup);
    // The second Tab, Ctrl still held: the key goes to the pop-up, which has the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == popup; }, 3000));
    QTest::keyPress(popup, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyRelease(popup, Qt::Key_Tab);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(label("labelFileName"), QStringLiteral("demofirm.c"));
    EXPECT_EQ(source_->TabWidget()->count(), 3);
    EXPECT_EQ(ActiveFileName(), "STM32F4xx_Startup.S") << "nothing opens while Ctrl is held";
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible() && ActiveFileName() == "demofirm.c"; }, 3000));
    EXPECT_EQ(source_->TabWidget()->count(), 3);

    // The preference off: Ctrl+Tab moves to the next tab, no switcher.
    ASSERT_EQ(RunAction(ID_EDIT_PREFERENCE, QStringLiteral("PREF_DOC_TAB_CYCLE_WIDGET_ENABLED"), QStringLiteral("0")), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return SYSVAR_GetValueU64(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED) == 0; }, 3000));
    source_->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return source_->HasFocus(); }, 3000));
    const int before = source_->TabWidget()->currentIndex();
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return source_->TabWidget()->currentIndex() == (before + 1) % 3; }, 3000));
    EXPECT_FALSE(popup->isVisible());
}

// Find All in the project's files goes through them in the order of their
// paths, every run alike: the files of gdb's `info sources` that hold the text,
// each once with all its matches (as many as Python finds), in path order.
TEST_F(SourceWindowSession, FindAllInTheProjectsFilesListsThemInTheOrderOfTheirPaths) {
    const ToolResult gdb = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kSourceSessionElf, "-ex", "info sources"});
    ASSERT_EQ(gdb.exitCode, 0) << gdb.err;
    const char* const text = "the";
    // gdb lists the files comma-separated after the program's name.
    std::vector<std::pair<QString, int>> want;
    for (const std::string& line : SplitLines(gdb.out)) {
        std::stringstream list(line);
        for (std::string item; std::getline(list, item, ',');) {
            item.erase(0, item.find_first_not_of(' '));
            if (item.empty() || item.front() != '/' || item.back() == ':') continue;
            if (const int count = PythonMatchCount(text, item); count > 0) want.emplace_back(QString::fromStdString(item), count);
        }
    }
    ASSERT_GE(want.size(), 3u) << gdb.out;
    std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.first < b.first;
    });

    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    source_->SetFocus();
    Press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return CFindReplaceDialog::Instance() && CFindReplaceDialog::Instance()->isVisible(); }, 3000));
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    dialog->LookInBox()->setCurrentIndex(2);  // the project's files
    // "Show file paths", in the result options unfolded by their toggle.
    auto* resultFrame = dialog->findChild<QFrame*>(QStringLiteral("frameResultOptions"));
    auto* paths = dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxShowFilePaths"));
    ASSERT_TRUE(resultFrame && paths);
    if (!resultFrame->isVisible()) QTest::mouseClick(dialog->findChild<QLabel*>(QStringLiteral("buttonResultOptions")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paths->isVisible(); }, 3000));
    if (!paths->isChecked()) QTest::mouseClick(paths, Qt::LeftButton, Qt::NoModifier, QPoint(4, paths->height() / 2));
    ASSERT_TRUE(paths->isChecked());
    CFindResultsWindow* results = FindAll(dialog, text);
    ASSERT_NE(results, nullptr);
    ScreenShot("find_results_project_files");

    // The rows as the user copies them: header, "path(line): text" per match, footer.
    results->window()->activateWindow();
    (void)QTest::qWaitForWindowActive(results->window());
    QWidget* canvas = results->Viewer()->Canvas();
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, results->Viewer()->LineHeight() + 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasFocus(); }, 2000));
    QApplication::clipboard()->clear();
    Press(Qt::Key_A, Qt::ControlModifier);
    Press(Qt::Key_C, Qt::ControlModifier);
    const QStringList rows = QApplication::clipboard()->text().split(u'\n');
    ASSERT_GE(rows.size(), 3) << QApplication::clipboard()->text().toStdString();
    std::vector<std::pair<QString, int>> got;
    static const QRegularExpression prefix(QStringLiteral(R"(^(.+)\(\d+\): )"));
    for (int r = 1; r + 1 < rows.size(); ++r) {
        const QRegularExpressionMatch m = prefix.match(rows[r]);
        ASSERT_TRUE(m.hasMatch()) << rows[r].toStdString();
        const QString path = m.captured(1);
        if (got.empty() || got.back().first != path) got.emplace_back(path, 0);
        ++got.back().second;
    }
    std::vector<std::string> wantText, gotText;
    for (const auto& [path, n] : want) wantText.push_back(path.toStdString() + " " + std::to_string(n));
    for (const auto& [path, n] : got) gotText.push_back(path.toStdString() + " " + std::to_string(n));
    EXPECT_EQ(gotText, wantText);
}

// The tab bar: the focused window shows its current tab bold on the highlight
// colour, an unfocused one plainly; a click on a tab's close button closes
// that document, also when the click is what brings the focus to the window.
TEST_F(SourceWindowSession, TheTabBarShowsTheFocusAndItsCloseButtonsClose) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    const QString startup = QStringLiteral(KELVO_SOURCE_DIR "/demo/Setup/TOLVAN_THUMB_Startup.S");
    const QString stm = QStringLiteral(KELVO_SOURCE_DIR "/demo/Setup/STM32F4xx_Startup.S");
    for (const QString& path : {startup, stm}) ASSERT_TRUE(QMetaObject::invokeMethod(source_, "Open", Q_ARG(QString, path)));
    QTabWidget* tabs = source_->TabWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->count() >= 3; }, 5000));
    QTabBar* bar = tabs->tabBar();
    source_->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return source_->HasFocus(); }, 3000));
    EXPECT_TRUE(tabs->styleSheet().contains(QStringLiteral("QTabBar::tab:selected {font-weight: bold"))) << tabs->styleSheet().toStdString();
    EXPECT_EQ(bar->palette().color(QPalette::Base), bar->palette().color(QPalette::Highlight));
    Shot("tab_bar_focused");
    // The focus elsewhere (the console's input, clicked): plain tabs.
    QWidget* elsewhere = nullptr;
    for (CWindow* w : window_->findChildren<CWindow*>())
        if (!elsewhere && w != source_ && w->isVisible() && w->width() > 50 && w->height() > 30) elsewhere = w;
    ASSERT_NE(elsewhere, nullptr) << "no other window shown";
    QTest::mouseClick(elsewhere, Qt::LeftButton, {}, QPoint(elsewhere->width() / 2, elsewhere->height() / 2));
    elsewhere->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !source_->HasFocus(); }, 3000)) << qPrintable(elsewhere->objectName());
    EXPECT_FALSE(tabs->styleSheet().contains(QStringLiteral("font-weight: bold")));
    EXPECT_EQ(bar->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    Shot("tab_bar_unfocused");

    // A click on the close button of a tab that is not current, while the window has no focus.
    const auto tabOf = [&](const QString& path) {
        for (int i = 0; i < tabs->count(); ++i)
            if (source_->GetTabFilePath(i) == path || source_->GetFileByTab(i).FilePath == path) return i;
        return -1;
    };
    const int count = tabs->count();
    int index = tabOf(stm);
    ASSERT_GE(index, 0);
    if (index == tabs->currentIndex()) index = tabOf(startup);
    const QString closing = source_->GetFileByTab(index).FilePath;
    QWidget* close = bar->tabButton(index, QTabBar::RightSide);
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->count() == count - 1; }, 3000)) << "tabs " << tabs->count();
    EXPECT_EQ(tabOf(closing), -1);
    EXPECT_TRUE(source_->HasFocus());
    // And one while it has the focus: the current tab's own button.
    const QString current = source_->GetActiveDocumentPath();
    close = bar->tabButton(tabs->currentIndex(), QTabBar::RightSide);
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->count() == count - 2; }, 3000)) << "tabs " << tabs->count();
    EXPECT_EQ(tabOf(current), -1);
}

// The Source Files window's rich tool tip of a file: type, status, the line
// count of the open document (Python's count of its lines) and, for a file
// with code, its size and instruction count; a header-less assembler file too.
TEST_F(SourceWindowSession, AFileRowsToolTipDescribesTheFile) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    const std::string path = (std::filesystem::path(KELVO_SOURCE_DIR) / "demo" / "Src" / "demofirm.c").string();
    const ToolResult lines = RunTool({"python3", "-c", "import sys\nprint(open(sys.argv[1], encoding='utf-8').read().count('\\n') + 1)", path});
    ASSERT_EQ(lines.exitCode, 0) << lines.err;
    source_->SetFocus();
    Press(Qt::Key_U, Qt::ShiftModifier | Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return CSourceFilesWindow::Existing() && CSourceFilesWindow::Existing()->isVisible(); }, 5000));
    CSourceFilesWindow* files = CSourceFilesWindow::Existing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->Model()->rowCount() > 0; }, 5000));
    CTreeView* view = files->GetView();
    QAbstractItemModel* model = view->model();
    QModelIndex row;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == QLatin1String("demofirm.c")) row = model->index(r, 0);
        return row.isValid();
    }, 5000));
    view->scrollTo(row);
    PumpFor(100);
    CToolTip* tip = CToolTip::Instance();
    tip->Hide();
    tip->Title.clear();
    // The mouse rests on the row: the view asks for its tool tip.
    const QPoint at = view->visualRect(row).center();
    // The pointer itself rests there too: the tip stays while it is over Kelvo.
    QCursor::setPos(view->viewport()->mapToGlobal(at));
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseMove(view->viewport(), at + QPoint(1, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->Title == QLatin1String("demofirm.c"); }, 5000)) << tip->Title.toStdString();
    const QStringList names = tip->GetNames(), values = tip->GetValues();
    ASSERT_EQ(names, (QStringList{QStringLiteral("Type"), QStringLiteral("Status"), QStringLiteral("Lines"), QStringLiteral("Size"),
                                  QStringLiteral("Instructions")}));
    EXPECT_EQ(values[1], QStringLiteral("compiled"));
    EXPECT_EQ(values[2].toStdString(), std::to_string(std::atoi(lines.out.c_str())));
    // Size: hexadecimal, then the same number in decimal in parentheses.
    static const std::regex sizeRe(R"(0x([0-9A-Fa-f]+) \((\d+)\))");
    std::smatch m;
    const std::string size = values[3].toStdString();
    ASSERT_TRUE(std::regex_match(size, m, sizeRe)) << size;
    EXPECT_EQ(std::stoull(m[1].str(), nullptr, 16), std::stoull(m[2].str()));
    EXPECT_GT(std::stoull(m[2].str()), 0u);
    EXPECT_FALSE(values[4].isEmpty());
    if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots) {
        QTest::qWaitFor([&] { return tip->isVisible(); }, 2000);
        tip->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/source_file_tool_tip_popup.png"));
        window_->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/source_file_tool_tip.png"));
    }
}

// Presses and double clicks in the editor are places of the observation history
// (Alt+Left and Alt+Right go back and forth between them), the release after a
// double click asks for the tool tip of the word it selected, a right press on
// a tab makes that tab current, and the file name under the cursor on an
// #include line is the one Python reads from that line.
TEST_F(SourceWindowSession, EditorClicksAreObservationPointsAndNameTheIncludedFile) {
    const std::string path = (std::filesystem::path(KELVO_SOURCE_DIR) / "demo" / "Src" / "demofirm.c").string();
    const ToolResult py = RunTool({"python3", "-c",
                                   "import re, sys\n"
                                   "for n, l in enumerate(open(sys.argv[1], encoding='utf-8'), 1):\n"
                                   "    m = re.match(r'\\s*#\\s*include\\s*[<\"]([^>\"]+)[>\"]', l)\n"
                                   "    if m:\n"
                                   "        print(n, m.group(1))\n"
                                   "        break\n",
                                   path});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    std::smatch im;
    static const std::regex includeRe(R"((\d+) (\S+)\s*)");
    ASSERT_TRUE(std::regex_match(py.out, im, includeRe)) << py.out;
    const int includeLine = std::stoi(im[1].str());
    const QString includeName = QString::fromStdString(im[2].str());
    const int wordLine = LineOf("NumPrimes++;");
    ASSERT_GT(wordLine, 0);

    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c" && source_->GetPcLoc().line > 0; }, 5000));
    const int pcLine = int(source_->GetPcLoc().line);
    CSourceEditor* editor = source_->Editor();
    QWidget* canvas = editor->Canvas();
    // A point inside a line's text at a column, the line scrolled into view first.
    const auto pointAt = [&](int line, int column) {
        MarginRow(line);
        const int row = editor->DocPosToViewPos(CSrcLoc{source_->GetActiveFileNo(), uint32_t(line), 0, 0}).y();
        return editor->GetCursorPixelPos(QPoint(column, row)) + QPoint(2, editor->GetLineHeight() / 2);
    };

    // A click on the #include line: the name under the cursor by name.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, pointAt(includeLine, 3));
    PumpFor(100);
    ASSERT_EQ(CursorLine(), includeLine);
    QString name;
    EXPECT_TRUE(QMetaObject::invokeMethod(source_, "GetFileNameUnderCursor", Q_RETURN_ARG(QString, name)));
    EXPECT_EQ(name, includeName);

    // A double click on a word selects it; its release asks for the word's tool tip. The
    // double click goes through the main window's QWindow, as a window system delivers it
    // (press, release, press, release).
    const QPoint word = pointAt(wordLine, 8);
    QTest::mouseMove(canvas, word);
    QTest::mouseDClick(window_->windowHandle(), Qt::LeftButton, {}, canvas->mapTo(window_, word));
    PumpFor(50);
    EXPECT_EQ(editor->GetSelectedText(), QStringLiteral("NumPrimes"));
    CToolTip* tip = CToolTip::Instance();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tip->isVisible() && tip->Title.contains(QStringLiteral("NumPrimes")); }, 3000))
        << "tip " << tip->isVisible() << " " << tip->Title.toStdString();
    // Its place is the symbol's address as nm gives it.
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    uint64_t nmAddr = ~0ull;
    for (const std::string& l : SplitLines(RunTool({KELVO_PEER_ARM_NM, kSourceSessionElf}).out))
        if (l.size() > 11 && l.substr(l.size() - 10) == " NumPrimes") nmAddr = std::stoull(l.substr(0, 8), nullptr, 16);
    ASSERT_NE(nmAddr, ~0ull);
    const int locationRow = int(tip->GetNames().indexOf(QStringLiteral("Location")));
    ASSERT_GE(locationRow, 0) << tip->GetNames().join(u',').toStdString();
    QString location = tip->GetValues().value(locationRow);
    location.remove(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]")));  // the block separator
    EXPECT_EQ(location.toULongLong(nullptr, 16), nmAddr) << location.toStdString();
    if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots) {
        tip->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/source_double_click_tool_tip_popup.png"));
        window_->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/source_double_click_tool_tip.png"));
    }

    // A press on the PC line, then back and forth through the places clicked.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, pointAt(pcLine, 2));
    PumpFor(100);
    ASSERT_EQ(CursorLine(), pcLine);
    const struct {
        Qt::Key key;
        int line;
    } kSteps[] = {{Qt::Key_Left, wordLine}, {Qt::Key_Left, includeLine}, {Qt::Key_Right, wordLine}, {Qt::Key_Right, pcLine}};
    for (const auto& step : kSteps) {
        Press(step.key, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return CursorLine() == step.line; }, 2000))
            << (step.key == Qt::Key_Left ? "Alt+Left" : "Alt+Right") << " gives line " << CursorLine() << ", not "
            << step.line;
    }

    // A right press on a tab that is not current makes it current before its menu opens.
    const QString startup = QStringLiteral(KELVO_SOURCE_DIR "/demo/Setup/TOLVAN_THUMB_Startup.S");
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "Open", Q_ARG(QString, startup), Q_ARG(int, 1)));
    QTabWidget* tabs = source_->TabWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->count() >= 2; }, 5000));
    int other = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (QFileInfo(source_->GetFileByTab(i).FilePath).fileName() == QStringLiteral("TOLVAN_THUMB_Startup.S")) other = i;
    ASSERT_GE(other, 0);
    ASSERT_NE(other, tabs->currentIndex());
    QTabBar* bar = tabs->tabBar();
    const QStringList entries = DriveMenu([&] { RightClick(bar, bar->tabRect(other).center()); },
                                          [](QMenu* menu) { menu->close(); });
    EXPECT_FALSE(entries.isEmpty());
    EXPECT_EQ(tabs->currentIndex(), other);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "TOLVAN_THUMB_Startup.S"; }, 3000)) << ActiveFileName();
}

// Ctrl+wheel over the editor opens the font-size pop-up; its buttons change the
// session's source font (the editor's rows, the margin and the header bar's
// spacer follow it, and it stays when the fonts are applied to every window
// again); its Save keeps it in the settings file the product writes, as
// Python's configparser reads that file.
TEST_F(SourceWindowSession, TheFontZoomIsTheSessionsSourceFontAndSaveKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    const std::string store = CSettingsGroup::StoreFileName().toStdString();
    ASSERT_NE(store.find(".qttest"), std::string::npos) << "settings outside the test area: " << store;
    CSourceEditor* editor = source_->Editor();
    QWidget* canvas = editor->Canvas();
    const int before = canvas->font().pointSize();
    const int lineHeightBefore = editor->GetLineHeight();
    ASSERT_GT(before, 0);

    const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
    QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    auto* popup = editor->findChild<CFontSizeWidget*>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 3000));
    for (int i = 0; i < 2; ++i) QTest::mouseClick(popup->buttonScaleUp, Qt::LeftButton);
    PumpFor(100);
    EXPECT_EQ(canvas->font().pointSize(), before + 2);
    EXPECT_EQ(GuiUtil::GetFont(FONT_SRC_CODE).pointSize(), before + 2) << "the session's source font";
    const int lineHeight = editor->GetLineHeight();
    EXPECT_GT(lineHeight, lineHeightBefore);
    EXPECT_EQ(source_->SideBar()->RowHeight(), lineHeight);
    if (auto* spacer = source_->findChild<QWidget*>(QStringLiteral("headerSpacer")); spacer && !SYSVAR_GetValueU64(PREF_LOCK_HEADER_BAR))
        EXPECT_EQ(spacer->minimumWidth(), lineHeight + 1);
    ScreenShot("source_font_zoomed", popup);

    // The line-number font set by its command: every window takes all fonts again.
    ASSERT_EQ(RunAction(ID_EDIT_FONT /* Edit.Font */, QStringLiteral("FONT_LINE_NUMBERS"),
                        UtilQuote(GuiUtil::GetFontStyleText(FONT_LINE_NUMBERS).simplified())),
              0);
    PumpFor(100);
    EXPECT_EQ(canvas->font().pointSize(), before + 2) << "the zoom went when the fonts were applied again";

    // Save: kept as the persistent font, written as the product writes its settings when it quits.
    QTest::mouseClick(popup->buttonSave, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible(); }, 3000));
    GuiUtil::SaveColorsAndFonts();
    CSettingsGroup::SaveAll();
    const ToolResult read = RunTool({"python3", "-c",
                                     "import configparser, sys\n"
                                     "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                                     "c.optionxform = str\n"
                                     "c.read(sys.argv[1])\n"
                                     "print(c.get('AppData', 'Preferences\\\\Fonts\\\\FONT_SRC_CODE', fallback='').strip('\"'))\n",
                                     store});
    // Later cases start from the default font again.
    CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("Preferences"), QStringLiteral("Fonts")})
        .Remove(QStringLiteral("FONT_SRC_CODE"));
    GuiUtil::ResetPreferenceFont(FONT_SRC_CODE, true);
    CSettingsGroup::SaveAll();
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_NE(read.out.find(std::to_string(before + 2) + "pt"), std::string::npos) << "stored: " << read.out;
}

// Every slot of the source window that callers reach by name exists with the
// argument counts its callers use (shorter overloads fill in the rest), and a
// few do by name what the window shows: the PC row comes into view, the cursor
// text names gdb's line, the observation history moves.
TEST_F(SourceWindowSession, TheWindowsSlotsAreReachedByName) {
    static const struct {
        const char* name;
        std::vector<int> argCounts;
    } kSlots[] = {
        {"Clear", {0}}, {"ClearPC", {0}}, {"CancelOperation", {0}}, {"ReopenResolvedDocuments", {0}}, {"Repaint", {0}},
        {"ReopenAllDocs", {0}}, {"ReopenDocument", {2}}, {"ResetFileSaveStates", {0}}, {"ResolveSrcLineColumn", {2}},
        {"IsEmpty", {0}}, {"IsVisible", {0}}, {"IsDocumentModified", {1}}, {"IsEscapeKeyOpActive", {0}},
        {"HasDocumentWithUnsavedChanges", {0, 1}}, {"HasModifiedDocument", {0, 1}},
        {"SetShowSrcDocModifiedNotifications", {1}}, {"NotifyUserCloseAll", {0}}, {"NotifyUserCloseAllButThis", {0}},
        {"NotifyUserClose", {1}}, {"CloseAll", {0}}, {"CloseAllButThis", {0}}, {"CloseAllUneditedDocuments", {0}},
        {"Close", {1}}, {"Export", {2, 3}}, {"ExpandAll", {0}}, {"ShowProgramEntryPoint", {0}}, {"ShowContextMenu", {1}},
        {"Open", {1, 2, 3, 4}}, {"Save", {1}}, {"SaveAs", {2}}, {"SaveCopyAs", {2}}, {"SaveAll", {0}},
        {"SetAutoExpandPcLine", {1}}, {"AdjustHeaderBarLeftMargin", {0}}, {"ViewPC", {0}}, {"SetCurrentTab", {1}},
        {"SelectAll", {0}}, {"UnselectAll", {0}}, {"RemoveCursor", {0}}, {"EnsureTextColVisible", {1}},
        {"EnsureTextLineVisible", {2}}, {"EnsurePcVisible", {1}}, {"ScrollToPc", {1}}, {"SetFocus", {0}},
        {"SetCursorTextPos", {1}}, {"ShowTooltipDelayed", {1}}, {"HideTooltipWhenCursorOutsideEditor", {0}},
        {"SelectPcLine", {0}}, {"SelectNextObsvPoint", {0}}, {"SelectPrevObsvPoint", {0}}, {"SelectSrcLoc", {1, 2, 3, 4}},
        {"SelectTextIn", {3}}, {"SetActive", {1}}, {"SetFont", {2}}, {"SetColor", {2}}, {"SetPreference", {2}},
        {"SetHeaderBarVisible", {1}}, {"SetHeaderBarLocked", {1}}, {"GetName", {0}}, {"GetStatusText", {0}},
        {"GetSelectedText", {0}}, {"GetWordUnderCursor", {0}}, {"GetPcTextPos", {0}}, {"GetCursorTextPos", {0}},
        {"GetTextPosAt", {1}}, {"GetWindowPos", {1}}, {"GetContextMenuPos", {1}}, {"GetFileSizeLimitForReload", {0}},
        {"Update", {2}}, {"UpdateDocTabBar", {0}}, {"UpdateDocTabBarHighlights", {0}}, {"UpdateDocTabBarTexts", {0}},
        {"UpdateSidebar", {0}}, {"UpdateSidebarRowAddrs", {0}}, {"UpdateSidebarIcons", {0}}, {"UpdateCodeProfile", {0}},
        {"InitHeaderBar", {1}}, {"SetHeaderBarSelection", {1}}, {"GetDocSrcLineNumbers", {2}}, {"GetDocTextLines", {2}},
        {"GetDocsWithUnsavedChangesFileNames", {0}}, {"GetFilePaths", {0}}, {"GetFileCount", {0}},
        {"GetActiveDocTextLine", {1}}, {"GetHeaderFilePath", {0}}, {"GetImplFilePath", {0}},
        {"GetTabFileNo", {1}}, {"GetTabFilePath", {1}}, {"GetTextEditor", {0}}, {"GetSideBar", {0}},
        {"GetCursorInfoStr", {1}}, {"StepIntoAsync", {0}}, {"StepOutAsync", {0}}, {"StepOverAsync", {0}},
        {"HighlightPcLine", {0}}, {"HighlightCallSites", {0}}, {"ClearHighlights", {0, 1}}, {"ClearSidebar", {0}},
        {"OnSizeChanged", {2}}, {"OnFocusChanged", {1}}, {"OnTabCloseRequested", {1}}, {"OnTabIndexChanged", {1}},
        {"OnTabMoved", {0}}, {"OnSidebarClicked", {2}}, {"OnCursorPositionChanged", {0}}, {"OnActionCutTriggered", {0}},
        {"OnActionPasteTriggered", {0}}, {"OnActionLockHeaderBarTriggered", {0}}, {"OnActionGotoLineTriggered", {0}},
        {"OnActionGotoHeaderFileTriggered", {0}}, {"OnActionShowPCTriggered", {0}}, {"OnActionFindPrevTriggered", {0}},
        {"OnActionFindNextTriggered", {0}}, {"OnActionFindNextUnderCursorTriggered", {0}},
        {"OnActionShowNextObsvPointTriggered", {0}}, {"OnActionShowPrevObsvPointTriggered", {0}},
        {"OnActionSetNextStmntTriggered", {0}}, {"OnActionSetNextPCTriggered", {0}},
        {"OnActionShowNextDocumentTriggered", {0}}, {"OnActionShowPrevDocumentTriggered", {0}},
        {"OnActionShowInstEncodingsTriggered", {0}}, {"OnActionShowCodeProfileTriggered", {0}},
        {"OnActionBreakOnChangeTriggered", {0}}, {"OnActionRunToCursorTriggered", {0}}, {"OnActionExpandLineTriggered", {0}},
        {"OnActionExpandAllLinesTriggered", {0}}, {"OnActionOpenIncludeFileTriggered", {0}},
        {"OnActionCollapseLineTriggered", {0}}, {"OnActionCollapseAllLinesTriggered", {0}},
        {"OnHeaderBarUpdateTimerTimeout", {0}}, {"OnLineExpansionRequested", {0}}, {"OnContextMenuRequested", {1}},
        {"OnHeaderBarContextMenuRequested", {1}}, {"OnTabBarContextMenuRequested", {1}},
        {"OnSideBarContextMenuRequested", {1}}, {"OnTextSelectionChanged", {0}}, {"OnComboBoxScopeIndexChanged", {0}},
        {"OnComboBoxSymbolsIndexChanged", {0}}, {"OnGuiInitComplete", {0}}, {"OnProjectFileSaved", {1}},
        {"OnDocumentStateChanged", {2}}, {"OnDocumentEdited", {1}}, {"OnMouseWheelScrolled", {2}}, {"OnMouseMoved", {1}},
        {"OnCallFrameEvaluated", {4}}, {"OnInstCacheUpdated", {0}}, {"OnBacktraceSelectionChanged", {1}},
        {"OnProgramFileOpened", {1}}, {"IsOpen", {1}}, {"GetFileNo", {1}}, {"GetDocText", {1, 2}},
        {"GetFileTextLine", {1}}, {"GetPcLoc", {0}}, {"CollapseAll", {0, 1}}, {"OnTabBarClicked", {2}},
        {"OnEditorClicked", {2}}, {"OnEditorDoubleClicked", {2}}, {"OnDocLineExpansionStateToggled", {1}},
        {"OnVerticalScrollbarRangeChanged", {0}}, {"OnHorizontalScrollbarActionTriggered", {1}},
        {"OnVerticalScrollbarActionTriggered", {1}}, {"OnVerticalScrollbarValueChanged", {1}},
        {"OnLineExpansionStateToggled", {1}}, {"OnTooltipDelayTimerTimeout", {0}}, {"OnTabBarArrowButtonPressed", {0}},
        {"GetActiveFile", {0}}, {"GetFile", {1}}, {"GetOpenDocs", {0}}, {"OnFontSizeChanged", {1}},
        {"OnActionLineNumberFreqTriggered", {1}}, {"OnMouseButtonClicked", {2}}, {"OnMouseButtonDoubleClicked", {2}},
        {"OnMouseButtonReleased", {2}}, {"OnFontChanged", {0}}, {"GetFileNameUnderCursor", {0}}, {"ExpandPcLine", {0}},
    };
    const QMetaObject* meta = source_->metaObject();
    for (const auto& slot : kSlots) {
        for (int argc : slot.argCounts) {
            bool found = false;
            for (int i = 0; i < meta->methodCount() && !found; ++i) {
                const QMetaMethod m = meta->method(i);
                found = m.name() == slot.name && m.parameterCount() == argc;
            }
            EXPECT_TRUE(found) << slot.name << " with " << argc << " arguments";
        }
    }

    // By name on a halted target: the PC row in view, the cursor text for gdb's line.
    const ToolResult info = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kSourceSessionElf, "-ex", "info line _CalcPrimes"});
    std::smatch lm;
    static const std::regex lineRe(R"(Line (\d+) of \"([^\"]+)\")");
    ASSERT_TRUE(std::regex_search(info.out, lm, lineRe)) << info.out;
    const int fnLine = std::stoi(lm[1].str());
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c" && source_->GetPcLoc().line > 0; }, 5000));
    CSourceEditor* editor = source_->Editor();
    editor->ScrollToViewLine(editor->GetViewLineCount() - 1, 0);
    PumpFor(50);
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "ScrollToPc", Q_ARG(bool, true)));
    const int pcRow = editor->DocPosToViewPos(source_->GetPcLoc()).y();
    EXPECT_GE(pcRow, editor->FirstVisibleLine());
    EXPECT_LT(pcRow, editor->FirstVisibleLine() + editor->GetVisibleRowCount());
    QString text;
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "GetCursorInfoStr", Q_RETURN_ARG(QString, text),
                                          Q_ARG(CURSOR_INFO, (CURSOR_INFO{0, 4, fnLine - 1}))));
    EXPECT_EQ(text, QStringLiteral("Ln %1  Ch 5").arg(fnLine));
    // Two places seen, then back and forth through the history by name.
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "SelectSrcLoc", Q_ARG(CSrcLoc, (CSrcLoc{source_->GetActiveFileNo(), uint32_t(fnLine), 0, 0})),
                                          Q_ARG(int, 0), Q_ARG(bool, true), Q_ARG(bool, true)));
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "SelectSrcLoc", Q_ARG(CSrcLoc, source_->GetPcLoc()), Q_ARG(int, 0),
                                          Q_ARG(bool, true), Q_ARG(bool, true)));
    ASSERT_EQ(CursorLine(), int(source_->GetPcLoc().line));
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "SelectPrevObsvPoint"));
    EXPECT_EQ(CursorLine(), fnLine);
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "SelectNextObsvPoint"));
    EXPECT_EQ(CursorLine(), int(source_->GetPcLoc().line));

    // The document records by name: the active one and the tabs' are the file addr2line names for the PC.
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    char pcText[32];
    std::snprintf(pcText, sizeof pcText, "0x%llx", static_cast<unsigned long long>(Pc()));
    const ToolResult where = RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", kSourceSessionElf, pcText});
    const std::string peerPath = where.out.substr(0, where.out.rfind(':'));
    ASSERT_NE(peerPath.find("demofirm.c"), std::string::npos) << where.out;
    const QString canonical = QFileInfo(QString::fromStdString(peerPath)).canonicalFilePath();
    CSourceFile active;
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "GetActiveFile", Q_RETURN_ARG(CSourceFile, active)));
    EXPECT_EQ(QFileInfo(active.FilePath).canonicalFilePath(), canonical) << active.FilePath.toStdString();
    EXPECT_EQ(active.FileName, QStringLiteral("demofirm.c"));
    QSrcFiles docs;
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "GetOpenDocs", Q_RETURN_ARG(QSrcFiles, docs)));
    ASSERT_EQ(docs.size(), source_->TabWidget()->count());
    const auto shown = std::find_if(docs.cbegin(), docs.cend(), [&](const CSourceFile& doc) {
        return QFileInfo(doc.FilePath).canonicalFilePath() == canonical;
    });
    ASSERT_NE(shown, docs.cend());
    EXPECT_EQ(shown->TabIndex, int(shown - docs.cbegin()));

    // The PC line expanded by name: its instruction rows are objdump's instructions of the line,
    // and a second call leaves them as they are.
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const int pcLine = int(source_->GetPcLoc().line);
    const std::vector<uint64_t> expected = ObjdumpLineAddrs("main", pcLine);
    ASSERT_FALSE(expected.empty()) << "objdump gives no instruction for line " << pcLine;
    const auto instRows = [&] {
        std::vector<uint64_t> addrs;
        const int row = editor->DocPosToViewPos(CSrcLoc{source_->GetActiveFileNo(), uint32_t(pcLine), 0, 0}).y();
        for (int r = row + 1; r < editor->GetViewLineCount() && !editor->GetViewLine(r).isSource; ++r)
            addrs.push_back(editor->GetViewLine(r).address);
        return addrs;
    };
    ASSERT_TRUE(instRows().empty());
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "ExpandPcLine"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !instRows().empty(); }, 5000));
    EXPECT_EQ(instRows(), expected);
    const int rows = editor->GetViewLineCount();
    ASSERT_TRUE(QMetaObject::invokeMethod(source_, "ExpandPcLine"));
    PumpFor(200);
    EXPECT_EQ(editor->GetViewLineCount(), rows);
    EXPECT_EQ(instRows(), expected);
    Shot("source_pc_line_expanded");
}


// Escape in a window with a selection drops the selection and leaves the focus
// where it was; a second Escape, with nothing selected, takes the focus to the
// source editor. Each window is selected into by its keys: Ctrl+A, or Shift and
// the cursor keys; the whole-document selection is the file as it is on disk.
TEST_F(SourceWindowSession, EscapeDropsTheSelectionOfTheFocusedWindowFirst) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    ASSERT_EQ(RunAction(ID_WINDOW_SHOW, QStringLiteral("Disassembly")), 0);
    CDisassemblyWindow* disasm = CDisassemblyWindow::Existing();
    ASSERT_NE(disasm, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return disasm->IsVisible() && disasm->GetRowOfAddr(Pc()) >= 0; }, 10000));
    const std::string file = ReadFile(source_->GetActiveDocumentPath().toStdString());
    const struct {
        const char* window;
        int first;  ///< a key that places the cursor first (0: none)
        int key;
        Qt::KeyboardModifiers mods;
        bool wholeFile;  ///< the selection is the whole document
    } cases[] = {
        {"Source", 0, Qt::Key_A, Qt::ControlModifier, true},
        {"Source", Qt::Key_Home, Qt::Key_Down, Qt::ShiftModifier, false},
        {"Disassembly", 0, Qt::Key_A, Qt::ControlModifier, false},
        {"Disassembly", Qt::Key_Home, Qt::Key_End, Qt::ShiftModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " key " + std::to_string(c.key));
        CWindow* w = QLatin1String(c.window) == QLatin1String("Source") ? static_cast<CWindow*>(source_) : disasm;
        QWidget* canvas = w == source_ ? source_->Editor()->Canvas() : disasm->focusProxy();
        ASSERT_NE(canvas, nullptr);
        window_->ShowDebugWindow(w, true);
        canvas->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == canvas && w->HasFocus(); }, 5000));
        if (c.first) Press(c.first);
        Press(c.key, c.mods);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->GetSelectedText().isEmpty(); }, 5000));
        if (c.wholeFile) {
            std::string expected = file;
            expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
            while (!expected.empty() && expected.back() == '\n') expected.pop_back();
            std::string selected = w->GetSelectedText().toStdString();
            while (!selected.empty() && selected.back() == '\n') selected.pop_back();
            EXPECT_EQ(selected, expected);
        }
        Press(Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->GetSelectedText().isEmpty(); }, 5000)) << "Escape kept the selection";
        EXPECT_EQ(QApplication::focusWidget(), canvas) << "the first Escape moved the focus";
    }
    // Nothing selected: Escape takes the focus from the disassembly to the source editor.
    disasm->focusProxy()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return disasm->HasFocus(); }, 5000));
    Press(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == source_->Editor()->Canvas(); }, 5000));
}

// Ctrl+F3 on a word, then F3 and Shift+F3: each key selects the next or the
// previous match, at the places Python's case-blind search of the file gives,
// wrapping over the end of the document; Shift+F3 steps back from the match
// shown, never finding it again.
TEST_F(SourceWindowSession, FindKeysStepThroughTheMatchesBothWays) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    const ToolResult py = RunTool({"python3", "-c",
                                   "import re, sys\n"
                                   "t = open(sys.argv[1], encoding='utf-8').read().split('\\n')\n"
                                   "for n, l in enumerate(t, 1):\n"
                                   "    for m in re.finditer(re.escape(sys.argv[2]), l, re.I): print(n, m.start())",
                                   source_->GetActiveDocumentPath().toStdString(), "NumPrimes"});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    std::vector<std::pair<int, int>> matches;  // (line, column)
    for (const std::string& l : SplitLines(py.out)) {
        std::istringstream in(l);
        int line = 0, column = 0;
        if (in >> line >> column) matches.emplace_back(line, column);
    }
    const int line = LineOf("NumPrimes++;");
    const auto first = std::find_if(matches.begin(), matches.end(), [&](const auto& m) { return m.first == line; });
    ASSERT_NE(first, matches.end());
    ASSERT_GE(first - matches.begin(), 2) << "the steps back need two matches before the line";
    ASSERT_GE(matches.end() - first, 2) << "the steps on need one match after the line";
    const int n = int(matches.size());
    int at = int(first - matches.begin());

    // The keys search where Find In Files looks: the current document, chosen
    // there and the dialog closed.
    source_->SetFocus();
    Press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return CFindReplaceDialog::Instance() && CFindReplaceDialog::Instance()->isVisible(); }, 3000));
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    dialog->LookInBox()->setCurrentIndex(dialog->LookInBox()->findText(QStringLiteral("Current Document")));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("buttonClose")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 3000));
    window_->activateWindow();
    source_->SetFocus();

    // The click puts the cursor into the word.
    CSourceEditor* editor = source_->Editor();
    MarginRow(line);
    const QPoint word = editor->DocPosToViewPos(CSrcLoc{source_->GetActiveFileNo(), uint32_t(line), uint32_t(first->second + 2), 0});
    QTest::mouseClick(editor->Canvas(), Qt::LeftButton, {}, editor->GetCursorPixelPos(word) + QPoint(1, editor->fontMetrics().height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CursorLine() == line; }, 5000));
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int step;
    } steps[] = {
        {Qt::Key_F3, Qt::ControlModifier, +1}, {Qt::Key_F3, Qt::ShiftModifier, -1}, {Qt::Key_F3, Qt::ShiftModifier, -1},
        {Qt::Key_F3, Qt::NoModifier, +1},      {Qt::Key_F3, Qt::NoModifier, +1},     {Qt::Key_F3, Qt::NoModifier, +1},
        {Qt::Key_F3, Qt::ShiftModifier, -1},
    };
    for (const auto& st : steps) {
        at = (at + st.step + n) % n;
        SCOPED_TRACE("key " + QKeySequence(st.key | int(st.mods)).toString().toStdString() + " to match " + std::to_string(at));
        Press(st.key, st.mods);
        const auto selectedAt = [&] {
            if (editor->GetSelection().IsEmpty()) return std::make_pair(0, -1);
            const SRC_ORDERED_SELECTION o = editor->GetOrderedSelection();
            return std::make_pair(int(editor->GetViewLine(o.startLine).lineNumber), o.startColumn);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return selectedAt() == matches[at]; }, 5000))
            << "selected at " << selectedAt().first << ":" << selectedAt().second << ", Python's match "
            << matches[at].first << ":" << matches[at].second;
        EXPECT_EQ(editor->GetSelectedText().compare(QLatin1String("NumPrimes"), Qt::CaseInsensitive), 0)
            << editor->GetSelectedText().toStdString();
    }
    Shot("source_find_previous");
}


// The breakpoint keys in the Disassembly window, with the breakpoint window
// never shown: the cursor walks down from the PC by Down (each row the next
// instruction objdump lists in main), F9 sets a breakpoint on the row, Ctrl+F9
// disables and enables it, F5 stops on it, F9 clears it.
TEST_F(SourceWindowSession, BreakpointKeysInTheDisassemblyActOnTheCursorRow) {
    const ToolResult dump = RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", "--no-show-raw-insn", "--disassemble=main", kSourceSessionElf});
    static const std::regex inst(R"(^\s*([0-9a-f]+):\s+(\S+).*$)");
    std::vector<uint64_t> addrs;
    for (const std::string& text : SplitLines(dump.out)) {
        std::smatch m;
        if (std::regex_match(text, m, inst) && m[2].str() != ".word") addrs.push_back(std::stoull(m[1].str(), nullptr, 16));
    }
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    const auto atPc = std::find(addrs.begin(), addrs.end(), Pc());
    ASSERT_NE(atPc, addrs.end()) << "the session stops in main";
    ASSERT_GE(addrs.end() - atPc, 4);
    const uint64_t target = *(atPc + 3);
    ASSERT_FALSE(CBreakpointWindow::Existing() && CBreakpointWindow::Existing()->IsVisible());

    ASSERT_EQ(RunAction(ID_WINDOW_SHOW, QStringLiteral("Disassembly")), 0);
    CDisassemblyWindow* disasm = CDisassemblyWindow::Existing();
    ASSERT_NE(disasm, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return disasm->IsVisible() && disasm->GetRowOfAddr(Pc()) >= 0; }, 10000));
    QWidget* canvas = disasm->focusProxy();
    canvas->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == canvas; }, 5000));
    Press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return disasm->GetCursorAddr() == Pc(); }, 5000));
    // One key at a time to the next instruction row (source lines between them are
    // rows of their own): each is the instruction objdump lists next.
    const auto stepTo = [&](int key, uint64_t want) {
        const CDisassemblyLineTable& t = CDisassemblyWindow::Table();
        for (int i = 0; i < 8; ++i) {
            const int row = t.cursorRow;
            Press(key);
            if (!QTest::qWaitFor([&] { return t.cursorRow != row; }, 5000)) break;
            if (!t.IsAnnotationRow(t.cursorRow)) break;
        }
        EXPECT_EQ(disasm->GetCursorAddr(), want) << std::hex << "objdump's instruction 0x" << want;
        return disasm->GetCursorAddr() == want && !t.IsAnnotationRow(t.cursorRow);
    };
    for (auto a = atPc + 1; a <= atPc + 3; ++a) ASSERT_TRUE(stepTo(Qt::Key_Down, *a));
    auto stateAt = [&](uint64_t addr) {
        QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 5000);
        for (const BP& b : device_->CopyBPList())
            if ((b.Addr & ~1ull) == addr && b.State != BP_STATE_HIDDEN) return int(b.State);
        return int(BP_STATE_OFF);
    };
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int state;
    } keys[] = {{Qt::Key_F9, Qt::NoModifier, BP_STATE_ON},
                {Qt::Key_F9, Qt::ControlModifier, BP_STATE_DISABLED},
                {Qt::Key_F9, Qt::ControlModifier, BP_STATE_ON}};
    for (const auto& k : keys) {
        SCOPED_TRACE("key " + QKeySequence(k.key | int(k.mods)).toString().toStdString());
        Press(k.key, k.mods);
        EXPECT_TRUE(QTest::qWaitFor([&] { return stateAt(target) == k.state; }, 5000)) << "state " << stateAt(target);
    }
    EXPECT_EQ(StopAfterKey(Qt::Key_F5), target);
    Shot("disassembly_breakpoint_hit");
    // Halted on it, the cursor moved off the row and back: F9 clears it.
    canvas->setFocus();
    ASSERT_TRUE(stepTo(Qt::Key_Up, *(atPc + 2)));
    ASSERT_TRUE(stepTo(Qt::Key_Down, target));
    Press(Qt::Key_F9);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stateAt(target) == BP_STATE_OFF; }, 5000)) << "state " << stateAt(target);
}


// Halted in the sieve, the breakpoint window closed: a click on a frame of
// Call Stack and F9 set a breakpoint on the frame's function, on the line
// gdb-multiarch's `info line` gives for the function's start; a second F9
// clears it. Each row is the frame gdb's `bt` lists there.
TEST_F(SourceWindowSession, F9OnACallStackFrameBreaksOnItsFunction) {
    std::vector<GdbStop> gdb;
    ASSERT_NO_FATAL_FAILURE(HaltInTheSieve(&gdb));
    ASSERT_EQ(RunAction(ID_BREAK_CLEAR_ALL /* Break.ClearAll */), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    ASSERT_FALSE(CBreakpointWindow::Existing()->IsVisible());

    CCallStackWindow* stack = ShowCallStackByKeys();
    ASSERT_NE(stack, nullptr);
    QAbstractItemView* view = stack->GetView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->IsVisible() && view->model()->rowCount() > 1; }, 10000));
    PumpFor(300);
    auto pointsAt = [&](int wantLine) {
        QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 5000);
        const CSrcLoc loc{source_->GetFileNo(QStringLiteral("demofirm.c")), uint32_t(wantLine), 0, 0};
        return int(CBreakpointWindow::Existing()->GetBreakpointAtSrcLoc(loc).State);
    };
    for (int row = 0; row < 2; ++row) {
        const std::string function = gdb[0].frames[row].first;
        SCOPED_TRACE("frame " + std::to_string(row) + " " + function);
        const ToolResult info = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kSourceSessionElf, "-ex", "info line " + function});
        std::smatch m;
        static const std::regex lineRe(R"(Line (\d+) of \"([^\"]+)\")");
        const std::string out = info.out;
        ASSERT_TRUE(std::regex_search(out, m, lineRe)) << info.out;
        const int fnLine = std::stoi(m[1].str());
        EXPECT_EQ(view->model()->index(row, 0).data().toString().toStdString(), function);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::GetInstance()->selectedFrame == row && QApplication::focusWidget() == view; }, 5000));
        Press(Qt::Key_F9);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pointsAt(fnLine) == BP_STATE_ON; }, 5000)) << "no breakpoint on line " << fnLine;
        if (row == 1) Shot("call_stack_frame_breakpoint");
        Press(Qt::Key_F9);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pointsAt(fnLine) == BP_STATE_OFF; }, 5000)) << "F9 kept the breakpoint";
    }
}



// Ctrl+G in Watched Data and Global Data graphs the clicked symbol: the Data
// Sampling window lists its expression, as the Graph entry of the window's menu
// does. (Sampling reads fixed addresses: the locals here live in registers.)
TEST_F(SourceWindowSession, CtrlGInASymbolWindowGraphsTheClickedSymbol) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_EQ(RunAction(ID_WINDOW_SHOW, QStringLiteral("Watched Data")), 0);
    ASSERT_EQ(RunAction(ID_WINDOW_ADD, QStringLiteral("Watched Data"), QStringLiteral("aIsPrime[3]")), 0);
    ASSERT_EQ(RunAction(ID_WINDOW_SHOW, QStringLiteral("Data Sampling")), 0);
    auto* sampling = dynamic_cast<CModelViewWindow*>(window_->FindWindowByName(QStringLiteral("Data Sampling")));
    ASSERT_NE(sampling, nullptr);
    auto graphed = [&](const QString& name) {
        QAbstractItemModel* m = sampling->GetView()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == name) return true;
        return false;
    };
    const struct {
        const char* window;
        const char* name;
    } cases[] = {{"Watched Data", "aIsPrime[3]"}, {"Global Data", "NumPrimes"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.name);
        ASSERT_EQ(RunAction(ID_WINDOW_SHOW, QString::fromLatin1(c.window)), 0);
        auto* w = dynamic_cast<CModelViewWindow*>(window_->FindWindowByName(QString::fromLatin1(c.window)));
        ASSERT_NE(w, nullptr);
        QAbstractItemView* view = w->GetView();
        QModelIndex row;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            row = QModelIndex();
            for (int r = 0; r < view->model()->rowCount() && !row.isValid(); ++r)
                if (view->model()->index(r, 0).data().toString() == QLatin1String(c.name)) row = view->model()->index(r, 0);
            return w->IsVisible() && row.isValid();
        }, 10000));
        ASSERT_FALSE(graphed(QString::fromLatin1(c.name)));
        view->scrollTo(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view && w->HasFocus(); }, 5000));
        Press(Qt::Key_G, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return graphed(QString::fromLatin1(c.name)); }, 5000)) << "not in Data Sampling";
    }
}

// Return or a double click on a variable's name in Global Data shows its
// declaration: the line gdb-multiarch's symbol table gives. In Watched Data the
// name is the watched expression, which the same keys edit instead.
TEST_F(SourceWindowSession, ActivatingAVariableShowsItsDeclaration) {
    APP_InstallSymbolServices();  // as the application's start-up does before the window is made
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    auto declLine = [&](const std::string& name) {
        const ToolResult r = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kSourceSessionElf, "-ex",
                                      "python print(gdb.lookup_global_symbol('" + name + "').line)"});
        return std::atoi(r.out.c_str());
    };
    const struct {
        const char* window;
        const char* name;
        bool doubleClick;
    } cases[] = {{"Global Data", "NumPrimes", false}, {"Global Data", "aIsPrime", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.name + (c.doubleClick ? " double click" : " Return"));
        const int want = declLine(c.name);
        ASSERT_GT(want, 0);
        ASSERT_EQ(RunAction(ID_WINDOW_SHOW, QString::fromLatin1(c.window)), 0);
        auto* w = dynamic_cast<CModelViewWindow*>(window_->FindWindowByName(QString::fromLatin1(c.window)));
        ASSERT_NE(w, nullptr);
        QAbstractItemView* view = w->GetView();
        QModelIndex row;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (int r = 0; r < view->model()->rowCount() && !row.isValid(); ++r)
                if (view->model()->index(r, 0).data().toString() == QLatin1String(c.name)) row = view->model()->index(r, 0);
            return w->IsVisible() && row.isValid();
        }, 10000));
        // Away from the declaration first, so that showing it is seen.
        source_->SetFocus();
        Press(Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return CursorLine() != want; }, 5000));
        view->scrollTo(row);
        const QPoint at = view->visualRect(row).center();
        if (c.doubleClick) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view && w->HasFocus(); }, 5000));
            Press(Qt::Key_Return);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c" && CursorLine() == want; }, 5000))
            << ActiveFileName() << ":" << CursorLine() << ", gdb's declaration line " << want;
    }
    Shot("globals_declaration_shown");
}

// Ctrl+Alt+D names two commands: in Break & Tracepoints it opens the data
// breakpoint dialog, anywhere else Debug Settings. Each key press, with the
// focus put there by a click, opens the one dialog of the window clicked.
TEST_F(SourceWindowSession, CtrlAltDOpensTheDialogOfTheWindowWithTheFocus) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    source_->SetFocus();
    Press(Qt::Key_B, Qt::ShiftModifier | Qt::AltModifier);
    CBreakpointWindow* points = CBreakpointWindow::Existing();
    ASSERT_NE(points, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return points->IsVisible(); }, 5000));
    PumpFor(300);
    const struct {
        const char* where;
        QWidget* clicked;
        const char* dialog;
    } cases[] = {
        {"Break & Tracepoints", points->GetView()->viewport(), "CWatchpointDialog"},
        {"source", source_->Editor()->Canvas(), "CDebugSettingsDialog"},
        {"Break & Tracepoints again", points->GetView()->viewport(), "CWatchpointDialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // The main window active again after the last dialog, as a window manager has it.
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        // Off the rows of the point list (no point to edit there), on a text line of the source.
        const QPoint at = c.clicked == source_->Editor()->Canvas()
                              ? QPoint(c.clicked->width() / 4, source_->SideBar()->RowHeight() * 5 / 2)
                              : QPoint(c.clicked->width() / 2, c.clicked->height() - 4);
        QTest::mouseClick(c.clicked, Qt::LeftButton, {}, at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() && (QApplication::focusWidget() == c.clicked ||
                                                  QApplication::focusWidget()->isAncestorOf(c.clicked)); }, 5000))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        QStringList opened;
        const bool came = DriveModalDialog<QDialog>([&] { Press(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier); },
                                                    [&](QDialog* d) {
                                                        opened << QLatin1String(d->metaObject()->className());
                                                        ScreenShot(c.dialog, d);
                                                        d->reject();
                                                    });
        EXPECT_TRUE(came) << "no dialog opened";
        EXPECT_EQ(opened.join(u',').toStdString(), c.dialog);
        ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// No click anywhere: Escape puts the focus in the source window, the arrow keys
// (or Ctrl+L, Go To Line, and the number typed) move its cursor, and F9 sets the
// breakpoint of the line the cursor reached, at the address gdb-multiarch's `info line` gives for it; F9 again
// clears it. Each line is reached from the other by keys alone.
TEST_F(SourceWindowSession, F9AfterMovingTheCursorByKeysTogglesTheCursorsLine) {
    ASSERT_NO_FATAL_FAILURE(StartWithF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c"; }, 5000));
    // The first Escape may only leave a text box (the focus starts in one).
    for (int i = 0; i < 3 && !source_->HasFocus(); ++i) {
        QWidget* before = QApplication::focusWidget();
        Press(Qt::Key_Escape);
        QTest::qWaitFor([&] { return source_->HasFocus() || QApplication::focusWidget() != before; }, 3000);
    }
    ASSERT_TRUE(source_->HasFocus());
    const auto gdbLineAddr = [](int line) {
        const ToolResult info = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kSourceSessionElf, "-ex",
                                         "info line demofirm.c:" + std::to_string(line)});
        static const std::regex at(R"(starts at address (0x[0-9a-f]+))");
        std::smatch m;
        return std::regex_search(info.out, m, at) ? std::stoull(m[1].str(), nullptr, 16) : kNone64;
    };
    const auto pointsAt = [&](uint64_t addr) {
        int n = 0;
        for (const BP& b : device_->CopyBPList())
            n += (b.Addr & ~1ull) == addr && b.State == BP_STATE_ON;
        return n;
    };
    const struct {
        const char* marker;
        Qt::Key key;
    } lines[] = {{"NumPrimes = 0;", Qt::Key_Up},
                 {"NumPrimes++;", Qt::Key_Down},
                 {"_CalcPrimes(sizeof(aIsPrime));", Qt::Key_Down},
                 {"memset(aIsPrime, 1, NumItems);", Qt::Key_L}};  // Ctrl+L: Go To Line, the number typed
    for (const auto& l : lines) {
        const int line = LineOf(l.marker);
        SCOPED_TRACE(std::string(l.marker) + " line " + std::to_string(line));
        const uint64_t addr = gdbLineAddr(line);
        ASSERT_NE(addr, kNone64);
        if (l.key == Qt::Key_L) {
            const bool typed = DriveModalDialog<QDialog>([&] { Press(Qt::Key_L, Qt::ControlModifier); }, [&](QDialog* d) {
                auto* edit = d->findChild<QLineEdit*>();
                ASSERT_NE(edit, nullptr);
                edit->selectAll();
                QTest::keyClicks(edit, QString::number(line));
                QTest::keyClick(edit, Qt::Key_Return);
            });
            ASSERT_TRUE(typed) << "no Go To Line dialog";
            // The main window active again once the dialog went, as a window manager has it.
            window_->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
            ASSERT_TRUE(QTest::qWaitFor([&] { return CursorLine() == line && source_->HasFocus(); }, 5000)) << CursorLine();
        }
        for (int i = 0; i < 80 && CursorLine() != line; ++i) {
            const int before = CursorLine();
            Press(l.key);
            ASSERT_TRUE(QTest::qWaitFor([&] { return CursorLine() != before; }, 3000)) << "the cursor stays at " << before;
        }
        ASSERT_EQ(CursorLine(), line);
        ASSERT_EQ(pointsAt(addr), 0);
        Press(Qt::Key_F9);
        EXPECT_TRUE(QTest::qWaitFor([&] { return CBreakpointWindow::PendingJobCount() == 0 && pointsAt(addr) == 1; }, 5000))
            << std::hex << "no breakpoint at gdb's 0x" << addr;
        Shot("source_keyboard_breakpoint");
        Press(Qt::Key_F9);
        EXPECT_TRUE(QTest::qWaitFor([&] { return CBreakpointWindow::PendingJobCount() == 0 && pointsAt(addr) == 0; }, 5000))
            << "F9 kept the breakpoint";
    }
}

// Halted in the sieve: Return on a Call Stack frame, and a double click on
// one, show its code: the source cursor on the line gdb-multiarch's `info
// line` gives for the frame (the PC's line, or the caller's call line) and,
// with the disassembly window open, the disassembly cursor on that
// instruction (objdump's call before the return address); the frame is then
// the selected one.
TEST_F(SourceWindowSession, ActivatingACallStackFrameShowsItsCode) {
    std::vector<GdbStop> gdb;
    ASSERT_NO_FATAL_FAILURE(HaltInTheSieve(&gdb));
    CCallStackWindow* stack = ShowCallStackByKeys();
    ASSERT_NE(stack, nullptr);
    QAbstractItemView* view = stack->GetView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->IsVisible() && view->model()->rowCount() > 1; }, 10000));
    PumpFor(300);
    const auto gdbLine = [](uint64_t addr) {
        const ToolResult info = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kSourceSessionElf, "-ex",
                                         "info line *" + std::to_string(addr)});
        static const std::regex lineRe(R"(Line (\d+) of \"([^\"]+)\")");
        std::smatch m;
        return std::regex_search(info.out, m, lineRe) ? std::stoi(m[1].str()) : 0;
    };
    const struct {
        int row;
        bool doubleClick;
        bool disassemblyOpen;
    } cases[] = {{1, false, false}, {0, true, false}, {1, true, true}, {0, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.row) + (c.doubleClick ? " double click" : " Return") +
                     (c.disassemblyOpen ? ", disassembly open" : ""));
        // A caller's code is its call: the instruction before the return address
        // (gdb's frame line is that of the byte before it).
        const uint64_t named = gdb[0].frames[c.row].second;
        const int want = gdbLine(c.row == 0 ? named : named - 1);
        ASSERT_GT(want, 0);
        uint64_t addr = named;
        if (c.row > 0) {
            const std::vector<uint64_t> call = ObjdumpLineAddrs(gdb[0].frames[c.row].first, want);
            const auto before = std::find_if(call.rbegin(), call.rend(), [&](uint64_t a) { return a < named; });
            ASSERT_NE(before, call.rend());
            addr = *before;
        }
        if (c.disassemblyOpen) ASSERT_EQ(RunAction(ID_WINDOW_SHOW, QStringLiteral("Disassembly")), 0);
        // The source cursor starts elsewhere, so that only the activation can bring it there.
        ASSERT_TRUE(QMetaObject::invokeMethod(source_, "Open", Q_ARG(QString, QStringLiteral(KELVO_SOURCE_DIR "/demo/Setup/TOLVAN_THUMB_Startup.S"))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "TOLVAN_THUMB_Startup.S"; }, 5000));
        const QRect rowRect = view->visualRect(view->model()->index(c.row, 0));
        if (c.doubleClick) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowRect.center());
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowRect.center());
        } else {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowRect.center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view; }, 5000));
            if (ActiveFileName() != "TOLVAN_THUMB_Startup.S") {
                ASSERT_TRUE(QMetaObject::invokeMethod(source_, "Open", Q_ARG(QString, QStringLiteral(KELVO_SOURCE_DIR "/demo/Setup/TOLVAN_THUMB_Startup.S"))));
                view->setFocus();
                ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view; }, 5000));
            }
            Press(Qt::Key_Return);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveFileName() == "demofirm.c" && CursorLine() == want; }, 5000))
            << ActiveFileName() << ":" << CursorLine() << ", gdb's line " << want << std::hex << " of 0x" << addr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return CCallStack::GetInstance()->selectedFrame == c.row; }, 5000));
        if (c.disassemblyOpen) {
            CDisassemblyWindow* disasm = CDisassemblyWindow::Existing();
            ASSERT_NE(disasm, nullptr);
            EXPECT_TRUE(QTest::qWaitFor([&] { return disasm->GetCursorAddr() == addr; }, 5000))
                << std::hex << "cursor 0x" << disasm->GetCursorAddr() << ", frame 0x" << addr;
            Shot("call_stack_frame_activated");
        }
    }
}

// Halted in the sieve: "Current Frame on Top" cleared in the Call Stack's context
// menu puts the frames of gdb-multiarch's `bt` in reverse order, the current frame
// in the last row and the end row first, the view scrolled to the bottom; set
// again, the current frame is the first row.
TEST_F(SourceWindowSession, CurrentFrameAtTheBottomReversesTheCallStack) {
    std::vector<GdbStop> gdb;
    ASSERT_NO_FATAL_FAILURE(HaltInTheSieve(&gdb));

    CCallStackWindow* stack = ShowCallStackByKeys();
    ASSERT_NE(stack, nullptr);
    QAbstractItemView* view = stack->GetView();
    const int frames = int(gdb[0].frames.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->IsVisible() && view->model()->rowCount() > frames - 1; }, 10000));
    PumpFor(300);
    const int rows = view->model()->rowCount();
    auto functionAt = [&](int row) { return view->model()->index(row, 0).data().toString().toStdString(); };
    auto toggleLayout = [&] {
        const QRect first = view->visualRect(view->model()->index(0, 0));
        DriveMenu([&] { RightClick(view->viewport(), first.center()); },
                  [](QMenu* menu) { ClickEntry(menu, QStringLiteral("Current Fra&me on Top")); });
    };
    ASSERT_EQ(functionAt(0), gdb[0].frames[0].first);

    toggleLayout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return SYSVAR_GetValueU64(PREF_CALLSTACK_LAYOUT) == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return functionAt(rows - 1) == gdb[0].frames[0].first; }, 5000))
        << "last row " << functionAt(rows - 1) << ", gdb's frame 0 " << gdb[0].frames[0].first;
    for (int i = 0; i < frames; ++i) EXPECT_EQ(functionAt(rows - 1 - i), gdb[0].frames[i].first) << "frame " << i;
    EXPECT_FALSE(stack->ParamAction(3)->isChecked());
    QScrollBar* bar = view->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    Shot("call_stack_current_frame_at_bottom");

    toggleLayout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return SYSVAR_GetValueU64(PREF_CALLSTACK_LAYOUT) == 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return functionAt(0) == gdb[0].frames[0].first; }, 5000)) << functionAt(0);
    for (int i = 0; i < frames; ++i) EXPECT_EQ(functionAt(i), gdb[0].frames[i].first) << "frame " << i;
}


}  // namespace
}  // namespace kelvo::test
