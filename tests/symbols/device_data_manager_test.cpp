// The device data manager on a fake target: cached reads, fragmenting of the
// invalid bytes into read jobs, de-duplication of requests, cancelling,
// invalidation by target events, failed and disconnected reads.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core_layer.h"
#include "device_data_manager.h"

namespace {

struct Job {
    uint64_t addr;
    uint32_t n;
    bool operator==(const Job&) const = default;
};

struct FakeTarget : DataManagerTarget {
    bool connected = true, halted = true, backgroundAccess = false;
    std::map<uint64_t, uint8_t> memory;  // readable bytes
    std::vector<Job> jobs;
    int syncReads = 0;

    bool IsConnected() override { return connected; }
    bool IsHalted() override { return halted; }
    bool IsBigEndian() override { return false; }
    bool AccessesMemoryWhileRunning() override { return backgroundAccess; }
    std::string lastZone = "-";
    int ReadMem(uint64_t addr, uint32_t n, uint32_t, const char* zone, uint8_t* data, uint8_t* status) override {
        ++syncReads;
        lastZone = zone ? zone : "";
        if (!connected) return 0;
        for (uint32_t i = 0; i < n; ++i) {
            auto it = memory.find(addr + i);
            data[i] = it == memory.end() ? 0 : it->second;
            status[i] = it == memory.end() ? CACHE_FAILED : CACHE_VALID;
        }
        return int(n);
    }
    int lastAccessWidth = -1;
    uint32_t lastChunk = ~0u, lastPrio = ~0u;
    int ScheduleReadMem(uint64_t addr, uint32_t n, uint32_t chunk, int accessWidth, uint32_t, const char*,
                        uint32_t prio) override {
        lastAccessWidth = accessWidth;
        lastChunk = chunk;
        lastPrio = prio;
        jobs.push_back({addr, n});
        return 0;
    }
    // Halting for one access: the order of events, and the flags the read got.
    std::vector<std::string> accessLog;
    uint32_t valueReadFlags = ~0u;
    void HaltForAccess() override { accessLog.push_back("halt"), halted = true; }
    void ResumeAfterAccess() override { accessLog.push_back("resume"), halted = false; }
    int ReadValue(uint64_t addr, uint32_t n, uint32_t flags, uint8_t* data, uint8_t* status) override {
        accessLog.push_back(halted ? "read halted" : "read running");
        valueReadFlags = flags;
        return ReadMem(addr, n, flags, nullptr, data, status);
    }
    std::map<uint32_t, int> dwarfMap;  // DWARF number -> register index; empty: the same number
    int MapDwarfRegister(uint32_t dwarfReg) override {
        if (dwarfMap.empty()) return int(dwarfReg);
        auto it = dwarfMap.find(dwarfReg);
        return it == dwarfMap.end() ? -1 : it->second;
    }
    bool registerCache = true;
    bool RegisterCacheEnabled() override { return registerCache; }
    int registerReads = 0;
    std::map<uint32_t, uint64_t> registers;
    std::vector<std::pair<uint32_t, uint64_t>> registerWrites;
    int ReadReg(uint32_t index, uint64_t* value) override {
        ++registerReads;
        auto it = registers.find(index);
        if (!connected || it == registers.end()) return -1;
        *value = it->second;
        return 0;
    }
    std::vector<uint64_t> multipleRanges;
    QByteArray multipleData;
    int ScheduleWriteMemMultiple(const std::vector<uint64_t>& ranges, const QByteArray& data, uint32_t, uint32_t,
                                 const char*) override {
        multipleRanges = ranges;
        multipleData = data;
        return 0;
    }
    std::vector<std::vector<uint32_t>> registerJobs;
    int ScheduleReadRegs(uint32_t count, const uint32_t* indices) override {
        registerJobs.emplace_back(indices, indices + count);
        return 0;
    }
    int ScheduleWriteReg(uint32_t index, uint64_t value) override {
        registerWrites.emplace_back(index, value);
        return 0;
    }
    std::vector<std::string> sysRegJobs;
    bool refuseSysRegJobs = false;
    int ScheduleReadSysReg(const char* name) override {
        if (refuseSysRegJobs) return -1;
        sysRegJobs.push_back(name);
        return 0;
    }
    std::vector<Job> writes;
    int ScheduleWriteMem(uint64_t addr, uint32_t n, const uint8_t* data, int, uint32_t, const char*) override {
        writes.push_back({addr, n});
        for (uint32_t i = 0; i < n; ++i) memory[addr + i] = data[i];
        return 0;
    }
};

struct Delivery {
    uint64_t addr;
    std::vector<uint8_t> data, states;
};

struct Listener : CDeviceEventListener {
    std::vector<Delivery> got;
    std::vector<std::vector<uint8_t>> values;  // location reads, in host order
    int failed = 0;
    void OnDeviceReadMemDone(U64 addr, U32 n, const char*, U8* data, U8* states) override {
        got.push_back({addr, std::vector<uint8_t>(data, data + n), std::vector<uint8_t>(states, states + n)});
    }
    void OnReadSymDataDone(const ELF_SYM_LOC&, U32 n, const char*, const U8* data) override {
        values.emplace_back(data, data + n);
    }
    void OnReadSymDataFailed(const ELF_SYM_LOC&, U32, const char*) override { ++failed; }
    std::vector<std::vector<uint64_t>> registers;
    std::vector<std::vector<uint8_t>> registerStates;
    std::vector<std::pair<std::string, uint64_t>> sysRegs;
    void OnDeviceReadSysRegDone(const char* name, U64 value) override { sysRegs.emplace_back(name, value); }
    void OnDeviceReadRegsDone(U32 n, U32*, U64* values, U8* states) override {
        registers.push_back(values ? std::vector<uint64_t>(values, values + n) : std::vector<uint64_t>{});
        registerStates.push_back(states ? std::vector<uint8_t>(states, states + n) : std::vector<uint8_t>{});
    }
};

// Locations of one or two pieces.
ELF_LOC_PIECE Piece(uint32_t kind, uint64_t addressOrValue, uint64_t size = 0, uint32_t reg = 0) {
    ELF_LOC_PIECE p{};
    p.kind = kind;
    p.size = size;
    p.reg = reg;
    if (kind == ELF_LOC_VALUE) p.value = addressOrValue;
    else p.address = addressOrValue;
    return p;
}
ELF_SYM_LOC Loc(ELF_LOC_PIECE a) {
    ELF_SYM_LOC l{};
    l.count = 1;
    l.pieces[0] = a;
    return l;
}
ELF_SYM_LOC Loc(ELF_LOC_PIECE a, ELF_LOC_PIECE b) {
    ELF_SYM_LOC l = Loc(a);
    l.count = 2;
    l.pieces[1] = b;
    return l;
}

class DataManager : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = std::make_unique<FakeTarget>();
        target = t.get();
        for (uint64_t a = 0x1000; a < 0x1100; ++a) target->memory[a] = uint8_t(a);
        dm = std::make_unique<CDeviceDataManager>(std::move(t));
    }
    // Completes every scheduled job as the device controller would.
    void FinishJobs() {
        std::vector<Job> jobs;
        jobs.swap(target->jobs);
        for (const Job& j : jobs) {
            std::vector<uint8_t> data(j.n), states(j.n);
            target->ReadMem(j.addr, j.n, 0, nullptr, data.data(), states.data());
            dm->OnDeviceReadMemDone(j.addr, j.n, nullptr, data.data(), states.data());
        }
    }
    void Cache(uint64_t addr, uint32_t n) {
        std::vector<uint8_t> data(n), states(n);
        ASSERT_EQ(dm->ReadMem(addr, n, 0, nullptr, data.data(), states.data()), int(n));
    }
    FakeTarget* target = nullptr;
    std::unique_ptr<CDeviceDataManager> dm;
};

