// The target exception dialog and the main window's decision to show it after
// a halt or step: the dialog's texts and how it shows a record (title, text and
// register fields cut where they end, the registers under their groups), and
// the record from a real plug-in library reaching it unless the preference or
// the dialog's box silences it, until the next reset.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstring>
#include <functional>

#include "core_plugin.h"
#include "device_events.h"
#include "main_window_fixture.h"
#include "native_plugin_gate.h"
#include "sysvar.h"
#include "target_exception_dialog.h"
#include "tree_view.h"

namespace {

// The record is zeroed before it is filled, and snprintf cuts each string to its field and always
// ends it with a NUL. A field full to its last byte therefore cannot come from here, so the case
// that needs one overwrites the arrays afterwards. Passing the strings through "%s" keeps a
// percent sign in them literal.
TargetExceptionRecord MakeRecord(const char* title, const char* text, const char* registers) {
    TargetExceptionRecord r{};
    r.present = 1;
    std::snprintf(r.title, sizeof r.title, "%s", title);
    std::snprintf(r.text, sizeof r.text, "%s", text);
    std::snprintf(r.registers, sizeof r.registers, "%s", registers);
    return r;
}

// The tree's rows as "name" lines, children indented, with whether each is expanded.
QStringList TreeRows(QTreeView* tree, const QModelIndex& parent = {}, const QString& indent = {}) {
    QStringList rows;
    const QAbstractItemModel* model = tree->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // A row that has children but is collapsed gets a trailing "+", while a leaf never does.
        // No expected list in these tests holds a "+", so comparing rows also checks that the
        // groups are expanded: a collapsed SCB would read "SCB+" and fail.
        rows << indent + index.data().toString() + (model->rowCount(index) && !tree->isExpanded(index) ? "+" : "");
        // Children are listed even under a collapsed row, each level two spaces deeper, so a
        // register under its group reads "  CFSR".
        rows << TreeRows(tree, index, indent + "  ");
    }
    return rows;
}

// Zero lets the dialog appear and 1 keeps it away. The result of the write is dropped, so a failed
// write shows up only through the checks that follow.
void SetPreference(uint64_t value) {
    SYSVAR_SetValue(SYSVAR_GetById(PREF_DISABLE_TARGET_EXCEPTION_DLG), value, false);
}

using TargetExceptionDialogTest = MainWindowTest;

TEST_F(TargetExceptionDialogTest, FormTexts) {
    CTargetExceptionDialog* dialog = CTargetExceptionDialog::Instance();
    EXPECT_EQ(CTargetExceptionDialog::Instance(), dialog) << "one per process";
    EXPECT_EQ(dialog->parentWidget(), window);
    EXPECT_EQ(dialog->objectName(), "TargetExceptionDialog");
    EXPECT_EQ(dialog->windowTitle(), "Target Exception");
    EXPECT_EQ(dialog->size(), QSize(800, 600));
    EXPECT_EQ(dialog->labelExceptionRegs->text(), "Exception Registers:");
    EXPECT_EQ(dialog->checkBoxDoNotShowAgain->text(), "Do not show again for this session");
    EXPECT_FALSE(dialog->checkBoxDoNotShowAgain->isChecked());
    ASSERT_EQ(dialog->buttonBox->buttons().size(), 1);
    EXPECT_EQ(dialog->buttonBox->standardButton(dialog->buttonBox->buttons()[0]), QDialogButtonBox::Ok);
    EXPECT_TRUE(dialog->textEdit->isReadOnly());
    EXPECT_FALSE(dialog->textEdit->isUndoRedoEnabled());
    EXPECT_EQ(dialog->textEdit->document()->documentMargin(), 8);
}

