// lldb as a second GDB-protocol client of kelvo-sim: one session under lldb and the same
// session under gdb-multiarch on a twin kelvo-sim give the same values (registers at a
// breakpoint, a register and memory written and read back, the PC after a step and a
// step out), and lldb's packet log shows no packet refused that lldb needs. A session that
// ends with `process kill` ends as it does on QEMU's gdbstub.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kelvo_sim_process.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

using Registers = std::map<std::string, uint64_t>;

/// "name = 0x..." (lldb) or "name  0x... ..." (gdb) lines of a text.
Registers ParseRegisters(const std::string& text) {
    Registers values;
    static const std::regex lldbLine(R"(^\s*(\w+) = 0x([0-9a-f]+))");
    static const std::regex gdbLine(R"(^(\w+)\s+0x([0-9a-f]+)\s)");
    static const std::regex gdbRaw(R"(^(\w+)\s.*\(raw 0x([0-9a-f]+)\))");  // floating-point registers
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, lldbLine) || std::regex_search(l, m, gdbLine) || std::regex_search(l, m, gdbRaw))
            values[m[1]] = std::stoull(m[2], nullptr, 16);
    }
    return values;
}

/// lldb's output split by the commands it echoes ("(lldb) command"): command -> output.
/// A command given twice keeps its outputs apart by a number behind it ("cmd#2").
std::map<std::string, std::string> ByCommand(const std::string& output) {
    std::map<std::string, std::string> parts;
    std::istringstream in(output);
    std::string current;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("(lldb) ", 0) == 0) {
            current = l.substr(7);
            for (int n = 2; parts.count(current); ++n) current = l.substr(7) + "#" + std::to_string(n);
            parts[current];
            continue;
        }
        if (!current.empty()) parts[current] += l + "\n";
    }
    return parts;
}

/// gdb's output split at "<<name>>" markers: name -> output.
std::map<std::string, std::string> ByMarker(const std::string& output) {
    std::map<std::string, std::string> parts;
    static const std::regex marker(R"(<<(\w+)>>)");
    std::string current;
    std::istringstream in(output);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, marker)) {
            current = m[1];
            continue;
        }
        if (!current.empty()) parts[current] += l + "\n";
    }
    return parts;
}

/// One lldb batch session on `port`, its packets logged to `log`.
std::string Lldb(const std::string& elf, uint16_t port, const std::string& log, const std::vector<std::string>& commands) {
    std::vector<std::string> argv = {"timeout", "-k", "5", "120", KELVO_PEER_LLDB, "-b", "--no-lldbinit", elf,
                                     "-o", "log enable -f " + log + " gdb-remote packets",
                                     "-o", "gdb-remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : commands) {
        argv.push_back("-o");
        argv.push_back(c);
    }
    const ToolResult r = RunTool(argv);
    return r.out + r.err;
}

std::string Gdb(const std::string& elf, uint16_t port, const std::vector<std::string>& commands) {
    std::vector<std::string> argv = {"timeout", "-k", "5", "120", KELVO_PEER_GDB, "-batch", "-nx",
                                     "-ex", "set confirm off", "-ex", "file " + elf,
                                     "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : commands) {
        argv.push_back("-ex");
        argv.push_back(c);
    }
    const ToolResult r = RunTool(argv);
    return r.out + r.err;
}

struct Exchange {
    std::string packet;
    std::string reply;
};

/// The packets of an lldb log with kelvo-sim's reply to each (acknowledgements left out).
std::vector<Exchange> Packets(const std::string& log) {
    std::ifstream in(log);
    std::vector<Exchange> exchanges;
    static const std::regex send(R"(send packet: \$(.*)#[0-9a-f]{2}$)");
    static const std::regex read(R"(read packet: \$(.*)#[0-9a-f]{2}$)");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, send)) {
            exchanges.push_back({m[1], "<none>"});
        } else if (std::regex_search(l, m, read) && !exchanges.empty() && exchanges.back().reply == "<none>") {
            exchanges.back().reply = m[1];
        }
    }
    return exchanges;
}

/// True once a socket listens on 127.0.0.1:`port` (read from /proc/net/tcp, so that no
/// connection is used up by the probe), within about five seconds: QEMU says nothing
/// when its gdbstub listens.
bool ListeningOn(uint16_t port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    for (int i = 0; i < 500; ++i) {
        std::ifstream tcp("/proc/net/tcp");
        for (std::string l; std::getline(tcp, l);) {
            std::istringstream fields(l);
            std::string slot, address, remote, state;
            fields >> slot >> address >> remote >> state;
            if (address == local && state == "0A") return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class LldbPeer : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_LLDB);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    }
};

