#include "util_quad.h"

#include <cstring>

// libquadmath's reading and printing of the type; its header lives with GCC's
// own headers (CMake gives this file alone that folder).
#include <quadmath.h>

static_assert(sizeof(UtilQuad) == 16, "binary128 is 16 bytes");

UtilQuad UtilQuadFromBytes(const uint8_t* bytes) {
    UtilQuad v;
    std::memcpy(&v, bytes, 16);
    return v;
}

void UtilQuadToBytes(UtilQuad value, uint8_t* bytes) { std::memcpy(bytes, &value, 16); }

QString UtilQuadText(UtilQuad value) {
    char text[64];
    const int n = quadmath_snprintf(text, sizeof text, "%.36Qg", value);
    if (n <= 0 || n >= int(sizeof text)) return QString();
    // A NaN keeps its sign bit, as a double's text does ("-nan").
    if (isnanq(value) && signbitq(value) && text[0] != '-') return QLatin1Char('-') + QString::fromLatin1(text);
    return QString::fromLatin1(text);
}

bool UtilQuadFromText(const QString& text, UtilQuad* value) {
    const QByteArray latin = text.trimmed().toLatin1();
    if (latin.isEmpty()) return false;
    char* end = nullptr;
    const UtilQuad v = strtoflt128(latin.constData(), &end);
    if (end != latin.constData() + latin.size()) return false;
    *value = v;
    return true;
}
