// The timeline window on demofirm served by kelvo-sim, through the
// application's start-up: reachable from the View menu, it feeds the trace of a
// run to a breakpoint into the call analysis, and its calls (name, level, first
// and last instruction) equal the activations the Python reader finds in QEMU's
// execution log of the same run, with the halted PC as the newest instruction.
// The names the code pane shows are the ones nm gives. Over three halts, each
// picked call counts its instructions as the log does, and stepping through a
// function's executions visits as many calls as gdb's breakpoint counts hits.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QDockWidget>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "code_feed.h"
#include "core_layer.h"
#include "elf_program_tables.h"
#include "elfw_src_loc.h"
#include "elfw_state.h"
#include "data_sample_store.h"
#include "data_sampling_window.h"
#include "dock_window.h"
#include "floating_panel.h"
#include "globals_window.h"
#include "graph_painter.h"
#include "graph_signals.h"
#include "symbols_model.h"
#include "power_sample_store.h"
#include "snapshot.h"
#include "snapshot_callbacks.h"
#include "inst_trace_window.h"
#include "main_window.h"
#include "qemu_exec_log.h"
#include "timeline_input_handler.h"
#include "timeline_painter.h"
#include "timeline_window.h"
#include "trace_analysis.h"
#include "trace_sim_fixture.h"
#include "trace_store.h"
#include "screenshot_session.h"

namespace {

class TimelineOnSim : public TraceWindowOnSim {
protected:
    // The Python reader's activations of QEMU's stream (oldest first) followed by
    // the halted PC the timeline puts in front; the count line comes first.
    std::vector<std::string> PythonActivations(const std::vector<uint32_t>& qemu, uint32_t stop) {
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
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return kelvo::test::SplitLines(r.out);
    }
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

    std::vector<std::string> python = PythonActivations(qemu, stop);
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
        kelvo::test::WaitForWindowsDrawn();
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

    // Both average filters on: the average curve and the legend's average line.
    timeline->findChild<QComboBox*>(QStringLiteral("comboBoxAvgFilterLen"))->setCurrentIndex(1);
    timeline->findChild<QComboBox*>(QStringLiteral("comboBoxAvgFilterTime"))->setCurrentIndex(4);

    // To the third arrival at _CalcPrimes: two sieves with their memset calls, and puts.
    const uint32_t stop = Func("_CalcPrimes");
    ASSERT_EQ(Run(Job(HT_SET_BP, stop, BP_STATE_SET, BP_TYPE_ANY)), 0);
    for (int i = 0; i < 3; ++i) {
        const size_t halts = rec_.halts.size();
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return TRC_GetAnalysisStats().fed > 60000; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timeline->CodePainter()->CollectVisibleItems().isEmpty(); }, 5000));
    if (auto* dock = qobject_cast<QDockWidget*>(timeline->parentWidget())) dock->setFloating(true);
    timeline->parentWidget()->resize(1200, 760);
    kelvo::test::WaitForWindowsDrawn();
    timeline->parentWidget()->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline_three_panes.png"));
    // Fit Width from the code pane: all three panes zoom to the traced run.
    timeline->activateWindow();
    timeline->CodePainter()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->CodePainter()->hasFocus(); }, 5000));
    timeline->findChild<QAction*>(QStringLiteral("actionGraphWindowFitWidth"))->trigger();
    kelvo::test::WaitForWindowsDrawn();
    timeline->parentWidget()->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline_three_panes_code.png"));
    ASSERT_EQ(Run(Job(HT_CLEAR_BP, stop)), 0);
    timeline->findChild<QComboBox*>(QStringLiteral("comboBoxAvgFilterLen"))->setCurrentIndex(0);
    timeline->findChild<QComboBox*>(QStringLiteral("comboBoxAvgFilterTime"))->setCurrentIndex(0);
}

}  // namespace

namespace {

// One activation of the Python reader: "name@level[start,end)".
struct Activation {
    std::string name;
    uint32_t level = 0;
    int64_t start = 0, end = 0;
};

std::vector<Activation> ParseActivations(const std::vector<std::string>& lines) {
    static const std::regex row(R"(^(.+)@(\d+)\[(\d+),(\d+)\)$)");
    std::vector<Activation> out;
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_match(l, m, row))
            out.push_back({m[1].str(), uint32_t(std::stoul(m[2].str())), std::stoll(m[3].str()), std::stoll(m[4].str())});
    }
    return out;
}

