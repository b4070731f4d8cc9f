// Values edited with real keys on an RV64 core (fixtures/c_operands.c at -O0 on
// kelvo-sim, halted in Check), read back by gdb-multiarch, a second client of the
// same kelvo-sim: a double click on the Value cell (found by the view's geometry),
// the text, Return, in Local Data and Watched Data. A number too wide for an int
// or an unsigned int is refused with "Invalid input" and nothing is written (an
// RV64 core cut it to its low 32 bits: 5000000000 landed as 705032704); one that
// fits lands, as does a long of 64 bits; a long double (RISC-V's binary128) takes
// a number whole (it was refused without a word) and refuses a text with the
// message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "arm_binutils.h"
#include "console_window.h"
#include "core_plugin.h"
#include "core_regs.h"
#include "device.h"
#include "device_test_util.h"
#include "elfw_open.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "hostif.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "main_window_session.h"
#include "native_plugin_gate.h"
#include "sysvar.h"

namespace kelvo::test {
namespace {

const char kSimMemory[] = "RWX,80000000,8000000";

// The line of Check's body (the source's "// S").
int CheckLine() {
    std::ifstream in(KELVO_C_OPERANDS_SOURCE);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (++n, line.find("// S") != std::string::npos) return n;
    return 0;
}

class ValueEditsOnRv64 : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* peer : {KELVO_PEER_GDB, KELVO_C_OPERANDS_RV64_ELF}) KELVO_REQUIRE_PEER(std::string(peer));
        window_ = StartMainWindowForSession();
        dev_ = CDevice::GetInstance();
        ASSERT_NO_FATAL_FAILURE(ShowActive(window_, 1600, 1000));
    }
    void TearDown() override {
        EndMainWindowSession(window_, dev_);
    }
    static int Id(const char* command) { return FindActionIdByCommandName(QString::fromLatin1(command)); }
    void Settle() {
        EXPECT_EQ(RunAction(Id("Window.WaitForUpdateComplete"), QStringLiteral("5000")), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(dev_); }, 20000));
        QApplication::processEvents();
    }
    // The project's kelvo-sim started by Debug.Start, then a run to Check's body.
    void StartAtCheck() {
        simPort_ = FreeTcpPort();
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_ADD_CMD,
                            QStringLiteral("--port %1 --TelnetPort %2").arg(simPort_).arg(FreeTcpPort())),
                  0);
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_MEMORY, QString::fromLatin1(kSimMemory)), 0);
        ASSERT_EQ(RunAction(ID_SET_DEVICE, QStringLiteral("RV64")), 0);
        ASSERT_EQ(RunAction(ID_SET_HOST_INTERFACE, QStringLiteral("Simulator"), QString()), 0);
        ASSERT_EQ(RunAction(ID_FILE_OPEN, QStringLiteral(KELVO_C_OPERANDS_RV64_ELF)), 0);
        ASSERT_EQ(RunAction(ID_DEBUG_START), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dev_->connected.load() && SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; }, 60000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->halted.load() && dev_->ValidPC() != kNone64; }, 30000));
        ASSERT_EQ(CORE_GetInfo().addrSize, 8u) << "an RV64 core";
        const int line = CheckLine();
        ASSERT_GT(line, 0);
        Settle();
        const int setOnSrc = Id("Break.SetOnSrc");
        ASSERT_TRUE(QTest::qWaitFor([&] { return IsActionAvailable(setOnSrc); }, 20000));
        ASSERT_EQ(RunAction(setOnSrc, QStringLiteral("c_operands.c:%1").arg(line)), 0)
            << GetActionFailureText(setOnSrc).toStdString();
        const U64 start = dev_->ValidPC();
        ASSERT_EQ(RunAction(Id("Debug.Continue")), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dev_->IsHaltSettled() && dev_->ValidPC() != start && dev_->ValidPC() != kNone64; }, 30000));
        Settle();
    }
    // gdb's print of each name, a second client of the same kelvo-sim halted in Check.
    std::vector<std::string> GdbPrints(const std::vector<std::string>& names) {
        std::vector<std::string> commands;
        for (const std::string& n : names) commands.insert(commands.end(), {"echo \\n<<value>> ", "print " + n});
        commands.insert(commands.end(), {"echo \\n<<done>>\\n", "disconnect"});
        const std::string out = GdbBatch(KELVO_C_OPERANDS_RV64_ELF, simPort_, commands, "<<done>>");
        std::vector<std::string> values;
        static const std::regex value(R"(<<value>>\s*\$\d+ = ([^\n]*))");
        for (std::sregex_iterator it(out.begin(), out.end(), value), end; it != end; ++it) values.push_back((*it)[1]);
        EXPECT_EQ(values.size(), names.size()) << out;
        values.resize(names.size());
        return values;
    }
    QTreeView* TreeOf(const char* name) {
        EXPECT_EQ(RunAction(ID_WINDOW_SHOW, QString::fromLatin1(name)), 0);
        Settle();
        CWindow* w = window_->FindWindowByName(QString::fromLatin1(name));
        if (!w) return nullptr;
        for (QTreeView* t : w->findChildren<QTreeView*>())
            if (t->isVisible() && t->model()) return t;
        return nullptr;
    }
    static int ColumnNamed(QTreeView* tree, const char* name) {
        for (int c = 0; c < tree->model()->columnCount(); ++c)
            if (tree->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(name)) return c;
        return -1;
    }
    static int RowNamed(QTreeView* tree, const char* name) {
        for (int r = 0; r < tree->model()->rowCount(); ++r)
            if (tree->model()->index(r, 0).data().toString() == QLatin1String(name)) return r;
        return -1;
    }
    // The user's edit: a click and a double click on the Value cell, the text over
    // the editor's, Return.
    void TypeIntoValue(QTreeView* tree, int row, const char* text) {
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        const QModelIndex cell = tree->model()->index(row, ColumnNamed(tree, "Value"));
        tree->scrollTo(cell);
        const QPoint at = tree->visualRect(cell).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 5000))
            << "the double click opens the cell's editor";
        QWidget* editor = QApplication::focusWidget();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QLatin1String(text));
        QTest::keyClick(editor, Qt::Key_Return);
        Settle();
    }
    QString ConsoleText() {
        auto* console = dynamic_cast<CConsoleWindow*>(window_->FindWindowByName(QStringLiteral("Console")));
        return console ? console->GetText() : QString();
    }

    uint16_t simPort_ = 0;
    CMainWindow* window_ = nullptr;
    CDevice* dev_ = nullptr;
};

