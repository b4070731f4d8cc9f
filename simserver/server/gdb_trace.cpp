// The instruction-trace queries (qTolvanSTRACE:...): start and stop recording
// into the process-wide trace buffer, read recorded entries, and the unframed
// per-instruction statistics of an address range.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "console.h"
#include "gdb_server.h"
#include "sim_main.h"
#include "sim_setup.h"
#include "strace.h"
#include "sys_util_hex.h"
#include "target_access.h"

namespace {

constexpr int32_t kStartFailed = -263;
constexpr int32_t kStatsFailed = -262;
/// Largest read or statistics reply; requests above it fail like a failed allocation.
constexpr uint64_t kMaxTraceReply = kGdbMaxReplySize - 16;

void SendStatus(GdbConnection* conn, int32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "%.8x", static_cast<uint32_t>(status));
    GDBS_SendReply(conn, text);
}

void Start(GdbConnection* conn) {
    TA_Lock();
    if (!g_TraceBuffer) g_TraceBuffer = STRACE_Create(g_SimInstance);
    const int result = STRACE_Start(g_TraceBuffer);
    if (result != 0) STRACE_Destroy(&g_TraceBuffer);
    TA_Unlock();
    if (result != 0) {
        CONSOLE_Error("Starting STRACE failed with error %d: %s.", result, STRACE_ErrorText(result));
        SendStatus(conn, kStartFailed);
        return;
    }
    CONSOLE_Verbose("STRACE: start.");
    SendStatus(conn, 0);
}

void Stop(GdbConnection* conn) {
    TA_Lock();
    const bool started = g_TraceBuffer != nullptr;
    if (started) STRACE_Destroy(&g_TraceBuffer);
    TA_Unlock();
    if (!started) {
        CONSOLE_Error("STRACE ERROR: stop without prior start.");
        SendStatus(conn, -1);
        return;
    }
    CONSOLE_Verbose("STRACE: stop.");
    SendStatus(conn, 0);
}

void GdbtraceRead(GdbConnection* conn, const char* countText) {
    TA_Lock();
    const bool started = g_TraceBuffer != nullptr;
    TA_Unlock();
    if (!started) {
        SendStatus(conn, -1);
        return;
    }
    char* end = nullptr;
    const unsigned long long n = std::strtoull(countText, &end, 16);
    if (end == countText || *end != '\0') {
        SendStatus(conn, -1);
        return;
    }
    const uint64_t need = (n + 1) * 4;
    if (n >= kMaxTraceReply / 8) {
        GDBS_SendReply(conn, "FFFFFFFF");
        return;
    }
    if (conn->traceSize < need) {
        GDBS_FreeTraceBuffers(conn);
        conn->traceEntries = static_cast<uint32_t*>(std::malloc(need));
        conn->traceText = static_cast<char*>(std::malloc(2 * need + 1));
        if (!conn->traceEntries || !conn->traceText) {
            GDBS_FreeTraceBuffers(conn);
            GDBS_SendReply(conn, "FFFFFFFF");
            return;
        }
        conn->traceSize = static_cast<uint32_t>(need);
    }
    TA_Lock();
    const uint32_t k = g_TraceBuffer ? STRACE_Read(g_TraceBuffer, conn->traceEntries + 1, n) : 0;
    TA_Unlock();
    conn->traceEntries[0] = k;
    // Each word goes out big-endian as eight upper-case digits.
    for (uint32_t i = 0; i <= k; ++i) {
        const uint32_t w = conn->traceEntries[i];
        const uint8_t bytes[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                                  static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
        UTIL_BinToHex(conn->traceText + 8 * i, bytes, 4, 0);
    }
    GDBS_SendReplyData(conn, conn->traceText, 8 * (k + 1));
}

}  // namespace

void GDBS_FreeTraceBuffers(GdbConnection* conn) {
    std::free(conn->traceEntries);
    std::free(conn->traceText);
    conn->traceEntries = nullptr;
    conn->traceText = nullptr;
    conn->traceSize = 0;
}

void GDBS_HandleTraceQuery(GdbConnection* conn, const char* text) {
    if (strcasecmp(text, "caps") == 0) {
        GDBS_SendReply(conn, "config;start;stop;read;GetInstStats");
    } else if (strncasecmp(text, "config:", 7) == 0) {
        CONSOLE_Verbose("STRACE: Superfluous config command ignored.");
        SendStatus(conn, 0);
    } else if (strncasecmp(text, "start", 5) == 0) {
        Start(conn);
    } else if (strncasecmp(text, "stop", 4) == 0) {
        Stop(conn);
    } else if (strncasecmp(text, "read:", 5) == 0) {
        GdbtraceRead(conn, text + 5);
    } else if (strncasecmp(text, "GetInstStats:", 13) == 0) {
        // Only the unframed form carries the binary words: a framed one holds no
        // address, count and kind to read, whatever its text.
        CONSOLE_Error("STRACE: GetInstStats is served in its unframed form only.");
        GDBS_SendError(conn, 1);
    } else {
        GDBS_SendReply(conn, "");
    }
}

void GDBS_HandleRawInstStats(GdbConnection* conn, const uint8_t* request, uint32_t length) {
    auto word = [request](uint32_t offset) {
        return static_cast<uint32_t>(request[offset]) | static_cast<uint32_t>(request[offset + 1]) << 8 |
               static_cast<uint32_t>(request[offset + 2]) << 16 | static_cast<uint32_t>(request[offset + 3]) << 24;
    };
    if (length < 39) return;
    const uint32_t address = word(27);
    const uint32_t n = word(31);
    const uint32_t kind = word(35);

    static const uint32_t kModes[12] = {1, 2, 4, 0, 0, 0, 0, 0, 3, 5, 6, 7};
    const uint32_t mode = kind < 12 ? kModes[kind] : 0;
    uint64_t items = 0;
    uint64_t replySize = 4;
    if (kind <= 2) {
        items = n;
    } else if (kind >= 8 && kind <= 10) {
        items = 2ull * (n + 1ull);
    } else if (kind == 11) {
        items = 3ull * (n + 1ull);
    } else if (kind >= 4 && kind <= 7) {
        replySize = 12;
    }
    if (mode != 0) replySize = 8 * items + 4;

    std::vector<uint8_t> reply;
    int32_t status = kStatsFailed;
    if (mode != 0 && replySize <= kMaxTraceReply) {
        reply.assign(replySize, 0);
        std::vector<uint64_t> stats(items);
        TA_Lock();
        TraceBuffer* buffer = g_TraceBuffer;
        TraceBuffer* temporary = buffer ? nullptr : STRACE_Create(g_SimInstance);
        const int result = STRACE_ReadBlock(buffer ? buffer : temporary, address, n, mode, stats.data());
        if (temporary) STRACE_Destroy(&temporary);
        TA_Unlock();
        if (result == 0) status = static_cast<int32_t>(items);
        for (uint64_t i = 0; i < items; ++i) {
            for (int b = 0; b < 8; ++b) reply[4 + 8 * i + b] = static_cast<uint8_t>(stats[i] >> (8 * b));
        }
    } else {
        reply.assign(mode != 0 ? 4 : replySize, 0);
    }
    for (int b = 0; b < 4; ++b) reply[b] = static_cast<uint8_t>(static_cast<uint32_t>(status) >> (8 * b));
    GDBS_SendRaw(conn, reply.data(), static_cast<uint32_t>(reply.size()));
}
