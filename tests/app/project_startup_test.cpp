// The real kelvo started on a project under an X server, with no person: the
// project script configures the simulator and opens demofirm, AfterProjectLoad
// starts the session, and OnStartupComplete ends it. The log must show the
// whole road (connect, download, start-up at main, found by nm), the program
// must end by itself with exit code 0, and the project file stay as it was.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "arm_binutils.h"
#include "kelvo_test_support.h"

namespace {

using kelvo::test::NmSymbolText;
using kelvo::test::ReadFile;
using kelvo::test::RunTool;
using kelvo::test::SendToPort;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

// The simulator on a port of the test's own, named by the host interface.
std::string OnProjectLoad(uint16_t port = kelvo::test::FreeTcpPort()) {
    return R"(void OnProjectLoad (void) {
  Project.SetDevice ("STM32F401CB");
  Project.SetHostIF ("Simulator", "localhost:)" +
           std::to_string(port) + R"(");
  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);
  Project.SetSimulatorMemory ("RX,08000000,20000;RW,20000000,10000");
  File.Open ("$(ProjectDir)/demofirm.elf");
}
)";
}

constexpr const char* kSessionHandlers = R"(
void AfterProjectLoad (void) {
  Debug.Start ();
}

void OnStartupComplete (void) {
  Debug.Stop ();
  File.Exit ();
}
)";

// The kelvo-sim processes among this test's own descendants (those the kelvo it
// started has started): their ids. Others' simulators are never touched.
std::vector<pid_t> OwnSimulators() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        if (stat.find("(kelvo-sim)") == std::string::npos) continue;
        // Up the parents (the fourth field of stat) to this process or to init.
        for (pid_t p = pid_t(std::stol(name)); p > 1;) {
            const std::string text = ReadFile(std::filesystem::path("/proc") / std::to_string(p) / "stat");
            const size_t close = text.rfind(')');
            if (close == std::string::npos) break;
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == ::getpid()) {
                found.push_back(pid_t(std::stol(name)));
                break;
            }
            p = parent;
        }
    }
    return found;
}

class ProjectStartup : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_XVFB_RUN);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        std::filesystem::create_directories(dir_ / "home");
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, dir_ / "demofirm.elf");
    }
    // Runs kelvo on the project in its folder, at most `seconds` long; its log text.
    kelvo::test::ToolResult RunKelvo(const std::vector<std::string>& options, int seconds = 150) {
        std::vector<std::string> argv{"env", "HOME=" + (dir_ / "home").string(), "timeout", std::to_string(seconds),
                                      kelvo::test::XvfbRun(), KELVO_BINARY};
        argv.insert(argv.end(), options.begin(), options.end());
        return RunTool(argv);
    }
    std::string Log() const { return ReadFile(dir_ / "l"); }
    /// Runs kelvo on the project in a thread of its own, with an automation
    /// port for what the project does not do itself; join `program_` after.
    uint16_t StartKelvoWithPort(const std::string& project, int seconds) {
        return StartKelvoWithOptions({"-project", project, "-trustproject"}, seconds);
    }
    /// The same with the given options in place of the project.
    uint16_t StartKelvoWithOptions(const std::vector<std::string>& options, int seconds) {
        const uint16_t port = kelvo::test::FreeTcpPort();
        std::filesystem::remove(dir_ / "l");
        program_ = std::thread([this, options, port, seconds] {
            // Each line goes to the log file at once: the waits below read it.
            std::vector<std::string> all = options;
            for (const std::string& o : {std::string("-unattended"), std::string("-logfile"), (dir_ / "l").string(),
                                         std::string("-loginterval"), std::string("0"), std::string("-port"),
                                         std::to_string(port)})
                all.push_back(o);
            result_ = RunKelvo(all, seconds);
        });
        return port;
    }
    /// The options of a session on the simulator with no project (the simulator on `simPort`).
    std::vector<std::string> CommandLineSession(uint16_t simPort) const {
        return {"-device", "STM32F401CB", "-if", "SWD", "-speed", "4000", "-simulator",
                "localhost:" + std::to_string(simPort), "-programfile", (dir_ / "demofirm.elf").string()};
    }
    /// Sends `line` through the port once kelvo's log says that the port listens.
    bool SendToKelvo(uint16_t port, const std::string& line, int seconds) const {
        return SendToPort(port, line, dir_ / "l", seconds);
    }
    /// True once the log file holds `text` (at most `seconds` of waiting).
    bool WaitForLog(const std::string& text, int seconds = 120) const {
        for (int i = 0; i < seconds * 10 && Log().find(text) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Log().find(text) != std::string::npos;
    }
    TempDir dir_;
    std::thread program_;
    kelvo::test::ToolResult result_;
};

