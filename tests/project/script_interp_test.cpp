// The project-script language run through the host: values, evaluation order,
// statements, error texts with their positions, limits and the heap.
#include <gtest/gtest.h>

#include <QString>
#include <QVariantList>

#include <chrono>
#include <string>
#include <thread>

#include "script_host.h"

namespace {

struct CallResult {
    int status;
    int64_t result;
};

// Loads a script whose function `F` is then called (with the given arguments).
CallResult LoadAndCall(const std::string& text, const QVariantList& args = {}) {
    if (LoadProjectScript(QString::fromStdString(text)) != 0) return {-100, 0};
    int64_t r = 0;
    const int status = CallScriptFunction(QStringLiteral("F"), 1000, args, &r);
    return {status, r};
}

int64_t Eval(const std::string& expression) {
    const CallResult r = LoadAndCall("U64 F(void) { return " + expression + "; }");
    EXPECT_EQ(r.status, 0) << expression << ": " << g_ScriptErrorText.toStdString();
    return r.result;
}

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { SetScriptLimits(ScriptLimits{}); }
    void TearDown() override { CloseProjectScript(); }
};

TEST_F(ScriptTest, ExpressionsEvaluateLeftToRightWithoutPrecedence) {
    struct Case {
        const char* expression;
        int64_t value;
    } cases[] = {
        {"1 + 2 * 3", 9},
        {"(1 + 2) * 3", 9},
        {"1 + (2 * 3)", 7},
        {"-5 / 2", -2},
        {"-8 >> 1", -4},
        {"1 << 65", 2},
        {"0x10", 16},
        {"0xfF", 255},
        {"18446744073709551615", -1},
        {"18446744073709551616", 0},
        {"!0", 1},
        {"!7", 0},
        {"~0", -1},
        {"-(-3)", 3},
        {"+4", 4},
        {"++4", 5},
        {"--4", 3},
        {"3 > 2", 1},
        {"-1 < 0", 1},
        {"2 >= 2", 1},
        {"2 <= 1", 0},
        {"1 == 1 || 0 == 2", 0},  // ((1 == 1) || 0) == 2
        // A wait written as in C, halted (1) and counter 5: ((1 != 1) && 5) < 600
        // is 1, so such a loop never ends; grouped it ends.
        {"1 != 1 && 5 < 600", 1},
        {"(1 != 1) && (5 < 600)", 0},
        {"5 && 0", 0},
        {"5 && 3", 1},
        {"6 & 3", 2},
        {"6 | 3", 7},
        {"6 ^ 3", 5},
        {"10 - 3 - 2", 5},
        {"7 != 7", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
}

TEST_F(ScriptTest, VariablesKeepTheirLowBytesAndReadZeroExtended) {
    struct Case {
        const char* body;
        int64_t value;
    } cases[] = {
        {"U8 x; x = -1; return x;", 255},
        {"int x; x = -1; return x;", 4294967295},
        {"int x; x = -1; return x < 0;", 0},
        {"U16 x; x = 0x12345; return x;", 0x2345},
        {"I64 x; x = -1; return x;", -1},
        {"U32 x; U32 y; x = 4; y = ++x; return y * 10 + x;", 54},
        {"U32 a[3]; a[0] = 1; a[2] = 5; return a[0] + a[2] + a[1];", 6},
        {"U32 x; x = 10; x += 5; x -= 1; x *= 2; x /= 7; x <<= 3; x >>= 1; x |= 1; x &= 7; x ^= 2; return x;", 3},
        {"U32 i; U32 s; i = 0; s = 0; while (i < 10) { s += i; i += 1; } return s;", 45},
        {"U32 i; i = 0; do { i += 1; } while (i < 5); return i;", 5},
        {"U32 i; i = 0; do { i += 1; } while (0); return i;", 1},
        {"if (0) return 1; else if (1) return 2; else return 3;", 2},
        {"U32 i; i = 0; while (1) { if (i == 3) { return i * 100; } i += 1; } return 0;", 300},
        {"U32 i; U32 n; i = 0; while (i < 3) { U32 k; if (i == 0) { k = 7; } n = k; i += 1; } return n;", 7},
        {"if (1) { } return 4;", 4},
    };
    for (const Case& c : cases) {
        const CallResult r = LoadAndCall(std::string("I64 F(void) { ") + c.body + " }");
        EXPECT_EQ(r.status, 0) << c.body << ": " << g_ScriptErrorText.toStdString();
        EXPECT_EQ(r.result, c.value) << c.body;
    }
}

TEST_F(ScriptTest, FunctionsGlobalsConstantsAndCalls) {
    const char* text =
        "__constant U32 BASE = 0x100 + 2;\n"
        "U32 counter;\n"
        "U64 Twice(U64 v) { return v * 2; }\n"
        "U32 Count(void) { counter += 1; return counter; }\n"
        "void NoReturn(void) { counter = counter; }\n"
        "U64 Fact(U64 n) { if (n < 2) return 1; return n * Fact(n - 1); }\n"
        "U64 Both(void) { U32 a; a = 0 && Count(); return counter; }\n"
        "I64 F(U64 a, U64 b) { return Twice(a) + b + BASE + Fact(5) + NoReturn(); }\n";
    CallResult r = LoadAndCall(text, {3, 4});
    ASSERT_EQ(r.status, 0) << g_ScriptErrorText.toStdString();
    EXPECT_EQ(r.result, 6 + 4 + 0x102 + 120 - 1);
    int64_t v = 0;
    // && evaluates both sides: Count runs although the left side is 0.
    ASSERT_EQ(CallScriptFunction(QStringLiteral("Both"), 1, {}, &v), 0);
    EXPECT_EQ(v, 1);
    // Globals keep their value between calls.
    ASSERT_EQ(CallScriptFunction(QStringLiteral("Count"), 1, {}, &v), 0);
    EXPECT_EQ(v, 2);
    // Missing arguments of a host call read 0; a function without return yields -1.
    ASSERT_EQ(CallScriptFunction(QStringLiteral("F"), 1, {1}, &v), 0);
    EXPECT_EQ(v, 2 + 0 + 0x102 + 120 - 1);
    EXPECT_EQ(CallScriptFunction(QStringLiteral("Missing"), 1, {}, &v), -2);
}

TEST_F(ScriptTest, HostArgumentsPassIntegersAndStrings) {
    const char* text =
        "U64 Len(const char* s) { return 1; }\n"
        "U64 F(U64 n, const char* s) { return n; }\n"
        "U64 G(const char* s) { return s != 0; }\n";
    CallResult r = LoadAndCall(text, {QStringLiteral("12"), QStringLiteral("0x12")});
    ASSERT_EQ(r.status, 0) << g_ScriptErrorText.toStdString();
    EXPECT_EQ(r.result, 12);
    int64_t v = 0;
    ASSERT_EQ(CallScriptFunction(QStringLiteral("G"), 1, {QStringLiteral("gr\u00FC\u00DFe")}, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(CallScriptFunction(QStringLiteral("F"), 1, {QString(), 1}, &v), 0);
    EXPECT_EQ(v, 0) << "an empty text passes as 0";
}

struct ErrorCase {
    const char* text;
    const char* message;
    int line;
    int column;
    int status = -1;  // an argument error drops the call and lets the function finish
};

TEST_F(ScriptTest, LoadErrorsCarryTextLineAndColumn) {
    const ErrorCase cases[] = {
        {"U32 x = 5;\n", "Expected a ';'", 1, 0},
        {"U32 a;\nU32 b;\n/* open\n  comment\n", "C-comment has not been closed properly", 3, 1},
        {"U32 a;\nFoo F(void) { }\n", "unknown identifier \"Foo\"", 2, 1},
        {"void F(void) {\n", "unexpected end of file looking for '}'", 2, 1},
        {"void F(void) ;\n", "expected '{'", 1, 0},
        {"__constant U32 A = 1;\n__constant U32 A = 2;\n", "Duplicate declaration of identifier", 2, 16},
        {"__constant Q A = 1;\n", "Syntax error. Expected base type", 1, 0},
        {"__constant U32 = 1;\n", "Syntax error. Expected identifier", 1, 0},
        {"__constant U32 A = ;\n", "Syntax error when parsing value of variable/constant definition", 1, 0},
        {"U32 a[];\n", "expected an integer value", 1, 0},
        {"unsigned x;\n", "unknown identifier \"x\"", 1, 0},
        {"U32 ;\n", "expected an identifier", 1, 0},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(LoadProjectScript(QString::fromUtf8(c.text)), -1) << c.text;
        EXPECT_EQ(g_ScriptErrorText.toStdString(), c.message) << c.text;
        EXPECT_EQ(g_ScriptErrorLine, c.line) << c.text;
        EXPECT_EQ(g_ScriptErrorColumn, c.column) << c.text;
        EXPECT_TRUE(g_ScriptHasError);
    }
}

TEST_F(ScriptTest, RunErrorsCarryTextLineAndColumn) {
    const ErrorCase cases[] = {
        {"void F(void) {\n  for (;;) {}\n}", "keyword \"for\" is not yet supported", 2, 3},
        {"void F(void) {\n  else {}\n}", "keyword \"else\" is not allowed without \"if\"", 2, 3},
        {"void F(void) {\n  U32 x;\n  x;\n}", "expected an identifier", 3, 4},
        {"void F(void) {\n  ;\n}", "expected an identifier", 2, 3},
        {"void F(void) {\n  U32 x;\n  x++;\n}", "expected an identifier", 3, 4},
        {"void F(void) {\n  return;\n}", "expected a value or an identifier", 2, 9},
        {"void F(void) {\n  do { } (1);\n}", "Missing \"while\" at line 2", 2, 10},
        {"void F(void) {\n  U32 x;\n  x = y;\n}", "unknown identifier \"y\"", 3, 7},
        {"void F(void) {\n  U32 x;\n  x = U32;\n}", "unexpected identifier \"U32\"", 3, 7},
        {"void F(void) {\n  U32 x;\n  x = \"abc\";\n}", "expected a base type", 3, 12},
        {"void F(void) {\n  U32 x;\n  x = \"abc\n}", "illegal character in string", 3, 11},
        {"void F(void) {\n  U32 a[2];\n  a[2] = 1;\n}", "array index out of range", 3, 7},
        {"void F(void) {\n  U32 a[2];\n  a[0] += 1;\n}", "expected a base type", 3, 8},
        {"__constant U32 C = 1;\nvoid F(void) {\n  C = 2;\n}", "expected an identifier", 3, 3},
        {"U32 G(U32 a) { return a; }\nvoid F(void) {\n  G(1, 2);\n}", "Expected a ')'", 3, 6},
        {"U32 G(U32 a) { return a; }\nvoid F(void) {\n  G();\n}", "expected a value or an identifier", 3, 5, 0},
        {"U32 G(U32 a) { return a; }\nvoid F(void) {\n  G(\"s\");\n}", "wrong identifier type", 3, 8, 0},
        {"void F(void) {\n  U32 x;\n  x = 1 / 0;\n}", "division by zero", 3, 12},
        {"void F(void) {\n  I64 x;\n  x = 0x8000000000000000 / -1;\n}", "division overflow", 3, 30},
        {"void F(void) {\n  I64 x;\n  x = 5;\n  x /= 0;\n}", "division by zero", 4, 10},
        {"void F(void) {\n  U32 x;\n  x = - -1;\n}", "expected a value or an identifier", 3, 9},
        {"void F(void) {\n  U32 x;\n  x = 0x;\n}", "expected a value or an identifier", 3, 7},
        {"void F(void) {\n  U32 x;\n  x = 4 % 0;\n}", "Expected a ';'", 3, 9},
        {"void F(void) {\n  while (0) { U32 x; x = = 1; }\n}", "expected a value or an identifier", 2, 26},
    };
    for (const ErrorCase& c : cases) {
        const CallResult r = LoadAndCall(c.text);
        ASSERT_NE(r.status, -100) << c.text << ": " << g_ScriptErrorText.toStdString();
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(g_ScriptErrorText.toStdString(), c.message) << c.text;
        EXPECT_EQ(g_ScriptErrorLine, c.line) << c.text;
        EXPECT_EQ(g_ScriptErrorColumn, c.column) << c.text;
        EXPECT_TRUE(g_ScriptHasError);
        int64_t v = 0;
        // The failure ended that call only: the next call runs the function again and meets it again.
        EXPECT_EQ(CallScriptFunction(QStringLiteral("F"), 1000, {}, &v), c.status) << c.text;
        EXPECT_EQ(g_ScriptErrorText.toStdString(), c.message) << "the next call: " << c.text;
        EXPECT_EQ(g_ScriptErrorLine, c.line) << "the next call: " << c.text;
    }
}

TEST_F(ScriptTest, BranchesNotTakenCauseNothingButAreChecked) {
    EXPECT_EQ(LoadAndCall("I64 F(void) { if (0) { return 1 / 0; } return 3; }").result, 3);
    EXPECT_EQ(LoadAndCall("I64 F(void) { U32 a[1]; if (0) { a[5] = 1; } return 4; }").result, 4);
    const CallResult r = LoadAndCall("I64 F(void) { while (0) { U32 x; x = ; } return 4; }");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(g_ScriptErrorText.toStdString(), "expected a value or an identifier");
}

TEST_F(ScriptTest, TopLevelDecidesByTheNextSemicolonOrParenthesis) {
    // A comment holding '(' after the semicolon leaves the declaration alone.
    EXPECT_EQ(LoadAndCall("U32 g; // (note)\nI64 F(void) { g = 2; return g; }").result, 2);
    // '(' before the semicolon makes the item a function definition, which fails.
    EXPECT_EQ(LoadProjectScript(QStringLiteral("U32 /* ( */ g;\nvoid F(void) { }")), -1);
    // A brace inside a string does not end the body.
    EXPECT_EQ(LoadAndCall("U32 G(const char* s) { return 5; }\nI64 F(void) { return G(\"}\"); }\n").result, 5);
}

TEST_F(ScriptTest, RunawayScriptsEndWithAnError) {
    ScriptLimits limits;
    limits.maxStatements = 100000;
    SetScriptLimits(limits);
    CallResult r = LoadAndCall("void F(void) { while (1) { } }");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(g_ScriptErrorText.toStdString(), "script stopped: statement limit exceeded");

    limits.maxStatements = 0;
    limits.maxMillis = 50;
    SetScriptLimits(limits);
    r = LoadAndCall("void F(void) { U32 i; i = 0; do { i += 1; } while (1); }");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(g_ScriptErrorText.toStdString(), "script stopped: time limit exceeded");

    // Time spent inside API functions counts: a loop of short sleeps ends at the
    // limit, not after the statement budget (which it would take days to spend).
    limits.maxMillis = 200;
    SetScriptLimits(limits);
    SetScriptApiRegistrar([] {
        RegisterApiFunction(
            [](const uint64_t* args, int) -> int64_t {
                std::this_thread::sleep_for(std::chrono::milliseconds(args[0]));
                return 0;
            },
            QStringLiteral("__api__ int Test.Sleep (U32 ms);"), false, false);
    });
    r = LoadAndCall("void F(void) { while (1) { Test.Sleep(10); } }");
    SetScriptApiRegistrar(nullptr);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(g_ScriptErrorText.toStdString(), "script stopped: time limit exceeded");

    SetScriptLimits(ScriptLimits{});
    r = LoadAndCall("U64 R(U64 n) { return R(n + 1); }\nvoid F(void) { R(0); }");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(g_ScriptErrorText.toStdString(), "maximum script call depth exceeded");

    std::string deep = "I64 F(void) { return " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }";
    r = LoadAndCall(deep);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(g_ScriptErrorText.toStdString(), "script nesting too deep");
}

TEST_F(ScriptTest, RepeatedHandlerCallsDoNotUseUpTheHeap) {
    const char* text =
        "U32 Take(const char* s) { return 1; }\n"
        "I64 F(void) { U32 buffer[1000]; Take(\"a string constant of some length\"); return 1; }\n";
    ASSERT_EQ(LoadProjectScript(QString::fromUtf8(text)), 0);
    const uint8_t* low = g_ScriptContext->low;
    const uint8_t* high = g_ScriptContext->high;
    for (int i = 0; i < 2000; ++i) {
        int64_t v = 0;
        ASSERT_EQ(CallScriptFunction(QStringLiteral("F"), 1, {QStringLiteral("text argument")}, &v), 0)
            << g_ScriptErrorText.toStdString();
    }
    EXPECT_EQ(g_ScriptContext->low, low);
    EXPECT_EQ(g_ScriptContext->high, high);
    // Locals inside an endless loop exhaust the heap with an error, not a crash.
    EXPECT_EQ(LoadAndCall("void F(void) { while (1) { U32 big[10000]; } }").status, -1);
    EXPECT_EQ(g_ScriptErrorText.toStdString(), "out of memory");
}

}  // namespace
