// The console's and the terminal's actions in the main window: View > Console
// and View > Terminal bring their docks up, and each window action (283-288,
// 380, 381) does its part: the capture switches through their project
// commands, the options through their system variables, the semihosting
// settings dialog, the command list and the timestamps.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTest>

#include "console_window.h"
#include "dock_window.h"
#include "main_window_fixture.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "terminal_window.h"

namespace {

quint64 Var(int id) { return SYSVAR_GetValueU64(id); }

QAction* Named(QObject* owner, const char* name) { return owner->findChild<QAction*>(QString::fromLatin1(name)); }

TEST_F(MainWindowTest, ViewMenuReachesTheConsoleAndTheTerminal) {
    window->show();
    auto* view = window->findChild<QMenu*>(QStringLiteral("menuView"));
    ASSERT_NE(view, nullptr);
    const struct {
        const char* action;
        const char* dock;
    } views[] = {{"actionWindowShowConsole", "Console"}, {"actionWindowShowTerminal", "Terminal"}};
    for (const auto& v : views) {
        QAction* entry = Named(window, v.action);
        ASSERT_NE(entry, nullptr) << v.action;
        EXPECT_TRUE(view->actions().contains(entry)) << v.action << " is an entry of the View menu";
        auto* dock = window->findChild<CDockWindow*>(QString::fromLatin1(v.dock));
        ASSERT_NE(dock, nullptr) << v.dock;
        dock->hide();
        entry->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dock->isVisible(); }, 5000)) << v.dock;
    }
}

TEST_F(MainWindowTest, TerminalActionsDoTheirPart) {
    window->show();
    CTerminalWindow* terminal = CTerminalWindow::Instance();
    ASSERT_NE(terminal, nullptr);
    // Switches: each trigger flips the action and the variable behind it.
    const struct {
        const char* name;
        int var;
    } switches[] = {
        {"actionTerminalEnableSWOCapture", VAR_SWO_CAPTURE_ENABLED},  // 283, through Project.SetSWO
        {"actionTerminalEnableDCX", VAR_DCX_ENABLED},                 // 284, through Project.SetDCX
        {"actionTerminalClearOnReset", 107},                          // 285
        {"actionTerminalZeroTermInput", 106},                         // 286
        {"actionTerminalEchoInput", 105},                             // 287
    };
    for (const auto& s : switches) {
        QAction* action = Named(terminal, s.name);
        ASSERT_NE(action, nullptr) << s.name;
        for (int round = 0; round < 2; ++round) {
            const bool before = Var(s.var) != 0;
            action->trigger();
            EXPECT_TRUE(QTest::qWaitFor([&] { return (Var(s.var) != 0) == !before; }, 5000)) << s.name << round;
            EXPECT_EQ(action->isChecked(), !before) << s.name << round;
        }
    }
    // 288: the semihosting settings dialog comes up (and is closed here).
    QAction* settings = Named(terminal, "actionTerminalOpenSHSettingsDialog");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(ObjectNameOfModalDialog([&] { settings->trigger(); }), QStringLiteral("SemihostSettingsDialog"));
}

TEST_F(MainWindowTest, ConsoleActionsDoTheirPart) {
    window->show();
    CConsoleWindow* console = CConsoleWindow::Instance();
    ASSERT_NE(console, nullptr);
    // 380: the command list, as Help.Commands prints it.
    console->Clear();
    Named(console, "actionConsoleHelp")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return console->GetText().contains(QStringLiteral("Debug.Start")); }, 5000))
        << console->GetText().left(400).toStdString();
    // 381: timestamps before each line, and the preference behind them.
    QAction* timestamps = Named(console, "actionConsoleShowTimestamps");
    const bool before = timestamps->isChecked();
    timestamps->trigger();
    EXPECT_EQ(console->Store().showPrefix, !before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (Var(94) != 0) == !before; }, 5000));
    timestamps->trigger();
    EXPECT_EQ(console->Store().showPrefix, before);
}

}  // namespace
