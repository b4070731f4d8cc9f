// The GDB client against the scripted server: framing and reception,
// negotiation, target description, registers, memory, run control, reset,
// flash download. Cases are tables; the server's own correctness is checked
// by gdb-multiarch (rsp_server_gdb_test.cpp).
#include <gtest/gtest.h>

#include <cstring>

#include "gdb_client.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "rsp_fixture.h"

namespace {

const char* Connect(RspScriptServer& server) {
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(SetGdbServerAddress(address.c_str()), 0);
    return RunConnectSequence();
}

bool Sent(RspScriptServer& server, const std::string& packet) {
    for (const std::string& p : server.Received())
        if (p == packet) return true;
    return false;
}

// ---- pure parsers ------------------------------------------------------------------------

TEST(GdbParsers, StopReplies) {
    struct Case {
        const char* text;
        int result;
        uint32_t signal;
        const char* rest;
    } cases[] = {
        {"S05", 0, 5, ""},        {"S0b", 0, 11, ""},    {"S05xx", -1, 0, ""}, {"T05", 0, 5, ""},
        {"T0bthread:1;", 0, 11, "thread:1;"},             {"W00", -1, 0, ""},   {"X09", -1, 0, ""},
        {"OK", -1, 0, ""},        {"E01", -1, 0, ""},    {"", -1, 0, ""},      {"Tzz", -1, 0, ""},
    };
    for (const Case& c : cases) {
        uint32_t sig = 99;
        std::string rest = "x";
        EXPECT_EQ(ParseStopReply(c.text, &sig, &rest), c.result) << c.text;
        EXPECT_EQ(sig, c.signal) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(GdbParsers, ServerAddresses) {
    struct Case {
        const char* text;
        int result;
        uint32_t address;
        uint16_t port;
    } cases[] = {
        {"localhost:2331", 0, 0x7F000001u, 2331}, {"LOCALHOST", 0, 0x7F000001u, 2331}, {":4000", 0, 0x7F000001u, 4000},
        {"", 0, 0x7F000001u, 2331},              {"10.1.2.3:99", 0, 0x0A010203u, 99}, {"myhost", -1, 0, 0},
        {"1.2.3.4:x", -2, 0, 0},
    };
    for (const Case& c : cases) {
        SetGdbServerAddress("9.9.9.9:9");
        EXPECT_EQ(SetGdbServerAddress(c.text), c.result) << c.text;
        EXPECT_EQ(GdbState().serverAddress, c.result == 0 ? c.address : 0x09090909u) << c.text;
        EXPECT_EQ(GdbState().serverPort, c.result == 0 ? c.port : 9) << c.text;
    }
}

TEST(GdbParsers, SupportedRepliesAndSizes) {
    struct Case {
        const char* reply;
        int result;
        int packetSize;
        int vFlash;
    } cases[] = {
        {"PacketSize=4000;qXfer:features:read+;QStartNoAckMode+", 0, 0x4000, 0},
        {"PacketSize=1000;qXfer:memory-map:read+", 0, 0x1000, 1},
        {"qXfer:memory-map:read-", 0, 4096, 0},
        {"PacketSize=1000;", -1, 0x1000, 0},                    // a trailing ';' is malformed
        {"PacketSize=7fffffff", 0, kGdbMaxPacketSize, 0},        // capped
        {"PacketSize=0", 0, 64, 0},
        {"swbreak+;hwbreak+;qRelocInsn-;vContSupported+", 0, 4096, 0},
    };
    for (const Case& c : cases) {
        GdbState().capabilities.clear();
        EXPECT_EQ(ParseSupportedReply(c.reply), c.result) << c.reply;
        EXPECT_EQ(GdbCap("PacketSize"), c.packetSize) << c.reply;
        EXPECT_EQ(GdbCap("vFlash"), c.vFlash) << c.reply;
    }
}

TEST(GdbParsers, MonitorTextAndReplies) {
    EXPECT_EQ(HexEncodeMonitorText("reset"), "7265736574");
    EXPECT_EQ(HexEncodeMonitorText("a\nb\xe9"), "6162");
    struct Case {
        const char* reply;
        int result;
        const char* text;
    } cases[] = {{"4F4B", 0, "OK"}, {"OK", -2, ""}, {"O4F4B", 0, "OK"}, {"O", -1, ""}, {"E01", -1, ""},
                 {"", 0, ""},       {"52650a", 0, "Re"}};
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(HexDecodeReplyText(c.reply, &out, true), c.result) << c.reply;
        EXPECT_EQ(out, c.text) << c.reply;
    }
    EXPECT_EQ(ClassifyErrorReply(""), 0);
    EXPECT_EQ(ClassifyErrorReply("E0a"), 1);
    EXPECT_EQ(ClassifyErrorReply("E.bad"), 2);
    EXPECT_EQ(ClassifyErrorReply("Exy"), -1);
}

TEST(GdbParsers, EscapesAndRunLengthsAreExpanded) {
    struct Case {
        std::string wire;
        std::string payload;
    } cases[] = {{"0* ", "0000"}, {"12* 3", "122223"}, {"}\x03}\x04}]", "#$}"}, {"ab", "ab"}, {"x*!", "xxxxx"}};
    for (const Case& c : cases) {
        std::string payload;
        EXPECT_TRUE(DecodeRspPayload(c.wire.data(), int(c.wire.size()), &payload)) << c.wire;
        EXPECT_EQ(payload, c.payload) << c.wire;
    }
    // A payload that ends in a lone '}' is malformed.
    std::string payload;
    for (const std::string wire : {"OK}", "}", "a}]}"}) EXPECT_FALSE(DecodeRspPayload(wire.data(), int(wire.size()), &payload)) << wire;
}

// ---- against the scripted server ---------------------------------------------------------------

TEST(GdbClient, ConnectsFollowsIncludedDescriptionAndReadsRegisters) {
    RspScriptServer server(ConnectRules());
    ASSERT_EQ(Connect(server), nullptr);
    EXPECT_TRUE(GdbState().noAckMode);
    EXPECT_TRUE(Sent(server, "qXfer:features:read:arm-m-profile.xml:0,1000"));
    EXPECT_EQ(GdbState().registersByNumber.size(), 17u);
    for (int n : {0, 7, 13, 15, 16}) {
        uint64_t v = 0;
        int ok = 0;
        ASSERT_EQ(ReadTargetRegister(n, &v, &ok), 0) << n;
        EXPECT_EQ(v, FixtureReg(n)) << n;
    }
    uint8_t mem[4], st[4];
    EXPECT_EQ(ReadTargetMemory(0x20000000, 4, 1, mem, st), 1);
    EXPECT_EQ(mem[0], 0x78);
    CloseGdbConnection();
    EXPECT_TRUE(Sent(server, "D"));
}

struct ReceiveCase {
    const char* name;
    std::vector<std::string> replies;
    const char* expected;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class Reception : public testing::TestWithParam<ReceiveCase> {};

// In acknowledgement mode: what arrives in odd shapes is still one good reply,
// and a frame that arrives in two pieces is never refused.
TEST_P(Reception, OddlyShapedRepliesArriveWhole) {
    auto rules = ConnectRules("PacketSize=1000;qXfer:features:read+");
    rules.insert(rules.begin(), {"qKelvoTest", GetParam().replies});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    ASSERT_FALSE(GdbState().noAckMode);
    ASSERT_EQ(SendRspCommand("qKelvoTest"), 0);
    std::string reply;
    ASSERT_GE(ReceiveRspReply(&reply), 1);
    EXPECT_EQ(reply, GetParam().expected);
    EXPECT_EQ(server.Acks().find('-'), std::string::npos) << server.Acks();
    CloseGdbConnection();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reception,
    testing::Values(ReceiveCase{"Split", {"split:hello world"}, "hello world"},
                    ReceiveCase{"RunLength", {"raw:" + RspScriptServer::Frame("0* ")}, "0000"},
                    ReceiveCase{"UpperCaseChecksum", {"upper:OK"}, "OK"},
                    ReceiveCase{"AckBeforeFrame", {"raw:+$OK#9a"}, "OK"},
                    ReceiveCase{"StrayBytesFirst", {"raw:\r\n", "OK"}, "OK"},
                    ReceiveCase{"Escaped", {"raw:" + RspScriptServer::Frame("a}]b")}, "a}b"}),
    [](const auto& info) { return std::string(info.param.name); });

// A corrupt frame is refused with '-' and the one sent after it is the reply: a bad
// checksum, and a payload that ends in a lone '}' (an escape with nothing to undo).
TEST(GdbClient, ACorruptFrameIsRefusedAndTheNextTaken) {
    for (const std::string corrupt : {std::string("raw:$OK#00"), "raw:" + RspScriptServer::Frame("OK}")}) {
        SCOPED_TRACE(corrupt);
        auto rules = ConnectRules("PacketSize=1000;qXfer:features:read+");
        rules.insert(rules.begin(), {"qKelvoTest", {corrupt, "OK"}});
        RspScriptServer server(rules);
        ASSERT_EQ(Connect(server), nullptr);
        ASSERT_EQ(SendRspCommand("qKelvoTest"), 0);
        std::string reply;
        ASSERT_GE(ReceiveRspReply(&reply), 1);
        EXPECT_EQ(reply, "OK");
        for (int i = 0; i < 200 && server.Acks().find('-') == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_NE(server.Acks().find('-'), std::string::npos);
        CloseGdbConnection();
    }
}

// Once connected to a halted target the log cuts long packets: a command
// keeps its first 196 characters and "...", a reply its first 200 bytes and
// "..."; what fits the 200 stays whole.
TEST(GdbClient, LongPacketsAreCutInTheLog) {
    const std::string c300 = "qKelvoLog" + std::string(291, 'c'), r300(300, 'r');
    const std::string c200 = "qKelvoLog" + std::string(191, 'c'), r200(200, 'r');
    const struct {
        std::string command, reply, loggedCommand, loggedReply;
    } cases[] = {
        {c300, r300, c300.substr(0, 196) + "...", r300.substr(0, 200) + "..."},
        {c200, r200, c200, r200},
    };
    GDB_InstallHostInterface();
    const HostInterfaceApi& api = *HostInterfaceApiGdbServer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.size());
        kelvo::test::TempDir dir;
        const std::string log = (dir / "gdb.log").string();
        api.HOLVEX_SetLogFile(log.c_str());
        auto rules = ConnectRules();
        rules.insert(rules.begin(), {"qKelvoLog", {c.reply}});
        RspScriptServer server(rules);
        ASSERT_EQ(Connect(server), nullptr);
        ASSERT_EQ(GdbState().logTruncateLength, 200);
        ASSERT_EQ(SendRspCommand(c.command.c_str()), 0);
        std::string reply;
        ASSERT_GE(ReceiveRspReply(&reply), 1);
        EXPECT_EQ(reply, c.reply);
        CloseGdbConnection();
        api.HOLVEX_SetLogFile("");
        const std::string text = kelvo::test::ReadFile(log);
        EXPECT_NE(text.find("  > '" + c.loggedCommand + "'\n"), std::string::npos) << text;
        EXPECT_NE(text.find("  < '" + c.loggedReply + "'\n"), std::string::npos) << text;
    }
}

TEST(GdbClient, TransferThatNeverEndsIsCutShort) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"qXfer:features:read:target.xml:", {"m"}});  // empty pieces for ever
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);  // the description is empty, the connection stands
    EXPECT_TRUE(GdbState().registersByNumber.empty());
    CloseGdbConnection();
}

