// The printf engine against the C library's snprintf on the conversions both
// define the same way, and against its own rules where it differs on purpose.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "util_printf.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat"

namespace {

// Formats the same arguments with UTIL_SNPrintf and with the C library's snprintf and expects
// equal text. Two small wrappers return the results as strings, and nested loops build the formats
// from flags, widths and precisions. Combinations on which the two differ are skipped in those
// loops, and tables of literals pin the engine's own results. The last tests fill a UTIL_PRINT_CTX
// and call UTIL_VPrintf to check returned lengths, the other kinds of output and the stores made
// by %n.
template <class... A>
std::string Ours(const char* fmt, A... a) {
    char buf[1024];
    UTIL_SNPrintf(buf, sizeof buf, fmt, a...);
    return buf;
}

template <class... A>
std::string Libc(const char* fmt, A... a) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, a...);
    return buf;
}

// The flag sets every integer and float conversion is tried with.
const char* const kFlags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", " 0", "#0", "-#", "+ ", "-+#0"};
// 25 exceeds the longest 64-bit integer text, 22 octal digits and a prefix, so padding occurs with
// every value.
const char* const kWidths[] = {"", "1", "8", "25"};
const char* const kIntPrecisions[] = {"", ".0", ".1", ".5", ".12"};

bool SkipInteger(const std::string& flags, const std::string& prec, char conv, unsigned long long v) {
    if (flags.find('#') == std::string::npos) return false;
    // The alternate form differs on purpose: "0x0" and "00" for zero, and an octal
    // prefix that is always added rather than folded into the precision.
    if ((conv == 'x' || conv == 'X' || conv == 'o') && v == 0) return true;
    // For 8, snprintf turns %#.5o into 00010, because a zero from the precision already serves as
    // the prefix.
    if (conv == 'o' && !prec.empty()) return true;
    return false;
}

// T has to be the type the length modifier reads from the argument list; hh and h take int, since
// smaller types are promoted to int when passed.
template <class T>
void CompareIntegers(const char* length, const std::vector<T>& values, const char* convs) {
    int compared = 0;
    for (const char* conv = convs; *conv; ++conv)
        for (const char* fl : kFlags)
            for (const char* w : kWidths)
                for (const char* p : kIntPrecisions)
                    for (T v : values) {
                        if (SkipInteger(fl, p, *conv, static_cast<unsigned long long>(v))) continue;
                        // The brackets make padding at either end visible. With flags -0, width 8,
                        // precision .5 and length ll this gives [%-08.5lld] for d.
                        std::string fmt = std::string("[%") + fl + w + p + length + *conv + "]";
                        // ASSERT leaves this helper at the first mismatch, so one broken rule does
                        // not report thousands of times; the caller goes on with the next length.
                        ASSERT_EQ(Ours(fmt.c_str(), v), Libc(fmt.c_str(), v)) << "format " << fmt << " value " << +v;
                        ++compared;
                    }
    // Guards against loops that skip nearly everything. The smallest call, for t, makes 2 * 13 * 4
    // * 5 * 3 = 1560 comparisons.
    EXPECT_GT(compared, 1000);
}

}  // namespace

TEST(UtilPrintf, IntegersOfEveryWidthMatchTheCLibrary) {
    CompareIntegers<int>("", {0, 1, -1, 42, -42, 7, 255, 1234567, INT32_MAX, INT32_MIN}, "diuoxX");
    CompareIntegers<int>("hh", {0, 1, -1, 127, -128, 200, 0x1234}, "diuoxX");
    CompareIntegers<int>("h", {0, 1, -1, 32767, -32768, 40000, 0x123456}, "diuoxX");
    CompareIntegers<long>("l", {0L, 1L, -1L, 1L << 40, -(1L << 40), INT64_MAX, INT64_MIN}, "diuoxX");
    CompareIntegers<long long>("ll", {0LL, 5LL, -5LL, (1LL << 32) + 5, INT64_MAX, INT64_MIN}, "diuoxX");
    CompareIntegers<long long>("j", {0LL, -77LL, 1LL << 50}, "diuoxX");
    CompareIntegers<size_t>("z", {size_t{0}, size_t{4294967296ULL + 9}, SIZE_MAX}, "uxX");
    CompareIntegers<ptrdiff_t>("t", {ptrdiff_t{0}, ptrdiff_t{-3}, ptrdiff_t{1} << 40}, "di");
}

