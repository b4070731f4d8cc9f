// The timeline window's settings in its user-file line: the pane switches, the
// cursor pin, the time scale (a fixed scale by its text, a continuous one as a
// time per division), the time stamp format, the graph panes' point drawing and
// uniform spacing, the power pane's average filters and the three legends'
// visibility and position.
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>

#include "data_sample_store.h"
#include "floating_panel.h"
#include "data_sampling_window.h"
#include "number_format.h"
#include "plot_input_handler.h"
#include "plot_viewport.h"
#include "power_sample_store.h"
#include "power_sampling_window.h"
#include "text_util.h"
#include "timeline_window.h"
#include "typed_value.h"

#include <algorithm>

namespace {
// The ids tie three places together: the table below maps them to keys, GetUserSettingValueStr
// reads the control behind an id, and SetUserSetting writes it. An id without a table row is
// missing from GetUserSettings and its name falls through to the base class; an id without a case
// in the switches falls through there as well.
enum : int {
    kSetPinCursor = 22,
    kSetTimePerDiv = 23,
    kSetTimeStampFormat = 24,
    kSetDataPaneShown = 25,
    kSetPowerPaneShown = 26,
    kSetCodePaneShown = 27,
    kSetDataLegendShown = 10016,
    kSetDataDrawAsPoints = 10017,
    kSetDataLegendPosition = 10030,
    kSetDataShowNamesAtCursor = 10031,
    kSetPowerLegendShown = 20016,
    kSetPowerLegendPosition = 20030,
    kSetCodeLegendShown = 30016,
    kSetCodeLegendPosition = 30030,
    kSetDataUniformSpacing = 10019,
    kSetPowerDrawAsPoints = 20017,
    kSetPowerUniformSpacing = 20019,
    kSetPowerAvgFilterTime = 20020,
    kSetPowerAvgFilterLen = 20021,
};

// Both name and id look-ups scan this table from the top and stop at the first match, so ids and
// keys have to be unique. GetUserSettings lists the ids in the order of the rows.
const struct {
    int id;
    const char* key;
} kTimelineUserSettingsSettings[] = {
    {kSetDataPaneShown, "DataPaneShown"},
    {kSetPowerPaneShown, "PowerPaneShown"},
    {kSetCodePaneShown, "CodePaneShown"},
    {kSetPinCursor, "PinCursor"},
    {kSetTimePerDiv, "TimePerDiv"},
    {kSetTimeStampFormat, "TimeStampFormat"},
    {kSetDataDrawAsPoints, "DataGraphDrawAsPoints"},
    {kSetDataLegendShown, "DataGraphLegendShown"},
    {kSetDataUniformSpacing, "DataGraphUniformSampleSpacing"},
    {kSetDataLegendPosition, "DataGraphLegendPosition"},
    {kSetDataShowNamesAtCursor, "DataGraphShowNamesAtCursor"},
    {kSetPowerDrawAsPoints, "PowerGraphDrawAsPoints"},
    {kSetPowerLegendShown, "PowerGraphLegendShown"},
    {kSetPowerAvgFilterTime, "PowerGraphAvgFilterTime"},
    {kSetPowerAvgFilterLen, "PowerGraphAvgFilterLen"},
    {kSetPowerUniformSpacing, "PowerGraphUniformSampleSpacing"},
    {kSetPowerLegendPosition, "PowerGraphLegendPosition"},
    {kSetCodeLegendShown, "CodeGraphLegendShown"},
    {kSetCodeLegendPosition, "CodeGraphLegendPosition"},
};

// The pane switches rely on the digit form: IntegerOn reads them back as numbers, so a word
// written here would turn a pane off at the next load.
QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Selects an entry by its exact, case-sensitive text. A stored text that matches no entry leaves
// the current selection alone, and a selection that does change fires the box's signals, so the
// connected slots apply the value.
void TimelineUserSettingsSelectText(QComboBox* box, const QString& stored) {
    const int i = box->findText(UtilUnquote(stored), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0) box->setCurrentIndex(i);
}

// A result of exactly 1 counts as on; whatever else the conversion returns reads as off.
bool Truth(const QString& text) { return UtilTextToBool(text, nullptr) == 1; }

// The position is relative to the legend's parent: x 12 and y 40 become 12;40 inside the quotes.
// ReadPosition splits at the same semicolon.
QString Position(const QWidget* legend) {
    return UtilQuote(QStringLiteral("%1;%2").arg(legend->x()).arg(legend->y()));
}

// "x;y", a missing or unreadable part reading as 0.
QPoint ReadPosition(const QString& text) {
    // value() gives an empty string past the end of the list, and toInt() turns that into 0, so
    // the text 12 without a semicolon reads as the point (12, 0).
    const QStringList parts = UtilUnquote(text).split(QLatin1Char(';'));
    return QPoint(parts.value(0).trimmed().toInt(), parts.value(1).trimmed().toInt());
}

// Pane switches are read as integers: "true" is no number and turns a pane off.
bool IntegerOn(const QString& text) { return text.trimmed().toLongLong() != 0; }
}  // namespace

