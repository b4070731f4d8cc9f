// The user preferences as a person sets them: Tools > Preferences on the real
// main window, the page chosen by a click in its tree, the value cell clicked
// and the option picked from its drop-down by keys, then Close. Each case
// shows its effect in the window it steers, at start-up (the default) and
// after each change while the window is open: function names with their
// type signatures (the parameter types gdb gives for the same function), the
// disassembly's breakpoint bar, the filter and total-value bars.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <functional>
#include <map>
#include <string>

#include "action_ids.h"
#include "action_invocation.h"
#include "arm_binutils.h"
#include "breakpoint_window.h"
#include "call_graph_window.h"
#include "core_plugin.h"
#include "disassembly_window.h"
#include "elfw_open.h"
#include "functions_window.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "native_plugin_gate.h"
#include "preferences_dialog.h"
#include "script_command_runs.h"
#include "side_bar.h"
#include "symbol_services.h"
#include "sysvar.h"
#include "sysvars_editor.h"
#include "tree_view.h"

namespace {

// The editor row and page of a preference in the dialog.
CSysVarsEditor* EditorOf(CPreferencesDialog* dialog, int varId, int* row) {
    for (CSysVarsEditor* editor : dialog->findChildren<CSysVarsEditor*>())
        for (int r = 0; r < editor->rowCount(); ++r)
            if (editor->RowToVarId(r) == varId) {
                *row = r;
                return editor;
            }
    return nullptr;
}

// Tools > Preferences: clicks the page that lists `varId`, clicks its value
// cell, picks `option` from the drop-down with the arrow keys and Return,
// and closes the dialog with its Close button. False when a step found
// nothing to act on.
bool ChoosePreference(CMainWindow* window, int varId, const QString& option) {
    bool chosen = false;
    const bool driven = DriveModalDialog<CPreferencesDialog>(
        window->findChild<QAction*>(QStringLiteral("actionToolsPreferences")), [&](CPreferencesDialog* dialog) {
            int row = -1;
            CSysVarsEditor* editor = EditorOf(dialog, varId, &row);
            if (!editor) return;
            // The page: its entry in the tree, clicked.
            for (QTreeWidgetItemIterator it(dialog->treeWidget); *it; ++it) {
                const int page = dialog->GetPageID(*it);
                if (page < 0 || !dialog->stackedWidget->widget(page)->isAncestorOf(editor)) continue;
                dialog->treeWidget->scrollToItem(*it);
                QTest::mouseClick(dialog->treeWidget->viewport(), Qt::LeftButton, {},
                                  dialog->treeWidget->visualItemRect(*it).center());
                break;
            }
            if (!QTest::qWaitFor([&] { return editor->isVisible(); }, 5000)) return;
            QTableWidgetItem* cell = editor->item(row, CSysVarsEditor::ColValue);
            editor->scrollToItem(cell);
            QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, editor->visualItemRect(cell).center());
            QComboBox* dropDown = editor->DropDown();
            if (!QTest::qWaitFor([&] { return dropDown->view()->isVisible(); }, 5000)) return;
            const int target = dropDown->findText(option);
            if (target < 0) return;
            for (int i = dropDown->currentIndex(); i < target; ++i) QTest::keyClick(dropDown->view(), Qt::Key_Down);
            for (int i = dropDown->currentIndex(); i > target; --i) QTest::keyClick(dropDown->view(), Qt::Key_Up);
            QTest::keyClick(dropDown->view(), Qt::Key_Return);
            // The edit's own echo: the cell shows the stored value's text.
            chosen = QTest::qWaitFor([&] { return cell->text().trimmed() == option; }, 5000);
            QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Close), Qt::LeftButton);
        });
    return driven && chosen;
}

