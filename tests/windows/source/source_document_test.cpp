// The source editor's document without widgets: view lines split from a text
// (final line feed, carriage returns kept), languages by extension, lexer start
// states, columns with tabs, expansion rows with their block indices, and the
// incremental update of an edit checked against building the whole text anew.

#include <gtest/gtest.h>

#include <random>

#include "source_document.h"
#include "source_lexer.h"

namespace {

// Collects the text of each view line in view order. Expansion rows take view lines too, so the
// result equals the source lines only while nothing is expanded.
QStringList Lines(const CSourceDocument& doc) {
    QStringList lines;
    for (int i = 0; i < doc.ViewLineCount(); ++i) lines << doc.LineText(i).toString();
    return lines;
}

// A line feed always starts another line, so "a\nb\n" gives three lines, the last one empty, and
// "\n" gives two. The empty text is the exception: it has no line at all, not one empty line.
TEST(SourceDocument, SplitsViewLinesAtLineFeeds) {
    const struct {
        const char* text;
        QStringList lines;
        int count;
    } cases[] = {
        {"a\nb", {"a", "b"}, 2},
        {"a\nb\n", {"a", "b", ""}, 3},
        {"abc", {"abc"}, 1},
        {"", {}, 0},
        {"\n", {"", ""}, 2},
        {"x\r\ny\r\n", {"x\r", "y\r", ""}, 3},
        {"one\r\ntwo", {"one\r", "two"}, 2},
    };
    for (const auto& c : cases) {
        CSourceDocument doc;
        doc.SetText(QString::fromUtf8(c.text), QStringLiteral("c"));
        EXPECT_EQ(Lines(doc), c.lines) << c.text;
        EXPECT_EQ(doc.DocLineCount(), c.count) << c.text;
        // With nothing expanded, view line i is document line i + 1: view indices count from 0,
        // line numbers from 1.
        for (int i = 0; i < doc.ViewLineCount(); ++i) {
            EXPECT_EQ(doc.Line(i).lineNumber, i + 1);
            EXPECT_TRUE(doc.Line(i).isSource);
        }
    }
    CSourceDocument doc;
    doc.SetText(QStringLiteral("a\nb"), QStringLiteral("c"));
    for (int index : {-1, 2, 100}) {
        EXPECT_EQ(doc.Line(index).textStart, -1) << index;
        EXPECT_TRUE(doc.LineText(index).isEmpty()) << index;
    }
}

// Upper and lower case of the extension make no difference, and an unknown or empty extension
// gives language 0.
TEST(SourceDocument, LanguageOfExtension) {
    const struct {
        const char* extension;
        int language;
    } cases[] = {{"c", 1}, {"C", 1}, {"h", 1}, {"hdebug", 1}, {"cpp", 2}, {"HPP", 2}, {"s", 3},
                 {"asm", 3}, {"js", 3}, {"rs", 5}, {"txt", 0}, {"", 0}};
    for (const auto& c : cases) {
        CSourceDocument doc;
        doc.SetText(QStringLiteral("int x;"), QString::fromUtf8(c.extension));
        EXPECT_EQ(doc.Language(), c.language) << c.extension;
    }
}

TEST(SourceDocument, LexerStartStatesPerLine) {
    const struct {
        const char* text;
        int language;
        QList<int> states;
    } cases[] = {
        {"/* a\nb */\nc", 1, {0, 1, 0}},
        {"\"abc\nd\"\ne", 1, {0, 5, 0}},
        {"// x /*\ny", 1, {0, 0}},
        {"'\nx", 1, {0, 6}},
        {"a = b'\nc", 1, {0, 0}},  // a quote after an identifier opens nothing
        {"\"\\\"\nx\"\ny", 1, {0, 5, 0}},  // an escaped quote keeps the string open
        {"/* x\ny */ /*\nz", 5, {0, 13, 13}},
        {"// /*\nq", 5, {0, 0}},
    };
    for (const auto& c : cases) {
        QList<int> states;
        // The states are computed twice, by the free function over the whole text and by the
        // document for its own lines, and both must match the table.
        GetLineStartStates(c.language, QString::fromUtf8(c.text), states);
        EXPECT_EQ(states, c.states) << c.text;
        CSourceDocument doc;
        // The document picks its language from an extension, so the table's number is turned back
        // into one: "rs" for 5, "c" for the rest. A row for a further language needs its own
        // extension here.
        doc.SetText(QString::fromUtf8(c.text), c.language == 5 ? QStringLiteral("rs") : QStringLiteral("c"));
        for (int i = 0; i < doc.ViewLineCount(); ++i) EXPECT_EQ(doc.Line(i).lexState, c.states.value(i)) << c.text << i;
    }
}

TEST(SourceDocument, ColumnsWithTabs) {
    CSourceDocument doc;
    doc.SetText(QStringLiteral("\tx\nab\tc\n\t\t"), QStringLiteral("c"));
    doc.SetTabWidth(4);
    const struct {
        int line, column, charIndex;
    } toChar[] = {{0, 0, 0}, {0, 1, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 2}, {0, 40, 2},
                  {1, 2, 2}, {1, 3, 3}, {1, 4, 3}, {1, 5, 4}, {2, 4, 1}, {2, 5, 2}};
    for (const auto& c : toChar)
        EXPECT_EQ(doc.CharIndexOfColumn(c.line, c.column), c.charIndex) << c.line << "," << c.column;
    EXPECT_EQ(doc.ColumnOfCharIndex(0, 1), 4);
    EXPECT_EQ(doc.ColumnOfCharIndex(1, 3), 4);
    EXPECT_EQ(doc.LineWidth(1), 5);
    EXPECT_EQ(doc.ViewLineText(0), QStringLiteral("    x"));
    // The widest line is the last: two tabs of 4 columns each.
    EXPECT_EQ(doc.MaxLineWidth(), 8);
    doc.SetTabWidth(0);  // tabs take no room
    EXPECT_EQ(doc.LineWidth(0), 1);
    EXPECT_EQ(doc.MaxLineWidth(), 3);
}

TEST(SourceDocument, ExpansionRowsAndBlockIndices) {
    CSourceDocument doc;
    doc.SetText(QStringLiteral("l1\nl2\nline three\nl4\nl5"), QStringLiteral("c"));
    doc.InsertExpansion(2, {0x100, 0x102, 0x200}, {"a", "bb", "ccc"}, 4);
    ASSERT_EQ(doc.ViewLineCount(), 8);
    const int blocks[] = {0, 0, 1};
    for (int k = 0; k < 3; ++k) {
        const SRC_VIEW_LINE& row = doc.Line(3 + k);
        EXPECT_FALSE(row.isSource);
        EXPECT_EQ(row.blockIndex, blocks[k]) << k;
        // Rows carry the 1-based number of their source line, 3, while OwningSourceLine returns
        // its 0-based view index, 2.
        EXPECT_EQ(row.lineNumber, 3);
        EXPECT_EQ(row.ownerDistance, k + 1);
        EXPECT_EQ(doc.OwningSourceLine(3 + k), 2);
    }
    EXPECT_EQ(doc.Line(2).expansionCount, 3);
    EXPECT_EQ(doc.Line(2).lastAddress, 0x200u);
    EXPECT_EQ(doc.ViewLineOfDocLine(3), 2);
    EXPECT_EQ(doc.ViewLineOfDocLine(4), 6);
    EXPECT_EQ(doc.ViewLineOfDocLine(5), 7);
    // A document line past the end gives the view line count.
    EXPECT_EQ(doc.ViewLineOfDocLine(9), 8);
    doc.SetIndentExpansions(true);
    EXPECT_EQ(doc.ExpansionIndent(3), 5);  // min(length of "line three" - 1, 5)
    EXPECT_EQ(doc.ViewLineText(5), QStringLiteral("     ccc"));
    // The indented "ccc" is 8 columns wide, so "line three" with 10 stays the widest.
    EXPECT_EQ(doc.MaxLineWidth(), 10);
    doc.RemoveExpansion(2);
    EXPECT_EQ(doc.ViewLineCount(), 5);
    EXPECT_EQ(doc.ViewLineOfDocLine(4), 3);
    EXPECT_EQ(doc.ExpandedCount(), 0);
}

// Every field an edit must keep right, compared with the document built anew.
void ExpectSameAsFresh(CSourceDocument& doc, const std::string& step) {
    // The fresh document is always C and has no expansions, so `doc` must be the same for the
    // comparison to hold. The tab width is copied because the maximum width depends on it.
    CSourceDocument fresh;
    fresh.SetText(doc.Text(), QStringLiteral("c"));
    fresh.SetTabWidth(doc.TabWidth());
    ASSERT_EQ(doc.ViewLineCount(), fresh.ViewLineCount()) << step;
    ASSERT_EQ(doc.DocLineCount(), fresh.DocLineCount()) << step;
    for (int i = 0; i < fresh.ViewLineCount(); ++i) {
        const SRC_VIEW_LINE& a = doc.Line(i);
        const SRC_VIEW_LINE& b = fresh.Line(i);
        ASSERT_EQ(a.textStart, b.textStart) << step << " line " << i;
        ASSERT_EQ(a.textLength, b.textLength) << step << " line " << i;
        ASSERT_EQ(a.lineNumber, b.lineNumber) << step << " line " << i;
        ASSERT_EQ(a.lexState, b.lexState) << step << " line " << i;
        ASSERT_EQ(a.asciiOnly, b.asciiOnly) << step << " line " << i;
    }
    ASSERT_EQ(doc.MaxLineWidth(), fresh.MaxLineWidth()) << step;
}

TEST(SourceDocument, EditsUpdateOnlyTheTouchedLinesAsTheWholeTextWould) {
    const QString pieces[] = {"\n", "/*", "*/", "\"", "'", "x", "\t", "// c", "\r\n", "\u00e9", "long line of text ", ""};
    // The fixed seed repeats the same edits on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(4711);
    CSourceDocument doc;
    doc.SetTabWidth(4);
    doc.SetText(QStringLiteral("int a; /* open\nstill */ int b;\nchar* s = \"x\";\n\tint c;\r\n"), QStringLiteral("c"));
    doc.MaxLineWidth();  // the width histogram is followed from here on
    for (int step = 0; step < 600; ++step) {
        const int size = int(doc.Text().size());
        // The position may equal the size, which appends. The removal takes up to 3 characters,
        // cut to what is left after the position.
        const int pos = size ? int(rng() % uint32_t(size + 1)) : 0;
        const int removed = std::min(int(rng() % 4), size - pos);
        QString added;
        for (int k = int(rng() % 3); k > 0; --k) added += pieces[rng() % std::size(pieces)];
        // The expected text must be built before ReplaceText changes the document.
        QString expected = doc.Text();
        expected.replace(pos, removed, added);
        const int before = doc.DocLineCount();
        const int delta = doc.ReplaceText(pos, removed, added);
        ASSERT_EQ(doc.Text(), expected) << step;
        ASSERT_EQ(delta, doc.DocLineCount() - before) << step;
        ExpectSameAsFresh(doc, "step " + std::to_string(step));
    }
    // Everything removed: no view line, as for an empty text.
    doc.ReplaceText(0, int(doc.Text().size()), QString());
    EXPECT_EQ(doc.ViewLineCount(), 0);
    doc.ReplaceText(0, 0, QStringLiteral("a\nb"));
    ExpectSameAsFresh(doc, "after emptying");
}

TEST(SourceDocument, ClosingACommentRelexesTheLinesBelowIt) {
    CSourceDocument doc;
    QString text;
    for (int i = 0; i < 50; ++i) text += QStringLiteral("line %1\n").arg(i);
    doc.SetText(QStringLiteral("/* open\n") + text, QStringLiteral("c"));
    EXPECT_EQ(doc.Line(40).lexState, LEX_BLOCK_COMMENT);
    doc.ReplaceText(7, 0, QStringLiteral(" */"));
    EXPECT_EQ(doc.Line(40).lexState, LEX_NONE);
    ExpectSameAsFresh(doc, "closed");
}

}  // namespace
