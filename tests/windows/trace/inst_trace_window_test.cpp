// The instruction trace window offscreen on a trace of demofirm's functions:
// rebuilding from the trace store, going to function and block boundaries,
// Collapse All and "+", Page Down twice, hit tests, the selection signals, the
// column copy and the find dialog's searches as a script runs them.

#include <QApplication>
#include <QFrame>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "action_ids.h"
#include "action_recorder.h"
#include "action_table.h"
#include "find_in_trace_dialog.h"
#include "find_results_window.h"
#include "text_viewer.h"
#include "inst_trace_export_dialog.h"
#include "inst_trace_window.h"
#include "itrace_model_fixture.h"
#include "message_box.h"
#include "modal_dialog_driver.h"
#include "preference_colors.h"
#include "source_breakpoints.h"
#include "source_margin.h"
#include "sysvar.h"
#include "trace_analysis.h"
#include "trace_export.h"
#include "trace_search.h"
#include "unattended_gate.h"

namespace {

uint64_t g_pc = ~0ull;

class InstTraceWindowTest : public ItraceModel {
protected:
    void SetUp() override {
        ItraceModel::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        window = new CInstTraceWindow(nullptr);
        window->resize(700, 500);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The PC in memset, the trace from the trace buffer.
        g_pc = In("memset", 4);
        ITRACE_SetCurrentPcSource([] { return g_pc; });
        SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 2, false);
    }
    void TearDown() override {
        delete CFindInTraceDialog::Instance();
        delete window;
        Unattended::SetUnattended(false);
        SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 0, false);
        ItraceModel::TearDown();
    }
    // Store blocks, oldest first: each a halt (block value) with its addresses, newest first.
    void Store(const std::vector<std::pair<uint32_t, std::vector<uint64_t>>>& halts) {
        for (const auto& [kind, a] : halts) TRC_AppendTrace(a.size(), a.data(), 0, nullptr, true, false, kind, nullptr);
        window->Clear();
        window->ProcessTraceBuffer();
    }
    // n instructions alternating between main and memset every `every` instructions.
    std::vector<uint64_t> Alternating(int n, int every) {
        std::vector<uint64_t> a;
        for (int i = 0; i < n; ++i) a.push_back((i / every) % 2 ? In("memset", i % every) : In("main", i % every));
        return a;
    }
    CInstTraceWindow* window = nullptr;
};

}  // namespace

TEST_F(InstTraceWindowTest, RebuildsOneBlockPerStoreBlock) {
    Store({{2, {In("main", 4), In("main", 2), In("main")}}, {6, {In("memset")}}});
    ASSERT_EQ(ITRACE_GetBlockCount(), 2);
    EXPECT_EQ(ITRACE_GetBlock(0)->kind, 6);
    EXPECT_EQ(ITRACE_GetBlock(1)->kind, 2);
    EXPECT_EQ(ITRACE_GetTotalInsts(), 5) << "the four traced and the current PC";
    EXPECT_EQ(window->GetStatusText(), QStringLiteral("Instruction trace: 5 instructions"));
    EXPECT_FALSE(window->IsEmpty());
}

// Counts the paint events a widget receives.
struct PaintCount : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++n;
        return false;
    }
};

