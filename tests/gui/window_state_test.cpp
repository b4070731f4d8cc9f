// A window's line in the project user file (written from the dock layout and
// read back into configured values, old window names included, the session
// exclusion preference honoured), the user file's reading and sorting, and
// the window form: display-format, Clear and Export actions running their
// window commands, and the empty-window panel.
#include <gtest/gtest.h>

#include "action_invocation.h"
#include "dock_window.h"
#include "gui_actions.h"
#include "kelvo_test_support.h"
#include "message_box.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "user_file.h"
#include "window.h"

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

using kelvo::test::TempDir;

namespace {

CUserFile WriteUserFile(const TempDir& dir, const QByteArray& text) {
    const QString path = QString::fromStdString((dir.path() / "demo.hdebug.user").string());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    return CUserFile(path);
}

CDockWindow* Dock(QMainWindow& main, CWindow* window, Qt::DockWidgetArea area) {
    auto* dock = new CDockWindow(&main);
    window->setParent(dock);
    dock->setWidget(window);
    dock->setObjectName(window->objectName());
    main.addDockWidget(area, dock);
    return dock;
}

void SetSessionSaveFlags(uint64_t flags) { SYSVAR_SetValue(SYSVAR_GetById(PREF_SESSION_SAVE_FLAGS), flags, false); }

}  // namespace

TEST(UserFile, LinesValuesAndSorting) {
    TempDir dir;
    const CUserFile file = WriteUserFile(
        dir, "OpenWindow=\"Registers 1\", DockArea=RIGHT, x=0, y=1, w=300, h=420\r\n"  // the file layer reads LF line ends
             "Breakpoint=main, Enabled=1\nBreakpoint=loop, Enabled=0\n");
    const QStringList lines = file.GetLines();
    ASSERT_EQ(lines.size(), 4);  // the final newline leaves an empty last line
    EXPECT_EQ(lines.last(), QString());
    EXPECT_EQ(file.GetLines("Breakpoint"), (QStringList{"Breakpoint=main, Enabled=1", "Breakpoint=loop, Enabled=0"}));
    EXPECT_EQ(file.GetValue(0, "w"), QStringLiteral("300"));  // not the OpenWindow pair, which holds a w
    EXPECT_EQ(file.GetValue(0, "h"), QStringLiteral("420"));
    EXPECT_EQ(file.GetValue(0, "OpenWindow"), QStringLiteral("\"Registers 1\""));
    EXPECT_EQ(file.GetValue(0, "TabPos"), QString());
    EXPECT_EQ(file.GetValue(7, "w"), QString());
    EXPECT_EQ(file.GetValue(-1, "w"), QString());
    EXPECT_TRUE(CUserFile(QString::fromStdString((dir.path() / "missing.user").string())).GetLines().isEmpty());

    QStringList sorted{"OpenWindow=\"B\", x=1", "TableHeader=b", "Breakpoint=2", "OpenWindow=\"A\", x=0",
                       "Breakpoint=1", "NoPairs", "Aardvark=1"};
    CUserFile::SortLines(sorted);
    EXPECT_EQ(sorted, (QStringList{"Aardvark=1", "Breakpoint=2", "Breakpoint=1", "NoPairs", "OpenWindow=\"B\", x=1",
                                   "OpenWindow=\"A\", x=0", "TableHeader=b"}));
}

// Values holding ", ", "=" or quotes read back as written: the pairs end at
// commas outside double quotes and split at their first "=".
TEST(UserFile, QuotedValuesKeepCommasEqualsAndQuotes) {
    const QString name = QStringLiteral("Plot, a=b \"x\" 1");
    const QString line = QStringLiteral("OpenWindow=\"%1\", DockArea=LEFT, Expr=\"f(a, b) == \"s\"\", w=300, y=a=b").arg(name);
    using Pairs = QList<QPair<QString, QString>>;
    EXPECT_EQ(CUserFile::SplitPairs(line), (Pairs{{"OpenWindow", u'"' + name + u'"'},
                                                  {"DockArea", "LEFT"},
                                                  {"Expr", "\"f(a, b) == \"s\"\""},
                                                  {"w", "300"},
                                                  {"y", "a=b"}}));
    EXPECT_EQ(CUserFile::SplitPairs(QString()), Pairs{});
    EXPECT_EQ(CUserFile::SplitPairs(QStringLiteral("NoPairs")), (Pairs{{"NoPairs", QString()}}));

    TempDir dir;
    const CUserFile file = WriteUserFile(dir, ("Other=1\n" + line + "\n").toUtf8());
    EXPECT_EQ(file.GetValue(1, "Expr"), QStringLiteral("\"f(a, b) == \"s\"\""));
    EXPECT_EQ(file.GetValue(1, "w"), QStringLiteral("300"));
    CWindow window(nullptr, name);
    EXPECT_EQ(window.GetUserConfigLineNo(file), 1);
    window.ConfigureUser(file);
    EXPECT_EQ(window.GetUserSettingValue(1, true), int(Qt::LeftDockWidgetArea));
    EXPECT_EQ(window.GetUserSettingValue(4, true), 300);
}

