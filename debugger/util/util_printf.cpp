/*
 * Turns a format string and its arguments into bounded output. UTIL_VPrintf parses one conversion
 * at a time into a Conversion, reads its argument at the width the length modifier names, and
 * passes numbers to FormatInteger or FormatFloat. Output goes through UtilPrintfPut, which stores
 * what fits and counts the rest too, so the count describes the whole text. A floating-point value
 * is first rounded to Digits and then laid out as a Body, because its length must be known before
 * the left padding can be written. A call keeps its state in the context and on the stack.
 */
#include "util_printf.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <sys/types.h>

namespace {

// Conversion flags, one 16-bit set per conversion.
enum : unsigned {
    F_LEN_L = 0x0001,      // 'l' or 'L'
    F_LEN_LL = 0x0002,     // 'll' or 'j'
    F_LEN_H = 0x0004,      // 'h'
    F_LEN_HH = 0x0008,     // 'hh'
    F_LEFT = 0x0010,       // '-'
    F_PLUS = 0x0020,       // '+'
    F_SPACE = 0x0040,      // ' '
    F_ALT = 0x0080,        // '#'
    F_PREC = 0x0100,       // precision given
    F_ZERO = 0x0200,       // '0'
    F_ENG = 0x1000,        // '^'
    F_UPPER = 0x2000,
    F_GROUP = 0x8000,      // '\''
};

// 'z' and 't' are read at the width of size_t and ptrdiff_t: a size above 4 GiB
// must not lose its high half.
enum class Len { None, HH, H, L, LL, Z, T };

// At most this many significant digits are generated for a floating-point value;
// further digit positions print as zeros.
constexpr int kMaxSigDigits = 17;

// Sends one character to the first output that is set, in the order buffer, wideBuffer, putChar. A
// buffer's last slot gets the terminator instead of a character: with capacity 4, "abcdef" stores
// a, b, c and 0, while count goes on to 6.
void UtilPrintfPut(UTIL_PRINT_CTX* ctx, int ch) {
    if (ctx->buffer) {
        if (ctx->count < ctx->capacity)
            ctx->buffer[ctx->count] = (ctx->count == ctx->capacity - 1) ? 0 : static_cast<char>(ch);
    } else if (ctx->wideBuffer) {
        if (ctx->count < ctx->capacity)
            ctx->wideBuffer[ctx->count] =
                (ctx->count == ctx->capacity - 1) ? 0 : static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(ch)));
    } else if (ctx->putChar) {
        // The callback runs before count moves on, so it sees the index of its own character. It
        // gets up to capacity characters and no terminator.
        if (ctx->count < ctx->capacity) ctx->putChar(ch, ctx);
    }
    if (ctx->count < INT32_MAX) ++ctx->count;  // saturate: a huge width must not overflow
}

// A zero or negative n prints nothing, so callers may pass width minus length without clamping it
// first.
void UtilPrintfPutRepeat(UTIL_PRINT_CTX* ctx, int ch, long long n) {
    for (; n > 0; --n) UtilPrintfPut(ctx, ch);
}

// Takes a length and not a terminator, since digit runs in Digits and Body are not NUL-terminated.
// The cast keeps bytes from 0x80 up positive, as for literal text in UTIL_VPrintf.
void PutText(UTIL_PRINT_CTX* ctx, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) UtilPrintfPut(ctx, static_cast<unsigned char>(s[i]));
}

// Needed when the text is shorter than the buffer: "abc" in capacity 8 leaves count at 3 and slot
// 3 gets the 0. With capacity 0 nothing is written.
void Terminate(UTIL_PRINT_CTX* ctx) {
    if (ctx->count >= ctx->capacity) return;  // the last slot already holds the terminator
    if (ctx->buffer)
        ctx->buffer[ctx->count] = 0;
    else if (ctx->wideBuffer)
        ctx->wideBuffer[ctx->count] = 0;
}

// One parsed conversion. A precision of 0 means something only together with F_PREC, which tells
// "%.0d" from "%d". Width is 64-bit so that the negated smallest int from a '*' argument still
// fits.
struct Conversion {
    unsigned flags = 0;
    long long width = 0;
    int precision = 0;
    Len len = Len::None;
};

