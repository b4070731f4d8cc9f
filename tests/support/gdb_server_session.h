#pragma once
// The device controller connected through the GDB client to a GDB server that
// the test started (kelvo-sim or QEMU's gdbstub), the test thread playing the
// GUI thread: connection with retries while the server starts, the first
// halt awaited, jobs run to their report, disconnection at the end.
// Needs tests/target on the include path (the device-test helpers).
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "device_test_util.h"
#include "gdb_client.h"
#include "hostif.h"
#include "qemu_target.h"
#include "kelvo_test_support.h"

namespace kelvo::test {

class GdbServerSession {
public:
    /// Connects to the server on `port` (which `server` serves, or the test
    /// itself when `server` is null); fails the test when no connection and halt come.
    void Connect(std::unique_ptr<BackgroundProcess> server, uint16_t port) {
        CDeviceEventWorker::Reset();
        CDeviceEventWorker::SetGuiThread();
        CDeviceEventWorker::SetProgramFileOpen(true);
        GDB_InstallHostInterface();
        HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
        server_ = std::move(server);
        dev = CDevice::GetInstance();
        {
            std::lock_guard<std::mutex> lock(HostInterfaceLock());
            ASSERT_EQ(HOSTIF_ConnectGdbServer(("127.0.0.1:" + std::to_string(port)).c_str()), 0);
        }
        // The server may still be starting: try the connection a few times.
        for (int attempt = 0; attempt < 100 && !dev->connected.load(); ++attempt) {
            if (RunJob(Job(HT_CONNECT, CM_ATTACH)) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(dev->connected.load()) << (server_ ? server_->out() + server_->err() : std::string());
        // The controller confirms the halt before it posts the halt event:
        // wait for the event, or it arrives later as if it were a new halt.
        ASSERT_TRUE(PumpUntil([&] { return dev->haltConfirmed.load() == 1 && !rec.halts.empty(); }));
        rec.halts.clear();
    }
    void Disconnect() {
        if (dev && dev->connected.load()) RunJob(Job(HT_DISCONNECT));
        HOSTIF_SetCurrentApi(nullptr);
    }
    /// Runs a job and returns its Failed field (-2 not scheduled, -3 no report).
    int RunJob(DEVICE_JOB j) {
        const size_t before = rec.jobs.size();
        const uint32_t type = j.Type;
        if (dev->ScheduleJob(&j, 3) != 0) return -2;
        if (!PumpUntil([&] {
                for (size_t i = before; i < rec.jobs.size(); ++i)
                    if (rec.jobs[i].type == type) return true;
                return false;
            }, 20000))
            return -3;
        for (size_t i = before; i < rec.jobs.size(); ++i)
            if (rec.jobs[i].type == type) return int(rec.jobs[i].failed);
        return -3;
    }
    BackgroundProcess& Server() { return *server_; }

    CDevice* dev = nullptr;
    Recorder rec;

private:
    std::unique_ptr<BackgroundProcess> server_;
};

}  // namespace kelvo::test
