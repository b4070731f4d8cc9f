// Threads and connections of the GDB server: the listener ("parent") thread
// with its IPv4 listener, the IPv6 connector thread, one connection thread and
// one keep-alive thread per client (at most five clients at once; a sixth waits
// in the listen queue until one leaves), the connection list and GDBInit scripts.

#include "gdb_server.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "server_log.h"
#include "server_settings.h"
#include "sim_main.h"
#include "sys_fs.h"
#include "sys_ip.h"
#include "sys_time.h"
#include "sys_util_format.h"
#include "target_access.h"
#include "telnet.h"

GdbServerStatus g_GdbServerStatus;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kAcceptTimeoutMs = 100;

struct StartRecord {
    int sock;
    uint8_t peer[16];
    int firstConnection;
    uint8_t ipv6;
};

SYS_HANDLE g_ParentThread = nullptr;
SYS_HANDLE g_ConnectorEvent = nullptr;
bool g_ConnectorStarted = false;

bool Shutdown() { return g_GdbServerStatus.shutdownRequested.load() != 0; }

void CloseListeners() {
    GdbServerStatus& st = g_GdbServerStatus;
    const int v4 = st.listenV4.exchange(-1);
    if (v4 >= 0) SYS_IP_Close(v4);
    const int v6 = st.listenV6.exchange(-1);
    if (v6 >= 0) SYS_IP_Close(v6);
}

bool OpenListeners() {
    GdbServerStatus& st = g_GdbServerStatus;
    const ServerSettings& s = g_ServerSettings;
    st.listenV4 = -1;
    st.listenV6 = -1;
    const int v4 = SYS_IP_OpenTCP();
    if (v4 < 0) {
        CONSOLE_Error("Failed to open socket.");
        return false;
    }
    if (SYS_IP_Listen(v4, s.localhostOnly ? kLoopback : 0, static_cast<uint16_t>(s.gdbPort), 1) != 0) {
        CONSOLE_Error("Failed to listen at socket (Err = %d)\n", -1);
        SYS_IP_Close(v4);
        return false;
    }
    st.listenV4 = v4;
    const int v6 = SYS_IP_OpenTCPV6();
    if (v6 < 0) {
        CONSOLE_Warning("Failed to open optional IPv6 listener socket (no critical error).");
        return true;
    }
    uint8_t address[16] = {};
    if (s.localhostOnly) address[15] = 1;  // ::1
    if (SYS_IP_ListenV6(v6, address, static_cast<uint16_t>(s.gdbPort), 1) != 0) {
        SYS_IP_Close(v6);
        return true;
    }
    st.listenV6 = v6;
    return true;
}

int ConnectionThread(void* parameter);

/// Hands an accepted socket to a new connection thread.
void StartConnection(int sock, bool ipv6) {
    auto* record = static_cast<StartRecord*>(std::calloc(1, sizeof(StartRecord)));
    if (!record) {
        SYS_IP_Close(sock);
        return;
    }
    record->sock = sock;
    record->ipv6 = ipv6 ? 1 : 0;
    char text[48];
    if (ipv6) {
        SYS_IP_GetPeerAddrV6(sock, record->peer, nullptr);
        UTIL_IPv6ToText(record->peer, text, sizeof text);
    } else {
        uint32_t address = 0;
        SYS_IP_GetPeerAddr(sock, &address, nullptr);
        std::memcpy(record->peer, &address, 4);
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                      (address >> 8) & 0xFF, address & 0xFF);
    }
    CONSOLE_Info("Connected to %s", text);
    SYS_IP_SetKeepAlive(sock);
    record->firstConnection = g_GdbServerStatus.firstConnection.exchange(0);
    SYS_HANDLE thread = SYS_THREAD_CreateEx(ConnectionThread, record, nullptr, "GDBServerChildThread", 0);
    if (!thread) {
        SYS_IP_Close(sock);
        std::free(record);
        return;
    }
    SYS_CloseHandle(thread);
}

