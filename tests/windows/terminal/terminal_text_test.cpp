// The terminal's text: open lines continued, carriage returns, the data limit,
// tabs and control characters, explicit colours for one piece, sequences split
// across pieces, the reset separator and the CSV export.
#include <gtest/gtest.h>

#include "terminal_text.h"

namespace {

QStringList Lines(const CTerminalText& t) {
    QStringList lines;
    for (const CFormattedTextLine* line : t.Store().lines) lines << line->Text();
    return lines;
}

TEST(TerminalText, OpenLineIsContinued) {
    CTerminalText t;
    const TerminalTextOptions o;
    t.AddText("abc", {}, {}, o);
    EXPECT_EQ(Lines(t), QStringList{"abc"});
    t.AddText("def\n", {}, {}, o);
    EXPECT_EQ(Lines(t), QStringList{"abcdef"});
    EXPECT_EQ(t.CharCount(), 6u);
    EXPECT_FALSE(t.HasOpenLine());
}

TEST(TerminalText, LineEnds) {
    const struct {
        std::vector<const char*> pieces;
        QStringList lines;
    } cases[] = {
        {{"one\r\ntwo\r\n"}, {"one", "two"}},
        {{"open", "\n"}, {"open"}},
        {{"\n\n"}, {"", ""}},
        {{"a\rb\n"}, {"ab"}},
        {{"x\ny"}, {"x", "y"}},
    };
    for (const auto& c : cases) {
        CTerminalText t;
        for (const char* piece : c.pieces) t.AddText(QString::fromLatin1(piece), {}, {}, TerminalTextOptions());
        EXPECT_EQ(Lines(t), c.lines) << c.pieces.front();
    }
}

TEST(TerminalText, DataLimit) {
    CTerminalText t;
    TerminalTextOptions o;
    o.dataLimitKb = 1;  // 1000 characters
    EXPECT_EQ(t.AddText(QString(999, 'a') + "\n", {}, {}, o), CTerminalText::AddResult::Stored);
    // The piece that passes the limit is still shown in full, once.
    EXPECT_EQ(t.AddText(QString(5, 'b') + "\n", {}, {}, o), CTerminalText::AddResult::LimitReached);
    EXPECT_EQ(t.AddText("c\n", {}, {}, o), CTerminalText::AddResult::Dropped);
    EXPECT_EQ(Lines(t).size(), 2);
    t.Clear();
    EXPECT_EQ(t.AddText("d\n", {}, {}, o), CTerminalText::AddResult::Stored);
    // Limit 0: only the first non-empty piece.
    CTerminalText zero;
    o.dataLimitKb = 0;
    EXPECT_EQ(zero.AddText("first\n", {}, {}, o), CTerminalText::AddResult::LimitReached);
    EXPECT_EQ(zero.AddText("second\n", {}, {}, o), CTerminalText::AddResult::Dropped);
    // A large limit is computed in 64 bits: 5,000,000 KB does not wrap to a small number.
    CTerminalText big;
    o.dataLimitKb = 5000000;
    EXPECT_EQ(big.AddText(QString(10000, 'x') + "\n", {}, {}, o), CTerminalText::AddResult::Stored);
}

TEST(TerminalText, TabsAndControlCharacters) {
    const struct {
        const char16_t* text;
        bool suppress;
        const char16_t* shown;
    } cases[] = {
        {u"ab\tc", true, u"ab      c"},
        {u"abcdefgh\tc", true, u"abcdefgh        c"},
        {u"x\ay", false, u"x\\007y"},
        {u"x\ay", true, u"xy"},
        {u"\u0416!", false, u"\\000!"},
        {u"\u00e4\x7f", false, u"\\344\\177"},
        {u"\u0416!", true, u"!"},
        {u"\x01\t|", false, u"\\001    |"},  // tab stops counted after the escape
    };
    for (const auto& c : cases) {
        CFormattedTextLine line(QString::fromUtf16(c.text), {TextSpan{0, int(QString::fromUtf16(c.text).size()), Qt::red, {}}});
        CTerminalText::ProcessControlChars(line, 8, c.suppress);
        EXPECT_EQ(line.Text(), QString::fromUtf16(c.shown)) << QString::fromUtf16(c.text).toStdString();
        ASSERT_EQ(line.Spans().size(), 1);
        EXPECT_EQ(line.Spans()[0].length, line.Text().size());  // the run shrinks or grows with the text
    }
}

TEST(TerminalText, ExplicitColoursApplyToOnePiece) {
    CTerminalText t;
    const TerminalTextOptions o;
    t.AddText("\x1b[32mgreen\n", {}, {}, o);
    t.AddText("red\n", Qt::red, {}, o);
    t.AddText("plain\n", {}, {}, o);
    const auto& lines = t.Store().lines;
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1]->Spans().last().foreground, QColor(Qt::red));
    EXPECT_FALSE(lines[2]->Spans().last().foreground.isValid());  // not green again
}

