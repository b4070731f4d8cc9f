// Target memory and register access.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core_regs.h"
#include "device.h"
#include "device_events.h"
#include "device_program.h"
#include "hostif.h"

namespace {

// The download error code of a failed program write (the reason "error during
// program/erase phase").
constexpr int kDownloadErrorProgram = -3;

constexpr U32 kFlagBeforeStartup = 1u << 0;
constexpr U32 kFlagItemRetry = 1u << 2;
constexpr U32 kFlagHaltForAccess = 1u << 3;
constexpr U32 kFlagDownloadBracket = 1u << 4;
constexpr U32 kFlagForceArray = 1u << 5;

void Reverse(U8* p, U32 n) { std::reverse(p, p + n); }

// Transfers item by item (items of the access width, 1 byte when none is
// given; the last one shortened): the bytes moved, -1 when the first failed.
template <typename Transfer>
int ItemWise(U32 nBytes, I8 aw, Transfer transfer) {
    const U32 item = aw > 0 ? U32(aw) : 1;
    U32 total = 0;
    for (U32 off = 0; off < nBytes; off += item) {
        const int r = transfer(off, std::min(item, nBytes - off));
        if (r < 0) return total ? int(total) : -1;
        total += U32(r);
    }
    return int(total);
}

// Transfers chunk by chunk, a short chunk again item by item when the flags
// ask for it (without a chunk size only the item-wise transfer runs); reports
// progress for large transfers. The bytes moved.
template <typename Simple, typename Items>
int ChunkWise(U32 nBytes, U32 chunk, U32 flags, Simple simple, Items items) {
    U32 total = 0;
    const bool progress = nBytes > 4000;
    if (progress) DeviceToGuiApi::NotifyStartProgress(0, int(nBytes));
    if (chunk) {
        for (U32 off = 0; off < nBytes; off += chunk) {
            const U32 n = std::min(chunk, nBytes - off);
            int r = simple(off, n);
            if (r >= 0 && U32(r) < n && (flags & kFlagItemRetry)) r = items(off, n);
            if (r > 0) total += U32(r);
            if (progress) DeviceToGuiApi::NotifySetProgressValue(int(off + n));
        }
    } else if (flags & kFlagItemRetry) {
        const int r = items(0, nBytes);
        if (r > 0) total = U32(r);
    }
    if (progress) DeviceToGuiApi::NotifyEndProgress();
    return int(total);
}

template <typename T>
using UnitOp32 = int (*HostInterfaceApi::*)(uint32_t, uint32_t, T*, uint8_t*);
template <typename T>
using UnitOp64 = int (*HostInterfaceApi::*)(uint64_t, uint32_t, T*, uint8_t*);
template <typename T>
using ZonedOp32 = int (*HostInterfaceApi::*)(uint32_t, uint32_t, T*, uint8_t*, const char*);
template <typename T>
using ZonedOp64 = int (*HostInterfaceApi::*)(uint64_t, uint32_t, T*, uint8_t*, const char*);

// One aligned unit of sizeof(T) bytes through the fitting table operation:
// the bytes read (sizeof(T) or 0). Zoned reads count any item as success.
template <typename T>
U32 UnitRead(bool wide, U64 addr, const char* zone, U8* data, U8* st, UnitOp32<T> p32, UnitOp64<T> p64,
             ZonedOp32<T> z32, ZonedOp64<T> z64) {
    T v = 0;
    int r;
    {
        std::lock_guard<std::mutex> guard(HostInterfaceLock());
        const HostInterfaceApi* api = HOSTIF_GetCurrentApi();
        if (zone) r = wide ? (api->*z64)(addr, 1, &v, st, zone) : (api->*z32)(uint32_t(addr), 1, &v, st, zone);
        else r = wide ? (api->*p64)(addr, 1, &v, st) : (api->*p32)(uint32_t(addr), 1, &v, st);
    }
    std::memcpy(data, &v, sizeof v);
    return (zone ? r >= 1 : r == 1) ? U32(sizeof v) : 0;
}

}  // namespace

