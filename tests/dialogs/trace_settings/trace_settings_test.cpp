// The trace settings dialog, offscreen: what the trace variables load, and the
// command lines OK (changed settings) and Save to Project (settings away from
// their defaults) form for each trace source. (QString printing: trace_timing_test.cpp.)
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QWidget>

#include "action_ids.h"
#include "action_table.h"
#include "gui_actions.h"
#include "sysvar.h"
#include "trace_settings_dialog.h"


namespace {

// The static owner is also the guard: SetUp calls this for each test, but the actions are made and
// linked only the first time. The owner is never deleted, so the linked actions stay valid for
// later tests.
void LinkTraceActions() {
    static QWidget* owner = nullptr;
    if (owner) return;
    owner = new QWidget;
    for (int id : {ID_EDIT_SYS_VAR, ID_PROJ_CONFIG_SWO, ID_PROJ_SET_SWO_CAPTURE, ID_PROJ_SET_TRACE_SOURCE,
                   ID_PROJ_SET_TRACE_PORT_WIDTH, ID_PROJ_SET_TRACE_TIMING}) {
        auto* action = new QAction(owner);
        action->setObjectName(GetActionInfoRef(id).objectName);
        LinkAction(id, action);
    }
}

// The variables that SetUp and TearDown put back to their defaults. They are shared by the whole
// process, so a test that sets another one must add it here or its value carries over into later
// tests.
const int kTraceVars[] = {VAR_SWO_CAPTURE_ENABLED, VAR_SWO_CPU_SPEED,        VAR_SWO_SPEED,
                          VAR_SWO_PORTMASK,        VAR_TRACE_SOURCE,         VAR_TRACE_PORT_WIDTH,
                          VAR_TRACE_CORE_CLOCK,    VAR_TRACE_TIMESTAMPS_ENABLED, VAR_TRACE_MAX_INST_CNT,
                          VAR_TRACE_OVERRIDE_TIMINGS, VAR_TRACE_PORT_DELAY_0, VAR_TRACE_PORT_DELAY_1,
                          VAR_TRACE_PORT_DELAY_2,  VAR_TRACE_PORT_DELAY_3};

void SetTraceSysVar(int id, uint64_t value) { SYSVAR_SetValue(SYSVAR_GetById(id), value, false); }

// The order in a test matters: set the variables, build a dialog, Show it to load them, change its
// widgets, then ask Lines for the commands. With selection 1 the widgets are compared with the
// current variables, with 2 against the defaults.
class TraceSettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        LinkTraceActions();
        for (int id : kTraceVars) SetTraceSysVar(id, SYSVAR_GetDefaultU64(SYSVAR_GetById(id)));
    }
    // The defaults are restored afterwards too, so tests that do not use this fixture, such as
    // DiffersBySelection, find no leftovers.
    void TearDown() override { SetUp(); }
    QStringList Lines(CTraceSettingsDialog& d, int selection) {
        QStringList lines;
        d.BuildCommands(selection, &lines);
        return lines;
    }
    // Shown once, as Tools.TraceSettings runs it: loads the variables.
    void Show(CTraceSettingsDialog& d) {
        // Loading happens on showing, so a dialog that was only constructed would not yet hold the
        // variables. Hiding it again keeps the loaded widgets, which the tests then read and
        // change.
        d.show();
        d.hide();
    }
};

TEST_F(TraceSettingsDialogTest, NothingChangedFormsOnlyTheCaptureLine) {
    struct Case {
        int source;
        QStringList lines;
    };
    // Source 0 forms nothing at all. For sources 1 and 2 the capture line is formed even though
    // capture is off both in the variable and in the dialog.
    const Case cases[] = {{0, {}}, {1, {"Project.SetSWO (0);"}}, {2, {"Project.SetSWO (0);"}}};
    for (const Case& c : cases) {
        SetTraceSysVar(VAR_TRACE_SOURCE, uint64_t(c.source));
        CTraceSettingsDialog d;
        Show(d);
        EXPECT_EQ(Lines(d, 1), c.lines) << c.source;
    }
    SetTraceSysVar(VAR_TRACE_SOURCE, 0);
    CTraceSettingsDialog d;
    Show(d);
    // Choosing another source switches the page at once. It also adds the capture line, which
    // source 0 did not have, after the line for the source.
    d.comboBoxTraceSource->setCurrentIndex(2);
    EXPECT_EQ(d.stackedWidget->currentWidget(), d.pageBuffer);
    EXPECT_EQ(Lines(d, 1), QStringList({"Project.SetTraceSource (\"Trace Buffer\");", "Project.SetSWO (0);"}));
}

