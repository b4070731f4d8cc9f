// The window base following the target: a refresh only for the program counter
// the target is still at (rounded to the instruction alignment), the update
// condition against a window hidden behind a tab, activation across halts and
// resumes, the other target events, the events arriving through the device
// event ring, and the event-filter hooks (paint, mouse, drag and drop, pinch).
#include <gtest/gtest.h>

#include "core_regs.h"
#include "device.h"
#include "device_events.h"
#include "dock_window.h"
#include "target_state.h"
#include "tool_tip.h"
#include "window.h"

#include <QApplication>
#include <QGestureEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <vector>

namespace {

/// A window that records what the base class asks of it.
class RecordingWindow : public CWindow {
public:
    explicit RecordingWindow(QWidget* parent, const QString& name = QStringLiteral("Registers 1"))
        : CWindow(parent, name) {
        setCentralWidget(new QLabel(QStringLiteral("contents"), this));
    }
    struct Refresh {
        quint64 pc;
        quint8 status;
    };
    using CWindow::OnProjectFileClosed;
    std::vector<Refresh> refreshes;
    std::vector<std::vector<U64>> setBPs, failedBPs, clearedBPs;
    int clears = 0, repaints = 0;
    QStringList hooks;
    QList<QWidget*> painted;
    bool empty = false;

    void Update(quint64 pc, quint8 status) override { refreshes.push_back({pc, status}); }
    void Clear() override {
        ++clears;
        CWindow::Clear();
    }
    void Repaint() override { ++repaints; }
    bool IsEmpty() const override { return empty; }
    void OnDeviceSetBPsDone(U32 n, U64* a) override { setBPs.emplace_back(a, a + n); }
    void OnDeviceSetBPsFailed(U32 n, U64* a) override { failedBPs.emplace_back(a, a + n); }
    void OnDeviceClearBPsDone(U32 n, U64* a) override { clearedBPs.emplace_back(a, a + n); }

protected:
    bool OnPaint(QWidget* widget) override {
        painted << widget;
        return true;
    }
    void OnDragEnter(QDragEnterEvent* e) override {
        hooks << "enter";
        e->acceptProposedAction();  // the later drag events come to the window that accepted
    }
    void OnDragMove(QDragMoveEvent*) override { hooks << "move"; }
    void OnDragLeave(QDragLeaveEvent*) override { hooks << "leave"; }
    void OnDragDrop(QDropEvent* e) override { hooks << "drop " + e->mimeData()->text(); }
    void OnPinchGestureEvent(QPinchGesture* g) override { hooks << QStringLiteral("pinch %1").arg(g->scaleFactor()); }
};

/// Captures the debug lines of the Qt message handler while it lives.
struct DebugLog {
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }
    DebugLog() {
        Lines().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtDebugMsg) Lines() << text;
        });
    }
    ~DebugLog() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

/// Two windows in one tabbed dock area of a shown main window; the second tab is in front.
struct TabbedWindows {
    QMainWindow main;
    CDockWindow* frontDock;
    CDockWindow* backDock;
    RecordingWindow* front;
    RecordingWindow* back;
    TabbedWindows() {
        backDock = new CDockWindow(&main);
        backDock->setObjectName("Registers 1");
        back = new RecordingWindow(backDock, "Registers 1");
        backDock->setWidget(back);
        frontDock = new CDockWindow(&main);
        frontDock->setObjectName("Memory 1");
        front = new RecordingWindow(frontDock, "Memory 1");
        frontDock->setWidget(front);
        main.addDockWidget(Qt::LeftDockWidgetArea, backDock);
        main.tabifyDockWidget(backDock, frontDock);
        main.setCentralWidget(new QLabel("source"));
        main.resize(700, 500);
        main.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
        frontDock->raise();
        QApplication::processEvents();
    }
};

}  // namespace

