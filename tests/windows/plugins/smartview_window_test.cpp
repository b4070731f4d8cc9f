// SmartView windows through the application's own start-up: the main window
// creates "SmartView 1", Project.SetSmartViewPlugin loads a script, and the
// drop-down, binding, refresh rules, export (read back by Python's csv), the
// row limit, the user-file line of several windows, reload and unload are
// checked on the real windows (offscreen, no target). The user-file line's
// reading is checked on its own as a table.

#include <gtest/gtest.h>

#include "action_invocation.h"
#include "app_log.h"
#include "debug_windows.h"
#include "gui_actions.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "plugin_script_manager.h"
#include "small_boxes.h"
#include "smartview_text.h"
#include "smartview_window.h"
#include "user_file.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStandardPaths>
#include <QToolBar>
#include <QTreeView>

namespace kelvo::test {
namespace {

const char* const kScript = R"(var changed = 0, row = 0;
function init() {}
function getName() { return "Test"; }
function getPages() { return ["Numbers", "Words", "Endless"]; }
function getColHeaders(page) {
  if (page == "Words") return ["Word", "Length"];
  if (page == "Endless") return ["N"];
  return ["N", "Square", "Changed"];
}
function rowOf(page) {
  if (page == "Endless") return ["" + row];
  if (page == "Words") {
    var w = ["pear", "fig, dried", "say \"hi\""];
    return row < w.length ? [w[row], "" + w[row].length] : [];
  }
  return row < 3 ? ["" + (3 - row), "" + (3 - row) * (3 - row), "" + changed] : [];
}
function getFirstRow(page) { row = 0; return rowOf(page); }
function getNextRow(page) { row++; return rowOf(page); }
function onTargetChanged() { changed++; }
)";

std::vector<QString>* g_log = nullptr;

class SmartViewWindowApp : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        main_ = CMainWindow::GetInstance();
        path_ = QString::fromStdString((dir_.path() / "test_view.js").string());
        WriteFile(dir_.path() / "test_view.js", kScript);
        g_log = &log_;
        LogSetConsoleSink([](const QString& line, int) { g_log->push_back(line); });
    }
    void TearDown() override {
        CJavaScriptManager::Instance()->DeleteAll();
        LogSetConsoleSink(nullptr);
        g_log = nullptr;
        CMainWindow::DeleteInstance();
    }
    CSmartViewWindow* Window(int index) const {
        return qobject_cast<CSmartViewWindow*>(main_->GetMultiWindow(MW_SMARTVIEW, index));
    }
    int LoadScript() const {
        return int(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetSmartViewPlugin")), path_));
    }
    /// Chooses a drop-down entry as the user does.
    static void Choose(CSmartViewWindow* w, const QString& entry) {
        w->DropDown()->setCurrentIndex(w->DropDown()->findText(entry));
    }
    static QStringList Column(CSmartViewWindow* w, int column) {
        QStringList out;
        for (int r = 0; r < w->GetNumRows(); ++r) out << w->GetValue(r, column);
        return out;
    }
    bool Logged(const QString& text) const {
        return std::any_of(log_.begin(), log_.end(), [&](const QString& line) { return line.contains(text); });
    }
    TempDir dir_;
    QString path_;
    CMainWindow* main_ = nullptr;
    std::vector<QString> log_;
};

TEST_F(SmartViewWindowApp, StartUpMakesTheWindowAndLoadingFillsTheDropDown) {
    CSmartViewWindow* w = Window(0);
    ASSERT_NE(w, nullptr) << "the main window creates a SmartView window, not a placeholder";
    EXPECT_EQ(w->GetName(), QStringLiteral("SmartView 1"));
    EXPECT_TRUE(w->IsEmpty());
    EXPECT_EQ(w->GetEmptyWindowText(0), QStringLiteral("No plug-in loaded"));
    ASSERT_EQ(LoadScript(), 0);
    EXPECT_EQ(UtilComboBoxItems(w->DropDown()),
              QStringList({QStringLiteral("Test/Numbers"), QStringLiteral("Test/Words"), QStringLiteral("Test/Endless")}));
    EXPECT_EQ(w->DropDown()->currentIndex(), -1);
    EXPECT_EQ(w->GetEmptyWindowText(0), QStringLiteral("No plug-in selected"));
}

