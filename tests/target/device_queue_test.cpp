// The job queue with the real worker thread: priorities, cancellation,
// batching, timed waits, ordering, obsolete events and the event ring.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "device_test_util.h"
#include "hostif.h"

namespace {

class DeviceQueue : public testing::Test {
protected:
    void SetUp() override {
        CDevice::s_debugLogging = true;
        CDeviceEventWorker::Reset();
        CDeviceEventWorker::SetGuiThread();
        dev = CDevice::GetInstance();
    }
    CDevice* dev = nullptr;
    Recorder rec;
};

struct PrioCase {
    uint32_t type;
    uint32_t ring;
};

TEST_F(DeviceQueue, DefaultPriorityPicksTheTypesRing) {
    const PrioCase cases[] = {{HT_READ_MEM, 1}, {HT_MEASURE_CORE_SPEED, 2}, {HT_CONNECT, 0},
                              {HT_READ_REGS, 1}, {HT_RESET_BPS, 0},         {HT_GET_DEVICE_INFO, 1}};
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());  // worker cannot take jobs
    for (const PrioCase& c : cases) {
        DEVICE_JOB j = Job(c.type);
        char* buf = static_cast<char*>(std::calloc(8, 1));
        j.pDyn0 = buf;
        j.DynSize0 = 8;
        ASSERT_EQ(dev->ScheduleJob(&j, 3), 0) << GetJobName(c.type);
        EXPECT_GE(dev->FindQueuedJob(c.type, c.ring, 0), 0) << GetJobName(c.type);
        for (uint32_t other = 0; other < 3; ++other)
            if (other != c.ring) EXPECT_LT(dev->FindQueuedJob(c.type, other, 0), 0) << GetJobName(c.type);
    }
    // Cancel them all before the worker runs (a connect would try to connect);
    // the worker finishes cancelled jobs without reporting them.
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t n = 0;; ++n) {
            const int i = dev->FindQueuedJob(HT_ANY, r, n);
            if (i < 0) break;
            dev->GetJobSlot(r, uint32_t(i))->Flags = 0;
        }
}

TEST_F(DeviceQueue, Ring0JobsRunBeforeEarlierRing1Jobs) {
    std::vector<uint64_t> ring1, ring0;
    {
        std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
        for (int i = 0; i < 3; ++i) {
            DEVICE_JOB j = Job(HT_GET_DEVICE_INFO);
            ASSERT_EQ(dev->AllocJobParam(&j, 0, 4), 0);
            ASSERT_EQ(dev->ScheduleJob(&j, 3), 0);
        }
        for (int i = 0; i < 3; ++i) {
            DEVICE_JOB j = Job(HT_RESET_BPS);
            ASSERT_EQ(dev->ScheduleJob(&j, 3), 0);
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return rec.jobs.size() == 6; }));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rec.jobs[i].type, HT_RESET_BPS);
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(rec.jobs[i].type, HT_GET_DEVICE_INFO);
    // Ids are the scheduling order: ring-1 jobs were scheduled first.
    EXPECT_LT(rec.jobs[3].id, rec.jobs[0].id);
    for (size_t i = 1; i < 6; ++i)
        if (i != 3) EXPECT_GT(rec.jobs[i].id, rec.jobs[i - 1].id);
}

struct CancelCase {
    const char* name;
    uint32_t trigger;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelOnResume : public DeviceQueue, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelOnResume, QueuedLowerPriorityJobsAreDroppedUnreported) {
    {
        std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
        DEVICE_JOB a = Job(HT_GET_DEVICE_INFO);
        ASSERT_EQ(dev->AllocJobParam(&a, 0, 4), 0);
        ASSERT_EQ(dev->ScheduleJob(&a, 3), 0);
        DEVICE_JOB keep = Job(HT_GET_DEVICE_INFO);
        ASSERT_EQ(dev->AllocJobParam(&keep, 0, 4), 0);
        keep.Flags = JOB_FLAG_NOT_CANCELLABLE;
        ASSERT_EQ(dev->ScheduleJob(&keep, 3), 0);
        DEVICE_JOB b = Job(HT_MEASURE_CORE_SPEED);
        ASSERT_EQ(dev->ScheduleJob(&b, 3), 0);
        DEVICE_JOB t = Job(GetParam().trigger);
        ASSERT_EQ(dev->ScheduleJob(&t, 3), 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return rec.Count(GetParam().trigger) == 1 && rec.Count(HT_GET_DEVICE_INFO) == 1; }));
    PumpFor(100);
    EXPECT_EQ(rec.Count(HT_GET_DEVICE_INFO), 1);  // only the not-cancellable one
    EXPECT_EQ(rec.Count(HT_MEASURE_CORE_SPEED), 0);
    // Not connected: the trigger itself fails, and says so.
    EXPECT_EQ(rec.jobs.front().failed, 1u);
    EXPECT_EQ(rec.jobs.front().type, GetParam().trigger);
}

