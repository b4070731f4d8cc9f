// A function's own variables in the expressions a user types, through the real
// Kelvo (cast_values_client.py) against gdb-multiarch's print on a twin kelvo-sim
// at the same halt: pointer and array sums on locals and parameters (in memory
// at -O0, in registers at -O2), in Watched Data and through Elf.GetExprValue and
// as breakpoint conditions; a loop's variable after its loop; a caller's double in
// a register pair of which the callee saved one; constants given in sixteen
// bytes (DW_FORM_data16). (gdb 13 stops with an internal error on arithmetic
// with a value of a stack slot and a register piece: no peer for those.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gdb_expression_reads.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

const ExpressionCore kExprM3;
const ExpressionCore kExprM4f{"STM32F401CB", "+arm-cortex-m4 +vfp4d16sp --mem RX,08000000,20000 --mem RWX,20000000,10000",
                          "set $sp = *(unsigned int *)0x08000000"};
const ExpressionCore kExprRv32{"RV32", "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000", ""};

// "<file>:<line>" of the line of the sweep's source that holds `text`.
std::string LineOf(const std::string& source, const std::string& text) {
    const std::vector<std::string> lines = SplitLines(ReadFile(std::string(KELVO_SWEEP_SOURCE_DIR) + "/" + source));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return source + ":" + std::to_string(i + 1);
    return std::string();
}

#define REQUIRE_EXPRESSION_PEERS(program)                                                                 \
    for (const std::string peer : {std::string("/usr/bin/xvfb-run"), std::string("/usr/bin/xdotool"),     \
                                   std::string(KELVO_PEER_GDB), std::string(KELVO_SWEEP_ELF_DIR) + "/" + (program) + ".elf"}) \
    KELVO_REQUIRE_PEER(peer)

// Values whose type is no floating one are read through the port as well
// (Elf.GetExprValue answers a floating value's bits).
bool Floating(const std::string& gdbType) { return gdbType == "double" || gdbType == "float"; }

