// Set-up mistakes on the real Kelvo under an X server, each answered with the
// reason instead of a message that sends the user elsewhere. A simulator
// memory text kelvo-sim cannot take as written (it would read an unknown type
// as another) is refused through the automation port with the entry and why,
// and the setting stays as it was: the session then starts at main (nm) on the
// memory set before. A project whose OnProjectLoad names a constant that does
// not exist reports that identifier (not a missing parenthesis), runs the rest
// of the function (the program opens), and its session does not start. A
// program linked where the simulated device has no memory (demofirm, flash at
// 0x08000000, on the generic Cortex-M4) is refused before anything starts,
// naming the range it lacks (readelf's first LOAD row) and the memory there is.
// A program whose ARM build attributes (readelf -A) name a profile or an
// architecture the device's core does not run is refused before anything
// starts, naming the attribute.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "arm_binutils.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct MemoryCase {
    const char* text;
    const char* error;  // after "Simulator memory not set: " ("" when taken)
};

const MemoryCase kMemoryCases[] = {
    {"RX,08000000,20000;RW,20000000,10000", ""},
    {"XYZ,80000000,8000000", "\"XYZ,80000000,8000000\": the type XYZ is none of R, RW, RWX, RX"},
    {"RX,08000000,20000;RW,20000000", "\"RW,20000000\": an entry is type,start,size or type,start-end"},
    {"RW,2000zz00,1000", "\"RW,2000zz00,1000\": the start 2000zz00 is no number"},
    {"RW,20000000,zz", "\"RW,20000000,zz\": the size zz is no number"},
    {"RW,20000000,0", "\"RW,20000000,0\": the size is 0"},
    {"RW,20000000,100000000", "\"RW,20000000,100000000\": the size is larger than 4 GB, the most a region holds"},
    {"RW,20001000-20000000", "\"RW,20001000-20000000\": the range does not end after its start"},
    {"RW,20000000-2000zz00", "\"RW,20000000-2000zz00\": the range 20000000-2000zz00 is no start-end pair of numbers"},
    {"RW,FFFFFFFFFFFFF000,2000", "\"RW,FFFFFFFFFFFFF000,2000\": the region ends past the 64-bit address space"},
};

TEST(SetupErrors, ABadSimulatorMemoryTextIsRefusedWithItsReason) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    TempDir dir;
    const std::string elf = (dir / "demofirm.elf").string();
    std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, elf);
    std::string steps = "open\n";
    for (size_t i = 0; i < std::size(kMemoryCases); ++i)
        steps += "try m" + std::to_string(i) + " Project.SetSimulatorMemory(\"" + kMemoryCases[i].text + "\");\n";
    const std::string console = (dir / "console.csv").string();
    steps += "call Debug.Start();\nlogwait started Startup complete (PC=\nexport " + console + " Startup Console\nexit\n";
    const std::string out =
        RunGuideSession(dir.path(), "memory", steps,
                        {"-device", "STM32F401CB", "-if", "SWD", "-simulator",
                         "localhost:" + std::to_string(FreeTcpPort()), "-programfile", elf});
    const auto v = PrintedValues(out);
    for (size_t i = 0; i < std::size(kMemoryCases); ++i) {
        const MemoryCase& c = kMemoryCases[i];
        SCOPED_TRACE(c.text);
        const std::string key = "m" + std::to_string(i) + "-error";
        EXPECT_EQ(v.count(key) ? v.at(key) : "-", *c.error ? std::string("Simulator memory not set: ") + c.error : "")
            << out;
    }
    // The session runs on the memory taken: demofirm reaches main.
    const std::string log = ReadFile(dir / "memory.log");
    const size_t started = log.find("Startup complete (PC=");
    ASSERT_NE(started, std::string::npos) << out << log;
    EXPECT_EQ(std::strtoull(log.c_str() + started + 21, nullptr, 16), NmSymbolAddress(elf, "main"));
    // kelvo-sim's command line (on the console) holds the memory taken.
    const std::string shown = ReadFile(console);
    EXPECT_NE(shown.find("--mem RX,08000000,20000 --mem RW,20000000,10000 --single-run"), std::string::npos) << shown;
}

struct UnknownConstantCase {
    const char* name;
    const char* line;        // the statement of OnProjectLoad that names the unknown constant
    const char* identifier;
};

const UnknownConstantCase kUnknownConstants[] = {
    {"core", "Project.SetSimulatorCore (SIM_CORE_CORTEX_Q9);", "SIM_CORE_CORTEX_Q9"},
    // The unknown constant before another argument: the error is still its own.
    {"first-of-two", "Edit.Preference (PREF_NO_SUCH_PREFERENCE, 1);", "PREF_NO_SUCH_PREFERENCE"},
};

