// Window base and dock window under the offscreen platform: flags, names,
// titles, focus highlight, layout queries, closing through Window.Close, the
// window's shortcuts and keeping a floating dock on its screen.
#include <gtest/gtest.h>

#include "action_ids.h"
#include "action_invocation.h"
#include "dock_window.h"
#include "gui_actions.h"
#include "window.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The pointers are plain views: Qt parent links run from the main window to the dock, its window
// and the edit, so they dangle once the QMainWindow of the test is gone.
struct Docked {
    CDockWindow* dock;
    CWindow* window;
    QLineEdit* edit;
};

// Builds the nesting the tests rely on: main window, dock, CWindow, central widget, line edit. The
// same string becomes window name, dock object name and title, and the edit gives each window
// something that can take focus.
Docked AddWindow(QMainWindow& main, const QString& name, Qt::DockWidgetArea area) {
    auto* dock = new CDockWindow(&main);
    auto* window = new CWindow(dock, name);
    auto* central = new QWidget(window);
    auto* edit = new QLineEdit(central);
    (new QVBoxLayout(central))->addWidget(edit);
    window->setCentralWidget(central);
    dock->setWidget(window);
    // Focus given to the dock goes on to the window inside it.
    dock->setFocusProxy(window);
    dock->setObjectName(name);
    window->SetWindowTitle(name);
    main.addDockWidget(area, dock);
    return {dock, window, edit};
}

}  // namespace

TEST(Window, FlagsNamesAndTitles) {
    QMainWindow main;
    Docked memory = AddWindow(main, "Memory 1", Qt::BottomDockWidgetArea);
    CWindow* w = memory.window;
    // 0x004C is 0x40 + 0x08 + 0x04, the flags a window with this name starts with.
    EXPECT_EQ(w->GetFlags(), 0x004C);
    QSignalSpy flagChanges(w, &CWindow::FlagChanged);
    w->SetFlag(WF_TOOL_BAR_SHOWN, true);
    w->SetFlag(WF_TOOL_BAR_SHOWN, true);
    EXPECT_EQ(flagChanges.size(), 2);  // emitted on every call
    EXPECT_TRUE(w->TestFlag(WF_TOOL_BAR_SHOWN | WF_ACTIVATE_ON_HALT));
    w->SetFlag(WF_CONFIRM_CLEAR, false);
    // From 0x004C, setting the tool bar flag adds 0x0800 and clearing the confirm flag takes away
    // 0x0040, which gives 0x080C. The other two bits must survive both calls.
    EXPECT_EQ(w->GetFlags(), 0x080C);

    EXPECT_EQ(w->GetName(), QStringLiteral("Memory 1"));
    EXPECT_TRUE(w->IsMatched("Memory1"));
    EXPECT_TRUE(w->IsMatched("Memory Content1"));
    // Differs from the name in the case of one letter, so matching has to be case-sensitive.
    EXPECT_FALSE(w->IsMatched("memory 1"));
    EXPECT_EQ(w->GetAliasNames(), (QStringList{"Memory Content1", "Memory1"}));
    EXPECT_EQ(CWindow::ResolveAlias("Breakpoints"), QStringLiteral("Break & Tracepoints"));

    // The title is set on the window but read from the dock, which holds the two together.
    w->SetWindowTitle("Memory 1 @ 0x20000000");
    EXPECT_EQ(memory.dock->windowTitle(), QStringLiteral("Memory 1 @ 0x20000000"));
    QSignalSpy formats(w, &CWindow::DisplayFormatChanged);
    w->SetDisplayFormat(DISPLAY_FORMAT_HEX);
    EXPECT_EQ(w->GetDisplayFormat(), 16);
    EXPECT_EQ(formats.size(), 1);
    QString error;
    // The base window refuses to export: it returns false and puts the reason into the second
    // argument.
    EXPECT_FALSE(w->Export("/tmp/x.csv", error));
    EXPECT_EQ(error, QStringLiteral("Export not supported for this window."));
    EXPECT_EQ(w->GetEmptyWindowText(DEBUG_STATE_NO_CONNECTION), QStringLiteral("No target connection"));

    // Activation: active at once, inactive 500 ms after a resume.
    QSignalSpy activation(w, &CWindow::ActivationChanged);
    w->SetActive(true);
    // Unlike SetFlag, a repeated SetActive with the same value must emit nothing, so the count
    // stays at 1.
    w->SetActive(true);
    EXPECT_EQ(activation.size(), 1);
}

