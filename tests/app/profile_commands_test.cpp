// The code profile's commands in the application: Profile.Exclude/Include/Reset
// and Coverage.Exclude/Include/ExcludeNOPs are the main window's actions from
// its start-up, typed into the console they reach the code profile window
// (history, filter sets, counters), and without a person to ask (a script, or
// -unattended at a menu) an empty filter opens no dialog (demofirm, no target).

#include <gtest/gtest.h>

#include <QTest>

#include "action_invocation.h"
#include "code_profile_analysis.h"
#include "code_profile_window.h"
#include "command_console.h"
#include "core_layer.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "gui_actions.h"
#include "instinfo.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "native_plugin_gate.h"
#include "unattended_gate.h"

namespace {

enum : int { kExclude = 277, kInclude = 278, kReset = 279, kCovExclude = 280, kCovInclude = 281, kNops = 282 };

class ProfileCommands : public MainWindowTest {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        MainWindowTest::SetUp();
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0);
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
        profile = CCodeProfileWindow::Existing();
        ASSERT_NE(profile, nullptr) << "the main window's start-up builds the code profile window";
        // The program load built the tree (the window's Init).
        profile->Init();
    }
    void TearDown() override {
        Unattended::SetUnattended(false);
        CPA_ResetCounters();
        INSTINFO_ClearCaches();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
        MainWindowTest::TearDown();
    }
    // A console line: whether it ran, and the command's error text.
    QString Console(const QString& line, int id) {
        EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(line), 1) << line.toStdString();
        return GetActionFailureText(id);
    }
    QString LastHistory() const { return CCodeProfileWindow::FilterHistory().value(CCodeProfileWindow::FilterHistory().size() - 1); }
    bool Excluded(int which) const { return !profile->Model()->FilterSet(which).excludedKeys.isEmpty(); }
    CCodeProfileWindow* profile = nullptr;
};

// The six commands are the main window's own connected actions; the window's
// menus use those same actions instead of copies of its own.
TEST_F(ProfileCommands, AreTheMainWindowsActions) {
    for (int id : {kExclude, kInclude, kReset, kCovExclude, kCovInclude, kNops}) {
        QAction* action = GetAction(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_EQ(action->parent(), window) << id;
        EXPECT_TRUE(window->ConnectedActions().contains(action)) << id;
        EXPECT_EQ(profile->findChild<QAction*>(action->objectName(), Qt::FindDirectChildrenOnly), nullptr) << id;
    }
}

// Typed into the console, each command filters, includes or resets in the window.
TEST_F(ProfileCommands, ConsoleCommandsReachTheWindow) {
    profile->RemoveAllFilters();
    ASSERT_FALSE(Excluded(1));
    EXPECT_EQ(Console(QStringLiteral("Profile.Exclude(\"main\")"), kExclude), QString());
    EXPECT_EQ(LastHistory(), QStringLiteral("Profile.Exclude(\"main\");"));
    EXPECT_TRUE(Excluded(1));
    EXPECT_FALSE(Excluded(2));
    EXPECT_TRUE(IsActionAvailable(kInclude)) << "something is excluded now";
    EXPECT_EQ(Console(QStringLiteral("Coverage.Exclude(\"main\")"), kCovExclude), QString());
    EXPECT_EQ(LastHistory(), QStringLiteral("Coverage.Exclude(\"main\");"));
    EXPECT_TRUE(Excluded(2));
    // An include inside what was excluded takes it out of both sets again.
    EXPECT_EQ(Console(QStringLiteral("Profile.Include(\"main\")"), kInclude), QString());
    EXPECT_EQ(Console(QStringLiteral("Coverage.Include(\"main\")"), kCovInclude), QString());
    EXPECT_EQ(LastHistory(), QStringLiteral("Coverage.Include(\"main\");"));
    EXPECT_EQ(CCodeProfileWindow::FilterHistory().size(), 4);
    // Profile.Reset clears the counters without a question.
    const uint64_t one = 1, zero = 0;
    CPA_StoreInstStats(ELF_CodeSections[0].address, 1, &one, &zero);
    ASSERT_EQ(CPA_GetTotalFetchCount(), 1u);
    EXPECT_EQ(Console(QStringLiteral("Profile.Reset()"), kReset), QString());
    EXPECT_EQ(CPA_GetTotalFetchCount(), 0u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Coverage.ExcludeNOPs runs (demofirm's trailing NOPs again) and succeeds.
    const ActionOutcome nops = RunActionEx(kNops, {});
    EXPECT_TRUE(nops.ran);
    EXPECT_TRUE(nops.ok);
    EXPECT_FALSE(ActionFailed(kNops));
}

// Nothing modal without a person: a script's empty filter is an invalid
// parameter; an empty filter from a menu under -unattended is answered "Cancel".
TEST_F(ProfileCommands, EmptyFiltersOpenNoDialogWithoutAPerson) {
    profile->RemoveAllFilters();
    bool modalSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            modalSeen = true;
            w->close();
        }
    });
    watch.start(10);
    for (int id : {kExclude, kCovExclude}) {
        const ActionOutcome r = ExecuteActionEx(id, {QString()});
        EXPECT_TRUE(ActionFailed(id)) << id;
        EXPECT_EQ(GetActionFailureText(id), QStringLiteral("Invalid parameter")) << id;
        EXPECT_FALSE(r.ok) << id;
    }
    Unattended::SetUnattended(true);
    for (int id : {kExclude, kCovExclude}) {
        ClearActionData(id);
        GetAction(id)->trigger();
        QTest::qWait(30);
    }
    EXPECT_FALSE(modalSeen);
    EXPECT_TRUE(CCodeProfileWindow::FilterHistory().isEmpty()) << "nothing filtered";
    EXPECT_FALSE(Excluded(1));
    // Too many arguments: the command's parameter-count error.
    const ActionOutcome extra = RunActionEx(kReset, {QStringLiteral("x")});
    EXPECT_TRUE(ActionFailed(kReset));
    EXPECT_FALSE(extra.ok);
}

}  // namespace
