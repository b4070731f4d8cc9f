#include "register_proxy.h"

#include "reg_access.h"

#include "registers_model.h"

CRegisterProxyModel::CRegisterProxyModel(QTreeView* view, CRegistersDataModel* model)
    : CSortFilter(view, model), registers_(model) {}

void CRegisterProxyModel::SetFilterList(const QStringList& names, bool selectionMode) {
    QStringList list = names;
    list.removeDuplicates();
    selectionMode_ = selectionMode;
    if (selectionMode) {
        const QStringList entries = list;
        for (const QString& entry : entries) {
            const QStringList parts = entry.split(QLatin1Char('.'));
            for (qsizetype n = 1; n < parts.size(); ++n) {
                const QString path = parts.mid(0, n).join(QLatin1Char('.'));
                if (!list.contains(path)) list.append(path);
            }
        }
    }
    names_ = list;
    invalidate();
}

bool CRegisterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex row = registers_->index(sourceRow, 0, sourceParent);
    const CNode* node = registers_->NodeOf(row);
    if (!node) return false;
    const QString path = node->GetFullPath();
    if (selectionMode_) return node->kind == RK_FIELD || names_.contains(path);
    if (names_.contains(path)) return false;
    if (RegAccess_TargetLacks(node)) return false;  // what the core does not have is not listed
    return CSortFilter::filterAcceptsRow(sourceRow, sourceParent);
}

bool CRegisterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const CNode* l = registers_->NodeOf(left);
    const CNode* r = registers_->NodeOf(right);
    if (selectionMode_ && l && r && l->kind == RK_REGISTER) {
        qsizetype a = -1, b = -1;
        for (qsizetype i = 0; i < names_.size(); ++i) {
            if (names_[i].endsWith(l->GetDisplayName()))
                a = i;
            else if (names_[i].endsWith(r->GetDisplayName()))
                b = i;
        }
        return b >= a;
    }
    return CSortFilter::lessThan(left, right);
}

QVariant CRegisterProxyModel::data(const QModelIndex& index, int role) const {
    if (selectionMode_) {
        const QModelIndex source = mapToSource(index);
        const CNode* node = registers_->NodeOf(source);
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && index.column() == CRegistersDataModel::kColValue &&
            (!node || (node->kind != RK_REGISTER && node->kind != RK_FIELD)))
            return QVariant();
        if (role == ROLE_INACTIVE) return false;
    }
    return CSortFilter::data(index, role);
}

bool CRegisterProxyModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role == Qt::EditRole && selectionMode_) return false;
    return CSortFilter::setData(index, value, role);
}
