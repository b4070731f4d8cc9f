// C expressions as C computes them, through the real Kelvo's automation port
// (Elf.GetExprValue), its Watched Data (value and type of the export) and as
// breakpoint conditions, each against gdb-multiarch's print and whatis of the same
// expression on a twin kelvo-sim halted at the same line: literals of every C
// form, the integer promotions and the usual arithmetic conversions over globals
// of every arithmetic kind, shifts, division of negative values, comparisons,
// floating values, pointer and array arithmetic, sizeof and the conditional
// operator (fixtures/c_operands.c), on the Cortex-M4F, RV32GC and RV64GC (where
// long is 64 bits), GCC -O0 and -O2.
//
// Where gdb's rules are not C's (a character literal is a char there, sizeof and
// pointer differences are int and long whatever the target, a bit-field promotes
// to its declared type, the conditional operator takes no common type), the
// compiler is the peer: a probe global of the program has the type C gives the
// expression (__typeof__) and the value C computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Core {
    const char* name;      // the programs' file-name part
    const char* device;    // Kelvo's built-in device
    const char* sim;       // the twin kelvo-sim's options
    const char* gdbStart;  // gdb's commands after its load
    int longBits;
};

const Core kCores[] = {
    // gdb's load leaves the stack pointer to the reset, which takes it from the vectors.
    {"m4f", "STM32F401CB", "+arm-cortex-m4 +vfp4d16sp --mem RX,08000000,20000 --mem RWX,20000000,10000",
     "set $sp = *(unsigned int *)0x08000000", 32},
    {"rv32", "RV32", "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000", "", 32},
    {"rv64", "RV64", "+RV64 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000", "", 64},
};

// An expression and its peers: gdb's reading of the expression itself unless a
// probe of the program holds C's value or type. `longBits` limits a row to the
// programs whose long has that width (0: every program).
struct Row {
    const char* expr;
    const char* valueFrom = nullptr;
    const char* typeFrom = nullptr;
    int longBits = 0;
};

// Every C form of a literal: int, unsigned, long and long long by value and
// suffix (hexadecimal and octal ones unsigned where int cannot hold them),
// characters, double unless suffixed f.
const Row kLiterals[] = {
    {"1"}, {"1u"}, {"1l"}, {"1ul"}, {"1ll"}, {"1ull"}, {"1LU"}, {"0x7FFFFFFF"}, {"0x80000000"}, {"0xFFFFFFFF"},
    {"0x100000000"}, {"2147483647"}, {"2147483648"}, {"4294967295"}, {"4294967296"}, {"0xFFFFFFFFFFFFFFFF"},
    {"017"}, {"0777u"}, {"020000000000"}, {"0x80000000l"}, {"2147483648l"},
    {"'a'", nullptr, "probe_char_literal"}, {"'\\n'", nullptr, "probe_char_literal"},
    {"0.1"}, {"0.1f"}, {"1e3"}, {"1e3f"}, {"0x1p4"}, {"1.5e-3f"}, {".5"}, {"2."}, {"-0.1"},
};

// sizeof of types and expressions: the value gdb's, the type C's size_t.
const Row kSizes[] = {
    {"sizeof(1)", nullptr, "probe_sizeof"},
    {"sizeof(1l)", nullptr, "probe_sizeof"},
    {"sizeof(1ll)", nullptr, "probe_sizeof"},
    {"sizeof(0.1)", nullptr, "probe_sizeof"},
    {"sizeof(0.1f)", nullptr, "probe_sizeof"},
    {"sizeof('a')", "probe_sizeof_char_literal", "probe_sizeof"},
    {"sizeof(int)", nullptr, "probe_sizeof"},
    {"sizeof(long)", nullptr, "probe_sizeof"},
    {"sizeof(long long)", nullptr, "probe_sizeof"},
    {"sizeof(g_bytes)", nullptr, "probe_sizeof"},
    {"sizeof(g_bytes + 1)", nullptr, "probe_sizeof"},
    {"sizeof(g_ints[0])", nullptr, "probe_sizeof"},
    {"sizeof(g_pairs)", nullptr, "probe_sizeof"},
    {"sizeof(struct Pair)", nullptr, "probe_sizeof"},
    {"sizeof(g_uchar + 0)", nullptr, "probe_sizeof"},
    {"sizeof(g_char)", nullptr, "probe_sizeof"},
    {"sizeof(g_text)", nullptr, "probe_sizeof"},
    {"sizeof(g_float * 2)", nullptr, "probe_sizeof"},
    {"sizeof(g_float * 2.0)", nullptr, "probe_sizeof"},
    {"sizeof(g_long)", nullptr, "probe_sizeof"},
    {"sizeof(char) - 2", "probe_sizeof_minus", "probe_sizeof_minus"},
};

