// The source window offscreen on text files of its own: the three open modes,
// document lookups, file numbers of paths that differ in letter case, the
// close question answered by a timer and under the unattended gate, saving an
// edit, line texts, and source locations reading document texts through it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "message_box.h"
#include "settings_store.h"
#include "source_editor.h"
#include "source_window.h"
#include "unattended_gate.h"

namespace {

class SourceWindowDocs : public testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        CSettingsGroup::ClearMap();
        // As in the application: the window inside a top-level frame.
        static QWidget* frame = new QWidget;
        window_ = CSourceWindow::GetOrCreate(frame);
        window_->resize(800, 500);
        frame->resize(800, 500);
        frame->show();
        window_->show();
        window_->CloseAll();
    }
    void TearDown() override { window_->CloseAll(); }

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QStringList TabPaths() const {
        QStringList paths;
        for (int i = 0; i < window_->TabWidget()->count(); ++i) paths << window_->GetTabFilePath(i);
        return paths;
    }

    QTemporaryDir dir_;
    CSourceWindow* window_ = nullptr;
};

// Answers the next modal box with `button`.
void AnswerNextBox(QDialogButtonBox::StandardButton button, bool* shown) {
    *shown = false;
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no box is shown";
        *shown = true;
        box->ButtonBox()->button(button)->click();
    });
}

TEST_F(SourceWindowDocs, OpenModes) {
    const QString a = Write("a.c", "int a;\n"), b = Write("b.c", "int b;\n"), c = Write("c.c", "int c;\n");
    window_->Open(a);  // mode 0: first tab, current
    window_->Open(b, DOC_OPEN_APPEND);
    EXPECT_EQ(TabPaths(), QStringList({a, b}));
    EXPECT_EQ(window_->GetActiveDocumentPath(), a) << "an appended tab does not become current";
    window_->Open(c);
    EXPECT_EQ(TabPaths(), QStringList({c, a, b}));
    EXPECT_EQ(window_->GetActiveDocumentPath(), c);
    EXPECT_EQ(window_->Editor()->GetDocText(), QStringLiteral("int c;\n"));

    // Mode 0 of a shown document only switches; modes 1 and 2 change nothing.
    window_->Open(b, DOC_OPEN_APPEND);
    window_->Open(b, DOC_OPEN_LOAD);
    EXPECT_EQ(window_->GetActiveDocumentPath(), c);
    window_->Open(b);
    EXPECT_EQ(TabPaths(), QStringList({c, a, b}));
    EXPECT_EQ(window_->GetActiveDocumentPath(), b);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(window_->GetFileByTab(i).TabIndex, i);

    // Mode 2 loads without a tab; mode 0 then gives it a tab without reading it again.
    const QString d = Write("d.c", "one\n");
    window_->Open(d, DOC_OPEN_LOAD, 7, QPoint(2, 0));
    EXPECT_EQ(window_->GetFile(d).TabIndex, -1);
    EXPECT_EQ(window_->GetFile(d).SliderPos, 7);
    EXPECT_EQ(window_->GetFile(d).CursorPos, QPoint(2, 0));
    EXPECT_EQ(window_->TabWidget()->count(), 3);
    Write("d.c", "two\n");
    window_->Open(d, DOC_OPEN_SHOW, 99, QPoint(5, 5));
    EXPECT_EQ(window_->GetFile(d).TabIndex, 0);
    EXPECT_EQ(window_->GetFile(d).Text, QStringLiteral("one\n"));
    EXPECT_EQ(window_->GetFile(d).SliderPos, 7) << "a loaded document keeps its stored place";
    EXPECT_EQ(window_->GetFileCount(), 4u);

    // A missing file still gets a tab, with nothing of its own to show.
    const QString missing = dir_.filePath("missing.c");
    window_->Open(missing);
    EXPECT_EQ(window_->GetFile(missing).Found, 0);
    EXPECT_EQ(window_->GetActiveDocumentPath(), missing);
    window_->Open(QString());
    EXPECT_EQ(window_->GetFileCount(), 5u);
}

