// The console interpreter and the call statements: typed lines resolved to
// rows with checked argument kinds, the command help listing, ExecuteCommand,
// and the argument formatters.
#include "action_ids.h"
#include "command_fixture.h"

#include "call_format.h"
#include "console_commands.h"

#include <algorithm>

using Console = CommandFixture;

TEST_F(Console, ResolvesTypedLines) {
    // Quoting decides the argument kind: the string parameter of File.Load refuses the bare
    // C:/a.elf, and the numeric one of Util.Sleep refuses the quoted "100". The error names the
    // argument without its quotes. Letter case, parentheses and a trailing semicolon do not change
    // which row is found.
    struct Case {
        const char* line;
        int id;            // -1: fails
        const char* error; // expected error text on failure (null: untouched)
        QStringList stored;
    } cases[] = {
        {"file.load(\"C:/a.elf\", 0)", ID_FILE_LOAD, nullptr, {"C:/a.elf", "0"}},
        {"File.Load \"C:/a b.elf\" 0x0", ID_FILE_LOAD, nullptr, {"C:/a b.elf", "0x0"}},
        {"File.Load(C:/a.elf, 0)", -1, "wrong argument type: C:/a.elf", {}},
        {"Util.Sleep \"100\"", -1, "wrong argument type: 100", {}},
        {"Util.Sleep 100", ID_UTIL_SLEEP, nullptr, {"100"}},
        {"Util.Sleep(100);", ID_UTIL_SLEEP, nullptr, {"100"}},
        {"Edit.SysVar(VAR_TRACE_FILE_PATH, \"/tmp/trace.bin\")", ID_EDIT_SYS_VAR, nullptr, {"VAR_TRACE_FILE_PATH", "/tmp/trace.bin"}},
        {"View.PC", ID_SHOW_PC, nullptr, {}},
        {"show.pc()", ID_SHOW_PC, nullptr, {}},
        {"Show.PC(void);", ID_SHOW_PC, nullptr, {}},
        {"Trace", -1, "unknown command", {}},
        {"Nope.Command(1)", -1, "unknown command", {}},
        // Too many arguments: the row with the most parameters takes them, unchecked.
        {"File.Load(\"a\", 0, 1)", ID_FILE_LOAD, nullptr, {"a", "0", "1"}},
        // Unbalanced quotes never reach a command.
        {"Util.Log(\"abc)", -1, "wrong argument type: abc", {}},
        {"File.Open \"a.elf", -1, "wrong argument type: a.elf", {}},
        {"(1, 2)", -1, nullptr, {}},
        // In escape mode escaped quotes hold a comma inside one argument.
        {"Util.Log(\"x \\\"a, b\\\" y\")", ID_UTIL_LOG, nullptr, {"x \\\"a, b\\\" y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Seeded afresh for each case: a failing line must leave these arguments alone, and a
        // File.Load line that succeeds must replace them.
        SetActionParameters(ID_FILE_LOAD, {QStringLiteral("untouched")});
        QString error = QStringLiteral("<untouched>");
        bool ok = false;
        const CActionInfo row = ResolveConsoleCommand(QString::fromUtf8(c.line), &error, &ok);
        // Failure shows in ok and in the returned row's id 437. The error text is no sufficient
        // sign, because "(1, 2)" has no command name and fails without writing to it.
        if (c.id < 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(row.id, 437);
            if (c.error) {
                EXPECT_EQ(error, QString::fromUtf8(c.error));
            } else {
                EXPECT_EQ(error, QStringLiteral("<untouched>"));
            }
            // Resolving stores the arguments as a side effect, so a type mismatch has to be found
            // before the action is written.
            EXPECT_EQ(GetAction(ID_FILE_LOAD)->data().toStringList(), QStringList{"untouched"});
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(row.id, c.id);
            EXPECT_EQ(error, QStringLiteral("<untouched>"));
            // A command without arguments leaves an invalid QVariant, not an empty string list.
            // The two compare unequal, hence the separate branch for lines such as View.PC.
            EXPECT_EQ(GetAction(c.id)->data(), c.stored.isEmpty() ? QVariant() : QVariant(c.stored));
        }
    }
}

// Splitting depends on how the name is spelled. The same text typed as Util.Log stays one argument
// in the table above; typed as util.log it is cut at the comma inside the escaped quotes, although
// the row found is the same.
TEST_F(Console, LowerCaseNameOfAnEscapedCommandSplitsWithoutEscapes) {
    QString error;
    bool ok = false;
    // Two arguments for the one parameter of Util.Log: chosen without a type check.
    const CActionInfo row = ResolveConsoleCommand(QStringLiteral("util.log(\"x \\\"a, b\\\" y\")"), &error, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(row.id, ID_UTIL_LOG);
    EXPECT_EQ(GetAction(ID_UTIL_LOG)->data().toStringList(),
              (QStringList{QStringLiteral("x \\\"a"), QStringLiteral("b\\\" y")}));
}

// The return value tells what became of the line: 0 when no command was found, 2 when the command
// is disabled, 1 when it ran. A 1 does not mean success: the File.Load call at the end returns it
// and still prints an error.
TEST_F(Console, ExecuteCommand) {
    int helpRuns = 0;
    Slot(ID_HELP_COMMANDS, [&] { ++helpRuns; });
    EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("HELP")), 1);
    EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("?")), 1);
    EXPECT_EQ(helpRuns, 2);
    const QString hint = QStringLiteral("unknown command. Type ? or help for a list of available commands.");
    // Only the bare words are help; spaces alone and " help" reach the interpreter's error.
    console_.clear();
    EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("   ")), 0);
    EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral(" help")), 0);
    EXPECT_EQ(helpRuns, 2);
    EXPECT_EQ(console_, (QStringList{QStringLiteral("   : ") + hint, QStringLiteral(" help: ") + hint}));

    console_.clear();
    EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Nope.Cmd(1);")), 0);
    EXPECT_EQ(console_, QStringList{QStringLiteral("Nope.Cmd(1): ") + hint});

    SetActionEnabled(ID_DEBUG_START, false);
    EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("debug.start")), 2);
    EXPECT_EQ(console_.last(), QStringLiteral("debug.start: Command disabled"));  // the name as typed
    EXPECT_EQ(Runs(ID_DEBUG_START), 0);

    // Too many arguments: the slot's own check reports the usage error, printed after the run.
    Slot(ID_FILE_LOAD, [] {
        // File.Load takes two parameters and the resolver let three through, so this check fails,
        // stores the error, and the return skips the success result below.
        if (!CheckActionInvocation(ID_FILE_LOAD)) return;
        SetActionResult(ID_FILE_LOAD, 1);
    });
    console_.clear();
    EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("File.Load(\"a.elf\", 0, 1)")), 1);
    // The echo of the call comes first and the error second, prefixed with the same statement less
    // its semicolon.
    const QStringList expected{QStringLiteral("File.Load (\"a.elf\", 0, 1);"),
                               QStringLiteral("File.Load (\"a.elf\", 0, 1): Wrong parameter count.")};
    EXPECT_EQ(console_, expected);
    EXPECT_EQ(GetAction(ID_FILE_LOAD)->data(), QVariant());  // reset after the error
}

