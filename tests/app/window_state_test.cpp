// The main window's layout across runs and window modes: tool bars, dock areas,
// floating docks, multi-instance windows and the window mode come back after the
// window is closed and built again (settings file and the project's user file in
// a temporary folder); missing or damaged settings give the first-start
// arrangement; each mode keeps its own dock layout; the save timer stays quiet
// while a layout is being restored.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTreeView>
#include <QScreen>
#include <QTabBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableWidget>
#include <QLineEdit>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <map>

#include "action_ids.h"
#include "breakpoint_window.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "disassembly_window.h"
#include "dock_window.h"
#include "input_dialog.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "modal_dialog_driver.h"
#include "model_view_window.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "table_header.h"
#include "tree_view.h"
#include "unattended_gate.h"
#include "project.h"
#include "script_host.h"
#include "settings_store.h"
#include "sort_filter.h"
#include "symbols_model.h"
#include "tool_bar.h"

using kelvo::test::TempDir;

namespace {

// The settings store is opened once per process: point it at a folder of our
// own before the application exists.
TempDir& ConfigHome() {
    static TempDir dir;
    return dir;
}
[[maybe_unused]] const bool kConfigHomeSet = [] {
    setenv("XDG_CONFIG_HOME", ConfigHome().path().c_str(), 1);
    return true;
}();


// What a user sees of the layout: per dock, its area, floating state and
// visibility; the shown tool bars; the window counts of the multi-instance kinds.
struct Layout {
    std::map<std::string, std::tuple<int, bool, bool>> docks;
    std::map<std::string, bool> toolBars;
    int memoryWindows = 0, registerWindows = 0;
    bool operator==(const Layout&) const = default;
};

Layout Capture(CMainWindow* w) {
    Layout layout;
    for (CDockWindow* dock : w->DockWindows())
        layout.docks[dock->objectName().toStdString()] = {int(w->dockWidgetArea(dock)), dock->isFloating(),
                                                         !dock->isHidden()};
    for (CToolBar* bar : w->ToolBars()) layout.toolBars[bar->windowTitle().toStdString()] = !bar->isHidden();
    layout.memoryWindows = int(w->MultiWindows(MW_MEMORY).size());
    layout.registerWindows = int(w->MultiWindows(MW_REGISTERS).size());
    return layout;
}

std::string Describe(const Layout& l) {
    std::string text;
    for (const auto& [name, d] : l.docks)
        if (std::get<2>(d))
            text += name + "@" + std::to_string(std::get<0>(d)) + (std::get<1>(d) ? " floating" : "") + "; ";
    for (const auto& [name, shown] : l.toolBars)
        if (shown) text += "bar " + name + "; ";
    return text + "memory " + std::to_string(l.memoryWindows);
}

class WindowStateTest : public ::testing::Test {
protected:
    // No person: the start-up opens no welcome screen for the recent project, and
    // the load diagnostics of projects without a device are logged, not asked about.
    void SetUp() override {
        QFile::remove(CSettingsGroup::StoreFileName());
        CSettingsGroup::ClearMap();
        Unattended::SetUnattended(true);
    }
    void TearDown() override {
        CMainWindow::DeleteInstance();
        CProject::Instance()->Clear();
        Unattended::SetUnattended(false);
    }
    // A new main window reading the settings file as the program does at start.
    // `changedBeforeShow`: a window reports a size change before the main window
    // is first shown (the saved layout must not be captured over before it is applied).
    CMainWindow* Start(bool changedBeforeShow = false) {
        CMainWindow::DeleteInstance();
        CSettingsGroup::ClearMap();
        CMainWindow* w = CMainWindow::GetInstance();
        if (changedBeforeShow) {
            w->OnSizeChanged();
            // A capture this started (it must not) would run before the show: wait until none is pending.
            QTimer* capture = w->Timers()[2];
            EXPECT_TRUE(QTest::qWaitFor([&] { return !capture->isActive(); }, 10000));
        }
        QSignalSpy init(w, &CMainWindow::InitComplete);
        w->resize(1000, 700);
        w->show();
        EXPECT_TRUE(init.wait(20000));
        return w;
    }
    // Closes the window (it writes its settings) and the project, as at exit.
    void Stop(CMainWindow* w) {
        w->close();
        CMainWindow::DeleteInstance();
        CProject::Instance()->Clear();
    }
    void OpenProject(const QString& path) {
        QSignalSpy opened(CProject::Instance(), &CProject::Opened);
        CProject::Instance()->QueueOpen(path);
        ASSERT_TRUE(opened.wait(20000));
        ASSERT_TRUE(CProject::Instance()->isOpen);
    }
    static CDockWindow* Dock(CMainWindow* w, const char* name) { return w->findChild<CDockWindow*>(QLatin1String(name)); }
    // Waits until the dock and size changes made so far were captured.
    static void LetSaveTimerFire(CMainWindow* w) {
        QTimer* save = w->Timers()[2];
        QTRY_VERIFY_WITH_TIMEOUT(!save->isActive(), 20000);
    }
};

TEST_F(WindowStateTest, MissingOrDamagedSettingsGiveTheFirstStartArrangement) {
    const struct {
        const char* name;
        const char* file;  // null: no settings file
    } cases[] = {
        {"no file", nullptr},
        {"damaged", "[AppData]\nPerspectives\\Debug\\WindowState=@ByteArray(\\x1\\x2garbage)\n"
                    "Perspectives\\Debug\\WindowGeometry=not a geometry\n"
                    "Perspectives\\Debug\\ToolbarFileState=perhaps\nPerspectives\\Debug\\ToolbarDebugState=\n"
                    "Perspectives\\Debug\\WindowModeFullScreen=@Variant(\\0\\0\\0\\xff)\n\x01\x02\xff\xfe=[[\n"},
        // The custom bar without buttons stays hidden whatever the file says.
        {"custom bar", "[AppData]\nPerspectives\\Debug\\ToolbarCustomState=true\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(CSettingsGroup::StoreFileName());
        if (c.file) kelvo::test::WriteFile(CSettingsGroup::StoreFileName().toStdString(), c.file);
        CMainWindow* w = Start();
        QStringList shownDocks, shownBars;
        for (CDockWindow* dock : w->DockWindows())
            if (!dock->isHidden()) shownDocks << dock->objectName();
        for (CToolBar* bar : w->ToolBars())
            if (!bar->isHidden()) shownBars << bar->windowTitle();
        shownDocks.sort();
        EXPECT_EQ(shownDocks, (QStringList{"Console", "Functions", "Memory 1", "Registers 1"}));
        EXPECT_EQ(shownBars, QStringList{"Debug"});
        EXPECT_TRUE(w->Ui().actionToolbarShowDebug->isChecked());
        EXPECT_FALSE(w->Ui().actionToolbarShowFile->isChecked());
        EXPECT_FALSE(w->Ui().actionToolbarShowCustom->isChecked());
        EXPECT_EQ(w->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized), Qt::WindowNoState);
        EXPECT_EQ(w->LastWindowState(), 0);
        CMainWindow::DeleteInstance();
    }
}

// A first start fills the screen's available area and leaves the source window
// at least half the width, with the side docks wide enough for their first two
// column headers. A saved layout whose docks took nearly the whole width gives
// the source window a third back at the next start, and a dock first shown from
// the View menu takes a usable share, not a sliver.
TEST_F(WindowStateTest, FirstStartAndRestoredLayoutsLeaveTheSourceWindowItsShare) {
    CMainWindow* w = Start();
    QWidget* source = w->centralWidget();
    ASSERT_NE(source, nullptr);
    const QRect available = w->screen()->availableGeometry();
    QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry(), available, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(source->width() >= w->width() / 2, 5000);
    QList<QDockWidget*> sides;
    for (const char* name : {"Functions", "Registers 1"}) {
        CDockWindow* dock = Dock(w, name);
        ASSERT_NE(dock, nullptr) << name;
        sides << dock;
        auto* table = qobject_cast<CModelViewWindow*>(dock->widget());
        ASSERT_NE(table, nullptr) << name;
        const QHeaderView* header = table->GetView()->header();
        const int firstTwo = header->sectionSizeHint(header->logicalIndex(0)) + header->sectionSizeHint(header->logicalIndex(1));
        EXPECT_GE(table->GetView()->viewport()->width(), firstTwo) << name;
    }

    w->resizeDocks(sides, {w->width() * 45 / 100, w->width() * 45 / 100}, Qt::Horizontal);
    QTRY_VERIFY_WITH_TIMEOUT(source->width() < w->width() / 4, 5000);
    LetSaveTimerFire(w);
    Stop(w);
    w = Start();
    source = w->centralWidget();
    EXPECT_TRUE(QTest::qWaitFor([&] { return source->width() >= w->width() / 3 - 1; }, 5000))
        << source->width() << " of " << w->width();

    CDockWindow* callStack = Dock(w, "Call Stack");
    ASSERT_NE(callStack, nullptr);
    ASSERT_TRUE(callStack->isHidden());
    w->Ui().actionWindowShowCallStack->setEnabled(true);
    w->Ui().actionWindowShowCallStack->trigger();
    ASSERT_FALSE(callStack->isHidden());
    const bool side = w->dockWidgetArea(callStack) == Qt::LeftDockWidgetArea || w->dockWidgetArea(callStack) == Qt::RightDockWidgetArea;
    if (side)
        EXPECT_TRUE(QTest::qWaitFor([&] { return callStack->width() >= w->width() / 5 - 1; }, 5000))
            << callStack->width() << " of " << w->width();
    else
        EXPECT_TRUE(QTest::qWaitFor([&] { return callStack->height() >= w->height() / 4 - 1; }, 5000))
            << callStack->height() << " of " << w->height();
}

// What a close writes, under the key paths a later run (or an older one) reads:
// the open dialogs' folder (the home folder on a first start), the version, the
// mode and the tool bars' visibility.
TEST_F(WindowStateTest, CloseWritesTheSettingsKeys) {
    CMainWindow* w = Start();
    EXPECT_EQ(w->DefaultOpenDir(), QDir::homePath());
    Stop(w);
    CSettingsGroup::SaveAll();
    QSettings stored(CSettingsGroup::StoreFileName(), QSettings::IniFormat);
    EXPECT_EQ(stored.value("AppData/MainWindow/DefaultDirOpen").toString(), QDir::homePath());
    EXPECT_EQ(stored.value("AppData/MainWindow/Version").toString(), GetVersionString());
    EXPECT_TRUE(stored.contains("AppData/MainWindow/RecentProjects"));
    const struct {
        const char* key;
        bool value;
    } bools[] = {{"WindowModeFullScreen", false}, {"WindowModeMaximized", false}, {"ToolbarFileState", false},
                 {"ToolbarWindowState", false},   {"ToolbarDebugState", true},    {"ToolbarBreakpointState", false},
                 {"ToolbarCustomState", false}};
    for (const auto& b : bools) {
        SCOPED_TRACE(b.key);
        const QVariant value = stored.value(QStringLiteral("AppData/Perspectives/Debug/") + QLatin1String(b.key));
        ASSERT_TRUE(value.isValid());
        EXPECT_EQ(value.toBool(), b.value);
    }
    EXPECT_FALSE(stored.value("AppData/Perspectives/Debug/WindowState").toByteArray().isEmpty());
    EXPECT_FALSE(stored.value("AppData/Perspectives/Debug/WindowGeometry").toByteArray().isEmpty());
}

// A table window's column layout is kept under its name and comes back only to a
// window of that name that exists when the main window is first shown.
TEST_F(WindowStateTest, HeaderLayoutComesBackToAWindowThatExistsAtFirstShow) {
    const auto firstColumn = [](CWindow* window) {
        auto* table = qobject_cast<CModelViewWindow*>(window);
        return table && table->GetHeader() ? table->GetHeader()->sectionSize(0) : -1;
    };
    CMainWindow* first = Start();
    CWindow* watch = first->AddMultiWindow(MW_WATCH);
    ASSERT_NE(watch, nullptr);
    const QString name = watch->GetName();
    const int fresh = firstColumn(watch);
    ASSERT_GT(fresh, 0);
    const int wanted = fresh + 37;
    qobject_cast<CModelViewWindow*>(watch)->GetHeader()->resizeSection(0, wanted);
    Stop(first);
    ASSERT_FALSE(CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("Perspectives/Debug"),
                                 QStringLiteral("TableHeaderState")})
                     .Value(name)
                     .toByteArray()
                     .isEmpty());
    CSettingsGroup::SaveAll();

    for (const bool beforeShow : {true, false}) {
        SCOPED_TRACE(beforeShow ? "made before the first show" : "made after it");
        CMainWindow::DeleteInstance();
        CSettingsGroup::ClearMap();
        CMainWindow* w = CMainWindow::GetInstance();
        CWindow* again = beforeShow ? w->AddMultiWindow(MW_WATCH) : nullptr;
        QSignalSpy init(w, &CMainWindow::InitComplete);
        w->resize(1000, 700);
        w->show();
        ASSERT_TRUE(init.wait(20000));
        if (!again) again = w->AddMultiWindow(MW_WATCH);
        ASSERT_EQ(again->GetName(), name);
        EXPECT_EQ(firstColumn(again), beforeShow ? wanted : fresh);
        // Not saved again: the next round reads the first run's layout.
        CMainWindow::DeleteInstance();
    }
}

