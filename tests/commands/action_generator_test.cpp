// The action-table generator: the real tables pass; broken ones fail with the
// exact `file:line: error:` message and write nothing. The command reference
// says in words what each command waits for; broken notes fail the same way.
#include <gtest/gtest.h>

#include "kelvo_test_support.h"

#include <algorithm>
#include <fstream>
#include <sstream>

using kelvo::test::ReadFile;
using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

namespace {

// Feeds the Python generator real and deliberately broken tables and compares its exit code, its
// error text and the files it writes. The tests for broken input collect argument lists, hand them
// to GenerateAll, which runs them in one Python process, and match the results to the cases by
// position. Broken input comes from small tables written out in full, from the real table with one
// row swapped, or from the real notes with a line added or removed. Each case has its own folder,
// so a file found there can only be its own.
const char* kRow0 = "0\tc---x-a--\tapi\t128\tactionFileNewProject\tCtrl+N\t"
                    "__api__ int File.NewProject (void);\t\tCreates a new project\tCreate new project\t-\t-\tint\t-\n";

// One generator process for one table. The input is named t.tsv in dir, and both outputs land
// beside it; the generator uses that file name in its messages and in the comments of the rows it
// writes.
kelvo::test::ToolResult Generate(const TempDir& dir, const std::string& table) {
    WriteFile(dir / "t.tsv", table);
    return RunTool({"python3", KELVO_GENERATOR, "actions", (dir / "t.tsv").string(), KELVO_DEVICE_JOB_H,
                    (dir / "rows.inc").string(), (dir / "api.inc").string()});
}

// What one generator run left behind: its exit code and its whole error text, with the escapes of
// the transfer between the processes already undone.
struct RunResult {
    int exitCode;
    std::string err;
};

// Runs the generator once per argument list inside one Python process (a
// process per case would make the test slow on a loaded machine).
std::vector<RunResult> GenerateAll(const std::vector<std::vector<std::string>>& runs) {
    // One line of input per run, with the arguments joined by tabs: {"enums", "e.tsv", "e.inc"}
    // becomes "enums<TAB>e.tsv<TAB>e.inc". An argument must therefore hold no tab and no newline.
    std::string input;
    for (const auto& args : runs) {
        for (size_t i = 0; i < args.size(); ++i) input += (i ? "\t" : "") + args[i];
        input += "\n";
    }
    // run_path executes the generator afresh for each line, as if started from the command line
    // with that line's arguments. Catching SystemExit keeps the loop going after a failed run, and
    // repr puts a message of several lines on one. Another exception ends the process, so the runs
    // after it give no line; the callers notice by comparing the number of results. Standard
    // output must carry nothing but these result lines.
    const auto r = RunTool({"python3", "-c",
                            "import io, runpy, sys\n"
                            "gen = sys.argv[1]\n"
                            "for line in sys.stdin.read().splitlines():\n"
                            "    sys.argv = [gen] + line.split('\\t')\n"
                            "    err, code = io.StringIO(), 0\n"
                            "    sys.stderr = err\n"
                            "    try:\n"
                            "        runpy.run_path(gen, run_name='__main__')\n"
                            "    except SystemExit as e:\n"
                            "        code = e.code or 0\n"
                            "    sys.stderr = sys.__stderr__\n"
                            "    print(code, repr(err.getvalue()))\n",
                            KELVO_GENERATOR},
                           input);
    std::vector<RunResult> results;
    std::istringstream out(r.out);
    std::string line;
    while (std::getline(out, line)) {
        // The line is the code, a space and the quoted text. For 1 'ab', of 6 characters, the
        // space is at 1, so the text starts at 3 and is 6 - 1 - 3 = 2 long. Python switches to
        // double quotes when the text holds a single one, as in id '1'; the same cut fits both.
        const size_t space = line.find(' ');
        // repr() of the text: '...' with \n and \\ escapes (the messages hold no quotes of that kind)
        std::string text = line.substr(space + 2, line.size() - space - 3), err;
        // A backslash is dropped and the character after it kept, except that n becomes a newline.
        // That restores newlines, backslashes and quotes, but no other escape.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
                err += text[i] == 'n' ? '\n' : text[i];
            } else {
                err += text[i];
            }
        }
        results.push_back({std::stoi(line.substr(0, space)), err});
    }
    return results;
}