// Layout under test: a rule of 150 dashes, an empty line, the headings, a second rule, then one
// row per command from index 4. Columns start at offsets 0, 29, 56 and 76.
TEST_F(Console, HelpListing) {
    const QStringList help = GetCommandHelpTable();
    ASSERT_GE(help.size(), 5);
    EXPECT_EQ(help[0], QString(150, u'-'));
    EXPECT_EQ(help[1], QString());
    EXPECT_EQ(help[2].indexOf(QLatin1String("Arguments")), 29);
    EXPECT_EQ(help[2].indexOf(QLatin1String("Hotkey")), 56);
    EXPECT_EQ(help[2].indexOf(QLatin1String("Description")), 76);
    EXPECT_TRUE(help[2].startsWith(QLatin1String("Command ")));
    EXPECT_EQ(help[3], help[0]);

    QStringList names;
    QString fileOpen;
    for (int i = 4; i < help.size(); ++i) {
        const QString name = help[i].section(u' ', 0, 0);
        names << name;
        if (name == QLatin1String("File.Open")) fileOpen = help[i];
    }
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    // removeDuplicates edits the list in place and returns how many it took out. Zero proves the
    // names unique and leaves the list whole for the count at the end.
    EXPECT_EQ(names.removeDuplicates(), 0);
    for (const char* hidden : {"Edit.Copy", "Edit.SelectAll", "Break.OnChange", "Source.OpenIncludeFile", "DataGraph.Add"})
        EXPECT_FALSE(names.contains(QLatin1String(hidden))) << hidden;
    EXPECT_TRUE(names.contains(QLatin1String("Trace.SetSyncWithCode")));
    EXPECT_EQ(fileOpen.mid(29, 4), QStringLiteral("File"));
    EXPECT_EQ(fileOpen.mid(56, 6), QStringLiteral("Ctrl+O"));
    EXPECT_EQ(fileOpen.mid(76), QStringLiteral("Opens a document"));
    // Every console-listed named row, once.
    int listed = 0;
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo r = GetActionInfo(id);
        // The id comparison leaves out ids for which the lookup hands back a row with a different
        // id.
        listed += r.id == id && r.consoleListed && !r.prototype.isEmpty();
    }
    EXPECT_EQ(names.size(), listed);
}

