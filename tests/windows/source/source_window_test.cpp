// The source window offscreen on text files of its own: the three open modes,
// document lookups, file numbers of paths that differ in letter case, the
// close question answered by a timer and under the unattended gate, saving an
// edit, line texts, and source locations reading document texts through it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "find_replace_dialog.h"
#include "find_results_window.h"
#include "formatted_text_line.h"
#include "message_box.h"
#include "text_viewer.h"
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

// Types one character into the active document through the editor, as a key press.
void TypeInto(CSourceWindow* window, const QString& path) {
    window->window()->activateWindow();
    (void)QTest::qWaitForWindowActive(window->window());
    window->Editor()->Canvas()->clearFocus();
    window->SetFocus();
    QApplication::processEvents();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    static_cast<QObject*>(window->Editor())->eventFilter(window->Editor()->Canvas(), &key);
    const uint32_t no = window->GetFile(path).FileNo;
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Editor()->HasUnsavedChanges(no); }, 5000));
}

// The groups of documents closed without asking, and the close questions of one
// document and of all but the active one.
TEST_F(SourceWindowDocs, ClosingGroupsAndSingleDocuments) {
    QDir(dir_.path()).mkdir(QStringLiteral("other"));
    const QString a = Write("a.c", "a\n"), b = Write("b.c", "b\n"), twin = Write("other/a.c", "twin\n"),
                  c = Write("c.c", "c\n");
    window_->Open(c);
    window_->Open(twin);
    window_->Open(b);
    window_->Open(a);
    ASSERT_EQ(window_->GetActiveDocumentPath(), a);
    window_->CloseAllButThis();
    EXPECT_EQ(TabPaths(), QStringList({a, twin})) << "documents named like the active one stay";

    EXPECT_EQ(window_->NotifyUserClose(dir_.filePath(QStringLiteral("none.c"))), 1) << "not open: nothing asked";
    EXPECT_EQ(window_->GetFileCount(), 2u);

    window_->Open(b);
    TypeInto(window_, b);
    EXPECT_EQ(window_->GetDocsWithUnsavedChangesFileNames(), QStringList({QStringLiteral("b.c")}));
    bool shown = false;
    AnswerNextBox(QDialogButtonBox::Cancel, &shown);
    EXPECT_EQ(window_->NotifyUserClose(b), 2);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(window_->GetFile(b).FilePath.isEmpty()) << "cancel keeps the document";
    AnswerNextBox(QDialogButtonBox::No, &shown);
    EXPECT_EQ(window_->NotifyUserClose(b), 0);
    EXPECT_TRUE(window_->GetFile(b).FilePath.isEmpty());
    QFile unchanged(b);
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    EXPECT_EQ(unchanged.readAll(), QByteArray("b\n")) << "No discards the edit";

    // All but this: the active document's own edit is not asked about, but Yes saves it too.
    window_->Open(c);
    TypeInto(window_, c);
    window_->Open(a);
    TypeInto(window_, a);
    ASSERT_EQ(window_->GetActiveDocumentPath(), a);
    AnswerNextBox(QDialogButtonBox::Yes, &shown);
    EXPECT_EQ(window_->NotifyUserCloseAllButThis(), 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(TabPaths(), QStringList({a, twin}));
    QFile savedC(c), savedA(a);
    ASSERT_TRUE(savedC.open(QIODevice::ReadOnly) && savedA.open(QIODevice::ReadOnly));
    EXPECT_TRUE(savedC.readAll().contains('x'));
    EXPECT_TRUE(savedA.readAll().contains('x')) << "Yes saves every document, the active one too";
    EXPECT_TRUE(window_->HasModifiedDocument());
    EXPECT_TRUE(window_->IsDocumentModified(window_->GetFile(a).FileNo)) << "saved since the last reset";
    window_->ResetFileSaveStates();
    EXPECT_FALSE(window_->HasModifiedDocument());
    EXPECT_FALSE(window_->IsDocumentModified(window_->GetFile(a).FileNo));
}

// A reopened document comes back in its tab with its place; with edits it asks
// first, and says whether the file also changed outside.
TEST_F(SourceWindowDocs, ReopeningKeepsTabPlaceAndAsksAboutEdits) {
    QByteArray many;
    for (int i = 1; i <= 300; ++i) many += "line " + QByteArray::number(i) + "\n";
    const QString a = Write("a.c", many), b = Write("b.c", "b\n"), c = Write("c.c", "c\n");
    window_->Open(c);
    window_->Open(b);
    window_->Open(a);
    window_->SetCurrentTab(1);
    ASSERT_EQ(window_->GetActiveDocumentPath(), b);
    window_->SetCurrentTab(0);
    window_->SetCursorTextPos(QPoint(3, 150));
    const int slider = window_->Editor()->FirstVisibleLine();
    ASSERT_GT(slider, 0);
    Write("a.c", "changed\n" + many);
    window_->ReopenDocument(a, true);
    EXPECT_EQ(TabPaths(), QStringList({a, b, c})) << "back at its index";
    EXPECT_EQ(window_->GetActiveDocumentPath(), a);
    EXPECT_TRUE(window_->GetDocText(a, true).startsWith(QStringLiteral("changed\n")));
    EXPECT_EQ(window_->Editor()->GetCursor(), QPoint(3, 150));
    EXPECT_EQ(window_->Editor()->FirstVisibleLine(), slider);

    // A document in another tab moves back to its index too (and is shown).
    window_->ReopenDocument(c, true);
    EXPECT_EQ(TabPaths(), QStringList({a, b, c}));
    EXPECT_EQ(window_->GetActiveDocumentPath(), c);
    window_->SetCurrentTab(0);
    EXPECT_EQ(window_->Editor()->GetCursor(), QPoint(3, 150)) << "the place of a document left for another";
    window_->ReopenDocument(dir_.filePath(QStringLiteral("none.c")), true);
    EXPECT_EQ(window_->GetFileCount(), 3u) << "a document without a tab is not reopened";

    // Edited here and changed outside: the question says both, and No keeps the edit.
    TypeInto(window_, a);
    Write("a.c", "outside\n");
    QString question;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        question = box->MessageLabel()->text();
        box->ButtonBox()->button(QDialogButtonBox::No)->click();
    });
    window_->ReopenDocument(a, true);
    EXPECT_TRUE(question.contains(QStringLiteral("has also been modified externally"))) << question.toStdString();
    EXPECT_FALSE(window_->GetDocText(a, true).startsWith(QStringLiteral("outside")));
    bool shown = false;
    AnswerNextBox(QDialogButtonBox::Yes, &shown);
    window_->ReopenDocument(a, true);
    EXPECT_TRUE(shown);
    EXPECT_EQ(window_->GetDocText(a, true), QStringLiteral("outside\n"));
}

