// The controller against an in-process target table: connection, halt
// detection, run control, breakpoint lists and memory validation.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "core_regs.h"
#include "device_test_util.h"
#include "fake_target.h"
#include "device_semihosting.h"
#include "hostif.h"

namespace {

class DeviceControl : public testing::Test {
protected:
    void SetUp() override {
        CDevice::s_debugLogging = true;
        CDeviceEventWorker::Reset();
        CDeviceEventWorker::SetGuiThread();
        CDeviceEventWorker::SetProgramFileOpen(true);
        HOSTIF_SetCurrentApi(&FakeTable());
        dev = CDevice::GetInstance();
        DEVICE_JOB c = Job(HT_CONNECT, CM_ATTACH);
        ASSERT_EQ(dev->ScheduleJob(&c, 3), 0);
        ASSERT_TRUE(PumpUntil([&] { return rec.Count(HT_CONNECT) == 1; }));
        ASSERT_EQ(rec.jobs.back().failed, 0u);
        // The first poll finds the halted target and reports it.
        ASSERT_TRUE(PumpUntil([&] { return dev->haltConfirmed.load() == 1 && !rec.halts.empty(); }));
        rec.halts.clear();
    }
    void TearDown() override {
        // The controller is one per process: the next test starts with an empty breakpoint list.
        if (dev) {
            std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
            dev->ClearAllBreakpoints();
        }
        HOSTIF_SetCurrentApi(nullptr);
    }
    int Run(DEVICE_JOB j) {
        return RunJob(dev, rec, j, [](auto done) { return PumpUntil(done); });
    }
    CDevice* dev = nullptr;
    Recorder rec;
};

TEST_F(DeviceControl, ConnectSendsTheAttachCommands) {
    std::lock_guard<std::mutex> g(Fake().mutex);
    bool skip = false, force = false, hide = false;
    for (const auto& c : Fake().commands) {
        skip |= c == "SetSkipInitECCRAMOnConnect=1";
        force |= c == "ForceAttachTarget=1";
        hide |= c == "HideDeviceSelection=1";
    }
    EXPECT_TRUE(skip && force && hide);
    EXPECT_TRUE(dev->connected.load());
}

TEST_F(DeviceControl, ContinueThenHaltIsDetectedAndReported) {
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    EXPECT_EQ(Fake().goes.load(), 1);
    EXPECT_TRUE(dev->running.load());
    Fake().pc = 0x08000200;
    Fake().halted = 1;  // the target stops on its own
    ASSERT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }));
    EXPECT_EQ(rec.halts.back().first, 0x08000200u);
    EXPECT_EQ(rec.halts.back().second, HALT_OTHER);
    EXPECT_EQ(dev->ValidPC(), 0x08000200u);
}

TEST_F(DeviceControl, HaltOnAUserBreakpointGivesItsReasonAndCountsAHit) {
    ASSERT_EQ(Run(Job(HT_SET_BP, 0x08000300, BP_STATE_SET, BP_TYPE_ANY)), 0);
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    Fake().pc = 0x08000300;
    Fake().halted = 1;
    ASSERT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }));
    EXPECT_EQ(rec.halts.back().second, HALT_USER_BP);
    EXPECT_EQ(dev->GetBPListEntry(0x08000300).HitCnt, 1u);
}

TEST_F(DeviceControl, InvalidStatusReportsConnectionLossOnce) {
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    Fake().halted = -1;
    ASSERT_TRUE(PumpUntil([&] { return rec.connectionLost == 1; }));
    PumpFor(200);
    EXPECT_EQ(rec.connectionLost, 1);
    EXPECT_TRUE(rec.Logged("Invalid connection status received"));
    Fake().halted = 1;
}

TEST_F(DeviceControl, StepInstFailsWhenTheMachineStepFails) {
    EXPECT_EQ(Run(Job(HT_STEP_INST)), 0);
    Fake().stepResult = 1;
    EXPECT_EQ(Run(Job(HT_STEP_INST)), 1);
    Fake().stepResult = 0;
}

