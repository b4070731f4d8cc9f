// The semihosting settings dialog offscreen: what it shows for the settings,
// what OK and Cancel leave, numbers typed into the advanced group, the label by
// core family, and "Save to Project" read back from the project file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "kelvo_test_support.h"
#include "project.h"
#include "script_host.h"
#include "semihost_settings.h"
#include "semihost_settings_dialog.h"

namespace {

// Drives a CSemihostSettingsDialog through its own widgets and checks the outcome in
// SemihostSettings, which is global state. A typical test fills the settings or leaves them
// cleared, calls Show(), changes widgets directly, clicks a button and compares
// SemihostSettings::ToText(). Show() has to come after Parse() and before the first edit, because
// showing the dialog overwrites the controls with the stored values. The settings are cleared
// before and after a test so that no key carries over into the next one.
class Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        SemihostSettings::Clear();
        dialog = new CSemihostSettingsDialog(nullptr);
    }
    void TearDown() override {
        delete dialog;
        SemihostSettings::Clear();
        // The save test points this global at a file in its own temporary folder; cleared here so
        // that the path doesn't carry over into another test.
        g_ProjectScriptPath.clear();
    }
    void Show() {
        dialog->show();  // loads the controls from the settings
    }
    // button(b) is null for a button the box doesn't have, so the dialog must offer Ok, Cancel and
    // Save. click() emits its signal before it returns, which lets a test read the settings on the
    // next line.
    void Click(QDialogButtonBox::StandardButton b) { dialog->buttonBox->button(b)->click(); }
    CSemihostSettingsDialog* dialog = nullptr;
};

TEST_F(Dialog, EmptySettingsShowTheDefaultsAndOkKeepsThemEmpty) {
    Show();
    for (QComboBox* c : {dialog->comboBoxAllowFileRead, dialog->comboBoxAllowFileWrite, dialog->comboBoxAllowFileRename,
                         dialog->comboBoxAllowFileRemove})
        EXPECT_EQ(c->currentText(), QStringLiteral("Ask")) << c->objectName().toStdString();
    EXPECT_EQ(dialog->comboBoxModeSVC->currentText(), QStringLiteral("Yes, ask on non-semihosting SVC"));
    EXPECT_EQ(dialog->comboBoxModeBKPT->currentText(), QStringLiteral("Yes"));
    EXPECT_EQ(dialog->comboBoxModeBP->currentText(), QStringLiteral("Yes"));
    EXPECT_EQ(dialog->comboBoxInputMode->currentText(), QStringLiteral("User input via popup dialog"));
    for (QLineEdit* e : {dialog->lineEditThumbSVCNumber, dialog->lineEditArmSVCNumber, dialog->lineEditBKPTNumber,
                         dialog->lineEditBPAddr})
        EXPECT_TRUE(e->text().isEmpty());
    // With no number stored the advanced group starts unticked and its frame hidden. A stored
    // BPAddress gives the opposite, see ScriptValuesShowAndCancelKeepsTheSettings.
    EXPECT_FALSE(dialog->groupBoxAdvanced->isChecked());
    EXPECT_FALSE(dialog->frameAdvanced->isVisible());
    Click(QDialogButtonBox::Ok);
    // Showing a default is not storing it: OK writes no key for a control left at its default, so
    // the text stays empty.
    EXPECT_EQ(SemihostSettings::ToText(), QString());
    EXPECT_FALSE(dialog->isVisible());
}

// A row changes one combo box and expects exactly its key, or no text at all for index 0. The
// stored value isn't always the index: the file permissions store index 2 as 0 and index 1 as 1,
// while ModeSVC, ModeBKPT and ModeBP store the index itself.
TEST_F(Dialog, ControlsToSettingsTable) {
    struct Case {
        QComboBox* CSemihostSettingsDialog::*combo;
        int index;
        const char* text;
    } cases[] = {
        {&CSemihostSettingsDialog::comboBoxAllowFileRemove, 2, "AllowRemove=0"},
        {&CSemihostSettingsDialog::comboBoxAllowFileRemove, 1, "AllowRemove=1"},
        {&CSemihostSettingsDialog::comboBoxAllowFileRemove, 0, ""},
        {&CSemihostSettingsDialog::comboBoxAllowFileRead, 2, "AllowOpenRead=0"},
        {&CSemihostSettingsDialog::comboBoxModeSVC, 2, "ModeSVC=2"},
        {&CSemihostSettingsDialog::comboBoxModeBKPT, 1, "ModeBKPT=1"},
        {&CSemihostSettingsDialog::comboBoxModeBP, 1, "ModeBP=1"},
        {&CSemihostSettingsDialog::comboBoxInputMode, 1, "InputViaTerminal=1"},
    };
    for (const Case& c : cases) {
        // Cleared before Show() loads the controls. Otherwise the choice of the row before would
        // be loaded again, and the ModeBKPT row, for example, would give ModeSVC=2 as well.
        SemihostSettings::Clear();
        Show();
        (dialog->*c.combo)->setCurrentIndex(c.index);
        Click(QDialogButtonBox::Ok);
        EXPECT_EQ(SemihostSettings::ToText(), QString::fromUtf8(c.text)) << c.text;
    }
}

