// Text, number and byte-order utilities, table by table.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sys_util_byteorder.h"
#include "sys_util_format.h"
#include "sys_util_hex.h"
#include "sys_util_parse.h"
#include "sys_util_string.h"

namespace {

// ---------------------------------------------------------------- parsing

struct NumberCase {
    const char* text;
    int hexDefault;
    int rc;
    int64_t value;
    const char* rest;  // what the cursor points at afterwards
};

TEST(UtilParse, ParseNumberTable) {
    const NumberCase cases[] = {
        {"  -0x1F", 0, 0, -31, ""},
        {"  -0x1F", 1, 0, -31, ""},
        {"12ab", 0, 0, 12, "ab"},
        {"12ab", 1, 0, 0x12AB, ""},
        {"0XfF;", 0, 0, 255, ";"},
        {"\t\r\n 42 rest", 0, 0, 42, " rest"},
        {"-1", 1, 0, -1, ""},
        {"007", 0, 0, 7, ""},
        {"ffffffffffffffff1", 1, 0, static_cast<int64_t>(0xFFFFFFFFFFFFFFF1ull), ""},  // the top digit shifts out
        {"18446744073709551617", 0, 0, 1, ""},                                           // wraps modulo 2^64
        {"0x", 0, -1, 0, "0x"},
        {"0xg", 1, -1, 0, "0xg"},
        {"  -", 0, -1, 0, "  -"},
        {"", 1, -1, 0, ""},
        {"ab", 0, -1, 0, "ab"},
        {" xyz", 1, -1, 0, " xyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" hex " << c.hexDefault);
        const char* cursor = c.text;
        int64_t value = 0x5555;
        EXPECT_EQ(UTIL_ParseNumber(&cursor, &value, c.hexDefault), c.rc);
        EXPECT_EQ(value, c.rc == 0 ? c.value : 0x5555);  // untouched on failure
        EXPECT_STREQ(cursor, c.rest);
    }
}

TEST(UtilParse, TypedNumberParsersAndTheirFailureValues) {
    const char* cursor = "-10";
    int32_t i32 = 7;
    EXPECT_EQ(UTIL_ParseHexI32(&cursor, &i32), 0);
    EXPECT_EQ(i32, -16);
    cursor = "zz";
    EXPECT_EQ(UTIL_ParseHexI32(&cursor, &i32), -1);
    EXPECT_EQ(i32, 0);  // written also on failure

    uint64_t u64 = 7;
    cursor = "deadbeefcafe";
    EXPECT_EQ(UTIL_ParseHexU64(&cursor, &u64), 0);
    EXPECT_EQ(u64, 0xDEADBEEFCAFEull);
    cursor = "zz";
    EXPECT_EQ(UTIL_ParseHexU64(&cursor, &u64), -1);
    EXPECT_EQ(u64, 0xDEADBEEFCAFEull);  // written only on success

    uint32_t u32 = 7;
    cursor = "4294967297";
    EXPECT_EQ(UTIL_ParseDecU32(&cursor, &u32), 0);
    EXPECT_EQ(u32, 1u);  // cut to 32 bits
    cursor = "0x10";
    EXPECT_EQ(UTIL_ParseDecU32(&cursor, &u32), 0);
    EXPECT_EQ(u32, 16u);
    cursor = "";
    EXPECT_EQ(UTIL_ParseDecU32(&cursor, &u32), -1);
    EXPECT_EQ(u32, 0u);

    cursor = "123456789012";
    EXPECT_EQ(UTIL_ParseDecU64(&cursor, &u64), 0);
    EXPECT_EQ(u64, 123456789012ull);
    cursor = "x";
    EXPECT_EQ(UTIL_ParseDecU64(&cursor, &u64), -1);
    EXPECT_EQ(u64, 0u);
}

TEST(UtilParse, ParseHexU32KeepsSkippedBlanks) {
    const char* cursor = "  1A2b,";
    uint32_t v = 0;
    EXPECT_EQ(UTIL_ParseHexU32(&cursor, &v), 0);
    EXPECT_EQ(v, 0x1A2Bu);
    EXPECT_STREQ(cursor, ",");
    cursor = "  zz";
    EXPECT_EQ(UTIL_ParseHexU32(&cursor, &v), -1);
    EXPECT_STREQ(cursor, "zz");
    cursor = "0x10";  // no prefix in this form: just the 0
    EXPECT_EQ(UTIL_ParseHexU32(&cursor, nullptr), 0);
    EXPECT_STREQ(cursor, "x10");
}

TEST(UtilParse, ParseAddrLenTable) {
    struct Case {
        const char* text;
        int rc;
        uint64_t addr;
        uint32_t len;
        const char* rest;
    };
    const Case cases[] = {
        {"20000000,4:rest", 0, 0x20000000, 4, "rest"},
        {"20000000,4", 0, 0x20000000, 4, ""},
        {"ffffffff00001000,80:", 0, 0xFFFFFFFF00001000ull, 0x80, ""},
        {"20000000", -1, 0x20000000, 0, "20000000"},
        {"2000,4x", -1, 0x2000, 0, "2000,4x"},
        {"20 00,4", -1, 0x20, 0, "20 00,4"},
        // Leading zeros are fine; a number wider than its field is refused, never wrapped.
        {"0000000020000000,00000004:", 0, 0x20000000, 4, ""},
        {"0,100000010", -1, 0, 0, "0,100000010"},
        {"10000000000000000,4", -1, 0, 0, "10000000000000000,4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        uint64_t addr = 99;
        uint32_t len = 99;
        EXPECT_EQ(UTIL_ParseAddrLen(&cursor, &addr, &len), c.rc);
        EXPECT_EQ(addr, c.addr);
        EXPECT_EQ(len, c.len);
        EXPECT_STREQ(cursor, c.rest);
    }
}

TEST(UtilParse, ParseTokenTable) {
    struct Case {
        const char* text;
        uint32_t size;
        const char* token;
        const char* rest;
    };
    const Case cases[] = {
        {"  \"a b\" , rest", 64, "a b", "rest"},
        {"abc def", 64, "abc", "def"},
        {"ab\"cd", 64, "ab", "cd"},
        {"abcdef tail", 3, "ab", "tail"},
        {"word\r\nnext", 64, "word", "next"},
        {"\"open quote", 64, "open quote", ""},
        {"", 64, "", ""},
        {"a,b", 64, "a,b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        char out[64];
        std::memset(out, 'X', sizeof out);
        UTIL_ParseToken(&cursor, out, c.size);
        EXPECT_STREQ(out, c.token);
        EXPECT_STREQ(cursor, c.rest);
    }
    const char* cursor = "skipped next";
    UTIL_ParseToken(&cursor, nullptr, 0);
    EXPECT_STREQ(cursor, "next");
}

TEST(UtilParse, ParseStringTable) {
    struct Case {
        const char* text;
        uint32_t size;
        char delimiter;
        const char* error;
        const char* value;
        const char* rest;
    };
    const Case cases[] = {
        {"  name rest", 16, ',', nullptr, "name", " rest"},
        {"abc:def", 16, ':', nullptr, "abc", ":def"},
        {"abc", 4, ',', nullptr, "abc", ""},
        {"  abcd", 4, ',', "Maximum string length exceeded", "", "abcd"},
        {"   ", 16, ',', "Expected a string", "", ""},
        {",x", 16, ',', "Expected a string", "", ",x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        char out[16] = "garbage";
        const char* error = UTIL_ParseString(&cursor, out, c.size, c.delimiter);
        if (c.error) {
            EXPECT_STREQ(error, c.error);
        } else {
            EXPECT_EQ(error, nullptr);
        }
        EXPECT_STREQ(out, c.value);
        EXPECT_STREQ(cursor, c.rest);
    }
}

TEST(UtilParse, SkipBlanksAndExpectChar) {
    const char* cursor = " \t\r\nx,";
    EXPECT_STREQ(UTIL_SkipBlanks(&cursor), "x,");
    EXPECT_EQ(UTIL_ExpectChar(&cursor, ','), -1);
    EXPECT_STREQ(cursor, "x,");
    EXPECT_EQ(UTIL_ExpectChar(&cursor, 'x'), 0);
    EXPECT_EQ(UTIL_ExpectChar(&cursor, ','), 0);
    EXPECT_EQ(UTIL_ExpectChar(&cursor, '\0'), -1);  // never steps over the end of the text
    EXPECT_STREQ(cursor, "");
}

// ---------------------------------------------------------------- hex and escaping

TEST(UtilHex, DigitValuesOfEveryByte) {
    for (int c = 0; c < 256; ++c) {
        const int expected = std::isxdigit(c) ? (std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10) : -1;
        EXPECT_EQ(UTIL_HexCharToVal(c), expected) << c;
    }
    EXPECT_EQ(UTIL_HexCharToVal(-1), -1);
    EXPECT_EQ(UTIL_HexDigitChar(0xB, 0), 'B');
    EXPECT_EQ(UTIL_HexDigitChar(0xB, 1), 'b');
    EXPECT_EQ(UTIL_HexDigitChar(0x1F, 0), 'F');  // low 4 bits only
}

// Exact-size heap copies, so AddressSanitizer sees any read past the text.
std::unique_ptr<char[]> Exact(const char* text) {
    const size_t n = std::strlen(text) + 1;
    auto copy = std::make_unique<char[]>(n);
    std::memcpy(copy.get(), text, n);
    return copy;
}

TEST(UtilHex, HexToBin) {
    uint8_t out[4] = {};
    EXPECT_EQ(UTIL_HexToBin(out, Exact("1f22").get(), 2, 0), 0);
    EXPECT_EQ(out[0], 0x1F);
    EXPECT_EQ(out[1], 0x22);
    EXPECT_EQ(UTIL_HexToBin(out, Exact("1G22").get(), 2, 0), -1);
    EXPECT_EQ(out[1], 0x22);  // the conversion ran to the end
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(UTIL_HexToBin(out, Exact("AbCd").get(), 2, 1), 0);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0xCD);
    EXPECT_EQ(out[2], 0);  // the appended zero byte
    // A text shorter than asked for: failure, and nothing read past its end.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(UTIL_HexToBin(out, Exact("1f2").get(), 3, 0), -1);
    EXPECT_EQ(out[0], 0x1F);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
}

TEST(UtilHex, BinToHexAlsoInPlace) {
    const uint8_t bytes[] = {0x00, 0x12, 0xAB, 0xFF};
    char text[9];
    EXPECT_EQ(UTIL_BinToHex(text, bytes, 4, 1), 0);
    EXPECT_STREQ(text, "0012ABFF");
    EXPECT_EQ(UTIL_BinToHexEx(text, bytes, 4, 3), 0);
    EXPECT_STREQ(text, "0012abff");
    std::memset(text, 'Z', sizeof text);
    UTIL_BinToHexEx(text, bytes, 2, 0);  // no terminator
    EXPECT_EQ(std::string(text, 5), "0012Z");

    uint8_t buffer[9] = {0xDE, 0xAD, 0xBE, 0xEF};
    UTIL_BinToHex(reinterpret_cast<char*>(buffer), buffer, 4, 1);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "DEADBEEF");
}

TEST(UtilHex, HexStrToBytes) {
    struct Case {
        const char* text;
        int bigEndian;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"20000000", 0, {0x20, 0, 0, 0, 0, 0, 0, 0}},
        {"20000000", 1, {0, 0, 0, 0, 0, 0, 0, 0x20}},
        {"20000000", 2, {0x20, 0, 0, 0, 0, 0, 0, 0}},  // only exactly 1 reverses
        {"1234zz56", 0, {0x12, 0x34, 0, 0, 0, 0, 0, 0}},
        {"123", 0, {0x12, 0, 0, 0, 0, 0, 0, 0}},
        {"0102030405060708090a", 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> out(8, 0xEE);
        UTIL_HexStrToBytes(Exact(c.text).get(), out.data(), 8, c.bigEndian);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(UtilHex, EscapeTheGdbSpecialBytes) {
    const uint8_t in[] = {0x23, 0x41, 0x7D};
    uint8_t esc[6];
    ASSERT_EQ(UTIL_EscapeBin(esc, in, 3), 5u);
    EXPECT_EQ(std::vector<uint8_t>(esc, esc + 5), (std::vector<uint8_t>{0x7D, 0x03, 0x41, 0x7D, 0x5D}));
    uint8_t back[3];
    ASSERT_EQ(UTIL_UnescapeBin(back, esc, 5), 3u);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(in, in + 3));

    const uint8_t all[] = {0x23, 0x24, 0x2A, 0x7D, 0x22, 0x25, 0x00, 0xFF};
    uint8_t out[16];
    ASSERT_EQ(UTIL_EscapeBin(out, all, 8), 12u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
              (std::vector<uint8_t>{0x7D, 0x03, 0x7D, 0x04, 0x7D, 0x0A, 0x7D, 0x5D, 0x22, 0x25, 0x00, 0xFF}));
}

TEST(UtilHex, UnescapeDropsALoneTrailingEscape) {
    const uint8_t in[] = {0x41, 0x7D};
    uint8_t out[2] = {0, 0};
    EXPECT_EQ(UTIL_UnescapeBin(out, in, 2), 1u);
    EXPECT_EQ(out[0], 0x41);
}

// Seeded random data, rich in bytes that need escaping: escaping then
// unescaping (in place) gives the data back, and the escaped form holds no
// special byte except as the escape character itself.
TEST(UtilHex, EscapeRoundTripsRandomData) {
    std::mt19937 rng(20240611);
    const uint8_t special[] = {0x23, 0x24, 0x2A, 0x7D, 0x03, 0x04, 0x0A, 0x5D};
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> data(rng() % 300);
        for (auto& b : data) b = rng() % 3 == 0 ? special[rng() % 8] : static_cast<uint8_t>(rng());
        std::vector<uint8_t> esc(2 * data.size() + 1);
        const uint32_t n = UTIL_EscapeBin(esc.data(), data.data(), static_cast<uint32_t>(data.size()));
        ASSERT_LE(n, 2 * data.size());
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_TRUE(esc[i] != 0x23 && esc[i] != 0x24 && esc[i] != 0x2A) << "round " << round;
            if (esc[i] == 0x7D) ++i;  // the escaped byte follows
        }
        const uint32_t m = UTIL_UnescapeBin(esc.data(), esc.data(), n);
        ASSERT_EQ(std::vector<uint8_t>(esc.begin(), esc.begin() + m), data) << "round " << round;
    }
}

TEST(UtilHex, ReverseBytes) {
    uint8_t b[] = {1, 2, 3, 4, 5};
    UTIL_ReverseBytes(b, 5);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{5, 4, 3, 2, 1}));
    UTIL_ReverseBytes(b, 0);
    UTIL_ReverseBytes(b, 1);
    EXPECT_EQ(b[0], 5);
}

