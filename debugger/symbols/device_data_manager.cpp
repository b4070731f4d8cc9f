/*
 * Keeps a cache of target memory, core registers and system registers between the debugger's
 * windows and the device, and answers reads from it where it can. A read that the cache cannot
 * answer becomes a scheduled job plus a queued request; when the job reports back, its bytes or
 * values enter the cache and the queued requests are tried again, which calls their listeners.
 * Each cached item has a state, and only valid and failed ones end a wait while connected. Cached
 * data belongs to one execution state of the target, so reads first compare the generation counter
 * and drop everything once it has moved. Writes mark the cached copy invalid and go to the target,
 * except offline, where memory writes change the cache itself.
 */
#include "device_data_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "app_log.h"
#include "core_layer.h"
#include "device.h"
#include "device_program.h"
#include "symbol.h"
#include "symbol_frame.h"

namespace {

constexpr uint32_t kFlagDirect = 2;  // go to the target, leave the caches alone
constexpr uint32_t kFlagHaltForAccess = 8;  // a running target is halted for the access
// Number of separate read jobs RequestMemRead schedules for one range before it gives up on
// picking out the missing runs and reads the whole range.
constexpr int kMaxFragments = 5;

// Forwards the data manager's target calls to the CDevice singleton and holds no state of its own.
// The Schedule functions fold the device's answer into 0 for accepted and -1 for refused;
// acceptance says nothing about the outcome, which arrives later through the listener callbacks.
class DeviceTarget : public DataManagerTarget {
public:
    bool IsConnected() override { return CDevice::GetInstance()->connected.load() != 0; }
    bool IsHalted() override { return CDevice::GetInstance()->IsTargetHalted(); }
    bool IsBigEndian() override { return false; }
    bool AccessesMemoryWhileRunning() override { return CDevice::GetInstance()->IsBMASupported(); }
    int ReadMem(uint64_t addr, uint32_t n, uint32_t flags, const char* zone, uint8_t* data, uint8_t* status) override {
        return CDevice::GetInstance()->ReadMem(addr, n, 0, 0, flags, zone, data, status);
    }
    int ReadValue(uint64_t addr, uint32_t n, uint32_t flags, uint8_t* data, uint8_t* status) override {
        return CDevice::GetInstance()->ReadMemSimple(addr, n, 0, flags, nullptr, data, status);
    }
    void HaltForAccess() override { CDevice::GetInstance()->HaltBeforeMemoryIO(); }
    void ResumeAfterAccess() override { CDevice::GetInstance()->ResumeAfterMemoryIO(); }
    int ScheduleReadMem(uint64_t addr, uint32_t n, uint32_t chunk, int accessWidth, uint32_t flags, const char* zone,
                        uint32_t prio) override {
        return CDevice::GetInstance()->ScheduleReadMem(addr, n, chunk, I8(accessWidth), flags, zone, prio) < 0 ? -1
                                                                                                               : 0;
    }
    // A negative index means that the DWARF register has no counterpart in the core; callers test
    // for it before they use the index.
    int MapDwarfRegister(uint32_t dwarfReg) override { return CORE_RegIndexOfDwarfReg(dwarfReg); }
    bool RegisterCacheEnabled() override { return CORE_IsRegisterCacheEnabled(); }
    uint64_t ExecStateGeneration() override { return CDevice::GetInstance()->ExecStateGeneration(); }
    int ScheduleWriteMem(uint64_t addr, uint32_t n, const uint8_t* data, int accessWidth, uint32_t flags,
                         const char* zone) override {
        return CDevice::GetInstance()->WriteMemAsync(addr, n, data, I8(accessWidth), flags, zone) < 0 ? -1 : 0;
    }
    int ReadReg(uint32_t index, uint64_t* value) override { return CDevice::GetInstance()->ReadReg(index, value); }
    int ReadSysReg(const char* name, uint64_t* value) override {
        return CDevice::GetInstance()->ReadSysReg(name, value);
    }
    // `ranges` holds pairs of start address and byte count, and `data` holds the bytes of all
    // ranges back to back in the same order. Two segments of 16 and 4 bytes give four entries, so
    // Arg0 is 2, the first parameter block takes 32 bytes and Arg1 is 20.
    int ScheduleWriteMemMultiple(const std::vector<uint64_t>& ranges, const QByteArray& data, uint32_t chunk,
                                 uint32_t flags, const char* zone) override {
        CDevice* dev = CDevice::GetInstance();
        DEVICE_JOB job{};
        job.Type = HT_WRITE_MEM_MULTIPLE;
        job.Arg0 = ranges.size() / 2;
        job.Arg1 = uint64_t(data.size());
        job.Arg2 = chunk;
        job.Arg4 = flags;
        if (dev->AllocJobParam(&job, 0, U32(ranges.size() * 8)) != 0) return -1;
        std::memcpy(job.pDyn0, ranges.data(), ranges.size() * 8);
        if (!data.isEmpty()) {
            if (dev->AllocJobParam(&job, 1, U32(data.size())) != 0) return -1;
            std::memcpy(job.pDyn1, data.constData(), size_t(data.size()));
        }
        if (zone && *zone && dev->AllocJobParam(&job, 2, U32(std::strlen(zone))) == 0)
            std::memcpy(job.pDyn2, zone, std::strlen(zone));
        return dev->ScheduleJob(&job, 3) < 0 ? -1 : 0;
    }
    int ScheduleReadRegs(uint32_t count, const uint32_t* indices) override {
        return CDevice::GetInstance()->ScheduleReadRegs(count, indices) < 0 ? -1 : 0;
    }
    // The name is copied into the job with its terminating zero, because the job runs after this
    // call has returned and cannot rely on the caller's string.
    int ScheduleReadSysReg(const char* name) override {
        if (!name || !*name) return -1;
        CDevice* dev = CDevice::GetInstance();
        const size_t n = std::strlen(name) + 1;
        DEVICE_JOB job{};
        job.Type = HT_READ_SYS_REG;
        if (dev->AllocJobParam(&job, 0, U32(n)) != 0) return -1;
        std::memcpy(job.pDyn0, name, n);
        return dev->ScheduleJob(&job, 3) < 0 ? -1 : 0;
    }
    int ScheduleWriteReg(uint32_t index, uint64_t value) override {
        return CDevice::GetInstance()->ScheduleWriteRegs(1, &index, &value) < 0 ? -1 : 0;
    }
};

// Turns an empty zone into the null pointer that the cache and the target take for no zone. The
// pointer leads into the array, so callers keep the QByteArray in a local variable for as long as
// they use it.
const char* ZoneOrNull(const QByteArray& zone) { return zone.isEmpty() ? nullptr : zone.constData(); }

// The widest value a symbol write takes: a binary128 long double in memory.
constexpr uint32_t kMaxSymBytes = 16;

// Only pieces whose address is already known count as memory here. A register-indirect piece does
// not: its address depends on a register that has yet to be read.
bool IsMemoryPiece(const ELF_LOC_PIECE& p) { return p.kind == ELF_LOC_ADDRESS || p.kind == ELF_LOC_MEMORY; }
bool DeviceDataManagerIsRegisterPiece(const ELF_LOC_PIECE& p) { return p.kind == ELF_LOC_REGISTER || p.kind == ELF_LOC_REG_OFFSET; }
// The register byte a register piece starts at (a member in a register's upper
// part); the register's value moves down by that many bytes.
uint32_t RegisterShift(const ELF_LOC_PIECE& p) {
    // The result is in bits: a member at byte 4 of a register gives 32. Offsets outside 1 to 7
    // give 0, which also keeps the later 64-bit shifts in range.
    return p.kind == ELF_LOC_REGISTER && p.nestedOffset > 0 && p.nestedOffset < 8 ? 8 * uint32_t(p.nestedOffset) : 0;
}
uint64_t PieceAddress(const ELF_LOC_PIECE& p) {
    return p.kind == ELF_LOC_MEMORY ? p.address + uint64_t(p.offset) : p.address;
}
// A piece of bits gives its bits of the value it reads at their place
// (ELF_SliceLocationBits); any other piece its value as it is.
uint64_t PlaceBits(const ELF_LOC_PIECE& p, uint64_t v) {
    if (!p.bitSize) return v;
    // A field of 64 bits needs its own case, since shifting a 64-bit one by 64 is undefined.
    const uint64_t mask = p.bitSize >= 64 ? ~0ull : (1ull << p.bitSize) - 1;
    // With bitOffset 5, bitSize 3 and bitPlace 3, the value 0xE0 is shifted down to 7, masked to 7
    // and moved up to 0x38. The bits around it are zero, so the result holds nothing but the
    // field.
    return ((v >> (p.bitOffset % 64)) & mask) << (p.bitPlace % 64);
}
// Works in place on a piece already read, and touches at most its first 8 bytes. The bytes must be
// in host order by now, so callers reverse big-endian memory before this step.
void PlaceBits(const ELF_LOC_PIECE& p, uint8_t* bytes, uint32_t n) {
    if (!p.bitSize) return;
    uint64_t v = 0;
    std::memcpy(&v, bytes, std::min<uint32_t>(n, 8));
    v = PlaceBits(p, v);
    std::memcpy(bytes, &v, std::min<uint32_t>(n, 8));
}

// Such a value is part of the symbol information, so it can be delivered without a target and
// without a look at the cache.
bool IsConstantLocation(const ELF_SYM_LOC& loc) {
    return loc.count >= 1 && loc.pieces[0].kind == ELF_LOC_VALUE && !ELF_HasRegisterAndMemoryPiece(loc);
}

// The pieces of a location with the byte count each contributes to an n-byte
// value, in the order the value's bytes come (the last piece first on a
// big-endian target); a single piece, or a first piece without size, takes n.
struct PieceSpan {
    const ELF_LOC_PIECE* piece;
    uint32_t count;
};
// Returns true only when the spans cover exactly n bytes. An 8-byte value in two 4-byte registers
// gives two spans of 4, with piece 1 first on a big-endian target. On false, `spans` may still
// hold the pieces found so far. The spans point into `loc`, so they must not outlive it.
bool SplitLocation(const ELF_SYM_LOC& loc, uint32_t n, bool bigEndian, std::vector<PieceSpan>* spans) {
    // Pieces of bits are read one member at a time, never as a whole.
    if (loc.count > 1 && ELF_HasBitPieces(loc)) return false;
    uint32_t done = 0;
    for (uint32_t k = 0; k < loc.count && k < ELF_LOC_MAX_PIECES && done < n; ++k) {
        const uint32_t i = bigEndian ? loc.count - 1 - k : k;
        const ELF_LOC_PIECE& p = loc.pieces[i];
        // The size is checked before it is cut to the bytes still needed, so a register piece that
        // claims 12 bytes is refused even if only 4 are left to fill.
        const uint64_t size = loc.count == 1 || (i == 0 && p.size == 0) ? n : p.size;
        // A register or a value holds at most 8 bytes; memory a binary128 whole.
        if (size > (IsMemoryPiece(p) ? kMaxSymBytes : 8u)) return false;
        const uint32_t count = uint32_t(std::min<uint64_t>(size, n - done));
        // A later piece without a size adds nothing; stopping here leaves `done` short of n, and
        // the location is reported as not splittable.
        if (count == 0) break;
        spans->push_back({&p, count});
        done += count;
    }
    return done == n;
}

}  // namespace

