#pragma once
/// The monitor-command table of the GDB server: memory, registers, breakpoints,
/// run control, RISC-V CSRs, binary loading, semihosting settings and the
/// application's arguments. GDBS_MonitorCommand (gdb_query.cpp) matches a
/// command against the names of the rows, in table order, and calls the row's
/// handler; the handler writes its reply text (possibly empty) into `out`,
/// always terminated and cut at `size`.

#include <cstddef>
#include <cstdint>

struct GdbConnection;

using MonitorHandler = void (*)(GdbConnection* conn, const char* arg, char* out, uint32_t size);

struct MonitorCommand {
    MonitorHandler handler;
    uint32_t hidden;         ///< 1: not listed by help; its reception is only logged
    const char* names[4];    ///< name and up to three aliases; unused slots null
    const char* syntax;      ///< null: none
    const char* help;        ///< null: none
};

constexpr size_t kMonitorCommandCount = 26;
extern const MonitorCommand kMonitorCommands[kMonitorCommandCount];

/// Skips blanks, then "0x" and hex digits or decimal digits; a 32-bit value.
/// Without a digit, or with a number beyond 32 bits, the error text goes to
/// `out` and the result is 0.
uint32_t MON_ParseValue(const char** cursor, char* out, uint32_t size);
