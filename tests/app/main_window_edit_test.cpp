// Edit.Copy and Edit.SelectAll as the console and scripts run them: they act on
// the source editor that holds the focus, a text argument goes straight to the
// clipboard, and without a focused editor there is nothing to copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "action_ids.h"
#include "action_invocation.h"
#include "main_window_fixture.h"
#include "source_editor.h"

TEST_F(MainWindowTest, EditCopyAndSelectAllActOnTheFocusedEditor) {
    window->show();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window);
    auto* editor = new CSourceEditor(window);
    editor->setGeometry(0, 0, 300, 200);
    editor->show();
    editor->LoadDocument(QStringLiteral("first line\nsecond word\n"), QStringLiteral("/tmp/edit_commands.c"));
    editor->Canvas()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(editor->Canvas()->hasFocus());

    // Nothing selected: the word under the cursor.
    editor->SetCursor(QPoint(8, 1));
    ActionOutcome copy = RunActionEx(ID_EDIT_COPY, {});
    EXPECT_TRUE(copy.ok);
    EXPECT_EQ(copy.value, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("word"));

    const ActionOutcome all = RunActionEx(ID_EDIT_SELECT_ALL, {});
    EXPECT_TRUE(all.ok);
    EXPECT_EQ(all.value, 0);
    EXPECT_EQ(RunActionEx(ID_EDIT_COPY, {}).value, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first line\nsecond word\n"));

    // A text argument is copied as it stands.
    EXPECT_EQ(RunActionEx(ID_EDIT_COPY, {QStringLiteral("given text")}).value, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("given text"));

    // A line edit copies by itself.
    auto* line = new QLineEdit(window);
    line->show();
    line->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(RunActionEx(ID_EDIT_COPY, {}).value, -1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("given text"));
    delete line;
    delete editor;
}
