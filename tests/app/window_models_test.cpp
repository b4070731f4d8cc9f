// Every model a window of the main window shows, under Qt's model tester: demofirm
// halted on kelvo-sim at a breakpoint in _CalcPrimes, every debug window shown as the
// user shows it (Window.Show), and every model behind a view of a window (the data model
// and the proxy the view reads) checked by QAbstractItemModelTester through that halt,
// instruction steps, a run to the next halt and a reset. The tester checks each index,
// parent, row count and signal against Qt's rules, which a view forgives: a fault
// there shows in the view only as a stale row or a crash in another state. The table
// names each window that has a model and how many rows its model holds at the halt, so
// that every model is checked on real rows and a window whose model is new gets a case.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QKeyEvent>
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <iomanip>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "action_invocation.h"
#include "call_stack.h"
#include "core_plugin.h"
#include "debug_windows.h"
#include "model_view_window.h"
#include "tree_view.h"
#include "dock_window.h"
#include "gui_actions.h"
#include "native_plugin_gate.h"
#include "shown_data_check.h"
#include "cortex_m4_core_support.h"
#include "sim_session.h"
#include "snapshot.h"
#include "sample_table_widget.h"
#include "snapshot_callbacks.h"
#include "smartview_window.h"
#include "sysvar.h"
#include "sysvar_ids.h"

using namespace kelvo::test;

namespace {

// What the model tester reports (category "qt.modeltest"); other messages go on.
std::vector<std::string> g_modelFaults;
QtMessageHandler g_previousHandler = nullptr;

void CollectModelFaults(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && std::string(context.category) == "qt.modeltest") {
        g_modelFaults.push_back(text.toStdString());
        return;
    }
    if (g_previousHandler) g_previousHandler(type, context, text);
}

// Every window whose views show a model, with the rows demofirm's halt gives it once
// a watch, a SmartView page, the memory at the program's RAM and the trace of a run
// are there (the windows that draw their rows themselves, Memory Usage, Instruction
// Trace and Find Results, have none; the RTOS window's task model is checked on
// rtosfirm with its plug-in, tests/windows/plugins/rtos_window_sim_test.cpp).
struct ModelCase {
    const char* window;    ///< the window's name
    int minRows;           ///< rows its table holds at the halt, at least
    int snapshotRows = 0;  ///< rows its table holds once the snapshot with samples is loaded, at least
};

const ModelCase kModelCases[] = {
    {"Call Stack", 2},          {"Registers 1", 1},        {"Source Files", 1},   {"Break & Tracepoints", 1},
    {"Global Data", 2},         {"Local Data", 1},         {"Watched Data 1", 2}, {"SmartView 1", 8},
    {"Functions", 5},           {"Call Graph", 1},         {"Code Profile", 5},   {"Data Sampling", 1, 200},
    {"Power Sampling", 0, 50},  {"Timeline", 2},           {"Source", 1},         {"Memory 1", 4},
};

