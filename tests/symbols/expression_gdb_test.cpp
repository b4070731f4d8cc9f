// Expressions on the globals of a cross-built Cortex-M4 program, evaluated
// from the program image, against gdb-multiarch's print, ptype and sizeof on
// the same file. Where the debugger's rules differ from C on purpose, the row
// says so and gives the debugger's answer.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <map>
#include <span>

#include "app_log.h"
#include "elf_names.h"
#include "elf_open.h"
#include "elfw_open.h"
#include "elf_program_tables.h"
#include "elfw_state.h"
#include "expr_operands.h"
#include "expression.h"
#include "kelvo_test_support.h"
#include "location_text.h"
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
    {"g_long - g_ulong", false, ""},  // unsigned long, wrapping at 32 bits
    {"g_float + 1.5", false, ""},
    {"g_double / 4", false, ""},
    {"g_char + 1", false, ""},
    {"g_schar * 2", false, ""},
    {"g_myuint * 2", false, ""},
    {"g_bool + 1", false, ""},
    {"g_int == -7", false, ""},
    {"g_int < 0 && g_uint > 0", false, ""},
    {"g_int < g_uint", false, ""},  // g_int converted to unsigned
    {"!g_int", false, ""},
    {"g_uchar & 0xF0 | 3", false, ""},
    {"g_ushort ^ 0xFF", false, ""},
    {"g_ull >> 40", false, ""},
    {"-g_int", false, ""},
    {"~(g_uchar)", false, ""},  // the complement of the promoted int
    {"~g_uchar", false, ""},
    {"g_uint + g_uint", false, ""},  // wraps at 32 bits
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
    // A scalar cast converts, as C does: an integer to float, zero extension.
    {"(float)g_ull", false, ""},
    {"(int)g_ushort", false, ""},
    {"(double)g_int", false, ""},
    {"(_Bool)g_uint", false, ""},
    {"(int)g_float", false, ""},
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
    {"g_flags.b", 'd', 10},
    {"g_flags.b", 'x', 16, "0x1d"},  // a bit-field's own bits, not widened to int
    {"g_flags.c", 'x', 16}, {"g_flags.e", 't', 2},
    {"g_pt.y", 'd', 10},    {"g_word.b[1]", 'x', 16}, {"g_int", 't', 2},       {"g_myuint", 'u', 10},
    {"g_flags.b", 'd', 0},  // the default format of a number is decimal, signed by its type
};

// gdb's answer (the text after " = ") to each command, in order.
std::vector<std::string> AskGdbValues(const char* elf, const std::vector<std::string>& commands) {
    std::vector<std::string> argv = {KELVO_PEER_GDB, "-batch", "-nx", elf};
    for (const std::string& c : commands) argv.insert(argv.end(), {"-ex", "echo @@\\n", "-ex", c});
    const auto out = RunTool(argv);
    std::vector<std::string> values;
    for (const std::string& line : kelvo::test::SplitLines(out.out)) {
        if (line == "@@") values.emplace_back();
        else if (!values.empty() && !line.empty() && line[0] == '$') values.back() = line.substr(line.find(" = ") + 3);
    }
    EXPECT_EQ(values.size(), commands.size()) << out.out << out.err;
    values.resize(commands.size());
    return values;
}

// Opens the program with its image as the target's memory for one test.
class ProgramImage {
public:
    explicit ProgramImage(const char* elf) {
        ELFW_RegisterServices();
        opened_ = ELFW_Open(QString::fromUtf8(elf)) == 0;
        SYM_SetMemoryReader(&ReadFromImage);
    }
    ~ProgramImage() {
        SYM_SetMemoryReader(nullptr);
        ELFW_Close();
    }
    bool Opened() const { return opened_; }
    static CSymbol Eval(const std::string& expr) {
        CExpression e(QString::fromStdString(expr));
        const int32_t n = e.Evaluate(CSrcLoc{});
        EXPECT_GE(n, 0) << expr << ": " << e.GetErrorText().toStdString();
        return e.GetResult();
    }

private:
    bool opened_ = false;
};

