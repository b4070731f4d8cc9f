// The Show commands that bring code into view, run as a script runs them on
// the real main window without a target: the source window's line and
// selection against addr2line, the disassembly window's readjustment warning,
// the call graph's selected function, the memory-usage window's zoom.
#include <gtest/gtest.h>

#include <map>

#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <string>

#include "action_ids.h"
#include "action_invocation.h"
#include "console_log_lines.h"
#include "arm_binutils.h"
#include "call_graph_window.h"
#include "disassembly_window.h"
#include "core_plugin.h"
#include "data_sampling_models.h"
#include "data_sampling_window.h"
#include "device.h"
#include "elfw_open.h"
#include "functions_window.h"
#include "input_dialog.h"
#include "modal_dialog_driver.h"
#include "popup_menu.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "elfw_func_lookup.h"
#include "code_profile_window.h"
#include "memory_map.h"
#include "model_view_window.h"
#include "memory_usage_layout.h"
#include "memory_usage_window.h"
#include "memory_window.h"
#include "native_plugin_gate.h"
#include "project.h"
#include "script_command_runs.h"
#include "side_bar.h"
#include "source_editor.h"
#include "source_margin.h"
#include "source_window.h"
#include "status_bar.h"
#include "symbol_services.h"
#include "sysvar.h"
#include "tree_view.h"
#include "screenshot_session.h"

namespace {


// addr2line's line of an address in demofirm.
int Addr2Line(uint64_t address) {
    const kelvo::test::ToolResult where = kelvo::test::RunTool(
        {KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF, "0x" + QString::number(address, 16).toStdString()});
    const size_t colon = where.out.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(where.out.c_str() + colon + 1);
}

// A function of demofirm as the windows name it: with gdb's parameter types.
QString DisplayName(const char* function) {
    // One gdb run a name: the rows of a window are compared with it one by one.
    static std::map<std::string, QString> names;
    auto [it, added] = names.try_emplace(function);
    if (added) it->second = QString::fromStdString(kelvo::test::GdbFunctionDisplayName(KELVO_DEMOFIRM_ELF, function));
    return it->second;
}

int DemofirmLine(const QString& marker) {
    QFile file(QStringLiteral(KELVO_DEMOFIRM_SOURCE));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(marker)) return i + 1;
    return 0;
}

class NavigationCommands : public MainWindowTest {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_ADDR2LINE));
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
        MainWindowTest::SetUp();
        SYSVAR_ResetAll();
        APP_InstallSymbolServices();  // as the application's start-up does
        ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
        log_ = std::make_unique<kelvo::test::ConsoleLogLines>();
    }
    void TearDown() override {
        log_.reset();
        if (CORE_PluginInitialised()) CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        ELFW_Close();
        QDir::setCurrent(before_);
        SYSVAR_ResetAll();
        MainWindowTest::TearDown();
    }
    // The Cortex-M4's core support, as a project's device selects it.
    void SelectTheDevice() {
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetDevice")), QStringLiteral("STM32F401CB")), 0);
        ASSERT_TRUE(CORE_PluginInitialised());
    }
    // The device, demofirm opened, and the main window shown and active to take the keys.
    void ShowDemofirm() {
        SelectTheDevice();
        ASSERT_EQ(window->OpenProgramFile(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    std::pair<qint64, QString> Run(int id, const QStringList& args) { return kelvo::test::RunAsScript(id, args); }
    CSourceWindow* Source() const { return dynamic_cast<CSourceWindow*>(window->SourceWindow()); }
    QString before_ = QDir::currentPath();
    std::unique_ptr<kelvo::test::ConsoleLogLines> log_;
    static const QStringList& Logged() { return kelvo::test::ConsoleLogLines::Lines(); }
};

// A function's name is selected in its line; a bare code address names no
// symbol, so its line is shown from the start with nothing selected.
TEST_F(NavigationCommands, SourceSelectsTheNameOrPlacesTheCursorAtTheLinesStart) {
    const uint64_t main = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, "main");
    ASSERT_NE(main, ~0ull);
    const int mainLine = Addr2Line(main);
    ASSERT_GT(mainLine, 0);
    ASSERT_EQ(Run(ID_SHOW_SOURCE, {"main"}), std::make_pair(qint64(0), QString()));
    CSourceWindow* source = Source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Editor()->GetCursor().y() + 1, mainLine);
    EXPECT_EQ(source->GetSelectedText(), QStringLiteral("main"));

    const int line = DemofirmLine(QStringLiteral("NumPrimes++;"));
    ASSERT_GT(line, 0);
    // The first address of that line in objdump's line table.
    uint64_t address = ~0ull;
    for (const auto& [at, row] : kelvo::test::DecodedLineRows(KELVO_DEMOFIRM_ELF, "demofirm.c"))
        if (row == line && at < address) address = at;
    ASSERT_NE(address, ~0ull);
    const QString hex = QStringLiteral("0x%1").arg(address, 0, 16);
    ASSERT_EQ(Run(ID_SHOW_SOURCE, {hex}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(source->Editor()->GetCursor(), QPoint(0, line - 1));
    EXPECT_TRUE(source->GetSelectedText().isEmpty()) << source->GetSelectedText().toStdString();
}

// A program built from sources that are not on this machine: the message
// names the path the program records, from whatever folder Kelvo runs in.
TEST_F(NavigationCommands, SourceOfAMissingFileNamesThePathTheProgramRecords) {
    KELVO_REQUIRE_PEER(KELVO_MOVED_SOURCES_ELF);
    ELFW_Close();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_MOVED_SOURCES_ELF)), 0);
    const auto r = Run(ID_SHOW_SOURCE, {"main"});
    EXPECT_EQ(r.first, -1);
    EXPECT_EQ(r.second, QStringLiteral("File not found.: /nonexistent/moved-sources/fixtures/hex_names.c"));
}

