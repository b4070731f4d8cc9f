// The main window's debug windows offscreen: lookup by name (quoted, old
// names, visible only), show and close with their signals, the F6 tour by the
// docks' places, the focus after a close, item display formats, the fonts
// the windows' docks take at start-up, and the Window commands run as a script
// runs them: a new instance by its kind's name, closing by focus, items by row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include "action_ids.h"
#include "action_invocation.h"
#include "dock_window.h"
#include "gui_actions.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "model_view_window.h"
#include "preference_fonts.h"
#include "script_command_runs.h"
#include "table_model.h"
#include "text_util.h"
#include "watch_window.h"

namespace {

class WindowLookupTest : public MainWindowTest {
protected:
    CWindow* Named(const char* name) {
        CWindow* found = window->FindWindowByName(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Shows the main window with every debug window closed, then the named ones
    // docked as given: each (area, name, previous name to split below/right of).
    struct Place {
        Qt::DockWidgetArea area;
        const char* name;
        const char* below;  // split under this one (same area), or null
    };
    void Arrange(std::initializer_list<Place> places) {
        window->resize(1400, 1000);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->CloseAllDebugWindows();
        for (const Place& p : places) {
            CDockWindow* dock = Named(p.name)->GetDock();
            ASSERT_NE(dock, nullptr) << p.name;
            dock->setFloating(false);
            if (p.below)
                window->splitDockWidget(Named(p.below)->GetDock(), dock, Qt::Vertical);
            else
                window->addDockWidget(p.area, dock);
            dock->show();
        }
        // Every placed dock is on screen with its place in the layout.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (const Place& p : places) {
                const CDockWindow* dock = Named(p.name)->GetDock();
                if (!dock->isVisible() || dock->width() <= 0 || dock->height() <= 0) return false;
            }
            return true;
        }, 10000));
        QApplication::processEvents();
    }
    QStringList Names(const QList<CWindow*>& list) {
        QStringList names;
        for (CWindow* w : list) names << w->GetName();
        return names;
    }
    // F6 (or Shift+F6) as the user presses it, to the widget with the focus.
    void PressF6(bool shift) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, Qt::Key_F6, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
    }
    QString Focused() {
        CWindow* focused = window->GetFocusedWindow();
        return focused ? focused->GetName() : QStringLiteral("(none)");
    }
};

TEST_F(WindowLookupTest, ByNameQuotedAliasedAndVisibleOnly) {
    CWindow* callStack = Named("Call Stack");
    ASSERT_NE(callStack, nullptr);
    const struct {
        const char* name;
        bool visibleOnly;
        CWindow* expected;
    } cases[] = {
        {"\"Call Stack\"", false, callStack},  // quotes are taken off
        {"call stack", false, nullptr},        // names compare with case
        {"No Such Window", false, nullptr},
        {"\"\"", false, nullptr},
        {"Call Stack", true, nullptr},         // closed: not found among the visible ones
    };
    for (const auto& c : cases)
        EXPECT_EQ(window->FindWindowByName(QString::fromUtf8(c.name), c.visibleOnly), c.expected) << c.name;
    // The display name finds the window too ("Break && Tracepoints" is a menu text).
    EXPECT_EQ(window->FindWindowByName(QStringLiteral("Break & Tracepoints")),
              window->FindWindowByName(QStringLiteral("\"Break & Tracepoints\"")));
    // Shown, it is found among the visible ones as well.
    Arrange({{Qt::LeftDockWidgetArea, "Call Stack", nullptr}});
    EXPECT_EQ(window->FindWindowByName(QStringLiteral("Call Stack"), true), callStack);
    EXPECT_EQ(window->FindWindowByName(QStringLiteral("\"Call Stack\""), true), callStack);
}

