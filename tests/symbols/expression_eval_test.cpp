// Evaluation: literal arithmetic against what C computes for the same operands,
// the failures (division by zero, bad shifts, syntax, unknown names, type
// errors), and variables read from a small fake target memory.
#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>

#include <cstring>

#include "expr_node.h"
#include "expr_operands.h"
#include "expression.h"
#include "symbol.h"

namespace {

struct ArithCase {
    char kind;
    const char* text;
};

const ArithCase kArith[] = {
#define ARITH(kind, c) {#kind[0], #c},
#include "arith_cases.h"
#undef ARITH
};

// Without a program, the target is a 32-bit one (int and long 32 bits), which the
// host's C agrees with for every row.
TEST(ExpressionEval, LiteralArithmeticMatchesC) {
    QProcess oracle;
    oracle.start(QStringLiteral(ARITH_ORACLE), {});
    ASSERT_TRUE(oracle.waitForFinished(10000));
    const QStringList expected = QString::fromLatin1(oracle.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), int(std::size(kArith)));
    for (size_t i = 0; i < std::size(kArith); ++i) {
        const ArithCase& c = kArith[i];
        CExpression e(QString::fromUtf8(c.text));
        const int32_t n = e.Evaluate(CSrcLoc{});
        const CSymbol& v = e.GetResult();
        ASSERT_GT(n, 0) << c.text << ": " << e.GetErrorText().toStdString();
        const QStringList bitsAndSize = expected[int(i)].split(' ');
        ASSERT_EQ(bitsAndSize.size(), 2) << c.text;
        // Integers compare as their 64-bit value (sign- or zero-extended by their type).
        bool ok = false;
        uint64_t bits = c.kind == 'I' ? uint64_t(v.ReadRawValue(&ok)) : 0;
        if (c.kind != 'I') std::memcpy(&bits, v.value.constData(), size_t(std::min<qsizetype>(v.value.size(), 8)));
        const int width = c.kind == 'F' ? 8 : 16;
        EXPECT_EQ(QStringLiteral("%1").arg(bits, width, 16, QLatin1Char('0')), bitsAndSize[0]) << c.text;
        EXPECT_EQ(QString::number(v.value.size()), bitsAndSize[1]) << c.text;
    }
}

TEST(ExpressionEval, ResultTypes) {
    struct T {
        const char* text;
        uint32_t baseType;
        const char* name;
    } cases[] = {
        {"7/2", BT_INT, "7/2"},     {"-7/2", BT_INT, "-7/2"},      {"1.5+2", BT_DOUBLE, "1.5+2"},
        {"1.5f+2", BT_FLOAT, "1.5f+2"}, {"~0", BT_INT, "~0"},       {"~0u", BT_UINT, "~0u"},
        {"+3", BT_INT, "+3"},       {"-3", BT_INT, "-3"},          {"-3u", BT_UINT, "-3u"},
        {"1<2", BT_INT, "1<2"},     {"3++", BT_INT, "++3"},        {"7l/2", BT_LONG, "7l/2"},
        {"7ull/2", BT_ULONGLONG, "7ull/2"}, {"'a'", BT_INT, "'a'"}, {"sizeof(1)", BT_UINT, "sizeof(1)"},
        {"0x80000000", BT_UINT, "0x80000000"}, {"2147483648", BT_LONGLONG, "2147483648"},
        {"1 ? 2 : 3u", BT_UINT, "1?2:3u"},
    };
    for (const T& c : cases) {
        CExpression e(QString::fromUtf8(c.text));
        ASSERT_GT(e.Evaluate(CSrcLoc{}), 0) << c.text;
        EXPECT_EQ(e.GetResult().type.baseType, c.baseType) << c.text;
        EXPECT_EQ(e.GetResult().name, QString::fromUtf8(c.name)) << c.text;
    }
}

