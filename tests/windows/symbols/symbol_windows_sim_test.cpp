// The Watched Data and Local Data windows that the main window makes, on
// demofirm halted at the end of _CalcPrimes on kelvo-sim, with gdb-multiarch
// attached to the same server as a second client: every watched value equals
// gdb's `print`, the locals are gdb's `info locals` and `info args` with the
// same values, values also arrive through the asynchronous read path, and an
// edited value reads back through gdb.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QLineEdit>
#include <QPushButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "action_ids.h"
#include "bp_locations.h"
#include "breakpoint_window.h"
#include "call_graph_window.h"
#include "call_stack.h"
#include "callstack_window.h"
#include "app_log.h"
#include "command_console.h"
#include "console_window.h"
#include "core_plugin.h"
#include "action_invocation.h"
#include "gui_actions.h"
#include "quick_watch_dialog.h"
#include "input_dialog.h"
#include "modal_dialog_driver.h"
#include "unattended_gate.h"
#include "globals_window.h"
#include "debug_windows.h"
#include "disassembly_export_dialog.h"
#include "inst_reg_rules.h"
#include "device_data_manager.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "file_finder.h"
#include "locals_window.h"
#include "native_plugin_gate.h"
#include "qemu_target.h"
#include "sim_session.h"
#include "symbol.h"
#include "symbol_services.h"
#include "tree_view.h"
#include "sysvar.h"
#include "watch_window.h"

using namespace kelvo::test;

struct CDeviceTestAccess {
    static void SetCapability(CDevice* d, int index, uint8_t value) { d->m_hwCaps[index] = value; }
    static void SetMemZones(CDevice* d, std::vector<std::string> zones) { d->m_memZones = std::move(zones); }
};

namespace {

std::vector<std::string> g_errors;

// The menus' entries by their object names, submenus by their titles.
QStringList MenuEntries(const QMenu* menu) {
    QStringList names;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        names << (a->menu() ? a->menu()->title() : a->objectName().isEmpty() ? a->text() : a->objectName());
    }
    return names;
}


class SymbolWindowsOnSim : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        APP_InstallSymbolServices();
        NativePlugin_AddTrustedFolder(QFileInfo(QStringLiteral(CORESUPPORT_ARM)).absolutePath().toStdString().c_str());
        CORE_INIT_RECORD record{};
        record.coreId = 0x0E0000FF;  // Cortex-M4
        std::strncpy(record.pluginPath, CORESUPPORT_ARM, sizeof record.pluginPath - 1);
        ASSERT_EQ(CORE_InitPlugin(&record), 0);
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(program_)), 0);

        const ToolResult line = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + program_, "-ex", "info line " + stopLine_});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line.out, m, std::regex("starts at address 0x([0-9a-f]+) <"))) << line.out;
        stop_ = std::stoull(m[1].str(), nullptr, 16);
        const size_t before = rec_.halts.size();
        ASSERT_EQ(Run(Job(HT_SET_BP, stop_, BP_STATE_SET, BP_TYPE_ANY)), 0);
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > before; }, 20000));
        ASSERT_EQ(rec_.halts.back().first, stop_);

        watch_ = dynamic_cast<CWatchWindow*>(window_->MultiWindows(MW_WATCH).value(0));
        ASSERT_NE(watch_, nullptr) << "the main window makes Watched Data 1";
        EXPECT_EQ(watch_->GetName(), QStringLiteral("Watched Data 1"));
        locals_ = dynamic_cast<CLocalsWindow*>(window_->FindWindowByName(QStringLiteral("Local Data")));
        ASSERT_NE(locals_, nullptr) << "the main window makes Local Data";
    }
    void TearDown() override {
        RULECACHE_Clear();  // the unwinder's rules live as long as the program file
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }

    // gdb-multiarch as a second client of the same server; it leaves without
    // detaching. QEMU's stub takes one client: gdb then runs a twin QEMU to the
    // same stop.
    std::string Gdb(const std::vector<std::string>& commands) {
        if (qemuTwin_) return GdbOnQemuTwin(commands);
        std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                         "file " + program_, "-ex", "target remote 127.0.0.1:" + std::to_string(port_)};
        for (const auto& c : commands) argv.insert(argv.end(), {"-ex", c});
        argv.insert(argv.end(), {"-ex", "disconnect"});
        const ToolResult r = RunTool(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    std::string GdbOnQemuTwin(const std::vector<std::string>& commands) {
        const uint16_t port = FreeTcpPort();
        auto twin = StartQemuNetduinoplus2(program_, dir_ / "twin", port);
        std::ostringstream stop;
        stop << "break *0x" << std::hex << stop_;
        std::vector<std::string> argv = {"timeout", "-k", "5", "90", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + program_,
                                         "-ex", "target remote 127.0.0.1:" + std::to_string(port), "-ex", stop.str(), "-ex",
                                         "continue"};
        for (const auto& c : commands) argv.insert(argv.end(), {"-ex", c});
        argv.insert(argv.end(), {"-ex", "echo @@END\\n"});
        ToolResult r;
        for (int attempt = 0; attempt < 50; ++attempt) {  // QEMU may still be starting
            r = RunTool(argv);
            if (r.out.find("@@END") != std::string::npos) break;
            QTest::qWait(100);
        }
        EXPECT_NE(r.out.find("@@END"), std::string::npos) << r.err;
        return r.out;
    }
    // "$1 = 168" → "168"; name = value lines of info locals/args.
    static std::map<std::string, std::string> Assignments(const std::string& out) {
        std::map<std::string, std::string> values;
        std::regex line("^\\$?(\\w+) = (.*)$");
        for (const std::string& l : SplitLines(out)) {
            std::smatch m;
            if (std::regex_search(l, m, line)) values[m[1].str()] = m[2].str();
        }
        return values;
    }
    // Reads every top-level row now (the synchronous path of exports) and gives name → plain value.
    static std::map<std::string, std::string> Rows(CSymbolsDataModel* model) {
        model->SetSynchronousData(1);
        std::map<std::string, std::string> rows;
        for (size_t r = 0; r < model->Symbols().size(); ++r) {
            const QModelIndex index = model->TopLevelIndex(int(r));
            model->ClearReadState(index);
            model->RequestItemData(index);
            rows[model->index(int(r), CSymbolsDataModel::kColName).data().toString().toStdString()] =
                model->index(int(r), CSymbolsDataModel::kColValue).data(ROLE_EXPORT_TEXT).toString().toStdString();
        }
        model->SetSynchronousData(0);
        return rows;
    }

    // The Call Stack rows are gdb's `bt` (past main and entry): function, PC, return address, end row.
    void ExpectGdbsBacktrace(CCallStackDataModel* model) {
        // gdb's frames: "#0  _CalcPrimes (NumItems=1000) at ...", "#1  0x080001b4 in main () at ...".
        struct GdbFrame {
            std::string function;
            uint64_t pc;
        };
        std::vector<GdbFrame> bt;
        // A frame gdb cannot name ("#4  0x00000000 in ?? ()") is where the window's end row stops.
        std::regex frame("^#(\\d+) +(?:0x([0-9a-f]+) in )?([A-Za-z_][\\w:~]*) ");
        for (const std::string& l : SplitLines(Gdb({"set backtrace past-main on", "set backtrace past-entry on", "bt"}))) {
            std::smatch m;
            if (std::regex_search(l, m, frame)) bt.push_back({m[3].str(), m[2].matched ? std::stoull(m[2].str(), nullptr, 16) : stop_});
        }
        ASSERT_GE(bt.size(), 2u);
        std::string both;
        for (const GdbFrame& f : bt) both += "gdb " + f.function + "\n";
        for (int r = 0; r < model->rowCount(); ++r) both += "ours " + model->index(r, 0).data().toString().toStdString() + "\n";
        ASSERT_EQ(model->rowCount(), int(bt.size()) + 1) << "one row per frame and the end row\n" << both;
        for (size_t i = 0; i < bt.size(); ++i) {
            EXPECT_EQ(model->GetFunctionText(int(i)).toStdString(), bt[i].function) << i;
            // gdb names a caller by its return address, the callee's Return Address here;
            // the PC column shows the call instruction itself, just before it.
            const uint64_t pc = model->index(int(i), CCallStackDataModel::kColPc).data(ROLE_RAW_VALUE).toULongLong();
            if (i == 0) {
                EXPECT_EQ(pc, bt[i].pc);
            } else {
                EXPECT_EQ(model->index(int(i - 1), CCallStackDataModel::kColReturn).data(ROLE_RAW_VALUE).toULongLong(), bt[i].pc) << i;
                EXPECT_TRUE(pc < bt[i].pc && bt[i].pc - pc <= 4) << i;
            }
            EXPECT_EQ(model->index(int(i), CCallStackDataModel::kColPc).data(ROLE_EXPORT_TEXT).toString(),
                      QStringLiteral("0x%1").arg(pc, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")));
        }
        EXPECT_TRUE(model->index(int(bt.size()), 0).data().toString().startsWith(QStringLiteral("Top of stack")));
    }

    // Watched expressions (variables, elements, arithmetic, casts) read as gdb prints them.
    void ExpectWatchedValuesAreGdbsPrint() {
        const char* const kExpressions[] = {"NumPrimes", "aIsPrime[7]", "aIsPrime[9]", "NumItems", "i", "j",
                                            "NumPrimes * 2 + 1", "(unsigned char)NumItems"};
        std::vector<std::string> prints;
        for (const char* e : kExpressions) {
            watch_->AddItem(QString::fromLatin1(e));
            prints.push_back(std::string("print ") + e);
        }
        EXPECT_EQ(watch_->Expressions().size(), qsizetype(std::size(kExpressions)));
        const std::vector<std::string> gdb = [&] {
            std::vector<std::string> out;
            std::regex value("^\\$\\d+ = (.*)$");
            for (const std::string& l : SplitLines(Gdb(prints))) {
                std::smatch m;
                if (std::regex_search(l, m, value)) out.push_back(m[1].str().substr(0, m[1].str().find(' ')));
            }
            return out;
        }();
        ASSERT_EQ(gdb.size(), std::size(kExpressions));
        const std::map<std::string, std::string> rows = Rows(watch_->Model());
        for (size_t i = 0; i < std::size(kExpressions); ++i) {
            const auto it = rows.find(kExpressions[i]);
            ASSERT_NE(it, rows.end()) << kExpressions[i];
            // Our plain value of a char may carry its character: the number comes first.
            EXPECT_EQ(it->second.substr(0, it->second.find(' ')), gdb[i]) << kExpressions[i];
        }
        EXPECT_EQ(rows.at("NumPrimes"), "168");
    }
    // Local Data of the halted frame: gdb's info locals and info args, with their values.
    void ExpectLocalsAreGdbs() {
        locals_->Update(stop_, 1);
        const std::map<std::string, std::string> gdb = Assignments(Gdb({"info locals", "info args"}));
        std::set<std::string> want, ours;
        for (const auto& [name, value] : gdb) want.insert(name);
        const std::map<std::string, std::string> rows = Rows(locals_->Model());
        for (const auto& [name, value] : rows) ours.insert(name);
        EXPECT_EQ(ours, (std::set<std::string>{"NumItems", "i", "j"}));
        EXPECT_EQ(ours, want);
        for (const auto& [name, value] : gdb) {
            if (!rows.count(name)) continue;
            EXPECT_EQ(rows.at(name), value) << name;
        }
    }
    // Global Data as the user opens it: it builds its rows when it is first shown.
    CGlobalsWindow* ShownGlobalData() {
        window_->show();
        EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Global Data")), 0);
        auto* globals = dynamic_cast<CGlobalsWindow*>(window_->FindWindowByName(QStringLiteral("Global Data")));
        if (globals) EXPECT_TRUE(QTest::qWaitFor([&] { return globals->Model()->rowCount() > 0; }, 10000));
        return globals;
    }
    // Global Data: demofirm's two globals, NumPrimes with gdb's value.
    void ExpectGlobalsAreGdbs() {
        CGlobalsWindow* globals = ShownGlobalData();
        ASSERT_NE(globals, nullptr) << "the main window makes Global Data";
        const std::map<std::string, std::string> rows = Rows(globals->Model());
        ASSERT_EQ(rows.size(), 2u) << "demofirm's two globals";
        EXPECT_EQ(rows.at("NumPrimes"), Assignments(Gdb({"print NumPrimes"})).begin()->second);
        EXPECT_TRUE(rows.count("aIsPrime"));
    }
    // Call Stack: gdb's bt; main's frame selected, Local Data shows gdb's frame 1 locals.
    void ExpectCallStackAndCallerLocalsAreGdbs() {
        CCallStackWindow* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
        ASSERT_NE(stack, nullptr) << "the main window makes Call Stack";
        CCallStackDataModel* model = stack->Model();
        stack->Update(stop_, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() >= 3; }, 10000)) << model->rowCount();
        ExpectGdbsBacktrace(model);
        stack->OnCallFrameSelected(1);
        const std::map<std::string, std::string> gdb = Assignments(Gdb({"frame 1", "info locals"}));
        const std::map<std::string, std::string> rows = Rows(locals_->Model());
        std::set<std::string> want, ours;
        for (const auto& [name, value] : gdb) want.insert(name);
        for (const auto& [name, value] : rows) ours.insert(name);
        EXPECT_EQ(ours, want);
        for (const auto& [name, value] : gdb)
            if (rows.count(name)) EXPECT_EQ(rows.at(name), value) << name;
        stack->OnCallFrameSelected(0);
    }

    std::string program_ = kElf;
    bool qemuTwin_ = false;  ///< the server is QEMU: gdb asks a twin
    // The end of _CalcPrimes: every local and NumPrimes are final there.
    std::string stopLine_ = "demofirm.c:51";
    uint64_t stop_ = 0;
    CWatchWindow* watch_ = nullptr;
    CLocalsWindow* locals_ = nullptr;
};