class PreferenceEffects : public MainWindowTest {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
        MainWindowTest::SetUp();
        APP_InstallSymbolServices();  // as the application's start-up does
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetDevice")), QStringLiteral("STM32F401CB")), 0);
        ASSERT_EQ(window->OpenProgramFile(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override {
        if (CORE_PluginInitialised()) CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        ELFW_Close();
        MainWindowTest::TearDown();
    }
    static void ShowDock(CWindow* w) {
        ASSERT_NE(w->GetDock(), nullptr);
        w->GetDock()->show();
        w->GetDock()->raise();
    }
};

// The name column's texts of a table window.
QStringList NameTexts(CModelViewWindow* w) {
    QStringList texts;
    const QAbstractItemModel* m = w->GetView()->model();
    for (int r = 0; r < m->rowCount(); ++r) texts << m->index(r, 0).data().toString();
    return texts;
}

// Every window that lists functions by their display name: the names with
// their parameter types while the preference is "yes" (its default, so from
// the start), the bare names once it is "no", and back.
TEST_F(PreferenceEffects, TypeSignaturesFollowThePreferenceInEveryWindowThatNamesFunctions) {
    const std::string calcPrimes = kelvo::test::GdbFunctionDisplayName(KELVO_DEMOFIRM_ELF, "_CalcPrimes");
    const std::string mainName = kelvo::test::GdbFunctionDisplayName(KELVO_DEMOFIRM_ELF, "main");
    ASSERT_EQ(calcPrimes, "_CalcPrimes(unsigned int)") << "gdb's types of demofirm's function";

    struct Window {
        const char* what;
        std::function<CModelViewWindow*()> open;
        std::function<QStringList(CModelViewWindow*)> names;  ///< where the function names are seen
    };
    const Window windows[] = {
        {"Functions",
         [&]() -> CModelViewWindow* {
             CFunctionsWindow* w = CFunctionsWindow::GetInstance();
             ShowDock(w);
             return w;
         },
         NameTexts},
        // The call graph selects the function it was asked for, under its callers.
        {"Call Graph",
         [&]() -> CModelViewWindow* {
             if (kelvo::test::RunAsScript(ID_SHOW_CALL_GRAPH, {QStringLiteral("_CalcPrimes")}).first != 0) return nullptr;
             return dynamic_cast<CCallGraphWindow*>(window->FindWindowByName(QStringLiteral("Call Graph")));
         },
         [](CModelViewWindow* w) { return QStringList{w->GetView()->currentIndex().siblingAtColumn(0).data().toString()}; }},
        // A breakpoint at a function's start is named by the function.
        {"Breakpoints",
         [&]() -> CModelViewWindow* {
             if (kelvo::test::RunAsScript(FindActionIdByCommandName(QStringLiteral("Break.SetOnSrc")),
                                          {QStringLiteral("_CalcPrimes")})
                     .first != 0)
                 return nullptr;
             CBreakpointWindow* w = CBreakpointWindow::Existing();
             if (w) ShowDock(w);
             return w;
         },
         [](CModelViewWindow* w) {
             QStringList texts;
             const QAbstractItemModel* m = w->GetView()->model();
             for (int r = 0; r < m->rowCount(); ++r)
                 for (int c = 0; c < m->columnCount(); ++c) texts << m->index(r, c).data().toString().trimmed();
             return texts;
         }},
    };
    const struct {
        const char* option;
        std::string calcPrimes, main;
    } steps[] = {
        {nullptr, calcPrimes, mainName},  // the default, from the start
        {"no", "_CalcPrimes", "main"},
        {"yes", calcPrimes, mainName},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.what);
        CModelViewWindow* shown = w.open();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->GetView()->isVisible() && shown->GetView()->model()->rowCount() > 0; },
                                    5000));
        for (const auto& step : steps) {
            SCOPED_TRACE(step.option ? step.option : "default");
            if (step.option)
                ASSERT_TRUE(ChoosePreference(window, PREF_SHOW_FUNC_TYPE_SIGNATURES, QLatin1String(step.option)));
            const auto has = [&](const std::string& name) { return w.names(shown).contains(QString::fromStdString(name)); };
            EXPECT_TRUE(QTest::qWaitFor([&] { return has(step.calcPrimes); }, 5000))
                << step.calcPrimes << " in " << w.names(shown).join(u',').toStdString();
            if (std::string(w.what) == "Functions")
                EXPECT_TRUE(has(step.main)) << step.main << " in " << w.names(shown).join(u',').toStdString();
        }
    }
}

