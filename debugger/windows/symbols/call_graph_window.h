#pragma once
/// `CCallGraphWindow` ("Call Graph"): the static call graph of the open
/// program with stack and code sizes. It rebuilds the graph when a program
/// opens, when the instruction cache changes and when its grouping changes;
/// it follows the path of greatest stack use, shows a function's
/// implementation or a call's place in the source or disassembly, and
/// Show.CallGraph expands it down to a named function.

#include "call_graph_model.h"
#include "model_view_window.h"

#include <QList>

class QAction;

/// Saved expanded rows: each a path of call-graph rows from a top-level row down.
extern QList<QList<int>> g_CallGraphExpandedPaths;

class CCallGraphWindow : public CModelViewWindow {
    Q_OBJECT
public:
    static CCallGraphWindow* GetInstance(QWidget* parent = nullptr);
    static CCallGraphWindow* Existing();
    ~CCallGraphWindow() override;

    CCallGraphDataModel* Model() const { return graph_; }

    void BackupState() override;
    void Clear() override;
    void Init() override;
    void RestoreState(int doNotRestoreFlags = 0) override;
    void SetPreference(int sysVarId, qint64 value) override;
    QString GetEmptyWindowText(int) const override { return QStringLiteral("no symbols"); }
    bool IsEmpty() const override { return graph_->rowCount() == 0; }
    void OnInstCacheUpdated() override;
    void UpdateActions() override;
    void OnItemAboutToExpand(const QModelIndex& index, bool& proceed) override;
    void OnItemExpanded(const QModelIndex& index) override;
    void OnItemClicked(const QModelIndex& index) override;
    void OnItemActivated(const QModelIndex& index) override;
    QList<QAction*> GetHeaderMenuActions() override;

    /// Expands the rows along a path of call-graph rows (from a top-level row
    /// down), as far as the tree matches; with `select` the last one becomes
    /// the current row, centred.
    void ExpandPath(const QList<int>& rows, bool select);
    /// The call-graph rows from a top-level row down to the function the text
    /// names (the first path found); empty when there is none.
    static QList<int> GetPathToFunc(const QString& funcName);
    /// The rows from the item's top-level row down to it, then the path of
    /// greatest stack use below it.
    static QList<int> GetMaxStackPath(const QModelIndex& item);
    /// Total stack of a call-graph row; -1 for no row.
    static int GetRowStackTotal(int64_t row);

    /// The actions in form order: Show Call Site, Show Implementation, Group
    /// Callees, Show Max Path, Group By Root Functions.
    QAction* FormAction(int which) const { return actions_[which]; }

public slots:
    /// Show.CallGraph: expands down to the function and selects it.
    void SelectFunction(const QString& fullName);
    void OnActionShowCallSiteTriggered();
    void OnActionShowImplementationTriggered();
    void OnActionShowStackUsagePathTriggered();
    void OnActionGroupCalleesTriggered();
    void OnActionViewModeTriggered();
    void OnContextMenuRequested(const QPoint& pos) override;

private:
    explicit CCallGraphWindow(QWidget* parent);
    CCallGraphNode* CurrentNode() const;
    void Rebuild();
    void CollectExpandedPaths(const QModelIndex& index, int depth);
    void PopulateBelow(const QModelIndex& viewIndex);

    CCallGraphDataModel* graph_ = nullptr;
    QAction* actions_[5] = {};
    /// The instruction cache updates the graph was built after (INSTINFO_UpdateCount):
    /// the notice of one of them, arriving later, changes nothing shown.
    uint64_t builtAtUpdate_ = 0;
    bool built_ = false;
};
