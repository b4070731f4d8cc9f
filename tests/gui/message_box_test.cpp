// Message boxes run modally and are answered by a timer: remembered answers
// keyed by the whole text, plain text for target-chosen names, one box at a
// time, and save questions that never answer "No" on their own.
#include <gtest/gtest.h>

#include "app_log.h"
#include "message_box.h"
#include "settings_store.h"
#include "unattended_gate.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

class MessageBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        // As long as the store (which is opened once, and writes its last changes at
        // the exit): a folder of one case would be made again by the next case's
        // writes, or the exit's, once the case had removed it.
        static const QTemporaryDir folder;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        CSettingsGroup::ClearMap();
    }
};

// Answers the next modal box: ticks "Do not show again" when asked, then clicks `button`.
void AnswerNextBox(QDialogButtonBox::StandardButton button, bool tick, std::function<void(CMessageBox*)> inspect = {}) {
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no box is shown";
        if (inspect) inspect(box);
        if (tick) box->DoNotShowAgainBox()->setChecked(true);
        box->ButtonBox()->button(button)->click();
    });
}

}  // namespace

TEST_F(MessageBoxes, RememberedAnswers) {
    struct Case {
        QDialogButtonBox::StandardButton click;
        bool tick;
        int answer;
        int laterAnswer;  // -1: shown again
    } cases[] = {
        {QDialogButtonBox::Yes, true, 1, 1},
        {QDialogButtonBox::No, true, 0, 0},
        {QDialogButtonBox::Yes, false, 1, -1},
        {QDialogButtonBox::Cancel, true, 2, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString text = QStringLiteral("Question %1?").arg(n++);
        AnswerNextBox(c.click, c.tick);
        EXPECT_EQ(CMessageBox::Question("Title", text, -2, QString(), QDialogButtonBox::Yes | QDialogButtonBox::No |
                                                                          QDialogButtonBox::Cancel, true),
                  c.answer);
        if (c.laterAnswer >= 0) {
            // Another title, same text: answered from memory, nothing shown.
            EXPECT_EQ(CMessageBox::Question("Other", text, -2, QString(), QDialogButtonBox::Yes | QDialogButtonBox::No, true),
                      c.laterAnswer);
        } else {
            AnswerNextBox(QDialogButtonBox::No, false);
            EXPECT_EQ(CMessageBox::Question("Other", text, -2, QString(), QDialogButtonBox::Yes | QDialogButtonBox::No, true), 0);
        }
    }
    const quint64 stored = CSettingsGroup({"AppData", "MessageTimeouts"}).ChildKeys().size();
    EXPECT_EQ(stored, 2u);
    CMessageBox::ResetTimeouts();
    EXPECT_TRUE(CSettingsGroup({"AppData", "MessageTimeouts"}).ChildKeys().isEmpty());
    AnswerNextBox(QDialogButtonBox::Yes, false);
    EXPECT_EQ(CMessageBox::Question("Title", "Question 0?", -2, QString(), QDialogButtonBox::Yes | QDialogButtonBox::No, true), 1);
}

TEST_F(MessageBoxes, StoredValuesAndModeZero) {
    CMessageBox box("t", "Keep?", -2, QString(), QDialogButtonBox::Yes | QDialogButtonBox::No);
    box.SaveTimeout(1);
    EXPECT_EQ(box.GetStoredAnswer(), 0xFFFFFFFEull);
    CMessageBox box1("t", "Keep it?", -1, QString(), QDialogButtonBox::Yes | QDialogButtonBox::No);
    box1.SaveTimeout(0);
    EXPECT_EQ(box1.GetStoredAnswer(), 0x1FFFFFFFFull);
    EXPECT_EQ(box1.Exec(), QDialogButtonBox::No);
    EXPECT_EQ(box1.GetResult(), 0);
    CMessageBox none("t", "Never remembered?", 0, QString(), QDialogButtonBox::Yes | QDialogButtonBox::No);
    EXPECT_TRUE(none.DoNotShowAgainBox()->isHidden());
    none.SaveTimeout(1);
    EXPECT_EQ(none.GetStoredAnswer(), 0u);
}

// Two texts that a 32-bit hash could not tell apart must stay apart: the key is
// the whole text. (Any pair of texts shows it; the key holds every character.)
TEST_F(MessageBoxes, AnswersAreKeyedByTheWholeText) {
    bool remembered = false;
    AnswerNextBox(QDialogButtonBox::Yes, true);
    EXPECT_EQ(CMessageBox::ConfirmSemihostingRequest("/tmp/log.txt", QString(), "open a file for writing", &remembered), 1);
    EXPECT_TRUE(remembered);
    // The same request is answered at once and reports the remembered Yes.
    remembered = false;
    EXPECT_EQ(CMessageBox::ConfirmSemihostingRequest("/tmp/log.txt", QString(), "open a file for writing", &remembered), 1);
    EXPECT_TRUE(remembered);
    // Another file name is asked again.
    AnswerNextBox(QDialogButtonBox::No, false);
    EXPECT_EQ(CMessageBox::ConfirmSemihostingRequest("/tmp/log.txu", QString(), "open a file for writing", &remembered), 0);
    EXPECT_FALSE(remembered);
    const QStringList keys = CSettingsGroup({"AppData", "MessageTimeouts"}).ChildKeys();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(keys[0].mid(1).toLatin1(), QByteArray::Base64UrlEncoding)),
              QStringLiteral("The target application tries to open a file for writing.\nThis is potentially insecure and "
                             "could harm your host system.\n\nDo you want to perform this operation?\n\n"
                             "Filename: /tmp/log.txt"));
}