// demofirm on the Cortex-M4F: break, continue, every register, a register and memory
// written back, a step, a step out, a step in and detach, under lldb and under gdb.
TEST_F(LldbPeer, CortexMSessionEqualsGdbs) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    constexpr const char* kChip = "K66P144M180SF5RMV2";
    TempDir dir;
    const std::string log = (dir.path() / "packets.log").string();

    KelvoSimProcess ours(kChip, {"--single-run", elf});
    ASSERT_TRUE(ours.Ready()) << ours.process->err();
    const std::string lldb = Lldb(elf, ours.port, log,
                                  {"breakpoint set --name _CalcPrimes", "continue", "register read", "register read fpscr d1",
                                   "register write r0 0x1234", "register write s2 0x11223344",
                                   "register read r0 d1 s2 s3", "memory write -s 4 0x20000100 0x5a5aa5a5",
                                   "memory read -s 4 -f x -c 2 0x20000100", "thread step-inst", "register read pc",
                                   "thread step-out", "register read pc", "thread step-in", "register read pc",
                                   "detach"});
    const auto l = ByCommand(lldb);

    KelvoSimProcess twin(kChip, {"--single-run", elf});
    ASSERT_TRUE(twin.Ready()) << twin.process->err();
    const std::string gdb = Gdb(elf, twin.port,
                                {"break _CalcPrimes", "continue", "echo <<regs>>\\n", "info registers",
                                 "info registers fpscr d1", "set $r0 = 0x1234", "echo <<written>>\\n",
                                 "info registers r0", "set {int}0x20000100 = 0x5a5aa5a5", "echo <<memory>>\\n",
                                 "x/2xw 0x20000100", "stepi", "echo <<stepped>>\\n", "info registers pc", "finish",
                                 "echo <<out>>\\n", "info registers pc", "step", "echo <<in>>\\n",
                                 "info registers pc", "detach"});
    auto g = ByMarker(gdb);

    ASSERT_NE(lldb.find("stop reason = breakpoint 1.1"), std::string::npos) << lldb;
    const Registers lldbRegs = ParseRegisters(l.at("register read") + l.at("register read fpscr d1"));
    const Registers gdbRegs = ParseRegisters(g["regs"]);
    ASSERT_GE(gdbRegs.size(), 17u) << gdb;
    for (const char* name : {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "sp", "lr",
                             "pc", "xpsr", "primask", "basepri", "fpscr", "d1"}) {
        ASSERT_TRUE(lldbRegs.count(name)) << name << "\n" << lldb;
        ASSERT_TRUE(gdbRegs.count(name)) << name << "\n" << gdb;
        EXPECT_EQ(lldbRegs.at(name), gdbRegs.at(name)) << name;
    }
    // The writes: lldb's failed with "Failed to write register" while p and P with the
    // thread suffix were refused.
    EXPECT_EQ(l.at("register write r0 0x1234"), "") << lldb;
    EXPECT_EQ(l.at("register write s2 0x11223344"), "") << lldb;
    const Registers written = ParseRegisters(l.at("register read r0 d1 s2 s3"));
    EXPECT_EQ(written.at("r0"), ParseRegisters(g["written"]).at("r0"));
    EXPECT_EQ(written.at("s2"), 0x11223344u);
    EXPECT_EQ(written.at("d1"), 0x11223344u | (uint64_t{written.at("s3")} << 32));  // s2 and s3 are d1's halves
    std::regex words(R"(0x20000100: 0x([0-9a-f]{8}) 0x([0-9a-f]{8}))");
    std::smatch lm, gm;
    const std::string lldbMemory = l.at("memory read -s 4 -f x -c 2 0x20000100");
    ASSERT_TRUE(std::regex_search(lldbMemory, lm, words)) << lldb;
    ASSERT_TRUE(std::regex_search(g["memory"], gm, std::regex(R"(0x20000100[^:]*:\s+0x([0-9a-f]{8})\s+0x([0-9a-f]{8}))")))
        << gdb;
    EXPECT_EQ(lm[1], "5a5aa5a5");
    EXPECT_EQ(lm[1], gm[1]);
    EXPECT_EQ(lm[2], gm[2]);
    const Registers lldbStep = ParseRegisters(l.at("register read pc")), gdbStep = ParseRegisters(g["stepped"]);
    EXPECT_EQ(lldbStep.at("pc"), gdbStep.at("pc"));
    EXPECT_EQ(ParseRegisters(l.at("register read pc#2")).at("pc"), ParseRegisters(g["out"]).at("pc")) << lldb << gdb;
    EXPECT_EQ(ParseRegisters(l.at("register read pc#3")).at("pc"), ParseRegisters(g["in"]).at("pc")) << lldb << gdb;
    EXPECT_NE(l.at("detach").find("Process 57005 detached"), std::string::npos) << lldb;

    // No packet that carries the thread suffix is refused; the one refusal is the probe of
    // binary reads with no length, which lldb answers by reading with `m`.
    const std::vector<Exchange> packets = Packets(log);
    ASSERT_GT(packets.size(), 20u);
    for (const Exchange& e : packets) {
        if (e.packet.find(";thread:") != std::string::npos && e.packet.rfind("QSaveRegisterState", 0) != 0)
            EXPECT_FALSE(e.reply.empty() || e.reply[0] == 'E') << e.packet << " -> " << e.reply;
        if (!e.reply.empty() && e.reply[0] == 'E' && e.reply.size() == 3) EXPECT_EQ(e.packet, "x0,0") << e.reply;
    }
}

