// The trace timing dialog, offscreen: the delay texts and how they read back,
// what the trace variables load (override shown on for delays away from the
// default, delays off the 50 ps grid shown as +2.00 ns), the rows each port
// width shows, the summary, and when the Project.SetTraceTiming line is formed.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QWidget>

#include "action_ids.h"
#include "action_table.h"
#include "gui_actions.h"
#include "sysvar.h"
#include "trace_timing_dialog.h"

// GoogleTest finds this through the argument's type. QString is in the global namespace, so the
// function must be there too; inside the unnamed namespace below it would not be found, and
// failures would not print as plain text.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

void LinkTimingAction() {
    static QWidget* owner = nullptr;
    if (owner) return;
    owner = new QWidget;
    auto* action = new QAction(owner);
    action->setObjectName(GetActionInfoRef(ID_PROJ_SET_TRACE_TIMING).objectName);
    LinkAction(ID_PROJ_SET_TRACE_TIMING, action);
}

// The variables hold unsigned 64-bit values, so a delay of -50 is stored as 2^64 - 50 and has to
// be read back as signed.
void Set(int id, int64_t value) { SYSVAR_SetValue(SYSVAR_GetById(id), uint64_t(value), false); }

// The trace variables: port width, override flag, delays D0-D3.
void SetTiming(int width, int override, int d0, int d1, int d2, int d3) {
    // Sets all six variables in one call, so nothing from an earlier setting is mixed into a case.
    // The delays are in picoseconds.
    Set(VAR_TRACE_PORT_WIDTH, width);
    Set(VAR_TRACE_OVERRIDE_TIMINGS, override);
    Set(VAR_TRACE_PORT_DELAY_0, d0);
    Set(VAR_TRACE_PORT_DELAY_1, d1);
    Set(VAR_TRACE_PORT_DELAY_2, d2);
    Set(VAR_TRACE_PORT_DELAY_3, d3);
}

class TraceTimingDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        LinkTimingAction();
        SetTiming(4, 0, 2000, 2000, 2000, 2000);
    }
    void TearDown() override { SetTiming(4, 0, 2000, 2000, 2000, 2000); }
    // Shown once, as the trace settings dialog runs it: loads the variables.
    void Show(CTraceTimingDialog& d, int lines) {
        // The line count has to be in place before the dialog is shown, because loading uses it to
        // choose the rows and to decide whether the delays count as identical.
        d.dataLineCount = lines;
        d.show();
        d.hide();
    }
    QStringList Lines(const CTraceTimingDialog& d, int selection) {
        QStringList lines;
        d.BuildCommands(selection, &lines);
        return lines;
    }
};

TEST(TraceTimingTexts, DelaysFormatAndReadBack) {
    // Delays are in picoseconds and shown in nanoseconds with two decimals: 1550 becomes +1.55.
    // Zero has no sign, and -50 must keep its minus although its whole part is 0.
    const std::tuple<int, const char*, const char*> cases[] = {
        {-5000, "-5.00 ns", "-5.00ns"}, {-50, "-0.05 ns", "-0.05ns"}, {0, "0.00 ns", "0.00ns"},
        {2000, "+2.00 ns", "+2.00ns"},  {1550, "+1.55 ns", "+1.55ns"}, {5000, "+5.00 ns", "+5.00ns"}};
    for (const auto& [ps, blank, tight] : cases) {
        EXPECT_EQ(FormatDelay(ps, true), blank);
        EXPECT_EQ(FormatDelay(ps, false), tight);
        EXPECT_EQ(DelayFromText(QLatin1String(blank)), ps) << blank;
    }
    QComboBox box;
    FillDelayItems(&box);
    // From -5000 to 5000 in steps of 50 there are 10000 / 50 + 1 = 201 entries. The chosen index
    // 140 is -5000 + 50 * 140 = 2000, the default delay.
    ASSERT_EQ(box.count(), 201);
    EXPECT_EQ(box.itemText(0), "-5.00 ns");
    EXPECT_EQ(box.itemText(200), "+5.00 ns");
    EXPECT_EQ(box.currentIndex(), 140);
    for (int i = 0; i < box.count(); ++i) EXPECT_EQ(DelayFromText(box.itemText(i)), -5000 + 50 * i);
}

TEST_F(TraceTimingDialogTest, RowsOfEachPortWidth) {
    struct Case {
        int lines;
        bool d1, d2, identical;
    };
    // D2 and D3 appear together, only with four lines. The box for identical delays needs at least
    // two lines to compare, so it is hidden with one.
    for (const Case& c : {Case{1, false, false, false}, Case{2, true, false, true}, Case{4, true, true, true}}) {
        CTraceTimingDialog d;
        Show(d, c.lines);
        EXPECT_EQ(d.frameDelays[1]->isVisibleTo(&d), c.d1) << c.lines;
        EXPECT_EQ(d.frameDelays[2]->isVisibleTo(&d), c.d2) << c.lines;
        EXPECT_EQ(d.frameDelays[3]->isVisibleTo(&d), c.d2) << c.lines;
        EXPECT_EQ(d.checkBoxIdenticalDelays->isVisibleTo(&d), c.identical) << c.lines;
    }
    // Two lines with identical delays: D1 is disabled and follows D0.
    SetTiming(2, 1, 1000, 1000, 2000, 2000);
    CTraceTimingDialog d;
    Show(d, 2);
    // Only the lines in use are compared: D0 and D1 are both 1000, so the box is checked although
    // D2 and D3 hold 2000.
    EXPECT_TRUE(d.checkBoxIdenticalDelays->isChecked());
    EXPECT_FALSE(d.frameDelays[1]->isEnabled());
    d.comboBoxDelays[0]->setCurrentText("-0.05 ns");
    EXPECT_EQ(d.comboBoxDelays[1]->currentText(), "-0.05 ns");
    // With identical delays, D0 is written for the hidden lines as well, so the 2000 of D2 and D3
    // does not reach the command.
    EXPECT_EQ(Lines(d, 1), QStringList({"Project.SetTraceTiming (-50, -50, -50, -50);"}))
        << "all four delays, whatever the line count";
}

