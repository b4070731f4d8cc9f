// The commands of the debug road on a real target: Kelvo starts kelvo-sim
// itself on a port of the test's own (the GDB client follows the "--port" of
// the simulator's options), Debug.Start in each connect mode and Debug.Reset in
// each reset mode, then the steps and run-to of demofirm checked against
// binutils' line table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "arm_binutils.h"
#include "breakpoint_window.h"
#include "call_stack.h"
#include "core_plugin.h"
#include "device.h"
#include "device_events.h"
#include "device_test_util.h"
#include "core_layer.h"
#include "elfw_open.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "status_bar.h"
#include "status_bar_view.h"
#include "gdb_server_session.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "main_window_session.h"
#include "message_box.h"
#include "modal_dialog_driver.h"
#include "project.h"
#include "script_target_access.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"
#include "simulator_project.h"
#include "sysvar.h"
#include "terminal_window.h"

namespace kelvo::test {
namespace {

const std::string kElf = KELVO_DEMOFIRM_ELF;

uint64_t Symbol(const std::string& name, uint64_t* size = nullptr) { return NmSymbolAddress(kElf, name, size); }

std::map<uint64_t, int> LineRows() { return DecodedLineRows(kElf, "demofirm.c"); }

/// Where gdb-multiarch's finish from _CalcPrimes stops, on a simulator of its own.
uint64_t GdbFinishFromCalcPrimes() {
    TempDir dir;
    const uint16_t port = FreeTcpPort();
    BackgroundProcess twin({KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort()),
                            "+", "arm-cortex-m4", "--mem", "RX,08000000,100000", "--mem", "RW,20000000,20000", kElf},
                           dir.path());
    const std::string out = GdbBatch(kElf, port,
                                     {"break _CalcPrimes", "continue", "finish", "print/x $pc", "echo kelvo-done\\n"},
                                     "kelvo-done");
    const std::vector<std::string> values = GdbValues(out);
    EXPECT_EQ(values.size(), 1u) << out;
    return values.empty() ? ~0ull : std::strtoull(values.back().c_str(), nullptr, 16);
}

/// Where demofirm's first semihosting request (its report's text) returns to:
/// gdb-multiarch's LR at the stop point, on a simulator of its own.
uint64_t GdbReturnOfTheFirstSemihostingRequest() {
    TempDir dir;
    const uint16_t port = FreeTcpPort();
    BackgroundProcess twin({KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort()),
                            "+", "arm-cortex-m4", "--mem", "RX,08000000,100000", "--mem", "RW,20000000,20000", kElf},
                           dir.path());
    const std::string out = GdbBatch(
        kElf, port, {"break TOLVAN_SEMIHOST_DebugHalt", "continue", "print/x $lr", "echo kelvo-done\\n"}, "kelvo-done");
    const std::vector<std::string> values = GdbValues(out);
    EXPECT_EQ(values.size(), 1u) << out;
    return values.empty() ? ~0ull : std::strtoull(values.back().c_str(), nullptr, 16) & ~1ull;
}

