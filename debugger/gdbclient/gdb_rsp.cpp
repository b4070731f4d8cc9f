// The packet layer: framing, acknowledgements, reply reception and the client log.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "gdb_client.h"
#include "sys_ip.h"
#include "sys_rsp.h"
#include "sys_thread.h"
#include "sys_time.h"
#include "sys_util_hex.h"

namespace {

// Milliseconds left until `deadline` (of SYS_GetTimeMs), 0 when it has passed.
uint32_t Remaining(uint32_t start, int timeoutMs) {
    const uint32_t elapsed = SYS_GetTimeMs() - start;
    return elapsed >= uint32_t(timeoutMs) ? 0 : uint32_t(timeoutMs) - elapsed;
}

// Cuts a logged packet longer than the log's length: a command keeps 4
// characters less (its line is as long as the limit with "..."), a received
// payload keeps the whole length.
void LogCut(const char* fmt, const std::string& text, bool received = false) {
    const GdbClientState& g = GdbState();
    const int l = g.logTruncateLength;
    if (l > 0 && int(text.size()) > l) {
        const int keep = received ? l : std::max(l - 4, 0);
        const std::string cut = text.substr(0, size_t(keep)) + "...";
        GdbLog(fmt, cut.c_str());
    } else {
        GdbLog(fmt, text.c_str());
    }
}

// Sends all bytes, waiting (poll) for the socket to take them; false when the
// connection is gone or the time ran out.
bool SendAll(const char* data, size_t size, int timeoutMs) {
    GdbClientState& g = GdbState();
    const uint32_t start = SYS_GetTimeMs();
    size_t sent = 0;
    while (sent < size) {
        if (g.socket < 0) return false;
        const int w = SYS_IP_WaitWritable(g.socket, Remaining(start, std::max(timeoutMs, 1)));
        if (w <= 0) return false;
        const int n = SYS_IP_Send(g.socket, data + sent, uint32_t(size - sent));
        if (n == -2) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

void SendAck(char c) {
    GdbClientState& g = GdbState();
    if (g.socket >= 0 && SYS_IP_WaitWritable(g.socket, 0) > 0) SYS_IP_Send(g.socket, &c, 1);
    GdbLog("> '%c'", c);
}

// True while the bytes kept for the next receive end inside a frame (a '$'
// not yet followed by '#' and the two checksum digits).
bool InsideKeptFrame() {
    const GdbClientState& g = GdbState();
    RspReceiver rx;
    RSP_InitReceiver(&rx, nullptr, 0);
    for (int i = 0; i < g.receivedCount; ++i) RSP_Feed(&rx, uint8_t(g.receiveBuffer[size_t(i)]));
    return RSP_InFrame(&rx);
}

// The reply a request leaves owed when the client stops waiting for it: 'T'
// a stop reply (a step, a halt-reason query), 'r' an ordinary reply, 0 none
// to count (a reset may not answer; a resume ends with the run's own stop).
char OwedReply(const std::string& body) {
    if (body.empty()) return 0;
    if (body == "?" || body[0] == 's' || body[0] == 'S' || body.rfind("vCont;s", 0) == 0 ||
        body.rfind("vCont;S", 0) == 0)
        return 'T';
    if (body[0] == 'R' || body[0] == 'c' || body[0] == 'C' || body[0] == 'k' || body.rfind("vCont;", 0) == 0) return 0;
    return 'r';
}

// A reply the server still owed for a request the client gave up on: it is
// dropped (true), so that every later request keeps its own reply. The server
// answers in order, so the oldest owed reply is the first frame of its kind.
bool DropLateReply(const std::string& frame) {
    GdbClientState& g = GdbState();
    if (g.lateReplies.empty() || IsConsoleOutput(frame)) return false;
    const bool stop = IsStopReply(frame) || IsExitReply(frame);
    if ((g.lateReplies.front() == 'T') != stop) return false;
    g.lateReplies.erase(0, 1);
    LogCut("< '%s' (late reply to an earlier request, dropped)", frame, true);
    return true;
}

// Late acknowledgements already taken off the socket (by a look for a closed
// connection, say) are counted off before the wait, so that the wait does not
// take this request's own acknowledgement for one of them.
void CountOffKeptLateAcks() {
    GdbClientState& g = GdbState();
    char* b = g.receiveBuffer.data();
    RspReceiver rx;
    RSP_InitReceiver(&rx, nullptr, 0);
    int out = 0;
    for (int i = 0; i < g.receivedCount; ++i) {
        const char c = b[i];
        if (RSP_Feed(&rx, uint8_t(c)) == RSP_OUTSIDE && c == '+' && g.lateAcks > 0) {
            --g.lateAcks;
            GdbLog("< '+' (late, for an earlier request)");
            continue;
        }
        b[out++] = c;
    }
    g.receivedCount = out;
}

int WaitForAck(char owed) {
    GdbClientState& g = GdbState();
    if (g.lateAcks > 0) CountOffKeptLateAcks();
    const uint32_t start = SYS_GetTimeMs();
    for (;;) {
        if (g.socket < 0) break;
        const uint32_t left = Remaining(start, g.rspTimeoutMs);
        const int r = SYS_IP_WaitReadable(g.socket, left);
        if (r < 0) break;
        if (r > 0) {
            char c = 0;
            const int n = SYS_IP_Receive(g.socket, &c, 1);
            if (n <= 0) break;
            if ((c != '+' && c != '-') || InsideKeptFrame()) {
                // A reply the server sent before this acknowledgement (to "R", say,
                // which the client does not wait for): it is no acknowledgement,
                // so keep it for the next receive and wait on.
                if (g.receiveBuffer.size() < size_t(g.receivedCount) + 1)
                    g.receiveBuffer.resize(std::max<size_t>(4096, size_t(g.receivedCount) * 2 + 1));
                g.receiveBuffer[size_t(g.receivedCount++)] = c;
                continue;
            }
            if (c == '+' && g.lateAcks > 0) {
                // The acknowledgement of a request whose wait ran out: the
                // server took that request and answers it; its reply is dropped.
                --g.lateAcks;
                GdbLog("< '+' (late, for an earlier request)");
                continue;
            }
            GdbLog("< '%c'", c);
            return c == '+' ? 0 : -1;
        }
        if (left == 0) {
            GdbLog("< <timeout while receiving ACK/NAK>");
            // The request may still reach the server: its acknowledgement and
            // its reply are then late, and must not answer the next request.
            ++g.lateAcks;
            if (owed) g.lateReplies += owed;
            break;
        }
    }
    GdbLog("< Error receiving ACK/NACK");
    return -1;
}

int SendFrame(const std::string& body, const std::string& logText, bool cut) {
    GdbClientState& g = GdbState();
    if (g.running && !g.asyncStopSeen && GdbCap("HolvexGdbServer") != 1) {
        // A server in all-stop mode takes no request while the target runs
        // (QEMU stops the target at the first byte and drops the request):
        // as gdb, the request is not sent until the target has halted.
        if (cut) LogCut("> '%s' not sent: the target is running", logText);
        else GdbLog("> '%s' not sent: the target is running", logText.c_str());
        return -1;
    }
    std::string frame(body.size() + 4, '$');
    std::memcpy(frame.data() + 1, body.data(), body.size());
    RSP_SealFrame(frame.data(), uint32_t(body.size()));
    if (g.sendBuffer.size() < frame.size() + 1) g.sendBuffer.resize(frame.size() + 1);
    std::memcpy(g.sendBuffer.data(), frame.c_str(), frame.size() + 1);
    const bool ok = SendAll(frame.data(), frame.size(), g.rspTimeoutMs);
    if (cut) LogCut("> '%s'", logText);
    else GdbLog("> '%s'", logText.c_str());
    if (!ok) {
        GdbLog("Connection loss detected\n");
        g.connectionLost = true;
        return -1;
    }
    if (!g.noAckMode) return WaitForAck(OwedReply(body));
    return 0;
}

}  // namespace

GdbClientState& GdbState() {
    static GdbClientState state;
    return state;
}

bool DecodeRspPayload(const char* data, int length, std::string* out) {
    std::string expanded;
    expanded.reserve(size_t(length));
    for (int i = 0; i < length; ++i) {
        if (data[i] == '*' && i + 1 < length && !expanded.empty()) {
            // Run-length: the byte before repeated (count - 29) more times.
            const int n = static_cast<unsigned char>(data[++i]) - 29;
            if (n > 0) expanded.append(size_t(n), expanded.back());
        } else {
            expanded += data[i];
        }
    }
    bool lone = false;
    expanded.resize(UTIL_UnescapeBin(expanded.data(), expanded.data(), uint32_t(expanded.size()), &lone));
    *out = std::move(expanded);
    return !lone;
}

int OpenGdbSocket(uint32_t address, uint16_t port) {
    // The server gets 2000 ms to accept. A refused attempt is tried again within
    // them: a server started just before (the simulator) may not listen yet.
    constexpr uint32_t kAcceptMs = 2000, kRetryMs = 20;
    const uint32_t start = SYS_GetTimeMs();
    for (;;) {
        const int s = SYS_IP_OpenTCP();
        if (s < 0) return -1;
        SYS_IP_SetNonBlocking(s);
        SYS_IP_Connect(s, address, port);
        const uint32_t spent = SYS_GetTimeMs() - start;
        const int w = spent < kAcceptMs ? SYS_IP_WaitWritable(s, kAcceptMs - spent) : 0;
        if (w > 0) {
            SYS_IP_SetBlocking(s);
            return s;
        }
        SYS_IP_Close(s);
        if (w == 0 || SYS_GetTimeMs() - start + kRetryMs >= kAcceptMs) return -1;
        SYS_Sleep(kRetryMs);
    }
}

int SendRspCommand(const char* command) {
    if (!command) return -1;
    GdbClientState& g = GdbState();
    if (g.socket < 0) {
        GdbLog("> '%s'", command);
        GdbLog("Connection loss detected\n");
        g.connectionLost = true;
        return -1;
    }
    return SendFrame(command, command, true);
}

int BuildRspPacket(const char* prefix, int prefixLength, const uint8_t* data, int dataLength) {
    std::string body(prefix, strnlen(prefix, size_t(prefixLength)));
    const size_t count = dataLength > 0 ? size_t(dataLength) : 0;
    // '*' is escaped too: servers (QEMU among them) read it as a run-length mark.
    const size_t at = body.size();
    body.resize(at + 2 * count);
    body.resize(at + UTIL_EscapeBin(body.data() + at, data, uint32_t(count)));
    std::string hex(2 * count + 1, '\0');
    UTIL_BinToHexEx(hex.data(), data, uint32_t(count), 3);
    hex.resize(2 * count);
    GdbClientState& g = GdbState();
    if (g.socket < 0) {
        GdbLog("Connection loss detected\n");
        g.connectionLost = true;
        return -1;
    }
    return SendFrame(body, std::string(prefix, strnlen(prefix, size_t(prefixLength))) + hex, false);
}

int SendRspBinaryCommand(const char* prefix, int dataLength, const uint8_t* data, std::string* reply) {
    if (BuildRspPacket(prefix, int(std::strlen(prefix)), data, dataLength) != 0) return -1;
    return ReceiveRspReply(reply) < 0 ? -2 : 0;
}

int ReceiveRspPacket(const char** payloadOut, int* lengthOut) {
    GdbClientState& g = GdbState();
    if (payloadOut) *payloadOut = nullptr;
    if (lengthOut) *lengthOut = 0;
    const uint32_t start = SYS_GetTimeMs();
    if (g.receiveBuffer.size() < 4096) g.receiveBuffer.resize(4096);
    // Frames that arrived together with an earlier reply are the next replies:
    // taking them in order keeps replies in step with their commands.
    std::vector<std::string> frames = std::move(g.pendingFrames);
    g.pendingFrames.clear();
    bool peerGone = false;
    for (;;) {
        // Scan what has arrived: complete frames are taken out, a frame whose
        // rest has not arrived yet stays at the front and waits for it (its bytes
        // are scanned again with the rest: a raw block may follow in their place).
        int pos = 0;
        const char* buf = g.receiveBuffer.data();
        const int n = g.receivedCount;
        RspReceiver rx;
        RSP_InitReceiver(&rx, nullptr, 0);  // the payload stays in the buffer: only summed
        int frameStart = -1;
        for (int i = 0; i < n; ++i) {
            const char c = buf[i];
            const RspFeedResult fed = RSP_Feed(&rx, uint8_t(c));
            if (fed == RSP_OUTSIDE) {
                if (c == '+' && g.lateAcks > 0) {
                    --g.lateAcks;
                    GdbLog("< '+' (late, for an earlier request)");
                } else if (c == '+' || c == '-') {
                    GdbLog("< '%c' (unexpected)", c);
                }
                // Other bytes outside a frame are skipped, not refused: a refusal would
                // make the server send its last reply again, one reply too many.
                pos = i + 1;
                continue;
            }
            if (fed == RSP_MORE) {
                if (frameStart < 0) frameStart = i;
                continue;
            }
            if (fed == RSP_RESTARTED) {  // a frame cut short by a new one
                if (!g.noAckMode) SendAck('-');
                frameStart = i;
                continue;
            }
            std::string raw(buf + frameStart + 1, rx.length);
            std::string frame;
            if (fed == RSP_FRAME && DecodeRspPayload(raw.data(), int(raw.size()), &frame)) {
                LogCut("< '%s'", raw, true);
                if (!g.noAckMode) SendAck('+');
                if (!DropLateReply(frame)) frames.push_back(std::move(frame));
            } else {
                if (fed == RSP_FRAME) LogCut("< '%s' (malformed: a lone escape at its end)", raw, true);
                if (!g.noAckMode) SendAck('-');
            }
            frameStart = -1;
            pos = i + 1;
        }
        if (frameStart >= 0) pos = frameStart;
        // Keep the unfinished part for the next bytes.
        if (pos > 0) {
            std::memmove(g.receiveBuffer.data(), g.receiveBuffer.data() + pos, size_t(n - pos));
            g.receivedCount = n - pos;
        }
        // Asynchronous packets are taken out by the filter.
        std::vector<std::string> kept;
        for (std::string& f : frames) {
            bool consumed = false;
            if (g.packetFilter) g.packetFilter(f.data(), int(f.size()), &consumed);
            if (!consumed) kept.push_back(std::move(f));
        }
        frames.clear();
        if (!kept.empty()) {
            g.pendingFrames.assign(std::make_move_iterator(kept.begin() + 1), std::make_move_iterator(kept.end()));
            g.payload = std::move(kept.front());
            if (payloadOut) *payloadOut = g.payload.c_str();
            if (lengthOut) *lengthOut = int(g.payload.size());
            return int(kept.size());
        }
        if (g.socket < 0) break;
        if (g.receivedCount >= int(g.receiveBuffer.size())) {
            // A frame larger than the buffer can never complete: drop it.
            g.receivedCount = 0;
        }
        const uint32_t left = Remaining(start, g.rspTimeoutMs);
        const int r = SYS_IP_WaitReadable(g.socket, left);
        if (r < 0) {
            peerGone = true;
            break;
        }
        if (r == 0) {
            if (left == 0) break;
            continue;
        }
        const int got = SYS_IP_Receive(g.socket, g.receiveBuffer.data() + g.receivedCount,
                                       uint32_t(g.receiveBuffer.size() - size_t(g.receivedCount)));
        if (got <= 0) {
            if (got == -2) continue;
            peerGone = true;
            break;
        }
        g.receivedCount += got;
    }
    // A closed or failed socket is a lost connection even for a single poll
    // (no time-out): the server that ended would otherwise never be noticed.
    if (g.rspTimeoutMs > 0 || peerGone) {
        GdbLog("Connection loss detected\n");
        g.connectionLost = true;
    }
    // The reply waited for may still come: it answers no later request.
    if (g.rspTimeoutMs > 0 && !peerGone) g.lateReplies += g.stopReplyExpected ? 'T' : 'r';
    return -1;
}

int TestGdbPeerClosed() {
    GdbClientState& g = GdbState();
    if (g.socket < 0) return 0;
    if (g.receiveBuffer.size() < 4096) g.receiveBuffer.resize(4096);
    for (;;) {
        const int r = SYS_IP_WaitReadable(g.socket, 0);
        if (r == 0) return 0;
        int got = -1;
        if (r > 0) {
            // Bytes that wait there belong to the next reply: they are kept.
            const size_t space = g.receiveBuffer.size() - size_t(g.receivedCount);
            if (space == 0) return 0;
            got = SYS_IP_Receive(g.socket, g.receiveBuffer.data() + g.receivedCount, uint32_t(space));
            if (got == -2) return 0;
            if (got > 0) {
                g.receivedCount += got;
                continue;
            }
        }
        GdbLog("Connection loss detected\n");
        g.connectionLost = true;
        return 1;
    }
}

int ReceiveRspReply(std::string* reply) {
    const char* p = nullptr;
    int len = 0;
    const int r = ReceiveRspPacket(&p, &len);
    if (reply) reply->assign(r < 0 ? "" : std::string(p, strnlen(p, size_t(len))));
    return r;
}

namespace {

uint32_t HeaderWord(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Whether the bytes received start with a frame the server sent before the
// block (the stop reply of a run that ended meanwhile, console output) rather
// than the block's header. The header is a negative failure code or at most
// one item a byte; '$' and three printable characters read as a larger number
// than any block's size. Fewer than four bytes after a '$' may be either.
bool FrameBeforeBlock(const GdbClientState& g, int count) {
    if (g.receivedCount < 1 || g.receiveBuffer[0] != '$') return false;
    if (g.receivedCount < 4) return true;
    const auto header = int32_t(HeaderWord(g.receiveBuffer.data()));
    return header > count;
}

}  // namespace

int ReceiveRawBlock(uint8_t* destination, int count, uint32_t* word) {
    GdbClientState& g = GdbState();
    if (count < 0 || count > (64 << 20)) return -1;
    const size_t need = size_t(count) + 4;
    if (g.receiveBuffer.size() < need) g.receiveBuffer.resize(need);
    const uint32_t start = SYS_GetTimeMs();
    for (;;) {
        const bool frame = FrameBeforeBlock(g, count);
        if (frame) {
            // Handed to the filter (a stop reply marks the run ended) and skipped
            // once it is whole: none of its bytes is taken for the block's.
            auto* b = g.receiveBuffer.data();
            const auto* hash = static_cast<char*>(std::memchr(b, '#', size_t(g.receivedCount)));
            if (hash && hash + 2 < b + g.receivedCount) {
                bool consumed = false;
                if (g.packetFilter) g.packetFilter(b + 1, int(hash - b - 1), &consumed);
                const int skip = int(hash - b) + 3;
                std::memmove(b, b + skip, size_t(g.receivedCount - skip));
                g.receivedCount -= skip;
                continue;
            }
            if (g.receivedCount > kGdbMaxPacketSize + 4) return -1;  // no end in sight: not a frame
        } else {
            if (size_t(g.receivedCount) >= need) break;
            // A negative count is the server's failure code: no data follows it.
            if (g.receivedCount >= 4 && int32_t(HeaderWord(g.receiveBuffer.data())) < 0) {
                if (word) *word = HeaderWord(g.receiveBuffer.data());
                std::memmove(g.receiveBuffer.data(), g.receiveBuffer.data() + 4, size_t(g.receivedCount) - 4);
                g.receivedCount -= 4;
                return 0;
            }
        }
        if (g.socket < 0) return -1;
        // The block has a deadline like every reply.
        const uint32_t left = Remaining(start, std::max(g.rspTimeoutMs, 1));
        const int r = SYS_IP_WaitReadable(g.socket, left);
        if (r < 0 || (r == 0 && left == 0)) return -1;
        if (r == 0) continue;
        // A frame may be longer than the block: it is read to its end, and
        // what follows it (the block) is kept in the buffer.
        const size_t room = frame ? size_t(g.receivedCount) + 4096 : need;
        if (g.receiveBuffer.size() < room) g.receiveBuffer.resize(room);
        const int got = SYS_IP_Receive(g.socket, g.receiveBuffer.data() + g.receivedCount,
                                       uint32_t(room - size_t(g.receivedCount)));
        if (got <= 0) return -1;
        g.receivedCount += got;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(g.receiveBuffer.data());
    if (word) *word = HeaderWord(g.receiveBuffer.data());
    if (destination) std::memcpy(destination, b + 4, size_t(count));
    std::memmove(g.receiveBuffer.data(), g.receiveBuffer.data() + need, size_t(g.receivedCount) - need);
    g.receivedCount -= int(need);
    return 0;
}

int ParseHexReply(const std::string& reply, uint64_t* value) {
    if (reply.empty()) return -2;
    uint64_t v = 0;
    for (char c : reply) {
        const int d = UTIL_HexCharToVal(c);
        if (d < 0) return -3;
        v = v << 4 | uint64_t(d);
    }
    if (value) *value = v;
    return 0;
}

int OpenGdbClientLog() {
    GdbClientState& g = GdbState();
    if (g.logOpen || g.logPath.empty()) return -1;
    if (g.logFile) std::fclose(g.logFile);
    g.logFile = std::fopen(g.logPath.c_str(), "w+");
    if (!g.logFile) return -1;
    g.logOpen = true;
    GdbLog("Kelvo GDB client log file opened");
    return 0;
}

void GdbLog(const char* format, ...) {
    GdbClientState& g = GdbState();
    if (!g.logOpen || !g.logFile) return;
    static char line[20000];
    const uint32_t ms = SYS_GetTimeMs();
    int n = std::snprintf(line, sizeof line, "%.04llu:%.03llu  ", (unsigned long long)(ms / 1000),
                          (unsigned long long)(ms % 1000));
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line + n, sizeof line - size_t(n), format, ap);
    va_end(ap);
    auto cutBack = [&] {
        struct stat st;
        if (fstat(fileno(g.logFile), &st) == 0 && st.st_size > 16000000) {
            std::fflush(g.logFile);
            if (ftruncate(fileno(g.logFile), 16000) == 0) std::fseek(g.logFile, 16000, SEEK_SET);
        }
    };
    cutBack();
    std::fputs(line, g.logFile);
    std::fflush(g.logFile);
    cutBack();
    std::fputs("\n", g.logFile);
    std::fflush(g.logFile);
}

void GdbLogDecoded(int direction, const std::string& text) {
    GdbLog("%s '%s'", direction == 0 ? ">>" : "<<", text.c_str());
}
