// Expressions on the globals of a cross-built Cortex-M4 program, evaluated
// from the program image, against gdb-multiarch's print, ptype and sizeof on
// the same file. Where the debugger's rules differ from C on purpose, the row
// says so and gives the debugger's answer.
#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <map>
#include <span>

#include "elf_open.h"
#include "elfw_open.h"
#include "elf_program_tables.h"
#include "elfw_state.h"
#include "expr_operands.h"
#include "expression.h"
#include "kelvo_test_support.h"
#include "symbol.h"

namespace {

using kelvo::test::RunTool;

struct Row {
    const char* expr;
    bool compareType;  // a variable: its type text and size must equal gdb's
    const char* intended;  // empty: the value equals gdb's; else the debugger's own value, and why
    const char* gdbExpr = nullptr;  // the expression gdb is asked, when it is written otherwise there
};

// The debugger computes in 64 bits with its own typing (integer literals are
// unsigned long long, comparisons of integers are signed when either side is),
// so a few results differ from C's on purpose.
const Row kGlobalRows[] = {
    {"g_int", true, ""},
    {"g_uint", true, ""},
    {"g_short", true, ""},
    {"g_ushort", true, ""},
    {"g_uchar", true, ""},
    {"g_char", true, ""},
    {"g_schar", false, ""},  // type text "char": "signed char" is shown by its synonym
    {"g_long", true, ""},
    {"g_ulong", true, ""},
    {"g_ll", true, ""},
    {"g_ull", true, ""},
    {"g_float", true, ""},
    {"g_double", true, ""},
    {"g_bool", true, ""},
    {"g_myuint", false, ""},
    {"g_int / 2", false, ""},
    {"g_int % 4", false, ""},
    {"g_int >> 1", false, ""},
    {"g_uint / 16", false, ""},
    {"g_uint >> 4", false, ""},
    {"g_ull + 1", false, ""},
    {"g_ull / 3", false, ""},
    {"g_ll * 3", false, ""},
    {"g_short * g_uchar", false, ""},
    {"g_long - g_ulong", false, "-3999900000"},  // C: unsigned long wraps to 32 bits
    {"g_float + 1.5", false, ""},
    {"g_double / 4", false, ""},
    {"g_char + 1", false, ""},
    {"g_schar * 2", false, ""},
    {"g_myuint * 2", false, ""},
    {"g_bool + 1", false, ""},
    {"g_int == -7", false, ""},
    {"g_int < 0 && g_uint > 0", false, ""},
    {"g_int < g_uint", false, "1"},  // C converts g_int to unsigned; the debugger compares signed
    {"!g_int", false, ""},
    {"g_uchar & 0xF0 | 3", false, ""},
    {"g_ushort ^ 0xFF", false, ""},
    {"g_ull >> 40", false, ""},
    {"-g_int", false, ""},
    // "~g_uchar" would be one name (a destructor's); the complement needs a blank or parentheses.
    {"~(g_uchar)", false, "18446744073709551415"},  // complement of the 64-bit value, unsigned
    {"g_uint + g_uint", false, "8589934560"},      // 64-bit sum, no 32-bit wrap
    {"sizeof(g_double)", false, ""},
    {"sizeof(g_ull) * 2 + sizeof(g_uchar)", false, ""},
    {"&g_int", false, ""},
    {"&g_double", false, ""},
    {"g_arr[1][2]", true, ""},
    {"g_arr[2][3] * g_shorts[4]", false, ""},
    {"*g_arr[2]", false, ""},
    {"sizeof(g_arr)", false, ""},
    {"sizeof(g_arr[1])", false, ""},
    {"g_shorts[1] + g_shorts[3]", false, ""},
    {"*g_ptr", true, ""},
    {"g_ptr[0] - 1", false, ""},
    {"*g_dptr * 2", false, ""},
    {"g_ptr", false, ""},
    // Structures, unions, bit-fields and pointers between them.
    {"g_pt.x", true, ""},
    {"g_pt.y", true, ""},
    {"g_pts[1].y", true, ""},
    {"g_pts[2].x + g_pts[0].y", false, ""},
    {"g_head->val", true, ""},
    {"g_head->next->val", true, ""},
    {"g_head->next->pos.y", true, ""},
    {"g_n1.pos.x * 10", false, ""},
    {"(*g_head).val", false, ""},
    {"g_head->next->next", false, ""},
    {"g_word.u", true, ""},
    {"g_word.b[1]", true, ""},
    {"g_word.s[1]", true, ""},
    {"g_flags.a", false, ""},
    {"g_flags.b", false, ""},
    {"g_flags.c", false, ""},
    {"g_flags.d", true, ""},
    {"g_flags.e", false, ""},
    {"g_flags.f", false, ""},
    {"g_flags.g", false, ""},
    {"g_flags.b * 2 + g_flags.a", false, "-1"},  // C wraps to unsigned int
    {"g_pair.hi", true, ""},
    {"g_ppair->lo * 2", false, ""},
    {"g_pair.lo", true, ""},
    {"sizeof(g_pt)", false, ""},
    {"sizeof(struct point)", false, ""},
    {"sizeof(g_flags)", false, ""},
    {"sizeof(g_pair)", false, ""},
    {"sizeof(g_pts)", false, ""},
    {"sizeof(g_word)", false, ""},
    {"g_ptr + 1", false, ""},
    {"g_head + 1", false, ""},
    {"g_ppair + 2", false, ""},
    {"*(g_shorts + 3)", false, ""},
    {"g_text[1]", true, ""},
    {"*(g_text + 2)", false, ""},
    {"&g_pts[1]", false, ""},
    {"&g_n1.pos", false, ""},
    {"&g_pts[2].y", false, ""},
    {"*&g_pt.y", false, ""},
    {"g_fn", false, ""},
    {"(unsigned char)g_int", false, ""},
    {"(short)g_uint", false, ""},
    {"(unsigned short)g_word.u", false, ""},
    {"(unsigned int)g_int", false, ""},
    {"*(int *)g_vptr", false, ""},
    {"((struct point *)g_pts)[2].y", false, ""},
    {"((struct point *)g_head)->y", false, ""},
    // A cast shows the operand's storage as the new type, without conversion.
    {"(float)g_ull", false, "", "*(float *)&g_ull"},
    {"(int)g_ushort", false, "", "*(int *)&g_ushort"},
};

// Classes with a base class, a reference, namespaces and a function pointer.
const Row kClassRows[] = {
    {"ns::counter", true, ""},
    {"ns::inner::value", true, ""},
    {"counter", true, ""},
    {"ns::counter * 2 + counter", false, ""},
    {"g_derived.base_val", true, ""},
    {"g_derived.tag", true, ""},
    {"g_derived.own", true, ""},
    {"g_derived.bytes[2]", true, ""},
    {"g_dptr->own", true, ""},
    {"g_dptr->tag", true, ""},
    {"g_dptr->base_val * 2", false, ""},
    {"g_bref.tag", true, ""},
    {"g_bref.base_val + 1", false, ""},
    {"g_pairs[1].second.own", true, ""},
    {"g_pairs[1].second.base_val", true, ""},
    {"g_pairs[1].first.tag", true, ""},
    {"g_pairs[0].second.bytes[1]", true, ""},
    {"sizeof(g_pairs)", false, ""},
    {"sizeof(Derived)", false, ""},
    {"sizeof(g_derived)", false, ""},
    {"sizeof(g_pairs[1].second)", false, ""},
    {"g_derived.op", false, ""},
    {"&g_pairs[1].second", false, ""},
    {"&g_dptr->own", false, ""},
};

std::map<uint64_t, uint8_t> g_image;

// Target reads served from the program file's loadable segments.
QByteArray ReadFromImage(uint64_t address, uint64_t size) {
    const uint8_t* bytes = ELF_GetFileDataByAddr(address, address + size);
    return bytes ? QByteArray(reinterpret_cast<const char*>(bytes), int(size)) : QByteArray();
}

struct GdbAnswer {
    std::string value;
    std::string type;
    std::string size;
};

std::vector<GdbAnswer> AskGdb(const char* elf, const Row* rows, size_t count) {
    std::vector<std::string> argv = {KELVO_PEER_GDB, "-batch", "-nx", elf};
    for (const Row& r : std::span(rows, count)) {
        const std::string expr = r.gdbExpr ? r.gdbExpr : r.expr;
        argv.insert(argv.end(), {"-ex", "echo @@\\n", "-ex", "print " + expr, "-ex", "ptype " + expr, "-ex",
                                 "print sizeof(" + expr + ")"});
    }
    auto out = RunTool(argv);
    std::vector<GdbAnswer> answers;
    std::vector<std::string> block;
    auto flush = [&] {
        GdbAnswer a;
        for (const std::string& line : block) {
            if (line.rfind("type = ", 0) == 0) a.type = line.substr(7);
            else if (line[0] == '$' && a.value.empty()) a.value = line.substr(line.find(" = ") + 3);
            else if (line[0] == '$') a.size = line.substr(line.find(" = ") + 3);
        }
        answers.push_back(a);
        block.clear();
    };
    bool started = false;
    for (const std::string& line : kelvo::test::SplitLines(out.out)) {
        if (line == "@@") {
            if (started) flush();
            started = true;
        } else if (!line.empty()) {
            block.push_back(line);
        }
    }
    if (started) flush();
    return answers;
}

// The value as gdb prints it: characters as their code, enumerators by name.
std::string OurValueText(const CSymbol& v) {
    bool ok = false;
    if (!v.type.IsInteger() || v.type.baseType == BT_LONGDOUBLE) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v.GetValueAsDouble(&ok));
        return buf;
    }
    const int64_t raw = v.ReadRawValue(&ok);
    if (v.type.baseType == BT_BOOL) return raw ? "true" : "false";
    return v.type.isSigned ? std::to_string(raw) : std::to_string(uint64_t(raw));
}

