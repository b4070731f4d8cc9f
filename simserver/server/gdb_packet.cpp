// The GDB packet layer of one connection: `$`payload`#`checksum framing,
// acknowledgements, the interrupt byte, the escapes of the binary write packet
// and the one unframed statistics request. Only the connection's own thread
// calls it (the keep-alive thread sends single bytes on the socket directly).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "gdb_server.h"
#include "server_log.h"
#include "sys_ip.h"
#include "sys_rsp.h"
#include "sys_thread.h"
#include "sys_time.h"
#include "sys_util_hex.h"

namespace {

constexpr char kStatsRequest[] = "qTolvanSTRACE:GetInstStats:";
constexpr uint32_t kStatsPrefixLength = sizeof kStatsRequest - 1;  // 27
constexpr uint32_t kStatsRequestLength = kStatsPrefixLength + 12;  // 39 behind the '$'

/// Refills the receive buffer: the count, -1 closed or failed, -3 time-out.
int Fill(GdbConnection* conn, int timeoutMs) {
    if (timeoutMs >= 0) {
        const int ready = SYS_IP_WaitReadable(conn->sock, static_cast<uint32_t>(timeoutMs));
        if (ready == 0) return -3;
        if (ready < 0) return -1;
    }
    const int n = SYS_IP_Receive(conn->sock, conn->receive, kGdbReceiveBufferSize);
    if (n <= 0) return -1;
    SLOG_WriteData(conn->receive, static_cast<uint32_t>(n), kSlogReceived, static_cast<uint32_t>(conn->sock));
    conn->receivePos = 0;
    conn->receiveLeft = static_cast<uint32_t>(n);
    return n;
}

int NextByte(GdbConnection* conn, int timeoutMs) {
    if (conn->receiveLeft == 0) {
        const int n = Fill(conn, timeoutMs);
        if (n < 0) return n;
    }
    --conn->receiveLeft;
    return conn->receive[conn->receivePos++];
}

bool BufferedStartsWithStats(const GdbConnection* conn) {
    if (conn->receiveLeft < kStatsPrefixLength) return false;
    const uint8_t* p = conn->receive + conn->receivePos;
    for (uint32_t i = 0; i < kStatsPrefixLength; ++i) {
        auto lower = [](int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
        if (lower(p[i]) != lower(static_cast<uint8_t>(kStatsRequest[i]))) return false;
    }
    return true;
}

/// Moves what is buffered to the front of the receive buffer and receives more
/// behind it, waiting; false when the connection failed.
bool ReceiveBehind(GdbConnection* conn) {
    std::memmove(conn->receive, conn->receive + conn->receivePos, conn->receiveLeft);
    conn->receivePos = 0;
    const int n = SYS_IP_Receive(conn->sock, conn->receive + conn->receiveLeft, kGdbReceiveBufferSize - conn->receiveLeft);
    if (n <= 0) return false;
    SLOG_WriteData(conn->receive + conn->receiveLeft, static_cast<uint32_t>(n), kSlogReceived,
                   static_cast<uint32_t>(conn->sock));
    conn->receiveLeft += static_cast<uint32_t>(n);
    return true;
}

enum class StatsShape { kUnframed, kFramed, kUndecided };

/// Whether the buffered bytes behind the statistics prefix are the unframed
/// request's binary words or the text of a framed packet that begins alike (its
/// argument printable up to a '#' whose two digits are its checksum). A framed one
/// read as the unframed request would be answered in binary and its rest dropped,
/// or, when shorter than the request, leave the server waiting for bytes that never come.
StatsShape BufferedStatsShape(const GdbConnection* conn) {
    const uint8_t* p = conn->receive + conn->receivePos;
    const uint32_t n = conn->receiveLeft;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kStatsPrefixLength && i < n; ++i) sum += p[i];
    for (uint32_t i = kStatsPrefixLength; i < n; ++i) {
        if (p[i] == '#') {
            if (i + 2 >= n) return StatsShape::kUndecided;
            const int hi = UTIL_HexCharToVal(p[i + 1]);
            const int lo = UTIL_HexCharToVal(p[i + 2]);
            const bool sealed = hi >= 0 && lo >= 0 && static_cast<uint32_t>(hi * 16 + lo) == (sum & 0xFF);
            return sealed ? StatsShape::kFramed : StatsShape::kUnframed;
        }
        if (p[i] < 0x20 || p[i] > 0x7E || p[i] == '$') return StatsShape::kUnframed;
        sum += p[i];
    }
    return StatsShape::kUndecided;
}

/// Copies the unframed statistics request into the buffer; its length or -1.
int ReadStatsRequest(GdbConnection* conn, char* buffer, uint32_t size) {
    while (conn->receiveLeft < kStatsRequestLength)
        if (!ReceiveBehind(conn)) return -1;
    std::memmove(conn->receive, conn->receive + conn->receivePos, conn->receiveLeft);
    conn->receivePos = 0;
    const uint32_t count = kStatsRequestLength < size ? kStatsRequestLength : size;
    std::memcpy(buffer, conn->receive, count);
    conn->receivePos = kStatsRequestLength;
    conn->receiveLeft -= kStatsRequestLength;
    return static_cast<int>(count);
}

int SendAll(GdbConnection* conn, const void* bytes, uint32_t length, bool log) {
    if (log) SLOG_WriteData(bytes, length, kSlogSent, static_cast<uint32_t>(conn->sock));
    std::lock_guard<std::mutex> lock(conn->sendMutex);
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        const int sent = SYS_IP_Send(conn->sock, p, length);
        if (sent <= 0) return -1;
        p += sent;
        length -= static_cast<uint32_t>(sent);
    }
    return 0;
}

}  // namespace

