#pragma once
/// `CCallStackDataModel`: one row per frame of the committed call stack from
/// the current frame outwards, then one row that says why unwinding stopped.
/// Columns: Function (with an optional parameter list), Stack Frame, Source,
/// PC, Return Address, Stack Used.

#include "table_model.h"

#include <QStringList>

class CCallStackDataModel : public CTableModel {
public:
    enum Column { kColFunction, kColFrame, kColSource, kColPc, kColReturn, kColStackUsed, kColumnCount };

    explicit CCallStackDataModel(QAbstractItemView* view);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return kColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Clear() override;
    QString GetDisplayText(const QModelIndex& index) const override { return CellText(index, false); }

    /// The number of frames of the committed stack.
    int FrameCount() const;
    /// "name (params)" of a frame row.
    QString GetFunctionText(int row) const;
    /// Re-reads the parameter lists (of frame 0 only when asked).
    void UpdateParamTexts(bool currentOnly);
    /// Takes up a finished unwinding: a reset when the frame count changed.
    /// True when the top of the stack changed (function or count).
    bool SyncWithCallStack();

private:
    QString CellText(const QModelIndex& index, bool copy) const;
    QString Hex(uint64_t value, bool copy) const;

    QStringList paramTexts_;
    uint64_t topFunction_ = 0;
    int frameCount_ = 0;
};
