// The legends' rows, scale table, row arithmetic, menus and show commands,
// without widgets.
#include <gtest/gtest.h>

#include <cmath>

#include "graph_signals.h"
#include "plot_viewport.h"
#include "timeline_legends.h"

namespace {

// GraphSignals and GraphSignalCount are globals that outlive a test, so the count of graph 0 is
// cleared before the curves are added and again at the end. With a leftover count GraphAddSignal
// would not return 0, 1 and 2, and the indices used below would name other curves.
TEST(TimelineLegends, RowsListTheCurvesWithLabelColourAndShowState) {
    GraphSignalCount[0] = 0;
    ASSERT_EQ(GraphAddSignal(0, QStringLiteral("counter"), 0, 0, 4, 0, QString()), 0);
    ASSERT_EQ(GraphAddSignal(0, QStringLiteral("speed"), 0, 0, 4, 0, QString()), 1);
    ASSERT_EQ(GraphAddSignal(0, QStringLiteral("level"), 0, 0, 4, 0, QString()), 2);
    // Transparent is a marker here, not a colour to paint: row 0 must come back with
    // DefaultGraphColor(0) in its place.
    GraphSignals[0][0].Color = Qt::transparent;  // automatic
    GraphSignals[0][1].Color = QColor(Qt::magenta);
    GraphSignals[0][1].Scale = 2.5;
    GraphSignals[0][1].Visible = false;
    GraphSignals[0][2].Scale = 0;
    const QList<LegendRow> rows = GraphLegendRows(0);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (LegendRow{QStringLiteral("counter"), QStringLiteral("counter"), DefaultGraphColor(0), true}));
    // The scale goes into the label alone; the name stays "speed". A hidden curve keeps its row,
    // with the show state false, so that it can be switched on again.
    EXPECT_EQ(rows[1], (LegendRow{QStringLiteral("speed"), QStringLiteral("speed * 2.5"), QColor(Qt::magenta), false}));
    EXPECT_EQ(rows[2].label, QStringLiteral("level")) << "a scale of 0 shows the bare name";
    EXPECT_NE(DefaultGraphColor(0), QColor(Qt::transparent));
    GraphSignalCount[0] = 0;
    // Only the count was reset and the three entries still hold their values, so an empty list
    // shows that GraphSignalCount bounds the rows.
    EXPECT_TRUE(GraphLegendRows(0).isEmpty());
    EXPECT_TRUE(GraphLegendRows(7).isEmpty());
}

TEST(TimelineLegends, LabelsShowScalesWithThreeDigits) {
    // Scales 1 and 0 both leave the bare name. The others keep three significant digits in the
    // style of %g: 3.14159 is cut to 3.14, 0.001 stays decimal and 1e11 turns to exponent form.
    const struct {
        double scale;
        const char* label;
    } cases[] = {{1, "x"}, {0, "x"}, {2.5, "x * 2.5"}, {0.001, "x * 0.001"}, {1e11, "x * 1e+11"}, {3.14159, "x * 3.14"}};
    for (const auto& c : cases) EXPECT_EQ(DataLegendLabel(QStringLiteral("x"), c.scale), QLatin1String(c.label)) << c.scale;
}

TEST(TimelineLegends, ScaleTableRunsFromTenToTheElevenDownToTenToTheMinusTwelve) {
    // Row i holds 10 to the power 11 - i, so factor 1 sits at index 11. The digits are grouped in
    // threes from the left, not from the units: 10 to the 10 ends in a group of two, and 1000 at
    // index 8 reads "100 0".
    const QList<LegendScale>& s = DataLegendScales();
    ASSERT_EQ(s.size(), 24);
    EXPECT_EQ(s.front().text, QStringLiteral("x 100 000 000 000"));
    EXPECT_EQ(s[1].text, QStringLiteral("x 100 000 000 00"));
    EXPECT_EQ(s[8].text, QStringLiteral("x 100 0"));
    EXPECT_EQ(s[15].text, QStringLiteral("x 0.000 1"));
    EXPECT_EQ(s.back().text, QStringLiteral("x 0.000 000 000 001"));
    for (int i = 0; i < s.size(); ++i) EXPECT_DOUBLE_EQ(s[i].factor, std::pow(10.0, 11 - i)) << s[i].text.toStdString();
    EXPECT_EQ(s[CheckedLegendScale(1)].text, QStringLiteral("x 1"));
    EXPECT_EQ(CheckedLegendScale(0), CheckedLegendScale(1)) << "0 counts as unscaled";
    // The result is an index into the table, with -1 for a scale that no row holds.
    EXPECT_EQ(CheckedLegendScale(2.5), -1);
}

