// The welcome screen's choices and keys, and the diagnostics dialog: texts
// traced back to catalogue entries, fix-ups offered and applied into a real
// project file that is read back, buttons and their results.
#include <gtest/gtest.h>

#include "action_ids.h"
#include "action_invocation.h"
#include "gui_actions.h"
#include "hfile.h"
#include "kelvo_test_support.h"
#include "msg_catalogue.h"
#include "project.h"
#include "script_host.h"
#include "warnings_dialog.h"
#include "welcome_screen.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

/// Runs the event loop until `done` holds or a second has passed.
template <typename F>
bool WaitFor(F done) {
    for (int i = 0; i < 100 && !done(); ++i) QTest::qWait(10);
    return done();
}

// ---- welcome screen -----------------------------------------------------------

struct Welcome {
    QMainWindow main;
    CWelcomeScreen* screen;
    explicit Welcome(const QStringList& recent) {
        main.resize(900, 700);
        main.show();
        screen = new CWelcomeScreen(&main, recent);
        screen->show();
        (void)QTest::qWaitForWindowExposed(screen);
    }
    ~Welcome() { delete screen; }
};

TEST(WelcomeScreen, ChoicesAndTheirResultCodes) {
    const QStringList recent = {"/p/a.hdebug", "/p/b.hdebug", "/p/c.hdebug"};
    struct Case {
        const char* button;
        int code;
        QString path;
    };
    const QList<Case> cases = {
        {"buttonStartEmpty", WELCOME_START_EMPTY, {}},   {"buttonCreateNew", WELCOME_CREATE_NEW, {}},
        {"buttonLoadExisting", WELCOME_LOAD_EXISTING, {}}, {"buttonLoadExample", WELCOME_LOAD_EXAMPLE, {}},
        {"buttonLoadRecent", WELCOME_LOAD_RECENT, recent.first()},
    };
    for (const Case& c : cases) {
        Welcome w(recent);
        EXPECT_EQ(w.screen->GetResultCode(), WELCOME_CANCELLED) << "no choice yet";
        w.screen->findChild<QPushButton*>(QLatin1String(c.button))->click();
        EXPECT_EQ(w.screen->GetResultCode(), c.code) << c.button;
        EXPECT_EQ(w.screen->GetProjectPath(), c.path) << c.button;
        EXPECT_FALSE(w.screen->isVisible()) << c.button;
    }
    Welcome w(recent);
    QStringList listed;
    for (QAction* a : w.screen->RecentMenu()->actions()) listed << a->text();
    EXPECT_EQ(listed, recent);
    w.screen->RecentMenu()->actions()[1]->trigger();
    EXPECT_EQ(w.screen->GetResultCode(), WELCOME_LOAD_RECENT);
    EXPECT_EQ(w.screen->GetProjectPath(), recent[1]);
}

TEST(WelcomeScreen, EscapeLeavesTheResultCancelledAndKeysChoose) {
    {
        Welcome w({"/p/a.hdebug"});
        QTest::keyClick(w.screen, Qt::Key_Escape);
        EXPECT_FALSE(w.screen->isVisible());
        EXPECT_EQ(w.screen->GetResultCode(), WELCOME_CANCELLED);
        EXPECT_EQ(w.screen->GetResult(), 2);
    }
    struct Key {
        Qt::Key key;
        int code;
    };
    for (const Key& k : {Key{Qt::Key_E, WELCOME_START_EMPTY}, Key{Qt::Key_N, WELCOME_CREATE_NEW},
                         Key{Qt::Key_O, WELCOME_LOAD_EXISTING}, Key{Qt::Key_S, WELCOME_LOAD_EXAMPLE},
                         Key{Qt::Key_R, WELCOME_LOAD_RECENT}}) {
        Welcome w({"/p/a.hdebug"});
        w.screen->activateWindow();
        QTest::keyClick(w.screen, k.key);
        EXPECT_TRUE(WaitFor([&] { return w.screen->GetResultCode() == k.code; })) << k.key;
    }
    // Return clicks the focused button after its pressed look has shown.
    Welcome w({"/p/a.hdebug"});
    w.screen->buttonCreateNew->setFocus();
    QTest::keyClick(w.screen->buttonCreateNew, Qt::Key_Return);
    EXPECT_EQ(w.screen->GetResultCode(), WELCOME_CANCELLED) << "not before the click animation";
    EXPECT_TRUE(WaitFor([&] { return w.screen->GetResultCode() == WELCOME_CREATE_NEW; }));
}

