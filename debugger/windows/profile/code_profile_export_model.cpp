/*
 * Narrows the profile model to a two-level tree with check boxes for picking what to export. Ticks
 * are kept in selection_, which uses this model as its tree; edits from the view and bulk changes
 * both go through SetCheckState.
 */
#include "code_profile_export_model.h"

CCodeProfileExportDataModel::CCodeProfileExportDataModel(QAbstractItemView* view)
    : CCodeProfileDataModel(view), selection_(*this) {
    SetFlag(CP_GROUP_BY_FILES, true);
}

CCodeProfileExportDataModel::~CCodeProfileExportDataModel() = default;

int CCodeProfileExportDataModel::rowCount(const QModelIndex& parent) const {
    // Files and buckets, then their functions: nothing deeper is ticked here.
    if (parent.isValid() && parent.parent().isValid()) return 0;
    return CCodeProfileDataModel::rowCount(parent);
}

Qt::ItemFlags CCodeProfileExportDataModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = CCodeProfileDataModel::flags(index);
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CCodeProfileExportDataModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::CheckStateRole) {
        // An invalid index passes this test and yields the root's state.
        if (index.isValid() && index.column() != 0) return {};
        return uint(GetCheckState(Node(index)));
    }
    return CCodeProfileDataModel::data(index, role);
}

bool CCodeProfileExportDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole) return CCodeProfileDataModel::setData(index, value, role);
    if (!(flags(index) & Qt::ItemIsUserCheckable)) return true;
    // A click toggles between checked and unchecked, whatever state is asked for.
    SetCheckState(index, GetCheckState(Node(index)) == 2 ? 0 : 2);
    EmitDataChanged(QModelIndex(), QModelIndex());
    return true;
}

// The recursion uses the rowCount override, so it ends at functions: ticking a file with 3
// functions stores 4 states. An invalid index stores nothing for itself but covers every row.
// Parents are not touched.
void CCodeProfileExportDataModel::SetCheckState(const QModelIndex& index, int state) {
    if (index.isValid()) selection_.SetState(Node(index), state);
    for (int r = 0; r < rowCount(index); ++r) SetCheckState(this->index(r, 0, index), state);
}
