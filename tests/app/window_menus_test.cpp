// The Window menu (layout group, open windows by name, document group) and the
// View menu (titled sections, a sub-menu per multi-instance kind) offscreen, as
// the menus fill themselves when they open; and the core-support plug-in's
// enumeration values learnt when the main window loads the plug-in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidgetAction>

#include <cstdlib>
#include <filesystem>


#include "action_invocation.h"
#include "debug_windows.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "os_plugin_host.h"
#include "dock_window.h"
#include "enum_names.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "model_view_window.h"
#include "tree_view.h"
#include "menu_separator.h"
#include "popup_menu.h"
#include "source_editor.h"
#include "source_window.h"

namespace {

TEST(WindowMenuText, EntriesOfWindowsAndDocuments) {
    const struct {
        const char* name;
        char mnemonic;
        const char* text;
    } windows[] = {
        {"Break & Tracepoints", 'B', "&Break && Tracepoints"},  // shown as "Break & Tracepoints"
        {"Break & Tracepoints", 0, "Break && Tracepoints"},
        {"Call Stack", 'a', "C&all Stack"},  // before the first one of that case
        {"Call Stack", 'S', "Call &Stack"},
        {"Call Stack", 'z', "Call Stack"},  // a letter the name lacks adds nothing
        {"Memory 1", 'M', "&Memory 1"},
    };
    for (const auto& c : windows)
        EXPECT_EQ(WindowMenuEntryText(QString::fromUtf8(c.name), c.mnemonic), QString::fromUtf8(c.text)) << c.name;
    const struct {
        int number;
        const char* path;
        bool unsaved;
        const char* text;
    } documents[] = {
        {1, "/src/app/startup.s", false, "&1 startup.s"},
        {2, "/src/main.c", true, "&2 main.c*"},
        {10, "/x/y/z/util.c", false, "&10 util.c"},  // mnemonic: the digit 1
    };
    for (const auto& c : documents)
        EXPECT_EQ(DocumentMenuEntryText(c.number, QString::fromUtf8(c.path), c.unsaved), QString::fromUtf8(c.text))
            << c.path;
}

class WindowMenusTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        window->resize(1200, 900);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->CloseAllDebugWindows();
    }
    // The menu as the user opens it: its texts, "-" for a separator.
    static QStringList Open(QMenu* menu) {
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
    QAction* EntryOf(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
};

TEST_F(WindowMenusTest, WindowMenuListsOpenWindowsByName) {
    CWindow* console = window->FindWindowByName(QStringLiteral("Console"));
    CWindow* breakpoints = window->FindWindowByName(QStringLiteral("Break & Tracepoints"));
    CWindow* callStack = window->FindWindowByName(QStringLiteral("Call Stack"));
    ASSERT_TRUE(console && breakpoints && callStack);
    window->ShowDebugWindow(breakpoints, false);
    window->ShowDebugWindow(console, false);
    window->ShowDebugWindow(callStack, false);
    for (CWindow* shown : {breakpoints, console, callStack})
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->GetDock()->isVisible(); }, 10000));
    window->ShowDebugWindow(callStack, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return callStack->HasFocus(); }, 10000));
    QMenu* menu = window->Ui().menuWindow;
    const QStringList texts = Open(menu);
    const QString breakText = WindowMenuEntryText("Break & Tracepoints", window->FindViewMenuMnemonic(breakpoints));
    ASSERT_TRUE(breakText.contains("&&")) << breakText.toStdString();
    auto textOf = [](int id) { return GetAction(id)->text(); };
    const QStringList expected = {
        textOf(113), textOf(114), textOf(116), "-",
        // By display name; closed windows and the source window are not listed.
        breakText, WindowMenuEntryText("Call Stack", window->FindViewMenuMnemonic(callStack)),
        WindowMenuEntryText("Console", window->FindViewMenuMnemonic(console)), "-",
        textOf(7), textOf(8), textOf(10), "-"};
    EXPECT_EQ(texts.join('|').toStdString(), expected.join('|').toStdString());
    // The focused window's entry is checked; choosing another shows and focuses it.
    QAction* breakEntry = EntryOf(menu, breakText);
    QAction* callStackEntry = EntryOf(menu, expected[5]);
    ASSERT_TRUE(breakEntry && callStackEntry);
    EXPECT_TRUE(breakEntry->isCheckable());
    EXPECT_FALSE(breakEntry->isChecked());
    EXPECT_TRUE(callStackEntry->isChecked());
    window->CloseDebugWindow(console, false);
    EXPECT_FALSE(Open(menu).join('|').contains("Console"));
    window->ShowDebugWindow(console, false);
    Open(menu);
    QAction* consoleEntry = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().remove('&') == "Console") consoleEntry = a;
    ASSERT_NE(consoleEntry, nullptr);
    consoleEntry->trigger();
    QApplication::processEvents();
    EXPECT_EQ(window->GetFocusedWindow(), console);
}

