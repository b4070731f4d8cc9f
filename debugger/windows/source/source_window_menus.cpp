// The source window's four context menus (tab bar, line margin, header bar,
// editor), built from shared actions each time they open, and the routing of
// a context-menu request to the part of the window it was made on.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>

#include "gui_actions.h"
#include "side_bar.h"
#include "source_editor.h"
#include "source_window.h"
#include "sysvar.h"
#include "tool_tip.h"
#include "popup_menu.h"

namespace {

constexpr uint64_t kSourceWindowMenusNoAddr = ~0ull;
// Marks a separator in the recorded entry list, next to the object names of the actions.
constexpr char kSeparator[] = "-";

// Adds shared actions by id or by the window's object name; absent ones are skipped.
class CMenuFiller {
public:
    // Borrows the menu, the window and the list; they must outlive the filler, which exists just
    // while a menu is being filled.
    CMenuFiller(QMenu* menu, const CSourceWindow* window, QStringList* entries)
        : menu_(menu), window_(window), entries_(entries) {}
    CMenuFiller& Add(int id) {
        Add(GetAction(id));
        return *this;
    }
    CMenuFiller& Add(const char* objectName) {
        // Searches the window's direct children, so an action of the same name deeper down is not
        // picked up. A missing one gives null, which the overload below skips.
        Add(window_->findChild<QAction*>(QLatin1String(objectName), Qt::FindDirectChildrenOnly));
        return *this;
    }
    CMenuFiller& Add(QAction* action) {
        if (!action) return *this;
        // The menu does not take ownership, so the shared action survives when the menu is
        // deleted.
        menu_->addAction(action);
        // A hidden action is in the menu but not in the record, which thus lists what the user can
        // see.
        if (action->isVisible()) entries_->append(action->objectName());
        return *this;
    }
    // A separator at the start or right after another is dropped. When the group between two calls
    // is empty or wholly hidden, one separator remains.
    CMenuFiller& Separator() {
        // Only between entries.
        if (!menu_->actions().isEmpty() && !entries_->isEmpty() && entries_->last() != QLatin1String(kSeparator)) {
            menu_->addSeparator();
            entries_->append(QLatin1String(kSeparator));
        }
        return *this;
    }

private:
    QMenu* menu_;
    const CSourceWindow* window_;
    QStringList* entries_;
};

}  // namespace

// Runs one menu from filling to deletion: the record is cleared, the callback fills both menu and
// record, and the menu is shown at a position given in the coordinates of the widget it belongs
// to.
void CSourceWindow::ExecContextMenu(QWidget* from, const QPoint& pos, const std::function<void(QMenu*)>& fill) {
    auto* menu = new QMenu(this);
    lastMenuEntries_.clear();
    fill(menu);
    CPopupMenu::AddCopyPasteActions(menu);
    // A trailing separator is no entry.
    if (!lastMenuEntries_.isEmpty() && lastMenuEntries_.last() == QLatin1String(kSeparator))
        lastMenuEntries_.removeLast();
    // Returns once the menu is closed, so it can be deleted right after. An empty menu is not
    // opened.
    if (!menu->actions().isEmpty()) CPopupMenu::Exec(menu, from->mapToGlobal(pos));
    delete menu;
}

void CSourceWindow::ShowContextMenu(const QPoint& pos) {
    // Positions are in the window's coordinates; each part takes its own.
    const auto hit = [&](QWidget* w) {
        // The first part that is visible and contains the point wins, with the editor tested last.
        // A point on none of them opens no menu.
        return w->isVisible() && QRect(w->mapTo(this, QPoint()), w->size()).contains(pos);
    };
    // With the side bar at (0, 24), the window point (50, 60) becomes (50, 36).
    const auto local = [&](QWidget* w) { return pos - w->mapTo(this, QPoint()); };
    QWidget* tabBar = tabWidget_->tabBar();
    if (hit(tabBar)) OnTabBarContextMenuRequested(local(tabBar));
    else if (hit(sideBar_)) OnSideBarContextMenuRequested(local(sideBar_));
    else if (hit(headerBar_)) OnHeaderBarContextMenuRequested(local(headerBar_));
    else if (hit(editor_)) OnContextMenuRequested(local(editor_));
}

