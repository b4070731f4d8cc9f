// The code profile window on demofirm served by kelvo-sim, through the
// application's start-up: with the trace source "Trace Buffer" the window polls
// the simulator's instruction statistics, and after a run to a breakpoint every
// function's fetch count equals the times QEMU's execution log of the same run
// enters an address of that function. A snapshot saved after the run and loaded
// without a target gives the window the same counts again. With KELVO_SHOT_DIR
// set, the window (with instruction rows) and its filter and export dialogs are
// saved as pictures. The disassembly window's
// execution counters: every visible instruction row of a loop counts what QEMU
// ran at its address, and its reset clears the code profile. A pattern typed
// into the filter bar shows the source lines and instructions the line table and
// the disassembly give for it, also inside functions never opened.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeView>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "action_ids.h"
#include "action_invocation.h"
#include "code_profile_analysis.h"
#include "code_profile_export.h"
#include "code_profile_export_dialog.h"
#include "code_profile_export_model.h"
#include "code_profile_filter_dialog.h"
#include "code_profile_window.h"
#include "command_console.h"
#include "disassembly_window.h"
#include "message_box.h"
#include "gdb_client.h"
#include "hostif.h"
#include "gui_actions.h"
#include "modal_dialog_driver.h"
#include "qemu_exec_log.h"
#include "side_bar.h"
#include "sysvar.h"
#include "table_roles.h"
#include "snap_memitems.h"
#include "snapshot_callbacks.h"
#include "snapshot.h"
#include "status_bar_view.h"
#include "trace_sim_fixture.h"
#include "tree_view.h"
#include "screenshot_session.h"

namespace {

// The trace session's fixture under a suite name of this file's own, with the
// probe library where kelvo finds it (its version enables the statistics reads).
class ProfileWindowOnSim : public TraceWindowOnSim {
protected:
    ProfileWindowOnSim() { setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1); }
    // Once the connection started the trace: the code profile window, shown from
    // the View menu and initialised (the program was opened below the main window).
    CCodeProfileWindow* ShownProfileWindow() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000));
        ShowFromViewMenu("actionWindowShowCodeProfile");
        CCodeProfileWindow* profile = CCodeProfileWindow::Existing();
        if (!profile) return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return profile->isVisible(); }, 5000));
        profile->Init();
        return profile;
    }
    // The Fetch Count column of the window's function rows that show a count, by
    // start, for the functions nm gives a size (a label inside a function, such
    // as demofirm's __TOLVAN_init_done, is left out: QEMU's count is the function's).
    std::map<uint64_t, uint64_t> ShownFetchCounts(CCodeProfileDataModel* m) const {
        std::map<uint64_t, uint64_t> counts;
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, 0);
            if (m->Node(i).kind != CP_NODE_FUNC || !funcs_.count(uint32_t(m->Node(i).start))) continue;
            const uint64_t n =
                m->index(r, CCodeProfileDataModel::kColFetchCount).data().toString().remove(QLatin1Char(',')).toULongLong();
            if (n) counts[m->Node(i).start] = n;
        }
        return counts;
    }
    // Per function (by start): the instructions QEMU ran inside it.
    std::map<uint64_t, uint64_t> PerFunction(const std::vector<uint32_t>& qemu) const {
        std::map<uint64_t, uint64_t> counts;
        for (uint32_t a : qemu)
            if (const uint32_t f = Holding(a)) ++counts[f];
        return counts;
    }
};

std::string Text(const std::map<uint64_t, uint64_t>& counts) {
    std::ostringstream out;
    for (const auto& [start, n] : counts) out << std::hex << start << ":" << std::dec << n << " ";
    return out.str();
}


