/*
 * Implements what debugger windows have in common: locating their dock, tracking focus and
 * activation, scrolling, and deciding when a target event may refresh them. Several setters store
 * a value and then emit a signal, which the constructor has connected to a virtual handler that
 * derived windows override. Halt, reset, step and execution-state events funnel through
 * RefreshForPC, which filters them before calling the virtual Update. A window skipped while out
 * of sight catches up in OnVisibilityChanged. Name, title and visibility depend largely on the
 * parent widget, normally the dock around the window.
 */
#include "window.h"

#include <algorithm>

#include "call_stack.h"
#include "core_regs.h"
#include "device.h"
#include "dock_window.h"
#include "gui_widgets.h"
#include "msg_catalogue.h"
#include "tool_tip.h"

#include <QApplication>
#include <QDebug>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGestureEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolBar>

namespace {
// Old name on the left, current name on the right. ResolveAlias reads a row left to right and
// makes one pass, so a right-hand name is not resolved again. Several old names may share a
// current one: GetAliasNames returns five for "Break & Tracepoints".
const char* const kWindowAliases[][2] = {
    {"Threads", "Tasks"},
    {"Registers", "Registers 1"},
    {"Watched Data", "Watched Data 1"},
    {"Memory Content", "Memory"},
    {"Memory Content1", "Memory 1"},
    {"Memory Content2", "Memory 2"},
    {"Memory Content3", "Memory 3"},
    {"Memory Content4", "Memory 4"},
    {"Memory1", "Memory 1"},
    {"Memory2", "Memory 2"},
    {"Memory3", "Memory 3"},
    {"Memory4", "Memory 4"},
    {"Data Breakpoints", "Break & Tracepoints"},
    {"Breakpoints", "Break & Tracepoints"},
    {"Breakpoints on Data", "Break & Tracepoints"},
    {"Tracepoints", "Break & Tracepoints"},
    {"Breakpoints/Tracepoints", "Break & Tracepoints"},
    {"Data Graph", "Data Sampling"},
    {"Power Graph", "Power Sampling"},
};
constexpr int kExportNotSupported = 21;
}  // namespace

CWindow::CWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
    // Replaces the flags given to the base constructor. With a parent, Qt::SubWindow leaves
    // isWindow() false, and the ancestor walks in FindEnclosingWindow and HasAreaOnScreen rely on
    // that to get past this window.
    setWindowFlags(name == QLatin1String("MainWindow") ? Qt::Window : Qt::SubWindow);
    setAcceptDrops(true);
    setObjectName(name);
    SetupForm();
    setFocusPolicy(Qt::StrongFocus);
    deactivateTimer_.setInterval(500);
    deactivateTimer_.setSingleShot(true);
    connect(&relay_, &CActionRelay::ActionTriggered, this, &CWindow::ActionTriggered);
    connect(&relay_, &CActionRelay::ActionPerformed, this, &CWindow::ActionPerformed);
    CCallStack* stack = CCallStack::GetInstance();
    connect(stack, &CCallStack::EvalFrameDone, this, &CWindow::OnCallFrameEvaluated);
    connect(stack, &CCallStack::UnwindComplete, this, &CWindow::OnCallStackUnwinded);
    connect(&deactivateTimer_, &QTimer::timeout, this, &CWindow::OnDeactivateTimerTimeout);
    ConnectFormActions();
    // The window listens to its own signals. The handlers are virtual, so an emit after
    // construction reaches the derived override, while one during this constructor would reach
    // only the base version.
    connect(this, &CWindow::ContentChanged, this, &CWindow::OnContentChanged);
    connect(this, &CWindow::DisplayFormatChanged, this, &CWindow::OnDisplayFormatChanged);
    connect(this, &CWindow::SizeChanged, this, &CWindow::OnSizeChanged);
    connect(this, &CWindow::StateChanged, this, &CWindow::OnStateChanged);
    connect(this, &CWindow::ActivationChanged, this, &CWindow::OnActivationChanged);
    connect(this, qOverload<bool>(&CWindow::FocusChanged), this, qOverload<bool>(&CWindow::OnFocusChanged));
    connect(this, &CWindow::VisibilityChanged, this, &CWindow::OnVisibilityChanged);
    // Each window hears every focus change in the application and picks out the ones that concern
    // it.
    connect(qApp, &QApplication::focusChanged, this, qOverload<QWidget*, QWidget*>(&CWindow::OnFocusChanged));
    connect(this, &CWindow::FloatingStateChanged, this, &CWindow::OnFloatingStateChanged);
    connect(this, &CWindow::FlagChanged, this, &CWindow::OnFlagChanged);
    CWindow::UpdateActions();
}

