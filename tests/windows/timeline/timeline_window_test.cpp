// The timeline window offscreen, made by the window factory the main window
// uses: a call trace of a Cortex-M4 program (instructions from objdump, names
// from nm) fed by the update cycle and drawn as nested boxes, the pane switches,
// the three clear-event settings, and the power pane's curves kept by name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QComboBox>
#include <QCursor>
#include <QMimeData>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "arm_binutils.h"
#include "qemu_exec_log.h"
#include "call_trace_fixture.h"
#include "context_switch_points.h"
#include "native_plugin_gate.h"
#include "os_plugin_host.h"
#include "plugin_script_manager.h"
#include "task_bands.h"
#include "data_sample_store.h"
#include "data_sampling_window.h"
#include "debug_window_factory.h"
#include "graph_painter.h"
#include "graph_signals.h"
#include "pane_alignment.h"
#include "plot_input_handler.h"
#include "plot_painter.h"
#include "timeline_input_handler.h"
#include "elfw_src_loc.h"
#include "elfw_file_queries.h"
#include "power_sample_store.h"
#include "power_sampling_model.h"
#include "power_sampling_window.h"
#include "popup_menu.h"
#include "sysvar.h"
#include "timeline_painter.h"
#include "timeline_window.h"
#include "timeline_legends.h"
#include "floating_panel.h"
#include "trace_store.h"
#include "trace_analysis.h"
#include "sample_table_widget.h"
#include "sarray.h"
#include "startup_hooks.h"
#include "unattended_gate.h"

namespace {

using call_trace::Func;

qint64 g_now = 100000;
bool g_running = false;

class TimelineWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
        Unattended::SetUnattended(true);
        loaded_.Open(KELVO_CALLS_ELF);
        funcs_ = call_trace::Functions(KELVO_CALLS_ELF);
        ASSERT_TRUE(funcs_.count("main") && funcs_.count("Mid") && funcs_.count("Leaf"));
        // The panes' services of the trace, as the program installs them.
        APP_InstallStartupHooks();
        CTimelineWindow::NowMs = [] { return g_now; };
        CTimelineWindow::TargetRunning = [] { return g_running; };
        window = static_cast<CTimelineWindow*>(CreateDebugWindow(QStringLiteral("CTimelineWindow"), nullptr, QString()));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window, CTimelineWindow::Instance());
        window->resize(900, 600);
        window->show();
        window->OnProgramFileOpened(QStringLiteral(KELVO_CALLS_ELF));
        TRC_InitStore();
        TRC_SetCpuClock(1000000);
        TRC_SetTimeOrigin(TRC_ORIGIN_HALT);
    }
    void TearDown() override {
        TRC_FreeStore();
        TRC_AnalysisReset();
        loaded_.Close();
        Unattended::SetUnattended(false);
    }
    // main calls Mid, which calls Leaf twice, then returns to main; oldest first.
    std::vector<uint64_t> NestedCalls() {
        std::vector<uint64_t> t;
        auto add = [&](const char* f, int first, int last) {
            const auto& insts = funcs_.at(f).insts;
            t.insert(t.end(), insts.begin() + first, last < 0 ? insts.end() : insts.begin() + last);
        };
        add("main", 0, 3);
        add("Mid", 0, 3);
        add("Leaf", 0, -1);
        add("Mid", 3, 6);
        add("Leaf", 0, -1);
        add("Mid", 6, -1);
        add("main", 3, 4);
        return t;
    }
    void Store(std::vector<uint64_t> oldestFirst) {
        std::reverse(oldestFirst.begin(), oldestFirst.end());
        ASSERT_EQ(TRC_AppendTrace(oldestFirst.size(), oldestFirst.data(), 0, nullptr, true, false, 0, nullptr),
                  oldestFirst.size());
    }
    // Update cycles 10 ms apart until nothing is left to feed.
    void RunCycles(int n = 5) {
        for (int i = 0; i < n; ++i) {
            g_now += 10;
            window->OnPeriodicUpdateTimeout();
            QApplication::processEvents();
        }
    }
    // 20 power samples put in without a read, then one read of the data window with these
    // time stamps (one item, address 5).
    void FillSampleWindows(const std::vector<uint32_t>& stamps) {
        CPowerSamplingWindow* power = CPowerSamplingWindow::Instance();
        power->ClearPowerSamples();
        PowerResetRunState();
        PowerFirstBatch = true;
        std::vector<uint64_t> current;
        for (uint32_t i = 0; i < 20; ++i) current.push_back(uint64_t(1000) << 32 | (500 + 30 * i));
        power->Model()->AddSamples(current.data(), static_cast<uint32_t>(current.size()));
        CDataSamplingWindow* data = CDataSamplingWindow::Instance();
        data->Clear();
        DataResizeStore(100);
        DataTimeStampBase = 0;
        data->AddItem(QStringLiteral("5"));
        DataTimeOffset = PowerTimeOffset = 0;
        data->OnReadHSSDone(200000, stamps.size() * sizeof(uint32_t),
                            reinterpret_cast<const uint8_t*>(stamps.data()));
    }
    // The pointer over a point of the pane itself in column x (not of the legend over it), and
    // the mouse line drawn there; false when the column has no such point.
    bool PointAtFreeSpotOf(CPlotPainter* pane, int x) {
        QWidget* root = pane->parentWidget()->parentWidget();
        int y = pane->GetPlotRect().bottom() - 2;
        while (y > 0 && root->childAt(pane->mapTo(root, QPoint(x, y))) != pane) --y;
        if (y <= 0) return false;
        QCursor::setPos(pane->mapToGlobal(QPoint(x, y)));
        for (int i = 0; i < 2; ++i) {  // the viewport takes the mouse line, then the pane draws at it
            g_now += 250;
            window->OnPeriodicUpdateTimeout();
            QApplication::processEvents();
        }
        return true;
    }
    std::string NameOf(const TimelineItem& item) const {
        return window->CodePainter()->ItemName(item.range).toStdString();
    }

    call_trace::Loaded loaded_;
    std::map<std::string, Func> funcs_;
    CTimelineWindow* window = nullptr;
};

// The boxes drawn after fitting the width: names as nm gives them, levels of
// the nesting, each callee's box inside its caller's, in the order of the trace.
TEST_F(TimelineWindowTest, CallsOfTheTraceAreDrawnNestedWithTheirNames) {
    Store(NestedCalls());
    // Halted in main after the call: the PC goes in front of the first feed.
    window->OnDeviceHaltDone(funcs_.at("main").insts.at(4), HALT_REASONS{});
    RunCycles();
    EXPECT_EQ(CodeFeedBacklog(), 0u);
    CTimelinePainter* painter = window->CodePainter();
    // The call under the cursor is drawn after the others, on top.
    QList<TimelineItem> items = painter->CollectVisibleItems();
    EXPECT_EQ(NameOf(painter->CursorItem), "main") << "the deepest call at the cursor";
    if (painter->CursorItem.end != 0) items << painter->CursorItem;
    std::sort(items.begin(), items.end(), [](const TimelineItem& a, const TimelineItem& b) {
        return a.level != b.level ? a.level < b.level : a.start < b.start;
    });
    std::vector<std::string> seen;
    for (const TimelineItem& i : items) seen.push_back(NameOf(i) + "@" + std::to_string(i.level));
    EXPECT_EQ(seen, (std::vector<std::string>{"main@0", "Mid@1", "Leaf@2", "Leaf@2"}));
    ASSERT_EQ(items.size(), 4);
    const QRectF mid = painter->ItemRect(items[1]);
    for (int i : {2, 3}) {
        const QRectF leaf = painter->ItemRect(items[i]);
        EXPECT_GE(leaf.left(), mid.left() - 0.5);
        EXPECT_LE(leaf.right(), mid.right() + 0.5);
        EXPECT_LT(leaf.top(), mid.top()) << "a callee sits above its caller";
        // The box under the centre of a Leaf call is that call.
        TimelineItem hit;
        ASSERT_TRUE(painter->ItemAt(leaf.center().toPoint(), &hit));
        EXPECT_EQ(NameOf(hit), "Leaf");
        EXPECT_EQ(hit.end - hit.start, int64_t(funcs_.at("Leaf").insts.size()));
    }
    EXPECT_LT(painter->ItemRect(items[2]).right(), painter->ItemRect(items[3]).left() + 0.5);
    EXPECT_EQ(CTimelinePainter::GetLevelSpan(INT64_MIN / 2, INT64_MAX / 2), std::make_pair(0.0, 3.0));
    EXPECT_TRUE(CTimelineWindow::CodeStatusText().startsWith(QStringLiteral("Timeline: ")));
    // While the target runs no calls are drawn, so nothing is collected for a paint.
    g_running = true;
    painter->repaint();
    g_running = false;
}

// The CPU clock is a setting of the whole 64-bit range: at each end and at the values
// between, the pane paints, collects what its view holds and says its time span, and
// any time turns into a position, however far past the trace's ends it lies (a
// conversion that overflowed was undefined behaviour).
TEST_F(TimelineWindowTest, EveryClockOfTheSettingsRangePaintsAndConverts) {
    Store(NestedCalls());
    window->OnDeviceHaltDone(funcs_.at("main").insts.at(4), HALT_REASONS{});
    RunCycles();
    CTimelinePainter* painter = window->CodePainter();
    for (const uint64_t clock : {1ull, 2ull, 0x7FFFFFFFull, 0x100000000ull, 0x7FFFFFFFFFFFFFFFull, ~0ull}) {
        SCOPED_TRACE(clock);
        TRC_SetCpuClock(clock);
        painter->repaint();
        // The view keeps its times: its calls lie elsewhere now, or nowhere in it.
        (void)painter->CollectVisibleItems();
        EXPECT_TRUE(CTimelineWindow::CodeStatusText().startsWith(QStringLiteral("Timeline: ")));
        // The newest instruction (position 0) is the latest.
        EXPECT_GE(TRC_InstIndexToTime(nullptr, 0.0), TRC_InstIndexToTime(nullptr, double(NestedCalls().size() - 1)));
        for (const int64_t time : {INT64_MIN, INT64_MIN / 2, int64_t(-1), int64_t(0), INT64_MAX / 2, INT64_MAX}) {
            EXPECT_FALSE(std::isnan(TRC_TimeToInstIndex(time))) << time;
            (void)painter->PositionAt(time);
        }
    }
    TRC_SetCpuClock(1000000);
}