TEST_F(InstTraceWindowTest, AddedChunksRepaintTheCanvasButNoScrollBarThatLooksTheSame) {
    // Narrow enough for both scroll bars; every chunk then grows the content
    // height, never its width (the same two functions' lines). The content is
    // so tall that the vertical slider keeps its least length at the bottom.
    window->resize(260, 300);
    Store({{2, Alternating(200, 5)}});
    auto* hbar = window->findChild<QScrollBar*>(QStringLiteral("horizontalScrollBar"));
    ASSERT_NE(hbar, nullptr);
    QScrollBar* vbar = window->VerticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT(hbar->isVisible() && vbar->isVisible(), 10000);
    {
        // Every paint the bars still had due is over: one more asked for is painted with them.
        PaintCount vfirst, hfirst;
        vbar->installEventFilter(&vfirst);
        hbar->installEventFilter(&hfirst);
        vbar->update();
        hbar->update();
        QTRY_VERIFY_WITH_TIMEOUT(vfirst.n > 0 && hfirst.n > 0, 10000);
        QCoreApplication::processEvents();
        vbar->removeEventFilter(&vfirst);
        hbar->removeEventFilter(&hfirst);
    }
    const QImage vbarBefore = vbar->grab().toImage(), hbarBefore = hbar->grab().toImage();
    PaintCount canvas, vertical, horizontal;
    window->Canvas()->installEventFilter(&canvas);
    vbar->installEventFilter(&vertical);
    hbar->installEventFilter(&horizontal);
    const int hmax = hbar->maximum();
    for (int chunk = 0; chunk < 3; ++chunk) {
        const std::vector<uint64_t> older = Alternating(100, 5);
        const int painted = canvas.n, vmax = vbar->maximum();
        window->AddInstructions(int64_t(older.size()), older.data(), false, false, 2, false);
        QTRY_VERIFY_WITH_TIMEOUT(canvas.n > painted, 10000);
        EXPECT_GT(vbar->maximum(), vmax) << chunk;
    }
    EXPECT_EQ(vertical.n, 0) << "its range grew, its slider stayed";
    ASSERT_EQ(hbar->maximum(), hmax);
    EXPECT_EQ(horizontal.n, 0) << "its range and steps stayed as they were";
    vbar->removeEventFilter(&vertical);
    hbar->removeEventFilter(&horizontal);
    // What they would paint now is what they show.
    EXPECT_EQ(vbar->grab().toImage(), vbarBefore);
    EXPECT_EQ(hbar->grab().toImage(), hbarBefore);
    // Scrolling moves the slider: that repaints.
    vbar->installEventFilter(&vertical);
    vbar->setValue(vbar->maximum() / 2);
    QTRY_VERIFY_WITH_TIMEOUT(vertical.n > 0, 10000);
    vbar->removeEventFilter(&vertical);
    EXPECT_NE(vbar->grab().toImage(), vbarBefore);
    EXPECT_EQ(ITRACE_GetTotalInsts(), 201 + 300);
}

TEST_F(InstTraceWindowTest, FunctionAndBlockBoundaries) {
    // Runs from the newest: 0 {PC, memset}, 1 {main x3} | 2 {memset x2}, 3 {main x2}.
    Store({{2, {In("memset", 2), In("memset"), In("main", 2), In("main")}},
           {8, {In("memset"), In("main", 4), In("main", 2), In("main")}}});
    ASSERT_EQ(ITRACE_GetTotalItems(), 4);
    window->SelectItem(TRIPLE{1, 1, 0});
    const struct {
        void (*action)(CInstTraceWindow*);
        TRIPLE to;
    } kSteps[] = {
        {[](CInstTraceWindow* w) { w->OnActionGotoFuncTopTriggered(); }, {1, 2, 0}},   // the run's top line
        {[](CInstTraceWindow* w) { w->OnActionGotoFuncTopTriggered(); }, {2, 1, 0}},   // then the older run's
        {[](CInstTraceWindow* w) { w->OnActionGotoFuncBottomTriggered(); }, {2, 0, 0}},
        {[](CInstTraceWindow* w) { w->OnActionGotoFuncBottomTriggered(); }, {1, 0, 0}},  // the newer run's line 0
        {[](CInstTraceWindow* w) { w->OnActionGotoBlockTopTriggered(); }, {1, 2, 0}},   // the block's oldest line
        {[](CInstTraceWindow* w) { w->OnActionGotoBlockTopTriggered(); }, {3, 1, 0}},   // then the older block's
        {[](CInstTraceWindow* w) { w->OnActionGotoBlockTopTriggered(); }, {3, 1, 0}},   // the oldest: stays
        {[](CInstTraceWindow* w) { w->OnActionGotoBlockBottomTriggered(); }, {2, 0, 0}},
        {[](CInstTraceWindow* w) { w->OnActionGotoBlockBottomTriggered(); }, {0, 0, 0}},
        {[](CInstTraceWindow* w) { w->OnActionGotoFuncBottomTriggered(); }, {0, 0, 0}},  // the newest: stays
    };
    for (const auto& s : kSteps) {
        s.action(window);
        EXPECT_EQ(window->Cursor(), s.to) << window->Cursor().item << "/" << window->Cursor().line;
    }
}