int GDBS_ReadByte(GdbConnection* conn) {
    const int c = NextByte(conn, -1);
    return c < 0 ? -1 : c;
}

bool GDBS_SleepUnlessInterrupted(GdbConnection* conn, uint32_t ms) {
    const uint32_t start = SYS_GetTimeMs();
    const auto left = [&] {
        const uint32_t passed = SYS_GetTimeMs() - start;
        return passed < ms ? ms - passed : 0;
    };
    if (!conn || conn->sock < 0) {
        SYS_Sleep(ms);
        return false;
    }
    for (;;) {
        if (conn->receiveLeft > 0) {
            if (conn->receive[conn->receivePos] == 0x03) {
                ++conn->receivePos;
                --conn->receiveLeft;
                return true;
            }
            SYS_Sleep(left());
            return false;
        }
        const uint32_t rest = left();
        // A closed connection ends the wait too: its loop learns it on the next read.
        if (rest == 0 || Fill(conn, static_cast<int>(std::min<uint32_t>(rest, INT32_MAX))) < 0) return false;
    }
}

bool GDBS_InterruptPending(GdbConnection* conn) {
    if (!conn || conn->sock < 0) return false;
    if (conn->receiveLeft == 0) {
        const int n = Fill(conn, 0);
        if (n == -3) return false;
        if (n < 0) return true;  // the client went: nobody waits for the rest of the work
    }
    if (conn->receive[conn->receivePos] != 0x03) return false;
    ++conn->receivePos;
    --conn->receiveLeft;
    return true;
}

