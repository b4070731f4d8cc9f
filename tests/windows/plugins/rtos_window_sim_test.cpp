// The RTOS window on rtosfirm halted in each of its tasks and in idle, on
// kelvo-sim and on QEMU's netduinoplus2 through the GDB-server host, with the
// main window's own start-up and the real core-support plug-in. gdb-multiarch
// halts the program first and prints the task table, and for every blocked
// task the `bt` after loading its saved context into the halted core (`set
// $r4`-`$r11`, `$pc`, `$lr`, `$sp`, restored afterwards); it then leaves
// without resuming.
// Ours at the same halt: the export read with Python's csv equals the table
// (names, priorities, states, saved SP, the running row); activating a
// blocked task makes the Call Stack window unwind from that saved frame into
// gdb's frames; an instruction step brings back the CPU's own context. The
// tests' native OS plug-in (rtosfirm_os_plugin.cpp) fills the same window and
// passes the same checks. With the script, smartview.js's task and memory
// pages exported from SmartView 1 equal gdb's x/ at the same halt.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QTimer>
#include <QSortFilterProxyModel>
#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QMap>
#include <QPaintEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QFileInfo>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <regex>
#include <sstream>

#include "action_ids.h"
#include "action_invocation.h"
#include "console_log_lines.h"
#include "gui_thread_time.h"
#include "arm_binutils.h"
#include "call_stack.h"
#include "callstack_window.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "core_regs.h"
#include "dock_window.h"
#include "device_data_manager.h"
#include "gui_actions.h"
#include "inst_reg_rules.h"
#include "native_plugin_gate.h"
#include "plugin_script_manager.h"
#include "qemu_target.h"
#include "register_window.h"
#include "registers_model.h"
#include "rtos_window.h"
#include "smartview_window.h"
#include "snapshot.h"
#include "snapshot_callbacks.h"
#include "snapshot_dialog.h"
#include "cortex_m4_core_support.h"
#include "sim_session.h"
#include "symbol_services.h"
#include "shown_data_check.h"
#include "table_model.h"
#include "task_data_model.h"
#include "tree_view.h"

