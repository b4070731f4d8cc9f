// Number, size and time text, and the IEEE 754 field display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "util_floatbits.h"
#include "util_numtext.h"

// Checks number, size, time and bit-field text against literals, and the parsers and in-place
// string helpers against return codes as well as results. The runs of blanks and dashes share
// storage, so a later call can change an earlier result. In several failure cases the outputs hold
// a known value beforehand, which shows whether a refused call changed them.
TEST(UtilNumText, Timestamps) {
    // t counts microseconds, or nanoseconds when ns is set: 3723004005006 is then 3723 seconds, or
    // 1:02:03, and 004005006. Hours and minutes appear once reached, blank groups the fraction by
    // threes and unit appends an s.
    struct {
        uint64_t t;
        int unit, ns, blank;
        const char* want;
    } cases[] = {
        {1500000, 0, 0, 0, "1.500000"},
        {61000000, 0, 0, 0, "01:01.000000"},
        {3723004005006ULL, 1, 1, 1, "1:02:03.004 005 006 s"},
        {3723004005006ULL, 0, 1, 0, "1:02:03.004005006"},
        {59999999, 1, 0, 1, "59.999 999 s"},
        {60000000, 0, 0, 1, "01:00.000 000"},
        {1234567, 0x100, 1, 0x100, "0.001234567"},  // only the low byte of a flag counts
        {0, 1, 0, 0, "0.000000 s"},
        {36000000000ULL, 0, 0, 0, "10:00:00.000000"},
    };
    for (const auto& c : cases) EXPECT_STREQ(UTIL_FormatTimestamp(c.t, c.unit, c.ns, c.blank), c.want) << c.t;
    // Read as nanoseconds, the width steps up just past a limit: exactly one minute gives 13, one
    // more 16. The later values lie one past 1, 10, 100 and 1000 hours.
    EXPECT_EQ(UTIL_TimestampWidth(60000000000ULL), 13);
    EXPECT_EQ(UTIL_TimestampWidth(60000000001ULL), 16);
    EXPECT_EQ(UTIL_TimestampWidth(3600000000001ULL), 18);
    EXPECT_EQ(UTIL_TimestampWidth(36000000000001ULL), 20);
    EXPECT_EQ(UTIL_TimestampWidth(360000000000001ULL), 21);
    EXPECT_EQ(UTIL_TimestampWidth(3600000000000001ULL), 22);
}

TEST(UtilNumText, SizesAndFrequencies) {
    // From one unit up, a unit is used when the size is a whole or half multiple of it: 1536 is
    // 1.5 KB, but 1280 would be 1.25 KB and stays in bytes. Nothing above GB is used, so 2^42
    // gives 4096 GB.
    struct {
        uint64_t size;
        const char* want;
    } sizes[] = {
        {0, "0 Bytes"},         {1, "1 Byte"},          {1023, "1023 Bytes"},     {1024, "1 KB"},
        {1536, "1.5 KB"},       {1280, "1280 Bytes"},   {0x180000, "1.5 MB"},     {0x20000000, "512 MB"},
        {0x60000000, "1.5 GB"}, {0x40000000, "1 GB"},   {512, "512 Bytes"},       {0x80000, "512 KB"},
        {(1ULL << 32) + 1, "4294967297 Bytes"},  // above 32 bits the count stays whole
        {1ULL << 42, "4096 GB"},
    };
    char out[64];
    for (const auto& c : sizes) {
        UTIL_FormatByteSize(c.size, out);
        EXPECT_STREQ(out, c.want) << c.size;
    }
    // Frequencies scale only when nothing is lost: 1500 is not a whole number of kHz and stays in
    // Hz. 2147483648 does not fit a signed 32-bit integer and gives 0 without a unit.
    struct {
        uint32_t hz;
        const char* want;
    } freqs[] = {{48000, "48 kHz"}, {1500, "1500 Hz"}, {8000000, "8 MHz"}, {0, "0 Hz"},
                 {1000000, "1 MHz"}, {999000, "999 kHz"}, {2147483648u, "0"}, {1000001, "1000001 Hz"}};
    char f[20];
    for (const auto& c : freqs) EXPECT_STREQ(UTIL_FormatFrequency(c.hz, 0, f), c.want) << c.hz;
}

