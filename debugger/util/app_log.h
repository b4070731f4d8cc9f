#pragma once
/// The application log: one entry point, `LogMessage`, for everything the
/// debugger reports outside dialogs. A line goes to the console window, to
/// standard output (with the `debug` option) and to the log file (with the
/// `logfile` option), as its flag word asks. Standard output and file lines are
/// prefixed with a level tag, a three-letter source tag and the time since the
/// first prefixed line. Callable from any thread: one mutex serialises the
/// destinations, so lines of two threads never interleave.

#include <QString>
#include <Qt>

#include "msg_flags.h"

/// Longest message the log keeps, in bytes; longer texts are cut.
constexpr int LOG_LINE_MAX = 2048;

/// Native id of the GUI thread (`QThread::currentThreadId`), recorded by the
/// program's start-up before any other thread exists. Error hooks and the
/// duplicate filter of parser messages run only on this thread.
extern Qt::HANDLE g_GuiThreadId;

/// True when the calling thread is the GUI thread.
bool LogOnGuiThread();

/// Start-up settings of the log, taken from the command line ("logfile",
/// "logtimestamps", "loginterval", "debug"). Called by `main` before other threads
/// exist. The log-file paths are fixed at their first query (see GetLogFilePath).
void LogSetOptions(const QString& logFile, const QString& timestampLogFile, const QString& logInterval,
                   bool debug);

/// The "logfile" path as UTF-8, or null when none was given. The first call that
/// finds a path fixes it for the life of the process.
const char* GetLogFilePath();
/// The "logtimestamps" path as UTF-8, or null when none was given.
const char* GetTimestampLogFilePath();
/// Whether the "debug" option was given (standard output is a destination).
bool LogDebugOption();

/// Receiver of console-window lines (the line without prefix and its console
/// class: 15 script, 14 error, 13 warning, 16 probe, 17 process output, 18 process
/// error, -1 plain). The console window installs it at the end of its
/// construction, which makes the console destination active; null removes it.
/// It is called under the log mutex and from any thread, so it must only queue.
using LogConsoleSink = void (*)(const QString& line, int consoleClass);
void LogSetConsoleSink(LogConsoleSink sink);

/// Writer of log-file chunks (output file 0). Start-up installs it once the log
/// file is open; lines buffered before then are dropped at the next flush.
using LogFileWriter = void (*)(const char* data, int size);
void LogSetFileWriter(LogFileWriter writer);

/// Hook run for error lines logged on the GUI thread (the project script's
/// `OnError` handler), outside the log mutex, with the line as it was written.
using LogErrorHook = void (*)(const char* line);
void LogSetErrorHook(LogErrorHook hook);

/// True when at least one destination that the flag word asks for is active.
bool LogIsDestinationActive(MSG_FLAGS flags);

/// Logs a UTF-8 text. Returns -1 for a null or empty text (nothing happens),
/// otherwise 0. The text is cut to LOG_LINE_MAX bytes (before a character that would
/// not fit whole), trailing blanks, CR and LF
/// are removed and the first character is upper-cased (ASCII only).
int LogMessage(const char* text, MSG_FLAGS flags);

/// Puts the prefix "<level>  <source>  SSSS:mmm  " in front of the NUL-terminated
/// line in place. `line` must have room for LOG_LINE_MAX + 2 bytes. The prefix is
/// left out when it would make the line longer than LOG_LINE_MAX, and for an empty line.
void FormatLogPrefix(char* line, MSG_FLAGS flags);

/// `LogMessage` only when a destination of the flag word is active; -1 otherwise.
int LogFilteredMessage(const char* text, MSG_FLAGS flags);

/// Logs to the log file only (0x811); -1 without a log file or for an empty text.
int LogToFile(const QString& text);
/// Information, warning and error of the GUI (0x841, 0x842, 0x844) to every
/// destination; -1 for an empty text.
int LogInfo(const QString& text);
int LogWarning(const QString& text);
int LogError(const QString& text);

/// Writes what the log buffer still holds to the log file (at quit).
void LogFlush();

/// Returns the log to its start-up state: options, hooks, buffer, flush size and
/// time base cleared. For tests and for the end of the program.
void LogReset();
