#pragma once
// Helpers of the device-controller tests: the test thread plays the GUI
// thread and records what the listeners receive.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device.h"
#include "device_events.h"

struct RecordedJob {
    uint32_t type;
    uint64_t id;
    uint32_t failed;
    uint64_t result0, result1;
};

class Recorder : public CDeviceEventListener {
public:
    std::vector<RecordedJob> jobs;
    std::vector<std::string> logs;
    std::vector<std::pair<uint64_t, int>> halts;
    int connectionLost = 0;
    void OnDeviceJobProcessed(DEVICE_JOB* job) override {
        jobs.push_back({job->Type, job->Id, job->Failed, job->Result0, job->Result1});
        CDeviceEventListener::OnDeviceJobProcessed(job);
    }
    void OnDeviceHaltDone(U64 pc, HALT_REASONS r) override { halts.emplace_back(pc, int(r)); }
    void OnDeviceLogMsg(const char* text, MSG_FLAGS) override { logs.emplace_back(text); }
    void OnDeviceConnectionLost() override { ++connectionLost; }
    bool Logged(const std::string& part) const {
        for (const auto& l : logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    int Count(uint32_t type) const {
        int n = 0;
        for (const auto& j : jobs) n += j.type == type;
        return n;
    }
};

/// Delivers events (as the GUI timer does) until `done` or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (CDeviceEventWorker::DrainEvents() > 0) {
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (CDeviceEventWorker::DrainEvents() > 0) {
    }
    return done();
}

/// Whether the controller has nothing left to do: no job queued or under way, no report
/// waiting for delivery. Anything queued before holds once this does.
inline bool DeviceIdle(CDevice* dev) {
    return dev->FindQueuedJob(HT_ANY, 4, 0) < 0 && !dev->CurrentJobInProgress() && !CDeviceEventWorker::HasPendingEvents();
}

/// Schedules the job and waits, through `wait(done)`, for the report of a job of its
/// type: one scheduled directly before it (a reset, say) may report in between. Gives
/// the report's Failed field, -2 when the job was refused, -3 when no report came.
template <class Wait>
int RunJob(CDevice* dev, const Recorder& rec, DEVICE_JOB job, Wait wait) {
    const size_t before = rec.jobs.size();
    const uint32_t type = job.Type;
    if (dev->ScheduleJob(&job, 3) != 0) return -2;
    auto report = [&]() -> const RecordedJob* {
        for (size_t i = before; i < rec.jobs.size(); ++i)
            if (rec.jobs[i].type == type) return &rec.jobs[i];
        return nullptr;
    };
    if (!wait([&] { return report() != nullptr; })) return -3;
    return int(report()->failed);
}

/// Delivers whatever arrives within `ms`.
inline void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

inline DEVICE_JOB Job(uint32_t type, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0) {
    DEVICE_JOB j{};
    j.Type = type;
    j.Arg0 = a0;
    j.Arg1 = a1;
    j.Arg2 = a2;
    return j;
}