TEST(GdbClient, DescriptionInPiecesIsJoined) {
    const std::string xml = kTargetXml;
    const size_t third = xml.size() / 3;
    // Offsets follow the received lengths: two "m" pieces and an "l" piece.
    char off1[16], off2[16];
    std::snprintf(off1, sizeof off1, "%zx", third);
    std::snprintf(off2, sizeof off2, "%zx", 2 * third);
    auto pieces = ConnectRules();
    pieces.insert(pieces.begin(), {"qXfer:features:read:target.xml:0,", {"m" + xml.substr(0, third)}});
    pieces.insert(pieces.begin(), {std::string("qXfer:features:read:target.xml:") + off1 + ",",
                                   {"m" + xml.substr(third, third)}});
    pieces.insert(pieces.begin(), {std::string("qXfer:features:read:target.xml:") + off2 + ",",
                                   {"l" + xml.substr(2 * third)}});
    RspScriptServer server(pieces);
    ASSERT_EQ(Connect(server), nullptr);
    EXPECT_EQ(GdbState().registersByNumber.size(), 17u);
    CloseGdbConnection();
}

TEST(GdbClient, RegistersTravelInTargetByteOrder) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"P", {"OK"}});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    const uint32_t idx[2] = {3, 15};
    const uint64_t vals[2] = {0x12345678, 0x1};
    uint8_t st[2] = {9, 9};
    EXPECT_EQ(WriteTargetRegisters64(idx, vals, st, 2), 0);
    EXPECT_EQ(st[0], 0);
    EXPECT_TRUE(Sent(server, "P3=78563412"));
    EXPECT_TRUE(Sent(server, "Pf=01000000"));
    CloseGdbConnection();
}