// ---- integers --------------------------------------------------------------

void FormatInteger(UTIL_PRINT_CTX* ctx, const Conversion& sp, char conv, unsigned long long magnitude, char sign) {
    unsigned flags = sp.flags;
    const char* digitSet = (conv == 'X') ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned base = 10;
    if (conv == 'o') base = 8;
    if (conv == 'x' || conv == 'X' || conv == 'p') base = 16;
    const bool group = (flags & F_GROUP) && (conv == 'd' || conv == 'i' || conv == 'u');

    // Digits from the lowest; grouping puts a ',' after every third digit.
    char digits[96];
    int n = 0;
    int inGroup = 0;
    // The digits come out in reverse and are printed from the end. Zero produces no digit here;
    // the zeros count below supplies it. A comma is stored only when another digit follows, so
    // 123456 gives "123,456" without a leading comma.
    for (unsigned long long v = magnitude; v != 0; v /= base) {
        if (group && inGroup == 3) {
            digits[n++] = ',';
            inGroup = 0;
        }
        digits[n++] = digitSet[v % base];
        ++inGroup;
    }

    // Room for a sign and a two-character base mark.
    char prefix[3] = {0, 0, 0};
    int prefixLen = 0;
    if (sign) prefix[prefixLen++] = sign;
    if (flags & F_ALT) {
        if (conv == 'o') {
            prefix[prefixLen++] = '0';
        } else if (conv == 'x' || conv == 'X') {
            prefix[prefixLen++] = '0';
            prefix[prefixLen++] = conv;
        } else if (conv == 'p') {
            prefix[prefixLen++] = '#';
        }
    }

    long long zeros;
    // With a precision of 0 and a value of 0 both counts are zero, so no digit is printed at all.
    if (flags & F_PREC) {
        zeros = static_cast<long long>(sp.precision) - n;
    } else {
        zeros = (n == 0) ? 1 : 0;  // at least one digit without a precision
    }
    if (zeros < 0) zeros = 0;
    // n already includes the commas, so grouped numbers keep their column width.
    long long pad = sp.width - zeros - n - prefixLen;
    if (pad < 0) pad = 0;
    // The '0' flag is ignored when a precision is given.
    const bool zeroPad = (flags & F_ZERO) && !(flags & F_PREC) && !(flags & F_LEFT);

    if (!(flags & F_LEFT) && !zeroPad) UtilPrintfPutRepeat(ctx, ' ', pad);
    // The prefix goes before the zero padding, or the sign would end up inside the number: "%08d"
    // of -42 must give "-0000042", not "00000-42".
    PutText(ctx, prefix, prefixLen);
    if (zeroPad) UtilPrintfPutRepeat(ctx, '0', pad);
    UtilPrintfPutRepeat(ctx, '0', zeros);
    while (n > 0) UtilPrintfPut(ctx, digits[--n]);
    if (flags & F_LEFT) UtilPrintfPutRepeat(ctx, ' ', pad);
}

// Takes the list by reference so the caller's position advances. Each va_arg type must match what
// was passed, and char and short arrive promoted to int, so they are read as int and then
// narrowed: "%hhd" of 300 prints 44.
long long UtilPrintfReadSigned(va_list& ap, Len len) {
    switch (len) {
        case Len::HH: return static_cast<signed char>(va_arg(ap, int));
        case Len::H: return static_cast<short>(va_arg(ap, int));
        case Len::L: return va_arg(ap, long);
        case Len::LL: return va_arg(ap, long long);
        case Len::Z: return va_arg(ap, ssize_t);
        case Len::T: return va_arg(ap, ptrdiff_t);
        case Len::None: break;
    }
    return va_arg(ap, int);
}