TEST(WindowTargetEvents, RefreshOnlyForTheTargetsCurrentProgramCounter) {
    TabbedWindows docks;
    RecordingWindow* w = docks.front;
    const CORE_INFO saved = CORE_GetInfo();
    struct Case {
        U64 targetPc;
        U8 targetStatus;
        uint32_t align;
        U64 eventPc;
        bool refreshed;
    } cases[] = {
        {0x1000, kValueValid, 2, 0x1000, true},
        {0x1000, kValueValid, 2, 0x1001, true},   // same instruction after rounding down
        {0x1001, kValueValid, 2, 0x1000, true},   // the target's PC is rounded too
        {0x1000, kValueValid, 2, 0x1002, false},  // a newer halt moved the target on
        {0x1003, kValueValid, 4, 0x1000, true},
        {0x1004, kValueValid, 4, 0x1003, false},
        {0x1000, kValueValid, 1, 0x1001, false},
        {0x1000, kValueUndefined, 2, kNone64, true},  // unknown PC matches a PC that is not valid
        {0x1000, kValueUndefined, 2, 0x1000, false},
        {kNone64, kValueValid, 2, kNone64, true},
    };
    DebugLog log;
    for (const Case& c : cases) {
        CORE_INFO core = saved;
        core.instAlign = c.align;
        CORE_SetInfo(core);
        SetTargetPC(c.targetPc, c.targetStatus);
        w->refreshes.clear();
        DebugLog::Lines().clear();
        w->OnDeviceHaltDone(c.eventPc, HALT_REASONS{});
        SCOPED_TRACE(QStringLiteral("target %1/%2 align %3 event %4")
                         .arg(c.targetPc, 0, 16).arg(c.targetStatus).arg(c.align).arg(c.eventPc, 0, 16).toStdString());
        ASSERT_EQ(w->refreshes.size(), c.refreshed ? 1u : 0u);
        if (c.refreshed) EXPECT_EQ(w->refreshes[0].pc, c.eventPc);
        EXPECT_EQ(DebugLog::Lines().contains("Not updating window Memory 1 as PC is superseded"), !c.refreshed);
    }
    CORE_SetInfo(saved);

    // Reset and execution-state events log a superseded PC too, a step does not.
    SetTargetPC(0x2000);
    DebugLog::Lines().clear();
    w->refreshes.clear();
    w->OnDeviceStepped(0x2004);
    EXPECT_TRUE(DebugLog::Lines().isEmpty());
    w->OnDeviceResetDone(0x2004, RM_RESET_HALT);
    w->OnDeviceSetExecStateDone(0x2004, kValueValid, 0x20001000, kValueValid);
    EXPECT_EQ(DebugLog::Lines().size(), 2);
    EXPECT_TRUE(w->refreshes.empty());
    // The execution-state event passes its own status on.
    SetTargetPC(0, kValueToRead);
    w->OnDeviceSetExecStateDone(kNone64, kValueToRead, kNone64, kValueToRead);
    ASSERT_EQ(w->refreshes.size(), 1u);
    EXPECT_EQ(w->refreshes[0].status, kValueToRead);
}

TEST(WindowTargetEvents, UpdateConditionAgainstAWindowBehindAnotherTab) {
    TabbedWindows docks;
    SetTargetPC(0x3000);
    RecordingWindow* back = docks.back;
    ASSERT_TRUE(docks.front->IsVisible());
    ASSERT_FALSE(back->IsVisible());
    ASSERT_TRUE(back->IsObscured());
    const struct {
        int condition;
        bool refreshed;
    } cases[] = {{UPDATE_WHEN_VISIBLE, false}, {UPDATE_WHEN_OPEN, true}, {UPDATE_ALWAYS, true}};
    for (const auto& c : cases) {
        back->SetUpdateCondition(c.condition);
        back->refreshes.clear();
        back->OnDeviceHaltDone(0x3000, HALT_REASONS{});
        EXPECT_EQ(back->refreshes.size(), c.refreshed ? 1u : 0u) << "condition " << c.condition;
    }
    // A closed dock is neither visible nor open: only "always" refreshes it.
    docks.backDock->hide();
    QApplication::processEvents();
    back->SetUpdateCondition(UPDATE_WHEN_OPEN);
    back->refreshes.clear();
    back->OnDeviceStepped(0x3000);
    EXPECT_TRUE(back->refreshes.empty());
    back->SetUpdateCondition(UPDATE_ALWAYS);
    back->OnDeviceStepped(0x3000);
    EXPECT_EQ(back->refreshes.size(), 1u);
}

