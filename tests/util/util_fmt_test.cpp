// The compact formatter: its own rules where it differs from printf.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util_fmt.h"

namespace {

// Runs the formatter and compares its text with literals. A small helper formats into a local
// buffer and returns a string for the table tests; the later tests call the routines directly,
// because there the returned length and the bytes left untouched matter as well as the text.
template <class... A>
std::string Fmt(const char* fmt, A... a) {
    char buf[256];
    UTIL_FormatText(buf, sizeof buf, fmt, a...);
    return buf;
}

}  // namespace

TEST(UtilFmt, ConversionTable) {
    // Departures from printf show in the rows: %.5s also pads abc to five places, %5c ignores its
    // width, %06.4d fills with zeros up to 6, and an unknown conversion takes no argument, so %q
    // leaves the 5 to %d.
    struct {
        std::string got;
        const char* want;
    } cases[] = {
        {Fmt("0x%08X", 0xabc), "0x00000ABC"},
        {Fmt("%x", 255), "FF"},
        {Fmt("%5d", -42), "  -42"},
        {Fmt("%06.4d", 42), "000042"},
        {Fmt("%-5d|", 42), "42   |"},
        {Fmt("%05d", -42), "-0042"},
        {Fmt("%+d % d", 7, 7), "+7  7"},
        {Fmt("%.5d", 42), "00042"},
        {Fmt("%8.5d|", -42), "  -00042|"},
        {Fmt("%o %u", 8, 4000000000u), "10 4000000000"},
        {Fmt("%d", INT32_MIN), "-2147483648"},
        {Fmt("%.2s", "abc"), "ab"},
        {Fmt("%.5s", "abc"), "  abc"},
        {Fmt("%-6s|", "ab"), "ab    |"},
        {Fmt("%s", static_cast<const char*>(nullptr)), "(null)"},
        {Fmt("%*d|%-*d|", 4, 1, 3, 2), "   1|2  |"},
        {Fmt("%*d|", -4, 1), "1   |"},
        {Fmt("%5c|", 'z'), "z|"},
        {Fmt("%q%d", 5), "5"},
        {Fmt("a%_xb%d", 3), "ab3"},
        {Fmt("%hhd %hd", 300, 70000), "300 70000"},  // h only skipped: the int prints whole
        {Fmt("100%%"), "100%"},
        // A 64-bit argument prints whole rather than its low half.
        {Fmt("%lld", (1LL << 32) + 5), "4294967301"},
        {Fmt("%llu", ~0ULL), "18446744073709551615"},
        {Fmt("%lld", -3LL), "-3"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(UtilFmt, PointerIsEightDigits) {
    // The low 32 bits are shown, so the leading 1234 is dropped.
    std::string p = Fmt("%p", reinterpret_cast<void*>(0x123456789ABCULL));
    EXPECT_EQ(p, "56789ABC");
    EXPECT_EQ(Fmt("%p", static_cast<void*>(nullptr)), "00000000");
}

TEST(UtilFmt, BoundedOutput) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // The result is the full length of 6 even though only three characters and the terminator fit
    // in 4.
    EXPECT_EQ(UTIL_FormatText(buf, 4, "abcdef"), 6);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'x');
    char one = 'y';
    EXPECT_EQ(UTIL_FormatText(&one, 0, "%d", 12345), 5);
    EXPECT_EQ(one, 'y');
    EXPECT_EQ(UTIL_FormatText(buf, 1, "abc"), 3);
    EXPECT_EQ(buf[0], 0);
}

TEST(UtilFmt, NumberPrimitives) {
    char buf[32] = {};
    UTIL_FMT_OUT out{buf, sizeof buf, 0};
    EXPECT_EQ(UTIL_FmtSigned(&out, -255, 16, 0, 6, -1), 6);
    EXPECT_EQ(UTIL_FmtUnsigned(&out, 5, 2, UTIL_FMT_ZERO, 8, -1), 8);
    // Both calls append to one record, so pos is 14 here; the 8 returned above counts that call's
    // own characters.
    buf[out.pos] = 0;
    EXPECT_STREQ(buf, "   -FF00000101");
}
