// The Break., Trace. and channel commands of the main window offscreen, run the
// way a script runs them, without a target: what the breakpoint window and the
// device controller's lists hold afterwards, what is refused, what is kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <string>

#include "action_invocation.h"
#include "action_ids.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "command_console.h"
#include "device.h"
#include "device_config.h"
#include "elfw_open.h"
#include "input_dialog.h"
#include "arm_binutils.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "memory_window.h"
#include "memory_usage_window.h"
#include <QSlider>
#include "hex_editor.h"
#include "script_command_runs.h"
#include "semihost_service.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "watch_window.h"
#include "quick_watch_dialog.h"
#include "settings_store.h"
#include "unattended_gate.h"
#include <QPointer>
#include <QPushButton>
#include <QComboBox>

namespace {

enum : int {
    VAR_BREAKPOINT_TYPE = 11,
};

void SetVar(int id, uint64_t value) {
    if (SYSVAR_ENTRY* entry = SYSVAR_GetById(id)) SYSVAR_SetValue(entry, value, false);
}

constexpr U64 kCode = 0x08000100, kData = 0x20000010;

// Warnings the slots log (qWarning), collected while a test runs.
QStringList g_warnings;
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) g_warnings << text;
}

class PointAndChannelCommands : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SYSVAR_ResetAll();
        CDevice::GetInstance()->ResetConfig();
        bpw = CBreakpointWindow::GetInstance(window);
        ASSERT_NE(bpw, nullptr);
    }
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        bpw->Clear();
        Settle();
        CDevice::GetInstance()->ResetConfig();
        SYSVAR_ResetAll();
        MainWindowTest::TearDown();
    }
    std::pair<qint64, QString> Run(int id, const QStringList& args = {}) { return kelvo::test::RunAsScript(id, args); }
    // The jobs the commands queued have come back; the window's lists follow them.
    void Settle() {
        EXPECT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
        bpw->UpdateAll();
    }
    static const BP* DeviceBreakpoint(const std::vector<BP>& list, U64 addr) {
        for (const BP& b : list)
            if (b.Addr == addr) return &b;
        return nullptr;
    }
    CBreakpoint WindowBreakpoint(U64 addr) { return bpw->BreakpointsModel()->GetBreakpointAtAddr(addr); }
    CBreakpointWindow* bpw = nullptr;
};

// ---- code breakpoints -----------------------------------------------------------------------

TEST_F(PointAndChannelCommands, CodeBreakpointsAreRefusedByStateAndType) {
    const QString addr = QStringLiteral("0x%1").arg(kCode, 0, 16);
    SetVar(VAR_BREAKPOINT_TYPE, BP_TYPE_ANY);
    // A queued job answers at once.
    EXPECT_EQ(Run(ID_BREAK_SET, {addr}).first, 0);
    Settle();
    ASSERT_EQ(WindowBreakpoint(kCode).State, uint32_t(BP_STATE_ON));
    // With the type Any, the same address again is refused.
    EXPECT_EQ(Run(ID_BREAK_SET, {addr}), std::make_pair(qint64(-1), QStringLiteral("Breakpoint already set.")));
    // An unknown type number is named; the mixed type is a type.
    EXPECT_EQ(Run(ID_BREAK_SET_EX, {"0x08000200", "7"}).second, QStringLiteral("Invalid parameter: 7"));
    EXPECT_EQ(Run(ID_BREAK_SET_EX, {"0x08000200", "BP_TYPE_MIXED"}).first, 0);
    Settle();
    // Enable wants a disabled breakpoint, Disable an enabled one.
    EXPECT_EQ(Run(ID_BREAK_ENABLE, {"0x08000300"}).second, QStringLiteral("Breakpoint not disabled."));
    EXPECT_EQ(Run(ID_BREAK_DISABLE, {addr}).first, 0);
    Settle();
    ASSERT_EQ(WindowBreakpoint(kCode).State, uint32_t(BP_STATE_DISABLED));
    EXPECT_EQ(Run(ID_BREAK_DISABLE, {addr}).second, QStringLiteral("Breakpoint not set."));
    // A disabled breakpoint by its hexadecimal address takes a new type and stays disabled.
    EXPECT_EQ(Run(ID_BREAK_SET_TYPE, {addr, "BP_TYPE_SOFT"}).first, 0);
    Settle();
    const std::vector<BP> list = CDevice::GetInstance()->CopyBPList();
    const BP* bp = DeviceBreakpoint(list, kCode);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->State, uint32_t(BP_STATE_DISABLED));
    EXPECT_EQ(bp->Type, uint32_t(BP_TYPE_SOFT));
}