TEST(WelcomeScreen, LayoutFocusMenuPlaceAndIcons) {
    Welcome w({"/p/a.hdebug", "/p/b.hdebug"});
    EXPECT_EQ(QApplication::focusWidget(), w.screen->buttonLoadRecent);
    const QPoint centre = w.screen->frameGeometry().center();
    EXPECT_LE((centre - w.main.frameGeometry().center()).manhattanLength(), 10) << "centred over the main window";
    const int h = w.screen->buttonLoadRecent->height();
    EXPECT_EQ(w.screen->RecentMenuPosition(), w.screen->buttonLoadRecent->mapToGlobal(QPoint(50, h - h / 4)));
    EXPECT_TRUE(w.screen->buttonDropDown->isEnabled());
    QTimer::singleShot(50, [&] { w.screen->RecentMenu()->close(); });
    w.screen->buttonDropDown->click();
    EXPECT_TRUE(w.screen->isVisible()) << "the menu leaves the screen open";
    EXPECT_EQ(w.screen->GetResultCode(), WELCOME_CANCELLED);
    // Icons are indented by ten transparent pixels.
    EXPECT_EQ(w.screen->buttonCreateNew->iconSize(), QSize(26, 16));
    const QImage icon = w.screen->buttonCreateNew->icon().pixmap(QSize(26, 16)).toImage();
    for (int x = 0; x < 10; ++x) EXPECT_EQ(qAlpha(icon.pixel(x, 8)), 0) << x;
    EXPECT_TRUE(w.screen->labelTitle->font().bold());
    // Without recent projects the drop-down is off and "recent" starts empty.
    Welcome none({});
    EXPECT_FALSE(none.screen->buttonDropDown->isEnabled());
    none.screen->buttonLoadRecent->click();
    EXPECT_EQ(none.screen->GetResultCode(), WELCOME_START_EMPTY);
}

}  // namespace

