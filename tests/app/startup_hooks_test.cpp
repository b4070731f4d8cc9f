// What the main window's construction hands the lower layers, seen through the
// main window as the program builds it: the project script's OnError handler,
// the program's version in snapshots and generated projects, the command table
// behind the project's command lists, command formatting, enumeration names as
// values, the file finder's reports, the active multi-instance window, the
// trace reset across the trace and find-results windows and the snapshot
// dialog's register selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QThread>

#include <thread>

#include "action_invocation.h"
#include "app_identity.h"
#include "app_log.h"
#include "call_format.h"
#include "data_sample_store.h"
#include "device_job.h"
#include "device_sysvars.h"
#include "find_results_window.h"
#include "file_finder.h"
#include "gui_actions.h"
#include "inst_trace_window.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "power_sample_store.h"
#include "project.h"
#include "register_selection_dialog.h"
#include "sample_sources.h"
#include "script_events.h"
#include "script_host.h"
#include "snapshot.h"
#include "snapshot_dialog.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "trace_store.h"
#include "unattended_gate.h"

namespace {

QStringList g_ConsoleLines;
void CollectConsoleLine(const QString& line, int) { g_ConsoleLines << line; }

// A script that counts its OnError calls.
const char kCountingScript[] =
    "U32 errors;\n"
    "void OnProjectLoad (void) { }\n"
    "void OnError (void) { errors = errors + 1; }\n"
    "U32 Errors (void) { return errors; }\n";

int64_t CallCounter(const char* name) {
    int64_t value = -1;
    EXPECT_EQ(CallScriptFunction(QString::fromLatin1(name), 1000, {}, &value), 0) << g_ScriptErrorText.toStdString();
    return value;
}

class StartupHooks : public MainWindowTest {
protected:
    void SetUp() override {
        g_GuiThreadId = QThread::currentThreadId();  // as `main` records it
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        CloseProjectScript();
        LogSetConsoleSink(nullptr);
        MainWindowTest::TearDown();
    }
};

TEST_F(StartupHooks, ErrorsInTheLogRunTheScriptsOnErrorHandler) {
    ASSERT_EQ(LoadProjectScript(QString::fromLatin1(kCountingScript)), 0) << FormatScriptError().toStdString();
    LogError(QStringLiteral("disk full"));
    EXPECT_EQ(CallCounter("Errors"), 1);
    // Warnings and information do not run it; nor does an error from another thread.
    LogWarning(QStringLiteral("late"));
    LogInfo(QStringLiteral("fine"));
    std::thread worker([] { LogError(QStringLiteral("worker error")); });
    worker.join();
    EXPECT_EQ(CallCounter("Errors"), 1);
    LogMessage("parser error", MSG_ERROR | MSG_TO_LOGFILE | MSG_SRC_ELF);
    EXPECT_EQ(CallCounter("Errors"), 2);
}

TEST_F(StartupHooks, AFailingOnErrorHandlerIsReportedOnce) {
    LogSetConsoleSink(CollectConsoleLine);
    g_ConsoleLines.clear();
    ASSERT_EQ(LoadProjectScript(QStringLiteral("U32 n;\nvoid OnProjectLoad (void) { }\n"
                                               "void OnError (void) { n = 1 / n; }\n")),
              0);
    LogError(QStringLiteral("first"));
    // The handler's own failure is logged, and that error runs no handler again.
    ASSERT_EQ(g_ConsoleLines.size(), 2) << g_ConsoleLines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(g_ConsoleLines[0], QStringLiteral("First"));
    EXPECT_TRUE(g_ConsoleLines[1].contains(QStringLiteral("void OnError (void);"))) << g_ConsoleLines[1].toStdString();
}

TEST_F(StartupHooks, SnapshotsAndGeneratedProjectsCarryTheProgramsVersion) {
    EXPECT_EQ(GetVersionString(), QStringLiteral("V3.52"));
    char info[1024] = {};
    ASSERT_EQ(SNAP_FormatInfo(sizeof info, info, 0), 0);
    const QStringList lines = QString::fromUtf8(info).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9) << info;
    EXPECT_EQ(lines[0], QStringLiteral("Producer:       \tKelvo V3.52 "));
    // Every label is padded to one width before its tab.
    const char* const labels[] = {"Producer:", "Created:", "Target device:", "CPU model:", "Emulator model:",
                                  "Program file:", "Project file:", "Byte order:", "Data size:"};
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(lines[i].startsWith(QString::fromLatin1(labels[i]).leftJustified(16) + QLatin1Char('\t')))
            << lines[i].toStdString();
    const QString project = BuildProjectScriptText(nullptr, {}, QStringLiteral("demo.hdebug"));
    EXPECT_TRUE(project.contains(QStringLiteral("Kelvo Version : V3.52\n"))) << project.toStdString();
}

