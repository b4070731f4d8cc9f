// The source window offscreen on text files of its own: the three open modes,
// document lookups, file numbers of paths that differ in letter case, the
// close question answered by a timer and under the unattended gate, saving an
// edit, line texts, and source locations reading document texts through it.

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QDialogButtonBox>
#include <QFile>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "action_ids.h"
#include "action_invocation.h"
#include "find_replace_dialog.h"
#include "gui_actions.h"
#include "find_results_window.h"
#include "input_dialog.h"
#include "gui_widgets.h"
#include "formatted_text_line.h"
#include "message_box.h"
#include "preference_fonts.h"
#include "side_bar.h"
#include "source_document.h"
#include "sysvar.h"
#include "text_viewer.h"
#include "settings_store.h"
#include "source_editor.h"
#include "source_window.h"
#include "unattended_gate.h"
#include "user_file.h"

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

// Fonts, preferences and colours reach the editor and the margin.
TEST_F(SourceWindowDocs, FontsAndPreferencesReachEditorAndMargin) {
    const QString a = Write("a.c", "\tx;\n");
    window_->Open(a);
    CSourceEditor* e = window_->Editor();
    QFont big(QStringLiteral("DejaVu Sans Mono"));
    big.setPixelSize(24);
    window_->SetFont(FONT_SRC_CODE, big);
    EXPECT_GE(e->GetLineHeight(), 24);
    EXPECT_EQ(window_->SideBar()->RowHeight(), e->GetLineHeight()) << "the margin's rows stay the editor's";
    big.setPixelSize(12);
    window_->SetFont(FONT_SRC_CODE, big);
    EXPECT_EQ(window_->SideBar()->RowHeight(), e->GetLineHeight());

    for (const int tab : {8, 3}) {
        window_->SetPreference(PREF_TAB_SPACING, tab);
        EXPECT_EQ(e->Document().ColumnOfCharIndex(0, 1), tab) << "the column after the tab";
    }
    window_->SetPreference(PREF_SHOW_BP_BAR_SRC, 0);
    EXPECT_EQ(window_->SideBar()->GetIconColumnWidth(), 0);
    window_->SetPreference(PREF_SHOW_BP_BAR_SRC, 1);
    EXPECT_EQ(window_->SideBar()->GetIconColumnWidth(), window_->SideBar()->RowHeight() + 1);
    window_->SetColor(0, QColor(Qt::red));  // the icons are made again; nothing else changes
    EXPECT_EQ(window_->GetFileCount(), 1u);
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

// A tab text carries one "*" while its document has unsaved changes; swapping a
// tab with the first keeps the shown document, the tool tips and the records.
TEST_F(SourceWindowDocs, TabTextsAndTheFirstTabSwap) {
    const QString a = Write("a.c", "int a;\n"), b = Write("b.c", "int b;\n"), c = Write("c.c", "int c;\n");
    window_->Open(a);
    window_->Open(b, DOC_OPEN_APPEND);
    window_->Open(c, DOC_OPEN_APPEND);
    QTabWidget* tabs = window_->TabWidget();
    TypeInto(window_, a);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("a.c*"));
    ASSERT_EQ(window_->Save(a), 0);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("a.c"));

    for (const int index : {0, -1, 3}) {
        window_->SwapTabWithFirst(index);
        EXPECT_EQ(TabPaths(), QStringList({a, b, c})) << index;
    }
    window_->SwapTabWithFirst(2);
    EXPECT_EQ(TabPaths(), QStringList({c, b, a}));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("c.c"));
    EXPECT_EQ(tabs->tabToolTip(0), c);
    EXPECT_EQ(tabs->tabToolTip(2), a);
    EXPECT_EQ(window_->GetActiveDocumentPath(), a) << "the shown document stays";
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(window_->GetFile(a).TabIndex, 2);
    EXPECT_EQ(window_->GetFile(c).TabIndex, 0);
}