int CDevice::AddrSize() const { return int(CORE_GetInfo().addrSize); }

int CDevice::ValidateMemoryAccessParams(bool isRead, U64 addr, U32 nBytes, I8 aw, U32 flags, U8* data, U8* status) {
    (void)aw;
    char why[224] = {};
    const int as = AddrSize();
    if (!connected.load()) std::snprintf(why, sizeof why, "not connected to target");
    else if (!data) std::snprintf(why, sizeof why, "invalid data buffer");
    else if (isRead && !status) std::snprintf(why, sizeof why, "invalid status buffer");
    else if (nBytes == 0) std::snprintf(why, sizeof why, "byte count is 0");
    if (!why[0]) {
        bool inRange;
        const U64 a = addr;
        if (as == 1 || as == 2 || as == 4) {
            // An address beyond the core's width is refused whole: cut, it would
            // name other memory (0x180000000 is not 0x80000000).
            const int bits = as * 8;
            inRange = (addr >> bits) == 0 && addr + nBytes <= (1ull << bits);
        } else {
            inRange = addr + nBytes >= addr || addr + nBytes == 0;
        }
        if (addr == kNone64) inRange = false;
        if (!inRange) {
            char hex[40];
            if (as > 0) std::snprintf(hex, sizeof hex, "%0*" PRIX64, as * 2, a);
            else std::snprintf(hex, sizeof hex, "%" PRIX64, a);
            std::snprintf(why, sizeof why, "attempting to access %u bytes at invalid address %s", nBytes, hex);
        } else if (!IsTargetHaltedForAccess(flags)) {
            std::snprintf(why, sizeof why, "cannot access memory %" PRIX64 ", %X before startup completion or while target is running",
                          addr, nBytes);
        }
    }
    if (!why[0]) return 0;
    char msg[256];
    std::snprintf(msg, sizeof msg, "%s%s", isRead ? "ReadMem: " : "WriteMem: ", why);
    LogWarnMsg(msg);
    return -1;
}

void CDevice::HaltBeforeMemoryIO() {
    if (connected.load()) HOSTIF_CALL(HOLVEX_Halt);
}

void CDevice::ResumeAfterMemoryIO() {
    if (connected.load()) {
        CORE_NoteCodeChanged();  // running, the target may change its code
        HOSTIF_GoEx(0xFFFFFFFFu, 1);
    }
}

