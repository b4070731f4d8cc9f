// The disassembly export dialog on demofirm: the settings record it gives back
// for each entity text and format, the range and path validation that enables
// OK, the format switch that changes the file name and locks the entity, one
// item per function, and the remembered format.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "arm_binutils.h"
#include "disassembly_export_dialog.h"
#include "elfw_open.h"
#include "elfw_sym_queries.h"
#include "kelvo_test_support.h"
#include "settings_store.h"

namespace {

// Drives the export dialog through its child widgets and its settings record, against a real ELF
// file. The fixture opens that file and then builds the dialog, which fills its function list from
// it. Tests put a record in with SetSettings, or operate widgets found by object name, and compare
// what GetSettings, Validate and the widgets show afterwards. The open ELF file and the stored
// settings are shared by the process, so both are set up anew for each test and the dialog goes
// away before the file is closed.
class DisassemblyExportDialog : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        // Sends the standard paths to test locations, so the user's own settings are not touched.
        QStandardPaths::setTestModeEnabled(true);
        // Has to come before the dialog is built: a new dialog starts with the remembered format,
        // and one of the tests stores one.
        CSettingsGroup::ClearMap();
        // 0 means success. The functions offered by the dialog come from this file, so it must be
        // open first.
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0);
        dialog = std::make_unique<CDisassemblyExportDialog>();
    }
    void TearDown() override {
        // The dialog may hold symbol handles of the open file, so it is destroyed first. This also
        // runs if SetUp stopped early, and resetting an empty pointer does nothing.
        dialog.reset();
        ELFW_Close();
    }
    template <typename T>
    T* Child(const char* name) {
        // Gives null if no child has both this object name and this type. The callers dereference
        // the result at once, so a renamed widget has to be renamed here too.
        return dialog->findChild<T*>(QLatin1String(name));
    }
    bool OkEnabled() { return Child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled(); }
    std::unique_ptr<CDisassemblyExportDialog> dialog;
};

TEST_F(DisassemblyExportDialog, EntityTextsGiveTheirSettings) {
    // The address comes from the nm tool and not from the ELF library the dialog uses, so the two
    // check each other. ~0 means that the symbol was not found.
    const uint64_t main = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, "main");
    ASSERT_NE(main, ~0ull);
    // After a dash stands the end address, after a comma the length, in hexadecimal or decimal:
    // 0x8000000,256 ends at 0x8000000 + 256 = 0x8000100. All three spellings come back as one form
    // with eight digits.
    const struct {
        const char* text;
        uint32_t flags;
        uint32_t entity;
        // Compared for the range rows only; the zeros in the other rows are placeholders.
        uint64_t start, end;
        const char* back;  // the entity text GetSettings writes (a function: its scoped name)
    } cases[] = {
        {"", DASM_EXPORT_CSV, DASM_ENTITY_PROGRAM, 0, 0, "whole program"},
        {"whole program", DASM_EXPORT_CSV, DASM_ENTITY_PROGRAM, 0, 0, "whole program"},
        {"0x8000000-0x8000100", DASM_EXPORT_CSV, DASM_ENTITY_RANGE, 0x8000000, 0x8000100, "0x08000000-0x08000100"},
        {"0x8000000,0x100", DASM_EXPORT_CSV, DASM_ENTITY_RANGE, 0x8000000, 0x8000100, "0x08000000-0x08000100"},
        {"0x8000000,256", DASM_EXPORT_CSV, DASM_ENTITY_RANGE, 0x8000000, 0x8000100, "0x08000000-0x08000100"},
        {"main", DASM_EXPORT_CSV, DASM_ENTITY_FUNCTION, 0, 0, nullptr},
        // Assembler source always covers the whole program.
        {"main", 0, DASM_ENTITY_PROGRAM, 0, 0, "whole program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DASM_EXPORT_SETTINGS in;
        in.EntityText = QString::fromLatin1(c.text);
        // The extra flag is set in every row, to show that it survives next to either format.
        in.Flags = c.flags | DASM_EXPORT_REMOVE_TRAILING_NOPS;
        in.FilePath = QStringLiteral("/tmp/out.csv");
        // One dialog serves all rows, so each call must fully replace the entity left by the row
        // before.
        dialog->SetSettings(in);
        const DASM_EXPORT_SETTINGS out = dialog->GetSettings();
        EXPECT_EQ(out.Entity, c.entity);
        if (c.back) EXPECT_EQ(out.EntityText.toStdString(), c.back);
        EXPECT_EQ(out.Flags, c.flags | DASM_EXPORT_REMOVE_TRAILING_NOPS);
        EXPECT_EQ(out.FilePath, QStringLiteral("/tmp/out.csv"));
        if (c.entity == DASM_ENTITY_RANGE) {
            EXPECT_EQ(out.StartAddr, c.start);
            EXPECT_EQ(out.EndAddr, c.end);
        }
        if (c.entity == DASM_ENTITY_FUNCTION) {
            // Stops before the handle is used if the name was not resolved to a function.
            ASSERT_NE(out.hFunc, ELF_SYM_HANDLE{0});
            EXPECT_EQ(ELFW_GetSymAddr(out.hFunc, 0), main);
            EXPECT_EQ(out.EntityText, ELFW_GetSymFullName(out.hFunc, 0));
            // The text it writes names the same function again.
            dialog->SetSettings(out);
            EXPECT_EQ(dialog->GetSettings().hFunc, out.hFunc) << out.EntityText.toStdString();
        }
    }
}

