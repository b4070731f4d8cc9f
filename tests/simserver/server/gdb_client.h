#pragma once
// A small scripted GDB remote-protocol client for the server tests: frames
// packets, checks the server's checksums and acknowledgements, and sends what
// gdb never sends (raw bytes, bad checksums, the unframed statistics request).
// Every wait is bounded, so a server that stops answering fails the test
// instead of hanging it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace kelvo::test {

class GdbClient {
public:
    explicit GdbClient(int fd = -1) : fd_(fd) {}
    ~GdbClient() { Close(); }
    GdbClient(const GdbClient&) = delete;
    GdbClient& operator=(const GdbClient&) = delete;

    /// Connects to 127.0.0.1:port; false when refused.
    bool Connect(uint16_t port) {
        Close();
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    /// Connects once the port listens, trying for at most `ms` milliseconds: the
    /// terminal channel opens its listener on a thread of its own, which may come
    /// after the GDB port's "Waiting for GDB connection...".
    bool ConnectWithin(uint16_t port, int ms) {
        for (int waited = 0;; waited += 10) {
            if (Connect(port)) return true;
            if (waited >= ms) return false;
            poll(nullptr, 0, 10);  // a pause between tries
        }
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    void SetNoAck(bool on) { noAck_ = on; }

    static std::string Frame(const std::string& payload) {
        unsigned sum = 0;
        for (unsigned char c : payload) sum += c;
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", sum & 0xFF);
        return "$" + payload + "#" + digits;
    }

    bool SendRaw(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    /// One byte, or -1 after `timeoutMs` or when the connection closed.
    int ReadByte(int timeoutMs = 30000) {
        if (pos_ < buffer_.size()) return static_cast<unsigned char>(buffer_[pos_++]);
        buffer_.clear();
        pos_ = 0;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return -1;
        char chunk[4096];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return -1;
        buffer_.assign(chunk, static_cast<size_t>(n));
        return static_cast<unsigned char>(buffer_[pos_++]);
    }

    /// Sends a packet and, unless in no-ack mode, expects the '+'.
    bool Send(const std::string& payload, int timeoutMs = 30000) {
        if (!SendRaw(Frame(payload))) return false;
        return noAck_ || ReadByte(timeoutMs) == '+';
    }

    /// The next reply packet's payload (acknowledged unless no-ack); "<none>"
    /// when nothing arrives in time, "<bad checksum>" for a broken frame.
    std::string Reply(int timeoutMs = 30000) {
        int c;
        do {
            c = ReadByte(timeoutMs);
            if (c < 0) return "<none>";
        } while (c != '$');
        std::string payload;
        unsigned sum = 0;
        for (;;) {
            c = ReadByte();
            if (c < 0) return "<none>";
            if (c == '#') break;
            sum += static_cast<unsigned>(c);
            payload += static_cast<char>(c);
        }
        const int hi = ReadByte(), lo = ReadByte();
        char expected[4];
        std::snprintf(expected, sizeof expected, "%02x", sum & 0xFF);
        if (hi != expected[0] || lo != expected[1]) return "<bad checksum>";
        if (!noAck_) SendRaw("+");
        return payload;
    }

    std::string Ask(const std::string& payload, int timeoutMs = 30000) {
        if (!Send(payload, timeoutMs)) return "<send failed>";
        return Reply(timeoutMs);
    }

    /// Raw bytes that arrive within `timeoutMs`, up to `count`.
    std::string ReadRaw(size_t count, int timeoutMs = 30000) {
        std::string out;
        while (out.size() < count) {
            const int c = ReadByte(timeoutMs);
            if (c < 0) break;
            out += static_cast<char>(c);
        }
        return out;
    }

    /// Whether the server closed the connection within `timeoutMs`.
    bool ClosedWithin(int timeoutMs) {
        for (;;) {
            if (pos_ < buffer_.size()) {
                ++pos_;
                continue;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return false;
            char chunk[4096];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return true;
        }
    }

private:
    int fd_ = -1;
    bool noAck_ = false;
    std::string buffer_;
    size_t pos_ = 0;
};

/// Hex text of a string (monitor commands travel as hex).
inline std::string ToHex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace kelvo::test
