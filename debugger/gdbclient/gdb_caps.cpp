// Server address, capability exchange and the connection sequence.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "gdb_client.h"
#include "hostif.h"
#include "sys_ip.h"

namespace {

// The cast matters because isxdigit is undefined for negative values, which a plain char can hold
// for bytes above 0x7F.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Only these names get from a qSupported reply into the capabilities; a well-formed feature
// outside this list is read and dropped.
const char* const kKnownFeatures[] = {"hwbreak", "PacketSize", "QStartNoAckMode", "qXfer:features:read",
                                      "qXfer:memory-map:read", "vContSupported"};

// Empty parts are kept, so "a;;b" gives three parts and an empty string gives one empty part.
// Callers that can't use empty parts must skip or refuse them.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return parts;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    // The test for a blank string has to come first: substr with npos as its start would throw.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// One query: send, receive. -1 not sent, -2 no reply.
int Query(const char* command, std::string* reply) {
    if (SendRspCommand(command) != 0) return -1;
    return ReceiveRspReply(reply) < 0 ? -2 : 0;
}

// An empty string is not decimal, so a text that passes here always gives std::stoul a digit to
// read.
bool IsDecimal(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(uint8_t(c)); });
}

}  // namespace

// Looks up with find rather than operator[], so asking for a key never adds it. A stored value
// wins over the default even when it is 0, which keeps a known 0 for "vFlash" apart from the -1 of
// one not determined yet.
int GdbCap(const char* key) {
    const auto& caps = GdbState().capabilities;
    const auto it = caps.find(key);
    if (it != caps.end()) return it->second;
    if (std::strcmp(key, "vFlash") == 0) return -1;
    if (std::strcmp(key, "PacketSize") == 0) return 4096;
    return 0;
}

// Accepts "host", "host:port" and ":port"; null or empty text means the local host on port 2331.
// Returns -1 for a host that is neither "localhost" nor four dotted parts, and -2 for a port that
// is not decimal. The state is written only after both halves are accepted, so a failure leaves
// the earlier address and port in place.
int SetGdbServerAddress(const char* text) {
    const std::string all = text ? text : "";
    std::string host = all, port;
    bool hasPort = false;
    const size_t colon = all.find(':');
    if (colon != std::string::npos) {
        host = Trim(all.substr(0, colon));
        port = Trim(all.substr(colon + 1));
        hasPort = true;
    }
    uint32_t address = 0;
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    if (host.empty() || lower == "localhost") {
        address = 0x7F000001u;
    } else {
        const auto parts = Split(host, '.');
        if (parts.size() != 4) return -1;
        for (const std::string& p : parts) {
            // Nine digits always fit in 32 bits, so the cut keeps std::stoul from throwing on a
            // long run of digits.
            unsigned v = IsDecimal(p) ? unsigned(std::stoul(p.substr(0, 9))) : 0;
            address = address << 8 | (v & 0xFF);
        }
    }
    uint16_t portValue = 2331;
    // A colon with nothing after it keeps the default port.
    if (hasPort && !port.empty()) {
        if (!IsDecimal(port)) return -2;
        portValue = uint16_t(std::stoull(port.substr(0, 18)) & 0xFFFF);
    }
    GdbState().serverAddress = address;
    GdbState().serverPort = portValue;
    return 0;
}

// A server with the "HolvexGdbServer" capability is named by the product and version that
// ParseProbeInfo stored, cut to fit the buffer. For other servers the fixed name is written only
// when it fits whole; a smaller buffer is left as it was.
void GetGdbServerName(char* buffer, int size) {
    if (!buffer) return;
    const GdbClientState& g = GdbState();
    if (GdbCap("HolvexGdbServer") == 1) {
        const std::string name = g.probeProductName + " V" + g.probeHardwareVersion;
        // Must precede the subtraction below, since size - 1 turned into size_t would be huge for
        // a size of 0.
        if (size <= 0) return;
        const size_t n = std::min(name.size(), size_t(size - 1));
        std::memcpy(buffer, name.data(), n);
        buffer[n] = 0;
    } else if (size > 10) {
        std::memcpy(buffer, "GDB Server", 11);
    }
}

