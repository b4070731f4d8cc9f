// The expression parser: tokens, casts, unary operators, file scopes and the
// postfix order, including the texts that must never parse as something else.
#include <gtest/gtest.h>

#include "expr_operator.h"
#include "expression.h"

namespace {

struct ParseCase {
    const char* text;
    int32_t status;
    const char* postfix;  // tokens joined by "|"
};

QString Joined(const QStringList& l) { return l.join('|'); }

TEST(ExpressionParse, PostfixOrderOfTypicalExpressions) {
    const ParseCase cases[] = {
        {"", 0, ""},
        {"a[i]", 0, "a|i|[]"},
        {"a[1", 0, "a|1|["},
        {"-x", 0, "x|'"},
        {"a - -b", 0, "a|b|'|-"},
        {"*p", 0, "p|`"},
        {"&s.m", 0, "s|m|.|@"},
        {"(unsigned char)x", 0, "unsigned char|x|$"},
        {"(unsigned int *)p", 0, "unsigned int *|p|$"},
        {"(int)-1", 0, "int|1|'|$"},    // a cast of a negated number
        {"(int)*p", 0, "int|p|`|$"},
        {"(n)*p", 0, "n|p|*"},          // no type in the parentheses: a product
        {"sizeof(x)", 0, "x|sizeof"},
        {"sizeof x", 0, "x|sizeof"},
        {"sizeof(char) - 2", 0, "char|sizeof|2|-"},  // the size of a type, not a cast of -2
        {"sizeof (int)*p", 0, "int|sizeof|p|*"},
        {"a<b", 0, "a|b|<"},
        {"main.c::x", 0, "main.c|x|::"},
        {"\"dir/f.c\"::x", 0, "\"dir/f.c\"|x|::"},
        {"x++", 0, "x|++"},
        {"++x", 0, "x|++"},
        {"~x", 0, "x|~"},
        {"Buf::~Buf", 0, "Buf|~Buf|::"},  // a destructor's name
        {"~ x", 0, "x|~"},
        {"~0", 0, "0|~"},
        {"a + b * c", 0, "a|b|c|*|+"},
        {"(a + b) * c", 0, "a|b|+|c|*"},
        {"a - b - c", 0, "a|b|-|c|-"},
        {"a || b && c", 0, "a|b|c|&&|||"},
        {"p->next->val", 0, "p|next|->|val|->"},
        {"x & 0xFF == 3", 0, "x|0xFF|3|==|&"},
        {"a << 2 | 1", 0, "a|2|<<|1||"},
        {"m[i][j]", 0, "m|i|[]|j|[]"},
        {"List<Item<int> >::count", 0, "List<Item<int> >|count|::"},
        {"10u + 0x1F + 3.5", 0, "10u|0x1F|+|3.5|+"},
        {"(a", -2, ""},
        {"a)", -2, ""},
    };
    for (const ParseCase& c : cases) {
        CExpression e(QString::fromUtf8(c.text));
        EXPECT_EQ(e.GetStatus(), c.status) << c.text;
        EXPECT_EQ(Joined(e.GetPostfixTokens()), QString::fromUtf8(c.postfix)) << c.text;
    }
}

// A breakpoint condition must mean what it says: comparisons stay comparisons
// even with blanks, and an assignment is refused instead of being read as its
// left side. A character no token starts with ends the expression (";"): the
// tokens before it are the expression; a text that begins with one is refused,
// and so is a "?" or ":" without an operand before it.
TEST(ExpressionParse, ComparisonsAndAssignmentsAreNeverMisread) {
    const ParseCase cases[] = {
        {"a < b && c > d", 0, "a|b|<|c|d|>|&&"},
        {"a<b && c>d", 0, "a|b|<|c|d|>|&&"},
        {"a<b>c", 0, "a|b|<|c|>"},
        {"x < 10 || y >= 3", 0, "x|10|<|y|3|>=|||"},
        {"a == 1", 0, "a|1|=="},
        {"a != 1", 0, "a|1|!="},
        {"a = 1", -2, ""},
        {"a == 1 ? b : c", 0, "a|1|==|b|c|:|?"},
        {"a ? b : c ? d : e", 0, "a|b|c|d|e|:|?|:|?"},
        {"a ? b ? c : d : e", 0, "a|b|c|d|:|?|e|:|?"},
        {"(a ? b : c) + 1", 0, "a|b|c|:|?|1|+"},
        {"a ? -b : c || d", 0, "a|b|'|c|d||||:|?"},
        {"a : b", -2, ""},
        {"aIsPrime[2] ? 10 : 20", 0, "aIsPrime|2|[]|10|20|:|?"},
        {"x; y", 0, "x"},
        {"? x", -2, ""},
        {"1abc", -2, ""},
        {"\"unterminated", -2, ""},
    };
    for (const ParseCase& c : cases) {
        CExpression e(QString::fromUtf8(c.text));
        EXPECT_EQ(e.GetStatus(), c.status) << c.text;
        EXPECT_EQ(Joined(e.GetPostfixTokens()), QString::fromUtf8(c.postfix)) << c.text;
        if (c.status != 0) {
            EXPECT_FALSE(e.GetErrorText().isEmpty()) << c.text;
        }
    }
    EXPECT_TRUE(CExpression("a = 1").GetErrorText().contains("assignment")) << "the message says why";
}

TEST(ExpressionParse, TokenizerForms) {
    struct Tok {
        const char* text;
        int32_t result;
        const char* token;
        int end;
    } cases[] = {
        {"  abc+1", 0, "abc", 5},        {"unsigned int)", 0, "unsigned int", 12},
        {"0x1F)", 0, "0x1F", 4},         {"1,5", 0, "1,5", 3},
        {"10UL", 0, "10UL", 4},          {"\"a\\\"b", 0, "\"a\\\"", 4},
        {"->x", 0, "->", 2},             {"sizeof", 0, "sizeof", 6},
        {"   ", -1, "", 3},              {"=", -2, "", 0},
        {"\tx", -2, "", 0},              {"?", 0, "?", 1},
        {"~x", 0, "~", 1},               {"Buf::~Buf", 0, "Buf", 3},
        {"sizeof x", 0, "sizeof", 6},
    };
    for (const Tok& c : cases) {
        int pos = 0;
        QString token;
        EXPECT_EQ(CExpression::NextToken(QString::fromUtf8(c.text), pos, token), c.result) << c.text;
        EXPECT_EQ(token, QString::fromUtf8(c.token)) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
}

TEST(ExpressionParse, OperatorLookupTakesTheFirstRow) {
    struct Row {
        const char* text;
        int32_t id;
        bool binary;
        bool ltr;
        int32_t precedence;
    } rows[] = {
        {"++", 1, false, true, 2},   {"--", 2, false, true, 2},    {"sizeof", 35, false, false, 4},
        {"::", 36, true, true, 1},   {"||", 19, true, true, 14},   {"`", 31, false, false, 4},
        {"$", 34, true, false, 3},    {"]", 29, false, false, 2},   {"=", 0, false, false, 0},
        {"", 0, false, false, 0},    {" +", 0, false, false, 0},   {"SIZEOF", 0, false, false, 0},
    };
    for (int pass = 0; pass < 2; ++pass) {  // the second pass is answered by the cache
        for (const Row& r : rows) {
            CExprOperator op{QString::fromUtf8(r.text)};
            EXPECT_EQ(op.id, r.id) << r.text;
            EXPECT_EQ(op.binary, r.binary) << r.text;
            EXPECT_EQ(op.leftToRight, r.ltr) << r.text;
            EXPECT_EQ(op.precedence, r.precedence) << r.text;
            EXPECT_EQ(op.text, r.id ? QString::fromUtf8(r.text) : QString()) << r.text;
        }
    }
}

QString Repeated(const char* piece, int n, const char* separator = "") {
    QStringList parts;
    for (int i = 0; i < n; ++i) parts << QString::fromLatin1(piece);
    return parts.join(QString::fromLatin1(separator));
}

// Texts from outside are bounded: at the limits they parse, one step beyond
// they are refused with the reason, however far beyond they go.
TEST(ExpressionParse, LengthAndNestingAreBounded) {
    const QString deep = QStringLiteral("expression nested too deeply (more than %1 levels)").arg(EXPR_MAX_NESTING);
    const QString longText = QStringLiteral("expression too long (more than %1 tokens)").arg(EXPR_MAX_TOKENS);
    const auto nested = [](int n, const char* open, const char* close) {
        return Repeated(open, n) + QLatin1Char('x') + Repeated(close, n);
    };
    const struct {
        const char* what;
        QString text;
        QString error;  // empty: parses
    } cases[] = {
        {"parentheses at the limit", nested(EXPR_MAX_NESTING, "(", ")"), {}},
        {"one more", nested(EXPR_MAX_NESTING + 1, "(", ")"), deep},
        {"20,000", nested(20000, "(", ")"), deep},
        {"brackets", QStringLiteral("a") + Repeated("[a", EXPR_MAX_NESTING + 1) + Repeated("]", EXPR_MAX_NESTING + 1), deep},
        {"unary minus", Repeated("- ", EXPR_MAX_NESTING + 1) + QStringLiteral("x"), deep},
        // Casts group right to left, as C's unary operators do: each waits for its operand.
        {"casts at the limit", Repeated("(int)", EXPR_MAX_NESTING) + QStringLiteral("x"), {}},
        {"one cast more", Repeated("(int)", EXPR_MAX_NESTING + 1) + QStringLiteral("x"), deep},
        {"a flat sum at the limit", QStringLiteral("-") + Repeated("1", EXPR_MAX_TOKENS / 2, "+"), {}},
        {"one token more", QStringLiteral("- -") + Repeated("1", EXPR_MAX_TOKENS / 2, "+"), longText},
        {"far more", Repeated("1", EXPR_MAX_TOKENS * 4, "+"), longText},
        {"long and deep", nested(EXPR_MAX_TOKENS, "(", ")"), deep},
    };
    for (const auto& c : cases) {
        CExpression e(c.text);
        EXPECT_EQ(e.GetStatus(), c.error.isEmpty() ? 0 : -2) << c.what;
        EXPECT_EQ(e.GetErrorText(), c.error) << c.what;
        EXPECT_EQ(e.GetPostfixTokens().isEmpty(), !c.error.isEmpty()) << c.what;
    }
}

// Whether "(" starts a cast is decided from the tokens up to the first ")"
// and the one after it: the same answers as the pattern over the whole rest.
TEST(ExpressionParse, CastsAreFoundWithoutReadingTheWholeRest) {
    const ParseCase cases[] = {
        {"(int)x + (a + b)", 0, "int|x|$|a|b|+|+"},
        {"(a + b) * (int)x", 0, "a|b|+|int|x|$|*"},
        {"(unsigned char [4])p", 0, "unsigned char [ 4 ]|p|$"},
        // Casts group right to left: the outer one casts the inner one's value.
        {"(int *)(char *)p", 0, "int *|char *|p|$|$"},
        {"(long)(int *)0x180000000", 0, "long|int *|0x180000000|$|$"},
        {"(int (*)(void))0", 0, "int (*)(void)|0|$"},
        {"sizeof(int **) - 1", 0, "int **|sizeof|1|-"},
        {"sizeof(char *[3])", 0, "char *[3]|sizeof"},
        {"(x)", 0, "x"},
        {"(x) + (y)", 0, "x|y|+"},
        {"(a)(b)", 0, "a|b|$"},
    };
    for (const ParseCase& c : cases) {
        CExpression e(QString::fromUtf8(c.text));
        EXPECT_EQ(e.GetStatus(), c.status) << c.text;
        EXPECT_EQ(Joined(e.GetPostfixTokens()), QString::fromUtf8(c.postfix)) << c.text;
    }
}

TEST(ExpressionParse, CopiesKeepTextTokensAndSerial) {
    CExpression a("x + 1");
    CExpression b("y");
    EXPECT_NE(a.GetSerial(), b.GetSerial());
    b = a;
    EXPECT_EQ(b.GetSerial(), a.GetSerial());
    EXPECT_EQ(b.GetText(), QStringLiteral("x + 1"));
    CExpression c(a);
    EXPECT_EQ(Joined(c.GetPostfixTokens()), QStringLiteral("x|1|+"));
    c = c;
    EXPECT_EQ(c.GetText(), QStringLiteral("x + 1"));
}

}  // namespace
