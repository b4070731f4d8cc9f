/*
 * Formats each write into one complete entry and appends it to a size-capped file. The public
 * functions go through one shared state: an atomic flag turns callers away cheaply while no log is
 * open, and the mutex then covers formatting and writing together. Console text may arrive in
 * pieces, so the state also remembers whether the last entry still lacks its line end. Opening and
 * closing take the same mutex, so a file never disappears under a writer.
 */
#include "server_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "sys_time.h"

namespace {

constexpr uint32_t kSizeCap = 0x8000000;  // 128 MiB
// Entries up to this size are built on the stack; longer ones need a heap block.
constexpr size_t kLocalEntrySize = 2048;

struct LogState {
    std::mutex mutex;
    FILE* file = nullptr;
    std::atomic<bool> enabled{false};  // read without the lock: no log, no locking
    uint32_t bytesWritten = 0;
    // True after a kSlogOpenLine entry: the file then ends in the middle of a line, and the next
    // write must either continue or end it.
    bool linePending = false;
};

// The state is allocated once and never deleted, so threads and static destructors that log during
// process exit still find a valid mutex.
LogState& State() {
    static LogState* state = new LogState();  // used until the very end of the process
    return *state;
}

// One file write under the size cap; the count grows even when the write fails.
void CappedWrite(LogState& s, const void* data, size_t length) {
    if (!s.file || length == 0) return;
    // The sum is taken in 64 bits so that it cannot wrap. A write that would pass the cap is
    // dropped whole, not cut: with 16 bytes left, 16 still go in and 17 do not, yet a later
    // shorter write may.
    if (static_cast<uint64_t>(s.bytesWritten) + length > kSizeCap) return;
    std::fwrite(data, 1, length, s.file);
    // Flushed after every write, so that the entries so far are out of the stdio buffer if the
    // process dies.
    std::fflush(s.file);
    s.bytesWritten += static_cast<uint32_t>(length);
}

// The caller holds the lock. Clearing the flag first turns new writers away even before the file
// is gone. The timer period is ended only if a file was open, which pairs it with the
// SYS_TimeBeginPeriod of a successful SLOG_Open.
void CloseFile(LogState& s) {
    s.enabled = false;
    if (!s.file) return;
    if (s.linePending) CappedWrite(s, "\r\n", 2);
    std::fclose(s.file);
    s.file = nullptr;
    s.linePending = false;
    SYS_TimeEndPeriod(1);
}

// One byte outside printable ASCII, CR and LF makes the whole entry binary; a tab is enough.
bool IsBinary(const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t c = data[i];
        if (c != '\r' && c != '\n' && (c < 0x20 || c > 0x7E)) return true;
    }
    return false;
}