// Every row evaluated from the program image against gdb's answer for the same file.
void CompareWithGdb(const char* elf, const Row* rows, size_t count) {
    const std::vector<GdbAnswer> gdb = AskGdb(elf, rows, count);
    ASSERT_EQ(gdb.size(), count);

    ELFW_RegisterServices();
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(elf)), 0);
    SYM_SetMemoryReader(&ReadFromImage);

    for (size_t i = 0; i < count; ++i) {
        const Row& r = rows[i];
        CExpression e(QString::fromUtf8(r.expr));
        const int32_t n = e.Evaluate(CSrcLoc{});
        EXPECT_GT(n, 0) << r.expr << ": " << e.GetErrorText().toStdString();
        if (n <= 0) continue;
        const CSymbol& v = e.GetResult();
        std::string want = *r.intended ? r.intended : gdb[i].value;
        // gdb shows characters as "65 'A'": the number is the value; and pointers
        // as "(int *) 0x20000000 <g_int>": the address is.
        want = want.substr(0, want.find(" '"));
        if (!want.empty() && want[0] == '(') {
            const std::string hex = want.substr(want.find(") ") + 2);
            want = std::to_string(std::stoull(hex, nullptr, 16));
        }
        std::string ours = OurValueText(v);
        if (v.type.baseType == BT_FLOAT) {
            EXPECT_FLOAT_EQ(std::stof(ours), std::stof(want)) << r.expr;  // gdb prints 9 digits
        } else if (v.type.baseType == BT_DOUBLE) {
            EXPECT_DOUBLE_EQ(std::stod(ours), std::stod(want)) << r.expr;
        } else {
            EXPECT_EQ(ours, want) << r.expr;
        }
        if (r.compareType) {
            EXPECT_EQ(v.GetTypeText(ELF_SRC_LANG_CPP).toStdString(), gdb[i].type) << r.expr;
            EXPECT_EQ(std::to_string(v.size), gdb[i].size) << r.expr;
            EXPECT_FALSE(e.GetRangesRead().isEmpty()) << r.expr;
        }
    }

    SYM_SetMemoryReader(nullptr);
    ELFW_Close();
}