TEST_F(TimelineWindowTest, OnlyTheLowestShownPaneDrawsTheTimeAxis) {
    auto* data = window->findChild<QToolButton*>(QStringLiteral("buttonShowData"));
    auto* power = window->findChild<QToolButton*>(QStringLiteral("buttonShowPower"));
    auto* code = window->findChild<QToolButton*>(QStringLiteral("buttonShowCode"));
    ASSERT_TRUE(data && power && code);
    const struct {
        bool data, power, code;
        bool dataAxis, powerAxis, codeHeads, powerHeads;
    } cases[] = {
        {true, true, true, false, false, false, false},
        {true, true, false, false, true, false, false},
        {false, true, true, false, false, false, true},
        {false, false, true, false, false, true, true},
    };
    for (const auto& c : cases) {
        data->setChecked(c.data);
        power->setChecked(c.power);
        code->setChecked(c.code);
        EXPECT_EQ(!window->DataPainter()->GetViewport()->NoTimeAxis, c.dataAxis);
        EXPECT_EQ(!window->PowerPainter()->GetViewport()->NoTimeAxis, c.powerAxis);
        EXPECT_FALSE(window->CodePainter()->GetViewport()->NoTimeAxis);
        EXPECT_EQ(!window->CodePainter()->GetViewport()->NoMarkerHeads, c.codeHeads);
        EXPECT_EQ(!window->PowerPainter()->GetViewport()->NoMarkerHeads, c.powerHeads);
    }
    data->setChecked(true);
    power->setChecked(true);
    code->setChecked(true);
}

// Clear On Reset clears at a completed reset, Clear On Resume at an ordinary
// resume (not at a run to an address), Clear Never at neither.
TEST_F(TimelineWindowTest, TheClearEventSettingDecidesWhatClears) {
    const struct {
        const char* setting;
        bool byReset, byResume, byRunTo;
    } cases[] = {
        {"Clear On Reset", true, false, false},
        {"Clear On Resume", false, true, false},
        {"Clear Never", false, false, false},
    };
    QComboBox* box = window->ClearEventBox();
    ASSERT_EQ(box->count(), 3);
    for (const auto& c : cases) {
        box->setCurrentIndex(box->findText(QLatin1String(c.setting)));
        EXPECT_EQ(SYSVAR_GetValueText(SYSVAR_GetById(116)), QLatin1String(c.setting)) << "kept as the preference";
        const std::pair<bool, std::function<void()>> events[] = {
            {c.byReset, [&] { window->OnDeviceResetDone(0, RESET_MODES{}); }},
            {c.byResume, [&] { window->OnDeviceAboutToResume(RESUME_MODES(0)); }},
            {c.byRunTo, [&] { window->OnDeviceAboutToResume(RESUME_MODES(1)); }},
        };
        for (const auto& [clears, event] : events) {
            Store(NestedCalls());
            event();
            EXPECT_EQ(TRC_Insts.count == 0, clears) << c.setting;
            TRC_FreeStore();
        }
    }
    box->setCurrentIndex(0);
}

// The power pane's curves follow the power model's columns; a curve keeps the
// colour the user gave it while its column stays.
TEST_F(TimelineWindowTest, PowerCurvesFollowTheModelAndKeepTheirColours) {
    RunCycles(1);
    const int curves = GraphSignalCount[1];
    ASSERT_GE(curves, 1);
    EXPECT_EQ(GraphSignals[1][0].Name, QStringLiteral("Ch 0 [mA]"));
    GraphSignals[1][0].Color = QColor(Qt::magenta);
    PowerSetAvgFilterLen(100);
    RunCycles(1);
    EXPECT_EQ(GraphSignalCount[1], curves + 1) << "the average curve is added";
    EXPECT_EQ(GraphSignals[1][1].Name, QStringLiteral("Ch 0 Avg [mA]"));
    EXPECT_EQ(GraphSignals[1][0].Color, QColor(Qt::magenta));
    PowerSetAvgFilterLen(0);
    RunCycles(1);
    EXPECT_EQ(GraphSignalCount[1], curves) << "and removed";
    EXPECT_EQ(GraphSignals[1][0].Color, QColor(Qt::magenta));
}

// Picking calls: a click on a Leaf call selects it and announces Leaf's source
// line as addr2line gives it; the label and the tool tip count the instructions
// objdump lists; the execution commands step through Leaf's two calls.
TEST_F(TimelineWindowTest, PickedCallsAreAnnouncedCountedAndStepped) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    Store(NestedCalls());
    window->OnDeviceHaltDone(funcs_.at("main").insts.at(4), HALT_REASONS{});
    RunCycles();
    CTimelinePainter* painter = window->CodePainter();
    CTimelineInputHandler* handler = window->CodeHandler();
    QList<TimelineItem> leafs;
    TimelineItem mid{};
    QList<TimelineItem> drawn = painter->CollectVisibleItems();
    drawn << painter->CursorItem;
    for (const TimelineItem& i : drawn) {
        if (NameOf(i) == "Leaf") leafs << i;
        if (NameOf(i) == "Mid") mid = i;
    }
    ASSERT_EQ(leafs.size(), 2);
    std::sort(leafs.begin(), leafs.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    const int64_t leafCount = int64_t(funcs_.at("Leaf").insts.size());
    const int64_t midCount = int64_t(funcs_.at("Mid").insts.size());

    QSignalSpy srcLoc(window, &CWindow::SrcLocSelected);
    QSignalSpy inst(window, &CWindow::InstSelected);
    QTest::mouseClick(painter, Qt::LeftButton, {}, painter->ItemRect(leafs[0]).center().toPoint());
    EXPECT_EQ(painter->SelectedItem.start, leafs[0].start);
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("labelFunctionInfo"))->text(),
              QString::number(leafCount) + QStringLiteral(" Insts"));
    ASSERT_EQ(srcLoc.count() + inst.count(), 1);
    const std::vector<std::string> where = kelvo::test::SplitLines(
        kelvo::test::RunTool({KELVO_PEER_ARM_ADDR2LINE, "-f", "-e", KELVO_CALLS_ELF,
                              QString::number(funcs_.at("Leaf").start, 16).toStdString()})
            .out);
    ASSERT_EQ(where.size(), 2u);
    EXPECT_EQ(where[0], "Leaf");
    if (srcLoc.count() == 1) {
        const CSrcLoc loc = srcLoc.at(0).at(0).value<CSrcLoc>();
        EXPECT_EQ(std::to_string(loc.line), where[1].substr(where[1].rfind(':') + 1));
    } else {
        EXPECT_EQ(inst.at(0).at(0).toULongLong(), funcs_.at("Leaf").start);
    }
    // A click beside every call clears the selection.
    QTest::mouseClick(painter, Qt::LeftButton, {}, QPoint(painter->GetPlotRect().left() + 1, 5));
    EXPECT_EQ(painter->SelectedItem.end, 0);
    EXPECT_EQ(inst.count() ? inst.last().at(0).toULongLong() : 0, ~0ull);

    EXPECT_EQ(ItemTooltipLines(leafs[0], false).first(), QString::number(leafCount) + " instructions executed");
    EXPECT_EQ(ItemTooltipLines(mid, false).first(),
              QStringLiteral("%1 instructions executed (%2 + %3 in 2 calls)")
                  .arg(midCount + 2 * leafCount)
                  .arg(midCount)
                  .arg(2 * leafCount));
    // 1 MHz: one instruction is 1,000 ns.
    const QString duration = ItemTooltipLines(leafs[0], false).value(1);
    EXPECT_TRUE(duration.endsWith(QStringLiteral(" ns"))) << duration.toStdString();
    EXPECT_EQ(QString(duration).remove(QRegularExpression(QStringLiteral("\\D"))), QString::number(leafCount * 1000));

    // Executions of Leaf from the first: as many as the calls the trace holds.
    TimelineItem at = leafs[0], next{};
    int executions = 1;
    while (FindNextExecution(at, &next)) at = next, ++executions;
    EXPECT_EQ(executions, 2);
    TimelineItem previous{};
    ASSERT_TRUE(FindPreviousExecution(leafs[1], &previous));
    EXPECT_EQ(previous.start, leafs[0].start);
    EXPECT_FALSE(FindPreviousExecution(leafs[0], &previous));
    ASSERT_TRUE(FindNextOnLevel(leafs[0], &next));
    EXPECT_EQ(next.start, leafs[1].start);
    EXPECT_FALSE(FindPreviousOnLevel(leafs[0], &previous)) << "nothing before the first call on its level";
    // Through the command: the next execution is selected and the cursor moves into it.
    handler->SelectCallItem(leafs[0]);
    window->findChild<QAction*>(QStringLiteral("actionGraphWindowGotoNextExec"))->trigger();
    EXPECT_EQ(painter->SelectedItem.start, leafs[1].start);
    EXPECT_EQ(CTimelinePainter::PositionAt(painter->GetViewport()->CursorTime), leafs[1].start);
}

