// The breakpoint window inside the debugger as it starts up (main window,
// command handlers, the Cortex-M core-support plug-in), demofirm on kelvo-sim:
// the main window runs a breakpoint's actions once after the halt it reports;
// the set, properties, data-breakpoint and tracepoint dialogs and drops reach
// the target through the Break. and Trace. commands; nothing modal opens for a
// scripted command; the vector-catch pane lists the core's catches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QContextMenuEvent>
#include <QMenu>

#include <tuple>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "action_invocation.h"
#include "bp_locations.h"
#include "action_ids.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "console_window.h"
#include "core_plugin.h"
#include "demofirm_lines.h"
#include "device.h"
#include "device_test_util.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_sym_search.h"
#include "gdb_client.h"
#include "gdb_server_session.h"
#include "gui_actions.h"
#include "hostif.h"
#include "input_dialog.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "native_plugin_gate.h"
#include "point_entries.h"
#include "source_editor.h"
#include "source_window.h"
#include "tree_view.h"
#include "unattended_gate.h"
#include "vector_catch_model.h"
#include "watchpoint_dialog.h"

namespace kelvo::test {
namespace {


// Runs `act` on the next modal dialog as soon as it is open.
void OnNextModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

void ClickOk(QWidget* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    box->button(QDialogButtonBox::Ok)->click();
}

class BreakpointsInTheDebugger : public testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(DEMOFIRM_ELF));
        KELVO_REQUIRE_PEER(std::string(KELVO_SIM_PATH));
        QStandardPaths::setTestModeEnabled(true);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
        main_ = CMainWindow::GetInstance();  // start-up: hooks, command slots, window wiring
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
        ASSERT_NE(CORE_PluginApi().Init, nullptr) << "the Cortex-M core-support plug-in";
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(DEMOFIRM_ELF)), 0);
        CDeviceEventWorker::SetProgramFileOpen(true);
        GDB_InstallHostInterface();
        HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
        const uint16_t port = FreeTcpPort();
        std::filesystem::create_directories(dir_ / "server");
        server_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                     std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem", "RX,08000000,100000",
                                     "--mem", "RW,20000000,20000", DEMOFIRM_ELF},
            dir_ / "server");
        dev_ = CDevice::GetInstance();
        {
            std::lock_guard<std::mutex> lock(HostInterfaceLock());
            ASSERT_EQ(HOSTIF_ConnectGdbServer(("127.0.0.1:" + std::to_string(port)).c_str()), 0);
        }
        for (int attempt = 0; attempt < 100 && !dev_->connected.load(); ++attempt) {
            DEVICE_JOB connect = Job(HT_CONNECT, CM_ATTACH);
            if (dev_->ScheduleJob(&connect, 3) == 0 && QTest::qWaitFor([&] { return dev_->connected.load(); }, 3000)) break;
        }
        ASSERT_TRUE(dev_->connected.load()) << server_->out() << server_->err();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->haltConfirmed.load() == 1 && !rec_.halts.empty(); }, 10000));
        window_ = CBreakpointWindow::GetInstance(main_);
        line_ = QStringLiteral("demofirm.c:%1").arg(LineOf("NumPrimes++;"));
        loc_ = BpParseSrcLocText(line_);
        ASSERT_TRUE(loc_.IsValid());
    }
    void TearDown() override {
        if (window_) {
            window_->Clear();
            Settle();
        }
        if (dev_ && dev_->connected.load()) {
            DEVICE_JOB j = Job(HT_DISCONNECT);
            dev_->ScheduleJob(&j, 3);
            QTest::qWaitFor([&] { return !dev_->connected.load(); }, 10000);
        }
        HOSTIF_SetCurrentApi(nullptr);
        if (CORE_PluginApi().Init) CORE_DeinitPlugin();
        ELFW_Close();
        CMainWindow::DeleteInstance();
    }
    void Settle() {
        ASSERT_TRUE(QTest::qWaitFor([] { return CBreakpointWindow::PendingJobCount() == 0; }, 10000));
        window_->UpdateAll();
    }
    /// A breakpoint on the prime line whose action is a console message of its own.
    void SetLineBreakpointWithMessage(QString* message) {
        ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, line_), 0);
        Settle();
        *message = QStringLiteral("prime line reached %1").arg(FreeTcpPort());
        ASSERT_EQ(RunAction(ID_BREAK_EDIT, line_, QString(), false, 0, QString(), *message, QString()), 0);
        Settle();
    }
    std::set<uint64_t> DeviceBreakpoints() const {
        std::set<uint64_t> addrs;
        for (const BP& b : dev_->CopyBPList()) addrs.insert(b.Addr);
        return addrs;
    }

    /// No halt report on its way, and the after-halt wait idle: a second run of the after-halt path would be over.
    void ExpectNoAfterHaltPathDue() {
        EXPECT_EQ(RunAction(ID_WINDOW_WAIT_FOR_UPDATE, "20000"), 0);
        QTimer* afterHalt = main_->TargetHaltedTimer();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !afterHalt->isActive(); }, 10000));
        QCoreApplication::processEvents();
    }

    TempDir dir_;
    std::unique_ptr<BackgroundProcess> server_;
    CMainWindow* main_ = nullptr;
    CBreakpointWindow* window_ = nullptr;
    CDevice* dev_ = nullptr;
    Recorder rec_;
    QString line_;
    CSrcLoc loc_;
};