namespace {

// ---- diagnostics dialog ---------------------------------------------------------

QString Message(int id, const char* arg = nullptr) {
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(arg ? MSG_GetText(id, buffer, sizeof buffer, arg) : MSG_GetText(id, buffer, sizeof buffer));
}

QStringList Texts(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

/// The plug-in message 137 names, installed in a folder made the current one: its
/// fix-up is offered only for a plug-in that is there.
class InstalledPexlonPlugin {
public:
    InstalledPexlonPlugin() : previous_(QDir::currentPath()) {
        kelvo::test::WriteFile(dir_ / "PexlonPlugin.js", "// plug-in\n");
        QDir::setCurrent(QString::fromStdString(dir_.path().string()));
    }
    ~InstalledPexlonPlugin() { QDir::setCurrent(previous_); }

private:
    kelvo::test::TempDir dir_;
    QString previous_;
};

TEST(WarningsDialog, TextsFindTheirEntriesAndOfferFixups) {
    const InstalledPexlonPlugin plugin137;
    CWarningsDialog dialog;
    dialog.AddWarning(Message(137));
    dialog.AddWarning(Message(86, "line 3: unknown identifier 'Foo'"));
    dialog.AddWarning(QString());
    dialog.AddWarning(QStringLiteral("snapshot does not contain data for register R3"));
    dialog.AddWarning(Message(178));
    ASSERT_EQ(dialog.listBoxWarnings->count(), 5);
    const int numbers[] = {137, 86, -1, -1, 178};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dialog.listBoxWarnings->item(i)->data(ROLE_MESSAGE_NUMBER).toInt(), numbers[i]) << i;
    EXPECT_TRUE(dialog.listBoxWarnings->item(0)->text().startsWith(QStringLiteral("warning (137): ")));
    // Fix-ups go in front of the do-not-show item, which stays last.
    const QStringList fixups = Texts(dialog.listBoxActions);
    ASSERT_EQ(fixups.size(), 4);
    EXPECT_EQ(fixups[0], QStringLiteral("Add command 'Project.SetOSPlugin(PexlonPlugin)' to the project file."));
    EXPECT_TRUE(fixups[1].startsWith(QStringLiteral("Check project file for valid syntax.")));
    EXPECT_TRUE(fixups[1].endsWith(u'.'));
    EXPECT_EQ(fixups[3], QStringLiteral("Do not show these diagnostics again."));
    QListWidgetItem* plugin = dialog.listBoxActions->item(0);
    QListWidgetItem* advice = dialog.listBoxActions->item(1);
    QListWidgetItem* download = dialog.listBoxActions->item(2);
    QListWidgetItem* hide = dialog.listBoxActions->item(3);
    EXPECT_EQ(plugin->flags(), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    EXPECT_EQ(plugin->checkState(), Qt::Unchecked) << "a plug-in is native code: the user ticks it";
    EXPECT_EQ(download->checkState(), Qt::Checked);
    EXPECT_EQ(advice->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled) << "advice only, no check box";
    EXPECT_EQ(hide->checkState(), Qt::Unchecked);
    EXPECT_EQ(hide->data(ROLE_MESSAGE_NUMBER).toInt(), FIXUP_DO_NOT_SHOW_AGAIN);
    EXPECT_EQ(CWarningsDialog::FreeRtosPluginName(14), QStringLiteral("FreeRTOSPlugin_Cortex-M"));
    EXPECT_EQ(CWarningsDialog::FreeRtosPluginName(19), QStringLiteral("FreeRTOSPlugin_RISC-V"));
    EXPECT_EQ(CWarningsDialog::FreeRtosPluginName(20), QStringLiteral("FreeRTOSPlugin"));
}

/// A project on disk with the commands its OnProjectLoad calls, and the actions the
/// fix-ups trigger, recorded.
class WarningsProject : public ::testing::Test {
protected:
    void SetUp() override {
        SetScriptApiRegistrar([] {
            for (const char* p : {"__api__ int Project.SetOSPlugin (const char* sFilePath);",
                                  "__api__ int Project.SetOSPluginPath (const char* sPath);",
                                  "__api__ int Edit.SysVar (int Id, const char* sValue);"})
                RegisterApiFunction([](const uint64_t*, int) -> int64_t { return 0; }, QString::fromLatin1(p), true,
                                    true);
        });
        for (int id : {ID_EDIT_PREFERENCE, ID_EDIT_SYS_VAR, ID_PROJ_SET_OS_PLUGIN}) {
            auto* action = new QAction(&owner);
            LinkAction(id, action);
            QObject::connect(action, &QAction::triggered, [this, id] { runs << id; args[id] = GetActionParameters(id); });
        }
    }
    void TearDown() override {
        CloseProjectScript();
        SetScriptApiRegistrar(nullptr);
        SetProjectScriptPath(QString());
    }
    QString Open(const QString& body) {
        const QString path = QString::fromStdString((dir / "fix.hdebug").string());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("void OnProjectLoad (void) {\n" + body + "}\n").toUtf8());
        f.close();
        EXPECT_EQ(OpenProjectScript(path), 0) << FormatScriptError().toStdString();
        return path;
    }
    QObject owner;
    kelvo::test::TempDir dir;
    QList<int> runs;
    QMap<int, QStringList> args;
};

TEST_F(WarningsProject, AppliedFixupsAreWrittenIntoTheProjectFileAndRun) {
    const QString path = Open(
        "  Project.SetOSPlugin(\"OldPlugin\");\n"
        "  // Project.SetOSPlugin(\"KeptBecauseCommented\");\n"
        "  /* Project.SetOSPlugin(\"KeptInBlock\");\n"
        "     Project.SetOSPlugin(\"KeptInBlockToo\"); */\n"
        "  Project.SetOSPluginPath(\"NotTheSameCommand\");\n"
        "  Edit.SysVar(VAR_DOWNLOAD_ADDR, DL_VMA);\n");
    const InstalledPexlonPlugin plugin137;
    CWarningsDialog dialog;
    dialog.AddWarning(Message(137));
    dialog.AddWarning(Message(179));
    QListWidgetItem* plugin = dialog.listBoxActions->item(0);
    plugin->setCheckState(Qt::Checked);
    dialog.UpdateButtons();
    ASSERT_TRUE(dialog.buttonApplyFixups->isEnabled());
    QTest::mouseClick(dialog.buttonApplyFixups, Qt::LeftButton);
    const QString text = HFile::ReadText(path);
    EXPECT_EQ(text.count(QStringLiteral("Project.SetOSPlugin")), 5) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("PexlonPlugin")), 1) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("OldPlugin"))) << text.toStdString();
    for (const char* kept : {"KeptBecauseCommented", "KeptInBlock", "KeptInBlockToo", "Project.SetOSPluginPath"})
        EXPECT_TRUE(text.contains(QLatin1String(kept))) << kept;
    EXPECT_FALSE(text.contains(QStringLiteral("VAR_DOWNLOAD_ADDR"))) << "DL_PMA is the default: no statement";
    EXPECT_EQ(runs, (QList<int>{165, 23}));
    EXPECT_EQ(args[165], QStringList{"PexlonPlugin"});
    EXPECT_EQ(args[23].value(0), QStringLiteral("VAR_DOWNLOAD_ADDR"));
    EXPECT_FALSE(plugin->flags().testFlag(Qt::ItemIsEnabled)) << "applied: greyed";
    EXPECT_TRUE(dialog.buttonApplyFixups->isEnabled()) << "the do-not-show item is still open";
    // Pressing again applies nothing twice; ticking do-not-show switches the preference off.
    QListWidgetItem* hide = dialog.listBoxActions->item(dialog.listBoxActions->count() - 1);
    hide->setCheckState(Qt::Checked);
    runs.clear();
    QTest::mouseClick(dialog.buttonApplyFixups, Qt::LeftButton);
    EXPECT_EQ(runs, QList<int>{22});
    EXPECT_EQ(args[22].value(0), QStringLiteral("PREF_SHOW_PROJECT_WARNINGS_DIALOG"));
    EXPECT_FALSE(dialog.buttonApplyFixups->isEnabled());
    // The file reads back as a project that still loads.
    EXPECT_EQ(OpenProjectScript(path), 0) << FormatScriptError().toStdString();
}

