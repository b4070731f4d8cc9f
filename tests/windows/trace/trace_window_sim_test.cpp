// The instruction trace window on demofirm served by kelvo-sim, through the
// application's start-up: with the trace source "Trace Buffer" the connection
// starts the trace, a run to a breakpoint and a step each give a block with its
// separator, and Export.Trace writes a CSV that Python's csv module reads back
// equal to QEMU's execution log of the same run (newest first), with the
// opcodes and operands objdump prints, labels at the function entries nm names
// and source texts at the line starts addr2line names.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "action_ids.h"
#include "action_invocation.h"
#include "command_console.h"
#include "core_layer.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "file_finder.h"
#include "find_in_trace_dialog.h"
#include "find_results_window.h"
#include "inst_trace_export_dialog.h"
#include "inst_trace_window.h"
#include "modal_dialog_driver.h"
#include "trace_analysis.h"
#include "instinfo.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"
#include "qemu_exec_log.h"
#include "trace_sim_fixture.h"
#include "snapshot_callbacks.h"
#include "source_editor.h"
#include "source_window.h"
#include "sysvar.h"
#include "trace_store.h"
#include "hfile.h"
#include "gui_util.h"
#include "preference_colors.h"
#include "hostif.h"
#include "screenshot_session.h"

namespace {

std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

TEST_F(TraceWindowOnSim, HaltsFillTheTraceAndTheExportEqualsQemusLog) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000))
        << "the connection starts the instruction trace; source " << SYSVAR_GetValueU64(VAR_TRACE_SOURCE)
        << ", start jobs " << rec_.Count(HT_START_SIMPLE_TRACE) << ", " << dev_->ErrorMsg(DEVICE_ERR_MSG_STRACE)
        << ", capability " << int(dev_->HWCapability(5));

    // Reachable from the View menu.
    ShowFromViewMenu("actionWindowShowInstTrace");
    if (HasFatalFailure()) return;
    CInstTraceWindow* trace = CInstTraceWindow::Existing();
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trace->isVisible(); }, 5000));

    const uint32_t stop = Func("_CalcPrimes");
    const std::vector<uint32_t> qemu = RunToBreakpoint(stop);
    ASSERT_GT(qemu.size(), 10u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ITRACE_GetTotalInsts() == int32_t(qemu.size()) + 1; }, 20000))
        << ITRACE_GetTotalInsts() << " of " << qemu.size() + 1;
    ASSERT_EQ(ITRACE_GetBlockCount(), 1);
    EXPECT_EQ(ITRACE_GetBlock(0)->kind, 2) << "halt at a breakpoint";
    EXPECT_EQ(ITRACE_GetInstAddr(0), stop) << "the current PC";

    // A step: a new block of its own kind; the old current PC now belongs to it.
    ASSERT_EQ(Run(Job(HT_CLEAR_BP, stop)), 0);
    ASSERT_EQ(Run(Job(HT_STEP_INST)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ITRACE_GetBlockCount() == 2; }, 20000));
    EXPECT_EQ(ITRACE_GetBlock(0)->kind, 6);
    EXPECT_STREQ(ITRACE_HaltText(ITRACE_GetBlock(0)->kind), "Single step complete");
    EXPECT_EQ(ITRACE_GetTotalInsts(), int32_t(qemu.size()) + 2);
    std::vector<uint32_t> expected(qemu.rbegin(), qemu.rend());
    expected.insert(expected.begin(), stop);  // the step's instruction
    expected.insert(expected.begin(), uint32_t(dev_->PC()));

    // A time reference on the fifth instruction: its row names it instead of its count.
    constexpr int64_t kRef = 5;
    TRC_ClearTimeRefs();
    trace->GotoInst(kRef);
    ASSERT_EQ(ITRACE_GetInstIndex(trace->Cursor()), kRef);
    trace->findChild<QAction*>(QStringLiteral("actionITraceToggleTimeRef"))->trigger();
    ASSERT_EQ(TRC_GetTimeRefCount(), 1);

    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("trace.csv"));
    ASSERT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Export.Trace(\"%1\", 0)").arg(path)), 1);
    EXPECT_EQ(GetActionResult(ID_EXPORT_TRACE), 0) << GetActionFailureText(ID_EXPORT_TRACE).toStdString();
    const auto rows = kelvo::test::CsvRowsByPython(path.toStdString());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Timestamp[#Insts]", "Address", "Encoding", "Length", "Type",
                                                 "Opcode", "Operands", "Label", "Source"}));
    // objdump's text of every instruction of the program.
    std::map<uint64_t, objdump_text::Line> dis;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", kelvo::test::kElf}, true))
        dis[l.addr] = l;
    // addr2line's file:line of every row, in one call.
    std::vector<std::string> argv = {KELVO_PEER_ARM_ADDR2LINE, "-e", kelvo::test::kElf};
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].size() == 9) argv.push_back(rows[i][1]);
    const std::vector<std::string> places = kelvo::test::SplitLines(kelvo::test::RunTool(argv).out);
    ASSERT_EQ(places.size(), argv.size() - 3);
    size_t k = 0, labels = 0, sources = 0, failures = 0;
    uint32_t previousLabel = 0;
    bool firstOfRun = true;
    std::string previousLine;
    auto fail = [&](const std::string& what) {
        if (++failures <= 20) ADD_FAILURE() << "row " << k << ": " << what;
    };
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto& f = rows[i];
        if (f.empty()) {  // between runs
            firstOfRun = true;
            continue;
        }
        ASSERT_EQ(f.size(), 9u);
        ASSERT_LT(k, expected.size());
        const uint32_t a = uint32_t(std::stoul(f[1], nullptr, 16));
        if (a != expected[k]) fail("address " + f[1]);
        EXPECT_EQ(f[0], k == 0 ? "PC" : k == size_t(kRef) ? "** REF **" : std::to_string(expected.size() - k))
            << "instruction count";
        const auto it = dis.find(a);
        if (it == dis.end()) {
            fail("not in objdump: " + f[1]);
        } else {
            const auto [ours, theirs] = objdump_text::ComparableTexts(f[5] + " " + f[6], it->second, true);
            if (ours != theirs) fail(ours + " vs " + theirs);
        }
        // Label: the function starting at the row (on a run's first row the one
        // holding it), where it differs from the previous row's.
        uint32_t label = funcs_.count(a) ? a : 0;
        if (firstOfRun && !label) label = Holding(a);
        if (label != previousLabel) {
            if (label ? !Names(label, f[7]) : !f[7].empty()) fail("label " + f[7] + " at " + f[1]);
            labels += label != 0;
        } else if (!f[7].empty()) {
            fail("label repeated: " + f[7]);
        }
        previousLabel = label;
        firstOfRun = false;
        // Source: addr2line's line, where it changes.
        const std::string where = places[k];
        if (where != previousLine && where.find("?") == std::string::npos) {
            const auto colon = where.rfind(':');
            std::ifstream src(where.substr(0, colon));
            std::string line;
            for (int n = std::stoi(where.substr(colon + 1)); n > 0 && std::getline(src, line); --n) {
            }
            if (f[8] != Trimmed(line)) fail("source " + f[8] + " vs " + Trimmed(line));
            ++sources;
        }
        previousLine = where;
        ++k;
    }
    EXPECT_EQ(k, expected.size());
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(labels, 3u);
    EXPECT_GT(sources, 3u);

    // KELVO_SHOT_DIR: the window as the user sees it, with a selection.
    if (const char* shots = std::getenv("KELVO_SHOT_DIR")) {
        if (auto* dock = qobject_cast<QDockWidget*>(trace->parentWidget())) dock->setFloating(true);
        trace->parentWidget()->resize(760, 560);
        kelvo::test::WaitForWindowsDrawn();
        const QString dir = QString::fromLocal8Bit(shots);
        // A breakpoint on main shows its icon in front of main's first line.
        CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Break.Set(0x%1)").arg(Func("main"), 0, 16));
        trace->SelectItem(TRIPLE{1, 3, 4});
        trace->SelectItem(TRIPLE{1, 1, 30}, true);
        kelvo::test::WaitForWindowsDrawn();
        trace->parentWidget()->grab().save(dir + QStringLiteral("/trace_window.png"));
        // The find dialog over the trace, then its Find All in the results window.
        CFindInTraceDialog* find = CFindInTraceDialog::Instance();
        find->Options() = ITRACE_SEARCH{QStringLiteral("ldr")};
        find->UpdateWidgets();
        find->show();
        kelvo::test::WaitForWindowsDrawn();
        find->grab().save(dir + QStringLiteral("/trace_find_dialog.png"));
        EXPECT_GT(find->FindAll(), 0);
        if (CFindResultsWindow* results = CFindResultsWindow::Instance()) {
            if (auto* dock = qobject_cast<QDockWidget*>(results->parentWidget())) dock->setFloating(true);
            results->window()->resize(760, 300);
            kelvo::test::WaitForWindowsDrawn();
            results->grab().save(dir + QStringLiteral("/trace_find_all.png"));
        }
        // The export dialog as the window's Export action shows it.
        QAction* exportAction = trace->findChild<QAction*>(QStringLiteral("actionWinExport"));
        ASSERT_TRUE(exportAction);
        EXPECT_TRUE(DriveModalDialog<CInstTraceExportDialog>(exportAction, [&](CInstTraceExportDialog* d) {
            kelvo::test::WaitForWindowsDrawn();
            d->grab().save(dir + QStringLiteral("/trace_export_dialog.png"));
            d->reject();
        }));
    }
}

}  // namespace

