// The breakpoint window on demofirm halted on kelvo-sim and on QEMU's
// netduinoplus2, the test thread playing the GUI thread: a line's breakpoint
// halts at one of gdb's addresses for the line, Hardware and Software go out as
// Z1 and Z0, a condition and a skip count are decided on the host (the target
// resumes until they hold), and a breakpoint's console message runs at its
// halt; data breakpoints on QEMU stop where gdb's awatch does; kelvo-sim's
// refusals of data breakpoints and tracepoints show on their rows.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "bp_locations.h"
#include "demofirm_lines.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "device_data_manager.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "enum_names.h"
#include "expression.h"
#include "gdb_server_session.h"
#include "point_entries.h"
#include "qemu_target.h"
#include "symbol.h"

namespace kelvo::test {
namespace {

uint64_t ValueOf(const char* expr) {
    CExpression e(QString::fromLatin1(expr));
    if (e.Evaluate(CSrcLoc{}) <= 0) return ~0ull;
    bool ok = false;
    const uint64_t v = e.GetResult().ReadValue(&ok);
    return ok ? v : ~0ull;
}

// demofirm on a GDB server the test starts: kelvo-sim, or QEMU's netduinoplus2.
class BreakpointsOnServer : protected GdbServerSession {
protected:
    void Start(bool qemu) {
        KELVO_REQUIRE_PEER(std::string(DEMOFIRM_ELF));
        KELVO_REQUIRE_PEER(std::string(qemu ? KELVO_PEER_QEMU_ARM : KELVO_SIM_PATH));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        InitEnumRegistry();
        GdbState().logPath = (dir_ / "gdb_client.log").string();
        const uint16_t port = FreeTcpPort();
        std::filesystem::create_directories(dir_ / "server");
        CDeviceDataManager::GetInstance();
        if (qemu)
            Connect(StartQemuNetduinoplus2(DEMOFIRM_ELF, dir_ / "server", port), port);
        else
            Connect(std::make_unique<BackgroundProcess>(
                        std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                                 std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem",
                                                 "RX,08000000,100000", "--mem", "RW,20000000,20000", DEMOFIRM_ELF},
                        dir_ / "server"),
                    port);
        if (testing::Test::HasFatalFailure()) return;
        ELFW_RegisterServices();
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(DEMOFIRM_ELF)), 0);
        SYM_UseDeviceDataManager();
        window_ = CBreakpointWindow::GetInstance();
        window_->Clear();
        Settle();
        loc_ = BpParseSrcLocText(QStringLiteral("demofirm.c:%1").arg(LineOf("NumPrimes++;")));
        ASSERT_TRUE(loc_.IsValid());
    }
    void Stop() {
        if (window_) {
            window_->Clear();
            Settle();
        }
        ELFW_Close();
        Disconnect();
        GdbState().logPath.clear();
    }
    void Settle() {
        ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
        window_->UpdateAll();
    }
    // Runs to the next reported halt; its pc.
    uint64_t RunToHalt() {
        const size_t before = rec.halts.size();
        EXPECT_EQ(RunJob(Job(HT_CONTINUE)), 0);
        EXPECT_TRUE(PumpUntil([&] { return rec.halts.size() > before; }, 60000));
        return rec.halts.size() > before ? rec.halts.back().first : ~0ull;
    }
    std::string ClientLog() { return ReadFile(dir_ / "gdb_client.log"); }
    // The line's breakpoint with a condition and a skip count, run to its halt:
    // NumPrimes there (before the line adds one) and the hits counted.
    std::pair<uint64_t, uint64_t> HaltWith(const char* condition, uint32_t skip) {
        window_->SetBreakpointOnSrcLoc(loc_, BP_STATE_ON, BP_TYPE_ANY);
        Settle();
        CBreakpoint bp = window_->GetBreakpointAtSrcLoc(loc_);
        bp.Condition = QString::fromLatin1(condition);
        bp.SkipCount = skip;
        bp.ConsoleMsg = QStringLiteral("prime line reached");
        window_->AddBreakpoint(bp);
        Settle();
        const uint64_t pc = RunToHalt();
        return {ValueOf("NumPrimes"), window_->BreakpointsModel()->GetBreakpointAtAddr(pc).HitCount};
    }

    TempDir dir_;
    CBreakpointWindow* window_ = nullptr;
    CSrcLoc loc_;
};