// The settings line after the framework's own pairs, written and read back.
TEST_F(TimelineWindowTest, UserSettingsLineRoundTrip) {
    // Shown, a legend goes to its painter's top-right corner after a delay.
    for (TimelineMenuTarget pane : {TimelineMenuTarget::DataPane, TimelineMenuTarget::PowerPane, TimelineMenuTarget::CodePane})
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->Legend(pane)->PendingPos() == QPoint(-1, -1); }, 10000));
    auto* timeScale = window->findChild<QComboBox*>(QStringLiteral("comboBoxTimeScale"));
    ASSERT_NE(timeScale, nullptr);
    timeScale->setCurrentIndex(timeScale->findText(QStringLiteral("100 us / Div")));
    const int framework = CWindow(nullptr, QStringLiteral("x")).GetUserSettings().size();
    QStringList pairs;
    const QList<int> ids = window->GetUserSettings();
    for (int i = framework; i < ids.size(); ++i)
        pairs << window->GetUserSettingName(ids[i]) + "=" + window->GetUserSettingValueStr(ids[i]);
    auto at = [&](TimelineMenuTarget pane) {
        const QWidget* l = window->Legend(pane);
        return QStringLiteral("\"%1;%2\"").arg(l->x()).arg(l->y());
    };
    EXPECT_EQ(pairs.join(QStringLiteral(", ")),
              QStringLiteral("DataPaneShown=1, PowerPaneShown=1, CodePaneShown=1, PinCursor=\"Cursor Movable\", "
                             "TimePerDiv=\"100 us / Div\", TimeStampFormat=\"Time\", DataGraphDrawAsPoints=0, "
                             "DataGraphLegendShown=1, DataGraphUniformSampleSpacing=0, DataGraphLegendPosition=%1, "
                             "DataGraphShowNamesAtCursor=0, PowerGraphDrawAsPoints=0, PowerGraphLegendShown=1, "
                             "PowerGraphAvgFilterTime=Off, PowerGraphAvgFilterLen=Off, PowerGraphUniformSampleSpacing=0, "
                             "PowerGraphLegendPosition=%2, CodeGraphLegendShown=1, CodeGraphLegendPosition=%3")
                  .arg(at(TimelineMenuTarget::DataPane), at(TimelineMenuTarget::PowerPane), at(TimelineMenuTarget::CodePane)));
    // Every pair read back is taken and leaves the same line.
    for (const QString& pair : pairs) {
        const qsizetype eq = pair.indexOf('=');
        EXPECT_TRUE(window->SetUserSetting(pair.left(eq), pair.mid(eq + 1))) << pair.toStdString();
    }
    QStringList again;
    for (int i = framework; i < ids.size(); ++i)
        again << window->GetUserSettingName(ids[i]) + "=" + window->GetUserSettingValueStr(ids[i]);
    EXPECT_EQ(again, pairs);

    // A time per division that is no item is a continuous scale over 18 digit widths.
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("TimePerDiv"), QStringLiteral("\"12.5 us\"")));
    EXPECT_EQ(timeScale->currentText(), QStringLiteral("Continuous"));
    const double expected = double(12500ull * 1000 / (18ull * uint64_t(CPlotInputHandler::DigitWidth())));
    for (CPlotPainter* p : std::initializer_list<CPlotPainter*>{window->DataPainter(), window->PowerPainter(),
                                                                window->CodePainter()})
        EXPECT_EQ(p->GetViewport()->PixelWidth, expected);
    // Pane switches read integers ("true" turns a pane off), the quoted filter time is unquoted.
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("DataPaneShown"), QStringLiteral("true")));
    EXPECT_EQ(window->GetUserSettingValueStr(window->GetUserSetting(QStringLiteral("DataPaneShown"))), "0");
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("PowerGraphAvgFilterTime"), QStringLiteral("\"10 ms\"")));
    EXPECT_EQ(window->GetUserSettingValueStr(window->GetUserSetting(QStringLiteral("PowerGraphAvgFilterTime"))),
              "10 ms");
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("PowerGraphAvgFilterTime"), QStringLiteral("Off")));
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("DataPaneShown"), QStringLiteral("1")));
    window->OnButtonShowPaneToggled();
    // Legends: a truth value shows one, a position is pending until the painter is next shown.
    CDockableWidget* legend = window->Legend(TimelineMenuTarget::DataPane);
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("DataGraphLegendShown"), QStringLiteral("no")));
    EXPECT_TRUE(legend->isHidden());
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("DataGraphLegendShown"), QStringLiteral("true")));
    EXPECT_FALSE(legend->isHidden());
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("DataGraphLegendPosition"), QStringLiteral("\"12\"")));
    EXPECT_EQ(legend->PendingPos(), QPoint(12, 0));
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("CodeGraphLegendPosition"), QStringLiteral("\"30;15\"")));
    window->CodePainter()->hide();
    window->CodePainter()->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Legend(TimelineMenuTarget::CodePane)->pos() == QPoint(30, 15); }, 10000));
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("DataGraphShowNamesAtCursor"), QStringLiteral("1")));
    EXPECT_TRUE(window->DataPainter()->ShowNamesAtCursor);
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("DataGraphShowNamesAtCursor"), QStringLiteral("0")));
}

// A read that stores samples re-aligns the panes at once, not only when the
// timeline paints: both captures end at the halt on the common axis, so the
// sampling windows' times and exports are the timeline's. The power samples are
// put in without a read; the data window's read aligns both.
TEST_F(TimelineWindowTest, ReadSamplesAreAlignedWithoutAPaint) {
    FillSampleWindows({100, 2100, 4100, 6100});  // 6 ms of data, far longer than the power run
    CPowerSamplingWindow* power = CPowerSamplingWindow::Instance();
    CDataSamplingWindow* data = CDataSamplingWindow::Instance();
    ASSERT_GT(PowerSampleCount(), 2u);
    ASSERT_EQ(DataSampleCount(), 4u);
    const int64_t dataEnd = DataTimeOffset + DataSampleTime(DataSampleCount() - 1);
    const int64_t powerEnd = PowerTimeOffset + PowerIndexToTime(PowerSampleCount() - 1);
    EXPECT_EQ(dataEnd, powerEnd) << "both captures end together";
    EXPECT_NE(DataTimeOffset, PowerTimeOffset) << "the shorter power run starts later";
    data->Clear();
    power->ClearPowerSamples();
}

}  // namespace

namespace {
// One text per menu entry: an action's object name without its prefix, "-"
// for a separator, "[title]" for a submenu.
QStringList MenuTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->menu())
            out << QStringLiteral("[%1]").arg(a->menu()->title());
        else if (a->isSeparator() || a->objectName().isEmpty())
            out << QStringLiteral("-");
        else
            out << QString(a->objectName()).remove(QStringLiteral("actionGraphWindow"));
    }
    return out;
}
}  // namespace

// The focused pane decides which menu opens; every menu sets the shared
// actions' states anew.
TEST_F(TimelineWindowTest, ContextMenusFollowTheFocusedPane) {
    const struct {
        QWidget* painter;
        const char* own;         // an entry only this pane's menu has
        const char* openText;    // the sampling-window entry's text
        const char* missing;     // an entry of another pane's menu
    } panes[] = {
        {window->DataPainter(), "ShowNamesAtCursor", "Open Sampling &Window", "GotoFuncStart"},
        {window->PowerPainter(), "[Show &Average]", "Open Sampling &Window", "ShowNamesAtCursor"},
        {window->CodePainter(), "GotoFuncStart", "Open Instruction Trace &Window", "SetYAxisRange"},
    };
    window->activateWindow();
    for (const auto& p : panes) {
        p.painter->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.painter->hasFocus(); }, 10000)) << p.own;
        std::unique_ptr<QMenu> menu(window->BuildContextMenu(p.painter->mapToGlobal(QPoint(20, 20))));
        ASSERT_TRUE(menu);
        const QStringList texts = MenuTexts(menu.get());
        EXPECT_TRUE(texts.contains(QLatin1String(p.own))) << texts.join(',').toStdString();
        EXPECT_FALSE(texts.contains(QLatin1String(p.missing))) << p.own;
        EXPECT_TRUE(texts.contains(QStringLiteral("[Ti&me Scale]")));
        EXPECT_EQ(texts.last(), QStringLiteral("ShowToolbar"));
        auto* open = window->findChild<QAction*>(QStringLiteral("actionGraphWindowOpenSamplingWin"));
        EXPECT_EQ(open->text(), QLatin1String(p.openText));
        // The time-scale submenu checks the combo box's current item only.
        for (QAction* a : menu->actions()) {
            if (!a->menu() || a->menu()->title() != QStringLiteral("Ti&me Scale")) continue;
            QStringList checked;
            for (QAction* s : a->menu()->actions())
                if (s->isChecked()) checked << s->text();
            EXPECT_EQ(checked, QStringList{window->TimeScaleBox()->currentText()});
        }
    }
    // With no references, Clear All and Go To Reference are hidden; with one, shown.
    auto* clear = window->findChild<QAction*>(QStringLiteral("actionGraphWindowClearTimeRefs"));
    auto* goRef = window->findChild<QAction*>(QStringLiteral("actionGraphWindowGotoTimeRef"));
    SLIST_TimeRefs.count = 0;
    std::unique_ptr<QMenu>(window->BuildContextMenu(QPoint()));
    EXPECT_FALSE(clear->isVisible());
    EXPECT_FALSE(goRef->isVisible());
    TRC_ToggleTimeRef(1000, 0);
    std::unique_ptr<QMenu>(window->BuildContextMenu(QPoint()));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_TRUE(goRef->isVisible());
    clear->trigger();
    EXPECT_EQ(SLIST_TimeRefs.count, 0);
    // Nothing focused: no menu.
    window->ClearEventBox()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ClearEventBox()->hasFocus(); }, 10000));
    EXPECT_EQ(window->BuildContextMenu(QPoint()), nullptr);
}