TEST_F(WarningsProject, VirtualDownloadReplacesEarlierStatementsOfThatVariableOnly) {
    const QString path = Open(
        "  Edit.SysVar(VAR_DOWNLOAD_ADDR, DL_PMA);\n"
        "  Edit.SysVar(VAR_DOWNLOAD_ADDR, DL_PMA);\n"
        "  Edit.SysVar(VAR_CALLSTACK_UNWIND_INFO_SRC, 1);\n");
    CWarningsDialog dialog;
    dialog.AddWarning(Message(178));
    QTest::mouseClick(dialog.buttonApplyFixups, Qt::LeftButton);
    const QString text = HFile::ReadText(path);
    EXPECT_EQ(text.count(QStringLiteral("VAR_DOWNLOAD_ADDR")), 1) << text.toStdString();
    // The option by its number: the value parameter of Edit.SysVar is numeric.
    EXPECT_TRUE(text.contains(QStringLiteral("VAR_DOWNLOAD_ADDR, 1)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("VAR_CALLSTACK_UNWIND_INFO_SRC, 1"))) << text.toStdString();
    // What the fix wrote, the project's interpreter reads.
    EXPECT_EQ(OpenProjectScript(path), 0) << FormatScriptError().toStdString();
}

TEST(WarningsDialog, ButtonsTitleAndEscape) {
    struct Case {
        QDialogButtonBox::StandardButton button;
        int result;
    };
    for (const Case& c : {Case{QDialogButtonBox::Ignore, 1}, Case{QDialogButtonBox::Cancel, 1},
                          Case{QDialogButtonBox::Open, 0}, Case{QDialogButtonBox::Retry, 0}}) {
        CWarningsDialog dialog;
        dialog.buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ignore |
                                             QDialogButtonBox::Retry | QDialogButtonBox::Open);
        dialog.AddWarning(QStringLiteral("x"));
        QTimer::singleShot(0, [&] { dialog.buttonBox->button(c.button)->click(); });
        EXPECT_EQ(dialog.Exec(QStringLiteral("Load... &Diagnostics"), QStringLiteral("L:")), c.result) << c.button;
        EXPECT_EQ(dialog.ClickedButton(), c.button);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Load Diagnostics"));
        EXPECT_EQ(dialog.buttonBox->button(QDialogButtonBox::Ignore)->text(), QStringLiteral(" &Continue "));
        EXPECT_EQ(dialog.buttonBox->button(QDialogButtonBox::Open)->text(), QStringLiteral(" &Edit Project File "));
    }
    CWarningsDialog dialog;
    dialog.fixupsHidden = true;
    QTimer::singleShot(0, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.Exec(QStringLiteral("t"), QStringLiteral("l")), 2);
    EXPECT_FALSE(dialog.frameSuggestedActions->isVisibleTo(&dialog)) << "hidden although the list has an item";
}

}  // namespace
