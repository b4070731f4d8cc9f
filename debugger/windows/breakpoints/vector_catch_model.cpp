/*
 * Shows the core plug-in's vector catches as a checkable table and turns a click on a check box
 * into a new catch mask. The model keeps only the row count; names, descriptions and check states
 * are queried from the plug-in through RowInfo whenever a view asks for them. A click goes from
 * setData to an action carrying the whole new mask, while SetVectorCatch sends a mask to the
 * device as a job and refreshes the rows.
 */
#include "vector_catch_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPalette>
#include <QSize>

#include "action_invocation.h"
#include "action_ids.h"
#include "core_plugin.h"
#include "device.h"
#include "gui_widgets.h"
#include "table_roles.h"

namespace {



// False without the plug-in's query, for a negative row or when the query returns a negative
// value. The structure is cleared and its size filled in before the call, so fields the plug-in
// leaves alone read as zero or null.
bool RowInfo(int row, CORE_VECTOR_CATCH_INFO* info) {
    const auto query = CORE_PluginApi().GetVectorCatchInfo;
    if (!query || row < 0) return false;
    *info = CORE_VECTOR_CATCH_INFO{};
    info->size = sizeof *info;
    return query(uint32_t(row), info) >= 0;
}

QSize ColumnSize(int column) {
    static const int widths[] = {50, 500, 1000};
    return QSize(column >= 0 && column < 3 ? widths[column] : 27, 0);
}

}  // namespace

CVectorCatchDataModel::CVectorCatchDataModel(QAbstractItemView* view) : CTableModel(view) {}

int CVectorCatchDataModel::CatchCount() {
    const auto query = CORE_PluginApi().GetVectorCatchInfo;
    // With a null structure the query returns the number of catches; a negative result counts as
    // none.
    const int n = query ? query(0, nullptr) : 0;
    return n < 0 ? 0 : n;
}

uint32_t CVectorCatchDataModel::CurrentMask() {
    CORE_VECTOR_CATCH_INFO info;
    return RowInfo(0, &info) ? info.IndexMask : 0;
}

void CVectorCatchDataModel::SetVectorCatch(uint32_t indexMask) {
    DEVICE_JOB job{};
    job.Type = HT_WRITE_VECTOR_CATCH;
    job.Arg0 = indexMask;
    CDevice::GetInstance()->ScheduleJob(&job, 3);
    // Also tells the views to read the check states again, even when the count is unchanged.
    SetRowCount(CatchCount());
}

void CVectorCatchDataModel::SetRowCount(int rows) {
    // A reset makes views drop their selection and indexes, so it is kept for a changed count.
    if (rows != rows_) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    EmitDataChanged(QModelIndex(), QModelIndex());
}

QModelIndex CVectorCatchDataModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rows_ || column < 0 || column >= 3) return QModelIndex();
    return createIndex(row, column, quintptr(row));
}

int CVectorCatchDataModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

Qt::ItemFlags CVectorCatchDataModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CVectorCatchDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole) {
            static const char* const titles[] = {"", "Vector Catch", "Description"};
            return section >= 0 && section < 3 ? QString::fromLatin1(titles[section]) : QString();
        }
        if (role == Qt::SizeHintRole) return ColumnSize(section);
        if (role == ROLE_COLUMN_FLAGS) return 1;
    }
    return CTableModel::headerData(section, orientation, role);
}

QVariant CVectorCatchDataModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    CORE_VECTOR_CATCH_INFO info;
    // A failed query gives an empty string for whatever role was asked.
    if (!RowInfo(index.row(), &info)) return QString();
    // The remainder keeps the shift within the mask's 32 bits; row 3 tests bit value 8.
    const bool caught = info.IndexMask & (1u << (index.row() % 32));
    const int col = index.column();
    // No size hint for the cells: the column widths are the header's, and a
    // cell's hint of height 0 would draw every row 0 pixels high.
    switch (role) {
    case Qt::DisplayRole:
        if (col == 1) return QString::fromUtf8(info.Name ? info.Name : "");
        if (col == 2) return QString::fromUtf8(info.Description ? info.Description : "");
        return QString();
    case Qt::DecorationRole:
        if (col != 1) return QVariant();
        return GuiUtil::GetIcon(caught ? QStringLiteral("breakpoint-small.png") : QStringLiteral("breakpoint-small-clear.png"));
    case Qt::CheckStateRole:
        if (col != 0) return QVariant();
        return caught ? Qt::Checked : Qt::Unchecked;
    case ROLE_RAW_VALUE:
    case ROLE_ITEM_ID: return index.row();
    default: return CTableModel::data(index, role);
    }
}

bool CVectorCatchDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return CTableModel::setData(index, value, role);
    // Always a toggle of the row's bit, whatever the value asks.
    const uint32_t bit = 1u << (index.row() % 32);
    uint32_t mask = CurrentMask();
    // With mask 5 (rows 0 and 2 caught), a click on row 2 gives 1 and a click on row 1 gives 7.
    mask = data(index, Qt::CheckStateRole).toInt() == Qt::Checked ? mask & ~bit : mask | bit;
    // The mask travels as decimal text, and the model itself stores nothing of the change.
    RunAction(ID_BREAK_SET_VECTOR_CATCH, QString::number(mask));
    return true;
}
