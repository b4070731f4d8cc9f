// A project script drives a debug session through the real kelvo under an X
// server, unattended: the start-up command returns only once the start-up has
// completed (the target is halted where the session's first stop puts it, with
// no polling in the script), flash reads equal binutils' image of the program,
// continue, halt and the halted state agree (demofirm's semihosting report,
// served by the debugger, shows once in the terminal and the program runs on
// after it), and a reset returns once its initial operation has run (QEMU's
// gdbstub resets by its monitor command system_reset).
// On kelvo-sim (started by the debugger itself) and on QEMU's netduinoplus2
// through the GDB client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arm_binutils.h"
#include "e2e_kelvo_run.h"
#include "e2e_project_log.h"
#include "kelvo_test_support.h"
#include "qemu_target.h"

namespace kelvo::test {
namespace {

const std::string kSessionElf = KELVO_DEMOFIRM_ELF;

/// demofirm's flash image as binutils makes it (first byte at 0x08000000).
std::string FlashImage(const std::filesystem::path& dir) {
    const auto image = dir / "flash.bin";
    RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", kSessionElf, image.string()});
    return ReadFile(image);
}

uint64_t Word(const std::string& image, size_t offset) {
    uint64_t v = 0;
    for (size_t i = 4; i-- > 0;) v = v << 8 | uint8_t(image.at(offset + i));
    return v;
}

constexpr size_t kFlashOffsets[] = {0, 4, 0x1F0};

struct Session {
    const char* name;
    std::string settings;  // the OnProjectLoad lines before the program file
    const char* start;     // Debug.Connect or Debug.Start
};

// Each value the session reaches is logged; the script does not wait by itself
// but for the first halt after the start (the start-up command returns once the
// initial operation ran: the target may still run to main then).
// The terminal's text goes to `terminal`.
std::string ProjectText(const Session& s, const std::string& elf, const std::string& terminal) {
    std::string flash;
    for (size_t offset : kFlashOffsets)
        flash += "  Util.LogHex (\"kelvo-e2e flash" + std::to_string(offset) + "=\", Target.ReadU32 (" +
                 Hex(0x0800'0000 + offset) + "));\n";
    return "void OnProjectLoad (void) {\n" + s.settings + "  Project.SetTerminalLogFile (\"" + terminal +
           "\");\n  File.Open (\"" + elf +
           "\");\n"
           "}\n"
           "\n" + std::string(kScriptWaitForHalt) +
           "void AfterProjectLoad (void) {\n"
           "  int r;\n"
           "  r = " + std::string(s.start) + " ();\n"
           "  WaitForHalt ();\n"
           "  Util.LogHex (\"kelvo-e2e started=\", r);\n"
           "  Util.LogHex (\"kelvo-e2e started-halted=\", Debug.IsHalted ());\n"
           "  Util.LogHex (\"kelvo-e2e started-pc=\", Target.GetReg (\"PC\"));\n" +
           flash +
           "  r = Debug.Continue ();\n"
           "  Util.LogHex (\"kelvo-e2e continue=\", r);\n"
           // Long enough for demofirm to report through semihosting, which
           // stops it twice on its way (puts writes the text, then the line end).
           "  Util.Sleep (3000);\n"
           // A read while the program runs: a server that takes no request
           // then (QEMU's) is not sent one, so the program runs on.
           "  Util.LogHex (\"kelvo-e2e running-read=\", Target.ReadU32 (0x08000000));\n"
           "  Util.LogHex (\"kelvo-e2e running-halted=\", Debug.IsHalted ());\n"
           "  r = Debug.Halt ();\n"
           "  Util.LogHex (\"kelvo-e2e halt=\", r);\n"
           "  Util.LogHex (\"kelvo-e2e halted=\", Debug.IsHalted ());\n"
           "  Util.LogHex (\"kelvo-e2e halted-pc=\", Target.GetReg (\"PC\"));\n"
           "  Debug.SetResetMode (RM_RESET_HALT);\n"
           "  r = Debug.Reset ();\n"
           "  Util.LogHex (\"kelvo-e2e reset=\", r);\n"
           "  Util.LogHex (\"kelvo-e2e reset-halted=\", Debug.IsHalted ());\n"
           "  Util.LogHex (\"kelvo-e2e reset-pc=\", Target.GetReg (\"PC\"));\n"
           "  Util.Log (\"kelvo-e2e picture\");\n"
           "  Debug.Stop ();\n"
           "  File.Exit ();\n"
           "}\n";
}

std::string SimSettings() {
    return "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"Simulator\", \"\");\n"
           "  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n"
           "  Project.SetSimulatorMemory (\"RX,08000000,100000;RW,20000000,20000\");\n"
           "  Project.SetSimulatorAddCmd (\"--port " +
           std::to_string(FreeTcpPort()) + " --TelnetPort " + std::to_string(FreeTcpPort()) + "\");\n";
}

class ScriptSession : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
        std::filesystem::copy_file(kSessionElf, dir_ / "demofirm.elf");
        image_ = FlashImage(dir_.path());
        ASSERT_GE(image_.size(), 0x200u);
    }
    /// Runs kelvo on the session's project; the log it wrote.
    std::string Run(const Session& s) {
        const auto project = dir_ / "session.hdebug";
        std::ofstream(project) << ProjectText(s, (dir_ / "demofirm.elf").string(), Terminal().string());
        const auto log = dir_ / "kelvo.log";
        std::filesystem::remove(log);
        const ToolResult run = RunTool({kelvo::test::XvfbRun(), "-s", XvfbScreenArgument(), "sh", KELVO_DEBUG_ROAD_SCRIPT,
                                        KELVO_BINARY, project.string(), log.string(), KELVO_X_SCREENSHOT,
                                        (dir_ / "session.png").string()});
        const std::string text = ReadFile(log);
        EXPECT_NE((run.out + run.err).find("kelvo-exit=0"), std::string::npos) << s.name << run.out << run.err << text;
        return text;
    }
    std::filesystem::path Terminal() const { return dir_ / "terminal.txt"; }
    /// The program keeps running after the continue: the debugger serves its
    /// semihosting report, whose text shows once, and resumes it each time.
    void ExpectFlashAndRunControl(const std::string& log, const char* name) {
        for (size_t offset : kFlashOffsets)
            EXPECT_EQ(Logged(log, "flash" + std::to_string(offset)), Word(image_, offset)) << name << " offset " << offset;
        EXPECT_EQ(Logged(log, "continue"), 0u) << name;
        const uint64_t runningRead = Logged(log, "running-read");
        EXPECT_TRUE(runningRead == Word(image_, 0) || runningRead == 0xFFFFFFFFu)
            << name << ": read while running gave " << Hex(runningRead);
        EXPECT_EQ(Logged(log, "running-halted"), 0u) << name << ": running after Debug.Continue\n" << log;
        EXPECT_EQ(Logged(log, "halt"), 0u) << name;
        EXPECT_EQ(Logged(log, "halted"), 1u) << name << ": Debug.Halt returns halted";
        // Halted where the program spends its time, not in its report.
        const uint64_t pc = Logged(log, "halted-pc");
        for (const char* routine : {"puts", "TOLVAN_SEMIHOST_Write0", "TOLVAN_SEMIHOST_WriteC",
                                    "TOLVAN_SEMIHOST_X_Request", "TOLVAN_SEMIHOST_DebugHalt"}) {
            uint64_t size = 0;
            const uint64_t start = NmSymbolAddress(kSessionElf, routine, &size);
            ASSERT_NE(start, ~0ull) << routine;
            EXPECT_FALSE(pc >= start && pc < start + std::max<uint64_t>(size, 2))
                << name << ": halted at " << Hex(pc) << " in " << routine;
        }
        const std::string shown = ReadFile(Terminal());
        const size_t success = shown.find("Success\n");
        EXPECT_NE(success, std::string::npos) << name << " terminal: " << shown;
        EXPECT_EQ(shown.find("Success", success + 1), std::string::npos) << name << " terminal: " << shown;
    }