TEST_F(DataManager, SynchronousReadsAreCachedWhileHalted) {
    uint8_t data[4], states[4];
    ASSERT_EQ(dm->ReadMem(0x1010, 4, 0, nullptr, data, states), 4);
    ASSERT_EQ(dm->ReadMem(0x1010, 4, 0, nullptr, data, states), 4);
    EXPECT_EQ(target->syncReads, 1);
    EXPECT_EQ(data[0], 0x10);
    ASSERT_EQ(dm->ReadMem(0x1010, 4, 2, nullptr, data, states), 4) << "bit 1 reads the target directly";
    EXPECT_EQ(target->syncReads, 2);

    // Every change of the target's state discards the cache.
    for (int event = 0; event < 4; ++event) {
        const int before = target->syncReads;
        switch (event) {
        case 0: dm->OnDeviceHaltDone(0, HALT_REASONS{}); break;
        case 1: dm->OnDeviceResumeDone(RESUME_MODES{}); break;
        case 2: dm->OnDeviceStepped(0); break;
        case 3: dm->OnDeviceResetDone(0, RESET_MODES{}); break;
        }
        ASSERT_EQ(dm->ReadMem(0x1010, 4, 0, nullptr, data, states), 4);
        EXPECT_EQ(target->syncReads, before + 1) << "event " << event;
    }
}

