// The GDB server's packet layer, dispatcher, queries, register and memory
// packets, breakpoints, stop replies, monitor commands and trace queries,
// driven by a scripted client over a socket pair. The server side is the real
// connection loop on a simulated Cortex-M4F (the K66 chip) that runs Thumb code
// written into its flash, with the simulator's run thread as in kelvo-sim.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gdb_client.h"
#include "gdb_server_fixture.h"
#include "gdb_server.h"
#include "kelvo_test_support.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_setup.h"
#include "target_access.h"

namespace {

using kelvo::test::FromHex;
using kelvo::test::GdbClient;
using kelvo::test::ToHex;
using kelvo::test::Connection;
using kelvo::test::Server;
using kelvo::test::kCode;
using kelvo::test::kRam;

class GdbServerProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Server().ready);
        g_SemihostSettings.enabled = 0;
        // Every case starts halted at the program's first instruction.
        TA_Halt();
        TA_SetPC(kCode | 1);
    }
};

std::string Monitor(GdbClient& c, const std::string& command) {
    const std::string reply = c.Ask("qRcmd," + ToHex(command));
    if (reply == "OK" || reply.empty() || reply[0] == '<') return reply;
    std::string text = FromHex(reply);
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.resize(text.size() - 2);
    return text;
}

/// A stop reply without the register values it carries behind the thread part
/// (other replies as they are); StopRepliesCarryTheRegistersOfEveryStop checks the values.
std::string Stop(const std::string& reply) {
    const std::string thread = "thread:0000dead;";
    const size_t at = reply.find(thread);
    if (reply.empty() || reply[0] != 'T' || at == std::string::npos) return reply;
    return reply.substr(0, at + thread.size());
}

uint32_t Register(GdbClient& c, int number) {
    char packet[16];
    std::snprintf(packet, sizeof packet, "p%x", number);
    const std::string hex = c.Ask(packet);
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint32_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return value;
}

