// The roads off a first project on the real Kelvo under an X server: a project
// saved under another folder, a program that is not where the project says,
// a folder the user may not write. Each ends in the state the user asked for
// (a fresh Kelvo opens the copy and starts at main as nm gives it) or in a
// message that names the cause and the path, never in a success line for work
// not done.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

// The PC of the log's first "Startup complete"; ~0 for none.
uint64_t StartupPc(const std::string& log) {
    const size_t at = log.find("Startup complete (PC=");
    return at == std::string::npos ? ~0ull : std::strtoull(log.c_str() + at + 21, nullptr, 16);
}

std::string ProjectText(const std::string& program) {
    return "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"Simulator\", \"localhost:" + std::to_string(FreeTcpPort()) + "\");\n"
           "  Project.SetTargetIF (\"SWD\");\n" +
           (program.empty() ? std::string() : "  File.Open (\"" + program + "\");\n") + "}\n";
}

struct SaveAsCase {
    const char* name;
    const char* programLine;  // the project's File.Open argument ("" none), "@A" its folder
    const char* session;      // steps before the save ("@A" as above)
    bool byDialog = false;    // File > Save Project as... by its keys, the path typed (a person at the screen)
    bool guideWay = false;    // started by the guide's command line (-device ... -programfile), no project file
};

const SaveAsCase kSaveAsCases[] = {
    {"beside-the-project", "$(ProjectDir)/demofirm.elf", "open\n"},
    {"opened-by-absolute-path", "", "logwait loaded Executing script function: OnProjectLoad\n"
                                    "call File.Open(\"@A/demofirm.elf\");\n"},
    {"dialog-after-absolute-path", "", "logwait loaded Executing script function: OnProjectLoad\n"
                                       "call File.Open(\"@A/demofirm.elf\");\n", true},
    {"guide-command-line", "", "open\n", false, true},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A project saved into another folder (by the command, or by File > Save Project
// as... with its keys and the path typed into the dialog) keeps its program:
// opened there by a new Kelvo, the program opens and the session starts at main.
TEST(ProjectRoads, SavedIntoAnotherFolderTheCopyKeepsItsProgram) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    for (const SaveAsCase& c : kSaveAsCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto a = dir / "A", b = dir / "B";
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(b);
        const std::string elf = (a / "demofirm.elf").string();
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, elf);
        WriteFile(a / "p.hdebug", ProjectText(Replace(c.programLine, "@A", a.string())));
        const std::string copy = (b / "p.hdebug").string();
        GuideSessionMode mode;
        mode.attended = c.byDialog;
        const std::string save = c.byDialog ? "key ctrl+shift+s\ntype save 30 Save Project As...|" + copy + "\n"
                                            : "try save File.SaveProjectAs(\"" + copy + "\");\n";
        const std::vector<std::string> args =
            c.guideWay ? std::vector<std::string>{"-device", "STM32F401CB", "-if", "SWD", "-simulator",
                                                  "localhost:" + std::to_string(FreeTcpPort()), "-programfile", elf}
                       : std::vector<std::string>{"-project", (a / "p.hdebug").string()};
        const std::string out =
            RunGuideSession(dir.path(), "save", Replace(c.session, "@A", a.string()) + save + "exit\n", args, mode);
        auto v = PrintedValues(out);
        if (c.byDialog) EXPECT_EQ(v["save-closed"], "yes") << out;
        else EXPECT_EQ(v["save-error"], "") << out;
        ASSERT_TRUE(std::filesystem::exists(copy)) << out;
        const std::string reopened =
            RunGuideSession(dir.path(), "copy", "open\ncall Debug.Start();\nlogwait started Startup complete (PC=\nexit\n",
                            {"-project", copy});
        const std::string log = ReadFile(dir / "copy.log");
        EXPECT_EQ(log.find("File not found"), std::string::npos) << ReadFile(copy) << log;
        EXPECT_EQ(StartupPc(log), NmSymbolAddress(elf, "main")) << reopened << ReadFile(copy) << log;
    }
}

