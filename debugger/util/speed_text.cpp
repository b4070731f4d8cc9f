#include "speed_text.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "number_format.h"
#include "typed_value.h"

namespace {
constexpr int kUnitHz = 3;  // unit kind of the number texts: Hz, kHz, MHz, GHz
char g_text[2048];
}  // namespace

const char* SpeedToText(int32_t code, bool scaled) {
    if (code == 0) return std::strcpy(g_text, "Automatic");
    if (code == 0xFFFF) return std::strcpy(g_text, "Adaptive");
    if (code < 0) return std::strcpy(g_text, "0");
    if (scaled)
        std::snprintf(g_text, sizeof g_text, "%s",
                      UtilFormatScaled(uint64_t(code), -1, false, true, kUnitHz).toUtf8().constData());
    else
        std::snprintf(g_text, sizeof g_text, "%d", code);
    return g_text;
}

int32_t SpeedFromText(const char* text) {
    if (!text) return -1;
    QString t = QString::fromUtf8(text);
    if (t.startsWith(QLatin1Char(' '))) t.remove(0, 1);
    if (t.compare(QLatin1String("Automatic"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0)
        return 0;
    if (t.compare(QLatin1String("max"), Qt::CaseInsensitive) == 0) return 1000000;
    if (t.compare(QLatin1String("Adaptive"), Qt::CaseInsensitive) == 0) return 65535;
    if (t.isEmpty() || !(t[0].isDigit() || t[0] == QLatin1Char('-'))) return -1;
    bool ok = false;
    const double v = UtilTextToDouble(t, kUnitHz, &ok);
    // A number no speed field holds is no speed (the cast of it would be undefined).
    if (!ok || !(v >= double(INT32_MIN) && v <= double(INT32_MAX))) return -1;
    return static_cast<int32_t>(v);
}