TEST(GdbClient, ServerWithoutXGetsM) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"X", {""}});
    rules.insert(rules.begin(), {"M", {"OK"}});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    const uint8_t data[4] = {0xDE, 0xAD, '#', '$'};
    EXPECT_EQ(WriteTargetMemory(0x20000010, 1, 4, data), 4);
    EXPECT_TRUE(Sent(server, "M20000010,4:dead2324"));
    EXPECT_EQ(WriteTargetMemory(0x20000014, 1, 4, data), 4);  // straight to "M" now
    EXPECT_TRUE(Sent(server, "M20000014,4:dead2324"));
    CloseGdbConnection();
}

struct ResetCase {
    const char* name;
    std::vector<RspRule> rules;
    int result;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class Reset : public testing::TestWithParam<ResetCase> {};

TEST_P(Reset, FallsBackToRAndStaysInStep) {
    auto rules = ConnectRules();
    for (auto it = GetParam().rules.rbegin(); it != GetParam().rules.rend(); ++it) rules.insert(rules.begin(), *it);
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    GdbState().rspTimeoutMs = 400;
    EXPECT_EQ(GdbReset(), GetParam().result);
    EXPECT_TRUE(Sent(server, "R42"));
    EXPECT_EQ(GdbCap("qRcmdReset"), 0);
    if (GetParam().result == 0) {
        // The next exchange gets its own reply, not a leftover of the reset.
        uint8_t mem[4], st[4];
        EXPECT_EQ(ReadTargetMemory(0x20000000, 4, 1, mem, st), 1);
        EXPECT_EQ(mem[0], 0x78);
    }
    CloseGdbConnection();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Reset,
    testing::Values(ResetCase{"SilentR", {{"qRcmd", {""}}, {"R", {"none"}}, {"?", {"S05"}}}, 0},
                    ResetCase{"AnsweringR", {{"qRcmd", {"E01"}}, {"R", {"OK"}}, {"?", {"S05"}}}, 0},
                    ResetCase{"DeadAfterR", {{"qRcmd", {""}}, {"R", {"none"}}, {"?", {"none"}}}, -1},
                    // "R" answered empty: the server does not know it, nothing was reset.
                    ResetCase{"UnknownR", {{"qRcmd", {""}}, {"R", {""}}, {"?", {"S05"}}}, -1},
                    // QEMU: "unknown command: 'reset'" on the console, then "OK".
                    ResetCase{"MonitorOkAfterUnknownCommand",
                              {{"qRcmd", {"O756e6b6e6f776e20636f6d6d616e643a20277265736574270d0a", "OK"}},
                               {"R", {"none"}},
                               {"?", {"S05"}}},
                              0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GdbClient, MonitorResetOfTheSimulatorIsEnough) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"qRcmd,7265736574", {"526573657474696e67207461726765740a"}});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    EXPECT_EQ(GdbReset(), 0);
    EXPECT_FALSE(Sent(server, "R42"));
    CloseGdbConnection();
}

