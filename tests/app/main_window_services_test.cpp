// The main window's services: title, save and download questions, the
// download-failed dialog, number separators, start-up flags and the hidden
// start-up breakpoints queued to the device controller, window getters, action
// texts, the dock separator rule and dock titles, the wiring of windows to the
// main window's notifications, the default export folder and the automation task.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QTabBar>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <mutex>

#include "action_ids.h"
#include "automation_task.h"
#include "cmdline_options.h"
#include "command_console.h"
#include "console_window.h"
#include "action_invocation.h"
#include "device.h"
#include "device_job.h"
#include "dialog.h"
#include "dock_window.h"
#include "external_task.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "message_box.h"
#include "number_format.h"
#include "sysvar.h"
#include "project.h"
#include "script_host.h"
#include "snapshot_callbacks.h"

namespace {

// Answers the next modal dialog once it runs.
void AnswerNextDialog(std::function<void(QWidget*)> answer) {
    // The zero timer fires only once an event loop runs, so this must be called before the
    // blocking call that opens the dialog; the lambda then runs inside that dialog's own loop. It
    // takes a copy of the answer because this function has returned by then.
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        // A failed assertion here leaves only the lambda, not the test that queued it.
        ASSERT_NE(modal, nullptr) << "no dialog is shown";
        answer(modal);
    });
}

// Works for CMessageBox only; any other modal widget fails the cast. Calls queue in order, so a
// test may put a look at the box with AnswerNextDialog before the click. In the other order the
// box would be closed before it is read.
void ClickBoxButton(QDialogButtonBox::StandardButton button) {
    AnswerNextDialog([button](QWidget* modal) {
        auto* box = qobject_cast<CMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // The box must carry this standard button, since QDialogButtonBox::button returns null for
        // one it does not have.
        box->ButtonBox()->button(button)->click();
    });
}

// Restores the project state a case changed.
struct ProjectStateGuard {
    // Has to stay the first member: members are initialised in the order they are declared, and
    // the next ones read the project through this pointer.
    CProject* project = CProject::Instance();
    bool open = project->isOpen, modified = project->isModified;
    QString path = g_ProjectScriptPath, program = project->programFile;
    // Runs on every way out of the test, also when an ASSERT returns early. It puts back the four
    // values but not a file the case has written.
    ~ProjectStateGuard() {
        project->isOpen = open;
        project->isModified = modified;
        project->programFile = program;
        g_ProjectScriptPath = path;
    }
};

}  // namespace

// Each row sets the project and connection state by hand and compares the whole title. The
// program's name is shown only while connected: the fourth row has a program but no connection and
// shows "*demo.hdebug", while the last is connected and shows "demofirm.elf" without the asterisk
// although the project is modified. Connected without a program, the fifth row falls back to the
// project's file name.
TEST_F(MainWindowTest, TitleFollowsTheProjectAndTheConnection) {
    ProjectStateGuard guard;
    CProject* project = CProject::Instance();
    CDevice* device = CDevice::GetInstance();
    const struct {
        bool open, modified, connected;
        const char* projectPath;
        const char* program;
        // An empty project path gives "New Project" in an open project; with no project open the
        // title ends after the version.
        const char* title;
    } cases[] = {
        {false, false, false, "", "", "Tolvan Kelvo V3.52"},
        {true, false, false, "", "", "Tolvan Kelvo V3.52 - New Project"},
        {true, true, false, "", "", "Tolvan Kelvo V3.52 - *New Project"},
        {true, true, false, "/work/p/demo.hdebug", "/work/p/demofirm.elf", "Tolvan Kelvo V3.52 - *demo.hdebug"},
        {true, false, true, "/work/p/demo.hdebug", "", "Tolvan Kelvo V3.52 - demo.hdebug"},
        {true, true, true, "/work/p/demo.hdebug", "/work/p/demofirm.elf", "Tolvan Kelvo V3.52 - demofirm.elf"},
    };
    for (const auto& c : cases) {
        project->isOpen = c.open;
        project->isModified = c.modified;
        g_ProjectScriptPath = QString::fromUtf8(c.projectPath);
        project->programFile = QString::fromUtf8(c.program);
        device->connected = c.connected ? 1 : 0;
        window->UpdateWindowTitle();
        // The flag is set for the title call alone and no device is behind it, so it is cleared
        // before anything else in the test or its teardown can read it.
        device->connected = 0;
        EXPECT_EQ(window->windowTitle().toStdString(), c.title);
    }
}

// Covers the three results of the question: 0 when nothing was asked or the answer was No, 1 when
// the project was saved, 2 for Cancel. A caller that gets 0 therefore cannot tell "not asked" from
// "No".
TEST_F(MainWindowTest, SaveProjectQuestion) {
    ProjectStateGuard guard;
    QTemporaryDir dir;
    const QString path = dir.filePath("demo.hdebug");
    CProject* project = CProject::Instance();
    project->isOpen = true;
    // The path starts empty, so the later save on Yes can only find its file through what SaveAs
    // leaves behind.
    g_ProjectScriptPath.clear();
    ASSERT_EQ(project->SaveAs(path), 0);
    ASSERT_TRUE(QFile::exists(path));

    // Not modified: nothing is asked.
    project->isModified = false;
    // No answer is queued here: if a box did open, the call would wait in it instead of returning.
    EXPECT_EQ(window->AskSaveProjectChanges(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // No and Cancel leave the file as it is.
    QFile::remove(path);
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A text no saved project would consist of, so that any write by the question shows up when
    // the file is read back.
    damaged.write("stale");
    // Closing flushes the buffered text to disk before the loop reads the file through another
    // QFile.
    damaged.close();
    const struct {
        QDialogButtonBox::StandardButton click;
        int result;
    } refusals[] = {{QDialogButtonBox::No, 0}, {QDialogButtonBox::Cancel, 2}};
    for (const auto& r : refusals) {
        // Set again for each answer, because an unmodified project would return 0 without asking
        // and leave the queued answers without a box.
        project->isModified = true;
        // Queued before the click, so the title and message are read while the box is still up.
        AnswerNextDialog([](QWidget* modal) {
            auto* box = qobject_cast<CMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle().trimmed(), "Save Project Changes?");
            EXPECT_EQ(box->MessageLabel()->text(), "The current project was modified. Save changes?");
        });
        ClickBoxButton(r.click);
        EXPECT_EQ(window->AskSaveProjectChanges(), r.result);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "stale");
    }
    // The flag must be down again after the boxes have closed, as a raised flag keeps the next
    // question from appearing.
    EXPECT_FALSE(g_MessageBoxOpen);

    // Yes writes the project to its file and clears the modified mark.
    project->isModified = true;
    ClickBoxButton(QDialogButtonBox::Yes);
    // The call returns after the click has been handled and the file written, so the mark and the
    // file can be checked at once.
    EXPECT_EQ(window->AskSaveProjectChanges(), 1);
    EXPECT_FALSE(project->isModified);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The project's script text has replaced "stale", which shows that the file was really
    // rewritten.
    EXPECT_TRUE(saved.readAll().contains("OnProjectLoad"));

    // While another box is open the question is not asked.
    project->isModified = true;
    // Raised by hand in place of a real open box. It is a global, so it is lowered right after the
    // call; left up, it would suppress the questions of later tests too.
    g_MessageBoxOpen = true;
    EXPECT_EQ(window->AskSaveProjectChanges(), 0);
    g_MessageBoxOpen = false;
}

