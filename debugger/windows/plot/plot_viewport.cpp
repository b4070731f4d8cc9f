/*
 * Supplies the plot panes with time-scale and cursor-pin tables, time texts and a bounded
 * conversion of pixel columns. Item texts and numeric lookups come in pairs that share an index,
 * so a change to one list needs the same change in the other. Times come in as picoseconds and are
 * cut to whole nanoseconds or microseconds before formatting. Nothing is kept between calls.
 */
#include "plot_viewport.h"

#include "number_format.h"
#include "saturating_cast.h"
#include "util_numtext.h"

namespace {
// Picoseconds per division, 1 ns to 500 s, in 1-2-5 steps except that 10 s is followed directly by
// 100 s. The position is the combo box index.
const int64_t kScaleSteps[34] = {
    1000LL, 2000LL, 5000LL, 10000LL, 20000LL, 50000LL, 100000LL, 200000LL, 500000LL,
    1000000LL, 2000000LL, 5000000LL, 10000000LL, 20000000LL, 50000000LL, 100000000LL, 200000000LL, 500000000LL,
    1000000000LL, 2000000000LL, 5000000000LL, 10000000000LL, 20000000000LL, 50000000000LL, 100000000000LL,
    200000000000LL, 500000000000LL, 1000000000000LL, 2000000000000LL, 5000000000000LL, 10000000000000LL,
    100000000000000LL, 200000000000000LL, 500000000000000LL};
}  // namespace

int PlotPixelColumn(double column) {
    // The bound is applied while the value is still a double: 3e9 would not fit an int and comes
    // out as 268435456.
    constexpr double kFar = kPlotFarColumn;
    return SaturatingCast<int>(column > kFar ? kFar : column < -kFar ? -kFar : column);
}

QStringList PlotTimeScaleTexts() {
    static const char* const units[] = {"ns", "us", "ms", "s"};
    QStringList items;
    for (int i = 0; i < 34; ++i) {
        int64_t t = kScaleSteps[i] / 1000;  // nanoseconds
        int unit = 0;
        // Index 9 holds 1000000 ps, which is 1000 ns and becomes "1 us / Div".
        while (unit < 3 && t >= 1000) {
            t /= 1000;
            ++unit;
        }
        items << QStringLiteral("%1 %2 / Div").arg(t).arg(QLatin1String(units[unit]));
    }
    // These two must stay at indexes 34 and 35, the values of kTimeScaleFitWidth and
    // kTimeScaleContinuous.
    items << QStringLiteral("Fit Width") << QStringLiteral("Continuous");
    return items;
}

int64_t PlotTimeScaleStep(int index) { return index >= 0 && index < 34 ? kScaleSteps[index] : 0; }

QStringList PlotPinCursorTexts() {
    QStringList items{QStringLiteral("Cursor Movable"), QStringLiteral("Cursor Left")};
    // Index 2 is 10 %, index 6 the centre and index 10 is 90 %, which is what PlotPinPercent
    // computes back.
    for (int p = 10; p <= 90; p += 10)
        items << (p == 50 ? QStringLiteral("Cursor at center") : QStringLiteral("Cursor at %1 %").arg(p));
    return items;
}

int PlotPinPercent(int index) { return index >= 1 && index <= 10 ? 10 * (index - 1) : -1; }

QString PlotAxisLabel(int64_t i, int64_t timeGridStep) {
    const uint64_t magnitude = static_cast<uint64_t>(i < 0 ? -i : i);
    // Multiplying before dividing keeps fractions of a nanosecond until the end: 3 divisions of
    // 500 ps give 1500 / 1000 = 1 ns.
    const int64_t ns = static_cast<int64_t>(magnitude * static_cast<uint64_t>(timeGridStep) / 1000);
    return (i > 0 ? QStringLiteral("+") : QStringLiteral("-")) +
           UtilFormatScaled(static_cast<uint64_t>(ns), -1, true, true, UTIL_UNIT_TIME);
}

QString FormatTimeText(int64_t time, bool fine, bool spaced) {
    // Negating as unsigned gives even INT64_MIN a valid magnitude.
    const uint64_t magnitude = time < 0 ? 0ULL - static_cast<uint64_t>(time) : static_cast<uint64_t>(time);
    // Digits below the unit are dropped: 1500000 ps is 1500 ns when fine, 1 us otherwise.
    const uint64_t value = fine ? magnitude / 1000 : magnitude / 1000000;
    const QString text = QString::fromLatin1(UTIL_FormatTimestamp(value, 1, fine ? 1 : 0, spaced ? 1 : 0));
    return (time < 0 ? QString(QChar(0x2212)) : QStringLiteral("+")) + text;
}

QStringList PlotViewportDump(const PlotViewport& v) {
    return {QStringLiteral("******************************************************"),
            QStringLiteral("*                    PLOT INFO "),
            QStringLiteral("******************************************************"),
            QStringLiteral("PixelWidth:          %1").arg(v.PixelWidth),
            QStringLiteral("PixelHeight:         %1").arg(v.PixelHeight),
            QStringLiteral("ViewportLeft:        %1").arg(v.ViewportLeft),
            QStringLiteral("ViewportBottom:      %1").arg(v.ViewportBottom),
            QStringLiteral("ViewportWidth:       %1").arg(v.ViewportWidth),
            QStringLiteral("ViewportHeight:      %1").arg(v.ViewportHeight),
            QStringLiteral("ScrollAreaWidth:     %1").arg(v.ScrollAreaWidth),
            QStringLiteral("DataWidth:           %1").arg(v.DataWidth)};
}
