// The Watched Data and Local Data windows that the main window makes, on
// demofirm halted at the end of _CalcPrimes on kelvo-sim, with gdb-multiarch
// attached to the same server as a second client: every watched value equals
// gdb's `print`, the locals are gdb's `info locals` and `info args` with the
// same values, values also arrive through the asynchronous read path, and an
// edited value reads back through gdb.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <map>
#include <regex>
#include <set>

#include "call_graph_window.h"
#include "callstack_window.h"
#include "app_log.h"
#include "command_console.h"
#include "core_plugin.h"
#include "action_invocation.h"
#include "quick_watch_dialog.h"
#include "input_dialog.h"
#include "unattended_gate.h"
#include "globals_window.h"
#include "debug_windows.h"
#include "inst_reg_rules.h"
#include "device_data_manager.h"
#include "locals_window.h"
#include "native_plugin_gate.h"
#include "sim_session.h"
#include "symbol.h"
#include "symbol_services.h"
#include "tree_view.h"
#include "sysvar.h"
#include "watch_window.h"

using namespace kelvo::test;

namespace {

std::vector<std::string> g_errors;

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
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kElf)), 0);

        // The end of _CalcPrimes: every local and NumPrimes are final there.
        const ToolResult line = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf, "-ex", "info line demofirm.c:51"});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line.out, m, std::regex("starts at address 0x([0-9a-f]+) <_CalcPrimes"))) << line.out;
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

    // gdb-multiarch as a second client of the same server; it leaves without detaching.
    std::string Gdb(const std::vector<std::string>& commands) {
        std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                         "file " + kElf, "-ex", "target remote 127.0.0.1:" + std::to_string(port_)};
        for (const auto& c : commands) argv.insert(argv.end(), {"-ex", c});
        argv.insert(argv.end(), {"-ex", "disconnect"});
        const ToolResult r = RunTool(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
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

    uint64_t stop_ = 0;
    CWatchWindow* watch_ = nullptr;
    CLocalsWindow* locals_ = nullptr;
};

TEST_F(SymbolWindowsOnSim, WatchedValuesAreGdbsPrint) {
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
    QObject::connect(console, &CCommandConsole::Output, [&](const QString& text, int) { output << text; });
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
    console->ExecuteCommand(QStringLiteral("Window.Clear \"Watched Data 1\""));
    EXPECT_TRUE(watch_->Expressions().isEmpty());
}

TEST_F(SymbolWindowsOnSim, GlobalDataIsGdbsVariablesWithTheirValues) {
    CGlobalsWindow* globals = dynamic_cast<CGlobalsWindow*>(window_->FindWindowByName(QStringLiteral("Global Data")));
    ASSERT_NE(globals, nullptr) << "the main window makes Global Data";
    const std::map<std::string, std::string> rows = Rows(globals->Model());
    ASSERT_EQ(rows.size(), 2u) << "demofirm's two globals";
    EXPECT_EQ(rows.at("NumPrimes"), Assignments(Gdb({"print NumPrimes"})).begin()->second);
    EXPECT_TRUE(rows.count("aIsPrime"));
}

