// Number text formatting and the number readers: separators, units, ranges,
// float fields, typed values and parsing errors.

#include <gtest/gtest.h>

#include <QDate>

#include <cstring>

#include "core_base_type.h"
#include "number_format.h"
#include "typed_value.h"

namespace {

const QString kHalf = QString(QChar(UTIL_HALF_SPACE));

// Every test starts with the default separators.
class NumberText : public ::testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override {
        Restore();
        g_CoreBaseTypeApi = nullptr;
    }
    static void Restore() {
        UtilSetHexBlockSeparator(UTIL_HALF_SPACE);
        UtilSetDecBlockSeparator(UTIL_HALF_SPACE);
        UtilSetBinBlockSeparator(UTIL_HALF_SPACE);
    }
};

QString Bytes(std::initializer_list<uint8_t> b, int code, int format, int digits, bool prefix, bool group) {
    std::vector<uint8_t> v(b);
    return UtilValueToText(v.data(), nullptr, code, format, digits, prefix, group);
}

QString Hex(const QByteArray& a) { return QString::fromLatin1(a.toHex(' ').toUpper()); }

}  // namespace

TEST_F(NumberText, SeparatorSelections) {
    const char16_t want[] = {0, UTIL_HALF_SPACE, u' ', u',', u':', u'_', u'\'', UTIL_HALF_SPACE};
    for (int sel = 0; sel <= 7; ++sel) EXPECT_EQ(UtilBlockSeparatorForSelection(sel), want[sel]) << sel;
}

TEST_F(NumberText, Hexadecimal) {
    EXPECT_STREQ(UtilFormatHexGroup(0, 0, false), "0");
    EXPECT_STREQ(UtilFormatHexGroup(0, 0, true), "0x0");
    EXPECT_STREQ(UtilFormatHexGroup(0xABC, 0, false), "ABC");
    EXPECT_STREQ(UtilFormatHexGroup(0x12345, 2, true), "0x45");
    EXPECT_STREQ(UtilFormatHexGroup(~0ULL, 0, false), "FFFFFFFFFFFFFFFF");
    EXPECT_STREQ(UtilFormatHexGroup(0x1, 20, false), "00000000000000000001");

    EXPECT_EQ(UtilFormatHex(0x12345678, 8, true, true, true), "0x1234" + kHalf + "5678");
    EXPECT_EQ(UtilFormatHex(0x12345678, 6, true, true, true), "0x34" + kHalf + "5678");
    EXPECT_EQ(UtilFormatHex(0xABCD, 4, true, true, true), "0xABCD");
    EXPECT_EQ(UtilFormatHex(0x12345, 0, false, true, true), "1" + kHalf + "2345");
    EXPECT_EQ(UtilFormatHex(0x12345, 0, false, true, false), "1 2345");  // plain text
    EXPECT_EQ(UtilFormatHex(0x12345, 0, false, false, true), "12345");
    UtilSetHexBlockSeparator(u'_');
    EXPECT_EQ(UtilFormatHex(0x123456789ABCDEF0ULL, 0, true, true, false), "0x1234_5678_9ABC_DEF0");

    EXPECT_EQ(UtilFormatHexMasked(0x1234, 0xFF0F, false, false), "12X4");
    EXPECT_EQ(UtilFormatHexMasked(0x1234, 0xFF0F, true, false), "0x12X4");
    EXPECT_EQ(UtilFormatHexMasked(0x1234, 0, false, false), "");
    EXPECT_EQ(UtilFormatHexMasked(0x1234, 0xFF1F, false, false), "");
    EXPECT_EQ(UtilFormatHexMasked(0x12345678, 0xFFFF0FFF, false, true), "1234_X678");
    EXPECT_EQ(UtilFormatHexMasked(0x12345, ~0ULL, false, true), "0x1_2345");
}