// Qt keeps override cursors on a stack. The box has to take the wait cursor off while it is shown
// and put it back afterwards, whichever button was clicked, so both answers are tried.
TEST_F(MainWindowTest, DownloadQuestionKeepsTheWaitCursor) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const struct {
        QDialogButtonBox::StandardButton click;
        bool result;
    } cases[] = {{QDialogButtonBox::Yes, true}, {QDialogButtonBox::No, false}};
    for (const auto& c : cases) {
        AnswerNextDialog([](QWidget* modal) {
            auto* box = qobject_cast<CMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->MessageLabel()->text(), "Program file opened. Download to target?");
            // The user sees the normal cursor while answering.
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        });
        ClickBoxButton(c.click);
        EXPECT_EQ(AskDownloadProgramFile(), c.result);
        // An assertion that stops the test, since the next line dereferences the cursor.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    g_MessageBoxOpen = true;
    // With another box open the answer is false without asking, so the program is not downloaded
    // unless somebody has agreed to it.
    EXPECT_FALSE(AskDownloadProgramFile());
    g_MessageBoxOpen = false;
    // Takes off the test's own wait cursor; the application object outlives this case and would
    // otherwise keep showing it.
    QApplication::restoreOverrideCursor();
}

// Checks the text for each code first and then the dialog that shows it. Codes -2 to -4 name the
// phase that failed, 0 has no text, and others such as -1 and 7 get the general sentence.
TEST_F(MainWindowTest, DownloadFailedDialog) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, ""},
                 {-1, "Holvex reports an unspecified download error"},
                 {-2, "error during compare phase"},
                 {-3, "error during program/erase phase"},
                 {-4, "error during verification phase"},
                 {7, "Holvex reports an unspecified download error"}};
    for (const auto& c : cases) EXPECT_EQ(DownloadFailedText(c.code).toStdString(), c.text) << c.code;

    // The checks are only queued here and run once ShowDownloadFailedDialog below has opened its
    // dialog and waits in it.
    AnswerNextDialog([](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Download failed");
        auto* heading = modal->findChild<QLabel*>("labelHeading");
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->text(), "Not all data bytes were successfully downloaded to target memory");
        auto* list = modal->findChild<QListWidget*>("listWarnings");
        ASSERT_NE(list, nullptr);
        // Stops the lambda unless there is exactly one entry, because item(0) is dereferenced
        // next.
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "error during program/erase phase");
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        // Ok is the sole button: the dialog informs and offers no choice.
        EXPECT_EQ(buttons->buttons().size(), 1);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    // Code -3 is what puts the program/erase sentence in the list checked above; the Ok click
    // comes back as Accepted.
    EXPECT_EQ(ShowDownloadFailedDialog(-3), QDialog::Accepted);
}

TEST_F(MainWindowTest, SeparatorPreferencesReachNumberTexts) {
    const struct {
        int pref;
        int value;
        // A function rather than a ready text: it has to format after the row's preference is set,
        // not while the table is being built.
        std::function<QString()> text;
        QString expected;
    } cases[] = {
        {63, 4, [] { return UtilFormatHex(0x12345678, 8, false, true, true); }, QStringLiteral("1234:5678")},
        {63, 1, [] { return UtilFormatHex(0x12345678, 8, false, true, true); }, QStringLiteral("1234\u20085678")},
        {63, 0, [] { return UtilFormatHex(0x12345678, 8, false, true, true); }, QStringLiteral("12345678")},
        {58, 3, [] { return UtilFormatDecU32(1234567, true, 0, UtilDecBlockSeparator()); }, QStringLiteral("1,234,567")},
        {58, 5, [] { return UtilFormatDecU32(1234567, true, 0, UtilDecBlockSeparator()); }, QStringLiteral("1_234_567")},
        {51, 6, [] { return QString(QChar(UtilBinBlockSeparator())); }, QStringLiteral("'")},
        {51, 9, [] { return QString(QChar(UtilBinBlockSeparator())); }, QStringLiteral("\u2008")},
    };
    for (const auto& c : cases) {
        // The value picks the separator and the formatter picks it up on its next call. With 63 at
        // 4, 0x12345678 becomes "1234:5678"; at 0 the same digits come out unbroken.
        window->SetPreference(c.pref, c.value);
        EXPECT_EQ(c.text(), c.expected) << c.pref << "=" << c.value;
    }
    // Puts all three at 1, so that the separators of the last rows do not turn up in number texts
    // formatted by later tests.
    for (int pref : {51, 58, 63}) window->SetPreference(pref, 1);
}

