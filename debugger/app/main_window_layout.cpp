// The main window's layout per window mode. Each mode (normal, maximized, full
// screen) has its own dock and tool-bar arrangement: dock moves and size changes
// capture the current mode's arrangement a little later (save timer), a mode
// change applies the arrangement kept for the new mode (restore timer). The
// arrangements, the mode and the tool bars' visibility are read from the
// application settings at construction and written back at close.

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <QTimer>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "app_log.h"
#include "dock_window.h"
#include "main_window.h"
#include "model_view_window.h"
#include "table_header.h"
#include "msg_catalogue.h"
#include "settings_store.h"
#include "tool_bar.h"
#include "tree_view.h"
#include "typed_value.h"

namespace {


// Settings groups of the main window: its own ("AppData/MainWindow"), the debug
// layout and the table headers inside it.
CSettingsGroup AppGroup() { return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("MainWindow")}); }
CSettingsGroup LayoutGroup() { return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("Perspectives/Debug")}); }
CSettingsGroup HeaderGroup() {
    return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("Perspectives/Debug"), QStringLiteral("TableHeaderState")});
}

// The settings file is text: a bool may come back as "true", "1" or a damaged
// word. Anything that is no boolean gives the default.
bool ReadBool(const CSettingsGroup& group, const QString& key, bool fallback) {
    const QVariant value = group.Value(key);
    if (!value.isValid()) return fallback;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    bool ok = false;
    const int parsed = UtilTextToBool(value.toString().trimmed(), &ok);
    return ok ? parsed != 0 : fallback;
}

QByteArray ReadBlob(const CSettingsGroup& group, const QString& key) {
    const QVariant value = group.Value(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

// The mode a window state stands for; `last` keeps a maximized window that
// reports the normal state maximized.
int ModeOf(Qt::WindowStates state, int last) {
    if (state & Qt::WindowFullScreen) return 4;
    if (state & Qt::WindowMaximized) return 2;
    if (state & Qt::WindowMinimized) return 1;
    return last == 32 ? 32 : 0;
}

int Comparable(int mode) { return mode == 32 ? 2 : mode; }

struct ToolbarKey {
    const char* key;
    bool fallback;
};

}  // namespace

// ---- the layout of each mode --------------------------------------------------------

void CMainWindow::SaveWindowState() {
    const Qt::WindowStates state = windowState();
    const bool anyBit = state & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized);
    if (!anyBit && lastWindowState_ == 32) {
        stateMaximized_ = saveState(0);
        return;
    }
    const int mode = ModeOf(state, -1);
    if (mode != lastWindowState_) {
        // A window that reports normal right after it was maximized is still maximized.
        if ((lastWindowState_ == 2 && mode == 0) || (lastWindowState_ == 32 && mode == 2)) {
            lastWindowState_ = lastWindowState_ == 2 ? 32 : 2;
            RestoreWindowState(false, true, false);
            stateMaximized_ = saveState(0);
            return;
        }
        LogToFile(QStringLiteral("CMainWindow::SaveWindowState(): Unhandled GreenMax state: m_LastWindowState=0x%1, "
                                 "WindowState=0x%2")
                      .arg(QString::number(lastWindowState_, 16), QString::number(mode, 16)));
        lastWindowState_ = mode;
    }
    switch (mode) {
    case 4: stateFullScreen_ = saveState(0); break;
    case 2: stateMaximized_ = saveState(0); break;
    case 0:
        stateNormal_ = saveState(0);
        geometryNormal_ = saveGeometry();
        break;
    default: break;  // minimized: nothing to keep
    }
}

