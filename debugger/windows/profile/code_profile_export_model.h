#pragma once
/// `CCodeProfileExportDataModel`: the export dialog's tree — the code profile
/// grouped by files, two levels shown (files and buckets, then functions),
/// with a tri-state check box in the first column. The check marks live in a
/// `CCodeProfileSelection` (widget-free), which also turns them into names.

#include "code_profile_export.h"
#include "code_profile_model.h"

class CCodeProfileExportDataModel : public CCodeProfileDataModel {
    Q_OBJECT
public:
    explicit CCodeProfileExportDataModel(QAbstractItemView* view);
    ~CCodeProfileExportDataModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int GetCheckState(const CP_NODE& node) const { return selection_.GetCheckState(node); }
    /// Stores the state for the index's item and every row shown below it; an
    /// invalid index stands for the root (every row).
    void SetCheckState(const QModelIndex& index, int state);
    CCodeProfileSelection& Selection() { return selection_; }
    const CCodeProfileSelection& Selection() const { return selection_; }

private:
    CCodeProfileSelection selection_;
};