// The text last entered in the disassembly window's Go To dialog is offered
// again after a restart; text selected in the window is offered instead of it.
TEST_F(WindowStateTest, DisassemblyGoToTextSurvivesARestart) {
    Unattended::SetUnattended(false);
    // Ctrl+G on the window's canvas; the dialog's text as offered, then `typed` and Return.
    const auto goTo = [](CMainWindow* w, const QString& typed) {
        auto* dasm = qobject_cast<CDisassemblyWindow*>(w->DisassemblyWindow());
        EXPECT_NE(dasm, nullptr);
        if (!dasm) return QString();
        dasm->parentWidget()->show();
        QWidget* canvas = dasm->findChild<QWidget*>(QStringLiteral("canvasWidget"));
        EXPECT_NE(canvas, nullptr);
        if (!canvas) return QString();
        canvas->setFocus();
        QString offered;
        EXPECT_TRUE(DriveModalDialog<CInputDialog>([&] { QTest::keyClick(canvas, Qt::Key_G, Qt::ControlModifier); },
                                                   [&](CInputDialog* d) {
                                                       auto* edit = d->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
                                                       offered = edit->text();
                                                       edit->selectAll();
                                                       if (typed.isEmpty()) {
                                                           QTest::keyClick(edit, Qt::Key_Escape);
                                                           return;
                                                       }
                                                       QTest::keyClicks(edit, typed);
                                                       QTest::keyClick(edit, Qt::Key_Return);
                                                   }))
            << "Ctrl+G opens the Go To dialog";
        return offered;
    };
    CMainWindow* first = Start();
    EXPECT_EQ(goTo(first, QStringLiteral("0x08000194")), QStringLiteral("0")) << "first start";
    EXPECT_EQ(goTo(first, QString()), QStringLiteral("0x08000194")) << "the same run";
    Stop(first);
    CSettingsGroup::SaveAll();  // as the program does at exit

    CMainWindow* second = Start();
    EXPECT_EQ(goTo(second, QString()), QStringLiteral("0x08000194")) << "after a restart";
    Stop(second);
    Unattended::SetUnattended(true);
}