// demofirm's source is found wherever the build and the checkout are, and from
// any folder Kelvo runs in: the file gdb names for main.
TEST_F(NavigationCommands, SourceOfMainIsFoundFromAnyFolder) {
    ELFW_Close();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    ASSERT_EQ(Run(ID_SHOW_SOURCE, {"main"}), std::make_pair(qint64(0), QString()));
    CSourceWindow* source = Source();
    ASSERT_NE(source, nullptr);
    const QString gdbs = QString::fromStdString(kelvo::test::GdbSourceFileOf(KELVO_DEMOFIRM_ELF, "main"));
    ASSERT_FALSE(gdbs.isEmpty());
    EXPECT_EQ(QFileInfo(source->GetActiveDocumentPath()).canonicalFilePath(), QFileInfo(gdbs).canonicalFilePath());
    EXPECT_EQ(QFileInfo(gdbs).canonicalFilePath(), QFileInfo(QStringLiteral(KELVO_DEMOFIRM_SOURCE)).canonicalFilePath());
}

// An odd address on a core with 2-byte instructions shows the instruction
// below and says so once; an aligned address says nothing.
TEST_F(NavigationCommands, DisassemblyReadjustsAnOddAddressWithOneWarning) {
    SelectTheDevice();
    const uint64_t main = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, "main");
    ASSERT_NE(main, ~0ull);
    const auto readjusted = [] {
        return Logged().filter(QStringLiteral("does not point to start of an instruction")).size();
    };
    ASSERT_EQ(Run(ID_SHOW_DISASSEMBLY, {QStringLiteral("0x%1").arg(main, 0, 16)}), std::make_pair(qint64(0), QString()));
    auto* disassembly = CDisassemblyWindow::Existing();
    ASSERT_NE(disassembly, nullptr);
    ASSERT_FALSE(disassembly->IsEmpty());
    EXPECT_EQ(disassembly->GetCursorAddr(), main);
    EXPECT_EQ(readjusted(), 0) << Logged().join(u'\n').toStdString();

    ASSERT_EQ(Run(ID_SHOW_DISASSEMBLY, {QStringLiteral("0x%1").arg(main + 3, 0, 16)}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(disassembly->GetCursorAddr(), main + 2);
    ASSERT_EQ(readjusted(), 1) << Logged().join(u'\n').toStdString();
    const QString odd = QString::number(main + 3, 16).toUpper().rightJustified(8, u'0');
    const QString below = QString::number(main + 2, 16).toUpper();
    EXPECT_EQ(Logged().filter(QStringLiteral("does not point")).first(),
              QStringLiteral("Disassembly: input address 0x%1 does not point to start of an instruction or data item. "
                             "Readjusted to 0x%2.").arg(odd, below));
}

// A function named by its name, global or file-local, shows its first
// instruction: nm's address (the Thumb bit cleared), as by its address.
TEST_F(NavigationCommands, DisassemblyOfAFunctionByItsName) {
    for (const char* name : {"_CalcPrimes", "main", "_CalcPrimes", "Reset_Handler"}) {
        SCOPED_TRACE(name);
        // Before a device is selected too: the program file alone names the place.
        if (std::string(name) == "main") SelectTheDevice();
        const uint64_t address = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, name) & ~1ull;
        ASSERT_NE(address, ~1ull);
        EXPECT_EQ(Run(ID_SHOW_DISASSEMBLY, {QString::fromLatin1(name)}), std::make_pair(qint64(0), QString()))
            << Logged().join(u'\n').toStdString();
        auto* disassembly = CDisassemblyWindow::Existing();
        ASSERT_NE(disassembly, nullptr);
        EXPECT_EQ(disassembly->GetCursorAddr(), address);
    }
}

