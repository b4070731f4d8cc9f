// A GDB server that refuses a hardware breakpoint as the target is to resume
// (the scripted server, through the real GDB client and device controller):
// the target stays halted, the server never hears the continue, and the
// window's row of that breakpoint says it was not inserted, while the software
// breakpoint beside it is not marked. Setting it again takes the mark away.
#include <gtest/gtest.h>

#include "bp_locations.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "enum_names.h"
#include "gdb_server_session.h"
#include "rsp_fixture.h"

namespace kelvo::test {
namespace {

constexpr U64 kSoft = 0x08000200, kHard = 0x08000300;
constexpr const char* kNotInserted = "Target: not inserted: the target refused it and stayed halted";

class BreakpointOnScriptedServer : public testing::Test, protected GdbServerSession {
protected:
    void SetUp() override {
        InitEnumRegistry();
        auto rules = ConnectRules();
        rules.insert(rules.begin(), {"Z", {"OK"}});
        rules.insert(rules.begin(), {"z", {"OK"}});
        rules.insert(rules.begin(), {"c", {"none"}});
        rules.insert(rules.begin(), {"Z1", {"E0E"}});  // no hardware breakpoint unit left
        rules.insert(rules.begin(), {"m8000200,2", {"00bf"}});
        server_ = std::make_unique<RspScriptServer>(rules);
        Connect(nullptr, server_->port());
        if (HasFatalFailure()) return;
        window_ = CBreakpointWindow::GetInstance();
        window_->Clear();
        Settle();
    }
    void TearDown() override {
        if (window_) {
            window_->Clear();
            Settle();
        }
        Disconnect();
        server_.reset();
    }
    void Settle() {
        ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
        window_->UpdateAll();
    }
    bool Heard(const std::string& prefix) {
        for (const std::string& p : server_->Received())
            if (p.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // The Extras column of the row listing the breakpoint at `addr`, as the view shows it.
    QString RowExtras(U64 addr) const {
        CBreakpointsDataModel* model = window_->BreakpointsModel();
        for (int r = 0; r < model->rowCount(); ++r) {
            const BreakpointRow* row = model->RowAt(model->index(r, 0));
            if (row && row->LocationText == BpDisplayAddrText(addr)) return row->Extras;
        }
        return QStringLiteral("<no row>");
    }

    std::unique_ptr<RspScriptServer> server_;
    CBreakpointWindow* window_ = nullptr;
};

TEST_F(BreakpointOnScriptedServer, ARefusedHardwareBreakpointLeavesTheTargetHaltedAndItsRowMarked) {
    window_->SetBreakpointOnAddr(kSoft, BP_STATE_ON, BP_TYPE_SOFT);
    window_->SetBreakpointOnAddr(kHard, BP_STATE_ON, BP_TYPE_HARD);
    Settle();
    EXPECT_FALSE(Heard("Z")) << "nothing is inserted while the target is halted";
    ASSERT_EQ(dev->ScheduleContinue(RESUME_PLAIN), 0);
    ASSERT_TRUE(PumpUntil([&] { return !window_->RefusalText(kHard).isEmpty(); }, 20000))
        << "the refused breakpoint's row was never marked";
    Settle();
    EXPECT_TRUE(Heard("Z1,8000300,")) << "the hardware breakpoint went out as Z1";
    EXPECT_FALSE(Heard("c")) << "the target was not resumed";
    // The controller learns it from its status poll: the target never ran.
    EXPECT_TRUE(PumpUntil([&] { return dev->halted.load() != 0; }, 10000));
    EXPECT_FALSE(Heard("c"));
    EXPECT_TRUE(RowExtras(kHard).startsWith(QLatin1String(kNotInserted))) << RowExtras(kHard).toStdString();
    EXPECT_FALSE(RowExtras(kSoft).contains(QLatin1String("not inserted"))) << RowExtras(kSoft).toStdString();
    for (const BP& e : dev->CopyBPList()) EXPECT_EQ(e.Refused, e.Addr == kHard ? 1 : 0) << std::hex << e.Addr;

    // Set again as a software breakpoint: the mark goes.
    window_->SetBreakpointOnAddr(kHard, BP_STATE_ON, BP_TYPE_SOFT);
    Settle();
    EXPECT_TRUE(window_->RefusalText(kHard).isEmpty());
    EXPECT_FALSE(RowExtras(kHard).contains(QLatin1String("not inserted"))) << RowExtras(kHard).toStdString();
}

}  // namespace
}  // namespace kelvo::test