class BreakpointsOnSim : public testing::Test, protected BreakpointsOnServer {
protected:
    void SetUp() override { Start(false); }
    void TearDown() override { Stop(); }
};

// The code breakpoints on both servers (the parameter: "qemu" or "kelvo-sim").
class CodeBreakpointsOnServer : public testing::TestWithParam<const char*>, protected BreakpointsOnServer {
protected:
    void SetUp() override { Start(std::string(GetParam()) == "qemu"); }
    void TearDown() override { Stop(); }
};

TEST_P(CodeBreakpointsOnServer, LineBreakpointHaltsAtGdbsAddressWithTheImplementationAsked) {
    const std::set<uint64_t> gdb = GdbBreakAddrs(DEMOFIRM_ELF, int(loc_.line));
    ASSERT_FALSE(gdb.empty());
    struct Row {
        BP_TYPES type;
        const char* packet;
    } rows[] = {{BP_TYPE_HARD, "Z1,"}, {BP_TYPE_SOFT, "Z0,"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.packet);
        const size_t logBefore = ClientLog().size();
        window_->SetBreakpointOnSrcLoc(loc_, BP_STATE_ON, r.type);
        Settle();
        const uint64_t pc = RunToHalt();
        EXPECT_EQ(gdb.count(pc), 1u) << std::hex << pc;
        EXPECT_NE(ClientLog().find(r.packet, logBefore), std::string::npos) << "the insert went out as " << r.packet;
        window_->ClearBreakpointOnSrcLoc(loc_);
        Settle();
    }
}

// A condition and a skip count are decided on the host: the target resumes
// until they hold, and every hit is counted, the resumed ones too. Each on a
// fresh server (QEMU's gdbstub does not reset the program).
TEST_P(CodeBreakpointsOnServer, AConditionHaltsWhenItHolds) {
    const auto [numPrimes, hits] = HaltWith("NumPrimes == 100", 0);
    EXPECT_EQ(numPrimes, 100u);
    EXPECT_EQ(hits, 101u);
}

TEST_P(CodeBreakpointsOnServer, ASkipCountOfTwoHaltsOnTheThirdHit) {
    const auto [numPrimes, hits] = HaltWith("", 2);
    EXPECT_EQ(numPrimes, 2u);
    EXPECT_EQ(hits, 3u);
}

INSTANTIATE_TEST_SUITE_P(Servers, CodeBreakpointsOnServer, testing::Values("kelvo-sim", "qemu"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "qemu" ? std::string("Qemu") : std::string("KelvoSim");
                         });

// kelvo-sim has no data watchpoints: its refusal of the Z2 packet reaches the
// device list at once (not only at the next resume), so the row shows the
// point disabled with the error instead of a check mark.
TEST_F(BreakpointsOnSim, TheSimulatorsRefusalOfADataBreakpointShowsOnItsRow) {
    const WP wp = WpFromExpression(QStringLiteral("NumPrimes"), BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~0ull);
    ASSERT_TRUE(WpIsUsable(wp));
    const size_t logBefore = ClientLog().size();
    window_->SendDataBreakpoint(wp);
    Settle();
    EXPECT_NE(ClientLog().find("Z2,", logBefore), std::string::npos);
    const QList<WP> rows = window_->GetDataBreakpointsAtAddr(wp.Addr);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().State, BP_STATE_DISABLED);
    EXPECT_NE(rows.first().Result, 0);
    // The target still runs: nothing refused is left to insert at the resume.
    window_->SetBreakpointOnSrcLoc(loc_, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    EXPECT_NE(RunToHalt(), ~0ull);
}