void CMainWindow::RestoreWindowState(bool fullScreen, bool maximized, bool restoreGeometry) {
    restoringLayout_ = restoringMode_ = true;
    const Qt::WindowStates current = windowState();
    const Qt::WindowStates plain = current & ~(Qt::WindowMaximized | Qt::WindowFullScreen);
    if (fullScreen) {
        if ((plain | Qt::WindowFullScreen) != current) setWindowState(plain | Qt::WindowFullScreen);
        lastWindowState_ = 4;
        if (!stateFullScreen_.isEmpty() && isVisible()) restoreState(stateFullScreen_, 0);
    } else if (maximized) {
        if ((plain | Qt::WindowMaximized) != current && lastWindowState_ != 32) setWindowState(plain | Qt::WindowMaximized);
        if (lastWindowState_ != 32) lastWindowState_ = 2;
        if (!stateMaximized_.isEmpty()) restoreState(stateMaximized_, 0);
    } else {
        const int mode = ModeOf(current, lastWindowState_);
        if (plain != current) setWindowState(plain);
        if (mode == 1) {
            lastWindowState_ = 1;
        } else {
            // Back from minimized the window still has its arrangement.
            if (lastWindowState_ != 1) {
                if (!geometryNormal_.isEmpty() && restoreGeometry) this->restoreGeometry(geometryNormal_);
                if (!stateNormal_.isEmpty()) restoreState(stateNormal_, 0);
            }
            lastWindowState_ = 0;
        }
    }
    if (ui_.toolBarCustom->IsEmpty()) ui_.toolBarCustom->hide();
    restoringLayout_ = restoringMode_ = false;
}

void CMainWindow::OnWindowStateRestoreTimeout() {
    const Qt::WindowStates state = windowState();
    RestoreWindowState(state.testFlag(Qt::WindowFullScreen), state.testFlag(Qt::WindowMaximized), false);
}

void CMainWindow::OnWindowModeChanged() {
    if (restoringMode_) return;
    if (Comparable(ModeOf(windowState(), lastWindowState_)) == Comparable(lastWindowState_)) return;
    // A change not captured yet belongs to the mode being left: captured after
    // the switch it would overwrite the new mode's layout and be lost for the old one.
    if (timers_[2]->isActive()) {
        timers_[2]->stop();
        switch (lastWindowState_) {
        case 4: stateFullScreen_ = saveState(0); break;
        case 2:
        case 32: stateMaximized_ = saveState(0); break;
        case 0: stateNormal_ = saveState(0); break;  // the geometry is the new mode's already
        default: break;
        }
    }
    UpdateTabBars();
    timers_[1]->start();
}

void CMainWindow::EnsureFullyVisible() {
    if (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const int w = std::min(frame.width(), available.width());
    const int h = std::min(frame.height(), available.height());
    if (frame.intersected(available).size() == frame.size()) return;
    // The frame is w x h once the client area lost what it is too large by.
    if (QSize(w, h) != frame.size()) resize(width() - (frame.width() - w), height() - (frame.height() - h));
    move(std::min(available.width() - w, std::max(frame.left(), 0)),
         std::min(available.height() - h, std::max(frame.top(), 0)));
}

// ---- shares of the width ------------------------------------------------------------

namespace {

bool IsSideDock(const QMainWindow* window, QDockWidget* dock) {
    const Qt::DockWidgetArea area = window->dockWidgetArea(dock);
    return !dock->isFloating() && (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea);
}

}  // namespace

int CMainWindow::FirstDockWidth(const CDockWindow* dock) const {
    const auto* table = qobject_cast<const CModelViewWindow*>(dock->widget());
    const QTreeView* view = table ? table->GetView() : nullptr;
    if (!view || !view->header()) return dock->sizeHint().width();
    const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    const int dockFrame = dock->style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, dock);
    // The window's main columns in their order on screen, each as wide as its
    // header and its values need and as the window fitted it to the rows in view
    // (the last shown column stretches to the dock's width: not that), then the
    // view's frame and scroll bar and the dock's own frame.
    const QHeaderView* header = view->header();
    int lastShown = -1;
    for (int v = header->count() - 1; v >= 0 && lastShown < 0; --v)
        if (!header->isSectionHidden(header->logicalIndex(v))) lastShown = header->logicalIndex(v);
    const auto* items = static_cast<const QAbstractItemView*>(view);
    int columns = 0;
    for (int v = 0, counted = 0; v < header->count() && counted < table->GetMainColumnCount(); ++v) {
        const int c = header->logicalIndex(v);
        if (header->isSectionHidden(c)) continue;
        ++counted;
        const int needed = std::max(header->sectionSizeHint(c), items->sizeHintForColumn(c));
        columns += c == lastShown ? needed : std::max(needed, header->sectionSize(c));
    }
    return columns + 2 * view->frameWidth() + scrollBar + 2 * dockFrame + 4;
}

