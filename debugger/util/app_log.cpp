#include "app_log.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "util_printf.h"

Qt::HANDLE g_GuiThreadId = nullptr;

namespace {

// Start-up settings. Written by LogSetOptions before other threads exist; read
// under g_OptionsMutex so a late change (tests) cannot tear a read.
struct Options {
    QString logFile;
    QString timestampLogFile;
    QString logInterval;
    bool debug = false;
};

std::mutex g_OptionsMutex;
Options g_Options;
char g_LogFilePath[2048];
bool g_LogFilePathSet = false;
char g_TimestampLogFilePath[2048];
bool g_TimestampLogFilePathSet = false;

std::atomic<bool> g_Debug{false};
std::atomic<LogConsoleSink> g_ConsoleSink{nullptr};
std::atomic<LogFileWriter> g_FileWriter{nullptr};
std::atomic<LogErrorHook> g_ErrorHook{nullptr};

// The logger state, guarded by the logger mutex. A function-local static is
// constructed exactly once even when two threads log for the first time at once.
struct LoggerState {
    // Recursive: showing a line on the console may make Qt report something, which
    // comes back here on the same thread while the line is being written.
    QRecursiveMutex mutex;
    QByteArray buffer;    // prefixed file lines not yet written
    int flushSize = -1;   // buffer length that triggers a write; -1 until first needed
    uint32_t timeBase = 0;
};

LoggerState& State() {
    static LoggerState state;
    return state;
}

// Milliseconds of a monotonic clock, wrapping at 32 bits like the system timer
// the log's time stamps were designed around.
uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

const char* LevelTag(MSG_FLAGS flags) {
    if (flags & MSG_WARNING) return "[W]";
    if (flags & MSG_ERROR) return "[E]";
    return "[i]";
}

const char* SourceTag(MSG_FLAGS flags) {
    static const char* const kTags[] = {"FRM", "ELF", "PRB", "SCR", "GUI", "BCK", "COR", "STO", "STE"};
    for (int bit = 7; bit <= 15; ++bit)
        if (flags & (1u << bit)) return kTags[bit - 7];
    return "UNK";
}

int ConsoleClass(MSG_FLAGS flags) {
    if (flags & MSG_SRC_SCR) return 15;
    if (flags & MSG_ERROR) return 14;
    if (flags & MSG_WARNING) return 13;
    if (flags & MSG_SRC_PRB) return 16;
    if (flags & MSG_SRC_STO) return 17;
    if (flags & MSG_SRC_STE) return 18;
    return -1;
}

bool ConsoleActive(MSG_FLAGS flags) { return (flags & (MSG_TO_CONSOLE | MSG_TO_ALL)) && g_ConsoleSink.load(); }
bool StdoutActive(MSG_FLAGS flags) { return (flags & (MSG_TO_STDOUT | MSG_TO_ALL)) && g_Debug.load(); }
bool FileActive(MSG_FLAGS flags) { return (flags & (MSG_TO_LOGFILE | MSG_TO_ALL)) && GetLogFilePath(); }

// The "loginterval" option as a decimal number; 512 when empty or not a number.
int ReadFlushSize() {
    std::lock_guard<std::mutex> lock(g_OptionsMutex);
    bool ok = false;
    const int size = g_Options.logInterval.trimmed().toInt(&ok, 10);
    return ok ? size : 512;
}

// Under the logger mutex.
void WriteBuffer(LoggerState& s) {
    if (s.buffer.isEmpty()) return;
    if (LogFileWriter writer = g_FileWriter.load()) writer(s.buffer.constData(), static_cast<int>(s.buffer.size()));
    s.buffer.clear();  // emptied also when the file cannot be written
}

const char* FixedPath(const QString& option, char* buffer, bool& set) {
    if (set) return buffer;
    if (option.isEmpty()) return nullptr;
    const QByteArray utf8 = option.toUtf8();
    const size_t n = std::min<size_t>(static_cast<size_t>(utf8.size()), 2047);
    std::memcpy(buffer, utf8.constData(), n);
    buffer[n] = 0;
    if (n == 0) return nullptr;
    set = true;
    return buffer;
}

// A line that begins with a file name ("t8.js:2: ...") keeps it as the file system
// spells it: its first word holds a slash or a dot before a letter or digit.
bool StartsWithFileName(const char* line) {
    for (const char* p = line; *p && *p != ' ' && *p != ':'; ++p) {
        if (*p == '/') return true;
        if (*p == '.' && std::isalnum(static_cast<unsigned char>(p[1]))) return true;
    }
    return false;
}

int LogQString(const QString& text, MSG_FLAGS flags) {
    if (text.isEmpty()) return -1;
    const QByteArray utf8 = text.toUtf8();
    return LogMessage(utf8.constData(), flags);
}

}  // namespace

bool LogOnGuiThread() { return g_GuiThreadId != nullptr && QThread::currentThreadId() == g_GuiThreadId; }

void LogSetOptions(const QString& logFile, const QString& timestampLogFile, const QString& logInterval, bool debug) {
    std::lock_guard<std::mutex> lock(g_OptionsMutex);
    g_Options.logFile = logFile;
    g_Options.timestampLogFile = timestampLogFile;
    g_Options.logInterval = logInterval;
    g_Options.debug = debug;
    g_Debug = debug;
}

