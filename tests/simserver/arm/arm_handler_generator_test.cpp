// tools/gen_arm_handlers.py on small table files: a valid one, and broken ones that must
// fail with "file:line: error: ..." and write nothing.

#include <gtest/gtest.h>

#include "kelvo_test_support.h"

using namespace kelvo::test;

namespace {

ToolResult Generate(const TempDir& dir, const std::string& table) {
    WriteFile(dir / "t.tbl", table);
    return RunTool({KELVO_PYTHON, KELVO_ARM_HANDLER_GENERATOR, "--table", (dir / "t.tbl").string(), "--include",
                    "families.h", "--shards", "2", "--out", dir.path().string()});
}

}  // namespace

TEST(ArmHandlerGenerator, ExpandsShapesOverridesAndShards) {
    TempDir dir;
    const ToolResult r = Generate(dir, "# test\nA_IMM  FAM  cond  M<C>  2,8=N<C>\nA_REG  FAM  reg  R<C,K>\nA_D  FAM  direct  M<C>\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string header = ReadFile(dir / "arm_handler_table.h");
    EXPECT_NE(header.find("HT_A_IMM = 0,"), std::string::npos);
    EXPECT_NE(header.find("HT_A_REG = 16,"), std::string::npos);
    EXPECT_NE(header.find("kHandlerTableSize = 92;"), std::string::npos);
    EXPECT_NE(header.find("extern const SlotHandler HD_A_D;"), std::string::npos);
    const std::string table = ReadFile(dir / "arm_handler_table.cpp");
    EXPECT_NE(table.find("&N<2>::Run,"), std::string::npos);
    EXPECT_EQ(table.find("&M<2>::Run,"), std::string::npos);
    EXPECT_NE(table.find("&R<14,4>::Run,"), std::string::npos);
    EXPECT_NE(table.find("&R<15,5>::Run,"), std::string::npos);  // RRX under the slot's condition
    EXPECT_NE(table.find("const SlotHandler HD_A_D = &M<14>::Run;"), std::string::npos);
    // 15 + 2 (overrides) + 75 + 1 (RRX) distinct members over two shards, none twice.
    const std::string shards = ReadFile(dir / "arm_handler_shard_0.cpp") + ReadFile(dir / "arm_handler_shard_1.cpp");
    size_t count = 0;
    for (size_t at = shards.find("template DecodedSlot*"); at != std::string::npos; at = shards.find("template DecodedSlot*", at + 1))
        ++count;
    EXPECT_EQ(count, 15u + 76u);  // N<2>, N<8> replace M<2>, M<8>; M<14> is shared with the direct one
}

TEST(ArmHandlerGenerator, BrokenTablesFailWithTheirPlace) {
    struct Case {
        const char* table;
        const char* message;
    };
    const Case cases[] = {
        {"A  FAM  cond  M<C>\nA  FAM  cond  M<C>\n", "t.tbl:2: error: sub-table 'A' is defined twice"},
        {"A  FAM  square  M<C>\n", "t.tbl:1: error: unknown shape 'square'"},
        {"A  FAM  cond\n", "t.tbl:1: error: expected name, family, shape and member, found 3 fields"},
        {"A  FAM  cond  M<C>  15=N<C>\n", "t.tbl:1: error: override condition '15' is not 0 to 14"},
        {"A  FAM  direct  M<C>  1=N<C>\n", "t.tbl:1: error: a direct member has no conditions to override"},
        {"a  FAM  cond  M<C>\n", "t.tbl:1: error: sub-table name 'a' is not an upper-case identifier"},
        {"A  FAM  cond  M(C)\n", "t.tbl:1: error: member 'M(C)' is not a class template name with arguments"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const ToolResult r = Generate(dir, c.table);
        EXPECT_EQ(r.exitCode, 1) << c.table;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "arm_handler_table.h"));
    }
}
