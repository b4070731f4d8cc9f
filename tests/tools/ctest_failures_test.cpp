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

// A test that fails once and passes when run again (as ./test.sh runs CTest)
// is named after the passing run, in the list of such tests and with what it
// reported; a run where nothing failed says "none" (with --names, that line only).
TEST(CtestFailures, NamesTheTestsThatPassedOnlyWhenRunAgain) {
    TempDir dir;
    const std::string marker = (dir / "ran-once").string();
    WriteFile(dir / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\nproject(rerun NONE)\nenable_testing()\n"
                                      "add_test(NAME Passes.Quietly COMMAND sh -c \"echo all well\")\n"
                                      "add_test(NAME Fails.TheFirstTime COMMAND sh -c \"if [ -e " +
                                          marker + " ]; then echo ok; else touch " + marker +
                                          "; echo 'b_test.cpp:7: Failure'; echo; exit 1; fi\")\n");
    const std::string build = (dir / "build").string();
    ASSERT_EQ(RunTool({CMAKE_COMMAND, "-S", dir.path().string(), "-B", build, "-G", "Ninja"}).exitCode, 0);
    const std::string script = std::string(KELVO_TOOLS_DIR) + "/ctest_failures.py";
    auto r = RunTool({CTEST_COMMAND, "--test-dir", build, "--repeat", "until-pass:2"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = RunTool({KELVO_PYTHON, script, build, "--rerun"});
    EXPECT_NE(r.out.find("that needed a second run: Fails.TheFirstTime ===="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 test(s) failed once and passed when run again"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--- Fails.TheFirstTime"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("b_test.cpp:7: Failure"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Passes."), std::string::npos) << r.out;
    r = RunTool({KELVO_PYTHON, script, build, "--rerun", "--names"});
    EXPECT_EQ(r.out, "\n==== tests of " + build + " that needed a second run: Fails.TheFirstTime ====\n") << r.out;
    // Run again: nothing fails, and the list says so.
    ASSERT_EQ(RunTool({CTEST_COMMAND, "--test-dir", build, "--repeat", "until-pass:2"}).exitCode, 0);
    r = RunTool({KELVO_PYTHON, script, build, "--rerun"});
    EXPECT_EQ(r.out, "\n==== tests of " + build + " that needed a second run: none ====\n") << r.out;
}

#ifdef KELVO_SANITIZER_REPORT_FIXTURE
// The tests run with the sanitizer's symbolizer off, so a report names only
// module+offset; the summary gives the frames their functions and lines again.
TEST(CtestFailures, SymbolizesTheSanitizerReportsItRepeats) {
    TempDir dir;
    WriteFile(dir / "CMakeLists.txt", std::string("cmake_minimum_required(VERSION 3.20)\nproject(report NONE)\n"
                                                  "enable_testing()\nadd_test(NAME Fails.ReadingFreedMemory COMMAND ") +
                                          KELVO_SANITIZER_REPORT_FIXTURE +
                                          ")\nset_tests_properties(Fails.ReadingFreedMemory PROPERTIES ENVIRONMENT "
                                          "ASAN_OPTIONS=symbolize=0:detect_leaks=0)\n");
    const std::string build = (dir / "build").string();
    ASSERT_EQ(RunTool({CMAKE_COMMAND, "-S", dir.path().string(), "-B", build, "-G", "Ninja"}).exitCode, 0);
    auto r = RunTool({CTEST_COMMAND, "--test-dir", build});
    ASSERT_NE(r.exitCode, 0) << r.out;
    r = RunTool({KELVO_PYTHON, std::string(KELVO_TOOLS_DIR) + "/ctest_failures.py", build});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("ERROR: AddressSanitizer: heap-use-after-free"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#0 0x"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ReadAfterFree"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sanitizer_report_fixture.cpp:7"), std::string::npos) << r.out;
}
#endif

}  // namespace