// A program that is not where the project says: the message names the path
// looked in, and the start without a program never says it completed.
TEST(ProjectRoads, AMissingProgramIsNamedByItsPathAndTheStartDoesNotSayComplete) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    WriteFile(dir / "p.hdebug", ProjectText("$(ProjectDir)/prog.elf"));
    const std::string out = RunGuideSession(dir.path(), "missing",
                                            "logwait loaded Program file not found\n"
                                            "try start Debug.Start();\nexit\n",
                                            {"-project", (dir / "p.hdebug").string()});
    const std::string log = ReadFile(dir / "missing.log");
    EXPECT_NE(log.find((dir / "prog.elf").string()), std::string::npos) << log;
    // The start fails, its command's line naming the program it lacks.
    EXPECT_NE(PrintedValues(out)["start-error"].find((dir / "prog.elf").string()), std::string::npos) << out;
    EXPECT_EQ(log.find("Startup complete"), std::string::npos) << out << log;
}

// Kelvo started without the right to write a folder it does not own: a wrapper
// that drops root's override of file permissions (a plain user has none).
std::string KelvoWithoutPermissionOverride(const std::filesystem::path& dir) {
    const auto wrapper = dir / "kelvo-as-user";
    WriteFile(wrapper, std::string("#!/bin/sh\nexec setpriv --bounding-set=-dac_override,-dac_read_search ") +
                           KELVO_BINARY + " \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    return wrapper.string();
}

// A project in a folder the user may not write: each save (by command or by its
// keys, where no dialog opens without a person) says that it failed
// and why, no success line comes, and an exit that could not write the user
// file ends with a non-zero code; with a person at the screen, "Save changes?"
// answered Yes on File > Exit keeps Kelvo open when the save fails.
TEST(ProjectRoads, AReadOnlyFolderIsToldNeverWritten) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/setpriv"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    // Attended, "Save Project Changes?" is answered Yes (the save fails and says so)
    // or No (nothing is saved: the exit says that the user file could not be
    // written and waits for the answer; No keeps Kelvo open).
    const struct {
        bool attended;
        const char* saveAnswer;
    } modes[] = {{false, ""}, {true, "y"}, {true, "n"}};
    for (const auto& m : modes) {
        const bool attended = m.attended;
        const bool saving = std::string(m.saveAnswer) == "y";
        SCOPED_TRACE(attended ? std::string("attended, save answered ") + m.saveAnswer : "unattended");
        TempDir dir;
        const auto ro = dir / "ro";
        std::filesystem::create_directories(ro);
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, ro / "demofirm.elf");
        const std::string project = (ro / "p.hdebug").string();
        WriteFile(project, "void OnProjectLoad (void) {\n  Project.SetDevice (\"STM32F401CB\");\n"
                           "  File.Open (\"$(ProjectDir)/demofirm.elf\");\n}\n");
        const std::string before = ReadFile(project);
        using std::filesystem::perms;
        std::filesystem::permissions(ro, perms::owner_read | perms::owner_exec | perms::group_read |
                                             perms::group_exec | perms::others_read | perms::others_exec);
        std::filesystem::permissions(project, perms::owner_read | perms::group_read | perms::others_read);
        GuideSessionMode mode;
        mode.attended = attended;
        mode.program = KelvoWithoutPermissionOverride(dir.path());
        // A session change makes the project modified.
        std::string steps = "open\ncall Project.SetTargetIF(\"JTAG\");\n";
        if (attended && saving) {
            steps += "key alt+F4\nbox ask 30 y Save Project Changes?\nbox failed 30 Return Project Not Saved\n"
                     "print alive Debug.IsHalted();\n";
        } else if (attended) {
            steps += "key alt+F4\nbox ask 30 n Save Project Changes?\nbox told 30 n User File Not Written\n"
                     "print alive Debug.IsHalted();\n";
        } else {
            steps += "try all File.SaveAll();\ntry as File.SaveProjectAs(\"" + (ro / "copy.hdebug").string() + "\");\n";
            // Save Project As by its keys: no dialog opens without a person, and the log says nothing was written.
            steps += "key ctrl+shift+s\nlogwait keyed Project file not written: no project file given\n";
        }
        steps += "exit\n";
        const std::string out = RunGuideSession(dir.path(), "ro", steps, {"-project", project}, mode);
        auto v = PrintedValues(out);
        const std::string log = ReadFile(dir / "ro.log");
        const std::string denied = ": " + std::string(std::strerror(EACCES));
        if (attended) {
            EXPECT_EQ(v["ask"], "shown") << out;
            EXPECT_EQ(v[saving ? "failed" : "told"], "shown") << out;
            EXPECT_EQ(v["alive"], "0x0") << "Kelvo stayed open: " << out;
        } else {
            EXPECT_EQ(v["all-error"], "Project file not written: " + project + denied) << out;
            EXPECT_EQ(v["as-error"], "Project file not written: " + (ro / "copy.hdebug").string() + denied) << out;
            EXPECT_EQ(v["keyed"], "found") << log;
        }
        if (saving || !attended)
            EXPECT_NE(log.find("Project file not written: " + project + denied), std::string::npos) << log;
        EXPECT_EQ(log.find("written to the project file"), std::string::npos) << log;
        // The exit could not write the user file: it says so and ends with an error.
        EXPECT_NE(log.find("User file not written: " + (ro / "p.hdebug.user").string() + denied), std::string::npos)
            << log;
        EXPECT_EQ(v["kelvo-exit"], "1") << out;
        EXPECT_EQ(ReadFile(project), before);
        std::filesystem::permissions(ro, perms::owner_all);
    }
}