// Ctrl+G in the disassembly window, a function's address (nm's) typed into the
// dialog and its OK button clicked: the window shows that function.
TEST_F(NavigationCommands, DisassemblyGoToByKeysAndOkShowsTheFunction) {
    // The window's start-up (what it opens first) ends before the session is set up: a
    // device set before it is a change of the untitled project that the start-up would
    // ask about while the Go To dialog waits.
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([] { return g_GuiInitComplete; }, 10000));
    SelectTheDevice();
    const uint64_t main = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, "main"), primes = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, "_CalcPrimes") & ~1ull;
    ASSERT_NE(primes, ~1ull);
    ASSERT_EQ(Run(ID_SHOW_DISASSEMBLY, {QStringLiteral("0x%1").arg(main & ~1ull, 0, 16)}), std::make_pair(qint64(0), QString()));
    auto* disassembly = CDisassemblyWindow::Existing();
    ASSERT_NE(disassembly, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    disassembly->GetDock()->show();
    disassembly->GetDock()->raise();
    QWidget* focus = disassembly->focusProxy() ? disassembly->focusProxy() : disassembly;
    focus->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return disassembly->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == disassembly; }, 2000));
    ASSERT_EQ(disassembly->GetCursorAddr(), main & ~1ull);
    const bool driven = DriveModalDialog<CInputDialog>(
        [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier); },
        [&](CInputDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
            ASSERT_NE(edit, nullptr);
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("0x%1").arg(primes, 0, 16));
            QPushButton* ok = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
    ASSERT_TRUE(driven) << "Ctrl+G opens the Go To dialog";
    EXPECT_EQ(disassembly->GetCursorAddr(), primes) << Logged().join(u'\n').toStdString();
}

// The Functions window: clicking a row makes it the selection the Show
// commands take (nm's address of the function), Enter shows its source line
// (addr2line's), and a right click offers the function's Show commands.
TEST_F(NavigationCommands, FunctionsWindowRowsLeadToTheirFunction) {
    SelectTheDevice();
    ASSERT_EQ(window->OpenProgramFile(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CFunctionsWindow* functions = CFunctionsWindow::GetInstance();
    ASSERT_NE(functions->GetDock(), nullptr);
    functions->GetDock()->show();
    functions->GetDock()->raise();
    CTreeView* view = functions->GetView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && view->model()->rowCount() > 2; }, 2000));
    for (const char* name : {"_CalcPrimes", "main"}) {
        SCOPED_TRACE(name);
        const uint64_t address = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, name) & ~1ull;
        QModelIndex row;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            if (view->model()->index(r, 0).data().toString() == DisplayName(name)) row = view->model()->index(r, 0);
        ASSERT_TRUE(row.isValid());
        view->scrollTo(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        ASSERT_EQ(view->currentIndex().row(), row.row());
        EXPECT_EQ(GetActionParameter(ID_SHOW_DISASSEMBLY).toULongLong(nullptr, 16), address);
        // The context menu: the function's breakpoint and Show commands.
        QStringList entries;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (const QAction* a : menu->actions())
                    if (!a->isSeparator()) entries << a->objectName();
                menu->close();
            }
        });
        closer.start(20);
        // Where the main window's context-menu handler sends a right click on the row.
        functions->ShowContextMenu(view->viewport()->mapTo(functions, view->visualRect(row).center()));
        closer.stop();
        for (const char* entry : {"actionShowSource", "actionShowDisassembly", "actionShowCallGraph", "actionShowMemoryMap"})
            EXPECT_TRUE(entries.contains(QLatin1String(entry))) << entry << " in " << entries.join(u',').toStdString();
        // Enter: the function's source line (addr2line's) where its file is
        // known, else its code at nm's address.
        QTest::keyClick(view, Qt::Key_Return);
        CSourceWindow* source = Source();
        auto* disassembly = CDisassemblyWindow::Existing();
        const bool atLine = source && source->IsOpen() && source->Editor()->GetCursor().y() + 1 == Addr2Line(address);
        const bool atCode = disassembly && disassembly->IsOpen() && disassembly->GetCursorAddr() == address;
        EXPECT_TRUE(atLine || atCode) << Logged().join(u'\n').toStdString();
    }
}

