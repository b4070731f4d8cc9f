// Task activation in the RTOS window on rtosfirm halted on kelvo-sim, through
// the main window's own start-up and the real core-support plug-in: activating
// a blocked task makes the Call Stack window unwind from the frame that task's
// context switch saved, and its frames equal gdb-multiarch's `bt` after gdb
// has loaded that saved frame into the halted core (`set $pc/$lr/$sp`,
// restored afterwards). An instruction step then brings back the CPU's own
// context: the call stack is gdb's `bt` of the core again.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstring>
#include <regex>
#include <sstream>

#include "action_invocation.h"
#include "arm_binutils.h"
#include "call_stack.h"
#include "callstack_window.h"
#include "core_plugin.h"
#include "device_data_manager.h"
#include "gui_actions.h"
#include "inst_reg_rules.h"
#include "native_plugin_gate.h"
#include "plugin_script_manager.h"
#include "rtos_window.h"
#include "sim_session.h"
#include "symbol_services.h"
#include "table_model.h"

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

class RtosActivationOnSim : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_RTOSFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        NativePlugin_AddTrustedFolder(QFileInfo(QStringLiteral(CORESUPPORT_ARM)).absolutePath().toStdString().c_str());
        CORE_INIT_RECORD record{};
        record.coreId = 0x0E0000FF;  // Cortex-M4
        std::strncpy(record.pluginPath, CORESUPPORT_ARM, sizeof record.pluginPath - 1);
        ASSERT_EQ(CORE_InitPlugin(&record), 0);
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kRtosElf)), 0);
    }
    void BeforeConnect() override { APP_InstallSymbolServices(); }
    void TearDown() override {
        CJavaScriptManager::Instance()->DeleteAll();
        RULECACHE_Clear();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }
    // gdb runs rtosfirm into the Logger task's second step and detaches; the core stays halted there.
    std::unique_ptr<BackgroundProcess> StartServer(uint16_t port) override {
        std::filesystem::create_directories(dir_ / "sim");
        auto sim = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                     std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem", "RX,08000000,40000",
                                     "--mem", "RW,20000000,10000", kRtosElf},
            dir_ / "sim");
        halt_ = GdbBatch(kRtosElf, port, {"break TaskStep_Logger", "continue", "continue", "delete", "echo <<halted>>\\n", "detach"},
                         "<<halted>>");
        return sim;
    }
    /// The Call Stack window's frames once frame 0 is at `pc`.
    std::vector<Frame> CallStackAt(uint64_t pc) {
        auto* stack = dynamic_cast<CCallStackWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
        EXPECT_NE(stack, nullptr);
        if (!stack) return {};
        CCallStackDataModel* model = stack->Model();
        const auto framePc = [model](int row) {
            return model->index(row, CCallStackDataModel::kColPc).data(ROLE_RAW_VALUE).toULongLong();
        };
        // The execution point's change first (its own refresh may start an unwinding), then one
        // whole unwinding from the frame 0 now in place.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rec_.Count(HT_SET_EXEC_STATE) > execStates_; }, 20000));
        execStates_ = rec_.Count(HT_SET_EXEC_STATE);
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
        EXPECT_TRUE(arrived) << "frame 0 at 0x" << std::hex << pc << ", rows:\n" << rows.str();
        return frames;
    }
    /// Ours against gdb's named frames: the same functions in the same order, frame 0's PC and
    /// each caller's return address; past gdb's last named frame ours names no program function.
    static void ExpectSameFrames(const std::vector<Frame>& ours, const std::vector<Frame>& gdb) {
        std::string both;
        for (const Frame& f : ours) both += "ours " + f.function + "\n";
        for (const Frame& f : gdb) both += "gdb  " + f.function + "\n";
        ASSERT_GE(gdb.size(), 2u) << both;
        ASSERT_GE(ours.size(), gdb.size()) << both;
        for (size_t i = 0; i < gdb.size(); ++i) {
            EXPECT_EQ(ours[i].function, gdb[i].function) << i << "\n" << both;
            if (i > 0) EXPECT_TRUE(ours[i].pc < gdb[i].pc && gdb[i].pc - ours[i].pc <= 4) << i << "\n" << both;
        }
        for (size_t i = gdb.size(); i < ours.size(); ++i)
            EXPECT_EQ(NmSymbolAddress(kRtosElf, ours[i].function), ~uint64_t(0)) << i << "\n" << both;
    }
    std::string halt_;
    int execStates_ = 0;  ///< execution-point changes already seen
};