// Toggle Reference removes a reference within 5 pixels of the cursor and adds
// one elsewhere; the other windows hear of every change.
TEST_F(TimelineWindowTest, ToggleReferenceWithinFivePixelsRemovesIt) {
    Store(NestedCalls());
    RunCycles();
    SLIST_TimeRefs.count = 0;
    auto* toggle = window->findChild<QAction*>(QStringLiteral("actionGraphWindowToggleTimeRef"));
    ASSERT_NE(toggle, nullptr);
    QSignalSpy changed(window, &CWindow::TimeReferencesChanged);
    CodeViewport.PixelWidth = 100;  // ps per pixel: 5 pixels are 500 ps
    const int64_t t = 10000;
    const struct {
        int64_t cursor;
        int64_t count;
    } steps[] = {{t, 1}, {t + 400, 0}, {t, 1}, {t + 600, 2}, {t + 1000, 1}};
    for (const auto& s : steps) {
        CodeViewport.CursorTime = s.cursor;
        toggle->trigger();
        EXPECT_EQ(SLIST_TimeRefs.count, s.count) << s.cursor;
    }
    EXPECT_EQ(changed.count(), 5);
    SLIST_TimeRefs.count = 0;
}

// Go To Time leaves the answer in picoseconds as the action's data for the
// handlers; a cancelled dialog leaves none.
TEST_F(TimelineWindowTest, GoToTimeHandsThePicosecondsToTheHandlers) {
    static QString answer;
    QString (*saved)(QWidget*) = CTimelineWindow::AskGoToTime;
    CTimelineWindow::AskGoToTime = [](QWidget*) { return answer; };
    auto* go = window->findChild<QAction*>(QStringLiteral("actionGraphWindowGoToTime"));
    answer = QStringLiteral("200.5ms");
    go->trigger();
    EXPECT_EQ(go->data().toLongLong(), 200500000000LL);
    answer = QStringLiteral("2.5");
    go->trigger();
    EXPECT_EQ(go->data().toLongLong(), 2500000000000LL);
    answer = QString();
    go->trigger();
    EXPECT_FALSE(go->data().isValid());
    CTimelineWindow::AskGoToTime = saved;
    // Unattended, the dialog itself answers nothing.
    go->trigger();
    EXPECT_FALSE(go->data().isValid());
}

// A plain wheel notch over the focused code pane does what the "Mouse wheel action"
// preference says: scroll the time axis, zoom it, or nothing.
TEST_F(TimelineWindowTest, APlainWheelNotchFollowsTheWheelActionPreference) {
    Store(NestedCalls());
    window->OnDeviceHaltDone(funcs_.at("main").insts.at(4), HALT_REASONS{});
    RunCycles();
    CTimelinePainter* painter = window->CodePainter();
    auto* scrollX = window->findChild<QScrollBar*>(QStringLiteral("scrollBarX"));
    ASSERT_NE(scrollX, nullptr);
    window->activateWindow();
    painter->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return painter->hasFocus(); }, 10000));
    SYSVAR_ENTRY* wheelMode = SYSVAR_GetById(113);
    ASSERT_NE(wheelMode, nullptr);
    const struct {
        const char* mode;
        bool scrolls, zooms;
    } cases[] = {
        {"Scroll Time-Axis", true, false},
        {"Zoom Time-Axis", false, true},
        {"None", false, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SYSVAR_SetValueText(wheelMode, QLatin1String(c.mode), false), 0) << c.mode;
        window->TimeScaleBox()->setCurrentIndex(3);
        QApplication::processEvents();
        ASSERT_GT(scrollX->maximum(), scrollX->minimum()) << "the trace is wider than the pane";
        scrollX->setValue((scrollX->minimum() + scrollX->maximum()) / 2);
        const int value = scrollX->value();
        const double pixelWidth = painter->GetViewport()->PixelWidth;
        const QPoint at = painter->rect().center();
        // Where the pointer is, as a real wheel turn reaches the window.
        const QPoint global = painter->mapToGlobal(at);
        QCursor::setPos(global);
        QWheelEvent e(window->mapFromGlobal(global), global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(window, &e);
        QApplication::processEvents();
        if (!c.zooms)  // a zoom keeps the time under the pointer, so it may scroll as well
            EXPECT_EQ(scrollX->value() != value, c.scrolls) << c.mode;
        EXPECT_EQ(painter->GetViewport()->PixelWidth != pixelWidth, c.zooms) << c.mode;
    }
    SYSVAR_SetValueText(wheelMode, QStringLiteral("Scroll Time-Axis"), false);
}

// The "Cursor labels" preference decides which markers of the code pane get a time
// box: the cursor ("Sample"), the mouse line ("Hover"), both or none.
TEST_F(TimelineWindowTest, TheCursorLabelsPreferenceChoosesTheMarkersWithABox) {
    Store(NestedCalls());
    window->OnDeviceHaltDone(funcs_.at("main").insts.at(4), HALT_REASONS{});
    RunCycles();
    // The code pane alone: the lowest shown pane draws the marker boxes.
    for (const char* name : {"buttonShowData", "buttonShowPower"})
        window->findChild<QToolButton*>(QLatin1String(name))->setChecked(false);
    QApplication::processEvents();
    CTimelinePainter* painter = window->CodePainter();
    const PlotViewport& v = *painter->GetViewport();
    ASSERT_TRUE(v.CursorTime >= v.ViewportLeft && v.CursorTime <= v.ViewportRight) << "the cursor is in view";
    // The pointer away from the cursor line.
    const int x = v.CursorX < painter->width() / 2 ? painter->width() * 3 / 4 : painter->width() / 4;
    ASSERT_TRUE(PointAtFreeSpotOf(painter, x)) << "no free point in the column";
    SYSVAR_ENTRY* labels = SYSVAR_GetById(112);
    ASSERT_FALSE(v.NoMarkerHeads) << "the code pane alone draws the marker boxes";
    ASSERT_NE(labels, nullptr);
    const struct {
        const char* choice;
        int boxes;
    } cases[] = {{"None", 0}, {"Sample", 1}, {"Hover", 1}, {"Sample + Hover", 2}, {"Reference", 0}, {"All", 2}};
    for (const auto& c : cases) {
        ASSERT_EQ(SYSVAR_SetValueText(labels, QLatin1String(c.choice), false), 0) << c.choice;
        painter->repaint();
        ASSERT_TRUE(painter->IsMouseLineVisible()) << "the mouse line stands over the pane";
        EXPECT_EQ(CPlotPainter::DrawnLabelBoxes().size(), c.boxes) << c.choice;
    }
    SYSVAR_SetValueText(labels, QStringLiteral("All"), false);
    for (const char* name : {"buttonShowData", "buttonShowPower"})
        window->findChild<QToolButton*>(QLatin1String(name))->setChecked(true);
}

// Up and Down over a focused graph pane step the selected row of that pane's own
// sample table (the data window's for the data pane, the power window's for the power pane).
TEST_F(TimelineWindowTest, UpAndDownOverAGraphPaneStepItsSampleTablesRow) {
    FillSampleWindows({100, 2100, 4100, 6100, 8100, 10100});
    CPowerSamplingWindow* power = CPowerSamplingWindow::Instance();
    CDataSamplingWindow* data = CDataSamplingWindow::Instance();
    ASSERT_GT(PowerSampleCount(), 4u);
    ASSERT_GT(DataSampleCount(), 4u);
    const struct {
        QWidget* pane;
        CTableWidget* table;
    } cases[] = {{window->DataPainter(), data->SampleTable()}, {window->PowerPainter(), power->SampleTable()}};
    // The tables on screen, as the user sees the row move.
    data->show();
    power->show();
    window->activateWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pane->objectName().toStdString());
        c.table->SelectRow(2, false);
        c.pane->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.pane->hasFocus(); }, 10000));
        QTest::keyClick(c.pane, Qt::Key_Down);
        EXPECT_EQ(c.table->GetSelectedRow(), 3);
        QTest::keyClick(c.pane, Qt::Key_Up);
        EXPECT_EQ(c.table->GetSelectedRow(), 2);
        QTest::keyClick(c.pane, Qt::Key_Up);
        EXPECT_EQ(c.table->GetSelectedRow(), 1);
    }
    data->hide();
    power->hide();
    data->Clear();
    power->ClearPowerSamples();
}

// The zoom buttons step the time scale and stop at its ends; on a continuous
// scale they move the slider by one step.
TEST_F(TimelineWindowTest, ZoomButtonsStopAtTheScaleEnds) {
    QComboBox* scale = window->TimeScaleBox();
    auto* in = window->findChild<QToolButton*>(QStringLiteral("buttonZoomIn"));
    auto* out = window->findChild<QToolButton*>(QStringLiteral("buttonZoomOut"));
    ASSERT_EQ(scale->count(), 36);
    const struct {
        int from;
        QToolButton* button;
        int to;
    } cases[] = {{0, in, 0}, {5, in, 4}, {33, out, 33}, {34, out, 33}, {10, out, 11}};
    for (const auto& c : cases) {
        scale->setCurrentIndex(c.from);
        c.button->click();
        EXPECT_EQ(scale->currentIndex(), c.to) << c.from;
    }
    scale->setCurrentIndex(35);
    ASSERT_TRUE(scale->currentText().contains(QStringLiteral("Continuous")));
    QSlider* slider = window->TimeScaleSlider();
    slider->setValue(5000);
    out->click();
    EXPECT_EQ(slider->value(), 5000 + slider->singleStep());
    in->click();
    in->click();
    EXPECT_EQ(slider->value(), 5000 - slider->singleStep());
    scale->setCurrentIndex(34);
}