TEST_F(WindowStateTest, LayoutSurvivesARestart) {
    TempDir dir;
    const QString project = QString::fromStdString((dir / "demo.hdebug").string());
    kelvo::test::WriteFile(project.toStdString(), "void OnProjectLoad(void) { }");

    CMainWindow* first = Start();
    OpenProject(project);
    first->Ui().toolBarFile->show();
    first->Ui().toolBarDebug->hide();
    first->addDockWidget(Qt::LeftDockWidgetArea, Dock(first, "Console"));
    Dock(first, "Functions")->setFloating(true);
    Dock(first, "Call Stack")->show();
    ASSERT_TRUE(RunActionEx(ID_WINDOW_SHOW, {"Memory"}).ok);  // Memory 1 is open: a second one
    ASSERT_TRUE(RunActionEx(ID_WINDOW_SHOW, {"Memory"}).ok);
    first->addDockWidget(Qt::BottomDockWidgetArea, Dock(first, "Memory 3"));
    LetSaveTimerFire(first);
    const Layout before = Capture(first);
    ASSERT_EQ(before.memoryWindows, 3);
    Stop(first);

    // The user file lists the open windows, the three memory windows among them.
    const QString userFile = CProject::GetUserFilePath(project);
    const std::string text = kelvo::test::ReadFile(userFile.toStdString());
    EXPECT_NE(text.find("OpenWindow=\"Memory 3\", DockArea=BOTTOM"), std::string::npos) << text;
    EXPECT_LT(text.find("OpenToolbar=\"File\""), text.find("OpenWindow=")) << text;

    CMainWindow* second = Start();
    const QSize size = second->size();
    OpenProject(project);
    EXPECT_EQ(Capture(second), before) << "before: " << Describe(before) << "\nafter:  " << Describe(Capture(second));
    EXPECT_EQ(second->size(), size);
    EXPECT_TRUE(second->Ui().actionToolbarShowFile->isChecked());
    EXPECT_FALSE(second->Ui().actionToolbarShowDebug->isChecked());
}

