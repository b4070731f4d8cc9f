// Casts through the real Kelvo's automation port (cast_values_client.py), each
// compared with gdb-multiarch's value of the same cast on a twin kelvo-sim at the
// same halt: the Cortex-M3 sweep program at -O0, halted in Area with s pointing
// at a shape. A cast of a bit-field takes the field's value; its storage unit
// holds the fields beside it (ready, mode and level share count's bytes). A
// member the object lacks is named in the error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gdb_expression_reads.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

const char* const kCasts[] = {
    "(char)s->flags.count",          // an unsigned field in the unit's second byte
    "(signed char)s->flags.count",   // the same, sign-extended from the new type
    "(int)s->flags.level",           // a signed 4-bit field
    "(unsigned)s->flags.level",
    "(short)s[2].flags.mode",        // the third shape of the array s points into
    "(unsigned char)s->flags.ready",
    "(short)s->corner[1].x",         // not a bit-field: its storage read as the type
    "(unsigned char)s->colour",
};

using Reads = ExpressionReads;

// Kelvo's and gdb's reading of each expression at the first halt at `location`
// of the Cortex-M3 sweep program `program`.
Reads ReadAt(const std::string& program, const std::string& location, const std::vector<std::string>& exprs,
             const std::vector<std::string>& options = {}) {
    return ReadExpressionsAt(program, location, exprs, options);
}

// Kelvo's and gdb's reading of each expression at the first halt in Area.
Reads ReadAtArea(const std::vector<std::string>& exprs, int halts = 1) {
    return ReadAt("data_m3_O0", "sweep_data.c:41", exprs, {"--halts", std::to_string(halts)});
}

// The X server, gdb-multiarch and the sweep's program (a skip names the one missing).
#define REQUIRE_CAST_PEERS_FOR(program)                                                                  \
    for (const std::string peer : {std::string("/usr/bin/xvfb-run"), std::string(KELVO_PEER_GDB),     \
                                   std::string(KELVO_SWEEP_ELF_DIR) + "/" program ".elf"})             \
    KELVO_REQUIRE_PEER(peer)
#define REQUIRE_CAST_PEERS() REQUIRE_CAST_PEERS_FOR("data_m3_O0")

TEST(CastValues, CastsOfMembersAndBitFieldsReadAsGdbReadsThem) {
    REQUIRE_CAST_PEERS();
    const Reads r = ReadAtArea({std::begin(kCasts), std::end(kCasts)});
    for (const char* cast : kCasts) {
        ASSERT_EQ(r.gdb.count(cast) ? r.gdb.at(cast).rfind("0x", 0) : 1u, 0u) << cast << ": gdb gave no value\n" << r.out;
        EXPECT_EQ(r.kelvo.count(cast) ? r.kelvo.at(cast) : "", r.gdb.at(cast)) << cast << "\n" << r.out;
    }
}

// Read the moment each halt is taken up (Debug.IsHalted), before the call stack of
// that halt is walked: a local is the halted function's, at its own frame, not
// the name and frame of the halt before (main at the first, the previous shape
// after). Ten halts in Area, each shape of the loop and the loop again.
TEST(CastValues, ALocalReadAtOnceAfterAHaltIsTheHaltedFunctions) {
    REQUIRE_CAST_PEERS();
    const std::vector<std::string> exprs{"(unsigned)s", "(short)s->corner[1].x", "(unsigned char)s->flags.count"};
    constexpr int kHalts = 10;
    const Reads r = ReadAtArea(exprs, kHalts);
    for (int halt = 0; halt < kHalts; ++halt) {
        for (const std::string& e : exprs) {
            const std::string key = std::to_string(halt) + ":" + e;
            ASSERT_EQ(r.gdb.count(key) ? r.gdb.at(key).rfind("0x", 0) : 1u, 0u) << key << ": gdb gave no value\n" << r.out;
            EXPECT_EQ(r.kelvo.count(key) ? r.kelvo.at(key) : "", r.gdb.at(key)) << key << "\n" << r.out;
        }
    }
}

