// The watch window's row handling beyond adding and removing: the move
// buttons, drag and drop, the memory-zone submenu and a context menu an
// owner presets (the quick-watch dialog).
#include "action_ids.h"
#include "watch_window.h"

#include "action_invocation.h"
#include "device.h"
#include "gui_widgets.h"
#include "popup_menu.h"
#include "sort_filter.h"
#include "symbol.h"
#include "tree_view.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QToolButton>

namespace {
const QString kWatchWindowRowsSymbolMimeType = QStringLiteral(".symbol");
// A drag that started on a watch window's row names that window.
const QString kWatchRowMimeType = QStringLiteral("application/x-kelvo-watch-row");

// The row a drag from a watch window started on (a view index).
QPersistentModelIndex g_draggedIndex;

QAction* NewMoveAction(QWidget* window, const char* name, const QString& text, const QString& toolTip,
                       const QString& statusTip, const char* shortcut, const char* icon) {
    auto* action = new QAction(GuiUtil::GetIcon(QString::fromLatin1(icon)), text, window);
    action->setObjectName(QString::fromLatin1(name));
    action->setIconText(text);
    action->setToolTip(toolTip);
    action->setStatusTip(statusTip);
    action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setIconVisibleInMenu(false);
    window->addAction(action);
    return action;
}
}  // namespace

// ---- moving --------------------------------------------------------------------------------

void CWatchWindow::SetupMoveActions() {
    actionWatchMoveUp_ = NewMoveAction(this, "actionWatchMoveUp", tr("Move item up"), tr("Move item up (Ctrl+Up)"),
                                       tr("move item up"), "Ctrl+Up", "arrow-up-blue.png");
    actionWatchMoveDown_ = NewMoveAction(this, "actionWatchMoveDown", tr("Move item down"), tr("Move item down (Ctrl+Down)"),
                                         tr("Move item down"), "Ctrl+Down", "arrow-down-blue.png");
    ConnectAction(actionWatchMoveUp_, this, &CWatchWindow::OnActionMoveUpTriggered);
    ConnectAction(actionWatchMoveDown_, this, &CWatchWindow::OnActionMoveDownTriggered);
    QToolBar* bar = GetToolBar();
    if (!bar) return;
    bar->addAction(actionWatchMoveUp_);
    bar->addAction(actionWatchMoveDown_);
    // Held down, the move buttons repeat, twice as fast as a button does by default.
    for (QAction* action : {actionWatchMoveUp_, actionWatchMoveDown_})
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
            button->setAutoRepeat(true);
            button->setAutoRepeatInterval(button->autoRepeatInterval() / 2);
            button->setFixedWidth(22);
            button->setFocusPolicy(Qt::TabFocus);
        }
}

void CWatchWindow::MoveCurrentRow(int step) {
    const QModelIndex current = ToSourceIndex(view_->currentIndex());
    if (!current.isValid() || current.parent().isValid()) return;
    const int row = current.row(), last = int(watch_->Entries().size()) - 1;
    if (row + step < 0 || row + step > last || row > last) return;
    const QString text = view_->currentIndex().data(Qt::DisplayRole).toString();
    BackupState();
    watch_->MoveItem(row, row + step);
    RestoreState(VIEW_STATE_ELEM_NONE);
    const QModelIndex moved = watch_->index(row + step, current.column());
    if (moved.isValid() && moved.data(Qt::DisplayRole).toString() == text) view_->setCurrentIndex(ToViewIndex(moved));
}

// ---- drag and drop -------------------------------------------------------------------------

QDrag* CWatchWindow::CreateDrag(const QModelIndex& index) {
    QDrag* drag = CSymbolsWindow::CreateDrag(index);
    if (drag) drag->mimeData()->setData(kWatchRowMimeType, GetName().toUtf8());
    g_draggedIndex = index;
    return drag;
}

bool CWatchWindow::AcceptsDrop(const QMimeData* mime) const {
    return mime && (mime->hasFormat(kWatchWindowRowsSymbolMimeType) || mime->hasText()) &&
           view_->dragDropMode() != QAbstractItemView::NoDragDrop;
}

QModelIndex CWatchWindow::ModelIndexAtWindowPoint(const QPoint& windowPoint) const {
    const QPoint inView = view_->viewport()->mapFromGlobal(mapToGlobal(windowPoint));
    return ToSourceIndex(view_->indexAt(inView));
}

void CWatchWindow::OnDragEnter(QDragEnterEvent* event) {
    if (event && AcceptsDrop(event->mimeData())) event->acceptProposedAction();
}

