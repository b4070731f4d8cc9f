// kelvo-sim started as a process and spoken to over a socket: input at the edges
// of what the protocol allows gets a sound answer and the connection goes on.
// Zero-length writes, binary loads that cannot be written, memory reads beyond
// the packet size the server announced, packets beyond the server's buffer. Run
// in the sanitizer build, a null-pointer copy ends the server and fails the case.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gdb_client.h"
#include "kelvo_sim_process.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

// Flash at 0 (2 MiB), RAM2 from 0x20000000 to 0x20030000, nothing at 0x30000000.
constexpr const char* kChip = "K66P144M180SF5RMV2";

/// A reply as a failure message shows it: long ones cut, with their size.
std::string Shown(const std::string& reply) {
    if (reply.size() <= 64) return reply;
    return reply.substr(0, 32) + "... (" + std::to_string(reply.size()) + " bytes)";
}

class GdbServerInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Ready()) << sim.process->err();
        ASSERT_TRUE(client.Connect(sim.port));
    }
    /// The monitor command's reply as text (its line end dropped), or the packet as it came.
    std::string Monitor(const std::string& command) {
        const std::string reply = client.Ask("qRcmd," + ToHex(command));
        if (reply.size() < 4 || reply.compare(reply.size() - 4, 4, "0D0A") != 0) return reply;
        return FromHex(reply.substr(0, reply.size() - 4));
    }
    /// The server still answers on this connection and its process lives.
    void ExpectServing() {
        EXPECT_EQ(client.Ask("T0"), "OK");
        EXPECT_TRUE(sim.process->running()) << sim.process->err();
    }

    KelvoSimProcess sim{kChip};
    GdbClient client;
};

/// The process's peak resident memory in KiB (VmHWM), 0 when unknown.
long PeakKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

/// A file of `size` bytes that takes no disk (a hole), made at test time.
void MakeSparseFile(const std::filesystem::path& path, uintmax_t size) {
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, size);
}

