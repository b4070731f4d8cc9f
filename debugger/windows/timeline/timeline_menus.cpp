/*
 * Decides menus, zoom steps, go-to times and scroll positions from plain arguments, touching no
 * widget and keeping no state between calls. A context-menu request is first reduced to a target
 * by ChooseTimelineMenu, and a pane target then selects the entry list in TimelinePaneMenuEntries.
 * The short helpers in the unnamed namespace build those entries. The remaining functions are
 * independent calculations that clamp or saturate where a result could leave its range.
 */
#include "timeline_menus.h"
#include "action_ids.h"

#include <cmath>

#include "saturating_cast.h"
#include "typed_value.h"

namespace {
TimelineMenuEntry A(const char* name) { return {TimelineMenuEntry::Action, QLatin1String(name), {}, -1}; }
TimelineMenuEntry App(int id) { return {TimelineMenuEntry::AppAction, {}, {}, id}; }
// A default entry is a separator. The other helpers also leave unused fields at their defaults,
// since the defaulted operator== compares every field, even those a kind does not use.
TimelineMenuEntry Sep() { return {}; }
TimelineMenuEntry Sub(const char* combo, const char* title) {
    return {TimelineMenuEntry::Submenu, QLatin1String(combo), QLatin1String(title), -1};
}
// The tail every pane menu ends with: the pane switches, legend and tool bar.
void AddPaneSwitches(QList<TimelineMenuEntry>& m) {
    m << A("actionGraphWindowShowData") << A("actionGraphWindowShowPower") << A("actionGraphWindowShowCode")
      << A("actionGraphWindowShowLegend") << A("actionGraphWindowShowToolbar");
}
}  // namespace

// The tests run in priority order, so with several flags set the first one decides: dataLegendHit
// together with powerFocus gives DataLegend.
TimelineMenuTarget ChooseTimelineMenu(const TimelineMenuContext& c) {
    if (c.dataLegendHit) return TimelineMenuTarget::DataLegend;
    if (c.powerLegendHit) return TimelineMenuTarget::PowerLegend;
    if (c.dataFocus) return TimelineMenuTarget::DataPane;
    if (c.powerFocus) return TimelineMenuTarget::PowerPane;
    if (c.codeFocus) return TimelineMenuTarget::CodePane;
    return TimelineMenuTarget::None;
}

