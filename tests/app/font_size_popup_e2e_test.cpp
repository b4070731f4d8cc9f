// The source view's font size pop-up on the real Kelvo under an X server, as a
// person uses it: Ctrl and the wheel over the source view open it; Escape, or a
// click on another part of the main window, closes it. No focus is handed to
// the pop-up from outside: it has to take the keyboard itself when it shows.
#include <gtest/gtest.h>

#include <string>

#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

TEST(FontSizePopup, OpensOnCtrlWheelAndClosesOnEscapeOrAClickElsewhere) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    TempDir dir;
    const char* kWays[] = {"Escape", "click"};
    std::string steps = "open\n";
    for (const char* way : kWays) steps += std::string("zoom ") + way + " " + way + "\n";
    steps += "exit\n";
    const std::string out =
        RunGuideSession(dir.path(), "zoom", steps,
                        {"-device", "STM32F401CB", "-if", "JTAG", "-simulator",
                         "localhost:" + std::to_string(FreeTcpPort()), "-programfile", KELVO_DEMOFIRM_ELF});
    const auto v = PrintedValues(out);
    for (const char* way : kWays) {
        SCOPED_TRACE(way);
        const std::string name = way;
        EXPECT_EQ(v.count(name) ? v.at(name) : "-", "shown") << out;
        EXPECT_EQ(v.count(name + "-closed") ? v.at(name + "-closed") : "-", "yes") << out;
    }
    EXPECT_EQ(v.count("kelvo-exit") ? v.at("kelvo-exit") : "-", "0") << out;
}

}  // namespace
}  // namespace kelvo::test