TEST_F(ProjectStartup, ProjectRunsToMainAndEndsByItself) {
    const std::string project = (dir_ / "demo.hdebug").string();
    const std::string text = OnProjectLoad() + kSessionHandlers;
    WriteFile(project, text);
    const auto r = RunKelvo({"-project", project, "-trustproject", "-unattended", "-logfile", (dir_ / "l").string()});
    const std::string log = Log();
    EXPECT_EQ(r.exitCode, 0) << r.err << log;
    EXPECT_EQ(ReadFile(project), text) << "the project file is not rewritten";
    const std::string main = NmSymbolText(KELVO_DEMOFIRM_ELF, "main");
    ASSERT_FALSE(main.empty());
    // In this order: the handlers, the connection, the download, the start-up at main.
    size_t at = 0;
    for (const std::string& step :
         {std::string("Executing script function: OnProjectLoad"), std::string("File.Open: completed in "),
          std::string("Executing script function: AfterProjectLoad"), std::string("Connected to target device"),
          std::string("Downloading with mode = 0: ") + (dir_ / "demofirm.elf").string(), std::string("Download Complete."),
          "Startup complete (PC=0x" + main + ")"}) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << step << "\n" << log;
        at = found + step.size();
    }
    EXPECT_EQ(log.find("[E]"), std::string::npos) << "no error is logged:\n" << log;
}

// The example program opens without a warning or an error of the program-file
// reader: its startup files' DWARF 5 line tables list their directories from 0.
TEST_F(ProjectStartup, TheExampleProgramOpensWithoutAReaderMessage) {
    const std::string project = (dir_ / "open.hdebug").string();
    WriteFile(project, "void OnProjectLoad (void) {\n  Project.SetDevice (\"STM32F401CB\");\n"
                       "  File.Open (\"$(ProjectDir)/demofirm.elf\");\n}\n\n"
                       "void AfterProjectLoad (void) {\n  File.Exit ();\n}\n");
    const auto r = RunKelvo({"-project", project, "-trustproject", "-unattended", "-logfile", (dir_ / "l").string()});
    const std::string log = Log();
    EXPECT_EQ(r.exitCode, 0) << r.err << log;
    ASSERT_NE(log.find("File.Open: completed in "), std::string::npos) << log;
    std::string messages;
    for (const std::string& line : kelvo::test::SplitLines(log))
        if (line.rfind("[W]  ELF", 0) == 0 || line.rfind("[E]  ELF", 0) == 0) messages += line + "\n";
    EXPECT_EQ(messages, "");
}