TEST_F(ProfileWindowOnSim, CountsAreTheSimulatorsAndEqualQemusLog) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    // Reachable from the View menu.
    CCodeProfileWindow* profile = ShownProfileWindow();
    if (HasFailure()) return;
    ASSERT_NE(profile, nullptr);
    ASSERT_FALSE(profile->Model()->CodeRanges().isEmpty());

    const std::vector<uint32_t> qemu = RunToBreakpoint(Func("_CalcPrimes"));
    ASSERT_GT(qemu.size(), 10u);
    // The polls after the halt bring the counters in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CPA_GetTotalFetchCount() >= qemu.size(); }, 20000))
        << CPA_GetTotalFetchCount() << " of " << qemu.size() << "; streaming capability " << int(dev_->HWCapability(2))
        << ", reads " << rec_.Count(HT_READ_INST_STATS) << ", " << dev_->ErrorMsg(DEVICE_ERR_MSG_STREAMING)
        << " cap " << GdbCap("StraceInstStats") << " server " << GdbCap("HolvexGdbServer") << " version "
        << HOSTIF_CALL(HOLVEX_GetDLLVersion);
    // Per function: the instructions QEMU ran inside it.
    std::map<uint32_t, uint64_t> expected;
    for (uint32_t a : qemu)
        if (const uint32_t f = Holding(a)) ++expected[f];
    ASSERT_GT(expected.size(), 3u);
    for (const auto& [start, count] : expected) {
        uint64_t size = 0;
        for (const auto& [a, syms] : funcs_)
            if (a == start) size = syms.front().second;
        EXPECT_EQ(CPA_SumFetchCounts(start, start + size), count) << std::hex << start;
    }

    const char* shots = std::getenv("KELVO_SHOT_DIR");
    if (!shots) return;
    // One function opened down to its instructions.
    CCodeProfileDataModel* model = profile->Model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex f = model->index(r, 0);
        if (model->GetKeyText(model->Node(f)) != QLatin1String("_CalcPrimes")) continue;
        profile->GetView()->expand(model->ToViewIndex(f));
        for (int l = 0; l < std::min(2, model->rowCount(f)); ++l)
            profile->GetView()->expand(model->ToViewIndex(model->index(l, 0, f)));
        if (model->rowCount(f) > 0 && model->rowCount(model->index(0, 0, f)) > 1)
            profile->GetView()->setCurrentIndex(model->ToViewIndex(model->index(1, 0, model->index(0, 0, f))));
    }
    const QString dir = QString::fromLocal8Bit(shots);
    if (auto* dock = qobject_cast<QDockWidget*>(profile->parentWidget())) dock->setFloating(true);
    profile->parentWidget()->resize(820, 520);
    profile->parentWidget()->resize(980, 520);
    profile->GetView()->setColumnWidth(0, 330);
    profile->Model()->RecomputeAndNotify();
    kelvo::test::WaitForWindowsDrawn();
    profile->parentWidget()->grab().save(dir + QStringLiteral("/code_profile_instructions.png"));
    QAction* group = profile->findChild<QAction*>(QStringLiteral("actionCPGroupBySrcFile"));
    if (group && !group->isChecked()) group->trigger();
    profile->Model()->RecomputeAndNotify();
    kelvo::test::WaitForWindowsDrawn();
    profile->parentWidget()->grab().save(dir + QStringLiteral("/code_profile_window.png"));
    ASSERT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Profile.Exclude(\"_CalcPrimes\")")), 1);
    ASSERT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Coverage.Exclude(\"SysTick_Handler\")")), 1);
    const auto grab = [&](QWidget* d, const char* name) {
        kelvo::test::WaitForWindowsDrawn();
        d->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
    };
    DriveModalDialog<CCodeProfileFilterDialog>(GetAction(ID_PROFILE_EXCLUDE), [&](CCodeProfileFilterDialog* d) {
        d->editBoxFilter->setText(QStringLiteral("*Prime*"));
        grab(d, "code_profile_filter_exclude.png");
        d->reject();
    });
    DriveModalDialog<CCodeProfileFilterDialog>([&] { profile->OnActionShowFiltersTriggered(); },
                                               [&](CCodeProfileFilterDialog* d) {
        d->treeViewLoadFilters->expandAll();
        grab(d, "code_profile_filter_show.png");
        d->reject();
    });
    DriveModalDialog<CCodeProfileExportDialog>([&] { profile->OnActionExportTriggered(); },
                                               [&](CCodeProfileExportDialog* d) {
        d->radioButtonFormatCSV->setChecked(true);
        d->radioButtonSelectedFuncs->setChecked(true);
        CCodeProfileExportDataModel* m = d->Model();
        if (m->rowCount() > 0) {
            d->treeView->expand(m->index(0, 0));
            if (m->rowCount(m->index(0, 0)) > 0) m->setData(m->index(0, 0, m->index(0, 0)), Qt::Checked, Qt::CheckStateRole);
        }
        d->ValidateInput();
        grab(d, "code_profile_export.png");
        d->reject();
    });
}