TEST(ExpressionGdb, GlobalsMatchGdb) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
    CompareWithGdb(GLOBALS_ELF, kGlobalRows, std::size(kGlobalRows));
}

TEST(ExpressionGdb, ClassesAndNamespacesMatchGdb) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(CLASSES_ELF));
    CompareWithGdb(CLASSES_ELF, kClassRows, std::size(kClassRows));
}

// Value texts in the display formats against gdb's print/x, /d, /c and /t.
struct FormatRow {
    const char* expr;
    char gdbFormat;  // x, d (signed), u (unsigned), c, t
    int format;      // the debugger's display format
    const char* intended = nullptr;  // the debugger's own text where it differs on purpose
};

const FormatRow kFormatRows[] = {
    {"g_int", 'x', 16},     {"g_int", 'd', 10},      {"g_uint", 'x', 16},      {"g_short", 'x', 16},
    {"g_short", 'd', 10},   {"g_ushort", 'u', 10},   {"g_uchar", 'x', 16},     {"g_uchar", 't', 2},
    {"g_char", 'c', 8},     {"g_schar", 'd', 10},    {"g_ull", 'x', 16},       {"g_ll", 'd', 10},
    {"g_flags.b", 'd', 10}, {"g_flags.b", 'x', 16, "0x1d"},  // a bit-field's own bits, not widened to int  {"g_flags.c", 'x', 16},   {"g_flags.e", 't', 2},
    {"g_pt.y", 'd', 10},    {"g_word.b[1]", 'x', 16}, {"g_int", 't', 2},       {"g_myuint", 'u', 10},
};