// What is done to the project's folder before the session.
enum class FolderOp { Kept, Copied, Moved };

// Where the start ends: at main; refused (its command fails with the cause);
// with no program ever named, a session that says it has none; or no session:
// Kelvo ends before one can start.
enum class StartEnd { AtMain, Refused, WithoutProgram, KelvoEnds };

// One road and one operation on it. "@A" in a text stands for the folder the
// project was made in, "@O" for the folder it is opened from, "@L" for the
// probe library beside a Kelvo of its own.
struct RoadRow {
    const char* road;
    const char* operation;
    const char* programLine;     // the project's File.Open argument ("" none)
    FolderOp folder;
    const char* steps;           // before the start; a failing step is "try op ..."
    const char* commandLineProgram = nullptr;  // started by -device ... -programfile this, no project
    const char* message = "";    // "" the start reaches main; else the text that names the cause and path
    StartEnd start = StartEnd::AtMain;
    const char* reopen = nullptr;  // a fresh Kelvo opens this project afterwards and starts it there
    const char* exitCode = "0";    // the unattended Kelvo's, at its File.Exit
    bool attended = false;         // a person at the screen: the steps' keys go to the real main window
    const char* functions = "";    // more of the project's functions ("$(ProjectDir)" for its folder)
    const char* fixture = "";      // "name|text": a file put into the project's folder first
    bool endsInSteps = false;      // the steps end the session themselves (File > Exit by its keys)
    const char* startStep = "try";  // how the start is given: "try" by the port, "console" typed into the Console
    bool readOnly = false;         // the project's folder is made one the user may not write
    const char* exitSays = "Program file not opened: ";  // what a non-zero exit names, in the log and on stderr
    const char* savedHolds = "";   // a text the re-read project must hold (the session's change saved)
    bool brokenProbeLibrary = false;  // Kelvo copied into a folder of its own, beside a library that does not load
};