TEST(SetupErrors, AnUnknownConstantInOnProjectLoadIsNamedAndTheSessionDoesNotStart) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    for (const UnknownConstantCase& c : kUnknownConstants) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, dir / "demofirm.elf");
        const std::string project = (dir / "p.hdebug").string();
        WriteFile(project, std::string("void OnProjectLoad (void) {\n"
                                       "  Project.SetDevice (\"STM32F401CB\");\n"
                                       "  Project.SetHostIF (\"Simulator\", \"localhost:") +
                               std::to_string(FreeTcpPort()) + "\");\n  " + c.line +
                               "\n"
                               "  Project.SetSimulatorMemory (\"RX,08000000,20000;RW,20000000,10000\");\n"
                               "  File.Open (\"$(ProjectDir)/demofirm.elf\");\n"
                               "}\n");
        const std::string out = RunGuideSession(dir.path(), c.name,
                                                "logwait opened File.Open: completed in\n"
                                                "try start Debug.Start();\n"
                                                "exit\n",
                                                {"-project", project});
        const std::string log = ReadFile(dir / (std::string(c.name) + ".log"));
        const auto v = PrintedValues(out);
        const std::string named = std::string("unknown identifier \"") + c.identifier + "\" at line 4";
        EXPECT_NE(log.find("Script interpretation failure: " + named), std::string::npos) << log;
        EXPECT_EQ(log.find("Expected a ')'"), std::string::npos) << log;
        EXPECT_EQ(v.count("opened") ? v.at("opened") : "-", "found") << "the rest of OnProjectLoad ran: " << out;
        const std::string error = v.count("start-error") ? v.at("start-error") : "-";
        EXPECT_NE(error.find("the project's OnProjectLoad failed (" + named), std::string::npos) << out;
        EXPECT_EQ(log.find("Startup complete"), std::string::npos) << log;
    }
}

TEST(SetupErrors, AProgramWhereTheDeviceHasNoMemoryIsRefusedNamingTheRange) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    TempDir dir;
    const std::string elf = (dir / "demofirm.elf").string();
    std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, elf);
    const std::vector<LoadRow> rows = LoadRows(KELVO_PEER_ARM_READELF, elf);
    ASSERT_FALSE(rows.empty());
    char range[64];
    std::snprintf(range, sizeof range, "0x%08llX-0x%08llX", rows[0].paddr, rows[0].paddr + rows[0].filesz - 1);
    const std::string out = RunGuideSession(dir.path(), "nomemory", "open\ntry start Debug.Start();\nexit\n",
                                            {"-device", "Cortex-M4", "-if", "SWD", "-simulator",
                                             "localhost:" + std::to_string(FreeTcpPort()), "-programfile", elf});
    const auto v = PrintedValues(out);
    EXPECT_EQ(v.count("start-error") ? v.at("start-error") : "-",
              std::string("start-up failed: the program demofirm.elf is loaded at ") + range +
                  ", where the simulated device Cortex-M4 has no memory (it has 0x20000000-0x203FFFFF, "
                  "0x00000000-0x003FFFFF): choose the device the program is linked for (Project.SetDevice) or give "
                  "the simulator that memory (Project.SetSimulatorMemory)")
        << out;
    const std::string log = ReadFile(dir / "nomemory.log");
    EXPECT_EQ(log.find("error during program/erase phase"), std::string::npos) << log;
    EXPECT_EQ(log.find("Startup complete"), std::string::npos) << log;
}

struct ProfileCase {
    const char* name;
    const char* elf;
    const char* device;
    const char* readelfSays;  // the attribute as readelf -A shows it
    const char* error;        // after "start-up failed: the program program.elf is built for "
};

const ProfileCase kProfileCases[] = {
    {"M-program-on-A", KELVO_GUIDE_M3_ELF, "Cortex-A15", "Tag_CPU_arch_profile: Microcontroller",
     "the M profile (its Tag_CPU_arch_profile), which the A-profile core Cortex-A15 of the device Cortex-A15 does not "
     "run"},
    {"A-program-on-M", KELVO_GUIDE_A15_ELF, "Cortex-M4", "Tag_CPU_arch_profile: Application",
     "the A profile (its Tag_CPU_arch_profile), which the M-profile core Cortex-M4 of the device Cortex-M4 does not "
     "run"},
    {"M4F-program-on-M0", KELVO_GUIDE_M4F_ELF, "Cortex-M0", "Tag_CPU_arch: v7E-M",
     "ARMv7E-M (its Tag_CPU_arch), which the core Cortex-M0 (ARMv6-M) of the device Cortex-M0 does not run"},
    {"M3-program-on-M23", KELVO_GUIDE_M3_ELF, "Cortex-M23", "Tag_CPU_arch: v7",
     "ARMv7 (its Tag_CPU_arch), which the core Cortex-M23 (ARMv8-M.baseline) of the device Cortex-M23 does not run"},
    {"VFP-program-on-R4", KELVO_GUIDE_R4F_VFP_ELF, "Cortex-R4", "Tag_FP_arch: VFPv3-D16",
     "VFPv3-D16 (its Tag_FP_arch), which the core Cortex-R4 (no floating-point unit) of the device Cortex-R4 does not "
     "run"},
};

TEST(SetupErrors, AProgramForAnotherProfileOrArchitectureIsRefusedNamingTheAttribute) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    for (const ProfileCase& c : kProfileCases) {
        SCOPED_TRACE(c.name);
        KELVO_REQUIRE_PEER(c.elf);
        TempDir dir;
        const std::string elf = (dir / "program.elf").string();
        std::filesystem::copy_file(c.elf, elf);
        const std::string attributes = RunTool({KELVO_PEER_ARM_READELF, "-A", elf}).out;
        ASSERT_NE(attributes.find(c.readelfSays), std::string::npos) << attributes;
        const std::string out = RunGuideSession(dir.path(), c.name, "open\ntry start Debug.Start();\nexit\n",
                                                {"-device", c.device, "-if", "SWD", "-simulator",
                                                 "localhost:" + std::to_string(FreeTcpPort()), "-programfile", elf});
        const auto v = PrintedValues(out);
        EXPECT_EQ(v.count("start-error") ? v.at("start-error") : "-",
                  std::string("start-up failed: the program program.elf is built for ") + c.error)
            << out;
        const std::string log = ReadFile(dir / (std::string(c.name) + ".log"));
        EXPECT_EQ(log.find("Illegal instruction"), std::string::npos) << log;
        EXPECT_EQ(log.find("Startup complete"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace kelvo::test