// Failures report an error with a message; none yields a value.
TEST(ExpressionEval, FailuresAreReported) {
    struct F {
        const char* text;
        int32_t code;
        const char* message;  // a part of the error text
    } cases[] = {
        {"7/0", -3, "Error evaluating operator / : right operand has invalid value 0 (0x0)"},
        {"7%0", -3, "Error evaluating operator % : right operand has invalid value 0"},
        {"7.5/0", -3, "right operand has invalid value"},
        {"1<<64", -3, "operator << : right operand has invalid value 64"},
        {"5%2.5", -3, "right operand has invalid type \"double\""},
        {"1<<32", -3, "operator << : right operand has invalid value 32"},  // an int's width
        {"1<<-1", -3, "operator << : right operand has invalid value -1"},
        {"? 1", -2, "error converting expression to postfix notation"},
        {"1 ? 2", -2, "syntax error"},
        {"1 : 2", -2, "error converting expression to postfix notation"},
        {"", -2, "syntax error"},
        {"1 +", -2, "syntax error"},
        {"1 )", -2, "error converting expression to postfix notation"},
        {"a = 1", -2, "assignment is not supported"},
        {"no_such_name", -6, "unknown operand"},
        {"a[1", -1, "unknown error"},
    };
    for (const F& c : cases) {
        CExpression e(QString::fromUtf8(c.text));
        EXPECT_EQ(e.Evaluate(CSrcLoc{}), c.code) << c.text;
        EXPECT_EQ(e.GetStatus(), c.code) << c.text;
        EXPECT_TRUE(e.GetErrorText().contains(QString::fromUtf8(c.message)))
            << c.text << ": " << e.GetErrorText().toStdString();
    }
}

// "%" takes integers only, as C and gdb have it ("Integer-only operation"): a
// floating operand on either side, however large or small, is refused by its type.
TEST(ExpressionEval, RemainderTakesIntegersOnly) {
    struct R {
        const char* text;
        const char* message;
    } cases[] = {
        {"7.5%2", "left operand has invalid type \"double\""},   {"-7.5%2", "left operand has invalid type \"double\""},
        {"7.5%-2", "left operand has invalid type \"double\""},  {"1e10%7", "left operand has invalid type \"double\""},
        {"1e30%3", "left operand has invalid type \"double\""},  {"1e308*10%2", "left operand has invalid type \"double\""},
        {"2.5f%2", "left operand has invalid type \"float\""},   {"7%2.5", "right operand has invalid type \"double\""},
        {"7%0.5f", "right operand has invalid type \"float\""},
    };
    for (const R& c : cases) {
        CExpression e(QString::fromUtf8(c.text));
        EXPECT_EQ(e.Evaluate(CSrcLoc{}), -3) << c.text;
        EXPECT_TRUE(e.GetErrorText().startsWith(QStringLiteral("Error evaluating operator % : ")))
            << c.text << ": " << e.GetErrorText().toStdString();
        EXPECT_TRUE(e.GetErrorText().contains(QString::fromUtf8(c.message)))
            << c.text << ": " << e.GetErrorText().toStdString();
    }
}

// A small target: named variables at fixed addresses in a byte map, and a switch
// that makes every read fail as while disconnected.
struct FakeTarget {
    QMap<uint64_t, uint8_t> memory;
    bool connected = true;
    int reads = 0;
    struct Var {
        const char* name;
        const char* type;
        uint64_t address;
    };
    QList<Var> vars;

    void Put(uint64_t address, const void* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) memory[address + i] = static_cast<const uint8_t*>(bytes)[i];
    }
};
FakeTarget* g_target = nullptr;

QByteArray FakeRead(uint64_t address, uint64_t size) {
    ++g_target->reads;
    if (!g_target->connected) return {};
    QByteArray out;
    for (uint64_t i = 0; i < size; ++i) {
        auto it = g_target->memory.constFind(address + i);
        if (it == g_target->memory.cend()) return {};
        out.append(char(*it));
    }
    return out;
}

int32_t FakeVariables(CExprNode* node, bool, const CSrcLoc&) {
    if (!g_target) return -1;
    for (const FakeTarget::Var& v : g_target->vars) {
        if (node->text != QLatin1String(v.name)) continue;
        ELF_SYM_LOC loc{};
        loc.count = 1;
        loc.pieces[0].kind = ELF_LOC_ADDRESS;
        loc.pieces[0].address = v.address;
        node->value = CSymbol(node->text, DataType(1, QString::fromUtf8(v.type), 0), loc);
        return 0;
    }
    return -1;
}

class VariableEval : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EXPR_AddOperandResolver(&FakeVariables); }
    void SetUp() override {
        g_target = &target;
        SYM_SetMemoryReader(&FakeRead);
        int32_t x = -7;
        uint32_t u = 0xFFFFFFF0u;
        double d = 2.5;
        float f = 1.25f;
        int16_t s16 = -2;
        target.Put(0x20000000, &x, 4);
        target.Put(0x20000004, &u, 4);
        target.Put(0x20000008, &d, 8);
        target.Put(0x20000010, &f, 4);
        target.Put(0x20000014, &s16, 2);
        target.vars = {{"x", "int", 0x20000000},        {"u", "unsigned long", 0x20000004},
                       {"d", "double", 0x20000008},     {"f", "float", 0x20000010},
                       {"s16", "short", 0x20000014},    {"pt", "struct point", 0x20000020},
                       {"gone", "int", 0x30000000}};
    }
    void TearDown() override {
        SYM_SetMemoryReader(nullptr);
        g_target = nullptr;
    }
    FakeTarget target;
};

