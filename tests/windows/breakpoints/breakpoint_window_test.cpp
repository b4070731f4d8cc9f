// The breakpoint window offscreen on demofirm (at -O0 and -O1), the device
// controller without a target: a source line's addresses against
// gdb-multiarch's "break file:line", the jobs and rows that setting, disabling
// and clearing make, the action rules, and the user-file lines read back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>

#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "bp_locations.h"
#include "demofirm_lines.h"
#include "action_ids.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "device_test_util.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "elfw_src_queries.h"
#include "action_invocation.h"
#include "enum_names.h"
#include "fake_target.h"
#include "hostif.h"
#include "gui_actions.h"
#include "kelvo_test_support.h"
#include "msg_catalogue.h"
#include "app_log.h"
#include "point_entries.h"
#include "tree_view.h"

namespace kelvo::test {
namespace {

class BreakpointWindowOffline : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(GetParam()));
        InitEnumRegistry();
        CDeviceEventWorker::Reset();
        CDeviceEventWorker::SetGuiThread();
        ELFW_RegisterServices();
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(GetParam())), 0);
        window_ = CBreakpointWindow::GetInstance();
        window_->Clear();
        Settle();
        // As the user names it: the file name and a line.
        file_ = BpParseSrcLocText(QStringLiteral("demofirm.c:%1").arg(LineOf("NumPrimes++;"))).file;
        ASSERT_NE(file_, 0u);
        ASSERT_NE(file_, 0xFFFFFFFFu);
    }
    void TearDown() override {
        if (window_) {
            window_->Clear();
            Settle();
        }
        ELFW_Close();
    }
    // Until every job of the window has come back, then the list is rebuilt.
    void Settle() {
        ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
        window_->UpdateAll();
    }
    CSrcLoc Line(const char* marker) { return CSrcLoc{file_, uint32_t(LineOf(marker)), 0, 0}; }
    std::set<uint64_t> DeviceAddrs() {
        std::set<uint64_t> addrs;
        for (const BP& b : CDevice::GetInstance()->CopyBPList()) addrs.insert(b.Addr);
        return addrs;
    }

    CBreakpointWindow* window_ = nullptr;
    uint32_t file_ = 0;
};

TEST_P(BreakpointWindowOffline, SourceLineAddressesAreGdbsAndBecomeOneRowWithChildren) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    for (const char* marker : {"NumPrimes++;", "aIsPrime[j] = 0;", "puts(\"Error\")"}) {
        SCOPED_TRACE(marker);
        const CSrcLoc loc = Line(marker);
        ASSERT_GT(loc.line, 0u);
        const QList<U64> ours = CBreakpointWindow::GetLineStartAddrs(loc);
        const std::set<uint64_t> gdb = GdbBreakAddrs(GetParam(), int(loc.line));
        ASSERT_FALSE(gdb.empty());
        EXPECT_EQ(std::set<uint64_t>(ours.begin(), ours.end()), gdb);

        window_->SetBreakpointOnSrcLoc(loc, BP_STATE_ON, BP_TYPE_ANY);
        EXPECT_TRUE(window_->IsUpdating());
        Settle();
        EXPECT_EQ(DeviceAddrs(), gdb) << "the device holds the line's addresses";
        const auto& rows = window_->BreakpointsModel()->Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->Kind, uint32_t(SrcLocBreakpoint));
        EXPECT_EQ(rows[0]->Children.size(), gdb.size());
        const QModelIndex first = window_->BreakpointsModel()->index(0, 0);
        EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        window_->SetBreakpointOnSrcLoc(loc, BP_STATE_DISABLED, BP_TYPE_ANY);
        Settle();
        EXPECT_EQ(window_->BreakpointsModel()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        EXPECT_EQ(window_->GetBreakpointAtSrcLoc(loc).State, uint32_t(BP_STATE_DISABLED));

        window_->ClearBreakpointOnSrcLoc(loc);
        Settle();
        EXPECT_TRUE(DeviceAddrs().empty());
        EXPECT_TRUE(window_->BreakpointsModel()->Rows().empty());
    }
}