TEST_F(SymbolWindowsOnSim, WatchedValuesAreGdbsPrint) {
    ExpectWatchedValuesAreGdbsPrint();

    // The asynchronous path: the read completes through the window's listener
    // for the rows it shows.
    window_->show();
    watch_->GetDock()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch_->IsVisible(); }, 5000));
    CWatchDataModel* model = watch_->WatchModel();
    const QModelIndex numPrimes = model->TopLevelIndex(0);
    model->Symbols()[0]->ClearValues();
    model->ClearReadState(numPrimes);
    model->RequestItemData(numPrimes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return numPrimes.data(ROLE_READ_STATE).toInt() == READ_STATE_VALID; }, 10000));
    EXPECT_EQ(model->index(0, CSymbolsDataModel::kColValue).data(ROLE_EXPORT_TEXT).toString(), QStringLiteral("168"));

    // An edited value reaches the target: gdb reads it back.
    ASSERT_TRUE(model->setData(model->index(0, CSymbolsDataModel::kColValue), QStringLiteral("170"), Qt::EditRole));
    dev_->WaitForJobCompletionOrTO(HT_WRITE_MEM, true, 10000);
    EXPECT_EQ(Assignments(Gdb({"print/d NumPrimes"})).begin()->second, "170");
}

// A watched array expanded, collapsed (its elements freed) and expanded again: the
// elements made anew read gdb's values, and an edit of one reaches the target and
// reads back after the next collapse and expand.
TEST_F(SymbolWindowsOnSim, ReExpandedElementsReadAndWriteAsGdb) {
    // The array is longer than the member limit: its expands keep the limit, unasked.
    Unattended::CScriptedCommandScope scripted;
    watch_->AddItem(QStringLiteral("aIsPrime"));
    window_->show();
    watch_->GetDock()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    CWatchDataModel* model = watch_->WatchModel();
    CTreeView* view = watch_->GetView();
    const QModelIndex top = watch_->ToViewIndex(model->TopLevelIndex(0));
    ASSERT_TRUE(top.isValid());
    const int elements = model->rowCount(model->TopLevelIndex(0));
    ASSERT_GT(elements, 9);
    // The elements' values as the window reads them now.
    auto values = [&](std::initializer_list<int> rows) {
        model->SetSynchronousData(1);
        std::vector<std::string> out;
        for (int r : rows) {
            const QModelIndex element = model->index(r, 0, model->TopLevelIndex(0));
            model->ClearReadState(element);
            model->RequestItemData(element);
            const std::string text = element.siblingAtColumn(CSymbolsDataModel::kColValue).data(ROLE_EXPORT_TEXT).toString().toStdString();
            out.push_back(text.substr(0, text.find(' ')));  // the number before any character
        }
        model->SetSynchronousData(0);
        return out;
    };
    auto gdbValues = [&](std::initializer_list<int> rows) {
        std::vector<std::string> prints, out;
        for (int r : rows) prints.push_back("print/d aIsPrime[" + std::to_string(r) + "]");
        std::regex value("^\\$\\d+ = (\\S+)$");
        for (const std::string& l : SplitLines(Gdb(prints))) {
            std::smatch m;
            if (std::regex_search(l, m, value)) out.push_back(m[1].str());
        }
        return out;
    };
    view->expand(top);
    ASSERT_EQ(values({7, 9}), gdbValues({7, 9}));
    view->collapse(top);
    EXPECT_EQ(model->rowCount(model->TopLevelIndex(0)), 0) << "the elements were given back";
    view->expand(top);
    ASSERT_EQ(model->rowCount(model->TopLevelIndex(0)), elements);
    EXPECT_EQ(values({7, 9}), gdbValues({7, 9}));

    const QModelIndex seventh = model->index(7, CSymbolsDataModel::kColValue, model->TopLevelIndex(0));
    ASSERT_TRUE(model->setData(seventh, QStringLiteral("5"), Qt::EditRole));
    dev_->WaitForJobCompletionOrTO(HT_WRITE_MEM, true, 10000);
    EXPECT_EQ(gdbValues({7}), std::vector<std::string>{"5"});
    view->collapse(top);
    view->expand(top);
    EXPECT_EQ(values({7}), std::vector<std::string>{"5"});
}

// Text typed into a Value cell: a character that does not fit its variable, or
// a string longer than its array (with the terminating zero), writes nothing and
// says why; a string that fits is written with its zero.
TEST_F(SymbolWindowsOnSim, TextWritesStayInsideTheirVariable) {
    // Errors reach the console: the test stands in for it.
    LogSetConsoleSink([](const QString& line, int) { g_errors.push_back(line.toStdString()); });
    for (const char* e : {"aIsPrime[7]", "aIsPrime"}) watch_->AddItem(QString::fromLatin1(e));
    CWatchDataModel* model = watch_->WatchModel();
    const std::string start = Gdb({"x/8xb &aIsPrime"});
    const std::string past = Gdb({"x/4xb (char*)&aIsPrime + 1000"});
    const QString fill(1000, u'x');
    struct Case {
        int row;
        QString text;
    } const kCases[] = {
        {0, QStringLiteral("\"ab\"")},                      // two characters into one char
        {1, u'"' + fill + u'"'},                           // 1000 characters and the zero into char[1000]
        {1, u'"' + fill + fill + u'"'},
    };
    for (const Case& c : kCases) {
        g_errors.clear();
        EXPECT_FALSE(model->setData(model->index(c.row, CSymbolsDataModel::kColValue), c.text, Qt::EditRole)) << c.text.size();
        ASSERT_EQ(g_errors.size(), 1u) << c.text.size();
        EXPECT_NE(g_errors[0].find("Invalid input"), std::string::npos) << g_errors[0];
    }
    dev_->WaitForJobCompletionOrTO(HT_WRITE_MEM, true, 2000);
    EXPECT_EQ(Gdb({"x/8xb &aIsPrime"}), start) << "nothing written";
    EXPECT_EQ(Gdb({"x/4xb (char*)&aIsPrime + 1000"}), past) << "nothing written past the array";
    // A text that fits is written with its terminating zero.
    g_errors.clear();
    EXPECT_TRUE(model->setData(model->index(1, CSymbolsDataModel::kColValue), QStringLiteral("\"abc\""), Qt::EditRole));
    EXPECT_TRUE(g_errors.empty()) << (g_errors.empty() ? std::string() : g_errors[0]);
    dev_->WaitForJobCompletionOrTO(HT_WRITE_MEM, true, 10000);
    EXPECT_NE(Gdb({"x/s &aIsPrime"}).find("\"abc\""), std::string::npos);
    EXPECT_EQ(Gdb({"x/4xb (char*)&aIsPrime + 1000"}), past);
    LogSetConsoleSink(nullptr);
}