TEST_F(TraceSettingsDialogTest, LoadsTheVariables) {
    struct Count {
        uint64_t value;
        const char* text;
    };
    // The counts lie on both sides of the shortening: 99999 is written out, while 100000 is 100
    // times 1000 and becomes 100k. Each value needs a new dialog, as the variable is read on
    // showing.
    for (const Count& c : {Count{99999, "99999"}, Count{100000, "100k"}, Count{10000000, "10M"}}) {
        SetTraceSysVar(VAR_TRACE_MAX_INST_CNT, c.value);
        CTraceSettingsDialog d;
        Show(d);
        EXPECT_EQ(d.editBoxMaxInstCnt->text(), c.text) << c.value;
    }
    SetTraceSysVar(VAR_TRACE_PORT_WIDTH, 2);
    SetTraceSysVar(VAR_TRACE_SOURCE, 1);
    // Bits 31, 8 and 0 are set. Bit 31 is the sign bit of a 32-bit int, so this checks that the
    // highest port survives loading and reading back.
    SetTraceSysVar(VAR_SWO_PORTMASK, 0x80000101);
    SetTraceSysVar(VAR_SWO_CAPTURE_ENABLED, 1);
    CTraceSettingsDialog d;
    Show(d);
    EXPECT_EQ(d.comboBoxTracePortWidth->currentText(), "2 bit");
    EXPECT_EQ(d.stackedWidget->currentWidget(), d.pageTracePort);
    // The clock and the timing are not set in this test; these texts come from the defaults that
    // SetUp restored.
    EXPECT_EQ(d.editBoxCpuClock->text(), "100 MHz");
    EXPECT_EQ(d.editBoxTraceTiming->text(), "Default");
    EXPECT_EQ(d.GetPortMask(), 0x80000101u);
    EXPECT_TRUE(d.checkBoxes[31]->isChecked());
    EXPECT_TRUE(d.groupBoxCaptureSWO->isChecked());
    EXPECT_EQ(d.groupBoxCaptureSWO->parentWidget(), d.pageTracePort) << "capture shows under the trace pins";
}

TEST_F(TraceSettingsDialogTest, TracePinsLines) {
    SetTraceSysVar(VAR_TRACE_SOURCE, 1);
    // The 5 is chosen to match the count typed below: 4294967301 cut to 32 bits would be 5 as
    // well, would look unchanged, and its line would be missing.
    SetTraceSysVar(VAR_TRACE_MAX_INST_CNT, 5);
    CTraceSettingsDialog d;
    Show(d);
    d.comboBoxTracePortWidth->setCurrentText("1 bit");
    d.editBoxMaxInstCnt->setText("4294967301");  // 2^32 + 5: compared at full width
    d.checkBoxTimestamps->setChecked(false);
    // A comma is read as the decimal point, so 0.2 GHz gives the 200000000 in the clock line.
    d.editBoxCpuClock->setText("0,2GHz");
    d.groupBoxCaptureSWO->setChecked(true);
    d.SetPortMask(0x3);
    // The lists are compared in order, so the sequence of the commands is checked too. No source
    // line appears, because source 1 is already what the variable holds.
    EXPECT_EQ(Lines(d, 1), QStringList({"Project.SetTracePortWidth (1);",
                                         "Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 4294967301);",
                                         "Edit.SysVar (VAR_TRACE_TIMESTAMPS_ENABLED, 0);",
                                         "Edit.SysVar (VAR_TRACE_CORE_CLOCK, 200000000);", "Project.SetSWO (1);",
                                         "Edit.SysVar (VAR_SWO_PORTMASK, 3);"}));
    // A clock without a frequency unit does not read; a count that does not read is 0.
    d.editBoxCpuClock->setText("200M");
    d.editBoxMaxInstCnt->setText("abc");
    d.groupBoxCaptureSWO->setChecked(false);
    // The dialog itself is hidden by now, so isVisible would be false for any child. isVisibleTo
    // asks whether the box would show if the dialog did.
    EXPECT_FALSE(d.groupBoxSWOPortMask->isVisibleTo(&d));
    // The width and timestamp lines come again because forming commands leaves the variables as
    // they were. The clock line is gone since "200M" does not read, and the port mask line is gone
    // with capture off, although the mask was set to 3.
    EXPECT_EQ(Lines(d, 1), QStringList({"Project.SetTracePortWidth (1);", "Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 0);",
                                         "Edit.SysVar (VAR_TRACE_TIMESTAMPS_ENABLED, 0);", "Project.SetSWO (0);"}));
    // Away from the defaults: the source too, the count of 0 against its default.
    EXPECT_EQ(Lines(d, 2),
              QStringList({"Project.SetTraceSource (\"Trace Pins\");", "Project.SetTracePortWidth (1);",
                           "Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 0);", "Edit.SysVar (VAR_TRACE_TIMESTAMPS_ENABLED, 0);",
                           "Project.SetSWO (0);"}));
}

