// Watched Data on the main window over demofirm halted at main on kelvo-sim, checked
// with gdb-multiarch, a second client of the same server: a register named in an
// expression (a memory-mapped one of fixtures/write_limits.svd, a core register) is
// edited with real keys on its Value cell and written as the Registers window writes
// it (its write constraint and width refuse a value with the window's warning and
// nothing is written; a value they take lands), and the Type column of the window's
// export names each expression's type as gdb's whatis does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "action_invocation.h"
#include "arm_binutils.h"
#include "cell_edit_keys.h"
#include "console_log_lines.h"
#include "core_plugin.h"
#include "cortex_m4_core_support.h"
#include "export_csv.h"
#include "gui_actions.h"
#include "model_view_window.h"
#include "native_plugin_gate.h"
#include "sim_session.h"
#include "symbols_model.h"
#include "tree_view.h"

using namespace kelvo::test;

namespace {

class WatchedDataOnSim : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        LoadCortexM4CoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kElf)), 0);
        const quint64 stop = DemofirmLineStart("main");
        ASSERT_NE(stop, 0u) << "gdb-multiarch gave no address of main's first line";
        ASSERT_NO_FATAL_FAILURE(ContinueToBreakpoint(stop));
        window_->resize(1280, 800);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        Settle();
    }
    void TearDown() override {
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }
    static int Command(const char* name) { return FindActionIdByCommandName(QLatin1String(name)); }
    void Settle() {
        EXPECT_EQ(RunAction(Command("Window.WaitForUpdateComplete"), QString()), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(dev_); }, 20000));
        QApplication::processEvents();
    }
    CModelViewWindow* Watch() {
        auto* watch = qobject_cast<CModelViewWindow*>(window_->FindWindowByName(QStringLiteral("Watched Data 1")));
        EXPECT_NE(watch, nullptr);
        if (watch) {
            watch->GetDock()->show();
            watch->GetDock()->raise();
        }
        return watch;
    }
    // gdb's output of the commands, run as a second client of the server.
    std::string Gdb(const std::vector<std::string>& commands) {
        std::vector<std::string> all = commands;
        all.insert(all.end(), {"echo kelvo-done\\n", "disconnect"});
        return GdbBatch(kElf, port_, all, "kelvo-done");
    }
};

// Registers named in an expression, edited in Watched Data by the user's keys (a
// double click on the row's Value cell, the text, Return). Before, LIM took 11 (its
// range is 2 to 10: the Registers window refuses it), a value past a register's
// width was refused as "Invalid input" instead of the window's warning, and R0
// could not be written at all.
TEST_F(WatchedDataOnSim, ARegisterEditedInWatchedDataIsWrittenAsTheRegistersWindowWritesIt) {
    ASSERT_EQ(RunAction(Command("Project.AddSvdFile"), QStringLiteral(KELVO_WRITE_LIMITS_SVD)), 0);
    ASSERT_EQ(RunAction(Command("Window.Show"), QStringLiteral("Registers")), 0);
    struct Edit {
        const char* expression;
        const char* typed;
        const char* peer;      // gdb's read of the register
        const char* refusal;   // the warning logged; "" when the value is taken
    };
    const Edit edits[] = {
        {"LIM", "11", "x/wx 0x2000E000", "Cannot write register \"LIM\": value 0xB does not fulfill write constraint."},
        {"LIMB", "7", "x/wx 0x2000E00C", ""},
        {"CTRL", "0x100000000", "x/wx 0x2000E004",
         "Cannot write register \"CTRL\": value 0x100000000 does not fulfill write constraint."},
        {"WIDE16", "0x10000", "x/hx 0x2000E008",
         "Cannot write register \"WIDE16\": value 0x10000 does not fulfill write constraint."},
        {"R7", "0x1234", "p/x $r7", ""},
        {"R6", "0x100000000", "p/x $r6",
         "Cannot write register \"R6\": value 0x100000000 does not fulfill write constraint."},
    };
    CModelViewWindow* watch = Watch();
    ASSERT_NE(watch, nullptr);
    CTreeView* view = watch->GetView();
    // The rows once the description is loaded: each register's row has a value.
    const auto value = [&](int row) { return view->model()->index(row, CSymbolsDataModel::kColValue).data().toString(); };
    for (const Edit& e : edits) ASSERT_EQ(RunAction(Command("Watch.Add"), QLatin1String(e.expression)), 0);
    Settle();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int row = 0; row < int(std::size(edits)); ++row)
                if (value(row).isEmpty()) return false;
            return true;
        },
        10000));

    // gdb's reads before and after, the second client's values of the same registers.
    const auto peerReads = [&] {
        std::vector<std::string> commands;
        for (const Edit& e : edits) commands.insert(commands.end(), {std::string("echo \\n<<") + e.expression + ">> ", e.peer});
        const std::string out = Gdb(commands);
        std::map<std::string, std::string> reads;
        static const std::regex read(R"(<<(\w+)>>\s*(?:\$\d+ = |0x[0-9a-f]+(?: <[^>]*>)?:\s*)(0x[0-9a-f]+))");
        for (std::sregex_iterator it(out.begin(), out.end(), read), end; it != end; ++it) reads[(*it)[1]] = (*it)[2];
        EXPECT_EQ(reads.size(), std::size(edits)) << out;
        return reads;
    };
    const std::map<std::string, std::string> before = peerReads();

    std::map<std::string, QStringList> logged;
    for (int row = 0; row < int(std::size(edits)); ++row) {
        SCOPED_TRACE(edits[row].expression);
        ConsoleLogLines lines;
        ASSERT_NO_FATAL_FAILURE(EditCellByKeys(view, view->model()->index(row, CSymbolsDataModel::kColValue),
                                               QLatin1String(edits[row].typed)));
        Settle();
        // A value taken is shown once the row has read it back (its decimal digits).
        if (!*edits[row].refusal) {
            const QString shown = QString::number(std::stoull(edits[row].typed, nullptr, 0));
            const auto digits = [&] { return value(row).remove(QRegularExpression(QStringLiteral("[^0-9]"))); };
            EXPECT_TRUE(QTest::qWaitFor([&] { return digits() == shown; }, 10000)) << value(row).toStdString();
        }
        logged[edits[row].expression] = ConsoleLogLines::Lines();
    }

    const std::map<std::string, std::string> after = peerReads();
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.expression);
        const QStringList& lines = logged[e.expression];
        if (*e.refusal) {
            EXPECT_TRUE(lines.contains(QLatin1String(e.refusal))) << lines.join(" | ").toStdString();
            EXPECT_EQ(after.count(e.expression) ? after.at(e.expression) : "", before.count(e.expression) ? before.at(e.expression) : "-")
                << "a refused value was written";
        } else {
            EXPECT_EQ(lines.filter(QStringLiteral("Cannot write")).join(" | ").toStdString(), "");
            EXPECT_EQ(lines.filter(QStringLiteral("Invalid input")).join(" | ").toStdString(), "");
            EXPECT_EQ(after.count(e.expression) ? std::stoull(after.at(e.expression), nullptr, 16) : ~0ull,
                      std::stoull(e.typed, nullptr, 0));
        }
    }
}

