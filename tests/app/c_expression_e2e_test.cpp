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
// The type of every row is the compiler's: a probe global of the program has the
// type C gives the expression (__typeof__) and the value C computes, read by gdb.
// gdb's own rules differ from C's in types (a character literal is a char, sizeof
// int, a pointer difference long whatever the target, a result typed by its width:
// long for long long on RV64, unsigned int for unsigned long on ARM, a bit-field
// promoted to its declared type, no common type of the conditional operator) and
// in a few values (those rows take the probe's).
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

// A row of the expression table (fixtures/c_expressions.tsv): its value is
// gdb's print of it unless gdb's rule is not C's ("c": the compiler's probe of
// it); its type the compiler's, the probe's whatis. `lp64`: only where long has
// 64 bits.
struct Row {
    std::string group, expr, probe;
    bool valueFromProbe = false;
    bool lp64 = false;
};

std::vector<Row> TableRows() {
    std::vector<Row> rows;
    std::ifstream in(KELVO_C_EXPRESSIONS);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        const size_t flags = line.find('\t', tab + 1);
        Row row;
        row.group = line.substr(0, tab);
        row.expr = line.substr(tab + 1, flags == std::string::npos ? std::string::npos : flags - tab - 1);
        const std::string f = flags == std::string::npos ? "" : line.substr(flags + 1);
        row.valueFromProbe = f.find('c') != std::string::npos;
        row.lp64 = f.find("lp64") != std::string::npos;
        row.probe = "probe_" + std::to_string(rows.size());
        rows.push_back(row);
    }
    return rows;
}

// No value in C: Kelvo says why (gdb refuses them or warns).
const char* const kNoValue[] = {"7 / 0", "g_int % 0", "1 << 32", "1 << -1", "g_bytes * 2", "g_text * 2",
                                "g_ip + g_ip3", "1 ? 2", "7.5 % 2", "g_double % 2", "7 % 2.5", "g_float % g_int",
                                "g_ip % 2", "&&g_int"};

// Indices C's address arithmetic takes whole (a negative one, one past an int, an
// unsigned one that wraps): the object at the address the pointer's width gives,
// as gdb reads it; no value where no memory answers (RV64's 0x400000004 bytes on).
// Outside the program's objects, so no probe holds them: gdb's value is compared.
const char* const kAddressed[] = {"g_ints[0x100000001]", "g_ints[-1]",       "g_ints[0xFFFFFFFFu]",
                                  "g_ip[0x100000000ll]", "g_ip[-0x100000000ll]", "g_ints[4]",
                                  "g_pairs[-1].first",   "g_matrix[1][-1]",  "g_bytes[0x100000000ull + 3]"};

// Conditions of the breakpoint in Check, each first true a round after the stop of
// the one before (arg is the round): the round the stop is at shows the value.
const char* const kConditions[] = {
    "arg == 1 + (g_double == 0.1)",     "arg == 10 + (0.1 + 0.2 > 0.3)", "arg == 20 + (-1 < 0u)",
    "arg == 30 + (0xFFFFFFFFu + 1 == 0)", "arg == 40 + sizeof(1)",      "arg == 50 + (g_int < g_uint)",
    "arg == 60 + (g_bytes + 1 == &g_bytes[1])", "arg == 70 + (g_colour - 3 > 0)", "arg == 80 + (g_ip3 - g_ip)",
    "arg == (g_float == 0.1f ? 91 : 95)",
    // A condition's own value is true as C tests it, whatever its type: the first
    // round it is 0.5, 2^32 or a long long whose low half is 0 stops; -0.0 is false.
    "(arg >= 100) * 0.5 + (arg >= 105) / 3.0", "(arg >= 110) * 0x100000000ll + (arg >= 115)",
    "(arg >= 120) * g_high + (arg >= 125)", "arg >= 135 ? 1.0f : arg >= 130 ? -0.0f : 0.0f",
    "arg >= 140 ? g_text : 0",
};

using Reads = ExpressionReads;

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
    return ParseExpressionReads(run.out + run.err);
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
    std::vector<Row> rows;
    for (const Row& row : TableRows())
        if (!row.lp64 || core.longBits == 64) rows.push_back(row);
    ASSERT_GT(rows.size(), 100u);
    std::vector<std::string> values;
    for (const Row& row : rows) {
        values.push_back(row.expr);
        values.push_back(row.probe);
    }
    values.insert(values.end(), std::begin(kNoValue), std::end(kNoValue));
    values.insert(values.end(), std::begin(kAddressed), std::end(kAddressed));
    const Reads r = ReadAll(core, elf, values, {std::begin(kConditions), std::end(kConditions)});
    int compared = 0;
    for (const Row& row : rows) {
        const std::string& e = row.expr;
        const std::string type = At(r.gdbType, row.probe);
        const std::string what = row.group + ": " + e + " (" + type + ")";
        const std::string& valueKey = row.valueFromProbe ? row.probe : e;
        ASSERT_NE(At(r.gdb, row.probe), "none") << what << ": gdb gave no value of the probe\n" << r.out;
        // Kelvo's hexadecimal is the number's; floating values compare as printed.
        if (Floating(type))
            EXPECT_EQ(At(r.watch, e), At(r.gdbText, valueKey)) << what;
        else
            EXPECT_EQ(At(r.kelvo, e), At(r.gdb, valueKey)) << what;
        EXPECT_EQ(TypeText(At(r.watchType, e)), TypeText(type)) << what;
        ++compared;
    }
    EXPECT_EQ(compared, int(rows.size()));
    for (const char* e : kNoValue)
        EXPECT_EQ(At(r.kelvo, e).rfind("0x", 0), std::string::npos) << e << " has a value: " << At(r.kelvo, e);
    for (const char* e : kAddressed) {
        const std::string peer = At(r.gdb, e);
        if (peer == "none")
            EXPECT_EQ(At(r.kelvo, e).rfind("0x", 0), std::string::npos) << e << " has a value: " << At(r.kelvo, e);
        else
            EXPECT_EQ(At(r.kelvo, e), peer) << e;
    }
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
