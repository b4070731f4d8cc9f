#pragma once
/// CBreakpointsDataModel: the breakpoint window's list. Code breakpoints by
/// address and by source line (a line is a parent row with one child per code
/// address), then data breakpoints, then tracepoints. The device controller's
/// lists are the truth for what is set on the target; Update rebuilds the rows
/// from copies of them and keeps the user's extras from the model's own records.
/// Ticking a row's box runs the matching Break. or Trace. command.

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

#include "breakpoint_record.h"
#include "table_model.h"

/// What a row shows.
enum BreakpointRowKind : uint32_t {
    SrcLocBreakpoint = 1,
    AddrBreakpoint = 2,
    DataBreakpoint = 3,
    TraceStart = 4,
    TraceStop = 5,
};

struct BreakpointRow {
    U64 Key = 0;          ///< item id: a hash of the row's identity
    QByteArray Identity;  ///< kind and the fields that make the point the same point
    uint32_t Kind = 0;
    uint32_t State = 0;
    QString LocationText, LocationPath, KindName, Extras;
    QList<TextColorRange> Formats;
    int Position = 0;
    std::vector<std::unique_ptr<BreakpointRow>> Children;
    BreakpointRow* Parent = nullptr;
};

class CBreakpointsDataModel : public CTableModel {
    Q_OBJECT
public:
    explicit CBreakpointsDataModel(QAbstractItemView* view);
    ~CBreakpointsDataModel() override;

    enum Columns { ColState = 0, ColType, ColLocation, ColExtras, ColumnCount };

    /// Rebuilds everything from the device controller, inside one model reset.
    void Update();
    void Clear() override;

    void SetBreakpointOnSrcLoc(const CSrcLoc& loc, BP_STATES state, BP_TYPES type);
    void RemoveSrcLocBreakpoint(const CSrcLoc& loc);
    void RemoveAllSrcLocBreakpoints();
    /// Replace a held record's extras (and its addresses'); warn for one not held.
    void UpdateSrcLocBreakpoint(const CBreakpoint& bp);
    void UpdateAddrBreakpoint(const CBreakpoint& bp);
    /// Extras of an address breakpoint whose set job has not come back yet: they
    /// join its record when the device lists the address.
    void RememberAddrExtras(const CBreakpoint& bp);
    /// The record the model holds for the address, or the extras waiting for it
    /// (a default record when there are neither).
    CBreakpoint GetAddrBreakpointOrExtras(U64 addr) const;
    /// The simplified text of the instruction at the address, decoded from the
    /// program when the instruction cache does not hold it yet.
    static QString InstructionTextAt(U64 addr);
    /// Why the target refused an address (empty: it did not).
    void SetRefusal(U64 addr, const QString& text);
    /// Keeps the condition's last value between hits (trigger on change).
    void StoreLastValue(U64 addr, std::optional<U64> value);

    /// Source-line records in key order, then address records in address order.
    QList<CBreakpoint> GetBreakpoints() const;
    static QList<CBreakpoint> RemoveSrcLocMembers(const QList<CBreakpoint>& list);
    QList<CBreakpoint> GetSrcLocAddrBreakpoints(const CBreakpoint& bp) const;
    CBreakpoint GetBreakpointAtSrcLoc(const CSrcLoc& loc) const;
    CBreakpoint GetBreakpointAtAddr(U64 addr) const;
    CBreakpoint GetBreakpointAtIndex(const QModelIndex& index) const;
    /// A "0x" or hex text is an address; any other text a location.
    CBreakpoint GetBreakpointByText(const QString& text) const;
    WP GetDataBreakpointAtIndex(const QModelIndex& index) const;
    QList<WP> GetMatchingDataBreakpoints(const QStringList& args) const;
    TP GetTracepointAtIndex(const QModelIndex& index) const;
    TP GetTracepointByText(const QString& text) const;
    const QList<WP>& DataBreakpoints() const { return dataBreakpoints_; }
    const QList<TP>& Tracepoints() const { return tracepoints_; }
    /// The top-level rows, in their order.
    const std::vector<std::unique_ptr<BreakpointRow>>& Rows() const { return rows_; }
    const BreakpointRow* RowAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return ColumnCount; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    CBreakpoint RefreshFromDevice(CBreakpoint bp, const std::vector<BP>& table) const;
    std::unique_ptr<BreakpointRow> MakeCodeRow(const CBreakpoint& bp) const;
    std::unique_ptr<BreakpointRow> MakeDataRow(const WP& wp) const;
    std::unique_ptr<BreakpointRow> MakeTraceRow(const TP& tp) const;
    void BuildRows();

    QMap<U64, CBreakpoint> addrMap_;
    QMap<U64, CBreakpoint> locMap_;  ///< by BpSrcLocKey
    QMap<U64, CBreakpoint> pendingAddrExtras_;
    QHash<U64, QString> refusals_;
    QList<WP> dataBreakpoints_;
    QList<TP> tracepoints_;
    std::vector<std::unique_ptr<BreakpointRow>> rows_;
};