TEST_F(VariableEval, ReadsOperandsWithTheirTypes) {
    struct V {
        const char* text;
        int64_t integer;  // expected value of an integer result
    } cases[] = {
        {"x", -7}, {"x/2", -3}, {"x%4", -3}, {"u/16", 0x0FFFFFFF}, {"u>>4", 0x0FFFFFFF},
        {"x>>1", -4}, {"x < u", 0}, {"s16 * 3", -6}, {"x == -7", 1}, {"-x", 7},
        // x converted to u's unsigned long (C's usual conversions): 0xFFFFFFF9.
        {"x + u", 0xFFFFFFE9}, {"x < (long)u", 0}, {"x < (long long)u", 1}, {"u + 0x10", 0},
    };
    for (const V& c : cases) {
        CExpression e(QString::fromUtf8(c.text));
        ASSERT_GT(e.Evaluate(CSrcLoc{}), 0) << c.text << ": " << e.GetErrorText().toStdString();
        bool ok = false;
        EXPECT_EQ(e.GetResult().ReadRawValue(&ok), c.integer) << c.text;
        EXPECT_TRUE(ok) << c.text;
    }
    CExpression x("x");
    ASSERT_EQ(x.Evaluate(CSrcLoc{}), 4);
    ASSERT_EQ(x.GetRangesRead().size(), 1);
    EXPECT_EQ(x.GetRangesRead()[0], (AddrRange{0x20000000, 4}));

    CExpression sum("x + u");
    ASSERT_EQ(sum.Evaluate(CSrcLoc{}), 4);  // an unsigned long of the 32-bit target
    EXPECT_EQ(sum.GetRangesRead(), (QList<AddrRange>{{0x20000000, 4}, {0x20000004, 4}}));
}

// The usual arithmetic conversions: a double operand makes the result double, a
// float one with an integer or a float float.
TEST_F(VariableEval, FloatingResultOfTheUsualConversions) {
    struct V {
        const char* text;
        uint32_t baseType;
        double value;
    } cases[] = {{"f+1.5", BT_DOUBLE, 2.75}, {"d+1", BT_DOUBLE, 3.5}, {"d*f", BT_DOUBLE, 3.125},
                 {"s16+1.5", BT_DOUBLE, -0.5}, {"d/2", BT_DOUBLE, 1.25}, {"f+1.5f", BT_FLOAT, 2.75},
                 {"f*2", BT_FLOAT, 2.5}, {"-f", BT_FLOAT, -1.25}, {"x*f", BT_FLOAT, -8.75}};
    for (const V& c : cases) {
        CExpression e(QString::fromUtf8(c.text));
        ASSERT_GT(e.Evaluate(CSrcLoc{}), 0) << c.text;
        EXPECT_EQ(e.GetResult().type.baseType, c.baseType) << c.text;
        EXPECT_DOUBLE_EQ(e.GetResult().GetValueAsDouble(nullptr), c.value) << c.text;
    }
}

TEST_F(VariableEval, TypeErrorsNameTheOperandType) {
    CExpression e("pt + 1");
    EXPECT_EQ(e.Evaluate(CSrcLoc{}), -3);
    EXPECT_EQ(e.GetErrorText(),
              QStringLiteral("Error evaluating operator + : left operand has invalid type \"struct point\""));
    CExpression sh("d << 1");
    EXPECT_EQ(sh.Evaluate(CSrcLoc{}), -3);
    EXPECT_TRUE(sh.GetErrorText().contains("left operand has invalid type \"double\""));
}

// While the target cannot be read, no value is made up: the read fails.
TEST_F(VariableEval, UnreadableTargetGivesNoValue) {
    target.connected = false;
    CExpression e("x");
    EXPECT_EQ(e.Evaluate(CSrcLoc{}), -4);
    EXPECT_EQ(e.GetErrorText(), QStringLiteral("data readout error"));
    EXPECT_TRUE(e.GetResult().value.isEmpty());
    CExpression sum("x + 1");
    EXPECT_EQ(sum.Evaluate(CSrcLoc{}), -3);
    EXPECT_EQ(sum.GetErrorText(), QStringLiteral("Error evaluating operator + : left operand value is not available"));

    target.connected = true;
    CExpression missing("gone");
    EXPECT_EQ(missing.Evaluate(CSrcLoc{}), -4);
    ASSERT_EQ(e.Evaluate(CSrcLoc{}), 4);
    EXPECT_TRUE(e.GetErrorText().isEmpty());
    EXPECT_EQ(e.GetStatus(), -4) << "a later success keeps the earlier status";
}

