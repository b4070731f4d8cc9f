#pragma once
/// `CCallGraphDataModel`: the static call graph of the open program as a tree.
/// Top-level rows are the program's functions (all of them in address order,
/// or only those nothing calls); the children of a row are the calls its
/// function makes, one row per callee (or per call when calls are not
/// grouped). A callee already on the path from the top becomes a
/// "<recursion>" leaf, a call through a function pointer an "<fp-call>" leaf.
/// Rows are made lazily, one level ahead of what the view shows, from the
/// program-file layer's call-graph rows (elf_call_graph.h).

#include "elf_call_graph.h"
#include "elf_file.h"
#include "elfw_src_loc.h"
#include "table_model.h"

#include <QList>
#include <memory>
#include <vector>

/// Group repeated calls to one callee into one row (the window's Group Callees).
extern quint8 g_CallGraphGroupCallees;
/// The grouping by root functions last applied by the window (system variable 52).
extern quint8 g_CallGraphGroupByRootFuncs;

/// What one row shows.
struct CCallGraphNodeInfo {
    ELF_SYM_HANDLE Func = 0;       ///< the function at the row's start; 0 for a call through a pointer
    QList<CSrcLoc> CallSiteLocs;   ///< source place of each call site, parallel to CallSiteAddrs
    CSrcLoc ImplLoc;               ///< source place of the function's start
    QList<quint64> CallSiteAddrs;  ///< the calling instructions this row stands for
    QString Suffix;                ///< empty, or "<recursion>"
    ELF_CALL_ROW GraphRow;         ///< the function's call-graph row when the node was made
};

struct CCallGraphNode {
    quint32 Row = 0;    ///< position among its parent's children (or the top-level rows)
    quint32 Level = 0;  ///< 0 at the top level
    bool Populated = false;  ///< the children of its children were made
    bool ChildrenMade = false;
    CCallGraphNodeInfo Info;
    std::vector<std::unique_ptr<CCallGraphNode>> Children;
    CCallGraphNode* Parent = nullptr;

    /// The call-graph row of the node's function, -1 without one.
    int64_t GraphRowNumber() const;
};

class CCallGraphDataModel : public CTableModel {
public:
    enum Column {
        kColName,
        kColStackTotal,
        kColStackLocal,
        kColCodeTotal,
        kColCodeLocal,
        kColDepth,
        kColCalledFrom,
        kColCallSitePc,
        kColumnCount
    };

    explicit CCallGraphDataModel(QAbstractItemView* view);
    ~CCallGraphDataModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return kColumnCount; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Clear() override;
    QString GetDisplayText(const QModelIndex& index) const override { return CellText(index, false); }

    /// Rebuilds the top-level rows from the call-graph rows (totals of each computed).
    void Reset();
    /// The node of an index of this model, null for the root or another model's index.
    CCallGraphNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const CCallGraphNode* node, int column = 0) const;
    const std::vector<std::unique_ptr<CCallGraphNode>>& Roots() const { return roots_; }

    /// Makes the node's children (nothing when made already or the node is a leaf).
    void PopulateChildren(CCallGraphNode* node);
    /// Makes the children of each child, so each shown row knows whether it has any.
    void PopulateGrandchildren(CCallGraphNode* node);
    /// From a node down along a path of call-graph rows (from entry `start` on),
    /// making the rows on the way; the last node reached.
    CCallGraphNode* PopulatePath(CCallGraphNode* node, const QList<int>& path, int start);

    /// The texts of the size columns (exposed for the window's export and tests).
    QString CellText(const QModelIndex& index, bool copy) const;

private:
    std::unique_ptr<CCallGraphNode> MakeNode(int64_t symbol) const;
    std::vector<std::unique_ptr<CCallGraphNode>> MakeChildren(const CCallGraphNode* node) const;
    bool CodeMissing(const CCallGraphNode& node) const;

    std::vector<std::unique_ptr<CCallGraphNode>> roots_;
    bool resetting_ = false;
};
