#include "rsp_script_server.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "sys_ip.h"

RspScriptServer::RspScriptServer(std::vector<RspRule> rules) : rules_(std::move(rules)) {
    listener_ = SYS_IP_OpenTCP();
    for (uint16_t p = 0; listener_ >= 0 && p < 200; ++p) {
        const uint16_t candidate = uint16_t(20000 + (unsigned(getpid()) * 7 + p * 131) % 40000);
        if (SYS_IP_Listen(listener_, 0x7F000001u, candidate, 1) == 0) {
            port_ = candidate;
            break;
        }
    }
    thread_ = std::thread([this] { Serve(); });
}

RspScriptServer::~RspScriptServer() { Stop(); }

void RspScriptServer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) SYS_IP_Close(listener_);
    listener_ = -1;
}

std::string RspScriptServer::Frame(const std::string& payload, bool upper) {
    unsigned sum = 0;
    for (unsigned char c : payload) sum = (sum + c) & 0xFF;
    char cs[3];
    std::snprintf(cs, sizeof cs, upper ? "%02X" : "%02x", sum);
    return "$" + payload + "#" + cs;
}

std::vector<std::string> RspScriptServer::Received() {
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
}

std::string RspScriptServer::Acks() {
    std::lock_guard<std::mutex> g(mutex_);
    return acks_;
}

bool RspScriptServer::WaitFor(const std::string& prefix, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        for (const std::string& p : Received())
            if (p.rfind(prefix, 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void RspScriptServer::Answer(int sock, const std::string& packet) {
    RspRule* rule = nullptr;
    for (RspRule& r : rules_)
        if (r.uses != 0 && packet.rfind(r.prefix, 0) == 0) {
            rule = &r;
            break;
        }
    std::vector<std::string> replies = rule ? rule->replies : std::vector<std::string>{""};
    if (rule && rule->uses > 0) --rule->uses;
    if (packet == "QStartNoAckMode" && !replies.empty() && replies.front() == "OK") {
        const std::string f = Frame("OK");
        SYS_IP_Send(sock, f.data(), uint32_t(f.size()));
        std::lock_guard<std::mutex> g(mutex_);
        noAck_ = true;
        return;
    }
    for (const std::string& r : replies) {
        if (r == "none") continue;
        std::string bytes;
        if (r.rfind("raw:", 0) == 0) {
            bytes = r.substr(4);
        } else if (r.rfind("split:", 0) == 0) {
            const std::string f = Frame(r.substr(6));
            const size_t half = f.size() / 2;
            SYS_IP_Send(sock, f.data(), uint32_t(half));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SYS_IP_Send(sock, f.data() + half, uint32_t(f.size() - half));
            continue;
        } else if (r.rfind("upper:", 0) == 0) {
            bytes = Frame(r.substr(6), true);
        } else {
            bytes = Frame(r);
        }
        SYS_IP_Send(sock, bytes.data(), uint32_t(bytes.size()));
    }
}

void RspScriptServer::Serve() {
    int sock = -1;
    while (!stop_ && sock < 0) {
        const int s = SYS_IP_AcceptTimeout(listener_, 20);
        if (s >= 0) sock = s;
    }
    std::string buf;
    while (!stop_ && sock >= 0) {
        if (SYS_IP_WaitReadable(sock, 20) <= 0) continue;
        char tmp[65536];
        const int n = SYS_IP_Receive(sock, tmp, sizeof tmp);
        if (n <= 0) break;
        buf.append(tmp, size_t(n));
        for (;;) {
            if (buf.empty()) break;
            const char c = buf[0];
            if (c == '+' || c == '-') {
                std::lock_guard<std::mutex> g(mutex_);
                acks_ += c;
                buf.erase(0, 1);
                continue;
            }
            if (c == 0x03) {
                buf.erase(0, 1);
                {
                    std::lock_guard<std::mutex> g(mutex_);
                    received_.push_back("\x03");
                }
                Answer(sock, "\x03");
                continue;
            }
            if (c != '$') {
                buf.erase(0, 1);
                continue;
            }
            const size_t hash = buf.find('#');
            if (hash == std::string::npos || hash + 2 >= buf.size()) break;
            std::string payload = buf.substr(1, hash - 1);
            buf.erase(0, hash + 3);
            // Undo binary escapes so tests see the data bytes.
            std::string plain;
            for (size_t i = 0; i < payload.size(); ++i)
                plain += payload[i] == '}' && i + 1 < payload.size() ? char(payload[++i] ^ 0x20) : payload[i];
            bool noAck;
            {
                std::lock_guard<std::mutex> g(mutex_);
                received_.push_back(plain);
                noAck = noAck_;
            }
            if (!noAck) SYS_IP_Send(sock, "+", 1);
            Answer(sock, plain);
        }
    }
    if (sock >= 0) SYS_IP_Close(sock);
}
