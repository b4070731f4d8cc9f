// High-speed sampling through the real device controller: the data sampling
// window starts HSS with the merged ranges of its expressions, reads batches
// every 20 ms from a probe table whose memory a "firmware" thread keeps
// counting, and stores time-stamped values; the counter arrives monotone and
// the last value equals the target memory after the halt.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTabBar>
#include <atomic>
#include <thread>

#include "data_sample_store.h"
#include "data_sampling_window.h"
#include "device_test_util.h"
#include "fake_target.h"
#include "hostif.h"
#include "plot_test_pane.h"
#include "sample_table_widget.h"
#include "sampling_screenshots.h"
#include "symbol.h"
#include "sysvar.h"
#include "unattended_gate.h"

namespace {

constexpr uint32_t kCounter = 0x20000100;

struct HssProbe {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // address, bytes
    uint32_t clockUs = 0;
    int starts = 0;
};
HssProbe g_hss;

const HostInterfaceApi& SamplingTable() {
    static const HostInterfaceApi t = [] {
        HostInterfaceApi t = MakeFakeTable();
        t.HOLVEX_HSS_Start = [](void* blocks, int n, int, int) {
            std::lock_guard<std::mutex> g(g_hss.mutex);
            g_hss.blocks.clear();
            const auto* words = static_cast<const uint32_t*>(blocks);
            for (int i = 0; i < n; ++i) g_hss.blocks.emplace_back(words[4 * i], words[4 * i + 1]);
            ++g_hss.starts;
            return 0;
        };
        t.HOLVEX_HSS_Stop = [] { return 0; };
        // One raw sample per call: a 32-bit time stamp, then the bytes of every block.
        t.HOLVEX_HSS_Read = [](void* data, uint32_t size) {
            std::lock_guard<std::mutex> g(g_hss.mutex);
            auto* out = static_cast<uint8_t*>(data);
            uint32_t stride = 4;
            for (const auto& b : g_hss.blocks) stride += b.second;
            uint32_t written = 0;
            for (int k = 0; k < 8 && written + stride <= size; ++k) {
                g_hss.clockUs += 1000;
                std::memcpy(out + written, &g_hss.clockUs, 4);
                uint32_t at = written + 4;
                for (const auto& b : g_hss.blocks) {
                    FakeUnitRead(b.first, out + at, nullptr, b.second);
                    at += b.second;
                }
                written += stride;
            }
            return int(written);
        };
        return t;
    }();
    return t;
}

QByteArray ReadFakeMemory(uint64_t address, uint64_t size) {
    QByteArray bytes(static_cast<int>(size), 0);
    if (!FakeUnitRead(static_cast<uint32_t>(address), bytes.data(), nullptr, static_cast<uint32_t>(size))) return {};
    return bytes;
}

TEST(SamplingThroughTheDevice, ACountingVariableArrivesMonotoneAndEndsAtTheHaltValue) {
    Unattended::SetUnattended(true);
    DEVICE_SetSysVarReader([](int v) -> int64_t { return v == 1 ? 4 : 2000; });
    CDeviceEventWorker::Reset();
    CDeviceEventWorker::SetGuiThread();
    HOSTIF_SetCurrentApi(&SamplingTable());
    SYM_SetMemoryReader(ReadFakeMemory);
    CDevice* dev = CDevice::GetInstance();
    Recorder rec;
    DEVICE_JOB c{};
    c.Type = HT_CONNECT;
    c.Arg0 = CM_ATTACH;
    ASSERT_EQ(dev->ScheduleJob(&c, 3), 0);
    ASSERT_TRUE(PumpUntil([&] { return rec.Count(HT_CONNECT) == 1 && dev->haltConfirmed.load() == 1; }));

    SYSVAR_SetValue(SYSVAR_GetById(8), 1, false);     // start-up point reached
    SYSVAR_SetValue(SYSVAR_GetById(14), 1000, false); // 1 kHz
    CDataSamplingWindow* window = CDataSamplingWindow::Instance();
    window->Clear();
    DataResizeStore(1000);
    window->AddItem(QStringLiteral("*(unsigned int*)0x20000100"));
    window->AddItem(QStringLiteral("*(unsigned short*)0x20000104"));
    ASSERT_EQ(window->GetExpressionTexts().size(), 2);
    ASSERT_EQ(SampledRanges.size(), 1) << "adjacent variables merge into one range";
    EXPECT_EQ(SampledRanges[0].start, kCounter);
    EXPECT_EQ(SampledRanges[0].size, 6u);
    ASSERT_TRUE(PumpUntil([&] { return g_hss.starts >= 1 && dev->HSSStarted(); }));

    // The firmware runs: the counter rises while the window reads.
    Fake().halted = 0;
    dev->halted = 0;
    std::atomic<bool> run{true};
    std::thread firmware([&] {
        for (uint32_t n = 1; run; ++n) {
            const uint16_t saw = static_cast<uint16_t>((n * 7) % 500);
            FakeUnitWrite(kCounter, &n, 4);
            FakeUnitWrite(kCounter + 4, &saw, 2);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    window->OnAboutToResume();
    ASSERT_TRUE(PumpUntil(
        [&] {
            QCoreApplication::processEvents();
            return DataSampleCount() >= 200;
        },
        20000));
    run = false;
    firmware.join();
    Fake().halted = 1;
    dev->halted = 1;
    const uint64_t stored = DataSampleCount();
    // Drain what is still in flight: the last stored value is the memory's value now.
    PumpUntil(
        [&] {
            QCoreApplication::processEvents();
            return false;
        },
        300);
    uint32_t now = 0;
    FakeUnitRead(kCounter, &now, nullptr, 4);
    const uint64_t n = DataSampleCount();
    ASSERT_GE(n, stored);
    int falls = 0;
    for (uint64_t i = 1; i < n; ++i) {
        if (DataValueAt(0, i) < DataValueAt(0, i - 1)) ++falls;
        EXPECT_GT(DataTimeStampAt(i), DataTimeStampAt(i - 1));
    }
    EXPECT_EQ(falls, 0);
    for (uint64_t i = 0; i < n; ++i) EXPECT_LT(DataValueAt(1, i), 500.0) << i;
    EXPECT_EQ(DataValueAt(0, n - 1), static_cast<double>(now));
    EXPECT_GT(DataValueAt(0, n - 1), DataValueAt(0, 0));
    SaveScreenshots(window);
    window->StopSampling();
    window->SetReadTimerRunning(false);
    ASSERT_TRUE(PumpUntil([&] { return !dev->HSSStarted(); }));

    // Before the start-up point nothing starts; passing it starts the capture,
    // and a disconnect that is about to come stops it.
    SYSVAR_SetValue(SYSVAR_GetById(8), 0, false);
    window->Clear();
    const int starts = g_hss.starts;
    window->AddItem(QStringLiteral("*(unsigned int*)0x20000100"));
    EXPECT_EQ(dev->CountPendingJobs(HT_START_HSS, 1), 0);
    SYSVAR_SetValue(SYSVAR_GetById(8), 1, false);
    window->OnStartupComplete(0);
    EXPECT_TRUE(PumpUntil([&] { return g_hss.starts == starts + 1 && dev->HSSStarted(); }));
    window->OnDeviceAboutToDisconnect();
    EXPECT_TRUE(PumpUntil([&] { return !dev->HSSStarted(); }));
    window->Clear();
    SYM_SetMemoryReader(nullptr);
    HOSTIF_SetCurrentApi(nullptr);
    DEVICE_SetSysVarReader(nullptr);
    Unattended::SetUnattended(false);
}

}  // namespace