// Reads parts of the form name=hex, name+ (1), name- (0) and name? (-1).
// "PacketSize=4000;vContSupported+" stores 16384 and 1. A malformed part, an empty one included,
// makes the result -1, but the parts after it are still read and stored.
int ParseSupportedReply(const std::string& reply) {
    auto& caps = GdbState().capabilities;
    int result = 0;
    for (const std::string& part : Split(reply, ';')) {
        std::string name;
        int value;
        const size_t eq = part.find('=');
        if (eq != std::string::npos) {
            if (part.find('=', eq + 1) != std::string::npos) {
                result = -1;
                continue;
            }
            name = part.substr(0, eq);
            uint64_t v = 0;
            if (ParseHexReply(part.substr(eq + 1), &v) != 0) {
                result = -1;
                continue;
            }
            // Capped before the cast, so a huge announced number can't turn into a negative int.
            value = int(std::min<uint64_t>(v, 0x7FFFFFFF));
        } else if (!part.empty() && (part.back() == '+' || part.back() == '-' || part.back() == '?')) {
            name = part.substr(0, part.size() - 1);
            value = part.back() == '+' ? 1 : part.back() == '-' ? 0 : -1;
        } else {
            result = -1;
            continue;
        }
        for (const char* known : kKnownFeatures)
            if (name == known) caps[name] = value;
    }
    // A server may announce any size: keep buffers within reason.
    if (caps.count("PacketSize")) caps["PacketSize"] = std::clamp(caps["PacketSize"], 64, kGdbMaxPacketSize);
    // Derived from the memory-map feature, so it has to follow the loop. ParseVersionReply may set
    // it back to 0 later.
    caps["vFlash"] = GdbCap("qXfer:memory-map:read") == 1 ? 1 : 0;
    return result;
}

// Must run after ParseSupportedReply, because a reply that reads as a number overrides some of
// what that stored. Otherwise only the five flags below are cleared and the earlier
// "vContSupported" and "vFlash" stand.
int ParseVersionReply(const std::string& reply) {
    auto& caps = GdbState().capabilities;
    uint64_t v = 0;
    if (ParseHexReply(reply, &v) == 0) {
        caps["HolvexGdbServer"] = 1;
        caps["qRcmdExec"] = 1;
        caps["qRcmdBreakpoint"] = caps["qRcmdWatchpoint"] = v >= 84200 ? 1 : 0;
        caps["Swo"] = 1;
        caps["qRcmdReset"] = 0;
        // With 0 here ExchangeCapabilities skips the "vCont?" query, and SelectAllThreads is free
        // to send its "Hc-1".
        caps["vContSupported"] = 0;
        caps["vFlash"] = 0;
        return 0;
    }
    for (const char* k : {"HolvexGdbServer", "qRcmdBreakpoint", "qRcmdWatchpoint", "qRcmdExec", "Swo"}) caps[k] = 0;
    return -1;
}

// "Strace" needs four matching commands: "config;start;stop;read" sets it, while
// "config;start;stop" leaves it 0. "GetInstStats" sets its own flag independently of that count.
int ParseStraceCaps(const std::string& reply) {
    auto& caps = GdbState().capabilities;
    caps["Strace"] = 0;
    caps["StraceInstStats"] = 0;
    int count = 0;
    for (const std::string& raw : Split(reply, ';')) {
        const std::string p = Trim(raw);
        if (p == "GetInstStats") caps["StraceInstStats"] = 1;
        if (p == "config" || p == "start" || p == "stop" || p == "read") ++count;
        if (count >= 4) caps["Strace"] = 1;
    }
    return 0;
}