int GDBS_ReadPacket(GdbConnection* conn, char* buffer, uint32_t size, int timeoutMs) {
    RspReceiver rx;
    for (;;) {
        // Find '$'; an interrupt byte outside a packet ends the call at once, and
        // acknowledgements and noise are passed over.
        RSP_InitReceiver(&rx, buffer, size - 1);  // the payload leaves room for its NUL
        int c;
        do {
            c = NextByte(conn, timeoutMs);
            if (c == -3) return -3;
            if (c < 0) return -1;
            if (c == 0x03) return -2;
        } while (RSP_Feed(&rx, static_cast<uint8_t>(c)) == RSP_OUTSIDE);

        // The unframed statistics request; what it takes is decided by the request's
        // own bytes, once enough of them are here.
        if (BufferedStartsWithStats(conn)) {
            StatsShape shape;
            while ((shape = BufferedStatsShape(conn)) == StatsShape::kUndecided &&
                   conn->receiveLeft < kStatsRequestLength)
                if (!ReceiveBehind(conn)) return -1;
            if (shape != StatsShape::kFramed) {
                conn->rawPacket = 1;
                return ReadStatsRequest(conn, buffer, size);
            }
        }
        conn->rawPacket = 0;

        // The payload, '#' and the checksum. A payload too long for the buffer is read
        // on to its end, so that the connection stays in step and the packet gets an answer.
        RspFeedResult result;
        do {
            c = GDBS_ReadByte(conn);
            if (c < 0) return -1;
            result = RSP_Feed(&rx, static_cast<uint8_t>(c));
        } while (result == RSP_MORE || result == RSP_RESTARTED);
        if (result == RSP_BAD_CHECKSUM) {
            if (rx.found >= 0)
                CONSOLE_Warning("Bad checksum in packet (Expected: 0x%.2X, Found: 0x%.2X)\n", rx.sum, rx.found);
            if (!conn->noAck) SendAll(conn, "-", 1, true);
            continue;
        }
        if (!conn->noAck) SendAll(conn, "+", 1, true);
        if (RSP_Overflowed(&rx)) {
            CONSOLE_Error("Maximum packet size (%d) exceeded.\n", static_cast<int>(size));
            return -4;
        }
        uint32_t length = rx.length;
        if (length > 0 && buffer[0] == 'X') {
            // The binary write's data are escaped; one that ends in a lone '}' is malformed.
            bool lone = false;
            length = 1 + UTIL_UnescapeBin(buffer + 1, buffer + 1, length - 1, &lone);
            if (lone) {
                CONSOLE_Error("Malformed 'write binary' packet: a lone escape at its end.\n");
                return -4;
            }
        }
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
}

char* GDBS_GetReplyBuffer(GdbConnection* conn, uint32_t length) {
    if (length > kGdbMaxReplySize - 8) return nullptr;
    const uint32_t needed = length + 8;
    if (needed > conn->replySize) {
        std::free(conn->reply);
        conn->reply = static_cast<char*>(std::malloc(needed));
        conn->replySize = conn->reply ? needed : 0;
        if (!conn->reply) return nullptr;
    }
    return conn->reply + 1;
}

int GDBS_SendFramed(GdbConnection* conn, uint32_t length) {
    if (!conn->reply || length + 8 > conn->replySize) return -1;
    char* frame = conn->reply;
    const uint32_t frameLength = RSP_SealFrame(frame, length);
    frame[frameLength] = '\0';
    if (SendAll(conn, frame, frameLength, true) != 0) return -1;
    if (conn->noAck) return 0;

    const uint32_t start = SYS_GetTimeMs();
    for (;;) {
        const int c = GDBS_ReadByte(conn);
        if (c < 0) return -1;
        if (c == 0x03) continue;  // an interrupt here is lost
        if (c == '+') return 0;
        if (SYS_GetTimeMs() - start > 5000) return -1;
        if (c == '-' && SendAll(conn, frame, frameLength, true) != 0) return -1;
    }
}

int GDBS_SendReplyData(GdbConnection* conn, const void* bytes, uint32_t length) {
    char* payload = GDBS_GetReplyBuffer(conn, length);
    if (!payload) return -1;
    if (length) std::memmove(payload, bytes, length);
    return GDBS_SendFramed(conn, length);
}

int GDBS_SendReply(GdbConnection* conn, const char* text) {
    return GDBS_SendReplyData(conn, text, static_cast<uint32_t>(std::strlen(text)));
}

int GDBS_SendError(GdbConnection* conn, int number) {
    char text[8];
    std::snprintf(text, sizeof text, "E%02d", ((number % 100) + 100) % 100);
    return GDBS_SendReply(conn, text);
}

int GDBS_SendRaw(GdbConnection* conn, const void* bytes, uint32_t length) {
    if (length == 0) return 0;
    return SendAll(conn, bytes, length, true);
}