std::string RealTable() { return ReadFile(KELVO_ACTION_TABLE); }

// The real table with one line replaced.
std::string RealTableWith(const std::string& prefix, const std::string& line) {
    // The prefix must include the tab after the id: "4\t" finds row 4, while "4" would also
    // replace 40 and 400. A prefix that matches nothing returns the table unchanged. The number of
    // lines stays the same, so the line numbers in messages still hold.
    std::istringstream in(RealTable());
    std::string out, l;
    while (std::getline(in, l)) out += (l.rfind(prefix, 0) == 0 ? line : l) + "\n";
    return out;
}

// Broken action tables: each fails with its exact message (the table file's
// path, then `error`) and writes nothing.
struct BrokenTable {
    // error starts with t.tsv and the line, without a folder; ExpectEachTableFails puts the case's
    // folder in front.
    std::string what, table, error;
};

// Takes all cases in three passes: write the tables, run the generator once over all of them, then
// check each result. The failures it reports carry the case's what, since the cases share one
// test.
void ExpectEachTableFails(const std::vector<BrokenTable>& cases) {
    TempDir dir;
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto sub = dir / std::to_string(i);
        std::filesystem::create_directory(sub);
        WriteFile(sub / "t.tsv", cases[i].table);
        runs.push_back({"actions", (sub / "t.tsv").string(), KELVO_DEVICE_JOB_H, (sub / "rows.inc").string(),
                        (sub / "api.inc").string()});
    }
    const std::vector<RunResult> results = GenerateAll(runs);
    // The loop below indexes results by case, so a missing line must stop here. ASSERT returns
    // from this helper only, not from the test that called it.
    ASSERT_EQ(results.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto sub = dir / std::to_string(i);
        EXPECT_EQ(results[i].exitCode, 1) << cases[i].what;
        // The whole error text is compared, so a second message would fail the case too. Joining
        // with / puts the case's folder before the text: folder 0 and "t.tsv:2: error: ..." give
        // ".../0/t.tsv:2: error: ...".
        EXPECT_EQ(results[i].err, (sub / cases[i].error).string() + "\n") << cases[i].what;
        EXPECT_FALSE(std::filesystem::exists(sub / "rows.inc")) << cases[i].what;
        EXPECT_FALSE(std::filesystem::exists(sub / "api.inc")) << cases[i].what;
    }
}

}  // namespace

// The tests that swap one row of the real table rely on this one: their single expected message is
// right only if the table has no other error.
TEST(ActionGenerator, RealTablesPass) {
    TempDir dir;
    const auto r = Generate(dir, RealTable());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string rows = ReadFile(dir / "rows.inc");
    EXPECT_NE(rows.find("// t.tsv:"), std::string::npos);  // generated rows point back at their line
    // A declaration from deep in the table, with its C++ types, shows that the script functions
    // were written as well as the rows.
    EXPECT_NE(ReadFile(dir / "api.inc").find("int HAPI::TargetReadU32Gen(qint64 Addr)"), std::string::npos);
}

