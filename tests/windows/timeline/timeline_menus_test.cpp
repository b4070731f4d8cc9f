// The timeline's menu entry lists, menu choice, zoom steps and go-to-time input,
// without widgets.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QStringList>

#include "timeline_menus.h"

namespace {

// One text per entry: an action's object name without its prefix, "#id" for an
// application action, "-" for a separator, "[title]" for a submenu.
QStringList Texts(const QList<TimelineMenuEntry>& entries) {
    QStringList out;
    for (const TimelineMenuEntry& e : entries) {
        // There is no default branch: an entry of any other kind would add no text, and the
        // shorter list would fail the comparison.
        switch (e.kind) {
        case TimelineMenuEntry::Separator: out << QStringLiteral("-"); break;
        case TimelineMenuEntry::AppAction: out << QStringLiteral("#%1").arg(e.appActionId); break;
        case TimelineMenuEntry::Submenu: out << QStringLiteral("[%1]").arg(e.title); break;
        // QString::remove edits in place, so it works on a copy; the entry itself is const.
        case TimelineMenuEntry::Action: out << QString(e.name).remove(QStringLiteral("actionGraphWindow")); break;
        }
    }
    return out;
}

TEST(TimelineMenus, PaneMenusListTheirEntriesInOrder) {
    // The "&" in a title marks its mnemonic letter in Qt and is compared too, so moving a shortcut
    // letter breaks these lists.
    const QStringList data = {"FitWidth", "FitHeight", "-", "GoToCursor", "GotoTimeRef", "GoToTime", "-",
                              "[&Cursor]", "[Sampling Fre&quency]", "[Ti&me Scale]", "[Clea&r Event]", "-",
                              "ToggleTimeRef", "ClearTimeRefs", "SetOffsetToCode", "SetYAxisRange",
                              "OpenSamplingWin", "#88", "-", "AutoFitHeight", "DrawPoints", "ShowNamesAtCursor",
                              "UniformSampleSpacing", "AutoScroll", "-", "ShowData", "ShowPower", "ShowCode",
                              "ShowLegend", "ShowToolbar"};
    // Differs from the data pane's list in two places: the two average submenus are added after
    // Clear Event, and ShowNamesAtCursor is absent.
    const QStringList power = {"FitWidth", "FitHeight", "-", "GoToCursor", "GotoTimeRef", "GoToTime", "-",
                               "[&Cursor]", "[Sampling Fre&quency]", "[Ti&me Scale]", "[Clea&r Event]",
                               "[Show &Average]", "[Show Time A&verage]", "-", "ToggleTimeRef", "ClearTimeRefs",
                               "SetOffsetToCode", "SetYAxisRange", "OpenSamplingWin", "#88", "-", "AutoFitHeight",
                               "DrawPoints", "UniformSampleSpacing", "AutoScroll", "-", "ShowData", "ShowPower",
                               "ShowCode", "ShowLegend", "ShowToolbar"};
    // The code pane has no samples of its own to set up, so the sampling frequency, y-axis range,
    // point drawing and sample spacing entries are absent. In their place come the steps between
    // functions and executions, and the Timestamps submenu.
    const QStringList code = {"#386", "#387", "-", "FitWidth", "FitHeight", "-", "GoToCursor", "GotoTimeRef",
                              "GoToTime", "GotoFuncStart", "GotoFuncEnd", "GotoPrevExec", "GotoNextExec",
                              "GotoPrevFunc", "GotoNextFunc", "-", "[&Cursor]", "[Ti&me Scale]", "[Clea&r Event]",
                              "[Timestam&ps]", "-", "ToggleTimeRef", "ClearTimeRefs", "OpenSamplingWin", "#88", "-",
                              "AutoFitHeight", "AutoScroll", "-", "ShowData", "ShowPower", "ShowCode", "ShowLegend",
                              "ShowToolbar"};
    EXPECT_EQ(Texts(TimelinePaneMenuEntries(TimelineMenuTarget::DataPane)), data);
    EXPECT_EQ(Texts(TimelinePaneMenuEntries(TimelineMenuTarget::PowerPane)), power);
    EXPECT_EQ(Texts(TimelinePaneMenuEntries(TimelineMenuTarget::CodePane)), code);
    EXPECT_TRUE(TimelinePaneMenuEntries(TimelineMenuTarget::None).isEmpty());
    // The sampling-frequency submenu is the pane's own combo box.
    EXPECT_EQ(TimelinePaneMenuEntries(TimelineMenuTarget::DataPane)[8].name, QStringLiteral("comboBoxDataSamplingFreq"));
    EXPECT_EQ(TimelinePaneMenuEntries(TimelineMenuTarget::PowerPane)[8].name, QStringLiteral("comboBoxPowerSamplingFreq"));
}

TEST(TimelineMenus, ALegendUnderThePositionWinsOverTheFocusedPane) {
    // The flags run from the data legend, power legend and data pane to the power pane and code
    // pane, and the first one set decides. The second case shows the order at work: the power
    // legend wins although the data pane's flag is set as well.
    struct Case {
        TimelineMenuContext context;
        TimelineMenuTarget target;
    } cases[] = {
        {{true, true, true, true, true}, TimelineMenuTarget::DataLegend},
        {{false, true, true, false, false}, TimelineMenuTarget::PowerLegend},
        {{false, false, true, true, true}, TimelineMenuTarget::DataPane},
        {{false, false, false, true, true}, TimelineMenuTarget::PowerPane},
        {{false, false, false, false, true}, TimelineMenuTarget::CodePane},
        {{}, TimelineMenuTarget::None},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseTimelineMenu(c.context), c.target);
}

TEST(TimelineMenus, ZoomButtonsStopAtTheScaleEnds) {
    // The last two of the 36 entries are modes, not time scales, so index 33 is the furthest that
    // zooming out may go.
    constexpr int kCount = 36, kFitWidth = 34, k500s = 33;  // "1 ns / Div" .. "500 s / Div", "Fit Width", "Continuous"
    // Index 0 is the finest scale; one step further would give -1, which is no entry.
    EXPECT_EQ(TimelineZoomInIndex(0), 0);
    EXPECT_EQ(TimelineZoomInIndex(5), 4);
    EXPECT_EQ(TimelineZoomOutIndex(k500s, kCount), k500s);
    // From "Fit Width" the step goes back to the coarsest time scale, not on to "Continuous" at
    // 35.
    EXPECT_EQ(TimelineZoomOutIndex(kFitWidth, kCount), k500s);
    EXPECT_EQ(TimelineZoomOutIndex(4, kCount), 5);
}

TEST(TimelineMenus, GoToTimeReadsSecondsOrAUnit) {
    // Times are in picoseconds and a bare number counts as seconds: "2.5" is 2.5 * 10^12,
    // "200.5ms" is 200.5 * 10^9 and "17ns" is 17 * 10^3. Such values need 64 bits, since 32 would
    // overflow within 5 ms.
    struct Case {
        QString text;
        std::optional<int64_t> ps;
    } cases[] = {
        {QStringLiteral("2.5"), int64_t(2500000000000)},
        {QStringLiteral("200.5ms"), int64_t(200500000000)},
        {QStringLiteral("105us"), int64_t(105000000)},
        {QStringLiteral("100s"), int64_t(100000000000000)},
        {QStringLiteral("17ns"), int64_t(17000)},
        {QStringLiteral("nonsense"), int64_t(0)},
        {QString(), std::nullopt},
    };
    // Comparing the optionals keeps two results apart: unreadable text is a time of 0, while empty
    // text is no time at all.
    for (const Case& c : cases) EXPECT_EQ(ParseTimelineGoToTime(c.text), c.ps) << c.text.toStdString();
}

// Half the view is taken off so that the reference lands in the middle, then the area's start, and
// the rest is scaled to scroll units: (5000 - 500 - 200) * 2 = 8600.
TEST(TimelineMenus, AReferenceIsCentredInTheView) {
    // A 1000 ps view over a scroll area from 200 ps, two units per ps.
    EXPECT_EQ(CentredScrollPosition(5000, 1000, 200, 2.0), uint64_t((5000 - 500 - 200) * 2));
    // Here 300 - 500 - 200 is -400. The position must be held at 0 before it becomes unsigned, or
    // it would wrap to a huge value.
    EXPECT_EQ(CentredScrollPosition(300, 1000, 200, 2.0), 0u) << "before the area's start";
}


// Drawn inverted, the pane bars step the other way round; the slider's own
// moves stand for the other actions.
TEST(TimelineMenus, InvertedPaneBarsStepTheOtherWayRound) {
    // From position 500 with a step of 10, a page of 100 and a range of 0 to 1000, "add" subtracts
    // (500 - 10 = 490, 500 - 100 = 400) and "to minimum" jumps to the maximum. An empty result
    // means that no position is imposed, so dragging the slider is not inverted a second time.
    const struct {
        int action;
        std::optional<int> position;
    } cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, 490}, {QAbstractSlider::SliderSingleStepSub, 510},
        {QAbstractSlider::SliderPageStepAdd, 400},   {QAbstractSlider::SliderPageStepSub, 600},
        {QAbstractSlider::SliderToMinimum, 1000},    {QAbstractSlider::SliderToMaximum, 0},
        {QAbstractSlider::SliderMove, std::nullopt}, {QAbstractSlider::SliderNoAction, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(InvertedScrollPosition(c.action, 500, 10, 100, 0, 1000), c.position) << c.action;
}

}  // namespace
