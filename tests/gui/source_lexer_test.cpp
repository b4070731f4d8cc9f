// The line tokenizers behind syntax-coloured cells: C/C++ keywords, directives,
// include paths, strings, character literals and comments carried over lines,
// comments-only files, and disassembly text; gaps filled to cover the line.
#include <gtest/gtest.h>

#include "source_lexer.h"

namespace {

/// "kind:text" for each token, the way a reader checks a colouring.
QStringList Describe(const QString& line, const QList<TokenSpan>& spans, const QList<int>& kinds) {
    QStringList out;
    for (qsizetype i = 0; i < spans.size(); ++i)
        out << QString::number(kinds[i]) + u':' + line.mid(spans[i].start, spans[i].length);
    return out;
}

struct CLineCase {
    int language;
    const char* line;
    int stateIn;
    QStringList tokens;
    int stateOut;
};

TEST(SourceLexer, CLineTokensAndCarriedState) {
    const QList<CLineCase> cases = {
        {2, "static int x = 1;", 0, {"3:static", "3:int", "5:x"}, 0},
        // A word after "=" follows no delimiter: plain text, numbers too.
        {2, "y=sizeof(a);", 0, {"5:y", "5:a"}, 0},
        {2, "return sizeof (a);", 0, {"3:return", "3:sizeof", "5:a"}, 0},
        // Language 3 has no keywords and ";" starts a comment.
        {3, "int x ; note", 0, {"5:int", "5:x", "1:; note"}, 0},
        {1, "#include<stdio.h>", 0, {"4:#include", "2:<stdio.h>"}, 0},
        // With a blank between, the angle bracket is no include path.
        {1, "#include <stdio.h>", 0, {"4:#include", "5:stdio"}, 0},
        {1, "#pragmatic", 0, {}, 0},
        {1, "s = \"a\\\"b\" + 'c';", 0, {"5:s", "2:\"a\\\"b\"", "2:'c'"}, 0},
        // The apostrophe inside a digit group starts no literal.
        {2, "n = 1'000;", 0, {"5:n"}, 0},
        {1, "a /* open", 0, {"5:a", "1:/* open"}, LEX_BLOCK_COMMENT},
        {1, "still */ int b", LEX_BLOCK_COMMENT, {"1:still */", "3:int"}, 0},
        // The star of the opener does not close the comment.
        {1, "/*/ x", 0, {"1:/*/ x"}, LEX_BLOCK_COMMENT},
        {1, "x // int y", 0, {"5:x", "1:// int y"}, 0},
        {1, "p = \"unterminated", 0, {"5:p", "2:\"unterminated"}, LEX_STRING},
        {1, "", LEX_BLOCK_COMMENT, {}, LEX_BLOCK_COMMENT},
    };
    for (const CLineCase& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        QList<TokenSpan> spans;
        QList<int> kinds;
        int state = c.stateIn;
        TokenizeCLine(c.language, line, spans, kinds, state);
        EXPECT_EQ(Describe(line, spans, kinds), c.tokens) << c.line;
        EXPECT_EQ(state, c.stateOut) << c.line;
    }
}

TEST(SourceLexer, CommentsOnlyAndDisassemblyText) {
    QList<TokenSpan> spans;
    QList<int> kinds;
    int state = 0;
    const QString text = QStringLiteral("x = \"// no string rule\" /* b");
    TokenizeCommentsOnly(text, spans, kinds, state);
    EXPECT_EQ(Describe(text, spans, kinds), (QStringList{"1:// no string rule\" /* b"}));
    EXPECT_EQ(state, 0) << "a line comment ends with its line";
    const QString block = QStringLiteral("/* a */ b /* c");
    TokenizeCommentsOnly(block, spans, kinds, state);
    EXPECT_EQ(Describe(block, spans, kinds), (QStringList{"1:/* a */", "1:/* c"}));
    EXPECT_EQ(state, LEX_CO_BLOCK_COMMENT);

    SourceLexer::MnemonicColumn = 0;
    SourceLexer::MnemonicWidth = 8;
    const QString insn = QStringLiteral("ldr     r0, [pc, #0x1C] <main+0x10>");
    state = 0;
    TokenizeSourceLine(insn, spans, kinds, state);
    // Without a register window operands are labels; the mnemonic is what starts in its field.
    EXPECT_EQ(Describe(insn, spans, kinds),
              (QStringList{"6:ldr", "7:r0", "7:pc", "8:#0x1C", "7:<main+0x10>"}));
    EXPECT_EQ(state, 0);
}

TEST(SourceLexer, SyncFillsEveryGapAndTheEnds) {
    QList<TokenSpan> spans = {{2, 3}, {7, 1}};
    QList<int> kinds = {TOKEN_KEYWORD, TOKEN_STRING};
    SyncSourceLineStates(spans, kinds, 10);
    EXPECT_EQ(spans, (QList<TokenSpan>{{0, 2}, {2, 3}, {5, 2}, {7, 1}, {8, 2}}));
    EXPECT_EQ(kinds, (QList<int>{0, TOKEN_KEYWORD, 0, TOKEN_STRING, 0}));
    spans.clear();
    kinds.clear();
    SyncSourceLineStates(spans, kinds, 0);
    EXPECT_EQ(spans, (QList<TokenSpan>{{0, 0}}));
    // Every syntax kind of a cell yields spans that tile the text exactly.
    const QString cell = QStringLiteral("if (p->q) { /* x */ return \"s\"; }");
    for (int syntax = 0; syntax <= 6; ++syntax) {
        SourceLexer::TokenizeBySyntax(syntax, cell, spans, kinds);
        int at = 0;
        for (const TokenSpan& s : spans) {
            EXPECT_EQ(s.start, at) << syntax;
            at = s.start + s.length;
        }
        EXPECT_EQ(at, cell.size()) << syntax;
    }
}

TEST(SourceLexer, TokenColoursFollowThePreferenceColours) {
    EXPECT_EQ(GetTokenColor(TOKEN_KEYWORD).rgb(), 0xFF0000FAu);
    EXPECT_EQ(GetTokenColor(TOKEN_COMMENT).rgb(), 0xFF008000u);
    EXPECT_EQ(GetTokenColor(TOKEN_STRING).rgb(), 0xFFB22222u);
    EXPECT_EQ(GetTokenColor(TOKEN_MNEMONIC).rgb(), 0xFF8B008Bu);
    EXPECT_EQ(GetTokenColor(TOKEN_IDENTIFIER), GetTokenColor(TOKEN_TEXT));
}

}  // namespace