// Activating a Functions row by the user's double click or Return shows the
// function's own source where its file is found: demofirm.c at _CalcPrimes'
// line, the start-up's .S file at _start and exit (addr2line's file and line),
// never the disassembly. With KELVO_SHOT_DIR set (run under xvfb-run) the main
// window is saved as drawn after each activation.
TEST_F(NavigationCommands, FunctionsWindowActivationShowsTheFunctionsSource) {
    ShowDemofirm();
    ASSERT_FALSE(HasFatalFailure());
    CFunctionsWindow* functions = CFunctionsWindow::GetInstance();
    ASSERT_NE(functions->GetDock(), nullptr);
    functions->GetDock()->show();
    functions->GetDock()->raise();
    CTreeView* view = functions->GetView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && view->model()->rowCount() > 2; }, 2000));
    struct Case {
        const char* name;
        bool doubleClick;  // else Return on the clicked row
    };
    for (const Case& c : {Case{"_CalcPrimes", true}, Case{"exit", false}, Case{"_start", true}, Case{"_CalcPrimes", false}}) {
        SCOPED_TRACE(std::string(c.name) + (c.doubleClick ? " by double click" : " by Return"));
        const uint64_t address = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, c.name) & ~1ull;
        const kelvo::test::ToolResult where = kelvo::test::RunTool(
            {KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF, "0x" + QString::number(address, 16).toStdString()});
        const std::string first = where.out.substr(0, where.out.find('\n'));
        const QString file = QString::fromStdString(first.substr(0, first.rfind(':')));
        const int line = Addr2Line(address);
        ASSERT_GT(line, 0) << where.out;
        QModelIndex row;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            if (view->model()->index(r, 0).data().toString() == DisplayName(c.name)) row = view->model()->index(r, 0);
        ASSERT_TRUE(row.isValid());
        view->scrollTo(row);
        const QPoint at = view->visualRect(row).center();
        kelvo::test::ConsoleLogLines::Lines().clear();
        if (c.doubleClick) {
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::keyClick(view, Qt::Key_Return);
        }
        CSourceWindow* source = Source();
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return source->IsOpen() && source->GetActiveDocumentPath() == file; }, 2000))
            << source->GetActiveDocumentPath().toStdString() << " for " << file.toStdString() << "\n"
            << Logged().join(u'\n').toStdString();
        EXPECT_EQ(source->Editor()->GetCursor().y() + 1, line);
        // The status bar reads the shown document's line, not the one shown before.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return CStatusBar::GetInstance()->ActiveWindowStatus().startsWith(QStringLiteral("Ln %1 ").arg(line)); }, 2000))
            << CStatusBar::GetInstance()->ActiveWindowStatus().toStdString() << " for line " << line;
        EXPECT_FALSE(Logged().join(u'\n').contains(QLatin1String("Show.Disassembly"))) << Logged().join(u'\n').toStdString();
        if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots) {
            kelvo::test::WaitForWindowsDrawn();
            window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/functions-%1-%2.png")
                                                                  .arg(QLatin1String(c.name))
                                                                  .arg(c.doubleClick ? "dclick" : "return"));
        }
    }
}

// A program whose source files are not where it records them: Return on a
// Functions row shows the function's code at nm's address instead.
TEST_F(NavigationCommands, FunctionsWindowActivationWithoutTheFileShowsTheCode) {
    KELVO_REQUIRE_PEER(KELVO_MOVED_SOURCES_ELF);
    SelectTheDevice();
    ELFW_Close();
    ASSERT_EQ(window->OpenProgramFile(QStringLiteral(KELVO_MOVED_SOURCES_ELF)), 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CFunctionsWindow* functions = CFunctionsWindow::GetInstance();
    functions->GetDock()->show();
    functions->GetDock()->raise();
    CTreeView* view = functions->GetView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && view->model()->rowCount() > 0; }, 2000));
    QModelIndex row;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (view->model()->index(r, 0).data().toString() == DisplayName("main")) row = view->model()->index(r, 0);
    ASSERT_TRUE(row.isValid());
    view->scrollTo(row);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
    QTest::keyClick(view, Qt::Key_Return);
    auto* disassembly = CDisassemblyWindow::Existing();
    ASSERT_NE(disassembly, nullptr) << Logged().join(u'\n').toStdString();
    EXPECT_EQ(disassembly->GetCursorAddr(),
              kelvo::test::NmSymbolAddress(KELVO_MOVED_SOURCES_ELF, "main") & ~1ull)
        << Logged().join(u'\n').toStdString();
}