int CDevice::ReadMemSimple(U64 addr, U32 nBytes, I8 aw, U32 flags, const char* zone, U8* data, U8* status) {
    if (!data || !status) return 0;
    if (ValidateMemoryAccessParams(true, addr, nBytes, aw, flags, data, status) != 0) return -1;
    std::memset(data, 0, nBytes);
    const bool wide = AddrSize() > 4;
    const uint32_t a32 = uint32_t(addr);
    const bool aligned = addr % nBytes == 0;
    const bool unit = !(flags & kFlagForceArray);
    U32 b = 0;
    U8 st[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    bool unitRead = false;
    if (nBytes == 1 && unit) {
        const int r = zone ? (wide ? HOSTIF_CALL(HOLVEX_ReadMemZonedEx_64, addr, 1, data, 0, zone)
                                   : HOSTIF_CALL(HOLVEX_ReadMemZonedEx, a32, 1, data, 0, zone))
                           : (wide ? HOSTIF_CALL(HOLVEX_ReadMemU8_64, addr, 1, data, st)
                                   : HOSTIF_CALL(HOLVEX_ReadMemU8, a32, 1, data, st));
        b = r == 1 ? 1 : 0;
    } else if ((nBytes == 2 || nBytes == 4 || (nBytes == 8 && !zone)) && aligned && unit) {
        b = nBytes == 2   ? UnitRead<uint16_t>(wide, addr, zone, data, st, &HostInterfaceApi::HOLVEX_ReadMemU16,
                                               &HostInterfaceApi::HOLVEX_ReadMemU16_64,
                                               &HostInterfaceApi::HOLVEX_ReadMemZonedU16,
                                               &HostInterfaceApi::HOLVEX_ReadMemZonedU16_64)
            : nBytes == 4 ? UnitRead<uint32_t>(wide, addr, zone, data, st, &HostInterfaceApi::HOLVEX_ReadMemU32,
                                               &HostInterfaceApi::HOLVEX_ReadMemU32_64,
                                               &HostInterfaceApi::HOLVEX_ReadMemZonedU32,
                                               &HostInterfaceApi::HOLVEX_ReadMemZonedU32_64)
                          : UnitRead<uint64_t>(wide, addr, nullptr, data, st, &HostInterfaceApi::HOLVEX_ReadMemU64,
                                               &HostInterfaceApi::HOLVEX_ReadMemU64_64, nullptr, nullptr);
        unitRead = true;
    } else {
        const int r = zone ? (wide ? HOSTIF_CALL(HOLVEX_ReadMemZonedEx_64, addr, nBytes, data, uint32_t(aw), zone)
                                   : HOSTIF_CALL(HOLVEX_ReadMemZonedEx, a32, nBytes, data, uint32_t(aw), zone))
                           : (wide ? HOSTIF_CALL(HOLVEX_ReadMemEx_64, addr, nBytes, data, uint32_t(aw))
                                   : HOSTIF_CALL(HOLVEX_ReadMemEx, a32, nBytes, data, uint32_t(aw)));
        b = r < 0 ? 0 : std::min<U32>(U32(r), nBytes);
    }
    for (U32 i = 0; i < nBytes; ++i) status[i] = i < b ? 0 : 1;
    if (unitRead && m_dataEndian.load() == 1) {
        Reverse(data, nBytes);
        Reverse(status, nBytes);
    }
    return int(b);
}

int CDevice::ReadMemItemWise(U64 addr, U32 nBytes, I8 aw, U32 flags, const char* zone, U8* data, U8* status) {
    if (!data || !status) return 0;
    return ItemWise(nBytes, aw, [&](U32 off, U32 n) {
        return ReadMemSimple(addr + off, n, aw, flags, zone, data + off, status + off);
    });
}

// A read that failed as a whole is unmapped memory far more often than a
// boundary inside it, and every failed request costs the server a warning: the
// range is split only where something can be read. Chunks are read when the
// first or the last one reads; a chunk (or, without chunks, the range) is read
// item by item only when it read in part, when a neighbouring chunk read, or
// (without chunks) when its first or last item reads. An unmapped range thus
// costs a few failed requests, not one per chunk or per byte.
int CDevice::ReadMemChunkWise(U64 addr, U32 nBytes, U32 chunk, I8 aw, U32 flags, const char* zone, U8* data, U8* status) {
    if (!data || !status || nBytes == 0) return 0;
    const bool itemRetry = (flags & kFlagItemRetry) != 0;
    auto simple = [&](U32 off, U32 n) {
        const int r = ReadMemSimple(addr + off, n, aw, flags, zone, data + off, status + off);
        return r < 0 ? 0 : r;
    };
    auto items = [&](U32 off, U32 n) {
        const int r = ReadMemItemWise(addr + off, n, aw, flags, zone, data + off, status + off);
        return r < 0 ? 0 : r;
    };
    if (!chunk) {
        if (!itemRetry) return 0;
        const U32 item = std::min<U32>(aw > 0 ? U32(aw) : 1, nBytes);
        const U32 lastItem = (nBytes - 1) / item * item;
        if (simple(0, item) == 0 && (lastItem == 0 || simple(lastItem, nBytes - lastItem) == 0)) return 0;
        return items(0, nBytes);
    }
    const U32 count = (nBytes + chunk - 1) / chunk;
    auto length = [&](U32 i) { return std::min(chunk, nBytes - i * chunk); };
    std::vector<int> got(count, -1);  // -1: not read yet
    if (count > 2) {
        got[0] = simple(0, length(0));
        got[count - 1] = simple((count - 1) * chunk, length(count - 1));
        if (got[0] == 0 && got[count - 1] == 0) return 0;
    }
    const bool progress = nBytes > 4000;
    if (progress) DeviceToGuiApi::NotifyStartProgress(0, int(nBytes));
    for (U32 i = 0; i < count; ++i) {
        if (got[i] < 0) got[i] = simple(i * chunk, length(i));
        if (progress) DeviceToGuiApi::NotifySetProgressValue(int(i * chunk + length(i)));
    }
    U32 total = 0;
    for (U32 i = 0; i < count; ++i) {
        const U32 n = length(i);
        const bool neighbourRead = (i > 0 && got[i - 1] > 0) || (i + 1 < count && got[i + 1] > 0);
        if (itemRetry && U32(got[i]) < n && (got[i] > 0 || neighbourRead)) got[i] = items(i * chunk, n);
        total += U32(got[i]);
    }
    if (progress) DeviceToGuiApi::NotifyEndProgress();
    return int(total);
}

namespace {

// Without background memory access a running target is halted for the access.
bool NeedsHaltForAccess() {
    const CDevice* device = CDevice::Instance();
    return !(device && device->IsBMASupported());
}

}  // namespace

uint32_t GetDefaultMemAccessFlags() { return NeedsHaltForAccess() ? 27 : 19; }

uint32_t GetMemAccessFlagsAt(uint64_t addr) {
    return (DEVICE_IsInAnalysedCode(addr) ? 19u : 3u) | (NeedsHaltForAccess() ? 8u : 0u);
}

uint32_t GetChunkMemAccessFlags(bool itemWise) { return 16u | (itemWise ? 4u : 0u) | (NeedsHaltForAccess() ? 8u : 0u); }

uint32_t GetMemAccessFlagsIn(uint64_t addr) {
    return (DEVICE_IsInAnalysedCode(addr) ? 16u : 0u) | (NeedsHaltForAccess() ? 8u : 0u);
}

int CDevice::ReadMemSync(U64 addr, const char* zone, U32 nBytes, U32 chunk, I8 aw, U32 flags, U8* data, U8* status) {
    if (!data || nBytes == 0) return -1;
    if (status) return ReadMem(addr, nBytes, chunk, aw, flags, zone, data, status);
    // The status bytes nobody reads: a shared buffer for small reads.
    static std::mutex sharedLock;
    static U8 shared[5000];
    if (nBytes <= sizeof shared) {
        std::lock_guard<std::mutex> guard(sharedLock);
        return ReadMem(addr, nBytes, chunk, aw, flags, zone, data, shared);
    }
    std::vector<U8> scratch(nBytes);
    return ReadMem(addr, nBytes, chunk, aw, flags, zone, data, scratch.data());
}

std::shared_lock<std::shared_mutex> CDevice::HoldOffResume() {
    // The worker resumes the target itself: it never races its own accesses.
    if (IsWorkerThread()) return {};
    return std::shared_lock<std::shared_mutex>(m_resumeGate);
}

int CDevice::ReadMem(U64 addr, U32 nBytes, U32 chunk, I8 aw, U32 flags, const char* zone, U8* data, U8* status) {
    const auto noResume = HoldOffResume();
    const bool haltForAccess = (flags & kFlagHaltForAccess) && !IsTargetHalted();
    if (haltForAccess) HaltBeforeMemoryIO();
    int r = ReadMemSimple(addr, nBytes, aw, flags, zone, data, status);
    if (r >= 0 && U32(r) < nBytes && (chunk || (flags & kFlagItemRetry)))
        r = ReadMemChunkWise(addr, nBytes, chunk, aw, flags, zone, data, status);
    if (haltForAccess) ResumeAfterMemoryIO();
    return r < 0 ? 0 : r;
}

int CDevice::WriteMemSimple(U64 addr, U32 nBytes, I8 aw, U32 flags, const char* zone, U8* data) {
    if (!data) return 0;
    U8 dummy = 0;
    if (ValidateMemoryAccessParams(false, addr, nBytes, aw, flags, data, &dummy) != 0) return -1;
    const bool wide = AddrSize() > 4;
    const uint32_t a32 = uint32_t(addr);
    const bool aligned = addr % nBytes == 0;
    const bool unit = !(flags & kFlagForceArray);
    const bool big = m_dataEndian.load() == 1;
    if (unit && aligned && (nBytes == 2 || nBytes == 4 || nBytes == 8) && big) Reverse(data, nBytes);
    int r;
    if (nBytes == 1 && unit && !zone) {
        r = (wide ? HOSTIF_CALL(HOLVEX_WriteU8_64, addr, data[0]) : HOSTIF_CALL(HOLVEX_WriteU8, a32, data[0])) == 0 ? 1 : 0;
    } else if (nBytes == 2 && aligned && unit) {
        uint16_t v;
        std::memcpy(&v, data, 2);
        r = zone ? (wide ? HOSTIF_CALL(HOLVEX_WriteZonedU16_64, addr, v, zone) : HOSTIF_CALL(HOLVEX_WriteZonedU16, a32, v, zone))
                 : (wide ? HOSTIF_CALL(HOLVEX_WriteU16_64, addr, v) : HOSTIF_CALL(HOLVEX_WriteU16, a32, v));
        r = r == 0 ? 2 : 0;
    } else if (nBytes == 4 && aligned && unit) {
        uint32_t v;
        std::memcpy(&v, data, 4);
        r = zone ? (wide ? HOSTIF_CALL(HOLVEX_WriteZonedU32_64, addr, v, zone) : HOSTIF_CALL(HOLVEX_WriteZonedU32, a32, v, zone))
                 : (wide ? HOSTIF_CALL(HOLVEX_WriteU32_64, addr, v) : HOSTIF_CALL(HOLVEX_WriteU32, a32, v));
        r = r == 0 ? 4 : 0;
    } else if (nBytes == 8 && aligned && unit && !zone) {
        uint64_t v;
        std::memcpy(&v, data, 8);
        r = (wide ? HOSTIF_CALL(HOLVEX_WriteU64_64, addr, v) : HOSTIF_CALL(HOLVEX_WriteU64, a32, v)) == 0 ? 8 : 0;
    } else {
        r = zone ? (wide ? HOSTIF_CALL(HOLVEX_WriteMemZonedEx_64, addr, nBytes, data, uint32_t(aw), zone)
                         : HOSTIF_CALL(HOLVEX_WriteMemZonedEx, a32, nBytes, data, uint32_t(aw), zone))
                 : (wide ? HOSTIF_CALL(HOLVEX_WriteMemEx_64, addr, nBytes, data, uint32_t(aw))
                         : HOSTIF_CALL(HOLVEX_WriteMemEx, a32, nBytes, data, uint32_t(aw)));
        if (r < 0) r = 0;
    }
    if (r > 0) DEVICE_NoteTargetMemoryWritten(addr, U32(r));  // the bytes may be code the analysis decoded
    return r;
}

int CDevice::WriteMemItemWise(U64 addr, U32 nBytes, I8 aw, U32 flags, const char* zone, U8* data) {
    if (!data) return 0;
    return ItemWise(nBytes, aw, [&](U32 off, U32 n) { return WriteMemSimple(addr + off, n, aw, flags, zone, data + off); });
}

int CDevice::WriteMemChunkWise(U64 addr, U32 nBytes, U32 chunk, I8 aw, U32 flags, const char* zone, U8* data) {
    if (!data) return 0;
    return ChunkWise(
        nBytes, chunk, flags, [&](U32 off, U32 n) { return WriteMemSimple(addr + off, n, aw, flags, zone, data + off); },
        [&](U32 off, U32 n) { return WriteMemItemWise(addr + off, n, aw, flags, zone, data + off); });
}

int CDevice::WriteMem(U64 addr, U32 nBytes, U32 chunk, I8 aw, U32 flags, const char* zone, U8* data) {
    const auto noResume = HoldOffResume();
    const bool haltForAccess = (flags & kFlagHaltForAccess) && !IsTargetHalted();
    if (haltForAccess) HaltBeforeMemoryIO();
    const bool bracket = flags & kFlagDownloadBracket;
    if (bracket) BeginDownload();
    int r = WriteMemSimple(addr, nBytes, aw, flags, zone, data);
    if (r >= 0 && U32(r) < nBytes && (chunk || (flags & kFlagItemRetry)))
        r = WriteMemChunkWise(addr, nBytes, chunk, aw, flags, zone, data);
    if (r != int(nBytes) && m_downloadDepth > 0 && m_downloadFailedAddr == kNone64) {
        m_downloadFailedAddr = addr;
        m_downloadFailedSize = nBytes;
    }
    if (bracket && EndDownload(false) < 0) r = -1;
    if (haltForAccess) ResumeAfterMemoryIO();
    // A short write is a failure: the job reports it as failed.
    return r == int(nBytes) ? r : -1;
}

int CDevice::WriteMemMultiple(U32 cnt, U64* ranges, U32 numBytes, U8* data, U32 chunk, I8 aw, U32 flags,
                              const char* zone) {
    if (!ranges || !data) return -1;
    U32 off = 0;
    int total = 0;
    for (U32 i = 0; i < cnt; ++i) {
        const U64 addr = ranges[2 * i], size = ranges[2 * i + 1];
        if (size > numBytes - off) break;
        const int r = WriteMem(addr, U32(size), chunk, aw, flags, zone, data + off);
        if (r < 0) return -1;
        total += r;
        off += U32(size);
    }
    return total;
}

int CDevice::EraseChip() {
    if (!connected.load()) return -1;
    const int r = HOSTIF_CALL(HOLVEX_EraseChip) == 0 ? 0 : -1;
    CORE_NoteCodeChanged();
    return r;
}

int CDevice::BeginDownload() {
    if (!connected.load()) {
        LogDebugMsg("BeginDL: not connected");
        return -1;
    }
    ClearBreakpointsBeforeFlashDL();
    if (m_downloadDepth++ == 0) m_downloadFailedAddr = kNone64;
    const int r = HOSTIF_CALL(HOLVEX_BeginDownload, 0u);
    return r < 0 ? -1 : 0;
}

int CDevice::EndDownload(bool doHalt) {
    if (!connected.load()) {
        LogDebugMsg("EndDL: not connected");
        m_downloadDepth = 0;
        return -1;
    }
    bool haltedHere = false;
    if (doHalt && !IsTargetHalted()) {
        HOSTIF_CALL(HOLVEX_Halt);
        haltedHere = true;
    }
    DeviceToGuiApi::NotifySetProgressMsg("Downloading...");
    DeviceToGuiApi::NotifyStartProgress(0, 0);
    int r = HOSTIF_CALL(HOLVEX_EndDownload);
    CORE_NoteCodeChanged();
    // A write the target refused (no memory there) fails the download, whatever
    // the host interface's end says: the program is not what the target holds.
    if (m_downloadDepth > 0) --m_downloadDepth;
    const bool writeFailed = m_downloadDepth == 0 && m_downloadFailedAddr != kNone64;
    if (writeFailed) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "Download: writing %u bytes at 0x%llX failed", m_downloadFailedSize,
                      static_cast<unsigned long long>(m_downloadFailedAddr));
        LogErrorMsg(msg);
        m_downloadFailedAddr = kNone64;
        r = kDownloadErrorProgram;
        m_lastDownloadError = r;
    }
    DeviceToGuiApi::NotifyEndProgress();
    RestoreBreakpointsAfterFlashDL();
    if (haltedHere && running.load()) {
        CORE_NoteCodeChanged();
        HOSTIF_GoEx(0xFFFFFFFFu, 1);
    }
    TestConnectionLost();
    if (r < 0 && !writeFailed) {
        m_lastDownloadError = r;
        char msg[128];
        std::snprintf(msg, sizeof msg, "HDebug_EndDownload: Debugger API call returned error code %d", r);
        LogWarnMsg(msg);
    } else if (!writeFailed) {
        m_lastDownloadError = 0;
    }
    return r;
}