class DebugRoad : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
        window_ = StartMainWindowForSession();
        device_ = CDevice::GetInstance();
        ASSERT_NO_FATAL_FAILURE(ConfigureDemofirmOnKelvoSim(kElf));
        // The client's packet log tells a failed run's story (printed by TearDown);
        // each connection starts it afresh.
        HostInterfaceApiGdbServer->HOLVEX_SetLogFile(ClientLog().c_str());
    }
    void TearDown() override {
        if (HasFailure()) PrintClientLogTail();
        EndMainWindowSession(window_, device_);
    }
    /// Debug.Start in a connect mode; true once connected and the session's start-up is done.
    bool Start(const char* mode) {
        EXPECT_EQ(RunAction(ID_DEBUG_SET_CONNECT_MODE, mode), 0);
        EXPECT_EQ(RunAction(ID_DEBUG_START), 0);
        return QTest::qWaitFor(
            [&] { return device_->connected.load() && SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; },
            30000);
    }
    /// QEMU's gdbstub as the project's GDB server, the session attached to the
    /// halted target (QEMU cannot reset). The session starts right after the
    /// host interface is set, as a project script does.
    void AttachToQemu() {
        const uint16_t port = FreeTcpPort();
        qemu_ = StartQemuNetduinoplus2(kElf, dir_ / "qemu", port);
        ASSERT_EQ(RunAction(ID_SET_HOST_INTERFACE, "GDB_Server", QStringLiteral("127.0.0.1:%1").arg(port)), 0);
        HostInterfaceApiGdbServer->HOLVEX_SetLogFile(ClientLog().c_str());
        // The server may still be starting: start again until the session is up.
        bool started = false;
        for (int attempt = 0; attempt < 20 && !started; ++attempt) started = Start("CM_ATTACH_HALT");
        ASSERT_TRUE(started) << qemu_->out() << qemu_->err();
        ASSERT_TRUE(Halted());
        // QEMU's reset state, not the simulator of the interface set before
        // (a fresh one attached to would stand at 0 without a program).
        EXPECT_EQ(Pc(), Symbol("Reset_Handler")) << std::hex << Pc();
    }
    std::string ClientLog() const { return (dir_ / "gdbclient.log").string(); }
    void PrintClientLogTail() const { PrintFileTail("GDB client log", ClientLog(), 20000); }
    /// Halted with the PC read: right after a stop the PC may still be waiting for its read.
    bool StoppedWithPc() {
        return device_->halted.load() && !device_->srcStepInProgress.load() && device_->ValidPC() != kNone64;
    }
    bool Halted() { return QTest::qWaitFor([&] { return StoppedWithPc(); }, 20000); }
    uint64_t Pc() { return device_->ValidPC() & ~1ull; }
    /// Runs a command once the halted target's state has made it available (as
    /// a user sees it enabled), with its argument when one is given.
    static qint64 RunWhenAvailable(int id, const QString& argument = QString()) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return IsActionAvailable(id); }, 10000)) << id;
        return argument.isEmpty() ? RunAction(id) : RunAction(id, argument);
    }
    /// Runs a command that moves the target and waits for it to stop again: the PC.
    /// Every command here leaves the PC elsewhere, and on a loaded machine the
    /// notice of the previous stop can still be queued when the command is sent:
    /// only a stop away from where the target was counts.
    uint64_t StopAfter(int id, const QString& argument = QString()) {
        EXPECT_TRUE(Halted());
        const uint64_t haltsBefore = halts_, pcBefore = Pc();
        const qint64 result = RunWhenAvailable(id, argument);
        EXPECT_EQ(result, 0) << id << " " << GetActionFailureText(id).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return halts_ > haltsBefore && StoppedWithPc() && Pc() != pcBefore; }, 30000))
            << "command " << id << " from 0x" << std::hex << pcBefore << std::dec << ": stops " << halts_ - haltsBefore
            << ", halted " << int(device_->halted.load()) << ", running " << int(device_->running.load())
            << ", pc 0x" << std::hex << device_->ValidPC();
        return Pc();
    }
    /// From main: BKPT #0 and a branch to itself written to RAM, the PC set to
    /// the BKPT; each Continue runs until Halt, which stops in the loop.
    void ContinueFromABreakpointInstruction() {
        constexpr uint64_t kBkpt = 0x20002000, kLoop = kBkpt + 2;
        EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "main"), Symbol("main") & ~1ull);
        // The place is disassembled first: the code analysis then holds the bytes
        // from before the write, which must not outlive it.
        char before[128];
        CORE_DisasmInst(kBkpt, before, sizeof before);
        const auto hex = [](uint64_t v) { return QStringLiteral("0x%1").arg(v, 0, 16); };
        // As a script writes them: the action only queues the write, and the
        // analysis below must come after the device has written the bytes.
        EXPECT_GE(WriteTargetValue(kBkpt, 2, 0xBE00, false), 0);
        EXPECT_GE(WriteTargetValue(kLoop, 2, 0xE7FE, false), 0);
        ExpectDisassemblyOfWrittenCode(kBkpt, {0x00, 0xBE, 0xFE, 0xE7});
        EXPECT_EQ(RunActionEx(ID_TARGET_SET_REG, {"PC", hex(kBkpt)}).value, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return StoppedWithPc() && Pc() == kBkpt; }, 10000)) << std::hex << Pc();
        for (int resume = 0; resume < 2; ++resume) {
            const uint64_t haltsBefore = halts_;
            ASSERT_EQ(RunWhenAvailable(ID_DEBUG_CONTINUE), 0);
            // Right after a halt the PC of the resume may still be shown: a stop
            // counts once the PC has left the BKPT (a stop on it fails below).
            const auto stopped = [&] { return halts_ > haltsBefore && StoppedWithPc() && Pc() != kBkpt; };
            // Running in the loop (kelvo-sim now and then reports a stop at the
            // loop's branch instead, which is past the BKPT all the same).
            QTest::qWaitFor([&] { return device_->running.load() || stopped(); }, 10000);
            if (!stopped()) EXPECT_EQ(RunAction(ID_DEBUG_HALT), 0);
            QTest::qWaitFor(stopped, 20000);
            EXPECT_EQ(Pc(), kLoop) << "resume " << resume << ": 0x" << std::hex << Pc();
        }
    }
    /// The code analysis of `addr` after `bytes` were written there decodes the
    /// instructions objdump finds in the same bytes as Thumb code.
    void ExpectDisassemblyOfWrittenCode(uint64_t addr, const std::vector<uint8_t>& bytes) {
        const std::string bin = (dir_.path() / "written.bin").string();
        std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::vector<objdump_text::Line> theirs = objdump_text::Objdump(
            {KELVO_PEER_ARM_OBJDUMP, "-D", "-b", "binary", "-marm", "-Mforce-thumb",
             "--adjust-vma=0x" + QString::number(addr, 16).toStdString(), bin},
            true);
        ASSERT_EQ(theirs.size(), 2u);
        for (const objdump_text::Line& l : theirs) {
            CORE_INST_INFO info{};
            EXPECT_GE(CORE_AnalyzeInst(CORE_GetRegionAttr(l.addr), l.addr, &info), 0) << "0x" << std::hex << l.addr;
            EXPECT_EQ(info.size, l.size) << "0x" << std::hex << l.addr;
            EXPECT_EQ(info.firstWord, std::stoul(l.encoding, nullptr, 16))
                << "0x" << std::hex << l.addr << ": objdump " << l.mnemonic << " " << l.operands;
        }
    }
    /// Counts the target's stops (a listener registers itself).
    struct StopCounter : CDeviceEventListener {
        explicit StopCounter(uint64_t* c) : count(c) {}
        uint64_t* count;
        void OnDeviceHaltDone(U64, HALT_REASONS) override { ++*count; }
        void OnDeviceStepped(U64) override { ++*count; }
    };

    TempDir dir_;
    std::unique_ptr<BackgroundProcess> qemu_;
    CMainWindow* window_ = nullptr;
    CDevice* device_ = nullptr;
    uint64_t halts_ = 0;
    StopCounter counter_{&halts_};
};