namespace kelvo::test {
namespace {

const std::string kRtosElf = KELVO_RTOSFIRM_ELF;

struct Frame {
    std::string function;
    uint64_t pc = 0;
};

/// The named frames of a gdb `bt` ("#1  0x080005c4 in LoggerTask () at …"); gdb's
/// exception-return marker and what follows it are not program frames.
std::vector<Frame> GdbFrames(const std::string& bt) {
    std::vector<Frame> frames;
    static const std::regex frame(R"(^#(\d+)\s+(?:0x([0-9a-f]+) in )?(\w+) \()");
    for (const std::string& line : SplitLines(bt)) {
        if (line.find("<signal handler called>") != std::string::npos) break;
        std::smatch m;
        if (std::regex_search(line, m, frame))
            frames.push_back({m[3].str(), m[2].matched ? std::stoull(m[2].str(), nullptr, 16) : 0});
    }
    return frames;
}

std::string Between(const std::string& text, const std::string& open) {
    const size_t at = text.find(open);
    if (at == std::string::npos) return {};
    const size_t end = text.find("<<end>>", at);
    return text.substr(at + open.size(), end == std::string::npos ? std::string::npos : end - at - open.size());
}

struct Halt {
    const char* peer;
    const char* task;     ///< the task gdb halts in: TaskStep_<task>'s second call
    bool native = false;  ///< the tests' native OS plug-in instead of rtos.js
};

void PrintTo(const Halt& h, std::ostream* os) { *os << h.peer << "/" << h.task << (h.native ? "/native" : ""); }

struct GdbTask {
    std::string name, state, priority, sp;
};

class RtosOnTarget : public SimSession, public ::testing::WithParamInterface<Halt> {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_RTOSFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
        KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
        if (std::string(GetParam().peer) == "qemu") KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        LoadCortexM4CoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kRtosElf)), 0);
    }
    void BeforeConnect() override { APP_InstallSymbolServices(); }
    void TearDown() override {
        if (HasFailure()) PrintFileTail("GDB client log", dir_ / "gdbclient.log", 60000);
        CJavaScriptManager::Instance()->DeleteAll();
        RULECACHE_Clear();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }
    // gdb halts the program in the task, prints what the test compares and leaves without
    // resuming (`disconnect`: QEMU would run on after a detach); the session then attaches.
    std::unique_ptr<BackgroundProcess> StartServer(uint16_t port) override {
        HostInterfaceApiGdbServer->HOLVEX_SetLogFile((dir_ / "gdbclient.log").string().c_str());
        std::unique_ptr<BackgroundProcess> server;
        if (std::string(GetParam().peer) == "qemu") {
            server = StartQemuNetduinoplus2(kRtosElf, dir_ / "qemu", port);
        } else {
            std::filesystem::create_directories(dir_ / "sim");
            server = std::make_unique<BackgroundProcess>(
                std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                         std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem", "RX,08000000,40000",
                                         "--mem", "RW,20000000,10000", kRtosElf},
                dir_ / "sim");
        }
        const std::string task = GetParam().task;
        std::vector<std::string> c = {"break TaskStep_" + task, "continue", "continue", "delete",
                                      "printf \"<<current %d>>\\n\", current"};
        for (int i = 0; i < 4; ++i) {
            const std::string t = "tasks[" + std::to_string(i) + "]", n = std::to_string(i);
            c.insert(c.end(), {"printf \"<<t" + n + " %s|%u|%#010x|\", " + t + ".name, " + t + ".priority, " + t + ".sp",
                               "output " + t + ".state", "echo >>\\n"});
        }
        for (int i = 0; i < 4; ++i) {
            const std::string f = "((unsigned int*)tasks[" + std::to_string(i) + "].sp)", n = std::to_string(i);
            // The whole saved context: R4-R11 below the hardware frame (R7 is the
            // frame pointer the callers' frames are found by), then LR, PC, SP.
            std::string load, save, restore;
            for (int r = 4; r <= 11; ++r) {
                const std::string reg = "$r" + std::to_string(r), old = "$o_r" + std::to_string(r);
                save += "set " + old + " = " + reg + "\n";
                load += "set " + reg + " = " + f + "[" + std::to_string(r - 4) + "]\n";
                restore += "set " + reg + " = " + old + "\n";
            }
            c.push_back("if " + n + " != current\n" + save + "set $o_pc = $pc\nset $o_lr = $lr\nset $o_sp = $sp\n" + load +
                        "set $pc = " + f + "[14]\nset $lr = " + f + "[13]\nset $sp = " + f + " + 16 + ((" + f +
                        "[15] >> 9) & 1)\necho <<pc " + n + ">>\noutput/x $pc\necho <<end>>\\n\necho <<bt " + n +
                        ">>\\n\nbt\necho <<end>>\\n\n" + restore + "set $pc = $o_pc\nset $lr = $o_lr\nset $sp = $o_sp\nend");
        }
        // What smartview.js's pages show, as x/ reads it.
        c.insert(c.end(), {"echo <<x ram>>\\n", "x/8xw 0x20000000", "echo <<end>>\\n"});
        for (int i = 0; i < 4; ++i) {
            const std::string t = "tasks[" + std::to_string(i) + "]";
            c.insert(c.end(), {"echo <<x t" + std::to_string(i) + ">>\\n", "x/xw &" + t + ".sp", "x/uw &" + t + ".counter",
                               "echo <<end>>\\n"});
        }
        c.insert(c.end(), {"echo <<regs>>\\n", "info registers", "echo <<end>>\\n"});
        c.insert(c.end(), {"echo <<bt core>>\\n", "bt", "echo <<end>>\\n", "disconnect"});
        // A command file: the per-task blocks are multi-line `if`s.
        std::string script;
        for (const std::string& line : c) script += line + "\n";
        const std::filesystem::path file = dir_ / "halt.gdb";
        WriteFile(file, script);
        // One gdb run on a server that listens: a second try would start from another halt.
        if (std::string(GetParam().peer) != "qemu") {
            const bool listening = QTest::qWaitFor(
                [&] { return server->out().find("Waiting for GDB connection") != std::string::npos; }, 20000);
            EXPECT_TRUE(listening) << server->out() << server->err();
        }
        for (int attempt = 0; attempt < 50 && gdb_.find("<<current") == std::string::npos; ++attempt) {
            const ToolResult gdb = RunTool({"timeout", "-k", "5", "90", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                            "file " + kRtosElf, "-ex", "target remote 127.0.0.1:" + std::to_string(port), "-x",
                                            file.string()});
            gdb_ = gdb.out + gdb.err;
            if (gdb_.find("Connection refused") == std::string::npos) break;  // QEMU may still be starting
            QTest::qWait(100);
        }
        return server;
    }
    /// The Call Stack window's frames after one whole unwinding from frame 0 at `pc`.
    std::vector<Frame> CallStackAt(uint64_t pc) {
        auto* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
        EXPECT_NE(stack, nullptr);
        if (!stack) return {};
        CCallStackDataModel* model = stack->Model();
        const auto framePc = [model](int row) {
            return model->index(row, CCallStackDataModel::kColPc).data(ROLE_RAW_VALUE).toULongLong();
        };
        int completed = 0;
        const QMetaObject::Connection c =
            QObject::connect(CCallStack::GetInstance(), &CCallStack::UnwindComplete, [&completed] { ++completed; });
        stack->Update(pc, 1);
        const bool arrived = QTest::qWaitFor([&] { return completed > 0; }, 20000) && model->rowCount() >= 2 &&
                             framePc(0) == pc &&
                             model->index(model->rowCount() - 1, 0).data().toString().startsWith(QStringLiteral("Top of stack"));
        QObject::disconnect(c);
        std::vector<Frame> frames;
        std::ostringstream rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            rows << std::hex << framePc(row) << " " << model->index(row, 0).data().toString().toStdString() << "\n";
            if (row + 1 < model->rowCount())
                frames.push_back({model->GetFunctionText(row).section(QLatin1Char(' '), 0, 0).toStdString(), framePc(row)});
        }
        rows_ = rows.str();
        EXPECT_TRUE(arrived) << "frame 0 at 0x" << std::hex << pc << ", rows:\n" << rows_;
        return frames;
    }
    /// Ours against gdb's named frames: the same functions in the same order and each caller's
    /// return address; past gdb's last named frame ours names no program function.
    void ExpectSameFrames(const std::vector<Frame>& ours, const std::vector<Frame>& gdb) const {
        std::string both = "rows of the last unwinding:\n" + rows_;
        for (const Frame& f : ours) both += "ours " + f.function + "\n";
        for (const Frame& f : gdb) both += "gdb  " + f.function + "\n";
        ASSERT_FALSE(gdb.empty()) << both;
        ASSERT_GE(ours.size(), gdb.size()) << both;
        for (size_t i = 0; i < gdb.size(); ++i) {
            EXPECT_EQ(ours[i].function, gdb[i].function) << i << "\n" << both;
            if (i > 0) {
                EXPECT_TRUE(ours[i].pc < gdb[i].pc && gdb[i].pc - ours[i].pc <= 4) << i << "\n" << both;
            }
        }
        for (size_t i = gdb.size(); i < ours.size(); ++i)
            EXPECT_EQ(NmSymbolAddress(kRtosElf, ours[i].function), ~uint64_t(0)) << i << "\n" << both;
    }
    /// smartview.js in SmartView 1: the exports of its task page and its memory page, read with
    /// Python's csv, are gdb's x/ of the saved SPs and counters and of the first words of RAM.
    void ExpectSmartViewExportsAreGdbsExamine() {
        const QString script = QStringLiteral(KELVO_RTOSFIRM_SCRIPTS "/smartview.js");
        ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetSmartViewPlugin")), script), 0);
        auto* view = qobject_cast<CSmartViewWindow*>(window_->GetMultiWindow(MW_SMARTVIEW, 0));
        ASSERT_NE(view, nullptr);
        const std::map<std::string, std::vector<std::string>> x = GdbExaminedBlocks(gdb_);
        const auto exported = [&](const QString& page) {
            view->DropDown()->setCurrentIndex(view->DropDown()->findText(QStringLiteral("rtosfirm/") + page));
            const std::string file = (dir_ / (page.toStdString() + ".csv")).string();
            QString error;
            EXPECT_TRUE(view->Export(QString::fromStdString(file), error)) << error.toStdString();
            const ToolResult py = RunTool({KELVO_PEER_PYTHON3, "-c",
                                           "import csv,sys\n"
                                           "for row in csv.reader(open(sys.argv[1])): print('|'.join(row))\n",
                                           file});
            EXPECT_EQ(py.exitCode, 0) << py.err;
            return SplitLines(py.out);
        };
        const auto hex = [](const std::string& text) { return std::stoull(text, nullptr, 16); };
        const std::vector<std::string> tasks = exported(QStringLiteral("Tasks"));
        ASSERT_EQ(tasks.size(), 5u);
        EXPECT_EQ(tasks[0], "Task|Saved SP|Counter");
        for (size_t i = 0; i < 4; ++i) {
            const std::vector<std::string>& theirs = x.at("t" + std::to_string(i));
            ASSERT_EQ(theirs.size(), 2u) << gdb_;
            const QStringList ours = QString::fromStdString(tasks[i + 1]).split(QLatin1Char('|'));
            ASSERT_EQ(ours.size(), 3);
            EXPECT_EQ(ours[0].toStdString(), std::to_string(i));
            EXPECT_EQ(hex(ours[1].toStdString()), hex(theirs[0])) << i;
            EXPECT_EQ(ours[2].toStdString(), theirs[1]) << i;
        }
        const std::vector<std::string> memory = exported(QStringLiteral("Memory"));
        const std::vector<std::string>& ram = x.at("ram");
        ASSERT_EQ(memory.size(), 9u);
        EXPECT_EQ(memory[0], "Address|Value");
        for (size_t j = 0; j < 8; ++j) {
            const QStringList ours = QString::fromStdString(memory[j + 1]).split(QLatin1Char('|'));
            ASSERT_EQ(ours.size(), 2);
            EXPECT_EQ(hex(ours[0].toStdString()), 0x20000000 + 4 * j);
            EXPECT_EQ(hex(ours[1].toStdString()), hex(ram.at(j))) << j;
        }
    }
    std::string gdb_;
    std::string rows_;  ///< the Call Stack window's rows after the last CallStackAt
};