TEST_F(WindowLookupTest, ShowAndCloseSignalOnlyOnChange) {
    Arrange({});
    CWindow* locals = Named("Local Data");
    QSignalSpy opened(window, &CMainWindow::WindowOpened);
    QSignalSpy closed(window, &CMainWindow::WindowClosed);
    window->ShowDebugWindow(locals, false);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_FALSE(locals->GetDock()->isHidden());
    window->ShowDebugWindow(locals, false);  // already shown: no second announcement
    EXPECT_EQ(opened.count(), 1);
    window->CloseDebugWindow(locals, false);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(locals->GetDock()->isHidden());
    window->CloseDebugWindow(locals, false);  // already hidden
    EXPECT_EQ(closed.count(), 1);
    window->ShowDebugWindow(nullptr, true);
    window->CloseDebugWindow(nullptr, true);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(closed.count(), 1);
}

// Left docks top to bottom, then the bottom docks left to right, then the right
// docks bottom to top; Shift+F6 walks the tour backwards.
TEST_F(WindowLookupTest, F6ToursTheDocksCounterClockwise) {
    Arrange({{Qt::LeftDockWidgetArea, "Call Stack", nullptr},
             {Qt::LeftDockWidgetArea, "Local Data", "Call Stack"},
             {Qt::BottomDockWidgetArea, "Console", nullptr},
             {Qt::RightDockWidgetArea, "Functions", nullptr},
             {Qt::RightDockWidgetArea, "Global Data", "Functions"}});
    ASSERT_LT(Named("Call Stack")->GetDock()->y(), Named("Local Data")->GetDock()->y());
    ASSERT_LT(Named("Functions")->GetDock()->y(), Named("Global Data")->GetDock()->y());
    const QStringList forward = {"Call Stack", "Local Data", "Console", "Global Data", "Functions"};
    EXPECT_EQ(Names(window->FocusOrder(true)).join('|'), forward.join('|'));
    EXPECT_EQ(Names(window->FocusOrder(false)).join('|'), "Functions|Global Data|Console|Local Data|Call Stack");

    // No debug window has the focus: F6 focuses the first of the tour.
    window->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(window->GetFocusedWindow() == nullptr || window->GetFocusedWindow() == window)
        << "no debug window has the focus";
    PressF6(false);
    EXPECT_EQ(Focused().toStdString(), "Call Stack");
    for (int i = 1; i <= forward.size(); ++i) {
        PressF6(false);
        EXPECT_EQ(Focused().toStdString(), forward[i % forward.size()].toStdString()) << "after " << i << " presses";
    }
    // Round again to the topmost left window: F6 goes to the one below it,
    // Shift+F6 back, and once more backwards wraps to the last of the tour.
    EXPECT_EQ(Focused().toStdString(), "Call Stack");
    PressF6(false);
    EXPECT_EQ(Focused().toStdString(), "Local Data");
    PressF6(true);
    EXPECT_EQ(Focused().toStdString(), "Call Stack");
    PressF6(true);
    EXPECT_EQ(Focused().toStdString(), "Functions");
}

// A closed focused window hands the focus to the one that had it before; with
// none open any more, to F6's next.
TEST_F(WindowLookupTest, ClosingTheFocusedWindowMovesTheFocus) {
    Arrange({{Qt::LeftDockWidgetArea, "Call Stack", nullptr},
             {Qt::LeftDockWidgetArea, "Local Data", "Call Stack"},
             {Qt::BottomDockWidgetArea, "Console", nullptr}});
    CWindow* console = Named("Console");
    CWindow* locals = Named("Local Data");
    window->ShowDebugWindow(console, true);
    window->ShowDebugWindow(locals, true);
    QApplication::processEvents();
    ASSERT_EQ(Focused(), "Local Data");
    window->CloseDebugWindow(locals, true);
    QApplication::processEvents();
    EXPECT_EQ(Focused(), "Console") << "the window focused before";
    // The window focused before is closed by then: F6's next takes it.
    window->ShowDebugWindow(locals, false);
    window->ShowDebugWindow(Named("Call Stack"), true);
    window->ShowDebugWindow(console, true);
    QApplication::processEvents();
    window->CloseDebugWindow(Named("Call Stack"), false);
    window->CloseDebugWindow(console, true);
    QApplication::processEvents();
    EXPECT_EQ(Focused(), "Local Data") << "after Console in the tour, wrapping";
}

