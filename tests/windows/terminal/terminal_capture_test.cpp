// The terminal's SWO and DCX capture end to end, through the device controller
// and the GDB client:
// - SWO from a scripted GDB server that announces SWO (its version answer):
//   once the program's start-up is complete the terminal starts SWO with the
//   project's speeds and polls the stimulus port, and every byte the server
//   holds must show, also when it holds more than one read takes;
// - DCX against kelvo-sim's terminal channel, kelvo-sim serving the picolibc
//   program's semihosting itself: its greeting and the program's output show,
//   and a line typed into the terminal reaches the program's standard input.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QStandardPaths>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "device_test_util.h"
#include "kelvo_test_support.h"
#include "gdb_client.h"
#include "device_sysvars.h"
#include "hostif.h"
#include "rsp_fixture.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "terminal_window.h"

namespace {

std::string HexBytes(const std::string& bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string Word(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

void SetVar(int id, uint64_t value) {
    if (SYSVAR_ENTRY* entry = SYSVAR_GetById(id)) SYSVAR_SetValue(entry, value, false);
}

/// Device events and the terminal's timers, until `done` or the time is up.
bool PumpQtUntil(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (CDeviceEventWorker::DrainEvents() > 0) {
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// What the target sent through its stimulus port: 5,000 bytes of text lines,
// more than the terminal's 4,000-byte read.
std::string SwoText() {
    std::string text;
    for (int line = 0; text.size() < 5000; ++line) text += "SWO line " + std::to_string(line) + "\n";
    text.resize(4999);
    return text + "\n";
}

// The device controller connected through the GDB client to the server on
// `port` (a Cortex-M4 on SWD: SWO needs both), the terminal window shown
// offscreen; the test thread plays the GUI thread.
class TerminalOnGdbServer : public ::testing::Test {
protected:
    void ConnectTo(uint16_t port, int attempts, const std::function<std::string()>& serverOutput) {
        QStandardPaths::setTestModeEnabled(true);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
        // The DCX switch as the application's start-up lets the controller read it.
        DEVICE_SetSysVarReader(
            [](int var) -> int64_t { return var == DSV_DCX_ENABLED ? int64_t(SYSVAR_GetValueU64(VAR_DCX_ENABLED)) : 0; });
        CDeviceEventWorker::Reset();
        CDeviceEventWorker::SetGuiThread();
        CDeviceEventWorker::SetProgramFileOpen(true);
        GDB_InstallHostInterface();
        HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
        dev = CDevice::GetInstance();
        dev->SetConfigParam(DEV_CONFIG_TARGET_IF, 1);
        dev->SetConfigParamStr(DEV_CONFIG_DEVICE_NAME, "STM32F401CB");
        dev->SetConfigParam(DEV_CONFIG_DEVICE_INDEX, -1);
        ASSERT_EQ(dev->CoreId() >> 24, 14u) << std::hex << dev->CoreId();
        {
            std::lock_guard<std::mutex> lock(HostInterfaceLock());
            ASSERT_EQ(HOSTIF_ConnectGdbServer(("127.0.0.1:" + std::to_string(port)).c_str()), 0);
        }
        // A server that is still starting refuses the first attempts.
        for (int attempt = 0; attempt < attempts && !dev->connected.load(); ++attempt) {
            if (RunJob(Job(HT_CONNECT, CM_ATTACH_HALT)) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(dev->connected.load()) << serverOutput();
        ASSERT_TRUE(PumpQtUntil([&] { return dev->haltConfirmed.load() == 1; }, 10000));

        terminal = CTerminalWindow::GetOrCreate(nullptr, QStringLiteral("Terminal"));
        terminal->ActionClearOnReset()->setChecked(false);
        terminal->Clear();
        terminal->resize(600, 400);
        terminal->show();
    }
    void TearDown() override {
        for (int id : {VAR_SWO_CAPTURE_ENABLED, VAR_DCX_ENABLED, VAR_TRACE_SOURCE, VAR_STARTUP_COMPLETE}) SetVar(id, 0);
        if (dev && dev->connected.load()) RunJob(Job(HT_DISCONNECT));
        HOSTIF_SetCurrentApi(nullptr);
        DEVICE_SetSysVarReader(nullptr);
        if (terminal) terminal->hide();
    }
    /// Runs a job and returns its Failed field (-2 not scheduled, -3 no report).
    int RunJob(DEVICE_JOB j) {
        const size_t before = rec.jobs.size();
        const uint32_t type = j.Type;
        if (dev->ScheduleJob(&j, 3) != 0) return -2;
        auto reported = [&] {
            for (size_t i = before; i < rec.jobs.size(); ++i)
                if (rec.jobs[i].type == type) return int(rec.jobs[i].failed);
            return -3;
        };
        PumpQtUntil([&] { return reported() != -3; }, 20000);
        return reported();
    }
    /// As the main window announces the program's start-up to every window.
    bool AnnounceStartupComplete() {
        SetVar(VAR_STARTUP_COMPLETE, 1);
        return QMetaObject::invokeMethod(terminal, "OnStartupComplete", Qt::DirectConnection,
                                         Q_ARG(quint64, dev->ValidPC()));
    }
    std::string Shown() const { return terminal->GetText().toStdString(); }

    CDevice* dev = nullptr;
    Recorder rec;
    CTerminalWindow* terminal = nullptr;
};

class TerminalSwo : public TerminalOnGdbServer {
protected:
    void SetUp() override {
        const std::string text = SwoText();
        std::vector<RspRule> rules = ConnectRules();
        // The version answer marks the server as one that serves SWO.
        rules.push_back({"qTolvanVersion", {"00014c08"}});
        rules.push_back({"qTolvanSTRACE:caps", {""}});
        rules.push_back({"qRcmd," + MonitorHex("SWO DisableTarget"), {HexBytes("SWO disabled successfully.")}});
        rules.push_back({"qRcmd," + MonitorHex("SWO EnableTarget"), {HexBytes("SWO enabled successfully.")}});
        // The server's buffer: empty while SWO starts, then the text, taken by
        // reads of at most what the client asks for.
        rules.push_back({"qTolvanSWO:GetNumBytes", {Word(0)}, 1});
        rules.push_back({"qTolvanSWO:GetNumBytes", {Word(5000)}, 1});
        rules.push_back({"qTolvanSWO:read:fa0", {HexBytes(text.substr(0, 4000))}, 1});
        rules.push_back({"qTolvanSWO:GetNumBytes", {Word(1000)}, 1});
        rules.push_back({"qTolvanSWO:read:3e8", {HexBytes(text.substr(4000))}, 1});
        rules.push_back({"qTolvanSWO:GetNumBytes", {Word(0)}});
        rules.push_back({"s", {"S05"}});
        server_ = std::make_unique<RspScriptServer>(rules);
        ConnectTo(server_->port(), 1, [] { return std::string(); });
    }
    void TearDown() override {
        TerminalOnGdbServer::TearDown();
        server_.reset();
    }
    static std::string MonitorHex(const std::string& text) {
        std::string hex = HexBytes(text);
        for (char& c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
        return hex;
    }
    std::unique_ptr<RspScriptServer> server_;
};

TEST_F(TerminalSwo, EveryByteTheServerHoldsShowsInTheTerminal) {
    SetVar(VAR_TRACE_SOURCE, 3);  // SWO
    SetVar(VAR_SWO_CPU_SPEED, 168000000);
    SetVar(VAR_SWO_SPEED, 2000000);
    SetVar(VAR_SWO_PORTMASK, 1);
    terminal->SetCaptureSWO(true);
    ASSERT_TRUE(AnnounceStartupComplete());
    ASSERT_TRUE(PumpQtUntil([&] { return rec.Count(HT_START_SWO) == 1; }, 20000));
    std::string received;
    for (const std::string& p : server_->Received()) received += p.substr(0, 80) + "\n";
    auto sent = [&](const std::string& prefix) {
        for (const std::string& p : server_->Received())
            if (p.rfind(prefix, 0) == 0) return true;
        return false;
    };
    // The project's speeds and port mask, in the order the server's monitor takes them.
    EXPECT_TRUE(sent("qRcmd," + MonitorHex("SWO EnableTarget 168000000 2000000 0x1 0"))) << received << dev->ErrorMsg(DEVICE_ERR_MSG_SWO);
    // A step halts the target again: the terminal polls until the stream is quiet.
    ASSERT_EQ(RunJob(Job(HT_STEP_INST)), 0);
    const std::string expected = SwoText();
    PumpQtUntil([&] { return terminal->GetText().size() >= qsizetype(expected.size()); }, 20000);
    const std::string shown = terminal->GetText().toStdString();
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected) << shown.substr(0, 200);
}

// kelvo-sim as the GDB server, its semihosting on (a monitor command of its
// start-up script) and its terminal channel on a port of the test's own, the
// one the GDB client's DCX terminal is told to read (as the simulator launch
// tells it).
class TerminalDcx : public TerminalOnGdbServer {
protected:
    void SetUp() override {
        const uint16_t kDcxTerminalPort = kelvo::test::FreeTcpPort();
        HOSTIF_SetDcxTerminalPort(kDcxTerminalPort);
        KELVO_REQUIRE_PEER(std::string(KELVO_SIM_PATH));
        KELVO_REQUIRE_PEER(std::string(KELVO_SEMIHOST_ARM_ELF));
        const auto script = dir_ / "semihosting.gdbinit";
        std::ofstream(script) << "semihosting enable\nsemihosting IOClient 1\n";
        const uint16_t port = kelvo::test::FreeTcpPort();
        sim_ = std::make_unique<kelvo::test::BackgroundProcess>(
            std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                     std::to_string(kDcxTerminalPort), "--x", script.string(), "--arg", "input", "+",
                                     "arm-cortex-m4", "--mem", "RX,08000000,100000", "--mem", "RW,20000000,20000",
                                     KELVO_SEMIHOST_ARM_ELF},
            dir_.path());
        ASSERT_TRUE(sim_->started()) << sim_->err();
        ConnectTo(port, 100, [&] { return sim_->out() + sim_->err(); });
    }
    void TearDown() override {
        TerminalOnGdbServer::TearDown();
        if (sim_) sim_->stop();
        HOSTIF_SetDcxTerminalPort(0);
    }

    kelvo::test::TempDir dir_;
    std::unique_ptr<kelvo::test::BackgroundProcess> sim_;
};

TEST_F(TerminalDcx, ProgramOutputArrivesAndATypedLineReachesTheProgram) {
    terminal->SetCaptureDCX(true);
    ASSERT_TRUE(AnnounceStartupComplete());
    ASSERT_TRUE(PumpQtUntil([&] { return rec.Count(HT_START_DCX) == 1; }, 20000));
    ASSERT_TRUE(dev->DCXStarted());
    ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(PumpQtUntil([&] { return Shown().find("[input]\n") != std::string::npos; }, 60000))
        << Shown() << sim_->out();
    EXPECT_NE(Shown().find("Terminal output channel"), std::string::npos) << Shown();
    // Typed as a person types it: the line and Return.
    terminal->InputLine()->setText(QStringLiteral("typed line"));
    QTest::keyClick(terminal->InputLine(), Qt::Key_Return);
    EXPECT_TRUE(PumpQtUntil([&] { return Shown().find("stdin: typed line\n") != std::string::npos; }, 60000))
        << Shown() << sim_->out();
}

}  // namespace