TEST_F(SymbolWindowsOnSim, WatchRowsAddInsertMoveRemove) {
    for (const char* e : {"NumPrimes", "aIsPrime", "NumItems"}) watch_->AddItem(QString::fromLatin1(e));
    watch_->InsertItem(QStringLiteral("i"), 1);
    EXPECT_EQ(watch_->Expressions(), (QStringList{"NumPrimes", "i", "aIsPrime", "NumItems"}));
    // Past the last row nothing is inserted.
    watch_->InsertItem(QStringLiteral("k"), 9);
    EXPECT_EQ(watch_->Expressions(), (QStringList{"NumPrimes", "i", "aIsPrime", "NumItems"}));
    CWatchDataModel* model = watch_->WatchModel();
    EXPECT_EQ(model->rowCount(), 5) << "four expressions and the entry row";
    const QModelIndex entry = model->index(4, 0);
    EXPECT_EQ(entry.data().toString(), QString());
    EXPECT_TRUE(model->data(entry, ROLE_FIXED_ROW).toBool());
    // Typing into the entry row adds the expression; nothing typed adds nothing.
    EXPECT_TRUE(model->setData(entry, QStringLiteral("j"), Qt::EditRole));
    EXPECT_TRUE(model->setData(model->index(5, 0), QString(), Qt::EditRole));
    EXPECT_EQ(watch_->Expressions().size(), 5);
    // Moving row 2 to 0 moves the expression and its symbol together.
    model->MoveItem(2, 0);
    EXPECT_EQ(watch_->Expressions(), (QStringList{"aIsPrime", "NumPrimes", "i", "NumItems", "j"}));
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(model->index(r, 0).data().toString(), watch_->Expressions()[r]) << r;
    // aIsPrime's 1000 elements: the member limit shows 512 in the view.
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 1000);
    // Removing "Primes" removes nothing (no suffix matches); "i" only "i".
    watch_->RemoveItem(QStringLiteral("Primes"));
    watch_->RemoveItem(QStringLiteral("i"));
    EXPECT_EQ(watch_->Expressions(), (QStringList{"aIsPrime", "NumPrimes", "NumItems", "j"}));
    // The refresh check of a member is its expression's.
    const QModelIndex element = model->index(3, CSymbolsDataModel::kColRefresh, model->index(0, 0));
    EXPECT_TRUE(model->setData(element, int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(model->Entries()[0].refreshState, int(Qt::Unchecked));
    EXPECT_EQ(element.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Element values against gdb.
    model->SetSynchronousData(1);
    const QModelIndex seven = model->index(7, 0, model->index(0, 0));
    model->RequestItemData(seven);
    model->SetSynchronousData(0);
    EXPECT_EQ(seven.data().toString(), QStringLiteral("[7]"));
    EXPECT_EQ(model->index(7, CSymbolsDataModel::kColValue, model->index(0, 0)).data(ROLE_EXPORT_TEXT).toString().section(u' ', 0, 0).toStdString(),
              Assignments(Gdb({"print aIsPrime[7]"})).begin()->second.substr(0, 1));
}

// The watch commands from the console reach the current watch window through
// the window commands; the window's own Del runs Window.Remove for its row.
TEST_F(SymbolWindowsOnSim, WatchCommandsFromTheConsole) {
    CCommandConsole* console = CCommandConsole::Instance();
    QStringList output;
    // The console outlives the test: the connection ends with the test's scope.
    QObject listening;
    QObject::connect(console, &CCommandConsole::Output, &listening, [&](const QString& text, int) { output << text; });
    console->ExecuteCommand(QStringLiteral("Watch.Add(\"NumPrimes\")"));
    console->ExecuteCommand(QStringLiteral("Watch.Add \"aIsPrime[11]\""));
    console->ExecuteCommand(QStringLiteral("Watch.Insert(\"i\", 0)"));
    console->ExecuteCommand(QStringLiteral("Window.Add(\"Watched Data 1\", \"j\")"));
    EXPECT_EQ(watch_->Expressions(), (QStringList{"i", "NumPrimes", "aIsPrime[11]", "j"})) << output.join(u'\n').toStdString();
    console->ExecuteCommand(QStringLiteral("Watch.Remove \"NumPrimes\""));
    EXPECT_EQ(watch_->Expressions(), (QStringList{"i", "aIsPrime[11]", "j"}));
    // Typed into the entry row.
    CWatchDataModel* model = watch_->WatchModel();
    EXPECT_TRUE(model->setData(model->index(3, 0), QStringLiteral("NumItems"), Qt::EditRole));
    EXPECT_EQ(watch_->Expressions().last(), QStringLiteral("NumItems"));
    // Del on a row.
    watch_->GetView()->setCurrentIndex(watch_->ToViewIndex(model->index(0, 0)));
    watch_->OnActionRemoveTriggered();
    EXPECT_EQ(watch_->Expressions(), (QStringList{"aIsPrime[11]", "j", "NumItems"}));
    // A row text that is no number, quoted or not, is handed on: Window.Insert reads it as row 0.
    console->ExecuteCommand(QStringLiteral("Watch.Insert(\"NumPrimes\", \"abc\")"));
    console->ExecuteCommand(QStringLiteral("Watch.Insert(\"i\", abc)"));
    EXPECT_EQ(watch_->Expressions(), (QStringList{"i", "NumPrimes", "aIsPrime[11]", "j", "NumItems"}))
        << output.join(u'\n').toStdString();
    // The conditional operator: the value of the branch its condition takes, as gdb's.
    console->ExecuteCommand(QStringLiteral("Watch.Add(\"aIsPrime[11] ? 10 : 20\")"));
    model->SetSynchronousData(1);
    const QModelIndex conditional = model->index(5, 0);
    model->RequestItemData(conditional);
    model->SetSynchronousData(0);
    EXPECT_EQ(conditional.data().toString(), QStringLiteral("aIsPrime[11] ? 10 : 20"));
    EXPECT_EQ(model->index(5, CSymbolsDataModel::kColValue).data(ROLE_EXPORT_TEXT).toString().section(u' ', 0, 0).toStdString(),
              Assignments(Gdb({"print aIsPrime[11] ? 10 : 20"})).begin()->second);
    console->ExecuteCommand(QStringLiteral("Window.Clear \"Watched Data 1\""));
    EXPECT_TRUE(watch_->Expressions().isEmpty());
}

TEST_F(SymbolWindowsOnSim, GlobalDataIsGdbsVariablesWithTheirValues) {
    ExpectGlobalsAreGdbs();
}

// Expanding aIsPrime (1000 elements, above the limit of 512) asks how many to
// show: answered 100 by a person, the view shows 100; rejected, the row stays
// collapsed; from a script nothing is asked and the limit stays.
TEST_F(SymbolWindowsOnSim, ElementCountQuestion) {
    window_->show();
    watch_->GetDock()->show();
    watch_->AddItem(QStringLiteral("aIsPrime"));
    CTreeView* view = watch_->GetView();
    // The array's row as the view has it now: a change of the limit filters the
    // rows again, which leaves an index taken before pointing at nothing.
    const auto array = [&] { return watch_->ToViewIndex(watch_->WatchModel()->index(0, 0)); };
    // The question is answered once it is up, however long the expansion takes
    // to ask it (a fixed delay raced a busy machine).
    auto expandAnswering = [&](const QString& text, bool accept) {
        const bool asked = DriveModalDialog<CInputDialog>([&] { view->expand(array()); }, [&](CInputDialog* dialog) {
            EXPECT_EQ(dialog->LineEdit()->text(), QStringLiteral("1000"));
            dialog->LineEdit()->setText(text);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        EXPECT_TRUE(asked) << "the question is open";
    };
    SYSVAR_SetValue(SYSVAR_FindById(QStringLiteral("PREF_MAX_SYMBOL_MEMBERS")), 512, false);
    expandAnswering(QStringLiteral("5"), false);
    EXPECT_FALSE(view->isExpanded(array())) << "rejected: stays collapsed";
    {
        Unattended::CScriptedCommandScope scripted;
        view->expand(array());
    }
    EXPECT_TRUE(view->isExpanded(array())) << "from a script: expanded without a question";
    EXPECT_EQ(view->model()->rowCount(array()), 512);
    view->collapse(array());
    expandAnswering(QStringLiteral("100"), true);
    EXPECT_TRUE(view->isExpanded(array()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(array()) == 100; }, 5000)) << view->model()->rowCount(array());
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_MAX_SYMBOL_MEMBERS), 100u);
    SYSVAR_SetValue(SYSVAR_FindById(QStringLiteral("PREF_MAX_SYMBOL_MEMBERS")), 512, false);
}

// Watch.Quick opens the quick-watch dialog on the expression with its value;
// from a script it opens nothing and returns at once.
TEST_F(SymbolWindowsOnSim, QuickWatch) {
    QString seen;
    QTimer::singleShot(300, [&] {
        auto* dialog = dynamic_cast<CQuickWatchDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "the dialog is open";
        CWatchDataModel* model = dialog->Table()->WatchModel();
        EXPECT_EQ(model->rowCount(), 1) << "the expression, no entry row";
        ASSERT_NE(dialog->Table()->PresetContextMenu(), nullptr);
        EXPECT_EQ(MenuEntries(dialog->Table()->PresetContextMenu()), (QStringList{"Displa&y As", "Display &All As"}));
        model->SetSynchronousData(1);
        model->RequestItemData(model->index(0, 0));
        model->SetSynchronousData(0);
        seen = model->index(0, CSymbolsDataModel::kColName).data().toString() + u'=' +
               model->index(0, CSymbolsDataModel::kColValue).data(ROLE_EXPORT_TEXT).toString();
        dialog->accept();
    });
    RunAction(ID_WATCH_QUICK, QStringLiteral("NumPrimes"));
    EXPECT_EQ(seen, QStringLiteral("NumPrimes=168"));
    {
        Unattended::CScriptedCommandScope scripted;
        RunAction(ID_WATCH_QUICK, QStringLiteral("NumPrimes"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// Typed into the Quick Watch box and Return: the text typed is the expression
// shown and listed, whatever entry of another letter case the list holds
// (numprimes is not NumPrimes: gdb has no symbol of that name); typing an
// entry of the list again selects it, with gdb's value.
TEST_F(SymbolWindowsOnSim, QuickWatchKeepsTheLetterCaseTyped) {
    EXPECT_TRUE(Assignments(Gdb({"print numprimes"})).empty()) << "gdb has no value for numprimes";
    const std::string gdbValue = Assignments(Gdb({"print NumPrimes"})).begin()->second;
    struct Shown {
        QString current, name, value;
        QStringList entries;
    };
    std::vector<Shown> seen;
    const bool driven = DriveModalDialog<CQuickWatchDialog>(
        [] { RunAction(ID_WATCH_QUICK, QStringLiteral("NumPrimes")); },
        [&](CQuickWatchDialog* dialog) {
            auto* box = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxExpression"));
            ASSERT_NE(box, nullptr);
            CWatchDataModel* model = dialog->Table()->WatchModel();
            for (const char* typed : {"numprimes", "NumPrimes"}) {
                // The box has the focus (its line edit's focus proxy): the keys go to it.
                box->setFocus();
                box->lineEdit()->selectAll();
                QTest::keyClicks(box, QLatin1String(typed));
                QTest::keyClick(box, Qt::Key_Return);
                model->SetSynchronousData(1);
                model->RequestItemData(model->index(0, 0));
                model->SetSynchronousData(0);
                QStringList entries;
                for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
                seen.push_back({box->currentText(), model->index(0, CSymbolsDataModel::kColName).data().toString(),
                                model->index(0, CSymbolsDataModel::kColValue).data(ROLE_EXPORT_TEXT).toString(), entries});
                // The dialog as drawn, into KELVO_SHOT_DIR when that names a folder (run under xvfb-run).
                if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots)
                    dialog->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/quick_watch_") + QLatin1String(typed) +
                                        QStringLiteral(".png"));
            }
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        });
    ASSERT_TRUE(driven);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].current, QStringLiteral("numprimes"));
    EXPECT_EQ(seen[0].name, QStringLiteral("numprimes"));
    EXPECT_NE(seen[0].value.toStdString(), gdbValue) << "the value of another expression";
    EXPECT_EQ(seen[0].entries, (QStringList{"NumPrimes", "numprimes"}));
    EXPECT_EQ(seen[1].current, QStringLiteral("NumPrimes"));
    EXPECT_EQ(seen[1].name, QStringLiteral("NumPrimes"));
    EXPECT_EQ(seen[1].value.toStdString(), gdbValue);
    EXPECT_EQ(seen[1].entries, (QStringList{"NumPrimes", "numprimes"})) << "an entry typed again is not added";
}

// Return on an emptied Quick Watch box lists the empty text like any other and
// watches nothing; the next dialog finds it in its list.
TEST_F(SymbolWindowsOnSim, QuickWatchListsAnEmptyText) {
    struct Shown {
        QStringList entries;
        int current = -1, rows = -1;
    };
    std::vector<Shown> seen;
    const auto entries = [](QComboBox* box) {
        QStringList list;
        for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
        return list;
    };
    const bool driven = DriveModalDialog<CQuickWatchDialog>(
        [] { RunAction(ID_WATCH_QUICK, QStringLiteral("NumPrimes")); },
        [&](CQuickWatchDialog* dialog) {
            auto* box = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxExpression"));
            ASSERT_NE(box, nullptr);
            box->setFocus();
            box->lineEdit()->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            QTest::keyClick(box, Qt::Key_Return);
            seen.push_back({entries(box), box->currentIndex(), dialog->Table()->WatchModel()->rowCount()});
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        });
    ASSERT_TRUE(driven);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].entries.contains(QString())) << seen[0].entries.join(u'|').toStdString();
    EXPECT_EQ(seen[0].entries.value(seen[0].current), QString());
    EXPECT_EQ(seen[0].rows, 0) << "nothing watched";
}

