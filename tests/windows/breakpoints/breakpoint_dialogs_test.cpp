// The breakpoint, data-breakpoint and tracepoint dialogs offscreen on demofirm:
// what each shows for a record, the record it gives back, OK's live checks,
// the remembered inputs; and the task filter the breakpoint window installs
// over the RTOS window's list.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include "bp_locations.h"
#include "breakpoint_dialog.h"
#include "breakpoint_window.h"
#include "demofirm_lines.h"
#include "elfw_func_lookup.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "enum_names.h"
#include "kelvo_test_support.h"
#include "point_entries.h"
#include "rtos_window.h"
#include "settings_store.h"
#include "tracepoint_dialog.h"
#include "watchpoint_dialog.h"

namespace kelvo::test {
namespace {

// Every test starts with demofirm open and both dialogs' remembered inputs deleted. The tests
// therefore see default widget states in any order, and a value saved by one test cannot decide
// the outcome of another.
class BreakpointDialogs : public testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(DEMOFIRM_O0_ELF));
        // Moves QStandardPaths to its test locations before the settings are touched below, so
        // paths resolved through it stay apart from the user's own.
        QStandardPaths::setTestModeEnabled(true);
        InitEnumRegistry();
        ELFW_RegisterServices();
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(DEMOFIRM_O0_ELF)), 0);
        CSettingsGroup({QStringLiteral("AppData")}).Remove(QStringLiteral("DataBreakpointDialog"));
        CSettingsGroup({QStringLiteral("AppData")}).Remove(QStringLiteral("BreakpointDialog"));
        // As the user names it; the file entry whose line has code.
        file_ = BpParseSrcLocText(QStringLiteral("demofirm.c:%1").arg(LineOf("NumPrimes++;"))).file;
    }
    void TearDown() override { ELFW_Close(); }
    template <typename T>
    static T* Child(QWidget* dialog, const char* name) {
        // The lookup goes by Qt object name, so renaming a widget in a dialog breaks these tests
        // here, with the missing name in the message. It is an EXPECT because gtest's ASSERT
        // macros cannot be used in a function that returns a value.
        T* w = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    uint32_t file_ = 0;
};

TEST(TaskFilterText, ParenthesizedPartsAndNoneAreDropped) {
    const struct {
        const char* typed;
        const char* name;
    } rows[] = {
        {"Idle (0x00000002)", "Idle"},     {"none", ""},          {"NONE", ""},
        {"  Main   task (1) (2) ", "Main task"}, {"Half (open", "Half (open"}, {"", ""},
        {"Idle (0x2) tail", "Idle tail"},
    };
    // The third row shows both rules at once: "  Main   task (1) (2) " loses its two closed parts,
    // and the remaining runs of blanks shrink to one, giving "Main task". A parenthesis that is
    // never closed is kept as part of the name, and "none" is matched in any case.
    for (const auto& r : rows) EXPECT_EQ(CleanTaskFilterText(QString::fromLatin1(r.typed)), QString::fromLatin1(r.name)) << r.typed;
}