TEST_F(NumberText, BinaryAndDecimal) {
    EXPECT_EQ(UtilFormatBinary(5, 8, false, 4), "0000" + kHalf + "0101");
    EXPECT_EQ(UtilFormatBinary(5, 0, true, 0), "b'101");
    EXPECT_EQ(UtilFormatBinary(1, 0, true, 0), "1");  // no prefix up to 1
    EXPECT_EQ(UtilFormatBinary(5, 1, true, 0), "101");
    EXPECT_EQ(UtilFormatBinary(5, 4, true, 0), "b'0101");
    EXPECT_EQ(UtilFormatBinary(0x1FF, 4, false, 4), "1" + kHalf + "1111" + kHalf + "1111");
    UtilSetBinBlockSeparator(0);
    EXPECT_EQ(UtilFormatBinary(5, 8, false, 4), "00000101");

    UtilSetDecBlockSeparator(u'\'');
    EXPECT_EQ(UtilFormatDecU64(1234567, true, 0, 0), "1'234'567");
    UtilSetDecBlockSeparator(0);
    EXPECT_EQ(UtilFormatDecU64(1234567, true, 0, 0), "1234567");
    UtilSetDecBlockSeparator(UTIL_HALF_SPACE);
    EXPECT_EQ(UtilFormatDecI32(-1234, true, false, 0), "-1 234");
    EXPECT_EQ(UtilFormatDecI32(-1234, true, true, 0), "-1" + kHalf + "234");
    EXPECT_EQ(UtilFormatDecI32(999, true, false, 0), "999");
    EXPECT_EQ(UtilFormatDecI32(INT32_MIN, true, false, u','), "-2,147,483,648");
    EXPECT_EQ(UtilFormatDecU32(4000000000u, false, 0, 0), "4000000000");
    EXPECT_EQ(UtilFormatDecI64(INT64_MIN, true, 0, u':'), "-9:223:372:036:854:775:808");
    EXPECT_EQ(UtilFormatDecU64(1000, true, 0, 0), "1" + kHalf + "000");  // the display flag belongs to DecI32 only
    EXPECT_EQ(UtilFormatDouble(u',', 1234.5), "1,234.5");
    EXPECT_EQ(UtilFormatDouble(0, 999.25), "999.25");
    EXPECT_EQ(UtilFormatDouble(u'_', -123456.0), "-123_456");
}

