// The check CTest runs after the tests (cmake/KelvoTempFolderCheck.cmake): on a
// folder of programs' temporary folders it names every file a test left, and the
// program whose folder holds it, passes where only Qt's runtime folder is left, and
// its first step empties the programs' folders and keeps them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

kelvo::test::ToolResult RunCheck(const std::string& mode, const std::filesystem::path& folder) {
    return RunTool({KELVO_CMAKE, "-DMODE=" + mode, "-DFOLDER=" + folder.string(), "-P", KELVO_TEMP_FOLDER_MODULE});
}

struct LeftCase {
    const char* what;
    std::vector<const char*> files;   ///< made below the folder ("program/path")
    std::vector<const char*> folders; ///< made empty below the folder
    std::vector<const char*> named;   ///< in the failure message; none: the check passes
};

const LeftCase kLeftCases[] = {
    {"only Qt's runtime folder", {"app_tests/runtime-root/.lock"}, {"other_tests"}, {}},
    {"a settings file written into a folder a test had removed",
     {"app_tests/runtime-root/.lock", "app_tests/kelvo-test-ab12CD/.qttest/config/Tolvan/Kelvo.conf"},
     {},
     {"app_tests: kelvo-test-ab12CD/.qttest/config/Tolvan/Kelvo.conf"}},
    {"files of two programs, one hidden, and an empty folder",
     {"app_tests/Kelvo-x1Y2z3/sim.hdebug.user", "gui_tests/hidden_globals.csv", "gui_tests/.hidden"},
     {"gui_tests/kelvo-xvfb.q9W8e7"},
     {"app_tests: Kelvo-x1Y2z3/sim.hdebug.user", "gui_tests: hidden_globals.csv", "gui_tests: .hidden",
      "gui_tests: kelvo-xvfb.q9W8e7"}},
};

TEST(TempFolderCheck, NamesWhatTheTestsLeftWithTheirProgram) {
    for (const LeftCase& c : kLeftCases) {
        TempDir dir;
        for (const char* file : c.files) {
            std::filesystem::create_directories((dir / file).parent_path());
            WriteFile(dir / file, "x");
        }
        for (const char* folder : c.folders) std::filesystem::create_directories(dir / folder);
        const auto r = RunCheck("check", dir.path());
        if (c.named.empty()) {
            EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.out << r.err;
            EXPECT_NE(r.out.find("The tests left nothing in their temporary folders."), std::string::npos) << c.what;
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << c.what;
        EXPECT_NE(r.err.find("The tests left " + std::to_string(c.named.size()) + " entries"), std::string::npos)
            << c.what << "\n" << r.err;
        for (const char* name : c.named) EXPECT_NE(r.err.find(name), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("runtime-root"), std::string::npos) << c.what << "\n" << r.err;
    }
}

// The step before the tests empties each program's folder, hidden files too, and
// keeps the folder itself (CTest made it when it read the tests, for their TMPDIR);
// the check after it then passes.
TEST(TempFolderCheck, TheFirstStepEmptiesTheProgramsFoldersAndKeepsThem) {
    TempDir dir;
    for (const char* file : {"app_tests/kelvo-test-ab12CD/.qttest/config", "app_tests/.hidden", "gui_tests/left.csv"}) {
        std::filesystem::create_directories((dir / file).parent_path());
        WriteFile(dir / file, "x");
    }
    std::filesystem::create_directories(dir / "gui_tests" / "runtime-root");
    const auto cleared = RunCheck("clear", dir.path());
    ASSERT_EQ(cleared.exitCode, 0) << cleared.err;
    for (const char* program : {"app_tests", "gui_tests"}) {
        EXPECT_TRUE(std::filesystem::is_directory(dir / program)) << program;
        EXPECT_TRUE(std::filesystem::is_empty(dir / program)) << program;
    }
    const auto checked = RunCheck("check", dir.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
}

}  // namespace
