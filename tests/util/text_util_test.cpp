// Text utilities, address ranges, nice numbers and the string hash.

#include <gtest/gtest.h>

#include <random>

#include "addr_range.h"
#include "string_hash.h"
#include "text_util.h"

// Exercises the text helpers that quote, escape, decode, split and wrap, then the string hash, the
// address range lists and the rounding of numbers. Many tests run a table of inputs and expected
// results through one loop; others compare single calls with literals. Where a helper reports
// through pointers, the same variables serve several calls, so a check reads what the call just
// before it stored and the order of lines matters. The hash is also compared with a second
// implementation written here.
TEST(TextUtil, Quoting) {
    struct {
        const char* in;
        const char* quote;
        const char* ifBlanks;
        const char* escaped;
    } cases[] = {
        {"\"abc\"", "\"abc\"", "\"abc\"", "\"abc\""},
        {"\"abc", "\"abc\"", "\"abc", "\"\"\"abc\""},  // the doubled quote stays whole
        {"abc\"", "\"abc\"", "abc\"", "\"abc\"\"\""},
        {"C:\\Program Files\\x", "\"C:\\Program Files\\x\"", "\"C:\\Program Files\\x\"", "\"C:\\Program Files\\x\""},
        {"C:\\x", "\"C:\\x\"", "C:\\x", "\"C:\\x\""},
        {"12.5", "\"12.5\"", "12.5", "12.5"},
        {"say \"hi\" now", "\"say \"hi\" now\"", "\"say \"hi\" now\"", "\"say \"\"hi\"\" now\""},
        {"", "\"\"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UtilQuote(c.in), c.quote) << c.in;
        EXPECT_EQ(UtilQuoteIfBlanks(c.in), c.ifBlanks) << c.in;
        // Marks inside the text are doubled, and a lone leading one counts as content, so "abc
        // turns into three marks, abc and one mark. 12.5 and empty text stay bare.
        EXPECT_EQ(UtilQuoteEscaped(c.in), c.escaped) << c.in;
    }
    EXPECT_TRUE(UtilIsQuoted("\""));
    EXPECT_TRUE(UtilIsQuoted("\"a\""));
    EXPECT_FALSE(UtilIsQuoted("a\""));
    EXPECT_FALSE(UtilIsQuoted(""));
    EXPECT_EQ(UtilUnquote("\"a b\""), "a b");
    EXPECT_EQ(UtilParenthesize("x"), "(x)");
    EXPECT_EQ(UtilParenthesize(""), "");
}

TEST(TextUtil, EscapingRoundTrips) {
    const QString text = "say \"a\\b\" c\\d";
    const QString escaped = UtilEscapeQuotes(text);
    // The backslash between the two quote marks stays single while the one outside them is
    // doubled, so unescaping has to follow the same quoted stretches.
    EXPECT_EQ(escaped, "say \\\"a\\b\\\" c\\\\d");
    int pos = 0;
    QString err = "x";
    EXPECT_EQ(UtilUnescapeQuotes(escaped, &pos, &err), text);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(err, "");

    UtilUnescapeQuotes("abc\\", &pos, &err);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(err, "\\");
    UtilUnescapeQuotes("a\\nb\\q", &pos, &err);  // only the first error is kept
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(err, "\\n");

    // Random texts of quotes, backslashes and letters survive the round trip.
    std::mt19937 rng(7);
    const char alphabet[] = "\"\\ab ";
    for (int n = 0; n < 500; ++n) {
        QString t;
        for (int i = 0, len = static_cast<int>(rng() % 12); i < len; ++i) t += QLatin1Char(alphabet[rng() % 5]);
        int p = 0;
        EXPECT_EQ(UtilUnescapeQuotes(UtilEscapeQuotes(t), &p, nullptr), t) << t.toStdString();
        // With an odd number of marks the last one has no partner; then only the text must come
        // back, and the error position is left open.
        if (t.count(u'"') % 2 == 0) {
            EXPECT_EQ(p, -1) << t.toStdString();
        }
    }
}

TEST(TextUtil, Utf8Ring) {
    const char* first = UtilToUtf8("first");
    EXPECT_STREQ(first, "first");
    for (int i = 0; i < 15; ++i) UtilToUtf8(QString("other %1").arg(i));
    EXPECT_STREQ(first, "first");  // survives 15 further conversions
    // The sixteenth further conversion takes the slot back (reading `first` after
    // it would read freed memory).
    EXPECT_STREQ(UtilToUtf8(""), "");
    EXPECT_EQ(UtilToUtf8("", true), nullptr);
    EXPECT_STREQ(UtilToUtf8(QString::fromUtf8("\xC3\xA4")), "\xC3\xA4");
}

TEST(TextUtil, DecodingAndPrintable) {
    QString codec;
    EXPECT_EQ(UtilDecodeText("plain text", &codec), "plain text");
    // The length is given because the text contains zero bytes; without it the array would end
    // after the h. FF FE is the byte order mark of little-endian UTF-16.
    const QByteArray utf16 = QByteArray("\xFF\xFE" "h\0i\0", 6);
    EXPECT_EQ(UtilDecodeText(utf16, &codec), "hi");
    EXPECT_EQ(codec, "UTF-16LE");
    EXPECT_EQ(UtilDecodeText("caf\xE9", &codec), QString::fromUtf8("caf\xC3\xA9"));  // not UTF-8: Latin-1
    EXPECT_EQ(codec, "ISO-8859-1");
    EXPECT_EQ(UtilToPrintableText(QString::fromUtf8("a\tb\x01\xC3\xA4\r\n~")), QByteArray("a\tb\r\n~"));
    // Unlike UtilToPrintableText, this keeps letters beyond ASCII. Control characters go,
    // including 0x7F and U+0085, which is C2 85 in UTF-8, while tab and line ends stay.
    EXPECT_EQ(UtilWithoutControlChars(QString::fromUtf8("a\tb\x01\x1B\x7F\xC2\x85\xC3\xA4\xE2\x82\xAC\r\n~")),
              QString::fromUtf8("a\tb\xC3\xA4\xE2\x82\xAC\r\n~"));
}

TEST(TextUtil, WordsAndNames) {
    int start = 0, len = 0;
    const QString line = "x = my_var#2;";
    EXPECT_EQ(UtilGetWordAt(line, 7, &start, &len), "my_var#2");
    EXPECT_EQ(start, 4);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(UtilGetWordAt(line, 2, &start, &len), "");
    EXPECT_EQ(UtilGetWordAt(line, 99, &start, &len), "");
    EXPECT_EQ(start, 99);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(UtilGetWordAt(line, -1, &start, &len), "");

    const QString src = "#include <stdio.h>\n#include \"board/led.h\"\nint x;";
    EXPECT_EQ(UtilGetQuotedNameAt(src, 3, &start, &len), "stdio.h");
    EXPECT_EQ(start, 10);
    // Position 25 lies in the directive word of the second line, before the opening mark at 28:
    // being on the line is enough, the position need not be inside the name.
    EXPECT_EQ(UtilGetQuotedNameAt(src, 25, &start, &len), "board/led.h");
    EXPECT_EQ(UtilGetQuotedNameAt(src, 45, &start, &len), "");
    EXPECT_EQ(start, -1);
    EXPECT_EQ(UtilGetQuotedNameAt("", 0, &start, &len), "");
    EXPECT_EQ(UtilGetQuotedNameAt("\"open", 1, &start, &len), "");

    EXPECT_EQ(UtilFirstWord("  \tload  file"), "load");
    EXPECT_EQ(UtilFirstWord("   "), "");
}

TEST(TextUtil, TabsColumnsAndLines) {
    EXPECT_EQ(UtilExpandTabs("a\tb", 4, 0), "a   b");
    // The third argument is the column the text starts in: the letter a sits in column 2, so the
    // tab at 3 needs one blank to reach 4, not three.
    EXPECT_EQ(UtilExpandTabs("a\tb", 4, 2), "a b");
    EXPECT_EQ(UtilExpandTabs("a\tb", 0, 0), "ab");
    EXPECT_EQ(UtilExpandTabs("\t\tx", 8, 0), QString(16, ' ') + "x");
    EXPECT_EQ(UtilTextColumnWidth("\t\tx", 2, 8), 16);
    EXPECT_EQ(UtilTextColumnWidth("ab\tc", 10, 4), 5);
    EXPECT_EQ(UtilTextColumnWidth("a\tb", 3, 0), 2);

    EXPECT_EQ(UtilLineEndOffsets(""), QList<int>{});
    // The leading -1 acts as the end of a line before the first, so a line starts one past the
    // entry before its own end.
    EXPECT_EQ(UtilLineEndOffsets("ab\ncd\n"), (QList<int>{-1, 2, 5}));
    EXPECT_EQ(UtilLineEndOffsets("\n"), (QList<int>{-1}));  // at most one entry per character

    const QString mixed = "a\rb\nc\r\nd";
    EXPECT_EQ(UtilConvertLineEnds(mixed, 0), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(UtilConvertLineEnds(mixed, 1), "a\nb\nc\nd");
    EXPECT_EQ(UtilConvertLineEnds(mixed, 2), "a\nb\nc\nd");
    EXPECT_EQ(UtilConvertLineEnds(mixed, 3), mixed);
}

TEST(TextUtil, Wrapping) {
    EXPECT_EQ(UtilWrapText(""), QStringList{""});
    const QString word60(60, 'w');
    EXPECT_EQ(UtilWrapText(word60), QStringList{word60});
    // Runs of blanks shrink to one. The first line has 43 characters, and the next word with its
    // blank would make 47, past the limit of 46 checked below.
    const QStringList lines = UtilWrapText("  The quick brown   fox jumps over the lazy dog and keeps running far away ");
    EXPECT_EQ(lines, (QStringList{"The quick brown fox jumps over the lazy dog", "and keeps running far away"}));
    for (const QString& l : UtilWrapText(QString("lorem ipsum dolor sit amet ").repeated(10))) EXPECT_LE(l.size(), 46);
}

TEST(TextUtil, Lists) {
    EXPECT_EQ(UtilSplitArgs("  load \"my file.elf\"  -v "), (QStringList{"load", "\"my file.elf\"", "-v"}));
    QStringList l = {"beta", "Alpha", "BETA", "gamma"};
    // Sorting also drops entries that differ only in case: beta and BETA leave one, here the
    // later.
    UtilSortCaseInsensitive(l);
    EXPECT_EQ(l, (QStringList{"Alpha", "BETA", "gamma"}));
    QStringList m = {" keep ", "drop.o", "also keep", "x.tmp"};
    // With false the patterns are plain text: as a regular expression, ".o" would also match
    // inside "also keep" and remove it.
    UtilRemoveMatching(m, {".o", "tmp"}, false);
    EXPECT_EQ(m, (QStringList{" keep ", "also keep"}));
    QStringList r = {"a1", "b2", "c"};
    UtilRemoveMatching(r, {"^[ab]\\d$"}, true);
    EXPECT_EQ(r, QStringList{"c"});
    QStringList p = {"c"};
    UtilPrependList(p, {"a", "b"});
    EXPECT_EQ(p, (QStringList{"a", "b", "c"}));
    const auto& freq = UtilGetLetterFrequencies();
    EXPECT_EQ(freq.size(), 26);
    EXPECT_FLOAT_EQ(freq.value(u'e'), 12.702f);
    EXPECT_FLOAT_EQ(freq.value(u'z'), 0.074f);
}

namespace {

// djb2 written out independently: bytes sign-extended, 64-bit arithmetic cut to 32.
uint32_t ReferenceHash(const QByteArray& bytes) {
    uint64_t h = 5381;
    // A negative byte is added as a large unsigned number; the sum wraps, and the mask leaves the
    // same low 32 bits as a subtraction would.
    for (char c : bytes) h = (h * 33 + static_cast<int64_t>(static_cast<signed char>(c))) & 0xFFFFFFFFu;
    return static_cast<uint32_t>(h);
}

}  // namespace

TEST(StringHash, Djb2OverSignedUtf8Bytes) {
    EXPECT_EQ(UtilHashString(""), 5381u);
    EXPECT_EQ(UtilHashString("a"), 177670u);
    EXPECT_EQ(UtilHashUtf8(nullptr), 0u);
    const QString texts[] = {"main.c", "c:/work/src/main.c", QString::fromUtf8("/home/j\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC.c"),
                             QString::fromUtf8("\xF0\x9F\x98\x80"), QString(1000, 'x')};
    for (const QString& t : texts) EXPECT_EQ(UtilHashString(t), ReferenceHash(t.toUtf8())) << t.toStdString();
    // A byte of 0xFF counts as -1: ('a' * 33 - 1) from 5381.
    EXPECT_EQ(UtilHashUtf8("\xFF"), 5381u * 33u - 1u);
    EXPECT_EQ(UtilHashString(QString::fromUtf8("\xC3\xA4")), (5381u * 33u + static_cast<uint32_t>(-61)) * 33u + static_cast<uint32_t>(-92));
}

namespace {

// Builds the list from start and size pairs exactly as written, neither sorted nor merged, so a
// test can pass unordered or overlapping input.
QList<AddrRange> R(std::initializer_list<std::pair<uint64_t, uint64_t>> l) {
    QList<AddrRange> out;
    for (auto [s, n] : l) out.append(AddrRange{s, n});
    return out;
}

}  // namespace

TEST(AddrRanges, Coalesce) {
    struct {
        QList<AddrRange> in;
        // How wide a hole between two ranges may be and still be bridged: 0x110 to 0x120 is a hole
        // of 0x10, kept with 0 and closed with 512.
        uint64_t gap;
        QList<AddrRange> want;
    } cases[] = {
        {R({{0x100, 0x10}, {0x110, 0x10}}), 0, R({{0x100, 0x20}})},
        {R({{0x100, 0x10}, {0x120, 0x10}}), 0, R({{0x100, 0x10}, {0x120, 0x10}})},
        {R({{0x100, 0x10}, {0x120, 0x10}}), 512, R({{0x100, 0x30}})},
        {R({{0x100, 0x100}, {0x110, 0x10}}), 0, R({{0x100, 0x100}})},
        {R({{0x300, 0x10}, {0x100, 0x10}, {0x108, 0x20}}), 0, R({{0x100, 0x28}, {0x300, 0x10}})},
        {R({}), 0, R({})},
        {R({{0x50, 0}}), 0, R({{0x50, 0}})},
        {R({{0xFFFFFFFFFFFFFF00ULL, 0x80}, {0xFFFFFFFFFFFFFF40ULL, 0x100}}), 0,
         R({{0xFFFFFFFFFFFFFF00ULL, 0xFF}})},  // the end saturates at the top
    };
    for (auto& c : cases) {
        QList<AddrRange> l = c.in;
        CoalesceAddrRanges(l, c.gap);
        EXPECT_EQ(l, c.want);
    }
}

TEST(AddrRanges, Subtract) {
    struct {
        // What q covers is taken out of p, and overlapping ranges of p come back merged: 0x100 to
        // 0x200 and 0x180 to 0x280 become one of 0x180 bytes. An end past the top stops at the
        // highest address, which leaves 0x6FF rather than 0x700 in the last row.
        QList<AddrRange> p, q, want;
    } cases[] = {
        {R({{0x100, 0x100}}), R({{0x140, 0x40}}), R({{0x100, 0x40}, {0x180, 0x80}})},
        {R({{0x100, 0x100}, {0x180, 0x100}}), R({}), R({{0x100, 0x180}})},
        {R({}), R({{0x100, 0x10}}), R({})},
        {R({{0x100, 0x100}}), R({{0x100, 0x100}}), R({})},
        {R({{0x100, 0x100}}), R({{0x80, 0x200}}), R({})},
        {R({{0x100, 0x100}}), R({{0x100, 0x40}}), R({{0x140, 0xC0}})},
        {R({{0x100, 0x100}}), R({{0x200, 0x10}}), R({{0x100, 0x100}})},   // Q starting at P's end removes nothing
        {R({{0x100, 0x100}}), R({{0x80, 0x100}, {0x1C0, 0x10}}), R({{0x180, 0x40}, {0x1D0, 0x30}})},
        {R({{0xFFFFFFFFFFFFF000ULL, 0x2000}}), R({{0xFFFFFFFFFFFFF800ULL, 0x100}}),
         R({{0xFFFFFFFFFFFFF000ULL, 0x800}, {0xFFFFFFFFFFFFF900ULL, 0x6FF}})},  // reaching the top
    };
    for (const auto& c : cases) EXPECT_EQ(SubtractAddrRanges(c.p, c.q), c.want);
}

TEST(NiceNumbers, RoundingAndExponents) {
    // Nice numbers are 1, 2 or 5 times a power of ten; up picks the nearest one at or above x,
    // otherwise the one at or below, so 0.07 gives 0.1 or 0.05 and an exact 1000 stays.
    struct {
        bool up;
        double x, want;
    } cases[] = {{true, 3, 5},     {false, 3, 2},     {true, 7, 10},   {false, 7, 5},     {true, 0.3, 0.5},
                 {false, 0.3, 0.2}, {true, 1000, 1000}, {true, 1, 1},   {false, 1999, 1000}, {true, 0, 0},
                 {true, 0.07, 0.1}, {false, 0.07, 0.05}, {true, 15, 20}, {false, 15, 10}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(UtilRoundToNiceNumber(c.up, c.x), c.want) << c.up << " " << c.x;
    EXPECT_EQ(UtilDecimalExponent(0), 0);
    EXPECT_EQ(UtilDecimalExponent(9), 0);
    EXPECT_EQ(UtilDecimalExponent(10), 1);
    // This value and the next straddle a power of ten. As a double, 999999999999999999 rounds to
    // 1e18, so an exponent taken through floating point would come out as 18 here.
    EXPECT_EQ(UtilDecimalExponent(999999999999999999ULL), 17);
    EXPECT_EQ(UtilDecimalExponent(1000000000000000000ULL), 18);
    EXPECT_EQ(UtilDecimalExponent(10000000000000000000ULL), 19);
    EXPECT_EQ(UtilDecimalExponent(~0ULL), 19);
}
