// The user file's "GraphedExpression" lines: the documented forms byte for
// byte, and expressions with commas, quotes and "=" that come back unchanged.
#include <gtest/gtest.h>

#include "graphed_expression_lines.h"

namespace {

// Each case runs both ways: the entry is written out and compared with the exact text, then that
// same text is parsed and the fields are compared one by one. A change to a key's name, place or
// number format fails the first check even if reader and writer still agree.
TEST(GraphedExpressionLines, DocumentedFormsAreExact) {
    struct Case {
        GraphedExpressionEntry entry;
        const char* line;
    };
    GraphedExpressionEntry plain;
    plain.expression = QStringLiteral("NumPrimes");
    plain.colour = QColor(229, 106, 111);
    // The copies inherit the colour, so 229, 106, 111 comes out as e5, 6a, 6f in the three lines.
    GraphedExpressionEntry hidden = plain;
    hidden.expression = QStringLiteral("s.count");
    hidden.displayFormat = 16;
    hidden.yScale = 2.5;
    hidden.shown = false;
    GraphedExpressionEntry zoned = plain;
    zoned.memoryZone = QStringLiteral("AHB-AP");
    zoned.displayFormat = 2;
    // Fields left at their defaults are absent from the expected text: the plain entry yields just
    // the expression and its colour.
    const Case cases[] = {
        {plain, "GraphedExpression=\"NumPrimes\", Color=#e56a6f"},
        {hidden, "GraphedExpression=\"s.count\", DisplayFormat=DISPLAY_FORMAT_HEX, Color=#e56a6f, YScale=2.5, Show=0"},
        {zoned, "GraphedExpression=\"NumPrimes\", DisplayFormat=DISPLAY_FORMAT_BINARY, MemoryZone=\"AHB-AP\", Color=#e56a6f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildGraphedExpressionLine(c.entry), QString::fromLatin1(c.line));
        const QList<GraphedExpressionEntry> back = ParseGraphedExpressionLines({QString::fromLatin1(c.line)});
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(back[0].expression, c.entry.expression);
        EXPECT_EQ(back[0].displayFormat, c.entry.displayFormat);
        EXPECT_EQ(back[0].memoryZone, c.entry.memoryZone);
        EXPECT_EQ(back[0].colour, c.entry.colour);
        EXPECT_EQ(back[0].yScale, c.entry.yScale);
        EXPECT_EQ(back[0].shown, c.entry.shown);
    }
}

TEST(GraphedExpressionLines, AwkwardExpressionsRoundTrip) {
    // These texts contain the line's own syntax. In the fifth, ", w=2" looks like a further key
    // and value, so the reader has to find the expression's true end.
    const char* const texts[] = {"a[1], b", "f(\"x\")", "x == 3", "\"", "((s*)0x20000000)->v, w=2", "name with  two  blanks"};
    for (const char* text : texts) {
        GraphedExpressionEntry e;
        e.expression = QString::fromUtf8(text);
        // The scale is written after the expression, so a reader that ended the expression too
        // early or too late would also lose 0.25.
        e.yScale = 0.25;
        const QString line = BuildGraphedExpressionLine(e);
        const QList<GraphedExpressionEntry> back = ParseGraphedExpressionLines({line});
        ASSERT_EQ(back.size(), 1) << text;
        EXPECT_EQ(back[0].expression, e.expression) << line.toStdString();
        EXPECT_EQ(back[0].yScale, 0.25) << line.toStdString();
    }
}

TEST(GraphedExpressionLines, ReadingSkipsOtherLinesAndKeys) {
    // In turn: a different kind of line, an unknown key plus an empty field between two commas, a
    // key that merely begins like the right one, and a format given as a number.
    const QStringList lines{QStringLiteral("Window=\"Data Sampling\", VisibleTab=1"),
                            QStringLiteral("GraphedExpression=\"v\", Unknown=5, DisplayFormat=DISPLAY_FORMAT_DEFAULT,, Show=1"),
                            QStringLiteral("GraphedExpressionX=\"w\""),
                            QStringLiteral("GraphedExpression=\"u\", DisplayFormat=16")};
    const QList<GraphedExpressionEntry> entries = ParseGraphedExpressionLines(lines);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].expression, QStringLiteral("v"));
    EXPECT_EQ(entries[0].displayFormat, 0);
    EXPECT_TRUE(entries[0].shown);
    // The line for "v" names no colour, and the entry then reads as black.
    EXPECT_EQ(entries[0].colour, QColor(QStringLiteral("#000000")));
    EXPECT_EQ(entries[1].displayFormat, 16);
}

}  // namespace
