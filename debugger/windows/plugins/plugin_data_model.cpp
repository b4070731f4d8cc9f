/*
 * Holds a plugin's table in memory as column names plus rows of text and icon cells, and offers it
 * to a Qt view, optionally through a sorting proxy. Changes go through the methods here, which
 * wrap them in Qt's begin/end calls or emit dataChanged so that view and proxy stay in step. Rows
 * and columns are counted in this model's order, not in the sorted order on screen. The editing
 * methods return 0 when done and -1 for a bad position or count.
 */
#include "plugin_data_model.h"

#include "gui_widgets.h"
#include "preference_colors.h"

#include <QAbstractItemView>

// The view is also the QObject parent, so it deletes the model along with itself.
CPluginDataModel::CPluginDataModel(QAbstractItemView* view) : QAbstractTableModel(view), view_(view) {
    setObjectName(QStringLiteral("PLUGIN_DATA_MODEL"));
}

// A valid parent is a cell, and cells of a flat table have no children.
int CPluginDataModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int CPluginDataModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

int CPluginDataModel::CurrentRow() const {
    if (!view_) return -1;
    QModelIndex current = view_->currentIndex();
    // Behind a proxy the view's index counts sorted rows: the top row on screen may be row 7 here.
    // Without mapping it back, data() would highlight the wrong row.
    if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(view_->model())) current = proxy->mapToSource(current);
    return current.isValid() ? current.row() : -1;
}

QVariant CPluginDataModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const QString text = GetValue(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return text;
    case Qt::ToolTipRole: return text.isEmpty() ? QVariant() : QVariant(text);
    case Qt::DecorationRole: {
        const QPixmap icon = GetCellIcon(index.row(), index.column());
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::BackgroundRole:
        // Tests the row only, so the highlight covers all columns of the current row, and it shows
        // only while the view has focus.
        if (index.row() == CurrentRow() && view_ && view_->hasFocus())
            return GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT);
        return {};
    case Qt::ForegroundRole:
        if (index.row() == CurrentRow() && view_ && view_->hasFocus())
            return GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT);
        return {};
    default: return {};
    }
}

bool CPluginDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Refuses edits made in the view; cell texts change through SetValue and SetRowValues.
    if (role == Qt::EditRole) return false;
    return QAbstractTableModel::setData(index, value, role);
}

QVariant CPluginDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // value() yields an empty string for a section out of range. Vertical headers go to the base
    // class, which numbers rows from 1.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return columns_.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Ignores case; with duplicate names the first column wins.
int CPluginDataModel::GetColumnIndex(const QString& name) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString CPluginDataModel::GetValue(int row, int column) const {
    // Checks the column against the cells of this row, the list that is indexed next. A position
    // outside the table yields an empty text.
    if (row < 0 || row >= rows_.size() || column < 0 || column >= rows_[row].size()) return {};
    return rows_[row][column].text;
}

QPixmap CPluginDataModel::GetCellIcon(int row, int column) const {
    if (row < 0 || row >= rows_.size() || column < 0 || column >= rows_[row].size()) return {};
    return rows_[row][column].icon;
}

// Appends a row with one cell per column, each holding a single space rather than an empty text.
// The result is a status, not the new row's number, which is the row count less one.
int CPluginDataModel::AddRow() {
    beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size()));
    QList<PluginTableCell> row;
    for (int i = 0; i < columns_.size(); ++i) row.append(PluginTableCell{QStringLiteral(" "), {}});
    rows_.append(row);
    endInsertRows();
    return 0;
}

int CPluginDataModel::AddColumn(const QString& name) { return AddColumns({name}); }

