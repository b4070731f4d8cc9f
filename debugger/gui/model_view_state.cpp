// View state of a model-view window across model rebuilds: expanded items (by
// item id), scroll positions, column widths, sorting and the current item.
#include "model_view_window.h"

#include "elfw_line_map.h"
#include "elfw_state.h"
#include "sysvar.h"
#include "table_header.h"
#include "table_model.h"
#include "tree_view.h"

#include <QMutexLocker>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace {
// Bounds the recursion of collecting and re-expanding as well as the length of the stored item
// path. The root call counts as depth 0 and top-level rows as depth 1.
constexpr int kMaxStateDepth = 100;
}  // namespace

// A row without an id of its own is keyed by the hash of its display text. Saving and restoring
// both go through here, so a row without an id is found again as long as its text stays the same;
// two such rows with equal text share one entry.
quint64 CModelViewWindow::ViewItemId(const QModelIndex& viewIndex) const {
    const quint64 id = viewIndex.data(ROLE_ITEM_ID).toULongLong();
    return id != 0 ? id : CTableModel::HashKeyText(viewIndex.data(Qt::DisplayRole).toString());
}

// An invalid index stands for the root. The set is merged into, not rebuilt: a row seen open is
// added and a row seen closed is removed, while rows below a closed one are not visited and keep
// the mark of an earlier backup.
void CModelViewWindow::CollectExpandedItems(const QModelIndex& index, QHash<quint64, bool>& set, int depth) const {
    if (depth > kMaxStateDepth) return;
    QAbstractItemModel* m = view_->model();
    if (!index.isValid()) {
        for (int r = 0; r < m->rowCount(); ++r) CollectExpandedItems(m->index(r, 0), set, depth + 1);
        return;
    }
    const quint64 id = ViewItemId(index);
    if (!index.data(ROLE_EXPANDED).toBool()) {
        // Needed because the set survives from backup to backup; without it a row closed since
        // then would open again on restore.
        set.remove(id);
        return;
    }
    set.insert(id, true);
    for (int r = 0; r < m->rowCount(index); ++r) CollectExpandedItems(m->index(r, 0, index), set, depth + 1);
}

void CModelViewWindow::BackupState() {
    if (!view_ || !IsOpen()) return;
    // A reference to the slot in the map: operator[] inserts a null pointer for a missing key, and
    // the record made next is thereby stored and owned by stateBackups_.
    ViewStateBackup*& record = stateBackups_[0];
    if (!record) record = new ViewStateBackup;
    record->columnWidths.clear();
    // -1 means that no position was recorded. It stays for a scroll bar that is not visible, and
    // RestoreState then leaves that bar alone.
    record->horizontalScroll = record->verticalScroll = -1;
    if (view_->model()) CollectExpandedItems(QModelIndex(), record->expandedItems, 0);
    record->currentColumn = -1;
    record->currentItemPath.clear();
    const QModelIndex current = view_->currentIndex();
    if (current.isValid()) {
        record->currentColumn = current.column();
        int depth = 0;
        // Row numbers are prepended while walking up, so the path reads from the top level down:
        // the third child of the second top-level row gives {1, 2}.
        for (QModelIndex i = current; i.isValid() && depth < kMaxStateDepth; i = i.parent(), ++depth)
            record->currentItemPath.prepend(i.row());
    }
    if (header_ && !IsEmpty() && GetColumnCount() > 0)
        for (int c = 0; c < GetColumnCount(); ++c) record->columnWidths << header_->sectionSize(c);
    if (view_->isSortingEnabled() && header_) {
        record->sortColumn = header_->sortIndicatorSection();
        record->sortAscending = header_->sortIndicatorOrder() == Qt::AscendingOrder;
    }
    if (view_->horizontalScrollBar() && view_->horizontalScrollBar()->isVisible())
        record->horizontalScroll = view_->horizontalScrollBar()->value();
    if (view_->verticalScrollBar() && view_->verticalScrollBar()->isVisible())
        record->verticalScroll = view_->verticalScrollBar()->value();
    if (model_) model_->BackupItemStores();
}