// The editable boxes of the dialogs and windows where a user types an
// expression, a symbol, a mask or a search text, each opened as a user opens
// it: typed and Return, the box holds exactly the text typed, whatever entry of
// another letter case, or longer entry beginning with the text, its list holds
// (the entry stands for what an earlier use left in the list).
TEST_F(SymbolWindowsOnSim, EditableBoxesKeepTheTextTyped) {
    // Shown as a user has it: a docked window's box takes the keys only then.
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    // The breakpoint on the halt line is the one the properties dialog edits.
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, QString::fromStdString(stopLine_)), 0);
    CBreakpointWindow* breakpoints = CBreakpointWindow::GetInstance(window_);
    ASSERT_NE(breakpoints, nullptr);
    breakpoints->SetCurrentSrcLoc(BpParseSrcLocText(QString::fromStdString(stopLine_)));
    const auto menu = [this](const char* name) {
        return [this, name] {
            QAction* action = window_->findChild<QAction*>(QLatin1String(name));
            ASSERT_NE(action, nullptr) << name;
            ASSERT_TRUE(action->isEnabled()) << name;
            action->trigger();
        };
    };
    struct Case {
        const char* where;
        std::function<void()> open;
        const char* box;  // the box's object name
        const char* entry;
        const char* typed;
    };
    const std::function<void()> quickWatch = [] { RunAction(ID_WATCH_QUICK, QStringLiteral("NumPrimes")); };
    const Case cases[] = {
        {"Quick Watch", quickWatch, "comboBoxExpression", "NumPrimes", "numprimes"},
        {"Quick Watch", quickWatch, "comboBoxExpression", "NumPrimes", "Num"},
        {"Breakpoint Properties", menu("actionBPEditDialog"), "comboBoxExpression", "NumPrimes > 5", "NumPrimes"},
        {"Breakpoint Properties", menu("actionBPEditDialog"), "comboBoxTaskFilter", "none", "no"},
        {"Data Breakpoint", menu("actionBPSetDialogWP"), "comboBoxExpression", "NumPrimes", "numprimes"},
        {"Data Breakpoint", menu("actionBPSetDialogWP"), "comboBoxAddrMask", "FFFFFFFF", "FF"},
        {"Data Breakpoint", menu("actionBPSetDialogWP"), "comboBoxValueMask", "FFFFFFFF", "FF"},
        {"Find In Files", menu("actionFindTextInFiles"), "comboBoxFindWhat", "NumPrimes", "numprimes"},
        {"Find In Files", menu("actionFindTextInFiles"), "comboBoxFindWhat", "NumPrimes", "Num"},
        {"Find In Trace", menu("actionFindTextInTrace"), "comboBoxFindWhat", "NumPrimes", "Num"},
        {"Memory window", menu("actionWindowShowMemory"), "comboBoxAddress", "0x20000010", "0x2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + c.box + " typed " + c.typed);
        QString held;
        const auto typeInto = [&](QComboBox* box) {
            ASSERT_TRUE(box->isEditable());
            // Its line edit takes the focus, and with it the completion, in an active window only.
            box->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(box->window()));
            if (box->findText(QLatin1String(c.entry), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
                box->addItem(QLatin1String(c.entry));
            box->setFocus();
            box->lineEdit()->selectAll();
            QTest::keyClicks(box, QLatin1String(c.typed));
            QTest::keyClick(box, Qt::Key_Return);
            held = box->currentText();
        };
        // Modal dialogs are driven while they wait; the others are found once shown.
        const bool modal = DriveModalDialog<QDialog>(c.open, [&](QDialog* dialog) {
            auto* box = dialog->findChild<QComboBox*>(QLatin1String(c.box));
            EXPECT_NE(box, nullptr) << dialog->metaObject()->className();
            if (box) typeInto(box);
            if (dialog->isVisible()) dialog->reject();
        });
        if (!modal) {
            QComboBox* shown = nullptr;
            for (QWidget* w : QApplication::allWidgets())
                if (w->objectName() == QLatin1String(c.box) && w->isVisible()) shown = qobject_cast<QComboBox*>(w);
            ASSERT_NE(shown, nullptr) << "the box is shown";
            typeInto(shown);
            if (shown->window() != window_) shown->window()->close();
        }
        EXPECT_EQ(held.toStdString(), c.typed);
    }
}

// The Disassembly window's Export opens on the function at the cursor; a
// function name typed over it, with Return or without, is the function the
// export is given (the box's list keeps the first one current until then).
TEST_F(SymbolWindowsOnSim, DisassemblyExportTakesTheFunctionTyped) {
    CWindow* disassembly = window_->FindWindowByName(QStringLiteral("Disassembly"));
    ASSERT_NE(disassembly, nullptr);
    QAction* exportAction = disassembly->findChild<QAction*>(QStringLiteral("actionWinExport"));
    ASSERT_NE(exportAction, nullptr);
    for (bool withReturn : {false, true}) {
        SCOPED_TRACE(withReturn ? "typed and Return" : "typed");
        QString opened, taken;
        const bool driven = DriveModalDialog<CDisassemblyExportDialog>(exportAction, [&](CDisassemblyExportDialog* dialog) {
            auto* box = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxFunction"));
            ASSERT_NE(box, nullptr);
            opened = dialog->GetSettings().EntityText;
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            box->setFocus();
            box->lineEdit()->selectAll();
            QTest::keyClicks(box, QStringLiteral("main"));
            if (withReturn) QTest::keyClick(box, Qt::Key_Return);
            taken = dialog->GetSettings().EntityText;
            dialog->reject();
        });
        ASSERT_TRUE(driven);
        EXPECT_FALSE(opened.isEmpty() || opened == QStringLiteral("main")) << "opened on another function: " << opened.toStdString();
        EXPECT_EQ(taken.toStdString(), "main");
    }
}

TEST_F(SymbolWindowsOnSim, LocalsAreGdbsLocalsAndArgs) {
    window_->update();
    ExpectLocalsAreGdbs();
}

// Auto mode lists, after the locals, the globals whose names the function's
// source text uses: gdb's file-scope variables named in _CalcPrimes' lines.
TEST_F(SymbolWindowsOnSim, AutoModeAddsTheGlobalsTheFunctionUses) {
    const ELF_SYM_HANDLE function = ELFW_GetFuncByAddr(stop_, true);
    ASSERT_NE(function, 0u);
    QFile source(QStringLiteral(DEMOFIRM_SOURCE));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const std::string text = source.readAll().toStdString();
    const size_t begin = text.find("_CalcPrimes(unsigned");
    const std::string body = text.substr(begin, text.find("\n}\n", begin) - begin);
    std::set<std::string> globals;
    std::regex variable("^\\d+:\\s+.*?[\\s*]+(\\w+)(\\[[^\\]]*\\])*;$");
    for (const std::string& l : SplitLines(Gdb({"info variables"}))) {
        std::smatch m;
        if (std::regex_search(l, m, variable) && std::regex_search(body, std::regex("\\b" + m[1].str() + "\\b")))
            globals.insert(m[1].str());
    }
    ASSERT_EQ(globals, (std::set<std::string>{"NumPrimes", "aIsPrime"}));

    locals_->Update(stop_, 1);
    QAction* autoMode = locals_->findChild<QAction*>(QStringLiteral("actionSymAutoMode"));
    ASSERT_NE(autoMode, nullptr);
    EXPECT_EQ(autoMode->shortcut(), QKeySequence(QStringLiteral("Shift+A")));
    autoMode->trigger();
    CSymbolsDataModel* model = locals_->Model();
    std::set<std::string> first, rest;
    const std::set<std::string> locals = {"NumItems", "i", "j"};
    for (int r = 0; r < model->rowCount(); ++r)
        (r < int(locals.size()) ? first : rest).insert(model->index(r, 0).data().toString().toStdString());
    EXPECT_EQ(first, locals) << "the locals first";
    EXPECT_EQ(rest, globals);
    EXPECT_EQ(Rows(model).at("NumPrimes"), Assignments(Gdb({"print NumPrimes"})).begin()->second);
    autoMode->trigger();
    EXPECT_EQ(model->rowCount(), int(locals.size())) << "off again: the locals alone";
}

TEST_F(SymbolWindowsOnSim, CallStackIsGdbsBacktraceAndDrivesLocals) {
    CCallStackWindow* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
    ASSERT_NE(stack, nullptr) << "the main window makes Call Stack";
    CCallStackDataModel* model = stack->Model();
    stack->Update(stop_, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() >= 3; }, 10000)) << model->rowCount();

    ExpectGdbsBacktrace(model);

    // Parameter values in the Function column: gdb's "NumItems=1000".
    SYSVAR_SetValue(SYSVAR_FindById(QStringLiteral("PREF_CALLSTACK_SHOW_PARAM_NAMES")), 1, false);
    SYSVAR_SetValue(SYSVAR_FindById(QStringLiteral("PREF_CALLSTACK_SHOW_PARAM_VALUES")), 1, false);
    model->UpdateParamTexts(false);
    // Values are shown grouped ("1 000" with a thin space): compared without the groups.
    EXPECT_EQ(model->GetFunctionText(0).remove(QChar(0x2008)), QStringLiteral("_CalcPrimes (NumItems=1000)"));
    SYSVAR_SetValue(SYSVAR_FindById(QStringLiteral("PREF_CALLSTACK_SHOW_PARAM_NAMES")), 0, false);
    SYSVAR_SetValue(SYSVAR_FindById(QStringLiteral("PREF_CALLSTACK_SHOW_PARAM_VALUES")), 0, false);

    // Selecting main's frame: the locals window shows main's locals with gdb's values there.
    stack->OnCallFrameSelected(1);
    const std::map<std::string, std::string> gdb = Assignments(Gdb({"frame 1", "info locals"}));
    const std::map<std::string, std::string> rows = Rows(locals_->Model());
    std::set<std::string> want, ours;
    for (const auto& [name, value] : gdb) want.insert(name);
    for (const auto& [name, value] : rows) ours.insert(name);
    EXPECT_EQ(ours, want);
    for (const auto& [name, value] : gdb)
        if (rows.count(name)) EXPECT_EQ(rows.at(name), value) << name;
    EXPECT_EQ(locals_->GetWindowTitle(), QStringLiteral("Local Data @ main()")) << "a caller's frame is named, with its type signature";
    // Set in the running program (its start-up over, as a person or a script sets it), the
    // preference renames the caller in the title at once.
    QSignalSpy started(window_, &CMainWindow::InitComplete);
    window_->show();
    ASSERT_TRUE(g_GuiInitComplete || started.wait());
    for (const int types : {0, 1}) {
        ASSERT_EQ(RunAction(ID_EDIT_PREFERENCE, QStringLiteral("PREF_SHOW_FUNC_TYPE_SIGNATURES"), types), 0);
        EXPECT_EQ(locals_->GetWindowTitle(), types ? QStringLiteral("Local Data @ main()") : QStringLiteral("Local Data @ main"));
    }

    // Back to the current frame: the title is the name alone.
    stack->OnCallFrameSelected(0);
    EXPECT_EQ(locals_->GetWindowTitle(), QStringLiteral("Local Data"));
}

}  // namespace

namespace {

// Show.CallGraph from the console reaches the main window's own Call Graph
// window, which expands from the root down to the function and selects it; its
// actions show the implementation and the call site through Show.Source.
// A depth limit set during the session holds at the next unwinding: one frame
// for the limit 1, the end row saying why, all of gdb's frames again for 50.
TEST_F(SymbolWindowsOnSim, ADepthLimitSetDuringTheSessionHoldsAtTheNextUnwinding) {
    CCallStackWindow* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
    ASSERT_NE(stack, nullptr);
    CCallStackDataModel* model = stack->Model();
    const auto unwind = [&](const char* limit) {
        EXPECT_EQ(RunAction(ID_EDIT_PREFERENCE, QStringLiteral("PREF_CALLSTACK_DEPTH_LIMIT"), QString::fromLatin1(limit)), 0);
        QSignalSpy done(CCallStack::GetInstance(), &CCallStack::UnwindComplete);
        stack->Clear();
        stack->Update(stop_, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty() && model->rowCount() == model->FrameCount() + 1; }, 10000));
    };
    unwind("1");
    EXPECT_EQ(model->FrameCount(), 1);
    EXPECT_EQ(model->index(model->rowCount() - 1, 0).data().toString(), QStringLiteral("Top of stack - depth limit reached"));
    unwind("50");
    ExpectGdbsBacktrace(model);
}

// Unwound from the call-frame information alone, the stack ends where gdb's
// does: demofirm's start-up code marks its return address undefined (the
// outermost frame), and the end row names that frame's PC.
TEST_F(SymbolWindowsOnSim, CallFrameInformationEndsTheStackAtTheOutermostFrame) {
    CCallStackWindow* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
    ASSERT_NE(stack, nullptr);
    CCallStackDataModel* model = stack->Model();
    ASSERT_EQ(RunAction(ID_EDIT_SYS_VAR, QStringLiteral("VAR_CALLSTACK_UNWIND_INFO_SRC"), QStringLiteral("DWARF information")), 0);
    QSignalSpy done(CCallStack::GetInstance(), &CCallStack::UnwindComplete);
    stack->Clear();
    stack->Update(stop_, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty() && model->rowCount() == model->FrameCount() + 1; }, 10000));
    ExpectGdbsBacktrace(model);
    const int last = model->FrameCount() - 1;
    ASSERT_GE(last, 0);
    EXPECT_EQ(model->GetFunctionText(last), QStringLiteral("_start"));
    const uint64_t pc = model->index(last, CCallStackDataModel::kColPc).data(ROLE_RAW_VALUE).toULongLong();
    EXPECT_EQ(model->index(model->rowCount() - 1, 0).data().toString().toStdString(),
              "Top of stack - no unwinding symbols at 0x" + QString::number(pc, 16).toUpper().toStdString());
    ASSERT_EQ(RunAction(ID_EDIT_SYS_VAR, QStringLiteral("VAR_CALLSTACK_UNWIND_INFO_SRC"), QStringLiteral("Automatic")), 0);
}

// Halted in the reset handler before it calls the C start-up, once at the
// first halt and once after a reset from the end of _CalcPrimes: the link
// register holds what QEMU's core holds there after its reset (no caller), so
// the stack is the handler's frame alone, as gdb's bt gives it (past the entry
// as well), by every source of unwinding rules.
class ResetHandlerOnSim : public SymbolWindowsOnSim, public ::testing::WithParamInterface<bool> {
protected:
    ResetHandlerOnSim() {
        if (!GetParam()) stopLine_ = "STM32F4xx_Startup.S:34";
    }
};

TEST_P(ResetHandlerOnSim, TheStackIsTheHandlersFrameAloneAsGdbsBacktrace) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    CCallStackWindow* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
    ASSERT_NE(stack, nullptr);
    CCallStackDataModel* model = stack->Model();
    if (GetParam()) {
        ASSERT_EQ(Run(Job(HT_RESET, RM_RESET_HALT)), 0);
        stop_ = dev_->ValidPC();
    }
    // gdb: "#0  reset_handler () at ...", "lr  0xffffffff  ...".
    const std::regex frameLine("^#\\d+ +(?:0x[0-9a-f]+ in )?([A-Za-z_]\\w*) "), lrLine("^lr +0x([0-9a-f]+)");
    std::vector<std::string> frames;
    std::string lr;
    for (const std::string& l : SplitLines(Gdb({"set backtrace past-main on", "set backtrace past-entry on", "bt", "info registers lr"}))) {
        std::smatch m;
        if (std::regex_search(l, m, frameLine)) frames.push_back(m[1].str());
        if (std::regex_search(l, m, lrLine)) lr = m[1].str();
    }
    // QEMU's core run from its reset to the same place in the handler.
    const uint64_t ours = stop_;
    stop_ = std::stoull(std::regex_replace(RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + program_, "-ex",
                                                    "info line STM32F4xx_Startup.S:34"}).out,
                                           std::regex("(?:.|\n)*starts at address 0x([0-9a-f]+)(?:.|\n)*"), "$1"),
                        nullptr, 16);
    std::string qemuLr;
    for (const std::string& l : SplitLines(GdbOnQemuTwin({"info registers lr"}))) {
        std::smatch m;
        if (std::regex_search(l, m, lrLine)) qemuLr = m[1].str();
    }
    stop_ = ours;
    EXPECT_EQ(lr, qemuLr);
    ASSERT_EQ(frames.size(), 1u);
    for (const char* source : {"Automatic", "DWARF information", "Instruction Analysis"}) {
        SCOPED_TRACE(source);
        ASSERT_EQ(RunAction(ID_EDIT_SYS_VAR, QStringLiteral("VAR_CALLSTACK_UNWIND_INFO_SRC"), QLatin1String(source)), 0);
        QSignalSpy done(CCallStack::GetInstance(), &CCallStack::UnwindComplete);
        stack->Clear();
        stack->Update(stop_, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty() && model->rowCount() == model->FrameCount() + 1; }, 10000));
        std::string rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c = 0; c < CCallStackDataModel::kColumnCount; ++c)
                rows += model->index(r, c).data().toString().toStdString() + " | ";
            rows += "\n";
        }
        ASSERT_EQ(model->FrameCount(), 1) << rows;
        // The handler's two names share its address: either is the frame's.
        EXPECT_EQ(model->GetFunctionText(0).toLower().toStdString(), frames[0]) << rows;
        EXPECT_EQ(model->index(0, CCallStackDataModel::kColPc).data(ROLE_RAW_VALUE).toULongLong(), stop_) << rows;
        EXPECT_TRUE(model->index(1, 0).data().toString().startsWith(QStringLiteral("Top of stack"))) << rows;
    }
    ASSERT_EQ(RunAction(ID_EDIT_SYS_VAR, QStringLiteral("VAR_CALLSTACK_UNWIND_INFO_SRC"), QStringLiteral("Automatic")), 0);
}
INSTANTIATE_TEST_SUITE_P(Halts, ResetHandlerOnSim, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "AfterAReset" : "AtTheFirstHalt"; });