// The listener base unregisters the window before the widget parts go.
CWindow::~CWindow() {
    // Closing a shown window moves the focus while the widget part is destroyed: the
    // application's focus signal must not reach this window any more by then.
    if (qApp) disconnect(qApp, nullptr, this, nullptr);
}

// The search includes the widget itself and passes through top-level widgets; null means there is
// no dock around it.
CDockWindow* CWindow::GetDockWindow(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* dock = qobject_cast<CDockWindow*>(w)) return dock;
    return nullptr;
}

// Stops before the first top-level widget, so a main window is not returned even though it is a
// CWindow too. GuiUtil::FindParentWindow has no such stop.
CWindow* CWindow::FindEnclosingWindow(QWidget* widget) {
    for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
        if (auto* window = qobject_cast<CWindow*>(w)) return window;
    return nullptr;
}

// Searches descendants at any depth, but not the object itself.
CWindow* CWindow::FindFirstChildWindow(QObject* object) { return object ? object->findChild<CWindow*>() : nullptr; }

QString CWindow::ResolveAlias(const QString& name) {
    for (const auto& row : kWindowAliases)
        if (name == QLatin1String(row[0])) return QLatin1String(row[1]);
    return name;
}

// Only a QMenu can be recognised as empty; any other widget gets the separator unconditionally.
void CWindow::AddMenuSeparator(QWidget* menu, const QString& title) {
    if (auto* m = qobject_cast<QMenu*>(menu); m && m->isEmpty()) return;
    GuiUtil::AddSeparator(menu, title);
}

qint64 CWindow::PerformAction(int, const QVariant&, const QVariant&, const QVariant&, const QVariant&) { return -1; }

// Converts from global coordinates because the event may have been sent to a child, whose local
// position would be off by the child's offset.
QPoint CWindow::GetContextMenuPos(QContextMenuEvent* event) const { return mapFromGlobal(event->globalPos()); }

bool CWindow::Export(const QString&, QString& errorMessage) {
    errorMessage = QString::fromUtf8(MSG_GetText(kExportNotSupported, nullptr, 0));
    return false;
}

// The title is kept even without a parent, so GetWindowTitle works either way; the visible caption
// is the parent's.
void CWindow::SetWindowTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    if (QWidget* parent = parentWidget()) {
        parent->setWindowTitle(title);
        parent->update();
    }
}

void CWindow::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit StateChanged(enabled);
}

void CWindow::SetActive(bool active) {
    // Must come before the equality test. If a halt follows a resume by 200 ms, active_ is still
    // true and the next line returns; a timer left running would then deactivate the halted window
    // at 500 ms.
    if (active) deactivateTimer_.stop();
    if (active == active_) return;
    active_ = active;
    emit ActivationChanged(active);
    Repaint();
}

void CWindow::ScrollToTop() {
    const QList<QScrollBar*> bars = findChildren<QScrollBar*>();
    // The search is recursive, so bars of nested views count as well. With three or more the call
    // does nothing, and such a window needs its own override.
    if (bars.isEmpty() || bars.size() > 2) return;
    for (QScrollBar* bar : bars)
        if (bar->orientation() == Qt::Vertical) bar->setValue(bar->minimum());
}

void CWindow::ScrollToBottom() {
    const QList<QScrollBar*> bars = findChildren<QScrollBar*>();
    if (bars.isEmpty() || bars.size() > 2) return;
    for (QScrollBar* bar : bars)
        if (bar->orientation() == Qt::Vertical) bar->setValue(bar->maximum());
}

void CWindow::ScrollBy(int dx, int dy) {
    const QList<QScrollBar*> bars = findChildren<QScrollBar*>();
    if (bars.isEmpty() || bars.size() > 2) return;
    // QScrollBar clamps the value to its range, which is why ScrollToLeft and ScrollToRight can
    // simply pass -65535 and 65535.
    for (QScrollBar* bar : bars) bar->setValue(bar->value() + (bar->orientation() == Qt::Horizontal ? dx : dy));
}

// Both names are set because GetName prefers the parent's and falls back to the window's own only
// without a parent.
void CWindow::SetName(const QString& name) {
    setObjectName(name);
    if (parentWidget()) parentWidget()->setObjectName(name);
}

