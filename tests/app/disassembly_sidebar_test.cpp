// The disassembly window's side bar in the application: clicks set, disable,
// enable and clear breakpoints through the breakpoint window's actions and
// the main window's Break commands, and the marks follow the breakpoint
// window's records and the selected call frame (demofirm, no target).

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QTest>

#include "action_ids.h"
#include "arm_binutils.h"
#include "action_invocation.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "gui_actions.h"
#include "call_stack.h"
#include "demofirm_core_support.h"
#include "disassembly_window.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "instinfo.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "native_plugin_gate.h"
#include "side_bar.h"
#include "source_breakpoints.h"
#include "source_margin.h"

namespace {

class DisassemblySidebar : public MainWindowTest {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        MainWindowTest::SetUp();
        InitDemofirmCoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0);
        AnalyseProgramCode();
        dasm = qobject_cast<CDisassemblyWindow*>(window->DisassemblyWindow());
        ASSERT_NE(dasm, nullptr);
        // Its dock floating at a known size.
        auto* dock = qobject_cast<QDockWidget*>(dasm->parentWidget());
        ASSERT_NE(dock, nullptr);
        window->show();
        dock->setFloating(true);
        dock->resize(800, 500);
        dock->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
        bar = dasm->SideBar();
        ASSERT_NE(bar, nullptr);
        main = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, "main");
        ASSERT_NE(main, ~0ull);
        dasm->ShowAddr(main);
        // The table grows until it covers the view; only then are rows marked.
        QTest::qWaitFor([&] {
            const CDisassemblyLineTable& t = CDisassemblyWindow::Table();
            return t.RowCount() >= t.top + dasm->GetVisibleRowCount();
        }, 3000);
        QTest::qWait(50);
    }
    void TearDown() override {
        if (CBreakpointWindow* bp = CBreakpointWindow::Existing()) bp->ClearAllBreakpoints();
        CCallStack::GetInstance()->frames.clear();
        CCallStack::GetInstance()->selectedFrame = 0;
        DeinitDemofirmCoreSupport();
        MainWindowTest::TearDown();
    }
    // The side-bar offset of the instruction row of an address.
    int Offset(uint64_t addr) {
        const CDisassemblyLineTable& t = CDisassemblyWindow::Table();
        return t.GetRowOfAddr(addr) - t.top;
    }
    void Click(uint64_t addr, Qt::MouseButton button = Qt::LeftButton) {
        const int h = dasm->LineHeight();
        // The marks follow the breakpoint window's model (queued): Becomes waits for them.
        QTest::mouseClick(bar, button, {}, QPoint(4, Offset(addr) * h + h / 2));
    }
    int Left(uint64_t addr) { return bar->PrimaryIcon(Offset(addr)); }
    // The breakpoint window's records change when its commands have run.
    bool Becomes(uint64_t addr, uint8_t state, int icon) {
        return QTest::qWaitFor([&] { return State(addr) == state && Left(addr) == icon; }, 10000);
    }
    int Right(uint64_t addr) { return bar->SecondaryIcon(Offset(addr)); }
    uint8_t State(uint64_t addr) { return SourceBreakpoints()->BreakpointAtAddr(addr).state; }

    CDisassemblyWindow* dasm = nullptr;
    CSideBar* bar = nullptr;
    uint64_t main = 0;
};