int CDevice::ScheduleReadMem(U64 addr, U32 nBytes, U32 chunk, I8 aw, U32 flags, const char* zone, uint32_t prio) {
    if (nBytes == 0) return -1;
    DEVICE_JOB job{};
    job.Type = HT_READ_MEM;
    job.Arg0 = addr;
    job.Arg1 = nBytes;
    job.Arg2 = chunk;
    job.Arg3 = U64(uint8_t(aw));
    job.Arg4 = flags;
    if (AllocJobParam(&job, 0, nBytes) != 0 || AllocJobParam(&job, 1, nBytes) != 0) {
        FreeJobParams(&job);
        return -1;
    }
    std::memset(job.pDyn1, 1, nBytes);
    if (zone && *zone && AllocJobParam(&job, 2, U32(std::strlen(zone))) == 0)
        std::memcpy(job.pDyn2, zone, std::strlen(zone));
    return ScheduleJob(&job, prio);
}

int CDevice::WriteMemAsync(U64 addr, U32 nBytes, const U8* data, I8 aw, U32 flags, const char* zone) {
    if (!data || nBytes == 0) return -1;
    DEVICE_JOB job{};
    job.Type = HT_WRITE_MEM;
    job.Arg0 = addr;
    job.Arg1 = nBytes;
    job.Arg3 = U64(uint8_t(aw));
    job.Arg4 = flags;
    if (AllocJobParam(&job, 0, nBytes) != 0) return -1;
    std::memcpy(job.pDyn0, data, nBytes);
    if (zone && *zone && AllocJobParam(&job, 1, U32(std::strlen(zone))) == 0)
        std::memcpy(job.pDyn1, zone, std::strlen(zone));
    return ScheduleJob(&job, 3);
}

