// kelvo-sim as a GDB server against real peers: gdb-multiarch batch sessions on
// a cross-built Cortex-M4 program, the same stepping session against QEMU's
// gdbstub (mps2-an386) with the registers compared stop by stop, and a raw
// socket client for what gdb never sends (connection limit, single run, the
// terminal channel, GDBInit scripts, loopback listening, packets whose numbers
// and lengths lie).

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gdb_client.h"
#include "kelvo_sim_process.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

const std::string kElf = KELVO_GDB_M4_ELF;
constexpr const char* kChip = "K66P144M180SF5RMV2";
constexpr int kSteps = 12;  // the arithmetic run of the program, up to after_math

/// kelvo-sim on the test chip, with the program file when asked.
class KelvoSim : public KelvoSimProcess {
public:
    explicit KelvoSim(std::vector<std::string> extra = {}, bool withElf = false)
        : KelvoSimProcess(kChip, WithElf(std::move(extra), withElf)) {}

private:
    static std::vector<std::string> WithElf(std::vector<std::string> arguments, bool withElf) {
        if (withElf) arguments.push_back(kElf);
        return arguments;
    }
};

/// One gdb batch session; returns everything gdb printed.
std::string Gdb(const std::string& target, const std::vector<std::string>& commands) {
    std::vector<std::string> argv = {"timeout", "-k", "5", "90", KELVO_PEER_GDB, "-batch", "-nx",
                                     "-ex", "set confirm off", "-ex", "file " + kElf, "-ex", target};
    for (const std::string& c : commands) {
        argv.push_back("-ex");
        argv.push_back(c);
    }
    const ToolResult r = RunTool(argv);
    return r.out + r.err;
}

/// The register values of one "info registers" block: name -> value.
std::map<std::string, uint32_t> ParseRegisters(const std::string& text) {
    std::map<std::string, uint32_t> values;
    static const std::regex line(R"(^(\w+)\s+0x([0-9a-f]+)\s)");
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (std::regex_search(l, m, line)) values[m[1]] = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
    }
    return values;
}

/// QEMU's Cortex-M4F board halted on the test program, its gdbstub on a free port.
struct QemuAn386 {
    TempDir dir;
    const std::string port = std::to_string(FreeTcpPort());
    const std::string target = "target remote 127.0.0.1:" + port;
    BackgroundProcess process{{KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-S", "-gdb", "tcp:127.0.0.1:" + port, "-kernel",
                               kElf, "-nographic"},
                              dir.path()};
};

/// Splits a session's output at the "<<stop>>" markers.
std::vector<std::string> Stops(const std::string& output) {
    std::vector<std::string> parts;
    size_t at = output.find("<<stop>>");
    while (at != std::string::npos) {
        const size_t next = output.find("<<stop>>", at + 8);
        parts.push_back(output.substr(at + 8, next == std::string::npos ? std::string::npos : next - at - 8));
        at = next;
    }
    return parts;
}

/// The stepping session behind `commands`: at every stop the registers,
/// the backtrace and the instruction at the PC.
std::vector<std::string> SteppingSession(std::vector<std::string> commands) {
    for (int i = 0; i < kSteps; ++i) {
        commands.push_back("stepi");
        commands.push_back("echo <<stop>>\\n");
        commands.push_back("info registers r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11 r12 sp pc xpsr");
        commands.push_back("bt");
        commands.push_back("x/i $pc");
    }
    return commands;
}

/// The frame lines of a stop: the innermost frame ("#0 ...") and the instruction
/// ("=> ..."). The callers are left out: gdb finds them through lr, masked below.
std::vector<std::string> FrameLines(const std::string& stop) {
    std::vector<std::string> lines;
    std::istringstream in(stop);
    std::string l;
    while (std::getline(in, l)) {
        if (l.rfind("#0 ", 0) == 0 || l.rfind("=> ", 0) == 0) lines.push_back(l);
    }
    return lines;
}

/// The instruction addresses of Reset_Handler as objdump lists them.
std::vector<uint32_t> InstructionAddresses() {
    const ToolResult r = RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", kElf});
    std::vector<uint32_t> addresses;
    static const std::regex line(R"(^\s+([0-9a-f]+):\s+[0-9a-f]{4})");
    std::istringstream in(r.out);
    std::string l;
    bool inCode = false;
    while (std::getline(in, l)) {
        if (l.find("<Reset_Handler>:") != std::string::npos) inCode = true;
        std::smatch m;
        if (inCode && std::regex_search(l, m, line)) {
            addresses.push_back(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
        }
    }
    return addresses;
}

class GdbServerPeer : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_GDB_M4_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    }
};