// Two lines of the same file and an address: three rows, the address row
// after the line rows, each with its own key; a line whose number equals
// another file's key arithmetic does not merge with it.
TEST_P(BreakpointWindowOffline, RowsKeepTheirPlacesAndKinds) {
    const CSrcLoc a = Line("NumPrimes++;"), b = Line("aIsPrime[j] = 0;");
    window_->SetBreakpointOnSrcLoc(a, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    WP wp = WpEmpty();
    wp.Addr = 0x20000000;
    wp.State = BP_STATE_ON;
    window_->SendDataBreakpoint(wp);
    window_->SetBreakpointOnAddr(0x08000100, BP_STATE_ON, BP_TYPE_ANY);
    window_->SetBreakpointOnSrcLoc(b, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    const auto& rows = window_->BreakpointsModel()->Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]->LocationPath, a.ToPathString()) << "the first row stays first";
    EXPECT_EQ(rows[1]->Kind, uint32_t(SrcLocBreakpoint));
    EXPECT_EQ(rows[2]->Kind, uint32_t(AddrBreakpoint));
    EXPECT_EQ(rows[3]->Kind, uint32_t(DataBreakpoint)) << "data rows follow every code row";
    std::set<U64> keys;
    for (const auto& r : rows) keys.insert(r->Key);
    EXPECT_EQ(keys.size(), rows.size());
}

// The actions offered for the current place, by the place's state.
TEST_P(BreakpointWindowOffline, ActionRulesFollowTheCurrentPlace) {
    const CSrcLoc loc = Line("NumPrimes++;");
    struct Row {
        const char* name;
        int state;  // -1: no breakpoint
        std::set<int> shown;
    } rows[] = {
        {"no breakpoint", -1, {ID_BP_SET, ID_BP_SET_START_TP, ID_BP_SET_STOP_TP}},
        {"on", BP_STATE_ON, {ID_BP_CLEAR, ID_BP_DISABLE, ID_BP_DISABLE_ALL, ID_BP_SET_START_TP, ID_BP_SET_STOP_TP}},
        {"disabled", BP_STATE_DISABLED,
         {ID_BP_CLEAR, ID_BP_ENABLE, ID_BP_ENABLE_ALL, ID_BP_SET_START_TP, ID_BP_SET_STOP_TP}},
    };
    const int watched[] = {ID_BP_SET,          ID_BP_CLEAR,          ID_BP_ENABLE,         ID_BP_DISABLE,
                           ID_BP_ENABLE_ALL,   ID_BP_DISABLE_ALL,    ID_BP_SET_START_TP,   ID_BP_SET_STOP_TP,
                           ID_BP_CLEAR_START_TP, ID_BP_ENABLE_START_TP, ID_BP_DISABLE_START_TP, ID_BP_SET_WP};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.state >= 0) window_->SetBreakpointOnSrcLoc(loc, BP_STATES(r.state), BP_TYPE_ANY);
        Settle();
        window_->SetCurrentSrcLoc(loc);
        for (int id : watched) {
            QAction* action = GetAction(id);
            ASSERT_NE(action, nullptr) << id;
            EXPECT_EQ(action->isVisible(), r.shown.count(id) == 1) << "action " << id;
        }
    }
    // The one shortcut of enable-all and disable-all sits on the one offered.
    EXPECT_TRUE(GetAction(ID_BP_DISABLE_ALL)->shortcut().isEmpty());
    EXPECT_FALSE(GetAction(ID_BP_ENABLE_ALL)->shortcut().isEmpty());
}

