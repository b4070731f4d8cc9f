#pragma once
/// The one way the debugger's GUI side reads target data: memory blocks,
/// values and the bytes of a symbol's location. What was read is cached while
/// the target stays halted; reads answer from the cache, missing bytes are
/// fetched by memory-read jobs (only the invalid parts, in at most five
/// fragments plus one job for the rest), requesters are called back when their
/// data have arrived, and every halt, resume, step, reset, connect and
/// disconnect discards the cache. A read that fails is reported as failed,
/// never as zero bytes.

#include <QByteArray>
#include <QHash>
#include <QList>

#include <cstdint>
#include <memory>
#include <vector>

#include "device_events.h"
#include "elf_location.h"
#include "membuf_store.h"
#include "named_value_ring.h"

/// Cache states of a unit (byte): the combination of several is the largest.
enum : uint8_t { CACHE_VALID = 0, CACHE_FAILED = 1, CACHE_PENDING = 2, CACHE_INVALID = 3 };

/// True for the states that will not change without a new read (valid,
/// failed), and for every state while not connected.
bool IsCacheStateFinal(int state, bool connected);

/// Session settings the data manager follows (system variables above this
/// layer; the application installs a source that reads them on every use).
struct DataManagerSettings {
    int accessWidth = 0;            ///< "Default memory access width" (0 automatic)
    QByteArray memZoneRunning;      ///< memory zone while the program runs ("Default": none)
    bool downloadVirtual = false;   ///< downloads go to the virtual addresses
    /// The first program operation (download, attach) has finished; before it
    /// only accesses with flag bit 0 reach the target asynchronously.
    bool initialProgramOpComplete = true;
};
using DataManagerSettingsSource = DataManagerSettings (*)();
void DDM_SetSettingsSource(DataManagerSettingsSource source);

/// The zone an access goes to: a named zone as given; no name while the
/// target runs: the running zone of the settings unless it is "Default";
/// otherwise none (null).
QByteArray GetMemZoneName(const char* zone, bool running);
/// Both zones resolved; no name and "Default" are the same zone.
bool IsSameMemZone(const char* zone1, const char* zone2, bool running);

/// One piece of a download: where it goes (physical and virtual start) and its bytes.
struct DataWriteSegment {
    uint64_t start = 0;
    uint64_t virtualStart = 0;
    QByteArray data;
};