    TempDir dir_;
    std::string image_;
};

// The debugger starts kelvo-sim, downloads, resets and breaks at main,
// whichever of the two commands starts the session.
class ScriptSessionOnKelvoSim : public ScriptSession, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScriptSessionOnKelvoSim, StartsStopsAndResets) {
    const char* start = GetParam();
    const uint64_t main = NmSymbolAddress(kSessionElf, "main") & ~1ull;
    ASSERT_NE(main, ~0ull);
    const std::string log = Run(Session{start, SimSettings(), start});
    EXPECT_EQ(Logged(log, "started"), 0u) << log;
    EXPECT_EQ(Logged(log, "started-halted"), 1u) << "no halt at main";
    EXPECT_EQ(Logged(log, "started-pc"), main);
    ExpectFlashAndRunControl(log, start);
    // Reset & halt: the core stands at the reset vector's entry when the command returns.
    EXPECT_EQ(Logged(log, "reset"), 0u);
    EXPECT_EQ(Logged(log, "reset-halted"), 1u);
    EXPECT_EQ(Logged(log, "reset-pc"), Word(image_, 4) & ~1ull);
}

INSTANTIATE_TEST_SUITE_P(StartCommands, ScriptSessionOnKelvoSim, ::testing::Values("Debug.Connect", "Debug.Start"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(6);  // "Connect", "Start"
                         });

// An attach to QEMU's gdbstub halts where QEMU holds the core (the reset
// vector's entry); a reset (its monitor command system_reset) returns to it, as
// gdb's monitor system_reset does. Reset & halt keeps the continue from stopping
// at main at once (no start-up breakpoint).
TEST_F(ScriptSession, OnQemuThroughTheGdbClient) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemuNetduinoplus2(kSessionElf, dir_ / "qemu", port);
    const Session s{"QEMU",
                    "  Project.SetDevice (\"STM32F401CB\");\n"
                    "  Project.SetHostIF (\"GDB_Server\", \"127.0.0.1:" + std::to_string(port) +
                        "\");\n"
                        "  Debug.SetConnectMode (CM_ATTACH_HALT);\n"
                        "  Debug.SetResetMode (RM_RESET_HALT);\n",
                    "Debug.Connect"};
    const std::string log = Run(s);
    EXPECT_EQ(Logged(log, "started"), 0u) << log;
    EXPECT_EQ(Logged(log, "started-halted"), 1u) << "no halt at main";
    EXPECT_EQ(Logged(log, "started-pc"), Word(image_, 4) & ~1ull);
    ExpectFlashAndRunControl(log, "QEMU");
    EXPECT_EQ(Logged(log, "reset"), 0u) << log;
    EXPECT_EQ(Logged(log, "reset-halted"), 1u);
    EXPECT_EQ(Logged(log, "reset-pc"), Word(image_, 4) & ~1ull);
}

// A project that starts demofirm on kelvo-sim at the port its host interface
// names, or with none named (as the example and wizard projects do) where the
// debugger takes one (the terminal channel's port left to the debugger), lets
// it count its primes, reads the count and ends.
std::string SideBySideProject(uint16_t simPort, const std::string& elf, const std::string& terminal) {
    const std::string address = simPort ? "localhost:" + std::to_string(simPort) : "";
    return "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"Simulator\", \"" + address + "\");\n"
           "  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n"
           "  Project.SetSimulatorMemory (\"RX,08000000,100000;RW,20000000,20000\");\n"
           "  Project.SetTerminalLogFile (\"" + terminal + "\");\n"
           "  File.Open (\"" + elf + "\");\n"
           "}\n\n"
           // Debug.Start returns once the run to main is under way: the script
           // waits for the stop there before it sets its breakpoint and goes on.
           "int WaitForHalt (void) {\n"
           "  int i;\n"
           "  i = 0;\n"
           "  while (Debug.IsHalted () != 1) {\n"
           "    Util.Sleep (50);\n"
           "    i += 1;\n"
           "    if (i > 200) {\n"
           "      Util.Log (\"kelvo-e2e no halt\");\n"
           "      return -1;\n"
           "    }\n"
           "  }\n"
           "  return 0;\n"
           "}\n\n"
           "void AfterProjectLoad (void) {\n"
           "  Util.LogHex (\"kelvo-e2e started=\", Debug.Start ());\n"
           "  WaitForHalt ();\n"
           // Stopped at the report, after the first count.
           "  Break.Set (" + Hex(NmSymbolAddress(elf, "puts") & ~1ull) + ");\n"
           "  Debug.Continue ();\n"
           "  Util.Sleep (2000);\n"
           "  Util.LogHex (\"kelvo-e2e primes=\", Target.ReadU32 (" + Hex(NmSymbolAddress(elf, "NumPrimes")) + "));\n"
           "  Break.ClearAll ();\n"
           "  Debug.Continue ();\n"
           "  Util.Sleep (2000);\n"
           "  Debug.Halt ();\n"
           "  Util.Log (\"kelvo-e2e picture\");\n"
           "  Debug.Stop ();\n"
           "  File.Exit ();\n"
           "}\n";
}

