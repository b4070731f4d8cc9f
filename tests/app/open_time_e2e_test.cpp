// The time File.Open reports for a project's program is the open's own: a person
// who reads the Project Load Diagnostics box for a while (the real Kelvo under an X
// server, attended, the box left up three seconds before Return) does not add that
// while to "File.Open: completed in N ms". Before, N counted the box's time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

constexpr int kBoxUpMs = 3000;

TEST(OpenTime, TheTimeABoxStaysOpenIsNotTheOpensTime) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", KELVO_RTOS_SYMBOLS_ELF}) KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    const std::string elf = (dir / "rtos_symbols.elf").string();
    std::filesystem::copy_file(KELVO_RTOS_SYMBOLS_ELF, elf);
    // A program with an RTOS's symbols and no awareness for it: the load's diagnostics box shows.
    const std::string project = (dir / "board.hdebug").string();
    WriteFile(project, "void OnProjectLoad (void) {\n  Project.SetDevice (\"STM32F401CB\");\n"
                       "  File.Open (\"" + elf + "\");\n}\n");
    GuideSessionMode mode;
    mode.attended = true;
    const std::string steps = "hold diagnostics 60 " + std::to_string(kBoxUpMs) +
                              " Return Project Load Diagnostics\nlogwait opened File.Open: completed in\nexit\n";
    const std::string out = RunGuideSession(dir.path(), "kelvo", steps, {"-trustproject", "-project", project}, mode);
    const auto v = PrintedValues(out);
    ASSERT_EQ(v.count("diagnostics") ? v.at("diagnostics") : "-", "shown") << out;
    EXPECT_EQ(v.count("diagnostics-closed") ? v.at("diagnostics-closed") : "-", "yes") << out;
    const std::string log = ReadFile(dir / "kelvo.log");
    const size_t at = log.find("File.Open: completed in ");
    ASSERT_NE(at, std::string::npos) << log;
    const int ms = std::atoi(log.c_str() + at + std::string("File.Open: completed in ").size());
    // The open takes a few milliseconds; the box was up three seconds.
    EXPECT_LT(ms, kBoxUpMs) << log.substr(at, 60);
}

}  // namespace
}  // namespace kelvo::test
