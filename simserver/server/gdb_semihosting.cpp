// Semihosting in GDB server mode. Console operations go to the telnet terminal
// and/or are forwarded to the GDB client as File-I/O requests, as the I/O-client
// mask selects. Files are opened by the server itself, below the semihosting
// root (--file-root) with the same confinement as standalone runs: a File-I/O
// open would be carried out by the client on its own host and in its own
// working folder, where no root can be enforced. Operations that would let the
// target act on the host (remove, rename, temporary names, commands) are
// declined. Runs under the simulator lock on the thread that found the stop.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "console.h"
#include "gdb_server.h"
#include "semihost_features.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_setup.h"
#include "sys_ip.h"
#include "sys_ringbuf.h"
#include "sys_time.h"
#include "target_access.h"
#include "sys_targetpath.h"
#include "telnet.h"

namespace {

// Semihosting operation numbers as the target passes them in R0. The same values are kept in
// fileIo.operation while a request is with the GDB client, where GDBS_FileIoReply uses them to
// choose how the reply becomes a result.
enum Operation : uint32_t {
    kOpen = 0x01, kClose = 0x02, kWriteC = 0x03, kWrite0 = 0x04, kWrite = 0x05, kRead = 0x06, kReadC = 0x07,
    kIsError = 0x08, kIsTty = 0x09, kSeek = 0x0A, kFlen = 0x0C, kTmpNam = 0x0D, kRemove = 0x0E, kRename = 0x0F,
    kClock = 0x10, kTime = 0x11, kSystem = 0x12, kErrno = 0x13, kGetCmdLine = 0x15, kHeapInfo = 0x16,
    kEnterSvc = 0x17, kExit = 0x18, kExitExtended = 0x20, kElapsed = 0x30, kTickFreq = 0x31, kArgv = 0x54,
};

// These are register ids of the SIM_ interface, not ARM register numbers: R0 is 11 here and the PC
// is 0.
constexpr uint32_t kIdR0 = 11;
constexpr uint32_t kIdR1 = 12;
constexpr uint32_t kIdPc = 0;
constexpr uint32_t kIdCpsr = 123;
constexpr uint64_t kTtyHandle = 0xFFFFFF00u;
/// ":semihosting-features", served here whatever the I/O client: gdb's File-I/O
/// knows no such file, and without it the C library's exit loses its code.
/// Positive: newlib takes a negative handle for a failed open.
constexpr uint64_t kFeaturesHandle = 0x7FFFFF00u;
constexpr uint64_t kStoppedApplicationExit = 0x20026;  // ADP_Stopped_ApplicationExit
// SYS_READC has no target buffer, but an Fread request must name an address. This marker goes in
// its place, and the character reaches GDBS_FileIoReply as the first of two calls.
constexpr uint64_t kConsoleReadAddress = 0xABABABABu;
constexpr uint32_t kMaxString = 4096;
// Exclusive limit: a length of 0xFFFFF is served, 0x100000 is refused.
constexpr uint32_t kGdbsemihostingMaxTransfer = 0x100000;
constexpr uint32_t kMaxName = 260;
constexpr int kConsoleInputSize = 1024;

// Error numbers the target can fetch with SYS_ERRNO after a failed call.
constexpr int kErrBadHandle = 9;
constexpr int kErrNoMemory = 12;
constexpr int kErrNameTooLong = 38;
constexpr int kErrNotSupported = 129;

// One host file opened for the target. The table entry owns the stream: it is closed by Close or
// by GDBS_CloseSemihostFiles, and the entry must go with it.
struct OpenFile {
    FILE* file;
    uint32_t handle;
};

std::mutex g_FilesMutex;
std::vector<OpenFile> g_Files;  // newest last
// Incremented before use, so the first file gets 4 and the low numbers stay free for the console
// (0 for input, 1 and 2 for output). It is not reset when the files are closed, so a handle left
// over from an earlier run does not match a newly opened file.
uint32_t g_LastHandle = 3;
// Kept between calls because a CR and its LF may arrive in separate operations, for example as two
// SYS_WRITEC calls.
bool g_LastWasCr = false;
// Set only by some of the failures and not cleared by success, so it is meaningful only right
// after a call that failed.
int g_Errno = 0;
// There is one position for all users of the features handle; each open of that name moves it back
// to 0.
uint32_t g_FeaturesPosition = 0;  // read position in kSemihostFeatures

RINGBUF g_ConsoleInput;
// Also serves as the "console input is ready" flag: while it is null, g_ConsoleInput must not be
// touched.
uint8_t* g_ConsoleInputStorage = nullptr;

SimInstance* Inst() { return g_SimInstance; }
bool BigEndian() { return g_ServerSettings.bigEndian == 1; }

uint64_t Register(uint32_t id) { return SIM_ReadRegister(Inst(), id) & 0xFFFFFFFFu; }
// Cuts the value to 32 bits, so the ~0ull used for failures reaches the target as 0xFFFFFFFF,
// which is -1 to its C library.
void SetR0(uint64_t value) { SIM_WriteRegister(Inst(), kIdR0, value & 0xFFFFFFFFu); }

// Reads a parameter block of 32-bit words in the target's byte order. The local buffer limits
// count to 4. On a short read the words are left as they were, so callers must not use them after
// a false result.
bool ReadWords(uint64_t address, uint64_t* words, int count) {
    uint8_t bytes[16];
    if (SIM_ReadMemory(Inst(), address, 4 * count, bytes) != 4 * count) return false;
    for (int i = 0; i < count; ++i) {
        uint32_t w = 0;
        // Assembles the word byte by byte so the host's own byte order does not matter: 78 56 34
        // 12 on a little-endian target and 12 34 56 78 on a big-endian one both give 0x12345678.
        for (int b = 0; b < 4; ++b) w |= static_cast<uint32_t>(bytes[4 * i + (BigEndian() ? 3 - b : b)]) << (8 * b);
        words[i] = w;
    }
    return true;
}

bool WriteWord(uint64_t address, uint32_t value) {
    uint8_t bytes[4];
    for (int b = 0; b < 4; ++b) bytes[BigEndian() ? 3 - b : b] = static_cast<uint8_t>(value >> (8 * b));
    return SIM_WriteMemory(Inst(), address, 4, bytes) == 0;
}

// Bit 0 of the mask selects the terminal and bit 1 the GDB client. The console operations test
// ToGdb first, so with both bits set the operation goes out as a request and TelnetText is not
// called for it.
bool ToTelnet() { return (g_SemihostSettings.ioClientMask.load() & 1) != 0; }
bool ToGdb() { return (g_SemihostSettings.ioClientMask.load() & 2) != 0; }
// Result for a failure already reported in R0: 0 lets the program run on and handle the error
// itself, -1 makes GDBS_Semihosting report a stop to the debugger.
int ErrorResult() { return g_SemihostSettings.breakOnError.load() == 1 ? -1 : 0; }
bool IsConsole(uint64_t handle) { return handle == 1 || handle == 2 || handle == kTtyHandle; }

// Leaves R0 to the caller and records the error for SYS_ERRNO. The result 2 is not negative, so
// GDBS_Semihosting does not turn it into a stop.
int NotSupported(int64_t r0Value) {
    g_Errno = kErrNotSupported;
    CONSOLE_Warning("Unsupported semihosting functionality (R0 = 0x%.2llX).\n", static_cast<unsigned long long>(r0Value));
    return 2;
}

/// Console text for the terminal: a LF that does not follow a CR gets one.
void TelnetText(const char* data, size_t length) {
    std::string text;
    text.reserve(length + 16);
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        // A raw terminal needs CR LF to start a new line: "a\nb" goes out as "a\r\nb", while
        // "a\r\n" passes unchanged.
        if (c == '\n' && !g_LastWasCr) text += '\r';
        g_LastWasCr = c == '\r';
        text += c;
    }
    TELNET_Write(text.data(), static_cast<uint32_t>(text.size()));
}