TEST_F(InstTraceWindowTest, FirstInTraceBlockSkipsContinuedBlocks) {
    // Block 0 of a continued kind before the store block it continues.
    const std::vector<uint64_t> older = {In("main"), In("memset")}, newer = {In("_CalcPrimes"), In("main", 2)};
    ITRACE_APPEND_STATE st;
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 2, older.data(), true, false, 2, false));
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 2, newer.data(), true, true, 4, false));
    window->ExpandAll();
    ASSERT_EQ(ITRACE_GetBlockCount(), 2);
    ASSERT_EQ(ITRACE_GetBlock(0)->kind, ITRACE_KIND_CONTINUED);
    // Runs: 0 {_CalcPrimes}, 1 {main, main} (merged over the boundary), 2 {memset}.
    window->SelectItem(TRIPLE{0, 0, 0});
    window->OnActionGotoBlockTopTriggered();
    EXPECT_EQ(window->Cursor(), (TRIPLE{2, 0, 0}));
    window->OnActionGotoBlockBottomTriggered();
    EXPECT_EQ(window->Cursor(), (TRIPLE{0, 0, 0}));
}

TEST_F(InstTraceWindowTest, CollapseAllKeepsTheCursorOnHeadersAndPlusExpands) {
    Store({{2, {In("memset"), In("main", 2), In("main")}}});
    window->SelectItem(TRIPLE{1, 1, 0});
    window->CollapseAll();
    EXPECT_EQ(window->Cursor().line, -1);
    QWidget* canvas = window->Canvas();
    QTest::keyClick(canvas, Qt::Key_Down);
    EXPECT_EQ(window->Cursor(), (TRIPLE{0, -1, 0})) << "down from a header to the next header";
    QTest::keyClick(canvas, Qt::Key_Plus);
    EXPECT_EQ(window->Cursor(), (TRIPLE{0, 1, 0})) << "the expanded run's top line";
    EXPECT_TRUE(ITRACE_GetItem(0)->expanded);
    EXPECT_FALSE(ITRACE_GetItem(1)->expanded);
    QTest::keyClick(canvas, Qt::Key_Minus);
    EXPECT_EQ(window->Cursor(), (TRIPLE{0, -1, 0}));
}

TEST_F(InstTraceWindowTest, PageDownTwiceKeepsTheCursorHeight) {
    Store({{2, Alternating(400, 40)}});
    window->SelectItem(TRIPLE{ITRACE_GetTotalItems() - 1, 30, 0});
    QTest::keyClick(window->Canvas(), Qt::Key_Home, Qt::ControlModifier);
    window->SelectItem(TRIPLE{ITRACE_GetTotalItems() - 2, 20, 0});
    const int y0 = window->LineRect(window->Cursor()).center().y();
    const int v0 = window->VerticalScrollBar()->value();
    QTest::keyClick(window->Canvas(), Qt::Key_PageDown);
    QTest::keyClick(window->Canvas(), Qt::Key_PageDown);
    EXPECT_EQ(window->VerticalScrollBar()->value(), v0 - 2 * window->VerticalScrollBar()->pageStep());
    EXPECT_NEAR(window->LineRect(window->Cursor()).center().y(), y0, window->LineHeight());
    // The hit test of the cursor's line gives the cursor back.
    const QRect r = window->LineRect(window->Cursor());
    EXPECT_EQ(window->HitTest(10, r.center().y(), true).item, window->Cursor().item);
    EXPECT_EQ(window->HitTest(10, r.center().y(), true).line, window->Cursor().line);
}

TEST_F(InstTraceWindowTest, SelectionSignalsAndColumnCopy) {
    Store({{2, {In("memset"), In("main", 2), In("main")}}});
    QSignalSpy inst(window, &CWindow::InstSelected), back(window, &CWindow::BacktraceSelected),
        func(window, &CWindow::FuncSelected);
    window->SelectItem(TRIPLE{1, -1, 0});
    ASSERT_EQ(inst.size(), 1);
    EXPECT_EQ(inst.last().at(0).toULongLong(), ~0ull) << "a header selects no instruction";
    EXPECT_EQ(func.size(), 1);
    window->SelectItem(TRIPLE{0, 0, 0});
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.last().at(0).toLongLong(), 0) << "the current PC line";
    // A column selection over three lines: three pieces of the same columns.
    window->SelectItem(TRIPLE{1, 1, 2});
    QTest::keyClick(window->Canvas(), Qt::Key_Down, Qt::ShiftModifier | Qt::AltModifier);
    QTest::keyClick(window->Canvas(), Qt::Key_Down, Qt::ShiftModifier | Qt::AltModifier);
    for (int i = 0; i < 4; ++i) QTest::keyClick(window->Canvas(), Qt::Key_Right, Qt::ShiftModifier | Qt::AltModifier);
    const QStringList pieces = window->GetSelectedText().split(QLatin1Char('\n'));
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0], window->GetLineText(TRIPLE{1, 1, 0}).mid(2, 4));
    EXPECT_EQ(pieces[1], window->GetLineText(TRIPLE{1, 0, 0}).mid(2, 4));
    EXPECT_EQ(pieces[2], window->GetLineText(TRIPLE{0, -1, 0}).mid(2, 4));
}

