// Register packets g, G, p, P and memory packets m, M, x, X. Data travel in the
// target's byte order: bytes from the target-access layer are sent as they are
// and bytes from the client are stored as they are. Lengths a client sends are
// checked against the data actually in the packet and against the per-connection
// reply ceiling before any buffer is sized by them.

#include <cstdio>
#include <cstring>
#include <vector>

#include "console.h"
#include "gdb_server.h"
#include "server_settings.h"
#include "sys_util_format.h"
#include "sys_util_hex.h"
#include "sys_util_parse.h"
#include "target_access.h"

namespace {

/// Longest memory read of one packet: its reply, two hex digits a byte, within
/// the packet size the server announced.
constexpr uint32_t kMaxReadLength = kGdbAnnouncedPacketSize / 2;
/// Longest memory write the handlers take; the packet buffer bounds it anyway.
constexpr uint32_t kMaxWriteLength = kGdbPacketBufferSize;
/// Data up to this size are handled on the stack.
constexpr uint32_t kStackDataSize = 1024;

/// A data buffer of the exact size: on the stack up to kStackDataSize bytes.
class DataBuffer {
public:
    explicit DataBuffer(uint32_t length) {
        if (length > kStackDataSize) heap_.resize(length);
        data_ = length > kStackDataSize ? heap_.data() : stack_;
    }
    uint8_t* data() { return data_; }

private:
    uint8_t stack_[kStackDataSize];
    std::vector<uint8_t> heap_;
    uint8_t* data_;
};

struct Address {
    char text[24];
    explicit Address(uint64_t value) { UTIL_FormatHex64(text, sizeof text, value); }
};

uint64_t LoadTargetValue(const uint8_t* bytes, uint32_t size) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < size && i < 8; ++i) {
        const uint32_t index = (g_ServerSettings.bigEndian == 1) ? size - 1 - i : i;
        value |= static_cast<uint64_t>(bytes[index]) << (8 * i);
    }
    return value;
}

void HaltIfRunning() {
    const GdbServerStatus& st = g_GdbServerStatus;
    if (!st.fakeHalt.load() && st.runState.load() == kRunForClient && !TA_IsHalted()) TA_Halt();
}

/// Replies the bytes as lower-case hex digit pairs.
void SendHex(GdbConnection* conn, const uint8_t* bytes, uint32_t length) {
    char* out = GDBS_GetReplyBuffer(conn, 2 * length + 1);
    if (!out) {
        GDBS_SendError(conn, 1);
        return;
    }
    UTIL_BinToHexEx(out, bytes, length, 3);
    GDBS_SendFramed(conn, 2 * length);
}

/// Exactly 2n hex digits to n bytes.
bool DecodeHex(const char* text, size_t textLength, uint8_t* out, uint32_t n) {
    if (textLength != 2ull * n) return false;
    return UTIL_HexToBin(out, text, n, 0) == 0;
}

void LogRegister(const char* verb, const char* name, const uint8_t* bytes, uint32_t size, const char* from) {
    if (!CONSOLE_VerboseWanted()) return;  // a `g` reports every register: no text without a reader
    char prefix[128];
    if (from)
        std::snprintf(prefix, sizeof prefix, "%s register '%s' from %s", verb, name, from);
    else
        std::snprintf(prefix, sizeof prefix, "%s register '%s'", verb, name);
    if (size == 4) {
        CONSOLE_Verbose("%s = 0x%.8X", prefix, static_cast<unsigned>(LoadTargetValue(bytes, 4)));
    } else if (size == 8) {
        CONSOLE_Verbose("%s = 0x%.16llX", prefix, static_cast<unsigned long long>(LoadTargetValue(bytes, 8)));
    } else {
        CONSOLE_Verbose("%s (%d bytes)", prefix, static_cast<int>(size));
    }
}

bool LookUp(uint32_t number, TargetRegisterInfo* info) {
    if (TA_GetRegisterInfo(number, info) != 0) {
        CONSOLE_Error("Unsupported register (RegIndexGDB = %u)", number);
        return false;
    }
    return true;
}

