// Values a unit reaches through its index tables, read on the real Kelvo through
// its automation port (cast_values_client.py) and by gdb-multiarch on a twin
// kelvo-sim at the same halt: globals and statics whose addresses are indexes
// into ".debug_addr" (clang's DWARF 5), structures defined in type units of
// ".debug_info" (GCC's -gdwarf-5 -fdebug-types-section) and a function whose cold
// part lies below its entry (GCC's -freorder-blocks-and-partition), on the
// Cortex-M4F and RV32GC (fixtures/dwarf5/); indexes and register numbers that
// lie, past their tables or wrapping back into them (sweep_indexes_m3.S).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "gdb_expression_reads.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct IndexCore {
    const char* name;
    const char* device;
    const char* sim;
    const char* gdbStart;
};

const IndexCore kIndexM4f{"m4f", "STM32F401CB", "+arm-cortex-m4 +vfp4d16sp --mem RX,08000000,20000 --mem RWX,20000000,10000",
                     "set $sp = *(unsigned int *)0x08000000"};
const IndexCore kIndexRv32{"rv32", "RV32", "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000", ""};

// The globals program's data: addresses, values, members and sizes.
const std::vector<std::string> kIndexGlobals = {
    "&counter", "&table", "&name", "&g_pt", "&g_seg.to", "&s_rounds", "counter", "table[3]", "name[1]",
    "g_pt.y", "g_seg.to.y", "g_seg.weight", "sizeof(g_pt)", "sizeof(g_seg)", "sizeof(table)", "s_rounds"};

struct IndexCase {
    const char* name;
    const char* program;  // sweep/<program>.elf
    const IndexCore* core;
    const char* source;    // fixtures/dwarf5/ source, "" for a location that is no line
    const char* marker;    // the location: the line holding this text, else the location itself
    std::vector<std::string> exprs;
};

const IndexCase kIndexCases[] = {
    {"clang_globals_m4f_O1", "clangglobals_m4f_O1", &kIndexM4f, "dwarf5_globals.c", "calls += step;", kIndexGlobals},
    {"clang_globals_m4f_O0", "clangglobals_m4f_O0", &kIndexM4f, "dwarf5_globals.c", "s_rounds++;", kIndexGlobals},
    {"clang_globals_rv32_O2", "clangglobals_rv32_O2", &kIndexRv32, "dwarf5_globals.c", "calls += step;", kIndexGlobals},
    {"type_units_m4f_O0", "typesglobals_m4f_O0", &kIndexM4f, "dwarf5_globals.c", "s_rounds++;", kIndexGlobals},
    {"type_units_rv32_O2", "typesglobals_rv32_O2", &kIndexRv32, "dwarf5_globals.c", "calls += step;", kIndexGlobals},
    // Break.Set(Work) halts at Work's entry, the address the expression and the
    // Functions window give.
    {"split_function_rv32_O2", "split_rv32_O2", &kIndexRv32, "", "*Work", {"$pc", "Work", "@Work", "&g_total"}},
    {"split_function_rv32_O3", "split_rv32_O3", &kIndexRv32, "", "*Work", {"$pc", "Work", "@Work"}},
};

void PrintTo(const IndexCase& c, std::ostream* out) { *out << c.name; }

std::string Location(const IndexCase& c) {
    if (!*c.source) return c.marker;
    const std::string path = std::string(KELVO_SWEEP_SOURCE_DIR) + "/../dwarf5/" + c.source;
    const std::vector<std::string> lines = SplitLines(ReadFile(path));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(c.marker) != std::string::npos) return std::string(c.source) + ":" + std::to_string(i + 1);
    return std::string();
}