TEST_F(GdbServerPeer, SessionOfLoadStepBreakMonitorAndExit) {
    for (const auto& [status, expected] : std::vector<std::pair<std::string, std::string>>{
             {"0x20026", "[Inferior 1 (Remote target) exited normally]"},
             {"3", "[Inferior 1 (Remote target) exited with code 03]"}}) {
        KelvoSim sim({"--single-run"});
        ASSERT_TRUE(sim.Ready()) << sim.process->err();
        const std::string out = Gdb("target extended-remote 127.0.0.1:" + std::to_string(sim.port),
                                    {"load", "monitor reset", "maint flush register-cache", "echo <<stop>>\\n",
                                     "info registers pc sp", "x/4xw 0", "stepi", "echo <<stop>>\\n",
                                     "info registers pc r0", "stepi", "echo <<stop>>\\n", "info registers pc r1",
                                     "break after_math", "continue", "echo <<stop>>\\n",
                                     "info registers r0 r3 r5 r9 pc", "monitor halt", "monitor MemU32 0x20000000 = 0x12345678",
                                     "x/xw 0x20000000", "monitor reg r10 = 0x55", "maint flush register-cache",
                                     "echo <<stop>>\\n", "info registers r10", "monitor semihosting enable",
                                     "monitor semihosting IOClient 2", "set $r8 = " + status, "delete",
                                     "continue"});
        const std::vector<std::string> stops = Stops(out);
        ASSERT_EQ(stops.size(), 5u) << out;
        const std::vector<uint32_t> addresses = InstructionAddresses();
        ASSERT_GE(addresses.size(), 3u);
        auto reset = ParseRegisters(stops[0]);
        EXPECT_EQ(reset["pc"], addresses[0]) << out;
        EXPECT_EQ(reset["sp"], 0x20004000u);
        EXPECT_NE(stops[0].find("0x0:\t0x20004000\t0x00000009"), std::string::npos) << stops[0];
        // Each stepi moves the PC to the next instruction objdump lists.
        EXPECT_EQ(ParseRegisters(stops[1])["pc"], addresses[1]);
        EXPECT_EQ(ParseRegisters(stops[1])["r0"], 1u);
        EXPECT_EQ(ParseRegisters(stops[2])["pc"], addresses[2]);
        EXPECT_EQ(ParseRegisters(stops[2])["r1"], 2u);
        EXPECT_NE(out.find("Breakpoint 1, after_math ()"), std::string::npos) << out;
        auto atBreak = ParseRegisters(stops[3]);
        EXPECT_EQ(atBreak["r0"], 0xce06cd89u);
        EXPECT_EQ(atBreak["r3"], 0x56781234u);
        EXPECT_EQ(atBreak["r5"], 0x863f262eu);
        EXPECT_EQ(atBreak["r9"], 0x67812f40u);
        // The halt line gives the PC in the 8 digits of the 32-bit core.
        char halted[64];
        std::snprintf(halted, sizeof halted, "...Target halted (PC = 0x%08X)", atBreak["pc"]);
        EXPECT_NE(sim.process->out().find(halted), std::string::npos) << sim.process->out();
        // gdb prints monitor replies on its error stream: look in the whole output.
        EXPECT_NE(out.find("Writing 0x12345678 @ address 0x20000000"), std::string::npos) << out;
        EXPECT_NE(stops[3].find("0x20000000:\t0x12345678"), std::string::npos) << stops[3];
        EXPECT_EQ(ParseRegisters(stops[4])["r10"], 0x55u);
        EXPECT_NE(out.find("Semi-hosting enabled (Handle on breakpoint instruction hit)"), std::string::npos);
        EXPECT_NE(stops[4].find("Hello from the target"), std::string::npos) << stops[4];
        EXPECT_NE(stops[4].find(expected), std::string::npos) << stops[4];
        // The single-run server ends when gdb leaves.
        EXPECT_TRUE(sim.EndsWithin(10000));
        EXPECT_NE(sim.process->out().find("Shutting down..."), std::string::npos);
    }
}

// The same stepping session against QEMU's gdbstub gives the same registers,
// backtrace and instruction at every stop. Masked: lr (the cores' reset values
// differ: QEMU presets 0xFFFFFFFF, kelvo-sim 0; the program never writes it) and
// the floating-point registers (not touched by the program). gdb takes the OS ABI
// "none" from kelvo-sim's target description (the program file names none, and
// gdb would otherwise take its host's, GNU/Linux); QEMU names none, so gdb is told
// the same for it.
TEST_F(GdbServerPeer, SteppingMatchesQemu) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KelvoSim sim({"--single-run"}, true);
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    const std::string ours =
        Gdb("target remote 127.0.0.1:" + std::to_string(sim.port), SteppingSession({"show osabi"}));
    EXPECT_NE(ours.find("The current OS ABI is \"auto\" (currently \"none\")."), std::string::npos) << ours;

    QemuAn386 qemu;
    ASSERT_TRUE(qemu.process.started()) << qemu.process.err();
    const std::string theirs = Gdb(qemu.target, SteppingSession({"set osabi none"}));

    const std::vector<std::string> a = Stops(ours), b = Stops(theirs);
    ASSERT_EQ(a.size(), static_cast<size_t>(kSteps)) << ours;
    ASSERT_EQ(b.size(), static_cast<size_t>(kSteps)) << theirs;
    for (int i = 0; i < kSteps; ++i) {
        const auto x = ParseRegisters(a[i]), y = ParseRegisters(b[i]);
        ASSERT_EQ(x.size(), 16u) << a[i];
        EXPECT_EQ(x, y) << "stop " << i + 1 << "\nkelvo-sim:\n" << a[i] << "\nQEMU:\n" << b[i];
        const std::vector<std::string> frames = FrameLines(a[i]);
        ASSERT_EQ(frames.size(), 2u) << a[i];
        EXPECT_EQ(frames, FrameLines(b[i])) << "stop " << i + 1 << "\nkelvo-sim:\n" << a[i] << "\nQEMU:\n" << b[i];
    }
}