TEST_F(DeviceControl, TheBreakpointListRefusesThe257thAndLeavesTheTargetAlone) {
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
    for (int i = 0; i < kBpListSize; ++i) ASSERT_EQ(dev->SetBreakpoint(0x08001000 + 2 * i, BP_STATE_SET, BP_TYPE_ANY), 0);
    const size_t onTarget = [] {
        std::lock_guard<std::mutex> g(Fake().mutex);
        return Fake().bps.size();
    }();
    EXPECT_EQ(onTarget, size_t(kBpListSize));
    EXPECT_EQ(dev->SetBreakpoint(0x08002000, BP_STATE_SET, BP_TYPE_ANY), -1);
    {
        std::lock_guard<std::mutex> g(Fake().mutex);
        EXPECT_EQ(Fake().bps.count(0x08002000), 0u);
        EXPECT_EQ(Fake().bps.size(), size_t(kBpListSize));
    }
    EXPECT_EQ(dev->BpCount(), kBpListSize);
    // Re-setting an address already listed still works when the list is full.
    EXPECT_EQ(dev->SetBreakpoint(0x08001000, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
    EXPECT_EQ(dev->ClearAllBreakpoints(), 0);
    EXPECT_EQ(dev->BpCount(), 0);
}

TEST_F(DeviceControl, HiddenBreakpointOverADisabledOneIsRestored) {
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
    ASSERT_EQ(dev->SetBreakpoint(0x08000400, BP_STATE_DISABLED, BP_TYPE_HARD), 0);
    ASSERT_EQ(dev->SetBreakpoint(0x08000400, BP_STATE_HIDDEN, BP_TYPE_ANY), 0);
    EXPECT_EQ(dev->GetBPListEntry(0x08000400).State, uint32_t(BP_STATE_SET));
    EXPECT_EQ(dev->IsHiddenBPSet(0x08000400), 1);
    ASSERT_EQ(dev->ClearAllBreakpoints(BP_STATE_HIDDEN), 0);
    EXPECT_EQ(dev->GetBPListEntry(0x08000400).State, uint32_t(BP_STATE_DISABLED));
    EXPECT_EQ(dev->GetBPListEntry(0x08000400).Type, uint32_t(BP_TYPE_HARD));
    // A hidden one over an enabled user breakpoint changes nothing and survives the clearing.
    ASSERT_EQ(dev->SetBreakpoint(0x08000500, BP_STATE_SET, BP_TYPE_ANY), 0);
    ASSERT_EQ(dev->SetBreakpoint(0x08000500, BP_STATE_HIDDEN, BP_TYPE_ANY), 0);
    ASSERT_EQ(dev->ClearAllBreakpoints(BP_STATE_HIDDEN), 0);
    EXPECT_EQ(dev->GetBPListEntry(0x08000500).State, uint32_t(BP_STATE_SET));
}

// The GUI thread reads copies of the point tables and sets the host-check
// flag while the worker writes the tables (run under ThreadSanitizer too).
TEST_F(DeviceControl, PointTableCopiesAndHostChecksGoAlongWithTheWorker) {
    constexpr int kPoints = 64;
    const size_t before = rec.jobs.size();
    for (int i = 0; i < kPoints; ++i) {
        DEVICE_JOB j = Job(HT_SET_BP, 0x08003000 + 2 * i, BP_STATE_SET, BP_TYPE_ANY);
        ASSERT_EQ(dev->ScheduleJob(&j, 3), 0);
    }
    const bool done = PumpUntil([&] {
        for (const BP& b : dev->CopyBPList()) {
            EXPECT_GE(b.Addr, 0x08003000u);
            EXPECT_LT(b.Addr, 0x08003000u + 2 * kPoints);
            if (!b.HostCheck) dev->SetBPHostCheck(b.Addr, true);
        }
        (void)dev->CopyWPList();
        (void)dev->CopyTPList();
        return rec.jobs.size() >= before + kPoints;
    }, 20000);
    ASSERT_TRUE(done);
    for (const BP& b : dev->CopyBPList())
        if (!b.HostCheck) EXPECT_TRUE(dev->SetBPHostCheck(b.Addr, true)) << std::hex << b.Addr;
    EXPECT_EQ(dev->CopyBPList().size(), size_t(kPoints));
    for (const BP& b : dev->CopyBPList()) EXPECT_EQ(b.HostCheck, 1) << std::hex << b.Addr;
}

struct MemCase {
    const char* name;
    uint64_t addr;
    uint32_t n;
    const char* message;  // null: valid
};

// The flags callers give memory accesses: a running target is halted for the
// access only without background memory access, and code whose instructions
// were analysed is read with the download bit.
TEST_F(DeviceControl, MemoryAccessFlagsFollowBackgroundAccessAndAnalysedCode) {
    static DEVICE_PROGRAM_QUERIES queries;
    queries.IsInAnalysedCode = [](uint64_t addr) { return addr >= 0x08000000 && addr < 0x08001000; };
    DEVICE_SetProgramQueries(&queries);
    static HostInterfaceApi table = FakeTable();
    struct Case {
        int bma;
        uint32_t defaults, atCode, atData, chunk, chunkItemWise, inCode, inData;
    };
    const Case cases[] = {
        {1, 19, 19, 3, 16, 20, 16, 0},
        {0, 27, 27, 11, 24, 28, 24, 8},
        {2, 27, 27, 11, 24, 28, 24, 8},  // the probe's "unknown" counts as none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bma);
        static int bma;
        bma = c.bma;
        table.HOLVEX_BMA_GetCapability = [] { return bma; };
        HOSTIF_SetCurrentApi(&table);
        dev->UpdateHWCapabilityFlags();
        EXPECT_EQ(GetDefaultMemAccessFlags(), c.defaults);
        EXPECT_EQ(GetMemAccessFlagsAt(0x08000200), c.atCode);
        EXPECT_EQ(GetMemAccessFlagsAt(0x20000000), c.atData);
        EXPECT_EQ(GetChunkMemAccessFlags(false), c.chunk);
        EXPECT_EQ(GetChunkMemAccessFlags(true), c.chunkItemWise);
        EXPECT_EQ(GetMemAccessFlagsIn(0x08000FFF), c.inCode);
        EXPECT_EQ(GetMemAccessFlagsIn(0x08001000), c.inData);
    }
    DEVICE_SetProgramQueries(nullptr);
    HOSTIF_SetCurrentApi(&FakeTable());
}

// ReadMemSync reads without a status buffer, small and large alike.
TEST_F(DeviceControl, ReadMemSyncWithoutStatusBuffer) {
    {
        std::lock_guard<std::mutex> g(Fake().mutex);
        for (size_t i = 0; i < 6000; ++i) Fake().ram[i] = uint8_t(i * 7);
    }
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
    for (const uint32_t n : {4u, 5000u, 6000u}) {
        std::vector<uint8_t> data(n);
        EXPECT_EQ(dev->ReadMemSync(0x20000000, nullptr, n, 1024, 0, 0, data.data(), nullptr), int(n)) << n;
        EXPECT_EQ(data[n - 1], uint8_t((n - 1) * 7)) << n;
    }
    uint8_t one = 0;
    EXPECT_EQ(dev->ReadMemSync(0x20000000, nullptr, 0, 0, 0, 0, &one, nullptr), -1);
    EXPECT_EQ(dev->ReadMemSync(0x20000000, nullptr, 4, 0, 0, 0, nullptr, nullptr), -1);
}

TEST_F(DeviceControl, MemoryAccessValidation) {
    const MemCase cases[] = {
        {"in range", 0x20000000, 16, nullptr},
        {"wraps the 32-bit space", 0xFFFFFFF8, 16, "ReadMem: attempting to access 16 bytes at invalid address FFFFFFF8"},
        {"all ones", ~0ull, 1, "attempting to access 1 bytes at invalid address FFFFFFFF"},
        {"nothing", 0x20000000, 0, "ReadMem: byte count is 0"},
    };
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
    uint8_t data[16], status[16];
    for (const MemCase& c : cases) {
        const int r = dev->ValidateMemoryAccessParams(true, c.addr, c.n, 0, 0, data, status);
        EXPECT_EQ(r, c.message ? -1 : 0) << c.name;
    }
    PumpFor(50);
    for (const MemCase& c : cases)
        if (c.message) EXPECT_TRUE(rec.Logged(c.message)) << c.name;
}

TEST_F(DeviceControl, MemoryRoundTripAndShortReadStatus) {
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
    uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8}, in[8] = {}, st[8];
    EXPECT_EQ(dev->WriteMem(0x20000010, 8, 0, 0, 0, nullptr, out), 8);
    EXPECT_EQ(dev->ReadMem(0x20000010, 8, 0, 0, 0, nullptr, in, st), 8);
    EXPECT_EQ(std::memcmp(in, out, 8), 0);
    // The last 4 bytes lie past the target's RAM: the read fails whole, every byte marked.
    uint8_t big[16], bst[16];
    EXPECT_EQ(dev->ReadMem(0x2000FFF8 + 4, 8, 0, 0, 0, nullptr, big, bst), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bst[i], 1);
    // A write the target refuses is a failure, not a success of 0 bytes.
    EXPECT_EQ(dev->WriteMem(0x10000000, 3, 0, 0, 0, nullptr, out), -1);
}

// Whatever may change the target's code moves the code generation, which tells
// the code analyses to drop what they derived from the code; a read does not.
TEST_F(DeviceControl, TheCodeGenerationMovesWhenTheTargetsCodeMayChange) {
    uint8_t bytes[4] = {0x00, 0xBF, 0x00, 0xBF}, st[4];
    auto locked = [&](auto access) {
        std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
        return access();
    };
    struct Case {
        const char* what;
        std::function<int()> run;
        bool moves;
    };
    const Case cases[] = {
        {"read", [&] { return locked([&] { return dev->ReadMem(0x20000010, 4, 0, 0, 0, nullptr, bytes, st) == 4 ? 0 : 1; }); },
         false},
        {"write", [&] { return locked([&] { return dev->WriteMem(0x20000010, 4, 0, 0, 0, nullptr, bytes) == 4 ? 0 : 1; }); },
         true},
        {"step", [&] { return Run(Job(HT_STEP_INST)); }, true},
        {"reset", [&] { return Run(Job(HT_RESET)); }, true},
        {"continue", [&] { return Run(Job(HT_CONTINUE)); }, true},
    };
    for (const Case& c : cases) {
        const uint64_t before = CORE_CodeGeneration();
        ASSERT_EQ(c.run(), 0) << c.what;
        EXPECT_EQ(CORE_CodeGeneration() != before, c.moves) << c.what;
    }
    rec.halts.clear();
    Fake().halted = 1;  // the target stops again
    ASSERT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }));
}

