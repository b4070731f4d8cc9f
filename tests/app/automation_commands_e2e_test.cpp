// The script commands as an outside program sends them through the automation
// port of the real kelvo (-unattended, under an X server) on kelvo-sim and
// demofirm: a Python client sends one statement after the other with no polling
// of its own and checks each echo, result and what the next statement sees
// (automation_commands_client.py). The addresses it compares with come from
// binutils (nm, objdump, the decoded line table) and the halts are put back to
// source lines with addr2line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "e2e_project_log.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

const std::string kCommandsElf = KELVO_DEMOFIRM_ELF;

/// The source line of the n-th line holding `text` in demofirm.c (1-based), 0 when absent.
int CommandsSourceLineOf(const std::string& text, int nth = 1) {
    std::ifstream in(KELVO_DEMOFIRM_SOURCE);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos && --nth == 0) return n;
    return 0;
}

/// "demofirm.c:<line>" as addr2line puts the address, without the path.
std::string CommandsAddr2Line(uint64_t address) {
    const ToolResult r = RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", kCommandsElf, Hex(address)});
    const std::string out = r.out.substr(0, r.out.find('\n'));
    return out.substr(out.rfind('/') + 1);
}

/// Addresses of main's calls of _CalcPrimes and of the instruction after each, from objdump.
struct Calls {
    std::vector<uint64_t> call, after;
};
Calls SieveCallsInMain(uint64_t main, uint64_t mainEnd) {
    const ToolResult r = RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", "--start-address=" + Hex(main),
                                  "--stop-address=" + Hex(mainEnd), kCommandsElf});
    const std::regex row(R"(^\s*([0-9a-f]+):\s)");
    Calls calls;
    bool pending = false;
    for (const std::string& line : SplitLines(r.out)) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        const uint64_t address = std::strtoull(m[1].str().c_str(), nullptr, 16);
        if (pending) calls.after.push_back(address);
        pending = line.find("bl\t") != std::string::npos && line.find("<_CalcPrimes>") != std::string::npos;
        if (pending) calls.call.push_back(address);
    }
    return calls;
}

uint64_t CommandsPrinted(const std::string& out, const std::string& name) {
    const std::regex pattern("(^|\n)" + name + "=(0x[0-9A-Fa-f]+)");
    std::smatch m;
    return std::regex_search(out, m, pattern) ? std::strtoull(m[2].str().c_str(), nullptr, 16) : ~0ull;
}

// The project opens demofirm on kelvo-sim (ports of the test's own) and holds
// the functions the client runs with Script.Exec.
std::string ProjectText(const std::string& elf) {
    return "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"Simulator\", \"\");\n"
           "  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n"
           "  Project.SetSimulatorMemory (\"RX,08000000,100000;RW,20000000,20000\");\n"
           "  Project.SetSimulatorAddCmd (\"--port " + std::to_string(FreeTcpPort()) + " --TelnetPort " +
           std::to_string(FreeTcpPort()) + "\");\n"
           "  File.Open (\"" + elf + "\");\n}\n" + R"(
void Chk (const char* s, U64 a, U64 b) {
  if (a == b) {
    Util.LogHex (s, a);
  } else {
    Util.LogHex (s, b);
  }
}
int RunChk (void) {
  Chk ("chk-eq=", 1, 1);
  Chk ("chk-ne=", 1, 2);
  return 0;
}
int ReadBad (void) {
  Util.LogHex ("readbad=", Target.ReadMemory (0xF0000000, 16));
  return 0;
}
int Fails (void) {
  int z;
  z = 0;
  return 10 / z;
}
int ExecFails (void) {
  Util.LogHex ("exec-fail=", Script.Exec ("Fails"));
  return 0;
}
int Inner (void) {
  return 7;
}
int Outer (void) {
  Util.LogHex ("outer=", Script.Exec ("Inner"));
  return 0;
}
)";
}