// The integer promotions and the usual arithmetic conversions: signed and
// unsigned of each rank, wrap at the type's width, shifts, division and
// remainder of negative values, comparisons and logical operators as int.
const Row kConversions[] = {
    {"-1 < 0u"}, {"-1 < 0"}, {"-1l < 0u"}, {"-1 < 0ul"}, {"-1ll < 0u"}, {"0xFFFFFFFFu + 1"}, {"2147483647u + 1"},
    {"-7 / 2"}, {"-7 % 2"}, {"7 % -2"}, {"-7 / 2u"}, {"-7 >> 1"}, {"1 << 31"}, {"1u << 31"}, {"1ull << 40"},
    {"1l << 40", nullptr, nullptr, 64}, {"~0"}, {"~0u"}, {"!5"}, {"!0.0"}, {"5 > 3 > 1"}, {"2 == 2.0"},
    {"-g_uchar"}, {"-g_uint"}, {"~g_uchar"}, {"g_uchar + g_uchar"}, {"g_schar * g_uchar"}, {"g_short + g_ushort"},
    {"g_int + g_uint"}, {"g_int < g_uint"}, {"g_long + g_ulong"}, {"g_long < g_ulong"}, {"g_llong + g_uint"},
    {"g_ullong + g_int"}, {"g_ullong > g_llong"}, {"g_ullong / 3"}, {"g_llong / -7"}, {"g_llong % 1000"},
    {"g_int / 2"}, {"g_int % 3"}, {"g_int >> 1"}, {"g_uint >> 4"}, {"g_int << 2"}, {"g_uchar << 23"},
    {"g_char == 65"}, {"g_char + 1"}, {"g_schar >> 1"}, {"g_ushort << 16"}, {"g_uint * 2"}, {"g_ulong * 2"},
    {"g_colour + 1", nullptr, "probe_enum_plus"}, {"g_sign * 3"}, {"g_sign < 0"},
    {"g_bits.u3 + 1", nullptr, "probe_bit_field_plus"}, {"g_bits.s5 * 2"},
    {"g_bits.u31 + 1", nullptr, "probe_wide_bit_field_plus"},
    {"g_bits.u3 - 6", "probe_bit_field_minus", "probe_bit_field_minus"}, {"g_bits.w40 + 1"},
    {"g_bool + g_bool", "probe_bool_plus", "probe_bool_plus"},
    {"(unsigned char)g_int"}, {"(signed char)g_uchar"}, {"(long long)g_uint * 2"}, {"(int)g_uint"},
    {"(char)300"}, {"(unsigned short)-1 + 1"}, {"1 || g_round / 0"}, {"0 && g_round / 0"},
    {"g_int && g_uint"}, {"g_int || 0"},
};

// Floating values: double literals against double and float variables, float
// arithmetic kept in float, integers converted.
const Row kFloating[] = {
    {"g_double == 0.1"}, {"g_float == 0.1"}, {"g_float == 0.1f"}, {"0.1 + 0.2 > 0.3"}, {"0.1f + 0.2f"},
    {"0.1 + 0.2"}, {"g_float * 2"}, {"g_double / 3"}, {"g_float + g_double"}, {"g_int * 0.5"}, {"g_uint + 0.5"},
    {"1 / 3.0"}, {"-g_float"}, {"g_llong * 1.0"}, {"(float)g_double"}, {"(double)g_int / 2"}, {"1e3f / 3"},
    {"g_float > 0.1"},
};