// A clear event chosen from the code menu's submenu becomes the preference;
// choosing the current one again changes nothing.
TEST_F(TimelineWindowTest, ClearEventFromTheMenuSetsThePreference) {
    window->activateWindow();
    window->CodePainter()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CodePainter()->hasFocus(); }, 10000));
    for (const char* choice : {"Clear Never", "Clear Never", "Clear On Reset"}) {
        std::unique_ptr<QMenu> menu(window->BuildContextMenu(QPoint()));
        QMenu* clear = nullptr;
        for (QAction* a : menu->actions())
            if (a->menu() && a->menu()->title() == QStringLiteral("Clea&r Event")) clear = a->menu();
        ASSERT_NE(clear, nullptr);
        QAction* pick = nullptr;
        for (QAction* a : clear->actions())
            if (a->text() == QLatin1String(choice)) pick = a;
        ASSERT_NE(pick, nullptr);
        pick->trigger();
        EXPECT_EQ(SYSVAR_GetValueText(SYSVAR_GetById(116)), QLatin1String(choice));
        EXPECT_EQ(window->ClearEventBox()->currentText(), QLatin1String(choice));
    }
}

namespace {
QStringList g_switchSymbols;

std::vector<uint64_t> Funcs(const TRC_STOP_ADDRS& s) { return {s.funcs, s.funcs + s.funcCount}; }
std::vector<uint64_t> Others(const TRC_STOP_ADDRS& s) { return {s.others, s.others + s.otherCount}; }
}  // namespace

// Numbers and non-function symbols are other addresses, functions function
// addresses (as nm gives them); what does not resolve is dropped.
TEST_F(TimelineWindowTest, ContextSwitchSymbolsAreSortedByKind) {
    TRC_STOP_ADDRS info{};
    CollectContextSwitchSymbols(&info, {QStringLiteral("0x20"), QStringLiteral("Mid"), QStringLiteral("g_sink"),
                                        QStringLiteral("0xZZ"), QStringLiteral("no_such_symbol")});
    const uint64_t sink = kelvo::test::NmSymbolAddress(KELVO_CALLS_ELF, "g_sink");
    ASSERT_NE(sink, ~0ull);
    EXPECT_EQ(Others(info), (std::vector<uint64_t>{0x20, sink}));
    EXPECT_EQ(Funcs(info), (std::vector<uint64_t>{funcs_.at("Mid").start}));
    // 101 numbers keep the first 100.
    QStringList many;
    for (int i = 1; i <= 101; ++i) many << QString::number(i);
    info = TRC_STOP_ADDRS{};
    CollectContextSwitchSymbols(&info, many);
    EXPECT_EQ(info.otherCount, 100u);
    EXPECT_EQ(info.others[99], 100u);
    EXPECT_EQ(GetContextSwitchInfo(nullptr), -1);
}

// The symbols win; without them the native plug-in answers, and an RTOS
// script's answer replaces the plug-in's.
TEST_F(TimelineWindowTest, ContextSwitchSourcesInTheirPrecedence) {
    QStringList (*saved)() = ContextSwitchSymbolTexts;
    ContextSwitchSymbolTexts = [] { return g_switchSymbols; };
    NativePlugin_AddTrustedFolder(QFileInfo(QStringLiteral(KELVO_OS_PLUGIN)).absolutePath().toStdString());
    ASSERT_EQ(LoadOsPlugin(KELVO_OS_PLUGIN), 1) << OSPLUGIN_GetLastError();
    TRC_STOP_ADDRS info{};
    g_switchSymbols = {QStringLiteral("Leaf")};
    EXPECT_EQ(GetContextSwitchInfo(&info), 0);
    EXPECT_EQ(Funcs(info), (std::vector<uint64_t>{funcs_.at("Leaf").start})) << "the plug-in is not asked";
    g_switchSymbols.clear();
    EXPECT_EQ(GetContextSwitchInfo(&info), 0);
    EXPECT_EQ(Funcs(info), (std::vector<uint64_t>{0x08000100, 0x08000200}));
    EXPECT_TRUE(Others(info).empty());
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("os.js"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("function init() {}\nfunction update() {}\nfunction getregs(h) { return [h]; }\n"
            "function getOSName() { return 'TinyOS'; }\n"
            "function getContextSwitchAddrs() { return [0x300, 0x400, 0x500]; }\n");
    f.close();
    CJavaScriptManager* scripts = CJavaScriptManager::Instance();
    ASSERT_EQ(scripts->CreateScript(PluginScriptRTOS, script), 0);
    EXPECT_EQ(GetContextSwitchInfo(&info), 0);
    EXPECT_EQ(Funcs(info), (std::vector<uint64_t>{0x300, 0x400, 0x500}));
    scripts->DeleteAll();
    UnloadOsPlugin(1);
    ContextSwitchSymbolTexts = saved;
}

// With a context-switch symbol, every entry to it starts a task: the code pane
// draws one switch line at each, where that call's box begins.
TEST_F(TimelineWindowTest, TaskSwitchesAtTheContextSwitchSymbolAreDrawn) {
    QStringList (*saved)() = ContextSwitchSymbolTexts;
    ContextSwitchSymbolTexts = [] { return g_switchSymbols; };
    g_switchSymbols = {QStringLiteral("Leaf")};
    window->OnProgramFileOpened(QStringLiteral(KELVO_CALLS_ELF));  // the analysis asks again
    Store(NestedCalls());
    RunCycles();
    ASSERT_EQ(TRC_GetHaltMarkerCount(), 2u);
    CTimelinePainter* painter = window->CodePainter();
    painter->repaint();
    const QList<int> xs = painter->TaskSwitchXs();
    ASSERT_EQ(xs.size(), 2);
    QList<TimelineItem> leaves;
    for (const TimelineItem& i : painter->CollectVisibleItems())
        if (NameOf(i) == "Leaf") leaves << i;
    ASSERT_EQ(leaves.size(), 2);
    std::sort(leaves.begin(), leaves.end(), [](auto& a, auto& b) { return a.start < b.start; });
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(painter->ItemRect(leaves[k]).left(), xs[k], 1.5) << k;
    const TaskBandLayout bands = painter->TaskBands();
    EXPECT_TRUE(bands.drawn);
    // The code before the first switch belongs to no task: two bands, each from its switch on.
    ASSERT_EQ(bands.bands.size(), 2);
    EXPECT_NEAR(bands.bands[0].left, xs[0], 1.5);
    EXPECT_NEAR(bands.bands[0].right, xs[1], 1.5);
    EXPECT_NE(bands.bands[0].even, bands.bands[1].even) << "the tints alternate";
    g_switchSymbols.clear();
    ContextSwitchSymbolTexts = saved;
    window->OnProgramFileOpened(QStringLiteral(KELVO_CALLS_ELF));
}

// The PendSV fixture's run as QEMU logs it, with SwitchContext (where the
// kernel picks the next task) as the context-switch symbol: one task per entry
// to it, in the log's order, and a band or line for the switches in view. An
// RTOS script's and a native OS plug-in's answer naming it give the same tasks.
TEST_F(TimelineWindowTest, TaskStartsOfThePendSvFixtureAreTheSwitchesInQemusLog) {
    if (std::string(KELVO_RTOSFIRM_ELF).empty()) GTEST_SKIP() << "the RTOS fixture is not built";
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    const uint64_t switchAt = kelvo::test::NmSymbolAddress(KELVO_RTOSFIRM_ELF, "SwitchContext");
    const uint64_t stop = kelvo::test::NmSymbolAddress(KELVO_RTOSFIRM_ELF, "TaskStep_Logger");
    ASSERT_NE(switchAt, ~0ull);
    ASSERT_NE(stop, ~0ull);
    QTemporaryDir dir;
    const std::vector<uint32_t> qemu =
        kelvo::test::QemuExecLog(KELVO_PEER_QEMU_ARM, KELVO_RTOSFIRM_ELF, dir.path().toStdString(), uint32_t(stop), 2,
                                 /*instructionClock=*/true);
    ASSERT_GT(qemu.size(), 100u);
    std::vector<int64_t> switches;  // log positions of the entries to SwitchContext
    for (size_t i = 0; i < qemu.size(); ++i)
        if (qemu[i] == switchAt) switches.push_back(int64_t(i));
    ASSERT_GE(switches.size(), 2u) << "the run switched tasks";

    loaded_.Close();
    loaded_.Open(KELVO_RTOSFIRM_ELF);
    QStringList (*saved)() = ContextSwitchSymbolTexts;
    ContextSwitchSymbolTexts = [] { return g_switchSymbols; };
    g_switchSymbols = {QStringLiteral("SwitchContext")};
    window->OnProgramFileOpened(QStringLiteral(KELVO_RTOSFIRM_ELF));
    TRC_SetMaxInstCount(qemu.size() + 1);
    Store(std::vector<uint64_t>(qemu.begin(), qemu.end()));
    RunCycles(int(qemu.size() / 200000) + 10);
    ASSERT_EQ(CodeFeedBacklog(), 0u);
    std::vector<int64_t> starts;
    for (uint64_t i = 0; i < TRC_GetHaltMarkerCount(); ++i) starts.push_back(TRC_GetHaltMarkerPos(i));
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, switches);
    // At Fit Width the pane shows the bands of those tasks.
    window->CodePainter()->repaint();
    const TaskBandLayout bands = window->CodePainter()->TaskBands();
    EXPECT_TRUE(bands.drawn);
    EXPECT_FALSE(bands.switchXs.isEmpty());
    EXPECT_LE(bands.switchXs.size(), qsizetype(switches.size()));

    // An RTOS script naming the same address, with no symbols given, gives the same tasks.
    g_switchSymbols.clear();
    QTemporaryDir scriptDir;
    const QString script = scriptDir.filePath(QStringLiteral("os.js"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("function init() {}\nfunction update() {}\nfunction getregs(h) { return [h]; }\n"
                           "function getOSName() { return 'rtosfirm'; }\n"
                           "function getContextSwitchAddrs() { return [%1]; }\n")
                .arg(switchAt)
                .toUtf8());
    f.close();
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, script), 0);
    window->OnProgramFileOpened(QStringLiteral(KELVO_RTOSFIRM_ELF));
    RunCycles(int(qemu.size() / 200000) + 10);
    std::vector<int64_t> scripted;
    for (uint64_t i = 0; i < TRC_GetHaltMarkerCount(); ++i) scripted.push_back(TRC_GetHaltMarkerPos(i));
    std::sort(scripted.begin(), scripted.end());
    EXPECT_EQ(scripted, switches);
    CJavaScriptManager::Instance()->DeleteAll();

    // A native OS plug-in naming that address, with no symbols and no script: the same tasks.
    qputenv("KELVO_SAMPLE_OS_SWITCH", QByteArray::number(qulonglong(switchAt), 16));
    NativePlugin_AddTrustedFolder(QFileInfo(QStringLiteral(KELVO_OS_PLUGIN)).absolutePath().toStdString());
    ASSERT_EQ(LoadOsPlugin(KELVO_OS_PLUGIN), 1) << OSPLUGIN_GetLastError();
    window->OnProgramFileOpened(QStringLiteral(KELVO_RTOSFIRM_ELF));
    RunCycles(int(qemu.size() / 200000) + 10);
    std::vector<int64_t> native;
    for (uint64_t i = 0; i < TRC_GetHaltMarkerCount(); ++i) native.push_back(TRC_GetHaltMarkerPos(i));
    std::sort(native.begin(), native.end());
    EXPECT_EQ(native, switches);
    UnloadOsPlugin(1);
    qunsetenv("KELVO_SAMPLE_OS_SWITCH");

    // With KELVO_SHOT_DIR set (under xvfb-run): the first switches of the run in view.
    if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && switches.size() >= 4) {
        const int64_t from = CTimelinePainter::ItemTime(double(switches[0]));
        const int64_t to = CTimelinePainter::ItemTime(double(switches[3]));
        CodeViewport.SelectionLeft = from - (to - from) / 10;
        CodeViewport.SelectionWidth = (to - from) * 12 / 10;
        window->activateWindow();
        window->CodePainter()->setFocus();
        window->findChild<QAction*>(QStringLiteral("actionGraphWindowFitWidth"))->trigger();
        RunCycles(3);
        QTest::qWait(300);
        window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline_task_bands.png"));
    }
    ContextSwitchSymbolTexts = saved;
}

