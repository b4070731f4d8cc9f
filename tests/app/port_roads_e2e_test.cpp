// What a client sends through the automation port of the real Kelvo (offscreen,
// unattended) lands where it was sent: a command that starts something answers
// once its effect is there (against gdb-multiarch's reading of the program's line
// table), every command's echo carries the arguments it was sent, and a command
// that cannot do its work, or that a server refuses, says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

/// The client's "name=value" lines, by name.
std::map<std::string, std::string> Values(const std::string& out) {
    std::map<std::string, std::string> values;
    for (const std::string& line : SplitLines(out)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line.find(' ') > eq) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

/// The line of the fixture's source that holds `marker` (1-based), 0 when absent.
int LineOf(const std::string& source, const std::string& marker) {
    int n = 0;
    for (const std::string& line : SplitLines(ReadFile(source))) {
        ++n;
        if (line.find(marker) != std::string::npos) return n;
    }
    return 0;
}

/// gdb-multiarch's address of a source line ("info line") or of a function ("info address").
uint64_t GdbAddress(const std::string& elf, const std::string& command) {
    const ToolResult r = RunTool({KELVO_PEER_GDB, "-batch", "-nx", elf, "-ex", command});
    std::smatch m;
    static const std::regex address(R"((?:starts at address|is a function at address) (0x[0-9a-f]+))");
    return std::regex_search(r.out, m, address) ? std::strtoull(m[1].str().c_str(), nullptr, 16) : ~0ull;
}

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// A start-up of a second and a half, semihosting all the way; each command with the
// statements that act on its effect sent right behind it. Before, Debug.Start and
// Debug.Reset answered at the C library's first semihosting stop: the run-to behind
// them was lost and the PC read while the target ran.
TEST(PortRoads, ACommandThatStartsSomethingAnswersOnceItsEffectIsThere) {
    for (const char* peer : {KELVO_PYTHON, KELVO_PEER_GDB, KELVO_SLOW_STARTUP_ELF}) KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    const std::string elf = KELVO_SLOW_STARTUP_ELF, source = KELVO_SLOW_STARTUP_SOURCE;
    const int runTo = LineOf(source, "// run-to line"), stepOver = LineOf(source, "// step-over line");
    ASSERT_GT(runTo, 0);
    ASSERT_GT(stepOver, 0);
    const ToolResult run = RunTool({KELVO_PYTHON, KELVO_PORT_WAITS_CLIENT, KELVO_BINARY, elf, dir.path().string(),
                                    std::to_string(runTo), std::to_string(stepOver)});
    const std::string out = run.out + run.err;
    const auto v = Values(out);
    const uint64_t main = GdbAddress(elf, "info address main");
    const auto line = [&](int n) { return GdbAddress(elf, "info line slow_startup.c:" + std::to_string(n)); };
    struct Expect {
        const char* name;
        uint64_t pc;
    };
    const Expect cases[] = {
        {"start", main},                   // Debug.Start: halted at main
        {"runto", line(runTo)},            // Debug.RunTo from there
        {"reset", main},                   // Debug.Reset: its run to main has halted
        {"reset-runto", line(stepOver)},   // a run-to right behind the reset runs from main
        {"stepover", line(stepOver + 1)},  // over printf's semihosting stops to the next line
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.pc, ~0ull) << "gdb gave no address";
        EXPECT_EQ(v.count(std::string(c.name) + "-pc") ? v.at(std::string(c.name) + "-pc") : "", Hex(c.pc)) << out;
        EXPECT_EQ(v.count(std::string(c.name) + "-halted") ? v.at(std::string(c.name) + "-halted") : "", "1") << out;
        EXPECT_EQ(v.count(std::string(c.name) + "-error") ? v.at(std::string(c.name) + "-error") : "?", "") << out;
    }
}

// Every command of the action table that takes arguments, with arguments, on
// demofirm: its echo or error line carries each of them as sent. Before,
// Watch.Remove ("x") echoed "Watch.Remove();", Trace.SetSyncWithCode (1)
// "Trace.SetSyncWithCode();", and Profile.ExportCSV echoed only the command it runs.
TEST(PortRoads, EveryCommandEchoesTheArgumentsItWasSent) {
    KELVO_REQUIRE_PEER(KELVO_PYTHON);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    TempDir dir;
    const ToolResult run = RunTool({KELVO_PYTHON, KELVO_PORT_ECHO_CLIENT, KELVO_BINARY, KELVO_ACTION_TABLE,
                                    KELVO_DEMOFIRM_ELF, dir.path().string()});
    const std::string out = run.out + run.err;
    EXPECT_NE(out.find("failed=0"), std::string::npos) << out;
    size_t ok = 0;
    for (const std::string& l : SplitLines(out)) ok += l.rfind("ok ", 0) == 0;
    // The table's commands with arguments (about 190): all of them ran.
    EXPECT_GE(ok, 180u) << out;
}