// ---- registers ---------------------------------------------------------------------

bool CDevice::HaltedForRegisterAccess(const char* notConnected, const char* notHalted) {
    if (!connected.load()) {
        LogDebugMsg(notConnected);
        return false;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg(notHalted);
        return false;
    }
    return true;
}

int CDevice::ReadRegs(U32 cnt, U32* indices, U64* values, U8* status) {
    if (!cnt || !indices || !values) return -1;
    if (!connected.load()) {
        LogDebugMsg("ReadRegs: not connected");
        return -1;
    }
    for (U32 i = 0; i < cnt; ++i)
        if (indices[i] == 0xFFFFFFFFu) {
            LogWarnMsg("ReadRegs: Invalid register index");
            return -1;
        }
    const int h = HOSTIF_CALL(HOLVEX_IsHalted);
    if (h < 0) {
        LogWarnMsg("ReadRegs: invalid halt status");
        return -1;
    }
    if (h != 1) {
        LogDebugMsg("ReadRegs: not halted");
        return -1;
    }
    std::vector<U8> localStatus(cnt, 255);
    U8* st = status ? status : localStatus.data();
    std::memset(st, 255, cnt);
    std::memset(values, 0, sizeof(U64) * cnt);
    if (CORE_ReadRegs(cnt, indices, values, st) != 0) {
        LogWarnMsg("ReadRegs: HOLVEX API call failed");
        return -1;
    }
    const CORE_INFO core = CORE_GetInfo();
    for (U32 i = 0; i < cnt; ++i) {
        if (st[i]) {
            st[i] = 1;
            values[i] = kNone64;
        } else if (int(indices[i]) == core.pcRegIndex && values[i] != kNone64 && core.instAlign > 1) {
            values[i] &= ~U64(core.instAlign - 1);
        }
    }
    return 0;
}