// The side bar's counts of the application's disassembly window, halted after
// main's first _CalcPrimes (a loop over a thousand numbers): each instruction
// row's fetch count is the number of times QEMU's log of the same run holds its
// address. The counter actions are offered while the trace source has trace.
TEST_F(ProfileWindowOnSim, DisassemblyExecutionCountersEqualQemusLog) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    CCodeProfileWindow* profile = ShownProfileWindow();
    if (HasFailure()) return;
    ASSERT_NE(profile, nullptr);
    ShowFromViewMenu("actionWindowShowDisassembly");
    auto* dasm = qobject_cast<CDisassemblyWindow*>(window_->DisassemblyWindow());
    ASSERT_NE(dasm, nullptr);
    if (auto* dock = qobject_cast<QDockWidget*>(dasm->parentWidget())) {
        dock->setFloating(true);
        dock->resize(900, 1400);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return dasm->isVisible(); }, 5000));
    dasm->UpdateActions();
    QAction* show = dasm->findChild<QAction*>(QStringLiteral("actionAsmShowCodeProfile"));
    QAction* reset = dasm->findChild<QAction*>(QStringLiteral("actionAsmResetCodeProfile"));
    ASSERT_TRUE(show && reset);
    EXPECT_TRUE(show->isEnabled() && show->isVisible() && reset->isEnabled() && reset->isVisible());
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_EXEC_COUNTERS_ASM), 0, false);
    show->setChecked(false);
    show->trigger();
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_SHOW_EXEC_COUNTERS_ASM), 1u);
    CSideBar* bar = dasm->SideBar();
    EXPECT_TRUE(bar->ShowProfile());

    // main's first call returns to main + 0xE.
    const uint32_t after = Func("main") + 0xE;
    const std::vector<uint32_t> qemu = RunToBreakpoint(after);
    ASSERT_GT(qemu.size(), 1000u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CPA_GetTotalFetchCount() >= qemu.size(); }, 20000))
        << CPA_GetTotalFetchCount() << " of " << qemu.size();
    std::map<uint32_t, uint64_t> ran;
    for (uint32_t a : qemu) ++ran[a];
    const uint32_t calc = Func("_CalcPrimes");
    dasm->ShowAddr(calc);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const CDisassemblyLineTable& t = CDisassemblyWindow::Table();
        return t.RowCount() >= t.top + dasm->GetVisibleRowCount();
    }, 10000));
    dasm->UpdateSidebarIcons();
    const int h = bar->RowHeight();
    ASSERT_GT(h, 0);
    // The fetched count of a row from its tool tip ("1,234" and the like).
    auto fetched = [&](int row) -> int64_t {
        QString title;
        QStringList labels, values;
        if (!bar->ProfileToolTip(QPoint(2, row * h + h / 2), &title, &labels, &values) || values.isEmpty()) return -1;
        QString digits = values.front();
        digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        return digits.toLongLong();
    };
    int rows = 0;
    uint64_t most = 0;
    for (auto it = bar->RowRanges().constBegin(); it != bar->RowRanges().constEnd(); ++it) {
        const uint32_t a = uint32_t(it->address);
        if (Holding(a) != calc) continue;
        ++rows;
        const uint64_t expected = ran.count(a) ? ran.at(a) : 0;
        most = std::max(most, expected);
        EXPECT_EQ(fetched(it.key()), int64_t(expected)) << std::hex << "0x" << a;
        EXPECT_LE(CSideBar::ExecutedCount(a), expected) << std::hex << "0x" << a;
    }
    EXPECT_GT(rows, 20) << "the loop's rows are on the screen";
    EXPECT_GT(most, 500u) << "the loop's body ran many times";
    if (const char* shots = std::getenv("KELVO_SHOT_DIR")) {
        SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_ENCODINGS_ASM), 1, false);
        dasm->SetPreference(PREF_SHOW_ENCODINGS_ASM, 1);
        if (auto* dock = qobject_cast<QDockWidget*>(dasm->parentWidget())) dock->resize(900, 560);
        kelvo::test::WaitForWindowsDrawn();
        dasm->UpdateSidebarIcons();
        bar->repaint();
        dasm->parentWidget()->grab().save(QString::fromLocal8Bit(shots) +
                                          QStringLiteral("/disassembly_exec_counters.png"));
    }

    // Reset asks first; Yes clears the code profile.
    CMessageBox::ResetTimeouts();
    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = true;
        box->ButtonBox()->button(QDialogButtonBox::Yes)->click();
    });
    reset->trigger();
    EXPECT_TRUE(asked);
    EXPECT_EQ(CPA_GetTotalFetchCount(), 0u);
    EXPECT_EQ(CPA_SumFetchCounts(calc, calc + 0x40), 0u);

    // Without trace from the selected source the counter actions are gone.
    dev_->OnStartSimpleInstTraceFailed();
    dasm->UpdateActions();
    EXPECT_FALSE(show->isEnabled() || show->isVisible() || reset->isEnabled() || reset->isVisible());
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_EXEC_COUNTERS_ASM), 0, false);
}