TEST(AutomationCommands, WaitReportAndEchoTrulyOnKelvoSim) {
    KELVO_REQUIRE_PEER(KELVO_PYTHON);
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    TempDir dir;
    uint64_t mainSize = 0, calcSize = 0;
    const uint64_t main = NmSymbolAddress(kCommandsElf, "main", &mainSize) & ~1ull;
    const uint64_t calc = NmSymbolAddress(kCommandsElf, "_CalcPrimes", &calcSize) & ~1ull;
    uint64_t memsetSize = 0;
    const uint64_t memset = NmSymbolAddress(kCommandsElf, "memset", &memsetSize) & ~1ull;
    const uint64_t next = NextLineStart(DecodedLineRows(kCommandsElf, "demofirm.c"), main);
    const Calls calls = SieveCallsInMain(main, main + mainSize);
    ASSERT_GE(calls.call.size(), 2u);
    ASSERT_GE(calls.after.size(), 1u);
    ASSERT_NE(next, ~0ull);

    std::filesystem::copy_file(kCommandsElf, dir / "demofirm.elf");
    const auto project = dir / "demo.hdebug";
    std::ofstream(project) << ProjectText((dir / "demofirm.elf").string());
    const auto log = dir / "kelvo.log";
    const ToolResult run = RunTool({KELVO_PYTHON, KELVO_AUTOMATION_COMMANDS_CLIENT, KELVO_BINARY, project.string(),
                                    log.string(), std::to_string(FreeTcpPort()), dir.path().string(), "main=" + Hex(main),
                                    "next=" + Hex(next), "ret=" + Hex(calls.after[0]), "loop=" + Hex(calls.call[1]),
                                    "numprimes=" + Hex(NmSymbolAddress(kCommandsElf, "NumPrimes")), "calc=" + Hex(calc),
                                    "calc_end=" + Hex(calc + calcSize), "main_end=" + Hex(main + mainSize),
                                    "memset=" + Hex(memset), "memset_end=" + Hex(memset + memsetSize),
                                    "condline=" + Hex(uint64_t(CommandsSourceLineOf("aIsPrime[j] = 0;")))});
    const std::string out = run.out + run.err;
    const std::string text = ReadFile(log);
    EXPECT_NE(out.find("kelvo-exit=0"), std::string::npos) << out << text;
    EXPECT_NE(out.find("failed=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
    EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 40) << out;
    // Util.Error without a person: its text once in the log file as well (the port saw it once).
    const auto linesWith = [&](const std::string& needle) {
        std::istringstream lines(text);
        int n = 0;
        for (std::string line; std::getline(lines, line);) n += line.find(needle) != std::string::npos;
        return n;
    };
    EXPECT_EQ(linesWith("rror-once"), 1) << text;

    // The halts, put back to source lines by addr2line.
    EXPECT_EQ(CommandsAddr2Line(CommandsPrinted(out, "step")), "demofirm.c:" + std::to_string(CommandsSourceLineOf("_CalcPrimes(sizeof")))
        << out;
    EXPECT_EQ(CommandsAddr2Line(CommandsPrinted(out, "ret")), "demofirm.c:" + std::to_string(CommandsSourceLineOf("if (NumPrimes != 168)")))
        << "the check of the sieve's result, right after the call" << out;
    EXPECT_EQ(CommandsPrinted(out, "numprimes"), 168u) << out;
    const std::string into = CommandsAddr2Line(CommandsPrinted(out, "into"));
    const int intoLine = std::atoi(into.substr(into.find(':') + 1).c_str());
    EXPECT_GE(intoLine, CommandsSourceLineOf("static void _CalcPrimes")) << into;
    EXPECT_LT(intoLine, CommandsSourceLineOf("int main(void)")) << into;
    // Out again: back in main's loop, after the call.
    const std::string back = CommandsAddr2Line(CommandsPrinted(out, "out"));
    EXPECT_EQ(back.rfind("demofirm.c:" + std::to_string(CommandsSourceLineOf("for (i = 0; i <= 99; i++)")), 0), 0u) << back;
    // The conditional breakpoint's true stop, put back to its line.
    const std::string stop = CommandsAddr2Line(CommandsPrinted(out, "cond-pc"));
    EXPECT_EQ(stop.substr(0, stop.find(' ')), "demofirm.c:" + std::to_string(CommandsSourceLineOf("aIsPrime[j] = 0;")))
        << stop << "\n" << out;
}

// A client that edits a preference the moment Kelvo opens its port, before the
// main window has finished starting: the windows follow it as they follow one
// edited later. Function names without type signatures are the names nm gives.
TEST(AutomationCommands, APreferenceEditedAsKelvoStartsReachesTheWindows) {
    KELVO_REQUIRE_PEER(KELVO_PYTHON);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    TempDir dir;
    const ToolResult run = RunTool({KELVO_PYTHON, KELVO_AUTOMATION_COMMANDS_CLIENT, "--preference-at-start-up",
                                    KELVO_BINARY, kCommandsElf, dir.path().string()});
    const std::string out = run.out + run.err;
    EXPECT_NE(out.find("kelvo-exit=0"), std::string::npos) << out;
    for (const char* symbol : {"_CalcPrimes", "main"}) {
        const uint64_t address = NmSymbolAddress(kCommandsElf, symbol) & ~1ull;
        const std::regex row("function=([^@\\n]*)@0x0*" + Hex(address).substr(2) + "\\b", std::regex::icase);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, row)) << symbol << "\n" << out;
        EXPECT_EQ(m[1].str(), symbol) << out;
    }
}

}  // namespace
}  // namespace kelvo::test