TEST_F(InstTraceWindowTest, FindFromAScriptSearchesWithoutTheDialog) {
    Store({{2, {In("memset"), In("main", 2), In("main")}}});
    Unattended::SetUnattended(true);
    // Every match of "080" from the top, as the search lists them.
    ITRACE_SEARCH s{QStringLiteral("080")};
    const QList<ITRACE_MATCH> all = InstTrace_FindAll(s, window->TextContext());
    ASSERT_GE(all.size(), 4);
    const auto at = [&](const ITRACE_MATCH& m) {
        return TRIPLE{m.pos.item, m.pos.line, m.pos.column + (m.pos.line >= 0 ? window->TimestampColumnsShown() : 0)};
    };
    window->SelectItem(TRIPLE{ITRACE_GetTotalItems() - 1, -1, 0});  // the oldest header
    window->ShowFindInTraceDialog(QStringLiteral("080"));
    EXPECT_FALSE(CFindInTraceDialog::Instance()->isVisible()) << "no window for a script";
    EXPECT_EQ(window->Anchor(), at(all[0]));
    for (qsizetype i = 1; i < all.size(); ++i) {
        window->OnActionFindNextTriggered();
        EXPECT_EQ(window->Anchor(), at(all[i])) << i;
    }
    window->OnActionFindNextTriggered();
    EXPECT_EQ(window->Anchor(), at(all.last())) << "no wrap to the top";
    window->OnActionFindPreviousTriggered();
    EXPECT_EQ(window->Anchor(), at(all[all.size() - 2]));
}

TEST_F(InstTraceWindowTest, LocalActionsCarryTheCommandTableNames) {
    // Each local action is named as its row of the command table; a name of
    // its own would leave the row without its action.
    QStringList names, unknown;
    for (QAction* a : window->actions()) {
        const QString name = a->objectName();
        if (!name.startsWith(QLatin1String("actionITrace"))) continue;
        names << name;
        bool row = false;
        for (int id = 0; id < kActionIdCount && !row; ++id) row = GetActionInfo(id).objectName == name;
        if (!row) unknown << name;
    }
    EXPECT_EQ(names.size(), 14);
    EXPECT_TRUE(unknown.isEmpty()) << unknown.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("actionITraceSetSyncWithCode")));
    EXPECT_TRUE(names.contains(QStringLiteral("actionITraceFindPrev")));
}

TEST_F(InstTraceWindowTest, TimeReferencesToggleShowAndGoTo) {
    TRC_ClearTimeRefs();
    Store({{2, {In("main", 4), In("main", 3), In("main", 2), In("main", 1), In("main")}}});
    ASSERT_EQ(ITRACE_GetItemInstCount(1), 5);  // g = 1..5 in run 1, the PC alone in run 0
    auto action = [&](const char* name) { return window->findChild<QAction*>(QLatin1String(name)); };
    QAction* toggle = action("actionITraceToggleTimeRef");
    QAction* clear = action("actionITraceClearTimeRefs");
    QAction* go = action("actionITraceGotoTimeRef");
    ASSERT_TRUE(toggle && clear && go);
    EXPECT_FALSE(clear->isVisible() || go->isVisible()) << "no references yet";
    QSignalSpy changed(window, &CWindow::TimeReferencesChanged);

    window->SelectItem(TRIPLE{1, -1, 0});
    toggle->trigger();
    EXPECT_EQ(TRC_GetTimeRefCount(), 0) << "a header carries no time";
    EXPECT_EQ(changed.size(), 0);

    window->SelectItem(TRIPLE{1, 3, 0});  // g = 4
    toggle->trigger();
    ASSERT_EQ(changed.size(), 1);
    ASSERT_EQ(TRC_GetTimeRefCount(), 1);
    EXPECT_EQ(TRC_GetTimeRef(0), ITRACE_TimeOfInst(4)) << "the list the timeline draws";
    EXPECT_TRUE(clear->isVisible() && go->isVisible());
    // The reference's line reads "** REF **" in the column, widened for it; the
    // others keep their instruction counts.
    window->Canvas()->repaint();
    EXPECT_GE(window->TimestampColumnsShown(), 10);
    EXPECT_TRUE(window->GetLineText(TRIPLE{1, 3, 0}).startsWith(QStringLiteral("** REF **")));
    EXPECT_TRUE(window->GetLineText(TRIPLE{1, 2, 0}).startsWith(QStringLiteral("3 ")));
    EXPECT_TRUE(window->GetLineText(TRIPLE{0, 0, 0}).startsWith(QStringLiteral("PC ")));

    // Go To from a newer line lands on the reference; from an older one nothing moves.
    window->SelectItem(TRIPLE{1, 0, 0});
    go->trigger();
    EXPECT_EQ(ITRACE_GetInstIndex(window->Cursor()), 4);
    window->SelectItem(TRIPLE{1, 4, 0});
    go->trigger();
    EXPECT_EQ(ITRACE_GetInstIndex(window->Cursor()), 5) << "no reference before the oldest line";

    clear->trigger();
    EXPECT_EQ(TRC_GetTimeRefCount(), 0);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_FALSE(clear->isVisible() || go->isVisible());
    EXPECT_FALSE(window->GetLineText(TRIPLE{1, 3, 0}).startsWith(QStringLiteral("** REF **")));
}

