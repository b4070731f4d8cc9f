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

struct RunResult {
    int exitCode;
    std::string err;
};

// Runs the generator once per argument list inside one Python process (a
// process per case would make the test slow on a loaded machine).
std::vector<RunResult> GenerateAll(const std::vector<std::vector<std::string>>& runs) {
    std::string input;
    for (const auto& args : runs) {
        for (size_t i = 0; i < args.size(); ++i) input += (i ? "\t" : "") + args[i];
        input += "\n";
    }
    const auto r = RunTool({"python3", "-c",
                            "import io, runpy, sys\n"
                            "gen = sys.argv[1]\n"
                            "for line in sys.stdin.read().splitlines():\n"
                            "    sys.argv = [gen] + line.split('\\t')\n"
                            "    err, code = io.StringIO(), 0\n"
                            "    sys.stderr = err\n"
                            "    try:\n"
                            "        runpy.run_path(gen, run_name='__main__')\n"
                            "    except SystemExit as e:\n"
                            "        code = e.code or 0\n"
                            "    sys.stderr = sys.__stderr__\n"
                            "    print(code, repr(err.getvalue()))\n",
                            KELVO_GENERATOR},
                           input);
    std::vector<RunResult> results;
    std::istringstream out(r.out);
    std::string line;
    while (std::getline(out, line)) {
        const size_t space = line.find(' ');
        // repr() of the text: '...' with \n and \\ escapes (the messages hold no quotes of that kind)
        std::string text = line.substr(space + 2, line.size() - space - 3), err;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
                err += text[i] == 'n' ? '\n' : text[i];
            } else {
                err += text[i];
            }
        }
        results.push_back({std::stoi(line.substr(0, space)), err});
    }
    return results;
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
    TempDir dir;
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto sub = dir / std::to_string(i);
        std::filesystem::create_directory(sub);
        WriteFile(sub / "t.tsv", cases[i].table);
        runs.push_back({"actions", (sub / "t.tsv").string(), (sub / "rows.inc").string(), (sub / "api.inc").string()});
    }
    const std::vector<RunResult> results = GenerateAll(runs);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto sub = dir / std::to_string(i);
        EXPECT_EQ(results[i].exitCode, 1) << cases[i].what;
        EXPECT_EQ(results[i].err, (sub / cases[i].error).string() + "\n") << cases[i].what;
        EXPECT_FALSE(std::filesystem::exists(sub / "rows.inc")) << cases[i].what;
        EXPECT_FALSE(std::filesystem::exists(sub / "api.inc")) << cases[i].what;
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
    TempDir dir;
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto sub = dir / std::to_string(i);
        std::filesystem::create_directory(sub);
        WriteFile(sub / "e.tsv", cases[i].table);
        runs.push_back({"enums", (sub / "e.tsv").string(), (sub / "e.inc").string()});
    }
    const std::vector<RunResult> results = GenerateAll(runs);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto sub = dir / std::to_string(i);
        EXPECT_EQ(results[i].exitCode, 1) << cases[i].table;
        EXPECT_EQ(results[i].err, (sub / cases[i].error).string() + "\n");
        EXPECT_FALSE(std::filesystem::exists(sub / "e.inc"));
    }
}
