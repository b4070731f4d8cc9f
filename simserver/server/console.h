#pragma once
/// kelvo-sim's console: every line the user sees goes through these
/// functions. Each formats its message into a fixed buffer, writes it to the
/// server log (kind 3) and, depending on the function and the verbose switch,
/// prints it as one line on standard output or standard error. One lock keeps
/// console lines of all threads whole, and a line of target output that is
/// still open is ended before any other line starts.

#include <cstddef>

#if defined(__GNUC__)
#define KELVO_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define KELVO_PRINTF(fmtIndex, firstArg)
#endif

/// Flag bits of the *Ex variants.
enum ConsoleFlags : unsigned {
    kConsoleLogOnly = 1u << 0,   ///< only the log receives the message
    kConsoleToStderr = 1u << 1,  ///< CONSOLE_InfoEx / CONSOLE_PrintVersion: standard error
    kConsoleNoPrefix = 1u << 2,  ///< CONSOLE_ErrorEx: no "ERROR: " prefix
};

/// "ERROR: " + message on stderr.
void CONSOLE_Error(const char* format, ...) KELVO_PRINTF(1, 2);
void CONSOLE_ErrorEx(unsigned flags, const char* format, ...) KELVO_PRINTF(2, 3);
/// "WARNING: " + message on stderr.
void CONSOLE_Warning(const char* format, ...) KELVO_PRINTF(1, 2);
/// Message on stdout.
void CONSOLE_Info(const char* format, ...) KELVO_PRINTF(1, 2);
void CONSOLE_InfoEx(unsigned flags, const char* format, ...) KELVO_PRINTF(2, 3);
/// Message on stdout only with --verbose; always logged.
void CONSOLE_Verbose(const char* format, ...) KELVO_PRINTF(1, 2);
void CONSOLE_VerboseEx(int logOnly, const char* format, ...) KELVO_PRINTF(2, 3);

/// Prints a block of target output line by line; a last line without its
/// line end stays open and the next block continues it.
void CONSOLE_PrintText(const char* text);

/// The version line: banner, ", compiled " and the build date and time;
/// on stderr (without "ERROR: ") when flag bit 1 is set.
void CONSOLE_PrintVersion(unsigned flags);

/// Formats the banner text once at start-up.
void CONSOLE_InitBanner();
/// "Tolvan Kelvo-Sim Debug Server V2.10.4".
const char* CONSOLE_GetBanner();

/// The verbose switch read by the verbose functions (ServerSettings' verbose).
bool CONSOLE_IsVerbose();
/// Whether a verbose message reaches anyone (the switch is on or a log is open):
/// handlers of frequent packets test it before they prepare a message's values.
bool CONSOLE_VerboseWanted();