TEST_F(InstTraceWindowTest, TimestampFormatsOfATracePinSource) {
    Store({{2, {In("main", 2), In("main", 1), In("main")}}});
    SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 1, false);
    TRC_SetCpuClock(1000000);
    const struct {
        int format;
        const char* header;  // run 1: three instructions of one cycle (1 us) each
    } cases[] = {{1, "3 "}, {2, "3 cycles (3) "}, {3, "3\u2008000 ns (3) "}};
    for (const auto& c : cases) {
        SYSVAR_SetValue(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), uint64_t(c.format), false);
        EXPECT_EQ(window->GetRunCountText(1), QString::fromUtf8(c.header)) << c.format;
        EXPECT_TRUE(window->GetRunHeaderText(1).endsWith(QString::fromUtf8(c.header)));
    }
    // The trace buffer records no times: only instruction counts, whatever the preference.
    SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 2, false);
    EXPECT_EQ(window->GetRunCountText(1), QStringLiteral("3 "));
    SYSVAR_SetValue(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), 1, false);
}

// The Export action asks for the count and the file, then runs Export.Trace with
// them; an existing file is only replaced after a yes; nothing opens unattended.
TEST_F(InstTraceWindowTest, ExportDialogRunsExportTrace) {
    Store({{2, {In("main", 2), In("main", 1), In("main")}}});
    ActionRecorder recorder({ID_EXPORT_TRACE});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.csv"));
    QAction* exportAction = window->findChild<QAction*>(QStringLiteral("actionWinExport"));
    ASSERT_TRUE(exportAction);
    QString title, count;
    ASSERT_TRUE(DriveModalDialog<CInstTraceExportDialog>(exportAction, [&](CInstTraceExportDialog* d) {
        title = d->windowTitle();
        count = d->CountField()->text();
        EXPECT_TRUE(d->FileField()->text().endsWith(QStringLiteral(".csv")));
        d->CountField()->setText(QStringLiteral("2k"));
        d->FileField()->setText(path);
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }));
    EXPECT_EQ(title, QStringLiteral("Export Instruction Trace Data"));
    EXPECT_EQ(count, QStringLiteral("4")) << "the trace's count: three stored and the PC";
    ASSERT_EQ(recorder.runs, QStringList{QStringLiteral("265: ") + path + QStringLiteral("|2000")});

    // An existing file: answering No keeps the dialog open and runs nothing.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    bool stayed = false, asked = false;
    std::function<void()> answerNo = [&] {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        if (!box) return QTimer::singleShot(10, answerNo);
        asked = true;
        if (QAbstractButton* no = box->ButtonBox()->button(QDialogButtonBox::No)) no->click();
        else box->reject();
    };
    ASSERT_TRUE(DriveModalDialog<CInstTraceExportDialog>(exportAction, [&](CInstTraceExportDialog* d) {
        d->FileField()->setText(path);
        QTimer::singleShot(0, answerNo);
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        stayed = d->isVisible();
        d->reject();
    }));
    EXPECT_TRUE(asked) << "the overwrite question";
    EXPECT_TRUE(stayed);
    EXPECT_EQ(recorder.runs.size(), 1);

    // Without a person the gate answers; no dialog, no export.
    Unattended::SetUnattended(true);
    exportAction->trigger();
    QTest::qWait(20);  // nothing tells that no export starts
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(recorder.runs.size(), 1);
}