TEST_F(NumberText, ScaledPercentDateAndCharacters) {
    struct {
        uint64_t v;
        int prec;
        bool isSigned, space;
        int kind;
        const char* want;
    } cases[] = {
        {1000, -1, false, true, 4, "1 kB"},
        {1500, 1, false, true, 4, "1.5 kB"},
        {999, -1, false, true, 4, "999 byte"},
        {1500000, -1, false, true, 2, "1.5 ms"},
        {2000000000000ULL, -1, false, true, 4, "2 TB"},
        {0, -1, false, true, 4, "0 byte"},
        {999, -1, false, true, 1, "999 "},
        {999, -1, false, true, 7, "999"},
        {1234567, 2, false, false, 3, "1.23MHz"},
        {static_cast<uint64_t>(-2500), -1, true, true, 2, "-2.5 us"},
        {5000000000000000ULL, -1, false, true, 3, "5000000 GHz"},  // beyond the table: its largest unit
        {3000000000000ULL, -1, false, true, 2, "3 kSec"},
        {1234567891, -1, false, false, 1, "1.23456789G"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilFormatScaled(c.v, c.prec, c.isSigned, c.space, c.kind), c.want) << c.v << " kind " << c.kind;

    EXPECT_EQ(UtilFormatPercent(1, 5.5f), "  5.5%");
    EXPECT_EQ(UtilFormatPercent(1, 55.5f), " 55.5%");
    EXPECT_EQ(UtilFormatPercent(1, 100.0f), "100.0%");
    EXPECT_EQ(UtilFormatDate(QDate(2024, 3, 5)), "240305");
    EXPECT_EQ(UtilFormatDate(QDate(1999, 12, 31)), "991231");

    struct {
        uint8_t b;
        const char* want;
    } chars[] = {{10, "'\\n'"}, {13, "'\\r'"}, {0, "'\\0'"}, {7, "'\\007'"}, {16, "'\\020'"}, {27, "'\\033'"}, {200, "'\\310'"}, {'A', "'A'"}, {' ', "' '"}};
    for (const auto& c : chars) {
        EXPECT_EQ(UtilCharLiteral(c.b), c.want);
        bool ok = false;
        EXPECT_EQ(UtilParseCharLiteral(QString::fromLatin1(c.want), &ok), c.b) << c.want;
        EXPECT_TRUE(ok);
    }
    bool ok = true;
    EXPECT_EQ(UtilParseCharLiteral("'A", &ok), -1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(UtilParseCharLiteral("'\\x'", &ok), -1);
    EXPECT_EQ(UtilParseCharLiteral("'AB'", &ok), -1);
    EXPECT_EQ(UtilParseCharLiteral("'\\007'", nullptr), 7);
}

TEST_F(NumberText, IntegersWithUnitsSuffixesAndErrors) {
    struct {
        const char* text;
        int radix;
        bool ok;
        int64_t want;
    } cases[] = {
        {"5k", 0, true, 5000},      {"0x10", 0, true, 16},       {"12UL", 0, true, 12},   {"k5", 0, false, 0},
        {"010", 0, true, 8},        {"-42", 0, true, -42},        {"  7", 0, true, 7},     {"2M", 0, true, 2000000},
        {"b'101", 2, true, 5},      {"FF", 16, true, 255},        {"0xff", 16, true, 255}, {"3ull", 0, true, 3},
        {"", 0, false, 0},          {"+5", 0, false, 0},          {"5q", 0, false, 0},     {"1.5", 0, false, 0},
        {"0x8000000000000000", 16, true, INT64_MIN},
    };
    for (const auto& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(UtilTextToInt(c.text, c.radix, &ok), c.want) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    UtilSetDecBlockSeparator(u'\'');
    bool ok = false;
    EXPECT_EQ(UtilTextToInt("1'000", 0, &ok), 1000);
    EXPECT_TRUE(ok);
    UtilSetDecBlockSeparator(UTIL_HALF_SPACE);
    EXPECT_EQ(UtilTextToInt("1" + kHalf + "000" + kHalf + "000", 0, &ok), 1000000);
    EXPECT_EQ(UtilTextToInt("7", 0, nullptr), 7);
}

TEST_F(NumberText, FloatsTimesAndBooleans) {
    struct {
        const char* text;
        int kind;
        bool ok;
        double want;
    } cases[] = {
        {"2.5MHz", 3, true, 2500000},  {"1,5", 1, true, 1.5},     {"+1", 1, false, 0},        {"4kB", 4, true, 4000},
        {"10 bytes", 4, true, 10},     {"1e3", 1, true, 1000},    {"-0.5", 2, true, -0.5},    {"abc", 1, false, 0},
        {" 3 GHz", 3, true, 3e9},      {"7 XYZ", 3, false, 0},
    };
    for (const auto& c : cases) {
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(UtilTextToDouble(c.text, c.kind, &ok), c.want) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    EXPECT_EQ(UtilTextToTimeNs("10ms"), 10000000);
    EXPECT_EQ(UtilTextToTimeNs("2min"), 120000000000LL);
    EXPECT_EQ(UtilTextToTimeNs("1m"), 60000000000LL);
    EXPECT_EQ(UtilTextToTimeNs("1.5us"), 1500);
    EXPECT_EQ(UtilTextToTimeNs("2h"), 7200000000000LL);
    EXPECT_EQ(UtilTextToTimeNs("30"), 30);
    EXPECT_EQ(UtilTextToTimeNs("5s"), 5000000000LL);

    EXPECT_EQ(UtilUnitMultiplier("5 MHz", 3), 1000000u);
    EXPECT_EQ(UtilUnitMultiplier("5", 3), 0u);
    EXPECT_EQ(UtilUnitMultiplier("5 kSec", 2), 1000000000000u);
    EXPECT_EQ(UtilUnitMultiplier("5k", 9), 0u);

    bool ok = false;
    EXPECT_EQ(UtilTextToBool("Enabled", &ok), 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(UtilTextToBool("0x0", &ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(UtilTextToBool("maybe", &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(UtilTextToBool("YES", nullptr), 1);
}

TEST_F(NumberText, NumberTests) {
    struct {
        const char* text;
        bool number, numberLenient, integer, integerLenient, isFloat;
    } cases[] = {
        {"123", true, true, true, true, true},
        {"0x1F", true, true, true, true, false},
        {"12.5", true, true, false, true, true},
        {"1,5", false, true, false, false, false},
        {"5k", false, true, false, true, false},
        {"12UL", false, true, false, true, false},
        {"", false, false, false, false, false},
        {"hello", false, false, false, false, false},
        {".5", false, false, false, false, true},
        {"+1", false, false, false, false, true},
        {"-3", true, true, false, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UtilIsNumber(c.text, false), c.number) << c.text;
        EXPECT_EQ(UtilIsNumber(c.text, true), c.numberLenient) << c.text;
        EXPECT_EQ(UtilIsInteger(c.text, false), c.integer) << c.text;
        EXPECT_EQ(UtilIsInteger(c.text, true), c.integerLenient) << c.text;
        EXPECT_EQ(UtilIsFloat(c.text), c.isFloat) << c.text;
    }
}

TEST_F(NumberText, AddressRanges) {
    uint64_t s = 1, e = 2;
    EXPECT_TRUE(UtilParseAddrRange("0x20000000,0x100", &s, &e));
    EXPECT_EQ(s, 0x20000000u);
    EXPECT_EQ(e, 0x20000100u);
    EXPECT_TRUE(UtilParseAddrRange("1000-1FFF", &s, &e));
    EXPECT_EQ(s, 0x1000u);
    EXPECT_EQ(e, 0x1FFFu);
    EXPECT_TRUE(UtilParseAddrRange("8000,256", &s, &e));
    EXPECT_EQ(e, 0x8100u);
    s = e = 7;
    for (const char* bad : {"10,", "1000", "1-2-3", "xyz,10", ",5", "1,2,3"}) EXPECT_FALSE(UtilParseAddrRange(bad, &s, &e)) << bad;
    EXPECT_EQ(s, 7u);
    EXPECT_EQ(e, 7u);
}

TEST_F(NumberText, ValuesToText) {
    EXPECT_EQ(Bytes({0x34, 0x12}, 4, DISPLAY_FORMAT_HEX, 0, false, true), "1234");
    EXPECT_EQ(Bytes({0x34, 0x12}, 4, DISPLAY_FORMAT_DEC, 0, false, false), "4660");
    EXPECT_EQ(Bytes({0x34, 0x12}, 4, DISPLAY_FORMAT_DEC, 0, false, true), "4" + kHalf + "660");
    EXPECT_EQ(Bytes({0x34, 0x12}, 4, DISPLAY_FORMAT_DEFAULT, 0, false, false), "4660");
    EXPECT_EQ(Bytes({0xFF, 0xFF}, 3, DISPLAY_FORMAT_DEC, 0, false, false), "-1");
    EXPECT_EQ(Bytes({0x80}, 1, DISPLAY_FORMAT_DEC, 0, false, false), "-128");
    EXPECT_EQ(Bytes({0x80}, 2, DISPLAY_FORMAT_DEC, 0, false, false), "128");
    EXPECT_EQ(Bytes({0x41}, 1, DISPLAY_FORMAT_CHAR, 0, false, false), "'A'");
    EXPECT_EQ(Bytes({5, 0}, 4, DISPLAY_FORMAT_BINARY, 8, true, true), "b'0000" + kHalf + "0101");
    EXPECT_EQ(Bytes({0x78, 0x56, 0x34, 0x12}, 8, DISPLAY_FORMAT_HEX, 0, true, true), "0x1234" + kHalf + "5678");
    EXPECT_EQ(Bytes({1, 0, 0, 0, 0, 0, 0, 0x80}, 9, DISPLAY_FORMAT_DEC, 0, false, false), "-9223372036854775807");
    EXPECT_EQ(Bytes({1}, 14, DISPLAY_FORMAT_DEFAULT, 0, false, false), "1");
    // float and double: decimal with 9 / 17 digits, hex of the pattern, fields in binary
    EXPECT_EQ(Bytes({0x00, 0x00, 0xC0, 0x3F}, 11, DISPLAY_FORMAT_DEC, 0, false, false), "1.5");
    EXPECT_EQ(Bytes({0xCD, 0xCC, 0xCC, 0x3D}, 11, DISPLAY_FORMAT_DEC, 0, false, false), "0.100000001");
    EXPECT_EQ(Bytes({0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, 12, DISPLAY_FORMAT_DEC, 0, false, false),
              "0.10000000000000001");
    EXPECT_EQ(Bytes({0x00, 0x00, 0xC0, 0x3F}, 11, DISPLAY_FORMAT_HEX, 0, true, false), "0x3FC00000");
    EXPECT_EQ(Bytes({0x00, 0x00, 0x80, 0x3F}, 11, DISPLAY_FORMAT_BINARY, 0, false, false),
              "b'0 01111111 [1.]0000000 00000000 00000000");
    // Sizes the conversions do not support, and types without a known size.
    EXPECT_EQ(UtilValueToText(nullptr, nullptr, 4, DISPLAY_FORMAT_HEX, 0, false, false), "");
    EXPECT_EQ(Bytes({1, 2, 3, 4}, 5, DISPLAY_FORMAT_HEX, 0, false, false), "");  // int: size from the plug-in only
}

TEST_F(NumberText, PluginSizesComeFirst) {
    // A plug-in that makes int 3 bytes wide and knows nothing else.
    static const CoreBaseTypeApi api{[](void*, int code, BASE_TYPE_INFO* info) {
        if (code != 5) return -1;
        info->isSigned = 1;
        info->size = 3;
        info->width = 4;
        return 0;
    }};
    g_CoreBaseTypeApi = &api;
    EXPECT_EQ(Bytes({1, 2, 3}, 5, DISPLAY_FORMAT_HEX, 0, false, false), "");  // a 3-byte value has no hex form
    EXPECT_EQ(Bytes({0x34, 0x12}, 4, DISPLAY_FORMAT_HEX, 0, false, false), "1234");  // falls back to the table
}

TEST_F(NumberText, TextToValues) {
    struct {
        const char* text;
        int code, radix;
        const char* want;  // bytes as hex, "" for a refusal
    } cases[] = {
        {"200", 1, 0, ""},          {"-128", 1, 0, "80"},           {"127", 1, 0, "7F"},
        {"65535", 4, 0, "FF FF"},   {"65536", 4, 0, ""},            {"1.5", 11, 0, "00 00 C0 3F"},
        {"1,5", 11, 0, "00 00 C0 3F"}, {"0.1", 12, 0, "9A 99 99 99 99 99 B9 3F"}, {"255", 2, 0, "FF"},
        {"256", 2, 0, ""},          {"1", 14, 0, "01"},             {"2", 14, 0, ""},
        {"-32768", 3, 0, "00 80"},  {"32768", 3, 0, ""},            {"0x7FFFFFFF", 7, 0, "FF FF FF 7F"},
        {"-1", 7, 0, "FF FF FF FF"}, {"0x80000000", 7, 0, ""},      {"4294967295", 8, 0, "FF FF FF FF"},
        {"-1", 9, 0, "FF FF FF FF FF FF FF FF"}, {"18446744073709551615", 9, 0, "FF FF FF FF FF FF FF FF"},
        {"12UL", 8, 0, "0C 00 00 00"}, {"5k", 8, 0, "05 00 00 00"},  // a unit is removed, not applied
        {"FF", 8, 16, "FF 00 00 00"}, {"", 8, 0, ""},               {"abc", 8, 0, ""},
        {"7", 5, 0, ""},            // int has no built-in size
        {"1" "\xE2\x80\x88" "000", 8, 0, "E8 03 00 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(UtilTextToValue(QString::fromUtf8(c.text), nullptr, c.code, c.radix)), c.want) << c.text << " code " << c.code;
}
