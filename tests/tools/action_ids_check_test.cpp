// The check that no action id is written as a number outside the generated
// action_ids.h: run on small source trees, it fails for an ID_ name given a
// number and for a row's id passed as a number to a command-layer function
// (found by its first parameter), and passes for the generated names, for
// numbers that are no row's id, and for comments and strings. On the
// project's own tree it passes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

// Builds a small source tree per row of kIdCases, runs the Python script over it as a separate
// process and compares its exit code and error output with the row. The action table and the
// command header are the same in each tree, so a case differs from the next by its app.cpp alone.
// The script learns the ids from the table and the functions that take one from the header. A last
// test runs the same script on the real source tree, where no finding is expected.
const std::string kCheckScript = std::string(KELVO_TOOLS_DIR) + "/check_action_ids.py";

// Rows 0..2 with row 1 unused, as the real table writes them.
const char* kTable =
    "# A table of three rows.\n"
    "0\tc---x----\t-\t128\tactionFileNewProject\t\t\t\td\tt\n"
    "1\tunused\n"
    "2\tc---x----\t-\t128\tactionWindowShow\t\t\t\td\tt\n";

// The parameter named id is what marks RunAction and SetActionColour as taking an action.
// FindActionBySysVar takes sysVarId, so a bare 2 passed to it is accepted. SetActionColour is
// split over two lines on purpose: its declaration has to be recognised across the line break.
const char* kCommandsHeader =
    "qint64 RunAction(int id, const QVariant& a1 = {});\n"
    "/// Not yet in any caller's habits: found by its parameter all the same.\n"
    "void SetActionColour(int id,\n                     int colour);\n"
    "int FindActionBySysVar(int sysVarId);\n";

struct IdTreeCase {
    const char* what;
    const char* source;  ///< debugger/app/app.cpp
    int exitCode;
    // Matched as a substring, so a row may leave out the path or stop before the end of the
    // message. It must not be null, because the test reads its first character.
    const char* reported;  ///< in the error output; "" when nothing may be
};