// ---------------------------------------------------------------- byte order

TEST(UtilByteOrder, LoadTable) {
    const uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(UTIL_Load16(b, 0), 0x0201);
    EXPECT_EQ(UTIL_Load16(b, 1), 0x0102);
    EXPECT_EQ(UTIL_Load24(b, 0), 0x030201u);
    EXPECT_EQ(UTIL_Load24(b, 7), 0x010203u);
    EXPECT_EQ(UTIL_Load32(b, 0), 0x04030201u);
    EXPECT_EQ(UTIL_Load32(b, 1), 0x01020304u);
    EXPECT_EQ(UTIL_Load64(b, 0), 0x0807060504030201ull);
    EXPECT_EQ(UTIL_Load64(b, 1), 0x0403020108070605ull);
    EXPECT_EQ(UTIL_LoadU64(b), 0x0807060504030201ull);
    EXPECT_EQ(UTIL_LoadU64Swapped(b), 0x0403020108070605ull);
    const uint8_t* p = b;
    EXPECT_EQ(UTIL_ReadU32Advance(&p), 0x04030201u);
    EXPECT_EQ(p, b + 4);
    p = b;
    EXPECT_EQ(UTIL_ReadU64Advance(&p), 0x0807060504030201ull);
    EXPECT_EQ(p, b + 8);
}