TEST_P(RtosOnTarget, ExportAndActivatedTasksEqualGdb) {
    ASSERT_NE(gdb_.find("<<bt core>>"), std::string::npos) << gdb_;
    const std::string current = Between(gdb_, "<<current ");
    ASSERT_FALSE(current.empty()) << gdb_;
    const int running = std::stoi(current);
    CRTOSWindow* rtos = CRTOSWindow::Instance();
    ASSERT_NE(rtos, nullptr);
    const QString native = QStringLiteral(KELVO_RTOSFIRM_OS_PLUGIN);
    if (GetParam().native) NativePlugin_AddTrustedFolder(QFileInfo(native).absolutePath().toStdString().c_str());
    const QString plugin = GetParam().native ? native : QStringLiteral(KELVO_RTOSFIRM_SCRIPTS "/rtos.js");
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")), plugin), 0);
    ASSERT_EQ(rtos->GetName(), GetParam().native ? QStringLiteral("rtosfirm native") : QStringLiteral("rtosfirm"));

    // The export, read with Python's csv, is gdb's task table; the running row is `current`.
    const std::string csvFile = (dir_ / "tasks.csv").string();
    QString error;
    ASSERT_TRUE(rtos->Export(QString::fromStdString(csvFile), error)) << error.toStdString();
    EXPECT_EQ(rtos->RunningRow(), running);
    const ToolResult py = RunTool({KELVO_PEER_PYTHON3, "-c",
                                   "import csv,sys\n"
                                   "lines=open(sys.argv[1]).read().split('\\n')\n"
                                   "assert lines[0]=='#Table: Task List', lines[0]\n"
                                   "for row in csv.reader([l for l in lines[1:] if l]): print('|'.join(row))\n",
                                   csvFile});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    std::string want = "ID|Name|Priority|State|Stack Pointer\n";
    for (int i = 0; i < 4; ++i) {
        // gdb: "Blink|3|0x20000818|TASK_WAITING"; the script names the state in words.
        std::string t = Between(gdb_, "<<t" + std::to_string(i) + " ");
        const QStringList f = QString::fromStdString(t.substr(0, t.find(">>"))).split(QLatin1Char('|'));
        ASSERT_EQ(f.size(), 4) << gdb_;
        const QString state = f[3].mid(5, 1) + f[3].mid(6).toLower();
        want += QStringLiteral("0x%1|%2|%3|%4|%5\n").arg(i + 1, 8, 16, QLatin1Char('0')).arg(f[0], f[1], state, f[2]).toStdString();
    }
    EXPECT_EQ(py.out, want) << gdb_;

    // Each blocked task activated: the call stack is gdb's bt of its saved frame.
    int execStates = rec_.Count(HT_SET_EXEC_STATE);
    for (int row = 0; row < 4; ++row) {
        if (row == running) continue;
        SCOPED_TRACE(row);
        rtos->ActivateRow(row);
        ASSERT_TRUE(DDM_IsTaskSelected());
        uint64_t pc = 0;
        uint8_t state = 0;
        ASSERT_TRUE(CRTOSWindow::TaskRegister(15, &pc, &state));
        EXPECT_EQ(std::stoull(Between(gdb_, "<<pc " + std::to_string(row) + ">>"), nullptr, 16), pc) << gdb_;
        // The execution point's change first (its own refresh may start an unwinding).
        EXPECT_TRUE(QTest::qWaitFor([&] { return rec_.Count(HT_SET_EXEC_STATE) > execStates; }, 20000));
        execStates = rec_.Count(HT_SET_EXEC_STATE);
        ExpectSameFrames(CallStackAt(pc), GdbFrames(Between(gdb_, "<<bt " + std::to_string(row) + ">>")));
    }

    if (GetParam().native) {
        // The register names the window handed over: the target's, in register order.
        void* library = dlopen(KELVO_RTOSFIRM_OS_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        const auto names = reinterpret_cast<const char* (*)()>(dlsym(library, "RtosfirmPlugin_Names"));
        ASSERT_NE(names, nullptr);
        EXPECT_STREQ(names(), "R0,R1,R2,R3,R4,R5,R6,R7,R8,R9,R10,R11,R12,SP,LR,PC");
        // The core block describes the Cortex-M4 core: the name of its register
        // description, the rest of the 64 bytes zero.
        const auto block = reinterpret_cast<const char* (*)()>(dlsym(library, "RtosfirmPlugin_CoreBlock"));
        ASSERT_NE(block, nullptr);
        std::string want = "cortex_m_mainline.xml";
        want.resize(64, '\0');
        EXPECT_EQ(std::string(block(), 64), want);
        dlclose(library);
    }

    if (!GetParam().native) ExpectSmartViewExportsAreGdbsExamine();

    // A step ends the task view: frame 0 is the core's again, in the halted task's function.
    ASSERT_EQ(Run(Job(HT_STEP_INST)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !DDM_IsTaskSelected() && dev_->ValidPC() != kNone64; }, 20000));
    const std::vector<Frame> core = CallStackAt(dev_->ValidPC());
    const std::vector<Frame> gdbCore = GdbFrames(Between(gdb_, "<<bt core>>"));
    ASSERT_FALSE(core.empty());
    ASSERT_FALSE(gdbCore.empty()) << gdb_;
    EXPECT_EQ(core[0].function, gdbCore[0].function);

    // A snapshot of the halt loaded without a target ends a task view: frame 0
    // is rebuilt from the CPU register cache (what it holds of PC and SP, any
    // register without a valid value not available), not left the task's.
    if (std::string(GetParam().peer) != "kelvo-sim") return;
    SNAP_InstallAppApi();
    CSnapshotDialog::GetInstance()->regions.clear();
    // No PC among them: writing it would end the task view as a halt does.
    CSnapshotDialog::GetInstance()->registers = {QStringLiteral("R4")};
    const std::string snapshot = (dir_ / "halt.hsnap").string();
    ASSERT_EQ(SNAP_Save(snapshot.c_str(), SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_POWER), 0);
    rtos->ActivateRow(running == 0 ? 1 : 0);
    ASSERT_TRUE(DDM_IsTaskSelected());
    const CCallFrame task = CCallStack::GetFrame(CCallStack::GetInstance(), 0, 0);
    ASSERT_EQ(task.pcState, 0);
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dev_->connected.load(); }, 20000));
    ASSERT_TRUE(DDM_IsTaskSelected()) << "a disconnection alone keeps the task view";
    ASSERT_EQ(SNAP_Load(snapshot.c_str()), 0);
    EXPECT_FALSE(DDM_IsTaskSelected());
    const CCallFrame& f0 = CCallStack::GetFrame(CCallStack::GetInstance(), 0, 0);
    const std::pair<uint32_t, std::pair<uint64_t, uint8_t>> shown[] = {
        {uint32_t(CORE_GetInfo().pcRegIndex), {f0.PC, f0.pcState}}, {uint32_t(CORE_GetInfo().spRegIndex), {f0.SP, f0.spState}}};
    for (const auto& [index, frame] : shown) {
        uint64_t value = 0;
        uint8_t state = CACHE_INVALID;
        const bool cached = CORE_ReadRegisterSlot(index, &value, &state) && state == CACHE_VALID;
        EXPECT_EQ(frame.second, cached ? 0 : 1) << "register " << index;
        if (cached) {
            EXPECT_EQ(frame.first, value & ~1ull) << "register " << index;
        }
    }
    EXPECT_FALSE(f0.pcState == 0 && f0.PC == task.PC) << "frame 0 is still the task's";
}

