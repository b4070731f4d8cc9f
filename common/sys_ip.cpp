#include "sys_ip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

void SetOption(int sock, int level, int name) {
    const int on = 1;
    setsockopt(sock, level, name, &on, sizeof on);
}

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// poll() for one socket, restarted after signals with the time that is left.
// Returns poll's result: 1 with the events in *revents, 0 on time-out, -1.
int PollOne(int sock, short events, uint32_t milliseconds, short* revents) {
    if (sock < 0) return -1;  // poll() would just skip it and time out
    const bool forever = milliseconds == SYS_IP_INFINITE;
    const int64_t deadline = NowMs() + milliseconds;
    for (;;) {
        int wait = -1;
        if (!forever) {
            const int64_t left = deadline - NowMs();
            wait = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        pollfd p{sock, events, 0};
        const int rc = poll(&p, 1, wait);
        if (rc > 0) {
            *revents = p.revents;
            return 1;
        }
        if (rc < 0 && errno != EINTR) return -1;
        if (rc == 0 && !forever && NowMs() >= deadline) return 0;
    }
}

int PendingError(int sock) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

int SetBlockingMode(int sock, bool blocking) {
    const int flags = fcntl(sock, F_GETFL);
    if (flags < 0) return -1;
    const int want = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (want != flags && fcntl(sock, F_SETFL, want) != 0) return -1;
    return 0;
}

int OpenSocket(int family) {
    const int sock = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    SetOption(sock, IPPROTO_TCP, TCP_NODELAY);
    return sock;
}

// Listening sockets may take over a port whose previous connections linger in
// TIME_WAIT; unlike on other systems this never lets a second socket listen on
// a port that is in use.
int ListenOn(int sock, const sockaddr* addr, socklen_t len, int backlog) {
    const int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return -1;
    if (bind(sock, addr, len) != 0) return -1;
    return listen(sock, backlog) == 0 ? 0 : -1;
}

}  // namespace

void SYS_IP_Init() {}
void SYS_IP_Exit() {}

int SYS_IP_OpenTCP() { return OpenSocket(AF_INET); }

int SYS_IP_OpenTCPV6() {
    const int sock = OpenSocket(AF_INET6);
    if (sock >= 0) SetOption(sock, IPPROTO_IPV6, IPV6_V6ONLY);
    return sock;
}

int SYS_IP_Listen(int sock, uint32_t address, uint16_t port, int backlog) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return ListenOn(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa, backlog);
}

int SYS_IP_ListenV6(int sock, const uint8_t address[16], uint16_t port, int backlog) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    std::memcpy(&sa.sin6_addr, address, 16);
    return ListenOn(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa, backlog);
}

int SYS_IP_AcceptTimeout(int sock, uint32_t milliseconds) {
    short revents = 0;
    const int rc = PollOne(sock, POLLIN, milliseconds, &revents);
    if (rc < 0) return -1;
    if (rc == 0) return -2;
    if (revents & POLLNVAL) return -1;
    int conn;
    do {
        conn = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
    } while (conn < 0 && errno == EINTR);
    if (conn < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    SetOption(conn, IPPROTO_TCP, TCP_NODELAY);
    return conn;
}

int SYS_IP_Connect(int sock, uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    if (connect(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    if (errno != EINTR) return -1;
    // Interrupted by a signal, a blocking connect goes on in the background;
    // wait for its outcome here so the caller gets a real answer.
    const int flags = fcntl(sock, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK)) return -1;
    return SYS_IP_WaitWritable(sock, SYS_IP_INFINITE) > 0 ? 0 : -1;
}

int SYS_IP_Resolve(const char* host, const char* service, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0 || !list) return -1;
    const auto* sa = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    if (address) *address = ntohl(sa->sin_addr.s_addr);
    freeaddrinfo(list);
    return 0;
}

int SYS_IP_GetPeerAddr(int sock, uint32_t* address, uint16_t* port) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int rc = getpeername(sock, reinterpret_cast<sockaddr*>(&ss), &len) == 0 ? 0 : -1;
    if (rc == 0 && ss.ss_family != AF_INET) rc = -1;
    const auto* sa = reinterpret_cast<const sockaddr_in*>(&ss);
    if (address) *address = rc == 0 ? ntohl(sa->sin_addr.s_addr) : 0;
    if (port) *port = rc == 0 ? ntohs(sa->sin_port) : 0;
    return rc;
}