TEST(ActionGenerator, BrokenTablesFailWithTheirLine) {
    // The replace calls count characters in kRow0: the id and its tab take 0 and 1, the nine flags
    // start at 2, the binding api at 12 and the system variable 128 at 16. A change to the start
    // of kRow0 moves these offsets.
    struct Case {
        const char* what;
        std::string table;
        std::string error;
    } cases[] = {
        {"id out of place", "# c\n1\tunused\n", "t.tsv:2: error: id '1' at position 0: each row sits at its id"},
        {"columns", "0\tc---x-a--\tapi\n", "t.tsv:1: error: expected 14 columns, found 3"},
        {"flags", std::string(kRow0).replace(2, 9, "c---x-a-z"),
         "t.tsv:1: error: flags 'c---x-a-z' are not nine of 'crstxvaue' or '-'"},
        {"binding", std::string(kRow0).replace(12, 3, "yes"),
         "t.tsv:1: error: script binding 'yes' is not api, sysvar or -"},
        {"system variable", std::string(kRow0).replace(16, 3, "129"),
         "t.tsv:1: error: system variable '129' is not 0..128"},
        {"parameter type",
         "0\tc---x-a--\tapi\t128\tactionX\t\t__api__ int File.X (float f);\t\td\tt\t-\t-\tint\t-\n",
         "t.tsv:1: error: parameter type 'float' is not one of the known types"},
        {"return type", "0\tc---x-a--\tapi\t128\tactionX\t\t__api__ void File.X (void);\t\td\tt\t-\t-\tint\t-\n",
         "t.tsv:1: error: return type 'void', expected int"},
        {"no parenthesis", "0\tc---x-a--\tapi\t128\tactionX\t\t__api__ int File.X;\t\td\tt\t-\t-\tint\t-\n",
         "t.tsv:1: error: prototype '__api__ int File.X;' is not '__api__ int Group.Name (parameters);'"},
        {"parameter names", "0\tc---x-a--\tapi\t128\tactionX\t\t__api__ int File.X (int a, int a);\t\td\tt\t-\t-\tint\t-\n",
         "t.tsv:1: error: two parameters share a name"},
        {"object name repeated",
         std::string(kRow0) + "1\tc---x-a--\t-\t128\tACTIONFILENEWPROJECT\t\t\t\td\tt\n",
         "t.tsv:2: error: object name ACTIONFILENEWPROJECT repeats line 1"},
        {"command repeated",
         std::string(kRow0) + "1\tc---x-a--\tapi\t128\tactionY\t\t__api__ int file.newproject ();\t\td\tt\t-\t-\tint\t-\n",
         "t.tsv:2: error: command name file.newproject repeats line 1"},
        {"binding without prototype", "0\tc---x-a--\tapi\t128\tactionX\t\t\t\td\tt\t-\t-\tint\t-\n",
         "t.tsv:1: error: script binding api on a row without prototype"},
        {"not ASCII", "0\tc---x-a--\t-\t128\tactionX\t\t\t\td\xC3\xA9\tt\n",
         "t.tsv:1: error: character U+00E9 is not plain ASCII"},
        {"row count", kRow0, "t.tsv:0: error: 1 rows, expected 437 (ids 0..436)"},
        {"parameter types", RealTableWith("4\t", "4\tc---x----\tapi\t128\tactionFileOpenRecentProgram\t\t"
                                                 "__api__ int File.OpenRecent (unsigned int Index);\tIndex\td\tt\tU\t-\tint\t-"),
         "t.tsv:0: error: parameter types do not add up: int 53 (expected 54), unsigned int 38 (expected 37)"},
    };
    std::vector<BrokenTable> tables;
    for (const Case& c : cases) tables.push_back({c.what, c.table, c.error});
    ExpectEachTableFails(tables);
}