/// Waits while the connection limit is reached.
void WaitForRoom(int limit) {
    SYS_Sleep(100);
    while (!Shutdown() && g_GdbServerStatus.activeConnections.load() >= limit) SYS_Sleep(10);
}

int ConnectorThread(void*) {
    GdbServerStatus& st = g_GdbServerStatus;
    while (!Shutdown()) {
        const int v6 = st.listenV6.load();
        if (v6 < 0) {
            SYS_Sleep(100);
            continue;
        }
        const int r = SYS_IP_AcceptTimeout(v6, kAcceptTimeoutMs);
        if (r >= 0) {
            StartConnection(r, true);
        } else if (r != -2) {
            if (Shutdown() || st.listenV6.load() < 0) continue;
            break;
        }
        WaitForRoom(kGdbMaxConnections);
    }
    SYS_EVENT_Set(g_ConnectorEvent);
    return 0;
}

void FinalShutdown() {
    GdbServerStatus& st = g_GdbServerStatus;
    TA_Detach();
    CONSOLE_Info("Shutting down...");
    {
        std::lock_guard<std::mutex> lock(st.listMutex);
        for (GdbConnection* c = st.connections; c; c = c->next) GDBS_CloseConnection(c);
    }
    if (g_ConnectorStarted) {
        SYS_WaitForObject(g_ConnectorEvent, SYS_INFINITE);
        SYS_CloseHandle(g_ConnectorEvent);
        g_ConnectorEvent = nullptr;
        g_ConnectorStarted = false;
    }
    // Connection threads end once their sockets are closed; wait so that no
    // thread of the server outlives the stop.
    for (int i = 0; i < 300 && st.activeConnections.load() > 0; ++i) SYS_Sleep(10);
}

/// Fatal start-up failure of a round: report, end the server, wait for the stop.
void FailRound(int32_t code) {
    g_GdbServerStatus.resultCode = code;
    GDBS_SetServerEnded();
    while (!Shutdown()) SYS_Sleep(10);
}

bool StartConnector() {
    if (g_ConnectorStarted) return true;
    g_ConnectorEvent = SYS_EVENT_Create(1, 0);
    if (!g_ConnectorEvent) {
        CONSOLE_Error("Failed to allocate system resource (event). Kelvo-Sim will be closed...");
        return false;
    }
    SYS_HANDLE connector = SYS_THREAD_CreateEx(ConnectorThread, nullptr, nullptr, "IPv6 Connector thread", 0);
    if (!connector) {
        CONSOLE_Error("Failed to create thread. Kelvo-Sim will be closed...");
        SYS_CloseHandle(g_ConnectorEvent);
        g_ConnectorEvent = nullptr;
        return false;
    }
    SYS_CloseHandle(connector);
    g_ConnectorStarted = true;
    return true;
}

int ParentThread(void*) {
    GdbServerStatus& st = g_GdbServerStatus;
    for (;;) {
        GDBS_ResetStatus();
        if (!OpenListeners()) {
            CONSOLE_Error("Failed to open listener port %d", g_ServerSettings.gdbPort);
            FailRound(-2);
        } else {
            TA_Attach();
            if (!StartConnector()) {
                FailRound(-1);
            } else {
                CONSOLE_Info("Waiting for GDB connection...");
                while (!Shutdown()) {
                    const int r = SYS_IP_AcceptTimeout(st.listenV4.load(), kAcceptTimeoutMs);
                    if (r >= 0) {
                        StartConnection(r, false);
                    } else if (r != -2) {
                        if (Shutdown()) break;
                        CONSOLE_Error("Failed to open remote socket. Kelvo-Sim will be closed.");
                        st.resultCode = -4;
                        SYS_Sleep(2000);
                        GDBS_SetServerEnded();
                        SYS_Sleep(10);
                        break;
                    }
                    WaitForRoom(kGdbMaxConnections);
                }
            }
        }
        if (Shutdown()) break;
        CloseListeners();
        TA_Detach();
        if (g_ServerSettings.singleRun) {
            GDBS_SetServerEnded();
            while (!Shutdown()) SYS_Sleep(10);
            break;
        }
    }
    CloseListeners();
    FinalShutdown();
    st.parentFinished = 1;
    return 0;
}

