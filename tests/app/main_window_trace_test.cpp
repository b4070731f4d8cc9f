// The main window and the instruction-trace store: prepared at start-up from the
// system variables, following their changes, emptied when the trace is cleared
// and when the application quits.
#include <gtest/gtest.h>

#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "command_console.h"
#include "sysvar_ids.h"
#include "main_window_fixture.h"
#include "sysvar.h"
#include "trace_store.h"

namespace {


// Two runs, so that there are instructions, blocks and a record to lose.
void FillStore() {
    const std::vector<uint64_t> a = {0x08000100, 0x080000FE}, b = {0x08000200};
    std::vector<TRC_TIMESTAMP> stamps = {{1000, 0, 0}, {900, 1, 0}};
    TRC_AppendTrace(a.size(), a.data(), stamps.size(), stamps.data(), true, false, 1, nullptr);
    TRC_AppendTrace(b.size(), b.data(), 0, nullptr, true, false, 2, nullptr);
    ASSERT_EQ(TRC_Insts.count, 3);
    ASSERT_EQ(TRC_BlockEnds.count, 2);
    ASSERT_EQ(TRC_Timestamps.count, 2);
}

void ExpectEmptyStore() {
    EXPECT_EQ(TRC_Insts.count, 0);
    EXPECT_EQ(TRC_Timestamps.count, 0);
    EXPECT_EQ(TRC_BlockEnds.count, 0);
    EXPECT_EQ(TRC_BlockValues.count, 0);
    EXPECT_EQ(TRC_Insts.chunks, nullptr) << "the pages are released";
    // The write positions start again: a following read of a run lands at 0.
    const uint64_t next = 0x42;
    EXPECT_EQ(TRC_AppendTrace(1, &next, 0, nullptr, false, false, 0, nullptr), 1u);
    EXPECT_EQ(SARRAY_GetU64(&TRC_Insts, 0), 0x42u);
    TRC_FreeStore();
}

}  // namespace

TEST_F(MainWindowTest, StartUpPreparesAnEmptyTraceStoreFromTheSystemVariables) {
    CMainWindow::DeleteInstance();
    FillStore();
    TRC_SetCpuClock(7);
    TRC_SetMaxInstCount(2);
    window = CMainWindow::GetInstance();
    // The defaults of "TraceCoreClock" and "TraceMaxInstCnt".
    EXPECT_EQ(TRC_GetCpuClock(), 100000000u);
    EXPECT_EQ(TRC_GetMaxInstCount(), 10000000u);
    const struct {
        const SARRAY& array;
        uint32_t pageBytes, elemSize;
    } kArrays[] = {
        {TRC_Insts, 1000000, 8}, {TRC_Timestamps, 1000000, 16}, {TRC_BlockEnds, 10000, 8}, {TRC_BlockValues, 10000, 4}};
    for (const auto& a : kArrays) {
        EXPECT_EQ(a.array.chunkBytes, a.pageBytes);
        EXPECT_EQ(a.array.elemSize, a.elemSize);
        EXPECT_NE(a.array.compare, nullptr);
    }
    ExpectEmptyStore();
}

TEST_F(MainWindowTest, TraceSettingsFollowTheirSystemVariables) {
    // A clock of 0 would divide by zero in time conversions: the store keeps 1.
    ExecuteAction(ID_EDIT_SYS_VAR, QStringLiteral("VAR_TRACE_CORE_CLOCK"), QStringLiteral("0"));
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_CORE_CLOCK), 0u);
    EXPECT_EQ(TRC_GetCpuClock(), 1u);
    ExecuteAction(ID_EDIT_SYS_VAR, QStringLiteral("VAR_TRACE_CORE_CLOCK"), QStringLiteral("48000000"));
    EXPECT_EQ(TRC_GetCpuClock(), 48000000u);

    ExecuteAction(ID_EDIT_SYS_VAR, QStringLiteral("VAR_TRACE_MAX_INST_CNT"), QStringLiteral("2"));
    EXPECT_EQ(TRC_GetMaxInstCount(), 2u);
    const std::vector<uint64_t> run = {1, 2, 3, 4};
    EXPECT_EQ(TRC_AppendTrace(run.size(), run.data(), 0, nullptr, true, false, 0, nullptr), 2u)
        << "the new limit holds for the next read";
    TRC_FreeStore();

    // Other variables leave the store's settings alone.
    ExecuteAction(ID_EDIT_SYS_VAR, QStringLiteral("VAR_TRACE_SOURCE"), QStringLiteral("2"));
    EXPECT_EQ(TRC_GetCpuClock(), 48000000u);
    EXPECT_EQ(TRC_GetMaxInstCount(), 2u);
}

TEST_F(MainWindowTest, ClearingTheTraceEmptiesTheStore) {
    FillStore();
    window->ClearTraceData();
    ExpectEmptyStore();
}

TEST_F(MainWindowTest, QuittingFreesTheStore) {
    FillStore();
    window->OnAppAboutToQuit();
    ExpectEmptyStore();
}

namespace {

// Trace.SetSyncWithCode takes its switch from the console as a script gives it:
// on, off, and on again whatever the switch was before.
TEST_F(MainWindowTest, SyncWithCodeIsSwitchedFromTheConsole) {
    CCommandConsole* console = CCommandConsole::Instance();
    ASSERT_NE(console, nullptr);
    QStringList output;
    QObject::connect(console, &CCommandConsole::Output, window, [&](const QString& text, int) { output << text; });
    for (int on : {1, 1, 0, 0, 1}) {
        console->ExecuteCommand(QStringLiteral("Trace.SetSyncWithCode(%1)").arg(on));
        EXPECT_EQ(SYSVAR_GetValueU64(PREF_TRACE_SYNC_WITH_CODE), uint64_t(on)) << output.join(u'\n').toStdString();
    }
    EXPECT_FALSE(output.join(u'\n').contains(QStringLiteral("wrong argument type"))) << output.join(u'\n').toStdString();
    // The menu command still toggles it.
    QAction* menu = window->findChild<QAction*>(QStringLiteral("actionITraceSetSyncWithCode"));
    ASSERT_NE(menu, nullptr);
    menu->trigger();
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_TRACE_SYNC_WITH_CODE), 0u);
}

}  // namespace