const char* GetLogFilePath() {
    std::lock_guard<std::mutex> lock(g_OptionsMutex);
    return FixedPath(g_Options.logFile, g_LogFilePath, g_LogFilePathSet);
}

const char* GetTimestampLogFilePath() {
    std::lock_guard<std::mutex> lock(g_OptionsMutex);
    return FixedPath(g_Options.timestampLogFile, g_TimestampLogFilePath, g_TimestampLogFilePathSet);
}

bool LogDebugOption() { return g_Debug.load(); }

void LogSetConsoleSink(LogConsoleSink sink) { g_ConsoleSink = sink; }
void LogSetFileWriter(LogFileWriter writer) { g_FileWriter = writer; }
void LogSetErrorHook(LogErrorHook hook) { g_ErrorHook = hook; }

bool LogIsDestinationActive(MSG_FLAGS flags) {
    return ConsoleActive(flags) || StdoutActive(flags) || FileActive(flags);
}

void FormatLogPrefix(char* line, MSG_FLAGS flags) {
    const size_t textLen = std::strlen(line);
    if (textLen == 0) return;
    LoggerState& s = State();
    const uint32_t now = NowMs();
    if (s.timeBase == 0) s.timeBase = now;
    const uint32_t elapsed = now - s.timeBase;
    char prefix[128];
    UTIL_SNPrintf(prefix, sizeof prefix, "%s  %s  %.04llu:%.03llu  ", LevelTag(flags), SourceTag(flags),
                  static_cast<unsigned long long>(elapsed / 1000), static_cast<unsigned long long>(elapsed % 1000));
    const size_t prefixLen = std::strlen(prefix);
    if (prefixLen + textLen > static_cast<size_t>(LOG_LINE_MAX)) return;
    std::memmove(line + prefixLen, line, textLen + 1);
    std::memcpy(line, prefix, prefixLen);
}

int LogMessage(const char* text, MSG_FLAGS flags) {
    if (!text || !*text) return -1;
    // Room for the text, one appended newline and the terminator.
    char line[LOG_LINE_MAX + 2];
    {
        LoggerState& s = State();
        QMutexLocker lock(&s.mutex);
        size_t n = strnlen(text, LOG_LINE_MAX);
        // The text is UTF-8: a cut inside a character would leave half of it,
        // which every reader of the console shows as a replacement character.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        std::memcpy(line, text, n);
        line[n] = 0;
        size_t len = n;
        while (len > 0 && (line[len - 1] == ' ' || line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
        if (!StartsWithFileName(line)) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));

        // Under the lock: lines of several threads reach the console one at a time.
        if (ConsoleActive(flags))
            if (LogConsoleSink sink = g_ConsoleSink.load()) sink(QString::fromUtf8(line), ConsoleClass(flags));

        bool prefixed = false;
        if (StdoutActive(flags)) {
            FormatLogPrefix(line, flags);
            prefixed = true;
            std::puts(line);
            std::fflush(stdout);
        }
        if (FileActive(flags)) {
            len = std::strlen(line);
            if (len > 0) {
                line[len] = '\n';
                line[len + 1] = 0;
            }
            if (!prefixed) FormatLogPrefix(line, flags);
            s.buffer.append(line);
            if (s.flushSize == -1) s.flushSize = ReadFlushSize();
            if (s.buffer.size() >= s.flushSize) WriteBuffer(s);
        }
    }
    // The error hook runs the project script, which belongs to the GUI thread, and
    // may log itself: it runs outside the mutex.
    if ((flags & MSG_ERROR) && LogOnGuiThread())
        if (LogErrorHook hook = g_ErrorHook.load()) hook(line);
    return 0;
}

int LogFilteredMessage(const char* text, MSG_FLAGS flags) {
    if (!LogIsDestinationActive(flags)) return -1;
    return LogMessage(text, flags);
}

int LogToFile(const QString& text) {
    if (!GetLogFilePath()) return -1;
    return LogQString(text, MSG_INFO | MSG_TO_LOGFILE | MSG_SRC_GUI);
}

int LogInfo(const QString& text) { return LogQString(text, MSG_INFO | MSG_TO_ALL | MSG_SRC_GUI); }
int LogWarning(const QString& text) { return LogQString(text, MSG_WARNING | MSG_TO_ALL | MSG_SRC_GUI); }
int LogError(const QString& text) { return LogQString(text, MSG_ERROR | MSG_TO_ALL | MSG_SRC_GUI); }

void LogFlush() {
    LoggerState& s = State();
    QMutexLocker lock(&s.mutex);
    WriteBuffer(s);
}

void LogReset() {
    {
        LoggerState& s = State();
        QMutexLocker lock(&s.mutex);
        s.buffer.clear();
        s.flushSize = -1;
        s.timeBase = 0;
    }
    std::lock_guard<std::mutex> lock(g_OptionsMutex);
    g_Options = Options{};
    g_Debug = false;
    g_LogFilePathSet = false;
    g_TimestampLogFilePathSet = false;
    g_ConsoleSink = nullptr;
    g_FileWriter = nullptr;
    g_ErrorHook = nullptr;
}
