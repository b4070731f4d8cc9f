// The timeline window on demofirm served by kelvo-sim, through the
// application's start-up: reachable from the View menu, it feeds the trace of a
// run to a breakpoint into the call analysis, and its calls (name, level, first
// and last instruction) equal the activations the Python reader finds in QEMU's
// execution log of the same run, with the halted PC as the newest instruction.
// The names the code pane shows are the ones nm gives.

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "code_feed.h"
#include "data_sample_store.h"
#include "power_sample_store.h"
#include "snapshot.h"
#include "snapshot_callbacks.h"
#include "inst_trace_window.h"
#include "qemu_exec_log.h"
#include "timeline_painter.h"
#include "timeline_window.h"
#include "trace_analysis.h"
#include "trace_sim_fixture.h"
#include "trace_store.h"

namespace {

class TimelineOnSim : public TraceWindowOnSim {
protected:
    // Every call of the analysis as "name@level[start,end)", by level and start. Aliases
    // at one address are named, as the Python reader does, by the first in sort order;
    // the name the pane shows must be one of nm's names there.
    std::vector<std::string> TimelineCalls(const CTimelinePainter* painter) {
        std::vector<std::string> out;
        const TRC_ANALYSIS_STATS& st = TRC_GetAnalysisStats();
        for (uint32_t rel = 0; st.lowestLevel + rel < TRC_LEVEL_COUNT; ++rel) {
            TRC_CALL_ITEM_ABS item{};
            std::vector<TRC_CALL_ITEM_ABS> level;
            for (uint64_t i = 0; TRC_GetCallItemAbs(rel, i, &item) == 0; ++i) level.push_back(item);
            std::sort(level.begin(), level.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
            for (const auto& i : level) {
                const TRC_CODE_RANGE* range = TRC_GetCodeRange(i.range);
                std::string name = painter->ItemName(i.range).toStdString();
                if (range) {
                    EXPECT_TRUE(Names(uint32_t(range->start), name)) << name << " is no nm name there";
                    const auto it = funcs_.find(uint32_t(range->start));
                    if (it != funcs_.end())
                        for (const auto& alias : it->second) name = std::min(name, alias.first);
                }
                out.push_back(name + "@" + std::to_string(i.level) + "[" + std::to_string(i.start) + "," +
                              std::to_string(i.end) + ")");
            }
        }
        return out;
    }
};

TEST_F(TimelineOnSim, CallsEqualQemusLog) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    // The trace window reads the trace into the store; the timeline feeds it on.
    for (const char* name : {"actionWindowShowInstTrace", "actionWindowShowTimeline"}) {
        QAction* show = window_->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(show, nullptr) << name;
        show->trigger();
    }
    CTimelineWindow* timeline = CTimelineWindow::Existing();
    ASSERT_NE(timeline, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->isVisible(); }, 5000));

    const uint32_t stop = Func("_CalcPrimes");
    ASSERT_EQ(Run(Job(HT_SET_BP, stop, BP_STATE_SET, BP_TYPE_ANY)), 0);
    const size_t halts = rec_.halts.size();
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000));
    ASSERT_EQ(dev_->PC(), stop);
    const std::vector<uint32_t> qemu =
        kelvo::test::QemuExecLog(KELVO_PEER_QEMU_ARM, kelvo::test::kElf, dir_ / "qemu", stop, 1);
    ASSERT_GT(qemu.size(), 10u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return uint64_t(TRC_Insts.count) == qemu.size(); }, 20000))
        << TRC_Insts.count << " of " << qemu.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return TRC_GetAnalysisStats().fed == qemu.size() + 1; }, 20000))
        << TRC_GetAnalysisStats().fed << " fed of " << qemu.size() + 1;

    // QEMU's stream, oldest first, then the halted PC the timeline puts in front.
    const auto file = dir_ / "timeline_stream.txt";
    {
        std::ofstream out(file);
        for (uint32_t a : qemu) out << std::hex << a << "\n";
        out << std::hex << stop << "\n";
    }
    const kelvo::test::ToolResult r =
        kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_SOURCE_DIR "/tests/trace/call_activations.py", "--nm",
                              KELVO_PEER_ARM_NM, "--objdump", KELVO_PEER_ARM_OBJDUMP, "--elf", kelvo::test::kElf,
                              "--trace", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> python = kelvo::test::SplitLines(r.out);
    ASSERT_FALSE(python.empty());
    EXPECT_EQ(python.front(), "instructions " + std::to_string(qemu.size() + 1));
    python.erase(python.begin());
    const std::vector<std::string> ours = TimelineCalls(timeline->CodePainter());
    EXPECT_GT(ours.size(), 3u);
    EXPECT_EQ(ours, python);

    // The pane shows calls once the view has settled on the data.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timeline->CodePainter()->CollectVisibleItems().isEmpty(); }, 5000));
    // "Timeline: N instructions (duration)", N grouped by the preferred separator.
    const QString status = CTimelineWindow::CodeStatusText();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Timeline: (\\d[^a-z]*) instructions \\((.+)\\)$")).match(status);
    ASSERT_TRUE(m.hasMatch()) << status.toStdString();
    EXPECT_EQ(m.captured(1).remove(QRegularExpression(QStringLiteral("\\D"))).toULongLong(), qemu.size() + 1);

    if (const char* shots = std::getenv("KELVO_SHOT_DIR")) {
        if (auto* dock = qobject_cast<QDockWidget*>(timeline->parentWidget())) dock->setFloating(true);
        timeline->parentWidget()->resize(1100, 620);
        QTest::qWait(500);
        timeline->parentWidget()->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline_window.png"));
    }
    ASSERT_EQ(Run(Job(HT_CLEAR_BP, stop)), 0);
}

}  // namespace