// A method's name in the Functions window carries the parameters the source
// declares, as gdb's info functions lists them: the object pointer the compiler
// adds (this) is no parameter of the signature.
TEST_F(PreferenceEffects, AMethodsSignatureListsTheDeclaredParametersAsGdbDoes) {
    ASSERT_EQ(window->OpenProgramFile(QStringLiteral(KELVO_MEMBERS_ELF)), 0);
    // gdb: "7:\tint Meter::Add(int);" -> Add -> "(int)".
    std::map<std::string, std::string> gdb;
    const kelvo::test::ToolResult info = kelvo::test::RunTool(
        {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", std::string("file ") + KELVO_MEMBERS_ELF,
         "-ex", "info functions Meter::"});
    for (const std::string& line : kelvo::test::SplitLines(info.out)) {
        const size_t scope = line.find("Meter::"), open = line.find('(', scope), close = line.find(')', open);
        if (scope == std::string::npos || open == std::string::npos || close == std::string::npos) continue;
        gdb[line.substr(scope + 7, open - scope - 7)] = line.substr(open, close - open + 1);
    }
    ASSERT_EQ(gdb.size(), 4u) << info.out;  // Meter, Add, Full, Scale
    CFunctionsWindow* w = CFunctionsWindow::GetInstance();
    ShowDock(w);
    std::map<std::string, std::string> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shown.clear();
            for (const QString& text : NameTexts(w)) {
                std::string name = text.toStdString();
                if (name.rfind("Meter::", 0) == 0) name = name.substr(7);
                const size_t open = name.find('(');
                if (open != std::string::npos && gdb.count(name.substr(0, open))) shown[name.substr(0, open)] = name.substr(open);
            }
            return shown.size() == gdb.size();
        },
        5000))
        << NameTexts(w).join(u',').toStdString();
    EXPECT_EQ(shown, gdb);
}

// The disassembly's breakpoint bar: its icon column is there by default, gone
// once "Show breakpoint bar" of the disassembly page is "no", back on "yes".
TEST_F(PreferenceEffects, TheDisassemblysBreakpointBarFollowsItsPreference) {
    ASSERT_EQ(kelvo::test::RunAsScript(ID_SHOW_DISASSEMBLY, {QStringLiteral("main")}).first, 0);
    auto* disassembly = CDisassemblyWindow::Existing();
    ASSERT_NE(disassembly, nullptr);
    CSideBar* bar = disassembly->findChild<CSideBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->GetIconColumnWidth() > 0; }, 5000))
        << "shown by default";
    const int withIcons = bar->width();
    ASSERT_TRUE(ChoosePreference(window, PREF_SHOW_BP_BAR_ASM, QStringLiteral("no")));
    EXPECT_EQ(bar->GetIconColumnWidth(), 0);
    EXPECT_LT(bar->width(), withIcons);
    ASSERT_TRUE(ChoosePreference(window, PREF_SHOW_BP_BAR_ASM, QStringLiteral("yes")));
    EXPECT_GT(bar->GetIconColumnWidth(), 0);
    EXPECT_EQ(bar->width(), withIcons);
}

// The filter and total-value bars of a table window, shown by the user: each is
// hidden while its "disabled" preference is yes, the other staying, and back
// when it is no again, as the user left it.
TEST_F(PreferenceEffects, TheFilterAndTotalBarsHideWhileTheirPreferenceDisablesThem) {
    CFunctionsWindow* functions = CFunctionsWindow::GetInstance();
    ShowDock(functions);
    ASSERT_TRUE(QTest::qWaitFor([&] { return functions->GetView()->isVisible(); }, 5000));
    const struct {
        int pref;
        const char* toggle;
        const char* bar;
    } bars[] = {
        {PREF_FILTER_BARS_DISABLED, "actionToggleFilterBar", "filterBarWidget"},
        {PREF_TOTAL_VALUE_BARS_DISABLED, "actionToggleTotalValueBar", "totalValueBarWidget"},
    };
    const auto bar = [&](const char* name) { return functions->findChild<QWidget*>(QLatin1String(name)); };
    for (const auto& b : bars)
        for (QAction* a : functions->actions())
            if (a->objectName() == QLatin1String(b.toggle) && !a->isChecked()) a->trigger();
    for (const auto& b : bars)
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar(b.bar) && bar(b.bar)->isVisible(); }, 5000)) << b.bar;
    for (const auto& b : bars) {
        SCOPED_TRACE(b.bar);
        const char* other = &b == &bars[0] ? bars[1].bar : bars[0].bar;
        ASSERT_TRUE(ChoosePreference(window, b.pref, QStringLiteral("yes")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bar(b.bar)->isVisible(); }, 5000)) << "hidden";
        EXPECT_TRUE(bar(other)->isVisible()) << "the other bar stays";
        ASSERT_TRUE(ChoosePreference(window, b.pref, QStringLiteral("no")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar(b.bar)->isVisible(); }, 5000)) << "shown again";
    }
}

}  // namespace
