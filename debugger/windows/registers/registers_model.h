#pragma once
/// `CRegistersDataModel`: the register description tree as a five-column tree
/// table (Name, Refresh, Value, Address, Description) for the register window,
/// the register selection dialog and the target exception dialog. It owns the
/// loaded tree (or shares the tree of another model), requests the values of
/// the rows on screen when the window asks and marks them pending until the
/// device's read-finished events answer (never reading while painting:
/// painting shows what the last answer left), formats values, addresses, bit
/// ranges and tool tips, and parses, checks and writes edited values.
///
/// The tree is shared: every model that shows the same files (in the same
/// state on disk) holds one tree, read once, and never changes it; what a
/// window changes, its check boxes, is the model's own.

#include "device_events.h"
#include "table_model.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>

#include "reg_tree.h"

class CRegistersDataModel : public CTableModel, public CDeviceEventListener {
public:
    enum Columns { kColName = 0, kColRefresh = 1, kColValue = 2, kColAddress = 3, kColDescription = 4, kColumnCount = 5 };
    enum Roles { ROLE_NODE_KIND = 44, ROLE_ADDRESS = 53, ROLE_VALUE_COLUMN = 66, ROLE_GRAYED = ROLE_INACTIVE };

    explicit CRegistersDataModel(QAbstractItemView* view);
    /// A second model over the tree of `source` (selection and exception dialogs).
    CRegistersDataModel(QAbstractItemView* view, const CRegistersDataModel* source);
    ~CRegistersDataModel() override;

    /// The loaded description; a load under way beside the GUI is waited for
    /// first, so that a query sees the files as they are once read.
    CRegisterTree& Tree() const;
    /// Loads the description files (the window's Init); resets the model.
    void LoadFiles(const QStringList& files);
    /// LoadFiles on a thread of the pool while the GUI serves its events: the
    /// model shows no rows meanwhile (the tree is read into a tree of its own)
    /// and the loaded tree once it is read (or once Tree() waits for it), then
    /// loaded runs on the GUI thread; neither when the model is destroyed before.
    /// Files another model shows already, or reads now, are not read again:
    /// that model's tree is shown (at once, or once read), then loaded runs.
    /// Returns at once.
    void LoadFilesBesideGui(const QStringList& files, const std::function<void()>& loaded);
    void Clear() override;
    /// A register's check box: periodic refresh in a window, selected in
    /// selection mode (this model's own, not the tree's).
    bool IsChecked(const CRegister* reg) const { return checked_.contains(reg); }

    bool selectionMode = false;
    bool readOnly = false;
    quint8 fieldDisplayFormat = 2;