// The base class's ids come first and are kept; the window's own are appended.
QList<int> CTimelineWindow::GetUserSettings() const {
    QList<int> ids = CWindow::GetUserSettings();
    for (const auto& s : kTimelineUserSettingsSettings) ids << s.id;
    return ids;
}

// The window's own keys are tried first, so they take precedence over a base class key of the same
// name. SetUserSetting switches on the id returned here.
int CTimelineWindow::GetUserSetting(const QString& name) const {
    for (const auto& s : kTimelineUserSettingsSettings)
        if (name == QLatin1String(s.key)) return s.id;
    return CWindow::GetUserSetting(name);
}

QString CTimelineWindow::GetUserSettingName(int setting) const {
    for (const auto& s : kTimelineUserSettingsSettings)
        if (s.id == setting) return QLatin1String(s.key);
    return CWindow::GetUserSettingName(setting);
}

// Reads the value from the control that holds it. An empty text means that the id is not one of
// the window's own, or that an average filter box has no current entry, and the base class then
// answers.
QString CTimelineWindow::GetUserSettingValueStr(int setting) const {
    QString text;
    switch (setting) {
        case kSetDataPaneShown: text = Flag(buttonShowData->isChecked()); break;
        case kSetPowerPaneShown: text = Flag(buttonShowPower->isChecked()); break;
        case kSetCodePaneShown: text = Flag(buttonShowCode->isChecked()); break;
        case kSetPinCursor: text = UtilQuote(comboPinCursor->currentText()); break;
        case kSetTimeStampFormat: text = UtilQuote(comboTimeStamps->currentText()); break;
        // A fixed scale is stored by its entry text. The continuous entry says nothing about the
        // scale in use, so the grid step is written instead, converted from ps to ns: a step of
        // 2,000,000 becomes 2000 ns.
        case kSetTimePerDiv:
            if (comboTimeScale->currentText().contains(QStringLiteral("Continuous")))
                text = UtilQuote(UtilFormatScaled(uint64_t(TimeGridStep() / 1000), -1, true, true, UTIL_UNIT_TIME));
            else
                text = UtilQuote(comboTimeScale->currentText());
            break;
        case kSetDataDrawAsPoints: text = Flag(checkDrawPointsData->isChecked()); break;
        case kSetPowerDrawAsPoints: text = Flag(checkDrawPointsPower->isChecked()); break;
        case kSetDataUniformSpacing:
            text = Flag(DataUniformSpacing);
            break;
        case kSetPowerUniformSpacing: text = Flag(PowerUniformSpacing); break;
        case kSetPowerAvgFilterTime: text = comboAvgFilterTime->currentText(); break;
        case kSetPowerAvgFilterLen: text = comboAvgFilterLen->currentText(); break;
        case kSetDataShowNamesAtCursor: text = Flag(checkShowNamesAtCursor->isChecked()); break;
        // isHidden() asks whether the legend itself was hidden. isVisible() would also be false
        // when the pane or the window around it is hidden, and the legend would then be stored as
        // switched off.
        case kSetDataLegendShown: text = Flag(!Legend(TimelineMenuTarget::DataPane)->isHidden()); break;
        case kSetPowerLegendShown: text = Flag(!Legend(TimelineMenuTarget::PowerPane)->isHidden()); break;
        case kSetCodeLegendShown: text = Flag(!Legend(TimelineMenuTarget::CodePane)->isHidden()); break;
        case kSetDataLegendPosition: text = Position(Legend(TimelineMenuTarget::DataPane)); break;
        case kSetPowerLegendPosition: text = Position(Legend(TimelineMenuTarget::PowerPane)); break;
        case kSetCodeLegendPosition: text = Position(Legend(TimelineMenuTarget::CodePane)); break;
        default: break;
    }
    return text.isEmpty() ? CWindow::GetUserSettingValueStr(setting) : text;
}