struct FrameCase {
    const char* name;
    const char* program;
    const ExpressionCore* core;
    const char* source;
    const char* marker;  // the halt's line, by its text
    int halts;           // the halt at that line the values are read at
    int frame;           // the frame of that halt they are read in
    std::vector<const char*> exprs;
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

const FrameCase kFrameCases[] = {
    // Walk's own p, larr and parameter sp, the third turn of its loop (i 2).
    // Watched Data shows the sum of an array as the array's type, which has no
    // value: `larr + 1` is read through the port only.
    {"local_pointer_and_array_sums_m3_O0", "locals_m3_O0", &kExprM3, "sweep_locals.c", "acc += larr[i]", 3, 0,
     {"p + 1", "p + 3", "*(p + 2)", "sp + 1", "(sp + 1)->y", "(sp + 2)->x", "*(larr + 1)", "*(larr + 3)", "*(larr + i)",
      "&larr[2]", "(sp + i)->x", "*(p + i)"}},
    {"local_pointer_and_array_sums_m4f_O2", "locals_m4f_O2", &kExprM4f, "sweep_locals.c", "acc += larr[i]", 3, 0,
     {"p + 1", "p + 3", "*(p + 2)", "sp + 1", "(sp + 1)->y", "*(larr + 1)", "*(larr + 3)", "&larr[2]"}},
    {"local_pointer_and_array_sums_rv32_O2", "locals_rv32_O2", &kExprRv32, "sweep_locals.c", "acc += larr[i]", 3, 0,
     {"p + 1", "p + 3", "*(p + 2)", "sp + 1", "(sp + 1)->y", "*(larr + 1)", "*(larr + 3)", "&larr[2]"}},
    // Sum's double in r4 and r5 in its caller's frames: Bump saved r4, r5 is
    // still live (and through Touch too, two frames down).
    {"callers_double_in_a_register_pair_m3_O2", "locals_m3_O2", &kExprM3, "sweep_locals.c", "return r + 1;", 3, 1,
     {"sum", "sum + 1", "sum * 2", "(int)sum + n", "sum > -1", "-sum"}},
    {"callers_double_two_frames_down_m3_O2", "locals_m3_O2", &kExprM3, "sweep_locals.c", "void Touch(int v)", 3, 2,
     {"sum + 1", "sum * 2", "(int)sum"}},
    // DW_FORM_data16 on types of 1 to 8 bytes: their low bytes; of a local, a
    // parameter, the unit's own constant and an enumeration's. (gdb 13 reads
    // no enumerator given in that form: the enumeration's own value is
    // compared as a number only.)
    {"sixteen_byte_constants_m3", "consts_m3", &kExprM3, "sweep_consts_m3.S", "the constants in scope", 1, 0,
     {"c_int", "c_uchar", "c_short", "c_llong", "c_double", "c_int + 1", "c_double * 2", "p_short", "p_short + 1",
      "g_cint", "g_cint + 1", "(int)c_level", "(int)LEVEL_HIGH", "c_level == LEVEL_HIGH"}},
    {"sixteen_byte_constants_in_a_caller_m3", "consts_m3", &kExprM3, "sweep_consts.c", "g_sink = 2;  // S", 1, 1,
     {"c_int", "c_llong", "c_short + 1"}},
};

class LocalExpressions : public ::testing::TestWithParam<FrameCase> {};

TEST_P(LocalExpressions, ValuesInTheirFrameAsGdbReadsThem) {
    const FrameCase& c = GetParam();
    REQUIRE_EXPRESSION_PEERS(std::string(c.program));
    const std::string location = LineOf(c.source, c.marker);
    ASSERT_FALSE(location.empty()) << c.marker;
    const std::vector<std::string> exprs(c.exprs.begin(), c.exprs.end());
    std::vector<std::string> options{"--watch"};
    if (c.halts > 1) options.insert(options.end(), {"--halts", std::to_string(c.halts)});
    if (c.frame) options.insert(options.end(), {"--frame", std::to_string(c.frame)});
    const ExpressionReads r = ReadExpressionsAt(c.program, location, exprs, options, *c.core);
    const std::string halt = c.halts > 1 ? std::to_string(c.halts - 1) + ":" : "";
    for (const std::string& e : exprs) {
        const std::string gdbText = r.gdbText.count(halt + e) ? r.gdbText.at(halt + e) : "";
        const std::optional<long double> g = LeadingNumber(gdbText);
        ASSERT_TRUE(g.has_value()) << e << ": gdb gave no value (" << gdbText << ")\n" << r.out;
        const std::string shown = r.watch.count(e) ? r.watch.at(e) : "";
        const std::optional<long double> k = LeadingNumber(shown);
        EXPECT_TRUE(k.has_value() && std::abs(double(*k - *g)) <= 1e-9 * std::max(1.0, std::abs(double(*g))))
            << e << " (Watched Data): " << shown << ", gdb " << gdbText;
        const std::string gdbType = r.gdbType.count(halt + e) ? r.gdbType.at(halt + e) : "";
        if (Floating(gdbType)) continue;
        EXPECT_EQ(r.kelvo.count(halt + e) ? r.kelvo.at(halt + e) : "", r.gdb.count(halt + e) ? r.gdb.at(halt + e) : "")
            << e << " (Elf.GetExprValue)";
    }
    // The sum of a local array is its element's address (the port's road).
    if (std::string(c.name).rfind("local_pointer_and_array_sums", 0) == 0) {
        const ExpressionReads a = ReadExpressionsAt(c.program, location, {"larr + 1", "larr + 3"}, {}, *c.core);
        for (const char* e : {"larr + 1", "larr + 3"}) {
            ASSERT_EQ(a.gdb.count(e) ? a.gdb.at(e).rfind("0x", 0) : 1u, 0u) << e << "\n" << a.out;
            EXPECT_EQ(a.kelvo.count(e) ? a.kelvo.at(e) : "", a.gdb.at(e)) << e;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, LocalExpressions, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// Conditions on Walk's own variables decide a breakpoint's stops as gdb's
// `break … if` does: each is first true a stop or a call later, and both stop
// with the same i.
TEST(LocalExpressions, ConditionsOnLocalsStopWhereGdbStops) {
    for (const auto& [program, core] : {std::pair{"locals_m3_O0", &kExprM3}, std::pair{"locals_rv32_O2", &kExprRv32}}) {
        REQUIRE_EXPRESSION_PEERS(std::string(program));
        const std::vector<std::string> conditions{
            "*(larr + 1) == 33 && i == 1",      // an element past the first of a local array
            "*(larr + 3) == 39 && i == 2",
            "*(p + 1) == 'e' && i == 0",        // a local pointer's sum, Walk's next call
            "(sp + 1)->y == 4 && i == 1",       // a parameter's
            "*(larr + i) == 36",                // i 2
        };
        const ExpressionReads r =
            ReadExpressionsAt(program, LineOf("sweep_locals.c", "acc += larr[i]"), conditions,
                              {"--conditions", "--probe", "i"}, *core);
        for (const std::string& c : conditions) {
            const std::string key = "stop:" + c + ":i";
            ASSERT_EQ(r.gdb.count(key) ? r.gdb.at(key).rfind("0x", 0) : 1u, 0u) << c << ": gdb did not stop\n" << r.out;
            EXPECT_EQ(r.kelvo.count(key) ? r.kelvo.at(key) : "", r.gdb.at(key)) << program << ": " << c << "\n" << r.out;
        }
    }
}

// Names of blocks that do not hold the PC: gdb knows no such symbol there;
// Watched Data says "<outofscope>" and the port gives no value. The names of the
// blocks that hold it are still read.
struct ScopeCase {
    const char* program;
    const ExpressionCore* core;
    const char* source;
    const char* marker;                // the halt's line, by its text
    std::vector<const char*> gone;     // out of scope there
    std::vector<const char*> kept;     // in scope, integer values
};

const ScopeCase kScopeCases[] = {
    // After Walk's loop: its i, and the locals of Sum and Bump.
    {"locals_m3_O0", &kExprM3, "sweep_locals.c", "g_lsink = acc;  // S", {"i", "sum", "r"}, {"acc", "*(p + 1)"}},
    {"locals_rv32_O0", &kExprRv32, "sweep_locals.c", "g_lsink = acc;  // S", {"i", "sum", "r"}, {"acc", "*(p + 1)"}},
    // main's set-up loop ended: its i has a constant location past the block's
    // ranges (DW_OP_lit3), which held where the symbol was made.
    {"data_m3_O2", &kExprM3, "sweep_data.c", "word.u = 0x12345678u + round;  // S", {"i"}, {"sc", "uc"}},
    // The statics of Label, inlined into Mark, after both expansions: out of
    // their block too, though each has one address; Mark's own are read.
    {"staticarrays_m3_O2", &kExprM3, "sweep_staticarrays.c", "g_asink = r;  // S", {"tag", "bias", "seen"},
     {"fixed[2]", "r"}},
    {"staticarrays_m3_O0", &kExprM3, "sweep_staticarrays.c", "g_asink = r;  // S", {"tag", "bias", "seen"},
     {"fixed[2]", "r"}},
};

TEST(LocalExpressions, NamesOutOfTheirBlockAreOutOfScope) {
    for (const ScopeCase& c : kScopeCases) {
        REQUIRE_EXPRESSION_PEERS(std::string(c.program));
        std::vector<std::string> exprs;
        for (const char* e : c.gone) exprs.insert(exprs.end(), {e, std::string(e) + " + 1"});
        exprs.insert(exprs.end(), c.kept.begin(), c.kept.end());
        const ExpressionReads r = ReadExpressionsAt(c.program, LineOf(c.source, c.marker), exprs, {"--watch"}, *c.core);
        for (const std::string& name : c.gone) {
            for (const std::string& e : {name, name + " + 1"}) {
                EXPECT_EQ(r.gdb.count(e) ? r.gdb.at(e) : "", "none") << e << ": gdb read it\n" << r.out;
                EXPECT_EQ((r.kelvo.count(e) ? r.kelvo.at(e) : "").rfind("0x", 0), std::string::npos)
                    << c.program << ": " << e << " (Elf.GetExprValue)";
            }
            EXPECT_EQ(r.watch.count(name) ? r.watch.at(name) : "", "<outofscope>") << c.program << ": " << name;
        }
        for (const std::string& e : c.kept) {
            ASSERT_EQ(r.gdb.count(e) ? r.gdb.at(e).rfind("0x", 0) : 1u, 0u) << e << "\n" << r.out;
            EXPECT_EQ(r.kelvo.count(e) ? r.kelvo.at(e) : "", r.gdb.at(e)) << c.program << ": " << e;
            EXPECT_EQ(LeadingNumber(r.watch.count(e) ? r.watch.at(e) : ""), LeadingNumber(r.gdbText.at(e)))
                << c.program << ": " << e;
        }
    }
}

}  // namespace
}  // namespace kelvo::test