TEST_F(StartupHooks, ProjectCommandListsComeFromTheCommandTable) {
    ASSERT_EQ(LoadProjectScript(QStringLiteral(
                  "void OnProjectLoad (void) {\n"
                  "  Project.SetDevice (\"A\");\n  Project.SetDevice (\"B\");\n"
                  "  Project.AddSvdFile (\"a.svd\");\n  Project.AddSvdFile (\"b.svd\");\n"
                  "  Util.Log (\"x\");\n  Util.Log (\"y\");\n  No.Such (1);\n  No.Such (2);\n"
                  "}\n"
                  "void OnStartupComplete (void) {\n  Debug.Continue ();\n  Util.Log (\"z\");\n  Debug.StepOver ();\n}\n")),
              0)
        << FormatScriptError().toStdString();
    QStringList repeated;
    CProject::Instance()->GetRepeatedCommands(&repeated);
    // Util.Log and Project.AddSvdFile may stand more than once; unknown names are no commands.
    EXPECT_EQ(repeated, QStringList{QStringLiteral("Project.SetDevice")});
    QStringList exec;
    CProject::Instance()->GetStartupExecCommands(&exec);
    EXPECT_EQ(exec, (QStringList{QStringLiteral("Debug.Continue"), QStringLiteral("Debug.StepOver")}));
}

TEST_F(StartupHooks, StoredCommandsAreFormattedWithTheirValueNames) {
    const int setOnSrcEx = FindActionIdByCommandName(QStringLiteral("Break.SetOnSrcEx"));
    const int editSysVar = FindActionIdByCommandName(QStringLiteral("Edit.SysVar"));
    ASSERT_GE(setOnSrcEx, 0);
    ASSERT_GE(editSysVar, 0);
    struct Case {
        int id;
        QStringList args;
        const char* statement;
    } cases[] = {
        {setOnSrcEx, {"x", "max"}, "Break.SetOnSrcEx (\"x\", 1000000);"},
        {setOnSrcEx, {"x", "1000 kHz"}, "Break.SetOnSrcEx (\"x\", 1000000);"},
        {editSysVar, {"VAR_ACCESS_WIDTH", "1 Byte"}, "Edit.SysVar (VAR_ACCESS_WIDTH, AW_BYTE);"},
        {editSysVar, {"0", "2 Bytes"}, "Edit.SysVar (0, AW_HALF_WORD);"},
        {editSysVar, {"VAR_TRACE_MAX_INST_CNT", "12"}, "Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 12);"},
    };
    for (const Case& c : cases) {
        SetActionParameters(c.id, c.args);
        EXPECT_EQ(GetCommandUsage(c.id).toStdString(), c.statement);
        ResetActionInvocation(c.id);
    }
}