TEST_F(SmartViewWindowApp, ChosenPageRefreshesOnDemandAndExportsInThePluginsOrder) {
    CSmartViewWindow* w = Window(0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(LoadScript(), 0);
    Choose(w, QStringLiteral("Test/Numbers"));
    EXPECT_EQ(w->PluginFileName(), path_);
    EXPECT_EQ(w->Page(), QStringLiteral("Numbers"));
    EXPECT_EQ(w->GetCaption(), QStringLiteral("SmartView 1 (Test/Numbers)"));
    EXPECT_FALSE(w->IsEmpty());
    ASSERT_EQ(w->GetNumColumns(), 3);

    // Hidden: a halt tells the plug-in but fetches nothing; Refresh fetches anyway.
    EXPECT_EQ(w->GetNumRows(), 0);
    w->OnDeviceHaltDone(0, HALT_REASONS(0));
    EXPECT_EQ(w->GetNumRows(), 0);
    EXPECT_FALSE(w->IsUpToDate());
    w->OnActionRefreshTriggered();
    EXPECT_TRUE(w->IsUpToDate());
    EXPECT_EQ(Column(w, 0), QStringList({QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(Column(w, 1), QStringList({QStringLiteral("9"), QStringLiteral("4"), QStringLiteral("1")}));
    // onTargetChanged ran for the halt and for Refresh.
    EXPECT_EQ(w->GetValue(0, 2), QStringLiteral("2"));

    // A sorted view keeps its order over refreshes; the export keeps the plug-in's.
    auto* view = qobject_cast<QTreeView*>(w->GetTableView(w->TableName()));
    ASSERT_NE(view, nullptr);
    view->sortByColumn(0, Qt::AscendingOrder);
    w->OnActionRefreshTriggered();
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("1"));
    const std::string file = (dir_.path() / "numbers.csv").string();
    QString error;
    // The export reads the plug-in afresh without telling it of a target change.
    ASSERT_TRUE(w->Export(QString::fromStdString(file), error)) << error.toStdString();
    w->OnActionRemoveSortTriggered();
    EXPECT_EQ(view->header()->sortIndicatorSection(), -1);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("3"));

    Choose(w, QStringLiteral("Test/Words"));
    const std::string words = (dir_.path() / "words.csv").string();
    ASSERT_TRUE(w->Export(QString::fromStdString(words), error)) << error.toStdString();
    // A folder that does not exist fails the export.
    EXPECT_FALSE(w->Export(QString::fromStdString((dir_.path() / "missing" / "x.csv").string()), error));

    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    const char* const reader = "import csv,sys\n"
                               "for row in csv.reader(open(sys.argv[1], newline='')): print('|'.join(row))\n";
    const ToolResult numbers = RunTool({KELVO_PEER_PYTHON3, "-c", reader, file});
    ASSERT_EQ(numbers.exitCode, 0) << numbers.err;
    EXPECT_EQ(numbers.out, "N|Square|Changed\n3|9|3\n2|4|3\n1|1|3\n");
    const ToolResult text = RunTool({KELVO_PEER_PYTHON3, "-c", reader, words});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "Word|Length\npear|4\nfig, dried|10\nsay \"hi\"|8\n");
}

TEST_F(SmartViewWindowApp, EndlessPageIsCutWithAWarning) {
    CSmartViewWindow* w = Window(0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(LoadScript(), 0);
    Choose(w, QStringLiteral("Test/Endless"));
    w->OnActionRefreshTriggered();
    EXPECT_EQ(w->GetNumRows(), CSmartViewWindow::kMaxRows);
    EXPECT_TRUE(Logged(QStringLiteral("more than 10000 rows"))) << (log_.empty() ? "" : log_.back().toStdString());
}

TEST_F(SmartViewWindowApp, TwoWindowsKeepTheirPagesInTheUserFile) {
    ASSERT_EQ(LoadScript(), 0);
    CSmartViewWindow* first = Window(0);
    auto* second = qobject_cast<CSmartViewWindow*>(main_->AddMultiWindow(MW_SMARTVIEW));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetName(), QStringLiteral("SmartView 2"));
    EXPECT_FALSE(first->IsMatched(QStringLiteral("SmartView")));
    EXPECT_TRUE(second->IsMatched(QStringLiteral("SmartView")));
    EXPECT_EQ(second->DropDown()->count(), 3) << "a new window lists the loaded pages";
    Choose(first, QStringLiteral("Test/Numbers"));
    Choose(second, QStringLiteral("Test/Words"));
    second->GetToolBar()->setVisible(false);
    first->GetToolBar()->setVisible(true);

    QStringList lines = first->GetUserConfigLines() + second->GetUserConfigLines();
    EXPECT_EQ(lines.value(1), QStringLiteral(R"(SmartViewPlugin="Test", Page="Words", Toolbar="Hidden", Window="SmartView 2")"));
    // A line for a third window that does not exist is ignored by both.
    lines << QStringLiteral(R"(SmartViewPlugin="Test", Page="Endless", Window="SmartView 3")");
    const std::filesystem::path user = dir_.path() / "project.user";
    WriteFile(user, lines.join(u'\n').toStdString());
    const CUserFile file(QString::fromStdString(user.string()));
    for (CSmartViewWindow* w : {first, second}) w->OnPluginChanged(QString());
    EXPECT_TRUE(second->Page().isEmpty());

    first->ConfigureUser(file);
    second->ConfigureUser(file);
    EXPECT_EQ(first->TableName(), QStringLiteral("Test/Numbers"));
    EXPECT_EQ(second->TableName(), QStringLiteral("Test/Words"));
    EXPECT_EQ(second->DropDown()->currentText(), QStringLiteral("Test/Words"));
    EXPECT_FALSE(first->GetToolBar()->isHidden());
    EXPECT_TRUE(second->GetToolBar()->isHidden());
    EXPECT_EQ(second->GetCaption(), QStringLiteral("SmartView 2 (Test/Words)"));

    // Closing the first renumbers the second.
    main_->RemoveMultiWindow(MW_SMARTVIEW, first);
    EXPECT_EQ(Window(0), second);
    EXPECT_EQ(second->GetName(), QStringLiteral("SmartView 1"));
    EXPECT_EQ(second->GetCaption(), QStringLiteral("SmartView 1 (Test/Words)"));
}

TEST_F(SmartViewWindowApp, ReloadKeepsTheWindowBoundAndUnloadUnbindsIt) {
    CSmartViewWindow* w = Window(0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(LoadScript(), 0);
    Choose(w, QStringLiteral("Test/Numbers"));
    w->OnActionRefreshTriggered();
    ASSERT_EQ(w->GetNumRows(), 3);
    // The same command again reloads the script: a new object under the same file.
    ASSERT_EQ(LoadScript(), 0);
    EXPECT_EQ(w->Page(), QStringLiteral("Numbers"));
    ASSERT_NE(w->Plugin(), nullptr);
    EXPECT_FALSE(w->IsUpToDate());
    w->OnActionRefreshTriggered();
    EXPECT_EQ(w->GetValue(0, 2), QStringLiteral("1")) << "the new object counts from zero";

    main_->UnloadPluginScripts();
    EXPECT_EQ(w->Plugin(), nullptr);
    EXPECT_TRUE(w->PluginFileName().isEmpty());
    EXPECT_TRUE(w->IsEmpty());
    EXPECT_EQ(w->DropDown()->count(), 0);
    EXPECT_EQ(w->GetEmptyWindowText(0), QStringLiteral("No plug-in loaded"));
    w->OnDeviceHaltDone(0, HALT_REASONS(0));  // nothing bound: nothing is called
}

// A plug-in whose code cannot be generated (a target that cannot be assigned, a
// jump that has nowhere to go) is refused with the line that holds the fault, not
// the last line of the file: each fault sits on line 3 of 6.
TEST_F(SmartViewWindowApp, ARefusedPluginNamesTheLineOfItsFault) {
    const struct {
        const char* fault;
        const char* message;
    } cases[] = {
        {"5 = x;", "not lsh?"},
        {"delete 1;", "not lsh?"},
        {"f() += 1;", "not lsh?"},
        {"1++;", "not lsh?"},
        {"break;", "'break' not in a 'for' or 'while' loop"},
        {"while (x) { break nowhere; }", "can't find label nowhere"},
        {"here: { continue here; }", "labeled 'continue' doesn't mark a loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        WriteFile(dir_.path() / "test_view.js", std::string("var x = 1;\nfunction f() { return x; }\n") + c.fault +
                                                    "\nfunction getName() { return \"Test\"; }\n\nvar y = 2;\n");
        log_.clear();
        EXPECT_NE(LoadScript(), 0);
        const QString expected = path_ + QStringLiteral(":3:") + QLatin1String(c.message);
        EXPECT_TRUE(Logged(expected)) << expected.toStdString() << " in:\n"
                                      << QStringList(log_.begin(), log_.end()).join(u'\n').toStdString();
    }
}

// A plug-in that fails while it runs names the line of the failing statement,
// also when the failure comes out of a conversion that first ran the plug-in's
// own valueOf and toString (defined on lines 1 and 2): each fault sits on line 4
// of 6, and the error is reported with that line, not with the line of the last
// function the conversion called.
TEST_F(SmartViewWindowApp, AFailureInsideAConversionNamesTheLineOfTheStatement) {
    const char* const faults[] = {
        "var s = \"\" + p;",       // an operator converts
        "var s = String(p);",      // a native function converts
        "var s = [1, p].join();",  // a native method converts each element
        "var n = p * 2;",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        WriteFile(dir_.path() / "test_view.js",
                  std::string("var p = {valueOf: function() { return {}; },\n"
                              "         toString: function() { return {}; }};\n"
                              "function getName() { return \"Test\"; }\n") +
                      fault + "\n\nvar y = 2;\n");
        log_.clear();
        EXPECT_NE(LoadScript(), 0);
        const QString expected = path_ + QStringLiteral(":4:");
        EXPECT_TRUE(Logged(expected) && Logged(QStringLiteral("no default value")))
            << expected.toStdString() << " in:\n"
            << QStringList(log_.begin(), log_.end()).join(u'\n').toStdString();
    }
}

// ---- the user-file line, without a GUI ----------------------------------------------

TEST(SmartViewUserLine, ReadBackAsTheWindowsApplyIt) {
    struct Case {
        const char* line;
        const char* plugin;
        const char* page;
        const char* window;
        bool toolbar;
        int unknown;
        bool appliesToFirst, appliesToSecond;
    };
    const Case cases[] = {
        {R"(SmartViewPlugin="RTOS", Page="Tasks", Toolbar="Hidden", Window="SmartView 2")", "RTOS", "Tasks", "SmartView 2",
         false, 0, false, true},
        // Without a window the line is the first window's.
        {R"(SmartViewPlugin="RTOS", Page="Tasks")", "RTOS", "Tasks", "", true, 0, true, false},
        // Any toolbar value but "Visible" hides it.
        {R"(SmartViewPlugin="A", Toolbar="visible", Window="SmartView 1")", "A", "", "SmartView 1", false, 0, true, false},
        // A page with "," is cut; the rest is a part of its own with an unknown key.
        {R"(SmartViewPlugin="A", Page="x,y", Window="SmartView 1")", "A", "x", "SmartView 1", true, 1, true, false},
        // A page with "=" is cut at it.
        {R"(SmartViewPlugin="A", Page="a=b")", "A", "a", "", true, 0, true, false},
        {R"(SmartViewPlugin="A", Colour="red")", "A", "", "", true, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const SmartViewUserLine line = SMARTVIEW_ParseUserLine(QString::fromUtf8(c.line));
        EXPECT_EQ(line.pluginName, QString::fromUtf8(c.plugin));
        EXPECT_EQ(line.page, QString::fromUtf8(c.page));
        EXPECT_EQ(line.window, QString::fromUtf8(c.window));
        EXPECT_EQ(line.toolbarVisible, c.toolbar);
        EXPECT_EQ(line.unknownParts.size(), c.unknown);
        EXPECT_EQ(SMARTVIEW_LineAppliesTo(line, QStringLiteral("SmartView 1")), c.appliesToFirst);
        EXPECT_EQ(SMARTVIEW_LineAppliesTo(line, QStringLiteral("SmartView 2")), c.appliesToSecond);
    }
    // What the window writes reads back to the same values.
    const SmartViewUserLine back =
        SMARTVIEW_ParseUserLine(SMARTVIEW_UserLine(QStringLiteral("Sys"), QStringLiteral("Heap"), false, QStringLiteral("SmartView 4")));
    EXPECT_EQ(back.pluginName, QStringLiteral("Sys"));
    EXPECT_EQ(back.page, QStringLiteral("Heap"));
    EXPECT_EQ(back.window, QStringLiteral("SmartView 4"));
    EXPECT_FALSE(back.toolbarVisible);
    EXPECT_TRUE(back.unknownParts.isEmpty());
    EXPECT_EQ(SMARTVIEW_TableName(QString(), QStringLiteral("Page")), QString());
    EXPECT_EQ(SMARTVIEW_TableName(QStringLiteral("A/B"), QString()), QStringLiteral("A/B"));
}

}  // namespace
}  // namespace kelvo::test
