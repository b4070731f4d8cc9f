// Texts of value objects that need no program: character texts, bit-field
// input, type texts with bit ranges, location texts of constants.
#include <gtest/gtest.h>

#include <QString>

#include "symbol.h"

namespace {

// Builds a location with one piece that holds the value itself instead of an address; l{} leaves
// every other field zero.
ELF_SYM_LOC ValuePiece(uint64_t v) {
    ELF_SYM_LOC l{};
    l.count = 1;
    l.pieces[0].kind = ELF_LOC_VALUE;
    l.pieces[0].value = v;
    return l;
}

TEST(SymbolText, CharacterTextEscapesAndMarksUnterminatedStrings) {
    // Lengths are given explicitly because QByteArray would otherwise stop at the first NUL. "abc"
    // is built without one, so its array holds no terminator. In the second case the text ends at
    // the NUL and the "zz" behind it is dropped.
    const struct {
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {QByteArray("Hi\n\310\0", 5), "Hi\\n\\310"},
        {QByteArray("a\tb\r\0zz", 7), "a\tb\\r"},
        {QByteArray("\007x\0", 3), "\\007x"},
        {QByteArray("abc"), "abc..."},  // no end read: the string goes on
        {QByteArray("\177\0", 2), "\\177"},
        {QByteArray("\\\273\0", 3), "\\\\\\273"},  // a backslash before a byte shown by its code
    };
    CSymbol s;
    for (const auto& c : cases) {
        s.FormatCharText(c.bytes);
        EXPECT_EQ(s.text, QByteArray(c.text)) << c.text;
    }
    // The symbol still holds the last case's text here, so empty input has to clear it, not just
    // leave it alone.
    s.FormatCharText(QByteArray());
    EXPECT_TRUE(s.text.isEmpty());
}

TEST(SymbolText, BitFieldInputReplacesOnlyItsBits) {
    CSymbol f(QStringLiteral("f"), DataType(1, QStringLiteral("unsigned int"), 0), ValuePiece(0xFF));
    f.bitSize = 3;
    f.bitOffset = 4;
    f.symTag = 0x0d;
    f.CompareValue(QByteArray("\xFF\0\0\0", 4));
    // Starts as true so that the check below passes only if the call itself writes false.
    bool isText = true;
    // The field covers bits 4 to 6, mask 0x70. 0xFF without them is 0x8F, and 5 << 4 is 0x50,
    // which together give 0xDF.
    const QByteArray b = f.TextToValueBytes(QStringLiteral("5"), 10, &isText);
    EXPECT_FALSE(isText);
    ASSERT_GE(b.size(), 4);
    EXPECT_EQ(uint8_t(b[0]), 0xDF);
    EXPECT_EQ(f.GetTypeTextWithBits(ELF_SRC_LANG_CPP), QStringLiteral("unsigned int[6:4]"));
    // Hexadecimal of a 3-bit field: one digit.
    EXPECT_EQ(f.FormatValueText(16, true, false, false, false).toLower(), QStringLiteral("0x7"));
    // The symbol's own value is still (0xFF >> 4) & 7 = 7: converting the input "5" did not store
    // it.
    EXPECT_EQ(f.FormatValueText(10, false, false, false, false), QStringLiteral("7"));
}

TEST(SymbolText, NumbersCharactersAndMissingValues) {
    CSymbol c(QStringLiteral("c"), DataType(1, QStringLiteral("char"), 0), ValuePiece(65));
    c.CompareValue(QByteArray("A", 1));
    EXPECT_EQ(c.FormatValueText(10, false, true, false, false), QStringLiteral("65 ('A')"));
    SymbolTextPrefs prefs;
    prefs.charText = false;
    SYM_SetTextPrefs(prefs);
    EXPECT_EQ(c.FormatValueText(10, false, true, false, false), QStringLiteral("65"));
    // The preferences are shared by all symbols, so the defaults are put back for later tests. The
    // check before this is an EXPECT, which lets the reset run even when it fails.
    SYM_SetTextPrefs(SymbolTextPrefs{});
    EXPECT_EQ(c.GetLocationText(false, true), QStringLiteral("const"));

    // A value the target could not give has no text (never "0").
    ELF_SYM_LOC mem{};
    mem.count = 1;
    mem.pieces[0].kind = ELF_LOC_ADDRESS;
    mem.pieces[0].address = 0x20000000;
    // CompareValue is not called on this symbol, so it has a location but no value.
    CSymbol unread(QStringLiteral("x"), DataType(1, QStringLiteral("int"), 0), mem);
    EXPECT_FALSE(unread.HasValue());
    EXPECT_TRUE(unread.FormatValueText(10, false, false, false, false).isEmpty());
    EXPECT_TRUE(unread.GetPlainValueText(16).isEmpty());
    EXPECT_EQ(unread.GetLocationText(false, true).toLower(), QStringLiteral("0x20000000"));

    CSymbol neg(QStringLiteral("n"), DataType(1, QStringLiteral("short"), 0), ValuePiece(0xFFFE));
    // Low byte first, these are 0xFFFE: 65534 - 65536 = -2 as a signed short, while base 16 shows
    // the two-byte pattern without a sign.
    neg.CompareValue(QByteArray("\xFE\xFF", 2));
    EXPECT_EQ(neg.GetPlainValueText(10), QStringLiteral("-2"));
    EXPECT_EQ(neg.GetPlainValueText(16).toLower(), QStringLiteral("0xfffe"));

    CSymbol anon;
    EXPECT_EQ(anon.GetDisplayName(), QStringLiteral("<<anonymous>_0>"));
}

}  // namespace