// A hand-written user file: docks by column, row and tab, a dock without a
// line, tool bars in rows 0 and 2.
TEST_F(WindowStateTest, UserFilePlacesDocksAndToolBars) {
    TempDir dir;
    const QString project = QString::fromStdString((dir / "demo.hdebug").string());
    kelvo::test::WriteFile(project.toStdString(), "void OnProjectLoad(void) { }");
    kelvo::test::WriteFile(CProject::GetUserFilePath(project).toStdString(),
                           "OpenToolbar=\"Debug\", Floating=0, x=0, y=2\r\n"
                           "OpenToolbar=\"File\", Floating=0, x=0, y=0\r\n"
                           "OpenWindow=\"Call Stack\", DockArea=LEFT, x=0, y=0, w=250, h=200\r\n"
                           "OpenWindow=\"Global Data\", DockArea=LEFT, x=0, y=1, w=250, h=200\r\n"
                           "OpenWindow=\"Local Data\", DockArea=LEFT, x=1, y=0, w=250, h=200\r\n"
                           "OpenWindow=\"Find Results\", DockArea=BOTTOM, x=0, y=0, w=400, h=150, TabPos=2, TopOfStack=0\r\n"
                           "OpenWindow=\"Console\", DockArea=BOTTOM, x=0, y=0, w=400, h=150, TabPos=0, TopOfStack=0\r\n"
                           "OpenWindow=\"Terminal\", DockArea=BOTTOM, x=0, y=0, w=400, h=150, TabPos=1, TopOfStack=1\r\n");
    CMainWindow* w = Start();
    const QSize size = w->size();
    OpenProject(project);
    QCoreApplication::processEvents();

    QStringList shown;
    for (CDockWindow* dock : w->DockWindows())
        if (!dock->isHidden()) shown << dock->objectName();
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Call Stack", "Console", "Find Results", "Global Data", "Local Data", "Terminal"}));
    const QRect callStack = Dock(w, "Call Stack")->geometry();
    const QRect globalData = Dock(w, "Global Data")->geometry();
    const QRect localData = Dock(w, "Local Data")->geometry();
    EXPECT_EQ(w->dockWidgetArea(Dock(w, "Local Data")), Qt::LeftDockWidgetArea);
    EXPECT_EQ(globalData.left(), callStack.left());  // one above the other
    EXPECT_GT(globalData.top(), callStack.bottom());
    EXPECT_GT(localData.left(), callStack.right());  // to the right of the first
    EXPECT_EQ(localData.top(), callStack.top());

    QTabBar* tabs = nullptr;
    for (QTabBar* bar : w->findChildren<QTabBar*>())
        if (bar->isVisible() && bar->count() == 3) tabs = bar;
    ASSERT_NE(tabs, nullptr);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
    EXPECT_EQ(titles, (QStringList{"Console", "Terminal", "Find Results"}));
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Terminal");

    // Row 1 holds no tool bar: the Debug bar starts the next row after one break.
    CToolBar* file = w->Ui().toolBarFile;
    CToolBar* debug = w->Ui().toolBarDebug;
    EXPECT_FALSE(file->isHidden());
    EXPECT_FALSE(debug->isHidden());
    EXPECT_TRUE(w->Ui().toolBarView->isHidden());
    EXPECT_TRUE(w->toolBarBreak(debug));
    EXPECT_GT(debug->y(), file->y());
    EXPECT_EQ(debug->y() - file->y(), file->height());
    EXPECT_TRUE(w->Ui().actionToolbarShowFile->isChecked());
    EXPECT_FALSE(w->Ui().actionToolbarShowViews->isChecked());
    EXPECT_EQ(w->size(), size);
}

