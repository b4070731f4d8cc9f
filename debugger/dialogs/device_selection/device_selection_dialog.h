#pragma once
/// "Target Device Settings": the device, byte order and core chosen from the
/// probe library's device database. The table shows one row per database
/// device with a filter field over each column; the choice can be carried in
/// and out as a small tagged settings text.

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>
#include <QMap>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "device_selection.h"

class QComboBox;
class QPushButton;
class QLabel;
class UtilFilterHeader;

/// What the dialog knows of one item.
struct DeviceSelectionRecord {
    uint32_t extra = 0;
    int manufacturerIndex = -1;
    uint32_t core = 0;
    uint32_t flashTotal = 0;
    QString flashSizeText;
};

/// The items the table shows, shared by the dialog and its model.
struct DeviceSelectionData {
    QMap<int, QString> names;
    QHash<int, DeviceSelectionRecord> records;
    QStringList manufacturers;  ///< first-seen order
    QMap<uint32_t, QString> coreNames;
    void Clear();
};

class CDeviceDataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColManufacturer, ColDevice, ColCore, ColNumCores, ColFlashSize, ColumnCount };
    CDeviceDataModel(const DeviceSelectionData* data, QObject* parent);

    /// Replaces the rows (item indices).
    void SetRows(const QList<int>& rows);
    int ItemOfRow(int row) const { return row >= 0 && row < rows_.size() ? rows_[row] : -1; }
    int RowOfItem(int item) const { return rows_.indexOf(item); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString CellText(int item, int column) const;
    const DeviceSelectionData* data_;
    QList<int> rows_;
};

class CDeviceDataProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CDeviceDataProxyModel(QObject* parent);
    void SetFilterHeader(UtilFilterHeader* header) { header_ = header; }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    /// After the filter was re-applied (the dialog scrolls to its device).
    void FilterApplied();

public slots:
    void OnColFilterChanged();

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int Compare(int column, int leftRow, int rightRow) const;
    UtilFilterHeader* header_ = nullptr;
    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int prevSortColumn_ = 0;
    Qt::SortOrder prevSortOrder_ = Qt::AscendingOrder;
};

/// Passes a cell text through one filter field's value ("*suffix", "prefix*",
/// equal for combo-box fields, contained for text fields; any case).
bool DeviceFilterAccepts(const QString& value, const QString& cell, bool comboField);

class CTableViewDeviceSelection : public QTableView {
    Q_OBJECT
public:
    explicit CTableViewDeviceSelection(QWidget* parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
};

class CDeviceSelectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDeviceSelectionDialog(QWidget* parent = nullptr);

    /// Builds, runs modally and destroys the dialog. A non-empty settings text
    /// is applied first and replaced by the accepted choice.
    static DeviceSelectionResult Run(QWidget* parent, const DeviceSelectionItem* items, uint32_t count,
                                     QString& settingsText, bool bigEndian, const QString& preselectedName);

    void Init();
    void SetDevices(const DeviceSelectionItem* items, uint32_t count);
    QString GetSettingsText() const;
    void ApplySettingsText(const QString& text);
    void ScrollToDevice(int item);
    void SetCurrentDevice(int item);
    int GetCurrentDevice() const;
    int FindDevice(const QString& name) const;
    static QString GetTagValue(const QString& text, const QString& tag);
    /// Appends one line: "<tag>value</tag>", or the bare opening or closing tag when value is null.
    static void AppendTag(QString& text, const QString& tag, const QString& value, bool opening);

    const DeviceSelectionResult& Result() const { return result_; }
    CDeviceDataModel* Model() const { return model_; }
    CDeviceDataProxyModel* Proxy() const { return proxy_; }
    CTableViewDeviceSelection* Table() const { return table_; }
    UtilFilterHeader* FilterHeader() const { return header_; }
    QComboBox* EndianBox() const { return endianBox_; }
    QComboBox* CoreBox() const { return coreBox_; }
    QLabel* SelectedDeviceLabel() const { return selectedLabel_; }

public slots:
    void OnTableSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
    void OnTableCellActivated();
    void OnLabelSelectedDeviceClicked();
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CentreItem(int item);

    DeviceSelectionData data_;
    int itemCount_ = 0;
    CDeviceDataModel* model_ = nullptr;
    CDeviceDataProxyModel* proxy_ = nullptr;
    CTableViewDeviceSelection* table_ = nullptr;
    UtilFilterHeader* header_ = nullptr;
    QComboBox* endianBox_ = nullptr;
    QComboBox* coreBox_ = nullptr;
    QLabel* selectedLabel_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    DeviceSelectionResult result_;
};

/// Title and close button only, the application font on the dialog and every
/// child, grey grid lines.
void ApplyDialogStyle(QDialog* dialog);