// The main window reports the halt and runs the breakpoint's console message
// through ExecuteHaltCommand; the window does not run it a second time.
TEST_F(BreakpointsInTheDebugger, TheMainWindowRunsTheBreakpointsActionsAfterTheHalt) {
    QString message;
    ASSERT_NO_FATAL_FAILURE(SetLineBreakpointWithMessage(&message));
    CConsoleWindow* console = CConsoleWindow::Instance();
    ASSERT_NE(console, nullptr);
    const qsizetype before = console->GetText().size();  // the commands above are echoed with the text
    const size_t halts = rec_.halts.size();
    DEVICE_JOB go = Job(HT_CONTINUE);
    ASSERT_EQ(dev_->ScheduleJob(&go, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts; }, 60000));
    EXPECT_EQ(rec_.halts.back().second, int(HALT_USER_BP));
    EXPECT_TRUE(QTest::qWaitFor([&] { return console->GetText().mid(before).contains(message); }, 10000));
    ExpectNoAfterHaltPathDue();
    EXPECT_EQ(console->GetText().mid(before).count(message), 1) << console->GetText().mid(before).toStdString();
}

// The wait after an earlier halt can end while the target has already run on
// to the breakpoint and the window has not heard of it yet: the actions still
// run once, for the breakpoint's own halt.
TEST_F(BreakpointsInTheDebugger, AnEarlierHaltsWaitDoesNotRunTheNextHaltsActions) {
    QString message;
    ASSERT_NO_FATAL_FAILURE(SetLineBreakpointWithMessage(&message));
    CConsoleWindow* console = CConsoleWindow::Instance();
    ASSERT_NE(console, nullptr);
    const qsizetype before = console->GetText().size();
    const uint64_t addr = ELFW_GetAddrBySrcLoc(loc_);
    // The target runs on to the breakpoint while the window processes nothing;
    // then the wait of the halt before ends, ahead of the notices of the resume
    // and of the new halt.
    DEVICE_JOB go = Job(HT_CONTINUE);
    ASSERT_EQ(dev_->ScheduleJob(&go, 3), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto atBreakpoint = [&] {
        uint8_t status = 1;
        return dev_->halted.load() && dev_->haltConfirmed.load() && dev_->PC(&status) == addr && status == 0;
    };
    while (!atBreakpoint() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(atBreakpoint());
    QMetaObject::invokeMethod(main_->TargetHaltedTimer(), "timeout", Qt::DirectConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return console->GetText().mid(before).contains(message); }, 10000));
    ExpectNoAfterHaltPathDue();
    EXPECT_EQ(console->GetText().mid(before).count(message), 1) << console->GetText().mid(before).toStdString();
}

TEST_F(BreakpointsInTheDebugger, TheSetDialogSetsAndClearsThroughTheCommands) {
    const uint64_t addr = ELFW_GetAddrBySrcLoc(loc_);
    const QString text = BpFullAddrText(addr);
    QString okText;
    OnNextModal([&](QWidget* d) {
        auto* input = qobject_cast<CInputDialog*>(d);
        ASSERT_NE(input, nullptr);
        input->LineEdit()->setText(QStringLiteral("no_such_place"));
        EXPECT_FALSE(input->FindButtonBox()->button(QDialogButtonBox::Ok)->isEnabled());
        input->LineEdit()->setText(text);
        okText = input->FindButtonBox()->button(QDialogButtonBox::Ok)->text();
        ClickOk(d);
    });
    window_->RunSetDialog();
    Settle();
    EXPECT_EQ(okText, QStringLiteral("Set"));
    EXPECT_EQ(DeviceBreakpoints().count(addr), 1u);
    // The same text again: the OK button says what it will do.
    OnNextModal([&](QWidget* d) {
        auto* input = qobject_cast<CInputDialog*>(d);
        EXPECT_EQ(input->LineEdit()->text(), text) << "the last input comes back";
        input->LineEdit()->setText(text);
        okText = input->FindButtonBox()->button(QDialogButtonBox::Ok)->text();
        ClickOk(d);
    });
    window_->RunSetDialog();
    Settle();
    EXPECT_EQ(okText, QStringLiteral("Clear"));
    EXPECT_EQ(DeviceBreakpoints().count(addr), 0u);
}

