/*
 * Adds to Qt's dock widget a highlighted title, a position expressed as area, column, row and tab,
 * and a rescue for floating docks that have left the screens. Column and row are not stored: they
 * are worked out on request from the frame positions of the visible docks in the same area.
 * Closing and key presses are turned into application actions, with the contained CWindow
 * supplying the name, the actions, the title and the configured size.
 */
#include "dock_window.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "gui_actions.h"
#include "window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMap>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionDockWidget>
#include <QTabBar>

const char* const CDockWindow::kNormalStyle =
    "QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon.png)}"
    "QDockWidget::close-button {background: transparent}"
    "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
    "QDockWidget::close-button {subcontrol-position:right}"
    "QDockWidget::float-button {padding: 0px; icon-size:0px}"
    "QDockWidget::float-button {subcontrol-position:right}"
    "QDockWidget::title {text-align: left}QDockWidget::title {padding-left: 3px}"
    "QDockWidget::title {padding-bottom: 1px}QDockWidget::title {padding-top: 1px}"
    "QDockWidget::title {border-top: 1px solid palette(midlight)}"
    "QDockWidget::title {border-bottom: 1px solid palette(dark)}";
// The borders are transparent rather than absent, so the title keeps its height when the highlight
// changes.
const char* const CDockWindow::kHighlightedStyle =
    "QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon-white.png)}"
    "QDockWidget::close-button {background: transparent}"
    "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
    "QDockWidget::close-button {subcontrol-position:right}"
    "QDockWidget::float-button {padding:0px; icon-size:0px}"
    "QDockWidget::float-button {subcontrol-position:right}"
    "QDockWidget::title {text-align: left}QDockWidget::title {padding-left: 3px}"
    "QDockWidget::title {padding-bottom: 1px}QDockWidget::title {padding-top: 1px}"
    "QDockWidget::title {border-top: 1px solid transparent}"
    "QDockWidget::title {border-bottom: 1px solid transparent}"
    "QDockWidget::title {background: palette(highlight)}"
    "QDockWidget {font-weight:bold; color: palette(highlighted-text)}";

namespace {
}

CDockWindow::CDockWindow(QWidget* parent, Qt::WindowFlags flags) : QDockWidget(parent, flags) {
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    // The dock must be able to take focus for keyPressEvent to receive the window's shortcuts.
    setFocusPolicy(Qt::WheelFocus);
    setStyleSheet(QLatin1String(kNormalStyle));
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &CDockWindow::OnScreenCountChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &CDockWindow::OnScreenCountChanged);
}

void CDockWindow::SetHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setStyleSheet(QLatin1String(highlighted ? kHighlightedStyle : kNormalStyle));
}

// Walks up the whole parent chain, since the main window need not be the direct parent; null when
// there is none.
QMainWindow* CDockWindow::MainWindow() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* main = qobject_cast<QMainWindow*>(w)) return main;
    return nullptr;
}

// Floating is tested first and has its own value; 0 means that no main window was found or that
// the dock has no area in it.
int CDockWindow::GetDockArea() const {
    if (isFloating()) return kFloatingArea;
    QMainWindow* main = MainWindow();
    return main ? static_cast<int>(main->dockWidgetArea(const_cast<CDockWindow*>(this))) : 0;
}

QDockWidget* CDockWindow::GetShownTabSibling(const QDockWidget* dock) {
    QMainWindow* main = nullptr;
    for (QWidget* w = dock ? dock->parentWidget() : nullptr; w && !main; w = w->parentWidget())
        main = qobject_cast<QMainWindow*>(w);
    if (!main) return nullptr;
    // A negative x is taken as the mark of a tab behind another, so the sibling with x of 0 or
    // more is the one in front.
    for (QDockWidget* sibling : main->tabifiedDockWidgets(const_cast<QDockWidget*>(dock)))
        if (sibling->x() >= 0) return sibling;
    return nullptr;
}

// A dock behind another tab borrows the front sibling's position, so all tabs of a group fall into
// the same column. With the front tab at 400 and this one parked at -500, the result is 400;
// without a front sibling it is 0.
int CDockWindow::FrameLeft() const {
    if (x() >= 0) return frameGeometry().left();
    const QDockWidget* shown = GetShownTabSibling(this);
    return shown ? shown->frameGeometry().left() : 0;
}

int CDockWindow::FrameTop() const {
    if (y() >= 0) return frameGeometry().top();
    const QDockWidget* shown = GetShownTabSibling(this);
    return shown ? shown->frameGeometry().top() : 0;
}

int CDockWindow::GetFrameX() const { return FrameLeft(); }
int CDockWindow::GetFrameY() const { return FrameTop(); }

QList<CDockWindow*> CDockWindow::GetVisibleDocks(QMainWindow* main, int area) {
    QList<CDockWindow*> docks;
    if (!main) return docks;
    // isHidden() rather than !isVisible(): docks still count while the main window itself is not
    // shown yet.
    for (CDockWindow* dock : main->findChildren<CDockWindow*>())
        if (dock->GetDockArea() == area && !dock->isHidden()) docks << dock;
    return docks;
}

QList<int> CDockWindow::GetColumnPositions(QMainWindow* main, int area) {
    // The map serves as a sorted set: docks at 0, 0 and 300 give the columns 0 and 300.
    QMap<int, bool> positions;
    for (CDockWindow* dock : GetVisibleDocks(main, area)) positions.insert(dock->FrameLeft(), true);
    return positions.keys();
}

QList<int> CDockWindow::GetRowPositions(QMainWindow* main, int area) {
    QMap<int, bool> positions;
    for (CDockWindow* dock : GetVisibleDocks(main, area)) positions.insert(dock->FrameTop(), true);
    return positions.keys();
}