// While a memory access of another thread is in flight, the worker does not
// resume the target: that thread found it halted, and a transfer reaching an
// all-stop GDB server after the continue stops the target again. The fake
// holds the reader inside its first transfer while the continue is queued.
TEST_F(DeviceControl, TheWorkerResumesOnlyOnceAReadInFlightIsDone) {
    static std::atomic<bool> hold{true}, inRead{false};
    static HostInterfaceApi table = FakeTable();
    table.HOLVEX_ReadMemEx = [](uint32_t addr, uint32_t n, void* data, uint32_t width) {
        inRead = true;
        for (int i = 0; i < 5000 && hold.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FakeTable().HOLVEX_ReadMemEx(addr, n, data, width);
    };
    HOSTIF_SetCurrentApi(&table);
    const int goesBefore = Fake().goes.load();
    std::thread reader([&] {
        uint8_t data[16], status[16];
        EXPECT_EQ(dev->ReadMem(0x20000000, sizeof data, 0, 0, 0, nullptr, data, status), int(sizeof data));
    });
    while (!inRead.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DEVICE_JOB go = Job(HT_CONTINUE);
    ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
    // The worker takes the job at once; it must still see the target halted (its wait for
    // the read shows nothing outside: half a second of looking tells).
    bool resumed = false;
    for (int i = 0; i < 500 && !resumed; ++i) {
        resumed = dev->halted.load() == 0 || Fake().goes.load() != goesBefore;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(resumed);
    hold = false;
    reader.join();
    EXPECT_TRUE(PumpUntil([&] { return Fake().goes.load() == goesBefore + 1 && dev->running.load() == 1; }));
    HOSTIF_SetCurrentApi(&FakeTable());
    Fake().halted = 1;  // the next test starts halted
    EXPECT_TRUE(PumpUntil([&] { return dev->halted.load() == 1; }));
}

// A frame read asked for at a halt may reach the worker only after a resume
// queued ahead of it. With background memory access an ordinary read of the
// running target goes through; one of the halted state fails without a
// transfer (an all-stop GDB server would stop the core for it).
TEST_F(DeviceControl, AReadOfTheHaltedStateDoesNotReachTheRunningTarget) {
    static std::atomic<int> transfers{0};
    static HostInterfaceApi table = FakeTable();
    table.HOLVEX_BMA_GetCapability = [] { return 1; };
    table.HOLVEX_ReadMemEx = [](uint32_t addr, uint32_t n, void* data, uint32_t width) {
        ++transfers;
        return FakeTable().HOLVEX_ReadMemEx(addr, n, data, width);
    };
    HOSTIF_SetCurrentApi(&table);
    dev->UpdateHWCapabilityFlags();
    ASSERT_TRUE(dev->IsBMASupported());
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(dev->running.load());
    struct Case {
        const char* name;
        uint32_t flags;
        bool reaches;
    };
    const Case cases[] = {
        {"background read", 16, true},
        {"read of the halted state", 16 | kMemAccessHaltedOnly, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = transfers.load();
        const size_t jobs = rec.jobs.size();
        ASSERT_EQ(dev->ScheduleReadMem(0x20000000, 16, 0, 0, c.flags, nullptr, 3), 0);
        ASSERT_TRUE(PumpUntil([&] { return rec.jobs.size() > jobs; }));
        EXPECT_EQ(rec.jobs.back().type, uint32_t(HT_READ_MEM));
        EXPECT_EQ(rec.jobs.back().failed, c.reaches ? 0u : 1u);
        EXPECT_EQ(transfers.load() > before, c.reaches);
        EXPECT_TRUE(dev->running.load()) << "the target runs on";
    }
    HOSTIF_SetCurrentApi(&FakeTable());
    dev->UpdateHWCapabilityFlags();
    Fake().halted = 1;  // the next test starts halted
    EXPECT_TRUE(PumpUntil([&] { return dev->halted.load() == 1; }));
}

// Restarting the semihosting service while the target runs passes the break
// address setting through "none" and back: a halt at the breakpoint the resume
// set is still the service's request, not a halt of the user's.
TEST_F(DeviceControl, AHaltAtTheSemihostingBreakpointOfTheResumeIsARequestDuringARestart) {
    static std::atomic<uint64_t> checked{0};
    static const DEVICE_SEMIHOSTING hooks{true, [](uint64_t pc, uint64_t*, uint64_t*) {
                                              checked = pc;
                                              return 0;
                                          },
                                          nullptr};
    constexpr uint64_t kStopPoint = 0x08000300;
    checked = 0;
    DEVICE_SetSemihosting(&hooks);
    ASSERT_EQ(Run(Job(HT_SET_CONFIG_PARAM, DEV_CONFIG_SEMIHOSTING_BP_ADDR, kStopPoint)), 0);
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_EQ(Run(Job(HT_SET_CONFIG_PARAM, DEV_CONFIG_SEMIHOSTING_BP_ADDR, ~0ull)), 0);  // the restart's stop
    Fake().pc = uint32_t(kStopPoint);
    Fake().halted = 1;
    EXPECT_TRUE(PumpUntil([&] { return checked.load() != 0; }));
    EXPECT_EQ(checked.load(), kNone64) << std::hex << checked.load();
    DEVICE_SetSemihosting(nullptr);
}

// A semihosting result belongs to the halt that asked for it, and the GUI
// hands it over at any time. After a reset it must neither write the fresh
// registers (the service's finish moves the PC past the stop point) nor
// resume the target; taken just before a reset queued behind it, the resume
// it queues goes with the reset. Either way the reset target stays halted at
// its reset PC.
TEST_F(DeviceControl, ASemihostingResultAroundAResetLeavesTheResetTargetHalted) {
    constexpr uint32_t kStopPoint = 0x08000300, kResetPc = 0x08000100;
    static std::atomic<int> finishes{0};
    static const DEVICE_SEMIHOSTING hooks{true,
                                          [](uint64_t pc, uint64_t* request, uint64_t* arg) {
                                              *request = 4;  // a write of a text
                                              *arg = 0x20000000;
                                              return pc == kStopPoint ? 1 : 0;
                                          },
                                          [](uint64_t) {
                                              ++finishes;
                                              Fake().pc = kStopPoint + 2;
                                          }};
    struct Requests : CDeviceEventListener {
        int count = 0;
        void OnDeviceSemihostingRequest(U64, U64) override { ++count; }
    } requests;
    struct Unhook {
        ~Unhook() { DEVICE_SetSemihosting(nullptr); }
    } unhook;
    DEVICE_SetSemihosting(&hooks);
    ASSERT_EQ(Run(Job(HT_SET_CONFIG_PARAM, DEV_CONFIG_SEMIHOSTING_BP_ADDR, ~0ull)), 0);  // halts are judged at their PC
    const struct {
        const char* name;
        bool resultBeforeReset;
        int finishes;
    } cases[] = {{"result after the reset", false, 0}, {"result taken before a queued reset", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        finishes = 0;
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        const int before = requests.count;
        Fake().pc = kStopPoint;
        Fake().halted = 1;  // the program asks
        ASSERT_TRUE(PumpUntil([&] { return requests.count > before; }));
        const int goes = Fake().goes.load();
        if (c.resultBeforeReset) {
            // Both are in before the worker looks again: it takes the result first.
            std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
            ASSERT_TRUE(dev->PostPendingSemihostingResult(1));
            DEVICE_JOB reset = Job(HT_RESET, RM_RESET_HALT);
            ASSERT_EQ(dev->ScheduleJob(&reset, 3), 0);
        } else {
            ASSERT_EQ(Run(Job(HT_RESET, RM_RESET_HALT)), 0);
            ASSERT_TRUE(dev->PostPendingSemihostingResult(1));
        }
        // Two jobs in a row after it: whatever the result queued has run by then.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(Run(Job(HT_SET_CONFIG_PARAM, DEV_CONFIG_SEMIHOSTING_BP_ADDR, ~0ull)), 0);
        EXPECT_EQ(finishes.load(), c.finishes);
        EXPECT_EQ(Fake().goes.load(), goes) << "resumed after the reset";
        EXPECT_EQ(Fake().halted.load(), 1);
        EXPECT_EQ(Fake().pc.load(), kResetPc) << std::hex << Fake().pc.load();
        EXPECT_EQ(dev->ValidPC(), kResetPc) << std::hex << dev->ValidPC();
    }
}

// A resume decided at a halt (the start-up completion point passing by, say)
// resumes that halt only: a reset that comes first, queued before the resume
// or done before it is asked for, leaves the target halted at its reset PC.
TEST_F(DeviceControl, AResumeDecidedAtAHaltIsDroppedWhenAResetEndsThatHalt) {
    constexpr uint32_t kHaltPc = 0x08000200, kResetPc = 0x08000100;
    enum class Reset { None, QueuedBefore, DoneBefore };
    const struct {
        const char* name;
        Reset reset;
        int scheduled;  // ScheduleResumeFromHalt's answer
        bool resumes;
    } cases[] = {{"no reset", Reset::None, 0, true},
                 {"reset queued before the resume", Reset::QueuedBefore, 0, false},
                 {"reset done before the resume is asked for", Reset::DoneBefore, -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        rec.halts.clear();
        Fake().pc = kHaltPc;
        Fake().halted = 1;
        ASSERT_TRUE(PumpUntil([&] { return !rec.halts.empty() && dev->ValidPC() == kHaltPc; }));
        const int goes = Fake().goes.load();
        if (c.reset == Reset::QueuedBefore) {
            // The reset is queued, not yet run: the PC is still the halt's.
            std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
            DEVICE_JOB reset = Job(HT_RESET, RM_RESET_HALT);
            ASSERT_EQ(dev->ScheduleJob(&reset, 3), 0);
            EXPECT_EQ(dev->ScheduleResumeFromHalt(kHaltPc, RESUME_PLAIN), c.scheduled);
        } else {
            if (c.reset == Reset::DoneBefore) {
                ASSERT_EQ(Run(Job(HT_RESET, RM_RESET_HALT)), 0);
            }
            EXPECT_EQ(dev->ScheduleResumeFromHalt(kHaltPc, RESUME_PLAIN), c.scheduled);
        }
        // Two jobs in a row after it: the resume has run by then.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(Run(Job(HT_SET_CONFIG_PARAM, DEV_CONFIG_SEMIHOSTING_BP_ADDR, ~0ull)), 0);
        EXPECT_EQ(Fake().goes.load() > goes, c.resumes);
        EXPECT_EQ(dev->running.load() == 1, c.resumes);
        if (c.resumes) continue;
        EXPECT_EQ(Fake().halted.load(), 1);
        EXPECT_EQ(dev->ValidPC(), kResetPc) << std::hex << dev->ValidPC();
    }
    Fake().halted = 1;  // the next test starts halted
    EXPECT_TRUE(PumpUntil([&] { return dev->halted.load() == 1; }));
}

}  // namespace