// The session state lives in the system variables: a table of stops and what
// each leaves behind (StartupComplete at most once per connection).
TEST_F(MainWindowTest, StartupCompletesAtTheFirstQualifyingStopOrTheCompletionPoint) {
    // Counts the signal for every row; its one argument is the program counter of the stop.
    QSignalSpy completed(window, &CMainWindow::StartupComplete);
    const auto set = [](int id, uint64_t v) { SYSVAR_SetValue(SYSVAR_GetById(id), v, false); };
    const auto get = [](int id) { return SYSVAR_GetValueU64(id); };
    // Rows give the state before, the stop, and the state after. A completion address of ~0 means
    // there is none, so any stop completes. In the third row the stop at 0x100 is not the
    // completion address 0x200 yet completes, because it ends the connection sequence: attached
    // goes 1 to 0 and the initial operation is marked done. The fourth row has the same addresses
    // with attached already 0, and nothing happens.
    const struct {
        const char* what;
        uint64_t attached, complete, completionPc, pc;
        int reason;
        uint64_t attachedAfter, completeAfter, initialOpAfter;
        int emitted;
    } cases[] = {
        {"reason 1 does not end the connection sequence", 1, 0, ~0ull, 0x100, 1, 1, 1, 0, 1},
        {"reason 1 at the completion point does not complete", 1, 0, 0x200, 0x100, 1, 1, 0, 0, 0},
        {"the first other stop ends the sequence", 1, 0, 0x200, 0x100, 2, 0, 1, 1, 1},
        {"away from the completion point nothing", 0, 0, 0x200, 0x100, 2, 0, 0, 0, 0},
        {"at the completion point", 0, 0, 0x200, 0x200, 2, 0, 1, 0, 1},
        {"once complete, no second signal", 0, 1, 0x200, 0x200, 2, 0, 1, 0, 0},
        {"without a completion point any stop", 0, 0, ~0ull, 0x300, 6, 0, 1, 0, 1},
    };
    // All four variables are written for each row, so no row depends on what the one before left
    // behind.
    for (const auto& c : cases) {
        set(VAR_FLAG_ATTACHED, c.attached);
        set(VAR_STARTUP_COMPLETE, c.complete);
        set(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0);
        set(VAR_STARTUP_COMPLETION_PC, c.completionPc);
        // Cleared after the variables are set, so only signals from the call below are counted.
        completed.clear();
        window->EmitStartupCompleteIfReached(c.pc, c.reason);
        EXPECT_EQ(get(VAR_FLAG_ATTACHED), c.attachedAfter) << c.what;
        EXPECT_EQ(get(VAR_STARTUP_COMPLETE), c.completeAfter) << c.what;
        EXPECT_EQ(get(VAR_INITIAL_PROGRAM_OP_COMPLETE), c.initialOpAfter) << c.what;
        // Stops on a wrong count, because the next line reads the first recorded signal.
        ASSERT_EQ(completed.size(), c.emitted) << c.what;
        if (c.emitted) EXPECT_EQ(completed[0][0].toULongLong(), c.pc) << c.what;
    }
    // The variables are global and not part of the window, so they are reset here rather than left
    // to the teardown.
    SYSVAR_ResetAll();
}