// A function whose frame base is the call frame's address (DW_OP_call_frame_cfa:
// main and _CalcPrimes of demofirm) evaluates to its address with no target, where
// no frame rule applies: no location warning is logged for it.
TEST_F(ProjectStartup, FunctionsWithTheFrameAddressAsBaseEvaluateWithoutAWarning) {
    std::string checks;
    for (const char* function : {"main", "_CalcPrimes"}) {
        const std::string address = NmSymbolText(KELVO_DEMOFIRM_ELF, function);
        ASSERT_FALSE(address.empty()) << function;
        checks += std::string("  if (Elf.GetExprValue (\"") + function + "\") == 0x" + address + ")\n    Util.Log (\"Address of " +
                  function + " agrees with nm\");\n";
    }
    const std::string project = (dir_ / "frames.hdebug").string();
    WriteFile(project, "void OnProjectLoad (void) {\n  Project.SetDevice (\"STM32F401CB\");\n"
                       "  File.Open (\"$(ProjectDir)/demofirm.elf\");\n}\n\n"
                       "void AfterProjectLoad (void) {\n" + checks + "  File.Exit ();\n}\n");
    const auto r = RunKelvo({"-project", project, "-trustproject", "-unattended", "-logfile", (dir_ / "l").string()});
    const std::string log = Log();
    EXPECT_EQ(r.exitCode, 0) << r.err << log;
    EXPECT_NE(log.find("Address of main agrees with nm"), std::string::npos) << log;
    EXPECT_NE(log.find("Address of _CalcPrimes agrees with nm"), std::string::npos) << log;
    EXPECT_EQ(log.find("location description"), std::string::npos) << log;
}

// One open, one duration in the log, however the project's script reaches
// File.Open: the project load announces its program again after OnProjectLoad.
TEST_F(ProjectStartup, EachProgramOpenLogsOneDuration) {
    const struct {
        const char* name;
        const char* extra;  // functions of the project beside its handlers
        const char* openLine;  // how OnProjectLoad opens the program
    } kCases[] = {
        {"directly", "", "  File.Open (\"$(ProjectDir)/demofirm.elf\");\n"},
        {"through Script.Exec", "int OpenProgram (void) {\n  File.Open (\"$(ProjectDir)/demofirm.elf\");\n  return 0;\n}\n",
         "  Script.Exec (\"OpenProgram\");\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string onLoad = OnProjectLoad();
        onLoad.replace(onLoad.find("  File.Open"), onLoad.find(";\n}") + 2 - onLoad.find("  File.Open"), c.openLine);
        const std::string project = (dir_ / "durations.hdebug").string();
        WriteFile(project, std::string(c.extra) + onLoad + "\nvoid AfterProjectLoad (void) {\n  File.Exit ();\n}\n");
        const auto r = RunKelvo({"-project", project, "-trustproject", "-unattended", "-logfile", (dir_ / "l").string()});
        const std::string log = Log();
        EXPECT_EQ(r.exitCode, 0) << r.err << log;
        const std::regex completed("File\\.Open: completed in (-?[0-9]+) ms");
        const auto lines = std::distance(std::sregex_iterator(log.begin(), log.end(), completed), std::sregex_iterator());
        EXPECT_EQ(lines, 1) << log;
    }
}

// The download's script events run around the download in their order, and the
// reset mode "break at symbol" starts the program up to main.
TEST_F(ProjectStartup, DownloadEventsInOrderAndResetModeBreaksAtMain) {
    const std::string project = (dir_ / "events.hdebug").string();
    std::string onLoad = OnProjectLoad();
    onLoad.insert(onLoad.rfind('}'), "  Debug.SetResetMode (RM_BREAK_AT_SYMBOL);\n");
    const std::string text = onLoad + kSessionHandlers +
                             "\nvoid BeforeTargetDownload (void) {\n}\n\nvoid AfterTargetDownload (void) {\n}\n";
    WriteFile(project, text);
    const auto r = RunKelvo({"-project", project, "-trustproject", "-unattended", "-logfile", (dir_ / "l").string()});
    const std::string log = Log();
    EXPECT_EQ(r.exitCode, 0) << r.err << log;
    const std::string main = NmSymbolText(KELVO_DEMOFIRM_ELF, "main");
    ASSERT_FALSE(main.empty());
    size_t at = 0;
    for (const std::string& step :
         {std::string("Executing script function: AfterProjectLoad"), std::string("Connected to target device"),
          std::string("Downloading with mode = 0: ") + (dir_ / "demofirm.elf").string(),
          std::string("Executing script function: BeforeTargetDownload"), std::string("Download Complete."),
          std::string("Executing script function: AfterTargetDownload"), "Startup complete (PC=0x" + main + ")"}) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << step << "\n" << log;
        at = found + step.size();
    }
    EXPECT_EQ(log.find("Executing script function: BeforeTargetDownload", at), std::string::npos)
        << "one download:\n" << log;
    EXPECT_EQ(log.find("[E]"), std::string::npos) << "no error is logged:\n" << log;
}