// The saved user file: tool-bar lines, then window lines, then table-header lines;
// a header inside a closed table window and lines nothing took are not written;
// the session flags copy the tool-bar lines (bit 0) or the table-header lines
// (bit 1) as the file had them. A project whose user file is empty keeps the
// arrangement of the window.
TEST_F(WindowStateTest, UserFileSaveRules) {
    struct FlagsBack {
        ~FlagsBack() { SYSVAR_SetValue(SYSVAR_GetById(PREF_SESSION_SAVE_FLAGS), 0, false); }
    } flagsBack;
    const auto setFlags = [](uint64_t v) { SYSVAR_SetValue(SYSVAR_GetById(PREF_SESSION_SAVE_FLAGS), v, false); };
    TempDir dir;
    const QString empty = QString::fromStdString((dir / "empty.hdebug").string());
    const QString project = QString::fromStdString((dir / "demo.hdebug").string());
    for (const QString& p : {empty, project}) kelvo::test::WriteFile(p.toStdString(), "void OnProjectLoad(void) { }");
    kelvo::test::WriteFile(CProject::GetUserFilePath(empty).toStdString(), "");
    CMainWindow* w = Start();
    Dock(w, "Call Stack")->show();
    const Layout before = Capture(w);
    OpenProject(empty);
    EXPECT_EQ(Capture(w), before) << "before: " << Describe(before) << "\nafter:  " << Describe(Capture(w));

    // (Opening the next project writes the user file of the one before.)
    const QString userFile = CProject::GetUserFilePath(project);
    kelvo::test::WriteFile(userFile.toStdString(),
                           "OpenToolbar=\"Breakpoints\", Floating=0, x=0, y=0\r\n"
                           "TableHeader=\"No Such Window\", SortCol=\"None\", SortOrder=\"ASCENDING\"\r\n"
                           "OpenWindow=\"Call Stack\", DockArea=LEFT, x=0, y=0, w=250, h=200\r\n");
    OpenProject(project);
    const auto lines = [&] { return QString::fromUtf8(kelvo::test::ReadFile(userFile.toStdString())).split("\r\n"); };
    const auto firstOf = [](const QStringList& l, const char* prefix) {
        for (qsizetype i = 0; i < l.size(); ++i)
            if (l[i].startsWith(QLatin1String(prefix))) return i;
        return qsizetype(-1);
    };
    setFlags(0);
    ASSERT_EQ(w->SaveUserFile(userFile), 0);
    QStringList saved = lines();
    const std::string text = saved.join('\n').toStdString();
    EXPECT_EQ(saved.filter("OpenToolbar="), QStringList{"OpenToolbar=\"Breakpoints\", Floating=0, x=0, y=0"}) << text;
    EXPECT_EQ(saved.filter("No Such Window"), QStringList{}) << text;
    // Every header line names its table (a nameless one could never be restored).
    EXPECT_EQ(saved.filter("TableHeader=\"\""), QStringList{}) << text;
    const qsizetype callStackHeader = firstOf(saved, "TableHeader=\"Call Stack\"");
    ASSERT_GE(callStackHeader, 0) << text;
    EXPECT_LT(firstOf(saved, "OpenToolbar="), firstOf(saved, "OpenWindow=")) << text;
    EXPECT_LT(firstOf(saved, "OpenWindow="), firstOf(saved, "TableHeader=")) << text;
    const QStringList toolbarLines = saved.filter(QRegularExpression("^OpenToolbar="));
    const QStringList headerLines = saved.filter(QRegularExpression("^TableHeader="));

    // Bit 0: the tool bars change, their lines stay; bit 1: the call stack closes, the header lines stay.
    setFlags(1);
    w->Ui().toolBarBreakpoints->hide();
    w->Ui().toolBarFile->show();
    ASSERT_EQ(w->SaveUserFile(userFile), 0);
    EXPECT_EQ(lines().filter(QRegularExpression("^OpenToolbar=")), toolbarLines) << lines().join('\n').toStdString();
    setFlags(2);
    Dock(w, "Call Stack")->hide();
    ASSERT_EQ(w->SaveUserFile(userFile), 0);
    EXPECT_EQ(lines().filter(QRegularExpression("^TableHeader=")), headerLines) << lines().join('\n').toStdString();
    EXPECT_EQ(lines().filter(QRegularExpression("^OpenToolbar=\"File\"")).size(), 1);
    setFlags(0);
    ASSERT_EQ(w->SaveUserFile(userFile), 0);
    EXPECT_EQ(firstOf(lines(), "TableHeader=\"Call Stack\""), -1) << lines().join('\n').toStdString();
    EXPECT_EQ(firstOf(lines(), "OpenWindow=\"Call Stack\""), -1);
}

