// The second keys of a few shortcuts, pressed on the main window's source
// window on a line of demofirm that has code: Ctrl+= as Ctrl++ and Alt+= as
// Alt++ (the keys without Shift on a keyboard where + is the shifted =),
// beside the shortcut keys themselves. Each press runs the row's command once,
// through the window's own action.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "action_ids.h"
#include "action_invocation.h"
#include "action_table.h"
#include "command_console.h"
#include "elfw_open.h"
#include "gui_actions.h"
#include "main_window_fixture.h"
#include "source_editor.h"
#include "source_window.h"

namespace {

/// The main window shown and active, demofirm open, its source window on line 48
/// (NumPrimes++, a line with code): that source window.
CSourceWindow* ShowDemofirmLine(CMainWindow* window) {
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    auto* source = qobject_cast<CSourceWindow*>(window->SourceWindow());
    EXPECT_NE(source, nullptr);
    EXPECT_EQ(RunAction(ID_FILE_OPEN, QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    EXPECT_EQ(RunAction(ID_SHOW_SOURCE, QStringLiteral("demofirm.c:48")), 0);
    return source;
}

}  // namespace

TEST_F(MainWindowTest, AlternateKeysRunTheCommandsOfTheirShortcuts) {
    CSourceWindow* source = ShowDemofirmLine(window);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(source->GetActiveDocumentPath().endsWith(QStringLiteral("demofirm.c")))
        << source->GetActiveDocumentPath().toStdString();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int ran;
    } cases[] = {
        {Qt::Key_Equal, Qt::ControlModifier, ID_SRC_EXPAND_LINE},
        {Qt::Key_Equal, Qt::AltModifier, ID_SRC_EXPAND_ALL_LINES},
        {Qt::Key_Plus, Qt::AltModifier, ID_SRC_EXPAND_ALL_LINES},
        {Qt::Key_Plus, Qt::ControlModifier, ID_SRC_EXPAND_LINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        QWidget* canvas = source->Editor()->Canvas();
        canvas->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasFocus(); }, 5000));
        QAction* action = GetAction(c.ran);
        ASSERT_NE(action, nullptr);
        QSignalSpy ran(action, &QAction::triggered);
        QTest::keyClick(canvas, c.key, c.modifiers);
        EXPECT_EQ(ran.count(), 1);
        if (c.ran == ID_SRC_EXPAND_LINE) RunAction(ID_SRC_COLLAPSE_ALL_LINES);  // the line has code to expand again
    }
    ELFW_Close();
}

// Without a session, Ctrl+F10 on a source line (Run To Cursor, an action of the
// source window's own, without a script command) is refused by a message that
// names the command; so is every other command the state refuses, each named
// as its row calls it: its script command, else its menu text.
TEST_F(MainWindowTest, ADisabledCommandsMessageNamesTheCommand) {
    CSourceWindow* source = ShowDemofirmLine(window);
    ASSERT_FALSE(HasFailure());
    QStringList said;
    const QMetaObject::Connection listening = QObject::connect(
        CCommandConsole::Instance(), &CCommandConsole::Output, [&said](const QString& text, int) { said << text; });
    QWidget* canvas = source->Editor()->Canvas();
    canvas->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasFocus(); }, 5000));
    QTest::keyClick(canvas, Qt::Key_F10, Qt::ControlModifier);
    EXPECT_EQ(said, QStringList{QStringLiteral("Run to cursor: Command disabled")});

    RefreshActionAvailability();
    int refused = 0;
    for (int id = 0; id < kActionIdCount; ++id) {
        if (GetActionInfoRef(id).id != id || !GetAction(id) || IsActionAvailable(id)) continue;
        said.clear();
        ASSERT_EQ(TriggerAction(id), -1) << GetActionInfoRef(id).objectName.toStdString();
        ++refused;
        ASSERT_EQ(said.size(), 1) << GetActionInfoRef(id).objectName.toStdString();
        const qsizetype colon = said[0].indexOf(QStringLiteral(": Command disabled"));
        EXPECT_GT(colon, 0) << GetActionInfoRef(id).objectName.toStdString() << ": " << said[0].toStdString();
        const QString expected = GetCommandName(id).isEmpty() ? GetActionInfoRef(id).toolTip : GetCommandName(id);
        EXPECT_EQ(said[0].left(colon), expected) << GetActionInfoRef(id).objectName.toStdString();
    }
    EXPECT_GT(refused, 10);
    QObject::disconnect(listening);
    ELFW_Close();
}