namespace {
std::atomic<DataManagerSettingsSource> g_settingsSource{nullptr};
// The source is asked at each use, so a changed setting takes effect with the next access. Until a
// source is installed, the defaults of DataManagerSettings hold.
DataManagerSettings Settings() {
    const DataManagerSettingsSource source = g_settingsSource.load();
    return source ? source() : DataManagerSettings{};
}
}  // namespace

void DDM_SetSettingsSource(DataManagerSettingsSource source) { g_settingsSource = source; }

namespace {
// Supplies registers of a task other than the running one. It answers false while no task is
// selected, and callers then fall back to the CPU's own registers.
std::atomic<DataManagerTaskRegisterSource> g_taskRegisterSource{nullptr};
}  // namespace

void DDM_SetTaskRegisterSource(DataManagerTaskRegisterSource source) { g_taskRegisterSource = source; }

bool DDM_IsTaskSelected() {
    const DataManagerTaskRegisterSource task = g_taskRegisterSource.load();
    uint64_t value = 0;
    uint8_t state = CACHE_INVALID;
    return task && task(~0u, &value, &state);  // any index: the source answers false without a task
}

// False means that no task answered or that an output pointer is null. On true the value counts
// only if `state` says so, since a task's register can itself be unknown or unreadable.
bool DDM_ReadTaskRegister(uint32_t regIndex, uint64_t* value, uint8_t* state) {
    const DataManagerTaskRegisterSource task = g_taskRegisterSource.load();
    return task && value && state && task(regIndex, value, state);
}

int CDeviceDataManager::RegIndexOf(const ELF_LOC_PIECE& piece) const { return target_->MapDwarfRegister(piece.reg); }

// A zone named by the caller wins, even the name "Default"; the zone from the settings is used
// only for a running target and an unnamed zone. An empty result stands for the default zone.
QByteArray GetMemZoneName(const char* zone, bool running) {
    if (zone && *zone) return QByteArray(zone);
    if (running) {
        const QByteArray z = Settings().memZoneRunning;
        if (!z.isEmpty() && z != "Default") return z;
    }
    return {};
}

// Names are compared after the running zone is filled in. While halted, null and "Default" are the
// same zone; while running with a zone X in the settings, null means X and "Default" does not, so
// they differ.
bool IsSameMemZone(const char* zone1, const char* zone2, bool running) {
    QByteArray a = GetMemZoneName(zone1, running), b = GetMemZoneName(zone2, running);
    if (a == "Default") a.clear();
    if (b == "Default") b.clear();
    return a == b;
}

// An access without a zone goes to the running zone while the target runs.
QByteArray CDeviceDataManager::ResolveZone(const char* zone) const {
    // Without a connection the target does not count as running, so cached data is looked up under
    // the zone it has while halted. Resolving a non-empty result again gives the same name, which
    // lets the methods here pass resolved zones to one another.
    return GetMemZoneName(zone, target_->IsConnected() && !target_->IsHalted());
}

// Until the first program operation is complete, only accesses with flag bit 0 get through. After
// that a halted target is open to all, and a running one only if it supports access while running
// and the caller did not ask for halted access only.
bool CDeviceDataManager::CanAccessMemoryNow(uint32_t flags) const {
    if (!target_->IsConnected()) return false;
    if (!Settings().initialProgramOpComplete && !(flags & 1)) return false;
    return target_->IsHalted() || (target_->AccessesMemoryWhileRunning() && !(flags & kMemAccessHaltedOnly));
}

// A final state is one that waiting cannot improve. Offline that is every state, as no read can be
// under way; callers must then still look at the state itself, because final does not mean valid.
bool IsCacheStateFinal(int state, bool connected) { return !connected || state == CACHE_VALID || state == CACHE_FAILED; }

std::unique_ptr<DataManagerTarget> DataManagerDeviceTarget() { return std::make_unique<DeviceTarget>(); }

// The instance is created on first use and not deleted, so the pointer handed to the event worker
// stays good until the process ends. Registering it here is what connects finished jobs to the
// cache.
CDeviceDataManager* CDeviceDataManager::GetInstance() {
    static CDeviceDataManager* instance = [] {
        auto* dm = new CDeviceDataManager(DataManagerDeviceTarget());
        CDeviceEventWorker::SetDataManagerListener(dm);  // finished memory reads come to the data manager
        return dm;
    }();
    return instance;
}