namespace {

// With the timestamp format Off the trace buffer's export has no timestamps: the
// header's unit is empty and so is every row's first field, but the PC's and a
// time reference's. The other formats fall back to instruction counts there.
TEST_F(TraceWindowOnSim, TheTimestampFormatOffExportsNoTimestamps) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000));
    ShowFromViewMenu("actionWindowShowInstTrace");
    if (HasFatalFailure()) return;
    CInstTraceWindow* trace = CInstTraceWindow::Existing();
    ASSERT_NE(trace, nullptr);
    const std::vector<uint32_t> qemu = RunToBreakpoint(Func("_CalcPrimes"));
    ASSERT_GT(qemu.size(), 10u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ITRACE_GetTotalInsts() == int32_t(qemu.size()) + 1; }, 20000));
    constexpr int64_t kRef = 5;
    TRC_ClearTimeRefs();
    trace->GotoInst(kRef);
    trace->findChild<QAction*>(QStringLiteral("actionITraceToggleTimeRef"))->trigger();
    ASSERT_EQ(TRC_GetTimeRefCount(), 1);
    const struct {
        int format;
        const char* header;
        bool counts;
    } cases[] = {{0, "Timestamp[]", false}, {1, "Timestamp[#Insts]", true}, {3, "Timestamp[#Insts]", true}};
    QTemporaryDir out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QString path = out.filePath(QStringLiteral("trace%1.csv").arg(c.format));
        ASSERT_EQ(CCommandConsole::Instance()->ExecuteCommand(
                      QStringLiteral("Edit.Preference(PREF_TIMESTAMP_FORMAT, %1)").arg(c.format)), 1);
        ASSERT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Export.Trace(\"%1\", 20)").arg(path)), 1);
        EXPECT_EQ(GetActionResult(ID_EXPORT_TRACE), 0) << GetActionFailureText(ID_EXPORT_TRACE).toStdString();
        const auto rows = kelvo::test::CsvRowsByPython(path.toStdString());
        ASSERT_GT(rows.size(), size_t(kRef + 2));
        EXPECT_EQ(rows[0].at(0), c.header);
        size_t g = 0;
        for (size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].size() != 9) continue;  // the empty line before a run
            const std::string& stamp = rows[i][0];
            if (g == 0) EXPECT_EQ(stamp, "PC");
            else if (int64_t(g) == kRef) EXPECT_EQ(stamp, "** REF **");
            else if (c.counts) EXPECT_FALSE(stamp.empty()) << "row " << g;
            else EXPECT_EQ(stamp, "") << "row " << g;
            ++g;
        }
        EXPECT_EQ(g, 20u);
    }
    SYSVAR_SetValue(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), 3, false);
}

}  // namespace