/// The processor time the process has used (user and system, ms; /proc/<pid>/stat):
/// what an answer costs the server, which a loaded machine does not inflate.
long ProcessorMs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');  // the command name may hold blanks
    if (name == std::string::npos) return 0;
    std::istringstream fields(text.substr(name + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

// A server that blocks never answers: waited for far longer than any loaded
// machine delays an answer, the work an answer costs bounded by processor time.
constexpr int kAnswerWaitMs = 20000;
constexpr long kAnswerWorkMs = 1000;

/// What a plain session costs: kelvo-sim serving one client that asked one thing.
long PlainSessionPeakKiB() {
    KelvoSimProcess plain{kChip};
    GdbClient c;
    if (!plain.Ready() || !c.Connect(plain.port) || c.Ask("T0") != "OK") return 0;
    return PeakKiB(plain.process->pid());
}

// Writing no bytes writes nothing and succeeds, also with the address and the
// length left out (both read as 0); the memory around stays as it was.
TEST_F(GdbServerInput, ZeroLengthWritesSucceedAndWriteNothing) {
    ASSERT_EQ(client.Ask("M20000000,4:11223344"), "OK");
    for (const char* packet : {"M20000000,0:", "M,:", "X20000000,0:", "M20000004,0:"}) {
        SCOPED_TRACE(packet);
        EXPECT_EQ(client.Ask(packet), "OK");
    }
    EXPECT_EQ(client.Ask("m20000000,8"), "1122334400000000");
    ExpectServing();
}

// loadbin answers what became of the file: the byte count when it was written,
// an error text when the memory cannot take it (gdb shows a bare "OK" as success).
TEST_F(GdbServerInput, LoadbinAnswersTheOutcome) {
    TempDir files;
    WriteFile(files / "empty.bin", "");
    WriteFile(files / "data.bin", "0123456789abcdef");
    const std::string empty = (files / "empty.bin").string(), data = (files / "data.bin").string();
    struct Case {
        std::string command;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"loadbin " + empty + " 0x20000000", "Binary file loaded successfully (0 bytes downloaded)"},
        {"loadbin " + data + " 0x20000010", "Binary file loaded successfully (16 bytes downloaded)"},
        {"loadbin " + data + " 0x30000000", "ERROR: Could not write 16 bytes @ address 0x30000000"},
        {"loadbin " + data + " 0x2002FFF8", "ERROR: Could not write 16 bytes @ address 0x2002FFF8"},
        {"loadbin " + (files / "missing.bin").string() + " 0x20000000", "ERROR: Could not open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Monitor(c.command), c.reply);
    }
    EXPECT_EQ(client.Ask("m20000010,10"), ToHex("0123456789abcdef"));
    ExpectServing();
}

// A memory reply never exceeds the packet size announced in qSupported: a read
// that cannot fit is refused with an error reply, as QEMU's gdbstub does.
TEST_F(GdbServerInput, MemoryRepliesStayWithinTheAnnouncedPacketSize) {
    const std::string features = client.Ask("qSupported:hwbreak+");
    ASSERT_NE(features.find("PacketSize=10000;"), std::string::npos) << features;
    constexpr size_t kPacketSize = 0x10000;
    EXPECT_EQ(client.Ask("m0,8000").size(), kPacketSize);  // two digits a byte: the largest that fits
    EXPECT_EQ(client.Ask("x0,8000").size(), 1 + 0x8000u);  // 'b' and the bytes, none of them escaped
    struct Case {
        const char* packet;
        const char* reply;
    };
    const Case refused[] = {{"m0,8001", "E01"}, {"m0,100000", "E01"}, {"m8000000,100000", "E01"},
                            {"x0,10000", "E01"}, {"x0,100000", "E01"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(Shown(client.Ask(c.packet)), c.reply);
    }
    // Escapes count: a 0x7d byte goes out as two, so 0x7fff of them fit behind the 'b', 0x8000 do not.
    std::string escapedBytes;
    for (int i = 0; i < 0x8000; ++i) escapedBytes += "}]";
    ASSERT_EQ(client.Ask("X20000000,8000:" + escapedBytes), "OK");
    EXPECT_TRUE(client.Ask("x20000000,7fff") == "b" + escapedBytes.substr(2));
    EXPECT_EQ(Shown(client.Ask("x20000000,8000")), "E01");
    ExpectServing();
}

// A packet longer than the server's buffer is acknowledged, answered with an
// error, and the next packet is served; the same in no-ack mode.
TEST_F(GdbServerInput, OversizedPacketGetsAnErrorAndTheConnectionStays) {
    const std::string tooLong = "q" + std::string(66560, 'a');
    EXPECT_EQ(client.Ask(tooLong), "E01");
    EXPECT_EQ(client.Ask("m20000000,4"), "00000000");
    EXPECT_EQ(client.Ask("X20000000,11170:" + std::string(70000, 'x')), "E01");
    EXPECT_EQ(client.Ask("QStartNoAckMode"), "OK");
    client.SetNoAck(true);
    EXPECT_EQ(client.Ask(tooLong), "E01");
    ExpectServing();
    EXPECT_NE(sim.process->err().find("Maximum packet size (66561) exceeded."), std::string::npos)
        << sim.process->err();
}

// Long monitor work and files that are no files answer at once (what the answer
// costs the server: under a second of its processor time): a step
// or wait of billions ends at the client's interrupt byte, a sleep or a number
// beyond what the command takes is refused at once, a named pipe or a device
// given to loadbin is refused before it is opened for good, and a file larger
// than any memory is loaded in pieces, not read whole. Each case has a server
// of its own, its peak memory below twice a plain session's.
TEST(GdbServerLongWork, MonitorCommandsAnswerAtOnce) {
    TempDir files;
    const std::string fifo = (files / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    MakeSparseFile(files / "huge.bin", 0x40000000);  // the largest load: far more than the chip's memory
    const std::string huge = (files / "huge.bin").string();
    const long plainPeak = PlainSessionPeakKiB();
    ASSERT_GT(plainPeak, 0);
    struct Case {
        std::string command;
        bool interrupt;   // the interrupt byte follows the packet's acknowledgement
        std::string reply;  // the monitor reply (text), or the bare packet ("OK")
        bool running;     // the target runs meanwhile
        std::string console = "";  // a line the server's console shows
    };
    const std::vector<Case> cases = {
        {"step 4294967295", true, "OK", false, "Step interrupted after "},
        {"waithalt 4294967295", true, "Interrupted while waiting for target to halt", true},
        {"sleep 4294967295", false, "ERROR: Delay of 4294967295 ms is longer than the longest sleep (3600000 ms)",
         false},
        {"sleep 4294967296", false, "Value does not fit in 32 bits (at most 0xFFFFFFFF)", false},
        {"waithalt 0x100000000", false, "Value does not fit in 32 bits (at most 0xFFFFFFFF)", true},
        {"loadbin " + fifo + " 0x20000000", false, "ERROR: Could not open file: not a regular file", false},
        {"loadbin /dev/zero 0x20000000", false, "ERROR: Could not open file: not a regular file", false},
        {"loadbin " + huge + " 0", false, "ERROR: Could not write 1073741824 bytes @ address 0x00000000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        KelvoSimProcess sim{kChip};
        ASSERT_TRUE(sim.Ready()) << sim.process->err();
        GdbClient client;
        ASSERT_TRUE(client.Connect(sim.port));
        const auto monitor = [&client](const std::string& command) {
            return client.Ask("qRcmd," + ToHex(command));
        };
        if (c.running) {
            // "mov pc, r8" with r8 = 0x101 keeps the core busy at 0x100.
            ASSERT_EQ(client.Ask("M100,2:c746"), "OK");
            ASSERT_EQ(client.Ask("P8=01010000"), "OK");
            ASSERT_EQ(FromHex(monitor("reg pc = 0x100")), "Writing register (pc = 0x00000100)\r\n");
            ASSERT_EQ(FromHex(monitor("reg xpsr = 0x01000000")), "Writing register (xpsr = 0x01000000)\r\n");
            ASSERT_EQ(monitor("go"), "OK");
            ASSERT_EQ(FromHex(monitor("IsHalted")), "Not halted\r\n");
        }
        const long work = ProcessorMs(sim.process->pid());
        ASSERT_TRUE(client.SendRaw(GdbClient::Frame("qRcmd," + ToHex(c.command))));
        ASSERT_EQ(client.ReadByte(), '+');
        if (c.interrupt) ASSERT_TRUE(client.SendRaw("\x03"));
        const std::string reply = client.Reply(kAnswerWaitMs);
        EXPECT_LT(ProcessorMs(sim.process->pid()) - work, kAnswerWorkMs) << "the server's processor time for the answer";
        EXPECT_LT(PeakKiB(sim.process->pid()), 2 * plainPeak) << "a plain session's peak: " << plainPeak << " KiB";
        if (reply == "<none>") {
            ADD_FAILURE() << "no answer within " << kAnswerWaitMs << " ms";
            continue;
        }
        EXPECT_EQ(reply == "OK" ? reply : FromHex(reply), c.reply + (reply == "OK" ? "" : "\r\n"));
        if (c.running) EXPECT_EQ(monitor("halt"), "OK");
        EXPECT_EQ(client.Ask("T0", 1000), "OK");
        if (!c.console.empty())
            EXPECT_NE((sim.process->out() + sim.process->err()).find(c.console), std::string::npos)
                << sim.process->out();
    }
}

// A GDB init file is a regular file of at most 1 MiB. One that is a pipe or a
// device, or that is too large, is refused at start with its reason; one that
// becomes so after the start is refused when a client connects, and the client
// is served at once (under a second of the server's processor time), the memory
// below twice a plain session's.
TEST(GdbServerInitFile, PipesDevicesAndHugeFilesAreRefusedWithTheirReason) {
    TempDir files;
    const std::string fifo = (files / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    MakeSparseFile(files / "huge.gdbinit", 2 * 1024 * 1024);
    const std::string huge = (files / "huge.gdbinit").string();
    struct StartCase {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<StartCase> atStart = {
        {{"--x", fifo}, "GDB init file '" + fifo + "' is not a regular file."},
        {{"--x", "/dev/zero"}, "GDB init file '/dev/zero' is not a regular file."},
        {{"--xc", "/dev/urandom"}, "GDB init file '/dev/urandom' is not a regular file."},
        {{"--xc", huge}, "GDB init file '" + huge + "' is larger than 1 MiB."},
        {{fifo}, "Error reading '" + fifo + "': Not a regular file"},
        {{"--excdbg", "4294967295"}, "illegal argument value for option --excdbg: '4294967295'"},
    };
    for (const StartCase& c : atStart) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        KelvoSimProcess sim{kChip, c.args};
        EXPECT_TRUE(sim.EndsWithin(2000)) << "kelvo-sim still runs: " << sim.process->out();
        EXPECT_NE(sim.process->err().find(c.error), std::string::npos) << sim.process->err();
        EXPECT_EQ(sim.process->stop(), 1);
    }

    const long plainPeak = PlainSessionPeakKiB();
    ASSERT_GT(plainPeak, 0);
    struct ConnectCase {
        std::string name;
        void (*make)(const std::filesystem::path& at);
        std::string warning;
    };
    const std::vector<ConnectCase> atConnect = {
        {"pipe", [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
         "Could not open script file: not a regular file."},
        {"device", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); },
         "Could not open script file: not a regular file."},
        {"huge", [](const std::filesystem::path& at) { MakeSparseFile(at, 64 * 1024 * 1024); },
         "Script file is larger than 1 MiB: not executed."},
    };
    for (const ConnectCase& c : atConnect) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path script = files / ("later-" + c.name);
        KelvoSimProcess sim{kChip, {"--xc", script.string()}};
        ASSERT_TRUE(sim.Ready()) << sim.process->err();
        c.make(script);
        GdbClient client;
        ASSERT_TRUE(client.Connect(sim.port));
        const long work = ProcessorMs(sim.process->pid());
        EXPECT_EQ(client.Ask("T0", kAnswerWaitMs), "OK");
        EXPECT_LT(ProcessorMs(sim.process->pid()) - work, kAnswerWorkMs) << "the server's processor time for the answer";
        EXPECT_NE((sim.process->out() + sim.process->err()).find(c.warning), std::string::npos)
            << sim.process->out() << sim.process->err();
        EXPECT_LT(PeakKiB(sim.process->pid()), 2 * plainPeak) << "a plain session's peak: " << plainPeak << " KiB";
    }
}

// A log file that is a named pipe nobody reads is refused at once with the
// message, and the server starts; a regular log file is written as before.
TEST(GdbServerLogFile, APipeWithoutReaderIsRefusedAndTheServerStarts) {
    TempDir files;
    const std::string fifo = (files / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    KelvoSimProcess sim{kChip, {"--log", fifo}};
    EXPECT_TRUE(sim.Ready()) << sim.process->err();
    EXPECT_NE(sim.process->err().find("Could not open logfile '" + fifo + "'."), std::string::npos)
        << sim.process->err();
}

}  // namespace
}  // namespace kelvo::test