TEST_P(BreakpointWindowOffline, PointLinesSurviveClearAndRestore) {
    const CSrcLoc loc = Line("NumPrimes++;");
    window_->SetBreakpointOnSrcLoc(loc, BP_STATE_ON, BP_TYPE_SOFT);
    window_->SetBreakpointOnAddr(0x08000100, BP_STATE_DISABLED, BP_TYPE_ANY);
    Settle();
    CBreakpoint extras = window_->GetBreakpointAtSrcLoc(loc);
    extras.Condition = QStringLiteral("NumPrimes == 100, really");
    extras.ConsoleMsg = QStringLiteral("hit \"100\"");
    window_->AddBreakpoint(extras);
    CBreakpoint byAddr = window_->BreakpointsModel()->GetBreakpointAtAddr(0x08000100);
    byAddr.SkipCount = 2;
    window_->AddBreakpoint(byAddr);
    TP tp = TpFromLocationText(TP_OP_STOP_TRACE, QStringLiteral("0x08000200"));
    tp.State = BP_STATE_ON;
    window_->SendTracepoint(tp);
    Settle();
    const QStringList before = window_->GetPointLines();
    ASSERT_EQ(before.size(), 3) << before.join(u'\n').toStdString();

    window_->Clear();
    Settle();
    EXPECT_TRUE(window_->GetPointLines().isEmpty());
    for (const QString& line : before) window_->RestorePointLine(line);
    Settle();
    EXPECT_EQ(window_->GetPointLines().join(u'\n').toStdString(), before.join(u'\n').toStdString());
    // The restored extras reach the device: its entries ask the host about hits.
    for (const BP& b : CDevice::GetInstance()->CopyBPList()) EXPECT_EQ(b.HostCheck, 1) << std::hex << b.Addr;
}

// Lines inserted or removed in the editor move the line breakpoints at and
// after the edit; one inside removed lines lands on the first line after them.
TEST_P(BreakpointWindowOffline, EditedLinesMoveTheLineBreakpointsAfterThem) {
    const uint32_t f = uint32_t(LineOf("NumPrimes = 0;"));
    ASSERT_GT(f, 5u);
    auto lines = [&] {
        std::set<uint32_t> out;
        for (const CBreakpoint& bp : window_->BreakpointsModel()->GetBreakpoints())
            if (bp.HasValidSrcLoc() && !bp.IsSrcLocMember && bp.SrcLoc.file == file_) out.insert(bp.SrcLoc.line);
        return out;
    };
    const struct {
        const char* name;
        int delta;
        std::set<uint32_t> before, after;
    } rows[] = {
        {"two lines inserted", 2, {f - 3, f, f + 1, f + 5}, {f - 3, f + 2, f + 3, f + 7}},
        {"three lines removed", -3, {f - 3, f + 1, f + 3, f + 5}, {f - 3, f, f + 2}},
        {"removed at the first line", -5, {1 + 1, 1 + 7}, {1, 1 + 2}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        window_->Clear();
        Settle();
        for (uint32_t line : r.before) window_->SetBreakpointOnSrcLoc(CSrcLoc{file_, line, 0, 0}, BP_STATE_ON, BP_TYPE_ANY);
        Settle();
        ASSERT_EQ(lines(), r.before);
        const uint32_t at = r.before.size() == 2 ? 1u : f;
        window_->ShiftSrcBreakpoints(CSrcLoc{file_, at, 0, 0}, r.delta);
        Settle();
        EXPECT_EQ(lines(), r.after);
    }
}

// The view's index of the top-level row whose breakpoint satisfies `match`.
QModelIndex FindRow(CBreakpointWindow* window, const std::function<bool(const CBreakpoint&)>& match, int column) {
    QAbstractItemModel* m = window->GetView()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex index = m->index(r, column);
        if (match(window->BreakpointsModel()->GetBreakpointAtIndex(window->ToSourceIndex(index)))) return index;
    }
    return {};
}

// Commands the window runs, seen at the action table without a main window.
struct CommandLog {
    std::vector<std::pair<int, QStringList>> runs;
    std::vector<std::unique_ptr<QAction>> actions;
    explicit CommandLog(std::initializer_list<int> ids) {
        for (int id : ids) {
            actions.push_back(std::make_unique<QAction>());
            LinkAction(id, actions.back().get());
            SetActionAvailable(id, true);
            QObject::connect(actions.back().get(), &QAction::triggered, [this, id] { runs.emplace_back(id, GetActionParameters(id)); });
        }
    }
};