TEST_F(BreakpointsInTheDebugger, ThePropertiesDialogEditsTheCurrentBreakpoint) {
    ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, line_), 0);
    Settle();
    window_->SetCurrentSrcLoc(loc_);
    OnNextModal([](QWidget* d) {
        d->findChild<QComboBox*>(QStringLiteral("comboBoxExpression"))->setEditText(QStringLiteral("NumPrimes == 7"));
        d->findChild<QLineEdit*>(QStringLiteral("lineEditSkipCount"))->setText(QStringLiteral("2"));
        ClickOk(d);
    });
    TriggerAction(ID_BP_EDIT_DIALOG);
    Settle();
    const CBreakpoint bp = window_->GetBreakpointAtSrcLoc(loc_);
    EXPECT_EQ(bp.Condition, QStringLiteral("NumPrimes == 7"));
    EXPECT_EQ(bp.SkipCount, 2u);
    for (const BP& b : dev_->CopyBPList()) EXPECT_EQ(b.HostCheck, 1) << "hits are decided on the host";
    // Cancel changes nothing.
    OnNextModal([](QWidget* d) {
        d->findChild<QComboBox*>(QStringLiteral("comboBoxExpression"))->setEditText(QStringLiteral("0"));
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    TriggerAction(ID_BP_EDIT_DIALOG);
    Settle();
    EXPECT_EQ(window_->GetBreakpointAtSrcLoc(loc_).Condition, QStringLiteral("NumPrimes == 7"));
}

TEST_F(BreakpointsInTheDebugger, DataBreakpointAndTracepointDialogsReachTheDevice) {
    const uint64_t numPrimes = ELFW_GetLocationAddr(QStringLiteral("NumPrimes"));
    OnNextModal([](QWidget* d) {
        auto* wpd = qobject_cast<CWatchpointDialog*>(d);
        ASSERT_NE(wpd, nullptr);
        wpd->radioButtonExpression->setChecked(true);
        wpd->comboBoxExpression->setEditText(QStringLiteral("NumPrimes"));
        wpd->comboBoxAccessType->setCurrentIndex(AT_WRITE_ONLY);
        ClickOk(d);
    });
    TriggerAction(ID_BP_SET_DIALOG_WP);
    Settle();
    bool found = false;
    for (const WP& w : dev_->CopyWPList())
        found |= w.Addr == numPrimes && w.AccessType == AT_WRITE_ONLY && WpSymbolName(w) == QStringLiteral("NumPrimes");
    EXPECT_TRUE(found);

    // A stop tracepoint on the line; the same dialog on it again removes it.
    const uint64_t addr = ELFW_GetAddrBySrcLoc(loc_);
    for (bool present : {true, false}) {
        OnNextModal([&](QWidget* d) {
            d->findChild<QRadioButton*>(QStringLiteral("radioButtonStop"))->setChecked(true);
            d->findChild<QLineEdit*>(QStringLiteral("lineEditLocation"))->setText(line_);
            ClickOk(d);
        });
        TriggerAction(ID_BP_SET_DIALOG_TP);
        Settle();
        bool stop = false;
        for (const TP& t : dev_->CopyTPList()) stop |= t.Addr == addr && t.Kind == TP_OP_STOP_TRACE && t.State != 0;
        EXPECT_EQ(stop, present);
    }
}

TEST_F(BreakpointsInTheDebugger, DropsSetDataAndCodeBreakpoints) {
    window_->GetView()->setDragDropMode(QAbstractItemView::DropOnly);
    for (const QString& text : {QStringLiteral("NumPrimes"), line_}) {
        SCOPED_TRACE(text.toStdString());
        QMimeData mime;
        mime.setText(text);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        window_->OnDragDrop(&drop);
        Settle();
    }
    bool readWrite = false;
    for (const WP& w : dev_->CopyWPList()) readWrite |= WpSymbolName(w) == QStringLiteral("NumPrimes") && w.AccessType == AT_READ_WRITE;
    EXPECT_TRUE(readWrite);
    EXPECT_EQ(DeviceBreakpoints().count(ELFW_GetAddrBySrcLoc(loc_)), 1u);
}

// The context menu of a row, opened by a right click after another row was clicked:
// it offers the commands of the row's own point, each name once (a data breakpoint
// clicked before a code breakpoint left two items named "Clear").
TEST_F(BreakpointsInTheDebugger, ARowsContextMenuNamesEachCommandOnce) {
    for (const QString& text : {QStringLiteral("NumPrimes"), line_}) {
        QMimeData mime;
        mime.setText(text);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        window_->OnDragDrop(&drop);
        Settle();
    }
    RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Break & Tracepoints"));
    main_->resize(1200, 800);
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_));
    QTreeView* view = window_->GetView();
    QModelIndex code, data;
    std::vector<QModelIndex> parents{QModelIndex()};
    for (size_t p = 0; p < parents.size(); ++p)
        for (int r = 0; r < view->model()->rowCount(parents[p]); ++r) {
            const QModelIndex i = view->model()->index(r, 0, parents[p]);
            parents.push_back(i);
            if (!code.isValid() && window_->BreakpointsModel()->GetBreakpointAtIndex(window_->ToSourceIndex(i)).IsValid()) code = i;
            if (!data.isValid() && WpIsUsable(window_->BreakpointsModel()->GetDataBreakpointAtIndex(window_->ToSourceIndex(i)))) data = i;
        }
    ASSERT_TRUE(code.isValid() && data.isValid());
    for (const auto& [first, second, what] : {std::tuple{data, code, "data, then code"}, std::tuple{code, data, "code, then data"}}) {
        SCOPED_TRACE(what);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center());
        QStringList names;
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    if (!a->isSeparator() && a->isVisible()) names << a->text().remove(u'&');
                menu->close();
            }
        });
        const QPoint at = view->visualRect(second).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        ASSERT_FALSE(names.isEmpty()) << "no context menu";
        QStringList once = names;
        once.removeDuplicates();
        EXPECT_EQ(names.size(), once.size()) << names.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(names.contains(QStringLiteral("Clear"))) << names.join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(BreakpointsInTheDebugger, NoDialogOpensForAScriptedCommand) {
    Unattended::CScriptedCommandScope scripted;
    for (int id : {ID_BP_SET_DIALOG, ID_BP_SET_DIALOG_WP, ID_BP_SET_DIALOG_TP, ID_BP_EDIT_DIALOG}) {
        TriggerAction(id);  // returns: no modal loop waits for a person
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << id;
    }
    EXPECT_TRUE(DeviceBreakpoints().empty());
}