// A member the object does not have: gdb refuses it too, and Kelvo's error
// names the member (the target gave every value; nothing was unavailable).
TEST(CastValues, AMissingMemberIsNamedInTheError) {
    REQUIRE_CAST_PEERS();
    const struct {
        const char* expr;
        const char* error;
    } cases[] = {
        {"s->nosuch", "Error evaluating operator -> : right operand has invalid value nosuch"},
        {"s->corner[0].z", "Error evaluating operator . : right operand has invalid value z"},
    };
    std::vector<std::string> exprs;
    for (const auto& c : cases) exprs.push_back(c.expr);
    const Reads r = ReadAtArea(exprs);
    for (const auto& c : cases) {
        EXPECT_EQ(r.gdb.count(c.expr) ? r.gdb.at(c.expr) : "", "none") << c.expr << "\n" << r.out;
        const std::string said = r.kelvo.count(c.expr) ? r.kelvo.at(c.expr) : "";
        EXPECT_NE(said.find(c.error), std::string::npos) << c.expr << ": " << said << "\n" << r.out;
    }
}

// The casts between every pair of scalar types, over the variables of
// sweep_casts.c at the first halt in Check: a scalar is converted as C converts
// it (extension by the operand's signedness, truncation, integer and floating
// conversions, _Bool), never its storage read as the new type. Read through the
// port (Elf.GetExprValue, integer results) and in Watched Data (every result),
// each against gdb's print of the same cast. A floating value cast to an integer
// type that cannot hold it has no defined result in C: those pairs are left out.
struct CastOperand {
    const char* expr;
    double value;  // for the floating ones: which integer types hold it
    bool floating;
};
const CastOperand kCastOperands[] = {
    {"v_char", 'z', false},      {"v_schar", -100, false},      {"v_uchar", 250, false},
    {"v_short", -300, false},    {"v_ushort", 0xBEEF, false},   {"v_int", -123456, false},
    {"v_uint", 0xDEADBEEF, false}, {"v_long", -7, false},       {"v_ulong", 0x89ABCDEF, false},
    {"v_llong", -0x123456789AB, false}, {"v_ullong", 0, false}, {"v_bool", 1, false},
    {"v_enum", 0x81, false},     {"v_float", 99.75, true},      {"v_double", -2.5, true},
    {"src[1]", 'i', false},      {"*src", 'l', false},          {"comp[1].second", -1, false},
    {"arg", -2, false},          {"v_ptr", 0, false},
};
struct CastType {
    const char* name;
    double low, high;  // the values it holds
    bool integer;
};
const CastType kCastTypes[] = {
    {"char", 0, 255, true},
    {"signed char", -128, 127, true},
    {"unsigned char", 0, 255, true},
    {"short", -32768, 32767, true},
    {"unsigned short", 0, 65535, true},
    {"int", -2147483648.0, 2147483647.0, true},
    {"unsigned int", 0, 4294967295.0, true},
    {"long", -2147483648.0, 2147483647.0, true},
    {"unsigned long", 0, 4294967295.0, true},
    {"long long", -9.2e18, 9.2e18, true},
    {"unsigned long long", 0, 1.8e19, true},
    {"_Bool", -1e300, 1e300, true},
    {"float", -1e300, 1e300, false},
    {"double", -1e300, 1e300, false},
    {"char*", -1e300, 1e300, true},
    {"unsigned int*", -1e300, 1e300, true},
};

std::vector<std::string> ScalarCasts(bool integerResults) {
    std::vector<std::string> casts;
    for (const CastType& t : kCastTypes) {
        if (t.integer != integerResults) continue;
        const bool pointer = std::string(t.name).back() == '*';
        for (const CastOperand& o : kCastOperands) {
            if (o.floating && (pointer || o.value < t.low || o.value > t.high)) continue;  // no C result
            if (!t.integer && std::string(o.expr) == "v_ptr") continue;                   // nor a pointer's
            casts.push_back("(" + std::string(t.name) + ")" + o.expr);
        }
    }
    return casts;
}

TEST(CastValues, ScalarCastsConvertAsGdbConverts) {
    REQUIRE_CAST_PEERS_FOR("casts_m3_O0");
    std::vector<std::string> casts = ScalarCasts(true);
    const size_t integers = casts.size();
    for (const std::string& c : ScalarCasts(false)) casts.push_back(c);
    const Reads r = ReadAt("casts_m3_O0", "sweep_casts.c:38", casts, {"--watch"});
    int compared = 0;
    for (size_t i = 0; i < casts.size(); ++i) {
        const std::string& cast = casts[i];
        const std::string gdbText = r.gdbText.count(cast) ? r.gdbText.at(cast) : "";
        const std::optional<long double> g = LeadingNumber(gdbText);
        ASSERT_TRUE(g.has_value()) << cast << ": gdb gave no value (" << gdbText << ")\n" << r.out;
        if (i < integers) {
            ASSERT_EQ(r.gdb.count(cast) ? r.gdb.at(cast).rfind("0x", 0) : 1u, 0u) << cast << "\n" << r.out;
            EXPECT_EQ(r.kelvo.count(cast) ? r.kelvo.at(cast) : "", r.gdb.at(cast)) << cast << " (port)";
        }
        const std::string shown = r.watch.count(cast) ? r.watch.at(cast) : "";
        const std::optional<long double> k = LeadingNumber(shown);
        EXPECT_TRUE(k.has_value() && (*k == *g || std::abs(double(*k - *g)) <= 1e-6 * std::max(1.0, std::abs(double(*g)))))
            << cast << " (Watched Data): " << shown << ", gdb " << gdbText;
        ++compared;
    }
    EXPECT_GT(compared, 250);
}