TEST_F(ValueEditsOnRv64, AValueTooWideIsRefusedAndOneThatFitsLandsAsGdbReadsIt) {
    ASSERT_NO_FATAL_FAILURE(StartAtCheck());
    struct Edit {
        const char* window;
        const char* name;
        const char* typed;
        const char* landed;  // gdb's print after the edit; nullptr: refused, the value kept
    };
    const Edit edits[] = {
        {"Local Data", "arg", "5000000000", nullptr},
        {"Local Data", "arg", "-123456", "-123456"},
        {"Watched Data 1", "g_int", "5000000000", nullptr},
        {"Watched Data 1", "g_int", "2147483647", "2147483647"},
        {"Watched Data 1", "g_uint", "4294967296", nullptr},
        {"Watched Data 1", "g_uint", "4294967295", "4294967295"},
        {"Watched Data 1", "g_long", "5000000000", "5000000000"},
        {"Watched Data 1", "g_ulong", "18446744073709551615", "18446744073709551615"},
        {"Watched Data 1", "g_ldouble", "1.25", "1.25"},
        {"Watched Data 1", "g_ldouble", "-3.0e-5", nullptr},  // its value: gdb's print of the same literal
        {"Watched Data 1", "g_ldouble", "lots", nullptr},
    };
    for (const char* name : {"g_int", "g_uint", "g_long", "g_ulong", "g_ldouble"})
        ASSERT_EQ(RunAction(Id("Watch.Add"), QLatin1String(name)), 0);
    Settle();
    for (const Edit& e : edits) {
        SCOPED_TRACE(std::string(e.window) + " " + e.name + " <- " + e.typed);
        QTreeView* tree = TreeOf(e.window);
        ASSERT_NE(tree, nullptr);
        const int row = RowNamed(tree, e.name);
        ASSERT_GE(row, 0) << "no row " << e.name;
        const std::string before = GdbPrints({e.name})[0];
        const qsizetype logged = ConsoleText().size();
        ASSERT_NO_FATAL_FAILURE(TypeIntoValue(tree, row, e.typed));
        const QString said = ConsoleText().mid(logged);
        const std::string after = GdbPrints({e.name})[0];
        const bool numberOfLongDouble = std::string(e.name) == "g_ldouble" && std::string(e.typed) != "lots";
        if (e.landed) {
            EXPECT_EQ(after, e.landed);
            EXPECT_FALSE(said.contains(QLatin1String("Invalid input"))) << said.toStdString();
        } else if (numberOfLongDouble) {
            EXPECT_EQ(after, GdbPrints({std::string("(long double)") + e.typed + "L"})[0]);
        } else {
            EXPECT_EQ(after, before) << "a refused value was written";
            const QString message = QStringLiteral("Invalid input %1 for symbol %2").arg(QLatin1String(e.typed), QLatin1String(e.name));
            EXPECT_TRUE(said.contains(message)) << "logged: " << said.toStdString();
        }
    }
}

}  // namespace
}  // namespace kelvo::test
