#pragma once
/// `CRegisterProxyModel`: the sort/filter proxy between the register model and
/// a tree view. In filter mode it hides the rows whose full paths are listed
/// (the register window's "FilteredItems"); in selection mode it shows only the
/// listed rows (and every field), sorted in list order.

#include "sort_filter.h"

#include <QStringList>

class CRegistersDataModel;

class CRegisterProxyModel : public CSortFilter {
public:
    CRegisterProxyModel(QTreeView* view, CRegistersDataModel* model);

    /// The list without duplicates; in selection mode with every ancestor path of each entry.
    void SetFilterList(const QStringList& names, bool selectionMode);
    const QStringList& GetFilterList() const { return names_; }
    bool IsSelectionMode() const { return selectionMode_; }

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    CRegistersDataModel* registers_;
    QStringList names_;
    bool selectionMode_ = false;
};