// A source line inside a function shows that function's call graph; a text
// that is no symbol, location or address is refused without a detail.
TEST_F(NavigationCommands, CallGraphOfASourceLineIsItsFunctions) {
    SelectTheDevice();
    const int line = DemofirmLine(QStringLiteral("NumPrimes++;"));
    ASSERT_GT(line, 0);
    const QString place = QStringLiteral("%1:%2").arg(QStringLiteral(KELVO_DEMOFIRM_SOURCE)).arg(line);
    ASSERT_EQ(Run(ID_SHOW_CALL_GRAPH, {place}), std::make_pair(qint64(0), QString()));
    auto* graph = dynamic_cast<CCallGraphWindow*>(window->FindWindowByName(QStringLiteral("Call Graph")));
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->IsOpen());
    EXPECT_EQ(graph->GetView()->currentIndex().siblingAtColumn(0).data().toString(), DisplayName("_CalcPrimes"));
    EXPECT_EQ(Run(ID_SHOW_CALL_GRAPH, {"no such place"}), std::make_pair(qint64(-1), QStringLiteral("Invalid parameter.")));
}

// Show.MemoryMap zooms to four object sizes either side of the object: the
// view spans eight sizes with the object in its middle.
TEST_F(NavigationCommands, MemoryMapZoomsToEightSizesAroundTheObject) {
    uint64_t arraySize = 0;
    const uint64_t array = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, "aIsPrime", &arraySize);
    ASSERT_NE(array, ~0ull);
    auto* usage = CMemoryUsageWindow::Instance();
    ASSERT_NE(usage, nullptr);
    usage->Init();  // as on a program opened: the map of its sections and symbols
    const uint64_t at = array + 0x100;
    for (const uint64_t size : {uint64_t(16), uint64_t(32)}) {
        SCOPED_TRACE(size);
        // A bare address takes its size from the second argument, in hexadecimal.
        ASSERT_EQ(Run(ID_SHOW_MEMORY_MAP, {QStringLiteral("0x%1").arg(at, 0, 16), QString::number(size, 16)}),
                  std::make_pair(qint64(0), QString()));
        const double wanted = 8.0 * double(size);
        (void)QTest::qWaitFor([&] {
            const UsageLayout& l = usage->Layout();
            return l.PlotRect.height() > 0 && std::abs(l.ViewRect.height() - wanted) <= 0.03 * wanted;
        }, 10000);
        const UsageLayout& layout = usage->Layout();
        ASSERT_GT(layout.PlotRect.height(), 0);
        EXPECT_NEAR(layout.ViewRect.height(), 8.0 * double(size), 0.03 * 8.0 * double(size));
        const int type = layout.ColumnTypes.empty() ? 0 : layout.ColumnTypes[0];
        MemMapRegion* region = nullptr;
        ASSERT_EQ(MemoryMap::GetRegion(type, uint32_t(std::max(0, MemoryMap::FindRegionIndex(type, 0, at))), &region), 0);
        ASSERT_NE(region, nullptr);
        const double y = layout.PlotYOf(region->DisplayStart + (at - region->Start));
        EXPECT_NEAR(y, layout.ViewRect.center().y(), 0.1 * layout.ViewRect.height());
    }
    // Near address 0 the view starts at 0: a 16-byte object at 16 shows [0, 144).
    ASSERT_EQ(Run(ID_TARGET_ADD_MEMORY_SEGMENT, {"Low", "0x0", "0x1000"}), std::make_pair(qint64(0), QString()));
    usage->Init();
    ASSERT_EQ(Run(ID_SHOW_MEMORY_MAP, {"0x10", "10"}), std::make_pair(qint64(0), QString()));
    const UsageLayout& layout = usage->Layout();
    EXPECT_NEAR(layout.ViewRect.height(), 144.0, 0.03 * 144.0);
    EXPECT_NEAR(layout.ViewRect.center().y(), layout.PlotYOf(72), 0.1 * 144.0);
    MemoryMap::ResetMemoryMap();  // the segment added here is the program-wide map's
}

// A local variable the compiler keeps in r5: Show.Data selects that register's
// row in the register window, as readelf gives the variable's location.
TEST_F(NavigationCommands, DataOfALocalInARegisterSelectsTheRegister) {
    KELVO_REQUIRE_PEER(std::string(KELVO_POINTERS_ELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_READELF));
    SelectTheDevice();
    const kelvo::test::ToolResult info = kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "--debug-dump=info", KELVO_POINTERS_ELF});
    ASSERT_NE(info.out.find("(DW_OP_reg5 (r5))"), std::string::npos) << "k lives in r5";
    ELFW_Close();
    ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_POINTERS_ELF)), 0);
    const uint64_t scaled = kelvo::test::NmSymbolAddress(KELVO_POINTERS_ELF, "Scaled");
    ASSERT_NE(scaled, ~0ull);
    ELFW_SetLocalsScope(scaled + 4);  // halted inside Scaled
    ASSERT_EQ(Run(ID_SHOW_DATA, {"k"}), std::make_pair(qint64(0), QString()));
    auto* registers = dynamic_cast<CModelViewWindow*>(window->GetRegisterWindow(0));
    ASSERT_NE(registers, nullptr);
    EXPECT_TRUE(registers->IsOpen());
    const QModelIndex current = registers->GetView()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.siblingAtColumn(0).data().toString().toLower(), QStringLiteral("r5"));
}

