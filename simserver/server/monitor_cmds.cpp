#include "monitor_cmds.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "console.h"
#include "gdb_server.h"
#include "server_settings.h"
#include "sys_fs.h"
#include "sys_thread.h"
#include "sys_util_format.h"
#include "sys_util_hex.h"
#include "sys_util_parse.h"
#include "target_access.h"

namespace {

/// Largest file that loadbin takes: more than any simulated memory holds.
constexpr uint64_t kMaxLoadFile = 0x40000000;
/// loadbin reads and writes a file in pieces of this size, so its memory stays
/// small and the client's interrupt is seen between pieces.
constexpr uint32_t kLoadPiece = 0x10000;
/// Longest monitor sleep: a delay beyond it is a mistake, refused at once rather
/// than holding the connection for days.
constexpr uint32_t kMaxSleepMs = 3600000;
/// Steps between two looks at the client's interrupt byte.
constexpr uint32_t kStepsPerPoll = 4096;

bool MonitorcmdsIsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void Reply(char* out, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Reply(char* out, uint32_t size, const char* format, ...) {
    if (size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

struct MonitorcmdsAddress {
    char text[24];
    explicit MonitorcmdsAddress(uint64_t value) { UTIL_FormatHex64(text, sizeof text, value); }
};

/// Blanks, one optional '=' and the blanks behind it.
void SkipEquals(const char** cursor) {
    UTIL_SkipBlanks(cursor);
    if (**cursor == '=') ++*cursor;
    UTIL_SkipBlanks(cursor);
}

/// The width of the core's addresses: 64 bits on RV64, else 32.
uint32_t AddressBits() { return (TA_GetArchFlags() & kArchRV64) ? 64 : 32; }

/// "Value does not fit in 32 bits (at most 0xFFFFFFFF)" and the same for 64 bits.
void TooWide(char* out, uint32_t size, uint32_t bits) {
    Reply(out, size, "Value does not fit in %u bits (at most 0x%llX)", bits,
          static_cast<unsigned long long>(bits >= 64 ? ~0ull : (1ull << bits) - 1));
}

/// A number for a field of `bits` bits (an address, a register, an index): true with
/// the value; false with the reply written, `missing` when no digit follows, the
/// width refusal when it does not fit (a number is never wrapped into its field).
bool ParseField(const char** arg, uint32_t bits, uint64_t* value, char* out, uint32_t size, const char* missing) {
    const int r = UTIL_ParseNumberInWidth(arg, bits, value);
    if (r == -2) TooWide(out, size, bits);
    else if (r != 0) Reply(out, size, "%s", missing);
    return r == 0;
}

template <class T>
void MemAccess(const char* arg, char* out, uint32_t size) {
    uint64_t address = 0;
    if (!ParseField(&arg, AddressBits(), &address, out, size, "ERROR: Cannot parse parameter <Addr>")) return;
    const MonitorcmdsAddress at(address);
    SkipEquals(&arg);
    constexpr int kDigits = 2 * static_cast<int>(sizeof(T));
    if (*arg) {
        const uint32_t value = MON_ParseValue(&arg, out, size);
        if (out[0]) return;
        const T v = static_cast<T>(value);
        if constexpr (sizeof(T) == 1) TA_WriteU8(address, v);
        if constexpr (sizeof(T) == 2) TA_WriteU16(address, v);
        if constexpr (sizeof(T) == 4) TA_WriteU32(address, v);
        Reply(out, size, "Writing 0x%.*X @ address %s", kDigits, static_cast<unsigned>(v), at.text);
        return;
    }
    T v = 0;
    int failed;
    if constexpr (sizeof(T) == 1) failed = TA_ReadU8(address, &v);
    if constexpr (sizeof(T) == 2) failed = TA_ReadU16(address, &v);
    if constexpr (sizeof(T) == 4) failed = TA_ReadU32(address, &v);
    if (failed)
        Reply(out, size, "Reading from address %s (Failed)", at.text);
    else
        Reply(out, size, "Reading from address %s (Data = 0x%.*X)", at.text, kDigits, static_cast<unsigned>(v));
}

void MemU8(GdbConnection*, const char* arg, char* out, uint32_t size) { MemAccess<uint8_t>(arg, out, size); }
void MemU16(GdbConnection*, const char* arg, char* out, uint32_t size) { MemAccess<uint16_t>(arg, out, size); }
void MemU32(GdbConnection*, const char* arg, char* out, uint32_t size) { MemAccess<uint32_t>(arg, out, size); }

void Reg(GdbConnection*, const char* arg, char* out, uint32_t size) {
    char name[32];
    int number = -1;
    if (UTIL_ParseString(&arg, name, sizeof name, '=') == nullptr) number = TA_FindRegister(name);
    TargetRegisterInfo info;
    if (number < 0 || TA_GetRegisterInfo(static_cast<uint32_t>(number), &info) != 0) {
        Reply(out, size, "Unsupported register !");
        return;
    }
    const bool wide = info.size == 8;
    SkipEquals(&arg);
    uint64_t value = 0;
    if (*arg == '\0') {
        if (wide) {
            TA_ReadRegister64(static_cast<uint32_t>(number), &value);
            Reply(out, size, "Reading register (%s = 0x%.16llX)", info.name, static_cast<unsigned long long>(value));
        } else {
            uint32_t v = 0;
            TA_ReadRegister32(static_cast<uint32_t>(number), &v);
            Reply(out, size, "Reading register (%s = 0x%.8X)", info.name, v);
        }
        return;
    }
    if (*arg == '(') {
        ++arg;
        UTIL_SkipBlanks(&arg);
        uint64_t address = 0;
        if (!ParseField(&arg, AddressBits(), &address, out, size, "ERROR: Cannot parse parameter <Addr>")) return;
        uint32_t word = 0;
        const int failed = wide ? TA_ReadU64(address, &value) : TA_ReadU32(address, &word);
        if (failed) {
            Reply(out, size, "Failed to read memory from address %s", MonitorcmdsAddress(address).text);
            return;
        }
        if (!wide) value = word;
    } else if (!ParseField(&arg, wide ? 64 : 32, &value, out, size, "ERROR: Cannot parse parameter <Data>")) {
        return;
    }
    if (wide) {
        TA_WriteRegister64(static_cast<uint32_t>(number), value);
        Reply(out, size, "Writing register (%s = 0x%.16llX)", info.name, static_cast<unsigned long long>(value));
    } else {
        TA_WriteRegister32(static_cast<uint32_t>(number), static_cast<uint32_t>(value));
        Reply(out, size, "Writing register (%s = 0x%.8X)", info.name, static_cast<unsigned>(value));
    }
}

void Regs(GdbConnection*, const char*, char* out, uint32_t size) { TA_DumpRegisters(out, size); }

void WriteCsr(GdbConnection*, const char* arg, char* out, uint32_t size) {
    uint64_t index = 0, value = 0;
    if (!ParseField(&arg, 32, &index, out, size,
                    "ERROR:WriteCSR: Error while parsing <RegIndex>. Syntax: WriteCSR <RegIndex>,<Value>\n"))
        return;
    UTIL_SkipBlanks(&arg);
    if (*arg == ',') ++arg;
    // An RV64 core's CSRs are 64 bits wide.
    if (!ParseField(&arg, AddressBits(), &value, out, size,
                    "ERROR:WriteCSR: Error while parsing <Value>. Syntax: WriteCSR <RegIndex>,<Value>\n"))
        return;
    if (TA_WriteCSR(static_cast<uint32_t>(index), value) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "WriteCSR: Failed to write CSR. Error code: %d", -1);
        Reply(out, size, "ERROR:%s\n", text);
        return;
    }
    Reply(out, size, "O.K.");
}

void ReadCsr(GdbConnection*, const char* arg, char* out, uint32_t size) {
    uint64_t index = 0;
    if (!ParseField(&arg, 32, &index, out, size,
                    "ERROR: ReadCSR: Error while parsing <RegIndex>. Syntax: ReadCSR <RegIndex>\n"))
        return;
    uint64_t value = 0;
    if (TA_ReadCSR(static_cast<uint32_t>(index), &value) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "ReadCSR: Failed to read CSR. Error code: %d", -1);
        Reply(out, size, "ERROR: %s\n", text);
        return;
    }
    if (value < 0x100000000ull)
        Reply(out, size, "O.K.:0x%.8X\n", static_cast<unsigned>(value));
    else
        Reply(out, size, "O.K.:0x%.8X%.8X\n", static_cast<unsigned>(value >> 32), static_cast<unsigned>(value));
}

void SetBp(GdbConnection* conn, const char* arg, char* out, uint32_t size) {
    conn->breakpointsSet = 1;
    uint64_t address = 0;
    if (!ParseField(&arg, AddressBits(), &address, out, size,
                    "ERROR: setbp: Error while parsing <Address>. Syntax: setbp <Address> [<Mask>]\n"))
        return;
    uint64_t mask = 3;
    UTIL_SkipBlanks(&arg);
    if (*arg) {
        if (*arg == ',') ++arg;
        if (!ParseField(&arg, 32, &mask, out, size,
                        "ERROR: setbp: Error while parsing <Mask>. Syntax: setbp <Address> [<Mask>]\n"))
            return;
    }
    const uint32_t handle = TA_SetBreakpoint(address, mask == 1 ? 2 : 4, 1, 1);
    if (handle > 0)
        Reply(out, size, "%d", static_cast<int>(handle));
    else
        Reply(out, size, "ERROR: %s\n", "setbp: Breakpoint could not be set.");
}

void ClrBp(GdbConnection* conn, const char* arg, char* out, uint32_t size) {
    conn->breakpointsSet = 1;
    UTIL_SkipBlanks(&arg);
    uint32_t handle = 0;
    if (*arg) {
        handle = MON_ParseValue(&arg, out, size);
        if (out[0]) return;
    }
    if (handle != 0)
        TA_RemoveBreakpointByHandle(handle);
    else
        TA_RemoveAllBreakpoints();
}

void StepCmd(GdbConnection* conn, const char* arg, char* out, uint32_t size) {
    UTIL_SkipBlanks(&arg);
    uint32_t count = 1;
    if (*arg) {
        count = MON_ParseValue(&arg, out, size);
        if (out[0]) {
            out[0] = '\0';  // the step command always replies nothing
            return;
        }
    }
    // A count of billions takes minutes: the client's interrupt (gdb's ^C) ends it.
    for (uint32_t i = 0; i < count; ++i) {
        if (i % kStepsPerPoll == 0 && i != 0 && GDBS_InterruptPending(conn)) {
            CONSOLE_Info("Step interrupted after %u of %u steps", i, count);
            return;
        }
        TA_Step();
    }
}

void WaitHalt(GdbConnection* conn, const char* arg, char* out, uint32_t size) {
    const uint32_t timeout = MON_ParseValue(&arg, out, size);
    if (out[0]) return;
    static const char* const kTexts[] = {"Target halted", "Timeout while waiting for target to halt",
                                         "Interrupted while waiting for target to halt"};
    Reply(out, size, "%s", kTexts[TA_WaitForHalt(timeout, conn)]);
}

void SleepCmd(GdbConnection* conn, const char* arg, char* out, uint32_t size) {
    const uint32_t delay = MON_ParseValue(&arg, out, size);
    if (out[0]) return;
    if (delay > kMaxSleepMs) {
        Reply(out, size, "ERROR: Delay of %u ms is longer than the longest sleep (%u ms)", delay, kMaxSleepMs);
        return;
    }
    Reply(out, size, "Sleep %ums", delay);
    // The client's interrupt (^C in gdb) ends a long sleep: it holds the connection.
    GDBS_SleepUnlessInterrupted(conn, delay);
}

void HaltCmd(GdbConnection*, const char*, char*, uint32_t) {
    CONSOLE_Verbose("Halting target CPU...");
    TA_Halt();
}

void IsHalted(GdbConnection*, const char*, char* out, uint32_t size) {
    Reply(out, size, "%s", TA_IsHalted() ? "Halted" : "Not halted");
}

void FakeHalt(GdbConnection*, const char*, char* out, uint32_t size) {
    GdbServerStatus& st = g_GdbServerStatus;
    if (st.fakeHalt.load()) {
        Reply(out, size, "Ignored. Fake halt mode already active");
    } else if (TA_IsHalted()) {
        Reply(out, size, "Ignored. Target already halted");
    } else {
        st.fakeHalt = 1;
        Reply(out, size, "O.K.");
    }
}

void Go(GdbConnection*, const char*, char*, uint32_t) { TA_Go(); }

void ResetCmd(GdbConnection*, const char*, char* out, uint32_t size) {
    Reply(out, size, "Resetting target");
    TA_Reset();
}

void LoadBin(GdbConnection* conn, const char* arg, char* out, uint32_t size) {
    UTIL_SkipBlanks(&arg);
    std::string name;
    const bool quoted = *arg == '"';
    if (quoted) ++arg;
    while (*arg && *arg != '\r' && *arg != '\n') {
        if (*arg == '"') {
            ++arg;
            break;
        }
        if (!quoted && (*arg == ' ' || *arg == ',')) break;
        if (name.size() < 259) name += *arg;
        ++arg;
    }
    UTIL_SkipBlanks(&arg);
    if (*arg == ',') ++arg;
    UTIL_SkipBlanks(&arg);
    if (*arg == ',') ++arg;
    UTIL_SkipBlanks(&arg);
    uint64_t address = 0;
    if (*arg && !ParseField(&arg, AddressBits(), &address, out, size, "ERROR: Cannot parse parameter <Addr>")) return;
    CONSOLE_Info("Loading binary file [%s] ...", name.c_str());
    // Only a regular file has an end and a size: a named pipe would hold the
    // connection (opening it waits for its writer) and a device has no end.
    uint64_t fileSize = 0;
    const int fd = SYS_FS_OpenRegularForRead(name.c_str(), &fileSize);
    if (fd < 0) {
        Reply(out, size, errno == EINVAL ? "ERROR: Could not open file: not a regular file" : "ERROR: Could not open file");
        return;
    }
    struct FileCloser {
        int fd;
        ~FileCloser() { SYS_FS_Close(fd); }
    } closer{fd};
    if (fileSize > kMaxLoadFile) {
        Reply(out, size, "ERROR: File is larger than the largest load (0x%llX bytes)",
              static_cast<unsigned long long>(kMaxLoadFile));
        return;
    }
    const uint32_t length = static_cast<uint32_t>(fileSize);
    std::vector<char> piece(std::min<uint32_t>(length, kLoadPiece));
    for (uint32_t done = 0; done < length;) {
        if (done != 0 && GDBS_InterruptPending(conn)) {
            Reply(out, size, "ERROR: Loading interrupted after %u of %u bytes", done, length);
            return;
        }
        const uint32_t want = std::min<uint32_t>(length - done, kLoadPiece);
        if (SYS_FS_Read(fd, piece.data(), want) != static_cast<int32_t>(want)) {
            Reply(out, size, "ERROR: Could not read file");
            return;
        }
        if (TA_Download(address + done, piece.data(), want) != want) {
            // The console has the download's own line; the client gets the failure too.
            Reply(out, size, "ERROR: Could not write %d bytes @ address %s", static_cast<int>(length),
                  MonitorcmdsAddress(address).text);
            return;
        }
        done += want;
    }
    Reply(out, size, "Binary file loaded successfully (%d bytes downloaded)", static_cast<int>(length));
}

void DisableSemihosting() {
    g_SemihostSettings.enabled = 0;
    TA_UpdateSemihostBreakpoint();
}

void SemihostingDisable(GdbConnection*, const char*, char* out, uint32_t size) {
    DisableSemihosting();
    Reply(out, size, "Semi-hosting disabled");
}

void SemihostingEnable(GdbConnection*, const char* arg, char* out, uint32_t size) {
    SemihostSettings& s = g_SemihostSettings;
    if (s.enabled.load()) DisableSemihosting();
    if (!(TA_GetArchFlags() & kArchArm)) {
        Reply(out, size, "Semi-hosting could not be enabled. Unsupported device family selected.");
        return;
    }
    SkipEquals(&arg);
    if (strcasecmp(arg, "soft") == 0) {
        s.vectorAddress = 0;
        s.enabled = 1;
        TA_UpdateSemihostBreakpoint();
        Reply(out, size, "Semi-hosting enabled (Handle on BKPT)");
        return;
    }
    if (*arg) {
        const uint32_t vector = MON_ParseValue(&arg, out, size);
        if (out[0]) return;
        s.vectorAddress = vector;
        s.enabled = 1;
        TA_UpdateSemihostBreakpoint();
        Reply(out, size, "Semi-hosting enabled (Break on %s)", MonitorcmdsAddress(vector).text);
        return;
    }
    const bool classic = (TA_GetArchFlags() & kArchModesMask) != 0;
    s.vectorAddress = classic ? 8 : 0;
    s.enabled = 1;
    TA_UpdateSemihostBreakpoint();
    if (classic)
        Reply(out, size, "Semi-hosting enabled (SVC Addr = %s)", MonitorcmdsAddress(8).text);
    else
        Reply(out, size, "Semi-hosting enabled (Handle on breakpoint instruction hit)");
}

void SemihostingBreakOnError(GdbConnection*, const char* arg, char* out, uint32_t size) {
    SkipEquals(&arg);
    const uint32_t value = MON_ParseValue(&arg, out, size);
    if (out[0]) return;
    if (value <= 1) {
        g_SemihostSettings.breakOnError = value;
        Reply(out, size, value ? "Semihosting BreakOnError enabled" : "Semihosting BreakOnError disabled");
    } else {
        Reply(out, size, "Wrong parameter. Semihosting BreakOnError not changed.");
    }
}

void SemihostingIoClient(GdbConnection*, const char* arg, char* out, uint32_t size) {
    SkipEquals(&arg);
    const uint32_t value = MON_ParseValue(&arg, out, size);
    if (out[0]) return;
    static const char* const kTexts[] = {nullptr, "Semihosting I/O set to TELNET Client",
                                         "Semihosting I/O set to GDB Client",
                                         "Semihosting I/O set to TELNET and GDB Client"};
    if (value >= 1 && value <= 3) {
        g_SemihostSettings.ioClientMask = value;
        Reply(out, size, "%s", kTexts[value]);
    } else {
        Reply(out, size, "Wrong client mask. Semihosting I/O not changed.");
    }
}

void SemihostingArmSwi(GdbConnection*, const char* arg, char* out, uint32_t size) {
    const uint32_t value = MON_ParseValue(&arg, out, size);
    if (out[0]) return;
    if (value <= 0xFFFFFF) g_SemihostSettings.armSwi = value;
    Reply(out, size, "Semi-hosting ARM SWI number set to 0x%.2X", g_SemihostSettings.armSwi.load());
}

void SemihostingThumbSwi(GdbConnection*, const char* arg, char* out, uint32_t size) {
    const uint32_t value = MON_ParseValue(&arg, out, size);
    if (out[0]) return;
    if (value <= 0xFF) g_SemihostSettings.thumbSwi = value;
    Reply(out, size, "Semi-hosting Thumb SWI number set to 0x%.2X", g_SemihostSettings.thumbSwi.load());
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& a : arguments) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

void SetArgs(GdbConnection*, const char* arg, char* out, uint32_t size) {
    UTIL_SkipBlanks(&arg);
    std::vector<std::string> arguments;
    if (*arg) {
        std::string current;
        for (const char* p = arg;; ++p) {
            if (*p == '\0') {
                if (!current.empty() || p[-1] != ' ') arguments.push_back(current);
                break;
            }
            if (*p == ' ') {
                arguments.push_back(current);
                current.clear();
                if (p[1] == '\0') break;  // a space at the very end adds no argument
            } else {
                current += *p;
            }
        }
    }
    std::string joined = JoinArguments(arguments);
    {
        std::lock_guard<std::mutex> lock(g_TargetArgumentsMutex);
        g_ServerSettings.targetArguments = std::move(arguments);
    }
    Reply(out, size, "Semihosting arguments: %s", joined.c_str());
}

void GetArgs(GdbConnection*, const char*, char* out, uint32_t size) {
    std::string joined;
    bool none;
    {
        std::lock_guard<std::mutex> lock(g_TargetArgumentsMutex);
        none = g_ServerSettings.targetArguments.empty();
        joined = JoinArguments(g_ServerSettings.targetArguments);
    }
    if (none)
        Reply(out, size, "No arguments.");
    else
        Reply(out, size, "Arguments: %s", joined.c_str());
}

const char kMemHelp16[] =
    "Reads or writes a halfword from/to a given address. If <Value> is specified,\r\nthis command writes the value to "
    "the given address. Otherwise this command\r\nreads from the given address.";
const char kMemHelp32[] =
    "Reads or writes a word from/to a given address. If <Value> is specified,\r\nthis command writes the value to the "
    "given address. Otherwise this command\r\nreads from the given address.";
const char kMemHelp8[] =
    "Reads or writes a byte from/to a given address. If <Value> is specified,\r\nthis command writes the value to the "
    "given address. Otherwise this command\r\nreads from the given address.";

/// A number of more than 32 bits is refused: wrapped, it would be some other number.
uint32_t TooLarge(char* out, uint32_t size) {
    TooWide(out, size, 32);
    return 0;
}

}  // namespace

uint32_t MON_ParseValue(const char** cursor, char* out, uint32_t size) {
    const char* p = *cursor;
    while (MonitorcmdsIsBlank(*p)) ++p;
    uint32_t value = 0;
    if (p[0] == '0' && p[1] == 'x') {
        p += 2;
        if (UTIL_HexCharToVal(*p) < 0) {
            Reply(out, size, "Expected a hexadecimal digit (0-9, A-F) after hex specified \"0x\"");
            return 0;
        }
        while (true) {
            int d = -1;
            if (*p >= '0' && *p <= '9') d = *p - '0';
            else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
            if (d < 0) break;
            if (value > 0x0FFFFFFFu) return TooLarge(out, size);
            value = (value << 4) | static_cast<uint32_t>(d);
            ++p;
        }
    } else {
        if (*p < '0' || *p > '9') {
            Reply(out, size, "Expected an decimal digit (0-9)");
            return 0;
        }
        while (*p >= '0' && *p <= '9') {
            const uint32_t d = static_cast<uint32_t>(*p++ - '0');
            if (value > (0xFFFFFFFFu - d) / 10) return TooLarge(out, size);
            value = value * 10 + d;
        }
    }
    *cursor = p;
    return value;
}

const MonitorCommand kMonitorCommands[kMonitorCommandCount] = {
    {ClrBp, 0, {"clrbp", "ci"}, "[<BPHandle>]",
     "Removes an instruction breakpoint, where <BPHandle> is the handle of the\r\nbreakpoint to be removed. If no handle "
     "is specified this command removes\r\nall pending breakpoints."},
    {GetArgs, 0, {"getargs"}, nullptr, "Get arguments for the application as one command line string."},
    {Go, 0, {"go"}, nullptr, "Starts the target CPU."},
    {HaltCmd, 0, {"halt"}, nullptr, "Halts the target CPU."},
    {IsHalted, 0, {"IsHalted"}, nullptr, nullptr},
    {FakeHalt, 1, {"fake-halt"}, nullptr, nullptr},
    {LoadBin, 0, {"loadbin"}, "<Filename> [<Address>]",
     "Loads a binary file into target memory. If <Address> is not specified,\r\nthe data will be loaded to address 0x0."},
    {MemU16, 0, {"MemU16", "WriteU16"}, "<Address> [= <Value>]", kMemHelp16},
    {MemU32, 0, {"MemU32", "WriteU32", "mww", "long"}, "<Address> [= <Value>]", kMemHelp32},
    {MemU8, 0, {"MemU8", "WriteU8"}, "<Address> [= <Value>]", kMemHelp8},
    {Reg, 0, {"reg"}, "<RegIndex> [= <Value>]",
     "Reads or writes from/to a given register. If <Value> is specified, this\r\ncommand writes the value into the given "
     "register. Otherwise this command\r\nreads the given register."},
    {Regs, 0, {"regs"}, nullptr, "Reads and displays all registers."},
    {ResetCmd, 0, {"reset"}, nullptr, "Resets and halts the target CPU."},
    {SemihostingArmSwi, 0, {"semihosting ARMSWI"}, "<Value>", "Sets the SWI number used for semi-hosting in ARM mode."},
    {SemihostingDisable, 0, {"semihosting disable"}, nullptr, "Disable semi-hosting handling by GDB Server."},
    {SemihostingEnable, 0, {"semihosting enable"}, "[<VectorAddr>|soft]",
     "Enables semi-hosting. If no parameter is given, the default handling is used.\r\nOn Cortex-M semihosting is "
     "triggered via BKPT instruction.\r\nOn non-Cortex-M semihosting is done via SVC instruction and a breakpoint on "
     "the\r\nexception entry.\r\nIf an address is given, it is used as breakpoint in the SVC handler.\r\nIf 'soft' is "
     "given as parameter, GDB Server will not set a breakpoint, r\nbut handle semihosting on a software breakpoint in "
     "the SVC handler."},
    {SemihostingIoClient, 0, {"semihosting IOClient"}, "<ClientMask>",
     "Selects where to print output and get input from.\r\n<ClientMask> is 1 for TELNET Client (Standard port 2333) "
     "(Default)\r\n                2 for GDB Client\r\n             or 3 for both (Input via GDB Client)\r\n"},
    {SemihostingBreakOnError, 0, {"semihosting BreakOnError"}, "<Value>",
     "Enables or disables halting the target if an error on a semihosting command \r\noccurs. BreakOnError 0 is the "
     "default behavior."},
    {SemihostingThumbSwi, 0, {"semihosting ThumbSWI"}, "<Value>",
     "Sets the SWI number used for semi-hosting in thumb mode."},
    {SetArgs, 0, {"setargs"}, "<ArgumentString>",
     "Set arguments for the application, where all arguments are in one <ArgumentString> separated by blanks."},
    {SetBp, 0, {"setbp", "bi"}, "<Address> [<Mask>]",
     "Sets an instruction breakpoint at the given address, where <Mask> is the\r\naddress mask to be used. If no mask "
     "is specified a default mask of 0x03\r\nis used (matches for breakpoints on ARM instructions).\r\nFor "
     "breakpoints on THUMB instructions a mask of 0x01 should be specified.\r\nThe handle of the new breakpoint is "
     "returned on success."},
    {SleepCmd, 0, {"sleep"}, "<Delay>",
     "Sleeps for a given time, where <Delay> is the time period in milliseconds\r\nto delay."},
    {StepCmd, 0, {"step", "si"}, "[<NumSteps>]",
     "Performs one or more single instruction steps, where <NumSteps> is the\r\nnumber of instruction steps to perform. "
     "If <NumSteps> is not specified\r\nonly one instruction step will be performed."},
    {WaitHalt, 0, {"waithalt", "wh"}, "<Timeout>",
     "Waits for the target to halt code execution, where <Timeout> is the maximum\r\ntime period in milliseconds to "
     "wait."},
    {WriteCsr, 0, {"WriteCSR"}, "<RegIndex>,<RegVal>",
     "Writes the RISC-V CSR register. Command returns \"O.K.\" or \"ERROR:<SomeString>\""},
    {ReadCsr, 0, {"ReadCSR"}, "<RegIndex>",
     "Reads the RISC-V CSR register. Command returns \"O.K.:<ValueHex>\" or \"ERROR:<SomeString>\""},
};