TEST(UtilNumText, GroupedDecimalAndHexDigits) {
    char out[16];
    EXPECT_STREQ(UTIL_FormatGroupedDec(1234567, 0, 0, out), "1 234 567");
    EXPECT_STREQ(UTIL_FormatGroupedDec(1234567, 12, 0, out), "   1 234 567");
    EXPECT_STREQ(UTIL_FormatGroupedDec(0, 0, 0, out), "0");
    EXPECT_STREQ(UTIL_FormatGroupedDec(999, 0, 0, out), "999");
    EXPECT_STREQ(UTIL_FormatGroupedDec(1000, 0, 0, out), "1 000");
    // Digits that do not fit the 15-character field are dropped from the top.
    EXPECT_STREQ(UTIL_FormatGroupedDec(12345678901234567ULL, 0, 0, out), "678 901 234 567");
    EXPECT_STREQ(UTIL_FormatGroupedDec(42, 3, 0, out), " 42");

    struct {
        uint64_t v;
        int want;
    } hex[] = {{0, 1}, {0xF, 1}, {0x10, 2}, {0xFF, 2}, {0x100, 3}, {0xFFFFFFFF, 8}, {0x100000000ULL, 9}, {~0ULL, 16}};
    for (const auto& c : hex) EXPECT_EQ(UTIL_NumHexDigits(c.v), c.want) << c.v;
}

TEST(UtilNumText, BlankAndDashRuns) {
    EXPECT_STREQ(UTIL_Spaces(0), "");
    EXPECT_STREQ(UTIL_Spaces(-3), "");
    EXPECT_STREQ(UTIL_Spaces(3), "   ");
    EXPECT_STREQ(UTIL_Spaces(10), "          ");
    EXPECT_STREQ(UTIL_Dashes(0), "");
    const char* blanks = UTIL_Spaces(11);
    EXPECT_EQ(std::string(blanks), std::string(11, ' '));
    // Called for its side effect: it overwrites the text blanks points to, so a result must be
    // used or copied before the next call.
    UTIL_Dashes(5);
    EXPECT_STREQ(blanks, "-----");  // the two share storage
    EXPECT_EQ(std::string(UTIL_Dashes(300)), std::string(300, '-'));
}

TEST(UtilNumText, StringBuffers) {
    EXPECT_STREQ(UTIL_GetBaseName("C:\\src/dir\\main.c"), "main.c");
    EXPECT_STREQ(UTIL_GetBaseName("/a/b/"), "");
    EXPECT_STREQ(UTIL_GetBaseName("plain"), "plain");
    EXPECT_STREQ(UTIL_GetBaseName(nullptr), "");

    char buf[300];
    std::string longText(400, 'k');
    EXPECT_EQ(UTIL_CopyString255(buf, longText.c_str()), 255);
    EXPECT_EQ(std::strlen(buf), 255u);
    EXPECT_EQ(UTIL_CopyString255(nullptr, "x"), 0);

    char* dup = UTIL_StrDup("abc");
    EXPECT_STREQ(dup, "abc");
    // The copy ends in two zero bytes, at 3 and 4 here. The caller owns it and releases it with
    // free.
    EXPECT_EQ(dup[4], 0);
    std::free(dup);
    char* empty = UTIL_StrDup(nullptr);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(empty[1], 0);
    std::free(empty);

    // Three characters at most are taken the first time. The second call may take ten, but 8 bytes
    // hold seven and a terminator, so two more fit.
    char small[8] = "ab";
    UTIL_AppendStringN(small, "cdefghij", 3, sizeof small);
    EXPECT_STREQ(small, "abcde");
    UTIL_AppendStringN(small, "fghij", 10, sizeof small);
    EXPECT_STREQ(small, "abcdefg");

    char q[256] = "a b";
    EXPECT_EQ(UTIL_QuoteInPlace(0, q), 0);
    EXPECT_STREQ(q, "\"a b\"");
    // 254 characters and two marks fill all 256 bytes and leave none for the terminator, so the
    // call is refused.
    std::string t254(254, 'x');
    std::strcpy(q, t254.c_str());
    EXPECT_EQ(UTIL_QuoteInPlace(0, q), -1);
    EXPECT_EQ(UTIL_QuoteInPlace(0, nullptr), -1);
}

