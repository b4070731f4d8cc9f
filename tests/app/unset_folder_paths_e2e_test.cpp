// Paths made with a folder macro that has no value ("$(ProjectDir)" with no project
// file saved, "$(AppDir)" with no program file), given to every command that writes
// or creates a file, on the real Kelvo through its automation port
// (unset_folder_paths_client.py): each command refuses, naming the macro, and no
// folder appears at the file system's root, where the empty macro would put it.
// Once a project file is saved the same kind of path lands in the project's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

const std::map<std::string, std::string> kRefusals = {
    {"$(ProjectDir)", "$(ProjectDir) has no value: no project file is saved yet"},
    {"$(AppDir)", "$(AppDir) has no value: no program file is set yet"},
};

TEST(UnsetFolderPaths, EveryWritingCommandRefusesAndNothingAppearsAtTheRoot) {
    TempDir dir;
    const ToolResult run = RunTool({KELVO_PYTHON, KELVO_UNSET_FOLDER_PATHS_CLIENT, KELVO_BINARY, dir.path().string()});
    const std::string out = run.out + run.err;
    int rows = 0;
    bool done = false, saved = false;
    for (const std::string& l : SplitLines(out)) {
        if (l.rfind("row ", 0) == 0) {
            ++rows;
            const size_t macroAt = l.find(' ', 4) + 1;
            const std::string macro = l.substr(macroAt, l.find(':', macroAt) - macroAt);
            ASSERT_TRUE(kRefusals.count(macro)) << l;
            EXPECT_NE(l.find("): " + kRefusals.at(macro)), std::string::npos) << l;
        }
        EXPECT_NE(l.rfind("made ", 0), 0u) << l;
        saved = saved || l.rfind("saved saved: ", 0) == 0;
        done = done || l == "done";
    }
    EXPECT_GE(rows, 15) << out;
    EXPECT_TRUE(saved) << "the saved project's row wrote no file into the project's folder\n" << out;
    EXPECT_TRUE(done) << out;
    // The client removes what a failing run left at the root; so does the test.
    for (const auto& entry : std::filesystem::directory_iterator("/")) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.rfind("kelvo-unset-", 0), 0u) << entry.path();
        if (name.rfind("kelvo-unset-", 0) == 0) std::filesystem::remove_all(entry.path());
    }
}

}  // namespace
}  // namespace kelvo::test
