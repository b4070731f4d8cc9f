// The main window's debug windows: finding one by name, the focused one,
// showing and closing them, the F6 tour, and handing fonts, preferences and
// item display formats to them.
#include <QApplication>

#include <algorithm>

#include "dock_window.h"
#include "main_window.h"
#include "model_view_window.h"
#include "preference_fonts.h"
#include "sysvar.h"
#include "table_model.h"
#include "text_util.h"

namespace {

// The user preferences among the system variables (the member-limit question,
// PREF_ASK_MAX_SYM_MEMBERS, is edited as a session setting).
constexpr int kFirstUserPreference = PREF_ASK_MAX_SYM_MEMBERS + 1;
constexpr int kLastUserPreference = SYSVAR_COUNT - 1;

// Where a dock stands for the focus order. A hidden tab lies outside the main
// window: it stands where the visible tab of its group stands.
QRect DockFrame(const QMainWindow* main, CDockWindow* dock) {
    const QRect frame = dock->frameGeometry();
    if (frame.x() >= 0 && frame.y() >= 0 && !dock->isHidden() && !dock->visibleRegion().isEmpty()) return frame;
    for (QDockWidget* other : main->tabifiedDockWidgets(dock))
        if (!other->isHidden() && !other->visibleRegion().isEmpty()) return other->frameGeometry();
    return frame.x() >= 0 && frame.y() >= 0 ? frame : QRect();
}

}  // namespace

CWindow* CMainWindow::FindWindowByName(const QString& name, bool visibleOnly) const {
    const QString unquoted = UtilUnquote(name);
    // Every window child and every listed window, once each.
    QList<CWindow*> candidates = findChildren<CWindow*>();
    for (CWindow* window : windows_)
        if (window && !candidates.contains(window)) candidates << window;
    CWindow* other = nullptr;
    for (CWindow* window : candidates) {
        // An open window tabbed behind another counts as shown: it is no hidden one.
        if (!window || window == this || (visibleOnly && !window->IsOpen()) || !window->IsMatched(unquoted))
            continue;
        // Windows whose visibility equals the flag come first: without it, a
        // hidden window wins over a visible one of the same name.
        if (window->IsOpen() == visibleOnly) return window;
        if (!other) other = window;
    }
    return other;
}

CWindow* CMainWindow::GetFocusedWindow() const {
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (auto* window = qobject_cast<CWindow*>(widget)) return window;
        if (widget->isWindow()) break;
    }
    return nullptr;
}

void CMainWindow::ShowDebugWindow(CWindow* window, bool focus) {
    if (!window) return;
    QWidget* dock = window->parentWidget();
    const bool shown = dock && dock->isHidden();
    if (shown) {
        dock->show();
        if (auto* docked = qobject_cast<CDockWindow*>(dock)) GiveUsableShare(docked);
        emit WindowOpened(window);
    }
    if (dock) dock->raise();
    if (focus) {
        window->setFocus();
        if (window->IsFloating())
            window->activateWindow();
        else if (!isActiveWindow())
            activateWindow();
    }
    UpdateTabBars();
}

void CMainWindow::CloseDebugWindow(CWindow* window, bool moveFocus) {
    if (!window) return;
    if (moveFocus && window->HasFocus()) {
        // The window that had the focus before takes it back, when it is still there.
        CWindow* previous = previousFocusWindow_.data();
        if (previous && previous != window && previous->IsOpen())
            previous->setFocus();
        else
            CycleWindowFocus(true);
    }
    CDockWindow* dock = window->GetDock();
    if (!dock) {
        UpdateTabBars();
        return;
    }
    if (dock->isHidden()) return;
    dock->hide();
    emit WindowClosed(window);
    UpdateTabBars();
}

void CMainWindow::CloseAllDebugWindows() {
    const QList<CWindow*> windows = windows_;
    for (CWindow* window : windows) {
        if (window == this || window == sourceWindow_) continue;
        CloseDebugWindow(window, false);
        // A closed multi-instance window goes, the last of its kind stays: the
        // user file's lines then add as many as it names, never more.
        for (int kind = 0; kind < MW_KINDS; ++kind)
            if (multiWindows_[kind].contains(window)) RemoveMultiWindow(kind, window);
    }
}

