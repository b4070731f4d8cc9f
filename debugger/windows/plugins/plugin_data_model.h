#pragma once
/// The table model of a plug-in window: named columns, rows of text cells with
/// an optional icon, and per-column numeric sorting (through the sort proxy).

#include <QAbstractTableModel>
#include <QMap>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QStringList>

class QAbstractItemView;

struct PluginTableCell {
    QString text;
    QPixmap icon;
};

class CPluginDataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CPluginDataModel(QAbstractItemView* view);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int GetColumnIndex(const QString& name) const;
    QString GetValue(int row, int column) const;
    virtual QPixmap GetCellIcon(int row, int column) const;
    bool IsSortByNumber(int column) const { return sortByNumber_.value(column, false); }
    const QStringList& ColumnNames() const { return columns_; }

    int AddRow();
    int AddColumn(const QString& name);
    int AddColumns(const QStringList& names);
    void Clear();
    int RemoveColumn(int position);
    int RemoveAllColumns();
    int RemoveRow(int row);
    int RemoveAllRows();
    void SetSortByNumber(int column, bool on) { sortByNumber_[column] = on; }
    int SetValue(int row, int column, const QString& text);
    int SetRowValues(int row, const QStringList& texts);
    int SetIcon(int row, int column, const QString& iconName);
    void RefreshAll();

protected:
    /// The model row of the view's current index (-1: none).
    int CurrentRow() const;
    QAbstractItemView* view_;

private:
    QStringList columns_;
    QMap<int, bool> sortByNumber_;
    QList<QList<PluginTableCell>> rows_;
};

/// Sorts a plug-in table; numeric columns compare the text before the first blank as numbers.
class CPluginProxyDataModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    CPluginProxyDataModel(QObject* parent, CPluginDataModel* source);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