TEST_F(DataManager, HalfCachedBlockReadsOnlyTheInvalidPart) {
    Cache(0x1000, 4);
    Listener l;
    EXPECT_EQ(dm->ReadMemBlock(&l, 0x1000, 8, nullptr, 0), CACHE_PENDING);
    EXPECT_TRUE(l.got.empty());
    EXPECT_EQ(target->jobs, (std::vector<Job>{{0x1004, 4}}));
    FinishJobs();
    ASSERT_EQ(l.got.size(), 1u);
    EXPECT_EQ(l.got[0].data, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(l.got[0].states, std::vector<uint8_t>(8, CACHE_VALID));
    EXPECT_EQ(dm->PendingRequestCount(), 0);
    // Now cached: answered at once.
    EXPECT_EQ(dm->ReadMemBlock(&l, 0x1000, 8, nullptr, 0), CACHE_VALID);
    EXPECT_EQ(l.got.size(), 2u);
    EXPECT_TRUE(target->jobs.empty());
}

TEST_F(DataManager, ScatteredGapsGiveFiveFragmentsAndOneWholeRangeJob) {
    // Six invalid gaps between cached bytes.
    for (uint64_t a = 0x1000; a < 0x1018; a += 4) Cache(a + 2, 2);
    Listener l;
    EXPECT_EQ(dm->ReadMemBlock(&l, 0x1000, 0x18, nullptr, 0), CACHE_PENDING);
    ASSERT_EQ(target->jobs.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(target->jobs[i], (Job{0x1000u + 4u * i, 2})) << i;
    EXPECT_EQ(target->jobs[5], (Job{0x1000, 0x18}));
}

TEST_F(DataManager, FragmentsOfValueSizeAreAligned) {
    struct C {
        uint64_t cacheLo;  // cached from here up to the gap, and 2 bytes after it
        uint64_t gap;
        uint32_t gapLen;
        Job job;
    } cases[] = {
        {0x1000, 0x1001, 2, {0x1000, 4}},  // 2 bytes at an odd address
        {0x1000, 0x1002, 4, {0x1000, 6}},  // 4 bytes 2 above a multiple of 4
        {0x1000, 0x1001, 3, {0x1001, 3}},  // 3 bytes: no value size, read as they are
    };
    for (const C& c : cases) {
        dm->InvalidateAll();
        target->jobs.clear();
        Cache(c.cacheLo, uint32_t(c.gap - c.cacheLo));
        Cache(c.gap + c.gapLen, 2);
        Listener l;
        dm->ReadMemBlock(&l, c.gap, c.gapLen, nullptr, 0);
        ASSERT_EQ(target->jobs.size(), 1u) << std::hex << c.gap;
        EXPECT_EQ(target->jobs[0], c.job) << std::hex << c.gap;
        dm->CancelRequests(&l);
    }
}

TEST_F(DataManager, EqualRequestsAreQueuedOnceAndServedByOneRead) {
    Listener a, b;
    EXPECT_EQ(dm->ReadMemBlock(&a, 0x1020, 16, nullptr, 0), CACHE_PENDING);
    EXPECT_EQ(dm->ReadMemBlock(&a, 0x1020, 16, nullptr, 0), CACHE_PENDING);
    EXPECT_EQ(dm->ReadMemBlock(&b, 0x1020, 16, nullptr, 0), CACHE_PENDING);
    EXPECT_EQ(dm->PendingRequestCount(), 2);
    EXPECT_EQ(target->jobs.size(), 1u) << "pending bytes are not asked for again";
    FinishJobs();
    EXPECT_EQ(a.got.size(), 1u);
    EXPECT_EQ(b.got.size(), 1u);
    EXPECT_EQ(dm->PendingRequestCount(), 0);
}

TEST_F(DataManager, CancelledRequestLeavesItsRangeInvalid) {
    {
        Listener gone;
        dm->ReadMemBlock(&gone, 0x1040, 8, nullptr, 0);
        dm->CancelRequests(&gone);
    }
    EXPECT_EQ(dm->PendingRequestCount(), 0);
    target->jobs.clear();
    Listener next;
    EXPECT_EQ(dm->ReadMemBlock(&next, 0x1040, 8, nullptr, 0), CACHE_PENDING);
    EXPECT_EQ(target->jobs, (std::vector<Job>{{0x1040, 8}})) << "the next reader triggers a new read";
}

TEST_F(DataManager, FailedReadsAreReportedNotZero) {
    Listener l;
    dm->ReadMemBlock(&l, 0x2000, 4, nullptr, 0);  // not readable on the fake
    dm->OnDeviceReadMemFailed(0x2000, 4, nullptr);
    ASSERT_EQ(l.got.size(), 1u);
    EXPECT_EQ(l.got[0].states, std::vector<uint8_t>(4, CACHE_FAILED));

    ELF_SYM_LOC loc{};
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_ADDRESS;
    loc.pieces[0].address = 0x2000;
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(dm->ReadSymData(loc, 4, nullptr, out), -1);
    loc.pieces[0].address = 0x1008;
    ASSERT_EQ(dm->ReadSymData(loc, 4, nullptr, out), 0);
    EXPECT_EQ(out[0], 0x08);
    EXPECT_EQ(dm->ReadSymData(loc, 9, nullptr, out), -1) << "more than 8 bytes";
    EXPECT_EQ(dm->ReadSymData(loc, 0, nullptr, out), -1);

    ELF_SYM_LOC constant{};
    constant.count = 1;
    constant.pieces[0].kind = ELF_LOC_VALUE;
    constant.pieces[0].value = 0x11223344;
    ASSERT_EQ(dm->ReadSymData(constant, 2, nullptr, out), 0);
    EXPECT_EQ(out[0], 0x44);
    EXPECT_EQ(out[1], 0x33);
}

// While disconnected nothing can be read: the cache answers with what it
// holds, and what it never held is unknown, never a value of 0.
TEST_F(DataManager, DisconnectedReadsAnswerFromTheCacheOnly) {
    Cache(0x1000, 4);
    target->connected = false;
    Listener l;
    EXPECT_EQ(dm->ReadMemBlock(&l, 0x1000, 8, nullptr, 0), CACHE_INVALID);
    ASSERT_EQ(l.got.size(), 1u);
    EXPECT_EQ(l.got[0].states, (std::vector<uint8_t>{0, 0, 0, 0, 3, 3, 3, 3}));
    EXPECT_TRUE(target->jobs.empty());

    ELF_SYM_LOC loc{};
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_ADDRESS;
    loc.pieces[0].address = 0x1004;
    uint8_t out[4];
    EXPECT_EQ(dm->ReadSymData(loc, 4, nullptr, out), -1);
    loc.pieces[0].address = 0x1000;
    EXPECT_EQ(dm->ReadSymData(loc, 4, nullptr, out), 0);

    dm->OnDeviceDisconnectDone();
    EXPECT_EQ(dm->ReadSymData(loc, 4, nullptr, out), -1) << "disconnecting discards the cache";
}

TEST_F(DataManager, WritesGoToTheTargetOrBecomeTheOfflineMemory) {
    // Connected: one queued write, and the cached copy is not served stale.
    Cache(0x1000, 8);
    const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(dm->WriteMem(0x1002, 4, bytes, 0, 0, nullptr), 0);
    ASSERT_EQ(target->writes, (std::vector<Job>{{0x1002, 4}}));
    std::vector<uint8_t> data(8), states(8);
    ASSERT_EQ(dm->ReadMem(0x1000, 8, 0, nullptr, data.data(), states.data()), 8);
    EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0x01, 0xDE, 0xAD, 0xBE, 0xEF, 0x06, 0x07}));

    // Disconnected: the bytes are kept as valid memory that reads then see.
    target->connected = false;
    const uint8_t offline[3] = {1, 2, 3};
    ASSERT_EQ(dm->WriteMem(0x5000, 3, offline, 0, 0, nullptr), 0);
    EXPECT_EQ(target->writes.size(), 1u);
    std::vector<uint8_t> back(4), backStates(4);
    dm->ReadMem(0x5000, 4, 0, nullptr, back.data(), backStates.data());
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ(backStates, (std::vector<uint8_t>{CACHE_VALID, CACHE_VALID, CACHE_VALID, CACHE_INVALID}));
    EXPECT_EQ(dm->WriteMem(0x5000, 0, offline, 0, 0, nullptr), -1);

    // A written PC (a snapshot's registers going back) keeps that memory; a
    // halt after the target ran does not.
    dm->OnDeviceHaltDone(0x0800'0194, HALT_PC_WRITTEN);
    dm->ReadMem(0x5000, 4, 0, nullptr, back.data(), backStates.data());
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ(backStates, (std::vector<uint8_t>{CACHE_VALID, CACHE_VALID, CACHE_VALID, CACHE_INVALID}));
    dm->OnDeviceHaltDone(0x0800'0194, HALT_USER_BP);
    dm->ReadMem(0x5000, 4, 0, nullptr, back.data(), backStates.data());
    EXPECT_EQ(backStates[0], CACHE_INVALID);
}

// Location reads: memory pieces through read jobs for the invalid bytes, the
// requester called back once, later reads answered from the cache.
TEST_F(DataManager, LocationReadsWaitForTheirBytesThenComeFromTheCache) {
    Listener l;
    const ELF_SYM_LOC word = Loc(Piece(ELF_LOC_ADDRESS, 0x1010));
    EXPECT_EQ(dm->ReadSymDataAsync(&l, word, 4, 0, nullptr), CACHE_PENDING);
    EXPECT_EQ(dm->ReadSymDataAsync(&l, word, 4, 0, nullptr), CACHE_PENDING);
    EXPECT_EQ(dm->PendingRequestCount(), 1) << "an equal request is queued once";
    EXPECT_EQ(target->jobs, (std::vector<Job>{{0x1010, 4}}));
    EXPECT_TRUE(l.values.empty());
    FinishJobs();
    ASSERT_EQ(l.values, (std::vector<std::vector<uint8_t>>{{0x10, 0x11, 0x12, 0x13}}));
    EXPECT_EQ(dm->PendingRequestCount(), 0);

    EXPECT_EQ(dm->ReadSymDataAsync(&l, word, 4, 0, nullptr), CACHE_VALID);
    EXPECT_EQ(l.values.size(), 2u);
    EXPECT_TRUE(target->jobs.empty());

    // Two pieces (2 bytes here, 2 there) make one value; a constant needs no read.
    Listener two;
    const ELF_SYM_LOC split = Loc(Piece(ELF_LOC_ADDRESS, 0x1020, 2), Piece(ELF_LOC_ADDRESS, 0x1040, 2));
    EXPECT_EQ(dm->ReadSymDataAsync(&two, split, 4, 0, nullptr), CACHE_PENDING);
    EXPECT_EQ(target->jobs, (std::vector<Job>{{0x1020, 2}, {0x1040, 2}}));
    FinishJobs();
    EXPECT_EQ(two.values, (std::vector<std::vector<uint8_t>>{{0x20, 0x21, 0x40, 0x41}}));
    Listener constant;
    EXPECT_EQ(dm->ReadSymDataAsync(&constant, Loc(Piece(ELF_LOC_VALUE, 0x0102)), 2, 0, nullptr), CACHE_VALID);
    EXPECT_EQ(constant.values, (std::vector<std::vector<uint8_t>>{{0x02, 0x01}}));

    // A halt discards the bytes: the next read asks the target again.
    dm->OnDeviceHaltDone(0, HALT_REASONS{});
    EXPECT_EQ(dm->ReadSymDataAsync(&l, word, 4, 0, nullptr), CACHE_PENDING);
    EXPECT_EQ(target->jobs.size(), 1u);
}

TEST_F(DataManager, LocationReadsRefuseWhatCannotBeRead) {
    Listener l;
    const ELF_SYM_LOC word = Loc(Piece(ELF_LOC_ADDRESS, 0x1010));
    ELF_SYM_LOC frameRelative = Loc(Piece(ELF_LOC_FRAME_BASE, 0));
    frameRelative.pieces[0].offset = -8;
    target->registers[7] = 0x1234;
    const ELF_SYM_LOC reg = Loc(Piece(ELF_LOC_REGISTER, 0, 0, 7));
    const struct {
        const char* what;
        const ELF_SYM_LOC* loc;
        uint32_t n;
        CDeviceEventListener* listener;
    } refused[] = {
        {"no bytes", &word, 0, &l},
        {"more than 8 bytes", &word, 9, &l},
        {"no listener", &word, 4, nullptr},
        {"not evaluated in a frame", &frameRelative, 4, &l},
    };
    for (const auto& c : refused) EXPECT_EQ(dm->ReadSymDataAsync(c.listener, *c.loc, c.n, 0, nullptr), 1) << c.what;
    EXPECT_TRUE(target->jobs.empty());
    EXPECT_TRUE(l.values.empty());
    EXPECT_EQ(l.failed, 0);

    // Registers of the halted target are answered at once; of a running one refused.
    EXPECT_EQ(dm->ReadSymDataAsync(&l, reg, 2, 0, nullptr), CACHE_VALID);
    EXPECT_EQ(l.values, (std::vector<std::vector<uint8_t>>{{0x34, 0x12}}));
    target->halted = false;
    EXPECT_EQ(dm->ReadSymDataAsync(&l, reg, 2, 0, nullptr), 1);
    EXPECT_EQ(dm->ReadSymDataAsync(&l, word, 4, 0, nullptr), 1) << "no background access";
    EXPECT_EQ(dm->ReadMemBlock(&l, 0x1010, 4, nullptr, 0), 1);
    EXPECT_TRUE(target->jobs.empty());
    target->backgroundAccess = true;
    EXPECT_EQ(dm->ReadSymDataAsync(&l, word, 4, 0, nullptr), CACHE_PENDING) << "memory of a running target is read";
    target->halted = true;

    // An unreadable address is reported as failed, not as zeros.
    Listener bad;
    EXPECT_EQ(dm->ReadSymDataAsync(&bad, Loc(Piece(ELF_LOC_ADDRESS, 0x9000)), 4, 0, nullptr), CACHE_PENDING);
    FinishJobs();
    EXPECT_EQ(bad.failed, 1);
    EXPECT_TRUE(bad.values.empty());

    // Cancelled, the bytes are invalid again; disconnected, the cache answers alone.
    Listener gone;
    EXPECT_EQ(dm->ReadSymDataAsync(&gone, Loc(Piece(ELF_LOC_ADDRESS, 0x1080)), 4, 0, nullptr), CACHE_PENDING);
    dm->CancelRequests(&gone);
    EXPECT_EQ(dm->PendingRequestCount(), 0);
    target->jobs.clear();
    target->connected = false;
    EXPECT_EQ(dm->ReadSymDataAsync(&gone, Loc(Piece(ELF_LOC_ADDRESS, 0x1080)), 4, 0, nullptr), CACHE_INVALID);
    EXPECT_EQ(gone.failed, 1);
    EXPECT_TRUE(target->jobs.empty());
}

TEST_F(DataManager, LocationWritesGoToMemoryAndRegisters) {
    const uint8_t bytes[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    EXPECT_EQ(dm->WriteSymDataAsync(Loc(Piece(ELF_LOC_ADDRESS, 0x1010)), 4, nullptr, 0, bytes), 0);
    EXPECT_EQ(target->writes, (std::vector<Job>{{0x1010, 4}}));
    EXPECT_EQ(target->memory[0x1013], 0xD4);
    // Two pieces: the first two bytes to memory, the next two to register 3's low
    // half; its upper half keeps what it held.
    target->registers[3] = 0x11223344;
    EXPECT_EQ(dm->WriteSymDataAsync(Loc(Piece(ELF_LOC_ADDRESS, 0x1030, 2), Piece(ELF_LOC_REGISTER, 0, 2, 3)), 4,
                                    nullptr, 0, bytes),
              0);
    EXPECT_EQ(target->writes.back(), (Job{0x1030, 2}));
    EXPECT_EQ(target->registerWrites, (std::vector<std::pair<uint32_t, uint64_t>>{{3, 0x1122D4C3}}));
    // A written value is read anew, never taken from the old cache.
    Listener l;
    EXPECT_EQ(dm->ReadSymDataAsync(&l, Loc(Piece(ELF_LOC_ADDRESS, 0x1010)), 4, 0, nullptr), CACHE_PENDING);
    FinishJobs();
    EXPECT_EQ(l.values, (std::vector<std::vector<uint8_t>>{{0xA1, 0xB2, 0xC3, 0xD4}}));
    // Constants and unevaluated locations have nothing to write to.
    EXPECT_EQ(dm->WriteSymDataAsync(Loc(Piece(ELF_LOC_VALUE, 5)), 4, nullptr, 0, bytes), -1);
    EXPECT_EQ(dm->WriteSymDataAsync(Loc(Piece(ELF_LOC_FRAME_BASE, 0)), 4, nullptr, 0, bytes), -1);
    EXPECT_EQ(dm->WriteSymDataAsync(Loc(Piece(ELF_LOC_ADDRESS, 0x1010)), 0, nullptr, 0, bytes), -1);
}

// Values of 1, 2, 4 and 8 bytes by the rules of memory reads; other sizes refused.
TEST_F(DataManager, ValuesAreReadAndWrittenInWholeSizes) {
    uint8_t v[8] = {};
    EXPECT_EQ(dm->ReadValue(0x1010, 4, 0, v), 4);
    EXPECT_EQ(std::vector<uint8_t>(v, v + 4), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
    EXPECT_EQ(dm->ReadValue(0x1010, 4, 0, v), 4);
    EXPECT_EQ(target->syncReads, 1) << "the second read comes from the cache";
    EXPECT_EQ(dm->ReadValue(0x1010, 3, 0, v), 0);
    EXPECT_EQ(dm->ReadValue(0x1010, 4, 0, nullptr), -1);
    const uint8_t w[2] = {0xEE, 0xFF};
    EXPECT_EQ(dm->WriteValue(0x1020, 2, w, 0), 0);
    EXPECT_EQ(target->writes, (std::vector<Job>{{0x1020, 2}}));
    EXPECT_EQ(dm->WriteValue(0x1020, 3, w, 0), -1);
}

// The register window's requests: known registers answer at once, the others
// are read once (not again while on their way) and the requester is called
// when they arrive; a halt forgets them.
TEST_F(DataManager, RegisterRequestsAreServedWhenTheReadFinishes) {
    const uint32_t regs[3] = {0, 1, 15};
    target->registers = {{0, 100}, {1, 101}, {15, 0x8000}};
    uint64_t values[3];
    uint8_t states[3];
    ASSERT_EQ(dm->ReadRegs(1, regs, values, states), 0);  // r0 is known from here on
    Listener l;
    EXPECT_EQ(dm->DeliverRegsFromCache(3, regs, &l), CACHE_INVALID);
    EXPECT_TRUE(l.registers.empty());
    dm->AddRegsRequest(&l, 3, regs);
    dm->AddRegsRequest(&l, 3, regs);
    EXPECT_EQ(dm->PendingRequestCount(), 1);
    EXPECT_EQ(dm->RequestRegsRead(3, regs), 2);
    EXPECT_EQ(dm->RequestRegsRead(3, regs), 0) << "on their way: not asked again";
    ASSERT_EQ(target->registerJobs, (std::vector<std::vector<uint32_t>>{{1, 15}}));
    EXPECT_EQ(dm->DeliverRegsFromCache(3, regs, nullptr), CACHE_PENDING);

    uint32_t done[2] = {1, 15};
    uint64_t got[2] = {101, 0x8000};
    uint8_t ok[2] = {CACHE_VALID, CACHE_VALID};
    dm->OnDeviceReadRegsDone(2, done, got, ok);
    ASSERT_EQ(l.registers, (std::vector<std::vector<uint64_t>>{{100, 101, 0x8000}}));
    EXPECT_EQ(l.registerStates, (std::vector<std::vector<uint8_t>>{{0, 0, 0}}));
    EXPECT_EQ(dm->PendingRequestCount(), 0);

    // A failed read is final (reported failed), and a halt forgets everything.
    dm->OnDeviceHaltDone(0, HALT_REASONS{});
    EXPECT_EQ(dm->RequestRegsRead(1, &regs[2]), 1);
    dm->OnDeviceReadRegsFailed(1, done + 1);
    EXPECT_EQ(dm->DeliverRegsFromCache(1, &regs[2], &l), CACHE_FAILED);
    EXPECT_EQ(l.registerStates.back(), (std::vector<uint8_t>{CACHE_FAILED}));
    EXPECT_EQ(dm->ReadRegs(3, regs, values, states), 0) << "a synchronous read asks the target again";
    EXPECT_EQ(values[2], 0x8000u);
}

// Register values are kept in the core-support layer's register cache, not in
// a table of the data manager's own: what the layer's slot holds is the
// answer, the layer's cache reset makes the target be asked again, and a
// register without a slot is read every time and reported failed from the cache.
TEST_F(DataManager, RegistersLiveInTheCoreLayersSlots) {
    target->registers = {{2, 22}, {5000, 7}};
    uint64_t v = 0;
    ASSERT_EQ(dm->ReadReg(2, &v), 0);
    uint64_t slot = 0;
    uint8_t state = CACHE_INVALID;
    ASSERT_TRUE(CORE_ReadRegisterSlot(2, &slot, &state));
    EXPECT_EQ(slot, 22u);
    EXPECT_EQ(state, CACHE_VALID);

    ASSERT_TRUE(CORE_WriteRegisterSlot(2, 99, CACHE_VALID));
    ASSERT_EQ(dm->ReadReg(2, &v), 0);
    EXPECT_EQ(v, 99u);
    EXPECT_EQ(target->registerReads, 1);

    CORE_ResetCaches();
    const uint32_t two = 2;
    Listener l;
    EXPECT_EQ(dm->DeliverRegsFromCache(1, &two, &l), CACHE_INVALID);
    ASSERT_EQ(dm->ReadReg(2, &v), 0);
    EXPECT_EQ(v, 22u);
    EXPECT_EQ(target->registerReads, 2);

    // A write forgets the values (the register window's edits).
    dm->OnDeviceWriteRegsDone(0, nullptr, nullptr);
    ASSERT_TRUE(CORE_ReadRegisterSlot(2, nullptr, &state));
    EXPECT_EQ(state, CACHE_INVALID);

    const uint32_t far = 5000;
    EXPECT_FALSE(CORE_ReadRegisterSlot(far, nullptr, &state));
    ASSERT_EQ(dm->ReadReg(far, &v), 0);
    ASSERT_EQ(dm->ReadReg(far, &v), 0);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(target->registerReads, 4);
    EXPECT_EQ(dm->RequestRegsRead(1, &far), 1);
    EXPECT_EQ(dm->RequestRegsRead(1, &far), 1) << "no slot remembers it is on its way";
    EXPECT_EQ(dm->DeliverRegsFromCache(1, &far, &l), CACHE_FAILED);
}

// The read of a system register the register window waits for: one job per
// name while it is on its way, none for a known or failed one, none while the
// target runs; the answer serves the request. A register write makes the
// register values stale.
TEST_F(DataManager, SystemRegisterReadsAreScheduledOnce) {
    Listener l;
    dm->AddSysRegRequest(&l, "mstatus");
    EXPECT_EQ(dm->RequestSysRegRead("mstatus"), 1);
    EXPECT_EQ(dm->RequestSysRegRead("mstatus"), 0) << "on its way";
    EXPECT_EQ(dm->SysRegState("mstatus"), CACHE_PENDING);
    EXPECT_EQ(target->sysRegJobs, (std::vector<std::string>{"mstatus"}));
    dm->OnDeviceReadSysRegDone("mstatus", 0x1880);
    EXPECT_EQ(l.sysRegs, (std::vector<std::pair<std::string, uint64_t>>{{"mstatus", 0x1880}}));
    EXPECT_EQ(dm->SysRegState("mstatus"), CACHE_VALID);
    EXPECT_EQ(dm->RequestSysRegRead("mstatus"), 0) << "known";
    EXPECT_EQ(dm->RequestSysRegRead("mtvec"), 1);
    dm->OnDeviceReadSysRegFailed("mtvec");
    EXPECT_EQ(dm->SysRegState("mtvec"), CACHE_FAILED);
    EXPECT_EQ(dm->RequestSysRegRead("mtvec"), 0) << "failed is final until the next halt";
    EXPECT_EQ(dm->SysRegState("never"), CACHE_INVALID);
    target->refuseSysRegJobs = true;
    EXPECT_EQ(dm->RequestSysRegRead("mcause"), -1);
    EXPECT_EQ(dm->SysRegState("mcause"), CACHE_INVALID) << "a refused job leaves nothing on its way";
    target->refuseSysRegJobs = false;
    target->halted = false;
    EXPECT_EQ(dm->RequestSysRegRead("mcause"), 0) << "not while running";
    EXPECT_EQ(target->sysRegJobs.size(), 2u);
    target->halted = true;

    // Written registers are read again.
    const uint32_t r0 = 0;
    target->registers = {{0, 5}};
    uint64_t v = 0;
    uint8_t st = 0;
    ASSERT_EQ(dm->ReadRegs(1, &r0, &v, &st), 0);
    EXPECT_EQ(dm->DeliverRegsFromCache(1, &r0, nullptr), CACHE_VALID);
    uint64_t written = 6;
    uint32_t index = 0;
    dm->OnDeviceWriteRegsDone(1, &index, &written);
    EXPECT_EQ(dm->DeliverRegsFromCache(1, &r0, nullptr), CACHE_INVALID);
    EXPECT_EQ(dm->SysRegState("mstatus"), CACHE_INVALID);
    ASSERT_EQ(dm->RequestSysRegRead("mstatus"), 1);
    dm->OnDeviceReadSysRegDone("mstatus", 1);
    dm->OnDeviceWriteSysRegDone("mstatus", 2);
    EXPECT_EQ(dm->SysRegState("mstatus"), CACHE_INVALID);
}

DataManagerSettings g_settings;
DataManagerSettings TestSettings() { return g_settings; }

// Zones: a named zone as given; none while running: the running zone of the
// settings unless it is "Default".
TEST_F(DataManager, AccessesWithoutZoneGoToTheRunningZoneWhileRunning) {
    DDM_SetSettingsSource(&TestSettings);
    g_settings.memZoneRunning = "AHB-AP";
    const struct {
        const char* a;
        const char* b;
        bool running;
        bool same;
    } zones[] = {
        {nullptr, "Default", false, true}, {nullptr, nullptr, true, true}, {"APB", "APB", false, true},
        {"APB", "AHB-AP", false, false},   {nullptr, "AHB-AP", true, true}, {nullptr, "AHB-AP", false, false},
    };
    for (const auto& z : zones)
        EXPECT_EQ(IsSameMemZone(z.a, z.b, z.running), z.same)
            << (z.a ? z.a : "none") << " / " << (z.b ? z.b : "none") << (z.running ? " running" : "");
    uint8_t data[4], states[4];
    target->halted = false;
    dm->ReadMem(0x1010, 4, 0, nullptr, data, states);
    EXPECT_EQ(target->lastZone, "AHB-AP");
    dm->ReadMem(0x1010, 4, 0, "APB", data, states);
    EXPECT_EQ(target->lastZone, "APB");
    g_settings.memZoneRunning = "Default";
    dm->ReadMem(0x1010, 4, 0, nullptr, data, states);
    EXPECT_EQ(target->lastZone, "");
    target->halted = true;
    g_settings = DataManagerSettings{};
    DDM_SetSettingsSource(nullptr);
}

// A download writes all segments in one job, at the physical or the virtual
// addresses, and the cached bytes there are read again afterwards.
TEST_F(DataManager, DownloadSegmentsGoInOneJob) {
    Cache(0x1000, 8);
    DDM_SetSettingsSource(&TestSettings);
    const QList<DataWriteSegment> segments = {{0x1000, 0x8001000, QByteArray("\x01\x02", 2)},
                                              {0x1004, 0x8001004, QByteArray("\x03", 1)}};
    ASSERT_EQ(dm->WriteMemMultiple(segments, 0, 0, nullptr), 0);
    EXPECT_EQ(target->multipleRanges, (std::vector<uint64_t>{0x1000, 2, 0x1004, 1}));
    EXPECT_EQ(target->multipleData, QByteArray("\x01\x02\x03", 3));
    const int before = target->syncReads;
    uint8_t data[8], states[8];
    dm->ReadMem(0x1000, 8, 0, nullptr, data, states);
    EXPECT_EQ(target->syncReads, before + 1) << "written bytes are not taken from the old cache";
    g_settings.downloadVirtual = true;
    ASSERT_EQ(dm->WriteMemMultiple(segments, 0, 0, nullptr), 0);
    EXPECT_EQ(target->multipleRanges, (std::vector<uint64_t>{0x8001000, 2, 0x8001004, 1}));
    g_settings = DataManagerSettings{};
    DDM_SetSettingsSource(nullptr);
    EXPECT_EQ(dm->WriteMemMultiple({}, 0, 0, nullptr), -1);
}

// System registers by name: a request waits for the read job, which also
// fills the cache for the next question; a failed read is final.
TEST_F(DataManager, SystemRegisterRequestsWaitForTheirRead) {
    Listener l;
    EXPECT_EQ(dm->DeliverSysRegFromCache("PRIMASK", &l), CACHE_INVALID);
    dm->AddSysRegRequest(&l, "PRIMASK");
    dm->AddSysRegRequest(&l, "PRIMASK");
    dm->AddSysRegRequest(&l, "BASEPRI");
    EXPECT_EQ(dm->PendingRequestCount(), 2);
    dm->OnDeviceReadSysRegDone("PRIMASK", 1);
    EXPECT_EQ(l.sysRegs, (std::vector<std::pair<std::string, uint64_t>>{{"PRIMASK", 1}}));
    EXPECT_EQ(dm->PendingRequestCount(), 1);
    dm->OnDeviceReadSysRegFailed("BASEPRI");
    EXPECT_EQ(dm->PendingRequestCount(), 0);
    EXPECT_EQ(l.sysRegs.size(), 2u);
    EXPECT_EQ(dm->DeliverSysRegFromCache("PRIMASK", &l), CACHE_VALID);
    EXPECT_EQ(dm->DeliverSysRegFromCache("BASEPRI", nullptr), CACHE_FAILED);
    uint64_t v = 0;
    EXPECT_EQ(dm->ReadSysReg("PRIMASK", &v), 0);
    EXPECT_EQ(v, 1u);
    dm->OnDeviceHaltDone(0, HALT_REASONS{});
    EXPECT_EQ(dm->DeliverSysRegFromCache("PRIMASK", nullptr), CACHE_INVALID) << "a halt forgets them";
}

// The named cache keeps the last 1000 system registers read: the 1001st name
// takes the oldest entry, a name read again keeps its own; two names with the
// same djb2 hash ("Aa", "B@") never answer for each other; with the register
// cache off nothing is answered from it.
TEST_F(DataManager, SystemRegisterCacheIsARingOfAThousand) {
    for (int i = 0; i <= 1000; ++i) dm->OnDeviceReadSysRegDone(("R" + std::to_string(i)).c_str(), uint64_t(i));
    dm->OnDeviceReadSysRegDone("R5", 55);
    Listener l;
    EXPECT_EQ(dm->DeliverSysRegFromCache("R0", &l), CACHE_INVALID) << "the oldest entry was overwritten";
    EXPECT_EQ(dm->DeliverSysRegFromCache("R1", &l), CACHE_VALID);
    EXPECT_EQ(dm->DeliverSysRegFromCache("R5", &l), CACHE_VALID);
    EXPECT_EQ(dm->DeliverSysRegFromCache("R1000", &l), CACHE_VALID);
    EXPECT_EQ(l.sysRegs, (std::vector<std::pair<std::string, uint64_t>>{{"R1", 1}, {"R5", 55}, {"R1000", 1000}}));

    dm->OnDeviceReadSysRegDone("Aa", 7);
    EXPECT_EQ(dm->DeliverSysRegFromCache("B@", nullptr), CACHE_INVALID);
    dm->OnDeviceReadSysRegFailed("B@");
    EXPECT_EQ(dm->DeliverSysRegFromCache("B@", nullptr), CACHE_FAILED);
    uint64_t v = 0;
    EXPECT_EQ(dm->ReadSysReg("Aa", &v), 0);
    EXPECT_EQ(v, 7u);

    target->registerCache = false;
    EXPECT_EQ(dm->DeliverSysRegFromCache("Aa", nullptr), CACHE_FAILED);
}

// Before the first program operation only reads that say so (flag bit 0) go
// to the target.
TEST_F(DataManager, ReadsWaitForTheFirstProgramOperation) {
    DDM_SetSettingsSource(&TestSettings);
    g_settings.initialProgramOpComplete = false;
    g_settings.accessWidth = 2;
    Listener l;
    EXPECT_EQ(dm->ReadMemBlock(&l, 0x1010, 4, nullptr, 0), 1);
    EXPECT_EQ(dm->ReadSymDataAsync(&l, Loc(Piece(ELF_LOC_ADDRESS, 0x1010)), 4, 0, nullptr), 1);
    EXPECT_TRUE(target->jobs.empty());
    EXPECT_EQ(dm->ReadMemBlock(&l, 0x1010, 4, nullptr, 1), CACHE_PENDING);
    EXPECT_EQ(target->jobs, (std::vector<Job>{{0x1010, 4}}));
    // Location pieces are read with the session's access width.
    g_settings.initialProgramOpComplete = true;
    EXPECT_EQ(dm->ReadSymDataAsync(&l, Loc(Piece(ELF_LOC_ADDRESS, 0x1020)), 2, 0, nullptr), CACHE_PENDING);
    EXPECT_EQ(target->lastAccessWidth, 2);
    g_settings = DataManagerSettings{};
    DDM_SetSettingsSource(nullptr);
}

}  // namespace

namespace {

// Flag bit 3 of a value read: a running target is halted for the read and
// resumed right after, the read itself no longer carries the bit; without the
// bit, or on a halted target, nobody halts anything.
TEST_F(DataManager, ValueReadsHaltARunningTargetOnlyWhenAsked) {
    struct Case {
        bool halted;
        uint32_t flags;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {false, 8, {"halt", "read halted", "resume"}},
        {false, 8 | 2, {"halt", "read halted", "resume"}},
        {false, 0, {"read running"}},
        {true, 8 | 2, {"read halted"}},  // direct, but already halted
    };
    for (const Case& c : cases) {
        target->halted = c.halted;
        target->accessLog.clear();
        uint8_t v[4] = {};
        EXPECT_EQ(dm->ReadValue(0x1020, 4, c.flags, v), 4) << c.flags;
        EXPECT_EQ(std::vector<uint8_t>(v, v + 4), (std::vector<uint8_t>{0x20, 0x21, 0x22, 0x23}));
        EXPECT_EQ(target->accessLog, c.log) << "halted " << c.halted << " flags " << c.flags;
        EXPECT_EQ(target->valueReadFlags & 8, 0u);
        EXPECT_EQ(target->halted, c.halted) << "the target runs again after the read";
    }
    // A read of the running target is not cached: once halted it is read again.
    target->halted = false;
    uint8_t v[2];
    ASSERT_EQ(dm->ReadValue(0x1040, 2, 8, v), 2);
    target->halted = true;
    target->accessLog.clear();
    ASSERT_EQ(dm->ReadValue(0x1040, 2, 0, v), 2);
    ASSERT_EQ(dm->ReadValue(0x1040, 2, 0, v), 2);
    EXPECT_EQ(target->accessLog, (std::vector<std::string>{"read halted"})) << "then from the cache";
}

// Block reads hand their chunk size, access width and priority to every job.
TEST_F(DataManager, BlockReadsCarryTheirChunkSizeAndAccessWidth) {
    Listener l;
    EXPECT_EQ(dm->ReadMemBlock(&l, 0x1000, 0x40, nullptr, 0, 16, 4, 2), CACHE_PENDING);
    EXPECT_EQ(target->jobs, (std::vector<Job>{{0x1000, 0x40}}));
    EXPECT_EQ(target->lastChunk, 16u);
    EXPECT_EQ(target->lastAccessWidth, 4);
    EXPECT_EQ(target->lastPrio, 2u);
    FinishJobs();
    ASSERT_EQ(l.got.size(), 1u);
    // The defaults: whole, automatic width, priority 3.
    EXPECT_EQ(dm->ReadMemBlock(&l, 0x1080, 8, nullptr, 0), CACHE_PENDING);
    EXPECT_EQ(target->lastChunk, 0u);
    EXPECT_EQ(target->lastAccessWidth, 0);
    EXPECT_EQ(target->lastPrio, 3u);
}

// Register pieces name DWARF registers: the core's mapping gives the register
// index that is read, cached, invalidated and written; a DWARF register the
// core does not have is no register at all.
TEST_F(DataManager, RegisterPiecesGoThroughTheDwarfMapping) {
    target->dwarfMap = {{5, 7}, {32, -1}};
    target->registers = {{5, 0x555}, {7, 0x777}};
    uint8_t out[4] = {};
    ASSERT_EQ(dm->ReadSymData(Loc(Piece(ELF_LOC_REGISTER, 0, 4, 5)), 4, nullptr, out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x77, 0x07, 0, 0}));
    Listener l;
    EXPECT_EQ(dm->ReadSymDataAsync(&l, Loc(Piece(ELF_LOC_REGISTER, 0, 2, 5)), 2, 0, nullptr), CACHE_VALID);
    EXPECT_EQ(l.values, (std::vector<std::vector<uint8_t>>{{0x77, 0x07}}));
    EXPECT_EQ(dm->ReadSymData(Loc(Piece(ELF_LOC_REGISTER, 0, 4, 32)), 4, nullptr, out), -1);
    EXPECT_EQ(dm->ReadSymDataAsync(&l, Loc(Piece(ELF_LOC_REGISTER, 0, 4, 32)), 4, 0, nullptr), CACHE_FAILED);
    EXPECT_EQ(l.failed, 1);
    const uint8_t bytes[2] = {0x34, 0x12};
    EXPECT_EQ(dm->WriteSymDataAsync(Loc(Piece(ELF_LOC_REGISTER, 0, 2, 5)), 2, nullptr, 0, bytes), 0);
    EXPECT_EQ(target->registerWrites, (std::vector<std::pair<uint32_t, uint64_t>>{{7, 0x1234}}));
    EXPECT_EQ(dm->WriteSymDataAsync(Loc(Piece(ELF_LOC_REGISTER, 0, 2, 32)), 2, nullptr, 0, bytes), -1);
}

// A member in the upper half of an object held in a register (a slice of the
// register from its third byte on): reads give those bytes, a write changes
// only them and keeps the rest of the register.
TEST_F(DataManager, UpperRegisterBytesAreReadAndWrittenInPlace) {
    target->registers = {{3, 0x8765ABCD}};
    ELF_SYM_LOC upper = Loc(Piece(ELF_LOC_REGISTER, 0, 2, 3));
    upper.pieces[0].nestedOffset = 2;
    uint8_t out[2] = {};
    ASSERT_EQ(dm->ReadSymData(upper, 2, nullptr, out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 2), (std::vector<uint8_t>{0x65, 0x87}));
    Listener l;
    EXPECT_EQ(dm->ReadSymDataAsync(&l, upper, 2, 0, nullptr), CACHE_VALID);
    EXPECT_EQ(l.values, (std::vector<std::vector<uint8_t>>{{0x65, 0x87}}));
    const uint8_t bytes[2] = {0x34, 0x12};
    EXPECT_EQ(dm->WriteSymDataAsync(upper, 2, nullptr, 0, bytes), 0);
    EXPECT_EQ(target->registerWrites, (std::vector<std::pair<uint32_t, uint64_t>>{{3, 0x1234ABCD}}));
}

// With the register cache off every register read asks the target, and the
// register window's cache answer carries no values.
TEST_F(DataManager, RegisterCacheOffReadsEveryTime) {
    target->registerCache = false;
    target->registers = {{1, 11}};
    uint64_t v = 0;
    ASSERT_EQ(dm->ReadReg(1, &v), 0);
    ASSERT_EQ(dm->ReadReg(1, &v), 0);
    EXPECT_EQ(v, 11u);
    EXPECT_EQ(target->registerReads, 2);
    const uint32_t regs[1] = {1};
    Listener l;
    EXPECT_EQ(dm->DeliverRegsFromCache(1, regs, &l), CACHE_FAILED);
    ASSERT_EQ(l.registers.size(), 1u);
    EXPECT_TRUE(l.registers[0].empty());
    target->registerCache = true;
    ASSERT_EQ(dm->ReadReg(1, &v), 0);
    ASSERT_EQ(dm->ReadReg(1, &v), 0);
    EXPECT_EQ(target->registerReads, 3);
}

// While a task other than the running one is selected, register pieces take
// that task's registers (a register its set lacks is not known yet); without a
// selected task the CPU's.
struct TaskRegisters {
    static inline bool selected = false;
    static inline std::map<uint32_t, uint64_t> values;
    static bool Source(uint32_t index, uint64_t* value, uint8_t* state) {
        if (!selected) return false;
        auto it = values.find(index);
        *value = it == values.end() ? 0 : it->second;
        *state = it == values.end() ? CACHE_INVALID : CACHE_VALID;
        return true;
    }
};

TEST_F(DataManager, SelectedTaskSuppliesRegisterPieces) {
    DDM_SetTaskRegisterSource(&TaskRegisters::Source);
    target->dwarfMap = {{4, 4}, {6, 9}};
    target->registers = {{4, 0x44}, {9, 0x99}};
    TaskRegisters::values = {{4, 0xA4}};
    const ELF_SYM_LOC r4 = Loc(Piece(ELF_LOC_REGISTER, 0, 1, 4)), r6 = Loc(Piece(ELF_LOC_REGISTER, 0, 1, 6));
    Listener l;
    TaskRegisters::selected = true;
    EXPECT_EQ(dm->ReadSymDataAsync(&l, r4, 1, 0, nullptr), CACHE_VALID);
    EXPECT_EQ(dm->ReadSymDataAsync(&l, r6, 1, 0, nullptr), CACHE_PENDING) << "register 9 is not in the task's set";
    dm->CancelRequests(&l);
    TaskRegisters::selected = false;
    EXPECT_EQ(dm->ReadSymDataAsync(&l, r4, 1, 0, nullptr), CACHE_VALID);
    EXPECT_EQ(dm->ReadSymDataAsync(&l, r6, 1, 0, nullptr), CACHE_VALID);
    EXPECT_EQ(l.values, (std::vector<std::vector<uint8_t>>{{0xA4}, {0x44}, {0x99}}));
    DDM_SetTaskRegisterSource(nullptr);
}

}  // namespace