TEST(UtilNumText, Replace) {
    char b16[16] = "aXa";
    EXPECT_EQ(UTIL_StrReplace(16, b16, "X", "1234"), 0);
    EXPECT_STREQ(b16, "a1234a");
    char b6[6] = "aXa";
    EXPECT_EQ(UTIL_StrReplace(6, b6, "X", "1234"), -1);
    EXPECT_STREQ(b6, "aXa");

    char rep[32] = "x.x.x";
    EXPECT_EQ(UTIL_StrReplace(sizeof rep, rep, "x", "xx"), 0);  // never inside a replacement
    EXPECT_STREQ(rep, "xx.xx.xx");
    char first[32] = "x.x.x";
    EXPECT_EQ(UTIL_StrReplaceFirst(sizeof first, first, "x", "yy"), 0);
    EXPECT_STREQ(first, "yy.x.x");
    char none[8] = "abc";
    EXPECT_EQ(UTIL_StrReplace(sizeof none, none, "", "zz"), 0);
    EXPECT_STREQ(none, "abc");
    EXPECT_EQ(UTIL_StrReplace(sizeof none, none, "q", "r"), 0);
    EXPECT_EQ(UTIL_StrReplace(sizeof none, nullptr, "q", "r"), -1);
    // The size is checked before each replacement; earlier ones stay.
    char grow[10] = "ab.ab.ab";
    // The first replacement gives 9 characters and a terminator, exactly 10 bytes; the second
    // would need 11.
    EXPECT_EQ(UTIL_StrReplace(sizeof grow, grow, "ab", "abc"), -1);
    EXPECT_STREQ(grow, "abc.ab.ab");
}

TEST(UtilNumText, Parsing) {
    uint64_t v = 0;
    EXPECT_EQ(UTIL_ParseHexInText("ptr= 0x1A2b!", 0, &v), 0);
    EXPECT_EQ(v, 0x1A2Bu);
    EXPECT_EQ(UTIL_ParseHexInText("PC = 0x1A2b", 0, &v), 0);  // the run starts at the hex letter C
    EXPECT_EQ(v, 0xCu);
    // Ten digits exceed the range and are clamped to 0x7FFFFFFF rather than refused.
    EXPECT_EQ(UTIL_ParseHexInText("--ffffffffff--", 0, &v), 0);
    EXPECT_EQ(v, 0x7FFFFFFFu);
    EXPECT_EQ(UTIL_ParseHexInText("++++", 0, &v), -1);
    // Seventeen digits are refused and 16 accepted; the dots before the run do not count. The
    // output pointer may be null.
    EXPECT_EQ(UTIL_ParseHexInText("12345678901234567", 0, nullptr), -1);
    EXPECT_EQ(UTIL_ParseHexInText("..1234567890123456", 0, nullptr), 0);

    uint32_t ip = 0;
    EXPECT_EQ(UTIL_ParseIPv4("10.0.0.1", &ip), 0);
    uint8_t bytes[4];
    std::memcpy(bytes, &ip, 4);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(UTIL_ParseIPv4(" 192. 0xA8.1.2:2331", &ip), 0);
    // The bytes lie in memory in the order written, 192 first, so a little-endian machine reads
    // them as 0x0201A8C0. Blanks, a hex part and a port after the colon are accepted.
    EXPECT_EQ(ip, 0x0201A8C0u);
    ip = 7;
    for (const char* bad : {"192.168.1.256", "1.2.3", "1..2.3", "1.2.3.-4", "a.b.c.d", ""}) EXPECT_EQ(UTIL_ParseIPv4(bad, &ip), -1) << bad;
    EXPECT_EQ(ip, 7u);
    EXPECT_EQ(UTIL_ParseIPv4("1.2.3.4", nullptr), 0);

    uint32_t n = 0;
    EXPECT_EQ(UTIL_ParseNumber32("0x1F", &n), 0);
    EXPECT_EQ(n, 0x1Fu);
    EXPECT_EQ(UTIL_ParseNumber32("123abc", &n), 0);
    EXPECT_EQ(n, 123u);
    EXPECT_EQ(UTIL_ParseNumber32("4294967297", &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(UTIL_ParseNumber32(" 1", &n), -1);
    EXPECT_EQ(UTIL_ParseNumber32("-1", &n), -1);
    EXPECT_EQ(UTIL_ParseNumber32("0x", &n), -1);

    // 128 bits: the largest number in each base, and one past it.
    const struct {
        const char* digits;
        int base;
        int result;
        uint64_t low, high;
    } wide[] = {
        {"340282366920938463463374607431768211455", 10, 0, ~0ull, ~0ull},
        {"340282366920938463463374607431768211456", 10, -1, 0, 0},
        {"FFFFFFFFFFFFFFFFffffffffffffffff", 16, 0, ~0ull, ~0ull},
        {"100000000000000000000000000000000", 16, -1, 0, 0},
        {"1" "0000000000000000000000000000000000000000000000000000000000000000", 2, 0, 0, 1},
        {"18446744073709551616", 10, 0, 0, 1},
        {"0042", 10, 0, 42, 0},
        {"12", 2, -1, 0, 0},
        {"g", 16, -1, 0, 0},
        {"", 16, -1, 0, 0},
        {"7", 8, -1, 0, 0},
    };
    for (const auto& c : wide) {
        // Both start at 7, which no accepted row expects, so a write on failure would show.
        uint64_t low = 7, high = 7;
        EXPECT_EQ(UTIL_ParseNumber128(c.digits, c.base, &low, &high), c.result) << c.digits;
        if (c.result == 0) EXPECT_TRUE(low == c.low && high == c.high) << c.digits;
        else EXPECT_TRUE(low == 7 && high == 7) << c.digits << ": nothing written";
    }
}

namespace {

// Splits the float into sign, 8 exponent bits and 23 fraction bits and returns exactly what the
// record counts, so its terminator is part of the string when it fits.
std::string FloatBits(float f, int capacity = 64, int limit = 63) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    UTIL_BIT_TEXT t{buf, capacity, 0, limit};
    int n = UTIL_FloatBitsText(&t, static_cast<int>(bits >> 31), (bits >> 23) & 0xFF, bits & 0x7FFFFF);
    EXPECT_EQ(n, t.length);
    return std::string(buf, static_cast<size_t>(t.length));
}

std::string DoubleBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    char buf[128];
    UTIL_BIT_TEXT t{buf, 128, 0, 127};
    UTIL_DoubleBitsText(&t, static_cast<int>(bits >> 63), static_cast<uint32_t>(bits >> 52) & 0x7FF, bits & 0xFFFFFFFFFFFFFULL);
    return std::string(buf);
}

}  // namespace