// Takes key=value parts such as "SN=123" and ignores unknown keys. A field the reply lacks keeps
// its old text, which is why ExchangeCapabilities clears all three first.
int ParseProbeInfo(const std::string& reply) {
    GdbClientState& g = GdbState();
    for (const std::string& part : Split(reply, ';')) {
        if (part.empty()) continue;
        std::vector<std::string> kv;
        for (const std::string& piece : Split(part, '='))
            if (!piece.empty()) kv.push_back(piece);
        // Empty pieces are gone by now, so "SN=" leaves one piece and is skipped, as is a value
        // that itself contains '='.
        if (kv.size() != 2) continue;
        if (kv[0] == "ProdName") g.probeProductName = kv[1];
        else if (kv[0] == "HWVer") g.probeHardwareVersion = kv[1];
        else if (kv[0] == "SN") g.probeSerialNumber = kv[1];
    }
    return 0;
}

// The flags are cleared first, so an action missing from the reply reads as 0.
int ParseVContReply(const std::string& reply) {
    auto& caps = GdbState().capabilities;
    for (const char* k : {"vContc", "vContC", "vConts", "vContS", "vContt", "vContr"}) caps[k] = 0;
    for (const std::string& raw : Split(reply, ';')) {
        const std::string p = Trim(raw);
        // The leading "vCont" of the reply fails the length test. Case counts: 'c' and 'C' set
        // separate flags.
        if (p.size() == 1 && std::strchr("cCsStr", p[0])) caps[std::string("vCont") + p] = 1;
    }
    return 0;
}

// The order is fixed: the general features come first, then the server's own replies override
// them, and only then do the probe and "vCont?" queries test the result. A query that can't be
// sent or gets no reply ends the exchange with its negative code.
int ExchangeCapabilities() {
    GdbClientState& g = GdbState();
    std::string reply;
    if (int r = Query("qSupported:hwbreak+;vContSupported+", &reply)) return r;
    if (ParseSupportedReply(reply) != 0) return -1;
    // The buffers only grow here: the default 4096 asks for 4106 bytes, and the largest accepted
    // packet size, 262144, for 262154.
    const size_t p = size_t(GdbCap("PacketSize")) + 10;
    if (g.receiveBuffer.size() < p) g.receiveBuffer.resize(p);
    if (g.sendBuffer.size() < p) g.sendBuffer.resize(p);
    // The content of this reply is not looked at; only a missing one counts as failure.
    if (int r = Query("vMustReplyEmpty", &reply)) return r;
    if (g.gdbServerType != 0 && g.gdbServerType != 2) {
        for (const char* k : {"HolvexGdbServer", "qRcmdBreakpoint", "qRcmdWatchpoint", "qRcmdExec", "Swo", "Strace",
                              "StraceInstStats"})
            g.capabilities[k] = 0;
    } else {
        if (int r = Query("qTolvanVersion", &reply)) return r;
        ParseVersionReply(reply);
        if (int r = Query("qTolvanSTRACE:caps", &reply)) return r;
        ParseStraceCaps(reply);
    }
    g.probeProductName.clear();
    g.probeHardwareVersion.clear();
    g.probeSerialNumber.clear();
    if (GdbCap("HolvexGdbServer") == 1) {
        if (int r = Query("qTolvanHOLVEX:GetProbeInfo", &reply)) return r;
        ParseProbeInfo(reply);
    }
    if (GdbCap("vContSupported") == 1) {
        if (int r = Query("vCont?", &reply)) return r;
        ParseVContReply(reply);
    }
    HOSTIF_SetServerIsOwn(GdbCap("HolvexGdbServer") == 1);
    return 0;
}

// Returns 1 when the server doesn't offer the mode, which RunConnectSequence accepts; only a
// negative result ends the connection. The flag is set after the "OK", because the request itself
// still belongs to the acknowledged exchange.
int StartNoAckMode() {
    if (GdbCap("QStartNoAckMode") != 1) return 1;
    std::string reply;
    if (Query("QStartNoAckMode", &reply) != 0 || reply != "OK") return -1;
    GdbState().noAckMode = true;
    return 0;
}

