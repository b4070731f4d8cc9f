// Kelvo in a folder of its own, started the user guide's way (-device, -if,
// -simulator, -programfile), with a project (-project) or plain (the device set
// afterwards), under an X server. Beside a probe library file that does not
// load (a person at the screen), the "Holvex Error" box shows, standard error
// says the file "cannot be loaded" with the loader's reason, and the program
// ends with exit code 1 once the box is closed (a real key); the device the
// command line names is unknown without it, which standard error and the box
// say too. With no library
// file at all, the box says "not found !" once the library is first needed (a
// person closes it with a real key; -unattended logs it as answered OK in its
// place), standard error and the log say so, and the program goes on. The
// set-up the command line makes runs as a scripted command: the box opens all the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

enum class StartPath { kGuideWay, kProject, kPlain };

struct ProbeLibraryCase {
    const char* name;
    bool fileThere;     // a libholvex.so that is no shared library lies beside the program
    bool attended;
    StartPath path;
    const char* says;   // after "Holvex Error: Target DLL <path>"
    const char* exit;   // the program's exit code (null: a question of the project's own stays open at the exit)
    bool diagnostics;   // the project load diagnostics (no core for the device) follow the box; a person closes them
};

const ProbeLibraryCase kCases[] = {
    {"unloadable", true, true, StartPath::kGuideWay, " cannot be loaded: ", "1", false},
    {"unloadable-unattended", true, false, StartPath::kGuideWay, " cannot be loaded: ", "1", false},
    {"missing-guide-attended", false, true, StartPath::kGuideWay, " not found !", "0", true},
    {"missing-guide-unattended", false, false, StartPath::kGuideWay, " not found !", "0", false},
    {"missing-project-attended", false, true, StartPath::kProject, " not found !", nullptr, false},
    {"missing-project-unattended", false, false, StartPath::kProject, " not found !", "0", false},
    {"missing-plain-attended", false, true, StartPath::kPlain, " not found !", nullptr, false},
    {"missing-plain-unattended", false, false, StartPath::kPlain, " not found !", "0", false},
};

TEST(ProbeLibraryAtStart, APersonSeesWhyAndStandardErrorSaysIt) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    unsetenv("KELVO_HOLVEX_INSTALL_PATH");  // the program's own folder only
    for (const ProbeLibraryCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path bin = dir / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(KELVO_BINARY, bin / "kelvo");
        const std::string elf = (dir / "demofirm.elf").string();
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, elf);
        if (c.fileThere) WriteFile(bin / "libholvex.so", "not a shared library");
        const std::string simulator = "localhost:" + std::to_string(FreeTcpPort());
        std::vector<std::string> args;
        std::string steps;
        switch (c.path) {
        case StartPath::kGuideWay:
            args = {"-device", "STM32F401CB", "-if", "SWD", "-simulator", simulator, "-programfile", elf};
            break;
        case StartPath::kProject: {
            const std::string project = (dir / "board.hdebug").string();
            WriteFile(project, "void OnProjectLoad (void) {\n  Project.SetDevice (\"STM32F401CB\");\n"
                               "  Project.SetHostIF (\"Simulator\", \"" + simulator + "\");\n  File.Open (\"" +
                                   elf + "\");\n}\n");
            args = {"-trustproject", "-project", project};
            break;
        }
        case StartPath::kPlain: steps = "call Project.SetDevice(\"STM32F401CB\");\n"; break;
        }
        // The box is on top when it shows (the welcome screen or the wizard of a plain start
        // waits for it): one key closes it, within a few seconds.
        if (c.attended) steps += "box box 60 Return Holvex Error\n";
        // A port command waits for a person's dialog: the exit comes once it is closed.
        if (c.diagnostics) steps += "box diagnostics 60 Return Project Load Diagnostics\n";
        if (!c.attended) steps += "logwait reported Holvex Error: Target DLL\n";
        steps += c.fileThere ? "ended\n" : c.exit ? "exit\n" : "";
        GuideSessionMode mode;
        mode.attended = c.attended;
        mode.withPort = !c.fileThere;  // the program that goes on is ended through the port
        mode.stderrFile = (dir / "stderr.txt").string();
        mode.program = (bin / "kelvo").string();
        const std::string out = RunGuideSession(dir.path(), c.name, steps, args, mode);
        const auto v = PrintedValues(out);
        if (c.attended) EXPECT_EQ(v.count("box") ? v.at("box") : "-", "shown") << out;
        if (c.attended) EXPECT_EQ(v.count("box-closed") ? v.at("box-closed") : "-", "yes") << out;
        if (c.diagnostics) EXPECT_EQ(v.count("diagnostics") ? v.at("diagnostics") : "-", "shown") << out;
        if (c.exit) EXPECT_EQ(v.count("kelvo-exit") ? v.at("kelvo-exit") : "-", c.exit) << out;
        const std::string library = std::filesystem::canonical(bin).string() + "/libholvex.so";
        const std::string stderrText = ReadFile(dir / "stderr.txt");
        EXPECT_NE(stderrText.find("Holvex Error: Target DLL " + library + c.says), std::string::npos) << stderrText;
        // The loader's reason names the file.
        if (c.fileThere) EXPECT_NE(stderrText.find(c.says + library + ": "), std::string::npos) << stderrText;
        else EXPECT_EQ(stderrText.find("cannot be loaded"), std::string::npos) << stderrText;
        const std::string log = ReadFile(dir / (std::string(c.name) + ".log"));
        // The device the guide's command line names cannot be set up without the
        // library: standard error and the box say so, not the log alone.
        const std::string unknown =
            "Target device STM32F401CB is unknown (-device): the device list comes from this library. Kelvo ends.";
        if (c.fileThere) {
            EXPECT_NE(stderrText.find("Holvex Error: " + unknown), std::string::npos) << stderrText;
            // Without a person, the box's text is logged with the answer taken.
            if (!c.attended) EXPECT_NE(log.find(unknown + " (answered OK without asking)"), std::string::npos) << log;
        }
        EXPECT_NE(log.find("Holvex Error: Target DLL " + library + c.says), std::string::npos) << log;
        // A person closed the box; without one, the log says the box's answer was taken.
        const bool answeredInTheLog = log.find("(answered OK without asking)") != std::string::npos;
        EXPECT_EQ(answeredInTheLog, !c.attended) << log;
        // Told once, however often the library is asked for.
        if (!c.fileThere) EXPECT_EQ(Occurrences(stderrText, "Holvex Error: Target DLL "), 1u) << stderrText;
    }
}

}  // namespace
}  // namespace kelvo::test