TEST(ActionGenerator, BrokenEnumTablesFailWithTheirLine) {
    struct Case {
        std::string table;
        std::string error;
    } cases[] = {
        {"A\t1\ta\n", "e.tsv:1: error: expected 4 columns, found 3"},
        {"A\tx\ta\t0\n", "e.tsv:1: error: value 'x' is not a signed 64-bit number"},
        {"A\t1\ta\t16\n", "e.tsv:1: error: kind '16' is not 0..15"},
        {"A\t1\ta\t0\n", "e.tsv:0: error: 1 entries, expected 200"},
    };
    TempDir dir;
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto sub = dir / std::to_string(i);
        std::filesystem::create_directory(sub);
        WriteFile(sub / "e.tsv", cases[i].table);
        // The enums mode takes one table and writes one file, unlike the actions mode, so this
        // test has its own loops instead of calling ExpectEachTableFails.
        runs.push_back({"enums", (sub / "e.tsv").string(), (sub / "e.inc").string()});
    }
    const std::vector<RunResult> results = GenerateAll(runs);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto sub = dir / std::to_string(i);
        EXPECT_EQ(results[i].exitCode, 1) << cases[i].table;
        EXPECT_EQ(results[i].err, (sub / cases[i].error).string() + "\n");
        EXPECT_FALSE(std::filesystem::exists(sub / "e.inc"));
    }
}

// The script columns of a row (argument codes, waits, result, extras) are checked
// against the row's prototype: each broken row names its own line.
TEST(ActionGenerator, ScriptColumnsThatMisfitTheirPrototype) {
    // These three texts hold the first ten of a row's fourteen columns and end with a tab. A case
    // adds the last four: argument codes, waits, result and extras.
    const std::string open = "2\tcr--x-a--\tapi\t128\tactionFileOpen\tCtrl+O\t__api__ int File.Open (const char* sFilePath);"
                             "\tFile\tOpens a document\tOpen document\t";
    const std::string load = "6\tc---x-a--\tapi\t128\tactionFileLoad\tCtrl+Shift+L\t__api__ int File.Load (const char* "
                             "sFilePath, __int64 Addr);\tFile, Address\tDownloads a file to target memory\tDownload file\t";
    const std::string dcx = "159\tc---x----\tapi\t17\tactionSetDCX\t\t__api__ int Project.SetDCX (int OnOff);\tOn/Off"
                            "\tEnables or disables DCX\tSwitch DCX io\t";
    // The line of a row in the real table.
    const auto lineOf = [](const std::string& prefix) {
        // Looked up at run time, so a line added to the real table does not invalidate the
        // expected messages. The count starts at 1 and includes comment lines. An id that is not
        // found gives 0, which then shows up as a mismatch in the case's message.
        std::istringstream in(RealTable());
        std::string l;
        for (int n = 1; std::getline(in, l); ++n)
            if (l.rfind(prefix, 0) == 0) return n;
        return 0;
    };
    // The last case makes a plain row out of File.Open: it cuts the final tab, replaces api at
    // offset 12 with -, then adds the four script columns again. A row without a binding has ten
    // columns, so the fourteen are refused.
    struct Case {
        const char* what;
        // prefix is the row's id with its tab and serves twice: to replace the row in the real
        // table and to find the line number for the message. row must start with the same id, and
        // error leaves out the file and line.
        std::string prefix, row, error;
    } cases[] = {
        {"text code for a number", "6\t", load + "P,P\tHT_END_DOWNLOAD\tint\t-",
         "argument code P does not fit parameter Addr of type __int64"},
        {"number code for a text", "2\t", open + "D\tHT_END_DOWNLOAD\tint\t-",
         "argument code D does not fit parameter sFilePath of type const char*"},
        {"address code for an int", "159\t", dcx + "A\t-\tint\t-", "argument code A does not fit parameter OnOff of type int"},
        {"too few codes", "6\t", load + "P\tHT_END_DOWNLOAD\tint\t-", "1 argument codes for 2 parameters"},
        {"too many codes", "2\t", open + "P,D\tHT_END_DOWNLOAD\tint\t-", "2 argument codes for 1 parameters"},
        {"F counts no parameter", "2\t", open + "F\t-\tint\t-", "0 argument codes for 1 parameters"},
        {"unknown code", "2\t", open + "S\t-\tint\t-", "argument code 'S' is unknown"},
        {"unknown enumeration", "159\t", dcx + "E:ONOFF\t-\tint\t-",
         "argument code 'E:ONOFF' names no enumeration of AT, AW, BP_TYPE, TP_OP, RM, CM, FONT, COLOR"},
        {"unknown job type", "2\t", open + "P\tHT_OPEN\tint\t-", "wait 'HT_OPEN': HT_OPEN is not a device job type"},
        {"unknown wait", "2\t", open + "P\tsoon\tint\t-", "wait 'soon' is not a job type, halted, bpwin, stopped, startup or always"},
        {"condition on no parameter", "159\t", dcx + "D\tHT_START_DCX?On\tint\t-",
         "wait 'HT_START_DCX?On': On is not a parameter"},
        {"comparison of a parameter", "159\t", dcx + "D\tHT_START_DCX?OnOff=1\tint\t-",
         "wait 'HT_START_DCX?OnOff=1': only a system variable VAR_... is compared"},
        {"unknown result", "2\t", open + "P\tHT_END_DOWNLOAD\tlong\t-",
         "result 'long' is not one of int, 64, sext, stored, stored-unless-negative, wait"},
        {"start-up result without its wait", "2\t", open + "P\tHT_END_DOWNLOAD\twait\t-",
         "the start-up wait and the result 'wait' go together"},
        {"unknown extra", "2\t", open + "P\tHT_END_DOWNLOAD\tint\tfast",
         "extra 'fast' is not stored-first, name:<Name> or via:<routine>"},
        {"routine of other parameters", "2\t", open + "P\t-\tint\tvia:ReadTargetValue",
         "ReadTargetValue takes (__int64)"},
        {"routine and waits", "6\t", load + "P,A\tHT_END_DOWNLOAD\tint\tvia:LoadTargetMemory",
         "LoadTargetMemory waits itself and stores nothing first"},
        {"script columns on a plain row", "2\t", open.substr(0, open.size() - 1).replace(12, 3, "-") + "\tP\t-\tint\t-",
         "expected 10 columns, found 14"},
    };
    std::vector<BrokenTable> tables;
    for (const Case& c : cases)
        tables.push_back({c.what, RealTableWith(c.prefix, c.row),
                          "t.tsv:" + std::to_string(lineOf(c.prefix)) + ": error: " + c.error});
    ExpectEachTableFails(tables);
}