// demofirm on kelvo-sim with an RTOS plug-in whose update never ends: the
// window calls it at every halt on the GUI thread. The first halt's call ends
// within about a second (the GUI thread spends no more on it), the log says the
// plug-in is left alone, and the next halts do not call it; Reload Plugin
// makes it called again.
class RunawayRtosPlugin : public SimSession {
protected:
    void TearDown() override {
        CJavaScriptManager::Instance()->DeleteAll();
        SimSession::TearDown();
    }
    // What the plug-in's calls cost the GUI thread: its processor time (the call is a loop).
    qint64 HeldMs(const std::function<bool()>& done, int ms = 30000) { return GuiThreadProcessorMs(done, ms); }
    // One run to the breakpoint at address a; true once halted there.
    bool HaltAt(uint32_t a) {
        const size_t halts = rec_.halts.size();
        if (Run(Job(HT_SET_BP, a, BP_STATE_SET, BP_TYPE_ANY)) != 0 || Run(Job(HT_CONTINUE)) != 0) return false;
        return QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000);
    }
};

TEST_F(RunawayRtosPlugin, ARunawayUpdateHoldsTheGuiAboutASecondOnceAndIsThenLeftAlone) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    const auto script = dir_ / "runaway.js";
    {
        std::ofstream out(script);
        out << "var updates = 0;\n"
               "function init() {}\n"
               "function update() { updates++; while (true) {} }\n"
               "function getOSName() { return 'Runaway'; }\n";
    }
    ConsoleLogLines log;
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")),
                        QString::fromStdString(script.string())),
              0);
    CRTOSWindow* rtos = CRTOSWindow::Instance();
    ASSERT_NE(rtos, nullptr);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    QAction* show = window_->findChild<QAction*>(QStringLiteral("actionWindowShowOS"));
    ASSERT_NE(show, nullptr);
    show->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rtos->isVisible(); }, 5000));
    const auto plugin = [] { return CJavaScriptManager::Instance()->GetRTOSScript(); };
    ASSERT_NE(plugin(), nullptr);
    const QString notAgain = QStringLiteral("not called again until it is reloaded");
    const auto reported = [&] { return ConsoleLogLines::Lines().filter(notAgain).size(); };

    // Halts in the loop of main: _CalcPrimes, as nm names it.
    std::istringstream nm(RunTool({KELVO_PEER_ARM_NM, kElf}).out);
    uint32_t calc = 0;
    for (std::string addr, kind, name; nm >> addr >> kind >> name;)
        if (name == "_CalcPrimes") calc = uint32_t(std::stoul(addr, nullptr, 16)) & ~1u;
    ASSERT_NE(calc, 0u);
    qint64 held = 0;
    ASSERT_TRUE(HaltAt(calc));
    held = HeldMs([&] { return reported() > 0; });
    EXPECT_EQ(reported(), 1) << ConsoleLogLines::Lines().join('\n').toStdString();
    EXPECT_LT(held, 1600) << "the plug-in held the GUI thread for " << held << " ms of processor time";
    ASSERT_NE(plugin(), nullptr);
    EXPECT_TRUE(plugin()->StoppedAtLimit());
    // The next halts neither call it nor report it again.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(HaltAt(calc));
        held = HeldMs([] { return false; }, 1500);
        EXPECT_LT(held, 500) << "halt " << i + 2;
    }
    EXPECT_EQ(reported(), 1) << ConsoleLogLines::Lines().join('\n').toStdString();
    // Reload Plugin loads it anew: the window calls it again (at once, the target
    // being halted), and it is stopped again, as briefly.
    const qint64 reloadStart = ThreadProcessorMs();
    ASSERT_TRUE(QMetaObject::invokeMethod(rtos, "OnActionReloadTriggered"));  // its context menu's Reload Plugin
    ASSERT_NE(plugin(), nullptr);
    (void)HeldMs([&] { return reported() > 1; });
    held = ThreadProcessorMs() - reloadStart;
    EXPECT_EQ(reported(), 2) << ConsoleLogLines::Lines().join('\n').toStdString();
    EXPECT_LT(held, 1600) << "the reloaded plug-in held the GUI thread for " << held << " ms of processor time";
    EXPECT_TRUE(plugin()->StoppedAtLimit());
}

