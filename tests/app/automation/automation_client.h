// A loopback client of the automation port for tests: plain blocking sockets,
// reads while the Qt event loop of the test keeps running.
#pragma once

#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

class Client {
public:
    explicit Client(quint16 port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in sa = Loopback(port);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    /// Connected only if the server's side completes the connection within `connectMs`.
    /// (A connection that finds the listening socket's queue full is not refused: the
    /// kernel drops its first packet and sends it again only a second later.)
    Client(quint16 port, int connectMs) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int flags = fcntl(fd_, F_GETFL);
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        const sockaddr_in sa = Loopback(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
            connected_ = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd_, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            connected_ = ::poll(&p, 1, connectMs) == 1 && getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                         error == 0;
        }
        fcntl(fd_, F_SETFL, flags);
    }
    ~Client() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    /// Ends what this client sends (as `nc -N` at the end of its input); it still reads.
    void ShutdownSending() { ::shutdown(fd_, SHUT_WR); }
    void Send(const std::string& data) {
        for (size_t off = 0; off < data.size();) {
            const ssize_t n = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += size_t(n);
        }
    }
    /// Reads until `needle` arrived or the peer closed or `ms` passed (the event loop runs meanwhile).
    std::string ReadUntil(const std::string& needle, int ms = 5000) {
        (void)QTest::qWaitFor(
            [&] {
                pollfd p{fd_, POLLIN, 0};
                while (::poll(&p, 1, 0) > 0) {
                    char buf[65536];
                    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
                    if (n <= 0) {
                        closed_ = true;
                        return true;
                    }
                    got_.append(buf, size_t(n));
                }
                return !needle.empty() && got_.find(needle) != std::string::npos;
            },
            ms);
        return got_;
    }
    bool closed() const { return closed_; }

private:
    static sockaddr_in Loopback(quint16 port) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sa;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string got_;
};