TEST(TimelineLegends, RowAtAPositionSharesTheNamesHeightEvenly) {
    // Three rows in 60 px below a top of 8 and spacing 2.
    const struct {
        // The names begin at 8 + 2 = 10 and each row gets 60 / 3 = 20 px, so y 29 gives 19 / 20 =
        // row 0 and y 30 gives row 1. The division truncates towards zero: y 0 gives -10 / 20 = 0,
        // and y -20 gives -30 / 20 = -1. LegendRowAt is not clamped, as row 3 at y 70 shows;
        // LegendMenuRowAt turns each position outside 10 to 69 into -1.
        int y, row, menuRow;
    } cases[] = {{10, 0, 0}, {29, 0, 0}, {30, 1, 1}, {50, 2, 2}, {69, 2, 2}, {70, 3, -1}, {0, 0, -1}, {9, 0, -1}, {-20, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(LegendRowAt(c.y, 8, 2, 3, 60), c.row) << c.y;
        EXPECT_EQ(LegendMenuRowAt(c.y, 8, 2, 3, 60), c.menuRow) << c.y;
    }
    // With no height the row height would be 0, so this case has to be answered before the
    // division.
    EXPECT_EQ(LegendRowAt(500, 8, 2, 3, 0), 0) << "no height: row 0";
}

TEST(TimelineLegends, MenusOfferShowOnlyAndSetScaleOnlyOnARow) {
    // Joins a menu into one string, so that a single comparison covers entries, order and
    // separators. Submenus appear by title and actions by object name.
    auto names = [](const QList<TimelineMenuEntry>& entries) {
        QStringList out;
        for (const TimelineMenuEntry& e : entries)
            out << (e.kind == TimelineMenuEntry::Separator ? QStringLiteral("sep")
                    : e.kind == TimelineMenuEntry::Submenu ? QStringLiteral("[") + e.title + QLatin1Char(']')
                                                           : e.name);
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(names(LegendMenuEntries(TimelineMenuTarget::DataLegend, 2)),
              QStringLiteral("actionGraphWindowShowGraph,[Set Scale],sep,actionGraphWindowShowAll,actionGraphWindowHideAll,"
                             "sep,actionGraphWindowSetColor,actionGraphWindowResetColors"));
    // Without a row the two entries that act on one curve go, and their separator goes with them,
    // so the menu does not open with a separator.
    EXPECT_EQ(names(LegendMenuEntries(TimelineMenuTarget::DataLegend, -1)),
              QStringLiteral("actionGraphWindowShowAll,actionGraphWindowHideAll,sep,actionGraphWindowSetColor,"
                             "actionGraphWindowResetColors"));
    // Power curves have no scale submenu, and Show Only then shares a group with Show All and Hide
    // All.
    EXPECT_EQ(names(LegendMenuEntries(TimelineMenuTarget::PowerLegend, 0)),
              QStringLiteral("actionGraphWindowShowGraph,actionGraphWindowShowAll,actionGraphWindowHideAll,sep,"
                             "actionGraphWindowSetColor,actionGraphWindowResetColors"));
    EXPECT_EQ(names(LegendMenuEntries(TimelineMenuTarget::PowerLegend, -1)), names(LegendMenuEntries(TimelineMenuTarget::DataLegend, -1)));
    // A target that is not a legend gets no entries, even with a valid row number.
    EXPECT_TRUE(LegendMenuEntries(TimelineMenuTarget::CodePane, 0).isEmpty());
    EXPECT_EQ(LegendShowOnlyText(QStringLiteral("Ch 0 [mA]")), QStringLiteral("Show Only \"Ch 0 [mA]\""));
    EXPECT_EQ(LegendShowOnlyText(QString()), QStringLiteral("Show Only"));
    EXPECT_EQ(LegendSetScaleText(QStringLiteral("counter")), QStringLiteral("Set Scale \"counter\""));
    EXPECT_EQ(LegendSetScaleText(QString()), QStringLiteral("Set Scale"));
}

TEST(TimelineLegends, ShowCommandsOnTheShowStates) {
    const QList<bool> mixed{true, false, true, false};
    EXPECT_EQ(ApplyLegendCommand(LegendCommand::ShowOnly, mixed, 2), (QList<bool>{false, false, true, false}));
    // Row 1 is hidden beforehand: ShowOnly turns its own row on as well as the others off.
    EXPECT_EQ(ApplyLegendCommand(LegendCommand::ShowOnly, mixed, 1), (QList<bool>{false, true, false, false}));
    EXPECT_EQ(ApplyLegendCommand(LegendCommand::ShowOnly, mixed, 9), mixed) << "outside the rows nothing changes";
    EXPECT_EQ(ApplyLegendCommand(LegendCommand::ShowOnly, mixed, -1), mixed);
    // ShowAll and HideAll ignore the row, so -1, which stops ShowOnly, does not stop them.
    EXPECT_EQ(ApplyLegendCommand(LegendCommand::ShowAll, mixed, -1), (QList<bool>{true, true, true, true}));
    EXPECT_EQ(ApplyLegendCommand(LegendCommand::HideAll, mixed, 0), (QList<bool>{false, false, false, false}));
}

// The average filters' items and the average line's caption and end time.
TEST(TimelineLegends, AverageFiltersAndTheAverageLine) {
    const int ms[] = {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(AvgFilterTimeMs(i), ms[i]) << i;
    const int samples[] = {0, 10, 100, 1000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(AvgFilterLength(i), samples[i]) << i;
    // -1 and 11 lie just outside the eleven times, 4 just past the four lengths; the value picks
    // the function to call. An index out of range gives 0, the same as the "off" entry at index 0.
    for (int outside : {-1, 11, 4})
        EXPECT_EQ(outside == 4 ? AvgFilterLength(outside) : AvgFilterTimeMs(outside), 0) << outside;

    EXPECT_TRUE(AveragePowerLabel(0, 5).caption.isEmpty()) << "off: no line";
    const struct {
        int ms;
        const char* caption;
    } captions[] = {{1, "1 ms Average"}, {10, "10 ms Average"}, {500, "500 ms Average"}, {1000, "1 s Average"}};
    for (const auto& c : captions) EXPECT_EQ(AveragePowerLabel(c.ms, 0).caption, QLatin1String(c.caption));
    EXPECT_EQ(AveragePowerLabel(10, 0).value, QStringLiteral("0.000")) << "no samples: 0 with three decimals";

    // Times relative to the pane's first sample; with the origin at the halt the axis is negative.
    PlotViewport v;
    // The pane's first sample is at -9000 + 1000 = -8000. The mouse at -3000 is therefore 5000
    // after it, and the end of the data at -500 is 7500 after it.
    v.DataLeft = -9000;
    v.PaneStartOffset = 1000;
    v.DataRight = -500;
    v.MouseTime = -3000;
    EXPECT_EQ(AveragePowerTime(v, false, true), 5000) << "the mouse line";
    EXPECT_EQ(AveragePowerTime(v, false, false), 7500) << "mouse outside: the end of the data";
    // The halt takes precedence: the mouse is still inside, yet its position is not used.
    EXPECT_EQ(AveragePowerTime(v, true, true), 7500) << "halted: the end of the data";
    v.MouseTime = -8500;
    // -8500 would give -500, which is held at 0.
    EXPECT_EQ(AveragePowerTime(v, false, true), 0) << "before the pane's first sample";
}

}  // namespace