// Literals in every form C writes them, in Watched Data against gdb's print and
// ptype on the same halt: the value gdb's, the type C's (gdb's but for a
// character literal, an int in C).
TEST(CastValues, LiteralsOfEveryCFormReadAsGdbReadsThem) {
    REQUIRE_CAST_PEERS_FOR("casts_m3_O0");
    const struct {
        const char* expr;
        const char* type;  // nullptr: gdb's ptype
    } literals[] = {
        {"2.5f", nullptr},   {"1e3f", nullptr},   {"1.f", nullptr},    {".5f", nullptr},
        {"2.5f*2", nullptr}, {"1e3", nullptr},    {"1.5e-3", nullptr}, {"2.5E+2", nullptr},
        {"0x1p4", nullptr},  {"1.5L", nullptr},   {"0x10u", nullptr},
        {"10UL", nullptr},   {"10ll", nullptr},   {"017", nullptr},
        // C's character literal is an int (gdb's a char).
        {"'a'", "int"},      {"'\\n'", "int"},  {"'\\101'", "int"}, {"'\\x41'", "int"}, {"'a'+1", nullptr},
    };
    std::vector<std::string> exprs;
    for (const auto& l : literals) exprs.push_back(l.expr);
    const Reads r = ReadAt("casts_m3_O0", "sweep_casts.c:38", exprs, {"--watch"});
    for (const auto& l : literals) {
        const std::string gdbText = r.gdbText.count(l.expr) ? r.gdbText.at(l.expr) : "";
        const std::optional<long double> g = LeadingNumber(gdbText);
        ASSERT_TRUE(g.has_value()) << l.expr << ": gdb gave no value (" << gdbText << ")\n" << r.out;
        const std::string shown = r.watch.count(l.expr) ? r.watch.at(l.expr) : "";
        const std::optional<long double> k = LeadingNumber(shown);
        EXPECT_TRUE(k.has_value() && std::abs(double(*k - *g)) <= 1e-6 * std::max(1.0, std::abs(double(*g))))
            << l.expr << " (Watched Data): " << shown << ", gdb " << gdbText;
        const std::string gdbType = r.gdbType.count(l.expr) ? r.gdbType.at(l.expr) : "";
        EXPECT_EQ(r.watchType.count(l.expr) ? r.watchType.at(l.expr) : "", l.type ? l.type : gdbType)
            << l.expr << " (gdb's ptype: " << gdbType << ")";
    }
}

// Conditions with casts decide a breakpoint's stops as gdb's do: each condition
// is first true a few stops later (arg counts up from -2 by one a stop), and
// both stop with the same arg.
TEST(CastValues, ConditionsWithCastsStopWhereGdbStops) {
    REQUIRE_CAST_PEERS_FOR("casts_m3_O0");
    const std::vector<std::string> conditions{
        "(unsigned char)arg == 255",         // -1 truncated, not the int's bytes
        "(float)arg * 2.5 > 2",              // 1, converted, not its bits as a float
        "(int)src[1] + arg == 108",          // the character's value, not four bytes from it
        "(_Bool)(arg - 5) == 0",             // 5
        "(double)v_float + arg > 105.5",     // 6: the float widened, not 8 bytes from it
        "(char)v_short + arg == 219",        // 7: the low byte of -300 is 212
    };
    const Reads r = ReadAt("casts_m3_O0", "sweep_casts.c:38", conditions, {"--conditions"});
    for (const std::string& c : conditions) {
        const std::string key = "stop:" + c + ":arg";
        ASSERT_EQ(r.gdb.count(key) ? r.gdb.at(key).rfind("0x", 0) : 1u, 0u) << c << ": gdb did not stop\n" << r.out;
        EXPECT_EQ(r.kelvo.count(key) ? r.kelvo.at(key) : "", r.gdb.at(key)) << c << "\n" << r.out;
    }
}

}  // namespace
}  // namespace kelvo::test