// Stand-ins for the main window's actions, linked to their ids as the main
// window links its own (the menus and action states reach them by id).
class AppActions {
public:
    AppActions() {
        const std::pair<int, const char*> rows[] = {
            {7, "actionFileClose"}, {9, "actionFileCloseAllButThis"}, {10, "actionFileCloseAllUnedited"},
            {11, "actionFileSelectInExplorer"}, {12, "actionFileLocateOnDisk"}, {13, "actionFileReload"},
            {20, "actionEditCopy"}, {31, "actionFindText"}, {183, "actionShowData"}, {186, "actionShowDefinition"},
            {188, "actionShowDisassembly"}, {192, "actionShowLine"}, {290, "actionWatchAdd"},
            {386, "actionBPSet"}, {387, "actionBPClear"}, {390, "actionBPEditDialog"}};
        for (const auto& [id, name] : rows) {
            auto* action = new QAction(QString::fromLatin1(name), &owner_);
            action->setObjectName(QString::fromLatin1(name));
            LinkAction(id, action);
        }
    }
    static AppActions& Get() {
        static AppActions actions;
        return actions;
    }

private:
    QObject owner_;
};

// What the actions offer at the cursor without a target or a program: line
// expansion by the indicator setting, no PC or run commands, the word under
// the cursor as the symbol commands' argument.
TEST_F(SourceWindowDocs, ActionStatesWithoutTargetOrProgram) {
    AppActions::Get();
    const QString a = Write("a.c", "int alpha;\n\nint beta;\n");
    window_->Open(a);
    QAction* expand = GetAction(ID_SRC_EXPAND_LINE);
    QAction* collapse = GetAction(ID_SRC_COLLAPSE_LINE);
    QAction* expandAll = GetAction(ID_SRC_EXPAND_ALL_LINES);
    ASSERT_NE(expand, nullptr);
    ASSERT_EQ(expand->parent(), window_) << "the window's own entry serves the command";
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_EXP_INDICATORS), 1, false);
    window_->SetCursorTextPos(QPoint(5, 0));
    window_->UpdateActions();
    // Without a program no line has code once that is known.
    window_->Editor()->LineHasCode(0);
    window_->UpdateActions();
    EXPECT_TRUE(expand->isVisible());
    EXPECT_FALSE(expand->isEnabled());
    EXPECT_TRUE(collapse->isVisible());
    EXPECT_FALSE(collapse->isEnabled());
    EXPECT_TRUE(expand->shortcut().isEmpty());
    EXPECT_TRUE(collapse->shortcut().isEmpty());
    EXPECT_TRUE(expandAll->isVisible() && expandAll->isEnabled());
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_EXP_INDICATORS), 0, false);
    window_->UpdateActions();
    for (int id : {ID_SRC_EXPAND_LINE, ID_SRC_EXPAND_ALL_LINES, ID_SRC_COLLAPSE_LINE,
                   ID_SRC_COLLAPSE_ALL_LINES}) EXPECT_FALSE(GetAction(id)->isVisible()) << id;
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_EXP_INDICATORS), 1, false);

    for (int id : {ID_SRC_SHOW_PC, ID_SRC_SET_NEXT_STMNT, ID_SRC_SET_NEXT_PC, ID_SRC_RUN_TO_CURSOR}) {
        EXPECT_FALSE(GetAction(id)->isVisible()) << id;
        EXPECT_FALSE(GetAction(id)->isEnabled()) << id;
    }
    for (int id : {ID_SRC_SHOW_INST_ENCODINGS, ID_SRC_LOCK_HEADER_BAR}) EXPECT_TRUE(GetAction(id)->isVisible() && GetAction(id)->isEnabled()) << id;
    SYSVAR_SetValue(SYSVAR_GetById(PREF_LOCK_HEADER_BAR), 1, false);
    window_->UpdateActions();
    EXPECT_TRUE(GetAction(ID_SRC_LOCK_HEADER_BAR)->isChecked());
    SYSVAR_SetValue(SYSVAR_GetById(PREF_LOCK_HEADER_BAR), 0, false);
    window_->UpdateActions();
    EXPECT_FALSE(GetAction(ID_SRC_LOCK_HEADER_BAR)->isChecked());

    // The word under the cursor goes to the symbol commands; a blank line clears them.
    EXPECT_TRUE(GetAction(ID_WATCH_ADD)->isVisible());
    EXPECT_EQ(GetActionParameter(ID_WATCH_ADD), QStringLiteral("alpha"));
    EXPECT_EQ(GetActionParameter(ID_SHOW_DEFINITION), QStringLiteral("alpha"));
    EXPECT_FALSE(GetAction(ID_SHOW_DISASSEMBLY)->isVisible()) << "no code address without a program";
    window_->SetCursorTextPos(QPoint(0, 1));
    EXPECT_FALSE(GetAction(ID_WATCH_ADD)->isVisible()) << "the cursor move updates the actions";
    EXPECT_TRUE(GetActionParameter(ID_WATCH_ADD).isEmpty());
    // The document's path goes to the file commands.
    EXPECT_EQ(GetActionParameter(ID_FILE_RELOAD), a);
    EXPECT_FALSE(GetAction(ID_SRC_OPEN_INCLUDE_FILE)->isVisible()) << "no include file under the cursor";
    EXPECT_EQ(window_->findChild<QAction*>(QStringLiteral("actionSrcOpenIncludeFile"))->text(),
              QStringLiteral("Open Incl&ude File"));
}