CDeviceDataManager::CDeviceDataManager(std::unique_ptr<DataManagerTarget> target)
    : target_(std::move(target)), cache_(MEMBUF_TreeOps()) {
    cache_.Create(target_->IsBigEndian() ? 1 : 0);
    // The register slots live in the core-support layer and not in this object, so a new manager
    // has to clear what may already be in them.
    CORE_InvalidateRegisterSlots();  // nothing is known of the target yet
}

CDeviceDataManager::~CDeviceDataManager() { cache_.FreeAll(); }

void CDeviceDataManager::InvalidateAll() {
    // The generation is noted before anything is cleared. If the target moves on in the middle,
    // the stored number is already out of date and the next FollowExecState clears again; noted
    // afterwards, that change would go unseen.
    cachedGeneration_ = target_->ExecStateGeneration();
    cache_.InvalidateAll();
    CORE_InvalidateRegisterSlots();
    sysRegs_.Clear();
}

// Reads call this before they look at the cache. The halt report may arrive later than the change
// of state itself, and until then the cache would still serve data from before the step.
void CDeviceDataManager::FollowExecState() {
    // Without a connection no state moves on: what the cache holds then (a
    // loaded snapshot's memory) stays until the next connection.
    if (!target_->IsConnected()) return;
    if (target_->ExecStateGeneration() != cachedGeneration_) InvalidateAll();
}

namespace {

/// A register's value when its slot of the core-support layer's register cache
/// holds a valid one.
bool CachedRegister(uint32_t index, uint64_t* value) {
    uint8_t state = CACHE_INVALID;
    return CORE_ReadRegisterSlot(index, value, &state) && state == CACHE_VALID;
}

}  // namespace

int CDeviceDataManager::ReadReg(uint32_t index, uint64_t* value) {
    if (!value) return -1;
    // Registers are only meaningful while halted; a running target is asked each time.
    // Kept only while halted with the register cache on.
    FollowExecState();
    // All three conditions gate both the lookup and the store below. Registers of a running target
    // change at any moment, so a kept value would be wrong at once.
    const bool halted = target_->IsConnected() && target_->IsHalted() && target_->RegisterCacheEnabled();
    if (halted)
        if (CachedRegister(index, value)) return 0;
    uint64_t v = 0;
    if (!target_->IsConnected() || target_->ReadReg(index, &v) != 0) return -1;
    // A value read while the state changed is not kept for the new one.
    if (halted && target_->ExecStateGeneration() == cachedGeneration_) CORE_WriteRegisterSlot(index, v, CACHE_VALID);
    *value = v;
    return 0;
}

int CDeviceDataManager::ReadSysReg(const char* name, uint64_t* value) {
    if (!value || !name) return -1;
    FollowExecState();
    const QByteArray key(name);
    const bool halted = target_->IsConnected() && target_->IsHalted();
    uint64_t v = 0;
    uint8_t state = CACHE_INVALID;
    // Unlike a memory read, a cached failure does not end this call: only a valid entry is
    // returned, and the target is asked again otherwise.
    if (halted && sysRegs_.Find(key, &v, &state) && state == CACHE_VALID) return *value = v, 0;
    if (!target_->IsConnected() || target_->ReadSysReg(name, &v) != 0) return -1;
    if (halted) sysRegs_.Push(key, v, CACHE_VALID);
    *value = v;
    return 0;
}

// The cache is used for all registers or for none: one missing slot sends the whole set to the
// target. If the second of three cannot be read, a caller with a status array gets 0 with that
// entry failed and its value 0, while a caller without one gets -1.
int CDeviceDataManager::ReadRegs(uint32_t count, const uint32_t* indices, uint64_t* values, uint8_t* status) {
    if (count == 0 || !indices || !values) return -1;
    FollowExecState();
    // Kept only while halted with the register cache on.
    const bool halted = target_->IsConnected() && target_->IsHalted() && target_->RegisterCacheEnabled();
    bool cached = halted;
    for (uint32_t i = 0; i < count && cached; ++i) cached = CachedRegister(indices[i], &values[i]);
    if (cached) {
        if (status) std::memset(status, CACHE_VALID, count);
        return 0;
    }
    // All of them from the target, each on its own: a register the server does
    // not serve fails alone (its status says so). Without statuses to tell
    // which, or when none could be read, the read fails.
    uint32_t failed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        const bool ok = target_->IsConnected() && target_->ReadReg(indices[i], &v) == 0;
        if (ok && halted) CORE_WriteRegisterSlot(indices[i], v, CACHE_VALID);
        values[i] = ok ? v : 0;
        if (status) status[i] = ok ? CACHE_VALID : CACHE_FAILED;
        if (!ok) ++failed;
        // Stops at the first failure when nobody can be told which register it was, or when the
        // connection is gone and the rest would fail too.
        if (!ok && (!status || !target_->IsConnected())) return -1;
    }
    return failed == count ? -1 : 0;
}

// Reads a number of 1, 2, 4 or 8 bytes and returns it in host byte order. Any other size gives 0
// and null data gives -1; otherwise the result is n or what the target returned.
int CDeviceDataManager::ReadValue(uint64_t addr, uint32_t n, uint32_t flags, uint8_t* data) {
    if (n != 1 && n != 2 && n != 4 && n != 8) return 0;
    if (!data) return -1;
    FollowExecState();
    const QByteArray resolvedZone = ResolveZone(nullptr);
    const char* zone = ZoneOrNull(resolvedZone);
    uint8_t status[8];
    const bool connected = target_->IsConnected();
    const bool running = connected && !target_->IsHalted();
    // Offline this is false whatever the flags say, so the cache is the only source there. Running
    // targets bypass the cache in both directions, because their memory may change between two
    // reads.
    const bool direct = connected && ((flags & kFlagDirect) || running);
    int r = int(n);
    if (direct || !IsCacheStateFinal(cache_.ReadBytes(zone, addr, n, data, status), connected)) {
        const bool halt = running && (flags & kFlagHaltForAccess);
        if (halt) target_->HaltForAccess();
        // The halt flag is taken out of the flags because the halt and the resume are done here,
        // around this one read.
        r = target_->ReadValue(addr, n, flags & ~kFlagHaltForAccess, data, status);
        if (halt) target_->ResumeAfterAccess();
        // Cached bytes stay in target order and are reversed only in the caller's buffer below.
        // Storing them after the reversal would hand memory windows swapped data on a big-endian
        // target.
        if (!direct && r > 0) cache_.WriteBytes(zone, addr, n, data, status);
    }
    if (r == int(n) && target_->IsBigEndian()) std::reverse(data, data + n);
    return r;
}

// Takes the value in host order and swaps a local copy for a big-endian target, so the caller's
// buffer is left alone. 0 means that the write was accepted, as with WriteMem.
int CDeviceDataManager::WriteValue(uint64_t addr, uint32_t n, const uint8_t* value, uint32_t flags) {
    if ((n != 1 && n != 2 && n != 4 && n != 8) || !value) return -1;
    uint8_t bytes[8];
    std::memcpy(bytes, value, n);
    if (target_->IsBigEndian()) std::reverse(bytes, bytes + n);
    return WriteMem(addr, n, bytes, 0, flags, nullptr) == 0 ? 0 : -1;
}

