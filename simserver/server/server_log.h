#pragma once
/// kelvo-sim's server log (`--log`): every console message and every byte
/// between the server and a GDB client, one entry per write with its kind,
/// number, millisecond time stamp and length. One mutex serialises whole
/// entries; the file stops growing just under 128 MiB.

#include <cstdint>

/// Entry kinds.
enum SlogKind : int {
    kSlogReceived = 0,    ///< bytes from a GDB client; number = socket
    kSlogSent = 1,        ///< bytes to a GDB client; number = socket
    kSlogServer = 2,      ///< a server message
    kSlogConsole = 3,     ///< a console message
    kSlogLine = 4,        ///< console text that ends a line
    kSlogOpenLine = 11,   ///< console text without its line end; continued later
};

/// Opens (creates or truncates) the log, closing an open one first, and writes its
/// header, which begins with `banner` (the console's); 0, or -1 when the file cannot
/// be created.
int SLOG_Open(const char* path, const char* banner);
/// Ends a pending line and closes the log; closing a closed log does nothing.
void SLOG_Close();
/// Whether a log is open (read without a lock, so a caller can skip preparing an entry).
bool SLOG_IsOpen();
/// One entry with number 0; nothing while no log is open or for length 0.
void SLOG_WriteText(const char* text, uint32_t length, int kind);
/// One entry with the caller's number (the packet layer passes the socket).
void SLOG_WriteData(const void* bytes, uint32_t length, int kind, uint32_t number);
/// Writes CR LF when a log is open and the size cap allows it.
void SLOG_EndLine();
