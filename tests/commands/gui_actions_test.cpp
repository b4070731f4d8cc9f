// Linking the forms' QActions to their rows, and the lookups around a row,
// under the offscreen platform; shared keys go to the window with the focus.
#include <gtest/gtest.h>

#include "action_ids.h"
#include "action_relay.h"
#include "action_table.h"
#include "gui_actions.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The owner is both parent and widget of the action: it deletes the action with itself, and
// addAction makes the shortcut work there. The tool tip is a marker that linking has to overwrite.
QAction* MakeAction(QWidget* owner, const QString& name, const QString& formShortcut = QString()) {
    auto* action = new QAction(owner);
    action->setObjectName(name);
    if (!formShortcut.isEmpty()) action->setShortcut(QKeySequence(formShortcut));
    action->setToolTip(QStringLiteral("form tip"));
    owner->addAction(action);
    return action;
}

// Global because a Qt message handler is a plain function and cannot carry a reference to a local
// list.
QStringList g_Warnings;
void CaptureWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) g_Warnings << text;
}

}  // namespace

TEST(GuiActions, LinkingAFormAppliesTheRows) {
    auto form = std::make_unique<QWidget>();
    auto* child = new QWidget(form.get());
    QAction* open = MakeAction(form.get(), "actionFileOpen", "F2");
    QAction* save = MakeAction(form.get(), "ACTIONFILESAVE");               // other letter case
    QAction* reload = MakeAction(form.get(), "actionFileReload", "F3");     // the row has no shortcut
    QAction* copy = MakeAction(child, "actionEditCopy");                     // deeper in the form
    QAction* unknown = MakeAction(form.get(), "actionNoSuchThing");
    QAction* unnamed = MakeAction(form.get(), "");
    QAction* disabled = MakeAction(form.get(), "actionFileClose");
    // Set before linking, since kelvoAvailable takes its first value from the enabled state found
    // then.
    disabled->setEnabled(false);
    // Both globals get known values: linking must turn the quiet flag off, and names left by an
    // earlier test would spoil the comparison below.
    g_QuietActionCall = true;
    g_UnknownActionNames.clear();

    CreateGuiAction(form.get());
    CreateGuiAction(form.get());  // a second pass changes nothing

    EXPECT_FALSE(g_QuietActionCall);
    EXPECT_EQ(GetAction(ID_FILE_OPEN), open);
    EXPECT_EQ(FindActionId(open), 2);
    EXPECT_EQ(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    // The row's shortcut is appended to the tool tip in parentheses; the reload action, whose row
    // has none, gets the bare text and loses the form's F3.
    EXPECT_EQ(open->toolTip(), QStringLiteral("Open document (Ctrl+O)"));
    EXPECT_EQ(open->statusTip(), QStringLiteral("Opens a document"));
    EXPECT_EQ(FindActionId(save), 14);
    EXPECT_EQ(FindActionId(copy), 20);
    EXPECT_TRUE(reload->shortcut().isEmpty());
    EXPECT_EQ(reload->toolTip(), QStringLiteral("Reload file"));
    EXPECT_EQ(FindActionId(unknown), -1);
    EXPECT_EQ(FindActionId(unnamed), -1);
    // One entry after two passes: a repeated name is not added again, and the unnamed action is
    // skipped without a report.
    EXPECT_EQ(g_UnknownActionNames, QStringList{QStringLiteral("actionNoSuchThing")});
    EXPECT_TRUE(open->property("kelvoAvailable").toBool());
    EXPECT_FALSE(disabled->property("kelvoAvailable").toBool());
    EXPECT_EQ(GetActionShortcut(ID_FILE_OPEN), QStringLiteral("Ctrl+O"));
    EXPECT_EQ(GetActionShortcut(ID_FILE_NEW_PROJECT), QString());  // has "Ctrl+N", but is not linked

    // A second window with the same object name: its action stays unlinked and unreported.
    auto other = std::make_unique<QWidget>();
    QAction* open2 = MakeAction(other.get(), "actionFileOpen");
    CreateGuiAction(other.get());
    EXPECT_EQ(GetAction(ID_FILE_OPEN), open);
    EXPECT_EQ(FindActionId(open2), -1);
    EXPECT_EQ(g_UnknownActionNames.size(), 1);

    g_Warnings.clear();
    // Added out of order to show that the warnings come out sorted by name.
    g_UnknownActionNames << QStringLiteral("actionB") << QStringLiteral("actionA");
    // Installed just around the call, because messages other than warnings are dropped while it is
    // in place.
    const QtMessageHandler previous = qInstallMessageHandler(CaptureWarnings);
    WarnUnlinkedGuiActions();
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_Warnings, (QStringList{"Unknown GUI action could not be linked: actionA",
                                       "Unknown GUI action could not be linked: actionB",
                                       "Unknown GUI action could not be linked: actionNoSuchThing"}));

    CreateGuiAction(nullptr);
    // The row lets go of an action that is destroyed.
    form.reset();
    EXPECT_EQ(GetAction(ID_FILE_OPEN), nullptr);
    // Freeing the row does not hand it to the second window's action of the same name; open2 stays
    // unlinked.
    EXPECT_EQ(FindActionId(open2), -1);
    g_UnknownActionNames.clear();
}

