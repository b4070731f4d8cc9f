// kelvo-sim started as a process and spoken to over a socket: input at the edges
// of what the protocol allows gets a sound answer and the connection goes on.
// Zero-length writes, binary loads that cannot be written, memory reads beyond
// the packet size the server announced, packets beyond the server's buffer. Run
// in the sanitizer build, a null-pointer copy ends the server and fails the case.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvo::test
