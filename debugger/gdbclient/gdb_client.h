#pragma once
/// The GDB remote-protocol client: drives any GDB server (kelvo-sim included)
/// over TCP for the device controller. A layer of plain functions over one
/// connection's state; every call is made holding `HostInterfaceLock`, so the
/// client has no lock of its own.
///
/// Results: 0 success, negative failure (-1 as a rule when a command was not
/// sent or not acknowledged, -2 when no reply came).

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// ---- state ---------------------------------------------------------------------------

struct GdbRegisterEntry {
    std::string name;
    uint32_t bitSize = 0xFFFFFFFFu;
    uint32_t gdbNumber = 0;
    int32_t logicalIndex = -1;
    int32_t indexCount = 0;
    int32_t indices[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint64_t cachedValue = 0;
};

struct GdbMemoryRegion {
    uint64_t start = 0;
    uint64_t length = 0;
    int32_t kind = 0;  ///< 0 ram, 1 rom, 2 flash
    int32_t blockSize = -1;
};

struct GdbDownloadBlock {
    uint64_t address = 0;
    uint64_t length = 0;
    std::vector<uint8_t> data;
};

struct GdbBreakpointRecord {
    uint64_t address = 0;
    uint32_t zType = 0;
    uint32_t kind = 0;
    uint32_t handle = 0;
    int32_t serverNumber = -1;
    uint32_t typeFlags = 0;
    bool refused = false;  ///< the last resume could not insert it (byte 25 of its information record)
};

struct GdbWatchpointRecord {
    uint64_t address = 0;
    uint32_t zType = 2;
    uint32_t length = 0;
    uint32_t handle = 0;
    int32_t serverNumber = -1;
    uint32_t addressMask = 0;
    uint32_t matchValue = 0;
    uint32_t valueMask = 0xFFFFFFFFu;
    uint32_t access = 0;
    uint8_t accessMask = 0;
};

using GdbPacketFilter = void (*)(const char* payload, int length, bool* consumed);
using GdbWarningHandler = void (*)(const char* text);

struct GdbClientState {
    // Packet layer.
    int socket = -1;
    int rspTimeoutMs = 5000;
    std::vector<char> sendBuffer;
    std::vector<char> receiveBuffer;
    int receivedCount = 0;
    std::string payload;  ///< the last reply's payload, escapes and run-lengths expanded
    std::vector<std::string> pendingFrames;  ///< frames that arrived behind the one returned
    /// Replies the server still owes for requests the client stopped waiting
    /// for, oldest first: 'T' a stop reply, 'r' any other reply. When they
    /// come they are dropped, never taken for the answer to a later request.
    std::string lateReplies;
    int lateAcks = 0;  ///< acknowledgements still owed for requests whose wait ran out
    bool noAckMode = false;
    bool connectionLost = false;
    bool targetExited = false;
    int exitCode = -1;
    GdbPacketFilter packetFilter = nullptr;
    int logTruncateLength = 0;
    std::string logPath;
    std::FILE* logFile = nullptr;
    bool logOpen = false;
    // Connection and capabilities.
    uint32_t serverAddress = 0x7F000001u;
    uint16_t serverPort = 2331;
    int gdbServerType = 0;
    std::map<std::string, int> capabilities;
    std::string probeProductName, probeHardwareVersion, probeSerialNumber;
    // Register list and memory map.
    std::vector<uint32_t> registerOrder;
    std::map<uint32_t, GdbRegisterEntry> registersByNumber;
    std::map<int32_t, uint32_t> gdbNumberByIndex;
    std::map<int32_t, int32_t> partByIndex;
    std::vector<GdbMemoryRegion> memoryRegions;
    // Register and memory access.
    bool pcCacheValid = false;
    uint64_t pcCacheValue = 0;
    std::vector<uint32_t> shownWarnings;
    GdbWarningHandler warningHandler = nullptr;
    /// The session's log at information level: the server's console lines beside a run.
    GdbWarningHandler infoHandler = nullptr;
    int writeForm = -1;  ///< -1 unknown, 0 "X" packets, 1 "M" packets (server without "X")
    // Flash download.
    bool downloadActive = false;
    std::vector<GdbDownloadBlock> downloadBlocks;
    // Execution control.
    bool running = false;
    bool stopReplyExpected = false;
    bool asyncStopSeen = false;
    /// The stop reply that ended the run names a watchpoint: the target stopped
    /// before the access (GdbWatchStop).
    int watchpointStop = 0;
    std::string monitorOutput;  ///< console output ("O" packets) of the monitor command in progress
    bool monitorActive = false;  ///< a monitor command waits for its reply
    // Set points.
    std::map<uint32_t, GdbBreakpointRecord> breakpoints;
    std::map<uint64_t, uint32_t> breakpointAddresses;
    std::map<uint32_t, GdbWatchpointRecord> watchpoints;
    std::map<uint64_t, uint32_t> watchpointAddresses;
    int32_t nextSetPointHandle = 1;
    // DCX terminal.
    int dcxTerminalSocket = -1;
};

/// The one connection's state (tests read it; everything else goes through the table).
GdbClientState& GdbState();

/// Largest packet size taken from a server; larger announcements are capped.
constexpr int kGdbMaxPacketSize = 0x40000;

// ---- packet layer and client log -----------------------------------------------------
int OpenGdbSocket(uint32_t address, uint16_t port);
int SendRspCommand(const char* command);
int BuildRspPacket(const char* prefix, int prefixLength, const uint8_t* data, int dataLength);
int SendRspBinaryCommand(const char* prefix, int dataLength, const uint8_t* data, std::string* reply);
int ReceiveRspPacket(const char** payload, int* length);
int ReceiveRspReply(std::string* reply);
/// Without waiting: 1 (and the connection marked lost) when the server closed
/// the socket or it failed, else 0. Bytes already there are kept for the next
/// reply.
int TestGdbPeerClosed();
/// A raw block: a 32-bit little-endian count word, then count bytes into
/// destination. A negative count word ends the block after the word. 0 or -1.
int ReceiveRawBlock(uint8_t* destination, int count, uint32_t* word);
int ParseHexReply(const std::string& reply, uint64_t* value);
int OpenGdbClientLog();
void GdbLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void GdbLogDecoded(int direction, const std::string& text);
/// Expands the "*" run-lengths of a received payload (each repeats the byte before it
/// as it came), then undoes its "}" escapes into `out`; false for a malformed payload,
/// one that ends in a lone "}" (the frame is refused like a corrupt one).
bool DecodeRspPayload(const char* data, int length, std::string* out);

// ---- connection and capabilities --------------------------------------------------------
int SetGdbServerAddress(const char* hostAndPort);
void GetGdbServerName(char* buffer, int size);
int ExchangeCapabilities();
int StartNoAckMode();
int SelectAllThreads();
int ParseSupportedReply(const std::string& reply);
int ParseVersionReply(const std::string& reply);
int ParseStraceCaps(const std::string& reply);
int ParseProbeInfo(const std::string& reply);
int ParseVContReply(const std::string& reply);
/// Capability lookup with the readers' defaults (0; -1 for "vFlash"; 4096 for "PacketSize").
int GdbCap(const char* key);

// ---- target description, memory map ---------------------------------------------------------
int ReadXferObject(const char* key, const std::string& prefix, std::string* text);
int FetchTargetXml(std::string* text);
int ParseTargetXml(const std::string& text);
void AddGdbRegister(uint32_t number, const std::string& name, uint32_t bitSize);
void PrintRegisterTable();
void ClearRegisterList();
int FetchMemoryMapXml(std::string* text);
int ParseMemoryMapXml(const std::string& text);
void ClearMemoryMap();

// ---- register and memory access --------------------------------------------------------------
int ClassifyErrorReply(const std::string& reply);
void GdbEmitWarning(const std::string& text);
void GdbWarnOnce(const std::string& text);
int ReadGdbRegister(uint32_t number, uint64_t* value, int* valid);
int ReadTargetRegister(int32_t index, uint64_t* value, int* valid);
int ReadTargetRegisters(const uint32_t* indices, uint32_t* values, uint8_t* status, uint32_t count);
int ReadTargetRegisters64(const uint32_t* indices, uint64_t* values, uint8_t* status, uint32_t count);
int WriteGdbRegister(uint32_t number, uint64_t value);
int WriteTargetRegisters(const uint32_t* indices, const uint32_t* values, uint8_t* status, uint32_t count);
int WriteTargetRegisters64(const uint32_t* indices, const uint64_t* values, uint8_t* status, uint32_t count);
int RefreshCachedPC();
int SwapRegisterBytes(uint32_t number, uint64_t* value);
int ReadTargetMemory(uint64_t address, int itemSize, int itemCount, uint8_t* data, uint8_t* status);
int ParseMemoryReply(const std::string& reply, int itemSize, int itemCount, uint8_t* data, uint8_t* status);
int WriteMemoryChunk(uint64_t address, int count, const uint8_t* data);
int WriteTargetMemory(uint64_t address, int itemSize, int itemCount, const uint8_t* data);

// ---- flash download -------------------------------------------------------------------------------
void BeginFlashDownload();
int WriteMemoryOrQueue(uint64_t address, int itemSize, int itemCount, const uint8_t* data);
int EndFlashDownload();

// ---- execution control, set points ----------------------------------------------------------------
int ParseStopReply(const std::string& packet, uint32_t* signal, std::string* rest);
int GdbStep();
int GdbContinue();
void GdbGo(uint32_t limit, uint32_t flags);
int GdbIsHalted();
/// After a stop: the points come out, a data access that stopped the target is
/// stepped over. False when the stop is none to report: a write watchpoint's
/// hit that changed none of the watched bytes.
bool OnTargetHalted();
int GdbSetBreakpoint(uint64_t address, uint32_t typeFlags, int32_t* handle);
int GdbClearBreakpoint(uint32_t handle);
// 0, -1 for a data event the client cannot express, kWatchpointRefusedByServer
// when the server refuses the watchpoint (one without data watchpoints does).
constexpr int kWatchpointRefusedByServer = -2;
int GdbSetWatchpoint(const void* dataEvent, int32_t* handle);
int GdbClearWatchpoint(uint32_t handle);
int RemoveAllWatchpoints();
int GdbGetBreakpointInfo(int32_t index, void* info);
int GdbGetWatchpointInfo(int32_t index, void* info);
int InsertBreakpoint(GdbBreakpointRecord& r);
int RemoveBreakpoint(GdbBreakpointRecord& r);
int InsertWatchpoint(GdbWatchpointRecord& r);
void FreeBreakpointTables();
void FreeWatchpointTables();

// ---- reset and monitor commands ------------------------------------------------------------------
std::string HexEncodeMonitorText(const std::string& text);
int HexDecodeReplyText(const std::string& reply, std::string* out, bool dropControl);
/// One monitor exchange: the raw reply; -1 when nothing was exchanged.
int GdbMonitorExchange(const std::string& command, std::string* reply);
int GdbReset();
/// A monitor command as gdb's `monitor` carries it out: the server's console
/// output and its reply's text into `output`; 0 when the server ended it with
/// "OK" or a text, -2 with gdb's words for a refusal in `error` (an empty reply,
/// an error reply, a reply that is not hex), -1 when nothing was exchanged.
int GdbMonitorCommand(const std::string& command, std::string* output, std::string* error);
/// The probe command of a server that runs them ("exec " and the command): 0
/// when the server's text begins with "Executed", else -3 with its text in
/// `error`; -2 and -1 as GdbMonitorCommand.
int GdbExecMonitorCommand(const std::string& command, std::string* error = nullptr);

// ---- instruction trace -------------------------------------------------------------------------------
/// The instruction statistics of count items of itemSize bytes from start
/// (kind 9 only) into buffer, which receives exactly count x itemSize bytes:
/// the server's item count, -1 on any failure (a negative count included).
int QueryStraceInstStats(void* buffer, uint64_t start, uint32_t count, uint32_t itemSize, uint32_t kind);

// ---- connection sequence ---------------------------------------------------------------------------
/// Null when connected, else the failure text.
const char* RunConnectSequence();
void CloseGdbConnection();
void FilterAsyncPacket(const char* payload, int length, bool* consumed);
/// Notices a server may send between replies: stop replies ("T"/"S" and two
/// hexadecimal digits), exit replies ("W"/"X" likewise, alone or before ';'),
/// console output ("O" and hexadecimal text).
bool IsStopReply(const std::string& payload);
/// The watchpoint a stop reply names: "watch" (a write), "rwatch" or "awatch".
enum GdbWatchStop { kNoWatchStop = 0, kWriteWatchStop = 1, kReadOrAccessWatchStop = 2 };
int StopReplyWatchpointKind(const std::string& payload);
bool IsExitReply(const std::string& payload);
bool IsConsoleOutput(const std::string& payload);

// ---- the host-interface instance ------------------------------------------------------------------
/// Installs the GDB-server instance of the host-interface table (once).
void GDB_InstallHostInterface();
/// Whether the program keeps a diagnostic console (standard output): only then
/// is the register table of each connection printed there.
void GDB_SetDiagnosticConsole(bool on);
/// The memory a server that serves no memory map is known to have (a simulator
/// started with these ranges); empty when it is not known. A read that starts
/// outside every range fails at once, without asking the server (which would
/// warn of each such read).
void GDB_SetKnownServerMemory(std::vector<GdbMemoryRegion> regions);
