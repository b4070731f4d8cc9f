// The debug road as a user runs it: the real kelvo under an X server with a
// project whose script starts a session on kelvo-sim, steps over main's first
// line, lets the sieve run and halts it, resets, runs to the check of its
// result and reads NumPrimes, then stops and quits. Every value the script logs is
// checked against binutils (readelf, nm, objdump, addr2line); a picture of the
// screen is taken while the script waits at the last halt. The same script
// sets breakpoints by address and by source line and runs to them; a start
// that breaks at a symbol the program lacks halts at its first instruction,
// and the download modes run the project's download handlers in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "e2e_kelvo_run.h"
#include "e2e_project_log.h"
#include "kelvo_test_support.h"
#include "qemu_target.h"

namespace kelvo::test {
namespace {

const std::string kElf = KELVO_DEMOFIRM_ELF;


std::map<uint64_t, int> LineRows() { return DecodedLineRows(kElf, "demofirm.c"); }

/// The source line of the text in demofirm.c (1-based), 0 when absent.
int SourceLineOf(const std::string& text) {
    std::ifstream in(KELVO_DEMOFIRM_SOURCE);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    return 0;
}

/// "demofirm.c:<line>" as addr2line puts the address, without the path.
std::string Addr2Line(uint64_t address) {
    const ToolResult r = RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", kElf, Hex(address)});
    const std::string out = r.out.substr(0, r.out.find('\n'));
    return out.substr(out.rfind('/') + 1);
}

// The project: the target settings, the program, and an AfterProjectLoad that
// walks the road. Waits poll Debug.IsHalted.
std::string ProjectText(const std::string& settings, const std::string& elf, const std::string& road) {
    return "void OnProjectLoad (void) {\n" + settings + "  File.Open (\"" + elf + "\");\n}\n" + R"(
int WaitForHalt (void) {
  int i;
  i = 0;
  while (Debug.IsHalted () != 1) {
    Util.Sleep (50);
    i += 1;
    if (i > 400) {
      Util.Log ("kelvo-e2e no halt");
      return -1;
    }
  }
  return 0;
}

int WaitForHaltAt (int pc) {
  int i;
  i = 0;
  while (i <= 400) {
    if (Debug.IsHalted () == 1) {
      if (Target.GetReg ("PC") == pc) {
        return 0;
      }
    }
    Util.Sleep (50);
    i += 1;
  }
  Util.Log ("kelvo-e2e no halt");
  return -1;
}

int WaitForHaltAwayFrom (int pc) {
  int i;
  i = 0;
  while (i <= 400) {
    if (Debug.IsHalted () == 1) {
      if (Target.GetReg ("PC") != pc) {
        return 0;
      }
    }
    Util.Sleep (50);
    i += 1;
  }
  Util.Log ("kelvo-e2e no halt");
  return -1;
}

void AfterProjectLoad (void) {
  int before;
  Debug.Start ();
  WaitForHalt ();
)" + road + R"(  Util.Log ("kelvo-e2e picture");
  Util.Sleep (2000);
  Debug.Stop ();
  File.Exit ();
}
)";
}

// The steps of the road, each followed by the wait for its halt and a logged value.
// A command given while the target is halted leaves the halted flag set until
// the debugger's worker takes it up, which a loaded machine delays: such a step
// waits for a halt away from the address it started at.
std::string Step(const std::string& command, const std::string& label, int sleepMs, bool fromHalt = true) {
  return std::string(fromHalt ? "  before = Target.GetReg (\"PC\");\n" : "") + "  " + command + ";\n" +
         (sleepMs ? "  Util.Sleep (" + std::to_string(sleepMs) + ");\n" : std::string()) +
         (fromHalt ? "  WaitForHaltAwayFrom (before);\n" : "  WaitForHalt ();\n") +
         "  Util.LogHex (\"kelvo-e2e " + label + "=\", Target.GetReg (\"PC\"));\n";
}
std::string ReadNumPrimes() {
    return "  Util.LogHex (\"kelvo-e2e numprimes=\", Target.ReadU32 (0x" + Hex(NmSymbolAddress(kElf, "NumPrimes")).substr(2) + "));\n";
}
std::string RunAwhileAndHalt() { return "  Debug.Continue ();\n  Util.Sleep (300);\n" + Step("Debug.Halt ()", "halt", 0, false); }

/// The addresses the road halts at, from binutils: main (readelf -s, without the
/// Thumb bit), the first address of main's next line with code, and the first
/// address of the check of the sieve's result.
struct RoadAddresses {
    uint64_t main = ~0ull;
    uint64_t nextLine = ~0ull;
    uint64_t check = ~0ull;
};

RoadAddresses FindRoadAddresses() {
    RoadAddresses a;
    const std::map<uint64_t, int> rows = LineRows();
    const int checkLine = SourceLineOf("if (NumPrimes != 168)");
    for (const auto& [address, line] : rows)
        if (line == checkLine) a.check = std::min(a.check, address);
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_READELF, "-sW", kElf}).out)) {
        char value[32] = {}, type[16] = {}, name[64] = {};
        if (std::sscanf(line.c_str(), "%*s %31s %*s %15s %*s %*s %*s %63s", value, type, name) == 3 &&
            std::string(type) == "FUNC" && std::string(name) == "main")
            a.main = std::strtoull(value, nullptr, 16) & ~1ull;
    }
    if (rows.count(a.main)) a.nextLine = NextLineStart(rows, a.main);
    return a;
}