int CDevice::ReadRegSimple(U32 index, U64* value) {
    if (index == 0xFFFFFFFFu) {
        LogWarnMsg("Attemping to read invalid Holvex register index 0xFFFFFFFF");
        return -1;
    }
    U8 st = 1;
    return CORE_ReadRegs(1, &index, value, &st) == 0 && st == 0 ? 0 : -1;
}

int CDevice::ReadReg(U32 index, U64* value) {
    if (!value) return -1;
    *value = 0;
    // As memory reads: a read that found the target halted ends before a resume
    // (a semihosting request's resume follows its halt within a millisecond).
    const auto noResume = HoldOffResume();
    if (!HaltedForRegisterAccess("ReadReg: not connected", "ReadReg: not halted")) return -1;
    if (index == 0xFFFFFFFFu) {
        LogDebugMsg("ReadReg: invalid register index: -1");
        return -1;
    }
    U8 st = 1;
    U64 v = 0;
    if (CORE_ReadRegs(1, &index, &v, &st) != 0 || st != 0) {
        LogWarnMsg("ReadReg: HOLVEX API call failed");
        return -1;
    }
    const CORE_INFO core = CORE_GetInfo();
    if (int(index) == core.pcRegIndex && v != kNone64 && core.instAlign > 1) v &= ~U64(core.instAlign - 1);
    *value = v;
    return 0;
}

