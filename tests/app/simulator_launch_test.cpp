// Simulator launch: the command line built from the three simulator settings,
// and a real launch of kelvo-sim (found beside the program) through the
// Process.ExecMonitor command, checked by gdb-multiarch loading demofirm into it
// and running to main. A server already listening on the port is reported and
// no simulator is started.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <regex>

#include "action_invocation.h"
#include "device.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "external_task.h"
#include "gui_actions.h"
#include "kelvo_test_support.h"
#include "simulator_launch.h"
#include "process.h"

namespace {

using kelvo::test::FreeTcpPort;
using kelvo::test::RunTool;

TEST(SimulatorCommandLine, FromTheThreeSettings) {
    struct Case {
        const char* core;
        const char* memory;
        const char* additional;
        const char* expected;
    };
    const Case cases[] = {
        {"Cortex-M33", "RX,0-7FFFF;RW,20000000,10000", "",
         "+arm-cortex-m33 --mem RX,0-7FFFF --mem RW,20000000,10000 --single-run --port 5000 --TelnetPort 5001 "},
        {"cortex-m4", "", "", "+arm-cortex-m4 --single-run --port 5000 --TelnetPort 5001 "},
        {"SIM_CORE_CORTEX_M4", "", "", "+arm-cortex-m4 --single-run --port 5000 --TelnetPort 5001 "},
        {"\"Cortex-M4\"", "", "", "+arm-cortex-m4 --single-run --port 5000 --TelnetPort 5001 "},
        {"RISC-V", "", "", "+RV32 --single-run --port 5000 --TelnetPort 5001 "},
        {"rv32", "", "", "+RV32 --single-run --port 5000 --TelnetPort 5001 "},
        {"RV64", "", "", "+RV64 --single-run --port 5000 --TelnetPort 5001 "},
        {"Cortex-M0+", "", "", "+arm-cortex-m0plus --single-run --port 5000 --TelnetPort 5001 "},
        {"Cortex-A76AE", "", "", "+arm-cortex-a76ae --single-run --port 5000 --TelnetPort 5001 "},
        {"None", "", "", " --single-run --port 5000 --TelnetPort 5001 "},
        {"", "", "", " --single-run --port 5000 --TelnetPort 5001 "},
        {"Z80", "", "", " --single-run --port 5000 --TelnetPort 5001 "},
        {"Cortex-M4", "A;B", "", "+arm-cortex-m4 --mem A --mem B --single-run --port 5000 --TelnetPort 5001 "},
        {"Cortex-M4", "A;", "", "+arm-cortex-m4 --mem A --mem  --single-run --port 5000 --TelnetPort 5001 "},
        {"Cortex-M4", "A;;B", "", "+arm-cortex-m4 --mem A --mem  --mem B --single-run --port 5000 --TelnetPort 5001 "},
        {"Cortex-M4", "", "--verbose --halt-on-loop", "+arm-cortex-m4 --single-run --port 5000 --TelnetPort 5001 --verbose --halt-on-loop"},
        // The user's own ports stay the only ones.
        {"Cortex-M4", "", "--TelnetPort 4001", "+arm-cortex-m4 --single-run --port 5000 --TelnetPort 4001"},
        {"Cortex-M4", "", "--port 4000", "+arm-cortex-m4 --single-run --TelnetPort 5001 --port 4000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildSimulatorCommandLine(QString::fromUtf8(c.core), QString::fromUtf8(c.memory),
                                            QString::fromUtf8(c.additional), 5000, 5001)
                      .toStdString(),
                  c.expected)
            << c.core << " | " << c.memory << " | " << c.additional;
}

// A RISC-V core gets the extensions the open program was built for, by its
// build attributes (readelf -A shows the same architecture strings); without
// a RISC-V program the G and C a toolchain builds for by default; other cores
// get none. Each of them is a property kelvo-sim takes (its --help-riscv).
TEST(SimulatorCommandLine, RiscvExtensionsOfTheOpenProgram) {
    const struct {
        const char* elf;
        const char* core;
        const char* expected;
    } cases[] = {
        {KELVO_GUIDE_RV32IMAC_ELF, "+RV32", "+zicsr +zifencei +m +a +c +zmmul"},
        {KELVO_GUIDE_RV32GC_ELF, "+RV32", "+zicsr +zifencei +m +a +f +d +c +zmmul"},
        {KELVO_GUIDE_RV64GC_ELF, "+RV64", "+zicsr +zifencei +m +a +f +d +c +zmmul"},
        {KELVO_GUIDE_A15_ELF, "+RV32", "+zicsr +zifencei +m +a +f +d +c"},
        {KELVO_GUIDE_A15_ELF, "+arm-cortex-a15", ""},
        {"", "+RV64", "+zicsr +zifencei +m +a +f +d +c"},
    };
    ELFW_RegisterServices();  // as the application's start-up does: the parser finds the open program
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.elf) + " " + c.core);
        if (*c.elf) {
            KELVO_REQUIRE_PEER(c.elf);
            ASSERT_EQ(ELFW_Open(QString::fromUtf8(c.elf)), 0);
        }
        EXPECT_EQ(GetSimulatorExtensionArgs(QString::fromLatin1(c.core)).join(QLatin1Char(' ')).toStdString(),
                  c.expected);
        ELFW_Close();
    }
    // The extensions go right after the core argument, the user's options last.
    EXPECT_EQ(BuildSimulatorCommandLine("RV32", "RWX,80000000,8000000", "! c", 5000, 5001, {"+m", "+c"}).toStdString(),
              "+RV32 +m +c --mem RWX,80000000,8000000 --single-run --port 5000 --TelnetPort 5001 ! c");

    const char* sim = "kelvo-sim";
    const std::string help = RunTool({(QCoreApplication::applicationDirPath() + "/" + sim).toStdString(), "--help-riscv"}).out;
    ASSERT_FALSE(help.empty());
    for (const QString& name : SimulatorRiscvExtensionNames())
        EXPECT_TRUE(std::regex_search(help, std::regex("\\n  " + name.toStdString() + " +")))
            << name.toStdString() << " is no property of kelvo-sim";
}