// Gathers all segments into one job. Segments of 16 bytes at 0x100 and 4 bytes at 0x200 give the
// ranges {0x100, 16, 0x200, 4} and 20 bytes of data; the two lists must stay in step, since the
// data itself carries no addresses.
int CDeviceDataManager::WriteMemMultiple(const QList<DataWriteSegment>& segments, uint32_t chunk, uint32_t flags,
                                         const char* zone) {
    const bool virtualAddresses = Settings().downloadVirtual;
    const QByteArray z = ResolveZone(zone);
    std::vector<uint64_t> ranges;
    QByteArray data;
    for (const DataWriteSegment& seg : segments) {
        const uint64_t start = virtualAddresses ? seg.virtualStart : seg.start;
        ranges.push_back(start);
        ranges.push_back(uint64_t(seg.data.size()));
        data += seg.data;
        // The old bytes are dropped before the write is scheduled, so the next read fetches what
        // the target really holds. An empty segment has no bytes to drop.
        if (!seg.data.isEmpty()) cache_.SetStates(ZoneOrNull(z), start, uint32_t(seg.data.size()), CACHE_INVALID);
    }
    // The list is empty only when there were no segments; a segment without data still adds a pair
    // with size 0.
    if (ranges.empty()) return -1;
    return target_->ScheduleWriteMemMultiple(ranges, data, chunk, flags, ZoneOrNull(z));
}

// Calls the listener only if every register is in a final state, and returns the combined state
// either way. A caller that gets a non-final state back has to queue a request and see that a read
// is under way.
int CDeviceDataManager::DeliverRegsFromCache(uint32_t count, const uint32_t* indices, CDeviceEventListener* listener) {
    if (count == 0 || !indices) return CACHE_FAILED;
    FollowExecState();
    if (!target_->RegisterCacheEnabled()) {
        // Nothing is kept: the listener learns that the registers are not to be had from here.
        if (listener) listener->OnDeviceReadRegsDone(count, nullptr, nullptr, nullptr);
        return CACHE_FAILED;
    }
    std::vector<uint32_t> index(indices, indices + count);
    std::vector<uint64_t> values(count, 0);
    std::vector<uint8_t> states(count, CACHE_INVALID);
    int combined = CACHE_VALID;
    for (uint32_t i = 0; i < count; ++i) {
        // A register without a slot cannot be kept: value 0, failed.
        if (!CORE_ReadRegisterSlot(indices[i], &values[i], &states[i])) states[i] = CACHE_FAILED;
        if (states[i] != CACHE_VALID) values[i] = 0;
        // The combined state is the numerically largest, which relies on the order of the state
        // constants: valid must come first, then failed, then the states that still wait. One
        // pending register thus holds back the whole set.
        combined = std::max<int>(combined, states[i]);
    }
    if (!IsCacheStateFinal(combined, target_->IsConnected())) return combined;
    // The listener gets pointers into local vectors. They are gone after the call, so it has to
    // copy what it wants to keep.
    if (listener) listener->OnDeviceReadRegsDone(count, index.data(), values.data(), states.data());
    return combined;
}

void CDeviceDataManager::AddRegsRequest(CDeviceEventListener* listener, uint32_t count, const uint32_t* indices) {
    if (!listener || count == 0 || !indices) return;
    // The filled register list is what marks this as a register request when RetryRequests picks
    // the delivery function; address and zone are not used.
    const Request r{listener, 0, count, QByteArray(), false, ELF_SYM_LOC{}, QList<uint32_t>(indices, indices + count), {}};
    AddRequest(r);
}

// Returns how many registers were newly asked for, 0 if there was nothing to ask, and -1 if the
// job was refused. For {0, 1, 1, 2} with register 0 already valid, registers 1 and 2 are asked for
// and the result is 2.
int CDeviceDataManager::RequestRegsRead(uint32_t count, const uint32_t* indices) {
    if (count == 0 || !indices || !target_->IsConnected()) return 0;
    FollowExecState();
    // Registers known, failed or on their way are not asked again; one without
    // a slot in the register cache is read every time.
    std::vector<uint32_t> wanted;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t state = CACHE_INVALID;
        // A failed register is also skipped, so an unreadable one does not cause a new job at
        // every refresh; it gets another chance after the next invalidation.
        if (CORE_ReadRegisterSlot(indices[i], nullptr, &state) && state != CACHE_INVALID) continue;
        if (std::find(wanted.begin(), wanted.end(), indices[i]) != wanted.end()) continue;
        wanted.push_back(indices[i]);
    }
    if (wanted.empty()) return 0;
    if (target_->ScheduleReadRegs(uint32_t(wanted.size()), wanted.data()) != 0) return -1;
    // Slots become pending only after the job was accepted. Marked earlier, they would stay
    // pending after a refusal, and later calls would skip them for a read that does not exist.
    for (uint32_t r : wanted) CORE_WriteRegisterSlot(r, 0, CACHE_PENDING);
    return int(wanted.size());
}

void CDeviceDataManager::OnDeviceJobProcessed(DEVICE_JOB* job) {
    if (job && job->Type == HT_READ_REGS && job->Result1 != target_->ExecStateGeneration()) {
        // Values read before a step or halt whose report is not yet delivered:
        // kept, they would pass for the new state's registers (frame 0 of the
        // next walk at the PC before). They are read again for the state now.
        FollowExecState();
        // Result1 holds the generation that the values belong to. The index list is taken from the
        // job so that the same registers can be asked for again.
        const auto* indices = static_cast<const U32*>(job->pDyn0);
        const U32 count = indices ? U32(job->Arg0) : 0;
        for (U32 i = 0; i < count; ++i) {
            uint8_t state = CACHE_INVALID;
            // RequestRegsRead skips pending slots, so they go back to invalid first; otherwise the
            // repeated read would not be scheduled. Slots that already hold a valid or failed
            // result are left as they are.
            if (CORE_ReadRegisterSlot(indices[i], nullptr, &state) && state == CACHE_PENDING)
                CORE_WriteRegisterSlot(indices[i], 0, CACHE_INVALID);
        }
        // If the repeated read is refused, the registers are marked failed, which is final; the
        // retry below then answers the waiting listeners instead of leaving them queued.
        if (RequestRegsRead(count, indices) < 0)
            for (U32 i = 0; i < count; ++i) CORE_WriteRegisterSlot(indices[i], 0, CACHE_FAILED);
        RetryRequests();
        // Returning here keeps the job from the base class handling, so the outdated values are
        // not processed as a finished read.
        return;
    }
    CDeviceEventListener::OnDeviceJobProcessed(job);
}

void CDeviceDataManager::OnDeviceReadRegsDone(U32 count, U32* indices, U64* values, U8* status) {
    if (target_->IsConnected() && target_->RegisterCacheEnabled() && indices && values) {
        for (U32 i = 0; i < count; ++i) {
            // A missing status array means that all values were read. A register that failed gets
            // its own failed state, so the others in the same job remain usable.
            if (!status || status[i] == CACHE_VALID) CORE_WriteRegisterSlot(indices[i], values[i], CACHE_VALID);
            else CORE_WriteRegisterSlot(indices[i], 0, CACHE_FAILED);
        }
    }
    RetryRequests();
}

// Failed is a final state: recording it lets the waiting requests finish with an answer, where a
// pending slot would keep them in the queue.
void CDeviceDataManager::OnDeviceReadRegsFailed(U32 count, U32* indices) {
    if (target_->IsConnected() && indices)
        for (U32 i = 0; i < count; ++i) CORE_WriteRegisterSlot(indices[i], 0, CACHE_FAILED);
    RetryRequests();
}

// The callback has no room for a state, so a register that failed or is unknown offline is
// reported with value 0. Only the returned state tells that 0 from a real one.
int CDeviceDataManager::DeliverSysRegFromCache(const char* name, CDeviceEventListener* listener) {
    FollowExecState();
    if (!name || !*name) return CACHE_FAILED;
    uint64_t value = 0;
    uint8_t entry = CACHE_INVALID;
    int state = CACHE_INVALID;
    if (!target_->RegisterCacheEnabled()) state = CACHE_FAILED;
    else if (sysRegs_.Find(QByteArray(name), &value, &entry)) state = entry;
    if (state != CACHE_VALID) value = 0;
    if (!IsCacheStateFinal(state, target_->IsConnected())) return state;
    if (listener) listener->OnDeviceReadSysRegDone(name, value);
    return state;
}