// The index of this dock's left edge among the distinct ones of its area, so 300 in {0, 300} is
// column 1. It is -1 when the edge is not listed, as can happen for a hidden dock.
int CDockWindow::GetColumn() const {
    return static_cast<int>(GetColumnPositions(MainWindow(), GetDockArea()).indexOf(FrameLeft()));
}

// Rows are counted over the whole area, not within a column: with tops 0 and 200 in one column and
// 100 in the next, the dock at 200 is in row 2.
int CDockWindow::GetRow() const {
    return static_cast<int>(GetRowPositions(MainWindow(), GetDockArea()).indexOf(FrameTop()));
}

int CDockWindow::GetTabIndex() const {
    if (!parentWidget()) return -1;
    const quint64 self = reinterpret_cast<quintptr>(this);
    // Qt's main window keeps the dock's address as the data of its tab, which identifies the dock
    // even when titles are equal. Tab bars without such data do not match.
    for (QTabBar* bar : parentWidget()->findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabData(i).toULongLong() == self) return i;
    return -1;
}

int CDockWindow::GetConfiguredUserSetting(int setting) const {
    auto* window = qobject_cast<CWindow*>(widget());
    return window ? window->GetUserSettingValue(setting, true) : 0;
}

QSize CDockWindow::sizeHint() const {
    const int w = GetConfiguredUserSetting(4), h = GetConfiguredUserSetting(5);
    // One missing dimension discards both: 640 by 0 gives 300 by 300.
    return w <= 0 || h <= 0 ? QSize(300, 300) : QSize(w, h);
}

QSize CDockWindow::GetMinimumTitleSize() const {
    // Measured in bold because the highlighted title is bold; a width for the normal font could
    // cut it off.
    QFont bold = font();
    bold.setBold(true);
    return QSize(QFontMetrics(bold).horizontalAdvance(windowTitle() + QStringLiteral("----")), 38);
}

// Keeps the position if a single screen shows at least 30 by 30 pixels of the frame; parts on
// several screens are not added up. A 400 by 300 frame at (1900, 100) shows 20 columns on a 1920
// by 1080 area, so it is centred there at (759, 389).
QPoint CDockWindow::KeepOnScreenPosition(const QRect& frame, const QList<QRect>& available, const QRect& home) {
    for (const QRect& area : available) {
        const QRect part = frame.intersected(area);
        if (part.width() >= 30 && part.height() >= 30) return frame.topLeft();
    }
    return QPoint((home.left() + home.right()) / 2 - frame.width() / 2,
                  (home.top() + home.bottom()) / 2 - frame.height() / 2);
}

void CDockWindow::KeepOnScreen() {
    // A dock on a second screen stays there: only a dock that no screen shows
    // enough of is brought back, to the screen it belongs to (or the primary one).
    QList<QRect> available;
    for (QScreen* s : QGuiApplication::screens()) available << s->availableGeometry();
    QScreen* home = QGuiApplication::screenAt(frameGeometry().center());
    if (!home) home = screen();
    // The widget's own screen may be one that is just being removed, so it counts only while it is
    // still listed.
    if (!home || !QGuiApplication::screens().contains(home)) home = QGuiApplication::primaryScreen();
    if (!home) return;
    const QPoint target = KeepOnScreenPosition(frameGeometry(), available, home->availableGeometry());
    if (target != frameGeometry().topLeft()) move(target);
}

void CDockWindow::OnScreenCountChanged() {
    // Docked windows are placed by the main window's layout and need no rescue.
    if (isFloating()) KeepOnScreen();
}

void CDockWindow::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    SetHighlighted(false);
    // Repeated at each show, since the title may have changed in the meantime.
    setMinimumSize(GetMinimumTitleSize());
    if (isFloating()) KeepOnScreen();
}

void CDockWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event stops Qt from hiding the dock by itself; the close action decides what
    // happens.
    event->ignore();
    auto* window = qobject_cast<CWindow*>(widget());
    const QString name = window ? window->GetName() : windowTitle();
    RunAction(ID_WINDOW_CLOSE, name);
    event->ignore();
}

void CDockWindow::keyPressEvent(QKeyEvent* event) {
    auto* window = qobject_cast<CWindow*>(widget());
    if (!window || !event) return;
    // A single key combination is compared, so a shortcut made of several successive keys does not
    // match here. Keys without a match are not passed to the base class.
    const QKeySequence key(event->keyCombination());
    if (key.isEmpty()) return;
    // Rows that share a key (set and clear a breakpoint) are told apart by
    // which of them the window has enabled: only that one runs.
    for (QAction* action : window->actions()) {
        if (!action || action->shortcut().isEmpty() || action->shortcut() != key || !action->isEnabled()) continue;
        action->trigger();
        return;
    }
}

void CDockWindow::paintEvent(QPaintEvent* event) {
    // Only a docked window with content gets its title drawn here; the other cases keep Qt's own
    // painting.
    if (isFloating() || !widget()) {
        QDockWidget::paintEvent(event);
        return;
    }
    QStyleOptionDockWidget option;
    initStyleOption(&option);
    // An empty window title leaves the dock's own title, filled in by initStyleOption, in place.
    if (auto* window = qobject_cast<CWindow*>(widget()); window && !window->GetWindowTitle().isEmpty())
        option.title = window->GetWindowTitle();
    // The dock title doubles as the text of the dock's menu entry, where "&&"
    // stands for one ampersand; the title bar draws text as it stands.
    option.title.replace(QStringLiteral("&&"), QStringLiteral("&"));
    QPainter painter(this);
    style()->drawControl(QStyle::CE_DockWidgetTitle, &option, &painter, this);
}
