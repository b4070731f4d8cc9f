// A debug snapshot made by a project script, through the real kelvo
// unattended on kelvo-sim: saved at main (the RAM region and the registers
// the project's user file selects, and the registers the script keeps when
// the snapshot is saved), its body an LZMA stream xz reads, and loaded again
// after the session has ended: the registers and the RAM word come back as
// they were at main, the RAM as the memory the script reads without a target.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "arm_binutils.h"
#include "e2e_kelvo_run.h"
#include "e2e_project_log.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

const std::string kSnapshotElf = KELVO_DEMOFIRM_ELF;
constexpr uint64_t kWord = 0x20000100;  // inside the region the user file selects

std::string ProjectLoad(const std::string& elf) {
    const std::string port = std::to_string(FreeTcpPort()), telnet = std::to_string(FreeTcpPort());
    return "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"Simulator\", \"\");\n"
           "  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n"
           "  Project.SetSimulatorMemory (\"RX,08000000,100000;RW,20000000,20000\");\n"
           "  Project.SetSimulatorAddCmd (\"--port " + port + " --TelnetPort " + telnet + "\");\n"
           "  File.Open (\"" + elf + "\");\n"
           "}\n"
           "\n";
}

std::string ProjectText(const std::string& elf, const std::string& snapshot) {
    return ProjectLoad(elf) +
           "void OnSnapshotSave (void) {\n"
           "  Snapshot.SaveReg (\"PC\");\n"
           "  Snapshot.SaveReg (\"SP\");\n"
           "  Snapshot.SaveReg (\"R4\");\n"
           "}\n"
           "\n"
           + std::string(kScriptWaitForHalt) +
           "void AfterProjectLoad (void) {\n"
           "  Util.LogHex (\"kelvo-e2e started=\", Debug.Start ());\n"
           "  WaitForHalt ();\n"
           "  Util.LogHex (\"kelvo-e2e pc=\", Target.GetReg (\"PC\"));\n"
           "  Util.LogHex (\"kelvo-e2e sp=\", Target.GetReg (\"SP\"));\n"
           "  Target.SetReg (\"R4\", 0x44004400);\n"
           "  Target.WriteU32 (" + Hex(kWord) + ", 0xC0DE1234);\n"
           "  Util.LogHex (\"kelvo-e2e r4=\", Target.GetReg (\"R4\"));\n"
           "  Util.LogHex (\"kelvo-e2e word=\", Target.ReadU32 (" + Hex(kWord) + "));\n"
           "  Util.LogHex (\"kelvo-e2e save=\", Debug.SaveSnapshot (\"" + snapshot + "\", 12));\n"
           "  Util.LogHex (\"kelvo-e2e stop=\", Debug.Stop ());\n"
           "  Util.LogHex (\"kelvo-e2e load=\", Debug.LoadSnapshot (\"" + snapshot + "\"));\n"
           "  Util.LogHex (\"kelvo-e2e offline-pc=\", Snapshot.ReadReg (\"PC\"));\n"
           "  Util.LogHex (\"kelvo-e2e offline-sp=\", Snapshot.ReadReg (\"SP\"));\n"
           "  Util.LogHex (\"kelvo-e2e offline-r4=\", Snapshot.ReadReg (\"R4\"));\n"
           "  Util.LogHex (\"kelvo-e2e memory-word=\", Target.ReadU32 (" + Hex(kWord) + "));\n"
           "  Util.Log (\"kelvo-e2e picture\");\n"
           "  File.Exit ();\n"
           "}\n";
}

