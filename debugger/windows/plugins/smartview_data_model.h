#pragma once
/// The table model of a SmartView window: a plug-in table whose column
/// headers size themselves to the widest of their texts.

#include "plugin_data_model.h"

class CSmartViewDataModel : public CPluginDataModel {
    Q_OBJECT
public:
    explicit CSmartViewDataModel(QAbstractItemView* view) : CPluginDataModel(view) {}
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    /// The widest of the header and the cells of a column, each with "00" added; at least 27.
    int ContentWidth(int section) const;
};
