// Casts through the real Kelvo's automation port (cast_values_client.py), each
// compared with gdb-multiarch's value of the same cast on a twin kelvo-sim at the
// same halt: the Cortex-M3 sweep program at -O0, halted in Area with s pointing
// at a shape. A cast of a bit-field takes the field's value; its storage unit
// holds the fields beside it (ready, mode and level share count's bytes).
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

TEST(CastValues, CastsOfMembersAndBitFieldsReadAsGdbReadsThem) {
    for (const char* peer : {"/usr/bin/xvfb-run", KELVO_PEER_GDB}) KELVO_REQUIRE_PEER(peer);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/data_m3_O0.elf";
    KELVO_REQUIRE_PEER(elf);
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    std::vector<std::string> args{kelvo::test::XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON,
                                  KELVO_CAST_VALUES_CLIENT, KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB,
                                  dir.path().string(), elf, "Cortex-M3",
                                  "+arm-cortex-m3 --mem RWX,20000000,400000 --mem RWX,0,400000", "sweep_data.c:41"};
    for (const char* cast : kCasts) args.push_back(cast);
    const ToolResult run = RunTool(args);
    const std::string out = run.out + run.err;
    std::map<std::string, std::string> kelvo, gdb;
    for (const std::string& l : SplitLines(out)) {
        const size_t tab = l.find('\t');
        if (tab == std::string::npos) continue;
        if (l.rfind("kelvo:", 0) == 0) kelvo[l.substr(6, tab - 6)] = l.substr(tab + 1);
        if (l.rfind("gdb:", 0) == 0) gdb[l.substr(4, tab - 4)] = l.substr(tab + 1);
    }
    for (const char* cast : kCasts) {
        ASSERT_EQ(gdb[cast].rfind("0x", 0), 0u) << cast << ": gdb gave no value\n" << out;
        EXPECT_EQ(kelvo[cast], gdb[cast]) << cast << "\n" << out;
    }
}

}  // namespace
}  // namespace kelvo::test