// The connections out of an action's triggered signal, as Qt's own dump of the
// object lists them: one line per receiver below "signal: triggered(bool)".
QString g_dump;
int TriggeredReceivers(QAction* action) {
    g_dump.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { g_dump += text + u'\n'; });
    action->dumpObjectInfo();
    qInstallMessageHandler(previous);
    const QStringList lines = g_dump.split(u'\n');
    int n = 0;
    bool below = false;
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("signal:")) || line.contains(QStringLiteral("SIGNALS IN")))
            below = line.contains(QStringLiteral("signal: triggered(bool)"));
        else if (below && !line.trimmed().isEmpty())
            ++n;
    }
    return n;
}

// Every action of the window's form and the three of Find Results are the
// action table's entries under their ids, named and owned as the form has
// them, each with a slot behind it; the application's entries come first.
TEST_F(SourceWindowDocs, TheFormActionsAreTheTablesWithTheirSlots) {
    AppActions::Get();
    CFindResultsWindow* results = CFindResultsWindow::GetOrCreate();
    struct Row {
        int id;
        const char* name;
        QObject* owner;
    };
    const Row rows[] = {
        {305, "actionSrcFindNext", window_},         {306, "actionSrcFindNextUnderCursor", window_},
        {307, "actionSrcFindPrev", window_},         {308, "actionSrcShowNextDocument", window_},
        {309, "actionSrcShowPrevDocument", window_}, {310, "actionSrcShowLine", window_},
        {311, "actionSrcGotoHeaderFile", window_},   {312, "actionSrcShowPC", window_},
        {313, "actionSrcSetNextStmnt", window_},     {314, "actionSrcSetNextPC", window_},
        {315, "actionSrcRunToCursor", window_},      {316, "actionSrcExpandLine", window_},
        {317, "actionSrcExpandAllLines", window_},   {318, "actionSrcCollapseLine", window_},
        {319, "actionSrcCollapseAllLines", window_}, {320, "actionSrcShowNextObsvPoint", window_},
        {321, "actionSrcShowPrevObsvPoint", window_}, {322, "actionSrcShowCodeProfile", window_},
        {323, "actionSrcShowInstEncodings", window_}, {324, "actionSrcLockHeaderBar", window_},
        {325, "actionSrcResetCodeProfile", window_}, {326, "actionSrcBreakOnChange", window_},
        {327, "actionSrcOpenIncludeFile", window_},  {328, "actionSrcCut", window_},
        {329, "actionSrcPaste", window_},            {416, "actionFindResultsShow", results},
        {417, "actionFindResultsShowNext", results}, {418, "actionFindResultsShowPrev", results},
    };
    QAction lone;
    ASSERT_EQ(TriggeredReceivers(&lone), 0) << "the dump is read as Qt writes it";
    for (const Row& r : rows) {
        QAction* action = GetAction(r.id);
        ASSERT_NE(action, nullptr) << r.id;
        EXPECT_EQ(action->objectName(), QLatin1String(r.name)) << r.id;
        EXPECT_EQ(action->parent(), r.owner) << r.name;
        EXPECT_GE(TriggeredReceivers(action), 1) << r.name << ": no slot";
    }
    // Reset Execution Counters is the window's signal.
    QSignalSpy reset(window_, &CSourceWindow::ResetExecCounters);
    GetAction(ID_SRC_RESET_CODE_PROFILE)->setEnabled(true);
    GetAction(ID_SRC_RESET_CODE_PROFILE)->trigger();
    EXPECT_EQ(reset.size(), 1);
}