QPoint CSourceWindow::GetContextMenuPos(QContextMenuEvent* event) const {
    const QPoint cursor = editor_->GetCursor();
    // The menu key opens the menu at the text cursor, except when that is at (0, 0); then, as for
    // the mouse, the event's own position is used. Either way the result is in window coordinates,
    // as ShowContextMenu expects.
    if (event->reason() != QContextMenuEvent::Mouse && cursor != QPoint()) {
        // One line below the text cursor.
        const int lineHeight = std::max(editor_->GetLineHeight(), 1);
        return editor_->GetCursorPixelPos(cursor) + editor_->mapTo(this, QPoint()) + QPoint(0, lineHeight);
    }
    return mapFromGlobal(event->globalPos());
}

void CSourceWindow::OnTabBarContextMenuRequested(QPoint pos) {
    QTabBar* tabBar = tabWidget_->tabBar();
    const int tab = tabBar->tabAt(pos);
    // Off the tabs tabAt gives -1, and the file is then not looked up.
    const bool found = tab >= 0 && GetFileByTab(tab).Found;
    // Comes before filling, because the filler records an action by its visibility at that moment.
    UpdateActions();
    ExecContextMenu(tabBar, pos, [&](QMenu* menu) {
        CMenuFiller(menu, this, &lastMenuEntries_)
            .Add(7)
            .Add(9)
            .Add(found ? 11 : 12)
            .Add(13)
            .Separator()
            .Add(10);
    });
}

void CSourceWindow::OnSideBarContextMenuRequested(QPoint pos) {
    const int row = sideBar_->RowAtY(pos.y());
    // The side bar's ranges are keyed by screen row, so a row is found there if
    // UpdateSidebarRowAddrs gave it addresses. Other rows get just the code profile entries.
    const bool hasAddr = row >= 0 && sideBar_->RowRanges().contains(row);
    CToolTip::Instance()->HideLater();
    UpdateActions();
    // Holds back OnTooltipDelayTimerTimeout while the menu is open; it must be reset afterwards or
    // the editor would show no more delayed tips.
    menuOpen_ = true;
    ExecContextMenu(sideBar_, pos, [&](QMenu* menu) {
        CMenuFiller fill(menu, this, &lastMenuEntries_);
        if (hasAddr) fill.Add(387).Add(401).Add(405).Add(386).Add(390).Add(400).Add(404).Separator();
        fill.Add("actionSrcShowCodeProfile").Add("actionSrcResetCodeProfile");
    });
    menuOpen_ = false;
}

void CSourceWindow::OnHeaderBarContextMenuRequested(QPoint pos) {
    menuOpen_ = true;
    ExecContextMenu(headerBar_, pos, [&](QMenu* menu) {
        CMenuFiller(menu, this, &lastMenuEntries_).Add("actionSrcLockHeaderBar");
    });
    menuOpen_ = false;
}