namespace {

// Every line text of the trace but the current PC's and its run's header: the
// PC comes from the target (unknown without one).
QStringList TraceTexts(CInstTraceWindow* trace) {
    trace->Canvas()->repaint();  // the timestamp column's width is the painted one
    QStringList texts;
    for (int32_t r = 0; r < ITRACE_GetTotalItems(); ++r) {
        if (r > 0) texts << trace->GetLineText(TRIPLE{r, -1, 0});
        for (int32_t k = 0; k < ITRACE_GetItemInstCount(r); ++k)
            if (ITRACE_GetItemFirstInst(r) + k > 0) texts << trace->GetLineText(TRIPLE{r, k, 0});
    }
    return texts;
}

// With Sync With Code on, an instruction picked in the trace window by a key
// brings its source line into the source window, with the cursor on it: the
// file and line addr2line gives for that instruction's address.
TEST_F(TraceWindowOnSim, TheSourceWindowFollowsTheTraceSelection) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    CFileFinder::Instance()->rootPaths.append(QStringLiteral(KELVO_SOURCE_DIR));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000));
    ShowFromViewMenu("actionWindowShowInstTrace");
    if (HasFatalFailure()) return;
    CInstTraceWindow* trace = CInstTraceWindow::Existing();
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trace->isVisible(); }, 5000));
    auto* source = qobject_cast<CSourceWindow*>(window_->SourceWindow());
    ASSERT_NE(source, nullptr);
    const std::vector<uint32_t> qemu = RunToBreakpoint(Func("_CalcPrimes"));
    ASSERT_GT(qemu.size(), 10u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ITRACE_GetTotalInsts() == int32_t(qemu.size()) + 1; }, 20000));
    ASSERT_NE(SYSVAR_GetValueU64(PREF_TRACE_SYNC_WITH_CODE), 0u) << "Sync With Code is on by default";

    // The instructions before the halt, picked one after the other with the Down key.
    trace->GotoInst(6);
    trace->Canvas()->setFocus();
    int64_t previous = ITRACE_GetInstIndex(trace->Cursor());
    ASSERT_EQ(previous, 6);
    int checked = 0;
    for (int i = 0; i < 12 && checked < 3; ++i) {
        QTest::keyClick(trace->Canvas(), Qt::Key_Down);  // the cursor moves as the key is handled
        const int64_t g = ITRACE_GetInstIndex(trace->Cursor());
        ASSERT_GE(g, 0);
        // A run's heading row picks a function, not an instruction.
        if (trace->Cursor().line < 0 || g == previous) continue;
        previous = g;
        ++checked;
        const uint64_t addr = ITRACE_GetInstAddr(g);
        const std::vector<std::string> place = kelvo::test::SplitLines(
            kelvo::test::RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", kelvo::test::kElf, QString::number(addr, 16).toStdString()})
                .out);
        ASSERT_EQ(place.size(), 1u);
        const size_t colon = place[0].rfind(':');
        ASSERT_NE(colon, std::string::npos) << place[0];
        const std::string file = std::filesystem::path(place[0].substr(0, colon)).filename().string();
        const int line = std::atoi(place[0].c_str() + colon + 1);
        ASSERT_GT(line, 0) << place[0];
        SCOPED_TRACE("instruction " + std::to_string(g) + " at " + place[0]);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QPoint cursor = source->Editor()->GetCursor();
                return std::filesystem::path(source->GetActiveDocumentPath().toStdString()).filename().string() == file &&
                       source->Editor()->GetViewLine(cursor.y()).lineNumber == line;
            },
            3000))
            << source->GetActiveDocumentPath().toStdString() << " cursor on line "
            << source->Editor()->GetViewLine(source->Editor()->GetCursor().y()).lineNumber;
    }
    EXPECT_EQ(checked, 3) << "instructions picked";
    // The picture of the two windows, into KELVO_SHOT_DIR when that names a folder (under xvfb-run).
    if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots) {
        kelvo::test::WaitForWindowsDrawn();
        window_->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/source_follows_trace.png"));
    }
}