// F9 in the source window: the shared key runs Set on a line without a
// breakpoint and Clear on one with it, on the cursor's line, as device jobs.
TEST_F(BreakpointsInTheDebugger, F9InTheSourceWindowSetsAndClearsTheLinesBreakpoint) {
    auto* source = qobject_cast<CSourceWindow*>(main_->SourceWindow());
    ASSERT_NE(source, nullptr);
    // The debug information names the source relative to the repository's top folder.
    const QString path = ELFW_GetFilePath(loc_.file);
    const QString sourceFile = QStringLiteral(DEMOFIRM_SOURCE);
    ASSERT_TRUE(sourceFile.endsWith(path)) << path.toStdString();
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(sourceFile.chopped(path.size()));
    source->SelectSrcLoc(loc_);
    main_->show();
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_));
    source->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->HasFocus(); }, 5000));
    // The cursor moved by the user: the line is announced to the other windows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->Editor()->GetViewLineCount() > int(loc_.line); }, 10000));
    source->SetCursorTextPos(source->Editor()->DocPosToViewPos(loc_) + QPoint(1, 0));
    ASSERT_EQ(source->Editor()->GetCursor().y(), source->Editor()->DocPosToViewPos(loc_).y());
    const uint64_t addr = ELFW_GetAddrBySrcLoc(loc_);
    ASSERT_NE(addr, ~0ull);
    for (const bool set : {true, false}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
        Settle();
        EXPECT_EQ(window_->BreakpointsModel()->GetBreakpointAtSrcLoc(loc_).HasValidSrcLoc(), set) << set;
        EXPECT_EQ(DeviceBreakpoints().count(addr), set ? 1u : 0u) << set;
    }
    main_->hide();
    QDir::setCurrent(previousFolder);
}

TEST_F(BreakpointsInTheDebugger, TheVectorCatchPaneListsTheCoresCatches) {
    CVectorCatchDataModel* model = window_->VectorCatchModel();
    ASSERT_EQ(model->rowCount(), CVectorCatchDataModel::CatchCount());
    ASSERT_GT(model->rowCount(), 0);
    EXPECT_FALSE(model->index(0, 1).data().toString().isEmpty());
    // The rows have height in the pane.
    EXPECT_GT(window_->VectorCatchView()->sizeHintForRow(0), 0);
}

}  // namespace
}  // namespace kelvo::test