QList<CWindow*> CMainWindow::FocusOrder(bool forward) const {
    // Four groups by dock area, each sorted by the edge that runs along it;
    // equal edges keep the reverse of the creation order.
    enum { kLeft, kRight, kBottom, kOther };
    QList<QPair<int, CWindow*>> groups[4];
    for (auto it = windows_.crbegin(); it != windows_.crend(); ++it) {
        CWindow* window = *it;
        if (!window || window == this || window == sourceWindow_ || !window->IsOpen()) continue;
        CDockWindow* dock = window->GetDock();
        const QRect frame = dock ? DockFrame(this, dock) : QRect();
        const Qt::DockWidgetArea area = dock && !dock->isFloating() ? dockWidgetArea(dock) : Qt::NoDockWidgetArea;
        if (area == Qt::LeftDockWidgetArea)
            groups[kLeft] << qMakePair(frame.top(), window);
        else if (area == Qt::RightDockWidgetArea)
            groups[kRight] << qMakePair(frame.top(), window);
        else if (area == Qt::BottomDockWidgetArea)
            groups[kBottom] << qMakePair(frame.left(), window);
        else
            groups[kOther] << qMakePair(frame.left(), window);
    }
    for (auto& group : groups)
        std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Forward: a counter-clockwise tour of the main window, the rest after.
    const struct {
        int group;
        bool ascending;
    } forwardTour[] = {{kLeft, true}, {kBottom, true}, {kRight, false}, {kOther, true}},
      backwardTour[] = {{kRight, true}, {kBottom, false}, {kLeft, false}, {kOther, false}};
    QList<CWindow*> order;
    for (const auto& step : forward ? forwardTour : backwardTour) {
        const auto& group = groups[step.group];
        if (step.ascending)
            for (const auto& entry : group) order << entry.second;
        else
            for (auto it = group.crbegin(); it != group.crend(); ++it) order << it->second;
    }
    return order;
}

void CMainWindow::CycleWindowFocus(bool forward) {
    const QList<CWindow*> order = FocusOrder(forward);
    if (order.isEmpty()) return;
    int next = 0;
    for (int i = 0; i < order.size(); ++i)
        if (order[i]->HasFocus()) {
            next = (i + 1) % int(order.size());
            break;
        }
    ShowDebugWindow(order[next], true);
}

int CMainWindow::ApplyItemDisplayFormat(CWindow* window, const QString& itemName, int format) {
    auto* table = dynamic_cast<CModelViewWindow*>(window);
    if (!table || !table->GetModel()) return -1;
    const QModelIndex item = table->FindItem(itemName, Qt::CaseSensitive);
    if (!item.isValid()) return -1;
    // The item and its children take the format.
    table->GetModel()->SetItemRoleValue(item.siblingAtColumn(0), ROLE_DISPLAY_FORMAT, format, true, true);
    return 0;
}

void CMainWindow::ApplyGUIFontsToDebugWindow(CWindow* window) {
    if (!window) return;
    for (int id = 0; id < PREF_FONT_COUNT; ++id) {
        const QFont& font = GuiUtil::GetFont(id);
        if (id == 0)
            if (CDockWindow* dock = window->GetDock()) {
                dock->setFont(font);
                dock->setMinimumSize(dock->GetMinimumTitleSize());  // room for the whole title
            }
        window->SetFont(id, font);
    }
}

void CMainWindow::ApplyGUIFontsToDebugWindows() {
    ApplyGUIFontsToDebugWindow(this);
    for (CWindow* window : windows_)
        if (window && window != this) ApplyGUIFontsToDebugWindow(window);
}

void CMainWindow::ApplyUserPreferencesToDebugWindows() {
    for (int id = kFirstUserPreference; id <= kLastUserPreference; ++id) {
        const SYSVAR_ENTRY* entry = SYSVAR_GetById(id);
        qint64 value = 0;
        if (entry && entry->pValue && !SYSVAR_IsString(entry)) {
            const uint64_t raw = SYSVAR_GetValueU64(id);
            value = SYSVAR_GetValueSize(entry) == 8 ? qint64(raw) : qint64(uint32_t(raw));
        }
        SetPreferenceOnAllWindows(id, value);
    }
}

void CMainWindow::SetPreferenceOnAllWindows(int sysVarId, qint64 value) {
    SetPreference(sysVarId, value);
    for (CWindow* window : windows_) {
        if (!window || window == this) continue;
        window->SetPreference(sysVarId, value);
        window->Repaint();
    }
}
