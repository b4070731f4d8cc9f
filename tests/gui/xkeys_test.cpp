// Real key events from xdotool on an X server (xvfb-run): a key typed with
// AltGr counts as an edit key, and Ctrl+C in the text viewer reaches the X
// clipboard. The probe program does the typing and the checks.
#include <gtest/gtest.h>

#include "kelvo_test_support.h"

#include <cstdlib>

namespace {

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(RealKeyboard, AltGrTypesAndCopyReachesTheClipboard) {
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("setxkbmap"))
        GTEST_SKIP() << "needs xvfb-run, xdotool and setxkbmap";
    const auto result = kelvo::test::RunTool(
        {"xvfb-run", "-a", "-s", "-screen 0 800x600x24", KELVO_XKEYS_PROBE});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace
