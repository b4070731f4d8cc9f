#pragma once
/// `CPowerSamplingModel`: the power samples as a table of index, time, current
/// and (while the filter is on) its moving average.
#include <QAbstractTableModel>

class CPowerSamplingModel : public QAbstractTableModel {
public:
    explicit CPowerSamplingModel(QObject* parent = nullptr);
    ~CPowerSamplingModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override { return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags; }

    uint64_t AddSamples(const uint64_t* samples, uint32_t n);
    void SetAvgFilterLen(int n);
    /// Announces a cleared or refilled store to the views.
    void Reset();
    void NotifyAppended();
};

extern CPowerSamplingModel* PowerSamplingModelInstance;
/// "Ch 0 [mA]", "Ch 0 Avg [mA]": the curve names of a channel.
QString PowerChannelName(int channel);