TEST_F(WindowMenusTest, DocumentGroupNumbersTheShownDocuments) {
    auto* source = qobject_cast<CSourceWindow*>(window->SourceWindow());
    ASSERT_NE(source, nullptr);
    // The start-up choice of a shown window (no recent project) is over first: it is
    // made when the timer its first paint starts fires.
    window->repaint();
    QTimer* shown = window->Timers()[4];
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->isActive(); }, 20000));
    QApplication::processEvents();
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"alpha.c", "beta.c"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("int x;\n");
        file.close();
        paths << path;
        EXPECT_EQ(window->OpenFile(path), 0) << name;
    }
    QApplication::processEvents();
    ASSERT_EQ(source->GetFileCount(), 2u);
    // Tab order: a document opened to be shown comes first.
    const QStringList texts = Open(window->Ui().menuWindow);
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts.mid(texts.size() - 2).join('|'), "&1 beta.c|&2 alpha.c");
    QAction* first = EntryOf(window->Ui().menuWindow, "&1 beta.c");
    QAction* second = EntryOf(window->Ui().menuWindow, "&2 alpha.c");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isChecked()) << "the current document";
    EXPECT_FALSE(second->isChecked());
    second->trigger();
    QApplication::processEvents();
    EXPECT_EQ(source->GetActiveDocumentPath(), paths[0]);
    Open(window->Ui().menuWindow);
    EXPECT_TRUE(EntryOf(window->Ui().menuWindow, "&2 alpha.c")->isChecked());
}

// A right click in the source editor: the menu's clipboard entries carry the
// clipboard icons every menu gives them (the editor's own Paste has none of its own).
TEST_F(WindowMenusTest, SourceEditorMenuGivesCopyAndPasteTheirIcons) {
    auto* source = qobject_cast<CSourceWindow*>(window->SourceWindow());
    ASSERT_NE(source, nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gamma.c"));
    kelvo::test::WriteFile(path.toStdString(), "int x;\nint y;\n");
    ASSERT_EQ(window->OpenFile(path), 0);
    QWidget* canvas = source->Editor()->Canvas();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return canvas->isVisible() && source->GetActiveDocumentPath() == path && source->Editor()->GetViewLineCount() > 0;
    }, 5000));
    QMap<QString, qint64> icons;  // entry text without "&" -> its icon's key, 0 for none
    // The menu as it comes on the screen: its entries read, then it is closed.
    struct MenuReader : QObject {
        QMap<QString, qint64>* icons;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* menu = qobject_cast<QMenu*>(watched);
            if (menu && event->type() == QEvent::Show) {
                for (const QAction* a : menu->actions())
                    if (!a->isSeparator() && a->isVisible())
                        (*icons)[a->text().remove(u'&')] = a->icon().isNull() ? 0 : a->icon().cacheKey();
                // With KELVO_SHOT_DIR set (run under xvfb-run) the menu as drawn, then it closes.
                QTimer::singleShot(0, menu, [menu] {
                    if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots)
                        menu->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/source-editor-menu.png"));
                    menu->close();
                });
            }
            return false;
        }
    } reader;
    reader.icons = &icons;
    qApp->installEventFilter(&reader);
    // The editor opens its menu on the right button's press.
    QTest::mouseClick(canvas, Qt::RightButton, {}, QPoint(canvas->width() / 2, 4));
    qApp->removeEventFilter(&reader);
    ASSERT_FALSE(icons.isEmpty()) << "the editor's menu opened: " << source->LastContextMenuEntries().join(u',').toStdString();
    const struct {
        const char* entry;
        const char* icon;
    } cases[] = {{"Copy", "document-copy.png"}, {"Paste", "clipboard-paste-document-text.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        ASSERT_TRUE(icons.contains(QLatin1String(c.entry))) << QStringList(icons.keys()).join(u',').toStdString();
        ASSERT_FALSE(GuiUtil::GetIcon(QLatin1String(c.icon)).isNull());
        EXPECT_EQ(icons.value(QLatin1String(c.entry)), GuiUtil::GetIcon(QLatin1String(c.icon)).cacheKey());
    }
    EXPECT_EQ(icons.value(QStringLiteral("Cut")), 0) << "only the clipboard's two entries are decorated";
}