// With a permitted type that is not Any, a breakpoint already on but
// implemented otherwise is set again; with Any it is refused.
TEST_F(PointAndChannelCommands, BreakSetAgainWhenTheImplementationDiffers) {
    const QString addr = QStringLiteral("0x%1").arg(kCode, 0, 16);
    SetVar(VAR_BREAKPOINT_TYPE, BP_TYPE_ANY);
    ASSERT_EQ(Run(ID_BREAK_SET, {addr}).first, 0);
    Settle();
    const CBreakpoint first = WindowBreakpoint(kCode);
    ASSERT_EQ(first.State, uint32_t(BP_STATE_ON));
    const BP_TYPES same = first.ActualImpl == BP_TYPE_SOFT ? BP_TYPE_SOFT : BP_TYPE_HARD;
    const BP_TYPES other = same == BP_TYPE_SOFT ? BP_TYPE_HARD : BP_TYPE_SOFT;
    ASSERT_EQ(first.ActualImpl, int32_t(same));
    SetVar(VAR_BREAKPOINT_TYPE, same);
    EXPECT_EQ(Run(ID_BREAK_SET, {addr}), std::make_pair(qint64(-1), QStringLiteral("Breakpoint already set.")));
    SetVar(VAR_BREAKPOINT_TYPE, other);
    EXPECT_EQ(Run(ID_BREAK_SET, {addr}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(CBreakpointWindow::PendingJobCount(), 1) << "a new set job queued";
    Settle();
    const std::vector<BP> list = CDevice::GetInstance()->CopyBPList();
    const BP* bp = DeviceBreakpoint(list, kCode);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->Type, uint32_t(other));
}

// A breakpoint whose state the device does not know takes no new type: nothing
// is queued and nothing reported.
TEST_F(PointAndChannelCommands, BreakSetTypeLeavesAnUnknownStateAlone) {
    DEVICE_JOB job{};
    job.Type = HT_SET_BP;
    job.Arg0 = kCode;
    job.Arg1 = BP_STATE_UNKNOWN;
    job.Arg2 = BP_TYPE_HARD;
    ASSERT_EQ(CDevice::GetInstance()->ScheduleJob(&job, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { bpw->UpdateAll(); return WindowBreakpoint(kCode).State == BP_STATE_UNKNOWN; }, 10000))
        << "state " << WindowBreakpoint(kCode).State;
    const QString addr = QStringLiteral("0x%1").arg(kCode, 0, 16);
    EXPECT_EQ(Run(ID_BREAK_SET_TYPE, {addr, "BP_TYPE_SOFT"}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(CBreakpointWindow::PendingJobCount(), 0);
    Settle();
    const std::vector<BP> list = CDevice::GetInstance()->CopyBPList();
    const BP* bp = DeviceBreakpoint(list, kCode);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->Type, uint32_t(BP_TYPE_HARD));
}


// Before any program is loaded Show.Disassembly shows the empty window, without an error.
TEST_F(PointAndChannelCommands, DisassemblyBeforeAProgramShowsTheEmptyWindow) {
    EXPECT_EQ(Run(ID_SHOW_DISASSEMBLY, {"0x08000100"}), std::make_pair(qint64(0), QString()));
    CWindow* disassembly = window->FindWindowByName(QStringLiteral("Disassembly"));
    ASSERT_NE(disassembly, nullptr);
    EXPECT_TRUE(disassembly->IsOpen());
}

// ---- breakpoint properties ------------------------------------------------------------------

TEST_F(PointAndChannelCommands, BreakEditReadsFlagsAndCountsAndReplacesTheMessages) {
    const QString addr = QStringLiteral("0x%1").arg(kCode, 0, 16);
    ASSERT_EQ(Run(ID_BREAK_SET, {addr}).first, 0);
    Settle();
    ASSERT_EQ(Run(ID_BREAK_SET_COMMAND, {addr, "OnHit"}).first, 0);
    const struct {
        QString trigger, skip;
        bool flag;
        uint32_t count;
    } cases[] = {
        {"yes", "0x10", true, 16}, {"1", "3", true, 3},     {"2", "abc", true, 0},
        {"no", "7", false, 7},     {"0", "", false, 0},     {"", "010", false, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger.toStdString() + " / " + c.skip.toStdString());
        ASSERT_EQ(Run(ID_BREAK_EDIT, {addr, "x > 1", c.trigger, c.skip, "task", "console", "box"}).first, 0);
        const CBreakpoint bp = WindowBreakpoint(kCode);
        EXPECT_EQ(bool(bp.TriggerOnChange), c.flag);
        EXPECT_EQ(bp.SkipCount, c.count);
        EXPECT_EQ(bp.ConsoleMsg, QStringLiteral("console"));
    }
    // Empty message arguments empty both messages; the script function stays.
    ASSERT_EQ(Run(ID_BREAK_EDIT, {addr, "", "1", "2", "", "", ""}).first, 0);
    const CBreakpoint bp = WindowBreakpoint(kCode);
    EXPECT_TRUE(bp.ConsoleMsg.isEmpty());
    EXPECT_TRUE(bp.PopupMsg.isEmpty());
    EXPECT_EQ(bp.ReloadSkip, 0);
    EXPECT_EQ(bp.ScriptCallback, QStringLiteral("OnHit"));
    // An address written as a symbol name reads as address 0, where nothing is set.
    EXPECT_EQ(Run(ID_BREAK_SET_COMMAND_ON_ADDR, {"main", "OnHit"}).second, QStringLiteral("Breakpoint not set: main"));
}

// ---- data breakpoints -----------------------------------------------------------------------

TEST_F(PointAndChannelCommands, DataBreakpointsByAddressAndTheirRefusals) {
    const QString addr = QStringLiteral("0x%1").arg(kData, 0, 16);
    // An address alone: any write of any width, any value.
    ASSERT_EQ(Run(ID_BREAK_SET_ON_DATA, {addr}).first, 0);
    Settle();
    std::vector<WP> list = CDevice::GetInstance()->CopyWPList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Addr, kData);
    EXPECT_EQ(list[0].AddrMask, 0u);
    EXPECT_EQ(list[0].AccessType, AT_WRITE_ONLY);
    EXPECT_EQ(list[0].AccessSize, AW_ANY);
    EXPECT_EQ(list[0].Data, 0u);
    EXPECT_EQ(list[0].DataMask, ~0ull);

    const kelvo::test::CommandCase refused[] = {
        // One argument: the frame names no detail.
        {ID_BREAK_SET_ON_DATA, {"no such place"}, -1, "Invalid parameter."},
        {ID_BREAK_SET_ON_DATA, {addr, "0", "sideways"}, -1, "Invalid parameter: sideways"},
        {ID_BREAK_DISABLE_ON_DATA, {"0x20000100"}, -1, "No breakpoint matches the given parameters."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.join(',').toStdString());
        EXPECT_EQ(Run(c.id, c.args), std::make_pair(c.value, c.error));
    }
    // Enabling one that does not exist sets it.
    EXPECT_EQ(Run(ID_BREAK_ENABLE_ON_DATA, {"0x20000100"}).first, 0);
    Settle();
    EXPECT_EQ(CDevice::GetInstance()->CopyWPList().size(), 2u);
    // Editing changes the access type: the old entry goes, a new one comes.
    EXPECT_EQ(Run(ID_BREAK_EDIT_ON_DATA, {addr, "0", "AT_READ_ONLY"}).first, 0);
    Settle();
    list = CDevice::GetInstance()->CopyWPList();
    ASSERT_EQ(list.size(), 2u);
    const auto edited = std::find_if(list.begin(), list.end(), [](const WP& w) { return w.Addr == kData; });
    ASSERT_NE(edited, list.end());
    EXPECT_EQ(edited->AccessType, AT_READ_ONLY);
}

TEST_F(PointAndChannelCommands, ClearOnSymbolClearsEveryDataBreakpointOnThatSymbolText) {
    ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    const struct Closer {
        ~Closer() { ELFW_Close(); }
    } closer;
    for (const QStringList& args : {QStringList{"NumPrimes", "AT_WRITE_ONLY"}, QStringList{"NumPrimes", "AT_READ_ONLY"},
                                    QStringList{"aIsPrime", "AT_READ_ONLY"}})
        ASSERT_EQ(Run(ID_BREAK_SET_ON_SYMBOL, args), std::make_pair(qint64(0), QString())) << args.join(',').toStdString();
    Settle();
    ASSERT_EQ(CDevice::GetInstance()->CopyWPList().size(), 3u);
    EXPECT_EQ(Run(ID_BREAK_CLEAR_ON_SYMBOL, {"NumPrimes"}).first, 0);
    Settle();
    const std::vector<WP> left = CDevice::GetInstance()->CopyWPList();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_STREQ(left[0].SymbolName, "aIsPrime");
}

// ---- tracepoints ----------------------------------------------------------------------------

TEST_F(PointAndChannelCommands, TracepointsAreSetOnceAndKeepTheirOperationNumber) {
    EXPECT_EQ(Run(ID_TRACE_SET_POINT, {"TP_OP_START_TRACE", "0x08000200"}).first, 0);
    Settle();
    ASSERT_EQ(CDevice::GetInstance()->CopyTPList().size(), 1u);
    EXPECT_EQ(Run(ID_TRACE_SET_POINT, {"TP_OP_START_TRACE", "0x08000200"}).second,
              QStringLiteral("Tracepoint already set."));
    EXPECT_EQ(Run(ID_TRACE_SET_POINT, {"7", "0x08000300"}).first, 0);
    Settle();
    bool found = false;
    for (const TP& tp : CDevice::GetInstance()->CopyTPList())
        if (tp.Addr == 0x08000300) {
            found = true;
            EXPECT_EQ(tp.Kind, 7);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(Run(ID_TRACE_SET_POINT, {"Stop", "no such place"}).second, QStringLiteral("Invalid parameter: no such place"));
    EXPECT_EQ(Run(ID_TRACE_CLEAR_POINT, {"0x08000400"}).second, QStringLiteral("Tracepoint not set."));
}

// ---- semihosting, DCX and SWO ---------------------------------------------------------------

TEST_F(PointAndChannelCommands, DcxSwitchTakesBooleanWords) {
    for (const QString& on : {QStringLiteral("yes"), QStringLiteral("on"), QStringLiteral("1")}) {
        SCOPED_TRACE(on.toStdString());
        SetVar(VAR_DCX_ENABLED, 0);
        EXPECT_EQ(Run(ID_SET_DCX, {on}).first, 0);
        EXPECT_EQ(SYSVAR_GetValueU64(VAR_DCX_ENABLED), 1u);
    }
}

TEST_F(PointAndChannelCommands, DcxSearchRangesHoldNinetyNineEntries) {
    CDevice* device = CDevice::GetInstance();
    ASSERT_EQ(Run(ID_PROJ_ADD_DCX_SEARCH_RANGE, {"0x20000000", "0x10000"}).first, 0);
    EXPECT_EQ(device->Config().dcxSearchRanges[0].size, 65536u);
    for (int i = 1; i < 99; ++i) Run(ID_PROJ_ADD_DCX_SEARCH_RANGE, {QString::number(0x20000000 + i * 0x100), "0x100"});
    ASSERT_EQ(device->Config().dcxNumSearchRanges, 99);
    g_warnings.clear();
    qInstallMessageHandler(CollectWarnings);
    // A full list is logged, not reported to the script.
    EXPECT_EQ(Run(ID_PROJ_ADD_DCX_SEARCH_RANGE, {"0x30000000", "0x100"}).first, 0);
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(device->Config().dcxNumSearchRanges, 99);
    EXPECT_TRUE(g_warnings.contains(QStringLiteral("Could not add DCX search range. Buffer full."))) << g_warnings.join('\n').toStdString();
}

TEST_F(PointAndChannelCommands, SwoAndSemihostingKeepWhatABadTextWouldChange) {
    SetVar(VAR_SWO_SPEED, 1000000);
    SetVar(VAR_SWO_CPU_SPEED, 48000000);
    EXPECT_EQ(Run(ID_PROJ_CONFIG_SWO, {"2 MHz", "very fast"}).first, 0);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_SWO_SPEED), 2000000u);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_SWO_CPU_SPEED), 48000000u);
    // Speeds the variables do not take (0 to 2 GHz) are no speeds either.
    const struct {
        const char *swo, *cpu;
        uint64_t swoAfter, cpuAfter;
    } speeds[] = {
        {"-5", "-2 MHz", 2000000, 48000000},
        {"2100 MHz", "2001000 kHz", 2000000, 48000000},
        {"2 GHz", "0", 2000000000, 0},
    };
    for (const auto& c : speeds) {
        EXPECT_EQ(Run(ID_PROJ_CONFIG_SWO, {c.swo, c.cpu}).first, 0) << c.swo;
        EXPECT_EQ(SYSVAR_GetValueU64(VAR_SWO_SPEED), c.swoAfter) << c.swo;
        EXPECT_EQ(SYSVAR_GetValueU64(VAR_SWO_CPU_SPEED), c.cpuAfter) << c.cpu;
    }
    // A text that is no number reports and leaves the switch as it was.
    CSemiHost* service = CSemiHost::GetInstance();
    service->SetSwitchedOn(true);
    EXPECT_EQ(Run(ID_SET_SEMIHOSTING, {"maybe"}), std::make_pair(qint64(-1), QStringLiteral("Invalid parameter.")));
    EXPECT_TRUE(service->SwitchedOn());
}

}  // namespace