int CDevice::WriteRegs(U32 cnt, U32* indices, U64* values) {
    if (!HaltedForRegisterAccess("WriteRegs: Not connected", "WriteRegs: Not halted")) return -1;
    if (!cnt || !indices || !values) return -1;
    for (U32 i = 0; i < cnt; ++i)
        if (indices[i] == 0xFFFFFFFFu) {
            LogWarnMsg("WriteRegs: Invalid register index");
            return -1;
        }
    m_stepEndAtInlineCall = kNone64;
    if (CORE_WriteRegs(cnt, indices, values) != 0) {
        LogWarnMsg("WriteRegs: HOLVEX API call failed");
        return -1;
    }
    return 0;
}

int CDevice::ReadSysReg(const char* reg, U64* value) {
    if (!value) return -1;
    *value = 0;
    if (!reg) {
        LogWarnMsg("ReadSysReg: invalid register identifier");
        return -1;
    }
    if (!HaltedForRegisterAccess("ReadSysReg: not connected", "ReadSysReg: not halted")) return -1;
    uint64_t v = 0;
    if (CORE_ReadSysReg(reg, &v) == 0) {
        *value = v;
        return 0;
    }
    LogWarnMsg("ReadSysReg: HOLVEX API call failed");
    *value = kNone64;
    return -1;
}