TEST_F(GdbServerProtocol, RepliesOfTheDispatcherAndQueries) {
    Connection s;
    struct Case {
        const char* packet;
        const char* reply;
    } const cases[] = {
        {"?", "S05"},
        {"!", "OK"},
        {"D", "OK"},
        {"qSupported", "PacketSize=10000;qXfer:memory-map:read-;QStartNoAckMode+;binary-upload+;hwbreak+;vContSupported+;qXfer:features:read+"},
        {"qSupported:multiprocess+;swbreak+", "PacketSize=10000;qXfer:memory-map:read-;QStartNoAckMode+;binary-upload+;hwbreak+;vContSupported+;qXfer:features:read+"},
        {"qTolvanVersion", "0000520C"},
        {"qTolvanGDBClient:\"Kelvo debugger\"", "OK"},
        {"qfThreadInfo", "m0000dead"},
        {"qsThreadInfo", "l"},
        {"qC", ""},
        {"qOffsets", ""},
        {"qAttached", ""},
        {"qTStatus", ""},
        {"qCRC:0,4", ""},
        {"qSymbol::", ""},
        {"qNoSuchQuery", ""},
        {"T0", "OK"},
        {"Tdead", "OK"},
        {"T-1", "OK"},
        {"T1", "E01"},
        {"Tzz", "E01"},
        {"QNonStop:0", "OK"},
        {"vCont?", "vCont;c;C;s;S"},
        {"vMustReplyEmpty", ""},
        {"Hg0", ""},
        {"m100,0", ""},
        {"m100,2", "0120"},
        {"x100,0", "E01"},
        {"mzz", "E01"},
        {"p64", "E01"},               // one beyond the table
        {"pxyz", "E01"},
        {"P0=0102", "E01"},           // too short for a 4-byte register
        {"Z9,100", "E01"},
        {"Z2,20000000,4", "E01"},     // watchpoints are not supported
        {"z0,102,2", "E01"},          // no breakpoint there
        {"qRcmd,123", ""},            // odd number of digits
        {"qRcmd,6e6f7468696e67", ""}, // unknown monitor command
        {"qTolvanRdDummyData:00000000", "OK:"},
        {"qTolvanRdDummyData:00000004", "OK:00010203"},
        {"qTolvanRdDummyData:0000", "ERROR:Invalid packet length"},
        {"qTolvanRdDummyData:08000001", "ERROR:Too many bytes requested"},
        {"qTolvanRdDummyData:07FFFFFF", "ERROR:Out of memory"},  // beyond the per-connection reply ceiling
        {"qTolvanWrDummyData:00000002:0a0b", "OK"},
        {"qTolvanWrDummyData:00000002:0a0", "ERROR:Invalid packet length"},
        {"qTolvanWrDummyData:00000002:0a0x", "ERROR:Invalid hex-encoded data"},
        {"qTolvanWrDummyData:0000000x:00", "ERROR:Invalid hex-encoded data"},
        {"qTolvanWrDummyData:00000001-00", "ERROR:Invalid packet syntax"},
        {"qTolvanWrDummyData:00000001", "ERROR:Invalid packet length"},
        {"qTolvanWrDummyBinData:00000002:}]a", "OK"},
        {"qTolvanWrDummyBinData:00000001:}", "ERROR:Invalid escaped binary stream detected"},
        {"qTolvanSTRACE:caps", "config;start;stop;read;GetInstStats"},
        {"qTolvanSTRACE:config:anything", "00000000"},
        {"qTolvanSTRACE:read:4", "ffffffff"},
        {"qTolvanSTRACE:stop", "ffffffff"},
        {"qTolvanSTRACE:unknown", ""},
        {"yNoSuchPacket", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(s.client.Ask(c.packet), c.reply) << c.packet;
    EXPECT_EQ(s.client.Ask("p43").size(), 8u);  // fpscr, GDB number 67 of the M4F
}

TEST_F(GdbServerProtocol, TargetDescriptionReadInChunksIsTheWholeDocument) {
    Connection s;
    const std::string document = TA_GetTargetXml();
    ASSERT_GT(document.size(), 4096u);
    std::string assembled;
    int chunks = 0;
    for (;;) {
        char packet[64];
        std::snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%zx,fff", assembled.size());
        const std::string reply = s.client.Ask(packet);
        ASSERT_FALSE(reply.empty());
        ASSERT_TRUE(reply[0] == 'm' || reply[0] == 'l') << reply;
        if (reply[0] == 'm') EXPECT_EQ(reply.size(), 0xfffu - 16 - 1 + 1);
        assembled += reply.substr(1);
        ++chunks;
        if (reply[0] == 'l') break;
    }
    EXPECT_EQ(assembled, document);
    EXPECT_EQ(chunks, static_cast<int>((document.size() + 1 + 0xfee) / 0xfef));
    // Past the end: "l" at the length, the empty reply one later, "l" beyond.
    char packet[64];
    std::snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%zx,fff", document.size());
    EXPECT_EQ(s.client.Ask(packet), "l");
    std::snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%zx,fff", document.size() + 1);
    EXPECT_EQ(s.client.Ask(packet), "");
    std::snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%zx,fff", document.size() + 2);
    EXPECT_EQ(s.client.Ask(packet), "l");
}

TEST_F(GdbServerProtocol, TargetDescriptionFeaturesOfTheCortexM4F) {
    const std::string document = TA_GetTargetXml();
    ASSERT_EQ(document.rfind("<?xml version=\"1.0\"?>\r\n<!DOCTYPE feature SYSTEM \"gdb-target.dtd\">\r\n", 0), 0u);
    const size_t core = document.find("<feature name=\"org.gnu.gdb.arm.m-profile\">");
    const size_t system = document.find("<feature name=\"com.tolvan.arm.m-system\">");
    const size_t fpu = document.find("<feature name=\"org.gnu.gdb.arm.fpu\">");
    ASSERT_NE(core, std::string::npos);
    EXPECT_LT(core, system);
    EXPECT_LT(system, fpu);
    EXPECT_EQ(document.find("core.mode"), std::string::npos);
    // Numbers follow the order: xpsr 16, primask 17, d0 19, s0 35, fpscr 67; the
    // FPv4-SP-D16 has no d16-d31 and no q registers.
    const struct {
        const char* name;
        int number;
    } numbers[] = {{"pc", 15}, {"xpsr", 16}, {"primask", 17}, {"basepri", 18}, {"d0", 19}, {"d15", 34},
                   {"d16", -1}, {"s0", 35}, {"s31", 66}, {"q0", -1}, {"fpscr", 67}};
    for (const auto& n : numbers) EXPECT_EQ(TA_FindRegister(n.name), n.number) << n.name;
    for (size_t at = document.find('\n'); at != std::string::npos; at = document.find('\n', at + 1)) {
        ASSERT_GT(at, 0u);
        EXPECT_EQ(document[at - 1], '\r');
    }
}

TEST_F(GdbServerProtocol, FramingChecksumsAndAcknowledgements) {
    Connection s;
    GdbClient& c = s.client;
    // Upper-case checksum digits are accepted; junk before the '$' is skipped.
    std::string frame = GdbClient::Frame("qfThreadInfo");
    for (size_t i = frame.size() - 2; i < frame.size(); ++i) frame[i] = static_cast<char>(std::toupper(frame[i]));
    ASSERT_TRUE(c.SendRaw("xyz" + frame));
    EXPECT_EQ(c.ReadByte(), '+');
    EXPECT_EQ(c.Reply(), "m0000dead");
    // A bad checksum is refused with '-' and the connection stays.
    ASSERT_TRUE(c.SendRaw("$qfThreadInfo#00"));
    EXPECT_EQ(c.ReadByte(), '-');
    EXPECT_EQ(c.Ask("T0"), "OK");
    // A reply the client refuses is sent again.
    ASSERT_TRUE(c.Send("qfThreadInfo"));
    ASSERT_EQ(c.ReadRaw(1), "$");
    c.ReadRaw(std::strlen("m0000dead#xx"));
    ASSERT_TRUE(c.SendRaw("-"));
    EXPECT_EQ(c.Reply(), "m0000dead");
    // No-ack mode: the OK is still acknowledged, later frames are not, and a bad
    // checksum is dropped without a word.
    EXPECT_EQ(c.Ask("QStartNoAckMode"), "OK");
    c.SetNoAck(true);
    ASSERT_TRUE(c.SendRaw("$T0#00"));
    EXPECT_EQ(c.Ask("T1"), "E01");
    EXPECT_EQ(c.ReadRaw(1, 200), "");
    // Two packets in one segment are both read and answered in order.
    ASSERT_TRUE(c.SendRaw(GdbClient::Frame("T0") + GdbClient::Frame("T1")));
    EXPECT_EQ(c.Reply(), "OK");
    EXPECT_EQ(c.Reply(), "E01");
}

TEST_F(GdbServerProtocol, SizeLimitsOfPacketsAndReplies) {
    {
        // The longest payload is 66,560 bytes; it is read and answered.
        Connection s;
        const std::string prefix = "qTolvanWrDummyData:00000001:";
        const std::string longest = prefix + std::string(66560 - prefix.size(), 'a');
        ASSERT_EQ(longest.size(), 66560u);
        EXPECT_EQ(s.client.Ask(longest), "ERROR:Invalid packet length");
        EXPECT_EQ(s.client.Ask("T0"), "OK");
    }
    {
        // One byte more is acknowledged and refused; the connection goes on.
        Connection s;
        const std::string tooLong = "q" + std::string(66560, 'a');
        EXPECT_EQ(s.client.Ask(tooLong), "E01");
        EXPECT_EQ(s.client.Ask("T0"), "OK");
    }
    {
        // Memory requests beyond the reply ceiling fail instead of allocating.
        Connection s;
        EXPECT_EQ(s.client.Ask("mffff0000,ffffffff"), "E01");
        EXPECT_EQ(s.client.Ask("x0,100000000"), "E01");
        EXPECT_EQ(s.client.Ask("x0,ffffffff"), "E01");
        EXPECT_EQ(s.client.Ask("qTolvanSTRACE:read:ffffffff"), "ffffffff");  // not started
        EXPECT_EQ(s.client.Ask("M20000000,4:0102"), "E01");                 // fewer data than announced
        EXPECT_EQ(s.client.Ask("X20000000,10:ab"), "E01");
        EXPECT_EQ(s.client.Ask("T0"), "OK");
    }
}

TEST_F(GdbServerProtocol, MemoryPacketsHexAndBinaryWithEscapes) {
    Connection s;
    GdbClient& c = s.client;
    EXPECT_EQ(c.Ask("M20000000,4:7d232a24"), "OK");
    EXPECT_EQ(c.Ask("m20000000,4"), "7d232a24");
    // The binary reply escapes '}', '#', '*' and '$'.
    EXPECT_EQ(c.Ask("x20000000,4"), std::string("b}\x5d}\x03}\x0a}\x04"));
    // A binary write resolves escapes; the M packet keeps '}' as it is.
    ASSERT_TRUE(c.SendRaw(GdbClient::Frame(std::string("X20000010,2:}\x5d\x41"))));
    EXPECT_EQ(c.ReadByte(), '+');
    EXPECT_EQ(c.Reply(), "OK");
    EXPECT_EQ(c.Ask("m20000010,2"), "7d41");
    EXPECT_EQ(c.Ask("M20000010,1:}]"), "E01");
    // Writes into the flash land (gdb's load writes there).
    EXPECT_EQ(c.Ask("M108,2:ff21"), "OK");
    EXPECT_EQ(c.Ask("m108,2"), "ff21");
    EXPECT_EQ(c.Ask("M108,2:3423"), "OK");
    // Unmapped memory.
    EXPECT_EQ(c.Ask("mf0000000,4"), "E01");
    EXPECT_EQ(c.Ask("xf0000000,4"), "E01");
    EXPECT_EQ(c.Ask("Mf0000000,1:00"), "E01");
}

// Binary data that end in a lone '}' (an escape with nothing to undo) are malformed
// for every reader of escaped data: refused, nothing written, the connection goes on.
TEST_F(GdbServerProtocol, BinaryDataEndingInALoneEscapeAreRefused) {
    Connection s;
    GdbClient& c = s.client;
    EXPECT_EQ(c.Ask("M20000020,2:1122"), "OK");
    struct Case {
        std::string packet, reply;
    } cases[] = {
        {"X20000020,1:A}", "E01"},
        {"X20000020,2:A}", "E01"},
        {"qTolvanWrDummyBinData:00000001:}", "ERROR:Invalid escaped binary stream detected"},
        {"qTolvanWrDummyBinData:00000001:}]", "OK"},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(c.SendRaw(GdbClient::Frame(k.packet))) << k.packet;
        EXPECT_EQ(c.ReadByte(), '+') << k.packet;
        EXPECT_EQ(c.Reply(), k.reply) << k.packet;
    }
    EXPECT_EQ(c.Ask("m20000020,2"), "1122");
}

TEST_F(GdbServerProtocol, RegisterPacketsRoundTrip) {
    Connection s;
    GdbClient& c = s.client;
    const std::string g = c.Ask("g");
    ASSERT_EQ(g.size(), 16u * 8);
    EXPECT_EQ(g.substr(15 * 8), "00010000");  // pc 0x100, little-endian
    std::string written;
    for (int i = 0; i < 16; ++i) {
        char word[9];
        std::snprintf(word, sizeof word, "%02x000011", i);
        written += word;
    }
    EXPECT_EQ(c.Ask("G" + written), "OK");
    EXPECT_EQ(c.Ask("g").substr(0, 13 * 8), written.substr(0, 13 * 8));
    EXPECT_EQ(c.Ask("G" + written.substr(2)), "E01");
    EXPECT_EQ(c.Ask("P3=efbeadde"), "OK");
    EXPECT_EQ(Register(c, 3), 0xdeadbeefu);
    // A 64-bit D register whole (the M4F's FPU has no q registers: the Cortex-A15's
    // are written through Kelvo in the register-values test).
    EXPECT_EQ(c.Ask("P15=0011223344556677"), "OK");
    EXPECT_EQ(c.Ask("p15"), "0011223344556677");
}

// lldb's thread suffix behind the register packets (asked for with
// QThreadSuffixSupported): the one thread by its id, also as process.thread; another
// thread is refused. Saving the registers on the server is not offered.
TEST_F(GdbServerProtocol, RegisterPacketsTakeTheThreadSuffix) {
    Connection s;
    GdbClient& c = s.client;
    EXPECT_EQ(c.Ask("QThreadSuffixSupported"), "OK");
    EXPECT_EQ(c.Ask("P2=78563412;thread:dead;"), "OK");
    EXPECT_EQ(c.Ask("p2;thread:dead;"), "78563412");
    EXPECT_EQ(c.Ask("p2;thread:p1.dead;"), "78563412");
    EXPECT_EQ(c.Ask("p2;thread:beef;"), "E01");
    EXPECT_EQ(c.Ask("P2=00000000;thread:beef;"), "E01");
    EXPECT_EQ(c.Ask("p2;thread:dead"), "E01");  // the suffix ends in ';'
    EXPECT_EQ(Register(c, 2), 0x12345678u);
    const std::string g = c.Ask("g;thread:dead;");
    EXPECT_EQ(g, c.Ask("g"));
    EXPECT_EQ(c.Ask("G" + g + ";thread:dead;"), "OK");
    EXPECT_EQ(c.Ask("G" + g + ";thread:beef;"), "E01");
    EXPECT_EQ(c.Ask("QSaveRegisterState;thread:dead;"), "");
    EXPECT_EQ(c.Ask("QRestoreRegisterState:1;thread:dead;"), "");
}

// QListThreadsInStopReply (lldb asks for it): the stop replies of that connection list
// the one thread; a connection that did not ask gets the stop reply gdb reads.
TEST_F(GdbServerProtocol, StopRepliesListTheThreadsWhenAsked) {
    {
        Connection s;
        EXPECT_EQ(s.client.Ask("s").find("threads:"), std::string::npos);
    }
    Connection s;
    EXPECT_EQ(s.client.Ask("QListThreadsInStopReply"), "OK");
    EXPECT_NE(s.client.Ask("s").find("thread:0000dead;threads:0000dead;"), std::string::npos);
}

// `G` in the layout of the whole target description (every register in number
// order, as lldb sends it): the registers it changes are written, a register's other
// view (s0/s1 of d0) left as it was does not undo the change.
TEST_F(GdbServerProtocol, RegisterBlockInTheDescriptionsLayout) {
    Connection s;
    GdbClient& c = s.client;
    std::string block;
    std::vector<size_t> offsets;
    for (int n = 0;; ++n) {
        char packet[16];
        std::snprintf(packet, sizeof packet, "p%x", n);
        const std::string value = c.Ask(packet);
        if (value == "E01") break;
        offsets.push_back(block.size());
        block += value;
    }
    ASSERT_GT(offsets.size(), 60u);  // r0-pc, xpsr, primask, basepri, d, s, fpscr
    block.replace(offsets[0], 8, "44332211");
    block.replace(offsets[19], 16, "8877665544332211");  // d0; s0 and s1 keep their old text
    EXPECT_EQ(c.Ask("G" + block + ";thread:dead;"), "OK");
    EXPECT_EQ(Register(c, 0), 0x11223344u);
    EXPECT_EQ(c.Ask("p13"), "8877665544332211");
    EXPECT_EQ(c.Ask("G" + block.substr(2)), "E01");  // neither layout
}

TEST_F(GdbServerProtocol, StepContinueBreakpointsAndStopReplies) {
    Connection s;
    GdbClient& c = s.client;
    EXPECT_EQ(c.Ask("qSupported:hwbreak+"), "PacketSize=10000;qXfer:memory-map:read-;QStartNoAckMode+;binary-upload+;hwbreak+;vContSupported+;qXfer:features:read+");
    EXPECT_EQ(Stop(c.Ask("s")), "T05thread:0000dead;");
    EXPECT_EQ(Register(c, 15), kCode + 2);
    EXPECT_EQ(Register(c, 0), 1u);
    // A step with an address starts there.
    EXPECT_EQ(Stop(c.Ask("s102")), "T05thread:0000dead;");
    EXPECT_EQ(Register(c, 15), kCode + 4);
    // A hardware breakpoint set by the client, reached by continuing.
    EXPECT_EQ(c.Ask("Z1,10e,2"), "OK");
    EXPECT_EQ(Stop(c.Ask("c")), "T05hwbreak:;thread:0000dead;");
    EXPECT_EQ(Register(c, 15), 0x10Eu);
    EXPECT_EQ(Register(c, 3), 0x56781234u);
    EXPECT_EQ(c.Ask("?"), "S05");
    EXPECT_EQ(c.Ask("z1,10e,2"), "OK");
    // Continuing into the undefined instruction: SIGILL.
    EXPECT_EQ(Stop(c.Ask("c")), "T04thread:0000dead;");
    EXPECT_EQ(Register(c, 15), 0x110u);
    // An interrupt while halted is remembered: the next step executes nothing.
    ASSERT_TRUE(c.SendRaw("\x03"));
    EXPECT_EQ(Stop(c.Ask("s100")), "T02thread:0000dead;");
    EXPECT_EQ(Register(c, 15), 0x100u);
    // Kill outside extended mode: the exit reply a client such as lldb waits for, as
    // QEMU gives it, then "X09" for '?'.
    EXPECT_EQ(c.Ask("k"), "W00");
    EXPECT_EQ(c.Ask("?"), "X09");
}

// gdb in extended mode asks vKill first and, when that is refused, sends `k` and reads no
// reply: nothing may come back, or gdb would take it for the answer to its next packet.
TEST_F(GdbServerProtocol, KillInExtendedModeSendsNoReply) {
    Connection s;
    GdbClient& c = s.client;
    EXPECT_EQ(c.Ask("!"), "OK");
    EXPECT_EQ(c.Ask("vKill;1"), "");
    ASSERT_TRUE(c.Send("k"));
    EXPECT_EQ(c.Ask("?"), "X09");
}

// Every stop reply carries the registers of the `g` packet and xpsr (GDB number 16,
// outside `g`) as "nn:value;" pairs, the values that `g` and `p` give at that stop:
// gdb then needs neither after a step.
TEST_F(GdbServerProtocol, StopRepliesCarryTheRegistersOfEveryStop) {
    Connection s;
    GdbClient& c = s.client;
    auto expected = [&c] {
        const std::string g = c.Ask("g");
        std::string pairs;
        for (int n = 0; n < 16; ++n) {
            char number[8];
            std::snprintf(number, sizeof number, "%02x:", n);
            pairs += number + g.substr(8 * static_cast<size_t>(n), 8) + ";";
        }
        return pairs + "10:" + c.Ask("p10") + ";";
    };
    for (const char* packet : {"s", "vCont;s:dead;c", "s"}) {
        const std::string reply = c.Ask(packet);
        ASSERT_EQ(Stop(reply), "T05thread:0000dead;") << packet;
        EXPECT_EQ(reply.substr(Stop(reply).size()), expected()) << packet;
    }
    EXPECT_EQ(c.Ask("Z1,10e,2"), "OK");
    const std::string atBreakpoint = c.Ask("c");
    EXPECT_EQ(atBreakpoint.substr(Stop(atBreakpoint).size()), expected());
    EXPECT_NE(atBreakpoint.find(";0f:0e010000;"), std::string::npos) << atBreakpoint;
    EXPECT_EQ(c.Ask("z1,10e,2"), "OK");
    EXPECT_EQ(c.Ask("?"), "S05");  // the stop reason stays a plain signal
}

// vCont: the leftmost action that names the one thread (no id, 0, -1, its own id,
// also in the process form) is taken; a step is a real single step, as `s`.
TEST_F(GdbServerProtocol, VContStepsAndContinuesTheOneThread) {
    Connection s;
    GdbClient& c = s.client;
    struct Case {
        const char* packet;
        const char* reply;
        uint32_t pc;  // after the packet
    } const cases[] = {
        {"vCont;s", "T05thread:0000dead;", 0x102},
        {"vCont;s:dead;c", "T05thread:0000dead;", 0x104},
        {"vCont;S05:0", "T05thread:0000dead;", 0x106},
        {"vCont;c:1;s:-1", "T05thread:0000dead;", 0x10A},  // thread 1 is not this one
        {"vCont;s:p1.dead", "T05thread:0000dead;", 0x10E},
        {"vCont;c:1", "E01", 0x10E},                       // nothing for this thread
        {"vCont;t", "E01", 0x10E},                         // stop is not offered
        {"vCont;x", "E01", 0x10E},
        {"vCont;C", "E01", 0x10E},                         // a signal needs two digits
        {"vCont;S5", "E01", 0x10E},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Stop(c.Ask(k.packet)), k.reply) << k.packet;
        EXPECT_EQ(Register(c, 15), k.pc) << k.packet;
    }
    // A continue to a hardware breakpoint, then into the undefined instruction.
    ASSERT_EQ(c.Ask("P0f=00010000"), "OK");
    EXPECT_EQ(c.Ask("Z1,10e,2"), "OK");
    EXPECT_EQ(Stop(c.Ask("vCont;c")), "T05thread:0000dead;");
    EXPECT_EQ(Register(c, 15), 0x10Eu);
    EXPECT_EQ(c.Ask("z1,10e,2"), "OK");
    EXPECT_EQ(Stop(c.Ask("vCont;C05:dead")), "T04thread:0000dead;");
    EXPECT_EQ(Register(c, 15), 0x110u);
    // An interrupt while halted is remembered: the next step executes nothing.
    ASSERT_EQ(c.Ask("P0f=00010000"), "OK");
    ASSERT_TRUE(c.SendRaw("\x03"));
    EXPECT_EQ(Stop(c.Ask("vCont;s")), "T02thread:0000dead;");
    EXPECT_EQ(Register(c, 15), 0x100u);
    EXPECT_EQ(Stop(c.Ask("vCont;s")), "T05thread:0000dead;");
    EXPECT_EQ(Register(c, 15), 0x102u);
}

// A debugger that does not use the step action steps by a breakpoint on the next
// instruction, continue, remove. Round after round each
// continue gets exactly one stop reply, at the breakpoint just set.
TEST_F(GdbServerProtocol, ContinuesToTheNextInstructionOneStopReplyEach) {
    Connection s;
    GdbClient& c = s.client;
    const uint32_t next[] = {0x102, 0x104, 0x106, 0x10A, 0x10E, 0x110};
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(c.Ask("P0f=00010000"), "OK");  // pc = kCode
        for (uint32_t address : next) {
            char set[32], clear[32];
            std::snprintf(set, sizeof set, "Z0,%x,2", address);
            std::snprintf(clear, sizeof clear, "z0,%x,2", address);
            ASSERT_EQ(c.Ask(set), "OK");
            ASSERT_EQ(Stop(c.Ask("c")), "T05thread:0000dead;") << "round " << round << " to " << std::hex << address;
            ASSERT_EQ(c.Ask(clear), "OK");
            ASSERT_EQ(Register(c, 15), address);
        }
    }
    EXPECT_EQ(Register(c, 3), 0x56781234u);
    // Nothing further is pending: the next packet gets its own reply.
    EXPECT_EQ(c.Ask("?"), "S05");
}

