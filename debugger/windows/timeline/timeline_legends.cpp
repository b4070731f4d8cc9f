/*
 * Computes what the data and power legends show and what their commands do, without touching a
 * widget. Row numbers are indexes into GraphSignals, so rows, menu entries and show states have to
 * keep that order. A mouse position becomes a row, the row decides the menu entries, and
 * ApplyLegendCommand turns a command and the current states into new ones for the caller to apply.
 * The rest maps filter choices to numbers and forms the average power line.
 */
#include "timeline_legends.h"

#include <algorithm>

#include "graph_signals.h"
#include "number_format.h"
#include "plot_viewport.h"
#include "power_sample_store.h"

QString DataLegendLabel(const QString& name, double scale) {
    // A scale of 0 counts as not set. With name "Speed", 0.01 gives "Speed * 0.01" and 1000 gives
    // "Speed * 1e+03".
    if (scale == 0.0 || scale == 1.0) return name;
    return name + QStringLiteral(" * ") + QString::number(scale, 'g', 3);
}

QList<LegendRow> GraphLegendRows(int graph) {
    QList<LegendRow> rows;
    // An unknown graph gives an empty list, and the arrays are not read with a bad index.
    if (graph < 0 || graph >= kGraphRows) return rows;
    for (int i = 0; i < GraphSignalCount[graph]; ++i) {
        const CGraphSignal& s = GraphSignals[graph][i];
        LegendRow r;
        r.name = s.Name;
        // Power curves are never scaled: their names carry the unit.
        r.label = graph == 0 ? DataLegendLabel(s.Name, s.Scale) : s.Name;
        // Transparent marks a curve without a colour of its own; it gets the default for its place
        // in the graph.
        r.color = s.Color == QColor(Qt::transparent) ? DefaultGraphColor(i) : s.Color;
        r.shown = s.Visible;
        rows.append(r);
    }
    return rows;
}

const QList<LegendScale>& DataLegendScales() {
    // Built on the first call and shared afterwards. The order matters: CheckedLegendScale returns
    // an index into this list, which is also the place in the submenu.
    static const QList<LegendScale> kScales = {
        {1e11, QStringLiteral("x 100 000 000 000")},
        {1e10, QStringLiteral("x 100 000 000 00")},
        {1e9, QStringLiteral("x 100 000 000 0")},
        {1e8, QStringLiteral("x 100 000 000")},
        {1e7, QStringLiteral("x 100 000 00")},
        {1e6, QStringLiteral("x 100 000 0")},
        {1e5, QStringLiteral("x 100 000")},
        {1e4, QStringLiteral("x 100 00")},
        {1000, QStringLiteral("x 100 0")},
        {100, QStringLiteral("x 100")},
        {10, QStringLiteral("x 10")},
        {1, QStringLiteral("x 1")},
        {0.1, QStringLiteral("x 0.1")},
        {0.01, QStringLiteral("x 0.01")},
        {0.001, QStringLiteral("x 0.001")},
        {1e-4, QStringLiteral("x 0.000 1")},
        {1e-5, QStringLiteral("x 0.000 01")},
        {1e-6, QStringLiteral("x 0.000 001")},
        {1e-7, QStringLiteral("x 0.000 000 1")},
        {1e-8, QStringLiteral("x 0.000 000 01")},
        {1e-9, QStringLiteral("x 0.000 000 001")},
        {1e-10, QStringLiteral("x 0.000 000 000 1")},
        {1e-11, QStringLiteral("x 0.000 000 000 01")},
        {1e-12, QStringLiteral("x 0.000 000 000 001")},
    };
    return kScales;
}

int CheckedLegendScale(double scale) {
    if (scale == 0.0) scale = 1.0;
    const QList<LegendScale>& scales = DataLegendScales();
    // Exact comparison works because a scale chosen in the submenu is one of these same factors. A
    // scale of 1 is found at index 11; 2 is not in the list and gives -1.
    for (int i = 0; i < scales.size(); ++i)
        if (scales[i].factor == scale) return i;
    return -1;
}

int LegendRowAt(int y, int topMargin, int spacing, int rowCount, int namesHeight) {
    // An empty layout has no height to divide by.
    if (namesHeight == 0) return 0;
    // Multiplies before dividing to keep the fraction: 4 rows in 80 pixels below a margin of 10
    // put y 50 in row 4 * 40 / 80 = 2. The result is not limited: y 95 gives row 4, one past the
    // last.
    return rowCount * (y - topMargin - spacing) / namesHeight;
}