TEST(ExpressionGdb, ValueTextsMatchGdbFormats) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
    std::vector<std::string> commands;
    for (const FormatRow& r : kFormatRows) commands.push_back(std::string("print/") + r.gdbFormat + " " + r.expr);
    const std::vector<std::string> gdb = AskGdbValues(GLOBALS_ELF, commands);

    ProgramImage image(GLOBALS_ELF);
    ASSERT_TRUE(image.Opened());
    for (size_t i = 0; i < std::size(kFormatRows); ++i) {
        const FormatRow& r = kFormatRows[i];
        QString text = ProgramImage::Eval(r.expr).FormatValueText(r.format, r.format == 16, false, false, false);
        if (r.format == 16) text = text.toLower();
        std::string ours = text.toStdString();
        std::string want = r.intended ? r.intended : gdb[i];
        if (r.gdbFormat == 'c') want = want.substr(want.find(' ') + 1);  // "65 'A'": the character
        if (r.gdbFormat == 't') ours.erase(0, std::min(ours.find_first_not_of('0'), ours.size() - 1));
        EXPECT_EQ(ours, want) << r.expr << " /" << r.gdbFormat;
    }
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

std::string Hex8(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
    return buf;
}

// Symbolic value texts: enumerators by name with the number, pointers with
// the function or object they point to. gdb prints "GREEN" and
// "(int (*)(void)) 0x8000125 <main>"; the debugger "GREEN (5)" and
// "main (0x08000125)".
TEST(ExpressionGdb, SymbolicTextsMatchGdb) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
    const char* exprs[] = {"g_color",   "g_sign",  "g_odd",       "g_colors[0]", "g_colors[1]", "g_tagged.color",
                           "g_fn",      "g_op",    "g_tagged.op", "g_nofn",      "g_ptr",       "g_head",
                           "g_vptr",    "g_ppair", "g_int"};
    std::vector<std::string> commands;
    for (const char* e : exprs) {
        commands.push_back(std::string("print ") + e);
        commands.push_back(std::string("print/d ") + e);
    }
    const std::vector<std::string> gdb = AskGdbValues(GLOBALS_ELF, commands);

    ProgramImage image(GLOBALS_ELF);
    ASSERT_TRUE(image.Opened());
    for (size_t i = 0; i < std::size(exprs); ++i) {
        const std::string& print = gdb[2 * i];
        const std::string& decimal = gdb[2 * i + 1];
        const CSymbol v = ProgramImage::Eval(exprs[i]);
        std::string want;
        int format = 10;
        if (print.rfind('(', 0) == 0) {
            // "(type) 0xADDR <name>" or "(type) 0x0"
            format = 16;
            const size_t at = print.find(") 0x") + 2;
            const size_t end = print.find(' ', at);
            const std::string hex = print.substr(at, end - at);
            const size_t open = print.find('<');
            // With a name the address is written in full, alone as a plain number.
            want = open == std::string::npos
                       ? hex
                       : print.substr(open + 1, print.find('>') - open - 1) + " (" + Hex8(std::stoull(hex, nullptr, 16)) + ")";
        } else if (!print.empty() && (std::isalpha(uint8_t(print[0])) || print[0] == '_')) {
            want = print + " (" + decimal + ")";
        } else {
            want = decimal;
        }
        EXPECT_EQ(Lower(v.FormatValueText(format, true, false, false, true).toStdString()), Lower(want)) << exprs[i];
    }
    // The text a user edits for a function pointer is the function's name.
    EXPECT_EQ(ProgramImage::Eval("g_op").GetPlainValueText(0), QStringLiteral("sub"));
    EXPECT_EQ(ProgramImage::Eval("g_fn").GetPlainValueText(16), QStringLiteral("main"));
    EXPECT_EQ(ProgramImage::Eval("g_nofn").GetPlainValueText(16), QString());
}