// A Cortex-A15 program in A32 (the RV32 program's C, built for the A15): break, continue,
// the core and banked registers, a register written back, a step and detach. (lldb 14 makes
// no return-address breakpoint from this frame, so there is no step out.)
TEST_F(LldbPeer, CortexASessionEqualsGdbs) {
    KELVO_REQUIRE_PEER(KELVO_LLDB_A15_ELF);
    const std::string elf = KELVO_LLDB_A15_ELF;
    TempDir dir;
    const std::string log = (dir.path() / "packets.log").string();
    const std::vector<std::string> options = {"+arm-cortex-a15", "--mem", "RWX,40000000,1000000", "--stackpointer",
                                              "__stack_top", "--single-run", elf};
    KelvoSimProcess ours("", options);
    ASSERT_TRUE(ours.Ready()) << ours.process->err();
    const std::string lldb = Lldb(elf, ours.port, log,
                                  {"breakpoint set --name Mix", "continue", "register read", "register write r0 0x1234",
                                   "register read r0", "thread step-inst", "register read pc", "detach"});
    const auto l = ByCommand(lldb);
    KelvoSimProcess twin("", options);
    ASSERT_TRUE(twin.Ready()) << twin.process->err();
    auto g = ByMarker(Gdb(elf, twin.port,
                          {"break Mix", "continue", "echo <<regs>>\\n", "info registers", "info registers sp_svc lr_svc",
                           "set $r0 = 0x1234", "echo <<written>>\\n", "info registers r0", "stepi",
                           "echo <<stepped>>\\n", "info registers pc", "detach"}));

    ASSERT_NE(lldb.find("stop reason = breakpoint 1.1"), std::string::npos) << lldb;
    const Registers lldbRegs = ParseRegisters(l.at("register read")), gdbRegs = ParseRegisters(g["regs"]);
    for (const char* name : {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "sp", "lr",
                             "pc", "cpsr", "sp_svc", "lr_svc"}) {
        ASSERT_TRUE(lldbRegs.count(name)) << name << "\n" << lldb;
        ASSERT_TRUE(gdbRegs.count(name)) << name << "\n" << g["regs"];
        EXPECT_EQ(lldbRegs.at(name), gdbRegs.at(name)) << name;
    }
    EXPECT_EQ(ParseRegisters(l.at("register read r0")).at("r0"), ParseRegisters(g["written"]).at("r0"));
    EXPECT_EQ(ParseRegisters(l.at("register read pc")).at("pc"), ParseRegisters(g["stepped"]).at("pc"));
    EXPECT_NE(l.at("detach").find("Process 57005 detached"), std::string::npos) << lldb;
    for (const Exchange& e : Packets(log))
        if (e.packet.find(";thread:") != std::string::npos && e.packet.rfind("QSaveRegisterState", 0) != 0)
            EXPECT_FALSE(e.reply.empty() || e.reply[0] == 'E') << e.packet << " -> " << e.reply;
}

