// Real key presses and mouse moves through an X server: xdotool types into the
// source editor of kelvo_source_editor_probe under xvfb-run; a second client
// reads the X clipboard.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "kelvo_test_support.h"

namespace {

std::string RunShell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    pclose(pipe);
    return out;
}

TEST(SourceEditorRealInput, TypingUndoAndBlockCopyThroughTheXServer) {
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(tool);
    const std::string out = RunShell(std::string(kelvo::test::XvfbRun()) + " sh " + KELVO_REAL_TYPING_SCRIPT + " " +
                                     KELVO_SOURCE_EDITOR_PROBE + " 2>/dev/null");
    // Each key is one edit; the undo takes back the "c" typed after Return.
    EXPECT_NE(out.find("text=aalpha|beta|gamma|\n"), std::string::npos) << out;
    EXPECT_NE(out.find("text=ab|alpha|beta|gamma|\n"), std::string::npos) << out;
    EXPECT_NE(out.find("text=ab|calpha|beta|gamma|\n"), std::string::npos) << out;
    const size_t last = out.rfind("text=");
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_EQ(out.substr(last, out.find('\n', last) - last), "text=ab|alpha|beta|gamma|") << out;
    // The Alt drag selected columns 1 to 3 of view lines 1 to 3.
    EXPECT_NE(out.find("clipboard=lp|et|am\n"), std::string::npos) << out;
}

}  // namespace
