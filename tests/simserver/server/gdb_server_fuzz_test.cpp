// Seeded mutation run over the GDB server's packet layer and dispatcher: valid
// packets of every kind are mutated (bytes flipped, inserted, dropped, cut,
// numbers replaced by huge ones, checksums broken, interrupt bytes and escapes
// inserted) and mixed with random byte streams, then sent to the real
// connection loop on a simulated core. Built with AddressSanitizer in the test
// build, so an out-of-bounds access or leak fails the run; afterwards a new
// client must still be served. A fixed sample runs by default, a long one with
// KELVO_FULL_SWEEP=1.

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gdb_client.h"
#include "gdb_server_fixture.h"
#include "server_settings.h"

namespace {

using kelvo::test::Connection;
using kelvo::test::GdbClient;
using kelvo::test::Server;
using kelvo::test::ToHex;

// Packets of every letter the dispatcher knows and queries of every family.
// Monitor commands that wait (sleep, waithalt, step counts) are left out so the
// run stays bounded; their parsers are covered by the protocol tests.
std::vector<std::string> Corpus() {
    return {
        "?", "!", "D", "g", "G" + std::string(128, '0'), "p0", "pf", "p10", "p54", "P1=01020304",
        "P54=00112233445566778899aabbccddeeff", "m100,10", "m20000000,40", "M20000000,4:01020304",
        "X20000000,4:ab}]cd", "x100,20", "x20000000,8", "s", "s100", "S05;100", "c", "C05;100", "Z0,102,2",
        "z0,102,2", "Z1,104,2", "z1,104,2", "T0", "Tdead", "r", "R", "vCont?", "vCont;c", "vCont;s:dead;c", "vCont;C05:p1.-1", "vMustReplyEmpty",
        "vKill;1", "QStartNoAckMode", "QNonStop:0", "qSupported:hwbreak+;swbreak+", "qfThreadInfo", "qsThreadInfo",
        "qC", "qAttached", "qTStatus", "qCRC:0,10", "qSymbol::", "qXfer:features:read:target.xml:0,fff",
        "qXfer:features:read:target.xml:fef,fff", "qXfer:features:read:target.xml:ffffffff,ffffffff",
        "qTolvanVersion", "qTolvanGDBClient:\"fuzz\"", "qTolvanRdDummyData:00000010",
        "qTolvanRdDummyBinData:00000100", "qTolvanWrDummyData:00000002:0a0b", "qTolvanWrDummyBinData:00000002:}]a",
        "qTolvanSTRACE:caps", "qTolvanSTRACE:config:x", "qTolvanSTRACE:read:10", "qTolvanSTRACE:unknown",
        "qRcmd," + ToHex("MemU32 0x20000000"), "qRcmd," + ToHex("MemU16 0x20000000 = 0x1234"),
        "qRcmd," + ToHex("reg r3 = 0x10"), "qRcmd," + ToHex("reg pc = (0x20000000)"), "qRcmd," + ToHex("regs"),
        "qRcmd," + ToHex("setbp 0x104 1"), "qRcmd," + ToHex("clrbp"), "qRcmd," + ToHex("setargs a b  c"),
        "qRcmd," + ToHex("getargs"), "qRcmd," + ToHex("help"), "qRcmd," + ToHex("help reg"),
        "qRcmd," + ToHex("IsHalted"), "qRcmd," + ToHex("semihosting ThumbSWI 0xAB"),
        "qRcmd," + ToHex("ReadCSR 1"), "qRcmd," + ToHex("WriteCSR 1,2"), "qRcmd," + ToHex("halt"),
        "F1", "F-1,9", "F2,0,C", "k", "d", "t", "H g0",
    };
}

class Mutator {
public:
    explicit Mutator(uint32_t seed) : rng_(seed) {}

    uint32_t Below(uint32_t n) { return n ? std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_) : 0; }
    char Byte() { return static_cast<char>(Below(256)); }