/// The floating-point registers gdb lists ("info all-registers": d, s, q and fpscr).
std::vector<std::string> FloatRegisterNames(const std::string& text) {
    std::vector<std::string> names;
    static const std::regex line(R"(^((d|s|q)\d+|fpscr)\s)");
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (std::regex_search(l, m, line)) names.push_back(m[1]);
    }
    return names;
}

// The Cortex-M4F's FPv4-SP-D16 as gdb sees it on QEMU (mps2-an386): D0-D15 and
// no Q registers; FPSCR keeps what is written to it, FZ, AHP and IDC included.
TEST_F(GdbServerPeer, FloatingPointRegistersAndFpscrAsOnQemu) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    std::vector<std::string> session = {"info all-registers"};
    // N and Z together are left out: no comparison result has both.
    for (const char* v : {"0x01000000", "0x04000000", "0x00000080", "0xb7c0009f", "0x00c00000", "0"}) {
        session.push_back(std::string("set $fpscr = ") + v);
        session.push_back("p/x $fpscr");
    }
    KelvoSim sim({"--single-run"}, true);
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    const std::string ours = Gdb("target remote 127.0.0.1:" + std::to_string(sim.port), session);
    QemuAn386 qemu;
    ASSERT_TRUE(qemu.process.started()) << qemu.process.err();
    const std::string theirs = Gdb(qemu.target, session);
    // gdb makes QEMU's s registers from the d registers and lists them last.
    std::vector<std::string> names = FloatRegisterNames(theirs), ourNames = FloatRegisterNames(ours);
    ASSERT_EQ(names.size(), 16u + 32u + 1u) << theirs;
    std::sort(names.begin(), names.end());
    std::sort(ourNames.begin(), ourNames.end());
    EXPECT_EQ(ourNames, names) << ours;
    const auto printed = [](const std::string& text) {
        std::vector<std::string> values;
        static const std::regex value(R"(\$\d+ = (0x[0-9a-f]+))");
        for (std::sregex_iterator i(text.begin(), text.end(), value), end; i != end; ++i) values.push_back((*i)[1]);
        return values;
    };
    ASSERT_EQ(printed(theirs).size(), 6u) << theirs;
    EXPECT_EQ(printed(ours), printed(theirs)) << ours;
}

// FPSCR of the A- and R-profile cores from their reset as on QEMU's virt
// Cortex-A15 (QEMU has no board with a Cortex-R and its unit): 0 before the
// first instruction, after it and after a reset, while CPSR keeps its Z.
TEST_F(GdbServerPeer, FpscrFromResetOfTheAAndRCoresAsOnQemu) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_GDB_A15_ELF);
    const std::string elf = KELVO_GDB_A15_ELF;
    const auto session = [&elf](const std::string& target, bool withReset) {
        std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx",
                                         "-ex", "file " + elf, "-ex", target,
                                         "-ex", "p/x $fpscr", "-ex", "p/x $cpsr", "-ex", "stepi", "-ex", "p/x $fpscr"};
        if (withReset) argv.insert(argv.end(), {"-ex", "monitor reset", "-ex", "p/x $fpscr"});
        const ToolResult r = RunTool(argv);
        std::vector<std::string> values;
        static const std::regex value(R"(\$\d+ = (0x[0-9a-f]+))");
        for (std::sregex_iterator i(r.out.begin(), r.out.end(), value), end; i != end; ++i) values.push_back((*i)[1]);
        return std::make_pair(values, r.out + r.err);
    };
    std::vector<std::string> reference;
    {
        TempDir dir;
        const std::string port = std::to_string(FreeTcpPort());
        BackgroundProcess qemu({KELVO_PEER_QEMU_ARM, "-M", "virt", "-cpu", "cortex-a15", "-nic", "none", "-S", "-gdb",
                                "tcp:127.0.0.1:" + port, "-kernel", elf, "-nographic"},
                               dir.path());
        ASSERT_TRUE(qemu.started()) << qemu.err();
        const auto [values, out] = session("target remote 127.0.0.1:" + port, false);
        ASSERT_EQ(values.size(), 3u) << out;
        reference = values;
    }
    for (const char* core : {"a15", "r4f", "r5", "r7", "r8"}) {
        SCOPED_TRACE(core);
        TempDir dir;
        const uint16_t port = FreeTcpPort();
        BackgroundProcess sim({KELVO_SIM_PATH, std::string("+arm-cortex-") + core, "--mem", "RWX,40000000,1000000",
                               "--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort()),
                               "--single-run", elf},
                              dir.path());
        ASSERT_TRUE(sim.WaitForOutput("Waiting for GDB connection...", 60)) << sim.err();
        const auto [values, out] = session("target remote 127.0.0.1:" + std::to_string(port), true);
        ASSERT_EQ(values.size(), 4u) << out << sim.out();
        EXPECT_EQ(std::vector<std::string>(values.begin(), values.begin() + 3), reference) << out;
        EXPECT_EQ(values[3], reference[0]) << "after monitor reset\n" << out;
    }
}