// With Sync With Code on, an instruction the program has no source line for
// (the program file read again without its debug information: addr2line names
// no line either) leaves nothing marked in the source window: no cursor, no
// selection, no backtrace colour on the line picked before.
TEST_F(TraceWindowOnSim, AnInstructionWithoutASourceLineLeavesNothingMarked) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    CFileFinder::Instance()->rootPaths.append(QStringLiteral(KELVO_SOURCE_DIR));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000));
    ShowFromViewMenu("actionWindowShowInstTrace");
    if (HasFatalFailure()) return;
    CInstTraceWindow* trace = CInstTraceWindow::Existing();
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trace->isVisible(); }, 5000));
    auto* source = qobject_cast<CSourceWindow*>(window_->SourceWindow());
    ASSERT_NE(source, nullptr);
    const std::vector<uint32_t> qemu = RunToBreakpoint(Func("_CalcPrimes"));
    ASSERT_GT(qemu.size(), 10u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ITRACE_GetTotalInsts() == int32_t(qemu.size()) + 1; }, 20000));
    ASSERT_NE(SYSVAR_GetValueU64(PREF_TRACE_SYNC_WITH_CODE), 0u);

    // An instruction with a line first: the source window's cursor goes there.
    trace->GotoInst(6);
    trace->Canvas()->setFocus();
    const auto stepDown = [&] {
        const int64_t before = ITRACE_GetInstIndex(trace->Cursor());
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(trace->Canvas(), Qt::Key_Down);  // the cursor moves as the key is handled
            if (trace->Cursor().line >= 0 && ITRACE_GetInstIndex(trace->Cursor()) != before) break;
        }
        return ITRACE_GetInstIndex(trace->Cursor());
    };
    ASSERT_GE(stepDown(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->Editor()->GetCursor().y() >= 0 && !source->GetActiveDocumentPath().isEmpty(); }, 3000));
    const int markedRow = source->Editor()->GetCursor().y();
    ASSERT_GT(source->Editor()->GetViewLine(markedRow).lineNumber, 0);
    const QRgb backtrace = GuiUtil::GetPreferenceColor(COLOR_PC_BACKTRACE).rgba();
    EXPECT_EQ(source->Editor()->GetLineBackgroundColor(markedRow), backtrace) << "the picked line in the backtrace colour";

    // The same program without its debug information.
    QTemporaryDir dir;
    const std::string stripped = dir.filePath(QStringLiteral("demofirm_nodebug.elf")).toStdString();
    ASSERT_EQ(kelvo::test::RunTool({KELVO_PEER_ARM_OBJCOPY, "--strip-debug", kelvo::test::kElf, stripped}).exitCode, 0);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(stripped)), 0);
    const int64_t picked = stepDown();
    ASSERT_GE(picked, 0);
    const uint64_t addr = ITRACE_GetInstAddr(picked);
    const std::string place =
        kelvo::test::RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", stripped, QString::number(addr, 16).toStdString()}).out;
    ASSERT_EQ(place.rfind("??:", 0), 0u) << "addr2line names a line for 0x" << std::hex << addr << ": " << place;
    EXPECT_TRUE(QTest::qWaitFor([&] { return source->Editor()->GetCursor() == QPoint(-1, -1); }, 3000))
        << "cursor still at row " << source->Editor()->GetCursor().y();
    EXPECT_TRUE(source->Editor()->GetSelection().IsEmpty());
    EXPECT_NE(source->Editor()->GetLineBackgroundColor(markedRow), backtrace);
    EXPECT_TRUE(source->GetSelectedText().isEmpty());
}