TEST(Window, FocusHighlightsTheDock) {
    QMainWindow main;
    main.setObjectName("MainWindow");
    Docked a = AddWindow(main, "Watched Data 1", Qt::LeftDockWidgetArea);
    Docked b = AddWindow(main, "Source Files", Qt::LeftDockWidgetArea);
    main.resize(900, 600);
    main.show();
    main.activateWindow();
    // Widgets get keyboard focus only while their window is active. The ASSERT ends the test here,
    // since the focus checks below would otherwise fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    a.edit->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(a.window->HasFocus());
    EXPECT_TRUE(a.dock->IsHighlighted());
    EXPECT_EQ(a.dock->styleSheet(), QLatin1String(CDockWindow::kHighlightedStyle));
    // Moving the focus must undo all of the first dock's state: the window's focus flag, the
    // highlight flag and the style sheet.
    b.edit->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(a.window->HasFocus());
    EXPECT_FALSE(a.dock->IsHighlighted());
    EXPECT_EQ(a.dock->styleSheet(), QLatin1String(CDockWindow::kNormalStyle));
    EXPECT_TRUE(b.dock->IsHighlighted());
}

TEST(DockWindow, LayoutQueries) {
    QMainWindow main;
    Docked left = AddWindow(main, "Left", Qt::BottomDockWidgetArea);
    Docked right = AddWindow(main, "Right", Qt::BottomDockWidgetArea);
    Docked tab = AddWindow(main, "Tab", Qt::BottomDockWidgetArea);
    // The split puts Right beside Left, then Tab is stacked on Right. The result is two columns in
    // one row: Left, and the group of Right and Tab.
    main.splitDockWidget(left.dock, right.dock, Qt::Horizontal);
    main.tabifyDockWidget(right.dock, tab.dock);
    main.resize(1000, 700);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QApplication::processEvents();
    // Brings Tab to the front, so Right becomes the hidden page that the GetFrameX check below
    // needs.
    tab.dock->raise();
    QApplication::processEvents();

    // 8 is the value of Qt::BottomDockWidgetArea.
    EXPECT_EQ(left.dock->GetDockArea(), 8);
    EXPECT_EQ(left.dock->GetColumn(), 0);
    EXPECT_EQ(right.dock->GetColumn(), 1);
    EXPECT_EQ(tab.dock->GetColumn(), 1);  // a tab group counts once
    EXPECT_EQ(left.dock->GetRow(), 0);
    EXPECT_EQ(right.dock->GetRow(), 0);
    // -1 means the dock is in no tab group. Inside a group the index counts from 0 in tab order,
    // whichever tab is shown.
    EXPECT_EQ(left.dock->GetTabIndex(), -1);
    EXPECT_EQ(right.dock->GetTabIndex(), 0);
    EXPECT_EQ(tab.dock->GetTabIndex(), 1);
    // The hidden tab reports the place of the tab that is shown.
    EXPECT_EQ(right.dock->GetFrameX(), tab.dock->GetFrameX());
    // Settings 1 and 6 give the same values as GetDockArea and GetTabIndex above: 8 and -1.
    EXPECT_EQ(left.window->GetUserSettingValue(1, false), 8);
    EXPECT_EQ(left.window->GetUserSettingValue(6, false), -1);

    // Size hints from the configured size; the minimum title size.
    EXPECT_EQ(left.dock->sizeHint(), QSize(300, 300));
    // Setting 4 is the width and 5 the height. With the width alone the hint stays at the default
    // 300 x 300; it becomes 500 x 400 when both are set.
    left.window->SetConfiguredUserSetting(4, 500);
    EXPECT_EQ(left.dock->sizeHint(), QSize(300, 300));
    left.window->SetConfiguredUserSetting(5, 400);
    EXPECT_EQ(left.dock->sizeHint(), QSize(500, 400));
    EXPECT_EQ(left.dock->GetMinimumTitleSize().height(), 38);
    // Kept for a comparison, because the width in pixels depends on the font.
    const int shortWidth = left.dock->GetMinimumTitleSize().width();
    left.dock->setWindowTitle("A much longer window title than before");
    EXPECT_GT(left.dock->GetMinimumTitleSize().width(), shortWidth);
}

