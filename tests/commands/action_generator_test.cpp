// The action-table generator: the real tables pass; broken ones fail with the
// exact `file:line: error:` message and write nothing.
#include <gtest/gtest.h>

#include "kelvo_test_support.h"

#include <fstream>
#include <sstream>

using kelvo::test::ReadFile;
using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

namespace {

const char* kRow0 = "0\tc---x-a--\tapi\t128\tactionFileNewProject\tCtrl+N\t"
                    "__api__ int File.NewProject (void);\t\tCreates a new project\tCreate new project\n";

kelvo::test::ToolResult Generate(const TempDir& dir, const std::string& table) {
    WriteFile(dir / "t.tsv", table);
    return RunTool({"python3", KELVO_GENERATOR, "actions", (dir / "t.tsv").string(), (dir / "rows.inc").string(),
                    (dir / "api.inc").string()});
}

std::string RealTable() { return ReadFile(KELVO_ACTION_TABLE); }

// The real table with one line replaced.
std::string RealTableWith(const std::string& prefix, const std::string& line) {
    std::istringstream in(RealTable());
    std::string out, l;
    while (std::getline(in, l)) out += (l.rfind(prefix, 0) == 0 ? line : l) + "\n";
    return out;
}

}  // namespace

TEST(ActionGenerator, RealTablesPass) {
    TempDir dir;
    const auto r = Generate(dir, RealTable());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string rows = ReadFile(dir / "rows.inc");
    EXPECT_NE(rows.find("// t.tsv:"), std::string::npos);  // generated rows point back at their line
    EXPECT_NE(ReadFile(dir / "api.inc").find("int HAPI::TargetReadU32Gen(qint64 Addr)"), std::string::npos);
}

TEST(ActionGenerator, BrokenTablesFailWithTheirLine) {
    struct Case {
        const char* what;
        std::string table;
        std::string error;
    } cases[] = {
        {"id out of place", "# c\n1\tunused\n", "t.tsv:2: error: id '1' at position 0: each row sits at its id"},
        {"columns", "0\tc---x-a--\tapi\n", "t.tsv:1: error: expected 10 columns, found 3"},
        {"flags", std::string(kRow0).replace(2, 9, "c---x-a-z"),
         "t.tsv:1: error: flags 'c---x-a-z' are not nine of 'crstxvaue' or '-'"},
        {"binding", std::string(kRow0).replace(12, 3, "yes"),
         "t.tsv:1: error: script binding 'yes' is not api, sysvar or -"},
        {"system variable", std::string(kRow0).replace(16, 3, "129"),
         "t.tsv:1: error: system variable '129' is not 0..128"},
        {"parameter type",
         "0\tc---x-a--\tapi\t128\tactionX\t\t__api__ int File.X (float f);\t\td\tt\n",
         "t.tsv:1: error: parameter type 'float' is not one of the known types"},
        {"return type", "0\tc---x-a--\tapi\t128\tactionX\t\t__api__ void File.X (void);\t\td\tt\n",
         "t.tsv:1: error: return type 'void', expected int"},
        {"no parenthesis", "0\tc---x-a--\tapi\t128\tactionX\t\t__api__ int File.X;\t\td\tt\n",
         "t.tsv:1: error: prototype '__api__ int File.X;' is not '__api__ int Group.Name (parameters);'"},
        {"parameter names", "0\tc---x-a--\tapi\t128\tactionX\t\t__api__ int File.X (int a, int a);\t\td\tt\n",
         "t.tsv:1: error: two parameters share a name"},
        {"object name repeated",
         std::string(kRow0) + "1\tc---x-a--\t-\t128\tACTIONFILENEWPROJECT\t\t\t\td\tt\n",
         "t.tsv:2: error: object name ACTIONFILENEWPROJECT repeats line 1"},
        {"command repeated",
         std::string(kRow0) + "1\tc---x-a--\tapi\t128\tactionY\t\t__api__ int file.newproject ();\t\td\tt\n",
         "t.tsv:2: error: command name file.newproject repeats line 1"},
        {"binding without prototype", "0\tc---x-a--\tapi\t128\tactionX\t\t\t\td\tt\n",
         "t.tsv:1: error: script binding api on a row without prototype"},
        {"not ASCII", "0\tc---x-a--\t-\t128\tactionX\t\t\t\td\xC3\xA9\tt\n",
         "t.tsv:1: error: character U+00E9 is not plain ASCII"},
        {"row count", kRow0, "t.tsv:0: error: 1 rows, expected 437 (ids 0..436)"},
        {"parameter types", RealTableWith("4\t", "4\tc---x----\tapi\t128\tactionFileOpenRecentProgram\t\t"
                                                 "__api__ int File.OpenRecent (unsigned int Index);\tIndex\td\tt"),
         "t.tsv:0: error: parameter types do not add up: int 53 (expected 54), unsigned int 38 (expected 37)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto r = Generate(dir, c.table);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.err, (dir / c.error).string() + "\n") << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "rows.inc")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "api.inc")) << c.what;
    }
}

TEST(ActionGenerator, BrokenEnumTablesFailWithTheirLine) {
    struct Case {
        std::string table;
        std::string error;
    } cases[] = {
        {"A\t1\ta\n", "e.tsv:1: error: expected 4 columns, found 3"},
        {"A\tx\ta\t0\n", "e.tsv:1: error: value 'x' is not a signed 64-bit number"},
        {"A\t1\ta\t16\n", "e.tsv:1: error: kind '16' is not 0..15"},
        {"A\t1\ta\t0\n", "e.tsv:0: error: 1 entries, expected 200"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "e.tsv", c.table);
        const auto r = RunTool({"python3", KELVO_GENERATOR, "enums", (dir / "e.tsv").string(), (dir / "e.inc").string()});
        EXPECT_EQ(r.exitCode, 1) << c.table;
        EXPECT_EQ(r.err, (dir / c.error).string() + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "e.inc"));
    }
}