// The four context menus with their entries, built as for a script's command
// (which opens none of them), and the routing of a request by its position.
TEST_F(SourceWindowDocs, ContextMenusOfTabBarMarginHeaderAndEditor) {
    AppActions::Get();
    const QString a = Write("a.c", "int alpha;\n");
    window_->Open(a);
    window_->Open(dir_.filePath("missing.c"), DOC_OPEN_APPEND);
    auto scripted = std::make_unique<Unattended::CScriptedCommandScope>();
    QTabBar* tabBar = window_->TabWidget()->tabBar();
    window_->OnTabBarContextMenuRequested(tabBar->tabRect(0).center());
    const QStringList found{"actionFileClose", "actionFileCloseAllButThis", "actionFileSelectInExplorer",
                            "actionFileReload", "-", "actionFileCloseAllUnedited"};
    EXPECT_EQ(window_->LastContextMenuEntries(), found);
    window_->OnTabBarContextMenuRequested(tabBar->tabRect(1).center());
    EXPECT_EQ(window_->LastContextMenuEntries().at(2), QStringLiteral("actionFileLocateOnDisk")) << "a missing file";
    window_->OnTabBarContextMenuRequested(QPoint(tabBar->width() - 2, 2));
    EXPECT_EQ(window_->LastContextMenuEntries().at(2), QStringLiteral("actionFileLocateOnDisk")) << "outside the tabs";

    // A margin row without code: the code-profile entries only (hidden without trace).
    window_->OnSideBarContextMenuRequested(QPoint(2, 2));
    for (const QString& entry : window_->LastContextMenuEntries())
        EXPECT_TRUE(entry.contains(QStringLiteral("CodeProfile"))) << entry.toStdString();
    window_->OnHeaderBarContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(window_->LastContextMenuEntries(), QStringList{QStringLiteral("actionSrcLockHeaderBar")});

    window_->SetCursorTextPos(QPoint(5, 0));
    window_->OnContextMenuRequested(QPoint(5, 5));
    const QStringList editor = window_->LastContextMenuEntries();
    for (const char* entry : {"actionBPSet", "actionBPClear", "actionBPEditDialog", "actionSrcBreakOnChange",
                              "actionShowDefinition", "actionShowData", "actionWatchAdd", "actionSrcShowLine",
                              "actionFindText", "actionSrcCut", "actionEditCopy", "actionSrcPaste",
                              "menuLineNumbers", "actionSrcShowInstEncodings", "actionWinExport"})
        EXPECT_TRUE(editor.contains(QLatin1String(entry))) << entry;
    for (const char* hidden : {"actionSrcOpenIncludeFile", "actionSrcSetNextStmnt", "actionSrcRunToCursor",
                               "actionShowDisassembly", "actionSrcExpandLine", "actionSrcShowPC"})
        EXPECT_FALSE(editor.contains(QLatin1String(hidden))) << hidden;
    EXPECT_NE(editor.first(), QStringLiteral("-"));
    for (int i = 1; i < editor.size(); ++i)
        EXPECT_FALSE(editor[i] == QStringLiteral("-") && editor[i - 1] == QStringLiteral("-")) << i;
    EXPECT_NE(editor.last(), QStringLiteral("-"));

    // A request in window coordinates reaches the part under it.
    const QPoint onTabBar = tabBar->mapTo(window_, tabBar->tabRect(0).center());
    window_->ShowContextMenu(onTabBar);
    EXPECT_EQ(window_->LastContextMenuEntries(), found);
    const QPoint onEditor = window_->Editor()->mapTo(window_, QPoint(40, 5));
    window_->ShowContextMenu(onEditor);
    EXPECT_TRUE(window_->LastContextMenuEntries().contains(QStringLiteral("actionSrcCut")));
    scripted.reset();

    // With a user the menu opens at the request; Escape closes it.
    bool opened = false;
    QTimer::singleShot(0, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        opened = qobject_cast<QMenu*>(popup) != nullptr;
        if (popup) popup->close();
    });
    window_->OnHeaderBarContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(opened);
}

// The menu key opens the menu one line below the text cursor; at (0, 0) the
// event's own position counts.
TEST_F(SourceWindowDocs, KeyboardMenuOpensBelowTheCursor) {
    const QString a = Write("a.c", "int alpha;\nint beta;\n");
    window_->Open(a);
    CSourceEditor* e = window_->Editor();
    const QPoint global = window_->mapToGlobal(QPoint(30, 40));
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(30, 40), global);
    window_->SetCursorTextPos(QPoint(0, 0));
    EXPECT_EQ(window_->GetContextMenuPos(&byKey), QPoint(30, 40));
    window_->SetCursorTextPos(QPoint(3, 1));
    EXPECT_EQ(window_->GetContextMenuPos(&byKey),
              e->GetCursorPixelPos(QPoint(3, 1)) + e->mapTo(window_, QPoint()) + QPoint(0, e->GetLineHeight()));
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(30, 40), global);
    EXPECT_EQ(window_->GetContextMenuPos(&byMouse), QPoint(30, 40));
}

