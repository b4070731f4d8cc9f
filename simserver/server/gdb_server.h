#pragma once
/// kelvo-sim's GDB server: the process-wide status, one record per client
/// connection, and the GDBS_ operations of the server's layers:
///
/// - gdb_server.cpp: start and stop, the listener ("parent") thread, the IPv6
///   connector, one connection thread and one keep-alive thread per client,
///   the connection list and GDBInit scripts;
/// - gdb_packet.cpp: framing, checksums, acknowledgements and escapes;
/// - gdb_dispatch.cpp: the packet dispatcher and the packets it answers itself;
/// - gdb_query.cpp: `q` packets and the monitor-command dispatcher;
/// - gdb_reg_mem.cpp: register and memory packets;
/// - gdb_stop_reply.cpp: stop replies and breakpoint packets;
/// - gdb_trace.cpp: the instruction-trace queries;
/// - gdb_semihosting.cpp: semihosting served over GDB File-I/O or the terminal.
///
/// Sizes a client controls are bounded per connection: one packet buffer, one
/// receive buffer, and a reply buffer that grows only up to kGdbMaxReplySize.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sys_thread.h"

constexpr uint32_t kGdbPacketBufferSize = 66561;  ///< longest payload: 66,560 bytes
/// The packet size qSupported announces: no reply payload is longer.
constexpr uint32_t kGdbAnnouncedPacketSize = 0x10000;
constexpr uint32_t kGdbReceiveBufferSize = 2048;
constexpr uint32_t kGdbInitialReplySize = 32768;
/// Ceiling of one connection's reply buffer; a reply that needs more fails like
/// an allocation failure.
constexpr uint32_t kGdbMaxReplySize = 4u * 1024 * 1024 + 8;
constexpr int kGdbMaxConnections = 5;
constexpr uint32_t kMonitorOutputSize = 2100;
constexpr uint32_t kMonitorHexSize = 4200;
/// The one thread the server reports.
constexpr uint32_t kGdbThreadId = 0xdead;

/// Run states of the attached client's session.
enum GdbRunState : int32_t {
    kRunNoSession = 0,
    kRunHalted = 3,
    kRunFileIo = 4,      ///< a semihosting request waits for the client's F reply
    kRunMonitorGo = 5,   ///< running after "monitor go": no stop reply is owed
    kRunForClient = 6,   ///< running after c or s: a stop reply is owed
};

/// A semihosting request handed to a GDB client (operation 0: none pending).
struct GdbFileIoRequest {
    uint32_t operation = 0;
    uint32_t step = 0;
    uint64_t value1 = 0;  ///< a handle or a length
    uint64_t value2 = 0;  ///< a position, a length or a kept character
    uint64_t returnAddress = 0;
    uint64_t status = 0;
};

struct GdbConnection {
    GdbConnection* next = nullptr;
    int sock = -1;
    std::mutex sendMutex;  ///< File-I/O requests of other threads share the socket
    uint8_t peer[16] = {};
    uint8_t ipv6 = 0;
    char* packet = nullptr;  ///< kGdbPacketBufferSize bytes
    SYS_HANDLE event = nullptr;
    SYS_HANDLE keepAliveThread = nullptr;
    /// 0 keep-alive thread not running, 1 idle, 2 busy, 3 asked to end.
    std::atomic<uint8_t> busy{0};
    std::atomic<uint32_t> busySince{0};  ///< host milliseconds when the busy state became 2
    uint8_t rawPacket = 0;  ///< the last packet read was the unframed statistics request
    uint8_t breakpointsSet = 0;
    uint8_t noAck = 0;
    uint8_t hwBreak = 0;
    uint8_t threadsInStopReply = 0;  ///< QListThreadsInStopReply: stop replies list the threads
    int killed = 0;
    int killReset = 0;
    uint8_t extendedMode = 0;  ///< `!` was received: gdb in that mode reads no reply to `k`
    int haltRequested = 0;
    int stopReplyPending = 0;
    uint8_t receive[kGdbReceiveBufferSize] = {};
    uint32_t receivePos = 0;
    uint32_t receiveLeft = 0;
    uint32_t* traceEntries = nullptr;
    char* traceText = nullptr;
    uint32_t traceSize = 0;  ///< bytes of traceEntries
    const char* current = nullptr;
    uint32_t currentLength = 0;
    char* reply = nullptr;  ///< byte 0 holds '$'; the payload starts at byte 1
    uint32_t replySize = 0;
    /// Monitor output and its hex form belong to the connection, so two clients'
    /// monitor commands never share a buffer.
    char monitorOutput[kMonitorOutputSize] = {};
    char monitorHex[kMonitorHexSize + 8] = {};
};