const RoadRow kRoadRows[] = {
    {"-project", "folder copied, $(ProjectDir) program", "$(ProjectDir)/demofirm.elf", FolderOp::Copied, "open\n"},
    {"-project", "folder moved, $(ProjectDir) program", "$(ProjectDir)/demofirm.elf", FolderOp::Moved, "open\n"},
    {"-project", "folder copied, absolute program", "@A/demofirm.elf", FolderOp::Copied, "open\n"},
    {"-project", "folder copied, relative program", "demofirm.elf", FolderOp::Copied, "open\n"},
    {"-project", "folder moved, relative program", "demofirm.elf", FolderOp::Moved, "open\n"},
    {"-project", "folder moved, absolute program", "@A/demofirm.elf", FolderOp::Moved,
     "logwait loaded Program file not found\n", nullptr, "program file not found: @A/demofirm.elf",
     StartEnd::Refused, nullptr, "1"},
    {"-project", "missing program (project script)", "$(ProjectDir)/none.elf", FolderOp::Kept,
     "logwait loaded Program file not found\n", nullptr, "program file not found: @O/none.elf", StartEnd::Refused,
     nullptr, "1"},
    {"command line", "missing program (-programfile)", "", FolderOp::Kept,
     "logwait loaded Program file not found\n", "@O/none.elf", "program file not found: @O/none.elf",
     StartEnd::Refused, nullptr, "1"},
    {"port", "missing program (File.Open)", "", FolderOp::Kept,
     "logwait loaded Executing script function: OnProjectLoad\ntry op File.Open(\"@O/none.elf\");\n", nullptr,
     "@O/none.elf", StartEnd::Refused},
    {"port", "missing program opened afterwards (File.Open)", "$(ProjectDir)/none.elf", FolderOp::Kept,
     "logwait loaded Program file not found\ncall File.Open(\"@O/demofirm.elf\");\n", nullptr, "@O/none.elf"},
    {"port", "no program ever named (a start without one)", "", FolderOp::Kept,
     "logwait loaded Executing script function: OnProjectLoad\n", nullptr, "Session started without a program file",
     StartEnd::WithoutProgram},
    {"port", "missing OS plug-in", "$(ProjectDir)/demofirm.elf", FolderOp::Kept,
     "open\ntry op Project.SetOSPlugin(\"@O/NoSuchOS.js\");\n", nullptr, "@O/NoSuchOS.js"},
    {.road = "port", .operation = "OS plug-in script there but broken", .programLine = "$(ProjectDir)/demofirm.elf",
     .folder = FolderOp::Kept, .steps = "open\ntry op Project.SetOSPlugin(\"@O/BrokenOS.js\");\n",
     .message = "RTOS awareness plugin not loaded: @O/BrokenOS.js", .fixture = "BrokenOS.js|function ( {\n"},
    {.road = "port", .operation = "disassembly plug-in script there but broken", .programLine = "$(ProjectDir)/demofirm.elf",
     .folder = FolderOp::Kept, .steps = "open\ntry op Project.SetDisassemblyPlugin(\"@O/BrokenDasm.js\");\n",
     .message = "Disassembly support plugin not loaded: @O/BrokenDasm.js", .fixture = "BrokenDasm.js|function ( {\n"},
    {.road = "port", .operation = "SmartView plug-in script there but broken", .programLine = "$(ProjectDir)/demofirm.elf",
     .folder = FolderOp::Kept, .steps = "open\ntry op Project.SetSmartViewPlugin(\"@O/BrokenView.js\");\n",
     .message = "SmartView plugin not loaded: @O/BrokenView.js", .fixture = "BrokenView.js|function ( {\n"},
    {.road = "port", .operation = "program there but damaged (File.Open)", .programLine = "", .folder = FolderOp::Kept,
     .steps = "logwait loaded Executing script function: OnProjectLoad\ntry op File.Open(\"@O/broken.elf\");\n",
     .message = "program file not opened: @O/broken.elf: it did not open", .start = StartEnd::Refused,
     .fixture = "broken.elf|\x7f" "ELF but nothing more\n"},
    {.road = "port", .operation = "OS plug-in library there, outside the trusted folders", .programLine = "$(ProjectDir)/demofirm.elf",
     .folder = FolderOp::Kept, .steps = "open\ntry op Project.SetOSPlugin(\"@O/BrokenOS.so\");\n",
     .message = "RTOS awareness plugin not loaded: @O/BrokenOS.so: ", .fixture = "BrokenOS.so|not a shared library\n"},
    {.road = "script", .operation = "missing program (Debug.Start in a project function)",
     .programLine = "$(ProjectDir)/none.elf", .folder = FolderOp::Kept,
     .steps = "logwait loaded Program file not found\ncall Script.Exec(\"Go\");\n",
     .message = "Debug session start-up failed: program file not found: @O/none.elf", .start = StartEnd::Refused,
     .exitCode = "1", .functions = "void Go (void) {\n  Debug.Start ();\n}\n"},
    {.road = "script", .operation = "save as (File.SaveProjectAs in a project function) from a moved folder, re-read",
     .programLine = "$(ProjectDir)/demofirm.elf", .folder = FolderOp::Moved,
     .steps = "open\ntry save Script.Exec(\"SaveCopy\");\n", .reopen = "@O/../B/p.hdebug",
     .functions = "void SaveCopy (void) {\n  File.SaveProjectAs (\"$(ProjectDir)/../B/p.hdebug\");\n}\n"},
    {.road = "port", .operation = "device switched after a session (no memory for the program)",
     .programLine = "$(ProjectDir)/demofirm.elf", .folder = FolderOp::Kept,
     .steps = "open\ntry first Debug.Start();\nlogwait first-done Startup complete (PC=\ncall Debug.Stop();\n"
              "call Project.SetDevice(\"Cortex-M7\");\n",
     .message = "where the simulated device Cortex-M7 has no memory", .start = StartEnd::Refused},
    {.road = "port", .operation = "device switched after a session, memory given as the message advises",
     .programLine = "$(ProjectDir)/demofirm.elf", .folder = FolderOp::Kept,
     .steps = "open\ntry first Debug.Start();\nlogwait first-done Startup complete (PC=\ncall Debug.Stop();\n"
              "call Project.SetDevice(\"Cortex-M7\");\n"
              "call Project.SetSimulatorMemory(\"RX,08000000,40000;RW,20000000,10000\");\n"},
    {"port", "device switched before the session (no memory for the program)", "$(ProjectDir)/demofirm.elf",
     FolderOp::Kept, "open\ncall Project.SetDevice(\"Cortex-M7\");\n", nullptr,
     "demofirm.elf is loaded at 0x08000000-0x0800044D, where the simulated device Cortex-M7 has no memory",
     StartEnd::Refused},
    {"command line", "device switched before the session", "", FolderOp::Kept,
     "open\ncall Project.SetDevice(\"STM32F401CB\");\n", "@O/demofirm.elf"},
    {"port", "save (File.SaveAll) in a copied folder, re-read", "$(ProjectDir)/demofirm.elf", FolderOp::Copied,
     "open\ncall Project.SetTargetIF(\"JTAG\");\ntry save File.SaveAll();\n", nullptr, "", StartEnd::AtMain,
     "@O/p.hdebug"},
    {"port", "save as from a moved folder into another, re-read", "$(ProjectDir)/demofirm.elf", FolderOp::Moved,
     "open\ntry save File.SaveProjectAs(\"@O/../B/p.hdebug\");\n", nullptr, "", StartEnd::AtMain,
     "@O/../B/p.hdebug"},
    {.road = "File menu keys", .operation = "Save Project as... from a copied folder into another, re-read",
     .programLine = "$(ProjectDir)/demofirm.elf", .folder = FolderOp::Copied,
     .steps = "open\nkey ctrl+shift+s\ntype save 30 Save Project As...|@O/../B/p.hdebug\n",
     .reopen = "@O/../B/p.hdebug", .attended = true},
    {.road = "File menu keys", .operation = "Exit, Save changes? answered Yes by its key, re-read",
     .programLine = "$(ProjectDir)/demofirm.elf", .folder = FolderOp::Copied,
     .steps = "open\ncall Project.SetTargetIF(\"JTAG\");\nkey alt+F4\nbox ask 30 y Save Project Changes?\nended\n",
     .reopen = "@O/p.hdebug", .attended = true, .endsInSteps = true},
    {.road = "File menu keys", .operation = "Save all, once the menu is on the screen, in a copied folder, re-read",
     .programLine = "$(ProjectDir)/demofirm.elf", .folder = FolderOp::Copied,
     .steps = "open\ncall Project.SetTargetIF(\"JTAG\");\nmenukey saveall alt+f a a Return\n", .reopen = "@O/p.hdebug",
     .attended = true, .savedHolds = "\"JTAG\""},
    {.road = "-project", .operation = "probe library there but broken", .programLine = "$(ProjectDir)/demofirm.elf",
     .folder = FolderOp::Kept, .steps = "logwait reported Holvex Error: Target DLL\nended\n",
     .message = "Holvex Error: Target DLL @L cannot be loaded: @L: ", .start = StartEnd::KelvoEnds, .exitCode = "1",
     .endsInSteps = true, .exitSays = "Holvex Error: Target DLL @L cannot be loaded: @L: ", .brokenProbeLibrary = true},
    {.road = "-project", .operation = "probe library there but broken, its box closed by its key",
     .programLine = "$(ProjectDir)/demofirm.elf", .folder = FolderOp::Kept,
     .steps = "box box 60 Return Holvex Error\nended\n", .message = "Holvex Error: Target DLL @L cannot be loaded: @L: ",
     .start = StartEnd::KelvoEnds, .exitCode = "1", .attended = true, .endsInSteps = true,
     .exitSays = "Holvex Error: Target DLL @L cannot be loaded: @L: ", .brokenProbeLibrary = true},
    {.road = "console", .operation = "save as into another folder, relative program, re-read",
     .programLine = "demofirm.elf", .folder = FolderOp::Kept,
     .steps = "open\nconsole save File.SaveProjectAs(\"@O/../B/p.hdebug\");\n", .reopen = "@O/../B/p.hdebug"},
    {.road = "console", .operation = "save as into another folder, absolute program, re-read",
     .programLine = "@A/demofirm.elf", .folder = FolderOp::Kept,
     .steps = "open\nconsole save File.SaveProjectAs(\"@O/../B/p.hdebug\");\n", .reopen = "@O/../B/p.hdebug"},
    {.road = "console", .operation = "save (File.SaveAll) in a read-only folder", .programLine = "$(ProjectDir)/demofirm.elf",
     .folder = FolderOp::Kept, .steps = "open\ncall Project.SetTargetIF(\"JTAG\");\nconsole op File.SaveAll();\n",
     .message = "Project file not written: @O/p.hdebug: Permission denied", .exitCode = "1", .readOnly = true,
     .exitSays = "User file not written: @O/p.hdebug.user: Permission denied"},
    {.road = "console", .operation = "missing program (Debug.Start typed)", .programLine = "$(ProjectDir)/none.elf",
     .folder = FolderOp::Kept, .steps = "logwait loaded Program file not found\n",
     .message = "Session not started: program file not found: @O/none.elf", .start = StartEnd::Refused,
     .exitCode = "1", .startStep = "console"},
};