// A snapshot saved at the halt rebuilds the same blocks, runs and lines after the
// target is gone.
TEST_F(TraceWindowOnSim, ASnapshotRebuildsTheTraceWithoutATarget) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000));
    ShowFromViewMenu("actionWindowShowInstTrace");
    if (HasFatalFailure()) return;
    CInstTraceWindow* trace = CInstTraceWindow::Existing();
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trace->isVisible(); }, 5000));
    const std::vector<uint32_t> qemu = RunToBreakpoint(Func("_CalcPrimes"));
    ASSERT_GT(qemu.size(), 10u);
    const int32_t total = int32_t(qemu.size()) + 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ITRACE_GetTotalInsts() == total; }, 20000));
    const QStringList before = TraceTexts(trace);
    const int blocks = ITRACE_GetBlockCount(), runs = ITRACE_GetTotalItems();

    SNAP_InstallAppApi();  // as the application's start-up does
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("halt.snapshot"));
    CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Debug.SaveSnapshot(\"%1\", 0)").arg(path));
    ASSERT_TRUE(QFileInfo::exists(path)) << GetActionFailureText(ID_DEBUG_SAVE_SNAPSHOT).toStdString();
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dev_->connected.load(); }, 10000));
    // Nothing of the run is left but the file.
    TRC_FreeStore();
    TRC_InitStore();
    trace->Clear();
    ASSERT_EQ(ITRACE_GetTotalInsts(), 0);

    CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Debug.LoadSnapshot(\"%1\")").arg(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ITRACE_GetTotalInsts() == total; }, 20000))
        << ITRACE_GetTotalInsts() << " of " << total << ": " << GetActionFailureText(ID_DEBUG_LOAD_SNAPSHOT).toStdString() << " store "
        << TRC_Insts.count << " result " << GetActionResult(ID_DEBUG_LOAD_SNAPSHOT) << " size " << QFileInfo(path).size() << " visible " << trace->isVisible() << " enabled " << trace->IsEnabled();
    EXPECT_EQ(ITRACE_GetBlockCount(), blocks);
    EXPECT_EQ(ITRACE_GetTotalItems(), runs);
    const QStringList after = TraceTexts(trace);
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], before[i]) << i;
}