void CDeviceDataManager::AddSysRegRequest(CDeviceEventListener* listener, const char* name) {
    if (!listener || !name || !*name) return;
    AddRequest(Request{listener, 0, 0, QByteArray(), false, ELF_SYM_LOC{}, {}, QByteArray(name)});
}

// Returns 1 if a read was scheduled, 0 if none was needed or possible, and -1 on refusal. System
// registers are asked for only while the target is halted, and one name is not asked for twice
// while its first read is pending.
int CDeviceDataManager::RequestSysRegRead(const char* name) {
    if (!name || !*name || !target_->IsConnected() || !target_->IsHalted()) return 0;
    if (SysRegState(name) != CACHE_INVALID) return 0;  // known, failed or on its way
    if (target_->ScheduleReadSysReg(name) != 0) return -1;
    sysRegs_.Push(QByteArray(name), 0, CACHE_PENDING);
    return 1;
}

// Peeks at the cache without following the execution state or causing a read. A name that was
// never asked for and a null name both count as invalid.
int CDeviceDataManager::SysRegState(const char* name) const {
    uint64_t value = 0;
    uint8_t state = CACHE_INVALID;
    if (!name || !sysRegs_.Find(QByteArray(name), &value, &state)) return CACHE_INVALID;
    return state;
}

// Leaves cached memory and the noted generation alone. If the generation has moved as well, the
// next FollowExecState still clears everything.
void CDeviceDataManager::InvalidateRegisters() {
    CORE_InvalidateRegisterSlots();
    sysRegs_.Clear();
}

void CDeviceDataManager::OnDeviceReadSysRegDone(const char* name, U64 value) {
    // A value that arrives after the target has started again is not kept, but the requests are
    // retried all the same.
    if (target_->IsConnected() && target_->IsHalted() && name) sysRegs_.Push(QByteArray(name), value, CACHE_VALID);
    RetryRequests();
}

void CDeviceDataManager::OnDeviceReadSysRegFailed(const char* name) {
    if (target_->IsConnected() && name) sysRegs_.Push(QByteArray(name), 0, CACHE_FAILED);
    RetryRequests();
}

// Requests left over from before the connection are dropped without a call to their listeners;
// whoever still wants the data has to ask again.
void CDeviceDataManager::OnDeviceConnectDone(CONNECT_MODES) {
    InvalidateAll();
    requests_.clear();
}

// A written PC is reported as a halt there, but nothing ran: memory stays as
// it was (without a target it is the only copy, a loaded snapshot's say).
void CDeviceDataManager::OnDeviceHaltDone(U64, HALT_REASONS reason) {
    if (reason == HALT_PC_WRITTEN) InvalidateRegisters();
    else InvalidateAll();
}

void CDeviceDataManager::OnDeviceDisconnectDone() {
    InvalidateAll();
    requests_.clear();
}

// A result of n says that all bytes have an answer, not that they are valid: cached failures and,
// offline, unknown bytes come back the same way. The caller has to check `status` for each byte.
int CDeviceDataManager::ReadMem(uint64_t addr, uint32_t n, uint32_t flags, const char* zone, uint8_t* data,
                                uint8_t* status) {
    FollowExecState();
    const QByteArray resolvedZone = ResolveZone(zone);
    zone = ZoneOrNull(resolvedZone);
    if (n == 0 || !data) return 0;
    std::vector<uint8_t> states(n, CACHE_INVALID);
    // Without a status array from the caller, the states still go to a local one, because the
    // cache needs them when the bytes are stored below.
    uint8_t* st = status ? status : states.data();
    const bool connected = target_->IsConnected();
    const bool direct = connected && ((flags & kFlagDirect) || !target_->IsHalted());
    if (!direct) {
        const int combined = cache_.ReadBytes(zone, addr, n, data, st);
        // Offline every combined state is final, so the target call below is reached only with a
        // connection.
        if (IsCacheStateFinal(combined, connected)) return int(n);
    }
    const int r = target_->ReadMem(addr, n, flags, zone, data, st);
    if (!direct && r > 0) cache_.WriteBytes(zone, addr, n, data, st);
    return r;
}

// Connected, 0 means that the write was scheduled, not that it is done. Offline the cache is the
// only copy, so the bytes are written into it and count as valid at once.
int CDeviceDataManager::WriteMem(uint64_t addr, uint32_t n, const uint8_t* data, int accessWidth, uint32_t flags,
                                 const char* zone) {
    const QByteArray resolvedZone = ResolveZone(zone);
    zone = ZoneOrNull(resolvedZone);
    if (n == 0 || !data) return -1;
    if (target_->IsConnected()) {
        cache_.SetStates(zone, addr, n, CACHE_INVALID);
        return target_->ScheduleWriteMem(addr, n, data, accessWidth, flags, zone);
    }
    return cache_.WriteBytes(zone, addr, n, data, nullptr) == int(n) ? 0 : -1;  // no states: all valid
}

// Fetches one piece into `out`, which must have room for 8 bytes, and leaves it in host order;
// unused bytes are zero. Returns 0 on success and 1 on failure. n is at most 8, which the caller
// ensures.
int CDeviceDataManager::ReadPieceFromTarget(const ELF_LOC_PIECE& piece, uint32_t n, const char* zone, uint8_t* out) {
    std::memset(out, 0, 8);
    if (piece.kind == ELF_LOC_VALUE) {
        std::memcpy(out, &piece.value, std::min<uint32_t>(n, 8));
        return 0;
    }
    uint64_t addr = 0;
    switch (piece.kind) {
    case ELF_LOC_ADDRESS: addr = piece.address; break;
    case ELF_LOC_MEMORY: addr = piece.address + uint64_t(piece.offset); break;
    case ELF_LOC_REGISTER: case ELF_LOC_REG_OFFSET: {
        // The register's value (plus the offset) is the value itself.
        const int index = RegIndexOf(piece);
        uint64_t v = 0;
        if (index < 0 || ReadReg(uint32_t(index), &v) != 0) return 1;
        v += uint64_t(piece.kind == ELF_LOC_REG_OFFSET ? piece.offset : 0);
        // The shift brings a member from the register's upper part down to bit 0. Register values
        // are already in host order, so this branch returns before the byte reversal at the end.
        v >>= RegisterShift(piece);
        std::memcpy(out, &v, std::min<uint32_t>(n, 8));
        return 0;
    }
    case ELF_LOC_REG_INDIRECT: {
        const int index = RegIndexOf(piece);
        uint64_t v = 0;
        if (index < 0 || ReadReg(uint32_t(index), &v) != 0) return 1;
        // Here the register holds an address and not the value: with 0x20001000 in it and an
        // offset of -8, the bytes are read at 0x20000FF8. The unsigned sum wraps, which makes
        // negative offsets work.
        addr = v + uint64_t(piece.offset);
        break;
    }
    default: return 1;
    }
    uint8_t status[8];
    if (ReadMem(addr, n, 0, zone, out, status) != int(n)) return 1;
    // ReadMem may report success with failed bytes among them, so each one is checked; a single
    // bad byte makes the piece unreadable.
    for (uint32_t i = 0; i < n; ++i)
        if (status[i] != CACHE_VALID) return 1;
    if (target_->IsBigEndian()) std::reverse(out, out + n);
    return 0;
}