namespace {

// The expression under a position: up to the member operator or subscript
// after it, or to the closing bracket from inside one. A member operator is
// never left standing without its member.
TEST(SourceLexer, ExpressionAtAPosition) {
    struct Case {
        const char* text;
        const char* at;  // the position is the first character of this text
        const char* want;
    } cases[] = {
        {"x = pA->b.c[i];", "pA", "pA"},
        {"x = pA->b.c[i];", "b.c", "pA->b"},
        {"x = pA->b.c[i];", "c[", "pA->b.c"},
        {"x = pA->b.c[i];", "i]", "pA->b.c[i]"},
        {"y = a[i]->b;", "b;", "a[i]->b"},
        {"y = a[i]->b;", "a[", "a"},
        {"y = a[i]->b;", "i]", "a[i]"},
        {"p->q.r[j].s + 1", "s +", "p->q.r[j].s"},
        {"p->q.r[j].s + 1", "q.", "p->q"},
        {"p->q.r[j].s + 1", "j]", "p->q.r[j]"},
        {"return ns::x;", "x;", "ns::x"},
        {"return ns::x;", "ns", "ns"},
        {"f(a, b)", "b)", "b"},
        {"  (1 + 2)", "+", ""},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const int pos = int(text.indexOf(QLatin1String(c.at)));
        ASSERT_GE(pos, 0) << c.text;
        int start = -1, length = -1;
        GetExpressionAt(text, pos, &start, &length);
        EXPECT_EQ(text.mid(start, length).toStdString(), std::string(c.want)) << c.text << " at " << c.at;
    }
    int start = -1, length = -1;
    GetExpressionAt(QString(), 3, &start, &length);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 0);
}

TEST(SourceLexer, WordsAndOpenBrackets) {
    struct Case {
        const char* text;
        int pos, start, length;
    } words[] = {{"a.b.c", 4, 0, 5}, {"a.b.c", 0, 0, 1}, {"ns::x = 1", 4, 0, 5}, {"abc", 9, 9, 0}, {"x+yz", 2, 2, 2}};
    for (const Case& c : words) {
        int start = -1, length = -1;
        GetWordAt(QString::fromLatin1(c.text), c.pos, &start, &length);
        EXPECT_EQ(start, c.start) << c.text << " " << c.pos;
        EXPECT_EQ(length, c.length) << c.text << " " << c.pos;
    }
    EXPECT_TRUE(IsInsideOpenBracket(QStringLiteral("a[i"), 3));
    EXPECT_FALSE(IsInsideOpenBracket(QStringLiteral("a[i]"), 4));
    EXPECT_FALSE(IsInsideOpenBracket(QStringLiteral("a [i"), 1));
}

}  // namespace
