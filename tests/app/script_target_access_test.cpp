// The script commands' target access against kelvo-sim serving demofirm (a
// Cortex-M4, flash at 0x08000000, RAM at 0x20000000) through the GDB client:
// sized reads through the main window's Target.Read commands compared with the
// image binutils makes of the same ELF, writes cut to their width, the memory
// guard while the target runs, and the halted and start-up waits.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTest>

#include <cstring>

#include "device_test_util.h"
#include "gdb_client.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "script_target_access.h"
#include "sysvar.h"

namespace kelvo::test {
namespace {

const std::string kElf = KELVO_DEMOFIRM_ELF;
constexpr quint64 kFlash = 0x08000000;
constexpr quint64 kRam = 0x20000400;

quint64 LittleEndian(const std::string& bytes, size_t at, int size) {
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
}

class TargetAccessOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_SIM_PATH);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
        QStandardPaths::setTestModeEnabled(true);
        window_ = CMainWindow::GetInstance();  // its event timer delivers the device's events
        CDeviceEventWorker::SetProgramFileOpen(true);
        GDB_InstallHostInterface();
        HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
        const uint16_t port = FreeTcpPort();
        std::filesystem::create_directories(dir_ / "sim");
        sim_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                     std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem", "RX,08000000,100000",
                                     "--mem", "RW,20000000,20000", kElf},
            dir_ / "sim");
        dev_ = CDevice::GetInstance();
        {
            std::lock_guard<std::mutex> lock(HostInterfaceLock());
            ASSERT_EQ(HOSTIF_ConnectGdbServer(("127.0.0.1:" + std::to_string(port)).c_str()), 0);
        }
        // The server may still be starting: try the connection a few times.
        for (int attempt = 0; attempt < 100 && !dev_->connected.load(); ++attempt) {
            if (Run(Job(HT_CONNECT, CM_ATTACH)) == 0) break;
            QTest::qWait(100);
        }
        ASSERT_TRUE(dev_->connected.load()) << sim_->out() << sim_->err();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->haltConfirmed.load() == 1 && !rec_.halts.empty(); }, 10000));
    }
    void TearDown() override {
        if (dev_ && dev_->connected.load()) Run(Job(HT_DISCONNECT));
        HOSTIF_SetCurrentApi(nullptr);
        CMainWindow::DeleteInstance();
    }
    // Runs a job and returns its Failed field (-3 when no report came).
    int Run(DEVICE_JOB j) {
        const size_t before = rec_.jobs.size();
        const uint32_t type = j.Type;
        if (dev_->ScheduleJob(&j, 3) != 0) return -2;
        auto reported = [&] {
            for (size_t i = before; i < rec_.jobs.size(); ++i)
                if (rec_.jobs[i].type == type) return true;
            return false;
        };
        if (!QTest::qWaitFor(reported, 20000)) return -3;
        for (size_t i = before; i < rec_.jobs.size(); ++i)
            if (rec_.jobs[i].type == type) return int(rec_.jobs[i].failed);
        return -3;
    }
    std::string Image() {
        const auto bin = dir_ / "image.bin";
        RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", kElf, bin.string()});
        return ReadFile(bin);
    }
    TempDir dir_;
    std::unique_ptr<BackgroundProcess> sim_;
    CMainWindow* window_ = nullptr;
    CDevice* dev_ = nullptr;
    Recorder rec_;
};

TEST_F(TargetAccessOnSim, SizedReadsMatchTheImage) {
    const std::string image = Image();
    ASSERT_GE(image.size(), 64u);
    const struct {
        quint64 offset;
        int size;
    } cases[] = {{0, 4}, {4, 4}, {8, 8}, {6, 2}, {5, 1}, {13, 1}, {16, 8}};
    for (const auto& c : cases) {
        quint8 bytes[8] = {};
        const qint64 result = ReadTargetValue(kFlash + c.offset, c.size, bytes, false);
        EXPECT_EQ(result, c.size) << c.offset;
        EXPECT_EQ(ScriptReadValue(c.size, result, bytes), LittleEndian(image, c.offset, c.size))
            << "offset " << c.offset << " size " << c.size;
    }
    quint8 bytes[8] = {};
    EXPECT_EQ(ReadTargetValue(kFlash, 3, bytes, false), -1);  // no such command width
}

TEST_F(TargetAccessOnSim, WritesAreCutToTheirWidth) {
    EXPECT_GE(WriteTargetValue(kRam, 4, 0x11223344, false), 0);
    EXPECT_GE(WriteTargetValue(kRam, 1, 0x1FF, false), 0);       // only 0xFF
    EXPECT_GE(WriteTargetValue(kRam + 2, 2, 0xABCDEF, false), 0);  // only 0xCDEF
    quint8 bytes[8] = {};
    ASSERT_EQ(ReadTargetValue(kRam, 4, bytes, false), 4);
    EXPECT_EQ(ScriptReadValue(4, 4, bytes), 0xCDEF33FFu);
    EXPECT_GE(WriteTargetValue(kRam, 8, 0x0102030405060708ull, false), 0);
    ASSERT_EQ(ReadTargetValue(kRam, 8, bytes, false), 8);
    EXPECT_EQ(ScriptReadValue(8, 8, bytes), 0x0102030405060708ull);
}

TEST_F(TargetAccessOnSim, GuardAndWaitsFollowTheTarget) {
    EXPECT_TRUE(CanAccessTargetMemory());
    EXPECT_TRUE(WaitForTargetHaltedOrTO());
    // Connected, and the initial program operation not done yet: start-up pending.
    SYSVAR_SetValue(SYSVAR_GetById(7), 0, false);
    EXPECT_TRUE(IsDebugSessionStartupPending());
    SYSVAR_SetValue(SYSVAR_GetById(7), 1, false);
    EXPECT_FALSE(IsDebugSessionStartupPending());
    EXPECT_EQ(WaitForDebugSessionStartupCompletion(), 0);

    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dev_->halted.load(); }, 5000));
    EXPECT_FALSE(WaitForTargetHaltedOrTO());  // gives up after 100 ms
    // The GDB server reads memory while the target runs: the guard lets the read through.
    ASSERT_TRUE(dev_->IsBMASupported());
    EXPECT_TRUE(CanAccessTargetMemory());
    quint8 bytes[4] = {};
    EXPECT_EQ(ReadTargetValue(kFlash, 4, bytes, false), 4);
    // Closing the main window ends a wait at once.
    g_MainWindowClosing = true;
    EXPECT_FALSE(CanAccessTargetMemory());
    EXPECT_FALSE(WaitForTargetHaltedOrTO());
    g_MainWindowClosing = false;
    ASSERT_EQ(Run(Job(HT_HALT)), 0);
}

TEST(ScriptReadValues, FailureValuesByWidth) {
    const quint8 bytes[8] = {0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x90};
    const struct {
        int size;
        qint64 result;
        quint64 value;
    } cases[] = {
        {8, 8, 0x90ABCDEF12345678ull}, {8, 0, 0x90ABCDEF12345678ull}, {8, -1, ~0ull},
        {4, 4, 0x12345678u},           {4, 0, 0xFFFFFFFFu},           {4, -1, 0xFFFFFFFFu},
        {2, 2, 0x5678u},               {2, 0, 0x5678u},               {2, -1, 0xFFFFu},
        {1, 1, 0x78u},                 {1, -1, 0xFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptReadValue(c.size, c.result, bytes), c.value) << c.size << "/" << c.result;
}

}  // namespace
}  // namespace kelvo::test
