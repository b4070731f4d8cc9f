#include "util_numtext.h"

#include <cstdlib>
#include <cstring>

#include "sys_util_parse.h"
#include "util_fmt.h"
#include "util_printf.h"

namespace {

char g_TimestampBuffer[2048];

// One buffer shared by UTIL_Spaces (above 10) and UTIL_Dashes.
char* g_RunBuffer = nullptr;
int g_RunCapacity = 0;

const char* FillRun(int n, char ch) {
    if (n + 1 > g_RunCapacity) {
        char* grown = static_cast<char*>(std::realloc(g_RunBuffer, static_cast<size_t>(n) + 1));
        if (!grown) return "";
        g_RunBuffer = grown;
        g_RunCapacity = n + 1;
    }
    std::memset(g_RunBuffer, ch, static_cast<size_t>(n));
    g_RunBuffer[n] = 0;
    return g_RunBuffer;
}

int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const char* UTIL_FormatTimestamp(uint64_t time, int withUnit, int nsResolution, int groupBlank) {
    const bool ns = (nsResolution & 0xFF) != 0;
    const char* sep = (groupBlank & 0xFF) ? " " : "";
    const char* unit = (withUnit & 0xFF) ? " s" : "";
    const uint64_t perSecond = ns ? 1000000000ULL : 1000000ULL;
    const uint64_t seconds = time / perSecond;
    const auto ms = static_cast<unsigned>((time / (perSecond / 1000)) % 1000);
    const auto us = static_cast<unsigned>((ns ? time / 1000 : time) % 1000);
    const auto nsPart = static_cast<unsigned>(time % 1000);
    const uint64_t totalMinutes = seconds / 60;
    const auto hours = static_cast<unsigned>(totalMinutes / 60);
    const auto minutes = static_cast<unsigned>(totalMinutes % 60);
    const auto secs = static_cast<unsigned>(seconds % 60);
    char* b = g_TimestampBuffer;
    const int n = sizeof g_TimestampBuffer;
    if (ns) {
        if (hours)
            UTIL_SNPrintf(b, n, "%u:%02u:%02u.%03u%s%03u%s%03u%s", hours, minutes, secs, ms, sep, us, sep, nsPart, unit);
        else if (totalMinutes)
            UTIL_SNPrintf(b, n, "%02u:%02u.%03u%s%03u%s%03u%s", minutes, secs, ms, sep, us, sep, nsPart, unit);
        else
            UTIL_SNPrintf(b, n, "%u.%03u%s%03u%s%03u%s", secs, ms, sep, us, sep, nsPart, unit);
    } else {
        if (hours)
            UTIL_SNPrintf(b, n, "%u:%02u:%02u.%03u%s%03u%s", hours, minutes, secs, ms, sep, us, unit);
        else if (totalMinutes)
            UTIL_SNPrintf(b, n, "%02u:%02u.%03u%s%03u%s", minutes, secs, ms, sep, us, unit);
        else
            UTIL_SNPrintf(b, n, "%u.%03u%s%03u%s", secs, ms, sep, us, unit);
    }
    return b;
}

int UTIL_TimestampWidth(uint64_t timeNs) {
    if (timeNs > 3600000000000000ULL) return 22;
    if (timeNs > 360000000000000ULL) return 21;
    if (timeNs > 36000000000000ULL) return 20;
    if (timeNs > 3600000000000ULL) return 18;
    if (timeNs > 60000000000ULL) return 16;
    return 13;
}

char* UTIL_FormatFrequency(uint32_t hz, int, char* out) {
    // The value is a signed 32-bit frequency at its source: negative means none.
    if (static_cast<int32_t>(hz) < 0) {
        std::strcpy(out, "0");
        return out;
    }
    if (hz >= 1000 && hz <= 999999 && hz % 1000 == 0)
        UTIL_SNPrintf(out, 20, "%u %s", hz / 1000, "kHz");
    else if (hz >= 1000000 && hz % 1000000 == 0)
        UTIL_SNPrintf(out, 20, "%u %s", hz / 1000000, "MHz");
    else
        UTIL_SNPrintf(out, 20, "%u %s", hz, "Hz");
    return out;
}

void UTIL_FormatByteSize(uint64_t size, char* out) {
    constexpr uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    constexpr int kSize = 64;
    struct Unit {
        uint64_t bytes;
        const char* whole;
        const char* half;
    };
    static const Unit kUnits[] = {{GiB, "%lld GB", "%lld.%lld GB"}, {MiB, "%lld MB", "%lld.%lld MB"}, {KiB, "%lld KB", "%lld.%lld KB"}};
    if (size == 0) {
        UTIL_FormatText(out, kSize, "%d Bytes", 0);
        return;
    }
    for (const Unit& u : kUnits) {
        if (size % u.bytes == 0) {
            UTIL_FormatText(out, kSize, u.whole, static_cast<long long>(size / u.bytes));
            return;
        }
        if (size % (u.bytes / 2) == 0 && size >= u.bytes) {
            UTIL_FormatText(out, kSize, u.half, static_cast<long long>(size / u.bytes), 5LL);
            return;
        }
    }
    UTIL_FormatText(out, kSize, size == 1 ? "%llu Byte" : "%llu Bytes", static_cast<unsigned long long>(size));
}

char* UTIL_FormatGroupedDec(uint64_t value, int width, int, char* out) {
    std::memset(out, 0, 16);
    char digits[24];
    int d = 0;
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (width <= 0) width = d + (d - 1) / 3;
    const int field = width < 15 ? width : 15;
    int next = 0;
    for (int pos = 1; pos <= field; ++pos) {
        char c = ' ';
        if (pos % 4 != 0 && next < d) c = digits[next++];
        out[field - pos] = c;
    }
    return out;
}

int UTIL_NumHexDigits(uint64_t value) {
    const auto hi = static_cast<uint32_t>(value >> 32);
    if (hi) return 8 + UTIL_NumHexDigits(hi);
    int n = 1;
    for (uint32_t v = static_cast<uint32_t>(value) >> 4; v; v >>= 4) ++n;
    return n;
}

const char* UTIL_Spaces(int n) {
    static const char kBlanks[] = "          ";  // 10 blanks
    if (n < 1) return "";
    if (n <= 10) return kBlanks + (10 - n);
    return FillRun(n, ' ');
}

const char* UTIL_Dashes(int n) {
    if (n < 1) return "";
    return FillRun(n, '-');
}

const char* UTIL_GetBaseName(const char* path) {
    if (!path) return "";
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

int UTIL_CopyString255(char* out, const char* text) {
    if (!out || !text) return 0;
    int n = 0;
    for (; n < 255 && text[n]; ++n) out[n] = text[n];
    out[n] = 0;
    return n;
}

char* UTIL_StrDup(const char* text) {
    const size_t len = text ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(std::calloc(len + 2, 1));
    if (copy && len) std::memcpy(copy, text, len);
    return copy;
}

void UTIL_AppendStringN(char* buffer, const char* text, int n, int size) {
    if (!buffer || !text || size < 1) return;
    int len = static_cast<int>(strnlen(buffer, static_cast<size_t>(size)));
    if (len >= size) {
        buffer[size - 1] = 0;
        return;
    }
    for (int i = 0; i < n && text[i] && len < size - 1; ++i) buffer[len++] = text[i];
    buffer[len] = 0;
}

namespace {

// Replaces the occurrence at `at`; the caller has checked that it fits.
void ReplaceAt(char* buffer, char* at, size_t textLen, size_t p, size_t r) {
    char* restFrom = at + p;
    const size_t restLen = textLen - static_cast<size_t>(restFrom - buffer) + 1;  // with terminator
    std::memmove(at + r, restFrom, restLen);
}

int Replace(int size, char* buffer, const char* pattern, const char* replacement, bool all) {
    if (!buffer || !pattern || !replacement) return -1;
    const size_t p = std::strlen(pattern);
    const size_t r = std::strlen(replacement);
    size_t t = std::strlen(buffer);
    if (static_cast<long long>(t + r) - static_cast<long long>(p) >= size) return -1;
    if (p == 0) return 0;
    char* from = buffer;
    while (char* at = std::strstr(from, pattern)) {
        if (static_cast<long long>(t + r) - static_cast<long long>(p) >= size) return -1;
        ReplaceAt(buffer, at, t, p, r);
        std::memcpy(at, replacement, r);
        t = t + r - p;
        from = at + r;
        if (!all) break;
    }
    return 0;
}

}  // namespace

int UTIL_StrReplaceFirst(int size, char* buffer, const char* pattern, const char* replacement) {
    return Replace(size, buffer, pattern, replacement, false);
}

int UTIL_StrReplace(int size, char* buffer, const char* pattern, const char* replacement) {
    return Replace(size, buffer, pattern, replacement, true);
}

int UTIL_QuoteInPlace(int, char* buffer) {
    if (!buffer) return -1;
    const size_t len = strnlen(buffer, 256);
    if (len + 2 >= 256) return -1;
    std::memmove(buffer + 1, buffer, len);
    buffer[0] = '"';
    buffer[len + 1] = '"';
    buffer[len + 2] = 0;
    return 0;
}

int UTIL_ParseHexInText(const char* text, int, uint64_t* out) {
    if (!text) return -1;
    auto isRunChar = [](char c) { return HexVal(c) >= 0 || c == 'x' || c == 'X'; };
    const char* p = text;
    while (*p && !isRunChar(*p)) ++p;
    size_t run = 0;
    while (isRunChar(p[run])) ++run;
    if (run < 1 || run > 16) return -1;
    if (out) {
        const char* q = p;
        if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) q += 2;
        int64_t v = 0;
        for (; HexVal(*q) >= 0; ++q) {
            v = v * 16 + HexVal(*q);
            if (v > 0x7FFFFFFF) {
                v = 0x7FFFFFFF;
                break;
            }
        }
        *out = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
    }
    return 0;
}

int UTIL_ParseIPv4(const char* text, uint32_t* out) {
    if (!text) return -1;
    const char* cursor = text;
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && UTIL_ExpectChar(&cursor, '.') != 0) return -1;
        int64_t part = 0;
        if (UTIL_ParseNumber(&cursor, &part, 0) != 0 || part < 0 || part > 255) return -1;
        address |= static_cast<uint32_t>(part) << (8 * i);
    }
    if (out) *out = address;
    return 0;
}

int UTIL_ParseNumber32(const char* text, uint32_t* out) {
    if (!text) return -1;
    uint32_t v = 0;
    int digits = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char* p = text + 2; HexVal(*p) >= 0; ++p, ++digits) v = v * 16 + static_cast<uint32_t>(HexVal(*p));
    } else {
        for (const char* p = text; *p >= '0' && *p <= '9'; ++p, ++digits) v = v * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (digits == 0) return -1;
    if (out) *out = v;
    return 0;
}

int UTIL_ParseNumber128(const char* digits, int base, uint64_t* low, uint64_t* high) {
    if (!digits || !*digits || (base != 2 && base != 10 && base != 16)) return -1;
    unsigned __int128 v = 0;
    const unsigned __int128 limit = ~static_cast<unsigned __int128>(0);
    for (const char* p = digits; *p; ++p) {
        const int digit = HexVal(*p);
        if (digit < 0 || digit >= base) return -1;
        if (v > (limit - unsigned(digit)) / unsigned(base)) return -1;  // more than 128 bits
        v = v * unsigned(base) + unsigned(digit);
    }
    if (low) *low = uint64_t(v);
    if (high) *high = uint64_t(v >> 64);
    return 0;
}