// The run's snapshot (its trace sections: the store and the counters) loaded
// after the session ended and the counters were reset: the window shows again
// the Fetch Count of every function it showed live, and those equal QEMU's log.
TEST_F(ProfileWindowOnSim, ASnapshotRebuildsTheProfileWithoutATarget) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000));
    // Opened as the user opens it: the program image it keeps bounds the saved counters.
    ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kelvo::test::kElf)), 0);
    SNAP_InstallAppApi();  // as the application's start-up does
    CCodeProfileWindow* profile = ShownProfileWindow();
    if (HasFailure()) return;
    ASSERT_NE(profile, nullptr);
    const std::vector<uint32_t> qemu = RunToBreakpoint(Func("_CalcPrimes"));
    ASSERT_GT(qemu.size(), 10u);
    const std::map<uint64_t, uint64_t> expected = PerFunction(qemu);
    CCodeProfileDataModel* m = profile->Model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownFetchCounts(m) == expected; }, 20000))
        << "shown " << Text(ShownFetchCounts(m)) << "\nQEMU " << Text(expected);
    const std::map<uint64_t, uint64_t> live = ShownFetchCounts(m);

    const QString path = QString::fromStdString((dir_ / "profile.hsnap").string());
    const unsigned flags = SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_REGS | SNAP_SAVE_NO_POWER | SNAP_SAVE_NO_DATA |
                           SNAP_SAVE_NO_TERMINAL | SNAP_SAVE_NO_CONSOLE;
    CCommandConsole* console = CCommandConsole::Instance();
    ASSERT_EQ(console->ExecuteCommand(QStringLiteral("Debug.SaveSnapshot(\"%1\", %2)").arg(path).arg(flags)), 1);
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dev_->connected.load(); }, 10000));
    ASSERT_EQ(console->ExecuteCommand(QStringLiteral("Profile.Reset()")), 1);
    ASSERT_EQ(CPA_GetTotalFetchCount(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownFetchCounts(m).empty(); }, 10000)) << "the reset shows no counts";

    ASSERT_EQ(console->ExecuteCommand(QStringLiteral("Debug.LoadSnapshot(\"%1\")").arg(path)), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownFetchCounts(m) == live; }, 20000))
        << "after the load " << Text(ShownFetchCounts(m)) << "\nlive " << Text(live) << "\nanalysis total "
        << CPA_GetTotalFetchCount() << ", program image items " << SNAP_MemItems.count;
    EXPECT_EQ(CPA_GetTotalFetchCount(), qemu.size());
}

// Every function row of the window with its Fetch Count, by start (labels
// included), and the [Unaccounted] row's count under key ~0.
std::map<uint64_t, uint64_t> AllRowCounts(CCodeProfileDataModel* m) {
    std::map<uint64_t, uint64_t> counts;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex i = m->index(r, 0);
        const uint32_t kind = m->Node(i).kind;
        if (kind != CP_NODE_FUNC && kind != CP_NODE_UNACCOUNTED) continue;
        counts[kind == CP_NODE_FUNC ? m->Node(i).start : ~0ull] =
            m->index(r, CCodeProfileDataModel::kColFetchCount).data().toString().remove(QLatin1Char(',')).toULongLong();
    }
    return counts;
}

// A number with a comma between groups of three digits.
std::string Grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A snapshot loaded over the session that saved it (the live counters still
// held) shows the counts it saved: every row's, every executed address's and
// the total equal the live session's, also when it is loaded a second time.
TEST_F(ProfileWindowOnSim, ASnapshotLoadedOverTheLiveCountsShowsTheSavedOnes) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000));
    ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kelvo::test::kElf)), 0);
    SNAP_InstallAppApi();  // as the application's start-up does
    CCodeProfileWindow* profile = ShownProfileWindow();
    if (HasFailure()) return;
    ASSERT_NE(profile, nullptr);
    const std::vector<uint32_t> qemu = RunToBreakpoint(Func("_CalcPrimes"));
    ASSERT_GT(qemu.size(), 10u);
    CCodeProfileDataModel* m = profile->Model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownFetchCounts(m) == PerFunction(qemu); }, 20000))
        << "shown " << Text(ShownFetchCounts(m));
    const std::map<uint64_t, uint64_t> liveRows = AllRowCounts(m);
    std::map<uint32_t, uint64_t> liveAddrs;
    for (uint32_t a : qemu) liveAddrs[a] = CPA_GetFetchCount(a);
    ASSERT_EQ(CPA_GetTotalFetchCount(), qemu.size());

    const unsigned flags = SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_REGS | SNAP_SAVE_NO_POWER | SNAP_SAVE_NO_DATA |
                           SNAP_SAVE_NO_TERMINAL | SNAP_SAVE_NO_CONSOLE;
    CCommandConsole* console = CCommandConsole::Instance();
    const QString first = QString::fromStdString((dir_ / "first.hsnap").string());
    ASSERT_EQ(console->ExecuteCommand(QStringLiteral("Debug.SaveSnapshot(\"%1\", %2)").arg(first).arg(flags)), 1);
    ASSERT_EQ(console->ExecuteCommand(QStringLiteral("Debug.Stop()")), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dev_->connected.load(); }, 10000));
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(QTest::qWaitFor([&] { return AllRowCounts(m) == liveRows; }, 20000))
            << "rows " << Text(AllRowCounts(m)) << "\nlive " << Text(liveRows);
        EXPECT_EQ(CPA_GetTotalFetchCount(), qemu.size());
        for (const auto& [a, n] : liveAddrs) EXPECT_EQ(CPA_GetFetchCount(a), n) << std::hex << a;
    };
    ASSERT_EQ(console->ExecuteCommand(QStringLiteral("Debug.LoadSnapshot(\"%1\")").arg(first)), 1);
    check("the first load");
    // Loaded once more over the loaded one (saving needs a target again).
    ASSERT_EQ(console->ExecuteCommand(QStringLiteral("Debug.LoadSnapshot(\"%1\")").arg(first)), 1);
    check("the second load");
}