TEST(UtilFloatBits, Fields) {
    EXPECT_EQ(FloatBits(1.0f), std::string("0 01111111 [1.]0000000 00000000 00000000") + '\0');
    EXPECT_EQ(FloatBits(-0.0f), std::string("1 00000000 [0.]0000000 00000000 00000000") + '\0');
    EXPECT_EQ(FloatBits(__builtin_inff()), std::string("0 11111111 0000000 00000000 00000000") + '\0');
    // -2.5 is -1.25 times 2, so the exponent field is 127 + 1 and the fraction .01 in binary. The
    // bracket shows the implied leading bit: 1 normally, 0 when the exponent field is zero, and no
    // bracket when it is all ones.
    EXPECT_EQ(FloatBits(-2.5f), std::string("1 10000000 [1.]0100000 00000000 00000000") + '\0');
    EXPECT_EQ(FloatBits(1e-45f), std::string("0 00000000 [0.]0000000 00000000 00000001") + '\0');
    EXPECT_EQ(DoubleBits(1.0), "0 01111111111 [1.]0000 00000000 00000000 00000000 00000000 00000000 00000000");
    // An exponent field of 255 is all ones in a float but an ordinary value in a double, so the
    // [1.] must stay.
    uint64_t e255 = (255ULL << 52) | 1;
    double d;
    std::memcpy(&d, &e255, 8);
    EXPECT_EQ(DoubleBits(d), "0 00011111111 [1.]0000 00000000 00000000 00000000 00000000 00000000 00000001");
    EXPECT_EQ(DoubleBits(__builtin_nan("")), "0 11111111111 1000 00000000 00000000 00000000 00000000 00000000 00000000");
    // A small record keeps what fits and drops the rest, terminator included.
    EXPECT_EQ(FloatBits(1.0f, 10, 100), "0 0111111");
    // Whichever bound comes first stops the text: a capacity of 10 keeps nine characters above, a
    // limit of 4 keeps four.
    EXPECT_EQ(FloatBits(1.0f, 100, 4), "0 01");
}