// The roads by which one window hands an address to another, each driven by the
// user's keys or clicks: the address arrives as the reader takes hexadecimal
// ("0x..."; eight bare digits such as 08000324 would be a decimal number), and
// the receiving window, which stood elsewhere, lands on nm's address. The roads
// that need a halted target (call stack, trace, memory values) are the debug
// session's.
TEST_F(NavigationCommands, AddressesHandedBetweenWindowsAreNmsAddresses) {
    ShowDemofirm();
    ASSERT_FALSE(HasFatalFailure());
    const auto nm = [](const char* name) { return kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, name) & ~1ull; };
    const auto disassemblyAt = [] {
        auto* d = CDisassemblyWindow::Existing();
        return d && d->IsOpen() ? d->GetCursorAddr() : ~0ull;
    };
    const auto memoryAt = [] {
        CMemoryWindow* m = CMemoryWindow::Focused() ? CMemoryWindow::Focused() : CMemoryWindow::Windows().value(0);
        return m && m->IsOpen() ? m->Editor()->View().CursorAddress : ~0ull;
    };
    // Keys go to the widget the window gives the focus to.
    const auto press = [&](CWindow* w, int key, Qt::KeyboardModifiers modifiers) {
        window->ShowDebugWindow(w, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->HasFocus() && QApplication::focusWidget(); }, 2000));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    };
    const auto inSource = [&](const QString& place) {
        EXPECT_EQ(Run(ID_SHOW_SOURCE, {place}), std::make_pair(qint64(0), QString()));
        return static_cast<CWindow*>(Source());
    };
    const auto functionRow = [&](const char* name) -> CWindow* {
        CFunctionsWindow* functions = CFunctionsWindow::GetInstance();
        functions->GetDock()->show();
        functions->GetDock()->raise();
        CTreeView* view = functions->GetView();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && view->model()->rowCount() > 2; }, 2000));
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QModelIndex row = view->model()->index(r, 0);
            if (row.data().toString() != DisplayName(name)) continue;
            view->scrollTo(row);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        }
        return functions;
    };
    const auto disassemblyRow = [&](const char* name) -> CWindow* {
        EXPECT_EQ(Run(ID_SHOW_DISASSEMBLY, {QString::fromLatin1(name)}), std::make_pair(qint64(0), QString()));
        return CDisassemblyWindow::Existing();
    };
    // The Code Profile's row of the function's first instruction (its first line's first), made current.
    const auto profileInstruction = [&](const char* name) -> CWindow* {
        CCodeProfileWindow* profile = CCodeProfileWindow::Existing();
        if (!profile) return nullptr;
        window->ShowDebugWindow(profile, true);
        CCodeProfileDataModel* m = profile->Model();
        CTreeView* view = profile->GetView();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m->rowCount() > 2; }, 5000));
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex func = m->index(r, 0);
            const QString key = m->GetKeyText(m->Node(func));
            if (key != QLatin1String(name) && key != DisplayName(name)) continue;
            view->expand(m->ToViewIndex(func));
            const QModelIndex line = m->index(0, 0, func);
            view->expand(m->ToViewIndex(line));
            const QModelIndex inst = m->index(0, 0, line);
            EXPECT_EQ(m->Node(inst).kind, uint32_t(CP_NODE_INST));
            view->setCurrentIndex(m->ToViewIndex(inst));
            view->scrollTo(m->ToViewIndex(inst));
            return profile;
        }
        ADD_FAILURE() << "no Code Profile row of " << name;
        return nullptr;
    };
    struct Road {
        const char* name;
        std::function<CWindow*()> from;  // the window, its selection made
        int key;                         // the Show command's shortcut, or the key that opens the row
        const char* symbol;              // nm's address is where the other window lands
        std::function<uint64_t()> landed;
        Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
    };
    const Road roads[] = {
        {"source line -> disassembly", [&] { return inSource(QStringLiteral("_CalcPrimes")); }, Qt::Key_D, "_CalcPrimes", disassemblyAt},
        {"source line of main -> disassembly", [&] { return inSource(QStringLiteral("main")); }, Qt::Key_D, "main", disassemblyAt},
        {"source name -> memory", [&] { return inSource(QStringLiteral("NumPrimes")); }, Qt::Key_T, "NumPrimes", memoryAt},
        {"functions row -> disassembly", [&] { return functionRow("_CalcPrimes"); }, Qt::Key_D, "_CalcPrimes", disassemblyAt},
        {"functions row of main -> disassembly", [&] { return functionRow("main"); }, Qt::Key_D, "main", disassemblyAt},
        {"disassembly row -> memory", [&] { return disassemblyRow("_CalcPrimes"); }, Qt::Key_T, "_CalcPrimes", memoryAt},
        {"code profile instruction row -> disassembly", [&] { return profileInstruction("_CalcPrimes"); }, Qt::Key_Return,
         "_CalcPrimes", disassemblyAt, Qt::NoModifier},
        {"code profile instruction row of main -> disassembly", [&] { return profileInstruction("main"); }, Qt::Key_Return,
         "main", disassemblyAt, Qt::NoModifier},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const uint64_t expected = nm(road.symbol);
        ASSERT_NE(expected, ~1ull);
        // The receiving windows first stand elsewhere: a road that hands nothing moves nothing.
        ASSERT_EQ(Run(ID_SHOW_DISASSEMBLY, {QStringLiteral("0x%1").arg(nm("_start"), 0, 16)}), std::make_pair(qint64(0), QString()));
        ASSERT_EQ(Run(ID_SHOW_MEMORY, {QStringLiteral("0x%1").arg(nm("aIsPrime"), 0, 16)}), std::make_pair(qint64(0), QString()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return disassemblyAt() == nm("_start") && memoryAt() == nm("aIsPrime"); }, 2000));
        CWindow* from = road.from();
        ASSERT_NE(from, nullptr);
        kelvo::test::ConsoleLogLines::Lines().clear();
        press(from, road.key, road.modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return road.landed() == expected; }, 2000))
            << std::hex << "landed at 0x" << road.landed() << " for nm's 0x" << expected << "\n"
            << Logged().join(u'\n').toStdString();
    }
}