TEST(UtilByteOrder, StoreTable) {
    uint8_t b[8];
    EXPECT_EQ(UTIL_Store32(b, 0x11223344, 0), b);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    UTIL_Store32(b, 0x11223344, 1);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    UTIL_Store64(b, 0x0102030405060708ull, 1);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Not the inverse of the flagged load: that swaps little-endian halves.
    EXPECT_EQ(UTIL_Load64(b, 1), 0x0403020108070605ull);
    UTIL_Store64(b, 0x0102030405060708ull, 0);
    EXPECT_EQ(UTIL_LoadU64(b), 0x0102030405060708ull);
    UTIL_StoreU64BE(b, 0xA1B2C3D4E5F60718ull);
    EXPECT_EQ(b[0], 0xA1);
    EXPECT_EQ(b[7], 0x18);
    UTIL_StoreU64LE(b, 0xA1B2C3D4E5F60718ull);
    EXPECT_EQ(b[0], 0x18);
    EXPECT_EQ(b[7], 0xA1);
}

TEST(UtilByteOrder, Swaps) {
    EXPECT_EQ(UTIL_Swap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(UTIL_Swap64(0x0102030405060708ull), 0x0807060504030201ull);
    uint32_t words[] = {0x11223344, 0xAABBCCDD};
    UTIL_Swap32Array(words, words, 2);
    EXPECT_EQ(words[0], 0x44332211u);
    EXPECT_EQ(words[1], 0xDDCCBBAAu);
}

// ---------------------------------------------------------------- strings

TEST(UtilString, CopyAndAppendAreBounded) {
    char out[4];
    EXPECT_EQ(UTIL_CopyString(out, "0123456789", 4), 11);
    EXPECT_STREQ(out, "012");
    EXPECT_EQ(UTIL_CopyString(out, "ab", 4), 3);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(UTIL_CopyString(nullptr, "ab", 4), -1);
    EXPECT_EQ(UTIL_CopyString(out, nullptr, 4), -1);
    EXPECT_EQ(UTIL_CopyString(out, "ab", 0), -1);
    EXPECT_STREQ(out, "ab");

    char buf[8] = "abc";
    UTIL_AppendString(buf, "defghij", sizeof buf);
    EXPECT_STREQ(buf, "abcdefg");
    UTIL_AppendString(buf, "x", sizeof buf);
    EXPECT_STREQ(buf, "abcdefg");
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    UTIL_AppendString(unterminated, "x", sizeof unterminated);  // no room, no write past it
    EXPECT_EQ(std::string(unterminated, 4), "abcd");
    EXPECT_EQ(UTIL_StrLen("hello"), 5u);
    char copy[3];
    EXPECT_EQ(UTIL_MemCopy(copy, "xyz", 3), 1);
    EXPECT_EQ(std::string(copy, 3), "xyz");
}

TEST(UtilString, CaseInsensitiveComparison) {
    EXPECT_EQ(UTIL_CompareNoCase("ABC", "abc"), 0);
    EXPECT_LT(UTIL_CompareNoCase("abc", "abd"), 0);
    EXPECT_EQ(UTIL_CompareNoCase("abc", "ab"), 'c');
    EXPECT_EQ(UTIL_CompareNoCase("\x80", "a"), -128 - 'a');  // bytes compare as signed
    EXPECT_EQ(UTIL_CompareNoCase("[", "{"), '[' - '{');       // only letters fold
    EXPECT_EQ(UTIL_CompareNoCaseN("abcd", "ABCE", 3), 0);
    EXPECT_EQ(UTIL_CompareNoCaseN("abcd", "ABCE", 4), -1);
    EXPECT_EQ(UTIL_CompareNoCaseN("ab", "AB", 10), 0);
}

TEST(UtilString, CharacterClassesOfEveryByte) {
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(UTIL_IsDigit(c), c >= '0' && c <= '9') << c;
        EXPECT_EQ(UTIL_IsIdentChar(c), (c < 128 && std::isalnum(c)) || c == '_') << c;
        EXPECT_EQ(UTIL_IsPrintable(c), c >= 0x20 && c < 0x7F) << c;
    }
    const char block[100] = {};
    EXPECT_EQ(UTIL_PtrDiff(block, block + 40), 40u);
    EXPECT_EQ(UTIL_PtrDiff(block + 40, block), 40u);
}