// Declared separately because GCC does not accept the attribute in this position on a definition.
// It makes the compiler check the arguments from the 7th on against the format in the 6th.
int Request(uint32_t operation, uint64_t returnAddress, uint64_t status, uint64_t value1, uint64_t value2,
            const char* format, ...) __attribute__((format(printf, 6, 7)));

/// Sends a File-I/O request to the oldest connection and records it pending.
int Request(uint32_t operation, uint64_t returnAddress, uint64_t status, uint64_t value1, uint64_t value2,
            const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    GdbServerStatus& st = g_GdbServerStatus;
    std::lock_guard<std::mutex> lock(st.listMutex);
    // The last element of the list is taken as the oldest connection. With no connection the
    // result is -1 and the pending record stays untouched.
    GdbConnection* oldest = st.connections;
    while (oldest && oldest->next) oldest = oldest->next;
    if (!oldest) return -1;
    // The record is filled in before the packet is sent, since the client's answer is interpreted
    // from it. There is a single record, so only one request can be outstanding; value1 holds what
    // the reply is measured against, such as the requested length.
    st.fileIo.operation = operation;
    st.fileIo.step = 0;
    st.fileIo.value1 = value1;
    st.fileIo.value2 = value2;
    st.fileIo.returnAddress = returnAddress;
    st.fileIo.status = status;
    // Framed here and sent directly: the oldest connection's own thread reads
    // the acknowledgement as a byte before the next packet and skips it.
    uint8_t sum = 0;
    // The remote protocol's checksum is the sum of the characters between '$' and '#', modulo 256:
    // "OK" gives 0x4F + 0x4B = 0x9A. The formats used here yield only letters, digits and commas,
    // so nothing has to be escaped.
    for (const char* p = text; *p; ++p) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(*p));
    char frame[160];
    // The text is at most 127 characters; with '$', '#', two digits and the terminator that is 132
    // bytes, so the frame is not cut and n is the true length.
    const int n = std::snprintf(frame, sizeof frame, "$%s#%02x", text, sum);
    // Taken while listMutex is still held. Code that needs both locks has to take them in this
    // order, or the two can deadlock.
    std::lock_guard<std::mutex> sendLock(oldest->sendMutex);
    SYS_IP_Send(oldest->sock, frame, static_cast<uint32_t>(n));
    // 1 means the answer is still to come: R0 is not set here but in GDBS_FileIoReply.
    return 1;
}

