// Casts through the real Kelvo's automation port (cast_values_client.py), each
// compared with gdb-multiarch's value of the same cast on a twin kelvo-sim at the
// same halt: the Cortex-M3 sweep program at -O0, halted in Area with s pointing
// at a shape. A cast of a bit-field takes the field's value; its storage unit
// holds the fields beside it (ready, mode and level share count's bytes). A
// member the object lacks is named in the error.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

struct Reads {
    std::map<std::string, std::string> kelvo, gdb;
    std::string out;
};

// Kelvo's and gdb's reading of each expression at the first halt in Area.
Reads ReadAtArea(const std::vector<std::string>& exprs, int halts = 1) {
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/data_m3_O0.elf";
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    std::vector<std::string> args{kelvo::test::XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON,
                                  KELVO_CAST_VALUES_CLIENT, "--halts", std::to_string(halts), KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB,
                                  dir.path().string(), elf, "Cortex-M3",
                                  "+arm-cortex-m3 --mem RWX,20000000,400000 --mem RWX,0,400000", "sweep_data.c:41"};
    args.insert(args.end(), exprs.begin(), exprs.end());
    const ToolResult run = RunTool(args);
    Reads r;
    r.out = run.out + run.err;
    for (const std::string& l : SplitLines(r.out)) {
        const size_t tab = l.find('\t');
        if (tab == std::string::npos) continue;
        if (l.rfind("kelvo:", 0) == 0) r.kelvo[l.substr(6, tab - 6)] = l.substr(tab + 1);
        if (l.rfind("gdb:", 0) == 0) r.gdb[l.substr(4, tab - 4)] = l.substr(tab + 1);
    }
    return r;
}

// The X server, gdb-multiarch and the sweep's program (a skip names the one missing).
#define REQUIRE_CAST_PEERS()                                                                             \
    for (const std::string peer : {std::string("/usr/bin/xvfb-run"), std::string(KELVO_PEER_GDB),     \
                                   std::string(KELVO_SWEEP_ELF_DIR) + "/data_m3_O0.elf"})             \
    KELVO_REQUIRE_PEER(peer)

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

}  // namespace
}  // namespace kelvo::test
