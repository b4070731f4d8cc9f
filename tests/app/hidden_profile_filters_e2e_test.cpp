// The code profile's filter commands from a script before the Code Profile window was
// ever shown (its tree is built when it is shown), on the real Kelvo through its
// automation port (hidden_profile_filters_client.py): an include after an exclude of
// the same pattern runs, hidden as shown, instead of being refused as disabled.
#include <gtest/gtest.h>

#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

TEST(HiddenProfileFilters, AnIncludeAfterAnExcludeRunsBeforeTheWindowWasShown) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    const ToolResult run = RunTool({kelvo::test::XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON,
                                    KELVO_HIDDEN_PROFILE_FILTERS_CLIENT, KELVO_BINARY, dir.path().string(),
                                    KELVO_DEMOFIRM_ELF, "STM32F401CB"});
    const std::string out = run.out + run.err;
    int echoes = 0;
    bool done = false;
    for (const std::string& line : SplitLines(out)) {
        done = done || line == "done";
        if (line.rfind("said:", 0) != 0) continue;
        EXPECT_EQ(line.find("Command disabled"), std::string::npos) << line;
        EXPECT_EQ(line.find("): "), std::string::npos) << "no error: " << line;
        // The echo of the statement itself ("Profile.Include (\"main\");").
        const std::string statement = line.substr(5, line.find(':', 5) - 5);
        const std::string name = statement.substr(0, statement.find('('));
        if (line.find(':' + name + " (") != std::string::npos) ++echoes;
    }
    EXPECT_EQ(echoes, 8) << out;
    EXPECT_TRUE(done) << out;
    EXPECT_EQ(run.exitCode, 0) << out;
}

}  // namespace
}  // namespace kelvo::test