// One dialog takes all the records in turn, so each ShowException must replace what the last one
// left. The Latin-1 case has no registers and follows one with two rows, so its empty list also
// proves that the tree is cleared.
TEST_F(TargetExceptionDialogTest, ShowsARecord) {
    CTargetExceptionDialog* dialog = CTargetExceptionDialog::Instance();
    struct Case {
        const char* name;
        TargetExceptionRecord record;
        QString title, text;
        QStringList rows;
    };
    // MakeRecord supplies the present flag; the three text fields are then filled over their whole
    // size, terminator included. The dialog has to stop at each field's end by its size, which
    // gives the expected lengths of 100, 2048 and 1024 characters.
    TargetExceptionRecord unterminated = MakeRecord("", "", "");
    std::memset(unterminated.title, 'T', sizeof unterminated.title);
    std::memset(unterminated.text, 'x', sizeof unterminated.text);
    std::memset(unterminated.registers, 'R', sizeof unterminated.registers);
    // Register paths are split at commas, and the part before the dot names the group.
    // "SCB.CFSR,SCB.BFAR,Core.PC" gives SCB with two children, then Core with one, in order of
    // first appearance. A path without a dot becomes a top-level row, and empty parts vanish, so
    // ",CFSR,,HFSR," leaves two rows. An empty title falls back to "Target Exception". The byte
    // \xb5 must come out as the micro sign, which it would not if the text were read as UTF-8.
    const Case cases[] = {
        {"named fault, two registers of one group and one of another",
         MakeRecord("BusFault", "Precise data bus error.\nFault address: 0x60000000", "SCB.CFSR,SCB.BFAR,Core.PC"),
         "BusFault", "Precise data bus error.\nFault address: 0x60000000",
         {"SCB", "  CFSR", "  BFAR", "Core", "  PC"}},
        {"empty title, paths without a group, empty parts",
         MakeRecord("", "Division by zero", ",CFSR,,HFSR,"), "Target Exception", "Division by zero", {"CFSR", "HFSR"}},
        {"Latin-1 text", MakeRecord("Fehler", "Zugriff verweigert \xb5s", ""), "Fehler",
         QString::fromUtf8("Zugriff verweigert \u00b5s"), {}},
        {"fields filled to their end without a NUL", unterminated, QString(100, 'T'), QString(2048, 'x'),
         {QString(1024, 'R')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog->ShowException(&c.record);
        EXPECT_EQ(dialog->windowTitle(), c.title);
        EXPECT_EQ(dialog->textEdit->toPlainText(), c.text);
        EXPECT_EQ(TreeRows(dialog->RegisterTree()), c.rows);
    }
}

// Ok only hides the dialog: the same object stays reachable through Existing() with its title and
// its ticked box. The tick has to outlive the closing, because later halts consult it.
TEST_F(TargetExceptionDialogTest, OkHidesAndKeepsTheBox) {
    CTargetExceptionDialog* dialog = CTargetExceptionDialog::Instance();
    const TargetExceptionRecord r = MakeRecord("UsageFault", "Division by zero", "CFSR");
    dialog->show();
    dialog->ShowException(&r);
    dialog->checkBoxDoNotShowAgain->setChecked(true);
    dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(CTargetExceptionDialog::Existing(), dialog);
    EXPECT_TRUE(dialog->checkBoxDoNotShowAgain->isChecked());
    EXPECT_EQ(dialog->windowTitle(), "UsageFault");
}

// The slot with the stand-in plug-in built to report one fixed exception, and
// with the RISC-V stand-in, which offers no description.
class TargetExceptionSlotTest : public MainWindowTest {
protected:
    // The base fixture runs first, and both plug-in folders are registered before a test calls
    // Load. The preference is put back to 0 here and in TearDown, so a value set by one test does
    // not silence the dialog in another.
    void SetUp() override {
        MainWindowTest::SetUp();
        NativePlugin_AddTrustedFolder(KELVO_TEST_PLUGIN_DIR);
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        SetPreference(0);
    }
    void TearDown() override {
        // Teardown goes in reverse: the plug-in is released before its folders are dropped, and
        // the base fixture comes last.
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SetPreference(0);
        MainWindowTest::TearDown();
    }
    void Load(const char* path, uint32_t core) {
        CORE_INIT_RECORD r{};
        r.coreId = core;
        std::snprintf(r.pluginPath, sizeof r.pluginPath, "%s", path);
        // A failed ASSERT in a helper marks the test as failed but returns only from the helper,
        // so the calling test still runs on.
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
    }
    void LoadFixedException() { Load(KELVO_TEST_PLUGIN_DIR "/libcoresupport_test_exception.so", 0x0E0000FF); }
    bool Shown() const {
        // Existing() is asked rather than Instance(), so that the query does not itself create a
        // dialog. No dialog counts as not shown.
        CTargetExceptionDialog* d = CTargetExceptionDialog::Existing();
        return d && d->isVisible();
    }
};

// The halt and the step notifications both end in the slot.
TEST_F(TargetExceptionSlotTest, HaltOrStepShowsThePluginsRecord) {
    LoadFixedException();
    CDeviceEventListener* listener = window;
    const std::pair<const char*, std::function<void()>> stops[] = {
        {"halt", [&] { listener->OnDeviceHaltDone(0x100, HALT_REASONS(2)); }},
        {"step", [&] { listener->OnDeviceStepped(0x102); }},
    };
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        // The dialog of the previous round is deleted, so the step has to bring up its own and
        // cannot pass on the one the halt left visible.
        if (CTargetExceptionDialog* d = CTargetExceptionDialog::Existing()) delete d;
        stop();
        ASSERT_TRUE(Shown());
        CTargetExceptionDialog* dialog = CTargetExceptionDialog::Existing();
        EXPECT_EQ(dialog->windowTitle(), "BusFault");
        EXPECT_EQ(dialog->textEdit->toPlainText(), "Precise data bus error at 0x60000000.");
        EXPECT_EQ(TreeRows(dialog->RegisterTree()), QStringList({"SCB", "  CFSR", "  BFAR"}));
        EXPECT_FALSE(dialog->isModal());
    }
}

TEST_F(TargetExceptionSlotTest, SilencedOrNothingToShow) {
    struct Case {
        const char* name;
        bool fixedPlugin;  ///< else the RISC-V stand-in
        uint64_t preference;
        bool boxTicked;
    };
    // The first two cases show that the preference is enough whatever the box says, the third that
    // the box is enough with the preference at 0. In the fourth neither is set, so only the lack
    // of a description keeps the dialog away.
    const Case cases[] = {
        {"preference set, box clear", true, 1, false},
        {"preference set, box ticked", true, 1, true},
        {"box ticked", true, 0, true},
        {"plug-in without the operation", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fixedPlugin)
            LoadFixedException();
        else
            Load(KELVO_CORE_PLUGIN_DIR "/libcoresupport_riscv.so", 0x13FFFFFF);
        // Instance() makes sure there is a box to set, and hiding the dialog first means that a
        // visible one afterwards can only come from the call under test.
        CTargetExceptionDialog* dialog = CTargetExceptionDialog::Instance();
        dialog->hide();
        SetPreference(c.preference);
        dialog->checkBoxDoNotShowAgain->setChecked(c.boxTicked);
        window->ShowTargetExceptionDialogIfRequired();
        EXPECT_FALSE(Shown());
        // Unloading in each round lets the next one load its own library, and after the last round
        // it leaves no plug-in for the check below the loop.
        CORE_DeinitPlugin();
    }
    // No plug-in loaded at all.
    SetPreference(0);
    CTargetExceptionDialog::Instance()->checkBoxDoNotShowAgain->setChecked(false);
    window->ShowTargetExceptionDialogIfRequired();
    EXPECT_FALSE(Shown());
}

TEST_F(TargetExceptionSlotTest, ResetUnticksTheBox) {
    LoadFixedException();
    window->ShowTargetExceptionDialogIfRequired();
    CTargetExceptionDialog* dialog = CTargetExceptionDialog::Existing();
    ASSERT_NE(dialog, nullptr);
    dialog->checkBoxDoNotShowAgain->setChecked(true);
    // Ok has to close the dialog here, or Shown() would still be true from the first call and say
    // nothing about the second.
    dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    window->ShowTargetExceptionDialogIfRequired();
    EXPECT_FALSE(Shown()) << "silenced for the session";
    // The reset notification is what clears the box; the preference stays at 0 throughout, so the
    // box alone accounts for both the silence before and the dialog after.
    static_cast<CDeviceEventListener*>(window)->OnDeviceResetDone(0, RESET_MODES(0));
    EXPECT_FALSE(dialog->checkBoxDoNotShowAgain->isChecked());
    window->ShowTargetExceptionDialogIfRequired();
    EXPECT_TRUE(Shown()) << "shown again after the reset";
}

}  // namespace