/// What the data manager needs of the device controller; the application
/// uses the controller itself (DataManagerDeviceTarget), tests a fake.
class DataManagerTarget {
public:
    virtual ~DataManagerTarget() = default;
    virtual bool IsConnected() = 0;
    virtual bool IsHalted() = 0;
    virtual bool IsBigEndian() = 0;
    /// The target's memory can be read while it runs (background access).
    virtual bool AccessesMemoryWhileRunning() { return false; }
    /// Synchronous read; the number of bytes read, per-byte states in status.
    virtual int ReadMem(uint64_t addr, uint32_t n, uint32_t flags, const char* zone, uint8_t* data,
                        uint8_t* status) = 0;
    /// The device controller's simple read of one value (access width 0,
    /// after its access checks); the number of bytes read.
    virtual int ReadValue(uint64_t addr, uint32_t n, uint32_t flags, uint8_t* data, uint8_t* status) {
        return ReadMem(addr, n, flags, nullptr, data, status);
    }
    /// Halts a running target for one access; ResumeAfterAccess lets it run again.
    virtual void HaltForAccess() {}
    virtual void ResumeAfterAccess() {}
    /// Schedules a memory-read job (in chunks of `chunk` bytes, 0 whole) whose
    /// result comes back through OnDeviceReadMemDone / OnDeviceReadMemFailed;
    /// 0, or -1 when refused.
    virtual int ScheduleReadMem(uint64_t addr, uint32_t n, uint32_t chunk, int accessWidth, uint32_t flags,
                                const char* zone, uint32_t prio) = 0;
    /// Register-cache index of a DWARF register number (the core-support
    /// layer's mapping), -1 when the core has none.
    virtual int MapDwarfRegister(uint32_t dwarfReg) { return int(dwarfReg); }
    /// Registers are cached while halted (off: every read asks the target).
    virtual bool RegisterCacheEnabled() { return true; }
    /// A count the target moves on at every change of its execution state
    /// (step, state update, resume): cached values read at another count are
    /// of a state that is gone, whether or not its event has arrived yet.
    virtual uint64_t ExecStateGeneration() { return 0; }
    /// Queues a memory-write job (the bytes are copied); 0, or -1 when refused.
    virtual int ScheduleWriteMem(uint64_t, uint32_t, const uint8_t*, int /*accessWidth*/, uint32_t, const char*) {
        return -1;
    }
    /// A core register by index (the host interface's numbering); 0, or -1.
    virtual int ReadReg(uint32_t /*index*/, uint64_t* /*value*/) { return -1; }
    /// A system register by name; 0, or -1.
    virtual int ReadSysReg(const char* /*name*/, uint64_t* /*value*/) { return -1; }
    /// Queues a write of a core register; 0, or -1 when refused.
    virtual int ScheduleWriteReg(uint32_t /*index*/, uint64_t /*value*/) { return -1; }
    /// Queues one job that writes several ranges: (start, size) pairs and
    /// their bytes back to back; 0, or -1 when refused.
    virtual int ScheduleWriteMemMultiple(const std::vector<uint64_t>& /*ranges*/, const QByteArray& /*data*/,
                                         uint32_t /*chunk*/, uint32_t /*flags*/, const char* /*zone*/) {
        return -1;
    }
    /// Schedules a register-read job whose result comes back through
    /// OnDeviceReadRegsDone / OnDeviceReadRegsFailed; 0, or -1 when refused.
    virtual int ScheduleReadRegs(uint32_t /*count*/, const uint32_t* /*indices*/) { return -1; }
    /// Schedules a system-register read job whose result comes back through
    /// OnDeviceReadSysRegDone / OnDeviceReadSysRegFailed; 0, or -1 when refused.
    virtual int ScheduleReadSysReg(const char* /*name*/) { return -1; }
};

/// The registers of the task selected in the RTOS window when that task is
/// not the running context: the RTOS layer installs the source. It answers
/// false while no such task is selected (the CPU's registers are meant);
/// otherwise the value of a register-cache index and its state (CACHE_INVALID
/// when the task's register set lacks it).
using DataManagerTaskRegisterSource = bool (*)(uint32_t regIndex, uint64_t* value, uint8_t* state);
void DDM_SetTaskRegisterSource(DataManagerTaskRegisterSource source);
/// A task of the RTOS window is selected (its registers, not the CPU's, are meant).
bool DDM_IsTaskSelected();
/// A register of the selected task by register-cache index: false without a task.
bool DDM_ReadTaskRegister(uint32_t regIndex, uint64_t* value, uint8_t* state);

/// The device controller as the data manager's target.
std::unique_ptr<DataManagerTarget> DataManagerDeviceTarget();

class CDeviceDataManager : public CDeviceEventListener {
public:
    /// The process's data manager on the device controller, created on first use.
    static CDeviceDataManager* GetInstance();
    /// Whether the target is connected (values can be read from it).
    bool IsTargetConnected() { return target_->IsConnected(); }

    explicit CDeviceDataManager(std::unique_ptr<DataManagerTarget> target);
    ~CDeviceDataManager() override;

    /// Memory bytes: from the cache while halted when all are known, else from
    /// the target (bit 1 of flags: always from the target, cache untouched).
    /// The number of bytes delivered.
    int ReadMem(uint64_t addr, uint32_t n, uint32_t flags, const char* zone, uint8_t* data, uint8_t* status);
    /// The bytes of a location (1 to 8): 0 with the bytes in host order, or -1
    /// when they cannot be had (while disconnected: unless cached as valid).
    int ReadSymData(const ELF_SYM_LOC& loc, uint32_t n, const char* zone, uint8_t* data);
    /// Writes memory bytes: while connected as one queued write job (the cached
    /// copy of the range becomes unknown), otherwise into the cache as valid
    /// bytes, which then stand for target memory (an offline image, a loaded
    /// snapshot). 0, or -1 when refused.
    int WriteMem(uint64_t addr, uint32_t n, const uint8_t* data, int accessWidth, uint32_t flags, const char* zone);