// Returns null for a handle that is not in the table, and each caller picks its own answer: Write
// and Seek report -1, Read reports that nothing was read.
FILE* FindFile(uint64_t handle) {
    std::lock_guard<std::mutex> lock(g_FilesMutex);
    for (const OpenFile& f : g_Files) {
        if (f.handle == handle) return f.file;
    }
    return nullptr;
}

// Collects a zero-terminated string whose length is not known in advance; the terminator is not
// stored. Strings longer than kMaxString are refused as a whole, not shortened.
bool ReadTargetString(uint64_t address, std::string& out) {
    out.clear();
    uint8_t piece[256];
    while (out.size() < kMaxString) {
        // Reads only up to the next 256-byte boundary, so a string near the end of a memory region
        // does not fail because of bytes far behind its terminator. From 0x20000FF0 the first read
        // takes 16 bytes, the following ones 256 each.
        const uint32_t room = 256 - static_cast<uint32_t>(address & 0xFF);
        const int got = SIM_ReadMemory(Inst(), address, static_cast<int>(room), piece);
        if (got != static_cast<int>(room)) {
            CONSOLE_Error("Semihosting SYS_WRITE0 operation: Failed to read %u bytes @ 0x%.8X to determine string length.",
                          room, static_cast<unsigned>(address));
            return false;
        }
        for (uint32_t i = 0; i < room; ++i) {
            if (piece[i] == 0) return true;
            if (out.size() >= kMaxString) break;
            out += static_cast<char>(piece[i]);
        }
        address += room;
    }
    CONSOLE_Error("Semihosting SYS_WRITE0 operation: String length exceeds GDB Server buffer size (%u).", kMaxString);
    return false;
}

// The parameter block is {name address, mode, name length}. R0 receives a handle, or -1 on
// failure.
int Open(uint64_t parameter) {
    uint64_t block[3];
    if (!ReadWords(parameter, block, 3)) {
        SetR0(~0ull);
        return ErrorResult();
    }
    const uint64_t length = block[2];
    // The length is checked before anything is copied. At most 259 characters pass, so the
    // 261-byte buffer has room for the terminator.
    if (length >= kMaxName) {
        CONSOLE_Error("Semi hosting error: SYS_OPEN: Max. File name size exceeded (%lul > %d)",
                      static_cast<unsigned long>(length), static_cast<int>(kMaxName));
        g_Errno = kErrNameTooLong;
        SetR0(~0ull);
        return ErrorResult();
    }
    char name[kMaxName + 1] = {};
    if (length && SIM_ReadMemory(Inst(), block[0], static_cast<int>(length), name) != static_cast<int>(length)) {
        SetR0(~0ull);
        return ErrorResult();
    }
    name[length] = '\0';
    // The console and the features name are matched before the root directory is looked at, so
    // both can be opened even when no root is configured.
    if (strcasecmp(name, ":tt") == 0) {
        SetR0(kTtyHandle);
        return 0;
    }
    const uint64_t mode = block[1];
    if (std::strcmp(name, kSemihostFeaturesName) == 0) {
        // Read-only: modes r and rb.
        g_FeaturesPosition = 0;
        SetR0(mode <= 1 ? kFeaturesHandle : ~0ull);
        return 0;
    }
    // From here on a refused open returns 0 and not ErrorResult(): the target sees -1 in R0 and
    // keeps running, even with break on error set.
    if (!g_ServerSettings.fileRoot) {
        CONSOLE_Warning("Semihosting: Target tried to open file '%s', but semihosting root directory is not configured.\n",
                        name);
        SetR0(~0ull);
        return 0;
    }
    std::filesystem::path path;
    // Modes 4 and above may create the file: confine its folder, not the file.
    if (!SYS_ConfineTargetPath(*g_ServerSettings.fileRoot, name, path, false) ||
        (mode < 4 && !std::filesystem::exists(path))) {
        CONSOLE_Warning("Semihosting: Target tried to open file '%s' which is not in semihosting root directory.\n", name);
        SetR0(~0ull);
        return 0;
    }
    // The index is the semihosting mode number: 0 is "r", 5 is "wb", 8 is "a". The range check
    // below must stay ahead of the lookup.
    static const char* const kModes[12] = {"r", "rb", "r+", "r+b", "w", "wb", "w+", "w+b", "a", "ab", "a+", "a+b"};
    if (mode > 11) {
        CONSOLE_Error("Semi hosting error: SYS_OPEN: Illegal open mode");
        SetR0(~0ull);
        return 0;
    }
    FILE* file = std::fopen(path.c_str(), kModes[mode]);
    if (!file) {
        SetR0(~0ull);
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_FilesMutex);
    const uint32_t handle = ++g_LastHandle;
    g_Files.push_back({file, handle});
    SetR0(handle);
    return 0;
}