// Reads a value of up to 8 bytes at once and blocks until it is there. An 8-byte value in a
// register and a 4-byte stack slot is put together from two reads of 4 bytes each.
int CDeviceDataManager::ReadSymData(const ELF_SYM_LOC& loc, uint32_t n, const char* zone, uint8_t* data) {
    const QByteArray resolvedZone = ResolveZone(zone);
    zone = ZoneOrNull(resolvedZone);
    if (n < 1 || n > 8 || !data || loc.count == 0 || loc.count > ELF_LOC_MAX_PIECES) return -1;
    // Pieces in registers and in memory together (a value spread over a register
    // and a stack slot, or a caller's register pair of which the callee saved
    // one) are read a piece at a time, as the window's reads take them.
    if (!ELF_IsLocationComplete(loc)) return -1;
    if (loc.count > 1 && ELF_HasBitPieces(loc)) return -1;  // read a member at a time
    uint8_t out[8] = {};
    uint32_t done = 0;
    const bool reverse = target_->IsBigEndian();
    for (uint32_t k = 0; k < loc.count && done < n; ++k) {
        // On a big-endian target the last piece holds the low bytes, so taking the pieces
        // backwards builds the value in host order.
        const ELF_LOC_PIECE& p = loc.pieces[reverse ? loc.count - 1 - k : k];
        uint32_t count = loc.count == 1 || p.size == 0 ? n - done : uint32_t(std::min<uint64_t>(p.size, n - done));
        if (count > 8) return -1;
        uint8_t piece[8];
        if (ReadPieceFromTarget(p, count, zone, piece) != 0) return -1;
        PlaceBits(p, piece, count);
        std::memcpy(out + done, piece, count);
        done += count;
    }
    if (done != n) return -1;
    // The caller's buffer is written only after every piece has been read, so a failure part of
    // the way leaves it unchanged.
    std::memcpy(data, out, n);
    return 0;
}

// Looks bytes up under the zone exactly as given, so the caller resolves it first. The listener is
// called without a null test and only when all bytes have a final state; their individual states
// go along, so part of a block may be valid and part failed.
int CDeviceDataManager::DeliverMemFromCache(uint64_t addr, uint32_t n, const char* zone,
                                            CDeviceEventListener* listener) {
    if (n == 0) return CACHE_FAILED;
    std::vector<uint8_t> data(n, 0), states(n, CACHE_INVALID);
    const int combined = cache_.ReadBytes(zone, addr, n, data.data(), states.data());
    if (!IsCacheStateFinal(combined, target_->IsConnected())) return combined;
    listener->OnDeviceReadMemDone(addr, n, zone, data.data(), states.data());
    return combined;
}

// Valid or failed means that the listener was already served from the cache, and pending means
// that it will be called later. Failed is also returned, with no call, when the arguments or the
// target's state rule the access out.
int CDeviceDataManager::ReadMemBlock(CDeviceEventListener* listener, uint64_t addr, uint32_t n, const char* zone,
                                     uint32_t flags, uint32_t chunk, int accessWidth, uint32_t prio) {
    FollowExecState();
    const QByteArray resolvedZone = ResolveZone(zone);
    zone = ZoneOrNull(resolvedZone);
    if (n == 0 || !listener) return CACHE_FAILED;
    if (!target_->IsConnected()) {
        // Offline the listener has been called with whatever the cache holds by the time this
        // returns, and nothing is queued.
        DeliverMemFromCache(addr, n, zone, listener);
        return CACHE_INVALID;
    }
    int state = CACHE_INVALID;
    // For a running target or a direct read the cached bytes are made invalid instead of used.
    // That also makes RequestMemRead fetch them, as it reads only invalid bytes.
    if (target_->IsHalted() && !(flags & kFlagDirect)) state = DeliverMemFromCache(addr, n, zone, listener);
    else cache_.SetStates(zone, addr, n, CACHE_INVALID);
    if (IsCacheStateFinal(state, true)) return state;
    if (!CanAccessMemoryNow(flags)) return CACHE_FAILED;
    const Request req{listener, addr, n, QByteArray(zone ? zone : ""), false, ELF_SYM_LOC{}, {}, {}};
    // The request is queued before the read is scheduled, so even a job that finishes at once
    // finds it. An equal request is not queued twice, and its listener is called once.
    if (!requests_.contains(req)) requests_.append(req);
    // In the pending state a read for these bytes is already on its way; the queued request simply
    // shares its result.
    if (state == CACHE_INVALID) RequestMemRead(addr, n, zone, flags, prio, accessWidth, chunk);
    return CACHE_PENDING;
}

// Schedules jobs only for the invalid runs of the range and marks them pending. If bytes 4 to 11
// of a 16-byte range are invalid and the others valid, one read of 8 bytes at addr + 4 results.
void CDeviceDataManager::RequestMemRead(uint64_t addr, uint32_t n, const char* zone, uint32_t flags, uint32_t prio,
                                        int accessWidth, uint32_t chunk) {
    if (n == 0) return;
    std::vector<uint8_t> states(n, CACHE_INVALID);
    // A null data pointer asks the cache for the states alone.
    cache_.ReadBytes(zone, addr, n, nullptr, states.data());
    auto firstFrom = [&](uint32_t from, uint8_t st) {
        for (uint32_t i = from; i < n; ++i)
            if (states[i] == st) return i;
        return n;
    };
    uint32_t cursor = 0;
    int fragments = 0;
    while (cursor < n) {
        const uint32_t start = firstFrom(cursor, CACHE_INVALID);
        // No invalid byte is left: the rest is valid, failed or already being read.
        if (start >= n) break;
        if (fragments == kMaxFragments) {
            // Too scattered: read the whole range in one more job.
            cache_.SetStates(zone, addr, n, CACHE_PENDING);
            target_->ScheduleReadMem(addr, n, chunk, accessWidth, flags, zone, prio);
            return;
        }
        // A run ends at the next valid byte; only if there is none does a pending or failed byte
        // end it. firstFrom returns n when it finds nothing, so a run without an end reaches to
        // the end of the range.
        uint32_t end = firstFrom(start, CACHE_VALID);
        if (end == n) end = firstFrom(start, CACHE_PENDING);
        if (end == n) end = firstFrom(start, CACHE_FAILED);
        uint64_t a = addr + start;
        uint64_t len = end - start;
        // Values of 2, 4 and 8 bytes are read aligned to their size.
        if ((len == 2 || len == 4 || len == 8) && a % len != 0) {
            // Four bytes at 0x1002 become six at 0x1000. Two bytes at 0x1001 become three at
            // 0x1000, and the odd length is then rounded up to four. The read may therefore start
            // before the requested range or end after it.
            const uint64_t aligned = a - a % len;
            len += a - aligned;
            a = aligned;
            if (len % 2) ++len;
        }
        cache_.SetStates(zone, a, len, CACHE_PENDING);
        // The widened read can reach outside the range, so only the bytes within it are marked in
        // the local copy; the cache was told of the full width.
        for (uint64_t i = a; i < a + len; ++i)
            if (i >= addr && i < addr + n) states[i - addr] = CACHE_PENDING;
        target_->ScheduleReadMem(a, uint32_t(len), chunk, accessWidth, flags, zone, prio);
        ++fragments;
        // Continues after the bytes actually read. The limit to n matters because a widened read
        // may end beyond the range.
        cursor = uint32_t(std::min<uint64_t>(n, a + len - addr));
    }
}

// Two requests are the same if one delivery would satisfy both. Locations are compared piece by
// piece up to `count`, and only for symbol requests; the unused pieces play no part.
bool CDeviceDataManager::Request::operator==(const Request& o) const {
    if (listener != o.listener || addr != o.addr || n != o.n || zone != o.zone || location != o.location ||
        registers != o.registers || sysReg != o.sysReg)
        return false;
    if (!location) return true;
    if (loc.count != o.loc.count) return false;
    for (uint32_t i = 0; i < loc.count && i < ELF_LOC_MAX_PIECES; ++i) {
        const ELF_LOC_PIECE &a = loc.pieces[i], &b = o.loc.pieces[i];
        if (a.kind != b.kind || a.address != b.address || a.size != b.size || a.reg != b.reg || a.offset != b.offset ||
            a.value != b.value || !ELF_SameBits(a, b))
            return false;
    }
    return true;
}

void CDeviceDataManager::AddRequest(const Request& request) {
    if (!requests_.contains(request)) requests_.append(request);
}