TEST_F(SymbolWindowsOnSim, CallGraphFromTheConsole) {
    CCommandConsole* console = CCommandConsole::Instance();
    QStringList output;
    // The console outlives the test: the connection ends with the test's scope.
    QObject listening;
    QObject::connect(console, &CCommandConsole::Output, &listening, [&](const QString& text, int) { output << text; });
    auto* graph = dynamic_cast<CCallGraphWindow*>(window_->FindWindowByName(QStringLiteral("Call Graph")));
    ASSERT_NE(graph, nullptr) << "the main window makes the Call Graph window";
    console->ExecuteCommand(QStringLiteral("Show.CallGraph \"_CalcPrimes\""));
    ASSERT_FALSE(ActionFailed(ID_SHOW_CALL_GRAPH)) << GetActionFailureText(ID_SHOW_CALL_GRAPH).toStdString();
    const QModelIndex current = graph->ToSourceIndex(graph->GetView()->currentIndex());
    ASSERT_TRUE(current.isValid()) << output.join(u'\n').toStdString();
    // The names carry their type signatures (the preference's default).
    EXPECT_EQ(current.data().toString(), QStringLiteral("_CalcPrimes(unsigned int)"));
    EXPECT_EQ(current.parent().data().toString(), QStringLiteral("main()"));
    QModelIndex top = current;
    while (top.parent().isValid()) top = top.parent();
    EXPECT_TRUE(graph->Model()->NodeOf(top)->Info.GraphRow.root) << "the path starts at a root function";

    // Show Call Site and Show Implementation run Show.Source with places the
    // command reads back: the call in main and _CalcPrimes' own line, as gdb has them.
    graph->UpdateActions();
    ASSERT_TRUE(graph->FormAction(0)->isEnabled()) << "a row with a call site";
    const quint64 site = graph->Model()->NodeOf(current)->Info.CallSiteAddrs.value(0);
    auto gdbLine = [&](const std::string& where) {
        const std::string out = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf, "-ex", "info line " + where}).out;
        std::smatch m;
        EXPECT_TRUE(std::regex_search(out, m, std::regex("Line (\\d+) of \"[^\"]*demofirm.c\""))) << out;
        return m.empty() ? std::string() : m[1].str();
    };
    const std::string siteLine = gdbLine("*" + std::to_string(site)), implLine = gdbLine("_CalcPrimes");
    for (int which : {0, 1}) {
        output.clear();
        graph->FormAction(which)->trigger();
        const std::string line = (which == 0 ? siteLine : implLine);
        // "Show.Source ("demofirm.c:28:48")", the name or the path form.
        const QRegularExpression shown(QString::fromStdString("Show.Source \\(\"([^\"]*/)?demofirm\\.c:" + line + ":"));
        EXPECT_TRUE(output.join(u'\n').contains(shown)) << which << ": " << output.join(u'\n').toStdString();
    }

    // Group By Root Functions goes through Edit.Preference, as from the console.
    graph->FormAction(4)->setChecked(false);
    graph->OnActionViewModeTriggered();
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_CG_GROUP_BY_ROOT_FUNCS), 0u) << output.join(u'\n').toStdString();
    graph->FormAction(4)->setChecked(true);
    graph->OnActionViewModeTriggered();
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_CG_GROUP_BY_ROOT_FUNCS), 1u);
    console->ExecuteCommand(QStringLiteral("Show.CallGraph \"no_such_function\""));
    EXPECT_TRUE(ActionFailed(ID_SHOW_CALL_GRAPH));
}

}  // namespace

namespace {

// The refresh settings of a watch window from the console reach the main
// window's own Watched Data 1; halted on kelvo-sim, "refresh when halted"
// re-reads the checked rows (gdb's values) at every tick.
TEST_F(SymbolWindowsOnSim, WatchRefreshCommandsFromTheConsole) {
    CCommandConsole* console = CCommandConsole::Instance();
    QStringList output;
    // The console outlives the test: the connection ends with the test's scope.
    QObject listening;
    QObject::connect(console, &CCommandConsole::Output, &listening, [&](const QString& text, int) { output << text; });
    watch_->AddItem(QStringLiteral("NumPrimes"));
    console->ExecuteCommand(QStringLiteral("Edit.RefreshRate(\"Watched Data 1\", 5)"));
    EXPECT_EQ(watch_->GetRefreshRate(), 5) << output.join(u'\n').toStdString();
    console->ExecuteCommand(QStringLiteral("Edit.RefreshWhenHalted(\"Watched Data 1\", 1)"));
    EXPECT_TRUE(watch_->IsRefreshWhenHalted()) << output.join(u'\n').toStdString();
    EXPECT_TRUE(watch_->LiveTimer().isActive());
    const std::string gdb = Gdb({"print NumPrimes"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex("\\$1 = (\\d+)"))) << gdb;
    window_->show();
    watch_->GetDock()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch_->IsVisible(); }, 5000));
    watch_->OnLiveUpdateTimerTimeout();  // the kick
    EXPECT_EQ(watch_->LiveTimer().interval(), 200);
    watch_->WatchModel()->Symbols().at(0)->value.clear();
    console->ExecuteCommand(QStringLiteral("Window.Refresh \"Watched Data 1\""));
    bool ok = false;
    EXPECT_EQ(watch_->WatchModel()->Symbols().at(0)->ReadValue(&ok), std::stoull(m[1].str()));
    EXPECT_TRUE(ok);
    console->ExecuteCommand(QStringLiteral("Edit.RefreshWhenHalted(\"Watched Data 1\", 0)"));
    EXPECT_FALSE(watch_->IsRefreshWhenHalted());
}

}  // namespace

namespace {

// Without .debug_frame the unwinder works from instruction analysis alone:
// the frames are still gdb's (gdb reads the original file with its CFI).
TEST_F(SymbolWindowsOnSim, CallStackWithoutFrameInformationIsGdbsBacktrace) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJCOPY));
    TempDir dir;
    const std::string stripped = (dir / "demofirm_nocfi.elf").string();
    const ToolResult copy = RunTool({KELVO_PEER_ARM_OBJCOPY, "--remove-section=.debug_frame", kElf, stripped});
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    ASSERT_EQ(RunTool({KELVO_PEER_ARM_READELF, "-S", stripped}).out.find(".debug_frame"), std::string::npos);
    RULECACHE_Clear();
    ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(stripped)), 0);
    CCallStackWindow* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
    ASSERT_NE(stack, nullptr);
    CCallStackDataModel* model = stack->Model();
    stack->Clear();
    stack->Update(stop_, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() >= 3; }, 10000)) << model->rowCount();
    // The window fills its rows in steps (once seen with an outer frame named
    // differently from gdb's on a loaded machine): compare once they stay the same.
    QStringList last;
    QElapsedTimer unchanged;
    unchanged.start();
    (void)QTest::qWaitFor(
        [&] {
            QStringList now;
            for (int r = 0; r < model->rowCount(); ++r) now << model->GetFunctionText(r);
            if (now != last) unchanged.restart();
            last = now;
            return unchanged.elapsed() >= 500;
        },
        10000);
    ExpectGdbsBacktrace(model);
}

}  // namespace

namespace {

// The Display As entry of the watch window's own menu reaches the watched row
// through Edit.DisplayFormat: the value is then gdb's print/x.
TEST_F(SymbolWindowsOnSim, DisplayFormatFromTheMenuIsGdbsPrintHex) {
    watch_->AddItem(QStringLiteral("NumPrimes"));
    watch_->AddItem(QStringLiteral("aIsPrime[7]"));
    CWatchDataModel* model = watch_->WatchModel();
    watch_->GetView()->setCurrentIndex(watch_->ToViewIndex(model->index(0, 0)));
    watch_->Action("actionDisplayAsHex")->trigger();
    EXPECT_EQ(model->index(0, 0).data(ROLE_DISPLAY_FORMAT).toInt(), 16);
    EXPECT_EQ(model->index(1, 0).data(ROLE_DISPLAY_FORMAT).toInt(), 0) << "only the current row";
    const std::map<std::string, std::string> gdb = Assignments(Gdb({"print/x NumPrimes"}));
    ASSERT_EQ(gdb.size(), 1u);
    EXPECT_EQ(QString::fromStdString(Rows(model).at("NumPrimes")).toLower().toStdString(), gdb.begin()->second);
}

class WatchRowsOnSim : public SymbolWindowsOnSim {
protected:
    void SetUp() override {
        SymbolWindowsOnSim::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        for (const char* e : {"NumPrimes", "aIsPrime", "NumItems"}) watch_->AddItem(QString::fromLatin1(e));
        window_->show();
        watch_->GetDock()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch_->IsVisible(); }, 5000));
    }
    void TearDown() override {
        CDeviceTestAccess::SetMemZones(CDevice::GetInstance(), {});
        CDeviceTestAccess::SetCapability(CDevice::GetInstance(), 0, 0);
        SymbolWindowsOnSim::TearDown();
    }
    QModelIndex ViewRow(int row, const QModelIndex& parent = QModelIndex()) const {
        return watch_->ToViewIndex(watch_->WatchModel()->index(row, 0, parent));
    }
    // Drops mime data on a view row, as the window receives a drop.
    void DropOn(const QModelIndex& viewIndex, QMimeData* mime) {
        QTreeView* view = watch_->GetView();
        view->scrollTo(viewIndex);
        const QPoint at = view->viewport()->mapTo(watch_, view->visualRect(viewIndex).center());
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        watch_->OnDragDrop(&drop);
    }
    void DropText(const QModelIndex& viewIndex, const QString& text) {
        QMimeData mime;
        mime.setText(text);
        DropOn(viewIndex, &mime);
    }
    // A drag of a row of the window itself, dropped on another row.
    void DragRowOnto(const QModelIndex& from, const QModelIndex& to) {
        std::unique_ptr<QDrag> drag(watch_->CreateDrag(from));
        ASSERT_NE(drag, nullptr);
        DropOn(to, drag->mimeData());
    }
};

TEST_F(WatchRowsOnSim, MoveButtonsAndShortcuts) {
    QAction* up = watch_->MoveUpAction();
    QAction* down = watch_->MoveDownAction();
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(up->shortcut(), QKeySequence(QStringLiteral("Ctrl+Up")));
    EXPECT_EQ(down->shortcut(), QKeySequence(QStringLiteral("Ctrl+Down")));
    EXPECT_TRUE(watch_->GetToolBar()->actions().contains(up));
    struct Case {
        int current;
        QAction* action;
        QStringList order;
        int currentAfter;
    } const kCases[] = {
        {0, down, {"aIsPrime", "NumPrimes", "NumItems"}, 1},
        {1, down, {"aIsPrime", "NumItems", "NumPrimes"}, 2},
        {2, down, {"aIsPrime", "NumItems", "NumPrimes"}, 2},  // the last expression stays
        {3, up, {"aIsPrime", "NumItems", "NumPrimes"}, 3},    // the entry row does not move
        {0, up, {"aIsPrime", "NumItems", "NumPrimes"}, 0},    // nor the first upwards
        {2, up, {"aIsPrime", "NumPrimes", "NumItems"}, 1},
    };
    for (const Case& c : kCases) {
        watch_->GetView()->setCurrentIndex(ViewRow(c.current));
        c.action->trigger();
        EXPECT_EQ(watch_->Expressions(), c.order) << c.current;
        EXPECT_EQ(watch_->ToSourceIndex(watch_->GetView()->currentIndex()).row(), c.currentAfter) << c.current;
    }
    // The symbols moved with their expressions.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(watch_->WatchModel()->index(r, 0).data().toString(), watch_->Expressions()[r]);
}