// `process kill` of the program halted at its entry, under lldb on kelvo-sim and on QEMU's
// Cortex-A15: lldb waits for the reply to `k` and reports the process's exit (kelvo-sim
// answered nothing and lldb said "failed to send the k packet").
TEST_F(LldbPeer, ProcessKillEndsTheProcessAsOnQemu) {
    KELVO_REQUIRE_PEER(KELVO_LLDB_A15_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    const std::string elf = KELVO_LLDB_A15_ELF;
    TempDir dir;
    const std::vector<std::string> commands = {"register read pc", "process kill"};
    auto kill = [&](uint16_t port, const std::string& log) {
        const auto parts = ByCommand(Lldb(elf, port, log, commands));
        std::string k = "<not sent>";
        for (const Exchange& e : Packets(log))
            if (e.packet == "k") k = e.reply;
        const auto output = [&parts](const char* command) { return parts.count(command) ? parts.at(command) : ""; };
        return std::make_tuple(output("register read pc"), output("process kill"), k);
    };
    const uint16_t qemuPort = FreeTcpPort();
    BackgroundProcess qemu({KELVO_PEER_QEMU_ARM, "-M", "virt", "-cpu", "cortex-a15", "-nic", "none", "-S", "-gdb",
                            "tcp:127.0.0.1:" + std::to_string(qemuPort), "-kernel", elf, "-nographic"},
                           dir.path());
    ASSERT_TRUE(ListeningOn(qemuPort)) << qemu.out() << qemu.err();
    const auto [qemuStop, qemuKill, qemuReply] = kill(qemuPort, (dir.path() / "qemu.log").string());
    KelvoSimProcess sim("", {"+arm-cortex-a15", "--mem", "RWX,40000000,1000000", "--stackpointer", "__stack_top",
                             "--single-run", elf});
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    const auto [stop, killed, reply] = kill(sim.port, (dir.path() / "sim.log").string());
    // Both halted at the entry, main.
    EXPECT_EQ(ParseRegisters(stop)["pc"], ParseRegisters(qemuStop)["pc"]) << stop << qemuStop;
    ASSERT_NE(ParseRegisters(stop)["pc"], 0u) << stop;
    EXPECT_EQ(reply, qemuReply);
    // "Process <pid> exited with status = 0 (0x00000000)": the same status, the pids differ.
    const std::regex exited(R"(Process \d+ exited with status = (.*))");
    std::smatch ours, theirs;
    ASSERT_TRUE(std::regex_search(qemuKill, theirs, exited)) << qemuKill;
    ASSERT_TRUE(std::regex_search(killed, ours, exited)) << killed;
    EXPECT_EQ(ours[1], theirs[1]);
    EXPECT_EQ(killed.find("error"), std::string::npos) << killed;
}

// RV32: lldb 14 has no RISC-V register context (it shows no frame, takes the stop at
// the breakpoint for a signal and, in batch mode, ends there), so the session is the
// protocol part: attach, the registers by `p` with the thread suffix, a breakpoint and
// continue to it. The stop is where gdb stops on its twin.
TEST_F(LldbPeer, RiscVStopsAtTheBreakpointGdbStopsAt) {
    KELVO_REQUIRE_PEER(KELVO_GDB_RV32_ELF);
    const std::string elf = KELVO_GDB_RV32_ELF;
    TempDir dir;
    const std::string log = (dir.path() / "packets.log").string();
    const std::vector<std::string> options = {"+RV32", "+m", "+a", "+c", "--single-run", "--mem", "RW,80200000,200000", elf};
    KelvoSimProcess ours("", options);
    ASSERT_TRUE(ours.Ready()) << ours.process->err();
    const std::string lldb = Lldb(elf, ours.port, log, {"breakpoint set --name Mix", "continue"});
    // lldb skips Mix's prologue, gdb without the frame's unwind rules does not: both break
    // where lldb put the breakpoint.
    std::smatch at;
    ASSERT_TRUE(std::regex_search(lldb, at, std::regex(R"(Breakpoint 1: where = .*, address = (0x[0-9a-f]+))"))) << lldb;
    KelvoSimProcess twin("", options);
    ASSERT_TRUE(twin.Ready()) << twin.process->err();
    const std::string gdb =
        Gdb(elf, twin.port, {"break *" + at[1].str(), "continue", "echo <<stop>>\\n", "info registers pc", "detach"});
    const uint64_t gdbPc = ParseRegisters(ByMarker(gdb)["stop"])["pc"];
    ASSERT_NE(gdbPc, 0u) << gdb;

    const std::vector<Exchange> packets = Packets(log);
    std::string stop;
    for (const Exchange& e : packets) {
        if (e.packet.find(";thread:") != std::string::npos) EXPECT_NE(e.reply.substr(0, 1), "E") << e.packet;
        if (e.packet == "c") stop = e.reply;
    }
    // The stop reply carries the PC, register 0x20, in the target's byte order.
    char pc[32];
    std::snprintf(pc, sizeof pc, ";20:%02x%02x%02x%02x;", unsigned(gdbPc & 0xff), unsigned((gdbPc >> 8) & 0xff),
                  unsigned((gdbPc >> 16) & 0xff), unsigned(gdbPc >> 24));
    EXPECT_NE(stop.find(pc), std::string::npos) << stop << "\n" << gdb;
}

}  // namespace
}  // namespace kelvo::test