TEST(WindowUserConfig, LineRoundTripThroughTheDockLayout) {
    SetSessionSaveFlags(0);
    QMainWindow main;
    main.resize(900, 700);
    auto* regs = new CWindow(nullptr, "Registers 1");
    auto* watch = new CWindow(nullptr, "Watched Data 1");
    CDockWindow* regsDock = Dock(main, regs, Qt::RightDockWidgetArea);
    CDockWindow* watchDock = Dock(main, watch, Qt::RightDockWidgetArea);
    main.tabifyDockWidget(regsDock, watchDock);
    main.setCentralWidget(new QWidget);
    main.show();
    regsDock->raise();
    QApplication::processEvents();
    regs->SetFlag(WF_TOOL_BAR_SHOWN, true);

    TempDir dir;
    const CUserFile none = WriteUserFile(dir, "");
    const QString line = regs->GetUserConfigStr(none);
    EXPECT_EQ(line, QStringLiteral("OpenWindow=\"Registers 1\", DockArea=RIGHT, x=0, y=0, w=%1, h=%2, TabPos=0, "
                                   "TopOfStack=1, FilterBarShown=0, TotalValueBarShown=0, ToolBarShown=1")
                        .arg(regsDock->width())
                        .arg(regsDock->height()));
    EXPECT_TRUE(watch->GetUserConfigStr(none).contains(QStringLiteral("TabPos=1, TopOfStack=0")));

    // Read back by a fresh window of the same name: configured values and the bar flags.
    auto* again = new CWindow(nullptr, "Registers 1");
    Dock(main, again, Qt::LeftDockWidgetArea);
    const CUserFile file = WriteUserFile(dir, ("Breakpoint=main\n" + line + "\n").toUtf8());
    EXPECT_EQ(again->GetUserConfigLineNo(file), 1);
    again->ConfigureUser(file);
    EXPECT_EQ(again->GetUserSettingValue(1, true), int(Qt::RightDockWidgetArea));
    EXPECT_EQ(again->GetUserSettingValue(4, true), regsDock->width());
    EXPECT_EQ(again->GetUserSettingValue(6, true), 0);
    EXPECT_EQ(again->GetUserSettingValue(7, true), 1);
    EXPECT_TRUE(again->TestFlag(WF_TOOL_BAR_SHOWN));
    EXPECT_EQ(again->GetUserSettingValue(-1, true), 0);
    again->ResetUserConfig();
    EXPECT_EQ(again->GetUserSettingValue(4, true), 0);

    // A closed window writes nothing (the dock's close button runs Window.Close, which hides it).
    watchDock->hide();
    QApplication::processEvents();
    EXPECT_EQ(watch->GetUserConfigStr(none), QString());
}