// The reference says in words what a command waits for (the table's waits are
// C++ to the script API, not text for a reader), with the condition a wait has.
TEST(ActionGenerator, TheReferenceSaysWhatEachCommandWaitsFor) {
    TempDir dir;
    const auto r = RunTool({"python3", KELVO_GENERATOR, "reference", KELVO_ACTION_TABLE, KELVO_DEVICE_JOB_H,
                            KELVO_ENUM_NAMES, KELVO_REFERENCE_NOTES, (dir / "ref.md").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string md = ReadFile(dir / "ref.md");
    // Collects the entries whose wait still reads as code. The reference escapes underscores for
    // Markdown, so a job type appears as HT\_ and a search for HT_ would miss it.
    std::vector<std::string> code;
    std::istringstream lines(md);
    for (std::string l; std::getline(lines, l);)
        if (l.find("Waits for") != std::string::npos && (l.find("Api") != std::string::npos || l.find("HT\\_") != std::string::npos))
            code.push_back(l);
    // front() is evaluated only when the check fails, which means the list has at least one entry.
    EXPECT_TRUE(code.empty()) << code.size() << " entries show code, the first:\n" << code.front();
    // Parts of entries, not whole lines, except where the bars are given. Together they cover a
    // plain wait, two waits in a row, a wait that depends on a parameter being 0 or not, and one
    // that depends on a system variable's value.
    for (const char* entry :
         {"| `Project.SetTIFSpeed` (`const char* sTIFSpeed`) | Specifies the target interface speed in Hz. Waits for "
          "the device controller to store the setting. A plain number is in kHz",
          "| `Debug.Halt ()` | Halts program execution. Waits for the halt request to be sent and the target to halt. "
          "Key: Ctrl+F5. |",
          "Waits for the DCX channel to start when OnOff is not 0 and the DCX channel to stop when OnOff is 0.",
          "Waits for the SWO capture to start when VAR\\_TRACE\\_SOURCE is 3."})
        EXPECT_NE(md.find(entry), std::string::npos) << entry;
}

// Broken notes fail with their line; a wait that no note puts into words fails
// with the line of the command that waits.
TEST(ActionGenerator, BrokenReferenceNotesFailWithTheirLine) {
    const std::string notes = ReadFile(KELVO_REFERENCE_NOTES);
    // Drops the note lines that start with prefix, so that a wait the action table uses is left
    // without words.
    const auto without = [&](const std::string& prefix) {
        std::istringstream in(notes);
        std::string out;
        for (std::string l; std::getline(in, l);)
            if (l.rfind(prefix, 0) != 0) out += l + "\n";
        return out;
    };
    // The line of row 48, Debug.Halt, in the real table. The case that removes the note for
    // HT_HALT expects the error there, at the command that waits, and not in the notes.
    int haltLine = 0;
    {
        std::istringstream in(RealTable());
        std::string l;
        for (int n = 1; std::getline(in, l); ++n)
            if (l.rfind("48\t", 0) == 0) haltLine = n;
    }
    const size_t notesLines = size_t(std::count(notes.begin(), notes.end(), '\n'));
    const std::string last = ":" + std::to_string(notesLines + 1) + ": error: ";
    struct Case {
        const char* what;
        std::string notes, error;  // error: the file's name and what follows
    } cases[] = {
        {"columns", notes + "wait\tHT_GO\n", "n.tsv" + last + "expected 3 columns, found 2"},
        {"kind", notes + "job\tHT_GO\tthe target to run\n", "n.tsv" + last + "kind 'job' is not wait or command"},
        {"a bar", notes + "command\tDebug.Halt\tA | B.\n",
         "n.tsv" + last + "the text is empty or holds a '|', which would end its table cell"},
        {"twice", notes + "wait\thalted\tthe core to halt\n", "n.tsv" + last + "wait halted has a row already"},
        {"no job", notes + "wait\tHT_SOON\tlater\n",
         "n.tsv" + last + "wait HT_SOON is not a job type, halted, bpwin, stopped or startup"},
        {"no command", notes + "command\tDebug.Fly\tIt flies.\n", "n.tsv" + last + "Debug.Fly is no command of the action table"},
        {"a wait without words", without("wait\tHT_HALT\t"),
         std::string(KELVO_ACTION_TABLE) + ":" + std::to_string(haltLine) +
             ": error: Debug.Halt waits for HT_HALT, which the notes do not put into words"},
    };
    TempDir dir;
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto sub = dir / std::to_string(i);
        std::filesystem::create_directory(sub);
        WriteFile(sub / "n.tsv", cases[i].notes);
        // The action table, the job header and the enumeration names are the real ones, so the
        // notes are the only input that differs between the cases.
        runs.push_back({"reference", KELVO_ACTION_TABLE, KELVO_DEVICE_JOB_H, KELVO_ENUM_NAMES, (sub / "n.tsv").string(),
                        (sub / "ref.md").string()});
    }
    const std::vector<RunResult> results = GenerateAll(runs);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto sub = dir / std::to_string(i);
        // Messages about the notes start with n.tsv and need the case's folder in front. The one
        // about the action table already starts with the path given to the generator and is
        // compared as it stands.
        const std::string error = cases[i].error.rfind("n.tsv", 0) == 0 ? (sub / cases[i].error).string() : cases[i].error;
        EXPECT_EQ(results[i].exitCode, 1) << cases[i].what;
        EXPECT_EQ(results[i].err, error + "\n") << cases[i].what;
        // An error in the notes must leave no reference behind, not even a partly written one.
        EXPECT_FALSE(std::filesystem::exists(sub / "ref.md")) << cases[i].what;
    }
}