void CMainWindow::ApplyFirstStartLayout() {
    if (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) return;
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shownOn) return;
    // The client area inside the window manager's frame, the frame inside the available area.
    const QRect frame = frameGeometry(), client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QRect wanted = shownOn->availableGeometry().marginsRemoved(margins);
    // The docks are sized in the window's new size: a window manager may grant it later.
    firstStartDocksPending_ = wanted.size() != size();
    setGeometry(wanted);
    if (firstStartDocksPending_) return;
    SizeFirstStartDocks();
}

QList<QDockWidget*> CMainWindow::SideDocks(Qt::DockWidgetArea area) const {
    QList<QDockWidget*> docks;
    for (CDockWindow* dock : dockWindows_)
        if (!dock->isHidden() && IsSideDock(this, dock) && dockWidgetArea(dock) == area) docks << dock;
    return docks;
}

void CMainWindow::SizeFirstStartDocks() {
    // Each side as wide as its widest dock's main columns, a fifth of the width at
    // least and a quarter at most: the source window keeps half the width.
    QList<QDockWidget*> docks;
    QList<int> widths;
    for (const Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea}) {
        const QList<QDockWidget*> side = SideDocks(area);
        int widest = 0;
        for (QDockWidget* dock : side) widest = std::max(widest, FirstDockWidth(static_cast<CDockWindow*>(dock)));
        for (QDockWidget* dock : side) {
            docks << dock;
            widths << std::clamp(widest, width() / 5, width() / 4);
        }
    }
    if (!docks.isEmpty()) resizeDocks(docks, widths, Qt::Horizontal);
    // The bottom row a third of the height.
    QList<QDockWidget*> bottom;
    for (CDockWindow* dock : dockWindows_)
        if (!dock->isHidden() && !dock->isFloating() && dockWidgetArea(dock) == Qt::BottomDockWidgetArea) bottom << dock;
    if (!bottom.isEmpty()) resizeDocks(bottom, QList<int>(bottom.size(), height() / 3), Qt::Vertical);

    // The windows fill only later (a program opened, a target halted): the sides
    // widen with their columns until the user arranges the docks.
    firstStartFitting_ = true;
    if (!firstStartFitTimer_) {
        firstStartFitTimer_ = new QTimer(this);
        firstStartFitTimer_->setSingleShot(true);
        firstStartFitTimer_->setInterval(0);  // after the windows fitted their columns
        connect(firstStartFitTimer_, &QTimer::timeout, this, &CMainWindow::FitFirstStartDocks);
        for (CDockWindow* dock : dockWindows_) {
            // A dock the user drags elsewhere (a command's docking leaves the fit on).
            const auto dragged = [this] {
                if (QGuiApplication::mouseButtons() & Qt::LeftButton) EndFirstStartFitting();
            };
            connect(dock, &QDockWidget::dockLocationChanged, this, dragged);
            connect(dock, &QDockWidget::topLevelChanged, this, dragged);
            const auto* table = qobject_cast<const CModelViewWindow*>(dock->widget());
            if (QHeaderView* header = table && table->GetView() ? table->GetView()->header() : nullptr)
                connect(header, &QHeaderView::sectionResized, firstStartFitTimer_, qOverload<>(&QTimer::start));
        }
    }
    firstStartFitTimer_->start();
}

void CMainWindow::FitFirstStartDocks() {
    if (!firstStartFitting_) return;
    if (layout()) layout()->activate();
    // Only wider: a side the columns need less of keeps its width (a dock shown
    // since may have taken more).
    QList<QDockWidget*> docks;
    QList<int> widths;
    for (const Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea}) {
        const QList<QDockWidget*> side = SideDocks(area);
        int have = 0, wanted = 0;
        for (QDockWidget* dock : side) {
            have = std::max(have, dock->width());
            wanted = std::max(wanted, FirstDockWidth(static_cast<CDockWindow*>(dock)));
        }
        wanted = std::min(wanted, width() / 4);
        if (wanted <= have) continue;
        for (QDockWidget* dock : side) {
            docks << dock;
            widths << wanted;
        }
    }
    if (!docks.isEmpty()) resizeDocks(docks, widths, Qt::Horizontal);
}

void CMainWindow::EndFirstStartFitting() {
    firstStartFitting_ = false;
    if (firstStartFitTimer_) firstStartFitTimer_->stop();
}

