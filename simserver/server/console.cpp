#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "build_stamp.h"
#include "kelvo_version.h"
#include "server_log.h"
#include "server_settings.h"
#include "sys_util_format.h"

namespace {

/// kelvo-sim's program version: major * 10000 + minor * 100 + revision.
constexpr unsigned kProgramVersion = KELVO_SIM_VERSION_NUMBER;
constexpr size_t kBannerSize = 70;
constexpr size_t kMaxFormatLength = 2048;
constexpr size_t kMessageSize = 4096;
constexpr int kLogKindMessage = 3;
constexpr int kLogKindLine = 4;
constexpr int kLogKindOpenLine = 11;

std::mutex ConsoleLock;
bool ConsoleLineOpen = false;  // guarded by ConsoleLock
char Banner[kBannerSize];

enum class Stream { Out, Err };

// Formats prefix + message into a stack buffer, logs it and, when asked,
// writes it as one console line.
void Emit(Stream stream, bool toConsole, const char* prefix, const char* format, va_list args) {
    // A message for the log alone costs nothing while no log is open.
    if (!toConsole && !SLOG_IsOpen()) return;
    if (!format || strnlen(format, kMaxFormatLength) >= kMaxFormatLength) return;
    char buffer[kMessageSize];
    const size_t prefixLength = std::strlen(prefix);
    std::memcpy(buffer, prefix, prefixLength + 1);
    std::vsnprintf(buffer + prefixLength, sizeof buffer - prefixLength, format, args);
    const size_t length = std::strlen(buffer);
    SLOG_WriteText(buffer, static_cast<uint32_t>(length), kLogKindMessage);
    if (!toConsole) return;
    FILE* out = stream == Stream::Err ? stderr : stdout;
    std::lock_guard<std::mutex> lock(ConsoleLock);
    if (ConsoleLineOpen) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    std::fwrite(buffer, 1, length, out);
    std::fputc('\n', out);
    std::fflush(out);
    ConsoleLineOpen = false;
}

}  // namespace

bool CONSOLE_IsVerbose() { return g_ServerSettings.verbose != 0; }

bool CONSOLE_VerboseWanted() { return CONSOLE_IsVerbose() || SLOG_IsOpen(); }

void CONSOLE_Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(Stream::Err, true, "ERROR: ", format, args);
    va_end(args);
}

void CONSOLE_ErrorEx(unsigned flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(Stream::Err, !(flags & kConsoleLogOnly), (flags & kConsoleNoPrefix) ? "" : "ERROR: ", format, args);
    va_end(args);
}

void CONSOLE_Warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(Stream::Err, true, "WARNING: ", format, args);
    va_end(args);
}

void CONSOLE_Info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(Stream::Out, true, "", format, args);
    va_end(args);
}

void CONSOLE_InfoEx(unsigned flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit((flags & kConsoleToStderr) ? Stream::Err : Stream::Out, !(flags & kConsoleLogOnly), "", format, args);
    va_end(args);
}

void CONSOLE_Verbose(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(Stream::Out, CONSOLE_IsVerbose(), "", format, args);
    va_end(args);
}

void CONSOLE_VerboseEx(int logOnly, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(Stream::Out, CONSOLE_IsVerbose() && !logOnly, "", format, args);
    va_end(args);
}

void CONSOLE_PrintText(const char* text) {
    if (!text || !*text) return;
    const char* line = text;
    while (*line) {
        const char* end = std::strchr(line, '\n');
        const bool complete = end != nullptr;
        const size_t length = complete ? static_cast<size_t>(end - line) : std::strlen(line);
        // A complete line goes to the log with its line end.
        SLOG_WriteText(line, static_cast<uint32_t>(complete ? length + 1 : length),
                       complete ? kLogKindLine : kLogKindOpenLine);
        {
            std::lock_guard<std::mutex> lock(ConsoleLock);
            std::fwrite(line, 1, length, stdout);
            if (complete) std::fputc('\n', stdout);
            std::fflush(stdout);
            ConsoleLineOpen = !complete;
        }
        line += complete ? length + 1 : length;
    }
}

void CONSOLE_PrintVersion(unsigned flags) {
    static const char* const kFormat = "%s, compiled %s";
    if (flags & kConsoleToStderr) {
        CONSOLE_ErrorEx(flags | kConsoleNoPrefix, kFormat, CONSOLE_GetBanner(), kBuildDateTime);
    } else {
        CONSOLE_InfoEx(flags | kConsoleNoPrefix, kFormat, CONSOLE_GetBanner(), kBuildDateTime);
    }
}

void CONSOLE_InitBanner() {
    char version[32];
    char versionText[40];
    UTIL_FormatVersion(version, kProgramVersion);
    std::snprintf(versionText, sizeof versionText, "V%s", version);
    std::snprintf(Banner, sizeof Banner, "Tolvan Kelvo-Sim Debug Server %s%s", versionText, "");
}

const char* CONSOLE_GetBanner() { return Banner; }