// The count field's text as the export reads it.
TEST(InstTraceExportRows, CountTexts) {
    const struct {
        const char* text;
        uint64_t rows;  // of 5,000 with a maximum of 10,000,000
    } cases[] = {{"2k", 2000},  {"2K", 2000}, {"4M", 5000},   {"1\u2008234", 1234}, {"1,234", 1234},
                 {"1 234", 1234}, {"0", 5000}, {"abc", 5000}, {"", 5000},            {"0.002k", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(InstTraceExportRowLimit(QString::fromUtf8(c.text), 10000000, 5000), c.rows) << c.text;
    EXPECT_EQ(InstTraceExportRowLimit(QStringLiteral("x"), 300, 5000), 300u) << "the maximum when no count";
}

namespace {
// A breakpoint on one address and a disabled stop tracepoint on another.
struct TwoPoints : ISourceBreakpoints {
    uint64_t bp = 0, tp = 0;
    SrcPointMarks BreakpointAtSrcLoc(const CSrcLoc&) override { return {}; }
    SrcPointMarks AddrBreakpointOnSrcLine(const CSrcLoc&) override { return {}; }
    SrcPointMarks BreakpointAtAddr(uint64_t a) override { return a == bp ? SrcPointMarks{1} : SrcPointMarks{}; }
    SrcPointMarks TracepointAtSrcLoc(const CSrcLoc&) override { return {}; }
    SrcPointMarks TracepointAtAddr(uint64_t a) override {
        SrcPointMarks m;
        if (a == tp) m.state = 2, m.operation = 1;
        return m;
    }
    void ShiftSrcBreakpoints(uint32_t, int, int) override {}
};

// Whether the canvas shows a strongly red pixel (the breakpoint icon) in the rectangle.
bool HasRed(const QImage& image, const QRect& r) {
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 170 && c.green() < 110 && c.blue() < 110) return true;
        }
    return false;
}
}  // namespace

TEST_F(InstTraceWindowTest, BreakpointAndTracepointIconsAndTheirMarkers) {
    TwoPoints points;
    points.bp = In("main", 1);
    points.tp = In("main", 2);
    SetSourceBreakpoints(&points);
    Store({{2, {In("main", 3), In("main", 2), In("main", 1), In("main")}}});
    EXPECT_EQ(CInstTraceWindow::PointIconsAt(points.bp), std::make_pair(int(ICON_BP), int(ICON_NONE)));
    EXPECT_EQ(CInstTraceWindow::PointIconsAt(points.tp), std::make_pair(int(ICON_TP_DISABLED), int(ICON_TRACE_STOP)));
    EXPECT_EQ(CInstTraceWindow::PointIconsAt(In("main")), std::make_pair(int(ICON_NONE), int(ICON_NONE)));
    // Lines 1 and 2 of run 1 (g = 2, 3) carry the points; their texts leave room for the icon.
    EXPECT_TRUE(window->GetLineText(TRIPLE{1, 1, 0}).startsWith(QStringLiteral("  ")));
    EXPECT_TRUE(window->GetLineText(TRIPLE{1, 2, 0}).startsWith(QStringLiteral("  ")));
    EXPECT_FALSE(window->GetLineText(TRIPLE{1, 0, 0}).startsWith(QStringLiteral(" ")));
    window->SelectItem(TRIPLE{0, 0, 0});
    const QImage shot = window->Canvas()->grab().toImage();
    const auto iconArea = [&](int line) {
        const QRect r = window->LineRect(TRIPLE{1, line, 0});
        return QRect(2, r.top(), window->LineHeight(), r.height());
    };
    EXPECT_TRUE(HasRed(shot, iconArea(1))) << "the breakpoint's red dot";
    EXPECT_FALSE(HasRed(shot, iconArea(0)));
    EXPECT_FALSE(HasRed(shot, iconArea(3)));
    SetSourceBreakpoints(nullptr);
    EXPECT_FALSE(window->GetLineText(TRIPLE{1, 1, 0}).startsWith(QStringLiteral(" ")));
}