// Only a table window's item takes a display format.
TEST_F(WindowLookupTest, ItemDisplayFormatNeedsATableWindowItem) {
    CWindow* callStack = Named("Call Stack");
    ASSERT_NE(dynamic_cast<CModelViewWindow*>(callStack), nullptr);
    EXPECT_EQ(window->ApplyItemDisplayFormat(callStack, QStringLiteral("no such item"), 16), -1);
    EXPECT_EQ(window->ApplyItemDisplayFormat(nullptr, QStringLiteral("counter"), 16), -1);
    EXPECT_EQ(window->ApplyItemDisplayFormat(window->SourceWindow(), QStringLiteral("counter"), 16), -1);
    EXPECT_EQ(window->ApplyItemDisplayFormat(window, QStringLiteral("counter"), 16), -1);
}

// At start-up every dock took the window font and room for its whole title.
TEST_F(WindowLookupTest, DocksTakeTheWindowFontAtStartUp) {
    for (const char* name : {"Call Stack", "Break & Tracepoints", "Memory 1"}) {
        CDockWindow* dock = Named(name)->GetDock();
        ASSERT_NE(dock, nullptr) << name;
        EXPECT_EQ(dock->font(), GuiUtil::GetFont(0)) << name;
        EXPECT_GE(dock->minimumWidth(), dock->GetMinimumTitleSize().width()) << name;
        EXPECT_GE(dock->minimumHeight(), 38) << name;
    }
}

// The GUI font reaches the menu and status bars at start-up; a larger one set by its
// command afterwards reaches them and every dock, and the menu bar grows to fit it.
TEST_F(WindowLookupTest, TheGuiFontReachesTheBarsAtStartUpAndAfterItsCommand) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->menuBar()->font(), GuiUtil::GetFont(0));
    EXPECT_EQ(window->statusBar()->font(), GuiUtil::GetFont(0));
    const int menuHeight = window->menuBar()->sizeHint().height();

    QFont larger = GuiUtil::GetFont(0);
    larger.setPointSize(larger.pointSize() + 6);
    const auto [result, error] =
        kelvo::test::RunAsScript(25 /* Edit.Font */, {QStringLiteral("FONT_APP"), UtilQuote(GuiUtil::GetFontText(larger))});
    ASSERT_EQ(result, 0) << error.toStdString();
    ASSERT_EQ(GuiUtil::GetFont(0).pointSize(), larger.pointSize());
    EXPECT_EQ(window->menuBar()->font(), GuiUtil::GetFont(0));
    EXPECT_EQ(window->statusBar()->font(), GuiUtil::GetFont(0));
    for (const char* name : {"Call Stack", "Break & Tracepoints", "Memory 1"})
        EXPECT_EQ(Named(name)->GetDock()->font(), GuiUtil::GetFont(0)) << name;
    EXPECT_GT(window->menuBar()->sizeHint().height(), menuHeight);
}

// ---- Window commands ---------------------------------------------------------------

class WindowCommandsTest : public WindowLookupTest {
protected:
    /// The arguments the Show or Close slot leaves for the echo.
    QStringList EchoOf(int id, const QStringList& args) {
        return kelvo::test::ArgumentsLeftBy(id, args, [&] {
            if (id == ID_WINDOW_SHOW)
                window->OnActionWindowShowTriggered();
            else
                window->OnActionWindowCloseTriggered();
        });
    }
    std::pair<qint64, QString> Run(int id, const QStringList& args) { return kelvo::test::RunAsScript(id, args); }
};