void RequireRoadPeers() {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
}

// Runs Kelvo under xvfb-run on the project and checks what its script logged
// against binutils: the start at main, one line on, a halt in the sieve, the
// run to the check of its result and the number of primes there.
void WalkTheRoad(const std::string& settings, const std::string& road, const std::string& shotName, bool haltInSieve,
                 std::string* log) {
    RequireRoadPeers();
    TempDir dir;
    const RoadAddresses addresses = FindRoadAddresses();
    ASSERT_NE(addresses.main, ~0ull);
    ASSERT_NE(addresses.nextLine, ~0ull);
    ASSERT_NE(addresses.check, ~0ull);

    std::filesystem::copy_file(kElf, dir / "demofirm.elf");
    const auto project = dir / "demo.hdebug";
    std::ofstream(project) << ProjectText(settings, (dir / "demofirm.elf").string(), road);
    const auto logFile = dir / "kelvo.log";
    const auto shot = dir / "halt.png";
    const ToolResult run = RunTool({kelvo::test::XvfbRun(), "-s", XvfbScreenArgument(), "sh", KELVO_DEBUG_ROAD_SCRIPT,
                                    KELVO_BINARY, project.string(), logFile.string(), KELVO_X_SCREENSHOT, shot.string()});
    const std::string out = run.out + run.err;
    const std::string text = ReadFile(logFile);
    *log = text;
    EXPECT_NE(out.find("kelvo-exit=0"), std::string::npos) << out << text;

    EXPECT_EQ(Logged(text, "start"), addresses.main) << text;
    EXPECT_EQ(Logged(text, "step"), addresses.nextLine) << "the first address of the next line with code";
    // The sieve runs: the halt is in demofirm.c (the sieve, or main's loop that
    // calls it between passes), in memset, which each pass calls first, or in the
    // report of the first pass's result (puts and its semihosting requests), where
    // the program waits while the debugger serves the request on a loaded machine.
    const uint64_t halt = Logged(text, "halt");
    const std::string haltLine = Addr2Line(halt);
    const int line = std::atoi(haltLine.substr(haltLine.find(':') + 1).c_str());
    const bool inSieve = haltLine.rfind("demofirm.c:", 0) == 0 && line >= SourceLineOf("static void _CalcPrimes");
    const auto inFunction = [&](const char* name) {
        uint64_t size = 0;
        const uint64_t start = NmSymbolAddress(kElf, name, &size);
        return start != ~0ull && halt >= start && halt < start + size;
    };
    bool inRuntime = false;
    for (const char* name : {"memset", "puts", "TOLVAN_SEMIHOST_Write0", "TOLVAN_SEMIHOST_WriteC", "TOLVAN_SEMIHOST_X_Request"})
        inRuntime |= inFunction(name);
    if (haltInSieve) EXPECT_TRUE(inSieve || inRuntime) << Hex(halt) << " " << haltLine;
    else EXPECT_NE(halt, ~0ull);
    EXPECT_EQ(Logged(text, "check"), addresses.check);
    EXPECT_EQ(Logged(text, "numprimes"), 168u);
    EXPECT_TRUE(std::filesystem::exists(shot));
    // Kept for a person to look at, when asked to.
    if (const char* keep = std::getenv("KELVO_KEEP_SCREENSHOT"))
        std::filesystem::copy_file(shot, std::string(keep) + shotName, std::filesystem::copy_options::overwrite_existing);
}