// A project script that does not parse: the log names the error and its place
// once, no handler runs and nothing connects.
TEST_F(ProjectStartup, ScriptSyntaxErrorStopsTheLoad) {
    const std::string project = (dir_ / "broken.hdebug").string();
    const std::string text = OnProjectLoad() + "void AfterProjectLoad (void) {\n  Debug.Start ();\n}\nU32 ;\n";
    WriteFile(project, text);
    // Nothing in the project ends the program: File.Exit comes through the port.
    const uint16_t port = StartKelvoWithPort(project, 120);
    // The load is over when the log names the error (then the port still has
    // time before the program's own limit).
    WaitForLog("Script interpretation failure", 90);
    EXPECT_TRUE(SendToKelvo(port, "File.Exit();\n", 90));
    program_.join();
    const std::string log = Log();
    EXPECT_EQ(result_.exitCode, 0) << result_.err << log;
    // Logged once, with its place.
    const std::string said = "Script interpretation failure: expected an identifier at line 11, column 5";
    EXPECT_NE(log.find(said), std::string::npos) << log;
    size_t lines = 0;
    for (size_t at = log.find("expected an identifier at line 11"); at != std::string::npos;
         at = log.find("expected an identifier at line 11", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_EQ(log.find("Executing script function"), std::string::npos) << log;
    EXPECT_EQ(log.find("Connected to target device"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(project), text);
}

// Without a person every box a script reaches is answered or refused: the
// commands whose work is a dialog fail (-1, the script goes on), the load
// diagnostics are only logged, and File.Exit while connected stops the
// session (the question's answer logged), then closes the program.
TEST_F(ProjectStartup, UnattendedScriptReachingEveryBoxEndsByItself) {
    const std::string project = (dir_ / "boxes.hdebug").string();
    std::string onLoad = OnProjectLoad();
    onLoad.insert(onLoad.find("  Project.SetHostIF"), "  Project.SetDevice (\"STM32F401CB\");\n");
    const char* const dialogCommands[] = {"Help.About", "File.OpenExample", "Tools.DebugSettings",
                                          "Tools.TraceSettings", "Tools.SemihostingSettings", "Tools.Preferences",
                                          "Tools.SysVars"};
    std::string startup = "void AfterProjectLoad (void) {\n  Debug.Start ();\n}\n\nvoid OnStartupComplete (void) {\n";
    for (const char* command : dialogCommands)
        startup += std::string("  Util.LogHex (\"") + command + " returned \", " + command + " ());\n";
    startup += "  Util.Log (\"all boxes passed\");\n  File.Exit ();\n}\n";
    WriteFile(project, onLoad + startup);
    const auto r = RunKelvo({"-project", project, "-trustproject", "-unattended", "-logfile", (dir_ / "l").string()});
    const std::string log = Log();
    EXPECT_EQ(r.exitCode, 0) << r.err << log;
    // Each dialog command is refused (-1, an int) and the script goes on, in its order.
    size_t at = log.find("Startup complete");
    ASSERT_NE(at, std::string::npos) << log;
    for (const char* command : dialogCommands) {
        const std::regex refused(std::regex_replace(command, std::regex("\\."), "\\.") +
                                 " returned 0xF{8}\\b");
        std::smatch m;
        const std::string rest = log.substr(at);
        ASSERT_TRUE(std::regex_search(rest, m, refused)) << command << "\n" << log;
        at += m.position(0) + m.length(0);
    }
    for (const std::string& step : {std::string("All boxes passed"),  // the log capitalises
                                    std::string("Stop Debugging: Close this Session? (answered Yes without asking)")}) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << step << "\n" << log;
        at = found + step.size();
    }
    // The device named twice is a load diagnostic: logged, no dialog.
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[W\\].*Project command specified twice: Project\\.SetDevice")))
        << log;
    EXPECT_EQ(log.find("Command disabled"), std::string::npos) << log;
    int questions = 0;
    for (size_t q = log.find("without asking"); q != std::string::npos; q = log.find("without asking", q + 1)) ++questions;
    EXPECT_EQ(questions, 1) << "one question only:\n" << log;
}

// The two boxes a session's own events raise, reached from a script without a
// person: the script saves the project file in the source window
// (under its own name: File.Save waits for an edit) (the box
// offering to read it again), then connects with the instruction trace on and
// no program (the box telling that the instruction cache is empty). Each is
// logged with its answer, nothing modal waits, and the program closes when told.
TEST_F(ProjectStartup, UnattendedScriptReachesTheProjectAndInstructionCacheBoxes) {
    const std::string project = (dir_ / "traced.hdebug").string();
    std::string onLoad = OnProjectLoad();
    onLoad.replace(onLoad.find("  File.Open"), std::string::npos, "  Project.SetTraceSource (\"Trace Buffer\");\n}\n");
    const std::string text = onLoad +
                             "\nvoid AfterProjectLoad (void) {\n"
                             "  File.OpenProjectInEditor ();\n"
                             "  Util.LogHex (\"File.SaveAs returned \", File.SaveAs (\"" + project + "\", \"" +
                             project + "\"));\n"
                             "  Debug.Connect ();\n"
                             "  Util.Log (\"connected\");\n"
                             "}\n";
    WriteFile(project, text);
    const uint16_t port = StartKelvoWithPort(project, 150);
    EXPECT_TRUE(WaitForLog("Connected")) << Log();  // the log capitalises
    EXPECT_TRUE(WaitForLog("Instruction Cache not Initialized: The Holvex firmware reports that its instruction "
                           "cache is not initialized.",
                           60))
        << Log();
    EXPECT_TRUE(SendToKelvo(port, "File.Exit();\n", 60));
    program_.join();
    const std::string log = Log();
    EXPECT_EQ(result_.exitCode, 0) << result_.err << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("File\\.SaveAs returned 0x0\\b"))) << log;
    for (const char* box :
         {"Project File Modified: The current project file has been modified. Do you want to reload the project? "
          "(answered No without asking)",
          "\"Debug.ReadIntoInstCache\" to initialize the cache manually. (answered OK without asking)",
          "Stop Debugging: Close this Session? (answered Yes without asking)"})
        EXPECT_NE(log.find(box), std::string::npos) << box << "\n" << log;
    EXPECT_EQ(log.find("Executing script function: OnProjectLoad", log.find("Project File Modified")),
              std::string::npos)
        << "No: the project is not read again\n" << log;
}