TEST_F(WindowMenusTest, ViewMenuSectionsAndKindSubMenus) {
    QStringList titles;
    for (QAction* a : window->Ui().menuView->actions())
        if (auto* w = qobject_cast<QWidgetAction*>(a))
            if (auto* bar = qobject_cast<CMenuSeparator*>(w->defaultWidget())) titles << bar->Title;
    EXPECT_EQ(titles, (QStringList{"General", "Advanced", "Static", "Information"}));

    // The memory window is closed: only the new-window entry and a separator.
    QMenu* memory = window->Ui().actionWindowShowMemory->menu();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(Open(memory).join('|'), "New memory window|-");
    CWindow* memory1 = window->GetMemoryWindow(0);
    window->ShowDebugWindow(memory1, false);
    EXPECT_EQ(Open(memory).join('|'), "New memory window|-|" + memory1->GetDisplayName());
    window->CloseDebugWindow(memory1, false);
    EXPECT_EQ(Open(memory).join('|'), "New memory window|-");

    // Watched data: an entry shows its window, and goes when the window closes.
    QMenu* watch = window->Ui().actionWindowShowWatchedData->menu();
    ASSERT_NE(watch, nullptr);
    CWindow* watch1 = window->GetWatchWindow(0);
    window->ShowDebugWindow(watch1, false);
    ASSERT_EQ(Open(watch).join('|'), "New watched data window|-|" + watch1->GetDisplayName());
    window->CloseDebugWindow(watch1, false);
    Open(watch);
    EXPECT_EQ(EntryOf(watch, watch1->GetDisplayName()), nullptr);
    window->ShowDebugWindow(watch1, false);
    Open(watch);
    window->CloseDebugWindow(watch1, false);
    QAction* entry = EntryOf(watch, watch1->GetDisplayName());
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    EXPECT_FALSE(watch1->GetDock()->isHidden());
    EXPECT_EQ(Open(window->Ui().actionWindowShowRegisters->menu()).first(), "New registers window");
    EXPECT_EQ(Open(window->Ui().actionWindowShowSmartView->menu()).first(), "New SmartView window");
}

// The program's own core-support plug-in folder holds a variant that offers two
// enumeration values: loading it the way a project's device does makes both
// names usable as command arguments.
// A right click on the watch window's rows: the menu's clear entry removes
// every expression and says so ("&Remove All").
TEST_F(MainWindowTest, WatchContextMenuOffersRemoveAll) {
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Watch.Add")), QStringLiteral("NumPrimes")), 0);
    auto* watch = qobject_cast<CModelViewWindow*>(window->FindWindowByName(QStringLiteral("Watched Data 1")));
    ASSERT_NE(watch, nullptr);
    watch->GetDock()->show();
    watch->GetDock()->raise();
    QWidget* viewport = watch->GetView()->viewport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewport->isVisible() && watch->GetView()->model()->rowCount() > 1; }, 2000));
    const QRect row = watch->GetView()->visualRect(watch->GetView()->model()->index(0, 0));
    QStringList entries;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* a : menu->actions())
                if (!a->isSeparator() && a->isVisible()) entries << a->text();
            menu->close();
        }
    });
    closer.start(20);
    // The right button's click on the row through the window system, and the
    // context-menu event the toolkit makes of it.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, viewport->mapTo(window, row.center()));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000)) << "a menu the click opened is closed first";
    QContextMenuEvent click(QContextMenuEvent::Mouse, row.center(), viewport->mapToGlobal(row.center()));
    QApplication::sendEvent(viewport, &click);
    QTest::qWaitFor([&] { return !entries.isEmpty(); }, 2000);
    closer.stop();
    EXPECT_TRUE(entries.contains(QStringLiteral("&Remove All"))) << entries.join(u',').toStdString();
    EXPECT_FALSE(entries.contains(QStringLiteral("&Clear"))) << entries.join(u',').toStdString();
}

TEST_F(MainWindowTest, CoreSupportPluginValuesBecomeEnumerationNames) {
    EXPECT_EQ(ParseEnumText(QStringLiteral("CORE_EXT_TEST_DSP")), -1);
    QSignalSpy loaded(window, &CMainWindow::PluginLoaded);
    ASSERT_EQ(window->InitCoreSupportPlugin(0x0E0000FF, false), 0) << "the variant beside the test program loads";
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(ParseEnumText(QStringLiteral("CORE_EXT_TEST_DSP")), 0x10);
    EXPECT_EQ(ParseEnumText(QStringLiteral("core_ext_test_fpu")), 0x20) << "names read without regard to case";
}

// A native OS plug-in loaded while no target is connected hears of the debug
// start at once, and only once until a download or the end of the session.
TEST_F(MainWindowTest, OsPluginLoadedWithoutATargetStartsItsSession) {
    KELVO_REQUIRE_PEER(KELVO_OS_PLUGIN);
    NativePlugin_AddTrustedFolder(std::filesystem::path(KELVO_OS_PLUGIN).parent_path().string());
    QSignalSpy loaded(window, &CMainWindow::PluginLoaded);
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")), QStringLiteral(KELVO_OS_PLUGIN)), 0)
        << GetActionFailureText(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin"))).toStdString();
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded[0][1].toInt(), 1);
    EXPECT_TRUE(OSPLUGIN_DebugStartDelivered());
    EXPECT_EQ(OSPLUGIN_OnDebugStart(), 0) << "delivered once";
    OSPLUGIN_ClearDebugStartMark();  // as after a download
    EXPECT_NE(OSPLUGIN_OnDebugStart(), 0) << "delivered again";
    UnloadOsPlugin(1);
}

}  // namespace