TEST(UtilPrintf, StringsAndCharactersMatchTheCLibrary) {
    const char* texts[] = {"", "a", "abc", "hello world", "tab\there"};
    for (const char* fl : {"", "-"})
        for (const char* w : {"", "1", "3", "12"})
            for (const char* p : {"", ".0", ".2", ".5", ".20"})
                for (const char* t : texts) {
                    std::string fmt = std::string("<%") + fl + w + p + "s>";
                    EXPECT_EQ(Ours(fmt.c_str(), t), Libc(fmt.c_str(), t)) << fmt << " of " << t;
                }
    for (const char* fmt : {"%c", "%5c", "%-5c|", "%1c"}) EXPECT_EQ(Ours(fmt, 'Q'), Libc(fmt, 'Q')) << fmt;
    EXPECT_EQ(Ours("%d%%%s", 5, "x"), "5%x");
}

namespace {

// Values whose decimal digits sit near rounding boundaries, exact halves, and
// magnitudes from subnormal to large.
std::vector<double> FloatValues() {
    std::vector<double> v = {0.0,      -0.0,      1.0,        -1.0,        0.5,       1.5,      2.5,
                             0.125,    0.375,     0.1,        0.2,         0.3,       1.0 / 3,  2.0 / 3,
                             9.9995,   9.99995,   99.5,       0.95,        1.005,     1e-5,     1e-4,
                             0.0001234, 123456.789, 999999.5,  9999999.0,   1e15,      1e16 - 1, 12345.678,
                             -12345.678, 3.14159265358979, 2.718281828459045, 1e-300, 5e-324, 1e300, 1.7976931348623157e308,
                             6.02214076e23, 1.602176634e-19, 4294967296.0, 0.9999999, 99999.95};
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> ex(-12, 14);
    for (int i = 0; i < 150; ++i) {
        double m = mant(rng) * std::pow(10.0, ex(rng));
        v.push_back(i % 3 == 0 ? -m : m);
    }
    return v;
}

}  // namespace

TEST(UtilPrintf, FloatsUpToPrecision15MatchTheCLibrary) {
    const std::vector<double> values = FloatValues();
    const char* floatFlags[] = {"", "-", "+", " ", "#", "0", "-#", "+0", "#0"};
    int compared = 0;
    for (char conv : std::string("eEfFgG"))
        for (const char* fl : floatFlags)
            for (const char* w : {"", "12", "30"})
                for (int prec = -1; prec <= 15; ++prec)
                    for (double v : values) {
                        // Fixed form prints at most 17 significant digits; beyond that the
                        // C library prints the exact binary expansion.
                        if ((conv == 'f' || conv == 'F') && v != 0.0) {
                            // e + 1 digits stand before the point, so 123456.789 has 6 and is
                            // compared up to precision 11, 17 digits in all. Zero is kept out
                            // because its logarithm is not finite and could not be turned into an
                            // int.
                            int e = static_cast<int>(std::floor(std::log10(std::fabs(v))));
                            if (e + 1 + (prec < 0 ? 6 : prec) > 17) continue;
                        }
                        // The C library drops the zeros that '#' keeps when %g rounding
                        // carries into the next power of ten (999999.5 -> "1.e+06").
                        if ((conv == 'g' || conv == 'G') && std::strchr(fl, '#') && v != 0.0) {
                            char e[64];
                            int p = prec < 0 ? 6 : (prec == 0 ? 1 : prec);
                            // Printing with p - 1 decimals gives the p significant digits %g would
                            // use, so the exponent read from it is the one after rounding.
                            std::snprintf(e, sizeof e, "%.*e", p - 1, std::fabs(v));
                            // The exponents differ when rounding carried: 999999.5 has 5, but six
                            // digits make it 1.00000e+06, so the value is skipped.
                            if (std::atoi(std::strchr(e, 'e') + 1) != static_cast<int>(std::floor(std::log10(std::fabs(v)))))
                                continue;
                        }
                        std::string fmt = std::string("%") + fl + w;
                        if (prec >= 0) fmt += "." + std::to_string(prec);
                        fmt += conv;
                        ASSERT_EQ(Ours(fmt.c_str(), v), Libc(fmt.c_str(), v)) << fmt << " of " << v;
                        ++compared;
                    }
    EXPECT_GT(compared, 50000);
}