TEST(GdbClient, FailedStepIsAFailure) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"s", {"E01"}, 1});
    rules.insert(rules.begin() + 1, {"s", {"T0b"}});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    EXPECT_EQ(GdbStep(), -1);
    EXPECT_EQ(GdbStep(), 0);  // signal 0x0b read as hexadecimal
    CloseGdbConnection();
}

TEST(GdbClient, ExitReplyEndsTheSession) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"c", {"W00"}});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    EXPECT_EQ(GdbContinue(), 0);
    ASSERT_TRUE(server.WaitFor("c"));
    int r = 0;
    for (int i = 0; i < 200 && r == 0; ++i) {
        r = GdbIsHalted();
        if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(GdbState().targetExited);
    CloseGdbConnection();
}

// A server that ends under the session is a lost connection, whether the
// client waits for a stop reply (single polls without time-out) or the target
// is halted and nothing is on the wire.
TEST(GdbClient, ServerThatEndsIsALostConnection) {
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "halted");
        auto rules = ConnectRules();
        rules.insert(rules.begin(), {"c", {"none"}});
        RspScriptServer server(rules);
        ASSERT_EQ(Connect(server), nullptr);
        if (running) {
            EXPECT_EQ(GdbContinue(), 0);
            ASSERT_TRUE(server.WaitFor("c"));
            EXPECT_EQ(GdbIsHalted(), 0);  // still waiting, the server is there
        } else {
            EXPECT_EQ(GdbIsHalted(), 1);
        }
        EXPECT_FALSE(GdbState().connectionLost);
        server.Stop();  // closes its end of the connection
        int r = running ? 0 : 1;
        for (int i = 0; i < 1000 && r != -1; ++i) {
            r = GdbIsHalted();
            if (r != -1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(GdbState().connectionLost);
        EXPECT_FALSE(GdbState().targetExited);
        CloseGdbConnection();
    }
}

// Bytes that arrive while halted are not taken for a close: the next reply
// still finds them.
TEST(GdbClient, BytesArrivingWhileHaltedAreKept) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"qEarly", {"OK", "split:early"}, 1});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    std::string reply;
    ASSERT_EQ(SendRspCommand("qEarly"), 0);
    ASSERT_GE(ReceiveRspReply(&reply), 1);
    EXPECT_EQ(reply, "OK");
    // While the rest of the early packet is due, the session stays: looked at for a while,
    // as nothing in the client tells that a half packet was taken and kept.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(GdbIsHalted(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(GdbState().connectionLost);
    ASSERT_GE(ReceiveRspReply(&reply), 1);
    EXPECT_EQ(reply, "early");
    CloseGdbConnection();
}

// Replies that come after the client stopped waiting answer no later request:
// a reply later than the limit is dropped when it comes, and a stop reply that
// arrives while no resume is outstanding does not end the next run.
TEST(GdbClient, LateRepliesAreNotTakenForLaterOnes) {
    {
        SCOPED_TRACE("a reply later than the limit");
        auto rules = ConnectRules();
        rules.insert(rules.begin(), {"qSlow", {"split:slow"}});
        rules.insert(rules.begin(), {"qNext", {"next"}});
        RspScriptServer server(rules);
        ASSERT_EQ(Connect(server), nullptr);
        ASSERT_TRUE(GdbState().noAckMode);
        std::string reply;
        GdbState().rspTimeoutMs = 20;  // the second half of the reply comes 50 ms after the first
        ASSERT_EQ(SendRspCommand("qSlow"), 0);
        EXPECT_EQ(ReceiveRspReply(&reply), -1);
        GdbState().rspTimeoutMs = 2000;
        ASSERT_EQ(SendRspCommand("qNext"), 0);
        ASSERT_GE(ReceiveRspReply(&reply), 1);
        EXPECT_EQ(reply, "next");
        CloseGdbConnection();
        GdbState().rspTimeoutMs = 5000;
    }
    {
        SCOPED_TRACE("a stop reply while halted");
        auto rules = ConnectRules();
        rules.insert(rules.begin(), {"qStale", {"OK", "T05"}, 1});
        rules.insert(rules.begin(), {"qNext", {"next"}});
        rules.insert(rules.begin(), {"c", {"none"}});
        RspScriptServer server(rules);
        ASSERT_EQ(Connect(server), nullptr);
        std::string reply;
        ASSERT_EQ(SendRspCommand("qStale"), 0);
        ASSERT_GE(ReceiveRspReply(&reply), 1);
        EXPECT_EQ(reply, "OK");
        // The server answers in order: once the next reply is in, the stop reply
        // sent before it has reached the client while it was halted.
        ASSERT_EQ(SendRspCommand("qNext"), 0);
        ASSERT_GE(ReceiveRspReply(&reply), 1);
        EXPECT_EQ(reply, "next");
        EXPECT_EQ(GdbContinue(), 0);
        ASSERT_TRUE(server.WaitFor("c"));
        EXPECT_EQ(GdbIsHalted(), 0) << "the stale stop reply ended the run";
        CloseGdbConnection();
    }
}