void CMainWindow::KeepCentralShare() {
    for (CDockWindow* dock : dockWindows_)
        if (!dock->isHidden()) sizedDocks_ << dock;
    if (layout()) layout()->activate();
    QWidget* central = centralWidget();
    const int least = width() / 3;
    if (!central || central->width() >= least) return;
    // The side docks give up what the source window lacks, each in proportion to its width.
    QList<QDockWidget*> docks;
    QList<int> widths;
    int total = 0;
    for (CDockWindow* dock : dockWindows_)
        if (!dock->isHidden() && IsSideDock(this, dock)) {
            docks << dock;
            widths << dock->width();
            total += dock->width();
        }
    if (docks.isEmpty() || total <= 0) return;
    const int keep = std::max(0, total - (least - central->width()));
    for (int& w : widths) w = w * keep / total;
    resizeDocks(docks, widths, Qt::Horizontal);
}

void CMainWindow::GiveUsableShare(CDockWindow* dock) {
    if (!dock || sizedDocks_.contains(dock) || !layoutApplied_) return;
    sizedDocks_ << dock;
    if (dock->isFloating()) return;
    if (layout()) layout()->activate();
    const bool side = IsSideDock(this, dock);
    const int have = side ? dock->width() : dock->height();
    const int whole = side ? width() : height();
    // A usable share: its columns' width on a side (a fifth of the window at least,
    // a third at most; a quarter while the first-start layout stands, which leaves
    // the source window half), a quarter of the height at the top or bottom.
    const int most = firstStartFitting_ ? whole / 4 : whole / 3;
    const int wanted = side ? std::clamp(FirstDockWidth(dock), whole / 5, most) : whole / 4;
    if (have >= wanted) return;
    resizeDocks({dock}, {wanted}, side ? Qt::Horizontal : Qt::Vertical);
}

void CMainWindow::OnActionWindowShowFullScreenTriggered() {
    const QString argument = GetActionParameter(ID_WINDOW_SHOW_FULL_SCREEN);
    bool wanted = !windowState().testFlag(Qt::WindowFullScreen);
    if (!argument.isEmpty()) {
        bool ok = false;
        wanted = UtilTextToBool(argument, &ok) != 0;
        if (!ok) {
            ReportActionError(ID_WINDOW_SHOW_FULL_SCREEN, QString::fromUtf8(MSG_GetText(35, nullptr, 0)));
            SetActionResult(ID_WINDOW_SHOW_FULL_SCREEN, -1);
            UpdateActionStates();
            return;
        }
    }
    SaveWindowState();
    RestoreWindowState(wanted, false, true);
    SetActionArguments(ID_WINDOW_SHOW_FULL_SCREEN, wanted ? QStringLiteral("1") : QStringLiteral("0"));
    UpdateActionStates();
}

// ---- settings ---------------------------------------------------------------------

void CMainWindow::LoadWindowStateSettings() {
    const CSettingsGroup layout = LayoutGroup();
    restoreFullScreen_ = ReadBool(layout, QStringLiteral("WindowModeFullScreen"), false);
    restoreMaximized_ = ReadBool(layout, QStringLiteral("WindowModeMaximized"), false);
    stateFullScreen_ = ReadBlob(layout, QStringLiteral("WindowStateFullScreenMode"));
    stateNormal_ = ReadBlob(layout, QStringLiteral("WindowState"));
    stateMaximized_ = ReadBlob(layout, QStringLiteral("WindowStateMaximized"));
    geometryNormal_ = ReadBlob(layout, QStringLiteral("WindowGeometry"));
    perspective_ = 1;
}

