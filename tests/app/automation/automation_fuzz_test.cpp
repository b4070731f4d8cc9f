// A bounded fuzz run against the automation port of the real program: loopback
// clients send seeded random bytes, random command-like lines, NULs, HTTP lines,
// long lines and lines cut anywhere, then vanish. Kelvo (built with the sanitizers)
// must stay alive and serve a well-behaved client afterwards.
#include <gtest/gtest.h>

#include "automation_client.h"
#include "kelvo_test_support.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

const std::string kBannerStart = "Tolvan Kelvo - The Holvex Debugger V";

// Pieces random lines are made of: real command names, argument shapes and
// punctuation that the console parser has to reject or accept. Nothing here can
// end the program or start an external one.
const char* const kTokens[] = {"Debug.IsHalted", "Target.ReadU32", "Util.Sleep", "Edit.SysVar", "Window.Show",
                               "Nope.Cmd",       "(",              ")",          ";",           ",",
                               "\"",             "0x",             "-1",         "4294967296", "\\",
                               " ",              "\t",             "\r",         "?",           "help"};

std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string RandomLine(std::mt19937& rng) {
    std::string line;
    const int parts = static_cast<int>(rng() % 12);
    for (int i = 0; i < parts; ++i) line += kTokens[rng() % std::size(kTokens)];
    return line + "\n";
}

// One client's traffic: a mix of the shapes the server must survive.
std::string RandomTraffic(std::mt19937& rng) {
    switch (rng() % 6) {
    case 0:
        return RandomBytes(rng, rng() % 4096);
    case 1: {
        std::string s;
        for (int i = static_cast<int>(rng() % 20); i > 0; --i) s += RandomLine(rng);
        return s;
    }
    case 2:
        return RandomLine(rng) + std::string(1, '\0') + RandomLine(rng);
    case 3:
        return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    case 4:
        return std::string(1100000 + rng() % 100000, 'A');  // above the line limit
    default:
        return RandomLine(rng).substr(0, rng() % 8);  // a line cut before its end
    }
}

unsigned FuzzSeed() {
    const char* env = std::getenv("KELVO_FUZZ_SEED");
    return env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20261218u;
}

TEST(AutomationPortFuzz, RandomClientsLeaveKelvoServing) {
    kelvo::test::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    const quint16 port = kelvo::test::FreeTcpPort();
    kelvo::test::BackgroundProcess kelvo({KELVO_BINARY, "-unattended", "-port", std::to_string(port)}, home.path());
    ASSERT_TRUE(kelvo.started()) << kelvo.err();
    std::unique_ptr<Client> probe;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            probe = std::make_unique<Client>(port);
            return probe->connected();
        },
        30000))
        << kelvo.err();
    probe->Close();

    const unsigned seed = FuzzSeed();
    std::mt19937 rng(seed);
    const int clients = std::getenv("KELVO_FULL_SWEEP") ? 2000 : 150;
    for (int i = 0; i < clients; ++i) {
        // The server takes one client at a time and queues one more: a client that finds
        // the queue full (the previous ones not closed yet on the server's side) tries
        // again a moment later, as the kernel would only after a second.
        std::unique_ptr<Client> client;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(client = std::make_unique<Client>(port, 50))->connected()) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp)
                << "seed " << seed << ", client " << i << ": not taken in 30 s\n" << kelvo.err();
            QTest::qWait(5);
        }
        const std::string traffic = RandomTraffic(rng);
        // Sent in random slices, some clients reading a little, most not at all.
        for (size_t off = 0; off < traffic.size();) {
            const size_t n = std::min<size_t>(traffic.size() - off, 1 + rng() % 3000);
            client->Send(traffic.substr(off, n));
            off += n;
        }
        if (rng() % 4 == 0) client->ReadUntil("", 20);
        client->Close();
        ASSERT_TRUE(kelvo.running()) << "seed " << seed << ", client " << i << "\n" << kelvo.err();
    }

    // A well-behaved client is served: banner, a command and its answer.
    std::unique_ptr<Client> good;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            good = std::make_unique<Client>(port);
            if (!good->connected()) return false;
            if (good->ReadUntil("\r\n", 2000).rfind(kBannerStart, 0) == 0) return true;
            good.reset();  // connected while the last fuzz client was still being dropped
            return false;
        },
        60000))
        << "seed " << seed << "\n" << kelvo.err();
    good->Send("Nope.Command(1);\n");
    EXPECT_NE(good->ReadUntil("commands.\r\n", 30000).find("Nope.Command(1): unknown command."), std::string::npos)
        << "seed " << seed;
    good->Send("File.Exit();\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kelvo.running(); }, 30000));
    EXPECT_EQ(kelvo.stop(), 0) << kelvo.err();
}

}  // namespace