// Go To Line asks for a line (starting at 1) and shows it through Show.Line;
// Cancel and the unattended gate show nothing.
TEST_F(SourceWindowDocs, GoToLineAsksAndRunsShowLine) {
    AppActions::Get();
    const QString a = Write("a.c", "1\n2\n3\n4\n");
    window_->Open(a);
    QStringList shown;
    QAction* showLine = GetAction(ID_SHOW_LINE);
    ASSERT_NE(showLine, nullptr);
    const auto connection = QObject::connect(showLine, &QAction::triggered, [&] { shown << GetActionParameter(ID_SHOW_LINE); });
    const auto answer = [](const QString& text, bool accept) {
        QTimer::singleShot(0, [=] {
            auto* dialog = qobject_cast<CInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Go To Line"));
            EXPECT_EQ(dialog->LineEdit()->text(), QStringLiteral("1"));
            dialog->LineEdit()->setText(text);
            accept ? dialog->accept() : dialog->reject();
        });
    };
    answer(QStringLiteral("3"), true);
    window_->OnActionGotoLineTriggered();
    answer(QStringLiteral("4"), false);
    window_->OnActionGotoLineTriggered();
    Unattended::SetUnattended(true);
    window_->OnActionGotoLineTriggered();
    Unattended::SetUnattended(false);
    EXPECT_EQ(shown, QStringList{QStringLiteral("3")});
    QObject::disconnect(connection);
}

// The open documents go to the project's user file as "OpenDocument" lines in
// tab order and come back as appended tabs at their saved places; a file gone
// since is skipped; with bit 2 of the session flags the file's lines stay.
TEST_F(SourceWindowDocs, OpenDocumentsInTheUserFile) {
    QString body;
    for (int i = 1; i <= 200; ++i) body += QStringLiteral("line %1\n").arg(i);
    const QString a = Write("a, =b.c", body.toUtf8()), b = Write("b.c", "b\n"), c = Write("c.c", "c\n");
    window_->Open(b);
    window_->Open(a);
    window_->Open(c, DOC_OPEN_APPEND);
    window_->SelectLine(150);
    const int slider = window_->findChild<QScrollBar*>(QStringLiteral("verticalScrollBar"))->value();
    ASSERT_GT(slider, 0);
    const QString text = window_->GetUserConfigStr(CUserFile());
    QStringList lines = text.split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("OpenDocument=\"a, =b.c\", FilePath=\"%1\", Line=%2").arg(a).arg(slider));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("OpenDocument=\"b.c\"")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("OpenDocument=\"c.c\"")));

    const QString userPath = Write("project.user", (text + QStringLiteral("\nOpenDocument=\"gone.c\", FilePath=\"") +
                                                    dir_.filePath("gone.c") + QStringLiteral("\", Line=3\n"))
                                                       .toUtf8());
    window_->CloseAll();
    window_->ConfigureUser(CUserFile(userPath));
    EXPECT_EQ(TabPaths(), QStringList({a, b, c}));
    EXPECT_EQ(window_->GetActiveDocumentPath(), a) << "the first one restored is shown";
    EXPECT_EQ(window_->findChild<QScrollBar*>(QStringLiteral("verticalScrollBar"))->value(), slider);

    SYSVAR_SetValue(SYSVAR_GetById(PREF_SESSION_SAVE_FLAGS), 4, false);
    window_->Close(b);
    const QStringList kept = window_->GetUserConfigStr(CUserFile(userPath)).split(u'\n');
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SESSION_SAVE_FLAGS), 0, false);
    EXPECT_EQ(kept.mid(0, 4), CUserFile(userPath).GetLines(QStringLiteral("OpenDocument")));
}

// A line-table column moves onto the symbol's first occurrence in its line.
TEST_F(SourceWindowDocs, ColumnsResolvedToTheSymbol) {
    const QString a = Write("a.c", "int alpha = beta + beta;\n\tx = alpha;\n");
    window_->Open(a);
    const uint32_t no = window_->GetFile(a).FileNo;
    struct Case {
        uint32_t line, column;
        const char* symbol;
        bool result;
        uint32_t column2;
    };
    const Case cases[] = {
        {1, 13, "beta", true, 12}, {1, 1, "alpha", true, 4}, {2, 3, "alpha", true, 5},
        {1, 9, "gamma", true, 8},  {1, 0, "gamma", false, 0}, {1, 5, "Beta", true, 4}, {3, 2, "x", true, 1},
    };
    for (const Case& c : cases) {
        CSrcLoc loc{no, c.line, c.column, 0};
        EXPECT_EQ(window_->ResolveSrcLineColumn(loc, QString::fromUtf8(c.symbol)), c.result) << c.symbol << c.line;
        EXPECT_EQ(loc.column, c.column2) << c.symbol << c.line;
        EXPECT_EQ(loc.line, c.line);
    }
}