// The console and features handles have no stream behind them, so closing them just succeeds. A
// file's entry leaves the table together with its stream; an unknown handle gives -1 without a
// stop.
int Close(uint64_t parameter) {
    uint64_t handle = 0;
    if (!ReadWords(parameter, &handle, 1)) {
        SetR0(~0ull);
        return ErrorResult();
    }
    if (IsConsole(handle) || handle == kFeaturesHandle) {
        SetR0(0);
        return 0;
    }
    if (handle == 0) {
        CONSOLE_Warning("Semihosting command SYS_CLOSE failed. Handle is 0.");
        g_Errno = kErrBadHandle;
        SetR0(~0ull);
        return ErrorResult();
    }
    std::lock_guard<std::mutex> lock(g_FilesMutex);
    for (size_t i = 0; i < g_Files.size(); ++i) {
        if (g_Files[i].handle == handle) {
            std::fclose(g_Files[i].file);
            g_Files.erase(g_Files.begin() + static_cast<std::ptrdiff_t>(i));
            SetR0(0);
            return 0;
        }
    }
    SetR0(~0ull);
    return 0;
}

// The block is {handle, buffer, length}. R0 receives the number of bytes not written, so 0 is full
// success.
int Write(uint64_t parameter, uint64_t ret, uint64_t status) {
    uint64_t block[3];
    if (!ReadWords(parameter, block, 3)) {
        CONSOLE_Warning("Semihosting command SYS_WRITE: Failed to read memory @ 0x%.8X to determine semihosting operation "
                        "parameters.",
                        static_cast<unsigned>(parameter));
        SetR0(~0ull);
        return -1;
    }
    const uint64_t handle = block[0], buffer = block[1], length = block[2];
    if (handle == 0) {
        g_Errno = kErrBadHandle;
        CONSOLE_Warning("Semihosting command SYS_WRITE: Writing file failed because of invalid handle (0).");
        SetR0(~0ull);
        if (ErrorResult() < 0) return -1;
    }
    // Tested before the vector is sized, because the length comes from the target and could ask
    // for up to 4 GB. It also keeps the later casts to int positive.
    if (length >= kGdbsemihostingMaxTransfer) {
        CONSOLE_Warning("Semihosting command SYS_WRITE: Value for <NumBytes> (0x%.8llX) exceeds GDB Server buffer size "
                        "(0x%.8X).",
                        static_cast<unsigned long long>(length), kGdbsemihostingMaxTransfer);
        SetR0(~0ull);
        return ErrorResult();
    }
    std::vector<char> data(length);
    // The data is read even if the client will fetch it itself, so a bad buffer address is
    // reported here and no request is sent for it.
    if (length && SIM_ReadMemory(Inst(), buffer, static_cast<int>(length), data.data()) != static_cast<int>(length)) {
        CONSOLE_Warning("Semihosting SYS_WRITE: Failed to read %u bytes file data @ 0x%.8X.", static_cast<unsigned>(length),
                        static_cast<unsigned>(buffer));
        SetR0(~0ull);
        return ErrorResult();
    }
    if (IsConsole(handle)) {
        // All console handles go out as descriptor 1, the client's standard output. The length is
        // stored as value1 so that the reply can be turned into the count left over.
        if (ToGdb()) return Request(kWrite, ret, status, length, 0, "Fwrite,%u,%llx,%x", 1u,
                                    static_cast<unsigned long long>(buffer), static_cast<unsigned>(length));
        if (ToTelnet()) TelnetText(data.data(), data.size());
        SetR0(0);
        return 0;
    }
    FILE* file = FindFile(handle);
    if (!file) {
        CONSOLE_Warning("Semihosting command SYS_WRITE: File handle %u not found / open for usage.",
                        static_cast<unsigned>(handle));
        SetR0(~0ull);
        return ErrorResult();
    }
    const size_t written = std::fwrite(data.data(), 1, data.size(), file);
    // Hands the data to the host system at once, so it can be seen there while the target still
    // has the file open.
    std::fflush(file);
    // With 100 bytes asked for and 60 written, R0 becomes 40.
    SetR0(length - written);
    return 0;
}