TEST(GdbClient, BreakpointsGoInOnlyWhileRunning) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"Z", {"OK"}});
    rules.insert(rules.begin(), {"z", {"OK"}});
    rules.insert(rules.begin(), {"c", {"none"}});
    rules.insert(rules.begin(), {"m8000200,2", {"00bf"}});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    int32_t h1 = 0, h2 = 0;
    EXPECT_EQ(GdbSetBreakpoint(0x08000200, 0xF0 | 2, &h1), 0);
    EXPECT_EQ(GdbSetBreakpoint(0x08000300, 0xFFFFFF00u | 1, &h2), 0);
    EXPECT_EQ(h1, 1);
    EXPECT_EQ(h2, 2);
    EXPECT_FALSE(server.WaitFor("Z", 100));  // halted: nothing sent yet
    EXPECT_EQ(GdbContinue(), 0);
    EXPECT_TRUE(Sent(server, "Z0,8000200,2"));
    EXPECT_TRUE(Sent(server, "Z1,8000300,4"));
    ASSERT_TRUE(server.WaitFor("c"));
    // The stop arrives; the set points leave the target.
    GdbState().asyncStopSeen = true;
    EXPECT_EQ(GdbIsHalted(), 1);
    EXPECT_TRUE(Sent(server, "z0,8000200,2"));
    EXPECT_EQ(GdbClearBreakpoint(h1), 0);
    EXPECT_EQ(GdbClearBreakpoint(h1), -1);
    CloseGdbConnection();
}

// Without a program that describes the address (the core-support layer knows
// nothing there), a breakpoint's kind comes from the target: Cortex-M (xpsr)
// runs Thumb only, an A or R core (cpsr) by its T bit, a RISC-V core (ra) by the
// instruction's low bits and the address's alignment, as gdb-multiarch decides.
TEST(GdbClient, BreakpointKindFromTheTargetWithoutAProgram) {
    const std::string riscvXml =
        "<?xml version=\"1.0\"?><target version=\"1.0\"><architecture>riscv:rv32</architecture>"
        "<feature name=\"org.gnu.gdb.riscv.cpu\"><reg name=\"zero\" bitsize=\"32\"/>"
        "<reg name=\"ra\" bitsize=\"32\"/><reg name=\"sp\" bitsize=\"32\"/>"
        "<reg name=\"pc\" bitsize=\"32\"/></feature></target>";
    const auto armXml = [](const char* cpsrName) {
        std::string regs;
        for (int n = 0; n < 13; ++n) regs += "<reg name=\"r" + std::to_string(n) + "\" bitsize=\"32\"/>";
        return "<?xml version=\"1.0\"?><target version=\"1.0\"><architecture>arm</architecture>"
               "<feature name=\"org.gnu.gdb.arm.core\">" + regs +
               "<reg name=\"sp\" bitsize=\"32\"/><reg name=\"lr\" bitsize=\"32\"/>"
               "<reg name=\"pc\" bitsize=\"32\"/><reg name=\"" + std::string(cpsrName) +
               "\" bitsize=\"32\"/></feature></target>";
    };
    struct Point {
        uint64_t address;
        const char* halfword;  // the bytes the server holds there
        uint32_t kind;
    };
    const struct {
        const char* name;
        std::string xml;
        const char* cpsr;  // the T bit's register (p10), "" for none
        std::vector<Point> points;
    } cases[] = {
        // A 32-bit Thumb-2 instruction (MOVW) is a Thumb breakpoint too.
        {"Cortex-M", kTargetXml, "", {{0x08000200, "40f2", 2}, {0x08000204, "00bf", 2}}},
        {"ARM state", armXml("cpsr"), "d3010000", {{0x40000000, "0048", 4}, {0x40000004, "2de9", 4}}},
        {"Thumb state", armXml("cpsr"), "f3010000", {{0x40000000, "0048", 2}, {0x40000002, "40f2", 2}}},
        {"RISC-V", riscvXml, "",
         {{0x80000000, "4111", 2}, {0x80000004, "1301", 4}, {0x80000006, "9707", 2}, {0x8000000a, "4111", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rules = ConnectRules();
        rules.insert(rules.begin(), {"qXfer:features:read:target.xml:", {"l" + c.xml}});
        rules.insert(rules.begin(), {"Z", {"OK"}});
        rules.insert(rules.begin(), {"z", {"OK"}});
        rules.insert(rules.begin(), {"c", {"none"}});
        if (*c.cpsr) rules.insert(rules.begin(), {"p10", {c.cpsr}});
        char key[32];
        for (const Point& p : c.points) {
            std::snprintf(key, sizeof key, "m%llx,2", static_cast<unsigned long long>(p.address));
            rules.insert(rules.begin(), {key, {p.halfword}});
        }
        RspScriptServer server(rules);
        ASSERT_EQ(Connect(server), nullptr);
        for (const Point& p : c.points) {
            int32_t h = 0;
            ASSERT_EQ(GdbSetBreakpoint(p.address, 0xF0, &h), 0);
        }
        EXPECT_EQ(GdbContinue(), 0);
        ASSERT_TRUE(server.WaitFor("c"));
        for (const Point& p : c.points) {
            std::snprintf(key, sizeof key, "Z0,%llx,%u", static_cast<unsigned long long>(p.address), p.kind);
            EXPECT_TRUE(Sent(server, key)) << key;
        }
        GdbState().asyncStopSeen = true;
        EXPECT_EQ(GdbIsHalted(), 1);
        CloseGdbConnection();
    }
}

// A server without data watchpoints refuses one as it is set, while the target
// is halted: the caller hears it, and no resume tries it again.
TEST(GdbClient, WatchpointRefusedAtItsSettingReachesTheCaller) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"Z", {"OK"}});
    rules.insert(rules.begin(), {"z", {"OK"}});
    rules.insert(rules.begin(), {"c", {"none"}});
    rules.insert(rules.begin(), {"Z2", {"E01"}});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    const uint32_t event[7] = {28, 1, 0x20000010, 0, 0, 0xFFFFFFFFu, 1 | 4};
    int32_t wp = 0;
    EXPECT_EQ(GdbSetWatchpoint(event, &wp), kWatchpointRefusedByServer);
    EXPECT_TRUE(Sent(server, "Z2,20000010,4"));
    EXPECT_EQ(GdbContinue(), 0);
    EXPECT_TRUE(server.WaitFor("c"));
    int tries = 0;
    for (const std::string& p : server.Received()) tries += p.rfind("Z2", 0) == 0;
    EXPECT_EQ(tries, 1);
    CloseGdbConnection();
}