// ---- watch commands -------------------------------------------------------------------------

namespace {

class WatchCommands : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        watch = dynamic_cast<CWatchWindow*>(window->GetCurrentWatchWindow());
        ASSERT_NE(watch, nullptr);
        console = CCommandConsole::Instance();
        ASSERT_NE(console, nullptr);
        QObject::connect(console, &CCommandConsole::Output, window, [this](const QString& text, int) { output << text; });
    }
    CWatchWindow* watch = nullptr;
    CCommandConsole* console = nullptr;
    QStringList output;
};

// Watch.Add stands for the Window.Add it runs: only it is echoed, and it
// answers 0 whatever the window did with the expression.
TEST_F(WatchCommands, AddIsEchoedAloneAndInsertPassesTheRowTextOn) {
    console->ExecuteCommand(QStringLiteral("Watch.Add \"NumPrimes\""));
    EXPECT_EQ(watch->Expressions(), QStringList{"NumPrimes"});
    const QString all = output.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("Watch.Add"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Window.Add"))) << all.toStdString();
    EXPECT_EQ(kelvo::test::RunAsScript(290, {""}).first, 0) << "the window refused the empty expression";
    EXPECT_EQ(watch->Expressions(), QStringList{"NumPrimes"});
    // A row that is no number reaches Window.Insert unchanged, which reads it as the top.
    // (The console reads Row as a number; a script hands the text over.)
    EXPECT_EQ(kelvo::test::RunAsScript(291, {"i", "abc"}).first, 0);
    EXPECT_EQ(watch->Expressions(), (QStringList{"i", "NumPrimes"}));
}

// Watch.Dialog asks a person for the expression: canceled, nothing is added;
// confirmed, it is added through Window.Add.
TEST_F(WatchCommands, DialogAddsOnlyWhatIsConfirmed) {
    auto answer = [](const QString& text, bool accept) {
        QTimer::singleShot(200, [text, accept] {
            auto* dialog = qobject_cast<CInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << "the dialog is open";
            dialog->LineEdit()->setText(text);
            if (accept) dialog->accept();
            else dialog->reject();
        });
    };
    answer(QStringLiteral("NumPrimes"), false);
    RunAction(ID_WATCH_DIALOG);
    EXPECT_TRUE(watch->Expressions().isEmpty());
    answer(QStringLiteral("aIsPrime[3]"), true);
    RunAction(ID_WATCH_DIALOG);
    EXPECT_EQ(watch->Expressions(), QStringList{"aIsPrime[3]"});
}

// Each quick watch starts from what the last one left: the expressions used
// (the newest first), the size; a known expression is selected, not added again.
TEST_F(WatchCommands, QuickWatchKeepsItsHistoryAcrossDialogs) {
    CSettingsGroup settings({QStringLiteral("AppData"), QStringLiteral("QuickWatchDialog")});
    for (const char* key : {"Expressions", "Width", "Height", "ColumnSizes"}) settings.Remove(QString::fromLatin1(key));
    struct Seen {
        QStringList entries;
        QString current;
        QSize size;
        bool modal = false;
    };
    // Looks at the open dialog, then closes it: by its Close button, or its window's close.
    auto quickWatch = [](const QString& expression, bool byButton, const QSize& resizeTo = {}) {
        Seen seen;
        QTimer::singleShot(100, [&] {
            auto* dialog = dynamic_cast<CQuickWatchDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << "the dialog is open";
            seen.modal = true;
            for (int i = 0; i < dialog->ExpressionBox()->count(); ++i) seen.entries << dialog->ExpressionBox()->itemText(i);
            seen.current = dialog->ExpressionBox()->currentText();
            EXPECT_EQ(dialog->ExpressionBox()->lineEdit()->selectedText(), expression) << "ready to be typed over";
            seen.size = dialog->size();
            EXPECT_EQ(dialog->Table()->Expressions(), QStringList{expression});
            if (resizeTo.isValid()) dialog->resize(resizeTo);
            QPushButton* close = nullptr;
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Close")) close = b;
            ASSERT_NE(close, nullptr);
            if (byButton) close->click();
            else dialog->close();
        });
        EXPECT_EQ(RunAction(ID_WATCH_QUICK, expression), 0);
        return seen;
    };
    const Seen first = quickWatch(QStringLiteral("NumPrimes"), true, QSize(640, 330));
    ASSERT_TRUE(first.modal);
    EXPECT_EQ(first.entries, QStringList{"NumPrimes"});
    EXPECT_EQ(first.size, QSize(700, 400));
    const Seen second = quickWatch(QStringLiteral("aIsPrime[2]"), false);
    EXPECT_EQ(second.entries, (QStringList{"NumPrimes", "aIsPrime[2]"}));
    EXPECT_EQ(second.size, QSize(640, 330)) << "the size of the last dialog";
    // The save puts the newest text first.
    EXPECT_EQ(settings.Value(QStringLiteral("Expressions")).toStringList(), (QStringList{"aIsPrime[2]", "NumPrimes"}));
    const Seen third = quickWatch(QStringLiteral("NumPrimes"), true);
    EXPECT_EQ(third.entries, (QStringList{"aIsPrime[2]", "NumPrimes"})) << "selected, not added again";
    EXPECT_EQ(third.current, QStringLiteral("NumPrimes"));
    // Letter case makes another entry.
    const Seen fourth = quickWatch(QStringLiteral("numprimes"), true);
    EXPECT_EQ(fourth.entries, (QStringList{"NumPrimes", "aIsPrime[2]", "numprimes"}));
    EXPECT_FALSE(settings.Value(QStringLiteral("ColumnSizes")).toList().isEmpty()) << "the column widths are kept";
}

// From a script the dialog opens and the script goes on: no modal loop holds it.
TEST_F(WatchCommands, QuickWatchFromAScriptOpensWithoutAModalLoop) {
    qint64 result = 1;
    {
        Unattended::CScriptedCommandScope scripted;
        result = RunAction(ID_WATCH_QUICK, QStringLiteral("NumPrimes"));
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    CQuickWatchDialog* dialog = nullptr;
    for (QDialog* d : window->findChildren<QDialog*>())
        if (auto* quick = dynamic_cast<CQuickWatchDialog*>(d)) dialog = quick;
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Table()->Expressions(), QStringList{"NumPrimes"});
    QPointer<QDialog> guard(dialog);
    dialog->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 10000)) << "deleted when closed";
}

}  // namespace