    /// Asynchronous block read: 0/1 when answered at once (listener already
    /// called with data and per-byte states), 2 when pending, 1 when refused
    /// (also while memory cannot be accessed: a running target without
    /// background access, before the first program operation),
    /// 3 only while not connected (listener called with what the cache holds).
    /// The jobs read in chunks of `chunk` bytes (0: whole) with the access
    /// width given (0: automatic) at priority `prio`.
    int ReadMemBlock(CDeviceEventListener* listener, uint64_t addr, uint32_t n, const char* zone, uint32_t flags,
                     uint32_t chunk = 0, int accessWidth = 0, uint32_t prio = 3);
    /// Asynchronous read of a location's bytes (1 to 8; memory, register and
    /// value pieces): a final state when answered at once (the listener's
    /// OnReadSymDataDone or OnReadSymDataFailed already called), 2 when
    /// pending, 1 when refused (bad length, no listener, a location not fully
    /// evaluated, a location other than memory while running, memory that
    /// cannot be accessed now).
    int ReadSymDataAsync(CDeviceEventListener* listener, const ELF_SYM_LOC& loc, uint32_t n, uint32_t flags,
                         const char* zone);
    /// Schedules reads of a location's memory pieces whose bytes are invalid.
    /// 0, or -1 for a location not fully evaluated or an unsupported piece.
    int ReadInvalidatedSymDataAsync(const ELF_SYM_LOC& loc, uint32_t n, const char* zone, uint32_t flags);
    /// Writes a location's bytes (1 to 8, host order, 16 for a binary128 in memory):
    /// memory pieces as memory-write jobs, register pieces as register writes. 0 when all bytes
    /// were handed on, else -1. The caches are not updated.
    int WriteSymDataAsync(const ELF_SYM_LOC& loc, uint32_t n, const char* zone, uint32_t flags, const uint8_t* data);
    /// Schedules reads for the invalid bytes of the range (see above).
    void RequestMemRead(uint64_t addr, uint32_t n, const char* zone, uint32_t flags, uint32_t prio,
                        int accessWidth = 0, uint32_t chunk = 0);
    /// Removes the listener's pending requests; their bytes become invalid again.
    void CancelRequests(CDeviceEventListener* listener);
    int PendingRequestCount() const { return int(requests_.size()); }

    /// A core register of the halted target: cached until the next state
    /// change; 0, or -1 when it cannot be read (never a 0 presented as a value).
    int ReadReg(uint32_t index, uint64_t* value);
    /// A system register by name, cached like the core registers.
    int ReadSysReg(const char* name, uint64_t* value);
    /// Registers of the halted target: from the cache when all are known,
    /// else all read from the target and cached. 0, or -1 (the first status
    /// byte then 1).
    int ReadRegs(uint32_t count, const uint32_t* indices, uint64_t* values, uint8_t* status);
    /// All segments in one write job (a download), at their physical or, by
    /// the settings, virtual addresses; their cached bytes become unknown.
    /// 0, or -1 when refused.
    int WriteMemMultiple(const QList<DataWriteSegment>& segments, uint32_t chunk, uint32_t flags, const char* zone);
    /// A value of 1, 2, 4 or 8 bytes in host order, by the rules of ReadMem:
    /// n when delivered, the target's result otherwise, 0 for another size.
    /// Flag bit 3 halts a running target for the read and resumes it after.
    int ReadValue(uint64_t addr, uint32_t n, uint32_t flags, uint8_t* data);
    /// Writes a value of 1, 2, 4 or 8 bytes given in host order; 0, or -1.
    int WriteValue(uint64_t addr, uint32_t n, const uint8_t* value, uint32_t flags);