// The Registers window as the user goes to a task and back, by double-clicks
// on the RTOS window's rows: a blocked task's PC shows at once (gdb's PC of
// its saved frame), and the running task's row brings back the core's own
// registers, each as gdb's `info registers` gives it at the halt, at once and
// after Window.Refresh.
class RtosTaskRegisters : public RtosOnTarget {
protected:
    /// The value the Registers window shows for a register, as it exports it.
    static QString Shown(CRegisterWindow* regs, const char* name) {
        const QModelIndex at = regs->FindItem(QLatin1String(name), Qt::CaseSensitive);
        return at.siblingAtColumn(CRegistersDataModel::kColValue).data(ROLE_EXPORT_TEXT).toString();
    }
    // The window shows hexadecimal digits without a prefix.
    static uint64_t Number(const QString& text) { return text.trimmed().remove(QLatin1Char(' ')).toULongLong(nullptr, 16); }
    void DoubleClickRow(CRTOSWindow* rtos, int row) {
        QAbstractItemView* view = rtos->GetTaskListView();
        ASSERT_NE(view, nullptr);
        // On the task's name, as a user does (the first column holds the branch area).
        QModelIndex index = view->model()->index(row, 1);
        if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model()))
            index = proxy->mapFromSource(proxy->sourceModel()->index(row, 1));
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        ASSERT_TRUE(view->viewport()->rect().contains(at)) << "row " << row << " not shown";
        // A double click as the window system gives it: the first click, then the second press.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
};