int LegendMenuRowAt(int y, int topMargin, int spacing, int rowCount, int namesHeight) {
    // Integer division rounds a point just above the first row to row 0.
    if (y < topMargin + spacing) return -1;
    // The raw row can lie past the end when the point is below the names, for instance on the
    // pane's settings; a menu treats that as no row.
    const int row = LegendRowAt(y, topMargin, spacing, rowCount, namesHeight);
    return row >= 0 && row < rowCount ? row : -1;
}

QList<TimelineMenuEntry> LegendMenuEntries(TimelineMenuTarget legend, int row) {
    auto A = [](const char* name) { return TimelineMenuEntry{TimelineMenuEntry::Action, QLatin1String(name)}; };
    const TimelineMenuEntry sep;
    QList<TimelineMenuEntry> out;
    // The panes' own menus are not built here and get an empty list.
    if (legend != TimelineMenuTarget::DataLegend && legend != TimelineMenuTarget::PowerLegend) return out;
    // Off the rows there is no curve to act on, so the entries that need one are left out.
    if (row != -1) {
        out << A("actionGraphWindowShowGraph");
        if (legend == TimelineMenuTarget::DataLegend)
            out << TimelineMenuEntry{TimelineMenuEntry::Submenu, QStringLiteral("SetScale"), QStringLiteral("Set Scale")}
                << sep;
    }
    out << A("actionGraphWindowShowAll") << A("actionGraphWindowHideAll") << sep << A("actionGraphWindowSetColor")
        << A("actionGraphWindowResetColors");
    return out;
}

namespace {
QString Named(const QString& text, const QString& name) {
    return name.isEmpty() ? text : text + QStringLiteral(" \"") + name + QLatin1Char('"');
}
}  // namespace

QString LegendShowOnlyText(const QString& name) { return Named(QStringLiteral("Show Only"), name); }
QString LegendSetScaleText(const QString& name) { return Named(QStringLiteral("Set Scale"), name); }

QList<bool> ApplyLegendCommand(LegendCommand command, QList<bool> shown, int row) {
    // Show Only away from every row would hide all curves: it changes nothing.
    if (command == LegendCommand::ShowOnly && (row < 0 || row >= shown.size())) return shown;
    // Sets every row to true for Show All and to false for the other two; Show Only then turns its
    // row back on. From on, off, on, Show Only for row 1 makes off, on, off.
    for (bool& s : shown) s = command == LegendCommand::ShowAll;
    if (command == LegendCommand::ShowOnly && row >= 0 && row < shown.size()) shown[row] = true;
    return shown;
}

int AvgFilterTimeMs(int index) {
    static const int kMs[] = {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    // The index is that of the combo box item, so both lists must keep the same order: index 4 is
    // 10 ms. No selection (-1) gives 0, which is off.
    return index >= 0 && index < int(std::size(kMs)) ? kMs[index] : 0;
}

int AvgFilterLength(int index) {
    static const int kSamples[] = {0, 10, 100, 1000};
    return index >= 0 && index < int(std::size(kSamples)) ? kSamples[index] : 0;
}

int64_t AveragePowerTime(const PlotViewport& v, bool halted, bool mouseInPane) {
    const int64_t end = halted || !mouseInPane ? v.DataRight : v.MouseTime;
    // Counted from the pane's first sample: with the data ending at 900, an offset of 100 and a
    // left edge of 0, the time is 800. A mouse line before the first sample gives 0.
    return std::max<int64_t>(0, end - v.PaneStartOffset - v.DataLeft);
}

AveragePowerLine AveragePowerLabel(int ms, int64_t time) {
    AveragePowerLine line;
    if (ms <= 0) return line;
    // Widened before multiplying, since 10 ms are already 10,000,000,000 ps, too many for 32 bits.
    const uint64_t span = uint64_t(ms) * 1000000000ull;  // ps
    const uint64_t t = uint64_t(std::max<int64_t>(0, time));
    // The window's start is held at 0, because the unsigned subtraction would wrap to a huge time
    // when less than one span has passed.
    const uint64_t last = PowerTimeToIndex(t), first = PowerTimeToIndex(t < span ? 0 : t - span);
    // The caption is formatted from nanoseconds, hence the factor of one million and not the one
    // used for the span.
    line.caption = UtilFormatScaled(uint64_t(ms) * 1000000ull, -1, true, true, 2) + QStringLiteral(" Average");
    // The sample filter's moving average at the end of the window.
    if (last >= first) line.value = QString::number(PowerValueAt(true, last), 'f', 3);
    return line;
}