// In the protocol "Hc" picks the thread for later step and continue packets, and -1 means all of
// them. It serves servers without vCont, so with vCont the result is -1 and nothing is sent.
int SelectAllThreads() {
    if (GdbCap("vContSupported") != 0) return -1;
    std::string reply;
    return Query("Hc-1", &reply) == 0 && reply == "OK" ? 0 : -1;
}

// ---- connection sequence -------------------------------------------------------------------

const char* RunConnectSequence() {
    // Everything an earlier connection may have left is reset before the socket opens. A failure
    // after that point returns with the socket and log still open, so CloseGdbConnection has to
    // follow.
    GdbClientState& g = GdbState();
    g.stopReplyExpected = false;
    g.logTruncateLength = 0;
    g.nextSetPointHandle = 1;
    g.connectionLost = false;
    g.targetExited = false;
    g.exitCode = -1;
    g.downloadActive = false;
    g.asyncStopSeen = false;
    g.watchpointStop = kNoWatchStop;
    g.dcxTerminalSocket = -1;
    g.packetFilter = nullptr;
    // A starting size for the first exchange; ExchangeCapabilities enlarges the buffers once the
    // packet size is known.
    g.receiveBuffer.assign(4096, 0);
    g.sendBuffer.assign(4096, 0);
    g.receivedCount = 0;
    g.pendingFrames.clear();
    g.lateReplies.clear();
    g.lateAcks = 0;
    g.noAckMode = false;
    g.writeForm = -1;
    g.pcCacheValid = false;
    g.logOpen = false;
    g.socket = OpenGdbSocket(g.serverAddress, g.serverPort);
    if (g.socket < 0) return "Establishing socket connection to GDB server failed";
    OpenGdbClientLog();
    GdbLog("Connection to GDB server established");
    // Installed before the first query, so a notice that arrives between replies can be told from
    // an answer.
    g.packetFilter = &FilterAsyncPacket;
    if (ExchangeCapabilities() != 0) return "Exchanging capabilities with GDB server failed";
    if (StartNoAckMode() < 0) return "Disabling standard acknowledgment failed";
    std::string xml;
    if (FetchTargetXml(&xml) != 0) return "Obtaining target.xml failed";
    ParseTargetXml(xml);
    PrintRegisterTable();
    std::string map;
    // The memory map is optional, unlike target.xml: a server that serves none still connects.
    if (FetchMemoryMapXml(&map) == 0) ParseMemoryMapXml(map);
    // The threads are selected only on a halted target. A failure here does not fail the
    // connection; it just leaves the truncation length at 0.
    if (GdbIsHalted() == 1 && SelectAllThreads() == 0) g.logTruncateLength = 200;
    return nullptr;
}

// Also works when no socket was opened or on a second call: the detach, the socket and the log
// file are each guarded, and the rest only empties state.
void CloseGdbConnection() {
    GdbClientState& g = GdbState();
    g.noAckMode = true;
    if (g.socket >= 0 && SendRspCommand("D") == 0) {
        const int saved = g.rspTimeoutMs;
        // Closing waits at most a second for the detach reply: a timeout of 5000 becomes 1000,
        // while 300 stays. The configured value is put back because it outlives the connection.
        g.rspTimeoutMs = std::min(saved, 1000);
        ReceiveRspReply(nullptr);
        g.rspTimeoutMs = saved;
    }
    g.noAckMode = false;
    if (g.socket >= 0) SYS_IP_Close(g.socket);
    g.socket = -1;
    g.receiveBuffer.clear();
    // clear() alone keeps the capacity, which may be large after a big packet size.
    g.receiveBuffer.shrink_to_fit();
    g.sendBuffer.clear();
    g.sendBuffer.shrink_to_fit();
    g.receivedCount = 0;
    g.pendingFrames.clear();
    g.lateReplies.clear();
    g.lateAcks = 0;
    if (g.logOpen) {
        // Written while logOpen is still set and before the file is closed.
        GdbLog("Kelvo GDB client log file closed");
        std::fclose(g.logFile);
        g.logFile = nullptr;
        g.logOpen = false;
    }
    ClearRegisterList();
    FreeBreakpointTables();
    FreeWatchpointTables();
    g.shownWarnings.clear();
    ClearMemoryMap();
    // From here GdbCap answers with its defaults again.
    g.capabilities.clear();
    g.running = false;
    HOSTIF_SetServerIsOwn(false);
}