// The example project installed beside the program (what File.OpenExample
// copies), copied elsewhere and opened as it ships: it opens demofirm, and a
// session started through the automation port reaches its start-up on the
// simulator.
TEST_F(ProjectStartup, ShippedDemofirmExampleOpensAndStarts) {
    const std::filesystem::path example = std::filesystem::path(KELVO_BINARY).parent_path() / "Examples" / "Demofirm";
    ASSERT_TRUE(std::filesystem::exists(example / "Demofirm.hdebug")) << example;
    std::filesystem::copy(example, dir_ / "Demofirm", std::filesystem::copy_options::recursive);
    const std::string project = (dir_ / "Demofirm" / "Demofirm.hdebug").string();
    const uint16_t port = StartKelvoWithPort(project, 150);
    EXPECT_TRUE(WaitForLog("File.Open: completed in "));
    // The shipped project's simulator port may be a user's session: one of the test's own.
    EXPECT_TRUE(SendToKelvo(port,
                           "Project.SetHostIF(\"Simulator\", \"localhost:" + std::to_string(kelvo::test::FreeTcpPort()) +
                               "\");\n",
                           90));
    EXPECT_TRUE(SendToKelvo(port, "Debug.Start();\n", 90));
    EXPECT_TRUE(WaitForLog("Startup complete (PC=0x"));
    EXPECT_TRUE(SendToKelvo(port, "File.Exit();\n", 90));
    program_.join();
    const std::string log = Log();
    EXPECT_EQ(result_.exitCode, 0) << result_.err << log;
    EXPECT_NE(log.find("Downloading with mode = 0: " + (dir_ / "Demofirm" / "demofirm.elf").string()), std::string::npos)
        << log;
    EXPECT_EQ(log.find("[E]"), std::string::npos) << "no error is logged:\n" << log;
}