// A running target is asked for no register: the server would stop the core
// for the access and send no stop reply. After the stop the reads go out again.
TEST(GdbClient, RegistersAreNotAccessedWhileTheTargetRuns) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"c", {"none"}});
    rules.insert(rules.begin(), {"P", {"OK"}});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    EXPECT_EQ(GdbContinue(), 0);
    ASSERT_TRUE(server.WaitFor("c"));
    uint64_t v = 0;
    int ok = 0;
    EXPECT_EQ(ReadTargetRegister(0, &v, &ok), -1);
    EXPECT_EQ(ok, 0);
    const uint32_t index = 1, value = 0x55;
    uint8_t status = 0;
    WriteTargetRegisters(&index, &value, &status, 1);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(server.WaitFor("p0", 100));
    EXPECT_FALSE(Sent(server, "P1=55000000"));
    GdbState().asyncStopSeen = true;
    EXPECT_EQ(GdbIsHalted(), 1);
    EXPECT_EQ(ReadTargetRegister(0, &v, &ok), 0);
    EXPECT_EQ(v, FixtureReg(0));
    CloseGdbConnection();
}

TEST(GdbClient, RefusedWatchpointKeepsTheTargetHaltedAndTakesTheBreakpointOut) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"Z", {"OK"}});
    rules.insert(rules.begin(), {"z", {"OK"}});
    rules.insert(rules.begin(), {"c", {"none"}});
    rules.insert(rules.begin(), {"Z2", {"E01"}});  // refused when the target is to run
    rules.insert(rules.begin(), {"Z2", {"OK"}, 1});  // taken when it is set on the halted target
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    int32_t bp = 0, wp = 0;
    ASSERT_EQ(GdbSetBreakpoint(0x08000200, 0xF0 | 2, &bp), 0);
    // size, kind 1 (data breakpoint), address, address mask, match value, value
    // mask (no value condition), then the access byte: a word write.
    const uint32_t event[7] = {28, 1, 0x20000010, 0, 0, 0xFFFFFFFFu, 1 | 4};
    ASSERT_EQ(GdbSetWatchpoint(event, &wp), 0);
    EXPECT_EQ(GdbContinue(), -1);
    EXPECT_TRUE(Sent(server, "Z0,8000200,2"));
    EXPECT_TRUE(Sent(server, "z0,8000200,2"));  // out again: the halted target holds no points
    EXPECT_FALSE(Sent(server, "c"));
    EXPECT_FALSE(GdbState().running);
    // Without the watchpoint the run goes ahead, with the breakpoint in once.
    ASSERT_EQ(GdbClearWatchpoint(uint32_t(wp)), 0);
    EXPECT_EQ(GdbContinue(), 0);
    EXPECT_TRUE(server.WaitFor("c"));
    int inserted = 0;
    for (const std::string& p : server.Received()) inserted += p == "Z0,8000200,2";
    EXPECT_EQ(inserted, 2);
    CloseGdbConnection();
}

// A server that refuses a hardware breakpoint as the target is to run: the
// target stays halted, nothing is sent while it is halted, and the refused
// breakpoint's information record (byte 25) says which one it was, until the
// breakpoint is set again.
TEST(GdbClient, RefusedHardwareBreakpointIsMarkedInItsRecord) {
    auto rules = ConnectRules();
    rules.insert(rules.begin(), {"Z", {"OK"}});
    rules.insert(rules.begin(), {"z", {"OK"}});
    rules.insert(rules.begin(), {"c", {"none"}});
    rules.insert(rules.begin(), {"Z1", {"E0E"}});
    rules.insert(rules.begin(), {"m8000200,2", {"00bf"}});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    int32_t soft = 0, hard = 0;
    ASSERT_EQ(GdbSetBreakpoint(0x08000200, 0xF0 | 2, &soft), 0);
    ASSERT_EQ(GdbSetBreakpoint(0x08000300, 0xFFFFFF00u | 1, &hard), 0);
    const auto refused = [](int32_t handle) {
        alignas(8) uint8_t rec[40] = {40};
        std::memcpy(rec + 4, &handle, 4);
        EXPECT_EQ(GdbGetBreakpointInfo(-1, rec), 2);
        return int(rec[25]);
    };
    EXPECT_EQ(refused(soft), 0);
    EXPECT_EQ(refused(hard), 0);
    const size_t before = server.Received().size();
    EXPECT_EQ(GdbContinue(), -1);
    EXPECT_TRUE(Sent(server, "Z1,8000300,4"));
    EXPECT_FALSE(Sent(server, "c"));
    EXPECT_FALSE(GdbState().running);
    EXPECT_EQ(refused(soft), 0);
    EXPECT_EQ(refused(hard), 1);
    // Reading the records sent nothing beyond the attempt and its roll-back.
    const size_t after = server.Received().size();
    refused(hard);
    EXPECT_EQ(server.Received().size(), after);
    EXPECT_GT(after, before);
    // Set again as a software breakpoint: unmarked, and the run goes ahead.
    ASSERT_EQ(GdbSetBreakpoint(0x08000300, 0xF0 | 2, &hard), 0);
    EXPECT_EQ(refused(hard), 0);
    EXPECT_EQ(GdbContinue(), 0);
    EXPECT_TRUE(server.WaitFor("c"));
    EXPECT_EQ(refused(hard), 0);
    CloseGdbConnection();
}