// A text with the group separators between digits taken out.
QString Ungrouped(QString text) {
    return text.remove(QRegularExpression(QStringLiteral("(?<=\\d)[^\\d\\w()+](?=\\d)")));
}

// gdb on QEMU's gdbstub, from reset to the stop's arrivals-th hit: a breakpoint on each function's
// first instruction that counts and continues; "breakpoint already hit N times" per function.
std::map<uint32_t, int> GdbHitCounts(const std::vector<uint32_t>& functions, uint32_t stop, int arrivals,
                                     const std::filesystem::path& dir, std::string* transcript) {
    std::filesystem::create_directories(dir);
    const uint16_t port = kelvo::test::FreeTcpPort();
    kelvo::test::BackgroundProcess qemu({KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-S", "-gdb",
                                         "tcp:127.0.0.1:" + std::to_string(port), "-kernel", kelvo::test::kElf,
                                         "-nographic", "-semihosting-config", "enable=on,target=native"},
                                        dir);
    const auto script = dir / "hits.gdb";
    {
        std::ofstream out(script);
        // gdb retries the connection while QEMU is still opening its port.
        out << "set confirm off\nset pagination off\nset tcp connect-timeout 60\nfile " << kelvo::test::kElf
            << "\ntarget remote 127.0.0.1:" << port << "\n";
        for (uint32_t f : functions) out << "break *0x" << std::hex << f << "\ncommands\nsilent\ncontinue\nend\n";
        out << "break *0x" << std::hex << stop << "\n";
        for (int i = 0; i < arrivals; ++i) out << "continue\n";
        out << "info breakpoints\nkill\n";
    }
    const kelvo::test::ToolResult r =
        kelvo::test::RunTool({"timeout", "-k", "5", "120", KELVO_PEER_GDB, "-batch", "-nx", "-x", script.string()});
    *transcript = r.out + r.err;
    // "1       breakpoint     keep y   0x08000200 <Mid>" then "\tbreakpoint already hit 3 times".
    static const std::regex number(R"(^(\d+)\s+breakpoint\s)"), hit(R"(breakpoint already hit (\d+) time)");
    std::map<uint32_t, int> hits;
    for (uint32_t f : functions) hits[f] = 0;
    hits[stop] = 0;
    int current = 0;
    for (const std::string& l : kelvo::test::SplitLines(r.out)) {
        std::smatch m;
        if (std::regex_search(l, m, number)) current = std::stoi(m[1].str());
        else if (std::regex_search(l, m, hit) && current >= 1)
            hits[current <= int(functions.size()) ? functions[size_t(current - 1)] : stop] = std::stoi(m[1].str());
    }
    return hits;
}

