// Stop replies (why the target stopped) and the breakpoint packets Z and z.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"
#include "gdb_server.h"
#include "sys_util_format.h"
#include "sys_util_hex.h"
#include "sys_util_parse.h"
#include "target_access.h"

namespace {

/// Room for the stop registers: 33 RISC-V registers of 8 bytes are the most.
constexpr uint32_t kMaxStopRegisters = 40;

/// Appends "nn:value;" for each stop register. gdb takes them into its register
/// cache, so after a step it asks neither for `g` nor for the status register:
/// two round trips fewer of about twenty a step.
size_t AppendStopRegisters(char* text, size_t size, size_t n) {
    TargetRegisterValue values[kMaxStopRegisters];
    const uint32_t count = TA_ReadStopRegisters(values, kMaxStopRegisters);
    static const char kDigits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < count && values[i].number < 256 && n + 4 + 2 * values[i].size < size; ++i) {
        text[n++] = kDigits[values[i].number >> 4];
        text[n++] = kDigits[values[i].number & 15];
        text[n++] = ':';
        UTIL_BinToHexEx(text + n, values[i].bytes, values[i].size, 2);
        n += 2 * values[i].size;
        text[n++] = ';';
    }
    text[n] = '\0';
    return n;
}

/// A halt at a valid instruction whose form the simulator does not carry out is no fault
/// of the program: before the stop reply that ends the run, the client's console is told
/// so in an "O" packet (gdb prints it), since the signal stays the illegal instruction's.
void SendNotSimulatedNotice(GdbConnection* conn) {
    const std::string line = TA_NotSimulatedHaltText();
    if (line.empty()) return;
    const std::string text = line + "\n";
    std::string packet(1 + 2 * text.size() + 1, '\0');
    packet[0] = 'O';
    UTIL_BinToHexEx(&packet[1], text.data(), static_cast<uint32_t>(text.size()), 3);
    GDBS_SendReply(conn, packet.c_str());
}

}  // namespace

void GDBS_SendStopReply(GdbConnection* conn, int fake) {
    const GdbServerStatus& st = g_GdbServerStatus;
    char text[1024];
    const int signal = st.stopSignal.load();
    if (fake) {
        // The target runs on: no register values to give.
        std::snprintf(text, sizeof text, "T05thread:%08x;", kGdbThreadId);
    } else if (signal == 3) {
        std::snprintf(text, sizeof text, "W%02x", st.exitCode.load());
    } else {
        if (signal == 4 && conn->stopReplyPending) SendNotSimulatedNotice(conn);
        int n;
        if (signal == 5) {
            n = std::snprintf(text, sizeof text, "%s", (st.haltKind.load() == 1 && conn->hwBreak) ? "T05hwbreak:;" : "T05");
        } else {
            n = std::snprintf(text, sizeof text, "T%02x", signal & 0xFF);
        }
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "thread:%08x;", kGdbThreadId);
        if (conn->threadsInStopReply)
            n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "threads:%08x;", kGdbThreadId);
        AppendStopRegisters(text, sizeof text, static_cast<size_t>(n));
    }
    GDBS_SendReply(conn, text);
    conn->stopReplyPending = 0;
}

int GDBS_HandleBreakpoint(GdbConnection* conn, const char* arg, int remove) {
    // type,address[,kind]
    // Every number is refused when wider than its field, never wrapped into another
    // type, address or kind.
    const char* cursor = arg;
    uint64_t type = 0;
    uint64_t address = 0;
    uint64_t kind = 4;
    bool wellFormed = UTIL_ParseHexInWidth(&cursor, 32, &type) == 0;
    if (wellFormed) {
        UTIL_SkipBlanks(&cursor);
        wellFormed = UTIL_ExpectChar(&cursor, ',') == 0 && UTIL_ParseHexInWidth(&cursor, 64, &address) == 0;
    }
    if (wellFormed) {
        UTIL_SkipBlanks(&cursor);
        if (UTIL_ExpectChar(&cursor, ',') == 0) wellFormed = UTIL_ParseHexInWidth(&cursor, 32, &kind) == 0;
    }
    if (wellFormed && type > 4) wellFormed = false;
    // A breakpoint's kind is the length of the instruction it replaces: 2 (16-bit
    // Thumb or compressed RISC-V), 3 (32-bit Thumb-2) or 4 (ARM, RISC-V), as gdb
    // sends; or 0 from a client that does not know it (lldb 14 on RISC-V).
    if (wellFormed && type <= 1 && kind != 0 && (kind < 2 || kind > 4)) wellFormed = false;
    if (!wellFormed) {
        CONSOLE_Error("Bad \"z\" or \"Z\" packet");
        GDBS_SendReply(conn, "E01");
        return -2;
    }

    GDBS_BeginBusy(conn);
    conn->breakpointsSet = 1;
    int result = -3;
    if (type <= 1) {
        const auto length = static_cast<uint32_t>(kind);
        const int r = remove ? TA_RemoveBreakpoint(address, length)
                             : static_cast<int>(TA_SetBreakpoint(address, length, type == 1 ? 1 : 0, 0));
        result = r > 0 ? 0 : r == 0 ? -3 : r;
    }
    GDBS_EndBusy(conn);

    if (result == 0) {
        GDBS_SendReply(conn, "OK");
        return 0;
    }
    char at[24];
    UTIL_FormatHex64(at, sizeof at, address);
    CONSOLE_Error("Failed to %s breakpoint at %s", remove ? "clear" : "set", at);
    GDBS_SendReply(conn, "E01");
    return result;
}