TEST_F(DisassemblySidebar, ClicksSetAndClearAnAddressBreakpoint) {
    const int off = Offset(main);
    ASSERT_GE(off, 0);
    ASSERT_LT(off, dasm->GetVisibleRowCount());
    EXPECT_EQ(Left(main), ICON_NONE);
    Click(main);
    EXPECT_TRUE(Becomes(main, 1, ICON_BP)) << "state " << int(State(main)) << ", icon " << Left(main);
    // Disabled through the breakpoint window: the disabled mark; a click clears it.
    CBreakpointWindow::GetInstance()->SetBreakpointOnAddr(main, BP_STATE_DISABLED, BP_TYPE_ANY);
    EXPECT_TRUE(Becomes(main, 2, ICON_BP_DISABLED)) << "state " << int(State(main)) << ", icon " << Left(main);
    Click(main);
    EXPECT_TRUE(Becomes(main, 0, ICON_NONE)) << "state " << int(State(main)) << ", icon " << Left(main) << ", "
                                             << GetActionFailureText(ID_BREAK_CLEAR).toStdString();
    // The right button only selects the address.
    Click(main, Qt::RightButton);
    QTest::qWait(20);  // a command queued by the click would have run: nothing tells that none comes
    EXPECT_EQ(State(main), 0);
    // A label row stands for the instruction it names.
    const CDisassemblyLineTable& t = CDisassemblyWindow::Table();
    const int label = t.GetBlockStartRow(t.GetRowOfAddr(main));
    ASSERT_TRUE(t.IsAnnotationRow(label));
    const int h = dasm->LineHeight();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(4, (label - t.top) * h + h / 2));
    EXPECT_TRUE(Becomes(main, 1, ICON_BP)) << "state " << int(State(main)) << ", icon " << Left(main);
}

TEST_F(DisassemblySidebar, ABreakpointOfASourceLineIsDisabledAndEnabledNotCleared) {
    const CSrcLoc loc = ELFW_GetSrcLocByAddr(main);
    ASSERT_TRUE(loc.IsValid());
    CBreakpointWindow::GetInstance()->SetBreakpointOnSrcLoc(loc, BP_STATE_ON, BP_TYPE_ANY);
    // The line's first address carries the breakpoint the line produced.
    uint64_t at = ~0ull;
    QTest::qWaitFor([&] {
        for (uint64_t a = main; a < main + 0x40 && at == ~0ull; a += 2)
            if (SourceBreakpoints()->BreakpointAtAddr(a).state == 1) at = a;
        return at != ~0ull;
    }, 3000);
    ASSERT_NE(at, ~0ull);
    EXPECT_TRUE(Becomes(at, 1, ICON_BP_LOC)) << "state " << int(State(at)) << ", icon " << Left(at);
    Click(at);
    EXPECT_TRUE(Becomes(at, 2, ICON_BP_LOC_DISABLED)) << "state " << int(State(at)) << ", icon " << Left(at);
    Click(at);
    EXPECT_TRUE(Becomes(at, 1, ICON_BP_LOC)) << "state " << int(State(at)) << ", icon " << Left(at);
    EXPECT_TRUE(CBreakpointWindow::GetInstance()->HasBreakpoints()) << "the line's breakpoint stays";
}

TEST_F(DisassemblySidebar, TheSelectedCallersRowShowsTheFrameArrow) {
    // A caller frame selected: its PC's row gets the frame arrow.
    const CDisassemblyLineTable& t = CDisassemblyWindow::Table();
    uint64_t caller = ~0ull;
    for (int r = t.GetRowOfAddr(main) + 1; r < t.top + dasm->GetVisibleRowCount() - 1 && r < t.RowCount(); ++r)
        if (!t.IsAnnotationRow(r)) {
            caller = t.GetAddrOfRow(r);
            break;
        }
    ASSERT_NE(caller, ~0ull);
    CCallStack* stack = CCallStack::GetInstance();
    stack->frames.assign(2, CCallFrame());
    stack->frames[1].PC = caller;
    stack->frames[1].pcState = FRAME_VALID;
    stack->selectedFrame = 1;
    dasm->UpdateSidebarIcons();
    EXPECT_EQ(Right(caller), ICON_FRAME_ARROW);
    EXPECT_EQ(Right(main), ICON_NONE);
    stack->selectedFrame = 0;
    dasm->UpdateSidebarIcons();
    EXPECT_EQ(Right(caller), ICON_NONE);
}

}  // namespace