TEST_F(DebugRoad, StartInEachConnectModeAndResetInEachResetMode) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    const ToolResult header = RunTool({KELVO_PEER_ARM_READELF, "-h", kElf});
    const uint64_t entry = std::strtoull(header.out.c_str() + header.out.find("Entry point address:") + 20, nullptr, 16) & ~1ull;

    // Download & reset: the program is loaded and the target halted (at the
    // entry, or at main when the reset breaks at the symbol).
    ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT"), 0);
    ASSERT_TRUE(Start("CM_DOWNLOAD_RESET"));
    ASSERT_TRUE(Halted());
    EXPECT_EQ(Pc(), entry);
    EXPECT_EQ(RunAction(ID_DEBUG_START), -1) << "already connected";

    // F4 in each reset mode.
    const struct {
        const char* mode;
        uint64_t pc;  // all ones: running afterwards
    } resets[] = {{"Reset & Halt", entry},
                  {"0", entry},
                  {"RM_BREAK_AT_SYMBOL", Symbol("main")},
                  {"Reset & Run", ~0ull},
                  {"RM_RESET_HALT", entry}};
    for (const auto& r : resets) {
        SCOPED_TRACE(r.mode);
        ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, r.mode), 0);
        SYSVAR_SetValue(SYSVAR_GetById(VAR_INITIAL_PROGRAM_OP_COMPLETE), 0, false);
        ASSERT_EQ(RunWhenAvailable(ID_DEBUG_RESET), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; }, 20000));
        if (r.pc == ~0ull) {
            // Running; the next reset stops it again.
            EXPECT_TRUE(QTest::qWaitFor([&] { return device_->running.load() == 1; }, 5000));
            continue;
        }
        // Breaking at the symbol halts at the reset first, then runs to it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return StoppedWithPc() && Pc() == r.pc; }, 20000)) << std::hex << Pc();
    }
    // The next connection's log replaces this session's.
    if (HasFailure()) PrintClientLogTail();
    ASSERT_EQ(RunAction(ID_DEBUG_STOP), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device_->connected.load() && window_->Tasks().isEmpty(); }, 10000));

    // Attach & halt: the simulator starts afresh (its image) and is halted where it is.
    ASSERT_TRUE(Start("CM_ATTACH_HALT"));
    EXPECT_TRUE(Halted());
    ASSERT_EQ(RunAction(ID_DEBUG_STOP), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device_->connected.load() && window_->Tasks().isEmpty(); }, 10000));

    // Attach: the session takes the simulator as it finds it, a fresh one
    // without a program at its reset state: nothing is downloaded, nothing reset.
    ASSERT_TRUE(Start("Attach to Running Program"));
    ASSERT_TRUE(Halted());
    EXPECT_EQ(Pc(), 0u);
}