TEST(GuiActions, LookupsAroundARow) {
    EXPECT_EQ(GetCommandName(ID_FILE_OPEN), QStringLiteral("File.Open"));
    EXPECT_EQ(GetCommandName(ID_WINDOW_SHOW_REGISTERS), QString());
    EXPECT_EQ(GetCommandName(437), QString());
    EXPECT_EQ(FindActionIdByCommandName(QStringLiteral("File.Open")), 2);
    // Command names match exactly here, unlike lines typed into the console, where letter case
    // does not affect the row found.
    EXPECT_EQ(FindActionIdByCommandName(QStringLiteral("file.open")), -1);
    EXPECT_EQ(GetCommandAliasPrototypes(ID_WATCH_ADD), QStringList{QStringLiteral("__api__ int Watch (const char* sExpr);")});
    EXPECT_EQ(GetCommandAliasPrototypes(ID_TOOLS_DEBUG_SETTINGS),
              (QStringList{QStringLiteral("__api__ int Tools.HolvexSettings (void);"),
                           QStringLiteral("__api__ int Edit.HolvexSettings (void);")}));
    EXPECT_EQ(GetParameterCount(ID_FILE_LOAD), 2);
    EXPECT_EQ(GetParameterCount(ID_FILE_NEW_PROJECT), 0);
    EXPECT_EQ(GetParameterCount(ID_BREAK_EDIT), 7);

    const QList<CActionInfo> copy = FindActionsByAlternateShortcut(QStringLiteral("Ctrl+Ins"));
    ASSERT_EQ(copy.size(), 1);
    EXPECT_EQ(copy[0].id, 20);
    QList<int> expand;
    // Several rows may share an alternate key, so the result is a list, here in ascending id
    // order. Choosing among them by focus is the work of FindActionForKey.
    for (const CActionInfo& r : FindActionsByAlternateShortcut(QStringLiteral("Alt+="))) expand << r.id;
    EXPECT_EQ(expand, (QList<int>{294, 317, 354}));
    EXPECT_TRUE(FindActionsByAlternateShortcut(QStringLiteral("Alt++")).isEmpty());

    // Parameter kinds need the linked action; unlinked rows answer "string".
    EXPECT_TRUE(IsStringParameter(ID_FILE_OPEN, 5));
    auto form = std::make_unique<QWidget>();
    MakeAction(form.get(), "actionFileOpen");
    MakeAction(form.get(), "actionFileLoad");
    CreateGuiAction(form.get());
    // Once linked, the real kinds count: File.Open has a string at 0 and nothing at 1 or -1, and
    // File.Load has a number at 1. Id 437 still answers "string", as an unlinked row does.
    EXPECT_TRUE(IsStringParameter(ID_FILE_OPEN, 0));
    EXPECT_FALSE(IsStringParameter(ID_FILE_OPEN, 1));
    EXPECT_FALSE(IsStringParameter(ID_FILE_OPEN, -1));
    EXPECT_FALSE(IsStringParameter(ID_FILE_LOAD, 1));
    EXPECT_TRUE(IsStringParameter(437, 0));
}