// Docked beside another window that has its own Ctrl+G, a key press reaches the
// action of the window holding the focus, and only that one.
TEST_F(TimelineWindowTest, AShortcutFiresOnlyInTheFocusedWindow) {
    static int asked = 0;
    QString (*saved)(QWidget*) = CTimelineWindow::AskGoToTime;
    CTimelineWindow::AskGoToTime = [](QWidget*) {
        ++asked;
        return QString();
    };
    QMainWindow host;
    auto* other = new QWidget;
    auto* edit = new QLineEdit(other);
    auto* otherGo = new QAction(other);
    otherGo->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    otherGo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    other->addAction(otherGo);
    QSignalSpy otherFired(otherGo, &QAction::triggered);
    host.setCentralWidget(other);
    auto* dock = new QDockWidget(&host);
    dock->setWidget(window);
    host.addDockWidget(Qt::RightDockWidgetArea, dock);
    host.resize(1400, 700);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host, 10000));
    auto* goToCursor = window->findChild<QAction*>(QStringLiteral("actionGraphWindowGoToCursor"));
    QSignalSpy cursorFired(goToCursor, &QAction::triggered);

    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 10000));
    QTest::keyClick(edit, Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(otherFired.count(), 1);
    EXPECT_EQ(asked, 0) << "the timeline's Go To Time stays out of the other window";
    EXPECT_EQ(cursorFired.count(), 0) << "and so does its Ctrl+C";

    window->CodePainter()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CodePainter()->hasFocus(); }, 10000));
    QTest::keyClick(window->CodePainter(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(otherFired.count(), 1);
    dock->setWidget(nullptr);
    window->setParent(nullptr);
    CTimelineWindow::AskGoToTime = saved;
}

namespace {
// The shown label of a legend row with the text, null when there is none.
QLabel* LegendLabel(CTimelineWindow* window, TimelineMenuTarget legend, const QString& text) {
    // New rows are shown and old ones deleted by queued events.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QLabel* l : window->Legend(legend)->findChildren<QLabel*>())
        if (!l->isHidden() && l->text() == text) return l;
    return nullptr;
}
QPoint CentreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
QAction* WindowAction(CTimelineWindow* window, const char* name) {
    return window->findChild<QAction*>(QLatin1String(name));
}
}  // namespace

// The power legend lists the model's curves; its menu names the curve under the
// cursor, and Show Only, Hide All, Show All, Set Color and Reset Colors act on
// the curves through the legend's check boxes and colour buttons.
TEST_F(TimelineWindowTest, PowerLegendRowsAndTheirCommands) {
    PowerSetAvgFilterLen(100);
    RunCycles(2);
    ASSERT_EQ(GraphSignalCount[1], 2);
    CDockableWidget* legend = window->Legend(TimelineMenuTarget::PowerLegend);
    ASSERT_TRUE(legend && legend->isVisible());
    QLabel* avg = LegendLabel(window, TimelineMenuTarget::PowerLegend, QStringLiteral("Ch 0 Avg [mA]"));
    QLabel* ch0 = LegendLabel(window, TimelineMenuTarget::PowerLegend, QStringLiteral("Ch 0 [mA]"));
    ASSERT_TRUE(avg && ch0);
    std::unique_ptr<QMenu> menu(window->BuildContextMenu(CentreOf(avg)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(MenuTexts(menu.get()).join(','),
              QStringLiteral("ShowGraph,ShowAll,HideAll,-,SetColor,ResetColors"));
    QAction* showGraph = WindowAction(window, "actionGraphWindowShowGraph");
    EXPECT_EQ(showGraph->text(), QStringLiteral("Show Only \"Ch 0 Avg [mA]\""));
    showGraph->trigger();
    EXPECT_FALSE(GraphSignals[1][0].Visible);
    EXPECT_TRUE(GraphSignals[1][1].Visible);
    WindowAction(window, "actionGraphWindowHideAll")->trigger();
    EXPECT_FALSE(GraphSignals[1][0].Visible || GraphSignals[1][1].Visible);
    WindowAction(window, "actionGraphWindowShowAll")->trigger();
    EXPECT_TRUE(GraphSignals[1][0].Visible && GraphSignals[1][1].Visible);
    // Set Color runs the row's colour button; a cancelled choice changes nothing.
    const auto ask = CTimelineWindow::AskColor;
    CTimelineWindow::AskColor = [](QWidget*, const QColor&) { return QColor(); };
    const QColor before = GraphSignals[1][1].Color;
    WindowAction(window, "actionGraphWindowSetColor")->trigger();
    EXPECT_EQ(GraphSignals[1][1].Color, before);
    CTimelineWindow::AskColor = [](QWidget*, const QColor&) { return QColor(Qt::cyan); };
    WindowAction(window, "actionGraphWindowSetColor")->trigger();
    EXPECT_EQ(GraphSignals[1][1].Color, QColor(Qt::cyan));
    EXPECT_NE(GraphSignals[1][0].Color, QColor(Qt::cyan));
    CTimelineWindow::AskColor = ask;
    WindowAction(window, "actionGraphWindowResetColors")->trigger();
    EXPECT_EQ(GraphSignals[1][1].Color, QColor(Qt::transparent));
    // Away from the rows: no Show Only, and a menu on the pane itself is the pane's.
    menu.reset(window->BuildContextMenu(legend->mapToGlobal(QPoint(legend->width() / 2, 2))));
    ASSERT_TRUE(menu);
    EXPECT_EQ(MenuTexts(menu.get()).join(','), QStringLiteral("ShowAll,HideAll,-,SetColor,ResetColors"));
    window->PowerPainter()->setFocus();
    menu.reset(window->BuildContextMenu(window->PowerPainter()->mapToGlobal(QPoint(5, 5))));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(MenuTexts(menu.get()).contains(QStringLiteral("ShowLegend")));
    QAction* showLegend = WindowAction(window, "actionGraphWindowShowLegend");
    EXPECT_TRUE(showLegend->isChecked());
    showLegend->trigger();
    EXPECT_TRUE(legend->isHidden()) << "the Legend entry switches the focused pane's legend";
    EXPECT_FALSE(window->Legend(TimelineMenuTarget::DataLegend)->isHidden());
    menu.reset(window->BuildContextMenu(window->PowerPainter()->mapToGlobal(QPoint(5, 5))));
    EXPECT_FALSE(showLegend->isChecked());
    showLegend->trigger();
    EXPECT_FALSE(legend->isHidden());
    PowerSetAvgFilterLen(0);
    RunCycles(1);
}

// The power pane's average filters chosen from its menu: "Show Average" sets the
// sample filter (the average curve and its legend row come and go, the model's
// table gains and loses its column), "Show Time Average" shows the caption and
// the sample filter's value in the legend: the mean of the last ten samples at
// the mouse line, or at the last sample with the mouse outside the pane.
TEST_F(TimelineWindowTest, AverageFiltersFromThePowerMenu) {
    ASSERT_NE(PowerSamplingModelInstance, nullptr);
    PowerSamplingModelInstance->SetAvgFilterLen(0);
    PowerResizeStore(4000);
    PowerClearStore();
    PowerResetRunState();
    PowerUniformSpacing = false;
    PowerFirstBatch = true;
    // 1 ms apart; the currents repeat every 101 samples.
    constexpr uint32_t kSamples = 2000;
    std::vector<uint64_t> records;
    for (uint32_t i = 0; i < kSamples + 1; ++i) records.push_back(uint64_t((i * 37) % 101) << 32 | (1000 + 1000 * i));
    PowerAddSamples(records.data(), uint32_t(records.size()));
    const uint64_t count = PowerSampleCount();
    ASSERT_GE(count, kSamples);
    RunCycles(3);
    window->activateWindow();
    window->PowerPainter()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->PowerPainter()->hasFocus(); }, 10000));
    auto choose = [&](const QString& title, const QString& item) {
        std::unique_ptr<QMenu> menu(window->BuildContextMenu(window->PowerPainter()->mapToGlobal(QPoint(5, 5))));
        ASSERT_TRUE(menu);
        QMenu* sub = nullptr;
        for (QAction* a : menu->actions())
            if (a->menu() && a->menu()->title() == title) sub = a->menu();
        ASSERT_NE(sub, nullptr) << title.toStdString();
        QAction* pick = nullptr;
        for (QAction* a : sub->actions())
            if (a->text() == item) pick = a;
        ASSERT_NE(pick, nullptr) << item.toStdString();
        pick->trigger();
    };
    auto* caption = window->findChild<QLabel*>(QStringLiteral("labelAveragePower"));
    auto* value = window->findChild<QLabel*>(QStringLiteral("labelAveragePowerValue"));
    ASSERT_TRUE(caption && value);
    auto refresh = [&] {
        g_now += 250;  // the label refreshes at most every 200 ms
        window->OnPeriodicUpdateTimeout();
        QApplication::processEvents();
    };
    refresh();
    EXPECT_TRUE(caption->isHidden() && value->isHidden()) << "no time average: no line";

    GraphSignals[1][0].Color = QColor(Qt::magenta);
    choose(QStringLiteral("Show &Average"), QStringLiteral("10 Samples"));
    RunCycles(2);
    EXPECT_EQ(PowerAvgFilterLen, 10);
    EXPECT_EQ(PowerSamplingModelInstance->columnCount(), 4);
    ASSERT_EQ(GraphSignalCount[1], 2);
    EXPECT_EQ(GraphSignals[1][1].Name, QStringLiteral("Ch 0 Avg [mA]"));
    EXPECT_EQ(GraphSignals[1][0].Color, QColor(Qt::magenta)) << "the raw curve keeps its colour";
    EXPECT_NE(LegendLabel(window, TimelineMenuTarget::PowerLegend, QStringLiteral("Ch 0 Avg [mA]")), nullptr);

    choose(QStringLiteral("Show Time A&verage"), QStringLiteral("1 s"));
    refresh();
    EXPECT_TRUE(caption->isVisible() && value->isVisible());
    EXPECT_EQ(caption->text(), QStringLiteral("1 s Average"));
    // The mean of the ten samples up to one, from the stored raw currents.
    auto meanOfTenUpTo = [](uint64_t k) {
        double sum = 0;
        for (uint64_t j = k - 9; j <= k; ++j) sum += PowerValueAt(false, j);
        return QString::number(sum / 10, 'f', 3);
    };
    // The pane reads the mouse line from the cursor when it updates its viewport.
    QWidget* pane = window->PowerPainter();
    auto mouseAt = [&](QPoint local) {
        QCursor::setPos(pane->mapToGlobal(local));
        refresh();  // the viewport takes the mouse line
        refresh();  // the label reads it
    };
    mouseAt(QPoint(-5000, pane->height() / 2));  // outside: the last sample
    EXPECT_EQ(value->text(), meanOfTenUpTo(count - 1));
    mouseAt(QPoint(pane->width() / 2, pane->height() / 2));
    const int64_t t = PowerViewport.MouseTime - PowerViewport.PaneStartOffset - PowerViewport.DataLeft;
    const uint64_t k = PowerTimeToIndex(uint64_t(std::max<int64_t>(t, 0)));
    ASSERT_TRUE(k > 100 && k < count - 100) << k << " of " << count;
    EXPECT_EQ(value->text(), meanOfTenUpTo(k));
    EXPECT_NE(meanOfTenUpTo(k), meanOfTenUpTo(count - 1));
    choose(QStringLiteral("Show Time A&verage"), QStringLiteral("20 ms"));
    refresh();
    EXPECT_EQ(caption->text(), QStringLiteral("20 ms Average"));

    choose(QStringLiteral("Show Time A&verage"), QStringLiteral("Off"));
    choose(QStringLiteral("Show &Average"), QStringLiteral("Off"));
    refresh();
    RunCycles(2);
    EXPECT_TRUE(caption->isHidden() && value->isHidden());
    EXPECT_EQ(PowerSamplingModelInstance->columnCount(), 3);
    EXPECT_EQ(GraphSignalCount[1], 1) << "the average curve is removed";
    EXPECT_EQ(LegendLabel(window, TimelineMenuTarget::PowerLegend, QStringLiteral("Ch 0 Avg [mA]")), nullptr);
    PowerClearStore();
}