TEST_F(MainWindowTest, HiddenStartupBreakpointsAreQueued) {
    CDevice* device = CDevice::GetInstance();
    window->OnSysVarResetModeChanged(1);
    const auto set = [](int id, uint64_t v) { SYSVAR_SetValue(SYSVAR_GetById(id), v, false); };
    // The address 0x08000100 is queued unless the run-to-symbol variable is set, and 0x08000200
    // unless start-up is complete. The row with symbolDone 2 shows that any nonzero value counts
    // as done, not just 1. When both are queued, the break address comes first.
    const struct {
        uint64_t attached, symbolDone, complete;
        std::vector<quint64> queued;
    } cases[] = {
        {0, 0, 0, {0x0800'0100, 0x0800'0200}},
        {1, 0, 0, {}},  // the connection sequence sets its own
        {0, 1, 0, {0x0800'0200}},
        {0, 2, 0, {0x0800'0200}},
        {0, 0, 1, {0x0800'0100}},
    };
    for (const auto& c : cases) {
        set(VAR_BREAK_AT_THIS_PC, 0x0800'0100);
        set(VAR_STARTUP_COMPLETION_PC, 0x0800'0200);
        set(VAR_FLAG_ATTACHED, c.attached);
        set(VAR_RUN_TO_SYMBOL_DONE, c.symbolDone);
        set(VAR_STARTUP_COMPLETE, c.complete);
        // Filled in queue order, so the comparison below checks the order of the jobs as well as
        // their addresses.
        std::vector<quint64> queued;
        {
            // The worker waits while the jobs are looked at in their ring.
            std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
            // Called with the worker's lock already held, so that no job can be taken out before
            // it is read. The mutex is recursive, which lets this thread lock it again inside the
            // calls.
            window->SetStartupBreakpointsIfRequired();
            const uint32_t ring = GetDefaultJobPriority(HT_SET_BP);
            // The last argument of FindQueuedJob picks the n-th matching job; counting up until
            // the slot is negative visits them all.
            for (uint32_t n = 0;; ++n) {
                const int slot = device->FindQueuedJob(HT_SET_BP, 3, n);
                if (slot < 0) break;
                // A slot is a position within one ring, so it has to be read from the ring of this
                // job type's default priority.
                const DEVICE_JOB job = device->ReadJobSlot(ring, uint32_t(slot));
                EXPECT_EQ(job.Arg1, BP_STATE_HIDDEN);
                queued.push_back(job.Arg0);
            }
        }
        EXPECT_EQ(queued, c.queued);
        // Done after the lock is released: the worker must empty the ring first, or the next row
        // would find this row's jobs among its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->FindQueuedJob(HT_SET_BP, 3, 0) < 0; }, 5000));
    }
    SYSVAR_ResetAll();
}

// Covers lookups with indexes that fit no window and the choice of the current watch window and
// the active code window.
TEST_F(MainWindowTest, WindowGettersAndActions) {
    // An id that belongs to no action gives -1.
    EXPECT_EQ(window->PerformAction(9999), -1);
    EXPECT_EQ(window->GetRegisterWindow(-1), nullptr);
    EXPECT_EQ(window->GetMemoryWindow(1), nullptr);
    CWindow* first = window->GetWatchWindow(0);
    ASSERT_NE(first, nullptr);
    // A second watch window is needed to tell "index 1" from the fallback to the first one.
    CWindow* second = window->AddMultiWindow(MW_WATCH);
    // An index past the end, such as 5 with two windows, falls back to the first window, while a
    // negative one gives null.
    const struct {
        int index;
        CWindow* expected;
    } cases[] = {{0, first}, {1, second}, {5, first}, {-1, nullptr}};
    for (const auto& c : cases) {
        window->SetCurrentWatchIndex(c.index);
        EXPECT_EQ(window->GetCurrentWatchWindow(), c.expected) << c.index;
    }
    window->SetCurrentWatchIndex(0);

    // Exactly one code window is active.
    window->SetActiveCodeWindow(window->DisassemblyWindow());
    EXPECT_TRUE(window->DisassemblyWindow()->IsActive());
    EXPECT_FALSE(window->SourceWindow()->IsActive());
    window->SetActiveCodeWindow(window->SourceWindow());
    EXPECT_TRUE(window->SourceWindow()->IsActive());
    EXPECT_FALSE(window->DisassemblyWindow()->IsActive());
    window->SetActiveCodeWindow(first);  // not a code window: nothing changes
    EXPECT_TRUE(window->SourceWindow()->IsActive());
}

// The texts change only when UpdateActionStates runs, so it is called after each change of state
// and before the texts are read.
TEST_F(MainWindowTest, SaveAndFullScreenTexts) {
    Ui_MainWindow& ui = window->Ui();
    window->UpdateActionStates();
    EXPECT_EQ(ui.actionFileSave->text(), "&Save");
    EXPECT_EQ(ui.actionFileSaveAs->text(), "Save &As...");
    EXPECT_EQ(ui.actionFileSaveCopyAs->text(), "Save Copy Of& As...");
    // The document's name reaches the menu through this dynamic property of the source window, so
    // the test needs no open file.
    window->SourceWindow()->setProperty("currentDocumentName", QStringLiteral("main.c"));
    window->UpdateActionStates();
    EXPECT_EQ(ui.actionFileSave->text(), "&Save main.c");
    EXPECT_EQ(ui.actionFileSaveAs->text(), "Save main.c &As...");
    EXPECT_EQ(ui.actionFileSaveCopyAs->text(), "Save Copy Of& main.c As...");
    // The text names what the action will do next, not the present state, so it reads "Enter"
    // while the window is not in full screen.
    EXPECT_EQ(ui.actionWindowShowFullScreen->text(), "Enter Full Screen");
    window->setWindowState(Qt::WindowFullScreen);
    window->UpdateActionStates();
    EXPECT_EQ(ui.actionWindowShowFullScreen->text(), "Exit Full Screen");
}

namespace {

// A style whose dock resize handle is drawn (or not), and which records the
// dock titles it draws.
class SeparatorStyle : public QProxyStyle {
public:
    // Built on Fusion, so that drawing does not depend on the style of the desktop the tests run
    // on.
    explicit SeparatorStyle(bool drawHandle) : QProxyStyle(QStringLiteral("Fusion")), drawHandle_(drawHandle) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // The handle never reaches the base style: it is either the three black pixels below or
        // nothing at all. Other elements are drawn as usual.
        if (element == PE_IndicatorDockWidgetResizeHandle) {
            if (drawHandle_) painter->fillRect(QRect(0, 1, 3, 1), Qt::black);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    // Every text drawn, as the user sees it (mnemonic marks processed when asked for).
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override {
        // Works out what is seen on the screen: an ampersand is dropped and the character after it
        // kept, so "&Save" becomes "Save" and "Break && Tracepoints" becomes "Break &
        // Tracepoints". An ampersand at the very end has nothing after it and stays. Without a
        // mnemonic flag the text is recorded as given.
        QString shown = text;
        if (flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic)) {
            shown.clear();
            for (int i = 0; i < text.size(); ++i) {
                if (text[i] == u'&' && i + 1 < text.size()) ++i;
                shown += text[i];
            }
        }
        texts << shown;
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
    // Mutable because Qt's drawing methods are const and the titles are recorded from inside one.
    mutable QStringList texts;

private:
    bool drawHandle_;
};

// Lines typed into the console's input line and Return, as a person types them:
// help by "?" or "help" in any case (a leading blank is a command line like any
// other), the not-found text with its hint for blanks and unknown names, the
// echo of a command without a value ("name (arguments);"), and a value-returning
// command's result ("name(); // returns " and -1 in decimal, other values in hexadecimal).
TEST_F(MainWindowTest, ConsoleLinesTypedAndTheirAnswers) {
    // The window is really shown, since the lines are typed as key events into a visible input
    // line and not handed to the command layer.
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* console = dynamic_cast<CConsoleWindow*>(window->FindWindowByName(QStringLiteral("Console")));
    ASSERT_NE(console, nullptr);
    window->ShowDebugWindow(console, true);
    QLineEdit* input = console->InputLine();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->isVisible(); }, 5000));
    const QString hint = QStringLiteral(": unknown command. Type ? or help for a list of available commands.");
    // A row checks whether the help table appears and, if it names a line, that this line was
    // printed with the given class. " help" with a leading blank names no line and only has to
    // print no help table.
    const struct {
        const char* typed;
        bool help;             // the command table is printed
        const char* line;      // a line printed, "" for none asked
        int lineClass;
    } cases[] = {
        {"?", true, "", 0},
        {"help", true, "", 0},
        {"HeLp", true, "", 0},
        {" help", false, "", 0},
        {"   ", false, "   ", kConsoleError},  // the blanks, then the hint
        {"Foo", false, "Foo", kConsoleError},
        {"Edit.Preference(PREF_LINE_NUMBER_FREQ, 2)", false, "Edit.Preference (PREF_LINE_NUMBER_FREQ, 2);", kConsoleCommand},
        {"Debug.IsHalted()", false, "Debug.IsHalted(); // returns ", kConsoleCommand},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // What the command layer prints, with its class, and every line the console shows.
        QList<std::pair<QString, int>> printed;
        QStringList shown;
        const QMetaObject::Connection spy = QObject::connect(
            CCommandConsole::Instance(), &CCommandConsole::Output,
            [&](const QString& text, int cls) { printed.append({text, cls}); });
        const QMetaObject::Connection shownSpy = QObject::connect(
            console, &CConsoleWindow::PrintedToConsole, [&](const QString& text) { shown << text.trimmed(); });
        input->setFocus();
        input->clear();
        QTest::keyClicks(input, QString::fromLatin1(c.typed));
        QTest::keyClick(input, Qt::Key_Return);
        // Both connections have to end within the round, because their lambdas write to lists that
        // are destroyed with it.
        QObject::disconnect(spy);
        QObject::disconnect(shownSpy);
        QStringList lines;
        for (const auto& [text, cls] : printed) lines << QString::number(cls) + QLatin1Char(' ') + text;
        // The help table is recognised by its heading line, which starts with "Command" and also
        // holds "Description".
        const bool helpShown = std::any_of(shown.begin(), shown.end(), [](const QString& line) {
            return line.startsWith(QLatin1String("Command")) && line.contains(QLatin1String("Description"));
        });
        EXPECT_EQ(helpShown, c.help) << shown.mid(0, 4).join(u'|').toStdString();
        if (c.help) EXPECT_GT(shown.size(), 100) << "one line per command";
        // Rows without a line to look for are finished after the help check.
        if (!*c.line) continue;
        const QString expected = QString::fromLatin1(c.line);
        const bool notFound = c.lineClass == kConsoleError;
        // Three ways to match, chosen by the row: an unknown command must be the typed text
        // followed by the hint, an echo must be equal as a whole, and a line ending in "// returns
        // " is compared up to there and its value by form only.
        const bool found = std::any_of(printed.begin(), printed.end(), [&](const auto& p) {
            if (p.second != c.lineClass) return false;
            if (notFound) return p.first == expected + hint;
            if (!expected.endsWith(QLatin1String("// returns "))) return p.first == expected;
            // A value-returning command: -1 in decimal, any other value as 0x and hex digits.
            const QString value = p.first.mid(expected.size());
            return p.first.startsWith(expected) &&
                   (value == QLatin1String("-1") || QRegularExpression(QStringLiteral("^0x[0-9A-F]+$")).match(value).hasMatch());
        });
        EXPECT_TRUE(found) << lines.join(u'|').toStdString() << " shown: " << shown.join(u'|').toStdString();
    }
}

}  // namespace

// The rule is added only where the dock's style draws no resize handle of its own. The same dock
// is given first a style that draws one and then a style that does not.
TEST_F(MainWindowTest, DockSeparatorRuleOnlyForInvisibleSeparators) {
    auto* console = window->findChild<QDockWidget*>("Console");
    ASSERT_NE(console, nullptr);
    const QString before = window->styleSheet();
    SeparatorStyle visible(true);
    console->setStyle(&visible);
    window->ApplyDockSeparatorStyle();
    // With a handle that can be seen, the style sheet has to stay exactly as it was.
    EXPECT_EQ(window->styleSheet(), before);

    SeparatorStyle invisible(false);
    console->setStyle(&invisible);
    window->ApplyDockSeparatorStyle();
    // Computed from the palette as the test finds it, not written as a fixed colour, so the check
    // holds under any colour scheme.
    const QString colour = window->palette().color(QPalette::Dark).lighter(115).name();
    // The rule is appended to the former sheet, so what was there before must still stand in front
    // of it.
    EXPECT_EQ(window->styleSheet(), before + "\nQMainWindow::separator:vertical {background: " + colour +
                                        "; width: 1px; height: 1px;}");
    // setStyle does not take ownership, and both styles are locals that end with this test while
    // the dock lives until the teardown. The dock must let go of them first.
    console->setStyle(nullptr);
}

// An ampersand in a dock's title has to be doubled for menus but drawn once in the title bar; the
// test records what is painted to see the second.
TEST_F(MainWindowTest, DockTitleShowsOneAmpersand) {
    auto* dock = window->findChild<CDockWindow*>("Break & Tracepoints");
    ASSERT_NE(dock, nullptr);
    auto* recording = new SeparatorStyle(true);
    recording->setParent(dock);  // lives as long as the dock that draws with it
    dock->setStyle(recording);
    window->resize(900, 600);
    window->show();
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Painting happens while events are processed, so the recorded texts are polled rather than
    // read once after show.
    auto drawn = [&] { return recording->texts.contains("Break & Tracepoints"); };
    EXPECT_TRUE(QTest::qWaitFor(drawn, 3000)) << recording->texts.join('|').toStdString();
    // Looks for a doubled ampersand that is left after mnemonic marks have been processed, or
    // drawn by a call that does not process them.
    EXPECT_FALSE(recording->texts.contains("Break && Tracepoints"));
    // The menu entry keeps the doubled form, which a menu shows as one ampersand.
    EXPECT_EQ(dock->toggleViewAction()->text(), "Break && Tracepoints");
}

// Emits the notification by hand with paths that need not exist, since the windows only store the
// text.
TEST_F(MainWindowTest, WindowsHearTheMainWindowsNotifications) {
    emit window->ProgramFileOpened(QStringLiteral("/work/p/demofirm.elf"));
    for (CWindow* w : window->Windows()) EXPECT_EQ(w->GetProgramFilePath(), "/work/p/demofirm.elf") << w->GetName().toStdString();
    // Added after the first notification: a window made later must be connected when it is
    // created, not just those present at start-up.
    CWindow* added = window->AddMultiWindow(MW_MEMORY);
    emit window->ProgramFileOpened(QStringLiteral("/work/p/other.elf"));
    EXPECT_EQ(added->GetProgramFilePath(), "/work/p/other.elf");
    // The main window keeps the path as well and hears its own signal.
    EXPECT_EQ(window->GetProgramFilePath(), "/work/p/other.elf");
}

// The console hears its own commands, those of the main window and of the debug windows in
// a fixed order (the call stack offered twice, listed once), prints a failed
// command's error and resets the action, while the caller still reads the error.
TEST_F(MainWindowTest, ConsoleListensToTheWindowsCommands) {
    // The console holds guarded pointers, which turn null when a listener is deleted; those
    // entries are left out before comparing.
    QList<QObject*> listeners;
    for (const QPointer<QObject>& l : CCommandConsole::Instance()->CommandListeners())
        if (l) listeners << l.data();
    // Finds a window by its name, with the source window taken from its getter, and gives null for
    // a name that is not there. The main window is skipped because it is itself in the window
    // list.
    auto named = [&](const char* name) -> QObject* {
        if (QLatin1String(name) == QLatin1String("Source")) return window->SourceWindow();
        for (CWindow* w : window->Windows())
            if (w != window && w->GetName() == QLatin1String(name)) return w;
        return nullptr;
    };
    // The console registers itself when it is made, before the main window adds the others.
    QList<QObject*> expected = {named("Console"), window, named("Break & Tracepoints"), named("Terminal"),
                                named("Call Stack")};
    // The first window of each multi-window kind, in the order of the kinds. Each kind must have
    // one at this point, as first() needs a list that is not empty.
    for (int kind = 0; kind < MW_KINDS; ++kind) expected << window->MultiWindows(kind).first();
    for (const char* name : {"Disassembly", "Global Data", "Local Data", "Instruction Trace", "Call Graph", "Source",
                             "Source Files", "Find Results", "Code Profile", "Data Sampling", "Power Sampling", "RTOS"})
        expected << named(name);
    EXPECT_FALSE(expected.contains(nullptr));
    // Comparing whole lists checks the order and also that nothing is listed twice, so a second
    // "Call Stack" would fail here.
    EXPECT_EQ(listeners, expected);
    // These windows take no commands and must not be among the listeners.
    for (const char* name : {"Functions", "Memory Usage", "Timeline"})
        EXPECT_FALSE(listeners.contains(named(name))) << name;

    // Argument 0 of the recorded signal is the printed text and argument 1 its class.
    QSignalSpy printed(CCommandConsole::Instance(), &CCommandConsole::Output);
    const ActionOutcome unknown = RunActionEx(ID_TOOLBAR_SHOW, {"Nowhere"});  // Toolbar.Show
    EXPECT_FALSE(unknown.ok);
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_EQ(printed.last().at(1).toInt(), int(kConsoleError));
    EXPECT_TRUE(printed.last().at(0).toString().startsWith("Toolbar.Show (\"Nowhere\")")) << printed.last().at(0).toString().toStdString();
    EXPECT_TRUE(printed.last().at(0).toString().contains("Unknown toolbar"));
    EXPECT_TRUE(GetActionErrorText(ID_TOOLBAR_SHOW).isEmpty()) << "the console resets the printed action";
    // The failure text is kept apart from the error text: the console clears the latter once
    // printed, while this one stays for the caller until the action next succeeds.
    EXPECT_TRUE(GetActionFailureText(ID_TOOLBAR_SHOW).contains("Unknown toolbar"));
    // The next successful run forgets the failure.
    EXPECT_TRUE(RunActionEx(ID_TOOLBAR_SHOW, {"Debug"}).ok);
    EXPECT_TRUE(GetActionFailureText(ID_TOOLBAR_SHOW).isEmpty());
}

// The echo of a setting names its value as the variable's own table does: an
// enumeration's constant where the variable has one, else the option's number
// (never a constant of another enumeration that shares the option's text), so
// the echoed line runs as it stands.
TEST_F(MainWindowTest, SettingEchoesNameTheValueByTheVariablesOwnTable) {
    // The typed line and its echo differ by the blank before the bracket and the closing
    // semicolon. Only the last row has a named value: 1 is echoed as AW_BYTE, while the preference
    // rows keep their plain numbers.
    const struct {
        const char* typed;
        const char* echo;
    } cases[] = {
        {"Edit.Preference(PREF_LINE_NUMBER_FREQ, 0)", "Edit.Preference (PREF_LINE_NUMBER_FREQ, 0);"},
        {"Edit.Preference(PREF_LINE_NUMBER_FREQ, 3)", "Edit.Preference (PREF_LINE_NUMBER_FREQ, 3);"},
        {"Edit.Preference(PREF_SHOW_BP_BAR_SRC, 1)", "Edit.Preference (PREF_SHOW_BP_BAR_SRC, 1);"},
        {"Edit.SysVar(VAR_ACCESS_WIDTH, 1)", "Edit.SysVar (VAR_ACCESS_WIDTH, AW_BYTE);"},
    };
    for (const auto& c : cases) {
        // A new spy for each row, so an echo from an earlier row cannot satisfy a later one.
        QSignalSpy printed(CCommandConsole::Instance(), &CCommandConsole::Output);
        EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(QString::fromLatin1(c.typed)), 1) << c.typed;
        QStringList lines;
        for (const QList<QVariant>& p : printed) lines << p.at(0).toString();
        EXPECT_TRUE(lines.contains(QString::fromLatin1(c.echo))) << c.typed << ": " << lines.join(u'|').toStdString();
    }
    // The rows leave the line number frequency at 3; this sets it to 2 for what runs afterwards.
    CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Edit.Preference(PREF_LINE_NUMBER_FREQ, 2)"));
}

// DataGraph.Add typed with an empty or blank expression says why nothing was added
// instead of returning in silence.
TEST_F(MainWindowTest, DataGraphAddOfNoExpressionSaysItIsInvalid) {
    // The first expression is empty and the second is three blanks; both must be refused in the
    // same way.
    for (const char* typed : {"DataGraph.Add(\"\")", "DataGraph.Add(\"   \")"}) {
        QSignalSpy printed(CCommandConsole::Instance(), &CCommandConsole::Output);
        // The result is 1 although the command is refused, so 1 does not mean that the command did
        // its work; the error has to be read from the output.
        EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(QString::fromLatin1(typed)), 1) << typed;
        QStringList errors;
        for (const QList<QVariant>& p : printed)
            if (p.at(1).toInt() == int(kConsoleError)) errors << p.at(0).toString();
        // Exactly one error line, which also makes sure there is an element for the checks below
        // to read.
        ASSERT_EQ(errors.size(), 1) << typed;
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("DataGraph.Add"))) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].endsWith(QStringLiteral("): Invalid parameter."))) << errors[0].toStdString();
    }
}