TEST_F(BreakpointDialogs, PropertiesShowAndReturnTheRecord) {
    CBreakpointDialog dialog;
    auto* extras = Child<QGroupBox>(&dialog, "groupBoxExtraActions");
    auto* console = Child<QLineEdit>(&dialog, "lineEditConsoleText");
    auto* skip = Child<QLineEdit>(&dialog, "lineEditSkipCount");

    // Nothing set: empty condition, no task, the extras folded away.
    CBreakpoint plain(0x08000100, BP_STATE_MIXED, BP_TYPE_SOFT);
    dialog.SetBreakpoint(plain);
    EXPECT_TRUE(Child<QComboBox>(&dialog, "comboBoxExpression")->currentText().isEmpty());
    // "none" is only how the dialog displays a missing filter; GetBreakpoint turns it back into an
    // empty TaskName, as checked below.
    EXPECT_EQ(Child<QComboBox>(&dialog, "comboBoxTaskFilter")->currentText(), QStringLiteral("none"));
    EXPECT_FALSE(extras->isChecked());
    EXPECT_TRUE(extras->isFlat());
    EXPECT_TRUE(Child<QFrame>(&dialog, "frameConsoleText")->isHidden());
    EXPECT_TRUE(Child<QFrame>(&dialog, "frameMessageBox")->isHidden());
    CBreakpoint back = dialog.GetBreakpoint();
    EXPECT_EQ(back.State, uint32_t(BP_STATE_ON)) << "mixed comes back as on";
    EXPECT_EQ(back.PermittedImpl, uint32_t(BP_TYPE_SOFT));
    EXPECT_EQ(back.Address, 0x08000100u);
    EXPECT_TRUE(back.TaskName.isEmpty());
    EXPECT_TRUE(back.ConsoleMsg.isEmpty());
    // Removing everything except uppercase hex digits leaves just the address, so the check does
    // not depend on a prefix or on how the digits are grouped.
    EXPECT_EQ(Child<QLabel>(&dialog, "labelLocation")->text().remove(QRegularExpression(QStringLiteral("[^0-9A-F]"))),
              QStringLiteral("08000100"));

    // Extras, skip count, task, condition and trigger survive the dialog.
    CBreakpoint full = plain;
    full.State = BP_STATE_DISABLED;
    full.SkipCount = 1500;
    full.ReloadSkip = 1;
    full.Condition = QStringLiteral("NumPrimes == 100");
    full.TriggerOnChange = 1;
    full.TaskName = QStringLiteral("Idle");
    // The comma and the quotes are deliberate: the text has to come back exactly as it went in,
    // with nothing escaped or split.
    full.ConsoleMsg = QStringLiteral("hit, \"again\"");
    full.PopupMsg = QStringLiteral("stop");
    full.ScriptCallback = QStringLiteral("OnHit");
    full.IsSrcLocMember = 1;
    dialog.SetBreakpoint(full);
    EXPECT_EQ(skip->text(), QStringLiteral("1500"));
    // The title follows IsSrcLocMember, which is the only field set above for it.
    EXPECT_EQ(Child<QGroupBox>(&dialog, "groupBox")->title(), QStringLiteral("Derived Breakpoint"));
    back = dialog.GetBreakpoint();
    EXPECT_EQ(back.State, uint32_t(BP_STATE_DISABLED));
    EXPECT_EQ(back.SkipCount, 1500u);
    EXPECT_EQ(back.ReloadSkip, 1);
    EXPECT_EQ(back.Condition, full.Condition);
    EXPECT_EQ(back.TriggerOnChange, 1);
    EXPECT_EQ(back.TaskName, QStringLiteral("Idle"));
    EXPECT_EQ(back.ConsoleMsg, full.ConsoleMsg);
    EXPECT_EQ(back.PopupMsg, full.PopupMsg);
    EXPECT_EQ(back.ScriptCallback, full.ScriptCallback);

    // Unticking the extras drops their texts; ticking again brings them back.
    extras->setChecked(false);
    // GetBreakpoint leaves the texts out while the group is unticked, but the line edits keep
    // them. That is why ticking the group again is enough to get the same strings back.
    EXPECT_TRUE(dialog.GetBreakpoint().ConsoleMsg.isEmpty());
    EXPECT_TRUE(dialog.GetBreakpoint().ScriptCallback.isEmpty());
    extras->setChecked(true);
    EXPECT_EQ(dialog.GetBreakpoint().ConsoleMsg, full.ConsoleMsg);
    EXPECT_EQ(console->text(), full.ConsoleMsg);

    // Text that is not wholly a number counts as 0; the leading 12 is not salvaged.
    skip->setText(QStringLiteral("12x"));
    EXPECT_EQ(dialog.GetBreakpoint().SkipCount, 0u);
    Child<QComboBox>(&dialog, "comboBoxType")->setCurrentIndex(1);
    EXPECT_EQ(dialog.GetBreakpoint().PermittedImpl, uint32_t(BP_TYPE_HARD));
}

TEST_F(BreakpointDialogs, PropertiesNameTheFunctionAtItsFirstLine) {
    // Goes from the source line to its address and on to the function containing it. The
    // function's own start address then gives its first line, so the test needs no hard-coded line
    // number or function name.
    const ELF_SYM_HANDLE func = ELFW_GetFuncByAddr(ELFW_GetAddrBySrcLoc(CSrcLoc{file_, uint32_t(LineOf("NumPrimes++;")), 0, 0}), false);
    ASSERT_NE(func, 0u);
    const CSrcLoc first = ELFW_GetSrcLocByAddr(ELFW_GetSymAddr(func, 0));
    CBreakpointDialog dialog;
    CBreakpoint bp;
    bp.SrcLoc = first;
    dialog.SetBreakpoint(bp);
    EXPECT_EQ(Child<QLabel>(&dialog, "labelLocation")->text(), ELFW_GetSymDisplayName(func));
    bp.SrcLoc = CSrcLoc{file_, uint32_t(LineOf("NumPrimes++;")), 0, 0};
    dialog.SetBreakpoint(bp);
    // This line lies inside the same function but is not its first, so the label shows the plain
    // source location instead of the function name.
    EXPECT_EQ(Child<QLabel>(&dialog, "labelLocation")->text(), bp.SrcLoc.ToDescriptor());
}

