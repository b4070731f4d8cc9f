// Starts that never reach main, on the real Kelvo under an X server: a
// Cortex-M reset handler that spins, a program on the wrong core, a program
// outside the device's memory, code in memory that is not executable, a
// simulator that ends at once, and a GDB server that refuses the reset (QEMU's
// gdbstub, its program past main already). In each, the automation port
// answers Debug.IsHalted() within seconds of Debug.Start() (a start-up that
// never halts by itself is waited for, as long as it runs: within seconds of
// the user's Halt from the keyboard then), a real click on
// the menu bar, while the start runs and after it, opens a menu within
// seconds, a start that failed says why
// on the statement's error line (a breakpoint the target refused by its address, nm's main), and Debug.Halt stops the target (the spinning
// one in its reset handler, by nm's symbol table).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

// A start that waits for the target waits for its time-outs (a minute and more):
// three seconds tell the two apart with room for a loaded sanitizer build.
constexpr int kAnswerMs = 3000;

struct BlockedStart {
    const char* name;
    const char* elf;
    std::vector<std::string> kelvoArgs;  // after -programfile <elf>; "@sim" is a free simulator port
    const char* before;                  // a command the user gives before the start ("" none)
    const char* failure;                 // what the start's error line says ("@main": nm's address of main); "" when it must not fail
    const char* haltIn;                  // the function Debug.Halt stops in ("" anywhere)
    bool qemu = false;                   // the GDB server is QEMU's gdbstub on demofirm's board
    bool connects = true;                // a session begins (there is a target to halt)
    bool neverHalts = false;             // the start-up never halts by itself: the user halts it
};

const BlockedStart kBlockedStarts[] = {
    {"SpinningResetHandler", KELVO_SPIN_RESET_ELF, {"-device", "STM32F401CB", "-if", "SWD", "-simulator", "@sim"}, "",
     "", "Reset_Handler", false, true, true},
    // A simulator core of another kind than the device's is refused before anything starts.
    {"WrongCore", KELVO_GUIDE_RV32IMAC_ELF, {"-device", "RV32", "-if", "JTAG", "-simulator", "@sim"},
     "Project.SetSimulatorCore(SIM_CORE_CORTEX_M4);", "start-up failed: the simulator was not started", "", false,
     false},
    // Refused before anything starts, naming the range the memory lacks.
    {"ProgramOutsideTheMemory", KELVO_GUIDE_RV32IMAC_ELF, {"-device", "RV32", "-if", "JTAG", "-simulator", "@sim"},
     "Project.SetSimulatorMemory(\"RWX,90000000,1000000\");",
     "start-up failed: the program program.elf is loaded at 0x80000000-", "", false, false},
    {"CodeNotExecutable", KELVO_GUIDE_RV32IMAC_ELF, {"-device", "RV32", "-if", "JTAG", "-simulator", "@sim"},
     "Project.SetSimulatorMemory(\"RW,80000000,8000000\");",
     "start-up failed: the target refused the breakpoint at @main and was not resumed", ""},
    // kelvo-sim refuses an option and ends before it listens.
    {"SimulatorEndsAtOnce", KELVO_GUIDE_RV32IMAC_ELF, {"-device", "RV32", "-if", "JTAG", "-simulator", "@sim"},
     "Project.SetSimulatorAddCmd(\"+nosuchextension\");", "start-up failed: the simulator was not started", "",
     false, false},
    {"ServerRefusesTheReset", KELVO_DEMOFIRM_ELF, {"-device", "STM32F401CB", "-if", "SWD", "-gdb_server", "@qemu"}, "",
     "", "", true, true, true},
};

void PrintTo(const BlockedStart& c, std::ostream* out) { *out << c.name; }

class StartupNeverBlocks : public ::testing::TestWithParam<BlockedStart> {};