// Applies one setting through its control, so that the control's signals do the follow-up work,
// such as laying out the panes after a pane button changes. The window's own settings return true
// even if the text could not be used; other names go to the base class.
bool CTimelineWindow::SetUserSetting(const QString& name, const QString& value) {
    switch (GetUserSetting(name)) {
        case kSetDataPaneShown: buttonShowData->setChecked(IntegerOn(value)); return true;
        case kSetPowerPaneShown: buttonShowPower->setChecked(IntegerOn(value)); return true;
        case kSetCodePaneShown: buttonShowCode->setChecked(IntegerOn(value)); return true;
        case kSetPinCursor: TimelineUserSettingsSelectText(comboPinCursor, value); return true;
        case kSetTimeStampFormat: TimelineUserSettingsSelectText(comboTimeStamps, value); return true;
        // The fixed scales are tried first by their exact text; what matches none of them is taken
        // as a time per division.
        case kSetTimePerDiv: {
            const QString text = UtilUnquote(value);
            if (comboTimeScale->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
                return TimelineUserSettingsSelectText(comboTimeScale, text), true;
            // A continuous scale: the time per division over 18 digit widths.
            const uint64_t ns = uint64_t(std::max(0.0, UtilTextToDouble(text, UTIL_UNIT_TIME, nullptr)));
            // A division is 18 digit widths in pixels, at least 18 so that the division below has
            // no zero divisor. With 6 pixel digits it is 108 pixels, and 1000 ns per division
            // gives 1,000,000 / 108 = 9259 ps per pixel, the fraction being dropped.
            const uint64_t division = 18 * uint64_t(std::max(1, CPlotInputHandler::DigitWidth()));
            // The entry is switched before the width is set: whatever reacts directly to the
            // change of the box runs first, and the stored width has the last word.
            comboTimeScale->setCurrentIndex(kTimeScaleContinuous);
            SetPixelWidthOfAllPanes(double(ns * 1000 / division));
            return true;
        }
        case kSetDataDrawAsPoints: checkDrawPointsData->setChecked(Truth(value)); return true;
        case kSetPowerDrawAsPoints: checkDrawPointsPower->setChecked(Truth(value)); return true;
        // The uniform spacing flags are plain variables without a control whose signal could
        // announce the change, so the sampling window is repainted explicitly.
        case kSetDataUniformSpacing:
            DataUniformSpacing = Truth(value);
            CDataSamplingWindow::Instance()->Repaint();
            return true;
        case kSetPowerUniformSpacing:
            PowerUniformSpacing = Truth(value);
            CPowerSamplingWindow::Instance()->Repaint();
            return true;
        case kSetPowerAvgFilterTime: TimelineUserSettingsSelectText(comboAvgFilterTime, value); return true;
        case kSetPowerAvgFilterLen: TimelineUserSettingsSelectText(comboAvgFilterLen, value); return true;
        case kSetDataShowNamesAtCursor: checkShowNamesAtCursor->setChecked(Truth(value)); return true;
        case kSetDataLegendShown: Legend(TimelineMenuTarget::DataPane)->setVisible(Truth(value)); return true;
        case kSetPowerLegendShown: Legend(TimelineMenuTarget::PowerPane)->setVisible(Truth(value)); return true;
        case kSetCodeLegendShown: Legend(TimelineMenuTarget::CodePane)->setVisible(Truth(value)); return true;
        case kSetDataLegendPosition: Legend(TimelineMenuTarget::DataPane)->SetPendingPos(ReadPosition(value)); return true;
        case kSetPowerLegendPosition: Legend(TimelineMenuTarget::PowerPane)->SetPendingPos(ReadPosition(value)); return true;
        case kSetCodeLegendPosition: Legend(TimelineMenuTarget::CodePane)->SetPendingPos(ReadPosition(value)); return true;
        default: return CWindow::SetUserSetting(name, value);
    }
}

// The panes are laid out once more after the base class has applied the file. A button emits
// toggled only when its state changes, so a file that repeats the current states would otherwise
// trigger no layout.
void CTimelineWindow::ConfigureUser(const CUserFile& file) {
    CWindow::ConfigureUser(file);
    OnButtonShowPaneToggled();
}