struct GdbServerStatus {
    std::atomic<int32_t> resultCode{0};
    std::atomic<uint8_t> shutdownRequested{0};
    std::atomic<uint8_t> parentFinished{0};
    std::atomic<int32_t> activeConnections{0};
    std::atomic<int> listenV4{-1};
    std::atomic<int> listenV6{-1};
    std::atomic<int32_t> firstConnection{1};
    std::atomic<int32_t> runState{kRunNoSession};
    std::atomic<int32_t> stopSignal{5};
    std::atomic<int32_t> haltKind{0};
    std::atomic<uint8_t> exitCode{0};
    std::atomic<int32_t> fakeHalt{0};
    std::atomic<uint32_t> downloadedBytes{0};
    /// Pending File-I/O request; touched under the simulator lock or by the
    /// thread of the connection that answers it.
    GdbFileIoRequest fileIo;
    std::mutex listMutex;
    GdbConnection* connections = nullptr;  ///< newest first; guarded by listMutex
};

extern GdbServerStatus g_GdbServerStatus;

// ---- Server, threads and connections (gdb_server.cpp) --------------------------
/// Starts the listener and terminal threads.
void GDBS_Start();
/// Stops every server thread and closes the server log.
void GDBS_Stop();
void GDBS_RegisterConnection(GdbConnection* conn);
void GDBS_UnregisterConnection(GdbConnection* conn);
/// Closes the connection's socket when open: 1, else 0.
int GDBS_CloseConnection(GdbConnection* conn);
/// Prepares a connection record for a socket (buffers allocated); the
/// connection thread and the tests use it. Null when memory is out.
GdbConnection* GDBS_CreateConnection(int sock);
/// Frees what GDBS_CreateConnection allocated (the socket is not closed).
void GDBS_FreeConnection(GdbConnection* conn);
/// The packet loop of one connection, until the client goes or shutdown.
void GDBS_ServeConnection(GdbConnection* conn);
/// Runs a GDBInit script file, each line as a monitor command.
void GDBS_RunScript(GdbConnection* conn, const char* fileName);
/// The next command line of a script: blanks and comments skipped; false at the end.
bool GDBS_ReadScriptLine(const char** cursor, char* line, uint32_t size);
/// Ends a server thread: polls `finished` every 10 ms, `polls` times, then once
/// more after `graceMs`; a thread still running then is terminated and
/// `logText` goes to the server log. The handle is closed in every case.
void GDBS_EndThread(SYS_HANDLE thread, bool (*finished)(void* context), void* context, int polls, uint32_t graceMs,
                    const char* logText);
/// Resets the process-wide status to the start of a round.
void GDBS_ResetStatus();