// Sorted by a count column with a click on its header, in a window that shows a
// few of the rows: each run to the next _CalcPrimes changes the counts of rows
// out of view, and after its polls every function row shows QEMU's count of
// that run, the rows stand in the order of those counts, and the export written
// then holds QEMU's count of every instruction.
TEST_F(ProfileWindowOnSim, RowsSortedByACountAndTheExportFollowEachRun) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    CCodeProfileWindow* profile = ShownProfileWindow();
    if (HasFailure()) return;
    ASSERT_NE(profile, nullptr);
    if (auto* dock = qobject_cast<QDockWidget*>(profile->parentWidget())) dock->setFloating(true);
    profile->parentWidget()->resize(1100, 200);
    CTreeView* view = profile->GetView();
    CCodeProfileDataModel* m = profile->Model();
    const uint32_t stop = Func("_CalcPrimes");
    std::vector<uint32_t> qemu = RunToBreakpoint(stop);
    ASSERT_GT(qemu.size(), 10u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownFetchCounts(m) == PerFunction(qemu); }, 20000));

    struct Case {
        int column;
        int clicks;  // on the header: the second turns the order round
    };
    const Case kCases[] = {{CCodeProfileDataModel::kColFetchCount, 1},
                           {CCodeProfileDataModel::kColFetchCount, 1},
                           {CCodeProfileDataModel::kColRunCount, 2},
                           {CCodeProfileDataModel::kColLoad, 1}};
    int hit = 1, changedOutOfView = 0;
    for (const Case& c : kCases) {
        ++hit;
        SCOPED_TRACE("column " + std::to_string(c.column) + ", halt " + std::to_string(hit) + " at _CalcPrimes");
        QHeaderView* header = view->header();
        for (int k = 0; k < c.clicks; ++k) {
            const int x = header->sectionViewportPosition(c.column) + header->sectionSize(c.column) / 2;
            ASSERT_GT(x, 0);
            ASSERT_LT(x, header->viewport()->width());
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        }
        ASSERT_EQ(header->sortIndicatorSection(), c.column);
        const bool ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
        view->scrollToTop();
        const size_t halts = rec_.halts.size();
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000));
        ASSERT_EQ(dev_->PC(), stop);
        const std::vector<uint32_t> before = qemu;
        qemu = kelvo::test::QemuExecLog(KELVO_PEER_QEMU_ARM, kelvo::test::kElf, dir_ / "qemu", stop, hit);
        const std::map<uint64_t, uint64_t> fetches = PerFunction(qemu);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ShownFetchCounts(m) == fetches; }, 20000))
            << "shown " << Text(ShownFetchCounts(m)) << "\nQEMU " << Text(fetches);
        std::map<uint32_t, uint64_t> atAddress;
        for (uint32_t a : qemu) ++atAddress[a];
        // The poll's refresh shows the counts and sorts: the function rows in the order of the column's counts.
        (void)QTest::qWaitFor([&] {
            const QAbstractItemModel* v = view->model();
            bool first = true;
            uint64_t previous = 0;
            for (int r = 0; r < v->rowCount(); ++r) {
                const CP_NODE& n = m->Node(m->ToSourceIndex(v->index(r, 0)));
                if (n.kind != CP_NODE_FUNC || !funcs_.count(uint32_t(n.start))) continue;
                const uint64_t fetched = fetches.count(n.start) ? fetches.at(n.start) : 0;
                const uint64_t run = atAddress.count(uint32_t(n.start)) ? atAddress.at(uint32_t(n.start)) : 0;
                const auto number = [&](int column) {
                    return v->index(r, column).data().toString().remove(QLatin1Char(',')).toULongLong();
                };
                if (number(CCodeProfileDataModel::kColFetchCount) != fetched || number(CCodeProfileDataModel::kColRunCount) != run)
                    return false;
                const uint64_t key = c.column == CCodeProfileDataModel::kColRunCount ? run : fetched;
                if (!first && !(ascending ? previous <= key : previous >= key)) return false;
                first = false;
                previous = key;
            }
            return true;
        }, 20000);
        // The rows whose counts the run changed that are out of view now.
        const std::map<uint64_t, uint64_t> previous = PerFunction(before);
        for (int r = 0; r < m->rowCount(); ++r) {
            const CP_NODE& n = m->Node(m->index(r, 0));
            if (n.kind != CP_NODE_FUNC || !fetches.count(n.start)) continue;
            if (previous.count(n.start) && previous.at(n.start) == fetches.at(n.start)) continue;
            const QRect rect = view->visualRect(m->ToViewIndex(m->index(r, 0)));
            if (!view->viewport()->rect().intersects(rect)) ++changedOutOfView;
        }

        const QAbstractItemModel* shown = view->model();
        int checked = 0;
        uint64_t last = 0;
        for (int r = 0; r < shown->rowCount(); ++r) {
            const CP_NODE& n = m->Node(m->ToSourceIndex(shown->index(r, 0)));
            if (n.kind != CP_NODE_FUNC || !funcs_.count(uint32_t(n.start))) continue;
            const std::string name = shown->index(r, 0).data().toString().toStdString();
            const uint64_t fetched = fetches.count(n.start) ? fetches.at(n.start) : 0;
            const uint64_t run = atAddress.count(uint32_t(n.start)) ? atAddress.at(uint32_t(n.start)) : 0;
            const auto number = [&](int column) {
                return shown->index(r, column).data().toString().remove(QLatin1Char(',')).toULongLong();
            };
            EXPECT_EQ(number(CCodeProfileDataModel::kColFetchCount), fetched) << name;
            EXPECT_EQ(number(CCodeProfileDataModel::kColRunCount), run) << name;
            // The Load of a row is its share of every fetch, so it follows the fetch count.
            const uint64_t key = c.column == CCodeProfileDataModel::kColRunCount ? run : fetched;
            if (checked++ > 0)
                EXPECT_TRUE(ascending ? last <= key : last >= key) << name << ": " << last << " then " << key;
            last = key;
        }
        EXPECT_GE(checked, 10);

        // The export after the polls: every instruction's QEMU count.
        const QString path = QString::fromStdString((dir_ / ("insts" + std::to_string(hit) + ".csv")).string());
        ASSERT_EQ(CCommandConsole::Instance()->ExecuteCommand(
                      QStringLiteral("Export.CodeProfile(\"%1\", %2, \"\")").arg(path).arg(CP_EXPORT_CSV | CP_EXPORT_CSV_INSTS)),
                  1);
        const auto rows = kelvo::test::CsvRowsByPython(path.toStdString());
        ASSERT_GT(rows.size(), 20u);
        for (size_t i = 1; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), 9u) << i;
            const uint32_t a = uint32_t(std::stoul(rows[i][3], nullptr, 16));
            EXPECT_EQ(std::stoull(rows[i][5]), atAddress.count(a) ? atAddress.at(a) : 0) << rows[i][3];
        }
    }
    EXPECT_GT(changedOutOfView, 0) << "the runs changed rows out of view";
}