// A real quit writes the documents open at that moment into the project's user
// file, and the project opened again opens them again: the second quit, with
// nothing opened by hand, lists them once more.
TEST_F(ProjectStartup, OpenDocumentsAreRememberedOverAQuit) {
    const std::filesystem::path example = std::filesystem::path(KELVO_BINARY).parent_path() / "Examples" / "Demofirm";
    std::filesystem::copy(example, dir_ / "Demofirm", std::filesystem::copy_options::recursive);
    const std::string project = (dir_ / "Demofirm" / "Demofirm.hdebug").string();
    const std::filesystem::path userFile = dir_ / "Demofirm" / "Demofirm.hdebug.user";
    const std::vector<std::string> sources = {std::string(KELVO_SOURCE_DIR) + "/demo/Src/demofirm.c",
                                              std::string(KELVO_SOURCE_DIR) + "/demo/Setup/TOLVAN_THUMB_Startup.S"};
    // The documents each saved user file lists (their FilePath values).
    const auto listed = [&] {
        std::vector<std::string> paths;
        static const std::regex docRe("^OpenDocument=.*FilePath=\"([^\"]+)\"");
        for (const std::string& line : kelvo::test::SplitLines(ReadFile(userFile))) {
            std::smatch m;
            if (std::regex_search(line, m, docRe)) paths.push_back(m[1].str());
        }
        return paths;
    };
    const auto lists = [](const std::vector<std::string>& paths, const std::string& path) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };

    uint16_t port = StartKelvoWithPort(project, 150);
    ASSERT_TRUE(WaitForLog("File.Open: completed in ")) << Log();
    for (const std::string& source : sources) EXPECT_TRUE(SendToKelvo(port, "File.Open (\"" + source + "\");\n", 60));
    EXPECT_TRUE(SendToKelvo(port, "File.Exit();\n", 60));
    program_.join();
    EXPECT_EQ(result_.exitCode, 0) << result_.err << Log();
    const std::vector<std::string> first = listed();
    for (const std::string& source : sources)
        EXPECT_TRUE(lists(first, source)) << source << " is not in the user file:\n" << ReadFile(userFile);

    std::filesystem::remove(dir_ / "l");
    port = StartKelvoWithPort(project, 150);
    ASSERT_TRUE(WaitForLog("File.Open: completed in ")) << Log();
    EXPECT_TRUE(SendToKelvo(port, "File.Exit();\n", 60));
    program_.join();
    EXPECT_EQ(result_.exitCode, 0) << result_.err << Log();
    const std::vector<std::string> second = listed();
    for (const std::string& source : sources)
        EXPECT_TRUE(lists(second, source)) << source << " was not opened again:\n" << ReadFile(userFile);
}