// Two sessions on one machine, each with its own simulator port, named by
// each project or, with none named, taken by each debugger: each runs its own
// demofirm, reads its own count and shows its own program's report once.
TEST_F(ScriptSession, TwoSessionsSideBySideOnTheirOwnSimulatorPorts) {
    for (const bool portsNamed : {true, false}) {
        SCOPED_TRACE(portsNamed ? "ports named" : "no port named");
        struct Run {
            std::filesystem::path dir;
            uint16_t simPort = 0;
            std::string log, output;
        } runs[2];
        for (int i = 0; i < 2; ++i) {
            runs[i].dir = dir_ / ((portsNamed ? "named" : "unnamed") + std::to_string(i));
            std::filesystem::create_directories(runs[i].dir);
            std::filesystem::copy_file(kSessionElf, runs[i].dir / "demofirm.elf");
            runs[i].simPort = portsNamed ? FreeTcpPort() : 0;
            std::ofstream(runs[i].dir / "s.hdebug") << SideBySideProject(
                runs[i].simPort, (runs[i].dir / "demofirm.elf").string(), (runs[i].dir / "terminal.txt").string());
        }
        std::thread threads[2];
        for (Run& r : runs)
            threads[&r - runs] = std::thread([&r] {
                const ToolResult run =
                    RunTool({kelvo::test::XvfbRun(), "-s", XvfbScreenArgument(), "sh", KELVO_DEBUG_ROAD_SCRIPT, KELVO_BINARY,
                             (r.dir / "s.hdebug").string(), (r.dir / "kelvo.log").string(), KELVO_X_SCREENSHOT,
                             (r.dir / "screen.png").string()});
                r.output = run.out + run.err;
                r.log = ReadFile(r.dir / "kelvo.log");
            });
        for (std::thread& t : threads) t.join();
        for (const Run& r : runs) {
            EXPECT_NE(r.output.find("kelvo-exit=0"), std::string::npos) << r.output << r.log;
            EXPECT_EQ(Logged(r.log, "started"), 0u) << r.log;
            EXPECT_EQ(r.log.find("kelvo-e2e no halt"), std::string::npos) << r.log;
            EXPECT_EQ(Logged(r.log, "primes"), 168u) << r.log;
            EXPECT_EQ(r.log.find("[E]"), std::string::npos) << r.log;
            // Its own program's report once (the line's end may still be on its way).
            const std::string shown = ReadFile(r.dir / "terminal.txt");
            const size_t success = shown.find("Success");
            EXPECT_NE(success, std::string::npos) << "terminal: " << shown;
            EXPECT_EQ(shown.find("Success", success + 1), std::string::npos) << "terminal: " << shown;
        }
    }
}

// A server the session did not start listens on the simulator's port: the
// start stops with the error, and nothing is sent to that server.
TEST_F(ScriptSession, TakenSimulatorPortStopsTheStartAndSendsNothing) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof a;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const uint16_t port = ntohs(a.sin_port);
    // Every connection is accepted and every byte that arrives counted.
    std::atomic<bool> stop{false};
    std::atomic<size_t> received{0};
    std::thread server([&] {
        std::vector<int> clients;
        while (!stop) {
            std::vector<pollfd> fds{{listener, POLLIN, 0}};
            for (int c : clients) fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
            if (fds[0].revents & POLLIN) clients.push_back(::accept(listener, nullptr, nullptr));
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN) {
                    char b[256];
                    const ssize_t n = ::recv(fds[i].fd, b, sizeof b, 0);
                    if (n > 0) received += size_t(n);
                }
        }
        for (int c : clients) ::close(c);
    });
    std::ofstream(dir_ / "taken.hdebug")
        << "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"Simulator\", \"localhost:" + std::to_string(port) + "\");\n"
           "  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n"
           "  Project.SetSimulatorMemory (\"RX,08000000,100000;RW,20000000,20000\");\n"
           "  File.Open (\"" + (dir_ / "demofirm.elf").string() + "\");\n"
           "}\n\n"
           "void AfterProjectLoad (void) {\n"
           "  Util.LogHex (\"kelvo-e2e started=\", Debug.Start ());\n"
           "  Util.Sleep (2000);\n"
           "  Util.LogHex (\"kelvo-e2e connected=\", Debug.IsHalted ());\n"
           "  Util.Log (\"kelvo-e2e picture\");\n"
           "  File.Exit ();\n"
           "}\n";
    const ToolResult run = RunTool({kelvo::test::XvfbRun(), "-s", XvfbScreenArgument(), "sh", KELVO_DEBUG_ROAD_SCRIPT,
                                    KELVO_BINARY, (dir_ / "taken.hdebug").string(), (dir_ / "kelvo.log").string(),
                                    KELVO_X_SCREENSHOT, (dir_ / "taken.png").string()});
    stop = true;
    server.join();
    ::close(listener);
    const std::string log = ReadFile(dir_ / "kelvo.log");
    EXPECT_NE((run.out + run.err).find("kelvo-exit=0"), std::string::npos) << run.out << run.err << log;
    EXPECT_NE(log.find("Simulator not started: a GDB server is already listening on port " + std::to_string(port)),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Connected to target device"), std::string::npos) << log;
    EXPECT_EQ(log.find("Downloading"), std::string::npos) << log;
    EXPECT_EQ(received.load(), 0u) << "bytes sent to the server the session did not start";
}