// Expanding aIsPrime (1000 elements, above the limit of 512) asks how many to
// show: answered 100 by a person, the view shows 100; rejected, the row stays
// collapsed; from a script nothing is asked and the limit stays.
TEST_F(SymbolWindowsOnSim, ElementCountQuestion) {
    window_->show();
    watch_->GetDock()->show();
    watch_->AddItem(QStringLiteral("aIsPrime"));
    CTreeView* view = watch_->GetView();
    const QModelIndex array = watch_->ToViewIndex(watch_->WatchModel()->index(0, 0));
    auto answer = [](const QString& text, bool accept) {
        QTimer::singleShot(200, [text, accept] {
            auto* dialog = qobject_cast<CInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << "the question is open";
            EXPECT_EQ(dialog->LineEdit()->text(), QStringLiteral("1000"));
            dialog->LineEdit()->setText(text);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
    };
    SYSVAR_SetValue(SYSVAR_FindById(QStringLiteral("PREF_MAX_SYMBOL_MEMBERS")), 512, false);
    answer(QStringLiteral("5"), false);
    view->expand(array);
    EXPECT_FALSE(view->isExpanded(array)) << "rejected: stays collapsed";
    {
        Unattended::CScriptedCommandScope scripted;
        view->expand(array);
    }
    EXPECT_TRUE(view->isExpanded(array)) << "from a script: expanded without a question";
    EXPECT_EQ(view->model()->rowCount(array), 512);
    view->collapse(array);
    answer(QStringLiteral("100"), true);
    view->expand(array);
    EXPECT_TRUE(view->isExpanded(array));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(array) == 100; }, 5000)) << view->model()->rowCount(array);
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
        model->SetSynchronousData(1);
        model->RequestItemData(model->index(0, 0));
        model->SetSynchronousData(0);
        seen = model->index(0, CSymbolsDataModel::kColName).data().toString() + u'=' +
               model->index(0, CSymbolsDataModel::kColValue).data(ROLE_EXPORT_TEXT).toString();
        dialog->accept();
    });
    RunAction(289, QStringLiteral("NumPrimes"));
    EXPECT_EQ(seen, QStringLiteral("NumPrimes=168"));
    {
        Unattended::CScriptedCommandScope scripted;
        RunAction(289, QStringLiteral("NumPrimes"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(SymbolWindowsOnSim, LocalsAreGdbsLocalsAndArgs) {
    window_->update();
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

TEST_F(SymbolWindowsOnSim, CallStackIsGdbsBacktraceAndDrivesLocals) {
    CCallStackWindow* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
    ASSERT_NE(stack, nullptr) << "the main window makes Call Stack";
    CCallStackDataModel* model = stack->Model();
    stack->Update(stop_, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() >= 3; }, 10000)) << model->rowCount();

    // gdb's frames: "#0  _CalcPrimes (NumItems=1000) at ...", "#1  0x080001b4 in main () at ...".
    struct GdbFrame {
        std::string function;
        uint64_t pc;
    };
    std::vector<GdbFrame> bt;
    std::regex frame("^#(\\d+) +(?:0x([0-9a-f]+) in )?(\\w+) ");
    for (const std::string& l : SplitLines(Gdb({"set backtrace past-main on", "set backtrace past-entry on", "bt"}))) {
        std::smatch m;
        if (std::regex_search(l, m, frame)) bt.push_back({m[3].str(), m[2].matched ? std::stoull(m[2].str(), nullptr, 16) : stop_});
    }
    ASSERT_GE(bt.size(), 2u);
    ASSERT_EQ(model->rowCount(), int(bt.size()) + 1) << "one row per frame and the end row";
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
}

}  // namespace

namespace {

// Show.CallGraph from the console reaches the main window's own Call Graph
// window, which expands from the root down to the function and selects it; its
// actions show the implementation and the call site through Show.Source.
TEST_F(SymbolWindowsOnSim, CallGraphFromTheConsole) {
    constexpr int ID_SHOW_CALL_GRAPH = 189, ID_SHOW_SOURCE = 185;
    CCommandConsole* console = CCommandConsole::Instance();
    QStringList output;
    QObject::connect(console, &CCommandConsole::Output, [&](const QString& text, int) { output << text; });
    auto* graph = dynamic_cast<CCallGraphWindow*>(window_->FindWindowByName(QStringLiteral("Call Graph")));
    ASSERT_NE(graph, nullptr) << "the main window makes the Call Graph window";
    console->ExecuteCommand(QStringLiteral("Show.CallGraph \"_CalcPrimes\""));
    ASSERT_FALSE(ActionFailed(ID_SHOW_CALL_GRAPH)) << GetActionFailureText(ID_SHOW_CALL_GRAPH).toStdString();
    const QModelIndex current = graph->ToSourceIndex(graph->GetView()->currentIndex());
    ASSERT_TRUE(current.isValid()) << output.join(u'\n').toStdString();
    EXPECT_EQ(current.data().toString(), QStringLiteral("_CalcPrimes"));
    EXPECT_EQ(current.parent().data().toString(), QStringLiteral("main"));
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
        // "Show.Source ("demo/Src/demofirm.c:28:48")" (the file itself is not on this machine's path).
        EXPECT_TRUE(output.join(u'\n').contains(QString::fromStdString("Show.Source (\"demo/Src/demofirm.c:" + line + ":")))
            << which << ": " << output.join(u'\n').toStdString();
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
    QObject::connect(console, &CCommandConsole::Output, [&](const QString& text, int) { output << text; });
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