// The simulator ends under a debug session (its process is killed): without
// a person the lost connection's question takes "Yes", is logged, and the
// session stops; the program goes on and closes when told.
TEST_F(ProjectStartup, LostConnectionUnattendedStopsTheSession) {
    const std::string project = (dir_ / "lost.hdebug").string();
    // The session is halted at its start-up (a start-up handler may not resume
    // it); the controller's periodic status query finds the server gone.
    WriteFile(project, OnProjectLoad() +
                           "\nvoid AfterProjectLoad (void) {\n  Debug.Start ();\n}\n"
                           "\nvoid OnStartupComplete (void) {\n  Util.Log (\"started\");\n}\n");
    const uint16_t port = StartKelvoWithPort(project, 150);
    ASSERT_TRUE(WaitForLog("Started")) << Log();  // the log capitalises
    std::vector<pid_t> simulators;
    for (int i = 0; i < 100 && simulators.empty(); ++i) {
        simulators = OwnSimulators();
        if (simulators.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(simulators.size(), 1u);
    for (pid_t pid : simulators) ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitForLog("Target Connection Lost: Failed to read target status. Abort Debug Session? (answered Yes "
                           "without asking)",
                           60))
        << Log();
    EXPECT_TRUE(WaitForLog("Disconnected from target device", 30));
    EXPECT_TRUE(SendToKelvo(port, "File.Exit();\n", 60));
    program_.join();
    const std::string log = Log();
    EXPECT_EQ(result_.exitCode, 0) << result_.err << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[E\\].*Connection to target device lost"))) << log;
    EXPECT_EQ(log.find("Stop Debugging: Close this Session?"), std::string::npos) << "no session was left to stop";
}

// A session from the command line alone (device, interfaces, simulator and
// program): saved as a project, which holds every setting the session used, the
// simulator's core and memory among them; opened in a new process, the project
// starts the session as before, up to main.
TEST_F(ProjectStartup, CommandLineSessionSavedAndReopenedStartsAtMain) {
    const std::string project = (dir_ / "saved.hdebug").string();
    const uint16_t simPort = kelvo::test::FreeTcpPort();
    uint16_t port = StartKelvoWithOptions(CommandLineSession(simPort), 120);
    ASSERT_TRUE(WaitForLog("File.Open: completed in ")) << Log();
    EXPECT_TRUE(SendToKelvo(port, "File.SaveProjectAs(\"" + project + "\");\n", 60));
    for (int i = 0; i < 600 && !std::filesystem::exists(project); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(SendToKelvo(port, "File.Exit();\n", 60));
    program_.join();
    EXPECT_EQ(result_.exitCode, 0) << result_.err << Log();
    const std::string saved = ReadFile(project);
    for (const std::string& line :
         {std::string("Project.SetDevice (\"STM32F401CB\");"),
          "Project.SetHostIF (\"Simulator\", \"localhost:" + std::to_string(simPort) + "\");",
          std::string("Project.SetTargetIF (\"SWD\");"), std::string("Project.SetTIFSpeed (\"4000\");"),
          std::string("Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);"),
          std::string("Project.SetSimulatorMemory (\"RX,0x08000000,0x00020000;RWX,0x20000000,0x00010000\");"),
          std::string("File.Open (\"$(ProjectDir)/demofirm.elf\");")})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;

    port = StartKelvoWithPort(project, 150);
    EXPECT_TRUE(WaitForLog("File.Open: completed in ")) << Log();
    EXPECT_TRUE(SendToKelvo(port, "Debug.Start();\n", 90));
    const std::string main = NmSymbolText(KELVO_DEMOFIRM_ELF, "main");
    ASSERT_FALSE(main.empty());
    EXPECT_TRUE(WaitForLog("Startup complete (PC=0x" + main + ")")) << Log();
    EXPECT_TRUE(SendToKelvo(port, "File.Exit();\n", 90));
    program_.join();
    const std::string log = Log();
    EXPECT_EQ(result_.exitCode, 0) << result_.err << log;
    for (const char* fault : {"generic Cortex-M7", "Illegal memory", "No memory regions"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
}

// File.Exit of a project with unsaved changes and nobody to answer: the
// program ends without saving (the answer taken is logged) instead of waiting
// for ever on the question's Cancel.
TEST_F(ProjectStartup, UnattendedExitOfAModifiedProjectEndsWithoutSaving) {
    const uint16_t port = StartKelvoWithOptions(CommandLineSession(kelvo::test::FreeTcpPort()), 60);
    ASSERT_TRUE(WaitForLog("File.Open: completed in ")) << Log();
    EXPECT_TRUE(SendToKelvo(port, "File.Exit();\n", 30));
    program_.join();
    const std::string log = Log();
    EXPECT_EQ(result_.exitCode, 0) << "ended by itself, not by the time limit\n" << result_.err << log;
    EXPECT_NE(log.find("Save Project Changes?: The current project was modified. Save changes? (answered No without "
                       "asking)"),
              std::string::npos)
        << log;
}

}  // namespace
