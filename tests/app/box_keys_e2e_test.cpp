// A person answers the real Kelvo's questions by the keyboard (under an X server,
// keys sent by xdotool): each button of a box takes its mnemonic (Alt+letter) and
// its letter alone. The exit's "Close this Session?" and "Save changes?" answered
// No or Cancel keep Kelvo and the session; No at the save question ends Kelvo with
// the project file as it was, Yes writes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

std::string ProjectText() {
    return "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"Simulator\", \"localhost:" + std::to_string(FreeTcpPort()) + "\");\n"
           "  Project.SetTargetIF (\"SWD\");\n"
           "  File.Open (\"" KELVO_DEMOFIRM_ELF "\");\n}\n";
}

struct BoxKeyRow {
    const char* keys;    // the keys of the questions, in order
    bool session;        // a session runs at the exit
    const char* steps;   // the questions and what each leaves (the client's steps)
    bool saved;          // the project file holds the change at the end
};

// Each question comes from Alt+F4 on the main window ("Save changes?" first, then "Close
// this Session?" while connected); a box the key did not answer stays on the screen
// (name-closed=no); a Kelvo kept by Cancel or No answers the port after, and File.Exit
// from the port ends it without asking. One question a Kelvo: without a window manager a
// key sent to the main window right after a box has gone may reach no window.
const char* const kKept = "print after Debug.IsHalted();\ncall File.Exit();\nended\n";
const BoxKeyRow kRows[] = {
    {"Alt+N", false, "key alt+F4\nbox save 30 alt+n Save Project Changes?\nended\n", false},
    {"N", false, "key alt+F4\nbox save 30 n Save Project Changes?\nended\n", false},
    {"Alt+Y", false, "key alt+F4\nbox save 30 alt+y Save Project Changes?\nended\n", true},
    {"Alt+C", false, "key alt+F4\nbox save 30 alt+c Save Project Changes?\n", false},
    {"C", false, "key alt+F4\nbox save 30 c Save Project Changes?\n", false},
    {"N, Alt+N", true, "key alt+F4\nbox save 30 n Save Project Changes?\nbox stop 30 alt+n Stop Debugging\n", false},
    {"Alt+N, N", true, "key alt+F4\nbox save 30 alt+n Save Project Changes?\nbox stop 30 n Stop Debugging\n", false},
};

TEST(BoxKeys, EachButtonTakesItsMnemonicAndItsLetter) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    for (const BoxKeyRow& row : kRows) {
        SCOPED_TRACE(row.keys);
        TempDir dir;
        WriteFile(dir / "p.hdebug", ProjectText());
        GuideSessionMode mode;
        mode.attended = true;
        const std::string start = row.session ? "call Debug.Start();\nlogwait started Startup complete (PC=\n" : "";
        const bool kept = std::string(row.steps).find("ended") == std::string::npos;
        const std::string out =
            RunGuideSession(dir.path(), "keys",
                            "open\ncall Project.SetTargetIF(\"JTAG\");\n" + start + row.steps + (kept ? kKept : ""),
                            {"-project", (dir / "p.hdebug").string()}, mode);
        auto v = PrintedValues(out);
        for (const char* box : {"save", "stop"}) {
            if (std::string(row.steps).find(std::string(" ") + box + " ") == std::string::npos) continue;
            EXPECT_EQ(v[box], "shown") << box << "\n" << out;
            EXPECT_EQ(v[std::string(box) + "-closed"], "yes") << box << ": the key did not answer it\n" << out;
        }
        // Kept by Cancel, or by No at "Close this Session?": halted as before, or no session.
        if (kept) EXPECT_EQ(v["after"], row.session ? "0x1" : "0x0") << out;
        std::printf("%-10s save %-6s stop %-6s kept %-4s exit %s\n", row.keys, v["save-closed"].c_str(),
                    v["stop-closed"].c_str(), v["after"].c_str(), v["kelvo-exit"].c_str());
        EXPECT_EQ(v["kelvo-exit"], "0") << out;
        EXPECT_EQ(ReadFile(dir / "p.hdebug").find("\"JTAG\"") != std::string::npos, row.saved) << ReadFile(dir / "p.hdebug");
    }
}

}  // namespace
}  // namespace kelvo::test