// Runs after each finished or failed read and offers every waiting request to its delivery
// function again. Requests that now have a final state leave the queue; the others stay in their
// old order.
void CDeviceDataManager::RetryRequests() {
    QList<Request> keep;
    const QList<Request> all = requests_;
    // The queue is emptied before listeners are called, because a listener may ask for more data
    // from within its callback. Such new requests collect in `requests_` and are put behind the
    // kept ones at the end.
    requests_.clear();
    for (const Request& r : all) {
        if (r.listener == this) continue;
        int state = CACHE_FAILED;
        // The kind of a request follows from its filled fields, tested in this order: a location,
        // a register list, a system register name, and otherwise a memory range.
        if (r.location) state = DeliverSymDataFromCache(r.loc, r.n, ZoneOrNull(r.zone), r.listener);
        else if (!r.registers.isEmpty()) state = DeliverRegsFromCache(r.n, r.registers.constData(), r.listener);
        else if (!r.sysReg.isEmpty()) state = DeliverSysRegFromCache(r.sysReg.constData(), r.listener);
        else state = DeliverMemFromCache(r.addr, r.n, ZoneOrNull(r.zone), r.listener);
        // This relies on the waiting states being numerically above failed. After the connection
        // is lost nothing more can arrive, so nothing is kept.
        if (state > CACHE_FAILED && target_->IsConnected()) keep.append(r);
    }
    requests_ = keep + requests_;
}

// Makes the cached copies behind a location invalid so that the next read fetches them. Constant
// pieces have no copy, and registers unknown to the core have no slot.
void CDeviceDataManager::InvalidateLocation(const ELF_SYM_LOC& loc, uint32_t n, const char* zone) {
    std::vector<PieceSpan> spans;
    SplitLocation(loc, n, target_->IsBigEndian(), &spans);
    for (const PieceSpan& s : spans) {
        if (IsMemoryPiece(*s.piece)) cache_.SetStates(zone, PieceAddress(*s.piece), s.count, CACHE_INVALID);
        else if (DeviceDataManagerIsRegisterPiece(*s.piece) && RegIndexOf(*s.piece) >= 0) CORE_WriteRegisterSlot(uint32_t(RegIndexOf(*s.piece)), 0, CACHE_INVALID);
    }
}

// Builds the value from its pieces in host order and reports it as done or failed once the
// combined state is final. Memory comes from the cache alone, but a register missing there is read
// from the target on the spot, so registers of the CPU do not stay pending.
int CDeviceDataManager::DeliverSymDataFromCache(const ELF_SYM_LOC& loc, uint32_t n, const char* zone,
                                                CDeviceEventListener* listener) {
    if (n < 1 || n > 8) return CACHE_FAILED;
    uint8_t out[8] = {};
    if (IsConstantLocation(loc)) {
        const uint64_t v = loc.count == 1 ? PlaceBits(loc.pieces[0], loc.pieces[0].value) : loc.pieces[0].value;
        std::memcpy(out, &v, n);
        if (listener) listener->OnReadSymDataDone(loc, n, nullptr, out);
        return CACHE_VALID;
    }
    std::vector<PieceSpan> spans;
    const bool bigEndian = target_->IsBigEndian();
    // A location that cannot be split starts out as failed, so the loop reads nothing and the
    // listener hears of the failure.
    int state = SplitLocation(loc, n, bigEndian, &spans) ? CACHE_VALID : CACHE_FAILED;
    uint32_t done = 0;
    for (const PieceSpan& s : spans) {
        if (state == CACHE_FAILED) break;
        const ELF_LOC_PIECE& p = *s.piece;
        int pieceState = CACHE_FAILED;
        if (p.kind == ELF_LOC_VALUE) {
            const uint64_t v = PlaceBits(p, p.value);
            std::memcpy(out + done, &v, s.count);
            pieceState = CACHE_VALID;
        } else if (IsMemoryPiece(p)) {
            // Eight states are enough because n was limited to 8 above, and no span is longer than
            // n.
            uint8_t states[8];
            pieceState = cache_.ReadBytes(zone, PieceAddress(p), s.count, out + done, states);
            if (bigEndian) std::reverse(out + done, out + done + s.count);
            PlaceBits(p, out + done, s.count);
        } else if (DeviceDataManagerIsRegisterPiece(p)) {
            // A task selected in the RTOS window has its own registers;
            // otherwise those of the halted CPU come from (or into) the register cache.
            const int index = RegIndexOf(p);
            uint64_t v = 0;
            uint8_t taskState = CACHE_INVALID;
            const DataManagerTaskRegisterSource task = g_taskRegisterSource.load();
            // While a task is selected its answer counts even if the register is unknown there;
            // falling back to the CPU would show another task's value.
            if (task && task(index < 0 ? ~0u : uint32_t(index), &v, &taskState)) pieceState = taskState;
            else if (index < 0) pieceState = CACHE_FAILED;
            else pieceState = ReadReg(uint32_t(index), &v) == 0 ? CACHE_VALID : CACHE_FAILED;
            if (pieceState != CACHE_VALID) v = 0;
            v += uint64_t(p.kind == ELF_LOC_REG_OFFSET ? p.offset : 0);
            v >>= RegisterShift(p);
            v = PlaceBits(p, v);
            std::memcpy(out + done, &v, s.count);
        }
        state = std::max(state, pieceState);
        done += s.count;
    }
    if (!IsCacheStateFinal(state, target_->IsConnected())) return state;
    if (listener) {
        // Offline, a piece that is not in the cache gives a final state that is not valid, and the
        // listener gets the failure call instead of zeros.
        if (state == CACHE_VALID) listener->OnReadSymDataDone(loc, n, zone, out);
        else listener->OnReadSymDataFailed(loc, n, zone);
    }
    return state;
}

// Valid means that the listener already has the value, pending that it will be called later. A
// location that is incomplete or cannot be accessed now gives failed without a call.
int CDeviceDataManager::ReadSymDataAsync(CDeviceEventListener* listener, const ELF_SYM_LOC& loc, uint32_t n,
                                         uint32_t flags, const char* zone) {
    FollowExecState();
    const QByteArray resolvedZone = ResolveZone(zone);
    zone = ZoneOrNull(resolvedZone);
    if (n < 1 || n > 8 || !listener || loc.count == 0 || !ELF_IsLocationComplete(loc)) return CACHE_FAILED;
    // Neither case can wait for the target, so the answer is given within this call.
    if (IsConstantLocation(loc) || !target_->IsConnected()) return DeliverSymDataFromCache(loc, n, zone, listener);
    const bool simple = ELF_IsSimpleLocation(loc);
    int state = CACHE_INVALID;
    if (target_->IsHalted()) state = DeliverSymDataFromCache(loc, n, zone, listener);
    else if (!simple) return CACHE_FAILED;  // registers of a running target cannot be read
    if (IsCacheStateFinal(state, true)) return state;
    if (simple && !CanAccessMemoryNow(flags)) return CACHE_FAILED;
    Request request{listener, 0, n, QByteArray(zone ? zone : ""), true, loc, {}, {}};
    if (state == CACHE_INVALID) {
        // For a running target the cache may still hold valid bytes from earlier, and
        // RequestMemRead would skip them. Invalidating the location first forces a fresh read.
        InvalidateLocation(loc, n, zone);
        AddRequest(request);
        if (ReadInvalidatedSymDataAsync(loc, n, zone, flags) != 0) {
            // The request has to go again if no read could be started, since the caller learns of
            // the failure from the return value and would otherwise be called as well.
            requests_.removeAll(request);
            return CACHE_FAILED;
        }
        return CACHE_PENDING;
    }
    AddRequest(request);
    return CACHE_PENDING;
}