// Opens a row before looking at its children and stops at a row that was not recorded as open. In
// a window that is not visible it does nothing.
void CModelViewWindow::ReExpandItems(const QModelIndex& index, const ViewStateBackup& record, int depth) {
    if (!view_ || !view_->model() || !IsVisible() || depth > kMaxStateDepth) return;
    QAbstractItemModel* m = view_->model();
    if (!index.isValid()) {
        const int rows = m->rowCount();
        for (int r = 0; r < rows; ++r) ReExpandItems(m->index(r, 0), record, depth + 1);
        return;
    }
    if (!record.expandedItems.value(ViewItemId(index), false)) return;
    ExpandItem(index);
    const qint64 limit = Preference(PREF_MAX_SYMBOL_MEMBERS);
    // A limit of zero or less means no limit; the loop then ends at the first child the model does
    // not have.
    for (int r = 0; r < limit || limit <= 0; ++r) {
        const QModelIndex child = m->index(r, 0, index);
        if (!child.isValid()) break;
        ReExpandItems(child, record, depth + 1);
    }
}

// Each flag names a part to leave out. Expansion comes before scrolling because a scroll bar
// clamps a value to its range, and that range depends on how many rows are open.
void CModelViewWindow::RestoreState(int flags) {
    ViewStateBackup* record = stateBackups_.value(0, nullptr);
    if (!record || !IsOpen()) return;
    if (model_) model_->RestoreItemStores();
    if (!(flags & VIEW_STATE_ELEM_EXPANSION) && view_) {
        view_->setUpdatesEnabled(false);
        ReExpandItems(QModelIndex(), *record, 0);
        view_->setUpdatesEnabled(true);
    }
    // Bounded by both counts, so a rebuilt window with more or fewer columns restores the widths
    // that both have.
    if (!(flags & VIEW_STATE_ELEM_COL_WIDTHS) && header_)
        for (int k = 0; k < GetColumnCount() && k < record->columnWidths.size(); ++k)
            header_->resizeSection(k, record->columnWidths[k]);
    if (!(flags & VIEW_STATE_ELEM_SORTING) && view_) view_->SortByColumn(record->sortColumn, record->sortAscending ? 1 : 0);
    if (!(flags & VIEW_STATE_ELEM_SCROLL_POS) && view_) {
        if (view_->horizontalScrollBar() && record->horizontalScroll != -1)
            view_->horizontalScrollBar()->setValue(record->horizontalScroll);
        if (view_->verticalScrollBar() && record->verticalScroll != -1)
            view_->verticalScrollBar()->setValue(record->verticalScroll);
    }
    if (!(flags & VIEW_STATE_ELEM_CURRENT_ITEM) && view_) {
        const QModelIndex index = FindIndexByPath(record->currentColumn, record->currentItemPath);
        if (index.isValid()) SelectItem(index);
    }
}

void CModelViewWindow::RestoreRowExpansion(const QModelIndex& viewIndex) {
    const ViewStateBackup* record = stateBackups_.value(0, nullptr);
    if (record && IsOpen() && viewIndex.isValid()) ReExpandItems(viewIndex, *record, 1);
}

QModelIndex CModelViewWindow::FindIndexByPath(int column, const QList<int>& path) const {
    if (path.isEmpty() || !view_ || !view_->model()) return QModelIndex();
    if (column == -1) column = view_->currentIndex().column();
    // The top row is clamped: path {7, 2} on 5 rows without an input row starts at row 4 and takes
    // its child 2 if row 4 is open. Deeper rows are not clamped, so a child that is gone gives an
    // invalid index and RestoreState selects nothing.
    const int top = std::min(path.first(), GetRowCount(false) - 1);
    QModelIndex index = view_->model()->index(top, 0);
    // Descends only into branches the view shows, so the restored item is never hidden
    // inside a collapsed parent (whether it is scrolled into view does not matter).
    for (int i = 1; i < path.size() && index.isValid(); ++i) {
        if (!view_->isExpanded(index.siblingAtColumn(0))) break;
        index = view_->model()->index(path[i], std::max(0, column), index.siblingAtColumn(0));
    }
    return index;
}