// The block is {handle, buffer, length}, and R0 receives the number of bytes not read. R0 equal to
// length tells the target that it is at the end of the file. A block that cannot be read or a
// length over the limit returns -1 whatever the break-on-error setting.
int Read(uint64_t parameter, uint64_t ret, uint64_t status) {
    uint64_t block[3];
    if (!ReadWords(parameter, block, 3) || block[2] >= kGdbsemihostingMaxTransfer) {
        SetR0(~0ull);
        return -1;
    }
    const uint64_t handle = block[0], buffer = block[1], length = block[2];
    if (handle == kFeaturesHandle) {
        // The position never passes the size, since Read stops at the end and Seek rejects
        // anything beyond it. The subtraction therefore cannot wrap, and at the end it gives n =
        // 0.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, sizeof kSemihostFeatures - g_FeaturesPosition));
        if (n) SIM_WriteMemory(Inst(), buffer, static_cast<int>(n), kSemihostFeatures + g_FeaturesPosition);
        g_FeaturesPosition += n;
        SetR0(length - n);
        return 0;
    }
    if (handle == 0 || handle == kTtyHandle) {
        if (ToGdb()) return Request(kRead, ret, status, length, 0, "Fread,0,%llx,%x",
                                    static_cast<unsigned long long>(buffer), static_cast<unsigned>(length));
        // A mask with neither client is already turned away in GDBS_Semihosting, so this mainly
        // covers console input that has not been set up.
        if (!ToTelnet() || !g_ConsoleInputStorage) {
            SetR0(~0ull);
            return -1;
        }
        std::vector<uint8_t> data(length);
        const int taken = length ? RINGBUF_Read(&g_ConsoleInput, data.data(), static_cast<int>(length)) : 0;
        if (taken > 0) SIM_WriteMemory(Inst(), buffer, taken, data.data());
        SetR0(length - static_cast<uint64_t>(taken));
        return 0;
    }
    FILE* file = FindFile(handle);
    if (!file) {
        // An unknown handle looks like the end of a file, not like an error.
        SetR0(length);
        return 0;
    }
    std::vector<uint8_t> data(length);
    const size_t got = std::fread(data.data(), 1, data.size(), file);
    if (got) SIM_WriteMemory(Inst(), buffer, static_cast<int>(got), data.data());
    SetR0(length - got);
    return 0;
}

// The block is {handle, position}, with the position counted from the start of the file. R0 is 0
// on success and -1 otherwise.
int Seek(uint64_t parameter) {
    uint64_t block[2];
    if (!ReadWords(parameter, block, 2)) {
        SetR0(~0ull);
        return ErrorResult();
    }
    if (block[0] == 0) {
        CONSOLE_Warning("Semihosting command SYS_SEEK failed. Handle is 0.");
        g_Errno = kErrBadHandle;
        SetR0(~0ull);
        return ErrorResult();
    }
    if (block[0] == kFeaturesHandle) {
        // A position equal to the size is allowed: it is the end, where the next read returns
        // nothing.
        const bool inside = block[1] <= sizeof kSemihostFeatures;
        if (inside) g_FeaturesPosition = static_cast<uint32_t>(block[1]);
        SetR0(inside ? 0 : ~0ull);
        return 0;
    }
    FILE* file = FindFile(block[0]);
    SetR0(file && std::fseek(file, static_cast<long>(block[1]), SEEK_SET) == 0 ? 0 : ~0ull);
    return 0;
}

int FileLength(uint64_t parameter) {
    uint64_t handle = 0;
    if (!ReadWords(parameter, &handle, 1)) {
        SetR0(~0ull);
        return ErrorResult();
    }
    if (handle == 0) {
        CONSOLE_Warning("Semihosting command SYS_FLEN failed. Handle is 0.");
        g_Errno = kErrBadHandle;
        SetR0(~0ull);
        return ErrorResult();
    }
    if (IsConsole(handle)) {
        SetR0(0);
        return 0;
    }
    if (handle == kFeaturesHandle) {
        SetR0(sizeof kSemihostFeatures);
        return 0;
    }
    FILE* file = FindFile(handle);
    if (!file) {
        SetR0(~0ull);
        return ErrorResult();
    }
    // The length is found by moving to the end, so the old position is saved and put back;
    // otherwise the target's next read or write would continue at the end of the file.
    const long position = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, position, SEEK_SET);
    SetR0(static_cast<uint64_t>(size));
    return 0;
}