// The settings of the example project on ports of the test's own. The check of
// the sieve's result runs once, after the first pass: a reset (which breaks at
// main again) comes before the run to it.
std::string KelvoSimSettings() {
    return "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"Simulator\", \"\");\n"
           "  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n"
           "  Project.SetSimulatorMemory (\"RX,08000000,100000;RW,20000000,20000\");\n"
           "  Project.SetSimulatorAddCmd (\"--port " + std::to_string(FreeTcpPort()) +
           " --TelnetPort " + std::to_string(FreeTcpPort()) + "\");\n";
}

TEST(DebugRoadEndToEnd, AProjectScriptWalksTheRoadOnKelvoSim) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    const std::string settings = KelvoSimSettings();
    // The start halts on its way (after the reset, at the entry) before it
    // reaches main: a loaded machine may show that halt to the first wait.
    const std::string road = "  WaitForHaltAt (" + Hex(FindRoadAddresses().main) + ");\n"
                             "  Util.LogHex (\"kelvo-e2e start=\", Target.GetReg (\"PC\"));\n" +
                             Step("Debug.StepOver ()", "step", 200) + RunAwhileAndHalt() +
                             Step("Debug.Reset ()", "reset", 500) +
                             Step("Debug.RunTo (\"" + Hex(FindRoadAddresses().check) + "\")", "check", 200) +
                             ReadNumPrimes();
    std::string log;
    WalkTheRoad(settings, road, "", true, &log);
    EXPECT_EQ(Logged(log, "reset"), FindRoadAddresses().main);
}

// QEMU's gdbstub cannot reset: the session attaches to the halted target and
// runs to main first; the check is reached on the way to the sieve's halt.
TEST(DebugRoadEndToEnd, AProjectScriptWalksTheRoadOnQemu) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    TempDir qemuDir;
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemuNetduinoplus2(kElf, qemuDir.path(), port);
    const std::string settings = "  Project.SetDevice (\"STM32F401CB\");\n"
                                 "  Project.SetHostIF (\"GDB_Server\", \"127.0.0.1:" + std::to_string(port) + "\");\n"
                                 "  Debug.SetConnectMode (CM_ATTACH_HALT);\n";
    const std::string road = Step("Debug.RunTo (\"main\")", "start", 200) + Step("Debug.StepOver ()", "step", 200) +
                             Step("Debug.RunTo (\"" + Hex(FindRoadAddresses().check) + "\")", "check", 200) +
                             ReadNumPrimes() + RunAwhileAndHalt();
    std::string log;
    // After the check demofirm reports through semihosting: the halt may find
    // it at the semihosting stop point, where the debugger serves the call.
    WalkTheRoad(settings, road, "-qemu", false, &log);
}

// Breakpoints from a project script on kelvo-sim: one at main's address after
// a start that halts at the entry, one on the source line of the sieve's
// check; each stops where binutils put it (readelf, objdump's line table).
TEST(DebugRoadEndToEnd, AProjectScriptsBreakpointsHaltWhereTheLineTableSays) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    RequireRoadPeers();
    const RoadAddresses addresses = FindRoadAddresses();
    ASSERT_NE(addresses.main, ~0ull);
    ASSERT_NE(addresses.check, ~0ull);
    const std::string checkLine = std::to_string(SourceLineOf("if (NumPrimes != 168)"));
    const std::string road = "  Util.LogHex (\"kelvo-e2e entry=\", Target.GetReg (\"PC\"));\n"
                             "  Util.LogHex (\"kelvo-e2e set-main=\", Break.Set (" + Hex(addresses.main) + "));\n" +
                             Step("Debug.Continue ()", "at-main", 200) +
                             "  Break.ClearAll ();\n"
                             "  Util.LogHex (\"kelvo-e2e set-line=\", Break.SetOnSrc (\"demofirm.c:" + checkLine +
                             "\"));\n" + Step("Debug.Continue ()", "at-line", 200) + ReadNumPrimes();
    TempDir dir;
    std::filesystem::copy_file(kElf, dir / "demofirm.elf");
    const auto project = dir / "breakpoints.hdebug";
    std::ofstream(project) << ProjectText(KelvoSimSettings() + "  Debug.SetResetMode (RM_RESET_HALT);\n",
                                          (dir / "demofirm.elf").string(), road);
    const KelvoProjectRun run = RunKelvoOnProject(project);
    ASSERT_TRUE(run.exitedWithZero) << run.output << run.log;
    EXPECT_NE(Logged(run.log, "entry"), addresses.main) << "the start halts at the entry";
    EXPECT_EQ(Logged(run.log, "set-main"), 0u) << run.log;
    EXPECT_EQ(Logged(run.log, "at-main"), addresses.main) << run.log;
    EXPECT_EQ(Logged(run.log, "set-line"), 0u) << run.log;
    EXPECT_EQ(Logged(run.log, "at-line"), addresses.check) << run.log;
    EXPECT_EQ(Logged(run.log, "numprimes"), 168u);
}