// QEMU's gdbstub takes packets of 4 KB: a 56 KB save of flash goes in pieces
// and equals binutils' image of the program, and the instruction cache reads
// every code range of it.
TEST_F(ScriptSession, QemuMemoryReadsFitItsPacketSize) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemuNetduinoplus2(kSessionElf, dir_ / "qemu", port);
    // QEMU's flash beyond the program holds zeros: binutils' image padded with them.
    constexpr size_t size = 56 * 1024;
    const auto padded = dir_ / "padded.bin";
    ASSERT_EQ(RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", "--gap-fill", "0", "--pad-to", Hex(0x08000000 + size),
                       kSessionElf, padded.string()})
                  .exitCode,
              0);
    const std::string expected = ReadFile(padded);
    ASSERT_EQ(expected.size(), size);
    const auto dump = dir_ / "flash.dump";
    std::ofstream(dir_ / "qemu.hdebug")
        << "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"GDB_Server\", \"127.0.0.1:" + std::to_string(port) + "\");\n"
           "  Debug.SetConnectMode (CM_ATTACH_HALT);\n"
           "  File.Open (\"" + (dir_ / "demofirm.elf").string() + "\");\n"
           "}\n\n"
           "void AfterProjectLoad (void) {\n"
           "  Util.LogHex (\"kelvo-e2e started=\", Debug.Connect ());\n"
           "  Util.LogHex (\"kelvo-e2e saved=\", Target.SaveMemory (\"" + dump.string() + "\", 0x08000000, " +
               Hex(size) + "));\n"
           "  Util.LogHex (\"kelvo-e2e cached=\", Debug.ReadIntoInstCache (0x08000000, " + Hex(size) + "));\n"
           "  Util.Log (\"kelvo-e2e picture\");\n"
           "  Debug.Stop ();\n"
           "  File.Exit ();\n"
           "}\n";
    const ToolResult run = RunTool({kelvo::test::XvfbRun(), "-s", XvfbScreenArgument(), "sh", KELVO_DEBUG_ROAD_SCRIPT,
                                    KELVO_BINARY, (dir_ / "qemu.hdebug").string(), (dir_ / "kelvo.log").string(),
                                    KELVO_X_SCREENSHOT, (dir_ / "qemu.png").string()});
    const std::string log = ReadFile(dir_ / "kelvo.log");
    EXPECT_NE((run.out + run.err).find("kelvo-exit=0"), std::string::npos) << run.out << run.err << log;
    EXPECT_EQ(Logged(log, "started"), 0u) << log;
    EXPECT_EQ(Logged(log, "saved"), 0u) << log;
    EXPECT_EQ(Logged(log, "cached"), 0u) << log;
    EXPECT_TRUE(ReadFile(dump) == expected) << "the saved bytes differ from objcopy's";
    EXPECT_EQ(log.find("failed to read target memory block"), std::string::npos) << log;
}

// QEMU in the default connect mode (download & reset): its gdbstub resets (by
// its monitor command system_reset), the debugger downloads and completes the
// start-up at main, with no word of a failed reset.
TEST_F(ScriptSession, QemuDefaultConnectModeDownloadsAndStartsAtMain) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemuNetduinoplus2(kSessionElf, dir_ / "qemu", port);
    const uint64_t main = NmSymbolAddress(kSessionElf, "main") & ~1ull;
    std::ofstream(dir_ / "default.hdebug")
        << "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"GDB_Server\", \"127.0.0.1:" + std::to_string(port) + "\");\n"
           "  File.Open (\"" + (dir_ / "demofirm.elf").string() + "\");\n"
           "}\n\n" + std::string(kScriptWaitForHalt) +
           "void AfterProjectLoad (void) {\n"
           "  Util.LogHex (\"kelvo-e2e started=\", Debug.Start ());\n"
           "  WaitForHalt ();\n"
           "  Util.LogHex (\"kelvo-e2e pc=\", Target.GetReg (\"PC\"));\n"
           "  Util.Log (\"kelvo-e2e picture\");\n"
           "  Debug.Stop ();\n"
           "  File.Exit ();\n"
           "}\n";
    const ToolResult run = RunTool({kelvo::test::XvfbRun(), "-s", XvfbScreenArgument(), "sh", KELVO_DEBUG_ROAD_SCRIPT,
                                    KELVO_BINARY, (dir_ / "default.hdebug").string(), (dir_ / "kelvo.log").string(),
                                    KELVO_X_SCREENSHOT, (dir_ / "default.png").string()});
    const std::string log = ReadFile(dir_ / "kelvo.log");
    EXPECT_NE((run.out + run.err).find("kelvo-exit=0"), std::string::npos) << run.out << run.err << log;
    EXPECT_EQ(Logged(log, "started"), 0u) << log;
    EXPECT_EQ(Logged(log, "pc"), main) << log;
    size_t at = 0;
    for (const std::string& step :
         {std::string("Connected to target device"), std::string("Download Complete."),
          "Startup complete (PC=" + Hex(main).replace(0, 2, "0x0") + ")"}) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + step.size();
    }
    EXPECT_EQ(log.find("Target reset failed"), std::string::npos) << log;
}

// A test peer on the wire between Kelvo's GDB client and a GDB server: bytes
// go through unchanged, but from the moment the client sends the request that
// begins with `trigger` the server's bytes are held back for `holdMs` (once),
// so that request's acknowledgement and reply come later than the client's
// limit and everything after them waits behind.
class LatencyRelay {
public:
    LatencyRelay(uint16_t serverPort, std::string trigger, int holdMs)
        : serverPort_(serverPort), trigger_("$" + std::move(trigger)), holdMs_(holdMs) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        port_ = FreeTcpPort();
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port_);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener_, 1) != 0) {
            ::close(listener_);
            listener_ = -1;
        }
        if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
    }
    ~LatencyRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    uint16_t port() const { return listener_ >= 0 ? port_ : 0; }
    bool triggered() const { return triggered_; }

private:
    void Serve() {
        int client = -1, server = -1;
        while (!stop_ && client < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) client = ::accept(listener_, nullptr, nullptr);
        }
        if (client >= 0) {
            server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(serverPort_);
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) stop_ = true;
        }
        std::string seen, held;
        auto releaseAt = std::chrono::steady_clock::time_point::min();
        while (!stop_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            ::poll(fds, 2, 10);
            char buf[65536];
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                if (!triggered_) {
                    seen.append(buf, size_t(n));
                    if (seen.find(trigger_) != std::string::npos) {
                        triggered_ = true;
                        releaseAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs_);
                    }
                    if (seen.size() > 4096) seen.erase(0, seen.size() - 1024);
                }
                (void)!::send(server, buf, size_t(n), MSG_NOSIGNAL);
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(server, buf, sizeof buf, 0);
                if (n <= 0) break;
                held.append(buf, size_t(n));
            }
            if (!held.empty() && std::chrono::steady_clock::now() >= releaseAt) {
                (void)!::send(client, held.data(), held.size(), MSG_NOSIGNAL);
                held.clear();
            }
        }
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }

    uint16_t serverPort_;
    std::string trigger_;
    int holdMs_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> triggered_{false};
    std::thread thread_;
};