// Clicks publish the point's place only while the window has the focus: a
// line's breakpoint its first address then its line, an address breakpoint
// its line then its address. Enter shows the place, except on the check box.
TEST_P(BreakpointWindowOffline, ClicksAndEnterFollowTheFocusAndTheColumn) {
    const CSrcLoc loc = Line("NumPrimes++;");
    const CSrcLoc other = Line("NumPrimes = 0;");
    const uint64_t otherAddr = ELFW_GetAddrBySrcLoc(other);
    window_->SetBreakpointOnSrcLoc(loc, BP_STATE_ON, BP_TYPE_ANY);
    window_->SetBreakpointOnAddr(otherAddr, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    CommandLog log({ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY});
    std::vector<std::string> heard;
    QObject listener;  // the connections end with the test
    QObject::connect(window_, &CWindow::InstSelected, &listener,
                     [&](quint64 a) { heard.push_back("inst " + std::to_string(a)); });
    QObject::connect(window_, &CWindow::SrcLocSelected, &listener,
                     [&](const CSrcLoc& l, int) { heard.push_back("line " + std::to_string(l.line)); });
    auto byLine = [&](const CBreakpoint& b) { return b.HasValidSrcLoc() && !b.IsSrcLocMember && b.SrcLoc.line == loc.line; };
    auto byAddr = [&](const CBreakpoint& b) { return !b.HasValidSrcLoc() && b.Address == otherAddr; };
    QTreeView* view = window_->GetView();
    QWidget host;  // as in the main window: the window is no top-level widget
    QWidget* oldParent = window_->parentWidget();
    window_->setParent(&host);

    emit qApp->focusChanged(nullptr, nullptr);
    view->setCurrentIndex(FindRow(window_, byLine, 1));
    EXPECT_TRUE(heard.empty()) << "another window has the focus";

    emit qApp->focusChanged(nullptr, view);
    heard.clear();
    view->setCurrentIndex(FindRow(window_, byAddr, 1));
    view->setCurrentIndex(FindRow(window_, byLine, 1));
    const std::vector<std::string> expected = {
        "line " + std::to_string(ELFW_GetSrcLocByAddr(otherAddr).line), "inst " + std::to_string(otherAddr),
        "inst " + std::to_string(ELFW_GetAddrBySrcLoc(loc)), "line " + std::to_string(loc.line)};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(window_->CurrentBreakpoint().SrcLoc.line, loc.line);

    QTest::keyClick(view, Qt::Key_Enter);
    view->setCurrentIndex(FindRow(window_, byLine, 0));
    QTest::keyClick(view, Qt::Key_Enter);  // the check box only toggles
    view->setCurrentIndex(FindRow(window_, byAddr, 1));
    QTest::keyClick(view, Qt::Key_Enter);
    std::vector<int> shown;
    for (const auto& run : log.runs) shown.push_back(run.first);
    EXPECT_EQ(shown, (std::vector<int>{ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY}));
    emit qApp->focusChanged(view, nullptr);
    window_->setParent(oldParent);
}

QStringList& LoggedLines() {
    static QStringList lines;
    return lines;
}

// A comment line chosen in the source stands for the next line with code:
// setting there says so and sets on the code line.
TEST_P(BreakpointWindowOffline, ABreakpointOnACommentLineGoesToTheNextCodeLine) {
    const CSrcLoc comment = Line("NumItems must not exceed");
    const CSrcLoc code = window_->FindExecutableSrcLoc(comment);
    ASSERT_GT(code.line, comment.line);
    CommandLog log({ID_BREAK_SET_ON_SRC});
    ASSERT_TRUE(QMetaObject::invokeMethod(window_, "OnSrcLocSelected", Qt::DirectConnection, Q_ARG(CSrcLoc, comment),
                                          Q_ARG(int, 0)));
    EXPECT_EQ(window_->CurrentBreakpoint().SrcLoc.line, code.line);
    LoggedLines().clear();
    LogSetConsoleSink([](const QString& text, int) { LoggedLines().append(text); });
    TriggerAction(ID_BP_SET);
    LogSetConsoleSink(nullptr);
    ASSERT_EQ(log.runs.size(), 1u);
    EXPECT_EQ(log.runs[0].second.value(0), code.ToPathString());
    const QString note = QStringLiteral("Cannot set breakpoint on source location \"%1\". Setting breakpoint on next "
                                        "code line \"%2\" instead.")
                             .arg(comment.ToNameString(), code.ToNameString());
    EXPECT_TRUE(LoggedLines().join(u'\n').contains(note)) << LoggedLines().join(u'\n').toStdString();
}

// The check-box column is exported as "State" with words; the dock's tab shows the ampersand.
TEST_P(BreakpointWindowOffline, ExportWordsAndDockTitle) {
    window_->SetBreakpointOnSrcLoc(Line("NumPrimes++;"), BP_STATE_ON, BP_TYPE_ANY);
    window_->SetBreakpointOnAddr(ELFW_GetAddrBySrcLoc(Line("NumPrimes = 0;")), BP_STATE_DISABLED, BP_TYPE_ANY);
    Settle();
    const QList<int> columns = {0, 1};
    EXPECT_EQ(window_->GetExportHeaderText(columns, 0), QStringLiteral("State"));
    QStringList states;
    QAbstractItemModel* m = window_->GetView()->model();
    for (int r = 0; r < m->rowCount(); ++r) states << window_->GetExportCellText(m->index(r, 0), columns, 0);
    states.sort();
    EXPECT_EQ(states, (QStringList{QStringLiteral("\"Disabled\""), QStringLiteral("\"Enabled\"")}));

    QDockWidget dock;
    QWidget* oldParent = window_->parentWidget();
    window_->setParent(&dock);
    ASSERT_TRUE(QMetaObject::invokeMethod(window_, "OnFloatingStateChanged", Qt::DirectConnection, Q_ARG(bool, true)));
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Break & Tracepoints"));
    ASSERT_TRUE(QMetaObject::invokeMethod(window_, "OnFloatingStateChanged", Qt::DirectConnection, Q_ARG(bool, false)));
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Break && Tracepoints"));
    window_->setParent(oldParent);
}

QStringList& Warnings() {
    static QStringList lines;
    return lines;
}

// A program open, the device controller without a target.
void OpenWithoutTarget(const char* elf) {
    InitEnumRegistry();
    CDeviceEventWorker::Reset();
    CDeviceEventWorker::SetGuiThread();
    ELFW_RegisterServices();
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(elf)), 0);
}

