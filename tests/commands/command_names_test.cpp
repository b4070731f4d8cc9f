// Command-name and argument-list parsing: case tables for prototypes and typed
// lines, quoting, escapes, and the retired command names.
#include <gtest/gtest.h>

#include "command_names.h"

namespace {
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

TEST(CommandNames, FunctionName) {
    struct Case {
        const char* text;
        const char* name;
        bool ok;
    } cases[] = {
        {"__api__ int File.Load (const char* sFilePath, __int64 Addr);", "File.Load", true},
        {"File.Load(x)", "File.Load", true},
        {"  File.Load   (x)", "File.Load", true},
        {"File.Load x", "File.Load", true},
        {"   File.Load", "File.Load", true},
        {"__api__ int Export.Trace       (const char* sFilePath, __int64 MaxInstCnt);", "Export.Trace", true},
        {"__api__ int Find.Text(const char* sFindWhat);", "Find.Text", true},
        {"", "", false},
        {"(x)", "", false},
        {"    (x)", "", false},
        {"   ", "", true},  // no "(": the first word, which is empty
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(S(ParseApiFunctionName(QString::fromLatin1(c.text), &ok)), c.name) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST(CommandNames, ParameterLists) {
    struct Case {
        const char* text;
        bool escaped;
        std::vector<std::string> args;
        std::vector<bool> quoted;
    } cases[] = {
        {"File.Load (const char* sFilePath, __int64 Addr);", false, {"const char* sFilePath", "__int64 Addr"}, {false, false}},
        {"X(void)", false, {}, {false}},
        {"X(VOID)", false, {}, {false}},
        {"X()", false, {}, {}},
        {"X( )", false, {""}, {false}},
        {"X(\"void\")", false, {"void"}, {true}},
        {"File.Load(abc", false, {}, {}},
        {"Util.Log (a, b, 3)", false, {"a", "b", "3"}, {false, false, false}},
        {"Util.Log (\"a, b\", 3)", false, {"a, b", "3"}, {true, false}},
        {"File.Load(\"C:/a,b.elf\", 0x0);", false, {"C:/a,b.elf", "0x0"}, {true, false}},
        // Escaped quotes around a comma keep one argument in escape mode, backslashes kept.
        {"Util.Log(\"x \\\"a, b\\\" y\")", true, {"x \\\"a, b\\\" y"}, {true}},
        {"Util.Log(\"x \\\"a, b\\\" y\")", false, {"x \\\"a", "b\\\" y"}, {true, false}},
        // Each end is unquoted on its own: a trailing quote goes even without a leading one.
        {"Util.Log(\\\"a, b\\\")", true, {"\\\"a, b\\"}, {false}},
        {"File.Load C:/a.elf  0", false, {"C:/a.elf", "", "0"}, {false, false, false}},
        {"Util.Sleep 100", false, {"100"}, {false}},
        {"Util.Sleep(100);", false, {"100"}, {false}},
        {"Util.Sleep", false, {}, {}},
        {"Util.Sleep   ", false, {}, {}},
        {"Util.Log \"a b\" c", false, {"a b", "c"}, {true, false}},
    };
    for (const Case& c : cases) {
        QList<bool> quoted;
        bool ok = false;
        const QStringList args = ParseApiParameterList(QString::fromLatin1(c.text), c.escaped, &quoted, &ok);
        EXPECT_TRUE(ok);
        std::vector<std::string> got;
        for (const QString& a : args) got.push_back(S(a));
        EXPECT_EQ(got, c.args) << c.text;
        EXPECT_EQ(std::vector<bool>(quoted.begin(), quoted.end()), c.quoted) << c.text;
    }
}

TEST(CommandNames, RetiredNames) {
    int count = 0;
    CommandAliasTable(&count);
    EXPECT_EQ(count, 35);
    struct Case {
        const char* typed;
        const char* current;
    } cases[] = {
        {"View.PC", "Show.PC"},        {"view.pc", "Show.PC"},         {"Watch", "Watch.Add"},
        {"Edit.HolvexSettings", "Tools.DebugSettings"},                {"Trace", "Trace.Add"},
        {"Debug.SetNextStmnt", "Debug.SetNextStatement"},              {"File.Open", "File.Open"},
        {"Watch.Add", "Watch.Add"},
    };
    for (const Case& c : cases) EXPECT_EQ(S(ResolveCommandAlias(QString::fromLatin1(c.typed))), c.current) << c.typed;
}

// The commands that script lines call, as the action table names them.
TEST(CommandNames, ExtractedFromScriptLines) {
    struct Case {
        const char* line;
        const char* name;  ///< "" when the line gives none
    } cases[] = {
        {"   Target.ReadU32   (0x20000000);", "Target.ReadU32"},
        {"Target.ReadU32(0x20000000)", "Target.ReadU32"},
        {"  var v = Target.ReadU32 (Addr);", "Target.ReadU32"},
        {"\tTarget.ReadU32\t(1)", "Target.ReadU32"},
        {"Exec.Reset", "Exec.Reset"},
        {"  Exec.Reset  ", "Exec.Reset"},
        {"Exec.NoSuchCommand", ""},
        {"Exec.NoSuchCommand (1)", ""},
        {"", ""},
        {"(Exec.Reset)", ""},     // "(" at index 0
        {"a(Exec.Reset)", ""},    // "(" at index 1
        {"     (1)", ""},         // only blanks before "("
        {"Exec.Reset x (1)", ""}, // a one-character word before "("
        {"x=Exec.Reset(1)", ""},  // the run up to "(" names no command
        {"exec.reset", ""},       // names are compared exactly
    };
    for (const Case& c : cases) {
        const QStringList got = ExtractCommandNames({QString::fromLatin1(c.line)});
        const QStringList want = *c.name ? QStringList{QString::fromLatin1(c.name)} : QStringList{};
        EXPECT_EQ(got, want) << c.line;
    }
    // One entry per calling line, in order.
    EXPECT_EQ(ExtractCommandNames({"Exec.Reset", "nothing here", "Target.ReadU32 (1)", "Exec.Reset()"}),
              (QStringList{"Exec.Reset", "Target.ReadU32", "Exec.Reset"}));
}
