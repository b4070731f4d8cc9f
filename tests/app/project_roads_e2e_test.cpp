// The roads off a first project on the real Kelvo under an X server: a project
// saved under another folder, a program that is not where the project says,
// a folder the user may not write. Each ends in the state the user asked for
// (a fresh Kelvo opens the copy and starts at main as nm gives it) or in a
// message that names the cause and the path, never in a success line for work
// not done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
};

const SaveAsCase kSaveAsCases[] = {
    {"beside-the-project", "$(ProjectDir)/demofirm.elf", "open\n"},
    {"opened-by-absolute-path", "", "logwait loaded Executing script function: OnProjectLoad\n"
                                    "call File.Open(\"@A/demofirm.elf\");\n"},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A project saved into another folder keeps its program: opened there by a new
// Kelvo, the program opens and the session starts at main.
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
        const std::string out = RunGuideSession(
            dir.path(), "save", Replace(c.session, "@A", a.string()) +
                                    "try save File.SaveProjectAs(\"" + copy + "\");\nexit\n",
            {"-project", (a / "p.hdebug").string()});
        EXPECT_EQ(PrintedValues(out)["save-error"], "") << out;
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
                                            "try start Debug.Start();\nlogwait ended (PC=\nexit\n",
                                            {"-project", (dir / "p.hdebug").string()});
    const std::string log = ReadFile(dir / "missing.log");
    EXPECT_NE(log.find((dir / "prog.elf").string()), std::string::npos) << log;
    EXPECT_EQ(log.find("Startup complete"), std::string::npos) << out << log;
}

}  // namespace
}  // namespace kelvo::test