// The main window's status bar shows the target's state after the download:
// "CPU halted" at each halt and "CPU running..." while it runs, never the
// download's "Download Complete." in their place. The halts that follow a run at
// once (a breakpoint on the next line, a continue right after a step) end with
// "CPU halted" too, once every report of the target has reached the window.
TEST_F(DebugRoad, TheStatusBarShowsTheTargetsStateAfterTheDownload) {
    CStatusBarView* view = window_->findChild<CStatusBarView*>();
    ASSERT_NE(view, nullptr);
    const auto label = [&] { return view->StatusLabel()->text().toStdString(); };
    const auto shows = [&](const QString& text) {
        return QTest::qWaitFor([&] { return view->StatusLabel()->text() == text; }, 10000);
    };
    // The state the label ends on: the target's reports all handled, the last refresh written.
    const auto settledOn = [&](const QString& text) {
        return QTest::qWaitFor(
            [&] {
                return !CDeviceEventWorker::HasPendingEvents() && !CStatusBar::GetInstance()->RefreshPending() &&
                       view->StatusLabel()->text() == text;
            },
            10000);
    };
    const QString halted = QStringLiteral("CPU halted");
    const std::map<uint64_t, int> rows = LineRows();
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT"), 0);
    ASSERT_TRUE(Start("CM_DOWNLOAD_RESET"));
    ASSERT_TRUE(Halted());
    EXPECT_TRUE(shows(halted)) << label();

    // Running, then halted at once: the halt may come while the target stands at
    // a stop it only passes by (the start-up's completion point, a semihosting
    // request), which is the user's halt then.
    ASSERT_EQ(RunWhenAvailable(ID_DEBUG_CONTINUE), 0);
    EXPECT_TRUE(shows(QStringLiteral("CPU running..."))) << label();
    ASSERT_EQ(RunWhenAvailable(ID_DEBUG_HALT), 0);
    ASSERT_TRUE(Halted());
    EXPECT_TRUE(settledOn(halted)) << label();

    // From the reset: run to main, then F5 to a breakpoint on the line after it (a
    // few instructions).
    SYSVAR_SetValue(SYSVAR_GetById(VAR_INITIAL_PROGRAM_OP_COMPLETE), 0, false);
    ASSERT_EQ(RunWhenAvailable(ID_DEBUG_RESET), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; }, 20000));
    ASSERT_TRUE(Halted());
    const uint64_t main = Symbol("main");
    EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "main"), main);
    EXPECT_TRUE(settledOn(halted)) << label();
    const uint64_t next = NextLineStart(rows, main);
    ASSERT_EQ(RunWhenAvailable(ID_BREAK_SET, QString::number(next, 16)), 0)
        << GetActionFailureText(ID_BREAK_SET).toStdString();
    EXPECT_EQ(StopAfter(ID_DEBUG_CONTINUE), next);
    EXPECT_TRUE(settledOn(halted)) << label();
    ASSERT_EQ(RunWhenAvailable(ID_BREAK_CLEAR_ALL), 0);

    // A step into the call, and a continue right after it to a breakpoint on the line after.
    const uint64_t stepped = StopAfter(ID_DEBUG_STEP_INTO);
    const uint64_t further = NextLineStart(rows, stepped);
    ASSERT_EQ(RunWhenAvailable(ID_BREAK_SET, QString::number(further, 16)), 0)
        << GetActionFailureText(ID_BREAK_SET).toStdString();
    EXPECT_EQ(StopAfter(ID_DEBUG_CONTINUE), further);
    EXPECT_TRUE(settledOn(halted)) << label();
    EXPECT_EQ(RunWhenAvailable(ID_BREAK_CLEAR_ALL), 0);
}

// Ctrl+F5 pressed while the target stands at a breakpoint whose condition is
// still to be evaluated (the evaluation waits in the window's queue): the
// condition fails, and the target stays halted there all the same, reported as
// halted, instead of resuming with the halt forgotten. Each round runs on from
// the halt to the next stop at the breakpoint, the sieve's entry (nm's address).
TEST_F(DebugRoad, HaltPressedWhileAConditionIsEvaluatedHaltsTheTarget) {
    CStatusBarView* view = window_->findChild<CStatusBarView*>();
    ASSERT_NE(view, nullptr);
    const uint64_t calc = Symbol("_CalcPrimes") & ~1ull;
    ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT"), 0);
    ASSERT_TRUE(Start("CM_DOWNLOAD_RESET"));
    ASSERT_TRUE(Halted());
    EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "main"), Symbol("main") & ~1ull);
    const QString point = QStringLiteral("0x%1").arg(calc, 0, 16);
    ASSERT_EQ(RunWhenAvailable(ID_BREAK_SET, point), 0) << GetActionFailureText(ID_BREAK_SET).toStdString();
    // The breakpoint window holds it once the target has it.
    ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    ASSERT_EQ(RunAction(ID_BREAK_EDIT, point, "1 == 2", "0", "0", "", "", ""), 0)
        << GetActionFailureText(ID_BREAK_EDIT).toStdString();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const uint64_t haltsBefore = halts_;
        ASSERT_EQ(RunWhenAvailable(ID_DEBUG_CONTINUE), 0);
        // Halt offered (the resume has reached the window), and the target at the
        // breakpoint with its condition's evaluation posted and not yet delivered.
        // The PC tells the breakpoint's halt from the semihosting stop the sieve's
        // output passes on the way (handled the same way, and a halt pressed there
        // rightly stops the target where the served request returns to).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return GetAction(ID_DEBUG_HALT)->isEnabled() && device_->halted.load() &&
                       device_->haltHandling.load() && Pc() == calc && CDeviceEventWorker::HasPendingEvents();
            },
            10000));
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget*>(window_), Qt::Key_F5, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return halts_ > haltsBefore && StoppedWithPc() && !device_->haltHandling.load() &&
                       !CDeviceEventWorker::HasPendingEvents() && !CStatusBar::GetInstance()->RefreshPending() &&
                       view->StatusLabel()->text() == QStringLiteral("CPU halted");
            },
            10000))
            << "stops " << halts_ - haltsBefore << ", halted " << int(device_->halted.load()) << ", running "
            << int(device_->running.load()) << ", status " << view->StatusLabel()->text().toStdString();
        EXPECT_EQ(Pc(), calc) << std::hex << Pc();
        EXPECT_FALSE(device_->running.load());
    }
    EXPECT_EQ(RunWhenAvailable(ID_BREAK_CLEAR_ALL), 0);
}

