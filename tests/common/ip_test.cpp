// Sockets against real peers on the loopback interface.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "kelvo_test_support.h"
#include "sys_ip.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kLoopback = 0x7F000001;

int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A listening socket on 127.0.0.1 at a free port (retried when another test
// took the port between the probe and the bind).
struct Listener {
    int sock = -1;
    uint16_t port = 0;
    Listener() {
        for (int attempt = 0; attempt < 20 && sock < 0; ++attempt) {
            sock = SYS_IP_OpenTCP();
            port = kelvo::test::FreeTcpPort();
            if (SYS_IP_Listen(sock, kLoopback, port, 4) != 0) {
                SYS_IP_Close(sock);
                sock = -1;
            }
        }
    }
    ~Listener() { SYS_IP_Close(sock); }
};

// A connected pair: `client` made with the library, `server` accepted by it.
struct Pair {
    Listener listener;
    int client = -1;
    int server = -1;
    Pair() {
        client = SYS_IP_OpenTCP();
        EXPECT_EQ(SYS_IP_Connect(client, kLoopback, listener.port), 0);
        server = SYS_IP_AcceptTimeout(listener.sock, 5000);
        EXPECT_GE(server, 0);
    }
    ~Pair() {
        SYS_IP_Close(client);
        SYS_IP_Close(server);
    }
};

int IntOption(int sock, int level, int name) {
    int v = 0;
    socklen_t len = sizeof v;
    getsockopt(sock, level, name, &v, &len);
    return v;
}

bool IsBlocking(int sock) { return (fcntl(sock, F_GETFL) & O_NONBLOCK) == 0; }

TEST(Ip, AcceptTimesOutWithoutAConnection) {
    Listener l;
    ASSERT_GE(l.sock, 0);
    auto t0 = Clock::now();
    EXPECT_EQ(SYS_IP_AcceptTimeout(l.sock, 150), -2);
    EXPECT_GE(MsSince(t0), 150);
    t0 = Clock::now();
    EXPECT_EQ(SYS_IP_AcceptTimeout(l.sock, 0), -2);  // polls once
    EXPECT_LT(MsSince(t0), 1000);
    EXPECT_EQ(SYS_IP_AcceptTimeout(-1, 0), -1);
}

TEST(Ip, ConnectAcceptAndExchangeData) {
    Pair p;
    ASSERT_GE(p.server, 0);
    EXPECT_EQ(IntOption(p.client, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(IntOption(p.server, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(SYS_IP_Send(p.client, "$qSupported#37", 14), 14);
    char buf[64] = {};
    int got = 0;
    while (got < 14) {
        const int n = SYS_IP_Receive(p.server, buf + got, sizeof buf - 1 - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_STREQ(buf, "$qSupported#37");
    EXPECT_EQ(SYS_IP_Send(p.server, "+", 1), 1);
    EXPECT_EQ(SYS_IP_Receive(p.client, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], '+');
}

TEST(Ip, PeerAddressOfAnAcceptedConnection) {
    Pair p;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    getsockname(p.client, reinterpret_cast<sockaddr*>(&local), &len);
    uint32_t addr = 0;
    uint16_t port = 0;
    EXPECT_EQ(SYS_IP_GetPeerAddr(p.server, &addr, &port), 0);
    EXPECT_EQ(addr, kLoopback);
    EXPECT_EQ(port, ntohs(local.sin_port));
    addr = 0;
    EXPECT_EQ(SYS_IP_GetPeerAddr(p.server, &addr, nullptr), 0);  // address only
    EXPECT_EQ(addr, kLoopback);
    addr = 1234;
    EXPECT_EQ(SYS_IP_GetPeerAddr(p.listener.sock, &addr, &port), -1);  // not connected
    EXPECT_EQ(addr, 0u);
}

TEST(Ip, ReceiveSeesTheOrderlyCloseOfThePeer) {
    Pair p;
    SYS_IP_Close(p.client);
    p.client = -1;
    char buf[8];
    EXPECT_EQ(SYS_IP_Receive(p.server, buf, sizeof buf), 0);
}

TEST(Ip, NonBlockingReceiveWithoutDataWouldBlock) {
    Pair p;
    EXPECT_EQ(SYS_IP_SetNonBlocking(p.server), 0);
    char buf[8];
    EXPECT_EQ(SYS_IP_Receive(p.server, buf, sizeof buf), -2);
    EXPECT_EQ(SYS_IP_SetBlocking(p.server), 0);
    EXPECT_TRUE(IsBlocking(p.server));
}

TEST(Ip, WaitReadableTimesOutThenSeesData) {
    Pair p;
    const auto t0 = Clock::now();
    EXPECT_EQ(SYS_IP_WaitReadable(p.server, 100), 0);
    EXPECT_GE(MsSince(t0), 100);
    EXPECT_EQ(SYS_IP_WaitReadable(p.server, 0), 0);
    SYS_IP_Send(p.client, "x", 1);
    EXPECT_GT(SYS_IP_WaitReadable(p.server, 5000), 0);
    EXPECT_EQ(SYS_IP_WaitReadable(-1, 0), -1);
}

// The short wait runs out, then a blocking receive waits for the late reply;
// the socket is blocking afterwards even when it was not before.
TEST(Ip, ReceiveTimeoutFallsBackToABlockingReceive) {
    Pair p;
    SYS_IP_SetNonBlocking(p.server);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SYS_IP_Send(p.client, "late", 4);
    });
    char buf[16] = {};
    const auto t0 = Clock::now();
    EXPECT_EQ(SYS_IP_ReceiveTimeout(p.server, buf, sizeof buf, 5), 4);
    EXPECT_GE(MsSince(t0), 150);
    EXPECT_STREQ(buf, "late");
    EXPECT_TRUE(IsBlocking(p.server));
    late.join();
}

TEST(Ip, ReceiveTimeoutTakesDataThatIsAlreadyThere) {
    Pair p;
    SYS_IP_Send(p.client, "now", 3);
    ASSERT_GT(SYS_IP_WaitReadable(p.server, 5000), 0);
    char buf[16] = {};
    EXPECT_EQ(SYS_IP_ReceiveTimeout(p.server, buf, sizeof buf, 5), 3);
    // Spin 0 is one receive in the socket's current mode.
    SYS_IP_SetNonBlocking(p.server);
    EXPECT_EQ(SYS_IP_ReceiveTimeout(p.server, buf, sizeof buf, 0), -2);
    EXPECT_FALSE(IsBlocking(p.server));
}

// A peer that aborts its connection (linger 0) sends a reset: the receive says
// so, and later sends fail with an error instead of killing the process with
// SIGPIPE.
TEST(Ip, PeerResetIsReportedAndSendsFailWithoutSignal) {
    Pair p;
    const linger abort{1, 0};
    setsockopt(p.client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(p.client);
    p.client = -1;
    ASSERT_GT(SYS_IP_WaitReadable(p.server, 5000), 0);
    char buf[8];
    EXPECT_EQ(SYS_IP_Receive(p.server, buf, sizeof buf), -4);
    int result = 0;
    for (int i = 0; i < 10 && result >= 0; ++i) result = SYS_IP_Send(p.server, "data", 4);
    EXPECT_EQ(result, -1);
}

TEST(Ip, SendToAClosedPeerFailsWithoutSignal) {
    Pair p;
    SYS_IP_Close(p.client);
    p.client = -1;
    char buf[8];
    ASSERT_EQ(SYS_IP_Receive(p.server, buf, sizeof buf), 0);
    int result = 0;
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = SYS_IP_Send(p.server, "data", 4);
        if (result >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, -1);
}

TEST(Ip, SecondListenerOnABusyPortFails) {
    Listener first;
    ASSERT_GE(first.sock, 0);
    const int second = SYS_IP_OpenTCP();
    EXPECT_EQ(SYS_IP_Listen(second, kLoopback, first.port, 1), -1);
    EXPECT_EQ(SYS_IP_Listen(second, 0, first.port, 1), -1);  // any interface includes loopback
    SYS_IP_Close(second);
}

// After the server side closed a connection first, its port lingers in
// TIME_WAIT; a restarted server may still listen on it.
TEST(Ip, ListenerCanReuseAPortInTimeWait) {
    uint16_t port = 0;
    {
        Pair p;
        port = p.listener.port;
        SYS_IP_Close(p.server);  // the server closes first: its side goes to TIME_WAIT
        p.server = -1;
        char buf[4];
        EXPECT_EQ(SYS_IP_Receive(p.client, buf, sizeof buf), 0);
    }
    const int again = SYS_IP_OpenTCP();
    EXPECT_EQ(SYS_IP_Listen(again, kLoopback, port, 1), 0);
    SYS_IP_Close(again);
}

TEST(Ip, RefusedConnectionIsAFailure) {
    const uint16_t port = kelvo::test::FreeTcpPort();  // nobody listens there
    const int blocking = SYS_IP_OpenTCP();
    EXPECT_EQ(SYS_IP_Connect(blocking, kLoopback, port), -1);
    SYS_IP_Close(blocking);

    // Non-blocking: the connect starts (-1), and the wait for writability must
    // report the refusal as an error, never as "connected".
    const int nonBlocking = SYS_IP_OpenTCP();
    SYS_IP_SetNonBlocking(nonBlocking);
    EXPECT_EQ(SYS_IP_Connect(nonBlocking, kLoopback, port), -1);
    EXPECT_EQ(SYS_IP_WaitWritable(nonBlocking, 1000), -1);
    SYS_IP_Close(nonBlocking);
}

TEST(Ip, NonBlockingConnectToAListenerBecomesWritable) {
    Listener l;
    const int sock = SYS_IP_OpenTCP();
    SYS_IP_SetNonBlocking(sock);
    SYS_IP_Connect(sock, kLoopback, l.port);
    EXPECT_GT(SYS_IP_WaitWritable(sock, 5000), 0);
    const int server = SYS_IP_AcceptTimeout(l.sock, 5000);
    EXPECT_GE(server, 0);
    SYS_IP_Close(server);
    SYS_IP_Close(sock);
}

TEST(Ip, CloseWakesAThreadBlockedInReceive) {
    Pair p;
    auto receiver = std::async(std::launch::async, [&] {
        char buf[8];
        return SYS_IP_Receive(p.server, buf, sizeof buf);
    });
    // Time for the thread to block in its receive (nothing shows it has); the test holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(receiver.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    shutdown(p.server, SHUT_RDWR);  // what SYS_IP_Close does before it closes
    ASSERT_EQ(receiver.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(receiver.get(), 0);
}

TEST(Ip, CloseWakesAThreadWaitingToAccept) {
    Listener l;
    auto acceptor = std::async(std::launch::async, [&] { return SYS_IP_AcceptTimeout(l.sock, 20000); });
    // Time for the thread to block in its accept (nothing shows it has); the test holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shutdown(l.sock, SHUT_RDWR);
    ASSERT_EQ(acceptor.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(acceptor.get(), -1);
}

TEST(Ip, KeepAliveIsSwitchedOn) {
    const int sock = SYS_IP_OpenTCP();
    EXPECT_EQ(SYS_IP_SetKeepAlive(sock), 0);
    EXPECT_EQ(IntOption(sock, SOL_SOCKET, SO_KEEPALIVE), 1);
    SYS_IP_Close(sock);
    EXPECT_EQ(SYS_IP_SetKeepAlive(-1), -1);
}

TEST(Ip, ExitThenOpenWorksAgain) {
    SYS_IP_Init();
    SYS_IP_Exit();
    const int sock = SYS_IP_OpenTCP();
    EXPECT_GE(sock, 0);
    SYS_IP_Close(sock);
}

TEST(Ip, ResolveNamesAndNumbers) {
    uint32_t addr = 0;
    EXPECT_EQ(SYS_IP_Resolve("127.0.0.1", "2331", &addr), 0);
    EXPECT_EQ(addr, kLoopback);
    addr = 0;
    EXPECT_EQ(SYS_IP_Resolve("localhost", nullptr, &addr), 0);
    EXPECT_EQ(addr >> 24, 127u);
    EXPECT_EQ(SYS_IP_Resolve(nullptr, nullptr, &addr), -1);
    EXPECT_EQ(SYS_IP_Resolve("127.0.0.1", "not-a-service-name-xyz", &addr), -1);
}

TEST(Ip, Ipv6ListenerAcceptsIpv6PeersOnly) {
    const int listener = SYS_IP_OpenTCPV6();
    ASSERT_GE(listener, 0);
    EXPECT_EQ(IntOption(listener, IPPROTO_IPV6, IPV6_V6ONLY), 1);
    EXPECT_EQ(IntOption(listener, IPPROTO_TCP, TCP_NODELAY), 1);
    uint8_t loop6[16] = {};
    loop6[15] = 1;
    uint16_t port = 0;
    bool listening = false;
    for (int attempt = 0; attempt < 20 && !listening; ++attempt) {
        port = kelvo::test::FreeTcpPort();
        listening = SYS_IP_ListenV6(listener, loop6, port, 2) == 0;
    }
    if (!listening) {
        SYS_IP_Close(listener);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    const int client = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    std::memcpy(&to.sin6_addr, loop6, 16);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const int server = SYS_IP_AcceptTimeout(listener, 5000);
    ASSERT_GE(server, 0);
    uint8_t peer[16];
    uint16_t peerPort = 0;
    EXPECT_EQ(SYS_IP_GetPeerAddrV6(server, peer, &peerPort), 0);
    EXPECT_EQ(std::memcmp(peer, loop6, 16), 0);
    EXPECT_NE(peerPort, 0);
    uint32_t v4 = 99;
    EXPECT_EQ(SYS_IP_GetPeerAddr(server, &v4, nullptr), -1);  // not an IPv4 peer
    EXPECT_EQ(v4, 0u);
    // The IPv4 loopback does not reach an IPv6-only listener.
    const int v4client = SYS_IP_OpenTCP();
    EXPECT_EQ(SYS_IP_Connect(v4client, kLoopback, port), -1);
    SYS_IP_Close(v4client);
    close(client);
    SYS_IP_Close(server);
    SYS_IP_Close(listener);
}

}  // namespace
