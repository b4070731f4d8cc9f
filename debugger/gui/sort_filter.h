#pragma once
/// The sort/filter proxy between a table model and its tree view. Each column
/// can carry a filter: wildcard text for name columns, inclusive integer or
/// floating-point ranges for numeric columns. The filter is evaluated over the
/// whole tree once per change (500 ms after the last edit) so that a matching
/// item keeps its ancestors visible; sorting knows fixed rows, rows that sort
/// first, numeric columns and member order. Painting a cell asks the model to
/// read the target data behind it.

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>

#include <cstdint>
#include <vector>

class CTableModel;

/// One column's filter.
struct ColumnFilter {
    bool active = false;
    int numeric = 0;   ///< 1 when the text parsed as a range
    int format = 0;    ///< number base for integer parsing (the column's display format)
    int flags = 0;     ///< the column flags when the filter was set
    double upper = 0;
    double lower = 0;
    QString text;
};

enum FILTER_STATE : quint8 { FILTER_ACCEPTED = 1, FILTER_REJECTED = 2 };

/// The filter language, apart from any model.
namespace FilterSyntax {
struct WildcardMatch {
    bool matched = false;
    int position = 0;
    int length = 0;
};
/// Case-insensitive wildcard match: "*t*" and "t" contain, "*t" ends with, "t*" starts with.
WildcardMatch MatchWildcard(const QString& pattern, const QString& cell);
/// Parses an integer range ("n", "a-b", ">=n", "<=n", ">n", "<n"); `base` is the column format.
bool ParseIntRange(const QString& text, int base, double& lower, double& upper);
bool ParseFloatRange(const QString& text, double& lower, double& upper);
/// Why a numeric filter text is refused, empty when it parses.
QString DescribeRangeError(const QString& text, bool floating, int base);
}  // namespace FilterSyntax

/// The part of the functions model's row record (the internal pointer of its
/// indexes) that the sort reads: with a non-zero address order, the name
/// column sorts by start address.
struct FUNCTION_SORT_RECORD {
    uint64_t StartAddr = 0;
    uint32_t AddrOrder = 0;
};

class CSortFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    CSortFilter(QTreeView* view, CTableModel* tableModel);
    ~CSortFilter() override;

    QVariant data(const QModelIndex& index, int role) const override;
    /// Watches the model for changes that make the remembered sort texts stale.
    void setSourceModel(QAbstractItemModel* model) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    /// Sorts and filters again after the texts changed without a signal of the
    /// model (a name preference): the remembered sort texts are forgotten first.
    /// (QSortFilterProxyModel's is not virtual; this one hides it.)
    void invalidate();

    void SetColumnFilter(int column, const QString& text);
    ColumnFilter GetColumnFilter(int column) const;
    QString GetFilterText(int column) const;
    bool GetFilterRange(int column, double& lower, double& upper) const;
    /// A readable reason when the column's stored filter cannot filter (bad number), else empty.
    QString GetFilterError(int column) const;
    int GetColumnFlags(int column) const;
    int GetColumnFormat(int column) const;
    /// The filter map, open to the filter header (clear all, records from the dialog).
    QMap<int, ColumnFilter>& Filters() { return filters_; }
    const QMap<int, ColumnFilter>& Filters() const { return filters_; }
    /// The filter state of a source item (0 when not evaluated).
    int GetFilterState(const QModelIndex& sourceIndex) const;
    bool IsFilterPending() const { return filterTimer_.isActive(); }
    CTableModel* GetTableModel() const { return tableModel_; }

    struct RowMatch {
        bool passes = true;
        bool numericFailure = false;
    };
    RowMatch RowMatches(const QModelIndex& sourceIndex);
    bool RangeMatch(const QModelIndex& cell, const ColumnFilter& filter) const;
    bool TextMatch(const QModelIndex& cell, const ColumnFilter& filter);

    bool CompareText(const QModelIndex& left, const QModelIndex& right) const;
    bool CompareValues(const QModelIndex& left, const QModelIndex& right, bool symbolTieBreak) const;
    bool CompareSymbols(const QModelIndex& left, const QModelIndex& right) const;
    bool CompareSourceFiles(const QModelIndex& left, const QModelIndex& right) const;
    bool CompareProfileRows(const QModelIndex& left, const QModelIndex& right) const;

    /// Hash of a list of (start, size) ranges, for ids of items that stand for ranges.
    static quint32 HashRangeList(const QList<QPair<quint64, quint64>>& ranges);