bool ParseHexNumber32(const char* text, const char* end, uint32_t* value) {
    if (text == end) return false;
    uint64_t v = 0;
    for (const char* p = text; p < end; ++p) {
        const int digit = UTIL_HexCharToVal(*p);
        if (digit < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(digit);
        if (v > 0xFFFFFFFFull) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

// The 'g'/'G' register block: every listed register in list order. Calls
// `each(entry, bytes)` with each register's place in `block` (none without a block) and
// returns the block's size.
template <class Each>
uint32_t WalkRegisterBlock(const GdbRegisterListEntry* list, uint32_t count, uint8_t* block, Each each) {
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (block) each(list[i], block + offset);
        offset += list[i].size;
    }
    return offset;
}

void ReplyOkOrError(GdbConnection* conn, bool ok) {
    if (ok)
        GDBS_SendReply(conn, "OK");
    else
        GDBS_SendError(conn, 1);
}

// The 'g' and 'G' packets' block: the target's register list, the connection busy
// and the target halted, `data` sized for the block. False (and `emptyReply` sent)
// when the target lists no registers.
bool BeginRegisterBlock(GdbConnection* conn, const char* emptyReply, const GdbRegisterListEntry** list,
                        uint32_t* count, std::vector<uint8_t>* data) {
    *count = TA_GetRegisterList(list);
    if (*count == 0) {
        GDBS_SendReply(conn, emptyReply);
        return false;
    }
    GDBS_BeginBusy(conn);
    data->resize(WalkRegisterBlock(*list, *count, nullptr, [](const GdbRegisterListEntry&, uint8_t*) {}));
    HaltIfRunning();
    return true;
}

// The 'p' and 'P' packets' register: the connection busy, the target halted and
// the register looked up. False when the target does not know the register.
bool BeginOneRegister(GdbConnection* conn, uint32_t number, TargetRegisterInfo* info) {
    GDBS_BeginBusy(conn);
    HaltIfRunning();
    return LookUp(number, info);
}

}  // namespace

void GDBS_ReadRegisterPacket(GdbConnection* conn, const char* arg) {
    uint32_t number = 0;
    if (!ParseHexNumber32(arg, arg + std::strlen(arg), &number)) {
        GDBS_SendError(conn, 1);
        return;
    }
    TargetRegisterInfo info;
    uint8_t bytes[128] = {};
    bool ok = BeginOneRegister(conn, number, &info);
    if (ok && info.size > sizeof bytes) {
        CONSOLE_Error("Internal error: ReadReg '%s': insufficient buffer size", info.name);
        ok = false;
    }
    if (ok) {
        if (!g_GdbServerStatus.fakeHalt.load() && TA_ReadRegister(number, bytes, sizeof bytes) != 0) {
            CONSOLE_Warning("Failed to read register '%s'", info.name);
        }
        LogRegister("Reading", info.name, bytes, info.size, nullptr);
    }
    GDBS_EndBusy(conn);
    if (ok)
        SendHex(conn, bytes, info.size);
    else
        GDBS_SendError(conn, 1);
}

void GDBS_WriteRegisterPacket(GdbConnection* conn, const char* arg) {
    const char* equals = std::strchr(arg, '=');
    uint32_t number = 0;
    if (!equals || !ParseHexNumber32(arg, equals, &number)) {
        GDBS_SendError(conn, 1);
        return;
    }
    TargetRegisterInfo info;
    uint8_t bytes[128] = {};
    bool ok = BeginOneRegister(conn, number, &info) && info.size <= sizeof bytes;
    if (ok) ok = DecodeHex(equals + 1, std::strlen(equals + 1), bytes, info.size);
    if (ok) {
        LogRegister("Writing", info.name, bytes, info.size, nullptr);
        if (!g_GdbServerStatus.fakeHalt.load()) TA_WriteRegister(number, bytes, sizeof bytes);
    }
    GDBS_EndBusy(conn);
    ReplyOkOrError(conn, ok);
}

void GDBS_ReadRegistersPacket(GdbConnection* conn) {
    CONSOLE_Verbose("Reading common registers:");
    const GdbRegisterListEntry* list = nullptr;
    uint32_t count = 0;
    std::vector<uint8_t> data;
    if (!BeginRegisterBlock(conn, "", &list, &count, &data)) return;
    WalkRegisterBlock(list, count, data.data(), [](const GdbRegisterListEntry& r, uint8_t* bytes) {
        TA_ReadRegister(r.number, bytes, r.size);
        LogRegister("Reading", r.name, bytes, r.size, "hardware");
    });
    GDBS_EndBusy(conn);
    SendHex(conn, data.data(), uint32_t(data.size()));
}

namespace {

// The registers of the target description in number order, as a client lays out
// its whole register block (lldb sends `G` so).
std::vector<TargetRegisterInfo> DescribedRegisters(uint32_t* blockSize) {
    std::vector<TargetRegisterInfo> registers;
    *blockSize = 0;
    const uint32_t count = TA_GetDescribedRegisterCount();
    TargetRegisterInfo info;
    for (uint32_t n = 0; n < count && TA_GetRegisterInfo(n, &info) == 0; ++n) {
        registers.push_back(info);
        *blockSize += info.size;
    }
    return registers;
}

// A `G` block in the description's layout: each register the block changes is
// written, measured against the values before the first write. Unchanged ones are
// left alone, so that a register's other view (s0 and s1 inside d0) does not write
// the old value back over the new one.
bool WriteDescribedRegisters(const char* text, size_t textLength) {
    uint32_t blockSize = 0;
    const std::vector<TargetRegisterInfo> registers = DescribedRegisters(&blockSize);
    std::vector<uint8_t> block(blockSize);
    if (registers.empty() || !DecodeHex(text, textLength, block.data(), blockSize)) return false;
    std::vector<uint8_t> before(blockSize);
    uint32_t offset = 0;
    for (const TargetRegisterInfo& r : registers) {
        TA_ReadRegister(r.number, before.data() + offset, r.size);
        offset += r.size;
    }
    offset = 0;
    for (const TargetRegisterInfo& r : registers) {
        if (std::memcmp(before.data() + offset, block.data() + offset, r.size) != 0) {
            LogRegister("Writing", r.name, block.data() + offset, r.size, "hardware");
            TA_WriteRegister(r.number, block.data() + offset, r.size);
        }
        offset += r.size;
    }
    return true;
}

}  // namespace

void GDBS_WriteRegistersPacket(GdbConnection* conn, const char* arg) {
    CONSOLE_Verbose("Writing common registers: ");
    const GdbRegisterListEntry* list = nullptr;
    uint32_t count = 0;
    std::vector<uint8_t> data;
    if (!BeginRegisterBlock(conn, "E02", &list, &count, &data)) return;
    const size_t length = std::strlen(arg);
    bool ok = DecodeHex(arg, length, data.data(), uint32_t(data.size()));
    if (ok)
        WalkRegisterBlock(list, count, data.data(), [](const GdbRegisterListEntry& r, uint8_t* bytes) {
            LogRegister("Writing", r.name, bytes, r.size, "hardware");
            TA_WriteRegister(r.number, bytes, r.size);
        });
    else
        ok = WriteDescribedRegisters(arg, length);
    GDBS_EndBusy(conn);
    ReplyOkOrError(conn, ok);
}

void GDBS_ReadMemoryPacket(GdbConnection* conn, const char* arg) {
    const char* cursor = arg;
    uint64_t address = 0;
    uint32_t length = 0;
    if (UTIL_ParseAddrLen(&cursor, &address, &length) != 0 || *cursor != '\0') {
        CONSOLE_Error("Failed to decode 'read memory' packet!");
        GDBS_SendError(conn, 1);
        return;
    }
    if (length > kMaxReadLength) {
        CONSOLE_Error("Could not read %u bytes @ address %s: the reply exceeds the packet size (%u bytes)", length,
                      Address(address).text, kGdbAnnouncedPacketSize);
        GDBS_SendError(conn, 1);
        return;
    }
    // gdb reads a few bytes at a time, dozens of times a step: the texts of the
    // verbose messages are made only when someone reads them.
    const bool verbose = CONSOLE_VerboseWanted();
    if (verbose && length > 4) CONSOLE_Verbose("Reading %d bytes @ address %s", static_cast<int>(length), Address(address).text);
    DataBuffer data(length);
    if (length > 0 && TA_ReadMemory(address, data.data(), length) < length) {
        GDBS_SendError(conn, 1);
        return;
    }
    if (verbose && length <= 4) {
        char format[64];
        std::snprintf(format, sizeof format, "Read %%d bytes @ address %%s (Data = 0x%%.%dX)", 2 * static_cast<int>(length));
        CONSOLE_Verbose(format, static_cast<int>(length), Address(address).text,
                        static_cast<unsigned>(length ? LoadTargetValue(data.data(), length) : 0));
    }
    SendHex(conn, data.data(), length);
}

void GDBS_WriteMemoryPacket(GdbConnection* conn, const char* arg) {
    const char* cursor = arg;
    uint64_t address = 0;
    uint32_t length = 0;
    if (UTIL_ParseAddrLen(&cursor, &address, &length) != 0 || cursor == arg || cursor[-1] != ':') {
        CONSOLE_Error("Failed to decode 'write memory' packet!");
        GDBS_SendError(conn, 1);
        return;
    }
    if (length > kMaxWriteLength) {
        CONSOLE_Error("Could not write memory, failed to allocate a buffer!");
        GDBS_SendError(conn, 1);
        return;
    }
    DataBuffer data(length);
    if (!DecodeHex(cursor, std::strlen(cursor), data.data(), length)) {
        CONSOLE_Error("Failed to decode data of 'write memory' packet!");
        GDBS_SendError(conn, 1);
        return;
    }
    const bool ok = TA_Download(address, data.data(), length) == length;
    ok ? GDBS_SendReply(conn, "OK") : GDBS_SendError(conn, 1);
}

void GDBS_WriteBinaryPacket(GdbConnection* conn, const char* arg, uint32_t argLength) {
    const char* cursor = arg;
    uint64_t address = 0;
    uint32_t length = 0;
    if (UTIL_ParseAddrLen(&cursor, &address, &length) != 0 || cursor == arg || cursor[-1] != ':') {
        CONSOLE_Error("Failed to decode 'write binary' packet!");
        GDBS_SendError(conn, 1);
        return;
    }
    // The data are what the packet holds behind the ':'; a length that differs
    // from them is a malformed packet: never a read past its end, nor data dropped
    // without a word.
    const uint32_t available = argLength - static_cast<uint32_t>(cursor - arg);
    if (length != available) {
        CONSOLE_Error("Failed to decode 'write binary' packet: %u data bytes for a length of %u", available, length);
        GDBS_SendError(conn, 1);
        return;
    }
    if (address == 0xABABABABull && length == 1) {
        // The character a client delivers for a pending console read.
        TA_Lock();
        GDBS_FileIoReply(static_cast<int8_t>(cursor[0]), 0);
        TA_Unlock();
        GDBS_SendReply(conn, "OK");
        return;
    }
    GDBS_BeginBusy(conn);
    const bool ok = length == 0 || TA_Download(address, cursor, length) == length;
    GDBS_EndBusy(conn);
    ok ? GDBS_SendReply(conn, "OK") : GDBS_SendError(conn, 1);
}

void GDBS_ReadBinaryPacket(GdbConnection* conn, const char* arg) {
    const char* cursor = arg;
    uint64_t address = 0;
    uint64_t length = 0;
    if (UTIL_ParseHexInWidth(&cursor, 64, &address) != 0) {
        CONSOLE_Error("Protocol error: Error while parsing <Addr>");
        GDBS_SendError(conn, 1);
        return;
    }
    if (UTIL_ExpectChar(&cursor, ',') != 0 || UTIL_ParseHexInWidth(&cursor, 64, &length) != 0) {
        CONSOLE_Error("Protocol error: Error while parsing <Len>");
        GDBS_SendError(conn, 1);
        return;
    }
    // The reply is 'b' and the bytes, some of them escaped into two: even unescaped
    // they must fit in the announced packet size.
    if (length >= 0x100000000ull || length + 1 > kGdbAnnouncedPacketSize) {
        CONSOLE_Error("<Len> exceeds internal buffer size");
        GDBS_SendError(conn, 1);
        return;
    }
    DataBuffer data(static_cast<uint32_t>(length));
    const uint32_t read = length ? TA_ReadMemory(address, data.data(), static_cast<uint32_t>(length)) : 0;
    if (read == 0) {
        CONSOLE_Error("Failed to read memory");
        GDBS_SendError(conn, 1);
        return;
    }
    if (CONSOLE_VerboseWanted()) CONSOLE_Verbose("Read %u bytes @ %s", read, Address(address).text);
    char* out = GDBS_GetReplyBuffer(conn, 2 * read + 1);
    if (!out) {
        CONSOLE_Error("Failed to allocate memory for response packet");
        GDBS_SendError(conn, 1);
        return;
    }
    out[0] = 'b';
    const uint32_t n = UTIL_EscapeBin(out + 1, data.data(), read);
    if (n + 1 > kGdbAnnouncedPacketSize) {
        CONSOLE_Error("<Len> exceeds internal buffer size");
        GDBS_SendError(conn, 1);
        return;
    }
    GDBS_SendFramed(conn, n + 1);
}