// Writes one entry; the caller holds the lock.
void WriteEntry(LogState& s, const uint8_t* data, uint32_t length, int kind, uint32_t number) {
    // Console text after an open line is appended raw, without a header: "Load" as open line and
    // then "ing" as line give one entry reading "Loading", whose header length is still 4. Any
    // other kind first ends the pending line and then starts its own entry.
    if (s.linePending) {
        if (kind == kSlogLine || kind == kSlogOpenLine) {
            CappedWrite(s, data, length);
            if (kind == kSlogLine) {
                CappedWrite(s, "\r\n", 2);
                s.linePending = false;
            }
            return;
        }
        CappedWrite(s, "\r\n", 2);
        s.linePending = false;
    }
    const bool binary = IsBinary(data, length);
    char header[64];
    // The fields are kind, number, binary flag, milliseconds and length. An open line is recorded
    // as kind 4, so a reader of the log sees one kind for console lines.
    const int headerLength = std::snprintf(header, sizeof header, "%02X-%08X-%02X-%08d-%04X: ",
                                           static_cast<unsigned>(kind == kSlogOpenLine ? kSlogLine : kind), number,
                                           binary ? 1u : 0u, static_cast<int>(SYS_GetTimeMs()), length);
    // Must match the bytes written below, since the buffer is sized from it: "Binary: " (8), two
    // hex digits per byte, " ASCII: " (8), one character per byte. The bytes 41 09 take 8 + 4 + 8
    // + 2 = 22 and read "Binary: 4109 ASCII: A.".
    const size_t dataLength = binary ? 8 + 2 * size_t{length} + 8 + length : length;
    const size_t total = static_cast<size_t>(headerLength) + dataLength + 2;

    char local[kLocalEntrySize];
    std::unique_ptr<char[]> heap;
    char* entry = local;
    // With the usual 30-character header and 2 bytes for the line end, text goes to the heap from
    // 2017 bytes and binary data from 667.
    if (total > sizeof local) {
        heap.reset(new (std::nothrow) char[total]);
        if (!heap) return;  // dropped
        entry = heap.get();
    }
    size_t n = 0;
    std::memcpy(entry, header, static_cast<size_t>(headerLength));
    n += static_cast<size_t>(headerLength);
    if (binary) {
        static const char kHex[] = "0123456789abcdef";
        std::memcpy(entry + n, "Binary: ", 8);
        n += 8;
        for (uint32_t i = 0; i < length; ++i) {
            entry[n++] = kHex[data[i] >> 4];
            entry[n++] = kHex[data[i] & 15];
        }
        std::memcpy(entry + n, " ASCII: ", 8);
        n += 8;
        for (uint32_t i = 0; i < length; ++i) entry[n++] = (data[i] >= 0x20 && data[i] <= 0x7E) ? char(data[i]) : '.';
    } else {
        std::memcpy(entry + n, data, length);
        n += length;
    }
    if (kind == kSlogOpenLine) {
        s.linePending = true;
    } else {
        entry[n++] = '\r';
        entry[n++] = '\n';
    }
    CappedWrite(s, entry, n);
}

void ServerlogWrite(const void* bytes, uint32_t length, int kind, uint32_t number) {
    LogState& s = State();
    if (!s.enabled || length == 0 || !bytes) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Checked again because the log may have been closed while this thread waited for the mutex.
    if (!s.enabled) return;
    WriteEntry(s, static_cast<const uint8_t*>(bytes), length, kind, number);
}

}  // namespace

// A null path or a failed open still leaves the previous log closed. The flag is set last, after
// both header lines are written.
int SLOG_Open(const char* path, const char* banner) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CloseFile(s);
    if (!path) return -1;
    // O_NONBLOCK: a named pipe without a reader fails at once instead of holding
    // the start-up; one with a reader is written as a file is.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // Back to blocking mode, so that a slow pipe reader delays a later write instead of making it
    // fail.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    s.file = fdopen(fd, "wb");
    if (!s.file) {
        // The descriptor still belongs to this function when fdopen fails, so it must be closed
        // here.
        close(fd);
        return -1;
    }
    s.bytesWritten = 0;
    s.linePending = false;
    SYS_TimeBeginPeriod(1);
    char line[160];
    int n = std::snprintf(line, sizeof line, "%s LogFile\r\n", banner);
    CappedWrite(s, line, static_cast<size_t>(n));
    SYS_DATETIME now{};
    SYS_GetSystemTime(&now);
    n = std::snprintf(line, sizeof line, "Logging started @ %.4d-%.2d-%.2d %.2d:%.2d\r\n", now.year, now.month, now.day,
                      now.hour, now.minute);
    CappedWrite(s, line, static_cast<size_t>(n));
    s.enabled = true;
    return 0;
}

void SLOG_Close() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CloseFile(s);
}

// Only a hint, which may be outdated at once; ServerlogWrite decides again under the lock.
bool SLOG_IsOpen() { return State().enabled.load(std::memory_order_relaxed); }

void SLOG_WriteText(const char* text, uint32_t length, int kind) { ServerlogWrite(text, length, kind, 0); }

void SLOG_WriteData(const void* bytes, uint32_t length, int kind, uint32_t number) {
    ServerlogWrite(bytes, length, kind, number);
}

void SLOG_EndLine() {
    LogState& s = State();
    if (!s.enabled) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    CappedWrite(s, "\r\n", 2);
}