// ---- Packet layer (gdb_packet.cpp) ---------------------------------------------
/// Payload length, or -1 closed, -2 interrupt byte, -3 time-out, -4 a payload
/// longer than the buffer or a malformed one (a binary write that ends in a lone '}'):
/// read to its end and acknowledged, the caller answers with an error.
/// timeoutMs -1 waits without limit.
int GDBS_ReadPacket(GdbConnection* conn, char* buffer, uint32_t size, int timeoutMs);
int GDBS_SendReply(GdbConnection* conn, const char* text);
int GDBS_SendReplyData(GdbConnection* conn, const void* bytes, uint32_t length);
int GDBS_SendError(GdbConnection* conn, int number);
/// Room for length payload bytes (plus framing); the payload area, or null.
char* GDBS_GetReplyBuffer(GdbConnection* conn, uint32_t length);
int GDBS_SendFramed(GdbConnection* conn, uint32_t length);
int GDBS_SendRaw(GdbConnection* conn, const void* bytes, uint32_t length);
int GDBS_ReadByte(GdbConnection* conn);
/// Waits `ms` milliseconds unless the client sends the interrupt byte (taken,
/// true) or goes away first. Bytes of another kind wait for the connection
/// loop; the rest of the time is then slept without looking further. Without a
/// connection it only sleeps.
bool GDBS_SleepUnlessInterrupted(GdbConnection* conn, uint32_t ms);
/// Looks, without waiting, whether the client sent the interrupt byte (taken,
/// true) or went away (true): long monitor work asks between its pieces. Bytes
/// of another kind stay for the connection loop. Without a connection: false.
bool GDBS_InterruptPending(GdbConnection* conn);

// ---- Dispatcher (gdb_dispatch.cpp) ---------------------------------------------
int GDBS_HandlePacket(GdbConnection* conn, char* payload);
/// Busy bracket around a target operation: while it lasts longer than 750 ms the
/// keep-alive thread sends the client a byte every 750 ms. It wakes no thread.
void GDBS_BeginBusy(GdbConnection* conn);
void GDBS_EndBusy(GdbConnection* conn);

// ---- Queries and monitor commands (gdb_query.cpp) ------------------------------
int GDBS_HandleQuery(GdbConnection* conn, const char* text);
int GDBS_MonitorCommand(GdbConnection* conn, const char* command, char* out, uint32_t size);
void GDBS_MonitorHelp(GdbConnection* conn, const char* argument, char* out, uint32_t size);

// ---- Register and memory packets (gdb_reg_mem.cpp) ------------------------------
void GDBS_ReadRegisterPacket(GdbConnection* conn, const char* arg);
void GDBS_WriteRegisterPacket(GdbConnection* conn, const char* arg);
void GDBS_ReadRegistersPacket(GdbConnection* conn);
void GDBS_WriteRegistersPacket(GdbConnection* conn, const char* arg);
void GDBS_ReadMemoryPacket(GdbConnection* conn, const char* arg);
void GDBS_WriteMemoryPacket(GdbConnection* conn, const char* arg);
void GDBS_WriteBinaryPacket(GdbConnection* conn, const char* arg, uint32_t argLength);
void GDBS_ReadBinaryPacket(GdbConnection* conn, const char* arg);

// ---- Stop replies and breakpoints (gdb_stop_reply.cpp) --------------------------
void GDBS_SendStopReply(GdbConnection* conn, int fake);
int GDBS_HandleBreakpoint(GdbConnection* conn, const char* arg, int remove);

// ---- Instruction trace (gdb_trace.cpp) -----------------------------------------
void GDBS_HandleTraceQuery(GdbConnection* conn, const char* text);
/// The unframed statistics request (39 bytes behind the '$').
void GDBS_HandleRawInstStats(GdbConnection* conn, const uint8_t* request, uint32_t length);
void GDBS_FreeTraceBuffers(GdbConnection* conn);

// ---- Semihosting (gdb_semihosting.cpp) -----------------------------------------
/// Serves a semihosting stop (simulator lock held): 0 done, 1 sent to the
/// client, 2 not handled, 3 retry later, -1 error or exit (target halts).
int GDBS_Semihosting(uint64_t returnAddress, uint64_t status);
/// Applies a File-I/O reply: 1 when a further request was sent, else 0.
int GDBS_FileIoReply(int64_t result, int negative);
void GDBS_ConsoleInputInit();
void GDBS_ConsoleInputFree();
void GDBS_ConsoleInputPut(uint8_t byte);
/// Closes every file that semihosting opened on the host.
void GDBS_CloseSemihostFiles();