TEST_F(WatchRowsOnSim, DragAndDrop) {
    CWatchDataModel* model = watch_->WatchModel();
    // Text from elsewhere: before the row it falls on, or at the end on the entry row.
    DropText(ViewRow(1), QStringLiteral("i"));
    EXPECT_EQ(watch_->Expressions(), (QStringList{"NumPrimes", "i", "aIsPrime", "NumItems"}));
    DropText(ViewRow(4), QStringLiteral("j"));
    EXPECT_EQ(watch_->Expressions(), (QStringList{"NumPrimes", "i", "aIsPrime", "NumItems", "j"}));
    // An own row: top-level row 1 dropped on row 3 lands at 2; row 4 on row 0 goes first.
    DragRowOnto(ViewRow(1), ViewRow(3));
    EXPECT_EQ(watch_->Expressions(), (QStringList{"NumPrimes", "aIsPrime", "i", "NumItems", "j"}));
    DragRowOnto(ViewRow(4), ViewRow(0));
    EXPECT_EQ(watch_->Expressions(), (QStringList{"j", "NumPrimes", "aIsPrime", "i", "NumItems"}));
    // A member row of an expression becomes an expression of its own before the target row.
    {
        // aIsPrime has more elements than the member limit: no element-count question here.
        Unattended::CScriptedCommandScope scripted;
        watch_->GetView()->expand(ViewRow(2));
    }
    const QModelIndex element = ViewRow(3, model->index(2, 0));
    ASSERT_EQ(element.data().toString(), QStringLiteral("[3]"));
    DragRowOnto(element, ViewRow(0));
    EXPECT_EQ(watch_->Expressions(), (QStringList{"aIsPrime[3]", "j", "NumPrimes", "aIsPrime", "i", "NumItems"}));
    // A dragged name is its expression: the dropped expression's value is gdb's.
    EXPECT_EQ(Rows(model).at("aIsPrime[3]").substr(0, 1), Assignments(Gdb({"print aIsPrime[3]"})).begin()->second.substr(0, 1));
    // Text dropped below the rows is added too; a drop without text adds nothing.
    QMimeData empty;
    DropOn(ViewRow(1), &empty);
    EXPECT_EQ(watch_->Expressions().size(), 6);
}

TEST_F(WatchRowsOnSim, MemoryZoneSubmenu) {
    CDevice* device = CDevice::GetInstance();
    CWatchDataModel* model = watch_->WatchModel();
    watch_->GetView()->setCurrentIndex(ViewRow(0));
    auto zoneMenu = [&](std::unique_ptr<QMenu>& menu) -> QMenu* {
        menu.reset(watch_->BuildContextMenu());
        for (QAction* a : menu->actions())
            if (a->menu() && a->menu()->title() == QStringLiteral("Memory &Zone")) return a->menu();
        return nullptr;
    };
    std::unique_ptr<QMenu> menu;
    // Without reads while running, or without zones, there is no submenu.
    CDeviceTestAccess::SetMemZones(device, {"Default", "AHB-AP"});
    CDeviceTestAccess::SetCapability(device, 0, 0);
    watch_->OnDeviceConfigParamChanged(0, 0);
    EXPECT_EQ(zoneMenu(menu), nullptr);
    CDeviceTestAccess::SetCapability(device, 0, 1);
    CDeviceTestAccess::SetMemZones(device, {});
    watch_->OnDeviceConfigParamChanged(0, 0);
    EXPECT_EQ(zoneMenu(menu), nullptr);
    CDeviceTestAccess::SetMemZones(device, {"Default", "AHB-AP"});
    QMenu* zones = zoneMenu(menu);
    ASSERT_NE(zones, nullptr);
    ASSERT_EQ(zones->actions().size(), 2);
    EXPECT_EQ(zones->actions()[0]->text(), QStringLiteral(" Default"));
    EXPECT_TRUE(zones->actions()[0]->isChecked()) << "an expression without a zone: the first";
    EXPECT_FALSE(zones->actions()[1]->isChecked());
    zones->actions()[1]->trigger();
    EXPECT_EQ(model->index(0, 0).data(ROLE_ITEM_TEXT).toString(), QStringLiteral("AHB-AP"));
    EXPECT_EQ(model->index(1, 0).data(ROLE_ITEM_TEXT).toString(), QString());
    zones = zoneMenu(menu);
    EXPECT_FALSE(zones->actions()[0]->isChecked());
    EXPECT_TRUE(zones->actions()[1]->isChecked());
    zones->actions()[0]->trigger();
    EXPECT_EQ(model->index(0, 0).data(ROLE_ITEM_TEXT).toString(), QString()) << "Default clears the zone";
}

// The context menus of Global Data and Local Data hold the main window's item commands.
TEST_F(SymbolWindowsOnSim, GlobalAndLocalContextMenus) {
    CGlobalsWindow* globals = dynamic_cast<CGlobalsWindow*>(window_->FindWindowByName(QStringLiteral("Global Data")));
    ASSERT_NE(globals, nullptr);
    globals->Init();
    ASSERT_GT(globals->Model()->rowCount(), 0);
    std::unique_ptr<QMenu> menu(globals->BuildContextMenu());
    EXPECT_EQ(MenuEntries(menu.get()), (QStringList{"Display &All As"})) << "no current row: the formats of all";
    globals->GetView()->setCurrentIndex(globals->ToViewIndex(globals->Model()->index(0, 0)));
    menu.reset(globals->BuildContextMenu());
    const QStringList entries = MenuEntries(menu.get());
    for (const char* name : {"actionBPSetWP", "actionBPEditDialogWP", "actionWatchAdd", "actionWatchQuick", "actionShowSource",
                             "actionShowData", "actionShowMemoryMap", "Displa&y As", "Display &All As"})
        EXPECT_TRUE(entries.contains(QString::fromLatin1(name))) << name << " in " << entries.join(u',').toStdString();
    EXPECT_LT(entries.indexOf("actionWatchQuick"), entries.indexOf("actionShowSource"));
    EXPECT_FALSE(entries.contains(QStringLiteral("actionSymShowMemberFuncs"))) << "demofirm is a C program";
    locals_->Update(stop_, 1);
    locals_->GetView()->setCurrentIndex(locals_->ToViewIndex(locals_->Model()->index(0, 0)));
    menu.reset(locals_->BuildContextMenu());
    const QStringList local = MenuEntries(menu.get());
    for (const char* name : {"actionBPSetWP", "actionWatchAdd", "actionWatchQuick", "actionShowData", "actionSymAutoMode"})
        EXPECT_TRUE(local.contains(QString::fromLatin1(name))) << name << " in " << local.join(u',').toStdString();
}

}  // namespace

namespace {

// The first Watch.Add of a session, typed into the console while the main
// window is up and no watch window has had the focus yet, is not dropped: it
// lands in Watched Data 1, which comes into view.
TEST(WatchWithoutProgram, FirstWatchAddOfTheSessionLands) {
    QStandardPaths::setTestModeEnabled(true);
    CMainWindow* window = CMainWindow::GetInstance();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* watch = dynamic_cast<CWatchWindow*>(window->MultiWindows(MW_WATCH).value(0));
    ASSERT_NE(watch, nullptr);
    CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Watch.Add \"counter\""));
    (void)QTest::qWaitFor([&] { return !watch->Expressions().isEmpty() && watch->IsOpen(); }, 10000);
    EXPECT_EQ(watch->Expressions(), QStringList{QStringLiteral("counter")});
    EXPECT_TRUE(watch->IsOpen());
    CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Watch.Add \"s.a[3]\""));
    (void)QTest::qWaitFor([&] { return watch->Expressions().size() >= 2; }, 10000);
    EXPECT_EQ(watch->Expressions(), (QStringList{"counter", "s.a[3]"}));
    CMainWindow::DeleteInstance();
}

// Expressions watched while no program is open, given display formats from the
// window's own menu (Edit.DisplayFormat finds the row): the rows take the
// formats, and the window paints them.
TEST(WatchWithoutProgram, DisplayFormatsOfExpressionsThatDoNotEvaluate) {
    QStandardPaths::setTestModeEnabled(true);
    CMainWindow* window = CMainWindow::GetInstance();
    auto* watch = dynamic_cast<CWatchWindow*>(window->MultiWindows(MW_WATCH).value(0));
    ASSERT_NE(watch, nullptr);
    CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Watch.Add \"counter\""));
    CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Watch.Add \"s.a[3]\""));
    ASSERT_EQ(watch->Expressions(), (QStringList{"counter", "s.a[3]"}));
    window->show();
    watch->GetDock()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CWatchDataModel* model = watch->WatchModel();
    for (const auto& [row, action, format] : {std::tuple{0, "actionDisplayAsHex", 16}, std::tuple{1, "actionDisplayAsBinary", 2},
                                              std::tuple{0, "actionDisplayAsChar", 8}, std::tuple{1, "actionDisplayAsDefault", 0}}) {
        watch->GetView()->setCurrentIndex(watch->ToViewIndex(model->index(row, 0)));
        watch->Action(action)->trigger();
        EXPECT_EQ(model->index(row, 0).data(ROLE_DISPLAY_FORMAT).toInt(), format) << action;
        EXPECT_FALSE(watch->grab().isNull());
        EXPECT_EQ(model->index(row, CSymbolsDataModel::kColValue).data().toString(), QString()) << "nothing to show";
    }
    CMainWindow::DeleteInstance();
}

}  // namespace

namespace {

// The same windows on a twin server: QEMU's netduinoplus2 runs demofirm to the
// same stop, gdb-multiarch a second client of QEMU's gdb stub.
class SymbolWindowsOnQemu : public SymbolWindowsOnSim {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
        SymbolWindowsOnSim::SetUp();
    }
    std::unique_ptr<BackgroundProcess> StartServer(uint16_t port) override {
        qemuTwin_ = true;
        return StartQemuNetduinoplus2(kElf, dir_ / "qemu", port);
    }
};

TEST_F(SymbolWindowsOnQemu, WatchedLocalGlobalAndCallStackValuesAreGdbs) {
    ExpectWatchedValuesAreGdbsPrint();
    ExpectLocalsAreGdbs();
    ExpectGlobalsAreGdbs();
    ExpectCallStackAndCallerLocalsAreGdbs();
}

}  // namespace

namespace {

// gdb's `info address` at the stop: 1 when the variable lives in a register
// there, 0 when in memory, -1 when neither (a constant, an entry value, a
// variable optimized out). For a location list, the range that holds the stop.
int GdbInRegister(const std::string& out, uint64_t pc) {
    const auto kind = [](const std::string& text) {
        if (text.find("a variable in $") != std::string::npos) return 1;
        if (text.find("DW_OP_fbreg") != std::string::npos || text.find("static storage") != std::string::npos ||
            text.find("at frame base") != std::string::npos)
            return 0;
        return -1;
    };
    if (out.find("multi-location") == std::string::npos) return kind(out);
    const std::regex range("Range 0x([0-9a-f]+)-0x([0-9a-f]+): (.*)$");
    const std::vector<std::string> lines = SplitLines(out);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_search(lines[i], m, range)) continue;
        if (std::stoull(m[1].str(), nullptr, 16) <= pc && pc < std::stoull(m[2].str(), nullptr, 16))
            return kind(m[3].str() + (i + 1 < lines.size() ? lines[i + 1] : std::string()));
    }
    return -1;
}

// A C++ program built at -O0 and -O2, halted in a member function (a leaf)
// called from a middle function, on kelvo-sim and on QEMU's netduinoplus2,
// gdb-multiarch a second client of the same server: Local Data of frames 0
// and 1, Watched Data of members, elements, pointers, bit-fields and casts,
// Global Data and Call Stack against gdb's info locals / info args, print,
// info variables and bt.
struct CppTwin {
    const char* name;
    const char* elf;
    bool qemu;
    const char* source = SENSORS_SOURCE;  ///< where the "halt here" line is
};