void CWindow::SetFlag(int flag, bool enabled) {
    // The default flags are 0x4C; clearing WF_CLEAR_ON_HIDE (0x04) leaves 0x48. The signal follows
    // even when the bit already had the requested value.
    flags_ = enabled ? (flags_ | flag) : (flags_ & ~flag);
    emit FlagChanged(flag, enabled);
}

// The reverse of ResolveAlias, in table order: "Memory 1" yields "Memory Content1" and "Memory1".
QStringList CWindow::GetAliasNames() const {
    QStringList names;
    const QString name = GetName();
    for (const auto& row : kWindowAliases)
        if (name == QLatin1String(row[1])) names << QLatin1String(row[0]);
    return names;
}

QString CWindow::GetName() const { return parentWidget() ? parentWidget()->objectName() : objectName(); }

QString CWindow::GetEmptyWindowText(int state) const {
    if (state == DEBUG_STATE_RUNNING) return QStringLiteral("Program running");
    if (state == DEBUG_STATE_NO_CONNECTION) return QStringLiteral("No target connection");
    return QStringLiteral("No data");
}

// Old names are accepted too: "Threads" resolves to "Tasks" before the comparison with the
// internal and the displayed name.
bool CWindow::IsMatched(const QString& input) const {
    const QString name = ResolveAlias(input);
    return name == GetName() || name == GetDisplayName();
}

namespace {
// Whether some of the widget lies inside all its ancestors up to its window. QWidget's
// visibleRegion() is no test for that: it leaves out the area of opaque children, so a
// window whose contents fill it would count as hidden.
bool HasAreaOnScreen(const QWidget* widget) {
    if (!widget->isVisible()) return false;
    QRect area = widget->rect();
    // Each round moves the area into the parent's coordinates and clips it there. A 200 pixel wide
    // widget at x = -250 covers -250 to -51, so nothing is left and it counts as hidden. The walk
    // ends at the top-level widget, whose screen position plays no part.
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        area.translate(w->pos());
        area &= w->parentWidget()->rect();
        if (area.isEmpty()) return false;
    }
    return !area.isEmpty();
}
}  // namespace

bool CWindow::IsVisible() const {
    // A floating dock is its own top-level window, so isVisible() suffices. A docked one can be
    // visible to Qt and still lie outside its parent's area, hence the area test.
    if (CDockWindow* dock = GetDock()) return dock->isFloating() ? dock->isVisible() : HasAreaOnScreen(dock);
    // A window hosted in a dialog counts as visible whether or not the dialog is showing.
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (qobject_cast<const QDialog*>(w)) return true;
    return HasAreaOnScreen(this);
}

// Open but not on screen, for instance behind another dock tab. A parent that was explicitly
// hidden makes the window closed instead; IsOpen is built on this distinction.
bool CWindow::IsObscured() const { return parentWidget() && !parentWidget()->isHidden() && !IsVisible(); }

bool CWindow::IsFloating() const {
    CDockWindow* dock = GetDock();
    return dock && dock->isFloating();
}

void CWindow::OnFocusChanged(bool hasFocus) {
    if (CDockWindow* dock = GetDock()) dock->SetHighlighted(hasFocus);
}

void CWindow::OnFocusChanged(QWidget* oldWidget, QWidget* newWidget) {
    auto windowOf = [](QWidget* w) -> CWindow* {
        if (!w) return nullptr;
        // Looks downwards first: when the dock itself takes the focus, as mousePressEvent can
        // cause, the window is its descendant and not an ancestor.
        if (CWindow* child = FindFirstChildWindow(w)) return child;
        return FindEnclosingWindow(w);
    };
    CWindow* oldWindow = windowOf(oldWidget);
    CWindow* newWindow = windowOf(newWidget);
    // Focus moving between two children of one window is no change. When the application loses the
    // focus, newWidget is null and the old window still gets its loss reported.
    if (oldWindow == newWindow) return;
    if (oldWindow == this) {
        hasFocus_ = false;
        emit FocusChanged(false);
    } else if (newWindow == this) {
        hasFocus_ = true;
        emit FocusChanged(true);
        emit StatusTextChanged();
    }
}

void CWindow::OnVisibilityChanged(bool visible) {
    if (visible) {
        // A window that was out of sight catches up at once.
        quint8 status = kValueUndefined;
        const quint64 pc = CDevice::GetInstance()->PC(&status);
        // Update is called even without a valid program counter, then with kNone64 and the status,
        // so overrides must check the status before using the address.
        Update(status == kValueValid ? pc : kNone64, status);
    } else if (TestFlag(WF_CLEAR_ON_HIDE)) {
        Clear();
    }
}