void CModelViewWindow::ClearStateBackup() {
    // The map is emptied before the records are deleted, so the member holds no pointer to a freed
    // record.
    const QMap<int, ViewStateBackup*> records = std::exchange(stateBackups_, {});
    qDeleteAll(records);
}

void CModelViewWindow::OnProgramFileOpened(const QString& path) {
    const QString previous = GetProgramFilePath();
    const bool same = programFileKnown_ && path == previous;
    // Another program: what the window held belongs to the one before and goes
    // now. Left to the next showing, it would take along what was added since.
    readAhead_.Cancel();  // its handles belong to the program before
    if (!same && !previous.isEmpty()) Clear();
    // Mode 3 rebuilds and keeps the view state, mode 1 builds from nothing. The first opening
    // counts as mode 1, since programFileKnown_ is set at the end. A hidden window that does not
    // build while hidden keeps the mode until it is shown or exported.
    restoreMode_ = same ? 3 : 1;
    if (IsVisible() || BuildsWhileHidden()) StartDueBuild();
    CWindow::OnProgramFileOpened(path);
    programFileKnown_ = true;
}

void CModelViewWindow::RestoreStateByMode() {
    if (readAhead_.Active()) {
        readAhead_.Finish();  // whose end comes back here
        return;
    }
    switch (restoreMode_) {
    case 1: Init(); break;
    case 3:
        // The state is read from the rows still present, so this has to come before Init.
        BackupState();
        Init();
        RestoreState(VIEW_STATE_ELEM_NONE);
        break;
    default: break;
    }
    // Nothing is due any more; without this reset, showing the window again would rebuild it.
    restoreMode_ = 0;
}

void CModelViewWindow::StartDueBuild() {
    if (readAhead_.Active()) return;  // its end builds
    // Only a build from nothing reads ahead: the rows a reopen of the same
    // program keeps are rebuilt at once, while they still match the program.
    if (restoreMode_ != 1) {
        RestoreStateByMode();
        return;
    }
    bool first = true;
    readAhead_.Start([this, first]() mutable { return ReadAheadSlice(std::exchange(first, false)); },
                     [this] { RestoreStateByMode(); });
}

// Returns true while more slices are to come. With 250 items and 100 per slice, the first call
// just lists them, the next three read 0-100, 100-200 and 200-250, and the last returns false.
// With 60 items the first call reads them all. The mutex is held for one slice at a time.
bool CModelViewWindow::ReadAheadSlice(bool first) {
    if (!ahead_.read) return false;
    QMutexLocker tables(&ELFW_Mutex);
    if (first) {
        if (ahead_.dropped) ahead_.dropped();
        round_ = {ELFW_TablesReady ? ahead_.items() : QList<uint64_t>(), 0, ELFW_LocationTablesGeneration()};
        if (round_.items.size() > ahead_.perSlice) return true;
    }
    // Another program (or none) since: the build follows at once, for what is there now.
    if (!ELFW_TablesReady || round_.tables != ELFW_LocationTablesGeneration()) {
        if (ahead_.dropped) ahead_.dropped();
        // With an empty round nothing is read below and the call returns false, which ends the
        // read-ahead.
        round_ = {};
    }
    const qsizetype n = std::min(ahead_.perSlice, round_.items.size() - round_.next);
    if (n > 0) ahead_.read(round_.items, round_.next, round_.next + n);
    round_.next += n;
    if (round_.next < round_.items.size()) return true;
    round_ = {};
    return false;
}

void CModelViewWindow::OnVisibilityChanged(bool visible) {
    if (visible) StartDueBuild();
    AdjustColumnWidths();
    CWindow::OnVisibilityChanged(visible);
}
