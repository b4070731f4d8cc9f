// Every model a window of the main window shows, under Qt's model tester: demofirm
// halted on kelvo-sim at a breakpoint in _CalcPrimes, every debug window shown as the
// user shows it (Window.Show), and every model behind a view of a window (the data model
// and the proxy the view reads) checked by QAbstractItemModelTester through that halt,
// instruction steps, a run to the next halt and a reset. The tester checks each index,
// parent, row count and signal against Qt's rules, which a view forgives: a fault
// there shows in the view only as a stale row or a crash in another state. The table
// names each window that has a model and how many rows its model holds at the halt, so
// that every model is checked on real rows and a window whose model is new gets a case.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "action_invocation.h"
#include "core_plugin.h"
#include "debug_windows.h"
#include "gui_actions.h"
#include "native_plugin_gate.h"
#include "sim_session.h"

using namespace kelvo::test;

namespace {

// What the model tester reports (category "qt.modeltest"); other messages go on.
std::vector<std::string> g_modelFaults;
QtMessageHandler g_previousHandler = nullptr;

void CollectModelFaults(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && std::string(context.category) == "qt.modeltest") {
        g_modelFaults.push_back(text.toStdString());
        return;
    }
    if (g_previousHandler) g_previousHandler(type, context, text);
}

// Every window whose views show a model, with the rows demofirm's halt gives it (the
// windows that draw their rows themselves, Memory Usage, Instruction Trace, Find Results
// and RTOS, have none).
struct ModelCase {
    const char* window;  ///< the window's name
    int minRows;         ///< rows its first model holds at the halt, at least
};

const ModelCase kModelCases[] = {
    {"Call Stack", 2},      {"Registers 1", 2},    {"Source Files", 1},   {"Break & Tracepoints", 1},
    {"Global Data", 2},     {"Local Data", 1},     {"Watched Data 1", 0}, {"SmartView 1", 0},
    {"Functions", 5},       {"Call Graph", 1},     {"Code Profile", 0},   {"Data Sampling", 0},
    {"Power Sampling", 0},  {"Timeline", 0},       {"Source", 0},         {"Memory 1", 0},
};

class WindowModels : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        NativePlugin_AddTrustedFolder(QFileInfo(QStringLiteral(CORESUPPORT_ARM)).absolutePath().toStdString().c_str());
        CORE_INIT_RECORD record{};
        record.coreId = 0x0E0000FF;  // Cortex-M4
        std::strncpy(record.pluginPath, CORESUPPORT_ARM, sizeof record.pluginPath - 1);
        ASSERT_EQ(CORE_InitPlugin(&record), 0);
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kElf)), 0);
        const ToolResult line = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf, "-ex", "info line _CalcPrimes"});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line.out, m, std::regex("starts at address 0x([0-9a-f]+) <"))) << line.out;
        stop_ = std::stoull(m[1].str(), nullptr, 16);
        g_modelFaults.clear();
        g_previousHandler = qInstallMessageHandler(CollectModelFaults);
    }
    void TearDown() override {
        testers_.clear();
        qInstallMessageHandler(g_previousHandler);
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }
    void HaltAtTheBreakpoint() {
        const size_t before = rec_.halts.size();
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > before; }, 20000));
        ASSERT_EQ(rec_.halts.back().first, stop_);
    }
    /// Every model behind a view of `w`: the view's own and, through proxies, their sources.
    static std::vector<QAbstractItemModel*> ModelsOf(CWindow* w) {
        std::vector<QAbstractItemModel*> models;
        for (QAbstractItemView* view : w->findChildren<QAbstractItemView*>()) {
            for (QAbstractItemModel* m = view->model(); m;) {
                if (std::find(models.begin(), models.end(), m) == models.end()) models.push_back(m);
                auto* proxy = qobject_cast<QAbstractProxyModel*>(m);
                m = proxy ? proxy->sourceModel() : nullptr;
            }
        }
        return models;
    }
    /// The windows' own wait for their updates (the halt's report delivered, no window updating).
    void WaitForTheWindowsToSettle() {
        EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.WaitForUpdateComplete")), QString()), 0);
    }

    quint64 stop_ = 0;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

TEST_F(WindowModels, EveryModelKeepsQtsRulesThroughHaltsStepsAndAReset) {
    window_->show();
    ASSERT_EQ(Run(Job(HT_SET_BP, stop_, BP_STATE_SET, BP_TYPE_ANY)), 0);
    HaltAtTheBreakpoint();
    if (HasFatalFailure()) return;

    const int show = FindActionIdByCommandName(QStringLiteral("Window.Show"));
    std::map<std::string, std::vector<QAbstractItemModel*>> modelsByWindow;
    for (const ModelCase& c : kModelCases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(RunAction(show, QString::fromUtf8(c.window)), 0);
        CWindow* w = window_->FindWindowByName(QString::fromUtf8(c.window));
        ASSERT_NE(w, nullptr);
        const std::vector<QAbstractItemModel*> models = ModelsOf(w);
        EXPECT_FALSE(models.empty()) << "no view of the window shows a model";
        for (QAbstractItemModel* m : models)
            testers_.push_back(std::make_unique<QAbstractItemModelTester>(m, QAbstractItemModelTester::FailureReportingMode::Warning));
        modelsByWindow[c.window] = models;
    }
    // Every window of the main window that shows a model is in the table.
    std::set<std::string> named;
    for (const ModelCase& c : kModelCases) named.insert(c.window);
    for (CWindow* w : window_->findChildren<CWindow*>()) {
        if (!ModelsOf(w).empty() && !w->GetName().isEmpty())
            EXPECT_TRUE(named.count(w->GetName().toStdString())) << w->GetName().toStdString() << " shows a model no case names";
    }

    // The halt fills the windows; then steps, a run to the next halt and a reset change them.
    const int refresh = FindActionIdByCommandName(QStringLiteral("Window.Refresh"));
    for (const ModelCase& c : kModelCases) RunAction(refresh, QString::fromUtf8(c.window));
    WaitForTheWindowsToSettle();
    for (const ModelCase& c : kModelCases) {
        int rows = 0;
        for (const QAbstractItemModel* m : modelsByWindow[c.window]) rows = std::max(rows, m->rowCount());
        EXPECT_GE(rows, c.minRows) << c.window << " at the halt";
    }
    // What a user does to the rows: every tree opened to its leaves (children made as
    // they are asked for), every column sorted both ways.
    for (const ModelCase& c : kModelCases) {
        for (QAbstractItemView* view : window_->FindWindowByName(QString::fromUtf8(c.window))->findChildren<QAbstractItemView*>()) {
            if (auto* tree = qobject_cast<QTreeView*>(view)) tree->expandAll();
            if (!view->model()) continue;
            for (int column = 0; column < view->model()->columnCount(); ++column) {
                view->model()->sort(column, Qt::AscendingOrder);
                view->model()->sort(column, Qt::DescendingOrder);
            }
        }
    }
    WaitForTheWindowsToSettle();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Run(Job(HT_STEP_INST)), 0);
        WaitForTheWindowsToSettle();
    }
    ASSERT_EQ(Run(Job(HT_RESET, RM_RESET_HALT)), 0);
    WaitForTheWindowsToSettle();
    HaltAtTheBreakpoint();
    WaitForTheWindowsToSettle();

    std::string faults;
    for (const std::string& f : g_modelFaults) faults += f + "\n";
    EXPECT_TRUE(g_modelFaults.empty()) << faults;
}

}  // namespace