// One memory read's acknowledgement and reply come from QEMU later than the
// GDB client waits for them. That read fails (or reads right), and every later
// request still gets its own answer: the flash words and the registers the
// session reads next equal gdb-multiarch's on a twin QEMU, not the late reply
// of the request before them.
TEST_F(ScriptSession, LateReplyIsNotTakenForTheNextRequestsAnswer) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    constexpr uint64_t kLate = 0x08000100;  // the read whose answer comes late
    const uint64_t words[] = {0x08000000, 0x08000004, 0x080001F0, 0x08000104};
    // gdb on a twin QEMU, both halted before the first instruction.
    std::vector<std::string> gdb;
    {
        const uint16_t twinPort = FreeTcpPort();
        auto twin = StartQemuNetduinoplus2(kElf, dir_ / "twin", twinPort);
        std::vector<std::string> commands = {"p/x $pc", "p/x $sp", "p/x *(unsigned int*)" + Hex(kLate)};
        for (uint64_t a : words) commands.push_back("p/x *(unsigned int*)" + Hex(a));
        gdb = GdbValues(GdbBatch(kElf, twinPort, commands, "$7 = "));
    }
    ASSERT_EQ(gdb.size(), 7u);
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemuNetduinoplus2(kElf, dir_ / "qemu", port);
    LatencyRelay relay(port, "m" + Hex(kLate).substr(2) + ",", 6500);
    ASSERT_NE(relay.port(), 0);
    std::string reads;
    for (size_t i = 0; i < std::size(words); ++i)
        reads += "  Util.LogHex (\"kelvo-e2e word" + std::to_string(i) + "=\", Target.ReadU32 (" + Hex(words[i]) + "));\n";
    std::ofstream(dir_ / "late.hdebug")
        << "void OnProjectLoad (void) {\n"
           "  Project.SetDevice (\"STM32F401CB\");\n"
           "  Project.SetHostIF (\"GDB_Server\", \"127.0.0.1:" + std::to_string(relay.port()) + "\");\n"
           "  Debug.SetConnectMode (CM_ATTACH_HALT);\n"
           "  File.Open (\"" + (dir_ / "demofirm.elf").string() + "\");\n"
           "}\n\n"
           "void AfterProjectLoad (void) {\n"
           "  Util.LogHex (\"kelvo-e2e started=\", Debug.Connect ());\n"
           "  Util.LogHex (\"kelvo-e2e late=\", Target.ReadU32 (" + Hex(kLate) + "));\n" + reads +
           "  Util.LogHex (\"kelvo-e2e pc=\", Target.GetReg (\"PC\"));\n"
           "  Util.LogHex (\"kelvo-e2e sp=\", Target.GetReg (\"SP\"));\n"
           "  Util.Log (\"kelvo-e2e picture\");\n"
           "  Debug.Stop ();\n"
           "  File.Exit ();\n"
           "}\n";
    const ToolResult run = RunTool({kelvo::test::XvfbRun(), "-s", XvfbScreenArgument(), "sh", KELVO_DEBUG_ROAD_SCRIPT,
                                    KELVO_BINARY, (dir_ / "late.hdebug").string(), (dir_ / "kelvo.log").string(),
                                    KELVO_X_SCREENSHOT, (dir_ / "late.png").string()});
    const std::string log = ReadFile(dir_ / "kelvo.log");
    EXPECT_NE((run.out + run.err).find("kelvo-exit=0"), std::string::npos) << run.out << run.err << log;
    ASSERT_TRUE(relay.triggered()) << "the session never read " << Hex(kLate) << "\n" << log;
    EXPECT_EQ(Logged(log, "started"), 0u) << log;
    const uint64_t late = Logged(log, "late");
    EXPECT_TRUE(late == std::stoull(gdb[2], nullptr, 16) || late == 0xFFFFFFFFu) << Hex(late) << "\n" << log;
    for (size_t i = 0; i < std::size(words); ++i)
        EXPECT_EQ(Logged(log, "word" + std::to_string(i)), std::stoull(gdb[3 + i], nullptr, 16))
            << "word at " << Hex(words[i]) << "\n" << log;
    EXPECT_EQ(Logged(log, "pc"), std::stoull(gdb[0], nullptr, 16)) << log;
    EXPECT_EQ(Logged(log, "sp"), std::stoull(gdb[1], nullptr, 16)) << log;
}