TEST(WindowTargetEvents, ActiveFromHaltUntilHalfASecondAfterAResume) {
    TabbedWindows docks;
    RecordingWindow* w = docks.front;
    SetTargetPC(0x4000);
    QSignalSpy activation(w, &CWindow::ActivationChanged);
    w->OnDeviceHaltDone(0x4000, HALT_REASONS{});
    EXPECT_FALSE(w->IsActive()) << "only with WF_ACTIVATE_ON_HALT";
    w->SetFlag(WF_ACTIVATE_ON_HALT, true);
    w->OnDeviceHaltDone(0x4000, HALT_REASONS{});
    EXPECT_TRUE(w->IsActive());
    // A single step: resume and halt within the half second leave the window active, unchanged.
    w->OnDeviceResumeDone(RESUME_PLAIN);
    QTest::qWait(100);  // the step's own time
    w->OnDeviceStepped(0x4002);  // superseded, still activates
    // The half second passes: the window's deactivation timer is private, and
    // nothing but its time shows that the halt stopped it.
    QTest::qWait(550);
    EXPECT_TRUE(w->IsActive());
    EXPECT_EQ(activation.size(), 1);
    // A run: inactive after the half second, announced once.
    w->OnDeviceResumeDone(RESUME_PLAIN);
    EXPECT_TRUE(w->IsActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->IsActive(); }, 10000));
    // The single-shot deactivation has fired: what it posted is delivered, nothing more is due.
    QCoreApplication::processEvents();
    ASSERT_EQ(activation.size(), 2);
    EXPECT_FALSE(activation[1][0].toBool());
}

TEST(WindowTargetEvents, DisconnectBreakpointAndProjectEvents) {
    TabbedWindows docks;
    RecordingWindow* w = docks.front;
    w->OnDeviceDisconnectDone();
    EXPECT_EQ(w->clears, 1) << "WF_CLEAR_ON_DISCONNECT is set on a new window";
    w->SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    w->OnDeviceDisconnectDone();
    EXPECT_EQ(w->clears, 1);
    w->OnProjectFileClosed("a.kelvo");
    EXPECT_EQ(w->clears, 1);
    w->SetFlag(WF_CLEAR_ON_PROJECT_CLOSE, true);
    w->OnProjectFileClosed("a.kelvo");
    EXPECT_EQ(w->clears, 2);

    // Single breakpoint jobs reach the list handlers as lists of one.
    w->OnDeviceSetBPDone(0x08000100);
    w->OnDeviceSetBPFailed(0x08000200);
    w->OnDeviceClearBPDone(0x08000100);
    ASSERT_EQ(w->setBPs.size(), 1u);
    EXPECT_EQ(w->setBPs[0], std::vector<U64>{0x08000100});
    EXPECT_EQ(w->failedBPs.at(0), std::vector<U64>{0x08000200});
    EXPECT_EQ(w->clearedBPs.at(0), std::vector<U64>{0x08000100});
    w->OnDeviceBPStateChanged();
    w->OnDeviceWPStateChanged();
    w->OnDeviceTPStateChanged();
    EXPECT_EQ(w->repaints, 3);
}

TEST(WindowTargetEvents, EventsArriveThroughTheDeviceEventRing) {
    TabbedWindows docks;
    RecordingWindow* w = docks.front;
    CDevice* device = CDevice::GetInstance();
    SetTargetPC(0x5000);
    while (CDeviceEventWorker::DrainEvents() > 0) {
    }
    ASSERT_EQ(device->PostDeviceEvent(HT_HALT, 0, 0, 0x5000, 0), 0);
    ASSERT_EQ(device->PostDeviceEvent(HT_SET_BP, 0, 0x08000400, 0, 0), 0);
    ASSERT_EQ(device->PostDeviceEvent(HT_DISCONNECT, 0, 0, 0, 0), 0);
    while (CDeviceEventWorker::DrainEvents() > 0) {
    }
    ASSERT_EQ(w->refreshes.size(), 1u);
    EXPECT_EQ(w->refreshes[0].pc, 0x5000u);
    EXPECT_EQ(w->refreshes[0].status, kValueValid);
    ASSERT_EQ(w->setBPs.size(), 1u);
    EXPECT_EQ(w->setBPs[0], std::vector<U64>{0x08000400});
    EXPECT_EQ(w->clears, 1);
    EXPECT_EQ(docks.back->clears, 1) << "every window hears the event";
    // A window that is gone hears nothing (it left the listener list).
    delete docks.backDock;
    ASSERT_EQ(device->PostDeviceEvent(HT_DISCONNECT, 0, 0, 0, 0), 0);
    while (CDeviceEventWorker::DrainEvents() > 0) {
    }
    EXPECT_EQ(w->clears, 2);
}