int CPluginDataModel::AddColumns(const QStringList& names) {
    // An empty list must stop here, since the last index announced below would lie before the
    // first.
    if (names.isEmpty()) return 0;
    // Qt expects the last index inclusive: adding 2 columns to 3 announces 3 to 4.
    beginInsertColumns(QModelIndex(), int(columns_.size()), int(columns_.size() + names.size() - 1));
    columns_ += names;
    // Existing rows grow too, so every row keeps as many cells as there are columns; SetRowValues
    // indexes on that basis.
    for (auto& row : rows_)
        for (int i = 0; i < names.size(); ++i) row.append(PluginTableCell{});
    endInsertColumns();
    return 0;
}

// Drops the rows only; column names and number sorting stay.
void CPluginDataModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int CPluginDataModel::RemoveColumn(int position) {
    if (position < 0 || position >= columns_.size()) return -1;
    beginRemoveColumns(QModelIndex(), position, position);
    columns_.removeAt(position);
    sortByNumber_.remove(position);
    // Removes the cell from each row as well, so that later cells move left together with their
    // column names.
    for (auto& row : rows_)
        if (position < row.size()) row.removeAt(position);
    endRemoveColumns();
    return 0;
}

int CPluginDataModel::RemoveAllColumns() {
    if (columns_.isEmpty()) return 0;
    // The rows go with the columns: announced as a reset, so a sorting proxy
    // keeps no row of its own that the model no longer has.
    beginResetModel();
    columns_.clear();
    rows_.clear();
    sortByNumber_.clear();
    endResetModel();
    return 0;
}

int CPluginDataModel::RemoveRow(int row) {
    if (row < 0 || row >= rows_.size()) return -1;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.removeAt(row);
    endRemoveRows();
    return 0;
}

int CPluginDataModel::RemoveAllRows() {
    // Goes from the last row to the first, because each removal shifts the rows behind it down by
    // one index.
    for (int r = int(rows_.size()) - 1; r >= 0; --r) RemoveRow(r);
    return 0;
}

int CPluginDataModel::SetValue(int row, int column, const QString& text) {
    if (row < 0 || row >= rows_.size() || column < 0 || column >= rows_[row].size()) return -1;
    rows_[row][column].text = text;
    emit dataChanged(index(row, column), index(row, column));
    return 0;
}

int CPluginDataModel::SetRowValues(int row, const QStringList& texts) {
    // Needs exactly one text per column; a shorter or longer list changes nothing.
    if (row < 0 || row >= rows_.size() || texts.size() != columns_.size()) return -1;
    for (int c = 0; c < texts.size(); ++c) rows_[row][c].text = texts[c];
    // One signal spans the whole row, sent after all its cells are set.
    emit dataChanged(index(row, 0), index(row, int(columns_.size()) - 1));
    return 0;
}

int CPluginDataModel::SetIcon(int row, int column, const QString& iconName) {
    if (row < 0 || row >= rows_.size() || column < 0 || column >= rows_[row].size()) return -1;
    rows_[row][column].icon = GuiUtil::GetPixmap(iconName);
    emit dataChanged(index(row, column), index(row, column));
    return 0;
}

void CPluginDataModel::RefreshAll() {
    // An empty table has no first or last cell to build the range from.
    if (rows_.isEmpty() || columns_.isEmpty()) return;
    emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, int(columns_.size()) - 1));
}

CPluginProxyDataModel::CPluginProxyDataModel(QObject* parent, CPluginDataModel* source) : QSortFilterProxyModel(parent) {
    setSourceModel(source);
}

// In columns marked for number sorting, compares the part before the first space: "9 ms" sorts
// before "10 ms", which plain text would reverse. If either side does not parse as a number, the
// whole texts are compared.
bool CPluginProxyDataModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    auto* model = qobject_cast<CPluginDataModel*>(sourceModel());
    const QString l = left.data(Qt::DisplayRole).toString(), r = right.data(Qt::DisplayRole).toString();
    if (model && model->IsSortByNumber(left.column())) {
        bool okL = false, okR = false;
        const double a = l.split(QLatin1Char(' ')).value(0).toDouble(&okL);
        const double b = r.split(QLatin1Char(' ')).value(0).toDouble(&okR);
        if (okL && okR) return a < b;
    }
    return l < r;
}