TEST(SnapshotEndToEnd, SavedAtMainAndLoadedWithoutATarget) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_XZ);
    TempDir dir;
    std::filesystem::copy_file(kSnapshotElf, dir / "demofirm.elf");
    const auto snapshot = dir / "main.hsnap";
    const auto project = dir / "snap.hdebug";
    std::ofstream(project) << ProjectText((dir / "demofirm.elf").string(), snapshot.string());
    // The regions and registers a snapshot holds are the user's choice, kept in the user file.
    std::ofstream(dir / "snap.hdebug.user") << "SnapshotMemoryRegion=\"RAM\", Address=0x20000000, Size=0x400\n"
                                               "SnapshotRegister=\"PC\"\nSnapshotRegister=\"SP\"\n"
                                               "SnapshotRegister=\"R4\"\n";
    const KelvoProjectRun run = RunKelvoOnProject(project);
    const std::string& text = run.log;
    ASSERT_TRUE(run.exitedWithZero) << run.output << text;
    const uint64_t main = NmSymbolAddress(kSnapshotElf, "main") & ~1ull;
    EXPECT_EQ(Logged(text, "started"), 0u) << text;
    EXPECT_EQ(Logged(text, "pc"), main) << text;
    EXPECT_EQ(Logged(text, "r4"), 0x44004400u);
    EXPECT_EQ(Logged(text, "word"), 0xC0DE1234u);
    EXPECT_EQ(Logged(text, "save"), 1u) << text;
    EXPECT_EQ(Logged(text, "stop"), 0u);
    const ToolResult xz = RunTool({KELVO_PEER_XZ, "--format=lzma", "-dc", snapshot.string()});
    EXPECT_EQ(xz.exitCode, 0) << xz.err;
    EXPECT_GT(xz.out.size(), size_t(0x400)) << "the RAM region is in the body";
    EXPECT_EQ(Logged(text, "load"), 1u) << text;
    EXPECT_EQ(Logged(text, "offline-pc"), main);
    EXPECT_EQ(Logged(text, "offline-sp"), Logged(text, "sp"));
    EXPECT_EQ(Logged(text, "offline-r4"), 0x44004400u);
    EXPECT_EQ(Logged(text, "memory-word"), 0xC0DE1234u) << text;
}

// A path of more bytes than the snapshot reader and writer take is refused:
// cut to that length it names another file, and a save went there and said it
// was written. A path of exactly that length is written and read back.
TEST(SnapshotEndToEnd, PathsLongerThanTheLimitAreRefused) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    TempDir dir;
    std::filesystem::copy_file(kSnapshotElf, dir / "demofirm.elf");
    // Folders of 100 bytes until a file name of 98 to 199 bytes ends the path at the limit.
    constexpr size_t kLimit = 2047;
    std::filesystem::path folder = dir.path();
    while (folder.string().size() < kLimit - 200) folder /= std::string(100, 'd');
    std::filesystem::create_directories(folder);
    const size_t nameBytes = kLimit - folder.string().size() - 1;
    const struct {
        const char* label;
        std::filesystem::path path;
        uint64_t result;  // of the save and of the load
    } cases[] = {
        {"fits", folder / std::string(nameBytes, 'f'), 1},
        {"long", folder / (std::string(nameBytes, 'l') + "_cut.hsnap"), 0xFFFFFFFF},
    };
    ASSERT_EQ(cases[0].path.string().size(), kLimit);
    std::string script = ProjectLoad((dir / "demofirm.elf").string()) + kScriptWaitForHalt +
                         "void AfterProjectLoad (void) {\n"
                         "  Util.LogHex (\"kelvo-e2e started=\", Debug.Start ());\n"
                         "  WaitForHalt ();\n";
    for (const auto& c : cases) {
        script += std::string("  Util.LogHex (\"kelvo-e2e save-") + c.label + "=\", Debug.SaveSnapshot (\"" +
                  c.path.string() + "\", 0));\n";
        script += std::string("  Util.LogHex (\"kelvo-e2e load-") + c.label + "=\", Debug.LoadSnapshot (\"" +
                  c.path.string() + "\"));\n";
    }
    script += "  File.Exit ();\n}\n";
    const auto project = dir / "long.hdebug";
    std::ofstream(project) << script;
    const KelvoProjectRun run = RunKelvoOnProject(project);
    ASSERT_TRUE(run.exitedWithZero) << run.output << run.log;
    EXPECT_EQ(Logged(run.log, "started"), 0u) << run.log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Logged(run.log, std::string("save-") + c.label), c.result) << run.log;
        EXPECT_EQ(Logged(run.log, std::string("load-") + c.label), c.result) << run.log;
        EXPECT_EQ(std::filesystem::exists(c.path), c.result == 1);
    }
    // Nothing was written under the long path cut to the limit.
    EXPECT_FALSE(std::filesystem::exists(cases[1].path.string().substr(0, kLimit)));
}

}  // namespace
}  // namespace kelvo::test