// Each call of demofirm's run to _CalcPrimes, picked in the code pane: the function
// info label and the tool tip count the instructions from its entry to its return
// in QEMU's log (and the calls inside it), the announced source line is addr2line's,
// and Go To Next / Previous Execution visit as many calls of each function as gdb's
// breakpoint on it counts hits in the same run on QEMU.
TEST_F(TimelineOnSim, PickedCallsCountAsQemusLogAndGdb) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000));
    ShowFromViewMenu("actionWindowShowInstTrace");
    window_->findChild<QAction*>(QStringLiteral("actionWindowShowTimeline"))->trigger();
    CTimelineWindow* timeline = CTimelineWindow::Existing();
    ASSERT_NE(timeline, nullptr);
    // The third arrival at _CalcPrimes: two whole sieves, with memset twice and puts once.
    const uint32_t stop = Func("_CalcPrimes");
    constexpr int kArrivals = 3;
    ASSERT_EQ(Run(Job(HT_SET_BP, stop, BP_STATE_SET, BP_TYPE_ANY)), 0);
    for (int i = 0; i < kArrivals; ++i) {
        const size_t halts = rec_.halts.size();
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000));
        ASSERT_EQ(dev_->PC(), stop);
    }
    const std::vector<uint32_t> qemu =
        kelvo::test::QemuExecLog(KELVO_PEER_QEMU_ARM, kelvo::test::kElf, dir_ / "qemu", stop, kArrivals);
    ASSERT_GT(qemu.size(), 10u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TRC_GetAnalysisStats().fed == qemu.size() + 1; }, 30000))
        << TRC_GetAnalysisStats().fed << " fed of " << qemu.size() + 1;
    std::vector<Activation> python = ParseActivations(PythonActivations(qemu, stop));
    ASSERT_GT(python.size(), 3u);

    // Our calls by (level, start).
    std::map<std::pair<uint32_t, int64_t>, TimelineItem> ours;
    const TRC_ANALYSIS_STATS& st = TRC_GetAnalysisStats();
    for (uint32_t rel = 0; st.lowestLevel + rel < TRC_LEVEL_COUNT; ++rel) {
        TimelineItem item{};
        for (uint64_t i = 0; TRC_GetCallItemAbs(rel, i, &item) == 0; ++i) ours[{item.level, item.start}] = item;
    }
    EXPECT_EQ(ours.size(), python.size());
    CTimelineInputHandler* handler = timeline->CodeHandler();
    CTimelinePainter* painter = timeline->CodePainter();
    auto* info = timeline->findChild<QLabel*>(QStringLiteral("labelFunctionInfo"));
    ASSERT_NE(info, nullptr);
    QSignalSpy srcLoc(timeline, &CWindow::SrcLocSelected);
    QSignalSpy inst(timeline, &CWindow::InstSelected);
    std::map<std::string, std::vector<TimelineItem>> byName;  // calls of each function, oldest first
    static const QRegularExpression tipLine(
        QStringLiteral("^(\\d+) instructions executed(?: \\((\\d+) \\+ (\\d+) in (\\d+) calls\\))?$"));
    for (const Activation& a : python) {
        SCOPED_TRACE(a.name + "@" + std::to_string(a.level) + "[" + std::to_string(a.start) + "," + std::to_string(a.end) + ")");
        const auto it = ours.find({a.level, a.start});
        ASSERT_NE(it, ours.end());
        const TimelineItem item = it->second;
        ASSERT_EQ(item.end, a.end);
        const uint64_t n = uint64_t(a.end - a.start);
        uint64_t inner = 0, calls = 0;
        for (const Activation& c : python)
            if (c.level == a.level + 1 && c.start >= a.start && c.end <= a.end) inner += uint64_t(c.end - c.start), ++calls;

        const qsizetype announced = srcLoc.count() + inst.count();
        handler->SelectCallItem(item);
        EXPECT_EQ(Ungrouped(info->text()), QString::number(n) + QStringLiteral(" Insts"));
        const QStringList tip = ItemTooltipLines(item, false);
        ASSERT_FALSE(tip.isEmpty());
        const QRegularExpressionMatch m = tipLine.match(Ungrouped(tip.first()));
        ASSERT_TRUE(m.hasMatch()) << tip.first().toStdString();
        EXPECT_EQ(m.captured(1).toULongLong(), n);
        if (calls == 0) {
            EXPECT_FALSE(m.hasCaptured(4)) << tip.first().toStdString();
        } else {
            EXPECT_EQ(m.captured(2).toULongLong(), n - inner);
            EXPECT_EQ(m.captured(3).toULongLong(), inner);
            EXPECT_EQ(m.captured(4).toULongLong(), calls);
        }
        const TRC_CODE_RANGE* range = TRC_GetCodeRange(item.range);
        if (!range) continue;  // code outside every function: nothing announced, no executions
        ASSERT_EQ(srcLoc.count() + inst.count(), announced + 1);
        if (byName[a.name].empty()) {
            // The first call of each function: where it is announced, as addr2line finds it.
            const std::vector<std::string> where = kelvo::test::SplitLines(
                kelvo::test::RunTool({KELVO_PEER_ARM_ADDR2LINE, "-f", "-e", kelvo::test::kElf,
                                      QString::number(range->start, 16).toStdString()})
                    .out);
            ASSERT_EQ(where.size(), 2u);
            EXPECT_TRUE(Names(uint32_t(range->start), where[0])) << where[0];
            const std::string line = where[1].substr(where[1].rfind(':') + 1);
            if (line != "?" && line != "0") {
                ASSERT_FALSE(srcLoc.isEmpty());
                // "file.c:line" (a column may follow ours): addr2line's file name and line.
                const std::string file = where[1].substr(0, where[1].rfind(':'));
                const QStringList place = srcLoc.last().at(0).value<CSrcLoc>().ToNameString().split(u':');
                ASSERT_GE(place.size(), 2) << place.join(u':').toStdString();
                EXPECT_EQ(place[0].toStdString(), file.substr(file.rfind('/') + 1));
                EXPECT_EQ(place[1].toStdString(), line);
            } else {
                ASSERT_FALSE(inst.isEmpty());
                EXPECT_EQ(inst.last().at(0).toULongLong(), range->start);
            }
        }
        byName[a.name].push_back(item);
    }

    QAction* next = timeline->findChild<QAction*>(QStringLiteral("actionGraphWindowGotoNextExec"));
    QAction* previous = timeline->findChild<QAction*>(QStringLiteral("actionGraphWindowGotoPrevExec"));
    ASSERT_TRUE(next && previous);
    std::vector<uint32_t> functions;
    std::map<uint32_t, int> expected;  // function start -> breakpoint hits gdb must count
    for (auto& [name, calls] : byName) {
        SCOPED_TRACE(name);
        std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        // From the first call forwards, then from the last backwards: every call, in order.
        std::vector<int64_t> forwards{calls.front().start}, backwards{calls.back().start};
        handler->SelectCallItem(calls.front());
        for (size_t i = 0; i < calls.size() + 1; ++i) {
            next->trigger();
            if (painter->SelectedItem.start == forwards.back()) break;
            forwards.push_back(painter->SelectedItem.start);
        }
        handler->SelectCallItem(calls.back());
        for (size_t i = 0; i < calls.size() + 1; ++i) {
            previous->trigger();
            if (painter->SelectedItem.start == backwards.back()) break;
            backwards.push_back(painter->SelectedItem.start);
        }
        std::vector<int64_t> starts;
        for (const TimelineItem& c : calls) starts.push_back(c.start);
        EXPECT_EQ(forwards, starts);
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(backwards, starts);
        // The call running from reset was never entered at a breakpoint.
        const uint32_t start = uint32_t(TRC_GetCodeRange(calls.front().range)->start);
        expected[start] = int(calls.size()) - (calls.front().start == 0 ? 1 : 0);
        if (start != stop) functions.push_back(start);
    }
    ASSERT_GT(functions.size(), 3u);
    std::string transcript;
    const std::map<uint32_t, int> hits = GdbHitCounts(functions, stop, kArrivals, dir_ / "gdb", &transcript);
    EXPECT_EQ(hits, expected) << transcript;
    EXPECT_EQ(expected[stop], kArrivals) << "the stop's calls, the last one just entered";
}

}  // namespace

