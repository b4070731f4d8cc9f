#include "sys_util_parse.h"

#include "sys_util_hex.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDec(char c) { return c >= '0' && c <= '9'; }

uint64_t FieldMax(uint32_t bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

/// The digits at `p` in `base` up to `limit`: the end of the digits; `tooWide` when
/// the number passes the limit (then the value stops growing, it never wraps).
const char* AccumulateInLimit(const char* p, uint64_t base, uint64_t limit, uint64_t* value, bool* tooWide) {
    uint64_t v = 0;
    *tooWide = false;
    for (;; ++p) {
        const int d = base == 16 ? UTIL_HexCharToVal(*p) : (IsDec(*p) ? *p - '0' : -1);
        if (d < 0) break;
        if (static_cast<uint64_t>(d) > limit || v > (limit - static_cast<uint64_t>(d)) / base) *tooWide = true;
        else v = v * base + static_cast<uint64_t>(d);
    }
    *value = v;
    return p;
}

}  // namespace

const char* UTIL_SkipBlanks(const char** cursor) {
    const char* p = *cursor;
    while (IsBlank(*p)) ++p;
    *cursor = p;
    return p;
}

int UTIL_ExpectChar(const char** cursor, char c) {
    // The terminator is never consumed: the cursor must not leave the text.
    if (c == '\0' || **cursor != c) return -1;
    ++*cursor;
    return 0;
}

int UTIL_ParseNumber(const char** cursor, int64_t* value, int hexDefault) {
    const char* p = *cursor;
    while (IsBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    bool hex = hexDefault != 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        hex = true;
    }
    uint64_t v = 0;
    const char* digits = p;
    if (hex) {
        for (int d; (d = UTIL_HexCharToVal(*p)) >= 0; ++p) v = (v << 4) | static_cast<uint64_t>(d);
    } else {
        for (; IsDec(*p); ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (p == digits) return -1;
    if (negative) v = ~v + 1;
    *value = static_cast<int64_t>(v);
    *cursor = p;
    return 0;
}

int UTIL_ParseNumberInWidth(const char** cursor, uint32_t bits, uint64_t* value) {
    const char* p = *cursor;
    while (IsBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex) p += 2;
    const uint64_t max = FieldMax(bits);
    // A negative number may reach -2^(bits-1).
    const uint64_t limit = negative ? (max >> 1) + 1 : max;
    uint64_t v = 0;
    bool tooWide = false;
    const char* digits = p;
    p = AccumulateInLimit(p, hex ? 16 : 10, limit, &v, &tooWide);
    if (p == digits) return -1;
    if (tooWide) return -2;
    if (negative) v = (~v + 1) & max;
    *value = v;
    *cursor = p;
    return 0;
}

int UTIL_ParseHexInWidth(const char** cursor, uint32_t bits, uint64_t* value) {
    const char* p = *cursor;
    while (IsBlank(*p)) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && UTIL_HexCharToVal(p[2]) >= 0) p += 2;
    uint64_t v = 0;
    bool tooWide = false;
    const char* digits = p;
    p = AccumulateInLimit(p, 16, FieldMax(bits), &v, &tooWide);
    if (p == digits) return -1;
    if (tooWide) return -2;
    *value = v;
    *cursor = p;
    return 0;
}

int UTIL_ParseHexI32(const char** cursor, int32_t* value) {
    int64_t v = 0;
    const int rc = UTIL_ParseNumber(cursor, &v, 1);
    *value = rc == 0 ? static_cast<int32_t>(v) : 0;
    return rc;
}

int UTIL_ParseHexU64(const char** cursor, uint64_t* value) {
    int64_t v = 0;
    const int rc = UTIL_ParseNumber(cursor, &v, 1);
    if (rc == 0) *value = static_cast<uint64_t>(v);
    return rc;
}

int UTIL_ParseDecU32(const char** cursor, uint32_t* value) {
    int64_t v = 0;
    const int rc = UTIL_ParseNumber(cursor, &v, 0);
    *value = rc == 0 ? static_cast<uint32_t>(v) : 0;
    return rc;
}

int UTIL_ParseDecU64(const char** cursor, uint64_t* value) {
    int64_t v = 0;
    const int rc = UTIL_ParseNumber(cursor, &v, 0);
    *value = rc == 0 ? static_cast<uint64_t>(v) : 0;
    return rc;
}

int UTIL_ParseHexU32(const char** cursor, uint32_t* value) {
    const char* p = UTIL_SkipBlanks(cursor);
    uint32_t v = 0;
    const char* digits = p;
    for (int d; (d = UTIL_HexCharToVal(*p)) >= 0; ++p) v = (v << 4) | static_cast<uint32_t>(d);
    if (p == digits) return -1;
    if (value) *value = v;
    *cursor = p;
    return 0;
}

int UTIL_ParseAddrLen(const char** cursor, uint64_t* address, uint32_t* length) {
    const char* p = *cursor;
    uint64_t addr = 0;
    uint32_t len = 0;
    int d;
    // A number wider than its field is refused, not wrapped: "m0,100000010" must not read 16 bytes.
    bool tooWide = false;
    for (; (d = UTIL_HexCharToVal(*p)) >= 0; ++p) {
        tooWide |= (addr >> 60) != 0;
        addr = (addr << 4) | static_cast<uint64_t>(d);
    }
    *address = addr;
    *length = 0;
    if (*p != ',' || tooWide) return -1;
    ++p;
    for (; (d = UTIL_HexCharToVal(*p)) >= 0; ++p) {
        tooWide |= (len >> 28) != 0;
        len = (len << 4) | static_cast<uint32_t>(d);
    }
    if ((*p != ':' && *p != '\0') || tooWide) return -1;
    if (*p == ':') ++p;
    *length = len;
    *cursor = p;
    return 0;
}

void UTIL_ParseToken(const char** cursor, char* out, uint32_t size) {
    if (out && size) out[0] = '\0';
    const char* p = UTIL_SkipBlanks(cursor);
    uint32_t n = 0;
    auto keep = [&](char c) {
        if (out && size && n < size - 1) out[n++] = c;
    };
    if (*p == '"') {
        ++p;
        while (*p && *p != '"' && *p != '\r' && *p != '\n') keep(*p++);
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '"' && *p != '\r' && *p != '\n') keep(*p++);
        if (*p == '"') ++p;
    }
    if (out && size) out[n] = '\0';
    while (IsBlank(*p)) ++p;
    if (*p == ',') {
        ++p;
        while (IsBlank(*p)) ++p;
    }
    *cursor = p;
}

const char* UTIL_ParseString(const char** cursor, char* out, uint32_t size, char delimiter) {
    const char* p = UTIL_SkipBlanks(cursor);
    if (out && size) out[0] = '\0';
    uint32_t n = 0;
    while (p[n] && p[n] != '\n' && p[n] != '\r' && p[n] != ' ' && p[n] != delimiter) ++n;
    if (n >= size) return "Maximum string length exceeded";
    if (n == 0) return "Expected a string";
    for (uint32_t i = 0; i < n; ++i) out[i] = p[i];
    out[n] = '\0';
    *cursor = p + n;
    return nullptr;
}