// Narrowing to the unsigned type drops the sign extension of a promoted argument: "%hhu" of -1
// prints 255.
unsigned long long UtilPrintfReadUnsigned(va_list& ap, Len len) {
    switch (len) {
        case Len::HH: return static_cast<unsigned char>(va_arg(ap, unsigned));
        case Len::H: return static_cast<unsigned short>(va_arg(ap, unsigned));
        case Len::L: return va_arg(ap, unsigned long);
        case Len::LL: return va_arg(ap, unsigned long long);
        case Len::Z: return va_arg(ap, size_t);
        // There is no standard unsigned partner of ptrdiff_t, so the signed type is read and
        // converted.
        case Len::T: return static_cast<unsigned long long>(va_arg(ap, ptrdiff_t));
        case Len::None: break;
    }
    return va_arg(ap, unsigned);
}

// ---- floating point ---------------------------------------------------------

// A value rounded to a number of significant digits: digits[0] stands for 10^exp.
struct Digits {
    char d[kMaxSigDigits + 1];
    int n = 0;    // significant digits held (1..17)
    int exp = 0;  // decimal exponent of the first digit
};

// Correctly rounded (to nearest, ties to even on the exact binary value, as the C
// library rounds) to `sig` significant digits, 1..17.
Digits RoundToSig(double v, int sig) {
    Digits r;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, sig - 1);
    const char* p = buf;
    const char* end = res.ptr;
    for (; p < end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') r.d[r.n++] = *p;
    int e = 0;
    // from_chars accepts a '-' but not a '+', so a plus sign has to be stepped over.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, e);
    r.exp = e;
    return r;
}

// The digit of a rounded value at position 10^k.
char DigitAt(const Digits& r, int k) {
    int i = r.exp - k;
    return (i >= 0 && i < r.n) ? r.d[i] : '0';
}

// A formatted number body without sign: integer digits, optional point, fraction
// digits, optional exponent. Long runs of zeros are counted, not stored, so a huge
// precision costs no memory.
struct Body {
    char intDigits[24];
    int intLen = 0;
    long long intZeros = 0;  // zeros after the integer digits
    bool point = false;
    long long fracLeadZeros = 0;
    char fracDigits[400];
    int fracLen = 0;
    long long fracTrailZeros = 0;
    char expText[8];
    int expLen = 0;

    // Must add up exactly the parts FormatFloat writes, since the padding is computed from it. A
    // new part has to be added in both places.
    long long Length() const {
        return intLen + intZeros + (point ? 1 : 0) + fracLeadZeros + fracLen + fracTrailZeros + expLen;
    }
};

// Writes at least two exponent digits, and a third only from 100 on: 5 gives "e+05", 308 gives
// "e+308". A double needs no more than three.
void SetExponent(Body& b, int e, bool upper) {
    int i = 0;
    b.expText[i++] = upper ? 'E' : 'e';
    b.expText[i++] = e < 0 ? '-' : '+';
    int a = e < 0 ? -e : e;
    if (a >= 100) b.expText[i++] = static_cast<char>('0' + a / 100);
    b.expText[i++] = static_cast<char>('0' + (a / 10) % 10);
    b.expText[i++] = static_cast<char>('0' + a % 10);
    b.expLen = i;
}

// Fixed layout of a rounded value with `prec` fraction digits.
void LayoutFixed(Body& b, const Digits& r, long long prec, bool alt) {
    if (r.exp < 0) {
        b.intDigits[0] = '0';
        b.intLen = 1;
    } else {
        int k = r.exp;
        for (; k >= 0 && b.intLen < r.n; --k) b.intDigits[b.intLen++] = DigitAt(r, k);
        // k stops at the first position without a held digit. For 1e20 with 17 digits it ends at
        // 3, so 4 zeros complete the 21 integer digits.
        b.intZeros = k + 1;
    }
    b.point = prec > 0 || alt;
    if (prec <= 0) return;
    // Fraction positions 10^-1 .. 10^-prec; the significant digits sit at
    // 10^exp .. 10^(exp-n+1).
    long long firstSig = -static_cast<long long>(r.exp);   // fraction index (1-based) of digit 0
    long long lastSig = firstSig + r.n - 1;
    long long from = firstSig < 1 ? 1 : firstSig;
    long long to = lastSig < prec ? lastSig : prec;
    // No significant digit falls into the printed fraction: they all belong to the integer part,
    // or all lie beyond the last position. The fraction is then just zeros.
    if (from > to) {
        b.fracLeadZeros = prec;
        return;
    }
    b.fracLeadZeros = from - 1;
    // Fraction position j holds digit j - firstSig. When part of the digits went to the integer
    // side, firstSig is zero or negative and the index starts further in.
    for (long long j = from; j <= to; ++j) b.fracDigits[b.fracLen++] = r.d[j - firstSig];
    b.fracTrailZeros = prec - to;
}