// The typed text is read as a number with its base taken from the prefix, then stored in the
// settings' own form: 100 is decimal and becomes 0x64, 010 is octal and becomes 8, and zz, which
// is no number, becomes 0. Small values such as 7 and 8 are stored without a prefix.
TEST_F(Dialog, NumbersTypedIntoTheAdvancedGroup) {
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {{"100", "0x64"}, {"0x10", "0x10"}, {"7", "7"}, {"010", "8"}, {"zz", "0"}};
    for (const Case& c : cases) {
        SemihostSettings::Clear();
        Show();
        dialog->groupBoxAdvanced->setChecked(true);
        dialog->lineEditBKPTNumber->setText(QString::fromUtf8(c.typed));
        Click(QDialogButtonBox::Ok);
        EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("BKPTNumber=") + c.stored) << c.typed;
    }
}

TEST_F(Dialog, ScriptValuesShowAndCancelKeepsTheSettings) {
    SemihostSettings::Parse(QStringLiteral("BPAddress=0x20000400,AllowOpenRead=2,TargetCmdLine=a b,ModeBKPT=7"));
    Show();
    EXPECT_TRUE(dialog->groupBoxAdvanced->isChecked());
    EXPECT_TRUE(dialog->frameAdvanced->isVisible());
    EXPECT_EQ(dialog->lineEditBPAddr->text(), QStringLiteral("0x20000400"));
    EXPECT_EQ(dialog->comboBoxAllowFileRead->currentText(), QStringLiteral("No"));  // 2 shows as refused
    EXPECT_EQ(dialog->comboBoxModeBKPT->currentIndex(), -1);                         // beyond the items
    // One edit adds a key and the next empties a field that has a value, so Cancel is tested
    // against both kinds of change.
    dialog->comboBoxAllowFileWrite->setCurrentIndex(1);
    dialog->lineEditBPAddr->clear();
    Click(QDialogButtonBox::Cancel);
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("BPAddress=0x20000400,AllowOpenRead=2,TargetCmdLine=a b,ModeBKPT=7"));
    // Showing the same dialog again reloads it from the settings, so the edits dropped by Cancel
    // must not linger in the widgets.
    Show();
    EXPECT_EQ(dialog->comboBoxAllowFileWrite->currentText(), QStringLiteral("Ask"));
    EXPECT_EQ(dialog->lineEditBPAddr->text(), QStringLiteral("0x20000400"));
    // OK keeps the keys the dialog has no control for.
    Click(QDialogButtonBox::Ok);
    EXPECT_TRUE(SemihostSettings::ToText().contains(QStringLiteral("TargetCmdLine=a b")));
}

// SemihostBkptLabel depends on the family number alone, so the dialog is never shown here.
// Families 0 and 2 get the label that names both instructions.
TEST_F(Dialog, BkptLabelByCoreFamily) {
    struct Case {
        int family;
        const char* label;
    } cases[] = {{19, "Semihosting on EBREAK"}, {14, "Semihosting on BKPT"}, {3, "Semihosting on BKPT"},
                 {20, "Semihosting on BKPT"},   {0, "Semihosting on BKPT/EBREAK"}, {2, "Semihosting on BKPT/EBREAK"}};
    for (const Case& c : cases) EXPECT_EQ(SemihostBkptLabel(c.family), QString::fromUtf8(c.label)) << c.family;
}

TEST_F(Dialog, SaveToProjectWritesTheLineThatReadsBack) {
    kelvo::test::TempDir dir;
    const QString path = QString::fromStdString((dir / "p.kelvoproj").string());
    kelvo::test::WriteFile(dir / "p.kelvoproj", "void OnProjectLoad (void) {\n}\n");
    ASSERT_EQ(LoadProjectScriptFile(path), 0);
    g_ProjectScriptPath = path;
    // The quotes make the escaping matter: written as they are, the first one would end the string
    // argument in the project script too early.
    SemihostSettings::Parse(QStringLiteral("TargetCmdLine=prog \"quoted\" arg"));
    Show();
    dialog->comboBoxInputMode->setCurrentIndex(1);
    dialog->comboBoxAllowFileWrite->setCurrentIndex(1);
    Click(QDialogButtonBox::Save);
    // Taken after the click, so it holds what Save put into the settings: the parsed key stays in
    // front and the two changed controls follow it.
    const QString expected = SemihostSettings::ToText();
    EXPECT_EQ(expected, QStringLiteral("TargetCmdLine=prog \"quoted\" arg,AllowOpenWrite=1,InputViaTerminal=1"));
    const QString text = QString::fromStdString(kelvo::test::ReadFile(dir / "p.kelvoproj"));
    // The capture accepts a backslash together with the character after it, so an escaped quote
    // inside the argument doesn't end the match.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Project\\.ConfigSemihosting \\(\"((?:[^\"\\\\]|\\\\.)*)\"\\);")).match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    QString read = m.captured(1);
    read.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    EXPECT_EQ(read, expected);
    EXPECT_EQ(text.count(QStringLiteral("Project.ConfigSemihosting")), 1);
}

}  // namespace
