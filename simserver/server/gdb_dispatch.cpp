// The packet dispatcher: selects the handler by the packet's first letter and
// answers run control, extended mode, detach, thread-alive, no-ack, reset, kill
// and the `v` packets itself.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "console.h"
#include "gdb_server.h"
#include "sys_time.h"
#include "sys_util_parse.h"
#include "target_access.h"

namespace {

std::mutex g_BusyMutex;  // one mutex for the busy state of every connection

void Reset(GdbConnection* conn) {
    CONSOLE_Verbose("Reset target CPU...");
    GDBS_BeginBusy(conn);
    TA_Reset();
    GDBS_EndBusy(conn);
}

/// The address behind a continue or step packet: none (null or empty text), an
/// address, or a malformed one (false): not hexadecimal to its end, or wider than
/// 64 bits, which is refused rather than run from an address it never named.
bool ParseResumeAddress(const char* text, bool* given, uint64_t* address) {
    *given = text && *text;
    if (!*given) return true;
    const char* cursor = text;
    return UTIL_ParseHexInWidth(&cursor, 64, address) == 0 && *cursor == '\0';
}

/// For `C` and `S`: the signal is one byte of hex digits; the text behind it
/// and ';', or the empty text without an address. Null for a malformed signal.
const char* SkipSignal(const char* arg) {
    uint64_t signal = 0;
    if (UTIL_ParseHexInWidth(&arg, 8, &signal) != 0) return nullptr;
    if (*arg == '\0') return arg;
    return *arg == ';' ? arg + 1 : nullptr;
}

/// The error reply to a continue or step packet whose numbers do not fit.
void RefuseResume(GdbConnection* conn, const char* payload) {
    CONSOLE_Error("Malformed continue or step packet: %s", payload);
    GDBS_SendError(conn, 1);
}

void Continue(GdbConnection* conn, const char* addressText) {
    GdbServerStatus& st = g_GdbServerStatus;
    bool given = false;
    uint64_t address = 0;
    if (!ParseResumeAddress(addressText, &given, &address)) {
        RefuseResume(conn, addressText);
        return;
    }
    if (st.fakeHalt.load()) {
        conn->haltRequested = 0;
        conn->stopReplyPending = 1;
        st.fakeHalt = 0;
        return;
    }
    if (given) TA_SetPC(address);
    conn->haltRequested = 0;
    conn->stopReplyPending = 1;
    TA_Continue();
}

void Step(GdbConnection* conn, const char* addressText) {
    GdbServerStatus& st = g_GdbServerStatus;
    bool given = false;
    uint64_t address = 0;
    if (!ParseResumeAddress(addressText, &given, &address)) {
        RefuseResume(conn, addressText);
        return;
    }
    if (st.fakeHalt.load()) {
        if (conn->haltRequested)
            st.stopSignal = 2;
        else
            conn->stopReplyPending = 1;
    } else {
        if (given) TA_SetPC(address);
        if (conn->haltRequested) {
            st.stopSignal = 2;
        } else {
            TA_Step();
            conn->stopReplyPending = 1;
        }
    }
    conn->haltRequested = 0;
    GDBS_SendStopReply(conn, 0);
}

void FileIoReply(GdbConnection* conn, const char* arg) {
    GdbServerStatus& st = g_GdbServerStatus;
    if (st.fileIo.operation == 0) return;  // nothing pending: no reply at all
    bool negative = false;
    if (*arg == '-') {
        negative = true;
        ++arg;
    }
    const char* cursor = arg;
    const int64_t result = static_cast<int64_t>(std::strtoull(cursor, const_cast<char**>(&cursor), 16));
    bool interrupted = false;
    if (*cursor == ',') {
        ++cursor;
        std::strtoull(cursor, const_cast<char**>(&cursor), 16);  // errno is not used
        if (cursor[0] == ',' && cursor[1] == 'C') interrupted = true;
    }
    const char* attachment = std::strchr(arg, ';');
    if (attachment) CONSOLE_Warning("FReply packet: Ignored call specific data: %s", attachment + 1);

    TA_Lock();
    const int further = GDBS_FileIoReply(result, negative ? 1 : 0);
    TA_Unlock();
    if (interrupted) {
        st.stopSignal = 5;
        st.runState = kRunHalted;
        st.fileIo = GdbFileIoRequest{};
        GDBS_SendStopReply(conn, 0);
        return;
    }
    if (further) return;
    st.fileIo = GdbFileIoRequest{};
    conn->stopReplyPending = 1;
    TA_Continue();
}

void ThreadAlive(GdbConnection* conn, const char* arg) {
    char* end = nullptr;
    const long long id = std::strtoll(arg, &end, 16);
    if (end == arg) {
        CONSOLE_Error("Got invalid thread id: %s", arg);
        GDBS_SendReply(conn, "E01");
        return;
    }
    GDBS_SendReply(conn, (id == 0 || id == -1 || id == kGdbThreadId) ? "OK" : "E01");
}

/// Whether the thread id of a `vCont` action (behind its ':') names this
/// server's one thread: 0 (any), -1 (all), its own id, also as `pP.T`.
bool NamesOurThread(const char* id) {
    if (*id == 'p') {
        while (*id && *id != '.' && *id != ';') ++id;
        if (*id != '.') return true;  // a whole process
        ++id;
    }
    if (id[0] == '-' && id[1] == '1' && (id[2] == '\0' || id[2] == ';')) return true;  // "-12" is no "-1"
    const unsigned long long value = std::strtoull(id, nullptr, 16);
    return value == 0 || value == kGdbThreadId;
}

/// `vCont;action[:thread]...`: the leftmost action that applies to the one
/// thread is taken. A step is a real single step, as the `s` packet, so that a
/// debugger steps without a breakpoint and a continue.
void Resume(GdbConnection* conn, const char* actions) {
    for (const char* action = actions; action && *action == ';'; action = std::strchr(action + 1, ';')) {
        const char kind = action[1];
        const char* end = action + 2;
        if (kind == 'C' || kind == 'S') {  // two digits of a signal, not delivered
            if (!std::isxdigit(static_cast<unsigned char>(end[0])) || !std::isxdigit(static_cast<unsigned char>(end[1])))
                break;
            end += 2;
        }
        if (*end != ':' && *end != ';' && *end != '\0') break;
        if (*end == ':' && !NamesOurThread(end + 1)) continue;
        if (kind == 'c' || kind == 'C') {
            Continue(conn, nullptr);
            return;
        }
        if (kind == 's' || kind == 'S') {
            Step(conn, nullptr);
            return;
        }
        break;
    }
    GDBS_SendReply(conn, "E01");
}

/// The thread suffix `;thread:<id>;` that a client asks for with QThreadSuffixSupported
/// (lldb puts it behind p, P, g, G and its Q register-state packets): cut off the
/// payload. False when it names a thread other than the one of this server.
bool TakeThreadSuffix(char* payload) {
    char* suffix = std::strstr(payload, ";thread:");
    if (!suffix) return true;
    const char* id = suffix + 8;
    const char* end = std::strchr(id, ';');
    if (!end || end[1] != '\0' || end == id) return false;
    for (const char* c = id; c < end; ++c)
        if (!std::isxdigit(static_cast<unsigned char>(*c)) && *c != 'p' && *c != '.' && *c != '-') return false;
    if (!NamesOurThread(id)) return false;
    *suffix = '\0';
    return true;
}

/// The `Q` packets: no-ack mode, the thread suffix and the thread list in stop replies
/// are served. Saving and restoring the registers on the server is not: those get the
/// empty reply, the protocol's "not supported", so a client keeps the registers itself;
/// every other `Q` packet is accepted.
void SetPacket(GdbConnection* conn, const char* arg) {
    if (strcasecmp(arg, "StartNoAckMode") == 0) {
        GDBS_SendReply(conn, "OK");
        conn->noAck = 1;  // the OK itself is still acknowledged
    } else if (strcasecmp(arg, "ListThreadsInStopReply") == 0) {
        conn->threadsInStopReply = 1;
        GDBS_SendReply(conn, "OK");
    } else if (strncasecmp(arg, "SaveRegisterState", 17) == 0 || strncasecmp(arg, "RestoreRegisterState", 20) == 0) {
        GDBS_SendReply(conn, "");
    } else {
        GDBS_SendReply(conn, "OK");
    }
}

void VPacket(GdbConnection* conn, const char* arg) {
    if (strncasecmp(arg, "Cont?", 5) == 0) {
        GDBS_SendReply(conn, "vCont;c;C;s;S");
        return;
    }
    if (strncasecmp(arg, "Cont;", 5) == 0) {
        Resume(conn, arg + 4);
        return;
    }
    if (strncasecmp(arg, "Kill", 4) == 0) conn->killReset = 1;
    GDBS_SendReply(conn, "");
}

/// A client outside extended mode (lldb) waits for the exit reply that ends the process;
/// gdb in extended mode sends `k` without reading one and stays connected.
void Kill(GdbConnection* conn) {
    conn->killed = 1;
    if (!conn->extendedMode) GDBS_SendReply(conn, "W00");
}

void StopReason(GdbConnection* conn) {
    char text[8];
    const GdbServerStatus& st = g_GdbServerStatus;
    if (conn->killed) {
        std::snprintf(text, sizeof text, "X%02x", 9);
    } else {
        std::snprintf(text, sizeof text, "S%02x", st.runState.load() == kRunForClient ? 0 : st.stopSignal.load() & 0xFF);
    }
    GDBS_SendReply(conn, text);
}

}  // namespace

