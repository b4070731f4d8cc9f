// Edit.Copy and Edit.SelectAll as the console and scripts run them: they act on
// the source editor that holds the focus, a text argument goes straight to the
// clipboard, and without a focused editor there is nothing to copy. Ctrl+F4 on a
// document edited in the source window asks about its changes by the document's
// name, and each answer does what it says to the document and its file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "action_ids.h"
#include "action_invocation.h"
#include "main_window_fixture.h"
#include "message_box.h"
#include "source_editor.h"
#include "source_window.h"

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

TEST_F(MainWindowTest, CloseOfAnEditedDocumentAsksByItsName) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* source = qobject_cast<CSourceWindow*>(window->SourceWindow());
    ASSERT_NE(source, nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("close_me.c"));
    struct Case {
        QDialogButtonBox::StandardButton answer;
        bool open;        // the document after Ctrl+F4
        const char* file; // the file on disk after it
    };
    const Case cases[] = {
        {QDialogButtonBox::Cancel, true, "int a;\n"},
        {QDialogButtonBox::No, false, "int a;\n"},
        {QDialogButtonBox::Yes, false, "xint a;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("int a;\n");
        }
        if (!source->IsOpen(path)) source->Open(path);
        ASSERT_EQ(source->GetActiveDocumentPath(), path);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* canvas = source->Editor()->Canvas();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_X);
        const uint32_t no = source->GetFile(path).FileNo;
        ASSERT_TRUE(QTest::qWaitFor([&] { return source->Editor()->HasUnsavedChanges(no); }, 5000)) << "typed";

        // The question, read and answered as the user does when it is up.
        QStringList asked;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            for (QLabel* label : box->findChildren<QLabel*>())
                if (!label->text().isEmpty()) asked << label->text();
            QTest::mouseClick(box->ButtonBox()->button(c.answer), Qt::LeftButton);
        });
        answerer.start(20);
        QTest::keyClick(canvas, Qt::Key_F4, Qt::ControlModifier);
        answerer.stop();
        EXPECT_TRUE(asked.contains(QStringLiteral("close_me.c is modified. Save changes?"))) << asked.join('|').toStdString();
        EXPECT_EQ(source->IsOpen(path), c.open);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), c.file);
    }
}