TEST(DockWindow, ClosingRunsWindowCloseAndKeysRunTheEnabledAction) {
    QMainWindow main;
    Docked w = AddWindow(main, "Console", Qt::BottomDockWidgetArea);
    // The main window's Window.Close command, linked to its row.
    QWidget form;
    auto* close = new QAction(&form);
    // The name is set before CreateGuiAction goes over the form.
    close->setObjectName("actionWindowClose");
    QString closed;
    QObject::connect(close, &QAction::triggered, [&] {
        // The parameter carries the name of the window to close, so an empty string afterwards
        // means the command never ran.
        if (CheckActionInvocation(ID_WINDOW_CLOSE)) closed = GetActionParameter(ID_WINDOW_CLOSE);
    });
    CreateGuiAction(&form);
    w.dock->close();
    EXPECT_EQ(closed, QStringLiteral("Console"));

    int set = 0, clear = 0;
    // Two actions share F9 and one is disabled. The key must run the enabled one instead of being
    // dropped as ambiguous.
    auto* setAction = new QAction(w.window);
    setAction->setShortcut(Qt::Key_F9);
    QObject::connect(setAction, &QAction::triggered, [&] { ++set; });
    auto* clearAction = new QAction(w.window);
    clearAction->setShortcut(Qt::Key_F9);
    clearAction->setEnabled(false);
    QObject::connect(clearAction, &QAction::triggered, [&] { ++clear; });
    w.window->addAction(setAction);
    w.window->addAction(clearAction);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
    // An event sent straight to the dock passes by Qt's own shortcut handling, so the dock itself
    // has to find the action on its window.
    QApplication::sendEvent(w.dock, &press);
    EXPECT_EQ(set, 1);
    EXPECT_EQ(clear, 0);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
    QApplication::sendEvent(w.dock, &other);
    // F7 belongs to neither action, so the sum must still be the 1 from F9.
    EXPECT_EQ(set + clear, 1);
}

TEST(DockWindow, FloatingDocksStayOnTheirScreen) {
    // The areas lie side by side: x runs from 0 to 1919 on the first and from 1920 to 3199 on the
    // second. Their centers are (959, 519) and (2559, 499), and a moved frame is centered by
    // subtracting half its size.
    const QRect primary(0, 0, 1920, 1040), second(1920, 0, 1280, 1000);
    struct Case {
        QRect frame;
        QRect home;
        QPoint expected;
    } cases[] = {
        {QRect(-171, 100, 200, 200), primary, QPoint(959 - 100, 519 - 100)},  // 29 px on screen: moved
        {QRect(-170, 100, 200, 200), primary, QPoint(-170, 100)},             // 30 px: stays
        {QRect(2500, 300, 400, 300), second, QPoint(2500, 300)},              // on the second screen: stays there
        {QRect(5000, 300, 400, 300), second, QPoint(2559 - 200, 499 - 150)},  // lost: back to its own screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDockWindow::KeepOnScreenPosition(c.frame, {primary, second}, c.home), c.expected) << c.frame.x();

    QMainWindow main;
    Docked d = AddWindow(main, "Float", Qt::LeftDockWidgetArea);
    main.show();
    // The dock has to float first: then it is a window of its own and move takes screen
    // coordinates.
    d.dock->setFloating(true);
    d.dock->move(-5000, -5000);
    d.dock->KeepOnScreen();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The same limit of 30 visible pixels as in the table, now on a real dock.
    EXPECT_GE(d.dock->frameGeometry().intersected(area).width(), 30);
}