// The value label of the curve beside the mouse line keeps clear of the time
// label box at the top of that line, wherever along a rising current the line
// stands (the label sits beside the curve: high up it met the time box).
TEST_F(TimelineWindowTest, CurveValueLabelsKeepClearOfTheTimeLabel) {
    ASSERT_NE(PowerSamplingModelInstance, nullptr);
    PowerSamplingModelInstance->SetAvgFilterLen(0);
    PowerResizeStore(4000);
    PowerClearStore();
    PowerResetRunState();
    PowerUniformSpacing = false;
    PowerFirstBatch = true;
    constexpr uint32_t kSamples = 2000;
    std::vector<uint64_t> records;
    for (uint32_t i = 0; i < kSamples + 1; ++i) records.push_back(uint64_t(i / 20) << 32 | (1000 + 1000 * i));
    PowerAddSamples(records.data(), uint32_t(records.size()));
    RunCycles(3);
    ASSERT_GE(GraphSignalCount[1], 1);
    // The power pane on top (the data pane switched off by its button): it draws the time boxes.
    auto* showData = window->findChild<QToolButton*>(QStringLiteral("buttonShowData"));
    ASSERT_TRUE(showData && showData->isChecked());
    QTest::mouseClick(showData, Qt::LeftButton);
    ASSERT_FALSE(showData->isChecked());
    QApplication::processEvents();
    auto* pane = static_cast<CPlotPainter*>(window->PowerPainter());
    for (const double at : {0.3, 0.5, 0.7, 0.85}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(PointAtFreeSpotOf(pane, int(pane->width() * at))) << "no free point in the column";
        pane->repaint();
        const QList<QRect> boxes = CPlotPainter::DrawnLabelBoxes();
        ASSERT_TRUE(pane->IsMouseLineVisible()) << "the mouse line stands over the pane";
        ASSERT_FALSE(boxes.isEmpty()) << "the time at the mouse line has its box";
        const QRect value = GraphSignals[1][0].LabelRect;
        ASSERT_TRUE(value.isValid() && !GraphSignals[1][0].LabelLines.isEmpty()) << "the curve's value has its box";
        for (const QRect& box : boxes)
            EXPECT_FALSE(value.intersects(box)) << "value box (" << value.x() << "," << value.y() << " " << value.width()
                                                << "x" << value.height() << ") time box (" << box.x() << "," << box.y()
                                                << " " << box.width() << "x" << box.height() << ")";
        EXPECT_LE(value.bottom(), pane->GetPlotRect().bottom())
            << "the value box stays in the plot: value box at " << value.y() << "+" << value.height() << ", plot to "
            << pane->GetPlotRect().bottom() << ", time boxes " << boxes.size() << " first at " << boxes[0].y() << "+"
            << boxes[0].height();
        if (const char* shots = std::getenv("KELVO_SHOT_DIR"))
            window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline_value_label_%1.png").arg(int(at * 100)));
    }
    QTest::mouseClick(showData, Qt::LeftButton);
    PowerClearStore();
}