// Ctrl+F5 pressed while the target stands at demofirm's semihosting stop point
// with the request of its report still waiting for the window (the waiting
// thread serves no events, so the request waits for sure): the request is
// served, its text reaches the terminal, and the target stays halted where the
// request returns to, reported as halted, instead of running on.
TEST_F(DebugRoad, HaltPressedWhileASemihostingRequestWaitsHaltsWhereTheRequestReturns) {
    const uint64_t returns = GdbReturnOfTheFirstSemihostingRequest();
    ASSERT_NE(returns, ~0ull);
    const uint64_t stop = Symbol("TOLVAN_SEMIHOST_DebugHalt") & ~1ull;
    CStatusBarView* view = window_->findChild<CStatusBarView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT"), 0);
    ASSERT_TRUE(Start("CM_DOWNLOAD_RESET"));
    ASSERT_TRUE(Halted());
    EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "main"), Symbol("main") & ~1ull);
    const uint64_t haltsBefore = halts_;
    ASSERT_EQ(RunWhenAvailable(ID_DEBUG_CONTINUE), 0);
    // No event reaches the windows from here to the key: the first request waits
    // for them to serve it. (A wait that served them, for the Halt button to show,
    // let a loaded run serve the first request and halt at the next one's return.)
    // Ctrl+F5 runs Debug.Halt whether its button shows yet or not.
    QElapsedTimer clock;
    clock.start();
    const auto atTheRequest = [&] {
        return device_->halted.load() && Pc() == stop && device_->semihostingRequestOpen.load() &&
               CDeviceEventWorker::HasPendingEvents();
    };
    while (!atTheRequest() && clock.elapsed() < 10000) std::this_thread::yield();
    ASSERT_TRUE(atTheRequest()) << std::hex << Pc();
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(window_), Qt::Key_F5, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return halts_ > haltsBefore && StoppedWithPc() && !device_->haltHandling.load() &&
                   !CDeviceEventWorker::HasPendingEvents() && !CStatusBar::GetInstance()->RefreshPending() &&
                   view->StatusLabel()->text() == QStringLiteral("CPU halted");
        },
        10000))
        << "stops " << halts_ - haltsBefore << ", running " << int(device_->running.load()) << ", status "
        << view->StatusLabel()->text().toStdString();
    EXPECT_EQ(Pc(), returns) << std::hex << Pc();
    EXPECT_FALSE(device_->running.load());
    CTerminalWindow* terminal = CTerminalWindow::Instance();
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(terminal->GetText().contains(QStringLiteral("Success"))) << terminal->GetText().toStdString();
}

// F11 on the line that calls the sieve: the step goes into the call and on past the
// function's prologue, an instruction at a time, the target halted after each. A
// script asking Debug.IsHalted meanwhile is told that the target is halted only once
// the step has ended, at the PC it ends on (an answer on the way, at the function's
// entry line, had a client read the line before gdb's step's).
TEST_F(DebugRoad, IsHaltedAnswersOnlyAtTheEndOfAStepIntoACall) {
    ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT"), 0);
    ASSERT_TRUE(Start("CM_DOWNLOAD_RESET"));
    ASSERT_TRUE(Halted());
    EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "main"), Symbol("main") & ~1ull);
    const uint64_t calc = Symbol("_CalcPrimes") & ~1ull;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // To the call's line: main's first statement.
        ASSERT_EQ(RunWhenAvailable(ID_DEBUG_RESET), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; }, 20000));
        ASSERT_TRUE(Halted());
        if (Pc() != (Symbol("main") & ~1ull)) EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "main"), Symbol("main") & ~1ull);
        const uint64_t from = StopAfter(ID_DEBUG_STEP_OVER);
        ASSERT_TRUE(QTest::qWaitFor([] { return IsActionAvailable(ID_DEBUG_STEP_INTO); }, 10000));
        const uint64_t haltsBefore = halts_;
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget*>(window_), Qt::Key_F11);
        std::vector<uint64_t> saidHalted;
        QElapsedTimer waited;
        waited.start();
        while (!(halts_ > haltsBefore && StoppedWithPc() && Pc() != from) && waited.elapsed() < 30000) {
            if (RunAction(ID_DEBUG_IS_HALTED) == 1) saidHalted.push_back(device_->ValidPC() & ~1ull);
            QCoreApplication::processEvents();
        }
        const uint64_t to = Pc();
        ASSERT_GT(halts_, haltsBefore) << "the step did not end";
        EXPECT_GT(to, calc) << std::hex << to;  // past the sieve's prologue
        EXPECT_TRUE(QTest::qWaitFor([] { return RunAction(ID_DEBUG_IS_HALTED) == 1; }, 10000));
        EXPECT_EQ(Pc(), to) << std::hex << Pc();
        for (const uint64_t pc : saidHalted)
            EXPECT_EQ(pc, to) << std::hex << "Debug.IsHalted said halted at 0x" << pc << " before the step from 0x" << from
                              << " ended at 0x" << to;
    }
}