// The source margin's breakpoint column through the break commands, on the line
// where _CalcPrimes starts (addr2line's line of nm's address): each state of a
// breakpoint set on the line and of one set on its address draws its own icon.
TEST_F(NavigationCommands, SourceMarginDrawsEachBreakpointState) {
    ShowDemofirm();
    ASSERT_FALSE(HasFatalFailure());
    const uint64_t address = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, "_CalcPrimes") & ~1ull;
    const int line = Addr2Line(address);
    ASSERT_GT(line, 0);
    const QString place = QStringLiteral("demofirm.c:%1").arg(line);
    const QString addr = QStringLiteral("0x%1").arg(address, 0, 16);
    ASSERT_EQ(Run(ID_SHOW_SOURCE, {place}), std::make_pair(qint64(0), QString()));
    CSourceWindow* source = Source();
    ASSERT_NE(source, nullptr);
    const auto icon = [&] {
        CSourceEditor* editor = source->Editor();
        const int row = editor->DocPosToViewPos(CSrcLoc{source->GetActiveFileNo(), uint32_t(line), 0, 0}).y() -
                        editor->FirstVisibleLine();
        return row < 0 ? -1 : source->SideBar()->PrimaryIcon(row);
    };
    const auto command = [](const char* name) { return FindActionIdByCommandName(QLatin1String(name)); };
    const struct {
        const char* what;
        const char* command;
        bool onAddress;  // the argument: the address, else the line
        int icon;
    } steps[] = {
        {"none", nullptr, false, ICON_CODE_DOT},
        {"address breakpoint", "Break.Set", true, ICON_BP_LOC},
        {"address breakpoint disabled", "Break.Disable", true, ICON_BP_LOC_DISABLED},
        {"address breakpoint enabled again", "Break.Enable", true, ICON_BP_LOC},
        {"address breakpoint cleared", "Break.Clear", true, ICON_CODE_DOT},
        {"line breakpoint", "Break.SetOnSrc", false, ICON_BP},
        {"line breakpoint disabled", "Break.DisableOnSrc", false, ICON_BP_DISABLED},
        {"line breakpoint enabled again", "Break.EnableOnSrc", false, ICON_BP},
        {"line breakpoint cleared", "Break.ClearOnSrc", false, ICON_CODE_DOT},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.command)
            ASSERT_EQ(Run(command(step.command), {step.onAddress ? addr : place}), std::make_pair(qint64(0), QString()))
                << Logged().join(u'\n').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return icon() == step.icon; }, 2000))
            << "icon " << icon() << " (" << SidebarIconFile(icon()) << "), expected " << step.icon << " ("
            << SidebarIconFile(step.icon) << ")";
        // With KELVO_SHOT_DIR set (run under xvfb-run) the window as drawn at each disabled state.
        if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots && step.icon != ICON_CODE_DOT) {
            kelvo::test::WaitForWindowsDrawn();
            window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/margin-%1.png").arg(step.icon));
        }
    }
    // A condition changes no icon: a conditional line breakpoint is drawn as any other.
    ASSERT_EQ(Run(command("Break.SetOnSrc"), {place}), std::make_pair(qint64(0), QString()));
    ASSERT_EQ(Run(command("Break.Edit"), {place, QStringLiteral("NumPrimes > 3"), "0", "0", "", "", ""}),
              std::make_pair(qint64(0), QString()))
        << Logged().join(u'\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return icon() == ICON_BP; }, 2000)) << icon();
    ASSERT_EQ(Run(command("Break.DisableOnSrc"), {place}), std::make_pair(qint64(0), QString()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return icon() == ICON_BP_DISABLED; }, 2000)) << icon();
    ASSERT_EQ(Run(command("Break.ClearOnSrc"), {place}), std::make_pair(qint64(0), QString()));
}