// Drags over the data pane: a symbol or a text is taken, anything else not; a
// dropped text becomes an expression of the data sampling window and a curve
// with its legend row, an empty one changes nothing.
TEST_F(TimelineWindowTest, ADroppedNameBecomesADataCurve) {
    CDataSamplingWindow* data = CDataSamplingWindow::Instance();
    data->Clear();
    RunCycles(2);
    QWidget* pane = window->DataPainter();
    const QPoint at = pane->rect().center();
    auto drop = [&](QMimeData* mime) {
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &dropped);
        return true;
    };
    const struct {
        const char* format;  // besides the text, when set
        const char* text;    // null: no text
        bool accepted;
        QStringList expressions;
    } cases[] = {
        {"application/x-other", nullptr, false, {}},
        {nullptr, "", true, {}},
        {nullptr, "g_sink", true, {QStringLiteral("g_sink")}},
        {".symbol", "2*4", true, {QStringLiteral("g_sink"), QStringLiteral("2*4")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format ? c.format : "text") + " " + (c.text ? c.text : "-"));
        QMimeData mime;
        if (c.format) mime.setData(QLatin1String(c.format), QByteArray("x"));
        if (c.text) mime.setText(QLatin1String(c.text));
        EXPECT_EQ(drop(&mime), c.accepted);
        EXPECT_EQ(data->GetExpressionTexts(), c.expressions);
    }
    RunCycles(2);
    EXPECT_EQ(GraphSignalCount[0], 2);
    EXPECT_NE(LegendLabel(window, TimelineMenuTarget::DataLegend, QStringLiteral("g_sink")), nullptr);
    EXPECT_NE(LegendLabel(window, TimelineMenuTarget::DataLegend, QStringLiteral("2*4")), nullptr);
    data->Clear();
    RunCycles(2);
}

// The data and power panes announce their status at most every 200 ms: when
// another pane takes the focus and after new samples, never while nothing changes.
TEST_F(TimelineWindowTest, PaneStatusFollowsFocusAndSamplesAtMostEvery200Ms) {
    PowerSamplingModelInstance->SetAvgFilterLen(0);
    PowerResizeStore(1000);
    PowerClearStore();
    PowerResetRunState();
    PowerFirstBatch = true;
    window->activateWindow();
    window->CodePainter()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CodePainter()->hasFocus(); }, 10000));
    auto cycle = [&](qint64 ms) {
        g_now += ms;
        window->OnPeriodicUpdateTimeout();
    };
    for (int i = 0; i < 5; ++i) cycle(250);  // settled
    QSignalSpy status(window, &CWindow::StatusTextChanged);
    for (int i = 0; i < 5; ++i) cycle(250);
    EXPECT_EQ(status.count(), 0) << "nothing new, nothing announced";
    window->PowerPainter()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->PowerPainter()->hasFocus(); }, 10000));
    cycle(250);
    ASSERT_GE(status.count(), 1) << "the focus moved to another pane";
    EXPECT_EQ(window->GetStatusText(), CPowerSamplingWindow::Instance()->GetStatusText());
    status.clear();
    std::vector<uint64_t> records;
    for (uint32_t i = 0; i < 50; ++i) records.push_back(uint64_t(7) << 32 | (1000 + 1000 * i));
    PowerAddSamples(records.data(), uint32_t(records.size()));
    cycle(50);  // handed over, but the last announcement was 50 ms ago
    EXPECT_EQ(status.count(), 0);
    cycle(100);
    EXPECT_EQ(status.count(), 0);
    cycle(100);  // 250 ms after the last
    EXPECT_EQ(status.count(), 1);
    cycle(250);
    EXPECT_EQ(status.count(), 1) << "announced once";
    PowerClearStore();
}

// The data legend: one row per expression, scaled names, the scale submenu with
// the curve's factor checked, colours and show states kept by expression when
// an expression is added.
TEST_F(TimelineWindowTest, DataLegendRowsScalesAndKeptColours) {
    CDataSamplingWindow* data = CDataSamplingWindow::Instance();
    data->Clear();
    for (const char* e : {"5", "7", "9"}) data->AddItem(QLatin1String(e));
    RunCycles(2);
    ASSERT_EQ(GraphSignalCount[0], 3);
    QLabel* third = LegendLabel(window, TimelineMenuTarget::DataLegend, QStringLiteral("9"));
    ASSERT_TRUE(third);
    std::unique_ptr<QMenu> menu(window->BuildContextMenu(CentreOf(third)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(MenuTexts(menu.get()).join(','),
              QStringLiteral("ShowGraph,[Set Scale \"9\"],-,ShowAll,HideAll,-,SetColor,ResetColors"));
    EXPECT_EQ(WindowAction(window, "actionGraphWindowShowGraph")->text(), QStringLiteral("Show Only \"9\""));
    QMenu* scales = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu()) scales = a->menu();
    ASSERT_TRUE(scales);
    ASSERT_EQ(scales->actions().size(), 24);
    QStringList checked;
    QAction* times10 = nullptr;
    for (QAction* a : scales->actions()) {
        if (a->isChecked()) checked << a->text();
        if (a->text() == QStringLiteral("x 10")) times10 = a;
    }
    EXPECT_EQ(checked, QStringList{QStringLiteral("x 1")});
    ASSERT_TRUE(times10);
    times10->trigger();
    EXPECT_EQ(GraphSignals[0][2].Scale, 10.0);
    EXPECT_EQ(GraphSignals[0][0].Scale, 1.0);
    EXPECT_TRUE(LegendLabel(window, TimelineMenuTarget::DataLegend, QStringLiteral("9 * 10")));
    // Show Only on the third row leaves exactly that curve shown.
    menu.reset(window->BuildContextMenu(CentreOf(LegendLabel(window, TimelineMenuTarget::DataLegend, QStringLiteral("9 * 10")))));
    WindowAction(window, "actionGraphWindowShowGraph")->trigger();
    EXPECT_EQ(std::vector<bool>({GraphSignals[0][0].Visible, GraphSignals[0][1].Visible, GraphSignals[0][2].Visible}),
              std::vector<bool>({false, false, true}));
    // An added expression keeps the others' colours (automatic ones too) and show states.
    menu.reset(window->BuildContextMenu(CentreOf(LegendLabel(window, TimelineMenuTarget::DataLegend, QStringLiteral("5")))));
    const auto ask = CTimelineWindow::AskColor;
    CTimelineWindow::AskColor = [](QWidget*, const QColor&) { return QColor(Qt::magenta); };
    WindowAction(window, "actionGraphWindowSetColor")->trigger();
    CTimelineWindow::AskColor = ask;
    ASSERT_EQ(GraphSignals[0][0].Color, QColor(Qt::magenta));
    const QColor automatic = DefaultGraphColor(1);
    data->AddItem(QStringLiteral("11"));
    RunCycles(2);
    ASSERT_EQ(GraphSignalCount[0], 4);
    EXPECT_EQ(GraphSignals[0][0].Color, QColor(Qt::magenta));
    EXPECT_EQ(GraphLegendRows(0)[1].color, automatic);
    EXPECT_EQ(std::vector<bool>({GraphSignals[0][0].Visible, GraphSignals[0][1].Visible, GraphSignals[0][2].Visible}),
              std::vector<bool>({false, false, true}));
    EXPECT_TRUE(LegendLabel(window, TimelineMenuTarget::DataLegend, QStringLiteral("11")));
    data->Clear();
    RunCycles(1);
}

// Shift+L shows every curve of the focused pane's legend; with the focus in
// another pane it changes nothing.
TEST_F(TimelineWindowTest, ShiftLShowsTheFocusedPanesCurves) {
    RunCycles(1);
    ASSERT_GE(GraphSignalCount[1], 1);
    window->activateWindow();
    window->PowerPainter()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->PowerPainter()->hasFocus(); }, 10000));
    // Hide All from the legend's menu, then the key from the code pane and the power pane.
    CDockableWidget* legend = window->Legend(TimelineMenuTarget::PowerLegend);
    std::unique_ptr<QMenu> menu(window->BuildContextMenu(legend->mapToGlobal(QPoint(legend->width() / 2, 2))));
    WindowAction(window, "actionGraphWindowHideAll")->trigger();
    ASSERT_FALSE(GraphSignals[1][0].Visible);
    window->CodePainter()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CodePainter()->hasFocus(); }, 10000));
    QTest::keyClick(window->CodePainter(), Qt::Key_L, Qt::ShiftModifier);
    EXPECT_FALSE(GraphSignals[1][0].Visible);
    window->PowerPainter()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->PowerPainter()->hasFocus(); }, 10000));
    QTest::keyClick(window->PowerPainter(), Qt::Key_L, Qt::ShiftModifier);
    EXPECT_TRUE(GraphSignals[1][0].Visible);
}

// The pane bars are drawn with the lowest values at the bottom, and a step of a
// bar goes the way its arrow points.
TEST_F(TimelineWindowTest, PaneBarsStepTheWayTheirArrowsPoint) {
    for (const char* name : {"scrollBarDataY", "scrollBarPowerY", "scrollBarCodeY"}) {
        auto* bar = window->findChild<QScrollBar*>(QLatin1String(name));
        ASSERT_TRUE(bar) << name;
        EXPECT_TRUE(bar->invertedAppearance()) << name;
    }
    QScrollBar bar(Qt::Vertical);
    bar.setInvertedAppearance(true);
    bar.setRange(0, 1000);
    bar.setSingleStep(10);
    bar.setPageStep(100);
    bar.setValue(500);
    QObject::connect(&bar, &QScrollBar::actionTriggered, window, &CTimelineWindow::OnVerticalScrollBarActionTriggered);
    const struct {
        QAbstractSlider::SliderAction action;
        int value;
    } steps[] = {{QAbstractSlider::SliderSingleStepAdd, 490}, {QAbstractSlider::SliderSingleStepSub, 500},
                 {QAbstractSlider::SliderPageStepAdd, 400},   {QAbstractSlider::SliderPageStepSub, 500},
                 {QAbstractSlider::SliderToMinimum, 1000},    {QAbstractSlider::SliderToMaximum, 0}};
    for (const auto& s : steps) {
        bar.triggerAction(s.action);
        EXPECT_EQ(bar.value(), s.value) << s.action;
    }
}
