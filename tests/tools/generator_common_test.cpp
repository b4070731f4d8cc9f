// The table generators of tools/ that share gen_common.py: a broken row is reported as
// "file:line: error:" with nothing written, and a rerun on the same input leaves the
// outputs untouched so that nothing downstream rebuilds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::ReadFile;
using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

const std::string kTools = KELVO_TOOLS_DIR;

struct GeneratorCase {
    const char* what;
    const char* generator;
    std::vector<std::string> leadingArgs;  ///< before the input file
    const char* input;                     ///< a valid file name under the temp folder
    std::string valid;                     ///< a complete, sound input
    const char* broken;                    ///< an input with a wrong row
    const char* expected;                  ///< the error after the file name
    std::vector<std::string> outputs;
};

/// The parser code table must hold every code from 1 to 76.
std::string ParserCodes() {
    std::string text = "# codes\n";
    for (int code = 1; code <= 76; ++code)
        text += std::to_string(code) + "\t-\tparser text " + std::to_string(code) + "\n";
    return text;
}

const GeneratorCase kCases[] = {
    {"message parser codes", "gen_msg_tables.py", {"parser"}, "parser_codes.tsv", ParserCodes(),
     "# codes\n1\t103\t\n3\t104\t\n", ":3: error: code '3' out of order, expected 2", {"parser.inc"}},
    {"ARM properties", "gen_arm_properties.py", {}, "arm_properties.tsv", "# properties\nv7\t1\tv7\t\n",
     "# properties\nv7\t1\tv7\t\nv8\tx\tv8\tv7\n", ":3: error: bit number 'x' is not an integer",
     {"ids.h", "table.cpp"}},
    {"chip database", "gen_chipdb.py", {}, "chips.tsv", "CHIP1\tarm-cortex-m4\t3\t0\tFlash 0 1000 1\n",
     "# chips\nCHIP1\tarm-cortex-m4\t3\t0\tFlash 0 1000 1\nCHIP2\tarm-cortex-m4\t3\t0\tFlash 0 1000 9\n",
     ":3: error: region 'Flash' has flags 9", {"chips.cpp"}},
};

std::vector<std::string> Command(const GeneratorCase& c, const TempDir& dir) {
    std::vector<std::string> argv{KELVO_PYTHON, kTools + "/" + c.generator};
    argv.insert(argv.end(), c.leadingArgs.begin(), c.leadingArgs.end());
    argv.push_back(dir / c.input);
    for (const std::string& out : c.outputs)
        argv.push_back(dir / out);
    return argv;
}

TEST(GeneratorCommon, BrokenRowNamesFileAndLineAndWritesNothing) {
    for (const GeneratorCase& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / c.input, c.broken);
        const auto r = RunTool(Command(c, dir));
        EXPECT_EQ(r.exitCode, 1);
        const std::string expected = (dir / c.input).string() + c.expected;
        EXPECT_EQ(r.err.compare(0, expected.size(), expected), 0) << r.err;
        for (const std::string& out : c.outputs)
            EXPECT_FALSE(std::filesystem::exists(dir / out)) << out;
    }
}

TEST(GeneratorCommon, UnchangedInputLeavesOutputsUntouched) {
    for (const GeneratorCase& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / c.input, c.valid);
        auto r = RunTool(Command(c, dir));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The outputs dated an hour back: a rewrite, however soon, dates them now, on any file system's clock.
        std::vector<std::filesystem::file_time_type> before;
        std::vector<std::string> texts;
        for (const std::string& out : c.outputs) {
            std::filesystem::last_write_time(dir / out, std::filesystem::last_write_time(dir / out) - std::chrono::hours(1));
            before.push_back(std::filesystem::last_write_time(dir / out));
            texts.push_back(ReadFile(dir / out));
        }
        r = RunTool(Command(c, dir));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (size_t i = 0; i < c.outputs.size(); ++i) {
            EXPECT_EQ(std::filesystem::last_write_time(dir / c.outputs[i]), before[i]) << c.outputs[i];
            EXPECT_EQ(ReadFile(dir / c.outputs[i]), texts[i]);
        }
        // No temporary file stays behind.
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
            ++files;
        EXPECT_EQ(files, 1 + c.outputs.size());
    }
}

}  // namespace
