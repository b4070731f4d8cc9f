#include "speed_text.h"

#include <QRegularExpression>

#include <cmath>

QString SpeedToText(uint32_t speed, bool scaled) {
    if (speed == 0) return QStringLiteral("Automatic");
    if (speed == 0xFFFF) return QStringLiteral("Adaptive");
    if (static_cast<int32_t>(speed) < 0) return QStringLiteral("0");
    if (!scaled) return QString::number(speed);
    static const char* const kUnits[] = {"Hz", "kHz", "MHz", "GHz"};
    double value = speed;
    int unit = 0;
    while (value >= 1000.0 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    return QString::number(value, 'g', 10) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

uint32_t SpeedFromText(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("Automatic"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0) {
        return 0;
    }
    if (t.compare(QLatin1String("max"), Qt::CaseInsensitive) == 0) return 1000000;
    if (t.compare(QLatin1String("Adaptive"), Qt::CaseInsensitive) == 0) return 0xFFFF;
    static const QRegularExpression re(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*(Hz|kHz|MHz|GHz)?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(t);
    if (!m.hasMatch()) return 0xFFFFFFFFu;
    double value = m.captured(1).toDouble();
    const QString unit = m.captured(2).toLower();
    if (unit == QLatin1String("khz")) value *= 1e3;
    else if (unit == QLatin1String("mhz")) value *= 1e6;
    else if (unit == QLatin1String("ghz")) value *= 1e9;
    if (value > 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(std::llround(value));
}