int CDevice::WriteSysReg(const char* reg, U64 value) {
    if (!reg) return -1;
    if (!HaltedForRegisterAccess("WriteSysReg: not connected", "WriteSysReg: not halted")) return -1;
    if (CORE_WriteSysReg(reg, value) == 0) return 0;
    LogWarnMsg("WriteSysReg: HOLVEX API call failed");
    return -1;
}

int CDevice::ScheduleWriteRegs(U32 cnt, const U32* indices, const U64* values) {
    if (!cnt || !indices || !values) return -1;
    DEVICE_JOB job{};
    job.Type = HT_WRITE_REGS;
    job.Arg0 = cnt;
    if (AllocJobParam(&job, 0, cnt * 4) != 0 || AllocJobParam(&job, 1, cnt * 8) != 0) {
        FreeJobParams(&job);
        return -1;
    }
    std::memcpy(job.pDyn0, indices, cnt * 4);
    std::memcpy(job.pDyn1, values, cnt * 8);
    return ScheduleJob(&job, 3);
}

int CDevice::ScheduleReadRegs(U32 cnt, const U32* indices) {
    if (!cnt || !indices) return -1;
    DEVICE_JOB job{};
    job.Type = HT_READ_REGS;
    job.Arg0 = cnt;
    if (AllocJobParam(&job, 0, cnt * 4) != 0 || AllocJobParam(&job, 1, cnt * 8) != 0 ||
        AllocJobParam(&job, 2, cnt) != 0) {
        FreeJobParams(&job);
        return -1;
    }
    std::memcpy(job.pDyn0, indices, cnt * 4);
    std::memset(job.pDyn2, 1, cnt);
    return ScheduleJob(&job, 3);
}