void CMainWindow::RestoreLayoutSettings() {
    QWidget* focused = QApplication::focusWidget();
    // The arrangement of a first start: the Debug bar, memory, registers, console, functions.
    for (CToolBar* bar : {ui_.toolBarFile, ui_.toolBarView, ui_.toolBarDebug, ui_.toolBarBreakpoints, ui_.toolBarCustom})
        bar->hide();
    for (CDockWindow* dock : dockWindows_) dock->hide();
    ui_.toolBarDebug->show();
    for (CWindow* window : {GetMemoryWindow(0), GetRegisterWindow(0)})
        if (CDockWindow* dock = window ? window->GetDock() : nullptr) dock->show();
    for (const char* name : {"Console", "Functions"})
        if (auto* dock = findChild<CDockWindow*>(QLatin1String(name))) dock->show();

    LoadWindowStateSettings();
    RestoreWindowState(false, false, true);
    RestoreWindowState(restoreFullScreen_, restoreMaximized_, true);

    const CSettingsGroup layout = LayoutGroup();
    const struct {
        CToolBar* bar;
        QAction* action;
        ToolbarKey key;
    } bars[] = {{ui_.toolBarFile, ui_.actionToolbarShowFile, {"ToolbarFileState", false}},
                {ui_.toolBarView, ui_.actionToolbarShowViews, {"ToolbarWindowState", false}},
                {ui_.toolBarDebug, ui_.actionToolbarShowDebug, {"ToolbarDebugState", true}},
                {ui_.toolBarBreakpoints, ui_.actionToolbarShowBreakpoints, {"ToolbarBreakpointState", false}},
                {ui_.toolBarCustom, ui_.actionToolbarShowCustom, {"ToolbarCustomState", false}}};
    for (const auto& b : bars) {
        bool shown = ReadBool(layout, QLatin1String(b.key.key), b.key.fallback);
        if (b.bar == ui_.toolBarCustom) shown = shown && !b.bar->IsEmpty();
        b.bar->setVisible(shown);
        b.action->setChecked(shown);
    }
    if (focused && focused->isVisible()) focused->setFocus();
}

void CMainWindow::RestoreTableHeaderStates() {
    const CSettingsGroup headers = HeaderGroup();
    for (CWindow* window : windows_)
        if (auto* table = qobject_cast<CModelViewWindow*>(window))
            table->RestoreHeaderState(ReadBlob(headers, table->GetName()));
}

void CMainWindow::SaveAppSettings() {
    CSettingsGroup app = AppGroup();
    app.SetValue(QStringLiteral("DefaultDirOpen"), defaultOpenDir_);
    app.SetValue(QStringLiteral("RecentProjects"), recentProjects_);
    app.SetValue(QStringLiteral("RecentPrograms"), recentPrograms_);
    app.SetValue(QStringLiteral("Version"), GetVersionString());
}

void CMainWindow::SaveLayoutSettings() {
    const Qt::WindowStates state = windowState();
    // Before the first show the current mode's layout may not be applied yet: keep the saved one.
    if (layoutApplied_) {
        if (state & Qt::WindowFullScreen) {
            stateFullScreen_ = saveState(0);
        } else if (state & Qt::WindowMaximized) {
            stateMaximized_ = saveState(0);
        } else if (!(state & Qt::WindowMinimized)) {
            stateNormal_ = saveState(0);
            geometryNormal_ = saveGeometry();
        }
    }
    CSettingsGroup layout = LayoutGroup();
    layout.SetValue(QStringLiteral("WindowModeFullScreen"), state.testFlag(Qt::WindowFullScreen));
    layout.SetValue(QStringLiteral("WindowModeMaximized"), state.testFlag(Qt::WindowMaximized));
    layout.SetValue(QStringLiteral("WindowStateFullScreenMode"), stateFullScreen_);
    layout.SetValue(QStringLiteral("WindowState"), stateNormal_);
    layout.SetValue(QStringLiteral("WindowStateMaximized"), stateMaximized_);
    layout.SetValue(QStringLiteral("WindowGeometry"), geometryNormal_);
    layout.SetValue(QStringLiteral("ToolbarFileState"), !ui_.toolBarFile->isHidden());
    layout.SetValue(QStringLiteral("ToolbarWindowState"), !ui_.toolBarView->isHidden());
    layout.SetValue(QStringLiteral("ToolbarDebugState"), !ui_.toolBarDebug->isHidden());
    layout.SetValue(QStringLiteral("ToolbarBreakpointState"), !ui_.toolBarBreakpoints->isHidden());
    layout.SetValue(QStringLiteral("ToolbarCustomState"), !ui_.toolBarCustom->isHidden());
    SaveTableHeaderStates();
}

void CMainWindow::SaveTableHeaderStates() {
    CSettingsGroup headers = HeaderGroup();
    for (CWindow* window : windows_) {
        auto* table = qobject_cast<CModelViewWindow*>(window);
        if (!table) continue;
        const QHeaderView* header = table->GetHeader();
        headers.SetValue(table->GetName(), header ? header->saveState() : QByteArray());
    }
}