// Expects the location to have been made invalid before, as bytes in any other state are not read.
// It only starts the memory reads; the value is put together when they are done.
int CDeviceDataManager::ReadInvalidatedSymDataAsync(const ELF_SYM_LOC& loc, uint32_t n, const char* zone,
                                                    uint32_t flags) {
    if (!ELF_IsLocationComplete(loc)) {
        LogError(QStringLiteral("CDeviceDataManager::ReadInvalidatedSymDataAsync: not all data location parts have "
                                "been evaluated"));
        return -1;
    }
    std::vector<PieceSpan> spans;
    SplitLocation(loc, n, target_->IsBigEndian(), &spans);
    for (const PieceSpan& s : spans) {
        if (s.piece->kind == ELF_LOC_VALUE || DeviceDataManagerIsRegisterPiece(*s.piece)) continue;  // registers read when delivered
        if (!IsMemoryPiece(*s.piece)) {
            LogError(QStringLiteral("CDeviceDataManager::ReadInvalidatedSymDataAsync: unsupported data piece encountered"));
            return -1;
        }
        RequestMemRead(PieceAddress(*s.piece), s.count, zone, flags, 3, Settings().accessWidth);
    }
    return 0;
}

// Writes a value given in host order, piece by piece, into memory or registers. It returns 0 when
// all pieces were accepted. On -1 an earlier piece may already have been sent, so the old value is
// not guaranteed to be intact.
int CDeviceDataManager::WriteSymDataAsync(const ELF_SYM_LOC& loc, uint32_t n, const char* zone, uint32_t flags,
                                          const uint8_t* data) {
    const QByteArray resolvedZone = ResolveZone(zone);
    zone = ZoneOrNull(resolvedZone);
    if (n < 1 || n > kMaxSymBytes || !data) return -1;
    if (!ELF_IsLocationComplete(loc)) {
        LogError(QStringLiteral("CDeviceDataManager::WriteSymDataAsync: not all data location parts have been evaluated"));
        return -1;
    }
    std::vector<PieceSpan> spans;
    if (!SplitLocation(loc, n, target_->IsBigEndian(), &spans)) return -1;
    uint32_t done = 0;
    for (const PieceSpan& s : spans) {
        const ELF_LOC_PIECE& p = *s.piece;
        if (IsMemoryPiece(p)) {
            uint8_t bytes[kMaxSymBytes];
            std::memcpy(bytes, data + done, s.count);
            if (target_->IsBigEndian()) std::reverse(bytes, bytes + s.count);
            if (WriteMem(PieceAddress(p), s.count, bytes, Settings().accessWidth, flags, zone) != 0) return -1;
        } else if (p.kind == ELF_LOC_REGISTER) {
            uint64_t v = 0;
            std::memcpy(&v, data + done, s.count);
            const int index = RegIndexOf(p);
            if (index < 0 || !target_->IsConnected()) return -1;
            const uint32_t shift = RegisterShift(p);
            if (shift || s.count < 8) {
                // Only the value's bytes change: a member at either end of the
                // register, a float in a double-width register (its NaN-boxing),
                // the upper half of an RV64 register keep the others as they were.
                uint64_t old = 0;
                // A register that cannot be read cannot be partly changed either. The second test
                // refuses a value that would run past the register: 4 bytes at byte 6 would need
                // bits 48 to 79.
                if (ReadReg(uint32_t(index), &old) != 0 || shift + 8 * s.count > 64) return -1;
                // For 4 bytes at byte 4 the mask is 0xFFFFFFFF00000000. Writing 0x12345678 over
                // 0xAAAAAAAABBBBBBBB then gives 0x12345678BBBBBBBB.
                const uint64_t mask = (s.count >= 8 ? ~0ull : (1ull << (8 * s.count)) - 1) << shift;
                v = (old & ~mask) | ((v << shift) & mask);
            }
            if (target_->ScheduleWriteReg(uint32_t(index), v) != 0) return -1;
            // The written value is not put into the slot; the next read asks the target, which
            // shows what the register really took over.
            CORE_WriteRegisterSlot(uint32_t(index), 0, CACHE_INVALID);
        } else {
            return -1;  // a constant or a computed value has no storage to write
        }
        done += s.count;
    }
    return done == n ? 0 : -1;
}

// Bytes are stored with their states under the zone the job reports, and then all waiting requests
// are tried, since one read may complete several of them.
void CDeviceDataManager::OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) {
    if (target_->IsConnected() && data) cache_.WriteBytes(zone, addr, n, data, status);
    RetryRequests();
}

void CDeviceDataManager::OnDeviceReadMemFailed(U64 addr, U32 n, const char* zone) {
    if (target_->IsConnected()) {
        LogToFile(QStringLiteral("Target memory readout of %1 bytes @ 0x%2 failed or not possible.")
                      .arg(n)
                      .arg(QString::number(addr, 16).toUpper().rightJustified(8, QLatin1Char('0'))));
        // All bytes of the job become failed, including those a widened read added. The state
        // lasts until the range is invalidated or written, so the same range is not asked for
        // again in the meantime.
        cache_.SetStates(zone, addr, n, CACHE_FAILED);
    }
    RetryRequests();
}

// Requests hold bare listener pointers, so a listener has to be cancelled here before it is
// destroyed; a later retry would otherwise call an object that is gone.
void CDeviceDataManager::CancelRequests(CDeviceEventListener* listener) {
    for (qsizetype i = 0; i < requests_.size();) {
        if (requests_[i].listener == listener) {
            const Request& r = requests_[i];
            // The data the listener waited for goes back to invalid. Left pending, it would make
            // the next request wait for this read instead of scheduling its own.
            if (r.location) InvalidateLocation(r.loc, r.n, ZoneOrNull(r.zone));
            else if (!r.registers.isEmpty())
                for (uint32_t reg : r.registers) CORE_WriteRegisterSlot(reg, 0, CACHE_INVALID);
            else cache_.SetStates(ZoneOrNull(r.zone), r.addr, r.n, CACHE_INVALID);
            // The index stays where it is after a removal, because the next request has moved into
            // this place.
            requests_.removeAt(i);
        } else {
            ++i;
        }
    }
}

namespace {

// Value reads of symbols: one memory piece at the address through the data manager.
QByteArray ReadThroughDataManager(uint64_t address, uint64_t size) {
    // An empty array is the only sign of failure, here as for an unreadable byte. Sizes above 64
    // KiB are refused, which also bounds the buffer that a wrong symbol size could ask for.
    if (size == 0 || size > 0x10000) return {};
    QByteArray out(int(size), 0);
    std::vector<uint8_t> status(size, CACHE_INVALID);
    CDeviceDataManager* dm = CDeviceDataManager::GetInstance();
    if (dm->ReadMem(address, uint32_t(size), 0, nullptr, reinterpret_cast<uint8_t*>(out.data()), status.data()) !=
        int(size)) {
        return {};
    }
    for (uint8_t s : status)
        if (s != CACHE_VALID) return {};  // unknown or unreadable: no value, not zeros
    return out;
}

// Value reads of any other location (registers, pieces) through the data manager.
QByteArray ReadLocationThroughDataManager(const ELF_SYM_LOC& loc, uint64_t size) {
    // ReadSymData fills at most 8 bytes; a larger value in registers or pieces has to be read
    // member by member.
    if (size == 0 || size > 8) return {};
    uint8_t data[8] = {};
    if (CDeviceDataManager::GetInstance()->ReadSymData(loc, uint32_t(size), nullptr, data) != 0) return {};
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

bool TargetConnected() { return CDeviceDataManager::GetInstance()->IsTargetConnected(); }

bool ReadRegisterThroughDataManager(uint32_t index, uint64_t* value) {
    return CDeviceDataManager::GetInstance()->ReadReg(index, value) == 0;
}

}  // namespace

// Connects the symbol code to the data manager by installing the reader functions. They fetch the
// instance when called, so this call alone does not create it.
void SYM_UseDeviceDataManager() {
    SYM_SetMemoryReader(&ReadThroughDataManager);
    SYM_SetLocationReader(&ReadLocationThroughDataManager);
    SYM_SetRegisterReader(&ReadRegisterThroughDataManager);
    SYM_SetTargetQuery(&TargetConnected);
}