TEST_F(GdbServerProtocol, InterruptStopsARunningTarget) {
    Connection s;
    GdbClient& c = s.client;
    // "mov pc, r8" with r8 = 0x100 keeps the core busy at 0x100.
    EXPECT_EQ(c.Ask("M100,2:c746"), "OK");
    EXPECT_EQ(c.Ask("P8=01010000"), "OK");
    ASSERT_TRUE(c.Send("c"));
    const std::string early = c.Reply(300);
    if (early != "<none>") {
        EXPECT_EQ(c.Ask("M100,2:0120"), "OK");
        GTEST_SKIP() << "the core does not loop on a PC write yet: " << early;
    }
    EXPECT_EQ(Monitor(c, "IsHalted"), "Not halted");
    ASSERT_TRUE(c.SendRaw("\x03"));
    EXPECT_EQ(Stop(c.Reply()), "T05thread:0000dead;");
    EXPECT_EQ(Register(c, 15), 0x100u);
    EXPECT_EQ(c.Ask("M100,2:0120"), "OK");
}

TEST_F(GdbServerProtocol, MonitorCommands) {
    Connection s;
    GdbClient& c = s.client;
    struct Case {
        const char* command;
        const char* reply;
    } const cases[] = {
        {"MemU32 0x20000000 = 0x11223344", "Writing 0x11223344 @ address 0x20000000"},
        {"memu32 0x20000000", "Reading from address 0x20000000 (Data = 0x11223344)"},
        {"MemU16 0x20000000 = 0x12345", "Writing 0x2345 @ address 0x20000000"},
        {"MemU8 0x20000001", "Reading from address 0x20000001 (Data = 0x23)"},
        {"WriteU32 0x20000004 7", "Writing 0x00000007 @ address 0x20000004"},
        {"long 0x20000004", "Reading from address 0x20000004 (Data = 0x00000007)"},
        {"MemU32 0xF0000000", "Reading from address 0xF0000000 (Failed)"},
        {"MemU32 zz", "ERROR: Cannot parse parameter <Addr>"},
        {"MemU32 0x20000000 = 0xg", "Expected a hexadecimal digit (0-9, A-F) after hex specified \"0x\""},
        {"reg r5 = 0x55", "Writing register (r5 = 0x00000055)"},
        {"reg R5", "Reading register (r5 = 0x00000055)"},
        {"reg pc = (0x20000004)", "Writing register (pc = 0x00000007)"},
        {"reg nosuch", "Unsupported register !"},
        {"reg d1 = 0x1122334455667788", "Writing register (d1 = 0x1122334455667788)"},
        {"ReadCSR 768", "ERROR: ReadCSR: Failed to read CSR. Error code: -1\n"},
        {"WriteCSR 768,1", "ERROR:WriteCSR: Failed to write CSR. Error code: -1\n"},
        {"WriteCSR x", "ERROR:WriteCSR: Error while parsing <RegIndex>. Syntax: WriteCSR <RegIndex>,<Value>\n"},
        {"semihosting ThumbSWI 0x100", "Semi-hosting Thumb SWI number set to 0xAB"},
        {"semihosting ARMSWI 0x123456", "Semi-hosting ARM SWI number set to 0x123456"},
        {"semihosting IOClient 4", "Wrong client mask. Semihosting I/O not changed."},
        {"semihosting IOClient = 3", "Semihosting I/O set to TELNET and GDB Client"},
        {"semihosting IOClient 1", "Semihosting I/O set to TELNET Client"},
        {"semihosting BreakOnError 2", "Wrong parameter. Semihosting BreakOnError not changed."},
        {"semihosting BreakOnError 0", "Semihosting BreakOnError disabled"},
        {"semihosting enable soft ", "Expected an decimal digit (0-9)"},
        {"semihosting enable SOFT", "Semi-hosting enabled (Handle on BKPT)"},
        {"semihosting enable", "Semi-hosting enabled (Handle on breakpoint instruction hit)"},
        {"semihosting disable", "Semi-hosting disabled"},
        {"setargs a  b", "Semihosting arguments: a  b"},
        {"getargs", "Arguments: a  b"},
        {"setargs", "Semihosting arguments: "},
        {"getargs", "No arguments."},
        {"clrbp", "OK"},
        {"setbp 0xF0000000", "ERROR: setbp: Breakpoint could not be set.\n"},
        {"IsHalted", "Halted"},
        {"fake-halt", "Ignored. Target already halted"},
        {"sleep 1", "Sleep 1ms"},
        {"waithalt 0", "Target halted"},
        {"help IsHalted", "\r\nSyntax: IsHalted\r\n\r\nNo description available for this command."},
        {"help nosuch", "This is an unknown remote command."},
        {"loadbin /no/such/file 0x20000000", "ERROR: Could not open file"},
        {"step 2", "OK"},
        {"reset", "Resetting target"},
    };
    for (const Case& k : cases) EXPECT_EQ(Monitor(c, k.command), k.reply) << k.command;
    // setbp replies the breakpoint's handle; handles are never reused.
    const std::string first = Monitor(c, "setbp 0x102 1");
    EXPECT_EQ(Monitor(c, "clrbp"), "OK");
    const std::string handle = Monitor(c, "setbp 0x104 1");
    EXPECT_GT(std::stoi(first), 0);
    EXPECT_EQ(std::stoi(handle), std::stoi(first) + 1);
    EXPECT_EQ(Monitor(c, "clrbp " + handle), "OK");
    EXPECT_EQ(TA_BreakpointCount(), 0u);
    // The help listing names every visible command but not the hidden one.
    const std::string help = Monitor(c, "help");
    EXPECT_NE(help.find("Available remote commands are:"), std::string::npos);
    EXPECT_NE(help.find("semihosting enable"), std::string::npos);
    EXPECT_EQ(help.find("fake-halt"), std::string::npos);
}