/// Sends the client a `-` every 750 ms while the connection is busy in a target
/// operation. It looks at the busy state every 200 ms (the event only asks it to
/// end), and counts from the start of the operation, so the first byte comes 750 ms
/// after the operation began, as if the bracket had woken it.
int KeepAliveThread(void* parameter) {
    auto* conn = static_cast<GdbConnection*>(parameter);
    uint8_t idle = 0;
    conn->busy.compare_exchange_strong(idle, 1);
    for (;;) {
        SYS_WaitForObject(conn->event, 200);
        if (Shutdown() || conn->busy.load() == 3) break;
        uint32_t since = conn->busySince.load();
        uint32_t noted = since;
        while (conn->busy.load() == 2 && !Shutdown()) {
            if (conn->busySince.load() != since) {  // the next operation
                since = conn->busySince.load();
                noted = since;
            }
            if (SYS_GetTimeMs() - noted > 750) {
                SYS_IP_Send(conn->sock, "-", 1);
                noted = SYS_GetTimeMs();
            }
            SYS_Sleep(5);
        }
    }
    conn->busy = 0;
    return 0;
}

int ConnectionThread(void* parameter) {
    auto* record = static_cast<StartRecord*>(parameter);
    GdbConnection* conn = GDBS_CreateConnection(record->sock);
    const int first = record->firstConnection;
    if (!conn) {
        SYS_IP_Close(record->sock);
        std::free(record);
        return 0;
    }
    std::memcpy(conn->peer, record->peer, sizeof conn->peer);
    conn->ipv6 = record->ipv6;
    std::free(record);
    GDBS_RegisterConnection(conn);
    conn->busy = 0;
    conn->event = SYS_EVENT_Create(0, 0);
    conn->keepAliveThread = SYS_THREAD_CreateEx(KeepAliveThread, conn, nullptr, "GDBChildBGThread", 0);

    if (g_GdbInitSettings.fileName[0] && (!g_GdbInitSettings.firstClientOnly || first)) {
        GDBS_RunScript(conn, g_GdbInitSettings.fileName);
    }
    GDBS_ServeConnection(conn);

    // Teardown.
    if (conn->breakpointsSet) TA_RemoveAllBreakpoints();
    conn->noAck = 0;
    conn->killReset = 0;
    conn->killed = 0;
    conn->extendedMode = 0;
    if (conn->keepAliveThread) {
        conn->busy = 3;
        SYS_EVENT_Set(conn->event);
        GDBS_EndThread(
            conn->keepAliveThread, [](void* c) { return static_cast<GdbConnection*>(c)->busy.load() == 0; }, conn, 30,
            10, "BG thread did not close itself correctly.");
    }
    GDBS_UnregisterConnection(conn);
    GDBS_CloseConnection(conn);
    SYS_CloseHandle(conn->event);
    GDBS_FreeConnection(conn);
    return 0;
}

}  // namespace

void GDBS_EndThread(SYS_HANDLE thread, bool (*finished)(void* context), void* context, int polls, uint32_t graceMs,
                    const char* logText) {
    bool done = finished(context);
    for (int i = 0; i < polls && !done; ++i) {
        SYS_Sleep(10);
        done = finished(context);
    }
    if (!done) {
        SYS_Sleep(graceMs);
        done = finished(context);
    }
    if (!done) {
        SYS_THREAD_Terminate(thread, 0);
        SLOG_WriteText(logText, static_cast<uint32_t>(std::strlen(logText)), kSlogServer);
    }
    SYS_WaitForObject(thread, SYS_INFINITE);
    SYS_CloseHandle(thread);
}

void GDBS_ResetStatus() {
    GdbServerStatus& st = g_GdbServerStatus;
    st.activeConnections = 0;
    st.fileIo = GdbFileIoRequest{};
    st.runState = kRunNoSession;
    st.stopSignal = 5;
    st.haltKind = 0;
    st.downloadedBytes = 0;
}