// A line whose code starts more often than a breakpoint's 256 addresses is
// refused with catalogue message 147: neither the list nor the target changes.
TEST(BreakpointLimits, ALineWithMoreThan256CodeStartsIsRefused) {
    KELVO_REQUIRE_PEER(std::string(MANY_STARTS_ELF));
    ASSERT_NO_FATAL_FAILURE(OpenWithoutTarget(MANY_STARTS_ELF));
    int line = 0;
    {
        std::ifstream in(MANY_STARTS_SOURCE);
        std::string text;
        for (int n = 1; std::getline(in, text) && !line; ++n)
            if (text.find("MANY STARTS") != std::string::npos) line = n;
    }
    const CSrcLoc loc = BpParseSrcLocText(QStringLiteral("many_line_starts.c:%1").arg(line));
    ASSERT_TRUE(loc.IsValid());
    ASSERT_GT(BpLineStartAddrs(loc).size(), 256);
    CBreakpointWindow* window = CBreakpointWindow::GetInstance();
    window->Clear();
    ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    Warnings().clear();
    LogSetConsoleSink([](const QString& text, int) { Warnings().append(text); });
    window->SetBreakpointOnSrcLoc(loc, BP_STATE_ON, BP_TYPE_ANY);
    ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    window->UpdateAll();
    LogSetConsoleSink(nullptr);
    char text[256];
    EXPECT_TRUE(Warnings().join(u'\n').contains(QString::fromUtf8(MSG_GetPlainText(147, text, sizeof text))))
        << Warnings().join(u'\n').toStdString();
    EXPECT_TRUE(CDevice::GetInstance()->CopyBPList().empty());
    EXPECT_FALSE(window->GetBreakpointAtSrcLoc(loc).IsValid());
    ELFW_Close();
}