TEST_F(DisassemblyExportDialog, OkFollowsTheRangeAndThePath) {
    DASM_EXPORT_SETTINGS in;
    in.EntityText = QStringLiteral("0x8000000-0x8000100");
    in.FilePath = QString();  // an empty path goes to a new virtual file
    dialog->SetSettings(in);
    EXPECT_TRUE(dialog->Validate());
    const struct {
        const char* start;
        const char* end;
        bool ok;
        // The EndAddr that GetSettings gives, also for a range that is refused. For start
        // 0x8000100 and end 0x8000000 it is 0x8000100, so the range is empty and not negative.
        uint64_t endBack;
    } cases[] = {
        {"0x8000000", "0x8000100", true, 0x8000100},
        {"0x8000100", "0x8000100", false, 0x8000100},  // empty
        {"0x8000100", "0x8000000", false, 0x8000100},  // end below start: EndAddr is the start
        {"0x80zz", "0x8000100", false, 0},             // not hexadecimal: both 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + std::string("-") + c.end);
        Child<QLineEdit>("editBoxStartAddr")->setText(QLatin1String(c.start));
        Child<QLineEdit>("editBoxEndAddr")->setText(QLatin1String(c.end));
        EXPECT_EQ(dialog->Validate(), c.ok);
        // The button has to agree with the return value in each row; rows two to four follow a
        // valid one, so it must also be switched off again.
        EXPECT_EQ(OkEnabled(), c.ok);
        EXPECT_EQ(dialog->GetSettings().EndAddr, c.endBack);
    }
}

TEST_F(DisassemblyExportDialog, AssemblySourceLocksTheEntityAndRenamesTheFile) {
    DASM_EXPORT_SETTINGS in;
    in.EntityText = QStringLiteral("main");
    in.FilePath = QStringLiteral("C:/csv/out.csv");
    dialog->SetSettings(in);
    Child<QRadioButton>("radioButtonText")->click();
    // Both the folder and the extension follow the format: /csv/ becomes /asm/ and .csv becomes
    // .asm.
    EXPECT_EQ(Child<QLineEdit>("editBoxFile")->text(), QStringLiteral("C:/asm/out.asm"));
    // The function main was chosen before; the switch moves the choice to the whole program and
    // disables the group, so it cannot be changed in this format.
    EXPECT_TRUE(Child<QRadioButton>("radioButtonAllFunctions")->isChecked());
    EXPECT_FALSE(Child<QWidget>("groupBoxEntity")->isEnabled());
    EXPECT_EQ(dialog->GetSettings().Flags & DASM_EXPORT_CSV, 0u);
    EXPECT_TRUE(dialog->GetDefaultFileName().endsWith(QLatin1String(".asm")));
    // Switching back undoes the renaming and unlocks the group.
    Child<QRadioButton>("radioButtonCSV")->click();
    EXPECT_EQ(Child<QLineEdit>("editBoxFile")->text(), QStringLiteral("C:/csv/out.csv"));
    EXPECT_TRUE(Child<QWidget>("groupBoxEntity")->isEnabled());
    EXPECT_TRUE(dialog->GetDefaultFileName().startsWith(QLatin1String("Kelvo_Disassembly_")));
}

TEST_F(DisassemblyExportDialog, EveryFunctionHasOneItemAndTheFormatIsRemembered) {
    auto* combo = Child<QComboBox>("comboBoxFunction");
    QStringList names;
    for (int i = 0; i < combo->count(); ++i) names << combo->itemText(i);
    EXPECT_TRUE(names.contains(QStringLiteral("main")));
    EXPECT_TRUE(names.contains(QStringLiteral("_CalcPrimes"))) << names.join(QLatin1Char(' ')).toStdString();
    QStringList sorted = names;
    // A stable sort leaves names that differ only in case as the dialog listed them, so the
    // comparison does not demand an order between those.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
    // An accepted dialog remembers its format; the next one starts with it.
    Child<QRadioButton>("radioButtonText")->setEnabled(true);
    Child<QRadioButton>("radioButtonText")->click();
    QTemporaryDir dir;
    // A path in a temporary folder that is removed with dir at the end of the test.
    Child<QLineEdit>("editBoxFile")->setText(dir.filePath(QStringLiteral("out.asm")));
    dialog->accept();
    // Destroyed before the next dialog is built, so the format can reach that one only through the
    // stored settings.
    dialog.reset();
    CDisassemblyExportDialog next;
    EXPECT_TRUE(next.findChild<QRadioButton*>(QStringLiteral("radioButtonText"))->isChecked());
}

}  // namespace