TEST_F(TraceSettingsDialogTest, SwoLines) {
    SetTraceSysVar(VAR_TRACE_SOURCE, 3);
    CTraceSettingsDialog d;
    Show(d);
    EXPECT_EQ(d.stackedWidget->currentWidget(), d.pageSWO);
    EXPECT_EQ(Lines(d, 1), QStringList({"Project.SetSWO (0);"}));
    // With the automatic choice off, the text of the box counts. "Auto" still reads as speed 0, so
    // no Project.ConfigSWO line is formed.
    d.checkBoxAutoSelectSWOClock->setChecked(false);
    d.comboBoxSWOClock->setEditText("Auto");
    EXPECT_EQ(d.GetSWOSpeed(), 0);
    EXPECT_EQ(Lines(d, 1), QStringList({"Project.SetSWO (0);"})) << "Auto is the automatic speed";
    d.comboBoxSWOClock->setEditText("6 MHz");
    EXPECT_EQ(Lines(d, 1), QStringList({"Project.ConfigSWO (\"6 MHz\", \"Automatic\");", "Project.SetSWO (0);"}));
    // The wanted "6 MHz" is matched by value with the entry 6000000, so refilling the list keeps
    // the choice although its text changes.
    d.FillSWOSpeeds({6000000, 3000000, 2000000});
    EXPECT_EQ(d.comboBoxSWOClock->currentText(), "6000000") << "the wanted speed stays chosen";
    d.checkBoxAutoSelectSWOClock->setChecked(true);
    // With the automatic choice on again, refilling goes to the first entry and no longer to the 6
    // MHz wanted before.
    d.FillSWOSpeeds({6000000, 3000000});
    EXPECT_EQ(d.comboBoxSWOClock->currentIndex(), 0);
}

TEST(TraceSysVars, DiffersBySelection) {
    const uint64_t current = SYSVAR_GetValueU64(VAR_TRACE_MAX_INST_CNT);
    const uint64_t fallback = SYSVAR_GetDefaultU64(SYSVAR_GetById(VAR_TRACE_MAX_INST_CNT));
    // Selection 0 reports a difference even for an equal value, 1 compares with the current value,
    // 2 with the default, and 3 reports none even for a changed value.
    EXPECT_TRUE(SysVarDiffers(VAR_TRACE_MAX_INST_CNT, current, 0));
    EXPECT_FALSE(SysVarDiffers(VAR_TRACE_MAX_INST_CNT, current, 1));
    EXPECT_FALSE(SysVarDiffers(VAR_TRACE_MAX_INST_CNT, fallback, 2));
    EXPECT_TRUE(SysVarDiffers(VAR_TRACE_MAX_INST_CNT, fallback + 1, 2));
    EXPECT_FALSE(SysVarDiffers(VAR_TRACE_MAX_INST_CNT, current + 1, 3));
    // Selection 0 would report any value of the count variable checked above, yet id 128 gives
    // false.
    EXPECT_FALSE(SysVarDiffers(128, 1, 0));
    QString line;
    // An unchanged value gives -1 and leaves the line empty, so a caller can tell that there is no
    // command to add.
    EXPECT_EQ(MakeSysVarCommand(1, VAR_TRACE_MAX_INST_CNT, current, line), -1);
    EXPECT_TRUE(line.isEmpty());
}

}  // namespace