// Shift+F11 in _CalcPrimes right after a register it does not use was written
// with the value it holds: the state is new, its return address unknown until
// the Call Stack has walked it, and the step waits for that walk. Debug.IsHalted
// says halted only once the step has ended where gdb's finish ends (an answer
// while it waited, at the halt it starts from, had a client read the start for
// the step's end).
TEST_F(DebugRoad, IsHaltedAnswersOnlyAtTheEndOfAStepOutThatWaitsForTheWalk) {
    const uint64_t finish = GdbFinishFromCalcPrimes();
    ASSERT_NE(finish, ~0ull);
    const uint64_t calc = Symbol("_CalcPrimes") & ~1ull;
    ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT"), 0);
    ASSERT_TRUE(Start("CM_DOWNLOAD_RESET"));
    ASSERT_TRUE(Halted());
    EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "main"), Symbol("main") & ~1ull);
    EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "_CalcPrimes"), calc);
    ASSERT_TRUE(QTest::qWaitFor([] { return RunAction(ID_DEBUG_IS_HALTED) == 1; }, 10000));
    const ActionOutcome r12 = RunActionEx(ID_TARGET_GET_REG, {"R12"});
    ASSERT_TRUE(r12.ok);
    uint8_t status = 0;
    ASSERT_EQ(RunActionEx(ID_TARGET_SET_REG, {"R12", QStringLiteral("0x%1").arg(r12.value, 0, 16)}).value, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return RunAction(ID_DEBUG_IS_HALTED) == 1 && (device_->ReturnAddr(&status), status != 0); }, 10000));
    const uint64_t haltsBefore = halts_;
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(window_), Qt::Key_F11, Qt::ShiftModifier);
    std::vector<uint64_t> saidHalted;
    QElapsedTimer waited;
    waited.start();
    while (!(halts_ > haltsBefore && StoppedWithPc() && Pc() != calc) && waited.elapsed() < 30000) {
        if (RunAction(ID_DEBUG_IS_HALTED) == 1) saidHalted.push_back(Pc());
        QCoreApplication::processEvents();
    }
    ASSERT_GT(halts_, haltsBefore) << "the step did not end";
    EXPECT_TRUE(QTest::qWaitFor([] { return RunAction(ID_DEBUG_IS_HALTED) == 1; }, 10000));
    EXPECT_EQ(Pc(), finish) << std::hex << Pc();
    for (const uint64_t pc : saidHalted)
        EXPECT_EQ(pc, finish) << std::hex << "Debug.IsHalted said halted at 0x" << pc << " before the Step Out from 0x"
                              << calc << " ended at 0x" << finish;
}

// A script's next statement after Debug.IsHalted says 1 is evaluated in the
// halted function: the call stack of the halt may still be walked (its reads
// on their way), and the frames committed are main's, which has no NumItems.
TEST_F(DebugRoad, AnExpressionRightAfterAHaltIsReadInTheHaltedFunction) {
    uint64_t items = 0;
    NmSymbolAddress(kElf, "aIsPrime", &items);  // _CalcPrimes(sizeof(aIsPrime))
    ASSERT_GT(items, 0u);
    ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT"), 0);
    ASSERT_TRUE(Start("CM_DOWNLOAD_RESET"));
    ASSERT_TRUE(Halted());
    EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "main"), Symbol("main") & ~1ull);
    // The sieve's first statement, where gdb reads NumItems on its frame.
    ASSERT_EQ(RunWhenAvailable(ID_BREAK_SET_ON_SRC, "demofirm.c:32"), 0)
        << GetActionFailureText(ID_BREAK_SET_ON_SRC).toStdString();
    for (int halt = 0; halt < 3; ++halt) {
        SCOPED_TRACE(halt);
        ASSERT_EQ(RunWhenAvailable(ID_DEBUG_CONTINUE), 0);
        QElapsedTimer waited;
        waited.start();
        while (RunAction(ID_DEBUG_IS_HALTED) != 1 && waited.elapsed() < 30000) QCoreApplication::processEvents();
        // No event handled between the answer and the expression, as on the port.
        EXPECT_EQ(RunAction(ID_ELF_GET_EXPR_VALUE, "NumItems"), qint64(items))
            << GetActionFailureText(ID_ELF_GET_EXPR_VALUE).toStdString() << " at 0x" << std::hex << Pc();
        ASSERT_TRUE(QTest::qWaitFor([] { return !CCallStack::GetInstance()->CommittedIsOlder(); }, 10000));
        EXPECT_EQ(RunAction(ID_ELF_GET_EXPR_VALUE, "NumItems"), qint64(items))
            << GetActionFailureText(ID_ELF_GET_EXPR_VALUE).toStdString();
    }
}