// Removes trailing zero fraction digits (and the point when none is left).
void StripZeros(Body& b) {
    b.fracTrailZeros = 0;
    while (b.fracLen > 0 && b.fracDigits[b.fracLen - 1] == '0') --b.fracLen;
    if (b.fracLen == 0) b.fracLeadZeros = 0;
    if (b.fracLen == 0) b.point = false;
}

// Clamps to the 1..17 digits RoundToSig and the Digits array can take. The parameter is 64-bit
// because one plus the largest precision no longer fits an int.
int SigFor(long long want) {
    if (want < 1) return 1;
    return want > kMaxSigDigits ? kMaxSigDigits : static_cast<int>(want);
}

// Rounds toward minus infinity, where plain division rounds toward zero: -4 gives -2, not -1. So
// 1e-4 becomes 100e-06 and the mantissa never falls below 1.
int FloorDiv3(int e) { return e >= 0 ? e / 3 : -((-e + 2) / 3); }

// Exponent form with `prec` fraction digits. With engineering notation the
// printed exponent is a multiple of three and the mantissa has 1 to 3 integer
// digits; the value is rounded at the last printed digit in both cases.
void BuildExp(Body& b, double v, long long prec, bool eng, bool alt, bool upper) {
    Digits r = RoundToSig(v, SigFor(1 + prec));
    int e3 = r.exp;
    if (eng && v != 0.0) {
        // The group of three is chosen from the value at 17 digits, not at the printed precision.
        // With prec 0, 960 rounded to one digit would be 1e+03 and pick the wrong group; this way
        // it prints "960e+00".
        const int trueExp = RoundToSig(v, kMaxSigDigits).exp;
        e3 = FloorDiv3(trueExp) * 3;
        r = RoundToSig(v, SigFor(trueExp - e3 + 1 + prec));
        if (r.exp - e3 >= 3) e3 += 3;  // 999.9996 -> 1.000e+03
    }
    for (int k = r.exp; k >= e3; --k) b.intDigits[b.intLen++] = DigitAt(r, k);
    b.point = prec > 0 || alt;
    long long j = 1;
    // Stops at the last held digit, which also keeps fracDigits within bounds. With prec 20, 16
    // fraction digits are copied and the remaining 4 are counted as zeros.
    for (; j <= prec && e3 - j >= r.exp - r.n + 1; ++j) b.fracDigits[b.fracLen++] = DigitAt(r, static_cast<int>(e3 - j));
    if (j <= prec) b.fracTrailZeros = prec - j + 1;
    SetExponent(b, e3, upper);
}

// Fixed form with `prec` fraction digits, at most 17 significant digits.
void BuildFixed(Body& b, double v, long long prec, bool alt) {
    Digits r;
    // Zero, and values that round to zero, keep this single '0'; LayoutFixed adds the fraction
    // zeros.
    r.d[0] = '0';
    r.n = 1;
    r.exp = 0;
    if (v != 0.0) {
        Digits r17 = RoundToSig(v, kMaxSigDigits);
        // Counts the digits from the first significant one down to the last printed position:
        // 123.456 with prec 1 has exponent 2, so 2 + 1 + 1 = 4 digits and "123.5".
        long long sig = static_cast<long long>(r17.exp) + 1 + prec;
        if (sig > kMaxSigDigits) {
            r = r17;
        } else if (sig >= 1) {
            // A carry (9.996 -> 10.00) adds an integer digit; the last printed
            // position stays where it was.
            r = RoundToSig(v, static_cast<int>(sig));
        } else {
            // Every significant digit lies beyond the last printed position: the
            // value rounds to 0 or to one unit of that position.
            char buf[400];
            auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, static_cast<int>(prec));
            // A digit other than zero means the value rounded up to one unit: 0.006 with prec 2
            // reads "0.01" and becomes '1' at 10^-2, while 0.004 reads "0.00" and stays zero.
            for (const char* p = buf; p < res.ptr; ++p) {
                if (*p >= '1' && *p <= '9') {
                    r.d[0] = '1';
                    r.exp = static_cast<int>(-prec);
                    break;
                }
            }
        }
    }
    LayoutFixed(b, r, prec, alt);
}