GdbConnection* GDBS_CreateConnection(int sock) {
    auto* conn = new (std::nothrow) GdbConnection();
    if (!conn) return nullptr;
    conn->sock = sock;
    conn->packet = static_cast<char*>(std::malloc(kGdbPacketBufferSize));
    conn->reply = static_cast<char*>(std::malloc(kGdbInitialReplySize));
    conn->replySize = conn->reply ? kGdbInitialReplySize : 0;
    if (!conn->packet) {
        GDBS_FreeConnection(conn);
        return nullptr;
    }
    return conn;
}

void GDBS_FreeConnection(GdbConnection* conn) {
    if (!conn) return;
    GDBS_FreeTraceBuffers(conn);
    std::free(conn->packet);
    std::free(conn->reply);
    delete conn;
}

void GDBS_ServeConnection(GdbConnection* conn) {
    GdbServerStatus& st = g_GdbServerStatus;
    // While a continued target runs, the thread sleeps until the run thread
    // reports a halt (most continues of a debugging session end at once: a
    // breakpoint one instruction ahead, a software single step), looking at the
    // socket for the interrupt byte every 10 ms. The halt count is taken before
    // the core is examined, so a halt in between ends the sleep at once.
    constexpr uint32_t kSocketLookMs = 10;
    while (!Shutdown()) {
        int timeout = -1;
        const uint32_t halts = TA_HaltCount();
        if (st.fakeHalt.load()) {
            if (conn->stopReplyPending) GDBS_SendStopReply(conn, 1);
        } else if (st.runState.load() == kRunForClient) {
            if (conn->stopReplyPending && TA_IsHalted()) {
                GDBS_SendStopReply(conn, 0);
            } else if (conn->stopReplyPending && conn->receiveLeft == 0) {
                TA_WaitForHaltAfter(halts, kSocketLookMs);
                timeout = 0;
            } else {
                timeout = static_cast<int>(kSocketLookMs);
            }
        }
        const int length = GDBS_ReadPacket(conn, conn->packet, kGdbPacketBufferSize, timeout);
        if (length == -3) continue;
        if (length == -4) {
            GDBS_SendError(conn, 1);  // too long to handle: refused, the connection goes on
            continue;
        }
        if (length == -2) {
            CONSOLE_Verbose("Debugger requested to halt target...");
            if (st.runState.load() == kRunForClient) {
                TA_Halt();
                GDBS_SendStopReply(conn, 0);
            } else {
                conn->haltRequested = 1;
            }
            continue;
        }
        if (length < 0) {
            CONSOLE_Info("GDB closed TCP/IP connection (Socket %d)", conn->sock);
            break;
        }
        conn->packet[length] = '\0';
        conn->current = conn->packet;
        conn->currentLength = static_cast<uint32_t>(length);
        if (conn->rawPacket) {
            GDBS_HandleRawInstStats(conn, reinterpret_cast<const uint8_t*>(conn->packet), static_cast<uint32_t>(length));
        } else {
            GDBS_HandlePacket(conn, conn->packet);
        }
    }
    conn->current = nullptr;
    conn->currentLength = 0;
}

void GDBS_RegisterConnection(GdbConnection* conn) {
    GdbServerStatus& st = g_GdbServerStatus;
    std::lock_guard<std::mutex> lock(st.listMutex);
    conn->next = st.connections;
    st.connections = conn;
    ++st.activeConnections;
}

void GDBS_UnregisterConnection(GdbConnection* conn) {
    GdbServerStatus& st = g_GdbServerStatus;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(st.listMutex);
        GdbConnection** link = &st.connections;
        while (*link && *link != conn) link = &(*link)->next;
        if (!*link) {
            CONSOLE_Error("Internal Error: GDB-Unlink. GDB Server will be closed...");
            st.resultCode = -4;
            GDBS_SetServerEnded();
            return;
        }
        *link = conn->next;
        conn->next = nullptr;
        last = --st.activeConnections == 0;
    }
    if (last) {
        g_SemihostSettings.ioClientMask = 1;
        if (g_ServerSettings.singleRun) GDBS_SetServerEnded();
    }
}