// A function's name typed for a function pointer gives the address the linker
// puts into a pointer to that function (the Thumb bit included); a number
// inside a function gives that function; a function of another type gives its
// address with a warning; an unknown name gives nothing.
TEST(ExpressionGdb, FunctionPointerTextsGiveTheFunctionsAddress) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
    const std::vector<std::string> gdb =
        AskGdbValues(GLOBALS_ELF, {"print/x (unsigned)g_tagged.op", "print/x (unsigned)g_op", "print/x (unsigned)&twice",
                                   "print/x (unsigned)&add + 6"});
    const auto number = [](const std::string& text) { return uint64_t(std::stoull(text, nullptr, 16)); };
    ProgramImage image(GLOBALS_ELF);
    ASSERT_TRUE(image.Opened());
    const CSymbol op = ProgramImage::Eval("g_op");
    ASSERT_NE(op.FunctionTypeHandle(), 0u);
    const auto bytesOf = [&](const QString& text) {
        const QByteArray b = op.ParseFunctionPointerText(text);
        uint64_t v = 0;
        std::memcpy(&v, b.constData(), size_t(std::min<qsizetype>(b.size(), 8)));
        return std::make_pair(b.size(), v);
    };
    static QStringList warnings;
    warnings.clear();
    LogSetConsoleSink([](const QString& line, int consoleClass) {
        if (consoleClass == 13) warnings << line;
    });
    EXPECT_EQ(bytesOf(QStringLiteral("add")), std::make_pair(qsizetype(8), number(gdb[0])));    // g_tagged.op = add
    EXPECT_EQ(bytesOf(QStringLiteral(" sub ")), std::make_pair(qsizetype(8), number(gdb[1])));  // g_op = sub
    const std::string inside = "0x" + gdb[3].substr(2);
    EXPECT_EQ(bytesOf(QString::fromStdString(inside)), std::make_pair(qsizetype(8), number(gdb[0])));
    EXPECT_EQ(bytesOf(QStringLiteral("0")), std::make_pair(qsizetype(8), uint64_t(0)));  // null stays possible
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(bytesOf(QStringLiteral("twice")).second & ~1ull, number(gdb[2]) & ~1ull);
    EXPECT_EQ(bytesOf(QStringLiteral("no_such_function")).first, 0);
    LogSetConsoleSink(nullptr);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("Note: value of g_op does not match its type")))
        << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("Cannot update g_op: unknown symbol \"no_such_function\"")))
        << warnings[1].toStdString();
    // Typed into the value, the text goes the same way.
    bool isText = true;
    EXPECT_EQ(op.TextToValueBytes(QStringLiteral("add"), 0, &isText), op.ParseFunctionPointerText(QStringLiteral("add")));
    EXPECT_FALSE(isText);
}