// Reset & break at a symbol the program does not have: the start halts at the
// program's first instruction (its reset handler, nm) with one warning.
TEST(DebugRoadEndToEnd, AnUnknownBreakSymbolHaltsAtTheFirstInstructionWithOneWarning) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    RequireRoadPeers();
    const uint64_t entry = NmSymbolAddress(kElf, "Reset_Handler");
    ASSERT_NE(entry, ~0ull);
    TempDir dir;
    std::filesystem::copy_file(kElf, dir / "demofirm.elf");
    const auto project = dir / "nosymbol.hdebug";
    std::ofstream(project) << ProjectText(KelvoSimSettings() +
                                              "  Debug.SetResetMode (RM_BREAK_AT_SYMBOL);\n"
                                              "  Edit.SysVar (VAR_BREAK_AT_THIS_SYMBOL, \"NoSuchSymbol\");\n",
                                          (dir / "demofirm.elf").string(),
                                          "  Util.LogHex (\"kelvo-e2e start=\", Target.GetReg (\"PC\"));\n");
    const KelvoProjectRun run = RunKelvoOnProject(project);
    ASSERT_TRUE(run.exitedWithZero) << run.output << run.log;
    EXPECT_EQ(Logged(run.log, "start"), entry) << run.log;
    const std::string warning = "Cannot break at symbol \"NoSuchSymbol\"";
    const size_t first = run.log.find(warning);
    ASSERT_NE(first, std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(warning, first + 1), std::string::npos) << "warned once:\n" << run.log;
}

// The log's line for a start-up completed at `pc` (eight hexadecimal digits).
std::string StartupCompleteLine(uint64_t pc) {
    char text[48];
    std::snprintf(text, sizeof text, "Startup complete (PC=0x%08llX)", static_cast<unsigned long long>(pc));
    return text;
}

