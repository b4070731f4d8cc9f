// The settings dialogs from their menu commands: Tools > Debug Settings,
// Tools > Trace Settings and Tools > Preferences open their dialogs for a
// person (Cancel, or Close untouched, changes no setting), and report an error
// instead when no one can answer (unattended). Preferences change at once
// through Edit.Preference, and its dialog-option reset is a one-shot request.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "action_invocation.h"
#include "command_console.h"
#include "debug_settings_dialog.h"
#include "device.h"
#include "settings_store.h"
#include "sysvar.h"
#include "main_window_fixture.h"
#include "message_box.h"
#include "modal_dialog_driver.h"
#include "preference_colors.h"
#include "preferences_dialog.h"
#include "small_boxes.h"
#include "sysvars_editor.h"
#include "unattended_gate.h"

namespace {

const struct {
    const char* action;
    int id;
    const char* dialog;
} kSettingsCommands[] = {
    {"actionToolsDebugSettings", 37, "HolvexSettingsDialog"},
    {"actionToolsTraceSettings", 38, "TraceSettingsDialog"},
    {"actionToolsPreferences", 40, "PreferencesDialog"},
};

// The device controller's settings and the system variables the dialogs edit.
std::string SettingsNow() {
    std::string text = CDevice::GetInstance()->ConfigText();
    for (int id = 0; id < 128; ++id) text += "," + std::to_string(SYSVAR_GetValueU64(id));
    return text;
}

// Shows the main window and waits for its start-up to end (layout restored,
// first-start choice made), as a person does before using its menus: the
// start-up's own dialogs and its new project would otherwise land inside the
// dialog under test when the machine is busy.
void ShowStarted(CMainWindow* window) {
    QSignalSpy started(window, &CMainWindow::InitComplete);
    window->show();
    ASSERT_TRUE(started.count() > 0 || started.wait());
}

TEST_F(MainWindowTest, SettingsDialogsOpenFromTheirMenuCommands) {
    ShowStarted(window);
    for (const auto& c : kSettingsCommands) {
        QAction* action = window->findChild<QAction*>(QString::fromLatin1(c.action));
        ASSERT_NE(action, nullptr) << c.action;
        const std::string before = SettingsNow();
        EXPECT_EQ(ObjectNameOfModalDialog([&] { action->trigger(); }), QString::fromLatin1(c.dialog)) << c.action;
        EXPECT_EQ(SettingsNow(), before) << c.action << ": Cancel changes nothing";
    }
}

TEST_F(MainWindowTest, SettingsDialogCommandsReportAnErrorUnattended) {
    ShowStarted(window);
    Unattended::SetUnattended(true);
    for (const auto& c : kSettingsCommands) {
        QAction* action = window->findChild<QAction*>(QString::fromLatin1(c.action));
        ASSERT_NE(action, nullptr) << c.action;
        EXPECT_EQ(ObjectNameOfModalDialog([&] { action->trigger(); }), QString()) << c.action;
        EXPECT_TRUE(GetActionFailureText(c.id).contains(QStringLiteral("opens a dialog"))) << c.action;
    }
    Unattended::SetUnattended(false);
}

// Tools > Debug Settings: a script file that does not exist keeps the dialog
// open on OK (after its message); with the field cleared, Save to Project
// applies the settings and closes.
TEST_F(MainWindowTest, DebugSettingsMissingScriptFileKeepsTheDialogOpen) {
    ShowStarted(window);
    QAction* action = window->findChild<QAction*>(QStringLiteral("actionToolsDebugSettings"));
    const std::string config = CDevice::GetInstance()->ConfigText();
    bool stayedOpen = false, told = false, closed = false;
    EXPECT_TRUE(DriveModalDialog<CDebugSettingsDialog>(action, [&](CDebugSettingsDialog* d) {
        d->editBoxHolvexScriptFile->setText(QStringLiteral("/nonexistent/kelvo-test.hvs"));
        // The "File not found" box is modal too: answer it as soon as it is up.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || box == d) return;
            told = true;
            box->reject();
        });
        answer.start(20);
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
        answer.stop();
        stayedOpen = d->isVisible();
        d->editBoxHolvexScriptFile->setText(QString());
        d->buttonBox->button(QDialogButtonBox::Save)->click();
        closed = !d->isVisible();
    }));
    EXPECT_TRUE(told) << "the missing file was reported";
    EXPECT_TRUE(stayedOpen) << "OK with a missing script file keeps the dialog open";
    EXPECT_TRUE(closed) << "Save with no script file closes the dialog";
    EXPECT_EQ(CDevice::GetInstance()->ConfigText(), config);
}

