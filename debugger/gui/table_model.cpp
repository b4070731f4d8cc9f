/*
 * Keeps per-item state for table and tree views, such as previous value, change age, read state,
 * format and expansion, in hash tables keyed by an item id instead of a row. The id is a hash of
 * the item's texts, so the state follows an item whose row moves. GetItemId caches ids by row, and
 * those caches must be dropped when rows come to mean other items. data and setData route the
 * store roles to the tables. The view may show the model through a proxy, so colours, visibility
 * and change notices convert indexes with ToViewIndex and ToSourceIndex.
 */
#include "table_model.h"

#include "device.h"
#include "gui_widgets.h"
#include "preference_colors.h"
#include "sort_filter.h"
#include "table_fonts.h"
#include "tree_view.h"
#include "window.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QPalette>
#include <QSize>

#include <algorithm>

namespace {
constexpr int kDefaultColumnWidth = 27;
// Bounds the climb through the parents in CalcItemId.
constexpr int kMaxIdDepth = 100;

// The gate for both data and setData: a role missing here is not looked up in the stores, and
// writing it goes to Qt's base class instead.
bool IsStoreRole(int role) {
    switch (role) {
    case ROLE_PREV_VALUE:
    case ROLE_CHANGE_AGE:
    case ROLE_DISPLAY_FORMAT:
    case ROLE_READ_STATE:
    case ROLE_ITEM_NUMBER:
    case ROLE_ITEM_TEXT:
    case ROLE_EXPANDED:
        return true;
    default:
        return false;
    }
}

// Compares just the masked bits of both sides: with mask 0xFF a value of 0x102 removes the entries
// holding 2. erase already returns the next entry, so the iterator is advanced only when nothing
// was removed.
template <typename T>
void RemoveMatching(QHash<quint64, T>& store, quint64 value, quint64 mask) {
    for (auto it = store.begin(); it != store.end();) {
        if ((static_cast<quint64>(it.value()) & mask) == (value & mask))
            it = store.erase(it);
        else
            ++it;
    }
}
}  // namespace

namespace {
// No device object counts as not connected.
bool DeviceConnected() {
    CDevice* device = CDevice::Instance();
    return device && device->connected.load() != 0;
}
bool DeviceStepsQueued() {
    CDevice* device = CDevice::Instance();
    return device && device->CountPendingJobs(HT_ANY_STEP, 1) > 0;
}
}  // namespace

// Hooks that can be pointed at other functions. GetBackgroundColor takes a null pointer here as
// "not connected".
bool (*CTableModel::g_IsTargetConnected)() = DeviceConnected;
bool (*CTableModel::g_StepJobsPending)() = DeviceStepsQueued;

CTableModel::CTableModel(QAbstractItemView* view) : QAbstractTableModel(view) {
    SetView(view);
    rowHeight_ = TableFonts::GetRowHeight();
}

CTableModel::~CTableModel() = default;

// treeView_ becomes null for any view that is not a CTreeView; cells then get no colours from this
// model, and headerData works out the header height from the font.
void CTableModel::SetView(QAbstractItemView* view) {
    view_ = view;
    treeView_ = qobject_cast<CTreeView*>(view);
}

// ---- structure ---------------------------------------------------------------

void CTableModel::BeginInsertRows(const QModelIndex& parent, int first, int last) {
    beginInsertRows(parent, first, last);
    // The occurrence cache holds row numbers, which an insert shifts. The ids cached by row are
    // kept here; ForgetItemIdCache drops those.
    occurrenceCache_.clear();
}

void CTableModel::EndInsertRows() { endInsertRows(); }

// After a reset the same row and internal id may stand for another item, so both caches go. The
// stores stay: an item that comes back with the same texts finds its values again.
void CTableModel::BeginResetModel() {
    beginResetModel();
    itemIdCache_.clear();
    occurrenceCache_.clear();
}

void CTableModel::EndResetModel() { endResetModel(); }

// For changes of rows or key texts outside a reset, where a cached id would go on naming the item
// that was there before.
void CTableModel::ForgetItemIdCache() {
    itemIdCache_.clear();
    occurrenceCache_.clear();
}