// Tool bars placed from the file: one that no line names stays hidden; a floating
// one is placed at its position as a frameless top-level window, shown only when
// it holds a button.
TEST_F(WindowStateTest, ToolBarsFromTheUserFile) {
    TempDir dir;
    const QString project = QString::fromStdString((dir / "demo.hdebug").string());
    kelvo::test::WriteFile(project.toStdString(), "void OnProjectLoad(void) { }");
    kelvo::test::WriteFile(CProject::GetUserFilePath(project).toStdString(),
                           "OpenToolbar=\"File\", Floating=1, x=120, y=140\r\n"
                           "OpenToolbar=\"Custom\", Floating=1, x=200, y=220\r\n"
                           "OpenToolbar=\"Breakpoints\", Floating=0, x=-3, y=0\r\n");
    CMainWindow* w = Start();
    OpenProject(project);
    CToolBar* file = w->Ui().toolBarFile;
    CToolBar* custom = w->Ui().toolBarCustom;
    ASSERT_TRUE(custom->IsEmpty());
    EXPECT_FALSE(file->isHidden());
    EXPECT_TRUE(file->isWindow());
    EXPECT_TRUE(file->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(file->pos(), QPoint(120, 140));
    EXPECT_TRUE(custom->isHidden()) << "no buttons: placed, not shown";
    EXPECT_TRUE(custom->isWindow());
    EXPECT_FALSE(w->Ui().toolBarBreakpoints->isHidden());
    EXPECT_EQ(w->toolBarArea(w->Ui().toolBarBreakpoints), Qt::TopToolBarArea);
    for (CToolBar* unnamed : {w->Ui().toolBarDebug, w->Ui().toolBarView}) {
        EXPECT_TRUE(unnamed->isHidden()) << unnamed->windowTitle().toStdString();
        EXPECT_EQ(w->toolBarArea(unnamed), Qt::TopToolBarArea);
    }
    EXPECT_TRUE(w->Ui().actionToolbarShowFile->isChecked());
    EXPECT_FALSE(w->Ui().actionToolbarShowCustom->isChecked());
    EXPECT_FALSE(w->Ui().actionToolbarShowDebug->isChecked());
    EXPECT_TRUE(w->Ui().actionToolbarShowBreakpoints->isChecked());
}

TEST_F(WindowStateTest, WindowModeSurvivesARestart) {
    const struct {
        const char* name;
        void (*enter)(CMainWindow*);
        Qt::WindowState expected;
        int lastWindowState;
    } cases[] = {
        {"full screen", [](CMainWindow*) { ASSERT_TRUE(RunActionEx(ID_WINDOW_SHOW_FULL_SCREEN, {"1"}).ok); },
         Qt::WindowFullScreen, 4},
        {"maximized", [](CMainWindow* w) { w->showMaximized(); }, Qt::WindowMaximized, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(CSettingsGroup::StoreFileName());
        CMainWindow* first = Start();
        c.enter(first);
        ASSERT_TRUE(first->windowState() & c.expected);
        QTRY_COMPARE_WITH_TIMEOUT(first->LastWindowState(), c.lastWindowState, 20000);
        first->addDockWidget(Qt::LeftDockWidgetArea, Dock(first, "Console"));
        LetSaveTimerFire(first);
        Stop(first);

        CMainWindow* second = Start(true);
        EXPECT_TRUE(second->windowState() & c.expected);
        EXPECT_EQ(second->LastWindowState(), c.lastWindowState);
        EXPECT_EQ(second->dockWidgetArea(Dock(second, "Console")), Qt::LeftDockWidgetArea);
        CMainWindow::DeleteInstance();
    }
}

// A run closed in full screen starts the next in full screen with that layout;
// leaving full screen then gives the normal layout and geometry saved before.
TEST_F(WindowStateTest, LeavingARestoredFullScreenGivesTheNormalLayout) {
    CMainWindow* first = Start();
    first->resize(820, 560);
    first->addDockWidget(Qt::RightDockWidgetArea, Dock(first, "Console"));
    LetSaveTimerFire(first);
    const QSize normalSize = first->size();
    ASSERT_TRUE(RunActionEx(ID_WINDOW_SHOW_FULL_SCREEN, {"1"}).ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->LastWindowState() == 4; }, 20000));
    first->addDockWidget(Qt::LeftDockWidgetArea, Dock(first, "Console"));
    LetSaveTimerFire(first);
    Stop(first);

    CMainWindow* second = Start();
    EXPECT_TRUE(second->isFullScreen());
    EXPECT_EQ(second->dockWidgetArea(Dock(second, "Console")), Qt::LeftDockWidgetArea);
    ASSERT_TRUE(RunActionEx(ID_WINDOW_SHOW_FULL_SCREEN, {"0"}).ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->LastWindowState() == 0 && !second->isFullScreen(); }, 20000));
    EXPECT_EQ(second->dockWidgetArea(Dock(second, "Console")), Qt::RightDockWidgetArea);
    EXPECT_EQ(second->size(), normalSize);
}

// Each mode has its own arrangement: maximizing applies the maximized one,
// going back applies the normal one. A move made just before the mode changes
// (not captured yet) stays with the mode it was made in.
TEST_F(WindowStateTest, EachModeKeepsItsOwnDockLayout) {
    CMainWindow* w = Start();
    CDockWindow* console = Dock(w, "Console");
    w->addDockWidget(Qt::LeftDockWidgetArea, console);
    ASSERT_TRUE(w->Timers()[2]->isActive());

    w->showMaximized();
    QTRY_COMPARE_WITH_TIMEOUT(w->LastWindowState(), 2, 20000);
    w->addDockWidget(Qt::BottomDockWidgetArea, console);
    LetSaveTimerFire(w);

    w->showNormal();
    QTRY_COMPARE_WITH_TIMEOUT(w->LastWindowState(), 0, 20000);
    EXPECT_EQ(w->dockWidgetArea(console), Qt::LeftDockWidgetArea);
    w->showMaximized();
    QTRY_COMPARE_WITH_TIMEOUT(w->LastWindowState(), 2, 20000);
    EXPECT_EQ(w->dockWidgetArea(console), Qt::BottomDockWidgetArea);
}