// Stop and exit replies carry their signal or exit code in hexadecimal.
bool IsStopReply(const std::string& p) {
    return p.size() >= 3 && (p[0] == 'T' || p[0] == 'S') && IsHexDigit(p[1]) && IsHexDigit(p[2]);
}

bool IsExitReply(const std::string& p) {
    // "W00" and "X09;process:1" match; "W001" does not, because a fourth character has to be ';'.
    return p.size() >= 3 && (p[0] == 'W' || p[0] == 'X') && IsHexDigit(p[1]) && IsHexDigit(p[2]) &&
           (p.size() == 3 || p[3] == ';');
}

bool IsConsoleOutput(const std::string& p) {
    // The letter plus whole digit pairs gives an odd length. "O4f4b" matches, while the plain
    // reply "OK" is too short and stays an ordinary answer.
    return p.size() >= 3 && (p.size() & 1) && p[0] == 'O' && std::all_of(p.begin() + 1, p.end(), IsHexDigit);
}

// A packet left unconsumed goes on to whoever waits for a reply; a consumed one has been dealt
// with here.
void FilterAsyncPacket(const char* payload, int length, bool* consumed) {
    GdbClientState& g = GdbState();
    *consumed = false;
    const std::string p(payload, size_t(length));
    if (IsStopReply(p)) {
        // An execution command is waiting for this very reply, so it is passed on and no state
        // changes.
        if (g.stopReplyExpected) return;
        *consumed = true;
        if (!g.running) {
            // No resume is outstanding: a stop reply now is a leftover of an
            // earlier exchange, not the end of a run.
            GdbLogDecoded(1, "Stop-reply \"" + p + "\" (stale: the target is not running, ignored)");
            return;
        }
        GdbLogDecoded(1, "Stop-reply \"" + p + "\"");
        // Nobody waits for this stop, so it is recorded in the state together with the kind of
        // watchpoint it names.
        g.asyncStopSeen = true;
        g.watchpointStop = StopReplyWatchpointKind(p);
        return;
    }
    // Exit replies end the session whoever waits: the target program is gone.
    if (IsExitReply(p)) {
        GdbLogDecoded(1, "Target exited \"" + p + "\"");
        g.targetExited = true;
        // The two digits are hexadecimal: "W0a" gives 10. For an 'X' reply the same field holds
        // the signal number.
        g.exitCode = int(std::strtol(p.substr(1, 2).c_str(), nullptr, 16));
        g.connectionLost = true;
        *consumed = !g.stopReplyExpected;
        return;
    }
    if (IsConsoleOutput(p)) {
        std::string text, lines;
        // Decoded without control characters for the log line; monitor output is decoded a second
        // time below to keep them.
        if (HexDecodeReplyText(p, &text, true) == 0) {
            GdbLogDecoded(1, "OpenOCD hex-string \"" + text + "\"");
            // Outside a monitor command it is the server's word beside a run or a step
            // (why the target halted): the session's log shows it. A monitor command's
            // output keeps its line ends, as gdb prints it.
            if (g.monitorActive && HexDecodeReplyText(p, &lines, false) == 0) g.monitorOutput += lines;
            else if (g.infoHandler && !text.empty()) g.infoHandler(text.c_str());
            *consumed = true;
        }
    }
}