INSTANTIATE_TEST_SUITE_P(Triggers, CancelOnResume,
                         testing::Values(CancelCase{"Continue", HT_CONTINUE}, CancelCase{"Reset", HT_RESET},
                                         CancelCase{"StepInst", HT_STEP_INST}, CancelCase{"StepOver", HT_STEP_OVER}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceQueue, SchedulingRefusalsAndTheirMessages) {
    {
        std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
        DEVICE_JOB noDyn = Job(HT_SET_BPS);
        EXPECT_EQ(dev->ScheduleJob(&noDyn, 3), -1);
        DEVICE_JOB t1 = Job(HT_READ_SIMPLE_TRACE);
        ASSERT_EQ(dev->AllocJobParam(&t1, 0, 8), 0);
        EXPECT_EQ(dev->ScheduleJob(&t1, 3), 0);
        DEVICE_JOB t2 = Job(HT_READ_SIMPLE_TRACE);
        ASSERT_EQ(dev->AllocJobParam(&t2, 0, 8), 0);
        EXPECT_EQ(dev->ScheduleJob(&t2, 3), -1);
        EXPECT_EQ(t2.pDyn0, nullptr);  // freed by the refusal
        DEVICE_JOB bad{};
        EXPECT_EQ(dev->ScheduleJob(&bad, 3), -1);
        bad.Type = HT_LAST;
        EXPECT_EQ(dev->ScheduleJob(&bad, 3), -1);
        DEVICE_JOB p = Job(HT_SET_BPS);
        EXPECT_EQ(dev->AllocJobParam(&p, 0, 0), -1);
        EXPECT_EQ(dev->AllocJobParam(&p, 0, 1000000001u), -1);
        EXPECT_EQ(dev->AllocJobParam(&p, 0, 16), 0);
        EXPECT_EQ(dev->AllocJobParam(&p, 0, 16), -1);
        std::free(p.pDyn0);
    }
    PumpFor(200);
    EXPECT_TRUE(rec.Logged("Job HT_SET_BPS not scheduled. Invalid dynamic parameter."));
    EXPECT_TRUE(rec.Logged("Job HT_READ_SIMPLE_TRACE not scheduled. The maximum amount of jobs of this type is already "
                           "scheduled. Prio=1"));
    EXPECT_TRUE(rec.Logged("MaxJobCnt=1, Capacity: 10000"));
    EXPECT_TRUE(rec.Logged("Prio 4, Wp: 0, Rp: 0"));
    EXPECT_TRUE(rec.Logged("Size limit exceeded for dynamic parameter of job HT_SET_BPS."));
    EXPECT_TRUE(rec.Logged("Job HT_SET_BPS has unallocated parameter."));
    // The simple-trace job is not built: it fails, and is reported as failed.
    EXPECT_EQ(rec.Count(HT_READ_SIMPLE_TRACE), 1);
}

TEST_F(DeviceQueue, NamesTimeoutsAndDefaults) {
    EXPECT_STREQ(GetJobName(70), "Last");
    EXPECT_STREQ(GetJobName(4), "Unknown");
    EXPECT_STREQ(GetJobName(71), "Unknown");
    EXPECT_STREQ(GetJobName(HT_SET_EXEC_STATE), "HT_SET_EXEC_STATE");
    EXPECT_EQ(GetJobTimeout(HT_CONNECT), 120000u);
    EXPECT_EQ(GetJobTimeout(4), 5000u);
    EXPECT_EQ(GetDefaultJobPriority(0), 2u);
    EXPECT_EQ(GetDefaultJobPriority(70), 2u);
    EXPECT_EQ(GetDefaultJobPriority(69), 1u);
    EXPECT_EQ(GetDefaultJobPriority(11), 1u);
    EXPECT_EQ(dev->WaitForJobCompletionOrTO(HT_ANY, false, 100), 1);
}

TEST_F(DeviceQueue, WorkerTakesAtMostOneHundredJobsPerBatch) {
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
    for (int i = 0; i < 250; ++i) {
        DEVICE_JOB j = Job(HT_RESET_BPS);
        ASSERT_EQ(dev->ScheduleJob(&j, 3), 0);
    }
    // The lock is recursive: this thread runs the batches the worker would run.
    EXPECT_EQ(dev->ProcessNextJob(), 100);
    EXPECT_EQ(dev->ProcessNextJob(), 100);
    EXPECT_EQ(dev->ProcessNextJob(), 50);
    EXPECT_EQ(dev->ProcessNextJob(), 0);
    PumpUntil([&] { return rec.jobs.size() == 250; });
    EXPECT_EQ(rec.jobs.size(), 250u);
}

TEST_F(DeviceQueue, TimedWaitGivesUpThenSeesCompletion) {
    uint64_t id;
    {
        std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
        DEVICE_JOB j = Job(HT_RESET_BPS);
        ASSERT_EQ(dev->ScheduleJob(&j, 3), 0);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(dev->WaitForJobCompletionOrTO(HT_RESET_BPS, false, 150), -1);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
        const int idx = dev->FindQueuedJob(HT_RESET_BPS, 0, 0);
        ASSERT_GE(idx, 0);
        id = dev->ReadJobSlot(0, uint32_t(idx)).Id;
    }
    // Released: the same wait now returns the job's id.
    const int64_t r = dev->WaitForJobCompletionOrTO(HT_RESET_BPS, false, 5000);
    EXPECT_TRUE(r == int64_t(id) || r == 1) << r;
    PumpUntil([&] { return rec.Count(HT_RESET_BPS) == 1; });
    EXPECT_TRUE(rec.Logged("Timeout while waiting for Job HT_RESET_BPS"));
}

TEST_F(DeviceQueue, IdleDisconnectedWorkerSleepsUntilAJobArrives) {
    // On a loaded machine the worker may reach its first wait late: wait for it to settle.
    uint64_t before = dev->WorkerIterations();
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint64_t now = dev->WorkerIterations();
        if (now == before) break;
        before = now;
    }
    // An idle worker's wait shows nothing outside: only a stretch without an iteration tells.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(dev->WorkerIterations(), before);
    DEVICE_JOB j = Job(HT_RESET_BPS);
    ASSERT_EQ(dev->ScheduleJob(&j, 3), 0);
    ASSERT_TRUE(PumpUntil([&] { return rec.Count(HT_RESET_BPS) == 1; }));
    EXPECT_GT(dev->WorkerIterations(), before);
}

