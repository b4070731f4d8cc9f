// tools/ctest_failures.py, run after a real CTest run: it repeats what every
// failed test reported (each one, wherever it stands in the log) and leaves the
// passed and skipped tests out.

#include <gtest/gtest.h>

#include <string>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

TEST(CtestFailures, RepeatsEveryFailedTestsReport) {
    TempDir dir;
    WriteFile(dir / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.20)
project(summary NONE)
enable_testing()
add_test(NAME Passes.Quietly COMMAND sh -c "echo all well")
add_test(NAME Fails.AnAssertion COMMAND sh -c "echo noise; echo 'a_test.cpp:12: Failure'; echo 'Expected equality of these values:'; echo '    Which is: 2'; echo; echo trailing; exit 1")
add_test(NAME Passes.Again COMMAND sh -c "echo fine")
add_test(NAME Fails.UnderTheSanitizer COMMAND sh -c "echo '==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x1'; exit 1")
add_test(NAME Skips.ForWantOfAPeer COMMAND sh -c "echo '[  SKIPPED ] no peer'")
set_tests_properties(Skips.ForWantOfAPeer PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")
)");
    const std::string build = (dir / "build").string();
    auto r = RunTool({CMAKE_COMMAND, "-S", dir.path().string(), "-B", build, "-G", "Ninja"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunTool({CTEST_COMMAND, "--test-dir", build, "-j", "2"});
    ASSERT_NE(r.exitCode, 0) << "two tests fail";
    r = RunTool({KELVO_PYTHON, std::string(KELVO_TOOLS_DIR) + "/ctest_failures.py", build});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("2 failed test(s)"), std::string::npos) << r.out;
    for (const char* part : {"--- Fails.AnAssertion: Test Failed.", "a_test.cpp:12: Failure", "Which is: 2",
                             "--- Fails.UnderTheSanitizer", "ERROR: AddressSanitizer: heap-use-after-free"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    for (const char* absent : {"Passes.", "Skips.", "noise", "trailing"})
        EXPECT_EQ(r.out.find(absent), std::string::npos) << absent << "\n" << r.out;
}

}  // namespace