void CWindow::OnFlagChanged(int flag, bool value) {
    // Keeps the menu check mark in step when code sets the flag. The comparison is exact, so a
    // combined mask would not reach the action.
    if (flag == WF_TOOL_BAR_SHOWN) ui.actionWinShowToolbar->setChecked(value);
}

void CWindow::OnProjectFileClosed(const QString&) {
    if (TestFlag(WF_CLEAR_ON_PROJECT_CLOSE)) Clear();
}

void CWindow::SetFont(int, const QFont&) {
    // The arguments are ignored and the window's current font is measured: a line height of 16
    // gives a bar of 25 pixels.
    if (QToolBar* bar = GetToolBar()) bar->setFixedHeight(QFontMetrics(font()).height() + 9);
}

void CWindow::OnGestureEvent(QGestureEvent* event) {
    if (auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture))) OnPinchGestureEvent(pinch);
}

// ---- target events -------------------------------------------------------------------

bool CWindow::IsPCCurrent(quint64 pc) {
    quint8 status = kValueUndefined;
    quint64 current = CDevice::GetInstance()->PC(&status);
    if (status != kValueValid) current = kNone64;
    // A reported alignment of 0 becomes 1, which avoids a division by zero below.
    const quint64 unit = std::max<quint32>(CORE_GetInfo().instAlign, 1);
    // With an alignment of 4, 0x1002 and 0x1000 count as the same place. kNone64 is exempt, since
    // rounding would turn the marker into an ordinary address. An invalid counter therefore
    // matches only a pc of kNone64.
    auto alignDown = [unit](quint64 v) { return v == kNone64 ? v : v - v % unit; };
    return alignDown(current) == alignDown(pc);
}

void CWindow::UpdateForExport() {
    if (IsOpen()) return;
    CDevice* device = CDevice::GetInstance();
    // The program counter is read only from a connected, halted target; otherwise the export uses
    // what the window already holds.
    if (!device || !device->connected.load() || !device->IsTargetHalted()) return;
    quint8 status = kValueUndefined;
    const quint64 pc = device->PC(&status);
    if (status != kValueValid) return;
    Update(pc, status);
}

void CWindow::RefreshForPC(quint64 pc, quint8 status, bool logSuperseded) {
    // Runs ahead of the checks below, so even a superseded event or an unseen window cancels a
    // pending deactivation.
    if (TestFlag(WF_ACTIVATE_ON_HALT)) SetActive(true);
    if (!IsPCCurrent(pc)) {
        // A newer halt has moved the target on; that event refreshes the window.
        if (logSuperseded) qDebug().noquote() << QStringLiteral("Not updating window ") + GetName() + QStringLiteral(" as PC is superseded");
        return;
    }
    // A window behind another tab is obscured but open: it is skipped under UPDATE_WHEN_VISIBLE
    // and refreshed under UPDATE_WHEN_OPEN. UPDATE_ALWAYS passes both tests.
    if (updateCondition_ == UPDATE_WHEN_VISIBLE && !IsVisible()) return;
    if (updateCondition_ == UPDATE_WHEN_OPEN && !IsOpen()) return;
    Update(pc, status);
    if (IsEmpty()) update();
    UpdateActions();
}

void CWindow::OnDeviceConnectDone(CONNECT_MODES) {
    update();
    UpdateActions();
}

void CWindow::OnDeviceDisconnectDone() {
    // Clearing first lets the repaint and the action states reflect the emptied window.
    if (TestFlag(WF_CLEAR_ON_DISCONNECT)) Clear();
    update();
    UpdateActions();
}

void CWindow::OnDeviceResumeDone(RESUME_MODES) {
    if (IsEmpty()) update();
    // Inactive half a second after the resume unless a halt comes first, so single steps do not flicker.
    if (TestFlag(WF_ACTIVATE_ON_HALT)) StartDeactivation();
    UpdateActions();
}

void CWindow::OnDeviceHaltDone(U64 newPc, HALT_REASONS) { RefreshForPC(newPc, kValueValid, true); }

void CWindow::OnDeviceResetDone(U64 newPc, RESET_MODES) { RefreshForPC(newPc, kValueValid, true); }

// Superseded steps are dropped without a log line, unlike the other events.
void CWindow::OnDeviceStepped(U64 newPc) { RefreshForPC(newPc, kValueValid, false); }

// The event carries its own status, which is handed on to Update; the stack pointer is not used
// here.
void CWindow::OnDeviceSetExecStateDone(U64 pc, U8 statusPc, U64, U8) { RefreshForPC(pc, statusPc, true); }