// ---- with demofirm open ---------------------------------------------------------------------

namespace {

int PointChannelDemofirmLine(const std::string& marker) {
    std::ifstream in(KELVO_DEMOFIRM_SOURCE);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(marker) != std::string::npos) return n;
    return 0;
}

class PointCommandsWithAProgram : public PointAndChannelCommands {
protected:
    void SetUp() override {
        PointAndChannelCommands::SetUp();
        ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    }
    void TearDown() override {
        PointAndChannelCommands::TearDown();
        ELFW_Close();
    }
    void SetText(const char* variable, const QString& text) { RunAction(ID_EDIT_SYS_VAR, QString::fromLatin1(variable), text); }
};

TEST_F(PointCommandsWithAProgram, TheBreakSymbolResolvesFunctionsAndForgetsUnknownNames) {
    const uint64_t main = kelvo::test::NmSymbolAddress(KELVO_DEMOFIRM_ELF, "main");
    ASSERT_NE(main, ~0ull);
    SetText("VAR_BREAK_AT_THIS_SYMBOL", "main");
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_BREAK_AT_THIS_PC), main);
    SetText("VAR_BREAK_AT_THIS_SYMBOL", "no_such_symbol");
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_BREAK_AT_THIS_PC), ~0ull);
    SetText("VAR_BREAK_AT_THIS_SYMBOL", "main");
    SetText("VAR_BREAK_AT_THIS_SYMBOL", "");
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_BREAK_AT_THIS_PC), ~0ull);
    // Without a program file the completion point is only stored.
    ELFW_Close();
    SetVar(VAR_STARTUP_COMPLETION_PC, 0x08000200);
    SetText("VAR_STARTUP_COMPLETION_POINT", "main");
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_STARTUP_COMPLETION_PC), 0x08000200u);
}