int GDBS_CloseConnection(GdbConnection* conn) {
    const int sock = conn->sock;
    if (sock < 0) return 0;
    conn->sock = -1;
    SYS_IP_Close(sock);
    return 1;
}

bool GDBS_ReadScriptLine(const char** cursor, char* line, uint32_t size) {
    const char* p = *cursor;
    for (;;) {
        while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ') ++p;
        if (*p == ';' || (p[0] == '/' && p[1] == '/')) {
            while (*p && *p != '\n' && *p != '\r') ++p;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            p = end ? end + 2 : p + std::strlen(p);
            continue;
        }
        break;
    }
    if (!*p) {
        *cursor = p;
        return false;
    }
    uint32_t n = 0;
    while (*p && *p != '\r' && *p != '\n') {
        if (n + 1 < size) line[n++] = *p;
        ++p;
    }
    line[n] = '\0';
    *cursor = p;
    return true;
}

void GDBS_RunScript(GdbConnection* conn, const char* fileName) {
    CONSOLE_Info("Executing script file [%s] ...", fileName);
    // A script is a regular file of at most kGdbMaxScriptSize bytes: a pipe would
    // hold the connection and a device (/dev/zero) would be read without end.
    const char* failure = nullptr;
    std::string text;
    uint64_t fileSize = 0;
    const SYS_FS_HANDLE file = SYS_FS_OpenRegularForRead(fileName, &fileSize);
    if (file == SYS_FS_INVALID_HANDLE) {
        failure = errno == EINVAL ? "Could not open script file: not a regular file." : "Could not open script file.";
    } else if (fileSize > kGdbMaxScriptSize) {
        failure = "Script file is larger than 1 MiB: not executed.";
    } else {
        text.resize(static_cast<size_t>(fileSize));
        // The size is the file's when it was opened: what is appended later stays unread.
        const int32_t got = fileSize ? SYS_FS_Read(file, text.data(), static_cast<uint32_t>(fileSize)) : 0;
        if (got < 0) failure = "Could not read script file.";
        text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    }
    if (file != SYS_FS_INVALID_HANDLE) SYS_FS_Close(file);
    const char* cursor = text.c_str();
    char line[512];
    char output[1024];
    while (!failure && GDBS_ReadScriptLine(&cursor, line, sizeof line)) {
        if (GDBS_MonitorCommand(conn, line, output, sizeof output) > 0 && output[0]) CONSOLE_Verbose("%s", output);
    }
    if (failure) CONSOLE_Warning("%s", failure);
}

void GDBS_Start() {
    GdbServerStatus& st = g_GdbServerStatus;
    st.shutdownRequested = 0;
    st.parentFinished = 0;
    GDBS_ConsoleInputInit();
    g_ParentThread = SYS_THREAD_CreateEx(ParentThread, nullptr, nullptr, "GDBParentThread", 0);
    if (!g_ParentThread) {
        CONSOLE_Error("Failed to create thread. Kelvo-Sim will be closed...");
        st.resultCode = -1;
        st.parentFinished = 1;
        GDBS_SetServerEnded();
    }
    TELNET_Start();
}

void GDBS_Stop() {
    GdbServerStatus& st = g_GdbServerStatus;
    st.shutdownRequested = 1;
    TELNET_CloseListener();
    TELNET_CloseClient();
    CloseListeners();
    TELNET_Stop();
    if (g_ParentThread) {
        GDBS_EndThread(
            g_ParentThread, [](void*) { return g_GdbServerStatus.parentFinished.load() != 0; }, nullptr, 3000, 10,
            "Server thread did not close itself correctly.");
        g_ParentThread = nullptr;
    }
    GDBS_ConsoleInputFree();
    GDBS_CloseSemihostFiles();
    SLOG_Close();
}