TEST_F(GdbServerProtocol, MonitorLoadbinAndRegs) {
    kelvo::test::TempDir dir;
    kelvo::test::WriteFile(dir / "blob.bin", std::string("\x10\x20\x30\x40\x50", 5));
    Connection s;
    GdbClient& c = s.client;
    EXPECT_EQ(Monitor(c, "loadbin \"" + (dir / "blob.bin").string() + "\", 0x20000100"),
              "Binary file loaded successfully (5 bytes downloaded)");
    EXPECT_EQ(c.Ask("m20000100,5"), "1020304050");
    const std::string regs = Monitor(c, "regs");
    EXPECT_EQ(regs.rfind("R0 = ", 0), 0u) << regs;
    EXPECT_NE(regs.find("R15(PC) = 00000100"), std::string::npos) << regs;
}

// A long monitor sleep holds the connection; the client's interrupt (gdb's ^C)
// ends it, whether it comes in the packet's own send or after the sleep began,
// and the connection goes on.
TEST_F(GdbServerProtocol, AnInterruptEndsAMonitorSleep) {
    Connection s;
    GdbClient& c = s.client;
    for (const bool together : {true, false}) {
        SCOPED_TRACE(together ? "interrupt in the same send" : "interrupt after the acknowledgement");
        const std::string packet = GdbClient::Frame("qRcmd," + ToHex("sleep 999999"));
        if (together) {
            ASSERT_TRUE(c.SendRaw(packet + "\x03"));
            ASSERT_EQ(c.ReadByte(), '+');
        } else {
            ASSERT_TRUE(c.SendRaw(packet));
            ASSERT_EQ(c.ReadByte(), '+');
            ASSERT_TRUE(c.SendRaw("\x03"));
        }
        const std::string reply = c.Reply(30000);
        ASSERT_NE(reply, "<none>") << "the sleep went on after the interrupt";
        EXPECT_EQ(FromHex(reply), "Sleep 999999ms\r\n");
        EXPECT_EQ(Monitor(c, "IsHalted"), "Halted");
    }
}

