#pragma once
/// The timeline's legends without widgets: the rows the data and power legends
/// list (name, label, colour, shown), the data legend's scale factors, which row
/// a position falls on, the legend menus' entries and texts, and what Show Only,
/// Show All and Hide All make of the show states. The window builds the floating
/// legends from these (timeline_legends_view.cpp).
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include "timeline_menus.h"

/// One legend row: the curve it stands for.
struct LegendRow {
    QString name;   ///< the curve's name (the expression or power channel)
    QString label;  ///< the text shown: the name, with " * scale" for a scaled curve
    QColor color;   ///< the curve's colour, its automatic one when it has none
    bool shown = true;
    bool operator==(const LegendRow&) const = default;
};

/// The rows of the legend of graph row `graph` (0 data, 1 power), one per curve.
QList<LegendRow> GraphLegendRows(int graph);
/// A data curve's label: the name, followed by " * " and the scale (3 significant
/// digits) when the scale is neither 0 nor 1.
QString DataLegendLabel(const QString& name, double scale);

/// One entry of the data legend's "Set Scale" submenu.
struct LegendScale {
    double factor;
    QString text;
};
/// The 24 scale factors, largest first ("x 100 000 000 000" … "x 0.000 000 000 001").
const QList<LegendScale>& DataLegendScales();
/// The index of the factor the submenu checks for a curve's scale (0 counts as 1),
/// -1 when no entry has it.
int CheckedLegendScale(double scale);

/// The legend row at y (in the contents frame's coordinates): rows share the
/// names layout's height evenly below the top margin and spacing; 0 when the
/// layout has no height. The menus take -1 for a result outside the rows.
int LegendRowAt(int y, int topMargin, int spacing, int rowCount, int namesHeight);
int LegendMenuRowAt(int y, int topMargin, int spacing, int rowCount, int namesHeight);

/// The entries of the data or power legend menu for the row under the cursor
/// (-1 for none): Show Only (and for data Set Scale, as the submenu "Set Scale")
/// only on a row, then Show All, Hide All, Set Color, Reset Colors.
QList<TimelineMenuEntry> LegendMenuEntries(TimelineMenuTarget legend, int row);
/// "Show Only" / "Set Scale", followed by the curve's name in double quotes
/// when it has one.
QString LegendShowOnlyText(const QString& name);
QString LegendSetScaleText(const QString& name);

/// The legend commands on the rows' show states.
enum class LegendCommand { ShowOnly, ShowAll, HideAll };
QList<bool> ApplyLegendCommand(LegendCommand command, QList<bool> shown, int row);

/// The average filters of the power pane: the time of an item of
/// comboBoxAvgFilterTime ("Off", "1 ms" … "1 s") in ms and the length of an item
/// of comboBoxAvgFilterLen ("Off", "10 Samples" … "1000 Samples"); 0 (off) for
/// any other index.
int AvgFilterTimeMs(int index);
int AvgFilterLength(int index);

/// The power legend's average line: the caption ("10 ms Average") and the
/// moving average of the sample filter at the sample of `time` (ps after power
/// sample 0, from AveragePowerTime) with 3 decimals and no unit; both empty
/// when the time filter is off (ms 0).
struct AveragePowerLine {
    QString caption;
    QString value;
};
AveragePowerLine AveragePowerLabel(int ms, int64_t time);
/// The time the average ends at: the mouse line, or the end of the data while
/// the target is halted or the mouse is outside the pane's plot; relative to the
/// pane's first sample, never negative. (Whether the mouse is over the plot is
/// asked, not read from the sign of MouseTime: with the time origin at the halt
/// the whole axis lies below 0.)
int64_t AveragePowerTime(const struct PlotViewport& viewport, bool halted, bool mouseInPane);