// gdb's load writes the program, then its entry into the PC; a reset then leads
// back there on every core: the Cortex-M from its vector table, RISC-V and the
// A profile (no vector table of the program's) to the start of the program the
// client loaded, as with the program on kelvo-sim's command line.
TEST_F(GdbServerPeer, MonitorResetLeadsWhereGdbsLoadStartsTheProgram) {
    struct Case {
        const char* name;
        const char* elf;
        std::vector<std::string> core;
    };
    const Case cases[] = {
        {"Cortex-M4", KELVO_GDB_M4_ELF, {"--chip", kChip}},
        {"Cortex-A15", KELVO_GDB_A15_ELF, {"+arm-cortex-a15", "--mem", "RWX,40000000,1000000"}},
        {"RV32", KELVO_GDB_RV32_ELF, {"+RV32", "+m", "+a", "+c", "--mem", "RWX,80000000,100000"}},
        {"RV64", KELVO_GDB_RV64_ELF, {"+RV64", "+m", "+a", "+c", "--mem", "RWX,80000000,100000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KELVO_REQUIRE_PEER(c.elf);
        TempDir dir;
        const uint16_t port = FreeTcpPort();
        std::vector<std::string> simArgv = {KELVO_SIM_PATH};
        simArgv.insert(simArgv.end(), c.core.begin(), c.core.end());
        simArgv.insert(simArgv.end(), {"--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort()),
                                       "--single-run"});
        BackgroundProcess sim(simArgv, dir.path());
        ASSERT_TRUE(sim.WaitForOutput("Waiting for GDB connection...", 60)) << sim.err();
        const ToolResult r = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                      std::string("file ") + c.elf, "-ex",
                                      "target remote 127.0.0.1:" + std::to_string(port), "-ex", "load", "-ex",
                                      "p/x $pc", "-ex", "stepi", "-ex", "stepi", "-ex", "p/x $pc", "-ex",
                                      "monitor reset", "-ex", "maint flush register-cache", "-ex", "p/x $pc"});
        std::vector<std::string> pcs;
        static const std::regex value(R"(\$\d+ = (0x[0-9a-f]+))");
        for (std::sregex_iterator i(r.out.begin(), r.out.end(), value), end; i != end; ++i) pcs.push_back((*i)[1]);
        ASSERT_EQ(pcs.size(), 3u) << r.out << r.err;
        EXPECT_NE(pcs[1], pcs[0]) << "the steps moved the PC\n" << r.out;
        EXPECT_EQ(pcs[2], pcs[0]) << "the PC after monitor reset\n" << r.out << r.err;
    }
}

// A whole C program (break main, next, finish, bt, watch on a global, exit(3)),
// first standalone, then under gdb.
TEST_F(GdbServerPeer, CSessionWithBreakNextFinishBacktraceAndWatch) {
    KELVO_REQUIRE_PEER(KELVO_GDB_C_M4_ELF);
    const ToolResult standalone =
        RunTool({KELVO_SIM_PATH, "--standalone", "--chip", kChip, KELVO_GDB_C_M4_ELF});
    ASSERT_EQ(standalone.exitCode, 3) << standalone.err;
    KelvoSim sim({"--single-run"});
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    std::vector<std::string> argv = {"timeout", "-k", "5", "90", KELVO_PEER_GDB, "-batch", "-nx",
                                     "-ex", "set confirm off", "-ex", std::string("file ") + KELVO_GDB_C_M4_ELF,
                                     "-ex", "target extended-remote 127.0.0.1:" + std::to_string(sim.port),
                                     "-ex", "load", "-ex", "monitor reset", "-ex", "maint flush register-cache",
                                     "-ex", "monitor semihosting enable", "-ex", "monitor semihosting IOClient 2",
                                     "-ex", "break main", "-ex", "continue", "-ex", "next", "-ex", "break Square",
                                     "-ex", "continue", "-ex", "bt", "-ex", "finish", "-ex", "delete 2",
                                     "-ex", "set can-use-hw-watchpoints 0", "-ex", "watch g_counter",
                                     "-ex", "continue", "-ex", "delete", "-ex", "continue"};
    const ToolResult r = RunTool(argv);
    const std::string out = r.out + r.err;
    EXPECT_NE(out.find("Breakpoint 1, main ()"), std::string::npos) << out;
    EXPECT_NE(out.find("Breakpoint 2, Square"), std::string::npos) << out;
    EXPECT_NE(out.find("#1  0x"), std::string::npos) << out;  // bt shows the caller
    // gdb -batch runs -ex commands as not from a terminal: finish prints no "Run till exit".
    EXPECT_NE(out.find("Value returned is $1 = 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Old value = "), std::string::npos) << out;
    EXPECT_NE(out.find("Counting"), std::string::npos) << out;  // semihosting output
    EXPECT_NE(out.find("[Inferior 1 (Remote target) exited with code 03]"), std::string::npos) << out;
}