// Commands that cannot do what they are asked say so on their own line. Before,
// Window.ExpandAll of 20 rows did nothing and echoed as done; Target.SetReg wrote
// 0xB to a register that takes 2 to 10 and cut 0x100000000 to 0 (the Registers
// window refused both); a plug-in's error named "T8.js" for t8.js; a project script's
// Target.SetReg("CTRL", 0x100000000) wrote 0 (its value cut to the prototype's 32 bits
// before the check).
TEST(PortRoads, CommandsThatCannotDoWhatTheyAreAskedSaySo) {
    KELVO_REQUIRE_PEER(KELVO_PYTHON);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    TempDir dir;
    const ToolResult run = RunTool({KELVO_PYTHON, KELVO_PORT_REFUSALS_CLIENT, KELVO_BINARY, KELVO_DEMOFIRM_ELF,
                                    dir.path().string(), KELVO_WRITE_LIMITS_SVD, KELVO_PLUGIN_CASE_FOLDER});
    const std::string out = run.out + run.err;
    const auto v = Values(out);
    const auto said = [&](const std::string& name) { return v.count(name) ? v.at(name) : std::string("(none)"); };
    struct Said {
        const char* name;
        const char* holds;  // a text the case's lines hold; "" none of the refusals
        const char* read;   // the register's word read back ("" not read)
    };
    const Said cases[] = {
        {"expand-19", "", ""},
        {"expand-20", "Window.ExpandAll (\"Watched Data 1\"): Expand All works on fewer than 20 top-level rows", ""},
        {"lim-11", "Cannot write register \"LIM\": value 0xB does not fulfill write constraint.", "0x0"},
        {"lim-5", "", "0x5"},
        {"ctrl-wide", "Cannot write register \"CTRL\": value 0x100000000 does not fulfill write constraint.", "0x0"},
        {"ctrl", "", "0x12345678"},
        {"wide16", "Cannot write register \"WIDE16\": value 0x10000 does not fulfill write constraint.", "0x0"},
        // The project script's values reach the check whole; a negative int is its 32 bits.
        {"script-ctrl-wide", "Cannot write register \"CTRL\": value 0x100000000 does not fulfill write constraint.",
         "0x12345678"},
        {"script-ctrl-minus1", "", "0xFFFFFFFF"},
        {"script-lim-wide", "Cannot write register \"LIM\": value 0x100000005 does not fulfill write constraint.",
         "0x5"},
        {"script-lim-5", "", "0x5"},
        {"plugin", " | t8.js:", ""},
    };
    for (const Said& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lines = said(c.name);
        if (*c.holds) EXPECT_NE(lines.find(c.holds), std::string::npos) << lines;
        else EXPECT_EQ(lines.find("): "), std::string::npos) << "an error where the command did its work: " << lines;
        if (*c.read) EXPECT_EQ(said(std::string(c.name) + "-read"), c.read) << out;
    }
    EXPECT_EQ(said("plugin").find("T8.js"), std::string::npos) << said("plugin");
}

// Exec.Command reports what the server answered, as gdb's monitor prints it on a
// twin: kelvo-sim takes probe commands by "exec" and refuses that, QEMU's gdbstub
// (behind a proxy that gives the replies QEMU never gives) answers monitor commands.
// Before, every case logged "Executed Holvex command" and nothing of the server's
// output; the session starts send no probe setting to either server now.
TEST(PortRoads, ExecCommandSaysWhatTheServerAnswered) {
    for (const char* peer : {KELVO_PYTHON, KELVO_PEER_GDB, KELVO_PEER_QEMU_ARM, KELVO_DEMOFIRM_ELF})
        KELVO_REQUIRE_PEER(peer);
    TempDir dir;
    const ToolResult run = RunTool({KELVO_PYTHON, KELVO_EXEC_COMMAND_CLIENT, KELVO_BINARY, KELVO_SIM_PATH,
                                    KELVO_PEER_QEMU_ARM, KELVO_PEER_GDB, KELVO_DEMOFIRM_ELF, dir.path().string()});
    const std::string out = run.out + run.err;
    std::map<std::string, std::pair<std::string, std::string>> said;  // case -> (Kelvo's lines, gdb's)
    for (const std::string& line : SplitLines(out)) {
        const size_t a = line.find('\t'), b = line.rfind('\t');
        if (a != std::string::npos && b > a) said[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    }
    struct Answer {
        const char* name;
        const char* holds;  // what the server's answer makes of it
    };
    const Answer cases[] = {
        {"sim:reset", "\"reset\": Target does not support this command."},
        {"sim:MemU32 0x20000000", "Target does not support this command."},
        {"qemu:info version", "Executed Holvex command \"info version\""},      // output, then OK
        {"qemu:no-such-command", "no-such-command' | Executed"},                // QEMU's word, then OK
        {"qemu:kelvo empty", "\"kelvo empty\": Target does not support this command."},
        {"qemu:kelvo error", "\"kelvo error\": Protocol error with Rcmd"},
        {"qemu:kelvo not hex", "\"kelvo not hex\": Invalid hex digit 104"},
        {"qemu:kelvo text", "Done | Executed Holvex command \"kelvo text\""},  // the reply's own text
        {"qemu:kelvo output", "One | Two | Executed Holvex command"},
        {"qemu:kelvo ok", "Executed Holvex command \"kelvo ok\""},
    };
    for (const Answer& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(said.count(c.name)) << out;
        EXPECT_EQ(said[c.name].first, said[c.name].second);
        EXPECT_NE(said[c.name].first.find(c.holds), std::string::npos) << said[c.name].first;
    }
    EXPECT_EQ(Values(out)["startup-probe-lines"], "") << out;
}

}  // namespace
}  // namespace kelvo::test