    /// Register requests of the register window: the registers from the
    /// cache (listener called when every state is final; the combined state),
    /// a request that is served when a register read finishes, and the read
    /// of the registers not yet known (the number asked for).
    int DeliverRegsFromCache(uint32_t count, const uint32_t* indices, CDeviceEventListener* listener);
    void AddRegsRequest(CDeviceEventListener* listener, uint32_t count, const uint32_t* indices);
    int RequestRegsRead(uint32_t count, const uint32_t* indices);
    /// A system register from the cache: the listener's OnDeviceReadSysRegDone
    /// when its value is known (or its read failed, value 0, or while not
    /// connected); the state. A request waits for the register's read job.
    int DeliverSysRegFromCache(const char* name, CDeviceEventListener* listener);
    void AddSysRegRequest(CDeviceEventListener* listener, const char* name);
    /// Schedules the read of a system register of the halted target unless its
    /// value is known, failed or on its way: 1 when scheduled, 0 when not
    /// needed, -1 when refused.
    int RequestSysRegRead(const char* name);
    /// The cache state of a system register (CACHE_INVALID when unknown).
    int SysRegState(const char* name) const;
    /// Forgets the register and system-register values: after a register
    /// write they no longer stand for the target.
    void InvalidateRegisters();

    void InvalidateAll();

    // Device events.
    void OnDeviceConnectDone(CONNECT_MODES) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES) override { InvalidateAll(); }
    void OnDeviceHaltDone(U64, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64, RESET_MODES) override { InvalidateAll(); }
    void OnDeviceStepped(U64) override { InvalidateAll(); }
    void OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) override;
    void OnDeviceReadMemFailed(U64 addr, U32 n, const char* zone) override;
    void OnDeviceJobProcessed(DEVICE_JOB* job) override;
    void OnDeviceReadRegsDone(U32 count, U32* indices, U64* values, U8* status) override;
    void OnDeviceReadRegsFailed(U32 count, U32* indices) override;
    void OnDeviceReadSysRegDone(const char* name, U64 value) override;
    void OnDeviceReadSysRegFailed(const char* name) override;
    void OnDeviceWriteRegsDone(U32, U32*, U64*) override { InvalidateRegisters(); }
    void OnDeviceWriteRegsFailed(U32, U32*, U64*) override { InvalidateRegisters(); }
    void OnDeviceWriteSysRegDone(const char*, U64) override { InvalidateRegisters(); }
    void OnDeviceWriteSysRegFailed(const char*) override { InvalidateRegisters(); }

private:
    /// A pending read: a memory block, or the bytes of a location.
    struct Request {
        CDeviceEventListener* listener;
        uint64_t addr;
        uint32_t n;
        QByteArray zone;
        bool location = false;
        ELF_SYM_LOC loc{};
        QList<uint32_t> registers;  ///< a register request
        QByteArray sysReg;          ///< a system-register request
        bool operator==(const Request& o) const;
    };
    int DeliverMemFromCache(uint64_t addr, uint32_t n, const char* zone, CDeviceEventListener* listener);
    int DeliverSymDataFromCache(const ELF_SYM_LOC& loc, uint32_t n, const char* zone, CDeviceEventListener* listener);
    void AddRequest(const Request& request);
    void InvalidateLocation(const ELF_SYM_LOC& loc, uint32_t n, const char* zone);
    /// Forgets what was cached when the target's execution state has changed
    /// since: a listener that hears of a halt before the data manager does
    /// must not read the halt before's registers.
    void FollowExecState();
    QByteArray ResolveZone(const char* zone) const;
    bool CanAccessMemoryNow(uint32_t flags) const;
    void RetryRequests();
    /// Register-cache index of a register piece's DWARF number, -1.
    int RegIndexOf(const ELF_LOC_PIECE& piece) const;
    int ReadPieceFromTarget(const ELF_LOC_PIECE& piece, uint32_t n, const char* zone, uint8_t* out);

    std::unique_ptr<DataManagerTarget> target_;
    const MEMBUF_OPS& cache_;
    QList<Request> requests_;
    // Register values live in the core-support layer's register cache
    // (CORE_ReadRegisterSlot), which its own cache reset clears too.
    NamedValueRing sysRegs_;  ///< system registers by name: values, and reads that failed
    uint64_t cachedGeneration_ = 0;  ///< the execution state the cached values are of
};

/// Memory reads of value objects through the data manager: installed by the
/// application once the device controller exists.
void SYM_UseDeviceDataManager();