// The first execution-state notification after a snapshot load tells the windows, once.
TEST_F(MainWindowTest, SnapshotLoadIsAnnouncedAtTheNextExecutionState) {
    QSignalSpy loaded(window, &CMainWindow::DebugSnapshotLoaded);
    // The notification is called through the CWindow interface that the main window inherits.
    CWindow* asWindow = window;
    asWindow->OnDeviceSetExecStateDone(0x08000100, 0, 0x20001000, 0);
    EXPECT_EQ(loaded.count(), 0);
    // Set by hand in place of loading a snapshot. The flag works once: the next notification emits
    // the signal and lowers it, so the one after that adds nothing and the count stays at 1.
    g_SnapshotLoadedNotify = true;
    asWindow->OnDeviceSetExecStateDone(0x08000100, 0, 0x20001000, 0);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_FALSE(g_SnapshotLoadedNotify);
    asWindow->OnDeviceSetExecStateDone(0x08000100, 0, 0x20001000, 0);
    EXPECT_EQ(loaded.count(), 1);
}

// Runs the same command without and with a connection: the trace window and the selection are
// reset both times, but a flush job is queued only when connected.
TEST_F(MainWindowTest, ClearTraceDataResetsTheTraceWindowAndSelection) {
    CDevice* device = CDevice::GetInstance();
    CWindow* trace = nullptr;
    for (CWindow* w : window->Windows())
        if (w->GetName() == QLatin1String("Instruction Trace")) trace = w;
    ASSERT_NE(trace, nullptr);
    QSignalSpy cleared(trace, &CWindow::ContentChanged);
    QSignalSpy selected(window, &CWindow::BacktraceSelected);
    const uint32_t ring = GetDefaultJobPriority(HT_FLUSH_STRACE_BUFFER);
    for (const bool connected : {false, true}) {
        cleared.clear();
        selected.clear();
        bool queued = false;
        {
            // The worker waits while the ring is looked at.
            std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
            // Raised and lowered under the worker's lock, so the worker cannot act on a connection
            // that does not exist.
            device->connected.store(connected ? 1 : 0);
            window->ClearTraceData();
            const int slot = device->FindQueuedJob(HT_FLUSH_STRACE_BUFFER, 3, 0);
            // The slot alone is not taken as proof; the job is read back from its ring and its
            // type compared.
            queued = slot >= 0 && device->ReadJobSlot(ring, uint32_t(slot)).Type == HT_FLUSH_STRACE_BUFFER;
            device->connected.store(0);
        }
        EXPECT_EQ(queued, connected) << "the probe's buffer is flushed only while connected";
        EXPECT_EQ(cleared.count(), 1);
        ASSERT_EQ(selected.count(), 1);
        // The value -1 stands for no selected trace entry.
        EXPECT_EQ(selected[0][0].toLongLong(), -1);
        // The job can leave the ring only after the lock is released. Waiting for that keeps it
        // from running into whatever follows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->FindQueuedJob(HT_FLUSH_STRACE_BUFFER, 3, 0) < 0; }, 5000));
    }
}