TEST(ExpressionGdb, ValueTextsMatchGdbFormats) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
    std::vector<std::string> argv = {KELVO_PEER_GDB, "-batch", "-nx", GLOBALS_ELF};
    for (const FormatRow& r : kFormatRows)
        argv.insert(argv.end(), {"-ex", "echo @@\\n", "-ex", std::string("print/") + r.gdbFormat + " " + r.expr});
    const auto out = RunTool(argv);
    std::vector<std::string> gdb;
    for (const std::string& line : kelvo::test::SplitLines(out.out)) {
        if (line == "@@") gdb.emplace_back();
        else if (!gdb.empty() && !line.empty() && line[0] == '$') gdb.back() = line.substr(line.find(" = ") + 3);
    }
    ASSERT_EQ(gdb.size(), std::size(kFormatRows)) << out.out << out.err;

    ELFW_RegisterServices();
    ASSERT_EQ(ELFW_Open(QStringLiteral(GLOBALS_ELF)), 0);
    SYM_SetMemoryReader(&ReadFromImage);
    for (size_t i = 0; i < std::size(kFormatRows); ++i) {
        const FormatRow& r = kFormatRows[i];
        CExpression e(QString::fromUtf8(r.expr));
        ASSERT_GT(e.Evaluate(CSrcLoc{}), 0) << r.expr;
        QString text = e.GetResult().FormatValueText(r.format, r.format == 16, false, false, false);
        if (r.format == 16) text = text.toLower();
        std::string ours = text.toStdString();
        std::string want = r.intended ? r.intended : gdb[i];
        if (r.gdbFormat == 'c') want = want.substr(want.find(' ') + 1);  // "65 'A'": the character
        if (r.gdbFormat == 't') ours.erase(0, std::min(ours.find_first_not_of('0'), ours.size() - 1));
        EXPECT_EQ(ours, want) << r.expr << " /" << r.gdbFormat;
    }
    SYM_SetMemoryReader(nullptr);
    ELFW_Close();
}

// A name that several scopes declare is written with its scope, and that text
// finds the same symbol again.
TEST(ExpressionNames, AmbiguousNamesAreQualifiedByScope) {
    KELVO_REQUIRE_PEER(std::string(CLASSES_ELF));
    ELFW_RegisterServices();
    ASSERT_EQ(ELFW_Open(QStringLiteral(CLASSES_ELF)), 0);
    SYM_SetMemoryReader(&ReadFromImage);
    EXPECT_TRUE(IsSymbolNameAmbiguous(QStringLiteral("counter")));
    EXPECT_FALSE(IsSymbolNameAmbiguous(QStringLiteral("g_derived")));
    for (const char* expr : {"ns::counter", "g_derived", "ns::inner::value"}) {
        CExpression e(QString::fromUtf8(expr));
        ASSERT_GT(e.Evaluate(CSrcLoc{}), -1) << expr;
        const CSymbol& v = e.GetResult();
        const QString text = QualifySymbolName(v.GetName(), v.handle);
        if (QString::fromUtf8(expr).contains(QStringLiteral("counter"))) EXPECT_EQ(text, QStringLiteral("ns::counter"));
        EXPECT_EQ(v.GetCachedExpressionText(), text);
        CExpression back(text);
        ASSERT_GT(back.Evaluate(CSrcLoc{}), -1) << text.toStdString();
        EXPECT_EQ(back.GetResult().handle, v.handle) << text.toStdString();
    }
    SYM_SetMemoryReader(nullptr);
    ELFW_Close();
}

}  // namespace
