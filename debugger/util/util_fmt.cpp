#include "util_fmt.h"

#include <cstdarg>
#include <cstring>

namespace {

void Put(UTIL_FMT_OUT* out, char ch) {
    if (out->pos + 1 < out->capacity) out->buffer[out->pos] = ch;
    if (out->pos < INT32_MAX) ++out->pos;
}

void PutRepeat(UTIL_FMT_OUT* out, char ch, int n) {
    for (; n > 0; --n) Put(out, ch);
}

int Max(int a, int b) { return a > b ? a : b; }

}  // namespace

int UTIL_FmtUnsigned(UTIL_FMT_OUT* out, uint64_t value, unsigned base, unsigned flags, int width, int precision) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (base < 2 || base > 16) base = 10;
    const int start = out->pos;
    char digits[64];
    int d = 0;
    do {
        digits[d++] = kDigits[value % base];
        value /= base;
    } while (value != 0);

    char sign = 0;
    if (flags & UTIL_FMT_NEG)
        sign = '-';
    else if (flags & UTIL_FMT_PLUS)
        sign = '+';
    else if (flags & UTIL_FMT_SPACE)
        sign = ' ';
    const int signLen = sign ? 1 : 0;
    const int w = width < 0 ? 0 : width;

    int fill = 0;
    int zeros = 0;
    if ((flags & UTIL_FMT_ZERO) && precision < 0 && !(flags & UTIL_FMT_LEFT)) {
        zeros = w - d - signLen;
    } else {
        fill = w - Max(precision, d) - signLen;
        zeros = precision - d;
    }
    if (!(flags & UTIL_FMT_LEFT)) PutRepeat(out, (flags & UTIL_FMT_ZERO) ? '0' : ' ', fill);
    if (sign) Put(out, sign);
    PutRepeat(out, '0', zeros);
    while (d > 0) Put(out, digits[--d]);
    if (flags & UTIL_FMT_LEFT) PutRepeat(out, ' ', fill);
    return out->pos - start;
}

int UTIL_FmtSigned(UTIL_FMT_OUT* out, int64_t value, unsigned base, unsigned flags, int width, int precision) {
    uint64_t mag = static_cast<uint64_t>(value);
    if (value < 0) {
        mag = 0 - mag;
        flags |= UTIL_FMT_NEG;
    }
    return UTIL_FmtUnsigned(out, mag, base, flags, width, precision);
}

int UTIL_FormatText(char* buffer, int capacity, const char* format, ...) {
    UTIL_FMT_OUT out{buffer, capacity < 0 ? 0 : capacity, 0};
    va_list ap;
    va_start(ap, format);
    const char* f = format;
    while (*f) {
        if (*f != '%') {
            Put(&out, *f++);
            continue;
        }
        ++f;
        unsigned flags = 0;
        for (;; ++f) {
            if (*f == '-') flags |= UTIL_FMT_LEFT;
            else if (*f == '+') flags |= UTIL_FMT_PLUS;
            else if (*f == ' ') flags |= UTIL_FMT_SPACE;
            else if (*f == '#') flags |= UTIL_FMT_ALT;
            else if (*f == '0') flags |= UTIL_FMT_ZERO;
            else break;
        }
        int width = -1;
        if (*f == '*') {
            int w = va_arg(ap, int);
            if (w < 0) {
                flags |= UTIL_FMT_LEFT;
                w = (w == INT32_MIN) ? INT32_MAX : -w;
            }
            width = w;
            ++f;
        } else if (*f >= '1' && *f <= '9') {
            width = 0;
            for (; *f >= '0' && *f <= '9'; ++f)
                if (width < 100000000) width = width * 10 + (*f - '0');
        }
        int precision = -1;
        if (*f == '.') {
            ++f;
            precision = 0;
            if (*f == '*') {
                precision = va_arg(ap, int);
                if (precision < 0) precision = -1;
                ++f;
            } else {
                for (; *f >= '0' && *f <= '9'; ++f)
                    if (precision < 100000000) precision = precision * 10 + (*f - '0');
            }
        }
        int longs = 0;
        for (; *f == 'h' || *f == 'l'; ++f)
            if (*f == 'l') ++longs;
        const char conv = *f;
        if (conv == 0) break;
        ++f;
        // An 'l' names a 64-bit argument (long and long long are both 64 bits
        // here); it is read and printed at that width.
        switch (conv) {
            case 'd':
            case 'i':
                UTIL_FmtSigned(&out, longs ? va_arg(ap, long long) : va_arg(ap, int), 10, flags, width, precision);
                break;
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                unsigned base = conv == 'u' ? 10 : (conv == 'o' ? 8 : 16);
                uint64_t v = longs ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned);
                UTIL_FmtUnsigned(&out, v, base, flags, width, precision);
                break;
            }
            case 'p': {
                auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(ap, void*)));
                UTIL_FmtUnsigned(&out, v, 16, 0, -1, 8);
                break;
            }
            case 'c':
                Put(&out, static_cast<char>(va_arg(ap, int)));
                break;
            case 's': {
                const char* s = va_arg(ap, const char*);
                if (!s) s = "(null)";
                int len = precision >= 0 ? precision : static_cast<int>(strnlen(s, INT32_MAX));
                int taken = static_cast<int>(strnlen(s, static_cast<size_t>(len)));
                int field = width >= 0 ? width : len;
                if (!(flags & UTIL_FMT_LEFT)) PutRepeat(&out, ' ', field - taken);
                for (int i = 0; i < taken; ++i) Put(&out, s[i]);
                if (flags & UTIL_FMT_LEFT) PutRepeat(&out, ' ', field - taken);
                break;
            }
            case '%':
                Put(&out, '%');
                break;
            case '_':
                // "%_" swallows the character after it.
                if (*f) ++f;
                break;
            default:
                break;
        }
    }
    va_end(ap);
    if (out.capacity > 0) out.buffer[out.pos < out.capacity ? out.pos : out.capacity - 1] = 0;
    return out.pos;
}