void CSourceWindow::OnContextMenuRequested(const QPoint& editorPos) {
    const int cursorRow = editor_->GetCursor().y();
    const int sourceRow = SourceRowOf(cursorRow);
    // On an instruction row, SourceRowOf gives the source line above it and the two differ. This
    // picks between the next-statement and the next-PC entry.
    const bool onSourceRow = cursorRow >= 0 && cursorRow == sourceRow;
    UpdateActions();
    // Expand and collapse refer to the owning source line; all-lines entries to any line with code.
    bool rowHasCode = false, rowExpanded = false, anyCollapsed = false, anyExpanded = false;
    // A negative row means there is no owning source line; neither expand nor collapse is then
    // offered for it.
    if (sourceRow >= 0) {
        rowHasCode = editor_->LineHasCode(sourceRow);
        rowExpanded = editor_->GetViewLine(sourceRow).expanded;
    }
    for (int row = 0; row < editor_->GetViewLineCount(); ++row) {
        const SRC_VIEW_LINE& line = editor_->GetViewLine(row);
        if (!line.isSource || !editor_->LineHasCode(row)) continue;
        (line.expanded ? anyExpanded : anyCollapsed) = true;
        // Once one expanded and one collapsed line are found, both all-lines entries are due and
        // the remaining rows cannot change that.
        if (anyExpanded && anyCollapsed) break;
    }
    menuOpen_ = true;
    QWidget* from = editor_;
    ExecContextMenu(from, editorPos, [&](QMenu* menu) {
        CMenuFiller fill(menu, this, &lastMenuEntries_);
        fill.Add("actionSrcOpenIncludeFile").Separator();
        fill.Add(387).Add(401).Add(405).Add(386).Add(390).Add("actionSrcBreakOnChange").Add(400).Add(404).Separator();
        fill.Add(onSourceRow ? "actionSrcSetNextStmnt" : "actionSrcSetNextPC").Add("actionSrcRunToCursor").Separator();
        fill.Add(197).Add(198).Add(199).Add(186).Add(187).Add(188).Add(183).Add(189).Add(184).Separator();
        fill.Add(290).Add(289).Add(364).Separator();
        fill.Add("actionSrcShowPC").Add("actionSrcShowLine").Add("actionSrcGotoHeaderFile").Add(31).Add(33).Separator();
        if (rowHasCode) fill.Add(rowExpanded ? "actionSrcCollapseLine" : "actionSrcExpandLine");
        if (anyCollapsed) fill.Add("actionSrcExpandAllLines");
        if (anyExpanded) fill.Add("actionSrcCollapseAllLines");
        fill.Separator();
        fill.Add("actionSrcCut").Add(20).Add("actionSrcPaste").Separator();
        // A submenu does not pass through the filler, so its name is recorded by hand.
        if (QMenu* lines = CreateLineNumberMenu(menu)) {
            menu->addMenu(lines);
            lastMenuEntries_.append(QStringLiteral("menuLineNumbers"));
        }
        fill.Add("actionSrcShowCodeProfile").Add("actionSrcShowInstEncodings").Add(341).Separator();
        fill.Add(ui.actionWinExport);
    });
    menuOpen_ = false;
}

QMenu* CSourceWindow::CreateLineNumberMenu(QWidget* parent) {
    // Owned by the context menu, so it is deleted along with it.
    auto* menu = new QMenu(tr("Line Number&s"), parent);
    menu->setObjectName(QStringLiteral("menuLineNumbers"));
    const uint64_t current = SYSVAR_GetValueU64(PREF_LINE_NUMBER_FREQ);
    const char* names[] = {"Off", "Current Line", "All Lines", "Every 5 Lines", "Every 10 Lines"};
    // The position in the list is the stored value, not the line interval: "Every 5 Lines" is
    // stored as 3. Reordering the names would change the meaning of saved settings.
    for (int i = 0; i < 5; ++i) {
        QAction* action = menu->addAction(tr(names[i]));
        action->setCheckable(true);
        action->setData(i);
        action->setChecked(uint64_t(i) == current);
    }
    connect(menu, &QMenu::triggered, this, &CSourceWindow::OnActionLineNumberFreqTriggered);
    return menu;
}

void CSourceWindow::OnActionLineNumberFreqTriggered(QAction* pAction) {
    const int value = pAction ? pAction->data().toInt() : -1;
    // A null action gives -1 and changes nothing.
    if (value < 0) return;
    // Sets the variable that CreateLineNumberMenu reads for its check mark the next time the menu
    // opens.
    SYSVAR_SetValue(SYSVAR_GetById(PREF_LINE_NUMBER_FREQ), uint64_t(value), true);
    SetPreference(PREF_LINE_NUMBER_FREQ, value);
}

void CSourceWindow::contextMenuEvent(QContextMenuEvent* event) {
    // Mouse requests arrive from the parts themselves; the menu key lands here.
    if (event->reason() == QContextMenuEvent::Mouse) return;
    ShowContextMenu(GetContextMenuPos(event));
    // Keeps Qt from offering the handled request to the parent widget.
    event->accept();
}