TEST_P(RtosTaskRegisters, GoingToATaskAndBackShowsItsRegistersAtOnce) {
    // The session runs on to the Logger task's step, as a user does, and halts there.
    window_->show();
    const QString native = QStringLiteral(KELVO_RTOSFIRM_OS_PLUGIN);
    if (GetParam().native) NativePlugin_AddTrustedFolder(QFileInfo(native).absolutePath().toStdString().c_str());
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")),
                        GetParam().native ? native : QStringLiteral(KELVO_RTOSFIRM_SCRIPTS "/rtos.js")), 0);
    const size_t halts = rec_.halts.size();
    ASSERT_EQ(RunAction(ID_DEBUG_RUN_TO, QStringLiteral("TaskStep_Logger")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000));
    // gdb-multiarch as a second client of the server: the task table and the core's registers there.
    std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kRtosElf,
                                     "-ex", "target remote 127.0.0.1:" + std::to_string(port_), "-ex",
                                     "printf \"<<current %d>>\\n\", current", "-ex", "echo <<regs>>\\n", "-ex",
                                     "info registers", "-ex", "echo <<end>>\\n"};
    for (int i = 0; i < 4; ++i)
        argv.insert(argv.end(), {"-ex", "printf \"<<pc " + std::to_string(i) + ">>%#x<<end>>\\n\", ((unsigned int*)tasks[" +
                                            std::to_string(i) + "].sp)[14]"});
    argv.insert(argv.end(), {"-ex", "disconnect"});
    const std::string here = RunTool(argv).out;
    const int running = std::stoi(Between(here, "<<current "));
    std::map<std::string, uint64_t> gdbRegs;
    static const std::regex reg(R"(^(r\d+|sp|lr|pc)\s+0x([0-9a-f]+))");
    for (const std::string& line : SplitLines(Between(here, "<<regs>>"))) {
        std::smatch m;
        if (std::regex_search(line, m, reg)) gdbRegs[m[1].str()] = std::stoull(m[2].str(), nullptr, 16);
    }
    ASSERT_EQ(gdbRegs.size(), 16u) << here;
    window_->resize(1200, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    CRTOSWindow* rtos = CRTOSWindow::Instance();
    ASSERT_NE(rtos, nullptr);
    for (const QString& name : {rtos->GetName(), QStringLiteral("Registers 1")})
        ASSERT_EQ(RunAction(ID_WINDOW_SHOW, name), 0) << name.toStdString();
    auto* regs = dynamic_cast<CRegisterWindow*>(window_->GetRegisterWindow(0));
    ASSERT_NE(regs, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rtos->GetTaskListView() && rtos->GetTaskListView()->isVisible() &&
                                             regs->isVisible() && rtos->RunningRow() == running; }, 10000));
    const auto shows = [&](const std::map<std::string, uint64_t>& want) {
        for (const auto& [name, value] : want)
            if (Number(Shown(regs, QString::fromStdString(name).toUpper().toLatin1().constData())) != value) return false;
        return true;
    };
    const auto diff = [&](const std::map<std::string, uint64_t>& want) {
        std::ostringstream out;
        for (const auto& [name, value] : want)
            out << name << " gdb 0x" << std::hex << value << " shown "
                << Shown(regs, QString::fromStdString(name).toUpper().toLatin1().constData()).toStdString() << "\n";
        return out.str();
    };
    const std::map<std::string, uint64_t> core(gdbRegs.begin(), gdbRegs.end());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(core); }, 10000)) << diff(core);

    const int blocked = running == 0 ? 1 : 0;
    ASSERT_NO_FATAL_FAILURE(DoubleClickRow(rtos, blocked));
    const uint64_t taskPc = std::stoull(Between(here, "<<pc " + std::to_string(blocked) + ">>"), nullptr, 16) & ~1ull;
    // At once: the click has been handled, nothing else is waited for.
    EXPECT_TRUE(DDM_IsTaskSelected() && Number(Shown(regs, "PC")) == taskPc)
        << "task selected " << DDM_IsTaskSelected() << ", task PC 0x" << std::hex << taskPc << "\n" << diff(core);

    ASSERT_NO_FATAL_FAILURE(DoubleClickRow(rtos, running));
    ASSERT_FALSE(DDM_IsTaskSelected());
    EXPECT_TRUE(shows(core)) << "back on the running task, at once\n" << diff(core);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(core); }, 5000)) << "back on the running task\n" << diff(core);
    ASSERT_EQ(RunAction(ID_WINDOW_REFRESH, QStringLiteral("Registers 1")), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(core); }, 5000)) << "after Window.Refresh\n" << diff(core);
}