void CWindow::OnDeviceWPStateChanged() {
    UpdateActions();
    // Goes through the virtual Repaint, so windows that override it redraw in their own way.
    Repaint();
}

void CWindow::OnDeviceBPStateChanged() {
    UpdateActions();
    Repaint();
}

void CWindow::OnDeviceTPStateChanged() {
    UpdateActions();
    Repaint();
}

int CWindow::GetUserSettingValue(int setting, bool configured) const {
    // Configured values are those stored by SetConfiguredUserSetting; an id outside 0 to 99 reads
    // as 0, the same as one never set.
    if (configured) return setting >= 0 && setting < 100 ? configured_[setting] : 0;
    CDockWindow* dock = GetDock();
    switch (setting) {
    case 1: return dock ? dock->GetDockArea() : 0;
    // Settings 2 and 3 depend on the dock's state: frame position while floating, column and row
    // while docked.
    case 2: return dock ? (dock->isFloating() ? dock->GetFrameX() : dock->GetColumn()) : 0;
    case 3: return dock ? (dock->isFloating() ? dock->GetFrameY() : dock->GetRow()) : 0;
    case 4:
    case 5: {
        if (!dock) return 0;
        const QWidget* shown = dock;
        // A negative position marks a dock parked behind another tab, so the size comes from the
        // sibling currently shown.
        if ((setting == 4 ? dock->x() : dock->y()) < 0) shown = CDockWindow::GetShownTabSibling(dock);
        if (!shown) return 0;
        return setting == 4 ? shown->width() : shown->height();
    }
    // Without a dock the tab index is -1, because 0 could be a real index.
    case 6: return dock ? dock->GetTabIndex() : -1;
    case 7: return dock && HasAreaOnScreen(dock);
    case 8: return TestFlag(WF_FILTER_BAR_SHOWN);
    case 9: return TestFlag(WF_TOTAL_VALUE_BAR_SHOWN);
    case 18: return TestFlag(WF_TOOL_BAR_SHOWN);
    default: return 0;
    }
}

void CWindow::SetConfiguredUserSetting(int setting, int value) {
    // Only records the value; nothing is applied to the dock here, and ids out of range are
    // ignored.
    if (setting >= 0 && setting < 100) configured_[setting] = value;
}

// Restricted to direct children so that a tool bar inside a nested widget is not taken for the
// window's own.
QToolBar* CWindow::GetToolBar() const { return findChild<QToolBar*>(QString(), Qt::FindDirectChildrenOnly); }

bool CWindow::eventFilter(QObject* watched, QEvent* event) {
    // Paint events are passed on for any watched widget; the events below are handled only when
    // the window itself is the target.
    if (event->type() == QEvent::Paint && watched->isWidgetType()) OnPaint(static_cast<QWidget*>(watched));
    if (watched != this) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (CToolTip* tip = CToolTip::Instance()) tip->HideLater();
        break;
    case QEvent::Gesture: OnGestureEvent(static_cast<QGestureEvent*>(event)); break;
    case QEvent::DragEnter: OnDragEnter(static_cast<QDragEnterEvent*>(event)); break;
    case QEvent::DragLeave: OnDragLeave(static_cast<QDragLeaveEvent*>(event)); break;
    case QEvent::DragMove: OnDragMove(static_cast<QDragMoveEvent*>(event)); break;
    case QEvent::Drop: OnDragDrop(static_cast<QDropEvent*>(event)); break;
    default: break;
    }
    // Events are observed and not consumed, so the normal Qt handlers still run after the virtual
    // ones called above.
    return false;
}

void CWindow::mousePressEvent(QMouseEvent* event) {
    // A click on the empty-window panel hands the focus to the dock.
    if (QWidget* central = centralWidget(); central && central->isHidden() && parentWidget()) parentWidget()->setFocus();
    // An ignored press travels on to the parent widget.
    event->ignore();
}

void CWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    setFixedSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);  // the toolkit reads this as "no fixed size"
}

QSize CWindow::sizeHint() const {
    if (CDockWindow* dock = GetDock()) return dock->sizeHint();
    return QSize(300, 300);
}

void CWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    emit SizeChanged(event->size().width(), event->size().height());
}

namespace GuiUtil {

// Starts at the widget itself and continues past top-level widgets, so it can return the main
// window, where CWindow::FindEnclosingWindow would return null.
CWindow* FindParentWindow(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* window = qobject_cast<CWindow*>(w)) return window;
    return nullptr;
}

}  // namespace GuiUtil