TEST_F(RtosActivationOnSim, ActivatedTaskCallStackIsGdbsBacktraceOfItsSavedFrame) {
    ASSERT_NE(halt_.find("<<halted>>"), std::string::npos) << halt_;
    CRTOSWindow* rtos = CRTOSWindow::Instance();
    ASSERT_NE(rtos, nullptr);
    const QString script = QStringLiteral(KELVO_RTOSFIRM_SCRIPTS "/rtos.js");
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin")), script), 0);
    rtos->UpdateTables(true);
    ASSERT_EQ(rtos->GetNumRows(), 4);
    ASSERT_EQ(rtos->GetValue(rtos->RunningRow(), 1), QStringLiteral("Logger"));

    // Each blocked task's frame as our call stack unwinds it.
    std::map<int, std::vector<Frame>> ours;
    std::map<int, uint64_t> savedPc;
    for (int row = 0; row < 4; ++row) {
        if (row == rtos->RunningRow()) continue;
        SCOPED_TRACE(row);
        rtos->ActivateRow(row);
        ASSERT_TRUE(DDM_IsTaskSelected());
        uint64_t pc = 0;
        uint8_t state = 0;
        ASSERT_TRUE(CRTOSWindow::TaskRegister(15, &pc, &state));
        savedPc[row] = pc;
        ours[row] = CallStackAt(pc);
    }
    // A step ends the task view: the call stack is the core's again.
    ASSERT_EQ(Run(Job(HT_STEP_INST)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !DDM_IsTaskSelected() && dev_->ValidPC() != kNone64; }, 20000));
    const uint64_t corePc = dev_->ValidPC();
    const std::vector<Frame> core = CallStackAt(corePc);
    CJavaScriptManager::Instance()->DeleteAll();
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);

    // gdb on the same halted core: each saved frame loaded, bt, the core's registers put back.
    std::vector<std::string> commands;
    for (const auto& [row, frames] : ours) {
        const std::string f = "((unsigned int*)tasks[" + std::to_string(row) + "].sp)";
        commands.insert(commands.end(), {"set $o_pc = $pc", "set $o_lr = $lr", "set $o_sp = $sp", "set $pc = " + f + "[14]",
                                         "set $lr = " + f + "[13]",
                                         "set $sp = " + f + " + 16 + ((" + f + "[15] >> 9) & 1)",
                                         "echo <<pc " + std::to_string(row) + ">>", "output/x $pc", "echo <<end>>\\n",
                                         "echo <<bt " + std::to_string(row) + ">>\\n", "bt", "echo <<end>>\\n",
                                         "set $pc = $o_pc", "set $lr = $o_lr", "set $sp = $o_sp"});
    }
    commands.insert(commands.end(), {"echo <<bt core>>\\n", "bt", "echo <<end>>\\n", "detach"});
    const std::string gdb = GdbBatch(kRtosElf, port_, commands, "<<bt core>>");
    for (const auto& [row, frames] : ours) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::stoull(Between(gdb, "<<pc " + std::to_string(row) + ">>"), nullptr, 16), savedPc[row]) << gdb;
        const std::vector<Frame> theirs = GdbFrames(Between(gdb, "<<bt " + std::to_string(row) + ">>"));
        ExpectSameFrames(frames, theirs);
    }
    ExpectSameFrames(core, GdbFrames(Between(gdb, "<<bt core>>")));
}

}  // namespace
}  // namespace kelvo::test