// Unlike a plain reset this forgets the stored values too, and the width hints with them. The
// backups, the editable columns and the model-wide display format remain.
void CTableModel::Clear() {
    BeginResetModel();
    removeRows(0, rowCount());
    widthHints_.clear();
    itemNumbers_.clear();
    itemTexts_.clear();
    prevValues_.clear();
    changeAges_.clear();
    readStates_.clear();
    displayFormats_.clear();
    expanded_.clear();
    occurrenceCache_.clear();
    itemIdCache_.clear();
    EndResetModel();
}

// ---- item ids ----------------------------------------------------------------

quint64 CTableModel::HashKeyText(const QString& text) {
    quint64 h = 0xcbf29ce484222325ull;  // FNV-1a over the UTF-16 code units
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 0x100000001b3ull;
    }
    return h;
}

// The order of the arguments matters, so a text "a" beneath "b" gets another id than "b" beneath
// "a".
quint64 CTableModel::CombineId(quint64 id, quint64 part) {
    // splitmix64 finaliser over the pair: every bit of both parts reaches every bit.
    quint64 z = id ^ (part + 0x9e3779b97f4a7c15ull + (id << 6) + (id >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z != 0 ? z : 1;  // 0 stands for "no item"
}

// Every cell answers with the id of column 0, so a stored value belongs to the row and not to a
// single column. An invalid index gives 0, which CombineId never produces.
quint64 CTableModel::GetItemId(const QModelIndex& index) const {
    if (!index.isValid()) return 0;
    const QModelIndex first = index.column() == 0 ? index : index.siblingAtColumn(0);
    if (!first.isValid()) return 0;
    const RowKey key{first.internalId(), first.row()};
    const auto it = itemIdCache_.constFind(key);
    if (it != itemIdCache_.constEnd()) return it.value();
    const quint64 id = CalcItemId(first);
    itemIdCache_.insert(key, id);
    return id;
}

// A changed text means a new id once the cache is dropped, and values stored under the old id are
// then no longer found.
quint64 CTableModel::CalcItemId(const QModelIndex& index) const {
    if (!index.isValid()) return 0;
    if (!index.parent().isValid()) {
        quint64 h = CombineId(0, HashKeyText(index.data(ROLE_KEY_TEXT).toString()));
        // Without this, top-level rows of equal text share one id and thereby their stored values.
        // With it the first such row mixes in 0, the second 1.
        if (uniqueIds_) h = CombineId(h, static_cast<quint64>(GetOccurrenceIndex(index)));
        return h;
    }
    quint64 h = 23;
    QModelIndex cur = index;
    // Mixes in the texts from the item up to its top-level ancestor: for z within y within x,
    // first z, then y, then x. Nested levels use the shown text, the top one its key text. Beyond
    // 100 levels the outer ancestors no longer count.
    for (int depth = 0; depth < kMaxIdDepth && cur.isValid(); ++depth) {
        const QModelIndex parent = cur.parent();
        const QString text = parent.isValid() ? cur.data(Qt::DisplayRole).toString() : cur.data(ROLE_KEY_TEXT).toString();
        h = CombineId(h, HashKeyText(text));
        cur = parent;
    }
    return h;
}

// Tells how many earlier top-level rows have the same key text. With rows a, b, a, row 0 gives 0
// and row 2 gives 1; a text found once gives 0.
int CTableModel::GetOccurrenceIndex(const QModelIndex& index) const {
    if (!index.isValid()) return 0;
    // Built on the first request after a clear, by walking the rows until index() yields an
    // invalid one. Later requests just look up.
    if (occurrenceCache_.isEmpty()) {
        for (int row = 0;; ++row) {
            const QModelIndex sibling = this->index(row, index.column());
            if (!sibling.isValid()) break;
            occurrenceCache_.insert(HashKeyText(sibling.data(ROLE_KEY_TEXT).toString()), row);
        }
    }
    QList<int> rows = occurrenceCache_.values(HashKeyText(index.data(ROLE_KEY_TEXT).toString()));
    if (rows.size() < 2) return 0;
    // A multi-hash does not hand out its values in row order, and the place in the list is the
    // answer.
    std::sort(rows.begin(), rows.end());
    return static_cast<int>(rows.indexOf(index.row()));
}

// ---- data --------------------------------------------------------------------

QVariant CTableModel::StoredValue(const QModelIndex& index, int role) const {
    // A role with no entry gives an invalid QVariant rather than 0, so callers can tell "nothing
    // stored" from a stored zero.
    const quint64 id = GetItemId(index);
    switch (role) {
    case ROLE_PREV_VALUE: {
        const auto it = prevValues_.constFind(id);
        return it == prevValues_.constEnd() ? QVariant() : QVariant::fromValue<quint64>(it.value());
    }
    case ROLE_CHANGE_AGE: {
        const auto it = changeAges_.constFind(id);
        return it == changeAges_.constEnd() ? QVariant() : QVariant(int(it.value()));
    }
    case ROLE_READ_STATE: {
        const auto it = readStates_.constFind(id);
        return it == readStates_.constEnd() ? QVariant() : QVariant(int(it.value()));
    }
    case ROLE_EXPANDED: {
        const auto it = expanded_.constFind(id);
        return it == expanded_.constEnd() ? QVariant() : QVariant(int(it.value()));
    }
    case ROLE_DISPLAY_FORMAT: {
        const auto it = displayFormats_.constFind(id);
        // The item's own format comes first, then the model-wide one unless that is 0.
        if (it != displayFormats_.constEnd()) return int(it.value());
        return displayFormat_ != 0 ? QVariant(displayFormat_) : QVariant();
    }
    case ROLE_ITEM_NUMBER: {
        const auto it = itemNumbers_.constFind(id);
        if (it != itemNumbers_.constEnd()) return it.value();
        // A number is inherited: set to 7 on a structure, it also answers for members without
        // their own. The call goes through data, so it climbs level by level until an entry is
        // found or the top is passed.
        return index.parent().isValid() ? data(index.parent(), role) : QVariant();
    }
    case ROLE_ITEM_TEXT: {
        const auto it = itemTexts_.constFind(id);
        if (it != itemTexts_.constEnd()) return it.value();
        return index.parent().isValid() ? data(index.parent(), role) : QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant CTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    switch (role) {
    case Qt::DecorationRole: {
        // ROLE_MENU_INDICATOR has no answer in this function, so the icon appears only where a
        // derived model supplies one.
        if (!data(index, ROLE_MENU_INDICATOR).isValid()) return QVariant();
        const QVariant bg = data(index, Qt::BackgroundRole);
        const QColor colour = bg.canConvert<QColor>() ? bg.value<QColor>() : GuiUtil::GetBaseColor();
        // A light background gets the dark arrow and a dark one the white arrow; lightness runs
        // from 0 to 255.
        return GuiUtil::GetIcon(colour.lightness() > 100 ? QStringLiteral("menu-indicator-small.png")
                                                         : QStringLiteral("menu-indicator-small-white.png"));
    }
    case Qt::EditRole:
    case ROLE_KEY_TEXT:
        // Falls back on the shown text for both roles. A model whose shown text changes while the
        // item stays the same can answer ROLE_KEY_TEXT itself to keep its top-level ids stable.
        return data(index, Qt::DisplayRole).toString();
    case Qt::ToolTipRole:
        // The shared tool tip shows GetToolTipData; the view's own tool tip stays empty.
        return QString();
    case Qt::FontRole:
        return GetItemFont(index.column());
    case Qt::TextAlignmentRole:
        return headerData(index.column(), Qt::Horizontal, Qt::TextAlignmentRole);
    case Qt::BackgroundRole:
        return GetBackgroundColor(index);
    case Qt::ForegroundRole:
        if (!treeView_) return QVariant();
        // The tree view works with its own indexes, hence the conversion.
        return treeView_->GetCellTextColor(ToViewIndex(index));
    case Qt::SizeHintRole:
        // Where a width hint is set, cells ask for just 1 pixel, so the hint reported by
        // headerData decides the column's width.
        return QSize(widthHints_.contains(index.column()) ? 1 : kDefaultColumnWidth, rowHeight_);
    case ROLE_ITEM_ID:
        return QVariant::fromValue<quint64>(GetItemId(index));
    case ROLE_HAS_MENU:
        return data(index, ROLE_MENU_INDICATOR).isValid() ? QVariant(1) : QVariant();
    case ROLE_FILTER_DESCEND:
        return (headerData(index.column(), Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt() & COL_NUMERIC) ? 0 : 1;
    case ROLE_INACTIVE:
        // Tells the two answers of flags apart: 0x428 has bits in common with 0x408, while the
        // enabled and editable flags have none.
        return (int(flags(index)) & 0x408) ? 1 : 0;
    // An invalid answer means there is no CSortFilter to ask; false means there is one without
    // filters.
    case ROLE_VIEW_FILTERED: {
        if (!view_ || view_->model() == this) return QVariant();
        const auto* proxy = qobject_cast<const CSortFilter*>(view_->model());
        if (!proxy) return QVariant();
        return !proxy->Filters().isEmpty();
    }
    default:
        if (IsStoreRole(role)) return StoredValue(index, role);
        return QVariant();
    }
}

// Writes to the store without a change notice and answers false even after storing, so the result
// does not tell whether a value was kept. SetItemRoleValue adds the notice.
bool CTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    if (!IsStoreRole(role)) return QAbstractTableModel::setData(index, value, role);
    const quint64 id = GetItemId(index);
    // These stores hold one byte per item: 300 would be kept as 44.
    const auto low8 = static_cast<quint8>(value.toULongLong());
    switch (role) {
    case ROLE_PREV_VALUE: prevValues_.insert(id, value.toULongLong()); break;
    case ROLE_CHANGE_AGE: changeAges_.insert(id, low8); break;
    case ROLE_DISPLAY_FORMAT: displayFormats_.insert(id, low8); break;
    case ROLE_READ_STATE: readStates_.insert(id, low8); break;
    case ROLE_EXPANDED: expanded_.insert(id, low8); break;
    case ROLE_ITEM_NUMBER: itemNumbers_.insert(id, value.toInt()); break;
    case ROLE_ITEM_TEXT: itemTexts_.insert(id, value.toString()); break;
    default: break;
    }
    return false;
}

QVariant CTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    switch (role) {
    case Qt::FontRole:
        return TableFonts::GetFont(FONT_TABLE_HEADER);
    case Qt::TextAlignmentRole:
        // The column flags are asked for through headerData itself, so a derived model that
        // answers ROLE_COLUMN_FLAGS steers alignment, number format and font together.
        if (headerData(section, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt() & (COL_HEX | COL_DEC))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QAbstractTableModel::headerData(section, orientation, role);
    case Qt::SizeHintRole: {
        if (orientation != Qt::Horizontal) return QAbstractTableModel::headerData(section, orientation, role);
        const int hint = widthHints_.value(section, 0);
        QHeaderView* header = treeView_ ? treeView_->header() : nullptr;
        const int height = header ? header->sizeHint().height() : TableFonts::GetLineHeight(FONT_TABLE_HEADER);
        return QSize(hint != 0 ? hint : kDefaultColumnWidth, height);
    }
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    case ROLE_DISPLAY_FORMAT: {
        const int f = headerData(section, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt();
        // The first matching flag wins, in the order hexadecimal, decimal, binary. A column with
        // none of them takes the low byte of the model-wide format.
        if (f & COL_HEX) return 16;
        if (f & COL_DEC) return 10;
        if (f & COL_BIN) return 2;
        return displayFormat_ & 0xFF;
    }
    case ROLE_VALUE_FONT_COLUMN:
        return IsValueFontColumn(section);
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}

// Two roles are kept per column: EditRole marks it editable for flags, SizeHintRole sets its width
// hint. Both answer false after storing, and no header change is signalled.
bool CTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation == Qt::Vertical) return false;
    if (role == Qt::EditRole) {
        editableColumns_[section] = value.toInt() != 0;
        return false;
    }
    if (role == Qt::SizeHintRole) {
        widthHints_[section] = value.toInt();
        return false;
    }
    return QAbstractTableModel::setHeaderData(section, orientation, value, role);
}

Qt::ItemFlags CTableModel::flags(const QModelIndex& index) const {
    // The root is no item: Qt's models answer no flags (or drop-enabled) for it.
    if (!index.isValid()) return Qt::NoItemFlags;
    CWindow* window = nullptr;
    // Begins at the view itself and stops at the first CWindow on the way up.
    for (QWidget* w = view_; w && !window; w = w->parentWidget()) window = qobject_cast<CWindow*>(w);
    bool live = false;
    bool editable = editableColumns_.value(index.column(), false);
    if (window) {
        live = window->IsActive() || window->TestFlag(WF_ALWAYS_LIVE);
        // In a window with an input row, the last top-level row can be edited even in columns not
        // marked editable.
        if (window->TestFlag(WF_INPUT_ROW) && index.row() == rowCount(index.parent()) - 1 && !index.parent().isValid())
            editable = true;
    }
    // A view outside any CWindow ends up here too, since `live` was never set.
    if (!live) return Qt::ItemFlags(0x428);
    return editable ? (Qt::ItemIsEnabled | Qt::ItemIsEditable) : Qt::ItemIsEnabled;
}

// ---- fonts and colours -------------------------------------------------------

bool CTableModel::IsValueFontColumn(int column) const {
    const int f = headerData(column, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt();
    // COL_VALUE outranks COL_NAME, and a column with neither flag gets the value font.
    return (f & COL_VALUE) || !(f & COL_NAME);
}

QFont CTableModel::GetItemFont(int column) const {
    return TableFonts::GetFont(IsValueFontColumn(column) ? FONT_ITEM_VALUE : FONT_ITEM_NAME);
}

// The tests go from strongest to weakest: the current row's highlight, then the plain base for an
// unconnected or inactive state, then the change colour. The highlight therefore shows without a
// target as well.
QVariant CTableModel::GetBackgroundColor(const QModelIndex& index) const {
    if (!treeView_) return QVariant();
    const QModelIndex viewIndex = ToViewIndex(index);
    const QColor base = GuiUtil::GetBaseColor();
    // The proxy has filtered the row out, so there is no view index to ask about.
    if (!viewIndex.isValid()) return base;
    if (treeView_->IsInCurrentRow(viewIndex)) {
        return treeView_->hasFocus() ? GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT)
                                     : QApplication::palette().color(QPalette::Inactive, QPalette::Highlight);
    }
    const bool connected = g_IsTargetConnected && g_IsTargetConnected();
    if (!connected || viewIndex.data(ROLE_INACTIVE).toInt() != 0) return base;
    if (viewIndex.data(ROLE_CHANGE_HIGHLIGHT).toInt() != 0) return CTreeView::GetChangeLevelColor(viewIndex, base, false);
    return base;
}

// Collects the row's non-empty cells as pairs of header and text. A name and a value are added
// together, so entry i of one list belongs to entry i of the other. The title column, if any, is
// left out of the pairs.
TableToolTipData CTableModel::GetToolTipData(const QModelIndex& index) const {
    TableToolTipData tip;
    if (!index.isValid()) return tip;
    const QVariant titleColumn = data(index, ROLE_TOOLTIP_TITLE_COLUMN);
    const int t = titleColumn.isValid() ? titleColumn.toInt() : -1;
    if (t >= 0) tip.title = index.siblingAtColumn(t).data(Qt::DisplayRole).toString();
    for (int c = 0; c < columnCount(index.parent()); ++c) {
        if (c == t) continue;
        const QString text = index.siblingAtColumn(c).data(Qt::DisplayRole).toString().trimmed();
        if (text.isEmpty()) continue;
        tip.names << headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().trimmed();
        tip.values << text;
    }
    return tip;
}

// ---- change notification -----------------------------------------------------

QModelIndex CTableModel::ToSourceIndex(const QModelIndex& viewIndex) const {
    // Without a proxy the view uses this model's own indexes, which are returned as they are.
    if (view_ && view_->model() && view_->model() != this) {
        if (auto* proxy = qobject_cast<QAbstractProxyModel*>(view_->model())) return proxy->mapToSource(viewIndex);
    }
    return viewIndex;
}

// The result is invalid for a row the proxy filters out, so callers test it before use.
QModelIndex CTableModel::ToViewIndex(const QModelIndex& modelIndex) const {
    if (view_ && view_->model() && view_->model() != this) {
        if (auto* proxy = qobject_cast<QAbstractProxyModel*>(view_->model())) return proxy->mapFromSource(modelIndex);
    }
    return modelIndex;
}

void CTableModel::EmitDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    // Two invalid indexes stand for "everything changed".
    if (!topLeft.isValid() && !bottomRight.isValid()) {
        // Every row shown: a notice covers the rows of one parent, so each open
        // branch is told too (a closed one reads its rows anew when opened).
        const auto tell = [this](const auto& self, const QModelIndex& parent) -> void {
            const int rows = rowCount(parent);
            const int cols = columnCount(parent);
            if (rows <= 0 || cols <= 0) return;
            emit dataChanged(index(0, 0, parent), index(rows - 1, cols - 1, parent));
            // With no expansion recorded there is no open branch to descend into.
            if (expanded_.empty()) return;
            // The open branches are among the rows the view shows: of a structure of a
            // million members it shows a few hundred, and the others are not made for this.
            const QAbstractItemModel* shown = view_ ? view_->model() : nullptr;
            if (shown && shown != this) {
                const QModelIndex shownParent = ToViewIndex(parent);
                if (parent.isValid() && !shownParent.isValid()) return;  // filtered out
                for (int r = 0; r < shown->rowCount(shownParent); ++r) {
                    // The rows are counted in the proxy's order, but expansion and the notice need
                    // this model's own index.
                    const QModelIndex child = ToSourceIndex(shown->index(r, 0, shownParent));
                    if (data(child, ROLE_EXPANDED).toBool() && hasChildren(child)) self(self, child);
                }
                return;
            }
            for (int r = 0; r < rows; ++r) {
                const QModelIndex child = index(r, 0, parent);
                if (data(child, ROLE_EXPANDED).toBool() && hasChildren(child)) self(self, child);
            }
        };
        // A lambda has no name for itself inside its body, so it is handed in as its own argument.
        tell(tell, QModelIndex());
        return;
    }
    // A single cell is widened to its whole row, because stored values belong to the row and may
    // alter its other cells. The ends are found among the view's columns and mapped back, as the
    // signal must carry this model's indexes.
    if (view_ && topLeft == bottomRight) {
        const QModelIndex viewIndex = ToViewIndex(topLeft);
        if (!viewIndex.isValid()) return;  // filtered out: nothing to repaint
        QModelIndex first = viewIndex.siblingAtColumn(0);
        QModelIndex last;
        for (int c = 0;; ++c) {
            const QModelIndex cell = viewIndex.siblingAtColumn(c);
            if (!cell.isValid()) break;
            last = cell;
        }
        if (first.isValid() && last.isValid()) emit dataChanged(ToSourceIndex(first), ToSourceIndex(last));
        return;
    }
    emit dataChanged(topLeft, bottomRight);
}

// Stores a value and sends a notice only if it differs, compared as an unsigned number. With
// `setThis` false the item itself is left alone and just the rows beneath it are set.
void CTableModel::SetItemRoleValue(const QModelIndex& index, int role, const QVariant& value, bool recursive,
                                   bool setThis) {
    if (!index.isValid()) return;
    if (setThis) {
        if (role == ROLE_EXPANDED) {
            // Expansion is recorded without a notice.
            setData(index, value, role);
        } else if (data(index, role).toULongLong() != value.toULongLong()) {
            setData(index, value, role);
            EmitDataChanged(index, index);
        } else if (role == ROLE_READ_STATE && value.toInt() == READ_STATE_VALID) {
            EmitDataChanged(index, index);  // a completed read always repaints
        }
    }
    // Descends only through items recorded as expanded; rows in a closed branch keep their old
    // value.
    if (recursive && data(index, ROLE_EXPANDED).toBool()) {
        const QModelIndex first = index.siblingAtColumn(0);
        for (int r = 0; r < rowCount(first); ++r)
            SetItemRoleValue(this->index(r, index.column(), first), role, value, recursive, true);
    }
}

// Drops the value from whichever items hold it, so they fall back as in StoredValue: to the
// model-wide format, the parent's number or nothing. No notice is sent, and item texts are not
// handled.
void CTableModel::RemoveRoleValue(int role, quint32 value) {
    switch (role) {
    case ROLE_PREV_VALUE: RemoveMatching(prevValues_, value, ~0ull); break;
    case ROLE_CHANGE_AGE: RemoveMatching(changeAges_, value, 0xFF); break;
    case ROLE_DISPLAY_FORMAT: RemoveMatching(displayFormats_, value, 0xFF); break;
    case ROLE_READ_STATE: RemoveMatching(readStates_, value, 0xFF); break;
    case ROLE_EXPANDED: RemoveMatching(expanded_, value, 0xFF); break;
    case ROLE_ITEM_NUMBER:
        // Both sides are compared as 32 bits, so 0xFFFFFFFF finds a stored -1.
        for (auto it = itemNumbers_.begin(); it != itemNumbers_.end();)
            it = static_cast<quint32>(it.value()) == value ? itemNumbers_.erase(it) : std::next(it);
        break;
    default: break;
    }
}

// Stops at kChangeAgeMax, so a mark stays at the oldest age instead of wrapping round to a fresh
// one.
void CTableModel::AgeChangeMarks() {
    for (auto it = changeAges_.begin(); it != changeAges_.end(); ++it)
        if (it.value() < kChangeAgeMax) ++it.value();
}

// Previous values go together with the ages; neither store is left describing a change the other
// has forgotten.
void CTableModel::ClearChangeMarks() {
    prevValues_.clear();
    changeAges_.clear();
}

bool CTableModel::IsLastTopLevelRow(const QModelIndex& index) const {
    return index.isValid() && !index.parent().isValid() && index.row() == rowCount() - 1;
}

// ---- target data -------------------------------------------------------------

void CTableModel::ClearReadStates() { readStates_.clear(); }

// A missing entry reads as 0, so IsItemDataRequired can ask for the item's data again.
void CTableModel::ClearReadState(const QModelIndex& index) {
    if (index.isValid()) readStates_.remove(GetItemId(index));
}

// True for an item with no read state whose rectangle lies at least partly in the viewport. Rows
// scrolled or filtered out cause no reads, and neither does an item whose read is already
// requested, as long as that state is nonzero.
bool CTableModel::IsItemDataRequired(const QModelIndex& index) const {
    if (!index.isValid() || data(index, ROLE_READ_STATE).toInt() != 0 || !view_) return false;
    const QModelIndex viewIndex = ToViewIndex(index);
    if (!viewIndex.isValid()) return false;
    // visualRect understands only indexes of the model the view shows, hence viewIndex.
    return view_->visualRect(viewIndex).intersects(view_->viewport()->rect());
}

void CTableModel::OnItemDataRead(QObject*, const QModelIndex&, const QByteArray&) {}
void CTableModel::OnItemDataRead(QObject*, const QModelIndex&, const QByteArray&, const QByteArray&) {}

// ---- backups -----------------------------------------------------------------

void CTableModel::BackupItemStores() {
    // Covers numbers, formats and texts; ages, previous values, read states and expansion are not
    // saved. The copies are keyed by item id, so they still fit after rows have moved.
    itemNumbersBackup_ = itemNumbers_;
    displayFormatsBackup_ = displayFormats_;
    itemTextsBackup_ = itemTexts_;
}

// Replaces the stores outright: entries made since the backup are lost, and without an earlier
// backup the three end up empty. The backup is kept, so it can be restored again. No notice is
// sent.
void CTableModel::RestoreItemStores() {
    itemNumbers_ = itemNumbersBackup_;
    displayFormats_ = displayFormatsBackup_;
    itemTexts_ = itemTextsBackup_;
}

// An item counts from the moment its state is set to READ_STATE_REQUESTED until that state is
// replaced or cleared.
int CTableModel::CountPendingReads() const {
    int n = 0;
    for (auto it = readStates_.cbegin(); it != readStates_.cend(); ++it)
        if (it.value() == READ_STATE_REQUESTED) ++n;
    return n;
}

// Counts the entries actually stored; items that merely inherit a number or text, or use the
// model-wide format, are not included.
int CTableModel::CountStoredValues(int role) const {
    switch (role) {
    case ROLE_PREV_VALUE: return int(prevValues_.size());
    case ROLE_CHANGE_AGE: return int(changeAges_.size());
    case ROLE_DISPLAY_FORMAT: return int(displayFormats_.size());
    case ROLE_READ_STATE: return int(readStates_.size());
    case ROLE_EXPANDED: return int(expanded_.size());
    case ROLE_ITEM_NUMBER: return int(itemNumbers_.size());
    case ROLE_ITEM_TEXT: return int(itemTexts_.size());
    default: return 0;
    }
}