// Trace pins with timestamps, which no GDB server delivers: a host interface
// of the GDB client's whose trace read adds a timestamp record to every
// instruction (a cycle count falling by 7 per instruction, older ones
// earlier), as a probe with trace pins does. The window shows those counts,
// and the "logtimestamps" file holds every record as the probe gave it, read
// back with Python's struct; a file grown past 16,000,000 bytes is cut back
// to its first 16,000 before the next records.
constexpr uint64_t kNewestCycles = 50000000;
uint64_t g_deliveredStamps = 0;
std::vector<std::pair<uint32_t, uint64_t>> g_stampLog;  // {offset, cycles} as delivered

class TimestampedTraceOnSim : public TraceWindowOnSim {
protected:
    void BeforeConnect() override {
        SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 1, false);
        SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_TIMESTAMPS_ENABLED), 1, false);
        g_deliveredStamps = 0;
        g_stampLog.clear();
    }
    const HostInterfaceApi* HostInterface() override {
        static const HostInterfaceApi table = [] {
            HostInterfaceApi t = *HostInterfaceApiGdbServer;
            // The trace buffer's addresses, configured as the GDB server knows it.
            t.HOLVEX_STRACE_Config = [](const char*) { return 0; };
            t.HOLVEX_STRACE_ReadEx = [](uint64_t* pcs, uint32_t n, void* ts, int* tsCount, uint32_t) {
                const int r = HostInterfaceApiGdbServer->HOLVEX_STRACE_Read(pcs, n);
                // 16-byte records: the cycle count, then the instruction's offset in the read.
                auto* out = static_cast<char*>(ts);
                for (int i = 0; out && i < r; ++i) {
                    const uint64_t cycles = kNewestCycles - 7 * (g_deliveredStamps + uint64_t(i));
                    const uint32_t offset = uint32_t(i);
                    std::memcpy(out + 16 * i, &cycles, 8);
                    std::memcpy(out + 16 * i + 8, &offset, 4);
                    g_stampLog.emplace_back(offset, cycles);
                }
                if (tsCount) *tsCount = out && r > 0 ? r : 0;
                if (r > 0) g_deliveredStamps += uint64_t(r);
                return r;
            };
            return t;
        }();
        return &table;
    }
    void TearDown() override {
        HFile::CloseOutputFile(HFile::OUTPUT_TIMESTAMP_LOG);
        TraceWindowOnSim::TearDown();
        SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_TIMESTAMPS_ENABLED), 0, false);
        SYSVAR_SetValue(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), 3, false);
    }
};