TEST_F(DebugRoad, StepsAndRunToAgainstTheLineTable) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::map<uint64_t, int> rows = LineRows();
    ASSERT_FALSE(rows.empty());
    uint64_t calcSize = 0;
    const uint64_t main = Symbol("main"), calc = Symbol("_CalcPrimes", &calcSize);

    ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT"), 0);
    ASSERT_TRUE(Start("CM_DOWNLOAD_RESET"));
    ASSERT_TRUE(Halted());
    // Run to main, then one line on: the first address of the next line with code.
    EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "main"), main);
    const uint64_t callLine = StopAfter(ID_DEBUG_STEP_OVER);
    EXPECT_EQ(callLine, NextLineStart(rows, main));
    // Into the call: _CalcPrimes, on a line start.
    const uint64_t inside = StopAfter(ID_DEBUG_STEP_INTO);
    EXPECT_GE(inside, calc);
    EXPECT_LT(inside, calc + calcSize);
    EXPECT_TRUE(rows.count(inside)) << std::hex << inside;
    // Out again: where gdb's finish stops on a twin simulator, once the call
    // stack's unwinding has given frame 0 its return address (as it does after
    // every halt, the Call Stack window open or not).
    uint8_t status = 1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return device_->ReturnAddr(&status) != kNone64 && status == 0; }, 10000));
    EXPECT_EQ(StopAfter(ID_DEBUG_STEP_OUT), GdbFinishFromCalcPrimes()) << std::hex << Pc();

    // The program counter moves without running: a number, a function, a line.
    EXPECT_EQ(RunWhenAvailable(ID_DEBUG_SET_NEXT_PC, QString::number(callLine, 16)), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Pc() == callLine; }, 10000)) << std::hex << Pc();
    EXPECT_EQ(RunWhenAvailable(ID_DEBUG_SET_NEXT_STMNT, "_CalcPrimes"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Pc() == calc; }, 10000)) << std::hex << Pc();
    uint64_t line57 = ~0ull;
    for (const auto& [address, line] : rows)
        if (line == 57) line57 = std::min(line57, address);
    EXPECT_EQ(RunWhenAvailable(ID_DEBUG_SET_NEXT_STMNT, "demofirm.c:57"), 0) << GetActionFailureText(ID_DEBUG_SET_NEXT_STMNT).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Pc() == line57; }, 10000)) << std::hex << Pc();
}

// A session started right after the host interface is set goes through that
// interface: with the GDB server named here not listening, it does not
// connect (to a simulator launched for the interface set before, say). The
// main thread first stays busy a moment, as after a long command, so that
// the device thread's queue still holds the opened program's work when the
// setting is queued behind it.
TEST_F(DebugRoad, StartRightAfterSettingTheHostInterfaceUsesIt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(RunAction(ID_SET_HOST_INTERFACE, "GDB_Server", QStringLiteral("127.0.0.1:%1").arg(FreeTcpPort())), 0);
    ASSERT_EQ(RunAction(ID_DEBUG_SET_CONNECT_MODE, "CM_ATTACH_HALT"), 0);
    ASSERT_EQ(RunAction(ID_DEBUG_START), 0);
    EXPECT_FALSE(QTest::qWaitFor([&] { return device_->connected.load(); }, 10000));
}

// File > Exit with unsaved project changes during a session: the save question
// comes first, and its Cancel closes nothing (the session goes on, the window
// stays, the changes are still unsaved).
TEST_F(DebugRoad, ExitCancelledAtTheSaveQuestionClosesNothing) {
    ASSERT_TRUE(Start("CM_DOWNLOAD_RESET"));
    window_->show();
    CProject::Instance()->isModified = true;  // as after a setting changed in a dialog
    QStringList titles;
    const auto answer = [&](CMessageBox* box) {
        titles << box->windowTitle().trimmed();
        // Cancel where the box has it, else No (the session is not stopped).
        QPushButton* button = box->ButtonBox()->button(QDialogButtonBox::Cancel);
        if (!button) button = box->ButtonBox()->button(QDialogButtonBox::No);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    EXPECT_TRUE(DriveModalDialog<CMessageBox>(window_->findChild<QAction*>("actionFileExit"), answer));
    EXPECT_EQ(titles, QStringList{"Save Project Changes?"});
    // A stop on its way would end the session by now (nothing in the window tells that none comes).
    QTest::qWait(1000);
    EXPECT_TRUE(device_->connected.load());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(CProject::Instance()->isModified);
    CProject::Instance()->isModified = false;
}

// QEMU's gdbstub as a GDB server of the project: attach & halt (it cannot
// reset), then the same run-to and steps.
TEST_F(DebugRoad, StepsOnQemuThroughTheGdbServerInterface) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::map<uint64_t, int> rows = LineRows();
    uint64_t calcSize = 0;
    const uint64_t main = Symbol("main"), calc = Symbol("_CalcPrimes", &calcSize);
    ASSERT_NO_FATAL_FAILURE(AttachToQemu());
    EXPECT_EQ(StopAfter(ID_DEBUG_RUN_TO, "main"), main);
    const uint64_t callLine = StopAfter(ID_DEBUG_STEP_OVER);
    EXPECT_EQ(callLine, NextLineStart(rows, main));
    const uint64_t inside = StopAfter(ID_DEBUG_STEP_INTO);
    EXPECT_GE(inside, calc);
    EXPECT_LT(inside, calc + calcSize);
    EXPECT_TRUE(rows.count(inside)) << std::hex << inside;
    uint8_t status = 1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return device_->ReturnAddr(&status) != kNone64 && status == 0; }, 10000));
    EXPECT_EQ(StopAfter(ID_DEBUG_STEP_OUT), GdbFinishFromCalcPrimes()) << std::hex << Pc();
}