// The project's own TargetConnect and TargetReset (each calls the probe's
// routine: a connection only, the hardware reset only) in place of the
// built-in ones: the session still downloads and breaks at main, and a reset
// still ends with its initial operation, where the reset mode puts the core.
// Offscreen kelvo driven through its automation port; gdb-multiarch, a second
// client of the same simulator, reads the halted registers Kelvo reports.
class PortLines {
public:
    /// Connects once Kelvo has said in `said` (its standard error) that the port listens.
    PortLines(uint16_t port, const std::function<std::string()>& said) {
        if (kelvo::test::WaitForPortListening(port, said, 60)) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(port);
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) fd_ = fd;
            else ::close(fd);
        }
        // Read all the time: a client that stops reading is dropped by Kelvo.
        if (fd_ >= 0) reader_ = std::thread([this] {
                char buf[65536];
                for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    got_.append(buf, size_t(n));
                }
            });
    }
    ~PortLines() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    void Send(const std::string& line) { (void)!::send(fd_, (line + "\n").data(), line.size() + 1, MSG_NOSIGNAL); }
    /// The next line that holds `text`; "" when none came in `seconds`.
    std::string WaitFor(const std::string& text, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const std::string line = NextLine();
            if (line.find(text) != std::string::npos) return line;
            if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    /// What one statement printed: its echo (the line that starts with its name and
    /// is no error) and its error line, "" for none. A Debug.IsHalted() sent behind
    /// it fences the lines: commands run in order.
    struct Reply {
        std::string echo, error;
        bool fenced = false;
    };
    Reply Run(const std::string& statement, int seconds) {
        const std::string name = statement.substr(0, statement.find('('));
        Send(statement);
        if (name != "Debug.IsHalted") Send("Debug.IsHalted();");  // that one is its own fence
        Reply reply;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const std::string line = NextLine();
            if (line.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (line.rfind("Debug.IsHalted", 0) == 0 && name != "Debug.IsHalted") {
                reply.fenced = true;
                break;
            }
            if (line.rfind(name, 0) != 0) continue;
            const bool error = line.find("): ") != std::string::npos && line.find("// returns") == std::string::npos;
            (error ? reply.error : reply.echo) = line;
            if (name == "Debug.IsHalted") {
                reply.fenced = true;
                break;
            }
        }
        return reply;
    }
    /// The value a statement's echo reports (" // returns 0x…"); all ones when none.
    uint64_t Value(const std::string& statement, int seconds) {
        const Reply r = Run(statement, seconds);
        std::smatch m;
        if (!std::regex_search(r.echo, m, std::regex("// returns (0x[0-9A-Fa-f]+)"))) return ~0ull;
        return std::strtoull(m[1].str().c_str(), nullptr, 16);
    }
    std::string All() {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_;
    }

private:
    /// The next whole line not read yet (without its line end), "" when none has come.
    std::string NextLine() {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t end = got_.find('\n', read_);
        if (end == std::string::npos) return {};
        std::string line = got_.substr(read_, end - read_);
        read_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line.empty() ? std::string(" ") : line;
    }

    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string got_;
    size_t read_ = 0;
};

TEST_F(ScriptSession, ProjectsOwnConnectAndResetCompleteTheSession) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const uint64_t main = NmSymbolAddress(kSessionElf, "main") & ~1ull;
    ASSERT_NE(main, ~0ull);
    const uint16_t simPort = FreeTcpPort(), port = FreeTcpPort();
    const auto project = dir_ / "own.hdebug";
    std::ofstream(project) << "void OnProjectLoad (void) {\n"
                              "  Project.SetDevice (\"STM32F401CB\");\n"
                              "  Project.SetHostIF (\"Simulator\", \"localhost:" + std::to_string(simPort) + "\");\n"
                              "  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n"
                              "  Project.SetSimulatorMemory (\"RX,08000000,100000;RW,20000000,20000\");\n"
                              "  File.Open (\"" + (dir_ / "demofirm.elf").string() + "\");\n"
                              "}\n\n"
                              "void TargetConnect (void) {\n"
                              "  Util.Log (\"kelvo-e2e own connect\");\n"
                              "  Exec.Connect ();\n"
                              "}\n\n"
                              "void TargetReset (void) {\n"
                              "  Util.Log (\"kelvo-e2e own reset\");\n"
                              "  Exec.Reset ();\n"
                              "}\n";
    const auto log = dir_ / "kelvo.log";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    BackgroundProcess kelvo({KELVO_BINARY, "-project", project.string(), "-trustproject", "-unattended", "-port",
                             std::to_string(port), "-logfile", log.string()},
                            dir_.path());
    ASSERT_TRUE(kelvo.started()) << kelvo.err();
    PortLines lines(port, [&] { return kelvo.err(); });
    ASSERT_TRUE(lines.connected()) << kelvo.err();
    ASSERT_NE(lines.WaitFor("File.Open: completed in", 60), "") << lines.All() << ReadFile(log);

    const auto ran = [&](const PortLines::Reply& r) {
        return ::testing::AssertionResult(r.fenced && r.error.empty() && !r.echo.empty())
               << "echo \"" << r.echo << "\" error \"" << r.error << "\"\n" << lines.All() << ReadFile(log);
    };
    // The start-up ends once its initial operation (the run to main) was taken
    // up, not when the target got there: it is running, or halted at main.
    EXPECT_TRUE(ran(lines.Run("Debug.Start();", 150)));
    const auto waitForHalt = [&] {
        for (int i = 0; i < 300 && lines.Value("Debug.IsHalted();", 30) != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    waitForHalt();
    EXPECT_EQ(lines.Value("Target.GetReg(\"PC\");", 30), main) << "the start-up breaks at main\n" << lines.All();
    // Each reset mode through the project's reset: the initial operation's stop.
    struct Case {
        const char* mode;
        const char* where;  // gdb's expression for the PC it must give
    };
    for (const Case c : {Case{"RM_RESET_HALT", "*(unsigned int*)0x08000004 & ~1"}, Case{"RM_BREAK_AT_SYMBOL", "main"}}) {
        SCOPED_TRACE(c.mode);
        EXPECT_TRUE(ran(lines.Run(std::string("Debug.SetResetMode(") + c.mode + ");", 30)));
        EXPECT_TRUE(ran(lines.Run("Debug.Reset();", 90)));
        // Debug.Reset does not wait for the reset's initial operation (a break
        // at a symbol runs the program there first): the registers are read
        // once the target has stopped.
        waitForHalt();
        const uint64_t pc = lines.Value("Target.GetReg(\"PC\");", 30);
        const uint64_t sp = lines.Value("Target.GetReg(\"SP\");", 30);
        const std::string out = GdbBatch(kSessionElf, simPort,
                                         {"p/x $pc", "p/x $sp", std::string("p/x (unsigned int)(") + c.where + ")",
                                          "echo kelvo-done\\n", "disconnect"},
                                         "kelvo-done");
        const std::vector<std::string> values = GdbValues(out);
        ASSERT_EQ(values.size(), 3u) << out;
        EXPECT_EQ(pc, std::stoull(values[0], nullptr, 16)) << out << lines.All() << ReadFile(log);
        EXPECT_EQ(sp, std::stoull(values[1], nullptr, 16)) << out;
        EXPECT_EQ(pc, std::stoull(values[2], nullptr, 16)) << out;
    }
    lines.Send("File.Exit();");
    for (int i = 0; i < 300 && kelvo.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kelvo.stop();
    const std::string text = ReadFile(log);
    // The project's handlers made the connection and every reset (the log writes
    // a message with a capital).
    EXPECT_NE(text.find("elvo-e2e own connect"), std::string::npos) << text;
    size_t resets = 0;
    for (size_t at = 0; (at = text.find("elvo-e2e own reset", at)) != std::string::npos; ++at) ++resets;
    EXPECT_EQ(resets, 4u) << "the start-up's two (before the download, then its initial operation) and two of the user's";
}

// The project's OnDebugStartBreakSymReached runs once per start at the symbol the
// start breaks at (main): a later stop at main in the same session (the next
// statement set back to main) runs AfterTargetHalt but not it; a reset is a new
// start and runs it again. Each handler counts its calls in the console.
TEST_F(ScriptSession, TheStartsBreakSymbolHandlerRunsOncePerStart) {
    const uint64_t main = NmSymbolAddress(kSessionElf, "main") & ~1ull;
    ASSERT_NE(main, ~0ull);
    const uint16_t simPort = FreeTcpPort(), port = FreeTcpPort();
    const auto project = dir_ / "symbol.hdebug";
    std::ofstream(project) << "int halts;\nint reached;\n\n"
                              "void OnProjectLoad (void) {\n"
                              "  Project.SetDevice (\"STM32F401CB\");\n"
                              "  Project.SetHostIF (\"Simulator\", \"localhost:" + std::to_string(simPort) + "\");\n"
                              "  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n"
                              "  Project.SetSimulatorMemory (\"RX,08000000,100000;RW,20000000,20000\");\n"
                              "  Edit.SysVar (VAR_RESET_MODE, RM_BREAK_AT_SYMBOL);\n"
                              "  File.Open (\"" + (dir_ / "demofirm.elf").string() + "\");\n"
                              "}\n\n"
                              "void AfterTargetHalt (void) {\n"
                              "  halts += 1;\n"
                              "  Util.LogHex (\"kelvo-e2e halts=\", halts);\n"
                              "}\n\n"
                              "void OnDebugStartBreakSymReached (void) {\n"
                              "  reached += 1;\n"
                              "  Util.LogHex (\"kelvo-e2e reached=\", reached);\n"
                              "}\n";
    const auto log = dir_ / "kelvo.log";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    BackgroundProcess kelvo({KELVO_BINARY, "-project", project.string(), "-trustproject", "-unattended", "-port",
                             std::to_string(port), "-logfile", log.string()},
                            dir_.path());
    ASSERT_TRUE(kelvo.started()) << kelvo.err();
    PortLines lines(port, [&] { return kelvo.err(); });
    ASSERT_TRUE(lines.connected()) << kelvo.err();
    ASSERT_NE(lines.WaitFor("File.Open: completed in", 60), "") << lines.All() << ReadFile(log);
    // Each step ends with the after-halt handler's count: the handlers of that halt have run.
    const struct {
        const char* command;
        const char* halts;
        uint64_t pc;  // where the step leaves the core; 0: anywhere
    } steps[] = {
        {"Debug.Start();", "halts=0x1", main},
        {"Debug.StepOver();", "halts=0x2", 0},
        {"Debug.SetNextStatement(\"main\");", "halts=0x3", main},
        {"Debug.Reset();", "halts=0x4", main},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.command);
        EXPECT_NE(lines.Run(s.command, 150).echo, "") << lines.All();
        ASSERT_NE(lines.WaitFor(std::string("elvo-e2e ") + s.halts, 60), "") << lines.All() << ReadFile(log);
        if (s.pc) EXPECT_EQ(lines.Value("Target.GetReg(\"PC\");", 30), s.pc) << lines.All();
    }
    lines.Send("File.Exit();");
    for (int i = 0; i < 300 && kelvo.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kelvo.stop();
    // The counts the handler printed: one for the start, one for the reset.
    const std::string all = lines.All();
    std::vector<std::string> reached;
    const std::regex count("elvo-e2e reached=(0x[0-9A-F]+)");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), count); it != std::sregex_iterator(); ++it)
        reached.push_back((*it)[1].str());
    EXPECT_EQ(reached, (std::vector<std::string>{"0x1", "0x2"})) << all;
}