TEST_F(TimestampedTraceOnSim, TimestampsOfTheReadAreShownAndLogged) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->SimpleTraceStarted(); }, 10000))
        << dev_->ErrorMsg(DEVICE_ERR_MSG_STRACE);
    QTemporaryDir out;
    const QString log = out.filePath(QStringLiteral("stamps.bin"));
    ASSERT_TRUE(HFile::OpenOutputFile(HFile::OUTPUT_TIMESTAMP_LOG, log));  // as the start-up does for -logtimestamps
    ShowFromViewMenu("actionWindowShowInstTrace");
    if (HasFatalFailure()) return;
    CInstTraceWindow* trace = CInstTraceWindow::Existing();
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trace->isVisible(); }, 5000));
    SYSVAR_SetValue(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), 2, false);  // Cycles

    const auto readLog = [&] {
        const kelvo::test::ToolResult r = kelvo::test::RunTool(
            {KELVO_PEER_PYTHON3, "-c",
             "import struct, sys\n"
             "data = open(sys.argv[1], 'rb').read()\n"
             "skip = int(sys.argv[2])\n"
             "print(len(data))\n"
             "for at in range(skip, len(data), 12): print('%d %d' % struct.unpack_from('=IQ', data, at))\n",
             log.toStdString(), "0"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    const auto expectedLog = [&](size_t from) {
        std::string text;
        for (size_t i = from; i < g_stampLog.size(); ++i)
            text += std::to_string(g_stampLog[i].first) + " " + std::to_string(g_stampLog[i].second) + "\n";
        return text;
    };

    RunToBreakpoint(Func("_CalcPrimes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_deliveredStamps > 100 && ITRACE_GetTotalInsts() > 100; }, 20000))
        << g_deliveredStamps << " records, " << ITRACE_GetTotalInsts() << " lines";
    // The reads of the halt end: the windows' update is over and every record delivered is logged.
    EXPECT_EQ(RunAction(ID_WINDOW_WAIT_FOR_UPDATE, "20000"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(log).size() == qint64(12 * g_stampLog.size()); }, 20000))
        << QFileInfo(log).size() << " bytes for " << g_stampLog.size() << " records";
    // The window (cycles, relative to the current PC's line): each older line 7 cycles earlier.
    trace->Canvas()->repaint();
    std::vector<int64_t> shown;
    for (int64_t g = 1; g <= 20; ++g) {
        trace->GotoInst(g);
        const QString text = trace->GetLineText(trace->Cursor());
        QString number = text.left(text.indexOf(QStringLiteral("0800"))).trimmed();
        number.remove(QLatin1Char(',')).remove(QLatin1Char(' '));
        bool ok = false;
        shown.push_back(number.toLongLong(&ok));
        EXPECT_TRUE(ok) << text.toStdString();
    }
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i - 1] - shown[i], 7) << "line " << i + 1;
    // The file: every record, in the order delivered.
    const std::string first = readLog();
    EXPECT_EQ(first, std::to_string(12 * g_stampLog.size()) + "\n" + expectedLog(0));

    // Grown past the cap: the next records follow the first 16,000 bytes.
    {
        QFile grow(log);
        ASSERT_TRUE(grow.open(QIODevice::Append));
        ASSERT_TRUE(grow.resize(16000001));
    }
    const size_t before = g_stampLog.size();
    ASSERT_EQ(Run(Job(HT_CLEAR_BP, Func("_CalcPrimes"))), 0);
    ASSERT_EQ(Run(Job(HT_STEP_INST)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_stampLog.size() > before; }, 20000));
    EXPECT_EQ(RunAction(ID_WINDOW_WAIT_FOR_UPDATE, "20000"), 0);
    (void)QTest::qWaitFor([&] { return QFileInfo(log).size() == qint64(16000 + 12 * (g_stampLog.size() - before)); }, 20000);
    ASSERT_EQ(QFileInfo(log).size(), qint64(16000 + 12 * (g_stampLog.size() - before)));
    const kelvo::test::ToolResult tail = kelvo::test::RunTool(
        {KELVO_PEER_PYTHON3, "-c",
         "import struct, sys\n"
         "data = open(sys.argv[1], 'rb').read()\n"
         "for at in range(16000, len(data), 12): print('%d %d' % struct.unpack_from('=IQ', data, at))\n",
         log.toStdString()});
    EXPECT_EQ(tail.out, expectedLog(before));
}

}  // namespace