class SymbolWindowsOnCppProgram : public SymbolWindowsOnSim, public ::testing::WithParamInterface<CppTwin> {
protected:
    SymbolWindowsOnCppProgram() {
        program_ = GetParam().elf;
        stopLine_ = std::filesystem::path(GetParam().source).filename().string() + ":" + std::to_string(HaltLine());
    }
    static int HaltLine() {
        QFile source(QString::fromUtf8(GetParam().source));
        if (!source.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> lines = source.readAll().split('\n');
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains("halt here")) return i + 1;
        return 0;
    }
    void SetUp() override {
        if (GetParam().qemu) KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
        SymbolWindowsOnSim::SetUp();
    }
    std::unique_ptr<BackgroundProcess> StartServer(uint16_t port) override {
        qemuTwin_ = GetParam().qemu;
        if (GetParam().qemu) return StartQemuNetduinoplus2(program_, dir_ / "qemu", port);
        std::filesystem::create_directories(dir_ / "sim");
        return std::make_unique<BackgroundProcess>(
            std::vector<std::string>{KELVO_SIM_PATH, "--chip", "K66P144M180SF5RMV2", "--port", std::to_string(port),
                                     "--TelnetPort", std::to_string(FreeTcpPort()), program_},
            dir_ / "sim");
    }
    // Every top-level row read now: name → value as a number of the row's size
    // (no entry for a row whose value cannot be read).
    static std::map<std::string, uint64_t> RowNumbers(CSymbolsDataModel* model) {
        model->SetSynchronousData(1);
        std::map<std::string, uint64_t> rows;
        for (size_t r = 0; r < model->Symbols().size(); ++r) {
            const QModelIndex index = model->TopLevelIndex(int(r));
            model->ClearReadState(index);
            model->RequestItemData(index);
            const QVariant raw = model->index(int(r), CSymbolsDataModel::kColValue).data(ROLE_RAW_VALUE);
            const CSymbol* s = model->SymbolOf(index);
            if (raw.typeId() == QMetaType::LongLong || !s) continue;  // -1: not readable
            rows[model->index(int(r), 0).data().toString().toStdString()] = Masked(raw.toULongLong(), s);
        }
        model->SetSynchronousData(0);
        return rows;
    }
    static uint64_t Masked(uint64_t v, const CSymbol* s) {
        const unsigned bits = s->bitSize ? unsigned(s->bitSize) : unsigned(8 * s->size);
        return bits >= 64 ? v : v & ((1ull << bits) - 1);
    }
    // gdb's "0x20000000 <g_sensors>", "(Sensor *) 0x20000000 <g_sensors>", "-3", "100 'd'":
    // the leading number after a pointer's type; false for "<optimized out>".
    static bool GdbNumber(const std::string& text, uint64_t* value) {
        const size_t typeEnd = text.rfind(") ", text.find(" 0x"));
        const std::string number = text.starts_with("(") && typeEnd != std::string::npos ? text.substr(typeEnd + 2) : text;
        try {
            *value = uint64_t(std::stoll(number, nullptr, 0));
            return true;
        } catch (...) {
            return false;
        }
    }
    // Call Stack (at least `rows` rows) is gdb's bt; Local Data of frames 0 and 1 gdb's locals and args.
    void ExpectCallStackAndLocalsOfTwoFrames(int rows) {
        CCallStackWindow* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
        ASSERT_NE(stack, nullptr);
        CCallStackDataModel* model = stack->Model();
        stack->Update(stop_, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() >= rows; }, 20000)) << model->rowCount();
        ExpectGdbsBacktrace(model);
        locals_->Update(stop_, 1);
        ExpectLocalsOfFrame(0);
        stack->OnCallFrameSelected(1);
        ExpectLocalsOfFrame(1);
        stack->OnCallFrameSelected(0);
    }
    // The window's value texts: "3", "100 'd'", "0x2000 0000" (grouped in fours) and
    // a pointer to a symbol as "g_sensors (0x2000 0000)".
    static bool ShownNumber(const std::string& text, uint64_t* value) {
        std::string number = text;
        if (const size_t open = text.find(" (0x"); open != std::string::npos && text.ends_with(")"))
            number = text.substr(open + 2, text.size() - open - 3);
        // The digit groups are separated by a blank of the font's choice.
        if (number.starts_with("0x"))
            number = "0x" + std::regex_replace(number.substr(2), std::regex("[^0-9A-Fa-f]+"), "");
        return GdbNumber(number, value);
    }
    // "a=1, p=0x20000000 <g_sensors>" → name → value text (values hold no ", " here).
    static std::vector<std::pair<std::string, std::string>> ParamList(const std::string& text) {
        std::vector<std::pair<std::string, std::string>> params;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(", ", start);
            if (end == std::string::npos) end = text.size();
            const std::string one = text.substr(start, end - start);
            const size_t eq = one.find('=');
            if (eq != std::string::npos) params.emplace_back(one.substr(0, eq), one.substr(eq + 1));
            start = end + 2;
        }
        return params;
    }
    // The parameter list of every Call Stack row, names and values on, is gdb's
    // in its `bt full`: every parameter by name, and where gdb shows a value,
    // the same number (read in that frame, not in the current one).
    void ExpectCallStackParametersAreGdbs(int rows) {
        SYSVAR_SetValue(SYSVAR_GetById(PREF_PREFIX_FUNC_CLASS_NAMES), 1, false);
        CCallStackWindow* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
        ASSERT_NE(stack, nullptr);
        CCallStackDataModel* model = stack->Model();
        window_->show();
        stack->GetDock()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        QSignalSpy unwound(CCallStack::GetInstance(), &CCallStack::UnwindComplete);
        stack->Update(stop_, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return unwound.count() > 0 && model->rowCount() >= rows; }, 20000))
            << model->rowCount();
        QTest::qWait(100);
        // Names and values on, as from the window's menu (types stay off).
        for (const char* name : {"actionCallstackShowParamNames", "actionCallstackShowParamValues"}) {
            QAction* action = stack->findChild<QAction*>(QString::fromLatin1(name));
            ASSERT_NE(action, nullptr) << name;
            if (!action->isChecked()) action->trigger();
            EXPECT_TRUE(action->isChecked()) << name;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->GetFunctionText(0).contains(QLatin1Char('=')); }, 10000))
            << model->GetFunctionText(0).toStdString() << " names " << SYSVAR_GetValueU64(PREF_CALLSTACK_SHOW_PARAM_NAMES)
            << " values " << SYSVAR_GetValueU64(PREF_CALLSTACK_SHOW_PARAM_VALUES) << " frames " << model->FrameCount();
        // "#1  0x080001b4 in Collect (sensor=0x20000000 <g_sensors>, rounds=3) at ...".
        struct GdbFrame {
            std::string function, params;
        };
        std::vector<GdbFrame> bt;
        // A long frame line has its "at file:line" on the next line.
        const std::regex frame("^#(\\d+)\\s+(?:0x[0-9a-f]+ in )?(\\S+) \\((.*)\\)(?: at .*)?$");
        for (const std::string& l : SplitLines(Gdb({"bt full"}))) {
            std::smatch m;
            if (std::regex_search(l, m, frame)) bt.push_back({m[2].str(), m[3].str()});
        }
        ASSERT_GE(bt.size(), 2u) << Gdb({"bt full"});
        ASSERT_GE(model->FrameCount(), int(bt.size()));
        int compared = 0;
        for (size_t i = 0; i < bt.size(); ++i) {
            const std::string shown = model->index(int(i), CCallStackDataModel::kColFunction).data().toString().toStdString();
            SCOPED_TRACE("frame " + std::to_string(i) + ": " + shown + " | gdb: " + bt[i].function + " (" + bt[i].params + ")");
            const auto theirs = ParamList(bt[i].params);
            // A frame the core-support plug-in unwound is named without parameters.
            if (CCallStack::GetFrame(nullptr, int(i), 0).pluginUnwound) {
                EXPECT_EQ(shown, bt[i].function);
                continue;
            }
            if (theirs.empty()) {
                EXPECT_TRUE(shown == bt[i].function + " (void)" || shown == bt[i].function) << "no parameters";
                continue;
            }
            const std::string head = bt[i].function + " (";
            ASSERT_TRUE(shown.starts_with(head) && shown.ends_with(")"));
            const auto ours = ParamList(shown.substr(head.size(), shown.size() - head.size() - 1));
            ASSERT_EQ(ours.size(), theirs.size());
            for (size_t k = 0; k < theirs.size(); ++k) {
                EXPECT_EQ(ours[k].first, theirs[k].first);
                // gdb's "x@entry=3" (the value on entry, when it is the one now) is the value.
                std::string text = theirs[k].second;
                if (const size_t at = text.find("@entry="); at != std::string::npos) text = text.substr(at + 7);
                uint64_t want = 0, got = 0;
                if (!GdbNumber(text, &want)) continue;  // <optimized out>: gdb shows no value to compare
                ASSERT_TRUE(ShownNumber(ours[k].second, &got)) << ours[k].first << " = " << ours[k].second;
                const unsigned bits = 8 * unsigned(sizeof(int));
                EXPECT_EQ(got & ((1ull << bits) - 1), want & ((1ull << bits) - 1)) << ours[k].first;
                ++compared;
            }
        }
        EXPECT_GE(compared, 2) << "values of more than one frame were compared";
    }
    // Watch.Add of each local and parameter of the stopped frame: every one is
    // watched, and the warning "cannot be watched: ... register variables" comes
    // exactly for those gdb's `info address` places in a register at the stop.
    void ExpectRegisterVariablesWarnedWhereGdbPlacesThem(int minCompared, int minInRegisters) {
        CCommandConsole* console = CCommandConsole::Instance();
        const CConsoleWindow* log = CConsoleWindow::Instance();
        ASSERT_NE(log, nullptr);
        std::map<std::string, std::string> frame = Assignments(Gdb({"info locals", "info args"}));
        ASSERT_FALSE(frame.empty());
        int inRegisters = 0, compared = 0;
        std::string gdbSaid;
        for (const auto& [name, value] : frame) {
            SCOPED_TRACE(name);
            const std::string address = Gdb({"info address " + name});
            gdbSaid += address;
            const int where = GdbInRegister(address, stop_);
            const QString warning = QStringLiteral("Expression \"%1\" cannot be watched: the expression contains register variables")
                                        .arg(QString::fromStdString(name));
            const qsizetype before = watch_->Expressions().size();
            console->ExecuteCommand(QStringLiteral("Watch.Add(\"%1\")").arg(QString::fromStdString(name)));
            EXPECT_EQ(watch_->Expressions().size(), before + 1) << "watched all the same";
            if (where < 0) continue;
            EXPECT_EQ(log->GetText().contains(warning), where == 1) << log->GetText().toStdString();
            inRegisters += where;
            ++compared;
        }
        EXPECT_GE(compared, minCompared) << gdbSaid;
        EXPECT_GE(inRegisters, minInRegisters) << gdbSaid;
    }
    // The rows of Local Data in the selected frame are gdb's locals and args of that frame.
    void ExpectLocalsOfFrame(int frame) {
        const std::map<std::string, std::string> gdb =
            Assignments(Gdb({"frame " + std::to_string(frame), "info locals", "info args"}));
        const std::map<std::string, uint64_t> rows = RowNumbers(locals_->Model());
        std::set<std::string> want, ours;
        for (const auto& [name, value] : gdb) want.insert(name);
        for (size_t r = 0; r < locals_->Model()->Symbols().size(); ++r)
            ours.insert(locals_->Model()->index(int(r), 0).data().toString().toStdString());
        EXPECT_EQ(ours, want) << "frame " << frame;
        for (const auto& [name, text] : gdb) {
            uint64_t number = 0;
            if (!GdbNumber(text, &number)) {
                EXPECT_FALSE(rows.count(name)) << name << " is " << text << " for gdb";
                continue;
            }
            ASSERT_TRUE(rows.count(name)) << name << " = " << text << " in frame " << frame;
            const CSymbol* s = nullptr;
            for (const auto& sym : locals_->Model()->Symbols())
                if (sym->GetName().toStdString() == name) s = sym.get();
            EXPECT_EQ(rows.at(name), Masked(number, s)) << name << " in frame " << frame << ", gdb: " << text;
        }
    }
};

// Inside a member function a plain name may be a member of the object: the
// name is tried as "this->name", whose member name is not tried once more
// (a name that is nothing at all once recursed until the stack overflowed).
TEST_P(SymbolWindowsOnCppProgram, MembersByPlainNameInAMethodAreGdbs) {
    const char* const kExpressions[] = {"samples[1]", "samples[3] + 1", "id"};
    std::vector<std::string> prints;
    for (const char* e : kExpressions) {
        watch_->AddItem(QString::fromLatin1(e));
        prints.push_back(std::string("print ") + e);
    }
    watch_->AddItem(QStringLiteral("no_such_name"));
    std::vector<std::string> values;
    std::regex value("^\\$\\d+ = (.*)$");
    for (const std::string& l : SplitLines(Gdb(prints))) {
        std::smatch m;
        if (std::regex_search(l, m, value)) values.push_back(m[1].str());
    }
    ASSERT_EQ(values.size(), std::size(kExpressions));
    const std::map<std::string, uint64_t> rows = RowNumbers(watch_->Model());
    for (size_t i = 0; i < std::size(kExpressions); ++i) {
        uint64_t number = 0;
        ASSERT_TRUE(GdbNumber(values[i], &number)) << values[i];
        ASSERT_TRUE(rows.count(kExpressions[i])) << kExpressions[i];
        EXPECT_EQ(rows.at(kExpressions[i]), Masked(number, watch_->Model()->Symbols()[i].get())) << kExpressions[i];
    }
    EXPECT_FALSE(rows.count("no_such_name"));
}

