#pragma once
/// Base of every data model of the table and tree windows. Derived models give
/// rows, columns, structure and texts; the base gives what all of them share:
/// the custom roles (table_roles.h) with per-item stores keyed by a stable item
/// id that survives model resets, fonts, colours, alignment and flags of every
/// cell, change notification widened to whole view rows, and the hooks through
/// which only visible items read their target data.

#include "table_roles.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QHash>
#include <QMap>
#include <QMultiHash>
#include <QStringList>

class CTreeView;

/// Item ids are 64-bit: the key texts of an item and its ancestors are hashed
/// and mixed so that related names ("s12"/"ch1" against "s20"/"ch0") do not meet,
/// as they would under a 32-bit multiply-and-add of short string hashes.

/// What the shared tool tip shows for a cell: a title and named lines.
struct TableToolTipData {
    QString title;
    QStringList names;
    QStringList values;
};

class CTableModel : public QAbstractTableModel {
public:
    explicit CTableModel(QAbstractItemView* view);
    ~CTableModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex&) const override { return true; }
    /// Tree models derive from this table model: a sibling lies under the same parent
    /// (the table model's own sibling would take it from the top level).
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override {
        return row == index.row() && column == index.column() ? index : this->index(row, column, index.parent());
    }
    /// Flat by default; tree models answer their parents.
    QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override { return rowCount(parent) > 0; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    virtual void BeginInsertRows(const QModelIndex& parent, int first, int last);
    virtual void EndInsertRows();
    virtual void BeginResetModel();
    virtual void EndResetModel();
    virtual bool SupportsMemberLimit() const { return false; }
    /// Gives back the rows made under an item the view collapsed (sourceParent: the
    /// model's index of column 0). A model that makes its child rows when asked has
    /// none until the view fetches them again (canFetchMore/fetchMore on the expand).
    virtual void ReleaseChildRows(const QModelIndex&) {}
    virtual void Clear();
    virtual void ClearReadStates();
    virtual void ClearReadState(const QModelIndex& index);
    virtual void RequestItemData(const QModelIndex&) {}
    virtual bool IsItemDataRequired(const QModelIndex& index) const;
    virtual void OnItemDataRead(QObject* source, const QModelIndex& index, const QByteArray& data);
    virtual void OnItemDataRead(QObject* source, const QModelIndex& index, const QByteArray& data,
                                const QByteArray& status);
    virtual quint64 CalcItemId(const QModelIndex& index) const;
    virtual QString GetDisplayText(const QModelIndex&) const { return QString(); }
    virtual QVariant GetDecoration(const QModelIndex&) const { return QVariant(); }

    quint64 GetItemId(const QModelIndex& index) const;
    /// 64-bit hash of a key text; the building block of item ids.
    static quint64 HashKeyText(const QString& text);
    /// One step of an id chain: the id so far combined with the next part.
    static quint64 CombineId(quint64 id, quint64 part);
    int GetOccurrenceIndex(const QModelIndex& index) const;
    void EmitDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void SetItemRoleValue(const QModelIndex& index, int role, const QVariant& value, bool recursive, bool setThis);
    void RemoveRoleValue(int role, quint32 value);
    /// Every change age grows by one; ages saturate at kChangeAgeMax.
    void AgeChangeMarks();
    /// Forgets every previous value and change age (all change marks).
    void ClearChangeMarks();
    /// Forgets every change age but keeps the previous values.
    void RemoveChangeAges() { changeAges_.clear(); }
    /// Forgets every per-item display format.
    void ClearDisplayFormats() { displayFormats_.clear(); }
    bool IsLastTopLevelRow(const QModelIndex& index) const;
    QModelIndex ToSourceIndex(const QModelIndex& viewIndex) const;
    QModelIndex ToViewIndex(const QModelIndex& modelIndex) const;
    TableToolTipData GetToolTipData(const QModelIndex& index) const;
    QVariant GetBackgroundColor(const QModelIndex& index) const;
    QFont GetItemFont(int column) const;
    bool IsValueFontColumn(int column) const;

    /// Copies of the item-number, display-format and item-text stores kept across a rebuild.
    void BackupItemStores();
    void RestoreItemStores();

    QAbstractItemView* GetView() const { return view_; }
    /// The view that shows the model (the owning window sets it with the model).
    void SetView(QAbstractItemView* view);
    CTreeView* GetTreeView() const { return treeView_; }
    int GetDisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(int format) { displayFormat_ = format; }
    bool GetUniqueIds() const { return uniqueIds_; }
    void SetUniqueIds(bool on) { uniqueIds_ = on; }
    int GetRowHeight() const { return rowHeight_; }
    void SetRowHeight(int height) { rowHeight_ = height; }
    int GetSynchronousData() const { return synchronousData_; }
    void SetSynchronousData(int value) { synchronousData_ = value; }
    /// Number of stored entries of a store role (for tests and diagnostics).
    int CountStoredValues(int role) const;
    /// How many items wait for the target's answer to a read (read state requested).
    int CountPendingReads() const;

    /// Whether a step job is queued; while one is, nothing asks the target for data.
    static bool (*g_StepJobsPending)();
    static bool StepJobsPending() { return g_StepJobsPending && g_StepJobsPending(); }
    /// Whether a target is connected; change highlighting and the live look need one.
    static bool (*g_IsTargetConnected)();

protected:
    /// Forgets the remembered item ids of every row (the rows' internal pointers
    /// are about to be freed: a new item at a freed address must not take the old id).
    void ForgetItemIdCache();

private:
    /// The item-id cache key: the full internal identifier and the row, so that no
    /// two rows share an entry (siblings often share the internal identifier).
    struct RowKey {
        quintptr internalId;
        int row;
        bool operator==(const RowKey& o) const { return internalId == o.internalId && row == o.row; }
    };
    friend size_t qHash(const RowKey& key, size_t seed) { return qHashMulti(seed, key.internalId, key.row); }

    QVariant StoredValue(const QModelIndex& index, int role) const;

    QAbstractItemView* view_ = nullptr;
    CTreeView* treeView_ = nullptr;
    int displayFormat_ = 0;
    bool uniqueIds_ = false;
    int rowHeight_ = 0;
    int synchronousData_ = 0;
    QMap<int, bool> editableColumns_;
    QMap<int, int> widthHints_;
    QHash<quint64, int> itemNumbers_;
    QHash<quint64, QString> itemTexts_;
    QHash<quint64, quint8> displayFormats_;
    mutable QHash<RowKey, quint64> itemIdCache_;
    mutable QMultiHash<quint64, int> occurrenceCache_;
    QHash<quint64, quint8> readStates_;
    QHash<quint64, quint64> prevValues_;
    QHash<quint64, quint8> changeAges_;
    QHash<quint64, quint8> expanded_;
    QHash<quint64, int> itemNumbersBackup_;
    QHash<quint64, quint8> displayFormatsBackup_;
    QHash<quint64, QString> itemTextsBackup_;
};