// The Type column of Watched Data's export as gdb's whatis names each expression's
// type: casts, pointers to pointers, arrays and their addresses, functions and
// their addresses, qualifiers. Before, "long " kept a blank, "char * *" and
// "char[1000]", "int()" and "int()*" were spelled as the program file keeps them.
TEST_F(WatchedDataOnSim, TheTypeColumnNamesEachTypeAsGdbsWhatis) {
    const char* const expressions[] = {
        "NumPrimes", "&NumPrimes", "*(long*)0x20000000", "(long*)0x20000000", "(char**)0x20000000",
        "*(char**)0x20000000", "aIsPrime", "&aIsPrime", "&aIsPrime[1]", "(const char*)0x20000000",
        "(volatile unsigned int*)0x20000000", "(unsigned long long*)0x20000000", "main", "&main", "_CalcPrimes",
        "&_CalcPrimes", "(short)NumPrimes",
    };
    ASSERT_NE(Watch(), nullptr);
    for (const char* e : expressions) ASSERT_EQ(RunAction(Command("Watch.Add"), QLatin1String(e)), 0);
    Settle();
    const std::string file = (dir_ / "watch.csv").string();
    ASSERT_EQ(RunAction(Command("Window.Export"), QStringLiteral("Watched Data 1"), QString::fromStdString(file)), 0);
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = CsvFields(line);
    const size_t typeColumn = size_t(std::find(header.begin(), header.end(), "Type") - header.begin());
    ASSERT_LT(typeColumn, header.size()) << line;
    std::vector<std::string> shown;
    while (std::getline(in, line))
        if (const std::vector<std::string> f = CsvFields(line); f.size() > typeColumn && f[0] == "0") shown.push_back(f[typeColumn]);

    std::vector<std::string> commands;
    for (const char* e : expressions) commands.insert(commands.end(), {"echo \\n<<type>> ", std::string("whatis ") + e});
    const std::string out = Gdb(commands);
    std::vector<std::string> gdb;
    static const std::regex type(R"(<<type>>\s*type = ([^\n]*))");
    for (std::sregex_iterator it(out.begin(), out.end(), type), end; it != end; ++it) gdb.push_back((*it)[1]);
    ASSERT_EQ(gdb.size(), std::size(expressions)) << out;
    ASSERT_EQ(shown.size(), std::size(expressions));
    for (size_t i = 0; i < std::size(expressions); ++i) EXPECT_EQ(shown[i], gdb[i]) << expressions[i];
}

}  // namespace