// kelvo-sim has no trace: a start and a stop tracepoint go out as device jobs
// and reach the device's list, the simulator refuses them, so each stays there
// disabled (the row unchecked) and the log says why.
TEST_F(BreakpointsOnSim, RefusedTracepointsStayListedDisabledWithTheReasonLogged) {
    const uint64_t addr = BpLineStartAddrs(loc_).value(0, ~0ull);
    ASSERT_NE(addr, ~0ull);
    for (const int kind : {int(TP_OP_START_TRACE), int(TP_OP_STOP_TRACE)}) {
        SCOPED_TRACE(kind);
        window_->ClearAllTracepoints();
        Settle();
        rec.logs.clear();
        TP tp = TpFromLocationText(TP_OPS(kind), QStringLiteral("0x%1").arg(addr, 0, 16));
        tp.State = BP_STATE_ON;
        const int jobsBefore = rec.Count(HT_SET_TPS);
        window_->SendTracepoint(tp);
        Settle();
        EXPECT_GT(rec.Count(HT_SET_TPS), jobsBefore) << "sent as a device job";
        const std::vector<TP> device = dev->CopyTPList();
        ASSERT_EQ(device.size(), 1u);
        EXPECT_EQ(device[0].Addr, addr);
        EXPECT_EQ(device[0].Kind, kind);
        EXPECT_EQ(device[0].State, uint8_t(BP_STATE_DISABLED));
        char text[64];
        std::snprintf(text, sizeof text, "set tracepoint at %llX", static_cast<unsigned long long>(addr));
        EXPECT_TRUE(rec.Logged(text)) << "no reason logged";
        const QList<TP>& rows = window_->BreakpointsModel()->Tracepoints();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().State, uint8_t(BP_STATE_DISABLED));
    }
    window_->ClearAllTracepoints();
    Settle();
    EXPECT_TRUE(dev->CopyTPList().empty());
}

// Data breakpoints from the window on QEMU's netduinoplus2, whose gdbstub takes
// Z2 (write) and Z4 (access): the target stops where gdb-multiarch's "watch"
// (a write that changes the value) or "awatch" stops on its own QEMU (before
// demofirm reads either variable it writes it, so the first access is the first
// write). QEMU stops before the access: gdb steps over the accessing
// instruction before it reports, and so does Kelvo.
struct DataCase {
    const char* expr;
    int accessType;
    int accessSize;
    const char* packet;
    const char* gdbCommand;
};

class DataBreakpointsOnQemu : public testing::TestWithParam<DataCase>, protected BreakpointsOnServer {
protected:
    void SetUp() override { Start(true); }
    void TearDown() override { Stop(); }
    uint64_t GdbWatchPc(const std::string& command, const std::string& expr) {
        const uint16_t port = FreeTcpPort();
        auto qemu = StartQemuNetduinoplus2(DEMOFIRM_ELF, dir_ / "twin", port);
        const ToolResult gdb = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                        std::string("file ") + DEMOFIRM_ELF, "-ex",
                                        "target remote 127.0.0.1:" + std::to_string(port), "-ex", command + " " + expr,
                                        "-ex", "continue", "-ex", "printf \"kelvo pc=%u\\n\", $pc"});
        for (const std::string& line : SplitLines(gdb.out))
            if (line.rfind("kelvo pc=", 0) == 0) return std::stoull(line.substr(9));
        ADD_FAILURE() << gdb.out << gdb.err;
        return ~0ull;
    }
};

TEST_P(DataBreakpointsOnQemu, HaltWhereGdbsWatchStops) {
    const DataCase& c = GetParam();
    const WP wp = WpFromExpression(QString::fromLatin1(c.expr), BP_STATE_ON, c.accessType, c.accessSize, 0, ~0ull);
    ASSERT_TRUE(WpIsUsable(wp));
    window_->SendDataBreakpoint(wp);
    ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    window_->UpdateAll();
    const QList<WP> rows = window_->GetDataBreakpointsAtAddr(wp.Addr);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().State, BP_STATE_ON) << "QEMU takes it";
    EXPECT_EQ(RunJob(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }, 60000));
    const uint64_t pc = CDevice::GetInstance()->ValidPC();
    EXPECT_EQ(pc, GdbWatchPc(c.gdbCommand, c.expr)) << std::hex << pc;
    EXPECT_NE(ReadFile(dir_ / "gdb_client.log").find(c.packet), std::string::npos) << c.packet;
}

INSTANTIATE_TEST_SUITE_P(Demofirm, DataBreakpointsOnQemu,
                         testing::Values(DataCase{"NumPrimes", AT_WRITE_ONLY, AW_WORD, "Z2,", "watch"},
                                         DataCase{"aIsPrime[7]", AT_READ_WRITE, AW_BYTE, "Z4,", "awatch"}),
                         [](const testing::TestParamInfo<DataCase>& i) { return std::string(i.param.packet).substr(0, 2); });

}  // namespace
}  // namespace kelvo::test