// A breakpoint instruction of the program's own at the PC (BKPT #0, not the
// semihosting number) followed by a branch to itself: Continue starts past the
// BKPT, so the target runs in the loop and Halt stops it there, on kelvo-sim and
// on QEMU. (gdb-multiarch's continue, on either, stops at the BKPT again each
// time: the user moves the PC. Kelvo steps over it.)
// A BKPT of the program's own at the PC (not the semihosting number): Continue
// starts past it, on kelvo-sim and on QEMU's gdbstub. (gdb-multiarch's continue
// stops at such a BKPT again and again until the user moves the PC; Kelvo's
// resume moves it.)
TEST_F(DebugRoad, ContinueOnABreakpointInstructionAtThePcRunsPastItOnKelvoSim) {
    ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT"), 0);
    ASSERT_TRUE(Start("CM_DOWNLOAD_RESET"));
    ASSERT_TRUE(Halted());
    ContinueFromABreakpointInstruction();
}

TEST_F(DebugRoad, ContinueOnABreakpointInstructionAtThePcRunsPastItOnQemu) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    ASSERT_NO_FATAL_FAILURE(AttachToQemu());
    ContinueFromABreakpointInstruction();
}

// Breakpoints by the script commands on QEMU: on a function, on a source line
// (where objdump's line table puts it) and on data (QEMU's gdbstub has
// watchpoints; kelvo-sim refuses them).
TEST_F(DebugRoad, BreakpointsOnQemuHaltWhereTheLineTableSays) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    const std::map<uint64_t, int> rows = LineRows();
    uint64_t calcSize = 0;
    const uint64_t main = Symbol("main"), calc = Symbol("_CalcPrimes", &calcSize);
    const uint64_t numPrimes = Symbol("NumPrimes");
    const auto firstAddressOf = [&](int wanted) {
        uint64_t first = ~0ull;
        for (const auto& [address, line] : rows)
            if (line == wanted) first = std::min(first, address);
        return first;
    };
    ASSERT_NO_FATAL_FAILURE(AttachToQemu());

    EXPECT_EQ(RunWhenAvailable(ID_BREAK_SET, "main"), 0) << GetActionFailureText(ID_BREAK_SET).toStdString();
    EXPECT_EQ(StopAfter(ID_DEBUG_CONTINUE), main);
    EXPECT_EQ(RunWhenAvailable(ID_BREAK_CLEAR_ALL), 0);
    EXPECT_EQ(RunWhenAvailable(ID_BREAK_SET_ON_SRC, "demofirm.c:57"), 0)
        << GetActionFailureText(ID_BREAK_SET_ON_SRC).toStdString();
    EXPECT_EQ(StopAfter(ID_DEBUG_CONTINUE), firstAddressOf(57));
    EXPECT_EQ(RunWhenAvailable(ID_BREAK_CLEAR_ALL), 0);

    // A write of NumPrimes: the sieve's first store (its line 45) stops the
    // target right after the storing instruction.
    const QVariantList data = {QString::number(numPrimes, 16), "0", "AT_WRITE_ONLY", "AW_WORD", "0", "0"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return IsActionAvailable(ID_BREAK_SET_ON_DATA); }, 10000));
    EXPECT_EQ(RunActionEx(ID_BREAK_SET_ON_DATA, data).value, 0) << GetActionFailureText(ID_BREAK_SET_ON_DATA).toStdString();
    const uint64_t store = firstAddressOf(45);
    const uint64_t at = StopAfter(ID_DEBUG_CONTINUE);
    EXPECT_GT(at, store) << std::hex << at;
    EXPECT_LE(at, NextLineStart(rows, store)) << std::hex << at;
    EXPECT_GE(at, calc);
    EXPECT_LT(at, calc + calcSize);
    EXPECT_EQ(RunWhenAvailable(ID_BREAK_CLEAR_ALL_ON_DATA), 0);
}

}  // namespace
}  // namespace kelvo::test
