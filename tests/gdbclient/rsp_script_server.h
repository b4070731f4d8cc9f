#pragma once
// A scripted GDB remote-protocol server for the client tests: a table of
// rules (packet prefix -> replies) answered in order, with control over how
// the bytes go out (split frames, run-length encoding, stray bytes, no
// answer). It frames and checksums its replies itself; gdb-multiarch
// connecting to it checks that it speaks the protocol correctly.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RspRule {
    std::string prefix;                ///< packet payload prefix this rule answers ("" = any)
    std::vector<std::string> replies;  ///< payloads to send; see the prefixes below
    int uses = -1;                     ///< how often the rule answers (-1: always)
};
// Reply forms: a plain payload is framed; "raw:" sends the rest as bytes
// unframed; "split:" frames the rest and sends it in two pieces 50 ms apart;
// "none" sends nothing; "upper:" frames with upper-case checksum digits.

class RspScriptServer {
public:
    explicit RspScriptServer(std::vector<RspRule> rules);
    ~RspScriptServer();
    uint16_t port() const { return port_; }
    /// Packets received so far (payloads; a lone interrupt byte as "\x03").
    std::vector<std::string> Received();
    /// Acknowledgement bytes the client sent.
    std::string Acks();
    /// Waits until a packet starting with `prefix` arrived (true) or the time is up.
    bool WaitFor(const std::string& prefix, int ms = 3000);
    void Stop();

    static std::string Frame(const std::string& payload, bool upper = false);

private:
    void Serve();
    void Answer(int sock, const std::string& packet);
    std::vector<RspRule> rules_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::string acks_;
    bool noAck_ = false;
};