void FormatFloat(UTIL_PRINT_CTX* ctx, const Conversion& sp, char conv, double v) {
    const bool upper = conv == 'E' || conv == 'F' || conv == 'G';
    unsigned flags = sp.flags;
    const bool left = flags & F_LEFT;

    // NaN and infinity are padded with blanks even under the '0' flag.
    auto putString = [&](const char* s) {
        long long n = static_cast<long long>(strlen(s));
        long long pad = sp.width - n;
        if (!left) UtilPrintfPutRepeat(ctx, ' ', pad);
        PutText(ctx, s, n);
        if (left) UtilPrintfPutRepeat(ctx, ' ', pad);
    };
    if (std::isnan(v)) {
        putString(upper ? "NAN" : "nan");
        return;
    }
    if (std::isinf(v)) {
        if (v < 0)
            putString(upper ? "-INF" : "-inf");
        else if (flags & F_PLUS)
            putString(upper ? "+INF" : "+inf");
        else
            putString(upper ? "INF" : "inf");
        return;
    }

    char sign = 0;
    // signbit rather than a comparison with 0, so that negative zero keeps its '-'. From here on
    // the builders see no negative value.
    if (std::signbit(v)) {
        sign = '-';
        v = -v;
    } else if (flags & F_PLUS) {
        sign = '+';
    } else if (flags & F_SPACE) {
        sign = ' ';
    }

    long long prec = (flags & F_PREC) ? sp.precision : 6;
    const bool alt = flags & F_ALT;
    const bool eng = flags & F_ENG;
    Body b;
    char lower = static_cast<char>(conv | 0x20);
    if (lower == 'e') {
        BuildExp(b, v, prec, eng, alt, upper);
    } else if (lower == 'f') {
        BuildFixed(b, v, prec, alt);
    } else {
        // g: P significant digits; exponent form when the exponent of the value
        // rounded to P digits is below -4 or not below P.
        if (prec == 0) prec = 1;
        Digits r = v == 0.0 ? Digits{{'0'}, 1, 0} : RoundToSig(v, SigFor(prec));
        // The choice uses the rounded exponent: 999999.5 at P = 6 rounds to 1.00000e+06, so x is 6
        // and it prints "1e+06".
        int x = r.exp;
        if (x < -4 || x >= prec) {
            long long fracDigits = prec - 1;
            if (!alt) {
                // Significant digits left after dropping trailing zeros.
                int n = r.n;
                while (n > 1 && r.d[n - 1] == '0') --n;
                // 1500000 rounds to "150000", of which 2 digits remain, so one fraction digit is
                // left: "1.5e+06". The exponent text follows the fraction, hence the zeros are
                // avoided beforehand.
                if (fracDigits > n - 1) fracDigits = n - 1;
            }
            BuildExp(b, v, fracDigits, eng, alt, upper);
        } else {
            // P digits in total, x + 1 of them up to the units: 123.456 with P = 6 has x = 2 and
            // gets 3 fraction digits. x is below P, so the count is never negative.
            BuildFixed(b, v, prec - 1 - x, alt);
            if (!alt) StripZeros(b);
        }
    }

    long long pad = sp.width - b.Length() - (sign ? 1 : 0);
    if (pad < 0) pad = 0;
    // Unlike for integers, a precision does not switch the '0' flag off: "%08.2f" of -3.14159
    // gives "-0003.14".
    const bool zeroPad = (flags & F_ZERO) && !left;
    if (!zeroPad && !left) UtilPrintfPutRepeat(ctx, ' ', pad);
    if (sign) UtilPrintfPut(ctx, sign);
    if (zeroPad) UtilPrintfPutRepeat(ctx, '0', pad);
    PutText(ctx, b.intDigits, b.intLen);
    UtilPrintfPutRepeat(ctx, '0', b.intZeros);
    if (b.point) UtilPrintfPut(ctx, '.');
    UtilPrintfPutRepeat(ctx, '0', b.fracLeadZeros);
    PutText(ctx, b.fracDigits, b.fracLen);
    UtilPrintfPutRepeat(ctx, '0', b.fracTrailZeros);
    PutText(ctx, b.expText, b.expLen);
    if (left) UtilPrintfPutRepeat(ctx, ' ', pad);
}

}  // namespace