    CNode* NodeOf(const QModelIndex& index) const;
    /// The model index of a node (column `column`), invalid when the node is not in the tree.
    QModelIndex IndexOfNode(const CNode* node, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return kColumnCount; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override { return rowCount(parent) > 0; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /// Asks for the row's register (a field's register): a memory-mapped one
    /// by itself, an indexed CPU register with its whole group, a CSR by its
    /// text. The rows stay pending until the read-finished event; without a
    /// connection, or when the table model asks for immediate values, the
    /// register is read at once.
    void RequestItemData(const QModelIndex& index) override;
    /// Forgets the row's register value so that the next request reads it again.
    void InvalidateItem(const QModelIndex& index);
    /// Forgets every value and read state (after the target ran or stepped).
    void ResetValues();

    /// The value last read for a register or field (the field's bits); false when none.
    /// `high` takes bits 64 to 127 of a register wider than 64 bits.
    bool GetCachedValue(const CNode* node, uint64_t* value, uint64_t* high = nullptr) const;
    /// Column text: display form, or export form (address with "0x", no grouping).
    QString GetItemText(const QModelIndex& index, bool exportForm) const;
    /// A register's, field's or peripheral's tool tip: title, description and labelled lines
    /// (read side effect, Dec/Hex/Text, a field's value, Address). A register without a
    /// value shown is read for it.
    struct RegisterTip {
        QString title, description;
        QStringList labels, texts;
    };
    RegisterTip GetRegisterTip(const CNode* node) const;
    /// The tip as the view's plain tool-tip text ("label: text" lines).
    QString GetToolTipText(const CNode* node) const;
    /// Fills the shared rich tool tip (CToolTip) with the tip; the caller shows it.
    void GetRegisterToolTip(const CNode* node) const;
    /// Parses an edited value text in the row's display format.
    bool ParseValue(const QModelIndex& index, const QString& text, uint64_t* value) const;
    /// Writes the new value of a register or field row (constraint, composition,
    /// write); the row is read again afterwards.
    bool WriteEditedValue(const QModelIndex& index, uint64_t value);

    /// The register values of an outer call frame (by position in the core's
    /// register list, one status byte each, 0 valid): while they are set the
    /// CPU registers show them and are not read from the target.
    void SetFrameValues(quint32 count, const quint64* values, const quint8* status);
    void ClearFrameValues();
    bool HasFrameValues() const { return frameActive_; }
    /// A CPU register's position in the frame values: the core-support layer's
    /// register number, or the index itself without a plug-in.
    static int FramePosition(uint32_t cpuIndex);

    /// Whether a target is connected (tests replace it; the application asks the device).
    static bool (*s_connected)();

    /// At most this many CPU register indices are read in one group request.
    static constexpr int kMaxGroupIndices = 999;
    /// The CPU register indices of a group's registers (not below its
    /// sub-groups), in child order; false when there are more than kMaxGroupIndices.
    static bool CollectGroupIndices(const CNode* group, QList<uint32_t>* indices);
    /// Registers whose read was requested and not yet answered.
    int PendingReadCount() const { return int(pendingMem_.size() + pendingCsr_.size() + pendingGroups_.size()); }

    // The read-finished events (from the data manager's requests, or broadcast).
    void OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) override;
    void OnDeviceReadMemFailed(U64 addr, U32 n, const char* zone) override;
    void OnDeviceReadRegsDone(U32 count, U32* indices, U64* values, U8* status) override;
    void OnDeviceReadRegsFailed(U32 count, U32* indices) override;
    void OnDeviceReadSysRegDone(const char* name, U64 value) override;
    void OnDeviceReadSysRegFailed(const char* name) override;

private:
    /// Reads a register at once.
    void ReadNow(const CRegister* reg);
    /// Requests a register's value; the rows are marked done when it comes.
    void RequestRead(const CRegister* reg, const QModelIndex& row);
    /// Requests the registers of a CPU group in one read: false when the group cannot be read so.
    bool RequestGroupRead(const CNode* group);
    void FinishMem(uint64_t address, uint32_t bytes, const uint8_t* data, const uint8_t* status);
    void FinishGroups(uint32_t count, const uint32_t* indices, const uint64_t* values, const uint8_t* status);
    void FinishCsr(const QByteArray& name, const uint64_t* value);
    /// Marks a node's row (and the expanded rows below it) read.
    void MarkDone(const CNode* node);
    static bool IsReadableGroup(const CNode* group);

    /// The registers below a CPU node that the list shows (all while the target's
    /// description is unknown).
    static int ListedRegisterCount(const CNode* node);
    QString ValueText(const QModelIndex& index, const CNode* node, bool exportForm) const;
    QString FlagsText(const CRegister* reg, uint64_t value) const;
    int DisplayFormatOf(const QModelIndex& index, const CNode* node) const;
    Qt::CheckState CheckStateOf(const CNode* node) const;
    void SetCheckState(CNode* node, bool checked);
    bool HasCheckBox(const CNode* node) const;
    bool IsGrayedOffline(const CNode* node) const;
    static bool IsInMemoryMappedPart(const CNode* node);

    /// A CPU group that shows the CPU mode; the status register it is read from.
    static bool IsCpuModeItem(const CNode* node);
    const CRegister* ModeRegister() const;
    bool FrameValue(const CRegister* reg, uint64_t* value, uint64_t* high) const;
    bool TaskValue(const CRegister* reg, uint64_t* value, uint64_t* high) const;
    /// A wide register's value text, and an edited text read back (false when it is no number).
    static QString WideValueText(uint64_t low, uint64_t high, int format, int bits, bool exportForm);
    static bool ParseWideValue(QString text, int format, uint64_t* low, uint64_t* high);

    std::shared_ptr<CRegisterTree> tree_;
    /// A reading beside the GUI: the tree it fills, its end, and the models
    /// waiting for it (a second window asking for the same files meanwhile).
    struct Reading {
        QString key;  ///< the files' state (SharedTreeKey)
        std::shared_ptr<CRegisterTree> tree;
        std::shared_future<void> read;
        QList<std::function<void()>> whenRead;
    };
    /// The load under way for this model: its reading and what runs after it.
    struct PendingLoad {
        std::shared_ptr<Reading> reading;
        std::function<void()> loaded;
        bool keepChecks = false;  ///< the reading goes on from this model's tree, whose nodes stay
    };
    std::shared_ptr<PendingLoad> pending_;
    /// Shows the pending load's tree (waiting for its reading first) and runs its loaded.
    void FinishLoad();
    /// Shows another tree (shared); the check boxes go unless kept.
    void UseTree(std::shared_ptr<CRegisterTree> tree, bool keepChecks);
    /// This model's tree to load into: its own when no other model holds it
    /// (and no longer offered to others while it changes), else a new one.
    void OwnTree();
    QSet<const CRegister*> checked_;
    /// A register's value: bits 0-63, and 64-127 of a wide one.
    struct Value {
        uint64_t low = 0, high = 0;
    };
    QHash<const CRegister*, Value> values_;
    QMultiHash<uint64_t, const CRegister*> pendingMem_;    ///< by address
    QMultiHash<QByteArray, const CRegister*> pendingCsr_;  ///< by CSR text
    QHash<const CNode*, QList<uint32_t>> pendingGroups_;   ///< CPU groups and their index lists
    bool frameActive_ = false;
    QList<quint64> frameValues_;
    QList<quint8> frameStatus_;
};