// The function rows add up to the instructions QEMU ran: a label of the
// symbol table (size 0) inside a sized function, such as demofirm's
// __startup_complete and exit inside _start, is no row of its own. The status
// line's count follows the table also once the focus left the window for
// a place no window takes it (the menu bar, a tool bar).
TEST_F(ProfileWindowOnSim, FunctionRowsAddUpToQemusCountAndTheStatusLineFollows) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    CCodeProfileWindow* profile = ShownProfileWindow();
    if (HasFailure()) return;
    ASSERT_NE(profile, nullptr);
    // The user clicks into the table, then elsewhere.
    QTest::mouseClick(profile->GetView()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return profile->HasFocus(); }, 5000));
    // The window's status as the status bar shows it.
    QLabel* status = static_cast<CStatusBarView*>(window_->statusBar())->WindowStatusLabel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().startsWith(QLatin1String("Code Profile Instruction Count")); },
                                5000))
        << status->text().toStdString();
    QApplication::focusWidget()->clearFocus();
    ASSERT_FALSE(profile->HasFocus());

    const std::vector<uint32_t> qemu = RunToBreakpoint(Func("_CalcPrimes"));
    ASSERT_GT(qemu.size(), 10u);
    CCodeProfileDataModel* m = profile->Model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownFetchCounts(m) == PerFunction(qemu); }, 20000))
        << "shown " << Text(ShownFetchCounts(m));
    // Labels: the code symbols nm lists without a size.
    std::set<uint64_t> labels;
    std::istringstream in(kelvo::test::RunTool({KELVO_PEER_ARM_NM, kelvo::test::kElf}).out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string addr, kind, name;
        if (f >> addr >> kind >> name && (kind == "T" || kind == "t")) {
            const uint32_t a = uint32_t(std::stoul(addr, nullptr, 16)) & ~1u;
            if (!funcs_.count(a) && Holding(a)) labels.insert(a);
        }
    }
    ASSERT_FALSE(labels.empty()) << "demofirm has labels inside _start";
    uint64_t sum = 0;
    for (const auto& [start, n] : AllRowCounts(m)) {
        if (start == ~0ull) continue;
        sum += n;
        EXPECT_FALSE(labels.count(start)) << "a row for the label at " << std::hex << start;
    }
    EXPECT_EQ(sum, qemu.size()) << Text(AllRowCounts(m));
    EXPECT_EQ(CPA_GetTotalFetchCount(), qemu.size());
    const std::string shown = "Code Profile Instruction Count: " + Grouped(qemu.size()) + " in ";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return status->text().toStdString().rfind(shown, 0) == 0; }, 10000))
        << status->text().toStdString() << "\nexpected " << shown;
    const char* shots = std::getenv("KELVO_SHOT_DIR");
    if (!shots) return;
    kelvo::test::WaitForWindowsDrawn();
    window_->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/code_profile_demofirm.png"));
}