// The tab-list menu names every tab; a window too narrow for the current tab
// brings it to the front.
TEST_F(SourceWindowDocs, TabListAndTheCurrentTabKeptVisible) {
    QStringList paths;
    for (int i = 0; i < 8; ++i) paths << Write(QStringLiteral("a_rather_long_file_name_%1.c").arg(i), "x\n");
    for (const QString& path : paths) window_->Open(path, DOC_OPEN_APPEND);
    {
        const Unattended::CScriptedCommandScope scripted;  // the menu is built, not opened
        window_->OnTabBarArrowButtonPressed();
    }
    QStringList names;
    for (int i = 0; i < 8; ++i) names << QStringLiteral("a_rather_long_file_name_%1.c").arg(i);
    EXPECT_EQ(window_->LastContextMenuEntries(), names);

    // Narrower than one tab: any tab but the first is cut off.
    window_->resize(150, 500);
    window_->TabWidget()->setCurrentIndex(7);
    window_->KeepCurrentTabVisible();
    EXPECT_EQ(window_->TabWidget()->currentIndex(), 0);
    EXPECT_EQ(window_->GetActiveDocumentPath(), paths[7]);
    EXPECT_EQ(window_->GetTabFilePath(7), paths[0]);
    // Wide enough for all: a tab stays where it is.
    window_->resize(3000, 500);
    QApplication::processEvents();
    window_->TabWidget()->setCurrentIndex(5);
    window_->KeepCurrentTabVisible();
    EXPECT_EQ(window_->TabWidget()->currentIndex(), 5);
    window_->resize(800, 500);
}

// A press on the selected word arms dragging it out (the selection stays); a
// click without a drag places the cursor; the drag carries the word as text
// and a framed picture of it.
TEST_F(SourceWindowDocs, DraggingTheSelectedWord) {
    const QString a = Write("a.c", "int alpha = 1;\n");
    window_->Open(a);
    CSourceEditor* e = window_->Editor();
    QWidget* canvas = e->Canvas();
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    };
    const auto pixel = [&](int column) { return e->GetCursorPixelPos(QPoint(column, 0)) + QPoint(2, e->GetLineHeight() / 2); };
    e->SelectRange(QPoint(4, 0), 5);
    ASSERT_EQ(e->GetSelectedText(), QStringLiteral("alpha"));
    mouse(QEvent::MouseButtonPress, pixel(6), Qt::LeftButton);
    EXPECT_TRUE(window_->IsWordDragArmed());
    EXPECT_EQ(e->GetSelectedText(), QStringLiteral("alpha")) << "the press keeps the selection";
    mouse(QEvent::MouseButtonRelease, pixel(6), Qt::NoButton);
    EXPECT_FALSE(window_->IsWordDragArmed());
    EXPECT_TRUE(e->GetSelectedText().isEmpty());
    EXPECT_EQ(e->GetCursor(), QPoint(6, 0));

    e->SelectRange(QPoint(4, 0), 5);
    mouse(QEvent::MouseButtonPress, pixel(12), Qt::LeftButton);
    EXPECT_FALSE(window_->IsWordDragArmed()) << "beside the selected word";
    mouse(QEvent::MouseButtonRelease, pixel(12), Qt::NoButton);

    std::unique_ptr<QDrag> drag(window_->CreateSymbolDrag(QStringLiteral("alpha")));
    EXPECT_EQ(drag->mimeData()->text(), QStringLiteral("alpha")) << "a name no other symbol shares stays bare";
    const QFontMetrics metrics(GuiUtil::GetFont(FONT_SRC_CODE));
    const QSize size(metrics.horizontalAdvance(QStringLiteral("alpha")) + 8, metrics.height() + 3);
    EXPECT_EQ(drag->pixmap().size(), size);
    EXPECT_EQ(drag->hotSpot(), QPoint(size.width() / 2, size.height() / 2));
}

}  // namespace