TEST(GdbClient, FlashDownloadErasesWritesAndFinishes) {
    const char* map =
        "l<memory-map><memory type=\"flash\" start=\"0x08000000\" length=\"0x100000\">"
        "<property name=\"blocksize\">0x800</property></memory>"
        "<memory type=\"ram\" start=\"0x20000000\" length=\"0x20000\"/></memory-map>";
    auto rules = ConnectRules("PacketSize=1000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+");
    rules.insert(rules.begin(), {"qXfer:memory-map:read::", {map}});
    rules.insert(rules.begin(), {"vFlash", {"OK"}});
    rules.insert(rules.begin(), {"X", {"OK"}});
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    ASSERT_EQ(GdbState().memoryRegions.size(), 2u);
    EXPECT_EQ(GdbState().memoryRegions[0].blockSize, 0x800);
    BeginFlashDownload();
    std::vector<uint8_t> image(512, 0x5A);
    EXPECT_EQ(WriteMemoryOrQueue(0x08000100, 1, 512, image.data()), 512);
    const uint8_t ram[2] = {1, 2};
    EXPECT_EQ(WriteMemoryOrQueue(0x20000000, 1, 2, ram), 2);  // RAM goes out at once
    EXPECT_TRUE(Sent(server, std::string("X20000000,2:") + "\x01\x02"));
    EXPECT_FALSE(server.WaitFor("vFlashErase", 50));
    EXPECT_EQ(EndFlashDownload(), 0);
    EXPECT_TRUE(Sent(server, "vFlashErase:8000000,800"));
    EXPECT_TRUE(Sent(server, "vFlashWrite:8000100:" + std::string(512, 'Z')));
    EXPECT_TRUE(Sent(server, "vFlashDone"));
    CloseGdbConnection();
}

TEST(GdbClient, NoServerIsAConnectFailure) {
    // A refused connection is no socket: it is tried again within the accept time, then reported.
    SetGdbServerAddress("127.0.0.1:1");
    EXPECT_STREQ(RunConnectSequence(), "Establishing socket connection to GDB server failed");
    CloseGdbConnection();
}