// Programs without a vector table of their own (RISC-V, and the Cortex-A with
// its image away from the vectors at 0): after the download the session starts
// at the program's ELF entry as gdb's load does, a line breakpoint halts at
// gdb's address of the line, and the float locals there equal QEMU's.
struct EntryProgram {
    const char* name;
    const char* elf;
    const char* device;
    const char* simCore;
    const char* readelf;
    const char* qemu;
    std::vector<std::string> qemuMachine;
    const char* simExtensions;  // what kelvo-sim's core needs beyond the base set
    bool readsLocals;           // the debugger finds the halted line's locals
};

constexpr const char* kRiscvGc = "+m +a +f +d +c +zicsr +zifencei";

const EntryProgram kEntryPrograms[] = {
    {"RV32GC", KELVO_ENTRY_RV32_ELF, "RV32", "SIM_CORE_RV32", KELVO_PEER_RISCV_READELF, KELVO_PEER_QEMU_RISCV32,
     {"-M", "virt", "-bios", "none"}, kRiscvGc, true},
    {"RV64GC", KELVO_ENTRY_RV64_ELF, "RV64", "SIM_CORE_RV64", KELVO_PEER_RISCV_READELF, KELVO_PEER_QEMU_RISCV64,
     {"-M", "virt", "-bios", "none"}, kRiscvGc, true},
    {"CortexA15", KELVO_ENTRY_A15_ELF, "Cortex-A15", "SIM_CORE_CORTEX_A15", KELVO_PEER_ARM_READELF,
     KELVO_PEER_QEMU_ARM, {"-M", "vexpress-a15"}, "", true},
};

// The float and double locals the tests compare, with the width of their bits.
const std::pair<const char*, int> kEntryLocals[] = {{"a", 4}, {"b", 4}, {"c", 8}, {"r", 4}};

uint64_t ReadelfEntry(const std::string& readelf, const std::string& elf) {
    for (const std::string& line : SplitLines(RunTool({readelf, "-h", elf}).out))
        if (line.find("Entry point address:") != std::string::npos)
            return std::strtoull(line.substr(line.find("0x")).c_str(), nullptr, 16);
    return ~0ull;
}

int EntrySourceLine() {
    std::istringstream in(ReadFile(KELVO_ENTRY_SOURCE));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find("the line the tests stop at") != std::string::npos) return n;
    return 0;
}