// A document that was not found opens once its file is there.
TEST_F(SourceWindowDocs, ResolvedDocumentsReopen) {
    const QString missing = dir_.filePath(QStringLiteral("later.c"));
    window_->Open(missing);
    ASSERT_FALSE(window_->GetFile(missing).Found);
    window_->ReopenResolvedDocuments();
    EXPECT_FALSE(window_->GetFile(missing).Found) << "still missing";
    Write("later.c", "int later;\n");
    window_->ReopenResolvedDocuments();
    EXPECT_TRUE(window_->GetFile(missing).Found);
    EXPECT_EQ(window_->GetDocText(missing, true), QStringLiteral("int later;\n"));
}

// The notice that a saved file no longer matches the build: only while notices
// are on, once per file, logged instead of shown without a user.
TEST_F(SourceWindowDocs, SourceChangedNoticeOncePerFile) {
    const QString a = Write("a.c", "int a;\nint b;\n");
    window_->Open(a);
    const uint32_t no = window_->GetFile(a).FileNo;
    window_->SetShowSrcDocModifiedNotifications(true);
    bool shown = false;
    // Unchanged: nothing to say.
    window_->NotifySourceFileChanged(no);
    TypeInto(window_, a);
    ASSERT_EQ(window_->Save(a), 0);
    window_->SetShowSrcDocModifiedNotifications(false);
    window_->NotifySourceFileChanged(no);  // off: nothing, and not marked
    window_->SetShowSrcDocModifiedNotifications(true);
    AnswerNextBox(QDialogButtonBox::Ok, &shown);
    window_->NotifySourceFileChanged(no);
    EXPECT_TRUE(shown);
    // The second time nothing opens (a box would wait for the timer that is not there).
    window_->NotifySourceFileChanged(no);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The main window reaches the switch by name.
    EXPECT_TRUE(QMetaObject::invokeMethod(window_, "SetShowSrcDocModifiedNotifications", Q_ARG(bool, false)));
    EXPECT_FALSE(window_->ShowsSrcDocModifiedNotifications());
    bool modified = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(window_, "HasModifiedDocument", Qt::DirectConnection,
                                          Q_RETURN_ARG(bool, modified), Q_ARG(bool, false)));
    EXPECT_TRUE(modified);
}