// Optimised code: for every line of the -O2 fixture that gdb-multiarch puts a
// breakpoint on ("break halt_m4.c:N" staying on line N), the line's code
// starts are gdb's locations, and setting it puts exactly those on the device.
TEST(BreakpointLines, OptimisedLinesSetTheLocationsOfGdb) {
    KELVO_REQUIRE_PEER(std::string(HALT_M4_O2_ELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    ASSERT_NO_FATAL_FAILURE(OpenWithoutTarget(HALT_M4_O2_ELF));
    int lineCount = 0;
    {
        std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/tests/symbols/fixtures/halt_m4.c");
        for (std::string text; std::getline(in, text);) ++lineCount;
    }
    ASSERT_GT(lineCount, 10);
    // One gdb run: breakpoint n is line n; a row gives its number, address and line.
    std::vector<std::string> args = {KELVO_PEER_GDB, "-batch", "-nx", "-ex", std::string("file ") + HALT_M4_O2_ELF};
    for (int line = 1; line <= lineCount; ++line) {
        args.push_back("-ex");
        args.push_back("break halt_m4.c:" + std::to_string(line));
    }
    args.push_back("-ex");
    args.push_back("info breakpoints");
    const ToolResult gdb = RunTool(args);
    std::map<int, std::set<uint64_t>> byGdb;  // requested line -> locations on that line
    std::set<int> moved;                      // lines gdb moved to another line
    static const std::regex row(R"(^(\d+)(?:\.\d+)?\s.*?(0x[0-9a-fA-F]+)\s+in\s+\S+\s+at\s+\S*halt_m4\.c:(\d+))");
    int number = 0;
    for (const std::string& l : SplitLines(gdb.out)) {
        std::smatch m;
        if (!std::regex_search(l, m, row)) continue;
        number = std::stoi(m[1].str());
        if (std::stoi(m[3].str()) == number) byGdb[number].insert(std::stoull(m[2].str(), nullptr, 16));
        else moved.insert(number);
    }
    for (int line : moved) byGdb.erase(line);
    ASSERT_GE(byGdb.size(), 5u) << gdb.out;
    CBreakpointWindow* window = CBreakpointWindow::GetInstance();
    window->Clear();
    ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    for (const auto& [line, addrs] : byGdb) {
        SCOPED_TRACE("halt_m4.c:" + std::to_string(line));
        const CSrcLoc loc = BpParseSrcLocText(QStringLiteral("halt_m4.c:%1").arg(line));
        ASSERT_TRUE(loc.IsValid());
        const QList<U64> ours = CBreakpointWindow::GetLineStartAddrs(loc);
        EXPECT_EQ(std::set<uint64_t>(ours.begin(), ours.end()), addrs);
        window->SetBreakpointOnSrcLoc(loc, BP_STATE_ON, BP_TYPE_ANY);
        ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
        std::set<uint64_t> device;
        for (const BP& b : CDevice::GetInstance()->CopyBPList()) device.insert(b.Addr);
        EXPECT_EQ(device, addrs);
        window->ClearBreakpointOnSrcLoc(loc);
        ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    }
    window->Clear();
    ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    ELFW_Close();
}

// Opening a program again: the same file (a rebuild) keeps its points and sets
// them on the device again; another program clears them.
TEST_P(BreakpointWindowOffline, TheSameProgramKeepsItsPointsAnotherClearsThem) {
    const QString self = QString::fromUtf8(GetParam());
    const QString other = QString::fromUtf8(std::string(GetParam()) == DEMOFIRM_O0_ELF ? DEMOFIRM_O1_ELF : DEMOFIRM_O0_ELF);
    KELVO_REQUIRE_PEER(other.toStdString());
    const auto opened = [&](const QString& path) {
        ASSERT_TRUE(QMetaObject::invokeMethod(window_, "OnProgramFileOpened", Q_ARG(QString, path)));
        Settle();
    };
    opened(self);
    const CSrcLoc loc = Line("NumPrimes++;");
    window_->SetBreakpointOnSrcLoc(loc, BP_STATE_ON, BP_TYPE_ANY);
    window_->SetBreakpointOnAddr(0x08000100, BP_STATE_DISABLED, BP_TYPE_ANY);
    TP tp = TpFromLocationText(TP_OP_STOP_TRACE, QStringLiteral("0x08000200"));
    tp.State = BP_STATE_ON;
    window_->SendTracepoint(tp);
    Settle();
    const QStringList before = window_->GetPointLines();
    const std::set<uint64_t> addrs = DeviceAddrs();
    ASSERT_EQ(before.size(), 3) << before.join(u'\n').toStdString();
    ASSERT_FALSE(addrs.empty());

    opened(self);
    EXPECT_EQ(window_->GetPointLines().join(u'\n').toStdString(), before.join(u'\n').toStdString());
    EXPECT_EQ(DeviceAddrs(), addrs);

    ELFW_Close();
    ASSERT_EQ(ELFW_Open(other), 0);
    opened(other);
    EXPECT_TRUE(window_->GetPointLines().isEmpty()) << window_->GetPointLines().join(u'\n').toStdString();
    EXPECT_TRUE(DeviceAddrs().empty());
    EXPECT_TRUE(CDevice::GetInstance()->CopyTPList().empty());
}

// The pending counter behind IsUpdating (each script wait lasts until it is
// zero) against a connected in-process target: a job the target refuses, one
// the full queue refuses and one a lost connection cancels all leave it at
// zero again.
class BreakpointJobsRefused : public testing::Test {
protected:
    void SetUp() override {
        InitEnumRegistry();
        CDeviceEventWorker::Reset();
        CDeviceEventWorker::SetGuiThread();
        CDeviceEventWorker::SetProgramFileOpen(true);
        table_ = FakeTable();
        HOSTIF_SetCurrentApi(&table_);
        dev_ = CDevice::GetInstance();
        window_ = CBreakpointWindow::GetInstance();
        DEVICE_JOB c = Job(HT_CONNECT, CM_ATTACH);
        ASSERT_EQ(dev_->ScheduleJob(&c, 3), 0);
        ASSERT_TRUE(PumpUntil([&] { return dev_->haltConfirmed.load() == 1; }, 20000));
        ASSERT_TRUE(PumpUntil([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
    }
    void TearDown() override {
        Fake().setBpResult = 1;
        Fake().halted = 1;
        HOSTIF_SetCurrentApi(nullptr);
    }
    bool SettlesWithin(int ms) {
        return PumpUntil([this] { return !window_->IsUpdating(); }, ms);
    }
    HostInterfaceApi table_{};
    CDevice* dev_ = nullptr;
    CBreakpointWindow* window_ = nullptr;
};

TEST_F(BreakpointJobsRefused, TheTargetRefusesTheSetAndTheClearAll) {
    constexpr U64 kAddr = 0x08000200;
    Fake().setBpResult = 0;
    window_->SetBreakpointOnAddr(kAddr, BP_STATE_ON, BP_TYPE_ANY);
    EXPECT_TRUE(window_->IsUpdating());
    ASSERT_TRUE(SettlesWithin(10000));
    EXPECT_EQ(CDevice::GetInstance()->CopyBPList().size(), 0u);
    EXPECT_FALSE(window_->RefusalText(kAddr).isEmpty());

    // Now set, then the target refuses to clear them all: the job fails, the
    // address stays listed (the target holds it), the counter comes back.
    Fake().setBpResult = 1;
    window_->SetBreakpointOnAddr(kAddr, BP_STATE_ON, BP_TYPE_ANY);
    ASSERT_TRUE(SettlesWithin(10000));
    EXPECT_TRUE(window_->RefusalText(kAddr).isEmpty());
    table_.HOLVEX_ClrBPEx = [](uint32_t) { return 1; };
    window_->ClearAllBreakpoints();
    EXPECT_TRUE(window_->IsUpdating());
    EXPECT_TRUE(SettlesWithin(10000));
    EXPECT_EQ(CDevice::GetInstance()->CopyBPList().size(), 1u);
    table_.HOLVEX_ClrBPEx = FakeTable().HOLVEX_ClrBPEx;
}

TEST_F(BreakpointJobsRefused, AJobTheFullQueueRefusesIsNotCounted) {
    {
        // The worker waits while the ring of the breakpoint jobs fills up.
        std::lock_guard<std::recursive_mutex> hold(dev_->DeviceWorkerLock());
        for (;;) {
            DEVICE_JOB filler = Job(HT_RESET_BPS);
            if (dev_->ScheduleJob(&filler, 3) != 0) break;
        }
        window_->SetBreakpointOnAddr(0x08000200, BP_STATE_ON, BP_TYPE_ANY);
        EXPECT_FALSE(window_->IsUpdating()) << "the refused job was counted";
    }
    EXPECT_TRUE(PumpUntil([&] { return dev_->FindQueuedJob(HT_ANY, 4, 0) < 0; }, 120000));
    EXPECT_TRUE(SettlesWithin(10000));
}

TEST_F(BreakpointJobsRefused, AJobALostConnectionCancelsIsNotPendingAnyMore) {
    {
        std::lock_guard<std::recursive_mutex> hold(dev_->DeviceWorkerLock());
        window_->SetBreakpointOnAddr(0x08000200, BP_STATE_ON, BP_TYPE_ANY);
        window_->SetBreakpointOnAddr(0x08000300, BP_STATE_ON, BP_TYPE_ANY);
        EXPECT_TRUE(window_->IsUpdating());
        // A poll finds the connection gone and the queue is cancelled (what the
        // worker does when its poll answers so). A poll within the millisecond of
        // the last one (the window's own, as it set the breakpoints) makes no
        // query and answers -2: poll again until one is made.
        Fake().halted = -1;
        int status = -2;
        while (status == -2) status = dev_->PollTargetHaltStatus(0);
        ASSERT_EQ(status, -1);
        dev_->OnInvalidHaltStatus();
    }
    EXPECT_TRUE(SettlesWithin(10000)) << CBreakpointWindow::PendingJobCount() << " jobs still counted";
    EXPECT_TRUE(CDevice::GetInstance()->CopyBPList().empty());
}

// A host interface that inserts code breakpoints only as the target resumes
// (the GDB client) and refuses one: the target stays halted, the record of
// that breakpoint says so, the device marks its entry and the window its row;
// setting it again takes the mark away.
TEST_F(BreakpointJobsRefused, ABreakpointRefusedAtTheResumeMarksItsRow) {
    constexpr U64 kTaken = 0x08000200, kRefused = 0x08000300;
    window_->SetBreakpointOnAddr(kTaken, BP_STATE_ON, BP_TYPE_ANY);
    window_->SetBreakpointOnAddr(kRefused, BP_STATE_ON, BP_TYPE_ANY);
    ASSERT_TRUE(SettlesWithin(10000));
    static uint32_t s_refusedHandle;
    {
        std::lock_guard<std::mutex> g(Fake().mutex);
        ASSERT_EQ(Fake().bps.count(kRefused), 1u);
        s_refusedHandle = Fake().bps.at(kRefused);
    }
    table_.HOLVEX_GoEx = [](uint32_t, uint32_t) { ++Fake().goes; };  // refused: stays halted
    table_.HOLVEX_GetBPInfoEx = [](int, void* info) {
        auto* rec = static_cast<uint8_t*>(info);
        uint32_t h;
        std::memcpy(&h, rec + 4, 4);
        rec[25] = h == s_refusedHandle ? 1 : 0;
        return 2;
    };
    const int goes = Fake().goes.load();
    ASSERT_EQ(dev_->ScheduleContinue(RESUME_PLAIN), 0);
    EXPECT_TRUE(PumpUntil([&] { return !window_->RefusalText(kRefused).isEmpty(); }, 10000));
    EXPECT_EQ(Fake().goes.load(), goes + 1);
    EXPECT_TRUE(window_->RefusalText(kTaken).isEmpty());
    for (const BP& e : dev_->CopyBPList()) EXPECT_EQ(e.Refused, e.Addr == kRefused ? 1 : 0) << std::hex << e.Addr;
    EXPECT_EQ(Fake().halted.load(), 1);

    table_.HOLVEX_GetBPInfoEx = FakeTable().HOLVEX_GetBPInfoEx;
    window_->SetBreakpointOnAddr(kRefused, BP_STATE_ON, BP_TYPE_HARD);
    ASSERT_TRUE(SettlesWithin(10000));
    EXPECT_TRUE(window_->RefusalText(kRefused).isEmpty());
    for (const BP& e : dev_->CopyBPList()) EXPECT_EQ(e.Refused, 0) << std::hex << e.Addr;
}

INSTANTIATE_TEST_SUITE_P(Demofirm, BreakpointWindowOffline, testing::Values(DEMOFIRM_O0_ELF, DEMOFIRM_O1_ELF));

}  // namespace
}  // namespace kelvo::test