// A breakpoint set on a line of each of demofirm's source files (addr2line's file
// and line of nm's address of a function in each) marks that line in the margin
// once the file is shown.
TEST_F(NavigationCommands, SourceMarginMarksABreakpointInEachSourceFile) {
    ShowDemofirm();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* function : {"_CalcPrimes", "_start"}) {
        SCOPED_TRACE(function);
        const uint64_t address = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, function) & ~1ull;
        const kelvo::test::ToolResult where = kelvo::test::RunTool(
            {KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF, "0x" + QString::number(address, 16).toStdString()});
        const std::string first = where.out.substr(0, where.out.find('\n'));
        const QString file = QFileInfo(QString::fromStdString(first.substr(0, first.rfind(':')))).fileName();
        const int line = Addr2Line(address);
        ASSERT_GT(line, 0) << where.out;
        const QString place = QStringLiteral("%1:%2").arg(file).arg(line);
        ASSERT_EQ(Run(ID_SHOW_SOURCE, {place}), std::make_pair(qint64(0), QString())) << Logged().join(u'\n').toStdString();
        ASSERT_EQ(Run(FindActionIdByCommandName(QStringLiteral("Break.SetOnSrc")), {place}), std::make_pair(qint64(0), QString()))
            << Logged().join(u'\n').toStdString();
        CSourceWindow* source = Source();
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(QFileInfo(source->GetActiveDocumentPath()).fileName(), file);
        const auto icon = [&] {
            CSourceEditor* editor = source->Editor();
            const int row = editor->DocPosToViewPos(CSrcLoc{source->GetActiveFileNo(), uint32_t(line), 0, 0}).y() -
                            editor->FirstVisibleLine();
            return row < 0 ? -1 : source->SideBar()->PrimaryIcon(row);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return icon() == ICON_BP; }, 2000)) << "icon " << icon();
        ASSERT_EQ(Run(FindActionIdByCommandName(QStringLiteral("Break.ClearOnSrc")), {place}), std::make_pair(qint64(0), QString()));
    }
}

// An expression added to the data graph and never sampled shows no extremes (the
// starting values of the statistics read as the widest 64-bit numbers) and no
// change range, while its text and type show.
TEST_F(NavigationCommands, DataGraphRowNeverSampledShowsNoExtremes) {
    SelectTheDevice();
    ASSERT_EQ(window->OpenProgramFile(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    ASSERT_EQ(Run(FindActionIdByCommandName(QStringLiteral("DataGraph.Add")), {QStringLiteral("NumPrimes")}),
              std::make_pair(qint64(0), QString()))
        << Logged().join(u'\n').toStdString();
    CDataSamplingWindow* graph = CDataSamplingWindow::Existing();
    ASSERT_NE(graph, nullptr);
    QAbstractItemModel* model = graph->SetupModel();
    ASSERT_GE(model->rowCount(), 2) << "the expression and the new-entry row";
    const struct {
        int column;
        const char* header;
        const char* shown;
    } cases[] = {{0, "Expression", "NumPrimes"}, {3, "Min", ""}, {4, "Max", ""}, {7, "Min. Change", "N/A"}, {8, "Max. Change", "N/A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(model->headerData(c.column, Qt::Horizontal).toString(), QLatin1String(c.header));
        EXPECT_EQ(model->index(0, c.column).data().toString(), QLatin1String(c.shown))
            << "statistic " << model->index(0, c.column).data(33).toDouble();
    }
    if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots) {
        window->resize(1280, 800);
        window->show();
        window->ShowDebugWindow(graph, true);
        kelvo::test::WaitForWindowsDrawn();
        window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/data-graph-unsampled.png"));
    }
}

}  // namespace
