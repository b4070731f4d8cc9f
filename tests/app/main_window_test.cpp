// The main window as built: its form against the action table, the menus, tool
// bars and docks, the debug windows and the multi-instance windows, the panels,
// the tool-bar commands and custom buttons, the action states, and a clean quit.
#include <gtest/gtest.h>

#include <QToolBar>

#include <algorithm>

#include <QAction>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include "action_ids.h"
#include "find_replace_dialog.h"
#include "find_results_window.h"
#include "source_window.h"
#include "action_invocation.h"
#include "action_table.h"
#include "custom_button.h"
#include "dock_window.h"
#include "gui_actions.h"
#include "hostif.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "menu_separator.h"
#include "popup_menu.h"
#include "project.h"
#include "tool_bar.h"

namespace {


TEST_F(MainWindowTest, FormActionsAgainstTheActionTable) {
    const QList<QAction*> actions = FormActions();
    ASSERT_EQ(actions.size(), 294);
    EXPECT_EQ(actions.first()->objectName(), "actionFileExit");
    EXPECT_EQ(actions.last()->objectName(), "actionFileOpenKelvoFolder");
    // Every form action with a row of the same object name (case ignored) is bound to
    // it; the others keep only what the form gives them.
    QStringList unbound;
    int rowsMatched = 0;
    for (QAction* action : actions) {
        int row = -1;
        for (int id = 0; id < kActionIdCount; ++id)
            if (GetActionInfo(id).objectName.compare(action->objectName(), Qt::CaseInsensitive) == 0) row = id;
        if (row < 0) {
            unbound << action->objectName();
            EXPECT_EQ(FindActionId(action), -1);
            EXPECT_TRUE(action->shortcut().isEmpty());
            EXPECT_TRUE(action->statusTip().isEmpty());
            continue;
        }
        ++rowsMatched;
        EXPECT_EQ(FindActionId(action), row) << action->objectName().toStdString();
        // Two show-window actions are renamed with their windows (Data/Power Sampling).
        if (action != window->Ui().actionWindowShowDataGraph && action != window->Ui().actionWindowShowPowerGraph)
            EXPECT_EQ(action->statusTip(), GetActionInfo(row).description);
    }
    EXPECT_EQ(rowsMatched, 285);
    EXPECT_EQ(unbound, (QStringList{"actionExportCodeProfileDlg", "actionExportDasmDlg", "actionExportTraceDlg",
                                    "actionExportPowerGraphsDlg", "actionExportDataGraphsDlg",
                                    "actionFileOpenProjectFolder", "actionFileOpenProgramFolder",
                                    "actionFileOpenSrcFolder", "actionFileOpenKelvoFolder"}));
    // The form's menu text stays, the row gives shortcut and tool tip.
    QAction* open = window->Ui().actionFileOpen;
    EXPECT_EQ(open->text(), "&Open...");
    EXPECT_EQ(open->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(open->toolTip(), "Open document (Ctrl+O)");
    // The two panel menus' own actions are the rows Debug.Reset and Debug.Start.
    EXPECT_EQ(GetAction(ID_DEBUG_RESET), window->Ui().menuReset->menuAction());
    EXPECT_EQ(GetAction(ID_DEBUG_START), window->Ui().menuConnect->menuAction());
    EXPECT_EQ(GetAction(ID_DEBUG_RESET)->shortcut(), QKeySequence("F4"));
    EXPECT_EQ(GetAction(ID_DEBUG_START)->shortcut(), QKeySequence("F5"));
}

// The generated form alone, before the main window binds and updates anything.
TEST(MainWindowForm, DirectlyAfterSetup) {
    QMainWindow named;
    named.setObjectName("Kept");
    Ui_MainWindow ui;
    ui.setupUi(&named);
    EXPECT_EQ(named.objectName(), "Kept");
    EXPECT_FALSE(ui.actionShowSource->isVisible());
    EXPECT_FALSE(ui.actionShowSource->isEnabled());
    EXPECT_FALSE(ui.actionDebugStepInto->isEnabled());
    EXPECT_TRUE(ui.actionToolbarShowDebug->isCheckable());
    EXPECT_TRUE(ui.menuView->actions().first()->isSeparator());
    EXPECT_TRUE(ui.toolBarCustom->actions().isEmpty());
    EXPECT_EQ(ui.toolBarBreakpoints->toolTip(), "Clears All Breakpoints");
    EXPECT_EQ(named.windowTitle(), "Tolvan Kelvo");
    int disabled = 0, iconHidden = 0;
    for (QAction* a : named.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        disabled += !a->isEnabled();
        iconHidden += !a->isIconVisibleInMenu();
    }
    EXPECT_EQ(disabled, 56);
    EXPECT_EQ(iconHidden, 44);
    QMainWindow unnamed;
    Ui_MainWindow other;
    other.setupUi(&unnamed);
    EXPECT_EQ(unnamed.objectName(), "MainWindow");
    EXPECT_EQ(unnamed.findChildren<CDockWindow*>().size(), 19);
    for (CDockWindow* dock : unnamed.findChildren<CDockWindow*>())
        EXPECT_TRUE(dock->styleSheet().startsWith("QDockWidget::close-button {icon-size:10px;")) << dock->objectName().toStdString();
}

TEST_F(MainWindowTest, InitialStatesOfTheForm) {
    const Ui_MainWindow& ui = window->Ui();
    int disabledAtCreation = 0, checkable = 0;
    for (QAction* a : FormActions()) checkable += a->isCheckable();
    EXPECT_EQ(checkable, 7);
    EXPECT_TRUE(ui.actionToolbarShowDebug->isChecked());  // the first start shows the Debug bar
    EXPECT_FALSE(ui.actionToolbarShowFile->isChecked());
    EXPECT_EQ(ui.actionEditCopy->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    EXPECT_EQ(ui.actionSetDevice->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_EQ(ui.actionToolsPreferences->menuRole(), QAction::NoRole);
    EXPECT_FALSE(ui.actionFileSaveProjAs->isIconVisibleInMenu());
    EXPECT_FALSE(ui.actionDebugStepInto->isEnabled());  // no target: stays disabled
    (void)disabledAtCreation;
    EXPECT_EQ(window->objectName(), "MainWindow");
    EXPECT_EQ(window->windowTitle(), "Tolvan Kelvo V3.52");
    EXPECT_EQ(window->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(MainWindowTest, MenusToolBarsAndDocks) {
    const Ui_MainWindow& ui = window->Ui();
    QStringList titles;
    for (QAction* a : ui.menubar->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&View", "Fi&nd", "&Debug", "&Tools", "&Window", "&Help"}));
    // + the four multi-window sub-menus; the overflow menus of the windows' tool bars do not count.
    int menus = 0;
    for (QMenu* m : window->findChildren<QMenu*>()) {
        bool inToolBar = false;
        for (QObject* o = m->parent(); o && !inToolBar; o = o->parent()) inToolBar = qobject_cast<QToolBar*>(o) != nullptr;
        menus += inToolBar ? 0 : 1;
    }
    EXPECT_EQ(menus - 4, 15);
    EXPECT_FALSE(ui.menuReset->isEnabled());
    EXPECT_TRUE(ui.menuWindow->actions().isEmpty());
    // The View menu's first four separators became the section headings.
    QStringList sections;
    int separators = 0;
    for (QAction* a : ui.menuView->actions()) {
        if (auto* w = qobject_cast<QWidgetAction*>(a))
            if (auto* bar = qobject_cast<CMenuSeparator*>(w->defaultWidget())) sections << bar->Title;
        if (a->isSeparator()) ++separators;
    }
    EXPECT_EQ(sections, (QStringList{"General", "Advanced", "Static", "Information"}));
    EXPECT_EQ(separators, 1);
    ASSERT_NE(ui.actionWindowShowMemory->menu(), nullptr);

    ASSERT_EQ(window->ToolBars().size(), 5);
    QStringList bars;
    for (CToolBar* bar : window->ToolBars()) {
        bars << bar->windowTitle();
        EXPECT_EQ(bar->allowedAreas(), Qt::TopToolBarArea);
        EXPECT_EQ(bar->height(), 26);
    }
    EXPECT_EQ(bars, (QStringList{"File", "View", "Debug", "Breakpoints", "Custom"}));
    EXPECT_TRUE(ui.toolBarCustom->isHidden());
    // The Debug bar: Connect panel, Stop, Continue, Halt, Reset panel, the steps.
    const QList<QAction*> debug = ui.toolBarDebug->actions();
    ASSERT_EQ(debug.size(), 8);
    EXPECT_EQ(ui.toolBarDebug->widgetForAction(debug[0])->objectName(), "ConnectPanel");
    EXPECT_EQ(debug[1], ui.actionDebugStop);
    EXPECT_EQ(debug[3], ui.actionDebugHalt);
    EXPECT_EQ(ui.toolBarDebug->widgetForAction(debug[4])->objectName(), "ResetPanel");
    EXPECT_EQ(debug[5], ui.actionDebugStepOver);
    QStringList view;
    for (QAction* a : ui.toolBarView->actions()) view << (a->isSeparator() ? "-" : a->objectName());
    EXPECT_EQ(view.indexOf("actionWindowShowSmartView"), view.indexOf("actionWindowShowOS") + 1);

    // 19 docks of the form and one per multi-instance kind, none in the top area;
    // a first start shows memory, registers, console and functions.
    EXPECT_EQ(window->DockWindows().size(), 23);
    const QStringList shownAtFirstStart{"Memory 1", "Registers 1", "Console", "Functions"};
    for (CDockWindow* dock : window->DockWindows()) {
        EXPECT_FALSE(dock->isAreaAllowed(Qt::TopDockWidgetArea)) << dock->objectName().toStdString();
        EXPECT_EQ(dock->isHidden(), !shownAtFirstStart.contains(dock->objectName())) << dock->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, DebugWindowsInTheirDocks) {
    const QList<CWindow*>& windows = window->Windows();
    ASSERT_EQ(windows.size(), 24);
    EXPECT_EQ(windows[0], window);
    QStringList names;
    for (CWindow* w : windows) names << w->objectName();
    EXPECT_EQ(names.indexOf("Source"), names.indexOf("Disassembly") + 1);
    EXPECT_EQ(names.mid(names.size() - 2), (QStringList{"Console", "RTOS"}));
    for (const char* n : {"Registers 1", "Memory 1", "Watched Data 1", "SmartView 1"}) EXPECT_TRUE(names.contains(n)) << n;
    EXPECT_EQ(window->centralWidget()->objectName(), "Source");

    const QMap<QAction*, CWindow*>& map = window->WindowMap();
    EXPECT_EQ(map.size(), 19);
    EXPECT_TRUE(map.contains(window->Ui().actionWindowShowHolvexCtrlPanel));
    EXPECT_EQ(map.value(window->Ui().actionWindowShowHolvexCtrlPanel), nullptr);
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.key() != window->Ui().actionWindowShowHolvexCtrlPanel) EXPECT_NE(it.value(), nullptr);
    }
    CDockWindow* breakpoints = window->findChild<CDockWindow*>("Break & Tracepoints");
    ASSERT_NE(breakpoints, nullptr);
    EXPECT_EQ(breakpoints->windowTitle(), "Break && Tracepoints");
    EXPECT_EQ(window->Ui().actionWindowShowDataGraph->text(), "Data Sam&pling");

    // Showing a window through its View entry opens its dock.
    CWindow* callStack = map.value(window->Ui().actionWindowShowCallStack);
    window->Ui().actionWindowShowCallStack->setEnabled(true);
    window->Ui().actionWindowShowCallStack->trigger();
    EXPECT_FALSE(callStack->GetDock()->isHidden());
}

TEST_F(MainWindowTest, DebugWindowsHearTheirDocksAndTheProject) {
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CWindow* callStack = window->WindowMap().value(window->Ui().actionWindowShowCallStack);
    CWindow* added = window->AddMultiWindow(MW_WATCH);  // wired like the windows of the form
    for (CWindow* w : {callStack, added}) {
        CDockWindow* dock = w->GetDock();
        ASSERT_NE(dock, nullptr);
        QSignalSpy shown(w, &CWindow::VisibilityChanged);
        QSignalSpy floating(w, &CWindow::FloatingStateChanged);
        QSignalSpy cleared(w, &CWindow::ContentChanged);
        dock->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 2000)) << w->GetName().toStdString();
        EXPECT_TRUE(shown.last()[0].toBool());
        dock->setFloating(true);
        ASSERT_EQ(floating.size(), 1);
        EXPECT_TRUE(floating[0][0].toBool());
        dock->setFloating(false);
        // Hiding clears a window that asks for it (WF_CLEAR_ON_HIDE; the watch and
        // call stack windows themselves keep their rows), announced through the dock.
        w->SetFlag(WF_CLEAR_ON_HIDE, true);
        cleared.clear();
        dock->hide();
        EXPECT_FALSE(shown.last()[0].toBool());
        EXPECT_EQ(cleared.size(), 1);
        // Closing the project clears only the windows that ask for it.
        emit CProject::Instance()->Closed(QStringLiteral("/tmp/a.kelvo"));
        EXPECT_EQ(cleared.size(), 1);
        w->SetFlag(WF_CLEAR_ON_PROJECT_CLOSE, true);
        emit CProject::Instance()->Closed(QStringLiteral("/tmp/a.kelvo"));
        EXPECT_EQ(cleared.size(), 2);
    }
}

TEST_F(MainWindowTest, MultiInstanceWindowsKeepDenseNumbers) {
    EXPECT_EQ(window->MultiWindows(MW_MEMORY).size(), 1);
    CWindow* second = window->AddMultiWindow(MW_MEMORY);
    CWindow* third = window->AddMultiWindow(MW_MEMORY);
    EXPECT_EQ(second->GetName(), "Memory 2");
    EXPECT_EQ(window->dockWidgetArea(second->GetDock()), Qt::BottomDockWidgetArea);
    window->RemoveMultiWindow(MW_MEMORY, second);
    EXPECT_EQ(third->GetName(), "Memory 2");
    EXPECT_EQ(third->GetDock()->objectName(), "Memory 2");
    EXPECT_FALSE(window->Windows().contains(second));
    window->RemoveMultiWindow(MW_MEMORY, second);  // gone already: nothing happens
    CWindow* first = window->GetMultiWindow(MW_MEMORY, 0);
    window->RemoveMultiWindow(MW_MEMORY, third);
    window->RemoveMultiWindow(MW_MEMORY, first);  // the last window of a kind stays
    EXPECT_EQ(window->MultiWindows(MW_MEMORY), QList<CWindow*>{first});
    EXPECT_EQ(window->GetMultiWindow(MW_MEMORY, 1), nullptr);
    EXPECT_EQ(window->GetMultiWindow(MW_MEMORY, -1), nullptr);

    // Window.Show with a kind reopens a closed instance before it adds one.
    first->GetDock()->hide();
    RunAction(ID_WINDOW_SHOW, "Memory");
    EXPECT_EQ(window->MultiWindows(MW_MEMORY).size(), 1);
    EXPECT_FALSE(first->GetDock()->isHidden());
    RunAction(ID_WINDOW_SHOW, "Memory");
    EXPECT_EQ(window->MultiWindows(MW_MEMORY).size(), 2);
}

TEST_F(MainWindowTest, PanelsFollowTheirModes) {
    {
        QToolButton* button = window->ConnectPanel().buttonConnect;
        EXPECT_EQ(button->statusTip(), window->Ui().actionDebugDownloadReset->statusTip());
        EXPECT_TRUE(button->toolTip().endsWith(" (F5)")) << button->toolTip().toStdString();
        EXPECT_EQ(window->ConnectPanel().buttonConnectMenu->menu(), window->Ui().menuConnect);
    }
    QToolButton* reset = window->ResetPanel().buttonReset;
    EXPECT_EQ(window->ResetMode(), 1);
    EXPECT_EQ(reset->toolTip(), window->Ui().actionDebugResetBreakAtSymbol->toolTip() + " (F4)");
    EXPECT_EQ(window->OnSysVarResetModeChanged(0), 1);
    EXPECT_EQ(reset->toolTip(), window->Ui().actionDebugResetHalt->toolTip() + " (F4)");
    EXPECT_EQ(reset->statusTip(), window->Ui().actionDebugResetHalt->statusTip());
    EXPECT_EQ(reset->icon().pixmap(16).toImage(), window->Ui().actionDebugResetHalt->icon().pixmap(16).toImage());
    EXPECT_EQ(window->OnSysVarResetModeChanged(3), 0);
    EXPECT_EQ(window->ResetMode(), 0);
}

TEST_F(MainWindowTest, CustomButtonCommands) {
    const struct {
        const char* command;
        QStringList parsed;
    } cases[] = {
        {"Start()", {"Start", ""}},
        {"MyFunc(1, 5)", {"MyFunc", "1", "5"}},
        {"Log(\"a b\")", {"Log", "\"ab\""}},
        {"F(1,,2)", {"F", "1", "", "2"}},
        {"Start() ", {}},
        {"Start", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CCustomButton::ParseCommand(c.command), c.parsed) << c.command;

    EXPECT_EQ(RunActionEx(ID_TOOLBAR_ADD_CUSTOM_BUTTON, {"Go", "Start()"}).ok, true);
    EXPECT_EQ(RunActionEx(ID_TOOLBAR_ADD_CUSTOM_BUTTON, {"Two", "Next(2)"}).ok, true);
    ASSERT_EQ(window->CustomButtons().size(), 2);
    EXPECT_FALSE(window->Ui().toolBarCustom->isHidden());
    EXPECT_TRUE(window->Ui().actionToolbarShowCustom->isChecked());
    EXPECT_TRUE(window->Ui().actionToolbarShowCustom->isEnabled());

    const ActionOutcome blank = RunActionEx(ID_TOOLBAR_ADD_CUSTOM_BUTTON, {"Bad", "Start() "});
    EXPECT_FALSE(blank.ok);
    EXPECT_TRUE(GetActionFailureText(ID_TOOLBAR_ADD_CUSTOM_BUTTON).contains("Invalid parameter"));
    EXPECT_FALSE(RunActionEx(ID_TOOLBAR_REMOVE_CUSTOM_BUTTON, {"0"}).ok);
    EXPECT_FALSE(RunActionEx(ID_TOOLBAR_REMOVE_CUSTOM_BUTTON, {"3"}).ok);

    EXPECT_TRUE(RunActionEx(ID_TOOLBAR_DISABLE_CUSTOM_BUTTON, {"2"}).ok);
    EXPECT_FALSE(window->CustomButtons()[1]->isEnabled());
    EXPECT_TRUE(RunActionEx(ID_TOOLBAR_REMOVE_CUSTOM_BUTTON, {"1"}).ok);
    ASSERT_EQ(window->CustomButtons().size(), 1);
    EXPECT_EQ(window->CustomButtons()[0]->text(), "Two");
    EXPECT_TRUE(RunActionEx(ID_TOOLBAR_REMOVE_CUSTOM_BUTTON, {"1"}).ok);
    EXPECT_TRUE(window->Ui().toolBarCustom->isHidden());
    EXPECT_FALSE(window->Ui().actionToolbarShowCustom->isChecked());
}

TEST_F(MainWindowTest, ToolBarsByTitle) {
    CToolBar* debug = window->Ui().toolBarDebug;
    EXPECT_TRUE(RunActionEx(ID_TOOLBAR_CLOSE, {"Debug"}).ok);
    EXPECT_TRUE(debug->isHidden());
    EXPECT_TRUE(RunActionEx(ID_TOOLBAR_SHOW, {"\"Debug\""}).ok);
    EXPECT_FALSE(debug->isHidden());
    EXPECT_FALSE(RunActionEx(ID_TOOLBAR_SHOW, {"debug"}).ok);  // titles compare with case
    EXPECT_TRUE(GetActionFailureText(ID_TOOLBAR_SHOW).contains("Unknown toolbar"));
    EXPECT_TRUE(RunActionEx(ID_TOOLBAR_SHOW, {"Custom"}).ok);  // no buttons: stays hidden
    EXPECT_TRUE(window->Ui().toolBarCustom->isHidden());
    // Pressing the Reset panel's position clicks nothing and says so.
    EXPECT_FALSE(RunActionEx(ID_TOOLBAR_PRESS_BUTTON, {"Debug", "5"}).ok);
}

TEST_F(MainWindowTest, ActionStatesFollowTheSession) {
    const Ui_MainWindow& ui = window->Ui();
    ActionStateInputs in;
    window->ApplyActionStates(in);  // no plug-in: debug control unavailable
    EXPECT_FALSE(ui.actionDebugContinue->isEnabled());
    EXPECT_FALSE(window->ConnectPanel().buttonConnect->isEnabled());
    EXPECT_FALSE(ui.actionFileSaveAll->isEnabled());

    in.pluginReady = true;
    window->ApplyActionStates(in);  // not connected
    EXPECT_TRUE(window->ConnectPanel().buttonConnect->isEnabled());
    EXPECT_FALSE(window->ConnectPanel().buttonConnect->isHidden());
    EXPECT_FALSE(ui.actionDebugStop->isVisible());
    EXPECT_FALSE(ui.actionDebugContinue->isEnabled());
    EXPECT_TRUE(ui.actionDebugDownloadReset->isEnabled());

    in.connected = true;
    in.halted = true;
    window->ApplyActionStates(in);
    EXPECT_TRUE(window->ConnectPanel().buttonConnect->isHidden());
    EXPECT_TRUE(ui.actionDebugStop->isVisible());
    EXPECT_TRUE(ui.actionDebugStop->isEnabled());
    EXPECT_TRUE(window->ResetPanel().buttonReset->isEnabled());
    EXPECT_TRUE(ui.actionDebugContinue->isVisible());
    EXPECT_FALSE(ui.actionDebugHalt->isVisible());
    EXPECT_TRUE(ui.actionDebugStepInto->isEnabled());
    EXPECT_FALSE(ui.actionSetDevice->isEnabled());
    EXPECT_TRUE(ui.actionDebugDownloadReset->isEnabled());

    in = {};
    in.projectExists = true;
    in.projectModified = true;
    window->ApplyActionStates(in);
    EXPECT_TRUE(ui.actionFileSaveAll->isEnabled());
    EXPECT_TRUE(ui.actionFileSaveProjAs->isEnabled());
    EXPECT_FALSE(ui.actionFileOpenProjectInEditor->isEnabled());
    EXPECT_FALSE(ui.actionFileOpenRecentProgram->isVisible());
    EXPECT_EQ(ui.actionFileSaveCopyAs->text(), "Save Copy Of& As...");

    // A command without its slot yet answers "Command disabled" instead of doing nothing.
    window->UpdateActionStates();
    EXPECT_FALSE(IsActionAvailable(FindActionId(ui.actionDebugHalt)));
    EXPECT_EQ(TriggerAction(FindActionId(ui.actionDebugHalt)), -1);
    EXPECT_TRUE(IsActionAvailable(ID_TOOLBAR_SHOW));
}

TEST_F(MainWindowTest, ActionsOnTheMainWindowWidget) {
    const QList<QAction*> own = window->actions();
    EXPECT_FALSE(own.contains(window->Ui().actionEditCopy));
    EXPECT_FALSE(own.contains(window->Ui().actionEditSelectAll));
    EXPECT_FALSE(own.contains(window->Ui().actionExportDasmDlg));
    EXPECT_TRUE(own.contains(window->Ui().actionFileOpen));
    EXPECT_TRUE(own.contains(window->Ui().menuReset->menuAction()));
    EXPECT_EQ(own.size(), 294 - 2 - 48 + 2 + 1) << "and the window base's tool-bar switch";
    for (QAction* a : window->ui.Actions())
        EXPECT_EQ(own.contains(a), a == window->ui.actionWinShowToolbar) << a->objectName().toStdString();
}

TEST_F(MainWindowTest, TimersAreCreatedStopped) {
    ASSERT_EQ(window->Timers().size(), 6);
    QList<int> intervals;
    for (QTimer* t : window->Timers()) {
        EXPECT_FALSE(t->isActive());
        intervals << t->interval();
    }
    EXPECT_EQ(intervals, (QList<int>{200, 100, 300, 200, 10, 100}));
    EXPECT_FALSE(window->Timers()[0]->isSingleShot());
}

// A new main window starts with the probe as the way to targets, whatever a
// session before it had chosen.
TEST_F(MainWindowTest, StartsWithTheProbeHostInterface) {
    const HostInterfaceApi other{};
    HOSTIF_SetCurrentApi(&other);
    CMainWindow::DeleteInstance();
    window = CMainWindow::GetInstance();
    EXPECT_EQ(HOSTIF_GetCurrentApi(), &HostInterfaceApiProbe);
}

TEST_F(MainWindowTest, QuitsCleanly) {
    QSignalSpy init(window, &CMainWindow::InitComplete);
    window->show();
    EXPECT_TRUE(init.wait(5000));
    window->close();
    CMainWindow::DeleteInstance();
    window = CMainWindow::GetInstance();  // a second main window builds as well
    EXPECT_EQ(FormActions().size(), 294);
}

}  // namespace

namespace {

// The source window is the central window, the Find Results dock holds its
// window, and Find.TextInFiles opens the find dialog with its argument.
TEST_F(MainWindowTest, SourceWindowAndFindInFiles) {
    auto* source = qobject_cast<CSourceWindow*>(window->centralWidget());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source, CSourceWindow::Instance());
    ASSERT_NE(CFindResultsWindow::Instance(), nullptr);
    EXPECT_NE(CWindow::GetDockWindow(CFindResultsWindow::Instance()), nullptr);
    EXPECT_EQ(RunAction(ID_FIND_TEXT_IN_FILES, QStringLiteral("needle")), 0);
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->SearchText, QStringLiteral("needle"));
    EXPECT_EQ(dialog->parentWidget(), window);
}

}  // namespace

// A key that two actions carry is ambiguous to Qt wherever both are enabled in
// the focus's context, and Qt then runs neither. Actions of two windows are
// told apart by the window holding the focus (its own answers first, then the
// main window's); two actions of one window only by that window's rules, which
// never enable both at once. Any other key given twice fails here.
TEST_F(MainWindowTest, EveryKeyGivenTwiceIsToldApart) {
    // Keys one window gives twice, each action enabled only in a state the
    // others are not (a point's set or clear, enable or disable; start or continue).
    const struct {
        const char* key;
        QStringList actions;
    } oneWindow[] = {
        {"F5", {"actionDebugStart", "actionDebugContinue"}},
        {"F8", {"actionBPEditDialog", "actionBPEditDialogWP"}},
        {"F9", {"actionBPSet", "actionBPClear", "actionBPSetWP", "actionBPClearWP"}},
        {"Ctrl+F9", {"actionBPEnable", "actionBPDisable", "actionBPEnableWP", "actionBPDisableWP",
                     "actionBPEnableStartTP", "actionBPDisableStartTP", "actionBPEnableStopTP", "actionBPDisableStopTP"}},
    };
    struct Carrier {
        QAction* action;
        CWindow* owner;
    };
    QMap<QString, QList<Carrier>> byKey;
    for (int id = 0; id < kActionIdCount; ++id) {
        QAction* action = GetAction(id);
        if (!action) continue;
        CWindow* owner = nullptr;
        for (QObject* o = action->parent(); o && !owner; o = o->parent()) owner = qobject_cast<CWindow*>(o);
        for (const QKeySequence& key : action->shortcuts())
            byKey[key.toString(QKeySequence::PortableText)] << Carrier{action, owner};
    }
    int shared = 0;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        const QList<Carrier>& carriers = it.value();
        if (carriers.size() < 2) continue;
        ++shared;
        SCOPED_TRACE(it.key().toStdString());
        QMap<CWindow*, QStringList> perOwner;
        for (const Carrier& c : carriers) {
            perOwner[c.owner] << c.action->objectName();
            // A docked window's action answers only inside its window.
            if (c.owner != window)
                EXPECT_EQ(c.action->shortcutContext(), Qt::WidgetWithChildrenShortcut) << c.action->objectName().toStdString();
        }
        for (auto o = perOwner.cbegin(); o != perOwner.cend(); ++o) {
            if (o.value().size() < 2) continue;
            const auto known = std::find_if(std::begin(oneWindow), std::end(oneWindow), [&](const auto& k) {
                return it.key() == QLatin1String(k.key) && QSet<QString>(k.actions.begin(), k.actions.end()) ==
                                                               QSet<QString>(o.value().begin(), o.value().end());
            });
            EXPECT_NE(known, std::end(oneWindow)) << (o.key() ? o.key()->objectName().toStdString() : "no window")
                                                  << " gives the key to " << o.value().join(", ").toStdString();
            int enabled = 0;
            for (const Carrier& c : carriers)
                if (c.owner == o.key() && c.action->isEnabled() && c.action->isVisible()) ++enabled;
            EXPECT_LE(enabled, 1) << "enabled at once: " << o.value().join(", ").toStdString();
        }
    }
    EXPECT_GE(shared, 1);
}