// With every memory window open, the kind's name makes the next one, shown with
// the focus and echoed by its own name; Window.Close without a name closes it.
TEST_F(WindowCommandsTest, KindNameMakesTheNextWindowAndCloseTakesTheFocusedOne) {
    ASSERT_NO_FATAL_FAILURE(Arrange({{Qt::BottomDockWidgetArea, "Console", nullptr}}));
    const auto twoOpen = [&] {
        const QList<CWindow*>& memories = window->MultiWindows(MW_MEMORY);
        return memories.size() == 2 && memories[0]->IsOpen() && memories[1]->IsOpen();
    };
    for (int i = 0; i < 3 && !twoOpen(); ++i) Run(ID_WINDOW_SHOW, {"Memory"});
    ASSERT_EQ(window->MultiWindows(MW_MEMORY).size(), 2);
    for (CWindow* memory : window->MultiWindows(MW_MEMORY)) ASSERT_TRUE(memory->IsOpen()) << memory->GetName().toStdString();

    EXPECT_EQ(EchoOf(ID_WINDOW_SHOW, {"Memory"}), QStringList{"Memory 3"});
    EXPECT_EQ(GetActionFailureText(ID_WINDOW_SHOW), QString());
    ASSERT_EQ(window->MultiWindows(MW_MEMORY).size(), 3);
    CWindow* third = window->FindWindowByName(QStringLiteral("Memory 3"));
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->IsOpen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Focused() == "Memory 3"; }, 5000)) << Focused().toStdString();

    EXPECT_EQ(EchoOf(ID_WINDOW_CLOSE, {}), QStringList{"Memory 3"});
    EXPECT_EQ(GetActionFailureText(ID_WINDOW_CLOSE), QString());
    EXPECT_FALSE(third->IsOpen());

    // The focus in the source window: nothing closes, nothing is echoed.
    CWindow* source = window->SourceWindow();
    ASSERT_NE(source, nullptr);
    window->ShowDebugWindow(source, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->GetFocusedWindow() == source; }, 5000)) << Focused().toStdString();
    EchoOf(ID_WINDOW_CLOSE, {});
    EXPECT_TRUE(IsActionDataCleared(ID_WINDOW_CLOSE));
    EXPECT_EQ(GetActionFailureText(ID_WINDOW_CLOSE), QString());
    EXPECT_TRUE(source->IsOpen());

    // No window with the focus: "Unknown window" without a name.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    ASSERT_EQ(window->GetFocusedWindow(), nullptr);
    EXPECT_EQ(Run(ID_WINDOW_CLOSE, {}), std::make_pair(qint64(-1), QString("Unknown window.")));
}

// Window.Add and Insert need a symbol and a table window whose contents may
// change; a row that is no number inserts at the top.
TEST_F(WindowCommandsTest, ItemsNeedASymbolAndATableWindowAndRowsReadAsNumbers) {
    auto* watch = dynamic_cast<CWatchWindow*>(window->FindWindowByName(QStringLiteral("Watched Data 1")));
    ASSERT_NE(watch, nullptr);
    watch->Clear();
    const kelvo::test::CommandCase cases[] = {
        {ID_WINDOW_ADD, {"Watched Data 1", ""}, -1, "Unknown symbol."},
        {ID_WINDOW_ADD, {"Console", "counter"}, -1, "Invalid parameter: \"Console\""},
        {ID_WINDOW_ADD, {"Call Stack", "counter"}, -1, "Invalid parameter: \"Call Stack\""},
        {ID_WINDOW_ADD, {"No Such Window", "counter"}, -1, "Unknown window: \"No Such Window\""},
        {ID_WINDOW_ADD, {"Watched Data 1", "first"}, 0, ""},
        {ID_WINDOW_ADD, {"Watched Data 1", "second"}, 0, ""},
        {ID_WINDOW_INSERT, {"Watched Data 1", "top", "abc"}, 0, ""},
        {ID_WINDOW_INSERT, {"Watched Data 1", "middle", "2"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(',').toStdString());
        EXPECT_EQ(Run(c.id, c.args), std::make_pair(c.value, c.error));
    }
    EXPECT_EQ(watch->Expressions(), (QStringList{"top", "first", "middle", "second"}));
    watch->Clear();
}

}  // namespace