// Expected names follow from kTable: row 0, actionFileNewProject, gives ID_FILE_NEW_PROJECT, and
// row 2, actionWindowShow, gives ID_WINDOW_SHOW. Row 1 is unused and 3 is the row count, so
// RunAction(1) and RunAction(3) pass. A constant with another prefix is reported when its name
// ends in its own row's action or when it is passed as an id: kWindowShowLimit = 0 passes, since 0
// is not the WindowShow row, and kSize = 2 passes while kIdShow = 2 does not.
const IdTreeCase kIdCases[] = {
    {"the generated names", "#include \"action_ids.h\"\nvoid F() { RunAction(ID_WINDOW_SHOW); }\n", 0, ""},
    {"an enum of ids", "namespace {\nenum : int {\n    ID_WINDOW_SHOW = 2,\n};\n}\n", 1,
     "debugger/app/app.cpp:3: error: action id ID_WINDOW_SHOW written as a number"},
    {"a constant in hex", "constexpr int ID_SHOW_IT = 0x2;\n", 1, "app.cpp:1: error: action id ID_SHOW_IT written as a number"},
    {"a macro", "#define ID_WINDOW_SHOW 2\n", 1, "app.cpp:1: error: action id ID_WINDOW_SHOW written as a number"},
    {"a row's id as a call's argument", "void F() {\n    RunAction( 2, 5);\n}\n", 1,
     "app.cpp:2: error: RunAction(2): action id written as a number (use ID_WINDOW_SHOW from action_ids.h)"},
    {"a function found by its first parameter", "void F() { SetActionColour(0, 3); }\n", 1,
     "SetActionColour(0): action id written as a number (use ID_FILE_NEW_PROJECT"},
    {"a constant named after its row", "constexpr int kQuickFindActionWindowShow = 2, kLimit = 2;\nenum { kFileNewProjectId = 0 };\n", 1,
     "app.cpp:1: error: kQuickFindActionWindowShow = 2: action id written as a number (use ID_WINDOW_SHOW"},
    {"a constant named after another row, or after none", "constexpr int kWindowShowLimit = 0, kWindowCount = 2;\n", 0, ""},
    {"a constant of any name passed as an id", "enum : int { kIdShow = 2, kSize = 2 };\nvoid F() { RunAction(kIdShow); Use(kSize); }\n", 1,
     "app.cpp:1: error: kIdShow = 2: action id written as a number (use ID_WINDOW_SHOW"},
    {"a list an id runs over", "void F() {\n    for (int id : {ID_FILE_NEW_PROJECT,\n                   2}) RunAction(id);\n}\n", 1,
     "app.cpp:3: error: 2 in a list of ids: action id written as a number (use ID_WINDOW_SHOW"},
    {"a list named as ids", "static const int kBarIds[] = {0, 1};\nconst QList<int> kMenuActions = {ID_WINDOW_SHOW};\n", 1,
     "app.cpp:1: error: 0 in a list of ids"},
    {"numbers no id runs over", "void F() { for (int n : {0, 2}) Use(n); const int sizes[] = {2, 0}; }\n", 0, ""},
    {"the unused row and the count are no ids", "void F() { RunAction(1); RunAction(3); }\n", 0, ""},
    {"a function passing its id on", "int RunAsIs(int id, int x) { return RunAction(id); }\nvoid F() { RunAsIs(2, 1); }\n", 1,
     "app.cpp:2: error: RunAsIs(2): action id written as a number (use ID_WINDOW_SHOW"},
    {"a function passing each of its ids on",
     "struct Recorder {\n    explicit Recorder(std::initializer_list<int> ids) {\n        for (int id : ids) RunAction(id);\n    }\n};\n"
     "void F() { Recorder r({ID_WINDOW_SHOW, 0}); }\n",
     1, "app.cpp:6: error: 0 in a list of ids: action id written as a number (use ID_FILE_NEW_PROJECT"},
    {"a function whose id is another kind of id", "void SetVar(int id, int v) { Store(id, v); }\nvoid F() { SetVar(2, 1); }\n", 0,
     ""},
    {"another parameter, another function", "void F() { FindActionBySysVar(2); SetActionColour(ID_WINDOW_SHOW, 2); Run(2); }\n",
     0, ""},
    {"a member of another class", "void F(CWin* w) { w->RunAction(2); w.RunAction(0); }\n", 0, ""},
    {"comments and strings",
     "// RunAction(2) and ID_WINDOW_SHOW = 2\n/* ID_X = 1 */\nconst char* k = \"RunAction(2)\";\n"
     "const char* t = \"    ID_WINDOW_SHOW = 2,  // t.tsv:3\";\nconst char q = '\"'; int n = 20'000;\n",
     0, ""},
};

TEST(ActionIdsCheck, FindsEveryIdWrittenAsANumber) {
    for (const IdTreeCase& c : kIdCases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that each case starts from an empty folder and no source of
        // an earlier case can cause a finding.
        TempDir root;
        for (const char* folder : {"debugger/commands", "debugger/app"})
            std::filesystem::create_directories(root / folder);
        WriteFile(root / "debugger/commands/action_table.tsv", kTable);
        WriteFile(root / "debugger/commands/action_invocation.h", kCommandsHeader);
        WriteFile(root / "debugger/app/app.cpp", c.source);
        const auto r = RunTool({KELVO_PYTHON, kCheckScript, "--root", root.path().string()});
        // An EXPECT rather than an ASSERT, so one wrong case does not keep the later ones from
        // running.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        // A failing case may print more than the expected text, while a passing case must leave
        // the error output empty.
        if (*c.reported) EXPECT_NE(r.err.find(c.reported), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
    }
}

// Guards the real code: a number written for an action id in a later change makes this test fail,
// with the script's output naming the place.
TEST(ActionIdsCheck, PassesOnTheProjectsOwnTree) {
    const auto r = RunTool({KELVO_PYTHON, kCheckScript, "--root", KELVO_SOURCE_DIR});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