class WindowModels : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        LoadCortexM4CoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kElf)), 0);
        stop_ = DemofirmLineStart("_CalcPrimes");
        ASSERT_NE(stop_, 0u) << "gdb-multiarch gave no address of _CalcPrimes's first line";
        g_modelFaults.clear();
        g_previousHandler = qInstallMessageHandler(CollectModelFaults);
    }
    // The trace on from the connection (only the connection starts it): the code
    // profile and the timeline get rows from the runs.
    void BeforeConnect() override { SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 2, false); }
    void TearDown() override {
        testers_.clear();
        qInstallMessageHandler(g_previousHandler);
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
        SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 0, false);
    }
    void HaltAtTheBreakpoint() {
        const size_t before = rec_.halts.size();
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > before; }, 20000));
        ASSERT_EQ(rec_.halts.back().first, stop_);
    }
    /// Every model behind a view of `w`: the view's own and, through proxies, their
    /// sources; and the models the sampling windows' sample tables paint from.
    static std::vector<QAbstractItemModel*> ModelsOf(CWindow* w) {
        std::vector<QAbstractItemModel*> models;
        std::vector<QAbstractItemModel*> shown;
        for (QAbstractItemView* view : w->findChildren<QAbstractItemView*>()) shown.push_back(view->model());
        for (CTableWidget* table : w->findChildren<CTableWidget*>()) shown.push_back(table->GetModel());
        for (QAbstractItemModel* first : shown) {
            for (QAbstractItemModel* m = first; m;) {
                if (std::find(models.begin(), models.end(), m) == models.end()) models.push_back(m);
                auto* proxy = qobject_cast<QAbstractProxyModel*>(m);
                m = proxy ? proxy->sourceModel() : nullptr;
            }
        }
        return models;
    }
    /// The rows of the window's own table (its largest), not the list of a drop-down box it
    /// has, unless that is all it has (the source, memory and timeline windows).
    int TableRows(const char* window) const {
        int rows = 0, listRows = 0;
        bool table = false;
        for (QAbstractItemView* view : window_->FindWindowByName(QString::fromUtf8(window))->findChildren<QAbstractItemView*>()) {
            if (!view->model()) continue;
            const bool list = qobject_cast<QComboBox*>(view->parent()) ||
                              (view->parent() && qobject_cast<QComboBox*>(view->parent()->parent()));
            int& n = list ? listRows : rows;
            n = std::max(n, view->model()->rowCount());
            table |= !list;
        }
        for (CTableWidget* samples : window_->FindWindowByName(QString::fromUtf8(window))->findChildren<CTableWidget*>())
            if (samples->GetModel()) rows = std::max(rows, samples->GetModel()->rowCount()), table = true;
        return table ? rows : listRows;
    }
    /// The windows' own wait for their updates (the halt's report delivered, no window updating).
    void WaitForTheWindowsToSettle() {
        EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.WaitForUpdateComplete")), QString()), 0);
    }

    /// What gives the windows rows that a halt alone leaves empty: a watch, the
    /// memory at the program's globals, a second run for the trace.
    void GiveTheWindowsRows() {
        EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Watch.Add")), QStringLiteral("NumPrimes")), 0);
        EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Show.Memory")), qint64(kRam)), 0);
        // A SmartView page of the first words of the program's RAM.
        WriteFile(dir_ / "ram_words.js",
                  "var row = 0;\n"
                  "function init() {}\n"
                  "function getName() { return \"ram\"; }\n"
                  "function getPages() { return [\"Words\"]; }\n"
                  "function getColHeaders(page) { return [\"Address\", \"Value\"]; }\n"
                  "function wordRow(i) { var a = 0x20000400 + 4 * i; return [\"0x\" + a.toString(16), \"0x\" + "
                  "TargetInterface.peekWord(a).toString(16)]; }\n"
                  "function getFirstRow(page) { row = 0; return wordRow(0); }\n"
                  "function getNextRow(page) { row++; return row < 8 ? wordRow(row) : []; }\n"
                  "function onTargetChanged() { row = 0; }\n");
        EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetSmartViewPlugin")),
                            QString::fromStdString((dir_ / "ram_words.js").string())), 0);
        EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("SmartView 1")), 0);
        auto* smartView = qobject_cast<CSmartViewWindow*>(window_->GetMultiWindow(MW_SMARTVIEW, 0));
        ASSERT_NE(smartView, nullptr);
        smartView->DropDown()->setCurrentIndex(smartView->DropDown()->findText(QStringLiteral("ram/Words")));
        HaltAtTheBreakpoint();
    }

    quint64 stop_ = 0;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