namespace {

// A global dragged from the Global Data window of demofirm on kelvo-sim and
// dropped on the timeline's data pane: the data sampling window samples it and
// the data pane shows its curve and legend row.
TEST_F(TimelineOnSim, AGlobalDraggedOntoTheDataPaneIsSampled) {
    ShowFromViewMenu("actionWindowShowTimeline");
    CTimelineWindow* timeline = CTimelineWindow::Existing();
    ASSERT_NE(timeline, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->isVisible(); }, 5000));
    auto* globals = dynamic_cast<CGlobalsWindow*>(window_->FindWindowByName(QStringLiteral("Global Data")));
    ASSERT_NE(globals, nullptr);
    globals->Init();
    QModelIndex row;
    for (int r = 0; r < globals->Model()->rowCount(); ++r) {
        const QModelIndex i = globals->Model()->index(r, CSymbolsDataModel::kColName);
        if (i.data().toString() == QLatin1String("NumPrimes")) row = i;
    }
    ASSERT_TRUE(row.isValid()) << "nm lists NumPrimes";
    std::unique_ptr<QDrag> drag(globals->CreateDrag(globals->ToViewIndex(row)));
    ASSERT_NE(drag, nullptr);
    CDataSamplingWindow* data = CDataSamplingWindow::Instance();
    data->Clear();
    QWidget* pane = timeline->DataPainter();
    const QPoint at = pane->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &drop);
    EXPECT_EQ(data->GetExpressionTexts(), QStringList{QStringLiteral("NumPrimes")});
    ASSERT_TRUE(QTest::qWaitFor([] { return GraphSignalCount[0] == 1; }, 5000));
    EXPECT_EQ(GraphSignals[0][0].Name, QStringLiteral("NumPrimes"));
    QLabel* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QLabel* l : timeline->Legend(TimelineMenuTarget::DataLegend)->findChildren<QLabel*>())
            if (!l->isHidden() && l->text() == QLatin1String("NumPrimes")) shown = l;
        return shown != nullptr;
    }, 5000));
    if (const char* shots = std::getenv("KELVO_SHOT_DIR")) {
        if (auto* dock = qobject_cast<QDockWidget*>(timeline->parentWidget())) dock->setFloating(true);
        timeline->parentWidget()->resize(1000, 600);
        kelvo::test::WaitForWindowsDrawn();
        timeline->parentWidget()->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline_dropped_global.png"));
    }
    data->Clear();
}

