#pragma once
/// `CSymbolsWindow`: the common base of the watch, locals and globals windows:
/// a tree of `CSymbol` values (symbols_model.h) whose top-level list derived
/// windows replace through `SetSymbols`. It keeps rows, expansion and per-item
/// data when only values change, routes the data manager's read completions to
/// the rows waiting for them, and reads nothing while the target runs.

#include "action_ids.h"
#include "model_view_window.h"
#include "symbols_model.h"

class CSymbolsWindow : public CModelViewWindow {
public:
    /// `model`: a derived window's own model (owned by the window), or null for a plain one.
    CSymbolsWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = {}, CSymbolsDataModel* model = nullptr);
    ~CSymbolsWindow() override;

    CSymbolsDataModel* Model() const { return symbols_; }

    /// Replaces the top-level symbols. Without `force` and with the same
    /// locations the rows stay and only take the new values; false when nothing changed.
    bool SetSymbols(SymbolList list, bool force);
    /// Reads may be issued: visible, and the target halted (or window flag 2).
    virtual bool IsUpdateAllowed() const;

    void SetSrcLanguage(int language) override;
    void SetPreference(int sysVarId, qint64 value) override;
    void UpdateActions() override;
    /// A symbol's row is dragged as its expression ("s.a[3]"), other cells as their text.
    QDrag* CreateDrag(const QModelIndex& index) override;
    bool IsEmpty() const override { return false; }
    bool IsFlat() const override;
    QVariant GetItemDisplayFormat(const QModelIndex& index) const override;
    /// The model index of the current or a visible row whose expression is the
    /// text, else of one whose expression ends with it.
    QModelIndex FindItem(const QString& text, Qt::CaseSensitivity cs) const override;

    // Read completions from the device data manager.
    void OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) override;
    void OnReadSymDataDone(const ELF_SYM_LOC& loc, U32 n, const char* zone, const U8* data) override;
    void OnReadSymDataFailed(const ELF_SYM_LOC& loc, U32 n, const char* zone) override;
    // The data-breakpoint icon of the Name cells follows the device's table.
    void OnDeviceSetWPsDone(U32, WP*) override { OnDataBreakpointsChanged(); }
    void OnDeviceClearWPsDone(U32, WP*) override { OnDataBreakpointsChanged(); }
    void OnDeviceClearAllWPsDone() override { OnDataBreakpointsChanged(); }
    void OnDeviceWPStateChanged() override { OnDataBreakpointsChanged(); }

    /// Del: Window.Remove with the window name and the current row's expression.
    void OnActionRemoveTriggered();
    /// "&Member Functions": PREF_HIDE_MEMBER_FUNCS is the switch's opposite.
    void OnActionShowMemberFuncs();
    QAction* ShowMemberFuncsAction() const { return actionSymShowMemberFuncs_; }
    /// Before a large array expands: how many elements to show (the element-count question).
    void OnItemAboutToExpand(const QModelIndex& index, bool& accept) override;
    void RestoreState(int doNotRestoreFlags = 0) override;
    /// Applies a member limit chosen in the element-count question, then reads the visible rows.
    void OnUpdateTimerTick();
    unsigned PendingMemberLimit() const { return pendingMemberLimit_; }
    /// Whether a large array's expansion asks how many elements to show.
    void SetAskBeforeExpanding(bool ask) { askBeforeExpanding_ = ask; }

protected:
    /// A row chosen: no instruction, and the row's symbol (its serial; 0 without one).
    void OnItemClicked(const QModelIndex& index) override;
    /// Return or a double click outside the value column shows where the clicked symbol
    /// is declared (Show.Source with the expression the click announced); an editable
    /// cell (a watch expression) edits instead.
    void OnItemActivated(const QModelIndex& index) override;
    /// Graph (DataGraph.Add, Ctrl+G) joins the window, so its key graphs the clicked symbol here.
    void OnGuiInitComplete() override;
    /// The item commands of the context menus for the current row: the action
    /// rows `leading`, then (after a separator) the pointer-value and Show
    /// commands and the rows `trailing`; action rows that do not exist are skipped.
    void AddCurrentItemActions(QMenu* menu, const QList<int>& leading, const QList<int>& trailing = {}) const;
    /// The data-breakpoint rows of an item menu: clear (while it is shown) or set, then edit.
    QList<int> DataBreakpointActionRows() const;
    /// Watch.Add, Watch.Quick and the data graph's Add: the item rows of the locals and globals menus.
    static inline const QList<int> kWatchAndGraphActionRows = {ID_WATCH_ADD, ID_WATCH_QUICK, ID_DATA_GRAPH_ADD};
    /// A separator and the member-function switch, in a C++ program.
    void AddMemberFuncsAction(QMenu* menu) const;
    /// Shows a built context menu at a point of the view, then deletes it.
    void ExecContextMenu(QMenu* menu, const QPoint& pos);
    /// Rows a completion may be for: the visible ones and the pointer ancestors of the first.
    QModelIndexList CandidateRows() const;
    void OnDataBreakpointsChanged();
    void DeliverSymData(const ELF_SYM_LOC& loc, U32 n, const char* zone, const QByteArray& bytes);

    CSymbolsDataModel* symbols_ = nullptr;
    QAction* actionSymRemove_ = nullptr;
    QAction* actionSymShowMemberFuncs_ = nullptr;
    bool askBeforeExpanding_ = true;
    unsigned pendingMemberLimit_ = 0;
};