TEST_F(WindowStateTest, RestoreStartsNoSave) {
    CMainWindow* w = Start();
    CDockWindow* console = Dock(w, "Console");
    w->addDockWidget(Qt::LeftDockWidgetArea, console);
    LetSaveTimerFire(w);
    w->addDockWidget(Qt::BottomDockWidgetArea, console);
    QTimer* save = w->Timers()[2];
    EXPECT_TRUE(save->isActive());  // a user's move is captured later
    save->stop();
    QSignalSpy moved(console, &QDockWidget::dockLocationChanged);
    w->RestoreWindowState(false, false, false);
    EXPECT_EQ(moved.count(), 1);  // the restore moved the dock back ...
    EXPECT_EQ(w->dockWidgetArea(console), Qt::LeftDockWidgetArea);
    EXPECT_FALSE(save->isActive());  // ... and that move is no change to capture
    EXPECT_FALSE(w->IsRestoringWindowState());
}

TEST_F(WindowStateTest, ShowFullScreenArguments) {
    CMainWindow* w = Start();
    for (const char* on : {"on", "1", "yes", "true"}) {
        SCOPED_TRACE(on);
        ASSERT_TRUE(RunActionEx(ID_WINDOW_SHOW_FULL_SCREEN, {on}).ok);
        EXPECT_TRUE(w->isFullScreen());
        ASSERT_TRUE(RunActionEx(ID_WINDOW_SHOW_FULL_SCREEN, {"0"}).ok);
        EXPECT_FALSE(w->isFullScreen());
    }
    EXPECT_FALSE(RunActionEx(ID_WINDOW_SHOW_FULL_SCREEN, {"maybe"}).ok);
    EXPECT_FALSE(w->isFullScreen());
    ASSERT_TRUE(RunActionEx(ID_WINDOW_SHOW_FULL_SCREEN).ok);  // no argument: toggles
    EXPECT_TRUE(w->isFullScreen());
    ASSERT_TRUE(RunActionEx(ID_WINDOW_SHOW_FULL_SCREEN).ok);
    EXPECT_FALSE(w->isFullScreen());
}

TEST_F(WindowStateTest, NormalWindowIsKeptOnTheScreen) {
    CMainWindow* w = Start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    w->resize(screen.width() / 2, screen.height() / 2);
    w->move(screen.width() - 50, 20);
    w->EnsureFullyVisible();
    EXPECT_EQ(w->frameGeometry().right() + 1, screen.width());
    EXPECT_EQ(w->frameGeometry().top(), 20);

    w->resize(screen.width() * 2, screen.height() * 2);
    w->EnsureFullyVisible();
    EXPECT_EQ(w->frameGeometry(), QRect(QPoint(0, 0), screen.size()));
}

}  // namespace

// The Breakpoints window's list and vector-catch panes keep their sizes through a
// run in which the window is never shown (it exists for the source window's points,
// unlaid out): that run must not save the bare splitter's few pixels (13:13) over
// the sizes the user left.
TEST_F(WindowStateTest, BreakpointPanesKeepTheirSizesThroughARunThatNeverShowsThem) {
    const auto panes = [](CMainWindow* w, bool show) -> QList<int> {
        CDockWindow* dock = Dock(w, "Break & Tracepoints");
        EXPECT_NE(dock, nullptr);
        if (!dock) return QList<int>();
        if (show) {
            dock->show();
            dock->raise();
        } else {
            dock->hide();
        }
        CBreakpointWindow* window = CBreakpointWindow::Existing();
        EXPECT_NE(window, nullptr);
        auto* splitter = window ? window->findChild<QSplitter*>() : nullptr;
        EXPECT_NE(splitter, nullptr);
        if (!splitter) return QList<int>();
        for (int i = 0; show && i < 100 && !(splitter->isVisible() && splitter->height() > 60); ++i) QTest::qWait(50);
        QTest::qWait(50);
        return splitter->sizes();
    };
    CMainWindow* first = Start();
    const QList<int> shown = panes(first, true);
    ASSERT_EQ(shown.size(), 2);
    const int rowHeight = CBreakpointWindow::Existing()->GetView()->fontMetrics().height();
    ASSERT_GT(shown[0], 3 * rowHeight) << "the list shows a few rows at first";
    panes(first, false);  // closed by the user: the next run does not show it
    LetSaveTimerFire(first);
    Stop(first);
    const auto savedPanes = [] {
        return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("Break & Tracepoints")})
            .Value(QStringLiteral("SplitterPos"))
            .toInt();
    };
    const int savedFirst = savedPanes();
    EXPECT_EQ(savedFirst, shown[0] + shown[1] * 10000);

    CMainWindow* second = Start();
    ASSERT_NE(CBreakpointWindow::Existing(), nullptr) << "the window exists though it is not shown";
    ASSERT_TRUE(Dock(second, "Break & Tracepoints")->isHidden());
    Stop(second);
    EXPECT_EQ(savedPanes(), savedFirst) << "the unshown window saved its bare splitter's sizes";

    CMainWindow* third = Start();
    const QList<int> again = panes(third, true);
    ASSERT_EQ(again.size(), 2);
    // The dock's height follows the restored layout; the list keeps its share of it.
    const auto share = [](const QList<int>& s) { return double(s[0]) / (s[0] + s[1]); };
    EXPECT_NEAR(share(again), share(shown), 0.03) << shown[0] << ":" << shown[1] << " became " << again[0] << ":"
                                                   << again[1];
    Stop(third);
}