TEST_F(BreakpointDialogs, DataBreakpointOkFollowsTheInputs) {
    CWatchpointDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set Data Breakpoint"));
    const uint64_t numPrimes = ELFW_GetLocationAddr(QStringLiteral("NumPrimes"));
    // All ones is the lookup's answer for a name without an address, so the later comparison with
    // wp.Addr would mean nothing if this failed.
    ASSERT_NE(numPrimes, ~0ull);
    const struct {
        const char* expression;
        bool ok;
        const char* size;
    } rows[] = {
        {"NumPrimes", true, "4 Bytes"},
        {"aIsPrime", true, "Automatic"},
        {"main", false, nullptr},
        {"NumPrimes +", false, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.expression);
        // Setting the edit text is enough to run the check; OK is never pressed. A variable
        // enables the button, while a function such as main or an unfinished expression disables
        // it. Refused rows carry no size because the size box is not checked for them.
        dialog.comboBoxExpression->setEditText(QString::fromLatin1(r.expression));
        EXPECT_EQ(dialog.OkButton()->isEnabled(), r.ok);
        if (r.size) EXPECT_EQ(dialog.comboBoxAccessSize->currentText(), QString::fromLatin1(r.size));
    }
    dialog.comboBoxExpression->setEditText(QStringLiteral("NumPrimes"));
    dialog.comboBoxAccessType->setCurrentIndex(2);
    WP wp = dialog.GetWatchpoint();
    EXPECT_EQ(wp.Addr, numPrimes);
    EXPECT_EQ(wp.AccessType, AT_READ_WRITE);
    // The size was never chosen by hand: entering NumPrimes selected "4 Bytes", and that comes
    // back as AW_WORD.
    EXPECT_EQ(wp.AccessSize, AW_WORD);
    EXPECT_EQ(WpSymbolName(wp), QStringLiteral("NumPrimes"));
    // Ignored value: 0 under an all-ones mask, whatever the fields hold.
    dialog.editBoxValue->setText(QStringLiteral("55"));
    EXPECT_EQ(dialog.GetWatchpoint().Data, 0u);
    EXPECT_EQ(dialog.GetWatchpoint().DataMask, ~0ull);
    // The box starts ticked, so this first click makes the value count and reveals its fields.
    // Both are read as hex: "55" gives 0x55 and "FF" gives 0xFF.
    dialog.checkBoxIgnoreValue->click();
    EXPECT_FALSE(dialog.frameValue->isHidden());
    dialog.comboBoxValueMask->setEditText(QStringLiteral("FF"));
    EXPECT_EQ(dialog.GetWatchpoint().Data, 0x55u);
    EXPECT_EQ(dialog.GetWatchpoint().DataMask, 0xFFu);
    dialog.editBoxValue->setText(QStringLiteral("zz"));
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    dialog.checkBoxIgnoreValue->click();
    // The field still holds "zz", but an ignored value no longer blocks OK.
    EXPECT_TRUE(dialog.OkButton()->isEnabled());

    // Manual: hex address and mask, cut to 32 bits.
    dialog.radioButtonManual->setChecked(true);
    EXPECT_TRUE(dialog.frameExpression->isHidden());
    const struct {
        const char* address;
        const char* mask;
        bool ok;
        uint64_t addr, addrMask;
    } manual[] = {
        {"4000", "000000FF", true, 0x4000, 0xFF},
        {"123456789", "0", true, 0x23456789, 0},
        {"20000Q", "0", false, 0, 0},
    };
    for (const auto& m : manual) {
        SCOPED_TRACE(m.address);
        dialog.editBoxAddress->setText(QString::fromLatin1(m.address));
        dialog.comboBoxAddrMask->setEditText(QString::fromLatin1(m.mask));
        // "123456789" has nine hex digits; keeping the low 32 bits drops the leading 1 and leaves
        // 0x23456789. The Q in "20000Q" is no hex digit, so that row is refused and no record is
        // read from it.
        EXPECT_EQ(dialog.OkButton()->isEnabled(), m.ok);
        if (!m.ok) continue;
        wp = dialog.GetWatchpoint();
        EXPECT_EQ(wp.Addr, m.addr);
        EXPECT_EQ(wp.AddrMask, m.addrMask);
        // A manual address carries no symbol, even though the expression box was last set to
        // NumPrimes.
        EXPECT_TRUE(WpSymbolName(wp).isEmpty());
    }

    dialog.SetEditMode(1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Data Breakpoint"));
    EXPECT_FALSE(dialog.groupBoxDataLocation->isEnabled());
    // Any nonzero mode tried here means editing: 7 gives the same title as 1.
    dialog.SetEditMode(7);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Data Breakpoint"));
}

TEST_F(BreakpointDialogs, DataBreakpointInputsOutliveACancel) {
    {
        CWatchpointDialog first(nullptr);
        first.radioButtonManual->setChecked(true);
        first.editBoxAddress->setText(QStringLiteral("20000010"));
        first.comboBoxAccessType->setCurrentIndex(0);
        // Rejecting without ever showing the dialog still stores its inputs. The inner scope
        // destroys it before the second one is built, so the values can only arrive through the
        // settings.
        first.reject();
    }
    CWatchpointDialog second(nullptr);
    EXPECT_TRUE(second.radioButtonManual->isChecked());
    EXPECT_EQ(second.editBoxAddress->text(), QStringLiteral("20000010"));
    EXPECT_EQ(second.comboBoxAccessType->currentText(), QStringLiteral("Read"));
    // A remembered name that no longer names a variable picks the first one.
    CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("DataBreakpointDialog")})
        .SetValue(QStringLiteral("Symbol Name"), QStringLiteral("gone"));
    CWatchpointDialog third(nullptr);
    EXPECT_EQ(third.comboBoxExpression->currentIndex(), 0);

    // Preset from an entry: the symbol, its access.
    WP wp = WpFromExpression(QStringLiteral("NumPrimes"), BP_STATE_ON, AT_READ_WRITE, AW_ANY, 0, ~0ull);
    third.SetWatchpoint(wp);
    // The remembered choice was the manual address, so SetWatchpoint has to switch the radio
    // button over for a record that has a symbol.
    EXPECT_TRUE(third.radioButtonExpression->isChecked());
    EXPECT_EQ(third.comboBoxExpression->currentText(), QStringLiteral("NumPrimes"));
    EXPECT_EQ(third.comboBoxAccessType->currentText(), QStringLiteral("Read/Write"));
}