/// Whether each text stands in the log after the one before it.
::testing::AssertionResult InOrder(const std::string& log, const std::vector<std::string>& steps) {
    size_t at = 0;
    for (const std::string& step : steps) {
        const size_t found = log.find(step, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing after offset " << at << ": " << step << "\n" << log;
        at = found + step.size();
    }
    return ::testing::AssertionSuccess();
}

// The three download modes with the project's download handlers, in the log's
// order: the session's program download (mode 0) between BeforeTargetDownload
// and AfterTargetDownload, then the start-up at main; File.Load (mode 1) runs
// the same two handlers; Exec.Download (mode 2) none.
TEST(DebugRoadEndToEnd, DownloadModesRunTheProjectsHandlersInOrder) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    RequireRoadPeers();
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    const RoadAddresses addresses = FindRoadAddresses();
    ASSERT_NE(addresses.main, ~0ull);
    TempDir dir;
    std::filesystem::copy_file(kElf, dir / "demofirm.elf");
    const std::string data = (dir / "data.srec").string();
    std::ofstream((dir / "data.bin").string(), std::ios::binary) << std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    ASSERT_EQ(RunTool({KELVO_PEER_ARM_OBJCOPY, "-I", "binary", "-O", "srec", "--change-addresses", "0x20000800",
                       (dir / "data.bin").string(), data})
                  .exitCode,
              0);
    const std::string road = "  Util.LogHex (\"kelvo-e2e start=\", Target.GetReg (\"PC\"));\n"
                             "  Util.Log (\"kelvo-e2e mode-1\");\n"
                             "  Util.LogHex (\"kelvo-e2e file-load=\", File.Load (\"" + data + "\", 0x20000800));\n"
                             "  Util.Sleep (500);\n"
                             "  Util.Log (\"kelvo-e2e mode-2\");\n"
                             "  Util.LogHex (\"kelvo-e2e exec-download=\", Exec.Download (\"" + data + "\"));\n"
                             "  Util.Sleep (500);\n"
                             "  Util.Log (\"kelvo-e2e modes-done\");\n";
    const std::string handlers = "\nvoid BeforeTargetDownload (void) {\n}\n\nvoid AfterTargetDownload (void) {\n}\n";
    const auto project = dir / "downloads.hdebug";
    std::ofstream(project) << ProjectText(KelvoSimSettings(), (dir / "demofirm.elf").string(), road) + handlers;
    const KelvoProjectRun run = RunKelvoOnProject(project);
    ASSERT_TRUE(run.exitedWithZero) << run.output << run.log;
    const std::string before = "Executing script function: BeforeTargetDownload";
    const std::string after = "Executing script function: AfterTargetDownload";
    ASSERT_TRUE(InOrder(run.log, {"Downloading with mode = 0: " + (dir / "demofirm.elf").string(), before,
                                  "Download Complete.", after, StartupCompleteLine(addresses.main), "Kelvo-e2e mode-1",
                                  "Downloading with mode = 1: " + data, before, after, "Kelvo-e2e mode-2",
                                  "Downloading with mode = 2: " + data, "Kelvo-e2e modes-done"}));
    // Mode 2 runs no handler: none between its start and the end.
    const size_t mode2 = run.log.find("Kelvo-e2e mode-2");
    EXPECT_EQ(run.log.find("Executing script function: ", mode2), std::string::npos) << run.log.substr(mode2);
    EXPECT_EQ(Logged(run.log, "start"), addresses.main);
    EXPECT_EQ(Logged(run.log, "file-load"), 0u);
    EXPECT_EQ(Logged(run.log, "exec-download"), 0u);
}

// A project whose TargetDownload writes the program itself (Exec.Download of
// an objcopy S-record of it): the start-up completes at main as after the
// built-in download, and the program runs from there.
TEST(DebugRoadEndToEnd, AScriptedTargetDownloadStartsTheProgramAtMain) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    RequireRoadPeers();
    TempDir dir;
    const std::string flash = (dir / "flash.srec").string();
    ASSERT_EQ(RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "srec", kElf, flash}).exitCode, 0);
    std::filesystem::copy_file(kElf, dir / "demofirm.elf");
    const RoadAddresses addresses = FindRoadAddresses();
    ASSERT_NE(addresses.main, ~0ull);
    const std::string road = "  Util.LogHex (\"kelvo-e2e start=\", Target.GetReg (\"PC\"));\n" +
                             Step("Debug.StepOver ()", "step", 200);
    const std::string handlers = "\nvoid BeforeTargetDownload (void) {\n}\n\nvoid TargetDownload (void) {\n  Exec.Download (\"" +
                                 flash + "\");\n}\n\nvoid AfterTargetDownload (void) {\n}\n";
    const auto project = dir / "scripted.hdebug";
    std::ofstream(project) << ProjectText(KelvoSimSettings(), (dir / "demofirm.elf").string(), road) + handlers;
    const KelvoProjectRun run = RunKelvoOnProject(project);
    ASSERT_TRUE(run.exitedWithZero) << run.output << run.log;
    ASSERT_TRUE(InOrder(run.log, {"Downloading with mode = 0: " + (dir / "demofirm.elf").string(),
                                  "Executing script function: BeforeTargetDownload",
                                  "Executing script function: TargetDownload", "Downloading with mode = 2: " + flash,
                                  "Download Complete.", "Executing script function: AfterTargetDownload",
                                  StartupCompleteLine(addresses.main)}));
    EXPECT_EQ(Logged(run.log, "start"), addresses.main) << run.log;
    EXPECT_EQ(Logged(run.log, "step"), addresses.nextLine) << run.log;
}