// Raw clients: five are served at once; a sixth waits in the listen queue and
// is served once one of the five has gone; the single-run server ends after the
// last client.
TEST_F(GdbServerPeer, FiveClientsAtOnceTheSixthWaits) {
    KelvoSim sim({"--single-run"});
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    std::vector<std::unique_ptr<GdbClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<GdbClient>());
        ASSERT_TRUE(clients.back()->Connect(sim.port));
        EXPECT_EQ(clients.back()->Ask("qfThreadInfo"), "m0000dead") << "client " << i;
    }
    GdbClient sixth;
    ASSERT_TRUE(sixth.Connect(sim.port));  // the kernel completes the handshake
    EXPECT_EQ(sixth.Ask("qfThreadInfo", 1000), "<send failed>");  // no '+': nobody reads it
    clients[0]->Close();
    EXPECT_EQ(sixth.Reply(5000), "m0000dead");  // its packet is served now
    EXPECT_EQ(sixth.Ask("T0"), "OK");
    for (auto& c : clients) c->Close();
    EXPECT_FALSE(sim.EndsWithin(300));  // one client is left
    sixth.Close();
    EXPECT_TRUE(sim.EndsWithin(10000));
}

// Things gdb never sends, against the program: the terminal greeting and
// semihosting output on the terminal, a GDBInit script, the loopback listener.
// Every number a monitor command takes is checked against its field, never
// wrapped into it: on the Cortex-M4 addresses, register values, memory values,
// masks, indices and counts are 32 bits ("Value does not fit in 32 bits"); on
// RV64 addresses, registers and CSR values are 64 bits. Each row's command, the
// reply it gives, and what gdb then reads where the wrapped number would have
// landed (it must still hold what it held).
struct MonitorNumberRow {
    std::string command;  ///< after "monitor "
    std::string reply;    ///< a piece of the reply
    std::string peer;     ///< what gdb reads after it
    std::string shows;    ///< a piece of what gdb must show
};

std::string MonitorRowsSession(const std::string& target, const std::string& elf, const std::vector<std::string>& setUp,
                               const std::vector<MonitorNumberRow>& rows) {
    // gdb prints monitor replies on its error stream and echoes on its output: one
    // stream keeps them in order.
    std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" 2>&1", "sh", "timeout", "-k", "5", "90", KELVO_PEER_GDB,
                                     "-batch", "-nx", "-ex", "set confirm off", "-ex", "file " + elf, "-ex", target};
    auto add = [&](const std::string& c) { argv.insert(argv.end(), {"-ex", c}); };
    for (const std::string& c : setUp) add(c);
    for (size_t i = 0; i < rows.size(); ++i) {
        add("echo <<row " + std::to_string(i) + ">>\\n");
        add("monitor " + rows[i].command);
        // The monitor wrote behind gdb's back.
        add("maint flush register-cache");
        add(rows[i].peer);
    }
    add("echo <<end>>\\n");
    const ToolResult r = RunTool(argv);
    return r.out + r.err;
}

void CheckMonitorRows(const std::string& out, const std::vector<MonitorNumberRow>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string begin = "<<row " + std::to_string(i) + ">>";
        const std::string end = i + 1 < rows.size() ? "<<row " + std::to_string(i + 1) + ">>" : "<<end>>";
        const size_t from = out.find(begin), to = out.find(end);
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << out;
        const std::string part = out.substr(from, to - from);
        EXPECT_NE(part.find(rows[i].reply), std::string::npos) << "monitor " << rows[i].command << "\n" << part;
        EXPECT_NE(part.find(rows[i].shows), std::string::npos)
            << "monitor " << rows[i].command << ", then " << rows[i].peer << "\n" << part;
    }
}

