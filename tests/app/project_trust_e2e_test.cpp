// The project-trust question on the real Kelvo under an X server. A project
// whose OnProjectLoad loads an OS plug-in of its folder, opened with -project:
// a person at the screen is asked (the real box, answered with a key); the
// answer is remembered for the project file and the next run asks nothing.
// Under -unattended the No is taken and logged, and not remembered: the next
// attended run asks. A refused plug-in says "not trusted", never "File not
// found". -trustproject trusts without asking. The scripted start (Script.Exec
// of a function calling Debug.Start and Debug.Continue) reaches main in every
// case: the session's own simulator is no program of the project.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <string>

#include "arm_binutils.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

std::string ProjectText(uint16_t simPort) {
    return R"(void OnProjectLoad (void) {
  Project.SetDevice ("STM32F401CB");
  Project.SetHostIF ("Simulator", "localhost:)" +
           std::to_string(simPort) + R"(");
  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);
  Project.SetSimulatorMemory ("RX,08000000,20000;RW,20000000,10000");
  Project.SetOSPlugin ("$(ProjectDir)/os.js");
  File.Open ("$(ProjectDir)/demofirm.elf");
}

void Go (void) {
  Debug.Start ();
  Debug.Continue ();
}
)";
}

constexpr const char* kOsPlugin = "function getOSName() { return \"trusty\"; }\nfunction init() { }\n";
constexpr const char* kTitle = "Trust Project?";

// Kelvo's settings file (the test program's own home).
std::string SettingsText() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return ReadFile(std::filesystem::path(config ? config : "") / "Tolvan" / "Kelvo.conf");
}

struct TrustRun {
    const char* name;
    bool attended;
    bool trustOption;       // -trustproject
    const char* key;        // pressed on the box ("" when no box may open)
    bool loaded;            // the plug-in loads
    const char* remembered; // what Kelvo.conf holds for the project afterwards ("" nothing)
};

// Two projects, each through its runs in order (one settings file for all).
const TrustRun kFirstProject[] = {
    {"unattended", false, false, "", false, ""},
    {"person-yes", true, false, "y", true, "true"},
    {"remembered-yes", true, false, "", true, "true"},
};
const TrustRun kSecondProject[] = {
    {"person-no", true, false, "n", false, "false"},
    {"remembered-no", true, false, "", false, "false"},
    {"trust-option", false, true, "", true, "false"},
};

void RunProject(const std::string& tag, const TrustRun* runs, size_t count) {
    TempDir dir;
    const std::string elf = (dir / "demofirm.elf").string();
    std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, elf);
    WriteFile(dir / "os.js", kOsPlugin);
    const std::string project = (dir / (tag + ".hdebug")).string();
    WriteFile(project, ProjectText(FreeTcpPort()));
    const uint64_t main = NmSymbolAddress(elf, "main");
    ASSERT_NE(main, ~0ull);
    for (size_t i = 0; i < count; ++i) {
        const TrustRun& r = runs[i];
        SCOPED_TRACE(std::string(tag) + " " + r.name);
        std::string steps;
        if (r.attended)
            steps += std::string("box box ") + (*r.key ? "60 " : "0 ") + (*r.key ? r.key : "Escape") + " " + kTitle +
                     "\n";
        steps += "logwait opened File.Open: completed in\n";
        if (r.attended && !*r.key) steps += std::string("box late 0 Escape ") + kTitle + "\n";
        const std::string consoleFile = (dir / (std::string(r.name) + "-console.csv")).string();
        steps += "call Script.Exec(\"Go\");\n"
                 "logwait started Startup complete (PC=\n"
                 "export " + consoleFile + " Startup|os.js Console\n"
                 "exit\n";
        std::vector<std::string> args = {"-project", project};
        if (r.trustOption) args.push_back("-trustproject");
        GuideSessionMode mode;
        mode.attended = r.attended;
        const std::string out = RunGuideSession(dir.path(), r.name, steps, args, mode);
        const std::string log = ReadFile(dir / (std::string(r.name) + ".log"));
        const std::string console = ReadFile(consoleFile);  // the command errors the user reads
        const auto v = PrintedValues(out);
        if (r.attended) {
            EXPECT_EQ(v.count("box") ? v.at("box") : "-", *r.key ? "shown" : "absent") << out;
            if (!*r.key) EXPECT_EQ(v.count("late") ? v.at("late") : "-", "absent") << out;
            EXPECT_EQ(log.find("Trust Project?"), std::string::npos) << "asked, not answered without asking: " << log;
        }
        if (!r.attended && !r.trustOption) {
            EXPECT_NE(log.find("Trust Project?: The project " + tag + ".hdebug asks to load the plugin"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("(answered No without asking)"), std::string::npos) << log;
            EXPECT_NE(log.find("is not trusted in this run: nobody was there to answer"), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("RTOS awareness plugin loaded:") != std::string::npos, r.loaded) << log;
        if (!r.loaded)
            EXPECT_NE(console.find("Project.SetOSPlugin (\"\"$(ProjectDir)/os.js\"\"): Plug-in not loaded: the project " +
                                   tag + ".hdebug is not trusted"),
                      std::string::npos)
                << console;
        EXPECT_EQ(console.find("File not found"), std::string::npos) << console;
        // The start reached main (by nm) before the script's Debug.Continue ran on.
        const size_t started = log.find("Startup complete (PC=");
        ASSERT_NE(started, std::string::npos) << out << log;
        EXPECT_EQ(std::strtoull(log.c_str() + started + 21, nullptr, 16), main) << log.substr(started, 40);
        EXPECT_EQ(v.count("kelvo-exit") ? v.at("kelvo-exit") : "-", "0") << out;
        // The key of this project file (its path's SHA-256, by sha256sum): the
        // answer a person gave, or none.
        WriteFile(dir / "path.txt", std::filesystem::canonical(project).string());
        const std::string hash = RunTool({"sha256sum", (dir / "path.txt").string()}).out.substr(0, 64);
        std::string value;
        for (const std::string& line : SplitLines(SettingsText()))
            if (line.find(hash + "=") != std::string::npos) value = line.substr(line.find('=') + 1);
        EXPECT_EQ(value, r.remembered) << SettingsText();
    }
}

TEST(ProjectTrust, APersonIsAskedOnceAndNobodyIsNeverRemembered) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    RunProject("first", kFirstProject, std::size(kFirstProject));
    RunProject("second", kSecondProject, std::size(kSecondProject));
}

}  // namespace
}  // namespace kelvo::test