TEST_F(PointCommandsWithAProgram, SourceBreakpointsRefuseLineZeroAndKeepTheirDerivedPoints) {
    const QString file = QStringLiteral(KELVO_DEMOFIRM_SOURCE);
    EXPECT_EQ(Run(ID_BREAK_SET_ON_SRC, {file + ":0"}).first, -1);
    Settle();
    EXPECT_TRUE(CDevice::GetInstance()->CopyBPList().empty());
    const int line = PointChannelDemofirmLine("NumPrimes++;");
    ASSERT_GT(line, 0);
    ASSERT_EQ(Run(ID_BREAK_SET_ON_SRC, {QStringLiteral("%1:%2").arg(file).arg(line)}), std::make_pair(qint64(0), QString()));
    Settle();
    const std::vector<BP> derived = CDevice::GetInstance()->CopyBPList();
    ASSERT_FALSE(derived.empty());
    const QString addr = QStringLiteral("0x%1").arg(derived.front().Addr, 0, 16);
    EXPECT_EQ(Run(ID_BREAK_CLEAR, {addr}), std::make_pair(qint64(-1), QStringLiteral("Derived instruction breakpoints cannot be cleared.")));
    EXPECT_EQ(CBreakpointWindow::PendingJobCount(), 0) << "nothing queued";
    Settle();
    EXPECT_EQ(CDevice::GetInstance()->CopyBPList().size(), derived.size());
    // Tracepoints on a line take its first code address and keep the line.
    ASSERT_EQ(Run(ID_TRACE_SET_POINT, {"Stop", QStringLiteral("%1:%2").arg(file).arg(line)}), std::make_pair(qint64(0), QString()));
    Settle();
    const std::vector<TP> tps = CDevice::GetInstance()->CopyTPList();
    ASSERT_EQ(tps.size(), 1u);
    EXPECT_EQ(tps[0].Kind, TP_OP_STOP_TRACE);
    EXPECT_EQ(tps[0].Line, uint32_t(line));
    EXPECT_NE(tps[0].FileId, 0u);
    uint64_t first = ~0ull;
    for (const BP& b : derived) first = std::min(first, b.Addr);
    EXPECT_EQ(tps[0].Addr, first);
}