TEST_F(MessageBoxes, TargetChosenNamesStayPlainText) {
    const QString name = QStringLiteral("<a href=\"http://x\">evil</a> <fileop> %2");
    QString shown;
    AnswerNextBox(QDialogButtonBox::No, false, [&](CMessageBox* box) {
        EXPECT_EQ(box->MessageLabel()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(box->MessageLabel()->openExternalLinks());
        shown = box->MessageLabel()->text();
    });
    CMessageBox::ConfirmSemihostingRequest(name, QString(), "remove a file", nullptr);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Filename: ") + name)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("tries to remove a file.")));
    // A message of our own with a link is rich text with live links.
    CMessageBox rich("t", "See <a href=\"https://example.org\">the guide</a>", 0, QString(), QDialogButtonBox::Ok);
    EXPECT_EQ(rich.MessageLabel()->textFormat(), Qt::RichText);
    EXPECT_TRUE(rich.MessageLabel()->openExternalLinks());
}

TEST_F(MessageBoxes, OneBoxAtATimeAndSavesAreNeverDropped) {
    int inner = -1, innerSave = -1, innerSaves = -1;
    AnswerNextBox(QDialogButtonBox::Yes, false, [&](CMessageBox*) {
        inner = CMessageBox::ConfirmStopDebugging();
        innerSave = CMessageBox::ConfirmSaveDocument("main.c");
        innerSaves = CMessageBox::ConfirmSaveDocuments({"a.c", "b.c"});
    });
    EXPECT_EQ(CMessageBox::ConfirmOverwrite("out.csv"), 1);
    EXPECT_EQ(inner, 0);       // another question is not shown
    EXPECT_EQ(innerSave, 2);   // a save question answers Cancel: the edits stay
    EXPECT_EQ(innerSaves, 2);
    EXPECT_FALSE(g_MessageBoxOpen);
}

TEST_F(MessageBoxes, FormTitleButtonsAndTexts) {
    CMessageBox yesNo("  Clear &All  ", "x", 0, "broom.png", QDialogButtonBox::Yes | QDialogButtonBox::No);
    EXPECT_EQ(yesNo.windowTitle(), QStringLiteral("   Clear All"));
    EXPECT_TRUE(yesNo.ButtonBox()->centerButtons());
    QPushButton* yes = yesNo.ButtonBox()->button(QDialogButtonBox::Yes);
    QPushButton* no = yesNo.ButtonBox()->button(QDialogButtonBox::No);
    EXPECT_EQ(yes->minimumWidth(), no->minimumWidth());
    EXPECT_GE(yes->minimumWidth(), 25);
    EXPECT_TRUE(yes->isDefault());
    EXPECT_EQ(yes->shortcut(), QKeySequence(Qt::Key_Y));
    EXPECT_EQ(no->shortcut(), QKeySequence(Qt::Key_N));
    EXPECT_FALSE(yesNo.IconLabel()->isHidden());  // our own icon is in the resources
    CMessageBox three("t", "x", 0, "no-such-icon.png", QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    EXPECT_FALSE(three.ButtonBox()->centerButtons());
    EXPECT_TRUE(three.IconLabel()->isHidden());
    CMessageBox ok("t", "x", 0, QString(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_TRUE(ok.ButtonBox()->button(QDialogButtonBox::Ok)->isDefault());

    QString asked;
    AnswerNextBox(QDialogButtonBox::Yes, false, [&](CMessageBox* box) { asked = box->MessageLabel()->text(); });
    CMessageBox::ConfirmClearText("Clear &All", "Breakpoints");
    EXPECT_EQ(asked, QStringLiteral("Clear all Breakpoints? "));
    AnswerNextBox(QDialogButtonBox::Yes, false, [&](CMessageBox* box) { asked = box->MessageLabel()->text(); });
    CMessageBox::ConfirmSaveDocuments({"only.c"});
    EXPECT_EQ(asked, QStringLiteral("The following documents are modified:\n\nonly.c\n\nSave all changes before closing?"));
    AnswerNextBox(QDialogButtonBox::Yes, false, [&](CMessageBox* box) { asked = box->MessageLabel()->text(); });
    EXPECT_EQ(CMessageBox::ShowError("Bad", 1), 1);
    EXPECT_EQ(asked, QStringLiteral("Bad\n\nStop the debug session?"));
}

namespace {
QStringList g_consoleLines;
void CollectConsoleLine(const QString& line, int) { g_consoleLines << line; }
}  // namespace

// Under the unattended gate no box opens (a box that opened would hang here, as
// nothing answers it): each question takes the answer that changes nothing and
// is logged as a warning; scripted-command scopes nest.
TEST_F(MessageBoxes, UnattendedGateAnswersWithoutAsking) {
    g_consoleLines.clear();
    LogSetConsoleSink(CollectConsoleLine);
    struct Case {
        QDialogButtonBox::StandardButtons buttons;
        int answer;
        const char* logged;
    };
    const Case cases[] = {
        {QDialogButtonBox::Yes | QDialogButtonBox::No, 0, "answered No without asking"},
        {QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel, 2, "answered Cancel without asking"},
        {QDialogButtonBox::Ok, 1, "answered OK without asking"},
    };
    Unattended::SetUnattended(true);
    for (const Case& c : cases) {
        g_consoleLines.clear();
        EXPECT_EQ(CMessageBox::Question("Reload", "File changed.\nReload it?", 0, QString(), c.buttons, true), c.answer);
        ASSERT_EQ(g_consoleLines.size(), 1);
        EXPECT_TRUE(g_consoleLines[0].contains("Reload: File changed. Reload it?")) << g_consoleLines[0].toStdString();
        EXPECT_TRUE(g_consoleLines[0].contains(c.logged)) << g_consoleLines[0].toStdString();
    }
    Unattended::SetUnattended(false);
    EXPECT_FALSE(Unattended::ModalBlocked());
    {
        Unattended::CScriptedCommandScope outer;
        {
            Unattended::CScriptedCommandScope inner;
        }
        EXPECT_TRUE(Unattended::ModalBlocked());
        EXPECT_EQ(CMessageBox::ConfirmStopDebugging(), 0);
    }
    EXPECT_FALSE(Unattended::ModalBlocked());
    LogSetConsoleSink(nullptr);
}
