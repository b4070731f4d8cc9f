// Kelvo in a folder of its own started the user guide's way (-device, -if,
// -simulator, -programfile) with a person at the screen, under an X server:
// beside a probe library file that does not load, the "Holvex Error" box
// shows, standard error says the file "cannot be loaded" with the loader's
// reason, and the program ends with exit code 1 once the box is closed (a real
// key). The set-up the command line makes runs as a scripted command: the box
// opens all the same. With no library file at all (unattended), standard error
// and the log say "not found" and the program goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct ProbeLibraryCase {
    const char* name;
    bool fileThere;     // a libholvex.so that is no shared library lies beside the program
    bool attended;
    const char* says;   // after "Holvex Error: Target DLL <path>"
    const char* exit;   // the program's exit code
};

const ProbeLibraryCase kCases[] = {
    {"unloadable", true, true, " cannot be loaded: ", "1"},
    {"missing", false, false, " not found !", "0"},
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
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, dir / "demofirm.elf");
        if (c.fileThere) WriteFile(bin / "libholvex.so", "not a shared library");
        GuideSessionMode mode;
        mode.attended = c.attended;
        mode.withPort = !c.fileThere;  // the program that goes on is ended through the port
        mode.stderrFile = (dir / "stderr.txt").string();
        mode.program = (bin / "kelvo").string();
        const std::string out = RunGuideSession(
            dir.path(), c.name,
            c.attended ? "box box 60 Return Holvex Error\nended\n" : "logwait reported Holvex Error: Target DLL\nexit\n",
            {"-device", "STM32F401CB", "-if", "SWD", "-simulator", "localhost:" + std::to_string(FreeTcpPort()),
             "-programfile", (dir / "demofirm.elf").string()},
            mode);
        const auto v = PrintedValues(out);
        if (c.attended) EXPECT_EQ(v.count("box") ? v.at("box") : "-", "shown") << out;
        EXPECT_EQ(v.count("kelvo-exit") ? v.at("kelvo-exit") : "-", c.exit) << out;
        const std::string library = std::filesystem::canonical(bin).string() + "/libholvex.so";
        const std::string stderrText = ReadFile(dir / "stderr.txt");
        EXPECT_NE(stderrText.find("Holvex Error: Target DLL " + library + c.says), std::string::npos) << stderrText;
        // The loader's reason names the file.
        if (c.fileThere) EXPECT_NE(stderrText.find(c.says + library + ": "), std::string::npos) << stderrText;
        else EXPECT_EQ(stderrText.find("cannot be loaded"), std::string::npos) << stderrText;
        const std::string log = ReadFile(dir / (std::string(c.name) + ".log"));
        EXPECT_NE(log.find("Holvex Error: Target DLL " + library + c.says), std::string::npos) << log;
        if (c.attended) EXPECT_EQ(log.find("(answered OK without asking)"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace kelvo::test
