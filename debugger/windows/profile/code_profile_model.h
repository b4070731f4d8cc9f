#pragma once
/// `CCodeProfileDataModel`: the code profile tree for tree views — six columns
/// (Function, Source Coverage, Inst. Coverage, Run Count, Fetch Count, Load),
/// their texts, sort keys, check boxes that exclude items from the load and
/// coverage statistics (through the Profile.* and Coverage.* commands), and the
/// bar data of the item delegate.

#include <QColor>

#include "code_profile_tree.h"
#include "table_model.h"

class CCodeProfileDataModel : public CTableModel, public CCodeProfileTree {
    Q_OBJECT
public:
    enum Column { kColFunction, kColSrcCoverage, kColInstCoverage, kColRunCount, kColFetchCount, kColLoad, kColumns };
    /// Bar data: fraction x 10000 in the upper 32 bits, partial fraction x 10000 below.
    static constexpr int kRoleBarData = 61;
    static constexpr int kRoleStart = 53;
    /// Text colours that tell the item delegate a cell's kind: source lines (they
    /// may begin with a line-number prefix) and instructions.
    static QColor LineColor() { return QColor(0, 0, 1, 255); }
    static QColor InstructionColor();

    explicit CCodeProfileDataModel(QAbstractItemView* view);
    ~CCodeProfileDataModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return kColumns; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Clear() override;

    /// The item of an index of this model (the empty item for an invalid one).
    const CP_NODE& Node(const QModelIndex& index) const;
    CP_NODE& MutableNode(const QModelIndex& index);
    QModelIndex IndexOf(const CP_NODE& node, int column = 0) const;

    /// The tree anew; `coverageExclusions`, when given, are added as coverage
    /// filters before the views see the new tree.
    void Rebuild(bool lazy, bool sortByName, const QStringList& coverageExclusions = {});
    void SetRoot(const CP_NODE& root);
    bool PopulateItem(const QModelIndex& index, bool relink);
    void PopulateAll(const QModelIndex& index);
    /// Statistics anew; views are told every statistics cell changed.
    void RecomputeAndNotify();
    /// Zeroes the analysis' counters and recomputes (views told at most every 200 ms).
    void ClearData();
    /// Drops the cached display texts (display options changed).
    void ClearItemTexts();
    /// AddFilters without running events between the entries (the caller
    /// returns to the event loop soon after).
    void AddFiltersQuietly(const QStringList& patterns, bool include, int which);

    /// Whether the first model constructed asks for instruction exclusions.
    static CCodeProfileDataModel* First();
    /// Whether the analysis' line states leave out the instructions excluded from coverage.
    static void SetAnalysisRespectsFilters(bool on);

    QString CoverageText(const CP_NODE& n, bool instructions) const;
    bool HasNoCodeWarning(const CP_NODE& n) const;
    /// The Function cell's icon: the breakpoint's at the item's address, else one by kind.
    QVariant ItemIcon(const QModelIndex& index, const CP_NODE& n) const;

protected:
    void BeginRemoveChildren(CP_NODE& item, int oldCount) override;
    void EndRemoveChildren() override;
    void BeginInsertChildren(CP_NODE& item, int newCount) override;
    void EndInsertChildren() override;
    void FilterProgress(int done, int total) override;
    /// Inside a reset no events run (the views have not been given the tree).
    bool ViewsReadDuringFilters() const override { return !resetting_ && !quiet_; }

private:
    /// Views are told the statistics of every row changed.
    void NotifyStatistics();

    bool resetting_ = false, removing_ = false, inserting_ = false, quiet_ = false;
};