class IndexTables : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexTables, ValuesAsGdbReadsThem) {
    const IndexCase& c = GetParam();
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + c.program + ".elf";
    for (const std::string& peer : {std::string("/usr/bin/xvfb-run"), std::string(KELVO_PEER_GDB), elf})
        KELVO_REQUIRE_PEER(peer);
    const std::string location = Location(c);
    ASSERT_FALSE(location.empty()) << c.marker;
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    std::vector<std::string> args{XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON, KELVO_CAST_VALUES_CLIENT,
                                  "--gdb-start", c.core->gdbStart, KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB,
                                  dir.path().string(), elf, c.core->device, c.core->sim, location};
    args.insert(args.end(), c.exprs.begin(), c.exprs.end());
    const ToolResult run = RunTool(args);
    const std::string out = run.out + run.err;
    std::map<std::string, std::string> kelvo, gdb;
    for (const std::string& l : SplitLines(out)) {
        const size_t tab = l.find('\t');
        if (tab == std::string::npos) continue;
        if (l.rfind("kelvo:", 0) == 0) kelvo[l.substr(6, tab - 6)] = l.substr(tab + 1);
        if (l.rfind("gdb:", 0) == 0) gdb[l.substr(4, tab - 4)] = l.substr(tab + 1);
    }
    for (const std::string& e : c.exprs) {
        ASSERT_EQ(gdb.count(e) ? gdb.at(e).rfind("0x", 0) : 1u, 0u) << e << ": gdb gave no value\n" << out;
        EXPECT_EQ(kelvo.count(e) ? kelvo.at(e) : "", gdb.at(e)) << e << "\n" << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, IndexTables, ::testing::ValuesIn(kIndexCases),
                         [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

// How gdb 13 reads a lie of sweep_indexes_m3.S: it refuses it, it wraps as
// libdwarf does (an index times four back to the table's first entry, a
// register number's low 32 bits), or it knows no DW_OP_constx at all.
enum class GdbReads { Refuses, Wraps, NoOperation };

struct IndexLie {
    const char* expr;
    const char* twin;  // the honest refusal beside it
    GdbReads gdb;
    bool asTwin;       // shown with the twin's text (an index: "<outofscope>", "<optimized out>")
};

const IndexLie kIndexLies[] = {
    {"a_wrap2", "a_end", GdbReads::Refuses, true},          // DW_OP_addrx 2^64 - 2
    {"a_wrap1", "a_end", GdbReads::Refuses, true},          // DW_OP_addrx 2^64 - 1
    {"a_2p62", "a_end", GdbReads::Wraps, true},             // DW_OP_addrx 2^62: g_first's 11
    {"k_wrap1", "k_end", GdbReads::NoOperation, true},      // DW_OP_constx 2^64 - 1
    {"k_2p62p2", "k_end", GdbReads::NoOperation, true},     // DW_OP_constx 2^62 + 2: the third entry
    {"x_2p32p4", "x_5000", GdbReads::Wraps, false},         // DW_OP_regx 2^32 + 4: r4
    {"x_2p32", "x_5000", GdbReads::Wraps, false},           // DW_OP_regx 2^32: r0
    {"t_2p40", "t_5000", GdbReads::Refuses, false},         // DW_OP_regval_type 2^40
    {"t_2p40_value", "t_5000", GdbReads::Refuses, false},   // the same, DW_OP_stack_value
    {"b_2p32p4", "b_5000", GdbReads::Wraps, false},         // DW_OP_bregx 2^32 + 4: r4
};

// Each lie has no value in Watched Data and through the port, as its honest
// twin has (the same text where both are indexes), and a function or global
// named or placed by an index that wraps is none; the honest locals and
// globals hold gdb's values, the constant and the function readelf's entries
// of the table.
TEST(IndexLies, NoValueAsThePeerRefusesIt) {
    const std::string program = "indexes_m3";
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + program + ".elf";
    for (const std::string& peer : {std::string("/usr/bin/xvfb-run"), std::string(KELVO_PEER_GDB),
                                    std::string(KELVO_PEER_ARM_READELF), elf})
        KELVO_REQUIRE_PEER(peer);
    const std::vector<std::string> honest{"a_first", "a_second", "x_r4", "t_r4", "b_r4"};
    std::vector<std::string> exprs = honest;
    // A function at the table's first entry; one at 2^62 + 1 (DW_FORM_addrx), a
    // global named at 2^62 (DW_FORM_strx): both wrap back into their tables.
    const std::vector<std::string> namedByIndex{"f_2p62p1", "s_named"};
    exprs.insert(exprs.end(), {"k_const", "f_first"});
    exprs.insert(exprs.end(), namedByIndex.begin(), namedByIndex.end());
    for (const IndexLie& lie : kIndexLies) exprs.insert(exprs.end(), {lie.expr, lie.twin});
    const std::vector<std::string> lines =
        SplitLines(ReadFile(std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_indexes_m3.S"));
    std::string location;
    for (size_t i = 0; i < lines.size() && location.empty(); ++i)
        if (lines[i].find("the indexed locals in scope") != std::string::npos)
            location = "sweep_indexes_m3.S:" + std::to_string(i + 1);
    ASSERT_FALSE(location.empty());
    const ExpressionReads r = ReadExpressionsAt(program, location, exprs, {"--watch"});
    auto at = [](const std::map<std::string, std::string>& m, const std::string& k) {
        return m.count(k) ? m.at(k) : std::string("none");
    };
    for (const std::string& e : honest) {
        ASSERT_EQ(at(r.gdb, e).rfind("0x", 0), 0u) << e << ": gdb gave no value\n" << r.out;
        EXPECT_EQ(at(r.kelvo, e), at(r.gdb, e)) << e << " (Elf.GetExprValue)";
        EXPECT_EQ(at(r.watch, e), at(r.gdbText, e)) << e << " (Watched Data)";
    }
    // gdb 13 knows no DW_OP_constx, and refuses the unit of names by index
    // whole: the constant and the function's start are the table's third and
    // first entries as readelf lists them.
    const ToolResult addr = RunTool({KELVO_PEER_ARM_READELF, "--debug-dump=addr", elf});
    uint64_t entries[3] = {~0ull, ~0ull, ~0ull};
    for (const std::string& l : SplitLines(addr.out)) {
        unsigned n = 0;
        unsigned long long v = 0;
        if (std::sscanf(l.c_str(), " %u: %llx", &n, &v) == 2 && n < 3 && entries[n] == ~0ull) entries[n] = v;
    }
    ASSERT_NE(entries[2], ~0ull) << addr.out;
    auto hex = [](uint64_t v) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
        return std::string(text);
    };
    EXPECT_EQ(at(r.kelvo, "k_const"), hex(entries[2])) << "k_const (Elf.GetExprValue)";
    EXPECT_EQ(at(r.watch, "k_const"), std::to_string(entries[2])) << "k_const (Watched Data)";
    EXPECT_EQ(at(r.kelvo, "f_first"), hex(entries[0])) << "f_first (Elf.GetExprValue)";
    for (const std::string& e : namedByIndex) {
        EXPECT_NE(at(r.kelvo, e).rfind("0x", 0), 0u) << e << " (Elf.GetExprValue): " << at(r.kelvo, e);
        EXPECT_FALSE(LeadingNumber(at(r.watch, e)).has_value()) << e << " (Watched Data): " << at(r.watch, e);
    }
    for (const IndexLie& lie : kIndexLies) {
        const std::string shown = at(r.watch, lie.expr), twin = at(r.watch, lie.twin);
        EXPECT_FALSE(LeadingNumber(twin).has_value()) << lie.twin << " (Watched Data): " << twin;
        EXPECT_FALSE(LeadingNumber(shown).has_value()) << lie.expr << " (Watched Data): " << shown;
        if (lie.asTwin) EXPECT_EQ(shown, twin) << lie.expr << " (Watched Data) against " << lie.twin;
        EXPECT_NE(at(r.kelvo, lie.expr).rfind("0x", 0), 0u) << lie.expr << " (Elf.GetExprValue): " << at(r.kelvo, lie.expr);
        if (lie.gdb == GdbReads::Refuses)
            EXPECT_FALSE(LeadingNumber(at(r.gdbText, lie.expr)).has_value())
                << lie.expr << ": gdb " << at(r.gdbText, lie.expr) << "\n" << r.out;
    }
}

// Memory Usage of the globals programs: each global's and file static's row
// (clang's DWARF 5 places them by .debug_addr indexes, GCC's type units type
// them) holds nm -S's address and size.
const char* const kUsagePrograms[] = {"clangglobals_m4f_O0", "clangglobals_m4f_O2", "d5globals_m4f_O2",
                                      "typesglobals_m4f_O1"};
const char* const kUsageSymbols[] = {"counter", "table", "name", "g_pt", "g_seg", "s_rounds", "stack"};

class GlobalsUsage : public ::testing::TestWithParam<const char*> {};

TEST_P(GlobalsUsage, RowsAreNmsAddressesAndSizes) {
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + GetParam() + ".elf";
    for (const std::string& peer : {std::string("/usr/bin/xvfb-run"), elf}) KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const std::string usage = (dir / "usage.csv").string();
    const std::string out = RunGuideSession(dir.path(), "kelvo",
                                            "open\ncall Window.Show(\"Memory Usage\");\n"
                                            "call Window.WaitForUpdateComplete(5000);\n"
                                            "call Window.Export(\"Memory Usage\", \"" + usage + "\");\nexit\n",
                                            {"-device", "STM32F401CB", "-programfile", elf});
    std::map<std::string, std::pair<uint64_t, uint64_t>> rows;  // "Level,Type,Name,Start,Size"
    for (const std::string& line : SplitLines(ReadFile(usage))) {
        char name[128] = {};
        unsigned long long start = 0, size = 0;
        if (std::sscanf(line.c_str(), "%*d,Symbol,\"%127[^\"]\",0x%llx,%llu", name, &start, &size) == 3)
            rows[name] = {start, size};
    }
    ASSERT_FALSE(rows.empty()) << out << ReadFile(dir / "kelvo.log");
    for (const char* symbol : kUsageSymbols) {
        uint64_t size = 0;
        const uint64_t address = NmSymbolAddress(elf, symbol, &size);
        ASSERT_NE(address, ~0ull) << symbol;
        ASSERT_TRUE(rows.count(symbol)) << symbol << ": no row\n" << ReadFile(usage);
        EXPECT_EQ(rows[symbol], std::make_pair(address, size)) << symbol << "\n" << ReadFile(usage);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, GlobalsUsage, ::testing::ValuesIn(kUsagePrograms),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace kelvo::test