namespace {

// With KELVO_SHOT_DIR set (a screenshot run under xvfb-run): the three panes
// on one axis, data and power samples from a debug snapshot written by the
// Python reader, the code pane from demofirm's run to a breakpoint on kelvo-sim.
TEST_F(TimelineOnSim, ThreePanesScreenshot) {
    const char* shots = std::getenv("KELVO_SHOT_DIR");
    if (!shots) GTEST_SKIP() << "screenshot runs only";
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    for (const char* name : {"actionWindowShowInstTrace", "actionWindowShowTimeline"})
        window_->findChild<QAction*>(QLatin1String(name))->trigger();
    CTimelineWindow* timeline = CTimelineWindow::Existing();
    ASSERT_NE(timeline, nullptr);
    const std::string snapshot = (dir_ / "samples.hsnap").string();
    ASSERT_EQ(kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_SOURCE_DIR "/tests/windows/sampling/sample_snapshot.py",
                                    "write", snapshot})
                  .exitCode,
              0);
    SNAP_InstallAppApi();  // as the application's start-up does
    ASSERT_EQ(SNAP_Load(snapshot.c_str()), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return DataSampleCount() > 0 && PowerSampleCount() > 0; }, 5000));

    const uint32_t stop = Func("_CalcPrimes");
    ASSERT_EQ(Run(Job(HT_SET_BP, stop, BP_STATE_SET, BP_TYPE_ANY)), 0);
    const size_t halts = rec_.halts.size();
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return TRC_GetAnalysisStats().fed > 100; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timeline->CodePainter()->CollectVisibleItems().isEmpty(); }, 5000));
    if (auto* dock = qobject_cast<QDockWidget*>(timeline->parentWidget())) dock->setFloating(true);
    timeline->parentWidget()->resize(1200, 760);
    QTest::qWait(1000);
    timeline->parentWidget()->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline_three_panes.png"));
    // Fit Width from the code pane: all three panes zoom to the traced run.
    timeline->activateWindow();
    timeline->CodePainter()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->CodePainter()->hasFocus(); }, 5000));
    timeline->findChild<QAction*>(QStringLiteral("actionGraphWindowFitWidth"))->trigger();
    QTest::qWait(1000);
    timeline->parentWidget()->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline_three_panes_code.png"));
    ASSERT_EQ(Run(Job(HT_CLEAR_BP, stop)), 0);
}

}  // namespace