void CWatchWindow::OnDragMove(QDragMoveEvent* event) {
    if (!event) return;
    if (AcceptsDrop(event->mimeData())) event->acceptProposedAction();
    const QModelIndex target = ModelIndexAtWindowPoint(event->position().toPoint());
    auto* tree = static_cast<CTreeView*>(view_);
    const int previous = tree->GetDropRow();
    tree->SetDropRow(target.isValid() && !target.parent().isValid() ? target.row() : -1);
    for (int row : {previous, tree->GetDropRow()})
        if (row >= 0) emit watch_->dataChanged(watch_->index(row, 0), watch_->index(row, CSymbolsDataModel::kColumnCount - 1));
}

void CWatchWindow::OnDragDrop(QDropEvent* event) {
    if (!event || !event->mimeData()) return;
    const QAbstractItemView::DragDropMode mode = view_->dragDropMode();
    if (mode != QAbstractItemView::DragDrop && mode != QAbstractItemView::DropOnly) return;
    const QString text = event->mimeData()->text();
    if (text.isEmpty()) return;
    const QModelIndex target = ModelIndexAtWindowPoint(event->position().toPoint());
    const bool topLevelTarget = target.isValid() && !target.parent().isValid();
    const bool fromOwnView = event->source() == view_ || event->mimeData()->data(kWatchRowMimeType) == GetName().toUtf8();
    if (fromOwnView) {
        const QModelIndex dragged = ToSourceIndex(g_draggedIndex);
        if (target.isValid() && dragged.isValid() && topLevelTarget) {
            if (dragged.parent().isValid()) {
                // A member becomes an expression of its own before the target row.
                RunAction(ID_WINDOW_INSERT, GetName(), text, target.row());
            } else if (dragged.row() < watch_->Entries().size()) {
                // The row lands just before the target row (at the end on the entry row).
                const int from = dragged.row();
                const int to = std::min<int>(target.row() <= from ? target.row() : target.row() - 1,
                                             int(watch_->Entries().size()) - 1);
                BackupState();
                watch_->MoveItem(from, to);
                RestoreState(VIEW_STATE_ELEM_NONE);
            }
        }
    } else if (topLevelTarget && !target.data(ROLE_FIXED_ROW).toBool()) {
        RunAction(ID_WINDOW_INSERT, GetName(), text, target.row());
    } else {
        RunAction(ID_WINDOW_ADD, GetName(), text);
    }
    event->acceptProposedAction();
    static_cast<CTreeView*>(view_)->SetDropRow(-1);
    if (watch_->rowCount() > 0)
        emit watch_->dataChanged(watch_->index(0, 0), watch_->index(watch_->rowCount() - 1, CSymbolsDataModel::kColumnCount - 1));
    g_draggedIndex = QPersistentModelIndex();
}

// ---- memory zones --------------------------------------------------------------------------

void CWatchWindow::AddMemZoneMenu(QMenu* menu, const QModelIndex& index) {
    CDevice* device = CDevice::Instance();
    if (!menu || !index.isValid() || !device) return;
    const std::vector<std::string> zones = device->MemZones();
    if (zones.empty()) return;
    const QString current = watch_->data(index.siblingAtColumn(0), ROLE_ITEM_TEXT).toString();
    QMenu* sub = menu->addMenu(tr("Memory &Zone"));
    for (size_t i = 0; i < zones.size() && i < 16; ++i) {
        const QString zone = QString::fromStdString(zones[i]);
        QAction* action = sub->addAction(QLatin1Char(' ') + zone);
        action->setCheckable(true);
        action->setChecked(zone == current || (i == 0 && current.isEmpty()));
    }
    connect(sub, &QMenu::triggered, this, &CWatchWindow::OnMemZoneMenuActionTriggered);
}

void CWatchWindow::OnMemZoneMenuActionTriggered(QAction* action) {
    const QModelIndex current = ToSourceIndex(view_->currentIndex());
    if (!current.isValid() || !action) return;
    QString zone = action->text().trimmed();
    if (zone == QLatin1String("Default")) zone.clear();
    RunAction(ID_EDIT_MEM_ZONE, current.siblingAtColumn(0).data(Qt::DisplayRole).toString(), zone);
    const QModelIndex type = current.siblingAtColumn(CSymbolsDataModel::kColType);
    emit watch_->dataChanged(type, type);
}

// ---- preset context menu -------------------------------------------------------------------

void CWatchWindow::SetPresetContextMenu(QMenu* menu) {
    if (presetContextMenu_ != menu) delete presetContextMenu_;
    presetContextMenu_ = menu;
}

void CWatchWindow::OnContextMenuRequested(const QPoint& pos) {
    if (!presetContextMenu_) {
        ExecContextMenu(BuildContextMenu(), pos);
        return;
    }
    if (presetContextMenu_->isEmpty()) return;
    CPopupMenu::GetCheckboxIcon();
    CPopupMenu::Exec(presetContextMenu_, view_->viewport()->mapToGlobal(pos));
}