int SYS_IP_GetPeerAddrV6(int sock, uint8_t address[16], uint16_t* port) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int rc = getpeername(sock, reinterpret_cast<sockaddr*>(&ss), &len) == 0 ? 0 : -1;
    if (rc == 0 && ss.ss_family != AF_INET6) rc = -1;
    const auto* sa = reinterpret_cast<const sockaddr_in6*>(&ss);
    if (address) {
        if (rc == 0)
            std::memcpy(address, &sa->sin6_addr, 16);
        else
            std::memset(address, 0, 16);
    }
    if (port) *port = rc == 0 ? ntohs(sa->sin6_port) : 0;
    return rc;
}

int SYS_IP_WaitReadable(int sock, uint32_t milliseconds) {
    short revents = 0;
    const int rc = PollOne(sock, POLLIN, milliseconds, &revents);
    if (rc <= 0) return rc;
    return revents & POLLNVAL ? -1 : 1;
}

int SYS_IP_ConnectionBroken(int sock) {
    short revents = 0;
    if (PollOne(sock, 0, 0, &revents) <= 0) return 0;
    return revents & (POLLHUP | POLLERR | POLLNVAL) ? 1 : 0;
}

int SYS_IP_WaitWritable(int sock, uint32_t milliseconds) {
    short revents = 0;
    const int rc = PollOne(sock, POLLOUT, milliseconds, &revents);
    if (rc <= 0) return rc;
    // A refused or failed connection attempt also makes a socket "writable":
    // only a socket without a pending error and not hung up counts as ready.
    if (revents & (POLLNVAL | POLLERR | POLLHUP)) return -1;
    return PendingError(sock) == 0 ? 1 : -1;
}

int SYS_IP_Receive(int sock, void* buffer, uint32_t size) {
    const size_t len = size > INT_MAX ? INT_MAX : size;
    ssize_t n;
    do {
        n = recv(sock, buffer, len, 0);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<int>(n);
    switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return -2;
        case ETIMEDOUT:
            return -3;
        case ECONNRESET:
            return -4;
        default:
            return -1;
    }
}

int SYS_IP_ReceiveTimeout(int sock, void* buffer, uint32_t size, uint32_t spinMs) {
    if (spinMs == 0) return SYS_IP_Receive(sock, buffer, size);
    // Waiting in poll() replaces the busy receive loop: the reply is taken as
    // soon as it arrives, without burning a core meanwhile.
    SYS_IP_WaitReadable(sock, spinMs);
    SetBlockingMode(sock, true);
    return SYS_IP_Receive(sock, buffer, size);
}

int SYS_IP_Send(int sock, const void* data, uint32_t size) {
    const size_t len = size > INT_MAX ? INT_MAX : size;
    ssize_t n;
    do {
        n = send(sock, data, len, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<int>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
}

int SYS_IP_SetBlocking(int sock) { return SetBlockingMode(sock, true); }
int SYS_IP_SetNonBlocking(int sock) { return SetBlockingMode(sock, false); }

int SYS_IP_SetKeepAlive(int sock) {
    const int on = 1;
    return setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 ? 0 : -1;
}

void SYS_IP_Close(int sock) {
    if (sock < 0) return;
    // Unlike closing alone, the shutdown wakes threads that are blocked in a
    // receive or an accept on this socket, so they can see the end and leave.
    shutdown(sock, SHUT_RDWR);
    close(sock);
}