TEST_F(WindowModels, EveryModelKeepsQtsRulesThroughHaltsStepsAndAReset) {
    window_->show();
    ASSERT_EQ(Run(Job(HT_SET_BP, stop_, BP_STATE_SET, BP_TYPE_ANY)), 0);
    HaltAtTheBreakpoint();
    if (HasFatalFailure()) return;
    GiveTheWindowsRows();

    const int show = FindActionIdByCommandName(QStringLiteral("Window.Show"));
    std::map<std::string, std::vector<QAbstractItemModel*>> modelsByWindow;
    for (const ModelCase& c : kModelCases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(RunAction(show, QString::fromUtf8(c.window)), 0);
        CWindow* w = window_->FindWindowByName(QString::fromUtf8(c.window));
        ASSERT_NE(w, nullptr);
        const std::vector<QAbstractItemModel*> models = ModelsOf(w);
        EXPECT_FALSE(models.empty()) << "no view of the window shows a model";
        for (QAbstractItemModel* m : models)
            testers_.push_back(std::make_unique<QAbstractItemModelTester>(m, QAbstractItemModelTester::FailureReportingMode::Warning));
        modelsByWindow[c.window] = models;
    }
    // Every window of the main window that shows a model is in the table.
    std::set<std::string> named;
    for (const ModelCase& c : kModelCases) named.insert(c.window);
    for (CWindow* w : window_->findChildren<CWindow*>()) {
        if (!ModelsOf(w).empty() && !w->GetName().isEmpty())
            EXPECT_TRUE(named.count(w->GetName().toStdString())) << w->GetName().toStdString() << " shows a model no case names";
    }

    // The halt fills the windows; then steps, a run to the next halt and a reset change them.
    const int refresh = FindActionIdByCommandName(QStringLiteral("Window.Refresh"));
    for (const ModelCase& c : kModelCases) RunAction(refresh, QString::fromUtf8(c.window));
    WaitForTheWindowsToSettle();
    for (const ModelCase& c : kModelCases) EXPECT_GE(TableRows(c.window), c.minRows) << c.window << " at the halt";
    // What a user does to the rows: every tree opened to its leaves (children made as
    // they are asked for), every column sorted both ways.
    for (const ModelCase& c : kModelCases) {
        for (QAbstractItemView* view : window_->FindWindowByName(QString::fromUtf8(c.window))->findChildren<QAbstractItemView*>()) {
            if (auto* tree = qobject_cast<QTreeView*>(view)) tree->expandAll();
            if (!view->model()) continue;
            for (int column = 0; column < view->model()->columnCount(); ++column) {
                view->model()->sort(column, Qt::AscendingOrder);
                view->model()->sort(column, Qt::DescendingOrder);
            }
        }
    }
    WaitForTheWindowsToSettle();
    // Every tree collapsed (a branch gives back the rows it made) and its rows opened again.
    for (const ModelCase& c : kModelCases) {
        CWindow* w = window_->FindWindowByName(QString::fromUtf8(c.window));
        w->CollapseAll();
        w->ExpandAll();
    }
    WaitForTheWindowsToSettle();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Run(Job(HT_STEP_INST)), 0);
        WaitForTheWindowsToSettle();
    }
    ASSERT_EQ(Run(Job(HT_RESET, RM_RESET_HALT)), 0);
    WaitForTheWindowsToSettle();
    HaltAtTheBreakpoint();
    WaitForTheWindowsToSettle();

    // A snapshot with samples (as an outside writer makes one) loaded without a target:
    // the sampling windows' tables hold its samples.
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    const std::string snapshot = (dir_ / "samples.hsnap").string();
    const ToolResult written = RunTool({KELVO_PEER_PYTHON3, KELVO_SAMPLE_SNAPSHOT_PY, "write", snapshot});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    SNAP_InstallAppApi();  // as the program's start-up does (main.cpp)
    EXPECT_GE(RunAction(FindActionIdByCommandName(QStringLiteral("Debug.LoadSnapshot")), QString::fromStdString(snapshot)), 0);
    WaitForTheWindowsToSettle();
    for (const ModelCase& c : kModelCases)
        if (c.snapshotRows) EXPECT_GE(TableRows(c.window), c.snapshotRows) << c.window << " with the snapshot";

    std::string faults;
    for (const std::string& f : g_modelFaults) faults += f + "\n";
    EXPECT_TRUE(g_modelFaults.empty()) << faults;
}

