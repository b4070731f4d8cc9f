// The settings dialogs opened from the main window's Tools menu: the system
// variables dialog lists the project's system settings, an edit runs through
// the editor's command, Close puts the opening values back and leaves the
// project file alone, and "Save to Project" writes the edited value into it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStandardPaths>

#include <functional>

#include "kelvo_test_support.h"
#include "main_window.h"
#include "modal_dialog_driver.h"
#include "project.h"
#include "sysvar.h"
#include "sysvars_dialog.h"
#include "sysvars_editor.h"

namespace {

using namespace kelvo::test;

constexpr int VAR_ELF_LOW_ADDR_ID = 49;

class SettingsDialogsApp : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        setenv("HOME", dir_.path().c_str(), 1);
        window_ = CMainWindow::GetInstance();
        project_ = (dir_.path() / "settings.hdebug").string();
        ASSERT_EQ(CProject::Instance()->SaveAs(QString::fromStdString(project_)), 0);
    }
    void TearDown() override { CMainWindow::DeleteInstance(); }
    template <typename Dialog>
    void WithDialog(const char* action, const std::function<void(Dialog*)>& drive) {
        EXPECT_TRUE(DriveModalDialog<Dialog>(window_->findChild<QAction*>(action), drive)) << action;
    }
    int Row(CSysVarsEditor* table, int id) {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->RowToVarId(row) == id) return row;
        return -1;
    }
    CMainWindow* window_ = nullptr;
    TempDir dir_;
    std::string project_;
};

TEST_F(SettingsDialogsApp, SystemVariablesListedEditedRestoredAndSaved) {
    const QList<int> expected = {0, 2, 3, 4, 11, 16, 22, 40, 43, 44, 45, 46, 47, 48, 49};
    const std::string before = ReadFile(project_);
    const uint64_t original = SYSVAR_GetValueU64(VAR_ELF_LOW_ADDR_ID);
    for (int run = 0; run < 2; ++run) {  // also when opened a second time
        WithDialog<CSysVarsDialog>("actionToolsSysVars", [&](CSysVarsDialog* d) {
            QList<int> shown;
            for (int row = 0; row < d->tableWidget->rowCount(); ++row) shown << d->tableWidget->RowToVarId(row);
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(shown, expected);
            const int row = Row(d->tableWidget, VAR_ELF_LOW_ADDR_ID);
            d->tableWidget->item(row, CSysVarsEditor::ColValue)->setText("0x2000");
            EXPECT_EQ(SYSVAR_GetValueU64(VAR_ELF_LOW_ADDR_ID), 0x2000u) << "an edit applies through its command";
            d->buttonBox->button(QDialogButtonBox::Close)->click();
        });
        EXPECT_EQ(SYSVAR_GetValueU64(VAR_ELF_LOW_ADDR_ID), original) << "Close puts the opening value back";
        EXPECT_EQ(ReadFile(project_), before);
    }
    WithDialog<CSysVarsDialog>("actionToolsSysVars", [&](CSysVarsDialog* d) {
        d->tableWidget->item(Row(d->tableWidget, VAR_ELF_LOW_ADDR_ID), CSysVarsEditor::ColValue)->setText("0x2000");
        d->buttonBox->button(QDialogButtonBox::Save)->click();
    });
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_ELF_LOW_ADDR_ID), 0x2000u);
    const std::string after = ReadFile(project_);
    EXPECT_NE(after.find("Edit.SysVar (VAR_ELF_LOW_ADDR, 0x00002000);"), std::string::npos) << after;
}

}  // namespace