// A dragged dock tab: Qt moves only the tab; the main window tabifies the dock
// widgets again in the tabs' order and raises the moved one.
TEST_F(MainWindowTest, DraggedDockTabReordersTheDocks) {
    // The saved layout is applied once the window is first shown: arrange the docks after it.
    QSignalSpy init(window, &CMainWindow::InitComplete);
    window->show();
    ASSERT_TRUE(init.wait(5000));
    QList<QDockWidget*> docks;
    for (const char* name : {"Call Stack", "Global Data", "Local Data"}) {
        auto* dock = window->findChild<QDockWidget*>(name);
        ASSERT_NE(dock, nullptr) << name;
        window->addDockWidget(Qt::LeftDockWidgetArea, dock);
        dock->show();
        docks << dock;
    }
    // Joining the second dock to the first and the third to the second gives one group of three
    // tabs in this order.
    window->tabifyDockWidget(docks[0], docks[1]);
    window->tabifyDockWidget(docks[1], docks[2]);
    QCoreApplication::processEvents();
    window->UpdateTabBars();
    auto titles = [](QTabBar* bar) {
        QStringList list;
        for (int i = 0; i < bar->count(); ++i) list << bar->tabText(i);
        return list;
    };
    // Qt creates the tab bar itself and gives no access to it by dock, so it is found as the
    // visible bar with three tabs.
    QTabBar* bar = nullptr;
    for (QTabBar* b : window->findChildren<QTabBar*>())
        if (b->isVisible() && b->count() == 3) bar = b;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(titles(bar), (QStringList{"Call Stack", "Global Data", "Local Data"}));
    // Tabs can be dragged only if the bar is movable.
    EXPECT_TRUE(bar->isMovable());
    EXPECT_EQ(bar->elideMode(), Qt::ElideNone);

    // A click outside every tab remembers nothing.
    window->OnTabBarClicked(bar, QPoint(-5, -5));
    window->UpdateTabBars();
    EXPECT_EQ(titles(bar), (QStringList{"Call Stack", "Global Data", "Local Data"}));

    // The press tells the window which tab is about to move, here "Call Stack" at position 0. It
    // has to come before the move, as afterwards that position belongs to another dock.
    window->OnTabBarClicked(bar, bar->tabRect(0).center());
    bar->moveTab(0, 2);  // what dragging the tab does
    // Here the docks are joined again in the tabs' new order, so the layout agrees with what the
    // bar shows.
    window->UpdateTabBars();
    QCoreApplication::processEvents();

    // Looked up again, because joining the docks anew may leave the group with another bar than
    // the one found before.
    QTabBar* after = nullptr;
    for (QTabBar* b : window->findChildren<QTabBar*>())
        if (b->isVisible() && b->count() == 3) after = b;
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(titles(after), (QStringList{"Global Data", "Local Data", "Call Stack"}));
    EXPECT_EQ(after->tabText(after->currentIndex()), "Call Stack");
    // The result leaves out the dock it is asked about, so 2 means that all three are still in one
    // group.
    EXPECT_EQ(window->tabifiedDockWidgets(docks[0]).size(), 2);
}