TEST_F(InstTraceWindowTest, ALongSelectionIsPaintedAtEveryScrollPosition) {
    // More lines than a paint may walk: the selection starts far above the canvas.
    std::vector<uint64_t> lines;
    for (int i = 0; i < 120000; ++i) lines.push_back(In("main", i % 8));
    Store({{2, lines}});
    window->SelectAll();
    QScrollBar* bar = window->VerticalScrollBar();
    const QColor selected = GuiUtil::GetSelectionColor(window->Canvas()->hasFocus());
    for (int percent : {0, 50, 100}) {
        bar->setValue(int(int64_t(bar->maximum()) * percent / 100));
        const QImage shot = window->Canvas()->grab().toImage();
        int marked = 0;
        for (int x = 0; x < shot.width(); ++x) marked += shot.pixelColor(x, shot.height() / 2) == selected;
        EXPECT_GT(marked, 50) << percent << "% of the way to the oldest line";
    }
    window->UnselectAll();
    const QImage shot = window->Canvas()->grab().toImage();
    int marked = 0;
    for (int x = 0; x < shot.width(); ++x) marked += shot.pixelColor(x, shot.height() / 2) == selected;
    EXPECT_EQ(marked, 0) << "nothing selected";
}

TEST_F(InstTraceWindowTest, PinnedHeaderOfARunFillingTheCanvasTop) {
    std::vector<uint64_t> lines;
    for (int i = 0; i < 300; ++i) lines.push_back(In("main", i % 8));
    Store({{2, lines}});
    ASSERT_EQ(ITRACE_GetTotalItems(), 2);  // the PC in memset, 300 lines of main
    window->VerticalScrollBar()->setValue(0);
    window->Canvas()->repaint();
    EXPECT_EQ(window->PinnedRun(), 1) << "main's header lies far above the canvas";
    // Scrolled to the oldest end the header itself is visible: nothing pinned.
    window->VerticalScrollBar()->setValue(window->VerticalScrollBar()->maximum());
    window->Canvas()->repaint();
    EXPECT_EQ(window->PinnedRun(), -1);
    // A click on the pinned header's expand marker collapses its run.
    window->VerticalScrollBar()->setValue(0);
    window->Canvas()->repaint();
    ASSERT_EQ(window->PinnedRun(), 1);
    const int h = window->HeaderHeight();
    QTest::mouseClick(window->Canvas(), Qt::LeftButton, {}, QPoint(h / 3 + 3, 2 + h / 3 + 2));
    EXPECT_FALSE(ITRACE_GetItem(1)->expanded);
    EXPECT_EQ(window->Cursor().item, 1);
    EXPECT_EQ(window->Cursor().line, -1);
}

// Find All lists every match in a tab of the find results window; a row shown
// there selects its match in the trace. The texts found go to the history, and
// Escape brings back the first of them.
TEST_F(InstTraceWindowTest, FindAllFillsAResultsTabAndTheHistory) {
    Store({{2, {In("memset"), In("main", 2), In("main")}}});
    Unattended::SetUnattended(true);
    CFindInTraceDialog* dialog = CFindInTraceDialog::Instance();
    dialog->Options() = ITRACE_SEARCH{QStringLiteral("080")};
    const QList<ITRACE_MATCH> all = InstTrace_FindAll(dialog->Options(), window->TextContext());
    ASSERT_GE(all.size(), 3);
    EXPECT_EQ(dialog->FindAll(), int(all.size()));
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    ASSERT_TRUE(results);
    const auto* tab = results->CurrentTab();
    ASSERT_TRUE(tab && tab->kind == 1);
    EXPECT_EQ(results->GetTextLineCnt(), int(all.size()) + 2) << "title, the matches, the count line";
    EXPECT_EQ(dialog->HistoryItems().value(0), QStringLiteral("080"));
    // The second match's row: the trace selects it (columns after the timestamp).
    QSignalSpy shown(results, &CFindResultsWindow::MatchSelectedTrace);
    results->Viewer()->GotoLine(QPoint(0, 2), false, false);
    results->ShowSelectedResult();
    ASSERT_EQ(shown.size(), 1);
    const ITRACE_MATCH& m = all[1];
    const int shift = m.pos.line >= 0 ? window->TimestampColumnsShown() : 0;
    EXPECT_EQ(window->Anchor(), (TRIPLE{m.pos.item, m.pos.line, m.pos.column + shift}));
    EXPECT_EQ(window->Cursor().column - window->Anchor().column, m.length);
    // A second text found, then Escape: the first comes back.
    dialog->Options().text = QStringLiteral("main");
    ASSERT_TRUE(dialog->FindNext() || dialog->FindPrevious());
    EXPECT_EQ(dialog->HistoryItems().mid(0, 2), (QStringList{QStringLiteral("main"), QStringLiteral("080")}));
    dialog->reject();
    EXPECT_EQ(dialog->Options().text, QStringLiteral("080"));
    delete results;
}