public slots:
    void InvalidateFilter();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    virtual void UpdateRowFilterState(const QModelIndex& sourceIndex, int depth);

    /// Call-stack order: reversed when the call stack window's order setting is non-zero.
    static bool (*g_CallStackReversed)();

private:
    quint64 ItemId(const QModelIndex& sourceIndex) const;
    /// A cell's display text, each read once between two changes of the model:
    /// a sort compares every row with about log2(rows) others, and a model's
    /// text can cost a look-up or two in the program tables.
    QString SortText(const QModelIndex& sourceIndex) const;

    /// Forgets the sort texts and column flags the sort remembered.
    void ForgetSortState() const;
    /// The column's flags as the sort reads them: asked of the model once
    /// between two changes of it (each comparison needs them).
    int SortColumnFlags(int column) const;

    // The sort texts by column and row; a slot is the text of the item whose
    // internal id it holds (a tree's rows of one number under different parents
    // take turns in it).
    struct SortTextSlot {
        quintptr id = 0;
        bool known = false;
        bool ascii = false;  // folded holds the text in lower case: compared as it is
        uint64_t head = 0;   // ASCII: folded's first 8 characters a byte each, 0 after its end
        QString text;
        QString folded;
    };
    /// The slot of a source cell's sort text, read when needed.
    const SortTextSlot& SortTextOf(const QModelIndex& sourceIndex) const;
    /// A source cell's sort keys (its sorts-first mark and raw values), each
    /// read of a cell once between two changes of the model, when first needed:
    /// a comparison asks them of both cells, and a sort makes about log2(rows)
    /// comparisons a row. A raw value is kept as the comparisons read it (as an
    /// integer and as a number) rather than as a QVariant: a slot per row.
    struct RawKey {
        bool valid = false;
        bool floating = false;  // a double or a float: compared as numbers
        qint64 integer = 0;
        double number = 0;
    };
    struct SortKeySlot {
        quintptr id = 0;
        qint64 rawInteger = 0;
        double rawNumber = 0;
        double raw2Number = 0;
        bool known = false;
        int8_t sortFirst = -1;  // -1 not asked
        int8_t raw = -1;        // -1 not asked, else valid; bit 1: floating
        int8_t raw2 = -1;       // -1 not asked, else valid
    };
    bool SortFirstOf(const QModelIndex& sourceIndex) const;
    RawKey RawValueOf(const QModelIndex& sourceIndex) const;
    RawKey RawValue2Of(const QModelIndex& sourceIndex) const;
    static RawKey ReadRawKey(const QModelIndex& index, int role);
    /// The cell's slot, or null for an index of another model.
    SortKeySlot* SortKeySlotOf(const QModelIndex& sourceIndex) const;
    /// Whether a source row is a fixed row, asked once between two changes.
    bool IsFixedRow(const QModelIndex& sourceIndex) const;
    mutable std::vector<std::vector<SortTextSlot>> sortTexts_;
    struct FixedRowSlot {
        quintptr id = 0;
        int8_t fixed = -1;  // -1 not asked
    };
    mutable std::vector<FixedRowSlot> fixedRows_;
    mutable std::vector<std::vector<SortKeySlot>> sortKeys_;
    mutable std::vector<int> sortColumnFlags_;  // -1: not asked yet
    // Which comparison the source model's rows take, by the model's object name.
    enum class SourceKind { Other, Symbols, SourceFiles, CodeProfile, CallStack, Functions };
    SourceKind sourceKind_ = SourceKind::Other;
    QList<QMetaObject::Connection> sourceConnections_;

    QMap<int, ColumnFilter> filters_;
    QHash<quint64, quint8> filterStates_;
    QTimer filterTimer_;
    QPointer<QTreeView> view_;
    CTableModel* tableModel_;
};