TEST_F(VariableEval, MemoryImageServesReadsInsteadOfTheTarget) {
    const uint32_t words[2] = {100, 200};
    CExprItem image;
    image.ranges = {{0x1000, 4}, {0x20000000, 4}};
    image.total = 8;
    image.bytes = reinterpret_cast<const uint8_t*>(words);
    CExpression e("x + 1");
    e.SetMemoryImage(image);
    target.reads = 0;
    ASSERT_EQ(e.Evaluate(CSrcLoc{}), 4);
    bool ok = false;
    EXPECT_EQ(e.GetResult().ReadRawValue(&ok), 201);
    EXPECT_EQ(target.reads, 0);
    CExpression u("u");
    u.SetMemoryImage(image);
    EXPECT_EQ(u.Evaluate(CSrcLoc{}), -4) << "a range the image lacks is not read from the target";
}

TEST_F(VariableEval, CopiesShareTheTree) {
    auto* first = new CExpression("x * 2");
    ASSERT_EQ(first->Evaluate(CSrcLoc{}), 4);
    CExpression copy(*first);
    delete first;
    ASSERT_EQ(copy.Evaluate(CSrcLoc{}), 4);
    bool ok = false;
    EXPECT_EQ(copy.GetResult().ReadRawValue(&ok), -14);
    copy = copy;
    ASSERT_EQ(copy.Evaluate(CSrcLoc{}), 4);
}

}  // namespace

namespace {

int g_sysVarLookups = 0;
int32_t FakeSysVarId(const QString& text) {
    ++g_sysVarLookups;
    if (text == QStringLiteral("VAR_CONNECTED")) return 3;
    if (text == QStringLiteral("VAR_VECTORTABLE_ADDR")) return 46;
    if (text == QStringLiteral("VAR_BEYOND")) return 200;  // not an operand
    return -1;
}
uint64_t FakeSysVarValue(int32_t id) { return id == 46 ? 0x1FFF000000000000ull : 1; }
int32_t FakeApiIndex(const QString& text) { return text == QStringLiteral("NUMBER_BASE_HEX") ? 7 : -1; }
bool FakeApiValue(int32_t index, int64_t* v) {
    *v = index == 7 ? 16 : 0;
    return index == 7;
}

}  // namespace

TEST(ExpressionEval, SystemVariablesAndApiConstantsAreOperands) {
    EXPR_SetSystemVariableSource(&FakeSysVarId, &FakeSysVarValue);
    EXPR_SetApiConstantSource(&FakeApiIndex, &FakeApiValue);
    g_sysVarLookups = 0;
    const struct {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"VAR_CONNECTED + 1", 2},
        {"VAR_VECTORTABLE_ADDR >> 48", 0x1FFF},  // all 8 bytes
        {"NUMBER_BASE_HEX * 2", 32},
        {"VAR_CONNECTED * NUMBER_BASE_HEX", 16},
    };
    for (const auto& c : cases) {
        CExpression e(QString::fromUtf8(c.text));
        ASSERT_GT(e.Evaluate(CSrcLoc{}), 0) << c.text << ": " << e.GetErrorText().toStdString();
        bool ok = false;
        EXPECT_EQ(uint64_t(e.GetResult().ReadRawValue(&ok)), c.value) << c.text;
    }
    // Each distinct name is looked up once, found or not: three names reach the
    // system variables (NUMBER_BASE_HEX too, before the API constants).
    EXPECT_EQ(g_sysVarLookups, 3);
    for (const char* unknown : {"VAR_BEYOND", "NO_SUCH_NAME"}) {
        CExpression e(QString::fromUtf8(unknown));
        EXPECT_EQ(e.Evaluate(CSrcLoc{}), EXPR_ERR_UNKNOWN_OPERAND) << unknown;
    }
    EXPR_SetSystemVariableSource(nullptr, nullptr);
    EXPR_SetApiConstantSource(nullptr, nullptr);
}