// A blocked task double-clicked in the RTOS window: the Registers window's cells
// on screen show the task's registers, the words gdb reads at its saved SP
// (R4-R11, then the hardware frame's R0-R3 and R12), as a view that repaints on
// the model's signals shows them: every cell whose value changed was told so.
TEST_P(RtosTaskRegisters, ATaskDoubleClickedShowsItsSavedWordsInTheRegisterCells) {
    window_->resize(1200, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    const QString native = QStringLiteral(KELVO_RTOSFIRM_OS_PLUGIN);
    if (GetParam().native) NativePlugin_AddTrustedFolder(QFileInfo(native).absolutePath().toStdString().c_str());
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")),
                        GetParam().native ? native : QStringLiteral(KELVO_RTOSFIRM_SCRIPTS "/rtos.js")), 0);
    const size_t halts = rec_.halts.size();
    ASSERT_EQ(RunAction(ID_DEBUG_RUN_TO, QStringLiteral("TaskStep_Logger")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000));
    std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kRtosElf,
                                     "-ex", "target remote 127.0.0.1:" + std::to_string(port_), "-ex",
                                     "printf \"<<current %d>>\\n\", current"};
    for (int i = 0; i < 4; ++i)
        argv.insert(argv.end(), {"-ex", "echo <<words " + std::to_string(i) + ">>\\n", "-ex",
                                 "x/16xw tasks[" + std::to_string(i) + "].sp", "-ex", "echo <<end>>\\n"});
    argv.insert(argv.end(), {"-ex", "disconnect"});
    const std::string here = RunTool(argv).out;
    ASSERT_NE(here.find("<<current "), std::string::npos) << here;
    const int running = std::stoi(Between(here, "<<current "));
    const int blocked = running == 0 ? 1 : 0;
    std::vector<uint64_t> words;
    static const std::regex word(R"(0x[0-9a-f]+)");
    for (const std::string& line : SplitLines(Between(here, "<<words " + std::to_string(blocked) + ">>"))) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string rest = line.substr(colon + 1);
        for (std::sregex_iterator it(rest.begin(), rest.end(), word), end; it != end; ++it)
            words.push_back(std::stoull(it->str(), nullptr, 16));
    }
    ASSERT_EQ(words.size(), 16u) << here;
    // The saved frame: R4-R11, then R0-R3 and R12 as the hardware pushed them.
    std::map<QString, uint64_t> task;
    for (int r = 4; r <= 11; ++r) task[QStringLiteral("R%1").arg(r)] = words[size_t(r - 4)];
    for (int r = 0; r <= 3; ++r) task[QStringLiteral("R%1").arg(r)] = words[size_t(8 + r)];
    task[QStringLiteral("R12")] = words[12];

    CRTOSWindow* rtos = CRTOSWindow::Instance();
    ASSERT_NE(rtos, nullptr);
    for (const QString& name : {rtos->GetName(), QStringLiteral("Registers 1")})
        ASSERT_EQ(RunAction(ID_WINDOW_SHOW, name), 0) << name.toStdString();
    auto* regs = dynamic_cast<CRegisterWindow*>(window_->GetRegisterWindow(0));
    ASSERT_NE(regs, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rtos->GetTaskListView() && rtos->GetTaskListView()->isVisible() &&
                                             regs->isVisible() && rtos->RunningRow() == running; }, 10000));
    QAbstractItemView* view = regs->GetView();
    ASSERT_NE(view, nullptr);
    const auto cell = [&](const QString& name) {
        return regs->ToViewIndex(regs->FindItem(name, Qt::CaseSensitive).siblingAtColumn(CRegistersDataModel::kColValue));
    };
    // The register description loads beside the GUI; its Core group opens by default.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(QStringLiteral("R0")).isValid(); }, 10000));
    view->scrollTo(cell(QStringLiteral("R0")), QAbstractItemView::PositionAtTop);
    const int settle = FindActionIdByCommandName(QStringLiteral("Window.WaitForUpdateComplete"));
    EXPECT_EQ(RunAction(settle, QString()), 0);
    QStringList watched;
    for (const auto& [name, value] : task)
        if (const QModelIndex at = cell(name); at.isValid() && view->viewport()->rect().intersects(view->visualRect(at))) watched << name;
    const QRect r0 = view->visualRect(cell(QStringLiteral("R0"))), screen = view->viewport()->rect();
    ASSERT_GE(watched.size(), 4) << "register cells on screen: " << watched.join(' ').toStdString() << "; R0 at " << r0.x()
                                 << "," << r0.y() << " " << r0.width() << "x" << r0.height() << " in " << screen.width() << "x"
                                 << screen.height() << (view->isVisible() ? " shown" : " hidden");

    // The cells as the view shows them: repainted only where the model said they changed.
    ShownData shown(view, "Registers 1");
    shown.Begin();
    const auto number = [](const QString& text) {
        QString digits;
        for (const QChar c : text)
            if (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) digits += c;
        return digits.toULongLong(nullptr, 16);  // the view groups the digits with a separator
    };
    bool differs = false;
    for (const QString& name : watched) differs |= number(shown.Shown(cell(name))) != task[name];
    ASSERT_TRUE(differs) << "the task's words equal the core's registers: nothing to see";
    const int execStates = rec_.Count(HT_SET_EXEC_STATE);
    ASSERT_NO_FATAL_FAILURE(DoubleClickRow(rtos, blocked));
    ASSERT_TRUE(DDM_IsTaskSelected());
    // The task's execution point reported (the windows' refresh follows it), then the windows settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.Count(HT_SET_EXEC_STATE) > execStates; }, 20000));
    EXPECT_EQ(RunAction(settle, QString()), 0);
    std::ostringstream report;
    for (const QString& name : watched) {
        const uint64_t onScreen = number(shown.Shown(cell(name)));
        report << name.toStdString() << " gdb 0x" << std::hex << task[name] << " shown 0x" << onScreen << " model "
               << cell(name).data().toString().toStdString() << "\n";
        EXPECT_EQ(onScreen, task[name]) << name.toStdString();
    }
    std::string faults;
    for (const std::string& f : shown.Faults("task activation")) faults += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults << report.str();
}

// The model tester's reports (category "qt.modeltest"); other messages go on.
std::vector<std::string> g_taskModelFaults;
QtMessageHandler g_otherMessages = nullptr;
void CollectTaskModelFaults(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && std::string(context.category) == "qt.modeltest") {
        g_taskModelFaults.push_back(text.toStdString());
        return;
    }
    if (g_otherMessages) g_otherMessages(type, context, text);
}