int UTIL_VPrintf(UTIL_PRINT_CTX* ctx, const char* format, va_list args) {
    va_list ap;
    // The copy leaves the caller's list where it was. It is also a true va_list object, which the
    // readers need for their reference parameter: on some platforms the type is an array, and a
    // parameter of it decays to a pointer.
    va_copy(ap, args);
    ctx->count = 0;
    const char* f = format;
    int result = 0;
    while (*f) {
        if (*f != '%') {
            UtilPrintfPut(ctx, static_cast<unsigned char>(*f++));
            continue;
        }
        ++f;
        Conversion sp;
        // Flags.
        for (bool more = true; more;) {
            switch (*f) {
                case '-': sp.flags |= F_LEFT; break;
                case '+': sp.flags |= F_PLUS; break;
                case ' ': sp.flags |= F_SPACE; break;
                case '#': sp.flags |= F_ALT; break;
                case '0': sp.flags |= F_ZERO; break;
                case '^': sp.flags |= F_ENG; break;
                case '\'': sp.flags |= F_GROUP; break;
                // continue applies to the for loop and skips the ++f below, so the character that
                // ended the flags is still there for the width.
                default: more = false; continue;
            }
            ++f;
        }
        // Width.
        if (*f == '*') {
            int w = va_arg(ap, int);
            // A negative '*' width means left alignment with the positive width.
            if (w < 0) {
                sp.flags |= F_LEFT;
                sp.width = -static_cast<long long>(w);
            } else {
                sp.width = w;
            }
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') {
                // Once the limit is reached further digits are skipped but not added, so the value
                // stays far below the 64-bit range.
                if (sp.width < INT32_MAX) sp.width = sp.width * 10 + (*f - '0');
                ++f;
            }
        }
        // Precision.
        if (*f == '.') {
            ++f;
            // Set even when no digit follows: "%.f" has precision 0. A negative '*' value clears
            // it again, as if no precision had been written.
            sp.flags |= F_PREC;
            if (*f == '*') {
                int p = va_arg(ap, int);
                if (p < 0)
                    sp.flags &= ~F_PREC;
                else
                    sp.precision = p;
                ++f;
            } else {
                long long p = 0;
                while (*f >= '0' && *f <= '9') {
                    if (p < INT32_MAX) p = p * 10 + (*f - '0');
                    ++f;
                }
                sp.precision = static_cast<int>(p > INT32_MAX ? INT32_MAX : p);
            }
        }
        // Length.
        switch (*f) {
            case 'h':
                if (f[1] == 'h') {
                    sp.len = Len::HH;
                    f += 2;
                } else {
                    sp.len = Len::H;
                    ++f;
                }
                break;
            case 'l':
                if (f[1] == 'l') {
                    sp.len = Len::LL;
                    f += 2;
                } else {
                    sp.len = Len::L;
                    ++f;
                }
                break;
            case 'L': sp.len = Len::L; ++f; break;
            case 'j': sp.len = Len::LL; ++f; break;
            case 'z': sp.len = Len::Z; ++f; break;
            case 't': sp.len = Len::T; ++f; break;
            default: break;
        }
        const char conv = *f;
        // The format ended inside a conversion. f stays on the terminator, and the break leaves
        // the main loop, so the output so far is still terminated below.
        if (conv == 0) {
            result = -1;
            break;
        }
        ++f;
        switch (conv) {
            case 'd':
            case 'i': {
                long long v = UtilPrintfReadSigned(ap, sp.len);
                char sign = 0;
                unsigned long long mag;
                if (v < 0) {
                    sign = '-';
                    // Negated as unsigned, because the smallest long long has no positive
                    // counterpart: it yields 9223372036854775808.
                    mag = 0ULL - static_cast<unsigned long long>(v);
                } else {
                    mag = static_cast<unsigned long long>(v);
                    if (sp.flags & F_PLUS)
                        sign = '+';
                    else if (sp.flags & F_SPACE)
                        sign = ' ';
                }
                FormatInteger(ctx, sp, conv, mag, sign);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                FormatInteger(ctx, sp, conv, UtilPrintfReadUnsigned(ap, sp.len), 0);
                break;
            case 'p': {
                // Works on a copy with a forced precision of 16, so a pointer prints with leading
                // zeros, a null one as sixteen zeros. F_PREC also rules out padding with the '0'
                // flag.
                Conversion p = sp;
                p.flags |= F_PREC;
                p.precision = 16;
                FormatInteger(ctx, p, 'p', reinterpret_cast<uintptr_t>(va_arg(ap, void*)), 0);
                break;
            }
            case 'c': {
                int ch = static_cast<unsigned char>(va_arg(ap, int));
                long long pad = sp.width - 1;
                if (sp.flags & F_LEFT) {
                    UtilPrintfPut(ctx, ch);
                    UtilPrintfPutRepeat(ctx, ' ', pad);
                } else {
                    UtilPrintfPutRepeat(ctx, (sp.flags & F_ZERO) ? '0' : ' ', pad);
                    UtilPrintfPut(ctx, ch);
                }
                break;
            }
            case 's': {
                const char* s = va_arg(ap, const char*);
                if (!s) s = "(null)";
                // With a precision the string is never read beyond that many bytes, so it need not
                // be terminated within them. The limit applies to "(null)" too.
                size_t n = (sp.flags & F_PREC) ? strnlen(s, static_cast<size_t>(sp.precision)) : strlen(s);
                long long pad = sp.width - static_cast<long long>(n);
                if (!(sp.flags & F_LEFT)) UtilPrintfPutRepeat(ctx, ' ', pad);
                PutText(ctx, s, n);
                if (sp.flags & F_LEFT) UtilPrintfPutRepeat(ctx, ' ', pad);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                FormatFloat(ctx, sp, conv, va_arg(ap, double));
                break;
            case 'n': {
                // Stored at the width the length names, so a short or byte target
                // is never overrun.
                void* p = va_arg(ap, void*);
                // The argument is taken before this test, so later conversions stay in step. The
                // stored count includes characters that did not fit.
                if (!p) break;
                switch (sp.len) {
                    case Len::HH: *static_cast<signed char*>(p) = static_cast<signed char>(ctx->count); break;
                    case Len::H: *static_cast<short*>(p) = static_cast<short>(ctx->count); break;
                    case Len::L: *static_cast<long*>(p) = ctx->count; break;
                    case Len::LL: *static_cast<long long*>(p) = ctx->count; break;
                    case Len::Z: *static_cast<ssize_t*>(p) = ctx->count; break;
                    case Len::T: *static_cast<ptrdiff_t*>(p) = ctx->count; break;
                    case Len::None: *static_cast<int*>(p) = ctx->count; break;
                }
                break;
            }
            case '%':
                UtilPrintfPut(ctx, '%');
                break;
            default:
                // Unknown conversions print nothing and take no argument.
                break;
        }
    }
    va_end(ap);
    Terminate(ctx);
    return result < 0 ? -1 : ctx->count;
}

// The length from UTIL_VPrintf is dropped, so a caller cannot tell a cut text from a complete one.
// With a size of zero or less nothing is written, not even a terminator.
char* UTIL_SNPrintf(char* buffer, int size, const char* format, ...) {
    UTIL_PRINT_CTX ctx{};
    ctx.buffer = buffer;
    ctx.capacity = size < 0 ? 0 : size;
    va_list ap;
    va_start(ap, format);
    UTIL_VPrintf(&ctx, format, ap);
    va_end(ap);
    return buffer;
}
