#pragma once
/// The timeline's context menus and commands without widgets: which menu a
/// request opens, the entries of each pane's menu, the zoom steps of the tool
/// bar's buttons, the go-to-time input and the scroll position that centres a
/// time reference. The window builds the menus from these lists and runs the
/// commands (timeline_window_commands.cpp).
#include <QString>
#include <QList>

#include <cstdint>
#include <optional>

/// What a context-menu request opens; also where a pane command goes.
enum class TimelineMenuTarget { None, DataLegend, PowerLegend, DataPane, PowerPane, CodePane };

/// The facts the choice depends on: the legends that are shown and hold the
/// request's position, and the pane painter that has the focus.
struct TimelineMenuContext {
    bool dataLegendHit = false;
    bool powerLegendHit = false;
    bool dataFocus = false;
    bool powerFocus = false;
    bool codeFocus = false;
};
/// A legend under the position wins over the focused pane; no focus, no menu.
TimelineMenuTarget ChooseTimelineMenu(const TimelineMenuContext& context);

/// One entry of a pane menu: a window action by object name, an application
/// action by id, a separator, or a submenu made from one of the tool bar's
/// combo boxes (by the combo box's object name).
struct TimelineMenuEntry {
    enum Kind { Action, AppAction, Separator, Submenu } kind = Separator;
    QString name;       ///< action or combo-box object name
    QString title;      ///< submenu title
    int appActionId = -1;
    bool operator==(const TimelineMenuEntry&) const = default;
};
/// The entries of the data, power or code pane menu, in order (legend menus are
/// built apart); an empty list for the other targets.
QList<TimelineMenuEntry> TimelinePaneMenuEntries(TimelineMenuTarget pane);

/// Application actions in the menus.
constexpr int kAppActionBreakpointSet = 386;
constexpr int kAppActionBreakpointClear = 387;

/// The time-scale combo box's index after the zoom buttons: in stops at the
/// finest scale, out stops at the coarsest (never "Fit Width" or "Continuous",
/// the last two of count items).
int TimelineZoomInIndex(int index);
int TimelineZoomOutIndex(int index, int count);

/// The go-to-time input in picoseconds: a plain number is seconds, else a number
/// with a time unit (an unreadable text is 0); nullopt for a cancelled input (a
/// null text).
std::optional<int64_t> ParseTimelineGoToTime(const QString& text);


/// The time-axis scroll position that puts time in the middle of a view of the
/// given width, for a scroll area starting at scrollAreaLeft.
uint64_t CentredScrollPosition(int64_t time, int64_t viewportWidth, int64_t scrollAreaLeft, double unitsPerTime);

/// The position a pane's vertical scroll bar takes for a slider action: the
/// bars are drawn inverted (the lowest values at the bottom), so the steps go
/// the other way round and "to minimum" goes to the maximum. nullopt for the
/// other actions (the slider's own move stands).
std::optional<int> InvertedScrollPosition(int sliderAction, int value, int singleStep, int pageStep, int minimum,
                                          int maximum);