// The export writes the header and one line per row of the active document;
// without a document it says so.
TEST_F(SourceWindowDocs, ExportOfTheActiveDocument) {
    const QString csv = dir_.filePath(QStringLiteral("out.csv"));
    QString error;
    EXPECT_FALSE(window_->Export(csv, error));
    EXPECT_EQ(error, QStringLiteral("No active file selected"));
    EXPECT_FALSE(QFile::exists(csv));
    const QString a = Write("a.c", "int a;\n\tchar* s = \"q\";\n7\n");
    window_->Open(a);
    error.clear();
    ASSERT_TRUE(window_->Export(csv, error)) << error.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString blanks(10, u' ');
    EXPECT_EQ(QString::fromLocal8Bit(file.readAll()),
              QStringLiteral("LineNo,ExecIndicator,BreakPointIndicator,TracePointIndicator,LineExpansionIndicator,Address,SrcLine\n"
                             "1,  , , , ,%1,\"int a;\"\n"
                             "2,  , , , ,%1,\"\tchar* s = \"\"q\"\";\"\n"
                             "3,  , , , ,%1,7\n"
                             "4,  , , , ,%1,")
                  .arg(blanks));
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

// Find All over the open documents lists every match in a results tab; showing
// the next result selects it in the source window; F3 steps through the
// current document and wraps.
TEST_F(SourceWindowDocs, FindAllAndFindNext) {
    const QString a = Write("a.c", "int aa;\nint b; /* aaaa */\n"), b = Write("b.c", "aa\n");
    window_->Open(b);
    window_->Open(a);
    CFindReplaceDialog* dialog = CFindReplaceDialog::GetOrCreate();
    dialog->MatchCase = dialog->MatchWholeWord = dialog->UseWildcards = dialog->UseRegexp = false;
    dialog->OpenDocPaths = window_->GetFilePaths();
    dialog->LookIn = 1;
    dialog->SearchText = QStringLiteral("aa");
    dialog->RestoreOptions();
    dialog->FindAll();
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    ASSERT_NE(results, nullptr);
    const CFindResultsWindow::ResultTab* tab = results->CurrentTab();
    ASSERT_NE(tab, nullptr);
    // Header, 1 + 3 matches in a.c (overlapping), 1 in b.c, footer.
    ASSERT_EQ(results->GetTextLineCnt(), 7);
    EXPECT_TRUE(tab->store->lines.first()->Text().startsWith(QStringLiteral("Find all 'aa'")));
    EXPECT_EQ(tab->store->lines.last()->Text(), QStringLiteral("Matching Lines: 5"));
    auto* second = dynamic_cast<CFindingSrc*>(tab->store->lines[2]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->point, QPoint(10, 1));
    EXPECT_EQ(second->GetFormat(LINE_ATTR_PREFIX).toString(), a + QStringLiteral("(2): "));

    results->ShowNextResult();  // row 1: a.c line 1
    results->ShowNextResult();  // row 2: a.c line 2 column 10
    EXPECT_EQ(window_->GetActiveDocumentPath(), a);
    EXPECT_EQ(window_->GetSelectedText(), QStringLiteral("aa"));
    EXPECT_EQ(window_->Editor()->GetCursor().y(), 1);

    // Step-wise in the current document only, wrapping to its start.
    dialog->LookIn = 0;
    dialog->RestoreOptions();
    window_->SetCursorTextPos(QPoint(0, 1));
    window_->OnActionFindNextTriggered();
    EXPECT_EQ(window_->Editor()->GetCursor().y(), 1);
    dialog->SearchText = QStringLiteral("int");
    window_->SetCursorTextPos(QPoint(2, 1));
    window_->OnActionFindNextTriggered();
    EXPECT_EQ(window_->Editor()->GetCursor().y(), 0) << "wrapped to the document's start";
    EXPECT_EQ(window_->GetSelectedText(), QStringLiteral("int"));

    // An invalid pattern says so and adds no tab.
    dialog->UseRegexp = true;
    dialog->SearchText = QStringLiteral("a(");
    const int tabs = results->TabCount();
    dialog->FindAll();
    EXPECT_EQ(results->TabCount(), tabs);
    dialog->UseRegexp = false;
}

}  // namespace