// A program opened while code is decoded on the GUI thread, as the
// disassembly's rows and the timeline's analysis do while the open runs beside
// the GUI: the decode meets opens that are reading the file (the old program
// closed, the new one's tables not there yet) and needs memory the program file
// does not hold (flash past the program, read from the target); every open
// completes. A watchdog ends the process with a message if the two threads wait
// for each other, instead of leaving ctest to its time-out.
TEST_F(TimelineOnSim, ProgramOpensWhileTheGuiDecodesTargetCode) {
#ifndef KELVO_MANY_UNITS_ELF
    GTEST_SKIP() << "no program of many units in this build";
#else
    ShowFromViewMenu("actionWindowShowTimeline");
    ASSERT_NE(CTimelineWindow::Existing(), nullptr);
    // The function list counts every function's instructions once shown: hidden,
    // it leaves the opens to the decode alone.
    CWindow* functions = window_->FindWindowByName(QStringLiteral("Functions"));
    ASSERT_NE(functions, nullptr);
    ASSERT_NE(functions->GetDock(), nullptr);
    functions->GetDock()->hide();
    struct Watchdog {
        std::mutex m;
        std::condition_variable cv;
        bool finished = false;
        std::thread thread{[this] {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(30), [this] { return finished; })) {
                std::fprintf(stderr, "the program open and the GUI's decode wait for each other: hung\n");
                std::fflush(stderr);
                std::_Exit(3);
            }
        }};
        ~Watchdog() {
            {
                std::lock_guard<std::mutex> lock(m);
                finished = true;
            }
            cv.notify_one();
            thread.join();
        }
    } watchdog;
    constexpr int kMet = 3, kMaxOpens = 20;
    int met = 0, opens = 0;
    for (; met < kMet && opens < kMaxOpens; ++opens) {
        // One page per open that nothing has read yet: the decode must ask the target.
        const uint64_t addr = 0x08080000 + uint64_t(opens) * 0x1000;
        bool done = false;
        QTimer decode;
        decode.setInterval(0);
        QObject::connect(&decode, &QTimer::timeout, [&] {
            if (done || !CMainWindow::ProgramOpenUnderWay() || ELF_TablesFile) return;
            done = true;
            char text[128] = {};
            EXPECT_GT(CORE_DisasmInst(addr, text, sizeof text), 0) << std::hex << addr;
            ++met;
        });
        decode.start();
        // Another program each time, so that each open parses its file anew.
        const QString program = QString::fromStdString(opens % 2 ? kelvo::test::kElf : std::string(KELVO_MANY_UNITS_ELF));
        ASSERT_EQ(window_->OpenProgramFile(program), 0);
        decode.stop();
        ASSERT_NE(ELFW_File, nullptr);
    }
    EXPECT_EQ(met, kMet) << "in " << opens << " opens the decode never met one reading the file";
#endif
}

}  // namespace