QList<TimelineMenuEntry> TimelinePaneMenuEntries(TimelineMenuTarget pane) {
    QList<TimelineMenuEntry> m;
    const bool data = pane == TimelineMenuTarget::DataPane, power = pane == TimelineMenuTarget::PowerPane;
    // The data and power panes share one list and differ in the frequency combo box, the two
    // average submenus (power) and the names-at-cursor action (data). The & in a title marks Qt's
    // mnemonic letter; the letters are distinct within each menu, so a new submenu needs a free
    // one.
    if (data || power) {
        m << A("actionGraphWindowFitWidth") << A("actionGraphWindowFitHeight") << Sep()
          << A("actionGraphWindowGoToCursor") << A("actionGraphWindowGotoTimeRef") << A("actionGraphWindowGoToTime")
          << Sep() << Sub("comboBoxPinCursor", "&Cursor")
          << Sub(data ? "comboBoxDataSamplingFreq" : "comboBoxPowerSamplingFreq", "Sampling Fre&quency")
          << Sub("comboBoxTimeScale", "Ti&me Scale") << Sub("comboBoxClearEvent", "Clea&r Event");
        if (power)
            m << Sub("comboBoxAvgFilterLen", "Show &Average") << Sub("comboBoxAvgFilterTime", "Show Time A&verage");
        m << Sep() << A("actionGraphWindowToggleTimeRef") << A("actionGraphWindowClearTimeRefs")
          << A("actionGraphWindowSetOffsetToCode") << A("actionGraphWindowSetYAxisRange")
          << A("actionGraphWindowOpenSamplingWin") << App(ID_TIMELINE_RESET) << Sep()
          << A("actionGraphWindowAutoFitHeight") << A("actionGraphWindowDrawPoints");
        if (data) m << A("actionGraphWindowShowNamesAtCursor");
        m << A("actionGraphWindowUniformSampleSpacing") << A("actionGraphWindowAutoScroll") << Sep();
        AddPaneSwitches(m);
    } else if (pane == TimelineMenuTarget::CodePane) {
        m << App(kAppActionBreakpointSet) << App(kAppActionBreakpointClear) << Sep() << A("actionGraphWindowFitWidth")
          << A("actionGraphWindowFitHeight") << Sep() << A("actionGraphWindowGoToCursor")
          << A("actionGraphWindowGotoTimeRef") << A("actionGraphWindowGoToTime")
          << A("actionGraphWindowGotoFuncStart") << A("actionGraphWindowGotoFuncEnd")
          << A("actionGraphWindowGotoPrevExec") << A("actionGraphWindowGotoNextExec")
          << A("actionGraphWindowGotoPrevFunc") << A("actionGraphWindowGotoNextFunc") << Sep()
          << Sub("comboBoxPinCursor", "&Cursor") << Sub("comboBoxTimeScale", "Ti&me Scale")
          << Sub("comboBoxClearEvent", "Clea&r Event") << Sub("comboBoxTimeStamps", "Timestam&ps") << Sep()
          << A("actionGraphWindowToggleTimeRef") << A("actionGraphWindowClearTimeRefs")
          << A("actionGraphWindowOpenSamplingWin") << App(ID_TIMELINE_RESET) << Sep()
          << A("actionGraphWindowAutoFitHeight") << A("actionGraphWindowAutoScroll") << Sep();
        AddPaneSwitches(m);
    }
    return m;
}

int TimelineZoomInIndex(int index) { return std::max(index - 1, 0); }

// The last scale sits at count - 3: with 20 items, index 17 stays 17, and index 19 ("Continuous")
// also goes to 17. The result is a valid index only if count is at least 3.
int TimelineZoomOutIndex(int index, int count) { return std::min(index + 1, count - 3); }

std::optional<int64_t> ParseTimelineGoToTime(const QString& text) {
    if (text.isNull()) return std::nullopt;
    bool plain = false;
    // A plain number is tried first, so "1.5" gives 1.5e12 ps. Text such as "2 us" fails here and
    // goes through nanoseconds: 2000 ns times 1000 is 2000000 ps.
    const double seconds = text.trimmed().toDouble(&plain);
    if (plain) return SaturatingCast<int64_t>(seconds * 1e12);
    return SaturatingCast<int64_t>(double(UtilTextToTimeNs(text.trimmed())) * 1000.0);
}

uint64_t CentredScrollPosition(int64_t time, int64_t viewportWidth, int64_t scrollAreaLeft, double unitsPerTime) {
    const double position = double(time - viewportWidth / 2 - scrollAreaLeft) * unitsPerTime;
    // With time 1000, width 400, left 100 and 0.5 units per time, the position is 700 * 0.5 = 350.
    // At time 200 it would be -50, which must become 0 because a negative double has no defined
    // conversion to uint64_t.
    return position > 0 ? uint64_t(position) : 0;
}

std::optional<int> InvertedScrollPosition(int sliderAction, int value, int singleStep, int pageStep, int minimum,
                                          int maximum) {
    // The values of QAbstractSlider::SliderAction.
    enum { SingleStepAdd = 1, SingleStepSub, PageStepAdd, PageStepSub, ToMinimum, ToMaximum };
    switch (sliderAction) {
    // With value 40 and singleStep 5, an add gives 35. The step results are not limited to minimum
    // and maximum here.
    case SingleStepAdd: return value - singleStep;
    case SingleStepSub: return value + singleStep;
    case PageStepAdd: return value - pageStep;
    case PageStepSub: return value + pageStep;
    case ToMinimum: return maximum;
    case ToMaximum: return minimum;
    default: return std::nullopt;
    }
}
