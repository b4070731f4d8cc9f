// Edit.Color and Edit.Font through the automation port of the real Kelvo under
// an X server: a colour or a font is named by its constant (also quoted), its
// display text or its number, an unknown name is refused by name; the
// console echoes a display text quoted, so that the line runs again as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct NameCase {
    const char* name;
    const char* statement;
    const char* error;  // "" when taken
    const char* echo;   // the console's line
};

const NameCase kCases[] = {
    {"display", "Edit.Color(\"PC Line\", \"#000001\");", "", "Edit.Color (\"PC Line\", \"#000001\");"},
    {"quoted-constant", "Edit.Color(\"COLOR_PC_ACTIVE\", \"#000002\");", "",
     "Edit.Color (COLOR_PC_ACTIVE, \"#000002\");"},
    {"number", "Edit.Color(19, \"#000003\");", "", "Edit.Color (19, \"#000003\");"},
    {"constant", "Edit.Color(COLOR_PC_ACTIVE, \"#000004\");", "", "Edit.Color (COLOR_PC_ACTIVE, \"#000004\");"},
    {"font-display", "Edit.Font(\"Line Numbers\", \"Monospace, 10, Normal\");", "",
     "Edit.Font (\"Line Numbers\", \"Monospace, 10, Normal\");"},
    {"font-quoted-constant", "Edit.Font(\"FONT_LINE_NUMBERS\", \"Monospace, 11, Normal\");", "",
     "Edit.Font (FONT_LINE_NUMBERS, \"Monospace, 11, Normal\");"},
    {"unknown", "Edit.Color(\"No Such Colour\", \"#000005\");", "Unknown color: No Such Colour",
     "Edit.Color (\"No Such Colour\", \"#000005\");"},
};

TEST(ColourFontNames, AConstantQuotedOrNotItsDisplayTextOrItsNumberAreTaken) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    const std::string project = (dir / "p.hdebug").string();
    WriteFile(project, "void OnProjectLoad (void) {\n  Project.SetDevice (\"STM32F401CB\");\n}\n");
    const std::string console = (dir / "console.csv").string();
    std::string steps;
    for (const NameCase& c : kCases) steps += std::string("try ") + c.name + " " + c.statement + "\n";
    steps += "export " + console + " Unknown Console\nexit\n";
    const std::string out = RunGuideSession(dir.path(), "names", steps, {"-project", project});
    const auto v = PrintedValues(out);
    std::string echoed = ReadFile(console);
    // The export doubles the quotes of a field.
    for (size_t at = echoed.find("\"\""); at != std::string::npos; at = echoed.find("\"\"", at + 1)) echoed.erase(at, 1);
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string key = std::string(c.name) + "-error";
        EXPECT_EQ(v.count(key) ? v.at(key) : "-", c.error) << out;
        EXPECT_NE(echoed.find(c.echo), std::string::npos) << echoed;
    }
}

}  // namespace
}  // namespace kelvo::test
