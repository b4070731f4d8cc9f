#pragma once
/// CVectorCatchDataModel: the "Vector Catches" pane, one row per exception
/// vector the core-support plug-in offers, checked when it is caught. The set
/// of caught vectors is one index mask (bit n: row n) sent as a device job.

#include "table_model.h"

struct CORE_VECTOR_CATCH_INFO;

class CVectorCatchDataModel : public CTableModel {
    Q_OBJECT
public:
    explicit CVectorCatchDataModel(QAbstractItemView* view);

    /// Schedules the mask's job, then re-reads the number of catches.
    void SetVectorCatch(uint32_t indexMask);
    /// The plug-in's number of catches (0 without the query).
    static int CatchCount();
    /// The mask in force, as the plug-in reports it for row 0 (0 without one).
    static uint32_t CurrentMask();
    void SetRowCount(int rows);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 3; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override { return !parent.isValid(); }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    int rows_ = 0;
};