TEST_F(GdbServerPeer, MonitorNumbersBeyondTheirFieldAreRefusedNotWrapped) {
    KelvoSim sim({}, true);
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    const std::string no32 = "Value does not fit in 32 bits (at most 0xFFFFFFFF)";
    const std::vector<MonitorNumberRow> rows = {
        {"reg r0 = 0x100000005", no32, "info registers r0", "0x11"},
        {"reg r0 = 4294967301", no32, "info registers r0", "0x11"},
        {"reg r0 = 0x10000000000000005", no32, "info registers r0", "0x11"},
        {"reg r0 = (0x120000000", no32, "info registers r0", "0x11"},
        {"reg r0 = -1", "Writing register (r0 = 0xFFFFFFFF)", "info registers r0", "0xffffffff"},
        {"reg r0 = -0x80000001", no32, "info registers r0", "0xffffffff"},
        {"MemU32 0x120000000 = 5", no32, "x/xw 0x20000000", "0x0000abcd"},
        {"MemU32 0x20000000 = 0x100000005", no32, "x/xw 0x20000000", "0x0000abcd"},
        {"MemU16 0x120000000 = 5", no32, "x/xw 0x20000000", "0x0000abcd"},
        {"MemU8 0x120000000 = 5", no32, "x/xw 0x20000000", "0x0000abcd"},
        {"MemU32 0x120000000", no32, "x/xw 0x20000000", "0x0000abcd"},
        {"loadbin " + kElf + " 0x120000000", no32, "x/xw 0x20000000", "0x0000abcd"},
        {"setbp 0x100000000", no32, "info registers pc", "<Reset_Handler>"},
        {"setbp 0x20000000 0x100000001", no32, "info registers pc", "<Reset_Handler>"},
        {"clrbp 0x100000001", no32, "info registers pc", "<Reset_Handler>"},
        {"step 0x100000001", "", "info registers pc", "<Reset_Handler>"},
        {"waithalt 0x100000001", no32, "info registers pc", "<Reset_Handler>"},
        {"sleep 0x100000001", no32, "info registers pc", "<Reset_Handler>"},
        {"WriteCSR 0x100000300,1", no32, "info registers pc", "<Reset_Handler>"},
        {"ReadCSR 0x100000300", no32, "info registers pc", "<Reset_Handler>"},
        {"semihosting ThumbSWI 0x1000000AB", no32, "info registers pc", "<Reset_Handler>"},
        {"semihosting ARMSWI 0x1000000AB", no32, "info registers pc", "<Reset_Handler>"},
        {"semihosting BreakOnError 0x100000000", no32, "info registers pc", "<Reset_Handler>"},
        {"semihosting IOClient 0x100000001", no32, "info registers pc", "<Reset_Handler>"},
        {"semihosting enable 0x100000008", no32, "info registers pc", "<Reset_Handler>"},
    };
    const std::string out = MonitorRowsSession(
        "target remote 127.0.0.1:" + std::to_string(sim.port), kElf,
        {"load", "monitor reset", "monitor reg r0 = 0x11", "monitor MemU32 0x20000000 = 0xABCD"}, rows);
    CheckMonitorRows(out, rows);
    // The breakpoint a wrapped address would set is at after_math: the run must
    // go past it to the semihosting BKPT behind (semihosting off: it stops there).
    const std::string run = Gdb("target remote 127.0.0.1:" + std::to_string(sim.port),
                                {"monitor reset", "eval \"monitor setbp 0x1%08x\", (unsigned)&after_math",
                                 "continue", "echo <<stop>>\\n", "info registers pc", "print/x &after_math"});
    EXPECT_NE(run.find(no32), std::string::npos) << run;
    const std::vector<std::string> stops = Stops(run);
    ASSERT_EQ(stops.size(), 1u) << run;
    const auto at = ParseRegisters(stops[0]);
    std::smatch m;
    static const std::regex symbol(R"(\$\d+ = 0x([0-9a-f]+))");
    ASSERT_TRUE(std::regex_search(stops[0], m, symbol)) << stops[0];
    EXPECT_NE(at.at("pc"), static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)))
        << "the run stopped at the breakpoint a wrapped address would have set\n" << run;
}

TEST_F(GdbServerPeer, MonitorNumbersOfTheRv64CoreAreSixtyFourBits) {
    KELVO_REQUIRE_PEER(KELVO_RV64_ELF);
    KelvoSimProcess sim("", {"+RV64", "--mem", "RWX,80000000,100000", "--mem", "RW,180000000,10000", KELVO_RV64_ELF});
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    const std::string no64 = "Value does not fit in 64 bits (at most 0xFFFFFFFFFFFFFFFF)";
    const std::vector<MonitorNumberRow> rows = {
        {"reg a0 = 0x100000005", "Writing register (a0 = 0x0000000100000005)", "info registers a0", "0x100000005"},
        {"reg a0 = 0x10000000000000005", no64, "info registers a0", "0x100000005"},
        {"MemU32 0x180000000 = 0x12345678", "Writing 0x12345678 @ address 0x0000000180000000", "x/xw 0x180000000",
         "0x12345678"},
        {"MemU32 0x80000000", "Reading from address 0x80000000", "x/xw 0x180000000", "0x12345678"},
        {"MemU8 0x10000000180000000 = 1", no64, "x/xw 0x180000000", "0x12345678"},
        {"reg a1 = (0x180000000", "Writing register (a1 = 0x0000000012345678)", "info registers a1", "0x12345678"},
        // gdb shows no CSRs of kelvo-sim's: the server reads mepc back.
        {"WriteCSR 0x341,0x100000008", "O.K.", "monitor ReadCSR 0x341", "O.K.:0x0000000100000008"},
        {"WriteCSR 0x341,0x10000000000000008", no64, "monitor ReadCSR 0x341", "O.K.:0x0000000100000008"},
        {"setbp 0x10000000080000000", no64, "info breakpoints", "No breakpoints"},
    };
    const std::string out = MonitorRowsSession("target remote 127.0.0.1:" + std::to_string(sim.port), KELVO_RV64_ELF,
                                               {"monitor MemU32 0x180000000 = 0"}, rows);
    CheckMonitorRows(out, rows);
}