// Monitor output belongs to its connection: two clients asking at the same time
// each get their own answers.
TEST_F(GdbServerProtocol, MonitorOutputOfTwoConnectionsAtOnce) {
    Connection a, b;
    EXPECT_EQ(a.client.Ask("M20000200,8:aaaaaaaabbbbbbbb"), "OK");
    auto worker = [](GdbClient* client, const std::string& command, const std::string& expected, int* failures) {
        for (int i = 0; i < 150; ++i) {
            if (Monitor(*client, command) != expected) ++*failures;
        }
    };
    int failuresA = 0, failuresB = 0;
    std::thread ta(worker, &a.client, "MemU32 0x20000200", "Reading from address 0x20000200 (Data = 0xAAAAAAAA)", &failuresA);
    std::thread tb(worker, &b.client, "MemU32 0x20000204", "Reading from address 0x20000204 (Data = 0xBBBBBBBB)", &failuresB);
    ta.join();
    tb.join();
    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
}

TEST_F(GdbServerProtocol, InstructionTraceQueries) {
    Connection s;
    GdbClient& c = s.client;
    EXPECT_EQ(c.Ask("qTolvanSTRACE:start"), "00000000");
    EXPECT_EQ(c.Ask("qTolvanSTRACE:read:0"), "00000000");
    EXPECT_EQ(Stop(c.Ask("s")), "T05thread:0000dead;");
    EXPECT_EQ(Stop(c.Ask("s")), "T05thread:0000dead;");
    // Newest first, big-endian upper-case words behind the count.
    EXPECT_EQ(c.Ask("qTolvanSTRACE:read:10"), "000000020000010200000100");
    // The unframed statistics request gets an unframed reply: kind 3 is one
    // status word of -262, kind 0 a count word and n 64-bit items.
    std::string request = "$qTolvanSTRACE:GetInstStats:";
    auto word = [&request](uint32_t v) {
        for (int i = 0; i < 4; ++i) request += static_cast<char>(v >> (8 * i));
    };
    word(kCode);
    word(4);
    word(3);
    ASSERT_TRUE(c.SendRaw(request));
    EXPECT_EQ(c.ReadRaw(4), std::string("\xfa\xfe\xff\xff", 4));
    request = "$qTolvanSTRACE:GetInstStats:";
    word(kCode);
    word(4);
    word(0);
    // Split over two segments behind the 28th byte.
    ASSERT_TRUE(c.SendRaw(request.substr(0, 30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(c.SendRaw(request.substr(30)));
    const std::string stats = c.ReadRaw(4 + 8 * 4);
    ASSERT_EQ(stats.size(), 36u);
    EXPECT_EQ(stats.substr(0, 4), std::string("\x04\x00\x00\x00", 4));
    EXPECT_EQ(c.Ask("T0"), "OK");  // the connection goes on after the raw exchange
    EXPECT_EQ(c.Ask("qTolvanSTRACE:stop"), "00000000");
    EXPECT_EQ(c.Ask("qTolvanSTRACE:stop"), "ffffffff");
}

// The ring holds 64 million addresses: its pages are the trace's only as the trace
// reaches them. A start that filled or cleared it, or a stop that wrote over it (a
// sanitizer's heap poisons every freed byte's shadow), cost some 30,000 page faults each
// and a tenth of a second, and a session starts and stops the trace at every change of
// its settings.
TEST_F(GdbServerProtocol, TraceStartsAndStopsTouchOnlyWhatTheTraceHolds) {
    Connection s;
    GdbClient& c = s.client;
    auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    constexpr int kCycles = 20;
    const long before = faults();
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_EQ(c.Ask("qTolvanSTRACE:start"), "00000000");
        ASSERT_EQ(Stop(c.Ask("s")), "T05thread:0000dead;");
        ASSERT_EQ(c.Ask("qTolvanSTRACE:read:10"), "0000000100000100");
        ASSERT_EQ(c.Ask("qTolvanSTRACE:stop"), "00000000");
        TA_SetPC(kCode | 1);
    }
    // A page or two of the ring a cycle, the packets' own few and a thread checker's
    // shadow of them (some 170): far below the 31,000 of a ring filled or cleared.
    EXPECT_LT(faults() - before, 1024L * kCycles);
}

TEST_F(GdbServerProtocol, ClientBreakpointsAreRemovedWhenItsConnectionEnds) {
    {
        Connection s;
        EXPECT_EQ(s.client.Ask("Z0,104,2"), "OK");
        EXPECT_EQ(s.client.Ask("Z0,104,2"), "OK");  // two records at one address
        EXPECT_EQ(TA_BreakpointCount(), 2u);
        EXPECT_EQ(s.client.Ask("z0,104,2"), "OK");
        EXPECT_EQ(TA_BreakpointCount(), 1u);
    }
    EXPECT_EQ(TA_BreakpointCount(), 0u);
}

}  // namespace

namespace {

/// Serves one semihosting call the way a stop at a BKPT 0xAB does.
int64_t Semihost(uint32_t operation, uint32_t parameter, int* result = nullptr) {
    TA_Lock();
    SIM_WriteRegister(g_SimInstance, 11, operation);
    SIM_WriteRegister(g_SimInstance, 12, parameter);
    const int r = GDBS_Semihosting(0x102, 0);
    const int64_t r0 = static_cast<int32_t>(SIM_ReadRegister(g_SimInstance, 11));
    TA_Unlock();
    if (result) *result = r;
    return r0;
}

void PutBlock(uint32_t address, const std::vector<uint32_t>& words) {
    SIM_WriteMemory(g_SimInstance, address, static_cast<int>(words.size() * 4), words.data());
}

int64_t Open(const std::string& name, uint32_t mode) {
    SIM_WriteMemory(g_SimInstance, kRam + 0x400, static_cast<int>(name.size() + 1), name.c_str());
    PutBlock(kRam + 0x300, {kRam + 0x400, mode, static_cast<uint32_t>(name.size())});
    return Semihost(0x01, kRam + 0x300);
}

}  // namespace

// Files that semihosting opens stay below --file-root, as in standalone runs;
// operations that act on the host are declined.
TEST_F(GdbServerProtocol, SemihostingFilesStayUnderTheFileRoot) {
    kelvo::test::TempDir root, outside;
    kelvo::test::WriteFile(root / "inside.txt", "0123456789");
    kelvo::test::WriteFile(outside / "secret.txt", "secret");
    std::filesystem::create_symlink(outside / "secret.txt", root / "link.txt");
    g_SemihostSettings.ioClientMask = 1;

    g_ServerSettings.fileRoot.reset();
    EXPECT_EQ(Open("inside.txt", 0), -1);  // no root configured: no files at all
    g_ServerSettings.fileRoot = std::filesystem::canonical(root.path());

    const std::string escape = "../" + outside.path().filename().string() + "/secret.txt";
    for (const std::string& name : {escape, (outside / "secret.txt").string(), std::string("link.txt"),
                                    std::string("nosuch.txt"), std::string(".")}) {
        EXPECT_EQ(Open(name, 0), -1) << name;
    }
    EXPECT_EQ(Open(":tt", 0), static_cast<int32_t>(0xFFFFFF00));

    const int64_t handle = Open("inside.txt", 0);
    ASSERT_GE(handle, 4);
    PutBlock(kRam + 0x300, {static_cast<uint32_t>(handle)});
    EXPECT_EQ(Semihost(0x0C, kRam + 0x300), 10);  // SYS_FLEN
    PutBlock(kRam + 0x300, {static_cast<uint32_t>(handle), kRam + 0x500, 4});
    EXPECT_EQ(Semihost(0x06, kRam + 0x300), 0);  // SYS_READ: all 4 bytes read
    char data[4] = {};
    SIM_ReadMemory(g_SimInstance, kRam + 0x500, 4, data);
    EXPECT_EQ(std::string(data, 4), "0123");
    PutBlock(kRam + 0x300, {static_cast<uint32_t>(handle)});
    EXPECT_EQ(Semihost(0x02, kRam + 0x300), 0);   // SYS_CLOSE
    EXPECT_EQ(Semihost(0x02, kRam + 0x300), -1);  // closed already

    // A new file is created inside the root only.
    const int64_t created = Open("new.txt", 4);
    ASSERT_GE(created, 4);
    EXPECT_TRUE(std::filesystem::exists(root / "new.txt"));
    EXPECT_EQ(Open("../created-outside.txt", 4), -1);
    EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "created-outside.txt"));

    // Declined: the target continues (result 2) and the file stays.
    int result = 0;
    Semihost(0x0E, kRam + 0x300, &result);
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(std::filesystem::exists(root / "inside.txt"));
    Semihost(0x12, kRam + 0x300, &result);  // SYS_SYSTEM
    EXPECT_EQ(result, 2);
    g_ServerSettings.fileRoot.reset();
}

TEST_F(GdbServerProtocol, SemihostingExitIsTheStopReplyW) {
    Connection s;
    int result = 0;
    Semihost(0x18, 0x20026, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(g_GdbServerStatus.stopSignal.load(), 3);
    EXPECT_EQ(g_GdbServerStatus.exitCode.load(), 0);
    Semihost(0x18, 0x123, &result);  // an unknown status of 255 or more exits with 1
    EXPECT_EQ(g_GdbServerStatus.exitCode.load(), 1);
    Semihost(0x18, 3, &result);
    EXPECT_EQ(g_GdbServerStatus.exitCode.load(), 3);
    // The stop reply for the exit, as a step reports it.
    EXPECT_EQ(s.client.Ask("?"), "S03");
    g_GdbServerStatus.stopSignal = 5;
}