// The RTOS window's task model, and every model behind a view on screen of every
// window, through the task activations a user makes (double-clicks on a blocked
// task and back on the running one) and an instruction step that ends the task
// view: the task model keeps Qt's rules (QAbstractItemModelTester) on its real
// rows, and every cell on screen whose text changed was covered by a signal of
// its model. The table of windows and changes is printed.
TEST_P(RtosTaskRegisters, EveryModelOnScreenIsToldOfATaskActivation) {
    window_->resize(1600, 1000);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    const QString native = QStringLiteral(KELVO_RTOSFIRM_OS_PLUGIN);
    if (GetParam().native) NativePlugin_AddTrustedFolder(QFileInfo(native).absolutePath().toStdString().c_str());
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")),
                        GetParam().native ? native : QStringLiteral(KELVO_RTOSFIRM_SCRIPTS "/rtos.js")), 0);
    const size_t halts = rec_.halts.size();
    ASSERT_EQ(RunAction(ID_DEBUG_RUN_TO, QStringLiteral("TaskStep_Logger")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000));
    CRTOSWindow* rtos = CRTOSWindow::Instance();
    ASSERT_NE(rtos, nullptr);
    // Every window a halted task is looked at with, each floating so that all are on screen.
    const QStringList windows = {rtos->GetName(), QStringLiteral("Registers 1"), QStringLiteral("Call Stack"),
                                 QStringLiteral("Local Data"), QStringLiteral("Global Data"), QStringLiteral("Source Files"),
                                 QStringLiteral("Functions")};
    for (const QString& name : windows) {
        ASSERT_EQ(RunAction(ID_WINDOW_SHOW, name), 0) << name.toStdString();
        CWindow* w = window_->FindWindowByName(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        if (CDockWindow* dock = w->GetDock()) {
            dock->setFloating(true);
            dock->resize(560, 360);
            dock->show();
        }
    }
    const int settle = FindActionIdByCommandName(QStringLiteral("Window.WaitForUpdateComplete"));
    EXPECT_EQ(RunAction(settle, QString()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rtos->GetTaskListView() && rtos->GetTaskListView()->isVisible(); }, 10000));
    QAbstractItemView* tasks = rtos->GetTaskListView();
    auto* taskModel = qobject_cast<CTaskDataModel*>(rtos->GetModel(tasks->objectName()));
    ASSERT_NE(taskModel, nullptr) << "the task list shows no task model";
    EXPECT_EQ(taskModel->rowCount(), 4) << "rtosfirm's four tasks";

    g_taskModelFaults.clear();
    g_otherMessages = qInstallMessageHandler(CollectTaskModelFaults);
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (QAbstractItemModel* m = tasks->model(); m;) {
        testers.push_back(std::make_unique<QAbstractItemModelTester>(m, QAbstractItemModelTester::FailureReportingMode::Warning));
        auto* proxy = qobject_cast<QAbstractProxyModel*>(m);
        m = proxy ? proxy->sourceModel() : nullptr;
    }

    const int running = rtos->RunningRow();
    ASSERT_GE(running, 0);
    const int blocked = running == 0 ? 1 : 0;
    const auto activate = [&](int row) {
        const int execStates = rec_.Count(HT_SET_EXEC_STATE);
        ASSERT_NO_FATAL_FAILURE(DoubleClickRow(rtos, row));
        // The execution point's report, which the windows' refresh follows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.Count(HT_SET_EXEC_STATE) > execStates; }, 20000));
    };
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"task activation", [&] { activate(blocked); }},
        {"back to the running task", [&] { activate(running); }},
        {"task activation, again", [&] { activate(blocked); }},
        {"step", [&] { ASSERT_EQ(Run(Job(HT_STEP_INST)), 0); }},
    };
    std::map<std::string, std::map<std::string, std::string>> table;
    std::vector<std::string> faults;
    for (const auto& [change, make] : changes) {
        SCOPED_TRACE(change);
        std::vector<std::pair<std::string, std::unique_ptr<ShownData>>> shown;
        for (const QString& name : windows)
            for (QAbstractItemView* view : window_->FindWindowByName(name)->findChildren<QAbstractItemView*>())
                if (view->isVisible() && view->model()) {
                    shown.emplace_back(name.toStdString(), std::make_unique<ShownData>(view, name.toStdString()));
                    shown.back().second->Begin();
                }
        make();
        if (HasFatalFailure()) break;
        EXPECT_EQ(RunAction(settle, QString()), 0);
        for (auto& [window, data] : shown) {
            const std::vector<std::string> found = data->Faults(change);
            std::string& cell = table[window][change];
            if (!found.empty()) cell = std::to_string(found.size()) + " stale";
            else if (cell.empty() || cell == "ok 0") cell = data->RelaidOut() ? "rows anew" : "ok " + std::to_string(data->Changed());
            faults.insert(faults.end(), found.begin(), found.end());
        }
    }
    testers.clear();
    qInstallMessageHandler(g_otherMessages);

    std::cout << std::left << std::setw(20) << "window";
    for (const auto& [change, make] : changes) std::cout << " | " << std::setw(24) << change;
    std::cout << "\n";
    for (const QString& name : windows) {
        std::cout << std::setw(20) << name.toStdString();
        for (const auto& [change, make] : changes) {
            const auto it = table[name.toStdString()].find(change);
            std::cout << " | " << std::setw(24) << (it == table[name.toStdString()].end() ? "-" : it->second);
        }
        std::cout << "\n";
    }
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
    std::string reports;
    for (const std::string& f : g_taskModelFaults) reports += f + "\n";
    EXPECT_TRUE(g_taskModelFaults.empty()) << reports;
}

INSTANTIATE_TEST_SUITE_P(Peers, RtosTaskRegisters, ::testing::Values(Halt{"kelvo-sim", "Blink"}, Halt{"kelvo-sim", "Blink", true}),
                         [](const ::testing::TestParamInfo<Halt>& info) {
                             return std::string(info.param.native ? "SimNative" : "SimScript");
                         });

INSTANTIATE_TEST_SUITE_P(Peers, RtosOnTarget,
                         ::testing::Values(Halt{"kelvo-sim", "Idle"}, Halt{"kelvo-sim", "Blink"}, Halt{"kelvo-sim", "Sensor"},
                                           Halt{"kelvo-sim", "Logger"}, Halt{"qemu", "Idle"}, Halt{"qemu", "Blink"},
                                           Halt{"qemu", "Sensor"}, Halt{"qemu", "Logger"},
                                           Halt{"kelvo-sim", "Sensor", true}, Halt{"qemu", "Blink", true}),
                         [](const ::testing::TestParamInfo<Halt>& info) {
                             return std::string(info.param.peer == std::string("qemu") ? "Qemu" : "Sim") + info.param.task +
                                    (info.param.native ? "Native" : "");
                         });

}  // namespace
}  // namespace kelvo::test