void GDBS_BeginBusy(GdbConnection* conn) {
    // The keep-alive thread finds the busy state on its own turns (every 200 ms, well
    // inside the 750 ms before its first byte is due): a bracket around every register
    // packet of a step wakes no thread.
    std::lock_guard<std::mutex> lock(g_BusyMutex);
    conn->busySince = SYS_GetTimeMs();
    conn->busy = 2;
}

void GDBS_EndBusy(GdbConnection* conn) {
    std::lock_guard<std::mutex> lock(g_BusyMutex);
    conn->busy = 1;
}

int GDBS_HandlePacket(GdbConnection* conn, char* payload) {
    if (conn->killReset && conn->killed && payload[0] != '?') {
        Reset(conn);
        conn->killReset = 0;
    }
    const char* arg = payload[0] ? payload + 1 : payload;
    if (std::strchr("pPgGQ", payload[0]) && payload[0] && !TakeThreadSuffix(payload)) {
        CONSOLE_Error("Got invalid thread id: %s", std::strstr(payload, ";thread:") + 8);
        GDBS_SendReply(conn, "E01");
        return 0;
    }
    int result = 0;
    switch (payload[0]) {
    case '!':
        conn->extendedMode = 1;
        GDBS_SendReply(conn, "OK");
        break;
    case 'D': GDBS_SendReply(conn, "OK"); break;
    case '?': StopReason(conn); break;
    case 'C':
        if (const char* address = SkipSignal(arg)) Continue(conn, address);
        else RefuseResume(conn, payload);
        break;
    case 'c': Continue(conn, arg); break;
    case 'S':
        if (const char* address = SkipSignal(arg)) Step(conn, address);
        else RefuseResume(conn, payload);
        break;
    case 's': Step(conn, arg); break;
    case 'F': FileIoReply(conn, arg); break;
    case 'd':
    case 't': break;
    case 'G': GDBS_WriteRegistersPacket(conn, arg); break;
    case 'g': GDBS_ReadRegistersPacket(conn); break;
    case 'k': Kill(conn); break;
    case 'M': GDBS_WriteMemoryPacket(conn, arg); break;
    case 'm': GDBS_ReadMemoryPacket(conn, arg); break;
    case 'P': GDBS_WriteRegisterPacket(conn, arg); break;
    case 'p': GDBS_ReadRegisterPacket(conn, arg); break;
    case 'Q': SetPacket(conn, arg); break;
    case 'q': result = GDBS_HandleQuery(conn, arg); break;
    case 'R': Reset(conn); break;
    case 'r':
        Reset(conn);
        GDBS_SendReply(conn, "OK");
        break;
    case 'T': ThreadAlive(conn, arg); break;
    case 'v': VPacket(conn, arg); break;
    case 'X': GDBS_WriteBinaryPacket(conn, arg, conn->currentLength > 0 ? conn->currentLength - 1 : 0); break;
    case 'x': GDBS_ReadBinaryPacket(conn, arg); break;
    case 'Z': result = GDBS_HandleBreakpoint(conn, arg, 0); break;
    case 'z': result = GDBS_HandleBreakpoint(conn, arg, 1); break;
    default: result = -1; break;
    }
    if (result == -1) {
        CONSOLE_Verbose("Unknown packet received: \"%s\"", payload);
        GDBS_SendReply(conn, "");
        return 0;
    }
    return result;
}
