// Real key presses through an X server: xdotool types into the text viewer of
// kelvo_input_probe under xvfb-run; a second client reads the X clipboard.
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

TEST(RealInput, CopyReachesTheXClipboardAndAltGrTypes) {
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/setxkbmap"}) KELVO_REQUIRE_PEER(tool);
    const std::string out = RunShell(std::string(kelvo::test::XvfbRun()) + " sh " + KELVO_REAL_INPUT_SCRIPT + " " + KELVO_INPUT_PROBE +
                                " 2>/dev/null");
    // Two lines selected from the start: both with their line ends.
    EXPECT_NE(out.find("clipboard=alpha|beta|\n"), std::string::npos) << out;
    // AltGr+Q on a German layout types "@": an editing key, though a modifier is held.
    EXPECT_NE(out.find("key @ edit=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("key  edit=0\n"), std::string::npos) << "Left moves only\n" << out;
}

}  // namespace