// Every cell on screen of every window's views through each change a user makes:
// a cell whose text changed is covered by a signal of its model (a dataChanged,
// a layout change, a reset, rows inserted, removed or moved), else a view that
// repaints on the signals keeps its old text. Each fault names the window, the
// cell and the change; the table of windows and changes is printed.
TEST_F(WindowModels, EveryCellOnScreenThatChangesIsToldSo) {
    window_->resize(1600, 1000);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    ASSERT_EQ(Run(Job(HT_SET_BP, stop_, BP_STATE_SET, BP_TYPE_ANY)), 0);
    HaltAtTheBreakpoint();
    if (HasFatalFailure()) return;
    GiveTheWindowsRows();
    if (HasFatalFailure()) return;
    // Every window on screen at once: each dock floats beside the others.
    const int show = FindActionIdByCommandName(QStringLiteral("Window.Show"));
    for (const ModelCase& c : kModelCases) {
        EXPECT_EQ(RunAction(show, QString::fromUtf8(c.window)), 0) << c.window;
        CWindow* w = window_->FindWindowByName(QString::fromUtf8(c.window));
        ASSERT_NE(w, nullptr) << c.window;
        if (CDockWindow* dock = w->GetDock()) {
            dock->setFloating(true);
            dock->resize(560, 360);
            dock->show();
        }
    }
    WaitForTheWindowsToSettle();

    // The changes, each as the user makes it.
    const auto action = [](const char* name) { return FindActionIdByCommandName(QString::fromLatin1(name)); };
    const auto pickFrame = [&] {
        auto* stack = dynamic_cast<CModelViewWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
        QAbstractItemView* view = stack ? stack->GetView() : nullptr;
        ASSERT_NE(view, nullptr);
        const QModelIndex first = view->model()->index(0, 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
        for (const Qt::Key key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_Return}) QTest::keyClick(view, key);
    };
    const auto haltRunning = [&] {
        ASSERT_EQ(Run(Job(HT_SET_BP, stop_, BP_STATE_CLEARED, BP_TYPE_ANY)), 0);
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        const size_t before = rec_.halts.size();
        EXPECT_EQ(RunAction(action("Debug.Halt")), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > before; }, 20000));
        ASSERT_EQ(Run(Job(HT_SET_BP, stop_, BP_STATE_SET, BP_TYPE_ANY)), 0);
    };
    const auto step = [&] { ASSERT_EQ(Run(Job(HT_STEP_INST)), 0); };
    const auto reset = [&] { ASSERT_EQ(Run(Job(HT_RESET, RM_RESET_HALT)), 0); };
    const auto editMemory = [&] {
        // NumPrimes, shown by Global Data and by the watch: its address as gdb gives it.
        const ToolResult where = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf, "-ex", "print &NumPrimes"});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(where.out, m, std::regex("\\) (0x[0-9a-f]+)"))) << where.out;
        const int writes = rec_.Count(HT_WRITE_MEM);
        EXPECT_EQ(RunAction(action("Target.WriteU32"), QString::fromStdString(m[1].str()), QStringLiteral("0x5A5A")), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.Count(HT_WRITE_MEM) > writes; }, 20000)) << "the write's report";
    };
    // What gdb reads of NumPrimes now, and what the Global Data window shows of it.
    const auto numPrimesAsGdbReadsIt = [&] {
        const ToolResult gdb = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf, "-ex",
                                        "target remote 127.0.0.1:" + std::to_string(port_), "-ex", "print NumPrimes", "-ex",
                                        "disconnect"});
        std::smatch m;
        return std::regex_search(gdb.out, m, std::regex("\\$1 = (\\d+)")) ? m[1].str() : gdb.out;
    };
    const auto numPrimesShown = [&] {
        const QAbstractItemModel* m = dynamic_cast<CModelViewWindow*>(window_->FindWindowByName(QStringLiteral("Global Data")))->GetView()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == QLatin1String("NumPrimes")) {
                std::string digits;  // the window groups the digits with a space
                for (const QChar c : m->index(r, 1).data().toString())
                    if (c.isDigit()) digits += char(c.unicode());
                return digits;
            }
        return std::string("(no row)");
    };
    // R0 as gdb reads it and as Registers 1 shows it (hexadecimal digits, grouped).
    const auto r0AsGdbReadsIt = [&] {
        const ToolResult gdb = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf, "-ex",
                                        "target remote 127.0.0.1:" + std::to_string(port_), "-ex", "print/x $r0", "-ex",
                                        "disconnect"});
        std::smatch m;
        return std::regex_search(gdb.out, m, std::regex("\\$1 = 0x([0-9a-f]+)")) ? std::stoull(m[1].str(), nullptr, 16) : ~0ull;
    };
    const auto r0Shown = [&] {
        auto* regs = dynamic_cast<CModelViewWindow*>(window_->FindWindowByName(QStringLiteral("Registers 1")));
        QString digits;
        for (const QChar c : regs->FindItem(QStringLiteral("R0"), Qt::CaseSensitive).siblingAtColumn(2).data().toString())
            if (c.isLetterOrNumber()) digits += c;
        return digits.toULongLong(nullptr, 16);
    };
    const auto editRegister = [&] {
        const int writes = rec_.Count(HT_WRITE_REGS);
        EXPECT_EQ(RunAction(action("Target.SetReg"), QStringLiteral("R0"), QStringLiteral("0x1234")), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.Count(HT_WRITE_REGS) > writes; }, 20000)) << "the write's report";
    };
    const auto displayFormat = [&] {
        for (const ModelCase& c : kModelCases) RunAction(action("Window.SetDisplayFormat"), QString::fromUtf8(c.window), 10);
    };
    const auto reopen = [&] { EXPECT_EQ(window_->OpenProgramFile(QString::fromStdString(kElf)), 0); };
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"halt", haltRunning},
        {"step", step},
        {"run and halt", [&] { HaltAtTheBreakpoint(); }},
        {"memory edit", editMemory},
        {"register edit", editRegister},
        {"frame pick", pickFrame},
        {"display format", displayFormat},
        {"reset", reset},
        {"run and halt", [&] { HaltAtTheBreakpoint(); }},
        {"program reopen", reopen},
    };

    std::map<std::string, std::map<std::string, std::string>> table;  // window, change: faults or "ok"
    std::vector<std::string> faults;
    for (const auto& [change, make] : changes) {
        SCOPED_TRACE(change);
        std::vector<std::unique_ptr<ShownData>> shown;
        std::vector<std::string> windowOf;
        for (const ModelCase& c : kModelCases) {
            CWindow* w = window_->FindWindowByName(QString::fromUtf8(c.window));
            if (!w) continue;
            for (QAbstractItemView* view : w->findChildren<QAbstractItemView*>()) {
                if (!view->isVisible() || !view->model()) continue;  // a closed drop-down list
                shown.push_back(std::make_unique<ShownData>(view, c.window));
                windowOf.push_back(c.window);
                shown.back()->Begin();
            }
        }
        make();
        WaitForTheWindowsToSettle();
        QTest::qWait(0);
        // The edits' values, as a peer reads them.
        if (change == "memory edit") EXPECT_EQ(numPrimesShown(), numPrimesAsGdbReadsIt()) << "Global Data's NumPrimes after the write";
        if (change == "register edit") EXPECT_EQ(r0Shown(), r0AsGdbReadsIt()) << "Registers 1's R0 after the write";
        for (size_t i = 0; i < shown.size(); ++i) {
            const std::vector<std::string> found = shown[i]->Faults(change);
            // A cell of the table: the stale cells, else the cells that changed and were told, or
            // "rows anew" where the model reset or laid out its rows.
            std::string& cell = table[windowOf[i]][change];
            if (!found.empty()) cell = std::to_string(found.size()) + " stale";
            else if (cell.empty() || cell == "ok 0") cell = shown[i]->RelaidOut() ? "rows anew" : "ok " + std::to_string(shown[i]->Changed());
            faults.insert(faults.end(), found.begin(), found.end());
        }
    }
    std::vector<std::string> columns;
    for (const auto& [change, make] : changes)
        if (std::find(columns.begin(), columns.end(), change) == columns.end()) columns.push_back(change);
    std::cout << std::left << std::setw(22) << "window";
    for (const std::string& c : columns) std::cout << " | " << std::setw(14) << c;
    std::cout << "\n";
    for (const ModelCase& c : kModelCases) {
        std::cout << std::setw(22) << c.window;
        for (const std::string& col : columns) {
            const auto it = table[c.window].find(col);
            // Windows whose only views are drop-down lists (closed, so nothing on screen).
            std::cout << " | " << std::setw(14) << (it == table[c.window].end() ? "drop-down" : it->second);
        }
        std::cout << "\n";
    }
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

}  // namespace