// The GDB-server table's slots with a fixed result answer it whatever the
// arguments and whether or not a server is connected; the probe table's own
// trace item limit is kept; IsOpen and IsConnected are one entry.
// SWO through the table on a server of the maker's kind: a read takes at most
// the caller's buffer and leaves the rest at the server, a flush with nothing
// waiting is one count query, the monitor commands succeed on their exact text
// (a line end dropped), and the client log shows the decoded SWO bytes.
TEST(GdbServerTable, SwoReadsFlushesAndMonitorCommands) {
    GDB_InstallHostInterface();
    const HostInterfaceApi& t = *HostInterfaceApiGdbServer;
    kelvo::test::TempDir dir;
    const std::string log = (dir / "gdb.log").string();
    t.HOLVEX_SetLogFile(log.c_str());
    auto hexOf = [](const std::string& text, const char* digits = "%02x") {
        std::string out;
        char b[3];
        for (unsigned char c : text) out += (std::snprintf(b, sizeof b, digits, c), b);
        return out;
    };
    auto rules = ConnectRules();
    // A rule answers with all its replies at once: the count replies are one rule each.
    rules.insert(rules.begin(), {
                                    {"qTolvanVersion", {"148E8"}},
                                    {"qTolvanSTRACE:caps", {""}},
                                    {"qTolvanHOLVEX:GetProbeInfo", {"ProdName=Probe;HWVer=11.20;SN=123"}},
                                    {"qTolvanSWO:GetNumBytes", {"5"}, 1},
                                    {"qTolvanSWO:GetNumBytes", {"bb8"}, 1},
                                    {"qTolvanSWO:GetNumBytes", {"0"}},
                                    {"qTolvanSWO:read:5", {hexOf("hello")}},
                                    {"qTolvanSWO:read:3e8", {std::string(2000, '4')}},
                                    // Monitor texts go out in upper-case digits.
                                    {"qRcmd," + hexOf("SWO EnableTarget", "%02X"),
                                     {hexOf("SWO enabled successfully.\n")}},
                                    {"qRcmd," + hexOf("SWO DisableTarget", "%02X"), {"OK"}},
                                });
    RspScriptServer server(rules);
    ASSERT_EQ(Connect(server), nullptr);
    ASSERT_EQ(GdbCap("Swo"), 1);
    uint8_t buffer[1000] = {};
    EXPECT_EQ(t.HOLVEXARM_SWO_ReadStimulus(0, buffer, 16), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
    EXPECT_EQ(t.HOLVEXARM_SWO_ReadStimulus(0, buffer, 1000), 1000);  // 3000 waiting
    EXPECT_TRUE(Sent(server, "qTolvanSWO:read:3e8"));
    EXPECT_EQ(buffer[999], 0x44);
    const size_t before = server.Received().size();
    EXPECT_EQ(t.HOLVEX_SWO_Control(2, nullptr), 0);  // nothing waiting
    EXPECT_EQ(server.Received().size(), before + 1);
    EXPECT_EQ(t.HOLVEXARM_SWO_EnableTarget(72000000, 1000000, 0, 1), 0);
    EXPECT_EQ(t.HOLVEXARM_SWO_DisableTarget(1), -1);  // "OK" is not the success text
    CloseGdbConnection();
    t.HOLVEX_SetLogFile("");
    const std::string text = kelvo::test::ReadFile(log);
    EXPECT_NE(text.find("  >> 'SWO EnableTarget 72000000 1000000 0x1 0'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  << 'SWO enabled successfully.'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  << 'hello'\n"), std::string::npos) << text;
}

TEST(GdbServerTable, FixedResultSlots) {
    GDB_InstallHostInterface();
    ASSERT_NE(HostInterfaceApiGdbServer, nullptr);
    const HostInterfaceApi& t = *HostInterfaceApiGdbServer;
    uint32_t word = 7;
    uint16_t half = 0;
    uint8_t byte = 0;
    char text[8] = {};
    struct Case {
        const char* slot;
        int64_t result;
        int64_t expected;
    };
    const Case cases[] = {
        {"BMA_GetCapability", t.HOLVEX_BMA_GetCapability(), 1},
        {"Connect", t.HOLVEX_Connect(), 0},
        {"GetMemZones", t.HOLVEX_GetMemZones(nullptr, 3), 0},
        {"GetSpeed", t.HOLVEX_GetSpeed(), 0},
        {"CP15_ReadEx", t.HOLVEX_CP15_ReadEx(1, 2, 3, 4, &word), -1},
        {"CP15_WriteEx", t.HOLVEX_CP15_WriteEx(1, 2, 3, 4, 5), -1},
        {"EraseChip", t.HOLVEX_EraseChip(), -1},
        {"GetWebServerInfo", t.HOLVEX_GetWebServerInfo(nullptr), -1},
        {"GetDebugInfo", t.HOLVEX_GetDebugInfo(1, &word), -1},
        {"HSS_Read", t.HOLVEX_HSS_Read(nullptr, 4), -1},
        {"HSS_Start", t.HOLVEX_HSS_Start(nullptr, 1, 2, 3), -4},
        {"HSS_Stop", t.HOLVEX_HSS_Stop(), -1},
        {"POWERTRACE_Control", t.HOLVEX_POWERTRACE_Control(1, nullptr, nullptr), -1},
        {"ReadDebugReg", t.HOLVEX_ReadDebugReg(1, &word, 4), -1},
        {"ReadICEReg", t.HOLVEX_ReadICEReg(3), 0xFFFFFFFF},
        {"ReadMemZonedEx", t.HOLVEX_ReadMemZonedEx(0, 4, &word, 4, "z"), -5},
        {"ReadMemZonedU16_64", t.HOLVEX_ReadMemZonedU16_64(0, 1, &half, &byte, "z"), -5},
        {"ReadSystemReg", t.HOLVEX_ReadSystemReg("x", nullptr), -1},
        {"ExecScriptFunc", t.HOLVEX_ExecScriptFunc("f", nullptr, nullptr, 0), -1},
        {"SetCoreIndex", t.HOLVEXARM_SetCoreIndex(1), -1},
        {"SetEndian", t.HOLVEX_SetEndian(1), -1},
        {"STRACE_Control", t.HOLVEX_STRACE_Control(1, nullptr), -1},
        {"SWO_GetCompatibleSpeeds", t.HOLVEXARM_SWO_GetCompatibleSpeeds(1, 2, &word, 1), -1},
        {"TIF_Select", t.HOLVEX_TIF_Select(1), -1},
        {"WriteMemZonedEx_64", t.HOLVEX_WriteMemZonedEx_64(0, 1, text, 1, "z"), -5},
        {"WriteSystemReg", t.HOLVEX_WriteSystemReg("x", 1), -1},
        {"WriteZonedU32_64", t.HOLVEX_WriteZonedU32_64(0, 1, "z"), -1},
        {"GetCurrentEndian", t.HOLVEX_GetCurrentEndian(), 0},
        {"GetTraceItemLimit", t.HOLVEX_GetTraceItemLimit(), 200000},
        {"IsConnected (no server)", t.HOLVEX_IsConnected(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.slot;
    EXPECT_EQ(word, 7u) << "a fixed-result slot wrote through its pointer";
    EXPECT_EQ(t.HOLVEX_IsOpen, t.HOLVEX_IsConnected);
    // Slots that do nothing can be called with any argument.
    t.HOLVEX_ConfigJTAG(1, 2);
    t.HOLVEX_EnableSoftBPs(1);
    t.HOLVEX_WriteICEReg(1, 2, 3);
    t.HOLVEX_SetSpeed(4000);
}

}  // namespace