TEST(WindowTargetEvents, ShownWindowCatchesUpWithTheTarget) {
    TabbedWindows docks;
    RecordingWindow* w = docks.back;
    SetTargetPC(0x6000);
    w->refreshes.clear();
    emit w->VisibilityChanged(true);
    ASSERT_EQ(w->refreshes.size(), 1u);
    EXPECT_EQ(w->refreshes[0].pc, 0x6000u);
    SetTargetPC(0x6000, kValueToRead);
    emit w->VisibilityChanged(true);
    ASSERT_EQ(w->refreshes.size(), 2u);
    EXPECT_EQ(w->refreshes[1].pc, kNone64);
    EXPECT_EQ(w->refreshes[1].status, kValueToRead);
    emit w->VisibilityChanged(false);
    EXPECT_EQ(w->clears, 1) << "WF_CLEAR_ON_HIDE";
}

TEST(WindowHooks, EventFilterPassesEventsOnAndConsumesNone) {
    TabbedWindows docks;
    RecordingWindow* w = docks.front;
    w->installEventFilter(w);
    QWidget* child = w->centralWidget();
    child->installEventFilter(w);
    child->repaint();
    EXPECT_TRUE(w->painted.contains(child));

    auto* mime = new QMimeData;
    mime->setText("main.c");
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QDragLeaveEvent leave;
    QDragEnterEvent again(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    for (QEvent* e : std::initializer_list<QEvent*>{&enter, &move, &leave, &again, &drop}) QApplication::sendEvent(w, e);
    w->grabGesture(Qt::PinchGesture);  // gestures reach only the widgets that ask for them
    auto* pinch = new QPinchGesture(w);
    pinch->setScaleFactor(1.5);
    QGestureEvent gesture({pinch});
    QApplication::sendEvent(w, &gesture);
    EXPECT_EQ(w->hooks, (QStringList{"enter", "move", "leave", "enter", "drop main.c", "pinch 1.5"}));
    delete mime;

    // A click into the window takes the tool tip away at the next turn of the event loop.
    CToolTip* tip = CToolTip::Instance();
    tip->Title = "r0";
    tip->ShowAt(w->mapToGlobal(QPoint(30, 30)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->isVisible(); }, 2000));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->isVisible(); }, 2000));
}

TEST(WindowHooks, SizeHintFixedSizeAndEmptyPanelFocus) {
    RecordingWindow loose(nullptr, "Loose");
    EXPECT_EQ(static_cast<QWidget&>(loose).sizeHint(), QSize(300, 300));
    EXPECT_FALSE(loose.IsFloating());
    // A size fixed before the window shows is released when it shows.
    loose.setFixedSize(120, 80);
    loose.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&loose));
    EXPECT_EQ(loose.minimumSize(), QSize(0, 0));
    EXPECT_EQ(loose.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // A click on the empty-window panel hands the focus to the dock; on contents it stays.
    TabbedWindows docks;
    RecordingWindow* w = docks.front;
    docks.main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&docks.main));
    docks.frontDock->setFocusPolicy(Qt::StrongFocus);
    w->centralWidget()->hide();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(QApplication::focusWidget(), docks.frontDock);
}

TEST(WindowHooks, MenuSeparatorIsLeftOutAtTheTopOfAnEmptyMenu) {
    QMenu menu;
    CWindow::AddMenuSeparator(&menu, "Display");
    EXPECT_TRUE(menu.isEmpty());
    menu.addAction("Copy");
    CWindow::AddMenuSeparator(&menu, "Display");
    EXPECT_EQ(menu.actions().size(), 2);
}
