// The `q` packets: feature negotiation, the target description, thread
// queries, the maker queries of the debugger (client registration, version,
// disconnect, transfer tests, instruction trace) and monitor commands, with the
// monitor-command dispatcher and its help text.

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "console.h"
#include "gdb_server.h"
#include "monitor_cmds.h"
#include "sys_util_hex.h"
#include "sys_util_parse.h"
#include "sys_util_string.h"
#include "target_access.h"

namespace {

constexpr uint32_t kMaxDummyBytes = 0x8000000;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsIdent(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool StartsWith(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }
bool Equals(const char* text, const char* other) { return strcasecmp(text, other) == 0; }

void Append(char* out, uint32_t size, const char* text) {
    const size_t used = std::strlen(out);
    if (used + 1 >= size) return;
    std::snprintf(out + used, size - used, "%s", text);
}

void Supported(GdbConnection* conn, const char* text) {
    if (std::strstr(text, "hwbreak+")) conn->hwBreak = 1;
    char reply[160];
    std::snprintf(reply, sizeof reply,
                  "PacketSize=%x;qXfer:memory-map:read-;QStartNoAckMode+;binary-upload+;hwbreak+;vContSupported+%s",
                  kGdbAnnouncedPacketSize,
                  ";qXfer:features:read+");
    GDBS_SendReply(conn, reply);
}

/// Document bytes of one chunk for a requested length: the reply keeps the letter
/// and 16 bytes of room, but never at the cost of a short length, which gets its
/// own count as gdb's own server and QEMU's give it (so a client that advances by
/// what it received reaches the end); never more than the announced packet size holds.
uint64_t ChunkBytes(uint64_t length) {
    constexpr uint64_t kRoom = 17;  // the letter and 16 bytes
    uint64_t bytes = length;
    if (length > kRoom) bytes = length - kRoom > kRoom ? length - kRoom : kRoom;
    return bytes < kGdbAnnouncedPacketSize - kRoom ? bytes : kGdbAnnouncedPacketSize - kRoom;
}

void TargetXml(GdbConnection* conn, const char* text) {
    const char* cursor = text + 30;  // behind "xFer:features:read:target.xml:"
    if (std::strlen(text) < 30) cursor = text + std::strlen(text);
    uint64_t offset = 0;
    uint64_t length = 0;
    const int offsetRead = UTIL_ParseHexInWidth(&cursor, 64, &offset);
    if (offsetRead == -1) {
        CONSOLE_Warning("Failed to parse Offset.");
        offset = 0;
    }
    if (*cursor) ++cursor;
    const int lengthRead = UTIL_ParseHexInWidth(&cursor, 32, &length);
    if (lengthRead == -1) {
        CONSOLE_Warning("Failed to parse Length.");
        length = 0xfff;
    }
    // A number wider than its field is refused, never wrapped; a length of 0 holds no byte.
    if (offsetRead == -2 || lengthRead == -2 || length == 0) {
        CONSOLE_Error("Invalid target.xml request: %s", text);
        GDBS_SendError(conn, 1);
        return;
    }
    if (offset == 0) CONSOLE_Verbose("GDB client (conn. %u) requested target.xml from GDB Server", static_cast<unsigned>(conn->sock));
    const char* document = TA_GetTargetXml();
    const uint64_t total = std::strlen(document) + 1;  // the terminating NUL counts
    if (offset > total) {
        GDBS_SendReply(conn, "l");
        return;
    }
    if (offset == total) {
        GDBS_SendReply(conn, "");
        return;
    }
    const uint64_t rest = total - offset - 1;  // document bytes from the offset on
    const uint64_t fit = ChunkBytes(length);
    const bool more = rest > fit;
    const uint64_t count = more ? fit : rest;
    char* out = GDBS_GetReplyBuffer(conn, static_cast<uint32_t>(count + 1));
    if (!out) {
        GDBS_SendReply(conn, "E01");
        return;
    }
    out[0] = more ? 'm' : 'l';
    std::memcpy(out + 1, document + offset, static_cast<size_t>(count));
    GDBS_SendFramed(conn, static_cast<uint32_t>(count + 1));
}

/// Eight hex digits at the start of the argument: the byte count.
bool ParseCount(const char* arg, uint32_t* count) {
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        const int d = UTIL_HexCharToVal(arg[i]);
        if (d < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    *count = value;
    return true;
}

void ReadDummy(GdbConnection* conn, const char* arg, bool binary) {
    uint32_t count = 0;
    if (std::strlen(arg) < 8 || !ParseCount(arg, &count)) {
        GDBS_SendReply(conn, "ERROR:Invalid packet length");
        return;
    }
    if (arg[8] != '\0') {  // more digits are not a smaller count
        GDBS_SendReply(conn, "ERROR:Invalid packet syntax");
        return;
    }
    if (count > kMaxDummyBytes) {
        GDBS_SendReply(conn, "ERROR:Too many bytes requested");
        return;
    }
    char* out = GDBS_GetReplyBuffer(conn, 2 * count + 3);
    if (!out) {
        GDBS_SendReply(conn, "ERROR:Out of memory");
        return;
    }
    std::memcpy(out, "OK:", 3);
    uint32_t length = 3;
    uint8_t block[256];
    for (int i = 0; i < 256; ++i) block[i] = static_cast<uint8_t>(i);
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < 256 ? count - done : 256;
        if (binary) {
            length += UTIL_EscapeBin(out + length, block, n);
        } else {
            UTIL_BinToHexEx(out + length, block, n, 2);
            length += 2 * n;
        }
        done += n;
    }
    GDBS_SendFramed(conn, length);
}

void WriteDummy(GdbConnection* conn, const char* arg, bool binary) {
    // Binary data may hold NUL bytes: take the length from the packet when the
    // argument lies in it.
    size_t argLength = std::strlen(arg);
    if (conn->current && arg >= conn->current && arg <= conn->current + conn->currentLength) {
        argLength = conn->currentLength - static_cast<size_t>(arg - conn->current);
    }
    uint32_t count = 0;
    if (argLength < 8 || (argLength == 8)) {
        GDBS_SendReply(conn, "ERROR:Invalid packet length");
        return;
    }
    if (!ParseCount(arg, &count)) {
        GDBS_SendReply(conn, "ERROR:Invalid hex-encoded data");
        return;
    }
    if (count > kMaxDummyBytes) {
        GDBS_SendReply(conn, "ERROR:Too many bytes requested");
        return;
    }
    if (arg[8] != ':') {
        GDBS_SendReply(conn, "ERROR:Invalid packet syntax");
        return;
    }
    const char* data = arg + 9;
    const size_t dataLength = argLength - 9;
    if (!binary) {
        if (dataLength != 2ull * count) {
            GDBS_SendReply(conn, "ERROR:Invalid packet length");
            return;
        }
        for (size_t i = 0; i < dataLength; ++i) {
            if (UTIL_HexCharToVal(data[i]) < 0) {
                GDBS_SendReply(conn, "ERROR:Invalid hex-encoded data");
                return;
            }
        }
        GDBS_SendReply(conn, "OK");
        return;
    }
    std::string bytes(dataLength, '\0');
    bool lone = false;
    const size_t unescaped = UTIL_UnescapeBin(bytes.data(), data, static_cast<uint32_t>(dataLength), &lone);
    if (lone) {
        GDBS_SendReply(conn, "ERROR:Invalid escaped binary stream detected");
        return;
    }
    GDBS_SendReply(conn, unescaped == count ? "OK" : "ERROR:Invalid packet length");
}

void RegisterClient(GdbConnection* conn, const char* arg) {
    char token[256];
    UTIL_ParseToken(&arg, token, sizeof token);
    GDBS_SendReply(conn, "OK");
    CONSOLE_Verbose("GDB client '%s' registered", token);
}

void MonitorPacket(GdbConnection* conn, const char* hex) {
    char* output = conn->monitorOutput;
    output[0] = '\0';
    const size_t digits = std::strlen(hex);
    std::string command(digits / 2, '\0');
    if (digits % 2 != 0 || UTIL_HexToBin(command.data(), hex, static_cast<uint32_t>(digits / 2), 0) != 0) {
        CONSOLE_Error("Invalid hex-encoded data");
        GDBS_SendReply(conn, "");
        return;
    }
    command.resize(std::strlen(command.c_str()));  // a NUL inside ends the command
    const int result = GDBS_MonitorCommand(conn, command.c_str(), output, kMonitorOutputSize);
    if (result < 0) {
        GDBS_SendReply(conn, "");
        return;
    }
    if (output[0] == '\0') {
        GDBS_SendReply(conn, "OK");
    } else {
        char* hexOut = conn->monitorHex;
        const size_t length = std::strlen(output);
        const size_t fit = length < (kMonitorHexSize - 4) / 2 ? length : (kMonitorHexSize - 4) / 2;
        UTIL_BinToHexEx(hexOut, output, static_cast<uint32_t>(fit), 2);
        std::memcpy(hexOut + 2 * fit, "0D0A", 5);
        GDBS_SendReply(conn, hexOut);
    }
    CONSOLE_VerboseEx(result == 0 ? 1 : 0, "%s", output);
}

/// Whether `name` matches at the text: the same letters ignoring case, then a
/// character that cannot continue a word.
bool NameMatches(const char* text, const char* name) {
    const size_t n = std::strlen(name);
    return strncasecmp(text, name, n) == 0 && !IsIdent(text[n]);
}

const MonitorCommand* FindCommand(const char* text, const char** matchedName, bool withHidden) {
    for (const MonitorCommand& row : kMonitorCommands) {
        if (!row.handler || (row.hidden && !withHidden)) continue;
        for (const char* name : row.names) {
            if (!name) continue;
            if (NameMatches(text, name)) {
                *matchedName = name;
                return &row;
            }
        }
    }
    return nullptr;
}

}  // namespace

int GDBS_HandleQuery(GdbConnection* conn, const char* text) {
    if (Equals(text, "Supported") || StartsWith(text, "Supported:")) {
        Supported(conn, text);
    } else if (StartsWith(text, "xFer:features:read:target.xml")) {
        TargetXml(conn, text);
    } else if (StartsWith(text, "Symbol:")) {
        return -1;
    } else if (StartsWith(text, "CRC:") || Equals(text, "TStatus") || Equals(text, "Attached")) {
        GDBS_SendReply(conn, "");
    } else if (Equals(text, "TolvanDisconnect")) {
        // no reply at all
    } else if (StartsWith(text, "TolvanVersion")) {
        char reply[16];
        std::snprintf(reply, sizeof reply, "%.8X", 21004);
        GDBS_SendReply(conn, reply);
    } else if (StartsWith(text, "TolvanSTRACE:")) {
        GDBS_HandleTraceQuery(conn, text + 13);
    } else if (StartsWith(text, "TolvanGDBClient:")) {
        RegisterClient(conn, text + 16);
    } else if (StartsWith(text, "TolvanRdDummyData:")) {
        ReadDummy(conn, text + 18, false);
    } else if (StartsWith(text, "TolvanWrDummyData:")) {
        WriteDummy(conn, text + 18, false);
    } else if (StartsWith(text, "TolvanRdDummyBinData:")) {
        ReadDummy(conn, text + 21, true);
    } else if (StartsWith(text, "TolvanWrDummyBinData:")) {
        WriteDummy(conn, text + 21, true);
    } else if (Equals(text, "fThreadInfo")) {
        GDBS_SendReply(conn, "m0000dead");
    } else if (Equals(text, "sThreadInfo") || StartsWith(text, "Xfer:threads:read") || StartsWith(text, "Xfer:auxv:read")) {
        GDBS_SendReply(conn, "l");
    } else if (text[0] == 'C' || text[0] == 'L' || text[0] == 'O' || text[0] == 'P' || text[0] == 'c' ||
               text[0] == 'l' || text[0] == 'o' || text[0] == 'p') {
        GDBS_SendReply(conn, "");
    } else if (text[0] == 'E' || text[0] == 'e') {
        // no reply at all
    } else if ((text[0] == 'R' || text[0] == 'r') && std::strncmp(text + 1, "cmd,", 4) == 0) {
        MonitorPacket(conn, text + 5);
    } else if (text[0] == 'R' || text[0] == 'r') {
        GDBS_SendReply(conn, "");
    } else {
        return -1;
    }
    return 0;
}

int GDBS_MonitorCommand(GdbConnection* conn, const char* command, char* out, uint32_t size) {
    if (size) out[0] = '\0';
    const char* text = command;
    while (IsBlank(*text)) ++text;
    if ((strncasecmp(text, "help", 4) == 0 && !IsIdent(text[4])) || *text == '\0') {
        const char* argument = *text ? text + 4 : text;
        while (IsBlank(*argument)) ++argument;
        GDBS_MonitorHelp(conn, argument, out, size);
        return 0;
    }
    const char* name = nullptr;
    const MonitorCommand* row = FindCommand(text, &name, true);
    if (!row) {
        CONSOLE_Verbose("Unsupported remote command \"%s\"", text);
        return -1;
    }
    CONSOLE_VerboseEx(row->hidden ? 1 : 0, "Received monitor command: %s", command);
    row->handler(conn, text + std::strlen(name), out, size);
    if (size) out[size - 1] = '\0';
    return row->hidden ? 0 : 1;
}

void GDBS_MonitorHelp(GdbConnection*, const char* argument, char* out, uint32_t size) {
    if (size == 0) return;
    out[0] = '\0';
    if (*argument) {
        const char* name = nullptr;
        const MonitorCommand* row = FindCommand(argument, &name, true);
        if (!row) {
            Append(out, size, "This is an unknown remote command.");
            return;
        }
        std::snprintf(out, size, "\r\nSyntax: %s%s%s\r\n\r\n%s", name, row->syntax ? " " : "",
                      row->syntax ? row->syntax : "", row->help ? row->help : "No description available for this command.");
        return;
    }
    std::snprintf(out, size, "%s\r\n\r\n", CONSOLE_GetBanner());
    Append(out, size, "Available remote commands are:\r\n");
    int index = 0;
    for (const MonitorCommand& row : kMonitorCommands) {
        if (row.hidden || !row.handler) continue;
        for (const char* name : row.names) {
            if (!name) continue;
            if (index % 4 == 0) Append(out, size, "\r\n  ");
            char cell[64];
            const int width = static_cast<int>(std::strlen(name)) + 2 > 16 ? static_cast<int>(std::strlen(name)) + 2 : 16;
            std::snprintf(cell, sizeof cell, "%-*s", width, name);
            Append(out, size, cell);
            ++index;
        }
    }
}