// A filter bar the project's user file switches on, in a window not shown before
// the project opens: it comes on screen with the window, in the Tab order after the
// rows' view; a click on its Name cell opens the cell's editor, what is typed there
// filters the rows, and Return hands the keys back to the rows.
TEST_F(WindowStateTest, FilterBarFromTheUserFileTakesATypedFilter) {
    TempDir dir;
    const QString project = QString::fromStdString((dir / "demo.hdebug").string());
    kelvo::test::WriteFile(project.toStdString(), "void OnProjectLoad(void) { }");
    kelvo::test::WriteFile(CProject::GetUserFilePath(project).toStdString(),
                           "OpenWindow=\"Watched Data 1\", DockArea=BOTTOM, x=0, y=0, w=700, h=250, FilterBarShown=1\r\n"
                           "WatchedExpression=\"alpha\"\r\n"
                           "WatchedExpression=\"beta\"\r\n"
                           "WatchedExpression=\"betamax\"\r\n");
    CMainWindow* w = Start();
    auto* watch = qobject_cast<CModelViewWindow*>(w->FindWindowByName(QStringLiteral("Watched Data 1")));
    ASSERT_NE(watch, nullptr);
    ASSERT_TRUE(watch->GetDock()->isHidden()) << "the window is first shown by the project";
    OpenProject(project);
    QTableWidget* bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bar = watch->findChild<QTableWidget*>(QStringLiteral("filterBarWidget"));
            return bar && bar->isVisible() && bar->item(0, 0);
        },
        10000))
        << "the restored filter bar is on screen";
    QTreeView* view = watch->GetView();
    const auto names = [view] {
        QStringList list;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QString name = view->model()->index(r, CSymbolsDataModel::kColName).data().toString();
            if (!name.isEmpty()) list << name;
        }
        return list;
    };
    ASSERT_EQ(names(), (QStringList{"alpha", "beta", "betamax"}));
    EXPECT_EQ(bar->item(0, 0)->text(), QStringLiteral("*"));
    QWidget* next = view->nextInFocusChain();
    while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    EXPECT_EQ(next, bar) << "Tab order: the view, then its filter bar";

    // The click goes where the bar is once the restored layout has settled.
    LetSaveTimerFire(w);
    const QPoint click = bar->viewport()->mapTo(w, bar->visualItemRect(bar->item(0, 0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->childAt(click) == bar->viewport(); }, 5000));
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, click);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 5000))
        << "the click opens the cell's editor";
    // The editor opens with the cell's "*" selected: what is typed replaces it.
    for (const char c : std::string("beta*")) QTest::keyClick(w->windowHandle(), c);
    EXPECT_TRUE(QTest::qWaitFor([&] { return names() == QStringList{"beta", "betamax"}; }, 5000)) << names().join(u',').toStdString();
    EXPECT_EQ(qobject_cast<CSortFilter*>(view->model())->GetFilterText(CSymbolsDataModel::kColName), QStringLiteral("beta*"));
    QTest::keyClick(w->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view; }, 5000));
    EXPECT_EQ(bar->item(0, 0)->text(), QStringLiteral("beta*"));
    EXPECT_EQ(names(), (QStringList{"beta", "betamax"}));
    Stop(w);
}

// Preferences a user keeps come back at the next start through the program's
// own quit and start-up; the large-array question's "do not ask again" is a
// session setting and comes back at its default.
TEST_F(WindowStateTest, KeptPreferencesComeBackAfterARestart) {
    struct Case {
        int id;
        const char* value;
        bool comesBack;
    } const cases[] = {
        {PREF_TAB_SPACING, "5", true},
        {PREF_ASK_MAX_SYM_MEMBERS, "0", false},
    };
    CMainWindow* first = Start();
    for (const Case& c : cases) {
        const QString name = QLatin1String(SYSVAR_GetById(c.id)->Name);
        ASSERT_NE(SYSVAR_GetValueU64(c.id), QString::fromLatin1(c.value).toULongLong()) << name.toStdString();
        ASSERT_TRUE(RunActionEx(ID_EDIT_PREFERENCE, {name, QLatin1String(c.value), QStringLiteral("1")}).ok)
            << name.toStdString();
    }
    first->OnAppAboutToQuit();
    Stop(first);
    CSettingsGroup::SaveAll();  // as the program does at exit

    CMainWindow* second = Start();
    for (const Case& c : cases) {
        const SYSVAR_ENTRY* e = SYSVAR_GetById(c.id);
        const uint64_t expected = c.comesBack ? QString::fromLatin1(c.value).toULongLong() : SYSVAR_GetDefaultU64(e);
        EXPECT_EQ(SYSVAR_GetValueU64(c.id), expected) << e->Name;
    }
    Stop(second);
}