// The rows a filter typed into the Function cell must leave, as paths of
// hexadecimal function starts, line numbers and instruction addresses
// ("8000194", "8000194/57", "8000194/57/80001a6"), from the program's line
// table (readelf), its disassembly (objdump), addr2line and nm, never from the
// window. A line row that matches shows its instructions with it, so paths stop
// at the line; an instruction row that matches is shown under its line and
// function, and its line's other instructions are not.
struct FilterCase {
    const char* name;
    const char* word;   // typed as *word*
    bool instructions;  // the word is in instruction texts (objdump), else in source lines
};
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class ProfileFilterOnSim : public ProfileWindowOnSim, public ::testing::WithParamInterface<FilterCase> {
protected:
    std::vector<std::string> LineTable() const {
        std::istringstream in(kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "--debug-dump=decodedline", kelvo::test::kElf}).out);
        std::vector<std::string> rows;
        for (std::string row; std::getline(in, row);) rows.push_back(row);
        return rows;
    }
    // {line, address} of every row of the line table for demofirm.c.
    std::vector<std::pair<uint32_t, uint32_t>> LineAddresses() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const std::string& row : LineTable()) {
            std::istringstream f(row);
            std::string file, line, addr;
            if (f >> file >> line >> addr && file == "demofirm.c" && line.find_first_not_of("0123456789") == std::string::npos)
                out.push_back({uint32_t(std::stoul(line)), uint32_t(std::stoul(addr, nullptr, 16))});
        }
        return out;
    }
    static std::string Hex(uint64_t v) {
        std::ostringstream out;
        out << std::hex << v;
        return out.str();
    }
    std::set<std::string> Expected(const FilterCase& c) const {
        std::set<std::string> paths;
        if (!c.instructions) {
            std::vector<std::string> source{""};
            std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/demo/Src/demofirm.c");
            for (std::string l; std::getline(in, l);) source.push_back(l);
            for (const auto& [line, addr] : LineAddresses())
                if (line < source.size() && source[line].find(c.word) != std::string::npos)
                    if (const uint32_t f = Holding(addr)) paths.insert({Hex(f), Hex(f) + "/" + std::to_string(line)});
            return paths;
        }
        std::istringstream dis(kelvo::test::RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", kelvo::test::kElf}).out);
        for (std::string row; std::getline(dis, row);) {
            const size_t colon = row.find(":\t");
            if (colon == std::string::npos || row.find(c.word, colon) == std::string::npos) continue;
            const uint32_t addr = uint32_t(std::stoul(row.substr(0, colon), nullptr, 16));
            const uint32_t f = Holding(addr);
            if (!f) continue;
            const std::string where = kelvo::test::RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", kelvo::test::kElf, Hex(addr)}).out;
            const std::string line = std::to_string(std::stoul(where.substr(where.rfind(':') + 1)));
            paths.insert({Hex(f), Hex(f) + "/" + line, Hex(f) + "/" + line + "/" + Hex(addr)});
        }
        return paths;
    }
};