// The options chosen in the dialog come back in the next program run (a new
// dialog); Use Unix-Style Wildcards always starts off.
TEST_F(InstTraceWindowTest, FindOptionsOutliveTheDialog) {
    CFindInTraceDialog* dialog = CFindInTraceDialog::Instance();
    auto box = [&](const char* text) {
        for (QCheckBox* b : dialog->findChildren<QCheckBox*>())
            if (b->text() == QLatin1String(text)) return b;
        ADD_FAILURE() << text;
        return static_cast<QCheckBox*>(nullptr);
    };
    for (QCheckBox* b : dialog->findChildren<QCheckBox*>()) b->setChecked(false);
    box("Match Case")->setChecked(true);
    box("Use Regular Expressions")->setChecked(true);
    box("Address")->setChecked(true);
    box("Function Header")->setChecked(true);
    dialog->findChild<QComboBox*>()->setEditText(QStringLiteral("ld.*r"));
    EXPECT_EQ(dialog->Options().locations, ITRACE_LOOK_ADDRESS | ITRACE_LOOK_HEADER);
    delete dialog;
    dialog = CFindInTraceDialog::Instance();
    EXPECT_TRUE(dialog->Options().matchCase);
    EXPECT_TRUE(dialog->Options().useRegexp);
    EXPECT_FALSE(dialog->Options().matchWholeWord);
    EXPECT_EQ(dialog->Options().locations, ITRACE_LOOK_ADDRESS | ITRACE_LOOK_HEADER);
    EXPECT_EQ(dialog->Options().text, QStringLiteral("ld.*r"));
    EXPECT_TRUE(box("Match Case")->isChecked());
    EXPECT_FALSE(box("Assembly Code")->isChecked());
    // Wildcards (which turn regular expressions off) are not kept.
    box("Use Unix-Style Wildcards")->setChecked(true);
    EXPECT_FALSE(dialog->Options().useRegexp);
    delete dialog;
    dialog = CFindInTraceDialog::Instance();
    EXPECT_FALSE(dialog->Options().useWildcards);
    EXPECT_FALSE(dialog->Options().useRegexp);
    // Every location again for the tests after this one.
    dialog->Options() = ITRACE_SEARCH{};
    delete dialog;
}

// The option frames fold on a press on their labels; the dialog keeps to the
// main window's corner it was left nearest to and moves along with it.
TEST_F(InstTraceWindowTest, FindDialogFramesFoldAndTheDialogFollowsItsParent) {
    QWidget parent;
    parent.setGeometry(100, 100, 900, 700);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    auto* dialog = new CFindInTraceDialog(&parent);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* frame = dialog->findChild<QFrame*>(QStringLiteral("frameFindOptions"));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->isVisible());
    QTest::mousePress(dialog->findChild<QLabel*>(QStringLiteral("labelFindOptions")), Qt::LeftButton);
    EXPECT_FALSE(dialog->FindOptionsVisible());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(dialog->findChild<QFrame*>(QStringLiteral("frameLocationOptions"))->isVisible());
    QTest::mousePress(dialog->findChild<QLabel*>(QStringLiteral("buttonFindOptions")), Qt::LeftButton);
    EXPECT_TRUE(frame->isVisible());

    // Left near the parent's top-right corner and closed: that corner is remembered.
    const QRect p = parent.frameGeometry();
    dialog->move(p.right() - dialog->frameGeometry().width() - 20, p.top() + 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->frameGeometry().top() == p.top() + 30; }, 5000));
    dialog->accept();
    EXPECT_EQ(dialog->Anchor().anchor, ITRACE_ANCHOR_TOP_RIGHT);
    dialog->show();
    const QPoint before = dialog->frameGeometry().topLeft();
    parent.move(parent.pos() + QPoint(60, 40));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->frameGeometry().topLeft() == before + QPoint(60, 40); }, 5000))
        << dialog->frameGeometry().x() - before.x() << "," << dialog->frameGeometry().y() - before.y();
    // Wider by 200 pixels: the gap to the parent's right edge grows in proportion.
    // Measured from the parent's own rectangle (its window frame is not part of it).
    const int gap = parent.geometry().right() - dialog->frameGeometry().right();
    const int width = parent.width();
    parent.resize(width + 200, parent.height());
    const int expected = int(std::lround(gap * double(width + 200) / width));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return parent.geometry().right() - dialog->frameGeometry().right() == expected; }, 5000))
        << parent.geometry().right() - dialog->frameGeometry().right() << " vs " << expected << " (gap " << gap << ")";
    delete dialog;
}