// The little-endian bytes Kelvo logs for an expression ("value bytes: ..."
// after the expression's own line), as one number.
uint64_t LoggedExpressionBits(const std::string& log, const std::string& expression) {
    const size_t at = log.find("\n" + expression + "\n");
    if (at == std::string::npos) return ~0ull;
    const size_t bytes = log.find("value bytes: ", at);
    if (bytes == std::string::npos) return ~0ull;
    std::istringstream in(log.substr(bytes + 13, log.find('\n', bytes) - bytes - 13));
    uint64_t value = 0;
    int shift = 0;
    for (std::string byte; in >> byte && shift < 64; shift += 8) value |= std::strtoull(byte.c_str(), nullptr, 16) << shift;
    return value;
}

void PrintTo(const EntryProgram& p, std::ostream* out) { *out << p.name; }

class ProgramWithoutVectorTable : public ::testing::TestWithParam<EntryProgram> {};

TEST_P(ProgramWithoutVectorTable, StartsAtItsEntryAndStopsWhereGdbDoes) {
    const EntryProgram& p = GetParam();
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    KELVO_REQUIRE_PEER(p.elf);
    KELVO_REQUIRE_PEER(p.readelf);
    KELVO_REQUIRE_PEER(p.qemu);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    TempDir dir;
    const std::string elf = (dir / "entry.elf").string();
    std::filesystem::copy_file(p.elf, elf);
    const uint64_t entry = ReadelfEntry(p.readelf, elf);
    ASSERT_NE(entry, ~0ull);
    const int line = EntrySourceLine();
    ASSERT_GT(line, 0);
    const std::string where = "entry_floats.c:" + std::to_string(line);

    // gdb on QEMU: load (which starts the program at its entry), run to the line.
    std::vector<std::string> gdbCommands = {"load", "p/x $pc", "break " + where, "continue", "p/x $pc"};
    for (const auto& [name, width] : kEntryLocals)
        gdbCommands.push_back(std::string("p/x *(unsigned ") + (width == 8 ? "long long" : "int") + "*)&" + name);
    const uint16_t qemuPort = FreeTcpPort();
    std::vector<std::string> qemuArgs = {p.qemu};
    qemuArgs.insert(qemuArgs.end(), p.qemuMachine.begin(), p.qemuMachine.end());
    qemuArgs.insert(qemuArgs.end(), {"-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(qemuPort), "-kernel", elf,
                                     "-nographic", "-monitor", "none", "-serial", "none"});
    std::vector<std::string> gdb;
    {
        std::filesystem::create_directories(dir / "qemu");
        BackgroundProcess qemu(qemuArgs, dir / "qemu");
        ASSERT_TRUE(qemu.started()) << qemu.err();
        gdb = GdbValues(GdbBatch(elf, qemuPort, gdbCommands, "$6 = "));
    }
    ASSERT_EQ(gdb.size(), 2 + std::size(kEntryLocals)) << p.name;
    EXPECT_EQ(std::strtoull(gdb[0].c_str(), nullptr, 16), entry) << "gdb's load starts at the entry";
    const uint64_t linePc = std::strtoull(gdb[1].c_str(), nullptr, 16);

    std::string road = "  Util.LogHex (\"kelvo-e2e started=\", Debug.Start ());\n"
                       "  Util.LogHex (\"kelvo-e2e start-pc=\", Target.GetReg (\"PC\"));\n"
                       "  Util.LogHex (\"kelvo-e2e set-line=\", Break.SetOnSrc (\"" + where + "\"));\n"
                       "  Debug.Continue ();\n"
                       // The program reaches the line within a few instructions.
                       "  Util.Sleep (3000);\n"
                       "  Util.LogHex (\"kelvo-e2e line-halted=\", Debug.IsHalted ());\n"
                       "  Util.LogHex (\"kelvo-e2e line-pc=\", Target.GetReg (\"PC\"));\n";
    for (const auto& [name, width] : kEntryLocals) road += std::string("  Elf.GetExprValue (\"") + name + "\");\n";
    const auto project = dir / "entry.hdebug";
    std::ofstream(project) << "void OnProjectLoad (void) {\n"
                              "  Project.SetDevice (\"" << p.device << "\");\n"
                              "  Project.SetHostIF (\"Simulator\", \"localhost:" << FreeTcpPort() << "\");\n"
                              "  Project.SetSimulatorCore (" << p.simCore << ");\n"
                              "  Project.SetSimulatorMemory (\"RWX,80000000,100000\");\n"
                              "  Project.SetSimulatorAddCmd (\"" << p.simExtensions << "\");\n"
                              "  Debug.SetResetMode (RM_RESET_HALT);\n"
                              "  File.Open (\"" << elf << "\");\n"
                              "}\n\n"
                              "void AfterProjectLoad (void) {\n" << road <<
                              "  Util.Log (\"kelvo-e2e picture\");\n"
                              "  Debug.Stop ();\n"
                              "  File.Exit ();\n"
                              "}\n";
    const KelvoProjectRun run = RunKelvoOnProject(project);
    ASSERT_TRUE(run.exitedWithZero) << p.name << run.output << run.log;
    EXPECT_EQ(Logged(run.log, "started"), 0u) << p.name << run.log;
    EXPECT_EQ(Logged(run.log, "start-pc"), entry) << p.name << ": the start halts at the ELF entry\n" << run.log;
    EXPECT_EQ(run.log.find("Illegal memory"), std::string::npos) << p.name << run.log;
    EXPECT_EQ(Logged(run.log, "set-line"), 0u) << p.name << run.log;
    EXPECT_EQ(Logged(run.log, "line-halted"), 1u) << p.name << run.log;
    EXPECT_EQ(Logged(run.log, "line-pc"), linePc) << p.name << ": halted at gdb's address of " << where << "\n" << run.log;
    for (size_t i = 0; p.readsLocals && i < std::size(kEntryLocals); ++i)
        EXPECT_EQ(LoggedExpressionBits(run.log, kEntryLocals[i].first), std::strtoull(gdb[2 + i].c_str(), nullptr, 16))
            << p.name << " local " << kEntryLocals[i].first << "\n" << run.log;
}

INSTANTIATE_TEST_SUITE_P(ScriptSession, ProgramWithoutVectorTable, ::testing::ValuesIn(kEntryPrograms),
                         [](const ::testing::TestParamInfo<EntryProgram>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