/// "name=0x..." as the automation client prints it, all ones when absent.
uint64_t Printed(const std::string& out, const std::string& name) {
    const std::regex pattern("(^|\n)" + name + "=(0x[0-9A-Fa-f]+)");
    std::smatch m;
    return std::regex_search(out, m, pattern) ? std::strtoull(m[2].str().c_str(), nullptr, 16) : ~0ull;
}

// The road driven from outside: a Python program connects to the automation
// port of a Kelvo started with a project that only opens demofirm, starts the
// session, steps over main's first line and over the first pass of the sieve,
// and reads NumPrimes where nm puts it.
class AutomationRoad : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PYTHON);
        KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
        RequireRoadPeers();
        road_ = FindRoadAddresses();
        ASSERT_NE(road_.nextLine, ~0ull);
        ASSERT_NE(road_.check, ~0ull);
        std::filesystem::copy_file(kElf, dir_ / "demofirm.elf");
    }
    /// Runs the client on a project whose OnProjectLoad is `onProjectLoad`;
    /// checks what it read against binutils.
    void Walk(const std::string& onProjectLoad, bool attach) {
        const auto project = dir_ / "demo.hdebug";
        const auto terminal = dir_ / "terminal.txt";
        std::ofstream(project) << "void OnProjectLoad (void) {\n"
                               << onProjectLoad << "  Project.SetTerminalLogFile (\"" << terminal.string()
                               << "\");\n  File.Open (\"" << (dir_ / "demofirm.elf").string() << "\");\n}\n";
        const auto log = dir_ / "kelvo.log";
        std::vector<std::string> argv{KELVO_PYTHON, KELVO_AUTOMATION_ROAD_CLIENT, KELVO_BINARY, project.string(),
                                      log.string(), std::to_string(FreeTcpPort()), Hex(NmSymbolAddress(kElf, "NumPrimes")),
                                      terminal.string()};
        if (attach) argv.push_back("attach");
        const ToolResult run = RunTool(argv);
        const std::string out = run.out + run.err;
        const std::string text = ReadFile(log);
        EXPECT_NE(out.find("kelvo-exit=0"), std::string::npos) << out << text;
        EXPECT_EQ(Printed(out, "start"), road_.main) << out;
        EXPECT_EQ(Printed(out, "step"), road_.nextLine) << out;
        // Over the call of the sieve: the check of its result, line 57.
        EXPECT_EQ(Printed(out, "over"), road_.check) << out;
        EXPECT_EQ(Printed(out, "word"), 168u) << out;
        EXPECT_EQ(text.find("[E]"), std::string::npos) << text;
        EXPECT_EQ(Printed(out, "running-halted"), 0u) << "halted after Debug.Continue and the result's semihosting call\n" << out << text;
        // The debugger serves the program's semihosting, behind QEMU's gdbstub
        // as behind kelvo-sim: its output shows once.
        const std::string shown = ReadFile(terminal);
        const size_t success = shown.find("Success\n");
        EXPECT_NE(success, std::string::npos) << "terminal: " << shown << "\n" << text;
        EXPECT_EQ(shown.find("Success", success + 1), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
    }

    TempDir dir_;
    RoadAddresses road_;
};

TEST_F(AutomationRoad, OnKelvoSim) {
    Walk("  Project.SetDevice (\"STM32F401CB\");\n"
         "  Project.SetHostIF (\"Simulator\", \"\");\n"
         "  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n"
         "  Project.SetSimulatorMemory (\"RX,08000000,100000;RW,20000000,20000\");\n"
         "  Project.SetSimulatorAddCmd (\"--port " + std::to_string(FreeTcpPort()) + " --TelnetPort " +
             std::to_string(FreeTcpPort()) + "\");\n",
         false);
}

// QEMU's gdbstub cannot reset: the session attaches to the halted target and
// the client runs to main first.
TEST_F(AutomationRoad, OnQemuThroughTheGdbServerInterface) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemuNetduinoplus2(kElf, dir_ / "qemu", port);
    Walk("  Project.SetDevice (\"STM32F401CB\");\n"
         "  Project.SetHostIF (\"GDB_Server\", \"127.0.0.1:" + std::to_string(port) + "\");\n",
         true);
}

}  // namespace
}  // namespace kelvo::test