// ---------------------------------------------------------------- formatting

TEST(UtilFormat, Hex64Table) {
    struct Case {
        uint64_t value;
        int flags;
        const char* text;
    };
    const Case cases[] = {
        {0x12345678, 0, "0x12345678"},
        {0xAB, 0, "0x000000AB"},
        {0x100000000ull, 0, "0x0000000100000000"},
        {0xFFFFFFFFFFFFFFFFull, 0, "0xFFFFFFFFFFFFFFFF"},
        {0xABCDEF12, 1, "ABCDEF12"},
        {0xABCDEF12, 2, "0xabcdef12"},
        {0xDEADBEEF00C0FFEEull, 3, "deadbeef00c0ffee"},
    };
    for (const auto& c : cases) {
        char out[32];
        EXPECT_STREQ(UTIL_FormatHex64Ex(out, sizeof out, c.value, c.flags), c.text);
        if (c.flags == 0) {
            EXPECT_STREQ(UTIL_FormatHex64(out, sizeof out, c.value), c.text);
        }
    }
    char small[5];
    EXPECT_STREQ(UTIL_FormatHex64(small, sizeof small, 0x12345678), "0x12");
}

TEST(UtilFormat, IpAddresses) {
    char out[64];
    EXPECT_STREQ(UTIL_IPv4ToText(0x0100007F, out, sizeof out), "127.0.0.1");  // network order in memory
    EXPECT_STREQ(UTIL_IPv4ToText(0xFFFFFFFF, out, sizeof out), "255.255.255.255");
    const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_STREQ(UTIL_IPv6ToText(v6, out, sizeof out), "2001:0db8:0000:0000:0000:0000:0000:0001");
    char cut[8];
    EXPECT_STREQ(UTIL_IPv4ToText(0x0100007F, cut, sizeof cut), "127.0.0");
}

TEST(UtilFormat, VersionTable) {
    struct Case {
        uint32_t version;
        const char* text;
    };
    for (const Case& c : {Case{21004, "2.10.4"}, Case{30000, "3.0.0"}, Case{10101, "1.1.1"}, Case{999999, "99.99.99"},
                          Case{0, "0.0.0"}, Case{1234567, "123.45.67"}}) {
        char out[16];
        EXPECT_STREQ(UTIL_FormatVersion(out, c.version), c.text);
    }
}

}  // namespace