TEST_F(GdbServerPeer, TerminalChannelScriptAndLoopbackListener) {
    TempDir dir;
    WriteFile(dir / "init.gdb",
              "; set up by the script\n"
              "MemU32 0x20000000 = 0xCAFE  // written for every client\n"
              "/* a block\n comment */ semihosting enable\n");
    KelvoSim sim({"--xc", (dir / "init.gdb").string(), "--verbose"});
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    EXPECT_NE(sim.process->out().find("Accept remote connection:           localhost only"), std::string::npos);

    GdbClient terminal;
    ASSERT_TRUE(terminal.ConnectWithin(sim.telnetPort, 5000));
    const std::string greeting = "Tolvan Kelvo-Sim Debug Server V2.10.4 - Terminal output channel\r\n";
    EXPECT_EQ(terminal.ReadRaw(greeting.size()), greeting);

    GdbClient gdb;
    ASSERT_TRUE(gdb.Connect(sim.port));
    EXPECT_EQ(gdb.Ask("m20000000,4"), "feca0000");  // the script ran before the first packet
    // Load the program through the protocol and let it print on the terminal.
    const ToolResult bin = RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", kElf, (dir / "m4.bin").string()});
    ASSERT_EQ(bin.exitCode, 0) << bin.err;
    const std::string image = ReadFile(dir / "m4.bin");
    std::string hex;
    for (unsigned char ch : image) {
        static const char d[] = "0123456789abcdef";
        hex += d[ch >> 4];
        hex += d[ch & 15];
    }
    char header[32];
    std::snprintf(header, sizeof header, "M0,%zx:", image.size());
    EXPECT_EQ(gdb.Ask(header + hex), "OK");
    EXPECT_EQ(gdb.Ask("qRcmd," + ToHex("reset")), ToHex("Resetting target") + "0D0A");
    EXPECT_EQ(gdb.Ask("P8=03000000"), "OK");
    EXPECT_EQ(gdb.Ask("c", 30000), "W03");  // the first run decodes the program
    EXPECT_EQ(terminal.ReadRaw(std::string("Hello from the target\r\n").size()), "Hello from the target\r\n");
    EXPECT_EQ(gdb.Ask("?"), "S03");

    // The IPv6 loopback listener serves a client too.
    {
        const int fd = socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(sim.port);
        a.sin6_addr = in6addr_loopback;
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            GdbClient v6(fd);
            EXPECT_EQ(v6.Ask("qfThreadInfo"), "m0000dead");
            EXPECT_NE(sim.process->out().find("Connected to 0000:0000:0000:0000:0000:0000:0000:0001"), std::string::npos);
        } else if (fd >= 0) {
            close(fd);
        }
    }

    // The listener is bound to the loopback address: another address of this
    // host is refused.
    ifaddrs* list = nullptr;
    std::string other;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
            const auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
            if ((ntohl(a->sin_addr.s_addr) >> 24) == 127) continue;
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            other = text;
            break;
        }
        freeifaddrs(list);
    }
    if (!other.empty()) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(sim.port);
        inet_pton(AF_INET, other.c_str(), &a.sin_addr);
        EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "reached at " << other;
        close(fd);
    }
}

// Numbers and lengths in packets that lie: a number wider than its field, a
// length that disagrees with the data, a length too short for any data. Each is
// answered at once, within a bound, by an error or by what fits; none is wrapped
// into a value, and none leaves the server waiting for bytes that never come.
struct LyingPacketRow {
    std::string packet;
    std::string reply;
};

/// The rows on one connection in order; every reply within `boundMs`.
void CheckLyingRows(GdbClient& c, const std::vector<LyingPacketRow>& rows, int boundMs) {
    const auto shown = [](const std::string& text) {
        return (text.size() > 40 ? text.substr(0, 40) + "..." : text) + " (" + std::to_string(text.size()) + " bytes)";
    };
    for (const LyingPacketRow& row : rows) {
        const std::string reply = c.Ask(row.packet, boundMs);
        if (reply != row.reply)
            ADD_FAILURE() << shown(row.packet) << " -> " << shown(reply) << ", expected " << shown(row.reply);
    }
}