TEST_F(BreakpointDialogs, TracepointDialogAcceptsOnlyOnOk) {
    CTracepointDialog dialog(nullptr);
    EXPECT_TRUE(dialog.radioButtonStart->isChecked());
    // The handler is called directly with the box's own button, so no event loop is needed. The
    // Cancel that follows overwrites the accepted result on the same dialog.
    dialog.OnButtonClicked(dialog.buttonBox->button(QDialogButtonBox::Ok));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.OnButtonClicked(dialog.buttonBox->button(QDialogButtonBox::Cancel));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// The RTOS window's list: Idle (id 2) runs. A filter names a task by id or by
// name; an unknown name stands for the first task.
TEST_F(BreakpointDialogs, TaskFilterComparesWithTheRunningTask) {
    CRTOSWindow rtos(nullptr);
    // Columns the window already has are kept and only missing ones added; cells are then filled
    // by column name, so column order does not matter.
    for (const char* column : {"ID", "Name", "State"})
        if (rtos.GetColumnIndex(QString::fromLatin1(column)) < 0) rtos.AddColumn(QString::fromLatin1(column));
    const char* const rows[][3] = {{"1", "Main", "Ready"}, {"2", "Idle", "Running"}, {"3", "Log", "Blocked"}};
    for (const auto& r : rows) {
        rtos.AddRow();
        const int row = rtos.GetNumRows() - 1;
        for (int c = 0; c < 3; ++c)
            rtos.SetValue(row, rtos.GetColumnIndex(QString::fromLatin1(c == 0 ? "ID" : c == 1 ? "Name" : "State")),
                          QString::fromLatin1(r[c]));
    }
    CBreakpointWindow::GetInstance();  // installs the filter
    const struct {
        const char* task;
        bool stops;
    } cases[] = {{"Idle", true}, {"Main", false}, {"2", true}, {"0x2", true}, {"02", true}, {"3", false},
                 {"Nobody", false}, {"", true}};
    for (const auto& c : cases) {
        CBreakpoint bp(0x08000100, BP_STATE_ON, BP_TYPE_ANY);
        bp.TaskName = QString::fromLatin1(c.task);
        bp.HitCount = 1;
        // "2", "0x2" and "02" all read as id 2, the running Idle, so they stop. "Nobody" falls
        // back to Main, which is only ready, and does not stop. An empty name means no filter, so
        // any task stops.
        EXPECT_EQ(bp.ShouldStop(), c.stops) << c.task;
    }
    // The dialog lists the tasks with their ids; choosing one gives its name.
    CBreakpointDialog dialog;
    auto* tasks = Child<QComboBox>(&dialog, "comboBoxTaskFilter");
    // Entry 0 is "none" and the three tasks follow in list order, which puts Main at 1, Idle at 2
    // and Log at 3. Only the running task's entry has an icon, as the checks on 2 and 1 show.
    ASSERT_EQ(tasks->count(), 4);
    EXPECT_EQ(tasks->itemText(2), QStringLiteral("Idle (0x00000002)"));
    EXPECT_FALSE(tasks->itemIcon(2).isNull());
    EXPECT_TRUE(tasks->itemIcon(1).isNull());
    tasks->setCurrentIndex(3);
    EXPECT_EQ(dialog.GetBreakpoint().TaskName, QStringLiteral("Log"));
}

}  // namespace
}  // namespace kelvo::test