// Joins the arguments with single spaces and no quoting, so an argument that contains a space
// cannot be told apart afterwards. ArgumentVector keeps them separate.
std::string CommandLine() {
    std::lock_guard<std::mutex> lock(g_TargetArgumentsMutex);
    std::string text;
    for (const std::string& a : g_ServerSettings.targetArguments) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

// The block is {buffer, size}. The size word is both input and output: it is overwritten with the
// length of the text without its terminator.
int GetCommandLine(uint64_t parameter) {
    uint64_t block[2];
    if (!ReadWords(parameter, block, 2)) {
        SetR0(~0ull);
        return ErrorResult();
    }
    const std::string line = CommandLine();
    const uint64_t size = block[1];
    uint64_t written = 0;
    if (size != 0) {
        // Keeps one byte for the terminator. For the 6 characters "app -v", a size of 7 stores all
        // of them; a size of 6 stores "app -" and reports 5. With size 0 the buffer is not touched
        // and the length is 0.
        written = line.size() < size ? line.size() : size - 1;
        std::string data = line.substr(0, static_cast<size_t>(written));
        data += '\0';
        SIM_WriteMemory(Inst(), block[0], static_cast<int>(data.size()), data.data());
    }
    WriteWord(parameter + 4, static_cast<uint32_t>(written));
    SetR0(0);
    return 0;
}

// Builds an argv array inside the target's block {address, size}: pointers grow up from the start
// while the strings are packed down from the end. With base 0x1000, size 32 and the arguments
// "app" and "x", the strings land at 0x101C and 0x101A, their pointers at 0x1000 and 0x1004, the
// closing null at 0x1008, and R0 is 2.
int ArgumentVector(uint64_t parameter) {
    uint64_t block[2];
    if (!ReadWords(parameter, block, 2) || block[1] < 32) {
        SetR0(~0ull);
        return ErrorResult();
    }
    std::vector<std::string> arguments;
    {
        std::lock_guard<std::mutex> lock(g_TargetArgumentsMutex);
        // Copied so that the lock is not held during the writes to target memory.
        arguments = g_ServerSettings.targetArguments;
    }
    const uint64_t base = block[0];
    uint64_t stringEnd = base + block[1];
    uint64_t slot = base;
    for (const std::string& a : arguments) {
        const uint64_t start = stringEnd - (a.size() + 1);
        // The first test keeps the string clear of its own pointer slot. The second catches the
        // unsigned subtraction wrapping when the string is longer than the addresses below it.
        // What was written up to then stays in the block.
        if (start <= slot + 4 || start > stringEnd) {
            SetR0(~0ull);
            return 0;
        }
        SIM_WriteMemory(Inst(), start, static_cast<int>(a.size() + 1), a.c_str());
        WriteWord(slot, static_cast<uint32_t>(start));
        slot += 4;
        stringEnd = start;
    }
    WriteWord(slot, 0);
    // The loop leaves at least one free byte, not four, so the closing null may run up to 3 bytes
    // into the last string. In that case the result is -1 and not the argument count.
    SetR0(slot + 4 <= stringEnd ? arguments.size() : ~0ull);
    return 0;
}

/// Ends the program run with its exit code for the stop reply ("W%02x").
int ExitWithCode(uint64_t code) {
    GdbServerStatus& st = g_GdbServerStatus;
    // The low 8 bits, as a process exit status; a failure whose low bits are 0 stays a failure.
    st.exitCode = static_cast<uint8_t>(code & 0xFF ? code & 0xFF : code != 0);
    // 3 marks a program exit. GDBS_Semihosting checks for it, so the -1 returned here is not
    // turned into an ordinary stop.
    st.stopSignal = 3;
    return -1;
}

/// An application exit with its code from the block {reason, subcode}.
int ExitWithSubcode(uint64_t blockAddress) {
    uint64_t words[2] = {};
    // A block that cannot be read ends the run with 0xFF, and a reason other than an application
    // exit with 1. The subcode counts only for that one reason.
    if (!ReadWords(blockAddress, words, 2)) {
        CONSOLE_Info("Target application exited with unknown status (0x%X).\n", static_cast<unsigned>(blockAddress));
        return ExitWithCode(0xFF);
    }
    if (words[0] != kStoppedApplicationExit) {
        CONSOLE_Info("Target application exited with unknown status (0x%X).\n", static_cast<unsigned>(words[0]));
        return ExitWithCode(1);
    }
    if (words[1] == 0)
        CONSOLE_Info("Target application exited normally.");
    else
        CONSOLE_Info("Target application exited with return code %u (0x%02X).", static_cast<unsigned>(words[1]),
                     static_cast<unsigned>(words[1]));
    return ExitWithCode(words[1]);
}

// R1 holds either the reason itself or the address of a block that starts with it.
int Exit(uint64_t r1) {
    uint64_t reason = r1;
    int code;
    // Values up to 0x20050 are taken as a reason, larger ones as an address. R1 = 0x20026
    // therefore exits with 0, while R1 = 0x20001000 pointing at {0x20026, 3} exits with 3 by way
    // of ExitWithSubcode.
    if (r1 > 0x20050 && !ReadWords(r1, &reason, 1)) {
        CONSOLE_Info("Target application exited with unknown status (0x%X).\n", static_cast<unsigned>(r1));
        code = r1 >= 255 ? 1 : static_cast<int>(r1 & 0xFF);
    } else if (reason == kStoppedApplicationExit && r1 != reason) {
        // The block form {reason, subcode} carries the program's code.
        return ExitWithSubcode(r1);
    } else if (reason == kStoppedApplicationExit) {
        CONSOLE_Info("Target application exited normally.");
        code = 0;
    } else if (reason == 0x20023) {
        CONSOLE_Info("Target application exited with error.");
        code = 1;
    } else {
        CONSOLE_Info("Target application exited with unknown status (0x%X).\n", static_cast<unsigned>(reason));
        // Small reasons pass through as the code, so 7 gives 7; larger ones such as 0x20024 give
        // 1.
        code = reason >= 255 ? 1 : static_cast<int>(reason);
    }
    return ExitWithCode(static_cast<uint64_t>(code));
}

// Runs one operation. 0 means it is done and R0 is set, 1 that a request is pending with the
// client, 2 that it is not supported or not carried out, 3 that no input character was there, and
// a negative value that the target stays stopped.
int Serve(uint32_t operation, uint64_t r1, uint64_t ret, uint64_t status) {
    switch (operation) {
    case 0x00: SetR0(1); return 0;
    case kOpen: return Open(r1);
    case kClose: return Close(r1);
    case kWriteC: {
        if (ToGdb()) return Request(kWriteC, ret, status, 1, 0, "Fwrite,%u,%llx,%x", 1u, static_cast<unsigned long long>(r1), 1u);
        char c = 0;
        if (SIM_ReadMemory(Inst(), r1, 1, &c) != 1) {
            SetR0(0);
            return ErrorResult();
        }
        TelnetText(&c, 1);
        SetR0(0);
        return 0;
    }
    case kWrite0: {
        std::string text;
        // The string is read even when the client will do the output, because Fwrite needs a byte
        // count and SYS_WRITE0 supplies none. An empty string sends no request.
        if (!ReadTargetString(r1, text)) return -1;
        if (!text.empty()) {
            if (ToGdb()) return Request(kWrite0, ret, status, text.size(), 0, "Fwrite,%u,%llx,%x", 1u,
                                        static_cast<unsigned long long>(r1), static_cast<unsigned>(text.size()));
            TelnetText(text.data(), text.size());
        }
        SetR0(0);
        return 0;
    }
    case kWrite: return Write(r1, ret, status);
    case kRead: return Read(r1, ret, status);
    case kReadC: {
        if (ToGdb()) return Request(kReadC, ret, status, 0, 0, "Fread,0,%.8llX,1", static_cast<unsigned long long>(kConsoleReadAddress));
        uint8_t c = 0;
        // R0 is left alone when there is no character, so the operation number is still in place
        // if the call is served again.
        if (!g_ConsoleInputStorage || RINGBUF_Read(&g_ConsoleInput, &c, 1) != 1) return 3;
        SetR0(c);
        return 0;
    }
    case kIsError: SetR0(0); return NotSupported(0);
    case kIsTty: {
        uint64_t handle = 0;
        if (!ReadWords(r1, &handle, 1)) {
            SetR0(~0ull);
            return ErrorResult();
        }
        if (ToGdb() && IsConsole(handle)) return Request(kIsTty, ret, status, handle, 0, "Fisatty,%llx", static_cast<unsigned long long>(handle));
        // Handle 0 is standard input and counts as a terminal, but IsConsole covers only output
        // handles, so it is answered here even with a GDB client.
        SetR0(IsConsole(handle) || handle == 0 ? 1 : 0);
        return 0;
    }
    case kSeek: return Seek(r1);
    case kFlen: return FileLength(r1);
    case kTmpNam:
        CONSOLE_Error("Semi hosting error: SYS_TMPNAM: Declined for security reasons.");
        return NotSupported(-1);
    case kRemove:
        CONSOLE_Error("Semi hosting error: SYS_REMOVE: Target tries to remove file. Declined for security reasons.");
        return NotSupported(-1);
    case kRename:
        CONSOLE_Error("Semi hosting error: SYS_RENAME: Target tries to rename file. Declined for security reasons.");
        return NotSupported(-1);
    // The unit is hundredths of a second: 1234 ms after the resume time gives 123.
    case kClock: SetR0((SYS_GetTimeMs() - TA_GetResumeTimeMs()) / 10); return 0;
    case kTime: SetR0(static_cast<uint64_t>(std::time(nullptr))); return 0;
    case kSystem:
        CONSOLE_Error("Semi hosting error: SYS_SYSTEM: Target tries to pass a command to host command interpreter. "
                      "Declined for security reasons.");
        return NotSupported(-1);
    case kErrno: SetR0(static_cast<uint64_t>(g_Errno)); return 0;
    case kGetCmdLine: return GetCommandLine(r1);
    // R1 points to a word that holds the address of the result block, hence the extra read. The
    // block's four words are heap base, heap limit, stack base and stack limit; zero says that the
    // value is not known.
    case kHeapInfo: {
        uint64_t address = 0;
        if (!ReadWords(r1, &address, 1)) {
            SetR0(~0ull);
            return ErrorResult();
        }
        const uint8_t zeros[16] = {};
        SIM_WriteMemory(Inst(), address, 16, zeros);
        SetR0(0);
        return 0;
    }
    case kEnterSvc: return 2;
    case kExit: return Exit(r1);
    case kExitExtended: return ExitWithSubcode(r1);
    case kElapsed:
        CONSOLE_Error("Semi hosting error: SYS_ELAPSED is not supported by GDB Server.");
        return NotSupported(operation);
    case kTickFreq:
        CONSOLE_Error("Semi hosting error: SYS_TICKFREQ is not supported by GDB Server.");
        return NotSupported(operation);
    case kArgv: return ArgumentVector(r1);
    default: return NotSupported(operation);
    }
}

}  // namespace

