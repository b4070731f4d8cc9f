#pragma once
// A debug session on kelvo-sim serving demofirm (a Cortex-M4, flash at
// 0x08000000, RAM at 0x20000000) through the GDB client, with the main window
// delivering the device's events: the fixture of the script-access and
// snapshot tests.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QDeadlineTimer>
#include <QTest>

#include <regex>
#include <string>

#include "device_test_util.h"
#include "gdb_client.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "main_window.h"

namespace kelvo::test {

const std::string kElf = KELVO_DEMOFIRM_ELF;
constexpr quint64 kFlash = 0x08000000;
constexpr quint64 kRam = 0x20000400;

/// Where gdb-multiarch puts the first line of `function` in demofirm; 0 when it says none.
inline quint64 DemofirmLineStart(const std::string& function) {
    const ToolResult line = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf, "-ex", "info line " + function});
    std::smatch m;
    if (!std::regex_search(line.out, m, std::regex("starts at address 0x([0-9a-f]+) <"))) return 0;
    return std::stoull(m[1].str(), nullptr, 16);
}

inline quint64 LittleEndian(const std::string& bytes, size_t at, int size) {
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
}

class SimSession : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_SIM_PATH);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
        QStandardPaths::setTestModeEnabled(true);
        window_ = CMainWindow::GetInstance();  // its event timer delivers the device's events
        CDeviceEventWorker::SetProgramFileOpen(true);
        BeforeConnect();
        GDB_InstallHostInterface();
        HOSTIF_SetCurrentApi(HostInterface());
        port_ = FreeTcpPort();
        const uint16_t port = port_;
        sim_ = StartServer(port);
        dev_ = CDevice::GetInstance();
        {
            std::lock_guard<std::mutex> lock(HostInterfaceLock());
            ASSERT_EQ(HOSTIF_ConnectGdbServer(("127.0.0.1:" + std::to_string(port)).c_str()), 0);
        }
        // The server may still be starting (each fixture's its own, with no word
        // of its own that it listens): the connection is tried again until it
        // holds or the server had far longer than any start takes.
        QDeadlineTimer serverStart(30000);
        while (!dev_->connected.load() && !serverStart.hasExpired()) {
            if (Run(Job(HT_CONNECT, CM_ATTACH)) == 0) break;
            QTest::qWait(100);  // a pause between tries, not a wait for the server
        }
        ASSERT_TRUE(dev_->connected.load()) << sim_->out() << sim_->err();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->haltConfirmed.load() == 1 && !rec_.halts.empty(); }, 10000));
    }
    void TearDown() override {
        if (dev_ && dev_->connected.load()) Run(Job(HT_DISCONNECT));
        HOSTIF_SetCurrentApi(nullptr);
        CMainWindow::DeleteInstance();
    }
    /// Runs after the main window's start-up, before the connection.
    virtual void BeforeConnect() {}
    /// The host interface the session talks through: the GDB client's, unless a
    /// fixture stands in for a probe feature the GDB server lacks.
    virtual const HostInterfaceApi* HostInterface() { return HostInterfaceApiGdbServer; }
    /// The GDB server that serves demofirm on the port: kelvo-sim, unless a fixture serves it otherwise.
    virtual std::unique_ptr<BackgroundProcess> StartServer(uint16_t port) {
        std::filesystem::create_directories(dir_ / "sim");
        std::vector<std::string> args{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                      std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem", "RX,08000000,100000",
                                      "--mem", "RW,20000000,20000"};
        args.insert(args.end(), extraSimArgs_.begin(), extraSimArgs_.end());
        args.push_back(program_);
        return std::make_unique<BackgroundProcess>(args, dir_ / "sim");
    }
    // Runs a job and returns its Failed field (-3 when no report came).
    int Run(DEVICE_JOB j) {
        return RunJob(dev_, rec_, j, [](auto done) { return QTest::qWaitFor(done, 20000); });
    }
    /// Runs from the halt to a breakpoint at `address`, until the halt there is reported.
    void ContinueToBreakpoint(quint64 address) {
        ASSERT_EQ(Run(Job(HT_SET_BP, address, BP_STATE_SET, BP_TYPE_ANY)), 0);
        const size_t before = rec_.halts.size();
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > before; }, 20000));
    }
    std::string Image() {
        const auto bin = dir_ / "image.bin";
        RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", kElf, bin.string()});
        return ReadFile(bin);
    }
    uint16_t port_ = 0;
    std::vector<std::string> extraSimArgs_;  ///< further simulator options (a fixture's constructor sets them)
    std::string program_ = kElf;              ///< the program kelvo-sim serves (a fixture's constructor sets it)
    TempDir dir_;
    std::unique_ptr<BackgroundProcess> sim_;
    CMainWindow* window_ = nullptr;
    CDevice* dev_ = nullptr;
    Recorder rec_;
};

}  // namespace kelvo::test