// A function's value is its address, as gdb prints it ("{int (int, int)}
// 0x... <add>"), and nothing is read for it; texts that name places resolve to
// gdb's addresses ("print &x" is where x lives), ranges and numbers to memory.
TEST(ExpressionGdb, FunctionValuesAndLocationTexts) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
    const std::vector<std::string> gdb = AskGdbValues(
        GLOBALS_ELF, {"print add", "print twice", "print/x (unsigned)&g_int", "print/x (unsigned)&g_ptr",
                      "print/x (unsigned)g_ptr"});
    const auto address = [](const std::string& text) {
        return uint64_t(std::stoull(text.substr(text.find("0x")), nullptr, 16));
    };
    ProgramImage image(GLOBALS_ELF);
    ASSERT_TRUE(image.Opened());
    int index = 0;
    for (const char* function : {"add", "twice"}) {
        CExpression e{QString::fromUtf8(function)};
        ASSERT_EQ(e.Evaluate(CSrcLoc{}), 8) << function << ": " << e.GetErrorText().toStdString();
        uint64_t v = 0;
        std::memcpy(&v, e.GetResult().value.constData(), 8);
        EXPECT_EQ(v & ~1ull, address(gdb[size_t(index++)]) & ~1ull) << function;
        EXPECT_TRUE(e.GetRangesRead().isEmpty()) << function << ": nothing read";
        bool ok = false;
        EXPECT_EQ(CSymbol::FromExpression(QString::fromUtf8(function), CSrcLoc{}).ReadValue(&ok) & ~1ull, v & ~1ull);
    }
    const uint64_t intAddr = address(gdb[2]), ptrAddr = address(gdb[3]), ptrValue = address(gdb[4]);
    EXPECT_EQ(ptrValue, intAddr);
    bool ok = false;
    EXPECT_EQ(CSymbol::FromExpression(QStringLiteral("&g_int"), CSrcLoc{}).ReadValue(&ok), intAddr);

    struct Case {
        const char* text;
        bool resolves;
        uint32_t kind;  // of the single piece
        uint64_t address;
        int32_t size;
        bool usableAsAddress;
    };
    const Case cases[] = {
        {"1000,100", true, ELF_LOC_ADDRESS, 0x1000, 100, true},
        {"1000,0x100", true, ELF_LOC_ADDRESS, 0x1000, 0x100, true},
        {"1000-1100", true, ELF_LOC_ADDRESS, 0x1000, 0x100, true},
        {"0x2000", true, ELF_LOC_ADDRESS, 0x2000, 0, true},
        {"g_int", true, ELF_LOC_ADDRESS, intAddr, 4, false},
        {"g_ptr", true, ELF_LOC_ADDRESS, ptrAddr, 4, true},
        {"", false, 0, 0, 0, false},
        {"no_such_symbol", false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ELF_SYM_LOC loc{};
        int32_t size = -1;
        CSymbol value;
        EXPECT_EQ(ResolveLocationText(QString::fromUtf8(c.text), &loc, &size, &value), c.resolves);
        EXPECT_EQ(IsExpressionValid(QString::fromUtf8(c.text)), c.usableAsAddress);
        if (!c.resolves) continue;
        ASSERT_EQ(loc.count, 1u);
        EXPECT_EQ(loc.pieces[0].kind, c.kind);
        EXPECT_EQ(loc.pieces[0].address, c.address);
        EXPECT_EQ(size, c.size);
        uint64_t at = 0;
        EXPECT_TRUE(EvalExprToLocation(QString::fromUtf8(c.text), &at, &size));
        EXPECT_EQ(at, c.address);
    }
    // A source location is where gdb's `info line` says the line's code starts;
    // a line without code names no place.
    const auto info = RunTool({KELVO_PEER_GDB, "-batch", "-nx", GLOBALS_ELF, "-ex", "info line add"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info.out, m, std::regex(R"re(Line (\d+) of "([^"]+)" starts at address (0x[0-9a-f]+))re")))
        << info.out << info.err;
    const std::string file = std::filesystem::path(m[2].str()).filename().string();
    const QString line = QString::fromStdString(file + ":" + m[1].str());
    ELF_SYM_LOC lineLoc{};
    int32_t lineSize = -1;
    ASSERT_TRUE(ResolveLocationText(line, &lineLoc, &lineSize, nullptr)) << line.toStdString();
    ASSERT_EQ(lineLoc.count, 1u);
    EXPECT_EQ(lineLoc.pieces[0].kind, uint32_t(ELF_LOC_ADDRESS));
    EXPECT_EQ(lineLoc.pieces[0].address, std::stoull(m[3].str(), nullptr, 16));
    EXPECT_EQ(lineSize, 0);
    EXPECT_TRUE(IsExpressionValid(line));
    EXPECT_FALSE(ResolveLocationText(QString::fromStdString(file + ":1"), &lineLoc, &lineSize, nullptr))
        << "the file's first line has no code";
    EXPECT_FALSE(ResolveLocationText(QStringLiteral("no_such_file.c:3"), &lineLoc, &lineSize, nullptr));

    // "&g_int" is a value (the address) without a place of its own in memory.
    uint64_t at = 0;
    int32_t size = 0;
    EXPECT_TRUE(IsExpressionValid(QStringLiteral("&g_int")));
    EXPECT_TRUE(EvalExprToLocation(QStringLiteral("&g_int"), &at, &size));
    EXPECT_EQ(at, intAddr);
}

// Sampled values shown as a base type: the double narrowed or converted, an
// integer type picked by size and signedness for type 0.
TEST(ExpressionValues, SampledDoublesAsBaseTypes) {
    struct Case {
        double value;
        int type, size;
        bool isSigned;
        int format;
        const char* text;
    };
    const Case cases[] = {
        {-1.0, 0, 1, true, 10, "-1"},      {-1.0, 0, 1, false, 10, "255"},
        {-1.0, 0, 2, true, 10, "-1"},      {-1.0, 0, 2, false, 16, "0xFFFF"},
        {300.7, 0, 4, true, 10, "300"},    {-2.0, 0, 8, true, 10, "-2"},
        {1.5, 11, 4, true, 10, "1.5"},     {0.25, 12, 8, true, 10, "0.25"},
        {1e19, 10, 8, false, 10, "10000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ValueToTextAsType(c.value, c.type, c.size, c.isSigned, nullptr, c.format, 0, true, false)
                      .toUpper()
                      .replace(QLatin1String("0X"), QLatin1String("0x"))
                      .toStdString(),
                  c.text);
    }
}

// One-line summaries of arrays and structures, as gdb prints the same objects
// (gdb writes arrays in braces, enumerators without their number and
// characters with their character).
TEST(ExpressionGdb, ValueSummariesMatchGdb) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
    const char* exprs[] = {"g_pt", "g_pts[1]", "g_shorts", "g_arr[1]", "g_pair", "g_flags", "g_colors", "g_word.s",
                           "g_n1.pos", "g_int", "g_color"};
    std::vector<std::string> commands;
    for (const char* e : exprs) commands.push_back(std::string("print ") + e);
    commands.push_back("print/x (unsigned)g_tagged.op");
    const std::vector<std::string> gdb = AskGdbValues(GLOBALS_ELF, commands);

    ProgramImage image(GLOBALS_ELF);
    ASSERT_TRUE(image.Opened());
    const std::regex enumNumber(" \\(-?[0-9]+\\)"), character(" '(\\\\[0-9]+|\\\\.|.)'");
    for (size_t i = 0; i < std::size(exprs); ++i) {
        CSymbol v = ProgramImage::Eval(exprs[i]);
        std::string ours = std::regex_replace(v.GetValueSummary(0, INT_MAX).toStdString(), enumNumber, "");
        std::replace(ours.begin(), ours.end(), '[', '{');
        std::replace(ours.begin(), ours.end(), ']', '}');
        EXPECT_EQ(ours, std::regex_replace(gdb[i], character, "")) << exprs[i];
    }
    // Nested structures are not expanded, nested arrays show four elements.
    CSymbol tagged = ProgramImage::Eval("g_tagged");
    const std::string op = gdb.back().substr(2);
    EXPECT_EQ(Lower(tagged.GetValueSummary(0, INT_MAX).toStdString()),
              Lower("{color = BLUE (6), vals = [1, 2, 3, 4, ...], at = {struct}, op = " + op + "}"));
    EXPECT_EQ(tagged.GetValueSummary(10, 1), QStringLiteral("{color = BLUE (6)}"));
    CSymbol shorts = ProgramImage::Eval("g_shorts");
    EXPECT_EQ(shorts.GetValueSummary(10, 2), QStringLiteral("[-1, -2, ...]"));
    // Arrays of structures have no one-line text.
    CSymbol pts = ProgramImage::Eval("g_pts");
    EXPECT_EQ(pts.GetValueSummary(0, INT_MAX), QString());
    // The summary stops where the tool tip has no more room.
    SYM_SetToolTipHooks([](const QString& text) { return text.size() < 12; }, nullptr);
    EXPECT_EQ(shorts.GetValueSummary(10, INT_MAX), QStringLiteral("[-1, -2, -3, ...]"));
    EXPECT_EQ(ProgramImage::Eval("g_pt").GetValueSummary(0, INT_MAX), QStringLiteral("{x = 3, y = -4}"));
    SYM_SetToolTipHooks(nullptr, nullptr);
    // The summary reads copies: the element that a window holds keeps its value.
    CSymbol& first = shorts.GetMember(0, true);
    EXPECT_TRUE(first.value.isEmpty());
}

// The rows of a value's tool tip against gdb's value, address, size and type.
TEST(ExpressionGdb, ToolTipRowsMatchGdb) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
    const std::vector<std::string> gdb = AskGdbValues(
        GLOBALS_ELF, {"print g_int", "print/x g_int", "print/x (unsigned)&g_int", "print/c g_char", "print g_text",
                      "print/x (unsigned)&g_flags", "print/x (unsigned)&g_pt", "print g_pt"});
    const auto digits = [](const QString& text) {
        QString d;
        for (QChar c : text)
            if (c.isLetterOrNumber()) d += c.toLower();
        return d.toStdString();
    };
    const auto hexDigits = [](std::string gdbHex) {
        gdbHex = gdbHex.substr(2);
        return std::string(8 - std::min<size_t>(gdbHex.size(), 8), '0') + gdbHex;
    };
    ProgramImage image(GLOBALS_ELF);
    ASSERT_TRUE(image.Opened());

    CSymbol i = ProgramImage::Eval("g_int");
    SymbolToolTip tip = i.GetToolTipRows(false);
    EXPECT_EQ(tip.title, QStringLiteral("g_int"));
    EXPECT_EQ(tip.labels, QStringList({"Dec", "Hex", "Location", "Size", "Type"}));
    EXPECT_EQ(tip.values[0].toStdString(), gdb[0]);
    EXPECT_EQ(Lower(tip.values[1].toStdString()), gdb[1].substr(2));
    EXPECT_EQ(digits(tip.values[2]), hexDigits(gdb[2]));
    EXPECT_EQ(tip.values[3], QStringLiteral("4 Bytes"));
    EXPECT_EQ(tip.values[4], QStringLiteral("int"));

    CSymbol c = ProgramImage::Eval("g_char");
    tip = c.GetToolTipRows(false);
    EXPECT_EQ(tip.labels, QStringList({"Dec", "Hex", "Character", "Location", "Size", "Type"}));
    EXPECT_EQ(tip.values[2].toStdString(), gdb[3].substr(gdb[3].find(' ') + 1));  // 'A'

    CSymbol text = ProgramImage::Eval("g_text");
    tip = text.GetToolTipRows(false);
    EXPECT_EQ(tip.labels, QStringList({"Value", "Text", "Location", "Size", "Type"}));
    // gdb: "kelvo\000\000"; the character text ends at the first 0 byte.
    EXPECT_EQ(tip.values[1].toStdString(), gdb[4].substr(0, gdb[4].find("\\000")) + "\"");
    EXPECT_EQ(tip.values[3], QStringLiteral("8 Bytes"));

    CSymbol b = ProgramImage::Eval("g_flags.b");
    tip = b.GetToolTipRows(false);
    EXPECT_EQ(tip.title, QStringLiteral("(g_flags).b"));
    EXPECT_EQ(tip.labels, QStringList({"Dec", "Hex", "Location", "Size", "Type"}));
    EXPECT_EQ(tip.values[0], QStringLiteral("-3"));
    EXPECT_EQ(tip.values[1], QStringLiteral("1D"));  // the field's own five bits
    EXPECT_EQ(digits(tip.values[2]), hexDigits(gdb[5]));
    EXPECT_EQ(tip.values[3], QStringLiteral("5 Bit"));
    EXPECT_EQ(tip.values[4], QStringLiteral("int[7:3]"));

    // The rows go to the tool tip the application installed.
    static SymbolToolTip shown;
    SYM_SetToolTipHooks(nullptr, [](const SymbolToolTip& t) { shown = t; });
    CSymbol pt = ProgramImage::Eval("g_pt");
    EXPECT_EQ(pt.GetToolTipText(false), QVariant(QString()));
    SYM_SetToolTipHooks(nullptr, nullptr);
    EXPECT_EQ(shown.title, QStringLiteral("g_pt"));
    EXPECT_EQ(shown.labels, QStringList({"Value", "Location", "Size", "Type"}));
    EXPECT_EQ(shown.values[0].toStdString(), gdb[7]);
    EXPECT_EQ(digits(shown.values[1]), hexDigits(gdb[6]));
    EXPECT_EQ(shown.values[2], QStringLiteral("8 Bytes"));
    EXPECT_EQ(shown.values[3], QStringLiteral("struct point"));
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

// A member of a base-class part reads as the object's member, a member of a
// referenced object through the reference; both texts find the member again.
TEST(ExpressionNames, BasePartsAndReferencesInExpressionTexts) {
    KELVO_REQUIRE_PEER(std::string(CLASSES_ELF));
    ProgramImage image(CLASSES_ELF);
    ASSERT_TRUE(image.Opened());
    CSymbol derived = ProgramImage::Eval("g_derived");
    const CSymbol& inherited = derived.FindMember(QStringLiteral("base_val"));
    ASSERT_TRUE(inherited.IsValid());
    CSymbol ref = ProgramImage::Eval("g_bref");
    const CSymbol& tag = ref.GetMember(0, true).FindMember(QStringLiteral("tag"));
    ASSERT_TRUE(tag.IsValid());
    const struct {
        const CSymbol* member;
        const char* text;
    } cases[] = {{&inherited, "(g_derived).base_val"}, {&tag, "(g_bref).tag"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.member->GetCachedExpressionText(), QString::fromUtf8(c.text));
        EXPECT_EQ(ProgramImage::Eval(c.text).GetAddress(), c.member->GetAddress()) << c.text;
    }
}

// Symbols built from handles are kept per program file: a symbol of the same
// handle in another file is that file's, as the program-file layer names it.
TEST(SymbolCache, AnotherProgramFileBuildsItsSymbolsAgain) {
    KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
    KELVO_REQUIRE_PEER(std::string(CLASSES_ELF));
    ELF_SYM_HANDLE handle = 0;
    QString first;
    {
        ProgramImage image(GLOBALS_ELF);
        ASSERT_TRUE(image.Opened());
        const CSymbol v = ProgramImage::Eval("g_int");
        handle = v.handle;
        first = v.GetName();
        const CSymbol again(handle, ~0ull, 0, nullptr);
        EXPECT_EQ(again.GetName(), first);
        EXPECT_EQ(again.GetAddress(), v.GetAddress());
        EXPECT_NE(again.serial, v.serial) << "built apart: serials of their own";
    }
    ProgramImage image(CLASSES_ELF);
    ASSERT_TRUE(image.Opened());
    const CSymbol other(handle, ~0ull, 0, nullptr);
    const char* n = ELF_GetSymNameDemangled(handle);
    EXPECT_EQ(other.GetName(), QString::fromUtf8(n ? n : ""));
}

}  // namespace
