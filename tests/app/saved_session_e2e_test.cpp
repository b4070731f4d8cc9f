// A session's changes, saved as a project and opened again in a new Kelvo,
// run as the session did, on the real Kelvo under an X server. A project
// (the guide's program on the generic Cortex-M3) is opened; through the
// automation port the session changes one setting (the simulator's port, the
// device and its program, the target interface, the device and the simulator
// core with a RISC-V program), starts at main (nm), and is saved with
// File.SaveProjectAs. The saved file holds the session's calls, and opened in
// a new Kelvo it starts the same simulator (kelvo-sim's command line on the
// console, its terminal port aside) and halts at the same main.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct SessionChange {
    const char* name;
    std::vector<std::string> statements;  // "@port" is a free port, "@dir" the project's folder
    const char* program;                  // the program the session runs (beside the project)
    std::vector<std::string> saved;       // lines the saved project holds ("@port" as above)
};

const SessionChange kChanges[] = {
    {"host-port", {"Project.SetHostIF(\"Simulator\", \"localhost:@port\");"}, "m3.elf",
     {"Project.SetHostIF (\"Simulator\", \"localhost:@port\");"}},
    {"device", {"Project.SetDevice(\"Cortex-M4\");", "File.Open(\"@dir/m4f.elf\");"}, "m4f.elf",
     {"Project.SetDevice (\"Cortex-M4\");", "File.Open (\"$(ProjectDir)/m4f.elf\");"}},
    {"target-if", {"Project.SetTargetIF(\"JTAG\");"}, "m3.elf", {"Project.SetTargetIF (\"JTAG\");"}},
    {"device-and-core",
     {"Project.SetDevice(\"RV32\");", "Project.SetSimulatorCore(SIM_CORE_RV32);", "File.Open(\"@dir/rv32.elf\");"},
     "rv32.elf",
     {"Project.SetDevice (\"RV32\");", "Project.SetSimulatorCore (SIM_CORE_RV32);", "File.Open (\"$(ProjectDir)/rv32.elf\");"}},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// kelvo-sim's command line as the console shows it, without its terminal port
// (a free one each time); empty when it was not started.
std::string SimulatorLine(const std::string& console) {
    for (const std::string& line : SplitLines(console)) {
        const size_t at = line.find("Process.ExecMonitor");
        if (at == std::string::npos) continue;
        return std::regex_replace(line.substr(at), std::regex(" --TelnetPort [0-9]+"), "");
    }
    return {};
}

// The PC of the log's first "Startup complete"; ~0 for none.
uint64_t StartupPc(const std::string& log) {
    const size_t at = log.find("Startup complete (PC=");
    return at == std::string::npos ? ~0ull : std::strtoull(log.c_str() + at + 21, nullptr, 16);
}

TEST(SavedSession, ReopenedItRunsAsTheSessionDid) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    for (const char* elf : {KELVO_GUIDE_M3_ELF, KELVO_GUIDE_M4F_ELF, KELVO_GUIDE_RV32IMAC_ELF}) KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    for (const SessionChange& c : kChanges) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::copy_file(KELVO_GUIDE_M3_ELF, dir / "m3.elf");
        std::filesystem::copy_file(KELVO_GUIDE_M4F_ELF, dir / "m4f.elf");
        std::filesystem::copy_file(KELVO_GUIDE_RV32IMAC_ELF, dir / "rv32.elf");
        const std::string project = (dir / "p.hdebug").string(), saved = (dir / "saved.hdebug").string();
        WriteFile(project, "void OnProjectLoad (void) {\n"
                           "  Project.SetDevice (\"Cortex-M3\");\n"
                           "  Project.SetHostIF (\"Simulator\", \"localhost:" + std::to_string(FreeTcpPort()) + "\");\n"
                           "  Project.SetTargetIF (\"SWD\");\n"
                           "  File.Open (\"$(ProjectDir)/m3.elf\");\n"
                           "}\n");
        const std::string port = std::to_string(FreeTcpPort());
        const auto expand = [&](const std::string& text) {
            return Replace(Replace(text, "@port", port), "@dir", dir.path().string());
        };
        std::string steps = "logwait opened File.Open: completed in\n";
        for (const std::string& statement : c.statements) steps += "call " + expand(statement) + "\n";
        const std::string sessionConsole = (dir / "session.csv").string();
        steps += "call Debug.Start();\nlogwait started Startup complete (PC=\n"
                 "call File.SaveProjectAs(\"" + saved + "\");\n"
                 "export " + sessionConsole + " Startup Console\nexit\n";
        const std::string sessionOut = RunGuideSession(dir.path(), "session", steps, {"-project", project});
        const std::string sessionLog = ReadFile(dir / "session.log");
        const uint64_t main = NmSymbolAddress((dir / c.program).string(), "main");
        ASSERT_EQ(StartupPc(sessionLog), main) << sessionOut << sessionLog;

        const std::string text = ReadFile(saved);
        for (const std::string& line : c.saved) EXPECT_NE(text.find(expand(line)), std::string::npos) << line << "\n" << text;

        const std::string reopenedConsole = (dir / "reopened.csv").string();
        const std::string reopenedOut =
            RunGuideSession(dir.path(), "reopened",
                            "logwait opened File.Open: completed in\ncall Debug.Start();\n"
                            "logwait started Startup complete (PC=\n"
                            "export " + reopenedConsole + " Startup Console\nexit\n",
                            {"-project", saved});
        const std::string reopenedLog = ReadFile(dir / "reopened.log");
        EXPECT_EQ(StartupPc(reopenedLog), main) << reopenedOut << reopenedLog;
        const std::string simulator = SimulatorLine(ReadFile(sessionConsole));
        EXPECT_NE(simulator, "");
        EXPECT_EQ(SimulatorLine(ReadFile(reopenedConsole)), simulator);
    }
}

}  // namespace
}  // namespace kelvo::test