// Runs Tools > Preferences and `work` on its dialog while it is up, then closes it with Close.
void WithPreferencesDialog(CMainWindow* window, const std::function<void(CPreferencesDialog*)>& work) {
    EXPECT_TRUE(DriveModalDialog<CPreferencesDialog>(window->findChild<QAction*>(QStringLiteral("actionToolsPreferences")),
                                                     [&](CPreferencesDialog* dialog) {
                                                         work(dialog);
                                                         dialog->buttonBox->button(QDialogButtonBox::Close)->click();
                                                     }));
}

// The value cell of a variable on the page that shows it.
QTableWidgetItem* ValueCell(CPreferencesDialog* dialog, int varId) {
    for (CSysVarsEditor* editor : dialog->findChildren<CSysVarsEditor*>())
        for (int row = 0; row < editor->rowCount(); ++row)
            if (editor->RowToVarId(row) == varId) return editor->item(row, CSysVarsEditor::ColValue);
    return nullptr;
}

TEST_F(MainWindowTest, PreferencesApplyAtOnceAndTheDialogOptionResetIsOneShot) {
    ShowStarted(window);
    CMessageBox box("Kelvo", "Remembered question?", -1, QString(), QDialogButtonBox::Yes | QDialogButtonBox::No);
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_TIMESTAMPS_CONSOLE), 0, false);
    QSignalSpy edited(window, &CMainWindow::UserPreferenceEdited);

    // Left at "no", the reset forgets nothing; the row shows "no" although it was "yes".
    box.SaveTimeout(1);
    CSettingsGroup trust({QStringLiteral("AppData"), QStringLiteral("ProjectTrust")});
    trust.SetValue(QStringLiteral("0123abcd"), false);  // a project's remembered No
    SYSVAR_SetValue(SYSVAR_GetById(PREF_RESET_DIALOG_DNSA), 1, false);
    QString shown;
    WithPreferencesDialog(window, [&](CPreferencesDialog* dialog) {
        shown = ValueCell(dialog, PREF_RESET_DIALOG_DNSA)->text().trimmed();
        ValueCell(dialog, PREF_SHOW_TIMESTAMPS_CONSOLE)->setText(QStringLiteral("yes"));
        EXPECT_EQ(SYSVAR_GetValueU64(PREF_SHOW_TIMESTAMPS_CONSOLE), 1u) << "at once, the dialog still open";
        // A colour runs Edit.Color, echoed on the console like a typed command.
        QSignalSpy console(CCommandConsole::Instance(), &CCommandConsole::Output);
        dialog->findChild<CColorBox*>(QStringLiteral("colorBoxSourceViewer"))->SetColor(COLOR_PC_ACTIVE, QColor(0x123456));
        QStringList echoed;
        for (const QList<QVariant>& call : console) echoed << call[0].toString();
        EXPECT_EQ(echoed.filter("Edit.Color").size(), 1) << echoed.join('\n').toStdString();
        EXPECT_EQ(GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE), QColor(0x123456));
    });
    EXPECT_EQ(shown, "no");
    EXPECT_NE(box.GetStoredAnswer(), 0u);
    EXPECT_TRUE(trust.Contains(QStringLiteral("0123abcd")));
    ASSERT_EQ(edited.size(), 1) << "the edit ran Edit.Preference";
    EXPECT_EQ(edited[0][0].toInt(), PREF_SHOW_TIMESTAMPS_CONSOLE);
    EXPECT_EQ(edited[0][1].toLongLong(), 1);

    // Set to "yes", every remembered answer is forgotten once the dialog has closed.
    WithPreferencesDialog(window, [&](CPreferencesDialog* dialog) {
        ValueCell(dialog, PREF_RESET_DIALOG_DNSA)->setText(QStringLiteral("yes"));
        EXPECT_NE(box.GetStoredAnswer(), 0u) << "not before closing";
    });
    EXPECT_EQ(box.GetStoredAnswer(), 0u);
    EXPECT_FALSE(trust.Contains(QStringLiteral("0123abcd"))) << "the project's trust answer is forgotten too";
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_RESET_DIALOG_DNSA), 1u) << "until the next opening";
    SYSVAR_ResetAll();
    GuiUtil::ResetPreferenceColor(COLOR_PC_ACTIVE);
}

}  // namespace