TEST(UtilPrintf, WidthAndPrecisionFromArguments) {
    EXPECT_EQ(Ours("[%*d]", 5, 42), "[   42]");
    // A negative width argument means left alignment in a field of its absolute value.
    EXPECT_EQ(Ours("[%*d]", -5, 42), "[42   ]");
    EXPECT_EQ(Ours("[%.*f]", 2, 1.0 / 3), "[0.33]");
    EXPECT_EQ(Ours("[%.*d]", -1, 0), "[0]");  // a negative precision counts as not given
    EXPECT_EQ(Ours("[%*.*s]", 6, 2, "abc"), "[    ab]");
}

struct Example {
    std::string got;
    const char* want;
};

TEST(UtilPrintf, DocumentedExamples) {
    // Some rows need arithmetic: %hhd keeps the low byte, 300 - 256 = 44, and %hu the low 16 bits,
    // 70000 - 65536 = 4464. %.20f of 0.1 stops at 17 significant digits and pads with zeros, where
    // the exact binary value would go on. The zero flag fills before a character but not before
    // inf.
    const Example cases[] = {
        {Ours("%5d", 42), "   42"},
        {Ours("%-5d", 42), "42   "},
        {Ours("%05d", -42), "-0042"},
        {Ours("%'d", 1234567), "1,234,567"},
        {Ours("%'d", -1234567), "-1,234,567"},
        {Ours("%'u", 999u), "999"},
        {Ours("%'lld", 1234567890123LL), "1,234,567,890,123"},
        {Ours("%#x", 0), "0x0"},
        {Ours("%#X", 255), "0XFF"},
        {Ours("%#o", 8), "010"},
        {Ours("%#o", 0), "00"},
        {Ours("%.0d", 0), ""},
        {Ours("%.2f", 1.5), "1.50"},
        {Ours("%f", -0.5), "-0.500000"},
        {Ours("%f", 1e20), "100000000000000000000.000000"},
        {Ours("%e", 12345.678), "1.234568e+04"},
        {Ours("%E", 1e-300), "1.000000E-300"},
        {Ours("%g", 0.0001), "0.0001"},
        {Ours("%g", 0.00001), "1e-05"},
        {Ours("%g", 100000.0), "100000"},
        {Ours("%g", 1000000.0), "1e+06"},
        {Ours("%g", 0.0), "0"},
        {Ours("%s", static_cast<const char*>(nullptr)), "(null)"},
        {Ours("%.2s", "abc"), "ab"},
        {Ours("%5s|", static_cast<const char*>(nullptr)), "(null)|"},
        {Ours("%05c", 'x'), "0000x"},
        {Ours("%-3c|", 'x'), "x  |"},
        {Ours("[%a%d]", 7), "[7]"},   // unknown conversions print nothing and take no argument
        {Ours("[%S%d]", 8), "[8]"},
        {Ours("%zu", static_cast<size_t>(4294967296ULL + 5)), "4294967301"},
        {Ours("%lu", 1UL << 40), "1099511627776"},
        {Ours("%hhd", 300), "44"},
        {Ours("%hu", 70000), "4464"},
        {Ours("%+u", 5u), "5"},
        // Infinity and NaN print as strings, without a blank for the ' ' flag.
        {Ours("%f", INFINITY), "inf"},
        {Ours("%+f", INFINITY), "+inf"},
        {Ours("% f", INFINITY), "inf"},
        {Ours("%F", -INFINITY), "-INF"},
        {Ours("%6.2f", NAN), "   nan"},
        {Ours("%-6G|", -NAN), "NAN   |"},
        {Ours("%06f", INFINITY), "   inf"},
        // At most 17 significant digits, then zeros.
        {Ours("%.0f", 123456789012345678901.0), "123456789012345680000"},
        {Ours("%.20f", 0.1), "0.10000000000000001000"},
        {Ours("%.20e", 1.0 / 3), "3.33333333333333310000e-01"},
    };
    for (const Example& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(UtilPrintf, PointerIsSixteenHexDigits) {
    int x = 0;
    std::string p = Ours("%p", static_cast<void*>(&x));
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(p.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Ours("%p", static_cast<void*>(nullptr)), "0000000000000000");
    // The alternate form puts a bare # before the digits, not 0x.
    EXPECT_EQ(Ours("%#p", reinterpret_cast<void*>(0xABCDu)), "#000000000000abcd");
}

TEST(UtilPrintf, EngineeringNotation) {
    // The exponent is the largest multiple of three not above the decimal one, so one to three
    // digits stand before the point: 12345.678 is 1.2345678e+04 and becomes 12.345678e+03. With
    // %^g the number of decimals comes from the one-digit form: 1.23457e+07 has five, so
    // 12345678.0 gives 12.34568e+06.
    const Example cases[] = {
        {Ours("%^e", 12345.678), "12.345678e+03"},
        {Ours("%^e", 1234.5678), "1.234568e+03"},
        {Ours("%^e", 123456.78), "123.456780e+03"},
        {Ours("%^.2e", 0.0123), "12.30e-03"},
        {Ours("%^.2e", 0.00123), "1.23e-03"},
        {Ours("%^.1e", 0.000123), "123.0e-06"},
        {Ours("%^.3e", 999.9996), "1.000e+03"},   // rounding carries into the next group
        {Ours("%^.3e", 99.9996), "100.000e+00"},  // carries within the group
        {Ours("%^e", 0.0), "0.000000e+00"},
        {Ours("%^E", -4.7e-7), "-470.000000E-09"},
        {Ours("%^g", 1234567.0), "1.23457e+06"},
        {Ours("%^g", 12345678.0), "12.34568e+06"},
        {Ours("%^g", 12000000.0), "12.0e+06"},
        {Ours("%^g", 0.0000123), "12.30e-06"}  /* fraction digits kept from the 1-digit form */,
        {Ours("%^g", 1234.5), "1234.5"},          // fixed form is not affected
        {Ours("%^12.2e|", 12346.0), "   12.35e+03|"},
        {Ours("%-^12.2e|", 12345.0), "12.34e+03   |"},  // an exact tie rounds to even,
    };
    for (const Example& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(UtilPrintf, BoundedOutputAndLength) {
    char buf[5];
    std::memset(buf, 'x', sizeof buf);
    UTIL_PRINT_CTX ctx{};
    ctx.buffer = buf;
    ctx.capacity = 5;
    EXPECT_EQ(UTIL_SNPrintf(buf, 5, "hello world"), buf);
    EXPECT_STREQ(buf, "hell");

    // UTIL_VPrintf takes a va_list, which needs a variadic function to create it; this lambda
    // serves as that function.
    auto vp = [](UTIL_PRINT_CTX* c, const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        int r = UTIL_VPrintf(c, fmt, ap);
        va_end(ap);
        return r;
    };
    // 11 is the length of the whole text, though only 4 characters and the terminator are stored.
    EXPECT_EQ(vp(&ctx, "hello %s", "world"), 11);
    EXPECT_STREQ(buf, "hell");

    // Capacity 0: nothing stored, the full length still reported.
    char untouched = '#';
    UTIL_PRINT_CTX none{};
    none.buffer = &untouched;
    EXPECT_EQ(vp(&none, "%d-%d", 100, 200), 7);
    EXPECT_EQ(untouched, '#');

    // A format that ends inside a conversion.
    char b2[16];
    UTIL_PRINT_CTX c2{};
    c2.buffer = b2;
    c2.capacity = sizeof b2;
    // An incomplete conversion returns -1, but the text before it stays in the buffer and is
    // terminated.
    EXPECT_EQ(vp(&c2, "abc%"), -1);
    EXPECT_STREQ(b2, "abc");
    EXPECT_EQ(vp(&c2, "x%-08.3l"), -1);
    EXPECT_STREQ(b2, "x");
}

TEST(UtilPrintf, WideAndCharacterOutputs) {
    auto vp = [](UTIL_PRINT_CTX* c, const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        int r = UTIL_VPrintf(c, fmt, ap);
        va_end(ap);
        return r;
    };
    uint16_t wide[8];
    // Filled with 0xFF so that a unit reading as zero afterwards was written by the call.
    std::memset(wide, 0xFF, sizeof wide);
    UTIL_PRINT_CTX w{};
    w.wideBuffer = wide;
    w.capacity = 8;
    EXPECT_EQ(vp(&w, "%s", "ab\xE9"), 3);
    EXPECT_EQ(wide[0], 'a');
    EXPECT_EQ(wide[2], 0xFFE9);  // 8-bit characters are sign-extended
    EXPECT_EQ(wide[3], 0);
    // Capacity counts 16-bit units: seven characters and a zero fill the eight, and the result is
    // still 10.
    EXPECT_EQ(vp(&w, "%s", "0123456789"), 10);
    EXPECT_EQ(wide[6], '6');
    EXPECT_EQ(wide[7], 0);

    // Static, because the callback below captures nothing and so cannot use an automatic variable;
    // cleared since it outlives one run of the test.
    static std::string collected;
    collected.clear();
    UTIL_PRINT_CTX pc{};
    // A callback gets no terminator, so all 4 places go to characters; the rest is counted but not
    // delivered.
    pc.capacity = 4;
    pc.putChar = [](int ch, UTIL_PRINT_CTX*) { collected.push_back(static_cast<char>(ch)); };
    EXPECT_EQ(vp(&pc, "%d", 123456), 6);
    EXPECT_EQ(collected, "1234");
}

TEST(UtilPrintf, CountStoreHonoursItsLength) {
    auto vp = [](UTIL_PRINT_CTX* c, const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        int r = UTIL_VPrintf(c, fmt, ap);
        va_end(ap);
        return r;
    };
    char buf[32];
    UTIL_PRINT_CTX c{};
    c.buffer = buf;
    c.capacity = sizeof buf;
    int n32 = -1;
    long long n64 = -1;
    // The guard follows directly after the small counter, so a store wider than asked for would
    // change it.
    struct {
        signed char n8;
        char guard;
    } small{-1, 'G'};
    struct {
        short n16;
        short guard;
    } half{-1, 0x55};
    // Each %n stores the number of characters produced so far and prints nothing itself: 3 after
    // abc, 5 after de, still 5 for the next one, 6 after f.
    vp(&c, "abc%nde%lln%hhnf%hn", &n32, &n64, &small.n8, &half.n16);
    EXPECT_EQ(n32, 3);
    EXPECT_EQ(n64, 5);
    EXPECT_EQ(small.n8, 5);
    EXPECT_EQ(small.guard, 'G');
    EXPECT_EQ(half.n16, 6);
    EXPECT_EQ(half.guard, 0x55);
    EXPECT_STREQ(buf, "abcdef");
}