TEST_F(GdbServerPeer, PacketNumbersAndLengthsThatLieAreRefusedAtOnce) {
    KelvoSim sim;
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    constexpr int kBoundMs = 2000;
    const std::string xfer = "qXfer:features:read:target.xml:";
    const std::string twenty = "12345678901234567890";
    GdbClient c;
    ASSERT_TRUE(c.Connect(sim.port));
    const std::string whole = c.Ask(xfer + "0,ffff", kBoundMs);
    ASSERT_GT(whole.size(), 4096u);
    ASSERT_EQ(whole[0], 'l');
    const std::string document = whole.substr(1);

    const std::vector<LyingPacketRow> rows = {
        // The target description: a short length gives that many bytes (as QEMU, below),
        // never the empty reply ("not supported") nor an 'm' without data; longer ones
        // keep 17 bytes of room; 0 and wide numbers are refused.
        {xfer + "0,10", "m" + document.substr(0, 16)},
        {xfer + "0,11", "m" + document.substr(0, 17)},
        {xfer + "0,12", "m" + document.substr(0, 17)},
        {xfer + "0,23", "m" + document.substr(0, 18)},
        {xfer + "1,1", "m?"},
        {xfer + "0,0", "E01"},
        {xfer + "0," + twenty, "E01"},
        {xfer + "0,100000010", "E01"},
        {xfer + "10000000000000000,fff", "E01"},
        {xfer + "0,fff", "m" + document.substr(0, 0xfff - 17)},
        // X: the data must be the length the header gives.
        {"M20000000,4:11223344", "OK"},
        {"X20000000,2:" + std::string(64, 'a'), "E01"},
        {"X20000000,0:abcde", "E01"},
        {"X20000000,4:ab", "E01"},
        {"m20000000,4", "11223344"},
        {"X20000000,2:ab", "OK"},
        {"X20000000,0:", "OK"},
        {"m20000000,4", "61623344"},
        // Z and z: a kind the server does not know, numbers wider than their fields.
        {"Z1,100," + twenty, "E01"},
        {"Z1,100,5", "E01"},
        {"Z0,100,1", "E01"},
        {"Z0,100,0", "OK"},  // lldb 14 sends kind 0 on RISC-V
        {"z0,100,0", "OK"},
        {"Z0,10000000000000100,2", "E01"},
        {"Z100000000000000000,100,2", "E01"},
        {"z0,100,2", "E01"},  // nothing was set above
        {"Z0,100,00000000000000000002", "OK"},
        {"z0,100," + twenty, "E01"},
        {"z0,100,2", "OK"},
        // x and m: wide numbers are refused, never wrapped into a short read.
        {"x20000000,10000000000000004", "E01"},
        {"x10000000020000000,4", "E01"},
        {"m10000000020000000,4", "E01"},
        {"M20000000,100000002:abcd", "E01"},
        {"p10000000000000000", "E01"},
        // The transfer tests read eight digits: more are not a smaller count.
        {"qTolvanRdDummyData:0000000400000000", "ERROR:Invalid packet syntax"},
        {"qTolvanRdDummyData:00000004", "OK:00010203"},
        // Continue and step: an address or a signal wider than its field runs nothing.
        {"c10000000000000100", "E01"},
        {"s10000000000000100", "E01"},
        {"C05;10000000000000100", "E01"},
        {"C" + twenty, "E01"},
        {"S" + twenty + ";100", "E01"},
        {"vCont;s:-12", "E01"},  // a thread id that only begins as "-1" (all threads)
        {"vCont;s:1" + twenty, "E01"},
        {"?", "S05"},
        // The statistics request in a framed packet carries no binary words.
        {"qTolvanSTRACE:GetInstStats:" + twenty, "E01"},
        {"qTolvanSTRACE:GetInstStats:1", "E01"},
        {"qTolvanSTRACE:GetInstStats:", "E01"},
        {"T0", "OK"},
    };
    CheckLyingRows(c, rows, kBoundMs);

    // QEMU's gdbstub gives a short length as many bytes as it asks for, as kelvo-sim does.
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    QemuAn386 qemu;
    GdbClient peer;
    ASSERT_TRUE(peer.ConnectWithin(static_cast<uint16_t>(std::stoi(qemu.port)), 10000));
    for (const char* length : {"1", "2", "10", "11"}) {
        const std::string theirs = peer.Ask(xfer + "0," + length, kBoundMs);
        const std::string ours = c.Ask(xfer + "0," + length, kBoundMs);
        ASSERT_FALSE(theirs.empty()) << length;
        EXPECT_EQ(ours.substr(0, 1) + std::to_string(ours.size()), theirs.substr(0, 1) + std::to_string(theirs.size()))
            << "length " << length;
    }

    // A client that advances by the bytes it received reads the whole document
    // with the shortest length, one byte a chunk (without acknowledgements, which
    // would cost the socket's delayed acknowledgement every chunk).
    ASSERT_EQ(c.Ask("QStartNoAckMode", kBoundMs), "OK");
    c.SetNoAck(true);
    std::string assembled;
    for (size_t chunks = 0; chunks <= document.size() + 1; ++chunks) {
        char packet[96];
        std::snprintf(packet, sizeof packet, "%s%zx,1", xfer.c_str(), assembled.size());
        const std::string reply = c.Ask(packet, kBoundMs);
        ASSERT_TRUE(!reply.empty() && (reply[0] == 'm' || reply[0] == 'l')) << packet << " -> " << reply.substr(0, 40);
        if (reply[0] == 'm') ASSERT_EQ(reply.size(), 2u) << packet;
        assembled += reply.substr(1);
        if (reply[0] == 'l') break;
    }
    EXPECT_EQ(assembled, document);

    // The unframed statistics request is still served, a huge count at once too.
    for (const uint32_t count : {4u, 0xFFFFFFFFu}) {
        std::string request = "$qTolvanSTRACE:GetInstStats:";
        for (const uint32_t w : {0x0u, count, count == 4u ? 0u : 11u})
            for (int i = 0; i < 4; ++i) request += static_cast<char>(w >> (8 * i));
        ASSERT_TRUE(c.SendRaw(request));
        const std::string status = c.ReadRaw(4, kBoundMs);
        ASSERT_EQ(status.size(), 4u) << count;
        if (count == 4u) {
            EXPECT_EQ(status, std::string("\x04\x00\x00\x00", 4));
            EXPECT_EQ(c.ReadRaw(32, kBoundMs).size(), 32u);
        } else {
            EXPECT_EQ(status, std::string("\xfa\xfe\xff\xff", 4));
        }
    }
    EXPECT_EQ(c.Ask("T0", kBoundMs), "OK");
}

}  // namespace
}  // namespace kelvo::test