TEST_F(TraceTimingDialogTest, LoadsTheVariables) {
    SetTiming(4, 0, 1000, 1000, 1000, 1000);
    CTraceTimingDialog away;
    Show(away, 4);
    EXPECT_TRUE(away.checkBoxOverrideTimings->isChecked()) << "delays away from the default show the override";
    EXPECT_EQ(away.comboBoxDelays[0]->currentText(), "+1.00 ns");

    // 2010 is no multiple of 50 and 9000 is beyond the last entry of 5000. The second shows as the
    // default 2000, not as the nearest entry.
    SetTiming(4, 1, 2010, 1500, -50, 9000);
    CTraceTimingDialog grid;
    Show(grid, 4);
    EXPECT_FALSE(grid.checkBoxIdenticalDelays->isChecked());
    EXPECT_EQ(grid.comboBoxDelays[0]->currentText(), "+2.00 ns") << "off the 50 ps grid";
    EXPECT_EQ(grid.comboBoxDelays[1]->currentText(), "+1.50 ns");
    EXPECT_EQ(grid.comboBoxDelays[2]->currentText(), "-0.05 ns");
    EXPECT_EQ(grid.comboBoxDelays[3]->currentText(), "+2.00 ns") << "beyond the list";
    // The command is formed from the boxes and not from the variables, so 2010 and 9000 both go
    // out as 2000.
    EXPECT_EQ(Lines(grid, 1), QStringList({"Project.SetTraceTiming (2000, 1500, -50, 2000);"}));
}

TEST_F(TraceTimingDialogTest, LinesBySelection) {
    CTraceTimingDialog d;
    Show(d, 4);
    EXPECT_FALSE(d.checkBoxOverrideTimings->isChecked());
    EXPECT_TRUE(Lines(d, 1).isEmpty()) << "default timing, override off: nothing changed";
    EXPECT_TRUE(Lines(d, 2).isEmpty()) << "nothing away from the default";
    // Selection 0 forms the line without comparing, even when each delay is at its default;
    // selection 3 forms none.
    EXPECT_EQ(Lines(d, 0), QStringList({"Project.SetTraceTiming (2000, 2000, 2000, 2000);"}));
    EXPECT_TRUE(Lines(d, 3).isEmpty());
    d.checkBoxOverrideTimings->click();
    // The delays still equal their variables, so the changed flag alone is enough to form the
    // line.
    EXPECT_EQ(Lines(d, 1), QStringList({"Project.SetTraceTiming (2000, 2000, 2000, 2000);"}))
        << "the override flag changed";
    EXPECT_EQ(Lines(d, 2).size(), 1);

    // Negative delays equal to their variables, override agreeing: nothing.
    SetTiming(4, 1, -50, -100, 0, 50);
    CTraceTimingDialog same;
    Show(same, 4);
    // This holds only if the stored values are compared as signed numbers: -50 from the box must
    // equal the variable that holds it in unsigned form.
    EXPECT_TRUE(Lines(same, 1).isEmpty());
    EXPECT_EQ(Lines(same, 2), QStringList({"Project.SetTraceTiming (-50, -100, 0, 50);"}));
    same.checkBoxOverrideTimings->click();
    // With the override off, the -50, -100, 0 and 50 loaded into the boxes are ignored.
    EXPECT_EQ(Lines(same, 1), QStringList({"Project.SetTraceTiming (2000, 2000, 2000, 2000);"}))
        << "override off: every delay is 2000";
}

TEST_F(TraceTimingDialogTest, SummaryTexts) {
    CTraceTimingDialog d;
    Show(d, 4);
    EXPECT_EQ(d.GetSummaryText(), "Default");
    SetTiming(4, 1, 1500, 1500, 1500, 1500);
    // The dialog was shown before the variables changed and is not shown again, so the summary
    // reads the variables each time and not the boxes. Equal delays are put together in one text.
    EXPECT_EQ(d.GetSummaryText(), "Delay +1.50 ns");
    SetTiming(2, 1, 1000, 1500, 0, 0);
    CTraceTimingDialog two;
    Show(two, 2);
    // Delays that differ are listed by line in the form without a blank, and only for the two
    // lines in use.
    EXPECT_EQ(two.GetSummaryText(), "D0 +1.00ns, D1 +1.50ns");
    two.dataLineCount = 1;
    // The line count is read at the call too. With one line only D0 counts, so the differing D1 no
    // longer matters and the single-delay text returns.
    EXPECT_EQ(two.GetSummaryText(), "Delay +1.00 ns");
}

}  // namespace