// Pointers and arrays: an array decays to a pointer to its first element in
// arithmetic (either side of "+"), pointer - integer steps back, pointer -
// pointer counts elements (C's ptrdiff_t), comparisons of pointers.
const Row kPointers[] = {
    {"g_bytes + 1"}, {"*(g_bytes + 1)"}, {"1 + g_text"}, {"*(1 + g_text)"}, {"g_text + 2"}, {"g_ints + 3"},
    {"*(g_ints + 3)"}, {"3 + g_ints"}, {"*(3 + g_ints)"}, {"&g_ints[2]"}, {"g_ints + 3 - 1"}, {"*(g_ints + 3 - 1)"},
    {"&g_ints[2] - g_ints", nullptr, "probe_ptrdiff"}, {"g_ip3 - g_ip", nullptr, "probe_ptrdiff"},
    {"g_ip - g_ip3", nullptr, "probe_ptrdiff"}, {"g_ip3 - 1"}, {"*(g_ip3 - 1)"}, {"g_ip[-1]"}, {"*g_ip + 1"},
    {"g_ip + 1 == g_ip3 - 1"}, {"g_ip < g_ip3"}, {"g_ip > g_ip3"}, {"g_pp + 1"}, {"(g_pp + 1)->second"},
    {"g_pp - g_pairs", nullptr, "probe_ptrdiff"}, {"&g_pairs[2] - g_pp", nullptr, "probe_ptrdiff"},
    {"g_pairs + 2"}, {"(g_pairs + 2)->first"}, {"*(g_ints + 1) * 2"}, {"g_text[1]"}, {"*g_text + 1"},
    {"g_bytes == &g_bytes[0]"}, {"!g_text"}, {"g_text && g_ip"}, {"g_bytes + 8 - g_bytes", nullptr, "probe_ptrdiff"},
};

// The conditional operator: one operand evaluated, the result of C's common type.
const Row kConditionals[] = {
    {"1 ? 2 : 3"}, {"0 ? 2 : 3u", nullptr, "probe_conditional"}, {"g_int < 0 ? g_int : -g_int"},
    {"g_int > 0 ? 1 : g_int > -10 ? 2 : 3"}, {"1 ? -1 : 0u", "probe_conditional", "probe_conditional"},
    {"0 ? 1 : 2.5", nullptr, "probe_conditional_double"}, {"g_ip ? *g_ip : 0"}, {"(g_int ? 10 : 20) + 1"},
    {"g_double == 0.1 ? 7 : 8"},
};

// No value in C: Kelvo says why (gdb refuses them or warns).
const char* const kNoValue[] = {"7 / 0", "g_int % 0", "1 << 32", "1 << -1", "g_bytes * 2", "g_text * 2",
                                "g_ip + g_ip3", "1 ? 2"};

// Conditions of the breakpoint in Check, each first true a round after the stop of
// the one before (arg is the round): the round the stop is at shows the value.
const char* const kConditions[] = {
    "arg == 1 + (g_double == 0.1)",     "arg == 10 + (0.1 + 0.2 > 0.3)", "arg == 20 + (-1 < 0u)",
    "arg == 30 + (0xFFFFFFFFu + 1 == 0)", "arg == 40 + sizeof(1)",      "arg == 50 + (g_int < g_uint)",
    "arg == 60 + (g_bytes + 1 == &g_bytes[1])", "arg == 70 + (g_colour - 3 > 0)", "arg == 80 + (g_ip3 - g_ip)",
    "arg == (g_float == 0.1f ? 91 : 95)",
};

std::vector<const Row*> AllRows() {
    std::vector<const Row*> rows;
    for (const auto& group : {std::pair{kLiterals, std::size(kLiterals)}, std::pair{kSizes, std::size(kSizes)},
                              std::pair{kConversions, std::size(kConversions)},
                              std::pair{kFloating, std::size(kFloating)}, std::pair{kPointers, std::size(kPointers)},
                              std::pair{kConditionals, std::size(kConditionals)}})
        for (size_t i = 0; i < group.second; ++i) rows.push_back(&group.first[i]);
    return rows;
}

struct Reads {
    std::map<std::string, std::string> kelvo, gdb, watch, gdbText, watchType, gdbType;
    std::string out;
};

// The line marked "// S" in the program's source.
int MarkedLine() {
    std::ifstream in(KELVO_C_OPERANDS_SOURCE);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find("// S") != std::string::npos) return n;
    return 0;
}