// Two docked windows with rows that share a key, and one window whose pages
// share F9 between set and clear: the key goes to the window with the focus.
TEST(GuiActions, SharedKeysGoToTheFocusedWindow) {
    QMainWindow main;
    auto* central = new QWidget(&main);
    auto* layout = new QVBoxLayout(central);
    main.setCentralWidget(central);
    auto makeWindow = [&](const char* name) {
        auto* w = new QWidget(central);
        w->setObjectName(QLatin1String(name));
        // A plain QWidget takes no focus by default; the line edit gives the test something to
        // focus inside the window.
        auto* edit = new QLineEdit(w);
        (new QVBoxLayout(w))->addWidget(edit);
        layout->addWidget(w);
        return std::pair{w, edit};
    };
    auto [watch, watchEdit] = makeWindow("Watch");
    auto [source, sourceEdit] = makeWindow("Source");
    auto [bpPage, bpEdit] = makeWindow("Breakpoints");
    auto [wpPage, wpEdit] = makeWindow("DataBreakpoints");
    QMap<QString, int> runs;
    CActionRelay relay;
    auto add = [&](QWidget* owner, const char* name) {
        QAction* a = MakeAction(owner, QLatin1String(name));
        // runs is captured by reference so that the handlers share it, name by value because it is
        // a parameter and would be gone when the action is triggered.
        relay.ConnectAction(a, owner, [&runs, name] { runs[QLatin1String(name)]++; });
        return a;
    };
    add(watch, "actionExpandAll");
    add(source, "actionSrcExpandAllLines");
    // Qt treats a key shared by two enabled actions in reach as ambiguous and triggers neither, so
    // just one action of a set and clear pair is enabled on a page.
    add(bpPage, "actionBPSet");
    add(bpPage, "actionBPClear")->setEnabled(false);  // the selection holds no breakpoint
    add(wpPage, "actionBPSetWP");
    add(wpPage, "actionBPClearWP")->setEnabled(false);
    // The actions were made without shortcuts; this call gives them the keys of their rows, so it
    // must come after the actions exist and before keys are sent.
    CreateGuiAction(&main);
    main.show();
    main.activateWindow();
    // Focus and shortcuts depend on an active window, so the key presses below would prove nothing
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    struct Case {
        QLineEdit* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* ran;
    } cases[] = {
        {sourceEdit, Qt::Key_Plus, Qt::AltModifier, "actionSrcExpandAllLines"},
        {watchEdit, Qt::Key_Plus, Qt::AltModifier, "actionExpandAll"},
        {bpEdit, Qt::Key_F9, Qt::NoModifier, "actionBPSet"},
        {wpEdit, Qt::Key_F9, Qt::NoModifier, "actionBPSetWP"},
    };
    for (const Case& c : cases) {
        runs.clear();
        c.focus->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(c.focus->hasFocus());
        QTest::keyClick(c.focus, c.key, c.modifiers);
        // Comparing the whole map shows that the expected action ran once and no other ran.
        EXPECT_EQ(runs, (QMap<QString, int>{{QLatin1String(c.ran), 1}})) << c.ran;
    }
    // The main window's key-press handler asks the same question for alternate keys.
    EXPECT_EQ(FindActionForKey(QStringLiteral("Alt+="), sourceEdit), 317);
    EXPECT_EQ(FindActionForKey(QStringLiteral("Alt+="), watchEdit), 294);
    EXPECT_EQ(FindActionForKey(QStringLiteral("F9"), wpEdit), 393);
    // Without a focus widget there is nothing to choose by, so F9 finds no action even though both
    // breakpoint pages use it.
    EXPECT_EQ(FindActionForKey(QStringLiteral("F9"), nullptr), -1);
}