// Every road and operation of the table ends in the state the user asked for
// (the session starts at main as nm gives it) or in a message that names the
// cause and the path, with a failing command; no success line comes for work
// not done. The table is printed for the record.
TEST(ProjectRoads, EachRoadEndsAsAskedOrSaysWhy) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    const uint64_t main = NmSymbolAddress(KELVO_DEMOFIRM_ELF, "main");
    std::string table = "road | operation | outcome\n";
    for (const RoadRow& row : kRoadRows) {
        SCOPED_TRACE(std::string(row.road) + ": " + row.operation);
        TempDir dir;
        const auto a = dir / "A";
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(dir / "B");
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, a / "demofirm.elf");
        WriteFile(a / "p.hdebug", ProjectText(Replace(row.programLine, "@A", a.string())) + row.functions);
        if (const std::string fixture = row.fixture; !fixture.empty())
            WriteFile(a / fixture.substr(0, fixture.find('|')), fixture.substr(fixture.find('|') + 1));
        auto opened = a;
        if (row.folder == FolderOp::Copied) {
            opened = dir / "C";
            std::filesystem::copy(a, opened, std::filesystem::copy_options::recursive);
        } else if (row.folder == FolderOp::Moved) {
            opened = dir / "M";
            std::filesystem::rename(a, opened);
        }
        const auto own = dir / "bin";
        const std::string library = (own / "libholvex.so").string();
        const auto paths = [&](const std::string& text) {
            return Replace(Replace(Replace(text, "@A", a.string()), "@O", opened.string()), "@L", library);
        };
        const std::vector<std::string> args =
            row.commandLineProgram
                ? std::vector<std::string>{"-device", "STM32F401CB", "-if", "SWD", "-simulator",
                                           "localhost:" + std::to_string(FreeTcpPort()), "-programfile",
                                           paths(row.commandLineProgram)}
                : std::vector<std::string>{"-project", (opened / "p.hdebug").string()};
        GuideSessionMode mode;
        mode.attended = row.attended;
        mode.stderrFile = (dir / "row.err").string();
        if (row.readOnly) {
            using std::filesystem::perms;
            std::filesystem::permissions(opened / "p.hdebug", perms::owner_read | perms::group_read | perms::others_read);
            std::filesystem::permissions(opened, perms::owner_read | perms::owner_exec | perms::group_read |
                                                     perms::group_exec | perms::others_read | perms::others_exec);
            mode.program = KelvoWithoutPermissionOverride(dir.path());
        }
        // The library is looked for beside the program alone; the program ends before a port could answer.
        const char* installPath = std::getenv("KELVO_HOLVEX_INSTALL_PATH");
        const std::string keptInstallPath = installPath ? installPath : "";
        if (row.brokenProbeLibrary) {
            std::filesystem::create_directories(own);
            std::filesystem::copy_file(KELVO_BINARY, own / "kelvo");
            WriteFile(library, "not a shared library");
            mode.program = (own / "kelvo").string();
            mode.withPort = false;
            unsetenv("KELVO_HOLVEX_INSTALL_PATH");
        }
        const std::string out = RunGuideSession(
            dir.path(), "row",
            paths(row.steps) + (row.endsInSteps ? std::string()
                                                : std::string(row.startStep) + " start Debug.Start();\n" +
                                                      std::string(row.start == StartEnd::Refused ? "" : "logwait ended (PC=\n") +
                                                      "exit\n"),
            args, mode);
        if (installPath) setenv("KELVO_HOLVEX_INSTALL_PATH", keptInstallPath.c_str(), 1);
        auto v = PrintedValues(out);
        std::string log = ReadFile(dir / "row.log");
        std::string outcome;
        // Every wait of the steps was met: each box and dialog showed, each awaited line came.
        for (const auto& [name, value] : v) EXPECT_TRUE(value != "missing" && value != "absent" && value != "no") << name << "\n" << out;
        if (row.reopen) {
            EXPECT_EQ(v["save-error"], "") << out;
            EXPECT_EQ(v["kelvo-exit"], "0") << out;
            const std::string project = paths(row.reopen);
            EXPECT_NE(ReadFile(project).find(row.savedHolds), std::string::npos) << ReadFile(project);
            v = PrintedValues(RunGuideSession(dir.path(), "again", "open\ntry start Debug.Start();\nlogwait ended (PC=\nexit\n",
                                              {"-project", project}));
            log = ReadFile(dir / "again.log");
            EXPECT_NE(log.find("Executing script function: OnProjectLoad"), std::string::npos) << ReadFile(project) << log;
        }
        if (!*row.message) {
            EXPECT_EQ(v["start-error"], "") << out;
            EXPECT_EQ(log.find("not found"), std::string::npos) << log;
            EXPECT_EQ(StartupPc(log), main) << out << log;
            outcome = StartupPc(log) == main ? "starts at main" : "DOES NOT START AT MAIN";
        } else {
            // Named in the log, or on the failing command's own line.
            const std::string message = paths(row.message);
            const std::string line = v.count("op-line") ? v["op-line"] : v["start-line"];
            EXPECT_TRUE(log.find(message) != std::string::npos || line.find(message) != std::string::npos)
                << "the cause named: " << message << "\n" << out << log;
            if (row.start == StartEnd::AtMain) {
                EXPECT_EQ(StartupPc(log), main) << out << log;
            } else {
                // (A session before the one refused may have completed.)
                EXPECT_EQ(log.find("Startup complete", log.find(message)), std::string::npos) << out << log;
                // A refused start fails its command; one without a program ever named goes on and says so.
                // (The Console tells a refused start in its log line, the command has no error line there.)
                if (row.start == StartEnd::Refused && std::string(row.startStep) != "console")
                    EXPECT_NE(v["start-error"], "") << out << log;
                else
                    EXPECT_EQ(v["start-error"], "") << out << log;
            }
            const auto shown = [&](const std::string& text) {
                return Replace(Replace(Replace(text, library, "<own folder>/libholvex.so"), opened.string(), "<folder>"),
                               a.string(), "<old folder>");
            };
            outcome = row.start == StartEnd::AtMain           ? "starts at main; said: " + shown(line.empty() ? message : line)
                      : row.start == StartEnd::WithoutProgram ? "starts, warns: " + shown(message)
                      : row.start == StartEnd::KelvoEnds      ? "Kelvo ends: " + shown(message)
                                                              : "fails: " + shown(line.empty() ? message : line);
        }
        EXPECT_EQ(log.find("written to the project file"), std::string::npos) << log;
        EXPECT_EQ(v["kelvo-exit"], row.exitCode) << out;
        if (std::string(row.exitCode) != "0") {
            // The exit names what was not done beside its code, in the log and on standard error.
            const std::string says = paths(row.exitSays);
            EXPECT_NE(log.find(says), std::string::npos) << log;
            EXPECT_NE(ReadFile(dir / "row.err").find(says), std::string::npos) << ReadFile(dir / "row.err");
            outcome += "; exit code " + std::string(row.exitCode);
        }
        // The folder is the user's again, for its removal.
        if (row.readOnly) std::filesystem::permissions(opened, std::filesystem::perms::owner_all);
        table += std::string(row.road) + " | " + row.operation + " | " + outcome + "\n";
    }
    std::printf("%s", table.c_str());
}

}  // namespace
}  // namespace kelvo::test