TEST_F(MainWindowTest, ExportsDefaultToTheProjectFolder) {
    ProjectStateGuard guard;
    // The map leads from the action that shows a window to the window itself.
    CWindow* callStack = window->WindowMap().value(window->Ui().actionWindowShowCallStack);
    ASSERT_NE(callStack, nullptr);
    g_ProjectScriptPath.clear();
    // Without a project the home folder is used. The blank in "Call Stack" becomes an underscore,
    // and only the beginning is compared because more text follows the name.
    EXPECT_TRUE(callStack->GetDefaultExportFilePath().startsWith(QDir::homePath() + "/Kelvo_Call_Stack_"))
        << callStack->GetDefaultExportFilePath().toStdString();
    QTemporaryDir dir;
    // Only the folder of this path matters, so the project file is not created.
    g_ProjectScriptPath = dir.filePath("demo.hdebug");
    EXPECT_TRUE(callStack->GetDefaultExportFilePath().startsWith(dir.path() + "/Kelvo_Call_Stack_"))
        << callStack->GetDefaultExportFilePath().toStdString();
}

TEST(AutomationTask, InitRunsOnItsOwnThreadAndListensOnlyWithAPort) {
    // The text counts only if all of it is a number that fits in 16 bits: 65535 is the highest
    // port, 70000 gives 0, and "12ab" is refused as a whole instead of being read as 12. Port 0
    // means not to listen.
    const struct {
        const char* text;
        quint16 port;
    } ports[] = {{"", 0}, {"2331", 2331}, {"65535", 65535}, {"0", 0}, {"70000", 0}, {"-5", 0}, {"12ab", 0}};
    for (const auto& p : ports) EXPECT_EQ(AutomationPortFromText(QString::fromLatin1(p.text)), p.port) << p.text;

    const QString saved = g_CmdLineOptions.automationPort;
    // The first round has no port and the second a free one, so both kinds of start are seen in
    // one test.
    for (const QString& option : {QString(), QString::number(kelvo::test::FreeTcpPort())}) {
        g_CmdLineOptions.automationPort = option;
        QThread* thread = CAutomationTask::StartThread();
        CAutomationTask* task = CAutomationTask::GetInstance();
        EXPECT_EQ(task->thread(), thread);
        // The task initialises on its own thread, so its state is waited for before anything else
        // is read from it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return task->IsInitialised(); }, 5000));
        // Without a port the task still has to finish initialising, but it opens no listener and
        // reports no error.
        EXPECT_EQ(task->IsListening(), !option.isEmpty()) << option.toStdString();
        EXPECT_EQ(task->Port(), AutomationPortFromText(option));
        EXPECT_TRUE(task->StartError().isEmpty());
        // Ends the thread in each round, so the next one starts with its own task and its own
        // option.
        CAutomationTask::StopThread();
    }
    g_CmdLineOptions.automationPort = saved;
}