int GDBS_Semihosting(uint64_t returnAddress, uint64_t status) {
    const uint32_t operation = static_cast<uint32_t>(Register(kIdR0));
    const uint64_t r1 = Register(kIdR1);
    // With no I/O client selected nothing is served, and the stop signal is left as it was found.
    if ((g_SemihostSettings.ioClientMask.load() & 3) == 0) return -1;
    const int result = Serve(operation, r1, returnAddress, status);
    // A negative result is shown to the debugger as signal 5, a trap, unless an exit has already
    // set 3.
    if (result < 0 && g_GdbServerStatus.stopSignal.load() != 3) {
        g_GdbServerStatus.stopSignal = 5;
        g_GdbServerStatus.haltKind = 0;
    }
    return result;
}

// Completes the operation that Request recorded. Returns 1 while another reply is needed and 0
// once R0 and the PC are set.
int GDBS_FileIoReply(int64_t result, int negative) {
    GdbFileIoRequest& request = g_GdbServerStatus.fileIo;
    int64_t value;
    // SYS_READC takes two calls: the first brings the character, the second the number of bytes
    // read. For 'A' that is 0x41 and then 1, and R0 becomes 0x41. A failed reply skips this step.
    if (request.operation == kReadC && !negative && request.step == 0) {
        request.value2 = static_cast<uint64_t>(result) & 0xFF;  // the character from the X packet
        request.step = 1;
        return 1;
    }
    if (negative) {
        // A failed write reports its whole length as not written, a failed character read gives
        // 255, and the others give -1.
        value = request.operation == kWrite ? static_cast<int64_t>(request.value1) : request.operation == kReadC ? 255 : -1;
    } else {
        switch (request.operation) {
        case kIsTty: value = result; break;
        case kWrite:
        // The client answers with bytes transferred, the target expects bytes left: 10 requested
        // and 7 done gives 3.
        case kRead: value = static_cast<int64_t>(request.value1) - result; break;
        case kWriteC:
        case kWrite0: value = 0; break;
        case kReadC: value = result == 1 ? static_cast<int64_t>(request.value2) : -1; break;
        default: value = -1; break;
        }
    }
    SetR0(static_cast<uint64_t>(value));
    // Moves the target on to the return address saved with the request, as the call is now
    // complete. The status goes back into the CPSR only for ARM targets with one of the mode flags
    // set.
    SIM_WriteRegister(Inst(), kIdPc, request.returnAddress);
    const uint64_t flags = TA_GetArchFlags();
    if ((flags & kArchArm) && (flags & kArchModesMask)) SIM_WriteRegister(Inst(), kIdCpsr, request.status);
    return 0;
}

// May be called repeatedly: an existing buffer and its unread input are kept.
void GDBS_ConsoleInputInit() {
    if (g_ConsoleInputStorage) return;
    g_ConsoleInputStorage = new uint8_t[kConsoleInputSize];
    RINGBUF_Init(&g_ConsoleInput, g_ConsoleInputStorage, kConsoleInputSize);
}

// The pointer must be cleared, since Put and the console reads use it to tell whether input
// exists. Unread input is lost, and a later Init starts with a new buffer.
void GDBS_ConsoleInputFree() {
    delete[] g_ConsoleInputStorage;
    g_ConsoleInputStorage = nullptr;
}

// Bytes that arrive before Init or after Free are dropped.
void GDBS_ConsoleInputPut(uint8_t byte) {
    if (g_ConsoleInputStorage) RINGBUF_Write(&g_ConsoleInput, &byte, 1);
}

// Closes whatever the target left open. The table is emptied under the same lock, so no entry is
// left pointing to a closed stream.
void GDBS_CloseSemihostFiles() {
    std::lock_guard<std::mutex> lock(g_FilesMutex);
    for (const OpenFile& f : g_Files) std::fclose(f.file);
    g_Files.clear();
}
