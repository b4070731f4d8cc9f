// Kelvo in a folder of its own beside a probe library that lacks functions (only
// the version and the open function are there), started the user guide's way on
// kelvo-sim, under an X server. The device lookup of the start calls a missing
// function many times: each call is reported on standard error and in the log,
// but the "Holvex Error" box says "DLL function <name>(...) not found !" once per
// function (a person closes it with a real key; -unattended logs it as answered
// OK in its place), and the program goes on.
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

struct LackingCase {
    const char* name;
    bool attended;
};

const LackingCase kCases[] = {{"lacking-attended", true}, {"lacking-unattended", false}};

TEST(ProbeLibraryLackingAFunction, TheBoxShowsOncePerFunctionAndTheProgramGoesOn) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    unsetenv("KELVO_HOLVEX_INSTALL_PATH");  // the program's own folder only
    const std::string report = "Holvex Error: DLL function HOLVEX_DEVICE_GetIndex(...) not found !";
    for (const LackingCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path bin = dir / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(KELVO_BINARY, bin / "kelvo");
        std::filesystem::copy_file(KELVO_PROBE_PARTIAL_LIB, bin / "libholvex.so");
        const std::string elf = (dir / "demofirm.elf").string();
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, elf);
        const std::vector<std::string> args = {"-device", "STM32F401CB", "-if", "SWD", "-simulator",
                                               "localhost:" + std::to_string(FreeTcpPort()), "-programfile", elf};
        std::string steps;
        // One key closes the box; the device is unknown to a library without its lookup,
        // and the project's load diagnostics say so next. A second box would hold the exit.
        if (c.attended) steps += "box box 60 Return Holvex Error\nbox diagnostics 60 Return Project Load Diagnostics\n";
        else steps += "logwait reported " + report + "\n";
        steps += "exit\n";
        GuideSessionMode mode;
        mode.attended = c.attended;
        mode.withPort = true;
        mode.stderrFile = (dir / "stderr.txt").string();
        mode.program = (bin / "kelvo").string();
        const std::string out = RunGuideSession(dir.path(), c.name, steps, args, mode);
        const auto v = PrintedValues(out);
        if (c.attended) {
            EXPECT_EQ(v.count("box") ? v.at("box") : "-", "shown") << out;
            EXPECT_EQ(v.count("box-closed") ? v.at("box-closed") : "-", "yes") << out;
        }
        EXPECT_EQ(v.count("kelvo-exit") ? v.at("kelvo-exit") : "-", "0") << out;
        // Every call is reported; the box came once.
        const std::string stderrText = ReadFile(dir / "stderr.txt");
        EXPECT_GT(Occurrences(stderrText, report), 1u) << stderrText;
        const std::string log = ReadFile(dir / (std::string(c.name) + ".log"));
        const size_t answered = Occurrences(log, report + " (answered OK without asking)");
        EXPECT_EQ(answered, c.attended ? 0u : 1u) << log;
    }
}

}  // namespace
}  // namespace kelvo::test