// Two differences from gdb are the evaluator's and the list's own rules: integer
// arithmetic is done and typed in 64 bits ("long long", gdb promotes to int), and
// Global Data leaves out variables at address 0, where the linker puts the debug
// information of data it removed (gdb lists them; here the vector table).
TEST_P(SymbolWindowsOnCppProgram, LocalsWatchGlobalsAndCallStackAreGdbs) {
    // gdb names a member function with its class: so does the window with this preference.
    SYSVAR_SetValue(SYSVAR_GetById(PREF_PREFIX_FUNC_CLASS_NAMES), 1, false);
    // Call Stack: gdb's bt, the member function named with its class; Local Data of the leaf and its caller.
    ExpectCallStackAndLocalsOfTwoFrames(3);

    // Watched Data: members, elements, pointers, bit-fields and casts as gdb prints them.
    const char* const kExpressions[] = {"g_sensors[1].flags.level", "g_sensors[1].flags.mode", "g_sensors[0].flags.level",
                                        "g_sensors[0].samples[3]",  "g_sensors[1].samples[2]", "g_sensors[0].peer->id",
                                        "g_sensors[1].peer",        "(unsigned char)g_sensors[1].samples[0]",
                                        "(short)g_sensors[0].id",   "weight * 2 + sum",       "this->samples[1]"};
    std::vector<std::string> prints;
    for (const char* e : kExpressions) {
        watch_->AddItem(QString::fromLatin1(e));
        prints.push_back(std::string("print ") + e);
    }
    std::vector<std::string> gdb;
    std::regex value("^\\$\\d+ = (.*)$");
    for (const std::string& l : SplitLines(Gdb(prints))) {
        std::smatch m;
        if (std::regex_search(l, m, value)) gdb.push_back(m[1].str());
    }
    ASSERT_EQ(gdb.size(), std::size(kExpressions));
    const std::map<std::string, uint64_t> rows = RowNumbers(watch_->Model());
    for (size_t i = 0; i < std::size(kExpressions); ++i) {
        uint64_t number = 0;
        ASSERT_TRUE(GdbNumber(gdb[i], &number)) << gdb[i];
        ASSERT_TRUE(rows.count(kExpressions[i])) << kExpressions[i];
        EXPECT_EQ(rows.at(kExpressions[i]), Masked(number, watch_->Model()->Symbols()[i].get())) << kExpressions[i] << ", gdb: " << gdb[i];
    }
    // whatis: the type texts.
    std::vector<std::string> whatis;
    std::vector<std::string> commands;
    for (const char* e : kExpressions) commands.push_back(std::string("whatis ") + e);
    std::regex type("^type = (.*)$");
    for (const std::string& l : SplitLines(Gdb(commands))) {
        std::smatch m;
        if (std::regex_search(l, m, type)) whatis.push_back(m[1].str());
    }
    ASSERT_EQ(whatis.size(), std::size(kExpressions));
    for (size_t i = 0; i < std::size(kExpressions); ++i) {
        std::string ours = watch_->Model()->index(int(i), CSymbolsDataModel::kColType).data().toString().toStdString();
        ours.erase(std::remove(ours.begin(), ours.end(), ' '), ours.end());
        std::string theirs = whatis[i];
        theirs.erase(std::remove(theirs.begin(), theirs.end(), ' '), theirs.end());
        // Ours names the class keyword and a bit-field's bits ("int[7:5]"), gdb neither.
        ours = std::regex_replace(ours, std::regex("^(class|struct|union)"), "");
        if (watch_->Model()->Symbols()[i]->bitSize) ours = ours.substr(0, ours.find('['));
        EXPECT_EQ(ours.substr(0, ours.find(':')), theirs) << kExpressions[i];
    }

    // Global Data: gdb's variables of file scope, the scalar one with gdb's value.
    CGlobalsWindow* globals = ShownGlobalData();
    ASSERT_NE(globals, nullptr);
    std::set<std::string> ours, theirs;
    for (size_t r = 0; r < globals->Model()->Symbols().size(); ++r)
        ours.insert(globals->Model()->index(int(r), 0).data().toString().toStdString());
    std::regex variable("^\\d+:\\s+.*?[\\s*]+(\\w+)(\\[[^\\]]*\\])*;$");
    for (const std::string& l : SplitLines(Gdb({"info variables"}))) {
        std::smatch m;
        if (std::regex_search(l, m, variable)) theirs.insert(m[1].str());
    }
    std::set<std::string> atZero;
    for (const std::string& name : theirs) {
        uint64_t address = ~0ull;
        const std::map<std::string, std::string> where = Assignments(Gdb({"print &" + name}));
        if (!where.empty() && GdbNumber(where.begin()->second, &address) && address == 0) atZero.insert(name);
    }
    EXPECT_EQ(atZero, (std::set<std::string>{"VectorTable"}));
    for (const std::string& name : atZero) theirs.erase(name);
    EXPECT_EQ(ours, theirs);
    uint64_t sink = 0;
    ASSERT_TRUE(GdbNumber(Assignments(Gdb({"print g_sink"})).begin()->second, &sink));
    EXPECT_EQ(RowNumbers(globals->Model()).at("g_sink"), sink);
}

// Every frame's parameters in the Call Stack read in that frame: gdb's bt full.
TEST_P(SymbolWindowsOnCppProgram, CallStackParametersOfEveryFrameAreGdbs) { ExpectCallStackParametersAreGdbs(3); }

// gdb's ptype of a class, structure or union: member name → "public",
// "protected" or "private", under the labels gdb prints, else the default of
// the kind of type (a class's members are private, the others' public).
std::map<std::string, std::string> GdbMemberAccess(const std::string& ptype) {
    std::map<std::string, std::string> members;
    std::string access;
    const std::regex head("^type = (class|struct|union) ");
    const std::regex label("^\\s*(public|protected|private):\\s*$");
    const std::regex member("^\\s+[^()]*?(\\w+)(\\[\\d+\\])*( : \\d+)?;$");
    for (const std::string& l : SplitLines(ptype)) {
        std::smatch m;
        if (std::regex_search(l, m, head))
            access = m[1].str() == "class" ? "private" : "public";
        else if (std::regex_search(l, m, label))
            access = m[1].str();
        else if (std::regex_search(l, m, member))
            members[m[1].str()] = access;
    }
    return members;
}

// The Access column of a C++ program is in view, and every member's text is
// gdb's: the accessibility the debug information names, else the default of
// its class (private) or structure (public). The rows are opened with the
// Right key, as a user does; a variable outside any class has no access.
TEST_P(SymbolWindowsOnCppProgram, AccessOfMembersIsGdbs) {
    window_->show();
    watch_->GetDock()->show();
    watch_->GetDock()->raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    const char* const kExpressions[] = {"g_gauge", "g_span", "g_sensors[0]", "g_sensors[1].flags"};
    for (const char* e : kExpressions) watch_->AddItem(QString::fromLatin1(e));
    QTreeView* view = watch_->GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->header()->isSectionHidden(CSymbolsDataModel::kColAccess));
    EXPECT_EQ(view->model()->headerData(CSymbolsDataModel::kColAccess, Qt::Horizontal).toString(), QStringLiteral("Access"));
    int compared = 0;
    std::set<std::string> seen;
    for (int i = 0; i < int(std::size(kExpressions)); ++i) {
        const std::string expression = kExpressions[i];
        SCOPED_TRACE(expression);
        const std::map<std::string, std::string> gdb = GdbMemberAccess(Gdb({"ptype " + expression}));
        ASSERT_FALSE(gdb.empty());
        const QModelIndex row = view->model()->index(i, 0);
        ASSERT_EQ(row.data().toString().toStdString(), expression);
        // A variable or an element has no access; a member its own, as gdb shows it in its class.
        const size_t dot = expression.rfind('.');
        const std::string own =
            dot == std::string::npos ? std::string() : GdbMemberAccess(Gdb({"ptype " + expression.substr(0, dot)}))[expression.substr(dot + 1)];
        EXPECT_EQ(row.siblingAtColumn(CSymbolsDataModel::kColAccess).data().toString().toStdString(), own);
        view->setFocus();
        view->setCurrentIndex(row);
        QTest::keyClick(view->viewport(), Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isExpanded(row); }, 5000));
        std::map<std::string, std::string> ours;
        for (int c = 0; c < view->model()->rowCount(row); ++c) {
            const QModelIndex child = view->model()->index(c, 0, row);
            ours[child.data().toString().toStdString()] =
                child.siblingAtColumn(CSymbolsDataModel::kColAccess).data().toString().toStdString();
        }
        for (const auto& [name, access] : gdb) {
            ASSERT_TRUE(ours.count(name)) << name;
            EXPECT_EQ(ours.at(name), access) << name;
            seen.insert(access);
            ++compared;
        }
    }
    EXPECT_GE(compared, 10);
    EXPECT_EQ(seen, (std::set<std::string>{"private", "protected", "public"})) << "every kind was compared";
}

// Watch.Add from the console: a name two program symbols share is kept under
// the scope of the one it names (the window's own Scope text and "::" in
// front), with gdb's value; a name only one symbol has, and one already
// scoped, stay as typed. A variable that lives in a register at the stop is
// still watched, after the warning "cannot be watched: ... register
// variables", exactly where gdb says it is in a register.
TEST_P(SymbolWindowsOnCppProgram, SharedNamesScopedAndRegisterVariablesWarned) {
    CCommandConsole* console = CCommandConsole::Instance();
    const CConsoleWindow* log = CConsoleWindow::Instance();
    ASSERT_NE(log, nullptr);
    struct Case {
        const char* typed;
        bool scoped;
    };
    const Case kCases[] = {{"g_level", true}, {"calib::g_level", false}, {"g_sink", false}};
    for (const Case& c : kCases) console->ExecuteCommand(QStringLiteral("Watch.Add(\"%1\")").arg(QLatin1String(c.typed)));
    const QStringList kept = watch_->Expressions();
    ASSERT_EQ(kept.size(), qsizetype(std::size(kCases))) << kept.join(u'|').toStdString();
    const std::map<std::string, uint64_t> rows = RowNumbers(watch_->Model());
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromLatin1(c.typed);
        if (c.scoped) {
            const QString scope = watch_->Model()->index(int(i), CSymbolsDataModel::kColScope).data().toString();
            EXPECT_FALSE(scope.isEmpty());
            EXPECT_EQ(kept[i], scope + QStringLiteral("::") + typed);
        } else {
            EXPECT_EQ(kept[i], typed);
        }
        uint64_t want = 0;
        const std::map<std::string, std::string> gdb = Assignments(Gdb({std::string("print ") + c.typed}));
        ASSERT_FALSE(gdb.empty());
        ASSERT_TRUE(GdbNumber(gdb.begin()->second, &want)) << gdb.begin()->second;
        ASSERT_TRUE(rows.count(kept[i].toStdString())) << kept[i].toStdString();
        EXPECT_EQ(rows.at(kept[i].toStdString()), Masked(want, watch_->Model()->Symbols()[i].get()));
    }

    // At -O2 nothing of this frame is a plain register variable at the stop (gdb: entry values, expressions).
    ExpectRegisterVariablesWarnedWhereGdbPlacesThem(std::string(GetParam().name).starts_with("O0") ? 2 : 0, 0);
}

INSTANTIATE_TEST_SUITE_P(CppTwins, SymbolWindowsOnCppProgram,
                         ::testing::Values(CppTwin{"O0_sim", SENSORS_O0_ELF, false}, CppTwin{"O2_sim", SENSORS_O2_ELF, false},
                                           CppTwin{"O0_qemu", SENSORS_O0_ELF, true}, CppTwin{"O2_qemu", SENSORS_O2_ELF, true}),
                         [](const ::testing::TestParamInfo<CppTwin>& info) { return std::string(info.param.name); });

// The C program of the unwinder's tests, 20 frames deep at its leaf: Call Stack
// is gdb's bt, Local Data of the leaf and of its caller gdb's locals and args
// (at -O2 a value gdb has optimized out is not readable here either).
class SymbolWindowsOnCProgram : public SymbolWindowsOnCppProgram {};

TEST_P(SymbolWindowsOnCProgram, CallStackAndLocalsOfLeafAndCallerAreGdbs) { ExpectCallStackAndLocalsOfTwoFrames(20); }

// The optimized C program keeps variables in registers at its leaf.
TEST_P(SymbolWindowsOnCProgram, RegisterVariablesWarnedWhereGdbPlacesThem) {
    const bool optimized = std::string(GetParam().name).starts_with("O2");
    ExpectRegisterVariablesWarnedWhereGdbPlacesThem(1, optimized ? 1 : 0);
}
TEST_P(SymbolWindowsOnCProgram, CallStackParametersOfEveryFrameAreGdbs) { ExpectCallStackParametersAreGdbs(20); }

// A row of Local Data waits only for a read the data manager holds: one it
// refuses at once (at -O2 the leaf's b, a register of the caller's frame) ends
// at once as a failed read. Left asked for, the window counted as updating
// until its watchdog gave up (each export and wait for the windows took 2 s).
TEST_P(SymbolWindowsOnCProgram, ARowWaitsOnlyForAReadTheDataManagerHolds) {
    locals_->Update(stop_, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !locals_->IsUpdating(); }, 20000));
    CSymbolsDataModel* model = locals_->Model();
    CDeviceDataManager* manager = CDeviceDataManager::GetInstance();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex row = model->index(r, 0);
        const CSymbol* symbol = model->SymbolOf(row);
        if (!symbol) continue;
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->PendingRequestCount() == 0; }, 20000));
        model->ClearReadState(row);
        model->RequestItemData(row);
        if (row.data(ROLE_READ_STATE).toInt() == READ_STATE_REQUESTED)
            EXPECT_GT(manager->PendingRequestCount(), 0) << symbol->GetName().toStdString() << " waits for nothing";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !locals_->IsUpdating(); }, 20000));
}

INSTANTIATE_TEST_SUITE_P(CTwins, SymbolWindowsOnCProgram,
                         ::testing::Values(CppTwin{"O0_sim", FRAMES_O0_ELF, false, FRAMES_SOURCE},
                                           CppTwin{"O2_sim", FRAMES_O2_ELF, false, FRAMES_SOURCE},
                                           CppTwin{"O0_qemu", FRAMES_O0_ELF, true, FRAMES_SOURCE},
                                           CppTwin{"O2_qemu", FRAMES_O2_ELF, true, FRAMES_SOURCE}),
                         [](const ::testing::TestParamInfo<CppTwin>& info) { return std::string(info.param.name); });

}  // namespace