    std::string Mutate(std::string p) {
        const int rounds = 1 + static_cast<int>(Below(4));
        for (int i = 0; i < rounds; ++i) {
            switch (Below(9)) {
            case 0: if (!p.empty()) p[Below(p.size())] ^= static_cast<char>(1u << Below(8)); break;
            case 1: p.insert(p.begin() + Below(p.size() + 1), Byte()); break;
            case 2: if (!p.empty()) p.erase(Below(p.size()), 1 + Below(4)); break;
            case 3: p.resize(Below(p.size() + 1)); break;
            case 4: {
                // A number replaced by a huge or odd one.
                static const char* const kNumbers[] = {"ffffffff", "ffffffffffffffff", "0", "100000000", "7fffffff",
                                                       "fffffff0", "-1", "10000", "10001", "123456789abcdef0"};
                const size_t at = p.find_first_of("0123456789abcdef", Below(p.size() + 1));
                if (at != std::string::npos) {
                    size_t end = at;
                    while (end < p.size() && std::isxdigit(static_cast<unsigned char>(p[end]))) ++end;
                    p.replace(at, end - at, kNumbers[Below(10)]);
                }
                break;
            }
            case 5: p.insert(Below(p.size() + 1), std::string(1, "}#$*\x03:,;="[Below(9)])); break;
            case 6: p += std::string(Below(2000), Byte()); break;
            case 7: p = p + p; break;
            default: if (!p.empty()) p[Below(p.size())] = Byte(); break;
            }
        }
        return p;
    }

    /// The bytes on the wire: mostly framed, sometimes with a broken frame.
    std::string Wire(const std::string& payload) {
        std::string frame = GdbClient::Frame(payload);
        switch (Below(12)) {
        case 0: frame[frame.size() - 1] ^= 1; break;                // bad checksum
        case 1: frame.resize(frame.size() - 3); break;              // no checksum
        case 2: frame.insert(0, "\x03"); break;                     // interrupt before
        case 3: frame[frame.size() - 2] = 'z'; break;               // checksum not hex
        case 4: {
            std::string random(Below(300), '\0');
            for (char& c : random) c = Byte();
            return random;                                          // not a packet at all
        }
        default: break;
        }
        return frame;
    }

private:
    std::mt19937 rng_;
};

/// Reads and drops everything the server sends, so its sends never block.
class Drain {
public:
    explicit Drain(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~Drain() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run() {
        char buffer[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return;
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(GdbServerFuzz, MutatedPacketsNeverCrashOrStopTheServer) {
    ASSERT_TRUE(Server().ready);
    const bool full = std::getenv("KELVO_FULL_SWEEP") && std::string(std::getenv("KELVO_FULL_SWEEP")) == "1";
    const int packets = full ? 200000 : 10000;
    const std::vector<std::string> corpus = Corpus();
    Mutator m(0x6b656c76);  // fixed seed: the same run every time

    int sent = 0;
    int connections = 0;
    while (sent < packets) {
        // Each connection starts in ack mode or no-ack mode; in ack mode the
        // drain cannot acknowledge, so replies cost the server's ack wait only
        // when a mutated stream happens to leave the server waiting.
        Connection s;
        ++connections;
        GdbClient& c = s.client;
        ASSERT_EQ(c.Ask("QStartNoAckMode"), "OK");
        c.SetNoAck(true);
        Drain drain(c.fd());
        for (int i = 0; i < 500 && sent < packets; ++i, ++sent) {
            std::string payload = corpus[m.Below(static_cast<uint32_t>(corpus.size()))];
            if (m.Below(8) != 0) payload = m.Mutate(payload);
            if (!c.SendRaw(m.Wire(payload))) break;  // the server closed this connection
        }
        // The run ends with a complete packet, so a half-read frame is finished.
        c.SendRaw("#00" + GdbClient::Frame("T0"));
    }
    EXPECT_GT(connections, 0);

    // The server still serves a new client, with the target under control.
    Connection after;
    EXPECT_EQ(after.client.Ask("T0"), "OK");
    after.client.SendRaw("\x03");
    EXPECT_EQ(after.client.Ask("qRcmd," + ToHex("halt")), "OK");
    EXPECT_EQ(after.client.Ask("qfThreadInfo"), "m0000dead");
}

}  // namespace