// Show.Data and Show.Memory highlight the object or the size given, in hexadecimal
// for Show.Data's second argument; a bare address alone highlights nothing.
TEST_F(PointCommandsWithAProgram, DataNavigationHighlightsTheSizeItIsGiven) {
    auto* memory = dynamic_cast<CMemoryWindow*>(window->GetMemoryWindow(0));
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(memory->Editor(), nullptr);
    const HexViewState& view = memory->Editor()->View();
    const kelvo::test::ToolResult nm = kelvo::test::RunTool({"nm", "-S", KELVO_DEMOFIRM_ELF});
    uint64_t array = 0, arraySize = 0;
    for (const std::string& line : kelvo::test::SplitLines(nm.out))
        if (line.size() > 20 && line.substr(line.rfind(' ') + 1) == "aIsPrime") {
            array = std::stoull(line.substr(0, 8), nullptr, 16);
            arraySize = std::stoull(line.substr(9, 8), nullptr, 16);
        }
    ASSERT_EQ(arraySize, 1000u) << nm.out;
    const struct {
        int id;
        QStringList args;
        uint64_t low, length;
    } cases[] = {
        {183, {"aIsPrime"}, array, arraySize},
        {183, {"0x20000100", "10"}, 0x20000100, 16},
        {183, {"0x20000100"}, 0x20000100, 0},
        {ID_SHOW_MEMORY, {"aIsPrime", "0x20"}, array, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(',').toStdString());
        ASSERT_EQ(Run(c.id, c.args), std::make_pair(qint64(0), QString()));
        EXPECT_EQ(view.SelLength != 0 ? view.SelectionHigh() - view.SelectionLow() + 1 : 0, c.length);
        if (c.length) EXPECT_EQ(view.SelectionLow(), c.low);
    }
}


// An address outside the memory map is told, and the usage window's zoom stays.
TEST_F(PointCommandsWithAProgram, MemoryMapRefusesAnAddressOutsideTheMap) {
    auto* usage = CMemoryUsageWindow::Instance();
    ASSERT_NE(usage, nullptr);
    const int zoom = usage->ZoomSlider()->value();
    EXPECT_EQ(Run(ID_SHOW_MEMORY_MAP, {"0xF0000000", "0x10"}), std::make_pair(qint64(-1), QStringLiteral("Not contained in memory map.")));
    EXPECT_EQ(usage->ZoomSlider()->value(), zoom);
}

}  // namespace
