// The spelling check of the words a user reads (tools/check_spelling.py, aspell's
// English dictionaries beside the product's word list): on small trees laid out as
// the product's, it finds a misspelt word in each kind of text with its file and
// line, passes code names, mnemonics and code spans, and passes on the project's
// own tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

// Runs the spelling script as a separate process and judges it only by its exit code and error
// output. A table of cases drives the first test: each row becomes a tree of its own holding one
// text file and a short word list, and the script is pointed at that tree through --root. The
// second test gives the same script the project's source folder instead, so it depends on the
// texts of the whole project.
const std::string kScript = std::string(KELVO_TOOLS_DIR) + "/check_spelling.py";

struct SpellingCase {
    const char* what;
    // Has to be a path the script looks at, since it also decides which kind of text the file is
    // read as.
    const char* path;      ///< below the tree's root
    const char* text;      ///< the file's text
    // Also sets the expected exit code: "" means 0, any other text means 1. It is dereferenced, so
    // it must not be null.
    const char* reported;  ///< in the error output; "" when the file passes
};

const SpellingCase kCases[] = {
    {"a catalogue message", "debugger/util/msg_catalogue.tsv", "# comment\n7\t0x44\tSet Data Beakpoint\t\t\t\n",
     "debugger/util/msg_catalogue.tsv:2: error: \"Beakpoint\" is not a word (Set Data Beakpoint)"},
    {"a catalogue remedy naming a command with its argument", "debugger/util/msg_catalogue.tsv",
     "7\t0x44\tNo plugin\t\t\tAdd 'Project.SetCorePlugin(filepath)' or 'Target.SetEndianess' to the project\n", ""},
    {"an action's tool tip", "debugger/commands/action_table.tsv",
     "1\t----x----\t-\t128\tactionX\t\t\t\tSets the breakpoint\tSet Data Beakpoint\n",
     "action_table.tsv:1: error: \"Beakpoint\""},
    {"a name mis-cased", "debugger/commands/action_table.tsv",
     "1\t----x----\t-\t128\tactionX\t\t\t\tSets the SmartView plugin\tSet SMartView plugin\n",
     "error: \"SMartView\" is not a word"},
    {"the key and object name columns are not texts", "debugger/commands/action_table.tsv",
     "1\t----x----\t-\t128\tactionBeakpoint\tCtrl+B\t__api__ int Beak.Set (void);\tBeakpoint\tSets it\tSet it\n", ""},
    {"a setting's option label", "debugger/project/sysvar_table.tsv",
     "1\tVAR_X\tselection\t0\tBeakpoint=0,Other=1\t0\t0\tBeakpointKind\tKind of break\n",
     "sysvar_table.tsv:1: error: \"Beakpoint\""},
    {"a menu text with its mnemonic", "debugger/app/main_window_form.tsv", "action\tactionX\t\t\t&Beakpoint\t\n",
     "main_window_form.tsv:1: error: \"Beakpoint\""},
    {"a mnemonic inside a word", "debugger/app/main_window_form.tsv", "action\tactionX\t\t\tIn&clude && Run\t\n", ""},
    {"a form's string", "debugger/app/panel.ui", "<ui>\n  <property name=\"text\"><string>Beakpoint</string></property>\n</ui>\n",
     "debugger/app/panel.ui:2: error: \"Beakpoint\""},
    {"a dialog title given to tr()", "debugger/dialogs/x/x_dialog.cpp",
     "// Beakpoint in a comment\nvoid F() {\n    setWindowTitle(tr(\"Set Data Beakpoint\"));\n    Log(\"Beakpoint\");\n}\n",
     "debugger/dialogs/x/x_dialog.cpp:3: error: \"Beakpoint\""},
    {"a dialog title as it stands", "debugger/windows/breakpoints/watchpoint_dialog.cpp",
     "void F() {\n    setWindowTitle(QStringLiteral(\"Set Data Beakpoint\"));\n}\n",
     "watchpoint_dialog.cpp:2: error: \"Beakpoint\" is not a word (Set Data Beakpoint)"},
    {"kelvo-sim's message", "simserver/server/x.cpp", "void F() { CONSOLE_Error(\"Illegal ELF endianess: %s\\n\", name); }\n",
     "simserver/server/x.cpp:1: error: \"endianess\""},
    {"kelvo-sim's keys are no sentences", "simserver/server/x.cpp", "const char* k = \"endianess\";\n", ""},
    {"a guide's prose", "doc/kelvo_user_guide.md", "# Guide\n\nSet a `Beakpoint` here.\n\n```\nBeakpoint\n```\n\nA Beakpoint.\n",
     "doc/kelvo_user_guide.md:9: error: \"Beakpoint\""},
    {"the word list's names", "README.md", "# Kelvo\n\nKelvo's breakpoints and Holvex's probes.\n", ""},
};

TEST(SpellingCheck, FindsAMisspeltWordInEachKindOfText) {
    KELVO_REQUIRE_PEER("/usr/bin/aspell");
    for (const SpellingCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case, so that a misspelt file of an earlier row can't fail a later
        // one.
        TempDir root;
        // For README.md the parent is the root itself, which create_directories accepts as already
        // there.
        std::filesystem::create_directories((root / c.path).parent_path());
        std::filesystem::create_directories(root / "tools");
        WriteFile(root / c.path, c.text);
        // The rows rely on these entries: "kelvo" has to admit "Kelvo's", while "SmartView" must
        // not admit "SMartView".
        WriteFile(root / "tools/spelling_words.txt", "# names\nkelvo\nholvex\nSmartView\nCtrl\n");
        const auto r = RunTool({KELVO_PYTHON, kScript, "--root", root.path().string()});
        EXPECT_EQ(r.exitCode, *c.reported ? 1 : 0) << r.out << r.err;
        // A substring search, so a row may give just the end of a path or the start of a message;
        // a passing row needs the error output wholly empty.
        if (*c.reported) EXPECT_NE(r.err.find(c.reported), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
    }
}

TEST(SpellingCheck, PassesOnTheProjectsTree) {
    KELVO_REQUIRE_PEER("/usr/bin/aspell");
    // A misspelt word in any checked text of the project fails here; the script's output, printed
    // on failure, tells which.
    const auto r = RunTool({KELVO_PYTHON, kScript, "--root", KELVO_SOURCE_DIR});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