TEST_P(StartupNeverBlocks, PortAndMenusAnswerAtOnceAndHaltStopsTheTarget) {
    const BlockedStart& c = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(c.elf);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    if (c.qemu) KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    TempDir dir;
    const std::string elf = (dir / "program.elf").string();
    std::filesystem::copy_file(c.elf, elf);
    const uint16_t serverPort = FreeTcpPort();
    std::unique_ptr<BackgroundProcess> qemu;
    if (c.qemu) {
        std::filesystem::create_directories(dir / "qemu");
        qemu = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-gdb",
                                     "tcp:127.0.0.1:" + std::to_string(serverPort), "-nographic", "-monitor", "none",
                                     "-serial", "none", "-kernel", elf},
            dir / "qemu");
        ASSERT_TRUE(qemu->started()) << qemu->err();
        // The program runs past main before Kelvo connects: without a reset,
        // the start's run to main never gets there. (QEMU tells nothing of where its
        // program is without a debugger stopping it; the checks hold either way.)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::vector<std::string> args;
    for (const std::string& a : c.kelvoArgs)
        args.push_back(a == "@sim" || a == "@qemu" ? "localhost:" + std::to_string(serverPort) : a);
    args.insert(args.end(), {"-programfile", elf});
    std::string steps = "open\n";
    if (*c.before) steps += std::string("call ") + c.before + "\n";
    // The click goes in while the start runs; the second one after it.
    steps += c.neverHalts ? "start start click halt\nmenu menu\n" : "start start click\nmenu menu\n";
    if (c.connects) steps += "call Debug.Halt();\nhalt halt 0\ncall Debug.Stop();\n";
    steps += "exit\n";
    const std::string out = RunGuideSession(dir.path(), "kelvo", steps, args), log = ReadFile(dir / "kelvo.log");
    const auto v = PrintedValues(out);
    const auto ms = [&](const std::string& name) { return v.count(name) ? std::atoi(v.at(name).c_str()) : -1; };
    EXPECT_GE(ms("start-ms"), 0) << "Debug.IsHalted() never answered after Debug.Start()\n" << out << log;
    EXPECT_LT(ms("start-ms"), kAnswerMs) << out;
    for (const char* menu : {"start-menu-ms", "menu-ms"}) {
        EXPECT_GE(ms(menu), 0) << menu << ": no menu opened\n" << out;
        EXPECT_LT(ms(menu), kAnswerMs) << menu << "\n" << out;
    }
    const std::string error = v.count("start-error") ? v.at("start-error") : "";
    std::string failure = c.failure;
    if (const size_t at = failure.find("@main"); at != std::string::npos) {
        char main[24];
        std::snprintf(main, sizeof main, "0x%08llX", static_cast<unsigned long long>(NmSymbolAddress(elf, "main")));
        failure.replace(at, 5, main);
    }
    if (!failure.empty())
        EXPECT_NE(error.find(failure), std::string::npos) << "the failed start says so\n" << out << log;
    else
        EXPECT_EQ(error, "") << log;
    EXPECT_EQ(v.count("kelvo-exit") ? v.at("kelvo-exit") : "", "0") << out << log;
    if (!c.connects) return;
    ASSERT_TRUE(v.count("halt")) << "Debug.Halt() did not stop the target\n" << out << log;
    if (*c.haltIn) {
        uint64_t size = 0;
        const uint64_t start = NmSymbolAddress(elf, c.haltIn, &size);
        const uint64_t pc = std::strtoull(v.at("halt").c_str(), nullptr, 16);
        EXPECT_TRUE(pc >= start && pc < start + size) << "halted at " << v.at("halt") << ", not in " << c.haltIn;
    }
}

// A project script's Debug.Start waits for the start-up with the script: on a start-up
// that never halts by itself, the user's Halt (Ctrl+F5 on the main window) ends the
// wait at once, and the script's Debug.Start returns the halted start. Before, the
// wait held every user input: the Halt came only when the wait gave up, two minutes on.
TEST(StartupNeverBlocksScript, TheUsersHaltEndsAProjectScriptsStartWait) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_SPIN_RESET_ELF);
    TempDir dir;
    const std::string elf = (dir / "program.elf").string(), project = (dir / "start.hdebug").string();
    std::filesystem::copy_file(KELVO_SPIN_RESET_ELF, elf);
    WriteFile(project, "void OnProjectLoad (void) {\n  Project.SetDevice (\"STM32F401CB\");\n"
                       "  Project.SetHostIF (\"Simulator\", \"localhost:" + std::to_string(FreeTcpPort()) +
                           "\");\n  File.Open (\"" + elf + "\");\n}\n"
                       "void StartFromScript (void) {\n  I64 r;\n  r = Debug.Start ();\n"
                       "  Util.LogHex (\"Script start returned\", r);\n}\n");
    const std::string out = RunGuideSession(dir.path(), "kelvo", "open\nstart start halt script\ncall Debug.Stop();\nexit\n",
                                            {"-project", project, "-trustproject"});
    const std::string log = ReadFile(dir / "kelvo.log");
    const auto v = PrintedValues(out);
    const int ms = v.count("start-ms") ? std::atoi(v.at("start-ms").c_str()) : -1;
    EXPECT_GE(ms, 0) << "the script's start did not end at the user's Halt\n" << out << log;
    EXPECT_LT(ms, kAnswerMs) << out;
    EXPECT_EQ(v.count("start-halted") ? v.at("start-halted") : "", "0x1") << out;
    // The start ended at a halt: Debug.Start gives the script 0 (Util.LogHex writes "<text>0x<value>").
    EXPECT_NE(log.find("Script start returned0x0"), std::string::npos) << log;
    EXPECT_EQ(v.count("kelvo-exit") ? v.at("kelvo-exit") : "", "0") << out << log;
}

INSTANTIATE_TEST_SUITE_P(BlockedStarts, StartupNeverBlocks, ::testing::ValuesIn(kBlockedStarts),
                         [](const ::testing::TestParamInfo<BlockedStart>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