TEST(SimulatorCommandLine, Port) {
    EXPECT_EQ(GetSimulatorPort("", "localhost:2331"), 2331);
    EXPECT_EQ(GetSimulatorPort("", ""), 2331);
    EXPECT_EQ(GetSimulatorPort("--verbose --port 4000", "localhost:2331"), 4000);
    EXPECT_EQ(GetSimulatorPort("", "127.0.0.1:5123"), 5123);
    EXPECT_EQ(GetSimulatorPort("--port x", "127.0.0.1:99999"), 2331);
    EXPECT_EQ(GetSimulatorTerminalPort("--TelnetPort 4001 --port 4000"), 4001);
    EXPECT_EQ(GetSimulatorTerminalPort("--TelnetPort"), 0);
    EXPECT_EQ(GetSimulatorTerminalPort(""), 0);
}

// Stands in for the main window's Process.ExecMonitor command: starts the
// program from the argument vector of the text (CExternalTask, no shell).
class SimulatorLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        LinkAction(kExecMonitor, &action_);
        SetActionAvailable(kExecMonitor, true);
        QObject::connect(&action_, &QAction::triggered, [this] {
            const QStringList p = GetActionParameters(kExecMonitor);
            ASSERT_GE(p.size(), 4);
            program_ = p[0];
            arguments_ = p[1];
            timeout_ = p[2];
            monitor_ = p[3];
            task_ = std::make_unique<CExternalTask>(program_, arguments_, CExternalTask::MonitorCaptured);
            process_ = task_->StartProcess();
        });
    }
    void TearDown() override {
        if (process_) {
            process_->Terminate();
            uint32_t code = 0;
            while (process_->Poll(code)) QThread::msleep(5);
            delete process_;
        }
        LinkAction(kExecMonitor, nullptr);
    }
    // Waits for the simulator to end by itself; its exit code, or -1.
    int WaitForEnd(int ms) {
        uint32_t code = 0;
        for (int t = 0; t < ms; t += 20) {
            if (!process_->Poll(code)) {
                delete process_;
                process_ = nullptr;
                return int(code);
            }
            QThread::msleep(20);
        }
        return -1;
    }

    static constexpr int kExecMonitor = 145;
    QAction action_;
    QString program_, arguments_, timeout_, monitor_;
    std::unique_ptr<CExternalTask> task_;
    CProcess* process_ = nullptr;
    CDevice device_;
};

TEST_F(SimulatorLaunch, StartsKelvoSimThatServesDemofirm) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const int port = FreeTcpPort(), telnet = FreeTcpPort();
    const std::string add = "--port " + std::to_string(port) + " --TelnetPort " + std::to_string(telnet);
    device_.SetConfigParamStr(DEV_CONFIG_SIM_CORE, "Cortex-M4");
    device_.SetConfigParamStr(DEV_CONFIG_SIM_MEMORY, "RX,08000000,20000;RW,20000000,10000");
    device_.SetConfigParamStr(DEV_CONFIG_SIM_ADD_CMD, add.c_str());
    ASSERT_EQ(LaunchSimulator(), 0);
    ASSERT_NE(process_, nullptr) << "kelvo-sim did not start: " << program_.toStdString();

    // The program comes from the debugger's own folder; the text becomes this vector.
    EXPECT_EQ(program_.toStdString(), QCoreApplication::applicationDirPath().toStdString() + "/kelvo-sim");
    EXPECT_EQ(timeout_, "0");
    EXPECT_EQ(monitor_, "1");
    const QStringList expected = {"+arm-cortex-m4", "--mem", "RX,08000000,20000", "--mem", "RW,20000000,10000",
                                  "--single-run", "--port", QString::number(port), "--TelnetPort",
                                  QString::number(telnet)};
    EXPECT_EQ(UtilSplitArguments(arguments_), expected);

    // gdb connects (retrying while the server starts), loads demofirm and runs to main.
    kelvo::test::ToolResult gdb;
    for (int attempt = 0; attempt < 50; ++attempt) {
        gdb = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "set confirm off", "-ex",
                       "target remote 127.0.0.1:" + std::to_string(port), "-ex", "load", "-ex", "monitor reset", "-ex",
                       "break main", "-ex",
                       "continue", "-ex", "info registers pc", KELVO_DEMOFIRM_ELF});
        if (gdb.err.find("Connection refused") == std::string::npos) break;
        QThread::msleep(100);
    }
    EXPECT_NE(gdb.out.find("Breakpoint 1, main"), std::string::npos) << gdb.out << gdb.err;
    // Single-run: the simulator ends when its client leaves.
    EXPECT_EQ(WaitForEnd(10000), 0);
}

TEST_F(SimulatorLaunch, ServerAlreadyOnThePortIsReportedAndNothingStarts) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string add = "--port " + std::to_string(ntohs(a.sin_port));
    device_.SetConfigParamStr(DEV_CONFIG_SIM_ADD_CMD, add.c_str());
    EXPECT_EQ(LaunchSimulator(), -1);
    EXPECT_TRUE(program_.isEmpty()) << "no simulator may be started";
    EXPECT_EQ(process_, nullptr);
    close(fd);
}

}  // namespace