TEST_F(DeviceQueue, ShutdownWakesAnIdleWorker) {
    // A second controller, disconnected: its worker waits without time-out.
    auto* other = new CDevice;
    // Time for its worker to reach the wait (nothing shows it has); the test holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::atomic<bool> deleted{false};
    std::thread t([&] {
        delete other;
        deleted = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!deleted && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(deleted) << "destroying the controller hung";
    t.join();
}

TEST_F(DeviceQueue, FullEventRingRefusesAndFreesTheJob) {
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
    for (uint32_t i = 0; i < kEventRingSlots; ++i) ASSERT_EQ(CDeviceEventWorker::PostEvent(EV_END_PROGRESS, 0, 0), 0);
    EXPECT_EQ(CDeviceEventWorker::PostEvent(EV_END_PROGRESS, 0, 0), -1);
    EXPECT_EQ(CDeviceEventWorker::DroppedEvents(), 1u);
    // A finished job whose event cannot be posted is freed, not left occupying its slot.
    DEVICE_JOB j = Job(HT_RESET_BPS);
    ASSERT_EQ(dev->ScheduleJob(&j, 3), 0);
    const int slot = dev->FindQueuedJob(HT_RESET_BPS, 0, 0);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(dev->ProcessNextJob(), 1);
    EXPECT_TRUE(CDevice::IsJobEmpty(dev->GetJobSlot(0, uint32_t(slot))));
    int delivered = 0;
    while (CDeviceEventWorker::TakeEvent().type) ++delivered;
    EXPECT_EQ(delivered, int(kEventRingSlots));
    // Slot reuse: after delivery, the ring takes records again.
    EXPECT_EQ(CDeviceEventWorker::PostEvent(EV_END_PROGRESS, 0, 0), 0);
}

TEST_F(DeviceQueue, LogTextsAreCutAndThePoolWraps) {
    const std::string longText(1500, 'x');
    DeviceToGuiApi::NotifyLogMsg(longText.c_str(), kLogInfo);
    PumpUntil([&] { return !rec.logs.empty(); });
    ASSERT_FALSE(rec.logs.empty());
    EXPECT_EQ(rec.logs.back().size(), 1000u);
    const uint32_t first = CDeviceEventWorker::StoreEventText("first");
    for (uint32_t i = 1; i < kEventTextPoolSize; ++i) CDeviceEventWorker::StoreEventText("filler");
    CDeviceEventWorker::StoreEventText("overwrites");
    EXPECT_EQ(CDeviceEventWorker::GetEventText(first), "overwrites");
}

TEST_F(DeviceQueue, ResetEventReachesListenersAlsoAsAfterReset) {
    struct ResetRec : CDeviceEventListener {
        int done = 0, after = 0;
        void OnDeviceResetDone(U64, RESET_MODES) override { ++done; }
        void AfterDeviceResetDone(U64, RESET_MODES) override { ++after; }
    } r;
    ASSERT_EQ(dev->PostDeviceEvent(HT_RESET, 0, RM_RESET_HALT, dev->ValidPC(), 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return r.after == 1; }));
    EXPECT_EQ(r.done, 1);
}

// Many producers, one consumer: every accepted job is delivered exactly once.
TEST_F(DeviceQueue, ManyProducersStress) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 1500;
    std::atomic<int> accepted{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                int rc;
                if (i % 3 == 0) {
                    rc = dev->ScheduleJobStr(DEV_CONFIG_SIM_CORE, t % 2 ? "Cortex-M4" : "");
                } else {
                    DEVICE_JOB j = Job(i % 3 == 1 ? HT_RESET_BPS : HT_RESET_EXEC_STATE);
                    rc = dev->ScheduleJob(&j, 3);
                }
                if (rc == 0) ++accepted;
                if (i % 64 == 0) dev->WaitForJobCompletionOrTO(HT_RESET_BPS, false, 1);
            }
        });
    std::set<uint64_t> ids;
    size_t duplicates = 0;
    struct Ids : CDeviceEventListener {
        std::set<uint64_t>* ids;
        size_t* dup;
        void OnDeviceJobProcessed(DEVICE_JOB* j) override {
            if (!ids->insert(j->Id).second) ++*dup;
        }
    } listener;
    listener.ids = &ids;
    listener.dup = &duplicates;
    std::atomic<int> finished{0};
    std::thread joiner([&] {
        for (auto& p : producers) p.join();
        finished = 1;
    });
    go = true;
    // This thread is the GUI: it delivers while the producers run.
    const bool all = PumpUntil([&] { return finished.load() && int(ids.size()) >= accepted.load(); }, 60000);
    joiner.join();
    ASSERT_TRUE(all) << ids.size() << " of " << accepted.load();
    PumpFor(50);
    EXPECT_EQ(int(ids.size()), accepted.load());
    EXPECT_EQ(duplicates, 0u);
    EXPECT_EQ(dev->Config().simCore[0] == 0 || std::string(dev->Config().simCore) == "Cortex-M4", true);
}

}  // namespace