TEST(WindowUserConfig, OldNamesUnknownPairsAndSessionExclusion) {
    TempDir dir;
    CWindow bp(nullptr, "Break & Tracepoints");
    // The first line under any of the window's old names configures it.
    const CUserFile file = WriteUserFile(dir,
                                         "OpenWindow=\"Registers\", w=1\n"
                                         "OpenWindow=\"Breakpoints\", DockArea=Bottom left, Bogus=3, w=abc, h=250, =5, "
                                         "FilterBarShown=yes\n"
                                         "OpenWindow=\"Break & Tracepoints\", w=999\n");
    EXPECT_EQ(bp.GetUserConfigLineNo(file), 1);
    EXPECT_EQ(bp.ParseUserConfigStr(file.GetLines().at(1)), 5);  // Bogus and the nameless pair are skipped
    bp.ResetUserConfig();
    bp.ConfigureUser(file);
    EXPECT_EQ(bp.GetUserSettingValue(1, true), int(Qt::BottomDockWidgetArea));  // bottom is tested first
    EXPECT_EQ(bp.GetUserSettingValue(4, true), 0);                               // not a number
    EXPECT_EQ(bp.GetUserSettingValue(5, true), 250);
    EXPECT_TRUE(bp.TestFlag(WF_FILTER_BAR_SHOWN));
    struct Area {
        const char* text;
        int code;
    } areas[] = {{"FLOATING", 22}, {"top", 0}, {"\"LEFT\"", 1}, {"right", 2}, {"", 0}};
    for (const Area& a : areas) EXPECT_EQ(bp.ParseUserSettingValueStr(1, a.text), a.code) << a.text;
    EXPECT_EQ(bp.GetUserSetting("OpenWindow"), 0);
    EXPECT_EQ(bp.GetUserSetting("openwindow"), -1);
    EXPECT_EQ(bp.GetUserSettingName(14), QStringLiteral("DisplayFormat"));
    EXPECT_EQ(bp.GetUserSettingName(10), QString());

    // Without a dock: no area pair, no tab pairs, zero layout.
    QWidget holder;  // a window names itself by its parent's object name
    holder.setObjectName("Break & Tracepoints");
    auto* loose = new CWindow(&holder, "Break & Tracepoints");
    holder.show();
    QApplication::processEvents();
    const CUserFile empty = WriteUserFile(dir, "");
    EXPECT_EQ(loose->GetUserConfigStr(empty),
              QStringLiteral("OpenWindow=\"Break & Tracepoints\", x=0, y=0, w=0, h=0, FilterBarShown=0, "
                             "TotalValueBarShown=0, ToolBarShown=0"));
    // Layout excluded from saving: the old line's layout pairs are repeated; a window without a line writes none.
    SetSessionSaveFlags(1);
    const CUserFile old = WriteUserFile(dir, "OpenWindow=\"Breakpoints\", DockArea=LEFT, x=3, y=4, w=120, h=80\n");
    EXPECT_EQ(loose->GetUserConfigStr(old),
              QStringLiteral("OpenWindow=\"Break & Tracepoints\", DockArea=LEFT, x=3, y=4, w=120, h=80, "
                             "FilterBarShown=0, TotalValueBarShown=0, ToolBarShown=0"));
    EXPECT_EQ(loose->GetUserConfigStr(empty),
              QStringLiteral("OpenWindow=\"Break & Tracepoints\", FilterBarShown=0, TotalValueBarShown=0, "
                             "ToolBarShown=0"));
    SetSessionSaveFlags(0);
}

namespace {

// A window that is empty until told otherwise, with an optional button text.
class CEmptyWindow : public CWindow {
public:
    using CWindow::CWindow;
    bool empty = true;
    QString button;
    bool IsEmpty() const override { return empty; }
    QString GetEmptyWindowButtonText(int) const override { return button; }
};

// The main window's window commands, linked to their rows; records what they were asked.
struct WindowCommands {
    QWidget form;
    QStringList calls;
    WindowCommands() {
        const struct {
            int id;
            const char* name;
        } rows[] = {{117, "actionWindowSetDisplayFormat"}, {121, "actionWindowClear"}, {130, "actionWindowExport"}};
        for (const auto& row : rows) {
            auto* a = new QAction(&form);
            a->setObjectName(row.name);
            const int id = row.id;
            QObject::connect(a, &QAction::triggered, [this, id] {
                if (CheckActionInvocation(id)) calls << QString::number(id) + u':' + GetActionParameters(id).join(u'|');
            });
        }
        CreateGuiAction(&form);
    }
};

}  // namespace