namespace {

QString Repeated(const QString& piece, int n, const QString& separator) {
    QStringList parts;
    for (int i = 0; i < n; ++i) parts << piece;
    return parts.join(separator);
}

// Macros CHAIN0, CHAIN1, ... each defined as the next one plus 1, CHAIN<end>
// as 0; SELF as SELF + 1. Expanded through the evaluator's own expansion.
int g_chainEnd = 0;
int32_t ChainMacros(CExprNode* node, bool, const CSrcLoc&) {
    QString definition;
    if (node->text == QLatin1String("SELF")) {
        definition = QStringLiteral("SELF + 1");
    } else if (node->text.startsWith(QLatin1String("CHAIN"))) {
        const int k = node->text.mid(5).toInt();
        definition = k >= g_chainEnd ? QStringLiteral("0") : QStringLiteral("CHAIN%1 + 1").arg(k + 1);
    } else {
        return -1;
    }
    CSymbol v;
    if (EXPR_ExpandMacro(node->text, definition, &v) != 0) return -1;
    v.SetName(node->text);
    node->value = v;
    return 0;
}

}  // namespace

// Long chains cost heap, not stack: the tree of "1+1+...+1" is as deep as it is
// long and is built, evaluated and freed without recursing along it.
TEST(ExpressionEval, LongChainsEvaluateAndDeepOnesAreRefused) {
    const int terms = EXPR_MAX_TOKENS / 2;
    {
        CExpression e(Repeated(QStringLiteral("1"), terms, QStringLiteral("+")));
        ASSERT_EQ(e.Evaluate(CSrcLoc{}), 4) << e.GetErrorText().toStdString();  // an int
        bool ok = false;
        EXPECT_EQ(e.GetResult().ReadRawValue(&ok), terms);
        // A computed value's name stays short along the chain.
        EXPECT_LE(e.GetResult().name.size(), 1000);
        CExpression copy(e);  // the last owner frees the tree
    }
    {
        CExpression e(Repeated(QStringLiteral("2"), terms - 1, QStringLiteral("*")) + QStringLiteral(" == 0"));
        ASSERT_GT(e.Evaluate(CSrcLoc{}), 0) << e.GetErrorText().toStdString();
        bool ok = false;
        EXPECT_EQ(e.GetResult().ReadRawValue(&ok), 1);  // 2 to the 8191 wraps to 0
    }
    // A chain of member operators over names no program has fails at its
    // first link, and the whole-name lookup of peripheral registers stays short.
    {
        CExpression e(Repeated(QStringLiteral("a"), terms, QStringLiteral(".")));
        EXPECT_LT(e.Evaluate(CSrcLoc{}), 0);
        EXPECT_FALSE(e.GetErrorText().isEmpty());
    }
    CExpression deep(QString(EXPR_MAX_NESTING + 1, QLatin1Char('(')) + QLatin1Char('1') +
                     QString(EXPR_MAX_NESTING + 1, QLatin1Char(')')));
    EXPECT_EQ(deep.Evaluate(CSrcLoc{}), EXPR_ERR_SYNTAX);
    EXPECT_EQ(deep.GetErrorText(),
              QStringLiteral("expression nested too deeply (more than %1 levels)").arg(EXPR_MAX_NESTING));
}

// Each macro expansion is an evaluation inside the one that met the name: a
// chain of them stops at EXPR_MAX_MACRO_DEPTH, and one that expands to itself
// is not expanded again.
TEST(ExpressionEval, MacroExpansionsAreBounded) {
    EXPR_AddOperandResolver(&ChainMacros);
    g_chainEnd = EXPR_MAX_MACRO_DEPTH - 1;
    {
        CExpression e(QStringLiteral("CHAIN0"));
        ASSERT_EQ(e.Evaluate(CSrcLoc{}), 4) << e.GetErrorText().toStdString();  // an int
        bool ok = false;
        EXPECT_EQ(e.GetResult().ReadRawValue(&ok), EXPR_MAX_MACRO_DEPTH - 1);
    }
    g_chainEnd = 1000000;
    {
        CExpression e(QStringLiteral("CHAIN0"));
        EXPECT_LT(e.Evaluate(CSrcLoc{}), 0);
    }
    {
        CExpression e(QStringLiteral("SELF"));
        EXPECT_LT(e.Evaluate(CSrcLoc{}), 0);
    }
    CExpression after(QStringLiteral("CHAIN0"));
    g_chainEnd = 3;
    ASSERT_EQ(after.Evaluate(CSrcLoc{}), 4) << "the expansion stack is empty again";
}