TEST_F(SourceWindowDocs, LookupsAndFileNumbers) {
    QDir(dir_.path()).mkdir("x");
    QDir(dir_.path()).mkdir("y");
    const QString x = Write("x/util.c", "x\n"), y = Write("y/util.c", "y\n");
    window_->Open(x);
    EXPECT_EQ(window_->GetFile(QStringLiteral("util.c")).FilePath, x) << "one document of that name";
    window_->Open(y);
    EXPECT_TRUE(window_->GetFile(QStringLiteral("util.c")).FilePath.isEmpty()) << "two documents of that name";
    EXPECT_EQ(window_->GetFile(x).Text, QStringLiteral("x\n"));
    EXPECT_EQ(window_->GetFile(y).Text, QStringLiteral("y\n"));
    EXPECT_EQ(window_->GetFile(0xFFFFFFF0u).TabIndex, -1);
    EXPECT_EQ(window_->GetTabFileNo(5), 0xFFFFFFFFu);
    EXPECT_TRUE(window_->GetTabFilePath(-1).isEmpty());

    // Paths that differ in letter case are different files here: two documents.
    const QString lower = Write("case.c", "lower\n"), upper = Write("CASE.c", "upper\n");
    window_->Open(lower);
    window_->Open(upper);
    EXPECT_NE(window_->GetFile(lower).FileNo, window_->GetFile(upper).FileNo);
    EXPECT_EQ(window_->GetFile(lower).Text, QStringLiteral("lower\n"));
    EXPECT_EQ(window_->GetFile(upper).Text, QStringLiteral("upper\n"));
    EXPECT_EQ(window_->GetFileCount(), 4u);

    // Line texts of a document, without their breaks.
    const QString lines = Write("lines.c", "first\r\n\r\nthird\nlast");
    window_->Open(lines);
    const uint32_t no = window_->GetFile(lines).FileNo;
    EXPECT_EQ(window_->GetFileTextLine(CSrcLoc{no, 1, 0, 0}), QStringLiteral("first"));
    EXPECT_EQ(window_->GetFileTextLine(CSrcLoc{no, 2, 0, 0}), QString());
    EXPECT_EQ(window_->GetFileTextLine(CSrcLoc{no, 3, 0, 0}), QStringLiteral("third"));
    EXPECT_EQ(window_->GetFileTextLine(CSrcLoc{no, 0, 0, 0}), QString());
    EXPECT_EQ(window_->GetFileTextLine(CSrcLoc{no, 9, 0, 0}), QString());
    // Source locations read the same text through the window.
    EXPECT_EQ(&(CSrcLoc{no, 1, 0, 0}).GetDocumentText(false), &window_->GetFile(no).Text);
    EXPECT_EQ((CSrcLoc{no, 3, 2, 0}).GetTextOffset(), 8);
}

TEST_F(SourceWindowDocs, ClosingAskedByTimerAndUnattended) {
    const QString a = Write("a.c", "int a;\n"), b = Write("b.c", "int b;\n");
    window_->Open(b);
    window_->Open(a);
    // An edit the user has not saved.
    window_->window()->activateWindow();
    (void)QTest::qWaitForWindowActive(window_->window());
    window_->Editor()->Canvas()->clearFocus();
    window_->SetFocus();
    QApplication::processEvents();
    ASSERT_TRUE(window_->HasFocus());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    static_cast<QObject*>(window_->Editor())->eventFilter(window_->Editor()->Canvas(), &key);
    const uint32_t no = window_->GetFile(a).FileNo;
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Editor()->HasUnsavedChanges(no); }, 5000)) << "editing is allowed";

    bool shown = false;
    AnswerNextBox(QDialogButtonBox::Cancel, &shown);
    EXPECT_EQ(window_->NotifyUserCloseAll(), 2);
    EXPECT_TRUE(shown);
    EXPECT_EQ(window_->GetFileCount(), 2u) << "cancel keeps every document";

    {
        // Without a user: no box, and the answer that changes nothing.
        Unattended::SetUnattended(true);
        EXPECT_EQ(window_->NotifyUserCloseAll(), 2);
        Unattended::SetUnattended(false);
        EXPECT_EQ(window_->GetFileCount(), 2u);
    }

    AnswerNextBox(QDialogButtonBox::Yes, &shown);
    EXPECT_EQ(window_->NotifyUserCloseAll(), 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(window_->GetFileCount(), 0u);
    EXPECT_EQ(window_->GetActiveFileNo(), 0xFFFFFFFFu);
    QFile saved(a);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("x")) << "Yes saved the edit";
}

TEST_F(SourceWindowDocs, ClosingTheLastTabClosesEverything) {
    const QString a = Write("a.c", "a\n"), b = Write("b.c", "b\n");
    window_->Open(a);
    window_->Open(b, DOC_OPEN_LOAD);
    EXPECT_EQ(window_->GetFileCount(), 2u);
    window_->Close(a);
    EXPECT_EQ(window_->GetFileCount(), 0u) << "documents without a tab do not outlive the last tab";
    EXPECT_EQ(window_->GetActiveFileNo(), 0xFFFFFFFFu);
    EXPECT_EQ(window_->TabWidget()->count(), 0);
}

}  // namespace