TEST_F(MainWindowTest, ProjectTrustIsAskedOncePerProjectFile) {
    ProjectStateGuard guard;
    QTemporaryDir dir;
    g_ProjectScriptPath = dir.filePath("demo.hdebug");
    // Creates an empty file; the temporary object closes it at the end of the statement.
    QFile(g_ProjectScriptPath).open(QIODevice::WriteOnly);
    // Drops answers remembered from earlier tests, which would otherwise keep the box from
    // appearing.
    ProjectTrust_Forget();
    ++g_ScriptCallDepth;  // the question comes only from inside a script call
    // The look is queued ahead of the Yes click; both run while ProjectTrust_Allow below waits in
    // its box.
    AnswerNextDialog([](QWidget* modal) {
        auto* box = qobject_cast<CMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle().trimmed(), "Trust Project?");
        EXPECT_TRUE(box->MessageLabel()->text().startsWith("The project demo.hdebug asks to start \"make\"."))
            << box->MessageLabel()->text().toStdString();
        // As plain text, a file name or command that contains markup is shown letter by letter and
        // cannot change how the question looks.
        EXPECT_EQ(box->MessageLabel()->textFormat(), Qt::PlainText);
    });
    ClickBoxButton(QDialogButtonBox::Yes);
    EXPECT_TRUE(ProjectTrust_Allow(QStringLiteral("start \"make\"")));
    // A different request from the one that was asked about: the answer is kept for the project
    // file, not for the single action.
    EXPECT_TRUE(ProjectTrust_Allow(QStringLiteral("load a plug-in")));  // remembered: no second box
    // The command-line option trusts a project for the run without asking.
    ProjectTrust_Forget();
    ProjectTrust_TrustForRun(g_ProjectScriptPath);
    EXPECT_TRUE(ProjectTrust_Allow(QStringLiteral("start \"make\"")));
    // Inside a command of the project's script the person is asked all the same.
    g_ProjectScriptPath = dir.filePath("other.hdebug");
    QFile(g_ProjectScriptPath).open(QIODevice::WriteOnly);
    // Marks a script call as running. The box must appear in spite of it and must leave the mark
    // as it found it.
    g_ScriptCallActive = true;
    ClickBoxButton(QDialogButtonBox::No);
    EXPECT_FALSE(ProjectTrust_Allow(QStringLiteral("start \"make\"")));
    EXPECT_TRUE(g_ScriptCallActive) << "the script call goes on after the box";
    g_ScriptCallActive = false;
    // Matches the increment above; the depth is global and a leftover count would carry into later
    // tests.
    --g_ScriptCallDepth;
    // Neither the permission nor the refusal may outlive this case.
    ProjectTrust_Forget();
}