TEST_F(StartupHooks, EnumerationNamesAreAcceptedAsValues) {
    struct Case {
        int id;
        const char* text;
        bool ok;
        uint64_t value;
    } cases[] = {
        {0, "AW_BYTE", true, 1},             // a selection: an entry whose value is an option
        {0, "1 Byte", true, 1},              // the option's own name
        {0, "RM_RESET_AND_RUN", true, 2},    // any kind, as long as the value is an option
        {35, "RM_RESET_AND_RUN", true, 2},   // a number variable takes any entry's value
        {35, "NO_SUCH_NAME", false, 0},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        const uint64_t value = SYSVAR_ParseValueText(SYSVAR_GetById(c.id), QString::fromLatin1(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) EXPECT_EQ(value, c.value) << c.text;
    }
}

// The device controller reads its trace and DCX settings on its worker thread:
// they are the system variables a project sets.
TEST_F(StartupHooks, TheDeviceControllerReadsTheSystemVariables) {
    struct Case {
        int var;
        int device;
        uint64_t value;
        int64_t read;
    } cases[] = {
        {VAR_TRACE_SOURCE, DSV_TRACE_SOURCE, 2, 2},
        {VAR_TRACE_PORT_WIDTH, DSV_TRACE_PORT_WIDTH, 1, 1},
        {VAR_TRACE_PORT_DELAY_0, DSV_TRACE_PORT_DELAY_0, uint32_t(-500), -500},  // signed
        {VAR_TRACE_PORT_DELAY_3, DSV_TRACE_PORT_DELAY_3, 1500, 1500},
        {VAR_TRACE_TIMESTAMPS_ENABLED, DSV_TRACE_TIMESTAMPS_ENABLED, 0, 0},
        {VAR_DCX_ENABLED, DSV_DCX_ENABLED, 1, 1},
    };
    for (const Case& c : cases) {
        SYSVAR_ENTRY* entry = SYSVAR_GetById(c.var);
        const uint64_t saved = SYSVAR_GetValueU64(c.var);
        ASSERT_EQ(SYSVAR_SetValue(entry, c.value, false), 0) << c.var;
        EXPECT_EQ(DEVICE_ReadSysVar(c.device), c.read) << c.var;
        SYSVAR_SetValue(entry, saved, false);
    }
}

TEST_F(StartupHooks, TheFileFinderReportsToTheMainWindow) {
    LogSetConsoleSink(CollectConsoleLine);
    g_ConsoleLines.clear();
    QTemporaryDir sources;
    QFile file(sources.filePath(QStringLiteral("found.c")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CFileFinder* finder = CFileFinder::Instance();
    finder->Clear();
    finder->searchPaths << sources.path();
    finder->programSourcePaths << QStringLiteral("/gone/found.c") << QStringLiteral("/gone/lost.c");
    EXPECT_EQ(finder->ResolveFile(QStringLiteral("/gone/found.c"), true), sources.filePath(QStringLiteral("found.c")));
    EXPECT_EQ(finder->ResolveFile(QStringLiteral("/gone/lost.c"), true), QStringLiteral("/gone/lost.c"));
    // The counts come once, after the finder's delay.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_ConsoleLines.size() >= 2; }, 10000));
    QTest::qWait(100);  // no third line: the finder's delay timer is its own, a moment of events tells
    EXPECT_EQ(g_ConsoleLines, (QStringList{QStringLiteral("1 source file paths resolved"),
                                           QStringLiteral("1 source files not found")}));
    finder->Clear();
}

TEST_F(StartupHooks, RemovingTheOnlyWindowOfAKindMakesItTheActiveOne) {
    for (int kind : {MW_MEMORY, MW_WATCH, MW_SMARTVIEW}) {
        CWindow* only = window->GetMultiWindow(kind, 0);
        ASSERT_NE(only, nullptr) << kind;
        window->SetActiveIndex(kind, 3);
        window->RemoveMultiWindow(kind, only);
        EXPECT_EQ(window->ActiveIndex(kind), 0) << kind;
        EXPECT_EQ(window->MultiWindows(kind).size(), 1) << kind;
    }
    EXPECT_EQ(window->GetCurrentWatchWindow(), window->GetWatchWindow(0));
}

// A read of the probe's trace that was on its way when the trace was cleared
// holds instructions from before: it is dropped until the flush of the probe's
// buffer has come back. The find results that point into the trace go; the
// source searches stay.
TEST_F(StartupHooks, ClearingTheTraceDropsReadsOnTheirWayAndTraceFindResults) {
    CInstTraceWindow* trace = CInstTraceWindow::Existing();
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    ASSERT_NE(trace, nullptr);
    ASSERT_NE(results, nullptr);
    results->AddResultTab(QStringLiteral("src one"), QStringLiteral("Find all \"src one\""), true);
    results->AddResultTab(QStringLiteral("trace"), QStringLiteral("Find all \"trace\""), false);
    results->AddResultTab(QStringLiteral("src two"), QStringLiteral("Find all \"src two\""), true);
    ASSERT_EQ(results->TabCount(), 3);

    window->ClearTraceData();
    EXPECT_EQ(results->TabCount(), 2);
    EXPECT_NE(results->CurrentTab(), nullptr);
    EXPECT_EQ(results->CurrentTab()->kind, 0);

    uint64_t addresses[] = {0x08000100, 0x080000FE};
    DEVICE_JOB read{};
    read.Type = HT_READ_SIMPLE_TRACE;
    read.Arg0 = 2;
    read.Result0 = 2;
    read.Result2 = 1;  // a new halt
    read.pDyn0 = addresses;
    DEVICE_JOB flush{};
    flush.Type = HT_FLUSH_STRACE_BUFFER;
    struct Step {
        DEVICE_JOB* job;
        int64_t instructions;  // in the store afterwards
    } steps[] = {
        {&read, 0},   // read before the reset: dropped
        {&flush, 0},  // the probe's buffer is empty from here on
        {&read, 2},   // a read after the flush counts
    };
    for (const Step& step : steps) {
        trace->OnDeviceJobProcessed(step.job);
        EXPECT_EQ(TRC_Insts.count, step.instructions) << step.job->Type;
    }
    EXPECT_FALSE(trace->IsResetPending());
    TRC_FreeStore();
    results->Clear();
}

// The snapshot dialog's register "Select..." opens the register selection over
// register window 0; leaving it with "Save to Project" makes the selection the
// one the user file keeps, Escape keeps the lines read from the file.
TEST_F(StartupHooks, TheSnapshotDialogsRegisterButtonRunsTheRegisterSelection) {
    CSnapshotDialog* snapshot = CSnapshotDialog::GetInstance();
    snapshot->ResetContent();
    snapshot->ConfigureUser({QStringLiteral("SnapshotRegister=\"CPU/R0\"")});
    ASSERT_NE(snapshot->buttonSelectRegs, nullptr);
    struct Case {
        const char* button;  // null: Escape
        bool savedToProject;
    } cases[] = {{"  Save to Project  ", true}, {nullptr, false}, {"OK", false}};
    for (const Case& c : cases) {
        QString title;
        const bool driven = DriveModalDialog<CRegisterSelectionDialog>(
            [&] { snapshot->buttonSelectRegs->click(); },
            [&](CRegisterSelectionDialog* dialog) {
                title = dialog->windowTitle();
                if (!c.button) {
                    dialog->reject();
                    return;
                }
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->text().remove(QLatin1Char('&')) == QLatin1String(c.button)) b->click();
            });
        ASSERT_TRUE(driven) << (c.button ? c.button : "Escape");
        EXPECT_EQ(title, QStringLiteral("Select Snapshot Registers"));
        EXPECT_EQ(snapshot->registersSavedToProject, c.savedToProject) << (c.button ? c.button : "Escape");
        if (c.button) EXPECT_EQ(snapshot->registers, CRegisterSelectionDialog::SnapshotRegisterNames);
    }
    // Not saved to the project: the line read from the user file is written back.
    EXPECT_EQ(snapshot->GetUserConfigStr(), QStringLiteral("SnapshotRegister=\"CPU/R0\""));
    // Unattended, nothing modal opens (a dialog that did would be closed by the guard).
    bool opened = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = true;
            dialog->reject();
        }
    });
    guard.start(2000);
    Unattended::SetUnattended(true);
    snapshot->buttonSelectRegs->click();
    Unattended::SetUnattended(false);
    guard.stop();
    EXPECT_FALSE(opened);
    snapshot->ResetContent();
}

}  // namespace

namespace {

// The main window's start-up makes the timeline, which hands the sampling
// windows its pane alignment: a stored read lines both captures up at the halt.
TEST_F(StartupHooks, TheTimelineAlignsTheSampleReadsOfTheSamplingWindows) {
    ASSERT_NE(AlignSamplePanes, nullptr) << "installed by the timeline made at start-up";
    PowerClearStore();
    DataTimeOffset = 5;
    PowerTimeOffset = 7;
    AlignSamplePanes();
    EXPECT_EQ(DataTimeOffset, PowerTimeOffset) << "two empty captures share the halt";
}

}  // namespace