// A pattern typed into the Function cell of the filter bar, with every function
// row closed, after a run that counted _CalcPrimes: the rows shown are those
// the peers give for it, each under its function, and nothing else (the other
// lines and instructions, the other functions). A function builds its lines
// only when opened, so the filter reaches rows the tree has not built yet.
TEST_P(ProfileFilterOnSim, ATypedPatternShowsTheMatchingRowsOfClosedFunctions) {
    const FilterCase& c = GetParam();
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_READELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJDUMP));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_ADDR2LINE));
    const std::set<std::string> expected = Expected(c);
    ASSERT_FALSE(expected.empty());
    // Halted in main at its test of the count, after the first pass of the sieve.
    uint32_t test = 0;
    for (const auto& [line, addr] : LineAddresses())
        if (line == 57 && !test) test = addr;
    ASSERT_NE(test, 0u);

    CCodeProfileWindow* profile = ShownProfileWindow();
    if (HasFailure()) return;
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(Run(Job(HT_SET_BP, test, BP_STATE_SET, BP_TYPE_ANY)), 0);
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->halted.load() && dev_->PC() == test; }, 20000));
    CCodeProfileDataModel* m = profile->Model();
    const uint64_t calc = Func("_CalcPrimes");
    const auto fetched = [&](uint64_t start) {
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->Node(m->index(r, 0)).kind == CP_NODE_FUNC && m->Node(m->index(r, 0)).start == start)
                return m->index(r, CCodeProfileDataModel::kColFetchCount).data().toString().remove(QLatin1Char(',')).toULongLong();
        return 0ull;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched(calc) > 0; }, 20000)) << "the run's counts shown";

    window_->resize(1280, 800);
    CTreeView* view = profile->GetView();
    QAbstractItemModel* shown = view->model();
    for (int r = 0; r < shown->rowCount(); ++r) ASSERT_FALSE(view->isExpanded(shown->index(r, 0))) << "row " << r;

    QAction* toggle = nullptr;
    for (QAction* a : profile->actions())
        if (a->objectName() == QLatin1String("actionToggleFilterBar")) toggle = a;
    ASSERT_NE(toggle, nullptr);
    if (!toggle->isChecked()) toggle->trigger();
    QTableWidget* bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bar = profile->findChild<QTableWidget*>(QStringLiteral("filterBarWidget"));
            return bar && bar->isVisible() && bar->item(0, 0);
        },
        5000));
    // The bar's cell under the middle of the Function column's header section.
    QHeaderView* header = view->header();
    const int logical = CCodeProfileDataModel::kColFunction;
    const QPoint middle(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
    const int cell = bar->columnAt(bar->viewport()->mapFromGlobal(header->viewport()->mapToGlobal(middle)).x());
    ASSERT_GE(cell, 0);
    QWidget* top = profile->window();
    const QPoint click = bar->viewport()->mapTo(top, bar->visualItemRect(bar->item(0, cell)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return top->childAt(click) == bar->viewport(); }, 5000));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, click);
    QPointer<QLineEdit> editor;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr; }, 5000));
    QTest::keyClick(top->windowHandle(), Qt::Key_Backspace);
    const std::string typed = std::string("*") + c.word + "*";
    for (const char ch : typed) QTest::keyClick(top->windowHandle(), ch);
    QTest::keyClick(top->windowHandle(), Qt::Key_Return);

    // The rows the view shows as paths; rows the filter never hides (the buckets) apart.
    const auto rowsShown = [&] {
        std::set<std::string> paths;
        std::function<void(const QModelIndex&, const std::string&)> walk = [&](const QModelIndex& parent, const std::string& at) {
            for (int r = 0; r < shown->rowCount(parent); ++r) {
                const QModelIndex i = shown->index(r, 0, parent);
                if (i.data(ROLE_FIXED_ROW).toBool()) continue;
                const CP_NODE& n = m->Node(m->ToSourceIndex(i));
                std::string path;
                if (n.kind == CP_NODE_FUNC && at.empty())
                    path = Hex(n.start);
                else if (n.kind == CP_NODE_LINE)
                    path = at + "/" + std::to_string(n.srcLoc.line);
                else if (n.kind == CP_NODE_INST && c.instructions)
                    path = at + "/" + Hex(n.start);
                else if (n.kind == CP_NODE_INST)
                    continue;
                else
                    path = at + "/(" + i.data().toString().toStdString() + ")";
                paths.insert(path);
                walk(i, path);
            }
        };
        walk(QModelIndex(), "");
        return paths;
    };
    const auto text = [](const std::set<std::string>& paths) {
        std::string out;
        for (const std::string& p : paths) out += p + " ";
        return out;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowsShown() == expected; }, 10000))
        << "shown " << text(rowsShown()) << "\npeers " << text(expected);
    EXPECT_EQ(bar->item(0, cell)->text().toStdString(), typed);

    const char* shots = std::getenv("KELVO_SHOT_DIR");
    if (!shots) return;
    if (auto* dock = qobject_cast<QDockWidget*>(profile->parentWidget())) dock->setFloating(true);
    profile->parentWidget()->resize(1000, 420);
    view->expandAll();
    view->setColumnWidth(0, 380);
    kelvo::test::WaitForWindowsDrawn();
    profile->parentWidget()->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/code_profile_filtered_") +
                                         QLatin1String(c.name) + QStringLiteral(".png"));
}

const FilterCase kFilterCases[] = {
    {"SourceLines", "NumPrimes", false},    // its count in _CalcPrimes, its test in main
    {"Instructions", "#168", true},         // main's compare with the expected count
};
INSTANTIATE_TEST_SUITE_P(FilterBar, ProfileFilterOnSim, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

}  // namespace
