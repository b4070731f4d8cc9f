// The snapshot dialog offscreen: save flags from the check boxes, Select All, the
// description of a saved file in load mode, and the user-file lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include "qt_test_app.h"
#include "kelvo_test_support.h"
#include "snapshot.h"
#include "snapshot_dialog.h"

namespace {

class SnapshotDialogTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The dialogs keep their flags between
    // instances, so settings are sent to a temporary folder instead of the user's own. The folder
    // object is static because it must outlive this function: its destructor deletes the folder.
    static void SetUpTestSuite() {
        EnsureQtApplication<QApplication>("snapshot_dialog_test");
        static QTemporaryDir settings;
        // Format and path have to be set before a QSettings object is created, since setPath does
        // not affect existing ones.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        QCoreApplication::setOrganizationName(QStringLiteral("KelvoDialogTest"));
    }
};

TEST_F(SnapshotDialogTest, FlagsAndSelectAll) {
    CSnapshotDialog dialog;
    dialog.SetMode(true);
    // The flags name what is left out, so 0 means that every part is saved. This start value also
    // relies on no other test leaving a cleared box in the stored settings.
    EXPECT_EQ(dialog.GetFlags(), 0u);
    EXPECT_EQ(dialog.selectAll->checkState(), Qt::Checked);
    dialog.partBoxes[2]->setChecked(false);  // Trace
    dialog.partBoxes[6]->setChecked(false);  // Console Log
    EXPECT_EQ(dialog.GetFlags(), SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_CONSOLE);
    EXPECT_EQ(dialog.selectAll->checkState(), Qt::PartiallyChecked);
    dialog.selectAll->click();  // from partial: everything off
    // Seven bits, one for each part left out.
    EXPECT_EQ(dialog.GetFlags(), 0x7Fu);
    EXPECT_EQ(dialog.selectAll->checkState(), Qt::Unchecked);
    dialog.selectAll->click();
    EXPECT_EQ(dialog.GetFlags(), 0u);
}

TEST_F(SnapshotDialogTest, FlagsPersistAcrossDialogs) {
    {
        // The inner scope destroys this dialog before the next one is built, so the second can
        // only know the cleared box from the stored settings.
        CSnapshotDialog dialog;
        dialog.partBoxes[3]->setChecked(false);
    }
    CSnapshotDialog again;
    EXPECT_EQ(again.GetFlags(), SNAP_SAVE_NO_POWER);
    // Puts the stored flags back to 0 for tests that run later in the same process.
    again.partBoxes[3]->setChecked(true);
}

TEST_F(SnapshotDialogTest, LoadModeShowsTheDescription) {
    kelvo::test::TempDir dir;
    const QString path = QString::fromStdString((dir / "d.hsnap").string());
    // With no application callbacks at all, a save that leaves out the optional parts still
    // succeeds and gives the dialog a file to describe.
    g_SnapshotAppApi = {};
    ASSERT_EQ(SNAP_Save(path.toUtf8().constData(), 0x7F), 0);
    CSnapshotDialog dialog;
    dialog.SetMode(false);
    dialog.SetFilePath(path);
    EXPECT_TRUE(dialog.labelProperty->text().startsWith(QStringLiteral("Producer:")));
    EXPECT_TRUE(dialog.labelValue->text().startsWith(QStringLiteral("Kelvo V")));
    EXPECT_TRUE(dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled());
    // Follows a valid file on purpose: the description must be replaced and the OK button disabled
    // again.
    dialog.SetFilePath(path + QStringLiteral(".missing"));
    EXPECT_EQ(dialog.labelProperty->text(), QStringLiteral("not a valid snapshot file"));
    EXPECT_FALSE(dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

TEST_F(SnapshotDialogTest, UserFileLines) {
    CSnapshotDialog dialog;
    dialog.regions = {{QStringLiteral("RAM"), 0x20000000, 0x10000}};
    dialog.registers = {QStringLiteral("R0"), QStringLiteral("PC")};
    dialog.regionsSavedToProject = dialog.registersSavedToProject = true;
    const QString text = dialog.GetUserConfigStr();
    EXPECT_EQ(text, QStringLiteral("SnapshotMemoryRegion=\"RAM\", Address=0x20000000, Size=0x10000\n"
                                   "SnapshotRegister=\"R0\"\nSnapshotRegister=\"PC\""));
    CSnapshotDialog reader;
    // Adds three lines that must not reach the lists: an address that is not a number, a second R0
    // and a register line without a value.
    reader.ConfigureUser(text.split(QLatin1Char('\n')) + QStringList{QStringLiteral("SnapshotMemoryRegion=\"X\", Address=zz, Size=4"),
                                                                     QStringLiteral("SnapshotRegister=\"R0\""),
                                                                     QStringLiteral("SnapshotRegister")});
    ASSERT_EQ(reader.regions.size(), 1);
    EXPECT_EQ(reader.regions[0].name, QStringLiteral("RAM"));
    EXPECT_EQ(reader.regions[0].start, 0x20000000u);
    EXPECT_EQ(reader.regions[0].size, 0x10000u);
    EXPECT_EQ(reader.registers, QStringList({"R0", "PC"}));
    // Lines not saved from the dialog are written back as they were read.
    EXPECT_TRUE(reader.GetUserConfigStr().contains(QStringLiteral("Address=zz")));
}

}  // namespace