TEST_F(Console, CallStatements) {
    // The first callback shortens a source location, and an empty answer keeps the text, so
    // /home/u/src/main.c:12 is printed whole. The second gives the registry kind of a system
    // variable's values: 3 for VAR_ACCESS_WIDTH is the kind of the AW_ names, 0 sets no filter.
    // The third turns a word into a number and answers -1 for words it does not know.
    SetCommandFormatServices({
        [](const QString& text) {
            return text == QLatin1String("/home/u/src/main.c:12:3") ? QStringLiteral("main.c:12:3") : QString();
        },
        [](const QString& variable) { return variable == QLatin1String("VAR_ACCESS_WIDTH") ? 3 : 0; },
        [](const QString& text) { return text == QLatin1String("max") ? 1000000 : -1; },
    });
    // String parameters are quoted, with inner quotes escaped; numeric ones are translated.
    // Display texts, lower-case names and aliases become the registry's constant ("aw_byte" gives
    // AW_BYTE, "AW_AUTO" gives AW_ANY), whereas a number keeps its notation, so 0x10 is not
    // rewritten as 16.
    struct Case {
        int id;
        QStringList args;
        const char* statement;
    } cases[] = {
        {ID_FILE_LOAD, {"C:/a.elf", "0x0"}, "File.Load (\"C:/a.elf\", 0x0);"},
        {ID_FILE_NEW_PROJECT, {}, "File.NewProject();"},
        {ID_BREAK_SET_ON_SRC_EX, {"main.c:3", "Disabled"}, "Break.SetOnSrcEx (\"main.c:3\", BP_STATE_DISABLED);"},
        {ID_BREAK_SET_ON_SRC_EX, {"/home/u/src/main.c:12:3", "aw_byte"}, "Break.SetOnSrcEx (\"main.c:12:3\", AW_BYTE);"},
        {ID_BREAK_SET_ON_SRC_EX, {"/home/u/src/main.c:12", "AW_AUTO"}, "Break.SetOnSrcEx (\"/home/u/src/main.c:12\", AW_ANY);"},
        {ID_BREAK_SET_ON_SRC_EX, {"say \"hi\"", "yes"}, "Break.SetOnSrcEx (\"say \\\"hi\\\"\", 1);"},
        {ID_BREAK_SET_ON_SRC_EX, {"x", "max"}, "Break.SetOnSrcEx (\"x\", 1000000);"},
        {ID_BREAK_SET_ON_SRC_EX, {"x", "0x10"}, "Break.SetOnSrcEx (\"x\", 0x10);"},
        {ID_BREAK_SET_ON_SRC_EX, {"x", "Read"}, "Break.SetOnSrcEx (\"x\", AT_READ_ONLY);"},
        {ID_EDIT_SYS_VAR, {"VAR_ACCESS_WIDTH", "1 Byte"}, "Edit.SysVar (VAR_ACCESS_WIDTH, AW_BYTE);"},
        {ID_EDIT_SYS_VAR, {"VAR_OTHER", "1 Byte"}, "Edit.SysVar (VAR_OTHER, AW_BYTE);"},
        {ID_EDIT_SYS_VAR, {"VAR_OTHER", "12"}, "Edit.SysVar (VAR_OTHER, 12);"},
        // A console command without a script function echoes its arguments too.
        {ID_FILE_LOCATE_ON_DISK, {"a.c"}, "File.Locate (\"a.c\");"},
        // "None" is also a trace source's and a line-end format's text: the simulator core's constant.
        {kProjectSetSimulatorCore, {"None"}, "Project.SetSimulatorCore (SIM_CORE_NONE);"},
        {kProjectSetSimulatorCore, {"Cortex-M4"}, "Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);"},
    };
    for (const Case& c : cases) {
        SetActionParameters(c.id, c.args);
        EXPECT_EQ(GetCommandUsage(c.id).toStdString(), c.statement);
    }
    // With the arguments gone the statement falls back to empty parentheses, written without the
    // space that precedes an argument list.
    ResetActionInvocation(ID_FILE_LOAD);
    EXPECT_EQ(GetCommandUsage(ID_FILE_LOAD), QStringLiteral("File.Load();"));
    EXPECT_EQ(GetCommandUsage(437), QString());
    EXPECT_EQ(GetCommandUsage(ID_WINDOW_SHOW_REGISTERS), QString());  // a row without prototype has no statement
    // The services are global state; clearing them keeps these callbacks from answering in later
    // tests.
    SetCommandFormatServices({});
}