TEST(WindowFrame, ActionsRunTheWindowCommands) {
    WindowCommands commands;
    QMainWindow main;
    auto* w = new CEmptyWindow(nullptr, "Registers 1");
    Dock(main, w, Qt::RightDockWidgetArea);
    w->empty = false;
    w->UpdateActions();
    EXPECT_TRUE(w->ui.actionWinSetDisplayFormatAuto->isChecked());
    EXPECT_TRUE(w->ui.actionWinClear->isVisible());

    w->ui.actionWinSetDisplayFormatHex->trigger();
    w->ui.actionWinSetDisplayFormatChar->trigger();
    w->SetFlag(WF_CONFIRM_CLEAR, false);
    w->ui.actionWinClear->trigger();
    EXPECT_EQ(commands.calls, (QStringList{"117:Registers 1|DISPLAY_FORMAT_HEX", "117:Registers 1|DISPLAY_FORMAT_CHAR",
                                           "121:Registers 1"}));

    // With the confirmation flag a refusal runs nothing, a Yes runs Clear.
    commands.calls.clear();
    w->SetFlag(WF_CONFIRM_CLEAR, true);
    for (auto button : {QDialogButtonBox::No, QDialogButtonBox::Yes}) {
        QTimer::singleShot(0, [button] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<CMessageBox*>(top); box && box->isVisible())
                    if (auto* b = box->findChild<QDialogButtonBox*>()) b->button(button)->click();
        });
        w->ui.actionWinClear->trigger();
    }
    EXPECT_EQ(commands.calls, (QStringList{"121:Registers 1"}));

    // The format actions follow the display format; an unknown format checks none.
    for (int format : {2, 8, 10, 16, 0, 5}) {
        w->SetDisplayFormat(format);
        const QList<QAction*> checked = {w->ui.actionWinSetDisplayFormatAuto, w->ui.actionWinSetDisplayFormatBinary,
                                         w->ui.actionWinSetDisplayFormatChar, w->ui.actionWinSetDisplayFormatDec,
                                         w->ui.actionWinSetDisplayFormatHex};
        const int expected[] = {0, 2, 8, 10, 16};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(checked[i]->isChecked(), expected[i] == format) << format << " " << i;
    }
    w->empty = true;
    emit w->ContentChanged();
    EXPECT_FALSE(w->ui.actionWinClear->isVisible());

    QMenu menu;
    w->AddDisplayAllAsMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 1);
    QStringList texts;
    for (QAction* a : menu.actions().first()->menu()->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"&Default", "&Hexadecimal", "&Decimal", "&Binary", "Charac&ter"}));

    CWindow bp(nullptr, "Break & Tracepoints");
    const QString name = QStringLiteral("Kelvo_Break_&_Tracepoints_") + QDate::currentDate().toString("yyMMdd") + ".csv";
    EXPECT_TRUE(bp.GetDefaultExportFilePath().endsWith(u'/' + name)) << bp.GetDefaultExportFilePath().toStdString();
}

TEST(WindowFrame, EmptyWindowPanel) {
    QMainWindow main;
    main.resize(600, 400);
    auto* w = new CEmptyWindow(nullptr, "Console");
    w->setCentralWidget(new QLabel("contents"));
    Dock(main, w, Qt::BottomDockWidgetArea);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    emit w->ContentChanged();
    w->repaint();
    // No target connection: the text without a button, the panel over the whole window.
    EXPECT_TRUE(w->ui.buttonFrame->isVisible());
    EXPECT_EQ(w->ui.buttonFrame->geometry(), w->rect());
    EXPECT_EQ(w->ui.labelEmptyWindow->text(), QStringLiteral("No target connection"));
    EXPECT_FALSE(w->ui.buttonFrameInner->isVisible());
    EXPECT_FALSE(w->centralWidget()->isVisible());

    w->button = "Connect";
    w->repaint();
    EXPECT_TRUE(w->ui.buttonFrameInner->isVisible());
    EXPECT_EQ(w->ui.buttonEmptyWindow->text(), QStringLiteral(" Connect "));

    w->empty = false;
    emit w->ContentChanged();
    w->repaint();
    EXPECT_FALSE(w->ui.buttonFrame->isVisible());
    EXPECT_TRUE(w->centralWidget()->isVisible());

    // Outside a dock the panel never shows.
    QWidget holder;
    auto* loose = new CEmptyWindow(&holder, "Loose");
    holder.show();
    loose->repaint();
    EXPECT_FALSE(loose->ui.buttonFrame->isVisible());
}
