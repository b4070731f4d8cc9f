// The GDB-server instance of the host-interface table.
#include <cstring>
#include <string>

#include "core_regs.h"
#include "gdb_client.h"
#include "hostif.h"
#include "sys_ip.h"

// Fills a table of host-interface functions with versions that work through a GDB server, and
// installs that table together with a callback that passes on the server address. A call enters
// through a slot, and its function turns the arguments into calls on the GDB client layer and maps
// the results to the codes the slot reports. The functions keep no state of their own: socket,
// breakpoint records, handlers and log path live in the one object GdbState() returns. Operations
// without a counterpart here get a fixed result, and slots left alone keep the probe's function.
// GDB_InstallHostInterface must run before the table can be used.
int GdbStraceValue(const std::string& command);
int GdbStraceRead(uint64_t* items, uint32_t count);
int GdbSwoMonitor(const std::string& text, const char* success);
int GdbSwoRead(uint8_t* buffer, uint32_t size);

namespace {

// A data event's error word: bit 31 marks a failure, bit 7 the access kind the
// target device does not support.
constexpr uint32_t kDataEventAccessNotSupported = 0x80000080u;

// Folds every negative error code into -1 and passes counts through: -5 becomes -1, while 0 and 7
// stay as they are.
int NegAsMinus1(int r) { return r < 0 ? -1 : r; }

// Writes one item of 1, 2, 4 or 8 bytes; a larger size would overrun the local array. The result
// is 0 or -1, not a count, unlike WriteBytes.
int WriteItem(uint64_t address, int size, uint64_t value) {
    uint8_t b[8];
    // Lays the value out lowest byte first, whatever the host's own byte order: 0x12345678 with
    // size 4 becomes 78 56 34 12.
    for (int i = 0; i < size; ++i) b[i] = uint8_t(value >> (8 * i));
    // While a download is active, writes have to go through the download's own path, which may
    // queue them. Sending them directly would bypass that queue and could change their order.
    const int r = GdbState().downloadActive ? WriteMemoryOrQueue(address, size, 1, b)
                                            : WriteTargetMemory(address, size, 1, b);
    return r >= 0 ? 0 : -1;
}

// Writes a block as single-byte items, so no byte order is applied. It makes the same choice
// between queue and direct write as WriteItem, but passes a result of zero or more on to the
// caller.
int WriteBytes(uint64_t address, uint32_t count, const void* data) {
    const auto* d = static_cast<const uint8_t*>(data);
    const int r = GdbState().downloadActive ? WriteMemoryOrQueue(address, 1, int(count), d)
                                            : WriteTargetMemory(address, 1, int(count), d);
    return NegAsMinus1(r);
}

// Gives lower-case hex digits without prefix or padding, so callers add the "0x" themselves: 31
// gives "1f". Eight digits and the terminator are the longest result and fit the buffer.
std::string HexText(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

// Command 0 opens the terminal connection, command 1 closes it, and others fail with -1. The
// socket field is the only record of the state: negative means closed.
int DcxControl(uint32_t cmd, void*) {
    GdbClientState& g = GdbState();
    if (cmd == 0) {
        // Opening twice is harmless: the existing connection is kept and reported as success.
        if (g.dcxTerminalSocket >= 0) return 0;
        const int s = SYS_IP_OpenTCP();
        if (s < 0) return -1;
        // Non-blocking mode makes the connect return at once, so that the wait below sets the
        // limit. The socket stays in this mode, so later transfers do not stall the caller either.
        SYS_IP_SetNonBlocking(s);
        // The address is the loopback interface: the terminal port is looked for on this machine
        // only.
        SYS_IP_Connect(s, 0x7F000001u, uint16_t(HOSTIF_GetDcxTerminalPort()));
        // The connection counts as made once the socket becomes writable within 10 ms. Only then
        // is it stored, so DcxTransfer never sees a half-open socket.
        if (SYS_IP_WaitWritable(s, 10) > 0) {
            g.dcxTerminalSocket = s;
            return 0;
        }
        SYS_IP_Close(s);
        g.dcxTerminalSocket = -1;
        return -1;
    }
    if (cmd == 1) {
        // Closing what is not open gives 1, which a caller can tell from a real close (0) and from
        // an unknown command (-1).
        if (g.dcxTerminalSocket < 0) return 1;
        SYS_IP_Close(g.dcxTerminalSocket);
        g.dcxTerminalSocket = -1;
        return 0;
    }
    return -1;
}

// Shared by the terminal's read and write slots. It returns the number of bytes moved, which may
// be less than the size asked for, 0 when nothing can move now, and -1 on failure.
int DcxTransfer(bool read, void* data, uint32_t size) {
    GdbClientState& g = GdbState();
    if (g.dcxTerminalSocket < 0) return -1;
    const int r = read ? SYS_IP_Receive(g.dcxTerminalSocket, data, size) : SYS_IP_Send(g.dcxTerminalSocket, data, size);
    // The socket layer's -2 means that the non-blocking socket is not ready. That is no error, so
    // the connection stays open and the caller may try again.
    if (r == -2) return 0;
    if (r >= 0) return r;
    // After a real failure the socket is closed and its field reset, so that the next open command
    // makes a new connection instead of reporting the dead one as open.
    SYS_IP_Close(g.dcxTerminalSocket);
    g.dcxTerminalSocket = -1;
    return -1;
}

// A monitor command's output, one log line a line of it (the host interface's log).
void LogServerOutput(const std::string& output) {
    // Without an info handler the loop never starts and the output is dropped.
    const GdbWarningHandler log = GdbState().infoHandler;
    size_t start = 0;
    while (log && start < output.size()) {
        size_t end = output.find('\n', start);
        // The last line may lack a newline; it then runs to the end of the text, and the step to
        // end + 1 ends the loop.
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Lines that are empty after trimming are left out: "a\r\n\nb" logs "a" and then "b".
        if (!line.empty()) log(line.c_str());
        start = end + 1;
    }
}

// Fixed results, shared by several slots; the arguments are not read.
template <auto R, class... A>
decltype(R) Returns(A...) {
    // The return type is the type of R itself, so the constant must have exactly the type the slot
    // returns. The argument types are deduced from the slot's function pointer on assignment.
    return R;
}
// The counterpart of Returns for slots without a result; its argument types too come from the slot
// it is assigned to.
template <class... A>
void DoesNothing(A...) {}

// The operations of the GDB-server instance, in slot order.
int GDB_BeginDownload(uint32_t) {
    BeginFlashDownload();
    return 0;
}

void GDB_Close() {
    CloseGdbConnection();
}

// Clears one breakpoint by handle, or all of them when the handle is 0xFFFFFFFF.
int GDB_ClrBPEx(uint32_t handle) {
    if (handle != 0xFFFFFFFFu) return GdbClearBreakpoint(handle) == 0 ? 0 : -1;
    // The handles are copied first, so that clearing a breakpoint can change the map without
    // disturbing a loop over it. One failure does not stop the others from being cleared, but
    // makes the overall result -1.
    std::vector<uint32_t> all;
    for (const auto& [h, r] : GdbState().breakpoints) all.push_back(h);
    int result = 0;
    for (uint32_t h : all)
        if (GdbClearBreakpoint(h) != 0) result = -1;
    return result;
}

int GDB_ClrDataEvent(uint32_t handle) {
    // Failure to clear a single event is reported as 1, not as the -1 that most functions here
    // use. Clearing all events, below, reports 0 in any case.
    if (handle != 0xFFFFFFFFu) return GdbClearWatchpoint(handle) == 0 ? 0 : 1;
    // Remove them from a running target while the records still say what to remove.
    if (GdbState().running) RemoveAllWatchpoints();
    FreeWatchpointTables();
    return 0;
}

// Only capability 23 can be present, and only when the server has announced "Swo" with the value
// 1; other numbers give 0.
int GDB_EMU_HasCapEx(int cap) {
    return cap == 23 && GdbCap("Swo") == 1 ? 1 : 0;
}

int GDB_EndDownload() {
    return EndFlashDownload();
}

// A server that runs probe commands takes them through its "exec" command; any
// other takes the command as a monitor command, as gdb's `monitor` sends it. The
// server's output goes to the log line by line, its refusal into the error buffer.
int GDB_ExecCommand(const char* cmd, char* error, int size) {
    // A null command is treated as an empty one, since a std::string must not be built from a null
    // pointer.
    const std::string command = cmd ? cmd : "";
    std::string output, refusal;
    int r;
    // The missing connection is caught before any capability is asked for, so the caller gets a
    // clear text instead of a failed request.
    if (GdbState().socket < 0) {
        r = -1;
        refusal = "Not connected";
    } else if (GdbCap("qRcmdExec") == 1) {
        r = GdbExecMonitorCommand(command, &refusal);
    } else {
        r = GdbMonitorCommand(command, &output, &refusal);
    }
    // Only -1 without a text gets this default; a refusal the server did explain is kept.
    if (r == -1 && refusal.empty()) refusal = "no reply from the GDB server";
    // Output is logged before the result is looked at, so what a failing command printed is not
    // lost. The "exec" path leaves it empty and logs nothing here.
    LogServerOutput(output);
    if (r == 0) return 0;
    // The text is cut to the caller's buffer and always terminated. Without a buffer only the -1
    // tells of the failure.
    if (error && size > 0) std::snprintf(error, size_t(size), "%s", refusal.c_str());
    return -1;
}

// Looks the address up in the client's own records and sends nothing to the server. 0 means that
// no breakpoint is known there, so a stored handle counts only when it is positive as a signed
// number.
int GDB_FindBP(uint32_t addr) {
    const auto& a = GdbState().breakpointAddresses;
    const auto it = a.find(addr);
    return it != a.end() && int32_t(it->second) > 0 ? int(it->second) : 0;
}

int GDB_GetBPInfoEx(int index, void* info) {
    const int r = GdbGetBreakpointInfo(index, info);
    // Errors are turned into 0, so a caller of this slot never sees a negative number.
    return r < 0 ? 0 : r;
}

void GDB_GetFirmwareString(char* text, int size) {
    GetGdbServerName(text, size);
}

// Gives the version as a whole number of hundredths: "10.5" becomes 1050. 0 stands for unknown,
// either because the server lacks the HolvexGdbServer capability or because its text is no plain
// number.
uint32_t GDB_GetHardwareVersion() {
    const GdbClientState& g = GdbState();
    if (GdbCap("HolvexGdbServer") != 1) return 0;
    char* end = nullptr;
    const float v = std::strtof(g.probeHardwareVersion.c_str(), &end);
    // The whole text must be a number: strtof stops at the first character it cannot use, so
    // anything left over rejects the value.
    if (g.probeHardwareVersion.empty() || *end) return 0;
    return uint32_t(float(double(v) * 100.0));
}

// Parses the serial number as decimal and gives -3 when the server lacks the capability, or when
// the text is empty or has trailing characters.
int GDB_GetSN() {
    const GdbClientState& g = GdbState();
    if (GdbCap("HolvexGdbServer") != 1) return -3;
    char* end = nullptr;
    const long v = std::strtol(g.probeSerialNumber.c_str(), &end, 10);
    return g.probeSerialNumber.empty() || *end ? -3 : int(v);
}

int GDB_GetWPInfoEx(int index, void* info) {
    const int r = GdbGetWatchpointInfo(index, info);
    return r < 0 ? 0 : r;
}

void GDB_GoEx(uint32_t limit, uint32_t flags) {
    GdbGo(limit, flags);
}

int GDB_Halt() {
    GdbClientState& g = GdbState();
    // A halted target gets no interrupt: a server keeps it for the next resume,
    // whose step then stops at once without running an instruction.
    if (!g.running || g.asyncStopSeen) return GdbIsHalted() == -1 ? 1 : 0;
    const char ctrlC = 0x03;
    // The interrupt is the bare byte 0x03, outside packet framing, so no acknowledgement is
    // awaited. The zero wait keeps a halt request from blocking when the socket cannot take the
    // byte.
    const bool sent = g.socket >= 0 && SYS_IP_WaitWritable(g.socket, 0) > 0 && SYS_IP_Send(g.socket, &ctrlC, 1) == 1;
    GdbLog("> 'Ctrl-C'");
    if (!sent) {
        GdbLog("Connection loss detected\n");
        g.connectionLost = true;
    }
    // A result of 0 does not promise that the target has already stopped: a target still running
    // gives 0 as well. Callers have to poll HOLVEX_IsHalted.
    return GdbIsHalted() == -1 ? 1 : 0;
}

int GDB_IsConnected() {
    return GdbState().socket >= 0 ? 1 : 0;
}

int GDB_IsHalted() {
    return GdbIsHalted();
}

int GDB_MeasureCPUSpeedEx(uint32_t, int, int) {
    GdbEmitWarning("CPU frequency measurement not possible when connected to GDB server. Please enter correct "
                   "frequency in trace settings dialog.");
    return 0;
}

const char* GDB_Open() {
    return RunConnectSequence();
}

// The caller's buffer must hold at least four bytes, because a word is written even for commands
// that fail.
int GDB_RAWTRACE_Control(int cmd, void* data) {
    if (!data) return -1;
    uint32_t word = 0;
    const int r = cmd == 4 ? 0 : -1;
    // Command 4 succeeds with or without the capability; without it the word stays 0.
    if (cmd == 4 && GdbCap("StraceInstStats") == 1) word = 32;
    std::memcpy(data, &word, 4);
    return r;
}

int GDB_ReadMemEx(uint32_t a, uint32_t n, void* d, uint32_t) {
    return NegAsMinus1(ReadTargetMemory(a, 1, int(n), static_cast<uint8_t*>(d), nullptr));
}

int GDB_ReadMemEx_64(uint64_t a, uint32_t n, void* d, uint32_t) {
    return NegAsMinus1(ReadTargetMemory(a, 1, int(n), static_cast<uint8_t*>(d), nullptr));
}

int GDB_ReadMemU8(uint32_t a, uint32_t c, uint8_t* d, uint8_t* s) {
    return NegAsMinus1(ReadTargetMemory(a, 1, int(c), d, s));
}

int GDB_ReadMemU16(uint32_t a, uint32_t c, uint16_t* d, uint8_t* s) {
    // The count is in items, not bytes: 3 items here cover 6 bytes. The other typed reads differ
    // only in item size and address width, and pass the optional status array on in the same way.
    return NegAsMinus1(ReadTargetMemory(a, 2, int(c), reinterpret_cast<uint8_t*>(d), s));
}

int GDB_ReadMemU32(uint32_t a, uint32_t c, uint32_t* d, uint8_t* s) {
    return NegAsMinus1(ReadTargetMemory(a, 4, int(c), reinterpret_cast<uint8_t*>(d), s));
}

int GDB_ReadMemU64(uint32_t a, uint32_t c, uint64_t* d, uint8_t* s) {
    return NegAsMinus1(ReadTargetMemory(a, 8, int(c), reinterpret_cast<uint8_t*>(d), s));
}

int GDB_ReadMemU8_64(uint64_t a, uint32_t c, uint8_t* d, uint8_t* s) {
    return NegAsMinus1(ReadTargetMemory(a, 1, int(c), d, s));
}

int GDB_ReadMemU16_64(uint64_t a, uint32_t c, uint16_t* d, uint8_t* s) {
    return NegAsMinus1(ReadTargetMemory(a, 2, int(c), reinterpret_cast<uint8_t*>(d), s));
}

int GDB_ReadMemU32_64(uint64_t a, uint32_t c, uint32_t* d, uint8_t* s) {
    return NegAsMinus1(ReadTargetMemory(a, 4, int(c), reinterpret_cast<uint8_t*>(d), s));
}

int GDB_ReadMemU64_64(uint64_t a, uint32_t c, uint64_t* d, uint8_t* s) {
    return NegAsMinus1(ReadTargetMemory(a, 8, int(c), reinterpret_cast<uint8_t*>(d), s));
}

// A failed read gives 0xFFFFFFFF, which a register may also hold, so callers that must tell the
// two apart should use HOLVEX_ReadRegs. Values wider than 32 bits lose their upper half.
uint32_t GDB_ReadReg(uint32_t index) {
    uint64_t v = 0;
    int ok = 0;
    // Both checks are needed: the call can succeed while the flag says that this register has no
    // valid value.
    return ReadTargetRegister(int32_t(index), &v, &ok) == 0 && ok ? uint32_t(v) : 0xFFFFFFFFu;
}

// A system register by its name, where the server's description has it (msp, psp).
int GDB_ReadSystemReg(const char* name, uint64_t* value) {
    if (!name || !value) return -1;
    const int index = CORE_FindRegisterByName(name);
    int ok = 0;
    return index >= 0 && ReadTargetRegister(index, value, &ok) == 0 && ok ? 0 : -1;
}

int GDB_ReadRegs(const uint32_t* i, uint32_t* v, uint8_t* s, uint32_t n) {
    return ReadTargetRegisters(i, v, s, n) == 0 ? 0 : -1;
}

int GDB_ReadRegs_64(const uint32_t* i, uint64_t* v, uint8_t* s, uint32_t n) {
    return ReadTargetRegisters64(i, v, s, n) == 0 ? 0 : -1;
}

int GDB_Reset() {
    const int r = GdbReset();
    // The cached pc belongs to the time before the reset. It is dropped before the halt handling
    // runs, and also when the reset failed, since the target's state is then uncertain.
    GdbState().pcCacheValid = false;
    OnTargetHalted();
    return r == 0 ? 0 : -1;
}

int GDB_DCXTERMINAL_Control(uint32_t cmd, void* p) {
    return DcxControl(cmd, p);
}

int GDB_DCXTERMINAL_Read(uint32_t, void* d, uint32_t n) {
    return DcxTransfer(true, d, n);
}

int GDB_DCXTERMINAL_Write(uint32_t, const void* d, uint32_t n) {
    return DcxTransfer(false, const_cast<void*>(d), n);
}

int GDB_SetBPEx_64(uint64_t a, uint32_t flags) {
    int32_t h = 0;
    // Handle and error share the return value: the new breakpoint's handle on success, otherwise
    // -1.
    return GdbSetBreakpoint(a, flags, &h) == 0 ? int(h) : -1;
}

int GDB_SetDataEvent(void* event, uint32_t* handle) {
    int32_t h = 0;
    const int r = GdbSetWatchpoint(event, &h);
    // The handle is written on failure too, so callers must go by the return value; it is 0 unless
    // the call has set it.
    if (handle) *handle = uint32_t(h);
    // A server's refusal is the probes' error word for an access the target
    // device does not support: a plain -1 would read as "no more events".
    if (r == kWatchpointRefusedByServer) return int(kDataEventAccessNotSupported);
    return r == 0 ? 0 : -1;
}

// Without a connection only the path is recorded here. With one, the log is opened at once and
// notes that earlier traffic is missing.
void GDB_SetLogFile(const char* path) {
    GdbClientState& g = GdbState();
    const std::string p = path ? path : "";
    // While connected, a path that is already set cannot be replaced by another one. Naming the
    // same path again passes this check, and OpenGdbClientLog then leaves an open log alone, so
    // its contents are not truncated.
    if (g.socket >= 0 && !g.logPath.empty() && p != g.logPath) return;
    g.logPath = p;
    if (g.socket >= 0) {
        OpenGdbClientLog();
        GdbLog("Connection to GDB server already established - earlier communication not visible in this log");
    }
}

void GDB_SetWarnOutHandler(HOLVEX_LOG_FUNC h) {
    GdbState().warningHandler = h;
}

void GDB_EnableLog(HOLVEX_LOG_FUNC h) {
    GdbState().infoHandler = h;
}

int GDB_Step() {
    return GdbStep() == 0 ? 0 : 1;
}

int GDB_STRACE_Config(const char* c) {
    // A null configuration sends the command with nothing after the colon.
    return GdbStraceValue(std::string("qTolvanSTRACE:config:") + (c ? c : ""));
}

// The range argument holds the start address of the range asked for.
int GDB_STRACE_GetInstStats(void* stats, const void* range, uint32_t count, uint32_t size, uint32_t kind) {
    uint64_t start = 0;
    // Only the first eight bytes of the range are read, copied because the pointer need not be
    // aligned for a 64-bit load. A null range starts at address 0.
    if (range) std::memcpy(&start, range, sizeof start);
    return QueryStraceInstStats(stats, start, count, size, kind);
}

int GDB_STRACE_Read(uint64_t* items, uint32_t n) {
    return GdbStraceRead(items, n);
}

int GDB_STRACE_ReadEx(uint64_t*, uint32_t, void*, int* tsCount, uint32_t) {
    GdbWarnOnce("Tracing with timestamp not yet supported. Plese untick \"Timestamps\" in trace settings dialog.");
    // The count is cleared because the caller may look at it even though no items were delivered.
    if (tsCount) *tsCount = 0;
    return 0;
}

int GDB_STRACE_Start() {
    return GdbStraceValue("qTolvanSTRACE:start");
}

int GDB_STRACE_Stop() {
    return GdbStraceValue("qTolvanSTRACE:stop");
}

int GDB_SWO_Control(uint32_t cmd, void* p) {
    if (GdbCap("Swo") != 1 || cmd != 2) return -1;
    // With a count, the caller flushes what its read took: the server's read
    // already removed those bytes, and the rest is data still to be read.
    if (p) return 0;
    // Reads and throws away data until the server has none left. The result is that of the last
    // read: 0 once drained, negative if a read failed.
    uint8_t scratch[1000];
    int r;
    while ((r = GdbSwoRead(scratch, sizeof scratch)) > 0) {
    }
    return r;
}

int GDB_SWO_DisableTarget(uint32_t ports) {
    return GdbSwoMonitor("SWO DisableTarget 0x" + HexText(ports), "SWO disabled successfully.");
}

int GDB_SWO_EnableTarget(uint32_t cpu, uint32_t swo, uint32_t mode, uint32_t ports) {
    // The fields are separated by single spaces, with only the port mask in hex: 168000000,
    // 2000000, mode 0 and ports 1 give "SWO EnableTarget 168000000 2000000 0x1 0". The mode is
    // sent as a signed number, so 0xFFFFFFFF goes out as -1.
    return GdbSwoMonitor("SWO EnableTarget " + std::to_string(cpu) + " " + std::to_string(swo) + " 0x" +
                             HexText(ports) + " " + std::to_string(int32_t(mode)),
                         "SWO enabled successfully.");
}

int GDB_SWO_ReadStimulus(uint32_t, uint8_t* d, uint32_t n) {
    return GdbSwoRead(d, n);
}

int GDB_WriteMemEx(uint32_t a, uint32_t n, const void* d, uint32_t) {
    return WriteBytes(a, n, d);
}

int GDB_WriteMemEx_64(uint64_t a, uint32_t n, const void* d, uint32_t) {
    return WriteBytes(a, n, d);
}

int GDB_WriteRegs(const uint32_t* i, const uint32_t* v, uint8_t* s, uint32_t n) {
    return WriteTargetRegisters(i, v, s, n) == 0 ? 0 : -1;
}

int GDB_WriteRegs_64(const uint32_t* i, const uint64_t* v, uint8_t* s, uint32_t n) {
    // The status bytes tell which registers failed; without them a failure
    // would pass for success.
    std::vector<uint8_t> local(n, 0);
    // The call's own result is not used; the loop below judges by the status bytes, where anything
    // but 0 is a failure. With n of 0 there is nothing to fail and the result is 0.
    WriteTargetRegisters64(i, v, s ? s : local.data(), n);
    const uint8_t* st = s ? s : local.data();
    for (uint32_t k = 0; k < n; ++k)
        if (st[k]) return -1;
    return 0;
}

int GDB_WriteU8(uint32_t a, uint8_t v) {
    return WriteItem(a, 1, v);
}

int GDB_WriteU8_64(uint64_t a, uint8_t v) {
    return WriteItem(a, 1, v);
}

int GDB_WriteU16(uint32_t a, uint16_t v) {
    return WriteItem(a, 2, v);
}

int GDB_WriteU16_64(uint64_t a, uint16_t v) {
    return WriteItem(a, 2, v);
}

int GDB_WriteU32(uint32_t a, uint32_t v) {
    return WriteItem(a, 4, v);
}

int GDB_WriteU32_64(uint64_t a, uint32_t v) {
    return WriteItem(a, 4, v);
}

int GDB_WriteU64(uint32_t a, uint64_t v) {
    return WriteItem(a, 8, v);
}

int GDB_WriteU64_64(uint64_t a, uint64_t v) {
    return WriteItem(a, 8, v);
}

// Cortex-M: the vector-catch bits (0 to 10) of DEMCR, the rest of it kept.
int GDB_WriteVectorCatch(uint32_t catchBits) {
    // The mask 0x7F1 covers bit 0 and bits 4 to 10; bits 1 to 3 of the request are ignored.
    constexpr uint32_t kDemcr = 0xE000EDFC, kCatchBits = 0x7F1;
    uint8_t b[4] = {};
    // Without the old value the other bits, such as the trace enable in bit 24, would be
    // overwritten, so a failed read ends the operation before anything is written.
    if (ReadTargetMemory(kDemcr, 4, 1, b, nullptr) < 0) return -1;
    // The bytes are joined lowest first, matching the order in which WriteItem splits the word
    // again.
    uint32_t demcr = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    // With an old value of 0x01000001 and a request of 0x400 the result is 0x01000400: bit 0 is
    // cleared, bit 10 set and bit 24 kept.
    demcr = (demcr & ~kCatchBits) | (catchBits & kCatchBits);
    return WriteItem(kDemcr, 4, demcr);
}

// The probe's table is copied by value, so later changes to it do not reach this one. A slot added
// to the interface without an assignment here will call the probe's function even while a GDB
// server is in use.
HostInterfaceApi MakeGdbTable() {
    // Entries not set below are the probe table's own (device database, core
    // names, library version, trace item limit).
    HostInterfaceApi t = HostInterfaceApiProbe;
    t.HOLVEX_BeginDownload = GDB_BeginDownload;
    t.HOLVEX_BMA_GetCapability = Returns<1>;
    t.HOLVEX_Close = GDB_Close;
    t.HOLVEX_ClrBPEx = GDB_ClrBPEx;
    t.HOLVEX_ClrDataEvent = GDB_ClrDataEvent;
    t.HOLVEX_ConfigJTAG = DoesNothing;
    t.HOLVEX_Connect = Returns<0>;
    t.HOLVEX_CP15_ReadEx = Returns<-1>;
    t.HOLVEX_CP15_WriteEx = Returns<-1>;
    t.HOLVEX_EMU_HasCapEx = GDB_EMU_HasCapEx;
    t.HOLVEX_EnableSoftBPs = DoesNothing;
    t.HOLVEX_EnableLog = GDB_EnableLog;
    t.HOLVEX_EndDownload = GDB_EndDownload;
    t.HOLVEX_EraseChip = Returns<-1>;
    t.HOLVEX_ExecCommand = GDB_ExecCommand;
    t.HOLVEX_FindBP = GDB_FindBP;
    t.HOLVEX_GetBPInfoEx = GDB_GetBPInfoEx;
    t.HOLVEX_GetWebServerInfo = Returns<-1>;
    t.HOLVEX_GetCurrentEndian = Returns<0>;
    t.HOLVEX_GetDebugInfo = Returns<-1>;
    t.HOLVEX_GetFirmwareString = GDB_GetFirmwareString;
    t.HOLVEX_GetHardwareVersion = GDB_GetHardwareVersion;
    // No zones are reported, which agrees with the zoned accesses below: every one of them returns
    // an error.
    t.HOLVEX_GetMemZones = Returns<0>;
    t.HOLVEX_GetSN = GDB_GetSN;
    // The cast is needed because Returns takes its return type from the constant; a plain 0 would
    // give a function returning int, which does not fit this slot.
    t.HOLVEX_GetSpeed = Returns<uint16_t(0)>;
    t.HOLVEX_GetWPInfoEx = GDB_GetWPInfoEx;
    t.HOLVEX_GoEx = GDB_GoEx;
    t.HOLVEX_Halt = GDB_Halt;
    t.HOLVEX_HSS_Read = Returns<-1>;
    t.HOLVEX_HSS_Start = Returns<-4>;
    t.HOLVEX_HSS_Stop = Returns<-1>;
    t.HOLVEX_IsConnected = GDB_IsConnected;
    t.HOLVEX_IsHalted = GDB_IsHalted;
    // Open and connected are the same state here: both mean that the client holds a socket.
    t.HOLVEX_IsOpen = GDB_IsConnected;
    t.HOLVEX_MeasureCPUSpeedEx = GDB_MeasureCPUSpeedEx;
    t.HOLVEX_Open = GDB_Open;
    t.HOLVEX_POWERTRACE_Control = Returns<-1>;
    t.HOLVEX_POWERTRACE_Read = Returns<-1>;
    t.HOLVEX_RAWTRACE_Control = GDB_RAWTRACE_Control;
    t.HOLVEX_ReadDebugReg = Returns<-1>;
    // The same value that GDB_ReadReg gives for a failed read.
    t.HOLVEX_ReadICEReg = Returns<0xFFFFFFFFu>;
    t.HOLVEX_ReadMemEx = GDB_ReadMemEx;
    t.HOLVEX_ReadMemEx_64 = GDB_ReadMemEx_64;
    t.HOLVEX_ReadMemU8 = GDB_ReadMemU8;
    t.HOLVEX_ReadMemU16 = GDB_ReadMemU16;
    t.HOLVEX_ReadMemU32 = GDB_ReadMemU32;
    t.HOLVEX_ReadMemU64 = GDB_ReadMemU64;
    t.HOLVEX_ReadMemU8_64 = GDB_ReadMemU8_64;
    t.HOLVEX_ReadMemU16_64 = GDB_ReadMemU16_64;
    t.HOLVEX_ReadMemU32_64 = GDB_ReadMemU32_64;
    t.HOLVEX_ReadMemU64_64 = GDB_ReadMemU64_64;
    t.HOLVEX_ReadMemZonedEx = Returns<-5>;
    t.HOLVEX_ReadMemZonedU16 = Returns<-5>;
    t.HOLVEX_ReadMemZonedU32 = Returns<-5>;
    t.HOLVEX_ReadMemZonedEx_64 = Returns<-5>;
    t.HOLVEX_ReadMemZonedU16_64 = Returns<-5>;
    t.HOLVEX_ReadMemZonedU32_64 = Returns<-5>;
    t.HOLVEX_ReadReg = GDB_ReadReg;
    t.HOLVEX_ReadRegs = GDB_ReadRegs;
    t.HOLVEX_ReadRegs_64 = GDB_ReadRegs_64;
    t.HOLVEX_ReadSystemReg = GDB_ReadSystemReg;
    t.HOLVEX_Reset = GDB_Reset;
    t.HOLVEX_DCXTERMINAL_Control = GDB_DCXTERMINAL_Control;
    t.HOLVEX_DCXTERMINAL_Read = GDB_DCXTERMINAL_Read;
    t.HOLVEX_DCXTERMINAL_Write = GDB_DCXTERMINAL_Write;
    t.HOLVEX_ExecScriptFunc = Returns<-1>;
    t.HOLVEX_SetBPEx_64 = GDB_SetBPEx_64;
    t.HOLVEXARM_SetCoreIndex = Returns<-1>;
    t.HOLVEX_SetDataEvent = GDB_SetDataEvent;
    t.HOLVEX_SetEndian = Returns<-1>;
    t.HOLVEX_SetErrorOutHandler = DoesNothing;
    t.HOLVEX_SetLogFile = GDB_SetLogFile;
    t.HOLVEX_SetSpeed = DoesNothing;
    t.HOLVEX_SetWarnOutHandler = GDB_SetWarnOutHandler;
    t.HOLVEX_Step = GDB_Step;
    t.HOLVEX_STRACE_Config = GDB_STRACE_Config;
    t.HOLVEX_STRACE_Control = Returns<-1>;
    t.HOLVEX_STRACE_GetInstStats = GDB_STRACE_GetInstStats;
    t.HOLVEX_STRACE_Read = GDB_STRACE_Read;
    t.HOLVEX_STRACE_ReadEx = GDB_STRACE_ReadEx;
    t.HOLVEX_STRACE_Start = GDB_STRACE_Start;
    t.HOLVEX_STRACE_Stop = GDB_STRACE_Stop;
    t.HOLVEX_SWO_Control = GDB_SWO_Control;
    t.HOLVEXARM_SWO_DisableTarget = GDB_SWO_DisableTarget;
    t.HOLVEXARM_SWO_EnableTarget = GDB_SWO_EnableTarget;
    t.HOLVEXARM_SWO_GetCompatibleSpeeds = Returns<-1>;
    t.HOLVEXARM_SWO_ReadStimulus = GDB_SWO_ReadStimulus;
    t.HOLVEX_TIF_Select = Returns<-1>;
    t.HOLVEX_WriteDebugReg = Returns<-1>;
    t.HOLVEX_WriteICEReg = DoesNothing;
    t.HOLVEX_WriteMemEx = GDB_WriteMemEx;
    t.HOLVEX_WriteMemEx_64 = GDB_WriteMemEx_64;
    t.HOLVEX_WriteMemZonedEx = Returns<-5>;
    t.HOLVEX_WriteMemZonedEx_64 = Returns<-5>;
    t.HOLVEX_WriteRegs = GDB_WriteRegs;
    t.HOLVEX_WriteRegs_64 = GDB_WriteRegs_64;
    t.HOLVEX_WriteSystemReg = Returns<-1>;
    t.HOLVEX_WriteU8 = GDB_WriteU8;
    t.HOLVEX_WriteU8_64 = GDB_WriteU8_64;
    t.HOLVEX_WriteU16 = GDB_WriteU16;
    t.HOLVEX_WriteU16_64 = GDB_WriteU16_64;
    t.HOLVEX_WriteU32 = GDB_WriteU32;
    t.HOLVEX_WriteU32_64 = GDB_WriteU32_64;
    t.HOLVEX_WriteU64 = GDB_WriteU64;
    t.HOLVEX_WriteU64_64 = GDB_WriteU64_64;
    t.HOLVEX_WriteVectorCatch = GDB_WriteVectorCatch;
    t.HOLVEX_WriteZonedU16 = Returns<-1>;
    t.HOLVEX_WriteZonedU32 = Returns<-1>;
    t.HOLVEX_WriteZonedU16_64 = Returns<-1>;
    t.HOLVEX_WriteZonedU32_64 = Returns<-1>;
    return t;
}

int ConnectAddress(const char* address) { return SetGdbServerAddress(address); }

}  // namespace

void GDB_InstallHostInterface() {
    // Built once, on the first call, and kept until the program ends, so the pointer published
    // below stays valid. Calling the function again installs the same table.
    static const HostInterfaceApi table = MakeGdbTable();
    HostInterfaceApiGdbServer = &table;
    HOSTIF_SetGdbConnectFunc(&ConnectAddress);
}