TEST(TerminalText, SequenceSplitAcrossPiecesAndOpenLineColours) {
    CTerminalText t;
    const TerminalTextOptions o;
    t.AddText("ab\x1b[3", {}, {}, o);
    t.AddText("1mcd\n", {}, {}, o);
    ASSERT_EQ(t.Store().Count(), 1);
    const CFormattedTextLine* line = t.Store().lines[0];
    EXPECT_EQ(line->Text(), QStringLiteral("abcd"));
    EXPECT_FALSE(line->Spans().first().foreground.isValid());  // "ab" keeps the colour it had
    EXPECT_EQ(line->Spans().last().foreground, QColor(128, 0, 0));
    // An open line's own later sequence does not recolour its start when it is parsed again.
    CTerminalText u;
    u.AddText("x\x1b[31m", {}, {}, o);
    u.AddText("y", {}, {}, o);
    u.AddText("\n", {}, {}, o);
    const CFormattedTextLine* again = u.Store().lines[0];
    EXPECT_EQ(again->Text(), QStringLiteral("xy"));
    EXPECT_FALSE(again->Spans().first().foreground.isValid()) << "x turned red on the re-parse";
}

// The colour of each character of a line, from its spans.
QList<QColor> CharColours(const CFormattedTextLine& line) {
    QList<QColor> colours(line.Text().size());
    for (const TextSpan& span : line.Spans())
        for (int i = span.start; i < span.start + span.length && i < colours.size(); ++i) colours[i] = span.foreground;
    return colours;
}

TEST(TerminalText, APieceAtATimeShowsWhatOnePieceShows) {
    // Tabs after colour changes, control characters, sequences cut anywhere:
    // fed one character at a time the line reads and colours as fed at once.
    const QString line = QStringLiteral("a\tb\x1b[31mred\tx\x01y\x1b[1;32mgreen\x1b[0m\tend");
    const TerminalTextOptions o;
    CTerminalText whole;
    whole.AddText(line + "\n", {}, {}, o);
    CTerminalText pieces;
    for (const QChar c : line) pieces.AddText(QString(c), {}, {}, o);
    EXPECT_TRUE(pieces.HasOpenLine());
    pieces.AddText("\n", {}, {}, o);
    ASSERT_EQ(whole.Store().Count(), 1);
    ASSERT_EQ(pieces.Store().Count(), 1);
    EXPECT_EQ(pieces.Store().lines[0]->Text(), whole.Store().lines[0]->Text());
    EXPECT_EQ(CharColours(*pieces.Store().lines[0]), CharColours(*whole.Store().lines[0]));
    EXPECT_EQ(pieces.CharCount(), whole.CharCount());
    // An escape sequence that never finishes is shown as text at the line end.
    CTerminalText cut;
    cut.AddText("ab\x1b[12", {}, {}, o);
    EXPECT_EQ(Lines(cut), QStringList{"ab"});
    cut.AddText("\n", {}, {}, o);
    EXPECT_EQ(Lines(cut), QStringList{"ab[12"});
}

TEST(TerminalText, SeparatorAndExport) {
    EXPECT_EQ(CTerminalText::ResetSeparator(),
              QStringLiteral("- - - - - - - - - - - - - - - - - TARGET RESET - - - - - - - - - - - - - - - - -"));
    CTerminalText t;
    EXPECT_EQ(t.ExportCsv(), QStringLiteral("LineNo,Text"));
    t.AddText("Success\nsay \"hi\", ok\n42\n", {}, {}, TerminalTextOptions());
    EXPECT_EQ(t.ExportCsv(), QStringLiteral("LineNo,Text\n1,\"Success\"\n2,\"say \"\"hi\"\", ok\"\n3,42"));
}

}  // namespace