Reads ReadAll(const Core& core, const std::string& elf, const std::vector<std::string>& values,
              const std::vector<std::string>& conditions) {
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    const std::filesystem::path listing = dir / "expressions.txt";
    {
        std::ofstream out(listing);
        for (const std::string& v : values) out << "value\t" << v << "\n";
        for (const std::string& c : conditions) out << "condition\t" << c << "\n";
    }
    const std::string location = "c_operands.c:" + std::to_string(MarkedLine());
    const ToolResult run = RunTool({kelvo::test::XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON,
                                    KELVO_C_EXPRESSION_CLIENT, KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB,
                                    dir.path().string(), elf, core.device, core.sim, core.gdbStart, location,
                                    listing.string()});
    Reads r;
    r.out = run.out + run.err;
    for (const std::string& l : SplitLines(r.out)) {
        const size_t tab = l.find('\t');
        if (tab == std::string::npos) continue;
        for (auto [prefix, map] : {std::pair{std::string("kelvo:"), &r.kelvo}, std::pair{std::string("gdb:"), &r.gdb},
                                   std::pair{std::string("watch:"), &r.watch},
                                   std::pair{std::string("gdbtext:"), &r.gdbText},
                                   std::pair{std::string("watchtype:"), &r.watchType},
                                   std::pair{std::string("gdbtype:"), &r.gdbType}})
            if (l.rfind(prefix, 0) == 0) (*map)[l.substr(prefix.size(), tab - prefix.size())] = l.substr(tab + 1);
    }
    return r;
}

// A type's text without the blanks gdb puts before a pointer's "*".
std::string TypeText(std::string t) {
    for (size_t at; (at = t.find(" *")) != std::string::npos;) t.erase(at, 1);
    return t;
}

bool Floating(const std::string& type) { return type == "float" || type == "double" || type == "long double"; }

std::string At(const std::map<std::string, std::string>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? "(none)" : it->second;
}

struct Build {
    const Core* core;
    const char* level;
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.core->name << "_" << b.level; }

class CExpressionTable : public ::testing::TestWithParam<Build> {};

TEST_P(CExpressionTable, EvaluatesAsCAndAsGdbPrintsIt) {
    const Core& core = *GetParam().core;
    const std::string elf =
        std::string(KELVO_C_OPERANDS_DIR) + "/c_operands_" + core.name + "_" + GetParam().level + ".elf";
    for (const std::string& peer : {std::string("/usr/bin/xvfb-run"), std::string(KELVO_PEER_GDB), elf})
        KELVO_REQUIRE_PEER(peer);
    ASSERT_GT(MarkedLine(), 0);
    std::vector<const Row*> rows;
    for (const Row* row : AllRows())
        if (row->longBits == 0 || row->longBits == core.longBits) rows.push_back(row);
    std::vector<std::string> values;
    for (const Row* row : rows) {
        values.push_back(row->expr);
        for (const char* probe : {row->valueFrom, row->typeFrom})
            if (probe && std::find(values.begin(), values.end(), probe) == values.end()) values.push_back(probe);
    }
    values.insert(values.end(), std::begin(kNoValue), std::end(kNoValue));
    const Reads r = ReadAll(core, elf, values, {std::begin(kConditions), std::end(kConditions)});
    int compared = 0;
    for (const Row* row : rows) {
        const std::string e = row->expr;
        const std::string valueKey = row->valueFrom ? row->valueFrom : e;
        const std::string type = At(r.gdbType, row->typeFrom ? row->typeFrom : e);
        ASSERT_NE(At(r.gdb, valueKey), "(none)") << e << ": gdb gave no value\n" << r.out;
        // Kelvo's hexadecimal is the number's; floating values compare as printed.
        if (Floating(type))
            EXPECT_EQ(At(r.watch, e), At(r.gdbText, valueKey)) << e << " (" << type << ")";
        else
            EXPECT_EQ(At(r.kelvo, e), At(r.gdb, valueKey)) << e << " (" << type << ")";
        EXPECT_EQ(TypeText(At(r.watchType, e)), TypeText(type)) << e;
        ++compared;
    }
    EXPECT_EQ(compared, int(rows.size()));
    for (const char* e : kNoValue)
        EXPECT_EQ(At(r.kelvo, e).rfind("0x", 0), std::string::npos) << e << " has a value: " << At(r.kelvo, e);
    for (const char* c : kConditions) {
        const std::string key = std::string("stop:") + c + ":arg";
        ASSERT_NE(At(r.gdb, key), "none") << c << "\n" << r.out;
        EXPECT_EQ(At(r.kelvo, key), At(r.gdb, key)) << c;
    }
    if (HasFailure()) ADD_FAILURE() << r.out;
}

std::vector<Build> Builds() {
    std::vector<Build> builds;
    for (const Core& core : kCores)
        for (const char* level : {"O0", "O2"}) builds.push_back({&core, level});
    return builds;
}

INSTANTIATE_TEST_SUITE_P(Programs, CExpressionTable, ::testing::ValuesIn(Builds()),
                         [](const ::testing::TestParamInfo<Build>& info) {
                             return std::string(info.param.core->name) + "_" + info.param.level;
                         });

}  // namespace
}  // namespace kelvo::test
