// A frame picked in the Call Stack window with the keys (Home, Down, Return)
// lands, whatever the unwinding does meanwhile: demofirm on kelvo-sim halted
// in _CalcPrimes, called by main. A pick made while the halt's unwinding is
// still walking (the keys sent when the walk reports its first caller, through
// the stack's own signal) and a pick followed by another walk of the same halt
// (Window.Refresh of the Call Stack) both leave main's frame selected and
// Local Data showing main's locals, as gdb-multiarch lists them in frame 1 of
// the same halted program.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFileInfo>
#include <QTest>

#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "action_invocation.h"
#include "call_stack.h"
#include "core_plugin.h"
#include "gui_actions.h"
#include "model_view_window.h"
#include "native_plugin_gate.h"
#include "cortex_m4_core_support.h"
#include "sim_session.h"
#include "tree_view.h"

using namespace kelvo::test;

namespace {

class CallStackPick : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        LoadCortexM4CoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kElf)), 0);
        stop_ = DemofirmLineStart("_CalcPrimes");
        ASSERT_NE(stop_, 0u) << "gdb-multiarch gave no address of _CalcPrimes's first line";
        window_->resize(1400, 900);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        for (const char* name : {"Call Stack", "Local Data"})
            ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QString::fromLatin1(name)), 0);
        stack_ = dynamic_cast<CModelViewWindow*>(window_->FindWindowByName(QStringLiteral("Call Stack")));
        locals_ = dynamic_cast<CModelViewWindow*>(window_->FindWindowByName(QStringLiteral("Local Data")));
        ASSERT_TRUE(stack_ && stack_->GetView() && locals_ && locals_->GetView());
        ASSERT_EQ(Run(Job(HT_SET_BP, stop_, BP_STATE_SET, BP_TYPE_ANY)), 0);
    }
    void TearDown() override {
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }
    void Settle() { EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.WaitForUpdateComplete")), QString()), 0); }
    void HaltAtTheBreakpoint() {
        const size_t before = rec_.halts.size();
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > before; }, 20000));
    }
    /// The user's pick: a click into the Call Stack, then Home, Down, Return (the caller's frame).
    void PickTheCaller() {
        QAbstractItemView* view = stack_->GetView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        for (const Qt::Key key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_Return}) QTest::keyClick(view, key);
    }
    /// The names Local Data lists.
    std::set<std::string> LocalNames() const {
        std::set<std::string> names;
        const QAbstractItemModel* m = locals_->GetView()->model();
        for (int r = 0; r < m->rowCount(); ++r) names.insert(m->index(r, 0).data().toString().toStdString());
        return names;
    }
    /// The locals gdb lists in frame `frame` of the halted program (a second client of the simulator).
    std::set<std::string> GdbLocals(int frame) const {
        const ToolResult gdb = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf, "-ex",
                                        "target remote 127.0.0.1:" + std::to_string(port_), "-ex", "frame " + std::to_string(frame),
                                        "-ex", "info locals", "-ex", "disconnect"});
        std::set<std::string> names;
        static const std::regex local(R"(^(\w+) = )");
        for (const std::string& line : SplitLines(gdb.out)) {
            std::smatch m;
            if (std::regex_search(line, m, local)) names.insert(m[1].str());
        }
        return names;
    }
    static std::string Join(const std::set<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += n + " ";
        return text;
    }

    quint64 stop_ = 0;
    CModelViewWindow* stack_ = nullptr;
    CModelViewWindow* locals_ = nullptr;
};

TEST_F(CallStackPick, TheCallerPickedLandsWhateverTheUnwindingDoesMeanwhile) {
    HaltAtTheBreakpoint();
    if (HasFatalFailure()) return;
    Settle();
    const std::set<std::string> callee = GdbLocals(0), caller = GdbLocals(1);
    ASSERT_FALSE(caller.empty());
    ASSERT_NE(callee, caller) << "main's and _CalcPrimes's locals must differ: " << Join(caller);
    CCallStack* stack = CCallStack::GetInstance();
    const auto expectTheCaller = [&](const char* when) {
        EXPECT_EQ(stack->selectedFrame, 1) << when;
        EXPECT_EQ(stack_->GetView()->currentIndex().row(), 1) << when;
        EXPECT_EQ(LocalNames(), caller) << when << ": Local Data " << Join(LocalNames()) << "gdb's frame 1 " << Join(caller);
    };

    // The pick while the next halt is being unwound: the keys come when the walk
    // reports its first caller, before it is committed.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int picks = 0;
        const QMetaObject::Connection c = QObject::connect(stack, &CCallStack::UnwindNextFrameDone, stack_, [&] {
            if (picks++ == 0) PickTheCaller();
        });
        HaltAtTheBreakpoint();
        ASSERT_TRUE(QTest::qWaitFor([&] { return picks > 0; }, 20000)) << "the halt's unwinding reported no caller";
        QObject::disconnect(c);
        Settle();
        expectTheCaller("picked during the halt's unwinding");
    }

    // The pick, then another walk of the same halt.
    HaltAtTheBreakpoint();
    Settle();
    PickTheCaller();
    Settle();
    expectTheCaller("picked after the unwinding");
    EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Refresh")), QStringLiteral("Call Stack")), 0);
    Settle();
    expectTheCaller("after the Call Stack's refresh");
}

}  // namespace
